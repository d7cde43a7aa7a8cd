// The session protocol the debugger window speaks with a debugged routine's
// callback: flow and process entries, steps, breakpoints and variable values in
// the repository tables of the debugged database.
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/debug/VNTMySqlDebugProc.h"
#include "engines/mysql/debug/VNTMySqlDebugRows.h"

#include <cstdlib>

namespace vnt {

namespace {

constexpr int kDbgAccessDenied = 1227;
// The engine's code of a query that answered nothing usable.
constexpr int kDbgNoAnswer = -39;

using mysqldebug::NumberLiteral;

} // namespace

// ---------------------------------------------------------------------------
// Session protocol

// The debugger's sign of life: a lock named after its session, held by its
// connection while it lives. A callback that finds it free knows nobody waits.
int TVNTMySql::DebugHoldLock(const std::string &session)
{
    const std::string lock = "'vnt_dbg_" + NumberLiteral(session) + "'";
    TData rows;
    return DebugQuery("SELECT IF(IS_USED_LOCK(" + lock + ")=CONNECTION_ID(),1,GET_LOCK(" + lock + ",0))", rows);
}

// Removes the position rows of clients whose sessions are gone (a killed
// session leaves its row behind); `live` counts the others.
int TVNTMySql::DebugDropLostClients(const std::string &session, int &live)
{
    live = 0;
    TData rows;
    int rc = DebugQuery("select feld_2,feld_2 in (select ID from information_schema.PROCESSLIST) from vnt_tab1 "
                        "where feld_1=" +
                            NumberLiteral(session) + " and feld_3='P'",
                        rows);
    if (rc != 0)
        return rc;
    std::string lost;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() < 2)
            continue;
        if (rows[r][1] == "1")
            ++live;
        else if (mysqldebug::IsNumber(rows[r][0]))
            lost += (lost.empty() ? "" : ",") + rows[r][0];
    }
    if (lost.empty())
        return 0;
    Info() += "The session " + lost + " that ran the routine has ended\n";
    rc = DebugRun("delete from vnt_tab1 where feld_1=" + NumberLiteral(session) + " and feld_3='P' and feld_2 in (" +
                  lost + ")");
    if (rc == 0 && live == 0)
        rc = DebugRun("delete from vnt_tab5 where feld_1=" + NumberLiteral(session) + " and feld_5='P'");
    return rc;
}

int TVNTMySql::DebugInTransaction(const std::vector<std::string> &statements, int ignoreFirstFailure)
{
    int rc = StartTransaction(Info());
    if (rc != 0)
        return rc;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        rc = DebugRun(statements[i]);
        if (rc != 0 && !(ignoreFirstFailure && i == 0)) {
            Rollback(Info());
            return LastErrorNumber() ? LastErrorNumber() : rc;
        }
    }
    return Commit(Info());
}

int TVNTMySql::InternalDebugCheckFlowEntry(const std::string &session)
{
    Info().clear();
    if (!mysqldebug::IsNumber(session))
        return -1;
    TData rows;
    if (DebugQuery("select count(*) from vnt_tab1 where feld_1=" + NumberLiteral(session) +
                       " and feld_3 in('U','I','D')",
                   rows) != 0)
        return -1;
    return mysqldebug::FirstValue(rows) != "0" ? 1 : 0;
}

int TVNTMySql::InternalDebugCheckProcessEntry(const std::string &session)
{
    Info().clear();
    if (!mysqldebug::IsNumber(session))
        return -1;
    // Only a routine whose session still exists runs.
    int live = 0;
    if (DebugDropLostClients(session, live) != 0)
        return -1;
    if (live == 0)
        return 0;
    // And only while that session's statement runs: a routine that left without
    // its end call (an EXIT handler, a LEAVE of its outermost block) reports nothing.
    TData rows;
    if (DebugQuery("select count(*) from vnt_tab1 where feld_1=" + NumberLiteral(session) +
                       " and feld_3='P' and feld_2 in (select "
                       "ID from information_schema.PROCESSLIST where COMMAND<>'Sleep')",
                   rows) != 0)
        return -1;
    return mysqldebug::FirstValue(rows) != "0" ? 1 : 0;
}

