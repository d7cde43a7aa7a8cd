// Opening and closing the named library connection with the client environment,
// login changes, clones, current and dormant, database selection.
#include "engines/informix/VNTInformix.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTScramble.h"
#include "core/VNTTools.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/parser/VNTIfxParser.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <mutex>

namespace vnt {

namespace {

bool warning(char flag) { return flag == 'W'; }

} // namespace

namespace ifxnames {

// The counters are shared by the whole process and advanced atomically, so two connections or
// threads do not draw the same name of one kind. The first connection name is "ifxcon$00000001".
// The values of Counter index both arrays and must keep the order of the prefixes.
std::string Next(Counter counter)
{
    static std::atomic<std::uint64_t> counters[3];
    const auto index = static_cast<std::size_t>(counter);
    const std::uint64_t n = counters[index].fetch_add(1) + 1;
    static const char *const prefixes[3] = {"ifxcon$", "ifxsql_", "ifxcur_"};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%s%08llx", prefixes[index], static_cast<unsigned long long>(n));
    return buffer;
}

// Checks characters only, not structure: "a..b" passes. Bytes from 0x80 up are let through as
// letters of 8-bit locales, and the cast to unsigned char is needed because std::isalnum is
// undefined for negative values.
bool IsPlainName(const std::string &name)
{
    if (name.empty())
        return false;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!(std::isalnum(u) || u >= 0x80 || c == '_' || c == '$' || c == '.' || c == ':' || c == '@' || c == '\'' ||
              c == '"'))
            return false;
    }
    return true;
}

// Splits owner.name or 'owner'.name. When it returns false, `owner` is empty and `name` holds the
// whole text, so a caller can go on with `name` either way. `owner` is cleared before `text` is
// read and must not be the same string as `text`.
bool SplitOwner(const std::string &text, std::string &owner, std::string &name, bool *quoted)
{
    owner.clear();
    name = text;
    if (quoted)
        *quoted = false;
    std::size_t dot = std::string::npos;
    std::string o;
    const bool inQuotes = !text.empty() && (text.front() == '\'' || text.front() == '"');
    if (inQuotes) {
        const std::size_t close = text.find(text.front(), 1);
        // The closing quote must be followed directly by the dot. In 'informix'.systables the
        // quote closes at 9 and the dot is at 10, which leaves informix and systables.
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != '.')
            return false;
        dot = close + 1;
        o = text.substr(1, close - 1);
    } else {
        dot = text.find('.');
        if (dot == std::string::npos)
            return false;
        o = text.substr(0, dot);
    }
    const std::string rest = text.substr(dot + 1);
    // Names with a database or server part (db:owner.tab, owner.tab@srv), a second dot or a quoted
    // table name are not split.
    if (o.empty() || rest.empty() || o.find_first_of(":@'\"") != std::string::npos ||
        rest.find_first_of(".:@'\"") != std::string::npos)
        return false;
    owner = o;
    name = rest;
    if (quoted)
        *quoted = inQuotes;
    return true;
}

} // namespace ifxnames

// ---------------------------------------------------------------------------
// Connect and disconnect

std::mutex &TVNTInformix::EnvironmentLock()
{
    // The client variables are one table for the whole process: setting them and
    // opening the connection they are meant for is one step.
    static std::mutex lock;
    return lock;
}

// The caller holds EnvironmentLock from here until its connection is open, and m_api must be set.
// The whole list is put again for each connect, since another connection may have left its own
// host, user and time-outs there.
void TVNTInformix::PutEnvironment(const std::string &host, const std::string &protocol, const std::string &server,
                                  const std::string &service, const std::string &user, const std::string &password,
                                  int timeOut, int retries)
{
    // These formats decide how the library turns dates into text and back: with DMY4. the last day
    // of 2024 reads 31.12.2024. Code that parses or builds such texts depends on them.
    const std::string env[] = {"DELIMIDENT=",
                               "WIN32HOST=" + host,
                               "WIN32PROTOCOL=" + protocol,
                               "INFORMIXSERVER=" + server,
                               "WIN32SERVICE=" + service,
                               "WIN32USER=" + user,
                               "WIN32PASS=" + password,
                               "DBDATE=DMY4.",
                               "CLIENT_LOCALE=de_de.8859-1",
                               "DB_LOCALE=de_de.8859-1",
                               "DBTIME=%Y-%m-%d %H:%M:%S",
                               "FET_BUF_SIZE=32767",
                               "DBACCNOIGN=1",
                               "GL_DATETIME=%Y-%m-%d %H:%M:%S",
                               "STMT_CACHE=1",
                               "INFORMIXCONTIME=" + std::to_string(timeOut),
                               "INFORMIXCONRETRY=" + std::to_string(retries)};
    for (const auto &e : env)
        m_api->ifx_putenv(e.c_str());
}

