#include "workbench/VNTGridEdit.h"

#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTNameRules.h"
#include "workbench/VNTRowData.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <type_traits>

namespace vnt {

namespace {

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool IsPlainIdentifier(const std::string &name)
{
    if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return false;
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '$'; });
}

// A decimal number as SQL takes it: sign, digits, one point, an exponent.
bool IsNumberText(const std::string &v)
{
    std::size_t i = 0;
    if (i < v.size() && (v[i] == '-' || v[i] == '+'))
        ++i;
    bool digits = false, point = false;
    for (; i < v.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (std::isdigit(c))
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            break;
    }
    if (!digits)
        return false;
    if (i < v.size() && (v[i] == 'e' || v[i] == 'E')) {
        ++i;
        if (i < v.size() && (v[i] == '-' || v[i] == '+'))
            ++i;
        const std::size_t start = i;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])))
            ++i;
        if (i == start)
            return false;
    }
    return i == v.size();
}

// Splits a plain decimal text into sign, integer digits without leading zeros and
// fraction digits without trailing zeros; false for anything else.
bool SplitDecimal(std::string_view v, bool &negative, std::string_view &whole, std::string_view &fraction)
{
    std::size_t i = 0;
    while (i < v.size() && v[i] == ' ')
        ++i;
    negative = false;
    if (i < v.size() && (v[i] == '-' || v[i] == '+'))
        negative = v[i++] == '-';
    const std::size_t start = i;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])))
        ++i;
    whole = v.substr(start, i - start);
    fraction = {};
    if (i < v.size() && v[i] == '.') {
        const std::size_t f = ++i;
        while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i])))
            ++i;
        fraction = v.substr(f, i - f);
    }
    while (i < v.size() && v[i] == ' ')
        ++i;
    if (i != v.size() || (whole.empty() && fraction.empty()))
        return false;
    while (!whole.empty() && whole.front() == '0')
        whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0')
        fraction.remove_suffix(1);
    if (whole.empty() && fraction.empty())
        negative = false; // -0 is 0
    return true;
}

int CompareMagnitude(std::string_view w1, std::string_view f1, std::string_view w2, std::string_view f2)
{
    if (w1.size() != w2.size())
        return w1.size() < w2.size() ? -1 : 1;
    if (const int c = w1.compare(w2); c != 0)
        return c < 0 ? -1 : 1;
    const int c = f1.compare(f2); // trailing zeros are gone, so text order is numeric order
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Exact comparison of two decimal texts; false when one is no plain decimal.
bool CompareDecimal(std::string_view a, std::string_view b, int &result)
{
    bool na = false, nb = false;
    std::string_view wa, fa, wb, fb;
    if (!SplitDecimal(a, na, wa, fa) || !SplitDecimal(b, nb, wb, fb))
        return false;
    if (na != nb) {
        result = na ? -1 : 1;
        return true;
    }
    const int m = CompareMagnitude(wa, fa, wb, fb);
    result = na ? -m : m;
    return true;
}

int Sign(double d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); }

// A number cell that is no plain decimal (an exponent form) as the sort reads it;
// false for a text that is no number. The compare and the sort's keys both read
// through here, so they cannot disagree.
bool ReadSortNumber(std::string_view v, double &d)
{
    // With '.' whatever the locale: the cells hold the server's texts.
    std::size_t used = 0;
    d = CStrToFloat(v, &used);
    return !v.empty() && used == v.size();
}

