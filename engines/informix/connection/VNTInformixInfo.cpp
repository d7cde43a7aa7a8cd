// What the connection tells about itself and its server, and the transaction and
// isolation operations.
#include "engines/informix/VNTInformix.h"

#include "core/VNTTools.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/connection/VNTIfxTxEffect.h"
#include "engines/informix/parser/VNTIfxParser.h"
#include "engines/informix/VNTIfxTexts.h"

#include <cctype>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace vnt {

// ---------------------------------------------------------------------------
// Server version and platform

int TVNTInformix::ServerVersion()
{
    // The version is kept after the first successful parse. Its digits are joined without the
    // dots: "10.00.UC5" gives the run "10.00." and, after the last dot is dropped, 1000. Until a
    // version text is there, the stored value is returned unchanged.
    if (m_serverVersion > 0 || m_serverVersionText.empty())
        return m_serverVersion;
    const std::string &t = m_serverVersionText;
    // Words in front of the number are skipped; a text without digits leaves m_serverVersion as it
    // was.
    const std::size_t first = t.find_first_of("0123456789");
    if (first == std::string::npos)
        return m_serverVersion;
    std::size_t end = first;
    while (end < t.size() && (std::isdigit(static_cast<unsigned char>(t[end])) || t[end] == '.'))
        ++end;
    // "10.00.UC5": the run ends with the dot before the letters.
    std::string run = t.substr(first, end - first);
    if (!run.empty() && run.back() == '.')
        run.pop_back();
    std::string digits;
    for (char c : run)
        if (c != '.')
            digits += c;
    // Nine digits fit an int whatever they are, ten may not, so a longer run gives -1.
    m_serverVersion = digits.empty() || digits.size() > 9 ? -1 : std::atoi(digits.c_str());
    return m_serverVersion;
}

// Reads the letter that follows the version number: in "10.00.UC5" the scan stops at 'U' and gives
// 4. The codes are the ones ListConnInfos spells out for m_serverOS. A missing or other letter
// gives 0, for which the lists name no system.
int TVNTInformix::GetServerOSInt() const
{
    const std::string &t = m_serverVersionText;
    std::size_t i = t.find_first_of("0123456789");
    if (i == std::string::npos)
        return 0;
    while (i < t.size() && (std::isdigit(static_cast<unsigned char>(t[i])) || t[i] == '.'))
        ++i;
    if (i >= t.size())
        return 0;
    switch (t[i]) {
    case 'F': return 6;
    case 'H': return 5;
    case 'T': return 1;
    case 'U': return 4;
    default: return 0;
    }
}

// The kernel's id of the calling thread, which differs from the value of pthread_self.
int TVNTInformix::GetThreadID() { return static_cast<int>(::syscall(SYS_gettid)); }

// ---------------------------------------------------------------------------
// One-row lookups

int TVNTInformix::Session_Id(std::string &id)
{
    // sysdatabases has a row for each database, hence "first 1": the session id would be the same
    // in all of them. On failure the caller finds an empty id unless the lookup wrote one.
    id.clear();
    if (m_connName.empty())
        return ifxrc::NotConnected;
    // Read through sysmaster so that no database has to be selected for it.
    return OneRowSelect("select first 1 DBINFO('sessionid') from sysmaster:sysdatabases", CINTTYPE, 4, id);
}

// The directory is an extra, so once there is a connection a failed lookup is not reported: the
// result is 0 and path may be empty. Callers have to test path, not the code.
int TVNTInformix::HomePath(std::string &path)
{
    path.clear();
    if (m_connName.empty())
        return ifxrc::NotConnected;
    std::string id;
    if (Session_Id(id) != 0 || id.empty())
        return 0;
    try {
        // The id arrives as text and goes through atoi, so that a plain number stands in the
        // statement. An exception from this lookup only empties the path.
        OneRowSelect("select cwd from sysmaster:sysscblst where sid=" + std::to_string(std::atoi(id.c_str())),
                     CFIXCHARTYPE, 128, path);
    } catch (...) {
        path.clear();
    }
    return 0;
}

// Without a selected database the locale of sysmaster is read. A failed query leaves charset as
// the caller passed it, while a missing connection clears it.
int TVNTInformix::GetServerCharSet(std::string &charset)
{
    if (m_connName.empty()) {
        charset.clear();
        return ifxrc::NotConnected;
    }
    // The answer goes to a local string first, so that charset changes only when the code below
    // accepts the result.
    std::string value;
    const std::string database = m_currentDB.empty() ? std::string("sysmaster") : m_currentDB;
    const int code = OneRowSelect("select dbs_collate from sysmaster:sysdbslocale where dbs_dbsname like '" +
                                      CheckString('\'', database) + "'",
                                  CFIXCHARTYPE, 255, value);
    if (code == 0 || code == 1 || code == rc::NoMoreRows)
        charset = value;
    return code;
}

