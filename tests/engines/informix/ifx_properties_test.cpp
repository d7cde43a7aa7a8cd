// Property records of the Informix engine: the detail factory's records, the
// properties of each object kind loaded from the stand-in's catalogue, and the
// table editor's tree.
#include "ifx_catalog_fixture.h"

#include "core/VNTDBManager.h"
#include "core/interfaces/IVNTColumnProperties.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "engines/informix/catalogue/VNTIfxDetails.h"
#include "support/mem_tree.h"

#include <gmock/gmock.h>

#include <map>

namespace vnt::test {
namespace {

using ::testing::ElementsAre;

// Adds three static helpers to the catalogue fixture. Make builds an unfilled record straight from
// the detail factory, without a connection; Names and Values flatten a record into standard
// containers so that whole records can be compared in one expectation. Records loaded from the
// catalogue come from the connection in the single tests and are given back with FreeData.
class IfxProperties : public IfxCatalogTest {
protected:
    // Uses a new factory for each call, so the server version set for one record cannot leak into
    // the next; this lets a test hold an old and a new record side by side.
    static Ref<IVNTDetailData> Make(const std::string &kind, int version)
    {
        Ref<TVNTIfxDBDetailFactory> f(TVNTObject::Create<TVNTIfxDBDetailFactory>());
        f->SetServerVersion(version);
        return f->CreateDetailData(kind);
    }
    // Keeps the index order, so comparing two results also compares the order of the entries.
    static std::vector<std::string> Names(IVNTDetailData *r)
    {
        std::vector<std::string> out;
        for (int i = 0; i < r->GetCount(); ++i)
            out.push_back(r->GetItems(i));
        return out;
    }
    // Keyed by entry name, so the order is lost, and if a name occurred twice the later value
    // would win. Looking up an absent name with [] gives an empty string.
    static std::map<std::string, std::string> Values(IVNTDetailData *r)
    {
        std::map<std::string, std::string> out;
        for (int i = 0; i < r->GetCount(); ++i)
            out[r->GetItems(i)] = r->GetValues(i);
        return out;
    }
};

// Checks each kind by its entry count and its first and last entry name, which catches an entry
// that was added, dropped or moved to either end without listing them all.
TEST_F(IfxProperties, FactoryRecordsOfEveryKind)
{
    struct Case {
        const char *kind;
        int entries;
        const char *first, *last;
    };
    // The last two kinds have records without entries; their empty first and last names are
    // placeholders that are not compared.
    const Case cases[] = {
        {"Constraint", 10, "constrname", "cascaded"}, {"Feld", 28, "ColName", "HasData"},
        {"Func_Proc", 29, "Procname", "Collation"},   {"Proc_Proc", 29, "Procname", "Collation"},
        {"Index_Col", 4, "ColName", "OpClass"},       {"Index", 12, "IdxName", "OrgName"},
        {"Sequence", 14, "Tablename", "Order"},       {"Einstellungen", 10, "DRIVERNAME", "CONNECT_RETRY"},
        {"Synonym", 13, "SynName", "ObjType"},        {"Tabelle", 23, "TabName", "HasData"},
        {"View", 23, "TabName", "HasData"},           {"Trigger", 11, "TrigId", "Collation"},
        {"User", 4, "UserName", "Password"},          {"Eigenschaft", 0, "", ""},
        {"DBEvent", 0, "", ""},
    };
    for (const Case &k : cases) {
        Ref<IVNTDetailData> r = Make(k.kind, 1000);
        ASSERT_TRUE(r) << k.kind;
        EXPECT_EQ(k.kind, r->GetName0());
        ASSERT_EQ(k.entries, r->GetCount()) << k.kind;
        // Without this guard a kind with 0 entries would be asked for the items 0 and -1.
        if (k.entries) {
            EXPECT_EQ(k.first, r->GetItems(0)) << k.kind;
            EXPECT_EQ(k.last, r->GetItems(k.entries - 1)) << k.kind;
        }
    }
    // Tables and views must offer the same entries in the same order, not just the same number of
    // them.
    EXPECT_EQ(Names(Make("Tabelle", 1000).get()), Names(Make("View", 1000).get()));
}

// The same kind is built for version 731 and for version 1000, and the entry attributes are
// compared. Entries are found by name, so the test does not depend on their positions, which are
// taken from the newer record and used for both.
TEST_F(IfxProperties, EntryAttributesFollowTheVersion)
{
    Ref<IVNTDetailData> old = Make("Feld", 731), now = Make("Feld", 1000);
    const int name = now->IndexByName("ColName"), type = now->IndexByName("ColType");
    EXPECT_EQ(18, old->GetLengths(name));
    EXPECT_EQ(128, now->GetLengths(name));
    // The older version allows the 17 type numbers 0 to 16, the newer one 27. The lambda counts
    // the newer ones as commas plus one, so 26 commas give 27.
    EXPECT_EQ("0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16", old->GetWertevorrat(type));
    EXPECT_EQ(27u, [&] {
        const std::string v = now->GetWertevorrat(type);
        return static_cast<unsigned>(std::count(v.begin(), v.end(), ',') + 1);
    }());
    const int date = now->IndexByName("DateType");
    const std::string q = now->GetAlias(date);
    // Position 0 pins the start of the list, from the longest qualifier downwards; the next check
    // looks for one entry from the far end together with the comma and blank that follow it.
    EXPECT_EQ(0u, q.find("YEAR TO FRACTION(5),YEAR TO FRACTION(4)"));
    EXPECT_NE(std::string::npos, q.find(",FRACTION(5) TO FRACTION(5), "));
    EXPECT_EQ("Nein,Ja", now->GetAlias(now->IndexByName("CanNull")));
    EXPECT_EQ("1", now->GetStandard(now->IndexByName("CanNull")));

    Ref<IVNTDetailData> table = Make("Tabelle", 1000);
    EXPECT_EQ("0", table->GetStandard(table->IndexByName("TabType")));
    EXPECT_EQ("1", table->GetStandard(table->IndexByName("LockLevel")));
    EXPECT_EQ(8, table->GetMin_Int(table->IndexByName("FExtSize")));
    EXPECT_EQ("Tabelle,Externe Tabelle,View,Sequenz,Privates Synonym,Öffentliches Synonym",
              table->GetAlias(table->IndexByName("TabType")));

    Ref<IVNTDetailData> settings = Make("Einstellungen", 1000);
    auto v = Values(settings.get());
    EXPECT_EQ("INFORMIX_DRIVER", v["DRIVERNAME"]);
    EXPECT_EQ("1", v["STOREPW"]);
    EXPECT_EQ("30", v["TIMEOUT"]);
    EXPECT_EQ("2", v["CONNECT_RETRY"]);
    EXPECT_EQ(-1, settings->GetBorder(settings->IndexByName("PASSWORD")));

    Ref<IVNTDetailData> col = Make("Index_Col", 1000);
    EXPECT_EQ("Position des Feldes im Index", col->GetHint(col->IndexByName("Position")));
    // Index columns sort by number, not by text.
    Ref<IVNTDetailData> index = Make("Index", 1000);
    // The order of adding matters: as text \"10\" sorts before \"2\", so a text sort would leave
    // the children as they are. Only a numeric sort brings \"2\" to the front.
    for (const char *pos : {"10", "2"}) {
        Ref<IVNTDetailData> c = Make("Index_Col", 1000);
        c->SetValueByName("Position", pos);
        c->SetValueByName("ColName", std::string("c") + pos);
        index->AddChild(std::string("c") + pos, c.get());
    }
    index->Sort();
    EXPECT_EQ("2", index->GetChilds(0)->GetValueByName("Position"));
    FreeData(index);
}

// Reaches the factory through the manager and the driver ID, as opposed to creating it directly;
// the 23 entries of a table record show that it is the Informix one.
TEST_F(IfxProperties, FactoryRegisteredForTheDriver)
{
    Ref<TVNTDBManager> manager(TVNTObject::Create<TVNTDBManager>());
    RegisterInformixEngine(manager.get());
    Ref<IVNTDBDetailFactory> f;
    manager->GetDetFactoryByID("INFORMIX_DRIVER", f);
    ASSERT_TRUE(f);
    EXPECT_EQ(23, f->CreateDetailData("Tabelle")->GetCount());
    UnregisterInformixEngine(manager.get());
}

// Takes the settings from the definition into a record, changes one, saves it back, and then runs
// the input check on a record with two gaps.
TEST_F(IfxProperties, SettingsRecordAndDefinition)
{
    Ref<TVNTInformix> c = NewConnection();
    Ref<IVNTDetailData> r = c->NewRecord("Einstellungen");
    m_def->SetAsString("TIMEOUT", "");
    c->FillDetailSettings(r.get());
    EXPECT_EQ("informix", r->GetValueByName("LOGIN")) << "stored scrambled, shown in the clear";
    EXPECT_EQ(kIfxServer, r->GetValueByName("SERVERNAME"));
    r->SetValueByName("SERVICE", "9099");
    c->SaveDetailSettings(r.get());
    EXPECT_EQ("9099", m_def->GetAsString("SERVICE"));
    // Saving writes LOGIN back in its scrambled form although the record holds it in the clear,
    // while SERVICE goes into the definition as typed.
    EXPECT_NE("informix", m_def->GetAsString("LOGIN"));
    TStringList failures;
    r->SetValueByName("HOSTNAME", "");
    r->SetValueByName("SERVICE", "");
    // HOSTNAME and SERVICE are both empty here, yet only HOSTNAME is reported; the failure list
    // holds the entry name as text and a number as its object.
    EXPECT_FALSE(c->CheckObiDaten(r.get(), failures));
    ASSERT_EQ(1, failures.Count()) << "the first failure ends the check";
    EXPECT_EQ("HOSTNAME", failures[0]);
    EXPECT_EQ(52240, failures.Objects(0));
}

// Loads one object after another from the catalogue and compares chosen entries. How an object is
// addressed depends on its kind: a table by tabId, a column by tabId and column number, an index
// by tabId and name, and views, routines, sequences, synonyms and triggers by objId alone.
TEST_F(IfxProperties, LoadedRecordsOfEachKind)
{
    Ref<TVNTInformix> c = Fixture();
    const int cust = TabId(c.get(), "cust"), orders = TabId(c.get(), "orders");
    // The function and the procedure share the name twin, so each needs its own lookup; the
    // expected NumArgs, 2 for the function and 1 for the procedure, shows which of them was
    // loaded.
    int func = 0, proc = 0, trig = 0;
    c->GetIdFunc("twin", "", func);
    c->GetIdProc("twin", "", proc);
    c->GetIdTrig("trg_upd", "", trig);
    struct Case {
        const char *what;
        const char *kind;
        int tabId, objId;
        std::string name;
        std::map<std::string, std::string> expect;
    };
    // Only the listed entries are compared, the others are left open. The two decimals show how
    // the scale is reported: column 8 gives precision 10 and scale 2, while the floating one gives
    // 16 and 0. HasData differs between orders and cust, so both answers are covered.
    const std::vector<Case> cases = {
        {"table", "Tabelle", orders, 0, "", {{"TabName", "orders"}, {"Owner", "informix"}, {"TabType", "0"},
                                              {"NCols", "3"}, {"HasData", "1"}, {"Flags", "0"}}},
        {"empty table", "Tabelle", cust, 0, "", {{"TabName", "cust"}, {"HasData", "0"}}},
        {"view", "View", 0, TabId(c.get(), "v_cust"), "", {{"TabName", "v_cust"}, {"TabType", "2"}}},
        {"serial", "Feld", cust, 1, "", {{"ColName", "id"}, {"TabId", "cust"}, {"ColType", "6"}, {"CanNull", "0"},
                                         {"Precision", "-1"}, {"Scale", "-1"}, {"DateType", "66"}}},
        {"decimal", "Feld", cust, 8, "", {{"ColType", "5"}, {"Precision", "10"}, {"Scale", "2"}}},
        {"floating decimal", "Feld", cust, 9, "", {{"Precision", "16"}, {"Scale", "0"}}},
        {"money", "Feld", cust, 10, "", {{"ColType", "8"}, {"Precision", "8"}, {"Scale", "2"}}},
        {"datetime", "Feld", cust, 16, "", {{"ColType", "10"}, {"DateType", "5"}}},
        {"interval", "Feld", cust, 17, "", {{"ColType", "14"}}},
        {"blob", "Feld", cust, 20, "", {{"ColType", "170"}, {"SBSpaces", "sbspace1"}}},
        {"clob", "Feld", cust, 21, "", {{"ColType", "171"}}},
        {"lvarchar", "Feld", cust, 5, "", {{"ColType", "161"}}},
        {"boolean", "Feld", cust, 22, "", {{"ColType", "165"}}},
        {"default with a blank", "Feld", cust, 23, "", {{"Default", "a b"}, {"DefaultsType", "1"}, {"CanNull", "0"},
                                                       {"ColType", "13"}}},
        {"index", "Index", orders, 0, "ix_ord", {{"IdxName", "ix_ord"}, {"IdxType", "1"}, {"Primary", "0"},
                                                 {"Clustered", "0"}, {"Lockmode", "0"}}},
        {"function", "Func_Proc", 0, func, "", {{"Procname", "twin"}, {"NumArgs", "2"}, {"Variant", "1"}}},
        {"procedure", "Proc_Proc", 0, proc, "", {{"Procname", "twin"}, {"NumArgs", "1"}}},
        {"sequence", "Sequence", 0, TabId(c.get(), "seq1"), "", {{"Tablename", "seq1"}, {"Start_val", "5"},
                                                                 {"Inc_val", "2"}}},
        {"synonym", "Synonym", 0, TabId(c.get(), "s_cust"), "", {{"SynName", "s_cust"}, {"Tablename", "cust"},
                                                                 {"ObjType", "T"}}},
        {"trigger", "Trigger", 0, trig, "", {{"Trigname", "trg_upd"}, {"Tabname", "orders"}, {"Event", "U"}}},
    };
    for (const Case &k : cases) {
        Ref<IVNTDetailData> r;
        // Stops the whole test on a failed load, since the checks below read through r; the label
        // k.what tells which case it was.
        ASSERT_EQ(0, c->LoadProps(k.kind, k.tabId, k.objId, k.name, r)) << k.what;
        ASSERT_TRUE(r) << k.what;
        EXPECT_EQ(k.kind, r->GetName0()) << k.what;
        EXPECT_EQ(vdzLoaded, r->GetZustand()) << k.what;
        auto values = Values(r.get());
        // Trailing blanks are cut because fixed-length character columns come back padded. An
        // entry missing from the record reads as an empty string and so fails the comparison
        // instead of ending the loop.
        for (const auto &[entry, value] : k.expect)
            EXPECT_EQ(value, ifxcat::TrimRight(values[entry])) << k.what << " " << entry;
        FreeData(r);
    }
    // Index columns: the descending first key, then the second.
    Ref<IVNTDetailData> index;
    // Loads the same index again to look at its children, one for each key column. Position counts
    // from 0, so qty at \"0\" is the leading key.
    ASSERT_EQ(0, c->LoadProps("Index", orders, 0, "ix_ord", index));
    ASSERT_EQ(2, index->GetChildCount());
    EXPECT_EQ("qty", index->GetChilds(0)->GetValueByName("ColName"));
    EXPECT_EQ("0", index->GetChilds(0)->GetValueByName("Position"));
    EXPECT_EQ("DESC", index->GetChilds(0)->GetValueByName("Sort"));
    EXPECT_EQ("ASC", index->GetChilds(1)->GetValueByName("Sort"));
    FreeData(index);

    Ref<IVNTDetailData> none;
    // A failed load must leave the output reference empty, as the next line checks; the calls
    // after it reuse the same reference.
    EXPECT_EQ(1, c->LoadProps("View", 0, 99999, "", none)) << "a view that is gone";
    EXPECT_FALSE(none);
    // Answer 4 covers two different requests: a kind that cannot be loaded on its own by a number,
    // and a table asked for by name. The same table kind with a numeric id succeeds just below.
    EXPECT_EQ(4, c->LoadProperties("Index_Col", 1, none));
    EXPECT_EQ(4, c->LoadProperties("Tabelle", "cust", "", "", none));
    EXPECT_EQ(0, c->LoadProperties("Tabelle", orders, none));
    EXPECT_EQ("orders", none->GetValueByName("TabName"));
    FreeData(none);
}

// The bulk load has to give the same records as loading the columns singly, for two tables and a
// view. The catalogue itself supplies the expected names, numbers and order, so the two load paths
// are not merely compared with each other.
TEST_F(IfxProperties, AllColumnRecordsOfATableInOnePassEqualTheSingleLoads)
{
    Ref<TVNTInformix> c = Fixture();
    Ref<IVNTColumnProperties> bulk = Ref<IVNTConnection>(c.get()).query<IVNTColumnProperties>();
    ASSERT_TRUE(bulk);
    for (const std::string table : {"cust", "orders", "v_cust"}) {
        const int tabId = TabId(c.get(), table);
        // By id and by name alike.
        for (const bool byId : {true, false}) {
            std::vector<std::pair<std::string, Ref<IVNTDetailData>>> records;
            // Exactly one of the two keys is filled: the id with an empty name, or id 0 with the
            // name.
            ASSERT_EQ(0, bulk->LoadColumnProperties(byId ? tabId : 0, byId ? "" : table, records)) << table;
            const TData cols =
                Rows(c.get(), "select colname, colno from syscolumns where tabid=" + std::to_string(tabId) +
                                  " order by colno");
            // Row 0 of a result holds the column headings, so there is one row more than there are
            // records: the three columns of orders give four rows, and record i belongs to row i +
            // 1.
            ASSERT_EQ(records.size() + 1, cols.size()) << table;
            for (std::size_t i = 0; i < records.size(); ++i) {
                const auto &[name, r] = records[i];
                EXPECT_EQ(ifxcat::TrimRight(cols[i + 1][0]), name) << table;
                Ref<IVNTDetailData> single;
                ASSERT_EQ(0, c->LoadProps("Feld", tabId, std::stoi(cols[i + 1][1]), "", single)) << name;
                ASSERT_TRUE(single && r) << table << "." << name;
                // Compares all entries at once, names and values; the storage size is not among
                // them and is checked separately.
                EXPECT_EQ(Values(single.get()), Values(r.get())) << table << "." << name;
                EXPECT_EQ(single->GetStorageSize(), r->GetStorageSize()) << table << "." << name;
                EXPECT_EQ(vdzLoaded, r->GetZustand());
                FreeData(single);
            }
            // The caller has to free the bulk records; this happens inside the loop because the
            // vector is new for each pass.
            for (auto &entry : records)
                FreeData(entry.second);
        }
    }
    std::vector<std::pair<std::string, Ref<IVNTDetailData>>> none;
    // An unknown name must give an error and no records, so that it cannot be taken for a table
    // without columns.
    EXPECT_NE(0, bulk->LoadColumnProperties(0, "no_such_table", none));
    EXPECT_TRUE(none.empty());
}

// Loads the editor tree for an existing table, a table with other constraints, a new table, a view
// and an unknown name. Below the root, folder 0 holds the indexes, folder 1 the columns and folder
// 2 the constraints; each node carries its detail record in Data.
TEST_F(IfxProperties, TableEditorTree)
{
    Ref<TVNTInformix> c = Fixture();
    MemTree tree;
    tree.MakeEditor();
    ASSERT_EQ(0, c->LoadTableTree("orders", &tree, 0, nullptr, 0));
    TCustomNodeInfo *root = GetNodeInfo(tree.Root());
    ASSERT_TRUE(root->Data);
    EXPECT_EQ("orders", root->Caption());
    EXPECT_EQ("T", root->ObjType);
    EXPECT_EQ("1", root->Data->GetValueByName("HasData"));
    // Joins caption and object type, as in \"qty:E\", so that one ElementsAre checks the names,
    // the node types and the order of a folder. It reads the tree declared above, not the ones
    // that follow.
    auto captions = [&](int folder) {
        std::vector<std::string> out;
        TVNTTreeNode *f = tree.Folder(folder);
        for (int i = 0; i < f->ChildCount(); ++i)
            out.push_back(GetNodeInfo(f->Child(i))->Caption() + ":" + GetNodeInfo(f->Child(i))->ObjType);
        return out;
    };
    EXPECT_THAT(captions(1), ElementsAre("oid:E", "cid:E", "qty:E"));
    // The referential constraint's own index comes first (its name begins with a blank).
    EXPECT_THAT(captions(0), ElementsAre(" 101_7:X", "ix_ord:X"));
    EXPECT_THAT(captions(2), ElementsAre("fk_cust:O"));
    TCustomNodeInfo *qty = GetNodeInfo(tree.Folder(1)->Child(2));
    EXPECT_EQ("I", qty->STATUS());
    EXPECT_EQ(2, qty->Mode);
    EXPECT_EQ("1", qty->Data->GetValueByName("HasData"));
    // The descending key column depends on the column record of column 3.
    IVNTDetailData *index = GetNodeInfo(tree.Folder(0)->Child(1))->Data.get();
    ASSERT_EQ(2, index->GetChildCount());
    // Compares addresses, not contents: the key column must point to the very record held by the
    // column node, not to an equal copy.
    EXPECT_EQ(qty->Data.get(), index->GetChilds(0)->GetDependingOn().get());
    EXPECT_EQ("DESC", index->GetChilds(0)->GetValueByName("Sort"));
    IVNTDetailData *fk = GetNodeInfo(tree.Folder(2)->Child(0))->Data.get();
    // Type 3 is the foreign key: cid of orders refers to id of cust, with cascading on. The unique
    // and check constraints of cust further down carry 5 and 0.
    EXPECT_EQ("3", fk->GetValueByName("constrtype"));
    EXPECT_EQ("cid", fk->GetValueByName("fields"));
    EXPECT_EQ("cust", fk->GetValueByName("reftable"));
    EXPECT_EQ("id", fk->GetValueByName("reffields"));
    EXPECT_EQ("1", fk->GetValueByName("cascaded"));
    EXPECT_EQ("0", fk->GetValueByName("state"));
    // The allowed values of fields are the table's own columns in column order, not just the one
    // the key uses.
    EXPECT_EQ("oid,cid,qty", fk->GetWertevorrat(fk->IndexByName("fields")));

    // Primary keys and NOT NULL get no constraint node; check and unique do.
    MemTree custTree;
    custTree.MakeEditor();
    ASSERT_EQ(0, c->LoadTableTree("cust", &custTree, 0, nullptr, 0));
    std::map<std::string, std::string> kinds;
    TVNTTreeNode *f = custTree.Folder(2);
    for (int i = 0; i < f->ChildCount(); ++i) {
        IVNTDetailData *r = GetNodeInfo(f->Child(i))->Data.get();
        // Packs type, fields and condition into one string. A unique constraint on name gives
        // \"5:name:\" with nothing after the last colon; a check gives \"0::\" followed by its
        // condition, since its field list is empty.
        kinds[r->GetValueByName("constrname")] = r->GetValueByName("constrtype") + ":" +
                                                 r->GetValueByName("fields") + ":" + r->GetValueByName("condition");
    }
    EXPECT_EQ(2u, kinds.size());
    EXPECT_EQ("5:name:", kinds["uq_name"]);
    EXPECT_NE(std::string::npos, kinds["ck_amount"].find("0::")) << kinds["ck_amount"];
    // Only the column name is looked for, so the exact wording in which the catalogue stores the
    // condition does not matter.
    EXPECT_NE(std::string::npos, kinds["ck_amount"].find("amount")) << kinds["ck_amount"];
    EXPECT_EQ(23, custTree.Folder(1)->ChildCount());
    EXPECT_EQ("0", GetNodeInfo(custTree.Root())->Data->GetValueByName("HasData"));

    // A new table: an empty record in state N.
    MemTree fresh;
    fresh.MakeEditor();
    // An empty name is a valid request and answers 0, unlike the unknown name at the end of the
    // test.
    ASSERT_EQ(0, c->LoadTableTree("", &fresh, 0, nullptr, 0));
    EXPECT_EQ("N", GetNodeInfo(fresh.Root())->STATUS());
    ASSERT_TRUE(GetNodeInfo(fresh.Root())->Data);
    EXPECT_EQ("", GetNodeInfo(fresh.Root())->Data->GetValueByName("TabName"));

    // A view: the root record is a "View"; the table lookup finds no columns.
    MemTree view;
    view.MakeEditor();
    c->LoadViewTree("v_cust", &view, 0, nullptr, 0);
    ASSERT_TRUE(GetNodeInfo(view.Root())->Data);
    // Table and view records have the same entries, so the record's own kind name is what tells
    // them apart.
    EXPECT_EQ("View", GetNodeInfo(view.Root())->Data->GetName0());
    EXPECT_EQ(0, view.Folder(1)->ChildCount());

    MemTree missing;
    missing.MakeEditor();
    // An unknown table answers 1 and leaves the root without a record, so code that reads Data has
    // to look at the result first.
    EXPECT_EQ(1, c->LoadTableTree("no_such_table", &missing, 0, nullptr, 0));
    EXPECT_FALSE(GetNodeInfo(missing.Root())->Data);
}

} // namespace
} // namespace vnt::test
