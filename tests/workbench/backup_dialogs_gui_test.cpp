// The database backup and restore dialogs over a scripted engine: presets, kinds
// the engine does not offer, chosen objects, the job each dialog makes, a backup
// file read by the engine, a damaged and a missing file, and cancelled reading.
#include "dialogs_fixture.h"

#include "core/settings/VNTSettings.h"
#include "support/fake_engine.h"
#include "workbench/VNTBackupDlg.h"
#include "workbench/VNTRestoreDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTextStream>

using namespace vnt;

// A catalogue with tables and views (no events), and a backup file reader for a
// small line format: "DATABASE name", "<KIND> name", "BREAK" (damaged from here).
class TBackupConnection : public test::TFakeConnection {
public:
    using TFakeConnection::TFakeConnection;
    // Events are left out on purpose: the preset test asks for them and expects the dialog to drop
    // them. Views are offered although ListDBViews returns none, which gives the other case, a
    // kind that is offered but empty.
    TVNTObjectKinds GetObjects() override
    {
        return TVNTObjectKinds(TVNTObjectKind::Tables) | TVNTObjectKind::Views | TVNTObjectKind::Procedures;
    }
    // Without the User flag the list comes back empty. Count() is taken before the entry is added,
    // so the objects run from 100 in the order of Tables: orders 100, items 101, clients 102. The
    // tests compare these numbers to see that a chosen table keeps its object.
    int ListDBTables(const std::string &, TStringList &list, TVNTListFlags flags) override
    {
        list.Clear();
        if (flags.Has(TVNTListFlag::User))
            for (const auto &t : Tables)
                list.Add(t, std::intptr_t(list.Count() + 100));
        return 0;
    }
    int ListDBViews(const std::string &, TStringList &list, int) override
    {
        list.Clear();
        return 0;
    }
    int ListDBProcedures(const std::string &, TStringList &list, int) override
    {
        list.Clear();
        list.Add("p1", 7);
        return 0;
    }
    // LogModes and Spaces are empty unless a test fills them, and with both empty the restore
    // dialog is expected to hide the two combo boxes.
    int ListDBLogModes(TStringList &list) override
    {
        list = LogModes;
        return 0;
    }
    int ListDBSpace(const std::string &, TStringList &list) override
    {
        list = Spaces;
        return 0;
    }
    // Error is set by a BREAK line and never cleared, so its text outlasts the read that failed.
    void GetErrorText(std::string &text) override { text = Error; }

    std::vector<std::string> Tables = {"orders", "items", "clients"};
    TStringList LogModes, Spaces;
    std::string Error;
    // Called after each object read, with a count from 1, so that a test can step in while the
    // file is still being read.
    std::function<void(int read)> OnObjectRead;

protected:
    // Handles one line per pass and fills the caller's lists as it goes, so whatever was read
    // before a failure or a cancel stays in them. Returns 0 at the end of the file, -1 if it
    // cannot be opened, -37 at a BREAK line and -213 after a cancel.
    int InternalProcessBackupFile(const std::string &file, std::string &database, std::string &delimiter,
                                  TVNTObjectLists &lists, TVNTProgressEvent progress, std::intptr_t tag) override
    {
        QFile f(QString::fromStdString(file));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        QTextStream in(&f);
        int line = 0, read = 0;
        // Comes back as the field after the database name in the restore command, as in
        // "&shop&|&".
        delimiter = "|";
        while (!in.atEnd()) {
            // Counts every line, including those that add no object, because both the error text
            // and the object numbers are made from it.
            ++line;
            const QStringList w = in.readLine().split(' ');
            if (w[0] == "BREAK") {
                Error = "unexpected text in line " + std::to_string(line);
                return -37;
            }
            if (w[0] == "DATA" || w[0] == "DROPS") { // what the backup's tables come with
                (w[0] == "DATA" ? lists.TablesWithData : lists.TablesWithDrops) = true;
                // Skips the progress calls below, so these lines count as lines but not as objects
                // read.
                continue;
            }
            if (w[0] == "NOSCRATCH") { // why the server gives the restore no scratch database
                // Keeps everything after the first word, so "NOSCRATCH Access denied" gives
                // "Access denied".
                lists.NoScratch = w.mid(1).join(' ').toStdString();
                continue;
            }
            const std::string name = w.value(1).toStdString();
            // A word not named here falls through to Triggers, and that is also how TRIGGER lines
            // get there. DATABASE gives a null list, which sends the name to the database
            // parameter instead.
            TStringList *l = w[0] == "DATABASE" ? nullptr
                             : w[0] == "TABLE"  ? &lists.Tables
                             : w[0] == "VIEW"   ? &lists.Views
                             : w[0] == "INDEX"  ? &lists.Indexes
                             : w[0] == "GRANT"  ? &lists.Grants
                                                : &lists.Triggers;
            if (!l)
                database = name;
            else
                l->Add(name, line * 10);
            // One flag serves both progress calls. The hook runs between them, so a cancel it asks
            // for is seen by the second call, before the next line is read. The current entry has
            // already been added by then and is kept.
            bool cancel = false;
            progress(cancel, tag, 50);
            if (OnObjectRead)
                OnObjectRead(++read);
            progress(cancel, tag, 0);
            if (cancel)
                return -213;
        }
        return 0;
    }
};

