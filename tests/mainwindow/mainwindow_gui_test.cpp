// The main window offscreen: first start, definitions through the dialog, connect
// with the login prompt, browsing, the inspector with the loader's completion,
// rename, delete and restart, the selection delay, a damaged settings file and the
// server menu's backup and restore.
#include "core/VNTContainer.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/settings/VNTInformixGlobal.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTLoginDlg.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow/VNTServerDefs.h"
#include "mainstart_fixture.h"
#include "mainwindow_fixture.h"
#include "menu_letters.h"
#include "ui/Info.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>
#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <map>

using namespace vnt;

namespace mainwindow_gui_test {

bool WaitUntil(const std::function<bool()> &cond, int ms = 5000)
{
    return vnt::test::WaitUntil(cond, ms);
}

std::vector<std::string> Captions(TVNTTreeNode *node)
{
    std::vector<std::string> r;
    for (int i = 0; node && i < node->ChildCount(); ++i)
        r.push_back(node->Child(i)->NodeData()->Caption());
    return r;
}

using vnt::test::ChildNamed;

QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Notes for each message whether the progress window stood over it.
class TCoverWatch : public TVNTScriptedPrompter {
public:
    std::vector<bool> covered;
    int MessageDlg(QWidget *parent, const QString &text, TMsgDlgType type, TMsgDlgBtns buttons,
                   TMsgDlgBtn defaultButton) override
    {
        covered.push_back(InfoWindow() && InfoWindow()->isVisible());
        return TVNTScriptedPrompter::MessageDlg(parent, text, type, buttons, defaultButton);
    }
};

class MainWindowTest : public test::TMainStartTest {
protected:
    std::unique_ptr<TfrmMain> Start()
    {
        auto w = std::make_unique<TfrmMain>(options);
        w->show();
        QTest::qWait(20);
        return w;
    }
    // Puts the user's focus on a node, which queues its selection.
    static void UserSelects(TfrmMain &w, TVNTTreeNode *node)
    {
        w.vstServer->setCurrentIndex(w.Model->IndexOf(node));
    }
    QString SchemaPath() const { return QString::fromStdString(options.SchemaFile); }
    // The server "Shop", defined at the first start and opened with its login.
    // Before Start(): the first start asks for the definition.
    void DefineShop()
    {
        prompter->dialogs.push_back([](QDialog &d) {
            auto &dlg = dynamic_cast<TfrmServerDefs &>(d);
            dlg.cbeSchema->setEditText(QStringLiteral("Shop"));
            dlg.ConfirmName();
            dlg.SetField(QStringLiteral("DRIVERNAME"), QString::fromLatin1(test::TreeDriverId));
            QTest::qWait(10);
            dlg.SetField(QStringLiteral("HOSTNAME"), QStringLiteral("db.example"));
            dlg.SetField(QStringLiteral("LOGIN"), QStringLiteral("tester"));
            EXPECT_TRUE(dlg.DatenSpeichern(false));
            return int(QDialog::Accepted);
        });
        prompter->dialogs.push_back([](QDialog &d) {
            dynamic_cast<TfrmPasswort &>(d).edtPasswort->setText(QStringLiteral("secret"));
            return int(QDialog::Accepted);
        });
    }
    // Shop's server opened, the tables folder of its database "sales" (a fatal
    // failure where it does not come).
    TVNTTreeNode *SalesTables(TfrmMain &w)
    {
        TVNTTreeNode *tables = nullptr;
        [&] {
            ASSERT_TRUE(WaitUntil([&] { return w.RootNode()->ChildCount() == 1; }));
            TVNTTreeNode *server = w.RootNode()->Child(0);
            w.ExpandNode(server);
            ASSERT_TRUE(WaitUntil([&] { return ChildNamed(server, "sales") != nullptr; }));
            tables = ChildNamed(ChildNamed(server, "sales"), "Tabellen");
            ASSERT_TRUE(tables);
        }();
        return tables;
    }
};

TEST_F(MainWindowTest, FirstStartHasDefaultsAnEmptyTreeAndOffersTheDefinitions)
{
    auto w = Start();
    ASSERT_TRUE(w->Settings());
    EXPECT_EQ(w->Settings()->TreeHeight, 50);
    EXPECT_EQ(w->Settings()->MaxDataCount, 100000);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vantrel"));
    // The messages are in sight from the start: an error shows where it is reported.
    EXPECT_TRUE(w->mmoMessages->isVisible());
    EXPECT_TRUE(w->actMessage->isChecked());
    ASSERT_TRUE(w->RootNode());
    EXPECT_EQ(w->RootNode()->NodeData()->Caption(), "Server");
    EXPECT_EQ(w->RootNode()->ChildCount(), 0);
    EXPECT_TRUE(QFile::exists(SchemaPath()));
    // No definition: the dialog opens (the scripted user closes it).
    EXPECT_TRUE(WaitUntil([&] { return prompter->dialogTitles.contains(QStringLiteral("Serverdefinition")); }));
    // The root's inspector rows.
    EXPECT_EQ(w->Obi->GetRowCount(), 2);
}

TEST_F(MainWindowTest, DefineConnectBrowseInspectRenameDeleteAndRestart)
{
    // The first start opens the definitions dialog: a new definition for the server.
    prompter->dialogs.push_back([](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmServerDefs &>(d);
        EXPECT_EQ(dlg.cbeSchema->currentText(), QStringLiteral("UNNAMED"));
        dlg.cbeSchema->setEditText(QStringLiteral("Shop"));
        dlg.ConfirmName();
        dlg.SetField(QStringLiteral("DRIVERNAME"), QString::fromLatin1(test::TreeDriverId));
        QTest::qWait(10); // the driver change binds the definition again
        dlg.SetField(QStringLiteral("HOSTNAME"), QStringLiteral("db.example"));
        dlg.SetField(QStringLiteral("LOGIN"), QStringLiteral("tester"));
        EXPECT_TRUE(dlg.DatenSpeichern(false));
        return int(QDialog::Accepted);
    });
    auto w = Start();
    ASSERT_TRUE(WaitUntil([&] { return w->RootNode()->ChildCount() == 1; }));
    TVNTTreeNode *server = w->RootNode()->Child(0);
    EXPECT_EQ(server->NodeData()->Caption(), "Shop");

    // Opening the server asks for the login: prefilled login, empty password.
    QString shownTarget, shownLogin, shownPassword;
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmPasswort &>(d);
        shownTarget = dlg.edtDBName->text();
        shownLogin = dlg.edtKennung->text();
        shownPassword = dlg.edtPasswort->text();
        dlg.edtPasswort->setText(QStringLiteral("secret"));
        return int(QDialog::Accepted);
    });
    w->ExpandNode(server);
    ASSERT_TRUE(WaitUntil([&] { return server->ChildCount() == 2; }));
    EXPECT_EQ(shownTarget, QStringLiteral("db.example"));
    EXPECT_EQ(shownLogin, QStringLiteral("tester"));
    EXPECT_EQ(shownPassword, QString());
    EXPECT_EQ(Captions(server), (std::vector<std::string>{"archive", "sales"}));
    TVNTTreeNode *sales = ChildNamed(server, "sales");
    EXPECT_EQ(Captions(sales), (std::vector<std::string>{"Tabellen", "Views"}));
    EXPECT_EQ(w->ConnectedServers(), 1);

    // A folder lists its objects when it is expanded, after the selection delay.
    TVNTTreeNode *tables = ChildNamed(sales, "Tabellen");
    w->ExpandNode(tables);
    ASSERT_TRUE(WaitUntil([&] { return tables->ChildCount() == 2; }));
    EXPECT_EQ(Captions(tables), (std::vector<std::string>{"orders", "customers"}));
    EXPECT_TRUE(w->IsExpanded(tables));

    // A selected folder shows the program's version in the inspector.
    UserSelects(*w, tables);
    ASSERT_TRUE(WaitUntil([&] { return w->Obi->GetValueByName(QStringLiteral("Version:")) != QString(); }));
    EXPECT_EQ(w->Obi->GetValueByName(QStringLiteral("Version:")).toStdString(), VersionTexts().FileVersion);
    EXPECT_EQ(w->Obi->GetValueByName(QStringLiteral("Datum:")).toStdString(), VersionTexts().ReleaseDate);

    // Selecting a table shows its properties once the loader has completed them
    // (the load starts with the selection; until then the inspector has no rows).
    TVNTTreeNode *orders = ChildNamed(tables, "orders");
    UserSelects(*w, orders);
    ASSERT_TRUE(WaitUntil([&] {
        return w->Obi->GetRowCount() > 0 && w->Obi->GetValueByName(QStringLiteral("Tabelle:nrows")) == "42";
    }));
    EXPECT_EQ(w->Obi->GetValueByName(QStringLiteral("Tabelle:engine")), QStringLiteral("InnoDB"));
    EXPECT_EQ(w->lblInfo->text(), QString());

    // The owner view shows the engine's owner text where there is one.
    w->actObjektAnsicht->trigger();
    EXPECT_EQ(orders->NodeData()->Caption(), "'InnoDB'.orders");
    w->actObjektAnsicht->trigger();
    EXPECT_EQ(orders->NodeData()->Caption(), "orders");

    const QString shot = QCoreApplication::applicationDirPath() + QStringLiteral("/../mainwindow_connected.png");
    w->resize(1100, 700);
    QTest::qWait(50);
    EXPECT_TRUE(w->grab().save(shot));

    // A connected server is renamed in place: what is open below it stays open
    // and belongs to the new name.
    w->RenameDefinition(server, "Webshop");
    EXPECT_EQ(server->NodeData()->Caption(), "Webshop");
    EXPECT_EQ(w->ServerNode("Webshop"), server);
    EXPECT_EQ(ChildNamed(tables, "orders"), orders);
    EXPECT_TRUE(w->IsExpanded(tables));
    EXPECT_EQ(w->CurDefinition(orders), w->Settings()->GetSchemaByName("Webshop"));
    w->actDisconnectExecute();
    ASSERT_TRUE(WaitUntil([&] { return server->ChildCount() == 0; }));
    EXPECT_EQ(w->ConnectedServers(), 0);
    ASSERT_TRUE(w->ServerNode("Webshop"));
    EXPECT_FALSE(w->ServerNode("Shop"));
    EXPECT_TRUE(w->Settings()->GetSchemaByName("Webshop"));
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    ASSERT_TRUE(mgr->GetDefs()->FindDefinition("Webshop"));
    EXPECT_FALSE(mgr->GetDefs()->FindDefinition("Shop"));

    // Quit and start again: the renamed definition is back, its unsaved password is not.
    w.reset();
    w = Start();
    TVNTTreeNode *again = w->ServerNode("Webshop");
    ASSERT_TRUE(again);
    Ref<IVNTDefinition> def = mgr->GetDefs()->FindDefinition("Webshop");
    EXPECT_EQ(def->GetAsString("HOSTNAME"), "db.example");
    EXPECT_EQ(GetDefinitionSecret(def.get(), "LOGIN"), "tester");
    EXPECT_EQ(GetDefinitionSecret(def.get(), "PASSWORD"), "");

    // Deleted through the dialog: gone from the tree and, after a restart, for good.
    prompter->answers = {mrYes};
    prompter->dialogs.push_back([](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmServerDefs &>(d);
        dlg.SelectName(QStringLiteral("Webshop"));
        dlg.actLoeschenExecute();
        EXPECT_TRUE(dlg.Changed());
        return int(QDialog::Accepted);
    });
    w->actServerDefinitionExecute();
    EXPECT_EQ(w->RootNode()->ChildCount(), 0);
    w.reset();
    prompter->dialogs.clear();
    w = Start();
    EXPECT_EQ(w->RootNode()->ChildCount(), 0);
}

