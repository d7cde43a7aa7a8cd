// The monitoring pieces of the main window on the private MariaDB server: the
// database sizes appear as rows after connecting and go with the disconnect,
// the statistics menu lists the engine's statistics, the health window opens
// from its action, the system variables dialog shows the engine's columns and
// the log chooser treats "Übernehmen" without a choice as cancelling.
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "mainwindow/VNTSchemaFile.h"
#include "tools/VNTHealth.h"
#include "tools/VNTHealthTools.h"
#include "tools/VNTLogAuswahl.h"
#include "tools/VNTSysVariablen.h"
#include "mariadbtool_fixture.h"
#include "tools_fixture.h"
#include "ui/VNTGrids.h"
#include "ui/VNTPrompter.h"

#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

QTreeWidgetItem *SizeRow(QTreeWidget *view, const std::string &server, const QString &database)
{
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = view->topLevelItem(i);
        if (row->text(0).toStdString() == server && row->text(1) == database)
            return row;
    }
    return nullptr;
}

TEST(HealthMainWindow, SizesStatisticsVariablesAndLogsFromTheMenus)
{
    auto place = test::MakeMariaDbPlace("hmain");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    place->Conn->ExecDirect("CREATE TABLE `" + place->Database + "`.t (id INT, v VARCHAR(200))");
    place->Conn->ExecDirect("INSERT INTO `" + place->Database + "`.t VALUES (1, REPEAT('x', 200))");
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir dir;
    TMainOptions options;
    ASSERT_TRUE(test::MainOptionsIn(dir, options));
    {
        TfrmMain w(options);
        InstallHealthActions(w);
        w.show();
        TVNTTreeNode *server = w.ServerNode(place->DefName);
        ASSERT_TRUE(server);
        ASSERT_TRUE(w.DoConnect(server)) << w.mmoMessages->toPlainText().toStdString();
        // The monitoring actions work from a node under the server.
        TVNTTreeNode *database = nullptr;
        for (int i = 0; i < server->ChildCount() && !database; ++i)
            if (TfrmMain::NodeInfo(server->Child(i))->Database == place->Database)
                database = server->Child(i);
        ASSERT_TRUE(database);
        w.FocusNode(database);
        w.SetPermission();

        // Database sizes: a row per database, sampled at once.
        auto *view = w.findChild<QTreeWidget *>(QStringLiteral("vstInfo"));
        ASSERT_TRUE(view);
        EXPECT_GT(DBSizeRows(w, place->DefName), 1);
        QTreeWidgetItem *row = SizeRow(view, place->DefName, QString::fromStdString(place->Database));
        QStringList shown;
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            shown << view->topLevelItem(i)->text(0) + QLatin1Char('/') + view->topLevelItem(i)->text(1);
        ASSERT_TRUE(row) << shown.join(QLatin1Char(' ')).toStdString();
        ASSERT_TRUE(test::WaitFor([&] { return row->text(3) != QStringLiteral("0 B") && !row->text(3).isEmpty(); }));
        EXPECT_FALSE(row->text(2).isEmpty());
        auto *tabs = w.findChild<QTabWidget *>(QStringLiteral("pcInfo"));
        ASSERT_TRUE(tabs);
        tabs->setCurrentWidget(view);
        w.grab().save(QStringLiteral(VNT_BINARY_DIR "/health_dbsize.png"));

        // Statistics: the engine's entries follow the health action.
        ASSERT_TRUE(w.miStatistik->isEnabled());
        emit w.miStatistik->aboutToShow();
        EXPECT_TRUE(w.miStatistik->findChild<QAction *>(QStringLiteral("SERVERSTAT0")));

        // The health window from its action.
        ASSERT_TRUE(w.actHealth->isVisible() && w.actHealth->isEnabled());
        w.actHealth->trigger();
        ASSERT_EQ(TfrmHealth::Windows().size(), 1u);
        TfrmHealth::Windows()[0]->close();
        ASSERT_TRUE(test::WaitFor([] { return TfrmHealth::Windows().empty(); }));

        // System variables: the engine's three columns, values filled, nothing editable.
        ASSERT_TRUE(w.actVariablen->isVisible());
        int columns = 0, rows = 0;
        QString first;
        prompter->dialogs.push_back([&](QDialog &d) {
            auto &dlg = dynamic_cast<TfrmSysVariablen &>(d);
            dlg.show();
            columns = dlg.sgVariables->ColCount();
            rows = dlg.sgVariables->RowCount();
            first = dlg.sgVariables->GetCells(0, 1);
            EXPECT_FALSE(dlg.actUebernehmen->isEnabled());
            dlg.grab().save(QStringLiteral(VNT_BINARY_DIR "/health_sysvars.png"));
            return int(QDialog::Rejected);
        });
        w.actVariablen->setEnabled(true);
        w.actVariablen->trigger();
        EXPECT_EQ(columns, 3);
        EXPECT_GT(rows, 50);
        EXPECT_FALSE(first.isEmpty());

        // Log chooser: without a selection "Übernehmen" cancels.
        int result = -1;
        prompter->dialogs.push_back([&](QDialog &d) {
            auto &dlg = dynamic_cast<TfrmLogAuswahl &>(d);
            dlg.show();
            dlg.lbLogFiles->clearSelection();
            dlg.actUebernehmen->trigger();
            result = dlg.result();
            return result;
        });
        w.actBinLog->setEnabled(true);
        w.actBinLog->trigger();
        EXPECT_EQ(result, int(QDialog::Rejected));

        // A disconnect takes the server's rows and its job along.
        place->Conn->Disconnect();
        ASSERT_TRUE(test::WaitFor([&] { return DBSizeRows(w, place->DefName) == 0; }));
        EXPECT_EQ(SizeRow(view, place->DefName, QString::fromStdString(place->Database)), nullptr);
        w.ShutDown();
    }
    SetPrompter(nullptr);
    // The window is gone: connecting and disconnecting its server's shared connection
    // again never reaches it.
    ASSERT_EQ(place->Conn->connect("", 0), 0);
    place->Drop();
}

