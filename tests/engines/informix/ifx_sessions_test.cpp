// Sessions, single-user mode, the logical-log dump and the monitoring values of
// an Informix server, against the stand-in whose SYSTEM runs the host commands
// onmode and onlog inside its host area.
#include "ifx_engine_fixture.h"

#include "core/VNTScramble.h"
#include "core/VNTTools.h"

#include <QFile>

using namespace vnt;
using namespace vnt::test;

namespace ifx_sessions_test {

// The tests open connections to one shared server and drive its administration functions: listing
// and ending sessions, changing the server mode, dumping a log, and reading monitoring and size
// values. Functions that need a host command run it through a procedure, and the tests check that
// none is left behind. Queries leave a result set open on the connection, which fetchAll reads and
// closes. Some calls change the current database or the mode of the whole server, so the order of
// steps within a test matters.
class IfxSessionsTest : public IfxEngineTest {};

// The rows of the open result set, as "column=value" joined by "|".
std::vector<std::string> fetchAll(IVNTConnection *c)
{
    std::vector<std::string> rows;
    int count = 0;
    c->FieldCount(count);
    while (c->FetchNext() == 0) {
        std::string row;
        // Names are addressed from 0 but values from 1, hence i - 1 for the name. Trailing blanks
        // are trimmed because CHAR values come padded to their full width, which would spoil the
        // text comparisons.
        for (int i = 1; i <= count; ++i) {
            std::string name, value;
            bool isNull = false;
            c->FieldName(i - 1, name);
            c->FieldValue(i, value, isNull, nullptr);
            row += (i > 1 ? "|" : "") + name + "=" + TrimRightEx(value);
        }
        rows.push_back(row);
    }
    // Closing here lets each test read one query after another on the same connection without
    // tidying up itself.
    c->Close();
    return rows;
}

} // namespace ifx_sessions_test
using namespace ::ifx_sessions_test;

TEST_F(IfxSessionsTest, SessionListedAndEnded)
{
    Ref<TVNTInformix> admin = Connected("with log");
    Ref<TVNTInformix> other = NewConnection();
    ASSERT_EQ(0, other->connect("", 0));
    ASSERT_EQ(0, other->SelectDB(m_db));
    std::string otherId;
    // The id comes from the second connection itself, so the test can recognise exactly that
    // session in the list and later end it.
    other->GetSessionID(otherId);
    ASSERT_FALSE(otherId.empty());

    ASSERT_EQ(0, admin->GetMeta()->ListDBProcesses(m_db)) << CmdInfo(admin.get());
    const std::vector<std::string> sessions = fetchAll(admin.get());
    int found = 0;
    for (const std::string &row : sessions) {
        EXPECT_NE(std::string::npos, row.find("dbname=" + m_db)) << row;
        // Adds 1 when the row starts with the id. The closing "|" makes the match exact: id 12
        // does not match a row of session 123.
        found += row.find("session_id=" + otherId + "|") == 0;
    }
    EXPECT_EQ(1, found) << "the second session is listed";
    ASSERT_EQ(0, admin->GetMeta()->ListDBProcesses("nomatch*"));
    EXPECT_TRUE(fetchAll(admin.get()).empty());

    // Only an integer reaches the host command.
    EXPECT_EQ(27, admin->KillSession(otherId + "; rm x", false));
    EXPECT_FALSE(ProcedureLeft(admin.get(), "_killsess"));

    ASSERT_EQ(0, admin->KillSession(otherId, false)) << CmdInfo(admin.get());
    EXPECT_EQ("Session killed\n", CmdInfo(admin.get()));
    EXPECT_FALSE(ProcedureLeft(admin.get(), "_killsess")) << "the procedure is dropped again";
    EXPECT_NE(0, other->ExecDirect("select count(*) from systables")) << "the ended session is gone";
}

TEST_F(IfxSessionsTest, SingleUserModeRefusesAnotherUser)
{
    Ref<TVNTInformix> admin = Connected("with log");
    ASSERT_EQ(0, admin->SwitchToAdminMode()) << CmdInfo(admin.get());
    EXPECT_EQ("Mode changed\n", CmdInfo(admin.get()));
    EXPECT_FALSE(ProcedureLeft(admin.get(), "_switchsingle"));

    // The login is stored encrypted in the definition that NewConnection uses, so it must be
    // replaced before the next connection is created. The administrator's open connection is not
    // affected.
    m_def->SetAsString("LOGIN", EncryptDB("alice"));
    m_def->SetAsString("PASSWORD", EncryptDB("alice-pw"));
    Ref<TVNTInformix> alice = NewConnection();
    EXPECT_NE(0, alice->connect("", 0)) << "single-user mode refuses another user";

    // Back to multi-user mode for the other tests of this server.
    Exec(admin.get(), "create procedure _multi() system 'onmode -m'; end procedure");
    Exec(admin.get(), "execute procedure _multi()");
    Exec(admin.get(), "drop procedure _multi");
    // The definition still holds the second login, so this is the same user who was refused above,
    // now admitted.
    Ref<TVNTInformix> again = NewConnection();
    EXPECT_EQ(0, again->connect("", 0));
}

