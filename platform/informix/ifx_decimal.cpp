// DECIMAL and MONEY arithmetic as the server computes it: exact, on whole
// numbers of any size (GMP) with a scale, a result holding at most the 16
// base-100 digits of a dec_t. SQLite would compute on doubles and lose every
// digit past the 15th. ifx_num(op, a, b) takes the place of + - * /; SUM and
// AVG replace SQLite's own.
#include "ifx_lob.h"
#include "ifx_values.h"

#include <gmp.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vntifx {

namespace {

// m / 10^scale
struct Dec {
    mpz_t m;
    int scale = 0;
    Dec() { mpz_init(m); }
    ~Dec() { mpz_clear(m); }
    Dec(const Dec &o) : scale(o.scale) { mpz_init_set(m, o.m); }
    Dec &operator=(const Dec &o)
    {
        mpz_set(m, o.m);
        scale = o.scale;
        return *this;
    }
};

// Farther than any dec_t reaches: refused before GMP builds such a number.
constexpr int kMaxExponent = 200;

int DigitCount(const mpz_t m)
{
    if (mpz_sgn(m) == 0) return 1;
    char *s = mpz_get_str(nullptr, 10, m);
    int n = static_cast<int>(std::strlen(s)) - (s[0] == '-' ? 1 : 0);
    void (*release)(void *, size_t) = nullptr;
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(s, std::strlen(s) + 1);
    return n;
}

void Pow10(mpz_t out, int n) { mpz_ui_pow_ui(out, 10, static_cast<unsigned long>(n)); }

// A number's text: sign, digits, a point, an exponent. 0 or -1213 / -1216.
int ParseDec(const std::string &text, Dec &out)
{
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    bool negative = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::string digits;
    int scale = 0;
    bool point = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            if (point) ++scale;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits.empty()) return kErrNonNumeric;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool expNegative = false;
        if (i < n && (text[i] == '-' || text[i] == '+')) expNegative = text[i++] == '-';
        if (i >= n) return kErrNonNumeric;
        long exp = 0;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            if ((exp = exp * 10 + (text[i] - '0')) > 100000) exp = 100000;
        scale -= static_cast<int>(expNegative ? -exp : exp);
    }
    if (i != n) return kErrNonNumeric;
    const size_t lead = digits.find_first_not_of('0');
    if (lead == std::string::npos) {
        mpz_set_ui(out.m, 0);
        out.scale = std::max(0, scale);
        return 0;
    }
    // the place of the first digit, as a power of ten
    const long top = static_cast<long>(digits.size() - lead) - 1 - scale;
    if (top > kMaxExponent) return kErrDecOverflow;
    if (top < -kMaxExponent) {
        mpz_set_ui(out.m, 0);
        out.scale = 0;
        return 0;
    }
    if (scale < 0) {
        digits.append(static_cast<size_t>(-scale), '0');
        scale = 0;
    }
    mpz_set_str(out.m, digits.c_str() + lead, 10);
    if (negative) mpz_neg(out.m, out.m);
    out.scale = scale;
    return 0;
}

void Rescale(Dec &d, int scale)
{
    if (scale <= d.scale) return;
    mpz_t f;
    mpz_init(f);
    Pow10(f, scale - d.scale);
    mpz_mul(d.m, d.m, f);
    mpz_clear(f);
    d.scale = scale;
}

// Rounds half away from zero to `scale` digits after the point.
void RoundTo(Dec &d, int scale)
{
    if (scale >= d.scale) return;
    const bool negative = mpz_sgn(d.m) < 0;
    mpz_t f, r;
    mpz_inits(f, r, nullptr);
    Pow10(f, d.scale - scale);
    mpz_tdiv_qr(d.m, r, d.m, f);
    mpz_abs(r, r);
    mpz_mul_2exp(r, r, 1);
    if (mpz_cmp(r, f) >= 0) {
        if (negative) mpz_sub_ui(d.m, d.m, 1);
        else mpz_add_ui(d.m, d.m, 1);
    }
    mpz_clears(f, r, nullptr);
    d.scale = scale;
}

// What a dec_t holds of a result: 16 base-100 digits counted from the first
// that is not zero, a base-100 exponent of at most 63. 0 or -1216.
int Fit(Dec &d)
{
    if (mpz_sgn(d.m) == 0) return 0;
    const int top = DigitCount(d.m) - 1 - d.scale; // power of ten of the first digit
    const int pair = top >= 0 ? top / 2 : -((1 - top) / 2);
    RoundTo(d, 30 - 2 * pair);
    const int after = DigitCount(d.m) - 1 - d.scale;
    if (after >= 126) return kErrDecOverflow;
    return 0;
}

// Without the zeros at the end of its fraction: a floating result has no scale.
void Trim(Dec &d)
{
    while (d.scale > 0 && mpz_divisible_ui_p(d.m, 10)) {
        mpz_divexact_ui(d.m, d.m, 10);
        --d.scale;
    }
}

