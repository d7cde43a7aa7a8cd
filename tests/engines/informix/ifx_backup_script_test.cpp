// The reader of Informix backup scripts: which records a script gives, where
// their statements stand, and which inputs it refuses with the line named.
#include "engines/informix/backup/VNTIfxBackupScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vnt::ifxbackup {
namespace {

using K = TScriptKind;

// One record a script should give. The statement is compared only by how it begins, so a case
// needs to quote just enough to tell its form apart.
struct Expected {
    K kind;
    // The bare object name without owner or quotes; grants and alters have no such name and carry
    // their leading words instead, such as GRANT, REVOKE, CREATE ROLE or ALTER.
    std::string key;
    std::string statementBegins; // the statement at StartPos, or the DROP/GRANT text kept
};

// A script with its records in script order. The number of records is compared too, so a statement
// without an entry here is thereby expected to give none, as with UPDATE STATISTICS.
struct ScriptCase {
    const char *name;
    std::string script;
    std::vector<Expected> entries;
};

// Gives a record's text in one form for both ways it is kept: grants and alters carry their own
// text, while the others are a byte range of the script. The text passed must therefore be the
// very one the record was read from.
std::string StatementOf(const std::string &text, const TScriptEntry &e)
{
    // DropStmt holds the whole GRANT, REVOKE, CREATE ROLE or ALTER here, not a DROP.
    if (e.Kind == K::Grant || e.Kind == K::Alter)
        return e.Obj.DropStmt;
    return text.substr(static_cast<std::size_t>(e.Obj.StartPos), static_cast<std::size_t>(e.Obj.StmtLength));
}

TEST(IfxBackupScript, ScriptsGiveTheirRecordsInOrder)
{
    // The routine case puts semicolons, and even "end procedure;", into strings and comments: only
    // the real END PROCEDURE may close the record, otherwise the GRANT behind it would not be the
    // second one. The external function has no body and no END FUNCTION, so it must end at its own
    // semicolon and give no record; were it read on to the next END, it would swallow dp. The DROP
    // PROCEDURE gives no record of its own either.
    const std::vector<ScriptCase> cases = {
        {"index kinds",
         "CREATE INDEX 'a'.ix0 ON 'a'.t(x);\n"
         "CREATE UNIQUE INDEX 'a'.ix1 ON 'a'.t(x);\n"
         "CREATE CLUSTER INDEX 'a'.ix2 ON 'a'.t(x);\n"
         "CREATE UNIQUE CLUSTER INDEX 'a'.ix3 ON 'a'.t(x);\n"
         "create gk index 'a'.ix4 on 'a'.t( SELECT x FROM 'a'.t);\n"
         "CREATE DISTINCT INDEX ix5 ON t(x);\n",
         {{K::Index, "ix0", "CREATE INDEX 'a'.ix0"},
          {K::Index, "ix1", "CREATE UNIQUE INDEX"},
          {K::Index, "ix2", "CREATE CLUSTER INDEX"},
          {K::Index, "ix3", "CREATE UNIQUE CLUSTER INDEX"},
          {K::Index, "ix4", "create gk index"},
          {K::Index, "ix5", "CREATE DISTINCT INDEX"}}},
        {"routine with semicolons in strings and comments",
         "DROP PROCEDURE 'a'.p;\n"
         "create procedure p(a int)\n  define s char(20);\n  let s = 'x; end procedure;';\n"
         "  { a ; brace } -- a ; line\n  let s = \"y;\";\nend procedure;\nGRANT EXECUTE ON p TO \"bob\";\n",
         {{K::Procedure, "p", "create procedure p(a int)"}, {K::Grant, "GRANT", "GRANT EXECUTE ON p TO \"bob\""}}},
        {"external and DBA routines",
         "create function ext(a int) returning int external name '/lib/x.so(f)' language c;\n"
         "create dba procedure dp() end procedure;\n"
         "CREATE DBA FUNCTION df() returning int; return 1; END FUNCTION;\n",
         {{K::Procedure, "dp", "create dba procedure"}, {K::Function, "df", "CREATE DBA FUNCTION"}}},
        {"every other kind",
         "CREATE VIEW 'a'.v1 (id) AS select id from t;\n"
         "CREATE SYNONYM 'a'.s1 FOR 'a'.t;\nCREATE PUBLIC SYNONYM s2 FOR t;\nCREATE PRIVATE SYNONYM 'a'.s3 FOR t;\n"
         "CREATE SEQUENCE 'a'.q1 START WITH 1 NOCYCLE NOCACHE;\n"
         "create trigger 'a'.tr1 insert on t for each row (insert into log values (1));\n"
         "ALTER TABLE 'a'.t ADD CONSTRAINT PRIMARY KEY(x) CONSTRAINT 'a'.pk;\n"
         "REVOKE ALL ON \"a\".t FROM \"public\";\nUPDATE STATISTICS;\n",
         {{K::View, "v1", "CREATE VIEW 'a'.v1"},
          {K::Synonym, "s1", "CREATE SYNONYM"},
          {K::Synonym, "s2", "CREATE PUBLIC SYNONYM"},
          {K::Synonym, "s3", "CREATE PRIVATE SYNONYM"},
          {K::Sequence, "q1", "CREATE SEQUENCE"},
          {K::Trigger, "tr1", "create trigger"},
          {K::Alter, "ALTER", "ALTER TABLE 'a'.t ADD CONSTRAINT PRIMARY KEY(x) CONSTRAINT 'a'.pk"},
          {K::Grant, "REVOKE", "REVOKE ALL ON \"a\".t FROM \"public\""}}},
        {"roles travel with the grants, before the rights granted to them",
         "CREATE ROLE \"clerk\";\ncreate role auditor;\nGRANT SELECT ON \"a\".t TO \"clerk\";\n",
         {{K::Grant, "CREATE ROLE", "CREATE ROLE \"clerk\""},
          {K::Grant, "CREATE ROLE", "create role auditor"},
          {K::Grant, "GRANT", "GRANT SELECT ON \"a\".t TO \"clerk\""}}},
        {"a table without its brace line is listed",
         "create raw table 'a'.plain (x int);\n",
         {{K::Table, "plain", "create raw table"}}},
    };
    for (const ScriptCase &c : cases) {
        SCOPED_TRACE(c.name);
        TBackupScript script;
        std::string error;
        ASSERT_EQ(0, ReadBackupScript(c.script, script, error)) << error;
        // Fatal on a mismatch, because the loop below indexes both lists by the same i.
        ASSERT_EQ(c.entries.size(), script.Entries.size());
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const TScriptEntry &e = script.Entries[i];
            EXPECT_EQ(c.entries[i].kind, e.Kind) << i;
            EXPECT_EQ(c.entries[i].key, e.Key) << i;
            const std::string stmt = StatementOf(c.script, e);
            // Position 0 means the statement begins with the expected text; a match further in
            // would show a wrong StartPos.
            EXPECT_EQ(0u, stmt.find(c.entries[i].statementBegins)) << stmt;
            // The range of a script statement takes in its closing semicolon, whereas the kept
            // text of a grant or alter goes without it.
            if (e.Kind != K::Grant && e.Kind != K::Alter) {
                EXPECT_EQ(';', stmt.back()) << stmt;
            }
        }
    }
}

