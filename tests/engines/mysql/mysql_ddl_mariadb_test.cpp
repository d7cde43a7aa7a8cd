// DDL texts of existing MySQL objects, table scripts from an edited tree, drop,
// empty and create database, prepared statements with parameters, the select
// builders and the create-database dialog, against the private server.
#include "mysql_catalog_fixture.h"

#include "core/VNTDef.h"
#include "core/VNTScriptParser.h"
#include "core/interfaces/IVNTSelColumn.h"
#include "core/interfaces/IVNTSelColumns.h"
#include "core/interfaces/IVNTSelSection.h"
#include "core/interfaces/IVNTSelSections.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTCreateDBDialog.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/dialogs/VNTMySqlCreateDBForm.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <functional>

using namespace vnt;
using namespace vnt::test;

namespace {

// Runs a dump-form text (with its DELIMITER lines) statement by statement.
int runScript(IVNTConnection *c, const std::string &text, std::string &error)
{
    // The parser is the connection's own and serves one text after another, so it is cleared
    // before each. The result is 0 when every statement ran, -1 when the text could not be parsed
    // (error then stays as it was), and otherwise the code of the first statement that failed. The
    // statements before that one have taken effect by then.
    TScriptParser *parser = c->GetScriptParser();
    parser->Clear();
    if (!parser->ParseScript(std::string_view(text), 0, nullptr, 0))
        return -1;
    for (int i = 0; i < parser->GetScriptCount(); ++i) {
        std::string stmt;
        parser->GetScripts(i, stmt);
        const int rc = c->ExecDirect(stmt);
        if (rc != 0) {
            // The server's message is fetched first and the statement put in front of it, so that
            // a failure shows which part of a long script it belongs to.
            c->GetErrorText(error);
            error = stmt + ": " + error;
            return rc;
        }
    }
    return 0;
}

} // namespace

// A round trip: each object's DDL text and the server's own description of it are read in the
// first database, the DDL is run in a second one, and the server's description there must be the
// same. The queries name no database or use DATABASE(), so the same query reads whichever database
// is selected.
TEST_F(MySqlCatalogTest, DdlTextsRunIntoASecondDatabaseGiveTheSameObjects)
{
    const std::string other = OtherDatabase();
    // The kind picks the Read method further down, and the name is handed to it unquoted. An
    // event's name carries its definer in front, as in user@host:ev_nightly.
    struct Object {
        const char *kind;
        std::string name;
        std::string showCreate; // statement whose second column is compared
    };
    const std::string definer = server->user + "@" + server->host;
    // The texts run in the second database in this order, so an object has to stand behind those
    // it needs, such as a view or a trigger behind its table.
    const Object objects[] = {
        {"Tabelle", "parent", "SHOW CREATE TABLE `parent`"},
        {"Tabelle", "all types", "SHOW CREATE TABLE `all types`"},
        {"Tabelle", "odd `name'", "SHOW CREATE TABLE `odd ``name'`"},
        {"View", "v_parent", "SHOW CREATE VIEW `v_parent`"},
        {"View", "odd view'", "SHOW CREATE VIEW `odd view'`"},
        {"View", "v_comment", "SHOW CREATE VIEW `v_comment`"},
        {"Func_Proc", "f_add", "SHOW CREATE FUNCTION `f_add`"},
        {"Proc_Proc", "p odd'", "SHOW CREATE PROCEDURE `p odd'`"},
        // A trigger's SHOW CREATE is the text it was made with: compared by its catalogue row.
        {"Trigger", "trg_parent",
         "SELECT CONCAT_WS('|',ACTION_TIMING,EVENT_MANIPULATION,EVENT_OBJECT_TABLE,ACTION_STATEMENT,DEFINER,SQL_MODE)"
         " FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=DATABASE() AND TRIGGER_NAME='trg_parent'"},
        {"DBEvent", definer + ":ev_nightly", "SHOW CREATE EVENT `ev_nightly`"},
    };
    // Row 0 of a result holds the column names and row 1 the first record, so fewer than two rows
    // means there is no such object. The text is found by its column's name because its place
    // differs between the SHOW CREATE forms. The trigger's query has none of these names and falls
    // through to its only column.
    auto created = [&](const std::string &sql) {
        TData rows = Rows(sql);
        if (rows.size() < 2)
            return std::string();
        // The create text: "Create Table", "Create View", "Create Function", "SQL Original Statement", "Create Event".
        for (const char *col : {"Create Table", "Create View", "Create Function", "Create Procedure",
                                "SQL Original Statement", "Create Event"}) {
            const int c = TVNTMySqlEngine::FindField(col, rows[0]);
            if (c >= 0)
                return rows[1][static_cast<size_t>(c)];
        }
        return rows[1][0];
    };
    // Each pair holds the engine's DDL and the server's text from the first database. Both must be
    // read before SelectDB, because afterwards the same queries answer for the second database.
    std::vector<std::pair<std::string, std::string>> texts;
    for (const Object &o : objects) {
        std::string ddl, index, owner;
        int rc;
        const std::string kind = o.kind;
        if (kind == "Tabelle")
            rc = meta->ReadDBTable(o.name, 0, 0, 0, ddl, index, owner);
        else if (kind == "View")
            rc = meta->ReadDBView(o.name, 0, ddl, owner);
        else if (kind == "Func_Proc")
            rc = meta->ReadDBFunction(o.name, 0, ddl, owner);
        else if (kind == "Proc_Proc")
            rc = meta->ReadDBProcedure(o.name, 0, ddl, owner);
        else if (kind == "Trigger")
            rc = meta->ReadDBTrigger(o.name, 0, ddl, owner);
        else
            rc = meta->ReadDBEvent(o.name, 0, ddl, owner);
        ASSERT_EQ(rc, 0) << o.name;
        ASSERT_FALSE(ddl.empty()) << o.name;
        // A table has no definer, and an event's definer is already part of the name asked for, so
        // the owner is compared for the other kinds only.
        if (kind == "Func_Proc" || kind == "Proc_Proc" || kind == "Trigger" || kind == "View") {
            EXPECT_EQ(owner, definer) << o.name;
        }
        // The DDL has to name the definer with user and host quoted separately, `user`@`host`; the
        // unquoted form in definer would not match.
        if (kind != "Tabelle") {
            EXPECT_NE(ddl.find("`" + server->user + "`@`" + server->host + "`"), std::string::npos) << ddl;
        }
        texts.emplace_back(ddl, created(o.showCreate));
    }
    ASSERT_EQ(conn->SelectDB(other), 0);
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string error;
        // Stops at the first failure, since the later objects may need the one that could not be
        // made.
        ASSERT_EQ(runScript(conn.get(), texts[i].first, error), 0) << texts[i].first << "\n" << error;
    }
    // texts was filled in the order of objects, so the same index stands for the same object in
    // both.
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(created(objects[i].showCreate), texts[i].second) << objects[i].name;

    // Missing objects give an empty text; id forms and unknown kinds answer 4.
    std::string ddl, owner, name, index;
    EXPECT_EQ(meta->ReadDBFunction("no_such_function", 0, ddl, owner), 0);
    EXPECT_TRUE(ddl.empty());
    EXPECT_EQ(meta->ReadDBTrigger("no_such_trigger", 0, ddl, owner), 0);
    EXPECT_TRUE(ddl.empty());
    // Unlike a missing function or trigger, a missing table gives the server's own error number:
    // 1146 is its code for a table that does not exist.
    EXPECT_EQ(meta->ReadDBTable("no_such_table", 0, 0, 0, ddl, index, owner), 1146);
    EXPECT_EQ(meta->ReadDBTable(1, 0, 0, 0, ddl, index, owner, name), 4);
    EXPECT_EQ(meta->ReadDBSequence("s", 0, ddl, owner), 4);
}