std::string Text(const Dec &d)
{
    char *raw = mpz_get_str(nullptr, 10, d.m);
    std::string s = raw;
    void (*release)(void *, size_t) = nullptr;
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(raw, s.size() + 1);
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    if (d.scale <= 0) {
        if (s != "0") s.append(static_cast<size_t>(-d.scale), '0');
    } else {
        if (s.size() <= static_cast<size_t>(d.scale)) s.insert(0, static_cast<size_t>(d.scale) + 1 - s.size(), '0');
        s.insert(s.size() - static_cast<size_t>(d.scale), ".");
    }
    return negative ? "-" + s : s;
}

// The shortest text that reads back as the same double.
std::string Shortest(double x)
{
    char buf[40];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, x);
        if (std::strtod(buf, nullptr) == x) break;
    }
    return buf;
}

// A result goes back as a double where the double holds it exactly in its
// shortest text, so that SQLite still compares and orders it as a number;
// otherwise as its text, every digit kept.
void ResultDec(sqlite3_context *ctx, const Dec &d)
{
    const std::string text = Text(d);
    std::string plain = text;
    if (plain.find('.') != std::string::npos) {
        plain.erase(plain.find_last_not_of('0') + 1);
        if (plain.back() == '.') plain.pop_back();
    }
    if (plain == "-0") plain = "0";
    const double x = std::strtod(plain.c_str(), nullptr);
    std::string back = Shortest(x);
    if (back == plain && plain.find_first_of("eE") == std::string::npos) {
        if (d.scale == 0 && plain.size() < 16) sqlite3_result_int64(ctx, std::strtoll(plain.c_str(), nullptr, 10));
        else sqlite3_result_double(ctx, x);
        return;
    }
    sqlite3_result_text(ctx, text.c_str(), -1, SQLITE_TRANSIENT);
}

// A value as a decimal: 0, -1213 for a text that is no number.
int ValueDec(sqlite3_value *v, Dec &out)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        const std::string t = std::to_string(sqlite3_value_int64(v));
        return ParseDec(t, out);
    }
    case SQLITE_FLOAT: return ParseDec(Shortest(sqlite3_value_double(v)), out);
    default: {
        const unsigned char *t = sqlite3_value_text(v);
        return ParseDec(t ? reinterpret_cast<const char *>(t) : "", out);
    }
    }
}

// a / b to the digits a dec_t holds; 0 or -1202.
int Divide(const Dec &a, const Dec &b, Dec &out)
{
    if (mpz_sgn(b.m) == 0) return kErrDivideByZero;
    // enough digits past the 32 kept to round once
    const int extra = std::max(0, 36 + DigitCount(b.m) - DigitCount(a.m));
    mpz_t f;
    mpz_init(f);
    Pow10(f, extra);
    mpz_mul(out.m, a.m, f);
    mpz_clear(f);
    mpz_tdiv_q(out.m, out.m, b.m);
    out.scale = a.scale - b.scale + extra;
    if (out.scale < 0) {
        out.scale = 0;
        Rescale(out, 0);
    }
    const int rc = Fit(out);
    Trim(out);
    return rc;
}

int Compute(char op, const Dec &a, const Dec &b, Dec &out)
{
    switch (op) {
    case '+': case '-': {
        Dec x = a, y = b;
        const int scale = std::max(x.scale, y.scale);
        Rescale(x, scale);
        Rescale(y, scale);
        if (op == '+') mpz_add(out.m, x.m, y.m);
        else mpz_sub(out.m, x.m, y.m);
        out.scale = scale;
        return Fit(out);
    }
    case '*':
        mpz_mul(out.m, a.m, b.m);
        out.scale = a.scale + b.scale;
        return Fit(out);
    default:
        return Divide(a, b, out);
    }
}

// ifx_num(op, a, b): a FLOAT operand makes it a float operation; two whole
// numbers add, subtract and multiply as whole numbers; everything else, a
// division of whole numbers too, as decimals.
void FnNum(sqlite3_context *ctx, int, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const unsigned char *opText = sqlite3_value_text(argv[0]);
    const char op = opText ? static_cast<char>(opText[0]) : '+';
    const int ta = sqlite3_value_type(argv[1]), tb = sqlite3_value_type(argv[2]);
    if (ta == SQLITE_FLOAT || tb == SQLITE_FLOAT) {
        const int na = sqlite3_value_numeric_type(argv[1]), nb = sqlite3_value_numeric_type(argv[2]);
        if ((na != SQLITE_INTEGER && na != SQLITE_FLOAT) || (nb != SQLITE_INTEGER && nb != SQLITE_FLOAT)) {
            FailSqlCall(ctx, kErrNonNumeric, {});
            return;
        }
        const double x = sqlite3_value_double(argv[1]), y = sqlite3_value_double(argv[2]);
        if (op == '/' && y == 0.0) { FailSqlCall(ctx, kErrDivideByZero, {}); return; }
        sqlite3_result_double(ctx, op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : x / y);
        return;
    }
    if (ta == SQLITE_INTEGER && tb == SQLITE_INTEGER && op != '/') {
        const int64_t x = sqlite3_value_int64(argv[1]), y = sqlite3_value_int64(argv[2]);
        int64_t r = 0;
        const bool over = op == '+' ? __builtin_add_overflow(x, y, &r)
                        : op == '-' ? __builtin_sub_overflow(x, y, &r)
                                    : __builtin_mul_overflow(x, y, &r);
        if (!over) { sqlite3_result_int64(ctx, r); return; }
    }
    Dec a, b, out;
    if (int rc = ValueDec(argv[1], a)) { FailSqlCall(ctx, rc, {}); return; }
    if (int rc = ValueDec(argv[2], b)) { FailSqlCall(ctx, rc, {}); return; }
    if (int rc = Compute(op, a, b, out)) { FailSqlCall(ctx, rc, {}); return; }
    ResultDec(ctx, out);
}

