// Users and rights of an Informix database as the engine reads them from the
// stand-in's catalogue after GRANT and REVOKE statements.
#include "ifx_engine_fixture.h"

#include "core/VNTDetailData.h"

using namespace vnt;
using namespace vnt::test;

namespace ifx_rights_test {

// Adds nothing to the engine fixture; it gives these tests a suite name of their own. The tests
// stand outside the namespace, so the using directive below is what lets TEST_F find the class.
class IfxRightsTest : public IfxEngineTest {};

// Finds the first right whose text starts with the letter and returns the bits stored with it.
// Case counts: 's' is the plain right, 'S' the one with grant option. A missing entry gives -1,
// which keeps it apart from 0, a right that is listed but not held.
std::intptr_t bitsOf(const TStringList &rights, char letter)
{
    for (int i = 0; i < rights.Count(); ++i)
        if (rights[i][0] == letter)
            return rights.Objects(i);
    return -1;
}

} // namespace ifx_rights_test
using namespace ::ifx_rights_test;

// Grants the three database classes and reads them back as numbers: 1 for DBA, 2 for CONNECT, 4
// for RESOURCE. The later part fills a user record and tries names that match nobody.
TEST_F(IfxRightsTest, UsersWithTheirClass)
{
    Ref<TVNTInformix> c = Connected("with log");
    Ref<IVNTConnectionMeta> meta = c->GetMeta();
    TStringList users;
    ASSERT_EQ(0, meta->ListDBUser("", users));
    const int before = users.Count();
    Exec(c.get(), "grant connect to bob");
    Exec(c.get(), "grant resource to carol");
    Exec(c.get(), "grant dba to dave");
    ASSERT_EQ(0, meta->ListDBUser("", users));
    // The three grants add three names. If the list was empty at first, public appears as well, so
    // 0 becomes 4, while 2 would become 5.
    EXPECT_EQ(before + 3 + (before == 0 ? 1 : 0), users.Count()) << users.Text();
    const struct {
        const char *user;
        int cls;
    } cases[] = {{"bob", 2}, {"carol", 4}, {"dave", 1}, {"public", 2}, {"nobody", 2}};
    for (const auto &k : cases) {
        EXPECT_EQ(k.cls, meta->UserDBRight(k.user)) << k.user;
        // nobody has no grant of his own and still answers class 2, but he need not be in the
        // list, so the lookup is left out for him.
        if (std::string(k.user) != "nobody") {
            const int i = users.IndexOf(k.user);
            ASSERT_GE(i, 0) << k.user;
            EXPECT_EQ(k.cls, users.Objects(i)) << k.user;
        }
    }
    // The capital C finds carol, so the pattern ignores case; the names of the earlier call are
    // gone, so the list is replaced and not extended.
    ASSERT_EQ(0, meta->ListDBUser("C*", users));
    EXPECT_EQ("carol\r\n", users.Text());

    std::uint16_t classes = 0;
    ASSERT_EQ(0, meta->GetDBRights(classes));
    // 1021 is 1023 - 2: the ten lowest bits are set except the one worth 2.
    EXPECT_EQ(1021, classes) << "from version 9 also function rights";

    // The entries of a "User" record.
    Ref<IVNTDetailData> record(TVNTObject::Create<TVNTDetailData>());
    // The new record has no entries, so those that LoadUserData is to fill are added by hand
    // first.
    for (const char *entry : {"UserName", "UserType", "Priority", "Password"}) {
        TVNTDetailParam p;
        p.Items = entry;
        record->AddParam(p);
    }
    ASSERT_EQ(0, meta->LoadUserData("carol", record.get()));
    EXPECT_EQ("R", record->GetValueByName("UserType"));
    EXPECT_EQ("***", record->GetValueByName("Password")) << "never the stored one";
    ASSERT_EQ(0, meta->LoadUserData("public", record.get()));
    EXPECT_EQ("C", record->GetValueByName("UserType"));
    // The quotes must stay part of the name. If they ended the SQL string, the condition '1'='1'
    // would hold for every row and a user would be found.
    EXPECT_EQ(rc::NoMoreRows, meta->LoadUserData("nobody' or '1'='1", record.get()));

    Ref<TVNTInformix> offline = NewConnection();
    EXPECT_EQ(20, offline->GetMeta()->ListDBUser("", users));
}

