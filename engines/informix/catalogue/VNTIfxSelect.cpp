// The select builder of stored selection definitions with query-by-example
// criteria, the filter dialog's WHERE lines and the list of comparison operations.
// Values reach the statement only as literals with their quotes doubled, or as
// plain numbers.
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTSelColumn.h"
#include "core/interfaces/IVNTSelColumns.h"
#include "engines/informix/catalogue/VNTIfxCatalog.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/VNTInformix.h"

#include <algorithm>
#include <cctype>

namespace vnt {

using namespace ifxcat;

namespace {

// A decimal number and nothing else.
bool isNumber(const std::string &text)
{
    // A sign may lead, and one point or comma may stand among the digits: "-1,5", "5." and ".5"
    // pass, while "1e5", "1.2.3", a lone "-" and the empty text do not.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])))
            digits = true;
        else if ((text[i] == '.' || text[i] == ',') && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

// A value of a column: a literal for character-like types, the number itself
// for numeric ones (a value that is no number still travels as a literal).
std::string valueText(const std::string &value, bool quoted)
{
    // The trimmed copy serves the number test and the unquoted types. A quoted type gets the value
    // as typed, blanks included, because they belong to a character value.
    std::string v = TrimEx(value);
    if (!quoted && isNumber(v)) {
        // A decimal comma as typed in the dialog; SQL takes the point.
        std::replace(v.begin(), v.end(), ',', '.');
        return v;
    }
    return Lit(quoted ? value : v);
}

// Every letter as "[Xx]", "%" as "?": a case-blind MATCHES pattern.
std::string matchesInsensitive(const std::string &text)
{
    // For example "ab*1%" becomes "[Aa][Bb]*1?"; digits, "*" and "?" pass unchanged, so wildcards
    // typed in the MATCHES style keep working.
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalpha(u))
            out += std::string("[") + static_cast<char>(std::toupper(u)) + static_cast<char>(std::tolower(u)) + "]";
        else if (c == '%')
            out += '?';
        else
            out += c;
    }
    return out;
}

// One entry per selected column, in column order. The type steers the criteria: below 4 the value
// is quoted, 0 and 1 allow patterns, and 0 also puts the value in upper case. An empty reference
// marks a position that takes no criterion.
struct Criteria {
    std::string reference; // table.column or column(parameter)
    int type = 0;
};

// The piece starts with a blank so that it can follow "where", "and" or "or" directly; the grouped
// criteria cut that blank off again.
std::string fieldPiece(const Criteria &c, const std::string &v) { return " " + c.reference + " = " + valueText(v, c.type < 4); }
std::string matchesPiece(const Criteria &c, const std::string &v)
{
    // The reference is the query definition's SQL text (see BuildSelect).
    return " " + c.reference + " matches " + Lit(matchesInsensitive(v));
}

} // namespace

// Builds the text in SQL order: column list, tables, then the conditions joined by the `where`
// flag. Entry i of `first` and `second` belongs to column i. `first` holds an operator, a lower
// bound or a single value, and `second` the operand or upper bound. Both `section` and `columns`
// may be null.
std::string TVNTInformix::BuildSelect(bool orMode, const TStringList &first, const TStringList &second,
                                      IVNTDefinition *section, IVNTSelColumns *columns, bool distinct)
{
    std::string sql = "select";
    if (distinct || (section && section->GetAsBoolean("SEC_DISTINCT")))
        sql += " distinct";
    struct Table {
        std::string name;
        bool showDeleted;
    };
    std::vector<Table> tables;
    std::string from;
    auto addTable = [&](const std::string &name, bool showDeleted) {
        if (name.empty())
            return;
        // Names are compared without regard to case, and the first entry wins, its showDeleted
        // flag included. A table already taken from a column therefore keeps that column's flag
        // when SEC_TABELLEN names it again.
        for (const Table &t : tables)
            if (SameTextA(t.name, name))
                return;
        tables.push_back({name, showDeleted});
        from += name + ",";
    };
    std::vector<Criteria> refs;
    std::vector<std::string> expressions;
    const int count = columns ? columns->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        Ref<IVNTSelColumn> c = columns->GetColItems(i);
        if (!c) {
            // The empty entry keeps refs in step with the column index; without it every later
            // criterion would land on the wrong column.
            refs.push_back({});
            continue;
        }
        std::string expr, ref;
        if (!c->GetTabelle().empty()) {
            expr = ref = c->GetTabelle() + "." + c->GetFeldName();
            addTable(c->GetTabelle(), c->GetShowDeleted());
        } else {
            ref = c->GetFeldName();
            if (!c->GetParameter().empty())
                ref += "(" + c->GetParameter() + ")";
            expr = ref;
            if (!c->GetAlias().empty())
                expr += " " + c->GetAlias();
        }
        refs.push_back({ref, c->GetTyp()});
        // A repeated expression gets a letter as its alias, counted from the earlier occurrences:
        // three times t.x gives "t.x, t.x b, t.x c".
        const auto seen = std::count(expressions.begin(), expressions.end(), expr);
        expressions.push_back(expr);
        sql += " " + expr + (seen ? " " + std::string(1, static_cast<char>('a' + seen)) : std::string()) + ",";
    }
    // The last comma is there only if a column was written; without the test an empty list would
    // lose the last letter of "select" or "distinct".
    if (!expressions.empty())
        sql.pop_back();
    if (section) {
        const std::string names = section->GetAsString("SEC_TABELLEN");
        for (int i = 1, n = GetSubCount(",", names); i <= n; ++i)
            addTable(TrimEx(GetSubString(i, ",", names)), false);
    }
    if (!from.empty())
        from.pop_back();
    // The query definition's tables as its author wrote them (see above).
    sql += " from " + from;
    bool where = false;
    if (!section || !section->GetAsBoolean("SEC_SHOWDELETED"))
        for (const Table &t : tables) {
            if (t.showDeleted)
                continue;
            TStringList found;
            std::string ignored;
            // The state condition is added only when ListFields succeeds and finds exactly one
            // such field. A table without the column, or one whose fields cannot be read, is left
            // unfiltered.
            if (ListFields(t.name, "zustand", found, ignored) == 0 && found.Count() == 1) {
                sql += where ? " and" : " where";
                sql += " zustand in ('N','I','V','U')";
                where = true;
            }
        }
    if (section && !section->GetAsString("SEC_WHEREKLAUSEL").empty()) {
        sql += (where ? " and " : " where ") + section->GetAsString("SEC_WHEREKLAUSEL");
        where = true;
    }
    // Query-by-example criteria, one pair per column.
    bool any = false;
    for (int i = 0; i < first.Count(); ++i)
        if (!TrimEx(first[i]).empty() || (i < second.Count() && !TrimEx(second[i]).empty()))
            any = true;
    // In OR mode the criteria stand in parentheses, because "and" binds tighter than "or": without
    // them "x and a or b" would let rows through that fail x.
    if (first.Count() > 0 && any) {
        if (!where)
            sql += orMode ? " where(" : " where";
        else
            sql += orMode ? " and (" : " and ";
        bool started = false;
        for (int i = 0; i < first.Count() && i < static_cast<int>(refs.size()); ++i) {
            std::string a = first[i], b = i < second.Count() ? second[i] : std::string();
            if (a.empty() || refs[static_cast<std::size_t>(i)].reference.empty())
                continue;
            const Criteria &c = refs[static_cast<std::size_t>(i)];
            // The keyword and the values go to upper case together, so for type 0 "abc" is
            // compared as 'ABC'.
            if (c.type == 0) {
                a = Upper(a);
                b = Upper(b);
            }
            if (started)
                sql += orMode ? " or" : " and";
            started = true;
            const bool quoted = c.type < 4;
            // A filled second value is read by what the first one holds: "IN" with "1,2" gives "in
            // (1,2)", ">=" with "10" gives ">= 10", and anything else is the lower bound of a
            // "between", as 5 with 10.
            if (!b.empty() && SameTextA(a, "IN")) {
                // The reference as the query definition's author wrote it.
                sql += " " + c.reference + " in (";
                // The comma splits the list before valueText sees the items, so a decimal number
                // in a list has to be typed with a point.
                for (int k = 1, n = GetSubCount(",", b); k <= n; ++k)
                    sql += (k > 1 ? "," : "") + valueText(GetSubString(k, ",", b), quoted);
                sql += ")";
            } else if (!b.empty() && (a == ">" || a == "<" || a == ">=" || a == "<=")) {
                sql += " " + c.reference + " " + a + " " + valueText(b, quoted);
            } else if (!b.empty()) {
                // The reference as the query definition's author wrote it, the values by valueText.
                sql += " " + c.reference + " between " + valueText(a, quoted) + " and " + valueText(b, quoted);
            } else if (a.find("||") != std::string::npos || a.find("&&") != std::string::npos) {
                // "||" is looked for first, and a text is split at one kind of separator only. For
                // a column t.x of type 0, "A*||B" gives " (t.x matches '[Aa]*' or t.x = 'B')",
                // each part choosing its own comparison.
                const bool orParts = a.find("||") != std::string::npos;
                const std::string separator = orParts ? "||" : "&&";
                std::string group;
                std::size_t pos = 0;
                while (true) {
                    const std::size_t next = a.find(separator, pos);
                    const std::string part = a.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
                    const bool pattern = part.find_first_of("*%?_") != std::string::npos && (c.type == 0 || c.type == 1);
                    group += (group.empty() ? "" : (orParts ? " or " : " and ")) +
                             std::string(pattern ? matchesPiece(c, part) : fieldPiece(c, part)).substr(1);
                    if (next == std::string::npos)
                        break;
                    // Both separators are two characters long.
                    pos = next + 2;
                }
                sql += " (" + group + ")";
            } else if (a.find_first_of("*?") == std::string::npos || (c.type != 0 && c.type != 1)) {
                // Types other than 0 and 1 end up here even with a "*" or "?" in the value, as
                // only those two are matched against patterns.
                sql += fieldPiece(c, a);
            } else {
                sql += matchesPiece(c, a);
            }
        }
        if (orMode)
            sql += ")";
    }
    return sql;
}

