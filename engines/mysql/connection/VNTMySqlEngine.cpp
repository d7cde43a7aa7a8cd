#include "engines/mysql/connection/VNTMySqlEngine.h"
#include "engines/mysql/connection/VNTMySqlSession.h"
#include "core/VNTBuiltinTexts.h"
#include "core/VNTRedact.h"
#include "core/VNTWriteFailure.h"
#include "engines/mysql/connection/VNTMySqlInfile.h"

#include "engines/mysql/VNTMySqlTexts.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>

namespace vnt {

namespace {

std::atomic<uint64_t> g_connCounter{0};

// The login methods allowed on a session that is not encrypted. None of them
// sends the password in clear text: mysql_native_password and client_ed25519
// answer a challenge; caching_sha2_password answers one too once the server has
// the account in its cache, but its full login over plain TCP sends the
// password itself, encrypted with the RSA key the peer hands out (a peer that
// pretends to be the server can decrypt it).
constexpr const char *kSafeLogins = "mysql_native_password,caching_sha2_password,client_ed25519";

// The client library's code for a login method outside the list it was given.
constexpr int kCrPluginNotAllowed = 5010;

} // namespace

bool TVNTMySqlEngine::SetSessionRoute(MYSQL *handle, bool socket)
{
    const auto &api = Api();
    // libmariadb takes the host "localhost" as "use the socket" unless told the
    // protocol: without the socket option the session goes to host and port.
    unsigned int protocol = socket ? MYSQL_PROTOCOL_SOCKET : MYSQL_PROTOCOL_TCP;
    api.mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol);
    // The session is not encrypted: a peer that asks for the password in clear
    // text (mysql_clear_password, the dialog) is refused.
    return api.mysql_options(handle, MARIADB_OPT_RESTRICTED_AUTH, kSafeLogins) == 0;
}

TVNTMySqlEngine::TVNTMySqlEngine() : m_connNo(g_connCounter.fetch_add(1)) {}

TVNTMySqlEngine::~TVNTMySqlEngine()
{
    m_watcher.Stop(); // derived classes stop it first: its kill action logs through them
    CloseSessionQuietly();
}

void TVNTMySqlEngine::CloseSessionQuietly()
{
    m_stmt.reset();
    m_result.reset();
    m_memRes.reset();
    if (m_mysql && m_lib) {
        if (m_txOpen)
            Api().mysql_rollback(m_mysql);
        Api().mysql_close(m_mysql);
    }
    m_mysql = nullptr;
    m_txOpen = false;
}

// ---------------------------------------------------------------------------
// Library and connection

bool TVNTMySqlEngine::CheckDLL()
{
    if (m_lib)
        return true;
    std::string path = DefValue("LIBRARY_PATH");
    if (!path.empty())
        SetDllPath(path);
    else
        path = GetDllPath();
    m_lib = DllObject(path);
    return m_lib != nullptr;
}

void TVNTMySqlEngine::ClearCachedFacts()
{
    m_serverCharset.clear();
    m_serverBuild.clear();
    m_serverVersionText.clear();
    m_currentDB.clear();
    m_uptimeRead = false;
    m_uptimeSecs = 0;
    m_threadId = 0;
    m_sessionId = "0";
    m_sessionMade = false;
    m_lostError.clear();
}

