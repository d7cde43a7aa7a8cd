// Statements, descriptions and cursors: preparing, binding, stepping and reading
// rows; their C entry points are in ifx_stmt_api.cpp, column descriptions in ifx_stmt_describe.cpp.
#include "ifx_stmt_impl.h"
#include "ifx_catalog.h"
#include "ifx_sysmaster.h"
#include "ifx_syscat.h"
#include "ifx_core.h"
#include "ifx_hostcmd.h"
#include "ifx_lob.h"
#include "ifx_locks.h"
#include "ifx_rights.h"
#include "ifx_spl.h"
#include "ifx_spl_state.h"
#include "ifx_shape.h"
#include "ifx_translate.h"
#include "ifx_values.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>

namespace vntifx {

namespace {

// Never destroyed: a connection still open when the process ends frees its
// statements from the static destructors, in any order. Kept in the library's
// own static storage rather than on the heap: the program unloads the library
// at its end, and a heap block whose only pointer was unloaded with it is lost.
template <class T>
union NeverDestroyed {
    // Being a union member, the value is not destroyed automatically: the constructor starts its
    // lifetime by hand and the empty destructor leaves it alive. The mutex and the set therefore
    // still work when other static destructors free handles.
    T value;
    NeverDestroyed() : value() {}
    ~NeverDestroyed() {}
};
NeverDestroyed<std::mutex> g_handleMutexStore;
NeverDestroyed<std::set<void *>> g_handlesStore;
std::mutex &g_handleMutex = g_handleMutexStore.value;
std::set<void *> &g_handles = g_handlesStore.value;
// Bumped whenever a handle is freed: a thread's memory of the handles it
// found valid holds while the count stands, so that a fetch loop does not
// take the registry's lock per row.
std::atomic<uint64_t> g_handleFrees{0};
// The two handles this thread validated last, with the free count they were seen under. Two slots
// let a loop that alternates between two handles stay off the lock. Empty slots hold null, which
// ValidHandle rejects before it compares, so they cannot match.
struct KnownHandles {
    void *handle[2] = {nullptr, nullptr};
    uint64_t frees = 0;
};
thread_local KnownHandles t_known;

} // namespace

void RegisterHandle(void *p)
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    g_handles.insert(p);
}
void UnregisterHandle(void *p)
{
    std::lock_guard<std::mutex> lock(g_handleMutex);
    g_handles.erase(p);
    // Raised while the lock is still held, so that a thread reading the count under the same lock
    // gets the one that belongs to the set's present contents. The release order pairs with the
    // acquire load in ValidHandle.
    g_handleFrees.fetch_add(1, std::memory_order_release);
}
// Answers from the thread's own memory while no handle has been freed since, and otherwise asks
// the registry under its lock. Only a positive answer is remembered; an unknown pointer goes to
// the registry each time.
bool ValidHandle(void *p)
{
    if (!p) return false;
    KnownHandles &known = t_known;
    uint64_t frees = g_handleFrees.load(std::memory_order_acquire);
    if (known.frees == frees && (known.handle[0] == p || known.handle[1] == p)) return true;
    std::lock_guard<std::mutex> lock(g_handleMutex);
    if (!g_handles.count(p)) return false;
    // Read again, because a handle may have been freed between the first load and the lock; the
    // mutex gives the ordering, so relaxed is enough. Example: slots A and B remembered under
    // count 4, one free makes it 5, and a lookup of A finds it in the set, drops both slots and
    // leaves A and null under 5.
    frees = g_handleFrees.load(std::memory_order_relaxed);
    if (known.frees != frees) known = KnownHandles{{nullptr, nullptr}, frees};
    known.handle[1] = known.handle[0];
    known.handle[0] = p;
    return true;
}

Stmt *AsStmt(void *p)
{
    // The registry is asked first, since a freed pointer must not be read even for its magic
    // number. Statements and cursors share one registry, so the magic number then tells which kind
    // it is. The cast back needs the public struct to stay at the very start of Stmt.
    if (!ValidHandle(p) || static_cast<ifx_statement_t *>(p)->st_magic != kStmtMagic) return nullptr;
    return reinterpret_cast<Stmt *>(p);
}
Cursor *AsCursor(void *p)
{
    // Same order as in AsStmt: registered first, then the magic number; the public struct has to
    // stay at the start of Cursor.
    if (!ValidHandle(p) || static_cast<ifx_cursor_t *>(p)->cu_magic != kCursMagic) return nullptr;
    return reinterpret_cast<Cursor *>(p);
}

int64_t SchemaVersion(sqlite3 *db)
{
    // main and temp schema together: a change of either invalidates the cache
    int64_t v = 0;
    for (const char *sql : {"PRAGMA main.schema_version", "PRAGMA temp.schema_version"}) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
            v = v * 1000003 + sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    return v;
}

// Gathers what the translator needs to know about the connection. The callbacks hold a plain
// pointer to the connection and look at its database at the time of the call, so the context must
// not outlive the connection.
TranslateContext ContextOf(Connection &c)
{
    TranslateContext ctx;
    Connection *conn = &c;
    if (c.db) {
        int64_t version = SchemaVersion(c.db);
        // The handle is compared as well as the version, because two databases can have the same
        // version number and the columns of one must not answer for the other.
        if (version != c.cachedSchema || c.db != c.cachedDb) {
            c.columnCache.clear();
            c.cachedSchema = version;
            c.cachedDb = c.db;
        }
    }
    ctx.tableColumns = [conn](const std::string &t) {
        if (!conn->db) return std::vector<ColumnDef>();
        auto it = conn->columnCache.find(t);
        // Whatever CatalogColumns returns is cached, an empty list included, so a repeated
        // question about the same name costs no catalogue query until the schema version changes.
        // The callback hands out a copy, which stays good when the cache is cleared.
        if (it == conn->columnCache.end()) it = conn->columnCache.emplace(t, CatalogColumns(conn->db, t)).first;
        return it->second;
    };
    ctx.ownersOf = [conn](const std::string &name) {
        std::vector<std::pair<int, std::string>> out;
        if (!conn->db) return out;
        // Each catalogue query is paired with the error code reported for its kind of object. A
        // name found in more than one catalogue yields one pair for each owner, in the order of
        // this table.
        static const struct {
            const char *sql;
            int code;
        } kinds[] = {{"SELECT owner FROM systables WHERE tabname = ?", kNoTable},
                     {"SELECT owner FROM sysprocedures WHERE procname = ?", -674},
                     {"SELECT owner FROM systriggers WHERE trigname = ?", kNoTable},
                     {"SELECT owner FROM sysindexes WHERE idxname = ?", -319}};
        for (const auto &k : kinds) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(conn->db, k.sql, -1, &st, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
                while (sqlite3_step(st) == SQLITE_ROW) {
                    const unsigned char *o = sqlite3_column_text(st, 0);
                    std::string owner = o ? reinterpret_cast<const char *>(o) : "";
                    // The owner is compared without its trailing blanks. For "joe  " the last
                    // other character is at 2, so the erase starts at 3. For an all-blank owner
                    // npos + 1 wraps to 0 and the whole string goes.
                    owner.erase(owner.find_last_not_of(' ') + 1);
                    out.emplace_back(k.code, owner);
                }
            }
            sqlite3_finalize(st);
        }
        return out;
    };
    ctx.ansi = c.db && c.dbInfo.logMode == 3;
    ctx.tableOwners = [conn](const std::string &name) {
        std::vector<std::string> out;
        sqlite3_stmt *st = nullptr;
        // Table ids below 100 belong to the system catalogue, so only the owners of user tables
        // are listed here, while ownersOf above looks at every entry of systables.
        if (conn->db && sqlite3_prepare_v2(conn->db, "SELECT owner FROM systables WHERE tabname = ? AND tabid >= 100",
                                           -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(st, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(st) == SQLITE_ROW) {
                const unsigned char *o = sqlite3_column_text(st, 0);
                std::string owner = o ? reinterpret_cast<const char *>(o) : "";
                owner.erase(owner.find_last_not_of(' ') + 1);
                out.push_back(owner);
            }
        }
        sqlite3_finalize(st);
        return out;
    };
    if (ctx.ansi)
        ctx.storageOf = [conn](const std::string &owner, bool exact, const std::string &name) {
            return conn->db ? CatalogStorageOf(conn->db, owner, exact, name) : std::string();
        };
    ctx.dbdate = DateFormatOf(c);
    ctx.user = c.user;
    ctx.server = c.server.name;
    ctx.currentDb = c.dbName;
    return ctx;
}

