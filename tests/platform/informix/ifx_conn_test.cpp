// Connections, databases and transactions of the stand-in.
#include "ifx_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ifxtest;

namespace {

// Packs the eight sqlwarn characters into one string so a whole set of flags compares at once. A
// flag that is not raised shows as a blank, so expected strings are padded to eight: "W  W    "
// means sqlwarn0 and sqlwarn3 are set.
std::string Warnings()
{
    const auto &w = fnsqlca()->sqlwarn;
    return std::string{w.sqlwarn0, w.sqlwarn1, w.sqlwarn2, w.sqlwarn3, w.sqlwarn4, w.sqlwarn5, w.sqlwarn6, w.sqlwarn7};
}

} // namespace

class IfxConnTest : public IfxFixture {};

TEST_F(IfxConnTest, ConnectAnswersTheContractCodes)
{
    std::string setup = Unique("c");
    ASSERT_EQ(0, Connect(setup));
    CreateDatabase(setup, "conndb_plain", "");
    CreateDatabase(setup, "conndb_logged", "with log");
    CreateDatabase(setup, "conndb_ansi", "with log mode ansi");
    // CreateDatabase leaves the new database open on this connection, so it is closed here before
    // the table of connects begins.
    ASSERT_EQ(0, sqli_exec_immed("close database"));

    // One connect attempt. A target without "@" gets the server's name appended, and warnings
    // stays null where a refusal leaves no flags to compare.
    struct Case {
        const char *target, *user, *password;
        int code;
        const char *warnings; // sqlwarn0..7 after a good connect
    };
    std::string server = std::string("@") + kServer;
    // The good connects differ in two flags: sqlwarn1 appears once the database has a log,
    // sqlwarn2 on top of it in ANSI mode. With no database, or one without a log, neither is
    // raised.
    const Case cases[] = {
        {"@no_such_server", kUser, kPassword, -25596, nullptr},
        {"", "informix", "wrong", -951, nullptr},
        {"", "mallory", "x", -951, nullptr},
        {"", "", "", -951, nullptr},
        {"nodb", kUser, kPassword, -329, nullptr},
        {"../etc", kUser, kPassword, -329, nullptr},
        {"", kUser, kPassword, 0, "W  W    "},
        {"conndb_plain", "alice", "alice-pw", 0, "W  W    "},
        {"conndb_logged", kUser, kPassword, 0, "WW W    "},
        {"conndb_ansi", kUser, kPassword, 0, "WWWW    "},
    };
    for (const auto &c : cases) {
        std::string name = Unique("c");
        // "nodb" becomes "nodb@" plus the server and "" becomes "@" plus the server, while
        // "@no_such_server" already holds an "@" and stays as it is.
        std::string target = std::string(c.target) + (std::strchr(c.target, '@') ? "" : server);
        // The connect call below gets no user or password among its arguments, so they have to be
        // in the client environment before it runs.
        SetClientEnv(c.user, c.password);
        int rc = sqli_connect_open(1, nullptr, target.c_str(), name.c_str(), nullptr, 2);
        EXPECT_EQ(c.code, rc) << target << " " << c.user;
        EXPECT_EQ(c.code, fnsqlca()->sqlcode);
        if (c.warnings) {
            EXPECT_EQ(c.warnings, Warnings()) << target;
        }
        // A database that cannot be found also reports a second code in sqlerrd[1]. The path-like
        // name "../etc" must give the same pair as a plain unknown name.
        if (c.code == -329) {
            EXPECT_EQ(-111, fnsqlca()->sqlerrd[1]);
        }
        // A good connect must have become the current one under the name given. It is closed again
        // so the next case starts without it.
        if (rc == 0) {
            EXPECT_STREQ(name.c_str(), ifx_getcur_conn_name());
            EXPECT_EQ(0, sqli_connect_close(0, name.c_str(), 0, 0));
        }
    }
}