// The system variables grid draws its rows alternately (odd rows silver, even rows
// the grid's colour), the current row highlighted; the log chooser's "Übernehmen"
// takes the chosen log once per click.
TEST(HealthMainWindow, VariableRowsAlternateAndTheLogChooserTakesOneChoicePerClick)
{
    auto place = test::MakeMariaDbPlace("hvars");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    auto *vars = vntCreateForm<TfrmSysVariablen>();
    vars->SetConn(place->Conn);
    vars->resize(700, 500);
    vars->show();
    QCoreApplication::processEvents();
    TVNTStringGrid *grid = vars->sgVariables;
    ASSERT_GT(grid->RowCount(), 5);
    grid->SetCurrent(1, 1);
    QCoreApplication::processEvents();
    const QImage shot = grid->viewport()->grab().toImage();
    auto background = [&](int row, int col) {
        const QRect r = grid->visualRect(grid->model()->index(row, col));
        return QColor(shot.pixel(r.right() - 3, r.bottom() - 2));
    };
    EXPECT_EQ(background(3, 1), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(background(2, 1), grid->palette().color(QPalette::Base));
    // The current row highlighted, its selected cell in the hot-light colour.
    EXPECT_EQ(background(1, 2), grid->palette().color(QPalette::Highlight));
    EXPECT_EQ(background(1, 1), grid->palette().color(QPalette::Link));
    vars->grab().save(QStringLiteral(VNT_BINARY_DIR "/health_sysvars_rows.png"));
    vars->Destroy();

    auto *logs = vntCreateForm<TfrmLogAuswahl>();
    logs->SetConn(place->Conn);
    logs->show();
    QCoreApplication::processEvents();
    ASSERT_GT(logs->lbLogFiles->count(), 0);
    int taken = 0;
    QObject::connect(logs, &QDialog::accepted, [&] { ++taken; });
    logs->lbLogFiles->setCurrentRow(0);
    QTest::mouseClick(logs->btnUebernehmen, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(logs->ChosenFile, logs->lbLogFiles->item(0)->text());
    logs->Destroy();
    place->Drop();
}

// The information panes: a server the user focuses shows its database sizes
// below the inspector; the server's description asked for through
// "Informationen" shows in the list below the tree and stays there, also when
// the rules run again (the tree getting the focus back from the popup menu).
class HealthInfoPane : public test::TMariaDbToolTest {
protected:
    void SetUp() override { SetUpPlace("hinfo"); }
};

TEST_F(HealthInfoPane, ServerNodeShowsSizesAndInformationenShowsItsList)
{
    TVNTTreeNode *database = ConnectMain([](TfrmMain &m) { InstallHealthActions(m); });
    ASSERT_TRUE(database && main->tsDBSize && main->pcInfo);
    TVNTTreeNode *server = database->Parent();
    TfrmMain &w = *main;
    // As the user does: a click on a node in the tree, which activates it.
    const auto focus = [&](TVNTTreeNode *node) {
        const int before = w.Activations();
        w.vstServer->setFocus();
        w.vstServer->setCurrentIndex(w.Model->IndexOf(node));
        return test::WaitFor([&] { return w.Activations() > before && w.FocusedNode() == node; });
    };

    // The list under the tree and the sizes under the inspector are both in sight.
    ASSERT_TRUE(focus(database));
    w.actInfos->trigger();
    const QString databaseList = w.mmoInfo->toPlainText();
    EXPECT_FALSE(databaseList.isEmpty());
    EXPECT_TRUE(w.mmoInfo->isVisible());

    ASSERT_TRUE(focus(server));
    EXPECT_TRUE(w.pcInfo->isVisible());
    EXPECT_EQ(w.pcInfo->currentWidget(), w.tsDBSize);
    EXPECT_TRUE(w.pcInfo->isTabVisible(w.pcInfo->indexOf(w.tsDBSize)));
    EXPECT_EQ(w.mmoInfo->toPlainText(), databaseList) << "the list stays until another is read";
    ASSERT_TRUE(w.actInfos->isEnabled());
    w.mmoInfo->clear();
    w.actInfos->trigger();
    // The description of the server's own session.
    std::string session;
    w.CurConnection(server)->GetSessionID(session);
    const QString shown = w.mmoInfo->toPlainText();
    EXPECT_TRUE(shown.contains(QString::fromStdString("SESSION-ID: " + session))) << shown.toStdString();
    w.SetPermission();
    EXPECT_EQ(w.mmoInfo->toPlainText(), shown) << "the rules running again keep the list";
    EXPECT_EQ(w.pcInfo->currentWidget(), w.tsDBSize);
    w.grab().save(QStringLiteral(VNT_BINARY_DIR "/server_informationen.png"));
}

} // namespace
