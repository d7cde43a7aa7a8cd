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
#include "core/settings/VNTComponent.h"
#include "core/settings/VNTComponentStream.h"
#include "ui/VNTFormatSettings.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSettingsDlg.h"

#include <QAction>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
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

#include <map>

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

    // "Einstellungen" as a user works it: `act` on the dialog, then Ok.
    void Settings(const std::function<void(TfrmSettings &)> &act)
    {
        prompter->dialogs.push_back([act](QDialog &dlg) {
            auto *d = dynamic_cast<TfrmSettings *>(&dlg);
            EXPECT_TRUE(d);
            if (!d)
                return int(QDialog::Rejected);
            d->show();
            QApplication::processEvents();
            act(*d);
            d->btnOk->click();
            return d->result();
        });
        w->actEinstellungen->trigger();
        EXPECT_TRUE(prompter->dialogs.empty());
    }

    // Every stored value of the settings in the file, by name, and the language
    // the file names (reading it switches nothing).
    std::map<std::string, std::string> Stored(std::string *language = nullptr)
    {
        TSchemaFileRead read = ReadSchemaFile(options.SchemaFile);
        EXPECT_EQ(read.State, TSchemaFileState::Read) << read.Error;
        std::map<std::string, std::string> values;
        if (!read.Content.Settings)
            return values;
        const TStreamObject o = ComponentToStreamObject(*read.Content.Settings);
        for (const TStreamProperty &p : o.Properties) {
            const TStreamValue &v = p.Value;
            TStreamObject one;
            one.ClassName = o.ClassName;
            one.Properties = {p};
            values[p.Name] = v.kind == TStreamValue::Kind::Int      ? std::to_string(v.Int)
                             : v.kind == TStreamValue::Kind::Bool   ? (v.Bool ? "True" : "False")
                             : v.kind == TStreamValue::Kind::String ? "'" + v.Text + "'"
                                                                    : WriteComponentStream(one);
        }
        if (language)
            *language = read.Content.Settings->Language();
        return values;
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

// The language chosen on the dialog's language page takes effect at Ok, in the
// main window and in the settings file, and back again. A text the language's
// file lacks stays the program's own.
TEST_F(MainLanguageTest, TheLanguageChosenInTheSettingsDialogIsTheOneShown)
{
    const QString folder = dir.filePath(QStringLiteral("Language"));
    ASSERT_TRUE(test::WriteNumberedLanguage(folder, 20000));
    {
        QFile f(folder + QStringLiteral("/english.lng"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray text = f.readAll();
        text.replace("\r\n4054=EN4054\r\n", "\r\n");
        ASSERT_TRUE(f.resize(0));
        ASSERT_EQ(f.write(text), text.size());
    }
    {
        QFile f(folder + QStringLiteral("/zweite.lng"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Zweite\r\n\r\n\r\n1=Z1\r\n");
    }
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>();
    const std::string programFolder = lang->GetLangPath(0);
    lang->SetLangPath(0, folder.toStdString());
    const std::string german = lang->GetDefaultLanguage();

    // An action's text as shown, without its access letter's mark.
    auto shown = [](const QAction *a) { return QString(a->text()).remove(QLatin1Char('&')); };
    auto choose = [&](const QString &language) {
        Settings([&](TfrmSettings &d) {
            d.lbCategory->setCurrentRow(3);
            const QList<QListWidgetItem *> found = d.lbLanguages->findItems(language, Qt::MatchStartsWith);
            ASSERT_EQ(found.size(), 1) << language.toStdString();
            d.lbLanguages->setCurrentItem(found[0]);
        });
    };
    choose(QStringLiteral("English"));
    EXPECT_EQ(lang->GetLanguage(), "English");
    EXPECT_EQ(w->windowTitle(), QStringLiteral("EN1"));
    EXPECT_TRUE(shown(w->actDisconnect).startsWith(QStringLiteral("EN"))) << shown(w->actDisconnect).toStdString();
    EXPECT_EQ(shown(w->actDropTable), QStringLiteral("Objekt löschen"));
    std::string stored;
    Stored(&stored);
    EXPECT_EQ(stored, "English");

    // The page opens on the language shown; the program's own is chosen again.
    Settings([&](TfrmSettings &d) {
        d.lbCategory->setCurrentRow(3);
        ASSERT_TRUE(d.lbLanguages->currentItem());
        EXPECT_EQ(d.lbLanguages->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("English"));
    });
    choose(QString::fromStdString(german));
    EXPECT_EQ(lang->GetLanguage(), german);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vantrel"));
    EXPECT_EQ(shown(w->actDropTable), QStringLiteral("Objekt löschen"));
    EXPECT_FALSE(shown(w->actDisconnect).startsWith(QStringLiteral("EN")));
    Stored(&stored);
    EXPECT_EQ(stored, german);
    lang->SetLangPath(0, programFolder);
}

// Ok without a change writes the settings file, but every value as it was, the
// ones the dialog cannot show as they stand (a NUL delimiter, a count of 0) too.
TEST_F(MainLanguageTest, OkWithoutAChangeLeavesTheSettingsFileAsItWas)
{
    const std::map<std::string, std::string> before = Stored();
    ASSERT_EQ(before.at("LimitCount"), "0");
    for (int page = 0; page <= 4; ++page) {
        SCOPED_TRACE(page);
        Settings([page](TfrmSettings &d) { d.lbCategory->setCurrentRow(page); });
        const std::map<std::string, std::string> after = Stored();
        for (const auto &[name, value] : before) {
            const auto it = after.find(name);
            EXPECT_TRUE(it != after.end() && it->second == value)
                << name << ": " << value << " -> " << (it == after.end() ? "(missing)" : it->second);
        }
        EXPECT_EQ(after.size(), before.size());
    }
}

TEST_F(MainLanguageTest, TheMessageLogKeepsItsLast200Lines)
{
    for (int i = 1; i <= 203; ++i)
        w->AddMessage(QStringLiteral("line %1").arg(i));
    w->AddMessage(QStringLiteral("line 204\nline 205"));
    QTextDocument *doc = w->mmoMessages->document();
    ASSERT_EQ(doc->blockCount(), TfrmMain::MaxMessageLines);
    // Lines added and dropped leave no undo history behind.
    EXPECT_EQ(doc->availableUndoSteps(), 0);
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
