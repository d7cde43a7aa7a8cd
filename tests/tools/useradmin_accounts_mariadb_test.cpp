// The user administration changes exactly what was asked, on the private MariaDB
// server through the real window, judged by SHOW CREATE USER and SHOW GRANTS of
// every account the test made (the neighbours that a wrong statement would reach
// among them) and of the session's own account, before and after: an edited TLS
// field keeps the others, a database right on `a_b` does not reach `axb`, a copy
// holds everything its source holds, a copy refused part-way is reported and
// undone, a deleted account (a copy to a host in capitals, one others may act as)
// leaves nothing on the server, an unticked table right keeps the column rights, the first password
// unlocks an account, only changed rights are sent, and "SQL anzeigen" shows the
// password step; a change to an account dropped meanwhile makes none, a password
// reaches the server's general log once and never in a SELECT, and a routine right
// of an account with a non-ASCII name shows held and is revoked.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTNodeInfo.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/mysql/VNTMySql.h"
#include "support/test_env.h"
#include "tools/VNTUserAdmin.h"
#include "mariadbtool_fixture.h"
#include "tools_fixture.h"
#include "ui/Script.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTTreeModel.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <unistd.h>

using namespace vnt;

namespace {

void UxTick(QListWidget *list, const char *item, bool on)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == QLatin1String(item)) {
            list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            return;
        }
    ADD_FAILURE() << "no item " << item << " in " << list->objectName().toStdString();
}

bool UxTicked(QListWidget *list, const char *item)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == QLatin1String(item))
            return list->item(i)->checkState() == Qt::Checked;
    return false;
}

