// Accounts and rights, processes, variables, statistics and binary logs against the
// private server.
#include "mysql_catalog_fixture.h"

#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDetailData.h"
#include "core/interfaces/IVNTUserRights.h"
#include "engines/mysql/VNTMySql.h"

#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <map>

using namespace vnt;
using namespace vnt::test;

namespace mysql_users_mariadb_test {

// Gives each test an account name of its own and the steps the tests share: have the engine write
// the statements of a change set, run them, and read the grants back from the server. The results
// are checked mostly against what the server reports (SHOW GRANTS, SHOW CREATE USER, mysql.user),
// so a statement that looks right but does the wrong thing is noticed too.
class MySqlUsersTest : public MySqlCatalogTest {
protected:
    void SetUp() override
    {
        // The base class sets up the connection and the database, and its ASSERTs leave only its
        // own SetUp. Whether it skipped or failed must therefore be asked here before db is used.
        MySqlCatalogTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Accounts belong to the whole server, not to a database, so the name has to be unique by
        // itself. It joins the process id with what follows the last "_" of db: a db ending in
        // "_7" in process 4321 gives "vnt_u4321_7".
        user = "vnt_u" + std::to_string(getpid()) + "_" + db.substr(db.rfind('_') + 1);
    }
    void TearDown() override
    {
        // Dropping the test database does not drop accounts, so they go here, one per host the
        // tests use for this name. IF EXISTS lets tests that made fewer accounts pass through, and
        // conn is checked because SetUp may have ended before there was a connection. This has to
        // come before the base class tears down.
        if (conn)
            for (const char *h : {"%", "10.1.2.3", "localhost"})
                conn->ExecDirect("DROP USER IF EXISTS '" + user + "'@'" + h + "'");
        MySqlCatalogTest::TearDown();
    }

    // Reaches the engine's own methods, such as NewRecord, which the tests call on the concrete
    // class. The cast result is dereferenced at once, so conn must hold a TVNTMySql.
    TVNTMySql &My() { return *dynamic_cast<TVNTMySql *>(conn.get()); }

    // Runs the statements of one change set.
    void Script(TStringList input, IVNTDetailData *record, int changes, std::vector<std::string> *out = nullptr)
    {
        // input is both request and answer: it goes in with the account and, for rights, the
        // checked items, and comes back holding one SQL statement per entry. The bits in changes
        // choose the work; 0x0001 creates or edits the account and 0x0002 drops it. A failed
        // ASSERT leaves this helper only, so the calling test goes on with *out as it was.
        ASSERT_EQ(meta->CreateDetailScript("User", nullptr, nullptr, nullptr, input, changes, record), 0);
        // Copied before anything runs, so a caller can compare the text even when the server
        // refuses a statement.
        if (out)
            *out = Lines(input);
        for (int i = 0; i < input.Count(); ++i)
            Exec(input[i]);
    }

    std::string Grants(const std::string &host)
    {
        std::string r;
        const TData rows = Rows("SHOW GRANTS FOR '" + user + "'@'" + host + "'");
        // Row 0 holds the column caption, and data begin at row 1, as in the [1][0] lookups of the
        // tests. The caption of SHOW GRANTS contains the account itself, so keeping it would make
        // the grants of two hosts differ when they are compared.
        for (size_t i = 1; i < rows.size(); ++i)
            r += rows[i][0] + "\n";
        return r;
    }

    Ref<IVNTConnection> Login(const std::string &name, const std::string &login, const std::string &password)
    {
        return DefineLogin(name, login, password);
    }

    std::string user;
};

// Builds the request for a change of rights. Four head entries come first: the account at 0, the
// object at 2, and at 3 the column where a column right is meant. The items follow from 4 on, each
// with its state in the tag.
TStringList rightsInput(const std::string &account, const std::string &object,
                        std::initializer_list<std::pair<const char *, int>> items)
{
    TStringList l{account, "", object, ""};
    // The tag is a sum of bits: 1 for checked, 2 for enabled, 8 for not held before. So 11 is a
    // checked, enabled, new right, 2 an enabled one that is unchecked, and 1 a checked one the
    // user cannot change.
    for (const auto &[item, tag] : items)
        l.Add(item, tag);
    return l;
}

} // namespace mysql_users_mariadb_test
using namespace ::mysql_users_mariadb_test;

