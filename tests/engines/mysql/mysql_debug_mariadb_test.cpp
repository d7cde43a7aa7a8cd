// The MySQL engine's debugger side against the private server: the repository,
// debug and original versions of routines, and a debug session between a
// debugger connection and a client session that runs the routine.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "core/VNTScriptParser.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/debug/VNTMySqlDebugProc.h"
#include "engines/mysql/connection/VNTMySqlEngine.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "support/test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

using namespace vnt;
using namespace vnt::test;

namespace mysql_debug_mariadb_test {

std::atomic<int> g_counter{0};

} // namespace mysql_debug_mariadb_test
using namespace ::mysql_debug_mariadb_test;

// Outside an anonymous namespace, as the fixture below: the tests derive from it.
// A statement run by a client session in a thread of its own; a test that ends
// early releases the routine and waits for the statement.
class ClientRun {
public:
    ClientRun(IVNTConnection *client, const std::string &sql, std::function<void()> release)
        : m_release(std::move(release)), m_thread([this, client, sql] { rc = client->ExecDirect(sql); })
    {
    }
    ~ClientRun()
    {
        if (m_thread.joinable() && rc == kRunning)
            m_release();
        Join();
    }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    static constexpr int kRunning = -100;
    std::atomic<int> rc{kRunning};

private:
    std::function<void()> m_release;
    std::thread m_thread;
};

class MySqlDebugTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = mariadbServer();
        if (!server)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        RegisterDefinitionServices();
        manager = Ref<TVNTDBManager>(TVNTObject::Create<TVNTDBManager>());
        RegisterMySqlEngine(manager.get());
        Ref<IVNTDefinition> d = manager->GetDefs()->Add();
        d->SetDriver("MYSQL_DRIVER");
        d->SetName("debug server");
        d->SetAsString("HOSTNAME", server->host);
        d->SetAsString("PORT", std::to_string(server->port));
        d->SetAsString("LOGIN", EncryptDB(server->user));
        d->SetAsString("PASSWORD", EncryptDB(server->password));
        manager->GetConnectionByID("debug server", conn);
        ASSERT_TRUE(conn);
        ASSERT_EQ(conn->connect("", 0), 0);
        db = "vnt_dbg_" + std::to_string(getpid()) + "_" + std::to_string(g_counter++);
        Exec("DROP DATABASE IF EXISTS `" + db + "`");
        Exec("CREATE DATABASE `" + db + "`");
        ASSERT_EQ(conn->SelectDB(db), 0);
        // The limit dialog never shows in a test: a routine too large is given up.
        TVNTMySqlDebugProc::SetLimitAsk(
            [](TVNTConnection *, const std::string &, const TStringList &, TStringList &) { return false; });
    }

    void TearDown() override
    {
        TVNTMySqlDebugProc::SetLimitAsk({});
        for (Ref<IVNTConnection> &c : others)
            c->Disconnect();
        others.clear();
        if (conn) {
            conn->ExecDirect("DROP DATABASE IF EXISTS `" + db + "`");
            conn->Disconnect();
        }
        conn = nullptr;
        if (manager)
            UnregisterMySqlEngine(manager.get());
    }

    // Another session on the test database.
    IVNTConnection *Open()
    {
        Ref<IVNTConnection> c;
        conn->CloneConnection(c);
        EXPECT_TRUE(c);
        others.push_back(c);
        return c.get();
    }

    // A session of another account, without a database.
    IVNTConnection *OpenAs(const std::string &user, const std::string &password)
    {
        Ref<IVNTDefinition> d = manager->GetDefs()->Add();
        d->SetDriver("MYSQL_DRIVER");
        d->SetName("as " + user);
        d->SetAsString("HOSTNAME", server->host);
        d->SetAsString("PORT", std::to_string(server->port));
        d->SetAsString("LOGIN", EncryptDB(user));
        d->SetAsString("PASSWORD", EncryptDB(password));
        Ref<IVNTConnection> c;
        manager->GetConnectionByID("as " + user, c);
        EXPECT_TRUE(c);
        if (!c)
            return nullptr;
        EXPECT_EQ(c->connect("", 0), 0) << Error(c.get());
        others.push_back(c);
        return c.get();
    }

    std::string Error(IVNTConnection *c)
    {
        std::string e;
        c->GetErrorText(e);
        return e;
    }

    void Exec(const std::string &sql)
    {
        const int rc = conn->ExecDirect(sql);
        ASSERT_EQ(rc, 0) << sql << ": " << Error(conn.get());
    }

    TData Rows(const std::string &sql, IVNTConnection *c = nullptr)
    {
        TData rows;
        TStringList info;
        EXPECT_EQ((c ? c : conn.get())->SelectResult(sql, rows, info), 0) << sql;
        return rows;
    }

    std::string Value(const std::string &sql, IVNTConnection *c = nullptr)
    {
        TData rows = Rows(sql, c);
        return rows.size() > 1 && !rows[1].empty() ? rows[1][0] : std::string();
    }

    // The server's own text of a routine or event.
    std::string ShowCreate(const std::string &what, const std::string &name)
    {
        TData rows = Rows("SHOW CREATE " + what + " " + TVNTMySqlEngine::QuoteIdent(name));
        if (rows.size() < 2)
            return std::string();
        std::string all;
        for (std::size_t c = 0; c < rows[0].size() && c < rows[1].size(); ++c)
            all += rows[0][c] + "=" + rows[1][c] + "|";
        return all;
    }

    // Every column the server's catalogue holds of a routine, event or trigger,
    // but when it was made, changed or last ran, and a routine's or event's SHOW
    // CREATE text.
    std::string Catalogue(const std::string &what, const std::string &name)
    {
        std::string all;
        auto add = [&](const std::string &sql) {
            const TData rows = Rows(sql);
            for (std::size_t r = 1; r < rows.size(); ++r)
                for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) {
                    std::string column = rows[0][c];
                    for (char &ch : column)
                        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
                    if (column != "CREATED" && column != "LAST_ALTERED" && column != "LAST_EXECUTED" &&
                        column != "MODIFIED")
                        all += rows[0][c] + "=" + rows[r][c] + "\n";
                }
        };
        const std::string named = "'" + name + "'";
        if (what == "TRIGGER") {
            add("SELECT * FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=DATABASE() AND TRIGGER_NAME=" + named);
            return all;
        }
        if (what == "EVENT") {
            add("SELECT * FROM information_schema.EVENTS WHERE EVENT_SCHEMA=DATABASE() AND EVENT_NAME=" + named);
            add("SELECT *, HEX(comment), HEX(body) FROM mysql.event WHERE db=DATABASE() AND name=" + named);
        } else {
            add("SELECT * FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=DATABASE() AND ROUTINE_NAME=" + named);
            add("SELECT *, HEX(comment), HEX(body) FROM mysql.proc WHERE db=DATABASE() AND name=" + named);
        }
        return all + ShowCreate(what, name);
    }

    std::string SessionId(IVNTConnection *c)
    {
        std::string id;
        c->GetSessionID(id);
        return id;
    }

    // Waits for the state itself; the generous limit only ends a broken run.
    bool WaitFor(const std::function<bool()> &done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    // The debugger's view of the routine's position row with the given stop count.
    bool NextStop(const std::string &session, const std::string &routine, int expected, TData &row)
    {
        return WaitFor([&] {
            row.clear();
            return conn->DebugNextStep(session, routine, std::to_string(expected), row) != 0 && row.size() > 1;
        });
    }

    std::map<std::string, std::string> Values(const std::string &session, const std::string &routine)
    {
        TData rows;
        EXPECT_EQ(conn->DebugReadValues(session, routine, rows), 0);
        std::map<std::string, std::string> r;
        for (std::size_t i = 1; i < rows.size(); ++i)
            r[rows[i][0]] = rows[i][1];
        return r;
    }

    // A dump-form text statement by statement.
    int RunScript(const std::string &text)
    {
        TScriptParser *parser = conn->GetScriptParser();
        parser->Clear();
        if (!parser->ParseScript(std::string_view(text), 0, nullptr, 0))
            return -1;
        for (int i = 0; i < parser->GetScriptCount(); ++i) {
            std::string stmt;
            parser->GetScripts(i, stmt);
            if (const int rc = conn->ExecDirect(stmt))
                return rc;
        }
        return 0;
    }

    // The debugger opens the routine and waits; the client calls it; the debugger
    // attaches to the call at its first statement.
    void Attach(const std::string &session, const std::string &id, IVNTConnection *client, const std::string &sql,
                std::unique_ptr<ClientRun> &run)
    {
        // Asked before the call: the client's connection is busy while it runs.
        const std::string clientId = SessionId(client);
        ASSERT_EQ(conn->DebugStart(session, id), 0) << Error(conn.get());
        ASSERT_EQ(conn->DebugStartStop(session, id, "", ""), 0);
        run = std::make_unique<ClientRun>(client, sql, [this, session, id] { conn->DebugStopWaiting(session, id); });
        TData row;
        ASSERT_TRUE(NextStop(session, id, 0, row));
        ASSERT_EQ(row[1][0], clientId);
        ASSERT_EQ(conn->DebugInit(session, row[1][0], id), 0) << Error(conn.get());
    }

    // Runs `sql` in `client` under the debugger one statement at a time to its
    // end: the positions it stopped at, the statement's result code.
    void StepThrough(const std::string &id, IVNTConnection *client, const std::string &sql, std::vector<int> &stops,
                     int &rc, const std::function<void(int stop)> &atStop = {})
    {
        const std::string session = SessionId(conn.get());
        const std::string clientId = SessionId(client);
        std::unique_ptr<ClientRun> run;
        ASSERT_NO_FATAL_FAILURE(Attach(session, id, client, sql, run));
        for (int stop = 1;; ++stop) {
            ASSERT_LT(stop, 200);
            ASSERT_EQ(conn->DebugStep(session, clientId, id), 0) << Error(conn.get());
            TData row;
            ASSERT_TRUE(NextStop(session, id, stop, row)) << "stop " << stop;
            if (row[1][5] == "1")
                break;
            stops.push_back(std::atoi(row[1][1].c_str()));
            if (atStop)
                atStop(stop);
        }
        ASSERT_EQ(conn->DebugDelFlowEntries(session), 0);
        run->Join();
        rc = run->rc;
        EXPECT_TRUE(WaitFor([&] { return conn->DebugCheckProcessEntry(session) == 0; }));
        ASSERT_EQ(conn->DebugEnd(session, id), 0);
    }

    // The OUT values of a call, joined with "|".
    std::string CallResult(IVNTConnection *c, const std::string &call, const std::string &outs)
    {
        EXPECT_EQ(c->ExecDirect(call), 0) << call << ": " << Error(c);
        TData rows = Rows("SELECT CONCAT_WS('|'," + outs + ")", c);
        return rows.size() > 1 && !rows[1].empty() ? rows[1][0] : std::string("(none)");
    }

    int Install()
    {
        const int rc = conn->InstallRepository();
        EXPECT_EQ(rc, 0) << Error(conn.get());
        return rc;
    }

    int RoutineId(const std::string &name)
    {
        return std::atoi(Value("select feld_1 from vnt_tab3 where feld_3='" + name + "'").c_str());
    }

    std::optional<MariaDbServer> server;
    Ref<TVNTDBManager> manager;
    Ref<IVNTConnection> conn;
    std::vector<Ref<IVNTConnection>> others;
    std::string db;
};

namespace mysql_debug_mariadb_test {

// The routines of the server's own sys schema script: name, kind and CREATE text.
struct SysRoutine {
    std::string name;
    bool function = false;
    std::string text;
};

std::vector<SysRoutine> sysRoutines()
{
    std::ifstream in("/usr/share/mysql/mysql_sys_schema.sql");
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string all = ss.str();
    std::vector<SysRoutine> r;
    const std::string head = "CREATE DEFINER='mariadb.sys'@'localhost' ";
    for (std::size_t p = all.find(head); p != std::string::npos; p = all.find(head, p + 1)) {
        // The body's END stands at a line start, the delimiter behind it.
        std::size_t end = 0;
        for (std::size_t e = all.find("\nEND", p); e != std::string::npos && !end; e = all.find("\nEND", e + 1))
            if (all.compare(all.find_first_not_of(' ', e + 4), 2, "$$") == 0)
                end = e + 1;
        if (end == 0)
            break;
        SysRoutine s;
        s.text = "CREATE " + all.substr(p + head.size(), end + 3 - p - head.size());
        std::istringstream words(s.text);
        std::string create, kind;
        words >> create >> kind >> s.name;
        s.function = kind == "FUNCTION";
        if (!s.name.empty() && s.name.back() == '(')
            s.name.pop_back();
        if (const std::size_t paren = s.name.find('('); paren != std::string::npos)
            s.name.resize(paren);
        r.push_back(s);
    }
    return r;
}

} // namespace mysql_debug_mariadb_test
using namespace ::mysql_debug_mariadb_test;