std::string UxReplace(std::string text, const std::string &from, const std::string &to)
{
    for (size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
        text.replace(p, from.size(), to);
    return text;
}

class UserAdminAccounts : public test::TMariaDbToolTest {
protected:
    void SetUp() override
    {
        SetUpPlace("uaacct");
        if (IsSkipped() || HasFatalFailure())
            return;
        tag = "ux" + std::to_string(::getpid());
        DropAll();
        Exec("CREATE TABLE orders (id INT NOT NULL PRIMARY KEY, qty INT, note VARCHAR(20))");
        self = test::FirstValue(*other, "SELECT CURRENT_USER()");
    }
    void TearDown() override
    {
        for (TfrmBenutzerverwaltung *w : windows)
            w->Destroy();
        for (Ref<IVNTConnection> &c : logins)
            c->Disconnect();
        if (other)
            DropAll();
        TMariaDbToolTest::TearDown();
    }
    // Every account and role of this test, and the databases it made.
    void DropAll()
    {
        TData d;
        TStringList info;
        if (other->SelectResult("SELECT User, Host, is_role FROM mysql.user WHERE User LIKE '" + tag + "%'", d, info) ==
            0)
            for (size_t r = 1; r < d.size(); ++r)
                other->ExecDirect(d[r][2] == "Y" ? "DROP ROLE IF EXISTS `" + d[r][0] + "`"
                                                 : "DROP USER IF EXISTS '" + d[r][0] + "'@'" + d[r][1] + "'");
        for (const char *db : {"a_b", "axb"})
            other->ExecDirect("DROP DATABASE IF EXISTS `" + tag + db + "`");
    }
    // SHOW CREATE USER and SHOW GRANTS of every account of the test and of the
    // session's own account, by account.
    std::map<std::string, std::string> Snapshot()
    {
        std::map<std::string, std::string> s;
        TData d;
        TStringList info;
        other->SelectResult("SELECT User, Host, is_role FROM mysql.user WHERE User LIKE '" + tag +
                                "%' OR CONCAT(User, '@', Host) = '" + self + "' ORDER BY User, Host",
                            d, info);
        for (size_t r = 1; r < d.size(); ++r) {
            const std::string account = d[r][2] == "Y" ? "`" + d[r][0] + "`" : "'" + d[r][0] + "'@'" + d[r][1] + "'";
            std::string grants = Lines("SHOW GRANTS FOR " + account);
            // Tests beside this one make roles, which the session's account holds as
            // their creator: those lines come and go on their own.
            if (d[r][0] + "@" + d[r][1] == self) {
                std::string kept;
                for (size_t start = 0; start < grants.size();) {
                    const size_t end = grants.find('\n', start);
                    const std::string line = grants.substr(start, end - start + 1);
                    if (line.rfind("GRANT `", 0) != 0)
                        kept += line;
                    start = end == std::string::npos ? grants.size() : end + 1;
                }
                grants = kept;
            }
            s[d[r][0] + "@" + d[r][1]] = (d[r][2] == "Y" ? std::string() : Lines("SHOW CREATE USER " + account)) + grants;
        }
        return s;
    }
    std::string Lines(const std::string &sql)
    {
        TData d;
        TStringList info;
        if (other->SelectResult(sql, d, info) != 0)
            return "(none)\n";
        std::string r;
        for (size_t i = 1; i < d.size(); ++i)
            r += d[i][0] + "\n";
        return r;
    }
    std::string Grants(const std::string &user, const std::string &host = "localhost")
    {
        return Lines("SHOW GRANTS FOR '" + user + "'@'" + host + "'");
    }
    std::string Created(const std::string &user, const std::string &host = "localhost")
    {
        return Lines("SHOW CREATE USER '" + user + "'@'" + host + "'");
    }
    // Every account but `changed` is as it was.
    void ExpectOthersUnchanged(const std::map<std::string, std::string> &before,
                               const std::map<std::string, std::string> &after, const std::set<std::string> &changed)
    {
        for (const auto &[account, state] : before) {
            if (changed.count(account))
                continue;
            auto it = after.find(account);
            ASSERT_NE(it, after.end()) << "gone: " << account;
            EXPECT_EQ(it->second, state) << "changed: " << account;
        }
        for (const auto &[account, state] : after)
            if (!before.count(account) && !changed.count(account))
                ADD_FAILURE() << "new: " << account << "\n" << state;
    }

    TfrmBenutzerverwaltung *Open(const Ref<IVNTConnection> &conn, const std::string &database)
    {
        auto *w = vntCreateForm<TfrmBenutzerverwaltung>();
        windows.push_back(w);
        w->SetConn(conn);
        w->SetDB(QString::fromStdString(database));
        w->resize(800, 560);
        w->show();
        QApplication::processEvents();
        return w;
    }
    TVNTTreeNode *Account(TfrmBenutzerverwaltung *w, const std::string &caption)
    {
        return test::ChildCaptioned(w->RootNode(), caption);
    }
    // The first object of the account's category `letter` whose caption ends with `tail`.
    TVNTTreeNode *Object(TfrmBenutzerverwaltung *w, const std::string &account, char letter, const std::string &tail)
    {
        TVNTTreeNode *acct = Account(w, account);
        w->ExpandNode(acct);
        TVNTTreeNode *category = nullptr;
        for (int i = 0; acct && i < acct->ChildCount(); ++i)
            if (acct->Child(i)->NodeData()->Caption()[0] == letter)
                category = acct->Child(i);
        w->ExpandNode(category);
        for (int i = 0; category && i < category->ChildCount(); ++i) {
            const std::string &c = category->Child(i)->NodeData()->Caption();
            if (c.size() >= tail.size() && c.compare(c.size() - tail.size(), tail.size(), tail) == 0)
                return category->Child(i);
        }
        return nullptr;
    }
    bool Apply(TfrmBenutzerverwaltung *w)
    {
        w->actUebernehmen->trigger();
        QApplication::processEvents();
        return !w->Modified();
    }
    void Enter(TfrmBenutzerverwaltung *w, const char *field, const std::string &value)
    {
        TNodeData *row = w->Obi->RowByName(QLatin1String(field));
        ASSERT_TRUE(row) << field;
        w->Obi->DoNewText(row, QString::fromStdString(value));
    }
    // A session logged in as the account (empty when the server refuses it).
    // Through the server's socket when `local` (an account of host localhost).
    Ref<IVNTConnection> Login(const std::string &user, const std::string &password, const std::string &database = "",
                              bool local = false)
    {
        auto server = test::mariadbServer();
        if (!server)
            return {};
        Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
        const std::string def = "Accounts " + user + " " + std::to_string(logins.size());
        mgr->InitConnParams("MYSQL_DRIVER", def, true);
        Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition(def);
        if (!d)
            return {};
        d->SetAsString("HOSTNAME", local ? std::string("localhost") : server->host);
        d->SetAsString("PORT", std::to_string(server->port));
        SetDefinitionSecret(d.get(), "LOGIN", user);
        SetDefinitionSecret(d.get(), "PASSWORD", password);
        if (local) {
            d->SetAsString("NAMED_PIPE", "1");
            d->SetAsString("PIPE_NAME", server->socket);
        }
        Ref<IVNTConnection> c;
        mgr->GetConnectionByID(def, c);
        if (!c || c->connect("", 0) != 0)
            return {};
        logins.push_back(c);
        if (!database.empty() && c->SelectDB(database) != 0)
            return {};
        return c;
    }
    QString ShownSql(TfrmBenutzerverwaltung *w)
    {
        QString shown;
        prompter->dialogs.push_back([&](QDialog &d) {
            shown = dynamic_cast<TfrmScript &>(d).smmoScript->text();
            return int(QDialog::Rejected);
        });
        w->actSQLExecute();
        return shown;
    }

    std::string tag, self;
    std::vector<TfrmBenutzerverwaltung *> windows;
    std::vector<Ref<IVNTConnection>> logins;
};

// Editing one TLS entry sends the whole REQUIRE clause: the other requirements stay.
TEST_F(UserAdminAccounts, EditedTlsFieldKeepsTheOtherRequirements)
{
    const std::string u = tag + "ssl", neighbour = tag + "ssl2";
    Exec("CREATE USER '" + u + "'@'localhost' REQUIRE ISSUER '/CN=ca' AND SUBJECT '/CN=me' AND CIPHER 'AES256-SHA'");
    Exec("CREATE USER '" + neighbour + "'@'localhost' REQUIRE SUBJECT '/CN=other'");
    const struct {
        const char *field, *value;
        std::vector<std::string> expected, absent;
    } cases[] = {
        {"x509_issuer", "/CN=ca2", {"ISSUER '/CN=ca2'", "SUBJECT '/CN=me'", "CIPHER 'AES256-SHA'"}, {}},
        {"ssl_cipher", "DHE-RSA-AES256-SHA", {"ISSUER '/CN=ca2'", "SUBJECT '/CN=me'", "CIPHER 'DHE-RSA-AES256-SHA'"}, {}},
        {"x509_subject", "", {"ISSUER '/CN=ca2'", "CIPHER 'DHE-RSA-AES256-SHA'"}, {"SUBJECT"}},
        {"ssl_type", "_", {}, {"REQUIRE"}},
    };
    TfrmBenutzerverwaltung *w = Open(place->Conn, place->Database);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        const auto before = Snapshot();
        ASSERT_TRUE(w->FocusNode(Account(w, "localhost:" + u)));
        Enter(w, c.field, c.value);
        ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
        const std::string created = Created(u);
        for (const std::string &e : c.expected)
            EXPECT_NE(created.find(e), std::string::npos) << e << " in " << created;
        for (const std::string &a : c.absent)
            EXPECT_EQ(created.find(a), std::string::npos) << a << " in " << created;
        ExpectOthersUnchanged(before, Snapshot(), {u + "@localhost"});
    }
}

