/*
 * Gives a SQLite database the SQL functions that translated statements call, and gives C callers
 * smart large objects and LVARCHAR variables. Each SQL function gets its Connection as user data
 * and leaves results such as serial numbers and error codes there. A large object starts as a row
 * of _vnt_lo, its id travels in an opaque handle, and ifx_lo_open copies the row's bytes into a
 * descriptor table shared by the process. Seeks and reads then work on that copy until the
 * descriptor is closed. LVARCHAR variables are heap objects behind the caller's void pointer,
 * recognised by a magic number and kept until ifx_var_freevar.
 */
#include "ifx_lob.h"
#include "ifx_hostcmd.h"
#include "ifx_sysmaster.h"
#include "ifx_syscat.h"
#include "ifx_translate.h"

#include "ifx_values.h"

#include <sqlite3.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <sstream>
#include <unistd.h>

namespace vntifx {

void FailSqlCall(sqlite3_context *ctx, int code, const std::string &arg)
{
    // The real code travels in the connection's pending fields, since SQLite's own error can only
    // carry a text. Without a connection just the text below is left.
    if (auto *c = static_cast<Connection *>(sqlite3_user_data(ctx))) {
        c->pendingError = code;
        c->pendingIsam = 0;
        c->pendingArg = arg;
    }
    sqlite3_result_error(ctx, ("informix error " + std::to_string(code)).c_str(), -1);
}

namespace {

// The layout laid over the caller's opaque ifx_lo_t. It is copied in and out with memcpy, so the
// caller's buffer needs no particular alignment. The hash ties the id to one database, because ids
// are only unique within a database's own table.
struct LoHandle {
    char magic[4];
    int32_t xid;
    int64_t id;
    uint64_t dbHash;
};
static_assert(sizeof(LoHandle) <= sizeof(ifx_lo_t), "handle must fit");

// XOR, then multiply, with the product wrapping modulo 2^64. MakeLoHandle and ifx_lo_open must
// hash the same path text, or an object's handle is refused. Taking the bytes as unsigned keeps
// those above 127 from being sign-extended.
uint64_t Fnv(const std::string &s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char ch : s) { h ^= ch; h *= 1099511628211ull; }
    return h;
}

// An open large object: a private copy of its bytes, so later changes to the row are not seen
// through it. The position may lie past the end, where reads yield nothing, but never below zero.
// The connection name lets CloseLoDescriptorsOf find the entry.
struct LoDesc {
    std::string connName;
    std::string data;
    int64_t pos = 0;
};

// Guards the descriptor map and the next number. ifx_lo_open takes it while holding the
// connection's own mutex, so code that needs both must take the connection's first.
std::mutex g_loMutex;
std::map<int, LoDesc> g_lo;
// Numbers only go up, so a closed descriptor's number is not handed to the next object.
int g_nextFd = 1;

struct LoStat {
    uint32_t magic = 0x4c4f5354;
    int64_t size = 0;
};

constexpr uint32_t kVarMagic = 0x4c564152; // "LVAR"
// The object behind an LVARCHAR host variable. len leaves out the closing NUL, so setting a length
// of 3 needs at least 4 bytes in data.
struct LvarObj {
    uint32_t magic = kVarMagic;
    int16_t flag = 0;
    std::vector<char> data;
    int32_t len = 0;
};

// The gate that the ifx_var functions pass through. It yields null for a null address or an object
// without the magic number, and makes a new object only where the pointer is null and create is
// set. The pointer must therefore be null or point to a live object before the first call.
LvarObj *Var(void **var, bool create)
{
    if (!var) return nullptr;
    auto *obj = static_cast<LvarObj *>(*var);
    if (obj && obj->magic != kVarMagic) return nullptr;
    if (!obj && create) {
        obj = new LvarObj();
        *var = obj;
    }
    return obj;
}

Connection *ConnOf(sqlite3_context *ctx) { return static_cast<Connection *>(sqlite3_user_data(ctx)); }

void FnToday(sqlite3_context *ctx, int, sqlite3_value **)
{
    // Yields a day number, the same form FnDate and FnMdy return, so the results can be compared
    // and subtracted as integers.
    DtFields f = NowFields();
    sqlite3_result_int(ctx, DaysFromCivil(static_cast<int>(f.f[0]), static_cast<int>(f.f[1]), static_cast<int>(f.f[2])));
}

void FnCurrent(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    // An absent or invalid qualifier falls back to YEAR TO FRACTION(3), so the call yields a value
    // rather than an error.
    int qual = argc > 0 ? sqlite3_value_int(argv[0]) : TU_ENCODE(17, TU_YEAR, TU_F3);
    if (!ValidQualifier(qual, false)) qual = TU_ENCODE(17, TU_YEAR, TU_F3);
    std::string t = FormatDatetime(NowFields(), qual);
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the local string ends
    // with this function.
    sqlite3_result_text(ctx, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

void FnUser(sqlite3_context *ctx, int, sqlite3_value **)
{
    Connection *c = ConnOf(ctx);
    std::string u = c ? c->user : "informix";
    sqlite3_result_text(ctx, u.c_str(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}

void FnServer(sqlite3_context *ctx, int, sqlite3_value **)
{
    Connection *c = ConnOf(ctx);
    std::string s = c ? c->server.name : "";
    sqlite3_result_text(ctx, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Wraps a value inside a statement: the value passes through unchanged while its integer form is
// kept on the connection, where DBINFO('serial4') later finds it.
void FnNoteSerial(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (Connection *c = ConnOf(ctx)) {
        c->lastSerial = sqlite3_value_int64(argv[0]);
        c->serialNoted = true;
    }
    sqlite3_result_value(ctx, argv[0]);
}

// FILETOBLOB / FILETOCLOB (path, 'client' | 'server'): stores the file as a
// new smart large object and yields its id.
void FileToLo(sqlite3_context *ctx, sqlite3_value **argv, int xid)
{
    Connection *c = ConnOf(ctx);
    // A NULL path becomes an empty one, which cannot be opened and so ends in the same file error
    // as a missing file.
    const unsigned char *p = sqlite3_value_text(argv[0]);
    std::string path = p ? reinterpret_cast<const char *>(p) : "";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (c) { c->pendingError = kFileIo; c->pendingArg = path; }
        sqlite3_result_error(ctx, "file cannot be read", -1);
        return;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::string data = ss.str();
    // The insert runs on the handle that is executing the calling statement, so the new row
    // belongs to that statement's transaction and goes away with a rollback.
    sqlite3 *db = sqlite3_context_db_handle(ctx);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "INSERT INTO _vnt_lo (kind, data) VALUES (?, ?)", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        if (c) { c->pendingError = kLoOpen; c->pendingArg.clear(); }
        sqlite3_result_error(ctx, "no large-object store", -1);
        return;
    }
    sqlite3_bind_int(st, 1, xid);
    // An empty file still binds a non-null pointer with length 0, which stores a zero-length blob
    // and not NULL.
    sqlite3_bind_blob(st, 2, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    sqlite3_result_int64(ctx, sqlite3_last_insert_rowid(db));
}

// DBINFO('sessionid' | 'dbname' | 'dbhostname' | 'version' | 'serial4' | 'utc_current')
void FnDbinfo(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    Connection *c = ConnOf(ctx);
    // The function is registered for any number of arguments, so argc may be 0. An absent, NULL or
    // unknown name ends in a NULL result, not in an error.
    const unsigned char *w = argc > 0 ? sqlite3_value_text(argv[0]) : nullptr;
    std::string what = w ? reinterpret_cast<const char *>(w) : "";
    for (char &ch : what) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!c) { sqlite3_result_null(ctx); return; }
    if (what == "sessionid") sqlite3_result_int64(ctx, c->sessionId);
    else if (what == "dbname") sqlite3_result_text(ctx, c->dbName.c_str(), -1, SQLITE_TRANSIENT);
    else if (what == "dbhostname") sqlite3_result_text(ctx, c->server.hostname.c_str(), -1, SQLITE_TRANSIENT);
    else if (what == "version") sqlite3_result_text(ctx, c->server.version.c_str(), -1, SQLITE_TRANSIENT);
    else if (what == "serial4" || what == "sqlca.sqlerrd1") sqlite3_result_int64(ctx, c->lastSerial);
    else if (what == "utc_current") sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(std::time(nullptr)));
    else sqlite3_result_null(ctx);
}

// The session's working folder: the server's host area.
void FnCwd(sqlite3_context *ctx, int, sqlite3_value **)
{
    Connection *c = ConnOf(ctx);
    const std::string home = c ? HostArea(*c) : std::string();
    sqlite3_result_text(ctx, home.c_str(), -1, SQLITE_TRANSIENT);
}

void FnPid(sqlite3_context *ctx, int, sqlite3_value **) { sqlite3_result_int64(ctx, ::getpid()); }

void FnDbLocale(sqlite3_context *ctx, int, sqlite3_value **)
{
    Connection *c = ConnOf(ctx);
    // The open database's own locale wins; the server's default serves only where that is empty.
    std::string l = c ? (c->dbInfo.locale.empty() ? c->server.dbLocale : c->dbInfo.locale) : "";
    sqlite3_result_text(ctx, l.c_str(), -1, SQLITE_TRANSIENT);
}

void FailWith(sqlite3_context *ctx, int code, const std::string &arg) { FailSqlCall(ctx, code, arg); }

// ifx_fits(value, coltype, collength): a value stored into a numeric column
// must be a number the type holds.
void FnFits(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    // NULL fits any column here; whether the column accepts NULL is not judged.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) { sqlite3_result_int(ctx, 1); return; }
    ColumnDef c;
    c.coltype = sqlite3_value_int(argv[1]);
    c.collength = sqlite3_value_int(argv[2]);
    // The type is the low byte. Higher bits are masked off for the comparisons below but stay in
    // c.coltype for CheckStoredNumber.
    const int type = c.coltype & 0xFF;
    // a whole number in a whole-number or float column, a double in a float
    // column: their range, without a text
    if (sqlite3_value_type(argv[0]) == SQLITE_INTEGER) {
        const int64_t i = sqlite3_value_int64(argv[0]);
        // Negating as unsigned avoids the overflow that the lowest int64 would cause. Limits are
        // symmetric because Informix keeps the lowest value of each integer type for NULL: -32768
        // gives size 32768, above 32767, and is refused for SMALLINT, while -32767 fits.
        const uint64_t size = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
        // Three outcomes: no value means the type is not decided here and goes on to the text
        // check, 0 means it fits, anything else is the error code.
        std::optional<int> rc;
        switch (type) {
        case SQLSMINT: rc = size > 32767 ? kErrSmallintRange : 0; break;
        case SQLINT: case SQLSERIAL: rc = size > 2147483647 ? kErrIntegerRange : 0; break;
        case SQLINT8: case SQLSERIAL8: case SQLINFXBIGINT: case SQLBIGSERIAL:
            rc = size > static_cast<uint64_t>(INT64_MAX) ? kErrInt8Range : 0;
            break;
        case SQLFLOAT: case SQLSMFLOAT: rc = 0; break;
        default: break;
        }
        if (rc) {
            if (*rc) FailWith(ctx, *rc, std::string());
            else sqlite3_result_int(ctx, 1);
            return;
        }
    }
    if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT && (type == SQLFLOAT || type == SQLSMFLOAT)) {
        const double d = sqlite3_value_double(argv[0]);
        // Only SMALLFLOAT has a bound below a double's own. Digits lost by rounding to the
        // column's precision are no error, only a magnitude it cannot hold.
        if (!std::isfinite(d) || (type == SQLSMFLOAT && std::fabs(d) > FLT_MAX)) FailWith(ctx, kErrDecOverflow, std::string());
        else sqlite3_result_int(ctx, 1);
        return;
    }
    const unsigned char *t = sqlite3_value_text(argv[0]);
    std::string text = t ? reinterpret_cast<const char *>(t) : "";
    if (sqlite3_value_type(argv[0]) == SQLITE_FLOAT) {
        // a double's exact digits, not SQLite's shortest text
        const double d = sqlite3_value_double(argv[0]);
        // Seventeen significant digits identify any double. A text with an exponent is replaced by
        // the second form, and one containing n or i, as nan and inf do, leaves SQLite's own text
        // in place.
        std::string exact = DoubleText(d, 17);
        if (exact.find('e') != std::string::npos && std::isfinite(d)) exact = DoubleText(d, 6, true);
        if (exact.find_first_of("ni") == std::string::npos) text = exact;
    }
    std::string canonical;
    // Only the return code counts here. The canonical text is dropped, because this function
    // judges the value and does not change it.
    if (int rc = CheckStoredNumber(c, text, canonical)) { FailWith(ctx, rc, std::string()); return; }
    sqlite3_result_int(ctx, 1);
}

// ifx_div(divisor): the divisor itself, or -1202 for a zero.
void FnDiv(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    // SQLite alone would yield NULL for a division by zero, so the divisor is tested before it is
    // used. The numeric type also sees through text, so '0' fails like 0, while NULL and text that
    // is no number pass on.
    const int type = sqlite3_value_numeric_type(v);
    if ((type == SQLITE_INTEGER || type == SQLITE_FLOAT) && sqlite3_value_double(v) == 0.0) {
        FailWith(ctx, kErrDivideByZero, std::string());
        return;
    }
    sqlite3_result_value(ctx, v);
}

// DATE(value) as Informix reads it: a day number, a text in the form DBDATE
// gives, or a DATETIME's date part; a date that does not exist fails.
void FnDate(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: sqlite3_result_null(ctx); return;
    case SQLITE_INTEGER: sqlite3_result_int64(ctx, sqlite3_value_int64(v)); return;
    case SQLITE_FLOAT: sqlite3_result_int64(ctx, static_cast<int64_t>(sqlite3_value_double(v))); return;
    default: break;
    }
    const unsigned char *p = sqlite3_value_text(v);
    std::string text = p ? reinterpret_cast<const char *>(p) : "";
    Connection *c = ConnOf(ctx);
    int32_t days = 0;
    // The connection's date form is tried first and the ISO form only after it fails. If both
    // fail, the code of this first attempt is the one reported.
    int rc = ParseDate(text, c ? DateFormatOf(*c) : std::string("MDY4/"), days);
    if (rc) {
        // a DATETIME value as the stand-in keeps it: YYYY-MM-DD ...
        DtFields f;
        // The length test must come first, as it makes the two index reads valid. Only ten
        // characters are parsed, so '2024-03-15 10:30:00' counts as 2024-03-15.
        if (text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
            ParseDatetime(text.substr(0, 10), TU_ENCODE(8, TU_YEAR, TU_DAY), f) == 0) {
            days = DaysFromCivil(static_cast<int>(f.f[0]), static_cast<int>(f.f[1]), static_cast<int>(f.f[2]));
            rc = 0;
        }
    }
    if (rc) { FailWith(ctx, rc, std::string()); return; }
    sqlite3_result_int(ctx, days);
}

// MDY(month, day, year)
void FnMdy(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    for (int k = 0; k < 3; ++k)
        if (sqlite3_value_type(argv[k]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    const int64_t m = sqlite3_value_int64(argv[0]), d = sqlite3_value_int64(argv[1]), y = sqlite3_value_int64(argv[2]);
    // Year and month are checked before the day because the month indexes the table of lengths and
    // the year decides on February. The checks run on 64-bit values, so a huge argument is refused
    // before it is narrowed to int.
    if (y < 1 || y > 9999) { FailWith(ctx, kErrDateYear, std::string()); return; }
    if (m < 1 || m > 12) { FailWith(ctx, kErrDateMonth, std::string()); return; }
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February 2000 has 29 days, since 2000 divides by 400; February 1900 has 28, since 1900
    // divides by 100 but not by 400.
    const int64_t last = lengths[m - 1] + (m == 2 && leap ? 1 : 0);
    if (d < 1 || d > last) { FailWith(ctx, kErrDateDay, std::string()); return; }
    sqlite3_result_int(ctx, DaysFromCivil(static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)));
}

void FnFileToBlob(sqlite3_context *ctx, int, sqlite3_value **argv) { FileToLo(ctx, argv, XID_BLOB); }
void FnFileToClob(sqlite3_context *ctx, int, sqlite3_value **argv) { FileToLo(ctx, argv, XID_CLOB); }

} // namespace

// The connection is stored as a raw pointer in each registration, so it must outlive the
// functions' use on this database handle.
void RegisterSqlFunctions(sqlite3 *db, Connection *c)
{
    int flags = SQLITE_UTF8;
    sqlite3_create_function(db, "ifx_today", 0, flags, c, FnToday, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_current", 1, flags, c, FnCurrent, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_user", 0, flags, c, FnUser, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_servername", 0, flags, c, FnServer, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_note_serial", 1, flags, c, FnNoteSerial, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_cwd", 0, flags, c, FnCwd, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_pid", 0, flags, c, FnPid, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_dblocale", 0, flags, c, FnDbLocale, nullptr, nullptr);
    sqlite3_create_function(db, "dbinfo", -1, flags, c, FnDbinfo, nullptr, nullptr);
    sqlite3_create_function(db, "filetoblob", 2, flags, c, FnFileToBlob, nullptr, nullptr);
    sqlite3_create_function(db, "filetoclob", 2, flags, c, FnFileToClob, nullptr, nullptr);
    // Deterministic functions depend on their arguments alone, so SQLite may reuse a result; those
    // that read the clock, the session or a file go without the flag. Innocuous also lets ifx_fits
    // run from triggers and constraints when the schema is not trusted.
    sqlite3_create_function(db, "ifx_fits", 3, flags | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, c, FnFits, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_div", 1, flags | SQLITE_DETERMINISTIC, c, FnDiv, nullptr, nullptr);
    // Informix's DATE in place of SQLite's
    sqlite3_create_function(db, "date", 1, flags, c, FnDate, nullptr, nullptr);
    sqlite3_create_function(db, "mdy", 3, flags | SQLITE_DETERMINISTIC, c, FnMdy, nullptr, nullptr);
    RegisterDialectFunctions(db, c);
    RegisterSequenceFunctions(db, c);
    RegisterStoreFunctions(db, c);
    RegisterDecimalFunctions(db, c);
}

void MakeLoHandle(const Connection &c, int64_t id, int xid, ifx_lo_t &out)
{
    // Clears the bytes beyond the smaller LoHandle too, so equal objects give handles that are
    // equal byte for byte.
    std::memset(&out, 0, sizeof out);
    LoHandle h;
    std::memcpy(h.magic, "VLOB", 4);
    h.xid = xid;
    h.id = id;
    h.dbHash = Fnv(DatabasePath(c.server, c.dbName));
    std::memcpy(&out, &h, sizeof h);
}

void CloseLoDescriptorsOf(const Connection &c)
{
    std::lock_guard<std::mutex> lock(g_loMutex);
    // erase returns the next entry, which keeps the loop valid while it removes.
    for (auto it = g_lo.begin(); it != g_lo.end();)
        it = it->second.connName == c.name ? g_lo.erase(it) : std::next(it);
}

} // namespace vntifx

using namespace vntifx;

extern "C" {

// Returns a descriptor of 1 or more, or -1 with the code in both *error and the status.
VNTIFX_API int ifx_lo_open(ifx_lo_t *handle, int32_t, int32_t *error)
{
    auto fail = [&](int code) {
        if (error) *error = code;
        SetStatus(code);
        return -1;
    };
    auto c = CurrentConnection();
    if (!c || !c->db || !handle) return fail(kLoOpen);
    // Held until the function returns, so no other user of this lock can work on the database
    // handle between prepare and finalize.
    std::lock_guard<std::recursive_mutex> lock(c->mu);
    LoHandle h;
    std::memcpy(&h, handle, sizeof h);
    // The id is used only after this test: in another database the same number could name a
    // different object.
    if (std::memcmp(h.magic, "VLOB", 4) != 0 || h.dbHash != Fnv(DatabasePath(c->server, c->dbName))) return fail(kLoOpen);
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(c->db, "SELECT data FROM _vnt_lo WHERE id = ?", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return fail(kLoOpen);
    }
    sqlite3_bind_int64(st, 1, h.id);
    if (sqlite3_step(st) != SQLITE_ROW) {
        sqlite3_finalize(st);
        return fail(kLoOpen);
    }
    LoDesc d;
    d.connName = c->name;
    const void *p = sqlite3_column_blob(st, 0);
    // The bytes must be copied before finalize, which frees SQLite's buffer. A zero-length blob
    // comes back as a null pointer, hence the empty string with length 0.
    d.data.assign(static_cast<const char *>(p ? p : ""), sqlite3_column_bytes(st, 0));
    sqlite3_finalize(st);
    std::lock_guard<std::mutex> g(g_loMutex);
    int fd = g_nextFd++;
    g_lo[fd] = std::move(d);
    if (error) *error = 0;
    return fd;
}

VNTIFX_API char *ifx_lo_filename(ifx_lo_t *handle, const char *pattern, char *buf, int buflen)
{
    if (!handle || !pattern || !buf || buflen <= 0) return nullptr;
    LoHandle h;
    std::memcpy(&h, handle, sizeof h);
    // every "?" of the pattern takes one hex digit of the object's id, the
    // last "?" the lowest digit
    std::string out = pattern;
    uint64_t id = static_cast<uint64_t>(h.id);
    for (size_t k = out.size(); k-- > 0;) {
        if (out[k] != '?') continue;
        out[k] = "0123456789ABCDEF"[id & 15];
        id >>= 4;
    }
    // A name longer than the buffer is cut to buflen bytes, and a NUL follows only where the name
    // is shorter than buflen.
    size_t n = std::min(out.size(), static_cast<size_t>(buflen));
    std::memcpy(buf, out.data(), n);
    if (n < static_cast<size_t>(buflen)) buf[n] = '\0';
    return buf;
}

VNTIFX_API int ifx_lo_stat(int32_t fd, ifx_lo_stat_t **stat)
{
    std::lock_guard<std::mutex> g(g_loMutex);
    auto it = g_lo.find(fd);
    if (it == g_lo.end() || !stat) return SetStatus(kLoOpen);
    // The caller owns this object and gives it back through ifx_lo_stat_free. Its size is that of
    // the copy taken at open.
    auto *s = new LoStat();
    s->size = static_cast<int64_t>(it->second.data.size());
    *stat = reinterpret_cast<ifx_lo_stat_t *>(s);
    return 0;
}

VNTIFX_API int ifx_lo_stat_size(ifx_lo_stat_t *stat, ifx_int8_t *size)
{
    auto *s = reinterpret_cast<LoStat *>(stat);
    if (!s || s->magic != 0x4c4f5354 || !size) return SetStatus(kLoOpen);
    Int64ToInt8(s->size, *size);
    return 0;
}

VNTIFX_API int ifx_lo_stat_free(ifx_lo_stat_t *stat)
{
    auto *s = reinterpret_cast<LoStat *>(stat);
    if (!s || s->magic != 0x4c4f5354) return SetStatus(kLoOpen);
    s->magic = 0;
    delete s;
    return 0;
}

// Moves the position; the caller holds g_loMutex. A null or unconvertible offset counts as 0, and
// an unknown whence counts from the start. In 100 bytes, LO_SEEK_END with -10 gives 90. A target
// below zero fails and leaves the old position.
static int SeekTo(LoDesc &d, ifx_int8_t *offset, int32_t whence)
{
    int64_t off = 0;
    if (offset && !Int8ToInt64(*offset, off)) off = 0;
    int64_t base = whence == LO_SEEK_CUR ? d.pos : (whence == LO_SEEK_END ? static_cast<int64_t>(d.data.size()) : 0);
    int64_t np = base + off;
    if (np < 0) return -1;
    d.pos = np;
    return 0;
}

VNTIFX_API int ifx_lo_seek(int32_t fd, ifx_int8_t *offset, int32_t whence, ifx_int8_t *newpos)
{
    std::lock_guard<std::mutex> g(g_loMutex);
    auto it = g_lo.find(fd);
    if (it == g_lo.end() || SeekTo(it->second, offset, whence) != 0) return SetStatus(kLoOpen);
    if (newpos) Int64ToInt8(it->second.pos, *newpos);
    return 0;
}

// Copies what is left, up to nbytes, and advances; the caller holds g_loMutex and has checked buf.
// With 10 bytes and position 8, a request for 4 returns 2 and the next returns 0, which marks the
// end.
static int32_t ReadAt(LoDesc &d, char *buf, int32_t nbytes)
{
    if (nbytes <= 0 || d.pos >= static_cast<int64_t>(d.data.size())) return 0;
    int64_t n = std::min<int64_t>(nbytes, static_cast<int64_t>(d.data.size()) - d.pos);
    std::memcpy(buf, d.data.data() + d.pos, static_cast<size_t>(n));
    d.pos += n;
    return static_cast<int32_t>(n);
}

VNTIFX_API int32_t ifx_lo_readwithseek(int32_t fd, char *buf, int32_t nbytes, ifx_int8_t *offset, int32_t whence,
                                       int32_t *error)
{
    // One lock covers both the seek and the read, so another thread cannot move the position
    // between them.
    std::lock_guard<std::mutex> g(g_loMutex);
    auto it = g_lo.find(fd);
    if (it == g_lo.end() || !buf || SeekTo(it->second, offset, whence) != 0) {
        if (error) *error = kLoOpen;
        return kLoOpen;
    }
    if (error) *error = 0;
    return ReadAt(it->second, buf, nbytes);
}

VNTIFX_API int32_t ifx_lo_read(int32_t fd, char *buf, int32_t nbytes, int32_t *error)
{
    std::lock_guard<std::mutex> g(g_loMutex);
    auto it = g_lo.find(fd);
    if (it == g_lo.end() || !buf) {
        if (error) *error = kLoOpen;
        // Failure returns the code itself, in place of a byte count.
        return kLoOpen;
    }
    if (error) *error = 0;
    return ReadAt(it->second, buf, nbytes);
}

VNTIFX_API int ifx_lo_close(int32_t fd)
{
    std::lock_guard<std::mutex> g(g_loMutex);
    // erase tells how many entries went, so closing a number twice fails the second time.
    return g_lo.erase(fd) ? 0 : SetStatus(kLoOpen);
}

// ---- LVARCHAR host variables

VNTIFX_API int ifx_var_flag(void **var, int16_t alloc)
{
    LvarObj *o = Var(var, true);
    if (!o) return -1;
    o->flag = alloc;
    return 0;
}

VNTIFX_API int ifx_var_alloc(void **var, int32_t size)
{
    LvarObj *o = Var(var, true);
    if (!o || size < 0) return -1;
    // Replaces any earlier contents with zeros, so it belongs before the data is set. Size 0 still
    // leaves one byte, and ifx_var_getdata then returns an empty string rather than null.
    o->data.assign(static_cast<size_t>(size) + 1, '\0');
    return 0;
}

// Makes the variable usable; a value set before stays (callers set the data
// first and initialise last).
VNTIFX_API int ifx_var_init(void **var)
{
    LvarObj *o = Var(var, true);
    return o ? 0 : -1;
}

VNTIFX_API void *ifx_var_getdata(void **var)
{
    LvarObj *o = Var(var, false);
    // Points into the variable's own buffer, so it holds only until a call that grows, reallocates
    // or frees that buffer.
    return o && !o->data.empty() ? o->data.data() : nullptr;
}

VNTIFX_API int ifx_var_getlen(void **var)
{
    LvarObj *o = Var(var, false);
    return o ? o->len : 0;
}

VNTIFX_API int ifx_var_setdata(void **var, const char *data, int32_t size)
{
    LvarObj *o = Var(var, true);
    if (!o || size < 0 || (!data && size > 0)) return -1;
    // The buffer grows but does not shrink. Growing may free the old bytes before the copy, so
    // data must not point into this variable's own buffer.
    if (o->data.size() < static_cast<size_t>(size) + 1) o->data.resize(static_cast<size_t>(size) + 1);
    if (size > 0) std::memcpy(o->data.data(), data, static_cast<size_t>(size));
    o->data[static_cast<size_t>(size)] = '\0';
    o->len = size;
    return 0;
}

VNTIFX_API int ifx_var_setlen(void **var, int32_t size)
{
    LvarObj *o = Var(var, true);
    if (!o || size < 0) return -1;
    // New bytes are zeros and existing ones stay. Growth can move the buffer, so a pointer from
    // ifx_var_getdata must be fetched again.
    if (o->data.size() < static_cast<size_t>(size) + 1) o->data.resize(static_cast<size_t>(size) + 1, '\0');
    o->len = size;
    return 0;
}

VNTIFX_API int ifx_var_dealloc(void **var)
{
    LvarObj *o = Var(var, false);
    // A variable that was never created counts as done; a null address or a foreign object is an
    // error. Otherwise only the buffer goes, and the object stays ready for new data.
    if (!o) return var && !*var ? 0 : -1;
    o->data.clear();
    o->data.shrink_to_fit();
    o->len = 0;
    return 0;
}

// Frees the object itself and nulls the caller's pointer, so a second call succeeds with nothing
// to do and a later setter starts a new object.
VNTIFX_API int ifx_var_freevar(void **var)
{
    LvarObj *o = Var(var, false);
    if (!o) return var && !*var ? 0 : -1;
    o->magic = 0;
    delete o;
    *var = nullptr;
    return 0;
}

} // extern "C"
