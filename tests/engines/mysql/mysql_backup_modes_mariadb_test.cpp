// Objects made under an SQL mode that changes how their text reads (ANSI_QUOTES,
// ORACLE, PIPES_AS_CONCAT, NO_BACKSLASH_ESCAPES) go through a database backup
// and come back by its restore as they were: judged by the server's SHOW CREATE,
// its catalogue and what the routines return.
#include "mysql_catalog_fixture.h"

#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"

#include <QTemporaryDir>

#include <map>

using namespace vnt;
using namespace vnt::test;

// Outside an anonymous namespace: the tests derive from it.
class MySqlBackupModes : public MySqlCatalogTest {
protected:
    // What the server shows of every routine, view, trigger and event of the
    // database.
    std::map<std::string, std::string> Shown()
    {
        // Labels are keys, so the order in which objects are listed does not matter. Functions and
        // procedures get different prefixes because the server allows one of each under the same
        // name.
        std::map<std::string, std::string> shown;
        const std::string in = "'" + db + "'";
        auto add = [&](const std::string &label, const std::string &sql) {
            // The first row holds the column names, which is why the filter below looks at rows[0]
            // and why the names become part of the text too. With an empty result the loop does
            // not run and rows[0] is not touched.
            const TData rows = Rows(sql);
            std::string text;
            for (const auto &row : rows) {
                // The second bound keeps rows[0][c] valid should a row be longer than the header.
                for (size_t c = 0; c < row.size() && c < rows[0].size(); ++c)
                    // When an object was made or last ran is no part of what it is.
                    if (rows[0][c] != "Created" && rows[0][c] != "CREATED" && rows[0][c] != "LAST_ALTERED" &&
                        rows[0][c] != "LAST_EXECUTED")
                        text += row[c] + "|";
                text += "\n";
            }
            shown[label] = text;
        };
        // The rows are joined into one text in the order they arrive, so each catalogue query
        // needs its ORDER BY: the same rows in another order would count as a difference.
        add("routines", "SELECT * FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" + in + " ORDER BY 1,2,3");
        add("views", "SELECT * FROM information_schema.VIEWS WHERE TABLE_SCHEMA=" + in + " ORDER BY 1,2,3");
        add("triggers", "SELECT * FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + in + " ORDER BY 1,2,3");
        // STARTS is not among the skipped columns. An event made with EVERY 1 DAY and no start
        // takes its creation time, and the restore must bring back that time, not its own.
        add("events", "SELECT * FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + in + " ORDER BY 1,2,3");
        // The server's own rows, comments and bodies byte by byte.
        add("mysql.proc", "SELECT db, name, type, param_list, returns, HEX(body), HEX(comment), sql_mode, definer, "
                          "character_set_client, collation_connection, db_collation FROM mysql.proc WHERE db=" +
                              in + " ORDER BY 1,2,3");
        // The columns are named one by one because the filter in add() does not know this table's
        // lower-case time columns. HEX keeps line feeds and separators inside a body from blurring
        // the comparison.
        add("mysql.event", "SELECT db, name, HEX(body), HEX(comment), sql_mode, definer, status, on_completion, "
                           "time_zone, character_set_client, collation_connection, db_collation FROM mysql.event "
                           "WHERE db=" + in + " ORDER BY 1,2");
        // The name queries return their column name as the first row, so that row is skipped here
        // and in the loops below; otherwise SHOW CREATE would be asked for an object called
        // ROUTINE_NAME.
        for (const char *kind : {"FUNCTION", "PROCEDURE"})
            for (const auto &row : Rows(std::string("SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE "
                                                    "ROUTINE_TYPE='") + kind + "' AND ROUTINE_SCHEMA=" + in))
                if (row[0] != "ROUTINE_NAME")
                    add(std::string(kind) + " " + row[0],
                        std::string("SHOW CREATE ") + kind + " " + TVNTMySqlEngine::QuoteIdent(row[0]));
        for (const auto &row : Rows("SELECT TABLE_NAME FROM information_schema.VIEWS WHERE TABLE_SCHEMA=" + in))
            if (row[0] != "TABLE_NAME")
                add("view " + row[0], "SHOW CREATE VIEW " + TVNTMySqlEngine::QuoteIdent(row[0]));
        for (const auto &row : Rows("SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + in))
            if (row[0] != "EVENT_NAME")
                add("event " + row[0], "SHOW CREATE EVENT " + TVNTMySqlEngine::QuoteIdent(row[0]));
        for (const auto &row : Rows("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + in))
            if (row[0] != "TRIGGER_NAME")
                add("trigger " + row[0], "SHOW CREATE TRIGGER " + TVNTMySqlEngine::QuoteIdent(row[0]));
        return shown;
    }

    // A backup of the whole database, the database dropped and restored from it:
    // the server shows every object as before.
    void BackupDropRestoreSame()
    {
        const auto before = Shown();
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The closing slash is needed because the path of the dump is built by plain
        // concatenation.
        const std::string folder = dir.path().toStdString() + "/";
        TVNTObjectLists lists;
        ASSERT_EQ(conn->BackupDB(db, folder, lists, 2, nullptr, 0, TBackupOptions::OptDrops, 0x11F), 0);
        Exec("DROP DATABASE `" + db + "`");
        // The dump is looked for at DB_<host>_<db>/<db>.sql under the folder, so a change in how
        // the backup names its output must be followed here.
        const std::string ddl = folder + "DB_" + server->host + "_" + db + "/" + db + ".sql";
        TVNTObjectLists all;
        const int rc = conn->RestoreDB(ddl, db, all, "", 0, "", 2, nullptr, 0, 2, 0x11F);
        // The message is fetched before the result is asserted, so that a failed restore reports
        // its cause.
        std::string info;
        conn->GetCmdInfo(info);
        ASSERT_EQ(rc, 0) << info;
        // Dropping the current database leaves the session without one, and the SHOW CREATE
        // statements and the callers' later queries use unqualified names.
        ASSERT_EQ(conn->SelectDB(db), 0);
        const auto after = Shown();
        // Only labels from before are visited, but an object added by the restore still shows as
        // an extra row in the catalogue texts.
        for (const auto &[label, text] : before) {
            // A lost object ends the comparison here, since at() would throw on its label;
            // differing texts are merely recorded, so one run lists them all.
            ASSERT_TRUE(after.count(label)) << label;
            EXPECT_EQ(after.at(label), text) << label;
        }
    }
};

namespace {

struct ModeObjects {
    const char *mode;
    // Run in order: the table comes first because the trigger is created on it.
    std::vector<std::string> create;
    // A statement whose first value tells what the objects compute, and that value.
    std::string probe, expected;
};

} // namespace

// Functions, views and procedures are also run after the restore. Triggers and events are judged
// by their text alone: nothing is inserted, and the events are created with DISABLE so that they
// do not fire.
TEST_F(MySqlBackupModes, ObjectsOfEverySqlModeComeBackFromTheBackup)
{
    // Each text means something else under another mode. Without PIPES_AS_CONCAT, 'a' || 'b' is a
    // logical OR and not "ab"; without NO_BACKSLASH_ESCAPES, the backslash in 'C:\' escapes the
    // closing quote and the string never ends.
    const std::vector<ModeObjects> modes = {
        {"ANSI_QUOTES",
         {"CREATE TABLE \"t ansi\" (\"v\" INT)",
          "CREATE PROCEDURE \"p ansi\"(OUT \"r\" VARCHAR(20)) SET \"r\" = 'it''s'",
          "CREATE FUNCTION \"f ansi\"(\"a\" INT) RETURNS INT DETERMINISTIC RETURN \"a\" + 1",
          "CREATE VIEW \"v ansi\" AS SELECT 1 AS \"one\"",
          "CREATE TRIGGER \"tr ansi\" BEFORE INSERT ON \"t ansi\" FOR EACH ROW SET NEW.\"v\" = NEW.\"v\" + 1",
          "CREATE EVENT \"e ansi\" ON SCHEDULE EVERY 1 DAY DISABLE DO UPDATE \"t ansi\" SET \"v\" = 0"},
         "SELECT CONCAT_WS(',', `f ansi`(1), (SELECT one FROM `v ansi`))", "2,1"},
        {"ORACLE",
         {"CREATE TABLE t_ora (v INT)",
          "CREATE PROCEDURE p_ora(a IN INT, r OUT VARCHAR) AS x INT; BEGIN x := a * 2; r := 'n=' || x; END",
          "CREATE FUNCTION f_ora(a INT) RETURN INT AS BEGIN RETURN a + 1; END",
          "CREATE VIEW v_ora AS SELECT 'x' || 'y' AS c FROM DUAL",
          "CREATE TRIGGER tr_ora BEFORE INSERT ON t_ora FOR EACH ROW BEGIN :NEW.v := :NEW.v + 2; END",
          "CREATE EVENT e_ora ON SCHEDULE EVERY 1 DAY DISABLE DO BEGIN UPDATE t_ora SET v = 0; END"},
         "SELECT CONCAT_WS(',', f_ora(1), (SELECT c FROM v_ora))", "2,xy"},
        {"PIPES_AS_CONCAT",
         {"CREATE TABLE t_pipes (v VARCHAR(10))",
          "CREATE PROCEDURE p_pipes(OUT r VARCHAR(10)) SET r = 'a' || 'b'",
          "CREATE FUNCTION f_pipes() RETURNS VARCHAR(10) DETERMINISTIC RETURN 'a' || 'b'",
          "CREATE VIEW v_pipes AS SELECT 'c' || 'd' AS c",
          "CREATE TRIGGER tr_pipes BEFORE INSERT ON t_pipes FOR EACH ROW SET NEW.v = NEW.v || '!'",
          "CREATE EVENT e_pipes ON SCHEDULE EVERY 1 DAY DISABLE DO UPDATE t_pipes SET v = v || '?'"},
         "SELECT CONCAT_WS(',', f_pipes(), (SELECT c FROM v_pipes))", "ab,cd"},
        {"NO_BACKSLASH_ESCAPES",
         {"CREATE TABLE t_nbe (v VARCHAR(10))",
          "CREATE PROCEDURE p_nbe(OUT r VARCHAR(10)) SET r = 'C:\\'",
          "CREATE FUNCTION f_nbe() RETURNS VARCHAR(10) DETERMINISTIC RETURN 'D:\\'",
          "CREATE VIEW v_nbe AS SELECT 'E:\\' AS c",
          "CREATE TRIGGER tr_nbe BEFORE INSERT ON t_nbe FOR EACH ROW SET NEW.v = 'F:\\'",
          "CREATE EVENT e_nbe ON SCHEDULE EVERY 1 DAY DISABLE DO UPDATE t_nbe SET v = 'G:\\'"},
         "SELECT CONCAT_WS(',', f_nbe(), (SELECT c FROM v_nbe))", "D:\\,E:\\"},
    };
    for (const ModeObjects &m : modes) {
        Exec(std::string("SET SESSION sql_mode='") + m.mode + "'");
        for (const std::string &sql : m.create)
            Exec(sql);
        // The mode is needed only while creating. The probes, the backup and the restore start
        // from the default mode, so the objects' own modes have to come from what the server
        // stored with them.
        Exec("SET SESSION sql_mode=DEFAULT");
        // Proves the expected value before the backup, so that a later mismatch points to the
        // round trip. For ANSI_QUOTES, f ansi(1) gives 2 and the view gives 1, hence "2,1".
        ASSERT_EQ(Value(m.probe), m.expected) << m.mode;
    }
    // An ASSERT inside the helper only returns from the helper; this wrapper stops the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(BackupDropRestoreSame());
    for (const ModeObjects &m : modes)
        EXPECT_EQ(Value(m.probe), m.expected) << m.mode;
    // Procedures answer through an OUT parameter, which a SELECT probe cannot reach. For p_ora, 4
    // * 2 is 8 and 'n=' || 8 gives "n=8".
    for (const auto &[call, result] : {std::pair<std::string, std::string>{"CALL `p ansi`(@r)", "it's"},
                                      {"CALL p_ora(4, @r)", "n=8"},
                                      {"CALL p_pipes(@r)", "ab"},
                                      {"CALL p_nbe(@r)", "C:\\"}}) {
        // The variable outlives a call, so it is cleared lest a result left by the previous
        // procedure be read.
        Exec("SET @r = NULL");
        Exec(call);
        EXPECT_EQ(Value("SELECT @r"), result) << call;
    }
}

// Under NO_BACKSLASH_ESCAPES, backslashes, line feeds and quotes in the comments
// and bodies of routines and an event, a view's and a trigger's text come back
// from the backup as the server held them.
TEST_F(MySqlBackupModes, CommentsWithoutBackslashEscapesComeBackFromTheBackup)
{
    Exec("SET SESSION sql_mode='NO_BACKSLASH_ESCAPES'");
    for (const char *sql : {
             "CREATE TABLE t_c (v VARCHAR(20))",
             "CREATE PROCEDURE pc(OUT r VARCHAR(10)) COMMENT 'C:\\temp\nline two' BEGIN SET r = 'x\\y'; END",
             "CREATE PROCEDURE pq(OUT r VARCHAR(10))\n  COMMENT 'it''s\r\nD:\\'\nBEGIN\n  SET r = 'a\\nb';\nEND",
             "CREATE FUNCTION fc(a INT) RETURNS VARCHAR(20) DETERMINISTIC COMMENT 'f\\c\nx' RETURN CONCAT(a, '\\')",
             "CREATE VIEW vc AS SELECT 'v\\w\nx' AS c",
             "CREATE TRIGGER tc BEFORE INSERT ON t_c FOR EACH ROW SET NEW.v = CONCAT(NEW.v, '\\\n')",
             "CREATE EVENT ec ON SCHEDULE EVERY 1 DAY DISABLE COMMENT 'e\\v\n2' DO UPDATE t_c SET v = 'g\\h'",
         })
        Exec(sql);
    Exec("SET SESSION sql_mode=DEFAULT");
    // Checks that the starting text is the intended one, as a comment already altered on creation
    // would survive the round trip unnoticed. 5C 74 is a backslash and a t, not a tab (09), and 0A
    // is the line feed.
    ASSERT_EQ(Value("SELECT HEX(comment) FROM mysql.proc WHERE db='" + db + "' AND name='pc'"),
              "433A5C74656D700A6C696E652074776F");
    ASSERT_EQ(Value("SELECT HEX(comment) FROM mysql.event WHERE db='" + db + "' AND name='ec'"), "655C760A32");
    ASSERT_NO_FATAL_FAILURE(BackupDropRestoreSame());
    Exec("SET @r = NULL");
    Exec("CALL pc(@r)");
    // Three characters, x, backslash and y. Had the body been recreated under the default mode,
    // the server would drop the backslash and return "xy".
    EXPECT_EQ(Value("SELECT @r"), "x\\y");
}
