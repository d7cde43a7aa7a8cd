// Database backups and restores of the Informix engine through the client
// stand-in: a fixture database of every object kind is backed up, read back and
// restored into a new database, which must agree object by object; failing and
// cancelled restores leave no database behind; one-object backups.
#include "ifx_catalog_fixture.h"

#include <gmock/gmock.h>

#include "engines/informix/backup/VNTIfxBackupScript.h"
#include "engines/informix/backup/VNTIfxBackupFiles.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace vnt;
using namespace vnt::test;

namespace {

constexpr int kAllKinds = 1 | 2 | 4 | 8 | 16 | 32 | 64;

class IfxBackupTest : public IfxCatalogTest {
protected:
    // The fixture's objects plus the index kinds and grants a backup must carry.
    Ref<TVNTInformix> Source()
    {
        Ref<TVNTInformix> c = Fixture();
        for (const char *sql : {
                 "create cluster index ix_bare on bare (x)",
                 "create table notes (n integer, txt varchar(40))",
                 "create unique index ix_notes on notes (n)",
                 "create view v_two as select id from v_cust",
                 "create table dflt (b boolean default 't', d date default '31.12.1999', "
                 "dt datetime year to second default '2000-01-02 03:04:05', iv interval day to second default "
                 "'1 02:03:04', m money(8,2) default 2.25, v varchar(20) default 'it''s')",
                 "grant select on cust to alice",
                 "grant connect to alice",
             })
            Exec(c.get(), sql);
        return c;
    }

    std::string Folder()
    {
        const std::string dir = Root() + "/" + Unique("backup");
        std::filesystem::create_directories(dir);
        return dir;
    }

    // Every object of the current database by kind and name with its DDL text.
    static std::map<std::string, std::string> Schema(TVNTInformix *c)
    {
        std::map<std::string, std::string> out;
        std::string message;
        Ref<IVNTConnectionMeta> meta = c->GetMeta();
        TStringList l;
        auto each = [&](const char *kind, auto &&read) {
            for (int i = 0; i < l.Count(); ++i) {
                std::string ddl, more, owner, name;
                EXPECT_EQ(0, read(static_cast<int>(l.Objects(i)), ddl, more, owner, name)) << kind << " " << l[i];
                out[std::string(kind) + " " + name] = ddl + more;
            }
        };
        EXPECT_EQ(0, c->ListTables("", l, 8, message));
        each("table", [&](int id, std::string &d, std::string &m, std::string &o, std::string &n) {
            const int rc = meta->ReadDBTable(id, 1, -1, -1, d, m, o, n);
            return rc;
        });
        EXPECT_EQ(0, c->ListViews("", l, 4, message));
        each("view", [&](int id, std::string &d, std::string &, std::string &o, std::string &n) {
            return meta->ReadDBView(id, 1, d, o, n);
        });
        EXPECT_EQ(0, c->ListRoutines(true, "", l, 8, message));
        each("function", [&](int id, std::string &d, std::string &, std::string &o, std::string &n) {
            return meta->ReadDBFunction(id, 1, d, o, n);
        });
        EXPECT_EQ(0, c->ListRoutines(false, "", l, 8, message));
        each("procedure", [&](int id, std::string &d, std::string &, std::string &o, std::string &n) {
            return meta->ReadDBProcedure(id, 1, d, o, n);
        });
        EXPECT_EQ(0, c->ListTriggers("", 0, l, 0, message));
        each("trigger", [&](int id, std::string &d, std::string &, std::string &o, std::string &n) {
            return meta->ReadDBTrigger(id, 0, d, o, n);
        });
        EXPECT_EQ(0, c->ListSequences("", l, 0, message));
        each("sequence", [&](int id, std::string &d, std::string &, std::string &o, std::string &n) {
            return meta->ReadDBSequence(id, 1, d, o, n);
        });
        EXPECT_EQ(0, c->ListTables("", l, 0x10, message));
        each("synonym", [&](int id, std::string &d, std::string &, std::string &o, std::string &n) {
            return meta->ReadDBSynonym(id, 0, d, o, n);
        });
        TStringList grants;
        EXPECT_EQ(0, c->ReadDBGrants(grants, message));
        for (int i = 0; i < grants.Count(); ++i)
            out["grant " + grants[i]] = grants[i];
        return out;
    }