// A database right on `a_b` names that database only: `axb` stays out of reach for
// the account (logged in as it); the grant reads back as a_b's own, while a pattern
// grant stored as `a_b` is not shown as one and is written back as the pattern.
TEST_F(UserAdminAccounts, DatabaseRightOnANameWithWildcardsReachesOnlyThatDatabase)
{
    const std::string u = tag + "db", ab = tag + "a_b", axb = tag + "axb";
    Exec("CREATE DATABASE `" + ab + "`");
    Exec("CREATE DATABASE `" + axb + "`");
    Exec("CREATE TABLE `" + ab + "`.t (id INT)");
    Exec("CREATE TABLE `" + axb + "`.secret (id INT)");
    Exec("INSERT INTO `" + axb + "`.secret VALUES (7)");
    Exec("CREATE USER '" + u + "'@'%' IDENTIFIED BY 'Db#pw123'");
    ASSERT_EQ(place->Conn->SelectDB(ab), 0);
    const auto before = Snapshot();

    TfrmBenutzerverwaltung *w = Open(place->Conn, ab);
    TVNTTreeNode *database = Object(w, "%:" + u, 'H', ab);
    ASSERT_TRUE(database);
    ASSERT_TRUE(w->FocusNode(database));
    EXPECT_EQ(w->pcUser->currentIndex(), 10);
    UxTick(w->clbDBRights, "s - Select", true);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    const std::string escaped = UxReplace(ab, "_", "\\_");
    EXPECT_NE(Grants(u, "%").find("GRANT SELECT ON `" + escaped + "`.* TO"), std::string::npos) << Grants(u, "%");
    ExpectOthersUnchanged(before, Snapshot(), {u + "@%"});

    Ref<IVNTConnection> as = Login(u, "Db#pw123");
    ASSERT_TRUE(as) << "the account cannot log in";
    TData d;
    TStringList info;
    EXPECT_EQ(as->SelectResult("SELECT id FROM `" + ab + "`.t", d, info), 0);
    EXPECT_NE(as->SelectResult("SELECT id FROM `" + axb + "`.secret", d, info), 0) << "axb is readable";

    // Read back as the database's own right; revoked again by the same name.
    ASSERT_TRUE(w->FocusNode(database));
    EXPECT_TRUE(UxTicked(w->clbDBRights, "s - Select"));
    UxTick(w->clbDBRights, "s - Select", false);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(Grants(u, "%").find(escaped), std::string::npos) << Grants(u, "%");

    // A pattern grant is no right on a_b itself, and the statements keep it a pattern.
    Exec("GRANT INSERT ON `" + ab + "`.* TO '" + u + "'@'%'");
    ASSERT_TRUE(w->FocusNode(w->RootNode()));
    ASSERT_TRUE(w->FocusNode(database));
    EXPECT_FALSE(UxTicked(w->clbDBRights, "i - Insert"));
    auto *mysql = dynamic_cast<TVNTMySql *>(place->Conn.get());
    ASSERT_TRUE(mysql);
    TStringList lines;
    ASSERT_EQ(mysql->ReadDBGrants(ab, lines), 0);
    EXPECT_GE(lines.IndexOf("GRANT INSERT ON `" + ab + "`.* TO '" + u + "'@'%';"), 0) << lines.Text();
}

// "Host hinzufügen" makes a copy that holds everything its source holds: password,
// requirements, limits, password expiry, rights, role and default role.
TEST_F(UserAdminAccounts, CopyHoldsEverythingOfItsSource)
{
    const std::string u = tag + "cp", role = tag + "r_top";
    Exec("CREATE ROLE `" + role + "`");
    Exec("GRANT SELECT ON `" + place->Database + "`.* TO `" + role + "`");
    Exec("CREATE USER '" + u + "'@'localhost' IDENTIFIED BY 'Cp#pw123' REQUIRE SUBJECT '/CN=me' WITH "
         "MAX_QUERIES_PER_HOUR 5 PASSWORD EXPIRE INTERVAL 30 DAY");
    Exec("GRANT `" + role + "` TO '" + u + "'@'localhost'");
    Exec("SET DEFAULT ROLE `" + role + "` FOR '" + u + "'@'localhost'");
    Exec("GRANT UPDATE (qty) ON `" + place->Database + "`.orders TO '" + u + "'@'localhost'");
    Exec("GRANT RELOAD ON *.* TO '" + u + "'@'localhost' WITH GRANT OPTION");
    const auto before = Snapshot();

    TfrmBenutzerverwaltung *w = Open(place->Conn, place->Database);
    ASSERT_TRUE(w->FocusNode(Account(w, "localhost:" + u)));
    prompter->dialogs.push_back([](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("edtValue"))->setText(QStringLiteral("10.9.8.7"));
        return int(QDialog::Accepted);
    });
    w->actAddHostExecute();
    EXPECT_EQ(w->FocusedNode()->NodeData()->Caption(), "10.9.8.7:" + u);
    const std::string expected = UxReplace(Created(u) + Grants(u), "`@`localhost`", "`@`10.9.8.7`");
    EXPECT_NE(expected.find("PASSWORD EXPIRE INTERVAL 30 DAY"), std::string::npos) << expected;
    EXPECT_NE(expected.find("SET DEFAULT ROLE"), std::string::npos) << expected;
    EXPECT_EQ(Created(u, "10.9.8.7") + Grants(u, "10.9.8.7"), expected);
    ExpectOthersUnchanged(before, Snapshot(), {u + "@10.9.8.7"});
}

