// Dropping objects, emptying tables, creating databases, and the Informix form of
// qualified names (database@server:owner.name).
#include "engines/informix/VNTInformix.h"

#include "core/VNTTools.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/connection/VNTIfxOwnWork.h"

#include <cctype>
#include <cstdlib>

namespace vnt {

namespace ifxnames {

bool IsRoutineName(const std::string &name)
{
    // A routine may be named with its parameter types, to pick one of several of
    // the same name: name(integer, char(10)).
    const auto open = name.find('(');
    if (open == std::string::npos)
        return IsPlainName(name);
    if (!IsPlainName(name.substr(0, open)) || name.back() != ')')
        return false;
    int depth = 0;
    for (std::size_t i = open; i < name.size(); ++i) {
        const char c = name[i];
        const auto u = static_cast<unsigned char>(c);
        if (c == '(')
            ++depth;
        else if (c == ')') {
            if (--depth < 0)
                return false;
        } else if (!(std::isalnum(u) || c == '_' || c == ',' || c == ' ' || c == '.'))
            return false;
    }
    return depth == 0;
}

} // namespace ifxnames

namespace {

// Library statement types of the drops, reported before the statement runs.
struct DropKind {
    const char *kind;
    const char *verb;
    int type;
};
constexpr DropKind kDrops[] = {
    {kind::FuncProc, "drop function ", SQ_DRPPROC}, {kind::ProcProc, "drop procedure ", SQ_DRPPROC},
    {kind::DBSchema, "drop database ", SQ_DROPDB},   {kind::Sequence, "drop sequence ", SQ_DRPSEQ},
    {kind::Synonym, "drop synonym ", SQ_DROPSYN},     {kind::Tabelle, "drop table ", SQ_DRPTAB},
    {kind::Trigger, "drop trigger ", SQ_DRPTRIG},     {kind::View, "drop view ", SQ_DROPVIEW},
};

} // namespace

int TVNTInformix::RejectName(const std::string &name)
{
    m_cmdInfo += ErrorText(ifxrc::UnknownOption) + ": " + name + "\n";
    return CheckInfResult(ifxrc::UnknownOption);
}

int TVNTInformix::InternalDrop(const std::string &kind, const std::string &name)
{
    if (kind == kind::DBEngine || kind == kind::DBEvent || kind == kind::DBPlugIn)
        return 0;
    const DropKind *drop = nullptr;
    for (const DropKind &d : kDrops)
        if (kind == d.kind)
            drop = &d;
    if (!drop)
        return rc::NotSupported;
    m_cmdInfo.clear();
    const bool routine = drop->type == SQ_DRPPROC;
    if (!(routine ? ifxnames::IsRoutineName(name) : ifxnames::IsPlainName(name)))
        return RejectName(name);
    // A drop reported done stands: in a MODE ANSI database it is committed, or it
    // is part of the transaction the connection began for it.
    TIfxOwnWork own(*this, TIfxOwnWork::JoinsBegunTransaction);
    if (const int refused = own.Refused())
        return refused;
    if (drop->type == SQ_DROPDB) {
        // The database to drop must not be this session's current one.
        m_lastError.clear();
        std::string message;
        if (const int code = SelectDBI("sysmaster", message, false); code < 0) {
            m_cmdInfo += message;
            return own.End(code);
        }
    }
    const std::string text = drop->verb + name;
    DoStmt(drop->type, text, true);
    const int code = own.End(ExecuteDirect(text, m_cmdInfo));
    if (code == 0)
        m_cmdInfo += text + "\n";
    return code;
}

int TVNTInformix::InternalEmptyTable(const std::string &table)
{
    m_cmdInfo.clear();
    if (!ifxnames::IsPlainName(table))
        return RejectName(table);
    // Emptied is emptied: in a MODE ANSI database it is committed, or it is part
    // of the transaction the connection began for it.
    TIfxOwnWork own(*this, TIfxOwnWork::JoinsBegunTransaction);
    if (const int refused = own.Refused())
        return refused;
    const std::string text = (IsXPS() || ServerVersion() > 949 ? "truncate table " : "delete from ") + table;
    const int code = own.End(ExecuteDirect(text, m_cmdInfo));
    if (code == 0) {
        DoStmt(SQ_DELALL, text, true);
        m_cmdInfo += text + "\n";
    }
    return code;
}

int TVNTInformix::InternalCreateDatabase(const TStringList &params)
{
    m_cmdInfo.clear();
    const std::string name = params.Values("IFX_DBNAME");
    const std::string dbspace = params.Values("IFX_DBSPACE");
    char *end = nullptr;
    const std::string modeText = params.Values("IFX_LOGMODE");
    long mode = std::strtol(modeText.c_str(), &end, 10);
    if (modeText.empty() || *end)
        mode = 0;
    if (!ifxnames::IsPlainName(name) || name.find_first_of(".:@'\"") != std::string::npos)
        return RejectName(name);
    if (!dbspace.empty() && !ifxnames::IsPlainName(dbspace))
        return RejectName(dbspace);
    return CreateDB(name, dbspace, static_cast<int>(mode), m_cmdInfo);
}

int TVNTInformix::CreateDB(const std::string &name, const std::string &dbspace, int logMode, std::string &message)
{
    std::string text = "create database " + name;
    if (!dbspace.empty())
        text += " in " + dbspace;
    switch (logMode) {
    case 1: text += " with log"; break;
    case 2: text += " with buffered log"; break;
    case 3: text += " with log mode ansi"; break;
    default: break;
    }
    const std::string previous = m_currentDB;
    const bool previousExclusive = m_exclusive;
    if (!m_currentDB.empty()) {
        // CREATE DATABASE runs on a session without a current database.
        std::string reconnect;
        if (!DisConnect2Informix(reconnect)) {
            message += reconnect;
            return m_lastCode;
        }
        const int code = Connect2Informix(m_host, m_protocol, m_server, m_service, m_user, m_password, nullptr,
                                          reconnect, m_timeOut, m_retry, std::string());
        if (code < 0 || m_connName.empty()) {
            message += reconnect;
            return code ? code : CheckInfResult(ifxrc::NotConnected);
        }
    }
    const int code = ExecuteDirect(text, message);
    if (code == 0) {
        DoStmt(SQ_CREADB, text, true);
        DoStmt(SQ_DATABASE, "DATABASE " + name, true);
        m_currentDB = name;
        message += text + "\n";
    } else if (!previous.empty() && m_currentDB.empty() && !m_connName.empty()) {
        // A refused database (one of that name exists) leaves the session in the
        // database it was in, with the refusal as the last error.
        const std::string failedText = m_lastError;
        std::string selectMessage;
        {
            TErrorsQuiet quiet(*this);
            SelectDBI(previous, selectMessage, previousExclusive);
        }
        m_lastCode = code;
        m_lastError = failedText;
    }
    return code;
}

// ---------------------------------------------------------------------------
// Qualified names

bool IfxQuoteQualifier(const std::string &server, const std::string &database, const std::string &owner,
                       const std::string &name, std::string &qualified)
{
    qualified = database;
    if (!server.empty()) {
        if (qualified.empty())
            return false;
        qualified += "@" + server;
    }
    if (!owner.empty())
        qualified = qualified.empty() ? owner : qualified + ":" + owner;
    if (!name.empty()) {
        if (qualified.empty())
            qualified = name;
        else
            qualified += (qualified.find(':') != std::string::npos || database.empty() ? "." : ":") + name;
    }
    return true;
}

bool IfxUnquoteQualifier(const std::string &qualified, std::string &server, std::string &database,
                         std::string &owner, std::string &name)
{
    server.clear();
    database.clear();
    owner.clear();
    name.clear();
    std::size_t start = 0;
    bool haveDb = false, haveServer = false, haveOwner = false;
    for (std::size_t i = 0; i < qualified.size(); ++i) {
        const char c = qualified[i];
        if (c == '@' && !haveDb && !haveServer && !haveOwner) {
            database = qualified.substr(start, i - start);
            haveDb = true;
        } else if (c == ':' && !haveServer && !haveOwner) {
            // Without an "@" before it the part is the database (database:owner.name
            // is how a name without a server is built).
            (haveDb ? server : database) = qualified.substr(start, i - start);
            haveServer = true;
            haveDb = true;
        } else if (c == '.' && !haveOwner) {
            owner = qualified.substr(start, i - start);
            haveOwner = true;
        } else {
            continue;
        }
        start = i + 1;
    }
    name = qualified.substr(start);
    return qualified.empty() || !name.empty();
}

bool TVNTInformix::InternalQuoteQualifier(const std::string &server, const std::string &database,
                                          const std::string &owner, const std::string &name, std::string &qualified)
{
    const bool ok = IfxQuoteQualifier(server, database, owner, name, qualified);
    if (!ok)
        qualified.clear();
    return ok;
}

bool TVNTInformix::InternalUnquoteQualifier(const std::string &qualified, std::string &server, std::string &database,
                                            std::string &owner, std::string &name)
{
    return IfxUnquoteQualifier(qualified, server, database, owner, name);
}

} // namespace vnt