// A table's facts are spread over four places: its DROP, the TABLE line, the unload line and the
// CREATE. All four must end up in one record, so this script gives three: GRANT, table, REVOKE.
TEST(IfxBackupScript, TableRecordTakesBraceLinesDropAndCreate)
{
    // Two traps are built in: the unload path contains a blank, so it may only end at "number of
    // rows", and the default ';' must not end the CREATE.
    const std::string text = "{ DATABASE stores delimiter |}\n\nGRANT DBA TO \"informix\";\n\n"
                             "DROP TABLE 'a'.orders;\n"
                             "\n{ TABLE \"a\".orders row size = 24 number of columns = 3 }\n"
                             "{ unload file name = /home/x/My Backups/DB_ol_stores/TAB_orders.unl number of rows = 7 }\n\n"
                             "CREATE TABLE 'a'.orders (\n oid integer,\n note char(10) default ';'\n);\n"
                             "REVOKE ALL ON \"a\".orders FROM \"public\";\n";
    TBackupScript script;
    std::string error;
    ASSERT_EQ(0, ReadBackupScript(text, script, error)) << error;
    EXPECT_EQ("stores", script.Database);
    EXPECT_EQ("|", script.Delimiter);
    ASSERT_EQ(3u, script.Entries.size());
    const TScriptEntry &t = script.Entries[1];
    EXPECT_EQ(K::Table, t.Kind);
    EXPECT_EQ("orders", t.Key);
    // The name comes as the brace line writes it, with its owner in double quotes; the CREATE has
    // 'a' in single ones. Key holds only the bare name.
    EXPECT_EQ("\"a\".orders", t.Obj.ObjName);
    EXPECT_EQ("DROP TABLE 'a'.orders", t.Obj.DropStmt);
    EXPECT_EQ(24, t.Obj.RowSize);
    EXPECT_EQ(3, t.Obj.ColCount);
    EXPECT_EQ(7, t.Obj.RowCount);
    EXPECT_EQ("/home/x/My Backups/DB_ol_stores/TAB_orders.unl", t.Obj.UnloadFile);
    const std::string create = StatementOf(text, t);
    EXPECT_EQ(0u, create.find("CREATE TABLE 'a'.orders ("));
    // The range ends at the semicolon after the bracket, not at the one inside the default and not
    // at the line break that follows.
    EXPECT_EQ(");", create.substr(create.size() - 2));
    // The drop went to the table: the REVOKE after it has none.
    EXPECT_EQ(K::Grant, script.Entries[2].Kind);

    // The lists sort the records by kind, and each entry carries the record's Tag, which leads
    // back from a chosen list entry to its record. GRANT and REVOKE share one list, hence two.
    TVNTObjectLists lists;
    FillLists(script, lists);
    ASSERT_EQ(1, lists.Tables.Count());
    EXPECT_EQ(t.Tag, lists.Tables.Objects(0));
    EXPECT_EQ(2, lists.Grants.Count());
}

