// The engine's side of the session guards (core/VNTSessionGuard.h): the one
// place that builds the statements which change what a session holds besides
// the user's work (its variables, isolation level and database), and the look at
// the session before a statement, which runs nothing on the server.
#include "engines/mysql/connection/VNTMySqlEngine.h"
#include "engines/mysql/connection/VNTMySqlSession.h"

#include <algorithm>
#include <atomic>

#include <poll.h>

namespace vnt {

namespace {

// "Die Verbindung zum Server ging während einer Änderung aus mehreren Anweisungen verloren ..."
constexpr int kTextSpanLost = 70300;

const char *const kIsolationNames[] = {"READ UNCOMMITTED", "READ COMMITTED", "SERIALIZABLE", "REPEATABLE READ"};

// The server's name of a level ("REPEATABLE-READ") as the engine's code.
int isolationCode(const std::string &value)
{
    for (int code = 0; code < 4; ++code) {
        std::string name = kIsolationNames[code];
        std::replace(name.begin(), name.end(), ' ', '-');
        if (value == name)
            return code;
    }
    return -1;
}

bool isNumber(const std::string &value)
{
    return !value.empty() && value.size() < 20 &&
           std::all_of(value.begin(), value.end(), [](char d) { return d >= '0' && d <= '9'; });
}

bool utf8Client(const std::string &charset) { return charset.rfind("utf8", 0) == 0; }

std::atomic<TBeforeStatementHook> g_beforeStatement{nullptr};

} // namespace

void SetBeforeStatementHook(TBeforeStatementHook hook) { g_beforeStatement = hook; }

void TVNTMySqlEngine::BeforeStatement(const std::string &text)
{
    if (const TBeforeStatementHook hook = g_beforeStatement.load())
        hook(*this, text);
}

// ---------------------------------------------------------------------------
// The look before a statement

bool TVNTMySqlEngine::SocketClosed() const
{
    if (!m_mysql || !m_lib || !Api().mysql_get_socket)
        return true;
    const int fd = static_cast<int>(Api().mysql_get_socket(m_mysql));
    if (fd < 0)
        return true;
    // Between two statements the server sends nothing: a socket with something to
    // read, or closed, belongs to a session the server ended (a KILL, a time-out,
    // the server gone). A session alive answers no question for it, so what the
    // user's next statement asks of the last one (ROW_COUNT()) stays as it was.
    short events = POLLIN;
#ifdef POLLRDHUP
    events |= POLLRDHUP;
#endif
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 0) != 0;
}

int TVNTMySqlEngine::RefuseOutsideSpan()
{
    NoteSessionLost();
    const std::string text = UserTextI(kTextSpanLost);
    m_stmtText.clear();
    CheckErrorText(kCrServerGone, &text);
    return kSessionGone;
}

void TVNTMySqlEngine::SpanLostIn(const std::string &database)
{
    // The renewal selects the database the connection knows.
    if (m_sessionLost)
        m_currentDB = database;
}

void TVNTMySqlEngine::CheckBeforeSpan()
{
    // Between spans a lost session is made anew as before any statement.
    if (m_mysql || m_sessionLost)
        CheckSessionI();
}

// ---------------------------------------------------------------------------
// Reading and writing the session's settings

int TVNTMySqlEngine::ReadFailure()
{
    // The read ran quiet; its error is the session's last one.
    const std::string text = m_lastErrText;
    return CheckErrorText(m_lastErr != 0 ? m_lastErr : kMyNotConnected, &text);
}

