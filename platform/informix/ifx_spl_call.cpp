// Routines as the statement layer sees them: the syntax check at CREATE, a
// client's EXECUTE PROCEDURE / FUNCTION as a query over a virtual table whose
// rows the interpreter makes, and routines as SQL functions in expressions.
#include "ifx_spl.h"
#include "ifx_spl_state.h"

#include "ifx_catalog.h"
#include "ifx_core.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

namespace vntifx {

namespace {

// One counter serves the whole process. SplRoutinesChanged raises it, and each connection's state
// keeps the value it last saw in fnEpoch. SplPrepare reads the routine names again when the two
// differ, so a routine created in one session becomes callable in another at its next prepare.
std::atomic<uint64_t> g_epoch{1};

// SplPrepare registers the module under this name and EnsureCallTable names it in CREATE VIRTUAL
// TABLE, so both must use the same constant.
constexpr const char *kModule = "vnt_routine";

// A routine named with its owner ("=joe.p", see ifx_spl.h) travels through the
// call table's name and its module arguments in hex.
std::string Plain(const std::string &name)
{
    // Letters, digits and underscores can stand in a table name and a module argument as they are.
    // A plain name that already starts with the marker is encoded too: "_vnt_x61" left alone would
    // come back from Unplain as "a".
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_") == std::string::npos &&
        name.rfind("_vnt_x", 0) != 0)
        return name;
    static const char digits[] = "0123456789abcdef";
    // Two hex digits per byte follow the marker, so "=joe.p" becomes "_vnt_x3d6a6f652e70".
    std::string out = "_vnt_x";
    // The bytes are read unsigned because a negative char would index outside the digit table.
    for (unsigned char ch : name) {
        out += digits[ch >> 4];
        out += digits[ch & 15];
    }
    return out;
}

// Inverse of Plain. The marker has six characters and each byte adds two, so an encoded name has
// an even length and only hex digits after the marker; anything else is returned as it came. That
// check also keeps std::stoi from meeting a character it cannot read.
std::string Unplain(const std::string &name)
{
    if (name.rfind("_vnt_x", 0) != 0 || name.size() % 2 ||
        name.find_first_not_of("0123456789abcdef", 6) != std::string::npos)
        return name;
    std::string out;
    for (size_t k = 6; k + 1 < name.size(); k += 2) out += static_cast<char>(std::stoi(name.substr(k, 2), nullptr, 16));
    return out;
}

// The argument count is part of the name, so p with one argument and p with two get separate
// tables. VtFilter, SplPrerunCall and SplCallArguments build the name again to find their match,
// so they all have to go through this function.
std::string CallTable(const std::string &name, int nargs) { return "_vnt_call_" + Plain(name) + "_" + std::to_string(nargs); }

enum class TypeClass { Integer, Number, Text, Time, Other };

// Groups column types for FitOf. Types outside the four named groups become Other, which no
// argument kind prefers.
TypeClass ClassOf(const ColumnDef &c)
{
    switch (c.coltype) {
    case SQLSMINT: case SQLINT: case SQLINT8: case SQLSERIAL: case SQLSERIAL8: case SQLINFXBIGINT: case SQLBIGSERIAL:
        return TypeClass::Integer;
    case SQLFLOAT: case SQLSMFLOAT: case SQLDECIMAL: case SQLMONEY: return TypeClass::Number;
    case SQLCHAR: case SQLVCHAR: case SQLNCHAR: case SQLNVCHAR: case SQLLVARCHAR: case SQLTEXT: return TypeClass::Text;
    case SQLDATE: case SQLDTIME: case SQLINTERVAL: return TypeClass::Time;
    default: return TypeClass::Other;
    }
}

// 3 the argument is of the parameter's own kind, 2 it converts as a matter of
// course (an integer to a decimal, a text to a date), 1 anything else.
int FitOf(char kind, const ColumnDef &p)
{
    const TypeClass t = ClassOf(p);
    switch (kind) {
    case 'i': return t == TypeClass::Integer ? 3 : t == TypeClass::Number ? 2 : 1;
    case 'f': return t == TypeClass::Number ? 3 : t == TypeClass::Integer ? 2 : 1;
    case 's': return t == TypeClass::Text ? 3 : t == TypeClass::Time ? 2 : 1;
    // An argument of unknown kind scores the same for every type, so it favours none of the
    // routines that share a name.
    default: return 1;
    }
}

// SQLITE_TRANSIENT makes SQLite take its own copy of the bytes. The values live in a cursor's rows
// or in a vector local to the calling function and can be gone before SQLite has finished with the
// result.
void Result(sqlite3_context *ctx, const SplValue &v)
{
    switch (v.type) {
    case SQLITE_INTEGER: sqlite3_result_int64(ctx, v.i); break;
    case SQLITE_FLOAT: sqlite3_result_double(ctx, v.d); break;
    case SQLITE_TEXT: sqlite3_result_text(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
    case SQLITE_BLOB: sqlite3_result_blob(ctx, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT); break;
    default: sqlite3_result_null(ctx); break;
    }
}

} // namespace

// Splits a stored type list and parses each piece. The result has one entry per piece even when a
// piece does not parse, so positions still line up with the arguments.
std::vector<ColumnDef> RoutineParamTypes(const std::string &list)
{
    std::vector<ColumnDef> out;
    // A blank list means no parameters. Without this test the split below would give one empty
    // piece, which would count as a parameter.
    if (list.find_first_not_of(" \t\r\n") == std::string::npos) return out;
    std::vector<std::string> pieces(1);
    // Only a comma outside parentheses separates types: "decimal(10,2),integer" gives two pieces,
    // not three.
    int depth = 0;
    for (char ch : list) {
        if (ch == '(') ++depth;
        if (ch == ')') --depth;
        if (ch == ',' && depth == 0) pieces.emplace_back();
        else pieces.back() += ch;
    }
    for (const auto &piece : pieces) {
        ColumnDef c;
        std::vector<Token> t;
        size_t err = 0, i = 0;
        if (Tokenize(piece, t, err) != 0) t.clear();
        // The type has to use up all tokens of its piece; words left over make it unparsed.
        if (t.empty() || ParseColumnType(t, i, c) != 0 || i != t.size()) {
            // The definition is started afresh because the failed parse may have filled in part of
            // it.
            c = ColumnDef();
            c.coltype = -1;
        }
        // the text as written, lower case, single blanks
        for (size_t k = 0; k < t.size(); ++k)
            c.name += (k && t[k].kind == Token::Ident && t[k - 1].kind == Token::Ident ? " " : "") + Lower(t[k].text);
        // With no tokens to rebuild the name from, the trimmed raw text serves, so two unreadable
        // types can still be compared by their text.
        if (t.empty()) {
            const size_t b = piece.find_first_not_of(" \t\r\n"), e = piece.find_last_not_of(" \t\r\n");
            c.name = Lower(b == std::string::npos ? std::string() : piece.substr(b, e - b + 1));
        }
        out.push_back(c);
    }
    return out;
}

std::string CanonicalParamTypes(const std::string &list)
{
    std::string out;
    for (const auto &c : RoutineParamTypes(list)) {
        const int len = c.collength;
        std::string text;
        switch (c.coltype) {
        case SQLCHAR: text = "char(" + std::to_string(len) + ")"; break;
        case SQLNCHAR: text = "nchar(" + std::to_string(len) + ")"; break;
        // The length packs two numbers: the maximum size in the low byte and the minimum reserve
        // above it. For varchar(20,5) it is 5 * 256 + 20 = 1300, which is taken apart again into
        // 20 and 5; a reserve of 0 is not written.
        case SQLVCHAR: case SQLNVCHAR:
            text = std::string(c.coltype == SQLVCHAR ? "varchar(" : "nvarchar(") + std::to_string(len & 0xFF) +
                   (len >> 8 ? "," + std::to_string(len >> 8) : std::string()) + ")";
            break;
        // A length of 2048 is written without parentheses, so "lvarchar" and "lvarchar(2048)" get
        // the same spelling.
        case SQLLVARCHAR: text = len == 2048 ? "lvarchar" : "lvarchar(" + std::to_string(len) + ")"; break;
        case SQLSMINT: text = "smallint"; break;
        case SQLINT: text = "integer"; break;
        case SQLINT8: text = "int8"; break;
        case SQLSERIAL: text = "serial"; break;
        case SQLSERIAL8: text = "serial8"; break;
        case SQLINFXBIGINT: text = "bigint"; break;
        case SQLBIGSERIAL: text = "bigserial"; break;
        case SQLFLOAT: text = "float"; break;
        case SQLSMFLOAT: text = "smallfloat"; break;
        // Precision is in the high byte and scale in the low one: 10 * 256 + 2 = 2562 gives
        // "decimal(10,2)". A low byte of 0xFF means no fixed scale, so 16 * 256 + 255 = 4351 gives
        // "decimal(16)".
        case SQLDECIMAL: case SQLMONEY:
            text = std::string(c.coltype == SQLMONEY ? "money(" : "decimal(") + std::to_string(len >> 8) +
                   ((len & 0xFF) == 0xFF ? std::string() : "," + std::to_string(len & 0xFF)) + ")";
            break;
        case SQLDATE: text = "date"; break;
        case SQLBOOL: text = "boolean"; break;
        case SQLBYTES: text = "byte"; break;
        case SQLTEXT: text = "text"; break;
        // BLOB and CLOB share one column type, and only the extended id tells them apart.
        case SQLUDTFIXED: text = c.xid == XID_BLOB ? "blob" : c.xid == XID_CLOB ? "clob" : c.name; break;
        default: text = c.name; break; // DATETIME, INTERVAL and what does not parse: as written
        }
        out += (out.empty() ? "" : ",") + text;
    }
    return out;
}

// Lengths count here: "char(10)" and "char(20)" differ, while SameParamKinds takes them as equal.
// Types that did not parse all carry coltype -1, so their text has to match as well.
bool SameParamTypes(const std::string &a, const std::string &b)
{
    const auto x = RoutineParamTypes(a), y = RoutineParamTypes(b);
    if (x.size() != y.size()) return false;
    for (size_t k = 0; k < x.size(); ++k)
        if (x[k].coltype != y[k].coltype || x[k].collength != y[k].collength || x[k].xid != y[k].xid ||
            (x[k].coltype < 0 && x[k].name != y[k].name))
            return false;
    return true;
}

bool SameParamKinds(const std::string &a, const std::string &b)
{
    // Each type's words in the server's spelling, without what stands in parentheses.
    auto kinds = [](const std::string &list) {
        // The list starts with one empty entry, so two empty parameter lists compare equal.
        std::vector<std::string> out(1);
        int depth = 0;
        for (char ch : CanonicalParamTypes(list)) {
            if (ch == '(') ++depth;
            else if (ch == ')') --depth;
            else if (depth == 0 && ch == ',') out.emplace_back();
            else if (depth == 0 && !(ch == ' ' && (out.back().empty() || out.back().back() == ' '))) out.back() += ch;
        }
        for (auto &k : out)
            while (!k.empty() && k.back() == ' ') k.pop_back();
        return out;
    };
    return kinds(a) == kinds(b);
}

// Adds up the fit of each argument that has a parameter at its position. Kinds "is" score 3 + 2 =
// 5 against "integer,date" but 1 + 3 = 4 against "char(5),char(5)". A difference in the number of
// arguments does not lower the score, so the caller has to compare counts itself.
int RoutineFit(const std::string &kinds, const std::string &paramTypes)
{
    const auto params = RoutineParamTypes(paramTypes);
    int fit = 0;
    for (size_t k = 0; k < kinds.size() && k < params.size(); ++k) fit += FitOf(kinds[k], params[k]);
    return fit;
}

std::string ArgKinds(const std::vector<SplValue> &args)
{
    std::string kinds;
    for (const auto &a : args)
        kinds += a.type == SQLITE_INTEGER ? 'i' : a.type == SQLITE_FLOAT ? 'f' : a.type == SQLITE_TEXT ? 's' : '?';
    return kinds;
}

// Copies the value out, because SQLite's own value is only good for the length of the callback.
SplValue FromSqlite(sqlite3_value *v)
{
    SplValue out;
    out.type = sqlite3_value_type(v);
    switch (out.type) {
    case SQLITE_INTEGER: out.i = sqlite3_value_int64(v); break;
    case SQLITE_FLOAT: out.d = sqlite3_value_double(v); break;
    case SQLITE_TEXT: case SQLITE_BLOB: {
        // The pointer is fetched before the byte count, since asking for the text may convert the
        // value and change its size. SQLite gives a null pointer for an empty blob, which becomes
        // an empty string here.
        const void *p = out.type == SQLITE_TEXT ? static_cast<const void *>(sqlite3_value_text(v)) : sqlite3_value_blob(v);
        out.s.assign(static_cast<const char *>(p ? p : ""), static_cast<size_t>(sqlite3_value_bytes(v)));
        break;
    }
    default: break;
    }
    return out;
}

namespace {

// The failure of a routine run inside an SQLite statement: the statement
// layer reads the Informix code back from the connection.
void NoteFailure(Connection &c)
{
    // A failed run that left no sqlcode still gets an error code, so the statement layer cannot
    // take it for success.
    c.pendingError = Sqlca().sqlcode ? Sqlca().sqlcode : kSyntax;
    c.pendingIsam = Sqlca().sqlerrd[1];
    c.pendingArg = Sqlca().sqlerrm;
}

// ------------------------------------------------------------ call table

struct CallVtab {
    // This has to stay the first member: SQLite keeps a pointer to it, and the callbacks cast that
    // pointer back to the whole CallVtab.
    sqlite3_vtab base;
    Connection *conn;
    std::string name;
    int nargs;
    int ncols;
};

// One scan of a call table. VtFilter fills the rows in one go, so the routine has finished before
// the first row is read. As in CallVtab, the SQLite part must come first for the casts.
struct CallCursor {
    sqlite3_vtab_cursor base;
    std::vector<std::vector<SplValue>> rows;
    size_t at = 0;
};

// Builds the table's declaration from the module arguments. The returned values come first as c1,
// c2 and so on, then the arguments as hidden columns; VtBestIndex and VtColumn rely on that order.
int VtConnect(sqlite3 *db, void *aux, int argc, const char *const *argv, sqlite3_vtab **out, char **err)
{
    // SQLite passes the module, database and table names first, so the three arguments written by
    // EnsureCallTable (routine, argument count, column count) start at index 3.
    if (argc < 6) {
        *err = sqlite3_mprintf("routine call table without its routine");
        return SQLITE_ERROR;
    }
    auto *v = new CallVtab{};
    v->conn = static_cast<Connection *>(aux);
    v->name = Unplain(argv[3]);
    v->nargs = std::atoi(argv[4]);
    v->ncols = std::atoi(argv[5]);
    std::string decl = "CREATE TABLE x(";
    for (int k = 0; k < v->ncols; ++k) decl += (k ? ", c" : "c") + std::to_string(k + 1);
    // Two returned values and one argument give "CREATE TABLE x(c1, c2, a1 HIDDEN)". Hidden
    // columns stay out of SELECT * and take the values written in parentheses after the table
    // name.
    for (int k = 0; k < v->nargs; ++k) decl += ((k || v->ncols) ? ", a" : "a") + std::to_string(k + 1) + " HIDDEN";
    // A table needs at least one column, so a routine with neither arguments nor values gets a
    // hidden placeholder.
    if (v->ncols == 0 && v->nargs == 0) decl += "c0 HIDDEN";
    decl += ")";
    int rc = sqlite3_declare_vtab(db, decl.c_str());
    if (rc != SQLITE_OK) {
        // SQLite never learns of this object when the declaration fails, so it is freed here.
        delete v;
        return rc;
    }
    *out = &v->base;
    return SQLITE_OK;
}

int VtDisconnect(sqlite3_vtab *p)
{
    delete reinterpret_cast<CallVtab *>(p);
    return SQLITE_OK;
}

// Accepts only plans that supply every argument, each by an equality on its hidden column, because
// the routine cannot run without them.
int VtBestIndex(sqlite3_vtab *p, sqlite3_index_info *info)
{
    auto *v = reinterpret_cast<CallVtab *>(p);
    unsigned mask = 0;
    for (int k = 0; k < info->nConstraint; ++k) {
        const auto &con = info->aConstraint[k];
        // The hidden columns follow the visible ones. With two returned values, column 2 is
        // argument 0; the rowid and the visible columns fall outside the range and are left for
        // SQLite to test.
        int arg = con.iColumn - v->ncols;
        if (arg < 0 || arg >= v->nargs) continue;
        // The value of this argument is not available in the join order being tried. Refusing the
        // plan makes SQLite look for another order.
        if (!con.usable || con.op != SQLITE_INDEX_CONSTRAINT_EQ) return SQLITE_CONSTRAINT;
        // argvIndex counts from 1, and setting it by argument number hands VtFilter the values in
        // call order, whatever order the constraints come in.
        info->aConstraintUsage[k].argvIndex = arg + 1;
        // SQLite must not test the equality again: VtColumn gives NULL for the argument columns,
        // so a second test would throw out every row.
        info->aConstraintUsage[k].omit = 1;
        mask |= 1u << arg;
    }
    // Each argument sets one bit; three arguments need 1 + 2 + 4 = 7, which is (1 << 3) - 1.
    if (v->nargs > 0 && mask != (1u << v->nargs) - 1) return SQLITE_CONSTRAINT;
    info->estimatedCost = 1;
    info->estimatedRows = 1;
    return SQLITE_OK;
}

int VtOpen(sqlite3_vtab *, sqlite3_vtab_cursor **out)
{
    auto *cu = new CallCursor{};
    *out = &cu->base;
    return SQLITE_OK;
}

int VtClose(sqlite3_vtab_cursor *p)
{
    delete reinterpret_cast<CallCursor *>(p);
    return SQLITE_OK;
}

// The type has to match as well, so integer 1 and float 1.0 differ. Two NaNs count as equal, which
// a plain == would deny.
bool SameValue(const SplValue &a, const SplValue &b)
{
    return a.type == b.type && a.i == b.i && (a.d == b.d || (a.d != a.d && b.d != b.d)) && a.s == b.s;
}

// Starts a scan: takes the rows of a matching call that SplPrerunCall already ran, or runs the
// routine now, inside the SQLite statement.
int VtFilter(sqlite3_vtab_cursor *p, int, const char *, int argc, sqlite3_value **argv)
{
    auto *cu = reinterpret_cast<CallCursor *>(p);
    auto *v = reinterpret_cast<CallVtab *>(p->pVtab);
    std::vector<SplValue> args;
    for (int k = 0; k < argc; ++k) args.push_back(FromSqlite(argv[k]));
    // SQLite may filter the same cursor again, for instance on the inner side of a join, so the
    // rows of the scan before are dropped first.
    cu->rows.clear();
    cu->at = 0;
    // the rows of the call that ran before this statement stepped
    auto &pending = StateOf(*v->conn).pendingCalls;
    const std::string table = CallTable(v->name, v->nargs);
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (it->table == table && it->args.size() == args.size() &&
            std::equal(args.begin(), args.end(), it->args.begin(), SameValue)) {
            // The entry is used up by this scan. A second scan with the same arguments finds no
            // entry of its own and runs the routine again.
            cu->rows = std::move(it->rows);
            pending.erase(it);
            return SQLITE_OK;
        }
    if (SplCall(*v->conn, v->name, args, cu->rows)) {
        NoteFailure(*v->conn);
        // The old message is released before it is replaced. The new one comes from
        // sqlite3_mprintf because SQLite frees it with its own allocator.
        sqlite3_free(v->base.zErrMsg);
        v->base.zErrMsg = sqlite3_mprintf("%s", Sqlca().sqlerrm);
        return SQLITE_ERROR;
    }
    return SQLITE_OK;
}

int VtNext(sqlite3_vtab_cursor *p)
{
    ++reinterpret_cast<CallCursor *>(p)->at;
    return SQLITE_OK;
}

int VtEof(sqlite3_vtab_cursor *p)
{
    auto *cu = reinterpret_cast<CallCursor *>(p);
    return cu->at >= cu->rows.size();
}

int VtColumn(sqlite3_vtab_cursor *p, sqlite3_context *ctx, int col)
{
    auto *cu = reinterpret_cast<CallCursor *>(p);
    const auto &row = cu->rows[cu->at];
    // Columns beyond the row's values, such as the hidden argument columns, read as NULL.
    if (col >= 0 && static_cast<size_t>(col) < row.size()) Result(ctx, row[static_cast<size_t>(col)]);
    else sqlite3_result_null(ctx);
    return SQLITE_OK;
}

int VtRowid(sqlite3_vtab_cursor *p, sqlite3_int64 *rowid)
{
    *rowid = static_cast<sqlite3_int64>(reinterpret_cast<CallCursor *>(p)->at) + 1;
    return SQLITE_OK;
}

// One function serves for create and connect, and one for disconnect and destroy, since a call
// table stores nothing of its own. The callbacks not set here stay null; without xUpdate the table
// is read-only.
sqlite3_module MakeModule()
{
    sqlite3_module m{};
    m.iVersion = 1;
    m.xCreate = VtConnect;
    m.xConnect = VtConnect;
    m.xBestIndex = VtBestIndex;
    m.xDisconnect = VtDisconnect;
    m.xDestroy = VtDisconnect;
    m.xOpen = VtOpen;
    m.xClose = VtClose;
    m.xFilter = VtFilter;
    m.xNext = VtNext;
    m.xEof = VtEof;
    m.xColumn = VtColumn;
    m.xRowid = VtRowid;
    return m;
}

// SQLite keeps the pointer to the module for as long as it is registered, so the structure must
// outlive the connections.
const sqlite3_module g_module = MakeModule();

// ------------------------------------------------------------ functions

struct FunctionData {
    // Tells the shared callback which routine it stands for. SQLite owns the object and deletes it
    // through the destructor given at registration.
    Connection *conn;
    std::string name;
};

void RoutineFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    auto *fd = static_cast<FunctionData *>(sqlite3_user_data(ctx));
    std::vector<SplValue> args;
    for (int k = 0; k < argc; ++k) args.push_back(FromSqlite(argv[k]));
    std::vector<std::vector<SplValue>> rows;
    if (SplCall(*fd->conn, fd->name, args, rows)) {
        NoteFailure(*fd->conn);
        sqlite3_result_error(ctx, Sqlca().sqlerrm, -1);
        return;
    }
    // An expression takes one value: the first column of the first row. A routine that returns
    // nothing gives NULL.
    if (rows.empty() || rows.front().empty()) sqlite3_result_null(ctx);
    else Result(ctx, rows.front().front());
}

// ifx_owned_routine(key, args...): the routine an expression names with its
// owner (the key as RoutineOwnerKey makes it), its first value.
void OwnedRoutineFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    auto *c = static_cast<Connection *>(sqlite3_user_data(ctx));
    const unsigned char *key = argc > 0 ? sqlite3_value_text(argv[0]) : nullptr;
    const std::string name = key ? reinterpret_cast<const char *>(key) : "";
    // Only keys that carry an owner are accepted; a bare name is refused before it reaches
    // SplCall.
    if (name.empty() || (name[0] != '=' && name[0] != '~')) {
        sqlite3_result_error(ctx, "no such routine", -1);
        return;
    }
    std::vector<SplValue> args;
    for (int k = 1; k < argc; ++k) args.push_back(FromSqlite(argv[k]));
    std::vector<std::vector<SplValue>> rows;
    if (SplCall(*c, name, args, rows)) {
        NoteFailure(*c);
        sqlite3_result_error(ctx, Sqlca().sqlerrm, -1);
        return;
    }
    if (rows.empty() || rows.front().empty()) sqlite3_result_null(ctx);
    else Result(ctx, rows.front().front());
}

