// Catalogue lists, lookups, information and dependency statements, object result
// queries and type texts of the Informix engine against the client stand-in.
#include "ifx_catalog_fixture.h"

#include "core/VNTTools.h"

#include <gmock/gmock.h>

#include <map>

namespace vnt::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::Contains;
using ::testing::Not;

class IfxCatalog : public IfxCatalogTest {};

// Flags are bits, and their meaning differs between the list methods. For tables, 8 gives user
// tables by bare name and 2 puts the quoted owner in front, so 8 yields cust and 10 yields
// 'informix'.cust. 16 adds synonyms and 4 views, which makes 18 synonyms with owner and 22 both
// kinds with owner. For triggers it is 1 that adds the owner.
TEST_F(IfxCatalog, ListsReadBackAsTables)
{
    Ref<TVNTInformix> c = Fixture();
    const int cust = TabId(c.get(), "cust"), orders = TabId(c.get(), "orders"), bare = TabId(c.get(), "bare");
    const int view = TabId(c.get(), "v_cust"), syn = TabId(c.get(), "s_cust");
    auto tables = [&](const std::string &mask, int flags) {
        TStringList l;
        EXPECT_EQ(0, c->ListDBTables(mask, l, TVNTListFlags::FromInt(static_cast<std::uint32_t>(flags))));
        return Entries(l, true);
    };
    auto id = [](const std::string &name, int tabid) { return name + "#" + std::to_string(tabid); };
    EXPECT_THAT(tables("", 10), ElementsAre(id("'informix'.bare", bare), id("'informix'.cust", cust),
                                            id("'informix'.orders", orders)));
    // The mask is in capitals but the catalogue name is not, so this also shows that masks match
    // without regard to case.
    EXPECT_THAT(tables("CUST*", 8), ElementsAre(id("cust", cust)));
    // Synonyms alone ignore the mask; with views they come together.
    EXPECT_THAT(tables("zzz*", 18), ElementsAre(id("'informix'.s_cust", syn)));
    EXPECT_THAT(tables("", 22), ElementsAre(id("'informix'.s_cust", syn), id("'informix'.v_cust", view)));
    EXPECT_THAT(tables("", 1), Contains("systables#1"));
    EXPECT_THAT(tables("", 1), Not(Contains(id("cust", cust))));

    TStringList views;
    EXPECT_EQ(0, c->ListDBViews("", views, 4));
    EXPECT_THAT(Entries(views, true), ElementsAre(id("v_cust", view)));

    TStringList fields;
    EXPECT_EQ(0, c->ListDBFields(orders, fields));
    EXPECT_THAT(Entries(fields, true), ElementsAre("oid#1", "cid#2", "qty#3"));
    // The list still holds three entries from the call before, so a single result shows that it is
    // replaced. The object stays the column's number in the table, 3, not its place in the list.
    EXPECT_EQ(0, c->ListDBFields("q*", "ORDERS", fields));
    EXPECT_THAT(Entries(fields, true), ElementsAre("qty#3"));

    TStringList indexes;
    EXPECT_EQ(0, c->ListDBIndexes("", "orders", indexes, 1));
    EXPECT_THAT(Entries(indexes), Contains("'informix'.ix_ord"));
    TStringList untouched;
    untouched.Add("kept");
    // A table without indexes gives 1 and an unknown table name gives 100; in both cases the
    // caller's list must keep what it held.
    EXPECT_EQ(1, c->ListDBIndexes("", bare, untouched, 0)) << "a table without indexes";
    EXPECT_THAT(Entries(untouched), ElementsAre("kept"));
    EXPECT_EQ(100, c->ListDBIndexes("", "no_such_table", untouched, 0));

    TStringList seqs;
    EXPECT_EQ(0, c->ListDBSequences("", seqs, 1));
    EXPECT_THAT(Entries(seqs, true), ElementsAre(id("'informix'.seq1", TabId(c.get(), "seq1"))));

    TStringList trigs;
    EXPECT_EQ(0, c->ListDBTriggers("", trigs, 1));
    EXPECT_THAT(Entries(trigs), ElementsAre("'informix'.trg_upd:'informix'.orders"));
    EXPECT_EQ(0, c->ListDBTriggers("", "orders", trigs, 0));
    EXPECT_THAT(Entries(trigs), ElementsAre("trg_upd:orders"));
    // Unlike the index list, a table without triggers gives code 0 and empties the list, which
    // held trg_upd until now.
    EXPECT_EQ(0, c->ListDBTriggers("", cust, trigs, 0));
    EXPECT_TRUE(trigs.Empty());

    TStringList funcs, procs;
    // 11 is 9 plus 2, and the 2 asks for the parameter types. The procedures below are listed with
    // 9 and so come without parentheses.
    EXPECT_EQ(0, c->ListDBFunctions("", funcs, 11));
    EXPECT_THAT(Entries(funcs), ElementsAre("'informix'.twin(integer,char(10))"));
    EXPECT_EQ(0, c->ListDBProcedures("TW*", procs, 9));
    EXPECT_THAT(Entries(procs), ElementsAre("'informix'.twin"));
    // The objects of these lists are the routines' ids, which is what keeps the two apart when
    // both are called twin.
    EXPECT_NE(funcs.Objects(0), procs.Objects(0)) << "a procedure and a function of one name";

    TStringList dbs;
    EXPECT_EQ(0, c->ListDatabases("", dbs, 0));
    // Database entries carry the owner in double quotes, whereas the other lists use single
    // quotes.
    EXPECT_THAT(Entries(dbs), Contains("\"informix\"." + m_db));
    EXPECT_THAT(Entries(dbs), Contains("\"informix\".sysmaster"));

    TStringList modes;
    EXPECT_EQ(0, c->ListDBLogModes(modes));
    EXPECT_THAT(Entries(modes), ElementsAre("ohne LOG", "LOG", "gepuffertes LOG", "ANSI LOG"));
    TStringList hosts;
    hosts.Add("h");
    EXPECT_EQ(0, c->ListDBHosts(hosts));
    EXPECT_EQ(1, hosts.Count());
}

