// The user administration against the private MariaDB server, every change judged
// by the server's own SHOW GRANTS and mysql.global_priv from another session: an
// account created with a password and a global right, table and column rights
// granted and revoked, a password changed (never in the log, the memo or a shown
// script), an account dropped; a statement failing in the middle reported with
// what was applied and not repeated on the next apply; Cancel and No run nothing;
// and the window reached from the main window's DB menu.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTLog.h"
#include "core/VNTNodeInfo.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTLog.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "support/test_env.h"
#include "tools/VNTUserAdmin.h"
#include "tools/VNTUserTools.h"
#include "mariadbtool_fixture.h"
#include "tools_fixture.h"
#include "ui/Script.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTTreeModel.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <Qsci/qsciscintilla.h>
#include <QKeySequence>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace vnt;

namespace {

// A child whose caption ends with `tail` (table names come qualified).
TVNTTreeNode *UaChildEnding(TVNTTreeNode *node, const std::string &tail)
{
    for (int i = 0; node && i < node->ChildCount(); ++i)
        if (TCustomNodeInfo *info = node->Child(i)->NodeData()) {
            const std::string &c = info->Caption();
            if (c.size() >= tail.size() && c.compare(c.size() - tail.size(), tail.size(), tail) == 0)
                return node->Child(i);
        }
    return nullptr;
}

void UaTick(QListWidget *list, const char *item, bool on)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == QLatin1String(item)) {
            list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            return;
        }
    ADD_FAILURE() << "no item " << item << " in " << list->objectName().toStdString();
}

bool UaTicked(QListWidget *list, const char *item)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == QLatin1String(item))
            return list->item(i)->checkState() == Qt::Checked;
    return false;
}

class UserAdminMariaDb : public test::TMariaDbToolTest {
protected:
    void SetUp() override
    {
        SetUpPlace("useradm");
        if (IsSkipped() || HasFatalFailure())
            return;
        user = "ua" + std::to_string(::getpid());
        Drop();
        Exec("CREATE TABLE orders (id INT NOT NULL PRIMARY KEY, qty INT, note VARCHAR(20))");
    }
    void TearDown() override
    {
        for (TfrmBenutzerverwaltung *w : windows)
            w->Destroy();
        if (other)
            Drop();
        if (admin)
            admin->Disconnect();
        TMariaDbToolTest::TearDown();
    }
    void Drop()
    {
        for (const std::string &u : {user, user + "adm"})
            for (const char *h : {"localhost", "%"})
                other->ExecDirect("DROP USER IF EXISTS '" + u + "'@'" + h + "'");
    }

