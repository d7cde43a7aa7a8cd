/*
 * Lists the objects of one kind in two databases and pairs them by caption into one sorted set of
 * nodes, each marked with the side or sides that have it. CollectCompareKind drives the work: it
 * enters the whole first list into a TCompareCollector, then lets each entry of the second list
 * claim a waiting partner or become a node of its own. That order matters, because only first-side
 * nodes wait for a partner. The remaining functions are tests on names, fields and index columns
 * that tell what a server assigned by itself from what belongs to a definition.
 */
#include "tools/VNTCompareList.h"

#include "core/VNTTools.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vnt {

namespace {

using K = TVNTObjectKind;
using C = TCompareListCall;

// clang-format off
const std::array<TCompareKind, 14> kKinds = {{
    {4000, "Tabellen", 7, 0x80000, K::Tables, 0x80080000, 0x80000, C::Tables, 10, 13, 0x100000, false, kind::Tabelle, true},
    {4263, "Systemtabellen", 19, 0x80080000, K::SysTables, 0x80080000, 0x80080000, C::Tables, 3, 13, 0x80100000, false, kind::Tabelle, true},
    {4262, "Views", 8, 0x20000000, K::Views, 0xA0000000, 0x20000000, C::Views, 5, 14, 0x40000000, false, kind::View, true},
    {4266, "System-Views", 20, 0xA0000000, K::SysViews, 0xA0000000, 0xA0000000, C::Views, 3, 14, 0xC0000000, false, kind::View, true},
    {4267, "Synonyme", 26, 0x1000, K::Synonyms, 0x1000, 0x1000, C::Tables, 18, 14, 0x800, false, kind::Synonym, false},
    {4001, "Funktionen", 9, 0x800000, K::Functions, 0x80800000, 0x800000, C::Functions, 11, 15, 0x1000000, true, kind::FuncProc, false},
    {4264, "Geschützte Funktionen", 21, 0x80800000, K::SysFunctions, 0x80800000, 0x80800000, C::Functions, 7, 15, 0x81000000, true, kind::FuncProc, false},
    {4002, "Prozeduren", 10, 0x200000, K::Procedures, 0x80200000, 0x200000, C::Procedures, 11, 16, 0x400000, true, kind::ProcProc, false},
    {4265, "Geschützte Prozeduren", 22, 0x80200000, K::SysProcedures, 0x80200000, 0x80200000, C::Procedures, 7, 16, 0x80400000, true, kind::ProcProc, false},
    {4003, "Trigger", 11, 0x2000000, K::Triggers, 0x2000000, 0x2000000, C::Triggers, 1, 17, 0x4000000, false, kind::Trigger, false},
    {4004, "Sequenzen", 30, 0x8000000, K::Sequences, 0x8000000, 0x8000000, C::Sequences, 1, 18, 0x10000000, false, kind::Sequence, false},
    {4277, "DB-Engines", 27, 0x100, K::Engines, 0x100, 0x100, C::Engines, 1, 18, 0x80, false, kind::DBEngine, false},
    {4278, "Ereignisse", 28, 0x40, K::Events, 0x40, 0x40, C::Events, 1, 18, 0x20, false, kind::DBEvent, false},
    {4279, "Module", 29, 0x10, K::Plugins, 0x10, 0x10, C::Plugins, 1, 18, 0x8, false, kind::DBPlugIn, false},
}};
// clang-format on

// Tables, system tables, views, system views, synonyms, procedures, protected
// procedures, triggers, functions, protected functions, sequences, engines, events, plug-ins.
const std::array<int, 14> kListOrder = {0, 1, 2, 3, 4, 7, 8, 9, 5, 6, 10, 11, 12, 13};

void SplitOwner(const std::string &text, TCompareEntry &e)
{
    // Entries come qualified; one without a qualifier is a bare name. Everything
    // after the qualifier is the name (a name may hold a dot).
    SplitAtFirst(".", text, e.Owner, e.Name);
}

} // namespace

// Folding goes through QString so that letters beyond ASCII fold too: "Ä" and "ä" give the same
// key. The result serves for lookup, comparison and sorting; captions keep their own spelling.
std::string FoldName(const std::string &s) { return QString::fromStdString(s).toCaseFolded().toStdString(); }

const std::array<TCompareKind, 14> &CompareKinds() { return kKinds; }
const std::array<int, 14> &CompareListOrder() { return kListOrder; }

