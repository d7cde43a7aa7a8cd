// Which server an editor tab's statements reach, with a MariaDB server (the
// private one) and an Informix stand-in server connected in one main window: a
// tab made on one server, shown after the tree moved to the other, names in its
// caption and the status bar the server its statements then change; a tree click
// leaves a script under way on its server. Judged by both servers' rows.
#include "core/VNTNodeInfo.h"
#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "tools_fixture.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <unistd.h>

using namespace vnt;

namespace {

class EditorTarget : public ::testing::Test {
protected:
    void SetUp() override
    {
        place = test::MakeMariaDbPlace("target");
        if (!place)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        place->Conn->Disconnect(); // connected by the main window
        ASSERT_TRUE(test::MakeIfxStandInDefinition(ifxName, "ol_target", "targeter", "targeter-pw"));
        prompter = std::make_shared<TVNTScriptedPrompter>();
        SetPrompter(prompter);
        ASSERT_TRUE(test::MainOptionsIn(dir, options));
        w = std::make_unique<TfrmMain>(options);
        w->resize(1100, 750);
        w->show();
        maria = w->ServerNode(place->DefName);
        ifx = w->ServerNode(ifxName);
        ASSERT_TRUE(maria && w->DoConnect(maria)) << w->mmoMessages->toPlainText().toStdString();
        ASSERT_TRUE(ifx && w->DoConnect(ifx)) << w->mmoMessages->toPlainText().toStdString();
        mariaConn = w->CurConnection(maria);
        ifxConn = w->CurConnection(ifx);
        ASSERT_TRUE(mariaConn && ifxConn);
        ASSERT_EQ(mariaConn->SelectDB(place->Database), 0);
        ASSERT_EQ(mariaConn->ExecDirect("create table customer (id int)"), 0);
        ASSERT_EQ(ifxConn->ExecDirect("create database " + ifxDb + " with log"), 0);
        ASSERT_EQ(ifxConn->SelectDB(ifxDb), 0);
        ASSERT_EQ(ifxConn->ExecDirect("create table customer (id int)"), 0);
        w->RefreshDB(maria);
        w->RefreshDB(ifx);
        mariaDb = test::ChildCaptioned(maria, place->Database);
        ifxDbNode = test::ChildCaptioned(ifx, ifxDb);
        ASSERT_TRUE(mariaDb && ifxDbNode);
    }
    void TearDown() override
    {
        if (w)
            w->ShutDown();
        w.reset();
        if (place)
            place->Drop();
        SetPrompter(nullptr);
    }
    void Activate(TVNTTreeNode *node)
    {
        w->FocusNode(node);
        w->ActivateNode(node, false);
        w->SetPermission();
    }
    // The ids in each server's customer table.
    std::string Rows(IVNTConnection &c, const std::string &db)
    {
        EXPECT_EQ(c.SelectDB(db), 0);
        TData rows;
        TStringList info;
        if (c.SelectResult("select id from customer order by id", rows, info) != 0)
            return "<failed>";
        std::string out;
        for (std::size_t r = 1; r < rows.size(); ++r)
            out += TrimEx(rows[r][0]) + ";";
        return out;
    }
    std::string MariaRows() { return Rows(*mariaConn, place->Database); }
    std::string IfxRows() { return Rows(*ifxConn, ifxDb); }
    // The context the caption and the status bar give a server's database.
    std::string Context(TVNTTreeNode *server, const std::string &db)
    {
        return "<" + db + ":" + w->CurDefinition(server)->GetAsString("HOSTNAME") + "> - " + db;
    }

