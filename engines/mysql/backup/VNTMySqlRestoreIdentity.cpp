// The identities a restore's journal records and its reader compares (see the header).
#include "engines/mysql/backup/VNTMySqlRestoreIdentity.h"

#include "engines/mysql/VNTMySql.h"

#include <algorithm>
#include <string_view>

namespace vnt::mybackup {

namespace {

constexpr int kUnknownSystemTable = 1109; // the server's ER_UNKNOWN_TABLE: no such dictionary view

// The first column of each row, or the rows whole, of a query on `conn`; the
// server's words in `error` when it fails.
bool identityRows(TVNTMySql &conn, const std::string &sql, TData &rows, std::string &error, int *code = nullptr)
{
    std::string info;
    const int rc = Quietly(conn, [&] { return conn.SendCmdResult(sql, rows, info, false); });
    if (code)
        *code = rc;
    if (rc != 0)
        error = conn.LastErrorText();
    return rc == 0;
}

std::string fromHex(const std::string &hex)
{
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 0;
    };
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
    return bytes;
}

std::string lowered(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// A dictionary name "db/table", or "db/table#P#part" of one partition: the
// table's part.
std::string dictionaryTable(const std::string &rest)
{
    for (const char *mark : {"#P#", "#p#"})
        if (const size_t at = rest.find(mark); at != std::string::npos)
            return rest.substr(0, at);
    return rest;
}

// Per kind: the catalogue's view, the columns of its schema and name (and a
// trigger's table), and what the print hashes. Hashed by the server: the
// print's bytes do not depend on the session's character sets.
struct TPrintSource {
    const char *kind, *from, *schema, *name, *table, *hashed;
};
constexpr TPrintSource kPrintSources[] = {
    {"VIEW", "information_schema.VIEWS", "TABLE_SCHEMA", "TABLE_NAME", nullptr,
     "VIEW_DEFINITION, CHECK_OPTION, DEFINER, SECURITY_TYPE, ALGORITHM, CHARACTER_SET_CLIENT, COLLATION_CONNECTION"},
    {"PROCEDURE", "information_schema.ROUTINES", "ROUTINE_SCHEMA", "ROUTINE_NAME", nullptr,
     "ROUTINE_TYPE, ROUTINE_DEFINITION, DTD_IDENTIFIER, CREATED, LAST_ALTERED, DEFINER, SQL_MODE, SECURITY_TYPE, "
     "CHARACTER_SET_CLIENT, COLLATION_CONNECTION, DATABASE_COLLATION"},
    {"FUNCTION", "information_schema.ROUTINES", "ROUTINE_SCHEMA", "ROUTINE_NAME", nullptr,
     "ROUTINE_TYPE, ROUTINE_DEFINITION, DTD_IDENTIFIER, CREATED, LAST_ALTERED, DEFINER, SQL_MODE, SECURITY_TYPE, "
     "CHARACTER_SET_CLIENT, COLLATION_CONNECTION, DATABASE_COLLATION"},
    {"TRIGGER", "information_schema.TRIGGERS", "EVENT_OBJECT_SCHEMA", "TRIGGER_NAME", "EVENT_OBJECT_TABLE",
     "EVENT_OBJECT_TABLE, EVENT_MANIPULATION, ACTION_TIMING, ACTION_STATEMENT, CREATED, DEFINER, SQL_MODE, "
     "CHARACTER_SET_CLIENT, COLLATION_CONNECTION"},
};

// The program's fixed columns around the quoted schema, name and table.
std::string printQuery(TVNTMySql &conn, const TPrintSource &s, const std::string &database, const std::string *name,
                       const std::string &table)
{
    std::string sql = std::string("SELECT HEX(") + s.name + "), MD5(CONCAT_WS(0x1f, " + s.hashed + ")) FROM " + s.from +
                      " WHERE " + s.schema + "=" + conn.QuoteLiteral(database);
    if (std::string_view(s.from) == "information_schema.ROUTINES")
        sql += std::string(" AND ROUTINE_TYPE='") + s.kind + "'";
    if (name)
        sql += std::string(" AND ") + s.name + "=" + conn.QuoteLiteral(*name);
    if (s.table && !table.empty())
        sql += std::string(" AND ") + s.table + "=" + conn.QuoteLiteral(table);
    return sql;
}

} // namespace

std::string ObjectPrint(TVNTMySql &conn, const std::string &kind, const std::string &database, const std::string &name,
                        const std::string &table)
{
    for (const TPrintSource &s : kPrintSources) {
        if (kind != s.kind)
            continue;
        TData rows;
        std::string error;
        if (!identityRows(conn, printQuery(conn, s, database, &name, table), rows, error))
            return "?";
        // The server compares the name as it compares such names; of two
        // that differ in case only, the one of these bytes.
        for (size_t i = 1; i < rows.size(); ++i)
            if (rows[i].size() >= 2 && (rows.size() == 2 || fromHex(rows[i][0]) == name))
                return rows[i][1];
        return {};
    }
    return "?";
}

bool ObjectPrints(TVNTMySql &conn, const std::string &database,
                  std::map<std::pair<std::string, std::string>, std::string> &prints)
{
    for (const TPrintSource &s : kPrintSources) {
        TData rows;
        std::string error;
        if (!identityRows(conn, printQuery(conn, s, database, nullptr, {}), rows, error))
            return false;
        for (size_t i = 1; i < rows.size(); ++i)
            if (rows[i].size() >= 2)
                prints[{s.kind, fromHex(rows[i][0])}] = rows[i][1];
    }
    return true;
}

std::string ServerIdentity(TVNTMySql &conn)
{
    TData rows;
    std::string error;
    if (!conn.Session() ||
        !identityRows(conn,
                      "SHOW GLOBAL VARIABLES WHERE Variable_name IN ('server_uuid', 'server_uid', 'hostname', "
                      "'port', 'datadir')",
                      rows, error))
        return {};
    std::map<std::string, std::string> v;
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].size() >= 2)
            v[lowered(rows[i][0])] = rows[i][1];
    if (!v["server_uuid"].empty())
        return "uuid:" + v["server_uuid"];
    // MariaDB's id is made from the machine and the port; its data folder
    // tells two servers of one machine apart.
    if (!v["server_uid"].empty())
        return "uid:" + v["server_uid"] + "|" + v["datadir"];
    if (v["hostname"].empty() && v["datadir"].empty())
        return {};
    return "host:" + v["hostname"] + "|" + v["port"] + "|" + v["datadir"];
}

