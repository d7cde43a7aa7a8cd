// The table editor's scripts of the Informix engine: a new table's CREATE script
// and the change scripts of edited trees, run against the stand-in and the
// resulting table compared; the texts of the statements the stand-in cannot
// carry out (next size, serial restart, server-made indexes, XPS indexes).
#include "ifx_catalog_fixture.h"

#include "core/VNTTools.h"
#include "core/interfaces/IVNTDBManager.h"
#include "engines/informix/catalogue/VNTIfxDetails.h"
#include "support/mem_tree.h"

#include <gmock/gmock.h>

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace vnt::test {
namespace ifx_table_script_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class IfxTableScript : public IfxCatalogTest {
protected:
    static Ref<IVNTDetailData> Record(TVNTInformix *c, const std::string &kind)
    {
        Ref<TVNTIfxDBDetailFactory> f(TVNTObject::Create<TVNTIfxDBDetailFactory>());
        f->SetServerVersion(c->ServerVersion());
        return f->CreateDetailData(kind);
    }
    // A record with the values given ("entry=value") in `state` as a node of `folder`.
    static Ref<IVNTDetailData> Add(TVNTInformix *c, MemTree &tree, TVNTTreeNode *folder, const std::string &kind,
                                   const std::vector<std::string> &values, char state)
    {
        Ref<IVNTDetailData> r = Record(c, kind);
        for (const std::string &v : values)
            r->SetValueByName(v.substr(0, v.find('=')), v.substr(v.find('=') + 1));
        r->SetZustand(state);
        auto info = std::make_unique<TCustomNodeInfo>();
        info->Data = r;
        tree.AddNode(folder, r->GetNameValue(), std::move(info));
        return r;
    }
    static Ref<IVNTDetailData> KeyColumn(TVNTInformix *c, IVNTDetailData *index, const std::string &column,
                                         const std::string &position, char state)
    {
        Ref<IVNTDetailData> k = Record(c, "Index_Col");
        k->SetValueByName("ColName", column);
        k->SetValueByName("Position", position);
        k->SetValueByName("Sort", "ASC");
        k->SetZustand(state);
        index->AddChild(column, k.get());
        return k;
    }
    static IVNTDetailData *At(TVNTTreeNode *folder, int i) { return GetNodeInfo(folder->Child(i))->Data.get(); }
    // Moves the last node of a folder to position `to`.
    static void MoveLast(TVNTTreeNode *folder, int to)
    {
        auto &children = static_cast<MemNode *>(folder)->children;
        std::rotate(children.begin() + to, children.end() - 1, children.end());
    }
    static std::vector<std::string> Script(TVNTInformix *c, MemTree &tree, std::int64_t serial = 0)
    {
        TStringList lines;
        EXPECT_EQ(0, c->GetMeta()->CreateDetailScript("Tabelle", tree.Root(), tree.Folder(1), tree.Folder(0), lines,
                                                       serial, nullptr));
        std::vector<std::string> out;
        for (int i = 0; i < lines.Count(); ++i)
            out.push_back(lines[i]);
        return out;
    }
    // Runs the script statement by statement (a statement ends with a line ending in ";").
    static void Run(TVNTInformix *c, const std::vector<std::string> &lines)
    {
        std::string stmt;
        for (const std::string &line : lines) {
            stmt += (stmt.empty() ? "" : "\n") + line;
            if (!line.empty() && line.back() == ';') {
                Exec(c, stmt.substr(0, stmt.size() - 1));
                stmt.clear();
            }
        }
        EXPECT_EQ("", TrimEx(stmt));
    }
    static std::vector<std::string> Column(TData rows, std::size_t column)
    {
        std::vector<std::string> out;
        for (std::size_t r = 1; r < rows.size(); ++r)
            out.push_back(TrimRightEx(rows[r][column]));
        return out;
    }
    std::vector<std::string> Columns(TVNTInformix *c, const std::string &table)
    {
        return Column(Rows(c, "select c.colname||':'||c.coltype||':'||c.collength from syscolumns c,systables t "
                              "where t.tabid=c.tabid and t.tabname='" + table + "' order by c.colno"),
                      0);
    }
    MemTree Loaded(TVNTInformix *c, const std::string &table)
    {
        MemTree tree;
        tree.MakeEditor();
        EXPECT_EQ(0, c->LoadTableTree(table, &tree, 0, nullptr, 0));
        return tree;
    }
};

TEST_F(IfxTableScript, NewTableScriptCreatesTheTable)
{
    Ref<TVNTInformix> c = Connected();
    MemTree tree;
    tree.MakeEditor();
    ASSERT_EQ(0, c->LoadTableTree("", &tree, 0, nullptr, 0));
    IVNTDetailData *table = GetNodeInfo(tree.Root())->Data.get();
    table->SetValueByName("TabName", "t_new");
    table->SetValueByName("LockLevel", "2");
    TVNTTreeNode *indexes = tree.Folder(0), *columns = tree.Folder(1), *constraints = tree.Folder(2);
    Add(c.get(), tree, columns, "Feld", {"ColName=id", "ColType=18", "CanNull=0"}, vdzConfirmed);
    Add(c.get(), tree, columns, "Feld", {"ColName=name", "ColType=0", "ColLength=20", "CanNull=0"}, vdzConfirmed);
    Add(c.get(), tree, columns, "Feld",
        {"ColName=note", "ColType=13", "ColLength=30", "DefaultsType=1", "Default=it's"}, vdzConfirmed);
    Add(c.get(), tree, columns, "Feld", {"ColName=amount", "ColType=5", "Precision=10", "Scale=2"}, vdzConfirmed);
    Add(c.get(), tree, columns, "Feld", {"ColName=gone", "ColType=2"}, vdzDelete);
    Ref<IVNTDetailData> pk = Add(c.get(), tree, indexes, "Index", {"IdxName=pk_new", "IdxType=0", "Primary=1"}, vdzConfirmed);
    KeyColumn(c.get(), pk.get(), "id", "0", vdzConfirmed);
    Ref<IVNTDetailData> ix = Add(c.get(), tree, indexes, "Index", {"IdxName=ix_new", "IdxType=1"}, vdzConfirmed);
    KeyColumn(c.get(), ix.get(), "amount", "1", vdzConfirmed);
    KeyColumn(c.get(), ix.get(), "name", "0", vdzConfirmed);
    KeyColumn(c.get(), ix.get(), "gone", "2", vdzDelete);
    Add(c.get(), tree, constraints, "Constraint",
        {"constrname=ck_new", "constrtype=0", "condition=amount >= 0", "state=0"}, vdzConfirmed);

    const std::vector<std::string> script = Script(c.get(), tree, 1000);
    EXPECT_THAT(script, ElementsAre("CREATE  TABLE t_new (", " id SERIAL8 NOT NULL,", " name CHAR(20) NOT NULL,",
                                    " note VARCHAR(30) DEFAULT 'it''s',", " amount DECIMAL(10,2)) LOCK MODE ROW;",
                                    "ALTER TABLE t_new MODIFY id SERIAL8(1000) NOT NULL;",
                                    "CREATE UNIQUE INDEX pk_new ON t_new(id ASC);",
                                    "ALTER TABLE t_new ADD CONSTRAINT PRIMARY KEY(id);",
                                    "CREATE INDEX ix_new ON t_new(name ASC,amount ASC);",
                                    "ALTER TABLE t_new ADD CONSTRAINT CHECK (amount >= 0) CONSTRAINT ck_new ENABLED;"));
    Run(c.get(), script);
    EXPECT_THAT(Columns(c.get(), "t_new"), ElementsAre("id:274:10", "name:256:20", "note:13:30", "amount:5:2562"));
    EXPECT_THAT(Column(Rows(c.get(), "select d.default from sysdefaults d,systables t where t.tabid=d.tabid and "
                                     "t.tabname='t_new'"),
                       0),
                ElementsAre("it's"));
    EXPECT_THAT(Column(Rows(c.get(), "select locklevel from systables where tabname='t_new'"), 0), ElementsAre("R"));
    EXPECT_THAT(Column(Rows(c.get(), "select i.idxname||':'||i.idxtype from sysindexes i,systables t where "
                                     "t.tabid=i.tabid and t.tabname='t_new' and i.idxname not like ' %' order by 1"),
                       0),
                ElementsAre("ix_new:D", "pk_new:U"));
    EXPECT_THAT(Column(Rows(c.get(), "select c.constrname||':'||c.constrtype from sysconstraints c,systables t where "
                                     "t.tabid=c.tabid and t.tabname='t_new' and c.constrtype in ('C','P') order by 1"),
                       0),
                testing::Contains("ck_new:C"));
}

TEST_F(IfxTableScript, ChangeScriptRunsAndKeepsTheData)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table t_chg (id serial not null, name char(20), qty integer, price decimal(8,0),"
                  " gone char(5), memo varchar(40,10), primary key (id) constraint pk_chg)");
    Exec(c.get(), "create index ix_qty on t_chg (qty)");
    Exec(c.get(), "create unique index ix_name on t_chg (name)");
    Exec(c.get(), "alter table t_chg add constraint check (qty >= 0) constraint ck_qty");
    Exec(c.get(), "insert into t_chg (id, name, qty, price, gone) values (0, 'first', 1, 12, 'x')");
    Exec(c.get(), "insert into t_chg (id, name, qty, price, gone) values (0, 'second', 2, 34, 'y')");
    MemTree tree = Loaded(c.get(), "t_chg");
    TVNTTreeNode *indexes = tree.Folder(0), *columns = tree.Folder(1), *constraints = tree.Folder(2);
    ASSERT_EQ(6, columns->ChildCount());
    IVNTDetailData *table = GetNodeInfo(tree.Root())->Data.get();
    table->SetValueByName("LockLevel", "2");
    At(columns, 1)->SetValueByName("ColLength", "30"); // the length alone
    At(columns, 5)->SetValueByName("ColLength", "60"); // a new maximum keeps the reserve
    At(columns, 2)->SetValueByName("ColName", "quantity");
    At(columns, 3)->SetValueByName("Default", "5");
    At(columns, 4)->SetZustand(vdzDelete);
    Add(c.get(), tree, columns, "Feld", {"ColName=mid", "ColType=2"}, vdzConfirmed);
    MoveLast(columns, 3);
    Add(c.get(), tree, columns, "Feld", {"ColName=a1", "ColType=2"}, vdzConfirmed);
    Add(c.get(), tree, columns, "Feld", {"ColName=a2", "ColType=0", "ColLength=4", "Default=x'y"}, vdzConfirmed);
    IVNTDetailData *ixQty = nullptr, *ixName = nullptr;
    for (int i = 0; i < indexes->ChildCount(); ++i) {
        if (At(indexes, i)->GetValueByName("IdxName") == "ix_qty")
            ixQty = At(indexes, i);
        if (At(indexes, i)->GetValueByName("IdxName") == "ix_name")
            ixName = At(indexes, i);
    }
    ASSERT_TRUE(ixQty && ixName);
    ixQty->SetValueByName("IdxType", "0");
    ixQty->GetChilds(0)->SetValueByName("ColName", "quantity");
    ixName->SetZustand(vdzDelete);
    ASSERT_EQ(1, constraints->ChildCount());
    At(constraints, 0)->SetZustand(vdzDelete);
    Add(c.get(), tree, constraints, "Constraint", {"constrname=uq_chg", "constrtype=5", "fields=name", "state=0"},
        vdzConfirmed);

    const std::vector<std::string> script = Script(c.get(), tree);
    // An index dropped to be made again: in a logged database the send is one transaction.
    EXPECT_THAT(script, ElementsAre("BEGIN WORK;", "ALTER TABLE 'informix'.t_chg LOCK MODE (ROW);",
                                    "ALTER TABLE 'informix'.t_chg ADD ( mid INTEGER BEFORE price, a1 INTEGER,"
                                    " a2 CHAR(4) DEFAULT 'x''y');",
                                    "RENAME COLUMN 'informix'.t_chg.qty TO quantity;",
                                    "ALTER TABLE 'informix'.t_chg MODIFY ( name CHAR(30),",
                                    " price DECIMAL(8,0) DEFAULT 5,",
                                    " memo VARCHAR(60,10));",
                                    "ALTER TABLE 'informix'.t_chg DROP (gone);",
                                    "DROP INDEX ix_qty;",
                                    "CREATE UNIQUE INDEX \"informix\".ix_qty ON 'informix'.t_chg(quantity btree_ops ASC) USING btree;",
                                    "DROP INDEX ix_name;",
                                    "ALTER TABLE 'informix'.t_chg ADD CONSTRAINT UNIQUE (name) CONSTRAINT uq_chg ENABLED;",
                                    "ALTER TABLE 'informix'.t_chg DROP CONSTRAINT ck_qty;", "COMMIT WORK;"));
    Run(c.get(), script);
    // The column added BEFORE price stands in front of it.
    EXPECT_THAT(Columns(c.get(), "t_chg"), ElementsAre("id:262:4", "name:0:30", "quantity:2:4", "mid:2:4",
                                                        "price:5:2048", "memo:13:2620", "a1:2:4", "a2:0:4"));
    EXPECT_THAT(Column(Rows(c.get(), "select id||':'||trim(name)||':'||quantity||':'||price from t_chg order by id"), 0),
                ElementsAre("1:first:1:12", "2:second:2:34"));
    EXPECT_THAT(Column(Rows(c.get(), "select i.idxname||':'||i.idxtype from sysindexes i,systables t where "
                                     "t.tabid=i.tabid and t.tabname='t_chg' and i.idxname not like ' %' order by 1"),
                       0),
                ElementsAre("ix_qty:U"));
    EXPECT_THAT(Column(Rows(c.get(), "select c.constrname from sysconstraints c,systables t where t.tabid=c.tabid and "
                                     "t.tabname='t_chg' and c.constrtype in ('P','U') order by 1"),
                       0),
                ElementsAre("pk_chg", "uq_chg"));
    // The tree's records are as they were for the editor's next script.
    EXPECT_EQ(vdzChanged, ixQty->GetZustand());
}

