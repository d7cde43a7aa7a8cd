// Property loading, the table editor's tree and the inspector's rules of the MySQL
// engine against the private server.
#include "mysql_catalog_fixture.h"

#include "core/VNTScramble.h"
#include "core/interfaces/IVNTColumnProperties.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDefinition.h"

#include <map>

using namespace vnt;
using namespace vnt::test;

namespace {

TCustomNodeInfo *info(TVNTTreeNode *n) { return GetNodeInfo(n); }

// Looks at the folder's direct children only and returns the first whose caption matches, or null
// if none does. The record still belongs to its node, so the pointer must not outlive the tree.
IVNTDetailData *childRecord(TVNTTreeNode *folder, const std::string &caption)
{
    for (int i = 0; i < folder->ChildCount(); ++i)
        if (info(folder->Child(i))->Caption() == caption)
            return info(folder->Child(i))->Data.get();
    return nullptr;
}

} // namespace

// Loads one record by name for each case and compares a chosen set of its entries, then looks at
// the column children of an index, and last at the answers for things that cannot be loaded.
TEST_F(MySqlCatalogTest, LoadPropertiesOfEveryKind)
{
    // An event is asked for by its definer's account, a colon and its name. The account is put
    // together from the fixture's server, so the case does not depend on a fixed user.
    const std::string definer = server->user + "@" + server->host;
    // `values` pairs an entry name with the text expected in it. It holds only the entries worth
    // checking, so a record may carry others that no case mentions.
    struct Case {
        const char *kind;
        std::string owner, name;
        std::vector<std::pair<std::string, std::string>> values;
    };
    // Some names are asked for in another case than the one stored: F_ADD finds f_add, TRG_PARENT
    // finds trg_parent and innodb finds InnoDB, and the record must carry the stored spelling. The
    // ENUM's Value stays in SQL form, so 'b''c' with its doubled quote is the single member b'c.
    const Case cases[] = {
        {"Tabelle", "", "odd `name'", {{"Tablename", "odd `name'"}, {"Engine", "InnoDB"}, {"HasData", "0"}}},
        {"Feld", "all types", "id",
         {{"Typ", "INT"}, {"Precision", "10"}, {"Unsigned", "1"}, {"AutoInc", "1"}, {"CanNull", "0"}, {"Key", "PRI"},
          {"Collation", ""}, {"TableName", "all types"}}},
        {"Feld", "all types", "c_varchar",
         {{"Typ", "VARCHAR"}, {"Precision", "100"}, {"CharSet", "utf8mb4"}, {"Collation", "utf8mb4_bin"},
          {"Comment", "a 'quoted' note"}, {"CanNull", "1"}}},
        {"Feld", "all types", "c_dec", {{"Typ", "DECIMAL"}, {"Precision", "10"}, {"Scale", "2"}, {"Default", "1.50"}}},
        {"Feld", "all types", "c_enum", {{"Typ", "ENUM"}, {"Value", "'a','b''c'"}}},
        {"Index", "all types", "ix_comp", {{"IndexName", "ix_comp"}, {"Unique", "0"}, {"IndexKind", "BTREE"}}},
        {"Index", "all types", "ft_text", {{"IndexKind", "FULLTEXT"}}},
        {"Index", "parent", "PRIMARY", {{"IndexName", "PRIMARY"}, {"Unique", "1"}}},
        {"Func_Proc", "", "F_ADD", {{"Name", "f_add"}, {"Type", "FUNCTION"}, {"Db", db}, {"Comment", "adds 'two'"}}},
        {"Proc_Proc", "", "p odd'", {{"Name", "p odd'"}, {"Type", "PROCEDURE"}, {"Security_Type", "DEFINER"}}},
        {"Trigger", "parent", "TRG_PARENT",
         {{"Trigger", "trg_parent"}, {"Event", "INSERT"}, {"Timing", "BEFORE"}, {"Table", "parent"}}},
        {"View", "", "v_parent", {{"Table_Name", "v_parent"}, {"Table_Schema", db}, {"Check_Option", "CASCADED"}}},
        {"DBEngine", "", "innodb", {{"Engine", "InnoDB"}, {"Transactions", "YES"}}},
        {"DBEvent", "", definer + ":ev_nightly",
         {{"Event_Name", "ev_nightly"}, {"Interval_Field", "DAY"}, {"Definer", definer}}},
        {"DBPlugIn", "", "InnoDB", {{"Plugin_Name", "InnoDB"}, {"Plugin_Status", "ACTIVE"}}},
    };
    for (const Case &c : cases) {
        Ref<IVNTDetailData> r;
        ASSERT_EQ(meta->LoadProperties(c.kind, c.name, c.owner, "", r), 0) << c.kind << " " << c.name;
        ASSERT_TRUE(r) << c.kind << " " << c.name;
        EXPECT_EQ(r->GetName0(), c.kind);
        EXPECT_EQ(r->GetZustand(), vdzLoaded);
        for (const auto &[entry, value] : c.values)
            EXPECT_EQ(r->GetValueByName(entry), value) << c.kind << " " << c.name << " " << entry;
        // Filling a record from the server must not count as editing it, so no entry may be marked
        // modified after a load.
        for (int i = 0; i < r->GetCount(); ++i)
            EXPECT_FALSE(r->IsModified(i));
        // Each record is released explicitly instead of leaving it to the Ref. An index and its
        // columns point at each other, so the Ref going out of scope is not relied on.
        FreeData(r);
    }
    // An index over two columns has its columns as children in key order, a
    // descending prefix column with its length.
    Ref<IVNTDetailData> ix;
    ASSERT_EQ(meta->LoadProperties("Index", "ix_comp", "all types", "", ix), 0);
    ASSERT_EQ(ix->GetChildCount(), 2);
    // Children are numbered from 0 but Position from 1, so child 1 carries "2". Lengths is "10"
    // for the prefix column and "0" for c_tiny, which is indexed without a prefix.
    EXPECT_EQ(ix->ChildName(0), "c_tiny");
    EXPECT_EQ(ix->GetChilds(1)->GetValueByName("Position"), "2");
    EXPECT_EQ(ix->GetChilds(1)->GetValueByName("Lengths"), "10");
    EXPECT_EQ(ix->GetChilds(1)->GetValueByName("Sort"), "DESC");
    EXPECT_EQ(ix->GetChilds(0)->GetValueByName("Lengths"), "0");
    // Only the index record itself becomes vdzLoaded, as the cases above check for ix_comp; its
    // column children keep the state of new records.
    EXPECT_EQ(ix->GetChilds(0)->GetZustand(), vdzNew);
    FreeData(ix);

    // Missing objects, unknown kinds and the id form.
    Ref<IVNTDetailData> none;
    // A missing object is no error here: the call returns 0 and leaves the Ref empty. Callers
    // therefore have to test the record as well as the return code.
    EXPECT_EQ(meta->LoadProperties("Tabelle", "no_such_table", "", "", none), 0);
    EXPECT_FALSE(none);
    EXPECT_EQ(meta->LoadProperties("DBEngine", "no_such_engine", "", "", none), 0);
    EXPECT_FALSE(none);
    // Code 4 answers a kind that cannot be loaded. The form that takes a numeric id gives it too,
    // even for "Tabelle", which loads well by name.
    EXPECT_EQ(meta->LoadProperties("Sequence", "x", "", "", none), 4);
    EXPECT_EQ(meta->LoadProperties("Unbekannt", "x", "", "", none), 4);
    EXPECT_EQ(meta->LoadProperties("Tabelle", 3, none), 4);
    // A column differs from a table here: when the table that should own it does not exist, the
    // load itself fails.
    EXPECT_NE(meta->LoadProperties("Feld", "x", "no_such_table", "", none), 0);
}