TEST_F(MySqlDebugTest, RepositoryInstalledTwiceRemovedAndRemovedWhenAbsent)
{
    std::string version;
    Ref<IVNTConnectionMeta> meta = conn->GetMeta();
    EXPECT_FALSE(meta->HasRepository(version));
    ASSERT_EQ(Install(), 0);
    EXPECT_TRUE(meta->HasRepository(version));
    EXPECT_EQ(version, "2.1");
    const std::string tables = "select count(*) from information_schema.TABLES where TABLE_SCHEMA=DATABASE() and "
                               "TABLE_NAME like 'vnt\\_tab%'";
    EXPECT_EQ(Value(tables), "9");
    EXPECT_EQ(Value("select count(*) from information_schema.ROUTINES where ROUTINE_SCHEMA=DATABASE() and "
                    "ROUTINE_NAME='vnt_sp1'"),
              "1");
    // The helper runs with the installing account's rights.
    EXPECT_EQ(Value("select DEFINER from information_schema.ROUTINES where ROUTINE_SCHEMA=DATABASE() and "
                    "ROUTINE_NAME='vnt_sp1'"),
              Value("select CURRENT_USER()"));
    // A second install keeps the tables; the helper exists, which the server reports.
    EXPECT_EQ(conn->InstallRepository(), 1304);
    EXPECT_EQ(Value(tables), "9");
    EXPECT_TRUE(meta->HasRepository(version));
    EXPECT_EQ(conn->UnInstallRepository(), 0);
    EXPECT_EQ(Value(tables), "0");
    EXPECT_FALSE(meta->HasRepository(version));
    EXPECT_EQ(conn->UnInstallRepository(), 0);
    // The protocol's checks tell a missing repository from an empty one.
    EXPECT_EQ(conn->DebugCheckFlowEntry("1"), -1);
    ASSERT_EQ(Install(), 0);
    EXPECT_EQ(conn->DebugCheckFlowEntry("1"), 0);
    EXPECT_EQ(conn->DebugCheckProcessEntry("1"), 0);
}

TEST_F(MySqlDebugTest, SysSchemaRoutinesGoToTheirDebugVersionsAndBackUnchanged)
{
    const std::vector<SysRoutine> routines = sysRoutines();
    ASSERT_GT(routines.size(), 40u);
    // As the server's script makes them: a utf8mb3 client in a utf8mb3 database.
    Exec("ALTER DATABASE `" + db + "` CHARACTER SET utf8mb3 COLLATE utf8mb3_general_ci");
    ASSERT_EQ(Install(), 0);
    Ref<IVNTDebugProc> proc = conn->GetMeta()->GetDebugProc();
    auto *dp = dynamic_cast<TVNTMySqlDebugProc *>(proc.get());
    ASSERT_NE(dp, nullptr);
    auto *my = dynamic_cast<TVNTMySql *>(conn.get());
    ASSERT_NE(my, nullptr);
    int debugged = 0, tooLarge = 0;
    for (const SysRoutine &r : routines) {
        SCOPED_TRACE(r.name);
        Exec("SET NAMES utf8mb3");
        Exec(r.text);
        Exec("SET NAMES utf8mb4");
        const std::string what = r.function ? "FUNCTION" : "PROCEDURE";
        const std::string kind = r.function ? "Func_Proc" : "Proc_Proc";
        const std::string before = ShowCreate(what, r.name);
        ASSERT_FALSE(before.empty());
        if (r.function) {
            // The server refuses a function's debug version; the function stays.
            EXPECT_NE(conn->CreateDebugVersion(kind, r.name, 0), 0);
            std::string info;
            conn->GetCmdInfo(info);
            EXPECT_NE(info.find("function"), std::string::npos) << info;
            EXPECT_EQ(ShowCreate(what, r.name), before);
            // The conversion still goes there and back through the server.
            std::string script, definer, again, info2;
            ASSERT_EQ(my->ReadRoutine(true, r.name, script, false, definer), 0);
            ASSERT_TRUE(dp->DebugVersion(std::string_view(script), "1000", definer, false)) << dp->Failure();
            const std::string debugText = dp->Text();
            Exec("DROP FUNCTION " + r.name);
            // Run as the engine runs a debug version: under the routine's own client character set.
            Exec("SET NAMES utf8mb3");
            ASSERT_EQ(RunScript(debugText), 0) << Error(conn.get());
            Exec("SET NAMES utf8mb4");
            ASSERT_EQ(my->ReadRoutine(true, r.name, again, false, definer), 0);
            EXPECT_EQ(again, debugText);
            TIntVector positions;
            ASSERT_TRUE(dp->OriginalVersion(std::string_view(again), "", definer, positions, false));
            EXPECT_EQ(dp->Text(), script);
            const std::string back = dp->Text();
            Exec("DROP FUNCTION " + r.name);
            Exec("SET NAMES utf8mb3");
            ASSERT_EQ(RunScript(back), 0) << Error(conn.get());
            Exec("SET NAMES utf8mb4");
            EXPECT_EQ(ShowCreate(what, r.name), before);
            continue;
        }
        const int rc = conn->CreateDebugVersion(kind, r.name, 0);
        if (rc == 7) {
            // Too large for the limit; given up in the dialog.
            ++tooLarge;
            EXPECT_EQ(ShowCreate(what, r.name), before);
            continue;
        }
        {
            ASSERT_EQ(rc, 0) << Error(conn.get());
            ++debugged;
            EXPECT_NE(ShowCreate(what, r.name).find("call dbg_"), std::string::npos);
            std::string name = r.name, original;
            int id = 0;
            TIntVector positions;
            ASSERT_EQ(conn->CreateOriginalVersion(kind, name, id, true, positions, original), 0);
            EXPECT_GT(id, 0);
            EXPECT_FALSE(positions.empty());
            EXPECT_EQ(original.find("call dbg_"), std::string::npos);
            positions.clear();
            ASSERT_EQ(conn->CreateOriginalVersion(kind, name, id, false, positions, original), 0)
                << Error(conn.get());
            EXPECT_EQ(ShowCreate(what, r.name), before);
            EXPECT_EQ(Value("select count(*) from information_schema.ROUTINES where ROUTINE_SCHEMA=DATABASE() and "
                            "ROUTINE_NAME='dbg_" +
                            std::to_string(id) + "'"),
                      "0");
        }
    }
    EXPECT_GT(debugged, 20);
    EXPECT_EQ(Value("select count(*) from vnt_tab3"), "0");
    EXPECT_EQ(Value("select count(*) from vnt_tab4"), "0");
    RecordProperty("too_large", tooLarge);
}

TEST_F(MySqlDebugTest, ProcedureSteppedFromASecondSession)
{
    Exec("CREATE TABLE log (v INT)");
    const std::string name = "odd `proc";
    Exec("CREATE PROCEDURE `odd ``proc`(IN n INT, OUT `my var` INT)\n"
         "BEGIN\n"
         "  DECLARE i INT DEFAULT 0;\n"
         "  DECLARE `x``y z` INT DEFAULT 0;\n"
         "  WHILE i < n DO\n"
         "    SET i = i + 1;\n"
         "    SET `x``y z` = `x``y z` + i;\n"
         "  END WHILE;\n"
         "  SET `my var` = `x``y z`;\n"
         "  INSERT INTO log VALUES (`my var`);\n"
         "END");
    const std::string before = ShowCreate("PROCEDURE", name);
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", name, 0), 0) << Error(conn.get());
    const std::string id = std::to_string(RoutineId(name));
    std::string n = name, original;
    int routineId = 0;
    TIntVector positions;
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", n, routineId, true, positions, original), 0);
    const int addX = static_cast<int>(original.find("SET `x``y z` = `x``y z` + i"));
    const int insert = static_cast<int>(original.find("INSERT INTO log"));
    ASSERT_NE(std::find(positions.begin(), positions.end(), addX), positions.end());
    ASSERT_NE(std::find(positions.begin(), positions.end(), insert), positions.end());
    TData vars;
    ASSERT_EQ(conn->DebugReadVars(id, vars), 0);
    EXPECT_EQ(vars.size(), 5u); // titles and n, my var, i, x`y z

    const std::string session = SessionId(conn.get());
    IVNTConnection *client = Open();
    const std::string clientId = SessionId(client);
    std::unique_ptr<ClientRun> run;
    ASSERT_NO_FATAL_FAILURE(Attach(session, id, client, "CALL `odd ``proc`(3, @r)", run));
    EXPECT_EQ(conn->DebugCheckFlowEntry(session), 1);
    EXPECT_EQ(conn->DebugCheckProcessEntry(session), 1);
    TData row;

    // Statement by statement up to the first addition.
    int stop = 0;
    do {
        ASSERT_EQ(conn->DebugStep(session, clientId, id), 0);
        ASSERT_TRUE(NextStop(session, id, ++stop, row)) << "stop " << stop;
        ASSERT_LT(stop, 10);
    } while (std::atoi(row[1][1].c_str()) != addX);
    auto values = Values(session, id);
    EXPECT_EQ(values["i"], "1");
    EXPECT_EQ(values["x`y z"], "0");

    // A changed value is taken when the routine goes on, and the routine uses it.
    ASSERT_EQ(conn->DebugWriteValues(session, id, "x`y z", "100"), 0);
    ASSERT_EQ(conn->DebugStep(session, clientId, id), 0);
    ASSERT_TRUE(NextStop(session, id, ++stop, row));
    ASSERT_EQ(conn->DebugDelDebugVars(session, id), 0);
    EXPECT_EQ(Values(session, id)["x`y z"], "101");

    // Run to a breakpoint.
    ASSERT_EQ(conn->DebugRefreshBreakpoints(session, id, TIntVector{insert}), 0);
    ASSERT_EQ(conn->DebugStartPause(session, clientId, id), 0);
    ASSERT_TRUE(NextStop(session, id, ++stop, row));
    EXPECT_EQ(std::atoi(row[1][1].c_str()), insert);
    EXPECT_EQ(Values(session, id)["my var"], "106");

    // Run to the end: the position row reports the routine finished.
    ASSERT_EQ(conn->DebugRefreshBreakpoints(session, id, TIntVector{}), 0);
    ASSERT_EQ(conn->DebugStartPause(session, clientId, id), 0);
    ASSERT_TRUE(WaitFor([&] {
        row.clear();
        return conn->DebugNextStep(session, id, std::to_string(stop + 1), row) != 0 && row.size() > 1 &&
               row[1][5] == "1";
    }));
    ASSERT_EQ(conn->DebugDelFlowEntries(session), 0);
    run->Join();
    EXPECT_EQ(run->rc, 0) << Error(client);
    EXPECT_EQ(Value("SELECT @r", client), "106");
    EXPECT_EQ(Value("SELECT v FROM log"), "106");
    EXPECT_TRUE(WaitFor([&] { return conn->DebugCheckProcessEntry(session) == 0; }));
    ASSERT_EQ(conn->DebugEnd(session, id), 0);
    EXPECT_EQ(Value("select count(*) from vnt_tab1"), "0");
    EXPECT_EQ(Value("select count(*) from vnt_tab2"), "0");

    positions.clear();
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", n, routineId, false, positions, original), 0);
    EXPECT_EQ(ShowCreate("PROCEDURE", name), before);
}

