// Statements of a restore on one session, and a data statement's warnings.
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/connection/VNTMySqlSession.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vnt::myrestore {

std::string trimmedLine(const std::string &text)
{
    std::string r;
    for (char c : text.substr(0, 120))
        r += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    const size_t a = r.find_first_not_of(' ');
    if (a == std::string::npos)
        return {};
    r = r.substr(a);
    return text.size() > 120 ? r + " ..." : r;
}

// The server's "... at row N" of a joined statement, told as the row of the
// statement of the script it came from; `rowEnds` holds each statement's last row.
std::string rowOfPiece(std::string text, const std::vector<size_t> &rowEnds)
{
    constexpr std::string_view kAtRow = " at row ";
    const size_t at = text.rfind(kAtRow);
    if (rowEnds.size() < 2 || at == std::string::npos)
        return text;
    const size_t digits = at + kAtRow.size();
    if (digits == text.size() ||
        !std::all_of(text.begin() + static_cast<std::ptrdiff_t>(digits), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; }) ||
        text.size() - digits > 18)
        return text;
    const size_t row = std::stoull(text.substr(digits));
    const auto piece = std::lower_bound(rowEnds.begin(), rowEnds.end(), row);
    if (row == 0 || piece == rowEnds.end())
        return text;
    const size_t before = piece == rowEnds.begin() ? 0 : *(piece - 1);
    return text.substr(0, digits) + std::to_string(row - before);
}

// The session's error as an engine code; a joined statement's row is told as the
// row of the statement it came from.
int statementError(TVNTMySqlEngine &e, int code, const std::vector<size_t> *rowEnds)
{
    if (!rowEnds)
        return e.CheckError(code);
    const std::string said = rowOfPiece(e.Api().mysql_error(e.Session()), *rowEnds);
    return e.CheckErrorText(code, &said);
}

// Reads away what the statement just run returns.
int readAnswers(TVNTMySqlEngine &e, const std::vector<size_t> *rowEnds)
{
    MYSQL *s = e.Session();
    const auto &api = e.Api();
    int rc = 0;
    do {
        if (MYSQL_RES *r = api.mysql_store_result(s))
            api.mysql_free_result(r);
        else if (api.mysql_errno(s) && rc == 0)
            rc = statementError(e, static_cast<int>(api.mysql_errno(s)), rowEnds);
    } while (api.mysql_more_results(s) && api.mysql_next_result(s) == 0);
    if (rc == 0 && api.mysql_errno(s))
        rc = statementError(e, static_cast<int>(api.mysql_errno(s)), rowEnds);
    return rc;
}

int runStatement(TVNTMySqlEngine &e, std::string_view text, const std::vector<size_t> *rowEnds)
{
    if (text.empty())
        return 0;
    // Inside a span a session the server ended is said as lost, and nothing runs.
    if (e.InSpan())
        if (const int session = e.CheckSessionI(); session == kSessionGone || session == kSessionTxLost)
            return e.LastErrorNumber();
    MYSQL *s = e.Session();
    if (!s)
        return e.CheckError(kMyNotConnected);
    if (e.Tracing())
        e.DoLog("EXEC_DIRECT: " + std::string(text.substr(0, 4096)));
    if (e.Api().mysql_real_query(s, text.data(), text.size()))
        return statementError(e, static_cast<int>(e.Api().mysql_errno(s)), rowEnds);
    return readAnswers(e, rowEnds);
}

int boundLockWaits(TVNTMySqlEngine &e, TSessionKeep *keep)
{
    std::vector<TVNTSessionSetting> waits{{"lock_wait_timeout", {}}, {"innodb_lock_wait_timeout", {}}};
    if (keep) {
        for (auto &w : waits)
            w.value = keep->Value(w.name);
    } else if (!Quietly(e, [&] { return e.ReadSessionSettings(waits, nullptr); })) {
        return e.ReadFailure();
    }
    // Row locks of InnoDB too, where the server has it.
    for (auto &w : waits)
        if (w.value)
            w.value = std::to_string(std::min(mysqlsession::ToInt(*w.value, kRestoreLockWaitSeconds),
                                              static_cast<long long>(kRestoreLockWaitSeconds)));
    std::erase_if(waits, [](const TVNTSessionSetting &w) { return !w.value; });
    return keep ? keep->Set(waits) : GiveOwnSession(e, waits);
}