// Follows one account through its whole life, each step building on the one before: the copy needs
// the grants made earlier, and the last password change needs the copy to compare with. Steps
// cannot be reordered without changing the expected values.
TEST_F(MySqlUsersTest, AccountsAreCreatedGrantedCopiedRevokedAndDropped)
{
    Ref<IVNTDetailData> rec = My().NewRecord("User");
    ASSERT_TRUE(rec);
    // An account key has the host first: "%:name" stands for 'name'@'%', and "localhost:name"
    // further down for 'name'@'localhost'.
    const std::string account = "%:" + user;
    ASSERT_EQ(meta->LoadUserData(account, rec.get()), 0);
    // Loading succeeds although the server has no such account; the state tells the two apart, 'N'
    // for a new one here and 'I' for the one read from the server below.
    EXPECT_EQ(rec->GetZustand(), 'N');
    rec->SetValueByName("Password", "Pw#12345");
    rec->SetValueByName("ssl_type", "X509");
    // A value alone is not enough: each entry meant for the script is also marked as modified, so
    // that entries nobody touched stay out of the statement.
    rec->SetModified("ssl_type", true);
    rec->SetValueByName("max_questions", "100");
    rec->SetModified("max_questions", true);
    rec->SetValueByName("max_updates", "50");
    rec->SetModified("max_updates", true);
    // The script never carries the password: the password step makes the account,
    // locked and with its password, before the script runs; the script opens it.
    TStringList written{account};
    // Called directly and not through Script, because the statements must not run yet. The first
    // of them is a GRANT to an account that the password step further down has still to make.
    ASSERT_EQ(meta->CreateDetailScript("User", nullptr, nullptr, nullptr, written, 0x0001, rec.get()), 0);
    std::vector<std::string> lines = Lines(written);
    ASSERT_EQ(lines.size(), 2u);
    // The test marked the other three entries itself but not the password, so this mark was set
    // while the value was stored or the script was written.
    EXPECT_TRUE(rec->GetModified("Password"));
    EXPECT_EQ(lines[0], "GRANT USAGE ON *.* TO '" + user + "'@'%' REQUIRE X509 WITH MAX_QUERIES_PER_HOUR 100 "
                        "MAX_UPDATES_PER_HOUR 50;");
    EXPECT_EQ(lines[1], "ALTER USER '" + user + "'@'%' ACCOUNT UNLOCK;");
    // Asked after the script was written and before ChangePW. It has to be true for this key, or
    // ChangePW would have no account to work on.
    ASSERT_TRUE(My().ChangePWMakesAccount(account));
    ASSERT_EQ(conn->ChangePW(account, "", "Pw#12345"), 0);
    // Between the password step and the script the account exists but cannot be used. The same
    // query after the script must no longer find the lock, which shows that the ALTER USER line
    // did its work.
    EXPECT_NE(Rows("SHOW CREATE USER '" + user + "'@'%'")[1][0].find("ACCOUNT LOCK"), std::string::npos);
    for (const std::string &line : lines)
        Exec(line);
    EXPECT_EQ(Value("SELECT max_questions FROM mysql.user WHERE User='" + user + "'"), "100");
    EXPECT_EQ(Rows("SHOW CREATE USER '" + user + "'@'%'")[1][0].find("ACCOUNT LOCK"), std::string::npos);

    // The account reads back as loaded; a new one without a password is created locked.
    Ref<IVNTDetailData> loaded = My().NewRecord("User");
    ASSERT_EQ(meta->LoadUserData(account, loaded.get()), 0);
    EXPECT_EQ(loaded->GetZustand(), 'I');
    EXPECT_EQ(loaded->GetValueByName("ssl_type"), "X509");
    Ref<IVNTDetailData> open = My().NewRecord("User");
    ASSERT_EQ(meta->LoadUserData("localhost:" + user, open.get()), 0);
    // The record has no password value, so the script makes the account by itself, without a
    // password step, and running it at once is right. The lines vector is overwritten here.
    Script(TStringList{"localhost:" + user}, open.get(), 0x0001, &lines);
    EXPECT_NE(lines[0].find("ACCOUNT LOCK"), std::string::npos);
    EXPECT_NE(Rows("SHOW CREATE USER '" + user + "'@'localhost'")[1][0].find("ACCOUNT LOCK"), std::string::npos);

    // Rights on each level; an unchecked enabled item is revoked, a disabled one untouched
    // (tag 8: not held before, so a checked item is granted).
    Script(rightsInput(account, "", {{"s - Select", 11}, {"i - Insert", 2}, {"p - Process", 1}, {"1 - Grant option", 11}}),
           nullptr, 0x0004, &lines);
    // Traced by tag: Select has 11 and is granted, Insert has 2 and is revoked, Process has 1 and
    // appears in neither line. The grant option is no right in the list; it turns into the WITH
    // GRANT OPTION at the end of the GRANT.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "GRANT Select ON *.* TO '" + user + "'@'%' WITH GRANT OPTION;",
                         "REVOKE Insert ON *.* FROM '" + user + "'@'%';"}));
    // The object is left empty, yet the right lands on a database: the one selected in the
    // session, as the grants read back below show.
    Script(rightsInput(account, "", {{"d - Delete", 11}, {"0 - Trigger", 11}}), nullptr, 0x1000);
    Script(rightsInput(account, db + ".parent", {{"u - Update", 11}}), nullptr, 0x0008);
    TStringList column = rightsInput(account, "parent", {{"i - Insert", 11}});
    // For a column right entry 2 names the table and entry 3 the column, so this is Insert on
    // column b of parent. The two entries must be set before the script is made.
    column.Put(3, "b");
    Script(column, nullptr, 0x0010);
    Script(rightsInput(account, "f_add", {{"e - Execute", 11}}), nullptr, 0x0040);
    const std::string grants = Grants("%");
    EXPECT_NE(grants.find("GRANT SELECT ON *.*"), std::string::npos) << grants;
    // The database right names the database itself: its "_" are escaped.
    std::string escaped;
    // In a database-level grant the server reads "_" as a wildcard for one character. Unescaped, a
    // right on "a_b" would also cover "axb", so the name has to arrive as "a\_b".
    for (char c : db)
        escaped += c == '_' ? std::string("\\_") : std::string(1, c);
    EXPECT_NE(grants.find("GRANT DELETE, TRIGGER ON `" + escaped + "`.*"), std::string::npos) << grants;
    // The table right and the column right came from two scripts, but the server keeps them for
    // the same table and shows them in one GRANT.
    EXPECT_NE(grants.find("INSERT (`b`), UPDATE ON `" + db + "`.`parent`"), std::string::npos) << grants;
    EXPECT_NE(grants.find("GRANT EXECUTE ON FUNCTION `" + db + "`.`f_add`"), std::string::npos) << grants;

    // The rights the account holds, level by level.
    auto held = [&](const std::string &kind, const std::string &object, const std::string &parent) {
        // The request is one text of three lines, account, object and parent, with empty lines for
        // what a level does not need. EXPECT is used because a lambda that returns a value cannot
        // contain an ASSERT, which returns without one.
        std::string letters;
        EXPECT_EQ(meta->ShowDBRights(kind, account + "\n" + object + "\n" + parent, letters), 0);
        return letters;
    };
    // The answer strings together the letters that stand before the dash in the items: "s -
    // Select" and "1 - Grant option" give "s1", "d - Delete" and "0 - Trigger" give "d0".
    EXPECT_EQ(held("Global", "", ""), "s1");
    EXPECT_EQ(held("DBSchema", "", ""), "d0");
    EXPECT_EQ(held("Tabelle", "parent", ""), "u");
    EXPECT_EQ(held("Feld", "b", "parent"), "i");
    EXPECT_EQ(held("Func_Proc", "f_add", ""), "e");
    std::string none;
    // A kind that has no rights answers 4 instead of an empty set of letters. The object and
    // parent lines are left out here.
    EXPECT_EQ(meta->ShowDBRights("Sequence", account, none), 4);

    // A copy on another host has the same grants and password.
    std::string copied;
    ASSERT_EQ(meta->CopyUser(account, "10.1.2.3", copied), 0);
    EXPECT_EQ(copied, "10.1.2.3:" + user);
    std::string expected = Grants("%");
    // Rewrites the expected text for the new host. The search goes on from the place just replaced
    // and still ends, because the replacement no longer contains the five characters searched for.
    for (size_t p = expected.find("`@`%`"); p != std::string::npos; p = expected.find("`@`%`", p))
        expected.replace(p, 5, "`@`10.1.2.3`");
    EXPECT_EQ(Grants("10.1.2.3"), expected);
    // One distinct hash over the original and the copy means the password was copied unchanged.
    // The localhost account is left out because it was made without a password.
    EXPECT_EQ(Value("SELECT COUNT(DISTINCT Password) FROM mysql.user WHERE User='" + user + "' AND Host<>'localhost'"),
              "1");
    TStringList users;
    ASSERT_EQ(meta->ListDBUser(user, users), 0);
    // The list is ordered by host, so "%" comes before the digits and the digits before
    // "localhost".
    EXPECT_EQ(Lines(users), (std::vector<std::string>{"%:" + user, "10.1.2.3:" + user, "localhost:" + user}));

    // Password change and drop.
    ASSERT_EQ(conn->ChangePW(account, "", "Other#999"), 0);
    // Before this change both hashes were equal, so a difference now proves that just the account
    // named in the key got the new password and its copy kept the old one.
    EXPECT_NE(Value("SELECT Password FROM mysql.user WHERE User='" + user + "' AND Host='%'"),
              Value("SELECT Password FROM mysql.user WHERE User='" + user + "' AND Host='10.1.2.3'"));
    Script(TStringList{account}, nullptr, 0x0002, &lines);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM mysql.user WHERE User='" + user + "' AND Host='%'"), "0");
}

