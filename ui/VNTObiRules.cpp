/*
 * Hands the property forms' questions about a record on to the connection's catalogue object and
 * gives its answers back. TVNTMetaObiRules keeps no state besides m_meta, which is set once in the
 * constructor and must be a real object, as the calls go through it. Only the value check adds
 * something: it clears its outputs first and fills in a general error text.
 */
#include "ui/VNTObiRules.h"

#include "core/interfaces/IVNTConnectionMeta.h"

namespace vnt {

TVNTMetaObiRules::TVNTMetaObiRules(Ref<IVNTConnectionMeta> meta) : m_meta(std::move(meta)) {}
TVNTMetaObiRules::~TVNTMetaObiRules() = default;

bool TVNTMetaObiRules::CheckObiDaten(IVNTDetailData *record, TStringList &failures)
{
    return m_meta->CheckObiDaten(record, failures);
}

bool TVNTMetaObiRules::CheckObiFieldValue(IVNTDetailData *record, const std::string &kind, const std::string &field,
                                          std::string &value, int &errorId, int &confirmId, bool &changed)
{
    // The outputs are cleared before the call, so values left from an earlier check cannot pass
    // for this one's. The test for errorId 0 after a refusal relies on this too.
    errorId = 0;
    confirmId = 0;
    changed = false;
    const bool ok = m_meta->CheckObiFieldValue(record, kind, field, value, errorId, confirmId, changed);
    // A refusal without a text of its own shows the general one.
    if (!ok && errorId == 0)
        errorId = 1708;
    return ok;
}

void TVNTMetaObiRules::CheckObiFreigabe(IVNTDetailData *record, TStringList &permissions, int mode)
{
    m_meta->CheckObiFreigabe(record, permissions, mode);
}

int TVNTMetaObiRules::GetObiCustDropCount(const std::string &kind)
{
    return m_meta->GetObiCustDropCount(kind);
}

int TVNTMetaObiRules::GetObiCustDrops(const std::string &kind, int number, std::string &field, TStringList &values)
{
    return m_meta->GetObiCustDrops(kind, number, field, values);
}

int TVNTMetaObiRules::GetObiCustDropAliasCount(const std::string &kind)
{
    return m_meta->GetObiCustDropAliasCount(kind);
}

int TVNTMetaObiRules::GetObiCustDropAlias(const std::string &kind, int number, std::string &field,
                                          TStringList &aliases)
{
    return m_meta->GetObiCustDropAlias(kind, number, field, aliases);
}

void TVNTMetaObiRules::GetUnvisibleObiFields(const std::string &kind, TStringList &names)
{
    m_meta->GetUnvisibleObiFields(kind, names);
}

} // namespace vnt