// Asks the server for the host name it holds for this very session. Exceptions do not leave this
// method; they are returned as Cancelled, as in GetLocalUser.
int TVNTInformix::GetLocalHost(std::string &host)
{
    host.clear();
    if (m_connName.empty())
        return ifxrc::NotConnected;
    try {
        const int code = OneRowSelect(
            "SELECT hostname FROM sysmaster:\"informix\".syssessions WHERE sid=DBINFO(\"sessionid\")", CCHARTYPE, 255, host);
        return code;
    } catch (...) {
        return rc::Cancelled;
    }
}

// The condition on tabid, which is unique in systables, makes the statement yield a single row
// with the user's name.
int TVNTInformix::GetLocalUser(std::string &user)
{
    user.clear();
    if (m_connName.empty())
        return ifxrc::NotConnected;
    try {
        return OneRowSelect("SELECT USER FROM sysmaster:\"informix\".systables WHERE tabid=1", CCHARTYPE, 255, user);
    } catch (...) {
        return rc::Cancelled;
    }
}

// count is -1 until a number has been read, so a failure cannot be taken for an empty table. The
// table name becomes part of the statement text, where a parameter cannot stand, and is therefore
// refused unless it is a plain name.
int TVNTInformix::CountTableRecords(const std::string &table, std::int64_t &count)
{
    m_cmdInfo.clear();
    count = -1;
    if (!ifxnames::IsPlainName(table))
        return CheckInfResult(ifxrc::UnknownOption);
    TData rows;
    const int code = SendCmdResult("select count(*) from " + table, rows, m_cmdInfo, false);
    // rows[0] holds the column names, so the number is the first field of rows[1].
    if (code == 0 && rows.size() > 1 && !rows[1].empty())
        count = std::atoll(rows[1][0].c_str());
    return code;
}

// ---------------------------------------------------------------------------
// Information lists

std::string TVNTInformix::caption(int id)
{
    // The text from LocTxt goes first; the engine's own text is used when that is empty.
    std::string t = LocTxt(id);
    return t.empty() ? IfxText(id) : t;
}

// Fills lines with "caption=value" entries in a fixed order. A value that is not known leaves its
// entry in place with nothing behind the equals sign.
void TVNTInformix::GetServerInfos(TStringList &lines)
{
    lines.Clear();
    Ref<IVNTDefinition> d = GetDefinition();
    // Without a definition each key reads as empty, so the entries below need no test of their
    // own.
    auto def = [&](const char *key) { return d ? d->GetAsString(key) : std::string(); };
    lines.Add(caption(52082) + "=" + def("HOSTNAME"));
    lines.Add(caption(52162) + "=" + def("HOSTNAME"));
    lines.Add(caption(52085) + "=" + def("SERVICE"));
    lines.Add(caption(52083) + "=" + def("PROTOCOL"));
    lines.Add(caption(52084) + "=" + def("SERVERNAME"));
    lines.Add(caption(52206) + "=");
    auto env = [this](const char *name) {
        // A std::string must not be built from a null pointer, so a variable that is not set is
        // shown with an empty value.
        const char *v = m_api ? m_api->ifx_getenv(name) : nullptr;
        return std::string(name) + "=" + (v ? v : "");
    };
    lines.Add(env("CLIENT_LOCALE"), 2);
    for (const char *name : {"COLLCHAR", "DB_LOCALE", "DBDATE", "DBLANG", "DBMONEY", "DBMONEYSCALE", "DBNLS", "DBPATH", "DBTIME"})
        lines.Add(env(name));
    // Shown as y or n by whether the variable is set; its value is not looked at.
    lines.Add(std::string("DELIMIDENT=") + (m_api && m_api->ifx_getenv("DELIMIDENT") ? "y" : "n"));
    for (const char *name : {"INFORMIXCONRETRY", "INFORMIXCONTIME", "INFORMIXDIR", "INFORMIXSERVER", "INFORMIXSQLHOSTS", "LANG"})
        lines.Add(env(name));
    lines.Add(caption(52163) + "=" + m_homePath);
}