// The list covers built-in functions as well as those registered on this connection. When the
// query cannot be prepared the name counts as free.
bool FunctionExists(sqlite3 *db, const std::string &name)
{
    sqlite3_stmt *st = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_function_list WHERE name = ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return found;
}

// Makes each routine name from the catalogue callable in SQL expressions. The function holds only
// the name and SplCall finds the routine at each call, so a routine created anew under a known
// name needs no new registration.
void RegisterRoutineFunctions(Connection &c, SplState &s)
{
    std::vector<std::string> names;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(c.db, "SELECT DISTINCT procname FROM sysprocedures WHERE langid = 2", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char *p = sqlite3_column_text(st, 0);
            if (p) names.emplace_back(reinterpret_cast<const char *>(p));
        }
    sqlite3_finalize(st);
    for (const auto &n : names) {
        // The set also remembers names that were skipped for a built-in function, so a later epoch
        // only looks at names it has not met.
        if (s.functions.count(n)) continue;
        s.functions.insert(n);
        if (FunctionExists(c.db, n)) continue; // the dialect's own functions stay
        // An argument count of -1 accepts any number, because routines of one name may differ in
        // their parameters and SplCall picks among them.
        sqlite3_create_function_v2(c.db, n.c_str(), -1, SQLITE_UTF8, new FunctionData{&c, n}, RoutineFunction,
                                   nullptr, nullptr, [](void *p) { delete static_cast<FunctionData *>(p); });
    }
}