namespace {

// Turns a list into "name:object" strings in list order, so one comparison checks the names, their
// order and the objects that go with them.
std::vector<std::string> names(const TStringList &l)
{
    std::vector<std::string> r;
    for (int i = 0; i < l.Count(); ++i)
        r.push_back(l[i] + ":" + std::to_string(l.Objects(i)));
    return r;
}

} // namespace

class BackupDialogsTest : public test::DialogFixture {
protected:
    // connRef holds the reference that keeps the connection alive; conn is a plain pointer to the
    // same object, for reaching the fake's own fields, and must not be used once connRef is
    // released.
    void SetUp() override
    {
        DialogFixture::SetUp();
        conn = TVNTObject::Create<TBackupConnection>(nullptr, nullptr);
        connRef = Ref<IVNTConnection>(conn);
    }
    void TearDown() override
    {
        // Released before the base class takes down what it set up.
        connRef = nullptr;
        DialogFixture::TearDown();
    }
    // Writes text to a file in the test's folder and returns its path. Opening for writing empties
    // an existing file, so a loop can reuse one name. The local QFile closes on return, which puts
    // the content on disk before a dialog reads it.
    QString fixture(const char *name, const char *text)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return path;
    }
    TBackupConnection *conn = nullptr;
    Ref<IVNTConnection> connRef;
};

namespace {

// Positions in the dialogs' per-kind arrays (cbxKind, tsKind, clbKind, btnNone) and in
// BackupKinds(). They are indexes, not the bk:: bits, and have to follow the order of those
// arrays.
enum { kTables = 0, kViews = 1, kProcedures = 3, kTriggers = 4, kEvents = 7 };

} // namespace

