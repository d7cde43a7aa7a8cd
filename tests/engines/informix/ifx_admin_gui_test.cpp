// Informix administration against the stand-in and real peers: the password
// change over telnet against a telnet peer on loopback that prompts as a Unix
// host does, the plan file SET EXPLAIN writes, the create-database dialog and
// the storage values.
#include "ifx_engine_fixture.h"
#include "support/login_peer.h"

#include "core/VNTLog.h"
#include "core/VNTObjFactory.h"
#include "engines/informix/VNTIfxCreateDB.h"
#include "engines/informix/VNTIfxTelnet.h"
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
#include <thread>

using namespace vnt;
using namespace vnt::test;

namespace {

class IfxAdminTest : public IfxEngineTest {};

using TelnetPeer = TLoginPeer;

struct Confirm {
    explicit Confirm(bool answer)
    {
        SetIfxTelnetConfirm([this, answer](const std::string &host) {
            asked = host;
            return answer;
        });
    }
    ~Confirm() { SetIfxTelnetConfirm(nullptr); }
    std::string asked;
};

} // namespace

TEST_F(IfxAdminTest, PasswordChangeOverTelnet)
{
    QTemporaryDir tmp;
    Ref<IVNTLog> log;
    VNTCreateInterface(log, false);
    ASSERT_TRUE(log);
    log->SetFileName(tmp.path().toStdString() + "/trace.log");
    log->SetEnabled(true);

    const struct {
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
        m_def->SetAsString("TELNETPORT", std::to_string(peer.Port()));
        Ref<TVNTInformix> c = NewConnection();
        ASSERT_EQ(0, c->connect("", 0));
        Confirm confirm(true);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(k.result, c->ChangePW("alice", k.typedPassword, "new-Secret2")) << CmdInfo(c.get());
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string transcript = CmdInfo(c.get());
        EXPECT_EQ("localhost", confirm.asked);
        EXPECT_NE(std::string::npos, transcript.find(std::string(k.closing) + "\r\n")) << transcript;
        EXPECT_NE(std::string::npos, transcript.find("login:")) << transcript;
        EXPECT_EQ(std::string::npos, transcript.find(k.typedPassword)) << transcript;
        EXPECT_EQ(std::string::npos, transcript.find("new-Secret2")) << transcript;
        if (k.result == 0) {
            EXPECT_EQ("new-Secret2", peer.NewPassword());
            const std::vector<std::string> expected = {"alice", "old-Secret1", "passwd", "old-Secret1", "new-Secret2",
                                                       "new-Secret2"};
            EXPECT_EQ(expected, peer.Lines());
            EXPECT_NE(std::string::npos, transcript.find("***\r\n")) << "the echo is masked: " << transcript;
        } else if (k.mode == TelnetPeer::Mode::Silent) {
            EXPECT_GE(took, std::chrono::milliseconds(14500)) << "the host gets its 15 seconds";
            EXPECT_TRUE(peer.NewPassword().empty());
        } else {
            EXPECT_NE(std::string::npos, transcript.find("Login incorrect")) << transcript;
            EXPECT_EQ(2u, peer.Lines().size()) << "nothing after the refused login";
        }
    }
    dynamic_cast<TLogFileImpl *>(log.get())->Flush();
    QFile f(QString::fromStdString(log->GetFileName()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string written = f.readAll().toStdString();
    EXPECT_NE(std::string::npos, written.find("CHANGE PASSWORD: alice@localhost"));
    for (const char *secret : {"old-Secret1", "wrong-pw99", "new-Secret2"})
        EXPECT_EQ(std::string::npos, written.find(secret)) << secret;
    log->SetEnabled(false);
}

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
    EXPECT_EQ(40, c->ChangePW("alice", "old-Secret1", "new-Secret2")) << "no question installed, no change";
    EXPECT_TRUE(peer.Lines().empty()) << "nothing was sent";
    EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("nicht bestätigt"));

    // The program's question is a confirmation message box answered through the prompter.
    struct Answer : IVNTPrompter {
        QString text;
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
    auto previous = SetPrompter(answer);
    InstallIfxTelnetQuestion();
    EXPECT_EQ(40, c->ChangePW("alice", "old-Secret1", "new-Secret2"));
    EXPECT_TRUE(answer->text.contains("unverschlüsselt")) << answer->text.toStdString();
    EXPECT_TRUE(answer->text.contains("localhost"));
    SetPrompter(previous);
    SetIfxTelnetConfirm(nullptr);
}

TEST_F(IfxAdminTest, ExplainWritesThePlanFileTheEngineNames)
{
    Ref<TVNTInformix> c = Connected("with log");
    StmtLog stmts;
    stmts.Attach(c.get());
    Exec(c.get(), "create table orders (id integer, customer integer)");
    Exec(c.get(), "create index ix_customer on orders (customer)");
    std::string local = "/tmp/elsewhere", server;
    ASSERT_EQ(38, c->LoadExplainFile(server, local)) << "a Unix server's file is fetched by the caller";
    QFile::remove(QString::fromStdString(server));

    stmts.Take();
    c->SetExplain(true);
    c->SetExplain(true);
    auto entries = stmts.Take();
    ASSERT_EQ(1u, entries.size()) << "switched on once";
    EXPECT_EQ("SET EXPLAIN ON", entries[0].text);
    TData rows;
    TStringList info;
    ASSERT_EQ(1, c->SelectResult("select * from orders where customer = 7", rows, info));
    ASSERT_EQ(1, c->SelectResult("select id from orders", rows, info));
    c->SetExplain(false);
    ASSERT_EQ(0, c->SelectResult("select count(*) from orders where id = 3", rows, info));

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
    EXPECT_NE(std::string::npos, plan.find("informix.orders: INDEX PATH")) << plan;
    EXPECT_NE(std::string::npos, plan.find("Index Name: ix_customer")) << plan;
    EXPECT_NE(std::string::npos, plan.find("informix.orders: SEQUENTIAL SCAN")) << plan;
    EXPECT_EQ(std::string::npos, plan.find("id = 3")) << "explain was off";

    Ref<TVNTInformix> offline = NewConnection();
    EXPECT_EQ(20, offline->LoadExplainFile(server, local));
}

TEST_F(IfxAdminTest, CreateDatabaseDialog)
{
    Ref<TVNTInformix> c = NewConnection();
    ASSERT_EQ(0, c->connect("", 0));
    const std::string created = Unique("dlg");
    bool shown = false;
    QTimer::singleShot(0, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *form = dynamic_cast<TfrmCreateDB *>(w);
            if (!form || !form->isVisible())
                continue;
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
            form->cbLogMode->setCurrentIndex(-1);
            form->btnAcceptClick();
            EXPECT_TRUE(form->isVisible()) << "no log mode";
            form->cbLogMode->setCurrentIndex(2);
            form->btnAcceptClick();
        }
    });
    std::string name;
    ASSERT_EQ(0, c->CreateDatabase(name)) << CmdInfo(c.get());
    EXPECT_TRUE(shown);
    EXPECT_EQ(created, name);
    EXPECT_EQ("create database " + created + " in datadbs with buffered log\n", CmdInfo(c.get()));
    EXPECT_EQ(created, c->CurrentDatabase());
    EXPECT_TRUE(c->HasLog());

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
    TStringList list{"stale"};
    EXPECT_EQ(20, c->GetMeta()->ListDBSpace("", list));
    ASSERT_EQ(0, c->connect("", 0));
    ASSERT_EQ(0, c->GetMeta()->ListDBSpace("", list)) << CmdInfo(c.get());
    EXPECT_EQ(3, list.Count()) << list.Text();
    for (const char *space : {"datadbs", "rootdbs", "sbspace1"})
        EXPECT_GE(list.IndexOf(space), 0) << space;
    EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("List ok!"));
    ASSERT_EQ(0, c->GetMeta()->ListDBSpace("DATA*", list));
    EXPECT_EQ("datadbs\r\n", list.Text());
    std::string message;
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
    EXPECT_EQ(19u, created.size()) << created;
    ASSERT_EQ(0, d->GetDBSpace(space));
    EXPECT_FALSE(space.empty());
    std::string total, used;
    ASSERT_EQ(0, d->ExecuteFunction("x&1&" + m_db, total)) << CmdInfo(d.get());
    ASSERT_EQ(0, d->ExecuteFunction("x&2&" + m_db, used)) << CmdInfo(d.get());
    EXPECT_GT(std::atoll(total.c_str()), 0);
    EXPECT_LE(std::atoll(used.c_str()), std::atoll(total.c_str()));
    EXPECT_EQ(4, d->ExecuteFunction("x&3&" + m_db, total));
    EXPECT_EQ(0, d->RefreshTableStatistics("t"));
    EXPECT_EQ(27, d->RefreshTableStatistics("t; drop table t"));
}