TEST_F(IfxConnTest, NamedConnectionsAreCurrentOrDormantPerThread)
{
    std::string a = Unique("c"), b = Unique("c");
    ASSERT_EQ(0, Connect(a));
    EXPECT_EQ(-1802, Connect(a)); // the name is taken
    ASSERT_EQ(0, Connect(b));
    EXPECT_STREQ(b.c_str(), ifx_getcur_conn_name());
    // The last argument selects the direction: 0 makes the named connection current in the calling
    // thread, 1 makes it dormant. Taking a here moves b out of the current place.
    ASSERT_EQ(0, sqli_connect_set(0, a.c_str(), 0));
    EXPECT_STREQ(a.c_str(), ifx_getcur_conn_name());
    // a connection current in this thread cannot be taken by another
    int other = 1;
    // The join comes before other is read, so the thread's write is complete by then. The variable
    // started at 1, which matches no expected code, so a result that was not written would show.
    std::thread([&] { other = sqli_connect_set(0, a.c_str(), 0); }).join();
    EXPECT_EQ(-1802, other);
    ASSERT_EQ(0, sqli_connect_set(0, a.c_str(), 1));
    EXPECT_EQ(nullptr, ifx_getcur_conn_name());
    // With a dormant, another thread may take it and give it back. The second code replaces the
    // first only after a success, so a refusal of the first call is kept for the check.
    std::thread([&] {
        other = sqli_connect_set(0, a.c_str(), 0);
        if (other == 0) other = sqli_connect_set(0, a.c_str(), 1);
    }).join();
    EXPECT_EQ(0, other);
    // a thread that ends while its connection is current leaves it dormant
    std::thread([&] { other = sqli_connect_set(0, a.c_str(), 0); }).join();
    EXPECT_EQ(0, other);
    // The thread above ended without setting a dormant. That this thread can now take it shows the
    // connection was released when its thread ended.
    EXPECT_EQ(0, sqli_connect_set(0, a.c_str(), 0));
    ASSERT_EQ(0, sqli_connect_set(0, a.c_str(), 1));
    EXPECT_EQ(-1803, sqli_connect_set(0, "no_such_connection", 0));
    EXPECT_EQ(-1803, sqli_connect_close(0, "no_such_connection", 0, 0));

    ifx_srvinfo_t info;
    // Nothing is current after a was set dormant, and ifx_srvinfo takes no connection name, so b
    // has to be made current first.
    ASSERT_EQ(0, sqli_connect_set(0, b.c_str(), 0));
    ASSERT_EQ(0, ifx_srvinfo(&info));
    // The fields are checked at fixed byte offsets: 4 and 8 for the two flag words, 24 for the
    // version text. A change in the struct's layout therefore fails here. The words are copied
    // with memcpy, which needs no aligned or typed access.
    const char *raw = reinterpret_cast<const char *>(&info);
    uint32_t flags1, flags2;
    std::memcpy(&flags1, raw + 4, 4);
    std::memcpy(&flags2, raw + 8, 4);
    EXPECT_EQ(2u, flags1);
    EXPECT_EQ(1u, flags2);
    EXPECT_STREQ("IBM Informix Dynamic Server Version 11.50.UC9", raw + 24);
}

TEST_F(IfxConnTest, TransactionsFollowTheLogMode)
{
    std::string c = Unique("c");
    ASSERT_EQ(0, Connect(c));
    CreateDatabase(c, "tx_plain", "");
    struct Step { const char *call; int code; };
    // Short words go to the dedicated transaction calls and other text is executed as SQL. So
    // "begin" and "begin work" reach the same operation by two routes, and both must answer alike.
    auto run = [](const char *call) {
        if (!std::strcmp(call, "begin")) return sqli_trans_begin2(1);
        if (!std::strcmp(call, "commit")) return sqli_trans_commit();
        if (!std::strcmp(call, "rollback")) return sqli_trans_rollback();
        if (!std::strcmp(call, "dbclose")) return sqli_db_close();
        return sqli_exec_immed(call);
    };
    const Step plain[] = {{"begin", -256}, {"commit", -256}, {"rollback", -256}, {"begin work", -256}};
    for (const auto &s : plain) EXPECT_EQ(s.code, run(s.call)) << "no log: " << s.call;

    CreateDatabase(c, "tx_logged", "with buffered log");
    // The steps form one sequence and depend on their order. Commit and rollback fail with -255
    // while no transaction is open, a second begin fails with -535, and closing the database
    // inside one fails with -377 but leaves it open, so the rollback after it still succeeds.
    const Step logged[] = {{"commit", -255},   {"rollback", -255}, {"create table t (a integer)", 0},
                           {"begin", 0},        {"begin", -535},    {"insert into t values (1)", 0},
                           {"dbclose", -377},   {"rollback", 0},    {"begin work", 0},
                           {"insert into t values (2)", 0}, {"commit work", 0}, {"commit", -255}};
    for (const auto &s : logged) EXPECT_EQ(s.code, run(s.call)) << "logged: " << s.call;
    auto r = Query("select a from t");
    // Row 1 was inserted before the rollback and row 2 before the commit, so just the 2 may
    // remain.
    ASSERT_EQ(1u, r.rows.size());
    EXPECT_EQ("2", r.rows[0][0]);

    // ANSI: every statement runs inside a transaction; BEGIN answers -535
    CreateDatabase(c, "tx_ansi", "with log mode ansi");
    // The create opens a transaction by itself, which is why begin is refused although none was
    // asked for. After the commit the insert opens the next one, and that blocks closing the
    // database.
    const Step ansi[] = {{"create table t (a integer)", 0}, {"begin", -535}, {"commit", 0},
                         {"insert into t values (1)", 0},    {"dbclose", -377}};
    for (const auto &s : ansi) EXPECT_EQ(s.code, run(s.call)) << "ansi: " << s.call;
    // The insert's transaction is still open after the refused close of the database, so the
    // connection cannot be closed either. Once it is rolled back the same call succeeds.
    EXPECT_EQ(-1800, sqli_connect_close(0, c.c_str(), 0, 0));
    EXPECT_EQ(0, sqli_trans_rollback());
    EXPECT_EQ(0, sqli_connect_close(0, c.c_str(), 0, 0));
}