TEST_F(MySqlDebugTest, StopRequestEndsTheSessionAndTheRoutineRunsOn)
{
    Exec("CREATE TABLE log (v INT)");
    Exec("CREATE PROCEDURE p_stop()\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  SET i = 1;\n  SET i = 2;\n"
         "  INSERT INTO log VALUES (i);\nEND");
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_stop", 0), 0) << Error(conn.get());
    IVNTConnection *client = Open();
    const std::string clientId = SessionId(client);
    const std::string session = SessionId(conn.get());
    {
        const std::string id = std::to_string(RoutineId("p_stop"));
        EXPECT_EQ(conn->DebugStopRunning(session, clientId, id), -2);
        std::unique_ptr<ClientRun> run;
        ASSERT_NO_FATAL_FAILURE(Attach(session, id, client, "CALL p_stop()", run));
        ASSERT_EQ(conn->DebugStep(session, clientId, id), 0);
        TData row;
        ASSERT_TRUE(NextStop(session, id, 1, row));
        EXPECT_EQ(conn->DebugStopRunning(session, clientId, id), 0);
        run->Join();
        // The routine itself ran on.
        EXPECT_EQ(run->rc, 0) << Error(client);
        EXPECT_EQ(Value("SELECT v FROM log"), "2");
        EXPECT_EQ(Value("select feld_10 from vnt_tab1 where feld_3='L' and feld_4=" + id), "-36");
        EXPECT_EQ(conn->DebugStopRunning(session, clientId, id), -2);
        ASSERT_EQ(conn->DebugStopWaiting(session, id), 0);
        EXPECT_EQ(conn->DebugCheckFlowEntry(session), 0);
        ASSERT_EQ(conn->DebugEnd(session, id), 0);
    }
    // The next run of the routine in the same client session is followed afresh.
    const std::string id = std::to_string(RoutineId("p_stop"));
    std::unique_ptr<ClientRun> run;
    ASSERT_NO_FATAL_FAILURE(Attach(session, id, client, "CALL p_stop()", run));
    ASSERT_EQ(conn->DebugStep(session, clientId, id), 0);
    TData row;
    ASSERT_TRUE(NextStop(session, id, 1, row));
    ASSERT_EQ(conn->DebugStopWaiting(session, id), 0);
    run->Join();
    EXPECT_EQ(run->rc, 0) << Error(client);
}

TEST_F(MySqlDebugTest, ErrorUnderTheDebuggerReachesTheCaller)
{
    Exec("CREATE PROCEDURE p_err()\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  SET i = 1;\n"
         "  SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'boom';\nEND");
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_err", 0), 0) << Error(conn.get());
    IVNTConnection *client = Open();
    const std::string clientId = SessionId(client);
    const std::string session = SessionId(conn.get());
    // Without a debugger the error reaches the caller as it would without the debug version.
    EXPECT_NE(client->ExecDirect("CALL p_err()"), 0);
    EXPECT_NE(Error(client).find("boom"), std::string::npos) << Error(client);
    {
        // Under the debugger the error still reaches the caller; the debugger sees it first.
        const std::string id = std::to_string(RoutineId("p_err"));
        std::unique_ptr<ClientRun> run;
        ASSERT_NO_FATAL_FAILURE(Attach(session, id, client, "CALL p_err()", run));
        ASSERT_EQ(conn->DebugStartPause(session, clientId, id), 0);
        TData row;
        ASSERT_TRUE(WaitFor([&] {
            row.clear();
            return conn->DebugNextStep(session, id, "1", row) != 0 && row.size() > 1 && row[1][5] == "1";
        }));
        EXPECT_EQ(row[1][6], "-1");
        ASSERT_EQ(conn->DebugDelFlowEntries(session), 0);
        run->Join();
        EXPECT_NE(run->rc, 0);
        EXPECT_NE(Error(client).find("boom"), std::string::npos) << Error(client);
        ASSERT_EQ(conn->DebugEnd(session, id), 0);
    }
}

TEST_F(MySqlDebugTest, EventDebuggedAndTriggerRefused)
{
    Exec("CREATE TABLE log (v INT)");
    Exec("CREATE TABLE t (a INT)");
    Exec("CREATE TRIGGER trg BEFORE INSERT ON t FOR EACH ROW\nBEGIN\n  SET NEW.a = NEW.a + 1;\nEND");
    Exec("CREATE EVENT ev ON SCHEDULE EVERY 1 SECOND ON COMPLETION PRESERVE DISABLE DO\nBEGIN\n"
         "  DECLARE n INT DEFAULT 5;\n  INSERT INTO log VALUES (n);\nEND");
    ASSERT_EQ(Install(), 0);

    const std::string trigger = "select ACTION_STATEMENT from information_schema.TRIGGERS where "
                                "TRIGGER_SCHEMA=DATABASE() and TRIGGER_NAME='trg'";
    const std::string triggerBefore = Value(trigger);
    EXPECT_NE(conn->CreateDebugVersion("Trigger", "trg", 0), 0);
    std::string info;
    conn->GetCmdInfo(info);
    EXPECT_NE(info.find("trigger"), std::string::npos) << info;
    EXPECT_EQ(Value(trigger), triggerBefore);
    EXPECT_EQ(Value("select count(*) from vnt_tab3"), "0");

    const std::string event = Value("SELECT CURRENT_USER()") + ":ev";
    const std::string before = ShowCreate("EVENT", "ev");
    ASSERT_EQ(conn->CreateDebugVersion("DBEvent", event, 0), 0) << Error(conn.get());
    const std::string id = std::to_string(RoutineId(event));
    const std::string session = SessionId(conn.get());
    ASSERT_EQ(conn->DebugStart(session, id), 0) << Error(conn.get());
    ASSERT_EQ(conn->DebugStartStop(session, id, "", ""), 0);
    Exec("ALTER EVENT ev ENABLE");
    TData row;
    ASSERT_TRUE(NextStop(session, id, 0, row));
    const std::string clientId = row[1][0];
    ASSERT_EQ(conn->DebugInit(session, clientId, id), 0) << Error(conn.get());
    Exec("ALTER EVENT ev DISABLE");
    ASSERT_EQ(conn->DebugStep(session, clientId, id), 0);
    ASSERT_TRUE(NextStop(session, id, 1, row));
    EXPECT_EQ(Values(session, id)["n"], "5");
    ASSERT_EQ(conn->DebugStartPause(session, clientId, id), 0);
    ASSERT_TRUE(WaitFor([&] {
        row.clear();
        return conn->DebugNextStep(session, id, "2", row) != 0 && row.size() > 1 && row[1][5] == "1";
    }));
    ASSERT_EQ(conn->DebugDelFlowEntries(session), 0);
    EXPECT_TRUE(WaitFor([&] { return conn->DebugCheckProcessEntry(session) == 0; }));
    EXPECT_EQ(Value("SELECT v FROM log LIMIT 1"), "5");
    ASSERT_EQ(conn->DebugStopWaiting(session, id), 0);
    ASSERT_EQ(conn->DebugEnd(session, id), 0);

    std::string name = event, original;
    int routineId = 0;
    TIntVector positions;
    ASSERT_EQ(conn->CreateOriginalVersion("DBEvent", name, routineId, false, positions, original), 0)
        << Error(conn.get());
    EXPECT_EQ(ShowCreate("EVENT", "ev"), before);
}

TEST_F(MySqlDebugTest, AFailedDebugVersionLeavesTheOriginal)
{
    // A body the instrumenter cannot follow (no BEGIN ... END block).
    Exec("CREATE PROCEDURE p_clash(IN n INT) SET @x = n");
    const std::string before = ShowCreate("PROCEDURE", "p_clash");
    ASSERT_EQ(Install(), 0);
    EXPECT_NE(conn->CreateDebugVersion("Proc_Proc", "p_clash", 0), 0);
    EXPECT_EQ(ShowCreate("PROCEDURE", "p_clash"), before);
    EXPECT_EQ(Value("select count(*) from vnt_tab3"), "0");
    EXPECT_EQ(Value("select count(*) from vnt_tab4"), "0");
    EXPECT_EQ(Value("select count(*) from information_schema.ROUTINES where ROUTINE_SCHEMA=DATABASE() and "
                    "ROUTINE_NAME like 'dbg\\_%'"),
              "0");
    // Restoring a routine that has no debug version does nothing.
    std::string name = "p_clash", original;
    int id = -1;
    TIntVector positions;
    EXPECT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, id, false, positions, original), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(ShowCreate("PROCEDURE", "p_clash"), before);
}

TEST_F(MySqlDebugTest, CallScriptsAndArgumentsThatAreNoIds)
{
    ASSERT_EQ(Install(), 0);
    std::string script;
    TStringList params;
    params.Add("5", 3);
    params.Add("<NULL>", 0);
    params.Add("<TODAY>", 0);
    ASSERT_EQ(conn->DebugCreateScript(3, "f", params, script), 0);
    EXPECT_EQ(script, "SELECT f(5,NULL,CURDATE())");
    EXPECT_EQ(conn->DebugCreateScript(18, "e", params, script), 4);
    script.clear();
    TStringList quoted;
    quoted.Add("it's", 253);
    ASSERT_EQ(conn->DebugCreateScript(5, "p", quoted, script), 0);
    EXPECT_EQ(script, "CALL p('it''s')");

    // Ids are numbers or nothing reaches the server.
    EXPECT_NE(conn->DebugStep("1 or 1=1", "2", "3"), 0);
    EXPECT_NE(conn->DebugDelFlowEntries("1; drop table vnt_tab2"), 0);
    EXPECT_EQ(conn->DebugCheckFlowEntry("x"), -1);
    EXPECT_EQ(Value("select count(*) from information_schema.TABLES where TABLE_SCHEMA=DATABASE() and "
                    "TABLE_NAME='vnt_tab2'"),
              "1");
    // Names and values are values, whatever they hold.
    ASSERT_EQ(conn->DebugWriteValues("1", "7", "a'b", "x\\'); drop table vnt_tab2; --"), 0);
    EXPECT_EQ(Value("select concat(feld_2,'|',feld_3) from vnt_tab7"), "a'b|x\\'); drop table vnt_tab2; --");
    // A session of another account is not followed without the right to see it.
    EXPECT_EQ(conn->DebugInit("1", "999999", "7"), 1227);
}

// A routine keeps what it computes through its debug version and back: created
// by a latin1 client, or holding text latin1 cannot, in a database whose default
// is latin1, under strict and under no SQL mode. The server's own SHOW CREATE
// and the routine's results are the judges.
TEST_F(MySqlDebugTest, CharacterSetsOfTheRoutineSurviveTheDebugVersionAndTheWayBack)
{
    Exec("ALTER DATABASE `" + db + "` CHARACTER SET latin1 COLLATE latin1_swedish_ci");
    ASSERT_EQ(Install(), 0);
    struct Case {
        const char *name;
        const char *names;   // the client's character set when the routine is created
        const char *sqlMode; // of the session that creates the routine and its debug version
        std::string body;    // in the bytes of that character set
        std::string expected;
    } cases[] = {
        {"latin1 client", "latin1", "STRICT_TRANS_TABLES",
         "  SET n = LENGTH('\xe9');\n  SET h = HEX('\xe9');\n", "1|E9"},
        {"text latin1 cannot hold, no SQL mode", "utf8mb4", "",
         "  DECLARE s VARCHAR(10) CHARACTER SET utf8mb4;\n  SET s = '\xe6\x97\xa5\xe6\x9c\xac';\n"
         "  SET n = CHAR_LENGTH(s);\n  SET h = HEX(s);\n",
         "2|E697A5E69CAC"},
        {"text latin1 cannot hold, strict", "utf8mb4", "STRICT_ALL_TABLES",
         "  DECLARE s VARCHAR(10) CHARACTER SET utf8mb4;\n  SET s = '\xe6\x97\xa5\xe6\x9c\xac';\n"
         "  SET n = CHAR_LENGTH(s);\n  SET h = HEX(s);\n",
         "2|E697A5E69CAC"},
    };
    IVNTConnection *client = Open();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "p_cs" + std::to_string(++n);
        Exec(std::string("SET SESSION sql_mode='") + c.sqlMode + "'");
        Exec(std::string("SET NAMES ") + c.names);
        Exec("CREATE PROCEDURE " + name + "(OUT n INT, OUT h VARCHAR(40))\nBEGIN\n" + c.body + "END");
        Exec("SET NAMES utf8mb4");
        const std::string call = "CALL " + name + "(@n,@h)";
        const std::string before = ShowCreate("PROCEDURE", name);
        ASSERT_EQ(CallResult(client, call, "@n,@h"), c.expected);

        ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", name, 0), 0) << Error(conn.get());
        const std::string debug = ShowCreate("PROCEDURE", name);
        ASSERT_NE(debug.find("call dbg_"), std::string::npos);
        for (const char *column : {"character_set_client=", "collation_connection=", "Database Collation="}) {
            const std::size_t b = before.find(column), d = debug.find(column);
            ASSERT_NE(b, std::string::npos);
            EXPECT_EQ(debug.substr(d, debug.find('|', d) - d), before.substr(b, before.find('|', b) - b));
        }
        // Without a debugger and under one, the debug version computes what the original does.
        EXPECT_EQ(CallResult(client, call, "@n,@h"), c.expected);
        const std::string id = std::to_string(RoutineId(name));
        std::vector<int> stops;
        int rc = -1;
        ASSERT_NO_FATAL_FAILURE(StepThrough(id, client, call, stops, rc));
        EXPECT_EQ(rc, 0) << Error(client);
        EXPECT_EQ(Value("SELECT CONCAT_WS('|',@n,@h)", client), c.expected);

        std::string n2 = name, original;
        int routineId = 0;
        TIntVector positions;
        ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", n2, routineId, false, positions, original), 0)
            << Error(conn.get());
        EXPECT_EQ(ShowCreate("PROCEDURE", name), before);
        EXPECT_EQ(CallResult(client, call, "@n,@h"), c.expected);
    }
    Exec("SET SESSION sql_mode=DEFAULT");
}