int TVNTInformix::InternalGetSelect(bool distinct, IVNTDefinition *section, IVNTSelColumns *columns,
                                    const std::string &filter, std::string &sql)
{
    // The caller's flag asks for DISTINCT; the criteria's OR mode has no use without criteria.
    sql = BuildSelect(false, TStringList(), TStringList(), section, columns, distinct);
    // BuildSelect writes its keyword in lower case, which this search relies on to decide whether
    // the filter opens the conditions or joins them.
    if (!TrimEx(filter).empty())
        sql += (sql.find(" where") == std::string::npos ? " where " : " and ") + filter;
    return 0;
}

// ---------------------------------------------------------------------------
// Filter lines

void TVNTInformix::GetSQLOperations(TStringList &ops)
{
    // The number is how many values an operation takes: none for IS NULL, two for BETWEEN. It is
    // stored beside the text in the list.
    static const std::pair<const char *, int> list[] = {
        {"=", 1},  {"LIKE", 1}, {"MATCHES", 1}, {"<", 1},       {"<=", 1},           {"!=", 1},      {">=", 1},
        {">", 1},  {"IN", 1},   {"BETWEEN", 2}, {"NOT IN", 1},  {"NOT BETWEEN", 2},  {"IS NULL", 0}, {"IS NOT NULL", 0},
    };
    ops.Clear();
    for (const auto &[op, values] : list)
        ops.Add(op, values);
}