// SUM and AVG: whole numbers and decimals added exactly, floats as floats.
struct Sum {
    Dec *exact = nullptr;   // every value that is no float
    double floats = 0;
    int64_t count = 0;
    bool anyFloat = false;
    bool anyDecimal = false;
    bool failed = false;
};

Sum *SumOf(sqlite3_context *ctx, bool make)
{
    Sum *s = static_cast<Sum *>(sqlite3_aggregate_context(ctx, make ? static_cast<int>(sizeof(Sum)) : 0));
    if (s && !s->exact && make) s->exact = new Dec;
    return s;
}

void SumAdd(sqlite3_context *ctx, sqlite3_value *v, int sign)
{
    if (sqlite3_value_type(v) == SQLITE_NULL) return;
    Sum *s = SumOf(ctx, true);
    if (!s || s->failed) return;
    s->count += sign;
    if (sqlite3_value_type(v) == SQLITE_FLOAT) {
        s->anyFloat = true;
        s->floats += sign * sqlite3_value_double(v);
        return;
    }
    Dec d;
    if (int rc = ValueDec(v, d)) {
        s->failed = true;
        FailSqlCall(ctx, rc, {});
        return;
    }
    if (sqlite3_value_type(v) != SQLITE_INTEGER) s->anyDecimal = true;
    if (sign < 0) mpz_neg(d.m, d.m);
    Dec &e = *s->exact;
    const int scale = std::max(e.scale, d.scale);
    Rescale(e, scale);
    Rescale(d, scale);
    mpz_add(e.m, e.m, d.m);
}

void SumStep(sqlite3_context *ctx, int, sqlite3_value **argv) { SumAdd(ctx, argv[0], 1); }
void SumInverse(sqlite3_context *ctx, int, sqlite3_value **argv) { SumAdd(ctx, argv[0], -1); }

void SumResult(sqlite3_context *ctx, bool average)
{
    Sum *s = SumOf(ctx, false);
    if (!s || !s->exact || s->count == 0) { sqlite3_result_null(ctx); return; }
    if (s->failed) return;
    if (s->anyFloat) {
        const double total = s->floats + std::strtod(Text(*s->exact).c_str(), nullptr);
        sqlite3_result_double(ctx, average ? total / static_cast<double>(s->count) : total);
        return;
    }
    Dec out = *s->exact;
    if (average) {
        Dec n;
        mpz_set_si(n.m, static_cast<long>(s->count));
        if (int rc = Divide(*s->exact, n, out)) { FailSqlCall(ctx, rc, {}); return; }
    } else if (int rc = Fit(out)) {
        FailSqlCall(ctx, rc, {});
        return;
    }
    if (!average && !s->anyDecimal && mpz_fits_slong_p(out.m)) {
        sqlite3_result_int64(ctx, mpz_get_si(out.m));
        return;
    }
    ResultDec(ctx, out);
}

void SumValue(sqlite3_context *ctx) { SumResult(ctx, false); }
void AvgValue(sqlite3_context *ctx) { SumResult(ctx, true); }

void Release(sqlite3_context *ctx)
{
    if (Sum *s = SumOf(ctx, false)) {
        delete s->exact;
        s->exact = nullptr;
    }
}

void SumFinal(sqlite3_context *ctx)
{
    SumResult(ctx, false);
    Release(ctx);
}

void AvgFinal(sqlite3_context *ctx)
{
    SumResult(ctx, true);
    Release(ctx);
}

} // namespace

void RegisterDecimalFunctions(sqlite3 *db, Connection *c)
{
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "ifx_num", 3, flags, c, FnNum, nullptr, nullptr);
    sqlite3_create_window_function(db, "sum", 1, flags, c, SumStep, SumFinal, SumValue, SumInverse, nullptr);
    sqlite3_create_window_function(db, "avg", 1, flags, c, SumStep, AvgFinal, AvgValue, SumInverse, nullptr);
}

} // namespace vntifx
