// The SQL editor frame offscreen against the private MariaDB server: scripts with
// a failing statement and its error mark, a large result with its status text,
// several result sets in their tabs, transactions, cancel of a sleeping
// statement and closing a frame while its statement runs.
#include "support/test_env.h"
#include "core/VNTDBError.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBError.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "ui/VNTPageControl.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench_fixture.h"

#include <Qsci/qsciscintilla.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace vnt;
using vnt::test::MySqlWorkbench;

namespace sqlframe_mariadb_test {

using vnt::test::WaitUntil;

struct SqlFrameTest : ::testing::Test {
    std::optional<MySqlWorkbench> wb;
    Ref<IVNTConnection> conn;
    std::unique_ptr<TServerDefinitionV1> def;
    std::unique_ptr<TfraSql> frame;
    QStringList messages;
    QStringList errors; // texts of the error queue
    // While set, the queue's deliveries wait here, as the main window's queued calls may.
    bool hold = false;
    std::vector<std::function<void()>> held;

    void SetUp() override
    {
        wb = MySqlWorkbench::Make(::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (!wb)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        RegisterErrorQueue();
        conn = wb->Connect();
        ASSERT_TRUE(conn);
        def = test::DefinitionOn(conn, "frame server", wb->Database());
        frame = std::make_unique<TfraSql>();
        frame->OnAddMessage = [this](const QString &t) { messages << t; };
        frame->resize(900, 700);
        frame->show();
        frame->Init();
        frame->CheckDefinition(def.get());
        frame->SetCurSchema(true);
        // The main window's part: every queued error goes to the frames.
        VNTGetInterface<IVNTDBError>(false)->SetOnError(
            [this](IVNTDBError *, TVNTThreadId tid, int no, int sec, int pos, const std::string &text) {
                errors << QString::fromStdString(text);
                auto deliver = [this, tid, no, sec, pos, text] {
                    if (frame)
                        frame->DBError(tid, no, sec, pos, text);
                };
                if (hold)
                    held.push_back(deliver);
                else
                    deliver();
            });
    }
    void TearDown() override
    {
        if (Ref<IVNTDBError> q = VNTGetInterface<IVNTDBError>(false))
            q->SetOnError({});
        frame.reset();
        def.reset();
        TServerDefinitionV1::SetBinder({});
        if (conn)
            conn->Disconnect();
    }

    // Runs the editor text and waits until the job is done and the frame idle again.
    bool Run(const QString &sql, int ms = 30000)
    {
        QSignalSpy done(frame.get(), &TfraSql::JobDone);
        frame->smmoSql->setText(sql);
        frame->actSQLExecute->trigger();
        return done.wait(ms) && WaitIdle(ms);
    }
    bool WaitIdle(int ms = 30000)
    {
        QElapsedTimer t;
        t.start();
        while ((frame->Locked() || frame->LastThreadState() != 1) && t.elapsed() < ms)
            QTest::qWait(10);
        QTest::qWait(50);
        return !frame->Locked();
    }
    TVNTResultGrid &Grid(int n) { return *frame->vg[static_cast<std::size_t>(n - 1)]; }
    bool TabVisible(int n) { return frame->pcGrid->isTabVisible(n - 1); }
};

} // namespace sqlframe_mariadb_test
using namespace ::sqlframe_mariadb_test;

TEST_F(SqlFrameTest, ANewFrameShowsOneResultTabAndFollowsItsDefinition)
{
    EXPECT_EQ(frame->VisibleGrids(), 1);
    EXPECT_EQ(frame->pcGrid->tabText(0).toStdString(), "Ergebnis 1");
    EXPECT_TRUE(Grid(1).ReadOnly());
    EXPECT_EQ(Grid(1).Model()->RowCountData(), 100); // the placeholder layout
    EXPECT_EQ(frame->sbPanels[2]->text().toStdString(), "     1:  1");
    EXPECT_TRUE(frame->actRepeatableRead->isChecked());
    EXPECT_EQ(frame->IsoLevel(), 3);

    // A MySQL definition brings the 185 MySQL words; none brings the Informix 7 list.
    auto has = [&](const char *w) {
        const auto &words = frame->CompletionWords();
        return std::find(words.begin(), words.end(), w) != words.end();
    };
    EXPECT_EQ(frame->CompletionWords().size(), 185u);
    EXPECT_TRUE(has("ZEROFILL"));

    // Binding the same definition again keeps the user's isolation level; another resets it.
    frame->actDirtyRead->trigger();
    EXPECT_EQ(frame->IsoLevel(), 0);
    EXPECT_FALSE(frame->actDirtyRead->isEnabled());
    frame->CheckDefinition(def.get());
    EXPECT_EQ(frame->IsoLevel(), 0);
    frame->CheckDefinition(nullptr);
    EXPECT_EQ(frame->IsoLevel(), 3);
    EXPECT_EQ(frame->CompletionWords().size(), 185u);
    EXPECT_TRUE(has("SKSHOW"));
    EXPECT_FALSE(frame->CurConnection());

    // Without a database the editor and the execute actions are off.
    frame->CheckDefinition(def.get());
    frame->smmoSql->setText(QStringLiteral("SELECT 1"));
    EXPECT_TRUE(frame->actSQLExecute->isEnabled());
    frame->SetCurSchema(false);
    EXPECT_FALSE(frame->smmoSql->isEnabled());
    EXPECT_FALSE(frame->actSQLExecute->isEnabled());
    EXPECT_FALSE(frame->actBeginWork->isEnabled());
}

TEST_F(SqlFrameTest, TheLockCounterBalancesLocksAndUnlocks)
{
    std::vector<bool> reported;
    frame->OnLock = [&](bool on) { reported.push_back(on); };
    struct Step {
        bool lock;
        bool locked;
        int count;
    };
    const Step steps[] = {{true, true, 1}, {true, true, 2}, {false, true, 1}, {false, false, 0}, {false, false, 0}};
    for (const Step &s : steps) {
        frame->SetLocked(s.lock);
        EXPECT_EQ(frame->Locked(), s.locked);
        EXPECT_EQ(frame->LockCount(), s.count);
        EXPECT_EQ(frame->smmoSql->isReadOnly(), s.locked);
        EXPECT_EQ(frame->tbSQL->isEnabled(), !s.locked);
    }
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
}

TEST_F(SqlFrameTest, AScriptWithAFailingSecondStatementMarksItAndRunsTheRest)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE t (a int)"), 0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT 1 AS one;\nSELECT * FROMM t;\nINSERT INTO t VALUES (7);\n")));
    // The statement after the failing one ran.
    EXPECT_EQ(wb->Rows("SELECT a FROM t"), (std::vector<std::vector<std::string>>{{"a"}, {"7"}}));
    EXPECT_EQ(Grid(1).GetCells(1, 0), "one");
    // The queued error arrives after the queue's delay and marks "FROMM" on line 2.
    ASSERT_TRUE(WaitUntil([&] { return frame->smmoSql->hasSelectedText(); }, 5000));
    EXPECT_TRUE(errors.join('\n').contains(QStringLiteral("FROMM"))) << errors.join('\n').toStdString();
    EXPECT_EQ(frame->smmoSql->selectedText().toStdString(), "FROMM");
    int line = 0, index = 0, lineTo = 0, indexTo = 0;
    frame->smmoSql->getSelection(&line, &index, &lineTo, &indexTo);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(index, 9);

    // An error of another thread does not move the mark.
    frame->smmoSql->setSelection(0, 0, 0, 3);
    frame->DBError(VNTCurrentThreadId() + 12345, 1064, 0, 1, "other");
    frame->smmoSql->getSelection(&line, &index, &lineTo, &indexTo);
    EXPECT_EQ(indexTo, 3);
}