TEST_F(IfxConnTest, TwoConnectionsSeeEachOthersCommitsAndReadWhileTheOtherRuns)
{
    std::string a = Unique("c"), b = Unique("c");
    ASSERT_EQ(0, Connect(a));
    CreateDatabase(a, "shared_db", "with log");
    ASSERT_EQ(0, Exec("create table item (id integer, name varchar(20))"));
    ASSERT_EQ(0, Connect(b, "shared_db"));
    ASSERT_EQ(0, sqli_connect_set(0, a.c_str(), 0));
    // No begin work precedes this insert, so it commits by itself and the row is visible to b
    // straight away.
    ASSERT_EQ(0, Exec("insert into item values (1, 'eins')"));
    ASSERT_EQ(0, sqli_connect_set(0, b.c_str(), 0));
    EXPECT_EQ(1u, Query("select * from item").rows.size());
    ASSERT_EQ(0, sqli_connect_set(0, b.c_str(), 1));

    // a long statement on a in another thread; b keeps reading meanwhile
    std::atomic<bool> started{false}, finished{false};
    int longCode = 1;
    // The worker takes over a, which became dormant when b was made current. It raises started
    // just before the long statement and finished just after it, so the main thread can tell
    // whether its own read fell in between. The recursive query counts up to 3,000,000 to keep a
    // busy.
    std::thread worker([&] {
        if (sqli_connect_set(0, a.c_str(), 0) != 0) return;
        started = true;
        longCode = Exec("select count(*) from (with recursive n(x) as (select 1 union all select x + 1 from n "
                        "where x < 3000000) select x from n)");
        finished = true;
        // The worker sets a dormant again so that the main thread can make it current after the
        // join.
        sqli_connect_set(0, a.c_str(), 1);
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(0, sqli_connect_set(0, b.c_str(), 0));
    EXPECT_EQ(1u, Query("select * from item").rows.size());
    // The read did not wait for the long statement, however fast the machine is.
    const bool readWhileRunning = !finished;
    // The flag had to be sampled before this join: once the worker has ended, finished is true no
    // matter how the two statements overlapped. The join also makes longCode readable without a
    // race.
    worker.join();
    EXPECT_EQ(0, longCode);
    EXPECT_TRUE(readWhileRunning);
    ASSERT_EQ(0, sqli_connect_set(0, a.c_str(), 0));
}

TEST_F(IfxConnTest, DatabaseListAndExclusiveOpen)
{
    std::string a = Unique("c"), b = Unique("c");
    ASSERT_EQ(0, Connect(a));
    CreateDatabase(a, "list_db", "");
    EXPECT_EQ(-330, Exec("create database list_db"));
    int n = 0;
    // room for every database the other tests of this process made in the server
    char *names[512];
    char area[32768];
    // The name pointers refer into area, so both arrays must stay alive while the names are
    // compared. The third and last arguments give their capacities.
    ASSERT_EQ(0, sqgetdbs(&n, names, 512, area, sizeof area));
    bool found = false, master = false;
    for (int i = 0; i < n; ++i) {
        found = found || !std::strcmp(names[i], "list_db");
        master = master || !std::strcmp(names[i], "sysmaster");
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(master);
    ASSERT_EQ(0, sqli_db_close());
    // The first close left no database open, and a second one is answered with -349 rather than
    // ignored.
    EXPECT_EQ(-349, sqli_db_close());
    std::string target = std::string("list_db@") + kServer;
    // The 1 asks for exclusive use. While a holds the database this way, b is refused even an
    // ordinary open, yet b can still open sysmaster.
    ASSERT_EQ(0, sqli_db_open(target.c_str(), 1));
    ASSERT_EQ(0, Connect(b));
    EXPECT_EQ(-425, sqli_db_open(target.c_str(), 0));
    EXPECT_EQ(0, sqli_db_open((std::string("sysmaster@") + kServer).c_str(), 0));
    ASSERT_EQ(0, sqli_connect_set(0, a.c_str(), 0));
    // A database that is open cannot be dropped, even by the connection that holds it. After a
    // closes it the drop works, and a later open answers -329 as for an unknown name.
    EXPECT_EQ(-425, Exec("drop database list_db"));
    ASSERT_EQ(0, sqli_db_close());
    EXPECT_EQ(0, Exec("drop database list_db"));
    EXPECT_EQ(-329, sqli_db_open(target.c_str(), 0));
}

namespace {

// One-row select into a blank-padded host variable, as the engine's lookups do.
int Lookup(const std::string &sql, std::string &value)
{
    char buf[256];
    int16_t ind = 0;
    sqlvar_struct var{};
    var.sqltype = CFIXCHARTYPE;
    var.sqllen = 255;
    var.sqldata = buf;
    var.sqlind = &ind;
    sqlda out{1, &var, {}, 0, nullptr, nullptr};
    int rc = sqli_slct(1, sql.c_str(), nullptr, &out, 0);
    // Cleared before the code is looked at, so a lookup that finds nothing returns an empty value
    // and not the one left from the previous call.
    value.clear();
    if (rc == 0) {
        value = buf;
        // Cuts the blank padding. For a value of blanks alone the search gives npos, npos + 1
        // wraps to 0, and the whole string is erased.
        value.erase(value.find_last_not_of(' ') + 1);
    }
    return rc;
}

} // namespace

TEST_F(IfxConnTest, EngineLookupsOnSysmasterWorkWithAndWithoutADatabase)
{
    std::string c = Unique("c");
    ASSERT_EQ(0, Connect(c));
    const std::string currentDb = "SELECT ODB_DBName FROM sysmaster:'informix'.SysOpenDB WHERE ODB_SessionID ="
                                  " DBINFO('sessionid') AND ODB_IsCurrent = \"Y\"";
    std::string value;
    EXPECT_EQ(100, Lookup(currentDb, value)); // no database yet
    std::string sid;
    ASSERT_EQ(0, Lookup("select distinct DBINFO(\"sessionid\") from sysmaster:systables where tabid=1", sid));
    // The session id is pasted into the next statement's text, so an empty one would produce
    // broken SQL; the test stops here instead.
    ASSERT_FALSE(sid.empty());
    EXPECT_EQ(0, Lookup("select cwd from sysmaster:sysscblst where sid=" + sid, value));
    EXPECT_FALSE(value.empty());
    EXPECT_EQ(0, Lookup("SELECT hostname FROM sysmaster:\"informix\".syssessions WHERE sid=DBINFO(\"sessionid\")", value));
    EXPECT_EQ("localhost", value);

    CreateDatabase(c, "lookup_db", "with log");
    // The same query text now finds a row, because creating the database made it this session's
    // current one. Opening sysmaster further down must change the answer again.
    EXPECT_EQ(0, Lookup(currentDb, value));
    EXPECT_EQ("lookup_db", value);
    EXPECT_EQ(0, Lookup("select dbs_collate from sysmaster:sysdbslocale where dbs_dbsname like \"lookup_db\"", value));
    EXPECT_EQ("de_de.8859-1", value);
    ASSERT_EQ(0, sqli_db_open((std::string("sysmaster@") + kServer).c_str(), 0));
    EXPECT_EQ(0, Lookup(currentDb, value));
    EXPECT_EQ("sysmaster", value);
}

// Without HOME the stand-in looks for its servers below the account's own home,
// never in a folder every user of the machine may write.
TEST_F(IfxConnTest, WithoutHomeServersAreNotLookedForInASharedFolder)
{
    const std::string name = "vnt_shared_" + std::to_string(::getpid());
    const std::string planted = "/tmp/.vntifx/" + name;
    std::filesystem::create_directories(planted);
    // The planted folder gets a copy of a working server's configuration, so a refusal can come
    // from where the server lies and not from a faulty file.
    std::filesystem::copy_file(Root() + "/" + kServer + "/server.cfg", planted + "/server.cfg",
                               std::filesystem::copy_options::overwrite_existing);
    // The environment is changed in a child process, which leaves HOME intact for the tests that
    // follow. The child reports through its exit status, 1 if the connect succeeded and 0 if not,
    // and leaves by _exit so the parent's exit handlers do not run twice.
    const pid_t child = ::fork();
    if (child == 0) {
        ::unsetenv("HOME");
        ::unsetenv("VNT_IFX_ROOT");
        ifx_putenv("VNT_IFX_ROOT=");
        SetClientEnv(kUser, kPassword);
        const std::string target = "@" + name;
        const int rc = sqli_connect_open(1, nullptr, target.c_str(), "shared", nullptr, 2);
        ::_exit(rc == 0 ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    std::error_code ec;
    // The planted folder is removed before the status is judged, so a failed check does not leave
    // it behind.
    std::filesystem::remove_all(planted, ec);
    // WEXITSTATUS has a meaning only for a child that exited normally, so a crash is ruled out
    // first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "a server planted in /tmp/.vntifx was used";
}

// The one command that makes a stand-in server: its user logs in with the password
// typed to it, and a database can be made there; the password itself is nowhere in
// the folder, and the database files are the owner's only under a umask of 022.
TEST_F(IfxConnTest, TheServerCommandMakesAServerItsUserCanUse)
{
    // With this mask a file created with mode 0666 ends up as 0644. The 0600 checked at the end
    // thus cannot come from a strict umask of the caller.
    const mode_t mask = ::umask(022);
    char tmpl[] = "/tmp/vnt-ifxcmd-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    const std::string cmd = "VNT_IFX_ROOT='" + root + "' " VNT_SOURCE_DIR "/scripts/ifx-server ol_cmd dba_cmd";
    FILE *p = ::popen(cmd.c_str(), "w");
    ASSERT_NE(p, nullptr);
    std::fputs("Pw-of-dba 7\n", p);
    // pclose ends the command's input and waits for it to exit, so the server folder is complete
    // before the connect below looks for it.
    ASSERT_EQ(0, ::pclose(p));

    // Points this process at the new root; the command above had the variable in its own
    // environment only. The fixture's root is put back at the end, since later tests need it.
    ASSERT_EQ(0, ifx_putenv(("VNT_IFX_ROOT=" + root).c_str()));
    SetClientEnv("dba_cmd", "Pw-of-dba 7");
    const std::string name = Unique("c");
    EXPECT_EQ(0, sqli_connect_open(1, nullptr, "@ol_cmd", name.c_str(), nullptr, 2));
    EXPECT_EQ(0, sqli_exec_immed("create database cmddb with log"));
    EXPECT_EQ(0, sqli_exec_immed("create table t (a int)"));
    sqli_connect_close(0, name.c_str(), 0, 0);
    SetClientEnv("dba_cmd", "wrong");
    EXPECT_NE(0, sqli_connect_open(1, nullptr, "@ol_cmd", Unique("c").c_str(), nullptr, 2));

    std::ifstream cfg(root + "/ol_cmd/server.cfg");
    const std::string text((std::istreambuf_iterator<char>(cfg)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("user dba_cmd = sha256$"), std::string::npos) << text;
    // Searches for the beginning of the password, so a partly stored one is found as well.
    EXPECT_EQ(text.find("Pw-of-dba"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(root + "/ol_cmd/cmddb.db"));
    ::umask(mask);
    for (const char *file : {"cmddb.db", "sysmaster.db"}) {
        struct stat st {};
        ASSERT_EQ(0, ::stat((root + "/ol_cmd/" + file).c_str(), &st)) << file;
        EXPECT_EQ(0600u, st.st_mode & 07777) << file;
    }
    ifx_putenv(("VNT_IFX_ROOT=" + Root()).c_str());
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}
