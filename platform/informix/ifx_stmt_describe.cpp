// Descriptions of a statement's result columns: type, length and name of each,
// from the catalogue where the column is a table's, else from the expression.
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

// Works out the type, length and name of each result column of a compiled statement and keeps them
// in the statement. A column that comes straight from a table is looked up in the catalogue, with
// its declared SQLite type as the fallback. For other columns the lowercased column label is read
// as the expression's text, and its leading characters choose the type. The small text helpers
// serve that second route, and the catalogue rows are cached for the length of one description.
std::string Lowercase(const char *s)
{
    std::string out = s ? s : "";
    for (char &ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// Accepts a letter or underscore followed by letters, digits or underscores: "_x1" passes, while
// "9a", "sum(x)" and the empty string do not. The casts keep bytes above 127 from reaching the
// character tests as negative values, which is undefined behaviour.
bool IsIdentifier(const std::string &s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; });
}

// The top-level arguments of the call `text` starts with, as written.
static std::vector<std::string> CallArguments(const std::string &text)
{
    std::vector<std::string> args;
    const size_t open = text.find('(');
    if (open == std::string::npos) return args;
    int depth = 0;
    char quote = 0;
    std::string cur;
    // Commas and brackets inside quotes or nested calls do not split: "f(a, g(b,c), 'x,y')" gives
    // "a", " g(b,c)" and " 'x,y'", spaces kept. A doubled quote closes and reopens at once, which
    // has the same effect as staying inside.
    for (size_t k = open + 1; k < text.size(); ++k) {
        const char ch = text[k];
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '\'' || ch == '"') {
            quote = ch;
        } else if (ch == '(') {
            // A nested bracket raises the depth, and its closing one lowers it again in the test
            // below; the call ends at the closing bracket met at depth 0.
            ++depth;
        } else if (ch == ')' && depth-- == 0) {
            args.push_back(cur);
            return args;
        } else if (ch == ',' && depth == 0) {
            args.push_back(cur);
            cur.clear();
            continue;
        }
        cur += ch;
    }
    // The call never closed, so the arguments gathered so far are dropped and the caller sees
    // none.
    return {};
}

// The length of the text `expr` gives when it is one string literal and nothing
// else (a doubled quote stands for one), else -1.
static int SoleLiteralLength(const std::string &expr)
{
    if (expr.size() < 2 || expr[0] != '\'') return -1;
    int length = 0;
    // Traced on 'it''s': i and t count 2, the doubled quote adds 1 and s adds 1, giving 4 when the
    // last quote is also the last character. In 'a' || 'b' the quote after a is followed by a
    // space, so the result is -1.
    for (size_t k = 1; k < expr.size(); ++k) {
        if (expr[k] != '\'') { ++length; continue; }
        if (k + 1 == expr.size()) return length;
        if (expr[k + 1] != '\'') return -1;
        ++k;
        ++length;
    }
    return -1;
}

// Type of a result column: from the catalogue when it is a table column,
// else from the expression's form.
using ColumnCache = std::map<std::string, std::vector<ColumnDef>>;

