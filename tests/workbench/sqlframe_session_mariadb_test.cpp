// The editor's session is the user's: a session killed under an open
// "Transaktion" is said at once; the next statement and a grid write of rows
// read on it run on no new session unseen; the transaction buttons and the
// session id show what the server has.
#include "core/interfaces/IVNTConnection.h"
#include "core/settings/VNTSettings.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench_fixture.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vnt;
using vnt::test::MySqlWorkbench;
using Rows = std::vector<std::vector<std::string>>;

namespace vnt::test {

struct FrameSessionTest : ::testing::Test {
    std::optional<MySqlWorkbench> wb;
    Ref<IVNTConnection> conn;
    std::unique_ptr<TServerDefinitionV1> def;
    std::unique_ptr<TfraSql> frame;
    std::shared_ptr<TVNTScriptedPrompter> prompter = std::make_shared<TVNTScriptedPrompter>();
    std::shared_ptr<IVNTPrompter> oldPrompter;
    QStringList messages;

    void SetUp() override
    {
        wb = MySqlWorkbench::Make(::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (!wb)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        SetGlobalSettings(std::make_unique<TSettingsDefinition>());
        oldPrompter = SetPrompter(prompter);
        conn = wb->Connect();
        ASSERT_TRUE(conn);
        def = DefinitionOn(conn, "session server", wb->Database());
        frame = std::make_unique<TfraSql>();
        frame->OnAddMessage = [this](const QString &t) { messages << t; };
        frame->resize(900, 700);
        frame->show();
        frame->Init();
        frame->CheckDefinition(def.get());
        frame->SetCurSchema(true);
    }
    void TearDown() override
    {
        frame.reset();
        def.reset();
        TServerDefinitionV1::SetBinder({});
        if (conn)
            conn->Disconnect();
        if (oldPrompter || wb)
            SetPrompter(oldPrompter);
        SetGlobalSettings(nullptr);
    }

    bool WaitIdle() { return WaitUntil([&] { return !frame->Locked() && frame->LastThreadState() == 1; }, 30000); }
    bool Run(const QString &sql)
    {
        QSignalSpy done(frame.get(), &TfraSql::JobDone);
        frame->smmoSql->setText(sql);
        frame->actSQLExecute->trigger();
        return done.wait(30000) && WaitIdle();
    }
    // A button whose job reports its end.
    void Click(QAction *action)
    {
        QSignalSpy done(frame.get(), &TfraSql::JobDone);
        action->trigger();
        ASSERT_TRUE(done.wait(30000));
        ASSERT_TRUE(WaitIdle());
    }
    void Act(QAction *action)
    {
        action->trigger();
        ASSERT_TRUE(WaitUntil([&] { return !frame->GridWriting(); }));
        ASSERT_TRUE(WaitIdle());
    }
    TResultModel &Model() { return *frame->vg[0]->Model(); }
    void Type(int position, int dataCol, const char *text)
    {
        frame->vg[0]->setCurrentIndex(Model().index(position - 1, dataCol + 1));
        ASSERT_TRUE(Model().setData(Model().index(position - 1, dataCol + 1), QString::fromUtf8(text)));
        Act(frame->actUpdateDS);
    }
    // The editor's session ends as a KILL from another session ends it.
    void KillEditorSession()
    {
        const std::string id = frame->SessionId().toStdString();
        ASSERT_NE(id, "0");
        ASSERT_EQ(wb->Exec("KILL CONNECTION " + id), 0);
        ASSERT_TRUE(WaitUntil([&] {
            return wb->Rows("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id) ==
                   Rows{{"COUNT(*)"}, {"0"}};
        }));
        // Past the moment in which a session that just answered is not asked again.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::string Values() { return wb->Rows("SELECT GROUP_CONCAT(v ORDER BY id) FROM g")[1][0]; }
};

} // namespace vnt::test

using vnt::test::FrameSessionTest;

TEST_F(FrameSessionTest, AStatementAfterTheSessionWasLostUnderATransactionRunsNowhereUnseen)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE g (id int PRIMARY KEY, v varchar(40)) ENGINE=InnoDB"), 0);
    Click(frame->actBeginWork);
    ASSERT_TRUE(frame->actBeginWork->isChecked());
    ASSERT_TRUE(Run(QStringLiteral("INSERT INTO g VALUES (1, '88')")));
    KillEditorSession();
    messages.clear();
    ASSERT_TRUE(Run(QStringLiteral("INSERT INTO g VALUES (2, '99')")));
    // Refused and said: the server has neither row, and the buttons no transaction.
    EXPECT_EQ(Values(), "");
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("Transaktion ist zurückgerollt"))) << messages.join('\n').toStdString();
    EXPECT_FALSE(frame->actBeginWork->isChecked());
    EXPECT_FALSE(frame->actRollback->isEnabled());
    // Told once: the repeated statement runs on the new session, whose id is shown.
    ASSERT_TRUE(Run(QStringLiteral("INSERT INTO g VALUES (2, '99')")));
    EXPECT_EQ(Values(), "99");
    ASSERT_TRUE(Run(QStringLiteral("SELECT CONNECTION_ID()")));
    EXPECT_EQ(Model().Value(1, 0), frame->SessionId().toStdString());