int Exec(Connection &c, const std::string &sql)
{
    char *err = nullptr;
    int rc = sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    return rc;
}

// The call table of a routine: one visible column per returned value, one
// hidden column per argument; its description in the temporary catalogue.
int EnsureCallTable(Connection &c, SplState &s, Translation &tr)
{
    RoutineRow row;
    std::shared_ptr<const spl::Routine> r;
    if (int code = LoadRoutine(c, tr.routineCall, tr.routineArgs, row, r, tr.routineKinds)) return code;
    std::string table = CallTable(tr.routineCall, tr.routineArgs);
    // The signature holds the routine's id and the type and length of each returned value: id 120
    // with one value of coltype 2 and length 4 gives "120;2,4". Routines with the same name and
    // argument count share a table name, and the signature shows when the table was built for
    // another one.
    std::string sig = std::to_string(row.procid);
    for (const auto &t : r->returns) sig += ";" + std::to_string(t.coltype) + "," + std::to_string(t.collength);
    int ncols = static_cast<int>(r->returns.size());
    // A table not seen before reads as an empty signature, which never matches, so it is built.
    if (s.callTables[table] != sig) {
        std::string q = "\"" + table + "\"";
        if (Exec(c, "DROP TABLE IF EXISTS temp." + q) != SQLITE_OK ||
            Exec(c, "CREATE TEMP TABLE IF NOT EXISTS _vnt_tempcols (tabname TEXT, colno INTEGER, colname TEXT,"
                    " coltype INTEGER, collength INTEGER, extended_id INTEGER)") != SQLITE_OK ||
            Exec(c, "DELETE FROM temp._vnt_tempcols WHERE tabname = '" + table + "'") != SQLITE_OK ||
            Exec(c, "CREATE VIRTUAL TABLE temp." + q + " USING " + kModule + "(" + Plain(tr.routineCall) + ", " +
                        std::to_string(tr.routineArgs) + ", " + std::to_string(ncols) + ")") != SQLITE_OK)
            return SqliteError(c, SQLITE_ERROR, RoutinePlainName(tr.routineCall));
        for (int k = 0; k < ncols; ++k) {
            const ColumnDef &t = r->returns[static_cast<size_t>(k)];
            Exec(c, "INSERT INTO temp._vnt_tempcols VALUES ('" + table + "', " + std::to_string(k + 1) + ", 'c" +
                        std::to_string(k + 1) + "', " + std::to_string(CatalogColtype(t)) + ", " +
                        std::to_string(CatalogCollength(t)) + ", " + std::to_string(t.xid) + ")");
        }
        // Recorded only once the table exists; after a failure above, the next prepare tries
        // again.
        s.callTables[table] = sig;
    }
    const std::string star = "SELECT * FROM ";
    // Replaces the star with labelled columns, for example SELECT c1 AS "(expression)", c2 AS
    // "total" FROM and so on. A text already rewritten no longer starts with the star, so
    // preparing it again leaves it as it is.
    if (tr.sqlite.rfind(star, 0) == 0) {
        std::string list;
        for (int k = 0; k < ncols; ++k) {
            std::string label = r->returnNames[static_cast<size_t>(k)];
            if (label.empty()) label = "(expression)";
            list += (k ? ", c" : "c") + std::to_string(k + 1) + " AS \"" + label + "\"";
        }
        // a procedure without values is a statement without rows
        if (ncols == 0) {
            // There is no visible column to select, so a constant stands in to keep the SELECT
            // valid.
            list = "1";
            tr.action = Action::Sql;
        }
        tr.sqlite = "SELECT " + list + tr.sqlite.substr(std::strlen("SELECT *"));
    }
    return 0;
}

} // namespace

