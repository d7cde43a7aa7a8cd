// The Informix connection against the client stand-in: connect with the client
// environment, named connections current and dormant, database selection, clones,
// login changes, the result check and its texts, statement kinds.
#include "ifx_engine_fixture.h"

#include "core/VNTScramble.h"
#include "engines/informix/parser/VNTIfxParser.h"
#include "engines/informix/parser/VNTIfxScan.h"

#include <functional>
#include <stdexcept>
#include <thread>

using namespace vnt;
using namespace vnt::test;

namespace ifx_connection_test {

// Adds nothing to the base fixture. Deriving gives these tests a suite name of their own, and the
// named namespace keeps the class from clashing with one of the same name elsewhere in the
// program.
class IfxConnectionTest : public IfxEngineTest {};

} // namespace ifx_connection_test
using namespace ::ifx_connection_test;

TEST_F(IfxConnectionTest, ConnectsWithTheDefinitionAndNamesTheConnection)
{
    Ref<TVNTInformix> c = NewConnection();
    ASSERT_EQ(0, c->connect("", 0)) << CmdInfo(c.get());
    EXPECT_TRUE(c->GetConnected());
    EXPECT_EQ(0u, c->ConnName().rfind("ifxcon$", 0));
    EXPECT_EQ(15u, c->ConnName().size()); // "ifxcon$" and eight hexadecimal digits
    EXPECT_EQ("Connected \n", CmdInfo(c.get()));
    // A plain connect leaves no database open. Tests that need one start from Connected(), after
    // which CurrentDatabase() equals m_db.
    EXPECT_EQ("", c->CurrentDatabase());
    EXPECT_EQ("IBM Informix Dynamic Server Version 11.50.UC9", c->ServerVersionText());
    // The number is major times 100 plus minor: 11.50 gives 11 * 100 + 50 = 1150. The "UC9" behind
    // it does not enter the number.
    EXPECT_EQ(1150, c->GetServerVersionInt());
    EXPECT_EQ(4, c->GetServerOS());
    EXPECT_EQ(9, c->GetSQLDialect());
    // The environment of the connect is in the library's table.
    EXPECT_STREQ("DMY4.", IfxApi()->ifx_getenv("DBDATE"));
    EXPECT_STREQ(kIfxUser, IfxApi()->ifx_getenv("WIN32USER"));
    EXPECT_STREQ("30", IfxApi()->ifx_getenv("INFORMIXCONTIME"));
    // The connection rests after the connect: no library connection is current.
    EXPECT_EQ(nullptr, IfxApi()->ifx_getcur_conn_name());

    EXPECT_EQ(0, c->Disconnect());
    EXPECT_EQ("Connection terminated\n", CmdInfo(c.get()));
    EXPECT_EQ("", c->ConnName());
    // A second disconnect has nothing to do.
    EXPECT_EQ(0, c->Disconnect());
    // The second call replaces the message with an empty one, so "Connection terminated" from the
    // first call must not show again.
    EXPECT_EQ("", CmdInfo(c.get()));
}

TEST_F(IfxConnectionTest, ConnectionNamesAreUniqueAcrossObjects)
{
    // Both objects are alive and connected at the same time, which is when equal names would hurt:
    // the client library tells open connections apart by name.
    Ref<TVNTInformix> a = NewConnection(), b = NewConnection();
    ASSERT_EQ(0, a->connect("", 0));
    ASSERT_EQ(0, b->connect("", 0));
    EXPECT_NE(a->ConnName(), b->ConnName());
    EXPECT_NE(a->InstanceNo(), b->InstanceNo());
}

TEST_F(IfxConnectionTest, WrongPasswordFailsWithTheServersTextAndLeavesNoConnection)
{
    // The definition holds the password in encrypted form, so the wrong one has to pass through
    // EncryptDB as well. It is set before NewConnection so that the new object starts out with it.
    m_def->SetAsString("PASSWORD", EncryptDB("wrong"));
    Ref<TVNTInformix> c = NewConnection();
    const int code = c->connect("", 0);
    EXPECT_LT(code, 0);
    EXPECT_FALSE(c->GetConnected());
    EXPECT_EQ("", c->ConnName());
    const std::string text = ErrorText(c.get());
    // Position 0 makes this a prefix check: the text has to begin with the very code that connect
    // returned, followed by " SQL error: ".
    EXPECT_EQ(0u, text.find(std::to_string(code) + " SQL error: ")) << text;
    EXPECT_EQ(text + "\n", CmdInfo(c.get()));
}