    static bool DatabaseExists(TVNTInformix *c, const std::string &db)
    {
        TData rows = Rows(c, "select name from sysmaster:sysdatabases where name = '" + db + "'");
        return rows.size() > 1;
    }

    static std::string ReadFile(const std::string &path)
    {
        std::string text;
        ifxbackup::ReadWholeFile(path, text);
        return text;
    }
};

TEST_F(IfxBackupTest, StructureBackupRestoresEveryObjectKind)
{
    Ref<TVNTInformix> c = Source();
    const std::string source = c->CurrentDatabase();
    const std::map<std::string, std::string> before = Schema(c.get());
    for (const char *kind : {"table cust", "table orders", "view v_cust", "view v_two", "function twin",
                             "procedure twin", "trigger trg_upd", "sequence seq1", "synonym s_cust"})
        EXPECT_EQ(1u, before.count(kind)) << kind;

    const std::string folder = Folder();
    TVNTObjectLists chosen;
    std::vector<int> seen;
    ASSERT_EQ(0, c->BackupDB(source, folder, chosen, 2,
                             [&](bool &, std::intptr_t, int percent) { seen.push_back(percent); }, 0, 2,
                             kAllKinds));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(100, seen.back());
    const std::string dir = c->BackupFolder(folder, source);
    const std::string script = dir + "/" + source + ".sql";
    const std::string text = ReadFile(script);
    EXPECT_EQ(0u, text.find("{ DATABASE " + source + " delimiter |}\n\n"));
    EXPECT_NE(std::string::npos, text.find("\n{ TABLE \"informix\".cust }\n"));
    EXPECT_NE(std::string::npos, text.find("DROP VIEW 'informix'.v_cust;\n"));
    // No work file and no unload file without the data option.
    for (const auto &f : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(".sql", f.path().extension().string()) << f.path();

    std::string database, delimiter;
    TVNTObjectLists read;
    ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));
    EXPECT_EQ(source, database);
    EXPECT_EQ("|", delimiter);
    EXPECT_EQ(5, read.Tables.Count());
    EXPECT_EQ(2, read.Views.Count());
    EXPECT_GE(read.Indexes.Count(), 3);
    EXPECT_FALSE(read.TablesWithData); // written with drops, without data
    EXPECT_TRUE(read.TablesWithDrops);

    // The literal defaults as the server keeps them, compared with the restored ones.
    const std::string defaults = "select c.colname,d.type,d.default from sysdefaults d,syscolumns c,systables t where "
                                 "t.tabname='dflt' and c.tabid=t.tabid and d.tabid=t.tabid and d.colno=c.colno "
                                 "order by c.colno";
    const TData sourceDefaults = Rows(c.get(), defaults);
    ASSERT_EQ(7u, sourceDefaults.size());

    const std::string target = Unique("rdb");
    // While the statements run, the new database is this connection's alone.
    Ref<TVNTInformix> other = NewConnection();
    ASSERT_EQ(0, other->connect("", 0));
    std::vector<StmtLog::Entry> notified;
    int otherOpen = 0;
    c->SetOnStmt([&](IVNTConnection *, int kind, int id, const std::string &text) {
        if (kind == SQ_CRETAB && notified.end() == std::find_if(notified.begin(), notified.end(),
                                                                [](const auto &e) { return e.kind == SQ_CRETAB; }))
            otherOpen = other->SelectDB(target);
        notified.push_back({kind, id, text});
    });
    ASSERT_EQ(0, c->RestoreDB(script, target, read, delimiter, 1, "", 2, [](bool &, std::intptr_t, int) {}, 0, 2,
                              kAllKinds));
    c->SetOnStmt({});
    EXPECT_NE(0, otherOpen) << "another session opened the database while it was restored";
    EXPECT_EQ(0, other->SelectDB(target)) << "after the restore it is shared";
    EXPECT_EQ(target, c->CurrentDatabase());
    // With option 2 every chosen record's DROP ran, all before the first object was made.
    const auto firstCreate = std::find_if(notified.begin(), notified.end(), [](const auto &e) { return e.kind == SQ_CRETAB; });
    std::vector<std::string> drops;
    for (auto e = notified.begin(); e != firstCreate; ++e)
        if (e->text.rfind("DROP ", 0) == 0)
            drops.push_back(e->text);
    EXPECT_THAT(drops, testing::IsSupersetOf({"DROP VIEW 'informix'.v_cust", "DROP VIEW 'informix'.v_two",
                                              "DROP TRIGGER 'informix'.trg_upd"}));

