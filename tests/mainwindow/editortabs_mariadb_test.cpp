// The main window's editor tabs against the private MariaDB server: the first tab
// with the first connection, more tabs and their numbers, running SQL in a tab,
// breaking and closing a tab from its buttons while its statement runs, dragging
// tabs, the frame a command goes to, loading a script file and the print preview.
#include "core/VNTDBError.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBError.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/settings/VNTSettings.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow/VNTServerDefs.h"
#include "mainwindow_fixture.h"
#include "support/doc_shot.h"
#include "support/test_env.h"
#include "ui/DPageSetup.h"
#include "ui/PrintPreview.h"
#include "ui/VNTPageControl.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QApplication>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <functional>

using namespace vnt;

namespace editortabs_mariadb_test {

using vnt::test::WaitUntil;

// The MySQL engine is registered once and ended after the last test.
class MySqlEngineOnce : public ::testing::Environment {
public:
    static void Start()
    {
        static bool started = false;
        if (started)
            return;
        started = true;
        RegisterMySqlEngine(TVNTDBManager::Current());
        ::testing::AddGlobalTestEnvironment(new MySqlEngineOnce);
    }
    void TearDown() override
    {
        TVNTDBManager::Current()->Close();
        UnregisterMySqlEngine(TVNTDBManager::Current());
        FinalizeMySqlEngine();
    }
};

class EditorTabsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = test::mariadbServer();
        if (!server)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        test::StartProgramOnce();
        MySqlEngineOnce::Start();
        prompter = std::make_shared<TVNTScriptedPrompter>();
        SetPrompter(prompter);
        Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
        mgr->InitConnParams("MYSQL_DRIVER", "Tabs MariaDB", true);
        Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition("Tabs MariaDB");
        ASSERT_TRUE(d);
        d->SetAsString("HOSTNAME", server->host);
        d->SetAsString("PORT", std::to_string(server->port));
        SetDefinitionSecret(d.get(), "LOGIN", server->user);
        SetDefinitionSecret(d.get(), "PASSWORD", server->password);
        d->SetAsString("STOREPW", "1");
        TMainOptions options;
        options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
        {
            TSettingsDefinition s;
            InitSetting(s);
            ASSERT_TRUE(WriteSchemaFile(options.SchemaFile, s, *mgr->GetDefs()));
        }
        options.DefinitionsWhenEmpty = false;
        w = std::make_unique<TfrmMain>(options);
        w->resize(1200, 800);
        w->show();
        ASSERT_TRUE(WaitUntil([&] { return w->RootNode()->ChildCount() >= 1; }));
        TVNTTreeNode *node = w->ServerNode("Tabs MariaDB");
        ASSERT_TRUE(node);
        w->FocusNode(node);
        w->ExpandNode(node);
        ASSERT_TRUE(WaitUntil([&] { return node->ChildCount() > 0; }));
        conn = w->CurConnection(node);
        ASSERT_TRUE(conn);
        db = "vnt_tabs_" + std::to_string(::getpid());
        conn->ExecDirect("DROP DATABASE IF EXISTS " + db);
        ASSERT_EQ(conn->ExecDirect("CREATE DATABASE " + db), 0);
        conn->SelectDB(db);
        w->CurDefinition(node)->CurDB = db;
        tabs = w->EditorTabs;
        pages = static_cast<TVNTPageControl *>(w->pcSql);
    }
    void TearDown() override
    {
        if (conn)
            conn->ExecDirect("DROP DATABASE IF EXISTS " + db);
        if (w)
            w->ShutDown();
        w.reset();
        SetPrompter(nullptr);
    }

    bool Run(TfraSql *frame, const QString &sql)
    {
        QSignalSpy done(frame, &TfraSql::JobDone);
        frame->smmoSql->setText(sql);
        frame->actSQLExecute->trigger();
        return done.wait(30000) && WaitUntil([&] { return !frame->Locked() && frame->LastThreadState() == 1; });
    }
    void StartSleep(TfraSql *frame)
    {
        static int sleeps = 0;
        const QString marker = QStringLiteral("tab_sleep_%1").arg(++sleeps);
        frame->smmoSql->setText(QStringLiteral("SELECT SLEEP(30) AS ") + marker);
        frame->actSQLExecute->trigger();
        ASSERT_TRUE(WaitUntil([&] { return frame->Locked() && frame->LastThreadState() == 3; }));
        ASSERT_TRUE(test::WaitServerRuns(marker.toStdString()));
    }
    // "In Datei speichern" of the frame's editor into saved.sql, a new file unless
    // `over`; the file's bytes afterwards.
    QByteArray SaveThroughTheTab(TfraSql *frame, bool over = false)
    {
        const QString saved = dir.filePath(QStringLiteral("saved.sql"));
        if (!over)
            QFile::remove(saved);
        prompter->saveNames << saved;
        frame->smmoSql->setFocus();
        frame->actSaveToFile->trigger();
        QFile f(saved);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }
    // Clicks one of the two buttons of a tab (0 break, 1 close).
    void ClickButton(int page, int button)
    {
        pages->setCurrentIndex(page);
        QTest::qWait(20);
        const QPoint at = pages->ButtonBox(page, button).center();
        QTest::mouseMove(pages->Bar(), at);
        QTest::mouseClick(pages->Bar(), Qt::LeftButton, {}, at);
    }
    std::vector<std::string> Names()
    {
        std::vector<std::string> r;
        for (int i = 1; i < pages->count(); ++i)
            // The active tab's caption also names its database and host: left out here.
            r.push_back(pages->widget(i)->objectName().toStdString() + "|" +
                        pages->tabText(i).remove(QRegularExpression(QStringLiteral(" <[^>]*>( - \\S+)?"))).toStdString());
        return r;
    }
    bool LogHas(const QString &text) { return w->mmoMessages->toPlainText().contains(text); }

    std::optional<test::MariaDbServer> server;
    QTemporaryDir dir;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    std::unique_ptr<TfrmMain> w;
    Ref<IVNTConnection> conn;
    std::string db;
    TEditorTabs *tabs = nullptr;
    TVNTPageControl *pages = nullptr;
};

} // namespace editortabs_mariadb_test
using namespace ::editortabs_mariadb_test;