int useDatabase(TVNTMySql &conn, const std::string &database) { return conn.UseDatabaseI(database); }

} // namespace vnt::myrestore

namespace vnt::myrestore {

// "Der Server hat eine Datenanweisung der Sicherung nicht so übernommen, ..."
constexpr int kTextDataWarning = 64152;

// The end of the back-quoted name at `at`; npos when none starts there.
size_t afterName(const std::string &st, size_t at)
{
    if (at >= st.size() || st[at] != '`')
        return std::string::npos;
    for (size_t i = at + 1; i < st.size(); ++i)
        if (st[i] == '`') {
            if (i + 1 < st.size() && st[i + 1] == '`')
                ++i;
            else
                return i + 1;
        }
    return std::string::npos;
}

// The name a back-quoted identifier stands for.
std::string unquoted(std::string_view quoted)
{
    std::string r;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        r += quoted[i];
        if (quoted[i] == '`')
            ++i;
    }
    return r;
}

// Whether a warning the server gave for a data statement is one the restore
// knows to be harmless: "Data truncated" for an ENUM column, whose error value
// the backup writes as its index 0 and the server takes only with it, and a
// duplicate an INSERT IGNORE leaves out.
bool harmlessWarning(TVNTMySql &conn, int code, const std::string &message, std::string_view statement)
{
    constexpr int kDataTruncated = 1265, kDuplicate = 1062;
    // A duplicate an INSERT IGNORE leaves out, as it asked.
    if (code == kDuplicate && statement.size() > 14) {
        std::string head(statement.substr(0, 14));
        for (char &c : head)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return head == "INSERT IGNORE ";
    }
    const size_t a = message.find("column '"), b = message.rfind("' at row");
    const size_t first = statement.find('`');
    if (code != kDataTruncated || a == std::string::npos || b == std::string::npos || b < a + 8 ||
        first == std::string::npos || first > 64)
        return false;
    const std::string st(statement.substr(0, std::min<size_t>(statement.size(), 4096)));
    const size_t one = afterName(st, first);
    if (one == std::string::npos)
        return false;
    std::string schema = "DATABASE()", table = unquoted(std::string_view(st).substr(first, one - first));
    if (one < st.size() && st[one] == '.') {
        const size_t two = afterName(st, one + 1);
        if (two == std::string::npos)
            return false;
        schema = conn.QuoteLiteral(table);
        table = unquoted(std::string_view(st).substr(one + 1, two - one - 1));
    }
    TData rows;
    return conn.SendCmdResult("SELECT DATA_TYPE FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=" + schema +
                                  " AND TABLE_NAME=" + conn.QuoteLiteral(table) +
                                  " AND COLUMN_NAME=" + conn.QuoteLiteral(message.substr(a + 8, b - a - 8)),
                              rows, conn.Info(), false) == 0 &&
           rows.size() > 1 && !rows[1].empty() && rows[1][0] == "enum";
}

// A data statement the server ran with a warning did not load as the backup
// holds it: a value cut or adjusted, a column value the server ignored. That
// fails the statement, unless every warning is a note (the workers' sessions
// turn notes off; a note says only that an option does not apply) or harmless.
int dataWarning(TVNTMySql &conn, std::string_view statement, const std::vector<size_t> *rowEnds)
{
    MYSQL *s = conn.Session();
    const auto &api = conn.Api();
    if (!s || api.mysql_warning_count(s) == 0)
        return 0;
    constexpr std::string_view kShow = "SHOW WARNINGS";
    if (api.mysql_real_query(s, kShow.data(), kShow.size()))
        return statementError(conn, static_cast<int>(api.mysql_errno(s)), nullptr);
    MYSQL_RES *r = api.mysql_store_result(s);
    if (!r)
        return statementError(conn, static_cast<int>(api.mysql_errno(s)), nullptr);
    std::vector<std::pair<int, std::string>> warned;
    while (MYSQL_ROW row = api.mysql_fetch_row(r))
        if (api.mysql_num_fields(r) >= 3 && row[0] && row[1] && row[2] && std::string_view(row[0]) != "Note")
            warned.emplace_back(std::atoi(row[1]), row[2]);
    api.mysql_free_result(r);
    for (auto &[code, said] : warned) {
        if (harmlessWarning(conn, code, said, statement))
            continue;
        if (rowEnds)
            said = rowOfPiece(said, *rowEnds);
        const std::string text = FillText(FillText(UserText(conn, kTextDataWarning), std::to_string(code)), said);
        return conn.CheckErrorText(code, &text);
    }
    return 0;
}