// Opens a connection under a fresh name and fills the object's state only after the open
// succeeded. It does not close a connection the object already holds, whose name would be
// overwritten, so callers disconnect first. Texts are appended to `message`, not set.
int TVNTInformix::Connect2Informix(const std::string &host, const std::string &protocol, const std::string &server,
                                   const std::string &service, const std::string &user, const std::string &password,
                                   TStringList *databases, std::string &message, int timeOut, int retries,
                                   const std::string &database)
{
    const std::string name = ifxnames::Next(ifxnames::Counter::Connection);
    if (!m_api) {
        message += ErrorText(ifxrc::InitError) + "\n";
        DoLog("CONNECT:" + ErrorText(ifxrc::InitError));
        return CheckInfResult(ifxrc::InitError);
    }
    int code = 0;
    try {
        std::lock_guard<std::mutex> envLock(EnvironmentLock());
        PutEnvironment(host, protocol, server, service, user, password, timeOut, retries);
        // An empty database gives "@server", which connects to the server without opening a
        // database. The login is not part of the call; the library takes it from the variables
        // just put.
        const std::string target = database + "@" + server;
        m_api->sqli_connect_open(1, nullptr, target.c_str(), name.c_str(), nullptr, 2);
        code = CheckInfResult();
    } catch (...) {
        message += ErrorText(ifxrc::InitError) + "\n";
        DoLog("CONNECT:" + ErrorText(ifxrc::InitError));
        return ifxrc::InitError;
    }
    // Only 0, 1 and NoMoreRows count as connected; InternalConnect tests the same three values, so
    // a change here belongs there too.
    if (code != 0 && code != 1 && code != rc::NoMoreRows) {
        if (databases)
            databases->Clear();
        message += m_lastError + "\n";
        DoLog("CONNECT:" + m_lastError);
        return code;
    }
    // Must follow the open before any other statement, because the warning flags it reads are
    // overwritten by the next one.
    ReadDatabaseFlags();
    message += UserText(*this, 62600) + "\n";
    // A non-empty name is what marks the object as connected for the other methods. It is set
    // before the log call so that the log line already carries it.
    m_connName = name;
    m_lockMode = "NOT WAIT";
    DoLog("CONNECT");
    // Kept for ChangeLogin, which passes these same members back in as arguments. They are stored
    // after a success only, so a failed attempt keeps the former values.
    m_host = host;
    m_protocol = protocol;
    m_server = server;
    m_service = service;
    m_user = user;
    m_password = password;
    m_timeOut = timeOut;
    m_retry = retries;
    m_isolation = 1;
    ReadServerInfo();
    m_currentDB = database;
    m_dbSpace.clear();
    m_dbCreated.clear();
    HomePath(m_homePath);
    if (databases) {
        databases->Clear();
        int count = 0;
        // Room for 1024 names whose characters lie in the 64 KB buffer; the pointers are valid
        // only while `buffer` lives. If the call fails, the list stays empty.
        std::vector<char *> names(1024, nullptr);
        std::vector<char> buffer(1 << 16, '\0');
        if (m_api->sqgetdbs(&count, names.data(), static_cast<int>(names.size()), buffer.data(),
                            static_cast<int>(buffer.size())) == 0)
            for (int i = 0; i < count; ++i)
                databases->Add(names[static_cast<std::size_t>(i)]);
        // A list without entries is taken as being in no database, even when one was named in the
        // call.
        if (databases->Empty()) {
            m_currentDB.clear();
            m_dbSpace.clear();
            m_dbCreated.clear();
        }
    }
    // Connecting leaves the new connection current; it rests until used.
    MakeDormant();
    return code;
}