TEST_F(EditorTabsTest, TwoTabsRunSqlAndTheBreakButtonCancelsASleepingStatement)
{
    // The first connection brought the first tab.
    ASSERT_EQ(tabs->EditorCount(), 1);
    // A new tab is offered while an editor tab is the active page.
    EXPECT_FALSE(tabs->actNewEditor->isEnabled());
    pages->setCurrentIndex(1);
    ASSERT_TRUE(tabs->actNewEditor->isEnabled());
    tabs->actNewEditor->trigger();
    ASSERT_EQ(tabs->EditorCount(), 2);
    // The new tab does not become the active page.
    EXPECT_EQ(pages->currentIndex(), 1);
    pages->setCurrentIndex(0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"tsEdit1|Editor  1     ", "tsEdit2|Editor  2     "}));

    TfraSql *one = tabs->CurFra();
    ASSERT_TRUE(one);
    EXPECT_EQ(pages->currentIndex(), 1);
    ASSERT_TRUE(Run(one, QStringLiteral("CREATE TABLE items (id int, name varchar(20));\n"
                                        "INSERT INTO items VALUES (1, 'Schraube'), (2, 'Mutter');\n"
                                        "SELECT id, name FROM items ORDER BY id")));
    EXPECT_EQ(one->vg[0]->GetCells(2, 2), "Mutter");

    // The break button of a busy tab cancels its statement; on an idle tab it does nothing.
    TfraSql *two = tabs->FraByIndex(2);
    ASSERT_TRUE(two);
    pages->setCurrentIndex(2);
    EXPECT_EQ(tabs->ImageKind(2, tikTab), 0);
    StartSleep(two);
    EXPECT_EQ(tabs->ImageKind(2, tikTab), 1);
    EXPECT_EQ(tabs->ImageKind(2, tikTabHot), 2);
    EXPECT_EQ(tabs->ImageKind(1, tikCloseTab), -1); // the first tab has no close button
    EXPECT_EQ(tabs->ImageKind(2, tikCloseTabHot), 5);
    EXPECT_EQ(tabs->ImageKind(0, tikTab), -1);
    QElapsedTimer t;
    t.start();
    ClickButton(2, 0);
    EXPECT_LT(t.elapsed(), 20000); // broken off, not waited out
    EXPECT_FALSE(two->Locked());
    EXPECT_TRUE(LogHas(QStringLiteral("Benutzerabbruch")));
    // Stopped, the tab names its database and host again.
    const QRegularExpression context(QStringLiteral("^Editor  2 <[^>]*:%1>").arg(QRegularExpression::escape(
        QString::fromStdString(server->host))));
    EXPECT_TRUE(WaitUntil([&] { return context.match(pages->tabText(2)).hasMatch(); }))
        << pages->tabText(2).toStdString();
    ASSERT_TRUE(Run(two, QStringLiteral("SELECT COUNT(*) AS n FROM items")));
    EXPECT_EQ(two->vg[0]->GetCells(1, 1), "2");

    w->mmoMessages->clear();
    ClickButton(1, 0);
    EXPECT_FALSE(LogHas(QStringLiteral("Benutzerabbruch")));

    // A screenshot of an editor tab with a result, for the eye.
    pages->setCurrentIndex(1);
    QTest::qWait(50);
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/editor_tab.png"));
    test::SaveDocShot(*w, QStringLiteral("editor_tab"));
}