// Reads each table's columns twice, in one pass through LoadColumnProperties and singly through
// LoadProperties, and demands equal records. The same check runs first outside a run and then
// inside one, where earlier reads may be reused.
TEST_F(MySqlCatalogTest, AllColumnRecordsOfATableInOnePassEqualTheSingleLoads)
{
    Ref<IVNTColumnProperties> bulk = conn.query<IVNTColumnProperties>();
    ASSERT_TRUE(bulk);
    // An ASSERT in here returns from the lambda only, so a table that fails ends its own check and
    // the test carries on with the next one.
    auto check = [&](const std::string &table) {
        std::vector<std::pair<std::string, Ref<IVNTDetailData>>> records;
        ASSERT_EQ(bulk->LoadColumnProperties(0, table, records), 0) << table;
        // The server's own list of the columns, in their order.
        std::string literal = "'";
        // Doubles each quote for the SQL literal; the closing quote is added where the query is
        // put together. The name odd `name' thus arrives as 'odd `name'''.
        for (char c : table)
            literal += c == '\'' ? std::string("''") : std::string(1, c);
        const TData columns = Rows("select COLUMN_NAME, ORDINAL_POSITION from information_schema.COLUMNS where "
                                   "TABLE_SCHEMA='" + db + "' and TABLE_NAME=" + literal +
                                   "' order by ORDINAL_POSITION");
        // Row 0 of the answer is not a column, so record i belongs to row i + 1. A table of three
        // columns gives 3 records and 4 rows.
        ASSERT_EQ(records.size() + 1, columns.size()) << table;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const auto &[name, r] = records[i];
            EXPECT_EQ(name, columns[i + 1][0]) << table;
            Ref<IVNTDetailData> single;
            ASSERT_EQ(meta->LoadProperties("Feld", name, table, "", single), 0) << table << "." << name;
            ASSERT_TRUE(single && r) << table << "." << name;
            EXPECT_EQ(r->GetZustand(), vdzLoaded);
            EXPECT_EQ(r->GetStorageSize(), single->GetStorageSize()) << table << "." << name;
            ASSERT_EQ(r->GetCount(), single->GetCount());
            for (int e = 0; e < r->GetCount(); ++e) {
                const std::string entry = r->GetItems(e);
                EXPECT_FALSE(r->IsModified(e)) << entry;
                // The single load counts within its one-row answer; the pass gives the column's place.
                const std::string want = entry == "Position" ? columns[i + 1][1] : single->GetValues(e);
                EXPECT_EQ(r->GetValues(e), want) << table << "." << name << " " << entry;
            }
            FreeData(single);
        }
        // The records of the pass are released only after the comparison, while each single record
        // is released within its own round.
        for (auto &entry : records)
            FreeData(entry.second);
    };
    // Every type on InnoDB, MyISAM (its own storage sizes), odd names, a view.
    const std::vector<std::string> tables = {"all types", "plain", "odd `name'", "v_parent"};
    for (const std::string &table : tables)
        check(table);
    // Within a run the tables' engines and the collations' character sets are read
    // once for all tables: the records stay the same, also for a table made after
    // the engines were read, with columns of two character sets.
    bulk->BeginColumnRun();
    for (const std::string &table : tables)
        check(table);
    // A table's column list read within the run serves the pass over its records
    // that follows, and never another table's.
    for (const auto &[listed, loaded] : std::vector<std::pair<std::string, std::string>>{
             {"all types", "all types"}, {"plain", "odd `name'"}, {"v_parent", "v_parent"}}) {
        // The middle pair is the telling one: plain's list has just been read when odd `name' is
        // loaded, so a pass that reused the latest list without comparing table names would return
        // plain's columns.
        TStringList names;
        ASSERT_EQ(meta->ListDBFields("", listed, names), 0) << listed;
        EXPECT_GT(names.Count(), 0) << listed;
        check(loaded);
    }
    Exec("CREATE TABLE made_in_run (a char(10) CHARACTER SET utf8mb4, b int, c varchar(5) CHARACTER SET latin1) "
         "ENGINE=MyISAM");
    check("made_in_run");
    bulk->EndColumnRun();

    // Here a missing table is an error and adds nothing to the list, whereas LoadProperties of a
    // missing table returns 0 with an empty Ref.
    std::vector<std::pair<std::string, Ref<IVNTDetailData>>> none;
    EXPECT_NE(bulk->LoadColumnProperties(0, "no_such_table", none), 0);
    EXPECT_TRUE(none.empty());
}

