// Database backups and restores of the Informix engine through the client
// stand-in: a fixture database of every object kind is backed up, read back and
// restored into a new database, which must agree object by object; failing and
// cancelled restores leave no database behind; one-object backups.
#include "ifx_catalog_fixture.h"
#include "support/file_size_limit.h"

#include <gmock/gmock.h>

#include "engines/informix/backup/VNTIfxBackupScript.h"
#include "engines/informix/backup/VNTIfxBackupFiles.h"
#include "core/VNTScriptParser.h"
#include "core/VNTTools.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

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

    // The backup of `source` in `folder`, read and restored into a new database.
    void RestoreIntoNew(TVNTInformix *c, const std::string &folder, const std::string &source)
    {
        const std::string script = c->BackupFolder(folder, source) + "/" + source + ".sql";
        std::string database, delimiter;
        TVNTObjectLists read;
        ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));
        ASSERT_EQ(0, c->RestoreDB(script, Unique("rdb"), read, delimiter, 1, "", 2, {}, 0, 1, kAllKinds))
            << CmdInfo(c) << ErrorText(c);
    }

    // The current database backed up with data and restored into a new one.
    void BackupAndRestoreIntoNew(TVNTInformix *c)
    {
        const std::string source = c->CurrentDatabase();
        const std::string folder = Folder();
        ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds)) << CmdInfo(c);
        ASSERT_NO_FATAL_FAILURE(RestoreIntoNew(c, folder, source));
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

    // A structure backup of the current database, read back for a restore.
    struct TReadBackup {
        std::string script, database, delimiter;
        TVNTObjectLists lists;
    };
    void StructureBackup(TVNTInformix *c, TReadBackup &backup)
    {
        const std::string source = c->CurrentDatabase();
        const std::string folder = Folder();
        ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 1, {}, 0, 0, kAllKinds));
        backup.script = c->BackupFolder(folder, source) + "/" + source + ".sql";
        ASSERT_EQ(0, c->ProcessBackupFile(backup.script, backup.database, backup.delimiter, backup.lists, {}, 0));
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

// A view and routines whose PUBLIC rights were revoked come back with exactly the
// source's rights (the backup writes no REVOKE for them), in a logged and in a
// MODE ANSI database, where the restored database holds what was made once the
// restore ends: systabauth and sysprocauth as a fresh session reads them.
TEST_F(IfxBackupTest, ViewsAndRoutinesComeBackWithTheSourcesRights)
{
    for (const int logMode : {1, 3}) {
        SCOPED_TRACE(logMode == 3 ? "mode ansi" : "with log");
        Ref<TVNTInformix> c = Connected(logMode == 3 ? "with log mode ansi" : "with log");
        for (const char *sql : {"create table stock (id integer, qty integer)",
                                "create view v_open as select id from stock",
                                "create view v_all as select id, qty from stock",
                                "create procedure p_one() end procedure",
                                "create procedure p_two(a integer) end procedure",
                                "create procedure p_two(a char(5)) end procedure",
                                "create function f_one() returning integer; return 1; end function",
                                "revoke all on v_open from public", "grant select on v_open to alice",
                                "revoke execute on p_one from public", "revoke execute on f_one from public",
                                "grant execute on f_one to alice",
                                "revoke execute on procedure p_two(integer) from public",
                                // Owners in quotes, as the server's schema tool writes them.
                                "create view \"informix\".v_dq as select id from stock",
                                "create view 'informix'.v_sq as select id from stock",
                                "create view \"alice\".v_al as select qty from stock",
                                "create procedure \"informix\".p_dq() end procedure",
                                "create procedure 'informix'.p_sq(a integer) end procedure",
                                "create procedure \"alice\".p_al() end procedure",
                                "revoke all on 'informix'.v_sq from public", "grant select on v_sq to alice",
                                "revoke execute on \"alice\".p_al from public",
                                "grant execute on p_sq to alice"})
            Exec(c.get(), sql);
        if (c->IsANSI())
            Exec(c.get(), "commit work");
        const std::string tables = "select t.owner, t.tabname, a.grantee, a.tabauth from systabauth a, systables t "
                                   "where a.tabid = t.tabid and t.tabid >= 100 order by 2, 1, 3";
        const std::string routines = "select p.owner, p.procname, rtn_param_out(p.paramtypes), a.grantee, a.procauth "
                                     "from sysprocauth a, sysprocedures p where a.procid = p.procid and p.procname in "
                                     "('p_one', 'p_two', 'f_one', 'p_dq', 'p_sq', 'p_al') order by 2, 3, 1, 4";
        const TData sourceTables = Rows(c.get(), tables), sourceRoutines = Rows(c.get(), routines);
        ASSERT_GT(sourceTables.size(), 1u);
        ASSERT_GT(sourceRoutines.size(), 1u);

        const std::string source = c->CurrentDatabase(), folder = Folder();
        ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 1, {}, 0, 0, kAllKinds)) << CmdInfo(c.get());
        const std::string script = c->BackupFolder(folder, source) + "/" + source + ".sql";
        std::string database, delimiter;
        TVNTObjectLists read;
        ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));
        const std::string target = Unique("rdb");
        ASSERT_EQ(0, c->RestoreDB(script, target, read, delimiter, logMode, "", 1, {}, 0, 0, kAllKinds))
            << CmdInfo(c.get());
        ASSERT_EQ(0, c->SelectDB(source));
        Ref<TVNTInformix> fresh = NewConnection();
        ASSERT_EQ(0, fresh->connect("", 0));
        ASSERT_EQ(0, fresh->SelectDB(target));
        EXPECT_EQ(sourceTables, Rows(fresh.get(), tables)) << ReadFile(script);
        EXPECT_EQ(sourceRoutines, Rows(fresh.get(), routines));
    }
}

// A script in the form the server's schema tool writes (owners in quotes on every
// object, rights revoked from and granted to "public" as their grantor), with
// rows, run as the user runs a script, backed up with its data and restored into
// a new database: the server's catalogue holds the same objects, texts, rights
// and rows. VNT_IFX_OUTSIDE_SQL may name a folder whose *.sql files take the same
// way, each as a case of its own.
class IfxScriptRoundTripTest : public IfxBackupTest, public testing::WithParamInterface<std::string> {
protected:
    // What the catalogue says of the current database, by names (ids differ
    // between a database and its restored copy), query by query.
    static std::map<std::string, std::vector<std::string>> Catalogue(TVNTInformix *c)
    {
        static const std::pair<const char *, const char *> queries[] = {
            {"tables", "select owner, tabname, tabtype, ncols from systables where tabid >= 100 order by 2, 1"},
            {"columns", "select t.owner, t.tabname, c.colno, c.colname, c.coltype, c.collength from systables t, "
                        "syscolumns c where c.tabid = t.tabid and t.tabid >= 100 order by 2, 1, 3"},
            {"defaults", "select t.owner, t.tabname, d.colno, d.type, d.default from sysdefaults d, systables t "
                         "where d.tabid = t.tabid order by 2, 1, 3"},
            {"indexes", "select i.owner, i.idxname, t.tabname, i.idxtype, i.clustered, i.part1, i.part2, i.part3, "
                        "i.part4, i.part5, i.part6, i.part7, i.part8 from sysindexes i, systables t where "
                        "i.tabid = t.tabid and t.tabid >= 100 order by 3, 2, 1"},
            {"constraints", "select c.owner, c.constrname, t.tabname, c.constrtype from sysconstraints c, "
                            "systables t where c.tabid = t.tabid and t.tabid >= 100 order by 3, 2, 1"},
            {"checks", "select c.owner, c.constrname, k.type, k.seqno, k.checktext from syschecks k, sysconstraints c "
                       "where k.constrid = c.constrid order by 2, 1, 3, 4"},
            {"references", "select c.owner, c.constrname, p.constrname, t.tabname, r.updrule, r.delrule, r.matchtype "
                           "from sysreferences r, sysconstraints c, sysconstraints p, systables t where r.constrid = "
                           "c.constrid and r.primary = p.constrid and r.ptabid = t.tabid order by 2, 1"},
            {"views", "select t.owner, t.tabname, v.seqno, v.viewtext from sysviews v, systables t where "
                      "v.tabid = t.tabid order by 2, 1, 3"},
            {"synonyms", "select t.owner, t.tabname, t.tabtype, s.servername, s.dbname, s.owner, s.tabname, b.owner, "
                         "b.tabname from syssyntable s, systables t, outer(systables b) where s.tabid = t.tabid and "
                         "s.btabid = b.tabid order by 2, 1"},
            {"sequences", "select t.owner, t.tabname, s.start_val, s.inc_val, s.max_val, s.min_val, s.cycle, "
                          "s.cache, s.order from syssequences s, systables t where s.tabid = t.tabid order by 2, 1"},
            {"routines", "select owner, procname, isproc, numargs, rtn_param_out(paramtypes), mode from sysprocedures "
                         "order by 2, 5, 1"},
            {"routine texts", "select p.owner, p.procname, rtn_param_out(p.paramtypes), b.seqno, b.data from "
                              "sysprocbody b, sysprocedures p where b.procid = p.procid and b.datakey = 'T' "
                              "order by 2, 3, 1, 4"},
            {"triggers", "select g.owner, g.trigname, t.tabname, g.event, g.old, g.new from systriggers g, "
                         "systables t where g.tabid = t.tabid order by 2, 1"},
            {"trigger texts", "select g.owner, g.trigname, b.datakey, b.seqno, b.data from systrigbody b, "
                              "systriggers g where b.trigid = g.trigid order by 2, 1, 3, 4"},
            {"users", "select username, usertype, priority, defrole from sysusers order by 1"},
            {"roles held", "select rolename, grantee, is_grantable from sysroleauth order by 1, 2"},
            {"table rights", "select t.owner, t.tabname, a.grantor, a.grantee, a.tabauth from systabauth a, "
                             "systables t where a.tabid = t.tabid and t.tabid >= 100 order by 2, 1, 4, 3"},
            {"column rights", "select t.owner, t.tabname, a.colno, a.grantor, a.grantee, a.colauth from syscolauth a, "
                              "systables t where a.tabid = t.tabid order by 2, 1, 3, 5, 4"},
            {"routine rights", "select p.owner, p.procname, rtn_param_out(p.paramtypes), a.grantor, a.grantee, "
                               "a.procauth from sysprocauth a, sysprocedures p where a.procid = p.procid "
                               "order by 2, 3, 1, 5, 4, 6"},
            {"serial counters", "select t.owner, t.tabname, h.serialv, h.serial8v from systables t, "
                                "sysmaster:sysptnhdr h where h.partnum = t.partnum and t.tabid >= 100 and "
                                "t.tabtype = 'T' order by 2, 1"},
        };
        // A name the server gave an unnamed constraint or its index is made of
        // the table's and the constraint's numbers, which a new database counts anew.
        static const std::regex generated("(^|\\|)[ a-z][0-9]+_[0-9]+(?=\\||$)");
        std::map<std::string, std::vector<std::string>> out;
        for (const auto &[name, sql] : queries) {
            std::vector<std::string> rows = RowsOf(c, sql);
            for (std::string &row : rows)
                row = std::regex_replace(row, generated, "$1<by the server>");
            std::sort(rows.begin(), rows.end());
            out[name] = std::move(rows);
        }
        // Every table's rows, in an order of their own.
        for (const std::string &table :
             RowsOf(c, "select '\"' || trim(owner) || '\".' || tabname from systables where tabid >= 100 and "
                       "tabtype = 'T' order by 1")) {
            std::vector<std::string> rows = RowsOf(c, "select * from " + table);
            std::sort(rows.begin(), rows.end());
            out["rows of " + table] = std::move(rows);
        }
        return out;
    }