TEST_F(EditorTabsTest, ClosingTabsRenumbersTheRestAndStopsARunningStatement)
{
    tabs->NewEditor();
    tabs->NewEditor();
    ASSERT_EQ(tabs->EditorCount(), 3);
    TfraSql *third = tabs->FraByIndex(3);
    third->smmoSql->setText(QStringLiteral("third"));

    // The close button of a tab whose statement runs: the tab goes, the thread with it.
    TfraSql *second = tabs->FraByIndex(2);
    pages->setCurrentIndex(2);
    StartSleep(second);
    ClickButton(2, 1);
    ASSERT_TRUE(WaitUntil([&] { return tabs->EditorCount() == 2; }, 15000));
    EXPECT_EQ(Names(), (std::vector<std::string>{"tsEdit1|Editor  1     ", "tsEdit2|Editor  2     "}));
    EXPECT_EQ(tabs->FraByIndex(2)->smmoSql->text().toStdString(), "third");

    // The first editor tab is never closed by the action; the property page neither.
    for (int page : {0, 1}) {
        pages->setCurrentIndex(page);
        tabs->DelEditor();
        EXPECT_EQ(tabs->EditorCount(), 2) << page;
    }
    // A new tab takes the smallest free number.
    tabs->NewEditor();
    EXPECT_EQ(Names().back(), "tsEdit3|Editor  3     ");
}

// The rows of closed tabs leave the program: the resident size gives back most of
// what the tabs' results took (what stays are the freed threads' stacks and the
// heaps' own pages, a few MB).
TEST_F(EditorTabsTest, ClosedTabsGiveTheirResultsMemoryBack)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "a sanitizer's allocator keeps its own pages";
#endif
    auto residentKb = [] {
        QFile f(QStringLiteral("/proc/self/status"));
        if (!f.open(QIODevice::ReadOnly))
            return 0L;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').front().toLong();
        return 0L;
    };
    // What the program holds of the heap, apart from free memory the allocator keeps.
    auto heapInUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return static_cast<long>(m.uordblks + m.hblkhd);
    };
    auto showResults = [&](int count) {
        for (int n = 0; n < count; ++n) {
            tabs->NewEditor();
            const int page = pages->count() - 1;
            pages->setCurrentIndex(page);
            TfraSql *frame = tabs->FraByIndex(page);
            ASSERT_TRUE(frame);
            ASSERT_TRUE(Run(frame, QStringLiteral("SELECT seq, REPEAT(CONCAT('Zeile ', seq), 8) AS text FROM seq_1_to_10000")));
            ASSERT_EQ(frame->vg[0]->Model()->RowCountData(), 10000);
        }
    };
    auto closeTabs = [&] {
        while (pages->count() > 2) {
            pages->setCurrentIndex(pages->count() - 1);
            tabs->DelEditor();
        }
        QTest::qWait(50);
    };
    // One tab first, for what any tab keeps (the editor's and the grid's caches).
    showResults(1);
    closeTabs();
    {
        const long before = residentKb(), heapBefore = heapInUse();
        showResults(6);
        const long shown = residentKb(), heapShown = heapInUse();
        closeTabs();
        const long grown = shown - before;
        // The tabs free their results (their sessions end on their own threads): most
        // of the heap they took is free again (13-26 % stayed in runs under load).
        long heapAfter = heapInUse();
        WaitUntil([&] { return (heapAfter = heapInUse()) - heapBefore < (heapShown - heapBefore) / 2; }, 3000);
        EXPECT_LT(heapAfter - heapBefore, (heapShown - heapBefore) / 2)
            << "heap in use before " << heapBefore << ", shown " << heapShown << ", after " << heapAfter;
        ASSERT_GT(grown, 8000) << "the results did not grow the program";
        // A tab's result grids and terminal are made when first used, so what grew is
        // the results nearly alone; of the memory they free, the allocator gives back
        // the pages no live allocation shares (a quarter at least).
        long after = residentKb();
        WaitUntil([&] { return (after = residentKb()) - before < grown * 3 / 4; }, 3000);
        EXPECT_LT(after - before, grown * 3 / 4) << "before " << before << " kB, shown " << shown << " kB, after " << after
                                             << " kB";
    }
}

