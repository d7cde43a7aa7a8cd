// The main window as the program builds it, tools included, on the private
// MariaDB server: no visible menu entry is dead; the statistics entries follow
// the focused node; filter select, editing a routine and an unload asked through
// its dialog run from the menus and are judged by the server's own rows.
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow/menu_letters.h"
#include "tools/VNTMainTools.h"
#include "tools_fixture.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTBackupDlg.h"
#include "workbench/VNTRestoreDlg.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTResultModel.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTTableLoadDlg.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Who listens to an action's trigger: none means a menu entry that does nothing.
// QObject::receivers is protected: reached through a member pointer named by a
// derived class, never by casting an action to a type it is not.
struct TActionListeners : QAction {
    static int Count(const QAction *a)
    {
        const auto receiversOf = &TActionListeners::receivers;
        return (a->*receiversOf)(SIGNAL(triggered(bool)));
    }
};
int MenuListeners(QAction *a)
{
    return TActionListeners::Count(a);
}

class ProgramMenusMariaDb : public ::testing::Test {
protected:
    void SetUp() override
    {
        place = test::MakeMariaDbPlace("menus");
        if (!place)
            GTEST_SKIP() << "no private MariaDB server";
        for (const std::string &sql : {
                 "CREATE TABLE `" + place->Database + "`.stock (id INT PRIMARY KEY, qty INT)",
                 "INSERT INTO `" + place->Database + "`.stock VALUES (1, 10), (2, 3), (3, 0)",
                 "CREATE PROCEDURE `" + place->Database + "`.restock() UPDATE stock SET qty = qty + 1",
             })
            ASSERT_EQ(place->Conn->ExecDirect(sql), 0) << sql;
        prompter = std::make_shared<TVNTScriptedPrompter>();
        SetPrompter(prompter);
        options.SchemaFile = test::WriteProgramSettings(dir.path());
        options.DefinitionsWhenEmpty = false;
        // The window makes the connection itself, with its first editor tab.
        place->Conn->Disconnect();
        w = std::make_unique<TfrmMain>(options);
        InstallMainTools(*w);
        w->show();
        server = w->ServerNode(place->DefName);
        ASSERT_TRUE(server && w->DoConnect(server)) << w->mmoMessages->toPlainText().toStdString();
        database = test::ChildCaptioned(server, place->Database);
        ASSERT_TRUE(database);
    }
    void TearDown() override
    {
        if (w)
            w->ShutDown();
        w.reset();
        SetPrompter(nullptr);
        if (place)
            place->Drop();
    }

    TVNTTreeNode *Object(const char *folder, const char *name)
    {
        TVNTTreeNode *f = test::ChildCaptioned(database, folder);
        if (f && f->ChildCount() == 0)
            w->RefreshFolder(f);
        return test::ChildCaptioned(f, name);
    }
    void Activate(TVNTTreeNode *node)
    {
        w->FocusNode(node);
        w->ActivateNode(node, false);
        w->SetPermission();
    }
    // Runs an action the way its menu does: only when it is offered there.
    void FromMenu(QAction *a)
    {
        ASSERT_TRUE(a->isVisible() && a->isEnabled()) << a->objectName().toStdString();
        a->trigger();
    }
    long long Count(const std::string &where)
    {
        TData rows;
        TStringList info;
        if (place->Conn->SelectResult("SELECT COUNT(*) FROM `" + place->Database + "`.stock WHERE " + where, rows,
                                      info) != 0 ||
            rows.size() < 2)
            return -1;
        return std::stoll(rows[1][0]);
    }

    std::optional<test::TMariaDbPlace> place;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    QTemporaryDir dir;
    TMainOptions options;
    std::unique_ptr<TfrmMain> w;
    TVNTTreeNode *server = nullptr;
    TVNTTreeNode *database = nullptr;
};