// Puts link, field, operation and values together in that order. With an unquoted type, "AND",
// "price", "BETWEEN", "1,5" and "3" give "AND price BETWEEN 1.5 AND 3". Empty values are left out,
// which is how IS NULL comes out without an operand.
int TVNTInformix::InternalFilterLine(const TVNTFilterData &line, std::string &sql)
{
    sql.clear();
    if (!line.Link.empty())
        sql += line.Link + " ";
    sql += line.Field + " " + line.Operation + " ";
    const bool quoted = MetaNeedQuotedString(line.FieldType);
    if (!line.Value1.empty()) {
        if (line.OpIndex == TVNTFilterData::opIn || line.OpIndex == TVNTFilterData::opNotIn) {
            sql += "(";
            for (int i = 1, n = GetSubCount(",", line.Value1); i <= n; ++i)
                sql += (i > 1 ? "," : "") + valueText(GetSubString(i, ",", line.Value1), quoted);
            sql += ")";
        } else {
            sql += valueText(line.Value1, quoted);
        }
        // Only the word is added here; the blank after it comes with the second value below.
        if (line.OpIndex == TVNTFilterData::opBetween || line.OpIndex == TVNTFilterData::opNotBetween)
            sql += " AND";
    }
    if (!line.Value2.empty())
        sql += " " + valueText(line.Value2, quoted);
    return 0;
}

// Each line stays an entry of its own, in the order given, since its Link refers to the line
// before it.
int TVNTInformix::InternalFilterText(const std::vector<TVNTFilterData> &lines, TStringList &sql)
{
    sql.Clear();
    for (const TVNTFilterData &l : lines) {
        std::string text;
        InternalFilterLine(l, text);
        sql.Add(text);
    }
    return 0;
}

} // namespace vnt
