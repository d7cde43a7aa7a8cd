// The stand-in's SQL, structure-aware: statements glued from dialect pieces
// the input's bytes choose (DDL, table rebuilds, object modes, routines,
// queries over the catalogue), run and fetched inside a transaction that is
// then rolled back. Each statement succeeds or fails with a code; afterwards
// the rows and the catalogue are exactly as before.
#include "fuzz/fuzz_check.h"
#include "fuzz/ifx_fuzz_server.h"

#include "vntifx.h"

#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using vnt::fuzz::Must;
using vnt::fuzz::Number;

// Consumes the fuzz input front to back, so the same bytes always build the same statements. An
// exhausted input yields 0 instead of failing, which lets a statement begun on the last byte be
// finished with the first entry of each remaining list.
struct Reader {
    const std::uint8_t *data;
    std::size_t size;
    std::uint8_t Byte() { return size ? (--size, *data++) : 0; }
    bool Done() const { return size == 0; }
    // N is deduced from the array, so a list can grow without touching this code. One byte
    // chooses, so only the first 256 entries could be reached, and a changed length makes stored
    // inputs pick other entries.
    template <std::size_t N>
    const char *Pick(const char *const (&list)[N]) { return list[Byte() % N]; }
};

// The set-up creates guard, child and v_guard; kid exists only after case 6 of Statement has
// succeeded earlier in the same input.
const char *const kTables[] = {"guard", "child", "v_guard", "kid", "nowhere", "systables", "syscolumns"};
const char *const kColumns[] = {"id", "txt", "n", "d", "ref", "*", "count(*)", "tabname", "x", "rowid"};
const char *const kTypes[] = {"integer", "char(5)", "varchar(20,4)", "decimal(8,2)", "date", "serial(10)",
                              "datetime year to day", "interval day(3) to second", "boolean", "int8", "lvarchar",
                              "money(6)", "float", "smallint", "nchar(3)"};
// Values are pasted in whatever the column's type, so mismatches, an integer too large for 64 bits
// and unbound placeholders are intended input. The dotted date relies on the DBDATE setting made
// at start-up.
const char *const kValues[] = {"1", "-1", "0", "2147483647", "'x'", "''", "null", "1.5", "'31.12.1999'", "'t'",
                               "datetime(1999-12-31) year to day", "interval(1 10:00:00) day to second", "today",
                               "user", "current", "'a''b'", "99999999999999999999", ":a", "?"};
// Each non-empty entry brings its own leading space because it is appended directly; the empty one
// leaves the clause out.
const char *const kConditions[] = {"", " where id = 1", " where txt matches 'e*'", " where n > 1",
                                   " where id in (select ref from child)", " where d is null", " where 1 = 0"};
// The empty mode yields a SET statement that stops after the table name.
const char *const kModes[] = {"enabled", "disabled", "filtering", ""};
const char *const kKinds[] = {"constraints", "indexes", "triggers", "constraints, indexes, triggers"};

// Five picks and then the kind byte are read for every statement, even where the chosen kind
// ignores some of them, so the kind is always the sixth byte. Bytes 0, 0, 0, 0, 1, 5 give "delete
// from guard where id = 1". Some kinds read one or two bytes more.
std::string Statement(Reader &r)
{
    const std::string table = r.Pick(kTables), column = r.Pick(kColumns), type = r.Pick(kTypes);
    const std::string value = r.Pick(kValues), where = r.Pick(kConditions);
    // The modulus must equal the number of kinds: 0 to 20 have their own case and 21 falls to
    // default. A new case needs a higher modulus to be reached.
    switch (r.Byte() % 22) {
    case 0: return "select " + column + " from " + table + where;
    case 1: return "select first 2 " + column + ", " + r.Pick(kColumns) + " from " + table + where + " order by 1";
    case 2: return "insert into guard (txt, n, d) values (" + value + ", " + r.Pick(kValues) + ", " + r.Pick(kValues) + ")";
    case 3: return "insert into child values (" + value + ", " + r.Pick(kValues) + ")";
    case 4: return "update " + table + " set " + column + " = " + value + where;
    case 5: return "delete from " + table + where;
    case 6: return "create table kid (id " + type + " default " + value + ", ref integer references guard)";
    case 7: return "alter table " + table + " add (" + r.Pick(kColumns) + " " + type + " before " + column + ")";
    case 8: return "alter table " + table + " modify (" + column + " " + type + (r.Byte() % 2 ? " not null" : "") + ")";
    case 9: return "alter table " + table + " drop (" + column + ")";
    case 10: return "drop table " + table;
    case 11: return std::string("set ") + r.Pick(kKinds) + " for " + table + " " + r.Pick(kModes);
    case 12: return "alter table " + table + " add constraint " +
                    (r.Byte() % 2 ? "primary key (" + column + ")" : "unique (" + column + ")") + " constraint k_fz";
    case 13: return "alter table child add constraint foreign key (ref) references " + table + " (" + column + ")";
    case 14: return "create view v_fz as select " + column + " from " + table + where;
    case 15: return "create index ix_fz on " + table + " (" + column + ")";
    case 16: return "create procedure p_fz(a " + type + ") returning integer; define i integer; let i = 0;"
                    " if a is null then let i = 1; end if foreach select id into i from guard end foreach"
                    " return i; end procedure";
    // Can find p_fz only if case 16 succeeded earlier in the same input, since the rollback
    // removes the routine.
    case 17: return "execute function p_fz(" + value + ")";
    case 18: return "create trigger t_fz insert on " + table + " referencing new as n for each row"
                    " (update guard set n = n.id" + where + ")";
    case 19: return "rename column " + table + "." + column + " to " + r.Pick(kColumns);
    case 20: return "create table \"app\"." + table + " (a " + type + ", primary key (a), primary key (a))";
    default: return "select " + value + " from systables where tabid = 1";
    }
}

