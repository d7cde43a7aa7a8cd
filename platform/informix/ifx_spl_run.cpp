// The routine interpreter: runs the parsed form of a routine on the
// connection's database. Expressions and SQL statements go through the
// translator with the routine's variables bound as parameters.
#include "ifx_spl.h"
#include "ifx_spl_ast.h"
#include "ifx_spl_state.h"

#include "ifx_catalog.h"
#include "ifx_core.h"
#include "ifx_hooks.h"
#include "ifx_locks.h"
#include "ifx_sysmaster.h"
#include "ifx_values.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <thread>
#include <cmath>
#include <optional>
#include <set>
#include <cstring>
#include <fstream>

namespace vntifx {

using namespace spl;

namespace {

// SplCall and RunParsedRoutine both refuse to start a routine once this many are already running
// on the connection, so recursion ends in an error instead of exhausting the stack.
constexpr int kMaxDepth = 64;
// Blocks of all running calls together: each one nests the interpreter deeper,
// and calls inside deeply nested blocks would otherwise run the stack out
// before kMaxDepth stops them.
constexpr int kMaxBlocks = 128;
// Raised when no routine fits the name and argument count, and also by Run when an argument is
// missing and its parameter has no default.
constexpr int kNoRoutine = -674;
// The code RAISE uses when it is written without any expression.
constexpr int kUserException = -746;
// Reported for too many nested calls or blocks. The two entry points also report this number when
// a C++ exception other than the interpreter's own escapes a run.
constexpr int kTooDeep = -208;
constexpr int kCaseNotFound = -26062; // a CASE statement without a matching WHEN or an ELSE

// The exception that carries a failed statement up to a handler. ExecStmt matches the code against
// the ON EXCEPTION lists and hands all three fields to the handler's variables; an error nobody
// handles becomes the routine's status in Run.
struct SplError {
    int code;
    int isam;
    std::string text;
};

// Leaves the block that owns a handler after the handler ran (no RESUME).
struct ExitBlock {
    // The serial number ExecBlock gave the block on this entry. Blocks with another number let the
    // exception pass outward.
    int block;
};

// Turns the status a helper left in the SQLCA into an exception, for helpers that report failure
// by status rather than by throwing.
SplError FromStatus()
{
    const sqlca_s &ca = Sqlca();
    // A helper may fail without setting a code. The fallback keeps an exception from carrying 0,
    // which callers would take for success.
    SplError e{ca.sqlcode ? ca.sqlcode : kSyntax, ca.sqlerrd[1], ca.sqlerrm};
    return e;
}

[[noreturn]] void Throw(int code, int isam = 0, const std::string &text = std::string())
{
    // The status is set as well as thrown, so code that looks at the SQLCA while the exception is
    // on its way sees the same error.
    SetStatus(code, isam, text);
    throw SplError{code, isam, text};
}

// True when the whole text is a number, trailing blanks allowed: "12  " passes, "12x" and the
// empty text do not. `out` may be written even when the answer is false, so read it only after
// true.
bool IsNumber(const std::string &s, double &out)
{
    if (s.empty()) return false;
    const char *end = nullptr;
    out = ParseDouble(s.c_str(), &end);
    while (end && *end == ' ') ++end;
    return end && *end == '\0';
}

// The text form used for messages, trace lines and conversions. NULL becomes the empty text, so a
// caller that must tell the two apart has to test the type first.
std::string AsText(const SplValue &v)
{
    switch (v.type) {
    case SQLITE_INTEGER: return std::to_string(v.i);
    case SQLITE_FLOAT: return DoubleText(v.d, 15);
    case SQLITE_NULL: return std::string();
    default: return v.s;
    }
}

SplValue Text(std::string s)
{
    SplValue v;
    v.type = SQLITE_TEXT;
    v.s = std::move(s);
    return v;
}
SplValue Int(int64_t i)
{
    SplValue v;
    v.type = SQLITE_INTEGER;
    v.i = i;
    return v;
}

// A whole number of the type's range, as an assignment leaves it: its
// fraction dropped, a text read as the number it writes (-1213 when it is none),
// one beyond the range refused as a column of the type refuses it.
SplValue WholeNumber(const SplValue &in, const ColumnDef &type)
{
    const int t = type.coltype & 0xFF;
    // The range is symmetric: -32768 is refused for a SMALLINT just as 32768 is, because the lower
    // bound tested is -limit.
    const int64_t limit = t == SQLSMINT ? 32767
                        : t == SQLINT || t == SQLSERIAL ? 2147483647LL
                                                        : INT64_MAX;
    const int range = t == SQLSMINT ? kErrSmallintRange : t == SQLINT || t == SQLSERIAL ? kErrIntegerRange : kErrInt8Range;
    if (in.type == SQLITE_INTEGER) {
        if (in.i > limit || in.i < -limit) Throw(range);
        return in;
    }
    if (in.type == SQLITE_FLOAT) {
        // The fraction goes before the range is tested, so 32767.9 still fits a SMALLINT as 32767.
        const double d = std::trunc(in.d);
        if (!(d <= static_cast<double>(limit) && d >= -static_cast<double>(limit))) Throw(range);
        return Int(static_cast<int64_t>(d));
    }
    // A text exactly, not through a double: INT8's ends have more digits than it holds.
    std::string canonical;
    if (int rc = CheckStoredNumber(type, in.s, canonical)) Throw(rc, 0, rc == -1213 ? in.s : std::string());
    // Cuts the canonical text at its decimal point: 12.7 leaves 12. With no point find returns
    // npos and substr keeps the whole text.
    const std::string whole = canonical.substr(0, canonical.find('.'));
    int64_t v = 0;
    const auto r = std::from_chars(whole.data(), whole.data() + whole.size(), v);
    // from_chars reports digits beyond 64 bits as an error, so overflow ends in the same range
    // error as a value that merely exceeds the type.
    if (r.ec != std::errc() || v > limit || v < -limit) Throw(range);
    return Int(v);
}

// A value as a variable of that type keeps it: converted as a column of the
// type takes it (a text into a DATE read per the session's DBDATE, a number
// checked against its type's range). CHAR values are kept without their
// trailing blanks (they are padded when they leave the routine). `from` is the
// type the value had where it is known: a DATE becomes a text in DBDATE's form.
SplValue Convert(const SplValue &in, const ColumnDef &type, const std::string &dbdate = std::string("DMY4."),
                 const ColumnDef *from = nullptr)
{
    // NULL passes unconverted for every type, so callers get it back whatever the target is.
    if (in.type == SQLITE_NULL) return in;
    // A DATE is held as an integer day count. Only the source type tells it from a plain number,
    // so without `from` a date turned into text would show its day number.
    const bool fromDate = from && (from->coltype & 0xFF) == SQLDATE && in.type == SQLITE_INTEGER;
    auto text = [&] { return fromDate ? FormatDate(static_cast<int32_t>(in.i), dbdate) : AsText(in); };
    switch (type.coltype & 0xFF) {
    case SQLSMINT: case SQLINT: case SQLINT8: case SQLSERIAL: case SQLSERIAL8: case SQLINFXBIGINT: case SQLBIGSERIAL:
        return WholeNumber(in, type);
    case SQLFLOAT: case SQLSMFLOAT: {
        SplValue v;
        v.type = SQLITE_FLOAT;
        if (in.type == SQLITE_INTEGER) v.d = static_cast<double>(in.i);
        else if (in.type == SQLITE_FLOAT) v.d = in.d;
        else if (!IsNumber(in.s, v.d)) Throw(-1213, 0, in.s);
        return v;
    }
    case SQLDECIMAL: case SQLMONEY: {
        // Numbers are kept in the form they came in, and a text is only checked to be a number.
        // Returning the text itself keeps digits that a double would lose.
        if (in.type != SQLITE_TEXT) return in;
        double d;
        if (!IsNumber(in.s, d)) Throw(-1213, 0, in.s);
        return in;
    }
    case SQLCHAR: case SQLNCHAR: {
        std::string s = text();
        // Cutting to the length comes before the blanks are stripped: for CHAR(3) the text "ab cd"
        // is cut to "ab " and kept as "ab". A length of zero or less counts as 1.
        size_t n = static_cast<size_t>(type.collength > 0 ? type.collength : 1);
        if (s.size() > n) s.resize(n);
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return Text(s);
    }
    case SQLVCHAR: case SQLNVCHAR: {
        std::string s = text();
        // The low byte of a VARCHAR's length holds its maximum size; the bits above it are masked
        // off. A maximum of 0 means no cut.
        size_t n = static_cast<size_t>(type.collength & 0xFF);
        if (n && s.size() > n) s.resize(n);
        return Text(s);
    }
    case SQLDATE: {
        // An integer is taken as the day count itself, with no check against a calendar.
        if (in.type == SQLITE_INTEGER) return in;
        if (in.type == SQLITE_FLOAT) return Int(static_cast<int64_t>(std::trunc(in.d)));
        // a text in DBDATE's form, or a DATETIME's date
        int32_t days = 0;
        int rc = ParseDate(in.s, dbdate, days);
        DtFields f;
        // Second try when the DBDATE form fails: the first ten characters as year-month-day, so a
        // DATETIME text keeps its date and loses its time. The dashes at positions 4 and 7 are
        // required, which stops other ten-character texts from being taken this way.
        if (rc && ParseDatetime(in.s.substr(0, 10), TU_ENCODE(8, TU_YEAR, TU_DAY), f) == 0 && in.s.size() >= 10 &&
            in.s[4] == '-' && in.s[7] == '-') {
            days = DaysFromCivil(static_cast<int>(f.f[0]), static_cast<int>(f.f[1]), static_cast<int>(f.f[2]));
            rc = 0;
        }
        if (rc) Throw(rc, 0, in.s);
        return Int(days);
    }
    default:
        if (in.type == SQLITE_INTEGER || in.type == SQLITE_FLOAT) {
            // Types not named above are passed through. Numbers stay numbers for DATETIME and
            // INTERVAL and become text for the two types on the next line, with a DATE written in
            // DBDATE's form.
            if (type.coltype == SQLDTIME || type.coltype == SQLINTERVAL) return in;
            if (type.coltype == SQLLVARCHAR || type.coltype == 40) return Text(text());
        }
        return in;
    }
}

// Parameter indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed
// because Open binds values that Get returns as temporaries.
void Bind(sqlite3_stmt *st, int idx, const SplValue &v)
{
    switch (v.type) {
    case SQLITE_INTEGER: sqlite3_bind_int64(st, idx, v.i); break;
    case SQLITE_FLOAT: sqlite3_bind_double(st, idx, v.d); break;
    case SQLITE_TEXT: sqlite3_bind_text(st, idx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
    case SQLITE_BLOB: sqlite3_bind_blob(st, idx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
    default: sqlite3_bind_null(st, idx); break;
    }
}

SplValue Column(sqlite3_stmt *st, int i)
{
    SplValue v;
    // The type is read before any value is fetched, since fetching in another form may convert the
    // column and change what this call reports.
    v.type = sqlite3_column_type(st, i);
    switch (v.type) {
    case SQLITE_INTEGER: v.i = sqlite3_column_int64(st, i); break;
    case SQLITE_FLOAT: v.d = sqlite3_column_double(st, i); break;
    case SQLITE_TEXT: case SQLITE_BLOB: {
        // The pointer is fetched before the byte count, so the count belongs to that form. Taking
        // the length from SQLite keeps zero bytes inside a text or blob, and a null pointer with a
        // count of 0 gives an empty value.
        const void *p = v.type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_column_text(st, i)) : sqlite3_column_blob(st, i);
        v.s.assign(static_cast<const char *>(p ? p : ""), static_cast<size_t>(sqlite3_column_bytes(st, i)));
        break;
    }
    default: break;
    }
    return v;
}

// The truth of a condition: NULL counts as false, a numeric text by its value ("0" is false), and
// any other text is true unless it is empty.
bool Truth(const SplValue &v)
{
    switch (v.type) {
    case SQLITE_INTEGER: return v.i != 0;
    case SQLITE_FLOAT: return v.d != 0;
    case SQLITE_NULL: return false;
    default: {
        double d;
        return IsNumber(v.s, d) ? d != 0 : !v.s.empty();
    }
    }
}

// ------------------------------------------------------------ routine lookup

int FindRoutine(Connection &c, const std::string &key, int nargs, RoutineRow &out,
                const std::string &kinds = std::string())
{
    // A key may carry an owner mark built by RoutineOwnerKey; the catalog is searched by the plain
    // part.
    const std::string name = RoutinePlainName(key);
    if (!c.db) return SetStatus(kNoDbSelected);
    // owner.name: that owner's routines only; a name alone: the user's own
    // where the user holds one of the name (MODE ANSI), else any owner's
    std::string owner;
    bool exact = true;
    if (key != name) {
        exact = key[0] == '=';
        // Drops the leading mark and the dot: for "~joe.f" the sizes are 6 and 1, so 3 characters
        // from position 1 give "joe". The mark "=" asks for the owner's exact spelling, "~"
        // ignores case.
        owner = key.substr(1, key.size() - name.size() - 2);
    } else if (c.dbInfo.logMode == 3) {
        sqlite3_stmt *own = nullptr;
        if (sqlite3_prepare_v2(c.db, "SELECT 1 FROM sysprocedures WHERE procname = ? AND rtrim(owner) = ?", -1, &own,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_text(own, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(own, 2, c.user.c_str(), -1, SQLITE_TRANSIENT);
            // The owner filter is set only if the user really owns a routine of that name.
            // Otherwise it stays empty, which binds NULL below and lets any owner match.
            if (sqlite3_step(own) == SQLITE_ROW) owner = c.user;
        }
        sqlite3_finalize(own);
    }
    sqlite3_stmt *st = nullptr;
    // an exact argument count first, then one whose further parameters have
    // defaults; routines of one name and count are told apart by their types
    const char *sql = "SELECT procid, owner, mode, numargs, paramtypes FROM sysprocedures WHERE procname = ?1"
                      " AND numargs >= ?2 AND (?4 IS NULL OR CASE WHEN ?5 THEN rtrim(owner) = ?4"
                      " ELSE lower(rtrim(owner)) = lower(?4) END) ORDER BY numargs = ?3 DESC, numargs, procid";
    // Rows with the exact count come first, then those with the fewest parameters. With nargs -1
    // every count matches, which Let uses to ask merely whether a routine of the name exists.
    if (sqlite3_prepare_v2(c.db, sql, -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return SetStatus(kNoRoutine, 0, name);
    }
    sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 2, nargs);
    sqlite3_bind_int(st, 3, nargs);
    if (!owner.empty()) sqlite3_bind_text(st, 4, owner.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 5, exact ? 1 : 0);
    bool found = false;
    int best = -1;
    // Unknown argument types are given to RoutineFit as one question mark per argument.
    const std::string want = kinds.empty() && nargs > 0 ? std::string(static_cast<size_t>(nargs), '?') : kinds;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const int count = sqlite3_column_int(st, 3);
        // The rows are sorted by count, so the first row fixes the count and a longer one ends the
        // search. With two arguments and routines of 2 and 3 parameters, the one with 3 is not
        // compared.
        if (found && count != out.numargs) break;
        const unsigned char *types = sqlite3_column_text(st, 4);
        const int fit = RoutineFit(want, types ? reinterpret_cast<const char *>(types) : "");
        // Among routines of one count the better fit wins, and a tie keeps the earlier row, which
        // has the lower procid.
        if (found && fit <= best) continue;
        found = true;
        best = fit;
        out.procid = sqlite3_column_int64(st, 0);
        const unsigned char *o = sqlite3_column_text(st, 1);
        out.owner = o ? reinterpret_cast<const char *>(o) : "";
        while (!out.owner.empty() && out.owner.back() == ' ') out.owner.pop_back();
        const unsigned char *m = sqlite3_column_text(st, 2);
        // A missing mode is read as 'O'. SplCall compares the upper-case letter 'D' to decide
        // whose rights apply.
        out.mode = m && *m ? static_cast<char>(std::toupper(*m)) : 'O';
        out.numargs = count;
    }
    sqlite3_finalize(st);
    if (!found) return SetStatus(kNoRoutine, 0, name);
    return 0;
}

// Joins the stored pieces of the source in seqno order. The result is empty when there are none or
// the query cannot be prepared, and the parser then decides what to report.
std::string RoutineText(sqlite3 *db, int64_t procid)
{
    std::string text;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT data FROM sysprocbody WHERE procid = ? AND datakey = 'T' ORDER BY seqno", -1,
                           &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, procid);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char *p = sqlite3_column_text(st, 0);
            if (p) text.append(reinterpret_cast<const char *>(p), static_cast<size_t>(sqlite3_column_bytes(st, 0)));
        }
    }
    sqlite3_finalize(st);
    return text;
}

} // namespace