// The engine's entries and the tools' are shown only once the server is selected,
// after the letters were given: every entry of every menu has its letter then.
TEST_F(ProgramMenusMariaDb, EveryMenuEntryHasItsLetterOnceTheServerIsSelected)
{
    for (TVNTTreeNode *node : {server, database, Object("Tabellen", "stock")}) {
        ASSERT_TRUE(node);
        SCOPED_TRACE(node->NodeData()->Caption());
        Activate(node);
        QCoreApplication::processEvents();
        const QStringList captions = test::ExpectAccessLettersOnEveryEntry(w->menuBar());
        for (const char *caption : {"Server-Setup", "DB Vergleich", "Benutzerverwaltung", "Objekt editieren", "Vergleichen"})
            EXPECT_TRUE(captions.contains(QString::fromUtf8(caption))) << caption << " is not shown";
    }
}

TEST_F(ProgramMenusMariaDb, EveryOfferedEntryDoesSomethingAndTheStatisticsFollowTheNode)
{
    // Every entry of the menu bar, the tool bar and the tree's popup that is shown
    // has a text and a handler.
    std::vector<QWidget *> places;
    for (QMenu *menu : w->menuBar()->findChildren<QMenu *>())
        if (!menu->objectName().isEmpty()) // not Qt's own
            places.push_back(menu);
    places.push_back(w->pmTree);
    places.push_back(w->tbMain);
    Activate(database);
    emit w->miStatistik->aboutToShow();
    int offered = 0;
    for (QWidget *place : places) {
        for (QAction *a : place->actions()) {
            if (a->isSeparator() || a->menu() || !a->isVisible())
                continue;
            ++offered;
            const std::string where = place->objectName().toStdString() + ": " + a->objectName().toStdString();
            EXPECT_FALSE(a->text().isEmpty()) << where;
            EXPECT_GT(MenuListeners(a), 0) << where;
        }
    }
    EXPECT_GT(offered, 60);
    // The tool windows of the program are offered.
    for (QAction *a : {w->actHealth, w->actVariablen, w->actBinLog, w->actCompDB, w->actCompObj, w->actCreateTable,
                       w->actEditTable, w->actSelectFilter})
        EXPECT_TRUE(a->isVisible()) << a->objectName().toStdString();

    // Statistics: the engine's entries, each enabled for the node kinds it names.
    ASSERT_TRUE(w->miStatistik->isEnabled());
    QAction *first = w->miStatistik->findChild<QAction *>(QStringLiteral("SERVERSTAT0"));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isEnabled());
    Activate(Object("Tabellen", "stock"));
    EXPECT_TRUE(first->isEnabled());
    Activate(server);
    EXPECT_FALSE(w->miStatistik->isEnabled());
    EXPECT_FALSE(first->isEnabled()) << "a server node is not among the entry's kinds";
}