TEST_F(MainWindowTest, ADefinitionMadeAndDeletedInOneRunLeavesTheTreeAndTheFile)
{
    test::AddTreeDefinition("Keep", "keep.example");
    WriteSettings();
    auto w = Start();
    ASSERT_TRUE(WaitUntil([&] { return w->RootNode()->ChildCount() == 1; }));
    prompter->answers = {mrYes};
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmServerDefs &>(d);
        dlg.actNeuExecute();
        dlg.cbeSchema->setEditText(QStringLiteral("Made"));
        dlg.ConfirmName();
        dlg.SetField(QStringLiteral("DRIVERNAME"), QString::fromLatin1(test::TreeDriverId));
        QTest::qWait(10); // the driver change binds the definition again
        dlg.SetField(QStringLiteral("HOSTNAME"), QStringLiteral("made.example"));
        EXPECT_TRUE(dlg.DatenSpeichern(false));
        EXPECT_TRUE(w->ServerNode("Made")) << "saved: in the tree at once";
        dlg.SelectName(QStringLiteral("Made"));
        dlg.actLoeschenExecute();
        // Gone as one read from the file goes: from the tree and from the file.
        EXPECT_FALSE(w->ServerNode("Made"));
        EXPECT_FALSE(w->Settings()->GetSchemaByName("Made"));
        return int(QDialog::Accepted);
    });
    w->actServerDefinitionExecute();
    EXPECT_EQ(Captions(w->RootNode()), (std::vector<std::string>{"Keep"}));
    w.reset();
    prompter->dialogs.clear();
    w = Start();
    EXPECT_EQ(Captions(w->RootNode()), (std::vector<std::string>{"Keep"}));
}