    // The buttons follow a transaction the user began and ended with statements.
    ASSERT_TRUE(Run(QStringLiteral("START TRANSACTION")));
    EXPECT_TRUE(frame->actBeginWork->isChecked());
    EXPECT_TRUE(frame->actRollback->isEnabled());
    ASSERT_TRUE(Run(QStringLiteral("INSERT INTO g VALUES (3, 'rolled back')")));
    Click(frame->actRollback);
    EXPECT_FALSE(frame->actBeginWork->isChecked());
    EXPECT_EQ(Values(), "99");
    ASSERT_TRUE(Run(QStringLiteral("START TRANSACTION; INSERT INTO g VALUES (3, 'committed')")));
    // "Transaktion" on a transaction the user began commits it, never nests a new one.
    Click(frame->actBeginWork);
    EXPECT_FALSE(frame->actBeginWork->isChecked());
    EXPECT_EQ(Values(), "99,committed");
}

TEST_F(FrameSessionTest, AGridWriteOfRowsReadOnALostSessionAsksBeforeItRuns)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE g (id int PRIMARY KEY, v varchar(40)) ENGINE=InnoDB"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO g VALUES (1, 'a'), (2, 'b')"), 0);
    Click(frame->actBeginWork);
    ASSERT_TRUE(Run(QStringLiteral("UPDATE g SET v = 'in my transaction' WHERE id = 2")));
    ASSERT_TRUE(Run(QStringLiteral("SELECT id, v FROM g ORDER BY id")));
    ASSERT_FALSE(frame->vg[0]->ReadOnly());
    KillEditorSession();
    messages.clear();
    // Asked, and "Nein": nothing written anywhere, the transaction said gone.
    prompter->answers = {mrNo};
    Type(1, 1, "edited");
    ASSERT_EQ(prompter->asked.size(), 1u) << messages.join('\n').toStdString();
    EXPECT_TRUE(prompter->asked[0].text.contains(QStringLiteral("besteht nicht mehr")));
    EXPECT_EQ(Values(), "a,b");
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("Transaktion ist zurückgerollt"))) << messages.join('\n').toStdString();
    EXPECT_FALSE(frame->actBeginWork->isChecked());
    // "Ja": written on the new session, as the user agreed, and nothing more.
    prompter->answers = {mrYes};
    Type(1, 1, "edited");
    EXPECT_EQ(prompter->asked.size(), 2u);
    EXPECT_EQ(Values(), "edited,b") << messages.join('\n').toStdString();
}

// A session made anew as a job begins (outside a transaction the statement runs
// there): the status bar shows the new session's id with that job, not one later.
TEST_F(FrameSessionTest, TheNewSessionsIdShowsWithTheJobThatMadeIt)
{
    ASSERT_TRUE(Run(QStringLiteral("SELECT 1")));
    const std::string old = frame->SessionId().toStdString();
    KillEditorSession();
    ASSERT_TRUE(Run(QStringLiteral("SELECT CONNECTION_ID()")));
    const std::string now = Model().Value(1, 0);
    EXPECT_NE(now, old);
    EXPECT_EQ(frame->SessionId().toStdString(), now);
    EXPECT_TRUE(frame->sbPanels[0]->text().endsWith(QStringLiteral(": ") + QString::fromStdString(now)))
        << frame->sbPanels[0]->text().toStdString();
}