    TfrmBenutzerverwaltung *Open(const Ref<IVNTConnection> &conn)
    {
        auto *w = vntCreateForm<TfrmBenutzerverwaltung>();
        windows.push_back(w);
        w->SetConn(conn);
        w->SetDB(QString::fromStdString(place->Database));
        w->resize(800, 560);
        w->show();
        QApplication::processEvents();
        return w;
    }
    // The account's node, its category of `letter` and an object in it.
    TVNTTreeNode *Object(TfrmBenutzerverwaltung *w, const std::string &account, char letter, const std::string &name)
    {
        TVNTTreeNode *acct = test::ChildCaptioned(w->RootNode(), account);
        w->ExpandNode(acct);
        TVNTTreeNode *category = nullptr;
        for (int i = 0; acct && i < acct->ChildCount(); ++i)
            if (acct->Child(i)->NodeData()->Caption()[0] == letter)
                category = acct->Child(i);
        w->ExpandNode(category);
        return UaChildEnding(category, name);
    }
    void Focus(TfrmBenutzerverwaltung *w, TVNTTreeNode *node)
    {
        ASSERT_TRUE(node);
        ASSERT_TRUE(w->FocusNode(node));
    }
    // "Übernehmen"; true when everything was applied.
    bool Apply(TfrmBenutzerverwaltung *w)
    {
        EXPECT_TRUE(w->actUebernehmen->isEnabled());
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
    std::string Grants(const std::string &host = "localhost")
    {
        TData d;
        TStringList info;
        if (other->SelectResult("SHOW GRANTS FOR '" + user + "'@'" + host + "'", d, info) != 0)
            return "(none)";
        std::string r;
        for (std::size_t i = 1; i < d.size(); ++i)
            r += d[i][0] + "\n";
        return r;
    }
    // The stored hash of the account, and the hash of a password.
    std::string StoredHash()
    {
        return test::FirstValue(*other, "SELECT JSON_VALUE(Priv, '$.authentication_string') FROM mysql.global_priv WHERE "
                               "User = '" + user + "' AND Host = 'localhost'");
    }
    std::string HashOf(const std::string &password) { return test::FirstValue(*other, "SELECT PASSWORD('" + password + "')"); }
    std::string OrdersLine(const std::string &grants)
    {
        const std::string on = "ON `" + place->Database + "`.`orders`";
        std::size_t at = grants.find(on);
        if (at == std::string::npos)
            return {};
        const std::size_t start = grants.rfind('\n', at);
        return grants.substr(start == std::string::npos ? 0 : start + 1, grants.find('\n', at) - start);
    }

    // `admin`: a second connection, logged in as `login`, in the test's database.
    void ConnectAdmin(const std::string &login, const std::string &password)
    {
        auto server = test::mariadbServer();
        ASSERT_TRUE(server);
        Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
        const std::string def = "User admin limited " + std::to_string(::getpid());
        mgr->InitConnParams("MYSQL_DRIVER", def, true);
        Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition(def);
        ASSERT_TRUE(d);
        d->SetAsString("HOSTNAME", server->host);
        d->SetAsString("PORT", std::to_string(server->port));
        SetDefinitionSecret(d.get(), "LOGIN", login);
        SetDefinitionSecret(d.get(), "PASSWORD", password);
        mgr->GetConnectionByID(def, admin);
        ASSERT_TRUE(admin);
        ASSERT_EQ(admin->connect("", 0), 0);
        ASSERT_EQ(admin->SelectDB(place->Database), 0);
    }
    // What the server holds of an account: its grants and its CREATE USER.
    std::string ServerView(const std::string &account)
    {
        std::string r;
        for (const std::string &show : {"SHOW GRANTS FOR " + account, "SHOW CREATE USER " + account}) {
            TData d;
            TStringList info;
            if (other->SelectResult(show, d, info) != 0)
                return "(none)";
            for (std::size_t i = 1; i < d.size(); ++i)
                r += d[i][0] + "\n";
        }
        return r;
    }

    Ref<IVNTConnection> admin;
    std::vector<TfrmBenutzerverwaltung *> windows;
    std::string user;
};

// One account through its life: created with a password and a global right, table
// and column rights granted, one revoked, the password changed, the account dropped.
TEST_F(UserAdminMariaDb, AccountCreatedGrantedRevokedPasswordChangedAndDropped)
{
    QTemporaryDir logDir;
    Ref<IVNTLog> log = VNTGetInterface<IVNTLog>();
    ASSERT_TRUE(log);
    log->SetEnabled(true);
    log->SetFileName(logDir.filePath(QStringLiteral("useradmin.log")).toStdString());

    TfrmBenutzerverwaltung *w = Open(place->Conn);
    ASSERT_TRUE(w->RootNode());
    EXPECT_TRUE(w->clbGlobalRights->isVisibleTo(w));
    EXPECT_EQ(w->clbGlobalRights->count(), 28);
    EXPECT_GT(w->RootNode()->ChildCount(), 0);
    EXPECT_TRUE(w->actAddUser->isEnabled());

    // A new account: its caption follows the name, the password never shows.
    const std::string first = "Secr3t#one", second = "N3w#secret";
    w->actAddUserExecute();
    TVNTTreeNode *node = w->FocusedNode();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->NodeData()->STATUS(), "N");
    Enter(w, "User", user);
    EXPECT_EQ(node->NodeData()->Caption(), "localhost:" + user);
    EXPECT_GE(w->FUserList.IndexOf("localhost:" + user), 0);
    Enter(w, "Password", first);
    UaTick(w->clbGlobalRights, "p - Process", true);
    EXPECT_EQ(w->UserChangeState(), ucLogin | ucGlobal);
    QString shown;
    prompter->dialogs.push_back([&](QDialog &d) {
        shown = dynamic_cast<TfrmScript &>(d).smmoScript->text();
        return int(QDialog::Rejected);
    });
    w->actSQLExecute();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(shown.startsWith(QStringLiteral("CREATE USER"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QString::fromStdString(first)));
    EXPECT_FALSE(shown.contains(QString::fromStdString(HashOf(first)))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("GRANT Process ON *.*"))) << shown.toStdString();
    // Shown, nothing ran.
    EXPECT_EQ(test::FirstValue(*other, "SELECT COUNT(*) FROM mysql.global_priv WHERE User = '" + user + "'"), "0");
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(node->NodeData()->STATUS(), "I");
    EXPECT_EQ(StoredHash(), HashOf(first));
    EXPECT_NE(Grants().find("GRANT PROCESS ON *.*"), std::string::npos) << Grants();

    // Table rights: Select and Update on orders; a column right: Insert on qty.
    TVNTTreeNode *orders = Object(w, "localhost:" + user, 'T', "orders");
    Focus(w, orders);
    EXPECT_EQ(w->pcUser->currentIndex(), 1);
    EXPECT_FALSE(UaTicked(w->clbTableRights, "s - Select"));
    UaTick(w->clbTableRights, "s - Select", true);
    UaTick(w->clbTableRights, "u - Update", true);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    std::string line = OrdersLine(Grants());
    EXPECT_NE(line.find("SELECT"), std::string::npos) << Grants();
    EXPECT_NE(line.find("UPDATE"), std::string::npos) << Grants();
    EXPECT_EQ(line.find("INSERT"), std::string::npos) << Grants();
    // Shown again from the server.
    EXPECT_TRUE(UaTicked(w->clbTableRights, "u - Update"));

    w->ExpandNode(orders);
    Focus(w, test::ChildCaptioned(orders, "qty"));
    EXPECT_EQ(w->pcUser->currentIndex(), 2);
    UaTick(w->clbColumnRights, "i - Insert", true);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(Grants().find("INSERT (`qty`)"), std::string::npos) << Grants();

    // Revoked: Update on orders goes, the rest stays.
    Focus(w, orders);
    UaTick(w->clbTableRights, "u - Update", false);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    line = OrdersLine(Grants());
    EXPECT_EQ(line.find(" UPDATE"), std::string::npos) << Grants();
    EXPECT_NE(line.find("SELECT"), std::string::npos) << Grants();
    EXPECT_NE(Grants().find("INSERT (`qty`)"), std::string::npos) << Grants();

    // The password of the existing account: changed, shown nowhere.
    TVNTTreeNode *acct = test::ChildCaptioned(w->RootNode(), "localhost:" + user);
    Focus(w, acct);
    Enter(w, "Password", second);
    shown.clear();
    prompter->dialogs.push_back([&](QDialog &d) {
        shown = dynamic_cast<TfrmScript &>(d).smmoScript->text();
        return int(QDialog::Rejected);
    });
    w->actSQLExecute();
    EXPECT_FALSE(shown.contains(QString::fromStdString(second))) << shown.toStdString();
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(StoredHash(), HashOf(second));
    EXPECT_FALSE(w->mmoMessage->toPlainText().contains(QString::fromStdString(second)));

