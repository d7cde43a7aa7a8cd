// Routines left in their debug version are offered for restore when the server
// is connected again: the main window lists them, and one answer puts each
// original back, judged by the server's SHOW CREATE.
#include "mainwindow/VNTDebugLeftovers.h"
#include "mariadbtool_fixture.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

using namespace vnt;

namespace debugleftovers_mariadb_test {

class DebugLeftovers : public test::TMariaDbToolTest {
protected:
    void SetUp() override { SetUpPlace("leftover"); }
};

} // namespace debugleftovers_mariadb_test
using namespace ::debugleftovers_mariadb_test;

// Alone on the server: it lists and restores the debug versions of every database.
TEST_F(DebugLeftovers, TheNextConnectOffersTheOriginalsBack)
{
    ASSERT_EQ(place->Conn->InstallRepository(), 0);
    Exec("CREATE PROCEDURE left_twice(IN p INT, OUT r INT)\nBEGIN\n  SET r = p * 2;\nEND");
    const std::string before = test::FirstValue(*place->Conn, "SHOW CREATE PROCEDURE left_twice", 2);
    // Made by a program that has gone since.
    ASSERT_EQ(other->CreateDebugVersion("Proc_Proc", "left_twice", 0), 0);
    other->Disconnect();
    other = nullptr;
    place->Conn->Disconnect();

    QStringList offered;
    prompter->dialogs.push_back([&](QDialog &d) {
        auto *dlg = dynamic_cast<TfrmDebugLeftovers *>(&d);
        if (!dlg)
            return int(QDialog::Rejected);
        for (int i = 0; i < dlg->lbRoutines->count(); ++i)
            offered << dlg->lbRoutines->item(i)->text();
        dlg->show();
        dlg->grab().save(QStringLiteral(VNT_BINARY_DIR "/debug_leftovers.png"));
        dlg->btnRestore->click();
        return dlg->result();
    });
    ASSERT_NE(ConnectMain([](TfrmMain &) {}), nullptr);
    ASSERT_TRUE(offered.contains(QString::fromStdString(place->Database) +
                                 QStringLiteral(".left_twice (Prozedur, Debug-Version)")))
        << offered.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(main->mmoMessages->toPlainText().contains(QStringLiteral("Originalversion wiederhergestellt")))
        << main->mmoMessages->toPlainText().toStdString();
    ASSERT_EQ(place->Conn->SelectDB(place->Database), 0);
    EXPECT_EQ(test::FirstValue(*place->Conn, "SHOW CREATE PROCEDURE left_twice", 2), before);
    EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT COUNT(*) FROM vnt_tab3"), "0");
}