// Loads a table into an editor tree, changes the records as a user would, and checks the script
// twice: line by line against the expected statements, and by running it and comparing the table
// with one created directly in the wanted form.
TEST_F(MySqlCatalogTest, EditedTableTreeGivesItsScriptAndTheScriptRuns)
{
    // The name holds a semicolon, so a statement's end cannot be found by looking for the first
    // semicolon in it.
    Exec("CREATE TABLE `ed;it` (id int(11) NOT NULL, `old col` varchar(10) DEFAULT NULL, gone int(11) DEFAULT NULL,"
         " price decimal(8,2) DEFAULT NULL, PRIMARY KEY (id), KEY ix_old (price)) ENGINE=MyISAM");
    MemTree tree;
    tree.MakeEditor();
    ASSERT_EQ(meta->LoadTableTree("ed;it", &tree, 0, nullptr, 0), 0);
    // Folder 0 holds the indexes and folder 1 the columns, although CreateDetailScript takes the
    // columns first. Swapping the two would hand it the wrong records.
    TVNTTreeNode *indexes = tree.Folder(0), *columns = tree.Folder(1);
    auto record = [](TVNTTreeNode *folder, int i) { return GetNodeInfo(folder->Child(i))->Data; };
    Ref<IVNTDetailData> table = GetNodeInfo(tree.Root())->Data;
    ASSERT_EQ(columns->ChildCount(), 4);

    // Rename a column, drop one, widen one, add one; engine change; index rename; primary key change.
    Ref<IVNTDetailData> renamed = record(columns, 1);
    renamed->SetValueByName("ColName", "new `col'");
    // A dropped column stays in the tree and is only marked, because the script needs its name for
    // DROP COLUMN.
    record(columns, 2)->SetZustand(vdzDelete);
    Ref<IVNTDetailData> price = record(columns, 3);
    price->SetValueByName("Precision", "12");
    Ref<IVNTDetailData> added;
    // AddFeld fills the new record with defaults: the type is never set here, yet VARCHAR(64) NULL
    // is expected in the script.
    ASSERT_EQ(meta->AddFeld(table.get(), added, 5), 0);
    added->SetValueByName("ColName", "added");
    added->SetValueByName("Default", "x'y");
    added->SetZustand(vdzConfirmed);
    auto addedInfo = std::make_unique<TCustomNodeInfo>();
    addedInfo->Data = added;
    // The record reaches the script through its node. As the last child of the folder it comes
    // behind price, which gives the AFTER `price` in the expected text.
    tree.AddNode(columns, "added", std::move(addedInfo));
    table->SetValueByName("Engine", "InnoDB");
    Ref<IVNTDetailData> ix = record(indexes, 1);
    ASSERT_EQ(ix->GetValueByName("IndexName"), "ix_old");
    ix->SetValueByName("IndexName", "ix new");
    Ref<IVNTDetailData> primary = record(indexes, 0);
    ASSERT_EQ(primary->GetValueByName("IndexName"), "PRIMARY");
    // An index keeps its columns as child records of the kind Index_Col. With price at position 2
    // the key changes from (id) to (id, price), which the server can only do by dropping the
    // primary key and adding it again, here in one statement.
    Ref<IVNTDetailData> second = meta->GetDetailFactory()->CreateDetailData("Index_Col");
    second->SetValueByName("ColName", "price");
    second->SetValueByName("Position", "2");
    second->SetValueByName("Sort", "ASC");
    primary->AddChild("price", second.get());

    TStringList lines;
    ASSERT_EQ(meta->CreateDetailScript("Tabelle", tree.Root(), columns, indexes, lines, 0, nullptr), 0);
    // The order is part of what is checked: columns as they stand in the tree, then the primary
    // key, then the other index, and the table options last. Names double a backquote, while the
    // quote in the default x'y is escaped with a backslash.
    const std::vector<std::string> expected = {
        "ALTER TABLE `ed;it` CHANGE `old col` `new ``col'` VARCHAR(10) CHARACTER SET `latin1` COLLATE "
        "`latin1_swedish_ci` NULL;",
        "ALTER TABLE `ed;it` DROP COLUMN `gone`;",
        "ALTER TABLE `ed;it` MODIFY `price` DECIMAL(12,2) NULL;",
        // Left at the default the inspector shows: NULL-Werte Ja.
        "ALTER TABLE `ed;it` ADD `added` VARCHAR(64) NULL DEFAULT 'x\\'y' AFTER `price`;",
        "ALTER TABLE `ed;it` DROP PRIMARY KEY, ADD PRIMARY KEY (`id` ASC,`price` ASC);",
        // Only its name changed: renamed in place.
        "ALTER TABLE `ed;it` RENAME INDEX `ix_old` TO `ix new`;",
    };
    std::vector<std::string> got = Lines(lines);
    // Checked before the loop, which reads got by the index of expected and would run past its end
    // on a shorter script. The exact count follows afterwards, where the one line more is the
    // table option.
    ASSERT_GE(got.size(), expected.size()) << lines.Text();
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(got[i], expected[i]);
    ASSERT_EQ(got.size(), expected.size() + 1) << lines.Text();
    // Only the option that changed: no measured row length or row format, no unchanged character set.
    EXPECT_EQ(got.back(), "ALTER TABLE `ed;it` ENGINE = InnoDB;");

    // Every line ends in a semicolon, which is cut off because the statements are sent singly.
    for (const std::string &stmt : got)
        Exec(stmt.substr(0, stmt.size() - 1));
    // The whole table, the columns nobody edited included, as the server shows it.
    Exec("CREATE TABLE `ed;it ref` (id int(11) NOT NULL, `new ``col'` varchar(10) DEFAULT NULL,"
         " price decimal(12,2) NOT NULL, added varchar(64) DEFAULT 'x''y',"
         " PRIMARY KEY (id, price), KEY `ix new` (price)) ENGINE=InnoDB");
    // The reference has price as NOT NULL although the script writes it as NULL: a column that
    // joins the primary key becomes NOT NULL by itself. The replaced name is 11 characters long
    // with its backquotes, and after that the two texts must be equal to the last character.
    std::string reference = Rows("SHOW CREATE TABLE `ed;it ref`")[1][1];
    reference.replace(reference.find("`ed;it ref`"), 11, "`ed;it`");
    EXPECT_EQ(Rows("SHOW CREATE TABLE `ed;it`")[1][1], reference);
}

