// Writing result rows back: the key that identifies a row of a table.
#include "engines/informix/catalogue/VNTIfxCatalog.h"
#include "engines/informix/VNTInformix.h"

#include <map>

namespace vnt {

using namespace ifxcat;

int TVNTInformix::RowKeyColumns(const std::string &table, std::vector<std::string> &columns)
{
    m_cmdInfo.clear();
    columns.clear();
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

bool TVNTInformix::ShownValueCondition(const std::string &, int, const std::string &, std::string &)
{
    return false;
}

int TVNTInformix::SerialColumn(const std::string &table, std::string &column)
{
    constexpr int kBigSerial = 53;
    m_cmdInfo.clear();
    column.clear();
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

} // namespace vnt