bool CompareFilterPasses(const TCompareKind &kind, std::uint32_t filter)
{
    // All bits under the mask must agree, not just one of them. With mask 0x80080000 and value
    // 0x80000, the filter 0x80000 passes, while 0x80080000 fails because its top bit is set.
    if ((filter & kind.FilterMask) != kind.FilterValue)
        return false;
    // Clearing the lowest set bit leaves zero when the mask has only one. Such a mask does not
    // cover the top bit, so the test above would let 0x82000000 through for mask 0x2000000; the
    // top bit is therefore refused separately.
    const bool singleBit = (kind.FilterMask & (kind.FilterMask - 1)) == 0;
    return !singleBit || !(filter & 0x80000000u);
}

TCompareEntry ParseCompareEntry(const TCompareKind &kind, const std::string &text)
{
    TCompareEntry e;
    // The parameters are cut off before the owner is split, otherwise a dot inside them could be
    // taken for the qualifier's. "joe.calc(int)" gives owner "joe", name "calc" and parameters
    // "(int)".
    const bool withParams = kind.Routine || kind.Call == C::Triggers;
    if (withParams) {
        // The head ends at the first "(" outside quotes.
        const bool hasParams = GetSubCount("(", text) > 1;
        const std::string head = hasParams ? GetSubString(1, "(", text) : text;
        // The parameters keep their opening bracket, so name and parameters can simply be joined
        // again. The cut relies on the head being an unchanged prefix of the text.
        e.Params = hasParams ? text.substr(head.size()) : "(";
        SplitOwner(head, e);
    } else {
        SplitOwner(text, e);
    }
    // Only routines carry their parameters in the caption. The caption becomes the pairing key, so
    // overloads of one name stay apart; a trigger pairs by its name alone.
    e.Caption = kind.Routine ? e.Name + e.Params : e.Name;
    return e;
}

TCompareNodeInfo::~TCompareNodeInfo()
{
    // The node owns both property records, so a pointer taken from either must not outlive the
    // node.
    FreeData(PropData);
    FreeData(PropData2);
}

bool TCompareCaseRule::Sensitive(const TCompareKind &kind) const
{
    // Synonyms and system tables are listed through the Tables call too and so follow the same
    // rule. The kinds under default are compared without case whatever the server's setting is.
    switch (kind.Call) {
    case C::Tables:
    case C::Views:
    case C::Triggers: return TableNames;
    default: return false;
    }
}

TCompareCaseRule CaseRuleOf(IVNTConnection *conn)
{
    // Without a connection, with another driver or after a failed query, the caller gets this
    // default rule.
    TCompareCaseRule rule;
    if (!conn)
        return rule;
    std::string driver;
    conn->GetConnectionID(driver);
    if (driver != "MYSQL_DRIVER")
        return rule; // Informix folds names that are not delimited
    TData rows;
    TStringList info;
    // The value is read from row 1, so a result that has only row 0 leaves the default in place.
    // On MySQL, 0 means that table names are compared with case; the other settings ignore it.
    if (conn->SelectResult("select @@lower_case_table_names", rows, info) == 0 && rows.size() > 1 &&
        !rows[1].empty())
        rule.TableNames = TrimEx(rows[1][0]) == "0";
    return rule;
}

TCompareNodeInfo *TCompareCollector::AddFirst(std::unique_ptr<TCompareNodeInfo> info)
{
    // The pointer is taken before the move. It stays valid because moving a unique_ptr does not
    // move the node, so m_items can own what m_open only refers to. First-side entries with equal
    // keys queue up in list order.
    TCompareNodeInfo *raw = info.get();
    m_open[m_caseSensitive ? raw->Key : FoldName(raw->Key)].push_back(raw);
    m_items.push_back(std::move(info));
    return raw;
}

TCompareNodeInfo *TCompareCollector::MatchSecond(const std::string &key)
{
    auto it = m_open.find(m_caseSensitive ? key : FoldName(key));
    if (it == m_open.end() || it->second.empty())
        return nullptr;
    auto &open = it->second;
    // The same spelling first, then the first in list order.
    auto pick = std::find_if(open.begin(), open.end(), [&](TCompareNodeInfo *n) { return n->Key == key; });
    if (pick == open.end())
        pick = open.begin();
    // The partner leaves the open list, so a first-side node is paired at most once. If "Abc" and
    // "ABC" wait under one folded key, a second-side "ABC" takes the latter, a following "abc"
    // takes "Abc", and a third finds nothing.
    TCompareNodeInfo *found = *pick;
    open.erase(pick);
    return found;
}