TEST_F(IfxTableScript, MovedColumnRebuildsTheTableThroughACopy)
{
    QTemporaryDir backup;
    Ref<IVNTDBManager> manager;
    VNTDBManager(manager);
    ASSERT_TRUE(manager);
    std::string before;
    manager->GetBackupDir(before);
    manager->SetBackupDir(backup.path().toStdString());
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table t_mv (a integer not null, b char(10), c integer default 7, primary key (a) "
                  "constraint pk_mv)");
    Exec(c.get(), "alter table t_mv add constraint check (c > 0) constraint ck_mv");
    Exec(c.get(), "create index ix_mv on t_mv (b)");
    // What depends on the table: views (one on another) and another table's foreign key.
    Exec(c.get(), "create view v_mv as select a, b from t_mv");
    Exec(c.get(), "create view v_mv2 as select a from v_mv where a > 1");
    Exec(c.get(), "create table t_ref (r integer, a integer, foreign key (a) references t_mv (a) constraint fk_mv)");
    Exec(c.get(), "create table t_log (v integer)");
    Exec(c.get(), "create trigger tr_mv insert on t_mv referencing new as n for each row (insert into t_log values (n.a))");
    Exec(c.get(), "insert into t_mv values (1, 'one', 10)");
    Exec(c.get(), "insert into t_mv values (2, 'two', 20)");
    MemTree tree = Loaded(c.get(), "t_mv");
    TVNTTreeNode *columns = tree.Folder(1);
    At(columns, 2)->SetValueByName("ColNo", "1");
    MoveLast(columns, 0);

    const std::vector<std::string> script = Script(c.get(), tree);
    ASSERT_GE(script.size(), 11u);
    // In a logged database the send is one transaction.
    EXPECT_EQ("BEGIN WORK;", script.front());
    EXPECT_EQ("COMMIT WORK;", script.back());
    EXPECT_THAT(std::vector<std::string>(script.begin() + 1, script.begin() + 4),
                ElementsAre("DROP VIEW 'informix'.v_mv2;", "DROP VIEW 'informix'.v_mv;",
                            "ALTER TABLE 'informix'.t_ref DROP CONSTRAINT fk_mv;"));
    const std::string rename = script[4];
    const std::string copy = rename.substr(rename.rfind(' ') + 1, rename.size() - rename.rfind(' ') - 2);
    EXPECT_EQ("RENAME TABLE 'informix'.t_mv TO " + copy + ";", rename);
    EXPECT_THAT(copy, testing::StartsWith("a_"));
    const std::string text = [&] {
        std::string s;
        for (const auto &l : script)
            s += l + "\n";
        return s;
    }();
    // The copy's rows are logged to be rolled back: the new table stays STANDARD.
    EXPECT_EQ(std::string::npos, text.find("TYPE(RAW)")) << text;
    for (const std::string &part : std::vector<std::string>{
                                    "INSERT INTO 'informix'.t_mv (c,a,b) SELECT c,a,b FROM 'informix'." + copy + ";",
                                    "drop table 'informix'." + copy + ";",
                                    std::string("UPDATE STATISTICS HIGH FOR TABLE 'informix'.t_mv resolution 0.50000;")})
        EXPECT_NE(std::string::npos, text.find(part)) << part << "\n" << text;
    EXPECT_LT(text.find("INSERT INTO"), text.find("drop table")) << text;
    // The table's DDL as it was is kept in the backup folder: the old column order.
    std::string ddl;
    for (const auto &f : std::filesystem::directory_iterator(backup.path().toStdString()))
        if (f.path().filename().string().rfind("TBL_t_mv_", 0) == 0) {
            std::ifstream saved(f.path());
            ddl.assign(std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>());
        }
    EXPECT_NE(std::string::npos, ddl.find("CREATE TABLE 'informix'.t_mv (\n a ")) << ddl;

    Run(c.get(), script);
    EXPECT_THAT(Columns(c.get(), "t_mv"), ElementsAre("c:2:4", "a:258:4", "b:0:10"));
    EXPECT_THAT(Column(Rows(c.get(), "select a||':'||trim(b)||':'||c from t_mv order by a"), 0),
                ElementsAre("1:one:10", "2:two:20"));
    // The trigger came back and fires; the copied rows did not fire it again.
    Exec(c.get(), "insert into t_mv (a, b) values (3, 'three')");
    EXPECT_THAT(Column(Rows(c.get(), "select v from t_log order by v"), 0), ElementsAre("1", "2", "3"));
    EXPECT_THAT(Column(Rows(c.get(), "select c from t_mv where a=3"), 0), ElementsAre("7"));
    EXPECT_EQ(1u, Rows(c.get(), "select idxname from sysindexes where idxname='ix_mv'").size() - 1);
    // The copy is gone; the views and the foreign key stand on the new table.
    EXPECT_EQ(1u, Rows(c.get(), "select tabname from systables where tabname='" + copy + "'").size());
    EXPECT_THAT(Column(Rows(c.get(), "select a from v_mv2 order by a"), 0), ElementsAre("2", "3"));
    EXPECT_THAT(Column(Rows(c.get(), "select t.tabname from sysconstraints c,sysreferences r,systables t where "
                                     "c.constrname='fk_mv' and r.constrid=c.constrid and t.tabid=r.ptabid"),
                       0),
                ElementsAre("t_mv"));
    EXPECT_THAT(Column(Rows(c.get(), "select constrname from sysconstraints where constrname='pk_mv'"), 0),
                ElementsAre("pk_mv"));
    // The check made again holds.
    EXPECT_EQ(-530, c->ExecDirect("insert into t_mv (a, b, c) values (4, 'four', -1)"));
    // The foreign key made again holds: a row without its key in the new table is refused.
    EXPECT_EQ(-691, c->ExecDirect("insert into t_ref values (9, 99)"));
    EXPECT_EQ(0, c->ExecDirect("insert into t_ref values (9, 3)"));

    // Without a backup folder there is no rebuild: the column stays where it is.
    manager->SetBackupDir("");
    MemTree again = Loaded(c.get(), "t_mv");
    At(again.Folder(1), 0)->SetValueByName("ColNo", "3");
    for (const std::string &line : Script(c.get(), again))
        EXPECT_EQ(std::string::npos, line.find("RENAME TABLE")) << line;
    manager->SetBackupDir(before);
}

