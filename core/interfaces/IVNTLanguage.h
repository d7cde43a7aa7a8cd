#pragma once
// The process-wide text table: every shown text is looked up by id. Built-in
// texts are registered by their owners; a language file translates them.
#include "core/interfaces/VNTIntfFwd.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vnt {

class TStringList;

// One built-in text, as generated tables list them.
struct TVNTLangConst {
    int id;
    std::string_view text; // UTF-8, escapes as two characters
};

class IVNTLanguage : public virtual IUnknown {
public:
    static constexpr Guid IID = "{74672957-9A3F-4330-89F8-737BC7E135E5}"_guid;

    virtual std::string GetDefaultLanguage() = 0;
    // Help file named by the current language file; empty for the default language.
    virtual std::string GetHelpFileName() = 0;
    // Language folder `index` (with a trailing separator); throws EStringListError outside the list.
    virtual std::string GetLangPath(int index) = 0;
    virtual std::string GetLanguage() = 0;
    // The available languages as "display name=file name" lines; the first is the
    // default language with the file name "@". A copy, taken under the lock.
    virtual TStringList GetLanguages() = 0;
    virtual void SetDefaultLanguage(const std::string &name) = 0;
    // index == number of folders appends; a smaller index replaces.
    virtual void SetLangPath(int index, const std::string &folder) = 0;
    virtual void SetLanguage(const std::string &name) = 0;
    // The first registration of an id wins.
    virtual void AddLangConst(int id, const std::string &text) = 0;
    virtual void AddLangPath(const std::string &folder) = 0;
    virtual void BeginUpdate() = 0;
    virtual void EndUpdate() = 0;
    // The text of an id: translation (unquoted) or built-in text, escapes "\n",
    // "\r", "\t" expanded; empty for an unknown id. Any thread.
    virtual std::string Entry(int id) = 0;
    virtual bool LoadDefFromFile(const std::string &fileName) = 0;
    virtual void RegisterAddIn(const std::string &name) = 0;
    virtual void RegisterNotifyObject(IVNTNotifyObject *receiver) = 0;
    virtual void UnRegisterAddIn(const std::string &name) = 0;
    virtual void UnRegisterNotifyObject(IVNTNotifyObject *receiver) = 0;

    // Registers a whole table in one bulk registration (BeginUpdate, every
    // pair as AddLangConst, EndUpdate).
    virtual void AddLangConsts(std::span<const TVNTLangConst> texts) = 0;
};

// The text of an id from the process-wide language service, for code without a
// window; empty when there is no service.
std::string LocText(int id);
// Changes whenever a text LocText gives may have changed (a text registered, a
// language or definition file read, the service gone): what keeps texts it looked
// up keeps them while this stays the same.
std::uint64_t LocTextGeneration();

} // namespace vnt
