// A change of several statements whose session the server ends between two of
// them (a KILL from another session), the next statement coming at once or
// after a pause: nothing more of it runs, in the lost session or in a new one;
// the user is told which statements ran and that the session was lost. Judged
// by what the server holds, read from another session. Afterwards the
// connection works again in a new session.
#include "core/VNTNodeInfo.h"
#include "core/VNTObjFactory.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "mariadbtool_fixture.h"
#include "session_killer.h"
#include "tools/VNTTableDetails.h"
#include "tools/VNTTableEditor.h"
#include "tools/VNTUserAdmin.h"
#include "tools_fixture.h"
#include "ui/VNTDataInspector.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace vnt;
using namespace std::chrono_literals;

namespace lostsession_mariadb_test {

// A piece of the text that says the session was lost inside the change.
const QString kLost = QStringLiteral("während einer Änderung aus mehreren Anweisungen verloren");

class LostSessionMariaDb : public test::TMariaDbToolTest {
protected:
    void SetUp() override
    {
        SetUpPlace("lostsess");
        if (IsSkipped() || HasFatalFailure())
            return;
        user = "uls" + std::to_string(::getpid());
        DropUser();
    }
    void TearDown() override
    {
        CloseWindows();
        if (other)
            DropUser();
        TMariaDbToolTest::TearDown();
    }
    void DropUser()
    {
        other->ExecDirect("DROP USER IF EXISTS '" + user + "'@'localhost'");
    }
    void CloseWindows()
    {
        for (TfrmTabelle *w : tables)
            w->Destroy();
        for (TfrmBenutzerverwaltung *w : admins)
            w->Destroy();
        tables.clear();
        admins.clear();
    }
    std::string SessionOf(IVNTConnection &c)
    {
        std::string id;
        c.GetSessionID(id);
        return id;
    }
    std::string Columns(const std::string &table)
    {
        return test::FirstValue(*other, "SELECT GROUP_CONCAT(COLUMN_NAME, ':', COLUMN_TYPE ORDER BY ORDINAL_POSITION) "
                                        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = '" +
                                            place->Database + "' AND TABLE_NAME = '" + table + "'");
    }
    static void Enter(TfrmVLObi *form, const std::vector<std::pair<const char *, const char *>> &values)
    {
        for (const auto &[field, value] : values) {
            TNodeData *row = form->Obi->RowByName(QString::fromLatin1(field));
            ASSERT_TRUE(row) << field;
            form->Obi->DoNewText(row, QString::fromLatin1(value));
        }
    }

    // The table editor drops one column and adds another: two statements; the
    // session goes before the second.
    QString TableEditorSave(test::TSessionKiller &killer, std::chrono::milliseconds pause)
    {
        Exec("CREATE TABLE s (id INT NOT NULL PRIMARY KEY, d INT, a VARCHAR(10)) ENGINE=InnoDB");
        Exec("INSERT INTO s VALUES (1, 5, 'abcdefghij')");
        auto *w = vntCreateForm<TfrmTabelle>();
        tables.push_back(w);
        w->SetPlace(place->DefName, place->Database);
        w->SetConn(place->Conn);
        w->ShowAfterCreate(QStringLiteral("s"));
        QApplication::processEvents();
        w->FocusNode(w->FindFeld("d"));
        w->actFeldLoeschen->trigger();
        w->FocusNode(w->ColumnFolder());
        w->actFeldAnlegen->trigger();
        Enter(w->frmFeld, {{"ColName", "c"}, {"Typ", "INT"}, {"Precision", "11"}});
        w->frmFeld->actSpeichern->trigger();
        QApplication::processEvents();
        killer.Arm(SessionOf(*w->Conn()), "`c`", pause);
        // The error box, then no to putting back what ran.
        prompter->answers = {mrOk, mrNo};
        w->actSpeichern->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(w->DataChanged());
        return w->mmoMessage->toPlainText();
    }
    // The user administration makes an account with a global right: CREATE USER
    // and GRANT; the session goes before the GRANT.
    QString UserAdminApply(test::TSessionKiller &killer, std::chrono::milliseconds pause)
    {
        auto *w = vntCreateForm<TfrmBenutzerverwaltung>();
        admins.push_back(w);
        w->SetConn(place->Conn);
        w->SetDB(QString::fromStdString(place->Database));
        w->show();
        QApplication::processEvents();
        w->actAddUserExecute();
        for (const auto &[field, value] : {std::pair{"User", user}, std::pair{"Password", std::string("Secr3t#one")}})
            w->Obi->DoNewText(w->Obi->RowByName(QLatin1String(field)), QString::fromStdString(value));
        for (int i = 0; i < w->clbGlobalRights->count(); ++i)
            if (w->clbGlobalRights->item(i)->text() == QLatin1String("p - Process"))
                w->clbGlobalRights->item(i)->setCheckState(Qt::Checked);
        killer.Arm(SessionOf(*w->Conn()), "GRANT", pause);
        w->actUebernehmen->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(w->Modified());
        return w->mmoMessage->toPlainText();
    }
    // A backup of the database with its rows; the session goes after its first step.
    QString Backup(test::TSessionKiller &killer, std::chrono::milliseconds pause, const std::string &folder)
    {
        IVNTConnection &c = *place->Conn;
        const std::string id = SessionOf(c);
        bool killed = false;
        const int rc = c.BackupDB(place->Database, folder, TVNTObjectLists(), 1,
                                  [&](bool &, std::intptr_t, int) {
                                      if (!std::exchange(killed, true))
                                          killer.KillNow(id, pause);
                                  },
                                  0, TBackupOptions::OptWithData, 0x11F);
        EXPECT_NE(rc, 0);
        std::string error;
        c.GetErrorText(error);
        return QString::fromStdString(error);
    }
    // A restore of that backup over the database changed since; the session goes
    // after the restore's first step.
    QString Restore(test::TSessionKiller &killer, std::chrono::milliseconds pause, const std::string &ddl)
    {
        IVNTConnection &c = *place->Conn;
        const std::string id = SessionOf(c);
        int calls = 0;
        const int rc = c.RestoreDB(ddl, place->Database, TVNTObjectLists(), "", 0, "", 1,
                                   [&](bool &, std::intptr_t, int) {
                                       if (++calls == 2)
                                           killer.KillNow(id, pause);
                                   },
                                   0, TBackupOptions::OptDrops, 0x11F);
        EXPECT_NE(rc, 0);
        std::string error, info;
        c.GetErrorText(error);
        c.GetCmdInfo(info);
        return QString::fromStdString(error + "\n" + info);
    }