// Digits only, without a leading zero (but "0" itself).
bool IsPlainCount(std::string_view v)
{
    if (v.empty() || (v.size() > 1 && v[0] == '0'))
        return false;
    for (const char c : v)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue; // the common prefix of a sorted column's texts
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A date text as a key that sorts as text: "dd.mm.yyyy ..." becomes "yyyy-mm-dd ...".
std::string DateKey(std::string_view v)
{
    if (v.size() >= 10 && v[2] == '.' && v[5] == '.') {
        std::string k(v.substr(6, 4));
        k += '-';
        k += v.substr(3, 2);
        k += '-';
        k += v.substr(0, 2);
        k += v.substr(10);
        return k;
    }
    return std::string(v);
}

// A name as written: plain, or in backquotes or double quotes.
bool NameAt(const std::string &t, std::size_t &i)
{
    if (i < t.size() && (t[i] == '`' || t[i] == '"')) {
        const char q = t[i++];
        while (i < t.size()) {
            if (t[i] == q) {
                if (i + 1 < t.size() && t[i + 1] == q) {
                    i += 2;
                    continue;
                }
                ++i;
                return true;
            }
            ++i;
        }
        return false;
    }
    const std::size_t start = i;
    while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '_' || t[i] == '$' ||
                            static_cast<unsigned char>(t[i]) >= 0x80))
        ++i;
    return i > start;
}

// The select list shows stored columns only: "*", "x.*", names and qualified
// names; an expression, a function or a renamed column cannot be written back.
bool PlainSelectList(const std::string &list)
{
    std::size_t i = 0;
    auto blanks = [&] {
        while (i < list.size() && std::isspace(static_cast<unsigned char>(list[i])))
            ++i;
    };
    for (;;) {
        blanks();
        if (i < list.size() && list[i] == '*') {
            ++i;
        } else {
            if (!NameAt(list, i))
                return false;
            while (i < list.size() && list[i] == '.') {
                ++i;
                if (i < list.size() && list[i] == '*') {
                    ++i;
                    break;
                }
                if (!NameAt(list, i))
                    return false;
            }
        }
        blanks();
        if (i == list.size())
            return true;
        if (list[i] != ',')
            return false;
        ++i;
    }
}

} // namespace

TDatabaseScope::TDatabaseScope(IVNTConnection &conn, const std::string &database) : m_conn(conn)
{
    if (database.empty())
        return;
    Ref<IVNTConnectionMeta> meta = conn.GetMeta();
    if (!meta) {
        m_ok = false;
        return;
    }
    meta->GetCurDatabase(m_before);
    if (SameDatabaseName(&conn, m_before, database))
        return;
    m_switched = true;
    std::string now;
    if (conn.SelectDB(database) == 0)
        meta->GetCurDatabase(now);
    m_ok = SameDatabaseName(&conn, now, database);
}

TDatabaseScope::~TDatabaseScope()
{
    if (m_switched && !m_before.empty())
        m_conn.SelectDB(m_before);
}

int ExtractTableNames(const std::string &statement, std::string &tables)
{
    tables.clear();
    const std::string lower = Lower(statement);
    const std::size_t from = lower.find(" from ");
    if (from == std::string::npos)
        return -1;
    const std::size_t start = from + 6;
    std::size_t stop = lower.size();
    if (const std::size_t w = lower.find(" where ", start); w != std::string::npos)
        stop = std::min(stop, w);
    if (const std::size_t nl = lower.find_first_of("\r\n", start); nl != std::string::npos)
        stop = std::min(stop, nl);
    if (const std::size_t dash = lower.find("--", start); dash != std::string::npos && dash < stop)
        stop = dash > start ? dash - 1 : start;
    tables = statement.substr(start, stop > start ? stop - start : 0);
    const int count = GetSubCount(",", tables);
    if (count == 1)
        tables = GetSubString(1, " ", tables);
    return count;
}

bool SingleTableText(const std::string &statement)
{
    std::string lower = Lower(statement);
    for (char &c : lower)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    // One statement that reads rows, not a union or grouping of them.
    std::size_t b = lower.find_first_not_of(' ');
    if (b == std::string::npos || lower.compare(b, 7, "select ") != 0)
        return false;
    for (const char *word : {" union ", " group by ", " distinct ", " join ", "(select", "( select"})
        if (lower.find(word) != std::string::npos)
            return false;
    const std::size_t semi = lower.find(';');
    if (semi != std::string::npos && lower.find_first_not_of(' ', semi + 1) != std::string::npos)
        return false;
    const std::size_t from = lower.find(" from ");
    if (from == std::string::npos || !PlainSelectList(statement.substr(b + 7, from - b - 7)))
        return false;
    std::size_t end = lower.size();
    for (const char *word : {" where ", " order by ", " limit ", " having ", " for update", "--", ";"})
        if (const std::size_t at = lower.find(word, from + 6); at != std::string::npos)
            end = std::min(end, at);
    const std::string text = lower.substr(from + 6, end - from - 6);
    if (text.find(',') != std::string::npos)
        return false;
    std::vector<std::string> words;
    std::size_t i = 0;
    while ((i = text.find_first_not_of(' ', i)) != std::string::npos) {
        const std::size_t e = text.find(' ', i);
        words.push_back(text.substr(i, e == std::string::npos ? std::string::npos : e - i));
        i = e;
    }
    if (words.size() == 3)
        return words[1] == "as";
    return words.size() == 1 || words.size() == 2;
}

