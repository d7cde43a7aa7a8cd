// The SQL editor frame offscreen over a scripted engine: the editor follows the
// program's settings from Init on and while the settings dialog changes them,
// and the frame's search, backup, restore and explain entry points reach their
// dialogs and windows.
#include "dialogs_fixture.h"

#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "support/fake_engine.h"
#include "ui/VNTSqlLexer.h"
#include "workbench/VNTBackupDlg.h"
#include "workbench/VNTExplainWnd.h"
#include "workbench/VNTRestoreDlg.h"
#include "workbench/VNTSearchDlg.h"
#include "workbench/VNTSettingsDlg.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench_fixture.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace vnt;

namespace {

// Leaves its plan in a local file, as an engine whose server shares the disk.
class TExplainConnection : public test::TFakeConnection {
public:
    using TFakeConnection::TFakeConnection;
    std::string Plan = "QUERY: select 1\nEstimated Cost: 2";

protected:
    int InternalLoadExplainFile(std::string &remote, std::string &local) override
    {
        remote = "sqexplain.out";
        local += "sqexplain.out";
        QFile f(QString::fromStdString(local));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(Plan.data(), qint64(Plan.size()));
        return 0;
    }
};

class SqlFrameGuiTest : public test::DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        SetGlobalSettings(std::make_unique<TSettingsDefinition>());
        conn = Ref<TExplainConnection>(TVNTObject::Create<TExplainConnection>());
        def = test::DefinitionOn(Ref<IVNTConnection>(conn.get()), "frame server", "sales");
    }
    void TearDown() override
    {
        frame.reset();
        if (TfrmExplain *w = ExistingExplainWindow())
            delete w;
        def.reset();
        TServerDefinitionV1::SetBinder({});
        SetGlobalSettings(nullptr);
        DialogFixture::TearDown();
    }
    TfraSql &Open()
    {
        frame = std::make_unique<TfraSql>();
        frame->resize(800, 600);
        frame->show();
        // Shortcuts need the active window.
        frame->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        frame->Init();
        frame->CheckDefinition(def.get());
        frame->SetCurSchema(true);
        return *frame;
    }
    static TSettingsDefinition &Settings() { return *GlobalSettings(); }

    Ref<TExplainConnection> conn;
    std::unique_ptr<TServerDefinitionV1> def;
    std::unique_ptr<TfraSql> frame;
};

TEST_F(SqlFrameGuiTest, EditorFollowsTheSettingsFromInitAndAfterEachApply)
{
    Settings().EditOptions.TabWidth = 7;
    Settings().EditOptions.RightEdge = 60;
    Settings().Attribs.push_back(std::make_unique<THighlightOptions>());
    THighlightOptions *key = Settings().Attribs.back().get();
    key->Kind = tkKey;
    key->Foreground = 0x0000FF; // red as the settings store colours
    key->Style = fsBold;
    TfraSql &f = Open();
    auto *lexer = static_cast<TVNTSqlLexer *>(f.smmoSql->lexer());
    EXPECT_EQ(f.smmoSql->tabWidth(), 7);
    EXPECT_EQ(f.smmoSql->edgeColumn(), 60);
    EXPECT_EQ(lexer->color(QsciLexerSQL::Keyword), QColor(255, 0, 0));
    EXPECT_TRUE(lexer->font(QsciLexerSQL::Keyword).bold());

    // A second frame that is closed and one that is gone no longer follow.
    TfraSql closed;
    closed.Init();
    closed.Close();
    {
        TfraSql gone;
        gone.Init();
    }

    // "Anwenden" in the settings dialog reaches the open frame.
    std::unique_ptr<TfrmSettings> dlg(vntCreateForm<TfrmSettings>(nullptr, Settings()));
    dlg->SetInitialPage(2);
    dlg->show();
    dlg->sedtTabWidth->setValue(3);
    dlg->btnApply->click();
    EXPECT_EQ(f.smmoSql->tabWidth(), 3);
    EXPECT_EQ(closed.smmoSql->tabWidth(), 7);
    // Highlighting survives the options being applied again.
    EXPECT_EQ(lexer->color(QsciLexerSQL::Keyword), QColor(255, 0, 0));
    EXPECT_TRUE(lexer->font(QsciLexerSQL::Keyword).bold());

    // A second Init (the owner's re-activation) keeps the settings too.
    f.Init();
    EXPECT_EQ(f.smmoSql->tabWidth(), 3);
    EXPECT_TRUE(lexer->font(QsciLexerSQL::Keyword).bold());
}