// Follows one table through four users. The bits tell where a right comes from: 1 the owner, 2
// PUBLIC, 4 the user's own grant, 8 the DBA class. ListDBRights supplies the list of rights and
// ShowUserRights then sets the bits in it, so each check starts with a new list.
TEST_F(IfxRightsTest, RightsOfAUserOnAnObjectAndWhereTheyComeFrom)
{
    Ref<TVNTInformix> c = Connected("with log");
    Ref<IVNTConnectionMeta> meta = c->GetMeta();
    Exec(c.get(), "create table t (a integer, b char(4))");
    // Informix by default gives PUBLIC rights on a new table; without this revoke the delete right
    // below would not be 0.
    Exec(c.get(), "revoke all on t from public");
    Exec(c.get(), "grant select, update on t to public");
    Exec(c.get(), "grant insert on t to bob with grant option");
    Exec(c.get(), "grant dba to dave");
    Exec(c.get(), "grant update (b) on t to bob");
    TData rows;
    TStringList info;
    ASSERT_EQ(0, c->SelectResult("select tabid from systables where tabname='t'", rows, info));
    // Row 0 holds the headings, so the id is in row 1.
    const int tabid = std::atoi(rows[1][0].c_str());

    TStringList rights;
    ASSERT_EQ(0, meta->ListDBRights("Tabelle", rights));
    ASSERT_EQ(16, rights.Count());
    bool editable = true;
    // A user name in capitals still finds his own grants.
    ASSERT_EQ(0, c->ShowUserRights("Tabelle", "BOB", editable, rights, -1, tabid)) << CmdInfo(c.get());
    EXPECT_TRUE(editable);
    EXPECT_EQ(2, bitsOf(rights, 's')) << "PUBLIC's select";
    // bob's update grant covers column b only and does not show here: the table's right stays at
    // 2, PUBLIC's, without the 4.
    EXPECT_EQ(2, bitsOf(rights, 'u'));
    EXPECT_EQ(4, bitsOf(rights, 'I')) << "his own grant with grant option";
    EXPECT_EQ(0, bitsOf(rights, 'd'));

    ASSERT_EQ(0, meta->ListDBRights("Tabelle", rights));
    ASSERT_EQ(0, c->ShowUserRights("Tabelle", "informix", editable, rights, -1, tabid));
    EXPECT_FALSE(editable) << "the owner's rights are not edited";
    // The mask tests the owner bit alone and leaves open whether others are set.
    EXPECT_EQ(1, bitsOf(rights, 'S') & 1);
    EXPECT_EQ(1, bitsOf(rights, 'X') & 1);

    ASSERT_EQ(0, meta->ListDBRights("Tabelle", rights));
    editable = true;
    ASSERT_EQ(0, c->ShowUserRights("Tabelle", "dave", editable, rights, -1, tabid));
    EXPECT_EQ(8, bitsOf(rights, 'A'));
    EXPECT_FALSE(editable);

    ASSERT_EQ(0, meta->ListDBRights("Feld", rights));
    // Set to the opposite of the expected answer, so that the true below must come from the call.
    editable = false;
    ASSERT_EQ(0, c->ShowUserRights("Feld", "bob", editable, rights, tabid, 2));
    EXPECT_TRUE(editable) << "set for columns";
    // For column 2, which is b, only the column grant counts: update is 4 and not 6, and select is
    // 0, although PUBLIC holds both on the whole table.
    EXPECT_EQ(4, bitsOf(rights, 'u'));
    EXPECT_EQ(0, bitsOf(rights, 's'));

    EXPECT_EQ(rc::NotSupported, c->ShowUserRights("Trigger", "bob", editable, rights, -1, 1));
    ASSERT_EQ(0, meta->ListDBRights("DBEngine", rights));
    EXPECT_EQ(0, rights.Count());
    ASSERT_EQ(0, meta->ListDBRights("Synonym", rights));
    EXPECT_EQ(16, rights.Count());
}