TEST(IfxBackupScript, UnreadableInputNamesItsLine)
{
    // A script that must be refused, the line the message must name, counted from 1, and a part of
    // its wording.
    struct Bad {
        const char *script;
        int line;
        const char *says;
    };
    // The line named is that of the offending place: if another statement follows a TABLE line, it
    // is that statement's line (2), but if the script ends there, it is the TABLE line itself.
    // Leading blank lines count, as the cases starting with a line break check.
    const Bad cases[] = {
        {"GRANT DBA TO \"x\";\n\nCREATE VIEW v AS select 'open from t;\n", 3, "nicht geschlossen"},
        {"CREATE VIEW v AS select 1 from t\n", 1, "abschließende \";\""},
        {"\n\nCREATE DATABASE r;\n", 3, "CREATE DATABASE R ist keine Anweisung"},
        {"DELETE FROM t;\n", 1, "eine DELETE-Anweisung gehört nicht"},
        {"{ TABLE \"a\".t }\nCREATE VIEW v AS select 1 from t;\n", 2, "folgt nicht ihre CREATE TABLE"},
        {"\n{ TABLE \"a\".t }\n", 2, "keine CREATE TABLE-Anweisung"},
        {"{ unload file name = /x.unl number of rows = 3 }\n", 1, "ohne ihre Tabellenzeile"},
        {"{ TABLE \"a\".t row size = ten number of columns = 2 }\nCREATE TABLE t (x int);\n", 1, "keine Zahl"},
        {"{ DATABASE }\n", 1, "keine Datenbank"},
        {"create procedure p() let x = 1;\n", 1, "abschließende"},
        {"\n{ TABLE \"a\".t row size = 4 number of columns = 1 }\n{ unload file name = /x.unl }\n", 3, "unvollständig"},
    };
    for (const Bad &b : cases) {
        SCOPED_TRACE(b.script);
        TBackupScript script;
        std::string error;
        EXPECT_EQ(kScriptUnreadable, ReadBackupScript(b.script, script, error));
        EXPECT_NE(std::string::npos, error.find("Sicherungsskript Zeile " + std::to_string(b.line) + ":")) << error;
        EXPECT_NE(std::string::npos, error.find(b.says)) << error;
    }
}