TEST_F(BackupDialogsTest, BackupPresetsAndKindsTheEngineOffers)
{
    std::unique_ptr<TfrmDBBackup> d(vntCreateForm<TfrmDBBackup>(nullptr));
    // The presets go in before the connection, so SetConn has to fit them to what the engine
    // offers.
    d->SetOptions(bk::WithData | bk::DropStatements);
    d->SetObjects(bk::Tables | bk::Views | bk::Events);
    d->SetThreadCount(7);
    d->SetConn(connRef);
    // isVisible() is false for every child of a window that is not shown, so the visibility checks
    // mean something only after this.
    d->show();
    EXPECT_EQ(d->windowTitle(), "DB-Backup");
    EXPECT_TRUE(d->cbxData->isChecked());
    EXPECT_TRUE(d->cbxDrop->isChecked());
    EXPECT_EQ(d->sedtThreads->value(), 7);
    // Events: not offered, so hidden and unchecked; views: offered but none, so hidden and still checked.
    EXPECT_FALSE(d->Kinds.cbxKind[kEvents]->isVisible());
    EXPECT_FALSE(d->Kinds.cbxKind[kEvents]->isChecked());
    EXPECT_FALSE(d->Kinds.cbxKind[kViews]->isVisible());
    EXPECT_TRUE(d->Kinds.cbxKind[kViews]->isChecked());
    EXPECT_TRUE(d->pcBackup->isTabVisible(d->pcBackup->indexOf(d->Kinds.tsKind[kTables])));
    EXPECT_FALSE(d->pcBackup->isTabVisible(d->pcBackup->indexOf(d->Kinds.tsKind[kProcedures])));
    // Ticking a kind brings up its tab, although procedures were not among the presets.
    d->Kinds.cbxKind[kProcedures]->click();
    EXPECT_TRUE(d->pcBackup->isTabVisible(d->pcBackup->indexOf(d->Kinds.tsKind[kProcedures])));
    // Above the spin box's range, so the value is held at the maximum of 10.
    d->sedtThreads->setValue(50);
    EXPECT_EQ(d->sedtThreads->value(), 10);

    d->btnOk->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // Events are gone and the clicked procedures have been added. Views stay in although the
    // engine lists none, because their hidden box is still ticked.
    EXPECT_EQ(d->Objects(), bk::Tables | bk::Views | bk::Procedures);
    EXPECT_TRUE(d->Lists().Tables.Empty()); // no table checked: all tables
    EXPECT_TRUE(d->Lists().Views.Empty());
}

// As each dialog opens, the focus stands in its own controls, not on "Beenden", and
// Return starts the dialog's own action.
TEST_F(BackupDialogsTest, ReturnAsTheDialogOpensStartsItsAction)
{
    const QString file = fixture("backup.sql", "DATABASE shop\nTABLE orders\nDATA\n");
    std::unique_ptr<TfrmDBBackup> backup(vntCreateForm<TfrmDBBackup>(nullptr));
    backup->SetConn(connRef);
    // Something chosen: a backup of nothing is refused and the dialog stays open.
    if (!backup->Kinds.cbxKind[kTables]->isChecked())
        backup->Kinds.cbxKind[kTables]->click();
    std::unique_ptr<TfrmDBRestore> restore(vntCreateForm<TfrmDBRestore>(nullptr));
    restore->SetConn(connRef);
    restore->SetFileName(file);
    const std::vector<std::pair<const char *, TfrmVLForm *>> dialogs = {{"backup", backup.get()},
                                                                       {"restore", restore.get()}};
    for (const auto &[name, d] : dialogs) {
        SCOPED_TRACE(name);
        d->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
        d->activateWindow();
        // focusWidget() gives null while no window of the application is active, so the test has
        // to wait for activation and not just for the window to appear.
        ASSERT_TRUE(QTest::qWaitForWindowActive(d));
        QWidget *focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        EXPECT_TRUE(d->isAncestorOf(focus));
        // Within the bottom panel, btnOk is the one place where the focus may stand.
        EXPECT_FALSE(d->pnlBottom->isAncestorOf(focus) && focus != d->findChild<QPushButton *>("btnOk"))
            << focus->objectName().toStdString();
        // A default or auto-default "Beenden" could take the Return key away from the dialog's own
        // action.
        EXPECT_FALSE(d->btnBeenden->isDefault());
        EXPECT_FALSE(d->btnBeenden->autoDefault());
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_EQ(d->result(), QDialog::Accepted);
        // An entry here would mean that the dialog had put up a message, such as the refusal of an
        // empty choice.
        EXPECT_TRUE(prompter->asked.empty());
    }
    // Tab reaches "Beenden" only after the dialog's own controls.
    EXPECT_EQ(backup->btnOk->nextInFocusChain(), backup->btnBeenden);
}