TEST_F(SqlFrameTest, AFailedStatementShowsNoEarlierRowsAndSaysItFailed)
{
    ASSERT_TRUE(Run(QStringLiteral("SELECT 'old' AS was")));
    ASSERT_EQ(Grid(1).GetCells(1, 1), "old");
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM no_such_table")));
    EXPECT_EQ(Grid(1).Model()->RowCountData(), 0);
    EXPECT_EQ(Grid(1).Model()->HeaderCount(), 0);
    EXPECT_TRUE(frame->lblInfo->text().startsWith(QStringLiteral("Aktion mit Fehler beendet: ")))
        << frame->lblInfo->text().toStdString();
    // The server's text arrives after the error queue's delay and shows beside the result too.
    EXPECT_TRUE(WaitUntil([&] { return frame->lblInfo->text().contains(QStringLiteral("no_such_table")); }, 5000))
        << frame->lblInfo->text().toStdString();
    EXPECT_TRUE(frame->smmoSql->hasSelectedText()); // and the error mark
}

TEST_F(SqlFrameTest, EveryFailureOfAScriptShowsUntilALaterJobSucceeds)
{
    ASSERT_TRUE(Run(QStringLiteral("CREATE TABLE audit (a int);\nCREATE TABLE audit (a int);\n"
                                   "SELECT * FROM no_such_one;\nSELECT * FROM no_such_two;\nSELECT 1;\n")));
    const QStringList failures{QStringLiteral("already exists"), QStringLiteral("no_such_one"),
                               QStringLiteral("no_such_two")};
    auto showsAll = [&] {
        for (const QString &f : failures)
            if (!frame->lblInfo->text().contains(f))
                return false;
        return true;
    };
    EXPECT_TRUE(WaitUntil(showsAll, 5000)) << frame->lblInfo->text().toStdString();

    // Later jobs that succeed, a statement and a command, do not keep the failure.
    struct TCase {
        const char *what;
        std::function<void()> run;
    };
    const std::vector<TCase> later{
        {"statement", [&] { ASSERT_TRUE(Run(QStringLiteral("SELECT 2"))); }},
        {"command", [&] {
             frame->smmoSql->setModified(false);
             frame->ShowCreate(TReadKind::Table, "audit");
             ASSERT_TRUE(WaitUntil([&] { return frame->smmoSql->text().contains(QStringLiteral("CREATE TABLE")); }));
             ASSERT_TRUE(WaitIdle());
         }},
    };
    for (const TCase &c : later) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM no_such_three")));
        ASSERT_TRUE(WaitUntil([&] { return frame->lblInfo->text().contains(QStringLiteral("no_such_three")); }, 5000));
        c.run();
        QTest::qWait(200);
        EXPECT_FALSE(frame->lblInfo->text().contains(QStringLiteral("Fehler"))) << frame->lblInfo->text().toStdString();
    }
}