uint64_t SplEpoch() { return g_epoch.load(); }

// Cuts the arguments back out of the text SplTranslateCall made: after the table name, (1, 'x')
// yields 1, 'x'. True with empty text is a call without arguments, while false means there is no
// call to run ahead.
bool SplCallArguments(const Translation &tr, std::string &args)
{
    args.clear();
    if (tr.routineCall.empty()) return false;
    const std::string table = "\"" + CallTable(tr.routineCall, tr.routineArgs) + "\"";
    const size_t at = tr.sqlite.find(table);
    if (at == std::string::npos) return false;
    const size_t open = at + table.size();
    if (open < tr.sqlite.size() && tr.sqlite[open] == '(' && tr.sqlite.back() == ')')
        args = tr.sqlite.substr(open + 1, tr.sqlite.size() - open - 2);
    return true;
}

// The rows wait under the table name and the argument values until VtFilter asks for the same
// pair. When the routine fails nothing is queued and its code goes to the caller.
int SplPrerunCall(Connection &c, const Translation &tr, const std::vector<SplValue> &args)
{
    SplState::PendingCall call;
    call.table = CallTable(tr.routineCall, tr.routineArgs);
    call.args = args;
    if (int code = SplCall(c, tr.routineCall, args, call.rows)) return code;
    auto &pending = StateOf(c).pendingCalls;
    // a call whose statement never stepped leaves nothing behind for long
    if (pending.size() >= 16) pending.erase(pending.begin());
    pending.push_back(std::move(call));
    return 0;
}

