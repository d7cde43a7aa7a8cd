// Transactions and isolation of the Informix engine on databases without log,
// with log and ANSI, and the kept prepared statements with their parameters.
#include "ifx_engine_fixture.h"

using namespace vnt;
using namespace vnt::test;

namespace ifx_transaction_test {

// Runs statements through a real connection and judges each result by return codes, by the text
// the connection reports and by what a later select finds in the table. The connections come from
// the fixture's Connected, whose argument picks the log mode of the database. For kept statements
// the order is PrepareStmt, AddParam for each question mark, SetParam, OpenPrepared, ClosePrepared
// and at the end UnPrepareStmt; set, open and close may repeat on one handle. Rows of an opened
// kept select are read through the connection's own FetchNext and FieldValue, so the connection's
// current result is state that both ways of querying share.
class IfxTransactionTest : public IfxEngineTest {};

// Takes anything that may follow "from", so callers also pass a table with a where clause. A
// failed select gives -1, which no expected count equals, so an error can't pass for an empty
// table.
int count(IVNTConnection *c, const std::string &table)
{
    TData rows;
    TStringList info;
    if (c->SelectResult("select count(*) from " + table, rows, info) != 0 || rows.size() < 2)
        return -1;
    // Row 0 of a SelectResult is not data; the single count stands in the first column of row 1.
    return std::atoi(rows[1][0].c_str());
}

} // namespace ifx_transaction_test
using namespace ::ifx_transaction_test;

// Each case fixes the codes of begin, second begin and rollback, and whether the insert between
// them is undone. Without log both begins and the rollback give -256 and the row stays, so the
// final count is 1; in the other two modes it is 0.
TEST_F(IfxTransactionTest, BeginAndRollbackByLogMode)
{
    const struct {
        const char *log;
        int begin, secondBegin, rollback;
        bool rolledBack;
    } cases[] = {
        // without log there are no transactions at all
        {"", -256, -256, -256, false},
        // a second begin on a logged database is the server's -535
        {"with log", 0, -535, 0, true},
        // an ANSI database is always in a transaction: a begin is no error
        {"with log mode ansi", 0, 0, 0, true},
    };
    for (const auto &k : cases) {
        Ref<TVNTInformix> c = Connected(k.log);
        Exec(c.get(), "create table t (a integer)");
        std::string message;
        // Ends the transaction that holds the create table, so that the later rollback takes back
        // only the insert. If the table went too, count would give -1 instead of 0.
        if (c->IsANSI())
            c->Commit();
        EXPECT_EQ(k.begin, c->StartTransaction(message)) << k.log;
        EXPECT_TRUE(c->InTransaction()) << "set by a begin whatever its result";
        EXPECT_EQ(k.secondBegin, c->StartTransaction(message)) << k.log << ", second begin";
        c->ExecDirect("insert into t values (1)");
        EXPECT_EQ(k.rollback, c->Rollback(message)) << k.log;
        // The flag is cleared even where the rollback itself returned -256, just as the failed
        // begin had set it.
        EXPECT_FALSE(c->InTransaction());
        EXPECT_EQ(k.rolledBack ? 0 : 1, count(c.get(), "t")) << k.log;
    }
}

TEST_F(IfxTransactionTest, CommitKeepsAndRollbackWithoutTransactionIsAnError)
{
    Ref<TVNTInformix> c = Connected("with log");
    Exec(c.get(), "create table t (a integer)");
    int counter = 0;
    ASSERT_EQ(0, c->TxStart(counter));
    Exec(c.get(), "insert into t values (1)");
    EXPECT_EQ(0, c->TxCommit());
    EXPECT_EQ(1, count(c.get(), "t"));
    std::string message;
    // TxCommit has closed the transaction, so on this logged database the rollback has nothing to
    // end and the server's -255 comes back as the return value.
    EXPECT_EQ(-255, c->Rollback(message)) << "no transaction is open";
    std::string text;
    c->GetErrorText(text);
    // Position 0 means the error text must begin with the code, not merely contain it.
    EXPECT_EQ(0u, text.find("-255 SQL error: "));
}