// A failure delivered after the next job began belongs to the job it came from: it
// neither joins the later job's status line nor stands there alone.
TEST_F(SqlFrameTest, AnEndedJobsLateErrorDoesNotSetTheNextJobsLine)
{
    struct TCase {
        const char *what;
        const char *later;
        const char *shows; // in the later job's line; nullptr: no failure
    };
    const TCase cases[] = {
        {"later job succeeds", "SELECT 3", nullptr},
        {"later job fails too", "SELECT * FROM no_such_five", "no_such_five"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.what);
        hold = true;
        errors.clear();
        ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM no_such_four")));
        ASSERT_TRUE(WaitUntil([&] { return errors.join('\n').contains(QStringLiteral("no_such_four")); }, 5000));
        ASSERT_TRUE(Run(QString::fromLatin1(c.later)));
        if (c.shows) {
            ASSERT_TRUE(WaitUntil([&] { return errors.join('\n').contains(QString::fromLatin1(c.shows)); }, 5000));
        }
        hold = false;
        for (const auto &deliver : std::exchange(held, {}))
            deliver();
        const QString line = frame->lblInfo->text();
        EXPECT_FALSE(line.contains(QStringLiteral("no_such_four"))) << line.toStdString();
        if (c.shows)
            EXPECT_TRUE(line.contains(QString::fromLatin1(c.shows))) << line.toStdString();
        else
            EXPECT_FALSE(line.contains(QStringLiteral("Fehler"))) << line.toStdString();
    }
}

TEST_F(SqlFrameTest, AHundredThousandRowsShowTheirCountAndTime)
{
    ASSERT_TRUE(Run(QStringLiteral("SELECT seq, CONCAT('row ', seq) FROM seq_1_to_100000")));
    EXPECT_EQ(Grid(1).Model()->RowCountData(), 100000);
    EXPECT_EQ(Grid(1).GetCells(2, 100000), "row 100000");
    const QString info = frame->lblInfo->text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^100000 Sätze gelesen\\n in \\d+\\.\\d\\d s$")).match(info).hasMatch())
        << info.toStdString();

    ASSERT_TRUE(Run(QStringLiteral("SELECT 42")));
    EXPECT_TRUE(frame->lblInfo->text().startsWith(QStringLiteral("1 Satz gelesen\n in ")));

    // Beyond the shown limit the rows are only counted; the bracket holds the
    // result's whole count, not one less.
    SetGlobalSettings(std::make_unique<TSettingsDefinition>());
    GlobalSettings()->MaxDataCount = 100;
    frame->SettingChanged();
    const bool ran = Run(QStringLiteral("SELECT seq FROM seq_1_to_1000"));
    SetGlobalSettings(nullptr);
    ASSERT_TRUE(ran);
    EXPECT_EQ(Grid(1).Model()->RowCountData(), 101);
    EXPECT_TRUE(frame->lblInfo->text().startsWith(QStringLiteral("101 Sätze gelesen (1000)\n in ")))
        << frame->lblInfo->text().toStdString();
}

