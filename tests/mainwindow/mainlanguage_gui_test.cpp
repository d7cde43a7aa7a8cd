// The main window's texts offscreen: a language switched at run time reaches
// every menu, action, folder and tab, editor tabs keep their numbers by position,
// the message log keeps its last 200 lines, and the status panel says when the
// server is not connected.
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTLanguage.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainstart_fixture.h"
#include "mainwindow_fixture.h"
#include "support/language_file.h"
#include "ui/VNTFormatSettings.h"
#include "ui/VNTPrompter.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

using vnt::test::ChildNamed;

class MainLanguageTest : public test::TMainStartTest {
protected:
    void SetUp() override
    {
        TMainStartTest::SetUp();
        test::AddTreeDefinition("Shop", "localhost");
        WriteSettings();
        w = std::make_unique<TfrmMain>(options);
        w->show();
        QTest::qWait(20);
    }
    void TearDown() override
    {
        if (Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false))
            lang->SetLanguage(lang->GetDefaultLanguage());
        w.reset();
        TMainStartTest::TearDown();
    }

    std::unique_ptr<TfrmMain> w;
};

TEST_F(MainLanguageTest, ALanguageSwitchedAtRunTimeReachesEveryText)
{
    TVNTTreeNode *server = w->ServerNode("Shop");
    ASSERT_TRUE(server && w->DoConnect(server));
    TVNTTreeNode *sales = ChildNamed(server, "sales");
    ASSERT_TRUE(sales && ChildNamed(sales, "Tabellen"));
    ASSERT_TRUE(w->EditorTabs->NewEditor());
    w->FocusNode(sales);

    // A language in which every text id reads "EN" and its number.
    const QString folder = dir.filePath(QStringLiteral("Language"));
    ASSERT_TRUE(test::WriteNumberedLanguage(folder, 20000));
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>();
    const std::string programFolder = lang->GetLangPath(0);
    lang->SetLangPath(0, folder.toStdString()); // the languages are listed from the first folder
    lang->SetLanguage("English");
    ASSERT_EQ(lang->Entry(4029), "EN4029");
    QTest::qWait(20);

    int checked = 0;
    for (QMenu *menu : w->menuBar()->findChildren<QMenu *>()) {
        // Qt's own menus (the bar's overflow) have no name.
        if (!menu->menuAction()->isVisible() || menu->objectName().isEmpty())
            continue;
        EXPECT_TRUE(QString(menu->title()).remove(QLatin1Char('&')).startsWith(QStringLiteral("EN"))) << menu->objectName().toStdString() << ": " << menu->title().toStdString();
        for (QAction *a : menu->actions()) {
            if (a->isSeparator() || !a->isVisible() || a->menu())
                continue;
            ++checked;
            EXPECT_TRUE(QString(a->text()).remove(QLatin1Char('&')).startsWith(QStringLiteral("EN")))
                << a->objectName().toStdString() << ": " << a->text().toStdString();
        }
    }
    EXPECT_GT(checked, 40);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("EN1"));
    EXPECT_EQ(w->RootNode()->NodeData()->Caption(), "EN4024");
    EXPECT_TRUE(ChildNamed(sales, "EN4000")) << "folders follow";
    EXPECT_EQ(w->pcSql->tabText(0), QStringLiteral("EN5079"));
    EXPECT_EQ(w->pcProperties->tabText(1), QStringLiteral("EN4276"));
    // Editor tabs are numbered by position and keep their names.
    ASSERT_EQ(w->pcSql->count(), 3);
    for (int i = 1; i <= 2; ++i) {
        EXPECT_EQ(w->pcSql->widget(i)->objectName(), QStringLiteral("tsEdit%1").arg(i));
        EXPECT_TRUE(w->pcSql->tabText(i).startsWith(QStringLiteral("EN4191%1").arg(i))) << w->pcSql->tabText(i).toStdString();
    }
    EXPECT_TRUE(w->grab().save(QCoreApplication::applicationDirPath() + QStringLiteral("/../mainwindow_english.png")));

    // And back.
    lang->SetLanguage(lang->GetDefaultLanguage());
    lang->SetLangPath(0, programFolder);
    EXPECT_EQ(QString(w->actDropTable->text()).remove(QLatin1Char('&')), QStringLiteral("Objekt löschen"));
    EXPECT_TRUE(ChildNamed(sales, "Tabellen"));
}

TEST_F(MainLanguageTest, TheMessageLogKeepsItsLast200Lines)
{
    for (int i = 1; i <= 203; ++i)
        w->AddMessage(QStringLiteral("line %1").arg(i));
    w->AddMessage(QStringLiteral("line 204\nline 205"));
    QTextDocument *doc = w->mmoMessages->document();
    ASSERT_EQ(doc->blockCount(), TfrmMain::MaxMessageLines);
    EXPECT_EQ(doc->firstBlock().text(), QStringLiteral("line 6"));
    EXPECT_EQ(doc->lastBlock().text(), QStringLiteral("line 205"));
    const QTextCursor caret = w->mmoMessages->textCursor();
    EXPECT_EQ(caret.block(), doc->lastBlock());
    EXPECT_EQ(caret.positionInBlock(), 0);

    // The menu's check mark, the pane and the setting go together.
    const bool shown = w->actMessage->isChecked();
    w->actMessage->trigger();
    EXPECT_EQ(w->actMessage->isChecked(), !shown);
    EXPECT_EQ(w->mmoMessages->isVisible(), !shown);
    EXPECT_EQ(w->Settings()->ShowMessages, !shown);
}

TEST_F(MainLanguageTest, StatusPanelsFollowTheConnection)
{
    TVNTTreeNode *server = w->ServerNode("Shop");
    ASSERT_TRUE(server);
    w->FocusNode(server);
    w->SetPCCaption();
    EXPECT_EQ(w->sbPanel[1]->text(), QStringLiteral("Nicht verbunden"));
    ASSERT_TRUE(w->DoConnect(server));
    w->FocusNode(ChildNamed(server, "sales"));
    w->ActivateNode(ChildNamed(server, "sales"), false);
    EXPECT_TRUE(w->sbPanel[1]->text().startsWith(QStringLiteral("sales (tester) Session_Id: ")))
        << w->sbPanel[1]->text().toStdString();
    w->FocusNode(server);
    w->actDisconnect->trigger();
    EXPECT_EQ(w->sbPanel[1]->text(), QStringLiteral("Nicht verbunden"));
}

} // namespace

namespace {

TEST_F(MainLanguageTest, NumbersAndDatesFollowTheChosenLanguageNotTheMachinesLocale)
{
    // The machine's locale here writes "18,667.5"; the program's own language writes German.
    ResetFormatSettings();
    w->InitLanguage();
    EXPECT_EQ(FormatSettings().ThousandSeparator, QLatin1Char('.'));
    EXPECT_EQ(FloatToStrLoc(18667.5), QStringLiteral("18667,5"));
    EXPECT_EQ(DateToStrLoc(DateTimeToDouble(QDateTime(QDate(2026, 12, 15), QTime(0, 0)))), QStringLiteral("15.12.2026"));
    ResetFormatSettings();
}

} // namespace