    std::optional<test::TMariaDbPlace> place;
    const std::string ifxName = "Target stand-in";
    const std::string ifxDb = "itgt" + std::to_string(::getpid() % 100000);
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    QTemporaryDir dir;
    TMainOptions options;
    std::unique_ptr<TfrmMain> w;
    TVNTTreeNode *maria = nullptr, *ifx = nullptr, *mariaDb = nullptr, *ifxDbNode = nullptr;
    Ref<IVNTConnection> mariaConn, ifxConn;
};

TEST_F(EditorTarget, ATabNamesTheServerItsStatementsChange)
{
    // The keys are the window's shortcuts: they need the active window.
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // Editor 2 is made while the stand-in's database is selected; Editor 1 stays in front.
    Activate(ifxDbNode);
    w->pcSql->setCurrentIndex(1);
    ASSERT_TRUE(w->EditorTabs->actNewEditor->isEnabled());
    w->EditorTabs->actNewEditor->trigger();
    ASSERT_EQ(w->pcSql->count(), 3);
    ASSERT_EQ(w->pcSql->currentIndex(), 1);
    // The tree moves to the MariaDB database, then the user clicks the tab "Editor 2".
    Activate(mariaDb);
    w->pcSql->setCurrentIndex(2);
    TfraSql *f = w->EditorTabs->FraByIndex(2);
    ASSERT_TRUE(f);
    const QString caption = w->pcSql->tabText(2);
    const QString panel = w->sbPanel[1]->text();

    struct Case {
        const char *way;
        std::function<void()> run;
    };
    const std::vector<Case> ways = {
        {"the editor's own action", [&] { f->actSQLExecute->trigger(); }},
        {"Ctrl+E", [&] {
             f->smmoSql->setFocus();
             QTest::keyClick(f->smmoSql, Qt::Key_E, Qt::ControlModifier);
         }},
    };
    int id = 1;
    for (const Case &c : ways) {
        const std::string maria0 = MariaRows(), ifx0 = IfxRows();
        f->smmoSql->setText(QStringLiteral("insert into customer values (%1)").arg(id));
        c.run();
        ASSERT_TRUE(test::WaitFor([&] { return !f->Locked() && (MariaRows() != maria0 || IfxRows() != ifx0); }))
            << c.way << "\n" << w->mmoMessages->toPlainText().toStdString();
        const bool onIfx = IfxRows() != ifx0;
        EXPECT_NE(onIfx, MariaRows() != maria0) << c.way << ": exactly one server took the row";
        // What the tab showed before the run is the server that took the row, and
        // still is afterwards.
        const std::string shown = onIfx ? Context(ifx, ifxDb) : Context(maria, place->Database);
        const std::string db = onIfx ? ifxDb : place->Database;
        EXPECT_TRUE(caption.contains(QString::fromStdString(shown))) << c.way << ": " << caption.toStdString();
        EXPECT_TRUE(panel.startsWith(QString::fromStdString(db + " ("))) << c.way << ": " << panel.toStdString();
        EXPECT_TRUE(w->pcSql->tabText(2).contains(QString::fromStdString(shown))) << w->pcSql->tabText(2).toStdString();
        EXPECT_TRUE(w->sbPanel[1]->text().startsWith(QString::fromStdString(db + " (")))
            << w->sbPanel[1]->text().toStdString();
        ++id;
    }

    // A tree click brings the tab in front to the clicked server, and its caption follows.
    Activate(ifxDbNode);
    Activate(mariaDb);
    EXPECT_EQ(f->Definition(), w->CurDefinition(maria));
    EXPECT_TRUE(w->pcSql->tabText(2).contains(QString::fromStdString(Context(maria, place->Database))))
        << w->pcSql->tabText(2).toStdString();
}

TEST_F(EditorTarget, ATreeClickLeavesAScriptUnderWayOnItsServer)
{
    w->pcSql->setCurrentIndex(1);
    Activate(ifxDbNode);
    TfraSql *f = w->EditorTabs->FraByIndex(1);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->Definition(), w->CurDefinition(ifx));
    f->smmoSql->setText(QStringLiteral("insert into customer values (21);\ninsert into customer values (22);\n"));
    f->actScript->trigger();
    // The first statement runs, the script halts before the second.
    f->ScriptStep();
    ASSERT_TRUE(test::WaitFor([&] { return !f->Locked() && f->RunState() == TfraSql::rsPaused; }))
        << w->mmoMessages->toPlainText().toStdString();
    ASSERT_TRUE(f->ScriptBusy());

    Activate(mariaDb);
    EXPECT_EQ(f->Definition(), w->CurDefinition(ifx)) << "the script keeps its server";
    // The rest of the script runs where it began.
    for (int step = 0; step < 5 && f->RunState() != TfraSql::rsStopped; ++step) {
        f->ScriptStep();
        ASSERT_TRUE(test::WaitFor([&] { return !f->Locked(); }));
    }
    EXPECT_TRUE(test::WaitFor([&] { return IfxRows() == "21;22;"; }))
        << IfxRows() << "\n" << w->mmoMessages->toPlainText().toStdString();
    EXPECT_EQ(MariaRows(), "");
}

} // namespace