// A copy the server refuses part-way (the session may not grant PROXY): the first
// failure's code and text are shown with what was undone, and no account is left.
TEST_F(UserAdminAccounts, RefusedCopyIsReportedAndUndone)
{
    const std::string u = tag + "px", adm = tag + "adm";
    Exec("CREATE USER '" + u + "'@'localhost' IDENTIFIED BY 'Px#pw123'");
    Exec("GRANT SELECT ON `" + place->Database + "`.orders TO '" + u + "'@'localhost'");
    // A session may grant PROXY on its own account to others.
    const std::string at = self.substr(0, self.find('@')), host = self.substr(self.find('@') + 1);
    Exec("GRANT PROXY ON '" + at + "'@'" + host + "' TO '" + u + "'@'localhost'");
    Exec("CREATE USER '" + adm + "'@'%' IDENTIFIED BY 'Adm#pw123'");
    Exec("GRANT CREATE USER, SELECT ON *.* TO '" + adm + "'@'%' WITH GRANT OPTION");
    Ref<IVNTConnection> admin = Login(adm, "Adm#pw123", place->Database);
    ASSERT_TRUE(admin);
    const auto before = Snapshot();

    TfrmBenutzerverwaltung *w = Open(admin, place->Database);
    TVNTTreeNode *source = Account(w, "localhost:" + u);
    ASSERT_TRUE(w->FocusNode(source));
    const int accounts = w->RootNode()->ChildCount();
    prompter->dialogs.push_back([](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("edtValue"))->setText(QStringLiteral("10.9.8.6"));
        return int(QDialog::Accepted);
    });
    w->actAddHostExecute();
    EXPECT_EQ(w->RootNode()->ChildCount(), accounts);
    EXPECT_EQ(w->FocusedNode(), source);
    const std::string memo = w->mmoMessage->toPlainText().toStdString();
    EXPECT_TRUE(w->mmoMessage->isVisible());
    EXPECT_NE(memo.find("Die Kopie wurde nicht angelegt"), std::string::npos) << memo;
    EXPECT_NE(memo.find("Fehler 1"), std::string::npos) << memo; // the server's code
    EXPECT_NE(memo.find("GRANT PROXY"), std::string::npos) << memo;
    EXPECT_NE(memo.find("denied"), std::string::npos) << memo;
    EXPECT_NE(memo.find("Rückgängig gemacht: DROP USER '" + u + "'@'10.9.8.6'"), std::string::npos) << memo;
    ExpectOthersUnchanged(before, Snapshot(), {});
}