TEST_F(MainWindowTest, OnlyTheLastOfQuickSelectionsIsActivated)
{
    for (const char *name : {"One", "Two", "Three"})
        test::AddTreeDefinition(name, "localhost");
    WriteSettings(); // a file that holds them
    auto w = Start();
    ASSERT_EQ(Captions(w->RootNode()), (std::vector<std::string>{"One", "Three", "Two"}));
    const int before = w->Activations();
    TVNTTreeNode *root = w->RootNode();
    // Selections closer together than the activation's delay make one activation.
    // A machine too slow to make them that close may activate more: then only the
    // last selection's activation is checked.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    bool quick = true;
    for (TVNTTreeNode *n : {root->Child(0), root->Child(1), root, root->Child(2), root->Child(1)}) {
        UserSelects(*w, n);
        const qint64 now = clock.elapsed();
        quick = quick && now - last < 350;
        last = now;
    }
    QTest::qWait(300);
    quick = quick && clock.elapsed() - last < 450;
    if (quick) {
        EXPECT_EQ(w->Activations(), before);
    }
    ASSERT_TRUE(WaitUntil([&] { return w->FocusedNode() == root->Child(1) && w->Activations() > before; }));
    QTest::qWait(600);
    if (quick) {
        EXPECT_EQ(w->Activations(), before + 1);
    }
    EXPECT_EQ(w->FocusedNode(), root->Child(1));

    // A connect that fails asks again, never with the stored password.
    Ref<IVNTDefinition> two = VNTGetInterface<IVNTDBManager>()->GetDefs()->FindDefinition("Two");
    SetDefinitionSecret(two.get(), "PASSWORD", "outdated");
    QStringList passwordsShown;
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &dlg = dynamic_cast<TfrmPasswort &>(d);
        passwordsShown << dlg.edtPasswort->text();
        dlg.edtPasswort->setText(QStringLiteral("secret"));
        return int(QDialog::Accepted);
    });
    TVNTTreeNode *twoNode = w->ServerNode("Two");
    EXPECT_TRUE(w->DoConnect(twoNode));
    EXPECT_EQ(passwordsShown, QStringList{QString()});
    EXPECT_EQ(twoNode->ChildCount(), 2);

    // Cancelling the prompt leaves the server without children; it keeps its expand button.
    TVNTTreeNode *threeNode = w->ServerNode("Three");
    Ref<IVNTDefinition> three = VNTGetInterface<IVNTDBManager>()->GetDefs()->FindDefinition("Three");
    SetDefinitionSecret(three.get(), "PASSWORD", "outdated");
    EXPECT_FALSE(w->DoConnect(threeNode));
    EXPECT_EQ(threeNode->ChildCount(), 0);
    EXPECT_TRUE(threeNode->HasChildrenMark());
}

