// The user administration on the Informix stand-in, judged by its catalogue
// (sysusers, systabauth, syscolauth): table rights granted and revoked, a column
// right granted, a user's database class changed (also after another session
// changed it); the owner's rights shown as fixed; the stored password never shown.
#include "bench/ifx_bench_server.h"
#include "core/VNTDBManager.h"
#include "core/VNTDetailData.h"
#include "core/VNTDef.h"
#include "core/VNTNodeInfo.h"
#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTUserRights.h"
#include "engines/informix/admin/VNTIfxTelnet.h"
#include "engines/informix/VNTInformix.h"
#include "support/login_peer.h"
#include "tools/VNTUserAdmin.h"
#include "tools_fixture.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTTreeModel.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <set>
#include <unistd.h>

using namespace vnt;

namespace {

constexpr const char *kUaIfxDefinition = "User admin stand-in";

class TUaIfxEngine : public ::testing::Environment {
public:
    void TearDown() override
    {
        TVNTDBManager::Current()->Close();
        UnregisterInformixEngine(TVNTDBManager::Current());
        FinalizeInformixEngine();
    }
};

bool UaIfxReady()
{
    static const bool ready = [] {
        const std::string lib = VNT_BINARY_DIR "/bin/libvntifx.so";
        SetInformixLibraryPath(lib);
        if (!LoadInformixLibrary())
            return false;
        if (bench::MakeIfxBenchServer(*IfxApi(), lib, "ol_useradm", "keeper", "keeper-pw").empty())
            return false;
        test::StartToolsProgramOnce();
        RegisterInformixEngine(TVNTDBManager::Current());
        ::testing::AddGlobalTestEnvironment(new TUaIfxEngine); // gtest owns it
        Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
        mgr->InitConnParams("INFORMIX_DRIVER", kUaIfxDefinition, true);
        Ref<IVNTDefinition> def = mgr->GetDefs()->FindDefinition(kUaIfxDefinition);
        if (!def)
            return false;
        def->SetAsString("HOSTNAME", "localhost");
        def->SetAsString("SERVERNAME", "ol_useradm");
        def->SetAsString("STOREPW", "1");
        SetDefinitionSecret(def.get(), "LOGIN", "keeper");
        SetDefinitionSecret(def.get(), "PASSWORD", "keeper-pw");
        return true;
    }();
    return ready;
}

std::string UaIfxValue(IVNTConnection &c, const std::string &sql)
{
    TData d;
    TStringList info;
    if (c.SelectResult(sql, d, info) != 0 || d.size() < 2 || d[1].empty())
        return {};
    return TrimRightEx(d[1][0]);
}

TVNTTreeNode *UaIfxChild(TVNTTreeNode *node, const std::string &caption)
{
    for (int i = 0; node && i < node->ChildCount(); ++i)
        if (TCustomNodeInfo *info = node->Child(i)->NodeData()) {
            const std::string &c = info->Caption();
            // Tables come qualified with their owner.
            if (c == caption || (c.size() > caption.size() && c.compare(c.size() - caption.size() - 1, std::string::npos,
                                                                           "." + caption) == 0))
                return node->Child(i);
        }
    return nullptr;
}

QListWidgetItem *UaIfxItem(QListWidget *list, const char *text)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == QLatin1String(text))
            return list->item(i);
    ADD_FAILURE() << "no item " << text;
    return nullptr;
}

class UserAdminStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(UaIfxReady());
        prompter = std::make_shared<TVNTScriptedPrompter>();
        SetPrompter(prompter);
        VNTGetInterface<IVNTDBManager>()->GetConnectionByID(kUaIfxDefinition, conn);
        ASSERT_TRUE(conn);
        if (!conn->GetConnected()) {
            ASSERT_EQ(conn->connect("", 0), 0);
        }
        database = "users" + std::to_string(::getpid() % 100000) + "_" + std::to_string(++counter);
        ASSERT_EQ(conn->ExecDirect("create database " + database + " with log"), 0);
        ASSERT_EQ(conn->SelectDB(database), 0);
        for (const char *sql : {"create table stock (id integer not null, name char(20), qty integer)",
                                "revoke all on stock from public", "grant connect to bob", "grant resource to carol"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        tabid = UaIfxValue(*conn, "select tabid from systables where tabname = 'stock'");
        ASSERT_FALSE(tabid.empty());
    }
    void TearDown() override
    {
        if (w)
            w->Destroy();
        SetPrompter(nullptr);
    }
    void Open()
    {
        w = vntCreateForm<TfrmBenutzerverwaltung>();
        w->SetConn(conn);
        w->SetDB(QString::fromStdString(database));
        w->resize(800, 560);
        w->show();
        QApplication::processEvents();
    }
    TVNTTreeNode *Stock(const std::string &account)
    {
        TVNTTreeNode *acct = UaIfxChild(w->RootNode(), account);
        w->ExpandNode(acct);
        TVNTTreeNode *tables = nullptr;
        for (int i = 0; acct && i < acct->ChildCount(); ++i)
            if (acct->Child(i)->NodeData()->Caption()[0] == 'T')
                tables = acct->Child(i);
        w->ExpandNode(tables);
        return UaIfxChild(tables, "stock");
    }
    bool Apply()
    {
        w->actUebernehmen->trigger();
        QApplication::processEvents();
        return !w->Modified();
    }
    std::string TabAuth(const std::string &user)
    {
        return UaIfxValue(*conn, "select tabauth from systabauth where grantee = '" + user + "' and tabid = " + tabid);
    }

    static inline int counter = 0;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    Ref<IVNTConnection> conn;
    std::string database, tabid;
    TfrmBenutzerverwaltung *w = nullptr;
};

TEST_F(UserAdminStandIn, TableAndColumnRightsAndTheDatabaseClass)
{
    Open();
    // Informix offers no global rights: the account page has the login data only.
    EXPECT_FALSE(w->clbGlobalRights->isVisibleTo(w));
    EXPECT_FALSE(w->actAddUser->isEnabled());
    ASSERT_TRUE(UaIfxChild(w->RootNode(), "bob"));
    ASSERT_TRUE(UaIfxChild(w->RootNode(), "public"));

    // The login data: the stored password is never shown.
    ASSERT_TRUE(w->FocusNode(UaIfxChild(w->RootNode(), "bob")));
    EXPECT_EQ(w->pcUser->currentIndex(), 0);
    EXPECT_EQ(w->Obi->GetValueByName(QStringLiteral("UserType")).toStdString(), "C");
    TNodeData *password = w->Obi->RowByName(QStringLiteral("Password"));
    ASSERT_TRUE(password);
    EXPECT_EQ(password->DisplayText().toStdString(), "*****");

    // Select and Update granted on the table.
    TVNTTreeNode *stock = Stock("bob");
    ASSERT_TRUE(stock);
    ASSERT_TRUE(w->FocusNode(stock));
    EXPECT_EQ(w->pcUser->currentIndex(), 1);
    UaIfxItem(w->clbTableRights, "s - Select")->setCheckState(Qt::Checked);
    UaIfxItem(w->clbTableRights, "u - Update")->setCheckState(Qt::Checked);
    ASSERT_TRUE(Apply()) << w->mmoMessage->toPlainText().toStdString();
    std::string auth = TabAuth("bob");
    EXPECT_NE(auth.find('s'), std::string::npos) << auth;
    EXPECT_NE(auth.find('u'), std::string::npos) << auth;
    // Read back: the right is the user's own (bit 4).
    EXPECT_EQ(UaIfxItem(w->clbTableRights, "u - Update")->checkState(), Qt::Checked);

    // A column right: Select on name.
    w->ExpandNode(stock);
    TVNTTreeNode *name = UaIfxChild(stock, "name");
    ASSERT_TRUE(name);
    ASSERT_TRUE(w->FocusNode(name));
    EXPECT_EQ(w->pcUser->currentIndex(), 2);
    UaIfxItem(w->clbColumnRights, "s - Select")->setCheckState(Qt::Checked);
    ASSERT_TRUE(Apply()) << w->mmoMessage->toPlainText().toStdString();
    const std::string colauth = UaIfxValue(*conn, "select colauth from syscolauth where grantee = 'bob' and tabid = " +
                                                      tabid + " and colno = 2");
    EXPECT_NE(colauth.find('s'), std::string::npos) << colauth;

    // Update revoked again.
    ASSERT_TRUE(w->FocusNode(stock));
    UaIfxItem(w->clbTableRights, "u - Update")->setCheckState(Qt::Unchecked);
    ASSERT_TRUE(Apply()) << w->mmoMessage->toPlainText().toStdString();
    auth = TabAuth("bob");
    EXPECT_EQ(auth.find('u'), std::string::npos) << auth;
    EXPECT_NE(auth.find('s'), std::string::npos) << auth;

    // The database class: CONNECT becomes RESOURCE.
    ASSERT_TRUE(w->FocusNode(UaIfxChild(w->RootNode(), "bob")));
    TNodeData *type = w->Obi->RowByName(QStringLiteral("UserType"));
    ASSERT_TRUE(type);
    w->Obi->DoNewText(type, QStringLiteral("R"));
    EXPECT_EQ(w->UserChangeState(), ucLogin);
    w->CreateScript();
    EXPECT_EQ(w->ShownScript(), (QStringList{QStringLiteral("revoke CONNECT from bob;"),
                                             QStringLiteral("grant  RESOURCE to bob;")}))
        << w->ShownScript().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(Apply()) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(UaIfxValue(*conn, "select usertype from sysusers where username = 'bob'"), "R");
    // The statements' ";" is no user.
    EXPECT_EQ(UaIfxValue(*conn, "select count(*) from sysusers where username = ';'"), "0");

    QApplication::processEvents();
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/useradmin_informix.png"));
}