TEST_F(EditorTabsTest, TabsMoveByDragOnlyOntoOtherEditorTabs)
{
    tabs->NewEditor();
    tabs->NewEditor();
    auto *bar = pages->Bar();
    auto drag = [&](int from, int to) {
        const QPoint a = bar->tabRect(from).center() - QPoint(10, 0);
        const QPoint b = bar->tabRect(to).center() - QPoint(10, 0);
        QTest::mousePress(bar, Qt::LeftButton, {}, a);
        QTest::mouseMove(bar, a + QPoint(20, 0));
        QTest::mouseMove(bar, b);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, b);
        QTest::qWait(20);
    };
    drag(3, 1);
    EXPECT_EQ(pages->widget(1)->objectName().toStdString(), "tsEdit3");
    EXPECT_EQ(pages->widget(2)->objectName().toStdString(), "tsEdit1");
    drag(1, 0); // onto the property page: refused
    EXPECT_EQ(pages->widget(0)->objectName().toStdString(), "tsProperties");
    EXPECT_EQ(pages->widget(1)->objectName().toStdString(), "tsEdit3");
    drag(0, 2); // the property page itself does not move
    EXPECT_EQ(pages->widget(0)->objectName().toStdString(), "tsProperties");
    EXPECT_FALSE(tabs->AcceptsDrop(2, 2));
}

TEST_F(EditorTabsTest, CommandsGoToAnIdleFrameAndNineTabsAreTheMost)
{
    tabs->NewEditor();
    tabs->NewEditor();
    // Property page active, all idle: tab 1.
    pages->setCurrentIndex(0);
    EXPECT_EQ(tabs->CurFra(), tabs->FraByIndex(1));
    // Tab 2 active and busy, tab 3 busy, tab 1 idle: tab 1.
    tabs->FraByIndex(2)->SetLocked(true);
    tabs->FraByIndex(3)->SetLocked(true);
    pages->setCurrentIndex(2);
    EXPECT_EQ(tabs->CurFra(), tabs->FraByIndex(1));
    EXPECT_EQ(pages->currentIndex(), 1);
    // All busy: a new tab.
    tabs->FraByIndex(1)->SetLocked(true);
    TfraSql *fourth = tabs->CurFra();
    ASSERT_TRUE(fourth);
    EXPECT_EQ(pages->currentIndex(), 4);

    while (tabs->EditorCount() < 9)
        tabs->NewEditor();
    EXPECT_FALSE(tabs->actNewEditor->isEnabled());
    EXPECT_FALSE(tabs->NewEditor());
    for (int i = 1; i <= 9; ++i)
        if (!tabs->FraByIndex(i)->Locked())
            tabs->FraByIndex(i)->SetLocked(true);
    EXPECT_EQ(tabs->CurFra(), nullptr);
    // Not even the file chooser comes up.
    int asked = 0;
    tabs->AskScriptFile = [&] {
        ++asked;
        return QString();
    };
    tabs->actLoadScriptExecute();
    EXPECT_EQ(asked, 0);
    for (int i = 1; i <= 9; ++i)
        while (tabs->FraByIndex(i)->Locked())
            tabs->FraByIndex(i)->SetLocked(false);
}