// Builds the owner part that goes in front of a routine name: "=Joe." for a quoted owner, whose
// case counts, and "~joe." for an unquoted one.
std::string RoutineOwnerKey(const std::string &owner, bool quoted)
{
    return (quoted ? "=" + owner : "~" + Lower(owner)) + ".";
}

std::string RoutinePlainName(const std::string &name)
{
    // Without a mark the name is returned as it is, even if it has a dot in it. With one, the part
    // after the last dot is the routine's name.
    if (name.empty() || (name[0] != '=' && name[0] != '~')) return name;
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(dot + 1);
}

// ------------------------------------------------------------ connection state

SplState &StateOf(Connection &c)
{
    if (!c.spl) c.spl = std::make_shared<SplState>();
    auto &s = *static_cast<SplState *>(c.spl.get());
    // The cached statements and routines belong to one database handle. When the connection has
    // moved to another, they are dropped here, before any caller can use them.
    if (s.db != c.db) {
        s.Reset();
        s.db = c.db;
    }
    return s;
}

void SplState::Reset()
{
    // A running statement may still hold its entry through a Lease. The mark tells that Lease to
    // finalize its statement instead of returning it to the pool of an entry that has left the
    // cache.
    for (auto &entry : compiled) entry.second->dead = true;
    compiled.clear();
    routines.clear();
    functions.clear();
    triggers.reset();
    callTables.clear();
    // The globals, the depth and block counters and the trace settings are not reset here, so they
    // outlast a change of database.
    fnEpoch = 0;
    moduleDb = nullptr;
}