    // Dropped: the node goes, the list keeps the name.
    Focus(w, acct);
    ASSERT_TRUE(w->actDelUser->isEnabled());
    w->actDelUserExecute();
    EXPECT_EQ(acct->NodeData()->Image(), 21);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(test::FirstValue(*other, "SELECT COUNT(*) FROM mysql.global_priv WHERE User = '" + user + "'"), "0");
    EXPECT_EQ(test::ChildCaptioned(w->RootNode(), "localhost:" + user), nullptr);
    EXPECT_GE(w->FUserList.IndexOf("localhost:" + user), 0);

    // Neither password reached the log; the statements that set them did.
    if (auto *impl = dynamic_cast<TLogFileImpl *>(log.get()))
        impl->Flush();
    QFile file(QString::fromStdString(log->GetFileName()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("SET PASSWORD")) << "the log holds no statement of the change";
    EXPECT_FALSE(text.contains(QByteArray::fromStdString(first)));
    EXPECT_FALSE(text.contains(QByteArray::fromStdString(second)));
    EXPECT_FALSE(text.contains(QByteArray::fromStdString(HashOf(first))));
    log->SetEnabled(false);
}

// The window has no action of its own for Return: as it opens, Return leaves it open.
TEST_F(UserAdminMariaDb, ReturnAsTheWindowOpensLeavesItOpen)
{
    TfrmBenutzerverwaltung *w = Open(place->Conn);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    EXPECT_FALSE(w->pnlBottom->isAncestorOf(focus)) << focus->objectName().toStdString();
    QTest::keyClick(focus, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->btnBeenden->isDefault());
}

// Choosing Cancel or No when the window asks runs nothing: the server keeps its rights.
TEST_F(UserAdminMariaDb, CancelAndNoRunNothing)
{
    Exec("CREATE USER '" + user + "'@'localhost'");
    Exec("GRANT SELECT ON `" + place->Database + "`.`orders` TO '" + user + "'@'localhost'");
    const std::string before = Grants();
    TfrmBenutzerverwaltung *w = Open(place->Conn);
    TVNTTreeNode *orders = Object(w, "localhost:" + user, 'T', "orders");
    Focus(w, orders);
    ASSERT_TRUE(UaTicked(w->clbTableRights, "s - Select"));

    // Leaving the node, Cancel: the focus stays and the change is kept.
    UaTick(w->clbTableRights, "d - Delete", true);
    prompter->answers = {mrCancel};
    w->FocusNode(w->RootNode());
    EXPECT_EQ(w->FocusedNode(), orders);
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(Grants(), before);

    // No: discarded, the ticks are the server's again.
    prompter->answers = {mrNo};
    w->FocusNode(w->RootNode());
    EXPECT_EQ(w->FocusedNode(), w->RootNode());
    EXPECT_FALSE(w->Modified());
    EXPECT_EQ(Grants(), before);
    Focus(w, orders);
    EXPECT_FALSE(UaTicked(w->clbTableRights, "d - Delete"));

    // Closing with Cancel closes the window and runs nothing.
    UaTick(w->clbTableRights, "s - Select", false);
    prompter->answers = {mrCancel};
    w->actBeenden->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Grants(), before);
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_EQ(prompter->asked.back().text.toStdString(), "Benutzer wurde geändert. Änderungen übernehmen?");
}

// A revoke the server answers with "no such grant" (taken away meanwhile by another
// session) lets the apply go on; editing an account and then marking it for deletion
// drops it; a new account marked for deletion runs nothing.
TEST_F(UserAdminMariaDb, GoneGrantsEditedAndNewAccountsMarkedForDeletion)
{
    Exec("CREATE USER '" + user + "'@'localhost'");
    Exec("GRANT SELECT, UPDATE ON `" + place->Database + "`.`orders` TO '" + user + "'@'localhost'");
    TfrmBenutzerverwaltung *w = Open(place->Conn);
    // Nothing changed: "SQL anzeigen" shows no window.
    w->actSQLExecute();
    EXPECT_TRUE(prompter->dialogTitles.isEmpty());

    TVNTTreeNode *orders = Object(w, "localhost:" + user, 'T', "orders");
    Focus(w, orders);
    ASSERT_TRUE(UaTicked(w->clbTableRights, "u - Update"));
    ASSERT_EQ(other->ExecDirect("REVOKE UPDATE ON `" + place->Database + "`.`orders` FROM '" + user + "'@'localhost'"),
              0);
    UaTick(w->clbTableRights, "u - Update", false);
    UaTick(w->clbTableRights, "d - Delete", true);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(OrdersLine(Grants()).find("DELETE"), std::string::npos) << Grants();

    // Login data edited, then the account marked for deletion: dropped.
    TVNTTreeNode *acct = test::ChildCaptioned(w->RootNode(), "localhost:" + user);
    Focus(w, acct);
    Enter(w, "max_questions", "7");
    w->actDelUserExecute();
    EXPECT_EQ(w->UserChangeState(), ucLogin | ucDelete);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(test::FirstValue(*other, "SELECT COUNT(*) FROM mysql.global_priv WHERE User = '" + user + "'"), "0");

    // A new account marked for deletion before it was ever applied: nothing runs.
    Focus(w, w->RootNode());
    w->actAddUserExecute();
    Enter(w, "User", user);
    w->actDelUserExecute();
    w->CreateScript();
    EXPECT_TRUE(w->ShownScript().isEmpty()) << w->ShownScript().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(test::FirstValue(*other, "SELECT COUNT(*) FROM mysql.global_priv WHERE User = '" + user + "'"), "0");
    EXPECT_EQ(test::ChildCaptioned(w->RootNode(), "localhost:" + user), nullptr);
}

