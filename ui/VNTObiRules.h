#pragma once
// The engine's rules for a property record as the detail forms ask them: which
// entries are hidden, which drop-downs the engine fills, whether a changed
// value is acceptable (with the text of a refusal or a question to confirm),
// which entries the user may edit and whether the record may be saved.
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTDetailData.h"

#include <string>

namespace vnt {

class IVNTObiRules {
public:
    virtual ~IVNTObiRules() = default;
    // False when the record may not be saved; `failures` then holds entry names
    // with a text id as object.
    virtual bool CheckObiDaten(IVNTDetailData *record, TStringList &failures) = 0;
    // False refuses the value (errorId: text to show). A confirmId other than 0
    // asks that question first. `changed`: other entries were adjusted.
    virtual bool CheckObiFieldValue(IVNTDetailData *record, const std::string &kind, const std::string &field,
                                    std::string &value, int &errorId, int &confirmId, bool &changed) = 0;
    // Entry names with their permission code as object (3 editable, 7 editable and required).
    virtual void CheckObiFreigabe(IVNTDetailData *record, TStringList &permissions, int mode) = 0;
    virtual int GetObiCustDropCount(const std::string &kind) = 0;
    virtual int GetObiCustDrops(const std::string &kind, int number, std::string &field, TStringList &values) = 0;
    virtual int GetObiCustDropAliasCount(const std::string &kind) = 0;
    virtual int GetObiCustDropAlias(const std::string &kind, int number, std::string &field, TStringList &aliases) = 0;
    virtual void GetUnvisibleObiFields(const std::string &kind, TStringList &names) = 0;
};

class IVNTConnectionMeta;

// The rules of a connection's catalogue view.
class TVNTMetaObiRules : public IVNTObiRules {
public:
    explicit TVNTMetaObiRules(Ref<IVNTConnectionMeta> meta);
    ~TVNTMetaObiRules() override;

    bool CheckObiDaten(IVNTDetailData *record, TStringList &failures) override;
    bool CheckObiFieldValue(IVNTDetailData *record, const std::string &kind, const std::string &field,
                            std::string &value, int &errorId, int &confirmId, bool &changed) override;
    void CheckObiFreigabe(IVNTDetailData *record, TStringList &permissions, int mode) override;
    int GetObiCustDropCount(const std::string &kind) override;
    int GetObiCustDrops(const std::string &kind, int number, std::string &field, TStringList &values) override;
    int GetObiCustDropAliasCount(const std::string &kind) override;
    int GetObiCustDropAlias(const std::string &kind, int number, std::string &field, TStringList &aliases) override;
    void GetUnvisibleObiFields(const std::string &kind, TStringList &names) override;

private:
    Ref<IVNTConnectionMeta> m_meta;
};

} // namespace vnt