TEST_F(IfxSessionsTest, LogicalLogDumpedIntoTheWorkingFolder)
{
    Ref<TVNTInformix> c = NewConnection();
    ASSERT_EQ(0, c->connect("", 0));
    TStringList logs;
    ASSERT_EQ(0, c->GetMeta()->ListDBLogFiles(logs)) << CmdInfo(c.get());
    ASSERT_GT(logs.Count(), 0);
    std::string path;
    ASSERT_EQ(0, c->GetMeta()->DumpBinLogEntry(logs[0], path)) << CmdInfo(c.get());
    // The part before the first dot names the dump file: an entry 7.2 would give a path ending in
    // /7.dat.
    const std::string uniqid = logs[0].substr(0, logs[0].find('.'));
    EXPECT_EQ("/" + uniqid + ".dat", path.substr(path.rfind('/'))) << path;
    QFile dump(QString::fromStdString(path));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly)) << path;
    EXPECT_GT(dump.size(), 0);
    EXPECT_FALSE(ProcedureLeft(c.get(), "_listbinlog"));
    // The part before the dot is not an integer, so the dump is refused with 27, the same code
    // KillSession gives for a malformed id.
    EXPECT_EQ(27, c->GetMeta()->DumpBinLogEntry("1;rm x.2", path));
}

TEST_F(IfxSessionsTest, UpTimeText)
{
    const struct {
        long long seconds;
        // 93906 seconds are one day (86400) plus 7506, that is 2 hours, 5 minutes and 6 seconds.
        // Days are neither padded nor carried into larger units, so 400 days stay 400.
        const char *text;
    } cases[] = {{93906, "1 02:05:06"}, {93966, "1 02:06:06"}, {3 * 86400 + 4 * 3600 + 5 * 60 + 6, "3 04:05:06"},
                 {0, "0 00:00:00"}, {400 * 86400 + 59, "400 00:00:59"}};
    for (const auto &k : cases)
        EXPECT_EQ(k.text, IfxUpTimeText(k.seconds));
    Ref<TVNTInformix> c = NewConnection();
    std::string up;
    c->GetMeta()->GetServerUpTime(up);
    EXPECT_EQ("???", up) << "not connected";
    ASSERT_EQ(0, c->connect("", 0));
    c->GetMeta()->GetServerUpTime(up);
    // The blank and HH:MM:SS take 9 characters, plus the 1 added here. The day count may therefore
    // have any number of digits: "12 00:00:07" gives 11 - 2 + 1 = 10.
    ASSERT_EQ(10u, up.size() - up.find(' ') + 1) << up;
    EXPECT_EQ(':', up[up.size() - 3]);
}

TEST_F(IfxSessionsTest, MonitoringValues)
{
    Ref<TVNTInformix> c = Connected("with log");
    Ref<IVNTConnectionMeta> meta = c->GetMeta();
    std::vector<TVNTStatisticEntry> entries;
    ASSERT_EQ(0, meta->GetServerStatistics(entries));
    ASSERT_EQ(14u, entries.size());
    EXPECT_EQ(52164, entries[0].CaptionId);
    EXPECT_EQ(52192, entries[13].CaptionId);
    EXPECT_EQ(14, entries[13].Number);

    TStringList captions;
    ASSERT_EQ(0, meta->GetSysVarCols(captions));
    EXPECT_EQ("Variable\r\nOriginalwert\r\nAktueller Wert\r\nStandardwert\r\n", captions.Text());

    TStringList status;
    ASSERT_EQ(0, meta->ReadVars(1, status)) << CmdInfo(c.get());
    const int lines = status.Count();
    EXPECT_GT(lines, 5);
    EXPECT_FALSE(status.Values("commits").empty());
    // The second read goes into the same list on purpose: it has to refresh the existing lines by
    // name, not append them again.
    ASSERT_EQ(0, meta->ReadVars(1, status));
    EXPECT_EQ(lines, status.Count()) << "the same lines are updated";
    TStringList config;
    ASSERT_EQ(0, meta->ReadVars(2, config));
    EXPECT_EQ(kIfxServer, config.Values("DBSERVERNAME"));
    EXPECT_EQ(4, meta->ReadVars(3, config));

    TData vars;
    ASSERT_EQ(0, meta->ReadDBSysVars("", vars));
    // Row 0 holds the column names, so more than one row is needed to prove that values were read.
    ASSERT_GT(vars.size(), 1u);
    EXPECT_EQ((TDataRow{"cf_name", "cf_original", "cf_effective", "cf_default"}), vars[0]);
    EXPECT_EQ(m_db, c->CurrentDatabase()) << "the database is current again";

    for (int statistic : {5, 8, 12}) {
        ASSERT_EQ(0, c->SelectStatistic(statistic, 0, "", "", "")) << statistic << ": " << CmdInfo(c.get());
        EXPECT_FALSE(fetchAll(c.get()).empty()) << statistic;
    }
    // There are 14 statistics, as counted above, so 15 and 0 lie just outside the range and are
    // answered with 4.
    EXPECT_EQ(4, c->SelectStatistic(15, 0, "", "", ""));
    EXPECT_EQ(4, c->SelectStatistic(0, 0, "", "", ""));
}