    // An object's text with its GRANT lines in one order: the server keeps
    // none among an object's rights, which the catalogue comparison covers.
    static std::map<std::string, std::string> SchemaGrantsSorted(TVNTInformix *c)
    {
        std::map<std::string, std::string> out = Schema(c);
        for (auto &[key, ddl] : out) {
            std::vector<std::string> grants;
            std::string rest, line;
            std::istringstream in(ddl);
            while (std::getline(in, line)) {
                if (line.rfind("GRANT ", 0) == 0)
                    grants.push_back(line);
                else
                    rest += line + "\n";
            }
            std::sort(grants.begin(), grants.end());
            for (const std::string &g : grants)
                rest += g + "\n";
            ddl = rest;
        }
        return out;
    }
};

TEST_P(IfxScriptRoundTripTest, ComesBackWithItsCatalogueRightsAndRows)
{
    const std::string path = GetParam();
    std::string text;
    ASSERT_TRUE(std::filesystem::is_regular_file(path) && ifxbackup::ReadWholeFile(path, text))
        << path << " cannot be read as a script";
    Ref<TVNTInformix> c = Connected("with log");
    // The statements as the editor's script run cuts them (the connection's
    // parser is taken out before they run, which uses it again).
    TScriptParser *parser = c->GetScriptParser();
    parser->Clear();
    ASSERT_TRUE(parser->ParseScript(std::string_view(text), 0, nullptr, 0)) << path;
    std::vector<int> lines;
    for (int i = 0; i < parser->GetScriptCount(); ++i)
        lines.push_back(static_cast<int>(std::count(text.begin(), text.begin() + parser->StartOffsets[i], '\n')) + 1);
    const std::vector<std::string> statements = parser->TakeScripts();
    ASSERT_FALSE(statements.empty()) << path;
    // Each statement refused is a failure of its own, named by its line; the
    // round trip goes on with what was made.
    for (std::size_t i = 0; i < statements.size(); ++i) {
        std::string error;
        if (c->ExecDirect(statements[i]) != 0) {
            c->GetErrorText(error);
            ADD_FAILURE() << path << ":" << lines[i] << ": " << error << "\n" << statements[i];
        }
    }
    const std::string source = c->CurrentDatabase();
    const std::map<std::string, std::string> before = SchemaGrantsSorted(c.get());
    const std::map<std::string, std::vector<std::string>> catalogue = Catalogue(c.get());
    ASSERT_FALSE(catalogue.at("tables").empty()) << path << " made no table, view or sequence";

    ASSERT_NO_FATAL_FAILURE(BackupAndRestoreIntoNew(c.get()));
    Ref<TVNTInformix> fresh = NewConnection();
    ASSERT_EQ(0, fresh->connect("", 0));
    ASSERT_EQ(0, fresh->SelectDB(c->CurrentDatabase()));
    ASSERT_NE(source, fresh->CurrentDatabase());
    const std::map<std::string, std::vector<std::string>> restored = Catalogue(fresh.get());
    for (const auto &[what, rows] : catalogue)
        EXPECT_EQ(rows, restored.count(what) ? restored.at(what) : std::vector<std::string>{}) << what;
    EXPECT_EQ(catalogue.size(), restored.size());
    const std::map<std::string, std::string> after = SchemaGrantsSorted(fresh.get());
    for (const auto &[key, ddl] : before)
        EXPECT_EQ(ddl, after.count(key) ? after.at(key) : "(missing)") << key;
    EXPECT_EQ(before.size(), after.size());
}

// The script written here, then each *.sql file of the folder VNT_IFX_OUTSIDE_SQL
// names; a folder that is not there, or holds no script, is a case that fails.
// The cases are made when the program starts, so the folder is given to the test
// program itself (--gtest_filter='Scripts/IfxScriptRoundTripTest.*'): ctest lists
// the cases it found when the program was last built.
std::vector<std::string> RoundTripScripts()
{
    std::vector<std::string> out{std::string(VNT_SOURCE_DIR) + "/tests/engines/informix/data/schema_tool_output.sql"};
    const char *outside = std::getenv("VNT_IFX_OUTSIDE_SQL");
    if (!outside || !*outside)
        return out;
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto &f : std::filesystem::directory_iterator(outside, ec))
        if (f.path().extension() == ".sql")
            found.push_back(f.path().string());
    std::sort(found.begin(), found.end());
    if (found.empty())
        found.push_back(outside);
    out.insert(out.end(), found.begin(), found.end());
    return out;
}