bool IdentityKnown(const std::string &identity)
{
    return !identity.empty() && identity.back() != '@' && identity.back() != ':';
}

TTableIdentities ReadTableIdentities(TVNTMySql &conn, const std::string &database, const std::vector<std::string> &tables)
{
    TTableIdentities out;
    std::string in;
    for (const auto &t : tables)
        in += (in.empty() ? "" : ",") + conn.QuoteLiteral(t);
    // Each table's engine, its making time and its name as the engine's files
    // spell it (the dictionary's names are spelt so).
    TData rows;
    if (!identityRows(conn,
                      "SELECT TABLE_NAME, IFNULL(ENGINE, ''), IFNULL(CREATE_TIME, ''), HEX(CONVERT(TABLE_NAME USING "
                      "filename)), HEX(CONVERT(TABLE_SCHEMA USING filename)) FROM information_schema.TABLES WHERE "
                      "TABLE_SCHEMA=" + conn.QuoteLiteral(database) + " AND TABLE_TYPE<>'VIEW'" +
                          (tables.empty() ? std::string() : " AND TABLE_NAME IN (" + in + ")"),
                      rows, out.error)) {
        out.ok = false;
        return out;
    }
    std::map<std::string, std::string> byFileName; // the engine's spelling -> table
    std::string fileDatabase;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].size() < 5)
            continue;
        const std::string &name = rows[i][0], &engine = rows[i][1];
        if (lowered(engine) == "innodb") {
            byFileName[fromHex(rows[i][3])] = name;
            fileDatabase = fromHex(rows[i][4]);
            out.of[name] = "innodb:";
        } else {
            out.of[name] = engine + "@" + rows[i][2];
        }
    }
    if (byFileName.empty())
        return out;
    // InnoDB's ids, from its dictionary: MariaDB and MySQL 5.7 name it
    // INNODB_SYS_TABLES, MySQL 8 INNODB_TABLES.
    std::string pattern;
    for (char c : fileDatabase)
        pattern += c == '_' || c == '%' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    pattern += "/%";
    TData ids;
    int code = 0;
    bool read = false;
    for (const char *view : {"INNODB_SYS_TABLES", "INNODB_TABLES"}) {
        ids.clear();
        read = identityRows(conn,
                            std::string("SELECT NAME, TABLE_ID FROM information_schema.") + view +
                                " WHERE NAME LIKE " + conn.QuoteLiteral(pattern) + " ORDER BY TABLE_ID",
                            ids, out.error, &code);
        if (read || code != kUnknownSystemTable)
            break;
    }
    if (!read) {
        // The tables stand; which ones InnoDB's are cannot be told.
        for (auto &[table, identity] : out.of)
            if (identity == "innodb:")
                identity = "?";
        out.ok = false;
        return out;
    }
    std::map<std::string, std::string> lowerFileName;
    for (const auto &[file, name] : byFileName)
        lowerFileName[lowered(file)] = name;
    for (size_t i = 1; i < ids.size(); ++i) {
        if (ids[i].size() < 2 || ids[i][0].size() <= fileDatabase.size())
            continue;
        const std::string file = dictionaryTable(ids[i][0].substr(fileDatabase.size() + 1));
        // A server that keeps names in lower case spells its files so.
        const std::string *name = nullptr;
        if (const auto exact = byFileName.find(file); exact != byFileName.end())
            name = &exact->second;
        else if (const auto lower = lowerFileName.find(lowered(file)); lower != lowerFileName.end())
            name = &lower->second;
        if (!name)
            continue;
        std::string &identity = out.of[*name];
        identity += (identity.back() == ':' ? "" : ",") + ids[i][1];
    }
    return out;
}

