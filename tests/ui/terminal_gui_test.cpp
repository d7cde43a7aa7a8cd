// The VT terminal against a real telnet peer on loopback (a shell on a pseudo-
// terminal): text on the screen, a full-screen program, the window size the peer
// sees, the keys each function-key set sends, sessions that end from either side,
// connects given up before they complete, a password typed at a login prompt; and the screen's own handling of received
// text: colours, line ends, scroll-back, selection.
#include "core/VNTLog.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLog.h"
#include "support/telnet_peer.h"
#include "ui/VNTEmulVT.h"
#include "ui/VNTTelnet.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace vnt;
using vnt::test::TTelnetPeer;

namespace {

bool WaitFor(const std::function<bool()> &cond, int ms = 20000)
{
    return QTest::qWaitFor(cond, ms);
}

bool ScreenHas(const TnEmulVT &t, const QString &text)
{
    return t.ScreenText().join(QLatin1Char('\n')).contains(text);
}

class TerminalTest : public ::testing::Test {
protected:
    // Connects a shown terminal to the peer and waits for the shell's prompt.
    void Open(TTelnetPeer::TOptions options = {}, const QString &ready = QStringLiteral("vnt$"))
    {
        peer = std::make_unique<TTelnetPeer>(std::move(options));
        ASSERT_TRUE(peer->Start());
        term = std::make_unique<TnEmulVT>();
        term->OnSessionConnected = [this](TnEmulVT *) { ++connects; };
        term->OnSessionClosed = [this](TnEmulVT *, const QString &error) {
            ++closes;
            lastError = error;
        };
        term->resize(term->sizeHint());
        term->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(term.get()));
        term->setFocus();
        term->HostName = QStringLiteral("127.0.0.1");
        term->Port = QString::number(peer->Port());
        term->Connect();
        ASSERT_TRUE(WaitFor([this] { return connects == 1; }));
        ASSERT_TRUE(WaitFor([&] { return ScreenHas(*term, ready); })) << term->ScreenText().join('\n').toStdString();
    }
    void Type(const QString &text)
    {
        QTest::keyClicks(term.get(), text);
        QTest::keyClick(term.get(), Qt::Key_Return);
    }

    std::unique_ptr<TTelnetPeer> peer;
    std::unique_ptr<TnEmulVT> term;
    int connects = 0;
    int closes = 0;
    QString lastError;
};

TEST_F(TerminalTest, ShellRunsCommandsAndAFullScreenProgram)
{
    Open();
    Type(QStringLiteral("echo hello-$((6*7))"));
    ASSERT_TRUE(WaitFor([&] { return ScreenHas(*term, QStringLiteral("hello-42")); }));
    term->grab().save(QStringLiteral(VNT_BINARY_DIR "/terminal_shell.png"));

    // vi takes the whole (alternate) screen and gives the shell's screen back.
    Type(QStringLiteral("vi -u NONE -i NONE"));
    ASSERT_TRUE(WaitFor([&] {
        const QStringList rows = term->ScreenText();
        return rows.size() > 3 && rows.at(1).startsWith(QLatin1Char('~')) && rows.at(2).startsWith(QLatin1Char('~'));
    })) << term->ScreenText().join('\n').toStdString();
    EXPECT_FALSE(ScreenHas(*term, QStringLiteral("hello-42")));
    QTest::keyClicks(term.get(), QStringLiteral("ifull screen"));
    QTest::keyClick(term.get(), Qt::Key_Escape);
    ASSERT_TRUE(WaitFor([&] { return term->ScreenText().at(0) == QStringLiteral("full screen"); }));
    term->grab().save(QStringLiteral(VNT_BINARY_DIR "/terminal_vi.png"));
    Type(QStringLiteral(":q!"));
    ASSERT_TRUE(WaitFor([&] { return ScreenHas(*term, QStringLiteral("hello-42")); }))
        << term->ScreenText().join('\n').toStdString();
    EXPECT_FALSE(ScreenHas(*term, QStringLiteral("full screen")));
}

