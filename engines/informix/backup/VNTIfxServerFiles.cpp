// The unload and load hooks of the connection: client-side through the unload
// format, server-side through temporary procedures `_unload` / `_load` that run
// dbaccess on the server host with SYSTEM, and deleting a file on the server
// host through `_delfile` (each run's procedure carries a suffix of its own).
// Everything that reaches a host command line is checked first: a name, file,
// delimiter or condition that could leave its quoting is refused with 27, never
// passed on.
#include "engines/informix/VNTInformix.h"

#include "core/VNTBuiltinTexts.h"

#include "engines/informix/ddl/VNTIfxDDLText.h"
#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/connection/VNTIfxOwnWork.h"
#include "engines/informix/connection/VNTIfxTypes.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <cctype>
#include <cstring>

namespace vnt {

namespace {

// An object name of identifier characters and qualifier marks, no quotes.
bool isCommandName(const std::string &name)
{
    if (name.empty() || name.size() > 255)
        return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || c == '_' || c == '$' || c == '.' || c == ':' || c == '@'))
            return false;
    }
    return true;
}

// The table as the host's command line names it: an owner the caller gave in
// quotes ('joe'.stock) goes into double quotes ("joe".stock), which Informix
// reads as that owner with or without DELIMIDENT and which stays inside the
// shell's single quotes; any other name as it is. Empty for a name that could
// leave its quoting.
std::string commandTable(const std::string &table)
{
    std::string owner, name;
    bool quoted = false;
    if (!ifxnames::SplitOwner(table, owner, name, &quoted) || !quoted)
        return isCommandName(table) ? table : std::string();
    for (char c : owner)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'))
            return {};
    return isCommandName(name) ? "\"" + owner + "\"." + name : std::string();
}

bool isColumnList(const std::string &list)
{
    for (char c : list)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ',' || c == ' '))
            return false;
    return true;
}

// Characters that end a quoted part of the command line: the shell's quote on
// other servers, and cmd's operators and variables on a Windows server, where
// the text is not quoted for the shell at all.
bool leavesQuoting(const std::string &text, bool windows, bool fileName)
{
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '\'' || (fileName && c == '"'))
            return true;
        if (windows && std::strchr("\"%&|<>^", c))
            return true;
    }
    return false;
}

// One printable character that cannot end a value or the quoting, or a tab,
// which the client-side load takes as well.
bool isDelimiter(const std::string &d)
{
    if (d.size() != 1)
        return false;
    const auto u = static_cast<unsigned char>(d[0]);
    if (d[0] == '\t')
        return true;
    return u > 0x20 && u < 0x7f && !std::isxdigit(u) && d[0] != '\\' && d[0] != '"' && d[0] != '\'';
}

// Inside an SPL text literal in double quotes.
std::string splText(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out;
}

std::string wherePart(const std::string &where)
{
    const std::string t = TrimEx(where);
    if (t.empty())
        return {};
    return (t.size() >= 5 && SameTextA(t.substr(0, 5), "WHERE") ? " " : " where ") + t;
}

char delimiterOf(const std::string &separator) { return separator.empty() ? '|' : separator[0]; }

// The head of a temporary procedure that runs `variable` with SYSTEM.
std::string procedureHead(const std::string &name, const char *variable)
{
    const std::string v = variable;
    return std::string("create procedure ") + name + "() returning INT,INT;\r\ndefine isql,iisam INT;\r\ndefine " + v +
           " VARCHAR(255);\r\ndefine cDBName VARCHAR(128);\r\n\r\non exception set isql,iisam\r\n  return isql,iisam;\r\n"
           "end exception;\r\n\r\nset lock mode to not wait;\r\n\r\nlet isql = 0;\r\nlet iisam = 0;\r\nlet " +
           v + " = \"\";\r\nlet cDBName = \"\";\r\n\r\nselect sqc_currdb into cDBName from sysmaster:syssqlcurall\r\n"
           "where sqc_sessionid=DBINFO('sessionid');\r\n\r\n";
}

// The procedure's command variable holds at most this many characters, the
// database name that the procedure appends included.
constexpr std::size_t kCommandLimit = 255;