// A name or mask holding a quote is a literal: it finds nothing and breaks nothing.
TEST_F(IfxCatalog, NamesAndMasksWithQuotesStayLiterals)
{
    Ref<TVNTInformix> c = Fixture();
    for (const std::string bad : {"x' or '1'='1", "cust'", "'", "o''brien"}) {
        TStringList l;
        // An old entry makes the empty list below meaningful: the call must clear the list even
        // when the mask matches nothing.
        l.Add("before");
        EXPECT_EQ(0, c->ListDBTables(bad, l, TVNTListFlags::FromInt(8))) << bad;
        EXPECT_TRUE(l.Empty()) << bad;
        // Starting from -1 proves that a failed lookup writes 0 and does not merely leave the
        // variable alone.
        int id = -1;
        EXPECT_EQ(100, c->GetIdTab(bad, "", id)) << bad;
        EXPECT_EQ(0, id);
        EXPECT_EQ(100, c->GetIdView(bad, "informix' or '1'='1", id)) << bad;
        EXPECT_EQ(100, c->ShowDBObjects("Tabelle", bad)) << bad;
    }
    TStringList l;
    // Put into the statement unchanged, this mask would end its literal after the star and add a
    // condition that is true for each column of cust. An empty list shows that it was compared as
    // text.
    EXPECT_EQ(0, c->ListDBFields("*' or '1'='1", "cust", l));
    EXPECT_TRUE(l.Empty());
}

