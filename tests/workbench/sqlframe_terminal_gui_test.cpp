// The SQL editor frame's terminal page against a real telnet peer on loopback:
// the host list, the definition's host proposed, the host's own terminal setting
// applied (the peer sees its screen size), a connected host remembered once, the
// buttons through a session that the peer ends, and the settings button.
#include "dialogs_fixture.h"

#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "support/fake_engine.h"
#include "support/telnet_peer.h"
#include "ui/VNTEmulVT.h"
#include "ui/VNTPageControl.h"
#include "workbench/VNTSettingsDlg.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTTermPage.h"
#include "workbench_fixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <algorithm>

using namespace vnt;

namespace {

class SqlFrameTerminalTest : public test::DialogFixture {
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        SetGlobalSettings(std::make_unique<TSettingsDefinition>());
        GlobalSettings()->HostNames = {"dbhost1", "dbhost2"};
        conn = Ref<test::TFakeConnection>(TVNTObject::Create<test::TFakeConnection>());
        TServerDefinitionV1::SetBinder([c = conn](TServerDefinitionV1 &) {
            TServerDefinitionV1::Binding b;
            b.Connection = Ref<IUnknown>(static_cast<IUnknown *>(c.get()));
            b.GetAsString = [](const std::string &key) { return key == "HOSTNAME" ? std::string("dbhost2") : ""; };
            return b;
        });
        def = std::make_unique<TServerDefinitionV1>();
        def->DefName = "term server";
        def->InitConnection();
        ASSERT_TRUE(peer.Start());
    }
    void TearDown() override
    {
        frame.reset();
        def.reset();
        TServerDefinitionV1::SetBinder({});
        SetGlobalSettings(nullptr);
        DialogFixture::TearDown();
    }
    TTermPage &Open()
    {
        frame = std::make_unique<TfraSql>();
        frame->resize(900, 650);
        frame->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        frame->Init();
        frame->CheckDefinition(def.get());
        // The page is built when the user first turns to it, and stays.
        EXPECT_EQ(frame->TermPage, nullptr);
        frame->pcSql->setCurrentIndex(1);
        EXPECT_NE(frame->TermPage, nullptr);
        frame->pcSql->setCurrentIndex(0);
        return *frame->TermPage;
    }
    QStringList Items(QComboBox *c)
    {
        QStringList r;
        for (int i = 0; i < c->count(); ++i)
            r << c->itemText(i);
        return r;
    }
    void ConnectTo(TTermPage &page, const QString &host)
    {
        page.cbeHost->setEditText(host);
        // Typed into the port field, as the user does before "Verbinden".
        frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get()));
        page.edtPort->setFocus();
        page.edtPort->setText(QString::number(peer.Port()));
        page.btnConnect->click();
        ASSERT_TRUE(test::WaitUntil([&] { return page.Connected(); }));
        // What the user types next goes to the session.
        EXPECT_TRUE(test::WaitUntil([&] { return page.Term->hasFocus(); }))
            << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    }

    test::TTelnetPeer peer;
    Ref<test::TFakeConnection> conn;
    std::unique_ptr<TServerDefinitionV1> def;
    std::unique_ptr<TfraSql> frame;
};