int TVNTMySqlEngine::Connect2Mysql(const std::string &database)
{
    m_info.clear();
    const std::string login = DecryptValue(DefValue("LOGIN"));
    const std::string password = DecryptValue(DefValue("PASSWORD"));
    const bool namedPipe = DefValue("NAMED_PIPE") == "1";
    const bool compress = DefValue("COMPRESS") == "1";
    const std::string pipeName = DefValue("PIPE_NAME");
    const unsigned timeout = static_cast<unsigned>(std::clamp(mysqlsession::ToInt(DefValue("TIMEOUT"), 30), 0LL, 86400LL));
    const std::string portText = DefValue("PORT");
    const std::string host = DefValue("HOSTNAME");
    if (!CheckDLL())
        return kMyNoLibrary;
    const auto &api = Api();
    const long long port = portText.empty() ? 0 : mysqlsession::ToInt(portText, -1);

    if (m_mysql) {
        std::string ignored;
        DisConnect2Mysql(ignored);
    }
    unsigned long flags = CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS;
    m_mysql = api.mysql_init(nullptr);
    if (!m_mysql) {
        m_info += UserTextI(62609) + "\n";
        DoLog("CONNECT:Error on initialization");
        return kMyInitFailed;
    }
    if (port < 0 || port > 65535) {
        api.mysql_close(m_mysql);
        m_mysql = nullptr;
        m_info += UserTextI(62610) + "\n" + FillText(UserTextI(62611), portText) + "\n";
        DoLog("CONNECT:Invalid port " + portText);
        return CheckError(kMyInitFailed);
    }
    // On this platform the named pipe is the Unix socket of PIPE_NAME.
    if (!SetSessionRoute(m_mysql, namedPipe))
        DoLog("CONNECT:the client library cannot restrict the login methods");
    if (compress) {
        flags |= CLIENT_COMPRESS;
        api.mysql_options(m_mysql, MYSQL_OPT_COMPRESS, nullptr);
    }
    unsigned int rw = 600;
    api.mysql_options(m_mysql, MYSQL_OPT_READ_TIMEOUT, &rw);
    api.mysql_options(m_mysql, MYSQL_OPT_WRITE_TIMEOUT, &rw);
    api.mysql_options(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    // The session may load client files, but the handler installed after the
    // connect refuses every file until a load of a chosen file arms it.
    unsigned int localInfile = 1;
    api.mysql_options(m_mysql, MYSQL_OPT_LOCAL_INFILE, &localInfile);

    const char *db = database.empty() ? nullptr : database.c_str();
    const char *sock = pipeName.empty() ? nullptr : pipeName.c_str();
    if (!api.mysql_real_connect(m_mysql, host.empty() ? nullptr : host.c_str(), login.c_str(),
                                password.c_str(), db, static_cast<unsigned>(port), sock, flags)) {
        m_info += UserTextI(62610) + "\n";
        const int code = static_cast<int>(api.mysql_errno(m_mysql));
        // The library's own words name the method garbled: say what happened and why.
        const std::string refused = UserTextI(62645);
        const int rc = CheckErrorText(code, code == kCrPluginNotAllowed ? &refused : nullptr);
        DoLog("CONNECT:" + m_lastErrText);
        api.mysql_close(m_mysql);
        m_mysql = nullptr;
        return rc;
    }
    TMySqlInfileGuard::Install(api, m_mysql, nullptr);
    ClearCachedFacts();
    m_sessionMade = true;
    m_sessionLost = m_lossHeldWork = false;
    ++m_sessionNo;
    m_txOpen = m_autocommitOff = false;
    m_isolation = -1;
    if (!m_renewing) {
        // A session the user made: nothing of an earlier one is carried over.
        m_renewCharset.clear();
        m_renewIsolation = -1;
    }
    api.mysql_autocommit(m_mysql, 1);
    // Never a new session inside a statement: a statement reported as failed
    // could run there, outside the user's transaction. CheckSessionI renews.
    my_bool reconnect = 0;
    api.mysql_options(m_mysql, MYSQL_OPT_RECONNECT, &reconnect);
    m_threadId = api.mysql_thread_id(m_mysql);
    m_lastAnswer = {};
    m_host = host;
    m_port = portText;
    m_login = login;
    m_password = password;
    m_socket = pipeName;
    m_namedPipe = namedPipe;
    m_info += UserTextI(62600) + "\n";
    if (namedPipe) {
        m_info += UserTextI(62601) + "\n";
        DoLog("CONNECT Unix socket");
    } else {
        m_info += UserTextI(62602) + "\n";
        DoLog("CONNECT TCP/IP");
    }
    m_info += FillText(UserTextI(62603), std::to_string(m_threadId.load())) + "\n";
    // The facts are read on the new session: a server gone meanwhile, and not to be
    // reached again, leaves no session to hand out.
    const auto gone = [this] {
        m_sessionLost = m_lossHeldWork = false; // a connect that failed, not a session lost
        return m_lastErr != 0 ? m_lastErr : CheckError(kCrServerLost);
    };
    GetServerOSI(m_serverBuild);
    GetServerCharSet(m_serverCharset);
    if (!m_mysql)
        return gone();
    const char *sv = api.mysql_get_server_info(m_mysql);
    m_serverVersionText = sv ? sv : "";
    m_serverVersion = VerStr2Int(m_serverVersionText);
    HomePath(m_baseDir);
    if (!m_mysql)
        return gone();
    m_currentDB = database;
    m_isolation = 3;
    return kMyOk;
}

std::string TVNTMySqlEngine::UserTextI(int id)
{
    return BuiltinText(id);
}

bool TVNTMySqlEngine::DisConnect2Mysql(std::string &info)
{
    if (!m_mysql)
        return true;
    try {
        if (m_txOpen) {
            Api().mysql_rollback(m_mysql);
            m_txOpen = false;
        }
        InternalCloseDS();
        Api().mysql_close(m_mysql);
        m_mysql = nullptr;
        DoLog("DISCONNECT");
        ClearCachedFacts();
        m_serverVersion = -1;
        info += UserTextI(62604) + "\n";
        return true;
    } catch (...) {
        return false;
    }
}

int TVNTMySqlEngine::ChangeUserI(const std::string &user, const std::string &password,
                                 std::string &info, const std::string &database)
{
    if (!m_mysql) {
        info += std::string(mysqlsession::kNotConnected) + "\n";
        DoLog(std::string("CHANGE USER:") + mysqlsession::kNotConnected);
        return kMyNotConnected;
    }
    InternalCloseDS();
    if (Api().mysql_change_user(m_mysql, user.c_str(), password.c_str(),
                                database.empty() ? nullptr : database.c_str())) {
        // A method outside the allowed ones is said as the connect says it.
        const int code = static_cast<int>(Api().mysql_errno(m_mysql));
        const std::string refused = UserTextI(62645);
        const int rc = CheckErrorText(code, code == kCrPluginNotAllowed ? &refused : nullptr);
        info += m_lastErrText + "\n";
        DoLog("CHANGE USER:" + m_lastErrText);
        return rc;
    }
    // A new login is a new session state: no transaction, caches read again.
    m_txOpen = m_autocommitOff = false;
    m_sessionId = "0";
    m_isolation = -1;
    m_currentDB = database;
    info += UserTextI(62605) + "\n";
    m_login = user;
    m_password = password;
    DoLog("CHANGE USER");
    return kMyOk;
}

void TVNTMySqlEngine::ReadThreadId()
{
    if (m_mysql)
        m_threadId = Api().mysql_thread_id(m_mysql);
}

unsigned TVNTMySqlEngine::ServerStatus() const
{
    // Every answer of the server carries them; the library keeps the last.
    return m_mysql ? m_mysql->server_status : 0;
}

bool TVNTMySqlEngine::ServerInTransaction() const
{
    // A lost session's last flags tell what it held, not what the server holds.
    return m_mysql && !m_sessionLost && (ServerStatus() & SERVER_STATUS_IN_TRANS) != 0;
}

bool TVNTMySqlEngine::HoldsWork() const
{
    if (!m_mysql || !m_sessionMade)
        return false;
    const unsigned s = ServerStatus();
    return m_txOpen || m_autocommitOff || (s & SERVER_STATUS_IN_TRANS) || !(s & SERVER_STATUS_AUTOCOMMIT);
}

namespace {
// Far below the shortest idle time-out a server allows (1 s): a session that
// answered this recently is still there unless it was killed or the server went
// down, which the statement then reports like any lost session.
constexpr auto kFreshSession = std::chrono::milliseconds(250);

} // namespace

bool TVNTMySqlEngine::IsLostCode(int code)
{
    return code == kCrServerGone || code == kCrServerLost || code == 2055 || code == 1927;
}

void TVNTMySqlEngine::NoteSessionLost()
{
    if (m_mysql && !m_sessionLost) {
        m_lossHeldWork = m_lossHeldWork || HoldsWork();
        m_sessionLost = true;
    }
    m_lastAnswer = {};
}

int TVNTMySqlEngine::CheckSessionI(bool trustFresh)
{
    if (m_renewing || !CheckDLL())
        return kSessionSame;
    // A span never goes on in another session than the one it began in.
    if (SpanSessionGone())
        return RefuseOutsideSpan();
    if (!m_mysql)
        return m_sessionLost ? RenewSession(m_lossHeldWork) : kSessionSame;
    if (trustFresh && !m_sessionLost) {
        // A library without the socket's handle: a session that answered a moment
        // ago is taken as there.
        const auto now = std::chrono::steady_clock::now();
        const bool open = Api().mysql_get_socket ? !SocketClosed()
                                                 : m_lastAnswer != std::chrono::steady_clock::time_point{} &&
                                                       now - m_lastAnswer < kFreshSession;
        if (open) {
            if (CallTracing())
                DoLog("PING");
            return kSessionSame;
        }
    }
    DoLog("PING");
    // What the session held, as its last answer said, before the ping's answer; a
    // loss met by a statement was judged then (and a failed commit said it).
    const bool held = m_sessionLost ? m_lossHeldWork : HoldsWork();
    if (Api().mysql_ping(m_mysql) == 0) {
        m_lastAnswer = std::chrono::steady_clock::now();
        ReadThreadId();
        m_sessionLost = m_lossHeldWork = false;
        return kSessionSame;
    }
    // Another failure (a full server, a refused ping) is the statement's to report.
    if (!m_sessionLost && !IsLostCode(static_cast<int>(Api().mysql_errno(m_mysql))))
        return kSessionSame;
    // Inside a span the session is not made anew: the span ends first.
    if (InSpan()) {
        m_lossHeldWork = m_lossHeldWork || held;
        return RefuseOutsideSpan();
    }
    return RenewSession(held);
}

int TVNTMySqlEngine::RenewSession(bool heldWork)
{
    m_sessionLost = true;
    m_lossHeldWork = m_lossHeldWork || heldWork;
    const std::string database = m_currentDB;
    // What the program gave the lost session goes to the new one: the character
    // set the connection speaks (a result would otherwise come in other bytes)
    // and the isolation level it set; a renewal that failed kept them.
    std::string charset = m_renewCharset;
    if (m_mysql)
        if (const char *cs = Api().mysql_character_set_name(m_mysql); cs && *cs)
            charset = cs;
    const int isolation = m_isolation >= 0 ? m_isolation : m_renewIsolation;
    DoLog("RECONNECT");
    m_renewing = true;
    const int rc = Quietly(*this, [&] {
        const std::string info = m_info;
        int r = Connect2Mysql(database);
        if (r == kMyOk && !charset.empty() && charset != Api().mysql_character_set_name(m_mysql) &&
            Api().mysql_set_character_set(m_mysql, charset.c_str()) != 0)
            r = CheckError(static_cast<int>(Api().mysql_errno(m_mysql)));
        if (r == kMyOk && isolation >= 0 && isolation != m_isolation) {
            std::string ignored;
            m_isolation = -1;
            r = SetIsolationLevel(isolation, ignored);
        }
        m_info = info;
        return r;
    });
    m_renewing = false;
    if (rc != kMyOk) {
        // A session without those settings is none: tried again before the next
        // statement, in the same database and with the same settings; what the
        // old session held stays said.
        if (m_mysql) {
            std::string ignored;
            DisConnect2Mysql(ignored);
        }
        m_currentDB = database;
        m_renewCharset = charset;
        m_renewIsolation = isolation;
        m_sessionLost = true;
        m_lossHeldWork = m_lossHeldWork || heldWork;
        const std::string text = FillText(UserTextI(69320), m_lastErrText);
        CheckErrorText(kCrServerGone, &text);
        return kSessionGone;
    }
    m_renewCharset.clear();
    m_renewIsolation = -1;
    OnSessionRenewed();
    m_lastAnswer = std::chrono::steady_clock::now();
    if (!heldWork)
        return kSessionRenewed;
    const std::string text = UserTextI(69321);
    m_stmtText.clear();
    CheckErrorText(kCrServerGone, &text);
    return kSessionTxLost;
}

int TVNTMySqlEngine::GetThreadIdI(unsigned long &id)
{
    if (!m_mysql) {
        id = 0;
        return kMyNotConnected;
    }
    id = Api().mysql_thread_id(m_mysql);
    return kMyOk;
}

int TVNTMySqlEngine::SingleValue(const std::string &sql, int col, std::string &out,
                                 std::string *second)
{
    if (!CheckDLL())
        return kMyNoLibrary;
    const int session = CheckSessionI(false);
    if (session == kSessionGone || session == kSessionTxLost)
        return m_lastErr;
    if (!m_mysql)
        return kMyNotConnected;
    const auto &api = Api();
    DoLog(sql);
    if (api.mysql_real_query(m_mysql, sql.data(), sql.size()))
        return CheckError(static_cast<int>(api.mysql_errno(m_mysql)));
    if (api.mysql_field_count(m_mysql) > 0) {
        if (MYSQL_RES *r = api.mysql_store_result(m_mysql)) {
            const int nf = static_cast<int>(api.mysql_num_fields(r));
            if (MYSQL_ROW row = api.mysql_fetch_row(r)) {
                unsigned long *len = api.mysql_fetch_lengths(r);
                if (col < nf)
                    out = row[col] ? std::string(row[col], len[col]) : std::string();
                if (second && col + 1 < nf)
                    *second = row[col + 1] ? std::string(row[col + 1], len[col + 1]) : std::string();
            }
            api.mysql_free_result(r);
        }
    }
    // Statements that return more than one result must not leave the rest pending.
    while (api.mysql_more_results(m_mysql) && api.mysql_next_result(m_mysql) == 0)
        if (MYSQL_RES *r = api.mysql_use_result(m_mysql))
            api.mysql_free_result(r);
    return kMyOk;
}

int TVNTMySqlEngine::GetServerCharSet(std::string &out)
{
    if (!m_mysql)
        return kMyNotConnected;
    if (Api().mysql_character_set_name) {
        const char *cs = Api().mysql_character_set_name(m_mysql);
        out = cs ? cs : "";
    }
    return CheckError(static_cast<int>(Api().mysql_errno(m_mysql)));
}

void TVNTMySqlEngine::GetServerOSI(std::string &out)
{
    std::string name, value;
    if (SingleValue("SHOW VARIABLES LIKE 'version_compile_%'", 0, name, &value) == 0 && !name.empty())
        out = name + " " + value;
}

int TVNTMySqlEngine::HomePath(std::string &out)
{
    out.clear();
    return SingleValue("SHOW VARIABLES LIKE 'basedir'", 1, out);
}

void TVNTMySqlEngine::GetCurrentDB(std::string &out)
{
    out = m_currentDB;
    if (SingleValue("SELECT DATABASE()", 0, out) == 0)
        DoLog("DB SELECTED:" + out);
}

int TVNTMySqlEngine::LocalHostI(std::string &out)
{
    out.clear();
    return SingleValue("SELECT SUBSTRING_INDEX(USER(),'@',-1)", 0, out);
}

int TVNTMySqlEngine::LocalUserI(std::string &out)
{
    out.clear();
    return SingleValue("SELECT SUBSTRING_INDEX(USER(),'@',1)", 0, out);
}

void TVNTMySqlEngine::GetUpTime(std::string &out)
{
    out = "???";
    if (!CheckDLL())
        return;
    bool readNow = false;
    if (!m_uptimeRead) {
        // A streamed result holds the session: a query now would fail out of sync.
        if (IsCursorOpen() && m_fetchMode == 2)
            return;
        std::string v;
        if (SingleValue("SHOW STATUS LIKE 'uptime'", 1, v) != 0 || v.empty())
            return;
        m_uptimeSecs = static_cast<unsigned long>(std::max(0LL, mysqlsession::ToInt(v, 0)));
        m_uptimeSample = std::chrono::steady_clock::now();
        m_uptimeRead = true;
        readNow = true;
    }
    unsigned long secs = m_uptimeSecs;
    if (!readNow) {
        const double el = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_uptimeSample).count();
        secs += static_cast<unsigned long>(std::ceil(el));
    }
    const unsigned long days = secs / 86400, rest = secs % 86400;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%lu %.2lu:%.2lu:%.2lu", days, rest / 3600, (rest % 3600) / 60,
                  rest % 60);
    out = buf;
}