// "let <variable> = "<command>" || trim(cDBName);" for the command line as the
// host runs it, up to the database name.
std::string commandLet(const char *variable, const std::string &command)
{
    return std::string("let ") + variable + " = \"" + splText(command) + "\" || trim(cDBName);";
}

// The command line as the host runs it (the database name comes last).
std::string dbaccessCommand(bool windows, const char *verb, const std::string &file, const std::string &statement)
{
    return windows ? std::string("cmd /c echo ") + verb + " \"%INFORMIXDIR%\\" + file + "\" " + statement +
                         " | %INFORMIXDIR%\\bin\\dbaccess "
                   : std::string("echo '") + verb + " \"" + file + "\" " + statement + "' | dbaccess ";
}

std::string procedureTail(const char *variable)
{
    return std::string("\r\nsystem ") + variable + ";\r\n\r\nreturn isql,iisam;\r\n\r\nend procedure;";
}

constexpr int kRowsUnloaded = 61600, kRowsLoaded = 61601;
// A clear-first load's copies: the rows it loads, and the table's former rows
// while the table is empty; both end in the table's number.
constexpr const char *kLoadPrefix = "_vntload", *kKeepPrefix = "_vntkeep";
constexpr int kKeptLeft = 63816, kLoadLeft = 63817, kKeepInTheWay = 63818, kNoneLoaded = 64250;

} // namespace


// ---------------------------------------------------------------------------
// Client side

int TVNTInformix::InternalUnloadTable(const std::string &tableOrQuery, const std::string &file,
                                      const std::string &columns, const std::string &where,
                                      const std::string &separator, bool header, bool allRows, int firstRow,
                                      int lastRow, bool overwrite, TVNTProgressEvent progress, std::intptr_t tag)
{
    m_cmdInfo.clear();
    std::string message;
    if (separator.size() > 1)
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + separator, message);
    TIfxUnloadRequest request;
    request.source = tableOrQuery;
    request.file = file;
    request.columns = columns;
    request.where = where;
    request.delimiter = delimiterOf(separator);
    request.header = header;
    request.allRows = allRows;
    request.firstRow = firstRow;
    request.lastRow = lastRow;
    request.overwrite = overwrite;
    if (progress)
        request.progress = [&](std::int64_t) {
            bool cancel = false;
            progress(cancel, tag, 0);
            return !cancel;
        };
    TIfxTableStats stats;
    // The unload keeps its messages to itself; failures reach the error queue.
    const int code = UnloadToFile(request, stats, message);
    if (code == 0)
        ConnMessage(RowsMovedText(LocTxt(kRowsUnloaded), kRowsUnloaded, std::uint64_t(std::max<std::int64_t>(0, stats.rows)), file));
    return code;
}

int TVNTInformix::InternalLoadTable(const std::string &table, const std::string &file, int,
                                    const std::string &columns, const std::string &separator, int skipLines,
                                    bool clearFirst, bool, TVNTProgressEvent progress, std::intptr_t tag)
{
    m_cmdInfo.clear();
    if (separator.size() > 1)
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + separator, m_cmdInfo);
    // The load commits or rolls back its own transaction: never one the caller's
    // statements hold open. Its rows stay once it reported them loaded.
    TIfxOwnWork own(*this);
    if (const int refused = own.Refused())
        return refused;
    TIfxLoadRequest request;
    request.table = table;
    request.file = file;
    request.columns = columns;
    request.delimiter = delimiterOf(separator);
    request.skipLines = std::max(0, skipLines);
    request.clearFirst = clearFirst;
    // The caller may cancel between blocks of rows and at the end, before the
    // rows are committed.
    if (progress) {
        request.progress = [&](std::int64_t) {
            bool cancel = false;
            progress(cancel, tag, 0);
            return !cancel;
        };
        request.done = [&](std::int64_t) {
            bool cancel = false;
            progress(cancel, tag, 100);
            return !cancel;
        };
    }
    TIfxTableStats stats;
    const int code = own.End(LoadFromFile(request, stats, m_cmdInfo));
    if (code == 0) {
        m_cmdInfo += std::to_string(stats.rows) + " rows loaded\n";
        ConnMessage(RowsMovedText(LocTxt(kRowsLoaded), kRowsLoaded, std::uint64_t(std::max<std::int64_t>(0, stats.rows)), file));
    }
    return code;
}