// The main window's "Passwort ändern" names the login only: the password of the
// account the server let that login in as changes, 'user'@'%' here, never an
// account on the server's host name; keys of the user administration name their
// account exactly; a plain name that is not the login is refused.
TEST_F(MySqlUsersTest, PasswordOfTheLoginIsTheAccountItUses)
{
    // Two accounts share the user name and have different passwords, so a change that reaches the
    // wrong one shows in its hash.
    Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'Any#1234'");
    Exec("CREATE USER '" + user + "'@'10.1.2.3' IDENTIFIED BY 'Other#1234'");
    auto hash = [&](const char *host) {
        // The stored hash has no salt: the same password gives the same text each time. That is
        // why it can be compared with the server's own PASSWORD() of the expected password below.
        return Value("SELECT Password FROM mysql.user WHERE User='" + user + "' AND Host='" + host + "'");
    };
    const std::string otherHost = hash("10.1.2.3");
    Ref<IVNTConnection> login = Login("any host login", user, "Any#1234");
    ASSERT_TRUE(login);
    ASSERT_EQ(login->connect("", 0), 0);
    // The message lambda is called at once, but only when the comparison fails, since gtest
    // evaluates what is streamed on that path alone. It adds the engine's command info to the
    // failure.
    EXPECT_EQ(login->ChangePW(user, "Any#1234", "Next#5678"), 0) << [&] {
        std::string info;
        login->GetCmdInfo(info);
        return info;
    }();
    EXPECT_EQ(hash("%"), Value("SELECT PASSWORD('Next#5678')"));
    EXPECT_EQ(hash("10.1.2.3"), otherHost);
    login->Disconnect();
    // The hash alone does not show that a login works, so a fresh connection signs in with the new
    // password.
    Ref<IVNTConnection> again = Login("any host login again", user, "Next#5678");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->connect("", 0), 0);
    again->Disconnect();

    // The user administration's keys: each names its own account.
    TStringList captions, keys;
    Ref<IVNTUserRights> rights = conn.query<IVNTUserRights>();
    ASSERT_TRUE(rights);
    ASSERT_EQ(rights->ListAccounts(user, captions, keys), 0);
    ASSERT_EQ(Lines(captions), (std::vector<std::string>{"%:" + user, "10.1.2.3:" + user}));
    // captions and keys run in parallel: keys[1] belongs to the second caption, the account on
    // 10.1.2.3. The check of the captions just above has to hold for this index to mean that
    // account.
    ASSERT_EQ(conn->ChangePW(keys[1], "", "Third#999"), 0);
    EXPECT_EQ(hash("10.1.2.3"), Value("SELECT PASSWORD('Third#999')"));
    EXPECT_EQ(hash("%"), Value("SELECT PASSWORD('Next#5678')"));
    // A name that is not this session's login says which account it means.
    EXPECT_NE(conn->ChangePW(user, "", "Fourth#999"), 0);
    EXPECT_EQ(hash("%"), Value("SELECT PASSWORD('Next#5678')"));
}