int TVNTMySqlEngine::RunSessionStatement(const std::string &sql)
{
    if (m_mysql)
        InternalCloseDS();
    // The look as before any statement: inside a span a lost session is said so.
    if (const int session = CheckSessionI(); session == kSessionGone || session == kSessionTxLost)
        return m_lastErr;
    if (!m_mysql)
        return CheckError(kMyNotConnected);
    const auto &api = Api();
    DoLog("EXEC_DIRECT: " + sql);
    if (api.mysql_real_query(m_mysql, sql.data(), sql.size()))
        return CheckError(static_cast<int>(api.mysql_errno(m_mysql)));
    int rc = 0;
    do {
        if (MYSQL_RES *r = api.mysql_store_result(m_mysql))
            api.mysql_free_result(r);
        else if (api.mysql_errno(m_mysql) && rc == 0)
            rc = CheckError(static_cast<int>(api.mysql_errno(m_mysql)));
    } while (api.mysql_more_results(m_mysql) && api.mysql_next_result(m_mysql) == 0);
    if (rc == 0 && api.mysql_errno(m_mysql))
        rc = CheckError(static_cast<int>(api.mysql_errno(m_mysql)));
    return rc;
}

bool TVNTMySqlEngine::ReadSessionSettings(std::vector<TVNTSessionSetting> &settings, std::string *database)
{
    // MySQL 8 knows the isolation only by its new name.
    const std::string isolation = ServerVersionText().find("MariaDB") == std::string::npos && ServerVersion() >= 800000000
                                      ? "@@SESSION.transaction_isolation"
                                      : "@@SESSION.tx_isolation";
    std::string select;
    for (const auto &s : settings)
        select += (select.empty() ? "" : ", ") + std::string("IFNULL(CONCAT('=', ") +
                  (s.name == "isolation" ? isolation : "@@SESSION." + s.name) + "), '')";
    select += (select.empty() ? "" : ", ") + std::string("IFNULL(DATABASE(), '')");
    TData rows;
    std::string info;
    if (!m_mysql || SendCmdResult("SELECT " + select, rows, info, false) != 0 || rows.size() < 2 ||
        rows[1].size() < settings.size() + 1)
        return false;
    for (size_t i = 0; i < settings.size(); ++i) {
        // '=' and the value; empty for a variable without one (character_set_results).
        if (rows[1][i].empty())
            settings[i].value.reset();
        else if (settings[i].name == "isolation")
            settings[i].value = std::to_string(isolationCode(rows[1][i].substr(1)));
        else
            settings[i].value = rows[1][i].substr(1);
    }
    if (database)
        *database = rows[1][settings.size()];
    return true;
}

int TVNTMySqlEngine::WriteSessionSettings(const std::vector<TVNTSessionSetting> &settings, const std::string *database)
{
    int rc = database ? UseDatabaseI(*database) : 0;
    std::string set;
    for (const auto &s : settings) {
        if (s.name == "isolation") {
            std::string info;
            const long long code = mysqlsession::ToInt(s.value.value_or(""), -1);
            if (rc == 0 && code >= 0 && code <= 3) {
                m_isolation = -1;
                rc = SetIsolationLevel(static_cast<int>(code), info);
            }
            continue;
        }
        const std::string &value = s.value ? *s.value : std::string();
        set += (set.empty() ? "SET SESSION " : ", ") + s.name + "=" +
               (!s.value ? std::string("NULL") : isNumber(value) ? value : QuoteLiteral(value));
    }
    if (rc == 0 && !set.empty())
        rc = RunSessionStatement(set);
    return rc;
}

void TVNTMySqlEngine::PutSessionSettings(const std::vector<TVNTSessionSetting> &settings, const std::string *database)
{
    if (!m_mysql)
        return;
    TErrorsQuiet quiet(*this);
    // The database first: its name goes as UTF-8 before the client's own
    // character set comes back.
    if (database)
        UseDatabaseI(*database);
    WriteSessionSettings(settings, nullptr);
}

// ---------------------------------------------------------------------------
// Database and isolation