int TVNTMySqlEngine::ServerOSClass() const
{
    const std::string &b = m_serverBuild;
    if (b.find("Win32") != std::string::npos || b.find("Windows") != std::string::npos)
        return 1;
    if (b.find("Win64") != std::string::npos)
        return 3;
    if (b.find("64") != std::string::npos)
        return 6;
    return 4;
}

int TVNTMySqlEngine::GetObjectsI() const
{
    int bits = 0x2 | 0x20000;
    const int v = m_serverVersion;
    if (v >= 500000000)
        bits |= 0x8 | 0x20;
    if (v >= 500010000)
        bits |= 0x800;
    if (v >= 500020000)
        bits |= 0x80;
    if (v >= 501050000)
        bits |= 0x80000;
    if (v >= 501060000)
        bits |= 0x40000;
    return bits;
}

int TVNTMySqlEngine::GetProcFunctionsI() const
{
    int bits = 0x20FB;
    if (m_serverVersion >= 500010000)
        bits |= 0x400;
    if (m_serverVersion >= 500030000)
        bits |= 0x100 | 0x200 | 0x4000;
    return bits;
}

// ---------------------------------------------------------------------------
// Errors and log

int TVNTMySqlEngine::CheckError(int code) { return CheckErrorText(code, nullptr); }

