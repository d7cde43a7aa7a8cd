// The table editor on the Informix stand-in, judged by its catalogue: a column
// added and the primary key made on an existing column; and the extent
// calculator reached from the editor, its grids filled from the engine and its
// result written into the table's extent sizes.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTNodeInfo.h"
#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/informix/VNTInformix.h"
#include "tools/VNTCalcExtents.h"
#include "tools/VNTTableDetails.h"
#include "tools/VNTTableEditor.h"
#include "tools_fixture.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTGrids.h"
#include "ui/VNTPrompter.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace vnt;

namespace {

constexpr const char *kDefinition = "Editor stand-in";

// The stand-in's server and the engine, once per process.
bool StandInReady()
{
    static const bool ready = test::MakeIfxStandInDefinition(kDefinition, "ol_tabedit", "editor", "editor-pw");
    return ready;
}

std::vector<std::string> Rows(IVNTConnection &c, const std::string &sql)
{
    TData d;
    TStringList info;
    std::vector<std::string> out;
    if (c.SelectResult(sql, d, info) != 0)
        return out;
    for (std::size_t r = 1; r < d.size(); ++r) {
        std::string line;
        for (std::size_t i = 0; i < d[r].size(); ++i)
            line += (i ? "|" : "") + TrimRightEx(d[r][i]);
        out.push_back(line);
    }
    return out;
}

class TableEditorStandIn : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StandInReady());
        prompter = std::make_shared<TVNTScriptedPrompter>();
        SetPrompter(prompter);
        VNTGetInterface<IVNTDBManager>()->GetConnectionByID(kDefinition, conn);
        ASSERT_TRUE(conn);
        if (!conn->GetConnected()) {
            ASSERT_EQ(conn->connect("", 0), 0);
        }
        database = "edit" + std::to_string(::getpid() % 100000) + "_" + std::to_string(++counter);
        ASSERT_EQ(conn->ExecDirect("create database " + database + " with log"), 0);
        ASSERT_EQ(conn->SelectDB(database), 0);
        for (const char *sql : {"create table stock (id integer not null, name char(20), note varchar(200), "
                                "pic byte)",
                                "insert into stock (id, name, note) values (1, 'bolt', 'steel')"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
    }
    void TearDown() override
    {
        if (w)
            w->Destroy();
        SetPrompter(nullptr);
    }
    void Open(const QString &table = QStringLiteral("stock"))
    {
        if (w)
            w->Destroy();
        w = vntCreateForm<TfrmTabelle>();
        w->SetPlace(kDefinition, database);
        w->SetConn(conn);
        w->resize(900, 600);
        w->ShowAfterCreate(table);
        QApplication::processEvents();
        ASSERT_TRUE(w->isVisible());
    }

    // The window closed and a new database without a log made the current one.
    void ToDatabaseWithoutLog()
    {
        if (w)
            w->Destroy();
        w = nullptr;
        database += "n";
        ASSERT_EQ(conn->ExecDirect("create database " + database), 0);
        ASSERT_EQ(conn->SelectDB(database), 0);
    }

    // The table "depot" opened by the clerk, who is not its owner, and sent with a
    // new first extent (the extent calculator's result taken), which makes a rebuild.
    void RebuildAsClerk()
    {
        static const bool clerk =
            test::AddIfxStandInUser("Editor stand-in clerk", "ol_tabedit", "clerk", "clerk-pw");
        ASSERT_TRUE(clerk);
        Ref<IVNTConnection> clerkConn;
        VNTGetInterface<IVNTDBManager>()->GetConnectionByID("Editor stand-in clerk", clerkConn);
        ASSERT_TRUE(clerkConn);
        if (!clerkConn->GetConnected()) {
            ASSERT_EQ(clerkConn->connect("", 0), 0);
        }
        ASSERT_EQ(clerkConn->SelectDB(database), 0);
        QTemporaryDir backup;
        Ref<IVNTDBManager> manager = VNTGetInterface<IVNTDBManager>();
        std::string backupBefore;
        manager->GetBackupDir(backupBefore);
        manager->SetBackupDir(backup.path().toStdString());

        w = vntCreateForm<TfrmTabelle>();
        w->SetPlace("Editor stand-in clerk", database);
        w->SetConn(clerkConn);
        w->resize(900, 600);
        w->ShowAfterCreate(QStringLiteral("depot"));
        QApplication::processEvents();
        ASSERT_TRUE(w->isVisible());
        w->AcceptExtent(64, 32);
        w->actSpeichern->trigger();
        QApplication::processEvents();
        manager->SetBackupDir(backupBefore);
    }

    static inline int counter = 0;
    std::shared_ptr<TVNTScriptedPrompter> prompter;
    Ref<IVNTConnection> conn;
    std::string database;
    TfrmTabelle *w = nullptr;
};