// Writes every column anew with unchanged values, so that whatever the script leaves out shows as
// a difference. The defaults cover the forms that are easily mixed up: an empty string, the string
// 'NULL', a real NULL, a bit literal, a function, an expression and a negative number.
TEST_F(MySqlCatalogTest, ColumnsMarkedChangedWithoutAnEditStayAsTheyAre)
{
    // The MyISAM table has options of its own, which must survive a script that is only meant to
    // change the comment.
    const struct {
        const char *engine, *options;
    } tables[] = {{"InnoDB", ""}, {"MyISAM", " ROW_FORMAT=FIXED CHECKSUM=1"}};
    for (const auto &t : tables) {
        SCOPED_TRACE(t.engine);
        Exec("DROP TABLE IF EXISTS keep");
        Exec(std::string("CREATE TABLE keep (id int(11) NOT NULL AUTO_INCREMENT, e varchar(10) NOT NULL DEFAULT '',"
                         " n varchar(10) DEFAULT 'NULL', z varchar(10) DEFAULT NULL,"
                         " ts timestamp NOT NULL DEFAULT current_timestamp() ON UPDATE current_timestamp(),"
                         " b bit(1) NOT NULL DEFAULT b'1', x int(11) DEFAULT (1 + 2), d decimal(5,2) DEFAULT -1.50,"
                         " g int(11) GENERATED ALWAYS AS (x * 2) VIRTUAL, s decimal(6,2) AS (d + 1) PERSISTENT,"
                         " c char(3) DEFAULT 'a' COMMENT 'it''s', PRIMARY KEY (id)) ENGINE=") +
             t.engine + t.options + " COMMENT='old'");
        // The rows give the table an average row length for the server to measure, which must not
        // get into the script. They also raise the next AUTO_INCREMENT, so the text in before,
        // read after the insert, contains it and the script has to leave it alone.
        Exec("INSERT INTO keep (e) VALUES ('a'), ('b')");
        const std::string before = Rows("SHOW CREATE TABLE keep")[1][1];
        MemTree tree;
        tree.MakeEditor();
        ASSERT_EQ(meta->LoadTableTree("keep", &tree, 0, nullptr, 0), 0);
        TVNTTreeNode *indexes = tree.Folder(0), *columns = tree.Folder(1);
        // Only the state is set, no value. The script must take these columns for changed although
        // the records are as they were loaded.
        for (int i = 0; i < columns->ChildCount(); ++i)
            GetNodeInfo(columns->Child(i))->Data->SetZustand(vdzChanged);
        ASSERT_EQ(indexes->ChildCount(), 1);
        GetNodeInfo(indexes->Child(0))->Data->SetZustand(vdzChanged);
        // The comment is what the user changed.
        Ref<IVNTDetailData> table = GetNodeInfo(tree.Root())->Data;
        table->SetValueByName("Comment", "new");
        TStringList lines;
        ASSERT_EQ(meta->CreateDetailScript("Tabelle", tree.Root(), columns, indexes, lines, 0, nullptr), 0);
        const std::string script = lines.Text();
        EXPECT_EQ(script.find("AVG_ROW_LENGTH"), std::string::npos) << script;
        for (const std::string &stmt : Lines(lines)) {
            ASSERT_EQ(conn->ExecDirect(stmt.substr(0, stmt.size() - 1)), 0) << stmt;
        }
        std::string expected = before;
        // COMMENT='old' is 13 characters long. The search cannot hit the comment of column c,
        // because a column's comment is written with a blank in place of the equals sign.
        expected.replace(expected.find("COMMENT='old'"), 13, "COMMENT='new'");
        EXPECT_EQ(Rows("SHOW CREATE TABLE keep")[1][1], expected) << script;
    }
}