void SplRoutinesChanged() { ++g_epoch; }

int SplCheckRoutine(const std::string &createText, int &errPos)
{
    spl::ParseError err;
    auto r = spl::ParseRoutine(createText, err);
    errPos = r ? 0 : err.pos;
    return r ? 0 : err.code;
}

bool SplTranslateCall(const std::string &stmt, const std::vector<Token> &t, const TranslateContext &ctx,
                      Translation &tr)
{
    // False is returned only here, for a statement that is no routine call. From here on the
    // statement is claimed, and errors too return true with tr.error set.
    if (t.size() < 2 || !t[0].Is("EXECUTE") || !(t[1].Is("PROCEDURE") || t[1].Is("FUNCTION"))) return false;
    tr.stmtType = SQ_EXECPROC;
    auto fail = [&](size_t k) {
        tr.error = kSyntax;
        // Positions count from 1; when the tokens run out, the position is the one just after the
        // text.
        tr.errorPos = static_cast<int>(k < t.size() ? t[k].pos : stmt.size()) + 1;
        return true;
    };
    size_t i = 2;
    std::string owned;
    if (i + 2 < t.size() && t[i + 1].Is(".")) { // owner: that owner's routine
        owned = RoutineOwnerKey(t[i].text, t[i].kind == Token::String);
        i += 2;
    }
    if (i >= t.size() || t[i].kind != Token::Ident) return fail(i);
    std::string name = owned + Lower(t[i].text);
    ++i;
    if (i >= t.size() || !t[i].Is("(")) return fail(i);
    size_t open = i;
    // Commas at depth 1 are counted and one is added when anything stands between the parentheses.
    // For p(a, g(b, c)) that is 1 + 1 = 2, and for p() it stays 0.
    int depth = 0, nargs = 0;
    size_t close = t.size();
    for (size_t k = open; k < t.size(); ++k) {
        if (t[k].Is("(")) ++depth;
        else if (t[k].Is(")") && --depth == 0) { close = k; break; }
        else if (depth == 1 && t[k].Is(",")) ++nargs;
    }
    if (close >= t.size()) return fail(close);
    // Nothing but a single semicolon may follow the closing parenthesis.
    if (close + 1 != t.size() && !(close + 2 == t.size() && t[close + 1].Is(";"))) return fail(close + 1);
    if (close > open + 1) ++nargs;
    // the kind of each argument that is a literal; '?' for the rest
    std::string kinds;
    if (nargs) {
        size_t a = open + 1;
        // The depth is back to 0 after the loop above, so commas at depth 0 end an argument here,
        // and the closing parenthesis ends the last one. The arguments (-5, 2.5, 'x', g(1)) give
        // "ifs?".
        for (size_t k = open + 1; k <= close; ++k) {
            if (k < close && t[k].Is("(")) ++depth;
            if (k < close && t[k].Is(")")) --depth;
            if (k < close && !(depth == 0 && t[k].Is(","))) continue;
            size_t s = a;
            // A sign before a number is stepped over, so -5 still counts as an integer literal.
            if (s + 1 < k && (t[s].Is("-") || t[s].Is("+")) && t[s + 1].kind == Token::Number) ++s;
            char kind = '?';
            if (s + 1 == k && t[s].kind == Token::String) kind = 's';
            else if (s + 1 == k && t[s].kind == Token::Number)
                kind = t[s].text.find_first_of(".eE") == std::string::npos ? 'i' : 'f';
            kinds += kind;
            a = k + 1;
        }
    }
    std::string args;
    if (nargs) {
        size_t a = t[open].pos + 1;
        // The arguments are translated as a select list, which lets them hold any expression the
        // translator accepts there.
        std::string prefix = "SELECT ";
        Translation sub = Translate(prefix + stmt.substr(a, t[close].pos - a), ctx);
        if (sub.error) {
            tr.error = sub.error;
            tr.errorArg = sub.errorArg;
            // Moves the position from the helper SELECT to the client's text. With the arguments
            // at offset 20, an error at 10 becomes 10 - 7 + 20 = 23. A position inside the added
            // prefix has no counterpart and gives 0.
            tr.errorPos = sub.errorPos > static_cast<int>(prefix.size()) ? sub.errorPos - static_cast<int>(prefix.size()) + static_cast<int>(a) : 0;
            return true;
        }
        // The arguments can be cut out only if the translation is still a query that starts with
        // the same prefix.
        if (sub.action != Action::Query || sub.sqlite.rfind(prefix, 0) != 0) return fail(open + 1);
        args = sub.sqlite.substr(prefix.size());
        tr.nParams = sub.nParams;
        tr.sysmaster = sub.sysmaster;
        tr.databases = sub.databases;
    }
    tr.action = Action::Query;
    tr.routineCall = name;
    tr.routineArgs = nargs;
    // Kinds are passed on only when at least one literal told something; all unknown would not
    // help the choice of routine.
    if (kinds.find_first_not_of('?') != std::string::npos) tr.routineKinds = kinds;
    // The arguments go in parentheses after the table name, which SQLite turns into equalities on
    // the hidden columns that VtBestIndex expects. EnsureCallTable replaces the star once the
    // routine's returned values are known.
    tr.sqlite = "SELECT * FROM temp.\"" + CallTable(name, nargs) + "\"" + (nargs ? "(" + args + ")" : std::string());
    return true;
}