// An account that may grant only part of the rights: the apply stops at the first
// statement the server refuses, reports it with what ran before, leaves the changes
// pending, and the next apply does not run the applied statements again.
TEST_F(UserAdminMariaDb, FailingStatementInTheMiddleIsReportedWithWhatWasApplied)
{
    const std::string adm = user + "adm", db = "`" + place->Database + "`";
    Exec("CREATE USER '" + user + "'@'localhost'");
    Exec("CREATE USER '" + adm + "'@'%' IDENTIFIED BY 'adm#pw1'");
    Exec("GRANT SELECT ON mysql.* TO '" + adm + "'@'%'");
    // No CREATE VIEW or SHOW VIEW: granting them is refused.
    Exec("GRANT SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, REFERENCES, INDEX, ALTER, TRIGGER ON " + db +
         ".* TO '" + adm + "'@'%' WITH GRANT OPTION");
    ConnectAdmin(adm, "adm#pw1");
    ASSERT_TRUE(admin);

    TfrmBenutzerverwaltung *w = Open(admin);
    TVNTTreeNode *orders = Object(w, "localhost:" + user, 'T', "orders");
    Focus(w, orders);
    for (const char *item : {"s - Select", "u - Update", "g - Create view", "j - Show view"})
        UaTick(w->clbTableRights, item, true);
    EXPECT_FALSE(Apply(w));
    // Reported, never as success: the refused statement, the server's text and
    // what ran before it, which is on the server; the statement after it did not run.
    const QString memo = w->mmoMessage->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("Anweisung 3 von 4 fehlgeschlagen: GRANT Create view ON"))) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("denied"))) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("Bereits ausgeführt (2)"))) << memo.toStdString();
    EXPECT_TRUE(w->mmoMessage->isVisible());
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->Applied().size(), 2u);
    std::string line = OrdersLine(Grants());
    EXPECT_NE(line.find("SELECT"), std::string::npos) << Grants();
    EXPECT_NE(line.find("UPDATE"), std::string::npos) << Grants();
    EXPECT_EQ(line.find("SHOW VIEW"), std::string::npos) << Grants();

    // With the missing rights given, the next apply runs only what did not run.
    // On the table: a session reads its database rights only when it enters the database.
    Exec("GRANT CREATE VIEW, SHOW VIEW ON " + db + ".`orders` TO '" + adm + "'@'%' WITH GRANT OPTION");
    Exec("REVOKE SELECT ON " + db + ".`orders` FROM '" + user + "'@'localhost'");
    w->mmoMessage->clear();
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_TRUE(w->Applied().empty());
    line = OrdersLine(Grants());
    // The Select taken away in between was applied before and is not granted again.
    EXPECT_EQ(line.find("SELECT"), std::string::npos) << Grants();
    EXPECT_NE(line.find("CREATE VIEW"), std::string::npos) << Grants();
    EXPECT_NE(line.find("SHOW VIEW"), std::string::npos) << Grants();
}

