// Type texts of result descriptions, type names to type codes, the system-table
// and view tests and the row counts of the Informix connection.
#include "engines/informix/catalogue/VNTIfxCatalog.h"

#include "core/VNTTools.h"
#include "core/interfaces/IVNTDetailData.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/connection/VNTIfxTypes.h"
#include "engines/informix/VNTInformix.h"

#include <cstring>
#include <utility>

namespace vnt {

using namespace ifxcat;

// The extended id decides first, so a type recognised by it keeps its name whatever typeCode says.
// Otherwise the client library is asked, and DBConstToColType steps in only when there is no API
// object or the library gave null or an empty text.
std::string TVNTInformix::TypeToString(int typeCode, int xid)
{
    std::string text;
    switch (xid) {
    case ifxtypes::XidLVarChar:
        return "LVARCHAR";
    case ifxtypes::XidBoolean:
        return "BOOLEAN";
    case ifxtypes::XidBlob:
        return "BLOB";
    case ifxtypes::XidClob:
        return "CLOB";
    default:
        break;
    }
    if (m_api) {
        // Only the low byte names the type; anything carried above it must not influence the
        // lookup. The null test is needed because a std::string cannot be assigned from a null
        // pointer.
        if (const char *name = m_api->rtypname(typeCode & 0xFF))
            text = name;
    }
    if (text.empty())
        DBConstToColType(typeCode & 0xFF, text);
    return text;
}

std::string TVNTInformix::TypeToFieldType(int typeCode, int length, int xid)
{
    const int base = typeCode & 0xFF;
    int l = length;
    // The described length of a fixed character type counts the terminating
    // byte; VARCHAR lengths hold maximum and minimum and count none.
    if (IsStringType(typeCode, xid) && base != 13 && base != 16 && l > 0)
        --l;
    std::string text = TypeToString(typeCode, xid);
    // The length packs two values: 2050 is 8 * 256 + 2, so precision 8 and scale 2.
    auto precisionScale = [](int len, int &p, int &s) {
        p = len / 256;
        s = len % 256;
    };
    // LVARCHAR is recognised by its extended id, so the switch on the base code is skipped;
    // otherwise a second size part could be appended.
    if (xid == ifxtypes::XidLVarChar)
        text += "(" + std::to_string(l) + ")";
    else
        switch (base) {
        case 0: case 15: case 43:
            text += "(" + std::to_string(l) + ")";
            break;
        case 5: {
            int p = 0, s = 0;
            precisionScale(l, p, s);
            // Scale 255 stands for no fixed scale, so 4351 (16 * 256 + 255) gives "(16)". Scale 0
            // is dropped too: 2048 gives "(8)".
            text += s == 255 || s <= 0 ? "(" + std::to_string(p) + ")"
                                       : "(" + std::to_string(p) + "," + std::to_string(s) + ")";
            break;
        }
        case 8: {
            // MONEY keeps its scale whatever it is (the catalogue stores it as for DECIMAL).
            int p = 0, s = 0;
            precisionScale(l, p, s);
            // Unlike DECIMAL, a zero scale is written: 4096 gives "(16,0)".
            text += s == 255 || s < 0 ? "(" + std::to_string(p) + ")"
                                      : "(" + std::to_string(p) + "," + std::to_string(s) + ")";
            break;
        }
        case 10: case 14: {
            std::string q;
            ColLengthToDateTime(l, q);
            text += " " + q;
            break;
        }
        case 13: case 16: {
            // A minimum of 128 or more makes the 16-bit length negative, and adding 65536 restores
            // it. For VARCHAR(200,150) the length -26936 becomes 38600, which is 150 * 256 + 200;
            // the maximum is the low part and is written first.
            const int v = l > 0 ? l : l + 65536;
            text += "(" + std::to_string(v % 256) + "," + std::to_string(v / 256) + ")";
            break;
        }
        default:
            break;
        }
    // Tested on the full typeCode, since base holds only its low byte.
    if (typeCode & ifxtypes::NotNullFlag)
        text += " NOT NULL";
    return text;
}

int TVNTInformix::StringToFieldtype(const std::string &typeName)
{
    // The keys must stay in lower case because the argument is lowered before the comparison.
    static const std::pair<const char *, int> names[] = {
        {"bigint", 17},   {"blob", 11},        {"byte", 11},       {"boolean", 45},  {"char", 0},
        {"character", 0}, {"varchar", 13},     {"character variing", 13},           {"character varying", 13},
        {"clob", 40},     {"date", 7},         {"datetime", 10},   {"dec", 5},       {"decimal", 5},
        {"numeric", 5},   {"double", 3},       {"double precision", 3},             {"float", 3},
        {"int", 2},       {"integer", 2},      {"interval", 14},   {"list", 21},     {"lvarchar", 43},
        {"money", 8},     {"multiset", 20},    {"named row", 22},  {"row", 22},      {"nchar", 15},
        {"nvarchar", 16}, {"serial", 6},       {"serial8", 18},    {"set", 19},      {"smallfloat", 4},
        {"real", 4},      {"smallint", 1},     {"text", 12},
    };
    const std::string key = Lower(typeName);
    // The whole name has to match, so a text with a size such as "char(10)" finds nothing and
    // yields the Null code.
    for (const auto &[name, code] : names)
        if (key == name)
            return code;
    return int(TIfxType::Null);
}

// ---------------------------------------------------------------------------
// Object tests

bool TVNTInformix::InternalIsSystable(int tableId)
{
    // In sysmaster and sysutils every table counts as a system table, whatever its id.
    return tableId < kFirstUserTabid || SameTextA(m_currentDB, "sysmaster") || SameTextA(m_currentDB, "sysutils");
}

// Accepts "database:owner.table" with both prefixes optional; the owner is dropped and the search
// always looks at informix.systables. False also covers a bad database name or a failed query, so
// it does not prove that the table is a user table.
bool TVNTInformix::InternalIsSystable(const std::string &table)
{
    m_cmdInfo.clear();
    std::string database = m_currentDB, name = table;
    bool ownDb = false;
    const std::size_t colon = name.find(':');
    if (colon != std::string::npos) {
        database = name.substr(0, colon);
        name = name.substr(colon + 1);
        ownDb = true;
    }
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos)
        name = name.substr(dot + 1);
    // Without a current database the one from the name is made current, and it stays so after the
    // call. A name without a database part has nothing to select and ends here.
    if (m_currentDB.empty()) {
        if (database.empty())
            return false;
        std::string ignored;
        if (SetCurrentDB(TrimRight(database), ignored) != 0)
            return false;
    }
    database = TrimRight(database);
    if (ownDb && database.empty())
        database.clear();
    std::string db;
    // The database name becomes part of the SQL text, so it must be a plain name before the
    // qualifier is built. An empty name is allowed through to DatabaseQualifier.
    if ((!database.empty() && !ifxnames::IsPlainName(database)) || !DatabaseQualifier(Dialect(), database, db))
        return false;
    TData rows;
    std::string message;
    // The qualifier written above, the name as a literal.
    const int code = SendCmdResult("select tabname from " + db + "informix.systables where LOWER(tabname) = " +
                                       TIfxDialect::QuoteLiteral(Lower(TrimRight(name))) +
                                       " and tabid<100",
                                   rows, message, false);
    // Row 0 is not data, so a match needs at least two rows.
    return code == 0 && rows.size() > 1;
}