TEST_F(MainWindowTest, EveryMenuLevelHasAccessLettersOfItsOwn)
{
    auto w = Start();
    const QStringList captions = test::ExpectAccessLettersOnEveryEntry(w->menuBar());
    // The captions themselves stay as they were.
    for (const char *caption : {"Tabelle öffnen", "Meldungen anzeigen"})
        EXPECT_TRUE(captions.contains(QString::fromUtf8(caption))) << caption;
}

TEST_F(MainWindowTest, TheMessagePaneComesBackAsItWasLeft)
{
    for (const bool shown : {true, false}) {
        {
            TSettingsDefinition s;
            InitSetting(s);
            s.ShowMessages = shown;
            WriteSettings(&s);
        }
        auto w = Start();
        EXPECT_EQ(w->mmoMessages->isVisible(), shown) << shown;
        EXPECT_EQ(w->actMessage->isChecked(), shown) << shown;
        w.reset(); // the shut-down writes the file again
        TSchemaFileRead r = ReadSchemaFile(options.SchemaFile);
        ASSERT_TRUE(r.Content.Settings) << r.Error;
        EXPECT_EQ(r.Content.Settings->ShowMessages, shown) << shown;
        prompter->dialogs.clear();
    }
}

// The payload of a settings file with its save time blanked.
QByteArray PayloadWithoutTime(const QString &path)
{
    QByteArray payload;
    QBuffer buffer(&payload);
    buffer.open(QIODevice::ReadWrite);
    if (!FileToStream(path, buffer) || payload.size() < 14)
        return {};
    return payload.replace(6, 8, QByteArray(8, '\0')); // after "SV" and the version
}