// Reads the flags of the latest status record, so it is of use only directly after a database was
// opened. Without a record the former flags stay.
void TVNTInformix::ReadDatabaseFlags()
{
    const sqlca_s *ca = m_api ? m_api->fnsqlca() : nullptr;
    if (!ca)
        return;
    m_hasLog = warning(ca->sqlwarn.sqlwarn1);
    m_isANSI = warning(ca->sqlwarn.sqlwarn2);
    m_noFloat = warning(ca->sqlwarn.sqlwarn4);
    m_replication = warning(ca->sqlwarn.sqlwarn6);
    m_localeDiffers = warning(ca->sqlwarn.sqlwarn7);
}

void TVNTInformix::ReadServerInfo()
{
    ifx_srvinfo_t info{};
    if (CheckInfResult(m_api->ifx_srvinfo(&info)) != 0)
        return;
    m_serverFlags1 = info.si_flags1;
    m_serverFlags2 = info.si_flags2;
    SetServerVersionText(std::string(info.si_version, strnlen(info.si_version, sizeof info.si_version)));
    auto bit = [](std::uint32_t word, int b) { return (word >> b) & 1u; };
    // Bit 0 is the only one read inverted: with flags of 0x02 m_isIDS is true and so is
    // m_multithreaded. SelectDBI later sets m_isIDS anew from the opened database's warning flags.
    m_isIDS = !bit(m_serverFlags1, 0);
    m_multithreaded = bit(m_serverFlags1, 1);
    m_rdaGateway = bit(m_serverFlags1, 2);
    m_drdaGateway = bit(m_serverFlags1, 3);
    m_workgroup = bit(m_serverFlags1, 4);
    m_edaSqlGateway = bit(m_serverFlags1, 5);
    m_egmGateway = bit(m_serverFlags1, 6);
    m_nls = bit(m_serverFlags2, 0);
    m_charAsNchar = bit(m_serverFlags2, 1);
    m_multiCollSeq = bit(m_serverFlags2, 2);
    m_multiLang = bit(m_serverFlags2, 3);
    m_multiByte = bit(m_serverFlags2, 4);
    m_distributed = bit(m_serverFlags2, 5);
    m_xa = bit(m_serverFlags2, 6);
}

// The number goes back to -1 together with the text, so no number from a former server stays
// beside the new text.
void TVNTInformix::SetServerVersionText(const std::string &text)
{
    m_serverVersionText = text.substr(0, 81);
    m_serverVersion = -1;
    m_serverOS = static_cast<std::uint8_t>(GetServerOSInt());
}

// Closes the connection, rolling back open work if the server refuses to close over it. Returns
// true when nothing was open. After a failure m_connName stays set, so the object still counts as
// connected and the call can be repeated.
bool TVNTInformix::DisConnect2Informix(std::string &message)
{
    if (m_connName.empty())
        return true;
    CloseI();
    // The rollback and the closing of the database below name no connection and act on the current
    // one, so this one has to be current first.
    MakeCurrent();
    bool ok = false;
    try {
        const TIfxApi *api = m_api;
        api->sqli_connect_close(0, m_connName.c_str(), 0, 0);
        int code = *api->fnsqlcode();
        if (code == ifxrc::TransactionOpen || code == ifxrc::CloseInTransaction) {
            const int rb = api->sqli_trans_rollback();
            // The close was refused for a transaction that the rollback does not find; closing the
            // database first clears the way for the second attempt.
            if (rb == ifxrc::NoTransaction) {
                CheckInfResult(api->sqli_db_close());
                api->sqli_connect_close(0, m_connName.c_str(), 0, 0);
                code = *api->fnsqlcode();
            } else {
                CheckInfResult(rb);
                ForgetTransaction();
                api->sqli_connect_close(0, m_connName.c_str(), 0, 0);
                code = *api->fnsqlcode();
                // Still refused after a rollback: the database is closed as well before the last
                // attempt.
                if (code == ifxrc::TransactionOpen) {
                    CheckInfResult(api->sqli_db_close());
                    api->sqli_connect_close(0, m_connName.c_str(), 0, 0);
                    code = *api->fnsqlcode();
                }
            }
        }
        // The codes of the earlier attempts are read directly and only the last one is checked, so
        // a refusal that the rollback cured does not reach the log or the error queue as a failure
        // of the close.
        code = CheckInfResult(code);
        if (code >= 0) {
            DoLog("DISCONNECT");
            m_connName.clear();
            message += UserText(*this, 62604) + "\n";
            ClearConnectionState();
        } else {
            message += m_lastError + "\n";
        }
        ok = code >= 0;
    } catch (...) {
        ok = false;
    }
    // Reset after a failed close too, unlike the name and the database.
    m_serverVersionText.clear();
    m_serverVersion = -1;
    return ok;
}

