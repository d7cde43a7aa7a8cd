// Writing result rows back: the key that identifies a row of a table.
#include "engines/informix/catalogue/VNTIfxCatalog.h"
#include "engines/informix/VNTInformix.h"
#include "engines/informix/connection/VNTIfxTypes.h"
#include "core/VNTTools.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace vnt {

using namespace ifxcat;

// The catalogue read is that of the current database; another one is not reached from here.
bool TVNTInformix::OtherDatabase(const std::string &database) const
{
    return !database.empty() && database != m_currentDB;
}

int TVNTInformix::RowKeyColumns(const std::string &database, const std::string &table,
                                std::vector<std::string> &columns)
{
    m_cmdInfo.clear();
    columns.clear();
    if (OtherDatabase(database))
        return -1;
    int id = 0;
    const int idCode = GetIdTab(table, "", id);
    if (!Ok(idCode) || id <= 0)
        return Ok(idCode) ? 0 : idCode;
    const std::string tabid = std::to_string(id);
    TData names;
    int code = SendCmdResult("select colno,colname,coltype from syscolumns where tabid=" + tabid, names, m_cmdInfo,
                             false);
    if (!Ok(code))
        return code;
    std::map<long long, std::pair<std::string, bool>> byNumber; // colno: name, NOT NULL
    for (std::size_t r = 1; r < names.size(); ++r)
        byNumber[ToInt(Cell(names, r, "colno"), 0)] = {TrimRight(Cell(names, r, "colname")),
                                                       (ToInt(Cell(names, r, "coltype"), 0) & 256) != 0};
    std::string parts;
    for (int n = 1; n <= 16; ++n)
        parts += ",i.part" + std::to_string(n);
    TData keys;
    code = SendCmdResult("select k.constrtype" + parts +
                             " from sysconstraints k,sysindexes i where k.tabid=" + tabid +
                             " and k.constrtype in ('P','U') and i.tabid=k.tabid and i.idxname=k.idxname"
                             " order by k.constrtype,k.constrid",
                         keys, m_cmdInfo, false);
    if (!Ok(code))
        return code;
    // The primary key sorts first; a unique key counts when none of its columns takes NULL.
    for (std::size_t r = 1; r < keys.size() && columns.empty(); ++r) {
        std::vector<std::string> key;
        bool usable = true;
        for (int n = 1; n <= 16 && usable; ++n) {
            const long long part = ToInt(Cell(keys, r, "part" + std::to_string(n)), 0);
            if (part == 0)
                break;
            auto it = byNumber.find(part < 0 ? -part : part); // negative: descending
            usable = it != byNumber.end() && (it->second.second || Cell(keys, r, "constrtype") == "P");
            if (usable)
                key.push_back(it->second.first);
        }
        if (usable)
            columns = std::move(key);
    }
    return 0;
}

bool TVNTInformix::ShownValueCondition(const std::string &quotedColumn, int typeCode, const std::string &shown,
                                       std::string &condition)
{
    const int base = typeCode & 0xFF;
    if (typeCode == int(TIfxType::ExtBoolean) || base == int(TIfxType::Boolean)) {
        // Fetched as 1 or 0; the server's literals are 't' and 'f'.
        if (shown != "1" && shown != "0" && shown != "t" && shown != "f")
            return false;
        condition = quotedColumn + (shown == "1" || shown == "t" ? "='t'" : "='f'");
        return true;
    }
    if (base != int(TIfxType::Float) && base != int(TIfxType::SmallFloat))
        return false;
    // Shown with 15 digits: the stored value lies within the rounding of that text
    // (a SMALLFLOAT within the seven digits it holds).
    std::string text = shown;
    if (const auto comma = text.find(','); comma != std::string::npos)
        text[comma] = '.';
    std::size_t used = 0;
    const double v = CStrToFloat(text, &used);
    if (text.empty() || used != text.size() || !std::isfinite(v))
        return false;
    if (v == 0) {
        condition = quotedColumn + "=0";
        return true;
    }
    const double margin = std::fabs(v) * (base == int(TIfxType::SmallFloat) ? 1e-6 : 1e-14);
    condition = quotedColumn + " BETWEEN " + CFloatToStr(v - margin, 17) + " AND " + CFloatToStr(v + margin, 17);
    return true;
}

int TVNTInformix::SerialColumn(const std::string &database, const std::string &table, std::string &column)
{
    constexpr int kBigSerial = 53;
    m_cmdInfo.clear();
    column.clear();
    if (OtherDatabase(database))
        return -1;
    int id = 0;
    const int idCode = GetIdTab(table, "", id);
    if (!Ok(idCode) || id <= 0)
        return Ok(idCode) ? 0 : idCode;
    TData rows;
    const int code = SendCmdResult("select colname,coltype from syscolumns where tabid=" + std::to_string(id) +
                                       " order by colno",
                                   rows, m_cmdInfo, false);
    if (!Ok(code))
        return code;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const int base = static_cast<int>(ToInt(Cell(rows, r, "coltype"), 0) & 0xFF);
        if (base == int(TIfxType::Serial) || base == int(TIfxType::Serial8) || base == kBigSerial) {
            column = TrimRight(Cell(rows, r, "colname"));
            break;
        }
    }
    return 0;
}

// A temporary table cannot take the name of a table of the database here, so a
// name the frame's session finds is never another session's temporary table.
bool TVNTInformix::IsTemporaryTable(const std::string &, const std::string &)
{
    return false;
}

// The server computes no column of a table.
int TVNTInformix::GeneratedColumns(const std::string &, const std::string &, std::vector<std::string> &columns)
{
    columns.clear();
    return 0;
}

// The server takes a backslash as it stands; only the quote is doubled.
std::string TVNTInformix::SessionLiteral(const std::string &value)
{
    std::string literal = "'";
    for (char c : value) {
        if (c == '\'')
            literal += c;
        literal += c;
    }
    return literal + "'";
}

// The engine sets no savepoints: a write joins no transaction but a level of the
// connection's own. Where the caller's statements hold one, the write's begin is
// refused (StartTransaction) and the write says so.
bool TVNTInformix::SessionInTransaction() { return GetTxIsActive(); }

} // namespace vnt