TEST_F(MainWindowTest, TheStartUpSaveWaitsForTheFirstFrameAndWritesWhatWasRead)
{
    test::AddTreeDefinition("Alpha", "alpha.example");
    test::AddTreeDefinition("Beta", "beta.example");
    for (const bool closedAtOnce : {false, true}) {
        SCOPED_TRACE(closedAtOnce ? "closed at once" : "left open");
        {
            TSettingsDefinition s;
            InitSetting(s);
            s.TreeWidth = 41;
            WriteSettings(&s);
        }
        // A first run writes the file as this program keeps it.
        Start().reset();
        const QString sav = QString::fromStdString(SchemaSavPath(options.SchemaFile));
        QFile::remove(sav);
        const QByteArray before = FileBytes(SchemaPath());
        const QByteArray payload = PayloadWithoutTime(SchemaPath());
        ASSERT_FALSE(payload.isEmpty());

        auto w = std::make_unique<TfrmMain>(options);
        // Read and set up, but no frame yet: the file is still the one that was
        // there, so a start that ends now loses nothing. (Once on screen the save
        // follows after a short settling time, which a busy machine may already
        // have passed by the time the test looks.)
        QCoreApplication::processEvents();
        EXPECT_EQ(FileBytes(SchemaPath()), before);
        EXPECT_FALSE(QFile::exists(sav));
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        if (closedAtOnce)
            w.reset(); // the start-up save comes before the last one
        else
            EXPECT_TRUE(WaitUntil([&] { return QFile::exists(sav); }));
        // Written anew with the same content, and kept as ".sav".
        EXPECT_NE(FileBytes(SchemaPath()), before);
        EXPECT_EQ(PayloadWithoutTime(SchemaPath()), payload);
        EXPECT_EQ(PayloadWithoutTime(sav), payload);
        if (!closedAtOnce) {
            EXPECT_EQ(FileBytes(sav), FileBytes(SchemaPath()));
        }
    }
}

// After "Disconnect" the selected server node opens again by the keys and the
// double-click that open a server node, with no other node selected between.
TEST_F(MainWindowTest, ASelectedServerOpensAgainAfterDisconnectByKeyOrDoubleClick)
{
    test::AddTreeDefinition("Again", "localhost");
    WriteSettings();
    auto w = Start();
    TVNTTreeNode *server = w->ServerNode("Again");
    ASSERT_TRUE(server);
    QApplication::setActiveWindow(w.get());
    w->vstServer->setFocus();
    w->ExpandNode(server);
    ASSERT_TRUE(WaitUntil([&] { return server->ChildCount() > 0 && w->IsExpanded(server); }));
    const auto row = [&] { return w->vstServer->visualRect(w->Model->IndexOf(server)).center(); };
    const struct {
        const char *what;
        std::function<void()> open;
    } ways[] = {
        {"Return", [&] { QTest::keyClick(w->vstServer, Qt::Key_Return); }},
        {"Right", [&] { QTest::keyClick(w->vstServer, Qt::Key_Right); }},
        // As the window system sends one: a click, then the second press as a double-click.
        {"double-click",
         [&] {
             QTest::mouseClick(w->vstServer->viewport(), Qt::LeftButton, {}, row());
             QTest::mouseDClick(w->vstServer->viewport(), Qt::LeftButton, {}, row());
         }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.what);
        UserSelects(*w, server);
        ASSERT_TRUE(WaitUntil([&] { return w->FocusedNode() == server; }));
        w->actDisconnectExecute();
        ASSERT_EQ(server->ChildCount(), 0);
        ASSERT_EQ(w->ConnectedServers(), 0);
        ASSERT_EQ(w->FocusedNode(), server);
        way.open();
        EXPECT_TRUE(WaitUntil([&] { return server->ChildCount() > 0 && w->IsExpanded(server); }));
        EXPECT_EQ(w->ConnectedServers(), 1);
    }
}