TEST_F(IfxTransactionTest, DisconnectRollsBackAnOpenTransaction)
{
    Ref<TVNTInformix> c = Connected("with log");
    // Created before TxStart and so outside the transaction: the table survives the disconnect,
    // and the count at the end can be 0 rather than -1.
    Exec(c.get(), "create table t (a integer)");
    int counter = 0;
    ASSERT_EQ(0, c->TxStart(counter));
    Exec(c.get(), "insert into t values (1)");
    EXPECT_EQ(0, c->Disconnect());
    EXPECT_EQ("", c->ConnName());
    // The same object connects again after its Disconnect, so the count is read in a new session.
    ASSERT_EQ(0, c->connect(m_db, 0));
    EXPECT_EQ(m_db, c->CurrentDatabase());
    EXPECT_EQ(0, count(c.get(), "t"));
}

TEST_F(IfxTransactionTest, IsolationIsSentOnlyToLoggedDatabases)
{
    Ref<TVNTInformix> unlogged = Connected("");
    unlogged->SetIsolation(2);
    EXPECT_EQ("", CmdInfo(unlogged.get()));
    // The requested 2 is not taken over on a database without log: no statement goes out and the
    // level still reads 1.
    EXPECT_EQ(1, unlogged->GetIsolation());

    Ref<TVNTInformix> logged = Connected("with log");
    // Deselects the database first, so that the SelectDB after it is a real change and sets the
    // level anew.
    ASSERT_EQ(0, logged->SelectDB(""));
    EXPECT_EQ("", logged->CurrentDatabase());
    ASSERT_EQ(0, logged->SelectDB(m_db));
    EXPECT_EQ(3, logged->GetIsolation()) << "selecting a database asks for repeatable read";
    logged->SetIsolation(2);
    EXPECT_EQ("set isolation to cursor stability\n", CmdInfo(logged.get()));
    EXPECT_EQ(2, logged->GetIsolation());
    logged->SetIsolation(2);
    // The level is already 2, so asking for it again sends no statement.
    EXPECT_EQ("", CmdInfo(logged.get()));
}

TEST_F(IfxTransactionTest, KeptPreparedStatementsWithParameters)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table p (a integer, b varchar(20), d decimal(8,2), t datetime year to second)");
    Exec(c.get(), "insert into p values (1, 'one', 1.5, '2020-01-02 03:04:05')");
    Exec(c.get(), "insert into p values (2, 'two', 2.5, '2021-01-02 03:04:05')");
    // The object's own result set stays untouched by preparing a kept statement.
    ASSERT_EQ(0, c->Select("select a from p order by a"));
    // Stops on the first of two rows, leaving the connection's own result half read while the kept
    // statement is prepared.
    ASSERT_EQ(0, c->FetchNext());

    TVNTStmtHandle h = nullptr;
    ASSERT_EQ(0, c->PrepareStmt("select b, d from p where a = ? and b <> ?", h, 2));
    ASSERT_NE(nullptr, h);
    // Parameter indexes start at 0, so with two parameters 0 and 1 are valid and 2 is refused with
    // 39.
    EXPECT_EQ(39, c->AddParam(h, 2, "x", 2)) << "index equal to the count";
    EXPECT_EQ(0, c->AddParam(h, 0, "a", 2));
    EXPECT_EQ(0, c->AddParam(h, 1, "b", 13));

    std::string own;
    bool isNull = false;
    // Must go on to the second row of the select opened before PrepareStmt; a lost or restarted
    // cursor would not give "2".
    ASSERT_EQ(0, c->FetchNext());
    c->FieldValue(1, own, isNull, nullptr);
    EXPECT_EQ("2", own);
    c->Close();

    // The repeated "1" shows that a value used before still works after another one has been sent.
    for (const char *a : {"1", "2", "1"}) {
        EXPECT_EQ(0, c->SetParam(h, 0, a));
        // Longer than the varchar(20) column and different from both stored texts, so the second
        // condition is true for each row and only the first parameter picks the row.
        EXPECT_EQ(0, c->SetParam(h, 1, "a much longer text than the first"));
        ASSERT_EQ(0, c->OpenPrepared(h)) << CmdInfo(c.get());
        ASSERT_EQ(0, c->FetchNext()) << a;
        std::string b, d;
        c->FieldValue(1, b, isNull, nullptr);
        c->FieldValue(2, d, isNull, nullptr);
        EXPECT_EQ(std::string(a) == "1" ? "one" : "two", b);
        // FieldValue writes the decimal with a comma and the two places of decimal(8,2), so the
        // stored 1.5 reads "1,50".
        EXPECT_EQ(std::string(a) == "1" ? "1,50" : "2,50", d);
        EXPECT_EQ(0, c->ClosePrepared(h));
        // a parameter added again gets a new buffer
        EXPECT_EQ(0, c->AddParam(h, 1, "b", 13));
    }
    // An unset parameter stays NULL: nothing equals NULL.
    ASSERT_EQ(0, c->AddParam(h, 0, "a", 2));
    ASSERT_EQ(0, c->SetParam(h, 0, ""));
    ASSERT_EQ(0, c->OpenPrepared(h));
    // The open succeeds and the fetch reports 1 for no row, which differs from an error at the
    // open.
    EXPECT_EQ(1, c->FetchNext());
    EXPECT_EQ(0, c->ClosePrepared(h));

    EXPECT_EQ(0, c->UnPrepareStmt(h));
    // UnPrepareStmt resets the caller's handle. With a null handle ClosePrepared still returns 0,
    // while SetParam returns 35.
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(0, c->ClosePrepared(nullptr));
    EXPECT_EQ(35, c->SetParam(nullptr, 0, "1"));
}