int TVNTMySqlEngine::CheckErrorText(int code, const std::string *text)
{
    m_lastErr = code;
    if (!m_lib || code == 0)
        return code;
    bool ownText = text != nullptr;
    if (text) {
        m_lastErrText = *text;
    } else if (code < 0 || (code >= 1 && code <= 20)) {
        m_lastErrText = MySqlErrorText(code);
        // A failed write names its file and cause after the engine's own text.
        if (code == kMyWriteFailed || code == kMyScriptWriteFailed)
            if (const std::string where = TakeWriteFailure(); !where.empty())
                m_lastErrText += " " + where;
    } else if (m_stmt && m_stmt->GetError() != 0) {
        m_lastErrText = m_stmt->GetErrorText();
        ownText = true;
    } else {
        m_lastErrText = m_mysql ? LibraryErrorText() : std::string();
    }
    m_errPos = -1;
    if (code == 1064)
        m_errPos = ParseError(m_lastErrText, m_stmtText);
    // The server's text may quote the statement, secrets and all.
    m_lastErrText = RedactSqlMessage(m_lastErrText, m_stmtText);
    // A statement's own error goes with its handle, and the library forgets the
    // session's at its next call (closing the statement is one): the text stays
    // readable until the next statement.
    if ((ownText || code > 20) && code != 100)
        m_operationError = m_lastErrText;
    const bool lostConnection = IsLostCode(code);
    if (lostConnection) {
        m_lostError = m_lastErrText;
        // Said now; the next statement's check makes a new session and names what was lost.
        NoteSessionLost();
        m_uptimeRead = false;
        m_uptimeSecs = 0;
    }
    if (!ErrorsReported())
        return code;
    if (code == 1 || code == 100)
        return code;
    const std::string shown = Redact(m_lastErrText);
    DoLog(shown);
    ReportError(code, m_errPos, shown);
    return code;
}

