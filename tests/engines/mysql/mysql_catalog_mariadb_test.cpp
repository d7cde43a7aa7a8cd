// The MySQL catalogue lists, opened catalogue results, object information and
// dependencies against the private server, on a database with every object kind.
#include "mysql_catalog_fixture.h"

#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDetailData.h"

#include <functional>

using namespace vnt;
using namespace vnt::test;

using Strings = std::vector<std::string>;

// Compares whole lists, order included. A name in another case still matches ("F_ADD" finds
// f_add), and the qualified form puts a quoted prefix before the name: the engine for tables, the
// definer for routines and views, the table for indexes.
TEST_F(MySqlCatalogTest, ListsReadBackAsEntries)
{
    // Database entries carry the quoted host in front: with the host localhost an entry reads
    // 'localhost'.vnt_cat_4711_0.
    const std::string host = "'" + server->host + "'.";
    struct Case {
        const char *what;
        std::function<int(TStringList &)> list;
        Strings expected;
    };
    const Case cases[] = {
        {"tables", [&](TStringList &l) { return meta->ListDBTables("", l, TVNTListFlags{}); },
         {"all types", "odd `name'", "parent", "plain"}},
        {"tables qualified", [&](TStringList &l) { return meta->ListDBTables("", l, TVNTListFlag::Qualified); },
         {"'InnoDB'.all types", "'InnoDB'.odd `name'", "'InnoDB'.parent", "'MyISAM'.plain"}},
        {"tables flag 1 stays plain", [&](TStringList &l) { return meta->ListDBTables("p%", l, TVNTListFlag::System); },
         {"parent", "plain"}},
        {"views", [&](TStringList &l) { return meta->ListDBViews("", l, 0); },
         {"odd view'", "v_comment", "v_parent"}},
        {"views qualified", [&](TStringList &l) { return meta->ListDBViews("v_parent", l, 1); },
         {"'" + server->user + "@" + server->host + "'.v_parent"}},
        {"functions", [&](TStringList &l) { return meta->ListDBFunctions("", l, 0); }, {"f_add"}},
        {"functions with parameters", [&](TStringList &l) { return meta->ListDBFunctions("F_ADD", l, 2); },
         {"f_add(x int, y int)"}},
        {"procedures qualified", [&](TStringList &l) { return meta->ListDBProcedures("", l, 1); },
         {"'" + server->user + "@" + server->host + "'.p odd'"}},
        {"triggers", [&](TStringList &l) { return meta->ListDBTriggers("", l, 0); }, {"trg_parent:parent"}},
        {"triggers of a table", [&](TStringList &l) { return meta->ListDBTriggers("", std::string("PARENT"), l, 0); },
         {"trg_parent:parent"}},
        {"triggers of a table without any", [&](TStringList &l) { return meta->ListDBTriggers("", std::string("plain"), l, 0); },
         {}},
        {"events", [&](TStringList &l) { return meta->ListDBEvents("", l, 0); },
         {server->user + "@" + server->host + ":ev_nightly"}},
        {"events qualified and masked", [&](TStringList &l) { return meta->ListDBEvents("%night%", l, 1); },
         {"''." + server->user + "@" + server->host + ":ev_nightly"}},
        {"events masked out", [&](TStringList &l) { return meta->ListDBEvents("%zzz%", l, 0); }, {}},
        {"indexes with a two-column primary key", [&](TStringList &l) { return meta->ListDBIndexes("", "parent", l, 0); },
         {"PRIMARY"}},
        {"indexes qualified and masked", [&](TStringList &l) { return meta->ListDBIndexes("fk%", "odd `name'", l, 1); },
         {"'odd `name''.fk_idx"}},
        {"fields", [&](TStringList &l) { return meta->ListDBFields("", "odd `name'", l); }, {"col `x'", "pa", "pb"}},
        {"fields masked", [&](TStringList &l) { return meta->ListDBFields("c_t%", "all types", l); },
         {"c_tiny", "c_ts", "c_time", "c_tinyblob", "c_tinytext", "c_text"}},
        {"languages", [&](TStringList &l) { return meta->ListDBLanguages("sql", l); }, {"SQL"}},
        {"sequences", [&](TStringList &l) { return meta->ListDBSequences("", l, 0); }, {}},
    };
    for (const Case &c : cases) {
        TStringList list;
        // This entry must be gone afterwards, also where nothing is found: each call replaces the
        // content instead of adding to it.
        list.Add("stale");
        EXPECT_EQ(c.list(list), 0) << c.what;
        EXPECT_EQ(Lines(list), c.expected) << c.what;
    }

    // Lists whose content is the server's: they hold a known entry.
    const struct {
        const char *what;
        std::function<int(TStringList &)> list;
        std::string entry;
    } containing[] = {
        {"databases", [&](TStringList &l) { return meta->ListDatabases("", l, 0); }, host + db},
        {"databases masked", [&](TStringList &l) { return meta->ListDatabases(db, l, 0); }, host + db},
        {"engines", [&](TStringList &l) { return meta->ListDBEngines(l); }, "InnoDB"},
        {"character sets", [&](TStringList &l) { return meta->ListDBCharsets(l); }, "utf8mb4"},
        {"collations", [&](TStringList &l) { return meta->ListDBCollations(l); }, "utf8mb4_bin"},
        {"plug-ins", [&](TStringList &l) { return meta->ListDBPlugins("", l, 0); }, "InnoDB"},
        {"plug-ins qualified", [&](TStringList &l) { return meta->ListDBPlugins("innodb", l, 1); },
         "'Oracle Corporation'.InnoDB"},
    };
    for (const auto &c : containing) {
        TStringList list;
        EXPECT_EQ(c.list(list), 0) << c.what;
        EXPECT_GE(list.IndexOf(c.entry), 0) << c.what << ": " << list.Text();
    }
    // With the exact database name as the mask one entry is left, so the mask narrows the list
    // rather than just letting the name through.
    TStringList masked;
    meta->ListDatabases(db, masked, 0);
    EXPECT_EQ(masked.Count(), 1);
}