// Maps an offset in the SQLite text back to the statement (1-based).
int MapErrorOffset(const Translation &tr, int sqliteOffset)
{
    // SQLite gives a negative offset when it knows no position; 0 stands for that, as real
    // positions start at 1. Otherwise the last entry at or before the offset wins, which needs
    // posMap in ascending order. With entries (0, 0) and (10, 7), offset 12 maps to 7 and the
    // result is 8, the start of the translated piece.
    if (sqliteOffset < 0) return 0;
    size_t best = 0;
    for (const auto &[out, src] : tr.posMap)
        if (out <= static_cast<size_t>(sqliteOffset)) best = src;
    return static_cast<int>(best) + 1;
}

int PrepareError(Connection &c, const Translation &tr, int rc)
{
    int code = SqliteError(c, rc);
    if (code == kSyntax) {
        // The offset belongs to the most recent error on this handle, so it is fetched before
        // CatalogStatusAsWritten gets the database and could replace it.
        int off = sqlite3_error_offset(c.db);
        Sqlca().sqlerrd[4] = MapErrorOffset(tr, off);
    }
    CatalogStatusAsWritten(c.db, tr);
    return code;
}

// Reads a column into `v`, keeping the capacity of its text. The column's
// value object is read once; its type is the stored one, so no conversion
// changes it (handles have no SQLite lock: the connection's lock holds).
void ReadValueInto(sqlite3_stmt *st, int i, Value &v)
{
    sqlite3_value *col = sqlite3_column_value(st, i);
    v.type = sqlite3_value_type(col);
    // Only the member that fits the type is written; the others keep what an earlier row left in
    // them, and a NULL changes nothing but the type. Readers of a reused Value have to look at the
    // type first.
    switch (v.type) {
    case SQLITE_INTEGER: v.i = sqlite3_value_int64(col); break;
    case SQLITE_FLOAT: v.d = sqlite3_value_double(col); break;
    case SQLITE_TEXT: {
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(col));
        // The length is asked for after the text, because fetching the text may convert its
        // encoding and the byte count has to belong to the converted form. An explicit length also
        // keeps embedded NUL bytes.
        v.s.assign(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(col)));
        break;
    }
    case SQLITE_BLOB: {
        const void *p = sqlite3_value_blob(col);
        v.s.assign(static_cast<const char *>(p ? p : ""), static_cast<size_t>(sqlite3_value_bytes(col)));
        break;
    }
    default: break;
    }
}

Value ReadValue(sqlite3_stmt *st, int i)
{
    Value v;
    ReadValueInto(st, i, v);
    return v;
}

std::string ValueText(const Value &v)
{
    switch (v.type) {
    case SQLITE_INTEGER: return std::to_string(v.i);
    case SQLITE_FLOAT: return ShortestDoubleText(v.d);
    default: return v.s;
    }
}

// The text of a value without a copy when it is one already.
const std::string &TextOf(const Value &v, std::string &tmp)
{
    // The result refers either to the value itself or to `tmp`, so both have to live as long as
    // the reference is used.
    if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) return v.s;
    tmp = ValueText(v);
    return tmp;
}

// Integers pass unchanged and floats are rounded to the nearest integer, halves away from zero.
// Text is read from its start, so "12abc" gives 12. False means that no number was found, and
// `out` is then left alone.
bool ValueInt(const Value &v, int64_t &out)
{
    if (v.type == SQLITE_INTEGER) { out = v.i; return true; }
    if (v.type == SQLITE_FLOAT) { out = static_cast<int64_t>(std::llround(v.d)); return true; }
    char *end = nullptr;
    std::string s = v.s;
    long long x = std::strtoll(s.c_str(), &end, 10);
    // Reached when the text has no leading integer. A text such as ".7" is then read as a double
    // and rounded, here to 1; if that reads nothing either, there is no value.
    if (end == s.c_str()) {
        const char *read = nullptr;
        double d = ParseDouble(s.c_str(), &read);
        if (read == s.c_str()) return false;
        x = std::llround(d);
    }
    out = x;
    return true;
}

double ValueDouble(const Value &v)
{
    if (v.type == SQLITE_INTEGER) return static_cast<double>(v.i);
    if (v.type == SQLITE_FLOAT) return v.d;
    return ParseDouble(v.s.c_str());
}

bool IsCharType(int t) { return t == SQLCHAR || t == SQLVCHAR || t == SQLNCHAR || t == SQLNVCHAR || t == SQLLVARCHAR; }

// Copies text into a character buffer of `size` bytes (NUL included);
// returns false when it was cut.
bool CopyText(char *dst, int size, const std::string &text, bool pad, int padTo)
{
    if (!dst || size <= 0) return false;
    // One byte is held back for the closing NUL, so a buffer of 6 takes at most 5 characters.
    int room = size - 1;
    int n = std::min<int>(room, static_cast<int>(text.size()));
    std::memcpy(dst, text.data(), n);
    int end = n;
    if (pad) {
        // Padding ends at the declared length or at the end of the buffer, whichever comes first.
        // With size 6, text "abc" and padTo 4, one blank is added and the NUL goes to index 4.
        // Text already longer than padTo gets no blanks.
        int target = std::min(room, padTo);
        while (end < target) dst[end++] = ' ';
    }
    dst[end] = '\0';
    return static_cast<int>(text.size()) <= room;
}