// While variables hold values latin1 cannot hold (in a latin1 database, strict),
// or bytes no character set can, the routine still stops at every statement and
// shows every value; values typed in the debugger reach the routine.
TEST_F(MySqlDebugTest, EveryValueIsShownAndEveryStopTaken)
{
    Exec("ALTER DATABASE `" + db + "` CHARACTER SET latin1 COLLATE latin1_swedish_ci");
    Exec("CREATE TABLE words (w VARCHAR(40) CHARACTER SET utf8mb4)");
    Exec("INSERT INTO words VALUES ('Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac'), ('zwei')");
    Exec("CREATE PROCEDURE p_values(OUT r VARCHAR(200) CHARACTER SET utf8mb4)\nBEGIN\n"
         "  DECLARE u VARCHAR(20) CHARACTER SET utf8mb4 DEFAULT '';\n"
         "  DECLARE b VARBINARY(8);\n"
         "  DECLARE w VARCHAR(40) CHARACTER SET utf8mb4;\n"
         "  DECLARE done INT DEFAULT 0;\n"
         "  DECLARE c CURSOR FOR SELECT words.w FROM words ORDER BY words.w;\n"
         "  DECLARE CONTINUE HANDLER FOR NOT FOUND SET done = 1;\n"
         "  SET u = '\xe6\x97\xa5\xe6\x9c\xac';\n"
         "  SET b = X'C3FF00';\n"
         "  SET r = '';\n"
         "  OPEN c;\n"
         "  l: LOOP\n"
         "    FETCH c INTO w;\n"
         "    IF done THEN LEAVE l; END IF;\n"
         "    SET r = CONCAT(r, w, ';');\n"
         "  END LOOP;\n"
         "  CLOSE c;\n"
         "  SET r = CONCAT(r, u, ';', HEX(b));\n"
         "END");
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_values", 0), 0) << Error(conn.get());
    const std::string id = std::to_string(RoutineId("p_values"));
    std::string name = "p_values", original;
    int routineId = 0;
    TIntVector positions;
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, true, positions, original), 0);
    auto at = [&](const std::string &stmt) { return static_cast<int>(original.find(stmt)); };
    const std::string session = SessionId(conn.get());
    IVNTConnection *client = Open();
    std::vector<int> stops;
    std::map<int, std::map<std::string, std::string>> seen;
    int rc = -1;
    ASSERT_NO_FATAL_FAILURE(StepThrough(id, client, "CALL p_values(@r)", stops, rc, [&](int stop) {
        seen[stop] = Values(session, id);
        // At the CONCAT of the last line, new values for the text and the bytes.
        if (static_cast<int>(stops.back()) == at("SET r = CONCAT(r, u")) {
            EXPECT_EQ(conn->DebugWriteValues(session, id, "u", "\xe4\xb8\xad\xe6\x96\x87"), 0);
            EXPECT_EQ(conn->DebugWriteValues(session, id, "b", "0x4142"), 0);
        }
    }));
    EXPECT_EQ(rc, 0) << Error(client);
    // Every statement stops, the loop's once per row and once more at its end.
    const int fetch = at("FETCH c"), concat = at("SET r = CONCAT(r, w");
    const std::vector<int> expected = {at("SET u ="),    at("SET b ="),   at("SET r = ''"), at("OPEN c"),
                                       at("l: LOOP"),    fetch,           at("IF done"),    concat,
                                       fetch,            at("IF done"),   concat,           fetch,
                                       at("IF done"),    at("CLOSE c"),   at("SET r = CONCAT(r, u"),
                                       static_cast<int>(original.rfind("END"))};
    EXPECT_EQ(stops, expected);
    // The values: text latin1 cannot hold, bytes as hex digits, the rows as they are.
    ASSERT_GE(seen.size(), 8u);
    EXPECT_EQ(seen[3]["u"], "\xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(seen[3]["b"], "0xC3FF00");
    EXPECT_EQ(seen[8]["w"], "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac");
    EXPECT_EQ(Value("SELECT @r", client),
              "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac;zwei;\xe4\xb8\xad\xe6\x96\x87;4142");
}

// A counter of the statement before (ROW_COUNT(), FOUND_ROWS(), LAST_INSERT_ID())
// reads the same in the original, in the debug version and under the debugger.
TEST_F(MySqlDebugTest, CountersOfTheStatementBeforeReadTheSame)
{
    Exec("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, a INT)");
    Exec("INSERT INTO t (a) VALUES (1),(2),(3)");
    Exec("CREATE PROCEDURE p_counts(OUT r VARCHAR(100))\nBEGIN\n"
         "  DECLARE a, b, c, d INT DEFAULT 0;\n"
         "  DECLARE x INT;\n"
         "  UPDATE t SET t.a = t.a + 1;\n"
         "  SET a = ROW_COUNT();\n"
         "  SELECT SQL_CALC_FOUND_ROWS t.a INTO x FROM t LIMIT 1;\n"
         "  SET b = FOUND_ROWS();\n"
         "  INSERT INTO t (a) VALUES (9);\n"
         "  SET c = LAST_INSERT_ID();\n"
         "  DELETE FROM t WHERE t.a = 9;\n"
         "  IF ROW_COUNT() = 1 THEN\n"
         "    SET d = 1;\n"
         "  END IF;\n"
         "  SET r = CONCAT_WS(',', a, b, c, d);\n"
         "END");
    IVNTConnection *client = Open();
    const std::string expected = CallResult(client, "CALL p_counts(@r)", "@r");
    ASSERT_EQ(expected.substr(0, 6), "3,3,4,");
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_counts", 0), 0) << Error(conn.get());
    EXPECT_EQ(CallResult(client, "CALL p_counts(@r)", "@r").substr(0, 5), "3,3,5");
    std::vector<int> stops;
    int rc = -1;
    ASSERT_NO_FATAL_FAILURE(StepThrough(std::to_string(RoutineId("p_counts")), client, "CALL p_counts(@r)", stops, rc));
    EXPECT_EQ(rc, 0) << Error(client);
    EXPECT_EQ(Value("SELECT @r", client).substr(0, 5), "3,3,6");
    EXPECT_EQ(Value("SELECT SUBSTRING_INDEX(@r, ',', -1)", client), "1");
}

// Routines that use the names the debug version generates, or the marker's words
// in a comment, are debugged like any other; a refused function says why.
TEST_F(MySqlDebugTest, RoutinesWithTheGeneratedNamesOrTheMarkerAreDebugged)
{
    Exec("CREATE PROCEDURE p_names(IN dbgv_1 INT, OUT v0 INT)\n"
         "COMMENT '-- Warning! Do not remove or edit this source.'\nBEGIN\n"
         "  DECLARE dbgv_25 INT DEFAULT 2;\n"
         "  DECLARE `line\nbreak` INT DEFAULT 3;\n"
         "  -- Warning! Do not remove or edit this source.\n"
         "  SET v0 = dbgv_1 * dbgv_25 + `line\nbreak`;\n"
         "END");
    Exec("CREATE FUNCTION f_plain(a INT) RETURNS INT DETERMINISTIC\nBEGIN\n  RETURN a + 1;\nEND");
    ASSERT_EQ(Install(), 0);
    IVNTConnection *client = Open();
    const std::string before = ShowCreate("PROCEDURE", "p_names");
    ASSERT_EQ(CallResult(client, "CALL p_names(5, @v)", "@v"), "13");
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_names", 0), 0) << Error(conn.get());
    EXPECT_EQ(CallResult(client, "CALL p_names(5, @v)", "@v"), "13");
    const std::string id = std::to_string(RoutineId("p_names"));
    // The source view shows the original only, also where a name spans lines.
    std::string name = "p_names", original;
    int routineId = 0;
    TIntVector positions;
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, true, positions, original), 0);
    EXPECT_EQ(original.find("call dbg_"), std::string::npos) << original;
    EXPECT_EQ(positions.size(), 2u);
    std::vector<int> stops;
    int rc = -1;
    const std::string session = SessionId(conn.get());
    std::map<std::string, std::string> values;
    ASSERT_NO_FATAL_FAILURE(StepThrough(id, client, "CALL p_names(5, @v)", stops, rc,
                                        [&](int) { values = Values(session, id); }));
    EXPECT_EQ(rc, 0) << Error(client);
    EXPECT_EQ(Value("SELECT @v", client), "13");
    EXPECT_EQ(values["dbgv_1"], "5");
    EXPECT_EQ(values["dbgv_25"], "2");
    EXPECT_EQ(values["line\nbreak"], "3");
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0);
    EXPECT_EQ(ShowCreate("PROCEDURE", "p_names"), before);

    // A second debug version of a debug version is refused.
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_names", 0), 0);
    EXPECT_NE(conn->CreateDebugVersion("Proc_Proc", "p_names", 0), 0);
    std::string info;
    conn->GetCmdInfo(info);
    EXPECT_NE(info.find("Already a debug version"), std::string::npos) << info;

    // The server's reason, not an empty pair of parentheses.
    EXPECT_NE(conn->CreateDebugVersion("Func_Proc", "f_plain", 0), 0);
    conn->GetCmdInfo(info);
    EXPECT_EQ(info.find("()"), std::string::npos) << info;
    EXPECT_NE(info.find("not allowed"), std::string::npos) << info;
}

// Every parameter has its place in the generated call: an empty value is NULL,
// or a variable named after the parameter where the routine writes one back.
TEST_F(MySqlDebugTest, EmptyParameterValuesKeepTheirPlaceInTheCall)
{
    Exec("CREATE PROCEDURE p_args(IN a INT, OUT b INT, INOUT c VARCHAR(10), IN `d e` VARCHAR(10))\nBEGIN\n"
         "  SET b = IFNULL(a, -1);\nEND");
    ASSERT_EQ(Install(), 0);
    struct Case {
        std::vector<std::string> values;
        const char *call;
    } cases[] = {
        {{"4", "", "", ""}, "CALL p_args(4,@b,@c,NULL)"},
        {{"", "@out", "@cv", "y"}, "CALL p_args(NULL,@out,@cv,'y')"},
        {{"", "", "", ""}, "CALL p_args(NULL,@b,@c,NULL)"},
    };
    for (const Case &c : cases) {
        TStringList params;
        for (std::size_t i = 0; i < c.values.size(); ++i)
            params.Add(c.values[i], i == 0 || i == 1 ? 3 : 253);
        std::string script;
        ASSERT_EQ(conn->DebugCreateScript(5, "p_args", params, script), 0);
        EXPECT_EQ(script, c.call);
        // The server takes it.
        EXPECT_EQ(conn->ExecDirect(script), 0) << script << ": " << Error(conn.get());
    }
    TStringList none;
    std::string script;
    ASSERT_EQ(conn->DebugCreateScript(5, "odd name", none, script), 0);
    EXPECT_EQ(script, "CALL `odd name`()");
}