TEST_F(SqlFrameGuiTest, SearchActionsOpenTheDialogOnTheirPageAndF3SearchesAgain)
{
    TfraSql &f = Open();
    f.smmoSql->setText("select beta, beta from alpha");
    f.smmoSql->setCursorPosition(0, 0);
    struct Case {
        const char *name;
        std::function<void()> run;
        int page; // of the dialog's page control
    };
    const std::vector<Case> cases = {
        {"Ctrl+F in the editor", [&] { QTest::keyClick(f.smmoSql, Qt::Key_F, Qt::ControlModifier); }, 0},
        {"find action", [&] { f.actSearchFind->trigger(); }, 0},
        {"replace action", [&] { f.actSearchReplace->trigger(); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int shownPage = -1;
        prompter->dialogs.push_back([&](QDialog &d) {
            auto *s = dynamic_cast<TfrmSearchReplace *>(&d);
            EXPECT_TRUE(s);
            if (s)
                shownPage = s->pcSearch->currentIndex();
            return int(QDialog::Rejected);
        });
        f.smmoSql->setFocus();
        c.run();
        EXPECT_EQ(shownPage, c.page);
        EXPECT_TRUE(prompter->dialogs.empty());
        prompter->dialogs.clear();
    }

    // A search from the dialog, then F3 finds the next occurrence.
    prompter->dialogs.push_back([](QDialog &d) {
        auto &s = dynamic_cast<TfrmSearchReplace &>(d);
        s.pgSearch.cbFind->setEditText("beta");
        s.btnFind->click();
        return s.result();
    });
    f.actSearchFind->trigger();
    EXPECT_EQ(f.smmoSql->selectedText(), "beta");
    int line = 0, first = 0, second = 0;
    f.smmoSql->getCursorPosition(&line, &first);
    QTest::keyClick(f.smmoSql, Qt::Key_F3);
    EXPECT_EQ(f.smmoSql->selectedText(), "beta");
    f.smmoSql->getCursorPosition(&line, &second);
    EXPECT_GT(second, first);
    EXPECT_EQ(Settings().FindHistory.front(), "beta=");
}

TEST_F(SqlFrameGuiTest, BackupAndRestoreOpenTheirDialogsAndCancelSendsNothing)
{
    TfraSql &f = Open();
    const QString file = dir.filePath("sales.sql");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("-- backup\n");
    }
    QStringList asked;
    f.AskRestoreFile = [&] {
        asked << "file";
        return asked.size() == 1 ? QString() : file; // the first choice is cancelled
    };
    QStringList opened;
    auto record = [&](QDialog &d) {
        if (dynamic_cast<TfrmDBBackup *>(&d))
            opened << "backup";
        else if (auto *r = dynamic_cast<TfrmDBRestore *>(&d))
            opened << "restore " + QFileInfo(r->FileName()).fileName();
        else
            opened << d.metaObject()->className();
        return int(QDialog::Rejected);
    };
    prompter->dialogs = {record, record};
    f.BackupDB();
    f.RestoreDB(); // no file chosen: no dialog
    f.RestoreDB();
    EXPECT_EQ(opened, (QStringList{"backup", "restore sales.sql"}));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_FALSE(f.HasThread()); // nothing was sent
    const auto calls = conn->TakeCalls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string &c) { return c.rfind("BackupDB", 0) == 0 || c.rfind("RestoreDB", 0) == 0; }),
              0);
}

TEST_F(SqlFrameGuiTest, ExplainShowsThePlanOnlyWhileTheSwitchIsOn)
{
    TfraSql &f = Open();
    f.ReadExplain();
    EXPECT_FALSE(ExistingExplainWindow());
    f.actExplain->trigger();
    ASSERT_TRUE(f.Explain());
    f.ReadExplain();
    TfrmExplain *w = ExistingExplainWindow();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->smmoExplain->text().toStdString(), conn->Plan);
    // The window is kept and reused for the next plan.
    conn->Plan = "QUERY: select 2";
    f.ReadExplain();
    EXPECT_EQ(ExistingExplainWindow(), w);
    EXPECT_EQ(w->smmoExplain->text(), "QUERY: select 2");

    // Closing the last main window ends the program although the explain window is still open.
    QTimer::singleShot(0, frame.get(), [&] { frame->close(); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
}

} // namespace