std::string QuoteSqlName(const std::string &name, bool mySql)
{
    if (name.empty())
        return {};
    if (!mySql)
        return IsPlainIdentifier(name) ? name : std::string();
    std::string r = "`";
    for (char c : name) {
        if (c == '`')
            r += '`';
        r += c;
    }
    return r + "`";
}

std::string ContextIdent(const TGridEditContext &ctx, const std::string &name)
{
    if (name.empty())
        return {};
    return ctx.Dialect ? ctx.Dialect->QuoteIdent(name) : QuoteSqlName(name, ctx.MySql);
}

std::string UnquoteSqlName(const std::string &name)
{
    if (name.size() < 2 || (name.front() != '`' && name.front() != '"') || name.back() != name.front())
        return name;
    const char q = name.front();
    std::string out;
    for (std::size_t i = 1; i + 1 < name.size(); ++i) {
        out += name[i];
        if (name[i] == q && i + 2 < name.size() && name[i + 1] == q)
            ++i;
    }
    return out;
}

bool SplitTableName(const std::string &text, std::string &database, std::string &table)
{
    database.clear();
    table.clear();
    std::size_t i = 0;
    if (!NameAt(text, i))
        return false;
    std::string first = text.substr(0, i);
    if (i == text.size()) {
        table = UnquoteSqlName(first);
        return true;
    }
    if (text[i] != '.')
        return false;
    const std::size_t start = ++i;
    if (!NameAt(text, i) || i != text.size())
        return false;
    database = UnquoteSqlName(first);
    table = UnquoteSqlName(text.substr(start));
    return true;
}

bool ValueLiteral(const TGridColumn &column, const std::string &value, bool mySql, std::string &literal)
{
    if (!column.Quoted) {
        literal = value;
        // A decimal comma: how the Informix engine shows decimals, and how a German user types them.
        if (const auto comma = literal.find(','); comma != std::string::npos && literal.find('.') == std::string::npos &&
                                                  literal.find(',', comma + 1) == std::string::npos)
            literal[comma] = '.';
        return IsNumberText(literal);
    }
    literal.assign(1, '\'');
    for (char c : value) {
        if (c == '\'' || (mySql && c == '\\'))
            literal += c;
        literal += c;
    }
    literal += '\'';
    return true;
}

bool ColumnLiteral(const TGridEditContext &ctx, const TGridColumn &column, const std::string &value,
                   std::string &literal)
{
    if (column.Quoted && ctx.RowEdit) {
        literal = ctx.RowEdit->SessionLiteral(value);
        return !literal.empty();
    }
    return ValueLiteral(column, value, ctx.MySql, literal);
}

bool TGridEditContext::Keyed() const
{
    return std::any_of(Columns.begin(), Columns.end(), [](const TGridColumn &c) { return c.Key; });
}