TEST_F(EditorTabsTest, AScriptSavesBackInTheEncodingItCameIn)
{
    struct Case {
        const char *name;
        QByteArray bytes; // saved back as they are
        QString shown;    // the editor's first line
    };
    const std::vector<Case> cases = {
        {"UTF-8 with its byte order mark, LF lines", "\xEF\xBB\xBFSELECT 'Gr\xC3\xBC\xC3\x9F" "e' AS wort;\nSELECT 2;\n",
         QStringLiteral("SELECT 'Grüße' AS wort;")},
        {"Windows-1252, LF lines", "SELECT '\x80';\nSELECT 3;\n", QStringLiteral("SELECT '€';")},
        {"UTF-8 with its byte order mark, CR LF lines", "\xEF\xBB\xBFSELECT 4;\r\nSELECT 5;\r\n",
         QStringLiteral("SELECT 4;")},
        {"UTF-8", "SELECT 'Gr\xC3\xBC\xC3\x9F" "e' AS wort;\r\n", QStringLiteral("SELECT 'Grüße' AS wort;")},
        {"Windows-1252", "SELECT 'Gr\xFC\xDF" "e \x80' AS wort;\r\nSELECT 2;\r\n",
         QStringLiteral("SELECT 'Grüße €' AS wort;")},
        // A line end inside a literal is the value the script writes, not a line of it.
        {"CR LF lines, an LF inside a literal", "SELECT 'a\nb';\r\nSELECT 2;\r\n", QStringLiteral("SELECT 'a")},
        {"LF lines, the first line end inside a literal", "SELECT 'a\r\nb' AS x;\nSELECT 2;\n",
         QStringLiteral("SELECT 'a")},
        {"CR LF lines, line ends in a quoted name, an escaped quote and after a comment's apostrophe",
         "-- don't\r\nSELECT 'it\\'s\n', \"x\ny\" FROM t; /* it's\r\n */\r\nSELECT 'c\rd';\r\n",
         QStringLiteral("-- don't")},
        // The tab's engine reads the literals: a backslash escapes nothing once the
        // script has set NO_BACKSLASH_ESCAPES.
        {"CR LF lines, NO_BACKSLASH_ESCAPES set, a literal ending in a backslash",
         "SET sql_mode='NO_BACKSLASH_ESCAPES';\r\nSELECT 'C:\\' AS p;\r\nSELECT 'a\nb' AS v;\r\n",
         QStringLiteral("SET sql_mode='NO_BACKSLASH_ESCAPES';")},
        {"LF lines, NO_BACKSLASH_ESCAPES set, a literal ending in a backslash",
         "SET sql_mode='NO_BACKSLASH_ESCAPES';\nSELECT 'C:\\' AS p;\nSELECT 'a\r\nb' AS v;\n",
         QStringLiteral("SET sql_mode='NO_BACKSLASH_ESCAPES';")},
    };
    // Saves the editor text of the current tab over the last file and answers its bytes.
    auto saveEditor = [&] { return SaveThroughTheTab(tabs->FraByIndex(pages->currentIndex()), true); };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case in a tab of its own: the last one's closed first (there are at most nine).
        if (pages->count() > 2)
            tabs->DelEditor();
        const QString file = dir.filePath(QStringLiteral("skript.sql"));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        ASSERT_TRUE(tabs->LoadScript(file));
        TfraSql *frame = tabs->FraByIndex(pages->currentIndex());
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->smmoSql->text(0).trimmed(), c.shown);
        EXPECT_EQ(saveEditor(), c.bytes);
    }

    // A character Windows-1252 lacks cannot go into that file: the old one stays.
    TfraSql *frame = tabs->FraByIndex(pages->currentIndex());
    frame->ScriptFormat.Encoding = TScriptEncoding::Cp1252;
    frame->smmoSql->setText(QStringLiteral("SELECT 'ł';"));
    EXPECT_EQ(saveEditor(), cases.back().bytes);
}

// A NUL cannot stand in the editor: the file is refused with where it stands, and
// nothing is loaded that a save would write back cut.
TEST_F(EditorTabsTest, AScriptWithANulIsRefusedWithItsNameAndPosition)
{
    const QString file = dir.filePath(QStringLiteral("nul.sql"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("SELECT 1;\nSELECT 'a\0b';\nSELECT 2;\n", 34));
    }
    TfraSql *frame = tabs->FraByIndex(1);
    ASSERT_TRUE(frame);
    frame->smmoSql->setText(QStringLiteral("SELECT 'kept';"));
    prompter->asked.clear();
    EXPECT_FALSE(frame->LoadScript(file));
    EXPECT_EQ(frame->smmoSql->text(), QStringLiteral("SELECT 'kept';"));
    ASSERT_EQ(prompter->asked.size(), 1u);
    const QString said = prompter->asked[0].text;
    EXPECT_TRUE(said.contains(file)) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("NUL"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("Zeile 2, Spalte 10, Byte 20"))) << said.toStdString();
}