// Stores one value into the caller's column entry. 0 or an error code.
int StoreValue(Connection &c, const ColInfo &ci, const Value &v, sqlvar_struct &var)
{
    // The type field may also carry flags such as the SQLNONULL that BuildDescription adds; the
    // mask leaves the bare type for the comparisons below.
    int type = var.sqltype & SQLTYPE_MASK;
    int xid = var.sqlxid;
    bool isNull = v.type == SQLITE_NULL;
    // The indicator is set before anything else, so it is right on each early return. The
    // character cases overwrite it later when the text was cut.
    if (var.sqlind) *var.sqlind = isNull ? -1 : 0;
    if (type == SQLBYTES || type == SQLTEXT) {
        auto *loc = reinterpret_cast<loc_t *>(var.sqldata);
        if (!loc) return 0;
        loc->loc_indicator = isNull ? -1 : 0;
        if (isNull) { loc->loc_size = 0; return 0; }
        const std::string data = v.type == SQLITE_TEXT || v.type == SQLITE_BLOB ? v.s : ValueText(v);
        loc->loc_size = static_cast<int32_t>(data.size());
        loc->loc_type = type;
        // A negative buffer size asks for a buffer to be allocated here. LOC_ALLOC marks such a
        // block, so the next row frees only what came from this malloc and leaves a buffer
        // supplied by the program alone. The last block stays with the caller.
        if (loc->loc_bufsize < 0) {
            if (loc->loc_buffer && (loc->loc_mflags & LOC_ALLOC)) std::free(loc->loc_buffer);
            loc->loc_buffer = static_cast<char *>(std::malloc(data.size() + 1));
            if (!loc->loc_buffer) return SetStatus(-208);
            std::memcpy(loc->loc_buffer, data.data(), data.size());
            loc->loc_buffer[data.size()] = '\0';
            loc->loc_mflags |= LOC_ALLOC;
        } else if (loc->loc_buffer) {
            // The program's own buffer takes as much as fits, and the fetch still succeeds. With
            // 100 bytes and a buffer of 40, loc_size says 100, 40 bytes are copied and loc_status
            // becomes -451.
            int n = std::min<int>(loc->loc_bufsize, static_cast<int>(data.size()));
            std::memcpy(loc->loc_buffer, data.data(), n);
            if (n < static_cast<int>(data.size())) loc->loc_status = -451;
        }
        return 0;
    }
    if (type == CLVCHARPTRTYPE) {
        // For this type the sqldata field is itself the variable, so its address is passed on, not
        // its content.
        void **pv = reinterpret_cast<void **>(&var.sqldata);
        if (isNull) { ifx_var_setlen(pv, 0); return 0; }
        std::string text = ValueText(v);
        // The terminator is counted in the length that is stored; BindParamsFrom takes one
        // trailing NUL off again when the same variable comes back as a parameter.
        text.push_back('\0');
        ifx_var_setdata(pv, text.data(), static_cast<int32_t>(text.size()));
        return 0;
    }
    // A NULL leaves an empty string in character buffers and zeros in a large object handle. Other
    // buffers keep their old bytes, so the indicator is what tells the program about the NULL. A
    // missing buffer is no error.
    if (isNull || !var.sqldata) {
        if (isNull && var.sqldata) {
            if (xid == XID_BLOB || xid == XID_CLOB) std::memset(var.sqldata, 0, sizeof(ifx_lo_t));
            else if (IsCharType(type) || type == CCHARTYPE || type == CFIXCHARTYPE) var.sqldata[0] = '\0';
        }
        return 0;
    }
    // Large objects and booleans are told by their extended id, whatever the base type says, so
    // they are handled before the switch over base types. The column itself holds the number of
    // the object, from which the handle is made.
    if (xid == XID_BLOB || xid == XID_CLOB) {
        int64_t id = 0;
        ValueInt(v, id);
        MakeLoHandle(c, id, xid, *reinterpret_cast<ifx_lo_t *>(var.sqldata));
        return 0;
    }
    if (xid == XID_BOOLEAN || type == SQLBOOL) {
        std::string t = ValueText(v);
        var.sqldata[0] = (t == "t" || t == "T" || t == "1") ? 1 : 0;
        return 0;
    }
    switch (type) {
    case SQLCHAR: case SQLNCHAR: {
        std::string tmp;
        const std::string &text = TextOf(v, tmp);
        // Blanks are added only if the column itself is CHAR or NCHAR, and only up to its declared
        // length. "ab" from a CHAR(10) column becomes 10 characters even in a buffer of 21 bytes;
        // from a VARCHAR column it stays 2.
        int padTo = ci.sqltype == SQLCHAR || ci.sqltype == SQLNCHAR ? ci.sqllen : 0;
        if (!CopyText(var.sqldata, var.sqllen, text, true, padTo)) {
            // After a cut the indicator holds the full length of the text, so the program can tell
            // how much it missed. The cap at 32767 keeps the 16-bit value from turning negative,
            // which would read as NULL. The cut is a warning and the row still counts as stored.
            if (var.sqlind) *var.sqlind = static_cast<int16_t>(std::min<size_t>(text.size(), 32767));
            Sqlca().sqlwarn.sqlwarn1 = 'W';
            Sqlca().sqlwarn.sqlwarn0 = 'W';
        }
        return 0;
    }
    case SQLVCHAR: case SQLNVCHAR: case SQLLVARCHAR: case CCHARTYPE: {
        std::string tmp;
        const std::string &text = TextOf(v, tmp);
        if (!CopyText(var.sqldata, var.sqllen, text, false, 0)) {
            if (var.sqlind) *var.sqlind = static_cast<int16_t>(std::min<size_t>(text.size(), 32767));
            Sqlca().sqlwarn.sqlwarn1 = 'W';
            Sqlca().sqlwarn.sqlwarn0 = 'W';
        }
        return 0;
    }
    case CFIXCHARTYPE: {
        // blank-padded to the buffer, the last byte a NUL
        CopyText(var.sqldata, var.sqllen, ValueText(v), true, var.sqllen - 1);
        return 0;
    }
    case SQLSMINT: {
        int64_t x = 0;
        if (!ValueInt(v, x)) return SetStatus(kBadValue);
        int16_t y = static_cast<int16_t>(x);
        // Copied byte by byte, here and in the cases below, because the caller's buffer need not
        // be aligned for the type.
        std::memcpy(var.sqldata, &y, sizeof y);
        return 0;
    }
    case SQLINT: case SQLSERIAL: case SQLDATE: case CINTTYPE: {
        int64_t x = 0;
        if (!ValueInt(v, x)) return SetStatus(kBadValue);
        int32_t y = static_cast<int32_t>(x);
        std::memcpy(var.sqldata, &y, sizeof y);
        return 0;
    }
    case SQLFLOAT: {
        double d = ValueDouble(v);
        std::memcpy(var.sqldata, &d, sizeof d);
        return 0;
    }
    case SQLSMFLOAT: {
        float f = static_cast<float>(ValueDouble(v));
        std::memcpy(var.sqldata, &f, sizeof f);
        return 0;
    }
    case SQLDECIMAL: case SQLMONEY: {
        dec_t d;
        std::string tmp;
        if (int rc = ParseDecimal(TextOf(v, tmp), d)) return SetStatus(rc);
        std::memcpy(var.sqldata, &d, sizeof d);
        return 0;
    }
    case SQLDTIME: {
        DtFields f;
        // The text was written with the column's qualifier, so that one is used to read it. Only
        // when the column is not a DATETIME does the caller's qualifier have to serve.
        int stored = ci.sqltype == SQLDTIME ? ci.sqllen : var.sqllen;
        if (int rc = ParseDatetime(ValueText(v), stored, f)) return SetStatus(rc);
        dtime_t d;
        // The result takes the qualifier the caller asked for if it is a valid one, and otherwise
        // that of the stored value.
        int qual = ValidQualifier(var.sqllen, false) ? var.sqllen : stored;
        FieldsToDtime(f, qual, d);
        std::memcpy(var.sqldata, &d, sizeof d);
        return 0;
    }
    case SQLINTERVAL: {
        DtFields f;
        int stored = ci.sqltype == SQLINTERVAL ? ci.sqllen : var.sqllen;
        if (int rc = ParseInterval(ValueText(v), stored, f)) return SetStatus(rc);
        intrvl_t in;
        FieldsToIntrvl(f, stored, in);
        // A different qualifier needs a second pass: the interval is first built as stored, then
        // taken apart and put together again with the caller's fields.
        if (ValidQualifier(var.sqllen, true) && var.sqllen != stored) {
            DtFields g;
            IntrvlToFields(in, g);
            FieldsToIntrvl(g, var.sqllen, in);
        }
        std::memcpy(var.sqldata, &in, sizeof in);
        return 0;
    }
    case SQLINFXBIGINT: case SQLBIGSERIAL: {
        int64_t x = 0;
        if (!ValueInt(v, x)) return SetStatus(kBadValue);
        std::memcpy(var.sqldata, &x, sizeof x);
        return 0;
    }
    case SQLINT8: case SQLSERIAL8: {
        int64_t x = 0;
        if (!ValueInt(v, x)) return SetStatus(kBadValue);
        ifx_int8_t y;
        Int64ToInt8(x, y);
        std::memcpy(var.sqldata, &y, sizeof y);
        return 0;
    }
    default:
        return 0;
    }
}

