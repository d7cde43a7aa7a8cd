// Where a MySQL definition's session goes and what its login hands over: the host
// "localhost" with the socket option off reaches the definition's port over TCP,
// never the client library's default socket; a peer that asks for the password in
// clear text gets none.
#include "mysql_engine_fixture.h"

#include "core/VNTBuiltinTexts.h"
#include "support/loopback_server.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/wait.h>
#include <unistd.h>

using namespace vnt;
using vnt::test::TestMySqlEngine;

namespace {

// The server's own view of the session: its client address, "localhost" for a
// Unix socket, "host:port" over TCP.
std::string SessionHost(TestMySqlEngine &e)
{
    TData rows;
    std::string info;
    if (e.SendCmdResult("SELECT HOST FROM information_schema.PROCESSLIST WHERE ID = CONNECTION_ID()", rows, info,
                        false) != 0 ||
        rows.size() < 2)
        return "?";
    return rows[1][0];
}

// Runs the current test again in a process of its own whose client library starts
// with `var` in the environment (it reads its default socket once, at its first use).
// True in that process; otherwise the child's exit status.
bool InProcessWith(const char *var, const std::string &value, int &status)
{
    if (std::getenv("VNT_CHILD_OF_ROUTE_TEST"))
        return true;
    const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv(var, value.c_str(), 1);
        setenv("VNT_CHILD_OF_ROUTE_TEST", "1", 1);
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    status = -1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    return false;
}

// A peer that speaks the MySQL protocol as far as the login: it greets with
// mysql_native_password, answers the client's first answer with a switch to
// mysql_clear_password, and appends every byte the client sends to a file.
const char *const kClearTextPeer = R"PY(
import socket, struct, sys
log = open(sys.argv[1], "ab")
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(8)
print(srv.getsockname()[1], flush=True)

def packet(seq, body):
    return struct.pack("<I", len(body))[:3] + bytes([seq]) + body

def read_packet(c):
    head = b""
    while len(head) < 4:
        b = c.recv(4 - len(head))
        if not b:
            return None, None
        head += b
    n = head[0] | head[1] << 8 | head[2] << 16
    body = b""
    while len(body) < n:
        b = c.recv(n - len(body))
        if not b:
            break
        body += b
    return head[3], body

while True:
    c, _ = srv.accept()
    try:
        scramble = b"abcdefghij0123456789"
        greeting = (b"\x0a" + b"5.5.5-10.11.0-peer\0" + struct.pack("<I", 7) + scramble[:8] + b"\0" +
                    struct.pack("<H", 0xf7fe) + b"\x21" + struct.pack("<H", 2) + struct.pack("<H", 0x81ff) +
                    bytes([21]) + b"\0" * 6 + struct.pack("<I", 0x1d) + scramble[8:] + b"\0" +
                    b"mysql_native_password\0")
        c.sendall(packet(0, greeting))
        seq, answer = read_packet(c)
        while answer is not None:
            log.write(answer)
            log.flush()
            if seq == 1:
                c.sendall(packet(seq + 1, b"\xfe" + b"mysql_clear_password\0"))
            else:
                c.sendall(packet(seq + 1, b"\xff" + struct.pack("<H", 1045) + b"#28000Access denied"))
            seq, answer = read_packet(c)
    except OSError:
        pass
    finally:
        c.close()
)PY";

// A relay to the real server (the port in argv[2]) that answers a change of the
// login (COM_CHANGE_USER) itself with a switch to mysql_clear_password, and
// appends every byte the client sends from then on to a file.
const char *const kChangeUserPeer = R"PY(
import socket, struct, sys, threading
log = open(sys.argv[1], "ab")
target = ("127.0.0.1", int(sys.argv[2]))
srv = socket.socket()
srv.bind(("127.0.0.1", 0))
srv.listen(8)
print(srv.getsockname()[1], flush=True)

def exact(s, n):
    b = b""
    while len(b) < n:
        c = s.recv(n - len(b))
        if not c:
            return None
        b += c
    return b

def pump(src, dst):
    try:
        while True:
            b = src.recv(65536)
            if not b:
                break
            dst.sendall(b)
    except OSError:
        pass

def serve(c):
    up = socket.create_connection(target)
    threading.Thread(target=pump, args=(up, c), daemon=True).start()
    taken = False
    try:
        while True:
            head = exact(c, 4)
            if head is None:
                break
            n = head[0] | head[1] << 8 | head[2] << 16
            body = exact(c, n) if n else b""
            if body is None:
                break
            if taken:
                log.write(body)
                log.flush()
            elif head[3] == 0 and body[:1] == b"\x11":
                taken = True
                log.write(body)
                log.flush()
                answer = b"\xfe" + b"mysql_clear_password\0"
                c.sendall(struct.pack("<I", len(answer))[:3] + b"\x01" + answer)
            else:
                up.sendall(head + body)
    except OSError:
        pass
    finally:
        c.close()
        up.close()

while True:
    c, _ = srv.accept()
    threading.Thread(target=serve, args=(c,), daemon=True).start()
)PY";

} // namespace