int TVNTMySqlEngine::SelectDBI(const std::string &database, std::string &info)
{
    if (!m_mysql) {
        info += std::string(mysqlsession::kNotConnected) + "\n";
        DoLog(std::string("SELECT DB:") + mysqlsession::kNotConnected);
        return kMyNotConnected;
    }
    // Database names are case-sensitive on this server: compare exactly.
    if (database.empty() || database == m_currentDB)
        return kMyOk;
    InternalCloseDS();
    if (SpanSessionGone()) {
        RefuseOutsideSpan();
        info += m_lastErrText + "\n";
        return m_lastErr;
    }
    bool failed = Api().mysql_select_db(m_mysql, database.c_str()) != 0;
    if (failed && IsLostCode(static_cast<int>(Api().mysql_errno(m_mysql)))) {
        // Gone since its last answer: where it held nothing, the database is selected
        // in the session made anew, as the look before a statement would have done.
        NoteSessionLost();
        const int session = CheckSessionI();
        if (session == kSessionGone || session == kSessionTxLost) {
            info += m_lastErrText + "\n";
            return m_lastErr;
        }
        failed = Api().mysql_select_db(m_mysql, database.c_str()) != 0;
    }
    if (failed) {
        const int rc = CheckError(static_cast<int>(Api().mysql_errno(m_mysql)));
        info += m_lastErrText + "\n";
        DoLog("SELECT DB:" + m_lastErrText);
        return rc;
    }
    int kind = 0;
    DoStmt(kind, "USE " + QuoteIdent(database));
    m_currentDB = database;
    info += "Database selected: " + database + "\n";
    DoLog("SELECT DB:" + database);
    return kMyOk;
}

int TVNTMySqlEngine::UseDatabaseI(const std::string &database)
{
    if (database.empty())
        return LeaveDatabaseI();
    // The server reads the name in the client's character set: a latin1 client
    // left by a trigger's settings would name another database.
    std::string client;
    if (const int rc = SingleValue("SELECT @@SESSION.character_set_client", 0, client); rc != 0)
        return rc;
    const bool other = !utf8Client(client);
    int rc = other ? RunSessionStatement("SET SESSION character_set_client=utf8mb4") : 0;
    if (rc == 0) {
        // Whatever the connection believes: a script's own USE may have moved it.
        m_currentDB.clear();
        std::string info;
        rc = SelectDBI(database, info);
    }
    if (other) {
        const int back = RunSessionStatement("SET SESSION character_set_client=" + QuoteLiteral(client));
        rc = rc != 0 ? rc : back;
    }
    return rc;
}

int TVNTMySqlEngine::LeaveDatabaseI()
{
    std::string now;
    if (const int rc = SingleValue("SELECT IFNULL(DATABASE(), '')", 0, now); rc != 0)
        return rc;
    if (now.empty()) {
        m_currentDB.clear();
        return kMyOk;
    }
    // CREATE and DROP end a transaction: the user's open work is never decided
    // here, the database stays.
    if (ServerInTransaction()) {
        DoLog("SELECT DB: kept in a transaction");
        return kMyOk;
    }
    const std::string name = "vnt_no_database_" + std::to_string(m_threadId.load());
    // A database of that name that is not this session's is never dropped.
    int rc = RunSessionStatement("CREATE DATABASE " + QuoteIdent(name));
    if (rc != 0)
        return rc;
    rc = Api().mysql_select_db(m_mysql, name.c_str()) ? CheckError(static_cast<int>(Api().mysql_errno(m_mysql))) : 0;
    const int dropped = RunSessionStatement("DROP DATABASE " + QuoteIdent(name));
    if (rc == 0 && dropped == 0) {
        m_currentDB.clear();
        DoLog("SELECT DB:");
    }
    return rc != 0 ? rc : dropped;
}

int TVNTMySqlEngine::SetIsolationLevel(int code, std::string &info)
{
    if (code == m_isolation)
        return kMyOk;
    if (code < 0 || code > 3)
        return kMyNotSupported;
    return ExecuteDirect(std::string("SET SESSION TRANSACTION ISOLATION LEVEL ") + kIsolationNames[code], info);
}

} // namespace vnt
