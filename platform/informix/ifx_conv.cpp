// Conversion entry points: DECIMAL, DATE, DATETIME, INTERVAL, INT8 and type names.
#include "ifx_core.h"
#include "ifx_values.h"

#include <cstring>
#include <string>

using namespace vntifx;

namespace {

// A null pointer gives an empty string. With a length, the text ends at that length or at an
// earlier terminator, so a fixed-size field needs none.
std::string Text(const char *s, int len = -1)
{
    if (!s) return std::string();
    if (len < 0) return std::string(s);
    return std::string(s, strnlen(s, static_cast<size_t>(len)));
}

std::string DateFormat()
{
    auto v = EnvGet("DBDATE");
    return v && !v->empty() ? *v : std::string("MDY4/");
}

} // namespace

extern "C" {

// Gives ndigit digits without a point; the value is 0.DIGITS times ten to the power *decpt. The
// result lies in a buffer of this thread that the next call overwrites.
VNTIFX_API char *dececvt(dec_t *np, int ndigit, int *decpt, int *sign)
{
    thread_local char buf[160];
    buf[0] = '\0';
    if (!np) return buf;
    if (ndigit < 0) ndigit = 0;
    // Keeps the digits and the terminator within the 160 bytes of buf.
    if (ndigit > 150) ndigit = 150;
    std::string canon = DecimalToText(*np);
    // significant digits and the point position of the canonical text
    bool neg = !canon.empty() && canon[0] == '-';
    if (neg) canon.erase(0, 1);
    std::string digits;
    int point = -1;
    for (char ch : canon) {
        if (ch == '.') point = static_cast<int>(digits.size());
        else digits += ch;
    }
    if (point < 0) point = static_cast<int>(digits.size());
    size_t lead = 0;
    // Each leading zero dropped moves the point one place left: "0.0042" has digits 00042 and
    // point 1, which become 42 and point -2.
    while (lead < digits.size() && digits[lead] == '0') { ++lead; --point; }
    digits.erase(0, lead);
    // Zero has no significant digits left; it is given as ndigit zeros with decpt and sign 0.
    if (digits.empty()) {
        std::memset(buf, '0', static_cast<size_t>(ndigit));
        buf[ndigit] = '\0';
        if (decpt) *decpt = 0;
        if (sign) *sign = 0;
        return buf;
    }
    if (static_cast<int>(digits.size()) > ndigit) {
        // Rounds half up on the first digit cut off, looking at the magnitude alone since the sign
        // was removed.
        bool up = digits[static_cast<size_t>(ndigit)] >= '5';
        digits.resize(static_cast<size_t>(ndigit));
        if (up) {
            int k = ndigit - 1;
            while (k >= 0 && digits[static_cast<size_t>(k)] == '9') { digits[static_cast<size_t>(k)] = '0'; --k; }
            // The carry stops at the first digit that is not 9. If all are 9 the number grows by a
            // place: 999.6 to 3 digits turns into 000, then 100, and point goes from 3 to 4.
            if (k >= 0) ++digits[static_cast<size_t>(k)];
            else { digits.insert(digits.begin(), '1'); digits.pop_back(); ++point; }
        }
    }
    while (static_cast<int>(digits.size()) < ndigit) digits += '0';
    std::memcpy(buf, digits.data(), digits.size());
    buf[digits.size()] = '\0';
    if (decpt) *decpt = point;
    if (sign) *sign = neg ? 1 : 0;
    return buf;
}

VNTIFX_API int deccvasc(const char *text, int len, dec_t *np)
{
    if (!np) return kErrNonNumeric;
    return ParseDecimal(Text(text, len), *np);
}

// Fills all len bytes, padded with blanks and without a terminator. Text that does not fit gives
// -1 and leaves buf untouched.
VNTIFX_API int dectoasc(dec_t *np, char *buf, int len, int right)
{
    if (!np || !buf || len <= 0) return -1;
    std::string t = DecimalToText(*np);
    // A negative right asks for no rounding, and a value whose dec_pos is -1 is not rounded
    // either.
    if (right >= 0 && np->dec_pos != -1) t = RoundDecimalText(t, right);
    if (static_cast<int>(t.size()) > len) return -1;
    std::memset(buf, ' ', static_cast<size_t>(len));
    std::memcpy(buf, t.data(), t.size());
    return 0;
}

VNTIFX_API int rstrdate(const char *text, int32_t *jdate)
{
    if (!jdate) return kErrDateConv;
    return ParseDate(Text(text), DateFormat(), *jdate);
}

// There is no length argument, so buf must have room for the longest date in the DBDATE format and
// its terminator.
VNTIFX_API int rdatestr(int32_t jdate, char *buf)
{
    if (!buf) return -1;
    // outside 0001-01-01 .. 9999-12-31 a date has no text of its form
    int y = 0, m = 0, d = 0;
    CivilFromDays(jdate, y, m, d);
    if (y < 1 || y > 9999) return kErrDateInternal;
    std::string t = FormatDate(jdate, DateFormat());
    std::memcpy(buf, t.c_str(), t.size() + 1);
    return 0;
}

// dt_qual is input: the caller sets it before the call, and the text is read by it. On a parse
// error d is left as it was.
VNTIFX_API int dtcvasc(const char *text, dtime_t *d)
{
    if (!d) return kErrQualifier;
    DtFields f;
    int rc = ParseDatetime(Text(text), d->dt_qual, f);
    if (rc) return rc;
    FieldsToDtime(f, d->dt_qual, *d);
    return 0;
}

VNTIFX_API int dttoasc(dtime_t *d, char *buf)
{
    if (!d || !buf) return -1;
    DtFields f;
    int rc = DtimeToFields(*d, f);
    if (rc) return rc;
    std::string t = FormatDatetime(f, d->dt_qual);
    std::memcpy(buf, t.c_str(), t.size() + 1);
    return 0;
}

// The format is the argument if not empty, else GL_DATETIME, else DBTIME; if none is set an empty
// one goes to FormatDatetimeFmt.
VNTIFX_API int dttofmtasc(dtime_t *d, char *buf, int buflen, const char *fmt)
{
    if (!d || !buf || buflen <= 0) return -1;
    DtFields f;
    int rc = DtimeToFields(*d, f);
    if (rc) return rc;
    std::string format = fmt ? fmt : "";
    if (format.empty()) {
        auto gl = EnvGet("GL_DATETIME");
        auto dbt = EnvGet("DBTIME");
        if (gl && !gl->empty()) format = *gl;
        else if (dbt && !dbt->empty()) format = *dbt;
    }
    std::string t = FormatDatetimeFmt(f, d->dt_qual, format);
    // >= rather than > leaves room for the terminator: 19 characters need a buflen of 20.
    if (static_cast<int>(t.size()) >= buflen) return -1;
    std::memcpy(buf, t.c_str(), t.size() + 1);
    return 0;
}

// As in dtcvasc, the qualifier in in_qual must be set beforehand and decides how the text is read.
VNTIFX_API int incvasc(const char *text, intrvl_t *i)
{
    if (!i) return kErrQualifier;
    DtFields f;
    int rc = ParseInterval(Text(text), i->in_qual, f);
    if (rc) return rc;
    FieldsToIntrvl(f, i->in_qual, *i);
    return 0;
}

VNTIFX_API int intoasc(intrvl_t *i, char *buf)
{
    if (!i || !buf) return -1;
    DtFields f;
    int rc = IntrvlToFields(*i, f);
    if (rc) return rc;
    std::string t = FormatInterval(f, i->in_qual);
    std::memcpy(buf, t.c_str(), t.size() + 1);
    return 0;
}

VNTIFX_API int ifx_int8toasc(ifx_int8_t *v, char *buf, int len)
{
    if (!v || !buf || len <= 0) return -1;
    int64_t x;
    // A value that Int8ToInt64 does not convert becomes an empty text, so buf is filled with
    // blanks and the call still returns 0.
    std::string t = Int8ToInt64(*v, x) ? std::to_string(x) : std::string();
    if (static_cast<int>(t.size()) > len) return -1207;
    std::memset(buf, ' ', static_cast<size_t>(len));
    std::memcpy(buf, t.data(), t.size());
    return 0;
}

// Takes blanks around the number and one sign, then digits alone: blank text, a lone sign or any
// other character gives kErrInt8. v is written only on success.
VNTIFX_API int ifx_int8cvasc(const char *text, int len, ifx_int8_t *v)
{
    if (!v) return kErrInt8;
    std::string s = Text(text, len);
    size_t a = s.find_first_not_of(' ');
    size_t b = s.find_last_not_of(' ');
    if (a == std::string::npos) return kErrInt8;
    s = s.substr(a, b - a + 1);
    size_t i = 0;
    bool neg = false;
    if (s[i] == '+' || s[i] == '-') { neg = s[i] == '-'; ++i; }
    if (i >= s.size()) return kErrInt8;
    uint64_t m = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return kErrInt8;
        uint64_t d = static_cast<uint64_t>(s[i] - '0');
        // Tests before multiplying, so m cannot overflow. With m at 922337203685477580 a next
        // digit 7 still passes, while 8 lowers the limit to 922337203685477579 and gives -1284.
        // The same bound holds for negative numbers, so the lowest value accepted is
        // -9223372036854775807.
        if (m > (9223372036854775807ull - d) / 10) return -1284;
        m = m * 10 + d;
    }
    Int64ToInt8(neg ? -static_cast<int64_t>(m) : static_cast<int64_t>(m), *v);
    return 0;
}