// One edit at a time on a table with what MariaDB makes of JSON, COMPRESSED,
// INVISIBLE and generated columns, column CHECKs and index options: the script
// changes what was edited and nothing else, as the server's SHOW CREATE TABLE
// shows it afterwards; moves and table options give one statement each.
TEST_F(MySqlCatalogTest, ChangeScriptsCarryWhatTheServerHasBeyondTheRecords)
{
    // MariaDB stores json as longtext with the character set utf8mb4, the collation utf8mb4_bin
    // and a CHECK with json_valid. The expected texts below therefore speak of longtext and never
    // of json.
    const std::string create =
        "CREATE TABLE keep2 (id int NOT NULL AUTO_INCREMENT, a int, j json, c varchar(100) COMPRESSED DEFAULT 'x',"
        " i int INVISIBLE DEFAULT 3, g int AS (a * 2) VIRTUAL, ck int CHECK (ck > 0), b varchar(10), d int,"
        " PRIMARY KEY (id), KEY ix (b) COMMENT 'idx comment', KEY ig (d) IGNORED) ENGINE=InnoDB COMMENT='tab'";
    using Edit = std::function<void(MemTree &, IVNTDetailData *table)>;
    // Looks a column up by its present name and gives null when there is none. The edits use the
    // result without a check, so a case may only name columns of the table above, and only while
    // they still have that name.
    auto column = [](MemTree &tree, const std::string &name) -> Ref<IVNTDetailData> {
        TVNTTreeNode *columns = tree.Folder(1);
        for (int i = 0; i < columns->ChildCount(); ++i)
            if (GetNodeInfo(columns->Child(i))->Data->GetValueByName("ColName") == name)
                return GetNodeInfo(columns->Child(i))->Data;
        return nullptr;
    };
    auto index = [](MemTree &tree, const std::string &name) -> Ref<IVNTDetailData> {
        TVNTTreeNode *indexes = tree.Folder(0);
        for (int i = 0; i < indexes->ChildCount(); ++i)
            if (GetNodeInfo(indexes->Child(i))->Data->GetValueByName("IndexName") == name)
                return GetNodeInfo(indexes->Child(i))->Data;
        return nullptr;
    };
    // An empty script together with changes means that the statements are not compared, only their
    // effect on the table. When both are empty, the script itself must be empty.
    struct Case {
        const char *name;
        Edit edit;
        std::int64_t serial;
        std::vector<std::string> script;                           // the statements, exactly
        std::vector<std::pair<std::string, std::string>> changes;  // SHOW CREATE TABLE: before -> after
    };
    // The changes of a case are applied one after the other, each to the first place where its
    // text is found. The renamed JSON column needs two: one for the name in front of its type and
    // one for the name inside its CHECK.
    const Case cases[] = {
        {"JSON column: comment", [&](MemTree &t, IVNTDetailData *) { column(t, "j")->SetValueByName("Comment", "doc"); }, 0,
         {"ALTER TABLE `keep2` MODIFY `j` LONGTEXT CHARACTER SET `utf8mb4` COLLATE `utf8mb4_bin` NULL COMMENT 'doc' "
          "CHECK (json_valid(`j`));"},
         {{"DEFAULT NULL CHECK (json_valid(`j`))", "DEFAULT NULL COMMENT 'doc' CHECK (json_valid(`j`))"}}},
        {"JSON column: renamed", [&](MemTree &t, IVNTDetailData *) { column(t, "j")->SetValueByName("ColName", "j2"); }, 0,
         {"ALTER TABLE `keep2` CHANGE `j` `j2` LONGTEXT CHARACTER SET `utf8mb4` COLLATE `utf8mb4_bin` NULL "
          "CHECK (json_valid(`j2`));"},
         {{"`j` longtext", "`j2` longtext"}, {"json_valid(`j`)", "json_valid(`j2`)"}}},
        {"COMPRESSED column: comment", [&](MemTree &t, IVNTDetailData *) { column(t, "c")->SetValueByName("Comment", "z"); },
         0, {}, {{"DEFAULT 'x',", "DEFAULT 'x' COMMENT 'z',"}}},
        {"INVISIBLE column: comment", [&](MemTree &t, IVNTDetailData *) { column(t, "i")->SetValueByName("Comment", "z"); },
         0, {}, {{"INVISIBLE DEFAULT 3,", "INVISIBLE DEFAULT 3 COMMENT 'z',"}}},
        {"generated column: comment", [&](MemTree &t, IVNTDetailData *) { column(t, "g")->SetValueByName("Comment", "z"); },
         0, {}, {{"VIRTUAL,", "VIRTUAL COMMENT 'z',"}}},
        {"column CHECK: wider type", [&](MemTree &t, IVNTDetailData *) {
             // A type and its length are separate values of the record. With BIGINT alone the old
             // length of 11 would remain, and bigint(20) is what the result must show.
             column(t, "ck")->SetValueByName("Typ", "BIGINT");
             column(t, "ck")->SetValueByName("Precision", "20");
         }, 0, {}, {{"`ck` int(11) DEFAULT NULL CHECK", "`ck` bigint(20) DEFAULT NULL CHECK"}}},
        {"index COMMENT: made unique", [&](MemTree &t, IVNTDetailData *) { index(t, "ix")->SetValueByName("Unique", "1"); },
         0, {}, {{"  KEY `ix` (`b`) COMMENT 'idx comment'", "  UNIQUE KEY `ix` (`b`) COMMENT 'idx comment'"}}},
        {"IGNORED index: renamed", [&](MemTree &t, IVNTDetailData *) { index(t, "ig")->SetValueByName("IndexName", "ig2"); },
         0, {}, {{"KEY `ig` (`d`) IGNORED", "KEY `ig2` (`d`) IGNORED"}}},
        {"moved column", [&](MemTree &t, IVNTDetailData *) {
             // A move changes no value of any record, only the order of the nodes, so the cast to
             // the test's own node type is needed to reach the children.
             auto &cols = static_cast<MemNode *>(t.Folder(1))->children;
             auto d = std::find_if(cols.begin(), cols.end(), [](const auto &n) { return n->caption == "d"; });
             // The node is taken out of its pointer before the erase, which would otherwise
             // destroy it together with its record.
             std::unique_ptr<MemNode> moved = std::move(*d);
             cols.erase(d);
             // The columns begin with id, a, j, so place 2 is right behind a. Taking d out first
             // does not shift them, as it stood last.
             cols.insert(cols.begin() + 2, std::move(moved)); // after a
         }, 0, {"ALTER TABLE `keep2` MODIFY `d` INT(11) NULL AFTER `a`;"},
         {{"  `d` int(11) DEFAULT NULL,\n", ""}, {"  `a` int(11) DEFAULT NULL,\n", "  `a` int(11) DEFAULT NULL,\n  `d` int(11) DEFAULT NULL,\n"}}},
        {"table comment", [&](MemTree &, IVNTDetailData *t) { t->SetValueByName("Comment", "neu"); }, 0,
         {"ALTER TABLE `keep2` COMMENT = 'neu';"}, {{"COMMENT='tab'", "COMMENT='neu'"}}},
        {"next AUTO_INCREMENT", [&](MemTree &, IVNTDetailData *) {}, 1000,
         {"ALTER TABLE `keep2` AUTO_INCREMENT = 1000;"}, {{"ENGINE=InnoDB", "ENGINE=InnoDB AUTO_INCREMENT=1000"}}},
        {"engine set to its own value", [&](MemTree &, IVNTDetailData *t) {
             // The engine is set to another spelling and back again. What counts is the value at
             // the end compared with the one loaded, not that it was set in between, so no
             // statement may come out.
             t->SetValueByName("Engine", "innodb");
             t->SetValueByName("Engine", "InnoDB");
         }, 0, {}, {}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Each case starts from a newly created table, so no edit or AUTO_INCREMENT value is
        // carried over from the case before.
        Exec("DROP TABLE IF EXISTS keep2");
        Exec(create);
        const std::string before = Rows("SHOW CREATE TABLE keep2")[1][1];
        MemTree tree;
        tree.MakeEditor();
        ASSERT_EQ(meta->LoadTableTree("keep2", &tree, 0, nullptr, 0), 0);
        Ref<IVNTDetailData> table = GetNodeInfo(tree.Root())->Data;
        k.edit(tree, table.get());
        // The editor numbers the columns before it asks for the script.
        for (int i = 0; i < tree.Folder(1)->ChildCount(); ++i)
            meta->SetFieldPos(GetNodeInfo(tree.Folder(1)->Child(i))->Data.get(), i + 1);
        TStringList lines;
        // The serial becomes the table's next AUTO_INCREMENT; the cases that pass 0 expect no such
        // statement.
        ASSERT_EQ(meta->CreateDetailScript("Tabelle", tree.Root(), tree.Folder(1), tree.Folder(0), lines, k.serial,
                                           nullptr), 0);
        const std::vector<std::string> got = Lines(lines);
        // Skipped only for the cases that give changes but no script. For the engine set to its
        // own value both are empty, so the comparison runs and asks for no statement at all.
        if (!k.script.empty() || k.changes.empty()) {
            EXPECT_EQ(got, k.script);
        }
        for (const std::string &stmt : got)
            ASSERT_EQ(conn->ExecDirect(stmt.substr(0, stmt.size() - 1)), 0) << stmt;
        std::string expected = before;
        for (const auto &[from, to] : k.changes) {
            const size_t at = expected.find(from);
            // A text that is not found means the case no longer fits what the server writes.
            // Without this stop, replace would be called with npos and throw.
            ASSERT_NE(at, std::string::npos) << from << "\n" << before;
            expected.replace(at, from.size(), to);
        }
        EXPECT_EQ(Rows("SHOW CREATE TABLE keep2")[1][1], expected) << lines.Text();
    }
    // The JSON column still takes only JSON.
    EXPECT_NE(conn->ExecDirect("INSERT INTO keep2 (j) VALUES ('no json')"), 0);
}

// A clause of a column that the script cannot write (an engine attribute the
// server keeps under IGNORE_BAD_TABLE_OPTIONS): the change of that column is
// refused with its name, nothing is sent; other columns can still be changed.
TEST_F(MySqlCatalogTest, ChangeOfAColumnWithAnUnknownClauseIsRefused)
{
    // Not strict: there the server refuses what it does not know.
    Exec("SET SESSION sql_mode = 'IGNORE_BAD_TABLE_OPTIONS'");
    Exec("CREATE TABLE odd (id int NOT NULL, e int FOO='BAR') ENGINE=InnoDB");
    const std::string before = Rows("SHOW CREATE TABLE odd")[1][1];
    // Makes sure the server has kept the attribute; otherwise there would be nothing to refuse and
    // the test would prove nothing.
    ASSERT_NE(before.find("`FOO`='BAR'"), std::string::npos) << before;
    MemTree tree;
    tree.MakeEditor();
    ASSERT_EQ(meta->LoadTableTree("odd", &tree, 0, nullptr, 0), 0);
    TVNTTreeNode *columns = tree.Folder(1);
    GetNodeInfo(columns->Child(1))->Data->SetValueByName("Comment", "x");
    TStringList lines;
    // 5 is the answer to a change that cannot be written, different from the 4 for a kind that has
    // no script. The list must stay empty, so that no part of a script can be run by mistake.
    EXPECT_EQ(meta->CreateDetailScript("Tabelle", tree.Root(), columns, tree.Folder(0), lines, 0, nullptr), 5);
    EXPECT_EQ(lines.Count(), 0);
    std::string info;
    // The reason is given as the connection's info text. It has to name both the column and the
    // clause, because the return code tells neither.
    conn->GetCmdInfo(info);
    EXPECT_NE(info.find("`e`"), std::string::npos) << info;
    EXPECT_NE(info.find("`FOO`='BAR'"), std::string::npos) << info;
    EXPECT_EQ(Rows("SHOW CREATE TABLE odd")[1][1], before);

    // A newly loaded tree is used because the first one still holds the refused edit of e. Here e
    // is unchanged, so its unknown clause does not stand in the way of the change to id.
    MemTree other;
    other.MakeEditor();
    ASSERT_EQ(meta->LoadTableTree("odd", &other, 0, nullptr, 0), 0);
    GetNodeInfo(other.Folder(1)->Child(0))->Data->SetValueByName("Comment", "key");
    ASSERT_EQ(meta->CreateDetailScript("Tabelle", other.Root(), other.Folder(1), other.Folder(0), lines, 0, nullptr), 0);
    EXPECT_EQ(Lines(lines), std::vector<std::string>{"ALTER TABLE `odd` MODIFY `id` INT(11) NOT NULL COMMENT 'key';"});
}

// Builds a table that does not exist yet, from an empty tree through the same calls that add
// columns, indexes and constraints, and then runs the script to see that the server accepts it as
// a whole.
TEST_F(MySqlCatalogTest, NewTableScriptCreatesTableIndexesAndForeignKey)
{
    MemTree tree;
    tree.MakeEditor();
    // An empty table name gives a tree with its folders and a table record but no columns, ready
    // to be filled.
    ASSERT_EQ(meta->LoadTableTree("", &tree, 0, nullptr, 0), 0);
    Ref<IVNTDetailData> table = GetNodeInfo(tree.Root())->Data;
    table->SetValueByName("Tablename", "new `one'");
    table->SetValueByName("Engine", "InnoDB");
    table->SetValueByName("Comment", "it's new");
    Ref<IVNTDBDetailFactory> f = meta->GetDetailFactory();
    // The record returned is the same one the node holds, not a copy, so the indexes further down
    // are built on the columns of the tree. CanNull "0" is what becomes NOT NULL in the script.
    auto addColumn = [&](const std::string &name, const std::string &typ, const std::string &precision) {
        Ref<IVNTDetailData> c;
        meta->AddFeld(table.get(), c, 0);
        c->SetValueByName("ColName", name);
        c->SetValueByName("Typ", typ);
        c->SetValueByName("Precision", precision);
        c->SetValueByName("CanNull", "0");
        auto node = std::make_unique<TCustomNodeInfo>();
        node->Data = c;
        tree.AddNode(tree.Folder(1), name, std::move(node));
        return c;
    };
    Ref<IVNTDetailData> a = addColumn("a", "INT", "11");
    Ref<IVNTDetailData> b = addColumn("b", "INT", "11");
    Ref<IVNTDetailData> t = addColumn("t x", "VARCHAR", "20");
    auto addIndex = [&](Ref<IVNTDetailData> column, int primaryFlag) {
        Ref<IVNTDetailData> ix;
        std::string name;
        int unique = 0;
        // AddIndex hands back the name it chose along with the record. The test sets no index name
        // itself and expects `IDX_new ``one'` for the plain index, which is IDX_ followed by the
        // table's name.
        meta->AddIndex(table.get(), column.get(), ix, name, unique, primaryFlag);
        auto node = std::make_unique<TCustomNodeInfo>();
        node->Data = ix;
        tree.AddNode(tree.Folder(0), name, std::move(node));
        return ix;
    };
    Ref<IVNTDetailData> pk = addIndex(a, 1);
    // Widens the primary key to (a, b), in the order the foreign key below lists its fields.
    meta->AddIndexField(pk.get(), b.get());
    addIndex(t, 0);
    Ref<IVNTDetailData> fk;
    meta->AddConstr(table.get(), fk);
    fk->SetValueByName("CONSTRAINT_NAME", "fk new");
    // Both field lists are separated by commas without blanks and belong together by position: a
    // refers to a and b to b. The table parent must exist in the selected database with a key on
    // these columns, or the server refuses the constraint.
    fk->SetValueByName("FIELDS", "a,b");
    fk->SetValueByName("REFERENCED_TABLE", "parent");
    fk->SetValueByName("REFERENCED_FIELDS", "a,b");
    fk->SetValueByName("UPD_CASCADE", "1");
    fk->SetValueByName("DEL_CASCADE", "1");
    auto fkNode = std::make_unique<TCustomNodeInfo>();
    fkNode->Data = fk;
    // Folder 2 takes the constraints. It is not among the arguments of CreateDetailScript, yet the
    // FOREIGN KEY clause is expected in the text.
    tree.AddNode(tree.Folder(2), "fk new", std::move(fkNode));

    TStringList lines;
    // The 100 is the table's first AUTO_INCREMENT value and comes back in the options of the
    // CREATE TABLE.
    ASSERT_EQ(meta->CreateDetailScript("Tabelle", tree.Root(), tree.Folder(1), tree.Folder(0), lines, 100, nullptr), 0);
    const std::string text = lines.Text();
    EXPECT_NE(text.find("CREATE TABLE `new ``one'` ( `a` INT(11) NOT NULL"), std::string::npos) << text;
    EXPECT_NE(text.find("PRIMARY KEY (`a` ASC,`b` ASC)) ENGINE = InnoDB AUTO_INCREMENT = 100"), std::string::npos)
        << text;
    EXPECT_NE(text.find("COMMENT = 'it\\'s new'"), std::string::npos) << text;
    EXPECT_NE(text.find("CREATE INDEX `IDX_new ``one'` ON `new ``one'` (`t x` ASC);"), std::string::npos)
        << text;
    EXPECT_NE(text.find("FOREIGN KEY (`a`,`b`) REFERENCES `parent` (`a`,`b`) ON UPDATE CASCADE ON DELETE CASCADE"),
              std::string::npos)
        << text;
    std::string error;
    // The text holds more than one statement, the index being a CREATE INDEX of its own, so it
    // goes through the parser instead of being sent in one piece.
    ASSERT_EQ(runScript(conn.get(), text, error), 0) << text << "\n" << error;
    TStringList fks;
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA='" + db +
                    "' AND CONSTRAINT_NAME='fk new'"),
              "1");

    // Other kinds have no script.
    EXPECT_EQ(meta->CreateDetailScript("View", tree.Root(), nullptr, nullptr, lines, 0, nullptr), 4);
}