INSTANTIATE_TEST_SUITE_P(Scripts, IfxScriptRoundTripTest, testing::ValuesIn(RoundTripScripts()),
                         [](const testing::TestParamInfo<std::string> &info) {
                             std::string name = std::to_string(info.index) + "_";
                             for (char ch : std::filesystem::path(info.param).stem().string())
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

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
    TReadBackup backup;
    ASSERT_NO_FATAL_FAILURE(StructureBackup(c.get(), backup));
    const std::string &script = backup.script;
    std::string &database = backup.database, &delimiter = backup.delimiter;
    TVNTObjectLists &read = backup.lists;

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
    {
        // A target or storage space name a statement could not hold as one
        // name is refused and told before anything is made.
        const TData databases = Rows(c.get(), "select name from sysmaster:sysdatabases order by 1");
        const struct {
            std::string target, space, named;
        } names[] = {
            {"x; drop database " + source, "", "x; drop database"},
            {"other." + source, "", "other."},
            {"it's", "", "it's"},
            {source + "@ol_vnt", "", "@ol_vnt"},
            {"", "", ""},
            {Unique("rdb"), "rootdbs; drop database " + source, "rootdbs; drop"},
        };
        for (const auto &k : names) {
            SCOPED_TRACE("refused name: " + k.target + " / " + k.space);
            EXPECT_EQ(ifxrc::UnknownOption,
                      c->RestoreDB(script, k.target, read, delimiter, 1, k.space, 1, {}, 0, 0, kAllKinds));
            EXPECT_NE(std::string::npos, CmdInfo(c.get()).find(k.named)) << CmdInfo(c.get());
            Ref<TVNTInformix> fresh = NewConnection();
            ASSERT_EQ(0, fresh->connect(source, 0));
            EXPECT_EQ(databases, Rows(fresh.get(), "select name from sysmaster:sysdatabases order by 1"));
        }
    }
    EXPECT_EQ(37, c->RestoreDB(script + ".missing", Unique("rdb"), read, delimiter, 1, "", 1, {}, 0, 0, kAllKinds));
}

// A restore whose scratch cannot be made (a storage space the server does not
// have) after it dropped what a killed restore into the same name left leaves
// the session where it was: in its database, whose tables the next statement
// reads, or in none.
TEST_F(IfxBackupTest, ARestoreFailingAtItsScratchLeavesTheSessionWhereItWas)
{
    Ref<TVNTInformix> c = Source();
    Exec(c.get(), "insert into notes values (1, 'kept')");
    const std::string source = c->CurrentDatabase();
    TReadBackup backup;
    ASSERT_NO_FATAL_FAILURE(StructureBackup(c.get(), backup));
    const std::string target = Unique("rdb");
    auto restore = [&] {
        return c->RestoreDB(backup.script, target, backup.lists, backup.delimiter, 1, "nospace", 1, {}, 0, 0,
                            kAllKinds);
    };
    // The scratch's name, as its refused CREATE names it.
    ASSERT_EQ(-330, restore());
    const std::string info = CmdInfo(c.get());
    const auto at = info.find("create database vnt_rs");
    ASSERT_NE(std::string::npos, at) << info;
    const std::string scratch = info.substr(at + 16, info.find(' ', at + 16) - at - 16);
    const TData rows = Rows(c.get(), "select * from notes");
    ASSERT_EQ(2u, rows.size());
    for (const bool inDatabase : {true, false}) {
        SCOPED_TRACE(inDatabase ? "in its database" : "in none");
        {
            Ref<TVNTInformix> killed = NewConnection();
            ASSERT_EQ(0, killed->connect("", 0));
            Exec(killed.get(), "create database " + scratch + " with log");
            killed->Disconnect();
        }
        ASSERT_EQ(0, c->SelectDB(inDatabase ? source : ""));
        EXPECT_EQ(-330, restore());
        EXPECT_NE(std::string::npos, ErrorText(c.get()).find("-330")) << ErrorText(c.get());
        if (inDatabase) {
            EXPECT_EQ(source, c->CurrentDatabase());
            EXPECT_EQ(rows, Rows(c.get(), "select * from notes"));
        } else {
            EXPECT_EQ("", c->CurrentDatabase());
            EXPECT_NE(0, c->ExecDirect("select tabname from systables where tabid = 1")) << "no database to read";
        }
        Ref<TVNTInformix> fresh = NewConnection();
        ASSERT_EQ(0, fresh->connect("", 0));
        EXPECT_FALSE(DatabaseExists(fresh.get(), scratch)) << "what the killed restore left went";
        EXPECT_FALSE(DatabaseExists(fresh.get(), target));
    }
}

// The constraints come back in an order the server can apply: a child table
// made before its parent gets its foreign key. A grant, index or constraint
// that cannot be made fails the restore, which names each such statement.
TEST_F(IfxBackupTest, EveryConstraintComesBackOrTheRestoreNamesIt)
{
    Ref<TVNTInformix> c = Connected();
    for (const char *sql : {"create table child (cid integer, pid integer)",
                            "create table parent (pid integer not null, total integer)",
                            "alter table parent add constraint primary key (pid) constraint pk_parent",
                            "alter table child add constraint foreign key (pid) references parent (pid) "
                            "constraint fk_child",
                            "create index ix_total on parent (total)", "insert into parent values (1, 10)",
                            "insert into child values (1, 1)"})
        Exec(c.get(), sql);
    const std::string source = c->CurrentDatabase();
    const std::string folder = Folder();
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 1, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
    const std::string script = c->BackupFolder(folder, source) + "/" + source + ".sql";
    const std::string constraints = "select t.tabname, c.constrname, c.constrtype from sysconstraints c, systables t "
                                    "where t.tabid = c.tabid and t.tabid >= 100 order by 1, 2";
    const TData sourceConstraints = Rows(c.get(), constraints);
    ASSERT_EQ(3u, sourceConstraints.size() - 1); // the primary key, its NOT NULL and the foreign key

    auto restore = [&](const std::string &file, std::string &target) {
        std::string database, delimiter;
        TVNTObjectLists read;
        EXPECT_EQ(0, c->ProcessBackupFile(file, database, delimiter, read, {}, 0));
        target = Unique("rdb");
        return c->RestoreDB(file, target, read, delimiter, 1, "", 1, {}, 0, 1, kAllKinds);
    };
    std::string target;
    ASSERT_EQ(0, restore(script, target)) << CmdInfo(c.get());
    EXPECT_EQ(sourceConstraints, Rows(c.get(), constraints));
    EXPECT_NE(0, c->ExecDirect("insert into child values (2, 99)")) << "a child without its parent is refused";

    // The same backup with a foreign key and an index the server refuses.
    std::string text = ReadFile(script);
    for (const auto &[from, to] : {std::pair<std::string, std::string>{"REFERENCES 'informix'.parent (pid)",
                                                                       "REFERENCES 'informix'.parent (nosuch)"},
                                   {"parent(total)", "parent(nocolumn)"}}) {
        const auto at = text.find(from);
        ASSERT_NE(std::string::npos, at) << from << "\n" << text;
        text.replace(at, from.size(), to);
    }
    const std::string broken = c->BackupFolder(folder, source) + "/broken.sql";
    std::ofstream(broken) << text;
    EXPECT_NE(0, restore(broken, target));
    const std::string error = ErrorText(c.get());
    EXPECT_NE(std::string::npos, error.find("schlugen fehl")) << error;
    EXPECT_NE(std::string::npos, error.find("nosuch")) << error;
    EXPECT_NE(std::string::npos, error.find("nocolumn")) << error;
    EXPECT_FALSE(DatabaseExists(c.get(), target));
}

// BYTE and TEXT values come back whole from a backup: NULL, empty, NUL bytes
// and values of 10 MB.
TEST_F(IfxBackupTest, ByteAndTextComeBackWhole)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table bt (id integer, by byte, tx text)");
    std::string big(10 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 2654435761u) >> 13);
    const struct {
        int id;
        bool set;
        std::string by, tx;
    } rows[] = {
        {3, false, {}, {}},
        {4, true, std::string("\0\x01\0\xff|\\\r\n", 8), std::string("nul\0in|text\r\n", 14)},
        {5, true, big, std::string(10 << 20, 'T')},
        {6, true, {}, {}},
    };
    for (const auto &r : rows) {
        Exec(c.get(), "insert into bt (id) values (" + std::to_string(r.id) + ")");
        if (!r.set)
            continue;
        const std::string where = "id = " + std::to_string(r.id);
        ASSERT_EQ(0, c->WriteBlob("bt", "by", where, r.by, false, 11)) << ErrorText(c.get());
        ASSERT_EQ(0, c->WriteBlob("bt", "tx", where, r.tx, false, 12)) << ErrorText(c.get());
    }
    const std::string all = "select id, length(by), length(tx), by, tx from bt order by id";
    const TData before = Rows(c.get(), all);
    ASSERT_NO_FATAL_FAILURE(BackupAndRestoreIntoNew(c.get()));
    EXPECT_EQ(before, Rows(c.get(), all));
}

// A check comes back enforced: a restored table refuses a row that breaks it.
TEST_F(IfxBackupTest, RestoredCheckIsEnforced)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table ck (id integer, qty integer)");
    Exec(c.get(), "insert into ck values (1, 5)");
    Exec(c.get(), "alter table ck add constraint check (qty > 0) constraint ck_qty");
    ASSERT_NO_FATAL_FAILURE(BackupAndRestoreIntoNew(c.get()));
    EXPECT_EQ(std::vector<std::string>{"1|5"}, RowsOf(c.get(), "select id, qty from ck"));
    EXPECT_EQ(-530, c->ExecDirect("insert into ck values (2, 0)"));
    EXPECT_EQ(0, c->ExecDirect("insert into ck values (2, 1)"));
}

// A dropped column takes with it, as on a server, the checks that name it (one
// over several columns too): the database's backup comes back with the check
// that stays, judged by the catalogue, and the restored table enforces it.
TEST_F(IfxBackupTest, ADroppedColumnTakesItsChecksThroughBackupAndRestore)
{
    Ref<TVNTInformix> c = Connected();
    for (const char *sql : {"create table dc (a int check (a > 0), b int, c int, d int check (d < 100), check (b < c))",
                            "insert into dc values (1, 2, 3, 4)", "alter table dc drop (a)", "alter table dc drop (b)"})
        Exec(c.get(), sql);
    const std::string checks = "select k.checktext, k.seqno from syschecks k, sysconstraints s, systables t"
                               " where k.constrid = s.constrid and s.tabid = t.tabid and t.tabname = 'dc'"
                               " and k.type = 'T' order by 1, 2";
    const std::string constraints = "select s.constrtype, count(*) from sysconstraints s, systables t"
                                    " where s.tabid = t.tabid and t.tabname = 'dc' group by 1 order by 1";
    const std::vector<std::string> sourceChecks = RowsOf(c.get(), checks);
    ASSERT_EQ(1u, sourceChecks.size());
    EXPECT_NE(std::string::npos, sourceChecks[0].find("d < 100")) << sourceChecks[0];
    EXPECT_EQ(std::vector<std::string>{"C|1"}, RowsOf(c.get(), constraints));
    ASSERT_NO_FATAL_FAILURE(BackupAndRestoreIntoNew(c.get()));
    EXPECT_EQ(sourceChecks, RowsOf(c.get(), checks));
    EXPECT_EQ(std::vector<std::string>{"C|1"}, RowsOf(c.get(), constraints));
    EXPECT_EQ(std::vector<std::string>{"3|4"}, RowsOf(c.get(), "select c, d from dc"));
    EXPECT_EQ(-530, c->ExecDirect("insert into dc values (5, 100)"));
    EXPECT_EQ(0, c->ExecDirect("insert into dc values (5, 5)"));
}

// The writer of the test below, in a process of its own: moves amounts
// between the two tables of the parent's database, one transaction per move,
// and adds a parent with its child; says when it has made five moves, and
// stops when told.
TEST_F(IfxBackupTest, DISABLED_WriterProcess)
{
    const char *db = std::getenv("VNT_WRITER_DB"), *ready = std::getenv("VNT_WRITER_READY"),
               *stop = std::getenv("VNT_WRITER_STOP");
    ASSERT_TRUE(db && ready && stop);
    Ref<TVNTInformix> w = NewConnection();
    ASSERT_EQ(0, w->connect(db, 0));
    int moves = 0;
    for (int i = 0; !std::filesystem::exists(stop); ++i) {
        const std::string id = std::to_string(i % 200), added = std::to_string(1000 + i);
        bool ok = w->ExecDirect("begin work") == 0;
        ok = ok && w->ExecDirect("update parent set amount = amount - 7 where id = " + id) == 0;
        ok = ok && w->ExecDirect("update child set amount = amount + 7 where id = " + id) == 0;
        ok = ok && w->ExecDirect("insert into parent values (" + added + ", 0)") == 0;
        ok = ok && w->ExecDirect("insert into child values (" + added + ", 0)") == 0;
        if (ok && w->ExecDirect("commit work") == 0) {
            if (++moves == 5)
                std::ofstream(ready) << moves;
        } else {
            w->ExecDirect("rollback work");
        }
    }
    w->Disconnect();
}