// Host, protocol, server and service are left alone on purpose of use: ChangeLogin disconnects
// first and then reads them for the new connection.
void TVNTInformix::ClearConnectionState()
{
    m_dbSpace.clear();
    m_dbCreated.clear();
    m_currentDB.clear();
    m_pageSize = -1;
    ForgetTransaction();
}

// Reconnects to the same server under another login. The fetched list is thrown away; passing it
// only has the effect that an empty list clears the current database. Afterwards m_timeOut and
// m_retry hold 30 and 2 instead of the definition's values.
int TVNTInformix::ChangeLogin(const std::string &user, const std::string &password, const std::string &database,
                              std::string &message)
{
    DisConnect2Informix(message);
    TStringList databases;
    // A login change always connects with a 30 second time-out and 2 retries.
    return Connect2Informix(m_host, m_protocol, m_server, m_service, user, password,
                            database.empty() ? nullptr : &databases, message, 30, 2, database);
}

// ---------------------------------------------------------------------------
// Contract hooks

int TVNTInformix::InternalConnect(const std::string &database, int)
{
    m_cmdInfo.clear();
    Ref<IVNTDefinition> d = GetDefinition();
    if (!d)
        return CheckInfResult(ifxrc::InitError);
    // The definition holds login and password encrypted, so both are decrypted just for this call.
    // Messages are collected in m_cmdInfo, cleared above because Connect2Informix only appends.
    const int code =
        Connect2Informix(d->GetAsString("HOSTNAME"), d->GetAsString("PROTOCOL"), d->GetAsString("SERVERNAME"),
                         d->GetAsString("SERVICE"), DecryptDB(d->GetAsString("LOGIN")),
                         DecryptDB(d->GetAsString("PASSWORD")), nullptr, m_cmdInfo, d->GetAsInteger("TIMEOUT"),
                         d->GetAsInteger("CONNECT_RETRY"), database);
    // What killed loads, restores and host runs left on the server is named at every
    // connect until it is gone.
    if (code == 0 || code == 1 || code == rc::NoMoreRows) {
        const TKeptFailure said{*this};
        NameLeftLoads();
        NameLeftRestores();
        NameLeftHostRoutines();
    }
    return code;
}

// The debugger's resources are released first, while the connection still exists.
int TVNTInformix::InternalDisconnect()
{
    m_cmdInfo.clear();
    DebugReleaseAll();
    return DisConnect2Informix(m_cmdInfo) ? 0 : m_lastCode;
}

int TVNTInformix::InternalChangeUser(const std::string &user, const std::string &password,
                                     const std::string &database)
{
    m_cmdInfo.clear();
    return ChangeLogin(user, password, database, m_cmdInfo);
}