// The size queries of the catalogue view and user management: every database's
// size as GetInfo "DBSchema", the size of the databases and the extent proposal.
// The stand-in's partition tables cover the current database only, and both
// user-management queries make "sysmaster" current: they are checked for their
// columns and sysmaster's own size.
TEST_F(IfxSessionsTest, SizeQueries)
{
    Ref<TVNTInformix> c = Connected("with log");
    // Twenty rows of 200 characters give the database some used space, so that the sizes checked
    // below are above zero.
    Exec(c.get(), "create table big (a char(200))");
    for (int i = 0; i < 20; ++i)
        Exec(c.get(), "insert into big values ('x')");
    const std::string db = m_db;
    // Reads the number after "column="; atoll stops at the following "|". A missing column gives
    // -1, so the checks for more than 0 fail instead of passing unnoticed.
    auto number = [](const std::string &row, const std::string &column) {
        const auto at = row.find(column + "=");
        return at == std::string::npos ? -1 : std::atoll(row.c_str() + at + column.size() + 1);
    };
    ASSERT_EQ(0, c->GetInfo("DBSchema", 0)) << CmdInfo(c.get());
    const auto all = fetchAll(c.get());
    ASSERT_EQ(1u, all.size());
    EXPECT_EQ(0u, all[0].rfind("name=" + db + "|", 0)) << all[0];
    EXPECT_GT(number(all[0], "used_bytes"), 0) << all[0];
    EXPECT_GE(number(all[0], "total_bytes"), number(all[0], "used_bytes")) << all[0];
    // The second argument may be a number or a text. Both must open the same result, which the
    // comparison with the first rows confirms.
    EXPECT_EQ(0, c->GetInfo("DBSchema", "x")) << "both forms alike";
    EXPECT_EQ(all, fetchAll(c.get()));

    ASSERT_EQ(0, c->GetMeta()->CalcDBSize("")) << CmdInfo(c.get());
    EXPECT_EQ("sysmaster", c->CurrentDatabase());
    const auto sizes = fetchAll(c.get());
    ASSERT_EQ(1u, sizes.size());
    EXPECT_GT(number(sizes[0], "bytes_total"), 0) << sizes[0];
    EXPECT_GE(number(sizes[0], "bytes_total"), number(sizes[0], "bytes_used")) << sizes[0];

    // CalcDBSize has left sysmaster current, so the test database is selected again before the
    // extent query.
    ASSERT_EQ(0, c->SelectDB(db));
    ASSERT_EQ(0, c->GetMeta()->CalcExtents(db, "big")) << CmdInfo(c.get());
    int count = 0;
    c->FieldCount(count);
    std::string names;
    for (int i = 0; i < count; ++i) {
        std::string name;
        c->FieldName(i, name);
        names += (i ? "," : "") + name;
    }
    EXPECT_EQ("dbsname,tabname,num_of_extents,current_pages_used,proposed_ext_size,proposed_next_size", names);
    c->Close();
    // Names reach the query only as literals.
    EXPECT_EQ(0, c->GetMeta()->CalcExtents(db, "big\" or 1=1; drop table big"));
    EXPECT_TRUE(fetchAll(c.get()).empty());
    ASSERT_EQ(0, c->SelectDB(db));
    Exec(c.get(), "select count(*) from big");
}