SplState::~SplState() { Reset(); }

Compiled::~Compiled()
{
    // A leased statement is not in the pool while in use, so this finalizes just the idle ones.
    for (sqlite3_stmt *st : pool) sqlite3_finalize(st);
}

// Finds the routine and returns its parsed form, from the cache if it can. The row is looked up on
// each call, since the choice depends on the arguments; only the parse is saved.
int LoadRoutine(Connection &c, const std::string &name, int nargs, RoutineRow &row,
                std::shared_ptr<const Routine> &out, const std::string &kinds)
{
    if (int code = FindRoutine(c, name, nargs, row, kinds)) return code;
    SplState &s = StateOf(c);
    uint64_t epoch = SplEpoch();
    auto it = s.routines.find(row.procid);
    // An entry counts only for the epoch it was parsed in. Once SplEpoch gives another value the
    // text is read and parsed again, and the new entry replaces the old one.
    if (it != s.routines.end() && it->second.epoch == epoch) {
        out = it->second.routine;
        return 0;
    }
    std::string text = RoutineText(c.db, row.procid);
    ParseError err;
    auto r = ParseRoutine(text, err);
    if (!r) return SetStatus(err.code ? err.code : kSyntax, 0, RoutinePlainName(name), err.pos);
    s.routines[row.procid] = SplState::Cached{epoch, r};
    out = r;
    return 0;
}

// ------------------------------------------------------------ interpreter

namespace {

TranslateContext ContextFor(Connection &c)
{
    TranslateContext ctx;
    sqlite3 *db = c.db;
    // The lookups capture the database handle by value, not the connection, and so stay with the
    // database that was current when the context was built.
    ctx.tableColumns = [db](const std::string &t) { return db ? CatalogColumns(db, t) : std::vector<ColumnDef>(); };
    ctx.ansi = db && c.dbInfo.logMode == 3;
    if (ctx.ansi)
        ctx.storageOf = [db](const std::string &owner, bool exact, const std::string &name) {
            return CatalogStorageOf(db, owner, exact, name);
        };
    ctx.dbdate = DateFormatOf(c);
    ctx.user = c.user;
    ctx.server = c.server.name;
    ctx.currentDb = c.dbName;
    return ctx;
}

// Table names a statement text reads or writes: their columns win over
// variables of the same name, as on a server.
std::set<std::string> ColumnsOfTables(Connection &c, const std::vector<Token> &t)
{
    std::set<std::string> cols;
    if (!c.db) return cols;
    // Adds the columns of the table named at token k and returns the position after it. For db:t
    // the loop moves from db to t, since a qualifier and its separator take two tokens.
    auto add = [&](size_t k) {
        // db:table, "owner".table, owner.table
        while (k + 2 < t.size() && (t[k + 1].Is(":") || t[k + 1].Is("."))) k += 2;
        if (k < t.size() && t[k].kind == Token::Ident)
            for (const auto &col : CatalogColumns(c.db, Lower(t[k].text))) cols.insert(col.name);
        return k + 1;
    };
    for (size_t k = 0; k + 1 < t.size(); ++k) {
        if (t[k].kind != Token::Ident) continue;
        if (t[k].Is("FROM") || t[k].Is("JOIN") || t[k].Is("UPDATE") || t[k].Is("INTO")) {
            size_t j = add(k + 1);
            // A comma list of tables is followed only after FROM. For "FROM a x, b y" the scan
            // takes a, skips the alias x, sees the comma and takes b.
            if (!t[k].Is("FROM")) continue;
            // FROM a x, b y, OUTER c
            while (j < t.size()) {
                if (t[j].kind == Token::Ident && !t[j].Is("WHERE") && !t[j].Is("GROUP") && !t[j].Is("ORDER") &&
                    !t[j].Is("HAVING") && !t[j].Is("UNION") && !t[j].Is("INTO"))
                    ++j; // alias
                if (j < t.size() && t[j].Is(",")) {
                    ++j;
                    if (j < t.size() && t[j].Is("OUTER")) ++j;
                    j = add(j);
                    continue;
                }
                break;
            }
        }
    }
    return cols;
}

class Interpreter {
public:
    ~Interpreter() { sqlite3_finalize(m_version); }
    // Copies are ruled out because the object owns a prepared statement that its destructor
    // finalizes.
    Interpreter(const Interpreter &) = delete;
    Interpreter &operator=(const Interpreter &) = delete;
    Interpreter(Connection &c, std::shared_ptr<const Routine> r, const RoutineRow &row)
        : m_c(c), m_r(std::move(r)), m_row(row), m_vars(static_cast<size_t>(m_r->slots)),
          m_types(static_cast<size_t>(m_r->slots))
    {
    }