// Flag bits are masked off first, so a column that also carries a flag gets the same name. An
// unknown type gives an empty string, not null. The results are literals, so callers must not
// write to them.
VNTIFX_API char *rtypname(int sqltype)
{
    // Indexed by type code, so the order of the names is fixed and none may be left out.
    static const char *names[] = {"char", "smallint", "integer", "float", "smallfloat", "decimal", "serial", "date",
                                  "money", "null", "datetime", "byte", "text", "varchar", "interval", "nchar",
                                  "nvarchar", "int8", "serial8", "set", "multiset", "list", "row", "collection"};
    int t = sqltype & SQLTYPE_MASK;
    if (t >= 0 && t < static_cast<int>(sizeof names / sizeof names[0])) return const_cast<char *>(names[t]);
    switch (t) {
    case SQLLVARCHAR: return const_cast<char *>("lvarchar");
    case SQLBOOL: return const_cast<char *>("boolean");
    case SQLINFXBIGINT: return const_cast<char *>("bigint");
    case SQLBIGSERIAL: return const_cast<char *>("bigserial");
    case SQLUDTVAR: return const_cast<char *>("udtvar");
    case SQLUDTFIXED: return const_cast<char *>("udtfixed");
    default: return const_cast<char *>("");
    }
}

// The number of characters a value needs as text, without a terminator. sqllen is read by type: a
// plain length, a packed pair of bytes or a datetime qualifier. Unknown types give 0.
VNTIFX_API int rtypwidth(int sqltype, int sqllen)
{
    int t = sqltype & SQLTYPE_MASK;
    switch (t) {
    case SQLCHAR: case SQLNCHAR: return sqllen;
    // The low byte holds the maximum size; what is above it is masked off.
    case SQLVCHAR: case SQLNVCHAR: return sqllen & 0xFF;
    case SQLLVARCHAR: return sqllen;
    case SQLSMINT: return 6;
    // Room for the longest value with its sign: "-2147483648" has 11 characters.
    case SQLINT: case SQLSERIAL: return 11;
    case SQLINT8: case SQLSERIAL8: case SQLINFXBIGINT: case SQLBIGSERIAL: return 20;
    case SQLFLOAT: return 17;
    case SQLSMFLOAT: return 14;
    // The precision is in the high byte; a sqllen of 0x0A02 means 10 digits and gives 13.
    case SQLDECIMAL: case SQLMONEY: return ((sqllen >> 8) & 0xFF) + 3;
    case SQLDATE: return 10;
    case SQLDTIME: case SQLINTERVAL: {
        int start = TU_START(sqllen), end = TU_END(sqllen);
        int digits = TU_LEN(sqllen);
        int seps = 0;
        // Counts a separator for each unit after the first. Fractions use the codes from 11 up, so
        // counting 11 alone adds one separator for them however many digits they have. YEAR TO
        // SECOND has 14 digits and 5 separators, 19 in all.
        for (int u = start + 1; u <= end; ++u)
            if (u == 2 || u == 4 || u == 6 || u == 8 || u == 10 || u == 11) ++seps;
        // An interval can be negative and gets one more place for the sign.
        return digits + seps + (t == SQLINTERVAL ? 1 : 0);
    }
    case SQLBYTES: case SQLTEXT: return 56;
    case SQLBOOL: return 1;
    default: return 0;
    }
}

} // extern "C"