// An empty list stands for all objects of the kind, so ticking none and ticking all three give the
// same result. Names appear only for a partial choice, and the kind itself stays set in all three
// cases.
TEST_F(BackupDialogsTest, BackupChosenObjects)
{
    struct Case {
        const char *what;
        std::vector<int> checked; // rows of the table list
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"none checked: all", {}, {}},
        {"every one checked: all", {0, 1, 2}, {}},
        {"some, in list order with their objects", {2, 0}, {"orders:100", "clients:102"}},
    };
    for (const auto &c : cases) {
        std::unique_ptr<TfrmDBBackup> d(vntCreateForm<TfrmDBBackup>(nullptr));
        d->SetObjects(bk::Tables);
        d->SetConn(connRef);
        // Starts each case from an unticked list, whatever SetConn has ticked.
        d->Kinds.btnNone[kTables]->click();
        // The third case ticks row 2 before row 0 and still expects orders before clients: the
        // order comes from the list, not from the clicks.
        for (int row : c.checked)
            d->Kinds.clbKind[kTables]->item(row)->setCheckState(Qt::Checked);
        d->btnOkClick();
        EXPECT_EQ(names(d->Lists().Tables), c.expected) << c.what;
        EXPECT_EQ(d->Objects(), bk::Tables) << c.what;
    }
    // "Alle markieren" checks them all.
    std::unique_ptr<TfrmDBBackup> d(vntCreateForm<TfrmDBBackup>(nullptr));
    d->SetConn(connRef);
    d->Kinds.btnAll[kTables]->click();
    EXPECT_EQ(d->Kinds.CheckedEntries(kTables).Count(), 3);
    // Stored kinds and options of 0 check nothing.
    d->SetObjects(0);
    d->SetOptions(0);
    EXPECT_EQ(d->Kinds.CheckedKinds(), 0);
    EXPECT_FALSE(d->cbxData->isChecked());
}

TEST_F(BackupDialogsTest, BackupStepStoresChoicesAndMakesTheJob)
{
    TSettingsDefinition settings;
    settings.DBBackupOpt = bk::WithData;
    settings.DBBackupObj = bk::Tables;
    TSqlCommand cmd;
    // No dialog is scripted yet, so the run counts as cancelled. The thread count of 5 found
    // afterwards is what the scripted run below expects in the spin box.
    EXPECT_FALSE(RunBackupDialog(nullptr, connRef, settings, cmd)); // cancelled
    EXPECT_EQ(settings.DBBackupCount, 5);

    // The pushed function plays the user: it is handed the dialog, and the value it returns stands
    // for the dialog's result. The cast relies on RunBackupDialog opening a TfrmDBBackup.
    prompter->dialogs.push_back([](QDialog &dlg) {
        auto &d = static_cast<TfrmDBBackup &>(dlg);
        EXPECT_EQ(d.sedtThreads->value(), 5);
        d.cbxDrop->setChecked(true);
        d.sedtThreads->setValue(3);
        d.Kinds.btnNone[kTables]->click();
        d.Kinds.clbKind[kTables]->item(1)->setCheckState(Qt::Checked);
        d.btnOk->click();
        return d.result();
    });
    ASSERT_TRUE(RunBackupDialog(nullptr, connRef, settings, cmd));
    // The fields are the options, the kinds and the thread count: the stored data option plus the
    // ticked drop box make 00000003, tables alone make 0001, and 3 is the new count. The chosen
    // tables are not in the text but travel in cmd.Lists.
    EXPECT_EQ(cmd.Text(), "DB_BACKUP&00000003&0001&3");
    ASSERT_TRUE(cmd.Lists);
    EXPECT_EQ(names(cmd.Lists->Tables), (std::vector<std::string>{"items:101"}));
    EXPECT_EQ(settings.DBBackupOpt, 3u);
    EXPECT_EQ(settings.DBBackupObj, bk::Tables);
    EXPECT_EQ(settings.DBBackupCount, 3);
}