TEST_F(IfxConnectionTest, SelectsDatabasesAndReportsTheDatabaseStatement)
{
    Ref<TVNTInformix> c = Connected();
    StmtLog log;
    // The log is attached after Connected(), so statements run while connecting are not in it and
    // the emptiness check below sees SelectDB alone.
    log.Attach(c.get());
    const std::string first = m_db;
    EXPECT_EQ(first, c->CurrentDatabase());
    EXPECT_TRUE(c->HasLog());
    // The same name in another case: nothing happens.
    EXPECT_EQ(0, c->SelectDB(ifxscan::Upper(first)));
    EXPECT_TRUE(log.Take().empty());

    Exec(c.get(), "create database " + Unique("second") + " with log");
    std::string second;
    // The test does not keep the name built by Unique(), so it asks the connection for it.
    // GetCurrentDB and CurrentDatabase() are two ways to the same name and must agree.
    ASSERT_EQ(0, c->GetCurrentDB(second));
    EXPECT_NE(first, second);
    EXPECT_EQ(second, c->CurrentDatabase()) << "the current database is read back after CREATE DATABASE";

    EXPECT_EQ(0, c->SelectDB(first));
    EXPECT_EQ("Database selected: " + first + "\n", CmdInfo(c.get()));
    const auto entries = log.Take();
    ASSERT_FALSE(entries.empty());
    // The last entry is the one that counts, because CREATE DATABASE also ran since the previous
    // Take().
    EXPECT_EQ(ifxkind::Database, entries.back().kind);
    EXPECT_EQ("DATABASE " + first, entries.back().text);

    // A failed selection does not fall back to the former database. The connection is left with
    // none, and a caller who wants the old one has to select it again.
    EXPECT_NE(0, c->SelectDB("no_such_database"));
    EXPECT_EQ("", c->CurrentDatabase()) << "the old database was closed first";
    EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("SQL error"));
}

TEST_F(IfxConnectionTest, SelectWithoutConnectionAnswers20)
{
    Ref<TVNTInformix> c = NewConnection();
    // The engine's own codes, such as 20, are positive, while the server and connect errors in
    // these tests are negative. Callers therefore have to test for nonzero, not just for less than
    // zero.
    EXPECT_EQ(20, c->SelectDB("x"));
    EXPECT_EQ("You are not connected to server !\n", CmdInfo(c.get()));
}

TEST_F(IfxConnectionTest, DatabaseStatementsTakeTheReconnectPathAndReadTheDatabaseBack)
{
    Ref<TVNTInformix> c = Connected();
    const std::string before = c->ConnName();
    const std::string other = Unique("recon");
    // CREATE DATABASE closes the named connection and opens the next name.
    ASSERT_EQ(0, c->Select("create database " + other + " with log")) << CmdInfo(c.get());
    // Each Select is paired with a Close, even for statements that return no rows.
    c->Close();
    EXPECT_NE(before, c->ConnName());
    EXPECT_EQ(other, c->CurrentDatabase());
    // DATABASE naming the current database answers 0 without the server.
    const std::string name = c->ConnName();
    EXPECT_EQ(0, c->Select("DATABASE " + other));
    c->Close();
    // An unchanged connection name is the proof that no reconnect took place, since the reconnect
    // path hands out a new name each time.
    EXPECT_EQ(name, c->ConnName());
    EXPECT_EQ(0, c->Select("database " + m_db));
    c->Close();
    EXPECT_EQ(m_db, c->CurrentDatabase());
}