// An error marks the editor only for a failed statement of what the tab ran itself;
// "save" then writes the mark alone, otherwise the whole script.
TEST_F(EditorTabsTest, OnlyTheTabsOwnFailedStatementMarksTheScriptItsSaveWrites)
{
    auto queue = [] { return dynamic_cast<TVNTDBErrorImpl *>(VNTGetInterface<IVNTDBError>(false).get()); };
    ASSERT_TRUE(queue());
    // The main window has shown the queued error, and handed it to the tabs.
    auto delivered = [&](const QString &what) {
        const QStringList lines = w->mmoMessages->toPlainText().split(QLatin1Char('\n'));
        return std::any_of(lines.begin(), lines.end(), [&](const QString &l) {
            return l.startsWith(QStringLiteral("Der Server meldet: ")) && l.contains(what);
        });
    };
    auto run = [&](TfraSql *frame, const QString &sql) {
        frame->smmoSql->setText(sql);
        if (frame->IsScript())
            frame->actScript->trigger();
        QSignalSpy done(frame, &TfraSql::JobDone);
        ASSERT_TRUE(frame->actSQLExecute->isEnabled());
        frame->actSQLExecute->trigger();
        ASSERT_TRUE(done.wait(30000));
    };
    auto check = [&](TfraSql *frame) {
        ASSERT_TRUE(frame->actSQLCheck->isEnabled());
        frame->actSQLCheck->trigger();
    };
    const QString file = dir.filePath(QStringLiteral("skript.sql"));
    const QByteArray two = "SELECT 1 AS eins;\nSELECT 2 AS zwei;\n";
    struct Case {
        const char *name;
        QByteArray script;
        std::function<void()> beforeLoad;
        std::function<void(TfraSql *)> afterLoad;
        QString error; // in the server's text of the error awaited
        QByteArray saved;
    };
    const std::vector<Case> cases = {
        {"the main window's error reaches the tabs while the script is analysed", two,
         [&] {
             conn->ExecDirect("SELECT * FROM vnt_stray_main");
             queue()->Deliver();
         },
         [](TfraSql *) {}, QStringLiteral("vnt_stray_main"), two},
        {"the tab's session cannot select its database", two, {},
         [&](TfraSql *frame) {
             run(frame, QString::fromLatin1(two));
             TServerDefinitionV1 *def = w->CurDefinition(w->ServerNode("Tabs MariaDB"));
             def->CurDB = "vnt_stray_nodb";
             run(frame, QString::fromLatin1(two));
             def->CurDB = db;
         },
         QStringLiteral("vnt_stray_nodb"), two},
        {"a failed run's error arrives after a script was loaded", two, {},
         [&](TfraSql *frame) {
             run(frame, QStringLiteral("SELECT * FROMM vnt_stray_run"));
             frame->LoadScript(file);
         },
         QStringLiteral("vnt_stray_run"), two},
        {"a failed check's error arrives after a script was loaded", two, {},
         [&](TfraSql *frame) {
             frame->smmoSql->setText(QStringLiteral("SELECT * FROMM vnt_stray_check"));
             check(frame);
             frame->LoadScript(file);
         },
         QStringLiteral("vnt_stray_check"), two},
        // The marks of the tab's own failures stay.
        {"the check of a script marks its failing statement", "SELECT 1 AS eins;\nSELECT * FROMM vnt_check_script;\n",
         {}, check, QStringLiteral("vnt_check_script"), "FROMM\n"},
        {"the check of the editor's text marks it", "SELECT * FROMM vnt_check_text;\n", {},
         [&](TfraSql *frame) {
             frame->actScript->trigger();
             ASSERT_FALSE(frame->IsScript());
             check(frame);
         },
         QStringLiteral("vnt_check_text"), "FROMM\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.script);
        }
        if (c.beforeLoad)
            c.beforeLoad();
        ASSERT_TRUE(tabs->LoadScript(file));
        TfraSql *frame = tabs->FraByIndex(pages->currentIndex());
        ASSERT_TRUE(frame);
        c.afterLoad(frame);
        ASSERT_TRUE(WaitUntil([&] { return delivered(c.error); }, 15000));
        EXPECT_EQ(SaveThroughTheTab(frame), c.saved);
        tabs->DelEditor();
    }
}

