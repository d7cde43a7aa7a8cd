// What a column stores of a computed value, and the DATETIME / INTERVAL
// arithmetic SQLite does not know: a DECIMAL(p,s) keeps its scale, a
// DECIMAL(p) its p digits, a float its range, a DATETIME or INTERVAL its
// qualifier; a value that does not fit fails the statement with the code the
// server gives.
#include "ifx_lob.h"
#include "ifx_translate.h"
#include "ifx_values.h"

#include <sqlite3.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vntifx {

namespace {

constexpr int kErrDtOutOfRange = -1267;  // the result of a datetime computation is out of range
constexpr int kErrDtOverflow = -1265;    // overflow on a datetime or interval operation
constexpr int64_t kFracPerDay = 86400LL * 100000;

std::string TextOf(sqlite3_value *v)
{
    // SQLite's own text of a double has 15 digits and may lose one
    if (sqlite3_value_type(v) == SQLITE_FLOAT) return ShortestDoubleText(sqlite3_value_double(v));
    const unsigned char *t = sqlite3_value_text(v);
    return t ? reinterpret_cast<const char *>(t) : "";
}

bool YearMonth(int qual) { return TU_START(qual) <= TU_MONTH; }

// An interval's value in its smallest units: months, or 1e-5 seconds.
int64_t IntervalTotal(const DtFields &f, int qual)
{
    int64_t t = YearMonth(qual) ? f.f[0] * 12 + f.f[1]
                                : (((f.f[2] * 24 + f.f[3]) * 60 + f.f[4]) * 60 + f.f[5]) * 100000 + f.frac;
    return f.negative ? -t : t;
}

// Digits of the first field of an interval qualifier.
int LeadingDigits(int qual)
{
    int rest = 0;
    const int start = TU_START(qual), end = TU_END(qual);
    for (int u = start + 2; u <= std::min(end, static_cast<int>(TU_SECOND)); u += 2) rest += 2;
    if (end > TU_SECOND) rest += end - TU_SECOND;
    return static_cast<int>(TU_LEN(qual)) - rest;
}

// Fields of an interval of `total` smallest units for the qualifier; 0 or -1265.
int IntervalFields(int64_t total, int qual, DtFields &out)
{
    out = DtFields();
    out.negative = total < 0;
    uint64_t t = static_cast<uint64_t>(total < 0 ? -total : total);
    const int start = TU_START(qual);
    int64_t lead = 0;
    if (YearMonth(qual)) {
        if (start == TU_YEAR) {
            out.f[0] = lead = static_cast<int64_t>(t / 12);
            out.f[1] = static_cast<int64_t>(t % 12);
        } else {
            out.f[1] = lead = static_cast<int64_t>(t);
        }
    } else {
        static const int64_t unit[] = {kFracPerDay, 3600LL * 100000, 60LL * 100000, 100000};
        const int first = (start - TU_DAY) / 2; // 0 day .. 3 second
        for (int k = first; k < 4; ++k) {
            const int64_t v = static_cast<int64_t>(k == first ? t / unit[k] : (t / unit[k]) % (k == 1 ? 24 : 60));
            out.f[2 + k] = v;
            if (k == first) lead = v;
        }
        out.frac = static_cast<int64_t>(t % 100000);
    }
    const int digits = LeadingDigits(qual);
    if (digits < 19) {
        int64_t limit = 1;
        for (int k = 0; k < digits; ++k) limit *= 10;
        if (lead >= limit) return kErrDtOverflow;
    }
    return 0;
}

// DATETIME + / - INTERVAL by the calendar; the result keeps the DATETIME's qualifier.
int DatetimeShift(DtFields a, int dtQual, const DtFields &iv, int ivQual, int sign, DtFields &out)
{
    const int start = TU_START(dtQual);
    // fields in front of the qualifier take a fixed day, so that a time of day moves alone
    if (start > TU_YEAR) a.f[0] = 2000;
    if (start > TU_MONTH) a.f[1] = 1;
    if (start > TU_DAY) a.f[2] = 1;
    const int64_t by = sign * IntervalTotal(iv, ivQual);
    if (YearMonth(ivQual)) {
        const int64_t months = a.f[0] * 12 + (a.f[1] - 1) + by;
        if (months < 12 || months >= 10000 * 12) return kErrDtOutOfRange;
        a.f[0] = months / 12;
        a.f[1] = months % 12 + 1;
        static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (a.f[0] % 4 == 0 && a.f[0] % 100 != 0) || a.f[0] % 400 == 0;
        if (a.f[2] > lengths[a.f[1] - 1] + (a.f[1] == 2 && leap ? 1 : 0)) return kErrDtOutOfRange;
    } else {
        const int64_t days = DaysFromCivil(static_cast<int>(a.f[0]), static_cast<int>(a.f[1]), static_cast<int>(a.f[2]));
        int64_t t = days * kFracPerDay + ((a.f[3] * 60 + a.f[4]) * 60 + a.f[5]) * 100000 + a.frac + by;
        int64_t d = t / kFracPerDay, rest = t % kFracPerDay;
        if (rest < 0) { rest += kFracPerDay; --d; }
        int y = 0, m = 0, day = 0;
        CivilFromDays(static_cast<int32_t>(d), y, m, day);
        if (y < 1 || y > 9999) return kErrDtOutOfRange;
        a.f[0] = y, a.f[1] = m, a.f[2] = day;
        a.f[3] = rest / (3600LL * 100000);
        a.f[4] = rest / (60LL * 100000) % 60;
        a.f[5] = rest / 100000 % 60;
        a.frac = rest % 100000;
    }
    out = a;
    return 0;
}

// The stand-in keeps a DATETIME as its ANSI text and a DATE as a day number.
int ReadDatetime(sqlite3_value *v, int qual, DtFields &out)
{
    if (sqlite3_value_type(v) == SQLITE_INTEGER) {
        int y = 0, m = 0, d = 0;
        CivilFromDays(static_cast<int32_t>(sqlite3_value_int64(v)), y, m, d);
        out = DtFields();
        out.f[0] = y, out.f[1] = m, out.f[2] = d;
        return 0;
    }
    const std::string text = TextOf(v);
    if (qual) return ParseDatetime(text, qual, out);
    // a value of no known type: its form tells its fields
    static const int forms[] = {TU_ENCODE(19, TU_YEAR, TU_F5), TU_ENCODE(17, TU_YEAR, TU_F3),
                                TU_ENCODE(14, TU_YEAR, TU_SECOND), TU_ENCODE(12, TU_YEAR, TU_MINUTE),
                                TU_ENCODE(10, TU_YEAR, TU_HOUR), TU_ENCODE(8, TU_YEAR, TU_DAY),
                                TU_ENCODE(6, TU_HOUR, TU_SECOND), TU_ENCODE(4, TU_HOUR, TU_MINUTE)};
    int rc = kErrDtNonNumeric;
    for (int q : forms)
        if ((rc = ParseDatetime(text, q, out)) == 0) return 0;
    return rc;
}

// ifx_store(value, coltype, collength): the value as a column of the type
// stores it, or the statement fails.
void FnStore(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    sqlite3_value *v = argv[0];
    if (sqlite3_value_type(v) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    const int type = sqlite3_value_int(argv[1]) & 0xFF, len = sqlite3_value_int(argv[2]);
    switch (type) {
    case SQLDECIMAL: case SQLMONEY: {
        const int precision = (len >> 8) & 0xFF, scale = len & 0xFF;
        std::string out;
        if (scale == 255) {
            if (int rc = RoundDecimalSignificant(TextOf(v), precision, out)) { FailSqlCall(ctx, rc, {}); return; }
        } else {
            ColumnDef c;
            c.coltype = type;
            c.collength = len;
            // the canonical text, rounded to the scale
            if (int rc = CheckStoredNumber(c, TextOf(v), out)) { FailSqlCall(ctx, rc, {}); return; }
        }
        sqlite3_result_text(ctx, out.c_str(), -1, SQLITE_TRANSIENT);
        return;
    }
    case SQLSMINT: case SQLINT: case SQLINT8: case SQLINFXBIGINT: {
        // a computed fraction is cut, as the server converts a decimal to a whole number
        if (sqlite3_value_type(v) == SQLITE_INTEGER) { sqlite3_result_value(ctx, v); return; }
        std::string text = TextOf(v);
        ColumnDef c;
        c.coltype = type;
        std::string canonical;
        if (int rc = CheckStoredNumber(c, text, canonical)) { FailSqlCall(ctx, rc, {}); return; }
        const size_t point = canonical.find('.');
        if (point != std::string::npos) canonical.erase(point);
        if (canonical.empty() || canonical == "-") canonical = "0";
        sqlite3_result_int64(ctx, std::strtoll(canonical.c_str(), nullptr, 10));
        return;
    }
    case SQLFLOAT: case SQLSMFLOAT: {
        const int numeric = sqlite3_value_numeric_type(v);
        if (numeric != SQLITE_INTEGER && numeric != SQLITE_FLOAT) { FailSqlCall(ctx, kErrNonNumeric, {}); return; }
        const double d = sqlite3_value_double(v);
        if (!std::isfinite(d) || (type == SQLSMFLOAT && std::fabs(d) > FLT_MAX)) {
            FailSqlCall(ctx, kErrDecOverflow, {});
            return;
        }
        sqlite3_result_double(ctx, d);
        return;
    }
    case SQLDTIME: {
        DtFields f;
        if (int rc = ReadDatetime(v, len, f)) { FailSqlCall(ctx, rc, {}); return; }
        const std::string out = FormatDatetime(f, len);
        sqlite3_result_text(ctx, out.c_str(), -1, SQLITE_TRANSIENT);
        return;
    }
    case SQLINTERVAL: {
        DtFields f;
        if (int rc = ParseInterval(TextOf(v), len, f)) { FailSqlCall(ctx, rc, {}); return; }
        const std::string out = FormatInterval(f, len);
        sqlite3_result_text(ctx, out.c_str(), -1, SQLITE_TRANSIENT);
        return;
    }
    case SQLDATE: {
        // a day number stays; a text is a date in DBDATE's form or a DATETIME's date
        if (sqlite3_value_type(v) == SQLITE_INTEGER) { sqlite3_result_value(ctx, v); return; }
        if (sqlite3_value_type(v) == SQLITE_FLOAT) {
            sqlite3_result_int64(ctx, static_cast<int64_t>(std::trunc(sqlite3_value_double(v))));
            return;
        }
        const auto *conn = static_cast<const Connection *>(sqlite3_user_data(ctx));
        const std::string text = TextOf(v);
        int32_t days = 0;
        int rc = ParseDate(text, conn ? DateFormatOf(*conn) : std::string("MDY4/"), days);
        DtFields f;
        if (rc && ReadDatetime(v, 0, f) == 0 && f.f[0] > 0) {
            days = DaysFromCivil(static_cast<int>(f.f[0]), static_cast<int>(f.f[1]), static_cast<int>(f.f[2]));
            rc = 0;
        }
        if (rc) { FailSqlCall(ctx, rc, {}); return; }
        sqlite3_result_int64(ctx, days);
        return;
    }
    case SQLCHAR: case SQLNCHAR: case SQLVCHAR: case SQLNVCHAR: case SQLLVARCHAR: {
        const int limit = TextColumnLimit(type, len);
        // a text that fits goes on as it is, without a copy
        if (sqlite3_value_type(v) == SQLITE_BLOB ||
            (sqlite3_value_type(v) == SQLITE_TEXT && sqlite3_value_bytes(v) <= limit)) {
            sqlite3_result_value(ctx, v);
            return;
        }
        const auto *conn = static_cast<const Connection *>(sqlite3_user_data(ctx));
        std::string text = TextOf(v);
        if (int rc = FitText(limit, conn && conn->dbInfo.logMode == 3, text)) {
            FailSqlCall(ctx, rc, {});
            return;
        }
        sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return;
    }
    default:
        sqlite3_result_value(ctx, v);
        return;
    }
}

// ifx_dt_shift(datetime, its qualifier, interval, its qualifier, sign)
void FnDtShift(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const int dtQual = sqlite3_value_int(argv[1]), ivQual = sqlite3_value_int(argv[3]);
    DtFields a, iv, out;
    if (int rc = ReadDatetime(argv[0], dtQual, a)) { FailSqlCall(ctx, rc, {}); return; }
    if (int rc = ParseInterval(TextOf(argv[2]), ivQual, iv)) { FailSqlCall(ctx, rc, {}); return; }
    if (int rc = DatetimeShift(a, dtQual, iv, ivQual, sqlite3_value_int(argv[4]), out)) {
        FailSqlCall(ctx, rc, {});
        return;
    }
    const std::string text = FormatDatetime(out, dtQual);
    sqlite3_result_text(ctx, text.c_str(), -1, SQLITE_TRANSIENT);
}

// ifx_dt_diff(datetime, its qualifier, datetime, its qualifier, the result's
// qualifier): DATETIME - DATETIME, an INTERVAL
void FnDtDiff(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const int qa = sqlite3_value_int(argv[1]), qb = sqlite3_value_int(argv[3]), qual = sqlite3_value_int(argv[4]);
    DtFields a, b, out;
    if (int rc = ReadDatetime(argv[0], qa, a)) { FailSqlCall(ctx, rc, {}); return; }
    if (int rc = ReadDatetime(argv[2], qb, b)) { FailSqlCall(ctx, rc, {}); return; }
    // fields in front of a qualifier take a fixed day, as a shift does
    for (DtFields *f : {&a, &b}) {
        const int start = TU_START(f == &a ? qa : qb);
        if (start > TU_YEAR) f->f[0] = 2000;
        if (start > TU_MONTH) f->f[1] = 1;
        if (start > TU_DAY) f->f[2] = 1;
    }
    int64_t total = 0;
    if (YearMonth(qual)) {
        total = (a.f[0] * 12 + a.f[1]) - (b.f[0] * 12 + b.f[1]);
    } else {
        auto at = [](const DtFields &f) {
            const int64_t days = DaysFromCivil(static_cast<int>(f.f[0]), static_cast<int>(f.f[1]), static_cast<int>(f.f[2]));
            return days * kFracPerDay + ((f.f[3] * 60 + f.f[4]) * 60 + f.f[5]) * 100000 + f.frac;
        };
        total = at(a) - at(b);
    }
    if (int rc = IntervalFields(total, qual, out)) { FailSqlCall(ctx, rc, {}); return; }
    const std::string text = FormatInterval(out, qual);
    sqlite3_result_text(ctx, text.c_str(), -1, SQLITE_TRANSIENT);
}

// ifx_iv_add(interval, its qualifier, interval, its qualifier, the result's
// qualifier, sign): INTERVAL + or - INTERVAL of one class
void FnIvAdd(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const int qa = sqlite3_value_int(argv[1]), qb = sqlite3_value_int(argv[3]), qual = sqlite3_value_int(argv[4]);
    DtFields a, b, out;
    if (int rc = ParseInterval(TextOf(argv[0]), qa, a)) { FailSqlCall(ctx, rc, {}); return; }
    if (int rc = ParseInterval(TextOf(argv[2]), qb, b)) { FailSqlCall(ctx, rc, {}); return; }
    if (YearMonth(qa) != YearMonth(qb)) { FailSqlCall(ctx, kErrDtIncompatible, {}); return; }
    const int64_t x = IntervalTotal(a, qa), y = IntervalTotal(b, qb);
    int64_t total = 0;
    if (sqlite3_value_int(argv[5]) < 0 ? __builtin_sub_overflow(x, y, &total) : __builtin_add_overflow(x, y, &total)) {
        FailSqlCall(ctx, kErrDtOverflow, {});
        return;
    }
    if (int rc = IntervalFields(total, qual, out)) { FailSqlCall(ctx, rc, {}); return; }
    const std::string text = FormatInterval(out, qual);
    sqlite3_result_text(ctx, text.c_str(), -1, SQLITE_TRANSIENT);
}

// ifx_iv_scale(interval, its qualifier, factor, divide): INTERVAL * or / a number
void FnIvScale(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const int qual = sqlite3_value_int(argv[1]);
    DtFields iv, out;
    if (int rc = ParseInterval(TextOf(argv[0]), qual, iv)) { FailSqlCall(ctx, rc, {}); return; }
    const double factor = sqlite3_value_double(argv[2]);
    const bool divide = sqlite3_value_int(argv[3]) != 0;
    if (divide && factor == 0.0) { FailSqlCall(ctx, kErrDivideByZero, {}); return; }
    const double total = static_cast<double>(IntervalTotal(iv, qual));
    const double r = std::trunc(divide ? total / factor : total * factor);
    if (!std::isfinite(r) || std::fabs(r) > 9.2e18) { FailSqlCall(ctx, kErrDtOverflow, {}); return; }
    if (int rc = IntervalFields(static_cast<int64_t>(r), qual, out)) { FailSqlCall(ctx, rc, {}); return; }
    const std::string text = FormatInterval(out, qual);
    sqlite3_result_text(ctx, text.c_str(), -1, SQLITE_TRANSIENT);
}

// ifx_extend(datetime or date, its qualifier, the new qualifier): fields the
// value lacks in front take the current date's, those behind it zero.
void FnExtend(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) { sqlite3_result_null(ctx); return; }
    const int from = sqlite3_value_int(argv[1]), to = sqlite3_value_int(argv[2]);
    DtFields f;
    if (int rc = ReadDatetime(argv[0], from, f)) { FailSqlCall(ctx, rc, {}); return; }
    const DtFields now = NowFields();
    for (int k = 0; k < 6 && 2 * k < TU_START(from); ++k) f.f[k] = now.f[k];
    const std::string text = FormatDatetime(f, to);
    sqlite3_result_text(ctx, text.c_str(), -1, SQLITE_TRANSIENT);
}

} // namespace

void RegisterStoreFunctions(sqlite3 *db, Connection *c)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "ifx_store", 3, flags, c, FnStore, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_dt_shift", 5, flags, c, FnDtShift, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_iv_scale", 4, flags, c, FnIvScale, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_iv_add", 6, flags, c, FnIvAdd, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_dt_diff", 5, flags, c, FnDtDiff, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_extend", 3, SQLITE_UTF8, c, FnExtend, nullptr, nullptr);
}

} // namespace vntifx