TEST_F(IfxConnectionTest, CloneWorksOnItsOwnConnectionInAnotherThread)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table t (a integer)");
    Exec(c.get(), "insert into t values (1)");
    Ref<IVNTConnection> clone;
    c->CloneConnection(clone);
    ASSERT_TRUE(clone);
    // The clone comes back through the general interface; the cast is needed to reach the Informix
    // methods ConnName() and CurrentDatabase().
    auto *ifx = dynamic_cast<TVNTInformix *>(clone.get());
    ASSERT_NE(nullptr, ifx);
    EXPECT_NE(c->ConnName(), ifx->ConnName());
    EXPECT_EQ(m_db, ifx->CurrentDatabase());
    // The first connection holds an open cursor while the clone works elsewhere.
    ASSERT_EQ(0, c->Select("select a from t"));
    std::string value;
    std::thread worker([&] {
        TData rows;
        TStringList info;
        // EXPECT and not ASSERT: a fatal check would return from the lambda at once and skip the
        // Disconnect below.
        EXPECT_EQ(0, clone->SelectResult("select count(*) from t", rows, info));
        // Row 0 holds the column headings, so data starts at row 1 and a result with one data row
        // has size 2.
        if (rows.size() > 1)
            value = rows[1][0];
        clone->Disconnect();
    });
    // The worker writes value without a lock, so it may be read only after the join.
    worker.join();
    EXPECT_EQ("1", value);
    ASSERT_EQ(0, c->FetchNext());
    bool isNull = false;
    std::string a;
    // Columns count from 1 here, whereas the cells of a TData row count from 0.
    EXPECT_EQ(0, c->FieldValue(1, a, isNull, nullptr));
    EXPECT_EQ("1", a);
    c->Close();
}

TEST_F(IfxConnectionTest, CloneOfAnUnconnectedObjectIsUnconnected)
{
    Ref<TVNTInformix> c = NewConnection();
    Ref<IVNTConnection> clone;
    c->CloneConnection(clone);
    // Cloning still yields an object when the source is not connected; it just does not open a
    // connection. Callers have to ask GetConnected(), as a non-null clone proves nothing.
    ASSERT_TRUE(clone);
    EXPECT_FALSE(clone->GetConnected());
}

TEST_F(IfxConnectionTest, ChangeUserConnectsAgainUnderTheNewLogin)
{
    Ref<TVNTInformix> c = Connected();
    EXPECT_EQ(0, c->ChangeUser("alice", "alice-pw", m_db)) << CmdInfo(c.get());
    std::string user;
    EXPECT_EQ(0, c->GetLocalUser(user));
    EXPECT_EQ("alice", user);
    EXPECT_EQ(m_db, c->CurrentDatabase());
    // The connect settings have to be in the library's environment after the new login too, not
    // just after the first connect.
    EXPECT_STREQ("30", IfxApi()->ifx_getenv("INFORMIXCONTIME"));
    EXPECT_STREQ("2", IfxApi()->ifx_getenv("INFORMIXCONRETRY"));
    // A failed change does not return to the former login. The session of "alice" that worked a
    // moment ago is gone, and the empty connection name shows it.
    EXPECT_NE(0, c->ChangeUser("alice", "wrong", ""));
    EXPECT_EQ("", c->ConnName());
}

TEST_F(IfxConnectionTest, ErrorTextsCarryTheObjectNameLiterally)
{
    // The message's "%s" receives the name the server reported as it is: a "%"
    // in the name is no format directive.
    Ref<TVNTInformix> c = Connected();
    EXPECT_EQ(-206, c->Select("select * from no_such_table"));
    c->Close();
    EXPECT_EQ(0u, ErrorText(c.get()).find("-206 SQL error: ")) << ErrorText(c.get());
    EXPECT_NE(std::string::npos, ErrorText(c.get()).find("no_such_table")) << ErrorText(c.get());

    // If this name were ever used as a format string, "%s" and "%d" would read arguments that do
    // not exist and "%n" would write through one. The check below wants the whole name back,
    // character for character.
    m_def->SetAsString("SERVERNAME", "pct%s%n%d%server");
    Ref<TVNTInformix> other = NewConnection();
    const int code = other->connect("", 0);
    EXPECT_LT(code, 0);
    EXPECT_NE(std::string::npos, ErrorText(other.get()).find("pct%s%n%d%server")) << ErrorText(other.get());
}