// In a MODE ANSI database the session is always in a transaction, which leaving
// the database or the session's end rolls back: an applied script is committed.
// A table right and a class change stand in a fresh session after the window's
// session went to another database and back.
TEST_F(UserAdminStandIn, RightsAppliedInAnAnsiDatabaseAreCommitted)
{
    database += "a";
    ASSERT_EQ(conn->ExecDirect("create database " + database + " with log mode ansi"), 0);
    ASSERT_EQ(conn->SelectDB(database), 0);
    for (const char *sql : {"create table stock (id integer not null, name char(20), qty integer)",
                            "revoke all on stock from public", "grant connect to bob", "commit work"})
        ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
    Open();
    const struct {
        const char *what;
        std::function<void()> edit;
        const char *query, *held; // what a fresh session reads afterwards begins so
    } cases[] = {
        {"a table right",
         [&] {
             ASSERT_TRUE(w->FocusNode(Stock("bob")));
             UaIfxItem(w->clbTableRights, "s - Select")->setCheckState(Qt::Checked);
         },
         "select a.tabauth from systabauth a, systables t where a.tabid = t.tabid and t.tabname = 'stock' and "
         "a.grantee = 'bob'",
         "s"},
        {"a class change",
         [&] {
             ASSERT_TRUE(w->FocusNode(UaIfxChild(w->RootNode(), "bob")));
             TNodeData *type = w->Obi->RowByName(QStringLiteral("UserType"));
             ASSERT_TRUE(type);
             w->Obi->DoNewText(type, QStringLiteral("R"));
         },
         "select usertype from sysusers where username = 'bob'", "R"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_NO_FATAL_FAILURE(k.edit());
        ASSERT_TRUE(Apply()) << w->mmoMessage->toPlainText().toStdString();
        Ref<IVNTConnection> fresh = test::LeaveAndFreshSession(*conn, database);
        ASSERT_TRUE(fresh);
        const std::string held = UaIfxValue(*fresh, k.query);
        EXPECT_EQ(held.rfind(k.held, 0), 0u) << held;
    }
}

// Another session changes a user's class between the window's read and the apply:
// the class change revokes the class the server holds, so sysusers ends as chosen;
// a class the server does not hold after an apply is named, never taken as done.
TEST_F(UserAdminStandIn, ClassChangedMeanwhileEndsAsChosen)
{
    Open();
    ASSERT_TRUE(w->FocusNode(UaIfxChild(w->RootNode(), "carol")));
    EXPECT_EQ(w->Obi->GetValueByName(QStringLiteral("UserType")).toStdString(), "R");
    ASSERT_EQ(conn->ExecDirect("grant dba to carol"), 0);
    TNodeData *type = w->Obi->RowByName(QStringLiteral("UserType"));
    ASSERT_TRUE(type);
    w->Obi->DoNewText(type, QStringLiteral("C"));
    ASSERT_TRUE(Apply()) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(UaIfxValue(*conn, "select usertype from sysusers where username = 'carol'"), "C");

    // The read back after an apply: the class chosen against the one sysusers holds.
    Ref<IVNTUserRights> rights = conn.query<IVNTUserRights>();
    ASSERT_TRUE(rights);
    Ref<IVNTDetailData> chosen(TVNTObject::Create<TVNTDetailData>());
    TVNTDetailParam p;
    p.Items = "UserType";
    chosen->AddParam(p);
    chosen->SetValueByName("UserType", "R");
    ASSERT_TRUE(chosen->GetModified("UserType"));
    EXPECT_EQ(rights->ClassNotHeld("carol", chosen.get()), "C");
    chosen->SetValueByName("UserType", "C");
    EXPECT_EQ(rights->ClassNotHeld("carol", chosen.get()), "");
}

// Leaving a node with a pending change and answering "Ja" applies it to the node
// it was made on: a right ticked on bob's table reaches bob, not carol whose
// table was clicked, nor a column (systabauth, syscolauth).
TEST_F(UserAdminStandIn, YesOnLeavingANodeAppliesTheChangeToTheNodeItWasMadeOn)
{
    Open();
    TVNTTreeNode *bobs = Stock("bob"), *carols = Stock("carol");
    ASSERT_TRUE(bobs && carols);
    w->ExpandNode(bobs);
    TVNTTreeNode *name = UaIfxChild(bobs, "name");
    ASSERT_TRUE(name);
    const struct {
        const char *what;
        TVNTTreeNode *edited, *clicked;
        QListWidget *list;
    } cases[] = {
        {"carol's table clicked", bobs, carols, w->clbTableRights},
        {"a column clicked", bobs, name, w->clbTableRights},
    };
    const char *rights[] = {"d - Delete", "i - Insert"};
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto &c = cases[k];
        SCOPED_TRACE(c.what);
        const std::string carol = TabAuth("carol");
        ASSERT_TRUE(w->FocusNode(c.edited));
        UaIfxItem(c.list, rights[k])->setCheckState(Qt::Checked);
        prompter->answers = {mrYes};
        EXPECT_TRUE(w->FocusNode(c.clicked));
        EXPECT_FALSE(w->Modified()) << w->mmoMessage->toPlainText().toStdString();
        EXPECT_NE(TabAuth("bob").find(rights[k][0]), std::string::npos) << TabAuth("bob");
        EXPECT_EQ(TabAuth("carol"), carol);
        EXPECT_EQ(UaIfxValue(*conn, "select count(*) from syscolauth where tabid = " + tabid), "0");
    }
}