// Binds the caller's parameter entries. 0 or an error code.
int BindParamsFrom(Stmt &s, const sqlda *in, int n)
{
    // Stops at the first entry that cannot be bound and may leave earlier parameters bound;
    // BindParams clears them then. Entries beyond the statement's parameters are ignored.
    sqlite3_stmt *st = s.st;
    // a text that stays in place while the statement may read it
    auto bindText = [&](int idx, std::string &&text) {
        // SQLITE_STATIC makes SQLite read this very string while it steps, so each parameter has a
        // string of its own in the statement. BindParams must have sized the vector first, and the
        // string may change only when the parameter is bound again.
        std::string &kept = s.boundText[static_cast<size_t>(idx - 1)];
        kept = std::move(text);
        sqlite3_bind_text(st, idx, kept.data(), static_cast<int>(kept.size()), SQLITE_STATIC);
    };
    auto bindChars = [&](int idx, const char *p, size_t len) {
        std::string &kept = s.boundText[static_cast<size_t>(idx - 1)];
        kept.assign(p, len);
        sqlite3_bind_text(st, idx, kept.data(), static_cast<int>(kept.size()), SQLITE_STATIC);
    };
    for (int k = 0; k < n && k < in->sqld; ++k) {
        const sqlvar_struct &var = in->sqlvar[k];
        int idx = k + 1;
        int type = var.sqltype & SQLTYPE_MASK;
        // A negative indicator means NULL whatever the buffer holds, and so does a missing buffer.
        // The pointer type is left out of the second test, since its data is looked up through
        // ifx_var_getdata below.
        bool isNull = (var.sqlind && *var.sqlind < 0) || (!var.sqldata && type != CLVCHARPTRTYPE);
        if (type == SQLBYTES || type == SQLTEXT) {
            auto *loc = reinterpret_cast<const loc_t *>(var.sqldata);
            if (isNull || !loc || loc->loc_indicator < 0 || !loc->loc_buffer) { sqlite3_bind_null(st, idx); continue; }
            // The buffer belongs to the program, which may change it before the rows are read, so
            // SQLite is told to take its own copy.
            if (type == SQLBYTES) sqlite3_bind_blob(st, idx, loc->loc_buffer, loc->loc_size, SQLITE_TRANSIENT);
            else sqlite3_bind_text(st, idx, loc->loc_buffer, loc->loc_size, SQLITE_TRANSIENT);
            continue;
        }
        if (type == CLVCHARPTRTYPE) {
            void **pv = const_cast<void **>(reinterpret_cast<void *const *>(&var.sqldata));
            void *data = ifx_var_getdata(pv);
            int len = ifx_var_getlen(pv);
            if (isNull || !data) { sqlite3_bind_null(st, idx); continue; }
            const char *p = static_cast<const char *>(data);
            // The length may include the closing NUL, as StoreValue writes it. Bound as it is,
            // "abc" of length 4 would be a different text from a stored "abc" and would not match
            // it.
            if (len > 0 && p[len - 1] == '\0') --len;
            sqlite3_bind_text(st, idx, p, len, SQLITE_TRANSIENT);
            continue;
        }
        if (isNull) { sqlite3_bind_null(st, idx); continue; }
        if (var.sqlxid == XID_BOOLEAN || type == SQLBOOL) {
            // Booleans are kept as the texts "t" and "f", which StoreValue turns back into 1 and
            // 0. The literals live as long as the program, so no copy is needed.
            sqlite3_bind_text(st, idx, var.sqldata[0] ? "t" : "f", 1, SQLITE_STATIC);
            continue;
        }
        if (var.sqlxid == XID_BLOB || var.sqlxid == XID_CLOB) return SetStatus(kTypeMismatch);
        switch (type) {
        case SQLCHAR: case SQLNCHAR: case SQLVCHAR: case SQLNVCHAR: case SQLLVARCHAR: case CCHARTYPE: {
            // With a positive length the search for the NUL ends at the buffer's end, so a
            // completely filled buffer without a terminator works. Without a length the text has
            // to be terminated.
            size_t len = var.sqllen > 0 ? strnlen(var.sqldata, static_cast<size_t>(var.sqllen)) : std::strlen(var.sqldata);
            bindChars(idx, var.sqldata, len);
            break;
        }
        case CFIXCHARTYPE: {
            // The blanks that fill up a fixed buffer are not part of the value: "ab" padded to 10
            // is bound as "ab", which undoes the padding of StoreValue.
            size_t len = strnlen(var.sqldata, static_cast<size_t>(std::max(0, var.sqllen)));
            while (len > 0 && var.sqldata[len - 1] == ' ') --len;
            bindChars(idx, var.sqldata, len);
            break;
        }
        case SQLSMINT: { int16_t x; std::memcpy(&x, var.sqldata, sizeof x); sqlite3_bind_int(st, idx, x); break; }
        case SQLINT: case SQLSERIAL: case SQLDATE: case CINTTYPE: {
            int32_t x; std::memcpy(&x, var.sqldata, sizeof x); sqlite3_bind_int(st, idx, x); break;
        }
        case SQLFLOAT: { double x; std::memcpy(&x, var.sqldata, sizeof x); sqlite3_bind_double(st, idx, x); break; }
        case SQLSMFLOAT: { float x; std::memcpy(&x, var.sqldata, sizeof x); sqlite3_bind_double(st, idx, x); break; }
        case SQLDECIMAL: case SQLMONEY: {
            dec_t d; std::memcpy(&d, var.sqldata, sizeof d);
            // A dec_pos of -1 is the decimal type's own mark for NULL and applies even when the
            // indicator does not say so.
            if (d.dec_pos == -1) { sqlite3_bind_null(st, idx); break; }
            bindText(idx, DecimalToText(d));
            break;
        }
        case SQLDTIME: {
            dtime_t d; std::memcpy(&d, var.sqldata, sizeof d);
            DtFields f;
            // A value that cannot be taken apart into fields is bound as NULL; the interval case
            // below does the same.
            if (DtimeToFields(d, f) != 0) { sqlite3_bind_null(st, idx); break; }
            bindText(idx, FormatDatetime(f, d.dt_qual));
            break;
        }
        case SQLINTERVAL: {
            intrvl_t d; std::memcpy(&d, var.sqldata, sizeof d);
            DtFields f;
            if (IntrvlToFields(d, f) != 0) { sqlite3_bind_null(st, idx); break; }
            bindText(idx, FormatInterval(f, d.in_qual));
            break;
        }
        case SQLINFXBIGINT: case SQLBIGSERIAL: {
            int64_t x; std::memcpy(&x, var.sqldata, sizeof x); sqlite3_bind_int64(st, idx, x); break;
        }
        case SQLINT8: case SQLSERIAL8: {
            ifx_int8_t x; std::memcpy(&x, var.sqldata, sizeof x);
            int64_t y;
            if (!Int8ToInt64(x, y)) sqlite3_bind_null(st, idx);
            else sqlite3_bind_int64(st, idx, y);
            break;
        }
        default:
            return SetStatus(kTypeMismatch);
        }
    }
    return 0;
}

// Binds the caller's parameter entries; parameters without an entry are
// NULL. 0 or an error code.
int PrerunCall(Stmt &s, const sqlda *in);

// Gives every parameter of the statement a value and then lets PrerunCall run a routine call that
// uses the same values. It has to come before the first step of each execution, because resetting
// a statement keeps its old bindings.
int BindParams(Stmt &s, const sqlda *in)
{
    sqlite3_stmt *st = s.st;
    int n = sqlite3_bind_parameter_count(st);
    if (!in || in->sqld <= 0) {
        sqlite3_clear_bindings(st);
        return PrerunCall(s, in);
    }
    // One string for each parameter, sized before any is bound. The count is fixed for a prepared
    // statement, so later executions do not move strings that SQLite still points to.
    s.boundText.resize(static_cast<size_t>(n));
    if (int code = BindParamsFrom(s, in, n)) {
        sqlite3_clear_bindings(st);
        return code;
    }
    // Without this a parameter that has no entry would keep its value from the previous execution.
    // With 3 parameters and 1 entry, parameters 2 and 3 become NULL.
    for (int k = in->sqld; k < n; ++k) sqlite3_bind_null(st, k + 1);
    return PrerunCall(s, in);
}