    const std::map<std::string, std::string> after = Schema(c.get());
    // Compared object by object (the names of the database differ nowhere in the texts).
    for (const auto &[key, ddl] : before) {
        ASSERT_EQ(1u, after.count(key)) << key;
        EXPECT_EQ(ddl, after.at(key)) << key;
    }
    EXPECT_EQ(before.size(), after.size());
    EXPECT_EQ(sourceDefaults, Rows(c.get(), defaults));
    bool createdView = false;
    for (const StmtLog::Entry &e : notified)
        createdView = createdView || (e.text.find("v_two") != std::string::npos && e.text.rfind("DROP ", 0) != 0);
    EXPECT_TRUE(createdView);
}

// Roles and the rights granted to them come back, as the server's catalogue of
// the restored database shows.
TEST_F(IfxBackupTest, RolesComeBackWithTheirRights)
{
    Ref<TVNTInformix> c = Source();
    for (const char *sql : {"create role clerk", "create role auditor", "grant select, update on cust to clerk",
                            "grant insert on orders to clerk with grant option", "grant select on v_cust to auditor"})
        Exec(c.get(), sql);
    const std::string source = c->CurrentDatabase();
    const std::string users = "select username, usertype from sysusers order by username";
    const std::string rights = "select a.grantee, t.tabname, a.tabauth from systabauth a, systables t "
                               "where a.tabid = t.tabid and a.grantee in ('clerk', 'auditor') order by 1, 2";
    const TData sourceUsers = Rows(c.get(), users), sourceRights = Rows(c.get(), rights);
    ASSERT_EQ(4u, sourceRights.size());

    const std::string folder = Folder();
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 1, {}, 0, 0, kAllKinds));
    const std::string script = c->BackupFolder(folder, source) + "/" + source + ".sql";
    std::string database, delimiter;
    TVNTObjectLists read;
    ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));
    const std::string target = Unique("rdb");
    ASSERT_EQ(0, c->RestoreDB(script, target, read, delimiter, 1, "", 1, {}, 0, 0, kAllKinds)) << CmdInfo(c.get());
    ASSERT_EQ(target, c->CurrentDatabase());
    EXPECT_EQ(sourceUsers, Rows(c.get(), users)) << ReadFile(script);
    EXPECT_EQ(sourceRights, Rows(c.get(), rights));
}

TEST_F(IfxBackupTest, ChosenObjectsOnly)
{
    Ref<TVNTInformix> c = Source();
    const std::string source = c->CurrentDatabase();
    const std::string folder = Folder();
    TVNTObjectLists chosen;
    chosen.Tables.Add("bare", TabId(c.get(), "bare"));
    chosen.Views.Add("v_cust");
    ASSERT_EQ(0, c->BackupDB(source, folder, chosen, 1, {}, 0, 0, 1 | 2));
    const std::string script = c->BackupFolder(folder, source) + "/" + source + ".sql";
    std::string database, delimiter;
    TVNTObjectLists read;
    ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));
    ASSERT_EQ(1, read.Tables.Count());
    EXPECT_EQ("bare", read.Tables[0]);
    ASSERT_EQ(1, read.Views.Count());
    EXPECT_EQ("v_cust", read.Views[0]);
    EXPECT_EQ(0, read.Procedures.Count() + read.Functions.Count() + read.Triggers.Count());
    EXPECT_FALSE(read.TablesWithData || read.TablesWithDrops);
}