// An owner's name may hold a quote: the qualified names the lists give, the
// look-ups by them and the table's DDL double it, so each reaches that table.
TEST_F(IfxCatalog, AnOwnerWithAQuoteNamesItsOwnTable)
{
    Ref<TVNTInformix> c = Connected("with log");
    // In SQL the owner is spelled 'o''x', with the quote doubled; the stored name is o'x.
    Exec(c.get(), "create table 'o''x'.quoted (a integer)");
    Exec(c.get(), "insert into 'o''x'.quoted values (7)");
    TStringList l;
    std::string message;
    ASSERT_EQ(0, c->ListTables("quoted", l, 8 | 2, message)) << message;
    ASSERT_EQ(1, l.Count());
    EXPECT_EQ("'o''x'.quoted", l[0]);
    std::int64_t count = -1;
    // The list entry is passed on unchanged. It must therefore carry the doubled quote already,
    // and the count must not double it a second time.
    EXPECT_EQ(0, c->CountTableRecords(l[0], count)) << CmdInfo(c.get());
    EXPECT_EQ(1, count);
    std::string ddl, more, owner, name;
    ASSERT_EQ(0, c->GetMeta()->ReadDBTable(static_cast<int>(l.Objects(0)), 0, -1, -1, ddl, more, owner, name));
    // The DDL makes the table again under the same owner, by the catalogue.
    Exec(c.get(), "drop table 'o''x'.quoted");
    ddl = TrimEx(ddl);
    // This has to stop the test, since back() on an empty string is undefined.
    ASSERT_FALSE(ddl.empty());
    if (ddl.back() == ';')
        ddl.pop_back();
    Exec(c.get(), ddl);
    const TData rows = Rows(c.get(), "select owner from systables where tabname = 'quoted'");
    ASSERT_EQ(2u, rows.size()) << ddl;
    // The catalogue holds the owner with a single quote. A DDL text that doubled it once too often
    // would still run, but would leave a different owner here.
    EXPECT_EQ("o'x", TrimEx(rows[1][0])) << ddl;
}

// Runs the lookups over the kinds of object. A view or synonym is found through its own lookup,
// while a sequence is also found by the table lookup. Names and owners match in either case, and a
// miss gives code 100 with id 0.
TEST_F(IfxCatalog, LookupsTellKindsApart)
{
    Ref<TVNTInformix> c = Fixture();
    const int view = TabId(c.get(), "v_cust"), seq = TabId(c.get(), "seq1"), syn = TabId(c.get(), "s_cust");
    struct Case {
        const char *what;
        // The four lookups used here share this signature, so a case can name its method as a
        // member pointer and one loop can call them.
        int (TVNTInformix::*lookup)(const std::string &, const std::string &, int &);
        std::string name, owner;
        int code, id;
    };
    const Case cases[] = {
        {"view by table lookup", &TVNTInformix::GetIdTab, "v_cust", "", 100, 0},
        {"view", &TVNTInformix::GetIdView, "V_CUST", "", 0, view},
        {"view with owner", &TVNTInformix::GetIdView, "v_cust", "INFORMIX", 0, view},
        {"view with other owner", &TVNTInformix::GetIdView, "v_cust", "alice", 100, 0},
        {"sequence by table lookup", &TVNTInformix::GetIdTab, "seq1", "", 0, seq},
        {"sequence", &TVNTInformix::GetIdSeq, "seq1", "", 0, seq},
        {"synonym", &TVNTInformix::GetIdSyn, "s_cust", "", 0, syn},
        {"table by synonym lookup", &TVNTInformix::GetIdSyn, "cust", "", 100, 0},
    };
    for (const Case &k : cases) {
        int id = -1;
        EXPECT_EQ(k.code, (c.get()->*k.lookup)(k.name, k.owner, id)) << k.what;
        EXPECT_EQ(k.id, id) << k.what;
    }
    int func = 0, proc = 0, trig = 0;
    EXPECT_EQ(0, c->GetIdFunc("twin", "", func));
    EXPECT_EQ(0, c->GetIdProc("twin", "", proc));
    EXPECT_NE(func, proc);
    EXPECT_GT(func, 0);
    EXPECT_GT(proc, 0);
    EXPECT_EQ(0, c->GetIdTrig("TRG_UPD", "informix", trig));
    EXPECT_GT(trig, 0);
    int any = -1;
    // Code 0 does not prove that an id was found: for this kind the variable keeps its -1. Callers
    // must look at the id as well.
    EXPECT_EQ(0, c->GetObjID("Index", "ix_ord", any));
    EXPECT_EQ(-1, any);
    EXPECT_EQ(0, c->GetObjID("Proc_Proc", "twin", any));
    EXPECT_EQ(proc, any);

    Ref<TVNTInformix> off = NewConnection();
    int id = -1;
    // Without a connection the lookup gives 0, not the 100 of a missing name, so the id of 0 is
    // the sign that nothing was found.
    EXPECT_EQ(0, off->GetIdTab("cust", "", id)) << "not connected";
    EXPECT_EQ(0, id);
}

