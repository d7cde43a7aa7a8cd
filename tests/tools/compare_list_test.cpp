// Listing and matching of the schema compare: the parsing of listed entries, the
// kind filters, and which objects of two databases become one node under the
// servers' case rules.
#include "support/fake_engine.h"
#include "tools/VNTCompareList.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace {

// A catalogue view that lists tables and procedures as a test sets them.
class TListingConnection : public test::TFakeConnection {
public:
    std::vector<std::pair<std::string, int>> Tables, Procedures;
    TVNTObjectKinds GetObjects() override { return TVNTObjectKind::Tables | TVNTObjectKind::Procedures; }
    int ListDBTables(const std::string &, TStringList &list, TVNTListFlags) override { return Fill(Tables, list); }
    int ListDBProcedures(const std::string &, TStringList &list, int) override { return Fill(Procedures, list); }

private:
    static int Fill(const std::vector<std::pair<std::string, int>> &from, TStringList &list)
    {
        list.Clear();
        for (const auto &[text, id] : from)
            list.Add(text, id);
        return 0;
    }
};

const TCompareKind &KindOf(std::uint32_t folderArt)
{
    for (const TCompareKind &k : CompareKinds())
        if (k.FolderArt == folderArt)
            return k;
    throw std::logic_error("no such kind");
}

struct Listed {
    std::string Caption;
    int Presence;
    std::string ObjName, ObjName2;
};

std::vector<Listed> Collect(std::uint32_t folderArt, TListingConnection &a, TListingConnection &b,
                            bool sensitive1, bool sensitive2, std::uint32_t filter = ckWholeDatabase,
                            const std::string &key1 = "x", const std::string &key2 = "x")
{
    TCompareSide first{a.GetMeta(), a.GetObjects(), {sensitive1}, key1};
    TCompareSide second{b.GetMeta(), b.GetObjects(), {sensitive2}, key2};
    std::vector<Listed> out;
    for (const auto &n : CollectCompareKind(KindOf(folderArt), first, second, filter))
        out.push_back({n->Caption(), n->Presence, n->ObjName, n->ObjName2});
    return out;
}

bool operator==(const Listed &a, const Listed &b)
{
    return a.Caption == b.Caption && a.Presence == b.Presence && a.ObjName == b.ObjName && a.ObjName2 == b.ObjName2;
}
void PrintTo(const Listed &l, std::ostream *os)
{
    *os << l.Caption << "/" << l.Presence << "/" << l.ObjName << "/" << l.ObjName2;
}

} // namespace

TEST(CompareList, EntriesAreCutIntoQualifierNameAndParameters)
{
    struct Case {
        std::uint32_t folder;
        std::string text, owner, name, params, caption;
    };
    const Case cases[] = {
        {0x80000, "'InnoDB'.orders", "'InnoDB'", "orders", "", "orders"},
        {0x80000, "'a.b'.t", "'a.b'", "t", "", "t"},
        {0x80000, "bare", "", "bare", "", "bare"},
        {0x80000, "'InnoDB'.a.b", "'InnoDB'", "a.b", "", "a.b"}, // a dot in the name stays in it
        {0x200000, "'root@%'.p.q(x int)", "'root@%'", "p.q", "(x int)", "p.q(x int)"},
        {0x200000, "'root@%'.p(in a int, b varchar(3))", "'root@%'", "p", "(in a int, b varchar(3))",
         "p(in a int, b varchar(3))"},
        {0x200000, "'o'.q", "'o'", "q", "(", "q("},
        {0x800000, "'x(y'.f(a int)", "'x(y'", "f", "(a int)", "f(a int)"},
        {0x2000000, "'root@%'.trg:orders", "'root@%'", "trg:orders", "(", "trg:orders"},
    };
    for (const Case &c : cases) {
        const TCompareEntry e = ParseCompareEntry(KindOf(c.folder), c.text);
        EXPECT_EQ(e.Owner, c.owner) << c.text;
        EXPECT_EQ(e.Name, c.name) << c.text;
        EXPECT_EQ(e.Params, c.params) << c.text;
        EXPECT_EQ(e.Caption, c.caption) << c.text;
    }
}

