// Informix administration against the stand-in and real peers: the password
// change over telnet against a telnet peer on loopback that prompts as a Unix
// host does, the plan file SET EXPLAIN writes, the create-database dialog and
// the storage values.
#include "ifx_engine_fixture.h"
#include "support/login_peer.h"

#include "core/VNTLog.h"
#include "core/VNTObjFactory.h"
#include "engines/informix/dialogs/VNTIfxCreateDB.h"
#include "engines/informix/admin/VNTIfxTelnet.h"
#include "support/telnet_peer.h"
#include "ui/VNTPrompter.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace vnt;
using namespace vnt::test;

namespace ifx_admin_gui_test {

// Adds nothing to the shared Informix fixture; the separate class gives these tests a suite name
// of their own.
class IfxAdminTest : public IfxEngineTest {};

using TelnetPeer = TLoginPeer;

// Answers the question asked before a telnet password change for as long as the object lives, and
// records the host it was asked about. The hook is shared by the whole program, so two of these
// must not overlap.
struct Confirm {
    explicit Confirm(bool answer)
    {
        // The function keeps a pointer to this object, so the object must stay in place while the
        // hook is installed.
        SetIfxTelnetConfirm([this, answer](const std::string &host) {
            asked = host;
            return answer;
        });
    }
    // Without this the hook would go on pointing at a destroyed object.
    ~Confirm() { SetIfxTelnetConfirm(nullptr); }
    std::string asked;
};

} // namespace ifx_admin_gui_test
using namespace ::ifx_admin_gui_test;