// Separates three kinds of failure: 4 for a form the engine does not offer, the server's own error
// number, and -20 without a connection.
TEST_F(MySqlCatalogTest, ListsAnswerErrorsAndUnsupportedForms)
{
    TStringList list;
    // These overloads take a number in place of a table's name, which this engine answers with 4.
    EXPECT_EQ(meta->ListDBIndexes("", 7, list, 0), 4);
    EXPECT_EQ(meta->ListDBTriggers("", 7, list, 0), 4);
    EXPECT_EQ(meta->ListDBFields(7, list), 4);
    EXPECT_EQ(meta->ShowDBObjects("Sequence", "x"), 4);
    EXPECT_EQ(meta->ShowDBObjects("Tabelle", 3), 4);
    // A table the server does not know: its error comes back.
    EXPECT_EQ(meta->ListDBIndexes("", "no such table", list, 0), 1146);
    // The failed call leaves the list empty, so an error cannot be mistaken for a list with
    // entries.
    EXPECT_EQ(list.Count(), 0);

    // Last in the test because the remaining calls need the connection gone; TearDown connects
    // again to drop the database.
    conn->Disconnect();
    EXPECT_EQ(meta->ListDatabases("", list, 0), -20);
    std::string info;
    conn->GetCmdInfo(info);
    EXPECT_NE(info.find("You are not connected to server !"), std::string::npos);
    EXPECT_EQ(meta->ListDBFunctions("", list, 0), -20);
    EXPECT_EQ(meta->ListDBEvents("", list, 0), -20);
}