TEST_F(IfxConnectionTest, ResultCheckTextsAndTheEnginesOwnCodes)
{
    EXPECT_EQ("No result set!", TVNTInformix::ErrorText(1));
    EXPECT_EQ("You are not connected to server !", TVNTInformix::ErrorText(20));
    EXPECT_EQ("Function needs at least server version 5.0.2", TVNTInformix::ErrorText(30));
    EXPECT_EQ("", TVNTInformix::ErrorText(35));
    EXPECT_EQ("", TVNTInformix::ErrorText(100));
    Ref<TVNTInformix> c = Connected();
    // CheckStatus returns the code it was given and stores the matching text. Code 100, the SQL
    // value for "no more rows", counts as no error and leaves the text empty.
    EXPECT_EQ(100, c->CheckStatus(100));
    EXPECT_EQ("", ErrorText(c.get()));
    EXPECT_EQ(1, c->CheckStatus(1));
    EXPECT_EQ("No result set!", ErrorText(c.get()));
    EXPECT_EQ(20, c->CheckStatus(20));
    EXPECT_EQ("You are not connected to server !", ErrorText(c.get()));
    // None of the codes checked so far came from a failed server call, so there is no ISAM error
    // to report.
    EXPECT_EQ(0, c->LastIsam());
    // With errors switched off the text is still kept.
    {
        TErrorsQuiet quiet(*c);
        EXPECT_EQ(-206, c->Select("select * from nothing_here"));
    }
    EXPECT_NE("", ErrorText(c.get()));
}

// The session guard on Informix: the database (in the mode it was opened in) and
// the isolation level come back however the span is left; a name the engine does
// not have reads nothing.
TEST_F(IfxConnectionTest, SessionKeepPutsDatabaseModeAndIsolationBack)
{
    Ref<TVNTInformix> c = Connected();
    const std::string first = m_db;
    Exec(c.get(), "create database " + Unique("other") + " with log");
    std::string other;
    ASSERT_EQ(0, c->GetCurrentDB(other));
    std::string message;
    // The third argument opens the database exclusively. This mode and isolation 1 must be in
    // place before the guard is built, because they are what it has to bring back.
    ASSERT_EQ(0, c->SelectDBI(first, message, true));
    c->SetIsolation(1);
    ASSERT_EQ(1, c->GetIsolation());
    // The loop leaves the guarded span in both ways, at the end of the block and by an exception.
    // The second pass also depends on the first having restored everything.
    for (const bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "exception" : "end of scope");
        try {
            TSessionKeep keep(*c, {"isolation", "exclusive"}, true);
            ASSERT_TRUE(keep.Read());
            // A missing value turns into "", which fails the comparison instead of throwing.
            EXPECT_EQ("1", keep.Value("exclusive").value_or(""));
            // Database and isolation are both moved away from the saved state; otherwise the
            // checks after the block would pass even if the guard did nothing.
            ASSERT_EQ(0, c->SelectDB(other));
            c->SetIsolation(0);
            if (throws)
                throw std::runtime_error("left");
        } catch (const std::runtime_error &) {
        }
        // The guard is a local of the try block, so its destructor has run by now on either way
        // out. When an exception is thrown, unwinding destroys it before the handler is entered.
        EXPECT_EQ(first, c->CurrentDatabase());
        EXPECT_EQ(1, c->GetIsolation());
        // Held exclusively again: another session cannot open it.
        Ref<TVNTInformix> second = NewConnection();
        // The second session connects without naming a database, so the refusal can only come from
        // the SelectDB that follows.
        ASSERT_EQ(0, second->connect("", 0));
        EXPECT_NE(0, Quietly(*second, [&] { return second->SelectDB(first); }));
        second->Disconnect();
    }
    TSessionKeep unknown(*c, {"sql_mode"});
    EXPECT_FALSE(unknown.Read());
}