int TVNTMySql::InternalDebugCreateScript(int objType, const std::string &name, const TStringList &params,
                                         std::string &script)
{
    Info().clear();
    if (objType != 3 && objType != 5)
        return kMyNotSupported;
    // A routine whose repository row is gone has no name to call.
    if (name.empty()) {
        Info() += "No routine to call\n";
        return CheckError(kDbgNoAnswer);
    }
    // Every parameter has its place: the modes say which take a variable.
    std::vector<std::pair<std::string, std::string>> modes; // mode, name
    if (objType == 5 && Session()) {
        TData rows;
        if (DebugQuery("SELECT PARAMETER_MODE,PARAMETER_NAME FROM information_schema.PARAMETERS WHERE "
                       "SPECIFIC_SCHEMA=DATABASE() AND SPECIFIC_NAME=" +
                           QuoteLiteral(name) + " AND ROUTINE_TYPE='PROCEDURE' AND ORDINAL_POSITION>0 ORDER BY "
                                                "ORDINAL_POSITION",
                       rows) == 0)
            for (std::size_t r = 1; r < rows.size(); ++r)
                if (rows[r].size() >= 2)
                    modes.emplace_back(rows[r][0], rows[r][1]);
        if (static_cast<int>(modes.size()) != params.Count())
            modes.clear();
    }
    std::string s = objType == 3 ? "SELECT " : "CALL ";
    s += TVNTMySqlDebugProc::SqlName(name) + "(";
    const std::pair<int, const char *> specials[] = {{50162, "NULL"},
                                                     {50163, "''"},
                                                     {50164, "CURDATE()"},
                                                     {50165, "NOW()"},
                                                     {50166, "SUBSTRING_INDEX(USER(),'@',1)"}};
    for (int i = 0; i < params.Count(); ++i) {
        const std::string &v = params[i];
        const bool takesVariable = !modes.empty() && modes[static_cast<std::size_t>(i)].first != "IN";
        if (i > 0)
            s += ",";
        if (v.empty()) {
            // An empty value is NULL, or a variable named after the parameter
            // where the routine writes one back.
            s += takesVariable ? "@" + TVNTMySqlDebugProc::SqlName(modes[static_cast<std::size_t>(i)].second) : "NULL";
            continue;
        }
        bool special = false;
        for (const auto &[text, sql] : specials)
            if (v == EngineText(text)) {
                s += sql;
                special = true;
                break;
            }
        if (special)
            continue;
        const int type = static_cast<int>(params.Objects(i));
        if (takesVariable && v[0] == '@') {
            s += v;
        } else if (type > 0 && InternalNeedQuotedString(type)) {
            // A quote inside the value stays part of the value.
            std::string q = "'";
            for (char c : v) {
                if (c == '\'' || c == '\\')
                    q += c == '\'' ? '\'' : '\\';
                q += c;
            }
            s += q + "'";
        } else {
            s += v;
        }
    }
    script += s + ")";
    return 0;
}

// The callback writes what went wrong in it (its 'Error in Debug-SP', a stop it
// obeyed) into the debugger's registration row; it goes to the information text
// once and is cleared there.
int TVNTMySql::DebugTakeCallbackReport(const std::string &session, const std::string &routine)
{
    const std::string where = " where feld_1=" + NumberLiteral(session) + " and feld_4=" + NumberLiteral(routine) +
                              " and feld_3='L' and feld_10 is not null and feld_10<>0";
    TData rows;
    int rc = DebugQuery("select feld_10,IFNULL(feld_12,'') from vnt_tab1" + where, rows);
    if (rc != 0 || rows.size() < 2)
        return rc;
    for (std::size_t r = 1; r < rows.size(); ++r)
        if (rows[r].size() >= 2)
            Info() += rows[r][0] + " " + rows[r][1] + "\n";
    return DebugRun("update vnt_tab1 set feld_10=NULL,feld_12=NULL" + where);
}

int TVNTMySql::InternalDebugDelDebugVars(const std::string &session, const std::string &routine)
{
    Info().clear();
    if (!mysqldebug::IsNumber(routine))
        return DebugBadArgument(routine);
    const int rc = DebugRun("delete from vnt_tab7 where feld_1=" + NumberLiteral(routine));
    // The values went to the routine just before: whether the callback took them.
    if (rc == 0 && mysqldebug::IsNumber(session)) {
        const std::string said = Info();
        if (DebugTakeCallbackReport(session, routine) != 0)
            Info() = said;
    }
    return rc;
}