TEST(MySqlSessionRoute, LocalhostWithTheSocketOffGoesToTheDefinitionsPort)
{
    VNT_REQUIRE_MARIADB(db);
    ASSERT_FALSE(db.socket.empty());
    struct Case {
        const char *name;
        int port;
        std::string socketFile; // PIPE_NAME, with the socket option off
        bool connects;
    } cases[] = {
        {"the server's port", db.port, "", true},
        {"port 1 and the server's socket file named", 1, db.socket, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestMySqlEngine e;
        e.UseServer(db);
        e.def["HOSTNAME"] = "localhost";
        e.def["PORT"] = std::to_string(c.port);
        e.def["PIPE_NAME"] = c.socketFile;
        e.def["NAMED_PIPE"] = "0";
        const int rc = e.Connect2Mysql("");
        if (!c.connects) {
            EXPECT_NE(rc, 0) << "reached " << SessionHost(e);
            continue;
        }
        ASSERT_EQ(rc, 0) << e.LastErrorText();
        // TCP: the server names the client's address and port.
        EXPECT_NE(SessionHost(e).find(':'), std::string::npos) << SessionHost(e);
    }
    // The socket option on still takes the named socket.
    TestMySqlEngine s;
    s.UseServer(db);
    s.def["HOSTNAME"] = "localhost";
    s.def["PIPE_NAME"] = db.socket;
    s.def["NAMED_PIPE"] = "1";
    ASSERT_EQ(s.Connect2Mysql(""), 0) << s.LastErrorText();
    EXPECT_EQ(SessionHost(s), "localhost");
}

// Where the client library's default socket leads to a server, port 1 still fails.
TEST(MySqlSessionRoute, TheDefaultSocketIsNotTakenForAPort)
{
    VNT_REQUIRE_MARIADB(db);
    ASSERT_FALSE(db.socket.empty());
    int status = 0;
    if (!InProcessWith("MYSQL_UNIX_PORT", db.socket, status)) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        return;
    }
    // The default socket leads to the server: with the socket option and no file named it connects.
    TestMySqlEngine viaSocket;
    viaSocket.UseServer(db);
    viaSocket.def["HOSTNAME"] = "localhost";
    viaSocket.def["NAMED_PIPE"] = "1";
    ASSERT_EQ(viaSocket.Connect2Mysql(""), 0) << viaSocket.LastErrorText();
    EXPECT_EQ(SessionHost(viaSocket), "localhost");

    TestMySqlEngine e;
    e.UseServer(db);
    e.def["HOSTNAME"] = "localhost";
    e.def["PORT"] = "1";
    e.def["NAMED_PIPE"] = "0";
    EXPECT_NE(e.Connect2Mysql(""), 0) << "reached " << SessionHost(e);
}

TEST(MySqlLogin, APeerAskingForTheClearTextMethodGetsNoPassword)
{
    VNT_REQUIRE_MARIADB(db);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString received = dir.filePath("received");
    QProcess peer;
    std::string error;
    const int port = test::StartPythonServer(peer, {"-c", kClearTextPeer, received}, error);
    ASSERT_GT(port, 0) << error;

    const std::string password = "Kl4rtext-Geheimnis";
    TestMySqlEngine e;
    e.def["HOSTNAME"] = "127.0.0.1";
    e.def["PORT"] = std::to_string(port);
    e.def["LOGIN"] = "vnt_admin";
    e.def["PASSWORD"] = password;
    const int rc = e.Connect2Mysql("");
    peer.kill();
    peer.waitForFinished(5000);
    EXPECT_NE(rc, 0);
    QFile f(received);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The peer was reached and answered, and never saw the password.
    EXPECT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(password)));
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].text, BuiltinText(62645));

    // The server's own method still logs in.
    TestMySqlEngine normal;
    normal.UseServer(db);
    ASSERT_EQ(normal.Connect2Mysql(""), 0) << normal.LastErrorText();
}

TEST(MySqlLogin, AChangeOfTheLoginRefusesTheClearTextMethodAsTheConnectDoes)
{
    VNT_REQUIRE_MARIADB(db);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString received = dir.filePath("received");
    QProcess peer;
    std::string error;
    const int port =
        test::StartPythonServer(peer, {"-c", kChangeUserPeer, received, QString::number(db.port)}, error);
    ASSERT_GT(port, 0) << error;

    TestMySqlEngine e;
    e.UseServer(db);
    e.def["HOSTNAME"] = "127.0.0.1";
    e.def["PORT"] = std::to_string(port);
    e.def["NAMED_PIPE"] = "0";
    ASSERT_EQ(e.Connect2Mysql(""), 0) << e.LastErrorText();
    e.errors.clear();
    const std::string password = "Wechsel-Geheimnis-7";
    std::string info;
    const int rc = e.ChangeUserI("vnt_other", password, info, "");
    peer.kill();
    peer.waitForFinished(5000);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(e.LastErrorText(), BuiltinText(62645));
    QFile f(received);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The change reached the peer, and the password never did.
    EXPECT_FALSE(bytes.isEmpty());
    EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(password)));
}