// A GRANT or REVOKE ends at its ";": the users are those named before it (sent
// as the window sends its script).
TEST_F(UserAdminStandIn, GrantAndRevokeEndAtTheStatementsEnd)
{
    TData d;
    TStringList info;
    for (const char *sql : {"grant connect to erin;", "grant resource to frank, gina ;", "revoke resource from gina;",
                            "grant select on stock to erin;"})
        ASSERT_EQ(conn->SelectResult(sql, d, info), 0) << sql;
    ASSERT_EQ(conn->SelectResult("select username, usertype from sysusers order by username", d, info), 0);
    std::string users;
    for (size_t r = 1; r < d.size(); ++r)
        users += TrimRightEx(d[r][0]) + ":" + TrimRightEx(d[r][1]) + " ";
    EXPECT_EQ(users, "bob:C carol:R erin:C frank:R gina:C keeper:D public:C ");
    EXPECT_EQ(UaIfxValue(*conn, "select count(*) from systabauth where grantee = ';'"), "0");
    EXPECT_NE(TabAuth("erin").find('s'), std::string::npos);
}

// Account names reach the server as it reads them: a name of lower-case letters,
// digits and underscores bare, any other quoted, so that the statements the
// script makes name the account that was shown (sysusers, systabauth) and no
// other.
TEST_F(UserAdminStandIn, AccountNamesReachTheServerAsTheyAre)
{
    auto record = [](const char *type) {
        Ref<IVNTDetailData> r(TVNTObject::Create<TVNTDetailData>());
        TVNTDetailParam p;
        p.Items = "UserType";
        r->AddParam(p);
        r->SetValueByName("UserType", type);
        return r;
    };
    const Ref<IVNTDetailData> resource = record("R");
    for (const char *name : {"j.doe", "Mixed", "o'hara", "mary-ann", "erin_2"}) {
        SCOPED_TRACE(name);
        std::string quoted = "'";
        for (const char *c = name; *c; ++c)
            quoted += *c == '\'' ? std::string("''") : std::string(1, *c);
        quoted += "'";
        ASSERT_EQ(conn->ExecDirect("grant connect to " + quoted), 0);
        // CONNECT becomes RESOURCE
        TStringList lines;
        lines.Add(name);
        ASSERT_EQ(IfxCreateScriptUser({}, 2, TStringList(), lines, 1, resource.get(), {}), 0);
        for (int i = 0; i < lines.Count(); ++i)
            ASSERT_EQ(conn->ExecDirect(lines[i]), 0) << lines[i];
        // a table right
        lines.Clear();
        for (const char *l : {name, "keeper", "stock"})
            lines.Add(l);
        ASSERT_EQ(IfxCreateScriptUser({{"s - Select", true, 0}}, 0, TStringList(), lines, 8, nullptr, {}), 0);
        for (int i = 0; i < lines.Count(); ++i)
            ASSERT_EQ(conn->ExecDirect(lines[i]), 0) << lines[i];
        EXPECT_EQ(UaIfxValue(*conn, "select usertype from sysusers where username = " + quoted), "R");
        EXPECT_NE(UaIfxValue(*conn, "select tabauth from systabauth where grantee = " + quoted + " and tabid = " + tabid)
                      .find('s'),
                  std::string::npos);
    }
    // no piece of a name, nor a downshifted one, became an account
    EXPECT_EQ(UaIfxValue(*conn, "select count(*) from sysusers where username in"
                                " ('j', '.', 'doe', 'mixed', 'mary', '-', 'ann', 'o', 'hara')"),
              "0");
    EXPECT_EQ(UaIfxValue(*conn, "select count(*) from systabauth where grantee in"
                                " ('j', '.', 'doe', 'mixed', 'mary', '-', 'ann', 'o', 'hara')"),
              "0");
}