// Debug versions that no connected program made any more, and routines the
// repository keeps while the server lacks them, are listed across the databases;
// one that its maker still holds is not. The missing one comes back.
// Alone on the server: it lists and restores the debug versions of every database.
TEST_F(MySqlDebugTest, LeftDebugVersionsAreListedAcrossDatabases)
{
    ASSERT_EQ(Install(), 0);
    for (const char *p : {"p_left", "p_held", "p_gone"})
        Exec(std::string("CREATE PROCEDURE ") + p + "(OUT r INT)\nBEGIN\n  SET r = 7;\nEND");
    const std::string gone = ShowCreate("PROCEDURE", "p_gone");
    {
        IVNTConnection *maker = Open();
        ASSERT_EQ(maker->CreateDebugVersion("Proc_Proc", "p_left", 0), 0) << Error(maker);
        ASSERT_EQ(maker->CreateDebugVersion("Proc_Proc", "p_gone", 0), 0) << Error(maker);
        maker->Disconnect();
    }
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_held", 0), 0) << Error(conn.get());
    Exec("DROP PROCEDURE p_gone");
    TData rows;
    ASSERT_EQ(conn->ListDebugLeftovers(rows), 0) << Error(conn.get());
    auto listed = [&](const std::string &name) {
        for (const TDataRow &r : rows)
            if (r.size() == 4 && r[0] == db && r[2] == name)
                return r[1] + " " + r[3];
        return std::string("not listed");
    };
    EXPECT_EQ(listed("p_left"), "Proc_Proc debug version");
    EXPECT_EQ(listed("p_gone"), "Proc_Proc missing");
    EXPECT_EQ(listed("p_held"), "not listed");
    // The missing routine comes back from the repository as it was.
    std::string name = "p_gone", original;
    int routineId = 0;
    TIntVector positions;
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0)
        << Error(conn.get());
    EXPECT_EQ(ShowCreate("PROCEDURE", "p_gone"), gone);
    ASSERT_EQ(conn->ListDebugLeftovers(rows), 0);
    EXPECT_EQ(listed("p_gone"), "not listed");
}

// A generated variable would hide a column of the same name in every statement
// of the routine, and the callback's parameters the repository's columns.
TEST_F(MySqlDebugTest, GeneratedNamesHideNoColumnTheRoutineReads)
{
    Exec("CREATE TABLE m (id INT PRIMARY KEY, v0 INT, v1 INT, v2 VARCHAR(20), v3 INT)");
    Exec("INSERT INTO m VALUES (1,5,10,'a',1),(2,6,20,'b',2)");
    Exec("CREATE PROCEDURE p_cols(OUT r INT, OUT s VARCHAR(40), OUT t INT)\nBEGIN\n"
         "  DECLARE feld_3 CHAR(1) DEFAULT 'x';\n"
         "  DECLARE feld_4 INT DEFAULT 0;\n"
         "  SELECT SUM(v1) INTO r FROM m;\n"
         "  SELECT GROUP_CONCAT(v2 ORDER BY id) INTO s FROM m;\n"
         "  SELECT SUM(v0) + SUM(v3) INTO t FROM m;\n"
         "  UPDATE m SET v1 = v1 + 1 WHERE id = 1;\n"
         "END");
    ASSERT_EQ(Install(), 0);
    const std::string before = ShowCreate("PROCEDURE", "p_cols");
    IVNTConnection *client = Open();
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_cols", 0), 0) << Error(conn.get());
    EXPECT_EQ(CallResult(client, "CALL p_cols(@r, @s, @t)", "@r,@s,@t"), "30|a,b|14");
    EXPECT_EQ(Value("SELECT CONCAT_WS(',',v0,v1,v2,v3) FROM m WHERE id = 1"), "5,11,a,1");

    // Under the debugger, variables named like the repository's columns.
    const std::string id = std::to_string(RoutineId("p_cols"));
    std::vector<int> stops;
    int rc = -1;
    ASSERT_NO_FATAL_FAILURE(StepThrough(id, client, "CALL p_cols(@r, @s, @t)", stops, rc));
    EXPECT_EQ(rc, 0) << Error(client);
    EXPECT_EQ(stops.size(), 5u); // the four statements and the body's end
    EXPECT_EQ(Value("SELECT CONCAT_WS('|',@r,@s,@t)", client), "31|a,b|14");
    EXPECT_EQ(Value("SELECT v1 FROM m WHERE id = 1"), "12");

    std::string name = "p_cols", original;
    int routineId = 0;
    TIntVector positions;
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0);
    EXPECT_EQ(ShowCreate("PROCEDURE", "p_cols"), before);
    EXPECT_EQ(Value("SELECT CONCAT_WS(',',v0,v1,v2,v3) FROM m WHERE id = 1"), "5,12,a,1");
}

// A trigger or a function may not commit: a procedure they call runs its debug
// version as its original, with a debugger waiting or without.
TEST_F(MySqlDebugTest, TriggersAndFunctionsCallTheDebugVersion)
{
    Exec("CREATE TABLE logt (x INT)");
    Exec("CREATE TABLE trg (id INT)");
    Exec("CREATE PROCEDURE p_log(IN x INT)\nBEGIN\n  INSERT INTO logt VALUES (x);\nEND");
    Exec("CREATE TRIGGER trg_log AFTER INSERT ON trg FOR EACH ROW CALL p_log(NEW.id)");
    Exec("CREATE FUNCTION f_log(x INT) RETURNS INT MODIFIES SQL DATA\nBEGIN\n  CALL p_log(x);\n  RETURN x;\nEND");
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_log", 0), 0) << Error(conn.get());
    const std::string id = std::to_string(RoutineId("p_log"));
    IVNTConnection *client = Open();
    EXPECT_EQ(client->ExecDirect("INSERT INTO trg VALUES (5)"), 0) << Error(client);
    EXPECT_EQ(Value("SELECT f_log(3)", client), "3");

    // A debugger waits for the routine: callers that may not commit run on.
    const std::string session = SessionId(conn.get());
    ASSERT_EQ(conn->DebugStart(session, id), 0);
    ASSERT_EQ(conn->DebugStartStop(session, id, "", ""), 0);
    EXPECT_EQ(client->ExecDirect("INSERT INTO trg VALUES (6)"), 0) << Error(client);
    EXPECT_EQ(Value("SELECT f_log(4)", client), "4");
    EXPECT_EQ(Value("SELECT @@autocommit", client), "1");
    EXPECT_EQ(Value("select count(*) from vnt_tab1 where feld_3='P'"), "0");
    ASSERT_EQ(conn->DebugStopWaiting(session, id), 0);
    ASSERT_EQ(conn->DebugEnd(session, id), 0);
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(x ORDER BY x) FROM logt"), "3,4,5,6");
}

// Accounts that may only run the routine, directly or as its definer, may run
// its callback; the restore takes that right away again.
TEST_F(MySqlDebugTest, AccountsThatMayOnlyExecuteCallTheDebugVersion)
{
    const std::string suffix = std::to_string(getpid()) + "_" + std::to_string(g_counter++);
    const std::string app = "vnt_app_" + suffix, owner = "vnt_def_" + suffix;
    const std::string appAcct = "'" + app + "'@'%'", ownerAcct = "'" + owner + "'@'%'";
    Exec("CREATE USER " + appAcct + " IDENTIFIED BY 'app_pw_1'");
    Exec("CREATE USER " + ownerAcct + " IDENTIFIED BY 'def_pw_1'");
    struct Drop {
        IVNTConnection *c;
        std::string a, b;
        ~Drop()
        {
            c->ExecDirect("DROP USER IF EXISTS " + a);
            c->ExecDirect("DROP USER IF EXISTS " + b);
        }
    } drop{conn.get(), appAcct, ownerAcct};
    Exec("CREATE PROCEDURE p_inv(OUT r INT) SQL SECURITY INVOKER\nBEGIN\n  SET r = 7;\nEND");
    Exec("CREATE DEFINER=" + ownerAcct + " PROCEDURE p_def(OUT r INT) SQL SECURITY DEFINER\nBEGIN\n  SET r = 8;\nEND");
    const std::string q = "`" + db + "`";
    Exec("GRANT EXECUTE ON PROCEDURE " + q + ".p_inv TO " + appAcct);
    Exec("GRANT EXECUTE ON PROCEDURE " + q + ".p_def TO " + appAcct);
    Exec("GRANT EXECUTE ON PROCEDURE " + q + ".p_def TO " + ownerAcct);
    ASSERT_EQ(Install(), 0);
    IVNTConnection *client = OpenAs(app, "app_pw_1");
    ASSERT_TRUE(client);
    for (const char *p : {"p_inv", "p_def"})
        ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", p, 0), 0) << p << ": " << Error(conn.get());
    EXPECT_EQ(CallResult(client, "CALL " + q + ".p_inv(@r)", "@r"), "7");
    EXPECT_EQ(CallResult(client, "CALL " + q + ".p_def(@r)", "@r"), "8");
    auto grants = [&](const std::string &acct) {
        std::string all;
        for (const TDataRow &r : Rows("SHOW GRANTS FOR " + acct))
            all += (r.empty() ? std::string() : r[0]) + "\n";
        return all;
    };
    const std::string inv = "`dbg_" + std::to_string(RoutineId("p_inv")) + "`";
    const std::string def = "`dbg_" + std::to_string(RoutineId("p_def")) + "`";
    EXPECT_NE(grants(appAcct).find(inv), std::string::npos) << grants(appAcct);
    EXPECT_NE(grants(appAcct).find(def), std::string::npos) << grants(appAcct);
    EXPECT_NE(grants(ownerAcct).find(def), std::string::npos) << grants(ownerAcct);

    for (const char *p : {"p_inv", "p_def"}) {
        std::string name = p, original;
        int routineId = 0;
        TIntVector positions;
        ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0) << p;
    }
    EXPECT_EQ(grants(appAcct).find("`dbg_"), std::string::npos) << grants(appAcct);
    EXPECT_EQ(grants(ownerAcct).find("`dbg_"), std::string::npos) << grants(ownerAcct);
    EXPECT_EQ(CallResult(client, "CALL " + q + ".p_inv(@r)", "@r"), "7");
    EXPECT_EQ(CallResult(client, "CALL " + q + ".p_def(@r)", "@r"), "8");
}

// A second maker of the same debug version, between any two steps of the
// first, is refused while the first lives; the first one's version stands.
TEST_F(MySqlDebugTest, ASecondMakerIsRefusedWhileTheFirstLives)
{
    Exec("CREATE PROCEDURE p_race(OUT r INT)\nBEGIN\n  SET r = 11;\nEND");
    ASSERT_EQ(Install(), 0);
    const std::string before = ShowCreate("PROCEDURE", "p_race");
    IVNTConnection *other = Open();
    IVNTConnection *client = Open();
    for (const char *step : {"locked", "recorded", "replace"}) {
        SCOPED_TRACE(step);
        int second = 0;
        std::string why;
        bool done = false;
        TVNTMySql::SetDebugStepHook([&](const std::string &at) {
            if (at != step || done)
                return;
            done = true;
            second = other->CreateDebugVersion("Proc_Proc", "p_race", 0);
            other->GetCmdInfo(why);
        });
        const int first = conn->CreateDebugVersion("Proc_Proc", "p_race", 0);
        TVNTMySql::SetDebugStepHook({});
        ASSERT_TRUE(done);
        EXPECT_EQ(first, 0) << Error(conn.get());
        EXPECT_NE(second, 0);
        EXPECT_NE(why.find("another connection"), std::string::npos) << why;
        EXPECT_EQ(CallResult(client, "CALL p_race(@r)", "@r"), "11");
        EXPECT_NE(ShowCreate("PROCEDURE", "p_race").find("call dbg_"), std::string::npos);
        EXPECT_EQ(Value("select count(*) from vnt_tab3"), "1");
        TData rows;
        ASSERT_EQ(other->ListDebugLeftovers(rows), 0);
        // Nothing of this database is offered back (other tests' databases may be).
        EXPECT_EQ(std::count_if(rows.begin() + 1, rows.end(),
                                [&](const TDataRow &r) { return !r.empty() && r[0] == db; }),
                  0);
        std::string name = "p_race", original;
        int routineId = 0;
        TIntVector positions;
        ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0)
            << Error(conn.get());
        EXPECT_EQ(ShowCreate("PROCEDURE", "p_race"), before);
    }
}

// The text is read under the routine's own SQL mode: a backslash that ends a
// string, names in double quotes.
TEST_F(MySqlDebugTest, RoutinesAreReadUnderTheirOwnSqlMode)
{
    const std::string mode = Value("SELECT @@SESSION.sql_mode");
    Exec("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES')");
    Exec("CREATE PROCEDURE p_bs(OUT r VARCHAR(60))\nBEGIN\n  SET r = 'C:\\';\n"
         "  SET r = CONCAT(r, '; SET r = 1; ');\nEND");
    Exec("SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',ANSI_QUOTES')");
    Exec("CREATE PROCEDURE \"p_ansi\"(OUT \"r x\" INT)\nBEGIN\n  DECLARE \"n\" INT DEFAULT 4;\n"
         "  SET \"r x\" = \"n\" + 1;\nEND");
    Exec("SET SESSION sql_mode = '" + mode + "'");
    ASSERT_EQ(Install(), 0);
    IVNTConnection *client = Open();
    struct Case {
        const char *name, *call, *result;
        std::size_t stops; // the statements and the body's end
    } cases[] = {{"p_bs", "CALL p_bs(@r)", "C:\\; SET r = 1; ", 3}, {"p_ansi", "CALL p_ansi(@r)", "5", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ShowCreate("PROCEDURE", c.name);
        ASSERT_EQ(CallResult(client, c.call, "@r"), c.result);
        ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", c.name, 0), 0) << Error(conn.get());
        EXPECT_EQ(CallResult(client, c.call, "@r"), c.result);
        const std::string id = std::to_string(RoutineId(c.name));
        std::vector<int> stops;
        int rc = -1;
        ASSERT_NO_FATAL_FAILURE(StepThrough(id, client, c.call, stops, rc));
        EXPECT_EQ(rc, 0) << Error(client);
        EXPECT_EQ(stops.size(), c.stops);
        std::string name = c.name, original;
        int routineId = 0;
        TIntVector positions;
        ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0);
        EXPECT_EQ(ShowCreate("PROCEDURE", c.name), before);
    }
}