// Each case starts from the same account, REQUIRE SSL with the limits 10 and 5, changes one entry
// and checks two things: the single statement written, and the values the server holds afterwards.
// An entry the user left alone must be missing from the statement and unchanged on the server.
TEST_F(MySqlUsersTest, AnEditKeepsWhatTheUserDidNotTouch)
{
    const std::string account = "%:" + user, acct = "'" + user + "'@'%'";
    const struct {
        const char *what;
        std::vector<std::pair<const char *, const char *>> edits;
        const char *line; // after "GRANT USAGE ON *.* TO 'user'@'%'"
        // For required only empty or not empty counts; the comparison below turns it into "ANY" or
        // "". limits is max_questions and max_updates joined by a blank, so "20 5" means the first
        // was edited and the second kept.
        const char *required, *limits;
    } cases[] = {
        {"a limit", {{"max_questions", "20"}}, " WITH MAX_QUERIES_PER_HOUR 20;", "SSL", "20 5"},
        {"a limit back to 0", {{"max_updates", "0"}}, " WITH MAX_UPDATES_PER_HOUR 0;", "SSL", "10 0"},
        {"a limit emptied", {{"max_updates", ""}}, " WITH MAX_UPDATES_PER_HOUR 0;", "SSL", "10 0"},
        {"the SSL entry", {{"ssl_type", "_"}}, " REQUIRE NONE;", "", "10 5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The account is made anew for each case. Without this the 20 of the first case would
        // still stand in the second, which expects 10.
        Exec("DROP USER IF EXISTS " + acct);
        Exec("CREATE USER " + acct + " REQUIRE SSL WITH MAX_QUERIES_PER_HOUR 10 MAX_UPDATES_PER_HOUR 5");
        Ref<IVNTDetailData> rec = My().NewRecord("User");
        ASSERT_EQ(meta->LoadUserData(account, rec.get()), 0);
        // REQUIRE SSL is read back as "ANY". This is the state before the edit, so the "_" of the
        // last case is a real change from it, and it ends in REQUIRE NONE.
        ASSERT_EQ(rec->GetValueByName("ssl_type"), "ANY");
        for (const auto &[entry, value] : c.edits) {
            rec->SetValueByName(entry, value);
            rec->SetModified(entry, true);
        }
        std::vector<std::string> lines;
        Script(TStringList{account}, rec.get(), 0x0001, &lines);
        // Comparing the whole vector also proves that nothing else was written: a second
        // statement, such as an unlock, would fail the case.
        EXPECT_EQ(lines, std::vector<std::string>{"GRANT USAGE ON *.* TO " + acct + c.line});
        EXPECT_EQ(Value("SELECT ssl_type FROM mysql.user WHERE User='" + user + "' AND Host='%'"),
                  std::string(*c.required ? "ANY" : ""));
        EXPECT_EQ(Value("SELECT CONCAT(max_questions, ' ', max_updates) FROM mysql.user WHERE User='" + user +
                        "' AND Host='%'"),
                  c.limits);
    }
}

// A role must come back as a role, with its rights on three levels and its member, and not as an
// ordinary account. Everything is dropped between backup and restore, so whatever is found
// afterwards was written by the restore.
TEST_F(MySqlUsersTest, RolesAreBackedUpAsRolesWithTheirMembers)
{
    const std::string role = user + "_role", acct = "'" + user + "'@'%'";
    // The fixture's TearDown drops accounts of the plain user name only. A role left by an earlier
    // run is removed here, and the test drops its own at the end.
    Exec("DROP ROLE IF EXISTS " + role);
    Exec("CREATE ROLE " + role);
    // One right each on the database, a table and a routine. The server stores these levels in
    // different tables, so each needs its own lines in the backup.
    Exec("GRANT SELECT ON `" + db + "`.* TO " + role);
    Exec("GRANT UPDATE ON `" + db + "`.parent TO " + role);
    Exec("GRANT EXECUTE ON FUNCTION `" + db + "`.f_add TO " + role);
    Exec("CREATE USER " + acct);
    Exec("GRANT " + role + " TO " + acct);
    // A default role, and one that stays set after its grant went, which no
    // statement can set again.
    Exec("SET DEFAULT ROLE " + role + " FOR " + acct);
    const std::string other = "'" + user + "'@'10.1.2.3'";
    Exec("CREATE USER " + other);
    Exec("GRANT " + role + " TO " + other);
    Exec("SET DEFAULT ROLE " + role + " FOR " + other);
    // The default role stays noted for this account although it is no longer a member. With its
    // last link to the database gone, the account is expected to stay out of the backup.
    Exec("REVOKE " + role + " FROM " + other);
    TStringList users;
    ASSERT_EQ(meta->ListDBUser(user + "%", users), 0);
    // The pattern also matches the role, whose name is the user name followed by "_role", so its
    // absence from the list is a real result.
    EXPECT_EQ(Lines(users), (std::vector<std::string>{"%:" + user, "10.1.2.3:" + user})); // a role is no account

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(db, folder, lists, 1, nullptr, 0, 0, 0x11F), 0);
    // Restored where neither the role nor its member exists.
    Exec("DROP ROLE " + role);
    Exec("DROP USER " + acct);
    Exec("DROP USER " + other);
    Exec("DROP DATABASE `" + db + "`");
    Exec("CREATE DATABASE `" + db + "`");
    // Dropping the selected database leaves the session with none, and creating it again does not
    // select it, so this has to be done before the restore.
    ASSERT_EQ(conn->SelectDB(db), 0);
    // The path is put together by the backup's naming: a folder "DB_", host, "_" and database, and
    // in it the database name with ".sql". folder already ends in a slash.
    ASSERT_EQ(conn->RestoreDB(folder + "DB_" + server->host + "_" + db + "/" + db + ".sql", db, lists, "", 0, "", 1,
                              nullptr, 0, 0, 0x11F),
              0);
    std::string grants;
    for (const auto &r : Rows("SHOW GRANTS FOR " + role))
        grants += r[0] + "\n";
    EXPECT_NE(grants.find("GRANT SELECT ON `" + db + "`.*"), std::string::npos) << grants;
    EXPECT_NE(grants.find("GRANT UPDATE ON `" + db + "`.`parent`"), std::string::npos) << grants;
    EXPECT_NE(grants.find("GRANT EXECUTE ON FUNCTION `" + db + "`.`f_add`"), std::string::npos) << grants;
    // Membership is checked in the mapping table itself, with the member's host: the role must be
    // granted to 'user'@'%'.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM mysql.roles_mapping WHERE User='" + user + "' AND Host='%' AND Role='" +
                    role + "'"),
              "1");
    // The server keeps a role in mysql.user with an empty host. A row with a host would mean that
    // the role had been restored as an account of the same name.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM mysql.user WHERE User='" + role + "' AND Host<>''"), "0");
    EXPECT_EQ(Value("SELECT CONCAT(Host, '=', default_role) FROM mysql.user WHERE User='" + user + "' ORDER BY Host"),
              "%=" + role);
    // The server lists the default role after the grants, so it is the last row.
    EXPECT_EQ(Rows("SHOW GRANTS FOR " + acct).back()[0], "SET DEFAULT ROLE `" + role + "` FOR `" + user + "`@`%`");
    // The account whose role was revoked holds no right on the database: it is
    // none of its backup's business.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM mysql.user WHERE User='" + user + "' AND Host='10.1.2.3'"), "0");
    Exec("DROP ROLE " + role);
    Exec("DROP USER IF EXISTS " + other);
}

