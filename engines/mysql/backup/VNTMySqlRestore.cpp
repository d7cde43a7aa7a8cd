// Restore of a database backup (the DDL script and the data script beside it)
// and the listing of a backup's objects for the restore dialog. The data script's
// table blocks (ALTER TABLE .. DISABLE KEYS up to COMMIT) are loaded in parallel
// by workers with connections of their own.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTRedact.h"
#include "core/VNTStringList.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"
#include "engines/mysql/backup/VNTMySqlRestorePlan.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"
#include "engines/mysql/backup/VNTMySqlWorkerPool.h"
#include "engines/mysql/parser/VNTMySqlParser.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <QDateTime>
#include <QFileInfo>

#include <fcntl.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vnt {

namespace {

using myrestore::unversioned;

// The start of a statement on one line, for a message: its first 120 bytes
// with control characters as blanks.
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

// Runs one statement as it stands and reads away what it returns. A statement
// joined from several (`rowEnds`: each one's last row) reports a failing row as
// the row of the statement it came from.
int runStatement(TVNTMySqlEngine &e, std::string_view text, const std::vector<size_t> *rowEnds = nullptr);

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
    MYSQL *s = e.Session();
    if (!s)
        return e.CheckError(kMyNotConnected);
    if (e.Tracing())
        e.DoLog("EXEC_DIRECT: " + std::string(text.substr(0, 4096)));
    if (e.Api().mysql_real_query(s, text.data(), text.size()))
        return statementError(e, static_cast<int>(e.Api().mysql_errno(s)), rowEnds);
    return readAnswers(e, rowEnds);
}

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

// A worker's session that runs joined rows while the worker makes the next
// statement: a statement is sent, and its answer read only before the next one
// goes out. One statement at a time is on the server, in the script's order, and
// none is sent after one that failed. Without the library's split calls every
// statement runs at once.
//
// Joined rows of ASCII text only are sent as latin1: they are the same
// characters in latin1 as in the session's utf8mb4, and the server then neither
// checks each literal's multi-byte characters nor converts it for a latin1
// column (about a tenth of its work on a restore). Every other statement runs
// under the session's own character set.
class TAheadSession {
public:
    explicit TAheadSession(TVNTMySql &e) : m_e(e)
    {
        if (TVNTMySqlLib *lib = e.Lib()) {
            m_send = reinterpret_cast<decltype(&::mysql_send_query)>(lib->GetMySQLProcAddress("mysql_send_query"));
            m_read = reinterpret_cast<decltype(&::mysql_read_query_result)>(
                lib->GetMySQLProcAddress("mysql_read_query_result"));
        }
    }
    TAheadSession(const TAheadSession &) = delete;
    TAheadSession &operator=(const TAheadSession &) = delete;

    // Sends the rows joined in `text` (taken over; `text` and `rowEnds` come back
    // empty) once the statement before has answered; `ascii`: the text holds no
    // byte above 0x7F.
    int Send(std::string &text, std::vector<size_t> &rowEnds, bool ascii)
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
    // Waits for the answer of the statement on the server, if one is.
    int Finish()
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
    // Runs a statement as it stands, after the one on the server.
    int Run(std::string_view text)
    {
        int rc = Finish();
        if (rc == 0)
            rc = Names(false);
        if (rc == 0)
            rc = runStatement(m_e, text);
        return rc != 0 ? rc : dataWarning(m_e, text, nullptr);
    }
    // Waits for the statement on the server and gives the session its own
    // character set back for the next job.
    int Close()
    {
        const int rc = Finish();
        const int names = Names(false);
        return rc != 0 ? rc : names;
    }

private:
    // Puts the session's character set for the statement to come: latin1 for
    // ASCII rows, else the session's own (kept in session variables meanwhile).
    int Names(bool latin1)
    {
        if (latin1 == m_latin1)
            return 0;
        m_latin1 = latin1;
        return runStatement(m_e, latin1 ? "SET @vnt_restore_client=@@character_set_client,"
                                          " @vnt_restore_collation=@@collation_connection,"
                                          " character_set_client=latin1, character_set_connection=latin1"
                                        : "SET character_set_client=@vnt_restore_client,"
                                          " collation_connection=@vnt_restore_collation");
    }

    TVNTMySql &m_e;
    decltype(&::mysql_send_query) m_send = nullptr;
    decltype(&::mysql_read_query_result) m_read = nullptr;
    bool m_pending = false;
    bool m_latin1 = false; // latin1 is the session's character set now
    std::string m_text;    // the statement on the server
    std::vector<size_t> m_rowEnds;
};

// "Die Datenbank %s wurde nicht gelöscht: ..."
constexpr int kTextDatabaseKept = 64114;
// The journal's texts.
constexpr int kTextRan = 64134, kTextLoaded = 64135, kTextLoadedPart = 64136, kTextLoadingNone = 64137,
              kTextLoadingKept = 64138, kTextHadDone = 64139, kTextNothingChanged = 64140, kTextStoppedOn = 64141,
              kTextMore = 64142, kTextSessionLost = 64143;

constexpr int kSessionLost = 2013; // the client library's CR_SERVER_LOST
constexpr int kNoSuchTable = 1146;  // the server's ER_NO_SUCH_TABLE
constexpr int kTableExists = 1050;  // the server's ER_TABLE_EXISTS_ERROR
constexpr int kNoSuchEvent = 1539;  // the server's ER_EVENT_DOES_NOT_EXIST

// The database the tables a restore replaces go aside to until it drops them
// (with the run name of its scratch database).
constexpr std::string_view kAsidePrefix = "#vnt_aside#";
constexpr int kTextMarkerUnwritten = 64154, kTextNoScratch = 64155,
              kTextTablesExist = 64156, kTextMarkerBuild = 64158,
              kTextMarkerSwap = 64159;

// Joined rows stop short of this, as statements of the parallel dump tools do.
constexpr size_t kJoinedStatement = 1 << 20;

bool isAutocommitOn(std::string_view text)
{
    if (text.size() > 32)
        return false;
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';')
            t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t == "setautocommit=1";
}

// The kind and name list of a statement kind, or 0 for kinds that always run.
int kindBit(int kind, const TVNTObjectLists &lists, const TStringList *&list)
{
    using namespace mysqlscan;
    using namespace myrestore;
    switch (kind) {
    case kCreateTable:
    case kDropTable:
    case kCreateSequence: // a sequence is one of the database's tables
    case kDropSequence:
    case kInsert:
    case kAlterTable:
    case kLock:
        list = &lists.Tables;
        return TBackupOptions::Tables;
    case kCreateView:
    case kDropView:
        list = &lists.Views;
        return TBackupOptions::Views;
    case kCreateFunction:
    case kDropFunction:
        list = &lists.Functions;
        return TBackupOptions::Functions;
    case kCreateProcedure:
    case kDropProcedure:
        list = &lists.Procedures;
        return TBackupOptions::Procedures;
    case kCreateTrigger:
    case kDropTrigger:
        list = &lists.Triggers;
        return TBackupOptions::Triggers;
    case kCreateEvent:
    case kDropEvent:
        list = &lists.Events;
        return TBackupOptions::Events;
    default:
        list = nullptr;
        return 0;
    }
}

// Whether the statement holds IF NOT EXISTS outside quotes (as the backup
// writes CREATE DATABASE and CREATE USER).
bool hasIfNotExists(const std::string &text)
{
    std::string upper;
    for (char c : unversioned(text).substr(0, 200))
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("IF NOT EXISTS") != std::string::npos;
}

// The statement's kind; a database drop also inside a version comment.
int statementKind(TMySqlParser &parser, const std::string &text)
{
    if (parser.StmtKind != 0)
        return parser.StmtKind;
    return mysqlscan::ParseKind(unversioned(text)) == mysqlscan::kDropDatabase ? mysqlscan::kDropDatabase : 0;
}