// Variables named with a reserved word, quotes or a backslash, in routines made
// and debugged from a session in each quoting mode: the debug version runs, the
// debugger shows each one's value and a value written at a stop reaches the routine.
TEST_F(MySqlDebugTest, VariablesWithNamesThatNeedQuotesAreShownAndWrittenInEveryMode)
{
    struct Case {
        const char *mode; // added to the debugger session's mode
        const char *name;
    };
    const std::vector<Case> cases = {
        {"", "select"},
        {"", "it's \"x\""},
        {"NO_BACKSLASH_ESCAPES", "a\\b"},
        {"ANSI_QUOTES,NO_BACKSLASH_ESCAPES", "select"},
    };
    const std::string mode = Value("SELECT @@SESSION.sql_mode");
    ASSERT_EQ(Install(), 0);
    IVNTConnection *client = Open();
    const std::string session = SessionId(conn.get());
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.name);
        const std::string proc = "p_named_" + std::to_string(++n);
        const std::string var = TMySqlDialect::QuoteIdent(c.name);
        Exec("SET SESSION sql_mode = '" + mode + (*c.mode && !mode.empty() ? "," : "") + c.mode + "'");
        Exec("CREATE PROCEDURE " + proc + "(OUT r VARCHAR(20))\nBEGIN\n  DECLARE " + var +
             " VARCHAR(20) DEFAULT 'one';\n  SET r = " + var + ";\n  SET r = CONCAT(r, '-', " + var + ");\nEND");
        ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", proc, 0), 0) << Error(conn.get());
        const std::string id = std::to_string(RoutineId(proc));
        std::vector<int> stops;
        std::map<std::string, std::string> first;
        int rc = -1;
        ASSERT_NO_FATAL_FAILURE(StepThrough(id, client, "CALL " + proc + "(@r)", stops, rc, [&](int stop) {
            if (stop != 1)
                return;
            first = Values(session, id);
            EXPECT_EQ(conn->DebugWriteValues(session, id, c.name, "two"), 0) << Error(conn.get());
        }));
        EXPECT_EQ(rc, 0) << Error(client);
        EXPECT_EQ(first[c.name], "one");
        EXPECT_EQ(Value("SELECT @r", client), "two-two");
        Exec("SET SESSION sql_mode = '" + mode + "'");
    }
}

// Routines, an event and a trigger made under NO_BACKSLASH_ESCAPES, with
// backslashes, line feeds and quotes in their comments and bodies, go to their
// debug versions and back twice as the server held them, judged by the server's
// catalogue; other sessions read the comment unchanged meanwhile.
TEST_F(MySqlDebugTest, CommentsWithoutBackslashEscapesComeBackAsTheServerHeldThem)
{
    Exec("CREATE TABLE log (v VARCHAR(20))");
    const std::string mode = Value("SELECT @@SESSION.sql_mode");
    Exec("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
    Exec("CREATE PROCEDURE pc(OUT r VARCHAR(10)) COMMENT 'C:\\temp\nline two' BEGIN SET r = 'x\\y'; END");
    Exec("CREATE PROCEDURE pq(OUT r VARCHAR(10))\n  COMMENT 'it''s\r\nD:\\'\nBEGIN\n  SET r = 'a\\nb';\nEND");
    Exec("CREATE FUNCTION fc(a INT) RETURNS VARCHAR(20) DETERMINISTIC COMMENT 'f\\c\nx'\nBEGIN\n"
         "  RETURN CONCAT(a, '\\');\nEND");
    Exec("CREATE EVENT ev ON SCHEDULE EVERY 1 DAY DISABLE COMMENT 'e\\v\n2' DO\nBEGIN\n"
         "  INSERT INTO log VALUES ('g\\h');\nEND");
    Exec("CREATE TRIGGER tc BEFORE INSERT ON log FOR EACH ROW\nBEGIN\n  SET NEW.v = CONCAT(NEW.v, '\\\n');\nEND");
    Exec("SET SESSION sql_mode = '" + mode + "'");
    ASSERT_EQ(Install(), 0);
    IVNTConnection *other = Open();
    struct Case {
        const char *kind, *what, *name, *comment, *body;
    } cases[] = {
        {"Proc_Proc", "PROCEDURE", "pc", "C:\\temp\nline two", "BEGIN SET r = 'x\\y'; END"},
        {"Proc_Proc", "PROCEDURE", "pq", "it's\r\nD:\\", "BEGIN\n  SET r = 'a\\nb';\nEND"},
        {"Func_Proc", "FUNCTION", "fc", "f\\c\nx", "BEGIN\n  RETURN CONCAT(a, '\\');\nEND"},
        {"DBEvent", "EVENT", "ev", "e\\v\n2", "BEGIN\n  INSERT INTO log VALUES ('g\\h');\nEND"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool event = std::string(c.kind) == "DBEvent";
        const std::string entry = event ? Value("SELECT CURRENT_USER()") + ":" + c.name : std::string(c.name);
        const std::string comment =
            event ? "SELECT comment, body FROM mysql.event WHERE db=DATABASE() AND name='" + std::string(c.name) + "'"
                  : "SELECT comment, body FROM mysql.proc WHERE db=DATABASE() AND name='" + std::string(c.name) + "'";
        ASSERT_EQ(Rows(comment), (TData{{"comment", "body"}, {c.comment, c.body}}));
        const std::string before = Catalogue(c.what, c.name);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const int rc = conn->CreateDebugVersion(c.kind, entry, 0);
            if (rc != 0 && std::string(c.kind) == "Func_Proc") {
                // A server that refuses what a function's debug version needs: the function stays.
                EXPECT_EQ(Catalogue(c.what, c.name), before);
                break;
            }
            ASSERT_EQ(rc, 0) << Error(conn.get());
            EXPECT_EQ(Rows(comment, other)[1][0], c.comment);
            std::string name = entry, original;
            int id = 0;
            TIntVector positions;
            ASSERT_EQ(conn->CreateOriginalVersion(c.kind, name, id, false, positions, original), 0)
                << Error(conn.get());
            EXPECT_EQ(Catalogue(c.what, c.name), before);
        }
    }
    // A trigger has no comment; its text comes back as it was, or a server that
    // refuses what a trigger's debug version needs leaves it.
    const std::string trigger = Catalogue("TRIGGER", "tc");
    if (conn->CreateDebugVersion("Trigger", "tc", 0) == 0) {
        std::string name = "tc", original;
        int id = 0;
        TIntVector positions;
        ASSERT_EQ(conn->CreateOriginalVersion("Trigger", name, id, false, positions, original), 0)
            << Error(conn.get());
    }
    EXPECT_EQ(Catalogue("TRIGGER", "tc"), trigger);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM vnt_tab3"), "0");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM vnt_tab9"), "0");
}

// A put-back that the server does not hold as it held the original (a comment
// with a zero byte, which the routine's SQL mode cannot write back) is a failure
// that names what differs, and the original's text stays in the repository.
TEST_F(MySqlDebugTest, APutBackThatDiffersFromTheOriginalIsAFailure)
{
    const std::string mode = Value("SELECT @@SESSION.sql_mode");
    Exec("SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'");
    Exec("CREATE PROCEDURE pz(OUT r INT)\nBEGIN\n  SET r = 1;\nEND");
    Exec("SET SESSION sql_mode = '" + mode + "'");
    // Changing a routine keeps the mode it was made under.
    Exec("ALTER PROCEDURE pz COMMENT 'a\\0b'");
    ASSERT_EQ(Value("SELECT HEX(ROUTINE_COMMENT) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=DATABASE() "
                    "AND ROUTINE_NAME='pz'"),
              "610062");
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "pz", 0), 0) << Error(conn.get());
    const std::string id = std::to_string(RoutineId("pz"));
    std::string name = "pz", original;
    int routineId = 0;
    TIntVector positions;
    EXPECT_NE(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0);
    EXPECT_NE(Error(conn.get()).find("ROUTINES.ROUTINE_COMMENT"), std::string::npos) << Error(conn.get());
    EXPECT_EQ(Value("SELECT COUNT(*) FROM vnt_tab9 WHERE feld_1=" + id), "1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM vnt_tab3 WHERE feld_1=" + id), "1");
}

// While the debugger holds one caller, the callers it did not take run the
// routine to its end with the original's results.
TEST_F(MySqlDebugTest, CallersTheDebuggerDidNotTakeRunOn)
{
    Exec("CREATE TABLE log (c INT, v INT)");
    Exec("CREATE PROCEDURE p_six(IN n INT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  SET i = n * 2;\n"
         "  INSERT INTO log VALUES (n, i);\nEND");
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_six", 0), 0) << Error(conn.get());
    const std::string id = std::to_string(RoutineId("p_six"));
    const std::string session = SessionId(conn.get());
    ASSERT_EQ(conn->DebugStart(session, id), 0);
    ASSERT_EQ(conn->DebugStartStop(session, id, "", ""), 0);
    std::vector<IVNTConnection *> clients;
    std::vector<std::string> clientIds;
    std::vector<std::unique_ptr<ClientRun>> runs;
    for (int n = 1; n <= 3; ++n) {
        clients.push_back(Open());
        // Asked before the call: the connection is busy while it runs.
        clientIds.push_back(SessionId(clients.back()));
        runs.push_back(std::make_unique<ClientRun>(clients.back(), "CALL p_six(" + std::to_string(n) + ")",
                                                   [this, session, id] { conn->DebugStopWaiting(session, id); }));
    }
    ASSERT_TRUE(WaitFor([&] { return Value("select count(*) from vnt_tab1 where feld_3='P'") == "3"; }));
    TData row;
    ASSERT_TRUE(NextStop(session, id, 0, row));
    const std::string taken = row[1][0];
    ASSERT_EQ(conn->DebugInit(session, taken, id), 0) << Error(conn.get());
    ASSERT_EQ(conn->DebugStep(session, taken, id), 0);
    ASSERT_TRUE(NextStop(session, id, 1, row));
    // The debugger holds its caller at the first statement; the others end.
    std::size_t held = 0;
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (clientIds[i] == taken) {
            held = i;
            continue;
        }
        ASSERT_TRUE(WaitFor([&] { return runs[i]->rc != ClientRun::kRunning; })) << "caller " << i + 1;
        EXPECT_EQ(runs[i]->rc, 0) << Error(clients[i]);
    }
    EXPECT_EQ(runs[held]->rc, ClientRun::kRunning);
    EXPECT_EQ(Value("select count(*) from log"), "2");
    ASSERT_EQ(conn->DebugStartPause(session, taken, id), 0);
    ASSERT_TRUE(WaitFor([&] {
        row.clear();
        return conn->DebugNextStep(session, id, "2", row) != 0 && row.size() > 1 && row[1][5] == "1";
    }));
    ASSERT_EQ(conn->DebugDelFlowEntries(session), 0);
    runs[held]->Join();
    EXPECT_EQ(runs[held]->rc, 0);
    ASSERT_EQ(conn->DebugEnd(session, id), 0);
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT(c,':',v) ORDER BY c) FROM log"), "1:2,2:4,3:6");
}