// A kind without rights is no error for the list: it answers 0 and leaves the list empty, while
// ShowDBRights answers 4 for "Sequence". A caller can therefore fill a list for every kind in the
// table without asking first.
TEST_F(MySqlUsersTest, RightsListsFollowTheKind)
{
    const struct {
        const char *kind;
        int count;
    } cases[] = {{"Global", 28}, {"DBSchema", 19}, {"Tabelle", 13}, {"View", 13}, {"Feld", 4},
                 {"Func_Proc", 3}, {"Proc_Proc", 3}, {"DBEvent", 0}, {"Sequence", 0}};
    for (const auto &c : cases) {
        TStringList list;
        EXPECT_EQ(meta->ListDBRights(c.kind, list), 0);
        EXPECT_EQ(list.Count(), c.count) << c.kind;
    }
    std::uint16_t levels = 0;
    EXPECT_EQ(meta->GetDBRights(levels), 0);
    EXPECT_EQ(levels, 0x557);
}

TEST_F(MySqlUsersTest, ProcessesAreListedAndASecondSessionIsKilled)
{
    Ref<IVNTConnection> second;
    // The clone is a session of its own on the server, with its own id, so it can be killed while
    // conn stays usable for listing and killing.
    conn->CloneConnection(second);
    ASSERT_TRUE(second);
    std::string id;
    second->GetSessionID(id);
    ASSERT_EQ(meta->ListDBProcesses(""), 0);
    bool found = false;
    while (!conn->Eof()) {
        std::string value;
        bool isNull = false;
        conn->FieldValue(1, value, isNull, nullptr);
        // Once true, found stays true, and the loop still reads to the end, so that no rows are
        // left waiting when conn is used for the next command.
        found = found || value == id;
        conn->FetchNext();
    }
    EXPECT_TRUE(found) << id;
    ASSERT_EQ(conn->KillSession(id, true), 0);
    // The id is passed as text, and one that is more than a number is refused with -27, even
    // though it begins with a valid number.
    EXPECT_EQ(conn->KillSession("1; DROP TABLE parent", true), -27);
    // The killed session's next statement notices (or its ping does); the session
    // made anew for the statement after it is another one.
    second->ExecDirect("SELECT 1");
    second->ExecDirect("SELECT 1");
    std::string after;
    second->GetSessionID(after);
    EXPECT_NE(after, id);
    second->Disconnect();
}