TEST_F(IfxTransactionTest, KeptPreparedInsertStoresItsParameters)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table k (a integer, b varchar(20))");
    TVNTStmtHandle h = nullptr;
    ASSERT_EQ(0, c->PrepareStmt("insert into k values (?, ?)", h, 2));
    ASSERT_EQ(0, c->AddParam(h, 0, "a", 2));
    ASSERT_EQ(0, c->AddParam(h, 1, "b", 13));
    // Each run inserts the values set for it; an empty value after an earlier
    // one is NULL.
    const struct {
        const char *a, *b;
    } runs[] = {{"1", "one"}, {"2", "two"}, {"3", ""}};
    for (const auto &r : runs) {
        ASSERT_EQ(0, c->SetParam(h, 0, r.a));
        ASSERT_EQ(0, c->SetParam(h, 1, r.b));
        // For an insert the open is what runs the statement; there is nothing to fetch before the
        // close.
        ASSERT_EQ(0, c->OpenPrepared(h)) << CmdInfo(c.get());
        EXPECT_EQ(0, c->ClosePrepared(h));
    }
    EXPECT_EQ(0, c->UnPrepareStmt(h));
    TData rows;
    TStringList desc;
    ASSERT_EQ(0, c->SelectResult("select a, b from k where b is not null order by a", rows, desc));
    // Two data rows after row 0; the third run is missing here because its b is NULL.
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ((std::vector<std::string>{"1", "one"}), (std::vector<std::string>{rows[1][0], rows[1][1]}));
    EXPECT_EQ((std::vector<std::string>{"2", "two"}), (std::vector<std::string>{rows[2][0], rows[2][1]}));
    TData nulls;
    ASSERT_EQ(0, c->SelectResult("select a from k where b is null", nulls, desc));
    ASSERT_EQ(2u, nulls.size()) << "the empty value is NULL, not the earlier one";
    EXPECT_EQ("3", nulls[1][0]);
}