// Leaving a node with a pending change and answering "Ja" applies the change to
// the node it was made on (account, table, column), never to the node clicked:
// each case judged by SHOW GRANTS and SHOW CREATE USER of both accounts.
TEST_F(UserAdminMariaDb, YesOnLeavingANodeAppliesTheChangeToTheNodeItWasMadeOn)
{
    const std::string a = user, b = user + "adm", db = "`" + place->Database + "`";
    const std::string accA = "'" + a + "'@'localhost'", accB = "'" + b + "'@'localhost'";
    Exec("CREATE TABLE items (id INT NOT NULL PRIMARY KEY, qty INT)");
    struct TPlace {
        std::string account;   // caption
        char category = 0;     // 0: the account node itself
        const char *object = "";
        const char *column = "";
    };
    const struct {
        const char *what;
        TPlace edited, clicked;
        std::function<void(TfrmBenutzerverwaltung *)> edit;
        std::string editedHas; // in the edited account's server view afterwards
    } cases[] = {
        {"a table right", {"localhost:" + a, 'T', "orders"}, {"localhost:" + a, 'T', "items"},
         [](TfrmBenutzerverwaltung *w) { UaTick(w->clbTableRights, "d - Delete", true); },
         "GRANT SELECT, DELETE ON " + db + ".`orders`"},
        {"a column right", {"localhost:" + a, 'T', "orders", "qty"}, {"localhost:" + a, 'T', "orders", "note"},
         [](TfrmBenutzerverwaltung *w) { UaTick(w->clbColumnRights, "i - Insert", true); }, "INSERT (`qty`)"},
        {"a table right, another account's table clicked", {"localhost:" + a, 'T', "orders"},
         {"localhost:" + b, 'T', "orders"},
         [](TfrmBenutzerverwaltung *w) { UaTick(w->clbTableRights, "d - Delete", true); },
         "GRANT SELECT, DELETE ON " + db + ".`orders`"},
        {"a global right", {"localhost:" + a}, {"localhost:" + b},
         [](TfrmBenutzerverwaltung *w) { UaTick(w->clbGlobalRights, "p - Process", true); }, "GRANT PROCESS ON *.*"},
        {"the password", {"localhost:" + a}, {"localhost:" + b},
         [this](TfrmBenutzerverwaltung *w) { Enter(w, "Password", "Typed#A1"); }, ""},
        {"a deletion", {"localhost:" + a}, {"localhost:" + b},
         [](TfrmBenutzerverwaltung *w) { w->actDelUserExecute(); }, "(none)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string &acc : {accA, accB}) {
            other->ExecDirect("DROP USER IF EXISTS " + acc);
            Exec("CREATE USER " + acc + " IDENTIFIED BY 'Start#123'");
            Exec("GRANT SELECT ON " + db + ".`orders` TO " + acc);
        }
        const std::string editedAcc = c.edited.account == "localhost:" + a ? accA : accB;
        const std::string clickedAcc = c.clicked.account == "localhost:" + a ? accA : accB;
        const std::string clickedBefore = ServerView(clickedAcc), editedBefore = ServerView(editedAcc);
        const std::string clickedHash = test::FirstValue(
            *other, "SELECT JSON_VALUE(Priv, '$.authentication_string') FROM mysql.global_priv WHERE User = '" +
                        (clickedAcc == accA ? a : b) + "' AND Host = 'localhost'");
        TfrmBenutzerverwaltung *w = Open(place->Conn);
        auto nodeAt = [&](const TPlace &p) -> TVNTTreeNode * {
            if (!p.category)
                return test::ChildCaptioned(w->RootNode(), p.account);
            TVNTTreeNode *object = Object(w, p.account, p.category, p.object);
            if (!*p.column || !object)
                return object;
            w->ExpandNode(object);
            return test::ChildCaptioned(object, p.column);
        };
        TVNTTreeNode *edited = nodeAt(c.edited), *clicked = nodeAt(c.clicked);
        ASSERT_TRUE(edited && clicked);
        Focus(w, edited);
        c.edit(w);
        ASSERT_TRUE(w->Modified());
        prompter->answers = {mrYes};
        EXPECT_TRUE(w->FocusNode(clicked));
        EXPECT_FALSE(w->Modified()) << w->mmoMessage->toPlainText().toStdString();
        EXPECT_EQ(w->FocusedNode(), clicked);
        ASSERT_FALSE(prompter->asked.empty());
        EXPECT_EQ(prompter->asked.back().text.toStdString(), "Benutzer wurde geändert. Änderungen übernehmen?");

        // The clicked node's account is as it was, its password included.
        if (clickedAcc != editedAcc) {
            EXPECT_EQ(ServerView(clickedAcc), clickedBefore);
            EXPECT_EQ(test::FirstValue(*other, "SELECT JSON_VALUE(Priv, '$.authentication_string') FROM "
                                               "mysql.global_priv WHERE User = '" +
                                                   (clickedAcc == accA ? a : b) + "' AND Host = 'localhost'"),
                      clickedHash);
        }
        const std::string after = ServerView(editedAcc);
        EXPECT_NE(after, editedBefore);
        if (!c.editedHas.empty()) {
            EXPECT_NE(after.find(c.editedHas), std::string::npos) << after;
        }
        if (std::string(c.what) == "a table right") {
            EXPECT_EQ(after.find("ON " + db + ".`items`"), std::string::npos) << after;
        }
        if (std::string(c.what) == "a column right") {
            EXPECT_EQ(after.find("(`note`)"), std::string::npos) << after;
        }
        if (std::string(c.what) == "the password") {
            EXPECT_EQ(StoredHash(), HashOf("Typed#A1"));
            EXPECT_NE(HashOf("Typed#A1"), clickedHash);
        }
        if (std::string(c.what) == "a deletion") {
            // The dropped account's node goes; the clicked one stays, focused.
            EXPECT_EQ(test::ChildCaptioned(w->RootNode(), c.edited.account), nullptr);
            EXPECT_EQ(test::ChildCaptioned(w->RootNode(), c.clicked.account), clicked);
        }
    }

    // A password typed on one account and discarded with "Nein" reaches no account
    // when a right of another one is applied afterwards.
    for (const std::string &acc : {accA, accB}) {
        other->ExecDirect("DROP USER IF EXISTS " + acc);
        Exec("CREATE USER " + acc + " IDENTIFIED BY 'Start#123'");
        Exec("GRANT SELECT ON " + db + ".`orders` TO " + acc);
    }
    const std::string hashB = test::FirstValue(
        *other, "SELECT JSON_VALUE(Priv, '$.authentication_string') FROM mysql.global_priv WHERE User = '" + b + "'");
    const std::string hashA = StoredHash();
    TfrmBenutzerverwaltung *w = Open(place->Conn);
    Focus(w, test::ChildCaptioned(w->RootNode(), "localhost:" + b));
    Enter(w, "Password", "Dropped#1");
    prompter->answers = {mrNo};
    Focus(w, Object(w, "localhost:" + a, 'T', "orders"));
    UaTick(w->clbTableRights, "u - Update", true);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(ServerView(accA).find("UPDATE ON " + db + ".`orders`"), std::string::npos) << ServerView(accA);
    EXPECT_EQ(StoredHash(), hashA);
    EXPECT_EQ(test::FirstValue(*other, "SELECT JSON_VALUE(Priv, '$.authentication_string') FROM mysql.global_priv "
                                       "WHERE User = '" + b + "'"),
              hashB);
}

