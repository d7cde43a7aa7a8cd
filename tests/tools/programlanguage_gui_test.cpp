// A language switched at run time reaches every entry the program's menus, tool
// bar and tree popup show, the tools' own included, and the database-size tab
// with its columns.
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTLanguage.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "support/language_file.h"
#include "tools/VNTMainTools.h"
#include "tools_fixture.h"
#include "ui/VNTPrompter.h"

#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

TEST(ProgramLanguage, EveryShownEntryOfTheProgramFollowsTheLanguage)
{
    test::StartToolsProgramOnce();
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir dir;
    TMainOptions options;
    options.SchemaFile = test::WriteProgramSettings(dir.path());
    options.DefinitionsWhenEmpty = false;
    // Every text id reads "EN" and its number.
    const QString folder = dir.filePath(QStringLiteral("Language"));
    ASSERT_TRUE(test::WriteNumberedLanguage(folder, 60000));
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>();
    // The language object is shared with the window, and the changed path would outlast this test,
    // so the old one is kept for the end.
    const std::string programFolder = lang->GetLangPath(0);
    {
        TfrmMain w(options);
        InstallMainTools(w);
        w.show();
        // The window already stands in its first language, so its entries can only read "EN" if
        // the switch reaches existing ones. The path is set first, so that SetLanguage finds the
        // numbered texts.
        lang->SetLangPath(0, folder.toStdString());
        lang->SetLanguage("English");

        std::vector<QWidget *> places{w.pmTree, w.tbMain};
        // The search goes down through nested menus too. Menus without an object name or with a
        // hidden entry are left out.
        for (QMenu *menu : w.menuBar()->findChildren<QMenu *>())
            if (!menu->objectName().isEmpty() && menu->menuAction()->isVisible()) {
                places.push_back(menu);
                // The mnemonic mark may stand before or inside the text, so it is removed before
                // the prefix is compared.
                EXPECT_TRUE(QString(menu->title()).remove(QLatin1Char('&')).startsWith(QStringLiteral("EN"))) << menu->objectName().toStdString();
            }
        int checked = 0;
        for (QWidget *place : places)
            for (QAction *a : place->actions()) {
                // An entry that opens a submenu is passed over here, as its text is that menu's
                // title.
                if (a->isSeparator() || !a->isVisible() || a->menu())
                    continue;
                ++checked;
                EXPECT_TRUE(QString(a->text()).remove(QLatin1Char('&')).startsWith(QStringLiteral("EN")))
                    << place->objectName().toStdString() << ": " << a->objectName().toStdString() << " "
                    << a->text().toStdString();
            }
        // Guards against a pass in which the loops found few or no entries to check.
        EXPECT_GT(checked, 60);

        auto *sizes = w.findChild<QTreeWidget *>(QStringLiteral("vstInfo"));
        auto *pcInfo = w.findChild<QTabWidget *>(QStringLiteral("pcInfo"));
        ASSERT_TRUE(sizes && pcInfo);
        // The number tells which text was taken: the tab must show id 4327, not just any text of
        // the new language.
        EXPECT_EQ(pcInfo->tabText(pcInfo->indexOf(sizes)), QStringLiteral("EN4327"));
        EXPECT_EQ(sizes->headerItem()->text(0), QStringLiteral("EN4329"));
        EXPECT_EQ(sizes->headerItem()->text(3), QStringLiteral("EN4325"));

        // The way back is checked on the same open window: the action must again equal the
        // language's own entry, and the column its German heading.
        lang->SetLanguage(lang->GetDefaultLanguage());
        lang->SetLangPath(0, programFolder);
        EXPECT_EQ(QString(w.actHealth->text()).remove(QLatin1Char('&')), QString::fromStdString(lang->Entry(4297)));
        EXPECT_EQ(sizes->headerItem()->text(1), QStringLiteral("Datenbank"));
        w.ShutDown();
    }
    // The prompter is taken away only after the window is gone.
    SetPrompter(nullptr);
}

} // namespace