// The object loader's information statement prepared once and the direct form give one row.
TEST_F(IfxCatalog, InformationOfEachKind)
{
    Ref<TVNTInformix> c = Fixture();
    auto direct = [&](const std::string &kind, int id) {
        std::string error;
        // The comma expression fills error before it is streamed. The message is evaluated when
        // the check fails, so a passing call does not ask for the error text.
        EXPECT_EQ(0, c->GetInfo(kind, id)) << kind << ": " << (c->GetErrorText(error), error);
        const TData rows = Fetched(c.get());
        return rows.size() > 1 ? rows[1] : TDataRow();
    };
    // The order is fixed: prepare, bind the id, open, read, close, then release the handle.
    // Fetched reads from the connection, so it has to run while the prepared statement is open.
    auto prepared = [&](const std::string &kind, int id) {
        TVNTStmtHandle h = nullptr;
        EXPECT_EQ(0, c->PrepInfo(kind, h)) << kind;
        EXPECT_EQ(0, c->SetInfo(kind, h, std::to_string(id)));
        EXPECT_EQ(0, c->OpenPrepared(h));
        const TData rows = Fetched(c.get());
        c->ClosePrepared(h);
        c->UnPrepareStmt(h);
        return rows.size() > 1 ? rows[1] : TDataRow();
    };
    int func = 0, proc = 0, trig = 0;
    c->GetIdFunc("twin", "", func);
    c->GetIdProc("twin", "", proc);
    c->GetIdTrig("trg_upd", "", trig);
    struct Case {
        const char *kind;
        int id;
        std::size_t columns;
        // Counted from 0 within the row, so 4 is the fifth column.
        std::size_t textColumn;
        const char *text;
    };
    const Case cases[] = {
        {"Tabelle", TabId(c.get(), "cust"), 13, 4, "TABLE"},
        {"View", TabId(c.get(), "v_cust"), 13, 4, "VIEW"},
        {"Func_Proc", func, 7, 1, "OWNER"},
        {"Proc_Proc", proc, 7, 1, "OWNER"},
        {"Sequence", TabId(c.get(), "seq1"), 10, 7, "NO"},
        {"Synonym", TabId(c.get(), "s_cust"), 6, 2, "'informix'.cust"},
        {"Trigger", trig, 6, 2, "UPDATE"},
    };
    for (const Case &k : cases) {
        const TDataRow row = direct(k.kind, k.id);
        // Stops the test on a wrong width, since the lines below index into the row and an empty
        // row would be read out of bounds.
        ASSERT_EQ(k.columns, row.size()) << k.kind;
        EXPECT_EQ(k.text, TrimEx(row[k.textColumn])) << k.kind;
        if (std::string(k.kind) != "Sequence") { // a sequence leads with its own id
            EXPECT_EQ(std::to_string(k.id), row[0]) << k.kind;
        }
        EXPECT_EQ(row, prepared(k.kind, k.id)) << k.kind;
    }
    // Code 4 marks a kind that has no information statement, in contrast to 100 for a known kind
    // whose object is not found.
    EXPECT_EQ(4, c->GetInfo("DBEngine", 1));
    TVNTStmtHandle h = nullptr;
    EXPECT_EQ(4, c->PrepInfo("DBEvent", h));
    EXPECT_EQ(100, c->GetInfo("Tabelle", std::string("no_such_table")));
}