int TVNTMySql::InternalDebugDelFlowEntries(const std::string &session)
{
    Info().clear();
    if (!mysqldebug::IsNumber(session))
        return DebugBadArgument(session);
    return DebugRun("delete from vnt_tab1 where feld_1=" + NumberLiteral(session) + " and feld_3 in ('I','D','U')");
}

bool TVNTMySql::DebugHasCollector(const std::string &routine)
{
    TData rows;
    return DebugQuery("select count(*) from information_schema.EVENTS where EVENT_SCHEMA=DATABASE() and "
                      "EVENT_NAME='evt_dbg_" +
                          NumberLiteral(routine) + "'",
                      rows) == 0 &&
           mysqldebug::FirstValue(rows) != "0";
}

int TVNTMySql::InternalDebugEnd(const std::string &session, const std::string &routine)
{
    Info().clear();
    if (!mysqldebug::IsNumber(session) || !mysqldebug::IsNumber(routine))
        return DebugBadArgument(session + "/" + routine);
    std::vector<std::string> sql = {"delete from vnt_tab2 where feld_1=" + NumberLiteral(session),
                                    "delete from vnt_tab1 where feld_1=" + NumberLiteral(session) +
                                        " and feld_3='L' and feld_4=" + routine};
    // Only functions have a collector event.
    if (DebugHasCollector(routine))
        sql.push_back("alter event evt_dbg_" + NumberLiteral(routine) + " DISABLE");
    const int rc = DebugInTransaction(sql);
    TData released;
    DebugQuery("SELECT RELEASE_LOCK('vnt_dbg_" + NumberLiteral(session) + "')", released);
    const std::string waiting = TVNTMySqlDebugProc::WaitLockExpr(routine);
    DebugQuery("SELECT IF(IS_USED_LOCK(" + waiting + ")=CONNECTION_ID(),RELEASE_LOCK(" + waiting + "),0)", released);
    return rc;
}

int TVNTMySql::InternalDebugInit(const std::string &session, const std::string &client, const std::string &routine)
{
    Info().clear();
    if (!mysqldebug::IsNumber(session) || !mysqldebug::IsNumber(client) || !mysqldebug::IsNumber(routine))
        return DebugBadArgument(session + "/" + client + "/" + routine);
    // The debugger follows only sessions its account may see: its own, or all
    // with the right to list other accounts' sessions.
    TData rows;
    int rc = DebugQuery("select count(*) from information_schema.PROCESSLIST where ID=" + NumberLiteral(client), rows);
    if (rc != 0)
        return rc;
    if (mysqldebug::FirstValue(rows) == "0") {
        Info() += "Access denied: session " + client + " belongs to another account\n";
        return CheckError(kDbgAccessDenied);
    }
    if ((rc = DebugHoldLock(session)) != 0)
        return rc;
    // One control row per client: one left by an earlier run would make the
    // callback's reads ambiguous.
    return DebugInTransaction({"delete from vnt_tab1 where feld_1=" + NumberLiteral(session) +
                                   " and feld_2=" + NumberLiteral(client) + " and feld_3='D'",
                               "update vnt_tab1 set feld_2=NULL,feld_3='U' where feld_1=" + NumberLiteral(session) +
                                   " and feld_3='I' and feld_4=" + routine,
                               "insert into vnt_tab2 (feld_1,feld_2,feld_3) values (" + NumberLiteral(session) + "," +
                                   NumberLiteral(routine) + ",-1)",
                               // The routine id lets giving up on the routine remove this row too.
                               "insert into vnt_tab1 (feld_1,feld_2,feld_3,feld_4,feld_6) values (" +
                                   NumberLiteral(session) + "," + NumberLiteral(client) + ",'D'," +
                                   NumberLiteral(routine) + ",0)"});
}