TEST_F(SqlFrameTest, ResultSetsTakeTheirOwnTabsAndTheNextRunStartsOver)
{
    ASSERT_TRUE(Run(QStringLiteral("SELECT 1 AS a;\nSELECT 2 AS b,\n 3 AS c;\nSELECT 4 AS d FROM DUAL WHERE 1 = 0")));
    ASSERT_EQ(frame->VisibleGrids(), 3);
    EXPECT_EQ(frame->pcGrid->currentIndex(), 0);
    EXPECT_EQ(Grid(1).GetCells(1, 1), "1");
    EXPECT_EQ(Grid(2).GetCells(2, 0), "c");
    EXPECT_EQ(Grid(2).GetCells(2, 1), "3");
    // The tab's hint shows its statement on one line.
    EXPECT_EQ(frame->pcGrid->tabToolTip(1).toStdString(), "SELECT 2 AS b,  3 AS c");
    // An empty result shows the placeholder row.
    EXPECT_EQ(Grid(3).Model()->RowCountData(), 1);
    EXPECT_EQ(Grid(3).GetCells(0, 1), "*2"); // rows count on over the script
    EXPECT_TRUE(frame->actRefresh->isEnabled());

    ASSERT_TRUE(Run(QStringLiteral("SELECT 5 AS e")));
    EXPECT_EQ(frame->VisibleGrids(), 1);
    EXPECT_EQ(Grid(1).GetCells(1, 0), "e");

    // Twenty-one result sets: the twenty-first is dropped, the count still has it.
    QStringList many;
    for (int i = 1; i <= 21; ++i)
        many << QStringLiteral("SELECT %1 AS n").arg(i);
    ASSERT_TRUE(Run(many.join(QStringLiteral(";\n"))));
    EXPECT_EQ(frame->VisibleGrids(), 20);
    EXPECT_EQ(Grid(20).GetCells(1, 1), "20");
    EXPECT_TRUE(frame->lblInfo->text().startsWith(QStringLiteral("21 Sätze gelesen")));

    // A screenshot of the frame with a result for the eye.
    ASSERT_TRUE(Run(QStringLiteral("SELECT seq AS nr, CONCAT('Artikel ', seq) AS name, seq * 1.5 AS preis "
                                   "FROM seq_1_to_40")));
    QDir().mkpath(QStringLiteral(VNT_BINARY_DIR));
    frame->grab().save(QStringLiteral(VNT_BINARY_DIR "/sql_frame.png"));
}