// Captions are assigned by kind and by the line's position; the text before the equals sign plays
// no part in the choice. That is why c0=v0 becomes Tabellen-Id=v0 although c0 is no column name.
TEST_F(IfxCatalog, TranslateReplacesNamesByCaptions)
{
    Ref<TVNTInformix> c = NewConnection();
    TStringList one;
    one.Add("procid=7");
    EXPECT_EQ(0, c->Translate("Func_Proc", one));
    EXPECT_THAT(Entries(one), ElementsAre("Funktion-ID=7"));
    TStringList table;
    // Fourteen lines against thirteen captions, the same thirteen as the columns of a table's
    // information row. Index 12 is the last one translated and index 13 passes through.
    for (int i = 0; i < 14; ++i)
        table.Add("c" + std::to_string(i) + "=v" + std::to_string(i));
    EXPECT_EQ(0, c->Translate("Tabelle", table));
    EXPECT_EQ("Tabellen-Id=v0", table[0]);
    EXPECT_EQ("Größe der Erweiterungen [kB]=v12", table[12]);
    EXPECT_EQ("c13=v13", table[13]) << "lines past the captions stay";
    TStringList empty;
    EXPECT_EQ(0, c->Translate("Synonym", empty));
    TStringList other;
    other.Add("x=1");
    // A kind without captions is no error: the code is 0 and the line stays as it was.
    EXPECT_EQ(0, c->Translate("Index", other));
    EXPECT_EQ("x=1", other[0]);
}

// Reads the dependency between v_cust and cust from both ends: from the view to what it uses, and
// from the table to what uses it.
TEST_F(IfxCatalog, DependenciesOfAView)
{
    Ref<TVNTInformix> c = Fixture();
    auto run = [&](bool from, int id, int kindCode) {
        TVNTStmtHandle h = nullptr;
        EXPECT_EQ(0, from ? c->PrepFromDep(h) : c->PrepToDep(h));
        // The id alone is not enough, as the kind code is bound with it. Here 11 goes with the
        // view and 1 with the table; the view's id under code 1 finds nothing.
        EXPECT_EQ(0, from ? c->SetFromDep(h, std::to_string(id), kindCode) : c->SetToDep(h, std::to_string(id), kindCode));
        EXPECT_EQ(0, c->OpenPrepared(h));
        const TData rows = Fetched(c.get());
        c->ClosePrepared(h);
        c->UnPrepareStmt(h);
        std::vector<std::string> names;
        for (std::size_t r = 1; r < rows.size(); ++r)
            names.push_back(TrimEx(rows[r][1]) + ":" + TrimEx(rows[r][2]));
        return names;
    };
    const int view = TabId(c.get(), "v_cust"), cust = TabId(c.get(), "cust");
    EXPECT_THAT(run(true, view, 11), ElementsAre("cust:TABLE"));
    EXPECT_THAT(run(false, cust, 1), ElementsAre("v_cust:VIEW"));
    EXPECT_TRUE(run(true, view, 1).empty()) << "kind code 1 binds T";
}

TEST_F(IfxCatalog, ObjectResultSets)
{
    Ref<TVNTInformix> c = Fixture();
    auto header = [&](const std::string &kind, const std::string &name, int expectCode = 0) {
        const int code = c->ShowDBObjects(kind, name);
        EXPECT_EQ(expectCode, code) << kind << " " << name;
        // After a failure there is no result to read, so one empty row stands in and rows[0] below
        // stays valid.
        const TData rows = code == 0 ? Fetched(c.get()) : TData(1);
        return rows[0];
    };
    EXPECT_THAT(header("Feld", "orders"),
                ElementsAre("colname", "tabname", "colno", "coltype", "collength", "colmin", "colmax", "type",
                            "default", "extname", "extended_id"));
    EXPECT_THAT(header("Trigger", "trg_upd"), Contains("collation"));
    EXPECT_THAT(header("Synonym", ""), Contains("exttabname"));
    EXPECT_THAT(header("Sequence", "seq1"), Contains("restart_val"));
    EXPECT_THAT(header("Index", "orders"), Contains("part2"));
    EXPECT_THAT(header("Func_Proc", "twin"), Contains("params"));
    EXPECT_THAT(header("Proc_Proc", "twin"), Contains("numargs"));
    EXPECT_THAT(header("View", ""), Contains("tabtype"));
    header("Func_Proc", "no_such_function", 100);
    header("DBEvent", "x", 4);

    // User tables show their dbspace, system tables "_".
    ASSERT_EQ(0, c->ShowDBObjects("Tabelle", std::string()));
    const TData tables = Fetched(c.get());
    std::map<std::string, std::string> spaces;
    // The dbspace is taken as the last column, so a column appended to this result would break the
    // check.
    for (std::size_t r = 1; r < tables.size(); ++r)
        spaces[TrimEx(tables[r][0])] = TrimEx(tables[r].back());
    EXPECT_EQ("_", spaces["systables"]);
    EXPECT_NE("_", spaces["cust"]);
    // Needed beside the check above: if cust were absent from the result, the map would give an
    // empty string, which also differs from "_".
    EXPECT_FALSE(spaces["cust"].empty());
}