// ---------------------------------------------------------------------------
// Server side

int TVNTInformix::InternalUnloadToServer(const std::string &table, const std::string &serverFile,
                                         const std::string &where, const std::string &separator, bool allRows,
                                         int firstRow, int lastRow)
{
    m_cmdInfo.clear();
    const bool windows = m_serverOS == 1;
    const std::string source = commandTable(table);
    if (source.empty())
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + table, m_cmdInfo);
    if (serverFile.empty() || leavesQuoting(serverFile, windows, true))
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + serverFile, m_cmdInfo);
    if (!isDelimiter(separator.empty() ? "|" : separator))
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + separator, m_cmdInfo);
    if (leavesQuoting(where, windows, false))
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + where, m_cmdInfo);
    const std::string delimiter(1, delimiterOf(separator));
    std::string rows = wherePart(where);
    if (rows.empty() && !allRows && firstRow >= 0 && lastRow > 0 && firstRow < lastRow)
        rows = " where rowid between " + std::to_string(firstRow) + " and " + std::to_string(lastRow);
    const std::string statement = "delimiter \"" + delimiter + "\" select * from " + source + rows + ";";
    const std::string command = dbaccessCommand(windows, "unload to", serverFile, statement);
    if (const int code = CheckCommandLength(command); code != 0)
        return code;
    return RunHostProcedure(
        "_unload",
        [&](const std::string &name) {
            return procedureHead(name, "cUnload") + commandLet("cUnload", command) + procedureTail("cUnload");
        },
        "", "Unload done", nullptr);
}

int TVNTInformix::InternalLoadFromServer(const std::string &table, const std::string &serverFile,
                                         const std::string &columns, const std::string &separator, bool clearFirst)
{
    m_cmdInfo.clear();
    const bool windows = m_serverOS == 1;
    const std::string target = commandTable(table);
    if (target.empty())
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + table, m_cmdInfo);
    if (serverFile.empty() || leavesQuoting(serverFile, windows, true))
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + serverFile, m_cmdInfo);
    if (!isDelimiter(separator.empty() ? "|" : separator))
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + separator, m_cmdInfo);
    const std::string list = TrimEx(columns);
    if (!isColumnList(list))
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + columns, m_cmdInfo);
    // As the client load: the rows are there once committed, and no transaction
    // of the caller's is ended with them.
    TIfxOwnWork own(*this);
    if (const int refused = own.Refused())
        return refused;
    const std::string delimiter(1, delimiterOf(separator));
    auto load = [&](const std::string &into) {
        const std::string statement = "delimiter \"" + delimiter + "\" insert into " + into +
                                      (list.empty() ? std::string() : "(" + list + ")") + ";";
        const std::string command = dbaccessCommand(windows, "load from", serverFile, statement);
        if (const int code = CheckCommandLength(command); code != 0)
            return code;
        return RunHostProcedure(
            "_load",
            [&](const std::string &name) {
                return procedureHead(name, "cLoad") + commandLet("cLoad", command) + procedureTail("cLoad");
            },
            "", "Load done", nullptr);
    };
    return own.End(clearFirst ? LoadReplacingServer(table, list, load, m_cmdInfo) : load(target));
}