// A backup while another process moves amounts between two tables: the
// restored tables hold one state of the two (the same total, as many parents
// as children).
TEST_F(IfxBackupTest, BackupUnderAConcurrentWriterIsOneState)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table parent (id integer, amount integer)");
    Exec(c.get(), "create table child (id integer, amount integer)");
    Exec(c.get(), "begin work");
    for (int i = 0; i < 200; ++i)
        for (const char *table : {"parent", "child"})
            Exec(c.get(), std::string("insert into ") + table + " values (" + std::to_string(i) + ", 10000)");
    Exec(c.get(), "commit work");
    const std::string source = c->CurrentDatabase();
    const std::string ready = Root() + "/" + Unique("writer") + ".ready", stop = ready + ".stop";
    std::string vars[] = {"VNT_IFX_TEST_ROOT=" + Root(), "VNT_WRITER_DB=" + source, "VNT_WRITER_READY=" + ready,
                          "VNT_WRITER_STOP=" + stop};
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        env.push_back(*e);
    for (std::string &v : vars)
        env.push_back(v.data());
    env.push_back(nullptr);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const char *argv[] = {self.c_str(), "--gtest_filter=IfxBackupTest.DISABLED_WriterProcess",
                          "--gtest_also_run_disabled_tests", nullptr};
    pid_t writer = 0;
    ASSERT_EQ(0, posix_spawn(&writer, self.c_str(), nullptr, nullptr, const_cast<char **>(argv), env.data()));
    int status = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(ready) && ::waitpid(writer, &status, WNOHANG) == 0 &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool writing = std::filesystem::exists(ready);
    const std::string folder = Folder();
    const int rc = writing ? c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds) : -1;
    std::ofstream(stop) << "stop";
    until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t done = 0;
    while ((done = ::waitpid(writer, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done == 0) {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, &status, 0);
    }
    ASSERT_TRUE(writing) << "the writer made no five moves";
    EXPECT_TRUE(done == writer && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the writer did not end well";
    ASSERT_EQ(0, rc) << ErrorText(c.get()) << CmdInfo(c.get());

    ASSERT_NO_FATAL_FAILURE(RestoreIntoNew(c.get(), folder, source));
    EXPECT_EQ(std::vector<std::string>{"4000000"},
              RowsOf(c.get(), "select sum(amount) from (select amount from parent union all select amount from child)"));
    EXPECT_EQ(RowsOf(c.get(), "select count(*) from parent"), RowsOf(c.get(), "select count(*) from child"));
}

// Without a transaction log the tables are locked until the backup ends, and
// no longer; a transaction left open on the connection keeps a backup from
// starting.
TEST_F(IfxBackupTest, BackupLocksItsTablesOnlyWhileItRuns)
{
    for (const char *log : {"", "with log"}) {
        SCOPED_TRACE(*log ? log : "no log");
        Ref<TVNTInformix> c = Connected(log);
        Exec(c.get(), "create table t (id integer)");
        Exec(c.get(), "insert into t values (1)");
        const std::string source = c->CurrentDatabase();
        Ref<TVNTInformix> other = NewConnection();
        ASSERT_EQ(0, other->connect(source, 0));
        int during = 1;
        ASSERT_EQ(0, c->BackupDB(source, Folder(), TVNTObjectLists(), 1,
                                 [&](bool &, std::intptr_t, int percent) {
                                     if (during == 1 && percent == 0)
                                         during = other->ExecDirect("insert into t values (2)");
                                 },
                                 0, 1, kAllKinds))
            << ErrorText(c.get());
        EXPECT_NE(0, during) << "a writer waits for the backup";
        EXPECT_EQ(0, other->ExecDirect("insert into t values (3)")) << ErrorText(other.get());
        other->Disconnect();
    }
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table t (id integer)");
    std::string message;
    ASSERT_EQ(0, c->StartTransaction(message));
    EXPECT_EQ(-1800, c->BackupDB(c->CurrentDatabase(), Folder(), TVNTObjectLists(), 1, {}, 0, 1, kAllKinds));
    EXPECT_NE(std::string::npos, ErrorText(c.get()).find("Transaktion")) << ErrorText(c.get());
    c->Rollback(message);
}

// A column added while a backup runs never gives a backup that returns 0 and
// cannot be restored: the ALTER waits for the backup, or the backup fails.
TEST_F(IfxBackupTest, ColumnAddedDuringTheBackup)
{
    Ref<TVNTInformix> c = Source();
    const std::string source = c->CurrentDatabase();
    for (int i = 1; i <= 20; ++i)
        Exec(c.get(), "insert into notes values (" + std::to_string(i) + ", 'n')");
    Ref<TVNTInformix> other = NewConnection();
    ASSERT_EQ(0, other->connect(source, 0));
    int altered = 1;
    const std::string folder = Folder();
    const int rc = c->BackupDB(source, folder, TVNTObjectLists(), 2,
                               [&](bool &, std::intptr_t, int percent) {
                                   // Past the tables, whose DDL is read first; before the unloads.
                                   if (percent >= 50 && percent < 100 && altered == 1)
                                       altered = other->ExecDirect("alter table notes add extra integer");
                               },
                               0, 1, kAllKinds);
    ASSERT_NE(1, altered);
    if (altered == 0) {
        EXPECT_NE(0, rc);
        EXPECT_NE(std::string::npos, ErrorText(c.get()).find("notes")) << ErrorText(c.get()) << CmdInfo(c.get()) << rc;
        return;
    }
    ASSERT_EQ(0, rc) << CmdInfo(c.get());
    const std::string script = c->BackupFolder(folder, source) + "/" + source + ".sql";
    std::string database, delimiter;
    TVNTObjectLists read;
    ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));
    ASSERT_EQ(0, c->RestoreDB(script, Unique("rdb"), read, delimiter, 1, "", 1, {}, 0, 1, kAllKinds))
        << CmdInfo(c.get());
    EXPECT_EQ(std::vector<std::string>{"20"}, RowsOf(c.get(), "select count(*) from notes"));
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


// ---------------------------------------------------------------------------
// Incomplete backups, and backups that stop half-way