// MariaDB's FOR loops, over a range and over a cursor: a stop at each pass, the
// end reported at the body's end only; and a comment after BEGIN holding ";".
TEST_F(MySqlDebugTest, ForLoopsAndCommentsAfterBeginAreFollowed)
{
    Exec("CREATE TABLE items (id INT)");
    Exec("INSERT INTO items VALUES (1),(2)");
    Exec("CREATE PROCEDURE p_for(OUT r INT)\nBEGIN /* first; second;\n  third */\n  DECLARE s INT DEFAULT 0;\n"
         "  FOR i IN 1..3 DO\n    SET s = s + i;\n  END FOR;\n"
         "  l1: FOR rec IN (SELECT id FROM items ORDER BY id) DO\n    SET s = s + rec.id * 10;\n  END FOR l1;\n"
         "  SET r = s;\nEND");
    ASSERT_EQ(Install(), 0);
    const std::string before = ShowCreate("PROCEDURE", "p_for");
    IVNTConnection *client = Open();
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_for", 0), 0) << Error(conn.get());
    EXPECT_EQ(CallResult(client, "CALL p_for(@r)", "@r"), "36");
    std::string name = "p_for", original;
    int routineId = 0;
    TIntVector positions;
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, true, positions, original), 0);
    const int add = static_cast<int>(original.find("SET s = s + i"));
    const int addRec = static_cast<int>(original.find("SET s = s + rec.id"));
    std::vector<int> stops;
    int rc = -1;
    ASSERT_NO_FATAL_FAILURE(StepThrough(std::to_string(RoutineId("p_for")), client, "CALL p_for(@r)", stops, rc));
    EXPECT_EQ(rc, 0) << Error(client);
    EXPECT_EQ(Value("SELECT @r", client), "36");
    EXPECT_EQ(std::count(stops.begin(), stops.end(), add), 3);
    EXPECT_EQ(std::count(stops.begin(), stops.end(), addRec), 2);
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0);
    EXPECT_EQ(ShowCreate("PROCEDURE", "p_for"), before);
}

// A session whose last call found no debugger looks again when one starts: at
// once where the debugger is the routine's first, and within its interval where
// a second debugger stays after the first has gone.
TEST_F(MySqlDebugTest, ADebuggerThatStartsLaterCatchesTheSessionsNextCall)
{
    Exec("CREATE TABLE log (v INT)");
    Exec("CREATE TABLE done (v INT)");
    Exec("CREATE PROCEDURE p_late()\nBEGIN\n  DECLARE i INT DEFAULT 0;\n  SET i = 7;\n  INSERT INTO log VALUES (i);\nEND");
    // Calls the routine until told to stop: the calls a second debugger may catch.
    Exec("CREATE PROCEDURE p_drive()\nBEGIN\n  DECLARE n INT DEFAULT 0;\n"
         "  WHILE n < 100000 AND (SELECT COUNT(*) FROM done) = 0 DO\n    CALL p_late();\n    SET n = n + 1;\n"
         "    DO SLEEP(0.01);\n  END WHILE;\nEND");
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_late", 0), 0) << Error(conn.get());
    const std::string id = std::to_string(RoutineId("p_late"));
    IVNTConnection *client = Open();
    const std::string clientId = SessionId(client);
    // No debugger: the call runs on.
    ASSERT_EQ(client->ExecDirect("CALL p_late()"), 0) << Error(client);
    EXPECT_EQ(Value("select count(*) from log"), "1");
    const std::string session = SessionId(conn.get());
    {
        std::vector<int> stops;
        int rc = -1;
        ASSERT_NO_FATAL_FAILURE(StepThrough(id, client, "CALL p_late()", stops, rc));
        EXPECT_EQ(rc, 0) << Error(client);
        EXPECT_FALSE(stops.empty());
    }
    EXPECT_EQ(Value("select count(*) from log"), "2");

    // Two debuggers wait; the first, which the callers saw first, goes.
    IVNTConnection *second = Open();
    const std::string secondSession = SessionId(second);
    ASSERT_EQ(conn->DebugStart(session, id), 0);
    ASSERT_EQ(conn->DebugStartStop(session, id, "", ""), 0);
    ASSERT_EQ(second->DebugStart(secondSession, id), 0) << Error(second);
    ASSERT_EQ(second->DebugStartStop(secondSession, id, "", ""), 0) << Error(second);
    ASSERT_EQ(conn->DebugStopWaiting(session, id), 0);
    ASSERT_EQ(conn->DebugEnd(session, id), 0);
    ClientRun run(client, "CALL p_drive()", [&] {
        conn->ExecDirect("INSERT INTO done VALUES (1)");
        second->DebugStopWaiting(secondSession, id);
    });
    TData row;
    ASSERT_TRUE(WaitFor([&] {
        row.clear();
        return second->DebugNextStep(secondSession, id, "0", row) != 0 && row.size() > 1;
    }));
    EXPECT_EQ(row[1][0], clientId);
    Exec("INSERT INTO done VALUES (1)");
    ASSERT_EQ(second->DebugStopWaiting(secondSession, id), 0);
    run.Join();
    EXPECT_EQ(run.rc, 0) << Error(client);
    ASSERT_EQ(second->DebugEnd(secondSession, id), 0);
}

// The line a refusal of the server names: the number its message ends with
// ("... near '...' at line N"), -1 when it ends otherwise.
static int refusedLine(const std::string &message)
{
    std::string m = message;
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r'))
        m.pop_back();
    const std::size_t at = m.rfind(" at line ");
    if (at == std::string::npos || at + 9 >= m.size())
        return -1;
    for (std::size_t i = at + 9; i < m.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(m[i])))
            return -1;
    return std::atoi(m.c_str() + at + 9);
}

// The server's refusal of a debug version names the original's line: the line
// the server names for the broken original itself, or, in code the debug version
// adds, the line of the statement it is added before.
TEST_F(MySqlDebugTest, TheServersRefusalOfADebugVersionNamesTheOriginalsLines)
{
    const std::string text = "CREATE PROCEDURE p_lines(INOUT r INT)\n" // 1
                             "BEGIN\n"                                  // 2
                             "  DECLARE i INT DEFAULT 0;\n"             // 3
                             "  SET r = r + 1;\n"                       // 4
                             "  WHILE i < 3 DO\n"                       // 5
                             "    SET i = i + 1;\n"                     // 6
                             "  END WHILE;\n"                           // 7
                             "  SET r = r + 2;\n"                       // 8
                             "END";                                     // 9
    const std::string note = BuiltinText(63000);
    struct Case {
        const char *what;
        const char *from; // broken in the original, or else in the debug version
        const char *to;
        bool inOriginal;
        const char *before; // for code the debug version adds: the statement it precedes
        int line;           // the original's line the rewritten message must name
    };
    const Case cases[] = {
        {"a statement in the loop", "SET i = i + 1;", "SET i = i + ;", true, nullptr, 6},
        {"the last statement", "SET r = r + 2;", "SET r = = 2;", true, nullptr, 8},
        {"the call before the last statement", "then call dbg_", "then cal dbg_", false, "SET r = r + 2", 8},
        {"the call before the loop's statement", "then call dbg_", "then cal dbg_", false, "SET i = i + 1", 6},
        {"the declarations after BEGIN", "smallint;", "smallint ,;", false, nullptr, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string original = text;
        if (c.inOriginal)
            original.replace(original.find(c.from), std::strlen(c.from), c.to);
        Ref<TVNTMySqlDebugProc> dp(TVNTObject::Create<TVNTMySqlDebugProc>());
        ASSERT_TRUE(dp->DebugVersion(std::string_view(original), "17", "", false)) << dp->Failure();
        std::string debug = dp->Text();
        int expected = c.line;
        if (c.inOriginal) {
            // The server's own view of the broken original.
            ASSERT_NE(conn->ExecDirect(original), 0);
            expected = refusedLine(Error(conn.get()));
            ASSERT_EQ(expected, c.line) << Error(conn.get());
        } else {
            const std::size_t stmt = c.before ? debug.find(c.before) : debug.size();
            const std::size_t at = debug.rfind(c.from, stmt);
            ASSERT_NE(at, std::string::npos);
            debug.replace(at, std::strlen(c.from), c.to);
        }
        ASSERT_NE(conn->ExecDirect(debug), 0);
        const std::string refusal = Error(conn.get());
        const int debugLine = refusedLine(refusal);
        ASSERT_GT(debugLine, 0) << refusal;
        // The debug version's own numbering differs, or the case shows nothing.
        EXPECT_NE(debugLine, expected) << refusal;
        const std::string shown = dp->OriginalLines(refusal, 0, note);
        if (c.inOriginal) {
            EXPECT_EQ(refusedLine(shown), expected) << shown;
        } else {
            EXPECT_EQ(refusedLine(shown), -1) << shown;
            EXPECT_NE(shown.find(" " + FillText(note, std::to_string(expected))), std::string::npos) << shown;
        }
    }

    // Through the making of a debug version: the server takes an ORACLE-mode
    // event, and refuses the declarations its debug version adds after BEGIN.
    Exec("CREATE TABLE t_log (v INT)");
    Exec("SET SESSION sql_mode=ORACLE");
    Exec("CREATE EVENT ev_ora ON SCHEDULE EVERY 1 DAY DISABLE DO\nBEGIN\n  INSERT INTO t_log VALUES (1);\nEND");
    Exec("SET SESSION sql_mode=DEFAULT");
    ASSERT_EQ(Install(), 0);
    const std::string before = ShowCreate("EVENT", "ev_ora");
    EXPECT_NE(conn->CreateDebugVersion("DBEvent", "ev_ora", 0), 0);
    std::string info;
    conn->GetCmdInfo(info);
    // The added lines stand before the event's first statement, on its line of
    // the server's own text.
    const TData shown = Rows("SHOW CREATE EVENT ev_ora");
    ASSERT_GE(shown.size(), 2u);
    const auto column = std::find(shown[0].begin(), shown[0].end(), "Create Event") - shown[0].begin();
    ASSERT_LT(static_cast<std::size_t>(column), shown[1].size());
    const std::string &create = shown[1][static_cast<std::size_t>(column)];
    const std::size_t first = create.find("INSERT INTO t_log");
    ASSERT_NE(first, std::string::npos) << create;
    const auto line = 1 + std::count(create.begin(), create.begin() + static_cast<std::ptrdiff_t>(first), '\n');
    EXPECT_NE(info.find(" " + FillText(note, std::to_string(line))), std::string::npos) << info;
    EXPECT_EQ(info.find(" at line "), std::string::npos) << info;
    EXPECT_EQ(ShowCreate("EVENT", "ev_ora"), before);
}

namespace mysql_debug_mariadb_test {

// An account of the test's own, dropped at the end.
struct TestAccount {
    IVNTConnection *admin;
    std::string user, password, account;
    TestAccount(IVNTConnection *c, const std::string &prefix) : admin(c)
    {
        user = prefix + std::to_string(getpid()) + "_" + std::to_string(g_counter++);
        password = "pw_" + user;
        account = "'" + user + "'@'%'";
        EXPECT_EQ(admin->ExecDirect("CREATE USER " + account + " IDENTIFIED BY '" + password + "'"), 0);
    }
    ~TestAccount() { admin->ExecDirect("DROP USER IF EXISTS " + account); }
};

} // namespace mysql_debug_mariadb_test
using namespace ::mysql_debug_mariadb_test;

// With no debugger attached (and with one waiting for the routine) a caller
// under LOCK TABLES gets what the original gives, and no refusal of a table it
// did not lock reaches the routine's own handlers.
TEST_F(MySqlDebugTest, CallersUnderLockTablesGetWhatTheOriginalGives)
{
    Exec("CREATE TABLE t (a INT)");
    Exec("INSERT INTO t VALUES (3)");
    Exec("CREATE TABLE log (v VARCHAR(20))");
    Exec("CREATE PROCEDURE p_read(OUT r INT)\nBEGIN\n  SELECT a INTO r FROM t;\nEND");
    Exec("CREATE PROCEDURE p_handled(OUT r INT)\nBEGIN\n  DECLARE err INT DEFAULT 0;\n"
         "  DECLARE CONTINUE HANDLER FOR SQLEXCEPTION SET err = err + 1;\n  SELECT a INTO r FROM t;\n"
         "  INSERT INTO log VALUES (CONCAT(r, ':', err));\nEND");
    ASSERT_EQ(Install(), 0);
    struct Case {
        const char *name;
        const char *lock;
        const char *result; // @r and what the routine logged
    };
    const Case cases[] = {
        {"p_read", "LOCK TABLES t READ", "3|"},
        {"p_handled", "LOCK TABLES t WRITE, log WRITE", "3|3:0"},
    };
    // Each call in a new session: its first call is the one that looked before.
    auto call = [&](const Case &c) {
        IVNTConnection *client = Open();
        EXPECT_EQ(client->ExecDirect(c.lock), 0) << Error(client);
        const int rc = client->ExecDirect(std::string("CALL ") + c.name + "(@r)");
        std::string result = rc == 0 ? Value("SELECT CONCAT(IFNULL(@r,'-'),'|')", client) : "failed: " + Error(client);
        if (rc == 0 && std::string(c.name) == "p_handled")
            result += Value("SELECT GROUP_CONCAT(v) FROM log", client);
        EXPECT_EQ(client->ExecDirect("UNLOCK TABLES"), 0);
        Exec("DELETE FROM log");
        client->Disconnect();
        return result;
    };
    const std::string session = SessionId(conn.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = ShowCreate("PROCEDURE", c.name);
        const std::string row = Value(std::string("SELECT CONCAT_WS('|',db_collation,security_type,sql_mode,"
                                                  "MD5(body)) FROM mysql.proc WHERE db=DATABASE() AND name='") +
                                      c.name + "'");
        EXPECT_EQ(call(c), c.result);
        ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", c.name, 0), 0) << Error(conn.get());
        EXPECT_EQ(call(c), c.result) << "no debugger";
        const std::string id = std::to_string(RoutineId(c.name));
        ASSERT_EQ(conn->DebugStart(session, id), 0);
        ASSERT_EQ(conn->DebugStartStop(session, id, "", ""), 0);
        EXPECT_EQ(call(c), c.result) << "a debugger waits";
        ASSERT_EQ(conn->DebugStopWaiting(session, id), 0);
        ASSERT_EQ(conn->DebugEnd(session, id), 0);
        std::string name = c.name, original;
        int routineId = 0;
        TIntVector positions;
        ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0);
        EXPECT_EQ(ShowCreate("PROCEDURE", c.name), before);
        EXPECT_EQ(Value(std::string("SELECT CONCAT_WS('|',db_collation,security_type,sql_mode,MD5(body)) FROM "
                                    "mysql.proc WHERE db=DATABASE() AND name='") +
                        c.name + "'"),
                  row);
    }
}