// lines works in both directions: on entry its first line names the database asked about, on
// return it holds the list.
void TVNTInformix::GetDBInfos(TStringList &lines)
{
    // Read before Clear, which would remove the name.
    const std::string database = lines.Count() ? lines[0] : std::string();
    lines.Clear();
    auto yesNo = [this](bool on) {
        std::string t = LocTxt(on ? 35 : 34);
        return t.empty() ? std::string(on ? "Ja" : "Nein") : t;
    };
    lines.Add(caption(52146) + "=" + m_serverVersionText);
    // A system code without a case adds no line, so the list is one entry shorter then.
    switch (m_serverOS) {
    case 1: lines.Add(caption(52147) + "=" + caption(52148)); break;
    case 4: lines.Add(caption(52147) + "=" + caption(52149)); break;
    case 5: lines.Add(caption(52147) + "=" + caption(52150)); break;
    case 6: lines.Add(caption(52147) + "=" + caption(52151)); break;
    default: break;
    }
    lines.Add(caption(52152) + "=" + yesNo(IsXPS()));
    lines.Add(caption(52153) + "=" + yesNo(m_isANSI));
    lines.Add(caption(52154) + "=" + yesNo(m_multithreaded));
    lines.Add(caption(52155) + "=" + yesNo(m_isIDS));
    lines.Add(caption(52156) + "=" + yesNo(m_exclusive));
    lines.Add(caption(52157) + "=" + yesNo(m_nls));
    lines.Add(caption(52158) + "=" + yesNo(m_charAsNchar));
    lines.Add(caption(52159) + "=" + yesNo(m_multiByte));
    lines.Add(caption(52160) + "=" + yesNo(m_xa));
    // Page size, creation date and dbspace are known for the current database only. For another
    // one, or when no name was passed, the three entries stay empty.
    const bool current = !database.empty() && database == m_currentDB;
    lines.Add(caption(52161) + "=" + (current ? std::to_string(m_pageSize) : std::string()));
    lines.Add(caption(52223) + "=" + (current ? m_dbCreated : std::string()));
    lines.Add(caption(52224) + "=" + (current ? m_dbSpace : std::string()));
}

// Collects the server's features in one text first, each on a line of its own, and adds it as a
// single INFO entry. The session id and the character set are asked from the server on each call,
// the rest comes from stored fields.
int TVNTInformix::ListConnInfos(TStringList &lines)
{
    std::string info = m_serverVersionText;
    auto flag = [&info](bool on, const char *text) {
        if (on)
            info += std::string("\r\n") + text;
    };
    info += m_hasLog ? "\r\n - Transactions supported " : "\r\n - no Transactions ";
    flag(m_isANSI, " - ANSI ");
    info += m_isIDS ? "\r\n - IDS " : "\r\n - SE ";
    flag(m_multithreaded, " - multithreaded ");
    flag(m_noFloat, " - no float support ");
    flag(m_replication, " - replication server ");
    flag(m_localeDiffers, " - DB-Loacale differs ");
    flag(m_rdaGateway, " - RDA gateway ");
    flag(m_drdaGateway, " - DRDA gateway ");
    flag(m_workgroup, " - online workgroup server ");
    flag(m_edaSqlGateway, " - EDA/SQL gateway ");
    flag(m_egmGateway, " - EGM gateway ");
    flag(m_multiCollSeq, " - multiple coll seq ");
    flag(m_multiLang, " - multiple lang ");
    flag(m_distributed, " - distributed capable ");
    flag(m_multiByte, " - multiple byte ");
    flag(m_xa, " - XA capable ");
    std::string session;
    // The code is not looked at: without a connection the id is empty and the CLIENT entry is
    // shown without it.
    Session_Id(session);
    lines.Add("CLIENT : " + session);
    lines.Add("HOST   : " + m_host + ": " + m_service);
    lines.Add("PROTO  : " + m_protocol);
    lines.Add("SERVER : " + m_server);
    lines.Add("INFO   : " + info);
    const char *os = m_serverOS == 1   ? "32 bit on WINDOWS "
                     : m_serverOS == 4 ? "32 bit on unix 32 bit "
                     : m_serverOS == 5 ? "32 bit on unix 64 bit "
                     : m_serverOS == 6 ? "64 bit on unix 64 bit "
                                       : "";
    lines.Add(std::string("DB / OS: ") + os);
    std::string charset;
    // A result other than 0 leaves the entry empty, even where GetServerCharSet accepts the code
    // as an answer.
    if (GetServerCharSet(charset) != 0)
        charset.clear();
    lines.Add("CHARSET: " + charset);
    return 0;
}

// Three rows and a cost of 12 give "3 rows affected: estimated cost: 12". A count of zero is left
// out, and so is a cost that is not positive.
void TVNTInformix::InternalGetSQLInfo(std::string &info)
{
    info.clear();
    if (m_rowsAffected != 0)
        info = std::to_string(m_rowsAffected) + " rows affected";
    if (m_estimatedCost > 0)
        info += ": estimated cost: " + std::to_string(m_estimatedCost);
}