std::string EnvOf(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> FilesOf(const std::string &dir)
{
    std::map<std::string, std::string> out;
    for (const auto &f : std::filesystem::directory_iterator(dir)) {
        // A folder (a run's work folder) counts by its name.
        if (f.is_directory()) {
            out[f.path().filename().string()] = "<folder>";
            continue;
        }
        std::ifstream in(f.path(), std::ios::binary);
        out[f.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

class IfxBackupStopTest : public IfxBackupTest {
protected:
    // A database with a table large enough that its unload takes a while.
    Ref<TVNTInformix> Filled(int rows)
    {
        Ref<TVNTInformix> c = Source();
        Exec(c.get(), "create table big (id integer, txt varchar(40))");
        Exec(c.get(), "begin work");
        for (int i = 0; i < rows; ++i)
            Exec(c.get(), "insert into big values (" + std::to_string(i) + ", 'row " + std::to_string(i) + "')");
        Exec(c.get(), "commit work");
        for (int i = 1; i <= 5; ++i)
            Exec(c.get(), "insert into notes values (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')");
        return c;
    }
    // Restores a script into a new database; the result code and the database.
    int Restore(TVNTInformix *c, const std::string &script, std::string &target)
    {
        std::string database, delimiter;
        TVNTObjectLists read;
        c->ProcessBackupFile(script, database, delimiter, read, {}, 0);
        target = Unique("rdb");
        return c->RestoreDB(script, target, read, delimiter, 1, "", 2, {}, 0, 1, kAllKinds);
    }
    // Runs this test program's child below in a process of its own, which stops
    // at the named point of its work and is killed there (SIGKILL).
    void KillChildAt(const std::string &mode, const std::string &point, const std::string &target)
    {
        const std::string ready = Root() + "/" + Unique("ready");
        ASSERT_TRUE(KillChildWhenReady("IfxBackupStopTest.DISABLED_ChildStopsAndWaits",
                                       {"VNT_KILL_MODE=" + mode, "VNT_KILL_DB=" + m_db, "VNT_KILL_POINT=" + point,
                                        "VNT_KILL_TARGET=" + target, "VNT_KILL_READY=" + ready},
                                       ready))
            << mode << " never reached " << point;
    }
};

// The child of the kill tests: a database backup or a client unload that stops
// at a point of its work and waits there to be killed.
TEST_F(IfxBackupStopTest, DISABLED_ChildStopsAndWaits)
{
    const std::string mode = EnvOf("VNT_KILL_MODE"), point = EnvOf("VNT_KILL_POINT");
    const std::string db = EnvOf("VNT_KILL_DB"), target = EnvOf("VNT_KILL_TARGET"), ready = EnvOf("VNT_KILL_READY");
    Ref<TVNTInformix> c = NewConnection();
    ASSERT_EQ(0, c->connect(db, 0));
    auto stop = [&](const std::string &at) {
        std::ofstream(ready) << at;
        std::this_thread::sleep_for(std::chrono::minutes(2));
    };
    int calls = 0, zeros = 0;
    auto progress = [&](bool &, std::intptr_t, int percent) {
        ++calls;
        zeros += percent == 0;
        // "first": the first call; "wait": while the unloads run (the first
        // call is the first object's); "end": when the backup says 100 %.
        if ((point == "first" && calls == 1) || (point == "wait" && zeros == 2) || (point == "end" && percent == 100))
            stop(std::to_string(percent));
    };
    // "renamed": the unload files are in place, the script is not yet.
    if (point == "renamed")
        TVNTInformix::SetBackupStepHook([&](const std::string &step) {
            if (step == "unload files in place")
                stop(step);
        });
    if (mode == "backup")
        c->BackupDB(db, target, TVNTObjectLists(), 2, progress, 0, 1, kAllKinds);
    else
        c->UnloadTable("big", target, "", "", "|", false, true, 0, 0, true, progress, 0);
}

// A backup that is cancelled or killed at any point leaves the folder's older
// backup as it was, and that backup still restores with its own rows; killed
// after it said 100 % it leaves the new one whole.
TEST_F(IfxBackupStopTest, CancelledOrKilledBackupLeavesTheOlderOne)
{
    Ref<TVNTInformix> c = Filled(3000);
    const std::string source = c->CurrentDatabase();
    const std::string folder = Folder();
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
    const std::string dir = c->BackupFolder(folder, source);
    const std::string script = dir + "/" + source + ".sql";
    const std::map<std::string, std::string> older = FilesOf(dir);
    ASSERT_TRUE(older.count("TAB_big.unl"));
    // The database moves on after the older backup.
    Exec(c.get(), "insert into notes values (6, 'later')");
    Exec(c.get(), "delete from big where id < 100");

    for (const char *point : {"first", "wait"}) {
        SCOPED_TRACE(std::string("cancelled at ") + point);
        int calls = 0, zeros = 0;
        const int rc = c->BackupDB(source, folder, TVNTObjectLists(), 2,
                                   [&](bool &cancel, std::intptr_t, int percent) {
                                       ++calls;
                                       zeros += percent == 0;
                                       cancel = std::string(point) == "first" ? calls == 1 : zeros == 2;
                                   },
                                   0, 1, kAllKinds);
        EXPECT_EQ(-213, rc);
        EXPECT_EQ(older, FilesOf(dir)) << "no file changed, none left behind";
    }
    for (const char *point : {"first", "wait"}) {
        SCOPED_TRACE(std::string("killed at ") + point);
        KillChildAt("backup", point, folder);
        // The older files are there unchanged; the killed run's work files may lie beside them.
        const std::map<std::string, std::string> now = FilesOf(dir);
        for (const auto &[name, bytes] : older) {
            ASSERT_TRUE(now.count(name)) << name;
            EXPECT_EQ(bytes, now.at(name)) << name;
        }
    }
    std::string target;
    ASSERT_EQ(0, Restore(c.get(), script, target)) << CmdInfo(c.get());
    EXPECT_EQ(std::vector<std::string>{"3000"}, RowsOf(c.get(), "select count(*) from big"));
    EXPECT_EQ(std::vector<std::string>{"5"}, RowsOf(c.get(), "select count(*) from notes"));
    ASSERT_EQ(0, c->SelectDB(source));

    {
        SCOPED_TRACE("killed after 100 %");
        KillChildAt("backup", "end", folder);
        ASSERT_EQ(0, Restore(c.get(), script, target)) << CmdInfo(c.get());
        EXPECT_EQ(std::vector<std::string>{"2900"}, RowsOf(c.get(), "select count(*) from big"));
        EXPECT_EQ(std::vector<std::string>{"6"}, RowsOf(c.get(), "select count(*) from notes"));
    }

    // Killed with the new unload files in place and the older script still
    // there. The database changed its values only, so every row count of the
    // older script matches the newer files: the restore must tell the files
    // from those the script was written with, and refuses without making
    // anything.
    SCOPED_TRACE("killed between the unload files and the script");
    ASSERT_EQ(0, c->SelectDB(source));
    Exec(c.get(), "update notes set txt = 'changed'");
    Exec(c.get(), "update big set txt = 'changed' where id < 200");
    const std::string olderScript = ReadFile(script);
    KillChildAt("backup", "renamed", folder);
    const std::map<std::string, std::string> mixed = FilesOf(dir);
    ASSERT_EQ(olderScript, mixed.at(source + ".sql"));
    ASSERT_NE(std::string::npos, mixed.at("TAB_notes.unl").find("changed")) << "the newer files are in place";
    EXPECT_EQ(38, Restore(c.get(), script, target));
    EXPECT_NE(std::string::npos, ErrorText(c.get()).find(".unl gehört nicht zu diesem Sicherungsskript"))
        << ErrorText(c.get());
    EXPECT_FALSE(DatabaseExists(c.get(), target));
    EXPECT_EQ(mixed, FilesOf(dir));
    // The next whole backup restores again.
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
    ASSERT_EQ(0, Restore(c.get(), script, target)) << CmdInfo(c.get());
    EXPECT_EQ(std::vector<std::string>{"6"}, RowsOf(c.get(), "select count(*) from notes where txt = 'changed'"));
}

// A backup writes its work files in a folder of the run's own (mode 0700), never
// under a name of its folder another account could reach: a link planted under a
// name (a work name of earlier versions, a final name) is never written through,
// a final name gets a new private file, and the work names stay as planted. The
// script's work file replaced by one of the same size and times before it is
// renamed into place fails the backup, and so does a folder of another owner;
// the files the links point at keep their bytes throughout.
TEST_F(IfxBackupStopTest, ABackupNeverWritesThroughWhatIsPlantedInItsFolder)
{
    Ref<TVNTInformix> c = Filled(50);
    const std::string source = c->CurrentDatabase();
    const std::string folder = Folder();
    const std::string dir = c->BackupFolder(folder, source);
    const std::string script = dir + "/" + source + ".sql";
    const std::string base = dir + "/" + source;
    std::filesystem::create_directories(dir);
    const std::string outside = Folder();
    const std::vector<std::string> planted = {base + ".$$0", base + ".$$1", base + ".$$2",
                                              dir + "/TAB_big.unl.$$", dir + "/TAB_notes.unl.$$", script,
                                              dir + "/TAB_big.unl"};
    std::map<std::string, std::string> victims; // outside file -> its bytes
    auto mode = [](const std::string &path) {
        struct stat st{};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    auto plant = [&](const std::string &name, bool link) {
        std::filesystem::remove(name);
        if (!link) {
            std::ofstream(name) << "planted\n";
            ::chmod(name.c_str(), 0644);
            return;
        }
        const std::string victim = outside + "/victim" + std::to_string(victims.size());
        std::ofstream(victim) << "precious " << victims.size() << "\n";
        victims[victim] = ReadFile(victim);
        ASSERT_EQ(0, ::symlink(victim.c_str(), name.c_str())) << name;
    };
    auto victimsKept = [&] {
        for (const auto &[victim, bytes] : victims)
            EXPECT_EQ(bytes, ReadFile(victim)) << victim;
    };
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "links planted" : "files of mode 0644 planted");
        for (const std::string &name : planted)
            plant(name, link);
        ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
        victimsKept();
        for (const std::string &name : {script, dir + "/TAB_big.unl", dir + "/TAB_notes.unl"}) {
            EXPECT_EQ(0600u, mode(name)) << name;
            EXPECT_FALSE(std::filesystem::is_symlink(name)) << name;
        }
        for (const std::string &name : planted)
            if (name.find(".$$") != std::string::npos) {
                EXPECT_EQ(link, std::filesystem::is_symlink(name)) << name << ": nothing of the run goes there";
                if (!link) {
                    EXPECT_EQ("planted\n", ReadFile(name)) << name;
                }
            }
        std::string target;
        ASSERT_EQ(0, Restore(c.get(), script, target)) << CmdInfo(c.get());
        EXPECT_EQ(std::vector<std::string>{"50"}, RowsOf(c.get(), "select count(*) from big"));
        ASSERT_EQ(0, c->SelectDB(source));
    }

    // While the backup runs its work files lie in its own folder only, of mode
    // 0700 and this account's; the script's work file swapped there for one of
    // the same size and times before the rename fails the backup, and its
    // planted bytes never become the script.
    const auto runFolders = [&] {
        std::vector<std::string> found;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().rfind(".backup-run-", 0) == 0)
                found.push_back(e.path().string());
        return found;
    };
    const std::map<std::string, std::string> older = FilesOf(dir);
    std::vector<std::string> seen;
    TVNTInformix::SetBackupStepHook([&](const std::string &step) {
        if (step != "script written")
            return;
        seen = runFolders();
        ASSERT_EQ(1u, seen.size());
        struct stat st{};
        ASSERT_EQ(0, ::lstat(seen[0].c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(0700u, st.st_mode & 07777);
        EXPECT_EQ(::geteuid(), st.st_uid);
        const std::map<std::string, std::string> run = FilesOf(seen[0]);
        EXPECT_TRUE(run.count(source + ".$$0") && run.count("TAB_big.unl") && run.count("TAB_notes.unl"));
        std::map<std::string, std::string> inFolder = FilesOf(dir);
        inFolder.erase(std::filesystem::path(seen[0]).filename().string());
        EXPECT_EQ(older, inFolder) << "nothing of the run in the backup's folder";
    });
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
    ASSERT_EQ(1u, seen.size());
    EXPECT_FALSE(std::filesystem::exists(seen[0])) << "the run's folder goes with it";

    const std::string later = ReadFile(script);
    TVNTInformix::SetBackupStepHook([&](const std::string &step) {
        if (step != "unload files in place")
            return;
        const std::vector<std::string> runs = runFolders();
        ASSERT_EQ(1u, runs.size());
        const std::string work = runs[0] + "/" + source + ".$$0";
        struct stat st{};
        ASSERT_EQ(0, ::stat(work.c_str(), &st));
        std::filesystem::remove(work);
        std::ofstream(work, std::ios::binary) << std::string(std::size_t(st.st_size), '#');
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(0, ::utimensat(AT_FDCWD, work.c_str(), times, 0));
        ::chmod(work.c_str(), st.st_mode & 07777);
    });
    EXPECT_EQ(34, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds));
    TVNTInformix::SetBackupStepHook({});
    EXPECT_NE(std::string::npos, ErrorText(c.get()).find("ist nicht mehr die Datei, die die Sicherung schrieb"))
        << ErrorText(c.get());
    EXPECT_EQ(later, ReadFile(script));
    EXPECT_TRUE(runFolders().empty());
    victimsKept();

    // A sub-folder of another owner is refused before anything is written in it.
    ASSERT_EQ(0, ::chown(dir.c_str(), 65534, 65534));
    const std::map<std::string, std::string> before = FilesOf(dir);
    EXPECT_EQ(32, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds));
    EXPECT_NE(std::string::npos, ErrorText(c.get()).find("gehört einem anderen Benutzer")) << ErrorText(c.get());
    EXPECT_EQ(before, FilesOf(dir));
    ASSERT_EQ(0, ::chown(dir.c_str(), ::geteuid(), ::getegid()));
}

// The child of the restore kill test: restores a script into a new database and
// makes the file VNT_KILL_READY at its VNT_KILL_AT-th progress report (0:
// before it starts), going on until it is killed.
TEST_F(IfxBackupStopTest, DISABLED_ChildRestores)
{
    const std::string ready = EnvOf("VNT_KILL_READY"), script = EnvOf("VNT_KILL_SCRIPT");
    const int at = std::atoi(EnvOf("VNT_KILL_AT").c_str());
    Ref<TVNTInformix> c = NewConnection();
    ASSERT_EQ(0, c->connect(EnvOf("VNT_KILL_DB"), 0));
    std::string database, delimiter;
    TVNTObjectLists read;
    ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));
    auto mark = [&] { std::ofstream(ready) << "ready"; };
    if (at == 0)
        mark();
    int reports = 0;
    c->RestoreDB(script, EnvOf("VNT_KILL_TARGET"), read, delimiter, 1, "", 2,
                 [&](bool &, std::intptr_t, int) {
                     if (++reports == at)
                         mark();
                 },
                 0, 1, kAllKinds);
    mark();
    std::this_thread::sleep_for(std::chrono::minutes(2));
}