// The clone is a separate object with its own connection, made from the same definition and
// manager. `clone` stays null if connecting fails; an original that is not connected gives a clone
// that is not connected either.
void TVNTInformix::InternalCloneConnection(Ref<IVNTConnection> &clone)
{
    clone = nullptr;
    const std::string database = m_currentDB;
    Ref<TVNTInformix> c(TVNTObject::Create<TVNTInformix>(GetDefinition().get(), Manager()));
    if (!m_connName.empty()) {
        if (c->connect("", 0) != 0)
            return;
        if (!database.empty()) {
            std::string message;
            c->SelectDB(database);
        }
    }
    clone = Ref<IVNTConnection>(c.get());
}

// ---------------------------------------------------------------------------
// Current and dormant

int TVNTInformix::MakeCurrent()
{
    // Without a connection there is nothing to switch, which counts as success; callers that need
    // one test m_connName themselves.
    if (m_connName.empty() || !m_api)
        return 0;
    try {
        const char *current = m_api->ifx_getcur_conn_name();
        // Asking the library first saves the switch when several calls in a row use the same
        // connection.
        if (current && m_connName == current)
            return 0;
        const int code = m_api->sqli_connect_set(0, m_connName.c_str(), 0);
        // Only a failure replaces the last error: the text of the operation before
        // must survive the switch.
        return code == 0 ? 0 : CheckInfResult(code);
    } catch (...) {
        return -1;
    }
}

// Counterpart of MakeCurrent, to be called when a piece of work is done, so that the connection
// can be taken up by another thread. It does nothing if another connection is current, so it
// cannot put that one to rest.
int TVNTInformix::MakeDormant()
{
    if (m_connName.empty() || !m_api)
        return 0;
    try {
        const char *current = m_api->ifx_getcur_conn_name();
        if (!current || m_connName != current)
            return 0;
        const int code = m_api->sqli_connect_set(0, m_connName.c_str(), 1);
        return code == 0 ? 0 : CheckInfResult(code);
    } catch (...) {
        return -1;
    }
}

// ---------------------------------------------------------------------------
// Databases

int TVNTInformix::SelectDBI(const std::string &database, std::string &message, bool exclusive)
{
    DoLog("SELECT DB: " + database + "@" + m_server);
    if (m_connName.empty()) {
        const std::string text = ErrorText(ifxrc::NotConnected);
        message += text + "\n";
        DoLog(text);
        return ifxrc::NotConnected;
    }
    // A database that is open already is kept, and `exclusive` is not looked at: to change the
    // mode, select the empty name first. An empty name passes this test and goes on to close
    // whatever is open.
    if (SameTextA(database, m_currentDB) && !database.empty())
        return 0;
    int code = 0;
    try {
        MakeCurrent();
        if (!m_currentDB.empty()) {
            if (m_api->sqli_db_close() != 0) {
                const int sqlcode = *m_api->fnsqlcode();
                // Open work keeps the database from closing, so it is rolled back and the close
                // repeated. Only the repeated close is checked and reported.
                if (sqlcode == ifxrc::TransactionOpen || sqlcode == ifxrc::CloseInTransaction) {
                    m_api->sqli_trans_rollback();
                    CheckInfResult(m_api->sqli_db_close());
                }
            }
            ForgetTransaction();
        }
        // Cleared before the new database is opened, so that after a failed open the object says
        // it is in none, as the session is.
        m_currentDB.clear();
        m_dbSpace.clear();
        m_dbCreated.clear();
        m_pageSize = -1;
        m_isolation = 1;
        if (!database.empty()) {
            const std::string target = database + "@" + m_server;
            code = CheckInfResult(m_api->sqli_db_open(target.c_str(), exclusive ? 1 : 0));
            if (code < 0) {
                message += m_lastError + "\n";
            } else {
                m_currentDB = database;
                m_exclusive = exclusive;
                // Read before SetIsolationLevel below, whose statement would replace the warning
                // flags of the open.
                ReadDatabaseFlags();
                if (const sqlca_s *ca = m_api->fnsqlca())
                    m_isIDS = warning(ca->sqlwarn.sqlwarn3);
                message += "Database selected: " + database + "\n";
                std::string isolation;
                // Its text goes to a string of its own, so `message` tells only of the selection.
                SetIsolationLevel(3, isolation);
                DoStmt(SQ_DATABASE, "DATABASE " + database, true);
                GetPageSize();
            }
        }
    } catch (...) {
        code = -1;
    }
    MakeDormant();
    return code;
}