// Each value through a kept INSERT, judged by the server's own comparison with
// the literal it reads the same value from; a value the server would not take is
// refused by SetParam and by the open, and nothing is stored.
TEST_F(IfxTransactionTest, KeptPreparedInsertStoresWhatTheServerReadsOrRefuses)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table v (id integer, d date, m decimal(10,2), b boolean, i integer, s smallint, f float, "
                  "e int8, t varchar(20))");
    const struct {
        const char *column;
        // Handed to AddParam as it stands and not derived from the column, which lets the boolean
        // column be tried with both 165 and 45.
        int type;
        const char *value;
        const char *literal; // nullptr: refused
    } cases[] = {
        {"d", 7, "28.02.2024", "'28.02.2024'"},
        {"d", 7, "29.02.2024", "'29.02.2024'"},
        {"d", 7, "29.02.2023", nullptr},
        {"d", 7, "kein Datum", nullptr},
        {"m", 5, "12.5", "12.50"},
        {"m", 5, "-0.01", "-0.01"},
        {"m", 5, "abc", nullptr},
        {"m", 5, "1.2.3", nullptr},
        {"b", 165, "t", "'t'"},
        {"b", 165, "T", "'t'"},
        {"b", 165, "true", "'t'"},
        {"b", 165, "1", "'t'"},
        {"b", 165, "f", "'f'"},
        {"b", 165, "F", "'f'"},
        {"b", 165, "false", "'f'"},
        {"b", 165, "0", "'f'"},
        {"b", 165, "yes", nullptr},
        {"b", 45, "T", "'t'"},
        {"b", 45, "x", nullptr},
        {"i", 2, "42", "42"},
        {"i", 2, " -7 ", "-7"},
        {"i", 2, "2147483647", "2147483647"},
        {"i", 2, "2147483648", nullptr},
        {"i", 2, "12abc", nullptr},
        {"i", 2, "abc", nullptr},
        {"s", 1, "-32767", "-32767"},
        {"s", 1, "-32768", nullptr}, // the server's NULL of a SMALLINT
        {"s", 1, "70000", nullptr},
        {"f", 3, "1.5", "1.5"},
        {"f", 3, "x", nullptr},
        {"e", 17, "5000000000", "5000000000"},
        {"e", 17, "5e9", nullptr},
        {"t", 13, "it's", "'it''s'"},
    };
    // Gives each case its own row, so a count by id sees only what that case stored.
    int id = 0;
    for (const auto &k : cases) {
        ++id;
        const std::string what = std::string(k.column) + " '" + k.value + "'";
        TVNTStmtHandle h = nullptr;
        ASSERT_EQ(0, c->PrepareStmt(std::string("insert into v (id, ") + k.column + ") values (?, ?)", h, 2));
        ASSERT_EQ(0, c->AddParam(h, 0, "id", 2));
        ASSERT_EQ(0, c->AddParam(h, 1, k.column, k.type));
        ASSERT_EQ(0, c->SetParam(h, 0, std::to_string(id)));
        // The results are kept and judged only after the handle is closed and released, so a
        // refused value doesn't leave a statement behind.
        const int set = c->SetParam(h, 1, k.value);
        const int open = c->OpenPrepared(h);
        c->ClosePrepared(h);
        EXPECT_EQ(0, c->UnPrepareStmt(h));
        if (!k.literal) {
            EXPECT_NE(0, set) << what;
            EXPECT_NE(0, open) << what;
            EXPECT_EQ(0, count(c.get(), "v where id = " + std::to_string(id))) << what << ": nothing stored";
            continue;
        }
        EXPECT_EQ(0, set) << what;
        EXPECT_EQ(0, open) << what << ": " << CmdInfo(c.get());
        // The server does the comparing. For " -7 " the condition ends in "i = -7", and a count of
        // 1 means the row exists and holds that value.
        EXPECT_EQ(1, count(c.get(), "v where id = " + std::to_string(id) + " and " + k.column + " = " + k.literal))
            << what << " stored as " << RowsOf(c.get(), "select * from v where id = " + std::to_string(id)).at(0);
    }
}

