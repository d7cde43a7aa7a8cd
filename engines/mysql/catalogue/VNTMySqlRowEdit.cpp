// Writing result rows back: the key that identifies a row, and values that the
// server shows otherwise than it compares them.
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>

namespace vnt {

int TVNTMySql::RowKeyColumns(const std::string &database, const std::string &table,
                             std::vector<std::string> &columns)
{
    WriteGuard g(Lock());
    Info().clear();
    columns.clear();
    TData rows;
    // Named with its database where one is given: no session's current database is changed for it.
    const std::string sql = "SHOW INDEX FROM " + TMySqlDialect::QuoteQualified(database, table);
    Info() += sql + "\n";
    const int rc = SendCmdResult(sql, rows, Info(), true);
    if (rc != 0 || rows.empty())
        return rc;
    struct TKey {
        bool Usable = true;
        std::map<int, std::string> Columns; // by position in the key
    };
    std::map<std::string, TKey> unique;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (mycat::Cell(rows, r, "Non_unique") != "0")
            continue;
        TKey &k = unique[mycat::Cell(rows, r, "Key_name")];
        k.Columns[std::atoi(mycat::Cell(rows, r, "Seq_in_index").c_str())] = mycat::Cell(rows, r, "Column_name");
        // A column that may be NULL, or a key over a prefix, does not tell rows apart.
        if (mycat::Cell(rows, r, "Null") == "YES" || !mycat::Cell(rows, r, "Sub_part").empty() ||
            mycat::Cell(rows, r, "Column_name").empty())
            k.Usable = false;
    }
    auto take = [&](const TKey &k) {
        for (const auto &[position, name] : k.Columns)
            columns.push_back(name);
    };
    if (auto primary = unique.find("PRIMARY"); primary != unique.end() && primary->second.Usable) {
        take(primary->second);
        return kMyOk;
    }
    for (const auto &[name, k] : unique)
        if (k.Usable) {
            take(k);
            break;
        }
    return kMyOk;
}

bool TVNTMySql::ShownValueCondition(const std::string &quotedColumn, int typeCode, const std::string &shown,
                                   std::string &condition)
{
    switch (typeCode & 0xFF) {
    case 4: // FLOAT
    case 5: // DOUBLE
        // Shown rounded to the digits the server writes: compared in that same form.
        condition = "CAST(" + quotedColumn + " AS CHAR)=" + QuoteLiteral(shown);
        return true;
    case 16: { // BIT, shown as its bytes
        if (shown.empty() || shown.size() > 8)
            return false;
        std::uint64_t value = 0;
        for (unsigned char c : shown)
            value = (value << 8) | c;
        condition = quotedColumn + "=" + std::to_string(value);
        return true;
    }
    default:
        return false;
    }
}

bool TVNTMySql::CellText(int typeCode, std::string_view value, std::string &text)
{
    // BIT(M) arrives as its (M + 7) / 8 bytes, the highest first.
    if ((typeCode & 0xFF) != 16 || value.size() > 8)
        return false;
    std::uint64_t number = 0;
    for (const unsigned char c : value)
        number = (number << 8) | c;
    text = std::to_string(number);
    return true;
}

int TVNTMySql::SerialColumn(const std::string &database, const std::string &table, std::string &column)
{
    WriteGuard g(Lock());
    Info().clear();
    column.clear();
    TData rows;
    // Named with its database where one is given: no session's current database is changed for it.
    const int rc =
        SendCmdResult("SHOW COLUMNS FROM " + TMySqlDialect::QuoteQualified(database, table), rows, Info(), true);
    if (rc != 0)
        return rc;
    for (std::size_t r = 1; r < rows.size(); ++r)
        if (mycat::Cell(rows, r, "Extra").find("auto_increment") != std::string::npos) {
            column = mycat::Cell(rows, r, "Field");
            break;
        }
    return kMyOk;
}

bool TVNTMySql::IsTemporaryTable(const std::string &database, const std::string &table)
{
    WriteGuard g(Lock());
    Info().clear();
    // The server's own views answer as temporary tables there.
    std::string db = database.empty() ? CurrentDatabase() : database;
    std::transform(db.begin(), db.end(), db.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (db == "information_schema")
        return false;
    TData rows;
    // The catalogue does not list a session's temporary tables; its own SHOW CREATE says so.
    if (SendCmdResult("SHOW CREATE TABLE " + TMySqlDialect::QuoteQualified(database, table), rows, Info(), true) != 0 ||
        rows.size() < 2 || rows[1].size() < 2)
        return false;
    return rows[1][1].rfind("CREATE TEMPORARY TABLE", 0) == 0;
}

int TVNTMySql::GeneratedColumns(const std::string &database, const std::string &table,
                                std::vector<std::string> &columns)
{
    WriteGuard g(Lock());
    Info().clear();
    columns.clear();
    TData rows;
    // Named with its database where one is given: no session's current database is changed for it.
    const int rc =
        SendCmdResult("SHOW COLUMNS FROM " + TMySqlDialect::QuoteQualified(database, table), rows, Info(), true);
    if (rc != 0)
        return rc;
    // "VIRTUAL GENERATED", "STORED GENERATED", "PERSISTENT GENERATED".
    for (std::size_t r = 1; r < rows.size(); ++r) {
        std::string extra = mycat::Cell(rows, r, "Extra");
        std::transform(extra.begin(), extra.end(), extra.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (extra.find("GENERATED") != std::string::npos)
            columns.push_back(mycat::Cell(rows, r, "Field"));
    }
    return kMyOk;
}

std::string TVNTMySql::SessionLiteral(const std::string &value)
{
    // Escaped by the client library for this session's mode: under NO_BACKSLASH_ESCAPES
    // a backslash stays one, and the quote is doubled.
    WriteGuard g(Lock());
    return QuoteLiteral(value);
}

bool TVNTMySql::SessionInTransaction()
{
    if (GetTxIsActive())
        return true;
    WriteGuard g(Lock());
    Info().clear();
    TData rows;
    // A transaction begun by a statement of the user's is known to the server only.
    if (SendCmdResult("SELECT @@in_transaction", rows, Info(), true) != 0 || rows.size() < 2 || rows[1].empty())
        return false;
    return rows[1][0] == "1";
}

} // namespace vnt