TEST_F(IfxConnectionTest, MapsLibraryStatementTypesToTheProgramsKinds)
{
    // The mapping is no constant shift: types 2 to 4 become 25 to 27, but 5 becomes 29 and 6
    // becomes 28. In the last row a type passed through unchanged would be mistaken for another
    // statement: type 16 must give 38, because kind 16 already belongs to type 14.
    const struct {
        int type, kind;
    } cases[] = {
        {1, 35},  {2, 25},  {3, 26},  {4, 27},  {5, 29},  {6, 28},  {12, 1},   {13, 2},  {14, 16}, {15, 17},
        {20, 18}, {32, 30}, {33, 31}, {34, 32}, {35, 33}, {36, 34}, {40, 22},  {41, 23}, {43, 13}, {44, 14},
        {53, 7},  {54, 8},  {70, 19}, {71, 20}, {87, 3},  {124, 10}, {125, 11},
        // library types that would read as other statements' kinds
        {10, 60}, {11, 61}, {16, 38}, {17, 39}, {18, 58}, {19, 59}, {21, 77}, {29, 48}, {30, 64}, {48, 53},
    };
    for (const auto &k : cases)
        EXPECT_EQ(k.kind, TVNTInformix::MapStmtId(k.type)) << k.type;
}

TEST_F(IfxConnectionTest, StatementsAreReportedWithTheirKindsAndDroppedObjectIds)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table dropme (a integer)");
    int tabid = 0;
    ASSERT_EQ(0, c->GetIdTab("dropme", "", tabid));
    // Informix numbers user tables from 100 upwards and keeps lower ids for the system catalog, so
    // a larger value shows that a real user table was found.
    ASSERT_GT(tabid, 99);
    StmtLog log;
    log.Attach(c.get());
    // The order matters, as each statement works on what the earlier ones left: the index needs
    // the table and is dropped only after it was created. The DELETE has no WHERE clause and is
    // expected as kind 30, which type 32 maps to, and not as the 29 of type 5.
    const struct {
        const char *sql;
        int kind;
    } cases[] = {
        {"create table other (a integer, b char(10))", 16},
        {"create index ix_other on other (a)", 38},
        {"alter table other add c integer", 48},
        {"insert into other (a) values (1)", 28},
        {"update other set a = 2 where a = 1", 27},
        {"update statistics", 64},
        {"drop index ix_other", 39},
        {"delete from other", 30},
    };
    for (const auto &k : cases) {
        EXPECT_EQ(0, c->Select(k.sql)) << k.sql << ": " << ErrorText(c.get());
        c->Close();
        // Taking the entries after every statement keeps front() on the statement just run.
        const auto entries = log.Take();
        ASSERT_FALSE(entries.empty()) << k.sql;
        EXPECT_EQ(k.kind, entries.front().kind) << k.sql;
    }
    EXPECT_EQ(0, c->Select("drop table dropme"));
    c->Close();
    const auto entries = log.Take();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(17, entries.front().kind);
    EXPECT_EQ(tabid, entries.front().id) << "the id is looked up before the table goes";
}

TEST_F(IfxConnectionTest, ScriptRunsEveryStatementAndReportsTheLastFailure)
{
    Ref<TVNTInformix> c = Connected();
    // Only the last statement fails, so this case cannot tell a first failure from a last one.
    // ScriptFailsWithTheFirstFailingStatement covers failures in the middle and more than one.
    const int code = c->ExecDirect("create table s (a integer);\ninsert into s values (1);\ninsert into nowhere values (2)");
    EXPECT_EQ(-206, code);
    const std::string info = CmdInfo(c.get());
    // The message starts with the failing statement itself, then its error on the next line. The
    // two statements that succeeded put nothing in front of it.
    EXPECT_EQ(0u, info.find("insert into nowhere values (2)\n-206 SQL error: ")) << info;
    TData rows;
    TStringList desc;
    ASSERT_EQ(0, c->SelectResult("select count(*) from s", rows, desc));
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("1", rows[1][0]);
}