TEST_F(TerminalTest, PeerSeesEveryNewScreenSize)
{
    Open();
    ASSERT_TRUE(WaitFor([&] { return peer->Cols() == term->Cols() && peer->Rows() == term->Rows(); }));

    // The window grows: the screen follows it and the peer is told.
    const QSize cell = term->CellSize();
    term->resize(term->width() + 20 * cell.width(), term->height() + 6 * cell.height());
    const int cols = term->Cols(), rows = term->Rows();
    ASSERT_GT(cols, 80);
    ASSERT_TRUE(WaitFor([&] { return peer->Cols() == cols && peer->Rows() == rows; }));
    Type(QStringLiteral("stty size"));
    ASSERT_TRUE(WaitFor([&] { return ScreenHas(*term, QStringLiteral("%1 %2").arg(rows).arg(cols)); }));

    // A size set by the settings reaches the program in the same way.
    term->SetRows(30);
    term->SetCols(100);
    Type(QStringLiteral("clear; stty size"));
    ASSERT_TRUE(WaitFor([&] { return ScreenHas(*term, QStringLiteral("30 100")); }))
        << term->ScreenText().join('\n').toStdString();
}

// The settings give a shown terminal 80x25 as it connects (as the terminal page
// applies the host's setting): the peer's first size is still the one the window
// shows, and the screen is as large.
TEST_F(TerminalTest, TheConnectAnnouncesTheSizeTheWindowShows)
{
    peer = std::make_unique<TTelnetPeer>();
    ASSERT_TRUE(peer->Start());
    term = std::make_unique<TnEmulVT>();
    term->OnSessionConnected = [this](TnEmulVT *) { ++connects; };
    term->OnSetting = [](TnEmulVT *t, const QString &) {
        t->SetRows(25);
        t->SetCols(80);
    };
    const QSize cell = term->CellSize();
    term->resize(term->sizeHint() + QSize(45 * cell.width(), 5 * cell.height()));
    term->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(term.get()));
    const int cols = term->viewport()->width() / cell.width(), rows = term->viewport()->height() / cell.height();
    ASSERT_GE(cols, 120);
    ASSERT_GE(rows, 29);
    term->HostName = QStringLiteral("127.0.0.1");
    term->Port = QString::number(peer->Port());
    term->RestoreOptions();
    term->Connect();
    ASSERT_TRUE(WaitFor([this] { return connects == 1 && peer->FirstCols() != 0; }));
    EXPECT_EQ(peer->FirstCols(), cols);
    EXPECT_EQ(peer->FirstRows(), rows);
    EXPECT_EQ(term->Cols(), cols);
    EXPECT_EQ(term->Rows(), rows);
    ASSERT_TRUE(WaitFor([&] { return ScreenHas(*term, QStringLiteral("vnt$")); }));
    term->setFocus();
    Type(QStringLiteral("stty size"));
    EXPECT_TRUE(WaitFor([&] { return ScreenHas(*term, QStringLiteral("%1 %2").arg(rows).arg(cols)); }))
        << term->ScreenText().join('\n').toStdString();
}