// A routine keeps the collation its database had when it was made: a debug
// version that would take the database's new one is refused, and so is the way
// back while the database has another; the routine computes the same meanwhile.
TEST_F(MySqlDebugTest, TheRoutinesDatabaseCollationStaysOrTheChangeIsRefused)
{
    Exec("ALTER DATABASE `" + db + "` CHARACTER SET latin1 COLLATE latin1_swedish_ci");
    Exec("CREATE PROCEDURE p_cs(IN s VARCHAR(10), OUT r VARCHAR(40))\nBEGIN\n"
         "  SET r = CONCAT(LENGTH(s), ',', CHARSET(s));\nEND");
    Exec("CREATE PROCEDURE p_cs2(IN s VARCHAR(10), OUT r VARCHAR(40))\nBEGIN\n"
         "  SET r = CONCAT(LENGTH(s), ',', CHARSET(s));\nEND");
    ASSERT_EQ(Install(), 0);
    auto row = [&](const std::string &name) {
        return Value("SELECT CONCAT_WS('|',db_collation,MD5(body)) FROM mysql.proc WHERE db=DATABASE() AND name='" +
                     name + "'");
    };
    auto result = [&](const std::string &name) {
        IVNTConnection *client = Open();
        const std::string r = CallResult(client, "CALL " + name + "(_utf8mb4'\xC3\x84', @r)", "@r");
        client->Disconnect();
        return r;
    };
    const std::string before = ShowCreate("PROCEDURE", "p_cs"), rowBefore = row("p_cs");
    EXPECT_EQ(result("p_cs"), "1,latin1");
    // Made under the database's present collation: refused, nothing changed.
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_cs2", 0), 0) << Error(conn.get());
    Exec("ALTER DATABASE `" + db + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_bin");
    EXPECT_NE(conn->CreateDebugVersion("Proc_Proc", "p_cs", 0), 0);
    std::string info;
    conn->GetCmdInfo(info);
    EXPECT_NE(info.find("latin1_swedish_ci"), std::string::npos) << info;
    EXPECT_NE(info.find("utf8mb4_bin"), std::string::npos) << info;
    EXPECT_EQ(ShowCreate("PROCEDURE", "p_cs"), before);
    EXPECT_EQ(row("p_cs"), rowBefore);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM vnt_tab3 WHERE feld_3='p_cs'"), "0");
    EXPECT_EQ(result("p_cs"), "1,latin1");

    // The way back of the one made before: refused until the database has its collation again.
    const std::string debugRow = row("p_cs2");
    EXPECT_EQ(result("p_cs2"), "1,latin1");
    std::string name = "p_cs2", original;
    int routineId = 0;
    TIntVector positions;
    EXPECT_NE(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0);
    EXPECT_EQ(row("p_cs2"), debugRow);
    EXPECT_EQ(result("p_cs2"), "1,latin1");
    Exec("ALTER DATABASE `" + db + "` CHARACTER SET latin1 COLLATE latin1_swedish_ci");
    name = "p_cs2";
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0)
        << Error(conn.get());
    EXPECT_EQ(row("p_cs2"), rowBefore);
    EXPECT_EQ(result("p_cs2"), "1,latin1");
}

// EXECUTE given while the routine is in its debug version reaches the debug
// version: with no debugger, and with a debugger that starts waiting later.
TEST_F(MySqlDebugTest, ExecuteGivenDuringTheDebugVersionRunsIt)
{
    Exec("CREATE PROCEDURE p_late_right(OUT r INT) SQL SECURITY INVOKER\nBEGIN\n  SET r = 7;\nEND");
    ASSERT_EQ(Install(), 0);
    ASSERT_EQ(conn->CreateDebugVersion("Proc_Proc", "p_late_right", 0), 0) << Error(conn.get());
    TestAccount app(conn.get(), "vnt_lr_");
    const std::string q = "`" + db + "`";
    Exec("GRANT EXECUTE ON PROCEDURE " + q + ".p_late_right TO " + app.account);
    auto rights = [&] {
        return Value("SELECT GROUP_CONCAT(CONCAT(Routine_name,':',Proc_priv) ORDER BY Routine_name) FROM "
                     "mysql.procs_priv WHERE Db=DATABASE() AND User='" + app.user + "'");
    };
    EXPECT_EQ(rights(), "p_late_right:Execute");
    IVNTConnection *client = OpenAs(app.user, app.password);
    ASSERT_TRUE(client);
    EXPECT_EQ(CallResult(client, "CALL " + q + ".p_late_right(@r)", "@r"), "7");
    // A debugger that starts waiting gives the right to the callback to whoever may run the routine.
    const std::string session = SessionId(conn.get());
    const std::string id = std::to_string(RoutineId("p_late_right"));
    ASSERT_EQ(conn->DebugStart(session, id), 0);
    ASSERT_EQ(conn->DebugStartStop(session, id, app.user, ""), 0);
    ASSERT_EQ(conn->DebugStopWaiting(session, id), 0);
    ASSERT_EQ(conn->DebugEnd(session, id), 0);
    EXPECT_EQ(rights(), "dbg_" + id + ":Execute,p_late_right:Execute");
    EXPECT_EQ(CallResult(client, "CALL " + q + ".p_late_right(@r)", "@r"), "7");
    std::string name = "p_late_right", original;
    int routineId = 0;
    TIntVector positions;
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0);
    EXPECT_EQ(rights(), "p_late_right:Execute");
    EXPECT_EQ(CallResult(client, "CALL " + q + ".p_late_right(@r)", "@r"), "7");
}

// The routine's own definer, who may create and alter routines and use the
// repository but not read the server's routine table, makes the debug version
// and puts it back; without a right it needs it is told which.
TEST_F(MySqlDebugTest, TheDefinerWithRoutineRightsMakesTheDebugVersion)
{
    ASSERT_EQ(Install(), 0);
    TestAccount dev(conn.get(), "vnt_dev_");
    TestAccount poor(conn.get(), "vnt_poor_");
    const std::string q = "`" + db + "`";
    Exec("GRANT CREATE ROUTINE, ALTER ROUTINE, EXECUTE, SELECT, INSERT, UPDATE, DELETE ON " + q + ".* TO " +
         dev.account);
    Exec("GRANT CREATE ROUTINE, ALTER ROUTINE, EXECUTE, SELECT ON " + q + ".* TO " + poor.account);
    struct Case {
        TestAccount *who;
        const char *routine;
        bool made;
        const char *said; // in the error text of a refusal
    };
    const Case cases[] = {{&dev, "p_dev", true, ""}, {&poor, "p_poor", false, "INSERT"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.routine);
        IVNTConnection *maker = OpenAs(c.who->user, c.who->password);
        ASSERT_TRUE(maker);
        ASSERT_EQ(maker->SelectDB(db), 0) << Error(maker);
        ASSERT_EQ(maker->ExecDirect(std::string("CREATE PROCEDURE ") + c.routine +
                                    "(OUT r INT)\nBEGIN\n  SET r = 5;\nEND"),
                  0)
            << Error(maker);
        const std::string before = ShowCreate("PROCEDURE", c.routine);
        const int rc = maker->CreateDebugVersion("Proc_Proc", c.routine, 0);
        std::string error;
        maker->GetErrorText(error);
        EXPECT_EQ(CallResult(maker, std::string("CALL ") + c.routine + "(@r)", "@r"), "5");
        if (!c.made) {
            EXPECT_NE(rc, 0);
            EXPECT_NE(error.find(c.said), std::string::npos) << rc << ": " << error;
            EXPECT_EQ(ShowCreate("PROCEDURE", c.routine), before);
            continue;
        }
        ASSERT_EQ(rc, 0) << Error(maker);
        EXPECT_NE(ShowCreate("PROCEDURE", c.routine), before);
        std::string name = c.routine, original;
        int routineId = 0;
        TIntVector positions;
        ASSERT_EQ(maker->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0)
            << Error(maker);
        EXPECT_EQ(ShowCreate("PROCEDURE", c.routine), before);
    }
}

// A make in a database without the repository changes nothing there; a maker
// killed just before the routine changes leaves its callback and rows, which
// are offered for removal and go with the restore.
TEST_F(MySqlDebugTest, NothingOfAFailedOrKilledMakeStaysUnoffered)
{
    Exec("CREATE PROCEDURE p_half(OUT r INT)\nBEGIN\n  SET r = 4;\nEND");
    const std::string before = ShowCreate("PROCEDURE", "p_half");
    EXPECT_NE(conn->CreateDebugVersion("Proc_Proc", "p_half", 0), 0);
    EXPECT_NE(Error(conn.get()).empty(), true);
    std::string info;
    conn->GetCmdInfo(info);
    EXPECT_NE(info.find("Repository"), std::string::npos) << info;
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=DATABASE()"), "1");
    EXPECT_EQ(ShowCreate("PROCEDURE", "p_half"), before);
    ASSERT_EQ(Install(), 0);

    // The maker dies just before the routine would change: nothing of its own
    // clean-up runs, its session ends.
    IVNTConnection *maker = Open();
    struct Died {};
    TVNTMySql::SetDebugStepHook([&](const std::string &step) {
        if (step == "replace")
            throw Died();
    });
    EXPECT_THROW(maker->CreateDebugVersion("Proc_Proc", "p_half", 0), Died);
    TVNTMySql::SetDebugStepHook({});
    maker->Disconnect();
    EXPECT_EQ(ShowCreate("PROCEDURE", "p_half"), before);
    const std::string id = std::to_string(RoutineId("p_half"));
    ASSERT_NE(id, "0");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=DATABASE() AND "
                    "ROUTINE_NAME='dbg_" + id + "'"),
              "1");
    // The server's other databases may hold leftovers of their own.
    auto ours = [&] {
        TData rows, mine;
        EXPECT_EQ(conn->ListDebugLeftovers(rows), 0) << Error(conn.get());
        for (const TDataRow &r : rows)
            if (!r.empty() && r[0] == db)
                mine.push_back(r);
        return mine;
    };
    EXPECT_EQ(ours(), (TData{{db, "Proc_Proc", "p_half", "remains"}}));
    std::string name = "p_half", original;
    int routineId = 0;
    TIntVector positions;
    ASSERT_EQ(conn->CreateOriginalVersion("Proc_Proc", name, routineId, false, positions, original), 0)
        << Error(conn.get());
    EXPECT_EQ(ShowCreate("PROCEDURE", "p_half"), before);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=DATABASE() AND "
                    "ROUTINE_NAME LIKE 'dbg\\_%'"),
              "0");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM vnt_tab3"), "0");
    EXPECT_EQ(ours(), TData());
}
