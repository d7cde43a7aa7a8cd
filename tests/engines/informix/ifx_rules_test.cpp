// The Informix engine's rules for the inspector and the table editor, the fill
// estimates, and the filter and select builders.
#include "ifx_catalog_fixture.h"

#include "core/VNTDef.h"
#include "core/VNTNodeInfo.h"
#include "core/interfaces/IVNTSelColumn.h"
#include "core/interfaces/IVNTSelColumns.h"
#include "engines/informix/catalogue/VNTIfxRules.h"

#include <gmock/gmock.h>

namespace vnt::test {
namespace {

using ::testing::ElementsAre;

// Each test takes a connection from the fixture, builds or loads property records with it, sets
// their entries by name, and hands them to one rule of the Informix engine. The answer comes back
// in several ways: as a return code or flag, as a filled list, or as changes the rule makes to the
// record itself. Rules that need table ids, columns or storage spaces run on a connected fixture;
// the permission and filter-line tests get by with a connection that was not opened. Records are
// released through FreeData, a parent together with the children attached to it.
class IfxRules : public IfxCatalogTest {
protected:
    // With objects set, an entry reads as its text, '#' and the number stored beside it, such as
    // "TabName#52201"; without it, just the text. The expected lists below depend on this form.
    static std::vector<std::string> Items(const TStringList &l, bool objects = true) { return Entries(l, objects); }
};

// Follows one table through AddFeld and AddIndex, then reuses the same index record for the
// primary-key checks, so the later expectations depend on the values set before them.
TEST_F(IfxRules, NewRecords)
{
    Ref<TVNTInformix> c = Fixture();
    Ref<IVNTDetailData> table;
    ASSERT_EQ(0, c->LoadProps("Tabelle", TabId(c.get(), "orders"), 0, "", table));
    Ref<IVNTDetailData> col = c->NewRecord("Feld");
    // AddFeld completes the blank record: state 'N', the given position as ColNo, and HasData 1.
    // HasData matters later, because ValueChecks shows a serial type being refused while it is 1.
    EXPECT_EQ(0, c->AddFeld(table.get(), col, 4));
    EXPECT_EQ('N', col->GetZustand());
    EXPECT_EQ("4", col->GetValueByName("ColNo"));
    EXPECT_EQ("1", col->GetValueByName("HasData"));
    EXPECT_EQ(64, col->GetStorageSize());

    // IDX_<tabid>, then a counter appended to the last candidate.
    const std::string tabid = table->GetValueByName("TabId");
    // These two indexes occupy the first two candidates of the name search. For table id 105,
    // IDX_105 is taken, then IDX_105_1, and the next counter goes onto that last candidate, giving
    // IDX_105_1_2 and not IDX_105_2.
    Exec(c.get(), "create index IDX_" + tabid + " on orders (oid)");
    Exec(c.get(), "create index IDX_" + tabid + "_1 on orders (cid)");
    Ref<IVNTDetailData> index;
    std::string name;
    int primary = 0, unique = 0;
    Ref<IVNTDetailData> oid;
    ASSERT_EQ(0, c->LoadProps("Feld", TabId(c.get(), "orders"), 1, "", oid));
    EXPECT_EQ(0, c->AddIndex(table.get(), oid.get(), index, name, primary, unique));
    EXPECT_EQ("IDX_" + tabid + "_1_2", name);
    // With primary and unique both 0 the new index gets IdxType 1, the kind that allows
    // duplicates. Its single child is the passed column, and index positions count from 0.
    EXPECT_EQ("1", index->GetValueByName("IdxType"));
    ASSERT_EQ(1, index->GetChildCount());
    EXPECT_EQ("oid", index->GetChilds(0)->GetValueByName("ColName"));
    EXPECT_EQ("0", index->GetChilds(0)->GetValueByName("Position"));
    EXPECT_EQ(5, c->CheckIdxForPrimary(index.get(), oid.get())) << "a duplicate index";
    // The IdxType is the sole difference between the two checks: 1 is refused with code 5, 0 is
    // accepted. After the accepted check the index counts as primary.
    index->SetValueByName("IdxType", "0");
    EXPECT_EQ(0, c->CheckIdxForPrimary(index.get(), oid.get()));
    EXPECT_TRUE(c->IsIndexPrimary(index.get()));
    Ref<IVNTDetailData> pk;
    primary = 1;
    // Null is accepted for both the table and the column. The primary flag selects the PRI_
    // prefix, and without a table nothing follows it.
    EXPECT_EQ(0, c->AddIndex(nullptr, nullptr, pk, name, primary, unique));
    EXPECT_EQ("PRI_", name) << "no table id, no name search";
    // Starting from true shows that the first call really writes false; the second call then has
    // to turn that false back into true.
    bool editable = true;
    c->CheckIdxFieldFreigabe(index.get(), 0, editable);
    EXPECT_FALSE(editable);
    c->CheckIdxFieldFreigabe(index.get(), 1, editable);
    EXPECT_TRUE(editable);
    FreeData(index);
    FreeData(pk);
    FreeData(oid);
    FreeData(col);
    FreeData(table);
}

// CheckObiDaten reports each failed entry with its message number and returns true when there is
// none. It can also complete a record, as the blob case shows.
TEST_F(IfxRules, Validation)
{
    Ref<TVNTInformix> c = Fixture();
    struct Case {
        const char *what;
        const char *kind;
        std::vector<std::pair<const char *, const char *>> values;
        std::vector<std::string> failures; // entry#text
    };
    // One record can fail in several places: a referential constraint without any values reports
    // its columns, the referenced table and the referenced columns together, in that order.
    const std::vector<Case> cases = {
        {"table without name", "Tabelle", {{"TabName", ""}, {"LockLevel", "1"}}, {"TabName#52201"}},
        {"XPS lock level on a dynamic server", "Tabelle", {{"TabName", "t"}, {"LockLevel", "3"}}, {"LockLevel#52202"}},
        {"column without name", "Feld", {{"ColName", ""}}, {"ColName#52194"}},
        {"blob takes the default sbspace", "Feld", {{"ColName", "b"}, {"ColType", "170"}}, {}},
        {"index without name", "Index", {}, {"IdxName#52197"}},
        {"check without condition", "Constraint", {{"constrtype", "0"}}, {"Condition#52235"}},
        {"unique without columns", "Constraint", {{"constrtype", "5"}}, {"Fields#52236"}},
        {"referential", "Constraint", {{"constrtype", "3"}}, {"Fields#52236", "RefTable#52237", "RefFields#52238"}},
        {"user", "User", {}, {}},
    };
    for (const Case &k : cases) {
        Ref<IVNTDetailData> r = c->NewRecord(k.kind);
        for (const auto &[e, v] : k.values)
            r->SetValueByName(e, v);
        TStringList failures;
        // The expected return value is derived from the list: no expected failure means the record
        // has to be accepted.
        EXPECT_EQ(k.failures.empty(), c->CheckObiDaten(r.get(), failures)) << k.what;
        EXPECT_EQ(k.failures, Items(failures)) << k.what;
        // The check writes to the record here: a type 170 column without a space is accepted
        // because SBSpaces is filled with the server's sbspace, so callers must expect changed
        // values after a check.
        if (std::string(k.what) == "blob takes the default sbspace") {
            EXPECT_EQ("sbspace1", r->GetValueByName("SBSpaces"));
        }
        FreeData(r);
    }
    // Index columns: positions compared as texts.
    Ref<IVNTDetailData> index = c->NewRecord("Index");
    // Attaches each column to the same index record, because the position rule compares a column
    // with its siblings and could find no duplicate on a detached one.
    auto add = [&](const char *name, const char *pos) {
        Ref<IVNTDetailData> col = c->NewRecord("Index_Col");
        col->SetValueByName("ColName", name);
        col->SetValueByName("Position", pos);
        index->AddChild(name, col.get());
        return col;
    };
    // Columns a and b share the text "2", so checking a reports a duplicate, 52200. Column d has
    // "02", the same number but a different text, and passes.
    Ref<IVNTDetailData> a = add("a", "2"), b = add("b", "2"), d = add("d", "02");
    TStringList failures;
    EXPECT_FALSE(c->CheckObiDaten(a.get(), failures));
    EXPECT_THAT(Items(failures), ElementsAre("Position#52200"));
    failures.Clear();
    EXPECT_TRUE(c->CheckObiDaten(d.get(), failures));
    // A position that is not a number has its own message, 52199, distinct from the duplicate
    // message 52200.
    Ref<IVNTDetailData> e = add("e", "x");
    failures.Clear();
    EXPECT_FALSE(c->CheckObiDaten(e.get(), failures));
    EXPECT_THAT(Items(failures), ElementsAre("Position#52199"));
    // Freeing the index is enough here, since a, b, d and e were attached to it as children.
    FreeData(index);
}

// CheckObiFieldValue judges a single proposed value. Besides accepting or refusing it, the call
// resets other entries of the record that no longer fit the new value.
TEST_F(IfxRules, ValueChecks)
{
    Ref<TVNTInformix> c = Fixture();
    // The entries in before are set ahead of the call and those in after are compared once it
    // returns. A refusal carries an error number; confirm can be set although the value is
    // accepted, as for the first extent size.
    struct Case {
        const char *what;
        const char *kind;
        std::vector<std::pair<const char *, const char *>> before;
        const char *entry, *value;
        bool accepted;
        int error, confirm;
        std::vector<std::pair<const char *, const char *>> after;
    };
    // The dependent entries follow the new value. Type 18 forces CanNull to 0 and empties
    // Precision; a type without a date range sets DateType to 66, while DATETIME keeps 5; turning
    // a constraint into a check empties reftable and sets cascaded to 0.
    const std::vector<Case> cases = {
        {"serial into a table with rows", "Feld", {{"HasData", "1"}}, "ColType", "6", false, 52195, 0, {}},
        {"serial into an empty table", "Feld", {{"HasData", "0"}, {"CanNull", "1"}}, "ColType", "18", true, 0, 0,
         {{"CanNull", "0"}, {"DateType", "66"}, {"Precision", ""}}},
        {"a VARCHAR has no date range", "Feld", {{"DateType", "0"}}, "ColType", "13", true, 0, 0, {{"DateType", "66"}}},
        {"a DATETIME keeps its range", "Feld", {{"DateType", "5"}}, "ColType", "10", true, 0, 0, {{"DateType", "5"}}},
        {"a default kind", "Feld", {{"Default", "x"}}, "DefaultsType", "4", true, 0, 0, {{"Default", ""}}},
        {"internal dbspace", "Tabelle", {}, "DBSName", "_", false, 52204, 0, {}},
        {"first extent", "Tabelle", {}, "FExtSize", "64", true, 0, 52205, {}},
        {"page lock of XPS", "View", {}, "LockLevel", "0", false, 52202, 0, {}},
        {"primary constraint", "Constraint", {}, "constrtype", "2", false, 52228, 0, {}},
        {"not null constraint", "Constraint", {}, "constrtype", "1", false, 52229, 0, {}},
        {"check empties references", "Constraint", {{"reftable", "cust"}, {"cascaded", "1"}}, "constrtype", "0", true,
         0, 0, {{"reftable", ""}, {"cascaded", "0"}}},
        {"referenced table", "Constraint", {{"reffields", "x"}}, "reftable", "orders", true, 0, 0, {{"reffields", ""}}},
        {"index accepts all", "Index", {}, "IdxName", "", true, 0, 0, {}},
    };
    for (const Case &k : cases) {
        // The View case uses a table record but still passes "View" to the check, so the kind
        // argument and the record's own kind differ on purpose in this row.
        Ref<IVNTDetailData> r = c->NewRecord(std::string(k.kind) == "View" ? "Tabelle" : k.kind);
        for (const auto &[e, v] : k.before)
            r->SetValueByName(e, v);
        std::string value = k.value;
        // Starting at -1 makes an expected 0 meaningful: it shows that the call sets both numbers
        // even when there is nothing to report.
        int error = -1, confirm = -1;
        bool changed = false;
        EXPECT_EQ(k.accepted, c->CheckObiFieldValue(r.get(), k.kind, k.entry, value, error, confirm, changed)) << k.what;
        EXPECT_EQ(k.error, error) << k.what;
        EXPECT_EQ(k.confirm, confirm) << k.what;
        for (const auto &[e, v] : k.after)
            EXPECT_EQ(v, r->GetValueByName(e)) << k.what << " " << e;
        // Choosing a referenced table also loads that table's columns as the permitted values of
        // reffields. This needs the catalogue, hence a connected fixture and the real table
        // orders.
        if (std::string(k.what) == "referenced table") {
            EXPECT_EQ("oid,cid,qty", r->GetWertevorrat(r->IndexByName("reffields")));
        }
        FreeData(r);
    }
}

// CheckObiFreigabe lists the entries that may be edited, each with a number; an entry missing from
// the list is locked. The result depends on the kind, on the record's current values and on the
// mode.
TEST_F(IfxRules, Permissions)
{
    Ref<TVNTInformix> c = NewConnection();
    auto perms = [&](const char *kind, std::vector<std::pair<const char *, const char *>> values, int mode) {
        Ref<IVNTDetailData> r = c->NewRecord(kind);
        for (const auto &[e, v] : values)
            r->SetValueByName(e, v);
        TStringList l;
        c->CheckObiFreigabe(r.get(), l, mode);
        FreeData(r);
        return Items(l);
    };
    EXPECT_THAT(perms("Tabelle", {{"TabName", "t"}}, 2),
                ElementsAre("TabName#7", "Owner#7", "Flags#3", "LockLevel#3", "FExtSize#3", "NextSize#3", "DBSName#3"));
    EXPECT_THAT(perms("Tabelle", {}, 1), ElementsAre("TabName#7"));
    EXPECT_TRUE(perms("Tabelle", {{"TabName", "t"}}, 0).empty());
    // The same values and mode that release seven entries of a table release none for a view.
    EXPECT_TRUE(perms("View", {{"TabName", "t"}}, 2).empty());
    // The column type decides which extra entries appear: type 5 brings Precision and Scale, type
    // 171 below brings SBSpaces and the Blob entries. Default is listed with DefaultsType 1 and
    // absent with 2.
    EXPECT_THAT(perms("Feld", {{"ColName", "c"}, {"ColType", "5"}, {"DefaultsType", "1"}}, 1),
                ElementsAre("ColName#3", "ColType#3", "Precision#7", "Scale#7", "CanNull#3", "DefaultsType#3",
                            "Default#3"));
    EXPECT_THAT(perms("Feld", {{"ColName", "c"}, {"ColType", "171"}, {"SBSpaces", "s"}, {"DefaultsType", "2"}}, 1),
                ElementsAre("ColName#3", "ColType#3", "CanNull#3", "DefaultsType#3", "SBSpaces#3", "BlobExtent#3",
                            "BlobKeepAccessTime#3", "BlobLog#3", "BlobHiInteg#3"));
    // Not connected: the server version is unknown, so no index kind.
    EXPECT_THAT(perms("Index", {{"IdxName", "i"}, {"Primary", "0"}}, 1),
                ElementsAre("IdxType#3", "Clustered#3", "DBSpace#7"));
    // For a primary index IdxType drops out of the list, so its kind cannot be changed there.
    EXPECT_THAT(perms("Index", {{"IdxName", "i"}, {"Primary", "1"}}, 2),
                ElementsAre("IdxName#7", "Owner#7", "Clustered#3", "DBSpace#7"));
    EXPECT_THAT(perms("Constraint", {{"constrname", "k"}, {"constrtype", "3"}, {"reftable", "t"}}, 1),
                ElementsAre("constrname#3", "constrtype#3", "state#3", "fields#3", "reftable#3", "cascaded#3",
                            "reffields#3"));
    EXPECT_THAT(perms("User", {}, 0), ElementsAre("UserType#7"));
    EXPECT_EQ(9u, perms("Einstellungen", {}, 0).size());
}

// An extended parallel server (8.x) knows the page and table lock levels and the
// coarse index lock mode; a dynamic server refuses them.
TEST_F(IfxRules, ParallelServerRules)
{
    // The version text decides which rules apply, so both connections can run through the same
    // loop and differ just in what IsXPS reports.
    Ref<TVNTInformix> xps = OnVersion("IBM Informix Extended Parallel Server Version 8.50.FC1");
    Ref<TVNTInformix> ids = Fixture();
    ASSERT_TRUE(xps->IsXPS());
    for (TVNTInformix *c : {xps.get(), ids.get()}) {
        Ref<IVNTDetailData> t = c->NewRecord("Tabelle");
        t->SetValueByName("TabName", "t");
        for (const char *level : {"0", "1"}) {
            t->SetValueByName("LockLevel", level);
            TStringList failures;
            // Level 1 is refused on the parallel server and level 0 on the dynamic one. For level
            // 0 on the dynamic server both sides are false, the comparison is true, and a refusal
            // is expected; for level 0 on the parallel server it is false, so the record must
            // pass.
            const bool refused = (std::string(level) == "1") == c->IsXPS();
            EXPECT_EQ(!refused, c->CheckObiDaten(t.get(), failures)) << c->GetServerVersionInt() << " " << level;
        }
        FreeData(t);
        Ref<IVNTDetailData> i = c->NewRecord("Index");
        i->SetValueByName("IdxName", "i");
        i->SetValueByName("Primary", "1");
        TStringList perms;
        c->CheckObiFreigabe(i.get(), perms, 1);
        EXPECT_EQ(c->IsXPS(), perms.IndexOf("LockMode") >= 0) << c->GetServerVersionInt();
        FreeData(i);
    }
    TStringList hidden;
    xps->GetUnvisibleObiFields("View", hidden);
    EXPECT_THAT(Items(hidden, false), ElementsAre("OrgName", "HasData", "Type_XId", "Am_Id"));
}

TEST_F(IfxRules, StorageSizes)
{
    struct Case {
        int type, length, bytes;
    };
    // Each row is type, declared length and expected bytes. Type 13 adds one byte to its length,
    // 100 to 101, and type 161 adds two, 500 to 502. Others have a size even at length 0, such as
    // 73 for type 170, and the unknown type 99 gives 0.
    const Case cases[] = {{0, 20, 20}, {13, 100, 101}, {161, 500, 502}, {170, 0, 73}, {5, 0, 17}, {17, 0, 10},
                          {1, 0, 2},   {22, 0, 0},     {99, 0, 0},      {10, 3594, 19}};
    for (const Case &k : cases)
        EXPECT_EQ(k.bytes, IfxCalcStorageSize(k.type, k.length)) << k.type;
    // For the numeric type 5 the stored default is reduced to one literal, while for type 13 the
    // blank belongs to the value and must survive.
    EXPECT_EQ("5", IfxDefaultText("5.00 5", 5));
    EXPECT_EQ("a b", IfxDefaultText("a b", 13));
}

TEST_F(IfxRules, InspectorListsAndOptions)
{
    Ref<TVNTInformix> c = Fixture();
    std::string entry;
    TStringList values;
    // The call returns the name of the entry that the list belongs to along with the values. Index
    // 0 means DBSName for a table, reftable for a constraint and the sbspace entry for a column.
    EXPECT_EQ(0, c->GetObiCustDrops("Tabelle", 0, entry, values));
    EXPECT_EQ("DBSName", entry);
    ASSERT_GT(values.Count(), 2);
    // "_" is offered first, although ValueChecks shows it being refused as a new DBSName with
    // 52204.
    EXPECT_EQ("_", values[0]);
    EXPECT_THAT(Items(values, false), ::testing::Contains("datadbs"));
    values.Clear();
    EXPECT_EQ(0, c->GetObiCustDrops("Constraint", 0, entry, values));
    EXPECT_EQ("reftable", entry);
    EXPECT_THAT(Items(values, false), ElementsAre("bare", "cust", "orders"));
    values.Clear();
    EXPECT_EQ(0, c->GetObiCustDrops("Feld", 0, entry, values));
    EXPECT_THAT(Items(values, false), ElementsAre(" ", "sbspace1"));
    EXPECT_EQ(4, c->GetObiCustDropAlias("Feld", 1, entry, values));
    EXPECT_EQ(0, c->GetObiCustDropAliasCount("Tabelle"));
    EXPECT_EQ(3, c->GetObiCustDropCount("Index"));

    TStringList hidden;
    c->GetUnvisibleObiFields("Tabelle", hidden);
    EXPECT_THAT(Items(hidden, false), ElementsAre("OrgName", "HasData"));
    // The list is reused without clearing it, so the exact match also shows that the call replaces
    // earlier contents.
    c->GetUnvisibleObiFields("Sequence", hidden);
    EXPECT_THAT(Items(hidden, false), ElementsAre("OrgName"));
    Ref<TVNTInformix> v7 = OnVersion("IBM Informix Dynamic Server Version 7.31.UD1");
    v7->GetUnvisibleObiFields("Func_Proc", hidden);
    EXPECT_EQ(21, hidden.Count());
    v7->GetUnvisibleObiFields("Tabelle", hidden);
    EXPECT_THAT(Items(hidden, false), ElementsAre("OrgName", "HasData", "Type_XId", "Am_Id"));

    Ref<IVNTDetailData> t = c->NewRecord("Tabelle");
    // The two masks differ in one bit: 2047 - 1791 = 256. That option is withdrawn once the table
    // has rows.
    t->SetValueByName("HasData", "1");
    EXPECT_EQ(1791, c->GetTabEditOptions(t.get()));
    t->SetValueByName("HasData", "0");
    EXPECT_EQ(2047, c->GetTabEditOptions(t.get()));
    EXPECT_TRUE(c->GetObjectOptions("", 0, 11));
    EXPECT_FALSE(c->GetObjectOptions("", 0, 4));

    // The node caption follows a changed name only.
    TCustomNodeInfo node;
    node.SetCaption("old");
    Ref<IVNTDetailData> col;
    ASSERT_EQ(0, c->LoadProps("Feld", TabId(c.get(), "orders"), 1, "", col));
    // The freshly loaded column is named oid, yet the caption stays "old", because loading is not
    // a change of name. Setting ColName afterwards makes the next update take over the new text.
    node.Data = col;
    c->UpdateNodeCaption(&node);
    EXPECT_EQ("old", node.Caption());
    col->SetValueByName("ColName", "renamed");
    c->UpdateNodeCaption(&node);
    EXPECT_EQ("renamed", node.Caption());
    c->SetFieldPos(col.get(), 7);
    EXPECT_EQ("7", col->GetValueByName("ColNo"));
    FreeData(t);
}

TEST_F(IfxRules, FillEstimates)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table fill (t text, v varchar(100), i integer, b byte)");
    Ref<IVNTDetailData> table;
    ASSERT_EQ(0, c->LoadProps("Tabelle", TabId(c.get(), "fill"), 0, "", table));
    // Loads a column by its position in the create statement: 1 is t, 2 is v, 3 is i. EXPECT is
    // used because a fatal ASSERT cannot stand in a function that returns a value.
    auto column = [&](int colno) {
        Ref<IVNTDetailData> r;
        EXPECT_EQ(0, c->LoadProps("Feld", TabId(c.get(), "fill"), colno, "", r));
        return r;
    };
    Ref<IVNTDetailData> text = column(1), vc = column(2), integer = column(3);
    TColInfo info;
    EXPECT_EQ(0, c->MaxBlobSize(table.get(), text.get(), info));
    EXPECT_EQ(1024, info.Size) << "an empty table";
    EXPECT_EQ("t", info.Name);
    // The texts are 100, 200 and 301 characters long. The expected 200 is not the longest one, in
    // spite of the method's name, but fits the truncated average: 601 / 3 = 200.
    for (const std::string &v : {"'" + std::string(100, 'x') + "'", "'" + std::string(200, 'y') + "'",
                          "'" + std::string(301, 'z') + "'"})
        Exec(c.get(), std::string("insert into fill (t, v) values (") + v + ", '" + std::string(49, 'a') + "')");
    EXPECT_EQ(0, c->MaxBlobSize(table.get(), text.get(), info));
    EXPECT_EQ(200, info.Size);
    // The 49 stored characters and one length byte make 50, just as varchar(100) has a storage
    // size of 101.
    EXPECT_EQ(0, c->MaxVCharSize(table.get(), vc.get(), info));
    EXPECT_EQ(101, vc->GetStorageSize());
    EXPECT_EQ(50, info.Size); // 50 bytes of 101
    // An integer column suits neither estimate and gives 6. The name left over from the earlier
    // calls is emptied, so a failed call does not leave stale column data behind.
    EXPECT_EQ(6, c->MaxBlobSize(table.get(), integer.get(), info));
    EXPECT_EQ(6, c->MaxVCharSize(table.get(), integer.get(), info));
    EXPECT_TRUE(info.Name.empty());
    // The rule reads the dbspace from the passed record, so emptying the entry there is enough to
    // make the estimate fail; the table itself is unchanged.
    table->SetValueByName("DBSName", "");
    EXPECT_EQ(6, c->MaxBlobSize(table.get(), text.get(), info)) << "no blob space and no dbspace";
    FreeData(table);
}

TEST_F(IfxRules, FilterLines)
{
    Ref<TVNTInformix> c = NewConnection();
    TStringList ops;
    c->GetSQLOperations(ops);
    ASSERT_EQ(14, ops.Count());
    EXPECT_EQ("NOT BETWEEN", ops[11]);
    // The number stored with an operator matches the values it needs: two for NOT BETWEEN, none
    // for the last operator.
    EXPECT_EQ(2, ops.Objects(11));
    EXPECT_EQ(0, ops.Objects(13));
    struct Case {
        TVNTFilterData row;
        const char *text;
    };
    auto row = [](const char *link, const char *field, int op, const char *opText, const char *v1, const char *v2,
                  int type) {
        TVNTFilterData d;
        d.Link = link;
        d.Field = field;
        d.OpIndex = op;
        d.Operation = opText;
        d.Value1 = v1;
        d.Value2 = v2;
        d.FieldType = type;
        return d;
    };
    // The field type decides how a value is written. A number for a numeric field stays bare, but
    // "1 or 1=1" is no number and becomes one quoted literal; text has its quotes doubled. IN
    // splits at the comma and quotes each part, so a,b turns into ('a','b').
    const Case cases[] = {
        {row("AND", "id", 11, "NOT BETWEEN", "1", "5", 2), "AND id NOT BETWEEN 1 AND 5"},
        {row("", "name", 8, "IN", "a,b", "", 0), "name IN ('a','b')"},
        {row("", "name", 0, "=", "O'Brien", "", 13), "name = 'O''Brien'"},
        {row("OR", "qty", 3, "<", "1 or 1=1", "", 1), "OR qty < '1 or 1=1'"},
        {row("", "qty", 12, "IS NULL", "", "", 1), "qty IS NULL "},
        {row("", "d", 9, "BETWEEN", "01.01.2020", "31.12.2020", 7), "d BETWEEN '01.01.2020' AND '31.12.2020'"},
        // a decimal comma as typed becomes the point SQL reads
        {row("", "price", 4, "<=", "1,5", "", 5), "price <= 1.5"},
        {row("", "price", 9, "BETWEEN", "-0,25", "+2,5", 8), "price BETWEEN -0.25 AND +2.5"},
    };
    std::vector<TVNTFilterData> rows;
    std::vector<std::string> texts;
    for (const Case &k : cases) {
        std::string text;
        EXPECT_EQ(0, c->FilterLine(k.row, text));
        EXPECT_EQ(k.text, text);
        rows.push_back(k.row);
        texts.push_back(k.text);
    }
    TStringList lines;
    // The old line has to disappear: FilterText replaces the list and writes one line per row,
    // with the same text FilterLine gives for that row.
    lines.Add("old");
    EXPECT_EQ(0, c->FilterText(rows, lines));
    EXPECT_EQ(texts, Items(lines, false));
}

// BuildSelect turns the chosen columns and two parallel lists of criteria into a statement. The
// texts are compared first, and at the end one of them runs against the table created here.
TEST_F(IfxRules, SelectBuilder)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table t (a integer, b integer, zustand char(1))");
    Exec(c.get(), "create table u (name char(10), zustand char(1))");
    Ref<TVNTSelColumns> columns(TVNTObject::Create<TVNTSelColumns>());
    auto add = [&](const char *table, const char *field, int type) {
        Ref<IVNTSelColumn> col = columns->AddCol();
        col->SetTabelle(table);
        col->SetFeldName(field);
        col->SetTyp(type);
    };
    // Choosing one column three times tests the aliases: the first stays t.a and the repeats
    // become b and c, so result names do not collide. The zustand condition appears once for each
    // table used.
    add("t", "a", 4);
    add("t", "a", 4);
    add("t", "a", 4);
    add("u", "name", 0);
    TStringList none;
    std::string sql = c->BuildSelect(false, none, none, nullptr, columns.get());
    EXPECT_EQ("select t.a, t.a b, t.a c, u.name from t,u where zustand in ('N','I','V','U') and zustand in "
              "('N','I','V','U')",
              sql);
    // Criteria belong to columns by index: entry 0 applies to t.a and entry 3 to u.name, and empty
    // entries add no condition. The pattern ab* becomes [Aa][Bb]*, which matches either case.
    TStringList first, second;
    for (const char *v : {"5", "", "", "ab*"})
        first.Add(v);
    for (int i = 0; i < 4; ++i)
        second.Add("");
    sql = c->BuildSelect(true, first, second, nullptr, columns.get());
    EXPECT_NE(std::string::npos, sql.find(" and ( t.a = 5 or u.name matches '[Aa][Bb]*')")) << sql;
    // Quotes inside a criterion are doubled, so the whole input stays a single literal; it is also
    // folded to upper case here.
    first.Put(3, "x' or '1'='1");
    sql = c->BuildSelect(false, first, second, nullptr, columns.get());
    EXPECT_NE(std::string::npos, sql.find("u.name = 'X'' OR ''1''=''1'")) << sql;
    first.Put(0, "1 or 1=1");
    sql = c->BuildSelect(false, first, second, nullptr, columns.get());
    EXPECT_NE(std::string::npos, sql.find("t.a = '1 or 1=1'")) << sql;
    first.Put(0, "a*||b");
    first.Put(3, "");
    Ref<TVNTSelColumns> one(TVNTObject::Create<TVNTSelColumns>());
    Ref<IVNTSelColumn> col = one->AddCol();
    col->SetTabelle("u");
    col->SetFeldName("name");
    col->SetTyp(1);
    TStringList crit, crit2;
    // "||" separates alternatives within one criterion. Each part is judged by itself, so a*
    // becomes a matches condition and b a plain comparison, and the brackets keep the "or" from
    // mixing with other conditions.
    crit.Add("a*||b");
    crit2.Add("");
    sql = c->BuildSelect(false, crit, crit2, nullptr, one.get());
    EXPECT_NE(std::string::npos, sql.find("(u.name matches '[Aa]*' or u.name = 'b')")) << sql;
    // The caller's flag asks for DISTINCT, and the text runs.
    ASSERT_EQ(0, c->GetSelect(true, nullptr, one.get(), "", sql));
    EXPECT_EQ("select distinct u.name from u where zustand in ('N','I','V','U')", sql);
    ASSERT_EQ(0, c->GetSelect(false, nullptr, one.get(), "", sql));
    EXPECT_EQ("select u.name from u where zustand in ('N','I','V','U')", sql);
    EXPECT_EQ(0, c->Select(sql));
    c->Close();
}

} // namespace
} // namespace vnt::test