// A blank statement that succeeds leaves no error of an earlier statement behind,
// on every path a text can take.
TEST_F(IfxConnectionTest, ABlankStatementClearsTheEarlierError)
{
    Ref<TVNTInformix> c = Connected();
    const struct {
        const char *what;
        std::function<int(TVNTInformix *, const std::string &)> run;
    } paths[] = {
        {"ExecDirect", [](TVNTInformix *k, const std::string &s) { return k->ExecDirect(s); }},
        {"Select", [](TVNTInformix *k, const std::string &s) {
             // The result code is saved before Close so that closing cannot change what the path
             // reports.
             const int rc = k->Select(s);
             k->Close();
             return rc;
         }},
        {"SelectResult", [](TVNTInformix *k, const std::string &s) {
             TData rows;
             TStringList desc;
             return k->SelectResult(s, rows, desc);
         }},
    };
    for (const auto &p : paths) {
        for (const char *blank : {"", "   ", " \n\t ", ";", " -- nothing\n"}) {
            SCOPED_TRACE(std::string(p.what) + " '" + blank + "'");
            // The error is produced anew for each blank text. Without this, an earlier round would
            // already have cleared it and the check would prove nothing.
            EXPECT_EQ(-206, c->ExecDirect("select * from nowhere"));
            ASSERT_NE("", ErrorText(c.get()));
            const int rc = p.run(c.get(), blank);
            // The return code is not prescribed for each path, only that code and text agree:
            // success leaves no text, failure leaves one.
            if (rc == 0)
                EXPECT_EQ("", ErrorText(c.get()));
            else
                EXPECT_NE("", ErrorText(c.get())) << "a failure keeps a text: " << rc;
        }
    }
}

TEST_F(IfxConnectionTest, ScriptTextReachesTheServerUnchanged)
{
    Ref<TVNTInformix> c = Connected();
    // One statement and a script of two: the line breaks inside a value and a
    // routine body are stored as written, LF alone or CR LF.
    ASSERT_EQ(0, c->ExecDirect("create table s (a integer, v varchar(20))"));
    ASSERT_EQ(0, c->ExecDirect("insert into s values (1, 'a\nb')"));
    // The script mixes both line endings and the procedure body has semicolons of its own. Those
    // must not cut the procedure into pieces when the script is split.
    ASSERT_EQ(0, c->ExecDirect("insert into s values (2, 'a\r\nb\nc');\ncreate procedure p()\n  define x int;\n"
                               "  let x = 1;\nend procedure;"));
    TData rows;
    TStringList desc;
    ASSERT_EQ(0, c->SelectResult("select a, length(v) from s order by a", rows, desc));
    ASSERT_EQ(3u, rows.size());
    // The lengths count the line breaks: a, LF, b is 3, and a, CR, LF, b, LF, c is 6. Dropping the
    // CR would give 5 for the second row.
    EXPECT_EQ("3", rows[1][1]);
    EXPECT_EQ("6", rows[2][1]);
    ASSERT_EQ(0, c->SelectResult("select b.data from sysprocbody b, sysprocedures p where p.procname = 'p' and "
                                 "b.procid = p.procid and b.datakey = 'T' order by b.seqno",
                                 rows, desc));
    std::string body;
    // The server stores the routine text in pieces, ordered by seqno. They are joined from row 1
    // on, so a search string may span two pieces.
    for (std::size_t r = 1; r < rows.size(); ++r)
        body += rows[r][0];
    EXPECT_NE(std::string::npos, body.find("create procedure p()\n  define x int;\n")) << body;
    // The procedure was written with LF alone, so a CR here would mean that line ends were
    // converted on the way.
    EXPECT_EQ(std::string::npos, body.find('\r')) << body;
}

TEST_F(IfxConnectionTest, ServerFactsAndInformationLists)
{
    Ref<TVNTInformix> c = Connected();
    TStringList lines;
    c->ListConnInfos(lines);
    // A fatal check, because the lines below are addressed by fixed position.
    ASSERT_GE(lines.Count(), 7);
    EXPECT_EQ("HOST   : localhost: 9088", lines[1]);
    EXPECT_NE(std::string::npos, lines[4].find(" - Transactions supported "));
    EXPECT_NE(std::string::npos, lines[4].find(" - multithreaded "));
    EXPECT_EQ("DB / OS: 32 bit on unix 32 bit ", lines[5]);

    TStringList db;
    // The list is input and output at once: the caller puts the database name in first, and
    // GetDBInfos adds its lines to the same list.
    db.Add(m_db);
    c->GetDBInfos(db);
    EXPECT_GE(db.IndexOf("Seitengröße [kB]=2048"), 0);
    TStringList other;
    other.Add("another");
    c->GetDBInfos(other);
    // For a name other than the current database the label still appears, but with nothing after
    // the equals sign.
    EXPECT_GE(other.IndexOf("Seitengröße [kB]="), 0);
    EXPECT_GE(other.IndexOf("XPS=Nein"), 0);

    TStringList server;
    c->GetServerInfos(server);
    EXPECT_EQ("Host=localhost", server[0]);
    EXPECT_GE(server.IndexOf("DBDATE=DMY4."), 0);
    EXPECT_GE(server.IndexOf("DELIMIDENT=y"), 0);

    std::string session;
    c->GetSessionID(session);
    EXPECT_FALSE(session.empty());
    std::string host;
    EXPECT_EQ(0, c->GetLocalHost(host));
}