// A kept INSERT run again without new values sends every value of the run
// before, text as well as numbers; a refused value stops the runs until a good
// one replaces it.
TEST_F(IfxTransactionTest, KeptPreparedInsertRunAgainSendsThePreviousValues)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table r (i integer, m decimal(8,2), t varchar(30), c char(5), d date, b boolean)");
    TVNTStmtHandle h = nullptr;
    ASSERT_EQ(0, c->PrepareStmt("insert into r values (?, ?, ?, ?, ?, ?)", h, 6));
    const int types[] = {2, 5, 13, 0, 7, 165};
    const char *const values[] = {"1", "2.5", "some longer text", "ab", "01.02.2003", "t"};
    // The index p ties together the question mark, its type and its value, so both arrays must
    // keep the column order of r.
    for (int p = 0; p < 6; ++p) {
        ASSERT_EQ(0, c->AddParam(h, p, "p" + std::to_string(p), types[p]));
        ASSERT_EQ(0, c->SetParam(h, p, values[p]));
    }
    for (int run = 0; run < 3; ++run) {
        ASSERT_EQ(0, c->OpenPrepared(h)) << run << ": " << CmdInfo(c.get());
        EXPECT_EQ(0, c->ClosePrepared(h));
    }
    // Leaves out i, so the same condition serves the rows with 1 and the later one with 2. The
    // blanks that pad 'ab' in the char(5) column don't matter to the comparison.
    const std::string same = "r where m = 2.5 and t = 'some longer text' and c = 'ab' and d = '01.02.2003' and b = 't'";
    EXPECT_EQ(3, count(c.get(), same + " and i = 1")) << RowsOf(c.get(), "select * from r").back();

    EXPECT_NE(0, c->SetParam(h, 0, "x"));
    // The open must fail instead of falling back on the 1 accepted earlier; the count of 3 below
    // confirms that no row was added.
    EXPECT_NE(0, c->OpenPrepared(h));
    c->ClosePrepared(h);
    EXPECT_EQ(3, count(c.get(), "r"));
    // Replaces only the first parameter; the other five still carry the values set before the
    // first run, as the count with i = 2 shows.
    ASSERT_EQ(0, c->SetParam(h, 0, "2"));
    ASSERT_EQ(0, c->OpenPrepared(h)) << CmdInfo(c.get());
    EXPECT_EQ(0, c->ClosePrepared(h));
    EXPECT_EQ(1, count(c.get(), same + " and i = 2"));
    EXPECT_EQ(0, c->UnPrepareStmt(h));
}

TEST_F(IfxTransactionTest, LargeObjectWritesAndTheirNullForms)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table l (id integer, t text, b byte, cl clob)");
    Exec(c.get(), "insert into l (id) values (1)");
    StmtLog log;
    log.Attach(c.get());
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    const std::string bytes("\x00\xff\x10", 3);
    ASSERT_EQ(0, c->WriteBlob("l", "b", "id = 1", bytes, false, 11));
    ASSERT_EQ(0, c->WriteBlob("l", "t", "id = 1", "text value", false, 12));
    ASSERT_EQ(0, c->WriteSmartBlob("l", "cl", "id = 1", "clob value", false, 171));
    TData rows;
    TStringList info;
    ASSERT_EQ(0, c->SelectResult("select t, b, cl from l", rows, info));
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ((TDataRow{"text value", bytes, "clob value"}), rows[1]);

    // Takes out the entries of the writes above, so that the last entry read next belongs to the
    // NULL write.
    log.Take();
    // Here the flag before the type asks for NULL; the WriteBlob below reaches the same with the
    // flag false and an empty value.
    ASSERT_EQ(0, c->WriteSmartBlob("l", "cl", "id = 1", "", true, 171));
    auto entries = log.Take();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(27, entries.back().kind);
    EXPECT_EQ("update l set cl=NULL where id = 1", entries.back().text);
    ASSERT_EQ(0, c->WriteBlob("l", "t", "id = 1", "", false, 12)) << "an empty value writes NULL";
    rows.clear();
    ASSERT_EQ(0, c->SelectResult("select count(*) from l where t is null and cl is null", rows, info));
    EXPECT_EQ("1", rows[1][0]);
    // Names that are no names do not reach the statement.
    EXPECT_NE(0, c->WriteBlob("l; drop table l", "t", "id = 1", "x", false, 12));
    // The table still exists and holds its one row, so the drop in the name was not run.
    EXPECT_EQ(1, count(c.get(), "l"));
}
