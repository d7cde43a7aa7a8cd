// Storage spaces of the server (dbspaces, blobspaces, sbspaces and the default
// sbspace) and the statistics refresh of a table, as the inspector's choice lists
// and the table-editor tree need them. All of it lives in "sysmaster".
#include "engines/informix/catalogue/VNTIfxCatalog.h"

#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/VNTInformix.h"

namespace vnt {

using namespace ifxcat;

int TVNTInformix::ListSpaces(const std::string &condition, const std::string &mask, TStringList &list,
                             std::string &message)
{
    if (const int code = NeedConnection(message, true))
        return code;
    std::string where = condition;
    if (!mask.empty())
        where += std::string(where.empty() ? "" : " and ") + "LOWER(name) matches " + TIfxDialect::QuoteLiteral(Lower(mask));
    TData rows;
    const int code = SendCmdResult("select distinct name from sysmaster:sysdbspaces" +
                                       // The condition is the program's own text, the mask quoted above.
                                       (where.empty() ? std::string() : " where " + where),
                                   rows, message, false);
    if (!Ok(code))
        return code;
    message += "List ok!\n";
    list.Clear();
    for (std::size_t r = 1; r < rows.size(); ++r)
        list.Add(TrimRight(rows[r][0]));
    return 0;
}

int TVNTInformix::ListDBSpaces(const std::string &mask, TStringList &list, std::string &message)
{
    return ListSpaces("", mask, list, message);
}

int TVNTInformix::ListBlobSpaces(const std::string &mask, TStringList &list, std::string &message)
{
    return ListSpaces("is_blobspace=1", mask, list, message);
}

int TVNTInformix::ListSBSpaces(const std::string &mask, TStringList &list, std::string &message)
{
    return ListSpaces("is_sbspace=1", mask, list, message);
}

int TVNTInformix::ListDBSpace(const std::string &mask, TStringList &list)
{
    m_cmdInfo.clear();
    return ListDBSpaces(mask, list, m_cmdInfo);
}

std::string TVNTInformix::GetDefSBSpace()
{
    if (m_connName.empty())
        return {};
    std::string value;
    const int code = Quietly(*this, [&] {
        return OneRowSelect("select cf_effective from sysmaster:syscfgtab where UPPER(cf_name)='SBSPACENAME'",
                            CFIXCHARTYPE, 255, value);
    });
    return code == 0 ? TrimRight(value) : std::string();
}

int TVNTInformix::UpdateTableStatistics(const std::string &table, int mode)
{
    const std::string name = ifxnames::IsPlainName(table) ? ObjectIdent(table) : std::string();
    if (name.empty())
        return CheckInfResult(ifxrc::UnknownOption);
    const char *level = mode == 0 ? "LOW " : mode == 1 ? "MEDIUM " : mode == 2 ? "HIGH " : "";
    DoLog("UPDATE STATISTICS");
    std::string ignored;
    // The level is the program's word.
    return ExecuteDirect(std::string("UPDATE STATISTICS ") + level + "FOR TABLE " + name, ignored);
}

int TVNTInformix::InternalRefreshTableStatistics(const std::string &table)
{
    return UpdateTableStatistics(table, 0);
}

} // namespace vnt