// ---------------------------------------------------------------------------
// Transactions

int TVNTInformix::StartTransaction(std::string &)
{
    // Two flags work together here. m_inTransaction says that the engine began a transaction,
    // m_openWork that work is open on the server, whoever opened it. Only m_openWork without
    // m_inTransaction means that the work belongs to the caller.
    if (m_connName.empty())
        return CheckInfResult(ifxrc::NotConnected);
    // A transaction the caller's statements opened is theirs to end: joined, the
    // engine's commit or rollback would end it with its own work.
    if (m_openWork && !m_inTransaction)
        return RefuseOpenWork();
    // The connection is made current for the server call and dormant again at the end. The
    // refusals above return before this point, so they leave the connection's state alone.
    MakeCurrent();
    DoLog("START TRANSACTION");
    int code = m_api->sqli_trans_begin2(1);
    // An ANSI database is always in a transaction.
    code = (m_isANSI && code == ifxrc::AlreadyInTransaction) ? 0 : CheckInfResult(code);
    m_inTransaction = true;
    if (code == 0)
        m_openWork = true;
    MakeDormant();
    return code;
}

namespace {

// Why the engine's own work does not begin.
constexpr int kOpenWorkRefused = 70350;

// A transaction's end the server took, or one that found none to end.
bool endedTransaction(int code) { return code == 0 || code == ifxrc::NoTransaction || code == ifxrc::NoLog; }

} // namespace

// Both Commit and Rollback drop m_inTransaction whatever the server answers. m_openWork and
// m_callerReads fall only when the transaction has ended or there was none; after a refused commit
// they stay, and InternalServerTransactionState goes on reporting 1.
int TVNTInformix::Commit()
{
    if (m_connName.empty())
        return CheckInfResult(ifxrc::NotConnected);
    MakeCurrent();
    DoLog("COMMIT");
    const int code = CheckInfResult(m_api->sqli_trans_commit());
    m_inTransaction = false;
    if (endedTransaction(code))
        m_openWork = m_callerReads = false;
    MakeDormant();
    return code;
}

int TVNTInformix::Rollback(std::string &)
{
    if (m_connName.empty())
        return CheckInfResult(ifxrc::NotConnected);
    MakeCurrent();
    DoLog("ROLLBACK");
    const int code = CheckInfResult(m_api->sqli_trans_rollback());
    m_inTransaction = false;
    // The codes for no transaction and for a database without a log count as an end too, because
    // nothing can be open then.
    if (endedTransaction(code))
        m_openWork = m_callerReads = false;
    MakeDormant();
    return code;
}

// Clears the flags without sending anything to the server. NoteStatement uses it when the
// connection is lost and there is no session left to end.
void TVNTInformix::ForgetTransaction()
{
    m_inTransaction = m_openWork = m_callerReads = false;
}

// Keeps the transaction flags in step with statements that do not go through StartTransaction,
// Commit or Rollback. It judges by the statement's text and its result code: a lost connection
// comes first, then a lock mode, then the effect on the transaction.
void TVNTInformix::NoteStatement(const std::string &text, int code)
{
    // A transaction does not outlive its connection, so whatever the statement was, its flags are
    // cleared.
    if (code < 0 && InternalIsConnectionLost(code, m_lastError)) {
        ForgetTransaction();
        return;
    }
    // An empty result is a success as well: the statement ran and had its effect on the
    // transaction.
    const bool ran = code == 0 || code == ifxrc::NoResultSet || code == rc::NoMoreRows;
    // The mode is remembered only after the server took it. Such a statement does not touch a
    // transaction, so the flags are left alone.
    if (std::string mode; ran && ifxtx::LockModeOf(text, mode)) {
        m_lockMode = mode;
        return;
    }
    // In an ANSI database a transaction opens by itself with the first statement, without a begin,
    // so there changes and reads have to be noted too.
    const bool ansi = m_isANSI && !m_currentDB.empty();
    switch (ifxtx::EffectOf(text)) {
    case ifxtx::TEffect::Ends:
        // An end the server refused leaves the work open, and the flags with it.
        if (endedTransaction(code)) {
            m_inTransaction = m_openWork = m_callerReads = false;
        }
        break;
    case ifxtx::TEffect::Begins:
        if (ran)
            m_openWork = true;
        break;
    case ifxtx::TEffect::Changes:
        // The engine's own statements end their work themselves (TIfxOwnWork).
        if (ran && ansi && m_callerDepth > 0)
            m_openWork = true;
        break;
    // Reads get a flag of their own, because StartTransaction refuses over m_openWork alone. A
    // caller who has only read shows as having a transaction open, yet does not keep the engine
    // from beginning its own.
    case ifxtx::TEffect::Reads:
        if (ran && ansi && m_callerDepth > 0)
            m_callerReads = true;
        break;
    case ifxtx::TEffect::Leaves:
        break;
    }
}