TEST_F(SqlFrameTest, CommandJobsShowTheirOutcome)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE t (a int) ENGINE=InnoDB"), 0);
    QSignalSpy done(frame.get(), &TfraSql::JobDone);
    frame->actBeginWork->trigger();
    ASSERT_TRUE(done.wait(10000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(frame->TransactionOpen());
    EXPECT_TRUE(frame->actBeginWork->isChecked());
    EXPECT_TRUE(frame->actRollback->isEnabled());
    ASSERT_TRUE(Run(QStringLiteral("INSERT INTO t VALUES (1)")));
    frame->actRollback->trigger();
    ASSERT_TRUE(done.wait(10000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(frame->TransactionOpen());
    EXPECT_FALSE(frame->actRollback->isEnabled());
    EXPECT_EQ(wb->Rows("SELECT a FROM t").size(), 1u); // the header only

    // A script's load line becomes a load command; its outcome is reported with the code.
    messages.clear();
    frame->ExecInline("{@LOAD " + wb->Database() + "/TAB_customer.unl}");
    ASSERT_TRUE(done.wait(10000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(messages.join('\n').contains(QRegularExpression(QStringLiteral("^Aktion (mit Fehler beendet: -?\\d+|"
                                                                                "erfolgreich ausgeführt)$"),
                                                                  QRegularExpression::MultilineOption)))
        << messages.join('\n').toStdString();
    const int jobs = static_cast<int>(done.count());
    frame->ExecInline("{@RUN something}");
    QTest::qWait(300);
    EXPECT_EQ(done.count(), jobs);
}

TEST_F(SqlFrameTest, CancelStopsASleepingStatement)
{
    frame->smmoSql->setText(QStringLiteral("SELECT SLEEP(30) AS frame_cancel"));
    frame->actSQLExecute->trigger();
    ASSERT_TRUE(WaitUntil([&] { return frame->Locked() && frame->LastThreadState() == 3; }, 10000));
    ASSERT_TRUE(test::WaitServerRuns("frame_cancel"));
    QElapsedTimer t;
    t.start();
    frame->BreakThread();
    EXPECT_LT(t.elapsed(), 20000); // broken off, not waited out
    EXPECT_FALSE(frame->Locked());
    // The thread stays and takes the next statement.
    EXPECT_TRUE(frame->HasThread());
    ASSERT_TRUE(Run(QStringLiteral("SELECT 'again'")));
    EXPECT_EQ(Grid(1).GetCells(1, 1), "again");
}

TEST_F(SqlFrameTest, ClosingAFrameWhileItsStatementRunsStopsItsThread)
{
    // While sleeping on the server, and while rows stream in.
    for (const char *sql : {"SELECT SLEEP(30)", "SELECT seq FROM seq_1_to_3000000"}) {
        frame->smmoSql->setText(QString::fromLatin1(sql));
        frame->actSQLExecute->trigger();
        ASSERT_TRUE(WaitUntil([&] { return frame->Locked() && frame->LastThreadState() >= 3; }, 10000));
        QTest::qWait(200);
        frame->Close();
        frame.reset();
        QTest::qWait(100);
        frame = std::make_unique<TfraSql>();
        frame->Init();
        frame->CheckDefinition(def.get());
        frame->SetCurSchema(true);
    }
}

// A row with a value of 50 MB keeps the window going while it arrives, and two
// clicks into its row and a repaint afterwards as well: no pause of the event loop
// (measured by a 10 ms timer) exceeds 200 ms, scaled like the waits in a
// sanitizer's build, whose every pass over the value is several times slower. A
// bound on responsiveness, not a speed figure.
// Alone on the server: it raises the server's packet limit for a while, and a pause it measures must be its own.
TEST_F(SqlFrameTest, ARowWithA50MBValueArrivesWithoutStoppingTheWindow)
{
    const std::string big = wb->Rows("SELECT @@GLOBAL.max_allowed_packet")[1][0];
    ASSERT_EQ(wb->Exec("SET GLOBAL max_allowed_packet = 268435456"), 0);
    struct Restore {
        MySqlWorkbench &wb;
        std::string value;
        ~Restore() { wb.Exec("SET GLOBAL max_allowed_packet = " + value); }
    } restore{*wb, big};
    // A session of the new size: the frame's sessions start after this.
    ASSERT_EQ(wb->Exec("CREATE TABLE blobs (id int PRIMARY KEY, b longblob)"), 0);
    {
        Ref<IVNTConnection> own = wb->Connect();
        ASSERT_TRUE(own);
        ASSERT_EQ(own->ExecDirect("INSERT INTO blobs VALUES (1, REPEAT('x', 52428800))"), 0);
        own->Disconnect();
    }
    ASSERT_EQ(wb->Rows("SELECT LENGTH(b) FROM blobs")[1][0], "52428800");

    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed(), longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start(10);
    struct Step {
        const char *name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"the row arrives", [&] { ASSERT_TRUE(Run(QStringLiteral("SELECT id, b FROM blobs"), 120000)); }},
        {"two clicks in the row and a repaint",
         [&] {
             TVNTResultGrid &g = Grid(1);
             ASSERT_EQ(g.Model()->RowCountData(), 1);
             for (int col : {2, 1}) {
                 const QRect cell = g.visualRect(g.Model()->index(0, col));
                 QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, cell.center());
                 QTest::qWait(50);
             }
             g.viewport()->repaint();
             QTest::qWait(50);
         }},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(s.name);
        QTest::qWait(30);
        last = clock.elapsed();
        longest = 0;
        s.act();
        QTest::qWait(30);
        EXPECT_LT(longest, 200 * ::vnt::test::WaitScale()) << "ms the event loop stood still";
    }
    EXPECT_EQ(Grid(1).Model()->Value(1, 1).size(), 52428800u);
}