    std::vector<TfrmTabelle *> tables;
    std::vector<TfrmBenutzerverwaltung *> admins;
    std::string user;
};

} // namespace lostsession_mariadb_test
using namespace ::lostsession_mariadb_test;

TEST_F(LostSessionMariaDb, AChangeWhoseSessionIsKilledBetweenTwoStatementsRunsNothingMoreAnywhere)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    const std::string ddl =
        folder + "DB_" + test::mariadbServer()->host + "_" + place->Database + "/" + place->Database + ".sql";
    struct Case {
        const char *name;
        std::function<QString(test::TSessionKiller &, std::chrono::milliseconds)> run;
        std::function<void()> judge;
    };
    const Case cases[] = {
        {"table editor save",
         [&](test::TSessionKiller &k, std::chrono::milliseconds p) { return TableEditorSave(k, p); },
         [&] {
             // The drop ran, the add did not; the rows are as they were.
             EXPECT_EQ(Columns("s"), "id:int(11),a:varchar(10)");
             EXPECT_EQ(test::FirstValue(*other, "SELECT a FROM s WHERE id = 1"), "abcdefghij");
         }},
        {"user administration apply",
         [&](test::TSessionKiller &k, std::chrono::milliseconds p) { return UserAdminApply(k, p); },
         [&] {
             // The account was made, its right never given.
             const std::string grants = test::FirstValue(*other, "SHOW GRANTS FOR '" + user + "'@'localhost'");
             EXPECT_NE(grants.find("GRANT USAGE"), std::string::npos) << grants;
             EXPECT_EQ(grants.find("PROCESS"), std::string::npos) << grants;
         }},
        {"backup",
         [&](test::TSessionKiller &k, std::chrono::milliseconds p) { return Backup(k, p, folder); },
         [&] {
             // No backup stands where none was.
             EXPECT_FALSE(QFile::exists(QString::fromStdString(ddl)));
         }},
        {"restore",
         [&](test::TSessionKiller &k, std::chrono::milliseconds p) {
             EXPECT_EQ(place->Conn->BackupDB(place->Database, folder, TVNTObjectLists(), 1, nullptr, 0,
                                             TBackupOptions::OptWithData, 0x11F),
                       0);
             Exec("INSERT INTO r VALUES (2, 'after')");
             Exec("ALTER TABLE r ADD COLUMN later INT");
             return Restore(k, p, ddl);
         },
         [&] {
             // The database is as the restore found it.
             EXPECT_EQ(Columns("r"), "id:int(11),v:varchar(10),later:int(11)");
             EXPECT_EQ(test::FirstValue(*other, "SELECT GROUP_CONCAT(id, v ORDER BY id) FROM r"), "1before,2after");
         }},
    };
    for (const Case &c : cases) {
        for (const auto pause : {0ms, 1500ms}) {
            SCOPED_TRACE(std::string(c.name) + (pause.count() ? ", after a pause" : ", at once"));
            Exec("DROP TABLE IF EXISTS s, r");
            Exec("CREATE TABLE r (id INT NOT NULL PRIMARY KEY, v VARCHAR(10)) ENGINE=InnoDB");
            Exec("INSERT INTO r VALUES (1, 'before')");
            DropUser();
            QDir(QString::fromStdString(folder)).removeRecursively();
            QDir().mkpath(QString::fromStdString(folder));
            test::TSessionKiller killer(other);
            const QString said = c.run(killer, pause);
            ASSERT_TRUE(killer.Killed());
            EXPECT_TRUE(said.contains(kLost)) << said.toStdString();
            c.judge();
            // The next statement outside the change runs in a new session, in the
            // database the change found.
            EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT DATABASE()"), place->Database);
            CloseWindows();
        }
    }
}