TEST_F(MySqlUsersTest, VariablesStatisticsAndSizes)
{
    TStringList status;
    EXPECT_EQ(meta->ReadVars(rvStatus, status), 0);
    EXPECT_FALSE(status.Values("Uptime").empty());
    const int count = status.Count();
    // The second read goes into the list that is already filled. An equal count shows that the
    // list is emptied first and not appended to.
    EXPECT_EQ(meta->ReadVars(rvStatus, status), 0);
    EXPECT_EQ(status.Count(), count);
    TStringList vars;
    EXPECT_EQ(meta->ReadVars(rvConfiguration, vars), 0);
    // 1024 is the server's default for this variable, so the check relies on a configuration that
    // does not set it.
    EXPECT_EQ(vars.Values("key_cache_block_size"), "1024");
    // 4 is the answer to a kind that does not exist, here and for statistic 9 below. The list
    // passed in is not looked at afterwards.
    EXPECT_EQ(meta->ReadVars(3, vars), 4);

    TData sys;
    ASSERT_EQ(meta->ReadDBSysVars("", sys), 0);
    ASSERT_GT(sys.size(), 10u);
    // The first row has two cells while each row after it has three, so it cannot serve as the
    // captions. Those come from GetSysVarCols, which gives three.
    EXPECT_EQ(sys[0].size(), 2u);
    for (size_t r = 1; r < sys.size(); ++r)
        EXPECT_EQ(sys[r].size(), 3u) << sys[r][0];
    TStringList captions;
    meta->GetSysVarCols(captions);
    EXPECT_EQ(Lines(captions), (std::vector<std::string>{"Variable", "Originalwert", "Aktueller Wert"}));

    std::vector<TVNTStatisticEntry> entries;
    EXPECT_EQ(meta->GetServerStatistics(entries), 2);
    // Noted before the statistic is selected and compared after its rows were read: a statistic
    // may not leave the session in another database than the one it found.
    std::string database;
    meta->GetCurDatabase(database);
    ASSERT_EQ(conn->SelectStatistic(2, 0, "", "", ""), 0);
    bool listed = false;
    while (!conn->Eof()) {
        std::string name;
        bool isNull = false;
        conn->FieldValue(1, name, isNull, nullptr);
        listed = listed || name == db;
        conn->FetchNext();
    }
    EXPECT_TRUE(listed);
    std::string current;
    meta->GetCurDatabase(current);
    // The session stays where the user's statements run.
    EXPECT_EQ(current, database);
    EXPECT_EQ(conn->SelectStatistic(9, 0, "", "", ""), 4);

    ASSERT_EQ(meta->CalcDBSize(db), 0);
    std::string size;
    bool isNull = false;
    // One FetchNext comes before the value is read, unlike the loops above, which find their first
    // row already in place.
    conn->FetchNext();
    conn->FieldValue(1, size, isNull, nullptr);
    EXPECT_GT(std::atoll(size.c_str()), 0);
    // Statistics: once per table and session, and never through the binary log.
    ASSERT_EQ(conn->SelectDB(db), 0);
    // Marks where the binary log stands now: the file name in column 0 and the position in column
    // 1. The events read later start from exactly this point.
    const TData logAt = Rows("SHOW MASTER STATUS");
    ASSERT_GT(logAt.size(), 1u);
    auto analyses = [&] { return Rows("SHOW SESSION STATUS LIKE 'Com_analyze'")[1][1]; };
    const std::string before = analyses();
    EXPECT_EQ(conn->RefreshTableStatistics("parent"), 0);
    EXPECT_EQ(conn->RefreshTableStatistics("parent"), 0);
    // The session counter rises by one for each ANALYZE TABLE. Two refreshes of the same table
    // raise it by one only, so the second one was answered without asking the server.
    EXPECT_EQ(std::atoi(analyses().c_str()), std::atoi(before.c_str()) + 1);
    // The last cell of an event is its text. An event fails the check only if it names both this
    // database and ANALYZE, so writes of other sessions to the same log do no harm.
    for (const auto &e : Rows("SHOW BINLOG EVENTS IN '" + logAt[1][0] + "' FROM " + logAt[1][1]))
        EXPECT_FALSE(e.back().find(db) != std::string::npos && e.back().find("ANALYZE") != std::string::npos)
            << e.back();
    // Starts with an entry, so that an empty list afterwards shows that the call cleared it.
    TStringList modes{"x"};
    EXPECT_EQ(meta->ListDBLogModes(modes), 0);
    EXPECT_TRUE(modes.Empty());
}