// A rebuild keeps what a server would drop with the copy or lose in the DDL:
// the synonyms of the table and of a view on it, and an empty text default.
TEST_F(IfxTableScript, RebuildKeepsSynonymsAndEmptyDefaults)
{
    QTemporaryDir backup;
    Ref<IVNTDBManager> manager;
    VNTDBManager(manager);
    ASSERT_TRUE(manager);
    std::string before;
    manager->GetBackupDir(before);
    manager->SetBackupDir(backup.path().toStdString());
    Ref<TVNTInformix> c = Connected();
    for (const char *sql : {"create table t_sy (a integer, b char(5) default '', n varchar(10) default '')",
                            "create view v_sy as select a, b from t_sy", "create synonym s_sy for t_sy",
                            "create synonym s_vsy for v_sy", "insert into t_sy (a) values (1)"})
        Exec(c.get(), sql);
    // The table's DDL writes the empty defaults.
    std::string ddl, following, owner, name;
    ASSERT_EQ(0, c->GetMeta()->ReadDBTable("t_sy", 0, -1, -1, ddl, following, owner));
    EXPECT_NE(std::string::npos, ddl.find("b CHAR(5) DEFAULT ''")) << ddl;
    EXPECT_NE(std::string::npos, ddl.find("n VARCHAR(10) DEFAULT ''")) << ddl;

    MemTree tree = Loaded(c.get(), "t_sy");
    At(tree.Folder(1), 2)->SetValueByName("ColNo", "1");
    MoveLast(tree.Folder(1), 0);
    const std::vector<std::string> script = Script(c.get(), tree);
    ASSERT_GE(script.size(), 3u);
    EXPECT_EQ("BEGIN WORK;", script.front());
    EXPECT_THAT(std::vector<std::string>(script.begin() + 1, script.begin() + 3),
                testing::UnorderedElementsAre("DROP SYNONYM 'informix'.s_vsy;", "DROP SYNONYM 'informix'.s_sy;"));
    Run(c.get(), script);
    EXPECT_THAT(Columns(c.get(), "t_sy"), ElementsAre("n:13:10", "a:2:4", "b:0:5"));
    EXPECT_THAT(Column(Rows(c.get(), "select t.tabname||'>'||b.tabname from syssyntable s,systables t,systables b "
                                     "where t.tabid=s.tabid and b.tabid=s.btabid order by t.tabname"),
                       0),
                ElementsAre("s_sy>t_sy", "s_vsy>v_sy"));
    // The defaults came back: a row without them gets '' and no NULL; the synonyms read.
    Exec(c.get(), "insert into t_sy (a) values (2)");
    EXPECT_THAT(Column(Rows(c.get(), "select a from t_sy where b is null or n is null"), 0), ElementsAre());
    EXPECT_THAT(Column(Rows(c.get(), "select a from s_sy where b = '' and n = '' order by a"), 0), ElementsAre("1", "2"));
    EXPECT_THAT(Column(Rows(c.get(), "select a from s_vsy order by a"), 0), ElementsAre("1", "2"));
    // A column redefined for another reason keeps its empty default too.
    MemTree again = Loaded(c.get(), "t_sy");
    At(again.Folder(1), 2)->SetValueByName("CanNull", "0");
    const std::vector<std::string> modify = Script(c.get(), again);
    EXPECT_THAT(modify, ElementsAre("ALTER TABLE 'informix'.t_sy MODIFY ( b CHAR(5) DEFAULT '' NOT NULL);"));
    Run(c.get(), modify);
    Exec(c.get(), "insert into t_sy (a) values (3)");
    EXPECT_THAT(Column(Rows(c.get(), "select a from t_sy where b = '' and n = '' order by a"), 0),
                ElementsAre("1", "2", "3"));
    manager->SetBackupDir(before);
}