namespace {

// One column's part of a row condition: " name=literal" or " name IS NULL".
bool ColumnCondition(const TGridEditContext &ctx, const TGridColumn &c, const TFieldData &f, std::string &cond)
{
    const std::string name = ContextIdent(ctx, c.Name);
    if (name.empty())
        return false;
    if (!cond.empty())
        cond += " AND\n";
    if (f.IsNull()) {
        cond += " " + name + " IS NULL";
        return true;
    }
    std::string own;
    if (ctx.RowEdit && ctx.RowEdit->ShownValueCondition(name, c.Type, f.Value(), own)) {
        cond += " " + own;
        return true;
    }
    std::string literal;
    if (!ColumnLiteral(ctx, c, f.Value(), literal))
        return false;
    cond += " " + name + "=" + literal;
    return true;
}

template <typename Take>
std::string ConditionOf(const TGridEditContext &ctx, const TRowData &row, Take take)
{
    std::string cond;
    const int n = std::min<int>(row.GetFieldCount(), static_cast<int>(ctx.Columns.size()));
    for (int i = 0; i < n; ++i) {
        const TGridColumn &c = ctx.Columns[static_cast<std::size_t>(i)];
        const TFieldData &f = row.GetField(i);
        if (take(c, f) && !ColumnCondition(ctx, c, f, cond))
            return {};
    }
    return cond;
}

bool Comparable(const TGridColumn &c) { return c.Key || (c.Simple && !c.Large()); }

} // namespace

std::string RowCondition(const TGridEditContext &ctx, const TRowData &row)
{
    return ConditionOf(ctx, row, [](const TGridColumn &c, const TFieldData &) { return Comparable(c); });
}

std::string KeyCondition(const TGridEditContext &ctx, const TRowData &row)
{
    if (!ctx.Keyed())
        return {};
    return ConditionOf(ctx, row, [](const TGridColumn &c, const TFieldData &) { return c.Key; });
}

std::string ReadBackCondition(const TGridEditContext &ctx, const TRowData &row)
{
    if (ctx.Keyed())
        return KeyCondition(ctx, row);
    return ConditionOf(ctx, row, [](const TGridColumn &c, const TFieldData &f) {
        return Comparable(c) && (!c.Temporal || f.IsModified());
    });
}

std::string UntypedCondition(const TGridEditContext &ctx, const TRowData &row)
{
    return ConditionOf(ctx, row, [](const TGridColumn &c, const TFieldData &f) {
        return Comparable(c) && !c.Temporal && !f.IsModified();
    });
}

int ReadRows(IVNTConnection &conn, const TGridEditContext &ctx, const std::string &condition, bool forUpdate,
             int limit, std::vector<TReadValues> &rows)
{
    rows.clear();
    if (condition.empty() || ctx.Columns.empty())
        return -1;
    std::string list;
    for (const TGridColumn &c : ctx.Columns) {
        const std::string name = ContextIdent(ctx, c.Name);
        if (name.empty())
            return -1;
        list += (list.empty() ? "" : ",") + name;
    }
    // Names quoted by ContextIdent, the table by BuildEditContext, values in the condition by ColumnLiteral.
    if (conn.Select("SELECT " + list + " FROM " + ctx.QuotedTable + " WHERE" + condition +
                    (forUpdate ? " FOR UPDATE" : "")) != 0) {
        conn.Close();
        return -1;
    }
    const int count = static_cast<int>(ctx.Columns.size());
    int rc = conn.FetchNext();
    while (rc == 0 && !conn.Eof() && static_cast<int>(rows.size()) < limit) {
        TReadValues r;
        if (conn.FieldValues(count, r.Values, r.Nulls) != 0 || static_cast<int>(r.Values.size()) < count ||
            static_cast<int>(r.Nulls.size()) < count) {
            conn.Close();
            return -1;
        }
        rows.push_back(std::move(r));
        rc = conn.FetchNext();
    }
    const bool failed = rc != 0 && rc != rc::NoMoreRows && !conn.Eof();
    conn.Close();
    return failed ? -1 : static_cast<int>(rows.size());
}

