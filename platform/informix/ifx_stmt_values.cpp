// Values of the statement layer: a column read out of SQLite, its text and
// number forms, and one value stored into the caller's column entry.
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

// Reads a column into `v`, keeping the capacity of its text. The column's
// value object is read once; its type is the stored one, so no conversion
// changes it (handles have no SQLite lock: the connection's lock holds).
void ReadValueInto(sqlite3_stmt *st, int i, Value &v)
{
    // The switch fills only the member that matches the type. The others keep what an earlier read
    // left in a reused Value, so readers must test `type` first.
    sqlite3_value *col = sqlite3_column_value(st, i);
    v.type = sqlite3_value_type(col);
    switch (v.type) {
    case SQLITE_INTEGER: v.i = sqlite3_value_int64(col); break;
    case SQLITE_FLOAT: v.d = sqlite3_value_double(col); break;
    case SQLITE_TEXT: {
        // The text pointer is fetched before the byte count: the text call may convert the
        // encoding, and the count must describe the converted form. Taking the length from SQLite
        // also keeps embedded NULs.
        const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(col));
        v.s.assign(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(col)));
        break;
    }
    case SQLITE_BLOB: {
        // SQLite gives a null pointer for an empty blob; the empty literal keeps assign() valid
        // with a count of 0.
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

// Seventeen significant digits are enough to read the same double back, though 0.1 comes out as
// 0.10000000000000001. Text and blob bytes are returned unchanged.
std::string ValueText(const Value &v)
{
    char buf[64];
    switch (v.type) {
    case SQLITE_INTEGER: return std::to_string(v.i);
    case SQLITE_FLOAT: std::snprintf(buf, sizeof buf, "%.17g", v.d); return buf;
    default: return v.s;
    }
}

// The text of a value without a copy when it is one already.
const std::string &TextOf(const Value &v, std::string &tmp)
{
    // The reference returned points into `v` or into `tmp`, so both must outlive its use.
    if (v.type == SQLITE_TEXT || v.type == SQLITE_BLOB) return v.s;
    tmp = ValueText(v);
    return tmp;
}

// A double is rounded, halves away from zero: 2.5 gives 3 and -2.5 gives -3. Text is read as far
// as it forms a whole number, so "12abc" gives 12. On false, `out` is left untouched.
bool ValueInt(const Value &v, int64_t &out)
{
    if (v.type == SQLITE_INTEGER) { out = v.i; return true; }
    if (v.type == SQLITE_FLOAT) { out = static_cast<int64_t>(std::llround(v.d)); return true; }
    char *end = nullptr;
    std::string s = v.s;
    long long x = std::strtoll(s.c_str(), &end, 10);
    // No leading whole number was found. A second try as a double takes forms such as ".6", which
    // rounds to 1; text with no number at all fails.
    if (end == s.c_str()) {
        double d = std::strtod(s.c_str(), &end);
        if (end == s.c_str()) return false;
        x = std::llround(d);
    }
    out = x;
    return true;
}

// Unlike ValueInt this reports no failure: text without a number gives 0.
double ValueDouble(const Value &v)
{
    if (v.type == SQLITE_INTEGER) return static_cast<double>(v.i);
    if (v.type == SQLITE_FLOAT) return v.d;
    return std::strtod(v.s.c_str(), nullptr);
}

bool IsCharType(int t) { return t == SQLCHAR || t == SQLVCHAR || t == SQLNCHAR || t == SQLNVCHAR || t == SQLLVARCHAR; }

// Copies text into a character buffer of `size` bytes (NUL included);
// returns false when it was cut.
bool CopyText(char *dst, int size, const std::string &text, bool pad, int padTo)
{
    if (!dst || size <= 0) return false;
    // One byte is kept for the NUL: with size 4, "abcd" is stored as "abc" and the result is
    // false.
    int room = size - 1;
    int n = std::min<int>(room, static_cast<int>(text.size()));
    std::memcpy(dst, text.data(), n);
    int end = n;
    if (pad) {
        // Blanks never go past the buffer: "ab" with padTo 5 gets three blanks in an 11-byte
        // buffer, but only one in a 4-byte buffer.
        int target = std::min(room, padTo);
        while (end < target) dst[end++] = ' ';
    }
    dst[end] = '\0';
    return static_cast<int>(text.size()) <= room;
}

// Stores one value into the caller's column entry. 0 or an error code.
int StoreValue(Connection &c, const ColInfo &ci, const Value &v, sqlvar_struct &var)
{
    int type = var.sqltype & SQLTYPE_MASK;
    int xid = var.sqlxid;
    bool isNull = v.type == SQLITE_NULL;
    // Set before any type is handled, so every path below leaves the NULL state here; the
    // character cases may later replace the 0 with a length.
    if (var.sqlind) *var.sqlind = isNull ? -1 : 0;
    if (type == SQLBYTES || type == SQLTEXT) {
        // For these types sqldata points to the caller's locator, which in turn describes the data
        // buffer.
        auto *loc = reinterpret_cast<loc_t *>(var.sqldata);
        if (!loc) return 0;
        loc->loc_indicator = isNull ? -1 : 0;
        if (isNull) { loc->loc_size = 0; return 0; }
        const std::string data = v.type == SQLITE_TEXT || v.type == SQLITE_BLOB ? v.s : ValueText(v);
        loc->loc_size = static_cast<int32_t>(data.size());
        loc->loc_type = type;
        // A negative size asks for memory to be allocated here. The previous buffer is freed only
        // when LOC_ALLOC marks it as allocated, and loc_bufsize stays negative, so the next value
        // gets a fresh buffer too.
        if (loc->loc_bufsize < 0) {
            if (loc->loc_buffer && (loc->loc_mflags & LOC_ALLOC)) std::free(loc->loc_buffer);
            loc->loc_buffer = static_cast<char *>(std::malloc(data.size() + 1));
            if (!loc->loc_buffer) return SetStatus(-208);
            std::memcpy(loc->loc_buffer, data.data(), data.size());
            loc->loc_buffer[data.size()] = '\0';
            loc->loc_mflags |= LOC_ALLOC;
        } else if (loc->loc_buffer) {
            // The caller's own buffer takes what fits, while loc_size keeps the full length: 250
            // bytes into a buffer of 100 copy 100, leave loc_size at 250 and set loc_status to
            // -451. The function still returns 0.
            int n = std::min<int>(loc->loc_bufsize, static_cast<int>(data.size()));
            std::memcpy(loc->loc_buffer, data.data(), n);
            if (n < static_cast<int>(data.size())) loc->loc_status = -451;
        }
        return 0;
    }
    if (type == CLVCHARPTRTYPE) {
        // sqldata itself holds the variable here, so its address is passed on, not the address of
        // a character buffer.
        void **pv = reinterpret_cast<void **>(&var.sqldata);
        if (isNull) { ifx_var_setlen(pv, 0); return 0; }
        std::string text = ValueText(v);
        // The terminating NUL is part of the length handed over.
        text.push_back('\0');
        ifx_var_setdata(pv, text.data(), static_cast<int32_t>(text.size()));
        return 0;
    }
    if (isNull || !var.sqldata) {
        // A NULL clears large-object handles and empties character buffers. For the other types
        // the buffer keeps its earlier bytes, and only the indicator tells of the NULL.
        if (isNull && var.sqldata) {
            if (xid == XID_BLOB || xid == XID_CLOB) std::memset(var.sqldata, 0, sizeof(ifx_lo_t));
            else if (IsCharType(type) || type == CCHARTYPE || type == CFIXCHARTYPE) var.sqldata[0] = '\0';
        }
        return 0;
    }
    if (xid == XID_BLOB || xid == XID_CLOB) {
        // The column holds the object's number; the caller receives a whole ifx_lo_t built from
        // it, so sqldata must have room for that structure.
        int64_t id = 0;
        ValueInt(v, id);
        MakeLoHandle(c, id, xid, *reinterpret_cast<ifx_lo_t *>(var.sqldata));
        return 0;
    }
    if (xid == XID_BOOLEAN || type == SQLBOOL) {
        // Going through text lets a stored integer 1 and the letters t or T all count as true;
        // other values give 0.
        std::string t = ValueText(v);
        var.sqldata[0] = (t == "t" || t == "T" || t == "1") ? 1 : 0;
        return 0;
    }
    switch (type) {
    case SQLCHAR: case SQLNCHAR: {
        std::string tmp;
        const std::string &text = TextOf(v, tmp);
        // Padding follows the column, not the variable: "ab" from a CHAR(5) column gets three
        // blanks even in a larger buffer, while text from a VARCHAR column gets none.
        int padTo = ci.sqltype == SQLCHAR || ci.sqltype == SQLNCHAR ? ci.sqllen : 0;
        if (!CopyText(var.sqldata, var.sqllen, text, true, padTo)) {
            // On a cut the indicator carries the full length instead of 0, capped to fit 16 bits:
            // a text of 40000 bytes reports 32767.
            if (var.sqlind) *var.sqlind = static_cast<int16_t>(std::min<size_t>(text.size(), 32767));
            Sqlca().sqlwarn.sqlwarn1 = 'W';
            // sqlwarn0 is the summary flag, raised along with the specific warning so that a
            // caller can test it alone.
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
        // Copied bytewise because sqldata is a plain char pointer with no promised alignment.
        std::memcpy(var.sqldata, &y, sizeof y);
        return 0;
    }
    // A DATE is kept as a day number, so it shares the path of the 32-bit integers.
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
        // The text must be parsed with the qualifier it was stored under, which a DATETIME column
        // carries in sqllen. For other columns the caller's sqllen has to describe it.
        int stored = ci.sqltype == SQLDTIME ? ci.sqllen : var.sqllen;
        if (int rc = ParseDatetime(ValueText(v), stored, f)) return SetStatus(rc);
        dtime_t d;
        // The caller's qualifier shapes the result when it is valid; otherwise the stored one
        // does.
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
        // When the caller asks for a different qualifier, the interval is unpacked into fields
        // again and rebuilt under that one.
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
        // ifx_int8_t is a structure rather than a native 64-bit integer, so the value is
        // converted, not copied as in the BIGINT case.
        ifx_int8_t y;
        Int64ToInt8(x, y);
        std::memcpy(var.sqldata, &y, sizeof y);
        return 0;
    }
    default:
        // A type without a case leaves the buffer untouched and reports no error.
        return 0;
    }
}

} // namespace vntifx
