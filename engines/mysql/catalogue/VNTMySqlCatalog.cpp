/*
 * Lists what a MySQL server holds (databases, tables, views, columns, indexes, triggers, routines,
 * events, engines, plugins, character sets and collations) and sums table sizes. The Show
 * functions build a statement and hand back its answer as a table whose row 0 holds the column
 * names, with data from row 1 on. The List functions run such a query, find the columns they need
 * and add one line per object, plain or behind a quoted qualifier. They share the engine's session
 * and its current database, so a USE changes what they answer. Text from the caller enters the SQL
 * only through Literal, LikeLiteral or QuoteIdent. Failures come back as engine codes, and info
 * gathers text for the user.
 */
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"
#include "core/VNTTools.h"

#include <algorithm>
#include <set>
#include <cctype>
#include <cstdlib>

namespace vnt::mycat {

namespace {
const char *const kNoSession = "You are not connected to server !";

// Compares byte by byte, so only letters that std::tolower knows in the program's locale lose
// their case.
bool sameNoCase(const std::string &a, const std::string &b)
{
    // The sizes must be compared first: std::equal reads as many bytes of b as a has and would run
    // past the end of a shorter b. The bytes go in as unsigned char because std::tolower is
    // undefined for negative values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// Adds the message to info and hands back what CheckError makes of kMyNotConnected, so a List
// function can return it directly.
int notConnected(TVNTMySqlEngine &e, std::string &info)
{
    info += std::string(kNoSession) + "\n";
    return e.CheckError(kMyNotConnected);
}

// The database a schema condition compares with: names are stored as given and
// compared exactly; none given, the session's current one.
std::string schemaLiteral(TVNTMySqlEngine &e, const std::string &database)
{
    // Both an empty name and the engine's current database end up as a quoted literal, so the
    // result can be pasted straight behind an equals sign.
    return Literal(e, database.empty() ? e.CurrentDatabase() : database);
}

// The server's LIKE test of one candidate against a mask, as the lists use it.
bool serverLike(TVNTMySqlEngine &e, const std::string &candidate, const std::string &mask, std::string &info)
{
    // Each test is a statement of its own on the server, so a masked list costs one round trip per
    // candidate. Both sides are put in lower case first; % and _ in the mask keep their meaning as
    // wildcards.
    TData rows;
    const int rc = e.SendCmdResult("select " + Literal(e, Lower(candidate)) + " LIKE " + Literal(e, Lower(mask)), rows,
                                   info, true);
    // The answer is one cell in row 1, "0" for no match. A failed statement counts as no match
    // too, so the candidate is left out of the list rather than the list failing.
    return rc == 0 && rows.size() > 1 && !rows[1].empty() && rows[1][0] != "0";
}

void addColumn0(const TData &rows, TStringList &list)
{
    // Row 0 is skipped because it holds the column names; an empty table adds nothing.
    for (size_t r = 1; r < rows.size(); ++r)
        if (!rows[r].empty())
            list.Add(rows[r][0]);
}
} // namespace

// Used on the value side wherever the SQL wraps the column in LOWER(), so that both sides of the
// comparison are folded.
std::string Lower(const std::string &text)
{
    std::string r = text;
    std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return r;
}

// Escapes no wildcard itself: a mask passed through here still works as a mask in LIKE. A plain
// name that goes behind LIKE needs LikeLiteral instead.
std::string Literal(TVNTMySqlEngine &e, const std::string &value) { return e.QuoteLiteral(value); }

// For a name that LIKE must take literally.
std::string LikeLiteral(TVNTMySqlEngine &e, const std::string &value)
{
    std::string r;
    for (char c : value) {
        // The wildcard escapes go in before the quoting, which then works on the finished pattern.
        // For example a_b becomes a\_b, which no longer matches axb. The backslash is escaped as
        // well, or one in the name would swallow the character after it.
        if (c == '_' || c == '%' || c == '\\')
            r += '\\';
        r += c;
    }
    return e.QuoteLiteral(r);
}

// Reads a cell by column name. A missing row, an unknown column and a row too short for it all
// give an empty string, so the caller can't tell them from an empty value.
std::string Cell(const TData &rows, size_t row, const std::string &name)
{
    if (rows.empty() || row >= rows.size())
        return {};
    const int c = TVNTMySqlEngine::FindField(name, rows[0]);
    if (c < 0 || static_cast<size_t>(c) >= rows[row].size())
        return {};
    return rows[row][static_cast<size_t>(c)];
}

// Database db1 on host srv gives 'srv'.db1, and an empty qualifier gives ''.db1. The qualifier
// goes in as it stands, with no escaping of quotes inside it.
std::string Qualified(const std::string &qualifier, const std::string &name) { return "'" + qualifier + "'." + name; }

// ---------------------------------------------------------------------------
// Queries

int ShowTables(TVNTMySqlEngine &e, const std::string &database, const std::string &mask, TData &rows,
               std::string &info)
{
    rows.clear();
    const std::string db = database.empty() ? e.CurrentDatabase() : database;
    // Servers up to this version are asked with SHOW TABLE STATUS, later ones through
    // information_schema. The columns of the two answers differ in part: TABLE_TYPE, for one,
    // comes only from the second.
    if (e.ServerVersion() <= 500000000) {
        std::string sql = "SHOW TABLE STATUS FROM " + TVNTMySqlEngine::QuoteIdent(db);
        if (!mask.empty())
            sql += " LIKE " + Literal(e, mask);
        const int rc = e.SendCmdResult(sql, rows, info, true);
        // SHOW TABLE STATUS lists views among the tables and marks them by the comment "VIEW";
        // they are taken out here, as the query below does by TABLE_TYPE. The erase starts behind
        // row 0 to keep the column names.
        if ((rc == 0 || rc == kMyNoMoreRows) && !rows.empty()) {
            const int c = TVNTMySqlEngine::FindField("Comment", rows[0]);
            if (c >= 0)
                rows.erase(std::remove_if(rows.begin() + 1, rows.end(),
                                          [c](const TDataRow &r) {
                                              // A row too short to hold the comment is kept as a
                                              // table.
                                              return static_cast<size_t>(c) < r.size() &&
                                                     sameNoCase(r[static_cast<size_t>(c)], "view");
                                          }),
                           rows.end());
        }
        return rc;
    }
    // `Rows` is a reserved word on MariaDB: the alias is quoted.
    std::string sql = "select TABLE_NAME Name,ENGINE,VERSION,ROW_FORMAT,TABLE_ROWS `Rows`,AVG_ROW_LENGTH,DATA_LENGTH,"
                      "MAX_DATA_LENGTH,INDEX_LENGTH,DATA_FREE,AUTO_INCREMENT,CREATE_TIME,UPDATE_TIME,CHECK_TIME,"
                      "TABLE_COLLATION Collation,CHECKSUM,CREATE_OPTIONS,TABLE_COMMENT Comment,TABLE_TYPE "
                      "from information_schema.TABLES where TABLE_SCHEMA=" +
                      schemaLiteral(e, db) + " and TABLE_TYPE NOT IN ('VIEW','SYSTEM VIEW')";
    // Here the mask is matched without regard to case, since both the column and the mask are in
    // lower case.
    if (!mask.empty())
        sql += " and LOWER(TABLE_NAME) like " + Literal(e, Lower(mask));
    sql += " order by TABLE_NAME";
    return e.SendCmdResult(sql, rows, info, true);
}

// The name is compared whole, not as a mask; an empty one asks for every view of the database.
int ShowViews(TVNTMySqlEngine &e, const std::string &database, const std::string &name, TData &rows,
              std::string &info)
{
    rows.clear();
    // An old server is reported as kMyNotSupported here, while ShowTriggers, ShowRoutines and
    // ShowPlugins answer kMyOk with no rows in the same case.
    if (e.ServerVersion() < kVersionRoutines)
        return kMyNotSupported;
    std::string sql = "SELECT * FROM information_schema.views where table_schema=" + schemaLiteral(e, database);
    if (!name.empty())
        sql += " and LOWER(table_name)=" + Literal(e, Lower(name));
    sql += " order by table_name";
    return e.SendCmdResult(sql, rows, info, true);
}

int ShowFields(TVNTMySqlEngine &e, const std::string &table, const std::string &mask, bool full, TData &rows,
               std::string &info)
{
    // The table is looked up in the session's current database, as the statement names no other.
    // The mask is a LIKE pattern for column names.
    std::string sql = std::string(full ? "SHOW FULL FIELDS FROM " : "SHOW FIELDS FROM ") +
                      TVNTMySqlEngine::QuoteIdent(table);
    if (!mask.empty())
        sql += " LIKE " + Literal(e, mask);
    return e.SendCmdResult(sql, rows, info, true);
}

int ShowIndex(TVNTMySqlEngine &e, const std::string &table, const std::string &index, bool all, TData &rows,
              std::string &info)
{
    const std::string sql = "SHOW INDEX FROM " + TVNTMySqlEngine::QuoteIdent(table);
    // The statement is added to info before it runs, so the text is there even when the server
    // refuses it.
    info += sql + "\n";
    const int rc = e.SendCmdResult(sql, rows, info, true);
    // With all set the answer goes back whole, and the index name is not looked at.
    if (rc != 0 || all || rows.empty())
        return rc;
    const int c = TVNTMySqlEngine::FindField("Key_Name", rows[0]);
    // SHOW INDEX is asked for the whole table and the one index is picked here. An index over
    // three columns keeps three rows. When nothing matches, the column names alone remain, so a
    // caller must look for more than one row, not for an empty table.
    TData kept{rows[0]};
    if (c >= 0)
        for (size_t r = 1; r < rows.size(); ++r)
            if (sameNoCase(rows[r][static_cast<size_t>(c)], index))
                kept.push_back(rows[r]);
    rows = std::move(kept);
    return rc;
}

int ShowTriggers(TVNTMySqlEngine &e, const std::string &mask, TData &rows, std::string &info)
{
    rows.clear();
    // No triggers on such a server is a normal answer: rows stays empty and the caller sees
    // success.
    if (e.ServerVersion() < kVersionRoutines)
        return kMyOk;
    std::string sql = "SHOW TRIGGERS FROM " + TVNTMySqlEngine::QuoteIdent(e.CurrentDatabase());
    if (!mask.empty())
        sql += " LIKE " + Literal(e, mask);
    return e.SendCmdResult(sql, rows, info, true);
}

int ShowTrigger(TVNTMySqlEngine &e, const std::string &table, const std::string &trigger, TData &rows,
                std::string &info)
{
    // LIKE in SHOW TRIGGERS compares the table's name, not the trigger's, so the server narrows by
    // table and the trigger is picked from the rows below. LikeLiteral keeps a table named a_b
    // from bringing in the triggers of axb.
    const int rc = e.SendCmdResult("SHOW TRIGGERS FROM " + TVNTMySqlEngine::QuoteIdent(e.CurrentDatabase()) + " LIKE " +
                                       LikeLiteral(e, table),
                                   rows, info, true);
    if (rc != 0 || rows.empty())
        return rc;
    const int c = TVNTMySqlEngine::FindField("Trigger", rows[0]);
    TData kept{rows[0]};
    // Goes from the last row down to row 1 and stops before the column names: with 3 rows, r is 2
    // and then 1. The result holds at most one trigger, and only the column names when none
    // matches.
    if (c >= 0)
        for (size_t r = rows.size(); r-- > 1;)
            if (sameNoCase(rows[r][static_cast<size_t>(c)], trigger)) {
                kept.push_back(rows[r]);
                break;
            }
    rows = std::move(kept);
    return rc;
}

// Reads the routines of the session's current database. The name is matched whole without regard
// to case, and an empty one asks for all of that kind.
int ShowRoutines(TVNTMySqlEngine &e, bool functions, const std::string &name, TData &rows, std::string &info)
{
    rows.clear();
    if (e.ServerVersion() < kVersionRoutines)
        return kMyOk;
    // The parameter list is a blob in mysql.proc, so it is cast to get text back. The alias keeps
    // the column name param_list, by which ListRoutines finds it.
    std::string sql = "select db,name,type,specific_name,language,sql_data_access,is_deterministic,security_type,"
                      "CAST(param_list as CHAR) param_list,returns,definer,created,modified,sql_mode,comment "
                      "from mysql.proc where type=" +
                      std::string(functions ? "'FUNCTION'" : "'PROCEDURE'") + " and db=" + schemaLiteral(e, "");
    if (!name.empty())
        sql += " and LOWER(name)=" + Literal(e, Lower(name));
    sql += " order by name";
    return e.SendCmdResult(sql, rows, info, true);
}

int ShowEvents(TVNTMySqlEngine &e, TData &rows, std::string &info)
{
    return e.SendCmdResult("select * from information_schema.EVENTS where EVENT_SCHEMA=" + schemaLiteral(e, "") +
                               " order by EVENT_NAME",
                           rows, info, true);
}

// Builds the statement without running it. The first part ends in a blank so that the where clause
// can follow directly.
std::string PluginQuery(TVNTMySqlEngine &e, const std::string &name)
{
    std::string sql = "select PLUGIN_NAME,PLUGIN_VERSION,PLUGIN_STATUS,PLUGIN_TYPE,PLUGIN_TYPE_VERSION,"
                      "PLUGIN_LIBRARY,PLUGIN_LIBRARY_VERSION,PLUGIN_AUTHOR,cast(PLUGIN_DESCRIPTION as CHAR) "
                      "PLUGIN_DESCRIPTION from information_schema.PLUGINS ";
    if (!name.empty())
        sql += "where LOWER(PLUGIN_NAME)=" + Literal(e, Lower(name));
    return sql;
}

int ShowPlugins(TVNTMySqlEngine &e, const std::string &name, TData &rows, std::string &info)
{
    rows.clear();
    if (e.ServerVersion() < kVersionPlugins)
        return kMyOk;
    return e.SendCmdResult(PluginQuery(e, name), rows, info, true);
}

// Counts with count(*), which can take long on a large InnoDB table. A failed statement, a missing
// row and an unreadable number all answer 0, the same as an empty table; only info may tell them
// apart.
long long TableRowCount(TVNTMySqlEngine &e, const std::string &table, std::string &info)
{
    TData rows;
    if (e.SendCmdResult("select count(*) from " + TVNTMySqlEngine::QuoteIdent(table), rows, info, true) != 0 ||
        rows.size() < 2 || rows[1].empty())
        return 0;
    // std::stoll throws on text that is no number or is out of range, and that must not reach the
    // caller.
    try {
        return std::stoll(rows[1][0]);
    } catch (...) {
        return 0;
    }
}

// Adds up an answer with the columns of ShowTables. No rows at all is a success with sizes of 0;
// false means that a needed column is missing, and the sizes are 0 then too.
bool SumTableSizes(const TData &rows, TDatabaseSize &size)
{
    size = {};
    if (rows.empty())
        return true;
    // Engine is optional: without it no table counts as InnoDB, and the free space of each is
    // taken off.
    const int d = TVNTMySqlEngine::FindField("Data_length", rows[0]),
              x = TVNTMySqlEngine::FindField("Index_length", rows[0]),
              f = TVNTMySqlEngine::FindField("Data_free", rows[0]),
              engine = TVNTMySqlEngine::FindField("Engine", rows[0]);
    if (d < 0 || x < 0 || f < 0)
        return false;
    // A value that is not a whole number counts as 0.
    auto number = [](const TDataRow &row, int col) {
        const std::string &text = row[static_cast<size_t>(col)];
        char *end = nullptr;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        // The whole text must be read as a number: "12K" stops at the K and gives 0, as do an
        // empty cell and a negative value.
        return !text.empty() && end && *end == '\0' && v > 0 ? v : 0LL;
    };
    for (size_t r = 1; r < rows.size(); ++r) {
        const TDataRow &row = rows[r];
        // A row shorter than the column names is left out, so the cell reads below stay within the
        // row.
        if (row.size() < rows[0].size())
            continue;
        const long long own = number(row, d) + number(row, x);
        // InnoDB reports the free space of the tablespace in Data_free, which may be shared by
        // many tables, so it is not taken off the single table.
        const bool outside = engine >= 0 && Lower(row[static_cast<size_t>(engine)]) == "innodb";
        size.Total += own;
        // A MyISAM table with 1000 bytes of data, 200 of index and 300 free adds 1200 to Total and
        // 900 to Used. The free space is capped at the table's own size, so Used never drops below
        // 0 for a table.
        size.Used += own - (outside ? 0 : std::min(number(row, f), own));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Lists

int ListDBs(TVNTMySqlEngine &e, const std::string &mask, std::string &info, TStringList &list,
            std::vector<std::string> *names)
{
    // Cleared before the session is looked at, so without a connection the caller gets an empty
    // list and not an old one.
    list.Clear();
    e.InternalCloseDS();
    if (!e.Session())
        return notConnected(e, info);
    // The client library's database list pastes the mask into its statement
    // unescaped; the same statement is built here with an escaped literal.
    // Each line is made once, as its row comes: a server may hold tens of thousands.
    const std::string qualifier = Qualified(e.Host(), "");
    const int rc = e.SendCmdRows(
        "SHOW DATABASES" + (mask.empty() ? std::string() : " LIKE " + Literal(e, mask)),
        [&](const std::string_view *values, int count) {
            // The name is only a view of the row's value; both the line and the entry in names
            // take a copy of its bytes.
            const std::string_view name = count > 0 ? values[0] : std::string_view();
            std::string line;
            line.reserve(qualifier.size() + name.size());
            line.append(qualifier).append(name);
            list.Add(std::move(line));
            if (names)
                names->emplace_back(name);
        },
        info, true);
    // Rows may have been added before the statement failed, so both results are emptied and no
    // partial list goes out. On success names is only appended to, so a caller who wants a fresh
    // one clears it first.
    if (rc != 0) {
        list.Clear();
        if (names)
            names->clear();
        info += e.LastErrorText() + "\n";
        return rc;
    }
    info += "List ok!\n";
    return kMyOk;
}

// In the qualified form the part in front is the table's engine, so table t1 gives 'InnoDB'.t1.
int ListTables(TVNTMySqlEngine &e, const std::string &mask, TStringList &list, bool qualified, std::string &info)
{
    list.Clear();
    TData rows;
    int rc;
    if (e.ServerVersion() <= 500000000) {
        rc = ShowTables(e, "", mask, rows, info);
    } else {
        // Only what the list shows: the status columns make the server open every
        // table, which takes seconds for a large database.
        std::string sql =
            "select TABLE_NAME Name,ENGINE from information_schema.TABLES where TABLE_SCHEMA=" + schemaLiteral(e, "") +
            " and TABLE_TYPE NOT IN ('VIEW','SYSTEM VIEW')";
        if (!mask.empty())
            sql += " and LOWER(TABLE_NAME) like " + Literal(e, Lower(mask));
        sql += " order by TABLE_NAME";
        rc = e.SendCmdResult(sql, rows, info, true);
    }
    // Anything but 0 leaves the list empty, as does an answer without a Name column below.
    if (rc != 0 || rows.empty())
        return rc;
    const int name = TVNTMySqlEngine::FindField("Name", rows[0]);
    const int engine = TVNTMySqlEngine::FindField("Engine", rows[0]);
    if (name < 0)
        return rc;
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::string &n = rows[r][static_cast<size_t>(name)];
        list.Add(qualified ? Qualified(engine >= 0 ? rows[r][static_cast<size_t>(engine)] : "", n) : n);
    }
    return rc;
}

int ListViews(TVNTMySqlEngine &e, const std::string &mask, TStringList &list, bool qualified, std::string &info)
{
    list.Clear();
    if (e.ServerVersion() < kVersionRoutines)
        return kMyNotSupported;
    TData rows;
    int rc;
    // A mask without wildcards is a whole name, or empty for all views, and goes to ShowViews. Any
    // _ counts as a wildcard: v_sales takes the other way and also finds vxsales.
    if (mask.find_first_of("%_") == std::string::npos) {
        rc = ShowViews(e, "", mask, rows, info);
    } else {
        rc = e.SendCmdResult("SELECT * FROM information_schema.views where table_schema=" + schemaLiteral(e, "") +
                                 " and LOWER(table_name) like " + Literal(e, Lower(mask)) + " order by table_name",
                             rows, info, true);
    }
    if (rc != 0 || rows.empty())
        return rc;
    const int name = TVNTMySqlEngine::FindField("Table_Name", rows[0]);
    if (name < 0)
        return rc;
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::string &n = rows[r][static_cast<size_t>(name)];
        // The qualifier is the view's definer, empty when the answer has no such column.
        list.Add(qualified ? Qualified(Cell(rows, r, "Definer"), n) : n);
    }
    return rc;
}

int ListRoutines(TVNTMySqlEngine &e, bool functions, const std::string &mask, TStringList &list, bool qualified,
                 bool withParams, std::string &info)
{
    // Checked before the list is cleared: without a session the caller's list stays as it was.
    if (!e.Session())
        return notConnected(e, info);
    list.Clear();
    if (e.ServerVersion() < kVersionRoutines)
        return kMyOk;
    TData rows;
    // The mask is handed on as a name, so it is compared whole and without regard to case; % and _
    // are plain characters there.
    const int rc = ShowRoutines(e, functions, mask, rows, info);
    list.Clear();
    if (rc != 0 || rows.size() < 2)
        return rc;
    const int name = TVNTMySqlEngine::FindField("Name", rows[0]);
    if (name < 0)
        return rc;
    const int params = TVNTMySqlEngine::FindField("param_list", rows[0]);
    const int definer = TVNTMySqlEngine::FindField("Definer", rows[0]);
    for (size_t r = 1; r < rows.size(); ++r) {
        std::string entry = rows[r][static_cast<size_t>(name)];
        if (withParams && params >= 0) {
            std::string p = rows[r][static_cast<size_t>(params)];
            // A parameter list may run over several lines in its source; line ends become blanks
            // so that an entry stays on one line. A CR LF pair gives two blanks.
            std::replace(p.begin(), p.end(), '\r', ' ');
            std::replace(p.begin(), p.end(), '\n', ' ');
            entry += "(" + p + ")";
        }
        if (qualified)
            entry = Qualified(definer >= 0 ? rows[r][static_cast<size_t>(definer)] : "", entry);
        list.Add(entry);
    }
    return rc;
}

// With a null table the mask goes to the server, where it matches table names. With a table given
// the mask is not used and the rows are filtered here; an empty table name lets every trigger
// through.
int ListTriggers(TVNTMySqlEngine &e, const std::string &mask, const std::string *table, TStringList &list,
                 bool qualified, std::string &info)
{
    if (!e.Session())
        return notConnected(e, info);
    if (!table)
        list.Clear();
    if (e.ServerVersion() < kVersionRoutines)
        return kMyOk;
    TData rows;
    // One table's triggers are picked by name without regard to case: SHOW TRIGGERS
    // LIKE compares table names with the server's case rule.
    const int rc = ShowTriggers(e, table ? std::string() : mask, rows, info);
    list.Clear();
    if (rc != 0 || rows.size() < 2)
        return rc;
    const int trig = TVNTMySqlEngine::FindField("Trigger", rows[0]);
    const int tab = TVNTMySqlEngine::FindField("Table", rows[0]);
    // The Table column is needed only to filter by table; without it an unfiltered list still
    // comes, with nothing behind the colon.
    if (trig < 0 || (table && tab < 0))
        return rc;
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::string t = tab >= 0 ? rows[r][static_cast<size_t>(tab)] : std::string();
        if (table && !table->empty() && !sameNoCase(t, *table))
            continue;
        const std::string &name = rows[r][static_cast<size_t>(trig)];
        // A trigger ins on table orders is listed as ins:orders.
        std::string entry = name + ":" + t;
        // The qualified form is split again by its reader: a part holding ':' is quoted.
        if (qualified)
            entry = Qualified(Cell(rows, r, "Definer"), QuoteEntryPart(name) + ":" + QuoteEntryPart(t));
        list.Add(entry);
    }
    return rc;
}

int ListEvents(TVNTMySqlEngine &e, const std::string &mask, TStringList &list, bool qualified, std::string &info)
{
    list.Clear();
    if (!e.Session())
        return notConnected(e, info);
    TData rows;
    const int rc = ShowEvents(e, rows, info);
    if (rc != 0 || rows.empty())
        return rc;
    const int name = TVNTMySqlEngine::FindField("EVENT_NAME", rows[0]);
    const int definer = TVNTMySqlEngine::FindField("DEFINER", rows[0]);
    // An answer without these columns gives an empty list and success.
    if (name < 0 || definer < 0)
        return kMyOk;
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::string &n = rows[r][static_cast<size_t>(name)];
        // The definer is part of the entry in both forms, as in root@localhost:purge; the
        // qualified form only puts an empty qualifier in front.
        const std::string entry = rows[r][static_cast<size_t>(definer)] + ":" + n;
        if (!mask.empty() && (!serverLike(e, n, mask, info) || !serverLike(e, entry, mask, info)))
            continue;
        list.Add(qualified ? Qualified("", entry) : entry);
    }
    return rc;
}