// The analyser's error mark is a selection to show where the script stops; "save"
// writes the script, and a selection the user makes afterwards is saved alone.
TEST_F(EditorTabsTest, SavingAfterARefusedAnalysisWritesTheScript)
{
    const QByteArray script = "SELECT 1 AS eins;\nINSERT INTO t VALUES ('offen);\nSELECT 2 AS zwei;\n";
    struct Case {
        const char *name;
        std::function<void(TfraSql *)> then;
        QByteArray saved;
    };
    const std::vector<Case> cases = {
        {"the error mark as the analyser left it", [](TfraSql *) {}, script},
        {"a selection of the user's", [](TfraSql *frame) { frame->smmoSql->setSelection(0, 0, 0, 8); },
         "SELECT 1\n"},
    };
    const QString file = dir.filePath(QStringLiteral("offen.sql"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(script);
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        prompter->asked.clear();
        ASSERT_TRUE(tabs->LoadScript(file));
        TfraSql *frame = tabs->FraByIndex(pages->currentIndex());
        ASSERT_TRUE(frame);
        ASSERT_FALSE(prompter->asked.empty()) << "the analysis is refused";
        ASSERT_EQ(frame->smmoSql->selectedText(), QStringLiteral("INSER"));
        c.then(frame);
        EXPECT_EQ(SaveThroughTheTab(frame), c.saved);
        tabs->DelEditor();
    }
}

TEST_F(EditorTabsTest, AScriptFileOpensInANewTabAndPrintsInThePreview)
{
    const QString file = dir.filePath(QStringLiteral("skript.sql"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray text;
        for (int i = 1; i <= 150; ++i)
            text += "SELECT " + QByteArray::number(i) + " AS zahl, 'Größe' AS wort;\n";
        f.write(text);
    }
    tabs->AskScriptFile = [&] { return file; };
    // Scripts are loaded from a database or an object node.
    w->FocusNode(w->ServerNode("Tabs MariaDB")->Child(0));
    tabs->actLoadScript->trigger();
    ASSERT_EQ(tabs->EditorCount(), 2);
    EXPECT_EQ(pages->currentIndex(), 2);
    TfraSql *frame = tabs->FraByIndex(2);
    EXPECT_TRUE(frame->smmoSql->text().startsWith(QStringLiteral("SELECT 1 AS zahl, 'Größe' AS wort;\n")));
    EXPECT_EQ(frame->smmoSql->lines(), 151);

    int previewPages = 0;
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &preview = dynamic_cast<TfrmPrintPreview &>(d);
        preview.sppSQL->updatePreview();
        previewPages = preview.sppSQL->pageCount();
        return int(QDialog::Rejected);
    });
    tabs->actPrintPreview->trigger();
    EXPECT_GE(previewPages, 2);
    EXPECT_EQ(tabs->CountPages(), previewPages);

    // Margins that leave no room for a line: preview and printing say so at once
    // (they used to count pages without end), and the page setup does not take them.
    TVNTPrintMargins &margins = tabs->PrintSettings().Margins;
    margins.UnitSystem = usMM;
    margins.Set(TVNTPrintMargins::Top, 147);
    margins.Set(TVNTPrintMargins::Bottom, 147);
    prompter->asked.clear();
    const qsizetype dialogs = prompter->dialogTitles.size();
    tabs->actPrintPreview->trigger();
    tabs->actPrintSQL->trigger();
    ASSERT_EQ(prompter->asked.size(), 2u);
    EXPECT_TRUE(prompter->asked[0].text.startsWith(QStringLiteral("Die Seite hat keinen Platz für eine Zeile")))
        << prompter->asked[0].text.toStdString();
    EXPECT_EQ(prompter->dialogTitles.size(), dialogs) << "no preview, no print dialog";
    prompter->dialogs.push_back([](QDialog &d) {
        auto &setup = dynamic_cast<TfrmDPageSetup &>(d);
        setup.btnOk->click(); // refused: the dialog stays
        EXPECT_EQ(d.result(), 0);
        setup.edtTop->setText(QStringLiteral("18"));
        setup.edtBottom->setText(QStringLiteral("18"));
        setup.btnOk->click();
        return d.result();
    });
    tabs->actPageSetup->trigger();
    ASSERT_EQ(prompter->asked.size(), 3u);
    EXPECT_EQ(prompter->asked[2].text, prompter->asked[0].text);
    EXPECT_EQ(margins.Get(TVNTPrintMargins::Top), 18);
    EXPECT_EQ(tabs->CountPages(), previewPages);
}

TEST_F(EditorTabsTest, EscBreaksTheRunningStatementOfTheActiveTabWhereverTheFocusIs)
{
    TfraSql *frame = tabs->FraByIndex(1);
    ASSERT_TRUE(frame);
    pages->setCurrentIndex(1);
    StartSleep(frame);
    // The focus in the tree: the window sees the key before the tree does.
    QApplication::setActiveWindow(w.get());
    w->vstServer->setFocus();
    QTest::keyClick(w->vstServer, Qt::Key_Escape);
    // Broken long before the statement's 30 seconds are up.
    EXPECT_TRUE(WaitUntil([&] { return !frame->Locked(); }));
}

// "Server" -> "Disconnect", then the definition deleted while the first tab keeps
// a session of its own: refused only where work would be lost, naming the tab; an
// idle tab's session ends with the definition and the tab keeps its text. Judged
// by the settings file and the server's process list.
struct TDeleteCase {
    const char *tag;
    bool transaction;      // "Transaktion" before the statement
    const char *statement;
    bool commit;           // COMMIT before the delete
    bool refused;
};

class DefinitionDeleteTest : public EditorTabsTest, public ::testing::WithParamInterface<TDeleteCase> {};

