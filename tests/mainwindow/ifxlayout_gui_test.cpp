// The main window over the Informix engine and its client stand-in, judged by what
// the user sees and by the stand-in's catalogue: a failed script's long error line
// leaves the window's and the tree's widths alone, a script run while the database
// node is closed asks nothing, the dependency tab shows both lists with their
// columns apart, and "DB löschen" first closes the program's own sessions on the
// database, which the server would otherwise refuse.
#include "bench/ifx_bench_server.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/informix/VNTInformix.h"
#include "mainwindow/VNTDependThread.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "ifx_standin_fixture.h"
#include "mainwindow_fixture.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>

using namespace vnt;

namespace {

using vnt::test::ChildNamed;
using vnt::test::WaitUntil;

class IfxMainLayout : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPrompter(prompter);
        root = test::StandInMainOptions("ol_lay", "lay", "lay-pw", "Stand-in", dir, options,
                                        [](TSettingsDefinition &s) { s.TreeWidth = 35; });
        ASSERT_FALSE(root.empty());
        w = std::make_unique<TfrmMain>(options);
        w->move(20, 20);
        w->resize(900, 650);
        w->show();
        QTest::qWait(20);
        server = w->ServerNode("Stand-in");
        ASSERT_TRUE(server && w->DoConnect(server)) << w->mmoMessages->toPlainText().toStdString();
        conn = w->CurConnection(server);
        for (const char *sql : {"create database laydb with log", "create table stock (id integer, qty integer)",
                                "create view low_stock as select id from stock where qty < 5"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        w->RefreshDB(server);
        database = ChildNamed(server, "laydb");
        ASSERT_TRUE(database);
    }
    void TearDown() override
    {
        if (w)
            w->ShutDown();
        w.reset();
        conn = nullptr;
        SetPrompter(nullptr);
        std::error_code ec;
        if (!root.empty())
            std::filesystem::remove_all(root, ec);
    }
    // An editor tab on the database, its text run as the user runs it.
    TfraSql *Run(const QString &text)
    {
        w->FocusNode(database);
        w->ActivateNode(database, false);
        TfraSql *f = w->EditorTabs->CurFra();
        if (!f)
            return nullptr;
        w->pcSql->setCurrentWidget(f);
        f->smmoSql->setText(text);
        bool done = false;
        f->OnJobDone = [&done](int, const QString &) { done = true; };
        f->actSQLExecute->trigger();
        const bool ended = WaitUntil([&] { return done && !f->Locked() && f->TrackerIdle(); }, 30000);
        f->OnJobDone = nullptr;
        if (!ended)
            return nullptr;
        QTest::qWait(1); // the tree's queued changes
        QCoreApplication::processEvents();
        return f;
    }
    bool DatabaseListed(const char *name)
    {
        TData rows;
        TStringList info;
        conn->SelectResult(std::string("select count(*) from sysmaster:sysdatabases where name = '") + name + "'", rows,
                           info);
        return rows.size() == 2 && rows[1][0] == "1";
    }

    QTemporaryDir dir;
    std::string root;
    std::shared_ptr<TVNTScriptedPrompter> prompter = std::make_shared<TVNTScriptedPrompter>();
    TMainOptions options;
    std::unique_ptr<TfrmMain> w;
    TVNTTreeNode *server = nullptr;
    TVNTTreeNode *database = nullptr;
    Ref<IVNTConnection> conn;
};

TEST_F(IfxMainLayout, AFailedScriptsLongErrorLineKeepsTheWindowAndTheTreeWidths)
{
    const int windowWidth = w->width();
    const int treeWidth = w->vstServer->width();
    ASSERT_GT(treeWidth, 200);
    // The second statement fails on a table with a long name: its error line is far
    // wider than the editor.
    const QString missing = QStringLiteral("no_such_table_") + QString(100, QLatin1Char('x'));
    TfraSql *f = Run(QStringLiteral("select * from stock;\nselect * from %1;\nselect * from stock;").arg(missing));
    ASSERT_TRUE(f);
    ASSERT_TRUE(WaitUntil([&] { return f->lblInfo->text().contains(QStringLiteral("no_such_table_")); }))
        << f->lblInfo->text().toStdString();
    QTest::qWait(1);
    QCoreApplication::processEvents();
    EXPECT_GT(f->lblInfo->fontMetrics().horizontalAdvance(f->lblInfo->text()), windowWidth);
    EXPECT_EQ(w->width(), windowWidth);
    EXPECT_EQ(w->vstServer->width(), treeWidth);
    EXPECT_LE(w->minimumSizeHint().width(), windowWidth);
    // The line asks no more room than the editor has, and leaves the panels beside it alone.
    EXPECT_LE(f->minimumSizeHint().width(), windowWidth);
    EXPECT_LE(f->lblInfo->geometry().right(), f->sbInfo->geometry().left());
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/ifx_failed_script.png"));
}

TEST_F(IfxMainLayout, AScriptWithTheDatabaseClosedAsksNothingAndItsObjectsAreListedLater)
{
    ASSERT_FALSE(w->IsExpanded(database));
    TfraSql *f = Run(QStringLiteral("create table orders (id integer, total integer);\n"
                                    "create trigger trg_orders_ins insert on orders for each row "
                                    "(insert into stock values (1, 1));"));
    ASSERT_TRUE(f);
    EXPECT_TRUE(f->lblInfo->text().indexOf(QStringLiteral("Fehler")) < 0) << f->lblInfo->text().toStdString();
    for (const auto &a : prompter->asked)
        ADD_FAILURE() << "asked: " << a.text.toStdString();
    // Opened later, the folders list what the script made.
    TVNTTreeNode *tables = ChildNamed(database, "Tabellen");
    TVNTTreeNode *triggers = ChildNamed(database, "Trigger");
    ASSERT_TRUE(tables && triggers);
    w->FocusNode(tables);
    w->RefreshFolder(tables);
    w->FocusNode(triggers);
    w->RefreshFolder(triggers);
    EXPECT_TRUE(ChildNamed(tables, "orders"));
    EXPECT_TRUE(ChildNamed(triggers, "trg_orders_ins"));
}

TEST_F(IfxMainLayout, TheDependencyTabShowsBothListsWithTheirColumnsApart)
{
    TVNTTreeNode *views = ChildNamed(database, "Views");
    ASSERT_TRUE(views);
    w->FocusNode(views);
    w->RefreshFolder(views);
    TVNTTreeNode *view = ChildNamed(views, "low_stock");
    ASSERT_TRUE(view);
    w->DependThread()->TimeLimitMs = 60000;
    w->pcProperties->setCurrentIndex(1);
    w->FocusNode(view);
    w->ActivateNode(view, false);
    ASSERT_TRUE(WaitUntil([&] { return w->lbDependLeft->count() == 1; }, 15000))
        << w->lblDependLeft->text().toStdString();
    QCoreApplication::processEvents();
    // Both lists take a part of the tab, the right one too.
    EXPECT_GE(w->lbDependLeft->width(), 100);
    EXPECT_GE(w->lbDependRight->width(), 100);
    // Kind, time, owner and name each stand apart, however long each is.
    const QString line = w->lbDependLeft->item(0)->text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\[[^\]]+\] +\S.* +'[^']+'\. +stock$)")).match(line).hasMatch())
        << line.toStdString();
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/ifx_dependencies.png"));
}