// Texts of a loaded table's tree (extents, serial counters, clustering), each
// script run and its outcome read from the catalogue.
TEST_F(IfxTableScript, ScriptTextsOfEditedTrees)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table t_txt (id serial not null, v char(5) not null, n integer, primary key (id))");
    auto primaryKeys = [&] {
        return Column(Rows(c.get(), "select c.constrname from sysconstraints c,systables t where t.tabid=c.tabid and "
                                    "t.tabname='t_txt' and c.constrtype='P'"),
                      0);
    };
    const std::vector<std::string> primary = primaryKeys();
    ASSERT_EQ(1u, primary.size());
    for (int i = 0; i < 5; ++i)
        Exec(c.get(), "insert into t_txt (id, v, n) values (0, 'x', 1)");
    auto indexNamed = [](MemTree &tree, const std::string &name) -> IVNTDetailData * {
        for (int i = 0; i < tree.Folder(0)->ChildCount(); ++i)
            if (At(tree.Folder(0), i)->GetValueByName("IdxName") == name)
                return At(tree.Folder(0), i);
        return nullptr;
    };
    const std::string tabId = TrimEx(Rows(c.get(), "select tabid from systables where tabname='t_txt'")[1][0]);

    // Only the next extent size: clustered through a temporary index when no
    // named index exists, through the primary index owned by dba otherwise.
    {
        MemTree tree = Loaded(c.get(), "t_txt");
        GetNodeInfo(tree.Root())->Data->SetValueByName("NextSize", "64");
        const auto temporary = Script(c.get(), tree);
        EXPECT_THAT(temporary,
                    ElementsAre("CREATE INDEX idxcl" + tabId + " ON 'informix'.t_txt(id);", "SET LOCK MODE TO NOT WAIT;",
                                "ALTER TABLE 'informix'.t_txt MODIFY NEXT SIZE 64;",
                                "ALTER INDEX idxcl" + tabId + " TO CLUSTER;",
                                "ALTER INDEX idxcl" + tabId + " TO NOT CLUSTER;", "DROP INDEX idxcl" + tabId + ";"));
        Run(c.get(), temporary);
        EXPECT_EQ("64", TrimEx(Rows(c.get(), "select nextsize from systables where tabname='t_txt'")[1][0]));
        EXPECT_EQ(1u, Rows(c.get(), "select idxname from sysindexes where idxname='idxcl" + tabId + "'").size());
        Ref<IVNTDetailData> pk =
            Add(c.get(), tree, tree.Folder(0), "Index", {"IdxName=pk_t", "Owner=dba", "IdxType=0", "Primary=1"},
                vdzLoaded);
        KeyColumn(c.get(), pk.get(), "id", "0", vdzLoaded)->NotModified();
        pk->NotModified();
        const auto script = Script(c.get(), tree);
        ASSERT_EQ(4u, script.size()) << testing::PrintToString(script);
        EXPECT_THAT(std::vector<std::string>(script.begin() + 2, script.end()),
                    ElementsAre("ALTER INDEX 'dba'.pk_t TO CLUSTER;", "ALTER INDEX 'dba'.pk_t TO NOT CLUSTER;"));
    }
    // An index clustered on the server is reclustered and stays clustered.
    {
        Exec(c.get(), "create cluster index ix_cl on t_txt (n)");
        MemTree tree = Loaded(c.get(), "t_txt");
        GetNodeInfo(tree.Root())->Data->SetValueByName("NextSize", "32");
        const auto script = Script(c.get(), tree);
        EXPECT_THAT(script, ElementsAre("SET LOCK MODE TO NOT WAIT;", "ALTER TABLE 'informix'.t_txt MODIFY NEXT SIZE 32;",
                                        "ALTER INDEX 'informix'.ix_cl TO CLUSTER;"));
        Run(c.get(), script);
        EXPECT_EQ("C", TrimEx(Rows(c.get(), "select clustered from sysindexes where idxname='ix_cl'")[1][0]));
        Exec(c.get(), "drop index ix_cl");
    }
    // A serial restart below the current value wraps the counter through the
    // highest value; the primary key on the column, which MODIFY drops on a
    // server, is dropped first and made again under its name.
    {
        MemTree tree = Loaded(c.get(), "t_txt");
        IVNTDetailData *primaryIndex = At(tree.Folder(0), 0);
        ASSERT_EQ("1", primaryIndex->GetValueByName("Primary"));
        const std::string dropKey = "ALTER TABLE 'informix'.t_txt DROP CONSTRAINT " + primary[0] + ";";
        const std::string addKey = "ALTER TABLE 'informix'.t_txt ADD CONSTRAINT PRIMARY KEY(id) CONSTRAINT " + primary[0] + ";";
        EXPECT_THAT(Script(c.get(), tree, 3),
                    ElementsAre("BEGIN WORK;", "INSERT INTO 'informix'.t_txt(id,v) VALUES (2147483647,'');", dropKey,
                                "ALTER TABLE 'informix'.t_txt MODIFY id SERIAL(3) NOT NULL;", "DELETE FROM 'informix'.t_txt WHERE id = 2147483647;",
                                addKey, "COMMIT WORK;"));
        const auto restart = Script(c.get(), tree, 100);
        EXPECT_THAT(restart, ElementsAre("BEGIN WORK;", dropKey, "ALTER TABLE 'informix'.t_txt MODIFY id SERIAL(100) NOT NULL;",
                                         addKey, "COMMIT WORK;"));
        Run(c.get(), restart);
        EXPECT_EQ(primary, primaryKeys()) << "one primary key, under its name";
        Exec(c.get(), "insert into t_txt (id, v, n) values (0, 'y', 1)");
        EXPECT_EQ("100", TrimEx(Rows(c.get(), "select max(id) from t_txt")[1][0]));
        // A deleted server-made primary index: its constraint goes, the index name is never dropped.
        primaryIndex->SetZustand(vdzDelete);
        const auto script = Script(c.get(), tree);
        ASSERT_EQ(1u, script.size());
        EXPECT_THAT(script[0], testing::StartsWith("ALTER TABLE 'informix'.t_txt DROP CONSTRAINT "));
    }
    // A changed index type: one drop and one create; a changed cluster flag alone: ALTER INDEX.
    {
        Exec(c.get(), "create index ix_v on t_txt (v)");
        Exec(c.get(), "create index ix_n on t_txt (n)");
        MemTree tree = Loaded(c.get(), "t_txt");
        indexNamed(tree, "ix_v")->SetValueByName("IdxType", "0");
        indexNamed(tree, "ix_n")->SetValueByName("Clustered", "1");
        EXPECT_THAT(Script(c.get(), tree),
                    ElementsAre("BEGIN WORK;", "DROP INDEX ix_v;", "CREATE UNIQUE INDEX \"informix\".ix_v ON 'informix'.t_txt(v btree_ops ASC) USING btree;",
                                "ALTER INDEX ix_n TO CLUSTER;", "COMMIT WORK;"));
    }
    // Changed constraint mode only: switched, not added again.
    {
        Exec(c.get(), "alter table t_txt add constraint check (n > 0) constraint ck_n");
        MemTree tree = Loaded(c.get(), "t_txt");
        ASSERT_EQ(1, tree.Folder(2)->ChildCount());
        At(tree.Folder(2), 0)->SetValueByName("state", "1");
        EXPECT_THAT(Script(c.get(), tree), ElementsAre("SET CONSTRAINTS ck_n DISABLED;"));
    }
}

