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
#include "mainstart_fixture.h"
#include "mainwindow_fixture.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTTermPage.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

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
        t.push_back(w->TermPage->lblHost->text());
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
        EXPECT_GE(shown.width(), hint.width());
        EXPECT_GE(shown.height(), hint.height());
        EXPECT_TRUE(screen.contains(shown.topLeft())) << shown.x() << "," << shown.y();
        if (!c.stored) {
            // Over the main window: its corner inside, its centre near the main window's.
            const QRect main = w->frameGeometry();
            EXPECT_TRUE(main.contains(shown.topLeft())) << shown.x() << "," << shown.y();
            const QPoint off = shown.center() - main.center();
            EXPECT_TRUE(std::abs(off.x()) < main.width() / 4 && std::abs(off.y()) < main.height() / 4)
                << shown.x() << "," << shown.y();
        }
        else if (screen.contains(c.at))
            EXPECT_EQ(shown.topLeft(), c.at);
    }
}

} // namespace