bool isDrop(int kind)
{
    using namespace mysqlscan;
    using namespace myrestore;
    return kind == kDropTable || kind == kDropSequence || kind == kDropView || kind == kDropFunction || kind == kDropProcedure ||
           kind == kDropTrigger || kind == kDropEvent;
}

// Whether a statement of the restore runs: its kind bit is chosen, drops only with
// option 2, and a named object only when its list holds it (an empty list holds all).
bool chosen(const std::string &text, int kind, const TVNTObjectLists &lists, const TBackupOptions &options,
            TMySqlAnalyser &analyser, bool wholeDatabase, const myrestore::TBackupFacts &facts)
{
    using namespace mysqlscan;
    using namespace myrestore;
    // The database goes only when the user asked for drops and for all of it.
    if (kind == kDropDatabase)
        return options.Drops && wholeDatabase;
    const TStringList *list = nullptr;
    const int bit = kindBit(kind, lists, list);
    if (bit == 0)
        return true;
    if (bit == TBackupOptions::Triggers && analyser.Analyse(unversioned(text), kind) && !analyser.Names.Empty() &&
        TriggerFollowsTable(facts, analyser.Names[0], lists, options))
        return true;
    if (!options.Has(static_cast<TBackupOptions::TKind>(bit)))
        return false;
    if (isDrop(kind) && !options.Drops)
        return false;
    if (!analyser.Analyse(unversioned(text), kind) || analyser.Names.Empty())
        return true;
    return list->Empty() || list->IndexOf(analyser.Names[0]) >= 0;
}

// What a restore has changed on the server, told when it stops early: the
// statements it ran, grouped by what they did (a text id), and the tables whose
// rows it loaded or was loading.
class TRestoreJournal {
public:
    explicit TRestoreJournal(TVNTMySql &conn) : m_conn(conn) {}
    void Did(int what, const std::string &name)
    {
        std::lock_guard l(m_lock);
        for (auto &[w, names] : m_done)
            if (w == what) {
                names.push_back(name);
                return;
            }
        m_done.push_back({what, {name}});
    }
    void Loading(const std::string &table)
    {
        std::lock_guard l(m_lock);
        m_loading.insert(table);
    }
    void Loaded(const std::string &table)
    {
        {
            std::lock_guard l(m_lock);
            m_loading.erase(table);
        }
        Did(kTextLoaded, table);
    }
    // Some of a table's sessions committed their rows before the load stopped.
    void Partly(const std::string &table)
    {
        {
            std::lock_guard l(m_lock);
            m_loading.erase(table);
        }
        Did(kTextLoadedPart, table);
    }
    // `transactional`: the tables whose rows a stopped load leaves out.
    std::string Text(const std::set<std::string> &transactional)
    {
        std::lock_guard l(m_lock);
        std::string t;
        for (const auto &[what, names] : m_done) {
            t += (t.empty() ? "" : "; ") + UserText(m_conn, what) + " ";
            for (size_t i = 0; i < names.size() && i < 20; ++i)
                t += (i ? ", " : "") + names[i];
            if (names.size() > 20)
                t += " " + FillText(UserText(m_conn, kTextMore), std::to_string(names.size() - 20));
        }
        for (const auto &table : m_loading) {
            const std::string plain = table.size() > 2 ? table.substr(1, table.size() - 2) : table;
            t += (t.empty() ? "" : "; ") +
                 FillText(UserText(m_conn, transactional.count(plain) ? kTextLoadingNone : kTextLoadingKept), table);
        }
        return t.empty() ? UserText(m_conn, kTextNothingChanged) : FillText(UserText(m_conn, kTextHadDone), t);
    }

private:
    TVNTMySql &m_conn;
    std::mutex m_lock;
    std::vector<std::pair<int, std::vector<std::string>>> m_done;
    std::set<std::string> m_loading;
};

// What a statement the restore ran changed, for the journal: a text id and the
// name, or id 0 for one that changes only the session.
std::pair<int, std::string> changeOf(int kind, const std::string &text, TMySqlAnalyser &analyser)
{
    using namespace mysqlscan;
    int what = 0;
    switch (kind) {
    case kSet: case kUse: case kLock: case kUnlock: case kCommit: case kRollback: case kBegin: case kSetIsolation:
        return {};
    case kDropDatabase: what = 64120; break;
    case kCreateDatabase: what = 64121; break;
    case kCreateTable: what = 64122; break;
    case kDropTable: what = 64123; break;
    case kCreateView: what = 64124; break;
    case kDropView: what = 64125; break;
    case kCreateFunction: what = 64126; break;
    case kDropFunction: what = 64127; break;
    case kCreateProcedure: what = 64128; break;
    case kDropProcedure: what = 64129; break;
    case kCreateTrigger: what = 64130; break;
    case kDropTrigger: what = 64131; break;
    case kCreateEvent: what = 64132; break;
    case kDropEvent: what = 64133; break;
    case kCreateSequence: what = 64144; break;
    case kDropSequence: what = 64145; break;
    default: break;
    }
    if (what && analyser.Analyse(unversioned(text), kind) && !analyser.Names.Empty())
        return {what, TVNTMySqlEngine::QuoteIdent(analyser.Names[0])};
    // Anything else as it began, on one line.
    std::string head = trimmedLine(RedactSql(text));
    if (head.empty())
        return {};
    return {kTextRan, "\"" + head + "\""};
}

// What the workers of a restore's data phase share.
struct TDataLoad {
    TMySqlWorkerPool *pool;
    std::atomic<uint64_t> &doneBytes;
    std::mutex &feedLock;
    std::condition_variable &feedCv;
    myrestore::TDataScriptReader &dataFile;
    // The longest statement a worker makes of the rows of several.
    std::atomic<size_t> &joinLimit;
    // A block's table named with the target database (`from`, "`db`.") goes to
    // the scratch (`to`); empty: as the script names it.
    std::string from, to;
};

// The block statement with every database qualifier `from` ("`db`.") as `to`,
// outside string literals; of an INSERT of literal rows (`head` not 0) only its
// head is read. Answers `head` moved by the change.
size_t redirected(std::string &st, const std::string &from, const std::string &to, size_t head)
{
    size_t end = head != 0 ? head : st.size();
    for (size_t i = 0; i < end && i < st.size();) {
        const char c = st[i];
        if (c == '\'' || c == '"') {
            for (++i; i < st.size(); ++i) {
                if (st[i] == '\\') {
                    ++i;
                } else if (st[i] == c) {
                    if (i + 1 < st.size() && st[i + 1] == c)
                        ++i;
                    else
                        break;
                }
            }
            ++i;
        } else if (c == '`') {
            if (st.compare(i, from.size(), from) == 0) {
                st.replace(i, from.size(), to);
                i += to.size();
                end = end + to.size() - from.size();
                if (head != 0)
                    head = head + to.size() - from.size();
                continue;
            }
            i = afterName(st, i);
        } else {
            ++i;
        }
    }
    return head;
}

// The table lock and the key switches of a block: a block loaded by several
// sessions goes without them (its table has transactions, whose keys stay on).
bool isLockOrKeys(std::string_view st)
{
    return st.starts_with("LOCK TABLES ") || SameTextAscii(st, "UNLOCK TABLES") ||
           (st.starts_with("/*!40000 ALTER TABLE ") &&
            (st.ends_with(" DISABLE KEYS */") || st.ends_with(" ENABLE KEYS */")));
}