TEST_F(IfxTableScript, ExtendedParallelServerIndexesAndTableTypes)
{
    Ref<TVNTInformix> xps = OnVersion("IBM Informix Extended Parallel Server Version 8.50.FC1");
    ASSERT_TRUE(xps->IsXPS());
    MemTree tree;
    tree.MakeEditor();
    ASSERT_EQ(0, xps->LoadTableTree("", &tree, 0, nullptr, 0));
    IVNTDetailData *table = GetNodeInfo(tree.Root())->Data.get();
    table->SetValueByName("TabName", "t");
    table->SetValueByName("Flags", "2");
    Add(xps.get(), tree, tree.Folder(1), "Feld", {"ColName=a", "ColType=2"}, vdzConfirmed);
    Add(xps.get(), tree, tree.Folder(1), "Feld", {"ColName=b", "ColType=2"}, vdzConfirmed);
    Ref<IVNTDetailData> gk =
        Add(xps.get(), tree, tree.Folder(0), "Index", {"IdxName=gk_t", "IdxType=2", "LockMode=1"}, vdzConfirmed);
    KeyColumn(xps.get(), gk.get(), "a", "0", vdzConfirmed);
    KeyColumn(xps.get(), gk.get(), "b", "1", vdzConfirmed);
    EXPECT_THAT(Script(xps.get(), tree),
                ElementsAre("CREATE  STATIC TABLE t (", " a INTEGER,", " b INTEGER) LOCK MODE PAGE;",
                            "CREATE GK INDEX gk_t ON t( SELECT a,b FROM t) LOCK MODE COARSE;"));
}

TEST_F(IfxTableScript, UserAndOtherKinds)
{
    Ref<TVNTInformix> c = Connected();
    IVNTConnectionMeta *meta = c->GetMeta().get();
    MemTree rights, users;
    auto item = [](MemTree &tree, TVNTTreeNode *parent, const std::string &text, int flags, int mode) {
        auto info = std::make_unique<TCustomNodeInfo>();
        info->SetCaption(text);
        info->ObjId = flags;
        info->Mode = mode;
        return tree.AddNode(parent, text, std::move(info));
    };
    TVNTTreeNode *list = item(rights, nullptr, "", 0, 0);
    item(rights, list, "s - select", 2, 0);
    TVNTTreeNode *names = item(users, nullptr, "", 0, 0);
    item(users, names, "a", 0, 0);
    item(users, names, "b", 1, 0);
    item(users, names, "u", 0, 0);
    TStringList lines;
    auto input = [&] {
        lines.Clear();
        lines.Add("u");
        lines.Add("g");
        lines.Add("t");
    };
    // While PUBLIC may connect, users without an entry would lose the right: refused, with the reason.
    input();
    EXPECT_NE(0, meta->CreateDetailScript("User", list, names, nullptr, lines, 8, nullptr));
    EXPECT_EQ(0, lines.Count());
    std::string why;
    c->GetErrorText(why);
    EXPECT_NE(why.find("PUBLIC"), std::string::npos) << why;
    // Only the listed users can connect: PUBLIC's right moves onto them.
    ASSERT_EQ(0, c->ExecDirect("revoke connect from public"));
    input();
    ASSERT_EQ(0, meta->CreateDetailScript("User", list, names, nullptr, lines, 8, nullptr));
    EXPECT_EQ("revoke select on t from public as g;\r\ngrant select on t to 'a' AS g;\r\n", lines.Text());
    ASSERT_EQ(0, c->ExecDirect("grant connect to public"));
    lines.Clear();
    lines.Add("x");
    EXPECT_EQ(4, meta->CreateDetailScript("View", nullptr, nullptr, nullptr, lines, 0, nullptr));
    EXPECT_EQ(0, lines.Count());
}

// REVOKE takes no column list: a column's right or a table's right taken from a
// user takes it table-wide, so the script grants again what the user keeps of it
// (the other columns', the table's own). Each step works on the state the one
// before left, judged by the server's syscolauth and systabauth.
TEST_F(IfxTableScript, ARightTakenFromOneColumnOrTheTableKeepsTheOthers)
{
    Ref<TVNTInformix> c = Connected();
    IVNTConnectionMeta *meta = c->GetMeta().get();
    for (const char *sql : {"create table stock (name varchar(20), qty integer)", "revoke all on stock from public",
                            "grant select on stock to bob", "grant select (name) on stock to bob",
                            "grant update (name, qty) on stock to bob", "grant update (name, qty) on stock to 'o''hara'"})
        Exec(c.get(), sql);
    auto state = [&] {
        std::vector<std::string> out;
        for (const std::string &r :
             RowsOf(c.get(), "select a.grantee, c.colname, a.colauth from syscolauth a, syscolumns c, systables t "
                             "where t.tabname = 'stock' and a.tabid = t.tabid and c.tabid = t.tabid and "
                             "c.colno = a.colno order by 1, 2"))
            out.push_back(r);
        for (const std::string &r : RowsOf(c.get(), "select a.grantee, a.tabauth from systabauth a, systables t where "
                                                    "t.tabname = 'stock' and a.tabid = t.tabid and a.grantee <> "
                                                    "'informix' order by 1"))
            out.push_back(r);
        return out;
    };
    ASSERT_THAT(state(), ElementsAre("bob|name|su-", "bob|qty|-u-", "o'hara|name|-u-", "o'hara|qty|-u-",
                                     "bob|s-*------", "o'hara|--*------"));
    struct Step {
        const char *name, *user, *column; // no column: the table's node
        TIfxRightItem right;
        std::vector<std::string> after;
    };
    const Step steps[] = {
        {"bob's update on name unticked", "bob", "name", {"u - Update", false, 4},
         {"bob|name|s--", "bob|qty|-u-", "o'hara|name|-u-", "o'hara|qty|-u-", "bob|s-*------", "o'hara|--*------"}},
        {"o'hara's update on name unticked", "o'hara", "name", {"u - Update", false, 4},
         {"bob|name|s--", "bob|qty|-u-", "o'hara|qty|-u-", "bob|s-*------", "o'hara|--*------"}},
        {"bob's table select unticked, his select on name held", "bob", nullptr, {"s - Select", false, 4},
         {"bob|name|s--", "bob|qty|-u-", "o'hara|qty|-u-", "bob|--*------", "o'hara|--*------"}},
        {"bob's update on name ticked again", "bob", "name", {"u - Update", true, 0},
         {"bob|name|su-", "bob|qty|-u-", "o'hara|qty|-u-", "bob|--*------", "o'hara|--*------"}},
    };
    for (const Step &k : steps) {
        SCOPED_TRACE(k.name);
        MemTree rights, users;
        auto item = [](MemTree &tree, TVNTTreeNode *parent, const std::string &text, int flags, int mode) {
            auto info = std::make_unique<TCustomNodeInfo>();
            info->SetCaption(text);
            info->ObjId = flags;
            info->Mode = mode;
            return tree.AddNode(parent, text, std::move(info));
        };
        TVNTTreeNode *list = item(rights, nullptr, "", 0, 0);
        item(rights, list, k.right.text, k.right.flags, k.right.checked ? 1 : 0);
        TVNTTreeNode *names = item(users, nullptr, "", 0, 0);
        item(users, names, "bob", 0, 0);
        item(users, names, "o'hara", 0, 0);
        TStringList lines;
        for (const char *l : {k.user, "informix", "stock"})
            lines.Add(l);
        if (k.column)
            lines.Add(k.column);
        ASSERT_EQ(0, meta->CreateDetailScript("User", list, names, nullptr, lines, k.column ? 16 : 8, nullptr));
        for (int i = 0; i < lines.Count(); ++i) {
            std::string statement = lines[i];
            statement.pop_back();
            ASSERT_EQ(0, c->ExecDirect(statement)) << statement << ": " << ErrorText(c.get());
        }
        EXPECT_EQ(k.after, state()) << lines.Text();
    }
}