// Loads whole trees and reads them back through their folders: 0 holds indexes, 1 columns and 2
// constraints, while the root node carries the record of the table or view itself. The same calls
// are then tried with a new table, a view and a view that does not exist.
TEST_F(MySqlCatalogTest, TableTreeHoldsColumnsIndexesAndConstraints)
{
    MemTree tree;
    // MakeEditor provides the folders that the load fills. It has to come first, and it is enough
    // on its own when a test adds nodes by hand.
    tree.MakeEditor();
    ASSERT_EQ(meta->LoadTableTree("odd `name'", &tree, 0, nullptr, 0), 0);
    TCustomNodeInfo *root = info(tree.Root());
    EXPECT_EQ(root->Caption(), "odd `name'");
    EXPECT_EQ(root->ObjType, "T");
    ASSERT_TRUE(root->Data);
    EXPECT_EQ(root->Data->GetValueByName("TableType"), "BASE TABLE");
    TVNTTreeNode *indexes = tree.Folder(0), *columns = tree.Folder(1), *constraints = tree.Folder(2);
    ASSERT_EQ(columns->ChildCount(), 3);
    TCustomNodeInfo *col = info(columns->Child(0));
    EXPECT_EQ(col->Caption(), "col `x'");
    EXPECT_EQ(col->ObjType, "E");
    // A node read from the server has status "I"; one that exists only in the editor has "N", as
    // the new table below shows.
    EXPECT_EQ(col->STATUS(), "I");
    EXPECT_TRUE(col->Loaded());
    EXPECT_EQ(col->Data->GetValueByName("Position"), "1");
    EXPECT_EQ(col->Data->GetStorageSize(), 4);
    ASSERT_EQ(indexes->ChildCount(), 1);
    IVNTDetailData *fkIdx = childRecord(indexes, "fk_idx");
    ASSERT_TRUE(fkIdx);
    ASSERT_EQ(fkIdx->GetChildCount(), 2);
    // Compares pointers, not contents: the second column of the index must refer to the very
    // record held by the third column node. An equal copy would fail, since later edits of the
    // column would not reach it.
    EXPECT_EQ(fkIdx->GetChilds(1)->GetDependingOn().get(), info(columns->Child(2))->Data.get());
    ASSERT_EQ(constraints->ChildCount(), 1);
    IVNTDetailData *fk = childRecord(constraints, "fk odd");
    ASSERT_TRUE(fk);
    EXPECT_EQ(fk->GetValueByName("CONSTRAINT_TYPE"), "FOREIGN KEY");
    EXPECT_EQ(fk->GetValueByName("REFERENCED_TABLE"), "parent");
    // The two field lists pair up by position, so pa refers to a and pb to b.
    EXPECT_EQ(fk->GetValueByName("FIELDS"), "pa,pb");
    EXPECT_EQ(fk->GetValueByName("REFERENCED_FIELDS"), "a,b");
    EXPECT_EQ(fk->GetValueByName("DEL_CASCADE"), "1");
    EXPECT_EQ(fk->GetValueByName("UPD_CASCADE"), "0");
    // The choices offered for the referenced fields are already there after a load, without the
    // user having to pick the referenced table again.
    EXPECT_EQ(fk->GetWertevorrat(fk->IndexByName("REFERENCED_FIELDS")), "a,b");
    EXPECT_EQ(fk->GetZustand(), vdzLoaded);

    MemTree all;
    all.MakeEditor();
    ASSERT_EQ(meta->LoadTableTree("all types", &all, 0, nullptr, 0), 0);
    // Both counts follow the fixture's definition of this table, so a column or index added there
    // has to be counted here too.
    EXPECT_EQ(all.Folder(1)->ChildCount(), 29);
    EXPECT_EQ(all.Folder(0)->ChildCount(), 4);
    IVNTDetailData *primary = childRecord(all.Folder(0), "PRIMARY");
    ASSERT_TRUE(primary);
    EXPECT_TRUE(meta->IsIndexPrimary(primary));
    EXPECT_EQ(childRecord(all.Folder(1), "c_dec")->GetStorageSize(), 12);

    // A new table: an empty record, status "N", no query.
    MemTree fresh;
    fresh.MakeEditor();
    ASSERT_EQ(meta->LoadTableTree("", &fresh, 0, nullptr, 0), 0);
    EXPECT_EQ(info(fresh.Root())->STATUS(), "N");
    EXPECT_EQ(info(fresh.Root())->Data->GetName0(), "Tabelle");

    MemTree view;
    view.MakeEditor();
    ASSERT_EQ(meta->LoadViewTree("v_parent", &view, 0, nullptr, 0), 0);
    EXPECT_EQ(info(view.Root())->Data->GetValueByName("Table_Name"), "v_parent");
    EXPECT_EQ(view.Folder(1)->ChildCount(), 2);
    EXPECT_EQ(view.Folder(2)->ChildCount(), 0);

    MemTree missing;
    missing.MakeEditor();
    // A missing view makes the tree load fail, while LoadProperties for a missing view returns 0
    // and no record.
    EXPECT_NE(meta->LoadViewTree("no such view", &missing, 0, nullptr, 0), 0);
}