std::string BuildSetList(const TGridEditContext &ctx, const TRowData &newRow, TGridWrite &result)
{
    std::string set;
    const int n = std::min<int>(newRow.GetFieldCount(), static_cast<int>(ctx.Columns.size()));
    for (int i = 0; i < n; ++i) {
        const TGridColumn &c = ctx.Columns[static_cast<std::size_t>(i)];
        const TFieldData &f = newRow.GetField(i);
        if (!f.IsModified() || c.Large() || c.Generated)
            continue;
        const std::string name = ContextIdent(ctx, c.Name);
        std::string literal = "NULL";
        if (name.empty() || (!f.IsNull() && !ColumnLiteral(ctx, c, f.Value(), literal))) {
            result = TGridWrite::BadValue;
            return {};
        }
        set += " " + name + "=" + literal + ",";
    }
    if (set.empty()) {
        result = TGridWrite::NothingToDo;
        return {};
    }
    set.pop_back();
    result = TGridWrite::Done;
    // Each "name=literal" quoted above.
    return " SET" + set;
}

std::string BuildUpdate(const TGridEditContext &ctx, const TRowData &oldRow, const TRowData &newRow,
                        TGridWrite &result)
{
    const std::string set = BuildSetList(ctx, newRow, result);
    if (set.empty())
        return {};
    const std::string cond = RowCondition(ctx, oldRow);
    if (cond.empty()) {
        result = TGridWrite::NoCondition;
        return {};
    }
    result = TGridWrite::Done;
    // The table quoted by BuildEditContext, the SET list and the condition here.
    return "UPDATE " + ctx.QuotedTable + set + " WHERE" + cond;
}

std::string BuildInsert(const TGridEditContext &ctx, const TRowData &newRow, std::string &newRowCondition,
                        TGridWrite &result)
{
    std::string columns, values;
    newRowCondition.clear();
    const int n = std::min<int>(newRow.GetFieldCount(), static_cast<int>(ctx.Columns.size()));
    for (int i = 0; i < n; ++i) {
        const TGridColumn &c = ctx.Columns[static_cast<std::size_t>(i)];
        const TFieldData &f = newRow.GetField(i);
        if (!f.IsModified() || f.IsNull() || c.Large() || c.Generated)
            continue;
        const std::string name = ContextIdent(ctx, c.Name);
        std::string literal;
        if (name.empty() || !ColumnLiteral(ctx, c, f.Value(), literal)) {
            result = TGridWrite::BadValue;
            return {};
        }
        columns += " " + name + ",";
        values += literal + ",";
        if (c.Simple)
            newRowCondition += (newRowCondition.empty() ? "" : " AND ") + name + "=" + literal;
    }
    if (columns.empty()) {
        result = TGridWrite::NothingToDo;
        return {};
    }
    columns.pop_back();
    values.pop_back();
    result = TGridWrite::Done;
    // The table quoted by BuildEditContext, the names and literals above.
    return "INSERT INTO " + ctx.QuotedTable + " (" + columns + ") VALUES (" + values + ")";
}

std::string BuildDelete(const TGridEditContext &ctx, const TRowData &row, TGridWrite &result)
{
    const std::string cond = RowCondition(ctx, row);
    if (cond.empty()) {
        result = TGridWrite::NoCondition;
        return {};
    }
    result = TGridWrite::Done;
    // The table quoted by BuildEditContext, the condition by RowCondition.
    return "DELETE FROM " + ctx.QuotedTable + " WHERE" + cond;
}