// An account is its own name, compared exactly: "ABC" is not abc, and the "?" of
// "b?b" is no pattern that finds bob. Each shows only its own rights, and
// unticking one revokes it from that account alone (systabauth).
TEST_F(UserAdminStandIn, EachAccountShowsAndRevokesOnlyItsOwnRights)
{
    for (const char *sql : {"grant connect to 'ABC'", "grant connect to abc", "grant connect to 'b?b'",
                            "grant select on stock to abc", "grant select on stock to bob",
                            "grant update on stock to 'ABC'", "grant update on stock to 'b?b'"})
        ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
    Open();
    const struct {
        const char *account, *other;
    } pairs[] = {{"ABC", "abc"}, {"b?b", "bob"}};
    for (const auto &p : pairs) {
        SCOPED_TRACE(p.account);
        TVNTTreeNode *own = Stock(p.account);
        ASSERT_TRUE(own);
        ASSERT_TRUE(w->FocusNode(own));
        EXPECT_EQ(UaIfxItem(w->clbTableRights, "s - Select")->checkState(), Qt::Unchecked);
        ASSERT_EQ(UaIfxItem(w->clbTableRights, "u - Update")->checkState(), Qt::Checked);
        UaIfxItem(w->clbTableRights, "u - Update")->setCheckState(Qt::Unchecked);
        ASSERT_TRUE(Apply()) << w->mmoMessage->toPlainText().toStdString();
        EXPECT_EQ(TabAuth(p.account).find('u'), std::string::npos) << TabAuth(p.account);
        EXPECT_NE(TabAuth(p.other).find('s'), std::string::npos) << TabAuth(p.other);

        TVNTTreeNode *other = Stock(p.other);
        ASSERT_TRUE(other);
        ASSERT_TRUE(w->FocusNode(other));
        EXPECT_EQ(UaIfxItem(w->clbTableRights, "s - Select")->checkState(), Qt::Checked);
        EXPECT_EQ(UaIfxItem(w->clbTableRights, "u - Update")->checkState(), Qt::Unchecked);
    }
    // The class each account holds is its own too.
    Ref<IVNTConnectionMeta> meta = conn->GetMeta();
    ASSERT_TRUE(meta);
    ASSERT_EQ(conn->ExecDirect("grant resource to abc"), 0);
    EXPECT_EQ(meta->UserDBRight("ABC"), 2);
    EXPECT_EQ(meta->UserDBRight("abc"), 4);
}