TEST_F(IfxConnectionTest, VersionTextRules)
{
    // No connect is needed: version number, dialect, system and the XPS flag all follow from the
    // text alone.
    Ref<TVNTInformix> c = NewConnection();
    // In these rows 10.00 gives 1000 and 8.40 gives 840; versions 7 and 8 take dialect 8 and
    // versions from 10 on take dialect 9. The system follows the first letter after the version
    // number: U is 4, F is 6, T is 1 and H is 5.
    const struct {
        const char *text;
        int version, dialect, os;
        bool xps;
    } cases[] = {
        {"IBM Informix Dynamic Server Version 10.00.UC5", 1000, 9, 4, false},
        {"IBM Informix Extended Parallel Server Version 8.40.FC1", 840, 8, 6, true},
        {"INFORMIX-OnLine Version 7.31.TD1", 731, 8, 1, false},
        {"IBM Informix Dynamic Server Version 11.70.HC2", 1170, 9, 5, false},
    };
    for (const auto &k : cases) {
        c->SetServerVersionText(k.text);
        EXPECT_EQ(k.version, c->GetServerVersionInt()) << k.text;
        EXPECT_EQ(k.dialect, c->GetSQLDialect()) << k.text;
        EXPECT_EQ(k.os, c->GetServerOS()) << k.text;
        EXPECT_EQ(k.xps, c->IsXPS()) << k.text;
    }
}

// A failure in the middle of a script fails the call: the later statements still
// run, but neither their success nor their codes hide the first failure.
TEST_F(IfxConnectionTest, ScriptFailsWithTheFirstFailingStatement)
{
    Ref<TVNTInformix> c = Connected();
    // The ALTER TABLE in the middle fails because the referenced table does not exist. The CREATE
    // TABLE behind it succeeds, and that success must not reset the result to 0.
    const int code = c->ExecDirect("create table x1 (a int); alter table x1 add constraint foreign key (a) references "
                                   "nonexist (b); create table y1 (b int)");
    EXPECT_EQ(-206, code);
    EXPECT_EQ(-206, c->LastCode());
    EXPECT_EQ(0u, ErrorText(c.get()).find("-206 SQL error: ")) << ErrorText(c.get());
    const std::string info = CmdInfo(c.get());
    EXPECT_EQ(0u, info.find("alter table x1 add constraint foreign key (a) references nonexist (b)\n-206 SQL error: "))
        << info;
    // The statements around it ran.
    EXPECT_EQ(std::vector<std::string>{"2"},
              RowsOf(c.get(), "select count(*) from systables where tabname in ('x1','y1')"));

    // Two failures: the first one's code and text, both statements named.
    EXPECT_EQ(-206, c->ExecDirect("insert into nowhere values (1); insert into x1 values ('abc'); "
                                  "insert into x1 values (2)"));
    EXPECT_EQ(0u, ErrorText(c.get()).find("-206 SQL error: ")) << ErrorText(c.get());
    // The second failure is still listed in the message, though code and text belong to the first.
    // Only the minus sign of its code is checked, not the number.
    EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("insert into x1 values ('abc')\n-")) << CmdInfo(c.get());
    // Just the value 2 is there: the rejected 'abc' left no row, and the statement after it still
    // ran. RowsOf returns data without the heading row that SelectResult puts first.
    EXPECT_EQ(std::vector<std::string>{"2"}, RowsOf(c.get(), "select a from x1"));
}
