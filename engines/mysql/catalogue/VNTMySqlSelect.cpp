// Select builders of the MySQL connection: the filter dialog's WHERE lines and a
// whole SELECT from a stored selection definition.
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTSelColumn.h"
#include "core/interfaces/IVNTSelColumns.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"
#include "engines/mysql/catalogue/VNTMySqlRules.h"
#include "engines/mysql/connection/VNTMySqlTypes.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"

#include <algorithm>
#include <cctype>

namespace vnt {

namespace {

// Turns filter lines and stored selection definitions into SQL text. A filter line becomes one
// fragment: link word, quoted field, operator, then values that each pass through the same
// number-or-literal choice. The whole SELECT is assembled in one string, clause by clause, while a
// table list grows on the side: the columns add to it first, then the definition's own table
// names, and the FROM clause and the deleted-row conditions are both read from it afterwards.
std::string trim(const std::string &t) { return TrimEx(t); }

} // namespace

// A value of the filter: a literal for text types, the number itself for numeric
// ones; a numeric column's value that is no number still travels as a literal.
std::string TVNTMySql::FilterValue(const std::string &value, bool quoted)
{
    // Text enters the statement unchanged only past this test: for a numeric field 12 stays 12,
    // while abc goes through QuoteLiteral.
    if (!quoted && myrules::IsNumber(value))
        return value;
    return QuoteLiteral(value);
}

// Builds one fragment, replacing what sql held. Link and Operation are copied as they stand; the
// field and the values are quoted as needed. With an empty Value1 the operator stands alone, which
// suits one that takes no operand.
int TVNTMySql::InternalFilterLine(const TVNTFilterData &line, std::string &sql)
{
    sql.clear();
    const bool quoted = mysqltypes::NeedQuotedString(line.FieldType);
    if (!line.Link.empty())
        sql += line.Link + " ";
    sql += QuoteIdent(line.Field) + " " + line.Operation + " ";
    if (!line.Value1.empty()) {
        if (line.OpIndex == TVNTFilterData::opIn || line.OpIndex == TVNTFilterData::opNotIn) {
            // Members written as literals ('a"b','c', as an ENUM's or SET's) are read
            // by the lexer; any other text is split at its commas.
            std::vector<std::string> items;
            // The comma split is the fallback and counts parts from 1: for a numeric field, 1,2,x
            // ends as 1 and 2 bare and x as a literal.
            if (!Dialect().ReadLiteralList(line.Value1, items))
                for (int i = 1, n = GetSubCount(",", line.Value1); i <= n; ++i)
                    items.push_back(GetSubString(i, ",", line.Value1));
            sql += "(";
            for (std::size_t i = 0; i < items.size(); ++i)
                sql += (i ? "," : "") + FilterValue(items[i], quoted);
            sql += ")";
        } else {
            sql += FilterValue(line.Value1, quoted);
            // Only the AND is written here; the upper bound follows from Value2 below, so 3 and 7
            // give "3 AND 7".
            if (line.OpIndex == TVNTFilterData::opBetween || line.OpIndex == TVNTFilterData::opNotBetween)
                sql += " AND";
        }
    }
    if (!line.Value2.empty())
        sql += " " + FilterValue(line.Value2, quoted);
    return kMyOk;
}

int TVNTMySql::InternalFilterText(const std::vector<TVNTFilterData> &lines, TStringList &sql)
{
    sql.Clear();
    int result = kMyOk;
    for (const TVNTFilterData &l : lines) {
        std::string text;
        const int rc = InternalFilterLine(l, text);
        // A failing line adds no text but does not end the loop; the last failing code is what the
        // caller gets.
        if (rc != 0)
            result = rc;
        else
            sql.Add(text);
    }
    return result;
}

// A null section or null columns is accepted and leaves out the parts that come from it.
int TVNTMySql::InternalGetSelect(bool orMode, IVNTDefinition *section, IVNTSelColumns *columns,
                                 const std::string &filter, std::string &sql)
{
    (void)orMode;
    sql = "select";
    if (section && section->GetAsBoolean("SEC_DISTINCT"))
        sql += " distinct";
    struct Table {
        std::string name;
        bool showDeleted;
    };
    std::vector<Table> tables;
    auto addTable = [&](const std::string &name, bool showDeleted) {
        if (name.empty())
            return;
        // The first mention of a table wins, its showDeleted included: a table added by a column
        // keeps that flag when SEC_TABELLEN names it again.
        for (const Table &t : tables)
            if (t.name == name)
                return;
        tables.push_back({name, showDeleted});
    };
    std::vector<std::string> entries;
    const int count = columns ? columns->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        Ref<IVNTSelColumn> c = columns->GetColItems(i);
        if (!c)
            continue;
        std::string expr;
        std::string entry;
        if (!c->GetTabelle().empty()) {
            expr = c->GetTabelle() + "." + c->GetFeldName();
            addTable(c->GetTabelle(), c->GetShowDeleted());
            entry = expr;
        } else {
            expr = c->GetFeldName();
            // A parameter makes the name a call: count with id gives count(id). The alias is read
            // only in this branch, for columns without a table.
            if (!c->GetParameter().empty())
                expr += "(" + c->GetParameter() + ")";
            entry = c->GetAlias().empty() ? expr : expr + " " + c->GetAlias();
        }
        // A repeated entry is told apart by a letter alias in place of its own.
        if (std::find(entries.begin(), entries.end(), entry) != entries.end())
            for (char letter = 'b'; letter <= 'z'; ++letter) {
                const std::string candidate = expr + " " + letter;
                if (std::find(entries.begin(), entries.end(), candidate) == entries.end()) {
                    entry = candidate;
                    break;
                }
            }
        entries.push_back(entry);
        sql += " " + entry + ",";
    }
    // Without entries the string ends in a keyword, not a comma, so nothing may be cut.
    if (!entries.empty())
        sql.pop_back();
    if (section) {
        const std::string names = section->GetAsString("SEC_TABELLEN");
        for (int i = 1, n = GetSubCount(",", names); i <= n; ++i)
            addTable(trim(GetSubString(i, ",", names)), false);
    }
    sql += " from ";
    for (size_t i = 0; i < tables.size(); ++i)
        sql += (i ? "," : "") + tables[i].name;
    bool where = false;
    auto condition = [&](const std::string &text) {
        // The first condition opens the WHERE clause, later ones are joined to it with "and".
        sql += where ? " and " : " where ";
        sql += text;
        where = true;
    };
    if (section && !section->GetAsBoolean("SEC_SHOWDELETED"))
        for (const Table &t : tables) {
            if (t.showDeleted)
                continue;
            TStringList found;
            // Qualified: with two such tables a bare column name would be ambiguous.
            if (mycat::ListFields(*this, t.name, "zustand", found, Info()) == 0 && found.Count() == 1)
                condition(t.name + ".zustand in ('N','I','V','U')");
        }
    if (section && !section->GetAsString("SEC_WHEREKLAUSEL").empty())
        condition(section->GetAsString("SEC_WHEREKLAUSEL"));
    if (!trim(filter).empty())
        condition(filter);
    return kMyOk;
}

} // namespace vnt