// Roles as Informix keeps them: a sysusers row of type G, who holds it in
// sysroleauth (with the grant option), SET ROLE only for a role that exists, and a
// dropped role leaves no holder behind.
TEST_F(UserAdminStandIn, RolesAndWhoHoldsThem)
{
    for (const char *sql : {"create role clerk", "grant clerk to bob;", "grant clerk to carol with grant option",
                            "grant select on stock to clerk"})
        ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
    auto holders = [&] {
        TData d;
        TStringList info;
        const int rc = conn->SelectResult("select rolename, grantee, is_grantable from sysroleauth order by grantee", d, info);
        // 1: no row.
        if (rc != 0 && rc != 1)
            return "(sysroleauth: " + std::to_string(rc) + ")";
        std::string r;
        for (size_t i = 1; i < d.size(); ++i)
            r += TrimRightEx(d[i][0]) + ">" + TrimRightEx(d[i][1]) + ":" + TrimRightEx(d[i][2]) + " ";
        return r;
    };
    EXPECT_EQ(holders(), "clerk>bob:N clerk>carol:Y ");
    EXPECT_EQ(UaIfxValue(*conn, "select usertype from sysusers where username = 'clerk'"), "G");
    // A role that does not exist is refused, to grant and to set.
    EXPECT_NE(conn->ExecDirect("grant nosuch to bob"), 0);
    EXPECT_NE(conn->ExecDirect("set role nosuch"), 0);
    EXPECT_EQ(conn->ExecDirect("set role clerk"), 0); // keeper is DBA
    EXPECT_EQ(conn->ExecDirect("set role none"), 0);
    // Without DBA only a role granted to the user or to PUBLIC can be set.
    ASSERT_EQ(conn->ExecDirect("revoke dba from keeper"), 0);
    EXPECT_EQ(conn->ExecDirect("set role clerk"), -19804);
    ASSERT_EQ(conn->ExecDirect("grant clerk to public"), 0);
    EXPECT_EQ(conn->ExecDirect("set role clerk"), 0);
    ASSERT_EQ(conn->ExecDirect("revoke clerk from public"), 0);
    ASSERT_EQ(conn->ExecDirect("grant dba to keeper"), 0);
    ASSERT_EQ(conn->ExecDirect("revoke clerk from bob;"), 0);
    EXPECT_EQ(holders(), "clerk>carol:Y ");
    ASSERT_EQ(conn->ExecDirect("drop role clerk"), 0);
    EXPECT_EQ(holders(), "");
    EXPECT_EQ(TabAuth("clerk"), "");
    // The user list shows accounts, no roles.
    ASSERT_EQ(conn->ExecDirect("create role auditor"), 0);
    Open();
    EXPECT_TRUE(UaIfxChild(w->RootNode(), "bob"));
    EXPECT_FALSE(UaIfxChild(w->RootNode(), "auditor"));
}