int ListEngines(TVNTMySqlEngine &e, const std::string &mask, TStringList &list, bool qualified, std::string &info)
{
    list.Clear();
    if (!e.Session())
        return notConnected(e, info);
    TData rows;
    // SHOW ENGINES takes no LIKE clause, so the mask is tested engine by engine.
    const int rc = e.SendCmdResult("SHOW ENGINES", rows, info, true);
    if (rc != 0)
        return rc;
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::string &n = rows[r][0];
        if (!mask.empty() && !serverLike(e, n, mask, info))
            continue;
        list.Add(qualified ? Qualified("", n) : n);
    }
    return rc;
}

int ListPlugins(TVNTMySqlEngine &e, const std::string &mask, TStringList &list, bool qualified, std::string &info)
{
    list.Clear();
    TData rows;
    // As with routines, the mask serves as a whole plugin name; an empty one lists all plugins.
    const int rc = ShowPlugins(e, mask, rows, info);
    if (rc != 0 || rows.empty())
        return rc;
    const int name = TVNTMySqlEngine::FindField("PLUGIN_NAME", rows[0]);
    if (name < 0)
        return kMyOk;
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::string &n = rows[r][static_cast<size_t>(name)];
        // A plugin's qualifier is its author.
        list.Add(qualified ? Qualified(Cell(rows, r, "PLUGIN_AUTHOR"), n) : n);
    }
    return rc;
}

