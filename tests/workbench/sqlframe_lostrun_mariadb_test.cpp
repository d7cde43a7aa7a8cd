// A run of several statements whose session is lost ends at the statement that
// met the loss: nothing after it runs on a new session, where the run's temporary
// table is gone and a DELETE would empty the real table of the same name. The
// next statement the user starts makes the new session, once. On a server of the
// test's own, which the test kills and restarts.
#include "core/interfaces/IVNTConnection.h"
#include "core/settings/VNTSettings.h"
#include "support/own_mariadb.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench_fixture.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vnt;
using vnt::test::MySqlWorkbench;
using vnt::test::WaitUntil;

namespace sqlframe_lostrun_mariadb_test {

const char *const kMarker = "lost_run_marker";

struct LostRunTest : ::testing::Test {
    std::unique_ptr<test::TOwnMariaDb> server;
    std::optional<MySqlWorkbench> wb;
    Ref<IVNTConnection> conn;
    std::unique_ptr<TServerDefinitionV1> def;
    std::unique_ptr<TfraSql> frame;
    QStringList messages;

    void SetUp() override
    {
        if (!test::mariadbServer())
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        server = std::make_unique<test::TOwnMariaDb>();
        ASSERT_TRUE(server->Running());
        wb = MySqlWorkbench::Make("lost_run", server->Server());
        ASSERT_TRUE(wb);
        SetGlobalSettings(std::make_unique<TSettingsDefinition>());
        conn = wb->Connect();
        ASSERT_TRUE(conn);
        def = test::DefinitionOn(conn, "lost run server", wb->Database());
    }
    void TearDown() override
    {
        frame.reset();
        def.reset();
        TServerDefinitionV1::SetBinder({});
        if (conn)
            conn->Disconnect();
        conn = nullptr;
        wb.reset();
        server.reset();
        SetGlobalSettings(nullptr);
    }

    void OpenFrame()
    {
        frame = std::make_unique<TfraSql>();
        frame->OnAddMessage = [this](const QString &t) { messages << t; };
        frame->resize(900, 700);
        frame->show();
        frame->Init();
        frame->CheckDefinition(def.get());
        frame->SetCurSchema(true);
    }
    bool Idle() { return !frame->Locked() && frame->LastThreadState() == 1; }
    bool Run(const QString &sql)
    {
        QSignalSpy done(frame.get(), &TfraSql::JobDone);
        frame->smmoSql->setText(sql);
        frame->actSQLExecute->trigger();
        return done.wait(30000) && WaitUntil([&] { return Idle(); }, 30000);
    }
    // The server's id of the session that runs the marked statement; empty when none does.
    std::string MarkedSession()
    {
        const auto rows = wb->Rows(std::string("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE '%") +
                                   kMarker + "%' AND INFO NOT LIKE '%PROCESSLIST%'");
        return rows.size() > 1 ? rows[1][0] : std::string();
    }
    std::string Count() { return wb->Rows("SELECT COUNT(*) FROM t")[1][0]; }
    std::string SessionOfNextStatement()
    {
        if (!Run(QStringLiteral("SELECT CONNECTION_ID()")))
            return "(no end)";
        return frame->vg[0]->Model()->Value(1, 0);
    }
};

} // namespace sqlframe_lostrun_mariadb_test
using namespace ::sqlframe_lostrun_mariadb_test;

TEST_F(LostRunTest, TheRunEndsAtTheLostStatementAndTheUserStartsTheNewSession)
{
    enum class Loss { KilledSession, RestartedServer };
    struct Case {
        const char *name;
        Loss loss;
        bool transaction;
        bool script;
    } cases[] = {
        {"session killed, autocommit, plain run", Loss::KilledSession, false, false},
        {"session killed, Transaktion, plain run", Loss::KilledSession, true, false},
        {"session killed, autocommit, script", Loss::KilledSession, false, true},
        {"session killed, Transaktion, script", Loss::KilledSession, true, true},
        {"server restarted, autocommit, plain run", Loss::RestartedServer, false, false},
        {"server restarted, Transaktion, plain run", Loss::RestartedServer, true, false},
        {"server restarted, autocommit, script", Loss::RestartedServer, false, true},
        {"server restarted, Transaktion, script", Loss::RestartedServer, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(wb->Exec("DROP TABLE IF EXISTS t"), 0);
        ASSERT_EQ(wb->Exec("CREATE TABLE t (id int PRIMARY KEY) ENGINE=InnoDB"), 0);
        ASSERT_EQ(wb->Exec("INSERT INTO t VALUES (1),(2),(3),(4),(5)"), 0);
        messages.clear();
        OpenFrame();
        if (c.transaction) {
            QSignalSpy done(frame.get(), &TfraSql::JobDone);
            frame->actBeginWork->trigger();
            ASSERT_TRUE(done.wait(30000));
            ASSERT_TRUE(WaitUntil([&] { return Idle(); }, 30000));
            ASSERT_TRUE(frame->actBeginWork->isChecked());
        }
        // The loss meets the third statement; the restarted server is back before the fourth.
        const int sleep = c.loss == Loss::KilledSession ? 60 : 4;
        const QString run = QStringLiteral("CREATE TEMPORARY TABLE t (id int PRIMARY KEY);\n"
                                           "INSERT INTO t VALUES (1),(2);\n"
                                           "SELECT SLEEP(%1) AS %2;\n"
                                           "DELETE FROM t;\n")
                                .arg(sleep)
                                .arg(QString::fromLatin1(kMarker));
        frame->smmoSql->setText(run);
        if (c.script) {
            frame->SetIsScript(true);
            ASSERT_TRUE(frame->ParseScript());
            frame->actStart->trigger();
        } else {
            frame->actSQLExecute->trigger();
        }
        std::string runSession;
        ASSERT_TRUE(WaitUntil([&] { return !(runSession = MarkedSession()).empty(); }, 60000));
        if (c.loss == Loss::KilledSession) {
            ASSERT_EQ(wb->Exec("KILL CONNECTION " + runSession), 0);
        } else {
            // The GUI thread takes no events now: the statement's result waits for it,
            // and the run's next statement comes only after the server is back.
            for (int i = 0; i < 6000 && !MarkedSession().empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_TRUE(MarkedSession().empty());
            server->Kill();
            server->Restart();
        }
        ASSERT_TRUE(WaitUntil([&] { return Idle() && frame->RunState() == TfraSql::rsStopped; }, 60000))
            << messages.join('\n').toStdString();
        // The real table keeps its rows: the run's DELETE ran nowhere.
        EXPECT_EQ(Count(), "5") << messages.join('\n').toStdString();
        // The run's record ends with the failure, and the loss is said.
        EXPECT_TRUE(frame->lblInfo->text().startsWith(QStringLiteral("Aktion mit Fehler beendet: ")))
            << frame->lblInfo->text().toStdString();
        EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("Verbindung zum Server"))) << messages.join('\n').toStdString();
        EXPECT_FALSE(frame->actBeginWork->isChecked());

        // The next statement the user starts runs, on a new session made once.
        frame->SetIsScript(false);
        const std::string next = SessionOfNextStatement();
        ASSERT_FALSE(next.empty());
        EXPECT_NE(next, runSession);
        EXPECT_EQ(SessionOfNextStatement(), next);
        EXPECT_EQ(Count(), "5");
        frame.reset();
    }
}