    int Run(const std::vector<SplValue> &args, std::vector<std::vector<SplValue>> &rows)
    {
        m_rows = &rows;
        try {
            // Parameters take the first slots in order, so parameter k is variable k. All of this
            // happens before the body's handlers are in place, so a bad argument ends the routine
            // without reaching an ON EXCEPTION of it.
            for (size_t k = 0; k < m_r->params.size(); ++k) {
                const Param &p = m_r->params[k];
                m_types[k] = p.type;
                if (k < args.size()) m_vars[k] = Convert(args[k], p.type, DateFormatOf(m_c));
                else if (!p.defaultValue.text.empty()) m_vars[k] = Convert(EvalOne(p.defaultValue), p.type, DateFormatOf(m_c));
                else Throw(kNoRoutine, 0, m_r->name);
            }
            // The entry line also takes over the trace setting of the connection, so a routine
            // called while its caller is tracing is traced too.
            Trace("procedure " + m_r->name);
            ExecBlock(m_r->body);
        } catch (const SplError &e) {
            // Interpreter errors become a status at this point, so callers of Run see a return
            // code and not an exception.
            return SetStatus(e.code, e.isam, e.text);
        } catch (const ExitBlock &) {
            // the handler of the outermost block ran: the routine ends
        }
        return 0;
    }

private:
    // How a statement ends: go on with the next one, or leave the enclosing lists until a loop or
    // the routine takes the Continue, Exit or Return.
    enum class Flow { Next, Continue, Exit, Return };

    // ---------------------------------------------------------- values
    SplValue Get(const VarRef &v)
    {
        if (v.global) {
            auto &g = StateOf(m_c).globals;
            // A global that has not been given a value reads as a default SplValue instead of
            // failing.
            auto it = g.find(v.name);
            return it == g.end() ? SplValue() : it->second;
        }
        return m_vars[static_cast<size_t>(v.slot)];
    }
    void Set(const VarRef &v, const SplValue &value, const ColumnDef *from = nullptr)
    {
        // Counts as a change even if the new value equals the old one, so a loop that assigns
        // anything is not treated as idle by the WHILE case.
        ++m_effects;
        if (v.global) {
            StateOf(m_c).globals[v.name] = value;
            return;
        }
        m_vars[static_cast<size_t>(v.slot)] = Convert(value, m_types[static_cast<size_t>(v.slot)], DateFormatOf(m_c), from);
        if (m_trace) Trace("let " + v.name + " = " + AsText(m_vars[static_cast<size_t>(v.slot)]));
    }
    std::optional<VarRef> Lookup(int scope, const std::string &name) const
    {
        // Searches from the given scope outward through its parents, so an inner variable hides an
        // outer one of the same name.
        for (int s = scope; s >= 0; s = m_r->scopes[static_cast<size_t>(s)].parent)
            for (const auto &n : m_r->scopes[static_cast<size_t>(s)].names)
                if (n.first == name) return n.second;
        return std::nullopt;
    }

    // ---------------------------------------------------------- compiling
    // The Informix text with variables as parameters, translated once.
    std::shared_ptr<Compiled> Compile(const void *key, const std::string &text, int scope, bool expression)
    {
        SplState &s = StateOf(m_c);
        // The key is the address of a node in the parsed routine, so a statement in a loop is
        // translated on its first pass only. Two different texts must not be compiled under one
        // address, or the second would run the first's statement.
        auto it = s.compiled.find(key);
        if (it != s.compiled.end()) return it->second;
        std::vector<Token> t;
        size_t errPos = 0;
        if (Tokenize(text, t, errPos) != 0) Throw(kSyntax);
        auto comp = std::make_shared<Compiled>();
        // Keeps the parsed routine alive as long as the entry. Otherwise its memory could be
        // reused and another routine's node could find this translation under the same address.
        comp->owner = m_r;
        std::set<std::string> columns = ColumnsOfTables(m_c, t);
        std::string out;
        size_t last = 0;
        for (size_t k = 0; k < t.size(); ++k) {
            const Token &tok = t[k];
            if (tok.kind != Token::Ident) continue;
            // A name after a dot or colon is a column, a table or a cast type, and one followed by
            // a dot, colon or parenthesis is a qualifier or function. Neither is replaced by a
            // variable.
            if (k > 0 && (t[k - 1].Is(".") || t[k - 1].Is(":") || t[k - 1].Is("::"))) continue;
            if (k + 1 < t.size() && (t[k + 1].Is(".") || t[k + 1].Is("(") || t[k + 1].Is(":"))) continue;
            std::string name = Lower(tok.text);
            auto v = Lookup(scope, name);
            if (!v || columns.count(name)) continue;
            // Each use of a variable becomes its own parameter: "a + b * a" turns into "? + ? * ?"
            // with the list a, b, a. The list order must match the order of the question marks, as
            // Open binds by position.
            out += text.substr(last, tok.pos - last) + "?";
            last = tok.pos + tok.len;
            comp->params.push_back(*v);
        }
        out += text.substr(last);
        std::string informix = expression ? "SELECT " + out : out;
        comp->tr = Translate(informix, ContextFor(m_c));
        if (comp->tr.error) Throw(comp->tr.error, 0, comp->tr.errorArg);
        s.compiled[key] = comp;
        return comp;
    }

    // A statement of the pool (prepared once, reused), bound to the variables.
    struct Lease {
        // Holds a share of the entry, so the pool still exists when the destructor gives the
        // statement back, even if the cache was cleared in between.
        std::shared_ptr<Compiled> comp;
        sqlite3_stmt *st = nullptr;
        Lease() = default;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease()
        {
            if (!st) return;
            // The reset ends the statement's hold on the database, and clearing the bindings frees
            // the copied values before the statement waits in the pool.
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
            // At most 4 idle statements are kept per entry. More than one can exist because a
            // recursive call may run the same statement while the outer call is still using it.
            if (comp->dead || comp->pool.size() >= 4) sqlite3_finalize(st);
            else comp->pool.push_back(st);
        }
    };

    // Gets a statement ready to step: rights, preparation, system tables, implicit transaction and
    // locks come first, then a pooled or new statement is taken and the variables' current values
    // are bound.
    void Open(const std::shared_ptr<Compiled> &comp, Lease &lease)
    {
        if (!m_c.db) Throw(kNoDbSelected);
        if (CheckStatementRights(m_c, comp->tr)) throw FromStatus();
        if (int code = SplPrepare(m_c, comp->tr)) throw SplError{code, Sqlca().sqlerrd[1], Sqlca().sqlerrm};
        if (int code = SysmasterRefresh(m_c, comp->tr.sysmaster)) throw SplError{code, Sqlca().sqlerrd[1], Sqlca().sqlerrm};
        AnsiImplicitBegin(m_c);
        if (StatementLocks(m_c, comp->tr)) throw FromStatus();
        // Set before the statement is taken, because the Lease destructor reaches for the entry as
        // soon as `st` is not null.
        lease.comp = comp;
        if (!comp->pool.empty()) {
            lease.st = comp->pool.back();
            comp->pool.pop_back();
        } else {
            int rc = sqlite3_prepare_v2(m_c.db, comp->tr.sqlite.c_str(), -1, &lease.st, nullptr);
            if (rc != SQLITE_OK || !lease.st) {
                sqlite3_finalize(lease.st);
                // Cleared so that the Lease destructor does not touch a statement that has already
                // been finalized.
                lease.st = nullptr;
                if (rc != SQLITE_OK) SqliteError(m_c, rc);
                else SetStatus(kSyntax);
                throw FromStatus();
            }
        }
        int n = sqlite3_bind_parameter_count(lease.st);
        for (int k = 0; k < n && k < static_cast<int>(comp->params.size()); ++k) Bind(lease.st, k + 1, Get(comp->params[static_cast<size_t>(k)]));
    }
    // Next row: true, or false at the end.
    bool Step(Lease &lease)
    {
        int rc = sqlite3_step(lease.st);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        SqliteError(m_c, rc);
        // A failing statement may have rolled back the transaction, so the connection's own record
        // is matched to SQLite before the error is thrown.
        SyncTransactionState(m_c);
        throw FromStatus();
    }