// A character column made shorter than a value it holds is refused before
// anything is written, naming the column, and its rows stay as they were; one
// whose values all fit is changed as before.
TEST_F(IfxTableScript, NarrowingThatWouldCutAStoredValueIsRefused)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table t_nar (id integer, c char(20), n nchar(20), v varchar(20), w nvarchar(20,4))");
    Exec(c.get(), "insert into t_nar values (1, 'abcdefghijklmnop', 'abc', 'abcdefghijklmnop', 'abc')");
    Exec(c.get(), "insert into t_nar values (2, 'abc', 'abcdefgh', 'abc', 'abcdefgh')");
    // CHAR values as the server compares them: without the blanks a new length pads.
    const std::string all = "select id, trim(c), trim(n), v, w from t_nar order by id";
    const std::vector<std::string> rows = RowsOf(c.get(), all);
    ASSERT_THAT(rows, ElementsAre("1|abcdefghijklmnop|abc|abcdefghijklmnop|abc", "2|abc|abcdefgh|abc|abcdefgh"));
    const struct {
        const char *column, *length;
        bool refused;
    } cases[] = {
        {"c", "5", true},  {"n", "5", true},  {"v", "5", true},   {"w", "5", true},
        {"c", "16", false}, {"n", "8", false}, {"v", "16", false}, {"w", "8", false},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.column) + " to " + k.length);
        MemTree tree = Loaded(c.get(), "t_nar");
        IVNTDetailData *column = nullptr;
        for (int i = 0; i < tree.Folder(1)->ChildCount(); ++i)
            if (At(tree.Folder(1), i)->GetValueByName("ColName") == k.column)
                column = At(tree.Folder(1), i);
        ASSERT_TRUE(column);
        column->SetValueByName("ColLength", k.length);
        TStringList lines;
        const int code = c->GetMeta()->CreateDetailScript("Tabelle", tree.Root(), tree.Folder(1), tree.Folder(0), lines,
                                                          0, nullptr);
        if (k.refused) {
            EXPECT_NE(0, code);
            EXPECT_EQ(0, lines.Count()) << lines.Text();
            const std::string why = CmdInfo(c.get());
            EXPECT_NE(std::string::npos, why.find("Spalte " + std::string(k.column) + " ")) << why;
        } else {
            ASSERT_EQ(0, code) << CmdInfo(c.get());
            ASSERT_EQ(1, lines.Count());
            EXPECT_THAT(lines[0], testing::HasSubstr(" MODIFY ( " + std::string(k.column) + " "));
            Exec(c.get(), lines[0].substr(0, lines[0].size() - 1));
        }
        EXPECT_EQ(rows, RowsOf(c.get(), all));
    }
    EXPECT_THAT(Columns(c.get(), "t_nar"), ElementsAre("id:2:4", "c:0:16", "n:15:8", "v:13:16", "w:16:1032"));
}

// Types the editor writes: a DECIMAL column changed to SMALLINT keeps no precision
// (whatever the record still holds), and a BOOLEAN column, also under the
// server's base code, is written BOOLEAN with its default quoted, in a new table
// and added to one; the catalogue and a row without the columns show them.
TEST_F(IfxTableScript, TypeChangesAndBooleanDefaults)
{
    Ref<TVNTInformix> c = Connected();
    MemTree created;
    created.MakeEditor();
    ASSERT_EQ(0, c->LoadTableTree("", &created, 0, nullptr, 0));
    GetNodeInfo(created.Root())->Data->SetValueByName("TabName", "t_bool");
    Add(c.get(), created, created.Folder(1), "Feld", {"ColName=id", "ColType=2"}, vdzConfirmed);
    Add(c.get(), created, created.Folder(1), "Feld", {"ColName=d", "ColType=5", "Precision=8", "Scale=3"},
        vdzConfirmed);
    Add(c.get(), created, created.Folder(1), "Feld", {"ColName=b1", "ColType=45", "DefaultsType=1", "Default=t"},
        vdzConfirmed);
    const std::vector<std::string> create = Script(c.get(), created);
    EXPECT_THAT(create, testing::Contains(" b1 BOOLEAN DEFAULT 't') LOCK MODE PAGE;"));
    Run(c.get(), create);

    MemTree tree = Loaded(c.get(), "t_bool");
    IVNTDetailData *d = At(tree.Folder(1), 1);
    ASSERT_EQ("d", d->GetValueByName("ColName"));
    d->SetValueByName("ColType", "1");
    Add(c.get(), tree, tree.Folder(1), "Feld", {"ColName=b2", "ColType=165", "DefaultsType=1", "Default=f"},
        vdzConfirmed);
    const std::vector<std::string> change = Script(c.get(), tree);
    EXPECT_THAT(change, ElementsAre("ALTER TABLE 'informix'.t_bool ADD ( b2 BOOLEAN DEFAULT 'f');",
                                    "ALTER TABLE 'informix'.t_bool MODIFY ( d SMALLINT);"));
    Run(c.get(), change);
    EXPECT_THAT(Columns(c.get(), "t_bool"), ElementsAre("id:2:4", "d:1:2", "b1:45:1", "b2:45:1"));
    EXPECT_THAT(RowsOf(c.get(), "select c.colname, d.type, d.default from syscolumns c, systables t, sysdefaults d "
                                "where t.tabname = 't_bool' and c.tabid = t.tabid and d.tabid = c.tabid and "
                                "d.colno = c.colno order by c.colno"),
                ElementsAre("b1|L|t", "b2|L|f"));
    Exec(c.get(), "insert into t_bool (id, d) values (1, 7)");
    EXPECT_THAT(RowsOf(c.get(), "select id, d from t_bool where b1 = 't' and b2 = 'f'"), ElementsAre("1|7"));
}

// A rebuild makes the views on the table again with the rights they had: PUBLIC's
// default rights on a new view go, the grants stand.
TEST_F(IfxTableScript, RebuildGivesAViewBackItsRights)
{
    QTemporaryDir backup;
    Ref<IVNTDBManager> manager;
    VNTDBManager(manager);
    ASSERT_TRUE(manager);
    std::string before;
    manager->GetBackupDir(before);
    manager->SetBackupDir(backup.path().toStdString());
    Ref<TVNTInformix> c = Connected();
    for (const char *sql : {"create table t_vr (a integer, b char(5))", "insert into t_vr values (1, 'x')",
                            "create view v_vr as select a, b from t_vr", "revoke all on v_vr from public",
                            "grant select on v_vr to bob"})
        Exec(c.get(), sql);
    const std::string rights = "select a.grantee, a.tabauth from systabauth a, systables t where t.tabname = 'v_vr' "
                               "and a.tabid = t.tabid order by 1";
    const std::vector<std::string> held = RowsOf(c.get(), rights);
    ASSERT_THAT(held, testing::Contains("bob|s--------"));
    ASSERT_THAT(held, testing::Not(testing::Contains(testing::StartsWith("public|"))));
    MemTree tree = Loaded(c.get(), "t_vr");
    At(tree.Folder(1), 1)->SetValueByName("ColNo", "1");
    MoveLast(tree.Folder(1), 0);
    Run(c.get(), Script(c.get(), tree));
    EXPECT_THAT(Columns(c.get(), "t_vr"), ElementsAre("b:0:5", "a:2:4"));
    EXPECT_EQ(held, RowsOf(c.get(), rights));
    EXPECT_THAT(RowsOf(c.get(), "select a, b from v_vr"), ElementsAre("1|x"));
    manager->SetBackupDir(before);
}

} // namespace ifx_table_script_test
using namespace ifx_table_script_test;
} // namespace vnt::test

