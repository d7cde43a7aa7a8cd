// The help entry points offscreen: the help menu and F1 open the language's help
// file at its start, a tool window's and the login prompt's help buttons at their
// topics; without any help file the user is told which file is missing and
// nothing is opened.
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTLanguage.h"
#include "mainwindow/VNTLoginDlg.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainstart_fixture.h"
#include "mainwindow_fixture.h"
#include "ui/VLForm.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSearchDlg.h"
#include "workbench/VNTSettingsDlg.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

using namespace vnt;

namespace {

// Each test gets its own visible main window and may switch the shared language object to one
// written into the temporary folder. The outcome is read from the prompter: `opened` lists the
// addresses handed to it, `asked` the messages shown, so no browser or message box is needed.
class MainHelpTest : public test::TMainStartTest {
protected:
    void SetUp() override
    {
        TMainStartTest::SetUp();
        options.DefinitionsWhenEmpty = false;
        WriteSettings();
        lang = VNTGetInterface<IVNTLanguage>();
        // Kept because UseLanguageWithHelp points the same path slot 0 at the temporary folder;
        // TearDown puts this value back.
        programFolder = lang->GetLangPath(0);
        w = std::make_unique<TfrmMain>(options);
        w->show();
        // A fatal failure here skips the test body, but TearDown still runs, so it has to cope
        // with a window that was never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    void TearDown() override
    {
        // The language object comes from the factory rather than from this fixture, so language
        // and folder are both put back by hand. The window goes before the base class takes down
        // what its own SetUp prepared.
        lang->SetLanguage(lang->GetDefaultLanguage());
        lang->SetLangPath(0, programFolder);
        w.reset();
        TMainStartTest::TearDown();
    }

    // Loads a language whose file names `helpFile` as its help.
    void UseLanguageWithHelp(const QString &helpFile)
    {
        const QString folder = dir.filePath(QStringLiteral("Language"));
        QDir().mkpath(folder);
        QFile f(folder + QStringLiteral("/hilfe.lng"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file starts with the language name, then a header line with the help file, an empty
        // line, and the numbered texts. Text 4022 is the one the missing-file test expects at the
        // start of the message.
        f.write("Hilfe\r\nhelpfile=" + helpFile.toUtf8() + "\r\n\r\n1=Vantrel\r\n4022=Hilfe-Datei nicht gefunden\r\n");
        // QFile buffers its writes, so the file must be closed before SetLanguage reads it.
        f.close();
        lang->SetLangPath(0, folder.toStdString());
        lang->SetLanguage("Hilfe");
        // Stops here if the language was not taken over; otherwise later checks would fail on
        // another language's help file and hide the cause.
        ASSERT_EQ(lang->GetHelpFileName(), helpFile.toStdString());
    }

    std::unique_ptr<TfrmMain> w;
    Ref<IVNTLanguage> lang;
    std::string programFolder;
};

TEST_F(MainHelpTest, MenuF1AndHelpButtonsOpenTheLanguagesHelpAtTheirTopics)
{
    const QString page = dir.filePath(QStringLiteral("hilfe.html"));
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html><body><h1 id=\"h100\">Hilfe</h1></body></html>");
    }
    UseLanguageWithHelp(page);
    // Pattern for the expected address: at.arg(830) gives the page's file URL followed by #h830.
    const QString at = QUrl::fromLocalFile(page).toString() + QStringLiteral("#h%1");

    QMenu *help = w->menuBar()->findChild<QMenu *>(QStringLiteral("miHilfe"));
    ASSERT_TRUE(help && help->actions().contains(w->actHelpIndex) && w->actHelpIndex->isEnabled());
    w->actHelpIndex->trigger();
    // The size is asserted before indexing, and the list is never cleared in this test, so each
    // step must add exactly one address.
    ASSERT_EQ(prompter->opened.size(), 1);
    EXPECT_EQ(prompter->opened[0], at.arg(100));

    QTest::keyClick(w.get(), Qt::Key_F1);
    ASSERT_EQ(prompter->opened.size(), 2) << "F1 in the main window";
    EXPECT_EQ(prompter->opened[1], at.arg(100));

    // A tool window's help button opens its own topic.
    auto *tool = vntCreateForm<TfrmVLForm>();
    tool->HelpContext = 830;
    tool->InitLanguage();
    tool->actHilfe->trigger();
    // Destroyed before the checks, since a failing ASSERT returns at once and would leave the form
    // behind.
    tool->Destroy();
    ASSERT_EQ(prompter->opened.size(), 3);
    EXPECT_EQ(prompter->opened[2], at.arg(830));

    // The login prompt's help button.
    TfrmPasswort login(w.get());
    ASSERT_TRUE(login.btnHilfe);
    EXPECT_EQ(login.btnHilfe->text(), QStringLiteral("Hilfe"));
    login.btnHilfe->click();
    ASSERT_EQ(prompter->opened.size(), 4);
    // Unlike 830 above, topic 900 is not set by the test; the login prompt brings it along.
    EXPECT_EQ(prompter->opened[3], at.arg(900));
    EXPECT_TRUE(prompter->asked.empty());
}

TEST_F(MainHelpTest, DialogPagesComeFromTheLanguagesHelpWhereItHasThem)
{
    // The language's help folder has the settings page but no search page.
    const QString folder = dir.filePath(QStringLiteral("english"));
    QDir().mkpath(folder);
    // suchmaske.html is left out on purpose, which makes the search dialog below fall back to the
    // program's own help folder.
    for (const char *name : {"help.html", "einstellungen.html"}) {
        QFile f(folder + QStringLiteral("/") + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
    }
    UseLanguageWithHelp(folder + QStringLiteral("/help.html"));
    TSettingsDefinition settings;

    auto *settingsDlg = vntCreateForm<TfrmSettings>(w.get(), settings);
    // The page chosen here decides the anchor: page 2 must lead to #Editor.
    settingsDlg->SetInitialPage(2);
    settingsDlg->show();
    settingsDlg->btnHelp->click();
    settingsDlg->Destroy();
    ASSERT_EQ(prompter->opened.size(), 1);
    EXPECT_EQ(prompter->opened[0],
              QUrl::fromLocalFile(folder + QStringLiteral("/einstellungen.html")).toString() + QStringLiteral("#Editor"));

    auto *search = vntCreateForm<TfrmSearchReplace>(w.get(), settings);
    search->btnHelp1->click();
    search->Destroy();
    ASSERT_EQ(prompter->opened.size(), 2);
    EXPECT_EQ(prompter->opened[1],
              QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QStringLiteral("/help/suchmaske.html"))
                      .toString() +
                  QStringLiteral("#suchen"));
}

TEST_F(MainHelpTest, HelpNoProgramCanShowIsSaidWithTheFileToOpen)
{
    // A desktop without a browser: nothing takes the address.
    struct TNoBrowser : TVNTScriptedPrompter {
        // Records the address before refusing it, so the test can tell a failed attempt from none
        // at all.
        bool OpenUrl(const QString &url) override
        {
            opened << url;
            return false;
        }
    };
    auto noBrowser = std::make_shared<TNoBrowser>();
    SetPrompter(noBrowser);
    const QString page = dir.filePath(QStringLiteral("hilfe.html"));
    {
        QFile f(page);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<html></html>");
    }
    UseLanguageWithHelp(page);
    for (const auto &[what, open] : std::vector<std::pair<const char *, std::function<void()>>>{
             {"menu", [&] { w->actHelpIndex->trigger(); }},
             {"F1", [&] { QTest::keyClick(w.get(), Qt::Key_F1); }},
         }) {
        SCOPED_TRACE(what);
        // Cleared for each round so that exactly one message is counted per entry point; `opened`
        // keeps growing and must hold 2 at the end.
        noBrowser->asked.clear();
        open();
        ASSERT_EQ(noBrowser->asked.size(), 1u);
        EXPECT_EQ(noBrowser->asked[0].type, TMsgDlgType::mtError);
        // This wording is not in the language file written above, so it does not depend on that
        // file's texts.
        EXPECT_TRUE(noBrowser->asked[0].text.startsWith(QStringLiteral("Diese Anwendung erfordert")))
            << noBrowser->asked[0].text.toStdString();
        EXPECT_TRUE(noBrowser->asked[0].text.contains(page)) << noBrowser->asked[0].text.toStdString();
    }
    EXPECT_EQ(noBrowser->opened.size(), 2);
    SetPrompter(prompter);
}

TEST_F(MainHelpTest, WithoutAHelpFileTheUserLearnsWhichOneIsMissing)
{
    // Neither the language's file nor the program's own beside the executable.
    const QString missing = dir.filePath(QStringLiteral("nicht-da.html"));
    UseLanguageWithHelp(missing);
    // Guards the premise: the language still names the missing file, yet HelpFile() yields
    // nothing, which also requires that no help file of the program's own is found.
    ASSERT_TRUE(w->HelpFile().isEmpty());
    w->actHelpIndex->trigger();
    EXPECT_TRUE(prompter->opened.isEmpty());
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_TRUE(prompter->asked[0].text.startsWith(QStringLiteral("Hilfe-Datei nicht gefunden")));
    EXPECT_TRUE(prompter->asked[0].text.contains(missing)) << prompter->asked[0].text.toStdString();

    // The default language names none: the program's own file is the one looked for.
    lang->SetLanguage(lang->GetDefaultLanguage());
    prompter->asked.clear();
    w->actHelpIndex->trigger();
    ASSERT_EQ(prompter->asked.size(), 1u);
    // Only the folder is checked, leaving the file name in the message open.
    EXPECT_TRUE(prompter->asked[0].text.contains(QCoreApplication::applicationDirPath() + QStringLiteral("/help/")))
        << prompter->asked[0].text.toStdString();
}

} // namespace