// Both sizes go beyond what 16 bits can count: 70000 records and a statement of at least 100000
// bytes. Positions, lengths or record numbers cut to 16 bits would show up here.
TEST(IfxBackupScript, ManyStatementsAndLongStatements)
{
    std::string text = "{ DATABASE big delimiter |}\n";
    const int grants = 70000;
    for (int i = 0; i < grants; ++i)
        text += "GRANT SELECT ON \"a\".t TO \"u" + std::to_string(i) + "\";\n";
    // A view longer than 64 KB.
    std::string view = "CREATE VIEW 'a'.wide AS select ";
    for (int i = 0; view.size() < 100000; ++i)
        view += "c" + std::to_string(i) + ",";
    // Completes the select list after the last comma and closes the statement, so the view's size
    // includes its semicolon.
    view += "x from t;";
    // Taken before the view is appended, this is the offset at which it will begin.
    const std::size_t viewAt = text.size();
    text += view + "\nCREATE INDEX ix_last ON t(x);\n";
    TBackupScript script;
    std::string error;
    ASSERT_EQ(0, ReadBackupScript(text, script, error)) << error;
    // The grants, the view and the index make 70002; the DATABASE line gives no record.
    ASSERT_EQ(std::size_t(grants) + 2, script.Entries.size());
    // Counted from 0, the grants take records 0 to 69999, so the view is number 70000 and the last
    // grant, for u69999, stands just before it.
    const TScriptEntry &v = script.Entries[grants];
    EXPECT_EQ("wide", v.Key);
    EXPECT_EQ(std::int64_t(viewAt), v.Obj.StartPos);
    EXPECT_EQ(std::int64_t(view.size()), v.Obj.StmtLength);
    EXPECT_EQ("ix_last", script.Entries.back().Key);
    EXPECT_EQ("GRANT SELECT ON \"a\".t TO \"u69999\"", script.Entries[grants - 1].Obj.DropStmt);
}

// A cancelled read returns its own code and keeps the records read up to then, so the caller gets
// a partial script rather than an empty one.
TEST(IfxBackupScript, CancelKeepsWhatWasRead)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "CREATE SEQUENCE q" + std::to_string(i) + ";\n";
    TBackupScript script;
    std::string error;
    int asked = 0;
    // Returning true stops the read; at 50 percent a good part of the script is read and a good
    // part is not.
    const int rc = ReadBackupScript(text, script, error, [&](int percent) {
        ++asked;
        return percent >= 50;
    });
    EXPECT_EQ(kCancelled, rc);
    // More than one call shows that the callback is asked again during the read, after it has
    // answered false.
    EXPECT_GT(asked, 1);
    // The bounds are wide on purpose: they require a stop part-way, not an exact number of
    // records, which depends on how often the reader asks.
    EXPECT_GT(script.Entries.size(), 5000u);
    EXPECT_LT(script.Entries.size(), 20000u);
}

// A choice entered with a record's Tag holds that record, and one entered by name alone holds the
// record of that name; in both cases the neighbouring records must stay out.
TEST(IfxBackupScript, ChosenByTagOrByName)
{
    TBackupScript script;
    std::string error;
    ASSERT_EQ(0, ReadBackupScript("CREATE VIEW a AS select 1 from t;\nCREATE VIEW b AS select 1 from t;\n"
                                  "CREATE VIEW c AS select 1 from t;\n",
                                  script, error));
    TStringList byTag, byName;
    // The first list carries the Tag of the second record, the other list only a name.
    byTag.Add("b", script.Entries[1].Tag);
    byName.Add("c");
    const TChosen tagged(byTag), named(byName);
    EXPECT_FALSE(tagged.Holds(script.Entries[0]));
    EXPECT_TRUE(tagged.Holds(script.Entries[1]));
    EXPECT_FALSE(tagged.Holds(script.Entries[2]));
    EXPECT_TRUE(named.Holds(script.Entries[2]));
    EXPECT_FALSE(named.Holds(script.Entries[1]));
}

} // namespace
} // namespace vnt::ifxbackup