TDatabaseContents ReadDatabaseContents(TVNTMySql &conn, const std::string &database)
{
    TDatabaseContents out;
    TData rows;
    const std::string db = conn.QuoteLiteral(database);
    if (!identityRows(conn, "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=" + db, rows, out.error) ||
        rows.size() < 2 || rows[1].empty()) {
        out.ok = false;
        return out;
    }
    out.stands = rows[1][0] != "0";
    if (!out.stands)
        return out;
    TTableIdentities tables = ReadTableIdentities(conn, database);
    // Without InnoDB's ids its tables are known by name ("?").
    out.tables = std::move(tables.of);
    if (!tables.ok && out.tables.empty()) {
        out.ok = false;
        out.error = tables.error;
        return out;
    }
    rows.clear();
    if (!identityRows(conn,
                      "SELECT 'VIEW', TABLE_NAME FROM information_schema.TABLES WHERE TABLE_TYPE='VIEW' AND "
                      "TABLE_SCHEMA=" + db + " UNION ALL SELECT ROUTINE_TYPE, ROUTINE_NAME FROM "
                      "information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" + db + " UNION ALL SELECT 'EVENT', "
                      "EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + db + " UNION ALL SELECT "
                      "'TRIGGER', TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + db,
                      rows, out.error)) {
        out.ok = false;
        return out;
    }
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].size() >= 2)
            out.objects.insert({rows[i][0], rows[i][1]});
    return out;
}

} // namespace vnt::mybackup