// The same two calls are made twice: by the fixture's login, which may read the logs, and by an
// account with nothing but SELECT on the database. The second must get the server's own error
// number and a message that names the privilege it lacks.
TEST_F(MySqlUsersTest, BinaryLogsNeedTheirPrivilege)
{
    TStringList logs;
    ASSERT_EQ(meta->ListDBLogFiles(logs), 0);
    ASSERT_FALSE(logs.Empty());
    std::string path;
    // Only the log's base name is used: a path cannot move the dump elsewhere.
    ASSERT_EQ(meta->DumpBinLogEntry("../../" + logs[0], path), 0);
    EXPECT_EQ(path.substr(path.rfind('/') + 1), logs[0]);
    QFile dump(QString::fromStdString(path));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    EXPECT_TRUE(dump.readLine().startsWith("Log_name|Pos|"));
    // The engine chose the place of the dump, not a temporary folder of the test, so the test
    // removes it by hand.
    dump.remove();

    Exec("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'Low#1234'");
    Exec("GRANT SELECT ON `" + db + "`.* TO '" + user + "'@'%'");
    Ref<IVNTConnection> low = Login("low user", user, "Low#1234");
    ASSERT_TRUE(low);
    ASSERT_EQ(low->connect("", 0), 0);
    Ref<IVNTConnectionMeta> lowMeta = low->GetMeta();
    TStringList none;
    // 1227 is the server's "access denied, you need the privilege" error. It comes through
    // unchanged, which lets a caller tell it from an empty list of logs.
    EXPECT_EQ(lowMeta->ListDBLogFiles(none), 1227);
    EXPECT_EQ(lowMeta->DumpBinLogEntry(logs[0], path), 1227);
    std::string info;
    low->GetCmdInfo(info);
    // Read directly after the refused call, because the info belongs to the last command.
    EXPECT_NE(info.find("BINLOG MONITOR"), std::string::npos) << info;
    QFile::remove(QString::fromStdString(path));
    low->Disconnect();
}

// Alone on the server: its restore recreates every account with rights on its database.
TEST_F(MySqlUsersTest, NonAsciiNamesOfRoutinesAccountsAndGrantsComeBackFromABackup)
{
    // The database name itself ends in a two-byte UTF-8 character, so file names, the path of the
    // restore and every grant on it carry one as well.
    const std::string d = db + "_d\xC3\xA4";
    dropAtEnd.push_back(d);
    const std::string pid = std::to_string(getpid());
    // Mixes characters of one-byte character sets with others outside them, such as the euro sign,
    // Greek and Cyrillic, in procedures and functions. The literal "pr\xC3\xBC" "fe" is split
    // because a hex escape takes in all hex digits that follow, and f and e are such digits.
    const struct {
        std::string routine, account;
        bool function;
    } cases[] = {
        {"pr\xC3\xBC" "fe", "kasse_" + pid, false},
        {"\xE2\x82\xAC_preis", "k\xC3\xA4sse\xE2\x82\xAC_" + pid, false},
        {"\xC3\x9F" "umme", "\xCE\xB1\xCE\xB2_" + pid, true},
        {"\xD1\x86\xD0\xB5\xD0\xBD\xD0\xB0", "\xC3\x85se_" + pid, true},
    };
    Exec("CREATE DATABASE `" + d + "` CHARACTER SET utf8mb4");
    ASSERT_EQ(conn->SelectDB(d), 0);
    for (const auto &c : cases) {
        const std::string q = "`" + c.routine + "`";
        Exec(c.function ? "CREATE FUNCTION " + q + "() RETURNS int RETURN 1" : "CREATE PROCEDURE " + q + "() SELECT 1");
        Exec("DROP USER IF EXISTS '" + c.account + "'@'%'");
        Exec("CREATE USER '" + c.account + "'@'%'");
        Exec("GRANT EXECUTE ON " + std::string(c.function ? "FUNCTION" : "PROCEDURE") + " `" + d + "`." + q +
             " TO '" + c.account + "'@'%'");
    }
    // The server's view of the grants, and its own rows of them byte by byte.
    auto shown = [&] {
        std::string text;
        for (const auto &c : cases)
            for (const auto &row : Rows("SHOW GRANTS FOR '" + c.account + "'@'%'"))
                text += row[0] + "\n";
        std::string accounts;
        for (const auto &c : cases)
            accounts += std::string(accounts.empty() ? "" : ",") + "'" + c.account + "'";
        // The condition finds names whose UTF-8 bytes are stored one character per byte: an "ä"
        // kept as the two characters C3 and A4 becomes these two bytes again and is then read as
        // one letter. Plain ASCII names pass through unchanged. HEX shows the stored bytes without
        // any conversion on the way, and the order by user and routine makes two readings
        // comparable.
        for (const auto &row : Rows("SELECT HEX(Host), HEX(Db), HEX(User), HEX(Routine_name), Routine_type, Proc_priv "
                                    "FROM mysql.procs_priv WHERE CONVERT(CAST(CONVERT(User USING latin1) AS BINARY) "
                                    "USING utf8mb4) IN (" + accounts + ") ORDER BY 3, 4"))
            for (const auto &cell : row)
                text += cell + "|";
        return text;
    };
    const std::string before = shown();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    TVNTObjectLists lists;
    ASSERT_EQ(conn->BackupDB(d, folder, lists, 1, nullptr, 0, 0, 0x11F), 0);
    for (const auto &c : cases)
        Exec("DROP USER '" + c.account + "'@'%'");
    Exec("DROP DATABASE `" + d + "`");
    TVNTObjectLists all;
    std::string info;
    const int rc = conn->RestoreDB(folder + "DB_" + server->host + "_" + d + "/" + d + ".sql", d, all, "", 0, "", 1,
                                   nullptr, 0, 0, 0x11F);
    // Taken before any other command runs on conn, since the clean-up below would replace it.
    conn->GetCmdInfo(info);
    // The grants are read before the accounts are dropped, and only after a successful restore,
    // because SHOW GRANTS fails for an account that does not exist.
    const std::string after = rc == 0 ? shown() : std::string();
    // These accounts do not carry the fixture's name, so TearDown would leave them. They are
    // dropped before the ASSERT, which ends the test when the restore failed.
    for (const auto &c : cases)
        conn->ExecDirect("DROP USER IF EXISTS '" + c.account + "'@'%'");
    ASSERT_EQ(rc, 0) << info;
    EXPECT_EQ(after, before);
}