// Unticking a right bob holds through PUBLIC: while PUBLIC may connect (users
// without an entry of their own would lose it) the window refuses and says why;
// otherwise it asks first, naming the statements, and then takes it from PUBLIC and
// gives it to the other listed users who do not hold it yet, never again to dave
// who holds it, and touches neither the role nor the DBA. Judged by the catalogue.
TEST_F(UserAdminStandIn, RightHeldThroughPublicIsMovedOnlyAsSaid)
{
    for (const char *sql : {"grant select on stock to public", "grant connect to dave", "grant select on stock to dave as keeper",
                            "grant dba to erin", "create role clerk", "grant select on stock to clerk", "grant clerk to bob"})
        ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
    auto catalogue = [&] {
        std::string r;
        for (const std::string &q : {"select grantor, grantee, tabauth from systabauth where tabid = " + tabid +
                                         " order by grantee",
                                     std::string("select username, usertype from sysusers order by username"),
                                     std::string("select rolename, grantee from sysroleauth order by grantee")}) {
            TData d;
            TStringList info;
            const int rc = conn->SelectResult(q, d, info);
            EXPECT_TRUE(rc == 0 || rc == 1) << q << ": " << rc;
            for (size_t i = 1; i < d.size(); ++i) {
                r += "|";
                for (const std::string &v : d[i])
                    r += TrimRightEx(v) + "|";
                r += "\n";
            }
        }
        return r;
    };
    auto untickForBob = [&] {
        TVNTTreeNode *stock = Stock("bob");
        ASSERT_TRUE(stock);
        ASSERT_TRUE(w->FocusNode(stock));
        QListWidgetItem *select = UaIfxItem(w->clbTableRights, "s - Select");
        ASSERT_TRUE(select);
        ASSERT_EQ(select->checkState(), Qt::Checked);
        select->setCheckState(Qt::Unchecked);
    };

    // PUBLIC may connect: refused, with the reason, nothing asked or run.
    const std::string before = catalogue();
    Open();
    untickForBob();
    EXPECT_FALSE(Apply());
    EXPECT_TRUE(w->mmoMessage->toPlainText().contains(QStringLiteral("PUBLIC"))) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_TRUE(prompter->asked.empty());
    EXPECT_EQ(catalogue(), before);
    w->Destroy();
    w = nullptr;

    // Only the listed users can connect: asked first; No runs nothing.
    ASSERT_EQ(conn->ExecDirect("revoke connect from public"), 0);
    const std::string listed = catalogue();
    Open();
    untickForBob();
    prompter->answers = {mrNo};
    EXPECT_FALSE(Apply());
    ASSERT_EQ(prompter->asked.size(), 1u);
    const std::string question = prompter->asked[0].text.toStdString();
    EXPECT_NE(question.find("revoke Select on 'keeper'.stock from public as 'keeper';"), std::string::npos) << question;
    EXPECT_NE(question.find("grant Select on 'keeper'.stock to 'carol' AS 'keeper';"), std::string::npos) << question;
    EXPECT_EQ(catalogue(), listed);

    // Yes: PUBLIC loses it, carol gets it, dave keeps his own grant as it was, bob has
    // none; the role, erin (DBA) and keeper are untouched.
    prompter->answers = {mrYes};
    ASSERT_TRUE(Apply()) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(TabAuth("public").find('s'), std::string::npos) << TabAuth("public");
    EXPECT_NE(TabAuth("carol").find('s'), std::string::npos) << TabAuth("carol");
    EXPECT_EQ(TabAuth("bob").find('s'), std::string::npos) << TabAuth("bob");
    // Every other row of the catalogue is as it was: only PUBLIC's row went and
    // carol's came.
    auto lines = [](const std::string &text) {
        std::set<std::string> r;
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            r.insert(text.substr(start, end - start));
            start = end == std::string::npos ? text.size() : end + 1;
        }
        return r;
    };
    const std::set<std::string> was = lines(listed), now = lines(catalogue());
    std::vector<std::string> gone, came;
    std::set_difference(was.begin(), was.end(), now.begin(), now.end(), std::back_inserter(gone));
    std::set_difference(now.begin(), now.end(), was.begin(), was.end(), std::back_inserter(came));
    ASSERT_EQ(gone.size(), 1u) << listed;
    EXPECT_EQ(gone[0].rfind("|keeper|public|s", 0), 0u) << gone[0];
    EXPECT_EQ(came, std::vector<std::string>{"|keeper|carol|s--------|"});
}