bool TVNTInformix::IsView(const std::string &database, int tabid, std::string &message)
{
    if (m_currentDB.empty()) {
        if (database.empty())
            return false;
        std::string ignored;
        // The result is not checked here; if the switch fails, the query below decides the
        // outcome. The selected database stays current afterwards.
        SetCurrentDB(database, ignored);
    }
    const std::string name = TrimRight(database);
    std::string db;
    if ((!name.empty() && !ifxnames::IsPlainName(name)) || !DatabaseQualifier(Dialect(), name, db))
        return false;
    TData rows;
    // The qualifier written above and a number.
    const int code = SendCmdResult("select tabtype from " + db + "informix.systables where tabid = " +
                                       std::to_string(tabid),
                                   rows, message, false);
    // The type is trimmed before the comparison so that trailing blanks cannot hide a "V". An
    // error also gives false, so callers have to look at message to tell it from a table.
    return code == 0 && rows.size() > 1 && TrimRight(rows[1][0]) == "V";
}

// ---------------------------------------------------------------------------
// Row counts

int TVNTInformix::GetRecordCount(const std::string &table, std::string &count, std::string &message)
{
    // The count stays "-1" unless a data row arrives, which lets callers tell a failure from an
    // empty table.
    count = "-1";
    const std::string name = ifxnames::IsPlainName(table) ? ObjectIdent(table) : std::string();
    if (name.empty())
        return CheckInfResult(ifxrc::UnknownOption);
    TData rows;
    // The name written above.
    const int code = SendCmdResult("select count(*) from " + name, rows, message, false);
    if (rows.size() > 1 && !rows[1].empty())
        count = rows[1][0];
    return code;
}

// Returns 0 for an empty table as well as for a missing connection, an unusable name or a failed
// query; use GetRecordCount where the difference matters.
std::int64_t TVNTInformix::TableRowCount(const std::string &table)
{
    const std::string name = ifxnames::IsPlainName(table) ? ObjectIdent(table) : std::string();
    if (State() != csConnected || m_connName.empty() || name.empty())
        return 0;
    std::string value;
    // The name written above.
    const int code = OneRowSelect("select count(*) from " + name, CINTTYPE, 4, value);
    return code == 0 ? ToInt(value, 0) : 0;
}

std::int64_t TVNTInformix::TabRowCount(IVNTDetailData *table)
{
    if (!table)
        return 0;
    // The NRows value of the record is preferred because it costs no query: "250" returns 250 at
    // once. Only -1, stored or used as the fallback, leads to a real count; a stored 0 is returned
    // as it is.
    const long long rows = ToInt(table->GetValueByName("NRows"), -1);
    if (rows != -1)
        return rows;
    return TableRowCount(table->GetValueByName("TabName"));
}

int TVNTInformix::CountTableRecords(int tableId, std::int64_t &count)
{
    m_cmdInfo.clear();
    // Stays -1 when ShowTable fails, and its code is passed on. Otherwise the id is resolved to
    // owner and name, and the overload that takes a name does the counting.
    count = -1;
    TData rows;
    const int code = ShowTable("", tableId, rows, m_cmdInfo);
    if (code != 0)
        return code;
    const std::string name = TrimRight(Cell(rows, 1, "tabname"));
    const std::string owner = TrimRight(Cell(rows, 1, "owner"));
    return CountTableRecords(owner.empty() ? name : "'" + owner + "'." + name, count);
}

} // namespace vnt