    std::vector<SplValue> EvalList(const std::vector<spl::Text> &exprs)
    {
        if (exprs.empty()) return {};
        std::string text;
        // All expressions go into one SELECT, so they are computed from the same variable values.
        // The vector's address is the cache key and the first expression's scope serves for the
        // whole list.
        for (size_t k = 0; k < exprs.size(); ++k) text += (k ? ", " : "") + exprs[k].text;
        auto comp = Compile(&exprs, text, exprs[0].scope, true);
        Lease lease;
        Open(comp, lease);
        std::vector<SplValue> out;
        if (Step(lease))
            for (int k = 0; k < sqlite3_column_count(lease.st); ++k) out.push_back(Column(lease.st, k));
        return out;
    }
    SplValue EvalOne(const spl::Text &e)
    {
        // The key is the expression itself, not its list, so it does not collide with an EvalList
        // over the vector that holds it.
        auto comp = Compile(&e, e.text, e.scope, true);
        Lease lease;
        Open(comp, lease);
        return Step(lease) ? Column(lease.st, 0) : SplValue();
    }
    // The CASE statement as one SQL CASE expression: the value is computed
    // once, the first WHEN equal to it wins, NULL matches none.
    Flow Case(const Node &n)
    {
        size_t branch = 0;
        if (!n.exprs.empty()) {
            // With branches for 1 and 5 the text is "CASE (x) WHEN (1) THEN 1 WHEN (5) THEN 2 ELSE
            // 0 END". For x = 5 it yields 2 and branches[1] runs; 0 means no WHEN matched.
            std::string text = "CASE (" + n.sql.text + ")";
            for (size_t k = 0; k < n.exprs.size(); ++k)
                text += " WHEN (" + n.exprs[k].text + ") THEN " + std::to_string(k + 1);
            text += " ELSE 0 END";
            // The branch list's address is the key, as the text is put together from several parts
            // of the node and belongs to none of them alone.
            auto comp = Compile(&n.branches, text, n.sql.scope, true);
            Lease lease;
            Open(comp, lease);
            if (Step(lease)) branch = static_cast<size_t>(std::max<int64_t>(0, sqlite3_column_int64(lease.st, 0)));
        }
        if (branch > 0 && branch <= n.branches.size()) return ExecList(n.branches[branch - 1]);
        if (n.hasElse) return ExecList(n.elseBody);
        Throw(kCaseNotFound);
    }

    bool Condition(const spl::Text &e)
    {
        // The CASE wrapper turns an unknown result into 0, so a condition that is NULL does not
        // hold.
        auto comp = Compile(&e, "CASE WHEN (" + e.text + ") THEN 1 ELSE 0 END", e.scope, true);
        Lease lease;
        Open(comp, lease);
        return Step(lease) && Truth(Column(lease.st, 0));
    }

    // ---------------------------------------------------------- statements
    void Poll()
    {
        // Called before each statement and each loop pass, so a break is noticed even in a loop
        // with an empty body.
        if (m_c.breakRequested.load() || PollBreak(m_c)) Throw(kInterrupted);
    }

    Flow ExecList(const std::vector<Node> &list)
    {
        for (const Node &n : list) {
            Flow f = ExecStmt(n);
            if (f != Flow::Next) return f;
        }
        return Flow::Next;
    }

    Flow ExecBlock(const Node &b)
    {
        // The counter sits in the connection's state and covers the blocks of callers as well: a
        // routine may fail at its first block if those before it have used up the allowance.
        if (StateOf(m_c).blocks >= kMaxBlocks) Throw(kTooDeep, 0, m_r->name);
        ++StateOf(m_c).blocks;
        struct Leave {
            Connection &c;
            // A destructor does the counting down, so the number is right again after a return, an
            // error or an ExitBlock alike.
            ~Leave() { --StateOf(c).blocks; }
        } leave{m_c};
        // Variables are set up before the block's handlers are pushed, so an error in a default
        // value goes to the handlers of an outer block.
        for (const VarDecl &d : b.defines) Define(b, d);
        // Each entry gets a new number, so a block run again in a loop is not confused with its
        // earlier runs.
        int id = ++m_blockSerial;
        size_t mark = m_handlers.size();
        for (const auto &h : b.handlers) m_handlers.push_back({h.get(), id, false});
        Flow f = Flow::Next;
        try {
            f = ExecList(b.body);
        } catch (const ExitBlock &e) {
            m_handlers.resize(mark);
            // The block that owns the handler ends here and its caller goes on with the statement
            // after it. For another block's number the exception travels on.
            if (e.block != id) throw;
            return Flow::Next;
        } catch (...) {
            m_handlers.resize(mark);
            throw;
        }
        m_handlers.resize(mark);
        return f;
    }

    void Define(const Node &b, const VarDecl &d)
    {
        auto ref = Lookup(b.scope, d.name);
        if (!ref) return;
        if (d.global) {
            auto &g = StateOf(m_c).globals;
            // Only the first DEFINE of a global computes its default. Later ones, in any routine
            // of the connection, find the existing value and leave it.
            if (!g.count(d.name)) g[d.name] = d.defaultValue.text.empty() ? SplValue() : EvalOne(d.defaultValue);
            return;
        }
        ColumnDef type = d.type;
        if (!d.likeTable.empty()) {
            bool found = false;
            for (const auto &col : CatalogColumns(m_c.db, d.likeTable))
                if (col.name == d.likeColumn) { type = col; found = true; }
            if (!found) Throw(kNoColumn, 0, d.likeTable + "." + d.likeColumn);
        }
        m_types[static_cast<size_t>(ref->slot)] = type;
        // Locals are emptied on each entry, so a block inside a loop does not see the values of
        // its previous pass.
        m_vars[static_cast<size_t>(ref->slot)] = SplValue();
    }

    Flow ExecStmt(const Node &n)
    {
        // Each statement is its own try, nested ones included. An error is therefore met first at
        // the innermost failing statement, and WITH RESUME goes on right after that one, not after
        // the IF or loop around it.
        try {
            Poll();
            return Exec(n);
        } catch (const SplError &e) {
            if (m_c.breakRequested.load()) throw; // a break ends the routine, handlers or not
            // Searches from the end, so handlers of inner blocks come before those of outer ones,
            // and within a block the last declared comes first.
            for (size_t k = m_handlers.size(); k-- > 0;) {
                auto &slot = m_handlers[k];
                const Handler &h = *slot.handler;
                // A handler does not catch errors of its own body. Such an error can still go to
                // another handler further out.
                if (slot.active) continue;
                // An empty list of codes stands for any error.
                if (!h.codes.empty() && std::find(h.codes.begin(), h.codes.end(), e.code) == h.codes.end()) continue;
                SplValue vals[3] = {Int(e.code), Int(e.isam), Text(e.text)};
                for (size_t v = 0; v < h.set.size() && v < 3; ++v) Set(h.set[v], vals[v]);
                slot.active = true;
                // Copied because running the body may push more handlers and move the vector,
                // after which `slot` would no longer be valid. The same reason has the flag
                // cleared by index below.
                int owner = slot.block;
                Flow f;
                try {
                    f = ExecList(h.body);
                } catch (...) {
                    if (k < m_handlers.size()) m_handlers[k].active = false;
                    throw;
                }
                if (k < m_handlers.size()) m_handlers[k].active = false;
                if (f == Flow::Return) return f;
                if (h.resume) return Flow::Next;
                // Without RESUME the whole block that declared the handler ends, however deep
                // inside it the statement failed.
                throw ExitBlock{owner};
            }
            throw;
        }
    }