// Emptying the table first: the file goes into a scratch table of the same
// columns, keys and checks, and only a load that worked replaces the rows, in
// one transaction where the database has a log. A missing or malformed file,
// or a row the table would refuse, leaves the table as it was.
int TVNTInformix::LoadReplacingServer(const std::string &table, const std::string &list,
                                      const std::function<int(const std::string &)> &load, std::string &message)
{
    int tabId = 0;
    std::string owner, name;
    if (!ifxnames::SplitOwner(table, owner, name))
        name = table;
    if (const int code = GetIdTab(name, owner, tabId); code != 0 || tabId == 0)
        return code != 0 ? code : IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + table, message);
    const std::string id = std::to_string(tabId);
    TIfxRows cols;
    const bool extended = ServerVersion() >= 900;
    int code = SendCmdResult(std::string("select c.colname,c.coltype,c.collength,c.colno,") +
                                 (extended ? "e.name from syscolumns c,outer sysxtdtypes e where c.tabid=" + id +
                                                 " and e.extended_id=c.extended_id"
                                           : "'' from syscolumns c where c.tabid=" + id) +
                                 " order by c.colno",
                             cols.data, message, false);
    if (code != 0)
        return code;
    std::vector<std::string> wanted;
    for (int i = 1, n = list.empty() ? 0 : GetSubCount(",", list); i <= n; ++i)
        wanted.push_back(IfxLower(TrimEx(GetSubString(i, ",", list))));
    std::string definition;
    std::string kept;                 // every column of the table, for its rows kept aside
    std::map<int, std::string> names; // the scratch table's columns by the table's numbers
    std::vector<int> serials;         // a 0 there is the table's next value, in the copy a plain 0
    for (int r = 1; r <= cols.Count(); ++r) {
        const std::string column = TrimRightEx(cols.Get(r, std::size_t(0)));
        const bool listed =
            wanted.empty() || std::find(wanted.begin(), wanted.end(), IfxLower(column)) != wanted.end();
        // The scratch column takes any value the table's column takes; a serial
        // counts on the table only.
        const int coltype = std::atoi(cols.Get(r, std::size_t(1)).c_str());
        int type = coltype & 0xFF;
        if (listed && (type == int(TIfxType::Serial) || type == int(TIfxType::Serial8) ||
                       type == int(TIfxType::BigSerial)))
            serials.push_back(std::atoi(cols.Get(r, std::size_t(3)).c_str()));
        if (type == int(TIfxType::Serial))
            type = int(TIfxType::Integer);
        else if (type == int(TIfxType::Serial8))
            type = int(TIfxType::Int8);
        else if (type == int(TIfxType::BigSerial))
            type = int(TIfxType::BigInt);
        std::string extName = TrimRightEx(cols.Get(r, std::size_t(4)));
        if (SameTextA(extName, "bigserial"))
            extName = "bigint";
        const std::string typed =
            column + " " + ifxddl::ColumnType(type, std::atoi(cols.Get(r, std::size_t(2)).c_str()), extName);
        kept += (kept.empty() ? "" : ",") + typed;
        if (!listed)
            continue;
        names[std::atoi(cols.Get(r, std::size_t(3)).c_str())] = column;
        definition += (definition.empty() ? "" : ",") + typed + (coltype & 256 ? " not null" : "");
    }
    if (definition.empty())
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + list, message);
    const std::string scratch = kLoadPrefix + id;
    const std::string keep = kKeepPrefix + id;
    std::string ignored;
    // Former rows a killed or failed load left aside are never dropped or
    // overwritten by the next load: they may be the only ones left.
    {
        TIfxRows left;
        if (SendCmdResult("select tabid from systables where tabname=" + IfxLiteral(keep), left.data, ignored, false) ==
                0 &&
            left.Count() > 0)
            return IoFailure(ifxio::BadName, FillText(FillText(UserText(*this, kKeepInTheWay), table), keep), message);
    }
    {
        TErrorsQuiet quiet(*this);
        ExecuteDirect("drop table " + scratch, ignored);
    }
    code = ExecuteDirect("create table " + scratch + " (" + definition + ")", message);
    if (code != 0)
        return code;
    // The table's keys and checks that are on hold in the copy as well; one
    // over a column the list leaves out is left out with it, a key over a
    // serial column too (its zeros become distinct values in the table).
    TIfxRows keys;
    std::string keySql = "select c.constrtype,c.constrid,o.state";
    for (int p = 1; p <= 16; ++p)
        keySql += ",i.part" + std::to_string(p);
    keySql += " from sysconstraints c,outer sysobjstate o,outer sysindexes i where c.tabid=" + id +
              " and c.constrtype in ('P','U','C') and o.objtype='C' and o.tabid=c.tabid and o.name=c.constrname"
              " and i.tabid=c.tabid and i.idxname=c.idxname order by c.constrid";
    code = SendCmdResult(keySql, keys.data, message, false);
    for (int r = 1; IfxReadOk(code) && r <= keys.Count(); ++r) {
        const std::string type = TrimEx(keys.Get(r, std::size_t(0)));
        if (TrimEx(keys.Get(r, std::size_t(2))) == "D")
            continue;
        std::string constraint;
        if (type == "C") {
            TIfxRows check;
            if (!IfxReadOk(SendCmdResult("select checktext,seqno from syschecks where constrid=" +
                                             TrimEx(keys.Get(r, std::size_t(1))) + " and type='T' order by seqno",
                                         check.data, message, true)))
                continue;
            for (int c = 1; c <= check.Count(); ++c)
                constraint += TrimRightEx(check.Get(c, std::size_t(0)));
            constraint = "check " + constraint;
        } else {
            std::string columns;
            bool whole = true;
            for (std::size_t p = 0; p < 16; ++p) {
                const int part = std::abs(std::atoi(keys.Get(r, p + 3).c_str()));
                if (part == 0)
                    continue;
                const auto it = names.find(part);
                whole = whole && it != names.end() && std::find(serials.begin(), serials.end(), part) == serials.end();
                if (it != names.end())
                    columns += (columns.empty() ? "" : ",") + it->second;
            }
            if (!whole || columns.empty())
                continue;
            constraint = (type == "P" ? "primary key (" : "unique (") + columns + ")";
        }
        TErrorsQuiet quiet(*this);
        ExecuteDirect("alter table " + scratch + " add constraint " + constraint, ignored);
    }
    code = load(scratch);
    if (code != 0)
        message += FillText(UserText(*this, kNoneLoaded), table) + "\n";
    // Without a log nothing takes the delete back, and what the copy cannot
    // hold (a reference to another table, a key over a serial column, a
    // trigger) is met only when the rows go into the table: the old rows are
    // kept aside first and go back if that fails.
    bool keeping = false, cleared = false, keptLeft = false;
    if (code == 0 && !m_hasLog) {
        code = ExecuteDirect("create table " + keep + " (" + kept + ")", message);
        keeping = code == 0;
        if (code == 0)
            code = ExecuteDirect("insert into " + keep + " select * from " + table, message);
        if (code == 1 || code == rc::NoMoreRows)
            code = 0;
    }
    if (code == 0) {
        const std::string columns = list.empty() ? "*" : list;
        const bool transaction = m_hasLog && !m_inTransaction;
        if (transaction)
            code = StartTransaction(message);
        const std::string clear = "delete from " + table;
        if (code == 0) {
            code = ExecuteDirect(clear, message);
            if (code == 1 || code == rc::NoMoreRows)
                code = 0;
            cleared = code == 0;
        }
        if (code == 0) {
            DoStmt(SQ_DELALL, clear, true);
            code = ExecuteDirect("insert into " + table + (list.empty() ? std::string() : "(" + list + ")") + " select " +
                                     columns + " from " + scratch,
                                 message);
            if (code == 1 || code == rc::NoMoreRows)
                code = 0;
        }
        if (code != 0 && cleared && keeping) {
            const TKeptFailure said{*this};
            std::string back;
            const int put = Quietly(*this, [&] {
                const int cleared = ExecuteDirect(clear, back);
                if (cleared != 0 && cleared != 1 && cleared != rc::NoMoreRows)
                    return cleared;
                return ExecuteDirect("insert into " + table + " select * from " + keep, back);
            });
            keptLeft = put != 0 && put != 1 && put != rc::NoMoreRows;
            message += keptLeft ? FillText(FillText(UserText(*this, 63815), table), keep) + ": " + m_lastError + "\n"
                                : FillText(UserText(*this, 63814), table) + "\n";
        }
        if (transaction) {
            if (code == 0) {
                code = Commit();
                if (code != 0)
                    message += m_lastError + "\n";
            } else {
                m_lastCode = code;
                const TKeptFailure said{*this};
                std::string rollback;
                Rollback(rollback);
            }
        }
    }
    const TKeptFailure said{*this};
    {
        TErrorsQuiet quiet(*this);
        ExecuteDirect("drop table " + scratch, ignored);
        if (keeping && !keptLeft)
            ExecuteDirect("drop table " + keep, ignored);
    }
    return code;
}