// Tries the catalogue, then the declared type, then the form of the expression, and returns at the
// first that settles the column. The cache belongs to the caller and must be used with one
// connection, since its key is the table name alone.
ColInfo DescribeColumn(Connection &c, sqlite3_stmt *st, int i, ColumnCache &cache)
{
    ColInfo ci;
    const char *table = sqlite3_column_table_name(st, i);
    const char *origin = sqlite3_column_origin_name(st, i);
    std::string label = Lowercase(sqlite3_column_name(st, i));
    // SQLite gives table and origin names only for a plain column reference; for an expression
    // both are null and the text route below is taken.
    if (table && origin) {
        ci.name = label;
        std::string key = Lowercase(table);
        auto cached = cache.find(key);
        // The result is stored even when the catalogue has no rows for the table, so further
        // columns of that table do not ask again.
        if (cached == cache.end()) cached = cache.emplace(key, CatalogColumns(c.db, key)).first;
        for (const auto &def : cached->second) {
            if (def.name != Lowercase(origin)) continue;
            ci.sqltype = def.coltype;
            ci.notNull = def.notNull;
            ci.xid = def.xid;
            ci.collength = def.collength;
            switch (def.coltype) {
            // The length is the low byte: a collength of 2580 is 10 * 256 + 20 and gives 20. The
            // full value stays in ci.collength.
            case SQLVCHAR: case SQLNVCHAR: ci.sqllen = def.collength & 0xFF; break;
            default: ci.sqllen = def.collength; break;
            }
            return ci;
        }
        // a table without catalogue rows (created outside the stand-in)
        const char *decl = sqlite3_column_decltype(st, i);
        std::string d = decl ? Lowercase(decl) : "";
        // Integer names are tested first, then floating ones. A column with no declared type, or
        // another one, is described as LVARCHAR.
        if (d.find("int") != std::string::npos) { ci.sqltype = SQLINT8; ci.sqllen = 10; }
        else if (d.find("real") != std::string::npos || d.find("floa") != std::string::npos || d.find("doub") != std::string::npos) { ci.sqltype = SQLFLOAT; ci.sqllen = 8; }
        else { ci.sqltype = SQLLVARCHAR; ci.xid = XID_LVARCHAR; ci.sqllen = 32739; }
        return ci;
    }
    std::string expr = label;
    auto starts = [&](const char *p) { return expr.rfind(p, 0) == 0; };
    // DATETIME / INTERVAL arithmetic: the qualifier is one of the call's arguments
    static const struct { const char *call; int type, arg; } temporal[] = {
        {"ifx_dt_shift(", SQLDTIME, 1}, {"ifx_extend(", SQLDTIME, 2}, {"ifx_dt_diff(", SQLINTERVAL, 4},
        {"ifx_iv_add(", SQLINTERVAL, 4}, {"ifx_iv_scale(", SQLINTERVAL, 1}};
    for (const auto &t : temporal) {
        if (!starts(t.call)) continue;
        const std::vector<std::string> args = CallArguments(expr);
        // A missing argument gives 0, and so does one that is not a number, because atoi stops at
        // the first character it cannot use. Leading spaces left by CallArguments are skipped.
        const int qual = args.size() > static_cast<size_t>(t.arg) ? std::atoi(args[static_cast<size_t>(t.arg)].c_str()) : 0;
        // Without a usable qualifier the column is not described as temporal; control leaves the
        // loop and goes on to the general tests.
        if (qual <= 0) break;
        ci.sqltype = t.type;
        ci.sqllen = qual;
        ci.collength = qual;
        ci.name = IsIdentifier(label) ? label : "(expression)";
        return ci;
    }
    if (starts("count(")) { ci.sqltype = SQLINT; ci.sqllen = 4; ci.name = "(count(*))"; }
    else if (starts("sum(") || starts("avg(")) { ci.sqltype = SQLDECIMAL; ci.sqllen = 32 * 256 + 255; ci.name = "(" + expr.substr(0, 3) + ")"; }
    else if (starts("ifx_num(")) { ci.sqltype = SQLDECIMAL; ci.sqllen = 32 * 256 + 255; ci.name = "(expression)"; }
    else if (starts("ifx_today(")) { ci.sqltype = SQLDATE; ci.sqllen = 4; ci.name = "(today)"; }
    else if (starts("ifx_current(")) {
        ci.sqltype = SQLDTIME;
        // "ifx_current(" is 12 characters long, so the number is read from just after the bracket.
        ci.sqllen = std::atoi(expr.c_str() + 12);
        ci.name = "(current)";
    } else if (starts("ifx_user(")) { ci.sqltype = SQLVCHAR; ci.sqllen = 32; ci.name = "(user)"; }
    else if (starts("ifx_servername(")) { ci.sqltype = SQLVCHAR; ci.sqllen = 128; ci.name = "(dbservername)"; }
    else if (!expr.empty() && (std::isdigit(static_cast<unsigned char>(expr[0])) || expr[0] == '-')) {
        // Digits and minus signs alone make an integer, so 42 is SQLINT with length 4, while the
        // point in 1.5 makes it SQLDECIMAL.
        bool integer = expr.find_first_not_of("-0123456789") == std::string::npos;
        ci.sqltype = integer ? SQLINT : SQLDECIMAL;
        ci.sqllen = integer ? 4 : 32 * 256 + 255;
        ci.name = "(constant)";
    } else if (const int literal = SoleLiteralLength(expr); literal >= 0) {
        ci.sqltype = SQLCHAR;
        // An empty literal has length 0 but is described with length 1, so the column is never
        // zero wide.
        ci.sqllen = std::max(1, literal);
        ci.name = "(constant)";
    } else {
        ci.sqltype = SQLLVARCHAR;
        ci.xid = XID_LVARCHAR;
        ci.sqllen = 32739;
        ci.name = IsIdentifier(expr) ? expr : "(expression)";
        if (starts("min(") || starts("max(")) ci.name = "(" + expr.substr(0, 3) + ")";
    }
    if (IsIdentifier(label) && ci.name != label && !starts("count(")) ci.name = label; // an alias
    return ci;
}

// Fills s.cols once per statement; later calls return at the flag. Without a compiled handle
// nothing is filled and the flag stays false. One cache serves the whole loop, so ten columns of
// one table read its catalogue rows once.
void DescribeAll(Stmt &s)
{
    if (s.described || !s.st) return;
    int n = sqlite3_column_count(s.st);
    s.cols.clear();
    ColumnCache cache;
    for (int i = 0; i < n; ++i) s.cols.push_back(DescribeColumn(*s.conn, s.st, i, cache));
    // Set only after the loop, so if a column throws, the next call clears the partial list and
    // starts again.
    s.described = true;
}

} // namespace vntifx