int SplPrepare(Connection &c, Translation &tr)
{
    if (!c.db) return 0;
    SplState &s = StateOf(c);
    // Modules and functions belong to one SQLite handle, so a different handle gets them
    // registered again. This has to come before EnsureCallTable, whose CREATE VIRTUAL TABLE needs
    // the module.
    if (s.moduleDb != c.db) {
        sqlite3_create_module_v2(c.db, kModule, &g_module, &c, nullptr);
        RegisterTriggerFunction(c.db, c);
        sqlite3_create_function_v2(c.db, "ifx_owned_routine", -1, SQLITE_UTF8, &c, OwnedRoutineFunction, nullptr,
                                   nullptr, nullptr);
        s.moduleDb = c.db;
    }
    if (s.fnEpoch != SplEpoch()) {
        RegisterRoutineFunctions(c, s);
        s.fnEpoch = SplEpoch();
    }
    if (!tr.routineCall.empty()) return EnsureCallTable(c, s, tr);
    return 0;
}

void SplForget(Connection &c)
{
    if (c.spl) static_cast<SplState *>(c.spl.get())->Reset();
}

int DebugFilePath(const Connection &c, const std::string &path, std::string &full)
{
    // The server host's files live in the server folder's host area: an
    // absolute path is taken inside it, a way out of it is refused.
    namespace fs = std::filesystem;
    if (path.empty() || path.find('\0') != std::string::npos) return -9613;
    // Dropping the root makes an absolute path relative: "/tmp/x.log" ends up as host/tmp/x.log
    // under the server folder.
    fs::path rel = fs::path(path).relative_path();
    for (const auto &part : rel)
        if (part == "..") return -9613;
    fs::path base = fs::path(c.server.folder) / "host";
    fs::path target = base / rel;
    std::error_code ec;
    // The error code form does not throw, and a failure here is not reported; the caller gets the
    // path either way.
    fs::create_directories(target.parent_path(), ec);
    full = target.string();
    return 0;
}

} // namespace vntifx