// A client's routine call runs here, before its statement steps (see
// SplPrerunCall); its arguments are computed from the same parameters.
int PrerunCall(Stmt &s, const sqlda *in)
{
    std::string args;
    // Most statements leave here, as they are not a routine call. Otherwise `args` receives the
    // argument list as SQL text, which is empty for a call without arguments.
    if (!s.conn || !s.conn->db || !SplCallArguments(s.tr, args)) return 0;
    Connection &c = *s.conn;
    std::vector<SplValue> values;
    if (!args.empty()) {
        // The arguments are evaluated by a small SELECT of their own, bound from the caller's
        // entries. It gets no translation, so the PrerunCall inside the nested BindParams has no
        // call to find and the recursion ends there.
        Stmt tmp;
        tmp.conn = &c;
        // a form the statement itself reports better stays with it
        if (sqlite3_prepare_v2(c.db, ("SELECT " + args).c_str(), -1, &tmp.st, nullptr) != SQLITE_OK || !tmp.st) {
            sqlite3_finalize(tmp.st);
            return 0;
        }
        int code = BindParams(tmp, in);
        // A failed binding skips the step but still passes through the finalize below; its code is
        // returned afterwards.
        int rc = code ? SQLITE_DONE : sqlite3_step(tmp.st);
        if (rc == SQLITE_ROW)
            for (int k = 0; k < sqlite3_column_count(tmp.st); ++k) values.push_back(FromSqlite(sqlite3_column_value(tmp.st, k)));
        sqlite3_finalize(tmp.st);
        tmp.st = nullptr;
        if (code) return code;
        // No row means the arguments could not be computed. Returning 0 lets the statement itself
        // run and report the problem.
        if (rc != SQLITE_ROW) return 0;
    }
    RequestGuard guard(c);
    int code = SplPrerunCall(c, s.tr, values);
    SyncTransactionState(c);
    return code;
}

// Undoes the links in both directions before the memory goes. The SQLite statement belongs to the
// Stmt and is not touched here. The handle leaves the registry before the delete, so that
// ValidHandle cannot confirm a pointer to freed memory.
void FreeCursor(Cursor *cu)
{
    if (!cu) return;
    // The statement may meanwhile point to another cursor, whose link must then stay.
    if (cu->stmt && cu->stmt->cursor == cu) {
        cu->stmt->cursor = nullptr;
        cu->stmt->pub.st_cursor = nullptr;
    }
    if (cu->conn) cu->conn->cursors.erase(cu);
    UnregisterHandle(cu);
    delete cu;
}

void FreeStmt(Stmt *s)
{
    if (!s) return;
    // The cursor outlives its statement: it is marked closed and loses its link, but its handle
    // stays valid until it is freed by FreeCursor.
    if (s->cursor) {
        s->cursor->stmt = nullptr;
        s->cursor->pub.cu_stmt = nullptr;
        s->cursor->open = false;
        s->cursor->pub.cu_open = 0;
        s->cursor = nullptr;
    }
    if (s->st) sqlite3_finalize(s->st);
    if (s->conn) s->conn->statements.erase(s);
    UnregisterHandle(s);
    delete s;
}

// Brings the cursor back to the state before its first row: `base` is the number of the row at the
// front of the cache and `pos` 0 lies before row 1. The reset ends SQLite's read but keeps the
// statement prepared, so the cursor can be opened again.
void CloseCursorRows(Cursor &cu)
{
    cu.rows.clear();
    cu.rows.shrink_to_fit();
    cu.base = 1;
    cu.pos = 0;
    cu.exhausted = false;
    cu.deferredCode = 0;
    cu.open = false;
    cu.pub.cu_open = 0;
    if (cu.stmt && cu.stmt->st) sqlite3_reset(cu.stmt->st);
}

// Runs a prepared SQLite statement to its end; rows changed in `rows`.
int StepToEnd(Connection &c, Stmt &s, int &rows)
{
    RequestGuard guard(c);
    // Cleared first, so that a serial noted afterwards is known to come from this run.
    c.serialNoted = false;
    int rc;
    while ((rc = sqlite3_step(s.st)) == SQLITE_ROW) {}
    int code = 0;
    // The error is translated before the reset and the transaction check below make further calls
    // on the handle.
    if (rc != SQLITE_DONE) code = SqliteError(c, rc);
    // SQLite counts the rows of the last INSERT, UPDATE or DELETE, so after a query this is an
    // older number. ExecuteTranslation sets it to 0 in that case.
    rows = sqlite3_changes(c.db);
    sqlite3_reset(s.st);
    SyncTransactionState(c);
    return code;
}

int RunAction(Connection &c, Translation &tr, int &rows);

// A DDL statement takes several steps (table, catalogue rows, indexes); it
// either completes or leaves nothing behind, also when a step throws.
class StatementScope {
public:
    // Without a database, or when the savepoint cannot be set, the scope stays inactive and Finish
    // merely hands the code through.
    explicit StatementScope(sqlite3 *db)
        : m_db(db), m_open(db && sqlite3_exec(db, "SAVEPOINT vnt_stmt", nullptr, nullptr, nullptr) == SQLITE_OK) {}
    StatementScope(const StatementScope &) = delete;
    StatementScope &operator=(const StatementScope &) = delete;
    // Reached with the savepoint still open only when Finish was not called, for instance when a
    // step threw; the changes are then rolled back. After Finish it does nothing.
    ~StatementScope() { Finish(-1); }
    int Finish(int code)
    {
        // Rolling back to a savepoint leaves it on SQLite's stack, so the failure path releases it
        // as well.
        if (m_open)
            sqlite3_exec(m_db, code ? "ROLLBACK TO vnt_stmt; RELEASE vnt_stmt" : "RELEASE vnt_stmt", nullptr, nullptr,
                         nullptr);
        m_open = false;
        return code;
    }

private:
    sqlite3 *m_db;
    bool m_open;
};

// IF EXISTS / IF NOT EXISTS: a missing (or present) object is no failure.
int ExistenceRule(const Translation &tr, int code)
{
    if (!code || !(tr.ifExists || tr.ifNotExists)) return code;
    static const int missing[] = {kNoTable, kNoDatabase, -319, -674};
    static const int present[] = {kTableExists, kDbExists, -316, -673};
    // Both arrays need the same number of elements: only then does the conditional yield a
    // reference to an array that std::begin and std::end accept.
    const auto &codes = tr.ifExists ? missing : present;
    if (std::find(std::begin(codes), std::end(codes), code) == std::end(codes)) return code;
    // only the named object itself: a missing table under a new view still fails
    if (Lower(Sqlca().sqlerrm) != tr.existenceName.substr(0, sizeof Sqlca().sqlerrm - 1)) return code;
    ClearStatus();
    return 0;
}

