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

// Marks a double that carries a decimal result: the next operator, SUM and
// AVG read it back as the decimal of its shortest text, not as a FLOAT.
constexpr unsigned kDecimalSubtype = 'D';

// A result goes back as a double where the double holds it exactly in its
// shortest text, so that SQLite still compares and orders it as a number
// (marked as a decimal); otherwise as its text, every digit kept.
void ResultDec(sqlite3_context *ctx, const Dec &d)
{
    const std::string text = Text(d);
    std::string plain = text;
    if (plain.find('.') != std::string::npos) {
        plain.erase(plain.find_last_not_of('0') + 1);
        if (plain.back() == '.') plain.pop_back();
    }
    if (plain == "-0") plain = "0";
    const double x = ParseDouble(plain.c_str());
    std::string back = ShortestDoubleText(x);
    if (back == plain && plain.find_first_of("eE") == std::string::npos) {
        if (d.scale == 0 && plain.size() < 16) {
            sqlite3_result_int64(ctx, std::strtoll(plain.c_str(), nullptr, 10));
        } else {
            sqlite3_result_double(ctx, x);
            sqlite3_result_subtype(ctx, kDecimalSubtype);
        }
        return;
    }
    sqlite3_result_text(ctx, text.c_str(), -1, SQLITE_TRANSIENT);
}

bool DecimalDouble(sqlite3_value *v)
{
    return sqlite3_value_type(v) == SQLITE_FLOAT && sqlite3_value_subtype(v) == kDecimalSubtype;
}

// A value as a decimal: 0, -1213 for a text that is no number.
int ValueDec(sqlite3_value *v, Dec &out)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: {
        const std::string t = std::to_string(sqlite3_value_int64(v));
        return ParseDec(t, out);
    }
    case SQLITE_FLOAT: return ParseDec(ShortestDoubleText(sqlite3_value_double(v)), out);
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

// One operand of a chain: NULL, a whole number, a FLOAT, or a decimal (a
// DECIMAL's text, a marked double, the running result).
struct Num {
    enum Kind { Null, Whole, Float, Decimal } kind = Null;
    int64_t i = 0;
    double d = 0;
    Dec dec;
};

// A pack of operands (ifx_pack) is a BLOB that starts with this mark; a
// chain of more operands than SQLite passes to one function is handed over
// in packs, so that it is read without nesting one call per operator.
constexpr char kPackMark[] = "\x01vntpack";
constexpr size_t kPackMarkSize = sizeof kPackMark - 1;

// Reads a value as an operand; 0 or -1213.
int ValueNum(sqlite3_value *v, Num &out)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL: out.kind = Num::Null; return 0;
    case SQLITE_INTEGER: out.kind = Num::Whole; out.i = sqlite3_value_int64(v); return 0;
    case SQLITE_FLOAT:
        if (!DecimalDouble(v)) { out.kind = Num::Float; out.d = sqlite3_value_double(v); return 0; }
        out.kind = Num::Decimal;
        return ParseDec(ShortestDoubleText(sqlite3_value_double(v)), out.dec);
    default:
        out.kind = Num::Decimal;
        return ValueDec(v, out.dec);
    }
}

double NumDouble(const Num &n)
{
    if (n.kind == Num::Whole) return static_cast<double>(n.i);
    if (n.kind == Num::Decimal) return ParseDouble(Text(n.dec).c_str());
    return n.d;
}