// Alone on the server: its restore recreates every account with rights on its database.
TEST_F(MySqlUsersTest, LockedExpiredAndLimitedAccountsComeBackAsTheyWere)
{
    // Each row isolates one property of an account, "_all" combines several, and "_plain" has none
    // and is the counter-check: for it the backup must not write an ALTER USER.
    const struct {
        const char *suffix;
        const char *options; // after the account
        bool altered;        // the backup writes an ALTER USER for it
    } cases[] = {
        {"_lock", "IDENTIFIED BY 'Pw#1lock' ACCOUNT LOCK", true},
        {"_exp", "IDENTIFIED BY 'Pw#2exp' PASSWORD EXPIRE", true},
        {"_life", "IDENTIFIED BY 'Pw#3life' PASSWORD EXPIRE INTERVAL 30 DAY", true},
        {"_never", "IDENTIFIED BY 'Pw#4never' PASSWORD EXPIRE NEVER", true},
        {"_lim", "IDENTIFIED BY 'Pw#5lim' REQUIRE SSL WITH MAX_USER_CONNECTIONS 3 MAX_QUERIES_PER_HOUR 7", true},
        {"_all", "IDENTIFIED BY 'Pw#6all' WITH MAX_UPDATES_PER_HOUR 5 MAX_STATEMENT_TIME 1.5 ACCOUNT LOCK "
                 "PASSWORD EXPIRE INTERVAL 9 DAY",
         true},
        {"_plain", "IDENTIFIED BY 'Pw#7plain'", false},
    };
    auto account = [&](const char *suffix) { return "'" + user + suffix + "'@'%'"; };
    for (const auto &c : cases) {
        Exec("DROP USER IF EXISTS " + account(c.suffix));
        Exec("CREATE USER " + account(c.suffix) + " " + c.options);
        // The backup takes in accounts that hold a right on the database. Without this grant none
        // of them would be written.
        Exec("GRANT SELECT ON `" + db + "`.* TO " + account(c.suffix));
    }
    // The account already has its interval of 9 days. This marks the password as expired on top of
    // it, so both states have to survive side by side.
    Exec("ALTER USER " + account("_all") + " PASSWORD EXPIRE");
    auto shown = [&](const char *suffix) {
        std::string text;
        for (const auto &row : Rows("SHOW CREATE USER " + account(suffix)))
            text += row[0] + "\n";
        return text;
    };
    // Keyed by std::string, so that the two maps are compared by content. In a failure the printed
    // maps show which suffix differs.
    std::map<std::string, std::string> before;
    for (const auto &c : cases)
        before[c.suffix] = shown(c.suffix);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    TVNTObjectLists lists;
    // With the hashes in the backup the accounts come back with their passwords, and the text of
    // SHOW CREATE USER, which includes the hash, can be compared as a whole.
    ASSERT_EQ(conn->BackupDB(db, folder, lists, 1, nullptr, 0, TBackupOptions::OptPasswordHashes, 0x11F), 0);
    const std::string ddlPath = folder + "DB_" + server->host + "_" + db + "/" + db + ".sql";
    QFile ddl(QString::fromStdString(ddlPath));
    ASSERT_TRUE(ddl.open(QIODevice::ReadOnly));
    const std::string script = ddl.readAll().toStdString();
    for (const auto &c : cases) {
        // The account's own line stays as it was; what it holds beyond it follows.
        EXPECT_NE(script.find("CREATE USER IF NOT EXISTS " + account(c.suffix) + " IDENTIFIED BY PASSWORD '*"),
                  std::string::npos)
            << c.suffix;
        // The closing quote and the blank after the account keep one name from matching another
        // that begins alike. The result of the search must equal altered, so an ALTER USER too
        // many fails as well as one too few.
        EXPECT_EQ(script.find("ALTER USER " + account(c.suffix) + " ") != std::string::npos, c.altered) << c.suffix;
        Exec("DROP USER " + account(c.suffix));
    }
    Exec("DROP DATABASE `" + db + "`");
    Exec("CREATE DATABASE `" + db + "`");
    ASSERT_EQ(conn->SelectDB(db), 0);
    TVNTObjectLists all;
    const int rc = conn->RestoreDB(ddlPath, db, all, "", 0, "", 1, nullptr, 0, 0, 0x11F);
    std::string info;
    conn->GetCmdInfo(info);
    std::map<std::string, std::string> after;
    for (const auto &c : cases) {
        // Reading and dropping share one loop: the text is taken first, and the drop runs even if
        // the restore failed. The ASSERT follows after the loop, so no account outlives a failed
        // run.
        if (rc == 0)
            after[c.suffix] = shown(c.suffix);
        conn->ExecDirect("DROP USER IF EXISTS " + account(c.suffix));
    }
    ASSERT_EQ(rc, 0) << info;
    EXPECT_EQ(after, before);
}