// A connect puts the server's list, as the server gave it, into the info pane
// below the tree: line for line, in the pane's font, without an undo step. A
// connect again replaces the list and lets go of the one before; lists read
// later go into the same pane.
TEST_F(MainWindowTest, AConnectShowsTheServersListInTheInfoPane)
{
    {
        std::lock_guard g(test::Script().lock);
        test::Script().databases = {"sales", "archive", "zeta", "alpha"};
    }
    test::AddTreeDefinition("Lister", "localhost");
    WriteSettings();
    auto w = Start();
    TVNTTreeNode *server = w->ServerNode("Lister");
    ASSERT_TRUE(server);
    const QFont paneFont = w->mmoInfo->font();
    const QString listed = QStringLiteral(".sales\n.archive\n.zeta\n.alpha\n");
    QPointer<QTextDocument> before;
    for (const char *round : {"first connect", "connect again"}) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(w->DoConnect(server));
        EXPECT_EQ(server->ChildCount(), 4);
        EXPECT_EQ(w->mmoInfo->toPlainText(), listed);
        EXPECT_EQ(w->mmoInfo->document()->defaultFont(), paneFont);
        EXPECT_FALSE(w->mmoInfo->document()->isUndoAvailable());
        EXPECT_EQ(w->mmoInfo->document()->thread(), w->thread());
        EXPECT_TRUE(before.isNull() || before == w->mmoInfo->document()) << "no list before is kept aside";
        before = w->mmoInfo->document();
        w->CurConnection(server)->Disconnect();
        ASSERT_EQ(server->ChildCount(), 0);
    }
    w->ShowInfo(QStringLiteral("another list"), false);
    EXPECT_EQ(w->mmoInfo->toPlainText(), QStringLiteral("another list"));
}

TEST_F(MainWindowTest, DroppingADatabaseAsksFirstAndKeepsOneTheServerRefuses)
{
    test::AddTreeDefinition("Dropper", "localhost");
    WriteSettings();
    auto w = Start();
    TVNTTreeNode *server = w->ServerNode("Dropper");
    ASSERT_TRUE(server && w->DoConnect(server));
    auto *engine = dynamic_cast<test::TTreeConnection *>(w->CurConnection(server).get());
    ASSERT_TRUE(engine);
    TVNTTreeNode *archive = ChildNamed(server, "archive");
    w->FocusNode(archive);

    prompter->answers = {mrNo};
    engine->TakeCalls();
    w->actDropDBExecute();
    EXPECT_TRUE(ChildNamed(server, "archive"));
    EXPECT_TRUE(prompter->asked.back().text.contains(QStringLiteral("\"archive\"")));
    auto calls = engine->TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Drop(DBSchema archive)"), 0);

    engine->Results["Drop"] = 1;
    prompter->answers = {mrYes};
    w->actDropDBExecute();
    EXPECT_TRUE(ChildNamed(server, "archive"));

    engine->Results["Drop"] = 0;
    prompter->answers = {mrYes};
    w->actDropDBExecute();
    EXPECT_FALSE(ChildNamed(server, "archive"));
    EXPECT_EQ(w->FocusedNode(), server);
}