// Restores that do not end well drop the database they made; with kinds 0 only
// grants, indexes and alters run.
TEST_F(IfxBackupTest, FailedOrCancelledRestoreLeavesNoDatabase)
{
    Ref<TVNTInformix> c = Source();
    const std::string source = c->CurrentDatabase();
    const std::string folder = Folder();
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 1, {}, 0, 0, kAllKinds));
    const std::string script = c->BackupFolder(folder, source) + "/" + source + ".sql";
    std::string database, delimiter;
    TVNTObjectLists read;
    ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));

    {
        SCOPED_TRACE("cancelled half-way");
        const std::string target = Unique("rdb");
        int calls = 0;
        const int rc = c->RestoreDB(script, target, read, delimiter, 1, "", 1,
                                    [&](bool &cancel, std::intptr_t, int percent) {
                                        ++calls;
                                        if (percent >= 40 && percent < 100)
                                            cancel = true;
                                    },
                                    0, 0, kAllKinds);
        EXPECT_EQ(-213, rc);
        EXPECT_GT(calls, 1);
        EXPECT_FALSE(DatabaseExists(c.get(), target));
        EXPECT_EQ(source, c->CurrentDatabase()) << "back where the restore began";
    }
    {
        SCOPED_TRACE("failing view");
        std::string text = ReadFile(script);
        const auto at = text.find("create view v_two");
        ASSERT_NE(std::string::npos, at) << text;
        text.replace(at, 17, "create view v_tw2");
        text.replace(text.find("from v_cust", at), 11, "from nowhere");
        const std::string broken = script + ".broken.sql";
        std::ofstream(broken) << text;
        TVNTObjectLists all;
        ASSERT_EQ(0, c->ProcessBackupFile(broken, database, delimiter, all, {}, 0));
        const std::string target = Unique("rdb");
        const int rc = c->RestoreDB(broken, target, all, delimiter, 1, "", 1, {}, 0, 0, kAllKinds);
        EXPECT_LT(rc, 0);
        EXPECT_FALSE(DatabaseExists(c.get(), target));
        EXPECT_EQ(source, c->CurrentDatabase()) << "back where the restore began";
    }
    {
        SCOPED_TRACE("existing database");
        const int rc = c->RestoreDB(script, source, read, delimiter, 1, "", 1, {}, 0, 0, kAllKinds);
        EXPECT_EQ(-330, rc);
        // The refused restore leaves the connection where it was, with the refusal
        // as the last error.
        EXPECT_NE(std::string::npos, ErrorText(c.get()).find("-330")) << ErrorText(c.get());
        EXPECT_TRUE(DatabaseExists(c.get(), source));
        EXPECT_EQ(source, c->CurrentDatabase());
        EXPECT_EQ(1u, Rows(c.get(), "select tabname from systables where tabname = 'cust'").size() - 1);
    }
    {
        SCOPED_TRACE("kinds 0");
        const std::string target = Unique("rdb");
        ASSERT_EQ(0, c->RestoreDB(script, target, read, delimiter, 0, "", 1, {}, 0, 0, 0));
        TData tables = Rows(c.get(), "select tabname from systables where tabid >= 100");
        EXPECT_EQ(1u, tables.size());
    }
    EXPECT_EQ(37, c->RestoreDB(script + ".missing", Unique("rdb"), read, delimiter, 1, "", 1, {}, 0, 0, kAllKinds));
}

