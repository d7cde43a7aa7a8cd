// Whether an object put back from its debug version is the one the server held
// before: its catalogue rows, column by column, against the ones kept when the
// debug version was made.
#include "core/VNTTools.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/debug/VNTMySqlDebugRows.h"

#include <map>
#include <vector>

namespace vnt {

namespace mydebugsame {

// Columns that a put-back changes by its nature: when the object was made, last
// changed or last run.
bool changesWithEveryCreate(const std::string &column)
{
    for (const char *c : {"CREATED", "LAST_ALTERED", "LAST_EXECUTED", "MODIFIED"})
        if (SameTextAscii(column, c))
            return true;
    return false;
}

std::map<std::string, std::string> catalogueFields(const std::string &row)
{
    std::map<std::string, std::string> fields;
    for (std::size_t b = 0; b < row.size();) {
        std::size_t e = row.find('\n', b);
        if (e == std::string::npos)
            e = row.size();
        const std::string line = row.substr(b, e - b);
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        b = e + 1;
    }
    return fields;
}

} // namespace mydebugsame

int TVNTMySql::DebugCatalogueRow(const std::string &kind, const std::string &name, std::string &row)
{
    row.clear();
    std::string object = name;
    if (kind == kind::DBEvent) {
        std::string definer;
        if (const int found = EventOfEntry(name, definer, object); found != 0)
            return found;
    }
    const std::string named = QuoteLiteral(object);
    struct Source {
        const char *schema, *table;
        std::string where;
    };
    std::vector<Source> sources;
    if (kind == kind::DBEvent) {
        sources = {{"information_schema", "EVENTS", "EVENT_SCHEMA=DATABASE() AND EVENT_NAME=" + named},
                   {"mysql", "event", "db=DATABASE() AND name=" + named}};
    } else if (kind == kind::Trigger) {
        sources = {{"information_schema", "TRIGGERS", "TRIGGER_SCHEMA=DATABASE() AND TRIGGER_NAME=" + named}};
    } else {
        const std::string type = kind == kind::FuncProc ? "'FUNCTION'" : "'PROCEDURE'";
        // One of two fixed words, the name the literal above.
        sources = {{"information_schema", "ROUTINES",
                    // as above
                    "ROUTINE_SCHEMA=DATABASE() AND ROUTINE_TYPE=" + type + " AND ROUTINE_NAME=" + named},
                   // as above
                   {"mysql", "proc", "db=DATABASE() AND type=" + type + " AND name=" + named}};
    }
    for (const Source &s : sources) {
        // The server's own columns; a table the account cannot see (the server's
        // routine table) lists none and is not compared.
        TData columns;
        if (const int rc = DebugQuery(std::string("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                                                  "TABLE_SCHEMA='") +
                                          s.schema + "' AND TABLE_NAME='" + s.table + "' ORDER BY ORDINAL_POSITION",
                                      columns))
            return rc;
        std::vector<std::string> names;
        std::string select;
        for (std::size_t r = 1; r < columns.size(); ++r) {
            if (columns[r].empty() || mydebugsame::changesWithEveryCreate(columns[r][0]))
                continue;
            names.push_back(columns[r][0]);
            // In hex, so that every session reads the same bytes; NULL apart from empty.
            select += (select.empty() ? "" : ",") + std::string("IFNULL(CONCAT('x',HEX(") + QuoteIdent(columns[r][0]) +
                      ")),'n')";
        }
        if (names.empty())
            continue;
        TData rows;
        // The columns quoted above; the tables and conditions the program's own, as above.
        if (const int rc = DebugQuery("SELECT " + select + " FROM " + s.schema + "." + s.table + " WHERE " + s.where, rows))
            return rc;
        if (rows.size() < 2)
            continue;
        for (std::size_t c = 0; c < names.size() && c < rows[1].size(); ++c)
            row += std::string(s.table) + "." + names[c] + "=" + rows[1][c] + "\n";
    }
    return 0;
}

std::string TVNTMySql::DebugCatalogueDifference(const std::string &kept, const std::string &now)
{
    const std::map<std::string, std::string> before = mydebugsame::catalogueFields(kept),
                                             after = mydebugsame::catalogueFields(now);
    std::string differ;
    for (const auto &[column, value] : before) {
        const auto it = after.find(column);
        if (it == after.end() || it->second != value)
            differ += (differ.empty() ? "" : ", ") + column;
    }
    return differ;
}

// The column for the kept catalogue rows, which a repository made before lacks.
int TVNTMySql::DebugEnsureCatalogueColumn()
{
    TData rows;
    int rc = DebugQuery("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() AND "
                        "TABLE_NAME='vnt_tab9' AND COLUMN_NAME='feld_7'",
                        rows);
    if (rc == 0 && mysqldebug::FirstValue(rows) == "0")
        rc = DebugRun("ALTER TABLE vnt_tab9 ADD feld_7 LONGTEXT CHARACTER SET ascii");
    return rc;
}

} // namespace vnt