// Executes one translated statement (no rows to hand back).
int ExecuteTranslation(Connection &c, Translation &tr, const sqlda *params, int &rows)
{
    rows = 0;
    if (int code = CheckRights(c, tr)) return code;
    if (tr.action == Action::Sql || tr.action == Action::Query) {
        // A query on sysmaster tables alone may run on the scratch database, so the test for an
        // open database comes after the swap.
        ScratchSwap swap(c, tr.sysmasterOnly && tr.action == Action::Query);
        if (!c.db) return SetStatus(kNoDbSelected);
        AnsiImplicitBegin(c);
        if (int code = StatementLocks(c, tr)) return code;
        // Both preparations precede sqlite3_prepare_v2, which resolves the tables and functions
        // named in the text and fails if one does not exist yet.
        if (int code = SplPrepare(c, tr)) return code;
        if (int code = SysmasterRefresh(c, tr.sysmaster)) return code;
        Stmt tmp;
        tmp.conn = &c;
        tmp.tr = tr;
        int rc = sqlite3_prepare_v2(c.db, tr.sqlite.c_str(), -1, &tmp.st, nullptr);
        if (rc != SQLITE_OK || !tmp.st) {
            int code = rc != SQLITE_OK ? PrepareError(c, tr, rc) : SetStatus(kSyntax);
            sqlite3_finalize(tmp.st);
            tmp.st = nullptr;
            return code;
        }
        // The statement is bound and run only if the actions before it succeed. After is called in
        // either case, gets the code so far and decides the final one.
        TriggerScope triggers(c, tr);
        int code = triggers.Before();
        if (!code) code = BindParams(tmp, params);
        if (!code) code = StepToEnd(c, tmp, rows);
        code = triggers.After(code);
        sqlite3_finalize(tmp.st);
        tmp.st = nullptr;
        if (tr.action == Action::Query) rows = 0;
        return code;
    }
    if (c.db && tr.action != Action::NoOp) {
        if (tr.action == Action::Catalog) AnsiImplicitBegin(c);
        if (int code = StatementLocks(c, tr)) return code;
    }
    const int code = RunAction(c, tr, rows);
    // a trigger's own codes count in its text as written already
    if (code && c.db && !(tr.action == Action::Catalog && tr.stmtType == SQ_CRETRIG)) CatalogStatusAsWritten(c.db, tr);
    return ExistenceRule(tr, code);
}

int RunAction(Connection &c, Translation &tr, int &rows)
{
    rows = 0;
    std::string errArg;
    switch (tr.action) {
    case Action::NoOp:
        // A negative `explain` and a `lockWait` of -2 mean that the statement said nothing about
        // that setting, so the connection keeps its own.
        if (tr.explain >= 0) c.explain = tr.explain == 1;
        if (tr.lockWait != -2) c.lockWait = tr.lockWait;
        if (tr.stmtType == SQ_LOCKTAB) {
            AnsiImplicitBegin(c);
            return LockTableStatement(c, tr);
        }
        if (tr.stmtType == SQ_UNLOCKTAB) return UnlockTableStatement(c, tr);
        return 0;
    case Action::Catalog: {
        if (c.db) AnsiImplicitBegin(c);
        // The savepoint is set after the implicit begin, here and in the table cases below. In the
        // other order the savepoint would itself start a transaction, and SQLite refuses a BEGIN
        // inside one.
        StatementScope scope(c.db);
        return scope.Finish(SyscatRun(c, tr));
    }
    case Action::CreateTable: {
        if (!c.db) return SetStatus(kNoDbSelected);
        AnsiImplicitBegin(c);
        StatementScope scope(c.db);
        int rc = CatalogCreateTable(c.db, tr.table, tr.table.owner.empty() ? c.user : tr.table.owner, c.dbName,
                                    c.dbInfo.logMode == 3, errArg);
        if (rc) return scope.Finish(SetStatus(rc, 0, errArg));
        return scope.Finish(SyscatAfterTable(c, tr));
    }
    case Action::DropTable: {
        if (!c.db) return SetStatus(kNoDbSelected);
        AnsiImplicitBegin(c);
        StatementScope scope(c.db);
        // Runs while the table still exists and can refuse; whatever it changed until then is
        // undone with the savepoint.
        if (int code = SyscatBeforeDropTable(c, tr.object)) return scope.Finish(code);
        int rc = CatalogDropTable(c.db, tr.object, errArg);
        if (rc) return scope.Finish(SetStatus(rc, rc == kNoTable ? kIsamNoRecord : 0, errArg));
        return scope.Finish(SyscatAfterTable(c, tr));
    }
    case Action::RenameTable: {
        if (!c.db) return SetStatus(kNoDbSelected);
        AnsiImplicitBegin(c);
        StatementScope scope(c.db);
        int rc = CatalogRenameTable(c.db, tr.object, tr.object2, c.dbInfo.logMode == 3, errArg);
        return scope.Finish(rc ? SetStatus(rc, rc == kNoTable ? kIsamNoRecord : 0, errArg) : 0);
    }
    case Action::Begin: return sqli_trans_begin2(1);
    case Action::Commit: return sqli_trans_commit();
    case Action::Rollback: return sqli_trans_rollback();
    case Action::Database: {
        if (c.inTx) return SetStatus(kCloseInTx);
        int rc = OpenDatabase(c, tr.object, tr.exclusive);
        if (rc) return rc;
        // The status is cleared before the warnings are set, since clearing it afterwards would
        // wipe them out.
        ClearStatus();
        SetDatabaseWarnings(c);
        return 0;
    }
    case Action::CloseDatabase:
        if (!c.db) return SetStatus(kNoDbSelected);
        if (c.inTx) return SetStatus(kCloseInTx);
        CloseDatabase(c);
        PublishSessions(c.server);
        return 0;
    case Action::CreateDatabase: {
        if (c.inTx) return SetStatus(kCloseInTx);
        std::string name = Lower(tr.object);
        if (!ValidDatabaseName(name)) return SetStatus(kDbExists, 0, tr.object);
        std::string path = DatabasePath(c.server, name);
        // The file decides whether the name is taken; an existing one is left untouched.
        if (::access(path.c_str(), F_OK) == 0) return SetStatus(kDbExists, kIsamExists, name);
        if (!tr.dbspace.empty() &&
            std::find(c.server.dbspaces.begin(), c.server.dbspaces.end(), tr.dbspace) == c.server.dbspaces.end())
            return SetStatus(kDbExists, 0, tr.dbspace);
        int code = 0;
        sqlite3 *db = OpenDatabaseFile(path, true, code);
        if (!db) return SetStatus(kDbExists, 0, name);
        DbInfo info;
        info.logMode = tr.logMode;
        info.owner = c.user;
        DtFields now = NowFields();
        info.created = FormatDatetime(now, TU_ENCODE(14, TU_YEAR, TU_SECOND));
        info.locale = EnvOr(c.env, "DB_LOCALE", c.server.dbLocale);
        info.dbspace = tr.dbspace.empty() ? (c.server.dbspaces.empty() ? "rootdbs" : c.server.dbspaces.front()) : tr.dbspace;
        int rc = CatalogInit(db, info, name);
        // This handle served only to fill the new file. The session's own handle comes from
        // OpenDatabase below, the same way as for an existing database.
        sqlite3_close_v2(db);
        if (rc) {
            // A file left half filled would make every later attempt to create this name fail at
            // the existence test above.
            std::remove(path.c_str());
            return SetStatus(kDbExists, 0, name);
        }
        rc = OpenDatabase(c, name, false);
        if (rc) return rc;
        ClearStatus();
        SetDatabaseWarnings(c);
        return 0;
    }
    case Action::DropDatabase: {
        std::string name = Lower(tr.object);
        if (!ValidDatabaseName(name) || name == "sysmaster") return SetStatus(kNoDatabase, kIsamNoRecord, tr.object);
        if (DatabaseInUse(c.server, name)) return SetStatus(kDbInUse, 0, name);
        std::string path = DatabasePath(c.server, name);
        if (::access(path.c_str(), F_OK) != 0) return SetStatus(kNoDatabase, kIsamNoRecord, name);
        // a session of another process that has it open keeps it; the hold
        // keeps new opens out until the files are gone
        int hold = -1;
        if (!ClaimDatabase(path, true, hold)) return SetStatus(kDbInUse, 0, name);
        // The side files go with the main file: a write-ahead log left behind could otherwise be
        // taken for that of a new database of the same name.
        for (const char *suffix : {"", "-wal", "-shm", "-locks"}) std::remove((path + suffix).c_str());
        ReleaseDatabase(hold);
        return 0;
    }
    default:
        return SetStatus(kSyntax);
    }
}