// Runs the script builder without a connection and compares the statements in their order, since a
// grant placed before its revoke would be lost again.
TEST_F(IfxRightsTest, UserScripts)
{
    auto user = [](const char *type) {
        Ref<IVNTDetailData> record(TVNTObject::Create<TVNTDetailData>());
        TVNTDetailParam p;
        p.Items = "UserType";
        record->AddParam(p);
        record->SetValueByName("UserType", type);
        return record;
    };
    // Stands for the wanted class CONNECT. With current class 4 this gives a revoke of RESOURCE
    // and then the grant; without a record only the revoke is written.
    const Ref<IVNTDetailData> connect = user("C");
    TStringList users;
    users.Add("a");
    users.Add("b", 1); // skipped when rights are granted again
    users.Add("u");
    users.Add("PUBLIC");
    const struct {
        const char *name;
        // Each item holds the right's text, whether it is now marked, and the bits it had before.
        // Clearing a right with bit 2 revokes it from public and grants it again to the other
        // users.
        std::vector<TIfxRightItem> rights;
        int current;
        std::uint16_t options;
        IVNTDetailData *record;
        // The list goes in as user, grantor, object and column, as far as the kind needs them, and
        // comes out as the script. When no kind is handled it stays unchanged.
        TStringList input, output;
        int result;
        // What the user holds now: a string for the table and one for each column, a capital
        // meaning with grant option. When update on c is cleared, e (\"-u-\") gets it back plain,
        // d (\"sU-\") with grant option, and f (\"s--\") gets nothing.
        TIfxUserTableRights held = {};
    } cases[] = {
        {"class RESOURCE to CONNECT", {}, 4, 1, connect.get(), {"u"}, {"revoke RESOURCE from u;", "grant  CONNECT to u;"}, 0},
        {"class without a record", {}, 1, 4, nullptr, {"u"}, {"revoke DBA from u;"}, 0},
        {"PUBLIC's select cleared",
         {{"s - Select", false, 2}},
         0, 8, nullptr, {"u", "g", "t"},
         {"revoke Select on t from public as g;", "grant Select on t to 'a' AS g;"}, 0},
        {"own grant cleared, another marked",
         {{"i - Insert", false, 4}, {"D - Delete (Grant-Option)", true, 0}},
         0, 8, nullptr, {"u", "g", "t"},
         {"revoke Insert on t from u as g;", "grant Delete on t to u WITH GRANT OPTION AS g;"}, 0},
        {"column right", {{"u - Update", true, 0}}, 0, 16, nullptr, {"u", "g", "t", "c"},
         {"grant Update (c) on t to u AS g;"}, 0},
        // REVOKE is table-wide: the other columns' right and the table's come back, grant option and all.
        {"column right cleared",
         {{"u - Update", false, 4}},
         0, 16, nullptr, {"u", "g", "t", "c"},
         {"revoke Update on t from u as g;", "grant Update (e) on t to u AS g;",
          "grant Update (d) on t to u WITH GRANT OPTION AS g;", "grant Update on t to u WITH GRANT OPTION AS g;"},
         0, {"sU*------", {{"c", "-u-"}, {"d", "sU-"}, {"e", "-u-"}, {"f", "s--"}}}},
        {"table right cleared beside column rights",
         {{"s - Select", false, 4}},
         0, 8, nullptr, {"u", "g", "t"},
         {"revoke Select on t from u as g;", "grant Select (c,d) on t to u AS g;"},
         0, {"s-*------", {{"c", "s--"}, {"d", "su-"}, {"e", "-u-"}}}},
        {"function with grant option",
         {{"E - Execute (Grant-Option)", true, 0}},
         0, 64, nullptr, {"u", "g", "f"},
         {"grant Execute on routine f to 'u' WITH GRANT OPTION AS g;"}, 0},
        {"type", {{"n - Under", true, 0}}, 0, 128, nullptr, {"u", "g", "ty"}, {"grant Under on type ty to u AS g;"}, 0},
        {"language", {{"u - Usage privilege", false, 2 | 4}}, 0, 256, nullptr, {"u"},
         {"revoke Usage privilege on language spl from public;", "grant Usage privilege on language spl to 'a';",
          "revoke Usage privilege on language spl from u;"},
         0},
        {"no handled kind", {}, 0, 2, nullptr, {"u", "g", "t"}, {"u", "g", "t"}, rc::NotSupported},
    };
    for (const auto &k : cases) {
        // The call overwrites its list, so it works on a copy of the constant input.
        TStringList lines = k.input;
        EXPECT_EQ(k.result, IfxCreateScriptUser(k.rights, k.current, users, lines, k.options, k.record, {}, k.held))
            << k.name;
        EXPECT_EQ(k.output.Text(), lines.Text()) << k.name;
    }
    EXPECT_EQ("Select", IfxExtractRight("S - Select (Grant-Option)"));
    EXPECT_EQ("Select", IfxExtractRight("s - Select"));
    TStringList only;
    only.Add("u");
    // u is the user being changed and the only one listed, so nobody remains to receive the right;
    // the result is empty, not a grant without a name.
    EXPECT_EQ("", IfxAddUserRight("select", "u", "t", only, "g")) << "nobody left";
}