    Flow Exec(const Node &n)
    {
        switch (n.kind) {
        case Kind::Block:
            return ExecBlock(n);
        case Kind::Let:
            Let(n);
            return Flow::Next;
        case Kind::If:
            for (size_t k = 0; k < n.exprs.size(); ++k)
                if (Condition(n.exprs[k])) return ExecList(n.branches[k]);
            return n.hasElse ? ExecList(n.elseBody) : Flow::Next;
        case Kind::Case:
            return Case(n);
        case Kind::While:
            for (;;) {
                // Read before the condition is computed. A commit that arrives during the pass
                // then differs from this number, and WaitForChange returns at once instead of
                // sleeping through it.
                const int64_t version = DataVersion();
                const uint64_t effects = m_effects;
                if (!Condition(n.sql)) break;
                Poll();
                Flow f = ExecList(n.body);
                if (f == Flow::Return) return f;
                if (f == Flow::Exit) break;
                // Nothing was assigned, written or called in this pass, so repeating it straight
                // away would give the same result.
                if (effects == m_effects) WaitForChange(version);
            }
            return Flow::Next;
        case Kind::For:
            return For(n);
        case Kind::Foreach:
            return Foreach(n);
        case Kind::Continue:
            // Keeps the loop kind named by the statement, such as FOR, so that LoopStep can tell
            // whether this loop or an outer one is meant.
            m_loopWord = n.loop;
            return Flow::Continue;
        case Kind::Exit:
            m_loopWord = n.loop;
            return Flow::Exit;
        case Kind::Return: {
            std::vector<SplValue> values = EvalList(n.exprs);
            if (!values.empty() || !m_r->returns.empty()) {
                for (size_t k = 0; k < values.size() && k < m_r->returns.size(); ++k)
                    values[k] = Convert(values[k], m_r->returns[k], DateFormatOf(m_c));
                // Fills up to the declared number of values: with three declared and two returned,
                // the row gets a third default value.
                values.resize(std::max(values.size(), m_r->returns.size()));
                // A RETURN without expressions ends the routine and adds no row.
                if (!n.exprs.empty()) m_rows->push_back(std::move(values));
            }
            // WITH RESUME adds its row and goes on with the next statement, so the rows gather in
            // m_rows and reach the caller together when the routine is done.
            return n.resume ? Flow::Next : Flow::Return;
        }
        case Kind::Raise: {
            std::vector<SplValue> v = EvalList(n.exprs);
            int code = v.empty() ? kUserException : static_cast<int>(Convert(v[0], IntType()).i);
            int isam = v.size() > 1 && v[1].type != SQLITE_NULL ? static_cast<int>(Convert(v[1], IntType()).i) : 0;
            std::string text = v.size() > 2 ? AsText(v[2]) : std::string();
            // Throw puts the raised error on the same path as a database error, so the routine's
            // own handlers can catch it.
            Throw(code, isam, text);
        }
        case Kind::Trace:
            if (n.traceKeyword) {
                m_trace = n.sql.text == "ON";
                StateOf(m_c).traceOn = m_trace;
            } else {
                Trace("trace expression :" + AsText(EvalOne(n.sql)));
            }
            return Flow::Next;
        case Kind::DebugFile: {
            std::string path = AsText(EvalOne(n.sql));
            SetDebugFile(path, n.append);
            return Flow::Next;
        }
        case Kind::System: {
            ++m_effects;
            std::string line;
            for (const auto &v : EvalList(n.exprs)) line += AsText(v);
            if (int code = RunHostCommand(m_c, line)) throw SplError{code, Sqlca().sqlerrd[1], Sqlca().sqlerrm};
            return Flow::Next;
        }
        case Kind::Call: {
            std::vector<std::vector<SplValue>> rows;
            CallOther(n, rows);
            if (!n.targets.empty()) {
                // Targets were asked for but the routine returned no row. With several rows only
                // the first is assigned.
                if (rows.empty()) Throw(100);
                Assign(n.targets, rows.front());
            }
            return Flow::Next;
        }
        case Kind::Sql:
            Sql(n);
            return Flow::Next;
        }
        return Flow::Next;
    }

    static ColumnDef IntType()
    {
        ColumnDef c;
        c.coltype = SQLINT;
        return c;
    }

    void Assign(const std::vector<VarRef> &targets, const std::vector<SplValue> &values)
    {
        if (values.size() < targets.size()) Throw(-9608); // more targets than values
        // Values beyond the last target are ignored.
        for (size_t k = 0; k < targets.size(); ++k) Set(targets[k], values[k]);
    }

    void Let(const Node &n)
    {
        // LET a, b = f(x): a routine with several values
        if (n.targets.size() > 1 && n.exprs.size() == 1) {
            std::vector<Token> t;
            size_t err = 0;
            const std::string &e = n.exprs[0].text;
            if (Tokenize(e, t, err) == 0 && t.size() >= 3 && t[0].kind == Token::Ident && t[1].Is("(") &&
                t.back().Is(")") && !Lookup(n.scope, Lower(t[0].text))) {
                RoutineRow row;
                // This lookup only asks whether such a routine exists; CallByName later chooses
                // the one that fits the actual arguments. Its status is cleared either way, so a
                // failed probe does not look like an error of the LET.
                if (FindRoutine(m_c, Lower(t[0].text), -1, row) == 0) {
                    ClearStatus();
                    Node call;
                    call.kind = Kind::Call;
                    call.callee = Lower(t[0].text);
                    // the arguments as one list
                    std::string inner = e.substr(t[1].pos + 1, t.back().pos - t[1].pos - 1);
                    std::vector<SplValue> args;
                    if (!Trim(inner).empty()) {
                        auto comp = Compile(&n.exprs, inner, n.scope, true);
                        Lease lease;
                        Open(comp, lease);
                        if (Step(lease))
                            for (int k = 0; k < sqlite3_column_count(lease.st); ++k) args.push_back(Column(lease.st, k));
                    }
                    std::vector<std::vector<SplValue>> rows;
                    CallByName(call.callee, args, rows);
                    if (rows.empty()) Throw(100);
                    Assign(n.targets, rows.front());
                    return;
                }
                ClearStatus();
            }
            // LET a, b = (SELECT x, y FROM ...)
            if (t.size() > 3 && t[0].Is("(") && t[1].Is("SELECT") && t.back().Is(")")) {
                std::string inner = e.substr(t[1].pos, t.back().pos - t[1].pos);
                auto comp = Compile(&n.exprs, inner, n.scope, false);
                Lease lease;
                Open(comp, lease);
                // Sized by the targets, so a SELECT without a row assigns default values and not
                // an error about missing ones.
                std::vector<SplValue> values(n.targets.size());
                if (Step(lease))
                    for (int k = 0; k < sqlite3_column_count(lease.st); ++k)
                        if (static_cast<size_t>(k) < values.size()) values[static_cast<size_t>(k)] = Column(lease.st, k);
                Assign(n.targets, values);
                return;
            }
        }
        // LET a = b[::type...]: the value goes with its type, as the server
        // converts it cast by cast (a DATE into a text in DBDATE's form).
        if (n.targets.size() == 1 && n.exprs.size() == 1 && LetTyped(n.targets[0], n.exprs[0], n.scope)) return;
        // All values are computed before the first is assigned, so LET a, b = b, a swaps the two.
        Assign(n.targets, EvalList(n.exprs));
    }