// Takes the inspector's rules one after another on a few shared records. `fk`, `settings`, `col`
// and `table` keep the values set in earlier blocks, so moving a block or changing a value can
// alter the results of those after it.
TEST_F(MySqlCatalogTest, InspectorRules)
{
    Ref<IVNTDBDetailFactory> f = meta->GetDetailFactory();
    ASSERT_TRUE(f);

    // Completeness.
    Ref<IVNTDetailData> fk = f->CreateDetailData("Constraint");
    fk->SetValueByName("CONSTRAINT_TYPE", "FOREIGN KEY");
    TStringList failures;
    EXPECT_FALSE(meta->CheckObiDaten(fk.get(), failures));
    EXPECT_EQ(Lines(failures), (std::vector<std::string>{"FIELDS", "REFERENCED_TABLE", "REFERENCED_FIELDS"}));
    // Each failure is an entry name with a number stored at the same index; index 1 is
    // REFERENCED_TABLE.
    EXPECT_EQ(failures.Objects(1), 50190);
    Ref<IVNTDetailData> settings = f->CreateDetailData("Einstellungen");
    failures.Clear();
    EXPECT_FALSE(meta->CheckObiDaten(settings.get(), failures));
    EXPECT_EQ(Lines(failures), std::vector<std::string>{"HOSTNAME"});
    settings->SetValueByName("HOSTNAME", "db1");
    failures.Clear();
    meta->CheckObiDaten(settings.get(), failures);
    // Settings are reported one at a time: PORT was just as empty in the first check, but it is
    // named only once HOSTNAME is filled. The constraint above reports its three gaps together.
    EXPECT_EQ(Lines(failures), std::vector<std::string>{"PORT"});
    // A new definition as offered (no library path: the usual names are searched) can be saved.
    settings->SetValueByName("PORT", "3306");
    failures.Clear();
    EXPECT_TRUE(meta->CheckObiDaten(settings.get(), failures));
    EXPECT_EQ(Lines(failures), std::vector<std::string>{});

    // Reactions to one edit.
    Ref<IVNTDetailData> col = f->CreateDetailData("Feld");
    col->SetValueByName("AutoInc", "1");
    col->SetValueByName("Unsigned", "1");
    col->SetValueByName("CanNull", "0");
    col->SetValueByName("Default", "7");
    // The proposed type is handed over beside the record, whose four other entries were just
    // filled as for a number column. Accepting VARCHAR resets all four, and `others` tells the
    // caller that more than the edited entry has changed.
    std::string value = "VARCHAR";
    int error = 0, confirm = 0;
    bool others = false;
    EXPECT_TRUE(meta->CheckObiFieldValue(col.get(), "Feld", "Typ", value, error, confirm, others));
    EXPECT_TRUE(others);
    EXPECT_EQ(col->GetValueByName("AutoInc"), "0");
    EXPECT_EQ(col->GetValueByName("Unsigned"), "0");
    EXPECT_EQ(col->GetValueByName("CanNull"), "1");
    EXPECT_EQ(col->GetValueByName("Default"), "");
    // Accepting a referenced table also fetches its columns and offers them as choices for
    // REFERENCED_FIELDS.
    value = "parent";
    EXPECT_TRUE(meta->CheckObiFieldValue(fk.get(), "Constraint", "REFERENCED_TABLE", value, error, confirm, others));
    EXPECT_EQ(fk->GetWertevorrat(fk->IndexByName("REFERENCED_FIELDS")), "a,b");
    // A refused value returns false and leaves the number of the message in `error`.
    value = "CHECK";
    EXPECT_FALSE(meta->CheckObiFieldValue(fk.get(), "Constraint", "CONSTRAINT_TYPE", value, error, confirm, others));
    EXPECT_EQ(error, 50187);
    // Both ends of the range 0 to 65535 are accepted; 65536 is the first number too large, and abc
    // is no number at all.
    for (const auto &[port, ok] : std::vector<std::pair<std::string, bool>>{
             {"0", true}, {"65535", true}, {"65536", false}, {"abc", false}}) {
        std::string p = port;
        EXPECT_EQ(meta->CheckObiFieldValue(settings.get(), "Einstellungen", "PORT", p, error, confirm, others), ok)
            << port;
    }

    // Permissions.
    Ref<IVNTDetailData> table = f->CreateDetailData("Tabelle");
    TStringList perms;
    // The list names the entries open for editing. With 0 as the last argument a new table opens
    // none, with 1 only its name.
    meta->CheckObiFreigabe(table.get(), perms, 0);
    EXPECT_EQ(perms.Count(), 0);
    meta->CheckObiFreigabe(table.get(), perms, 1);
    // The record's own entry name: the inspector opens rows by their exact name.
    EXPECT_EQ(Lines(perms), std::vector<std::string>{"Tablename"});
    EXPECT_EQ(perms.Objects(0), 7);
    col->SetValueByName("ColName", "n");
    col->SetValueByName("Typ", "INT");
    perms.Clear();
    meta->CheckObiFreigabe(col.get(), perms, 1);
    // IndexOf is negative for a name that is not in the list. An INT column opens the number
    // settings and keeps CharSet closed; the list may hold further entries that are not checked.
    EXPECT_GE(perms.IndexOf("AutoInc"), 0);
    EXPECT_GE(perms.IndexOf("Unsigned"), 0);
    EXPECT_LT(perms.IndexOf("CharSet"), 0);

    // Server-filled drop-downs and table-editor actions.
    TStringList items;
    std::string entry;
    // The number selects one of the kind's server-filled entries. The call returns that entry's
    // name along with its choices: 2 is Engine for a table, 0 is CharSet for a column.
    EXPECT_EQ(meta->GetObiCustDrops("Tabelle", 2, entry, items), 0);
    EXPECT_EQ(entry, "Engine");
    EXPECT_GE(items.IndexOf("InnoDB"), 0);
    EXPECT_EQ(meta->GetObiCustDrops("Feld", 0, entry, items), 0);
    EXPECT_EQ(entry, "CharSet");
    EXPECT_EQ(items[0], "_");
    table->SetValueByName("HasData", "0");
    table->SetValueByName("Engine", "InnoDB");
    EXPECT_EQ(meta->GetTabEditOptions(table.get()), 0x73F);
    table->SetValueByName("HasData", "1");
    table->SetValueByName("Engine", "MyISAM");
    // Compared with 0x73F the bits of 0x700 are gone and the low six remain. HasData and Engine
    // were changed together, so these two checks do not show which of them clears which bit.
    EXPECT_EQ(meta->GetTabEditOptions(table.get()), 0x3F);

    // New records: index names do not collide with the table's indexes.
    Exec("CREATE INDEX IDX_plain ON plain (n)");
    Exec("CREATE INDEX IDX_plain_1 ON plain (t)");
    table->SetValueByName("Tablename", "plain");
    Ref<IVNTDetailData> index;
    std::string name;
    int unique = 0, primary = 0;
    EXPECT_EQ(meta->AddIndex(table.get(), col.get(), index, name, unique, primary), 0);
    // IDX_plain and IDX_plain_1 are both taken. The next number is appended to the last name tried
    // instead of replacing its suffix, which gives IDX_plain_1_2 and not IDX_plain_2.
    EXPECT_EQ(name, "IDX_plain_1_2");
    ASSERT_EQ(index->GetChildCount(), 1);
    // The column of a newly made index carries Position 0, while the columns of a loaded index
    // count from 1.
    EXPECT_EQ(index->GetChilds(0)->GetValueByName("Position"), "0");
    // The caller owns the new index; its column points back at it.
    FreeData(index);

    // A column marked as key makes the tree its primary index, once.
    MemTree tree;
    tree.MakeEditor();
    Ref<IVNTDetailData> keyCol = f->CreateDetailData("Feld");
    keyCol->SetValueByName("ColName", "k");
    keyCol->SetValueByName("Key", "PRI");
    auto keyInfo = std::make_unique<TCustomNodeInfo>();
    keyInfo->Data = keyCol;
    // The node info moves into the tree, but `keyCol` still refers to the same record, which the
    // pointer comparison below needs.
    tree.AddNode(tree.Folder(1), "k", std::move(keyInfo));
    EXPECT_EQ(meta->CheckTreeConsistency(&tree, tree.Folder(1)), 0);
    // The second call must recognise the index made by the first, so the folder still has one
    // child afterwards.
    EXPECT_EQ(meta->CheckTreeConsistency(&tree, tree.Folder(1)), 0);
    ASSERT_EQ(tree.Folder(0)->ChildCount(), 1);
    TCustomNodeInfo *pkNode = info(tree.Folder(0)->Child(0));
    EXPECT_EQ(pkNode->STATUS(), "N");
    EXPECT_EQ(pkNode->Data->GetValueByName("IndexName"), "PRIMARY");
    EXPECT_EQ(pkNode->Data->GetChilds(0)->GetDependingOn().get(), keyCol.get());

    // Storage sizes.
    const struct {
        const char *typ, *precision, *scale, *values;
        int bytes;
    } sizes[] = {{"DECIMAL", "10", "2", "", 12}, {"FLOAT", "25", "", "", 8}, {"VARCHAR", "300", "", "", 302},
                 {"SET", "", "", "'a','b','c','d','e','f','g','h','i'", 2}, {"INT", "11", "", "", 4}};
    // VARCHAR(300) takes 300 bytes plus two for the length. FLOAT(25) exceeds the 24 bits of
    // single precision and needs 8 bytes. Nine SET members need a second byte, as one byte holds
    // eight. The 11 of INT is a display width and leaves it at 4.
    for (const auto &s : sizes) {
        Ref<IVNTDetailData> c = f->CreateDetailData("Feld");
        c->SetValueByName("TableName", "plain");
        c->SetValueByName("Typ", s.typ);
        c->SetValueByName("Precision", s.precision);
        c->SetValueByName("Scale", s.scale);
        c->SetValueByName("Value", s.values);
        EXPECT_EQ(meta->ColStorageSize(c.get()), s.bytes) << s.typ;
    }

    // Fill averages.
    Exec("CREATE TABLE fill (t varchar(100))");
    Exec("INSERT INTO fill VALUES (REPEAT('x', 49)), (REPEAT('y', 49))");
    table->SetValueByName("Tablename", "fill");
    Ref<IVNTDetailData> vc = f->CreateDetailData("Feld");
    vc->SetValueByName("ColName", "t");
    vc->SetValueByName("Typ", "VARCHAR");
    vc->SetValueByName("Precision", "100");
    TColInfo ci;
    EXPECT_EQ(meta->MaxVCharSize(table.get(), vc.get(), ci), 0);
    // Both rows hold 49 characters, yet the VARCHAR figure is 50, while the same data measured as
    // LONGTEXT below gives 49. The two methods do not count alike.
    EXPECT_EQ(ci.Size, 50);
    EXPECT_EQ(meta->MaxBlobSize(table.get(), vc.get(), ci), 6);
    // Only the record's type changes; the column on the server is still varchar(100). MaxBlobSize
    // goes by the record, so it now measures what it answered with 6 a moment ago.
    vc->SetValueByName("Typ", "LONGTEXT");
    EXPECT_EQ(meta->MaxBlobSize(table.get(), vc.get(), ci), 0);
    EXPECT_EQ(ci.Size, 49);
    Exec("CREATE TABLE empty_one (t varchar(100))");
    table->SetValueByName("Tablename", "empty_one");
    vc->SetValueByName("Typ", "VARCHAR");
    EXPECT_EQ(meta->MaxVCharSize(table.get(), vc.get(), ci), 0);
    // A table without rows has no average, and the result is 50, half the declared 100, instead of
    // 0. `ci` still held 49 from the call before, so this value was really written here.
    EXPECT_EQ(ci.Size, 50);

    // Captions after a rename, settings into the definition.
    TCustomNodeInfo node;
    node.SetCaption("old");
    node.Data = f->CreateDetailData("Tabelle");
    // With nothing marked as modified the caption stays, although the record holds no such name.
    // Setting Tablename marks it, and the next update takes the new name over.
    node.Data->NotModified();
    meta->UpdateNodeCaption(&node);
    EXPECT_EQ(node.Caption(), "old");
    node.Data->SetValueByName("Tablename", "new");
    meta->UpdateNodeCaption(&node);
    EXPECT_EQ(node.Caption(), "new");

    settings->SetValueByName("PASSWORD", "s3cret");
    settings->SetValueByName("PORT", "3307");
    // Writes the record into the connection's definition, where the password is kept encoded:
    // DecryptDB gives the text back, and FillDetailSettings puts it into a record in readable
    // form. The definition names port 3307 from here on.
    meta->SaveDetailSettings(settings.get());
    Ref<IVNTDefinition> def = conn->GetDefinition();
    EXPECT_EQ(def->GetAsString("PORT"), "3307");
    EXPECT_NE(def->GetAsString("PASSWORD"), "s3cret");
    EXPECT_EQ(DecryptDB(def->GetAsString("PASSWORD")), "s3cret");
    Ref<IVNTDetailData> back = f->CreateDetailData("Einstellungen");
    meta->FillDetailSettings(back.get());
    EXPECT_EQ(back->GetValueByName("PASSWORD"), "s3cret");
}

