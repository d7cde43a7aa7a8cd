#pragma once
// Listing and matching of the objects of two databases for the schema compare:
// the object kinds with their folders, list calls and filters, the parsing of a
// listed entry, and the matching of the second database's objects to the first's
// under the servers' own case rules.
#include "core/VNTNodeInfo.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDetailData.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace vnt {

// Node kinds of the compare tree (the kind bits of the navigator, plus these).
enum : std::uint32_t {
    ckRoot = 0x10000,
    ckInTree = 0x8000,      // added to an object once it is in the tree
    ckColumnFolder = 0x4000,
    ckIndexFolder = 0x400,
    ckColumn = 0xA000,
    ckIndex = 0x8200,
    ckWholeDatabase = 0xAAA81000, // kind filter: every kind
};

// Presence bits of a compared object.
enum : std::uint8_t { cpFirst = 1, cpSecond = 2, cpBoth = 3 };

enum class TCompareListCall { Tables, Views, Functions, Procedures, Triggers, Sequences, Engines, Events, Plugins };

struct TCompareKind {
    int FolderTextId;
    const char *FolderText;
    int FolderImage;
    std::uint32_t FolderArt;
    TVNTObjectKind Capability;
    std::uint32_t FilterMask;  // the kind passes a filter f when (f & FilterMask) == FilterValue
    std::uint32_t FilterValue;
    TCompareListCall Call;
    int Flags;
    int ObjectImage;
    std::uint32_t ObjectArt;
    bool Routine;          // caption and key carry the parameter list
    const char *PropKind;  // kind key of the property records
    bool Parts;            // objects get a column and an index folder
};

// The kinds in folder order; ListOrder gives the order of listing and filling.
const std::array<TCompareKind, 14> &CompareKinds();
const std::array<int, 14> &CompareListOrder();
// Whether a kind filter selects the kind (a single-bit test also wants bit 31 clear).
bool CompareFilterPasses(const TCompareKind &kind, std::uint32_t filter);

// One listed entry, cut into its parts.
struct TCompareEntry {
    std::string Owner;
    std::string Name;
    std::string Params; // routines and triggers: "(" and the parameter list
    std::string Caption;
};
TCompareEntry ParseCompareEntry(const TCompareKind &kind, const std::string &text);

// The payload of a compare-tree node.
class TCompareNodeInfo : public TCustomNodeInfo {
public:
    std::uint32_t ObjArt = 0;
    std::uint8_t Presence = 0;
    int ObjID2 = 0;
    std::string Owner, Name, ObjName, ObjName2, Params;
    // The listed text the object is matched under (indexes: qualifier included).
    std::string Key;
    Ref<IVNTDetailData> PropData, PropData2;
    ~TCompareNodeInfo() override;
};

// An index name the server made (" 100_1": a blank, the table id, a number).
bool IsServerNamed(const std::string &name);
// A constraint name the server made ("u100_1": a kind letter, the table id, "_",
// the constraint id).
bool IsServerNamedConstraint(const std::string &name);
// An index record's columns in key order, each with its prefix length where it
// covers only the first characters and its sort order ("id ASC,name(10) DESC");
// empty for a record without columns.
std::string IndexColumnsText(IVNTDetailData *index);
// A field whose value the server assigns when the object is made (table, part,
// routine, trigger and sequence ids): two databases built in another order
// differ there without differing in the object.
bool IsServerAssignedField(const std::string &name);
// A field that tells the state of the data or the object's history, not its
// definition (row counts, sizes, live checksums, times of creation and change):
// two tables of one definition differ there by nature.
bool IsDataField(const std::string &name);

// A name folded as the servers fold names: by Unicode case, not only ASCII.
std::string FoldName(const std::string &s);

// Which names a server compares with regard to case.
struct TCompareCaseRule {
    // Tables, views and triggers (MySQL with lower_case_table_names 0); columns,
    // indexes, routines and events never.
    bool TableNames = false;
    bool Sensitive(const TCompareKind &kind) const;
};
// The connection's rule: asked of a MySQL server, case-insensitive otherwise.
TCompareCaseRule CaseRuleOf(IVNTConnection *conn);

// Collects the objects of one kind (or of one table's columns or indexes): the
// first side's entries as they come, the second side's matched to an unmatched
// first-side entry of the same key (exactly when both servers tell case apart,
// otherwise an exact spelling first, then ignoring case), or added.
class TCompareCollector {
public:
    explicit TCompareCollector(bool caseSensitive) : m_caseSensitive(caseSensitive) {}
    TCompareNodeInfo *AddFirst(std::unique_ptr<TCompareNodeInfo> info);
    // The first-side node the key matches (now taken), or null.
    TCompareNodeInfo *MatchSecond(const std::string &key);
    TCompareNodeInfo *AddSecond(std::unique_ptr<TCompareNodeInfo> info);
    // The nodes sorted by caption, ignoring case (stable); the collector is empty afterwards.
    std::vector<std::unique_ptr<TCompareNodeInfo>> Take();
    bool Empty() const { return m_items.empty(); }

private:
    bool m_caseSensitive;
    std::vector<std::unique_ptr<TCompareNodeInfo>> m_items;
    // key (folded unless case-sensitive) -> first-side nodes not yet matched, in list order
    std::unordered_map<std::string, std::vector<TCompareNodeInfo *>> m_open;
};

// Lists one kind on one connection's catalogue view; the result code is not an
// error of the compare (a failed list contributes what it holds).
void ListCompareKind(const TCompareKind &kind, IVNTConnectionMeta *meta, TStringList &list);

// One side of a compare.
struct TCompareSide {
    Ref<IVNTConnectionMeta> Meta;
    TVNTObjectKinds Objects;
    TCompareCaseRule Case;
    std::string Key; // one-object mode: id or name of the object
};

// Lists and matches one kind of both sides; empty when neither side lists it.
std::vector<std::unique_ptr<TCompareNodeInfo>> CollectCompareKind(const TCompareKind &kind, TCompareSide &first,
                                                                  TCompareSide &second, std::uint32_t filter);

} // namespace vnt