// Gives 1 when changes or reads of an open transaction are noted, otherwise 0. It answers from the
// flags and does not ask the server.
int TVNTInformix::InternalServerTransactionState()
{
    if (m_connName.empty() || m_currentDB.empty())
        return 0;
    return m_openWork || m_callerReads ? 1 : 0;
}

// Nothing is sent to the server. The caller gets the code TransactionOpen, with the explanation in
// m_cmdInfo.
int TVNTInformix::RefuseOpenWork()
{
    return IoFailure(ifxrc::TransactionOpen, UserText(*this, kOpenWorkRefused), m_cmdInfo);
}

// Closes the transaction that an ANSI database opened by itself for the engine's own statements.
// In other databases there is none of that kind, and the method returns 0 at once. A rollback
// reports 0 whatever came of it; a refused commit is reported with its reason.
int TVNTInformix::EndOwnWork(bool commit)
{
    if (m_connName.empty() || m_currentDB.empty() || !m_isANSI)
        return 0;
    int code = 0;
    std::string failure;
    {
        const TKeptFailure said{*this};
        std::string ignored;
        code = Quietly(*this, [&] { return commit ? Commit() : Rollback(ignored); });
        // Copied before the block ends and the guard with it, while m_lastError still holds the
        // text of this commit or rollback.
        failure = m_lastError;
    }
    if (!commit || endedTransaction(code))
        return 0;
    // A commit the server refused: the work is not done, and says why.
    return IoFailure(code, failure, m_cmdInfo);
}

// A level of the transaction stack: the one whose begin failed sends no end, so
// that it never ends a transaction another began.
int TVNTInformix::InternalTxStart(int txId)
{
    m_cmdInfo.clear();
    const int code = StartTransaction(m_cmdInfo);
    // Remembers which level has nothing to end. If level 2 fails here, InternalTxCommit(2) and
    // InternalTxRollback(2) send nothing, while level 1 still ends its own transaction.
    if (code != 0)
        m_failedTxLevel = txId;
    else
        m_failedTxLevel.reset();
    return code;
}

// For a level whose begin failed nothing was committed, and the caller is told so with
// NoTransaction. The mark is used up by this, so a later level with the same number is not
// affected.
int TVNTInformix::InternalTxCommit(int txId)
{
    m_cmdInfo.clear();
    if (m_failedTxLevel == txId) {
        m_failedTxLevel.reset();
        return rc::NoTransaction;
    }
    return Commit();
}

// Unlike the commit, a rollback of a level that never began is a success, as there is nothing to
// undo.
int TVNTInformix::InternalTxRollback(int txId)
{
    m_cmdInfo.clear();
    if (m_failedTxLevel == txId) {
        m_failedTxLevel.reset();
        return 0;
    }
    return Rollback(m_cmdInfo);
}

int TVNTInformix::SetIsolationLevel(int level, std::string &message)
{
    // With no database selected, sysmaster is chosen before m_hasLog is tested.
    if (m_currentDB.empty())
        CheckCurDB("sysmaster", false);
    // A database without a log has no transactions to isolate, and a level already set needs no
    // statement; both count as success.
    if (!m_hasLog || level == m_isolation)
        return 0;
    // The level is the index: 2 gives "set isolation to cursor stability". The range test below
    // has to come before names is read.
    const char *names[] = {"dirty read", "committed read", "cursor stability", "repeatable read"};
    if (level < 0 || level > 3)
        return CheckInfResult(ifxrc::UnknownOption);
    const std::string text = std::string("set isolation to ") + names[level];
    const int code = ExecuteDirect(text, message);
    if (code == 0 || code == 1 || code == rc::NoMoreRows) {
        message += text + "\n";
        // Stored only after the server accepted the level, so that after a failure the next call
        // with the same level tries again instead of returning early.
        m_isolation = static_cast<std::uint8_t>(level);
        DoStmt(SQ_ISOLATE, text, true);
        MakeDormant();
    }
    return code;
}

// The result code is dropped here; what SetIsolationLevel has to say is left in m_cmdInfo.
void TVNTInformix::InternalSetIsolation(int level)
{
    m_cmdInfo.clear();
    SetIsolationLevel(level, m_cmdInfo);
}

} // namespace vnt