// These methods append to rows, each with a header of its own, so rows is cleared wherever the
// next check counts from row 0.
TEST_F(IfxCatalog, RowQueries)
{
    Ref<TVNTInformix> c = Fixture();
    std::string message;
    TData rows;
    const std::string name = "Orders";
    EXPECT_EQ(0, c->ShowTables("", &name, rows, message)) << message;
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ("orders", ifxcat::TrimRight(ifxcat::Cell(rows, 1, "tabname")));
    rows.clear();
    EXPECT_EQ(0, c->ShowTable(m_db + ":", TabId(c.get(), "orders"), rows, message)) << message;
    EXPECT_EQ("orders", ifxcat::TrimRight(ifxcat::Cell(rows, 1, "tabname")));
    // Appended, not replaced.
    EXPECT_EQ(0, c->ShowTable("", TabId(c.get(), "cust"), rows, message));
    // Two calls with a header and one data row each make 2 + 2 = 4.
    EXPECT_EQ(4u, rows.size());
    rows.clear();
    EXPECT_EQ(0, c->ShowIndex(TabId(c.get(), "orders"), rows, message)) << message;
    // 0 can mean "not found" because row 0 is the header.
    std::size_t ix = 0;
    for (std::size_t r = 1; r < rows.size(); ++r)
        if (ifxcat::TrimRight(ifxcat::Cell(rows, r, "idxname")) == "ix_ord")
            ix = r;
    ASSERT_GT(ix, 0u);
    // The index is on (qty desc, oid). qty is column 3 of orders and descending, which gives -3;
    // oid is column 1 and ascending, which gives 1.
    EXPECT_EQ("-3", ifxcat::Cell(rows, ix, "part1"));
    EXPECT_EQ("1", ifxcat::Cell(rows, ix, "part2"));
    EXPECT_GE(ifxcat::FindField("indexkeys", rows), 0);
    EXPECT_GE(ifxcat::FindField("am_name", rows), 0);
    rows.clear();
    const std::string none = "nothing";
    EXPECT_EQ(1, c->ShowFullFields("orders", &none, rows, message));
    EXPECT_EQ(1u, rows.size()) << "only the header row";
    TStringList description;
    rows.clear();
    EXPECT_EQ(1, c->SendCmdResult("select tabname from systables where tabid < 0", rows, &description, message, false));
    EXPECT_EQ("###### FIELDS: ######", description[0]);
    EXPECT_EQ(2, description.Count()) << "no closing lines without rows";
}