int TVNTMySql::InternalDebugNextStep(const std::string &session, const std::string &routine,
                                     const std::string &expected, TData &rows)
{
    Info().clear();
    rows.clear();
    if (!mysqldebug::IsNumber(session) || !mysqldebug::IsNumber(routine) || !mysqldebug::IsNumber(expected))
        return 0;
    // Callers look into the repository only while the routine's wait lock is
    // taken: a debugger still waiting takes it over from one that has gone.
    const std::string waiting = TVNTMySqlDebugProc::WaitLockExpr(routine);
    TData held;
    if (DebugQuery("SELECT IF(IS_USED_LOCK(" + waiting +
                       ") IS NULL AND EXISTS(SELECT 1 FROM vnt_tab1 WHERE feld_1=" + NumberLiteral(session) +
                       " AND feld_4=" + NumberLiteral(routine) + " AND feld_3='I'),GET_LOCK(" + waiting + ",0),0)",
                   held) != 0)
        return 0;
    return DebugQuery("select feld_2,feld_5,feld_6,feld_7,feld_8,feld_9,feld_10,feld_11,feld_12 from vnt_tab1 "
                      "where feld_1=" +
                          NumberLiteral(session) + " and feld_4=" + NumberLiteral(routine) +
                          " and feld_3='P' and (feld_6=" + NumberLiteral(expected) + " or feld_9=1)",
                      rows) == 0
               ? 1
               : 0;
}

int TVNTMySql::InternalDebugReadValues(const std::string &session, const std::string &routine, TData &rows)
{
    Info().clear();
    rows.clear();
    if (!mysqldebug::IsNumber(session) || !mysqldebug::IsNumber(routine))
        return DebugBadArgument(session + "/" + routine);
    return DebugQuery("select feld_3,feld_6,feld_7 from vnt_tab5 where feld_1=" + NumberLiteral(session) +
                          " and feld_2=" + NumberLiteral(routine) + " and feld_5='P'",
                      rows);
}

int TVNTMySql::InternalDebugReadVars(const std::string &routine, TData &rows)
{
    Info().clear();
    rows.clear();
    if (!mysqldebug::IsNumber(routine))
        return DebugBadArgument(routine);
    return DebugQuery("select feld_2,feld_3,feld_4 from vnt_tab4 where feld_5=" + NumberLiteral(routine), rows);
}

int TVNTMySql::InternalDebugRefreshBreakpoints(const std::string &session, const std::string &routine,
                                               const TIntVector &positions)
{
    Info().clear();
    if (!mysqldebug::IsNumber(session) || !mysqldebug::IsNumber(routine))
        return DebugBadArgument(session + "/" + routine);
    int rc = StartTransaction(Info());
    if (rc != 0)
        return rc;
    rc = DebugRun("delete from vnt_tab2 where feld_1=" + NumberLiteral(session) +
                  " and feld_2=" + NumberLiteral(routine) + " and feld_3>0");
    if (rc == 0)
        for (int pos : positions)
            if ((rc = DebugRun("insert into vnt_tab2 (feld_1,feld_2,feld_3) values (" + NumberLiteral(session) + "," +
                               NumberLiteral(routine) + "," + std::to_string(pos) + ")")) != 0)
                break;
    const int commit = Commit(Info());
    return rc ? rc : commit;
}

int TVNTMySql::InternalDebugStart(const std::string &session, const std::string &routine)
{
    Info().clear();
    if (!mysqldebug::IsNumber(session) || !mysqldebug::IsNumber(routine))
        return DebugBadArgument(session + "/" + routine);
    if (DebugHasCollector(routine))
        if (const int rc = DebugRun("alter event evt_dbg_" + NumberLiteral(routine) + " ENABLE"))
            return rc;
    return DebugRun("insert into vnt_tab1 (feld_1,feld_3,feld_4) values (" + NumberLiteral(session) + ",'L'," +
                    NumberLiteral(routine) + ")");
}

int TVNTMySql::InternalDebugStartPause(const std::string &session, const std::string &client, const std::string &)
{
    Info().clear();
    if (!mysqldebug::IsNumber(session) || !mysqldebug::IsNumber(client))
        return DebugBadArgument(session + "/" + client);
    return DebugInTransaction({"delete from vnt_tab2 where feld_1=" + NumberLiteral(session) + " and feld_3 in(-1,-2)",
                               "update vnt_tab1 set feld_6=feld_6+1 where feld_1=" + NumberLiteral(session) +
                                   " and feld_2=" + NumberLiteral(client) + " and feld_3='D'"});
}