TEST_F(TableEditorStandIn, ColumnAddedAndPrimaryKeyMade)
{
    Open();
    ASSERT_EQ(w->ColumnFolder()->ChildCount(), 4);
    w->FocusNode(w->ColumnFolder());
    ASSERT_TRUE(w->actFeldAnlegen->isEnabled());
    w->actFeldAnlegen->trigger();
    ASSERT_TRUE(w->frmFeld->Locked());
    TNodeData *name = w->frmFeld->Obi->RowByName(QStringLiteral("ColName"));
    ASSERT_TRUE(name);
    w->frmFeld->Obi->DoNewText(name, QStringLiteral("qty"));
    // INTEGER (type code 2); the inspector shows the type by its name.
    w->frmFeld->FDataObject->SetValueByName("ColType", "2");
    w->frmFeld->FDataObject->SetValueByName("ColLength", "4");
    w->frmFeld->actSpeichern->trigger();
    w->frmFeld->actZurueck->trigger();
    QApplication::processEvents();
    ASSERT_TRUE(w->FindFeld("qty"));

    w->FocusNode(w->FindFeld("id"));
    ASSERT_TRUE(w->actPrimaryKey->isEnabled());
    w->actPrimaryKey->trigger();
    ASSERT_EQ(w->IndexFolder()->ChildCount(), 1);
    EXPECT_EQ(GetNodeInfo(w->IndexFolder()->Child(0))->Data->GetZustand(), vdzConfirmed);

    w->actSpeichern->trigger();
    QApplication::processEvents();
    ASSERT_FALSE(w->DataChanged()) << w->mmoMessage->toPlainText().toStdString();
    EXPECT_EQ(Rows(*conn, "select c.colname, c.coltype from syscolumns c, systables t where t.tabid = c.tabid and "
                          "t.tabname = 'stock' and c.colname = 'qty'"),
              std::vector<std::string>{"qty|2"});
    EXPECT_EQ(Rows(*conn, "select c.constrtype from sysconstraints c, systables t where t.tabid = c.tabid and "
                          "t.tabname = 'stock' and c.constrtype = 'P'"),
              std::vector<std::string>{"P"});
    EXPECT_EQ(Rows(*conn, "select id, name from stock"), std::vector<std::string>{"1|bolt"});
}

TEST_F(TableEditorStandIn, ExtentCalculatorFillsTheTableExtents)
{
    Open();
    w->FocusNode(w->TableNode());
    ASSERT_TRUE(w->actCalcExtent->isEnabled());
    w->actCalcExtent->trigger();
    TfrmCalcExtents *calc = w->ExtentCalculator();
    ASSERT_TRUE(calc && calc->isVisible());
    // The varying-length column with the engine's fill estimate.
    EXPECT_EQ(calc->sgVarchar->GetCells(TfrmCalcExtents::gcName, 1), QStringLiteral("note"));
    EXPECT_FALSE(calc->sgVarchar->GetCells(TfrmCalcExtents::gcValue, 1).isEmpty());
    calc->edtRowCount->setText(QStringLiteral("100000"));
    calc->actCalculateExecute();
    const QString first = calc->sgCalc->GetCells(0, 1), next = calc->sgCalc->GetCells(1, 1);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_GE(first.toLongLong(), 8);
    ASSERT_TRUE(calc->actAccept->isEnabled());
    calc->grab().save(QStringLiteral(VNT_BINARY_DIR "/extentcalculator.png"));
    calc->actAcceptExecute();
    EXPECT_EQ(w->TableRecord()->GetValueByName("FExtSize"), first.toStdString());
    EXPECT_EQ(w->TableRecord()->GetValueByName("NextSize"), next.toStdString());
    EXPECT_TRUE(w->DataChanged());
    // A detail form entering edit mode frees the calculator.
    w->actAendern->trigger();
    EXPECT_EQ(w->ExtentCalculator(), nullptr);
}