// acc = acc op b, as the server computes one operator: a FLOAT operand makes
// it a float operation; two whole numbers add, subtract and multiply as whole
// numbers; everything else, a division of whole numbers too, as decimals.
int ApplyOperator(char op, Num &acc, Num &b)
{
    if (acc.kind == Num::Float || b.kind == Num::Float) {
        const double x = NumDouble(acc), y = NumDouble(b);
        if (op == '/' && y == 0.0) return kErrDivideByZero;
        acc.kind = Num::Float;
        acc.d = op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : x / y;
        return 0;
    }
    if (acc.kind == Num::Whole && b.kind == Num::Whole && op != '/') {
        int64_t r = 0;
        const bool over = op == '+' ? __builtin_add_overflow(acc.i, b.i, &r)
                        : op == '-' ? __builtin_sub_overflow(acc.i, b.i, &r)
                                    : __builtin_mul_overflow(acc.i, b.i, &r);
        if (!over) { acc.i = r; return 0; }
    }
    for (Num *n : {&acc, &b})
        if (n->kind == Num::Whole) {
            mpz_set_si(n->dec.m, static_cast<long>(n->i));
            n->dec.scale = 0;
            n->kind = Num::Decimal;
        }
    Dec out;
    if (int rc = Compute(op, acc.dec, b.dec, out)) return rc;
    acc.dec = out;
    return 0;
}

void PutBytes(std::string &out, const void *p, size_t n) { out.append(static_cast<const char *>(p), n); }

void AppendPackBody(std::string &out, const unsigned char *p, size_t n) { PutBytes(out, p + kPackMarkSize, n - kPackMarkSize); }

bool IsPack(sqlite3_value *v)
{
    if (sqlite3_value_type(v) != SQLITE_BLOB) return false;
    const int n = sqlite3_value_bytes(v);
    const void *p = sqlite3_value_blob(v);
    return n >= static_cast<int>(kPackMarkSize) && p && std::memcmp(p, kPackMark, kPackMarkSize) == 0;
}

// One value into a pack: a tag, then its bytes (int64, double, or a length
// and the text); a pack's own values are taken over as they are.
void AppendPacked(std::string &out, sqlite3_value *v)
{
    if (IsPack(v)) {
        AppendPackBody(out, static_cast<const unsigned char *>(sqlite3_value_blob(v)),
                       static_cast<size_t>(sqlite3_value_bytes(v)));
        return;
    }
    const int type = sqlite3_value_type(v);
    if (type == SQLITE_INTEGER) {
        out += 'i';
        const int64_t x = sqlite3_value_int64(v);
        PutBytes(out, &x, sizeof x);
    } else if (type == SQLITE_FLOAT) {
        out += DecimalDouble(v) ? 'd' : 'f';
        const double x = sqlite3_value_double(v);
        PutBytes(out, &x, sizeof x);
    } else if (type == SQLITE_NULL) {
        out += 'n';
    } else {
        out += 't';
        const unsigned char *t = sqlite3_value_text(v);
        const uint32_t len = static_cast<uint32_t>(sqlite3_value_bytes(v));
        PutBytes(out, &len, sizeof len);
        PutBytes(out, t ? t : reinterpret_cast<const unsigned char *>(""), len);
    }
}

// ifx_pack(a, b, ...): the values as one BLOB, packs inside flattened.
void FnPack(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    std::string out(kPackMark, kPackMarkSize);
    for (int k = 0; k < argc; ++k) AppendPacked(out, argv[k]);
    sqlite3_result_blob64(ctx, out.data(), out.size(), SQLITE_TRANSIENT);
}

// Reads the next packed operand at p; false at a damaged pack.
bool ReadPacked(const unsigned char *&p, const unsigned char *end, Num &out, int &rc)
{
    if (p >= end) return false;
    const char tag = static_cast<char>(*p++);
    rc = 0;
    auto take = [&](void *dst, size_t n) {
        if (static_cast<size_t>(end - p) < n) return false;
        std::memcpy(dst, p, n);
        p += n;
        return true;
    };
    switch (tag) {
    case 'n': out.kind = Num::Null; return true;
    case 'i': out.kind = Num::Whole; return take(&out.i, sizeof out.i);
    case 'f': out.kind = Num::Float; return take(&out.d, sizeof out.d);
    case 'd':
        if (!take(&out.d, sizeof out.d)) return false;
        out.kind = Num::Decimal;
        rc = ParseDec(ShortestDoubleText(out.d), out.dec);
        return true;
    case 't': {
        uint32_t len = 0;
        if (!take(&len, sizeof len) || static_cast<size_t>(end - p) < len) return false;
        out.kind = Num::Decimal;
        rc = ParseDec(std::string(reinterpret_cast<const char *>(p), len), out.dec);
        p += len;
        return true;
    }
    default: return false;
    }
}