TEST_F(IfxBackupTest, OneObjectBackups)
{
    Ref<TVNTInformix> c = Source();
    const std::string folder = Folder();
    struct Case {
        const char *kind;
        std::string name;
        int id;
        const char *begins;
        const char *drop;
    };
    TData procs = Rows(c.get(), "select procid from sysprocedures where procname = 'twin' order by isproc");
    ASSERT_EQ(3u, procs.size());
    const Case cases[] = {
        {"View", "v_cust", TabId(c.get(), "v_cust"), "-- \n-- View structure v_cust\n-- \n\n",
         "DROP VIEW 'informix'.v_cust;\n"},
        // A view named through the table kind is backed up as a view.
        {"Tabelle", "v_two", TabId(c.get(), "v_two"), "-- \n-- View structure v_two\n-- \n\n",
         "DROP VIEW 'informix'.v_two;\n"},
        {"Sequence", "seq1", TabId(c.get(), "seq1"), "-- \n-- Sequence structure seq1\n", "DROP SEQUENCE 'informix'.seq1;\n"},
        {"Synonym", "s_cust", TabId(c.get(), "s_cust"), "-- \n-- Synonym structures_cust\n",
         "DROP SYNONYM 'informix'.s_cust;\n"},
        {"Func_Proc", "twin", std::stoi(procs[1][0]), "-- \n-- Function structure twin\n",
         "DROP FUNCTION 'informix'.twin;\n"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.kind);
        const std::string file = folder + "/" + k.name + ".sql";
        ASSERT_EQ(0, c->Backup(k.kind, file, k.id));
        const std::string text = ReadFile(file);
        EXPECT_EQ(0u, text.find(k.begins)) << text;
        EXPECT_NE(std::string::npos, text.find(k.drop)) << text;
        // Its CREATE statement reads back as one record.
        ifxbackup::TBackupScript s;
        std::string error;
        EXPECT_EQ(0, ifxbackup::ReadBackupScript(text, s, error)) << error;
        EXPECT_EQ(1u, s.Entries.size());
    }
    {
        SCOPED_TRACE("table");
        Exec(c.get(), "insert into notes values (1, 'a|b')");
        const std::string file = folder + "/notes.sql";
        ASSERT_EQ(0, c->Backup("Tabelle", file, TabId(c.get(), "notes")));
        const std::string text = ReadFile(file);
        EXPECT_EQ(0u, text.find("-- \n-- Table structure notes\n-- \n\nDROP TABLE 'informix'.notes;\nCREATE TABLE"));
        EXPECT_NE(std::string::npos, text.find("-- \n-- Load table data\n-- \n\n{@LOAD " + folder + "/notes.unl}\n"));
        EXPECT_NE(std::string::npos, text.find("CREATE UNIQUE INDEX 'informix'.ix_notes"));
        EXPECT_EQ("1|a\\|b|\r\n", ReadFile(folder + "/notes.unl"));
    }
    EXPECT_EQ(rc::NotSupported, c->Backup("Index", folder + "/x.sql", 1));
    EXPECT_EQ(rc::NotSupported, c->Backup("View", folder + "/x.sql", std::string("v_cust")));
}

// With data: every table's rows come back equal, row by row, and a cancel while
// the loads run leaves no database.
TEST_F(IfxBackupTest, DataBackupRestoresRowByRow)
{
    Ref<TVNTInformix> c = Source();
    const std::string source = c->CurrentDatabase();
    for (const char *sql : {
             "insert into cust (name, vc, lv, amount, fl, m, f, sf, si, i8, d, dt, iv, flag, note) values "
             "('a|b', 'back\\slash', 'zwei\nZeilen', 12.5, 1234567890123456, 3.25, 0.1, 1.5, -7, 9000000000,"
             " '24.12.2026', '2026-12-24 18:30:00', '3 04', 't', 'x')",
             "insert into cust (name, note) values ('', 'leer')",
             "insert into cust (name, note) values (null, 'null')",
             "insert into orders (oid, cid, qty) values (2, 1, 5)",
             "insert into notes values (1, 'ein | Strich')",
             "insert into notes values (2, null)",
         })
        Exec(c.get(), sql);
    for (int i = 3; i < 300; ++i)
        Exec(c.get(), "insert into notes values (" + std::to_string(i) + ", 'n" + std::to_string(i) + "\\|')");
    const char *const tables[] = {"cust", "orders", "notes", "bare"};
    std::map<std::string, TData> before;
    for (const char *t : tables)
        before[t] = Rows(c.get(), std::string("select * from ") + t + " order by 1");

    const std::string folder = Folder();
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds));
    const std::string dir = c->BackupFolder(folder, source);
    const std::string script = dir + "/" + source + ".sql";
    const std::string text = ReadFile(script);
    EXPECT_NE(std::string::npos, text.find("{ unload file name = "));
    EXPECT_NE(std::string::npos, text.find("TAB_notes.unl number of rows = 299 }")) << text;
    EXPECT_TRUE(std::filesystem::exists(dir + "/TAB_notes.unl"));

    std::string database, delimiter;
    TVNTObjectLists read;
    ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));
    {
        SCOPED_TRACE("cancelled while loading");
        const std::string target = Unique("rdb");
        bool asked = false;
        const int rc = c->RestoreDB(script, target, read, delimiter, 1, "", 2,
                                    [&](bool &cancel, std::intptr_t, int percent) {
                                        if (percent == 0) {
                                            asked = true;
                                            cancel = true;
                                        }
                                    },
                                    0, 1, kAllKinds);
        EXPECT_TRUE(asked);
        EXPECT_EQ(-213, rc);
        EXPECT_FALSE(DatabaseExists(c.get(), target));
    }
    const std::string target = Unique("rdb");
    ASSERT_EQ(0, c->RestoreDB(script, target, read, delimiter, 1, "", 2, {}, 0, 1, kAllKinds));
    for (const char *t : tables)
        EXPECT_EQ(before[t], Rows(c.get(), std::string("select * from ") + t + " order by 1")) << t;
    // The constraints came back after the rows: a duplicate key is refused.
    EXPECT_NE(0, c->ExecDirect("insert into notes values (1, 'twice')"));
}