int TVNTMySql::InternalDebugStartStop(const std::string &session, const std::string &routine, const std::string &user,
                                      const std::string &host)
{
    Info().clear();
    if (!mysqldebug::IsNumber(session) || !mysqldebug::IsNumber(routine))
        return DebugBadArgument(session + "/" + routine);
    // The lock first: a callback must never find the row without a living debugger.
    int rc = DebugHoldLock(session);
    // Callers of the routine look into the repository only while this lock is
    // taken; a second debugger of the routine leaves it to the first and takes
    // it over when the first has gone (at its next look for a position).
    if (rc == 0) {
        const std::string waiting = TVNTMySqlDebugProc::WaitLockExpr(routine);
        TData held;
        rc = DebugQuery("SELECT IF(IS_USED_LOCK(" + waiting + ") IS NULL,GET_LOCK(" + waiting + ",0),1)", held);
    }
    // Whoever may run the routine now may run its callback, also where the
    // right came after the debug version (given where this account may).
    if (rc == 0) {
        TData found;
        const std::string info = Info();
        if (DebugQuery("select feld_5,feld_3 from vnt_tab3 where feld_1=" + NumberLiteral(routine), found) == 0 &&
            found.size() > 1 && found[1].size() >= 2)
            DebugGrantCallback(found[1][0], found[1][1], routine);
        Info() = info;
    }
    // Rows of debuggers that are gone would make callers wait for nobody.
    if (rc == 0)
        rc = DebugRun("delete from vnt_tab1 where feld_4=" + NumberLiteral(routine) +
                      " and feld_3 in ('I','U','D') and IS_USED_LOCK(CONCAT('vnt_dbg_',feld_1)) IS NULL");
    // What the callback reported in an earlier run is not this run's.
    if (rc == 0)
        rc = DebugRun("update vnt_tab1 set feld_10=NULL,feld_12=NULL where feld_1=" + NumberLiteral(session) +
                      " and feld_3='L' and "
                      "feld_4=" +
                      NumberLiteral(routine) + " and feld_10 is not null");
    if (rc != 0)
        return rc;
    return DebugRun("insert into vnt_tab1 (feld_1,feld_3,feld_4,feld_7,feld_8) values (" + NumberLiteral(session) +
                    ",'I'," + NumberLiteral(routine) + "," + QuoteLiteral(user) + "," + QuoteLiteral(host) + ")");
}

int TVNTMySql::InternalDebugStep(const std::string &session, const std::string &client, const std::string &routine)
{
    Info().clear();
    if (!mysqldebug::IsNumber(session) || !mysqldebug::IsNumber(client) || !mysqldebug::IsNumber(routine))
        return DebugBadArgument(session + "/" + client + "/" + routine);
    return DebugInTransaction({"delete from vnt_tab2 where feld_1=" + NumberLiteral(session) + " and feld_3 in(-1,-2)",
                               "insert into vnt_tab2 (feld_1,feld_2,feld_3) values (" + NumberLiteral(session) + "," +
                                   NumberLiteral(routine) + ",-1)",
                               "update vnt_tab1 set feld_6=feld_6+1 where feld_1=" + NumberLiteral(session) +
                                   " and feld_2=" + NumberLiteral(client) + " and feld_3='D'"},
                              1);
}

int TVNTMySql::InternalDebugStopRunning(const std::string &session, const std::string &client,
                                        const std::string &routine)
{
    Info().clear();
    if (!mysqldebug::IsNumber(session) || !mysqldebug::IsNumber(client) || !mysqldebug::IsNumber(routine))
        return -1;
    TData rows;
    int live = 0;
    if (DebugDropLostClients(session, live) != 0 ||
        DebugQuery("select count(*) from vnt_tab1 where feld_1=" + NumberLiteral(session) +
                       " and feld_4=" + NumberLiteral(routine) + " and feld_3 in('P')",
                   rows) != 0)
        return -1;
    if (mysqldebug::FirstValue(rows) == "0")
        return -2;
    if (DebugRun("update vnt_tab1 set feld_9=2 where feld_1=" + NumberLiteral(session) +
                 " and feld_2=" + NumberLiteral(client) + " and feld_3='D'") != 0)
        return -3;
    return 0;
}