TEST_P(DefinitionDeleteTest, RefusedOnlyWhereWorkIsOpenAndTheTextSaysWhere)
{
    const TDeleteCase &c = GetParam();
    ASSERT_EQ(conn->ExecDirect("CREATE TABLE " + db + ".s (v int) ENGINE=InnoDB"), 0);
    QPointer<TfraSql> one = tabs->FraByIndex(1);
    ASSERT_TRUE(one);
    pages->setCurrentIndex(1);
    if (c.transaction) {
        QSignalSpy done(one.data(), &TfraSql::JobDone);
        one->actBeginWork->trigger();
        ASSERT_TRUE(done.wait(30000));
        ASSERT_TRUE(WaitUntil([&] { return !one->Locked(); }));
    }
    ASSERT_TRUE(Run(one, QString::fromLatin1(c.statement)));
    if (c.commit) {
        ASSERT_TRUE(Run(one, QStringLiteral("COMMIT")));
    }
    // Typed text keeps the tab when the last server goes.
    one->smmoSql->setModified(true);
    const QString text = one->smmoSql->text();
    const std::string session = one->SessionId().toStdString();
    ASSERT_FALSE(session.empty());
    // A session of its own asks the server.
    Ref<IVNTConnection> watcher;
    conn->CloneConnection(watcher);
    ASSERT_TRUE(watcher);
    const auto value = [&](const std::string &sql) {
        TData rows;
        TStringList info;
        EXPECT_EQ(watcher->SelectResult(sql, rows, info), 0) << sql;
        return rows.size() < 2 ? std::string("?") : rows[1][0];
    };
    const std::string alive = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + session;
    const std::string trx =
        "SELECT COUNT(*) FROM information_schema.innodb_trx WHERE trx_mysql_thread_id = " + session;
    const std::string stored = "SELECT IFNULL(GROUP_CONCAT(v), '') FROM " + db + ".s";
    const bool open = c.transaction && !c.commit;
    ASSERT_EQ(value(trx), open ? "1" : "0");

    // The tree's session ends, the tab keeps its own.
    TVNTTreeNode *node = w->ServerNode("Tabs MariaDB");
    w->FocusNode(node);
    w->actDisconnectExecute();
    ASSERT_FALSE(conn->GetConnected());
    ASSERT_EQ(value(alive), "1");
    const std::string file = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
    const auto inFile = [&] {
        const std::vector<std::string> names = test::DefinitionsInFile(file);
        return std::find(names.begin(), names.end(), "Tabs MariaDB") != names.end();
    };
    ASSERT_TRUE(inFile());

    // "Definition", "Entfernen", "Ja".
    prompter->asked.clear();
    prompter->answers = {mrYes};
    prompter->dialogs.push_back([](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmServerDefs &>(d);
        dlg.SelectName(QStringLiteral("Tabs MariaDB"));
        dlg.actLoeschenExecute();
        return int(QDialog::Rejected);
    });
    w->actServerDefinitionExecute();
    ASSERT_EQ(prompter->asked.size(), c.refused ? 2u : 1u);
    if (c.refused) {
        const QString said = prompter->asked[1].text;
        EXPECT_TRUE(said.startsWith(QStringLiteral("Die Serverdefinition wird noch benutzt: in Editor 1 ist Arbeit")))
            << said.toStdString();
    }
    Ref<IVNTDefinition> def = VNTGetInterface<IVNTDBManager>()->GetDefs()->FindDefinition("Tabs MariaDB");
    EXPECT_EQ(def && def->GetState() != vdsDeleted, c.refused);
    EXPECT_EQ(inFile(), c.refused);
    EXPECT_EQ(w->ServerNode("Tabs MariaDB") != nullptr, c.refused);
    // The session ends with the definition and only then.
    EXPECT_TRUE(WaitUntil([&] { return value(alive) == (c.refused ? "1" : "0"); })) << value(alive);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->smmoSql->text(), text);
    EXPECT_EQ(one->Definition() != nullptr, c.refused);
    EXPECT_EQ(value(trx), open ? "1" : "0") << "the tab's transaction was ended";
    EXPECT_EQ(value(stored), open ? "" : c.commit ? "77" : "");
    if (open) {
        EXPECT_EQ(one->SessionId().toStdString(), session);
        EXPECT_TRUE(one->actBeginWork->isChecked());
        // The tab commits what it did: the row is there for everyone.
        ASSERT_TRUE(Run(one, QStringLiteral("COMMIT")));
        EXPECT_EQ(one->SessionId().toStdString(), session);
        EXPECT_EQ(value(stored), "77");
    }
    watcher->ExecDirect("DROP DATABASE IF EXISTS " + db);
    watcher->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    AfterDisconnect, DefinitionDeleteTest,
    ::testing::Values(TDeleteCase{"TransactionOpen", true, "INSERT INTO s VALUES (77)", false, true},
                      TDeleteCase{"TheSameTabAfterCommit", true, "INSERT INTO s VALUES (77)", true, false},
                      TDeleteCase{"IdleTabThatRanASelect", false, "SELECT * FROM s", false, false}),
    [](const ::testing::TestParamInfo<TDeleteCase> &info) { return std::string(info.param.tag); });
