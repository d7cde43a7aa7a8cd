// The main window's shell as a user first meets it: the texts after start are
// the language's texts, the editor tab names its script mode, the windows it
// opens come up in sight, the help menu at the right of the menu bar, the
// status bar's panels with their widths and hints, and the pane sizes kept
// between runs.
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLanguage.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTObjThread.h"
#include "mainwindow/VNTTexts.h"
#include "mainstart_fixture.h"
#include "mainwindow_fixture.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTTermPage.h"

#include <QAction>
#include <QApplication>
#include <QTextLayout>
#include <QTextBlock>
#include <QPlainTextEdit>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vnt;

namespace {

class MainShellTest : public test::TMainStartTest {
protected:
    void SetUp() override
    {
        TMainStartTest::SetUp();
        TVLLangBehaviour::SetDefaultIniFile(dir.filePath(QStringLiteral("vantrel.ini")));
    }
    void Start()
    {
        test::AddTreeDefinition("Shop", "localhost");
        WriteSettings();
        w = std::make_unique<TfrmMain>(options);
        w->move(50, 50);
        w->resize(700, 700);
        w->show();
        QTest::qWait(20);
    }
    void TearDown() override
    {
        w.reset();
        TVLLangBehaviour::SetDefaultIniFile(QString());
        TMainStartTest::TearDown();
    }
    // The texts a language change sets, read from the window.
    std::vector<QString> LanguageTexts() const
    {
        std::vector<QString> t;
        for (int i = 0; i < w->pcProperties->count(); ++i)
            t.push_back(w->pcProperties->tabText(i));
        t.push_back(w->pcSql->tabText(0));
        t.push_back(w->Term()->lblHost->text());
        return t;
    }
    std::unique_ptr<TfrmMain> w;
};

TEST_F(MainShellTest, AfterStartTheWindowReadsAsAfterALanguageChange)
{
    Start();
    const std::vector<QString> atStart = LanguageTexts();
    EXPECT_EQ(w->pcProperties->tabText(0), QStringLiteral("Objekteigenschaften"));
    EXPECT_EQ(w->pcProperties->tabText(1), QStringLiteral("Abhängigkeiten"));
    w->InitLanguage();
    EXPECT_EQ(LanguageTexts(), atStart);
    for (const QString &text : atStart)
        EXPECT_FALSE(text.isEmpty());
}

// The server nodes' host lookups wait for the first frame, then each runs once.
TEST_F(MainShellTest, ServerHostLookupsFollowTheFirstFrame)
{
    test::AddTreeDefinition("Shop", "localhost");
    test::AddTreeDefinition("Stock", "127.0.0.1");
    WriteSettings();
    w = std::make_unique<TfrmMain>(options);
    std::atomic<int> asked{0};
    w->ObjThread()->SetResolver([&asked](const std::string &) {
        ++asked;
        return TObjThread::THostLookup{"host.example", "192.0.2.1"};
    });
    w->show();
    // Without the event loop the window is not drawn: the lookups stay queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(asked.load(), 0);
    EXPECT_EQ(w->ObjThread()->LookupCount(), 2);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked.load() == 2 && w->ObjThread()->LookupCount() == 0; }));
    QTest::qWait(20);
    EXPECT_EQ(asked.load(), 2);
}

TEST_F(MainShellTest, AnEditorTabInScriptModeSaysSo)
{
    Start();
    TVNTTreeNode *server = w->ServerNode("Shop");
    ASSERT_TRUE(server && w->DoConnect(server));
    w->FocusNode(test::ChildNamed(server, "sales"));
    ASSERT_GE(w->EditorTabs->EditorCount(), 1);
    w->pcSql->setCurrentIndex(1);
    TfraSql *f = w->EditorTabs->FraByIndex(1);
    ASSERT_TRUE(f);
    const QString script = dir.filePath(QStringLiteral("two.sql"));
    {
        QFile out(script);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("select 1;\nselect 2;\n");
    }
    w->SetPCCaption();
    EXPECT_FALSE(w->pcSql->tabText(1).contains(QStringLiteral("<Skript>"))) << w->pcSql->tabText(1).toStdString();
    ASSERT_TRUE(f->LoadScript(script));
    w->SetPCCaption();
    EXPECT_TRUE(w->pcSql->tabText(1).startsWith(QStringLiteral("Editor  1  <Skript> - sales")))
        << w->pcSql->tabText(1).toStdString();
    f->SetIsScript(false);
    w->SetPCCaption();
    EXPECT_FALSE(w->pcSql->tabText(1).contains(QStringLiteral("<Skript>")));
}