    // Handles a lone local variable with any number of casts after it and returns false for
    // everything else, which Let then evaluates as SQL. SQL would see just the stored integer of a
    // DATE and lose its type.
    bool LetTyped(const VarRef &target, const spl::Text &e, int scope)
    {
        std::vector<Token> t;
        size_t err = 0;
        if (Tokenize(e.text, t, err) != 0 || t.empty() || t[0].kind != Token::Ident) return false;
        const auto source = Lookup(scope, Lower(t[0].text));
        if (!source || source->global) return false;
        std::vector<ColumnDef> casts;
        for (size_t i = 1; i < t.size();) {
            if (!t[i].Is("::")) return false;
            ++i;
            ColumnDef c;
            if (ParseColumnType(t, i, c) != 0) return false;
            casts.push_back(c);
        }
        SplValue value = m_vars[static_cast<size_t>(source->slot)];
        ColumnDef type = m_types[static_cast<size_t>(source->slot)];
        for (const ColumnDef &c : casts) {
            // `type` follows the value through the chain: in d::CHAR(10)::DATE the first step
            // knows d is a DATE and writes it as text, the second reads that text back.
            value = Convert(value, c, DateFormatOf(m_c), &type);
            type = c;
        }
        Set(target, value, &type);
        return true;
    }

    static std::string Trim(const std::string &s)
    {
        size_t a = s.find_first_not_of(" \t\r\n");
        if (a == std::string::npos) return std::string();
        return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
    }

    // Loop body with CONTINUE / EXIT of this loop kind: true to go on.
    bool LoopStep(const Node &n, const char *word, Flow &f)
    {
        f = ExecList(n.body);
        if (f == Flow::Continue || f == Flow::Exit) {
            // Returning false with `f` unchanged makes this loop end and pass the CONTINUE or EXIT
            // on. A statement without a loop word belongs to the innermost loop.
            if (!m_loopWord.empty() && m_loopWord != word) return false; // an outer loop's word
            bool go = f == Flow::Continue;
            // The word was meant for this loop and is used up. After an EXIT the caller returns
            // Next and the routine goes on behind the loop.
            f = Flow::Next;
            return go;
        }
        return f == Flow::Next;
    }

    Flow For(const Node &n)
    {
        const VarRef &var = n.targets[0];
        for (const auto &r : n.ranges) {
            if (!r.isRange) {
                Set(var, EvalOne(r.from));
                Flow f;
                Poll();
                if (!LoopStep(n, "FOR", f)) return f;
                continue;
            }
            ColumnDef num;
            num.coltype = SQLFLOAT;
            // The bounds are computed once, before the first pass, so changing the variables they
            // came from does not change the number of passes.
            double from = Convert(EvalOne(r.from), num).d, to = Convert(EvalOne(r.to), num).d;
            // Without STEP the direction follows the bounds: 5 TO 1 counts down. An explicit step
            // against the direction, such as 1 TO 5 STEP -1, gives no pass.
            double step = r.step.text.empty() ? (from <= to ? 1 : -1) : Convert(EvalOne(r.step), num).d;
            if (step == 0) Throw(-1213);
            // The count is kept in `x`, so assigning to the loop variable in the body does not
            // alter the next pass. 1 TO 10 STEP 3 gives 1, 4, 7 and 10.
            for (double x = from; step > 0 ? x <= to : x >= to; x += step) {
                SplValue v;
                // Whole values are handed over as integers, so an integer or text variable gets 3
                // and not a floating form of it.
                if (x == std::trunc(x)) v = Int(static_cast<int64_t>(x));
                else { v.type = SQLITE_FLOAT; v.d = x; }
                Set(var, v);
                Flow f;
                Poll();
                if (!LoopStep(n, "FOR", f)) return f;
            }
        }
        return Flow::Next;
    }

    Flow Foreach(const Node &n)
    {
        if (!n.callee.empty()) {
            std::vector<std::vector<SplValue>> rows;
            // The called routine runs to its end before the first pass; its rows, also those of
            // RETURN WITH RESUME, are all held in memory.
            CallOther(n, rows);
            for (const auto &row : rows) {
                Assign(n.targets, row);
                Flow f;
                Poll();
                if (!LoopStep(n, "FOREACH", f)) return f;
            }
            return Flow::Next;
        }
        // The rows are read before the body runs: an open statement would hold
        // the session's snapshot for the whole loop, so the body would neither
        // see other sessions' commits nor be able to write after them.
        std::vector<std::vector<SplValue>> rows;
        {
            auto comp = Compile(&n.sql, n.sql.text, n.sql.scope, false);
            // The inner braces end the Lease before the loop starts, which closes the statement.
            Lease lease;
            Open(comp, lease);
            while (Step(lease)) {
                std::vector<SplValue> row;
                for (int k = 0; k < sqlite3_column_count(lease.st); ++k) row.push_back(Column(lease.st, k));
                rows.push_back(std::move(row));
            }
        }
        for (const auto &row : rows) {
            Assign(n.targets, row);
            Flow f;
            Poll();
            if (!LoopStep(n, "FOREACH", f)) return f;
        }
        return Flow::Next;
    }

    void Sql(const Node &n)
    {
        auto comp = Compile(&n.sql, n.sql.text, n.sql.scope, false);
        const Translation &tr = comp->tr;
        if (tr.action != Action::Query) ++m_effects;
        // Actions other than plain SQL and queries are carried out by RunTranslation. They take no
        // parameters, so a routine variable in such a statement is refused.
        if (tr.action != Action::Sql && tr.action != Action::Query) {
            if (!comp->params.empty()) Throw(kSyntax);
            if (int code = CheckStatementRights(m_c, tr)) throw SplError{code, Sqlca().sqlerrd[1], Sqlca().sqlerrm};
            Translation copy = tr;
            int rows = 0;
            // Only negative codes are errors; a positive one lets the routine go on.
            if (int code = RunTranslation(m_c, copy, rows); code < 0) throw FromStatus();
            // a table made or dropped: statements translated before see other columns
            if (tr.action != Action::NoOp && tr.action != Action::Begin && tr.action != Action::Commit &&
                tr.action != Action::Rollback)
                StateOf(m_c).DropCompiled();
            return;
        }
        TriggerScope triggers(m_c, tr);
        // Runs ahead of Open, so the statement is bound and stepped after the triggers' work
        // before it is done.
        if (int code = triggers.Before()) throw SplError{code, Sqlca().sqlerrd[1], Sqlca().sqlerrm};
        Lease lease;
        Open(comp, lease);
        if (tr.action == Action::Query) {
            bool row = Step(lease);
            std::vector<SplValue> values;
            if (row)
                for (int k = 0; k < sqlite3_column_count(lease.st); ++k) values.push_back(Column(lease.st, k));
            if (!n.targets.empty()) {
                if (!row) return; // nothing found: the variables keep their values
                // A second row means the SELECT is not a single-row one. It is fetched before any
                // target is assigned, so the variables are unchanged when the error is raised.
                if (Step(lease)) Throw(kManyRows);
                Assign(n.targets, values);
            }
            return;
        }
        int code = 0;
        try {
            while (Step(lease)) {}
        } catch (const SplError &e) {
            code = e.code;
        }
        SyncTransactionState(m_c);
        // Saved now, because After may run more statements and overwrite the status. If the
        // statement itself succeeded, the error thrown is the one After left.
        SplError failure = FromStatus();
        if (triggers.After(code)) throw code ? failure : FromStatus();
    }