// Runs the telnet dialogue three times with the trace log switched on. Each run checks the result
// code and the transcript, and the log is searched afterwards, because a password could leak into
// either of the two.
TEST_F(IfxAdminTest, PasswordChangeOverTelnet)
{
    QTemporaryDir tmp;
    Ref<IVNTLog> log;
    VNTCreateInterface(log, false);
    ASSERT_TRUE(log);
    log->SetFileName(tmp.path().toStdString() + "/trace.log");
    log->SetEnabled(true);

    const struct {
        // What the caller gives as the old password. The peer expects old-Secret1 each time, so
        // the second row fails at the login.
        const char *typedPassword;
        TelnetPeer::Mode mode;
        int result;
        const char *closing;
    } cases[] = {
        {"old-Secret1", TelnetPeer::Mode::Normal, 0, "Aktion erfolgreich ausgeführt"},
        {"wrong-pw99", TelnetPeer::Mode::Normal, 40, "Aktion wurde mit Fehler beendet!"}, // wrong old password
        {"old-Secret1", TelnetPeer::Mode::Silent, 40, "Aktion wurde mit Fehler beendet!"}, // no answer: time-out
    };
    for (const auto &k : cases) {
        TelnetPeer peer("alice", "old-Secret1", k.mode);
        // The port is known only once the peer exists, and it goes into the definition before the
        // connection is created.
        m_def->SetAsString("TELNETPORT", std::to_string(peer.Port()));
        Ref<TVNTInformix> c = NewConnection();
        ASSERT_EQ(0, c->connect("", 0));
        Confirm confirm(true);
        // Measured for the silent peer, where the length of the wait is part of the expected
        // behaviour.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(k.result, c->ChangePW("alice", k.typedPassword, "new-Secret2")) << CmdInfo(c.get());
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string transcript = CmdInfo(c.get());
        EXPECT_EQ("localhost", confirm.asked);
        EXPECT_NE(std::string::npos, transcript.find(std::string(k.closing) + "\r\n")) << transcript;
        EXPECT_NE(std::string::npos, transcript.find("login:")) << transcript;
        // Must hold for failed runs too, including the wrong password of the second case.
        EXPECT_EQ(std::string::npos, transcript.find(k.typedPassword)) << transcript;
        EXPECT_EQ(std::string::npos, transcript.find("new-Secret2")) << transcript;
        if (k.result == 0) {
            EXPECT_EQ("new-Secret2", peer.NewPassword());
            // The whole dialogue in order: login name and password, the passwd command, then the
            // old password again and the new one twice.
            const std::vector<std::string> expected = {"alice", "old-Secret1", "passwd", "old-Secret1", "new-Secret2",
                                                       "new-Secret2"};
            EXPECT_EQ(expected, peer.Lines());
            EXPECT_NE(std::string::npos, transcript.find("***\r\n")) << "the echo is masked: " << transcript;
        } else if (k.mode == TelnetPeer::Mode::Silent) {
            // Half a second below the 15 allows for timer inaccuracy.
            EXPECT_GE(took, std::chrono::milliseconds(14500)) << "the host gets its 15 seconds";
            EXPECT_TRUE(peer.NewPassword().empty());
        } else {
            EXPECT_NE(std::string::npos, transcript.find("Login incorrect")) << transcript;
            // The two lines are the name and the password; passwd must not be typed at a prompt
            // that never came.
            EXPECT_EQ(2u, peer.Lines().size()) << "nothing after the refused login";
        }
    }
    // The file is read while the log is still open, so buffered lines have to be written first.
    dynamic_cast<TLogFileImpl *>(log.get())->Flush();
    QFile f(QString::fromStdString(log->GetFileName()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string written = f.readAll().toStdString();
    // Proves that the change was logged at all; without it the searches for the secrets would also
    // pass on an empty file.
    EXPECT_NE(std::string::npos, written.find("CHANGE PASSWORD: alice@localhost"));
    for (const char *secret : {"old-Secret1", "wrong-pw99", "new-Secret2"})
        EXPECT_EQ(std::string::npos, written.find(secret)) << secret;
    log->SetEnabled(false);
}

// Goes through three ways of not getting a yes: the question is declined, none is installed, and
// the program's own message box is answered with no. Each gives 40.
TEST_F(IfxAdminTest, PasswordChangeNeedsTheUsersConfirmation)
{
    TelnetPeer peer("alice", "old-Secret1", TelnetPeer::Mode::Normal);
    m_def->SetAsString("TELNETPORT", std::to_string(peer.Port()));
    Ref<TVNTInformix> c = NewConnection();
    ASSERT_EQ(0, c->connect("", 0));
    {
        Confirm confirm(false);
        EXPECT_EQ(40, c->ChangePW("alice", "old-Secret1", "new-Secret2"));
    }
    // The destructor of Confirm has removed the hook by now, and a missing hook counts as a
    // refusal.
    EXPECT_EQ(40, c->ChangePW("alice", "old-Secret1", "new-Secret2")) << "no question installed, no change";
    // One peer serves both attempts, so this covers the two of them.
    EXPECT_TRUE(peer.Lines().empty()) << "nothing was sent";
    EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("nicht bestätigt"));

    // The program's question is a confirmation message box answered through the prompter.
    struct Answer : IVNTPrompter {
        QString text;
        // Says no only to a confirmation box. A box of another type would get a yes, and the 40
        // expected below would then not come from this answer.
        int MessageDlg(QWidget *, const QString &t, TMsgDlgType type, TMsgDlgBtns, TMsgDlgBtn) override
        {
            text = t;
            return type == TMsgDlgType::mtConfirmation ? mrNo : mrYes;
        }
        QString SaveFileName(QWidget *, const QString &, const QString &, const QString &, const QString &) override
        {
            return {};
        }
        bool OpenUrl(const QString &) override { return false; }
    };
    auto answer = std::make_shared<Answer>();
    // The prompter is shared by the program; the earlier one is kept and put back below so that
    // later tests do not meet this one.
    auto previous = SetPrompter(answer);
    // Fills the hook that is empty since Confirm went away, this time with the program's own
    // question.
    InstallIfxTelnetQuestion();
    EXPECT_EQ(40, c->ChangePW("alice", "old-Secret1", "new-Secret2"));
    EXPECT_TRUE(answer->text.contains("unverschlüsselt")) << answer->text.toStdString();
    EXPECT_TRUE(answer->text.contains("localhost"));
    SetPrompter(previous);
    // The installed question would otherwise stay in place for the tests that follow.
    SetIfxTelnetConfirm(nullptr);
}

namespace ifx_admin_gui_test {

// A Windows host behind its telnet service, as far as a password change needs
// it: login, banner, one command line read the way cmd.exe reads it (operators
// outside double quotes end a command, ^ escapes, %NAME% expands), and "net"
// taking its arguments the way a C program's start-up code splits them. What
// ran is written to the log at once (the client hangs up on the first answer):
// "net user" with its arguments, or any other command.
const char *const kWindowsHost = R"py(
import sys
log = open(sys.argv[1], 'a')
env = {'PATH': 'C:\\Windows', 'USERNAME': 'alice'}
def out(s):
    sys.stdout.write(s)
    sys.stdout.flush()
def expand(line):
    r, i = '', 0
    while i < len(line):
        j = line.find('%', i + 1) if line[i] == '%' else -1
        if j > 0 and line[i + 1:j].upper() in env:
            r += env[line[i + 1:j].upper()]
            i = j + 1
        else:
            r += line[i]
            i += 1
    return r
def commands(line):
    parts, cur, quoted, i = [], '', False, 0
    while i < len(line):
        c = line[i]
        if c == '"':
            quoted = not quoted
            cur += c
        elif not quoted and c == '^' and i + 1 < len(line):
            i += 1
            cur += line[i]
        elif not quoted and c in '&|':
            parts.append(cur)
            cur = ''
            if i + 1 < len(line) and line[i + 1] == c:
                i += 1
        elif not quoted and c in '<>':
            parts.append(cur)
            cur = '>redirect'
        else:
            cur += c
        i += 1
    parts.append(cur)
    return [p for p in parts if p.strip()]
def arguments(cmd):
    args, cur, quoted, started, i = [], '', False, False, 0
    while i < len(cmd):
        c = cmd[i]
        if c == '\\':
            n = 0
            while i < len(cmd) and cmd[i] == '\\':
                n += 1
                i += 1
            if i < len(cmd) and cmd[i] == '"':
                cur += '\\' * (n // 2)
                if n % 2:
                    cur += '"'
                    i += 1
            else:
                cur += '\\' * n
            started = True
            continue
        if c == '"':
            quoted = not quoted
            started = True
        elif c in ' \t' and not quoted:
            if started:
                args.append(cur)
            cur, started = '', False
        else:
            cur += c
            started = True
        i += 1
    if started:
        args.append(cur)
    return args
out('Welcome to Microsoft Telnet Service \r\n\r\nlogin: ')
user = input()
out('\r\npassword: ')
password = input()
if user != 'alice' or password != 'old-Secret1':
    out('\r\nThe handle is incorrect.\r\n')
    sys.exit(0)
out('\r\n*====================================\r\nWelcome to Microsoft Telnet Server.\r\n'
    '*====================================\r\nC:\\Users\\alice>')
for cmd in commands(expand(input())):
    args = arguments(cmd)
    if len(args) >= 4 and args[0].lower() == 'net' and args[1].lower() == 'user':
        log.write('net user ' + '\x1f'.join(args[2:]) + '\n')
        log.flush()
        out('The command completed successfully.\r\n\r\n')
    else:
        log.write('ran ' + cmd.strip() + '\n')
        log.flush()
        out("'" + cmd.strip() + "' is not recognized as an internal or external command.\r\n")
log.close()
out('C:\\Users\\alice>')
)py";

} // namespace ifx_admin_gui_test
using namespace ::ifx_admin_gui_test;

// Each case starts the Python host above behind a telnet peer and compares what the host ran with
// the password that was typed. A password either arrives unchanged as the argument of one net user
// command, or it is refused before a session begins.
TEST_F(IfxAdminTest, PasswordChangeOnAWindowsHostSetsExactlyTheTypedPassword)
{
    QTemporaryDir tmp;
    const QString script = tmp.filePath(QStringLiteral("host.py")), ran = tmp.filePath(QStringLiteral("ran.log"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The file is closed at the end of this block, so the script is complete before Python
        // reads it.
        f.write(kWindowsHost);
    }
    const struct {
        const char *user, *password;
        // Selects the server version text set below and with it the rules that apply: a Windows
        // command line, or only the ban on line ends that holds for any host.
        bool windows;
        int result;
    } cases[] = {
        {"alice", "abc&def", true, 0},             // cmd's operators inside the quotes
        {"alice", "pa ss|x^y<z>\\", true, 0},      // a blank, the rest of them, a backslash before the quote
        {"alice", "ab!c", true, 0},
        {"alice", "say\"cheese", true, 40},         // a quote cannot be carried inside quotes
        {"alice", "a%PATH%b", true, 40},            // cmd expands variables inside quotes too
        {"alice", "/delete", true, 40},             // net takes it for an option
        {"alice", "*", true, 40},                   // net would ask for the password itself
        {"alice", "gr\xc3\xbc\xc3\x9f", true, 40},  // the host's code page is not ours
        {"alice", "new\r\ndel *.*", true, 40},      // a line end would start a command
        {"alice", "new\r\nrm -rf ~", false, 40},    // on any host
        {"alice\r\nrm", "new-Secret2", false, 40},
    };
    for (const auto &k : cases) {
        // The script appends to its log, so lines from the previous case would be taken for this
        // one's.
        QFile::remove(ran);
        test::TTelnetPeer::TOptions options;
        // The script gets the path of its log as its first argument.
        options.Command = "exec /usr/bin/python3 '" + script.toStdString() + "' '" + ran.toStdString() + "'";
        test::TTelnetPeer peer(options);
        ASSERT_TRUE(peer.Start());
        m_def->SetAsString("TELNETPORT", std::to_string(peer.Port()));
        Ref<TVNTInformix> c = NewConnection();
        ASSERT_EQ(0, c->connect("", 0));
        if (k.windows)
            c->SetServerVersionText("INFORMIX-OnLine Version 7.31.TD1");
        // The system is told from the version text. This makes sure that the case really runs
        // under the rules it is meant for.
        ASSERT_EQ(k.windows ? 1 : 4, c->GetServerOS());
        // With the question answered yes, a 40 has to come from the check of the name and
        // password.
        Confirm confirm(true);
        EXPECT_EQ(k.result, c->ChangePW(k.user, "old-Secret1", k.password)) << k.password << "\n" << CmdInfo(c.get());
        const std::string transcript = CmdInfo(c.get());
        QFile f(ran);
        // The script creates the file when it starts, so a file that cannot be opened means that
        // nothing ran.
        const std::string log = f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
        if (k.result == 0) {
            // The script joins the arguments with \x1f, so a password split at its blank would
            // show one separator too many. The row ending in a backslash tests the closing quote:
            // the script reads two backslashes before a quote as one and lets the quote close,
            // while a single one would turn the quote into part of the password.
            EXPECT_EQ("net user alice\x1f" + std::string(k.password) + "\n", log) << "exactly one command, the typed password";
            EXPECT_EQ(std::string::npos, transcript.find(k.password)) << transcript;
        } else {
            EXPECT_EQ(0, peer.Sessions()) << k.password << ": refused before anything is typed";
            EXPECT_TRUE(log.empty()) << log;
            EXPECT_NE(std::string::npos, transcript.find("Passwort nicht geändert")) << transcript;
            // A single character such as * can stand in the transcript for other reasons, so only
            // longer passwords are searched for.
            if (std::strlen(k.password) > 1) {
                EXPECT_EQ(std::string::npos, transcript.find(k.password)) << transcript;
            }
        }
    }
}

// Two queries run with explain on and one with it off, and the plan file must show the first two
// only. The file is opened at the server's own path, so the server has to share the file system
// with the test.
TEST_F(IfxAdminTest, ExplainWritesThePlanFileTheEngineNames)
{
    Ref<TVNTInformix> c = Connected("with log");
    StmtLog stmts;
    stmts.Attach(c.get());
    Exec(c.get(), "create table orders (id integer, customer integer)");
    Exec(c.get(), "create index ix_customer on orders (customer)");
    // The first argument of LoadExplainFile returns the server's file name; the second goes in as
    // the local target and may come back changed.
    std::string local = "/tmp/elsewhere", server;
    ASSERT_EQ(38, c->LoadExplainFile(server, local)) << "a Unix server's file is fetched by the caller";
    // Plans left by an earlier run could satisfy the searches below.
    QFile::remove(QString::fromStdString(server));

    // Drops the create statements recorded so far, so that the next Take holds only what
    // SetExplain sends.
    stmts.Take();
    c->SetExplain(true);
    c->SetExplain(true);
    auto entries = stmts.Take();
    ASSERT_EQ(1u, entries.size()) << "switched on once";
    EXPECT_EQ("SET EXPLAIN ON", entries[0].text);
    TData rows;
    TStringList info;
    // The table is empty, so these two selects return 1 for no rows, while the count below has a
    // row and returns 0.
    ASSERT_EQ(1, c->SelectResult("select * from orders where customer = 7", rows, info));
    ASSERT_EQ(1, c->SelectResult("select id from orders", rows, info));
    c->SetExplain(false);
    ASSERT_EQ(0, c->SelectResult("select count(*) from orders where id = 3", rows, info));

    // A target ending in a slash is a folder, and the server's file name is added to it.
    local = "/tmp/elsewhere/";
    ASSERT_EQ(38, c->LoadExplainFile(server, local));
    EXPECT_EQ("/tmp/elsewhere/sqexplain.out", local);
    QFile f(QString::fromStdString(server));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << server;
    const std::string plan = f.readAll().toStdString();
    EXPECT_NE(std::string::npos, plan.find("QUERY:")) << plan;
    EXPECT_NE(std::string::npos, plan.find("select * from orders where customer = 7")) << plan;
    EXPECT_NE(std::string::npos, plan.find("Estimated Cost:")) << plan;
    EXPECT_NE(std::string::npos, plan.find("Estimated # of Rows Returned:")) << plan;
    // The condition on customer can use the index, whereas the select without a condition has to
    // read the whole table.
    EXPECT_NE(std::string::npos, plan.find("informix.orders: INDEX PATH")) << plan;
    EXPECT_NE(std::string::npos, plan.find("Index Name: ix_customer")) << plan;
    EXPECT_NE(std::string::npos, plan.find("informix.orders: SEQUENTIAL SCAN")) << plan;
    EXPECT_EQ(std::string::npos, plan.find("id = 3")) << "explain was off";

    Ref<TVNTInformix> offline = NewConnection();
    // Without a connection there is no server to ask for the name, and the result is 20.
    EXPECT_EQ(20, offline->LoadExplainFile(server, local));
}

// Drives the dialog from inside its own event loop: a missing name and a missing log mode each
// keep it open, and the complete input closes it. The statement, the returned name and the current
// database are then checked against what was entered.
TEST_F(IfxAdminTest, CreateDatabaseDialog)
{
    Ref<TVNTInformix> c = NewConnection();
    ASSERT_EQ(0, c->connect("", 0));
    const std::string created = Unique("dlg");
    bool shown = false;
    // CreateDatabase does not return until the dialog is closed, so the input has to be queued
    // first. The timer fires once the dialog's event loop runs, and the locals captured by
    // reference are still alive then.
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *form = dynamic_cast<TfrmCreateDB *>(w);
            if (!form || !form->isVisible())
                continue;
            // If the dialog never appears, none of the checks in here run; the flag is tested
            // afterwards to catch that.
            shown = true;
            EXPECT_EQ(3, form->cbDBSpace->count()) << "every storage space of the server";
            form->cbDBSpace->setCurrentText(QStringLiteral("datadbs"));
            ASSERT_EQ(4, form->cbLogMode->count());
            EXPECT_EQ(QStringLiteral("gepuffertes LOG"), form->cbLogMode->itemText(2));
            // Each missing choice keeps the window open.
            form->cbLogMode->setCurrentIndex(2);
            form->btnAcceptClick();
            EXPECT_TRUE(form->isVisible()) << "no name";
            form->edtDBName->setText(QString::fromStdString(created));
            // Index -1 clears the selection, so the log mode is now the only thing missing.
            form->cbLogMode->setCurrentIndex(-1);
            form->btnAcceptClick();
            EXPECT_TRUE(form->isVisible()) << "no log mode";
            form->cbLogMode->setCurrentIndex(2);
            // Space, name and log mode are all set, so this click closes the dialog and lets
            // CreateDatabase go on.
            form->btnAcceptClick();
        }
    });
    std::string name;
    // The name is an output here, filled with what was typed in the dialog.
    ASSERT_EQ(0, c->CreateDatabase(name)) << CmdInfo(c.get());
    EXPECT_TRUE(shown);
    EXPECT_EQ(created, name);
    // Entry 2 of the log modes, gepuffertes LOG, turns into the clause "with buffered log".
    EXPECT_EQ("create database " + created + " in datadbs with buffered log\n", CmdInfo(c.get()));
    EXPECT_EQ(created, c->CurrentDatabase());
    EXPECT_TRUE(c->HasLog());

    // The second dialog is only rejected, and cancelling has its own result, 7, distinct from a
    // failure.
    QTimer::singleShot(0, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = dynamic_cast<TfrmCreateDB *>(w); form && form->isVisible())
                form->reject();
    });
    EXPECT_EQ(7, c->CreateDatabase(name));
}