TEST_F(MySqlCatalogTest, DropEmptyAndCreateDatabase)
{
    const std::string definer = server->user + "@" + server->host;
    // A case with an empty gone only checks the return code, as there is nothing to count
    // afterwards.
    struct Case {
        const char *kind;
        std::string name;
        int rc;
        std::string gone; // a query that counts the object afterwards
    };
    // Drop takes the names as they are, with blanks, quotes and backquotes, and has to quote them
    // itself; only the counting queries escape the quote. The queries for the trigger and the
    // event count all of them in the database, so they rely on no other one being left. Kinds that
    // cannot be dropped answer 4.
    const Case cases[] = {
        {"Trigger", "trg_parent", 0,
         "SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=DATABASE()"},
        {"View", "odd view'", 0, "SELECT COUNT(*) FROM information_schema.VIEWS WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME='odd view\\''"},
        {"Func_Proc", "f_add", 0, "SELECT COUNT(*) FROM mysql.proc WHERE db=DATABASE() AND name='f_add'"},
        {"Proc_Proc", "p odd'", 0, "SELECT COUNT(*) FROM mysql.proc WHERE db=DATABASE() AND name='p odd\\''"},
        {"DBEvent", definer + ":ev_nightly", 0,
         "SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA=DATABASE()"},
        {"Tabelle", "odd `name'", 0, "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME='odd `name\\''"},
        {"Synonym", "x", 4, ""},
        {"Sequence", "x", 4, ""},
        {"DBEngine", "InnoDB", 0, ""},
        {"Unbekannt", "x", 4, ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(conn->Drop(c.kind, c.name), c.rc) << c.kind;
        if (!c.gone.empty()) {
            EXPECT_EQ(Value(c.gone), "0") << c.kind;
        }
    }
    EXPECT_EQ(conn->EmptyTable("parent"), 0);
    // The count would fail on a missing table, so this also shows that the table itself is still
    // there.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM parent"), "0");

    // A database name with a blank, a backquote, a quote and a semicolon.
    const std::string created = db + "_new `db';x";
    // The same name as it has to stand inside a quoted SQL string: only the quote needs a
    // backslash. CreateDB and Drop get the plain form.
    const std::string literal = db + "_new `db\\';x";
    // Put on the list before the database is made, so the entry is there even when a check ends
    // the test early.
    dropAtEnd.push_back(created);
    auto *mysql = dynamic_cast<TVNTMySql *>(conn.get());
    ASSERT_TRUE(mysql);
    EXPECT_EQ(mysql->CreateDB(created, "utf8mb4", "utf8mb4_unicode_ci"), 0);
    EXPECT_EQ(Value("SELECT CONCAT(DEFAULT_CHARACTER_SET_NAME,'/',DEFAULT_COLLATION_NAME) FROM "
                    "information_schema.SCHEMATA WHERE SCHEMA_NAME='" + literal + "'"),
              "utf8mb4/utf8mb4_unicode_ci");
    // Creating a database that exists already also returns 0 and is told only by the info text.
    // Callers cannot learn from the code whether a database was made.
    EXPECT_EQ(mysql->CreateDB(created, "", ""), 0);
    std::string info;
    conn->GetCmdInfo(info);
    EXPECT_NE(info.find("Database already exists!"), std::string::npos);

    EXPECT_EQ(conn->Drop("DBSchema", created), 0);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='" + literal + "'"), "0");
    // Dropping it a second time behaves in the same way: the code is 0 and the info text names the
    // missing database.
    EXPECT_EQ(conn->Drop("DBSchema", created), 0);
    conn->GetErrorText(info);
    conn->GetCmdInfo(info);
    EXPECT_NE(info.find("Database not exists: " + created), std::string::npos);
}

TEST_F(MySqlCatalogTest, CreateDatabaseDialogHandsItsChoicesToTheEngine)
{
    const std::string created = db + "_dlg";
    dropAtEnd.push_back(created);
    bool shown = false;
    // The timer has to be set before CreateDatabase, which does not return while its dialog is
    // open. It fires in the dialog's event loop and plays the user from there.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *form = dynamic_cast<TfrmCreateDB_mys *>(w);
            if (!form || !form->isVisible())
                continue;
            // The checks in here run only if a dialog was found. The flag, tested after the call,
            // keeps the test from passing when none came up.
            shown = true;
            // The first entry stands for the server's default.
            EXPECT_GT(form->cbDBSpace->findText("latin1"), 0);
            // findText gives -1 for a missing entry and 0 for the first one, so greater than 0
            // means present and not the default.
            EXPECT_GT(form->cbLogMode->findText("latin1_german2_ci"), 0);
            EXPECT_TRUE(form->cbDBSpace->isEnabled());
            // An empty name keeps the dialog open.
            form->btnAcceptClick();
            EXPECT_TRUE(form->isVisible());
            form->edtDBName->setText(QString::fromStdString(created));
            form->cbDBSpace->setCurrentText("latin1");
            form->cbLogMode->setCurrentText("latin1_german2_ci");
            // With a name set, this closes the dialog and lets CreateDatabase go on. If it stayed
            // open, the test would hang in that call.
            form->btnAcceptClick();
        }
    });
    std::string name;
    EXPECT_EQ(conn->CreateDatabase(name), 0);
    EXPECT_TRUE(shown);
    // The name is an output: it went in empty and comes back as typed into the dialog.
    EXPECT_EQ(name, created);
    EXPECT_EQ(Value("SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME='" + created +
                    "'"),
              "latin1_german2_ci");

    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = dynamic_cast<TfrmCreateDB_mys *>(w); form && form->isVisible())
                form->reject();
    });
    // 7 stands for a dialog that was cancelled, which callers can tell apart from a failed
    // creation.
    EXPECT_EQ(conn->CreateDatabase(name), 7);
}