// Alt with a menu's underlined letter opens that menu, from where a user's focus
// is after the first steps: on a table of an open server, or in an editor. The
// debugger menu runs the window's rules as it opens; they must not make the bar
// forget the entry it is opening.
TEST_F(MainWindowTest, EveryMenuLetterOpensItsMenu)
{
    DefineShop();
    auto w = Start();
    TVNTTreeNode *tables = SalesTables(*w);
    w->RefreshFolder(tables);
    TVNTTreeNode *orders = ChildNamed(tables, "orders");
    ASSERT_TRUE(orders);
    w->FocusNode(orders);
    w->ActivateNode(orders, false);
    w->SetPermission();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    ASSERT_TRUE(WaitUntil([&] { return w->EditorTabs->EditorCount() >= 1; }));
    TfraSql *editor = w->EditorTabs->FraByIndex(1);
    QList<QMenuBar *> bars{w->menuBar()};
    if (auto *corner = qobject_cast<QMenuBar *>(w->menuBar()->cornerWidget(Qt::TopRightCorner)))
        bars << corner;
    const struct {
        const char *where;
        QWidget *focus;
    } places[] = {{"tree", w->vstServer}, {"editor", editor ? editor->smmoSql : nullptr}};
    int opened = 0;
    for (const auto &p : places) {
        SCOPED_TRACE(p.where);
        ASSERT_TRUE(p.focus);
        if (p.focus != w->vstServer)
            w->pcSql->setCurrentIndex(1);
        for (QMenuBar *bar : bars)
            for (QAction *a : bar->actions()) {
                const QKeySequence letter = QKeySequence::mnemonic(a->text());
                if (!a->menu() || !a->isVisible() || !a->isEnabled() || letter.isEmpty())
                    continue;
                SCOPED_TRACE(a->text().toStdString());
                p.focus->setFocus();
                QTest::qWait(10);
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : p.focus, letter[0].key(),
                                Qt::AltModifier);
                QTest::qWait(30);
                EXPECT_EQ(QApplication::activePopupWidget(), a->menu());
                if (QApplication::activePopupWidget() == a->menu()) {
                    ++opened;
                    if (a->menu()->objectName() == QStringLiteral("miDebugger"))
                        a->menu()->grab().save(QStringLiteral(VNT_BINARY_DIR "/menu_debugger.png"));
                }
                while (QWidget *popup = QApplication::activePopupWidget())
                    popup->close();
                QTest::qWait(10);
            }
    }
    // Programm, Ansicht, Server, Statistik, DB, DB-Objekt, Debugger and Hilfe, from both places.
    EXPECT_EQ(opened, 16);
}

// The settings file cannot be written at the end: the user reads why, and no
// progress window stands over the message.
TEST_F(MainWindowTest, AnErrorAtTheEndIsNotCoveredByTheProgressWindow)
{
    const QString folder = dir.filePath(QStringLiteral("settings"));
    ASSERT_TRUE(QDir().mkpath(folder));
    options.SchemaFile = (folder + QStringLiteral("/schema.vnt")).toStdString();
    test::AddTreeDefinition("Shop", "shop.example");
    WriteSettings();
    auto watching = std::make_shared<TCoverWatch>();
    SetPrompter(watching);
    auto w = Start();
    ASSERT_TRUE(WaitUntil([&] { return !w->SchemaFileDamaged() && w->SaveSchemas(); }));
    // Where the file goes, a file stands: nothing can be written there now.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile blocker(folder);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    watching->asked.clear();
    watching->covered.clear();
    w->close();
    EXPECT_FALSE(w->isVisible());
    ASSERT_FALSE(watching->asked.empty());
    EXPECT_TRUE(std::any_of(watching->asked.begin(), watching->asked.end(), [&](const auto &a) {
        return a.type == TMsgDlgType::mtError && a.text.contains(folder);
    }));
    for (std::size_t i = 0; i < watching->covered.size(); ++i)
        EXPECT_FALSE(watching->covered[i]) << watching->asked[i].text.toStdString();
}

TEST_F(MainWindowTest, DamagedSettingsFileIsKeptUntilTheUserAgrees)
{
    {
        QFile f(SchemaPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a settings file at all");
    }
    const QByteArray damaged = FileBytes(SchemaPath());
    auto w = Start();
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked[0].type, TMsgDlgType::mtError);
    EXPECT_TRUE(prompter->asked[0].text.contains(SchemaPath()));
    EXPECT_TRUE(w->SchemaFileDamaged());
    // The user declines to replace it: nothing is written.
    prompter->answers = {mrNo};
    w.reset();
    EXPECT_EQ(FileBytes(SchemaPath()), damaged);

    // The next time the user agrees: the damaged file moves aside, a readable one follows.
    prompter->answers = {mrOk, mrYes};
    w = Start();
    w.reset();
    EXPECT_EQ(ReadSchemaFile(options.SchemaFile).State, TSchemaFileState::Read);
    const QStringList aside = QDir(dir.path()).entryList({QStringLiteral("schema.vnt.damaged-*")});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(FileBytes(dir.filePath(aside[0])), damaged);
}

} // namespace mainwindow_gui_test
using namespace ::mainwindow_gui_test;