std::string TVNTMySqlEngine::LibraryErrorText() const
{
    if (!m_mysql || !m_lib)
        return {};
    const char *e = Api().mysql_error(m_mysql);
    // A failed operation whose error the session does not hold answers its own text.
    return e && *e ? e : m_operationError;
}

std::string TVNTMySqlEngine::SessionErrorText() const
{
    if (!m_lib)
        return {};
    // A session that could not be made anew leaves no handle to ask.
    if (!m_lostError.empty())
        return m_lostError;
    return m_mysql ? LibraryErrorText() : std::string();
}

std::string TVNTMySqlEngine::FixCRLF(const std::string &text)
{
    std::string r;
    r.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            r += "\r\n";
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else if (c == '\n') {
            r += "\r\n";
        } else {
            r += c;
        }
    }
    return r;
}

int TVNTMySqlEngine::ParseError(const std::string &message, const std::string &statement)
{
    size_t start = std::string::npos;
    for (const char *marker : {"to use near '", "syntax near '", "nachschlagen bei '"}) {
        const size_t p = message.find(marker);
        if (p != std::string::npos) {
            start = p + std::strlen(marker);
            break;
        }
    }
    if (start == std::string::npos)
        return -1;
    // The quoted text, one character short (the server may cut it mid-word).
    const size_t q = message.rfind('\'');
    std::string fragment;
    if (q != std::string::npos && q > start + 1)
        fragment = message.substr(start, q - start - 1);
    if (!fragment.empty()) {
        // Compare with line breaks in one form; map the hit back to the statement.
        const std::string f = FixCRLF(fragment);
        std::string s;
        std::vector<size_t> origin;
        for (size_t i = 0; i < statement.size(); ++i) {
            const char c = statement[i];
            if (c == '\r' || c == '\n') {
                s += "\r\n";
                origin.push_back(i);
                origin.push_back(i);
                if (c == '\r' && i + 1 < statement.size() && statement[i + 1] == '\n')
                    ++i;
            } else {
                s += c;
                origin.push_back(i);
            }
        }
        const size_t pos = s.find(f);
        if (pos != std::string::npos)
            return static_cast<int>(origin[pos]) + 1;
    }
    size_t at = message.find("at line");
    size_t skip = 7;
    if (at == std::string::npos) {
        at = message.find("in Zeile");
        skip = 8;
    }
    if (at == std::string::npos)
        return 0;
    size_t d = at + skip;
    while (d < message.size() && message[d] == ' ')
        ++d;
    long long line = 0;
    while (d < message.size() && std::isdigit(static_cast<unsigned char>(message[d])))
        line = std::min(line * 10 + (message[d++] - '0'), 1000000000LL);
    if (line <= 1)
        return 0;
    long long breaks = 0;
    for (size_t i = 0; i < statement.size(); ++i) {
        const char c = statement[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < statement.size() && statement[i + 1] == '\n')
                ++i;
            if (++breaks == line - 1)
                return i + 1 < statement.size() ? static_cast<int>(i + 2) : 0;
        }
    }
    return 0;
}