TEST_F(BackupDialogsTest, RestoreReadsTheBackupFile)
{
    const QString file = fixture("backup.sql", "DATABASE shop\nTABLE orders\nTABLE clients\nVIEW v_b\nVIEW v_a\n"
                                               "INDEX ix_orders\nGRANT g1\nTRIGGER trg\nDATA\nDROPS\n");
    // Filled before the dialog gets the connection, so that it finds values for both combo boxes.
    conn->LogModes = TStringList{"no log", "buffered log", "log"};
    conn->Spaces = TStringList{"rootdbs", "datadbs"};
    std::unique_ptr<TfrmDBRestore> d(vntCreateForm<TfrmDBRestore>(nullptr));
    d->SetConn(connRef);
    d->SetFileName(file);
    d->show();
    EXPECT_EQ(d->windowTitle(), "DB-Zurückspeichern shop");
    EXPECT_TRUE(prompter->asked.empty());
    EXPECT_TRUE(d->Kinds.cbxKind[kTables]->isChecked());
    // The engine offers procedures but this backup holds none, so the box can be neither used nor
    // left ticked.
    EXPECT_FALSE(d->Kinds.cbxKind[kProcedures]->isEnabled());
    EXPECT_FALSE(d->Kinds.cbxKind[kProcedures]->isChecked());
    EXPECT_EQ(d->Kinds.clbKind[kViews]->item(0)->text(), "v_a"); // sorted
    EXPECT_EQ(d->Kinds.CheckedEntries(kTables).Count(), 2);
    EXPECT_TRUE(d->cbxData->isVisible());
    EXPECT_TRUE(d->cbxDrop->isVisible());
    EXPECT_TRUE(d->cbLogMode->isVisible());
    // The first log mode is preselected, while no dbspace is until the user picks one.
    EXPECT_EQ(d->cbLogMode->currentIndex(), 0);
    EXPECT_EQ(d->cbDBSpace->currentIndex(), -1);

    // All views unchecked while "Views" stays checked: no view goes; one table unchecked.
    d->Kinds.btnNone[kViews]->click();
    // Row 0 is clients although the file names orders first, because the entries are sorted. That
    // leaves orders with its 20.
    d->Kinds.clbKind[kTables]->item(0)->setCheckState(Qt::Unchecked); // clients
    d->cbxData->setChecked(true);
    d->cbLogMode->setCurrentIndex(2);
    d->cbDBSpace->setCurrentIndex(1);
    d->btnOk->click();
    EXPECT_EQ(names(d->Lists().Tables), (std::vector<std::string>{"orders:20"}));
    EXPECT_TRUE(d->Lists().Views.Empty());
    EXPECT_EQ(names(d->Lists().Indexes), (std::vector<std::string>{"ix_orders:60"}));
    EXPECT_EQ(names(d->Lists().Grants), (std::vector<std::string>{"g1:70"}));
    // Unlike in the backup dialog, a fully ticked kind is still listed entry by entry.
    EXPECT_EQ(names(d->Lists().Triggers), (std::vector<std::string>{"trg:80"}));
    const TSqlCommand cmd = RestoreCommand(*d);
    // The kinds field 0011 lacks the 0002 that a restore of views sends, since no view is ticked.
    // The last two fields are the chosen dbspace and the index of the log mode.
    EXPECT_EQ(cmd.Text(), "DB_RESTORE&" + file.toStdString() + "&shop&|&00000001&0011&5&datadbs&2");
}

// Each option needs its own mark in the file and at least one table as well; the last case has
// both marks but only a view, and shows neither box.
TEST_F(BackupDialogsTest, RestoreOffersDataAndDropsOnlyWhenTheBackupHasThem)
{
    struct Case {
        const char *what, *text;
        bool data, drops;
    };
    const Case cases[] = {
        {"tables without data or drops", "DATABASE s\nTABLE t\n", false, false},
        {"tables with data only", "DATABASE s\nDATA\nTABLE t\n", true, false},
        {"tables with drops only", "DATABASE s\nDROPS\nTABLE t\n", false, true},
        {"data and drops but no table", "DATABASE s\nDATA\nDROPS\nVIEW v\n", false, false},
    };
    for (const auto &c : cases) {
        std::unique_ptr<TfrmDBRestore> d(vntCreateForm<TfrmDBRestore>(nullptr));
        d->SetConn(connRef);
        d->SetFileName(fixture("b.sql", c.text));
        d->show();
        EXPECT_EQ(d->cbxData->isVisible(), c.data) << c.what;
        EXPECT_EQ(d->cbxDrop->isVisible(), c.drops) << c.what;
        d->btnOk->click();
        EXPECT_EQ(d->Options(), 0) << c.what; // nothing hidden is asked for
    }
}