// The text from its first character that is not blank.
std::string trimmedStart(const std::string &text)
{
    const size_t at = text.find_first_not_of(" \t\r\n");
    return at == std::string::npos ? std::string() : text.substr(at);
}

// Whether every byte of the text is below 0x80.
bool allAscii(std::string_view text)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    uint64_t high = 0;
    for (; end - p >= 32; p += 32) {
        uint64_t w[4];
        std::memcpy(w, p, sizeof w);
        high |= w[0] | w[1] | w[2] | w[3];
    }
    for (; p < end; ++p)
        high |= static_cast<unsigned char>(*p);
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    return (high & kHighBits) == 0;
}

TAheadSession::TAheadSession(TVNTMySql &e) : m_e(e)
{
    if (TVNTMySqlLib *lib = e.Lib()) {
        m_send = reinterpret_cast<decltype(&::mysql_send_query)>(lib->GetMySQLProcAddress("mysql_send_query"));
        m_read =
            reinterpret_cast<decltype(&::mysql_read_query_result)>(lib->GetMySQLProcAddress("mysql_read_query_result"));
    }
}

int TAheadSession::Send(std::string &text, std::vector<size_t> &rowEnds, bool ascii)
{
    int rc = Finish();
    if (rc == 0 && !text.empty())
        rc = Names(ascii);
    if (rc == 0 && !text.empty()) {
        m_text.swap(text);
        m_rowEnds.swap(rowEnds);
        MYSQL *s = m_e.Session();
        if (!s) {
            rc = m_e.CheckError(kMyNotConnected);
        } else if (!m_send || !m_read) {
            rc = runStatement(m_e, m_text, &m_rowEnds);
            if (rc == 0)
                rc = dataWarning(m_e, m_text, &m_rowEnds);
        } else {
            if (m_e.Tracing())
                m_e.DoLog("EXEC_DIRECT: " + m_text.substr(0, 4096));
            if (m_send(s, m_text.data(), static_cast<unsigned long>(m_text.size())))
                rc = statementError(m_e, static_cast<int>(m_e.Api().mysql_errno(s)), &m_rowEnds);
            else
                m_pending = true;
        }
    }
    text.clear();
    rowEnds.clear();
    return rc;
}

int TAheadSession::Finish()
{
    if (!m_pending)
        return 0;
    m_pending = false;
    MYSQL *s = m_e.Session();
    if (m_read(s))
        return statementError(m_e, static_cast<int>(m_e.Api().mysql_errno(s)), &m_rowEnds);
    const int rc = readAnswers(m_e, &m_rowEnds);
    return rc != 0 ? rc : dataWarning(m_e, m_text, &m_rowEnds);
}

int TAheadSession::Run(std::string_view text)
{
    int rc = Finish();
    if (rc == 0)
        rc = Names(false);
    if (rc == 0)
        rc = runStatement(m_e, text);
    return rc != 0 ? rc : dataWarning(m_e, text, nullptr);
}

int TAheadSession::Close()
{
    const int rc = Finish();
    const int names = Names(false);
    return rc != 0 ? rc : names;
}

