#pragma once
// The language service: the process-wide text table with its built-in texts,
// the translations of the current language file and its add-in files, and the
// receivers told before and after a language is loaded.
#include "core/VNTObject.h"
#include "core/VNTRWLock.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/interfaces/IVNTNotifyObject.h"

#include <vector>

namespace vnt {

class TVNTLanguageImpl : public TVNTObject, public virtual IVNTLanguage {
public:
    std::string GetDefaultLanguage() override;
    std::string GetHelpFileName() override;
    std::string GetLangPath(int index) override;
    std::string GetLanguage() override;
    TStringList GetLanguages() override;
    void SetDefaultLanguage(const std::string &name) override;
    void SetLangPath(int index, const std::string &folder) override;
    void SetLanguage(const std::string &name) override;
    void AddLangConst(int id, const std::string &text) override;
    void AddLangPath(const std::string &folder) override;
    void BeginUpdate() override;
    void EndUpdate() override;
    std::string Entry(int id) override;
    bool LoadDefFromFile(const std::string &fileName) override;
    void RegisterAddIn(const std::string &name) override;
    void RegisterNotifyObject(IVNTNotifyObject *receiver) override;
    void UnRegisterAddIn(const std::string &name) override;
    void UnRegisterNotifyObject(IVNTNotifyObject *receiver) override;
    void AddLangConsts(std::span<const TVNTLangConst> texts) override;

    // Built-in texts from the contents of a defaults file (as LoadDefFromFile reads
    // it). False, with the line and its fault in error, when a line's name is not an
    // id; the table and the help file name are then left as they were.
    bool LoadDefFromText(std::string_view bytes, std::string *error = nullptr);

    // The suffix of add-in files named by the last language file read.
    std::string GetAddInSuffix();

protected:
    ~TVNTLanguageImpl() override;
    void *GetInterface(const Guid &iid) override;

private:
    struct TLangObj {
        int id;
        std::string text; // built-in
        std::string translation; // from the current language file, UTF-8
    };

    int FindItem(int id) const;
    void AddSorted(int id, const std::string &text);
    void Sort();
    void LoadLanguages();
    void LoadLanguage();
    void ApplyTextLines(const TStringList &lines, int first);
    void Notify(std::uint8_t phase);

    RWLock m_lock;
    std::vector<TLangObj> m_entries;
    TStringList m_languages;
    std::string m_default;
    std::string m_current;
    std::vector<std::string> m_addIns;
    std::vector<std::string> m_paths;
    std::string m_helpFile;
    std::string m_addInSuffix;
    int m_update = 0;
    std::vector<Ref<IVNTNotifyObject>> m_receivers;
};

// "\n", "\r" and "\t" as two characters become line feed, carriage return and tab.
std::string ExpandEscapes(std::string text);

// Registers the language service with the registry as a singleton (once per process).
void RegisterLanguageService();

} // namespace vnt