// Loads a table block's statements. The block's own worker runs every statement
// in the script's order; a block loads in one transaction, which its COMMIT
// ends. A helper (`helper`) of a shared block takes only INSERTs from the front,
// in a transaction of its own. Once the block's worker meets its COMMIT (or a
// statement that needs every row before it), the helpers send what they hold;
// when the server has taken every session's rows they commit, then the worker
// goes on. A block cut off, cancelled or failing rolls back in every session.
//
// The sessions of a shared block load with unique checks on: with them off
// (and foreign key checks off) the server loads into an empty InnoDB table in
// bulk, under a lock on the whole table until the transaction ends, so the
// first session to insert would hold every other one off for the whole block.
int loadBlock(TVNTMySql &conn, TDataLoad &load, const std::shared_ptr<myrestore::TBlockFeed> &block, bool helper)
{
    using namespace mysqlscan;
    using namespace myrestore;
    TMySqlWorkerPool &workersOf = *load.pool;
    if (helper) {
        std::lock_guard l(load.feedLock);
        if (block->barrier) {
            --block->asked;
            return 0;
        }
        ++block->helpers;
    }
    int rc = 0;
    std::string st;
    TAheadSession session(conn);
    // The rows of consecutive INSERTs with one head, not yet sent.
    std::string joined;
    size_t joinedHead = 0;
    bool joinedAscii = true;
    std::vector<size_t> rowEnds;
    auto flush = [&] { return session.Send(joined, rowEnds, joinedAscii); };
    const size_t limit = load.joinLimit.load();
    if (helper)
        rc = session.Run("SET autocommit=0, unique_checks=1");
    else if (block->shared)
        rc = session.Run("SET unique_checks=1");
    // The worker's side of the end of the helpers' transactions: they stop taking
    // rows; once each has its rows on the server they commit (`commit`) or roll
    // back. False when the helpers' rows did not all go in.
    auto endHelpers = [&](bool commit) {
        std::unique_lock l(load.feedLock);
        block->barrier = true;
        load.feedCv.notify_all();
        while (block->ready < block->helpers && !workersOf.Stopping())
            load.feedCv.wait_for(l, std::chrono::milliseconds(20));
        const bool go = commit && !block->failed && !workersOf.Stopping();
        block->decision = go ? 1 : -1;
        load.feedCv.notify_all();
        // A helper that was told to commit does so, also when the restore is
        // cancelled meanwhile.
        load.feedCv.wait(l, [&] { return block->helpers == 0; });
        if (go && !block->failed)
            return true;
        // The failing helper's own error stops the restore.
        while (block->failed && !workersOf.Stopping())
            load.feedCv.wait_for(l, std::chrono::milliseconds(20));
        return false;
    };
    // A helper's statement: an INSERT of literal rows at the front of the feed.
    auto mine = [&] { return !block->statements.empty() && block->statements.front().rows.head != 0; };
    while (rc == 0) {
        TBlockPlace place;
        {
            std::unique_lock l(load.feedLock);
            const auto waits = [&] {
                return helper ? !mine() && !block->closed && !block->barrier
                              : block->statements.empty() && !block->closed;
            };
            if (waits() && !joined.empty()) {
                // The server gets the rows that are here before this worker
                // waits for more.
                l.unlock();
                if ((rc = flush()) != 0)
                    break;
                l.lock();
            }
            while (waits() && !workersOf.Stopping())
                load.feedCv.wait_for(l, std::chrono::milliseconds(helper ? 20 : 100));
            if (workersOf.Stopping())
                break;
            if (helper && (block->barrier || !mine()))
                break;
            // A block the script cuts off loads nothing; the blocks before it
            // stay loaded.
            if (block->statements.empty()) {
                if (block->cut) {
                    l.unlock();
                    joined.clear();
                    rc = session.Finish();
                    if (block->shared)
                        endHelpers(false);
                    for (const char *sql : {"ROLLBACK", "UNLOCK TABLES"})
                        runStatement(conn, sql);
                }
                break;
            }
            place = block->statements.front();
            block->statements.pop_front();
            block->started = true;
        }
        if (!load.dataFile.ReadAt(place.offset, place.size, st)) {
            rc = conn.CheckError(mybackup::kBackupFileUnreadable);
            break;
        }
        TRowsInsert rows = place.rows;
        if (!load.from.empty())
            rows.head = redirected(st, load.from, load.to, rows.head);
        if (rows.head != 0 && rows.head == joinedHead && !joined.empty() &&
            joined.size() + 1 + (st.size() - rows.head) <= limit &&
            joined.compare(0, joinedHead, st, 0, rows.head) == 0) {
            joined += ',';
            joined.append(st, rows.head);
            joinedAscii = joinedAscii && allAscii(std::string_view(st).substr(rows.head));
            rowEnds.push_back(rowEnds.back() + rows.rows);
        } else {
            rc = flush();
            if (rc == 0 && rows.head != 0 && st.size() < limit) {
                joined.swap(st);
                joinedHead = rows.head;
                joinedAscii = allAscii(joined);
                rowEnds.push_back(rows.rows);
            } else if (rc == 0 && block->shared && isLockOrKeys(st)) {
                // Left out: the helpers' sessions load the same table meanwhile.
            } else if (rc == 0) {
                if (block->shared && !helper && rows.head == 0 && !isAutocommitOn(st) && !block->barrier) {
                    // The helpers' rows are committed before this statement runs;
                    // before the block's COMMIT only once this session's own rows
                    // went in as well.
                    // Once they committed, this session goes on, also when the
                    // restore is cancelled meanwhile.
                    rc = session.Finish();
                    if (rc != 0 || !endHelpers(true))
                        break;
                    if (LoadFault() && block->helperCommits > 0 && SameTextAscii(st, "COMMIT"))
                        LoadFault()(TLoadPoint::WorkerCommit, conn.Api().mysql_thread_id(conn.Session()));
                }
                rc = session.Run(isAutocommitOn(st) ? std::string_view("SET autocommit=0") : std::string_view(st));
            }
        }
        load.doneBytes += place.size;
    }
    if (rc == 0 && !workersOf.Stopping())
        rc = flush();
    if (helper) {
        bool commit = false;
        if (rc == 0)
            rc = session.Finish();
        {
            std::unique_lock l(load.feedLock);
            if (rc == 0 && !workersOf.Stopping()) {
                ++block->ready;
                load.feedCv.notify_all();
                while (block->decision == 0 && !workersOf.Stopping())
                    load.feedCv.wait_for(l, std::chrono::milliseconds(20));
            }
            commit = rc == 0 && block->decision == 1;
        }
        if (commit) {
            if (LoadFault())
                LoadFault()(TLoadPoint::HelperCommit, conn.Api().mysql_thread_id(conn.Session()));
            rc = session.Run("COMMIT");
        } else {
            conn.DisableErrors();
            runStatement(conn, "ROLLBACK");
            conn.EnableErrors();
        }
        if (rc == 0)
            rc = session.Run("SET autocommit=1, unique_checks=0");
        {
            std::lock_guard l(load.feedLock);
            if (commit && rc == 0)
                ++block->helperCommits;
            if (rc != 0)
                block->failed = true;
            --block->helpers;
            --block->asked;
        }
        load.feedCv.notify_all();
    } else if (block->shared) {
        {
            // A block that ends early: its helpers roll back.
            std::lock_guard l(load.feedLock);
            block->barrier = true;
            if (block->decision == 0)
                block->decision = -1;
        }
        load.feedCv.notify_all();
        if (rc == 0 && !workersOf.Stopping())
            rc = session.Run("SET unique_checks=0");
    }
    // The session answers the statement it runs before it takes another job.
    const int last = session.Close();
    return rc != 0 || workersOf.Stopping() ? rc : last;
}

} // namespace