// ifx_num(ops, a, b, ...): a op1 b op2 c ... from the left, each operator as
// the server computes it; an operand may be a pack of further operands.
// A NULL makes the result NULL from there on.
void FnNum(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    const unsigned char *opText = sqlite3_value_text(argv[0]);
    const std::string ops = opText ? reinterpret_cast<const char *>(opText) : "+";
    size_t next = 0; // the operator before the next operand
    Num acc, b;
    bool first = true;
    int firstRc = 0; // a first operand that is no number fails unless the second is NULL
    // false: the result is settled (NULL or a failure)
    auto take = [&](Num &n, int readRc) -> bool {
        if (first) {
            first = false;
            if (n.kind == Num::Null) { sqlite3_result_null(ctx); return false; }
            firstRc = readRc;
            acc = n;
            return true;
        }
        if (n.kind == Num::Null) { sqlite3_result_null(ctx); return false; }
        if (firstRc) { FailSqlCall(ctx, firstRc, {}); return false; }
        if (readRc) { FailSqlCall(ctx, readRc, {}); return false; }
        const char op = next < ops.size() ? ops[next] : '+';
        ++next;
        if (int rc = ApplyOperator(op, acc, n)) { FailSqlCall(ctx, rc, {}); return false; }
        return true;
    };
    for (int k = 1; k < argc; ++k) {
        if (IsPack(argv[k])) {
            const auto *p = static_cast<const unsigned char *>(sqlite3_value_blob(argv[k]));
            const unsigned char *end = p + sqlite3_value_bytes(argv[k]);
            p += kPackMarkSize;
            while (p < end) {
                int rc = 0;
                if (!ReadPacked(p, end, b, rc)) { FailSqlCall(ctx, kErrNonNumeric, {}); return; }
                if (!take(b, rc)) return;
            }
            continue;
        }
        const int rc = sqlite3_value_type(argv[k]) == SQLITE_NULL ? 0 : ValueNum(argv[k], b);
        if (sqlite3_value_type(argv[k]) == SQLITE_NULL) b.kind = Num::Null;
        if (!take(b, rc)) return;
    }
    if (firstRc) { FailSqlCall(ctx, firstRc, {}); return; }
    switch (acc.kind) {
    case Num::Null: sqlite3_result_null(ctx); return;
    case Num::Whole: sqlite3_result_int64(ctx, acc.i); return;
    case Num::Float: sqlite3_result_double(ctx, acc.d); return;
    case Num::Decimal: ResultDec(ctx, acc.dec); return;
    }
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
    if (sqlite3_value_type(v) == SQLITE_FLOAT && !DecimalDouble(v)) {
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
        const double total = s->floats + ParseDouble(Text(*s->exact).c_str());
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
    // they read and set the mark of a decimal double (newer SQLite asks to be told)
    int marks = flags | SQLITE_SUBTYPE;
#ifdef SQLITE_RESULT_SUBTYPE
    marks |= SQLITE_RESULT_SUBTYPE;
#endif
    sqlite3_create_function(db, "ifx_num", -1, marks, c, FnNum, nullptr, nullptr);
    sqlite3_create_function(db, "ifx_pack", -1, marks, c, FnPack, nullptr, nullptr);
    sqlite3_create_window_function(db, "sum", 1, marks, c, SumStep, SumFinal, SumValue, SumInverse, nullptr);
    sqlite3_create_window_function(db, "avg", 1, marks, c, SumStep, AvgFinal, AvgValue, SumInverse, nullptr);
}

} // namespace vntifx