void TVNTInformix::NameLeftLoads()
{
    // Every database's tables where the server lists them all; the table a copy
    // belongs to by the number in its name.
    TIfxRows left;
    std::string ignored;
    TErrorsQuiet quiet(*this);
    const int code = SendCmdResult(std::string("select dbsname,tabname from sysmaster:systabnames where tabname matches '") +
                                       kKeepPrefix + "[0-9]*' or tabname matches '" + kLoadPrefix +
                                       "[0-9]*' order by 1,2",
                                   left.data, ignored, false);
    for (int r = 1; code == 0 && r <= left.Count(); ++r) {
        const std::string database = TrimRightEx(left.Get(r, std::size_t(0))),
                          copy = TrimRightEx(left.Get(r, std::size_t(1)));
        const bool kept = copy.rfind(kKeepPrefix, 0) == 0;
        const std::string number = copy.substr(std::string(kept ? kKeepPrefix : kLoadPrefix).size());
        std::string table = "#" + number;
        TIfxRows named;
        if (ifxnames::IsPlainName(database) &&
            number.find_first_not_of("0123456789") == std::string::npos &&
            SendCmdResult("select owner,tabname from " + database + ":systables where tabid=" + number, named.data,
                          ignored, false) == 0 &&
            named.Count() > 0)
            table = TrimRightEx(named.Get(1, std::size_t(0))) + "." + TrimRightEx(named.Get(1, std::size_t(1)));
        const std::string text =
            FillText(FillText(FillText(UserText(*this, kept ? kKeptLeft : kLoadLeft), table), database), copy);
        ConnMessage(text);
        DoLog(text);
    }
}