TEST(CompareList, KindFiltersSelectOneKindOrAll)
{
    struct Case {
        std::uint32_t filter;
        std::vector<std::uint32_t> passing; // folder kinds
    };
    const Case cases[] = {
        {0x80000, {0x80000}},
        {0x80080000, {0x80080000}},
        {0xA0000000, {0xA0000000}},
        {0x80800000, {0x80800000}},
        {0x2000000, {0x2000000}},
        {0x100, {0x100}},
    };
    for (const Case &c : cases) {
        std::vector<std::uint32_t> passing;
        for (const TCompareKind &k : CompareKinds())
            if (CompareFilterPasses(k, c.filter))
                passing.push_back(k.FolderArt);
        EXPECT_EQ(passing, c.passing) << std::hex << c.filter;
    }
}

TEST(CompareList, ObjectsMatchUnderTheServersCaseRules)
{
    Ref<TListingConnection> a(TVNTObject::Create<TListingConnection>());
    Ref<TListingConnection> b(TVNTObject::Create<TListingConnection>());
    a->Tables = {{"'InnoDB'.Orders", 0}, {"'InnoDB'.orders", 0}, {"'InnoDB'.Customer", 0}, {"'InnoDB'.gone", 0}};
    b->Tables = {{"'InnoDB'.orders", 0}, {"'InnoDB'.CUSTOMER", 0}, {"'InnoDB'.new", 0}};

    // Both servers tell case apart: Orders and orders stay two objects, Customer
    // and CUSTOMER are different tables.
    EXPECT_EQ(Collect(0x80000, *a, *b, true, true),
              (std::vector<Listed>{{"Customer", 1, "Customer", ""},
                                   {"CUSTOMER", 2, "", "CUSTOMER"},
                                   {"gone", 1, "gone", ""},
                                   {"new", 2, "", "new"},
                                   {"Orders", 1, "Orders", ""},
                                   {"orders", 3, "orders", "orders"}}));
    // One server ignores case: the same spelling matches first, then any; each
    // side is read under its own spelling.
    EXPECT_EQ(Collect(0x80000, *a, *b, true, false),
              (std::vector<Listed>{{"Customer", 3, "Customer", "CUSTOMER"},
                                   {"gone", 1, "gone", ""},
                                   {"new", 2, "", "new"},
                                   {"Orders", 1, "Orders", ""},
                                   {"orders", 3, "orders", "orders"}}));
}

TEST(CompareList, QualifiersAndParameterListsDecideWhatIsOneObject)
{
    Ref<TListingConnection> a(TVNTObject::Create<TListingConnection>());
    Ref<TListingConnection> b(TVNTObject::Create<TListingConnection>());
    // Two owners' tables of one name give two nodes; each of the other side's
    // objects takes one of them, a third becomes its own node.
    a->Tables = {{"'ann'.t", 101}, {"'bob'.t", 102}};
    b->Tables = {{"'ann'.t", 201}, {"'bob'.t", 202}, {"'cid'.t", 203}};
    EXPECT_EQ(Collect(0x80000, *a, *b, false, false),
              (std::vector<Listed>{{"t", 3, "t", "t"}, {"t", 3, "t", "t"}, {"t", 2, "", "t"}}));
    // A procedure whose parameters differ is one node per side.
    a->Procedures = {{"'o'.p(a int)", 0}, {"'o'.same()", 0}};
    b->Procedures = {{"'o'.p(a bigint)", 0}, {"'o'.SAME()", 0}};
    EXPECT_EQ(Collect(0x200000, *a, *b, false, false),
              (std::vector<Listed>{{"p(a bigint)", 2, "", "p"}, {"p(a int)", 1, "p", ""}, {"same()", 3, "same", "SAME"}}));
}

TEST(CompareList, OneObjectModeKeepsTheKeyOfEachSide)
{
    Ref<TListingConnection> a(TVNTObject::Create<TListingConnection>());
    Ref<TListingConnection> b(TVNTObject::Create<TListingConnection>());
    a->Tables = {{"'o'.t1", 101}, {"'o'.t2", 102}};
    b->Tables = {{"'o'.T2", 0}, {"'o'.t3", 0}};
    // By id on the first side, by name (ignoring case) on the second.
    EXPECT_EQ(Collect(0x80000, *a, *b, false, false, 0x80000, "102", "t2"),
              (std::vector<Listed>{{"t2", 3, "t2", "T2"}}));
    // A side that lists the kind without ids keeps every object under the key "0".
    EXPECT_EQ(Collect(0x80000, *a, *b, false, false, 0x80000, "101", "0"),
              (std::vector<Listed>{{"t1", 1, "t1", ""}, {"T2", 2, "", "T2"}, {"t3", 2, "", "t3"}}));
    // Another kind's filter lists no tables.
    EXPECT_TRUE(Collect(0x80000, *a, *b, false, false, 0x200000, "101", "t1").empty());
}