void TVNTMySqlEngine::DoLog(const std::string &text)
{
    if (!LogActive())
        return;
    unsigned long tid = 0;
    if (m_mysql) {
        tid = Api().mysql_thread_id(m_mysql);
        if (tid == 0)
            tid = m_threadId;
    }
    // Several lines per statement: built in the connection's own buffer, without
    // temporaries. Only the holder of the connection writes it.
    std::string &line = m_logLine;
    char num[24];
    auto put = [&](auto n) { line.append(num, std::to_chars(num, num + sizeof num, n).ptr); };
    line.clear();
    if (tid) {
        put(tid);
        line += " (";
        put(m_connNo);
        line += ' ';
        line += m_currentDB;
        line += "): ";
    } else {
        line += "MyS (";
        put(m_connNo);
        line += ") ";
    }
    line += text;
    LogLine(line);
}

// ---------------------------------------------------------------------------
// Transactions

int TVNTMySqlEngine::StartTransaction(std::string &info)
{
    if (!m_mysql) {
        info += std::string(mysqlsession::kNotConnected) + "\n";
        DoLog(std::string("START TRANSACTION:") + mysqlsession::kNotConnected);
        return kMyNotConnected;
    }
    const int rc = ExecuteDirect("START TRANSACTION", info);
    if (rc != 0) {
        info += "START TRANSACTION aborted" + m_lastErrText + "\n";
        DoLog("START TRANSACTION:" + m_lastErrText);
        return rc;
    }
    m_txOpen = true;
    info += UserTextI(62606) + "\n";
    DoLog("START TRANSACTION");
    return kMyOk;
}