int ListFields(TVNTMySqlEngine &e, const std::string &table, const std::string &mask, TStringList &list,
               std::string &info)
{
    // No table is no error: the list and info are left as they are, and the session is not looked
    // at.
    if (table.empty())
        return kMyOk;
    e.InternalCloseDS();
    if (!e.Session())
        return notConnected(e, info);
    list.Clear();
    TData rows;
    const int rc = ShowFields(e, table, mask, false, rows, info);
    if (rc == 0)
        info += "List ok!\n";
    addColumn0(rows, list);
    return rc;
}

int ListIndexes(TVNTMySqlEngine &e, const std::string &mask, const std::string &table, TStringList &list,
                bool qualified, std::string &info)
{
    list.Clear();
    if (!e.Session())
        return notConnected(e, info);
    TData rows;
    const int rc = ShowIndex(e, table, "", true, rows, info);
    if (rc != 0)
        return rc;
    // SHOW INDEX has a row per indexed column: each index is listed once.
    std::set<std::string> listed;
    for (size_t r = 1; r < rows.size(); ++r) {
        // SHOW INDEX has the table in column 0 and the index name in column 2; they are read by
        // position, so a shorter row is skipped.
        if (rows[r].size() < 3)
            continue;
        const std::string &n = rows[r][2];
        // Noting the name before the mask is tested means an index over three columns costs one
        // LIKE test on the server, not three.
        if (!listed.insert(n).second)
            continue;
        if (!mask.empty() && !serverLike(e, n, mask, info))
            continue;
        list.Add(qualified ? Qualified(rows[r][0], n) : n);
    }
    return rc;
}

int ListCharacterSets(TVNTMySqlEngine &e, TStringList &list, std::string &info)
{
    list.Clear();
    TData rows;
    const std::string sql = "SHOW CHARACTER SET";
    info += sql + "\n";
    const int rc = e.SendCmdResult(sql, rows, info, true);
    // The column name is only a check that the answer has the expected form; the values are then
    // taken from column 0, where SHOW CHARACTER SET has the name. Otherwise the list stays empty
    // while rc still says how the statement went.
    if (rc == 0 && !rows.empty() && TVNTMySqlEngine::FindField("Charset", rows[0]) >= 0)
        addColumn0(rows, list);
    return rc;
}

int ListCollations(TVNTMySqlEngine &e, TStringList &list, std::string &info)
{
    list.Clear();
    TData rows;
    const std::string sql = "SHOW COLLATION";
    info += sql + "\n";
    const int rc = e.SendCmdResult(sql, rows, info, true);
    // Works like ListCharacterSets: Collation is the first column of this answer, so addColumn0
    // picks the collation names.
    if (rc == 0 && !rows.empty() && TVNTMySqlEngine::FindField("Collation", rows[0]) >= 0)
        addColumn0(rows, list);
    return rc;
}

} // namespace vnt::mycat