// Maps catalogue type codes to SQL text and back, on a connection that was never opened.
TEST_F(IfxCatalog, TypeTexts)
{
    Ref<TVNTInformix> c = NewConnection();
    struct Case {
        int type, length, xid;
        const char *text;
    };
    // Precision sits in the high byte of the length and scale in the low one: 4098 = 16 * 256 + 2
    // gives (16,2). A low byte of 255 means no scale, so 4351 gives decimal(16). 0x105 is type 5
    // with the 0x100 bit for NOT NULL. For varchar the low byte is the maximum and the high byte
    // the reserve: 2815 = 10 * 256 + 255. The length is a signed 16-bit value, so -14081 stands
    // for 51455 = 200 * 256 + 255. char and lvarchar store one more than they show.
    const Case cases[] = {
        {0x105, 4098, 0, "decimal(16,2) NOT NULL"},
        {5, 4351, 0, "decimal(16)"},
        {13, 2815, 0, "varchar(255,10)"},
        {13, -14081, 0, "varchar(255,200)"},
        {0, 11, 0, "char(10)"},
        {8, 2050, 0, "money(8,2)"},
        {10, 3594, 0, "datetime YEAR TO SECOND"},
        {41, 0, 10, "BLOB"},
        {40, 501, 1, "LVARCHAR(500)"},
        {2, 4, 0, "integer"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(k.text, c->TypeToFieldType(k.type, k.length, k.xid)) << k.text;
    EXPECT_EQ(3, c->StringToFieldtype("DOUBLE PRECISION"));
    EXPECT_EQ(9, c->StringToFieldtype("uuid"));
    // Code 0 is char and 13 varchar, as in the table above. The longer name begins with the
    // shorter one, so a match on the first word alone would give the wrong type.
    EXPECT_EQ(0, c->StringToFieldtype("Character"));
    EXPECT_EQ(13, c->StringToFieldtype("character varying"));
}

TEST_F(IfxCatalog, SystemTablesViewsAndCounts)
{
    Ref<TVNTInformix> c = Fixture();
    // Informix numbers user tables from 100, so 5 and 150 lie on either side of the limit.
    EXPECT_TRUE(c->IsSystable(5));
    EXPECT_FALSE(c->IsSystable(150));
    EXPECT_TRUE(c->IsSystable(std::string("informix.systables")));
    EXPECT_FALSE(c->IsSystable(std::string("cust")));
    EXPECT_FALSE(c->IsSystable(std::string("x' or '1'='1")));
    std::string message;
    EXPECT_TRUE(c->IsView("", TabId(c.get(), "v_cust"), message));
    EXPECT_FALSE(c->IsView("", TabId(c.get(), "cust"), message));
    std::string count;
    // The three counting methods must agree on the single row that the fixture inserts into
    // orders.
    EXPECT_EQ(0, c->GetRecordCount("orders", count, message));
    EXPECT_EQ("1", count);
    EXPECT_EQ(1, c->TableRowCount("orders"));
    std::int64_t n = 0;
    EXPECT_EQ(0, c->CountTableRecords(TabId(c.get(), "orders"), n));
    EXPECT_EQ(1, n);
    Ref<IVNTDetailData> r = c->NewRecord("Tabelle");
    // A row count held in the record is used as it is: orders has one row, yet 250 comes back.
    // With -1 the method counts the table named in TabName, and a null record gives 0.
    r->SetValueByName("NRows", "250");
    EXPECT_EQ(250, c->TabRowCount(r.get()));
    r->SetValueByName("NRows", "-1");
    r->SetValueByName("TabName", "orders");
    EXPECT_EQ(1, c->TabRowCount(r.get()));
    EXPECT_EQ(0, c->TabRowCount(nullptr));

    Ref<TVNTInformix> other = NewConnection();
    ASSERT_EQ(0, other->connect("", 0));
    // This query has a lasting effect: the connection had selected no database and afterwards
    // works in the one named before the colon.
    EXPECT_TRUE(other->IsSystable(std::string(m_db + ":informix.systables"))) << "selects the named database";
    std::string current;
    other->GetCurDatabase(current);
    EXPECT_EQ(m_db, current);
}

// Each version gate on both sides: the stand-in reports the version its
// server folder's server.cfg names.
TEST_F(IfxCatalog, VersionGates)
{
    Ref<TVNTInformix> v7 = OnVersion("IBM Informix Dynamic Server Version 7.31.UD1");
    Ref<TVNTInformix> v94 = OnVersion("IBM Informix Dynamic Server Version 9.40.UC1");
    Ref<TVNTInformix> v11 = OnVersion("IBM Informix Dynamic Server Version 11.50.UC9");
    for (TVNTInformix *c : {v7.get(), v94.get(), v11.get()}) {
        Exec(c, "create table t1 (a integer, b varchar(20))");
        Exec(c, "create index i1 on t1 (a)");
        Exec(c, "create procedure p1() end procedure");
    }
    EXPECT_EQ(731, v7->GetServerVersionInt());
    // Going by the masks, a newer server adds bits and loses none: 0x3AFE is 0x38E6 plus 0x0218.
    // For routines, 9.40 adds 0x8000 to 0x7FFB and 11.50 adds 0x0004 to that.
    EXPECT_EQ(0x38E6u, v7->GetObjects().ToInt());
    EXPECT_EQ(0x3AFEu, v94->GetObjects().ToInt());
    EXPECT_EQ(0x7FFBu, v7->GetProcFunctions().ToInt());
    EXPECT_EQ(0xFFFBu, v94->GetProcFunctions().ToInt());
    EXPECT_EQ(0xFFFFu, v11->GetProcFunctions().ToInt());

    TStringList funcs;
    funcs.Add("kept");
    // Code 0 with the old entry still in place, so a caller that reuses a list must empty it
    // first.
    EXPECT_EQ(0, v7->ListDBFunctions("", funcs, 11));
    EXPECT_THAT(Entries(funcs), ElementsAre("kept")) << "no functions before 9.00";
    TStringList procs;
    EXPECT_EQ(0, v7->ListDBProcedures("", procs, 11));
    EXPECT_THAT(Entries(procs), ElementsAre("'informix'.p1")) << "no parameter types before 9.00";
    EXPECT_EQ(0, v94->ListDBProcedures("", procs, 11));
    EXPECT_THAT(Entries(procs), ElementsAre("'informix'.p1()"));

    std::string message;
    TData rows;
    EXPECT_EQ(0, v7->ShowFullFields("t1", nullptr, rows, message)) << message;
    // The older server has no such columns, but the result still carries them with neutral values,
    // so readers can ask for them by name on any of the versions tested.
    EXPECT_EQ("", ifxcat::Cell(rows, 1, "extname"));
    EXPECT_EQ("0", ifxcat::Cell(rows, 1, "extended_id"));
    rows.clear();
    EXPECT_EQ(0, v7->ShowIndex(TabId(v7.get(), "t1"), rows, message)) << message;
    // The index result does differ by version. FindField gives -1 for an absent column, and
    // callers must test for that before using the position.
    EXPECT_EQ(-1, ifxcat::FindField("indexkeys", rows));
    EXPECT_EQ("1", ifxcat::Cell(rows, 1, "part1"));
    rows.clear();
    EXPECT_EQ(0, v94->ShowIndex(TabId(v94.get(), "t1"), rows, message)) << message;
    EXPECT_GE(ifxcat::FindField("indexkeys", rows), 0);
    EXPECT_EQ(-1, ifxcat::FindField("pagesize", rows)) << "page size column from 9.50";
    rows.clear();
    EXPECT_EQ(0, v11->ShowIndex(TabId(v11.get(), "t1"), rows, message)) << message;
    EXPECT_GE(ifxcat::FindField("pagesize", rows), 0);

    // The procedure of ShowDBObjects reads the columns an older server has.
    EXPECT_EQ(0, v7->ShowDBObjects("Proc_Proc", std::string("p1")));
    // ShowDBObjects leaves its result open on the connection, and v7 is used again in the loop
    // below.
    v7->Close();
    // The information statement of a table: size from the page size column from 9.50.
    for (TVNTInformix *c : {v7.get(), v94.get(), v11.get()}) {
        EXPECT_EQ(0, c->GetInfo("Tabelle", TabId(c, "t1"))) << c->GetServerVersionInt();
        c->Close();
    }
    int id = 0;
    // A 9.40 server is new enough to tell functions from procedures, and p1 must still be found as
    // a procedure there.
    EXPECT_EQ(0, v94->GetIdProc("p1", "", id));
    EXPECT_GT(id, 0);
}

} // namespace
} // namespace vnt::test
