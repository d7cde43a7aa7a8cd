// The debugger's side of a debug session: request and position rows in the
// repository tables, which the tracking procedure of a debug version reads and
// writes from the debugged session. Ids travel as digits only; texts are
// literals with their quotes doubled. A debugger without DBA watches only
// sessions of its own user.
#include "engines/informix/VNTInformix.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/parser/VNTIfxScan.h"

#include <chrono>
#include <thread>

namespace vnt {

namespace {

constexpr int kNoRow = -1, kNotRunning = -2, kNotWritten = -3;
// Why a debug run is refused in a MODE ANSI database.
constexpr int kNoDebugInAnsi = 69201;
// A typed value the routine would not get as typed: the variable, then why.
constexpr int kValueRefused = 70504;
constexpr int kValueTooLong = 70505;
constexpr int kValueCut = 70506;
// The repository's value column: the most bytes a typed value travels in.
constexpr std::size_t kValueTravels = 255;

} // namespace

int TVNTInformix::EndDebugTx(bool inTx, bool commit)
{
    if (inTx)
        return commit ? TxCommit() : TxRollback();
    {
        TErrorsQuiet quiet(*this);
        TxRollback();
    }
    return 0;
}

int TVNTInformix::DebugCheckIds(std::initializer_list<const std::string *> ids)
{
    for (const std::string *id : ids)
        if (!IfxIsDigits(*id))
            return RejectName(*id);
    return 0;
}

std::string TVNTInformix::DebugValue(const std::string &query, int &code)
{
    TIfxRows rows;
    code = SendCmdResult(query, rows.data, m_cmdInfo, false);
    if (code != 0 || rows.Count() == 0)
        return std::string();
    return TrimEx(rows.Get(1, std::size_t(0)));
}

int TVNTInformix::DebugTransaction(const std::vector<DebugStatement> &statements)
{
    // A database without log has no transactions: the statements run one by one.
    const bool tx = m_hasLog;
    // The routine's session writes the same rows between its statements: a lock
    // conflict is waited out for a while, not reported as a failed step.
    for (int attempt = 0;; ++attempt) {
        if (const int code = tx ? StartTransaction(m_cmdInfo) : 0; code != 0)
            return code;
        std::size_t done = 0;
        int code = 0;
        for (const DebugStatement &s : statements) {
            if (const int result = ExecuteDirect(s.text, m_cmdInfo);
                result != 0 && !(s.noRowIsNormal && result == rc::NoMoreRows)) {
                code = m_lastCode;
                break;
            }
            ++done;
        }
        if (code == 0)
            return tx ? Commit() : 0;
        std::string ignored;
        if (tx)
            Rollback(ignored);
        const bool locked = code == -244 || code == -243 || code == -245 || code == -154 || code == -107 ||
                            code == -113;
        // Without a transaction only a first statement refused can be run again.
        if (!locked || (!tx && done > 0) || attempt >= 40)
            return code;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

int TVNTInformix::DebugWrite(const DebugStatement &statement)
{
    int code = ExecuteDirect(statement.text, m_cmdInfo);
    if (statement.noRowIsNormal && code == rc::NoMoreRows)
        code = 0;
    if (!m_isANSI)
        return code;
    if (code == 0)
        return Commit();
    std::string ignored;
    Rollback(ignored);
    return code;
}

bool TVNTInformix::DebugIsDba()
{
    if (SameTextA(m_user, "informix"))
        return true;
    int code = 0;
    const std::string n = DebugValue("select count(*) from sysusers where usertype='D' and username=" + IfxLiteral(m_user),
                                     code);
    return code == 0 && !n.empty() && n != "0";
}

int TVNTInformix::InternalDebugCheckFlowEntry(const std::string &session)
{
    m_cmdInfo.clear();
    if (DebugCheckIds({&session}))
        return kNoRow;
    int code = 0;
    const std::string n =
        DebugValue("select count(*) from vnt_tab1 where feld_1=" + session + " and feld_3 in(\"U\",\"I\",\"D\")", code);
    if (code != 0)
        return kNoRow;
    return n == "0" ? 0 : 1;
}

int TVNTInformix::InternalDebugCheckProcessEntry(const std::string &session)
{
    m_cmdInfo.clear();
    if (DebugCheckIds({&session}))
        return kNoRow;
    int code = 0;
    const std::string n = DebugValue("select count(*) from vnt_tab1 where feld_1=" + session + " and feld_3 in(\"P\")", code);
    if (code != 0)
        return kNoRow;
    return n == "0" ? 0 : 1;
}

int TVNTInformix::InternalDebugCreateScript(int objType, const std::string &name, const TStringList &params,
                                            std::string &script)
{
    if (objType != 3 && objType != 5)
        return rc::NotSupported;
    static const std::pair<int, const char *> kWords[] = {
        {51522, "NULL"}, {51523, "''"}, {51524, "TODAY"}, {51525, "CURRENT"}, {51526, "USER"}};
    auto text = [this](int id) {
        std::string t = LocTxt(id);
        if (t.empty())
            for (const TVNTLangConst &c : BuiltinTexts())
                if (c.id == id)
                    t = c.text;
        return t;
    };
    std::string s = std::string("EXECUTE ") + (objType == 3 ? "FUNCTION " : "PROCEDURE ") + name + "(";
    bool any = false;
    for (int i = 0; i < params.Count(); ++i) {
        const std::string &value = params[i];
        if (value.empty())
            continue;
        std::string written;
        for (const auto &[id, word] : kWords)
            if (written.empty() && value == text(id))
                written = word;
        if (written.empty()) {
            const int type = static_cast<int>(params.Objects(i));
            written = type > 0 && InternalNeedQuotedString(type) ? IfxLiteral(value) : value;
        }
        s += written + ",";
        any = true;
    }
    if (any)
        s.pop_back();
    script = s + ")";
    return 0;
}

int TVNTInformix::InternalDebugDelDebugVars(const std::string &session, const std::string &)
{
    m_cmdInfo.clear();
    if (const int code = DebugCheckIds({&session}))
        return code;
    return DebugWrite({"delete from vnt_tab5 where feld_1=" + session + " and feld_5=\"D\"", true});
}

int TVNTInformix::InternalDebugDelFlowEntries(const std::string &session)
{
    m_cmdInfo.clear();
    if (const int code = DebugCheckIds({&session}))
        return code;
    return DebugWrite({"delete from vnt_tab1 where feld_1=" + session + " and feld_3 in (\"I\",\"D\",\"U\")", true});
}

int TVNTInformix::InternalDebugEnd(const std::string &session, const std::string &routine)
{
    m_cmdInfo.clear();
    if (const int code = DebugCheckIds({&session, &routine}))
        return code;
    if (const int code = DebugWrite({"delete from vnt_tab2 where feld_1=" + session, true}); code != 0)
        return code;
    return DebugWrite({"delete from vnt_tab1 where feld_1=" + session + " and feld_3=\"L\" and feld_4=" + routine, true});
}

int TVNTInformix::InternalDebugInit(const std::string &session, const std::string &client, const std::string &routine)
{
    m_cmdInfo.clear();
    if (const int code = DebugCheckIds({&session, &client, &routine}))
        return code;
    // Only a session of the debugger's own user, unless the debugger is DBA.
    if (!DebugIsDba()) {
        int code = 0;
        const std::string n = DebugValue("select count(*) from vnt_tab1 where feld_1=" + session + " and feld_2=" +
                                             client + " and feld_3=\"P\" and feld_7<>" + IfxLiteral(m_user),
                                         code);
        if (code != 0)
            return code;
        if (n != "0")
            return CheckInfResult(-272);
    }
    int level = 0;
    const bool inTx = TxStart(level) == 0;
    m_cmdInfo.clear();
    for (const std::string &s :
         {"update vnt_tab1 set feld_2=NULL,feld_3=\"U\" where feld_1=" + session + " and feld_3=\"I\" and feld_4=" +
              routine,
          // Step count 0: the routine waits where it registered until the first
          // step or continue, as the debugger shows it halted there.
          "insert into vnt_tab1 (feld_1,feld_2,feld_3,feld_6) values (" + session + "," + client + ",\"D\",0)",
          "insert into vnt_tab2 (feld_1,feld_2,feld_3) values (" + session + "," + routine + ",-1)"})
        if (ExecuteDirect(s, m_cmdInfo) != 0) {
            const int code = m_lastCode;
            EndDebugTx(inTx, false);
            return code;
        }
    return EndDebugTx(inTx, true);
}

int TVNTInformix::InternalDebugNextStep(const std::string &session, const std::string &routine,
                                        const std::string &expected, TData &rows)
{
    m_cmdInfo.clear();
    rows.clear();
    if (DebugCheckIds({&session, &routine}) || (!expected.empty() && DebugCheckIds({&expected})))
        return 0;
    // Only the stop the debugger waits for (or the end): the row of the stop it
    // has just left is no new halt.
    const std::string which = expected.empty() ? "" : " and (feld_6=" + expected + " or feld_9=1)";
    const int code = SendCmdResult("select feld_2,feld_5,feld_6,feld_7,feld_8,feld_9,feld_10,feld_11,feld_12 from "
                                   "vnt_tab1 where feld_1=" +
                                       session + " and feld_4=" + routine + " and feld_3=\"P\"" + which,
                                   rows, m_cmdInfo, false);
    return code == 0 && rows.size() > 1 ? 1 : 0;
}

int TVNTInformix::InternalDebugReadValues(const std::string &session, const std::string &routine, TData &rows)
{
    m_cmdInfo.clear();
    rows.clear();
    if (const int code = DebugCheckIds({&session, &routine}))
        return code;
    return SendCmdResult("select feld_3," + DebugValueColumn() + ",feld_7 from vnt_tab5 where feld_1=" + session +
                             " and feld_2=" + routine + " and feld_5=\"P\"",
                         rows, m_cmdInfo, false);
}

int TVNTInformix::InternalDebugReadVars(const std::string &routine, TData &rows)
{
    m_cmdInfo.clear();
    rows.clear();
    if (const int code = DebugCheckIds({&routine}))
        return code;
    return SendCmdResult("select feld_2,feld_3,feld_4 from vnt_tab4 where feld_5=" + routine + " order by feld_1", rows,
                         m_cmdInfo, false);
}

int TVNTInformix::InternalDebugRefreshBreakpoints(const std::string &session, const std::string &routine,
                                                  const TIntVector &positions)
{
    m_cmdInfo.clear();
    if (const int code = DebugCheckIds({&session, &routine}))
        return code;
    const bool tx = m_hasLog;
    if (const int code = tx ? StartTransaction(m_cmdInfo) : 0; code != 0)
        return code;
    // No breakpoint set yet is no failure.
    if (const int result = ExecuteDirect("delete from vnt_tab2 where feld_1=" + session + " and feld_2=" + routine +
                                             " and feld_3>0",
                                         m_cmdInfo);
        result != 0 && result != rc::NoMoreRows) {
        const int code = m_lastCode;
        if (tx)
            Commit();
        return code;
    }
    for (int line : positions)
        if (ExecuteDirect("insert into vnt_tab2 (feld_1,feld_2,feld_3) values (" + session + "," + routine + "," +
                              std::to_string(line) + ")",
                          m_cmdInfo) != 0) {
            const int code = m_lastCode;
            std::string ignored;
            if (tx)
                Rollback(ignored);
            return code;
        }
    return tx ? Commit() : 0;
}

int TVNTInformix::InternalDebugStart(const std::string &session, const std::string &routine)
{
    m_cmdInfo.clear();
    if (const int code = DebugCheckIds({&session, &routine}))
        return code;
    return DebugWrite({"insert into vnt_tab1 (feld_1,feld_3,feld_4) values (" + session + ",\"L\"," + routine + ")"});
}

int TVNTInformix::InternalDebugStartPause(const std::string &session, const std::string &client, const std::string &)
{
    m_cmdInfo.clear();
    if (const int code = DebugCheckIds({&session, &client}))
        return code;
    // The routine may have taken the step request already.
    return DebugTransaction({{"update vnt_tab1 set feld_6=feld_6+1 where feld_1=" + session + " and feld_2=" + client +
                              " and feld_3=\"D\""},
                             {"delete from vnt_tab2 where feld_1=" + session + " and feld_3 in(-1,-2)", true}});
}

int TVNTInformix::InternalDebugStartStop(const std::string &session, const std::string &routine,
                                         const std::string &user, const std::string &host)
{
    m_cmdInfo.clear();
    if (const int code = DebugCheckIds({&session, &routine}))
        return code;
    // In a MODE ANSI database every call runs in a transaction that ends only with it: the
    // rows the call registers with stay unseen by the debugger, while the call waits for
    // the debugger's answer. Refused before any caller could be held.
    if (m_isANSI)
        return DebugRefuse(kNoDebugInAnsi, std::string());
    // Without DBA the debugger waits only for its own user's sessions.
    std::string who = user;
    if (!DebugIsDba()) {
        if (!who.empty() && !SameTextA(who, m_user))
            return CheckInfResult(-272);
        who = m_user;
    }
    return DebugWrite({"insert into vnt_tab1 (feld_1,feld_3,feld_4,feld_7,feld_8) values (" + session + ",\"I\"," +
                       routine + "," + IfxDqLiteral(who) + "," + IfxDqLiteral(host) + ")"});
}

int TVNTInformix::InternalDebugStep(const std::string &session, const std::string &client, const std::string &routine)
{
    m_cmdInfo.clear();
    if (const int code = DebugCheckIds({&session, &client, &routine}))
        return code;
    return DebugTransaction(
        {{"insert into vnt_tab2 (feld_1,feld_2,feld_3) values (" + session + "," + routine + ",-1)"},
         {"update vnt_tab1 set feld_6=feld_6+1 where feld_1=" + session + " and feld_2=" + client + " and feld_3=\"D\""}});
}

int TVNTInformix::InternalDebugStopRunning(const std::string &session, const std::string &client,
                                           const std::string &routine)
{
    m_cmdInfo.clear();
    if (DebugCheckIds({&session, &client, &routine}))
        return kNoRow;
    int code = 0;
    const std::string n = DebugValue("select count(*) from vnt_tab1 where feld_1=" + session + " and feld_4=" + routine +
                                         " and feld_3 in(\"P\")",
                                     code);
    if (code != 0)
        return kNoRow;
    if (n == "0")
        return kNotRunning;
    if (DebugWrite({"update vnt_tab1 set feld_9=2 where feld_1=" + session + " and feld_2=" + client +
                    " and feld_3=\"D\""}) != 0)
        return kNotWritten;
    return 0;
}

int TVNTInformix::InternalDebugStopWaiting(const std::string &session, const std::string &routine)
{
    m_cmdInfo.clear();
    if (const int code = DebugCheckIds({&session, &routine}))
        return code;
    // Either may be gone already: the routine ended, or was never attached.
    return DebugTransaction(
        {{"delete from vnt_tab1 where feld_1=" + session + " and feld_3 in (\"I\",\"D\",\"U\") and feld_4=" + routine,
          true},
         {"delete from vnt_tab2 where feld_1=" + session + " and feld_3<0", true}});
}

// A typed value reaches the routine through the repository's value column,
// whose length it must fit, and the conversion of a text into the variable's
// type, which a column of that type makes as the routine's assignment does: it
// is tried on this session first. A value that would arrive other than typed
// (cut, not read as the date meant, out of range) is refused, the variable named.
int TVNTInformix::DebugTryValue(const std::string &routine, const std::string &variable, const std::string &value)
{
    int code = 0;
    const std::string type =
        DebugValue("select feld_3 from vnt_tab4 where feld_5=" + routine + " and feld_2=" + IfxDqLiteral(variable), code);
    if (code < 0)
        return code;
    // A name the routine does not have is passed over by the routine.
    if (type.empty())
        return 0;
    auto refuse = [&](const std::string &why, int refusal) {
        m_lastError = FillText(FillText(UserText(*this, kValueRefused), variable), why);
        m_lastCode = refusal;
        return refusal != 0 ? refusal : rc::Cancelled;
    };
    if (value.size() > kValueTravels)
        return refuse(FillText(FillText(UserText(*this, kValueTooLong), std::to_string(value.size())),
                               std::to_string(kValueTravels)),
                      0);
    std::string ignored;
    // A type no column can have is left to the routine as before.
    code = Quietly(*this, [&] { return ExecuteDirect("create temp table vnt_value (v " + type + ") with no log", ignored); });
    if (code != 0) {
        if (m_isANSI)
            Rollback(ignored);
        return 0;
    }
    code = Quietly(*this, [&] { return ExecuteDirect("insert into vnt_value values (" + IfxDqLiteral(value) + ")", ignored); });
    // The refusal's words outlast the clean-up.
    const std::string said = m_lastError;
    const int saidCode = m_lastCode;
    // A text type keeps what fits its length: what it kept is what the routine gets.
    std::string kept = value;
    const std::string upper = ifxscan::Upper(TrimEx(type));
    const bool fixed = upper.rfind("CHAR", 0) == 0 || upper.rfind("NCHAR", 0) == 0 || upper.rfind("CHARACTER(", 0) == 0;
    const bool text = fixed || upper.find("VARCHAR") != std::string::npos || upper.rfind("CHARACTER VARYING", 0) == 0;
    if (code == 0 && text) {
        TIfxRows rows;
        if (Quietly(*this, [&] { return SendCmdResult("select v from vnt_value", rows.data, ignored, false); }) == 0 &&
            rows.Count() > 0)
            kept = rows.Get(1, std::size_t(0));
    }
    {
        TErrorsQuiet quiet(*this);
        ExecuteDirect("drop table vnt_value", ignored);
        // A MODE ANSI session has a transaction open now; nothing is written after a refusal.
        if (code != 0 && m_isANSI)
            Rollback(ignored);
    }
    if (code != 0)
        return refuse(said, saidCode);
    if (fixed ? TrimRightEx(kept) != TrimRightEx(value) : kept != value)
        return refuse(FillText(UserText(*this, kValueCut), std::to_string(kept.size())), 0);
    return 0;
}

int TVNTInformix::InternalDebugWriteValues(const std::string &session, const std::string &routine,
                                           const std::string &variable, const std::string &value)
{
    m_cmdInfo.clear();
    if (const int code = DebugCheckIds({&session, &routine}))
        return code;
    if (const int code = DebugTryValue(routine, variable, value))
        return code;
    return DebugWrite({"insert into vnt_tab5 (feld_1,feld_2,feld_3,feld_5," + DebugValueColumn() + ") values (" +
                       session + "," + routine + "," + IfxDqLiteral(variable) + ",\"D\"," + IfxDqLiteral(value) + ")"});
}

} // namespace vnt