TCompareNodeInfo *TCompareCollector::AddSecond(std::unique_ptr<TCompareNodeInfo> info)
{
    // The node is not entered in m_open, so two entries of the second side can never pair with
    // each other.
    m_items.push_back(std::move(info));
    return m_items.back().get();
}

std::vector<std::unique_ptr<TCompareNodeInfo>> TCompareCollector::Take()
{
    // Each caption is folded once here instead of at every comparison of the sort. The sort is
    // stable: among equal captions, first-side nodes stay ahead of those only the second side has.
    std::vector<std::pair<std::string, std::unique_ptr<TCompareNodeInfo>>> keyed;
    keyed.reserve(m_items.size());
    for (auto &i : m_items)
        keyed.emplace_back(FoldName(i->Caption()), std::move(i));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<std::unique_ptr<TCompareNodeInfo>> out;
    out.reserve(keyed.size());
    for (auto &k : keyed)
        out.push_back(std::move(k.second));
    // The nodes now belong to the caller, so the open pointers are dropped together with the
    // emptied owners.
    m_items.clear();
    m_open.clear();
    return out;
}

void ListCompareKind(const TCompareKind &kind, IVNTConnectionMeta *meta, TStringList &list)
{
    // Clearing first lets one list serve both sides, and a missing meta object yields an empty
    // list, not the previous side's entries.
    list.Clear();
    if (!meta)
        return;
    switch (kind.Call) {
    case C::Tables:
        meta->ListDBTables("", list, TVNTListFlags::FromInt(static_cast<std::uint32_t>(kind.Flags)));
        break;
    case C::Views: meta->ListDBViews("", list, kind.Flags); break;
    case C::Functions: meta->ListDBFunctions("", list, kind.Flags); break;
    case C::Procedures: meta->ListDBProcedures("", list, kind.Flags); break;
    // The database's triggers, of every table.
    case C::Triggers: meta->ListDBTriggers("", list, kind.Flags); break;
    case C::Sequences: meta->ListDBSequences("", list, kind.Flags); break;
    case C::Engines: meta->ListDBEngines(list); break;
    case C::Events: meta->ListDBEvents("", list, kind.Flags); break;
    case C::Plugins: meta->ListDBPlugins("", list, kind.Flags); break;
    }
}

namespace {

bool SideLists(const TCompareKind &kind, const TCompareSide &side, std::uint32_t filter)
{
    // For the whole database only the side's capability counts; otherwise the kind must pass the
    // filter as well. A side that fails here adds nothing, so the other side's objects stay
    // unpaired.
    return side.Meta && side.Objects.Has(kind.Capability) &&
           (filter == ckWholeDatabase || CompareFilterPasses(kind, filter));
}

// One-object mode keeps the entry whose id or name is the side's key.
bool KeepEntry(const TCompareEntry &e, std::intptr_t id, const std::string &key, std::uint32_t filter)
{
    if (filter == ckWholeDatabase)
        return true;
    // The name is compared without case even on a case-sensitive server, so the key "abc" keeps
    // both "Abc" and "ABC". A key of digits can match an id or a name.
    return std::to_string(id) == key || FoldName(e.Name) == FoldName(key);
}

std::unique_ptr<TCompareNodeInfo> NewObject(const TCompareKind &kind, const TCompareEntry &e)
{
    // Only what does not depend on the side is filled in; the caller must add name, id and
    // presence for its side. The owner is not part of the key, so "joe.orders" and "ann.orders"
    // pair.
    auto info = std::make_unique<TCompareNodeInfo>();
    info->Owner = e.Owner;
    info->Name = e.Name;
    info->Params = kind.Routine || kind.Call == C::Triggers ? e.Params : std::string();
    info->Key = e.Caption;
    info->SetCaption(e.Caption);
    info->SetImage(kind.ObjectImage);
    info->SetLoaded(true);
    info->SetSTATUS("I");
    info->ObjArt = kind.ObjectArt;
    return info;
}

} // namespace