TEST_F(SqlFrameTerminalTest, ConnectsWithTheHostsSettingAndRemembersTheHostOnce)
{
    // The setting of "localhost" serves the host typed as LOCALHOST.
    auto own = std::make_unique<TTermSetting>();
    own->Host = "localhost";
    own->Rows = 30;
    own->Cols = 90;
    own->Keys = 2;
    GlobalSettings()->AddTerminal(std::move(own));

    TTermPage &page = Open();
    EXPECT_EQ(Items(page.cbeHost), QStringList({"dbhost1", "dbhost2"}));
    EXPECT_EQ(page.cbeHost->currentText(), QStringLiteral("dbhost2")) << "the definition's host";
    EXPECT_EQ(page.edtPort->text(), QStringLiteral("telnet"));
    EXPECT_FALSE(page.actDisconnect->isEnabled());

    // Leaving the SQL page aims an idle terminal at the definition's host again.
    page.cbeHost->setCurrentIndex(0);
    frame->pcSql->setCurrentIndex(1);
    EXPECT_EQ(page.cbeHost->currentText(), QStringLiteral("dbhost2"));

    ConnectTo(page, QStringLiteral("LOCALHOST"));
    // The setting is the host's; the screen is as large as the page shows it, and
    // the peer hears that size first.
    EXPECT_EQ(page.Term->Keys(), 2);
    const QSize cell = page.Term->CellSize();
    const int cols = page.Term->viewport()->width() / cell.width(),
              rows = page.Term->viewport()->height() / cell.height();
    EXPECT_TRUE(test::WaitUntil([&] { return peer.FirstCols() == cols && peer.FirstRows() == rows; }))
        << peer.FirstCols() << "x" << peer.FirstRows() << " for " << cols << "x" << rows;
    EXPECT_TRUE(page.actDisconnect->isEnabled());
    EXPECT_FALSE(page.actConnect->isEnabled());
    EXPECT_EQ(GlobalSettings()->HostNames, (std::vector<std::string>{"dbhost1", "dbhost2", "LOCALHOST"}));
    ASSERT_TRUE(test::WaitUntil([&] { return page.Term->ScreenText().join('\n').contains("vnt$"); }));
    QTest::keyClicks(page.Term, QStringLiteral("echo frame-$((40+2))"));
    QTest::keyClick(page.Term, Qt::Key_Return);
    ASSERT_TRUE(test::WaitUntil([&] { return page.Term->ScreenText().join('\n').contains("frame-42"); }));
    frame->grab().save(QStringLiteral(VNT_BINARY_DIR "/sqlframe_terminal.png"));

    // A connected terminal keeps its host when the pages change or the definition does.
    frame->pcSql->setCurrentIndex(0);
    frame->pcSql->setCurrentIndex(1);
    frame->pcSqlChanging();
    EXPECT_EQ(page.cbeHost->currentText(), QStringLiteral("LOCALHOST"));

    // The peer goes away: "Verbinden" is offered again, "Trennen" no longer.
    peer.DropClient();
    ASSERT_TRUE(test::WaitUntil([&] { return !page.Connected(); }));
    EXPECT_TRUE(page.actConnect->isEnabled());
    EXPECT_FALSE(page.actDisconnect->isEnabled());
    EXPECT_TRUE(page.Term->ScreenText().join('\n').contains("frame-42")) << "the frame keeps the screen";

    // Connecting again does not list the host twice; the list is compared without regard to case.
    ConnectTo(page, QStringLiteral("localhost"));
    EXPECT_EQ(GlobalSettings()->HostNames, (std::vector<std::string>{"dbhost1", "dbhost2", "LOCALHOST"}));
    // Closing the frame ends its session.
    frame->Close();
    EXPECT_FALSE(page.Term->IsConnected());
}

TEST_F(SqlFrameTerminalTest, FailedConnectIsReportedAndSettingsOpenOnTheTelnetPage)
{
    TTermPage &page = Open();
    page.cbeHost->setEditText(QStringLiteral("127.0.0.1"));
    page.edtPort->setText(QStringLiteral("no-such-service"));
    page.btnConnect->click();
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_TRUE(prompter->asked[0].text.contains(QStringLiteral("no-such-service")));
    EXPECT_TRUE(page.actConnect->isEnabled());
    EXPECT_FALSE(page.Connected());
    EXPECT_EQ(GlobalSettings()->HostNames.size(), 2u);

    int shownPage = -1;
    prompter->dialogs.push_back([&](QDialog &d) {
        shownPage = dynamic_cast<TfrmSettings &>(d).InitialPage();
        return int(QDialog::Rejected);
    });
    page.btnSettings->click();
    EXPECT_EQ(shownPage, 4);
}

} // namespace