// The restored tables go on counting where the source stood: an empty table's
// start, a deleted highest number not handed out again, BIGINT and BIGSERIAL
// columns with their types.
TEST_F(IfxBackupTest, SerialCountersAndBigTypesComeBack)
{
    Ref<TVNTInformix> c = Connected("with log");
    const std::string source = c->CurrentDatabase();
    for (const char *sql : {"create table s4 (id serial(500) not null, x int)",
                            "create table s8 (id serial8 not null, x int)",
                            "create table big (id bigserial(1000), b bigint not null, x int)",
                            "insert into s8 (x) values (1)", "insert into s8 (x) values (2)",
                            "insert into s8 (x) values (3)", "delete from s8 where id = 3",
                            "insert into big (b, x) values (9223372036854775807, 1)"})
        Exec(c.get(), sql);
    const std::string folder = Folder();
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 1, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
    const std::string dir = c->BackupFolder(folder, source);
    const std::string script = dir + "/" + source + ".sql";
    const std::string text = ReadFile(script);
    EXPECT_NE(std::string::npos, text.find(" id SERIAL(500) NOT NULL")) << text;
    EXPECT_NE(std::string::npos, text.find(" id SERIAL8(4) NOT NULL")) << text;
    EXPECT_NE(std::string::npos, text.find(" id BIGSERIAL(1001),\n b BIGINT NOT NULL")) << text;

    std::string database, delimiter;
    TVNTObjectLists read;
    ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));
    const std::string target = Unique("rdb");
    ASSERT_EQ(0, c->RestoreDB(script, target, read, delimiter, 1, "", 1, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
    for (const char *sql : {"insert into s4 (x) values (1)", "insert into s8 (x) values (4)",
                            "insert into big (b, x) values (-1, 2)"})
        Exec(c.get(), sql);
    using Texts = std::vector<std::string>;
    EXPECT_EQ(Texts{"500|1"}, RowsOf(c.get(), "select id, x from s4"));
    EXPECT_EQ((Texts{"1|1", "2|2", "4|4"}), RowsOf(c.get(), "select id, x from s8 order by 1"));
    EXPECT_EQ((Texts{"1000|9223372036854775807|1", "1001|-1|2"}), RowsOf(c.get(), "select id, b, x from big order by 1"));
    // The server's catalogue: the types by their own codes.
    EXPECT_EQ((Texts{"id|53", "b|308"}),
              RowsOf(c.get(), "select c.colname, c.coltype from syscolumns c, systables t where t.tabname = 'big' and "
                              "c.tabid = t.tabid and c.colno < 3 order by c.colno"));
}

} // namespace