std::vector<std::unique_ptr<TCompareNodeInfo>> CollectCompareKind(const TCompareKind &kind, TCompareSide &first,
                                                                  TCompareSide &second, std::uint32_t filter)
{
    // Case counts only if both servers distinguish it. Otherwise "Orders" on one side and "orders"
    // on the other would show up as two objects.
    TCompareCollector collector(first.Case.Sensitive(kind) && second.Case.Sensitive(kind));
    TStringList list;
    if (SideLists(kind, first, filter)) {
        ListCompareKind(kind, first.Meta.get(), list);
        for (int i = 0; i < list.Count(); ++i) {
            const TCompareEntry e = ParseCompareEntry(kind, list[i]);
            // Each side's own key only selects entries. Pairing still goes by caption, so two
            // chosen objects with different names remain two nodes.
            if (!KeepEntry(e, list.Objects(i), first.Key, filter))
                continue;
            auto info = NewObject(kind, e);
            info->ObjName = e.Name;
            info->ObjId = static_cast<int>(list.Objects(i));
            info->Presence = cpFirst;
            collector.AddFirst(std::move(info));
        }
    }
    if (SideLists(kind, second, filter)) {
        ListCompareKind(kind, second.Meta.get(), list);
        for (int i = 0; i < list.Count(); ++i) {
            const TCompareEntry e = ParseCompareEntry(kind, list[i]);
            if (!KeepEntry(e, list.Objects(i), second.Key, filter))
                continue;
            if (TCompareNodeInfo *found = collector.MatchSecond(e.Caption)) {
                found->Presence |= cpSecond;
                found->ObjID2 = static_cast<int>(list.Objects(i));
                // Each side is read under its own spelling: a case-sensitive server
                // finds its object only so.
                found->ObjName2 = e.Name;
                continue;
            }
            auto info = NewObject(kind, e);
            info->ObjName2 = e.Name;
            info->ObjID2 = static_cast<int>(list.Objects(i));
            info->Presence = cpSecond;
            collector.AddSecond(std::move(info));
        }
    }
    return collector.Take();
}

bool IsServerNamed(const std::string &name)
{
    // A blank followed by a digit is enough, as in " 100_1"; the rest of the name is not examined.
    return name.size() >= 2 && name[0] == ' ' && std::isdigit(static_cast<unsigned char>(name[1]));
}

bool IsServerNamedConstraint(const std::string &name)
{
    // A kind letter, the table id, "_", the constraint id: "u100_1".
    auto digits = [&](std::size_t from, std::size_t to) {
        return from < to && std::all_of(name.begin() + static_cast<std::ptrdiff_t>(from),
                                        name.begin() + static_cast<std::ptrdiff_t>(to),
                                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
    };
    // For "u100_1" the bar is at 4, so "100" and "1" are tested as digits. "u100_" fails on its
    // empty second part, and "u100_1_2" fails because the part after the first bar holds another
    // one.
    const std::size_t bar = name.find('_');
    return name.size() >= 4 && std::strchr("ucnrp", name[0]) && bar != std::string::npos && digits(1, bar) &&
           digits(bar + 1, name.size());
}

std::string IndexColumnsText(IVNTDetailData *index)
{
    std::string out;
    // A null index gives an empty text, the same as an index without columns. The column order is
    // kept, so (a,b) and (b,a) give different texts. A column "a" with prefix 10 and sort "ASC"
    // becomes "a(10) ASC".
    for (int i = 0; index && i < index->GetChildCount(); ++i) {
        Ref<IVNTDetailData> column = index->GetChilds(i);
        if (!column)
            continue;
        out += (out.empty() ? "" : ",") + column->GetValueByName("ColName");
        // An index over a column's first characters is another index than one over
        // the whole column or another prefix; no length and 0 both mean the whole.
        const std::string prefix = column->GetValueByName("Lengths");
        if (!prefix.empty() && prefix != "0")
            out += "(" + prefix + ")";
        out += " " + column->GetValueByName("Sort");
    }
    return out;
}

bool IsServerAssignedField(const std::string &name)
{
    // These ids are handed out by each server, so they can differ between two objects with the
    // same definition. The comparison ignores ASCII case.
    static const char *const kIds[] = {"TabId", "PartNum", "ProcId", "BTabId", "TrigId", "SeqId"};
    return std::any_of(std::begin(kIds), std::end(kIds), [&](const char *id) { return SameTextAscii(name, id); });
}

bool IsDataField(const std::string &name)
{
    // These values change as rows are written or objects are used, so they can differ although the
    // definitions are equal. A name missing from the list counts as part of the definition.
    static const char *const kData[] = {
        // MySQL tables, routines, triggers and events.
        "RowCount", "DataLength", "MaxDataLength", "IndexLength", "DataFree", "AvgRowLength", "CheckSum",
        "CreateTime", "UpdateTime", "CheckTime", "Created", "Modified", "Last_Altered", "Last_Executed",
        // Informix tables (and the creation date of sequences and synonyms).
        "NRows", "NPUsed"};
    return std::any_of(std::begin(kData), std::end(kData), [&](const char *d) { return SameTextAscii(name, d); });
}

} // namespace vnt