// Sends one value of each column type through a prepared insert, uses the same handle again with
// NULLs, and reads both rows back. A second statement then fetches the blob through a parameter of
// its own.
TEST_F(MySqlCatalogTest, PreparedStatementsWithParametersOfEachType)
{
    Exec("CREATE TABLE params (i int, big bigint, f double, d decimal(10,2), s varchar(20), dt datetime, dd date,"
         " tm time, b longblob)");
    TVNTStmtHandle h = nullptr;
    ASSERT_EQ(conn->PrepareStmt("INSERT INTO params VALUES (?,?,?,?,?,?,?,?,?)", h, 9), 0);
    // The entries follow the columns of the table, as the question marks do: 3 goes with i, 8 with
    // big, and so on to 251 for the blob. Changing the order of the table means changing this list
    // and values too.
    const int types[] = {3, 8, 5, 246, 253, 12, 10, 11, 251};
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(conn->AddParam(h, i, "p" + std::to_string(i), types[i]), 0);
    // Because 7 and 256 share no factor, each run of 256 bytes holds every byte value once, zero
    // bytes and quotes included. Byte 37, for example, is 259 % 256 = 3. A blob that was cut at a
    // zero byte or escaped on the way would differ.
    const std::string blob = [] {
        std::string b(1024 * 1024, '\0');
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<char>(i * 7 % 256);
        return b;
    }();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a value passed through floating
    // point would come back changed. The time is negative to see that its sign is kept.
    const std::vector<std::string> values = {"-42", "9007199254740993", "2.5", "12345678.91", "it's \"text\"",
                                             "2024-02-29 23:59:58", "1999-12-31", "-12:30:00", blob};
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(conn->SetParam(h, i, values[static_cast<size_t>(i)]), 0);
    ASSERT_EQ(conn->OpenPrepared(h), 0);
    // Ends this run only; the handle and its parameters stay usable for the next one until
    // UnPrepareStmt.
    conn->ClosePrepared(h);
    // The same handle again, every parameter NULL.
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(conn->SetParam(h, i, ""), 0);
    ASSERT_EQ(conn->OpenPrepared(h), 0);
    conn->ClosePrepared(h);
    EXPECT_EQ(conn->UnPrepareStmt(h), 0);
    // UnPrepareStmt also sets the caller's handle to null, so it can take the next statement.
    EXPECT_FALSE(h);

    // i IS NULL is 0 for the row with values and 1 for the other, which puts -42 in rows[1] and
    // the NULLs in rows[2]. Together with the row of column names that makes three.
    TData rows = Rows("SELECT i,big,f,d,s,dt,dd,tm,LENGTH(b),MD5(b) FROM params ORDER BY i IS NULL");
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> first = {"-42", "9007199254740993", "2.5", "12345678.91", "it's \"text\"",
                                            "2024-02-29 23:59:58", "1999-12-31", "-12:30:00", "1048576"};
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(rows[1][i], first[i]) << i;
    EXPECT_EQ(rows[1][9], Value("SELECT MD5(b) FROM params WHERE i = -42"));
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(rows[2][i], "") << "NULL expected in column " << i;
    // A NULL and an empty string both arrive as "" in rows, so the server itself is asked which of
    // them was stored.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM params WHERE i IS NULL AND b IS NULL AND s IS NULL"), "1");

    // A blob read back is the bytes that were sent.
    ASSERT_EQ(conn->PrepareStmt("SELECT b FROM params WHERE i = ?", h, 1), 0);
    conn->AddParam(h, 0, "i", 3);
    conn->SetParam(h, 0, "-42");
    ASSERT_EQ(conn->OpenPrepared(h), 0);
    ASSERT_EQ(conn->FetchNext(), 0);
    std::string value, bytes;
    bool isNull = false;
    // Fields are counted from 1 here, while AddParam and SetParam count from 0. The last argument
    // receives the raw bytes of the field.
    conn->FieldValue(1, value, isNull, &bytes);
    // Compared as a bool so that a failure does not print a megabyte of binary data.
    EXPECT_EQ(bytes == blob, true);
    conn->ClosePrepared(h);
    conn->UnPrepareStmt(h);
    TVNTStmtHandle empty = nullptr;
    // A null handle is accepted and answers 0, so a caller may release a handle that was never
    // prepared.
    EXPECT_EQ(conn->UnPrepareStmt(empty), 0);
}