int TVNTMySql::InternalDebugStopWaiting(const std::string &session, const std::string &routine)
{
    Info().clear();
    if (!mysqldebug::IsNumber(session) || !mysqldebug::IsNumber(routine))
        return DebugBadArgument(session + "/" + routine);
    return DebugInTransaction({"delete from vnt_tab1 where feld_1=" + NumberLiteral(session) +
                                   " and feld_3 in ('I','D','U') and feld_4=" + NumberLiteral(routine),
                               "delete from vnt_tab2 where feld_1=" + NumberLiteral(session) + " and feld_3<0"});
}

// The callback gives each value to its variable under its own SQL mode; one it
// cannot take ends the callback there and loses the halt's other values. So each
// is given first to a column of the variable's type on this session, under that
// mode made strict: a value the server would cut, round or replace is refused
// too, in the server's words.
int TVNTMySql::DebugTryValue(const std::string &routine, const std::string &variable, const std::string &value)
{
    TData rows;
    int rc = DebugQuery("select feld_3 from vnt_tab4 where feld_5=" + NumberLiteral(routine) +
                            " and feld_2=" + QuoteLiteral(variable),
                        rows);
    if (rc != 0)
        return rc;
    const std::string type = mysqldebug::FirstValue(rows);
    // A name the routine does not have is passed over by the callback.
    if (type.empty())
        return 0;
    TData modes;
    if ((rc = DebugQuery("SELECT IFNULL((SELECT SQL_MODE FROM information_schema.ROUTINES WHERE "
                         "ROUTINE_SCHEMA=DATABASE() AND ROUTINE_TYPE='PROCEDURE' AND ROUTINE_NAME='dbg_" +
                             NumberLiteral(routine) + "'),@@SESSION.sql_mode)",
                         modes)) != 0)
        return rc;
    if (modes.size() < 2 || modes[1].empty())
        return CheckError(kDbgNoAnswer);
    std::string mode = modes[1][0];
    if (("," + mode + ",").find(",STRICT_ALL_TABLES,") == std::string::npos)
        mode += (mode.empty() ? "" : ",") + std::string("STRICT_ALL_TABLES");
    std::string words;
    {
        TSessionKeep own(*this, {"sql_mode"});
        if ((rc = own.Set("sql_mode", mode)) != 0)
            return rc;
        // A type no column can have (one anchored to a table's column or row) is
        // left to the callback as before.
        std::string ignored;
        if (ExecuteDirect("CREATE TEMPORARY TABLE vnt_value (" + QuoteIdent(variable) + " " + type + ")", ignored) ==
            0) {
            rc = DebugRun("INSERT INTO vnt_value VALUES (" +
                          TVNTMySqlDebugProc::AssignedValue(type, QuoteLiteral(value)) + ")");
            if (rc != 0) {
                GetErrorText(words);
            } else {
                // Strict as it is, the server still rounds with a note.
                TData notes;
                if (DebugQuery("SHOW WARNINGS", notes) == 0 && notes.size() > 1 && notes[1].size() >= 3) {
                    rc = std::atoi(notes[1][1].c_str());
                    words = notes[1][2];
                    Info() += words + "\n";
                    if (rc == 0)
                        rc = kDbgNoAnswer;
                }
            }
            ExecuteDirect("DROP TEMPORARY TABLE IF EXISTS vnt_value", ignored);
        }
    }
    if (rc != 0 && !words.empty())
        CheckErrorText(rc, &words);
    return rc;
}

int TVNTMySql::InternalDebugWriteValues(const std::string &, const std::string &routine, const std::string &variable,
                                        const std::string &value)
{
    Info().clear();
    if (!mysqldebug::IsNumber(routine))
        return DebugBadArgument(routine);
    if (const int rc = DebugTryValue(routine, variable, value))
        return rc;
    return DebugRun("insert into vnt_tab7 (feld_1,feld_2,feld_3) values (" + NumberLiteral(routine) + "," +
                    QuoteLiteral(variable) + "," + QuoteLiteral(value) + ")");
}

} // namespace vnt