// A password the server refuses (an account that logs in by its socket) is
// reported with the account and stays pending; a password alone is sent as its
// own statement only, so an administrator who may set passwords but not grant
// changes it (the stored hash, read by another session).
TEST_F(UserAdminMariaDb, PasswordRefusedStaysAndAPasswordAloneSendsOnlyItsStatement)
{
    const std::string acc = "'" + user + "'@'localhost'", adm = user + "adm";
    Exec("CREATE USER " + acc + " IDENTIFIED VIA unix_socket");
    const std::string before = ServerView(acc);
    TfrmBenutzerverwaltung *w = Open(place->Conn);
    TVNTTreeNode *node = test::ChildCaptioned(w->RootNode(), "localhost:" + user);
    Focus(w, node);
    Enter(w, "Password", "Refused#1");
    EXPECT_FALSE(Apply(w));
    const QString memo = w->mmoMessage->toPlainText();
    EXPECT_TRUE(memo.contains(QString::fromStdString("Das Passwort von localhost:" + user + " wurde nicht geändert")))
        << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("unix_socket"))) << memo.toStdString();
    EXPECT_FALSE(memo.contains(QStringLiteral("Refused#1")));
    EXPECT_TRUE(w->Modified());
    EXPECT_EQ(w->UserChangeState(), ucLogin);
    EXPECT_EQ(ServerView(acc), before);
    // Leaving the account asks again; refused again, the focus stays.
    prompter->answers = {mrYes};
    EXPECT_FALSE(w->FocusNode(w->RootNode()));
    EXPECT_EQ(w->FocusedNode(), node);
    EXPECT_TRUE(w->Modified());

    // An administrator with the right to change mysql.* but no grant option.
    other->ExecDirect("DROP USER IF EXISTS " + acc);
    Exec("CREATE USER " + acc + " IDENTIFIED BY 'Start#123'");
    Exec("CREATE USER '" + adm + "'@'%' IDENTIFIED BY 'adm#pw2'");
    Exec("GRANT SELECT, UPDATE ON mysql.* TO '" + adm + "'@'%'");
    Exec("GRANT SELECT ON `" + place->Database + "`.* TO '" + adm + "'@'%'");
    ConnectAdmin(adm, "adm#pw2");
    ASSERT_TRUE(admin);
    w = Open(admin);
    Focus(w, test::ChildCaptioned(w->RootNode(), "localhost:" + user));
    Enter(w, "Password", "Alone#456");
    w->CreateScript();
    const QStringList shown = w->ShownScript();
    ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("SET PASSWORD FOR"))) << shown[0].toStdString();
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(StoredHash(), HashOf("Alone#456"));
}

// The DB menu's users action opens the window on the focused database's connection.
TEST_F(UserAdminMariaDb, ReachedFromTheMainWindowMenu)
{
    Exec("CREATE USER '" + user + "'@'localhost'");
    Exec("GRANT SELECT ON `" + place->Database + "`.`orders` TO '" + user + "'@'localhost'");
    TVNTTreeNode *database = ConnectMain([](TfrmMain &m) { InstallUserAdminActions(m); });
    ASSERT_TRUE(database);
    main->FocusNode(database);
    QMenu *menu = main->menuBar()->findChild<QMenu *>(QStringLiteral("miDB"));
    ASSERT_TRUE(menu);
    ASSERT_TRUE(menu->actions().contains(main->actUser));
    ASSERT_TRUE(main->actUser->isVisible());
    ASSERT_TRUE(main->actUser->isEnabled());
    // The caption with its access letter.
    EXPECT_EQ(main->actUser->text().remove(QLatin1Char('&')).toStdString(), "Benutzerverwaltung");
    EXPECT_FALSE(QKeySequence::mnemonic(main->actUser->text()).isEmpty());

    bool seen = false;
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &w = dynamic_cast<TfrmBenutzerverwaltung &>(d);
        w.resize(800, 560);
        w.show();
        QApplication::processEvents();
        seen = true;
        EXPECT_EQ(w.DBName().toStdString(), place->Database);
        TVNTTreeNode *orders = Object(&w, "localhost:" + user, 'T', "orders");
        EXPECT_TRUE(orders);
        if (orders) {
            w.FocusNode(orders);
            EXPECT_TRUE(UaTicked(w.clbTableRights, "s - Select"));
        }
        EXPECT_EQ(w.windowTitle().toStdString(), "Benutzerverwaltung - localhost:" + user);
        QApplication::processEvents();
        w.grab().save(QStringLiteral(VNT_BINARY_DIR "/useradmin.png"));
        w.actBeenden->trigger();
        return int(QDialog::Rejected);
    });
    main->actUser->trigger();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(prompter->dialogs.empty());
}


// A string literal of the server's kind.
std::string UaLit(const std::string &text)
{
    std::string r = "'";
    for (char c : text)
        r += c == '\'' ? std::string("''") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    return r + "'";
}

struct TUaAccount {
    std::string user, host;
    std::string Sql() const { return UaLit(user) + "@" + UaLit(host); }
    std::string Caption() const { return host + ":" + user; }
};