// A rebuild (a new first extent) sent by a user who may alter the table but not
// create one stops after the rename. In a logged database the send was one
// transaction and is rolled back whole; without a log the window names what ran
// and offers to put the table back, and on "Ja" puts it back. Either way the
// table, its rows, its view (its owner's, not the clerk's) and its synonym are
// as they were, as the stand-in's catalogue shows them.
TEST_F(TableEditorStandIn, RebuildStoppedPartWayLeavesTheTableAsItWas)
{
    for (const bool logged : {true, false}) {
        SCOPED_TRACE(logged ? "logged" : "without log");
        if (!logged) {
            ASSERT_NO_FATAL_FAILURE(ToDatabaseWithoutLog());
        }
        for (const char *sql : {"create table depot (a integer, b char(10), c integer)",
                                "insert into depot values (1, 'one', 10)", "insert into depot values (2, 'two', 20)",
                                "create view v_depot as select a, b from depot", "create synonym s_depot for depot",
                                "grant connect to clerk", "grant select, insert, update, delete, alter on depot to clerk"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        prompter->answers = logged ? std::vector<int>{mrOk} : std::vector<int>{mrOk, mrYes};
        const size_t asked = prompter->asked.size();
        ASSERT_NO_FATAL_FAILURE(RebuildAsClerk());

        EXPECT_TRUE(w->DataChanged());
        const std::string memo = w->mmoMessage->toPlainText().toStdString();
        if (logged) {
            ASSERT_EQ(prompter->asked.size(), asked + 1) << prompter->asked.back().text.toStdString() << "\n" << memo;
            EXPECT_NE(memo.find("zurückgenommen"), std::string::npos) << memo;
        } else {
            ASSERT_EQ(prompter->asked.size(), asked + 2) << prompter->asked.back().text.toStdString() << "\n" << memo;
            EXPECT_NE(memo.find("RENAME TABLE 'editor'.depot TO a_"), std::string::npos) << memo;
            const std::string question = prompter->asked.back().text.toStdString();
            EXPECT_NE(question.find("RENAME TABLE 'editor'.a_"), std::string::npos) << question;
            EXPECT_NE(memo.find("zurückgesetzt"), std::string::npos) << memo;
        }
        EXPECT_TRUE(w->AppliedStatements().empty());
        // Put back: nothing is left to offer at the next connect.
        TData leftovers;
        ASSERT_EQ(conn->GetMeta()->ListRebuildLeftovers(leftovers), 0);
        EXPECT_EQ(leftovers.size(), 1u) << (leftovers.size() > 1 ? leftovers[1][0] : std::string());

        EXPECT_EQ(Rows(*conn, "select c.colname from syscolumns c, systables t where t.tabid = c.tabid and "
                              "t.tabname = 'depot' order by c.colno"),
                  (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(Rows(*conn, "select a, b, c from depot order by a"),
                  (std::vector<std::string>{"1|one|10", "2|two|20"}));
        EXPECT_EQ(Rows(*conn, "select tabname from systables where tabname like 'a\\_%'"), std::vector<std::string>{});
        EXPECT_EQ(Rows(*conn, "select t.tabname, b.tabname from syssyntable s, systables t, systables b where "
                              "t.tabid = s.tabid and b.tabid = s.btabid"),
                  std::vector<std::string>{"s_depot|depot"});
        EXPECT_EQ(Rows(*conn, "select a from v_depot order by a"), (std::vector<std::string>{"1", "2"}));
        // The view is its owner's again, with the owner's grant to public.
        EXPECT_EQ(Rows(*conn, "select t.owner, a.grantor, a.grantee from systables t, systabauth a where "
                              "a.tabid = t.tabid and t.tabname = 'v_depot'"),
                  std::vector<std::string>{"editor|editor|public"});
    }
}

// A constraint or an index changed into one the rows refuse. In a logged
// database the send is one transaction, rolled back when the new one is
// refused. Without a log a CHECK, UNIQUE or unique index is checked against the
// rows before anything is sent and refused naming it; a foreign key, refused
// after the old one was dropped, is offered back with its whole definition and
// put back. Either way the old one stands as the catalogue shows it and still
// refuses what it refused before.
TEST_F(TableEditorStandIn, AChangeTheRowsRefuseLeavesTheOldConstraintOrIndex)
{
    for (const bool logged : {true, false}) {
        SCOPED_TRACE(logged ? "logged" : "without log");
        if (!logged) {
            ASSERT_NO_FATAL_FAILURE(ToDatabaseWithoutLog());
        }
        for (const char *sql : {"create table parent (id integer not null, primary key (id) constraint pk_parent)",
                                "create table other (id integer not null, primary key (id) constraint pk_other)",
                                "insert into parent values (1)"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        auto record = [](TVNTTreeNode *folder, const char *entry, const std::string &name) -> IVNTDetailData * {
            for (int i = 0; folder && i < folder->ChildCount(); ++i)
                if (IVNTDetailData *r = GetNodeInfo(folder->Child(i))->Data.get(); r && r->GetValueByName(entry) == name)
                    return r;
            return nullptr;
        };
        const struct {
            const char *table;
            std::vector<const char *> setup;
            std::function<bool(TfrmTabelle *)> edit;
            const char *refused; // refused by the old constraint or index
            const char *name;
        } cases[] = {
            {"t_ck",
             {"create table t_ck (id integer, q integer, check (q >= 0) constraint ck_q)", "insert into t_ck values (1, 5)"},
             [&](TfrmTabelle *e) {
                 IVNTDetailData *k = record(e->ConstraintFolder(), "constrname", "ck_q");
                 return k && (k->SetValueByName("condition", "q >= 10"), true);
             },
             "insert into t_ck values (2, -1)", "ck_q"},
            {"t_uq",
             {"create table t_uq (id integer, u char(5), r integer, unique (u) constraint uq_u)",
              "insert into t_uq values (1, 'a', 7)", "insert into t_uq values (2, 'b', 7)"},
             [&](TfrmTabelle *e) {
                 IVNTDetailData *k = record(e->ConstraintFolder(), "constrname", "uq_u");
                 return k && (k->SetValueByName("fields", "r"), true);
             },
             "insert into t_uq values (3, 'a', 8)", "uq_u"},
            {"t_fk",
             {"create table t_fk (id integer, p integer, foreign key (p) references parent (id) constraint fk_p)",
              "insert into t_fk values (1, 1)"},
             [&](TfrmTabelle *e) {
                 IVNTDetailData *k = record(e->ConstraintFolder(), "constrname", "fk_p");
                 if (!k)
                     return false;
                 std::string target = k->GetValueByName("reftable");
                 const auto at = target.find("parent");
                 if (at == std::string::npos)
                     return false;
                 k->SetValueByName("reftable", target.replace(at, 6, "other"));
                 return true;
             },
             "insert into t_fk values (2, 9)", "fk_p"},
            {"t_ix",
             {"create table t_ix (id integer, u char(5), r integer)", "create unique index ux_u on t_ix (u)",
              "insert into t_ix values (1, 'a', 7)", "insert into t_ix values (2, 'b', 7)"},
             [&](TfrmTabelle *e) {
                 IVNTDetailData *x = record(e->IndexFolder(), "IdxName", "ux_u");
                 if (!x || x->GetChildCount() != 1)
                     return false;
                 // as the index's form leaves it: its key column changed, the index with it
                 x->GetChilds(0)->SetValueByName("ColName", "r");
                 x->SetZustand(vdzChanged);
                 return true;
             },
             "insert into t_ix values (3, 'a', 8)", "ux_u"},
        };
        for (const auto &k : cases) {
            SCOPED_TRACE(k.table);
            for (const char *sql : k.setup)
                ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
            const std::string where = "t.tabname = '" + std::string(k.table) + "'";
            auto state = [&] {
                std::vector<std::string> out;
                for (const std::string &sql : {
                         "select c.constrname, c.constrtype, c.idxname from sysconstraints c, systables t where "
                         "t.tabid = c.tabid and " + where + " order by 1",
                         "select c.constrname, k.seqno, k.checktext from syschecks k, sysconstraints c, systables t "
                         "where k.constrid = c.constrid and k.type = 'T' and t.tabid = c.tabid and " + where +
                             " order by 1, 2",
                         "select c.constrname, p.tabname from sysreferences r, sysconstraints c, systables t, "
                         "systables p where r.constrid = c.constrid and p.tabid = r.ptabid and t.tabid = c.tabid and " +
                             where,
                         "select i.idxname, i.idxtype, i.part1, i.part2 from sysindexes i, systables t where "
                         "t.tabid = i.tabid and " + where + " order by 1"}) {
                    out.push_back(sql);
                    for (const std::string &row : Rows(*conn, sql))
                        out.push_back(row);
                }
                return out;
            };
            const std::vector<std::string> before = state();
            const std::vector<std::string> rows = Rows(*conn, std::string("select * from ") + k.table + " order by id");
            ASSERT_NO_FATAL_FAILURE(Open(QString::fromUtf8(k.table)));
            ASSERT_TRUE(k.edit(w));
            w->SetDataChanged(true);
            std::string script, refusal;
            const bool checkedFirst = !logged && std::string(k.table) != "t_fk";
            ASSERT_EQ(w->BuildScript(script, refusal), !checkedFirst) << refusal;
            if (logged) {
                EXPECT_EQ(script.rfind("BEGIN WORK;", 0), 0u) << script;
            }
            if (checkedFirst) {
                EXPECT_NE(refusal.find(k.name), std::string::npos) << refusal;
            }
            prompter->answers = logged || checkedFirst ? std::vector<int>{mrOk} : std::vector<int>{mrOk, mrYes};
            const size_t asked = prompter->asked.size();
            EXPECT_FALSE(w->StrukturDatenSpeichern());
            const std::string memo = w->mmoMessage->toPlainText().toStdString();
            if (logged) {
                EXPECT_NE(memo.find("zurückgenommen"), std::string::npos) << memo;
            } else if (checkedFirst) {
                EXPECT_NE(memo.find("nichts wurde geändert"), std::string::npos) << memo;
            } else {
                // The message and the put-back offered hold the old key whole; the put-back was taken.
                const char *old = "FOREIGN KEY(p) REFERENCES 'editor'.parent (id) CONSTRAINT 'editor'.fk_p";
                ASSERT_EQ(prompter->asked.size(), asked + 2) << memo;
                const std::string question = prompter->asked.back().text.toStdString();
                EXPECT_NE(question.find(old), std::string::npos) << question;
                EXPECT_NE(memo.find(old), std::string::npos) << memo;
                EXPECT_NE(memo.find("zurückgesetzt"), std::string::npos) << memo;
            }
            EXPECT_TRUE(w->AppliedStatements().empty());
            EXPECT_TRUE(w->DataChanged());
            EXPECT_EQ(before, state());
            EXPECT_EQ(rows, Rows(*conn, std::string("select * from ") + k.table + " order by id"));
            EXPECT_NE(conn->ExecDirect(k.refused), 0) << k.refused;
        }
    }
}

// A rebuild without a log whose view cannot be made again after the copy is
// dropped (its stored text still names a column renamed since): the failure
// names the view with its statement, PUBLIC's revocation and its grant, and the
// put-back that holds them is kept until the view stands again.
TEST_F(TableEditorStandIn, AViewNotMadeAgainAfterTheCopyIsDroppedIsNamedWithItsGrants)
{
    database += "n";
    ASSERT_EQ(conn->ExecDirect("create database " + database), 0);
    ASSERT_EQ(conn->SelectDB(database), 0);
    for (const char *sql : {"create table depot (a integer, b char(10), c integer)",
                            "insert into depot values (1, 'one', 10)", "create view v_depot as select a, b from depot",
                            "revoke all on v_depot from public", "grant select on v_depot to bob",
                            "rename column depot.b to bb"})
        ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
    QTemporaryDir backup;
    Ref<IVNTDBManager> manager = VNTGetInterface<IVNTDBManager>();
    std::string backupBefore;
    manager->GetBackupDir(backupBefore);
    manager->SetBackupDir(backup.path().toStdString());
    ASSERT_NO_FATAL_FAILURE(Open(QStringLiteral("depot")));
    w->AcceptExtent(64, 32);
    prompter->answers = {mrOk};
    const size_t asked = prompter->asked.size();
    EXPECT_FALSE(w->StrukturDatenSpeichern());
    manager->SetBackupDir(backupBefore);
    ASSERT_EQ(prompter->asked.size(), asked + 1);
    const std::string shown = prompter->asked.back().text.toStdString();
    const std::string memo = w->mmoMessage->toPlainText().toStdString();
    const std::size_t missing = shown.find("ist schon gelöscht");
    ASSERT_NE(missing, std::string::npos) << shown;
    for (const char *part : {"'editor'.v_depot as select a, b from depot;", "REVOKE ALL ON 'editor'.v_depot FROM PUBLIC;",
                             "GRANT SELECT ON \"editor\".v_depot TO \"bob\""}) {
        EXPECT_NE(shown.find(part, missing), std::string::npos) << part << "\n" << shown;
        EXPECT_NE(memo.find(part, memo.find("ist schon gelöscht")), std::string::npos) << part << "\n" << memo;
    }
    EXPECT_EQ(Rows(*conn, "select a, bb, c from depot"), std::vector<std::string>{"1|one|10"});
    EXPECT_EQ(Rows(*conn, "select tabname from systables where tabname = 'v_depot'"), std::vector<std::string>{});

    // Settled (another script built and sent) while the view is missing: the
    // put-back stays; once the view stands again, it goes.
    auto leftovers = [&] {
        TData rows;
        EXPECT_EQ(conn->GetMeta()->ListRebuildLeftovers(rows), 0);
        std::vector<std::string> tables;
        for (std::size_t r = 1; r < rows.size(); ++r)
            if (rows[r][1] == database)
                tables.push_back(rows[r][2]);
        return tables;
    };
    ASSERT_EQ(leftovers(), std::vector<std::string>{"editor.depot"});
    conn->GetMeta()->SettleChangeScript("Tabelle");
    EXPECT_EQ(leftovers(), std::vector<std::string>{"editor.depot"});
    ASSERT_EQ(conn->ExecDirect("create view v_depot as select a, bb from depot"), 0);
    conn->GetMeta()->SettleChangeScript("Tabelle");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

// The same rebuild by a clerk who may create tables: it runs through, and the
// owner's view and trigger are made again as the owner's, not the clerk's; the
// trigger still fires.
TEST_F(TableEditorStandIn, RebuildByAnotherUserKeepsTheOwnersObjects)
{
    for (const char *sql : {"create table depot (a integer, b char(10), c integer)",
                            "create table depot_log (a integer)", "insert into depot values (1, 'one', 10)",
                            "create view v_depot as select a, b from depot",
                            "create trigger t_depot insert on depot referencing new as n for each row "
                            "(insert into depot_log values (n.a))",
                            "grant resource to clerk",
                            "grant select, insert, update, delete, alter on depot to clerk",
                            "grant insert on depot_log to clerk"})
        ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
    prompter->answers = {mrOk};
    ASSERT_NO_FATAL_FAILURE(RebuildAsClerk());
    ASSERT_FALSE(w->DataChanged()) << w->mmoMessage->toPlainText().toStdString();

    EXPECT_EQ(Rows(*conn, "select tabname, owner from systables where tabname in ('depot', 'v_depot') order by 1"),
              (std::vector<std::string>{"depot|editor", "v_depot|editor"}));
    EXPECT_EQ(Rows(*conn, "select g.trigname, g.owner from systriggers g, systables t where g.tabid = t.tabid and "
                          "t.tabname = 'depot'"),
              std::vector<std::string>{"t_depot|editor"});
    ASSERT_EQ(conn->ExecDirect("insert into depot values (2, 'two', 20)"), 0);
    EXPECT_EQ(Rows(*conn, "select a from depot_log"), std::vector<std::string>{"2"});
    EXPECT_EQ(Rows(*conn, "select a from v_depot order by a"), (std::vector<std::string>{"1", "2"}));
}

// In a MODE ANSI database the session is always in a transaction, which leaving
// the database or the session's end rolls back: the editor commits each statement
// once it succeeded, as a logged database would hold it. A widened column and an
// added one stand in a fresh session after the editor's session went to another
// database and back; of a send that fails part-way, what ran before the failure
// stands and the failed statement changed nothing.
TEST_F(TableEditorStandIn, ChangesInAnAnsiDatabaseAreCommitted)
{
    database += "a";
    ASSERT_EQ(conn->ExecDirect("create database " + database + " with log mode ansi"), 0);
    ASSERT_EQ(conn->SelectDB(database), 0);
    for (const char *sql : {"create table stock (id integer not null, name char(20), note varchar(200))",
                            "insert into stock (id, name, note) values (1, 'bolt', 'steel')", "commit work"})
        ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
    auto column = [&](const char *name) -> IVNTDetailData * {
        TVNTTreeNode *n = w->FindFeld(name);
        return n ? GetNodeInfo(n)->Data.get() : nullptr;
    };
    auto addColumn = [&](const char *name) {
        w->FocusNode(w->ColumnFolder());
        w->actFeldAnlegen->trigger();
        TNodeData *row = w->frmFeld->Obi->RowByName(QStringLiteral("ColName"));
        if (!row)
            return false;
        w->frmFeld->Obi->DoNewText(row, QString::fromUtf8(name));
        w->frmFeld->FDataObject->SetValueByName("ColType", "2");
        w->frmFeld->FDataObject->SetValueByName("ColLength", "4");
        w->frmFeld->actSpeichern->trigger();
        w->frmFeld->actZurueck->trigger();
        QApplication::processEvents();
        return w->FindFeld(name) != nullptr;
    };
    const std::string columns = "select c.colname, c.collength from syscolumns c, systables t where t.tabid = "
                                "c.tabid and t.tabname = 'stock' order by c.colno";
    const struct {
        const char *what;
        std::function<bool()> edit;
        bool sent;
        std::vector<std::string> columns; // as a fresh session reads them afterwards
    } cases[] = {
        {"MODIFY: a wider column",
         [&] {
             IVNTDetailData *c = column("name");
             return c && (c->SetValueByName("ColLength", "30"), true);
         },
         true,
         {"id|4", "name|30", "note|200"}},
        {"ADD: a new column", [&] { return addColumn("qty"); }, true, {"id|4", "name|30", "note|200", "qty|4"}},
        {"a failing RENAME after an ADD",
         [&] {
             IVNTDetailData *c = column("note");
             return addColumn("lot") && c && (c->SetValueByName("ColName", "name"), true);
         },
         false,
         {"id|4", "name|30", "note|200", "qty|4", "lot|4"}},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(k.edit());
        w->SetDataChanged(true);
        prompter->answers = {mrOk, mrNo};
        EXPECT_EQ(w->StrukturDatenSpeichern(), k.sent) << w->mmoMessage->toPlainText().toStdString();
        // The editor's session leaves the database and comes back.
        Ref<IVNTConnection> fresh = test::LeaveAndFreshSession(*conn, database);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(Rows(*fresh, columns), k.columns);
        EXPECT_EQ(Rows(*fresh, "select id, name, note from stock"), std::vector<std::string>{"1|bolt|steel"});
    }
}

// In a MODE ANSI database a name without its owner is the sending user's: a
// DBA's rebuild of another user's table reaches the owner's copy of the rows
// and drops it, and the table keeps its rows and its owner.
TEST_F(TableEditorStandIn, RebuildByAnotherUserInAnAnsiDatabase)
{
    database += "a";
    ASSERT_EQ(conn->ExecDirect("create database " + database + " with log mode ansi"), 0);
    ASSERT_EQ(conn->SelectDB(database), 0);
    for (const char *sql : {"create table depot (a integer, b char(10), c integer)",
                            "insert into depot values (1, 'one', 10)", "insert into depot values (2, 'two', 20)",
                            "grant dba to clerk", "commit work"})
        ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
    prompter->answers = {mrOk, mrYes};
    ASSERT_NO_FATAL_FAILURE(RebuildAsClerk());
    ASSERT_FALSE(w->DataChanged()) << w->mmoMessage->toPlainText().toStdString();
    // the clerk's rebuild stays in its ANSI transaction, its table locked, until it commits
    Ref<IVNTConnection> clerkConn;
    VNTGetInterface<IVNTDBManager>()->GetConnectionByID("Editor stand-in clerk", clerkConn);
    ASSERT_TRUE(clerkConn);
    ASSERT_EQ(clerkConn->ExecDirect("commit work"), 0);
    EXPECT_EQ(Rows(*conn, "select a, b, c from depot order by a"), (std::vector<std::string>{"1|one|10", "2|two|20"}));
    EXPECT_EQ(Rows(*conn, "select tabname, owner from systables where tabid >= 100 order by 1"),
              std::vector<std::string>{"depot|editor"});
}

} // namespace