// A restore into a new database killed at random moments leaves no database of
// that name unless it is whole, and the next restore into the name goes through
// and leaves nothing else behind.
TEST_F(IfxBackupStopTest, KilledRestoreLeavesNoHalfMadeDatabase)
{
    Ref<TVNTInformix> c = Filled(3000);
    const std::string source = c->CurrentDatabase();
    const std::map<std::string, std::string> schema = Schema(c.get());
    const std::string folder = Folder();
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
    const std::string script = c->BackupFolder(folder, source) + "/" + source + ".sql";
    // Whole: every object, and the rows of each table.
    auto whole = [&](const std::string &db) {
        EXPECT_EQ(0, c->SelectDB(db));
        EXPECT_EQ(schema, Schema(c.get()));
        EXPECT_EQ(std::vector<std::string>{"3000"}, RowsOf(c.get(), "select count(*) from big"));
        EXPECT_EQ(std::vector<std::string>{"5"}, RowsOf(c.get(), "select count(*) from notes"));
    };
    // How many progress reports a whole restore gives: the kills fall among them.
    std::string target;
    int reports = 0;
    {
        std::string database, delimiter;
        TVNTObjectLists read;
        ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));
        target = Unique("rdb");
        ASSERT_EQ(0, c->RestoreDB(script, target, read, delimiter, 1, "", 2,
                                  [&](bool &, std::intptr_t, int) { ++reports; }, 0, 1, kAllKinds))
            << CmdInfo(c.get());
        whole(target);
    }
    std::mt19937 random(std::random_device{}());
    int killedHalfWay = 0;
    for (int kill = 0; kill < 12; ++kill) {
        const int at = static_cast<int>(random() % static_cast<unsigned>(reports + 1));
        target = Unique("rdb");
        SCOPED_TRACE("killed after progress report " + std::to_string(at) + " of " + std::to_string(reports));
        const std::string ready = Root() + "/" + Unique("ready");
        ASSERT_TRUE(KillChildWhenReady("IfxBackupStopTest.DISABLED_ChildRestores",
                                       {"VNT_KILL_DB=" + source, "VNT_KILL_SCRIPT=" + script, "VNT_KILL_TARGET=" + target,
                                        "VNT_KILL_AT=" + std::to_string(at), "VNT_KILL_READY=" + ready},
                                       ready));
        ASSERT_EQ(0, c->SelectDB(source));
        if (DatabaseExists(c.get(), target)) {
            whole(target);
            continue;
        }
        ++killedHalfWay;
        std::string database, delimiter;
        TVNTObjectLists read;
        ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));
        ASSERT_EQ(0, c->RestoreDB(script, target, read, delimiter, 1, "", 2, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
        whole(target);
        // What the killed restore left went with the next one.
        EXPECT_EQ(1u, Rows(c.get(), "select name from sysmaster:sysdatabases where name matches 'vnt_rs*'").size())
            << "scratch left";
    }
    EXPECT_GT(killedHalfWay, 0);
}

// A restore killed while it fills its database leaves that database under its
// scratch name: every connect names it until it is gone.
TEST_F(IfxBackupStopTest, AKilledRestoresDatabaseIsNamedAtTheNextConnect)
{
    Ref<TVNTInformix> c = Filled(300);
    const std::string source = c->CurrentDatabase();
    const std::string folder = Folder();
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
    const std::string script = c->BackupFolder(folder, source) + "/" + source + ".sql";
    const std::string ready = Root() + "/" + Unique("ready");
    ASSERT_TRUE(KillChildWhenReady("IfxBackupStopTest.DISABLED_ChildRestores",
                                   {"VNT_KILL_DB=" + source, "VNT_KILL_SCRIPT=" + script,
                                    "VNT_KILL_TARGET=" + Unique("rdb"), "VNT_KILL_AT=1", "VNT_KILL_READY=" + ready},
                                   ready));
    const TData left = Rows(c.get(), "select name from sysmaster:sysdatabases where name matches 'vnt_rs*'");
    ASSERT_EQ(2u, left.size()) << "the killed restore's database is left";
    const std::string scratch = TrimRightEx(left[1][0]);
    auto named = [&] {
        Ref<TVNTInformix> d = NewConnection();
        bool said = false;
        d->SetOnMsg([&](IVNTConnection *, const std::string &text) {
            said = said || text.find(scratch) != std::string::npos;
        });
        EXPECT_EQ(0, d->connect(source, 0));
        d->Disconnect();
        return said;
    };
    EXPECT_TRUE(named());
    ASSERT_EQ(0, c->SelectDB("sysmaster"));
    Exec(c.get(), "drop database " + scratch);
    EXPECT_FALSE(named());
}