// An UPDATE or DELETE that finds no row answers 100 in an ANSI database.
int NotFoundRule(Connection &c, const Translation &tr, int rows)
{
    bool change = tr.stmtType == SQ_UPDATE || tr.stmtType == SQ_DELETE || tr.stmtType == SQ_UPDALL ||
                  tr.stmtType == SQ_DELALL;
    // Only log mode 3, the ANSI mode, answers 100. The value is positive, so ExecuteText goes on
    // with the batch after it.
    if (change && rows == 0 && c.dbInfo.logMode == 3) return SetStatus(100);
    return 0;
}

Connection *RequireConnection()
{
    auto c = CurrentConnection();
    return c.get();
}

// Fetches rows into the cursor's cache until `target` rows are there.
int FillRows(Cursor &cu, long target)
{
    constexpr size_t kWindow = 512;
    // a step forward reads this many rows in one request
    constexpr long kAhead = 64;
    // The cache is a window over the result: `base` numbers its front row and Stepped() tells how
    // far SQLite has been stepped. Returning 0 does not promise that the target row exists; the
    // result may have ended before it.
    Stmt &s = *cu.stmt;
    // SQLite steps only forward, so a row that has already left the window is reached by running
    // the statement again from row 1. A deferred error is dropped, as the new run meets its own.
    if (target >= 1 && target < cu.base) {
        sqlite3_reset(s.st); // bindings stay
        cu.rows.clear();
        cu.base = 1;
        cu.exhausted = false;
        cu.deferredCode = 0;
    }
    if (cu.Stepped() >= target) return 0;
    // The wanted row lies beyond the point where an earlier read ahead failed. The saved status is
    // put back and reported once; the cursor remains exhausted after that.
    if (cu.deferredCode) {
        Sqlca() = cu.deferredCa;
        int code = cu.deferredCode;
        cu.deferredCode = 0;
        return code;
    }
    if (cu.exhausted) return 0;
    // Only a plain step to the next row reads ahead. With 10 rows stepped and target 11 the limit
    // is 11 + 64 - 1 = 74; a jump to 50 stops at 50. The comparison with the largest long keeps
    // the sum from overflowing for such a target.
    const long limit = target == cu.Stepped() + 1 && target < std::numeric_limits<long>::max() - kAhead
                           ? target + kAhead - 1 : target;
    RequestGuard guard(*cu.conn);
    while (!cu.exhausted && cu.Stepped() < limit) {
        int rc = sqlite3_step(s.st);
        if (rc == SQLITE_ROW) {
            int n = sqlite3_column_count(s.st);
            // a row that leaves the window gives its buffers to the new one
            if (cu.rows.size() >= kWindow && cu.base < std::min(target, cu.pos) - 1) {
                // The front row is given up only if it lies before the row that precedes both the
                // target and the current position, so going back by one row is still served from
                // the cache.
                cu.rows.push_back(std::move(cu.rows.front()));
                cu.rows.pop_front();
                ++cu.base;
            } else {
                cu.rows.emplace_back();
            }
            std::vector<Value> &row = cu.rows.back();
            row.resize(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) ReadValueInto(s.st, i, row[static_cast<size_t>(i)]);
            while (cu.rows.size() > kWindow && cu.base < std::min(target, cu.pos) - 1) {
                cu.rows.pop_front();
                ++cu.base;
            }
            // On a long jump the current position stays behind and the rule above frees nothing.
            // From position 0 to row 5000 this limit holds memory to 1024 rows and leaves rows
            // 3977 to 5000.
            while (cu.rows.size() > 2 * kWindow) { // reading ahead (LAST, ABSOLUTE)
                cu.rows.pop_front();
                ++cu.base;
            }
        } else if (rc == SQLITE_DONE) {
            cu.exhausted = true;
        } else {
            // SqliteError writes to the shared status area, so its content is kept in case the
            // failure turns out not to concern this fetch.
            sqlca_s before = Sqlca();
            int code = SqliteError(*cu.conn, rc);
            sqlite3_reset(s.st);
            // After the reset another step would start over at row 1 and append the first rows
            // again; the flag prevents that.
            cu.exhausted = true;
            SyncTransactionState(*cu.conn);
            // the wanted row is there: its fetch succeeds, the next one fails
            // (an interrupt answers at once)
            if (cu.Stepped() >= target && code != kInterrupted) {
                // Example: the target is row 11 and reading ahead fails at row 30. Rows 11 to 29
                // are served from the cache as usual, and the error appears when row 30 is asked
                // for.
                cu.deferredCode = code;
                cu.deferredCa = Sqlca();
                Sqlca() = before;
                return 0;
            }
            return code;
        }
    }
    return 0;
}

// Stores as many columns as both sides have and ignores the rest. A column without a description
// is treated as a plain one, so it gets no padding. An error ends the row with the earlier entries
// already written.
int StoreRow(Connection &c, Stmt &s, const std::vector<Value> &row, sqlda *out)
{
    if (!out) return 0;
    int n = std::min<int>(out->sqld, static_cast<int>(row.size()));
    static const ColInfo kNone;
    for (int i = 0; i < n; ++i) {
        const ColInfo &ci = i < static_cast<int>(s.cols.size()) ? s.cols[i] : kNone;
        if (int rc = StoreValue(c, ci, row[i], out->sqlvar[i])) return rc;
    }
    return 0;
}

// Translates, checks and prepares one statement. On failure it returns null with the reason in the
// status area and frees what it built. The result belongs to the caller and is not yet registered
// as a handle or listed in the connection, which lets QueryRowsAsText use it as a temporary.
Stmt *PrepareText(Connection &c, const char *name, const std::string &text)
{
    Stmt *s = new Stmt();
    s->pub.st_magic = kStmtMagic;
    s->name = name ? name : "";
    s->text = text;
    s->conn = &c;
    s->tr = Translate(text, ContextOf(c));
    if (s->tr.error) {
        SetStatus(s->tr.error, s->tr.error == kNoTable ? kIsamNoRecord : 0, s->tr.errorArg, s->tr.errorPos);
        delete s;
        return nullptr;
    }
    if (CheckRights(c, s->tr)) {
        delete s;
        return nullptr;
    }
    // Decided before the swap, while `c.db` still shows whether the session has a database of its
    // own, and kept in the statement.
    s->onScratch = !c.db && s->tr.sysmasterOnly && s->tr.action == Action::Query;
    ScratchSwap swap(c, s->onScratch);
    if (s->tr.action == Action::Sql || s->tr.action == Action::Query) {
        if (!c.db) {
            SetStatus(kNoDbSelected);
            delete s;
            return nullptr;
        }
        if (SplPrepare(c, s->tr) || SysmasterRefresh(c, s->tr.sysmaster)) {
            delete s;
            return nullptr;
        }
        int rc = sqlite3_prepare_v2(c.db, s->tr.sqlite.c_str(), -1, &s->st, nullptr);
        if (rc != SQLITE_OK || !s->st) {
            // a text without a statement (only blanks or a comment after the translation) is a syntax error
            if (rc != SQLITE_OK) PrepareError(c, s->tr, rc);
            else SetStatus(kSyntax);
            sqlite3_finalize(s->st);
            delete s;
            return nullptr;
        }
        ExplainStatement(c, s->tr, text);
    }
    s->pub.st_type = s->tr.stmtType;
    s->pub.st_ncols = s->tr.action == Action::Query && s->st ? static_cast<int16_t>(sqlite3_column_count(s->st)) : 0;
    s->pub.st_nparams = static_cast<int16_t>(s->tr.nParams);
    // The public struct points into the strings of the same object, so they must not be changed
    // while the statement lives.
    s->pub.st_name = s->name.c_str();
    s->pub.st_text = s->text.c_str();
    s->pub.st_impl = s;
    if (s->tr.action == Action::Query) DescribeAll(*s);
    return s;
}