TEST_F(MySqlCatalogTest, FilterLinesQuoteValuesByColumnType)
{
    // A line holds the column, the operator and its text, two values, the linking word, the table
    // and the column's type code. The word goes in front of its own condition. Type 3 leaves
    // numbers bare, but "1 OR 1=1" is not a number and is quoted whole, so it stays one value. For
    // type 253 a,b'c is split at the comma, and each member is quoted and escaped.
    const struct {
        TVNTFilterData line;
        std::string expected;
    } cases[] = {
        {{"qty", TVNTFilterData::opBetween, "BETWEEN", "1", "5", "AND", "t", 3}, "AND `qty` BETWEEN 1 AND 5"},
        {{"qty", TVNTFilterData::opNotIn, "NOT IN", "1,2,3", "", "", "t", 3}, "`qty` NOT IN (1,2,3)"},
        {{"name", TVNTFilterData::opNotIn, "NOT IN", "a,b'c", "", "", "t", 253}, "`name` NOT IN ('a','b\\'c')"},
        // Members written as literals, as an ENUM's: a quote or a comma inside one stays its own.
        {{"e", TVNTFilterData::opIn, "IN", "'a\"b,c', 'd'", "", "", "t", 254}, "`e` IN ('a\\\"b,c','d')"},
        {{"name", TVNTFilterData::opIsNull, "IS NULL", "", "", "OR", "t", 253}, "OR `name` IS NULL "},
        {{"qty", TVNTFilterData::opEqual, "=", "1 OR 1=1", "", "", "t", 3}, "`qty` = '1 OR 1=1'"},
    };
    std::vector<TVNTFilterData> all;
    for (const auto &c : cases) {
        std::string sql;
        EXPECT_EQ(conn->FilterLine(c.line, sql), 0);
        EXPECT_EQ(sql, c.expected);
        all.push_back(c.line);
    }
    TStringList lines;
    EXPECT_EQ(conn->FilterText(all, lines), 0);
    // FilterText gives one line for each condition, in the order handed in, so lines[2] belongs to
    // the third case.
    EXPECT_EQ(lines.Count(), static_cast<int>(std::size(cases)));
    EXPECT_EQ(lines[2], cases[2].expected);
}