// Accounts whose user or host hold ':', '.', '%', '@', quotes or a backslash, each
// with a neighbour that a caption ("host:user") split at its first ":" or a LIKE
// pattern of its name would reach instead: every account is found by its own login
// data and shows its own rights; a global right, a table right and a password given
// to it reach it and no other (SHOW GRANTS and the stored hash of every account
// before and after).
// Its accounts are made to be caught by a pattern ('%' hosts, LIKE-like names),
// and the other user-administration tests' windows list every account meanwhile.
// Alone on the server: other tests' windows list and act on its accounts.
TEST_F(UserAdminMariaDb, EveryAccountIsReachedByItsOwnUserAndHost)
{
    const std::string p = std::to_string(::getpid());
    const std::vector<TUaAccount> accounts = {
        {"v6" + p, "::1"},       {":1:v6" + p, "%"},     // '::1:v6' read as host '' is ':1:v6'@'%'
        {"b" + p, "a:"},         {":b" + p, "a"},        // both captioned "a::b"
        {"d.o" + p, "10.0.0.%"}, {"pct%" + p, "%"},     {"pctZ" + p, "%"}, // LIKE 'pct%' matches pctZ
        {"at@x" + p, "h.st"},    {"q'uo\"te" + p, "h'st"}, {"b\\s" + p, "localhost"},
    };
    for (const TUaAccount &a : accounts) {
        other->ExecDirect("DROP USER IF EXISTS " + a.Sql());
        Exec("CREATE USER " + a.Sql() + " IDENTIFIED BY 'Start#123'");
    }
    auto grantsOf = [&](const TUaAccount &a) {
        TData d;
        TStringList info;
        if (other->SelectResult("SHOW GRANTS FOR " + a.Sql(), d, info) != 0)
            return std::string("(none)");
        std::string r;
        for (std::size_t i = 1; i < d.size(); ++i)
            r += d[i][0] + "\n";
        return r;
    };
    auto hashOf = [&](const TUaAccount &a) {
        return test::FirstValue(*other, "SELECT JSON_VALUE(Priv, '$.authentication_string') FROM mysql.global_priv "
                                        "WHERE User = " + UaLit(a.user) + " AND Host = " + UaLit(a.host));
    };
    auto snapshot = [&] {
        std::vector<std::string> s;
        for (const TUaAccount &a : accounts)
            s.push_back(grantsOf(a) + "hash " + hashOf(a));
        return s;
    };
    TfrmBenutzerverwaltung *w = Open(place->Conn);
    // The node whose login data names the account (captions may repeat).
    auto nodeOf = [&](const TUaAccount &a) {
        TVNTTreeNode *found = nullptr;
        for (int i = 0; i < w->RootNode()->ChildCount(); ++i) {
            TVNTTreeNode *n = w->RootNode()->Child(i);
            if (n->NodeData()->Caption() != a.Caption() || !w->FocusNode(n))
                continue;
            if (w->Obi->GetValueByName(QStringLiteral("User")).toStdString() == a.user &&
                w->Obi->GetValueByName(QStringLiteral("Host")).toStdString() == a.host) {
                EXPECT_FALSE(found) << "two nodes show " << a.Caption();
                found = n;
            }
        }
        return found;
    };
    const std::string orders = "ON `" + place->Database + "`.`orders`";
    for (std::size_t k = 0; k < accounts.size(); ++k) {
        const TUaAccount &a = accounts[k];
        SCOPED_TRACE(a.Sql());
        Exec("GRANT PROCESS ON *.* TO " + a.Sql());
        std::vector<std::string> before = snapshot();
        TVNTTreeNode *node = nodeOf(a);
        ASSERT_TRUE(node) << "no node shows the login data of " << a.Sql();
        ASSERT_TRUE(w->FocusNode(node));
        EXPECT_TRUE(UaTicked(w->clbGlobalRights, "p - Process"));
        EXPECT_FALSE(UaTicked(w->clbGlobalRights, "l - Reload"));

        // A global right, a table right and the password, one apply each.
        UaTick(w->clbGlobalRights, "l - Reload", true);
        ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
        w->ExpandNode(node);
        TVNTTreeNode *tables = nullptr;
        for (int i = 0; i < node->ChildCount(); ++i)
            if (node->Child(i)->NodeData()->Caption()[0] == 'T')
                tables = node->Child(i);
        w->ExpandNode(tables);
        Focus(w, UaChildEnding(tables, "orders"));
        UaTick(w->clbTableRights, "s - Select", true);
        ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
        Focus(w, node);
        Enter(w, "Password", "Other#" + std::to_string(k));
        ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();

        const std::vector<std::string> after = snapshot();
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            if (i != k) {
                EXPECT_EQ(after[i], before[i]) << "changed: " << accounts[i].Sql();
                continue;
            }
            const std::string grants = grantsOf(a);
            EXPECT_NE(grants.find("RELOAD, PROCESS ON *.*"), std::string::npos) << grants;
            EXPECT_NE(grants.find("GRANT SELECT " + orders), std::string::npos) << grants;
            EXPECT_EQ(hashOf(a), HashOf("Other#" + std::to_string(k)));
        }
        // Shown again from the server.
        Focus(w, node);
        EXPECT_TRUE(UaTicked(w->clbGlobalRights, "l - Reload"));
    }
    // A copy to another host and a drop reach the account and no other.
    const TUaAccount v6 = accounts[0], copy{accounts[0].user, "::2"};
    other->ExecDirect("DROP USER IF EXISTS " + copy.Sql());
    std::vector<std::string> before = snapshot();
    Focus(w, nodeOf(v6));
    prompter->dialogs.push_back([](QDialog &d) {
        d.findChild<QLineEdit *>(QStringLiteral("edtValue"))->setText(QStringLiteral("::2"));
        return int(QDialog::Accepted);
    });
    w->actAddHostExecute();
    EXPECT_EQ(w->FocusedNode()->NodeData()->Caption(), copy.Caption());
    EXPECT_EQ(w->Obi->GetValueByName(QStringLiteral("Host")).toStdString(), "::2");
    EXPECT_NE(grantsOf(copy).find("RELOAD, PROCESS ON *.*"), std::string::npos) << grantsOf(copy);
    EXPECT_EQ(snapshot(), before);
    Focus(w, nodeOf(v6));
    w->actDelUserExecute();
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    std::vector<std::string> after = snapshot();
    EXPECT_EQ(after[0], "(none)hash ");
    for (std::size_t i = 1; i < accounts.size(); ++i)
        EXPECT_EQ(after[i], before[i]) << accounts[i].Sql();

    // A new account on an IPv6 host: made from its own fields, and its rights reach it.
    const TUaAccount fresh{"n:1" + p, "::1"}, twin{":1:n:1" + p, "%"};
    other->ExecDirect("DROP USER IF EXISTS " + fresh.Sql());
    other->ExecDirect("DROP USER IF EXISTS " + twin.Sql());
    Exec("CREATE USER " + twin.Sql());
    const std::string twinBefore = grantsOf(twin);
    Focus(w, w->RootNode());
    w->actAddUserExecute();
    TVNTTreeNode *node = w->FocusedNode();
    Enter(w, "Host", fresh.host);
    Enter(w, "User", fresh.user);
    EXPECT_EQ(node->NodeData()->Caption(), fresh.Caption());
    Enter(w, "Password", "Fresh#123");
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    Focus(w, node);
    UaTick(w->clbGlobalRights, "l - Reload", true);
    ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_NE(grantsOf(fresh).find("GRANT RELOAD ON *.*"), std::string::npos) << grantsOf(fresh);
    EXPECT_EQ(hashOf(fresh), HashOf("Fresh#123"));
    EXPECT_EQ(grantsOf(twin), twinBefore);

    for (const TUaAccount &a : accounts)
        other->ExecDirect("DROP USER IF EXISTS " + a.Sql());
    for (const TUaAccount &a : {copy, fresh, twin})
        other->ExecDirect("DROP USER IF EXISTS " + a.Sql());
}