// Header, column entries and names share one block, so a single free releases the whole
// description. For columns "id" and "name" the names take 3 + 5 = 8 bytes. The zeroed memory
// leaves the data and indicator pointers null until the caller fills them in.
sqlda *BuildDescription(const Stmt &s)
{
    size_t n = s.cols.size();
    size_t namesSize = 0;
    for (const auto &ci : s.cols) namesSize += ci.name.size() + 1;
    size_t total = sizeof(sqlda) + n * sizeof(sqlvar_struct) + namesSize;
    char *block = static_cast<char *>(std::calloc(1, total));
    if (!block) return nullptr;
    auto *d = reinterpret_cast<sqlda *>(block);
    d->sqld = static_cast<int16_t>(n);
    d->sqlvar = reinterpret_cast<sqlvar_struct *>(block + sizeof(sqlda));
    char *names = block + sizeof(sqlda) + n * sizeof(sqlvar_struct);
    for (size_t i = 0; i < n; ++i) {
        const ColInfo &ci = s.cols[i];
        sqlvar_struct &v = d->sqlvar[i];
        v.sqltype = static_cast<int16_t>(ci.sqltype | (ci.notNull ? SQLNONULL : 0));
        v.sqllen = ci.sqllen;
        v.sqlxid = ci.xid;
        std::memcpy(names, ci.name.c_str(), ci.name.size() + 1);
        v.sqlname = names;
        names += ci.name.size() + 1;
    }
    return d;
}

TranslateContext ContextOfConnection(Connection &c) { return ContextOf(c); }

int QueryRowsAsText(Connection &c, const std::string &select, const std::function<int(const TextRow &)> &row)
{
    std::unique_ptr<Stmt> s(PrepareText(c, "", select));
    if (!s) return Sqlca().sqlcode;
    // Every return after a successful prepare goes through here, so the statement is finalized
    // exactly once and the transaction state is brought up to date.
    auto finish = [&](int code) {
        if (s->st) sqlite3_finalize(s->st);
        s->st = nullptr;
        SyncTransactionState(c);
        return code;
    };
    if (s->tr.action != Action::Query || !s->st) return finish(SetStatus(kSyntax));
    AnsiImplicitBegin(c);
    const std::string dbdate = DateFormatOf(c);
    TextRow values;
    RequestGuard guard(c);
    int rc;
    while ((rc = sqlite3_step(s->st)) == SQLITE_ROW) {
        int n = sqlite3_column_count(s->st);
        // Starting each row with empty optionals keeps a NULL apart from an empty string and
        // removes the values of the previous row.
        values.assign(static_cast<size_t>(n), std::nullopt);
        for (int i = 0; i < n; ++i) {
            Value v = ReadValue(s->st, i);
            if (v.type == SQLITE_NULL) continue;
            const ColInfo &ci = s->cols[static_cast<size_t>(i)];
            int64_t days = 0;
            // A date is stored as a number of days and is written in the connection's date format.
            // If no number can be read from it, the text goes out as it stands.
            if (ci.sqltype == SQLDATE && ValueInt(v, days)) {
                values[static_cast<size_t>(i)] = FormatDate(static_cast<int32_t>(days), dbdate);
                continue;
            }
            std::string text = ValueText(v);
            // CHAR keeps no trailing blanks in an unload file
            if (ci.sqltype == SQLCHAR || ci.sqltype == SQLNCHAR) text.erase(text.find_last_not_of(' ') + 1);
            values[static_cast<size_t>(i)] = std::move(text);
        }
        // A nonzero answer from the callback ends the scan and becomes the result.
        if (int code = row(values)) return finish(code);
    }
    // The argument is evaluated before finish runs, so the error is read while it is still the
    // latest on the handle.
    if (rc != SQLITE_DONE) return finish(SqliteError(c, rc));
    return finish(0);
}

// Returns 0 for a session that lives on. For a killed one the first call rolls back and closes the
// database; once that is closed, later calls only set the status again.
int KilledSession(Connection &c)
{
    if (!c.killed.load()) return 0;
    if (c.db) {
        // SQLite leaves autocommit mode while a transaction is open, so the rollback is sent only
        // if there is something to undo.
        if (!sqlite3_get_autocommit(c.db)) sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
        c.inTx = false;
        // A client library keeps the statements and cursors of a broken
        // connection until the program frees them: the program may still look
        // at them.
        CloseDatabase(c, true);
        PublishSessions(c.server);
    }
    return SetStatus(kSessionKilled);
}

void FreeConnectionObjects(Connection &c)
{
    ForgetShapes(c);
    // Both loops run over copies, because FreeCursor and FreeStmt erase their object from the very
    // set that is being walked.
    for (Cursor *cu : std::vector<Cursor *>(c.cursors.begin(), c.cursors.end())) FreeCursor(cu);
    for (Stmt *s : std::vector<Stmt *>(c.statements.begin(), c.statements.end())) FreeStmt(s);
}

// Keeps the cursors and their handles and drops only the rows and the open state. The set does not
// change, so it can be walked directly.
void CloseConnectionCursors(Connection &c)
{
    for (Cursor *cu : c.cursors)
        if (cu->open) CloseCursorRows(*cu);
}

// Runs without caller parameters, so any placeholder in the text is bound as NULL.
int RunTranslation(Connection &c, Translation &tr, int &rows) { return ExecuteTranslation(c, tr, nullptr, rows); }

// Runs a batch of statements in order. Each is first offered to RunByShape and is translated and
// executed in full only if that does not handle it. Code, status and row count are those of the
// last statement reached, not sums over the batch.
int ExecuteText(Connection &c, const std::string &text, int *rowsOut)
{
    int rows = 0;
    int code = 0;
    // Each statement runs as soon as the split finds it; a failing one ends the batch.
    SplitBatch(text, [&](const StatementSpan &span) {
        ClearStatus();
        c.serialNoted = false;
        ShapeRun run = RunByShape(c, span.text, span.tokenized ? &span.tokens : nullptr);
        if (run.handled) {
            code = run.code;
            rows = run.rows;
            // Only negative codes end the batch; a 100 for no rows found lets the next statement
            // run.
            if (code < 0) return false;
            Sqlca().sqlerrd[2] = rows;
            if (c.serialNoted) Sqlca().sqlerrd[1] = static_cast<int32_t>(c.lastSerial);
            code = NotFoundRule(c, *run.tr, rows);
            return true;
        }
        Translation tr = Translate(span.text, ContextOf(c));
        if (tr.error) {
            // The translator counts from the start of its own statement, so the statement's offset
            // is added: position 5 in a statement that begins at offset 20 is reported as 25. A
            // position of 0 means unknown and stays 0.
            code = SetStatus(tr.error, tr.error == kNoTable ? kIsamNoRecord : 0, tr.errorArg,
                             tr.errorPos ? tr.errorPos + static_cast<int>(span.offset) : 0);
            return false;
        }
        c.serialNoted = false;
        ExplainStatement(c, tr, span.text);
        code = ExecuteTranslation(c, tr, nullptr, rows);
        if (code < 0) {
            // The same shift for a position found while executing; again 0 stays as it is.
            if (Sqlca().sqlerrd[4]) Sqlca().sqlerrd[4] += static_cast<int>(span.offset);
            return false;
        }
        // Rows changed and the serial value go into the status area only after success, and before
        // NotFoundRule, which needs the row count to decide on 100.
        Sqlca().sqlerrd[2] = rows;
        if (c.serialNoted) Sqlca().sqlerrd[1] = static_cast<int32_t>(c.lastSerial);
        code = NotFoundRule(c, tr, rows);
        return true;
    });
    if (rowsOut) *rowsOut = rows;
    return code;
}

} // namespace vntifx