int CompareCells(std::string_view a, std::string_view b, TSortClass kind)
{
    switch (kind) {
    case TSortClass::Int:
    case TSortClass::Decimal:
    case TSortClass::Float: {
        // Plain counts (an id column) compare by length, then digit by digit.
        if (IsPlainCount(a) && IsPlainCount(b)) {
            if (a.size() != b.size())
                return a.size() < b.size() ? -1 : 1;
            const int c = a.compare(b);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        if (a == b)
            return 0;
        int r = 0;
        if (CompareDecimal(a, b, r))
            return r;
        // Exponent forms and texts that are no number.
        double da = 0.0, db = 0.0;
        const bool okA = ReadSortNumber(a, da);
        const bool okB = ReadSortNumber(b, db);
        if (kind == TSortClass::Int)
            return Sign((okA ? da : -1.0) - (okB ? db : -1.0));
        return Sign((okA ? da : 0.0) - (okB ? db : 0.0));
    }
    case TSortClass::Date: {
        if (a == b)
            return 0;
        return DateKey(a).compare(DateKey(b)) < 0 ? -1 : (DateKey(a) == DateKey(b) ? 0 : 1);
    }
    case TSortClass::Text:
        return CompareNoCase(a, b);
    }
    return 0;
}

namespace {

// A number cell's key. A plain decimal keeps its exact order (ties of the double
// are settled on the text); anything else compares by ReadSortNumber's value.
struct TNumberKey {
    double Near = 0.0; // plain decimal: a double that never orders two decimals wrongly
    double Read = 0.0; // the value CompareCells reads for cells that are no plain decimal
    std::uint32_t Slot = 0;
    std::uint8_t Decimal = 0; // 0: none, 1: its double tells it from any other short decimal, 2: longer
};

// A plain decimal's double from its leading digits: the value truncated, then
// rounded, which keeps the order of any two decimals or makes them equal.
void NearDecimal(bool negative, std::string_view whole, std::string_view fraction, TNumberKey &k)
{
    k.Decimal = whole.size() + fraction.size() <= 15 ? 1 : 2;
    if (k.Decimal == 1) {
        // Up to 15 digits are exact in a double, and so is a power of ten up to
        // 1e15: the quotient is the nearest double of the decimal.
        static constexpr double kTens[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
        std::int64_t m = 0;
        for (const char c : whole)
            m = m * 10 + (c - '0');
        for (const char c : fraction)
            m = m * 10 + (c - '0');
        const double d = static_cast<double>(m) / kTens[fraction.size()];
        k.Near = negative ? -d : d;
        return;
    }
    if (whole.size() > 64) {
        k.Near = negative ? -HUGE_VAL : HUGE_VAL;
        return;
    }
    char buf[100];
    std::size_t n = 0;
    if (whole.empty())
        buf[n++] = '0';
    for (const char c : whole)
        buf[n++] = c;
    if (!fraction.empty()) {
        buf[n++] = '.';
        for (const char c : fraction.substr(0, 32))
            buf[n++] = c;
    }
    double d = 0.0;
    std::from_chars(buf, buf + n, d);
    k.Near = negative ? -d : d;
}

template <class Cells>
int CompareNumberKeys(const TNumberKey &a, const TNumberKey &b, const Cells &cells)
{
    if (a.Decimal && b.Decimal) {
        if (a.Near != b.Near)
            return a.Near < b.Near ? -1 : 1;
        if (a.Decimal == 1 && b.Decimal == 1)
            return 0;
        int r = 0;
        CompareDecimal(cells(a.Slot), cells(b.Slot), r);
        return r;
    }
    return Sign(a.Read - b.Read);
}

// A text or date cell's key: 16 bytes of its text as compared (lower case for
// texts), zero-filled, from the offset of the stage that sorts it.
struct TTextKey {
    std::uint64_t Hi = 0, Lo = 0;
    std::uint32_t Size = 0;
    std::uint32_t Slot = 0;
    std::int32_t Place = 0;
};

// `lower`: the lower case of every byte, or none.
void PackPrefix(std::string_view v, std::size_t offset, const unsigned char *lower, TTextKey &k)
{
    const std::size_t n = v.size() > offset ? std::min<std::size_t>(v.size() - offset, 16) : 0;
    unsigned char b[16] = {};
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(v[offset + i]);
        b[i] = lower ? lower[c] : c;
    }
    k.Hi = k.Lo = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        k.Hi = k.Hi << 8 | b[i];
        k.Lo = k.Lo << 8 | b[i + 8];
    }
    k.Size = static_cast<std::uint32_t>(std::min<std::size_t>(v.size(), UINT32_MAX));
}

// Sorts keys as their whole texts compare byte by byte (through `lower`), the
// shorter of two first where one begins the other, equal texts by Place. Each
// stage compares 16 bytes held in the keys; keys alike there whose texts go on
// are sorted again by the next 16 bytes, so texts with a long common beginning
// never go back to their cells for each comparison.
void SortTextKeys(std::vector<TTextKey> &keys, const std::vector<std::string_view> &texts,
                  const unsigned char *lower, bool descending)
{
    struct Run {
        std::size_t first, last, offset;
    };
    std::vector<Run> runs{{0, keys.size(), 0}};
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        const auto first = keys.begin() + static_cast<std::ptrdiff_t>(run.first);
        const auto last = keys.begin() + static_cast<std::ptrdiff_t>(run.last);
        // A text longer than the bytes of this stage is still open.
        const std::uint64_t open = run.offset + 16;
        auto isOpen = [open](const TTextKey &k) { return k.Size > open; };
        const bool same = std::all_of(first, last, [&](const TTextKey &k) {
            return isOpen(k) && k.Hi == first->Hi && k.Lo == first->Lo;
        });
        if (!same) {
            // Within the same 16 bytes, the shorter text comes first; texts still
            // open tie here, to be told apart by the next stage.
            auto compare = [open](const TTextKey &a, const TTextKey &b) {
                if (a.Hi != b.Hi)
                    return a.Hi < b.Hi ? -1 : 1;
                if (a.Lo != b.Lo)
                    return a.Lo < b.Lo ? -1 : 1;
                const std::uint64_t sa = std::min<std::uint64_t>(a.Size, open + 1);
                const std::uint64_t sb = std::min<std::uint64_t>(b.Size, open + 1);
                return sa == sb ? 0 : (sa < sb ? -1 : 1);
            };
            if (descending)
                std::sort(first, last, [&](const TTextKey &a, const TTextKey &b) {
                    const int r = compare(a, b);
                    return r > 0 || (r == 0 && a.Place < b.Place);
                });
            else
                std::sort(first, last, [&](const TTextKey &a, const TTextKey &b) {
                    const int r = compare(a, b);
                    return r < 0 || (r == 0 && a.Place < b.Place);
                });
        }
        // Open texts alike in these bytes: the next stage, with their next bytes.
        for (auto i = first; i != last;) {
            auto j = i + 1;
            if (isOpen(*i))
                while (j != last && isOpen(*j) && j->Hi == i->Hi && j->Lo == i->Lo)
                    ++j;
            if (j - i > 1) {
                for (auto k = i; k != j; ++k)
                    PackPrefix(texts[k->Slot], open, lower, *k);
                runs.push_back({static_cast<std::size_t>(i - keys.begin()), static_cast<std::size_t>(j - keys.begin()),
                                static_cast<std::size_t>(open)});
            }
            i = j;
        }
    }
}