int TVNTInformix::InternalSelectDB(const std::string &database, bool exclusive)
{
    m_cmdInfo.clear();
    return SelectDBI(database, m_cmdInfo, exclusive);
}

// Without `force` it only fills a gap: with database a open, a request for b changes nothing. With
// `force` it switches whenever the names differ.
void TVNTInformix::CheckCurDB(const std::string &database, bool force)
{
    if ((m_currentDB.empty() || force) && database != m_currentDB) {
        std::string message;
        SetCurrentDB(database, message);
    }
}

// Leaves the connection current, so the caller has to make it dormant, as SelectDBI does at its
// end. A failure keeps the former m_pageSize.
int TVNTInformix::GetPageSize()
{
    ifx_srvinfo_t info{};
    MakeCurrent();
    const int code = CheckInfResult(m_api->ifx_srvinfo(&info));
    if (code == 0)
        m_pageSize = info.si_pagesize;
    return code;
}

// Fetches the single column of a one-row query as text. NULL gives an empty value with code 0, no
// row an empty value with NoMoreRows, and another failure leaves `value` as it was. For CINTTYPE
// `length` must be 4, as four bytes are read from the buffer.
int TVNTInformix::OneRowSelect(const std::string &sql, int hostType, int length, std::string &value)
{
    // One zero byte more than the server may fill, so a text of full length still ends inside the
    // buffer.
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1, '\0');
    std::int16_t indicator = 0;
    sqlvar_struct var{};
    var.sqltype = static_cast<std::int16_t>(hostType);
    var.sqllen = length;
    var.sqldata = buffer.data();
    var.sqlind = &indicator;
    sqlda out{};
    out.sqld = 1;
    out.sqlvar = &var;
    MakeCurrent();
    // Checked before MakeDormant, whose own library call could replace the status that the error
    // text is read from.
    const int code = CheckInfResult(m_api->sqli_slct(1, sql.c_str(), nullptr, &out, 0));
    MakeDormant();
    if (code == 0 && indicator != -1) {
        if (hostType == CINTTYPE) {
            std::int32_t v = 0;
            // Copied out because a char buffer may not be read through an int pointer.
            std::memcpy(&v, buffer.data(), sizeof v);
            value = std::to_string(v);
        } else {
            value = TrimRightEx(std::string(buffer.data(), strnlen(buffer.data(), buffer.size())));
        }
    } else if (code == rc::NoMoreRows || indicator == -1) {
        value.clear();
    }
    return code;
}

// Asks the server which database the session is in instead of trusting m_currentDB, which it does
// not update. `name` is emptied without a connection and left as it was when the query fails.
int TVNTInformix::GetCurrentDB(std::string &name)
{
    if (m_connName.empty()) {
        name.clear();
        return ifxrc::NotConnected;
    }
    try {
        std::string value;
        const int code = OneRowSelect("SELECT ODB_DBName FROM sysmaster:'informix'.SysOpenDB WHERE ODB_SessionID = "
                                      "DBINFO('sessionid') AND ODB_IsCurrent = \"Y\"",
                                      CFIXCHARTYPE, 255, value);
        if (code == 0 || code == 1 || code == rc::NoMoreRows)
            name = value;
        return code;
    } catch (...) {
        return -1;
    }
}

// With INFORMIXDIR set to /opt/informix it looks for /opt/informix/msg/en_us/04e4/errmess.hlp. If
// the variable is unset or the file is absent, `path` stays empty and m_lastError holds the
// reason.
void TVNTInformix::GetDBHelpfile(std::string &path)
{
    path.clear();
    const char *dir = std::getenv("INFORMIXDIR");
    if (dir && *dir) {
        const std::string candidate = PathAddSeparator(dir) + "msg/en_us/04e4/errmess.hlp";
        if (QFileInfo::exists(QString::fromStdString(candidate))) {
            path = candidate;
            return;
        }
    }
    m_lastError = LocTxt(52142);
}

} // namespace vnt