// Builds a select from a section (tables and a where clause) and a list of columns, compares the
// text, and then runs it to see that the server takes it.
TEST_F(MySqlCatalogTest, SelectFromASelectionDefinition)
{
    Exec("CREATE TABLE orders (id int, zustand char(1), qty int)");
    Exec("CREATE TABLE items (id int, zustand char(1))");
    Ref<IVNTSelSections> secs(TVNTObject::Create<TVNTSelSections>());
    Ref<IVNTSelSection> s = secs->AddSec();
    // orders is not listed here: it comes into the FROM list through the columns that name it,
    // ahead of the section's own tables.
    s->SetTabellen("items,parent");
    s->SetWhereKlausel("orders.qty > 1");
    Ref<IVNTSelColumns> cols = s->GetColumns();
    // Repeats are counted for each entry separately. The second orders.id gets b and the third c;
    // the first count(*) keeps its alias n, and the second gets b in place of it.
    const struct {
        const char *table, *field, *parameter, *alias;
    } columns[] = {{"orders", "id", "", ""}, {"orders", "id", "", ""}, {"orders", "id", "", ""},
                   {"", "count", "*", "n"}, {"", "count", "*", "n"}};
    for (const auto &c : columns) {
        Ref<IVNTSelColumn> col = cols->AddCol();
        col->SetTabelle(c.table);
        col->SetFeldName(c.field);
        col->SetParameter(c.parameter);
        col->SetAlias(c.alias);
    }
    std::string sql;
    // The conditions on zustand come before the section's own clause. parent appears in FROM but
    // has no such condition.
    ASSERT_EQ(conn->GetSelect(false, s.get(), cols.get(), "", sql), 0);
    // Repeated entries get the next letter; tables with a state column hide deleted rows.
    EXPECT_EQ(sql, "select orders.id, orders.id b, orders.id c, count(*) n, count(*) b from orders,items,parent"
                   " where orders.zustand in ('N','I','V','U') and items.zustand in ('N','I','V','U')"
                   " and orders.qty > 1");
    TData rows;
    TStringList info;
    // Aliases and conditions that only look right as text would fail here, as the server has to
    // resolve them.
    EXPECT_EQ(conn->SelectResult(sql, rows, info), 0) << sql;
}