TEST_F(MainShellTest, TheSettingsWindowOpensInSight)
{
    Start();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct TCase {
        const char *name;
        bool stored;
        QPoint at; // the position kept in the ini file
    };
    const TCase cases[] = {
        {"never placed: over the main window", false, {}},
        {"placed before: where the user left it", true, {200, 150}},
        {"placed on a screen that is gone: back in sight", true, {-3000, -2000}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QSettings ini(TVLLangBehaviour::DefaultIniFile(), QSettings::IniFormat);
            ini.remove(QStringLiteral("frmSettings"));
            if (c.stored) {
                ini.setValue(QStringLiteral("frmSettings/LEFT"), c.at.x());
                ini.setValue(QStringLiteral("frmSettings/TOP"), c.at.y());
            }
        }
        QRect shown;
        QSize hint;
        prompter->dialogs.push_back([&](QDialog &d) {
            d.show();
            QTest::qWait(10);
            shown = d.frameGeometry();
            hint = d.sizeHint();
            if (!c.stored)
                d.grab().save(QStringLiteral(VNT_BINARY_DIR "/settings_dialog.png"));
            d.hide();
            return int(QDialog::Rejected);
        });
        w->actEinstellungen->trigger();
        ASSERT_FALSE(shown.isEmpty());
        // As large as its pages ask, where the screen has that room.
        EXPECT_GE(shown.width(), std::min(hint.width(), screen.width()));
        EXPECT_GE(shown.height(), std::min(hint.height(), screen.height())) << screen.width() << "x" << screen.height();
        EXPECT_TRUE(screen.contains(shown)) << shown.width() << "x" << shown.height();
        EXPECT_TRUE(screen.contains(shown.topLeft())) << shown.x() << "," << shown.y();
        if (!c.stored) {
            // Over the main window: its corner inside, its centre near the main window's.
            const QRect main = w->frameGeometry();
            EXPECT_TRUE(main.contains(shown.topLeft())) << shown.x() << "," << shown.y();
            const QPoint off = shown.center() - main.center();
            EXPECT_TRUE(std::abs(off.x()) < main.width() / 4 && std::abs(off.y()) < main.height() / 4)
                << shown.x() << "," << shown.y();
        }
        else if (screen.contains(c.at)) {
            EXPECT_EQ(shown.topLeft(), c.at);
        }
    }
}

TEST_F(MainShellTest, TheHelpMenuStandsAtTheRightOfTheMenuBar)
{
    Start();
    QMenuBar *bar = w->menuBar();
    auto *corner = qobject_cast<QMenuBar *>(bar->cornerWidget(Qt::TopRightCorner));
    ASSERT_TRUE(corner && w->miHilfe);
    EXPECT_TRUE(corner->actions().contains(w->miHilfe->menuAction()));
    EXPECT_FALSE(bar->actions().contains(w->miHilfe->menuAction()));
    // Its title ends where the bar ends; every other menu stands left of it.
    const QRect help = corner->actionGeometry(w->miHilfe->menuAction()).translated(corner->mapTo(bar, QPoint()));
    EXPECT_GE(help.right(), bar->width() - 12) << help.right() << " of " << bar->width();
    for (QAction *a : bar->actions())
        if (a->isVisible()) {
            EXPECT_LT(bar->actionGeometry(a).right(), help.left()) << a->text().toStdString();
        }
    EXPECT_EQ(QString(w->miHilfe->title()).remove(QLatin1Char('&')), MwTxt(4033)); // with its access letter
    // Still reached from the keyboard and still following the language.
    ASSERT_TRUE(w->actAbout);
    EXPECT_TRUE(w->miHilfe->actions().contains(w->actAbout));
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/mainwindow_shell.png"));
}

TEST_F(MainShellTest, StatusPanelsHaveTheirWidthsAndHints)
{
    Start();
    struct TCase {
        int panel;
        int width;        // at least, and exactly unless its text needs more
        const char *hint; // empty: none
    } cases[] = {
        {1, 300, "Main-Database"}, {2, 100, "Editor-Isolation"}, {3, 10, "Main-Autocommit"}, {4, 10, "Editor-Autocommit"},
    };
    int fixed = 0;
    for (const TCase &c : cases) {
        QLabel *p = w->sbPanel[c.panel];
        ASSERT_TRUE(p);
        EXPECT_GE(p->width(), c.width) << c.panel;
        EXPECT_EQ(p->toolTip(), QLatin1String(c.hint)) << c.panel;
        fixed += p->width();
    }
    EXPECT_EQ(w->sbPanel[1]->width(), 300);
    // Panel 2 shows every isolation level whole.
    for (int id : {4183, 4184, 4185, 4186})
        EXPECT_LE(w->sbPanel[2]->fontMetrics().horizontalAdvance(MwTxt(id)), w->sbPanel[2]->width());
    // Panel 0 takes the rest and has no hint; panels 1 to 4 stand at the right.
    ASSERT_TRUE(w->sbPanel[0]);
    EXPECT_TRUE(w->sbPanel[0]->toolTip().isEmpty());
    EXPECT_GE(w->sbPanel[0]->width(), w->statusBar()->width() - fixed - 60); // less the gaps and the size grip
    EXPECT_LT(w->sbPanel[0]->x(), w->sbPanel[1]->x());
    EXPECT_GE(w->sbPanel[4]->geometry().right(), w->statusBar()->width() - 30);
    // An action's hint in the status bar leaves the panels in sight.
    w->statusBar()->showMessage(QStringLiteral("Verbindung beenden"));
    for (int i = 1; i <= 4; ++i)
        EXPECT_TRUE(w->sbPanel[i]->isVisible()) << i;
    w->statusBar()->clearMessage();
}

TEST_F(MainShellTest, TheInformationPaneBreaksLinesOnlyBetweenWords)
{
    Start();
    w->mmoInfo->setFixedWidth(160);
    w->ShowInfo(QStringLiteral("Plugin: mysql_native_password, caching_sha2_password oder ed25519 als Anmeldung"), false);
    QApplication::processEvents();
    const QTextBlock block = w->mmoInfo->document()->firstBlock();
    const QString text = block.text();
    auto wordChar = [](QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); };
    ASSERT_TRUE(block.layout());
    EXPECT_GT(block.layout()->lineCount(), 1);
    for (int i = 1; i < block.layout()->lineCount(); ++i) {
        const int start = block.layout()->lineAt(i).textStart();
        EXPECT_FALSE(wordChar(text[start - 1]) && wordChar(text[start])) << text.left(start).toStdString();
    }
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/mainwindow_infopane.png"));
}

} // namespace