// LogModes and Spaces stay empty here, so the command ends with an empty dbspace and -1 for the
// log mode.
TEST_F(BackupDialogsTest, RestoreWithoutDbspacesAndLogModes)
{
    const QString file = fixture("views.sql", "DATABASE v\nVIEW only\n");
    prompter->dialogs.push_back([](QDialog &dlg) {
        auto &d = static_cast<TfrmDBRestore &>(dlg);
        // Shown first, because on a hidden dialog the three checks below would pass whatever the
        // dialog does.
        d.show();
        EXPECT_FALSE(d.cbLogMode->isVisible());
        EXPECT_FALSE(d.cbDBSpace->isVisible());
        EXPECT_FALSE(d.cbxData->isVisible()); // no tables in the backup
        d.btnOk->click();
        return d.result();
    });
    TSqlCommand cmd;
    ASSERT_TRUE(RunRestoreDialog(nullptr, connRef, file, cmd));
    EXPECT_EQ(cmd.Text(), "DB_RESTORE&" + file.toStdString() + "&v&|&00000000&0002&5&&-1");
}

TEST_F(BackupDialogsTest, UnreadableBackupFilesAreReported)
{
    struct Case {
        const char *what;
        QString file;
        QString message;
    };
    const QString damaged = fixture("damaged.sql", "DATABASE shop\nTABLE orders\nBREAK here\nTABLE more\n");
    const QString missing = dir.filePath("missing.sql");
    // Both cases use the same connection, and its Error still holds the text of the damaged file
    // when the missing one is tried. The second message must therefore do without the engine's
    // text.
    const Case cases[] = {
        {"damaged", damaged, "Die Sicherungsdatei " + damaged + " kann nicht gelesen werden:\nunexpected text in line 3"},
        {"missing", missing, "Die Sicherungsdatei " + missing + " kann nicht gelesen werden."},
    };
    for (const auto &c : cases) {
        // The prompter lasts for the whole test, so its record is emptied before each case to make
        // the count of 1 hold.
        prompter->asked.clear();
        std::unique_ptr<TfrmDBRestore> d(vntCreateForm<TfrmDBRestore>(nullptr));
        d->SetConn(connRef);
        d->SetFileName(c.file);
        // Stops the test here if nothing was asked, since the next line reads the first entry.
        ASSERT_EQ(prompter->asked.size(), 1u) << c.what;
        EXPECT_EQ(prompter->asked[0].text, c.message) << c.what;
        EXPECT_EQ(d->ReadError(), c.message) << c.what;
        d->show();
        EXPECT_FALSE(d->cbxData->isVisible()) << c.what;
    }
}

TEST_F(BackupDialogsTest, CancelledReadingShowsWhatWasRead)
{
    // There is no DATABASE line, because it would count as an object read and move the cancel to
    // an earlier table.
    const QString file = fixture("long.sql", "TABLE a\nTABLE b\nTABLE c\nTABLE d\n");
    std::unique_ptr<TfrmDBRestore> d(vntCreateForm<TfrmDBRestore>(nullptr));
    // Cancels during table b: a and b are in the list by then, c and d are never read, and no
    // message appears. The hook refers to the local d, so it must not run after d is gone.
    conn->OnObjectRead = [&](int read) {
        if (read == 2)
            d->CancelRead();
    };
    d->SetConn(connRef);
    d->SetFileName(file);
    EXPECT_TRUE(prompter->asked.empty());
    EXPECT_EQ(d->Kinds.EntryCount(kTables), 2);
}