int TVNTMySqlEngine::FinishTransaction(bool commit, std::string &info)
{
    const std::string word = commit ? "COMMIT" : "ROLLBACK";
    if (!m_mysql) {
        info += std::string(mysqlsession::kNotConnected) + "\n";
        DoLog(word + ":" + mysqlsession::kNotConnected);
        return kMyNotConnected;
    }
    InternalCloseDS();
    const auto &api = Api();
    const bool failed = commit ? api.mysql_commit(m_mysql) : api.mysql_rollback(m_mysql);
    int rc = 0;
    if (failed) {
        const int code = static_cast<int>(api.mysql_errno(m_mysql));
        if (IsLostCode(code)) {
            // The server rolled the transaction back with the session; said here, so
            // the next statement runs on a new session without another word.
            const std::string text = UserTextI(69322);
            rc = CheckErrorText(code, &text);
            m_txOpen = false;
            m_lossHeldWork = false;
        } else {
            rc = CheckError(code);
        }
    }
    if (rc) {
        info += word + " aborted: " + m_lastErrText + "\n";
        DoLog(word + ":" + m_lastErrText);
        return rc;
    }
    m_txOpen = false;
    info += word + " done\n";
    DoLog(word);
    return kMyOk;
}

int TVNTMySqlEngine::Commit(std::string &info) { return FinishTransaction(true, info); }
int TVNTMySqlEngine::Rollback(std::string &info) { return FinishTransaction(false, info); }