TEST_F(TerminalTest, KeysReachThePeerAsTheFunctionKeySetSays)
{
    Open();
    Type(QStringLiteral("exec cat -v"));
    struct Case {
        const char *name;
        int keys;
        bool upper;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char *text; // typed after the key, when any
        const char *shown;
    };
    const Case cases[] = {
        {"VT100 F1", 1, false, Qt::Key_F1, Qt::NoModifier, "", "^[OP"},
        {"VT100 F5", 1, false, Qt::Key_F5, Qt::NoModifier, "", "^[[15~"},
        {"SCO F1", 0, false, Qt::Key_F1, Qt::NoModifier, "", "^[[M"},
        {"SCO F12", 0, false, Qt::Key_F12, Qt::NoModifier, "", "^[[X"},
        {"A11 F3", 2, false, Qt::Key_F3, Qt::NoModifier, "", "^[[003q"},
        {"cursor up", 1, false, Qt::Key_Up, Qt::NoModifier, "", "^[[A"},
        {"control key", 1, false, Qt::Key_G, Qt::ControlModifier, "", "^G"},
        {"upper-case lock", 1, true, Qt::Key_unknown, Qt::NoModifier, "shout", "SHOUT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        term->SetKeys(c.keys);
        term->SetUpperLock(c.upper);
        QTest::keyClicks(term.get(), QStringLiteral("<"));
        if (c.key != Qt::Key_unknown)
            QTest::keyClick(term.get(), c.key, c.mods);
        QTest::keyClicks(term.get(), QString::fromLatin1(c.text));
        term->SetUpperLock(false);
        QTest::keyClicks(term.get(), QStringLiteral(">"));
        QTest::keyClick(term.get(), Qt::Key_Return);
        const QString expected = QStringLiteral("<%1>").arg(QLatin1String(c.shown));
        EXPECT_TRUE(WaitFor([&] { return ScreenHas(*term, expected); })) << term->ScreenText().join('\n').toStdString();
    }
}

TEST_F(TerminalTest, SessionEndsFromEitherSide)
{
    enum class End { PeerDrops, ShellExits, UserDisconnects };
    for (End end : {End::PeerDrops, End::ShellExits, End::UserDisconnects}) {
        SCOPED_TRACE(int(end));
        Open();
        switch (end) {
        case End::PeerDrops: peer->DropClient(); break;
        case End::ShellExits: Type(QStringLiteral("exit")); break;
        case End::UserDisconnects: term->Disconnect(); break;
        }
        ASSERT_TRUE(WaitFor([&] { return closes == 1; }));
        EXPECT_TRUE(lastError.isEmpty()) << lastError.toStdString();
        EXPECT_FALSE(term->IsConnected());
        // Typing into a closed session goes nowhere and does not fail.
        QTest::keyClicks(term.get(), QStringLiteral("ls"));
        // The same terminal connects again.
        term->Connect();
        ASSERT_TRUE(WaitFor([&] { return connects == 2; }));
        EXPECT_TRUE(WaitFor([&] { return peer->Sessions() == 2; }));
        term->Disconnect();
        ASSERT_TRUE(WaitFor([&] { return closes == 2; }));
        connects = closes = 0;
        term.reset();
        peer.reset();
    }
}

TEST_F(TerminalTest, ConnectFailuresAreReported)
{
    TnEmulVT t;
    QString error;
    t.OnSessionClosed = [&](TnEmulVT *, const QString &e) { error = e.isEmpty() ? QStringLiteral("(none)") : e; };
    t.HostName = QStringLiteral("127.0.0.1");
    t.Port = QStringLiteral("no-such-service");
    EXPECT_THROW(t.Connect(), std::runtime_error);
    t.HostName.clear();
    t.Port = QStringLiteral("telnet");
    EXPECT_THROW(t.Connect(), std::runtime_error);
    EXPECT_EQ(TTelnetSession::PortOf(QStringLiteral("telnet")), 23);
    EXPECT_EQ(TTelnetSession::PortOf(QStringLiteral("70000")), 0);

    // A port nobody listens on: the session ends with the socket's error.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    t.HostName = QStringLiteral("127.0.0.1");
    t.Port = QString::number(port);
    t.Connect();
    ASSERT_TRUE(WaitFor([&] { return !error.isEmpty(); }));
    EXPECT_NE(error, QStringLiteral("(none)"));
    EXPECT_FALSE(t.IsConnected());

    // A host name nobody knows (the reserved top-level name): said in German.
    error.clear();
    t.HostName = QStringLiteral("no-such-host.invalid");
    t.Connect();
    ASSERT_TRUE(WaitFor([&] { return !error.isEmpty(); }));
    EXPECT_EQ(error, QStringLiteral("Rechner nicht gefunden"));
}

// A connect given up before it completes (closed, or its session gone) reports
// nothing later, and the peer sees the connection it accepted closed.
TEST_F(TerminalTest, AConnectGivenUpBeforeItCompletesLeavesNothingOpen)
{
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost));
    const QString port = QString::number(listening.serverPort());

    TTelnetSession session;
    int connected = 0;
    QStringList closed;
    session.OnSessionConnected = [&] { ++connected; };
    session.OnSessionClosed = [&](const QString &e) { closed << e; };
    session.Connect(QStringLiteral("127.0.0.1"), port);
    EXPECT_TRUE(session.IsActive());
    session.Disconnect();
    EXPECT_FALSE(session.IsActive());
    EXPECT_EQ(closed, QStringList{QString()});
    // The connect itself still completes: the server gets it, and it is closed.
    ASSERT_TRUE(WaitFor([&] { return listening.hasPendingConnections() || listening.waitForNewConnection(50); }));
    QTcpSocket *accepted = listening.nextPendingConnection();
    ASSERT_TRUE(accepted);
    ASSERT_TRUE(WaitFor([&] {
        accepted->waitForReadyRead(50);
        return accepted->state() == QAbstractSocket::UnconnectedState;
    }));
    QTest::qWait(50);
    EXPECT_EQ(connected, 0);
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(session.IsConnected());

    // A session destroyed while its connect runs.
    {
        auto gone = std::make_unique<TTelnetSession>();
        gone->OnSessionConnected = [&] { ++connected; };
        gone->Connect(QStringLiteral("127.0.0.1"), port);
    }
    ASSERT_TRUE(WaitFor([&] { return listening.hasPendingConnections() || listening.waitForNewConnection(50); }));
    QTcpSocket *second = listening.nextPendingConnection();
    ASSERT_TRUE(second);
    ASSERT_TRUE(WaitFor([&] {
        second->waitForReadyRead(50);
        return second->state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_EQ(connected, 0);

    // And a connect that completes still works after both.
    session.Connect(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(WaitFor([&] { return connected == 1; }));
    EXPECT_TRUE(session.IsConnected());
    session.Disconnect();
    EXPECT_FALSE(session.IsActive());
}

TEST_F(TerminalTest, PasswordAtALoginPromptIsNeitherShownNorLogged)
{
    QTemporaryDir logDir;
    RegisterLogService();
    Ref<IVNTLog> log = VNTGetInterface<IVNTLog>();
    auto *impl = dynamic_cast<TLogFileImpl *>(log.get());
    ASSERT_TRUE(impl);
    impl->SetFolders(logDir.path().toStdString() + "/", logDir.path().toStdString() + "/Archiv/");

    // A login that does not negotiate echo, so a terminal with local echo is the
    // one to keep the password off the screen.
    TTelnetPeer::TOptions login;
    login.OfferEcho = false;
    login.Command = "stty -echo; printf 'login: '; read u; printf 'Password: '; read p; "
                    "printf '\\nWelcome %s (%d)\\n' \"$u\" \"${#p}\"; exec /bin/sh -i";
    Open(login, QStringLiteral("login:"));
    term->SetLocalEcho(true);
    Type(QStringLiteral("scott"));
    ASSERT_TRUE(WaitFor([&] { return ScreenHas(*term, QStringLiteral("Password:")); }));
    EXPECT_TRUE(ScreenHas(*term, QStringLiteral("login: scott"))) << "local echo of an ordinary answer";
    Type(QStringLiteral("tiger-secret"));
    ASSERT_TRUE(WaitFor([&] { return ScreenHas(*term, QStringLiteral("Welcome scott (12)")); }));
    EXPECT_FALSE(ScreenHas(*term, QStringLiteral("tiger")));
    term->Disconnect();
    ASSERT_TRUE(WaitFor([&] { return closes == 1; }));

    impl->Flush();
    QString logged;
    for (const QFileInfo &f : QDir(logDir.path()).entryInfoList(QDir::Files)) {
        QFile file(f.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        logged += QString::fromUtf8(file.readAll());
    }
    EXPECT_TRUE(logged.contains(QStringLiteral("Telnet: connected to 127.0.0.1"))) << logged.toStdString();
    EXPECT_FALSE(logged.contains(QStringLiteral("tiger")));
    EXPECT_FALSE(logged.contains(QStringLiteral("scott")));
}

// Enter reaches the host's program as one CR whether or not the peer asked for
// binary transmission (in binary mode the peer passes every byte on unchanged).
TEST_F(TerminalTest, EnterIsOneCarriageReturnInEitherTransmissionMode)
{
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        TTelnetPeer::TOptions options;
        options.AskBinary = binary;
        options.Command = "stty raw -echo; printf 'ready\\r\\n'; head -c 4 | od -An -tx1; exec sleep 30";
        Open(options, QStringLiteral("ready"));
        EXPECT_EQ(term->Session().BinaryOut(), binary);
        QTest::keyClicks(term.get(), QStringLiteral("ab"));
        QTest::keyClick(term.get(), Qt::Key_Return);
        QTest::keyClicks(term.get(), QStringLiteral("c"));
        EXPECT_TRUE(WaitFor([&] { return ScreenHas(*term, QStringLiteral("61 62 0d 63")); }))
            << term->ScreenText().join('\n').toStdString();
        term->Disconnect();
        ASSERT_TRUE(WaitFor([&] { return closes == 1; }));
        term.reset();
        peer.reset();
        connects = closes = 0;
    }
}

// Received text without a peer: what the screen makes of it.
TEST(TerminalScreenTest, LineEndOptionsAndTranslation)
{
    struct Case {
        const char *name;
        bool autoCR, autoLF, xlat;
        QByteArray received;
        QStringList rows;
    };
    const Case cases[] = {
        {"plain LF keeps the column", false, false, false, "ab\ncd", {"ab", "  cd"}},
        {"auto CR adds CR to LF", true, false, false, "ab\ncd", {"ab", "cd"}},
        {"auto LF adds LF to CR", false, true, false, "ab\rcd", {"ab", "cd"}},
        {"UTF-8", false, false, false, "gr\xc3\xbc\xc3\x9f", {QStringLiteral("grüß")}},
        {"translation reads 8-bit text", false, false, true, "gr\xfc\xdf", {QStringLiteral("grüß")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TnEmulVT t;
        t.SetAutoCR(c.autoCR);
        t.SetAutoLF(c.autoLF);
        t.SetXlat(c.xlat);
        t.Feed(c.received.constData(), std::size_t(c.received.size()));
        EXPECT_EQ(t.ScreenText().mid(0, c.rows.size()), c.rows);
    }
}

TEST(TerminalScreenTest, ColoursReachTheScreenUnlessMonochrome)
{
    for (bool mono : {false, true}) {
        SCOPED_TRACE(mono);
        TnEmulVT t;
        t.SetMonoChrome(mono);
        t.resize(t.sizeHint());
        const QByteArray text = "\x1b[41m          \x1b[0m";
        t.Feed(text.constData(), std::size_t(text.size()));
        const QImage shot = t.viewport()->grab().toImage();
        const QSize cell = t.CellSize();
        const QColor c = shot.pixelColor(cell.width() * 5, cell.height() / 2);
        if (mono)
            EXPECT_EQ(c, QColor(Qt::black));
        else
            EXPECT_TRUE(c.red() > 150 && c.green() < 80 && c.blue() < 80) << c.name().toStdString();
    }
}

TEST(TerminalScreenTest, ScrollBackKeepsLinesAndSelectionCopiesThem)
{
    TnEmulVT t;
    t.SetBackRows(50);
    QByteArray text;
    for (int i = 1; i <= 100; ++i)
        text += "line " + QByteArray::number(i) + "\r\n";
    t.Feed(text.constData(), std::size_t(text.size()));
    // 100 lines and the empty cursor line on a 25-row screen: 76 went up, the oldest 26 dropped.
    ASSERT_EQ(t.ScrollBackCount(), 50);
    EXPECT_EQ(t.LineText(0), QStringLiteral("line 27"));
    EXPECT_EQ(t.ScreenText().at(0), QStringLiteral("line 77"));
    t.SetScrollBack(10);
    EXPECT_EQ(t.ScrollBack(), 10);
    t.SetScrollBack(1000);
    EXPECT_EQ(t.ScrollBack(), 50);

    // A selection over the scroll-back and the screen copies as lines.
    t.Select(49, 5, 50, 4);
    EXPECT_EQ(t.SelectedText(), QStringLiteral("76\nline"));
    t.CopyToClipboard();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("76\nline"));

    // Lines come back from the scroll-back when the screen grows.
    t.SetRows(30);
    EXPECT_EQ(t.ScrollBackCount(), 45);
    EXPECT_EQ(t.ScreenText().at(0), QStringLiteral("line 72"));
    t.Clear();
    EXPECT_EQ(t.ScrollBackCount(), 0);
    EXPECT_EQ(t.ScreenText().join(QString()), QString());
}

TEST_F(TerminalTest, PasteSendsTheClipboardAsTyped)
{
    Open();
    Type(QStringLiteral("exec cat"));
    QApplication::clipboard()->setText(QStringLiteral("first pasted\nsecond pasted\n"));
    QTest::keyClick(term.get(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(WaitFor([&] {
        const QStringList rows = term->ScreenText();
        return rows.count(QStringLiteral("second pasted")) == 2 && rows.count(QStringLiteral("first pasted")) == 2;
    })) << term->ScreenText().join('\n').toStdString();
}

} // namespace