// A client unload over an existing file that is cancelled or killed, or whose
// work file is swapped before it is renamed, leaves that file as it was.
TEST_F(IfxBackupStopTest, CancelledOrKilledUnloadLeavesTheOldFile)
{
    Ref<TVNTInformix> c = Filled(1000);
    const std::string file = Folder() + "/big.unl";
    const std::string old = "old|file|\r\n";
    std::ofstream(file, std::ios::binary) << old;
    const std::string folder = std::filesystem::path(file).parent_path();
    int calls = 0;
    EXPECT_EQ(-213, c->UnloadTable("big", file, "", "", "|", false, true, 0, 0, true,
                                   [&](bool &cancel, std::intptr_t, int) { cancel = ++calls == 2; }, 0));
    EXPECT_EQ(old, ReadFile(file));
    EXPECT_EQ(1u, FilesOf(folder).size()) << "no part of the cancelled unload is left";
    KillChildAt("unload", "first", file);
    EXPECT_EQ(old, ReadFile(file));
    ASSERT_EQ(2u, FilesOf(folder).size()) << "the killed unload left its work file";
    // A whole unload replaces it and removes what the killed one left.
    ASSERT_EQ(0, c->UnloadTable("big", file, "", "", "|", false, true, 0, 0, true, {}, 0));
    const std::string text = ReadFile(file);
    EXPECT_EQ(1000, std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(1u, FilesOf(folder).size());

    // The unload works in a folder of its own (mode 0700); its work file swapped
    // there for one of the same size and times is never put in place.
    calls = 0;
    bool swapped = false;
    EXPECT_NE(0, c->UnloadTable("big", file, "", "", "|", false, true, 0, 0, true,
                                [&](bool &, std::intptr_t, int) {
                                    if (++calls != 2)
                                        return;
                                    for (const auto &e : std::filesystem::directory_iterator(folder)) {
                                        const std::string work = e.path().string() + "/rows";
                                        struct stat dir{}, st{};
                                        if (!e.is_directory() || ::stat(e.path().c_str(), &dir) != 0 ||
                                            ::stat(work.c_str(), &st) != 0)
                                            continue;
                                        EXPECT_EQ(0700u, dir.st_mode & 07777);
                                        std::filesystem::remove(work);
                                        std::ofstream(work, std::ios::binary) << std::string(std::size_t(st.st_size), '#');
                                        const struct timespec times[2] = {st.st_atim, st.st_mtim};
                                        EXPECT_EQ(0, ::utimensat(AT_FDCWD, work.c_str(), times, 0));
                                        swapped = true;
                                    }
                                },
                                0));
    EXPECT_TRUE(swapped);
    EXPECT_EQ(text, ReadFile(file));
    EXPECT_EQ(1u, FilesOf(folder).size());
}

// A restore checks what the backup recorded: a script without its end mark, or
// a table file other than the one the script was written with (its length and
// CRC-32; with a script of an older backup, its rows), restores nothing and
// says why.
TEST_F(IfxBackupStopTest, IncompleteBackupsAreRefused)
{
    Ref<TVNTInformix> c = Filled(10);
    const std::string source = c->CurrentDatabase();
    const std::string folder = Folder();
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds));
    const std::string dir = c->BackupFolder(folder, source);
    const std::string script = dir + "/" + source + ".sql";
    const std::string text = ReadFile(script);
    ASSERT_NE(std::string::npos, text.find("TAB_notes.unl number of rows = 5 }")) << text;
    const std::string notes = ReadFile(dir + "/TAB_notes.unl");
    ASSERT_EQ(5, std::count(notes.begin(), notes.end(), '\n'));

    auto refused = [&](const std::string &what, const char *why = "unvollständig") {
        SCOPED_TRACE(what);
        std::string target;
        EXPECT_EQ(38, Restore(c.get(), script, target));
        EXPECT_NE(std::string::npos, ErrorText(c.get()).find(why)) << ErrorText(c.get());
        EXPECT_FALSE(DatabaseExists(c.get(), target));
    };
    // The script as an older backup wrote it: without the unload files' checks.
    std::string older;
    {
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("-- Unload file ", 0) != 0)
                older += line + "\n";
        ASSERT_NE(older, text);
    }
    {
        // The table file with its last line removed, emptied, and with a value
        // changed but neither the number of rows nor the file's length. The
        // script refuses each; an older one can tell only other row counts.
        std::string changed = notes;
        changed[changed.find("n3")] = 'x';
        const struct {
            const char *what;
            std::string bytes;
            bool otherCount;
        } files[] = {
            {"last row removed", notes.substr(0, notes.rfind('\n', notes.size() - 2) + 1), true},
            {"emptied", "", true},
            {"a value changed", changed, false},
        };
        for (const auto &f : files) {
            std::ofstream(dir + "/TAB_notes.unl", std::ios::binary) << f.bytes;
            refused(f.what, "TAB_notes.unl gehört nicht zu diesem Sicherungsskript");
            if (!f.otherCount)
                continue;
            std::ofstream(script, std::ios::binary) << older;
            refused(std::string(f.what) + ", older script", "unvollständig");
            std::ofstream(script, std::ios::binary) << text;
        }
        std::ofstream(dir + "/TAB_notes.unl", std::ios::binary) << notes;
    }
    {
        // The older script with its own files restores as it did.
        std::ofstream(script, std::ios::binary) << older;
        std::string target;
        ASSERT_EQ(0, Restore(c.get(), script, target)) << CmdInfo(c.get());
        EXPECT_EQ(std::vector<std::string>{"5"}, RowsOf(c.get(), "select count(*) from notes"));
        ASSERT_EQ(0, c->SelectDB(source));
    }
    // The script cut after a line, before its end mark, in a statement.
    std::size_t fourth = 0;
    for (int i = 0; i < 4; ++i)
        fourth = text.find('\n', fourth) + 1;
    const std::size_t mark = text.rfind("-- End of backup");
    ASSERT_NE(std::string::npos, mark);
    const std::size_t view = text.find("create view");
    ASSERT_NE(std::string::npos, view);
    for (std::size_t cut : {fourth, mark, view + 5, text.find("{ TABLE ") + 3}) {
        std::ofstream(script, std::ios::binary) << text.substr(0, cut);
        refused("cut at " + std::to_string(cut) + " of " + std::to_string(text.size()));
    }
    // A second end mark in the middle does not make a cut script whole.
    std::ofstream(script, std::ios::binary) << text.substr(mark) + text.substr(0, view);
    refused("mark first");
    std::ofstream(script, std::ios::binary) << text;
    std::string target;
    ASSERT_EQ(0, Restore(c.get(), script, target)) << CmdInfo(c.get());
    EXPECT_EQ(std::vector<std::string>{"5"}, RowsOf(c.get(), "select count(*) from notes"));
}