TEST_F(MySqlCatalogTest, OpenedResultsRowCountsAndSystemTables)
{
    // Opens a catalogue result and returns the first column's name with the first row's value in
    // it. FieldName counts columns from 0 but FieldValue from 1, so both calls mean the same
    // column.
    auto firstColumn = [&](const std::string &kind, const std::string &name) {
        EXPECT_EQ(meta->ShowDBObjects(kind, name), 0) << kind;
        std::string column;
        conn->FieldName(0, column);
        std::string value;
        bool isNull = false;
        // Without a row the value stays empty and only the column name can be compared.
        if (conn->FetchNext() == 0 && !conn->Eof())
            conn->FieldValue(1, value, isNull, nullptr);
        // Closed before the next kind is opened on the same connection.
        conn->Close();
        return std::make_pair(column, value);
    };
    EXPECT_EQ(firstColumn("Feld", "odd `name'"), std::make_pair(std::string("Field"), std::string("col `x'")));
    EXPECT_EQ(firstColumn("Tabelle", "odd `name'").second, "odd `name'");
    EXPECT_EQ(firstColumn("Index", "parent").second, "parent");
    EXPECT_EQ(firstColumn("Func_Proc", "f_add").first, "Db");
    EXPECT_EQ(firstColumn("Proc_Proc", "p odd'").first, "Db");
    EXPECT_EQ(firstColumn("Trigger", "parent").second, "trg_parent");
    EXPECT_EQ(firstColumn("View", "V_PARENT").first, "TABLE_CATALOG");
    EXPECT_EQ(firstColumn("DBPlugIn", "InnoDB").second, "InnoDB");
    EXPECT_EQ(firstColumn("DBEngine", "").first, "ENGINE");
    // Without a name: the indexes of every table, one result each.
    ASSERT_EQ(meta->ShowDBObjects("Index", ""), 0);
    // The first result is already open, so counting starts at 1; the four base tables give 4, and
    // the views add none.
    int results = 1;
    while (conn->NextResults() == 0)
        ++results;
    EXPECT_EQ(results, 4);
    conn->Close();

    Ref<IVNTDetailData> rec = meta->GetDetailFactory()->CreateDetailData("Tabelle");
    rec->SetValueByName("Tablename", "parent");
    // The three rows come from the fixture's INSERT into parent; the record names the table
    // through its Tablename field.
    EXPECT_EQ(meta->TabRowCount(rec.get()), 3);

    // A system schema in front of the table is recognised whatever its case; the bare name parent
    // and a number are not taken for system tables.
    EXPECT_TRUE(conn->IsSystable("information_schema.tables"));
    EXPECT_TRUE(conn->IsSystable("MySQL.user"));
    EXPECT_FALSE(conn->IsSystable("parent"));
    EXPECT_FALSE(conn->IsSystable(1));
}

// Looks up each kind twice, by name and through a prepared handle. The two queries may differ: for
// a table the first one begins with the column Name, while the prepared one gives BASE TABLE as
// its first value.
TEST_F(MySqlCatalogTest, InformationOfEveryKindByNameAndPrepared)
{
    const std::string definer = server->user + "@" + server->host;
    struct Case {
        const char *kind;
        std::string name;
        std::string firstColumn; // of the plain query
        // Compared only when it is not empty; otherwise finding a row is enough.
        std::string preparedValue; // first value of the prepared query's row
    };
    const Case cases[] = {
        {"DBEvent", definer + ":EV_NIGHTLY", "EVENT_CATALOG", "def"},
        {"Func_Proc", "F_ADD", "db", db},
        {"Proc_Proc", "p odd'", "db", db},
        {"DBPlugIn", "innodb", "PLUGIN_VERSION", ""},
        {"Tabelle", "odd `name'", "Name", "BASE TABLE"},
        {"Trigger", "TRG_PARENT", "TRIGGER_SCHEMA", db},
        {"View", "odd view'", "TABLE_CATALOG", "def"},
        {"DBEngine", "innodb", "Support", ""},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(conn->GetInfo(c.kind, c.name), 0) << c.kind;
        std::string column;
        conn->FieldName(0, column);
        EXPECT_EQ(column, c.firstColumn) << c.kind;
        EXPECT_EQ(conn->FetchNext(), 0) << c.kind;
        EXPECT_FALSE(conn->Eof()) << c.kind << " found nothing";
        conn->Close();

        // The handle goes through a fixed order: PrepInfo makes it, SetInfo gives it the name,
        // OpenPrepared runs it, and ClosePrepared comes before UnPrepareStmt.
        TVNTStmtHandle h = nullptr;
        ASSERT_EQ(conn->PrepInfo(c.kind, h), 0) << c.kind;
        ASSERT_TRUE(h);
        ASSERT_EQ(conn->SetInfo(c.kind, h, c.name), 0) << c.kind;
        ASSERT_EQ(conn->OpenPrepared(h), 0) << c.kind;
        EXPECT_EQ(conn->FetchNext(), 0);
        EXPECT_FALSE(conn->Eof()) << c.kind << " prepared found nothing";
        std::string value;
        bool isNull = false;
        conn->FieldValue(1, value, isNull, nullptr);
        if (!c.preparedValue.empty()) {
            EXPECT_EQ(value, c.preparedValue) << c.kind;
        }
        conn->ClosePrepared(h);
        conn->UnPrepareStmt(h);
    }
    // Kinds without information and a number in place of a name are refused with 4, and a refused
    // PrepInfo leaves the handle null.
    EXPECT_EQ(conn->GetInfo("Sequence", "x"), 4);
    EXPECT_EQ(conn->GetInfo("Tabelle", 1), 4);
    TVNTStmtHandle none = nullptr;
    EXPECT_EQ(conn->PrepInfo("Synonym", none), 4);
    EXPECT_FALSE(none);
    ASSERT_EQ(conn->GetInfo("DBSchema", ""), 0);
    conn->Close();
}