// ---------------------------------------------------------------------------
// A rebuild killed part-way

namespace ifx_table_script_test {

std::string EnvOf(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

// The statements of a script as the table editor sends them.
std::vector<std::string> Statements(const std::vector<std::string> &lines)
{
    std::vector<std::string> out;
    std::string stmt;
    for (const std::string &line : lines) {
        stmt += (stmt.empty() ? "" : "\n") + line;
        if (!line.empty() && line.back() == ';') {
            out.push_back(stmt.substr(0, stmt.size() - 1));
            stmt.clear();
        }
    }
    return out;
}

} // namespace ifx_table_script_test
using namespace ::ifx_table_script_test;

class IfxRebuildKillTest : public IfxTableScript {
protected:
    // What the catalogue holds of the table and everything that depends on it,
    // read through a new connection.
    std::vector<std::string> State()
    {
        Ref<TVNTInformix> c = NewConnection();
        EXPECT_EQ(0, c->connect(m_db, 0));
        std::vector<std::string> out;
        for (const char *sql : {
                 "select tabname, tabtype from systables where tabid >= 100 order by 1",
                 "select t.tabname, c.constrname, c.constrtype from sysconstraints c, systables t "
                 "where t.tabid = c.tabid and t.tabid >= 100 order by 1, 2",
                 "select t.tabname, i.idxname, i.idxtype from sysindexes i, systables t "
                 "where t.tabid = i.tabid and t.tabid >= 100 order by 1, 2",
                 "select trigname from systriggers order by 1",
                 "select s.tabname, b.tabname from syssyntable y, systables s, systables b "
                 "where s.tabid = y.tabid and b.tabid = y.btabid order by 1",
                 "select t.tabname, a.grantee, a.tabauth from systabauth a, systables t "
                 "where t.tabid = a.tabid and t.tabid >= 100 order by 1, 2",
                 "select t.tabname, a.grantee, a.colno, a.colauth from syscolauth a, systables t "
                 "where t.tabid = a.tabid order by 1, 2, 3",
                 "select count(*), sum(a) from depot", "select count(*) from v_v_depot",
                 "select count(*) from s_depot",
             }) {
            out.push_back(std::string("-- ") + sql);
            // Names the server makes up (of NOT NULL constraints, of a key's
            // index) follow the table's id, which a rebuild changes.
            static const std::regex made(R"(\|( |n)\d+_\d+\|)");
            for (const std::string &row : RowsOf(c.get(), sql))
                out.push_back(std::regex_replace(row, made, "|<made>|"));
        }
        c->Disconnect();
        return out;
    }
    std::string FirstExtent()
    {
        Ref<TVNTInformix> c = NewConnection();
        EXPECT_EQ(0, c->connect(m_db, 0));
        const std::vector<std::string> rows = RowsOf(c.get(), "select fextsize from systables where tabname = 'depot'");
        c->Disconnect();
        return rows.empty() ? "" : rows[0];
    }
    // Runs the first `count` statements of the script file in a process of its
    // own, which is killed (SIGKILL) when it has sent them.
    void KillAfter(const std::string &scriptFile, std::size_t count)
    {
        const std::string ready = Root() + "/" + Unique("ready");
        ASSERT_TRUE(KillChildWhenReady("IfxRebuildKillTest.DISABLED_ChildSendsAndWaits",
                                       {"VNT_REBUILD_DB=" + m_db, "VNT_REBUILD_SCRIPT=" + scriptFile,
                                        "VNT_REBUILD_COUNT=" + std::to_string(count), "VNT_REBUILD_READY=" + ready},
                                       ready))
            << "the child never sent " << count << " statements";
    }
};

// The child of the kill test: sends the first statements of a script and waits
// there to be killed.
TEST_F(IfxRebuildKillTest, DISABLED_ChildSendsAndWaits)
{
    Ref<TVNTInformix> c = NewConnection();
    ASSERT_EQ(0, c->connect(EnvOf("VNT_REBUILD_DB"), 0));
    std::ifstream in(EnvOf("VNT_REBUILD_SCRIPT"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::vector<std::string> statements = Statements(lines);
    const std::size_t count = std::stoul(EnvOf("VNT_REBUILD_COUNT"));
    ASSERT_LE(count, statements.size());
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(0, c->ExecDirect(statements[i])) << statements[i];
    std::ofstream(EnvOf("VNT_REBUILD_READY")) << count;
    std::this_thread::sleep_for(std::chrono::minutes(2));
}

// A rebuild (a new first extent) of a table with rows, indexes, keys, a foreign
// key from another table, a view and a view on it, a synonym, a trigger and
// rights, killed after each step of its send in a logged database: a new
// connection finds the table as it was with every dependent, or, once the send
// committed, the new table with every dependent. The file of the table as it
// was holds the old definition and its dependents, beside earlier ones.
TEST_F(IfxRebuildKillTest, KilledRebuildLeavesOldOrNewTableWithEveryDependent)
{
    QTemporaryDir backup;
    Ref<IVNTDBManager> manager;
    VNTDBManager(manager);
    ASSERT_TRUE(manager);
    std::string before;
    manager->GetBackupDir(before);
    manager->SetBackupDir(backup.path().toStdString());
    Ref<TVNTInformix> c = Connected();
    for (const char *sql : {
             "create table depot (a integer not null, b char(10), c integer, primary key (a) constraint pk_depot, "
             "check (c >= 0) constraint ck_depot)",
             "create unique index ux_depot on depot (b)", "create index ix_depot on depot (c)",
             "create table orders (o integer, a integer, foreign key (a) references depot (a) constraint fk_orders)",
             "create table log (v integer)",
             "create trigger tr_depot insert on depot referencing new as n for each row (insert into log values (n.a))",
             "create view v_depot as select a, b from depot", "create view v_v_depot as select a from v_depot",
             "create synonym s_depot for depot", "grant select, update on depot to alice",
             "grant update (b) on depot to public", "begin work"})
        Exec(c.get(), sql);
    for (int i = 1; i <= 500; ++i)
        Exec(c.get(), "insert into depot values (" + std::to_string(i) + ", 'r" + std::to_string(i) + "', " +
                          std::to_string(i % 7) + ")");
    Exec(c.get(), "commit work");
    Exec(c.get(), "insert into orders values (1, 1)");
    const std::vector<std::string> old = State();
    const std::string oldExtent = FirstExtent();

    MemTree tree = Loaded(c.get(), "depot");
    GetNodeInfo(tree.Root())->Data->SetValueByName("FExtSize", "64");
    const std::vector<std::string> lines = Script(c.get(), tree);
    const std::vector<std::string> statements = Statements(lines);
    ASSERT_GE(statements.size(), 6u);
    EXPECT_EQ("BEGIN WORK", statements.front());
    EXPECT_EQ("COMMIT WORK", statements.back());
    const std::string scriptFile = backup.path().toStdString() + "/script.sql";
    {
        std::ofstream out(scriptFile);
        for (const std::string &l : lines)
            out << l << "\n";
    }
    // Killed after the BEGIN, after each drop of a dependent, after the rename,
    // the copy, the drop of the copy, and just before the COMMIT.
    std::vector<std::size_t> points = {1, 2, 4};
    for (std::size_t i = 0; i < statements.size(); ++i)
        if (statements[i].rfind("RENAME TABLE", 0) == 0 || statements[i].rfind("INSERT INTO", 0) == 0 ||
            statements[i].rfind("drop table", 0) == 0)
            points.push_back(i + 1);
    points.push_back(statements.size() - 1);
    for (std::size_t count : points) {
        SCOPED_TRACE("killed after " + std::to_string(count) + " statements: " + statements[count - 1]);
        ASSERT_NO_FATAL_FAILURE(KillAfter(scriptFile, count));
        EXPECT_EQ(old, State());
        EXPECT_EQ(oldExtent, FirstExtent());
    }
    {
        SCOPED_TRACE("killed after the COMMIT");
        ASSERT_NO_FATAL_FAILURE(KillAfter(scriptFile, statements.size()));
        EXPECT_EQ(old, State());
        EXPECT_EQ("64", FirstExtent());
    }

    // The table as it was, with what depends on it; a second rebuild keeps the first file.
    MemTree again = Loaded(c.get(), "depot");
    GetNodeInfo(again.Root())->Data->SetValueByName("FExtSize", "128");
    ASSERT_FALSE(Script(c.get(), again).empty());
    std::vector<std::string> kept;
    for (const auto &f : std::filesystem::directory_iterator(backup.path().toStdString()))
        if (f.path().filename().string().rfind("TBL_depot_", 0) == 0)
            kept.push_back(f.path().string());
    std::sort(kept.begin(), kept.end());
    ASSERT_EQ(2u, kept.size());
    std::ifstream first(kept[0]);
    const std::string ddl((std::istreambuf_iterator<char>(first)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, ddl.find("EXTENT SIZE " + oldExtent)) << ddl;
    EXPECT_EQ(std::string::npos, ddl.find("EXTENT SIZE 64")) << ddl;
    for (const char *part : {"CREATE TABLE 'informix'.depot", "ux_depot", "ix_depot", "pk_depot", "ck_depot",
                             "fk_orders", "tr_depot", "v_depot", "v_v_depot", "s_depot", "alice"})
        EXPECT_NE(std::string::npos, ddl.find(part)) << part << "\n" << ddl;
    manager->SetBackupDir(before);
}

// The child of the kill test without a log: builds the rebuild as the table
// editor does (which keeps the put-back on disk), sends its first statements
// and waits there to be killed.
TEST_F(IfxRebuildKillTest, DISABLED_ChildBuildsSendsAndWaits)
{
    Ref<IVNTDBManager> manager;
    VNTDBManager(manager);
    ASSERT_TRUE(manager);
    manager->SetBackupDir(EnvOf("VNT_REBUILD_BACKUP"));
    Ref<TVNTInformix> c = NewConnection();
    ASSERT_EQ(0, c->connect(EnvOf("VNT_REBUILD_DB"), 0));
    MemTree tree = Loaded(c.get(), "depot");
    // A first extent other than the table's: a send killed after the copy was
    // dropped left the new one.
    IVNTDetailData *table = GetNodeInfo(tree.Root())->Data.get();
    table->SetValueByName("FExtSize", table->GetValueByName("FExtSize") == "64" ? "128" : "64");
    const std::vector<std::string> statements = Statements(Script(c.get(), tree));
    const std::size_t count = std::stoul(EnvOf("VNT_REBUILD_COUNT"));
    ASSERT_LE(count, statements.size());
    for (std::size_t i = 0; i < count; ++i)
        ASSERT_EQ(0, c->ExecDirect(statements[i])) << statements[i];
    std::ofstream(EnvOf("VNT_REBUILD_READY")) << count;
    std::this_thread::sleep_for(std::chrono::minutes(2));
}

// The same rebuild in a database without a log, killed before its first
// statement and after each step: the next connect lists the table with the file
// of the table as it was, and its put-back leaves the table, its rows and every
// dependent as they were, as a new connection reads them; the put-back is gone
// then. A script built and settled leaves nothing to offer.
TEST_F(IfxRebuildKillTest, KilledRebuildWithoutLogIsPutBackAtTheNextConnect)
{
    QTemporaryDir backup;
    Ref<IVNTDBManager> manager;
    VNTDBManager(manager);
    ASSERT_TRUE(manager);
    std::string before;
    manager->GetBackupDir(before);
    manager->SetBackupDir(backup.path().toStdString());
    Ref<TVNTInformix> c = Connected("");
    for (const char *sql : {
             "create table depot (a integer not null, b char(10), c integer, primary key (a) constraint pk_depot, "
             "check (c >= 0) constraint ck_depot)",
             "create unique index ux_depot on depot (b)", "create index ix_depot on depot (c)",
             "create table orders (o integer, a integer, foreign key (a) references depot (a) constraint fk_orders)",
             "create table log (v integer)",
             "create trigger tr_depot insert on depot referencing new as n for each row (insert into log values (n.a))",
             "create view v_depot as select a, b from depot", "create view v_v_depot as select a from v_depot",
             "create synonym s_depot for depot", "grant select, update on depot to alice",
             "grant update (b) on depot to public"})
        Exec(c.get(), sql);
    for (int i = 1; i <= 200; ++i)
        Exec(c.get(), "insert into depot values (" + std::to_string(i) + ", 'r" + std::to_string(i) + "', " +
                          std::to_string(i % 7) + ")");
    Exec(c.get(), "insert into orders values (1, 1)");
    const std::vector<std::string> old = State();

    MemTree tree = Loaded(c.get(), "depot");
    GetNodeInfo(tree.Root())->Data->SetValueByName("FExtSize", "64");
    const std::vector<std::string> statements = Statements(Script(c.get(), tree));
    ASSERT_GE(statements.size(), 6u);
    ASSERT_NE("BEGIN WORK", statements.front());
    TData rows;
    ASSERT_EQ(0, c->GetMeta()->ListRebuildLeftovers(rows));
    EXPECT_EQ(2u, rows.size()) << "built, not yet settled";
    c->GetMeta()->SettleChangeScript("Tabelle");
    ASSERT_EQ(0, c->GetMeta()->ListRebuildLeftovers(rows));
    EXPECT_EQ(1u, rows.size()) << "settled";

    std::vector<std::size_t> points = {0, 1};
    for (std::size_t i = 0; i < statements.size(); ++i)
        if (statements[i].rfind("RENAME TABLE", 0) == 0 || statements[i].rfind("CREATE TABLE", 0) == 0 ||
            statements[i].find("TYPE(RAW)") != std::string::npos || statements[i].rfind("INSERT INTO", 0) == 0 ||
            statements[i].rfind("drop table", 0) == 0)
            points.push_back(i + 1);
    points.push_back(statements.size() - 1);
    for (std::size_t count : points) {
        SCOPED_TRACE("killed after " + std::to_string(count) + " statements" +
                     (count ? ": " + statements[count - 1] : std::string()));
        const std::string ready = Root() + "/" + Unique("ready");
        ASSERT_TRUE(KillChildWhenReady("IfxRebuildKillTest.DISABLED_ChildBuildsSendsAndWaits",
                                       {"VNT_REBUILD_DB=" + m_db, "VNT_REBUILD_BACKUP=" + backup.path().toStdString(),
                                        "VNT_REBUILD_COUNT=" + std::to_string(count), "VNT_REBUILD_READY=" + ready},
                                       ready));
        Ref<TVNTInformix> next = NewConnection();
        ASSERT_EQ(0, next->connect("", 0));
        ASSERT_EQ(0, next->GetMeta()->ListRebuildLeftovers(rows));
        ASSERT_EQ(2u, rows.size());
        EXPECT_EQ(m_db, rows[1][1]);
        EXPECT_EQ("informix.depot", rows[1][2]);
        EXPECT_TRUE(std::filesystem::exists(rows[1][3])) << rows[1][3];
        std::string report;
        EXPECT_EQ(0, next->GetMeta()->PutBackRebuild(rows[1][0], report)) << report;
        EXPECT_FALSE(std::filesystem::exists(rows[1][0]));
        next->Disconnect();
        EXPECT_EQ(old, State());
        ASSERT_EQ(0, c->GetMeta()->ListRebuildLeftovers(rows));
        EXPECT_EQ(1u, rows.size());
    }
    manager->SetBackupDir(before);
}