TEST_F(IfxAdminTest, StorageValues)
{
    Ref<TVNTInformix> c = NewConnection();
    // The old entry shows that a successful call replaces the list: the count of 3 further down
    // leaves no room for it.
    TStringList list{"stale"};
    EXPECT_EQ(20, c->GetMeta()->ListDBSpace("", list));
    ASSERT_EQ(0, c->connect("", 0));
    ASSERT_EQ(0, c->GetMeta()->ListDBSpace("", list)) << CmdInfo(c.get());
    EXPECT_EQ(3, list.Count()) << list.Text();
    for (const char *space : {"datadbs", "rootdbs", "sbspace1"})
        EXPECT_GE(list.IndexOf(space), 0) << space;
    EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("List ok!"));
    // The pattern is compared without regard to case, and the star stands for any ending, so DATA*
    // finds datadbs.
    ASSERT_EQ(0, c->GetMeta()->ListDBSpace("DATA*", list));
    EXPECT_EQ("datadbs\r\n", list.Text());
    std::string message;
    // Of the three spaces listed above, only the smart-blob space may remain.
    ASSERT_EQ(0, c->ListSBSpaces("", list, message));
    EXPECT_EQ("sbspace1\r\n", list.Text());
    ASSERT_EQ(0, c->GetMeta()->ListDBLogFiles(list)) << CmdInfo(c.get());
    EXPECT_GT(list.Count(), 0);
    EXPECT_NE(std::string::npos, list[0].find('.'));

    Ref<TVNTInformix> d = Connected("with log");
    Exec(d.get(), "create table t (a char(200))");
    Exec(d.get(), "insert into t values ('x')");
    std::string created, space;
    ASSERT_EQ(0, d->GetDBCreated(created));
    // 19 characters is the length of a date with a time to the second, such as 2008-01-31
    // 13:05:00.
    EXPECT_EQ(19u, created.size()) << created;
    ASSERT_EQ(0, d->GetDBSpace(space));
    EXPECT_FALSE(space.empty());
    std::string total, used;
    // The parts of the request are separated by &. The second one chooses the value, 1 for the
    // total and 2 for the used space, and the third names the database.
    ASSERT_EQ(0, d->ExecuteFunction("x&1&" + m_db, total)) << CmdInfo(d.get());
    ASSERT_EQ(0, d->ExecuteFunction("x&2&" + m_db, used)) << CmdInfo(d.get());
    EXPECT_GT(std::atoll(total.c_str()), 0);
    // Both values arrive as text and are compared as numbers, since as text "900" would come after
    // "1000".
    EXPECT_LE(std::atoll(used.c_str()), std::atoll(total.c_str()));
    // There is no value number 3, and the request gives 4.
    EXPECT_EQ(4, d->ExecuteFunction("x&3&" + m_db, total));
    EXPECT_EQ(0, d->RefreshTableStatistics("t"));
    // Only a table name is accepted here; text that carries a further statement gives 27.
    EXPECT_EQ(27, d->RefreshTableStatistics("t; drop table t"));
}