int TAheadSession::Names(bool latin1)
{
    if (latin1 == m_latin1)
        return 0;
    // The worker's own session: its character set is read once and given back
    // after the latin1 rows.
    if (latin1 && m_own.empty()) {
        std::vector<TVNTSessionSetting> own{{"character_set_client", {}}, {"collation_connection", {}}};
        if (!m_e.ReadSessionSettings(own, nullptr))
            return m_e.ReadFailure();
        m_own = std::move(own);
    }
    m_latin1 = latin1;
    return GiveOwnSession(m_e, latin1 ? std::vector<TVNTSessionSetting>{{"character_set_client", "latin1"},
                                                                          {"character_set_connection", "latin1"}}
                                      : m_own);
}

namespace {

// Whether a grant's database pattern takes `name`: "%" and "_" as in LIKE, a
// backslash takes the next character as it stands.
bool grantPatternTakes(std::string_view pattern, std::string_view name, bool caseSensitive)
{
    auto same = [&](char a, char b) {
        return caseSensitive ? a == b
                             : std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    if (pattern.empty())
        return name.empty();
    if (pattern[0] == '%')
        for (size_t skip = 0; skip <= name.size(); ++skip)
            if (grantPatternTakes(pattern.substr(1), name.substr(skip), caseSensitive))
                return true;
    if (pattern[0] == '%' || name.empty())
        return false;
    if (pattern[0] == '\\' && pattern.size() > 1)
        return same(pattern[1], name[0]) && grantPatternTakes(pattern.substr(2), name.substr(1), caseSensitive);
    return (pattern[0] == '_' || same(pattern[0], name[0])) &&
           grantPatternTakes(pattern.substr(1), name.substr(1), caseSensitive);
}

// Rights that exist on the server as a whole only: ALL PRIVILEGES on a
// database does not hold them.
bool globalOnlyRight(const std::string &right)
{
    for (const char *g : {"SUPER", "SET USER", "PROCESS", "SHOW DATABASES", "CREATE USER", "FILE", "RELOAD",
                          "SHUTDOWN", "BINLOG ADMIN", "CONNECTION ADMIN", "READ_ONLY ADMIN", "REPLICATION SLAVE"})
        if (right == g)
            return true;
    return false;
}

} // namespace

std::vector<std::string> LockHolders(TVNTMySql &conn, const std::vector<std::pair<std::string, std::string>> &tables,
                                     bool &likely)
{
    likely = !tables.empty();
    std::vector<std::string> holders;
    TErrorsQuiet quiet(conn);
    std::string in;
    for (const auto &[database, table] : tables)
        in += (in.empty() ? "(" : ", (") + conn.QuoteLiteral(database) + ", " + conn.QuoteLiteral(table) + ")";
    auto read = [&](const std::string &sql) {
        TData rows;
        std::string info;
        if (conn.SendCmdResult(sql, rows, info, false) != 0)
            return false;
        for (size_t i = 1; i < rows.size(); ++i)
            if (rows[i].size() >= 3)
                holders.push_back(rows[i][0] + " (" + rows[i][1] + "@" + rows[i][2] + ")");
        return true;
    };
    // The server's own list of metadata locks, where it keeps one.
    if (!tables.empty() && read("SELECT DISTINCT t.PROCESSLIST_ID, t.PROCESSLIST_USER, t.PROCESSLIST_HOST FROM "
             "performance_schema.metadata_locks m JOIN performance_schema.threads t ON "
             "t.THREAD_ID=m.OWNER_THREAD_ID WHERE m.OBJECT_TYPE='TABLE' AND m.LOCK_STATUS='GRANTED' AND "
             "(m.OBJECT_SCHEMA, m.OBJECT_NAME) IN (" + in + ") AND t.PROCESSLIST_ID<>CONNECTION_ID() AND "
             "@@performance_schema") && !holders.empty())
        return holders;
    if (!tables.empty() &&
        read("SELECT DISTINCT m.THREAD_ID, p.USER, p.HOST FROM information_schema.METADATA_LOCK_INFO m JOIN "
             "information_schema.PROCESSLIST p ON p.ID=m.THREAD_ID WHERE (m.TABLE_SCHEMA, m.TABLE_NAME) IN (" + in +
             ") AND m.THREAD_ID<>CONNECTION_ID()") &&
        !holders.empty())
        return holders;
    // Else who may: the sessions with a transaction open.
    likely = false;
    read("SELECT DISTINCT p.ID, p.USER, p.HOST FROM information_schema.INNODB_TRX x JOIN "
         "information_schema.PROCESSLIST p ON p.ID=x.trx_mysql_thread_id WHERE p.ID<>CONNECTION_ID() ORDER BY p.ID");
    return holders;
}

int TSessionRights::Read(TVNTMySql &conn)
{
    *this = TSessionRights();
    m_caseSensitive = conn.DatabaseNamesCaseSensitive();
    TData rows;
    std::string info;
    int rc = conn.SendCmdResult("SELECT CURRENT_USER()", rows, info, false);
    if (rc != 0)
        return rc;
    if (rows.size() > 1 && !rows[1].empty())
        m_account = rows[1][0];
    rows.clear();
    if ((rc = conn.SendCmdResult("SHOW GRANTS", rows, info, false)) != 0)
        return rc;
    for (size_t r = 1; r < rows.size(); ++r)
        if (!rows[r].empty())
            TakeLine(rows[r][0]);
    return 0;
}

// One line of SHOW GRANTS: GRANT rights ON level TO account [WITH GRANT OPTION].
// A role's grant (no ON) gives nothing itself: the server lists the enabled
// role's own lines.
void TSessionRights::TakeLine(const std::string &line)
{
    if (!line.starts_with("GRANT "))
        return;
    // " ON " outside quoted names (a column list may quote anything).
    size_t on = std::string::npos;
    for (size_t i = 6, quoted = 0; i + 4 <= line.size(); ++i) {
        if (line[i] == '`')
            quoted ^= 1;
        else if (!quoted && line.compare(i, 4, " ON ") == 0) {
            on = i;
            break;
        }
    }
    if (on == std::string::npos)
        return;
    const size_t to = line.find(" TO ", on + 4);
    const std::string object = line.substr(on + 4, to == std::string::npos ? std::string::npos : to - on - 4);
    const bool global = object == "*.*";
    TLevel level;
    if (!global) {
        if (object.size() < 4 || object[0] != '`' || !object.ends_with("`.*"))
            return; // a table's or a routine's rights: not the database's
        for (size_t i = 1; i + 3 < object.size(); ++i)
            level.pattern += object[i] == '`' ? object[++i] : object[i];
    }
    std::set<std::string> &into = global ? m_global : level.rights;
    bool &all = global ? m_allGlobal : level.all;
    const std::string list = line.substr(6, on - 6);
    for (size_t from = 0; from <= list.size();) {
        size_t comma = from;
        for (int depth = 0; comma < list.size() && (list[comma] != ',' || depth > 0); ++comma)
            depth += list[comma] == '(' ? 1 : list[comma] == ')' ? -1 : 0;
        std::string right = list.substr(from, comma - from);
        right = right.substr(0, right.find(" ("));
        while (!right.empty() && right.front() == ' ')
            right.erase(0, 1);
        if (right == "ALL PRIVILEGES" || right == "ALL")
            all = true;
        else if (!right.empty())
            into.insert(right);
        from = comma + 1;
    }
    if (to != std::string::npos && line.find(" WITH GRANT OPTION", to) != std::string::npos)
        into.insert("GRANT OPTION");
    if (!global)
        m_databases.push_back(std::move(level));
}

bool TSessionRights::Global(const std::string &right) const
{
    return (m_allGlobal && right != "GRANT OPTION") || m_global.count(right) > 0;
}

bool TSessionRights::On(const std::string &right, const std::string &database) const
{
    if (Global(right))
        return true;
    if (globalOnlyRight(right))
        return false;
    for (const auto &level : m_databases)
        if (grantPatternTakes(level.pattern, database, m_caseSensitive) &&
            ((level.all && right != "GRANT OPTION") || level.rights.count(right) > 0))
            return true;
    return false;
}

} // namespace vnt::myrestore