// Within a run (the schema compare's) the records of tables, views, functions and
// procedures come from one catalogue read per kind and equal those read one by one;
// an object made after its kind was read is still found.
TEST_F(MySqlCatalogTest, WithinARunEachKindIsReadOnceAndEveryRecordStaysTheSame)
{
    Ref<IVNTColumnProperties> run = conn.query<IVNTColumnProperties>();
    ASSERT_TRUE(run);
    // The list mixes names in another case than stored, names with quotes, a view that does not
    // exist and a procedure asked for as a function. Looking a name up among records read earlier
    // must give the same answer as asking the server for it.
    const std::vector<std::pair<std::string, std::string>> objects = {
        {"Tabelle", "all types"}, {"Tabelle", "PARENT"},    {"Tabelle", "odd `name'"}, {"Tabelle", "plain"},
        {"View", "v_parent"},     {"View", "odd view'"},    {"View", "V_COMMENT"},     {"Func_Proc", "F_ADD"},
        {"Proc_Proc", "p odd'"},  {"View", "no_such_view"}, {"Func_Proc", "p odd'"}};
    // Flattens a record into "entry=value" texts so that two loads can be compared as plain lists.
    // A missing object gives an empty list, because its load returns 0 without a record.
    auto load = [&](const std::string &kind, const std::string &name) {
        std::vector<std::string> values;
        Ref<IVNTDetailData> r;
        EXPECT_EQ(meta->LoadProperties(kind, name, "", "", r), 0) << kind << " " << name;
        for (int i = 0; r && i < r->GetCount(); ++i)
            values.push_back(r->GetItems(i) + "=" + r->GetValues(i));
        if (r)
            FreeData(r);
        return values;
    };
    // The records to compare with are read before the run begins; read within it, they would come
    // from the same shared reads they are meant to check.
    std::map<std::pair<std::string, std::string>, std::vector<std::string>> alone;
    for (const auto &[kind, name] : objects)
        alone[{kind, name}] = load(kind, name);
    using Key = std::pair<std::string, std::string>;
    EXPECT_TRUE(alone[Key("View", "no_such_view")].empty());
    EXPECT_TRUE(alone[Key("Func_Proc", "p odd'")].empty()) << "a procedure is no function";
    ASSERT_FALSE(alone[Key("View", "odd view'")].empty());

    // QUESTIONS counts the statements of the session, and reading it is a statement too, which is
    // the extra 1 in the limit below. The difference means something only if this query and the
    // loads share one session.
    auto questions = [&] {
        return std::stol(Value("select VARIABLE_VALUE from information_schema.SESSION_STATUS where "
                               "VARIABLE_NAME='QUESTIONS'"));
    };
    // Counted before `before` is taken, so this query does not use up any of the limit.
    const long collations = std::stol(Value("select count(distinct TABLE_COLLATION) from information_schema.TABLES "
                                            "where TABLE_SCHEMA='" + db + "' and TABLE_TYPE='BASE TABLE'"));
    run->BeginColumnRun();
    const long before = questions();
    // Two passes over 11 objects make 22 loads. With two table collations, for example, the limit
    // is 4 + 2 + 1 + 4 = 11 statements, so reading every record on its own would exceed it.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto &[kind, name] : objects)
            EXPECT_EQ(load(kind, name), (alone[{kind, name}])) << kind << " " << name << " pass " << pass;
    // One read per kind (tables, views, functions, procedures), one per table
    // collation and the count itself; the two names that are not there are asked
    // for on their own in each pass.
    EXPECT_LE(questions() - before, 4 + collations + 1 + 2 * 2);
    Exec("CREATE VIEW v_late AS SELECT a FROM parent");
    // The views were read before this one was made, so its absence among them must not be taken as
    // final; it needs a query of its own, like the two names that do not exist.
    EXPECT_FALSE(load("View", "v_late").empty());
    run->EndColumnRun();
}