int TVNTMySqlEngine::GetTransactionLevel()
{
    std::string v;
    const int rc = Quietly(*this, [&] {
        const int r = SingleValue("SELECT @@tx_isolation", 0, v);
        return r != 0 ? SingleValue("SELECT @@transaction_isolation", 0, v) : r;
    });
    if (rc != 0 || v.empty())
        return 1;
    if (v == "READ-UNCOMMITTED")
        return 0;
    if (v == "REPEATABLE-READ")
        return 3;
    if (v == "SERIALIZABLE")
        return 2;
    return 1;
}

int TVNTMySqlEngine::GetIsolationCode()
{
    if (m_isolation < 0 && m_mysql && !IsCursorOpen())
        m_isolation = GetTransactionLevel();
    return m_isolation < 0 ? 3 : m_isolation;
}

int TVNTMySqlEngine::GetAutocommitI()
{
    // From the status flags of the server's last answer: a statement here would
    // change what FOUND_ROWS(), ROW_COUNT() and the warnings tell the user.
    return m_mysql && (ServerStatus() & SERVER_STATUS_AUTOCOMMIT) ? 1 : 0;
}

int TVNTMySqlEngine::SetAutoCommitI(bool on)
{
    if (!CheckDLL())
        return kMyOk;
    if (!m_mysql)
        return kMyNotConnected;
    if (Api().mysql_autocommit(m_mysql, on ? 1 : 0))
        return CheckError(static_cast<int>(Api().mysql_errno(m_mysql)));
    m_autocommitOff = !on;
    return kMyOk;
}

int TVNTMySqlEngine::SavepointStatement(const char *verb, const std::string &name, std::string &info)
{
    return ExecuteDirect(std::string(verb) + " " + QuoteIdent(name), info);
}

// ---------------------------------------------------------------------------
// Cancel

int TVNTMySqlEngine::BreakCallBackI(int intervalMs, std::intptr_t value, std::function<void(std::intptr_t)> callback)
{
    m_watcher.Stop();
    if (intervalMs > 0) {
        // Field by field: the strings keep their room, so a script's statements allocate nothing here.
        m_kill.host = m_host;
        m_kill.port = m_port;
        m_kill.login = m_login;
        m_kill.password = m_password;
        m_kill.socket = m_socket;
        m_kill.namedPipe = m_namedPipe;
        m_watcher.Start(intervalMs, value, std::move(callback), [this] { KillRunningQuery(); });
    }
    return kMyOk;
}

int TVNTMySqlEngine::BreakSQLI()
{
    m_watcher.Break();
    return kMyOk;
}

void TVNTMySqlEngine::KillRunningQuery()
{
    // The running statement holds the session: the kill travels on a session of its
    // own, with the id read atomically at this moment.
    const unsigned long id = m_threadId.load();
    if (!id || !m_lib)
        return;
    const auto &api = Api();
    MYSQL *k = api.mysql_init(nullptr);
    if (!k)
        return;
    unsigned int timeout = 5, off = 0;
    api.mysql_options(k, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    api.mysql_options(k, MYSQL_OPT_LOCAL_INFILE, &off);
    SetSessionRoute(k, m_kill.namedPipe);
    const long long port = mysqlsession::ToInt(m_kill.port, 0);
    if (api.mysql_real_connect(k, m_kill.host.empty() ? nullptr : m_kill.host.c_str(),
                               m_kill.login.c_str(), m_kill.password.c_str(), nullptr,
                               static_cast<unsigned>(std::max(0LL, port)),
                               m_kill.socket.empty() ? nullptr : m_kill.socket.c_str(), 0)) {
        const std::string sql = "KILL QUERY " + std::to_string(id);
        api.mysql_real_query(k, sql.data(), sql.size());
        if (LogActive())
            LogLine("MyS (" + std::to_string(m_connNo) + ") " + sql);
    }
    api.mysql_close(k);
}

} // namespace vnt