// Routines and views are listed qualified by their definer ("'definer'.name"),
// whose host holds "." (the test's own account on 127.0.0.1) and whose user may
// hold "'.": a grant the account holds shows ticked, and a new tick reaches the
// routine or view of that name (SHOW GRANTS).
TEST_F(UserAdminMariaDb, RoutineAndViewRightsFollowTheNameBehindTheDefiner)
{
    Exec("CREATE USER '" + user + "'@'localhost'");
    const std::string db = "`" + place->Database + "`";
    const struct {
        char category;
        const char *create; // %D the definer
        const char *definer;
        const char *listed; // the definer as the server lists it; empty: the test's own account
        const char *name;
        const char *on;   // the grant's object kind
        const char *held; // granted before, shown ticked
        const char *tick; // ticked in the window
        const char *shown; // how SHOW GRANTS names both
    } cases[] = {
        {'P', "CREATE DEFINER=%D PROCEDURE `p_dot`() SELECT 1", "CURRENT_USER", "", "p_dot", "PROCEDURE", "EXECUTE",
         "o - Alter routine", "EXECUTE, ALTER ROUTINE"},
        {'F', "CREATE DEFINER=%D FUNCTION `f_dot`() RETURNS INT RETURN 1", "CURRENT_USER", "", "f_dot", "FUNCTION",
         "EXECUTE", "o - Alter routine", "EXECUTE, ALTER ROUTINE"},
        {'P', "CREATE DEFINER=%D PROCEDURE `p.x`() SELECT 1", "CURRENT_USER", "", "p.x", "PROCEDURE", "EXECUTE",
         "o - Alter routine", "EXECUTE, ALTER ROUTINE"},
        {'P', "CREATE DEFINER=%D PROCEDURE `p_q`() SELECT 1", "'u''.v'@'h.x'", "u'.v@h.x", "p_q", "PROCEDURE", "EXECUTE",
         "o - Alter routine", "EXECUTE, ALTER ROUTINE"},
        {'P', "CREATE DEFINER=%D PROCEDURE `h.x'.p_q`() SELECT 1", "'u'@'%'", "u@%", "h.x'.p_q", "PROCEDURE", "EXECUTE",
         "o - Alter routine", "EXECUTE, ALTER ROUTINE"},
        {'V', "CREATE DEFINER=%D VIEW `v_dot` AS SELECT id FROM orders", "CURRENT_USER", "", "v_dot", "", "SELECT",
         "i - Insert", "SELECT, INSERT"},
    };
    for (const auto &c : cases) {
        std::string create = c.create;
        create.replace(create.find("%D"), 2, c.definer);
        Exec(create);
        Exec(std::string("GRANT ") + c.held + " ON " + c.on + (*c.on ? " " : "") + db + ".`" + c.name + "` TO '" +
             user + "'@'localhost'");
    }
    // The test's own account, whose host holds "." (127.0.0.1).
    const std::string self = test::FirstValue(*place->Conn, "SELECT CURRENT_USER()");
    ASSERT_NE(self.find('.'), std::string::npos) << self;
    TfrmBenutzerverwaltung *w = Open(place->Conn);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TVNTTreeNode *acct = test::ChildCaptioned(w->RootNode(), "localhost:" + user);
        w->ExpandNode(acct);
        TVNTTreeNode *category = nullptr;
        for (int i = 0; acct && i < acct->ChildCount(); ++i)
            if (acct->Child(i)->NodeData()->Caption()[0] == c.category)
                category = acct->Child(i);
        w->ExpandNode(category);
        const std::string listed = *c.listed ? c.listed : self;
        TVNTTreeNode *object = test::ChildCaptioned(category, "'" + listed + "'." + c.name);
        Focus(w, object);
        if (c.category == 'V') {
            // A view's columns are listed by its name, not by a piece of its definer.
            w->ExpandNode(object);
            EXPECT_TRUE(test::ChildCaptioned(object, "id"));
        }
        QListWidget *list = c.category == 'V' ? w->clbViewRights
                            : c.category == 'F' ? w->clbFunctionRights
                                                : w->clbProcedureRights;
        const std::string held = c.category == 'V' ? "s - Select" : "e - Execute";
        EXPECT_TRUE(UaTicked(list, held.c_str())) << "the grant the account holds";
        UaTick(list, c.tick, true);
        ASSERT_TRUE(Apply(w)) << w->mmoMessage->toPlainText().toStdString();
        const std::string line = std::string("GRANT ") + c.shown + " ON " + c.on + (*c.on ? " " : "") + db + ".`" +
                                 c.name + "` TO `" + user + "`@`localhost`";
        EXPECT_NE(Grants().find(line), std::string::npos) << Grants();
        EXPECT_TRUE(UaTicked(list, c.tick));
    }
}

} // namespace