TEST(DependLines, EveryColumnStandsApartFromTheNext)
{
    struct TCase {
        const char *name, *owner, *object, *kind, *created;
        std::string line;
    };
    const TCase cases[] = {
        {"short parts are filled", "o", "t", "VIEW", "2026-01-01", "[VIEW]  2026-01-01 'o'.                t"},
        {"long parts keep one blank", "shop", "customer", "FOREIGN KEY", "2026-12-15 07:19:44",
         "[FOREIGN KEY] 2026-12-15 07:19:44 'shop'." + std::string(13, ' ') + "customer"},
        {"parts of just their width", "owner_of_thirteen", "n", "123456", "12345678901",
         "[123456] 12345678901 'owner_of_thirteen'. n"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(TDependThread::ResultLine(c.owner, c.object, c.kind, c.created), c.line) << c.name;
}

TEST_F(IfxMainLayout, DropDatabaseClosesTheProgramsOwnSessionsOnItFirst)
{
    // An editor tab has worked in the database: its thread's session holds it open.
    TfraSql *f = Run(QStringLiteral("select * from stock"));
    ASSERT_TRUE(f);
    // The stand-in refuses the drop, as the server does, while that session has it open.
    EXPECT_EQ(conn->Drop("DBSchema", "laydb"), -425);
    ASSERT_TRUE(DatabaseListed("laydb"));
    w->FocusNode(database);
    w->ActivateNode(database, false);
    w->SetPermission();
    ASSERT_TRUE(w->actDropDB->isEnabled());
    prompter->asked.clear();
    prompter->answers = {mrYes};
    w->actDropDB->trigger();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_FALSE(DatabaseListed("laydb")) << w->mmoMessages->toPlainText().toStdString();
    EXPECT_FALSE(ChildNamed(server, "laydb"));
    EXPECT_FALSE(w->mmoMessages->toPlainText().contains(QStringLiteral("-425")));
}

} // namespace