int TVNTInformix::CheckCommandLength(const std::string &command)
{
    const std::size_t length = command.size() + m_currentDB.size();
    if (length <= kCommandLimit)
        return 0;
    return IoFailure(ifxio::BadName,
                     FillText(FillText(UserText(*this, 63804), std::to_string(length)), std::to_string(kCommandLimit)),
                     m_cmdInfo);
}

int TVNTInformix::DelServerFileI(const std::string &file, std::string &message)
{
    const bool windows = m_serverOS == 1;
    // The file reaches the command line in quotes: nothing in it may end them.
    if (file.empty() || file.size() > 200 || leavesQuoting(file, windows, true))
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + file, message);
    const std::string command = windows ? "let cUnload = \"cmd /c del \"\"\"||cFile||\"\"\" /f/q\";"
                                        : "let cUnload = \"rm '\"||cFile||\"'\";";
    // A name of its own for each run: a killed run's procedure never blocks the next.
    const std::string procedure = IfxHostProcedureName("_delfile");
    const std::string create =
        "create procedure " + procedure +
        "(cFile VARCHAR(255)) returning INT,INT,INT;\ndefine isql,iisam INT;\n"
        "define cUnload VARCHAR(255);\ndefine marke INT;\n\non exception set isql,iisam\n"
        "  return isql,iisam,marke;\nend exception;\n\nset lock mode to not wait;\n\nlet marke = 10;\nlet isql = 0;\n"
        "let iisam = 0;\nlet cUnload = \"\";\n\nlet marke = 20;" +
        command + "\n\nlet marke = 30;\nsystem (cUnload);\n\nlet marke = 40;\nreturn isql,iisam,marke;\n\nend procedure;";
    const int created = ExecuteDirect(create, message);
    if (created != 0)
        return created;
    DoStmt(SQ_CREPROC, create, true);
    TIfxRows rows;
    int code = SendCmdResult("execute procedure " + procedure + "(\"" + splText(file) + "\");", rows.data, message, false);
    DoStmt(SQ_DRPPROC, "drop procedure " + procedure + ";", true);
    std::string ignored;
    ExecuteDirect("drop procedure " + procedure + ";", ignored);
    if (code == 1 || code == rc::NoMoreRows)
        code = 0;
    if (code != 0)
        return code;
    // The procedure catches the failure of the command: its row tells.
    const int isql = std::atoi(rows.Get(1, std::size_t(0)).c_str());
    if (isql != 0) {
        CheckInfResult(isql);
        message += m_lastError + " (ISAM " + rows.Get(1, std::size_t(1)) + ")\n";
        return isql;
    }
    return 0;
}

int TVNTInformix::InternalDelServerFile(const std::string &file)
{
    m_cmdInfo.clear();
    return DelServerFileI(file, m_cmdInfo);
}

} // namespace vnt