// A deleted account leaves nothing on the server: a copy to a host typed in
// capitals is known (caption, rights) by the host the server stores and its delete
// reaches it; an account another may act as (PROXY) takes that right along, and
// the PROXY right it held. Every other account keeps all else; the window drops the
// node only once the server has no such account.
TEST_F(UserAdminAccounts, DeletedAccountLeavesNothingOnTheServer)
{
    // An administrator as the server's root is one: it may revoke PROXY on any account.
    const std::string adm = tag + "adm";
    Exec("CREATE USER '" + adm + "'@'%' IDENTIFIED BY 'Adm#pw123'");
    Exec("GRANT ALL PRIVILEGES ON *.* TO '" + adm + "'@'%' WITH GRANT OPTION");
    Exec("INSERT INTO mysql.proxies_priv (Host, User, Proxied_host, Proxied_user, With_grant) VALUES ('%', '" + adm +
         "', '', '', 1)");
    Exec("FLUSH PRIVILEGES");
    Ref<IVNTConnection> admin = Login(adm, "Adm#pw123", place->Database);
    ASSERT_TRUE(admin);
    auto run = [&](const std::string &sql) { ASSERT_EQ(admin->ExecDirect(sql), 0) << sql; };
    const struct {
        const char *name;
        const char *host;   // of the account made
        const char *copyTo; // typed in "Host hinzufügen"; the copy is deleted
        const char *stored; // the host of the account deleted, as the server keeps it
        bool proxied;
    } cases[] = {
        {"cap", "localhost", "Db.Example.COM", "db.example.com", false},
        {"prx", "%", "", "%", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string u = tag + c.name, px = tag + c.name + "px", deleted = c.stored + std::string(":") + u;
        const std::string acct = "'" + u + "'@'" + c.host + "'";
        run("CREATE USER " + acct + " IDENTIFIED BY 'Del#pw123'");
        run("GRANT RELOAD ON *.* TO " + acct);
        run("CREATE USER '" + px + "'@'%'");
        run("GRANT SELECT ON `" + place->Database + "`.orders TO '" + px + "'@'%'");
        if (c.proxied) {
            run("GRANT PROXY ON " + acct + " TO '" + px + "'@'%'");
            run("GRANT PROXY ON '" + px + "'@'%' TO " + acct);
        }
        TfrmBenutzerverwaltung *w = Open(admin, place->Database);
        ASSERT_TRUE(w->FocusNode(Account(w, c.host + std::string(":") + u)));
        if (*c.copyTo) {
            const std::string typed = c.copyTo;
            prompter->dialogs.push_back([typed](QDialog &d) {
                d.findChild<QLineEdit *>(QStringLiteral("edtValue"))->setText(QString::fromStdString(typed));
                return int(QDialog::Accepted);
            });
            w->actAddHostExecute();
            ASSERT_EQ(test::FirstValue(*other, "SELECT COUNT(*) FROM mysql.user WHERE User='" + u + "' AND Host='" +
                                                   c.stored + "'"),
                      "1");
            // The copy is shown as the server holds it: its host, and the right it holds.
            EXPECT_EQ(w->FocusedNode()->NodeData()->Caption(), deleted);
            EXPECT_TRUE(UxTicked(w->clbGlobalRights, "l - Reload"));
        }
        ASSERT_EQ(w->FocusedNode()->NodeData()->Caption(), deleted);
        // What the others hold beforehand, less the PROXY rights that name the account.
        auto expected = Snapshot();
        expected.erase(u + "@" + c.stored);
        for (auto &[account, state] : expected) {
            std::string kept;
            for (size_t start = 0; start < state.size();) {
                const size_t end = std::min(state.find('\n', start), state.size());
                const std::string line = state.substr(start, end - start);
                if (line.find("PROXY ON `" + u + "`@`" + c.stored + "`") == std::string::npos)
                    kept += line + "\n";
                start = end + 1;
            }
            state = kept;
        }
        w->actDelUserExecute();
        ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
        EXPECT_EQ(test::FirstValue(*other, "SELECT COUNT(*) FROM mysql.user WHERE User='" + u + "' AND Host='" +
                                               c.stored + "'"),
                  "0");
        EXPECT_EQ(test::FirstValue(*other, "SELECT COUNT(*) FROM mysql.proxies_priv WHERE (User='" + u +
                                               "' AND Host='" + c.stored + "') OR (Proxied_user='" + u +
                                               "' AND Proxied_host='" + c.stored + "')"),
                  "0");
        EXPECT_EQ(Grants(px, "%").find("PROXY"), std::string::npos) << Grants(px, "%");
        ExpectOthersUnchanged(expected, Snapshot(), {});
        EXPECT_FALSE(Account(w, deleted));
        if (*c.copyTo) {
            EXPECT_TRUE(Account(w, c.host + std::string(":") + u)) << "the source stays";
        }
    }
}

// An account that let another act as it by its own grant (a session may grant
// PROXY on its own account): deleted by an administrator who may not revoke that
// right, nothing changes, and the message names the grant with the server's text;
// deleted by one who may, nothing of the account is left.
TEST_F(UserAdminAccounts, ADeleteTakesThePROXYRightsOnTheAccountFirstOrChangesNothing)
{
    for (const bool mayRevoke : {false, true}) {
        SCOPED_TRACE(mayRevoke ? "the administrator may revoke PROXY" : "the administrator may not revoke PROXY");
        const std::string adm = tag + (mayRevoke ? "adm2" : "adm1"), u = tag + (mayRevoke ? "self2" : "self1"),
                          px = u + "px";
        Exec("CREATE USER '" + adm + "'@'%' IDENTIFIED BY 'Adm#pw123'");
        Exec("GRANT ALL PRIVILEGES ON *.* TO '" + adm + "'@'%' WITH GRANT OPTION");
        if (mayRevoke) {
            Exec("INSERT INTO mysql.proxies_priv (Host, User, Proxied_host, Proxied_user, With_grant) VALUES ('%', '" +
                 adm + "', '', '', 1)");
            Exec("FLUSH PRIVILEGES");
        }
        Exec("CREATE USER '" + u + "'@'%' IDENTIFIED BY 'Self#pw123'");
        Exec("GRANT SELECT ON `" + place->Database + "`.orders TO '" + u + "'@'%'");
        Exec("CREATE USER '" + px + "'@'%'");
        Ref<IVNTConnection> self = Login(u, "Self#pw123");
        ASSERT_TRUE(self);
        ASSERT_EQ(self->ExecDirect("GRANT PROXY ON '" + u + "'@'%' TO '" + px + "'@'%'"), 0);
        const std::string proxiesSql = "SELECT COUNT(*) FROM mysql.proxies_priv WHERE Proxied_user='" + u + "'";
        ASSERT_EQ(test::FirstValue(*other, proxiesSql), "1");
        Ref<IVNTConnection> admin = Login(adm, "Adm#pw123", place->Database);
        ASSERT_TRUE(admin);
        const auto before = Snapshot();

        TfrmBenutzerverwaltung *w = Open(admin, place->Database);
        ASSERT_TRUE(w->FocusNode(Account(w, "%:" + u)));
        w->actDelUserExecute();
        const bool applied = Apply(w);
        const std::string memo = w->mmoMessage->toPlainText().toStdString();
        const std::string accountSql = "SELECT COUNT(*) FROM mysql.user WHERE User='" + u + "'";
        if (mayRevoke) {
            ASSERT_TRUE(applied) << memo;
            EXPECT_EQ(test::FirstValue(*other, accountSql), "0");
            EXPECT_EQ(test::FirstValue(*other, proxiesSql), "0");
            EXPECT_FALSE(Account(w, "%:" + u));
            continue;
        }
        EXPECT_FALSE(applied);
        EXPECT_TRUE(w->Modified());
        EXPECT_NE(memo.find("REVOKE PROXY ON '" + u + "'@'%' FROM '" + px + "'@'%'"), std::string::npos) << memo;
        EXPECT_NE(memo.find("denied"), std::string::npos) << memo;
        EXPECT_EQ(test::FirstValue(*other, accountSql), "1");
        EXPECT_EQ(test::FirstValue(*other, proxiesSql), "1");
        ExpectOthersUnchanged(before, Snapshot(), {});
        EXPECT_TRUE(Account(w, "%:" + u));
    }
}

// A listed account another session dropped meanwhile, before or after the window
// showed it: its delete finds nothing on the server, says so and stays open; the
// window keeps the node.
TEST_F(UserAdminAccounts, DeleteOfAnAccountGoneFromTheServerIsNotCountedAsDone)
{
    for (const bool shownFirst : {false, true}) {
        SCOPED_TRACE(shownFirst ? "shown, then dropped" : "dropped, then shown");
        const std::string u = tag + (shownFirst ? "gone1" : "gone2");
        Exec("CREATE USER '" + u + "'@'localhost'");
        TfrmBenutzerverwaltung *w = Open(place->Conn, place->Database);
        TVNTTreeNode *node = Account(w, "localhost:" + u);
        ASSERT_TRUE(node);
        if (shownFirst) {
            ASSERT_TRUE(w->FocusNode(node));
        }
        Exec("DROP USER '" + u + "'@'localhost'");
        ASSERT_TRUE(w->FocusNode(node));
        const auto before = Snapshot();
        w->actDelUserExecute();
        EXPECT_FALSE(Apply(w));
        EXPECT_TRUE(w->Modified());
        EXPECT_EQ(Account(w, "localhost:" + u), node);
        const std::string memo = w->mmoMessage->toPlainText().toStdString();
        EXPECT_NE(memo.find(u), std::string::npos) << memo;
        ExpectOthersUnchanged(before, Snapshot(), {});
    }
}

// Unticking a table right revokes it from the table and leaves the column rights
// the user did not touch.
TEST_F(UserAdminAccounts, UntickedTableRightKeepsColumnRights)
{
    const std::string u = tag + "col", db = "`" + place->Database + "`";
    Exec("CREATE USER '" + u + "'@'localhost'");
    Exec("GRANT SELECT, INSERT ON " + db + ".orders TO '" + u + "'@'localhost'");
    Exec("GRANT INSERT (qty), UPDATE (note) ON " + db + ".orders TO '" + u + "'@'localhost'");
    const auto before = Snapshot();
    TfrmBenutzerverwaltung *w = Open(place->Conn, place->Database);
    TVNTTreeNode *orders = Object(w, "localhost:" + u, 'T', "orders");
    ASSERT_TRUE(w->FocusNode(orders));
    ASSERT_TRUE(UxTicked(w->clbTableRights, "i - Insert"));
    UxTick(w->clbTableRights, "i - Insert", false);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    const std::string grants = Grants(u);
    EXPECT_NE(grants.find("GRANT SELECT, INSERT (`qty`), UPDATE (`note`) ON " + db + ".`orders`"), std::string::npos)
        << grants;
    ExpectOthersUnchanged(before, Snapshot(), {u + "@localhost"});
}

// An account made without a password is locked; its first password, set in the
// window, unlocks it (it can log in), and "SQL anzeigen" shows that step first.
TEST_F(UserAdminAccounts, FirstPasswordUnlocksAnAccountMadeWithout)
{
    const std::string u = tag + "pw";
    const auto before = Snapshot();
    TfrmBenutzerverwaltung *w = Open(place->Conn, place->Database);
    w->actAddUserExecute();
    TVNTTreeNode *node = w->FocusedNode();
    ASSERT_TRUE(node);
    Enter(w, "User", u);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(Created(u).find("ACCOUNT LOCK"), std::string::npos) << Created(u);
    ExpectOthersUnchanged(before, Snapshot(), {u + "@localhost"});

    ASSERT_TRUE(w->FocusNode(w->RootNode()));
    ASSERT_TRUE(w->FocusNode(node));
    Enter(w, "Password", "First#pw1");
    const QString shown = ShownSql(w);
    EXPECT_TRUE(shown.contains(QString::fromStdString("SET PASSWORD FOR '" + u + "'@'localhost' = PASSWORD('"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QString::fromStdString("ALTER USER '" + u + "'@'localhost' ACCOUNT UNLOCK;"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("First#pw1"))) << shown.toStdString();
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(Created(u).find("ACCOUNT LOCK"), std::string::npos) << Created(u);
    EXPECT_TRUE(Login(u, "First#pw1", "", true)) << "the account cannot log in";

    // A later password leaves an account an administrator locked as it is.
    Exec("ALTER USER '" + u + "'@'localhost' ACCOUNT LOCK");
    ASSERT_TRUE(w->FocusNode(w->RootNode()));
    ASSERT_TRUE(w->FocusNode(node));
    Enter(w, "Password", "Second#pw2");
    EXPECT_FALSE(ShownSql(w).contains(QStringLiteral("ACCOUNT UNLOCK")));
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(Created(u).find("ACCOUNT LOCK"), std::string::npos) << Created(u);
}

// A password set for an account another session made locked leaves the lock: only
// a lock the window set itself, on an account it made without a password, is lifted.
TEST_F(UserAdminAccounts, APasswordLeavesALockTheWindowDidNotSet)
{
    const std::string u = tag + "lck";
    Exec("CREATE USER '" + u + "'@'localhost' ACCOUNT LOCK");
    TfrmBenutzerverwaltung *w = Open(place->Conn, place->Database);
    ASSERT_TRUE(w->FocusNode(Account(w, "localhost:" + u)));
    Enter(w, "Password", "Lock#pw123");
    EXPECT_FALSE(ShownSql(w).contains(QStringLiteral("ACCOUNT UNLOCK")));
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(Created(u).find("ACCOUNT LOCK"), std::string::npos) << Created(u);
    EXPECT_NE(Created(u).find("IDENTIFIED BY PASSWORD"), std::string::npos) << Created(u);
    EXPECT_FALSE(Login(u, "Lock#pw123", "", true)) << "the locked account logs in";
}

// With a password policy installed, a new account is made with the password the
// user typed, which the policy judges (strict validation on and off): a good one
// makes an open account that logs in with it, a weak one makes nothing; the
// password shows in no script.
// Alone on the server: the policy judges every account other tests make meanwhile
TEST_F(UserAdminAccounts, APasswordPolicyJudgesTheNewAccountsOwnPassword)
{
    if (other->ExecDirect("INSTALL SONAME 'simple_password_check'") != 0)
        GTEST_SKIP() << "the server has no simple_password_check";
    const std::string strict = test::FirstValue(*other, "SELECT @@GLOBAL.strict_password_validation");
    struct Uninstall {
        Ref<IVNTConnection> c;
        std::string strict;
        ~Uninstall()
        {
            c->ExecDirect("SET GLOBAL strict_password_validation = " + strict);
            c->ExecDirect("UNINSTALL SONAME 'simple_password_check'");
        }
    } uninstall{other, strict};
    for (const char *validation : {"ON", "OFF"}) {
        SCOPED_TRACE(validation);
        ASSERT_EQ(other->ExecDirect(std::string("SET GLOBAL strict_password_validation = ") + validation), 0);
        for (const auto &[suffix, password, made] :
             {std::tuple{"g", "Good#Pass123x", true}, std::tuple{"w", "shortpw", false}}) {
            SCOPED_TRACE(suffix);
            const std::string u = tag + suffix + validation;
            TfrmBenutzerverwaltung *w = Open(place->Conn, place->Database);
            w->actAddUserExecute();
            Enter(w, "User", u);
            Enter(w, "Password", password);
            EXPECT_FALSE(ShownSql(w).contains(QString::fromLatin1(password)));
            EXPECT_EQ(Apply(w), made) << w->mmoMessage->toPlainText().toStdString();
            EXPECT_EQ(test::FirstValue(*other, "SELECT COUNT(*) FROM mysql.user WHERE User = '" + u + "'"),
                      made ? "1" : "0");
            if (!made)
                continue;
            EXPECT_EQ(Created(u).find("ACCOUNT LOCK"), std::string::npos) << Created(u);
            EXPECT_TRUE(Login(u, password, "", true)) << "the new account cannot log in";
        }
    }
}

// Only what changed is sent: ticking one global right grants that right alone, so
// an administrator who may grant only it succeeds.
TEST_F(UserAdminAccounts, OnlyTheChangedRightIsSent)
{
    const std::string u = tag + "one", adm = tag + "adm2";
    Exec("CREATE USER '" + u + "'@'localhost'");
    Exec("GRANT RELOAD, PROCESS ON *.* TO '" + u + "'@'localhost' WITH GRANT OPTION");
    Exec("CREATE USER '" + adm + "'@'%' IDENTIFIED BY 'Adm#pw123'");
    Exec("GRANT SELECT ON mysql.* TO '" + adm + "'@'%'");
    Exec("GRANT SHUTDOWN ON *.* TO '" + adm + "'@'%' WITH GRANT OPTION");
    Ref<IVNTConnection> admin = Login(adm, "Adm#pw123", place->Database);
    ASSERT_TRUE(admin);
    const auto before = Snapshot();
    TfrmBenutzerverwaltung *w = Open(admin, place->Database);
    ASSERT_TRUE(w->FocusNode(Account(w, "localhost:" + u)));
    ASSERT_TRUE(UxTicked(w->clbGlobalRights, "l - Reload"));
    UxTick(w->clbGlobalRights, "h - Shutdown", true);
    w->CreateScript();
    EXPECT_EQ(w->ShownScript(), QStringList{QString::fromStdString("GRANT Shutdown ON *.* TO '" + u + "'@'localhost';")});
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(Grants(u).find("GRANT RELOAD, SHUTDOWN, PROCESS ON *.* TO `" + u + "`@`localhost` WITH GRANT OPTION"),
              std::string::npos)
        << Grants(u);
    ExpectOthersUnchanged(before, Snapshot(), {u + "@localhost"});

    // The grant option unticked is revoked alone (shown, not run).
    UxTick(w->clbGlobalRights, "1 - Grant option", false);
    w->CreateScript();
    EXPECT_EQ(w->ShownScript(), QStringList{QString::fromStdString("REVOKE Grant option ON *.* FROM '" + u + "'@'localhost';")});
    UxTick(w->clbGlobalRights, "1 - Grant option", true);
}

// A window opened before another session dropped the account applies a change to
// it: under a session mode that lets a GRANT make accounts, the apply is refused,
// names the account and makes none; the session's own mode comes back.
TEST_F(UserAdminAccounts, ChangeToAnAccountDroppedMeanwhileMakesNoAccount)
{
    const std::string ownMode = "STRICT_TRANS_TABLES";
    Exec("SET SESSION sql_mode='" + ownMode + "'");
    const struct {
        const char *name;
        char category; // 0: the account's own page
        const char *object;
        std::function<void(TfrmBenutzerverwaltung *)> change;
    } cases[] = {
        {"lim", 0, "", [&](TfrmBenutzerverwaltung *w) { Enter(w, "max_questions", "5"); }},
        {"glo", 0, "", [](TfrmBenutzerverwaltung *w) { UxTick(w->clbGlobalRights, "s - Select", true); }},
        {"dbr", 'H', "", [](TfrmBenutzerverwaltung *w) { UxTick(w->clbDBRights, "s - Select", true); }},
        {"tab", 'T', "orders", [](TfrmBenutzerverwaltung *w) { UxTick(w->clbTableRights, "s - Select", true); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string u = tag + c.name;
        Exec("CREATE USER '" + u + "'@'localhost' IDENTIFIED BY 'Gone#pw1'");
        TfrmBenutzerverwaltung *w = Open(place->Conn, place->Database);
        TVNTTreeNode *node = c.category ? Object(w, "localhost:" + u, c.category,
                                                 *c.object ? std::string(c.object) : place->Database)
                                        : Account(w, "localhost:" + u);
        ASSERT_TRUE(node);
        ASSERT_TRUE(w->FocusNode(node));
        c.change(w);
        ASSERT_EQ(other->ExecDirect("DROP USER '" + u + "'@'localhost'"), 0);
        EXPECT_FALSE(Apply(w));
        EXPECT_EQ(test::FirstValue(*other, "SELECT COUNT(*) FROM mysql.user WHERE User='" + u + "'"), "0");
        const std::string memo = w->mmoMessage->toPlainText().toStdString();
        EXPECT_NE(memo.find("'" + u + "'@'localhost'"), std::string::npos) << memo;
        EXPECT_EQ(test::FirstValue(*place->Conn, "SELECT @@SESSION.sql_mode"), ownMode);
    }
}

// The passwords the window sets reach the server's general log once each and never
// in a SELECT: a new account with a password, a new account given a hash, a changed
// password; each logs in with its password (the hash's: the password behind it).
TEST_F(UserAdminAccounts, APasswordReachesTheServerOnceAndNeverInASelect)
{
    const std::string fresh = tag + "pwa", hashed = tag + "pwb";
    const std::string first = "Pa#clear1", behindHash = "Pb#clear2", changed = "Pc#clear3";
    const std::string hash = test::FirstValue(*other, "SELECT PASSWORD('" + behindHash + "')");
    ASSERT_EQ(hash.size(), 41u);
    const std::string thread = test::FirstValue(*place->Conn, "SELECT CONNECTION_ID()");
    const std::string outputs = test::FirstValue(*other, "SELECT @@GLOBAL.log_output");
    ASSERT_EQ(other->ExecDirect("SET GLOBAL log_output='FILE,TABLE'"), 0);
    ASSERT_EQ(other->ExecDirect("SET GLOBAL general_log=1"), 0);
    struct LogOff {
        Ref<IVNTConnection> c;
        std::string outputs;
        ~LogOff()
        {
            c->ExecDirect("SET GLOBAL general_log=0");
            c->ExecDirect("SET GLOBAL log_output='" + outputs + "'");
        }
    } logOff{other, outputs};

    TfrmBenutzerverwaltung *w = Open(place->Conn, place->Database);
    for (const auto &[user, password] : {std::pair{fresh, first}, std::pair{hashed, hash}}) {
        ASSERT_TRUE(w->FocusNode(w->RootNode()));
        w->actAddUserExecute();
        Enter(w, "User", user);
        Enter(w, "Password", password);
        // Made locked with its password by the password step, opened by the script; a hash needs no such step.
        const std::string shown = ShownSql(w).toStdString();
        const std::string account = "'" + user + "'@'localhost'";
        const bool plain = user == fresh;
        EXPECT_EQ(shown.find("CREATE USER " + account +
                             (plain ? " IDENTIFIED BY '" : " IDENTIFIED BY PASSWORD")) !=
                      std::string::npos,
                  true)
            << shown;
        EXPECT_EQ(shown.find("SET PASSWORD FOR " + account), std::string::npos) << shown;
        EXPECT_EQ(shown.find("ALTER USER " + account + " ACCOUNT UNLOCK;") != std::string::npos, plain) << shown;
        EXPECT_EQ(shown.find(first), std::string::npos) << shown;
        ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    }
    EXPECT_NE(Created(hashed).find("IDENTIFIED BY PASSWORD '" + hash + "'"), std::string::npos) << Created(hashed);
    EXPECT_TRUE(Login(fresh, first, "", true)) << "the new account cannot log in";
    EXPECT_TRUE(Login(hashed, behindHash, "", true)) << "the account given a hash cannot log in";
    ASSERT_TRUE(w->FocusNode(w->RootNode()));
    ASSERT_TRUE(w->FocusNode(Account(w, "localhost:" + fresh)));
    Enter(w, "Password", changed);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_TRUE(Login(fresh, changed, "", true)) << "the changed password does not log in";
    ASSERT_EQ(other->ExecDirect("SET GLOBAL general_log=0"), 0);

    TData log;
    TStringList info;
    ASSERT_EQ(other->SelectResult("SELECT command_type, CONVERT(argument USING utf8mb4) FROM mysql.general_log "
                                  "WHERE thread_id=" + thread,
                                  log, info),
              0);
    ASSERT_GT(log.size(), 1u);
    std::string all;
    for (size_t r = 1; r < log.size(); ++r)
        all += log[r][0] + ": " + log[r][1] + "\n";
    for (const std::string &secret : {first, behindHash, changed, hash}) {
        int carried = 0;
        for (size_t r = 1; r < log.size(); ++r) {
            if (log[r][1].find(secret) == std::string::npos)
                continue;
            ++carried;
            std::string head = log[r][1].substr(0, 7);
            for (char &ch : head)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            EXPECT_NE(head.rfind("SELECT", 0), 0u) << secret << " in " << log[r][1];
        }
        // The clear passwords once each (the one behind the hash never); the hash with its CREATE USER.
        if (secret == hash)
            EXPECT_GE(carried, 1) << all;
        else
            EXPECT_EQ(carried, secret == behindHash ? 0 : 1) << secret << "\n" << all;
    }
}

// An account whose name has a non-ASCII letter: its routine right shows held, and
// unticked it is revoked (SHOW GRANTS).
TEST_F(UserAdminAccounts, RoutineRightOfANonAsciiAccountIsShownAndRevoked)
{
    const std::string u = tag + "m\xC3\xBCller", db = "`" + place->Database + "`";
    Exec("CREATE PROCEDURE pr_u() SELECT 1");
    Exec("CREATE USER '" + u + "'@'localhost'");
    Exec("GRANT EXECUTE ON PROCEDURE " + db + ".pr_u TO '" + u + "'@'localhost'");
    ASSERT_NE(Grants(u).find("GRANT EXECUTE ON PROCEDURE"), std::string::npos) << Grants(u);
    TfrmBenutzerverwaltung *w = Open(place->Conn, place->Database);
    TVNTTreeNode *routine = Object(w, "localhost:" + u, 'P', ".pr_u");
    ASSERT_TRUE(routine);
    ASSERT_TRUE(w->FocusNode(routine));
    EXPECT_TRUE(UxTicked(w->clbProcedureRights, "e - Execute"));
    UxTick(w->clbProcedureRights, "e - Execute", false);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(Grants(u).find("ON PROCEDURE"), std::string::npos) << Grants(u);
}

} // namespace