int TVNTMySql::InternalRestoreDB(const std::string &file, const std::string &, const TVNTObjectLists &lists,
                                 const std::string &, int, const std::string &, int threadCount,
                                 TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
{
    using namespace mysqlscan;
    using namespace myrestore;
    const TBackupOptions opt = TBackupOptions::FromWords(static_cast<std::uint32_t>(options),
                                                         static_cast<std::uint32_t>(kinds));
    TRestoreJournal journal(*this);
    mybackup::TRestoreMarker marker;
    std::set<std::string> transactional; // the tables with transactions, once the DDL made them
    bool started = false;                 // past the checks: the server may have been changed
    std::string sessionBack;              // puts the session's own settings back
    // The database the backup is built in beside the target (empty: in place),
    // and whether it was made; the session's database before the restore.
    std::string scratch;
    bool scratchMade = false;
    std::string homeDb;
    // The database the replaced tables go aside to in the swap.
    std::string asideDb;
    bool asideMade = false;
    const int result = [&]() -> int {
    if (!CheckDLL())
        return kMyNoLibrary;
    Info().clear();
    ClearBreakAction();
    if (!Session())
        return NoSession();
    TScriptText ddlFile;
    if (!QFileInfo::exists(QString::fromStdString(file)) || !ddlFile.Read(file))
        return CheckError(mybackup::kBackupFileUnreadable);
    // Phase one: both scripts are read whole; anything found refuses the restore
    // before the first statement that changes the server.
    TBackupFacts facts;
    facts.ddlPath = file;
    if (const std::string refusal = CheckBackup(*this, ddlFile.View(), opt, facts); !refusal.empty()) {
        Info() += refusal + "\n";
        return CheckErrorText(mybackup::kBackupFileUnreadable, &refusal);
    }
    const mybackup::TScriptEnd &dataEnd = facts.dataEnd;
    const bool withData = facts.withData;
    const std::string &dataPath = facts.dataPath;
    TDataScriptReader dataFile;
    if (withData && !dataFile.Open(dataPath))
        return CheckError(mybackup::kBackupFileUnreadable);
    // Phase two, the plan: the database's own drop runs only when every object
    // of the backup is chosen, and the server holds nothing the backup does not
    // (or the user agreed to lose it); otherwise objects are replaced one by one.
    bool wholeDatabase = false;
    if (opt.Drops) {
        const TVNTObjectLists &inBackup = facts.inBackup;
        auto covers = [&](TBackupOptions::TKind bit, const TStringList &chosenList, const TStringList &all) {
            if (all.Empty())
                return true;
            if (!opt.Has(bit))
                return false;
            for (int i = 0; i < all.Count() && !chosenList.Empty(); ++i)
                if (chosenList.IndexOf(all[i]) < 0)
                    return false;
            return true;
        };
        using K = TBackupOptions;
        wholeDatabase = covers(K::Tables, lists.Tables, inBackup.Tables) &&
                        covers(K::Views, lists.Views, inBackup.Views) &&
                        covers(K::Functions, lists.Functions, inBackup.Functions) &&
                        covers(K::Procedures, lists.Procedures, inBackup.Procedures) &&
                        covers(K::Events, lists.Events, inBackup.Events) &&
                        covers(K::Triggers, lists.Triggers, inBackup.Triggers);
        if (wholeDatabase && !opt.DropDatabase) {
            const std::vector<std::string> lost = ObjectsNotInBackup(*this, facts);
            if (!lost.empty()) {
                wholeDatabase = false;
                std::string names;
                for (const auto &n : lost)
                    names += (names.empty() ? "" : ", ") + n;
                const std::string kept = FillText(FillText(UserText(*this, kTextDatabaseKept), facts.database), names);
                Info() += kept + "\n";
                ConnMessage(kept);
            }
        }
    }
    // The scripts set the session's character set, SQL mode and checks; the
    // session has its own back however the restore ends.
    {
        TData rows;
        if (SendCmdResult("SELECT @@SESSION.sql_mode, @@SESSION.time_zone, @@SESSION.foreign_key_checks, "
                          "@@SESSION.unique_checks, @@SESSION.sql_notes, @@SESSION.character_set_client, "
                          "@@SESSION.collation_connection, IFNULL(@@SESSION.character_set_results, '')",
                          rows, Info(), false) == 0 &&
            rows.size() > 1 && rows[1].size() >= 8) {
            const auto &r = rows[1];
            auto flag = [](const std::string &v) { return v == "0" ? std::string("0") : std::string("1"); };
            sessionBack = "SET SESSION sql_mode=" + QuoteLiteral(r[0]) + ", time_zone=" + QuoteLiteral(r[1]) +
                          ", foreign_key_checks=" + flag(r[2]) + ", unique_checks=" + flag(r[3]) +
                          ", sql_notes=" + flag(r[4]) + ", character_set_client=" + QuoteLiteral(r[5]) +
                          ", collation_connection=" + QuoteLiteral(r[6]) + ", character_set_results=" +
                          (r[7].empty() ? std::string("NULL") : QuoteLiteral(r[7]));
        }
    }
    // Phase three, the build: the backup's objects and rows are made in a
    // scratch database of the same server (the target's character set and
    // collation), where a refused statement costs nothing; the target changes
    // only in the swap at the end. In place only where the user agreed.
    const std::string target = facts.database.empty() ? CurrentDatabase() : facts.database;
    homeDb = CurrentDatabase();
    bool targetExists = false;
    std::string scratchOptions;
    if (!opt.InPlace && !target.empty()) {
        TData rows;
        if (const int r = SendCmdResult("SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM "
                                        "information_schema.SCHEMATA WHERE SCHEMA_NAME=" + QuoteLiteral(target),
                                        rows, Info(), false);
            r != 0)
            return r;
        targetExists = rows.size() > 1 && rows[1].size() >= 2;
        if (targetExists)
            scratchOptions = " CHARACTER SET " + QuoteIdent(rows[1][0]) + " COLLATE " + QuoteIdent(rows[1][1]);
        scratch = std::string(kScratchPrefix) + mybackup::NewBackupRun();
    }
    // The trace of this restore until it ends: a run killed from here on is
    // named at the next connect. Without it a kill would leave a state nothing
    // names: no restore runs then.
    mybackup::TRestoreMarkerInfo markerInfo;
    markerInfo.server = DefValue("HOSTNAME") + ":" + DefValue("PORT");
    markerInfo.database = target;
    markerInfo.backup = file;
    markerInfo.started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    const std::string changes = mybackup::RestoreChangesText(*this, opt, lists, wholeDatabase, withData);
    markerInfo.changes =
        scratch.empty() ? changes : changes + " " + FillText(UserText(*this, kTextMarkerBuild), QuoteIdent(scratch));
    auto writeMarker = [&]() -> int {
        if (marker.Write(markerInfo))
            return 0;
        const std::string text = FillText(UserText(*this, kTextMarkerUnwritten), marker.Error());
        Info() += text + "\n";
        return CheckErrorText(mybackup::kFileNotCreated, &text);
    };
    if (const int r = writeMarker(); r != 0)
        return r;
    if (!scratch.empty()) {
        if (runStatement(*this, "CREATE DATABASE " + QuoteIdent(scratch) + scratchOptions) != 0) {
            const int code = LastErrorNumber();
            const std::string text =
                FillText(FillText(UserText(*this, kTextNoScratch), QuoteIdent(scratch)), LastErrorText());
            Info() += text + "\n";
            return CheckErrorText(code != 0 ? code : mybackup::kFileNotCreated, &text);
        }
        scratchMade = true;
    }
    started = scratch.empty();
    // The client library makes a lost session again by itself; the statements
    // after that would run without the script's settings: the restore stops.
    const unsigned long session = Api().mysql_thread_id(Session());
    auto runHere = [&](const std::string &text) {
        int r = runStatement(*this, text);
        if (Session() && Api().mysql_thread_id(Session()) != session) {
            const std::string lost = UserText(*this, kTextSessionLost);
            r = CheckErrorText(kSessionLost, &lost);
        }
        return r;
    };
    TMySqlScriptParser ddl;
    if (!ddl.ParseScript(ddlFile.View(), 0, nullptr, 0))
        return CheckError(mybackup::kBackupFileUnreadable);
    const int ddlCount = ddl.GetScriptCount();
    // The data phase counts in steps of 64 KiB of its script, about one INSERT each.
    constexpr uint64_t kDataStep = 65536;
    const int dataSteps = static_cast<int>(std::min<uint64_t>(dataFile.Size() / kDataStep, 1 << 24));
    const int total = std::max(1, (ddlCount - 1) + dataSteps + 1);
    auto poll = [&](int position) {
        if (progress) {
            bool cancel = false;
            progress(cancel, tag, static_cast<int>((static_cast<long long>(position) * 100 + total / 2) / total));
            if (cancel)
                BreakActionI();
        }
        return BreakActionSet();
    };
    // The data script's blocks are looked for while the DDL script runs.
    std::atomic<uint64_t> doneBytes{0};
    std::mutex feedLock;
    std::condition_variable feedCv;
    TScriptScan scan(dataFile, feedLock, feedCv, doneBytes);
    if (withData)
        scan.Start();
    TMySqlParser parser;
    TMySqlAnalyser analyser;
    // A chosen statement of either script on its way to the scratch: tables and
    // their rows are made there; the other objects too, as a proof, and kept with
    // the session's settings to be made in the target after the swap (drops only
    // there: the scratch is empty). A trigger is proven only on a table of the
    // scratch, a view only where the tables it reads are there, an event is
    // disabled at once.
    std::vector<std::pair<int, std::string>> later;
    std::string createTarget;
    std::set<std::string> scratchTables;
    auto build = [&](int kind, const std::string &text) -> int {
        if (kind == kCreateDatabase) {
            createTarget = text;
            return 0;
        }
        if (kind == kDropDatabase)
            return 0;
        const TStringList *list = nullptr;
        const int bit = kindBit(kind, lists, list);
        if (bit != TBackupOptions::Tables)
            later.emplace_back(kind, text);
        if (bit == 0) {
            // The rest runs in the scratch too: session settings, locks, the
            // database's collation that routines are made under (set on the
            // scratch); accounts and grants wait for the target.
            const std::string plain = trimmedStart(unversioned(text));
            std::string upper = plain.substr(0, 64);
            for (char &c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            const std::string alter = "ALTER DATABASE " + QuoteIdent(target);
            if (upper.starts_with("ALTER DATABASE "))
                return plain.compare(0, alter.size(), alter) == 0
                           ? runHere("ALTER DATABASE " + QuoteIdent(scratch) + plain.substr(alter.size()))
                           : 0;
            for (const char *account : {"CREATE USER", "CREATE ROLE", "DROP USER", "DROP ROLE", "ALTER USER",
                                        "RENAME USER", "GRANT ", "REVOKE ", "SET PASSWORD", "SET DEFAULT ROLE"})
                if (upper.starts_with(account))
                    return 0;
            return runHere(text);
        }
        const bool named = analyser.Analyse(unversioned(text), kind) && !analyser.Names.Empty();
        if (isDrop(kind)) {
            // A drop naming the backup's database waits for the target; one
            // without a database (another tool's dump) acts in the scratch.
            const bool qualified = !analyser.Qualifiers.Empty() && !analyser.Qualifiers[0].empty();
            return named && !qualified ? runHere(text) : 0;
        }
        if (kind == kCreateTrigger && (analyser.Tables.Empty() || !scratchTables.count(analyser.Tables[0])))
            return 0;
        if ((kind == kCreateTable || kind == kCreateSequence) && named)
            scratchTables.insert(analyser.Names[0]);
        const std::string name = named ? analyser.Names[0] : std::string();
        int r = runHere(text);
        if (r == kNoSuchTable && kind == kCreateView)
            return 0;
        // An event already past its one run is gone at once, as in the target.
        if (r == 0 && kind == kCreateEvent && !name.empty() &&
            (r = runHere("ALTER EVENT " + QuoteIdent(name) + " DISABLE")) == kNoSuchEvent)
            r = 0;
        return r;
    };
    // Phase four, the swap, once the scratch holds every chosen table whole: one
    // RENAME TABLE puts them in the target and the tables they replace aside in
    // the target (their triggers go along there; none can move to another
    // database, so the scratch's own go first). The tables put aside are
    // dropped, then the other objects, proven in the scratch, are made in the
    // target. The marker names the swap until the restore ends.
    auto swap = [&]() -> int {
        const std::string qs = QuoteIdent(scratch), qt = QuoteIdent(target);
        auto column = [&](const std::string &sql, std::vector<std::string> &out) {
            TData rows;
            const int r = SendCmdResult(sql, rows, Info(), false);
            for (size_t i = 1; r == 0 && i < rows.size(); ++i)
                if (!rows[i].empty())
                    out.push_back(rows[i][0]);
            return r;
        };
        auto literals = [&](const std::vector<std::string> &names) {
            std::string t;
            for (const auto &n : names)
                t += (t.empty() ? "" : ",") + QuoteLiteral(n);
            return t;
        };
        auto idents = [&](const std::vector<std::string> &names) {
            std::string t;
            for (const auto &n : names)
                t += (t.empty() ? "" : ", ") + QuoteIdent(n);
            return t;
        };
        std::vector<std::string> tables, displaced, triggers;
        int r = column("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + QuoteLiteral(scratch) +
                           " AND TABLE_TYPE<>'VIEW'",
                       tables);
        const std::string inList = literals(tables);
        if (r == 0 && !tables.empty() && targetExists)
            r = column("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + QuoteLiteral(target) +
                           " AND TABLE_NAME IN (" + inList + ")",
                       displaced);
        if (r != 0)
            return r;
        // Without drops no table of the target is replaced, as a CREATE TABLE
        // in place would have been refused.
        if (!displaced.empty() && !opt.Drops) {
            const std::string text = FillText(FillText(UserText(*this, kTextTablesExist), idents(displaced)), qt);
            Info() += text + "\n";
            return CheckErrorText(kTableExists, &text);
        }
        // A foreign key follows the table it refers to through a rename: one of a
        // table outside the restore would follow a replaced table aside, one of a
        // restored table to a table the scratch lacks would stay pointing into
        // the scratch. Both are pointed at the target's table after the swap.
        std::vector<std::string> repoint;
        if (!tables.empty()) {
            std::string where = "(rc.CONSTRAINT_SCHEMA=" + QuoteLiteral(scratch) + " AND rc.UNIQUE_CONSTRAINT_SCHEMA=" +
                                QuoteLiteral(scratch) + " AND rc.REFERENCED_TABLE_NAME NOT IN (" + inList + "))";
            if (!displaced.empty())
                where += " OR (rc.UNIQUE_CONSTRAINT_SCHEMA=" + QuoteLiteral(target) +
                         " AND rc.REFERENCED_TABLE_NAME IN (" + literals(displaced) +
                         ") AND NOT (rc.CONSTRAINT_SCHEMA=" + QuoteLiteral(target) + " AND rc.TABLE_NAME IN (" +
                         inList + ")))";
            TData keys;
            if ((r = SendCmdResult("SELECT rc.CONSTRAINT_SCHEMA, rc.TABLE_NAME, rc.CONSTRAINT_NAME, "
                                   "rc.REFERENCED_TABLE_NAME, rc.UPDATE_RULE, rc.DELETE_RULE, k.COLUMN_NAME, "
                                   "k.REFERENCED_COLUMN_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS rc JOIN "
                                   "information_schema.KEY_COLUMN_USAGE k ON k.CONSTRAINT_SCHEMA=rc.CONSTRAINT_SCHEMA "
                                   "AND k.TABLE_NAME=rc.TABLE_NAME AND k.CONSTRAINT_NAME=rc.CONSTRAINT_NAME WHERE (" +
                                       where + ") ORDER BY rc.CONSTRAINT_SCHEMA, rc.TABLE_NAME, rc.CONSTRAINT_NAME, "
                                               "k.ORDINAL_POSITION",
                                   keys, Info(), false)) != 0)
                return r;
            auto rule = [](const std::string &v) {
                for (const char *known : {"CASCADE", "SET NULL", "NO ACTION", "RESTRICT", "SET DEFAULT"})
                    if (v == known)
                        return v;
                return std::string("RESTRICT");
            };
            for (size_t i = 1; i < keys.size();) {
                const auto &k = keys[i];
                if (k.size() < 8) {
                    ++i;
                    continue;
                }
                const std::string table =
                    (k[0] == scratch ? qt : QuoteIdent(k[0])) + "." + QuoteIdent(k[1]);
                std::string cols, refs;
                size_t j = i;
                for (; j < keys.size() && keys[j].size() >= 8 && keys[j][0] == k[0] && keys[j][1] == k[1] &&
                       keys[j][2] == k[2];
                     ++j) {
                    cols += (cols.empty() ? "" : ", ") + QuoteIdent(keys[j][6]);
                    refs += (refs.empty() ? "" : ", ") + QuoteIdent(keys[j][7]);
                }
                repoint.push_back("ALTER TABLE " + table + " DROP FOREIGN KEY " + QuoteIdent(k[2]));
                repoint.push_back("ALTER TABLE " + table + " ADD CONSTRAINT " + QuoteIdent(k[2]) + " FOREIGN KEY (" +
                                  cols + ") REFERENCES " + qt + "." + QuoteIdent(k[3]) + " (" + refs +
                                  ") ON DELETE " + rule(k[5]) + " ON UPDATE " + rule(k[4]));
                i = j;
            }
        }
        if ((r = column("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" +
                            QuoteLiteral(scratch),
                        triggers)) != 0)
            return r;
        for (const auto &t : triggers)
            if ((r = runHere("DROP TRIGGER " + qs + "." + QuoteIdent(t))) != 0)
                return r;
        // The tables replaced go aside into a database of their own: a foreign
        // key's name is unique in its database, so the restored table's keys
        // could not come in while the replaced one holds them. A trigger cannot
        // leave its database: those of the replaced tables (which go with them
        // in any case) are dropped just before the swap, and made again should
        // the swap fail.
        asideDb = std::string(kAsidePrefix) + scratch.substr(kScratchPrefix.size());
        const std::string qa = QuoteIdent(asideDb);
        std::vector<std::string> liveTriggers;
        if (!displaced.empty() &&
            (r = column("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" +
                            QuoteLiteral(target) + " AND EVENT_OBJECT_TABLE IN (" + literals(displaced) + ")",
                        liveTriggers)) != 0)
            return r;
        std::vector<std::pair<std::string, std::string>> remake; // sql_mode, statement
        for (const auto &t : liveTriggers) {
            TData rows;
            if ((r = SendCmdResult("SHOW CREATE TRIGGER " + qt + "." + QuoteIdent(t), rows, Info(), false)) != 0)
                return r;
            if (rows.size() > 1 && rows[1].size() >= 3)
                remake.emplace_back(rows[1][1], rows[1][2]);
        }
        // A default that reads a sequence names it with the database it was
        // made in: the scratch's becomes the target's.
        if (!tables.empty()) {
            TData defaults;
            if ((r = SendCmdResult("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_DEFAULT FROM information_schema.COLUMNS "
                                   "WHERE TABLE_SCHEMA=" + QuoteLiteral(scratch) +
                                       " AND COLUMN_DEFAULT LIKE '%nextval(%'",
                                   defaults, Info(), false)) != 0)
                return r;
            const std::string from = qs + ".", to = qt + ".";
            for (size_t i = 1; i < defaults.size(); ++i) {
                if (defaults[i].size() < 3 || defaults[i][2].find(from) == std::string::npos)
                    continue;
                std::string expression = defaults[i][2];
                for (size_t at = 0; (at = expression.find(from, at)) != std::string::npos; at += to.size())
                    expression.replace(at, from.size(), to);
                repoint.push_back("ALTER TABLE " + qt + "." + QuoteIdent(defaults[i][0]) + " ALTER COLUMN " +
                                  QuoteIdent(defaults[i][1]) + " SET DEFAULT (" + expression + ")");
            }
        }
        // The whole database: what the backup does not hold goes, as with the
        // database's drop (the user agreed, or there was none of it); the
        // backup's views, routines and events are made again after the swap.
        std::vector<std::string> wholeDrops;
        if (wholeDatabase && targetExists) {
            TData rows;
            if ((r = SendCmdResult("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                                       QuoteLiteral(target),
                                   rows, Info(), false)) != 0)
                return r;
            for (size_t i = 1; i < rows.size(); ++i)
                if (rows[i].size() >= 2 && std::find(tables.begin(), tables.end(), rows[i][0]) == tables.end())
                    wholeDrops.push_back(std::string(rows[i][1] == "VIEW" ? "DROP VIEW " : "DROP TABLE ") + qt + "." +
                                         QuoteIdent(rows[i][0]));
            rows.clear();
            if ((r = SendCmdResult("SELECT ROUTINE_NAME, ROUTINE_TYPE FROM information_schema.ROUTINES WHERE "
                                   "ROUTINE_SCHEMA=" + QuoteLiteral(target) + " UNION ALL SELECT EVENT_NAME, 'EVENT' "
                                   "FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + QuoteLiteral(target),
                                   rows, Info(), false)) != 0)
                return r;
            for (size_t i = 1; i < rows.size(); ++i)
                if (rows[i].size() >= 2)
                    wholeDrops.push_back("DROP " + rows[i][1] + " " + qt + "." + QuoteIdent(rows[i][0]));
        }
        markerInfo.changes =
            changes + " " + FillText(FillText(UserText(*this, kTextMarkerSwap), qa), qs);
        if ((r = writeMarker()) != 0)
            return r;
        if (!targetExists && (r = runHere(createTarget.empty() ? "CREATE DATABASE " + qt : createTarget)) != 0)
            return r;
        if ((r = runHere("SET FOREIGN_KEY_CHECKS=0")) != 0)
            return r;
        if (!displaced.empty()) {
            if ((r = runHere("CREATE DATABASE " + qa)) != 0)
                return r;
            asideMade = true;
        }
        for (const auto &t : liveTriggers)
            if ((r = runHere("DROP TRIGGER " + qt + "." + QuoteIdent(t))) != 0)
                break;
        std::string rename;
        for (const auto &t : displaced)
            rename += (rename.empty() ? "" : ", ") + qt + "." + QuoteIdent(t) + " TO " + qa + "." + QuoteIdent(t);
        for (const auto &t : tables)
            rename += (rename.empty() ? "" : ", ") + qs + "." + QuoteIdent(t) + " TO " + qt + "." + QuoteIdent(t);
        if (r == 0 && !rename.empty())
            r = runHere("RENAME TABLE " + rename);
        if (r != 0) {
            // Nothing was swapped: the replaced tables get their triggers back.
            const int failed = r;
            const std::string text = LastErrorText();
            DisableErrors();
            runStatement(*this, "USE " + qt);
            for (const auto &[mode, statement] : remake)
                if (runStatement(*this, "SET SESSION sql_mode=" + QuoteLiteral(mode)) == 0)
                    runStatement(*this, statement);
            runStatement(*this, "USE " + qs);
            EnableErrors();
            return CheckErrorText(failed, &text);
        }
        started = true;
        for (const auto &t : tables)
            journal.Did(64122, QuoteIdent(t));
        // After the swap, the window the marker names: as short as it can be.
        for (const auto &alter : repoint)
            if ((r = runHere(alter)) != 0)
                return r;
        if ((r = runHere("USE " + qt)) != 0 || (r = SelectDBI(target, Info())) != 0)
            return r;
        for (const auto &d : wholeDrops)
            if ((r = runHere(d)) != 0)
                return r;
        for (const auto &[kind, text] : later) {
            r = runHere(text);
            if (kind == kCreateUser)
                r = 0;
            if (r != 0) {
                Info() += LastErrorText() + "\n" + text.substr(0, 300) + "\n";
                return r;
            }
            const auto change = changeOf(kind, text, analyser);
            if (change.first != 0)
                journal.Did(change.first, change.second);
        }
        // The tables replaced go last: the target is whole without them.
        if (asideMade && (r = runHere("DROP DATABASE " + qa)) != 0)
            return r;
        asideMade = false;
        return 0;
    };
    int rc = 0;
    for (int i = 0; rc == 0 && i < ddlCount; ++i) {
        if (poll(i))
            return CheckError(kMyUserBreak);
        std::string text;
        ddl.GetScripts(i, text);
        parser.Parse(text);
        const int kind = statementKind(parser, text);
        if (kind == kUse && !scratch.empty()) {
            rc = runHere("USE " + QuoteIdent(scratch));
            if (rc == 0)
                rc = SelectDBI(scratch, Info());
            continue;
        }
        if (kind == kUse) {
            // The server's own USE, then the connection learns its database.
            rc = runHere(text);
            if (rc == 0 && analyser.Analyse(text, kind) && !analyser.Names.Empty())
                rc = SelectDBI(analyser.Names[0], Info());
            continue;
        }
        if (kind != 0 && !chosen(text, kind, lists, opt, analyser, wholeDatabase, facts))
            continue;
        if (!scratch.empty()) {
            rc = build(kind, text);
            if (rc != 0)
                Info() += LastErrorText() + "\n" + text.substr(0, 300) + "\n";
            if (rc == 0 && BreakActionSet())
                rc = CheckError(kMyUserBreak);
            continue;
        }
        // A statement that makes a database or an account only where it is
        // missing says so in a note; the journal names only what it changed.
        const bool ifMissing = (kind == kCreateDatabase || kind == kCreateUser) && hasIfNotExists(text);
        if (ifMissing && (rc = runHere("SET @vnt_restore_notes=@@sql_notes, sql_notes=1")) != 0)
            break;
        const int one = runHere(text);
        const bool existed = ifMissing && one == 0 && Session() && Api().mysql_warning_count(Session()) > 0;
        if (ifMissing && (rc = runHere("SET sql_notes=@vnt_restore_notes")) != 0)
            break;
        if (one == 0 && !existed) {
            const auto change = changeOf(kind, text, analyser);
            if (change.first != 0)
                journal.Did(change.first, change.second);
        }
        // An account the server has already keeps its own settings.
        if (kind != kCreateUser)
            rc = one;
        if (rc != 0)
            Info() += LastErrorText() + "\n" + text.substr(0, 300) + "\n";
        if (rc == 0 && BreakActionSet())
            rc = CheckError(kMyUserBreak);
    }
    if (rc != 0 || !withData)
        return rc != 0 || scratch.empty() ? rc : swap();

    // Data phase: table blocks go to the workers as soon as their heads are
    // found, each worker reading its statements from the script itself; every
    // other statement runs here, after the blocks queued before it are done.
    auto position = [&] { return ddlCount + static_cast<int>(doneBytes.load() / kDataStep); };
    // The longest statement a worker makes of the rows of several; each worker
    // lowers it to what its session takes.
    std::atomic<size_t> joinLimit{kJoinedStatement};
    int jobsEnded = 0; // under the feed lock
    // What the workers' jobs use stands before the pool: the pool goes first,
    // its workers ended.
    TDataLoad dataLoad{nullptr, doneBytes, feedLock, feedCv, dataFile, joinLimit, {}, {}};
    if (!scratch.empty()) {
        dataLoad.from = QuoteIdent(target) + ".";
        dataLoad.to = QuoteIdent(scratch) + ".";
    }
    std::unique_ptr<TMySqlWorkerPool> pool;
    const int workers = std::clamp(threadCount <= 0 ? 5 : threadCount, 1, 32);
    std::vector<std::shared_ptr<TBlockFeed>> feeds;
    std::set<std::string> innodb; // the tables of the database with transactions
    bool innodbRead = false;
    // A worker with nothing to do helps the block with the most INSERTs waiting
    // (asked with the feed lock held). The blocks the scan has not found yet keep
    // a worker each: a helper stays with its block to its end, while a block's
    // own worker starts its table at once.
    long long blocksSeen = 0;
    auto helpWanted = [&]() -> std::shared_ptr<TBlockFeed> {
        std::shared_ptr<TBlockFeed> best;
        const long long unseen = std::max(0LL, dataEnd.blocks - blocksSeen);
        if (!pool || workers < 2 || pool->Pending() + unseen >= workers)
            return best;
        size_t most = 3;
        for (const auto &f : feeds)
            if (f->shared && f->started && !f->barrier && f->asked < workers - 1 && f->statements.size() > most &&
                f->statements.front().rows.head != 0) {
                best = f;
                most = f->statements.size();
            }
        return best;
    };
    auto help = [&] {
        std::shared_ptr<TBlockFeed> best;
        {
            std::lock_guard l(feedLock);
            if ((best = helpWanted()))
                ++best->asked;
        }
        if (best)
            pool->Add([&dataLoad, best](TVNTMySql &conn) { return loadBlock(conn, dataLoad, best, true); }, best->what);
    };
    // The main thread sleeps until a job ends, a block's feed grows so far that
    // help is wanted, or the progress is due.
    constexpr auto kProgressEvery = std::chrono::milliseconds(100);
    auto wait = [&]() -> int {
        int ended;
        {
            // Counted before the pool is asked: a job that ends after it wakes the wait.
            std::lock_guard l(feedLock);
            ended = jobsEnded;
        }
        while (pool && !pool->Idle()) {
            help();
            {
                std::unique_lock l(feedLock);
                feedCv.wait_for(l, kProgressEvery, [&] { return jobsEnded != ended || helpWanted(); });
                ended = jobsEnded;
            }
            if (poll(position())) {
                pool->Cancel();
                feedCv.notify_all();
                pool->Stop();
                return CheckError(kMyUserBreak);
            }
        }
        feeds.clear();
        if (pool && pool->Error() != 0) {
            pool->Stop();
            // The worker's own text with its table: this connection knows neither.
            const std::string text = pool->ErrorText();
            Info() += text + "\n";
            return CheckErrorText(pool->Error(), &text);
        }
        return 0;
    };
    bool first = true;
    for (size_t k = 0; rc == 0; ++k) {
        TScriptPart part;
        int found;
        while ((found = scan.Part(k, part, kProgressEvery, [&] { return helpWanted() != nullptr; })) < 0) {
            help();
            if (poll(position())) {
                rc = CheckError(kMyUserBreak);
                break;
            }
        }
        if (rc != 0 || found == 0)
            break;
        const std::string &outside = part.outside;
        const uint64_t blockOffset = part.blockOffset;
        if (first) {
            // Which tables keep none of a stopped load's rows, for the journal.
            TData rows;
            if (SendCmdResult("SELECT t.TABLE_NAME FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
                              "ON e.ENGINE=t.ENGINE WHERE t.TABLE_SCHEMA=" +
                                  QuoteLiteral(CurrentDatabase()) + " AND e.TRANSACTIONS='YES'",
                              rows, Info(), false) == 0)
                for (size_t r = 1; r < rows.size(); ++r)
                    transactional.insert(rows[r][0]);
            // Rows of a script whose head sets UTC are loaded in UTC, as they were read.
            const bool utc = outside.find("SET TIME_ZONE='+00:00'") != std::string::npos;
            first = false;
            pool = std::make_unique<TMySqlWorkerPool>(*this, CurrentDatabase(), workers,
                                                      [utc, &joinLimit](TVNTMySql &conn) {
                // A lost session is not made again behind the load's back: its
                // transaction is gone, and a COMMIT on a new session would report
                // rows as loaded that the server threw away.
                my_bool reconnect = 0;
                conn.Api().mysql_options(conn.Session(), MYSQL_OPT_RECONNECT, &reconnect);
                int rc = 0;
                // Rows load as the backup holds them, also those a CHECK
                // constraint turned off at the time let in.
                for (const char *set : {"SET FOREIGN_KEY_CHECKS=0", "SET UNIQUE_CHECKS=0",
                                        "SET SQL_MODE='NO_AUTO_VALUE_ON_ZERO'",
                                        "SET /*M!100201 check_constraint_checks=0, */ SQL_NOTES=0"})
                    if (rc == 0)
                        rc = runStatement(conn, set);
                if (rc == 0 && utc)
                    rc = runStatement(conn, "SET TIME_ZONE='+00:00'");
                if (rc == 0) {
                    const size_t room = mybackup::StatementLimit(conn, kJoinedStatement);
                    size_t was = joinLimit.load();
                    while (room < was && !joinLimit.compare_exchange_weak(was, room)) {
                    }
                }
                return rc;
            });
            pool->OnJobEnd([&] {
                {
                    std::lock_guard l(feedLock);
                    ++jobsEnded;
                }
                feedCv.notify_all();
            });
            dataLoad.pool = pool.get();
        }
        if (!trimmed(outside).empty()) {
            TMySqlScriptParser between;
            const bool split = between.ParseScript(outside, 0, nullptr, 0);
            if (!feeds.empty() && (rc = wait()) != 0)
                break;
            if (!split) {
                rc = CheckError(mybackup::kBackupFileUnreadable);
                break;
            }
            for (int k = 0; rc == 0 && k < between.GetScriptCount(); ++k) {
                std::string text;
                between.GetScripts(k, text);
                if (poll(position()))
                    rc = CheckError(kMyUserBreak);
                doneBytes += text.size();
                parser.Parse(text);
                const int kind = statementKind(parser, text);
                if (rc != 0 || kind == kUse)
                    continue;
                if (kind != 0 && !chosen(text, kind, lists, opt, analyser, wholeDatabase, facts))
                    continue;
                if (!scratch.empty()) {
                    rc = build(kind, text);
                    continue;
                }
                rc = runHere(text);
                if (rc == 0) {
                    const auto change = changeOf(kind, text, analyser);
                    if (change.first != 0)
                        journal.Did(change.first, change.second);
                }
            }
        }
        if (rc != 0 || blockOffset == std::string::npos)
            break;
        // A table block: its head decides whether it is loaded.
        if (!part.block) {
            rc = CheckError(mybackup::kBackupFileUnreadable);
            break;
        }
        const std::string &head = part.head;
        parser.Parse(head);
        ++blocksSeen;
        const bool load = chosen(head, parser.StmtKind ? parser.StmtKind : kAlterTable, lists, opt, analyser,
                                 wholeDatabase, facts);
        const std::shared_ptr<TBlockFeed> block = part.block;
        if (load) {
            std::string what = "Table block at byte " + std::to_string(blockOffset);
            std::string table = "at byte " + std::to_string(blockOffset);
            if (analyser.Analyse(unversioned(head), kAlterTable) && !analyser.Names.Empty()) {
                what = "Table " + QuoteIdent(analyser.Names[0]);
                table = QuoteIdent(analyser.Names[0]);
            }
            feeds.push_back(block);
            if (workers > 1) {
                if (!innodbRead) {
                    // Read once the DDL script made the tables.
                    TData rows;
                    innodbRead = true;
                    if (SendCmdResult("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                                          QuoteLiteral(CurrentDatabase()) +
                                          " AND ENGINE='InnoDB' AND TABLE_TYPE='BASE TABLE'",
                                      rows, Info(), false) == 0)
                        for (size_t r = 1; r < rows.size(); ++r)
                            innodb.insert(rows[r][0]);
                }
                const bool here = analyser.Qualifiers.Empty() || analyser.Qualifiers[0].empty() ||
                                  analyser.Qualifiers[0] == (scratch.empty() ? CurrentDatabase() : target);
                // A block larger than its part of the script loads with helpers;
                // the others load alone, under their table's lock, where the
                // server loads an empty table in bulk: about a sixth less of its
                // time, more than helpers gain where every worker has a table.
                // The look for its end stops at kLookAtMost: a block's start waits
                // for it, and a larger block counts as large.
                constexpr uint64_t kLookAtMost = uint64_t(256) << 20;
                const uint64_t part = dataFile.Size() / static_cast<uint64_t>(workers);
                const bool large = !BlockEndsWithin(dataFile, blockOffset, std::min(part + part / 5, kLookAtMost));
                std::lock_guard l(feedLock);
                block->shared = large && !analyser.Names.Empty() && here && innodb.count(analyser.Names[0]) > 0;
                block->what = what;
            }
            pool->Add(
                [&dataLoad, &journal, &feedLock, block, table](TVNTMySql &conn) {
                    journal.Loading(table);
                    const int r = loadBlock(conn, dataLoad, block, false);
                    bool whole, partly;
                    {
                        std::lock_guard l(feedLock);
                        whole = r == 0 && block->closed && !block->cut && !dataLoad.pool->Stopping();
                        partly = block->helperCommits > 0;
                    }
                    if (whole)
                        journal.Loaded(table);
                    else if (partly)
                        journal.Partly(table);
                    return r;
                },
                what);
        } else {
            // Its statements found so far count as done, the scan counts the rest.
            std::lock_guard l(feedLock);
            block->skipped = true;
            for (const auto &st : block->statements)
                doneBytes += st.size;
            block->statements.clear();
        }
        if (poll(position()))
            rc = CheckError(kMyUserBreak);
        else if (pool->Error() != 0)
            rc = wait();
    }
    // A block the script cuts off was handed to its worker like the others; it
    // rolls back, and the blocks before it stay loaded.
    if (rc == 0 && scan.Cut()) {
        rc = wait();
        if (rc == 0)
            rc = CheckError(mybackup::kBackupFileUnreadable);
    }
    if (rc == 0 && scan.Failed())
        rc = CheckError(mybackup::kBackupFileUnreadable);
    if (rc == 0 && !feeds.empty())
        rc = wait();
    if (rc == 0 && facts.ownEndLines && blocksSeen != dataEnd.blocks) {
        const std::string text = FillText(FillText(UserText(*this, 64150), std::to_string(blocksSeen)),
                                          std::to_string(dataEnd.blocks));
        Info() += text + "\n";
        rc = CheckErrorText(mybackup::kBackupFileUnreadable, &text);
    }
    scan.Stop();
    if (pool) {
        pool->Cancel();
        feedCv.notify_all();
        pool->Stop();
    }
    if (rc == 0 && !scratch.empty())
        rc = swap();
    if (rc == 0)
        poll(total);
    return rc;
    }();
    const std::string failure = result != 0 ? LastErrorText() : std::string();
    // Also leaves the session without the error of a statement, whose text would
    // stand before the one told below. The scratch goes however the restore
    // ended; a failed one leaves the session in its own database.
    if (Session()) {
        DisableErrors();
        if (asideMade)
            runStatement(*this, "DROP DATABASE IF EXISTS " + QuoteIdent(asideDb));
        if (scratchMade) {
            runStatement(*this, "DROP DATABASE IF EXISTS " + QuoteIdent(scratch));
            if (result != 0 && !homeDb.empty())
                SelectDBI(homeDb, Info());
        }
        if (sessionBack.empty() || runStatement(*this, sessionBack) != 0)
            runStatement(*this, "DO 0");
        EnableErrors();
    }
    // A restore that stopped says what it had changed by then.
    if (result != 0) {
        std::string text = failure;
        if (started) {
            const std::string said = journal.Text(transactional);
            text = said + (text.empty() ? std::string() : " " + FillText(UserText(*this, kTextStoppedOn), text));
            Info() += said + "\n";
        } else if (scratchMade) {
            const std::string said = UserText(*this, kTextNothingChanged);
            text += (text.empty() ? "" : " ") + said;
            Info() += said + "\n";
        }
        DisableErrors();
        CheckErrorText(result, &text);
        EnableErrors();
    }
    return KeepOperationError(result);
}

} // namespace vnt