// A backup or restore that would hold no object is refused with a message, and
// the dialog stays open; a restore kind without a ticked entry is left out.
TEST_F(BackupDialogsTest, NothingChosenIsRefusedAndUntickedKindsStayOut)
{
    const QString refusal = "Es wurde nichts zum Sichern oder Zurückspielen ausgewählt: bitte mindestens ein Objekt "
                            "markieren.";
    {
        // The first opening: no kind stored.
        std::unique_ptr<TfrmDBBackup> d(vntCreateForm<TfrmDBBackup>(nullptr));
        d->SetObjects(0);
        d->SetConn(connRef);
        // Calls the handler directly, so the refusal is tested without showing the dialog.
        d->btnOkClick();
        EXPECT_NE(d->result(), QDialog::Accepted);
        ASSERT_EQ(prompter->asked.size(), 1u);
        EXPECT_EQ(prompter->asked[0].text, refusal);
    }
    const QString file = fixture("backup.sql", "DATABASE shop\nTABLE orders\nTABLE clients\nVIEW v_a\n"
                                               "TRIGGER trg\nDATA\nDROPS\n");
    struct Case {
        const char *what;
        std::vector<int> none; // kinds whose entries are all unticked
        bool refused;
        unsigned kinds;
    };
    // The file holds tables, views and triggers, and each case unticks some of them. What remains
    // must equal kinds, for example tables and views once the only trigger is unticked.
    const Case cases[] = {
        {"every trigger unticked: triggers stay out", {kTriggers}, false, unsigned(bk::Tables | bk::Views)},
        {"tables and views unticked", {kTables, kViews}, false, bk::Triggers},
        {"everything unticked: refused", {kTables, kViews, kTriggers}, true, 0},
    };
    for (const auto &c : cases) {
        prompter->asked.clear();
        std::unique_ptr<TfrmDBRestore> d(vntCreateForm<TfrmDBRestore>(nullptr));
        d->SetConn(connRef);
        d->SetFileName(file);
        d->show();
        for (int k : c.none)
            d->Kinds.btnNone[k]->click();
        d->btnOkClick();
        EXPECT_EQ(d->result() == QDialog::Accepted, !c.refused) << c.what;
        EXPECT_EQ(prompter->asked.size(), c.refused ? 1u : 0u) << c.what;
        // A refused dialog has made no choice, so there are no kinds or lists to compare.
        if (c.refused)
            continue;
        EXPECT_EQ(d->Objects(), c.kinds) << c.what;
        for (int k : c.none)
            EXPECT_TRUE((d->Lists().*(BackupKinds()[k].List)).Empty()) << c.what;
    }
}

// A server that gives the restore no scratch database to build in: the dialog
// says why and restores in place only when the user agrees.
TEST_F(BackupDialogsTest, WithoutAScratchDatabaseTheRestoreAsksBeforeGoingInPlace)
{
    const QString file = fixture("noscratch.sql", "DATABASE shop\nTABLE orders\nNOSCRATCH Access denied\n");
    // Both answers get a fresh dialog and the same question. No leaves the dialog unaccepted, Yes
    // accepts it and marks the restore as in place.
    for (const int answer : {mrNo, mrYes}) {
        prompter->asked.clear();
        // Replaces the scripted answers, so this round's question gets exactly this reply.
        prompter->answers = {answer};
        std::unique_ptr<TfrmDBRestore> d(vntCreateForm<TfrmDBRestore>(nullptr));
        d->SetConn(connRef);
        d->SetFileName(file);
        d->show();
        d->btnOkClick();
        ASSERT_EQ(prompter->asked.size(), 1u);
        // The reason from the NOSCRATCH line has to reach the user word for word.
        EXPECT_TRUE(prompter->asked[0].text.contains("Access denied")) << prompter->asked[0].text.toStdString();
        EXPECT_TRUE(prompter->asked[0].text.contains("An Ort und Stelle")) << prompter->asked[0].text.toStdString();
        EXPECT_EQ(d->result() == QDialog::Accepted, answer == mrYes);
        if (answer == mrYes) {
            EXPECT_TRUE(d->Chosen().InPlace);
        }
    }
    // A server that gives one: no question, not in place.
    prompter->asked.clear();
    std::unique_ptr<TfrmDBRestore> d(vntCreateForm<TfrmDBRestore>(nullptr));
    d->SetConn(connRef);
    // Without a NOSCRATCH line the reason stays empty, and that is what lets the dialog go on
    // without asking.
    d->SetFileName(fixture("scratch.sql", "DATABASE shop\nTABLE orders\n"));
    d->show();
    d->btnOkClick();
    EXPECT_TRUE(prompter->asked.empty());
    EXPECT_FALSE(d->Chosen().InPlace);
}
