// The one place where client-library results become texts: the result check with
// its error texts, the engine's own code texts, and the engine's log lines.
#include "engines/informix/VNTInformix.h"

#include "core/VNTRedact.h"
#include "core/interfaces/IVNTLog.h"
#include "engines/informix/connection/VNTIfxTxEffect.h"

#include <cstring>
#include <vector>

namespace vnt {

namespace {

// The library's message of a number. Its "%s" receives the argument the server
// reported (sqlerrm) literally: the message is never used as a format template,
// so a "%" in an object name stays as it is.
std::string informixMessage(const TIfxApi *api, int number)
{
    if (!api)
        return {};
    std::vector<char> buffer(32768, '\0');
    int length = 0;
    const int reason = api->rgetlmsg(number, buffer.data(), 32767, &length);
    if (reason != 0)
        return "Get SQL error message failure, reason " + std::to_string(reason) +
               "\r\nPlease see Informix error message documentation";
    length = std::max(0, std::min(length, 32767));
    std::string text(buffer.data(), static_cast<std::size_t>(length));
    if (const auto at = text.find("%s"); at != std::string::npos) {
        const sqlca_s *ca = api->fnsqlca();
        std::string arg = ca ? std::string(ca->sqlerrm, strnlen(ca->sqlerrm, sizeof ca->sqlerrm)) : std::string();
        text.replace(at, 2, arg);
    }
    return text;
}

// The text of a negative code: the code and its message, then the ISAM code and
// its message when the status record holds one.
std::string checkInformixResult(const TIfxApi *api, int code)
{
    if (code >= 0 || !api)
        return {};
    std::string text = std::to_string(code) + " SQL error: " + informixMessage(api, code);
    const sqlca_s *ca = api->fnsqlca();
    const int isam = ca ? ca->sqlerrd[1] : 0;
    if (isam != 0)
        text += std::to_string(isam) + (isam > 0 ? " ISAM message: " : " ") + informixMessage(api, isam);
    return text;
}

} // namespace

std::string TVNTInformix::ErrorText(int code)
{
    switch (code) {
    case 1: return "No result set!";
    case 20: return "You are not connected to server !";
    case 21: return "File could not be created / opened.";
    case 22: return "Could not write to file.";
    case 23: return "Column number out of range";
    case 24: return "Column is not BLOB";
    case 25: return "Error on initialization";
    case 26: return "Query not prepared";
    case 27: return "Unknown option";
    case 28: return "Function needs at least server version 4.1.0";
    case 29: return "Function needs at least server version 5.0.0";
    case 30: return "Function needs at least server version 5.0.2";
    case 31: return "DUMP_BIN_LOG coulf not be done";
    case 32: return "Table backup could not be created";
    case 33: return "No connection information avaliable.";
    case 34: return "Backup of table / View aborted.";
    case 37: return "File could not be opened.";
    case 38: return "File could not be read.";
    case 39: return "Index out of range";
    case 40: return "Password could not be set";
    default: return {};
    }
}

int TVNTInformix::CheckInfResult()
{
    if (!m_api)
        return CheckInfResult(ifxrc::NotConnected);
    return CheckInfResult(*m_api->fnsqlcode());
}

int TVNTInformix::CheckInfResult(int code)
{
    m_lastError.clear();
    m_lastIsam = 0;
    m_lastErrPos = 0;
    m_lastError = checkInformixResult(m_api, code);
    m_lastCode = code;
    if (code < 0 && m_api) {
        if (const sqlca_s *ca = m_api->fnsqlca()) {
            m_lastIsam = ca->sqlerrd[1];
            m_lastErrPos = ca->sqlerrd[4];
        }
        if (m_lastErrPos != 0)
            m_lastError += ": at pos " + std::to_string(m_lastErrPos);
    } else if (code > 0) {
        m_lastError = ErrorText(code);
    }
    if (code == 0 || code == ifxrc::NoResultSet || code == rc::NoMoreRows || !ErrorsReported())
        return code;
    DoLog(std::to_string(code) + " " + m_lastError);
    if (!m_lastError.empty() || code < 0) {
        // A missing error queue must not turn a failure into a crash.
        try {
            AddError(code, m_lastIsam, m_lastErrPos, m_lastError);
        } catch (const std::exception &e) {
            DoLog(std::string("error queue: ") + e.what());
        }
    }
    return code;
}

void TVNTInformix::DoLog(const std::string &text) { DoLogPlain(RedactSql(text)); }

void TVNTInformix::DoLogPlain(const std::string &text)
{
    if (!m_log || !m_log->GetEnabled())
        return;
    std::string line;
    line.reserve(m_connName.size() + m_currentDB.size() + text.size() + 32);
    if (!m_connName.empty())
        line.append(m_connName).append("(").append(std::to_string(m_instanceNo)).append(" ").append(m_currentDB).append(") ");
    else
        line.append(" Ifx (").append(std::to_string(m_instanceNo)).append(")");
    line.append(text);
    m_log->SaveEntry(line);
}

// The session's settings as TSessionKeep reads and puts them back: the lock mode,
// the isolation level and the database with the mode it was opened in
// ("exclusive", 1 or 0); a session that was in no database is put back in none.
bool TVNTInformix::ReadSessionSettings(std::vector<TVNTSessionSetting> &settings, std::string *database)
{
    if (m_connName.empty())
        return false;
    for (auto &s : settings) {
        if (s.name == "isolation")
            s.value = std::to_string(m_isolation);
        else if (s.name == "exclusive")
            s.value = m_exclusive && !m_currentDB.empty() ? "1" : "0";
        else if (s.name == "lock mode")
            s.value = m_lockMode;
        else
            return false;
    }
    if (database)
        *database = m_currentDB;
    return true;
}

void TVNTInformix::PutSessionSettings(const std::vector<TVNTSessionSetting> &settings, const std::string *database)
{
    if (m_connName.empty())
        return;
    const TKeptFailure said{*this};
    std::string message;
    if (database && database->empty()) {
        if (!m_currentDB.empty())
            SelectDBI(std::string(), message, false);
    } else if (database) {
        bool exclusive = false;
        for (const auto &s : settings)
            if (s.name == "exclusive")
                exclusive = s.value == "1";
        const bool same = SameTextA(*database, m_currentDB);
        // The same database in the other mode is closed first: SelectDBI keeps a
        // database that is open already.
        if (same && exclusive != m_exclusive)
            SelectDBI(std::string(), message, false);
        if (!same || exclusive != m_exclusive)
            SelectDBI(*database, message, exclusive);
    }
    for (const auto &s : settings) {
        std::string mode;
        // The value is one SET LOCK MODE read before, never text from elsewhere.
        if (s.name == "lock mode" && s.value && *s.value != m_lockMode &&
            ifxtx::LockModeOf("SET LOCK MODE TO " + *s.value, mode))
            ExecuteDirect("SET LOCK MODE TO " + mode, message);
    }
    // Without a database there is no isolation to put back (setting one would open sysmaster).
    if (m_currentDB.empty())
        return;
    for (const auto &s : settings)
        if (s.name == "isolation" && s.value && !s.value->empty() && s.value->size() == 1 && (*s.value)[0] >= '0' &&
            (*s.value)[0] <= '3')
            SetIsolationLevel((*s.value)[0] - '0', message);
}

} // namespace vnt