// Condenses rows and catalogue into one comparable string; after the set-up it starts "3;6;8;2;"
// for three guard rows, ids 1+2+3, text lengths 4+4 and two child rows. A failing query adds
// Number's marker, so a table that became unreadable also shows as a difference. A statement kind
// that touches another catalogue table needs a query here.
std::string State()
{
    std::string out;
    for (const char *sql : {"select count(*) from guard", "select sum(id) from guard", "select sum(length(txt)) from guard",
                            "select count(*) from child", "select count(*) from systables", "select count(*) from syscolumns",
                            "select sum(colno) from syscolumns where tabid >= 100", "select count(*) from sysconstraints",
                            "select count(*) from sysindexes", "select count(*) from sysobjstate where state = 'E'",
                            "select count(*) from sysreferences", "select count(*) from sysprocedures",
                            "select count(*) from systriggers", "select count(*) from sysdepend"})
        out += std::to_string(Number(sql)) + ";";
    return out;
}

// Taken once after the fill and never refreshed, so every input is measured against the same
// starting state.
std::string g_before;

// Prepares, describes, opens and fetches every row into buffers sized by the description.
void Fetch(const std::string &text)
{
    ifx_statement_t *st = sqli_prep(1, "fz_stmt", text.c_str(), nullptr, nullptr, -1, nullptr, nullptr);
    // A text the server refuses to prepare is an ordinary outcome, not a finding.
    if (!st) return;
    sqlda *desc = nullptr;
    if (sqli_describe_stmt(1, st, &desc, nullptr) == 0 && desc && desc->sqld > 0) {
        // Both vectors get their final size before any address is taken; growing them later would
        // invalidate the pointers stored in the description.
        std::vector<std::vector<char>> buffers(static_cast<std::size_t>(desc->sqld));
        std::vector<std::int16_t> inds(static_cast<std::size_t>(desc->sqld));
        for (int i = 0; i < desc->sqld; ++i) {
            // The mask limits the length to 0 to 65535, and the 64 spare bytes keep even a
            // zero-length column's buffer non-empty: length 5 gives 69 bytes.
            buffers[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(desc->sqlvar[i].sqllen & 0xFFFF) + 64, 0);
            desc->sqlvar[i].sqldata = buffers[static_cast<std::size_t>(i)].data();
            desc->sqlvar[i].sqlind = &inds[static_cast<std::size_t>(i)];
        }
        ifx_cursor_t *cu = sqli_curs_locate(1, "fz_cur", 512);
        if (cu && sqli_curs_decl_dynm(1, cu, nullptr, st, 0, 0) == 0 && sqli_curs_open(1, cu, nullptr, nullptr, nullptr, 0, 0) == 0) {
            ifx_fetchspec want{0, FETCH_NEXT, 0};
            // Stops at the first non-zero code, be it end of rows or an error, and after 50 rows
            // at the latest, which bounds the time per input. Each row overwrites the one before.
            for (int n = 0; n < 50 && sqli_curs_fetch(1, cu, nullptr, desc, nullptr, &want) == 0; ++n) {
            }
        }
        // Released even when declaring or opening failed, and before the statement it was declared
        // on, so the fixed names can be used again by the next call.
        if (cu) sqli_curs_free(1, cu);
    }
    if (desc) SqlFreeMem(desc, SQLDA_FREE);
    sqli_curs_free(1, st);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vnt::fuzz::OpenStandinServer("ifxsql", "rootdbs", {"DBDATE=DMY4."});
    Must(sqli_exec_immed("create database fzsql with log"), "create database");
    // Order matters within the batch: guard must exist before child and the view refer to it, and
    // its rows must get ids 1 and 2 before child's rows reference them. The third row is null
    // apart from its id, which gives "d is null" a match.
    Must(sqli_exec_immed("create table guard (id serial not null, txt varchar(40), n decimal(10,2), d date,"
                         " primary key (id) constraint p_guard);"
                         "create index ix_guard on guard (txt);"
                         "create table child (ref integer references guard on delete cascade constraint r_child, x char(4));"
                         "create view v_guard as select id, txt from guard;"
                         "insert into guard (txt, n, d) values ('eins', 1.5, '01.02.2003');"
                         "insert into guard (txt, n, d) values ('zwei', 2.25, '31.12.1999');"
                         "insert into guard (txt, n, d) values (null, null, null);"
                         "insert into child values (1, 'a'); insert into child values (2, 'b')"),
         "fill");
    g_before = State();
    return 0;
}

// Nothing may return between begin and rollback, or the next input would start inside an open
// transaction. No statement template commits or rolls back by itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Reader r{data, size};
    VNT_FUZZ_CHECK(sqli_trans_begin2(1) == 0);
    // At most six statements share the transaction, so later ones can work on what earlier ones
    // created. An empty input runs none and checks only begin and rollback.
    for (int n = 0; n < 6 && !r.Done(); ++n) {
        const std::string text = Statement(r);
        const int code = sqli_exec_immed(text.c_str());
        VNT_FUZZ_CHECK(code <= 0);
        // Queries and routine calls run a second time through a cursor, because the immediate
        // execution above hands back only a code and no rows.
        if (text.rfind("select", 0) == 0 || text.rfind("execute", 0) == 0) Fetch(text);
    }
    VNT_FUZZ_CHECK(sqli_trans_rollback() == 0);
    VNT_FUZZ_CHECK(State() == g_before);
    return 0;
}
