// A table rebuild in a database without a log, sent by a program that is killed
// part-way, is named at the next connect of the main window; its put-back leaves
// the table, its rows and every dependent as they were, as the stand-in's
// catalogue shows them through a new connection.
#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/VNTScriptParser.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTRebuildLeftovers.h"
#include "support/test_env.h"
#include "tools/VNTTableEditor.h"
#include "tools_fixture.h"
#include "ui/VNTPrompter.h"

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

using namespace vnt;

namespace {

// Both processes make their definition under this name, and the main window finds its server node
// by it.
constexpr const char *kRebuildStandIn = "Rebuild stand-in";

// An unset variable reads as empty, since a std::string must not be built from a null pointer.
std::string RebuildEnv(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// The table and everything that depends on it, as a new connection reads them.
std::vector<std::string> RebuildState(const std::string &db)
{
    Ref<IVNTConnection> c;
    VNTGetInterface<IVNTDBManager>()->GetConnectionByID(kRebuildStandIn, c);
    Ref<IVNTConnection> fresh;
    // The clone is a session of its own, so the state comes from the server and not from what the
    // tested connection may hold.
    c->CloneConnection(fresh);
    std::vector<std::string> out;
    // A clone that is already connected is not connected again. Any failure gives a single line in
    // place of a state.
    if (!fresh || (!fresh->GetConnected() && fresh->connect("", 0) != 0) || fresh->SelectDB(db) != 0)
        return {"no connection"};
    // Ids from 100 up are the user's tables, below them lies the system catalogue. Left out are
    // the NOT NULL constraints (type N) and the indexes whose name starts with a blank, which the
    // server names itself. The sorting makes two states comparable line by line.
    for (const char *sql : {
             "select tabname from systables where tabid >= 100 order by 1",
             "select t.tabname, c.constrname, c.constrtype from sysconstraints c, systables t "
             "where t.tabid = c.tabid and t.tabid >= 100 and c.constrtype <> 'N' order by 1, 2",
             "select t.tabname, i.idxname from sysindexes i, systables t "
             "where t.tabid = i.tabid and t.tabid >= 100 and i.idxname not like ' %' order by 1, 2",
             "select trigname from systriggers order by 1",
             "select t.tabname, a.grantee, a.tabauth from systabauth a, systables t "
             "where t.tabid = a.tabid and t.tabid >= 100 order by 1, 2",
             "select count(*), sum(a) from depot", "select count(*) from v_v_depot", "select count(*) from s_depot",
         }) {
        // The query heads its own results, so a difference can be traced to what it asked.
        out.push_back(std::string("-- ") + sql);
        // A damaged table may lack what a query names: its error is its result.
        TData rows;
        TStringList info;
        if (const int rc = fresh->SelectResult(sql, rows, info); rc != 0) {
            out.push_back("error " + std::to_string(rc));
            continue;
        }
        // Reading starts at row 1. Values are joined with a bar and lose their padding on the
        // right, as in "depot|pk_depot|P".
        for (std::size_t r = 1; r < rows.size(); ++r) {
            std::string line;
            for (std::size_t i = 0; i < rows[r].size(); ++i)
                line += (i ? "|" : "") + TrimRightEx(rows[r][i]);
            out.push_back(line);
        }
    }
    fresh->Disconnect();
    return out;
}

} // namespace

// The killed program: the table editor builds the rebuild (a new first extent),
// its statements up to the copy of the rows are sent, and it waits to be killed.
TEST(RebuildLeftoversStandIn, DISABLED_ChildSendsPartOfARebuild)
{
    ASSERT_TRUE(test::MakeIfxStandInDefinition(kRebuildStandIn, "ol_rebuild", "builder", "builder-pw"));
    SetPrompter(std::make_shared<TVNTScriptedPrompter>());
    Ref<IVNTDBManager> manager = VNTGetInterface<IVNTDBManager>();
    manager->SetBackupDir(RebuildEnv("VNT_REBUILD_BACKUP"));
    Ref<IVNTConnection> conn;
    manager->GetConnectionByID(kRebuildStandIn, conn);
    ASSERT_TRUE(conn);
    if (!conn->GetConnected()) {
        ASSERT_EQ(conn->connect("", 0), 0);
    }
    const std::string db = RebuildEnv("VNT_REBUILD_DB");
    ASSERT_EQ(conn->SelectDB(db), 0);
    TfrmTabelle *w = vntCreateForm<TfrmTabelle>();
    w->SetPlace(kRebuildStandIn, db);
    w->SetConn(conn);
    w->ShowAfterCreate(QStringLiteral("depot"));
    QApplication::processEvents();
    // The new extent is the only change made, and it must be accepted before the script is built
    // from the editor's state.
    w->AcceptExtent(64, 32);
    const std::string script = w->CreateScript();
    TScriptParser *parser = conn->GetScriptParser();
    // The connection's own parser splits the script, so that each statement can be sent alone and
    // the sending can stop between two of them.
    ASSERT_TRUE(parser && parser->ParseScript(std::string_view(script), 0, nullptr, 0));
    const std::vector<std::string> statements = parser->TakeScripts();
    for (const std::string &stmt : statements) {
        // Stops before the first statement that starts with INSERT INTO, leading blanks ignored:
        // everything ahead of the copy has run, the copy and all after it has not.
        if (TrimEx(stmt).rfind("INSERT INTO", 0) == 0)
            break;
        ASSERT_EQ(conn->ExecDirect(stmt), 0) << stmt;
    }
    // The temporary stream closes at the end of this line, so the file is on disk before the wait
    // begins; the parent takes it as the sign to kill.
    std::ofstream(RebuildEnv("VNT_REBUILD_READY")) << "sent";
    // Bounds the wait, so a child that nobody kills still ends.
    std::this_thread::sleep_for(std::chrono::minutes(2));
}

TEST(RebuildLeftoversStandIn, TheNextConnectOffersThePutBack)
{
    ASSERT_TRUE(test::MakeIfxStandInDefinition(kRebuildStandIn, "ol_rebuild", "builder", "builder-pw"));
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir backup;
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    std::string backupBefore;
    mgr->GetBackupDir(backupBefore);
    // The child gets this same folder, and the offer checked below must name a path inside it.
    mgr->SetBackupDir(backup.path().toStdString());
    Ref<IVNTConnection> conn;
    mgr->GetConnectionByID(kRebuildStandIn, conn);
    ASSERT_TRUE(conn);
    ASSERT_EQ(conn->connect("", 0), 0);
    // At most five digits of the process id keep the name short and runs apart: process 1234567
    // gives "rebuilt34567".
    const std::string db = "rebuilt" + std::to_string(::getpid() % 100000);
    // Created without a log clause, so the server has no transaction to roll back when the child
    // dies, and its statements stay done.
    ASSERT_EQ(conn->ExecDirect("create database " + db), 0);
    ASSERT_EQ(conn->SelectDB(db), 0);
    // One dependent of each kind: primary key, index, foreign key from another table, trigger,
    // view, view on that view, synonym and grant.
    for (const char *sql : {
             "create table depot (a integer not null, b char(10), c integer, primary key (a) constraint pk_depot)",
             "create index ix_depot on depot (c)",
             "create table orders (o integer, a integer, foreign key (a) references depot (a) constraint fk_orders)",
             "create table log (v integer)",
             "create trigger tr_depot insert on depot referencing new as n for each row (insert into log values (n.a))",
             "create view v_depot as select a, b from depot", "create view v_v_depot as select a from v_depot",
             "create synonym s_depot for depot", "grant select on depot to public"})
        ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
    // Fifty rows with a from 1 to 50, so the state counts 50 and sums 1275; a lost or doubled row
    // changes one of them.
    for (int i = 1; i <= 50; ++i)
        ASSERT_EQ(conn->ExecDirect("insert into depot values (" + std::to_string(i) + ", 'r" + std::to_string(i) +
                                   "', " + std::to_string(i % 7) + ")"),
                  0);
    // This row refers to depot's row 1, so the foreign key has data to hold for when it is put
    // back.
    ASSERT_EQ(conn->ExecDirect("insert into orders values (1, 1)"), 0);
    const std::vector<std::string> old = RebuildState(db);
    // Leaves the new database before disconnecting, so this session does not keep it open while
    // the child rebuilds.
    ASSERT_EQ(conn->SelectDB("sysmaster"), 0);
    conn->Disconnect();

    const std::string ready = backup.filePath(QStringLiteral("ready")).toStdString();
    ASSERT_TRUE(test::KillChildTestWhenReady("RebuildLeftoversStandIn.DISABLED_ChildSendsPartOfARebuild",
                                             {"VNT_IFX_SHARED_ROOT=" + test::IfxStandInRoot(),
                                              "VNT_TOOLS_USER_DIR=" + ProgramFolders().UserDir,
                                              "VNT_REBUILD_DB=" + db,
                                              "VNT_REBUILD_BACKUP=" + backup.path().toStdString(),
                                              "VNT_REBUILD_READY=" + ready},
                                             ready));
    const std::vector<std::string> damaged = RebuildState(db);
    // Without a visible change the comparison at the end would prove nothing.
    ASSERT_NE(old, damaged) << "the killed send changed nothing";

    QStringList offered;
    // Queued before the connect, because the dialog comes up inside DoConnect. Any other dialog is
    // rejected and adds nothing to the offers, which the size check then notices.
    prompter->dialogs.push_back([&](QDialog &d) {
        auto *dlg = dynamic_cast<TfrmRebuildLeftovers *>(&d);
        if (!dlg)
            return int(QDialog::Rejected);
        for (int i = 0; i < dlg->lbTables->count(); ++i)
            offered << dlg->lbTables->item(i)->text();
        dlg->show();
        dlg->grab().save(QStringLiteral(VNT_BINARY_DIR "/rebuild_leftovers.png"));
        // The button is clicked as a user would, and the result it leaves is handed back as the
        // prompter's answer.
        dlg->btnPutBack->click();
        return dlg->result();
    });
    QTemporaryDir dir;
    TMainOptions options;
    options.SchemaFile = test::WriteProgramSettings(dir.path());
    options.DefinitionsWhenEmpty = false;
    {
        TfrmMain w(options);
        w.show();
        TVNTTreeNode *server = w.ServerNode(kRebuildStandIn);
        ASSERT_TRUE(server && w.DoConnect(server)) << w.mmoMessages->toPlainText().toStdString();
        ASSERT_EQ(offered.size(), 1) << offered.join(QLatin1Char('\n')).toStdString();
        // Only the start is compared, as the rest of the folder's name varies: owner and table,
        // database, then the backup folder with "TBL_depot_".
        EXPECT_TRUE(offered[0].startsWith(QStringLiteral("builder.depot (Datenbank %1), Stand vorher in %2/TBL_depot_")
                                              .arg(QString::fromStdString(db), backup.path())))
            << offered[0].toStdString();
        EXPECT_TRUE(w.mmoMessages->toPlainText().contains(QStringLiteral("Tabelle wiederhergestellt: %1:builder.depot")
                                                               .arg(QString::fromStdString(db))))
            << w.mmoMessages->toPlainText().toStdString();
    }
    // Read after the window is gone, and compared line by line with the state from before the
    // child ran.
    EXPECT_EQ(old, RebuildState(db));
    // Put back: nothing is offered at the connect after.
    std::error_code ec;
    // With an error code the call does not throw; a missing folder gives false and fails the
    // check.
    EXPECT_TRUE(std::filesystem::is_empty(ProgramFolders().UserDir + "Rebuilds", ec));
    mgr->SetBackupDir(backupBefore);
}