// A restore that fails after it made its scratch database (a table the server
// refuses before the loads, a cancel while the tables load, the target's name
// taken by another session before the rename) says why, reports no success and
// leaves the server as it was, seen through a session of its own: no database
// of the target's name unless the user asked to keep what was made, no scratch
// database, the source and the other session's database as they were.
TEST_F(IfxBackupStopTest, ARestoreFailingAfterItsScratchWasMadeLeavesTheServerAsItWas)
{
    Ref<TVNTInformix> c = Filled(300);
    const std::string source = c->CurrentDatabase();
    const std::string folder = Folder();
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
    const std::string script = c->BackupFolder(folder, source) + "/" + source + ".sql";
    std::string text = ReadFile(script);
    // The last table's CREATE with a type the server does not know: the tables
    // before it are made, their rows still to load.
    const auto big = text.find("txt VARCHAR(40)", text.find("{ TABLE \"informix\".big"));
    ASSERT_NE(std::string::npos, big) << text;
    const std::string refused = c->BackupFolder(folder, source) + "/refused.sql";
    std::ofstream(refused, std::ios::binary) << text.replace(big, 15, "txt NOSUCHTYPE(40)");

    Ref<TVNTInformix> other = NewConnection();
    ASSERT_EQ(0, other->connect(source, 0));
    std::string target;
    const struct {
        const char *what;
        std::string file;
        int options;
        // Answers the progress report; `percent` 0 while the tables load.
        std::function<bool(int percent)> cancel;
        // Runs at the last progress report, before the rename.
        std::function<void()> atEnd;
        int code;
        const char *said;
        bool kept;
    } cases[] = {
        {"refused table", refused, 1, {}, {}, -201, "-201", false},
        {"refused table, kept as asked", refused, 1 | 4, {}, {}, -201, "-201", true},
        {"cancelled while loading", script, 1, [](int percent) { return percent == 0; }, {}, -213, "-213", false},
        {"name taken before the rename", script, 1, {},
         [&] {
             Exec(other.get(), "create database " + target + " with log");
             Exec(other.get(), "create table mine (x integer)");
             Exec(other.get(), "insert into mine values (7)");
             ASSERT_EQ(0, other->SelectDB(source));
         },
         -330, "-330", false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        std::string database, delimiter;
        TVNTObjectLists read;
        ASSERT_EQ(0, c->ProcessBackupFile(k.file, database, delimiter, read, {}, 0));
        target = Unique("rdb");
        const int rc = c->RestoreDB(k.file, target, read, delimiter, 1, "", 2,
                                    [&](bool &cancel, std::intptr_t, int percent) {
                                        cancel = k.cancel && k.cancel(percent);
                                        if (percent == 100 && k.atEnd)
                                            k.atEnd();
                                    },
                                    0, k.options, kAllKinds);
        EXPECT_EQ(k.code, rc);
        EXPECT_NE(std::string::npos, ErrorText(c.get()).find(k.said)) << ErrorText(c.get());

        Ref<TVNTInformix> fresh = NewConnection();
        ASSERT_EQ(0, fresh->connect(source, 0));
        EXPECT_EQ(std::vector<std::string>{"300"}, RowsOf(fresh.get(), "select count(*) from big"));
        EXPECT_EQ(1u, Rows(fresh.get(), "select name from sysmaster:sysdatabases where name matches 'vnt_rs*'")
                          .size())
            << "no scratch left";
        EXPECT_EQ(source, c->CurrentDatabase()) << "back where the restore began";
        if (k.atEnd) {
            ASSERT_EQ(0, fresh->SelectDB(target));
            EXPECT_EQ(std::vector<std::string>{"7"}, RowsOf(fresh.get(), "select x from mine"));
            EXPECT_EQ(1u, Rows(fresh.get(), "select tabname from systables where tabid >= 100").size() - 1)
                << "nothing of the restore in it";
        } else if (k.kept) {
            ASSERT_EQ(0, fresh->SelectDB(target));
            EXPECT_EQ(std::vector<std::string>{"0"}, RowsOf(fresh.get(), "select count(*) from notes"))
                << "what was made, without the rows the restore never loaded";
            EXPECT_EQ(1u, Rows(fresh.get(), "select tabname from systables where tabname = 'big'").size())
                << "the refused table is not there";
        } else {
            EXPECT_FALSE(DatabaseExists(fresh.get(), target));
        }
    }
}

// A database backup that cannot be written whole (a folder that cannot be
// made, a file system without room for its files, a transaction open on the
// connection, a database that is not there) fails with a code and words of its
// own and leaves the folder's older backup byte for byte, without a work file.
TEST_F(IfxBackupStopTest, ABackupThatCannotBeWrittenLeavesTheOlderOne)
{
    Ref<TVNTInformix> c = Filled(2000);
    const std::string source = c->CurrentDatabase();
    const std::string folder = Folder();
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
    const std::string dir = c->BackupFolder(folder, source);
    const std::map<std::string, std::string> older = FilesOf(dir);
    Exec(c.get(), "insert into notes values (6, 'later')");
    const std::string aFile = Root() + "/" + Unique("file");
    std::ofstream(aFile) << "a file, not a folder\n";

    // A transaction open while the backup runs: none, begun by the connection,
    // or by "begin work" as the editor sends it.
    enum TOpen { None, ByConnection, AsText };
    const struct {
        const char *what;
        std::string database, folder;
        rlim_t limit; // the process's files end there while it runs (0: none)
        TOpen transaction;
        int code;
        const char *said;
    } cases[] = {
        {"a file where the folder goes", source, aFile, 0, None, 32, ""},
        {"no room for the unload files", source, folder, 16 * 1024, None, 22, "TAB_big.unl: File too large"},
        {"a transaction open", source, folder, 0, ByConnection, -1800, "eine Transaktion offen ist"},
        {"a transaction begun in SQL text", source, folder, 0, AsText, -1800, "eine Transaktion offen ist"},
        {"no such database", Unique("nodb"), folder, 0, None, -329, "-329"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        std::string message;
        if (k.transaction != None) {
            ASSERT_EQ(0, k.transaction == AsText ? c->ExecDirect("begin work") : c->StartTransaction(message));
        }
        int rc = 0;
        {
            std::optional<TFileSizeLimit> limit;
            if (k.limit != 0)
                limit.emplace(k.limit);
            rc = c->BackupDB(k.database, k.folder, TVNTObjectLists(), 2, {}, 0, 1, kAllKinds);
        }
        const std::string error = ErrorText(c.get());
        if (k.transaction != None) {
            ASSERT_EQ(0, k.transaction == AsText ? c->ExecDirect("rollback work") : c->Rollback(message));
        }
        EXPECT_EQ(k.code, rc);
        EXPECT_FALSE(error.empty());
        EXPECT_NE(std::string::npos, error.find(k.said)) << error;
        EXPECT_EQ(older, FilesOf(dir)) << "no file changed, none left behind";
        ASSERT_EQ(0, c->SelectDB(source));
    }
    std::string target;
    ASSERT_EQ(0, Restore(c.get(), dir + "/" + source + ".sql", target)) << CmdInfo(c.get());
    EXPECT_EQ(std::vector<std::string>{"5"}, RowsOf(c.get(), "select count(*) from notes"));
}

// A single object whose name holds a line break, CR or "*/" (a delimited
// identifier another client made) is backed up with a script whose comment keeps
// the name inside it: run as a script, it runs nothing but the object's own
// statements, and every other object stays as it was.
TEST_F(IfxBackupTest, HostileNamesStayInsideTheirComment)
{
    Ref<TVNTInformix> c = Source();
    Exec(c.get(), "create table victim (id integer)");
    Exec(c.get(), "insert into victim values (1)");
    const std::string folder = Folder();
    const struct {
        const char *name;
    } names[] = {{"e\nDROP TABLE victim;\n--"}, {"e\rDROP TABLE victim;\r--"}, {"e */ DROP TABLE victim; /*"}};
    const struct {
        const char *kind;
        const char *create;
        const char *rename;
        const char *idQuery;
    } kinds[] = {
        {"View", "create view v_h as select id from victim", "update systables set tabname = ? where tabname = 'v_h'",
         "select tabid from systables where tabname = ?"},
        {"Proc_Proc", "create procedure p_h()\n  define x integer;\n  let x = 1;\nend procedure",
         "update sysprocedures set procname = ? where procname = 'p_h'",
         "select procid from sysprocedures where procname = ?"},
        {"Trigger", "create trigger t_h insert on victim for each row (execute procedure twin(1))",
         "update systriggers set trigname = ? where trigname = 't_h'",
         "select trigid from systriggers where trigname = ?"},
    };
    auto literal = [](const std::string &text) {
        std::string out = "'";
        for (char ch : text)
            out += ch == '\'' ? std::string("''") : std::string(1, ch);
        return out + "'";
    };
    auto with = [&](std::string sql, const std::string &name) { return sql.replace(sql.find('?'), 1, literal(name)); };
    const std::map<std::string, std::string> before = Schema(c.get());
    int n = 0;
    for (const auto &k : kinds) {
        for (const auto &h : names) {
            SCOPED_TRACE(std::string(k.kind) + " " + h.name);
            Exec(c.get(), k.create);
            Exec(c.get(), with(k.rename, h.name));
            const TData id = Rows(c.get(), with(k.idQuery, h.name));
            ASSERT_EQ(2u, id.size());
            const std::string file = folder + "/hostile" + std::to_string(n++) + ".sql";
            ASSERT_EQ(0, c->Backup(k.kind, file, std::stoi(id[1][0]))) << ErrorText(c.get());
            const std::string text = ReadFile(file);
            // The header's comment lines hold the whole name.
            std::istringstream lines(text);
            std::string line;
            for (int i = 0; i < 4 && std::getline(lines, line); ++i) {
                EXPECT_TRUE(line.empty() || line.rfind("--", 0) == 0) << line;
                EXPECT_EQ(std::string::npos, line.find('\r')) << line;
            }
            // Run as a script: no statement of it is the name's.
            TScriptParser *parser = c->GetScriptParser();
            parser->Clear();
            ASSERT_TRUE(parser->ParseScript(std::string_view(text), 0, nullptr, 0));
            for (int i = 0; i < parser->GetScriptCount(); ++i) {
                std::string stmt;
                parser->GetScripts(i, stmt);
                EXPECT_NE(0u, TrimEx(stmt).rfind("DROP TABLE victim", 0)) << stmt;
                c->ExecDirect(stmt);
            }
            EXPECT_EQ(std::vector<std::string>{"1"}, RowsOf(c.get(), "select count(*) from victim"));
            // The object of the hostile name goes; the fixture's objects are as they were.
            const std::string drop = std::string(k.kind) == "View"        ? "drop view "
                                     : std::string(k.kind) == "Proc_Proc" ? "drop procedure "
                                                                          : "drop trigger ";
            c->ExecDirect("update " + std::string(std::string(k.kind) == "View" ? "systables set tabname = 'v_h' where tabid = "
                                                  : std::string(k.kind) == "Proc_Proc" ? "sysprocedures set procname = 'p_h' where procid = "
                                                                                       : "systriggers set trigname = 't_h' where trigid = ") +
                          id[1][0]);
            c->ExecDirect(drop + (std::string(k.kind) == "View" ? "v_h" : std::string(k.kind) == "Proc_Proc" ? "p_h" : "t_h"));
        }
    }
    std::map<std::string, std::string> after = Schema(c.get());
    EXPECT_EQ(before, after);
}

// The restored tables go on counting where the source stood: an empty table's
// start, a deleted highest number not handed out again, BIGINT and BIGSERIAL
// columns with their types.
TEST_F(IfxBackupTest, SerialCountersSequencesAndBigTypesComeBack)
{
    Ref<TVNTInformix> c = Connected("with log");
    const std::string source = c->CurrentDatabase();
    for (const char *sql : {"create table s4 (id serial(500) not null, x int)",
                            "create table s8 (id serial8 not null, x int)",
                            "create table big (id bigserial(1000), b bigint not null, x int)",
                            "insert into s8 (x) values (1)", "insert into s8 (x) values (2)",
                            "insert into s8 (x) values (3)", "delete from s8 where id = 3",
                            "insert into big (b, x) values (9223372036854775807, 1)",
                            // used ones, one past its end that starts over, one never used
                            "create sequence sq start with 10 increment by 10",
                            "create sequence down start with -5 increment by -3 minvalue -100 maxvalue 0",
                            "create sequence round start with 1 maxvalue 2 cycle nocache",
                            "create sequence unused start with 7"})
        Exec(c.get(), sql);
    const char *const used[] = {"sq", "sq", "sq", "down", "round", "round"};
    for (const char *seq : used)
        RowsOf(c.get(), std::string("select ") + seq + ".nextval from systables where tabid = 1");
    const std::string folder = Folder();
    ASSERT_EQ(0, c->BackupDB(source, folder, TVNTObjectLists(), 1, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
    const std::string dir = c->BackupFolder(folder, source);
    const std::string script = dir + "/" + source + ".sql";
    const std::string text = ReadFile(script);
    EXPECT_NE(std::string::npos, text.find(" id SERIAL(500) NOT NULL")) << text;
    EXPECT_NE(std::string::npos, text.find(" id SERIAL8(4) NOT NULL")) << text;
    EXPECT_NE(std::string::npos, text.find(" id BIGSERIAL(1001),\n b BIGINT NOT NULL")) << text;
    // The property page still shows the value a sequence was made with.
    std::string ddl, owner;
    ASSERT_EQ(0, c->GetMeta()->ReadDBSequence("sq", 0, ddl, owner));
    EXPECT_NE(std::string::npos, ddl.find(" START WITH 10 ")) << ddl;

    std::string database, delimiter;
    TVNTObjectLists read;
    ASSERT_EQ(0, c->ProcessBackupFile(script, database, delimiter, read, {}, 0));
    const std::string target = Unique("rdb");
    ASSERT_EQ(0, c->RestoreDB(script, target, read, delimiter, 1, "", 1, {}, 0, 1, kAllKinds)) << CmdInfo(c.get());
    using Texts = std::vector<std::string>;
    // Each sequence hands out in the restored database what the source hands out next.
    const struct {
        const char *sequence, *next;
    } sequences[] = {{"sq", "40"}, {"down", "-8"}, {"round", "1"}, {"unused", "7"}};
    for (const auto &k : sequences) {
        SCOPED_TRACE(k.sequence);
        const std::string next = std::string("select ") + k.sequence + ".nextval from systables where tabid = 1";
        EXPECT_EQ(Texts{k.next}, RowsOf(c.get(), next));
        ASSERT_EQ(0, c->SelectDB(source));
        EXPECT_EQ(Texts{k.next}, RowsOf(c.get(), next));
        ASSERT_EQ(0, c->SelectDB(target));
    }
    for (const char *sql : {"insert into s4 (x) values (1)", "insert into s8 (x) values (4)",
                            "insert into big (b, x) values (-1, 2)"})
        Exec(c.get(), sql);
    EXPECT_EQ(Texts{"500|1"}, RowsOf(c.get(), "select id, x from s4"));
    EXPECT_EQ((Texts{"1|1", "2|2", "4|4"}), RowsOf(c.get(), "select id, x from s8 order by 1"));
    EXPECT_EQ((Texts{"1000|9223372036854775807|1", "1001|-1|2"}), RowsOf(c.get(), "select id, b, x from big order by 1"));
    // The server's catalogue: the types by their own codes.
    EXPECT_EQ((Texts{"id|53", "b|308"}),
              RowsOf(c.get(), "select c.colname, c.coltype from syscolumns c, systables t where t.tabname = 'big' and "
                              "c.tabid = t.tabid and c.colno < 3 order by c.colno"));
}

} // namespace