// A number cell's key where every cell of the column is a short decimal.
struct TNearKey {
    double Near;
    std::uint32_t Slot;
    std::int32_t Place;
};

} // namespace

void SortCells(const std::function<std::string_view(int)> &cellOf, int cellCount, std::vector<int> &rows,
               TSortClass kind, bool descending)
{
    // Keys are made in the cells' own order (their texts lie in that order in
    // memory), each with its row's place in `rows`: where the keys' order is
    // total, sorting by (key, place) is the stable sort without its buffer.
    const std::size_t n = static_cast<std::size_t>(std::max(cellCount, 0));
    auto cells = [&cellOf](std::size_t r) { return cellOf(static_cast<int>(r)); };
    std::vector<std::int32_t> place(n, -1);
    for (std::size_t i = 0; i < rows.size(); ++i)
        place[static_cast<std::size_t>(rows[i])] = static_cast<std::int32_t>(i);
    auto sortByPlace = [&](auto &keys, auto compare) {
        using Key = std::decay_t<decltype(keys[0])>;
        if (descending)
            std::sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
                const int r = compare(a, b);
                return r > 0 || (r == 0 && a.Place < b.Place);
            });
        else
            std::sort(keys.begin(), keys.end(), [&](const Key &a, const Key &b) {
                const int r = compare(a, b);
                return r < 0 || (r == 0 && a.Place < b.Place);
            });
        for (std::size_t i = 0; i < keys.size(); ++i)
            rows[i] = static_cast<int>(keys[i].Slot);
    };
    switch (kind) {
    case TSortClass::Int:
    case TSortClass::Decimal:
    case TSortClass::Float: {
        std::vector<TNearKey> keys;
        keys.reserve(rows.size());
        bool allDecimal = true, allShort = true;
        for (std::size_t r = 0; r < n; ++r) {
            if (place[r] < 0)
                continue;
            TNumberKey k;
            bool negative = false;
            std::string_view whole, fraction;
            if (SplitDecimal(cells(r), negative, whole, fraction))
                NearDecimal(negative, whole, fraction, k);
            allDecimal = allDecimal && k.Decimal != 0;
            allShort = allShort && k.Decimal == 1;
            keys.push_back({k.Near, static_cast<std::uint32_t>(r), place[r]});
        }
        if (allShort) {
            // Each double stands for exactly one decimal: a total order.
            sortByPlace(keys, [](const TNearKey &a, const TNearKey &b) {
                return a.Near < b.Near ? -1 : (b.Near < a.Near ? 1 : 0);
            });
            return;
        }
        // Mixed cells need not be ordered consistently (a text beside numbers, a
        // NaN): the same stable sort over the rows' order as the compare's own.
        std::vector<TNumberKey> ordered(keys.size());
        for (const TNearKey &k : keys) {
            TNumberKey &o = ordered[static_cast<std::size_t>(k.Place)];
            o.Slot = k.Slot;
            const std::string_view cell = cells(k.Slot);
            bool negative = false;
            std::string_view whole, fraction;
            if (SplitDecimal(cell, negative, whole, fraction))
                NearDecimal(negative, whole, fraction, o);
            // Between plain decimals the value read is never asked for.
            if (!allDecimal) {
                double d = 0.0;
                const bool ok = ReadSortNumber(cell, d);
                o.Read = ok ? d : (kind == TSortClass::Int ? -1.0 : 0.0);
            }
        }
        keys = {};
        const auto compare = [&](const TNumberKey &a, const TNumberKey &b) { return CompareNumberKeys(a, b, cells); };
        if (descending)
            std::stable_sort(ordered.begin(), ordered.end(),
                             [&](const TNumberKey &a, const TNumberKey &b) { return compare(a, b) > 0; });
        else
            std::stable_sort(ordered.begin(), ordered.end(),
                             [&](const TNumberKey &a, const TNumberKey &b) { return compare(a, b) < 0; });
        for (std::size_t i = 0; i < ordered.size(); ++i)
            rows[i] = static_cast<int>(ordered[i].Slot);
        return;
    }
    case TSortClass::Date: {
        std::vector<std::string> dates(n);
        std::vector<std::string_view> texts(n);
        std::vector<TTextKey> keys;
        keys.reserve(rows.size());
        for (std::size_t r = 0; r < n; ++r) {
            if (place[r] < 0)
                continue;
            dates[r] = DateKey(cells(r));
            texts[r] = dates[r];
            TTextKey k;
            PackPrefix(texts[r], 0, nullptr, k);
            k.Slot = static_cast<std::uint32_t>(r);
            k.Place = place[r];
            keys.push_back(k);
        }
        SortTextKeys(keys, texts, nullptr, descending);
        for (std::size_t i = 0; i < keys.size(); ++i)
            rows[i] = static_cast<int>(keys[i].Slot);
        return;
    }
    case TSortClass::Text: {
        unsigned char lower[256];
        for (int c = 0; c < 256; ++c)
            lower[c] = static_cast<unsigned char>(std::tolower(c));
        // The cells are read once: later stages take their further bytes from here.
        std::vector<std::string_view> texts(n);
        std::vector<TTextKey> keys;
        keys.reserve(rows.size());
        for (std::size_t r = 0; r < n; ++r) {
            if (place[r] < 0)
                continue;
            texts[r] = cells(r);
            TTextKey k;
            PackPrefix(texts[r], 0, lower, k);
            k.Slot = static_cast<std::uint32_t>(r);
            k.Place = place[r];
            keys.push_back(k);
        }
        SortTextKeys(keys, texts, lower, descending);
        for (std::size_t i = 0; i < keys.size(); ++i)
            rows[i] = static_cast<int>(keys[i].Slot);
        return;
    }
    }
}

} // namespace vnt
