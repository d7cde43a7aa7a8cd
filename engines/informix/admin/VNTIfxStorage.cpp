// Values of the current database and the server's storage, read from
// "sysmaster": creation time, dbspace and size of a database and the logical
// logs.
#include "engines/informix/VNTInformix.h"

#include "engines/informix/catalogue/VNTIfxRows.h"

namespace vnt {

namespace {

// The pages of every table of a database times the page size: databases in one
// dbspace and the others in two halves of a union.
std::string sizeQuery(int version, const std::string &database)
{
    // From version 950 on, each partition row supplies its own page size; below that, the single
    // sh_pagesize of sysshmvals multiplies every page count.
    const std::string sums = version >= 950 ? "sum(p.nptotal*p.pagesize) total_bytes,sum(p.npused*p.pagesize) used_bytes"
                                            : "sum(p.nptotal*v.sh_pagesize) total_bytes,"
                                              "sum(p.npused*v.sh_pagesize) used_bytes";
    // This takes the same version test as the sums: the alias v must be in the FROM list exactly
    // when they refer to it. It has no join condition.
    const std::string from = std::string("from sysmaster:sysdbspartn d,sysmaster:sysptnhdr p,sysmaster:systabnames t") +
                             (version >= 950 ? "" : ",sysmaster:sysshmvals v");
    // An empty name adds no filter, so the query returns one row per database. The leading "and"
    // and trailing space let the fragment follow the join conditions in both halves of the union.
    const std::string where = database.empty() ? std::string() : "and LOWER(d.name)=" + IfxLiteral(IfxLower(database)) + " ";
    // The program's fragments, the database quoted above.
    return "select d.name," + sums + "\r\n" + from + "\r\nwhere d.partnum>1048575 and t.dbsname=d.name and " +
           "p.partnum=t.partnum " + where + "\r\ngroup by d.name \r\nunion\r\nselect d.name," + sums + "\r\n" + from +
           "\r\nwhere d.partnum<=1048575 and t.dbsname=d.name and p.partnum=t.partnum " + where +
           "\r\ngroup by d.name,d.owner,d.created \r\norder by 1";
}

} // namespace

// Selects sysmaster only when no database is current; otherwise the current one stays, since the
// queries here qualify their tables with "sysmaster:".
int TVNTInformix::EnsureSysmaster()
{
    if (!m_currentDB.empty())
        return 0;
    std::string message;
    return SelectDBI("sysmaster", message, false);
}

// The first non-empty answer is kept in m_dbCreated and returned from then on without a query. The
// cached value carries no database name, so it holds only while m_currentDB stays the same.
int TVNTInformix::GetDBCreated(std::string &created)
{
    created.clear();
    if (!m_dbCreated.empty()) {
        created = m_dbCreated;
        return 0;
    }
    if (m_connName.empty())
        return ifxrc::NotConnected;
    TIfxRows rows;
    std::string message;
    const int code = SendCmdResult("select DBINFO(\"utc_to_datetime\",created) created from sysmaster:sysdbspartn "
                                   "where LOWER(name)=" + IfxLiteral(IfxLower(m_currentDB)),
                                   rows.data, message, false);
    // A failed read leaves the cache empty, so the next call asks the server again.
    if (code != 0)
        return code == 1 ? rc::NoMoreRows : code;
    m_dbCreated = created = rows.Get(1, std::size_t(0));
    return 0;
}

// Works like GetDBCreated with its own cache, m_dbSpace, but strips trailing blanks before storing
// the name.
int TVNTInformix::GetDBSpace(std::string &dbspace)
{
    dbspace.clear();
    if (!m_dbSpace.empty()) {
        dbspace = m_dbSpace;
        return 0;
    }
    if (m_connName.empty())
        return ifxrc::NotConnected;
    TIfxRows rows;
    std::string message;
    const int code = SendCmdResult("select DBINFO(\"DBSPACE\",partnum) dbspace from sysmaster:sysdbspartn "
                                   "where LOWER(name)=" + IfxLiteral(IfxLower(m_currentDB)),
                                   rows.data, message, false);
    if (code != 0)
        return code == 1 ? rc::NoMoreRows : code;
    m_dbSpace = dbspace = TrimRightEx(rows.Get(1, std::size_t(0)));
    return 0;
}

int TVNTInformix::GetInfoSchema()
{
    m_cmdInfo.clear();
    EnsureSysmaster();
    return SendCmd(sizeQuery(ServerVersion(), std::string()), m_cmdInfo);
}

int TVNTInformix::ExecuteFunction(const std::string &request, std::string &answer)
{
    answer.clear();
    // Three "&" fields: anything, the function (1 total bytes, 2 used bytes), the database.
    const auto first = request.find('&');
    const auto second = first == std::string::npos ? std::string::npos : request.find('&', first + 1);
    // For "x&2&stores", first is 1 and second is 3, so the field is "2" and the database "stores".
    // Without a second "&" the field runs to the end of the text; text that is no number gives 0
    // and is refused below.
    const int function =
        first == std::string::npos ? 0 : std::atoi(request.substr(first + 1, second - first - 1).c_str());
    if (function != 1 && function != 2)
        return rc::NotSupported;
    const std::string database = second == std::string::npos ? std::string() : request.substr(second + 1);
    m_cmdInfo.clear();
    EnsureSysmaster();
    TIfxRows rows;
    const int code = SendCmdResult(sizeQuery(ServerVersion(), database), rows.data, m_cmdInfo, false);
    if (code != 0)
        return code;
    // The function number doubles as the column index: column 0 is the database name, 1 the total
    // and 2 the used bytes. Reordering the columns in sizeQuery would change the answers.
    answer = rows.Get(1, std::size_t(function));
    return 0;
}

int TVNTInformix::ListDBLogFiles(TStringList &list)
{
    m_cmdInfo.clear();
    if (m_connName.empty()) {
        m_cmdInfo += ErrorText(ifxrc::NotConnected) + "\n";
        return ifxrc::NotConnected;
    }
    EnsureSysmaster();
    TIfxRows rows;
    // DumpBinLogEntry takes entries in this form and reads the part before the dot as the log's
    // number: "7.2" means log 7.
    const int code =
        SendCmdResult("select uniqid||'.'||number from sysmaster:informix.syslogs order by 1", rows.data, m_cmdInfo, false);
    if (!IfxReadOk(code))
        return code;
    // Cleared only after a successful read, so the caller's list survives an error.
    list.Clear();
    for (int r = 1; r <= rows.Count(); ++r)
        list.Add(TrimEx(rows.Get(r, std::size_t(0))));
    return 0;
}

} // namespace vnt
