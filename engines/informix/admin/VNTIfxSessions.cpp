// Sessions of the server, ending a session, single-user mode and the text dump
// of a logical log. The last three run an operating-system command on the
// database host through SQL alone: a temporary stored procedure runs it with
// SYSTEM, is executed, and is dropped again. Session ids and log numbers reach
// the command only as integers.
#include "engines/informix/VNTInformix.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/connection/VNTIfxNames.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <random>

namespace vnt {

namespace {

// "Die Routine %s in der Datenbank %s blieb von einem Befehl auf dem Server-Rechner ..."
constexpr int kHostRoutineLeft = 64254;

// A whole positive number of the text, or -1.
long long wholeNumber(const std::string &text)
{
    const std::string t = TrimEx(text);
    if (t.empty() || t.size() > 18 || t.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::strtoll(t.c_str(), nullptr, 10);
}

struct HostProcedure {
    std::string create, execute, drop, success;
};

// A routine that runs the command `let` puts into `var` on the server host and
// returns the SQL and ISAM codes of a failure (0, 0 when it ran).
std::string HostCommandRoutine(const std::string &name, const std::string &var, const std::string &defines,
                               const std::string &let)
{
    // The routine's name is one the program makes (IfxHostProcedureName), the
    // variable and the lines its own.
    return "create procedure " + name + "() returning INT,INT;\r\ndefine isql,iisam INT;\r\ndefine " + var +
           " VARCHAR(255);\r\n" + defines +
           "\r\non exception set isql,iisam\r\n  return isql,iisam;\r\nend exception;\r\n\r\n"
           "set lock mode to not wait;\r\n\r\nlet isql = 0;\r\nlet iisam = 0;\r\nlet " + var + " = \"\";\r\n\r\n" +
           let + "\r\nsystem " + var + ";\r\n\r\nreturn isql,iisam;\r\n\r\nend procedure;";
}

} // namespace

int TVNTInformix::ListDBProcesses(const std::string &database)
{
    m_cmdInfo.clear();
    EnsureSysmaster();
    std::string sql = "SELECT l.sid session_id,l.username,l.uid user_id,l.pid process_id,l.ttyerr tty,l.cwd home,"
                      "l.hostname,DBINFO(\"utc_to_datetime\",l.connected) connected,o.odb_dbname dbname "
                      "FROM sysmaster:sysscblst l,sysmaster:sysrstcb b,sysmaster:sysopendb o "
                      "where l.address = b.scb AND o.odb_sessionid = l.sid AND o.odb_iscurrent='Y' "
                      "AND sysmaster:bitval(b.flags,'0x80000') = 1 ";
    if (!database.empty())
        sql += "AND LOWER(o.odb_dbname) matches " + IfxLiteral(IfxLower(database));
    sql += "order by 1";
    return SendCmd(sql, m_cmdInfo);
}

void TVNTInformix::NameLeftHostRoutines()
{
    // A run drops its procedure once it has run; one that was killed leaves it
    // in the database it ran in, so every database's catalogue is asked.
    std::string condition;
    for (const char *base : kIfxHostProcedureBases)
        condition += std::string(condition.empty() ? "" : " or ") + "procname matches '" + base +
                     "[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]'";
    TIfxRows databases;
    std::string ignored;
    TErrorsQuiet quiet(*this);
    const int code = SendCmdResult("select name from sysmaster:sysdatabases where name <> 'sysmaster' order by 1",
                                   databases.data, ignored, false);
    for (int d = 1; code == 0 && d <= databases.Count(); ++d) {
        const std::string database = TrimRightEx(databases.Get(d, std::size_t(0)));
        TIfxRows left;
        const std::string db = Ident(database);
        if (db.empty() ||
            // The condition is the program's own text.
            SendCmdResult("select procname from " + db + ":sysprocedures where " + condition + " order by 1",
                          left.data, ignored, false) != 0)
            continue;
        for (int r = 1; r <= left.Count(); ++r) {
            const std::string routine = TrimRightEx(left.Get(r, std::size_t(0)));
            const std::string text =
                FillText(FillText(FillText(UserText(*this, kHostRoutineLeft), routine), database), routine);
            ConnMessage(text);
            DoLog(text);
        }
    }
}

std::string IfxHostProcedureName(const char *base)
{
    static const char *const digits = "0123456789abcdef";
    std::random_device random;
    const unsigned bits = random();
    std::string name = base;
    for (int i = 0; i < 6; ++i)
        name += digits[(bits >> (4 * i)) & 0xF];
    return name;
}

// Creates the procedure, runs it and drops it in every case once it exists; the
// procedure answers the SQL and ISAM codes of its exception handler.
int TVNTInformix::RunHostProcedure(const char *base, const std::function<std::string(const std::string &name)> &make,
                                   const std::string &arguments, const std::string &success, TData *result)
{
    const std::string name = IfxHostProcedureName(base);
    // A name the program makes, its arguments the caller's literals.
    const std::string create = make(name), execute = "execute procedure " + name + "(" + arguments + ");",
                      // As above: the program's name.
                      drop = "drop procedure " + name;
    const int created = ExecuteDirect(create, m_cmdInfo);
    if (created != 0)
        return created;
    DoStmt(SQ_CREPROC, create, true);
    TIfxRows rows;
    const int code = SendCmdResult(execute, rows.data, m_cmdInfo, false);
    DoStmt(SQ_DRPPROC, drop, true);
    std::string ignored;
    ExecuteDirect(drop, ignored);
    if (code != 0)
        return code == 1 ? ifxrc::NoResultSet : code;
    const std::string isql = rows.Get(1, std::size_t(0));
    if (result)
        *result = rows.data;
    if (isql == "0") {
        m_cmdInfo += success + "\n";
        return 0;
    }
    const int sqlCode = std::atoi(isql.c_str());
    CheckInfResult(sqlCode);
    m_cmdInfo += m_lastError + "\n";
    return sqlCode;
}

int TVNTInformix::KillSessionI(const std::string &sessionId)
{
    const long long sid = wholeNumber(sessionId);
    if (sid < 0)
        return RejectName(sessionId);
    const std::string id = std::to_string(sid);
    const std::string command = m_serverOS == 1 ? "let cKill = \"cmd /c %INFORMIXDIR%\\bin\\onmode -z " + id + "\";"
                                                : "let cKill = \"onmode -z " + id + "\";";
    auto create = [&](const std::string &name) {
        return HostCommandRoutine(name, "cKill", "define cDBName VARCHAR(128);\r\n", command);
    };
    return RunHostProcedure("_killsess", create, "", "Session killed", nullptr);
}

int TVNTInformix::InternalKillSession(const std::string &sessionId, bool)
{
    m_cmdInfo.clear();
    return KillSessionI(sessionId);
}

int TVNTInformix::InternalSwitchToAdminMode()
{
    m_cmdInfo.clear();
    const std::string command = m_serverOS == 1 ? "let cSwitch = \"cmd /c %INFORMIXDIR%\\bin\\onmode -jy\";"
                                                : "let cSwitch = \"onmode -jy\";";
    auto create = [&](const std::string &name) { return HostCommandRoutine(name, "cSwitch", "", command); };
    return RunHostProcedure("_switchsingle", create, "", "Mode changed", nullptr);
}

int TVNTInformix::DumpBinLogEntry(const std::string &logName, std::string &filePath)
{
    m_cmdInfo.clear();
    filePath.clear();
    // The entry as listed: unique id "." number; the unique id names the log.
    const long long log = wholeNumber(logName.substr(0, logName.find('.')));
    if (log < 0)
        return RejectName(logName);
    EnsureSysmaster();
    const std::string id = std::to_string(log);
    const bool windows = m_serverOS == 1;
    auto create = [&](const std::string &name) {
        // The program's name, lines and a number.
        return "create procedure " + name +
            std::string("() returning INT,INT,INT,VARCHAR(255);\ndefine isql,iisam INT;\n"
                        "define cUnload VARCHAR(255);\ndefine cCD VARCHAR(255);\ndefine marke INT;\n\n"
                        "on exception set isql,iisam\n  return isql,iisam,marke,cCD;\nend exception;\n\n"
                        "set lock mode to not wait;\n\nlet marke = 10;\nlet isql = 0;\nlet iisam = 0;\nlet cUnload = \"\";\n\n"
                        "select cwd into cCD from sysmaster:sysscblst where sid=DBINFO('sessionid');\n"
                        "let cCD = TRIM(cCD)||\"") +
            (windows ? "\\" : "/") + "\"||\"" + id + "\"||\".dat\";\n\nlet marke = 20;\n" +
            (windows ? "let cUnload = \"cmd /c onlog -n \"||\"" : "let cUnload = \"$INFORMIXDIR/bin/onlog -n \"||\"") + id +
            "\"||\" > \"||cCD;\n\nlet marke = 30;\nsystem cUnload;\nlet marke = 40;\nreturn isql,iisam,marke,cCD;\n\n"
            "end procedure;";
    };
    TData result;
    const int code = RunHostProcedure("_listbinlog", create, "", "List ok!", &result);
    if (result.size() > 1 && result[1].size() > 3)
        filePath = TrimRightEx(result[1][3]);
    // The path is handed out also when the log reader failed, but with its code.
    return code;
}

} // namespace vnt