TEST_F(ProgramMenusMariaDb, FilterSelectEditAndUnloadFromTheMenus)
{
    TVNTTreeNode *stock = Object("Tabellen", "stock");
    ASSERT_TRUE(stock);
    Activate(stock);

    // Filter select: the dialog's row becomes the WHERE clause of the select.
    prompter->dialogs.push_back(test::FilterAnswer("qty", "<", "5"));
    TfraSql *frame = w->EditorTabs->CurFra(); // the idle tab the action takes
    ASSERT_TRUE(frame);
    FromMenu(w->actSelectFilter);
    ASSERT_TRUE(test::WaitFor([&] { return !frame->Locked() && frame->vg[0]->Model()->RowCountData() > 0; }))
        << w->mmoMessages->toPlainText().toStdString();
    EXPECT_EQ(frame->vg[0]->Model()->RowCountData(), Count("qty < 5"));

    // Editing a routine puts its drop-and-create text into an editor tab.
    TVNTTreeNode *restock = Object("Prozeduren", "restock");
    ASSERT_TRUE(restock);
    Activate(restock);
    FromMenu(w->actEditTable);
    frame = w->EditorTabs->FraByIndex(w->pcSql->currentIndex());
    ASSERT_TRUE(frame);
    ASSERT_TRUE(test::WaitFor([&] { return frame->smmoSql->text().contains(QStringLiteral("CREATE")); }));
    EXPECT_TRUE(frame->smmoSql->text().contains(QStringLiteral("restock")));
    EXPECT_TRUE(frame->smmoSql->text().contains(QStringLiteral("DROP PROCEDURE"))) << frame->smmoSql->text().toStdString();

    // Unload asked through its dialog when the settings say so: file and WHERE clause from it.
    Activate(stock);
    w->Settings()->OverwriteUnloadSettings = true;
    const QString file = dir.filePath(QStringLiteral("stock.unl"));
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &u = dynamic_cast<TfrmUnloadTable &>(d);
        u.show();
        EXPECT_EQ(u.edtTablename->text(), QStringLiteral("stock"));
        u.edtFilename->setText(file);
        u.cbxHeader->setChecked(false);
        u.smmoWhere->setText(QStringLiteral("qty > 0"));
        u.btnOk->click();
        return u.result();
    });
    frame = w->EditorTabs->CurFra(); // the idle tab the action takes
    FromMenu(w->actUnloadToClient);
    ASSERT_TRUE(test::WaitFor([&] { return QFile::exists(file) && !frame->Locked(); }));
    QFile unl(file);
    ASSERT_TRUE(unl.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = unl.readAll().trimmed().split('\n');
    EXPECT_EQ(lines.size(), Count("qty > 0"));
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/mainwindow_tools.png"));
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(ProgramMenusMariaDb, ADatabaseBackedUpAndRestoredFromTheMenus)
{
    const std::string checksum = "CHECKSUM TABLE `" + place->Database + "`.stock";
    auto sum = [&] {
        TData rows;
        TStringList info;
        return place->Conn->SelectResult(checksum, rows, info) == 0 && rows.size() == 2 ? rows[1][1] : std::string();
    };
    const std::string before = sum();
    ASSERT_FALSE(before.empty());
    Activate(database);
    TfraSql *frame = w->EditorTabs->CurFra();
    ASSERT_TRUE(frame);
    // A job is done once its frame is free again: the menus take the idle tab.
    int lockedWhenDone = 0;
    QObject::connect(frame, &TfraSql::JobDone, frame, [&] { lockedWhenDone += frame->Locked() ? 1 : 0; });
    QSignalSpy done(frame, &TfraSql::JobDone);

    // Backup with the data, into the backup folder.
    prompter->dialogs.push_back([](QDialog &d) {
        auto &b = dynamic_cast<TfrmDBBackup &>(d);
        b.show();
        b.cbxData->setChecked(true);
        b.Kinds.cbxKind[0]->setChecked(true); // the tables
        b.btnOk->click();
        return d.result();
    });
    FromMenu(w->actBackupDB);
    ASSERT_TRUE(done.wait(60000)) << w->mmoMessages->toPlainText().toStdString();
    ASSERT_EQ(lockedWhenDone, 0);
    std::string backupDir;
    VNTGetInterface<IVNTDBManager>()->GetBackupDir(backupDir);
    QString script;
    QDirIterator files(QString::fromStdString(backupDir), {QString::fromStdString(place->Database) + ".sql"},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        script = files.next();
    ASSERT_FALSE(script.isEmpty()) << backupDir;
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        EXPECT_TRUE(text.contains("stock")) << text.left(3000).toStdString();
    }

    // The table goes; the restore from the menu brings it back as it was.
    ASSERT_EQ(place->Conn->ExecDirect("DROP TABLE `" + place->Database + "`.stock"), 0);
    frame->AskRestoreFile = [script] { return script; };
    prompter->dialogs.push_back([](QDialog &d) {
        auto &r = dynamic_cast<TfrmDBRestore &>(d);
        r.show();
        r.cbxData->setEnabled(true);
        r.cbxData->setChecked(true);
        r.btnOk->click();
        return d.result();
    });
    done.clear();
    Activate(database);
    ASSERT_EQ(w->EditorTabs->CurFra(), frame);
    FromMenu(w->actRestoreDB);
    ASSERT_TRUE(done.wait(60000)) << w->mmoMessages->toPlainText().toStdString();
    EXPECT_EQ(lockedWhenDone, 0);
    EXPECT_EQ(sum(), before) << script.toStdString() << "\n" << w->mmoMessages->toPlainText().toStdString();
}

} // namespace