// The table's owner holds every right by ownership: shown ticked and not editable.
TEST_F(UserAdminStandIn, OwnerRightsAreFixed)
{
    Open();
    TVNTTreeNode *stock = Stock("keeper");
    ASSERT_TRUE(stock);
    ASSERT_TRUE(w->FocusNode(stock));
    QListWidgetItem *select = UaIfxItem(w->clbTableRights, "S - Select (Grant-Option)");
    ASSERT_TRUE(select);
    EXPECT_EQ(select->checkState(), Qt::Checked);
    EXPECT_FALSE(select->flags().testFlag(Qt::ItemIsEnabled));
    EXPECT_FALSE(w->Modified());
}


// A password changed in the login data: the server changes it on its host, logged
// in as the user, so his current password is asked for in a dialog and sent, never
// the record's name or anything else; cancelled, nothing reaches the host.
TEST_F(UserAdminStandIn, PasswordChangeAsksForTheCurrentPassword)
{
    Ref<IVNTDefinition> def = VNTGetInterface<IVNTDBManager>()->GetDefs()->FindDefinition(kUaIfxDefinition);
    ASSERT_TRUE(def);
    SetIfxTelnetConfirm([](const std::string &) { return true; });
    Open();
    const struct {
        const char *typed; // in the dialog; null: cancelled
        std::vector<std::string> received;
        bool changed;
    } cases[] = {
        {"old-Bob1", {"bob", "old-Bob1", "passwd", "old-Bob1", "new-Bob2", "new-Bob2"}, true},
        {nullptr, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "cancelled");
        test::TLoginPeer peer("bob", "old-Bob1", test::TLoginPeer::Mode::Normal);
        def->SetAsString("TELNETPORT", std::to_string(peer.Port()));
        ASSERT_TRUE(w->FocusNode(UaIfxChild(w->RootNode(), "bob")));
        TNodeData *password = w->Obi->RowByName(QStringLiteral("Password"));
        ASSERT_TRUE(password);
        w->Obi->DoNewText(password, QStringLiteral("new-Bob2"));
        QString user;
        prompter->dialogs.push_back([&](QDialog &d) {
            user = d.findChild<QLabel *>(QStringLiteral("lblBenutzer"))->text();
            if (!c.typed)
                return int(QDialog::Rejected);
            d.findChild<QLineEdit *>(QStringLiteral("edtAltesPW"))->setText(QString::fromLatin1(c.typed));
            d.adjustSize();
            d.grab().save(QStringLiteral(VNT_BINARY_DIR "/useradmin_old_password.png"));
            return int(QDialog::Accepted);
        });
        w->actUebernehmen->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(prompter->dialogs.empty()) << "the current password was asked for";
        EXPECT_EQ(user.toStdString(), "bob");
        EXPECT_EQ(peer.Lines(), c.received);
        EXPECT_EQ(peer.NewPassword(), c.changed ? "new-Bob2" : "");
        const QString memo = w->mmoMessage->toPlainText();
        EXPECT_EQ(memo.contains(QStringLiteral("nicht geändert")), !c.changed) << memo.toStdString();
        EXPECT_FALSE(memo.contains(QStringLiteral("old-Bob1"))) << memo.toStdString();
        w->mmoMessage->clear();
    }
    SetIfxTelnetConfirm(nullptr);
    def->SetAsString("TELNETPORT", "");
}

} // namespace