    void CallOther(const Node &n, std::vector<std::vector<SplValue>> &rows)
    {
        // The arguments are computed in the caller's scope, before the called routine starts.
        std::vector<SplValue> args;
        if (!n.args.empty()) args = EvalList(n.args);
        CallByName(n.callee, args, rows);
    }
    void CallByName(const std::string &name, const std::vector<SplValue> &args, std::vector<std::vector<SplValue>> &rows)
    {
        // A call counts as a change, since what the routine does inside is not tracked here.
        ++m_effects;
        if (SplCall(m_c, name, args, rows)) throw FromStatus();
    }

    // ---------------------------------------------------------- waiting loops
    // The database's data version: it moves when another session commits.
    int64_t DataVersion()
    {
        if (!m_c.db) return 0;
        // The statement belongs to one handle and is prepared again when the routine has switched
        // to another database.
        if (m_versionDb != m_c.db) {
            sqlite3_finalize(m_version);
            m_version = nullptr;
            m_versionDb = m_c.db;
            sqlite3_prepare_v2(m_c.db, "PRAGMA main.data_version", -1, &m_version, nullptr);
        }
        if (!m_version) return 0;
        int64_t v = sqlite3_step(m_version) == SQLITE_ROW ? sqlite3_column_int64(m_version, 0) : 0;
        // The reset is needed after reading the row, or the open statement would hold a read on
        // the database while the loop sleeps.
        sqlite3_reset(m_version);
        return v;
    }
    // A pass of a loop that changed nothing (no variable, no row, no call) would
    // compute the same again until another session commits: it waits for that,
    // or at most a short while for loops that watch the clock, and stays
    // breakable meanwhile. A session polling the database so costs little.
    void WaitForChange(int64_t version)
    {
        using namespace std::chrono;
        // a commit of another session writes the log file: watching it costs a
        // stat, the data version is read when it moved (and now and then)
        const char *file = m_c.db ? sqlite3_db_filename(m_c.db, "main") : nullptr;
        const std::string wal = file && *file ? std::string(file) + "-wal" : std::string();
        auto stamp = [&wal] {
            struct stat st{};
            // Without a log file both parts are -1, so the stamp looks unchanged and only the
            // regular look at the data version can end the wait early.
            if (wal.empty() || ::stat(wal.c_str(), &st) != 0) return std::pair<int64_t, int64_t>{-1, -1};
            return std::pair<int64_t, int64_t>{static_cast<int64_t>(st.st_size),
                                               static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
        };
        auto seen = stamp();
        const auto until = steady_clock::now() + milliseconds(50);
        auto pause = microseconds(250);
        for (int k = 1; steady_clock::now() < until; ++k) {
            Poll();
            // the longer nothing moves, the longer the pause, up to 4 ms
            pause = std::min(pause * 2, microseconds(4000));
            std::this_thread::sleep_for(pause);
            const auto now = stamp();
            // Every fourth pass reads the data version even if the file looks the same. The first
            // such look comes after about 7.5 ms of sleeping.
            if (now == seen && k % 4 != 0) continue;
            seen = now;
            if (DataVersion() != version) return;
        }
    }

    // ---------------------------------------------------------- trace
    void SetDebugFile(const std::string &path, bool append)
    {
        std::string full;
        if (int code = DebugFilePath(m_c, path, full)) Throw(code, 0, path);
        // Opened here just to create or empty the file and to find out early whether it can be
        // written. Trace opens it again for each line, in append mode, so earlier lines stay.
        std::ofstream f(full, append ? std::ios::app : std::ios::trunc);
        if (!f) Throw(-9613, 0, path);
        StateOf(m_c).traceFile = full;
    }
    void Trace(const std::string &line)
    {
        SplState &s = StateOf(m_c);
        if (!m_trace && !s.traceOn) return;
        // Takes over tracing that was switched on elsewhere on the connection, so that Set, which
        // tests only this flag, traces assignments as well.
        m_trace = true;
        if (s.traceFile.empty()) return;
        std::ofstream f(s.traceFile, std::ios::app);
        f << line << "\n";
    }

    struct HandlerSlot {
        // Points into the parsed routine, which m_r keeps alive while the interpreter runs.
        const Handler *handler;
        int block;
        bool active;
    };

    Connection &m_c;
    // Must stay declared before m_vars and m_types: members are built in this order, and both
    // vectors take their size from it.
    std::shared_ptr<const Routine> m_r;
    RoutineRow m_row;
    // The variables by slot, each with its type at the same index in m_types. Define sets the type
    // before a value is converted to it.
    std::vector<SplValue> m_vars;
    std::vector<ColumnDef> m_types;
    std::vector<std::vector<SplValue>> *m_rows = nullptr;
    // The handlers of all blocks now open, outermost first. ExecBlock cuts it back to its former
    // length on every way out.
    std::vector<HandlerSlot> m_handlers;
    int m_blockSerial = 0;
    std::string m_loopWord;
    bool m_trace = false;
    // Counts assignments, writing statements, calls and host commands. Only a difference between
    // two readings matters, not the number itself.
    uint64_t m_effects = 0;
    sqlite3 *m_versionDb = nullptr;
    sqlite3_stmt *m_version = nullptr;
};

} // namespace

int RunParsedRoutine(Connection &c, const std::shared_ptr<const Routine> &r, const std::vector<SplValue> &args,
                     std::vector<std::vector<SplValue>> &rows)
{
    // Runs a routine that is already parsed, without the lookup, the rights check and the switch
    // of rights that SplCall does.
    SplState &s = StateOf(c);
    if (s.depth >= kMaxDepth) return SetStatus(kTooDeep, 0, r->name);
    ++s.depth;
    int code = 0;
    try {
        Interpreter run(c, r, RoutineRow());
        code = run.Run(args, rows);
    } catch (...) {
        // Run deals with the interpreter's own errors, so this catches others, such as running out
        // of memory. It also makes sure the depth is counted down.
        code = SetStatus(-208);
    }
    --StateOf(c).depth;
    return code;
}

int SplCall(Connection &c, const std::string &name, const std::vector<SplValue> &args,
            std::vector<std::vector<SplValue>> &rows)
{
    SplState &s = StateOf(c);
    if (s.depth >= kMaxDepth) return SetStatus(kTooDeep, 0, RoutinePlainName(name));
    RoutineRow row;
    std::shared_ptr<const Routine> routine;
    // A name with an exact owner keeps its case; any other is lowered to match the catalog. The
    // argument kinds help choose among routines of the same name and count.
    if (int code = LoadRoutine(c, !name.empty() && name[0] == '=' ? name : Lower(name), static_cast<int>(args.size()), row, routine,
                               ArgKinds(args)))
        return code;
    // Checked on the routine actually chosen, and before the depth or the rights are changed, so a
    // refusal has nothing to undo.
    if (int code = CheckRoutineExecute(c, row.procid, row.owner, row.mode)) return code;
    // a DBA routine runs with its owner's rights, any other with the caller's
    std::string savedRights = c.rightsUser;
    // Stays in force for everything the routine runs, nested calls included, until it is restored
    // below. The catch above that line makes sure the restore is reached.
    if (row.mode == 'D') c.rightsUser = row.owner;
    ++s.depth;
    int code = 0;
    try {
        Interpreter run(c, routine, row);
        code = run.Run(args, rows);
    } catch (...) {
        code = SetStatus(-208);
    }
    --StateOf(c).depth;
    c.rightsUser = savedRights;
    // An error that a handler dealt with has left its code in the status. Clearing it keeps the
    // caller from seeing a failure after a successful call.
    if (!code) ClearStatus();
    return code;
}

} // namespace vntifx