// Follows the fixture's one foreign key from either end: asked from the child it names parent,
// asked from parent it names the child.
TEST_F(MySqlCatalogTest, DependenciesBothWays)
{
    // Runs the query of one direction and returns its rows as table/type texts, for example
    // parent/FOREIGN KEY. The loop asks both the return code and Eof, and reads values only when a
    // row is there.
    auto run = [&](bool from, const std::string &table) {
        TVNTStmtHandle h = nullptr;
        EXPECT_EQ(from ? conn->PrepFromDep(h) : conn->PrepToDep(h), 0);
        EXPECT_EQ(from ? conn->SetFromDep(h, table, 0) : conn->SetToDep(h, table, 0), 0);
        EXPECT_EQ(conn->OpenPrepared(h), 0);
        Strings found;
        while (conn->FetchNext() == 0 && !conn->Eof()) {
            std::string t, type;
            bool n = false;
            conn->FieldValue(2, t, n, nullptr);
            conn->FieldValue(3, type, n, nullptr);
            found.push_back(t + "/" + type);
        }
        conn->ClosePrepared(h);
        conn->UnPrepareStmt(h);
        return found;
    };
    // The name is given in capitals and still finds the table.
    EXPECT_EQ(run(true, "ODD `NAME'"), Strings{"parent/FOREIGN KEY"});
    EXPECT_EQ(run(false, "parent"), Strings{"odd `name'/FOREIGN KEY"});
    // parent refers to no other table, so this direction is empty.
    EXPECT_EQ(run(true, "parent"), Strings{});
    // The connection runs other statements again after the handles.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM parent"), "3");
}

// The captions replace the part before the equals sign, and the values after it stay as they are.
TEST_F(MySqlCatalogTest, TranslateGivesCaptionsInTheKindsOrder)
{
    // Two entries only: a list shorter than the kind's captions is translated as far as it goes.
    TStringList engine{"SUPPORT=YES", "COMMENT=fast"};
    EXPECT_EQ(meta->Translate("DBEngine", engine), 0);
    EXPECT_EQ(Lines(engine), (Strings{"Unterstützung=YES", "Kommentar=fast"}));
    // Five entries reach the fifth caption, which the shorter list above leaves out.
    TStringList five{"SUPPORT=YES", "COMMENT=c", "TRANSACTIONS=YES", "XA=NO", "SAVEPOINTS=YES"};
    meta->Translate("DBEngine", five);
    EXPECT_EQ(five[4], "Sicherungspunkte (SAVEPOINTS)=YES");
    TStringList event{"EVENT_CATALOG=def", "EVENT_SCHEMA=shop", "EVENT_NAME=nightly"};
    meta->Translate("DBEvent", event);
    EXPECT_EQ(Lines(event), (Strings{"Katalog=def", "Datenbank=shop", "Name=nightly"}));
    // A kind without captions leaves the list unchanged.
    TStringList other{"A=1"};
    meta->Translate("Sequence", other);
    EXPECT_EQ(other[0], "A=1");
}
