// The main window's terminal tab against a real telnet peer on loopback: the
// "DEFAULT" terminal setting for a host without its own, a host typed by hand
// joining the host history of every host combo (their selections kept), a
// connect while a session is open, the screen cleared when the session ends,
// the definition's host proposed, and the settings action.
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "mainwindow/VNTFtpTab.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainstart_fixture.h"
#include "mainwindow_fixture.h"
#include "support/telnet_peer.h"
#include "ui/VNTEmulVT.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSettingsDlg.h"
#include "workbench/VNTTermPage.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

QStringList ComboItems(QComboBox *c)
{
    QStringList r;
    for (int i = 0; i < c->count(); ++i)
        r << c->itemText(i);
    return r;
}

class MainTerminalTest : public test::TMainStartTest {
protected:
    void SetUp() override
    {
        TMainStartTest::SetUp();
        options.DefinitionsWhenEmpty = false;
        test::AddTreeDefinition("termsrv", "termsrv.example");
        WriteSettings();
        ASSERT_TRUE(peer.Start());
    }
    void TearDown() override
    {
        w.reset();
        TMainStartTest::TearDown();
    }

    test::TTelnetPeer peer;
    std::unique_ptr<TfrmMain> w;
};

TEST_F(MainTerminalTest, SessionsHostHistoryAndSettings)
{
    w = std::make_unique<TfrmMain>(options);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    // The page and its actions are built when the tab first shows.
    EXPECT_EQ(w->TermPage, nullptr);
    EXPECT_EQ(w->actTermConnect, nullptr);
    w->pcProperties->setCurrentWidget(w->tsTerm);
    ASSERT_TRUE(w->TermPage && w->actTermConnect);
    EXPECT_TRUE(w->TermPage->isVisible());
    TTermPage &page = *w->TermPage;
    TSettingsDefinition &s = *w->Settings();
    // The history holds the definitions' hosts from the start.
    ASSERT_TRUE(std::count(s.HostNames.begin(), s.HostNames.end(), "termsrv.example") == 1);
    EXPECT_TRUE(ComboItems(page.cbeHost).contains(QStringLiteral("termsrv.example")));
    EXPECT_FALSE(w->actTermDisconnect->isEnabled());

    // Selecting the server proposes its host.
    TVNTTreeNode *server = test::ChildNamed(w->RootNode(), "termsrv");
    ASSERT_TRUE(server);
    w->vstServer->setCurrentIndex(w->Model->IndexOf(server));
    ASSERT_TRUE(test::WaitUntil([&] { return page.cbeHost->currentText() == QStringLiteral("termsrv.example"); }));

    // The FTP tab's host combo follows the history and keeps its selection.
    QComboBox &other = *w->Ftp()->cbeFtpHost;
    EXPECT_TRUE(ComboItems(&other).contains(QStringLiteral("termsrv.example")));
    other.setCurrentIndex(other.findText(QStringLiteral("termsrv.example")));

    // A host without a setting of its own gets "DEFAULT"; its screen is as large
    // as the tab shows it, and so is the size the peer hears first.
    s.GetTerminals(0)->Rows = 28;
    s.GetTerminals(0)->Cols = 90;
    s.GetTerminals(0)->Keys = 2;
    w->pcProperties->setCurrentWidget(w->tsTerm);
    page.cbeHost->setEditText(QStringLiteral("127.0.0.1"));
    page.edtPort->setText(QString::number(peer.Port()));
    w->actTermConnect->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return w->FTermConnected; }));
    EXPECT_TRUE(w->actTermDisconnect->isEnabled());
    EXPECT_FALSE(w->actTermConnect->isEnabled());
    EXPECT_EQ(page.Term->Keys(), 2);
    const QSize cell = page.Term->CellSize();
    const int cols = page.Term->viewport()->width() / cell.width(),
              rows = page.Term->viewport()->height() / cell.height();
    EXPECT_NE(cols, 90);
    EXPECT_TRUE(test::WaitUntil([&] { return peer.FirstCols() == cols && peer.FirstRows() == rows; }))
        << peer.FirstCols() << "x" << peer.FirstRows() << " for " << cols << "x" << rows;
    EXPECT_EQ(page.Term->Cols(), cols);
    EXPECT_EQ(page.Term->Rows(), rows);
    EXPECT_EQ(std::count(s.HostNames.begin(), s.HostNames.end(), "127.0.0.1"), 1);
    EXPECT_TRUE(ComboItems(page.cbeHost).contains(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(ComboItems(&other).contains(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(other.currentText(), QStringLiteral("termsrv.example"));
    EXPECT_EQ(page.cbeHost->currentText(), QStringLiteral("127.0.0.1"));

    ASSERT_TRUE(test::WaitUntil([&] { return page.Term->ScreenText().join('\n').contains("vnt$"); }));
    page.Term->setFocus();
    QTest::keyClicks(page.Term, QStringLiteral("echo main-$((20+22))"));
    QTest::keyClick(page.Term, Qt::Key_Return);
    ASSERT_TRUE(test::WaitUntil([&] { return page.Term->ScreenText().join('\n').contains("main-42"); }));
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/mainwindow_terminal.png"));

    // While connected, changing the property page's tab leaves the host alone.
    w->pcProperties->setCurrentIndex(0);
    w->pcProperties->setCurrentWidget(w->tsTerm);
    EXPECT_EQ(page.cbeHost->currentText(), QStringLiteral("127.0.0.1"));

    // Connecting while a session is open closes it first.
    page.Connect();
    ASSERT_TRUE(test::WaitUntil([&] { return peer.Sessions() == 2 && w->FTermConnected; }));
    ASSERT_TRUE(test::WaitUntil([&] { return page.Term->ScreenText().join('\n').contains("vnt$"); }));

    // The session ends: the screen is cleared and "Verbinden" offered again.
    w->actTermDisconnect->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return !w->FTermConnected; }));
    EXPECT_TRUE(w->actTermConnect->isEnabled());
    EXPECT_FALSE(w->actTermDisconnect->isEnabled());
    EXPECT_EQ(page.Term->ScreenText().join(QString()), QString());

    int shownPage = -1;
    prompter->dialogs.push_back([&](QDialog &d) {
        shownPage = dynamic_cast<TfrmSettings &>(d).InitialPage();
        return int(QDialog::Rejected);
    });
    w->actTermSettings->trigger();
    EXPECT_EQ(shownPage, 4);
}

} // namespace