TEST_F(MainWindowTest, BackupAndRestoreOfTheServerMenuOpenTheFramesDialogs)
{
    test::AddTreeDefinition("Keeper", "localhost");
    WriteSettings();
    auto w = Start();
    TVNTTreeNode *server = w->ServerNode("Keeper");
    ASSERT_TRUE(server && w->DoConnect(server));
    w->FocusNode(ChildNamed(server, "sales"));
    ASSERT_TRUE(w->EditorTabs->FraByIndex(1));
    const QString file = dir.filePath(QStringLiteral("sales.sql"));
    w->EditorTabs->FraByIndex(1)->AskRestoreFile = [file] { return file; };

    QMenu *menu = w->menuBar()->findChild<QMenu *>(QStringLiteral("miServer"));
    ASSERT_TRUE(menu);
    struct Case {
        QAction *action;
        const char *dialog;
    };
    for (const Case &c : {Case{w->actBackupDB, "vnt::TfrmDBBackup"}, Case{w->actRestoreDB, "vnt::TfrmDBRestore"}}) {
        SCOPED_TRACE(c.dialog);
        EXPECT_TRUE(menu->actions().contains(c.action));
        QString shown;
        prompter->dialogs.push_back([&](QDialog &d) {
            shown = QString::fromLatin1(d.metaObject()->className());
            return int(QDialog::Rejected);
        });
        c.action->trigger();
        EXPECT_EQ(shown, QString::fromLatin1(c.dialog));
        prompter->dialogs.clear();
    }
}

TEST_F(MainWindowTest, AFolderThatCannotBeListedSaysSoAndListsAtTheNextExpansion)
{
    {
        std::lock_guard g(test::Script().lock);
        test::Script().tables["sales"] = {"'InnoDB'.orders", "'InnoDB'.customers"};
        test::Script().selectDuringList = "archive";
    }
    struct TClear {
        ~TClear()
        {
            std::lock_guard g(test::Script().lock);
            test::Script().selectDuringList.clear();
        }
    } clear;
    DefineShop();
    auto w = Start();
    TVNTTreeNode *tables = nullptr;
    ASSERT_NO_FATAL_FAILURE(tables = SalesTables(*w));

    // Every read finds the connection moved on to another database.
    w->ExpandNode(tables);
    const QString said = QStringLiteral("Der Ordner Tabellen der Datenbank sales wurde nicht gelesen");
    ASSERT_TRUE(WaitUntil([&] { return w->mmoMessages->toPlainText().contains(said); }))
        << w->mmoMessages->toPlainText().toStdString();
    EXPECT_EQ(tables->ChildCount(), 0);
    EXPECT_TRUE(tables->HasChildrenMark());

    // Once the connection stays, the next expansion lists the folder.
    {
        std::lock_guard g(test::Script().lock);
        test::Script().selectDuringList.clear();
    }
    w->vstServer->collapse(w->Model->IndexOf(tables));
    w->ExpandNode(tables);
    ASSERT_TRUE(WaitUntil([&] { return tables->ChildCount() == 2; }));
    EXPECT_EQ(Captions(tables), (std::vector<std::string>{"orders", "customers"}));
}

TEST_F(MainWindowTest, ALargeFolderListsEveryNameInTheTreeAndTheInfoPane)
{
    // Enough names that the tree and the info pane take them in several portions.
    std::vector<std::string> names;
    for (int i = 0; i < 2500; ++i)
        names.push_back("t" + std::to_string(10000 + i));
    {
        std::lock_guard g(test::Script().lock);
        auto &tables = test::Script().tables["sales"];
        tables.clear();
        for (const auto &n : names)
            tables.push_back("'InnoDB'." + n);
    }
    DefineShop();
    auto w = Start();
    TVNTTreeNode *tables = nullptr;
    ASSERT_NO_FATAL_FAILURE(tables = SalesTables(*w));
    w->ExpandNode(tables);
    ASSERT_TRUE(WaitUntil([&] { return tables->ChildCount() == int(names.size()); }, 15000));
    EXPECT_EQ(Captions(tables), names);
    // The pane holds the whole list, line for line, in one piece.
    const QStringList shown = w->mmoInfo->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(shown.size(), qsizetype(names.size()) + 1);
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(shown[qsizetype(i)].trimmed().toStdString(), "'InnoDB'." + names[i]) << i;
    EXPECT_TRUE(shown.back().isEmpty());
    EXPECT_FALSE(w->mmoInfo->document()->isUndoAvailable());
}
