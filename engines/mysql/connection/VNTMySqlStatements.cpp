// Statements of the MySQL session: plain and prepared execution, results and
// their columns, and the statements the caller keeps prepared under a handle.
#include "engines/mysql/connection/VNTMySqlEngine.h"
#include "engines/mysql/connection/VNTMySqlSession.h"
#include "engines/mysql/connection/VNTMySqlTimeText.h"
#include "engines/mysql/connection/VNTMySqlTypes.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vnt {

namespace {

// The size test comes first because the three-iterator std::equal reads as many characters from b
// as a has. The casts keep bytes above 127 from reaching tolower as negative numbers, which it
// does not accept.
bool equalsNoCase(const std::string &a, const std::string &b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The word must be given in capitals, since just the text's side is raised to upper case. A match
// says nothing about what follows: "CALLER" matches "CALL" at 0, so a caller that wants a whole
// word also asks CheckWordEnd.
bool textAtNoCase(const std::string &text, size_t pos, const char *word)
{
    const size_t n = std::strlen(word);
    // Keeps the loop inside the text; a text shorter than the word is no match.
    if (pos + n > text.size())
        return false;
    for (size_t k = 0; k < n; ++k)
        if (std::toupper(static_cast<unsigned char>(text[pos + k])) != word[k])
            return false;
    return true;
}

// Makes a name match itself alone in a LIKE pattern: "a_b" becomes "a\_b", which no longer matches
// "axb". The result is still raw text and has to go through QuoteLiteral to become a literal.
std::string escapeLike(const std::string &s)
{
    std::string r;
    for (char c : s) {
        if (c == '_' || c == '%' || c == '\\')
            r += '\\';
        r += c;
    }
    return r;
}

} // namespace

// ---------------------------------------------------------------------------
// Statements

void TVNTMySqlEngine::DoStmt(int &kind, const std::string &text, bool oneWrite, const TVNTStatementKind *known)
{
    // A kind of 0 is written to the caller's variable but neither reported nor remembered in
    // m_lastKind. With several statements each known kind is reported in text order, and the
    // caller is left with the kind of the last one.
    auto note = [&](int k) {
        kind = k;
        if (kind) {
            m_lastKind = kind;
            ReportStatement(kind, text);
        }
    };
    // The kind the split named: one statement, nothing to read or keep.
    if (known) {
        m_lastStmtCount = 1;
        note(known->Kind);
        return;
    }
    std::vector<int> kinds;
    // When the text can't be split into kinds, the caller's kind, m_lastKind and m_lastStmtCount
    // keep their values; the callers therefore start with kind at 0.
    if (!mysqlscan::StatementKinds(text, oneWrite, kinds))
        return;
    m_lastStmtCount = static_cast<int>(kinds.size());
    for (const int k : kinds)
        note(k);
}

// Follows the transaction state from the statement's kind; other kinds leave the flag alone.
// ExecuteDirect and InternalOpen call it after success, so a COMMIT that failed does not mark the
// transaction as closed.
void TVNTMySqlEngine::NoteTransactionKind(int kind)
{
    if (kind == mysqlscan::kBegin)
        m_txOpen = true;
    else if (kind == mysqlscan::kCommit || kind == mysqlscan::kRollback)
        m_txOpen = false;
}

void TVNTMySqlEngine::DrainResults(int &firstError)
{
    // Every result of the text is read and dropped; the affected rows are those of
    // the last statement.
    const auto &api = Api();
    for (;;) {
        // A field count above 0 means this statement produced a result set. It has to be taken up
        // and freed before the next result can be asked for; mysql_free_result reads off the rows
        // that were not fetched.
        if (api.mysql_field_count(m_mysql) > 0) {
            if (MYSQL_RES *r = api.mysql_use_result(m_mysql))
                api.mysql_free_result(r);
        } else {
            // Set for statements without a result set. A SELECT later in the text leaves both
            // values alone, so after "INSERT ...; SELECT ..." they are still those of the INSERT.
            m_affected = api.mysql_affected_rows(m_mysql);
            m_drainInsertId = api.mysql_insert_id(m_mysql);
        }
        // The library answers 0 for another result, -1 for none left and a positive number for an
        // error. The server stops a text at its first failing statement, so nothing remains to be
        // read after an error.
        const int st = api.mysql_next_result(m_mysql);
        if (st > 0) {
            firstError = CheckError(static_cast<int>(api.mysql_errno(m_mysql)));
            return;
        }
        if (st < 0)
            return;
    }
}

// Runs a text on the plain protocol and drops its rows; what remains is the result code, the
// affected rows, the insert ID and the lines added to info. For rows, the SendCmd family goes
// through InternalOpen instead.
int TVNTMySqlEngine::ExecuteDirect(const std::string &text, std::string &info)
{
    // A session marked as lost passes this test although no connection exists, because
    // CheckSessionI below may make it anew. That is why m_mysql is tested a second time after that
    // call.
    if (!m_mysql && !m_sessionLost) {
        info += std::string(mysqlsession::kNotConnected) + "\n";
        DoLog(Redact(text) + ":" + mysqlsession::kNotConnected);
        return kMyNotConnected;
    }
    if (m_mysql)
        InternalCloseDS();
    if (text.empty())
        return kMyOk;
    BeforeStatement(text);
    // A statement never goes to a session made anew where the old one held a transaction.
    if (const int session = CheckSessionI(); session == kSessionGone || session == kSessionTxLost) {
        info += m_lastErrText + "\n";
        return m_lastErr;
    }
    if (!m_mysql) {
        info += std::string(mysqlsession::kNotConnected) + "\n";
        DoLog(Redact(text) + ":" + mysqlsession::kNotConnected);
        return kMyNotConnected;
    }
    const auto &api = Api();
    DoLog("EXEC_DIRECT: " + Redact(text));
    m_stmtText = text;
    m_lastOrigin.clear();
    m_operationError.clear();
    m_lostError.clear();
    int kind = 0;
    // The kinds are read and reported before the text is sent, so a statement the server then
    // rejects has been reported too. InternalOpen differs: there a failed prepare comes before the
    // report.
    DoStmt(kind, text);
    int rc = kMyOk;
    m_affected = 0;
    // Cleared before the query so that an INSERT the server refuses ends with the insert ID 0 and
    // not with the ID of an earlier statement.
    m_drainInsertId = 0;
    if (api.mysql_real_query(m_mysql, text.data(), text.size())) {
        rc = CheckError(static_cast<int>(api.mysql_errno(m_mysql)));
        info += m_lastErrText + "\n";
        // After a failed query the library gives the count with all bits set, which the cast to
        // long long in the trace line turns into -1.
        m_affected = api.mysql_affected_rows(m_mysql);
    } else {
        int first = 0;
        DrainResults(first);
        if (first) {
            rc = first;
            info += m_lastErrText + "\n";
        } else {
            info += UserTextI(62607) + "\n";
        }
    }
    ReadThreadId();
    if (Tracing())
        DoLog("Affected rows: " + std::to_string(static_cast<long long>(m_affected)));
    if (rc == kMyOk)
        NoteTransactionKind(kind);
    if (kind == mysqlscan::kInsert) {
        m_insertId = m_drainInsertId;
        DoLog("NEW ID: " + std::to_string(m_insertId));
    } else if (kind == mysqlscan::kUse || (kind == mysqlscan::kDropDatabase && rc == kMyOk)) {
        // Dropping the current database leaves the session without one.
        GetCurrentDB(m_currentDB);
        DoLog("Database: " + m_currentDB);
    } else if (kind == mysqlscan::kSetIsolation) {
        // SetIsolationLevel returns at once when the wanted code equals m_isolation. A stale value
        // here would make it skip a change that is needed.
        m_isolation = GetTransactionLevel();
    }
    return rc;
}

// Tells whether a keyword ends at pos. For "CALL p" position 4 is a blank and the answer is true;
// for "CALLS" it is a letter and the answer is false. The end of the text counts as no end of
// word, so a bare "CALL" is not recognised.
bool TVNTMySqlEngine::CheckWordEnd(const std::string &text, size_t pos)
{
    if (pos >= text.size())
        return false;
    switch (text[pos]) {
    case '\t': case '\n': case '\r': case ' ': case '#': case '(': case '*': case '+':
    case '-': case '/': case ';': case '{':
        return true;
    default:
        return false;
    }
}

// Returning true does not mean that a statement was prepared. True with m_stmt still empty sends
// the text down the plain path, where DoOpen calls OpenRes; false means that the preparation
// failed. The parameter single says that the caller already knows the text to be one statement,
// which saves the split.
bool TVNTMySqlEngine::InternalPrepare(bool single)
{
    DoLog("PREPARE: " + Redact(m_stmtText));
    if (!CheckDLL())
        return false;
    const auto &api = Api();
    // find_first_not_of gives npos for a blank text; std::min turns that into the text's size, so
    // substr returns an empty string instead of throwing. The trimmed copy serves the tests below,
    // while the server gets m_stmtText unchanged.
    const size_t b = std::min(m_stmtText.find_first_not_of(" \t\r\n"), m_stmtText.size());
    const std::string t = m_stmtText.substr(b);
    if (!m_serverPrepare || ClientVersion() < 401020000 || m_serverVersion < 401020000 ||
        !api.mysql_stmt_init || !api.mysql_stmt_prepare || !api.mysql_stmt_field_count)
        return true;
    if (textAtNoCase(t, 0, "CALL") && CheckWordEnd(t, 4))
        return true;
    // SyntaxCheck sets m_allowShow for the length of its call, so there a SHOW does go to the
    // server's prepare. Otherwise it takes the plain path.
    if (textAtNoCase(t, 0, "SHOW") && CheckWordEnd(t, 4) && !m_allowShow)
        return true;
    if (t == "SELECT DATABASE()")
        return true;
    // A script of several statements runs on the plain path, statement after statement.
    mysqlscan::TSplitResult split;
    if (!single && mysqlscan::SplitScriptPlaces(t, split) && split.statements.size() > 1)
        return true;
    MYSQL_STMT *s = api.mysql_stmt_init(m_mysql);
    if (!s)
        return false;
    if (api.mysql_stmt_prepare(s, m_stmtText.data(), m_stmtText.size()) == 0) {
        // On success the statement handle goes to the wrapper and is not closed here. The two
        // failing ways out below close it themselves.
        m_stmt = std::make_unique<TVNTMySqlStmt>(*this, s);
        return true;
    }
    const int e = static_cast<int>(api.mysql_stmt_errno(s));
    // 1295 is the server's answer for a command the prepared protocol does not support. It is not
    // reported as an error: the handle is closed and the text runs on the plain path.
    if (e == 1295) {
        api.mysql_stmt_free_result(s);
        api.mysql_stmt_close(s);
        return true;
    }
    // The message lies in the statement handle, so it is copied before mysql_stmt_close frees it.
    const char *et = api.mysql_stmt_error(s);
    const std::string text = et ? et : "";
    CheckErrorText(e, &text);
    api.mysql_stmt_free_result(s);
    api.mysql_stmt_close(s);
    return false;
}

// Leaves the connection without a prepared statement. If a caller's handle is open, its statement
// moves back first and the connection's own, parked in saved, takes its place; that one is then
// freed. Moving in the other order would destroy the caller's statement.
bool TVNTMySqlEngine::InternalUnprepare()
{
    // A statement the caller prepared goes back to its handle, never freed here.
    if (m_openHandle) {
        m_openHandle->stmt = std::move(m_stmt);
        m_stmt = std::move(m_openHandle->saved);
        m_openHandle->open = false;
        m_openHandle = nullptr;
    }
    if (m_stmt) {
        DoLog("UNPREPARE");
        m_stmt.reset();
    }
    return true;
}

// Opens one statement and leaves its result ready for the fetch methods. It does not close an
// earlier cursor itself; SendCmd, SendCmdResult and SendCmdRows do that before they call it.
int TVNTMySqlEngine::InternalOpen(const std::string &text, bool streamed, std::string &info,
                                  MYSQL_BIND *params, const TVNTStatementKind *known)
{
    if (!CheckDLL())
        return kMyNoLibrary;
    BeforeStatement(text);
    // A statement never goes to a session made anew where the old one held a transaction.
    if (const int session = CheckSessionI(); session == kSessionGone || session == kSessionTxLost)
        return m_lastErr;
    if (!m_mysql) {
        info += std::string(mysqlsession::kNotConnected) + "\n";
        return CheckError(kMyNotConnected);
    }
    const auto &api = Api();
    if (m_explainActive) {
        DoLog("EXPLAIN " + Redact(text));
        // The user's own statement, explained as it stands.
        const std::string ex = "EXPLAIN " + text;
        if (api.mysql_real_query(m_mysql, ex.data(), ex.size()) == 0 &&
            api.mysql_field_count(m_mysql) > 0) {
            // Mode 2 makes the result object read row by row, as mysql_use_result requires. The
            // block ends before the statement itself is sent, because an unbuffered result still
            // in use would block the next command on the connection.
            const int mode = m_fetchMode;
            m_fetchMode = 2;
            if (MYSQL_RES *r = api.mysql_use_result(m_mysql)) {
                TVNTMySqlResult res(*this, r);
                res.SaveToFile(ExplainPath());
            }
            m_fetchMode = mode;
        }
        // An error of the EXPLAIN is forgotten here: a statement that can't be explained still
        // runs, and its own result code must not carry the earlier failure.
        m_lastErr = 0;
        m_lastErrText.clear();
    }
    m_stmtText = text;
    m_lastOrigin.clear();
    m_operationError.clear();
    m_lostError.clear();
    int kind = 0;
    // Where a statement is already in place or automatic preparing is off, kind stays 0, and the
    // steps after DoOpen that depend on the kind do nothing.
    if (!m_stmt && !m_noAutoPrepare) {
        // A statement without a result set needs no prepared handle: one exchange
        // with the server instead of prepare, execute and close.
        const bool oneWrite = known ? known->NoResultSet : mysqlscan::GivesNoResultSet(text);
        if (!oneWrite && !InternalPrepare(known != nullptr)) {
            // Kept before the clean-up, which may run other calls that change m_lastErr.
            const int e = m_lastErr;
            InternalUnprepare();
            return e;
        }
        DoStmt(kind, text, oneWrite, known);
    }
    // 2 reads rows from the server while they are fetched, 1 stores the whole result in the client
    // first. OpenRes and the prepared statement both go by this value.
    m_fetchMode = streamed ? 2 : 1;
    const int rc = DoOpen(params);
    if (rc == kMyOk) {
        m_lastAnswer = std::chrono::steady_clock::now();
        NoteTransactionKind(kind);
    }
    if (kind == mysqlscan::kUse || (kind == mysqlscan::kDropDatabase && rc == kMyOk)) {
        // A prepared USE keeps its handle open: the server is asked once it is closed.
        if (!IsCursorOpen())
            GetCurrentDB(m_currentDB);
        else
            m_currentDBStale = true;
    } else if (kind == mysqlscan::kSetIsolation && !IsCursorOpen())
        m_isolation = GetTransactionLevel();
    (void)info;
    return rc;
}

// Tries the prepared statement first and falls back to sending the text. The fallback needs a
// failure that never reached the server and no bound parameters, since the plain text could not
// carry their values.
int TVNTMySqlEngine::DoOpen(MYSQL_BIND *params)
{
    DoLog("OPEN ");
    if (m_stmt) {
        const int rc = m_stmt->Open(params, m_fetchMode);
        // A statement the server has run, failed or not, is never sent a second time.
        if (rc == 0 || rc == 100 || params || m_stmt->ReachedServer()) {
            m_insertId = m_stmt->LastID();
            m_affected = m_stmt->AffectedRows();
            return rc;
        }
        // The statement has to go before the fallback: the methods that read results ask m_stmt
        // first and would not look at the plain result.
        m_stmt.reset();
    }
    return OpenRes();
}

int TVNTMySqlEngine::OpenRes()
{
    const auto &api = Api();
    if (api.mysql_real_query(m_mysql, m_stmtText.data(), m_stmtText.size()))
        return CheckError(static_cast<int>(api.mysql_errno(m_mysql)));
    if (api.mysql_field_count(m_mysql) > 0) {
        // With mysql_use_result the rows stay on the connection until they are read, and no other
        // command can run meanwhile. InternalCloseDS clears such a rest before the next statement.
        MYSQL_RES *r = m_fetchMode == 2 ? api.mysql_use_result(m_mysql)
                                        : api.mysql_store_result(m_mysql);
        if (!r)
            return CheckError(static_cast<int>(api.mysql_errno(m_mysql)));
        m_result = std::make_unique<TVNTMySqlResult>(*this, r);
    }
    m_affected = api.mysql_affected_rows(m_mysql);
    m_insertId = api.mysql_insert_id(m_mysql);
    return kMyOk;
}

// Brings the connection back to a state in which it takes a new command. The open cursor or result
// goes first, then pending results are read off, then the prepared statement is freed or handed
// back, and last a stale database name is refreshed. The return value is that of closing the
// prepared cursor; the other steps do not change it.
int TVNTMySqlEngine::InternalCloseDS()
{
    LogUnloggedFetches();
    int rc = 0;
    if (m_stmt) {
        DoLog("CLOSE CURSOR");
        rc = m_stmt->Close();
    }
    if (m_result) {
        DoLog("CLOSE CURSOR");
        m_result.reset();
    }
    if (m_memRes) {
        DoLog("CLOSE CURSOR");
        m_memRes.reset();
    }
    // Results still pending from a text of several statements would make the next
    // command fail ("Commands out of sync"): read and drop them.
    if (m_mysql) {
        const auto &api = Api();
        // Stops on the first answer other than 0, whether that is the end of the results or an
        // error, and does not report it.
        while (api.mysql_more_results(m_mysql)) {
            if (api.mysql_next_result(m_mysql) != 0)
                break;
            if (MYSQL_RES *r = api.mysql_use_result(m_mysql))
                api.mysql_free_result(r);
        }
    }
    // OpenPreparedI and ClosePreparedI set m_noAutoPrepare around their call, so the cursor is
    // closed while the statements stay where those methods placed them.
    if (!m_noAutoPrepare)
        InternalUnprepare();
    if (m_currentDBStale && m_mysql && !IsCursorOpen()) {
        // Cleared before the database is asked for: should that query come back through this
        // method, it finds the flag down and does not ask again.
        m_currentDBStale = false;
        GetCurrentDB(m_currentDB);
    }
    return rc;
}

int TVNTMySqlEngine::CloseI() { return m_mysql ? InternalCloseDS() : 0; }

int TVNTMySqlEngine::SendCmd(const std::string &text, std::string &info, bool streamed,
                             const TVNTStatementKind *known)
{
    InternalCloseDS();
    if (IsCursorOpen())
        return 0;
    // A kind whose Known flag is not set is passed on as null, so InternalOpen reads the kind from
    // the text itself.
    const int rc = InternalOpen(text, streamed, info, nullptr, known && known->Known ? known : nullptr);
    // After success the cursor stays open for FetchNextI and the field methods; after a failure
    // nothing is left open.
    if (rc != 0)
        InternalCloseDS();
    return rc;
}

// Collects the whole result and closes the cursor again. The first entry of rows holds the column
// names and the data starts at 1, so a query that found nothing gives a size of 1, and a statement
// without a result set leaves rows empty.
int TVNTMySqlEngine::SendCmdResult(const std::string &text, TData &rows, std::string &info,
                                   bool streamed)
{
    rows.clear();
    InternalCloseDS();
    if (IsCursorOpen())
        return 0;
    int rc = InternalOpen(text, streamed, info);
    if (rc == 0 && HasResults())
        rc = GetResults(rows, info);
    InternalCloseDS();
    return rc;
}

int TVNTMySqlEngine::SendCmdRows(const std::string &text, const TVNTRowValues &row, std::string &info, bool streamed)
{
    InternalCloseDS();
    if (IsCursorOpen())
        return 0;
    int rc = InternalOpen(text, streamed, info);
    if (rc == 0 && HasResults()) {
        // A plain result hands its rows to the callback directly. The other kinds are collected by
        // GetResults first, which costs the memory for all rows.
        if (m_result && !m_stmt) {
            rc = m_result->ForEachRow(row);
        } else {
            TData rows;
            rc = GetResults(rows, info);
            std::vector<std::string_view> values;
            // Starts at 1 because rows[0] holds the column names. The views point into rows, which
            // ends with this block, so the callback has to copy what it wants to keep.
            for (std::size_t r = 1; r < rows.size(); ++r) {
                values.assign(rows[r].begin(), rows[r].end());
                row(values.data(), static_cast<int>(values.size()));
            }
        }
    }
    InternalCloseDS();
    return rc;
}

// Has the server prepare the text without running it and returns the error code, 0 for none. Texts
// that InternalPrepare leaves to the plain path, such as a CALL or a script of several statements,
// are not sent and also give 0.
int TVNTMySqlEngine::SyntaxCheck(const std::string &text, std::string &message)
{
    if (!CheckDLL())
        return kMyNoLibrary;
    if (ClientVersion() < 401020000 || m_serverVersion < 401020000)
        return CheckError(kMyNotSupported);
    if (!m_mysql)
        return CheckError(kMyNotConnected);
    if (IsCursorOpen()) {
        const int rc = InternalCloseDS();
        if (IsCursorOpen())
            return rc;
    }
    m_lastErr = 0;
    m_errPos = -1;
    m_lastErrText.clear();
    m_stmtText = text;
    m_allowShow = true;
    const bool prep = m_serverPrepare;
    // Forced on so that the check works where the setting keeps prepared statements off; the old
    // value comes back below together with m_allowShow.
    m_serverPrepare = true;
    InternalPrepare();
    const int r = m_lastErr;
    InternalUnprepare();
    m_allowShow = false;
    m_serverPrepare = prep;
    if (r != 0 && r != 1 && r != 100)
        message = m_lastErrText;
    return r;
}

int TVNTMySqlEngine::NextResultsI()
{
    LogUnloggedFetches();
    // A result held in memory is a single one, and a prepared statement has further results just
    // after a CALL. -1 stands for no further result.
    if (!m_result && (m_memRes || (m_stmt && m_lastKind != mysqlscan::kCall)))
        return -1;
    if (m_result) {
        const int rc = m_result->NextResults();
        // At the end the object is dropped, so HasResults and the field methods no longer find a
        // result.
        if (rc == -1)
            m_result.reset();
        return rc;
    }
    if (m_stmt)
        return m_stmt->NextResults();
    return -1;
}

int TVNTMySqlEngine::EscapeString(const std::string &text, std::string &out)
{
    if (!m_mysql) {
        DoLog(std::string("ESCAPE STRING:") + mysqlsession::kNotConnected);
        return kMyNotConnected;
    }
    // The library requires twice the length plus one: each byte may need an escape, and a closing
    // zero is written. For "a'b" that is 7 bytes, of which 4 are used; the resize below cuts the
    // rest. The surrounding quotes are not added, unlike in QuoteLiteral.
    out.assign(text.size() * 2 + 1, '\0');
    const unsigned long n = Api().mysql_real_escape_string(m_mysql, out.data(), text.data(), text.size());
    out.resize(n);
    DoLog("ESCAPE STRING");
    return kMyOk;
}

std::string TVNTMySqlEngine::QuoteIdent(const std::string &name) { return TMySqlDialect::QuoteIdent(name); }

std::string TVNTMySqlEngine::QuoteLiteral(const std::string &value)
{
    // The library knows the session's character set and the mode of its last answer;
    // without a session the dialect writes the same escapes for the default mode.
    if (!m_mysql || !m_lib)
        return TMySqlDialect().QuoteLiteral(value);
    std::string esc(value.size() * 2 + 1, '\0');
    esc.resize(Api().mysql_real_escape_string(m_mysql, esc.data(), value.data(), value.size()));
    return "'" + esc + "'";
}

// value stays -1 when no row comes back, when the column is missing, or when its text is not a
// number, as for a table without an automatic counter. The return code alone tells a failed query
// from these cases.
int TVNTMySqlEngine::NextSerialI(const std::string &table, long long &value)
{
    value = -1;
    TData rows;
    m_info.clear();
    const int rc =
        SendCmdResult("SHOW TABLE STATUS LIKE " + QuoteLiteral(escapeLike(table)), rows, m_info, true);
    if (rc == 0 && rows.size() > 1) {
        const int idx = FindField("Auto_increment", rows[0]);
        if (idx >= 0)
            value = mysqlsession::ToInt(rows[1][idx], -1);
    }
    return rc;
}

int TVNTMySqlEngine::CountTableRecordsI(const std::string &table, long long &count)
{
    m_info.clear();
    count = 0;
    TData rows;
    const int rc = SendCmdResult("select count(*) from " + QuoteIdent(table), rows, m_info, true);
    if (rc == 0 && rows.size() >= 2 && !rows[1].empty())
        count = mysqlsession::ToInt(rows[1][0], 0);
    return rc;
}

std::string TVNTMySqlEngine::SQLInfoI()
{
    if (!m_lib || !m_mysql)
        return {};
    // mysql_info gives null for statements that have no such text, and a std::string must not be
    // built from null.
    const char *i = Api().mysql_info(m_mysql);
    return i ? i : "";
}

int TVNTMySqlEngine::GetSessionIDI(std::string &out)
{
    out = "0";
    if (!CheckDLL())
        return kMyOk;
    // The ID is asked for once and then kept; an empty text and "0" both mean not known yet. The
    // return code is kMyOk even if the query failed.
    if (m_sessionId.empty() || m_sessionId == "0") {
        m_info.clear();
        std::string id;
        if (SingleValue("select connection_id()", 0, id) == 0 && !id.empty())
            m_sessionId = id;
    }
    out = m_sessionId;
    return kMyOk;
}

std::string TVNTMySqlEngine::ExplainPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // Qt returns an empty path when it can't determine the location, and it does not create the
    // directory, hence the mkpath below.
    if (dir.isEmpty())
        dir = QDir::tempPath();
    QDir().mkpath(dir);
    return (dir + "/Explain.out").toStdString();
}

// ---------------------------------------------------------------------------
// Result access

int TVNTMySqlEngine::FetchNextI()
{
    if (!m_mysql) {
        DoLog(std::string("FETCH NEXT:") + mysqlsession::kNotConnected);
        return kMyNotConnected;
    }
    // When the log is on but single rows are not logged, fetches are counted and written as one
    // line, such as "FETCH NEXT: 5 fetches". The line comes out at the end of the rows, on an
    // error, or when the cursor closes or moves to its next result.
    const bool counting = LogActive() && !LogRowsActive();
    if (counting)
        ++m_unloggedFetches;
    else
        DoLog("FETCH NEXT");
    int rc = kMyOk;
    if (m_stmt)
        rc = m_stmt->FetchNext();
    else if (m_result)
        rc = m_result->FetchNext();
    else if (m_memRes)
        rc = m_memRes->FetchNext();
    if (counting && (rc != kMyOk || EofI()))
        LogUnloggedFetches();
    return rc;
}

void TVNTMySqlEngine::LogUnloggedFetches()
{
    if (m_unloggedFetches == 0)
        return;
    LogFetchCount("FETCH NEXT", m_unloggedFetches);
    m_unloggedFetches = 0;
}

void TVNTMySqlEngine::LogFetchCount(const char *verb, long long fetches)
{
    DoLog(std::string(verb) + ": " + std::to_string(fetches) + (fetches == 1 ? " fetch" : " fetches"));
}

int TVNTMySqlEngine::FieldCountI(int &count)
{
    if (!m_mysql) {
        DoLog(std::string("FIELD COUNT:") + mysqlsession::kNotConnected);
        return kMyNotConnected;
    }
    // Prepared statement, plain result, result in memory: the methods below ask in this order too.
    // With none of them open the count is that of the connection's last query.
    if (m_stmt)
        count = m_stmt->GetFieldCount();
    else if (m_result)
        count = m_result->GetFieldCount();
    else if (m_memRes)
        count = m_memRes->GetFieldCount();
    else
        count = static_cast<int>(Api().mysql_field_count(m_mysql));
    const int rc = CheckError(static_cast<int>(Api().mysql_errno(m_mysql)));
    if (CallTracing())
        DoLog("FIELD COUNT");
    return rc;
}

int TVNTMySqlEngine::FieldNameI(int index, std::string &name)
{
    if (!m_mysql)
        return kMyNotConnected;
    if (m_stmt) {
        name = m_stmt->GetFieldName(index);
        return m_stmt->GetError();
    }
    if (m_result) {
        name = m_result->GetFieldName(index);
        return kMyOk;
    }
    if (m_memRes) {
        name = m_memRes->GetFieldName(index);
        return kMyOk;
    }
    name.clear();
    return kMyNoResult;
}

int TVNTMySqlEngine::FieldTypeI(int index, int &type)
{
    if (!m_mysql)
        return kMyNotConnected;
    if (m_stmt) {
        type = m_stmt->GetFieldType(index);
        return m_stmt->GetError();
    }
    if (m_result) {
        type = m_result->GetFieldType(index);
        return kMyOk;
    }
    if (m_memRes) {
        // A result in memory carries its cells as text without column types; 254 is
        // MYSQL_TYPE_STRING in the client library.
        type = 254;
        return kMyOk;
    }
    type = -1;
    return kMyNoResult;
}

int TVNTMySqlEngine::FieldLengthI(int index, unsigned long &length)
{
    if (!m_mysql)
        return kMyNotConnected;
    if (m_stmt) {
        length = m_stmt->GetFieldLen(index);
        return m_stmt->GetError();
    }
    if (m_result) {
        length = m_result->GetFieldLen(index);
        return kMyOk;
    }
    if (m_memRes) {
        length = m_memRes->GetFieldLen(index);
        return kMyOk;
    }
    length = 0;
    return kMyNoResult;
}

int TVNTMySqlEngine::FieldIsBlobI(int index, bool &flag)
{
    if (!m_mysql)
        return kMyNotConnected;
    flag = false;
    if (m_stmt) {
        flag = m_stmt->GetIsBlob(index);
        return m_stmt->GetError();
    }
    if (m_result) {
        flag = m_result->GetIsBlob(index);
        return kMyOk;
    }
    // A result in memory answers with success and the flag false, as it does in FieldIsNumI.
    return m_memRes ? kMyOk : kMyNoResult;
}

int TVNTMySqlEngine::FieldIsNumI(int index, bool &flag)
{
    if (!m_mysql)
        return kMyNotConnected;
    flag = false;
    if (m_stmt) {
        flag = m_stmt->GetIsNum(index);
        return m_stmt->GetError();
    }
    if (m_result) {
        flag = m_result->GetIsNum(index);
        return kMyOk;
    }
    return m_memRes ? kMyOk : kMyNoResult;
}

void TVNTMySqlEngine::FieldVal(int index, bool &isNull, std::string &text)
{
    text.clear();
    isNull = false;
    if (m_stmt) {
        isNull = m_stmt->GetIsNull(index);
        m_stmt->GetData(index, text);
    } else if (m_result) {
        isNull = m_result->GetIsNull(index);
        m_result->GetData(index, text);
    } else if (m_memRes) {
        // A result in memory knows no NULL here: isNull stays false and such a cell reads as its
        // text.
        m_memRes->GetData(index, text);
    }
}

int TVNTMySqlEngine::FieldValueI(int column, std::string &text, bool &isNull)
{
    if (!(m_stmt || m_result || m_memRes)) {
        text.clear();
        isNull = false;
        return kMyNoResult;
    }
    const int before = m_lastErr;
    m_lastErr = 0;
    // Columns count from 1 in this method and from 0 in the field methods above, so column 1 reads
    // index 0.
    FieldVal(column - 1, isNull, text);
    // Only a failure of this read counts; an older error does not stick to values.
    const int rc = m_lastErr;
    if (rc == 0)
        m_lastErr = before;
    return rc;
}

int TVNTMySqlEngine::RowValuesI(int count, std::string_view *values, std::uint8_t *nulls)
{
    if (!(m_stmt || m_result || m_memRes)) {
        // A negative count becomes an empty range. Otherwise both arrays need room for count
        // entries, which are blanked so that the caller does not read the previous row.
        std::fill(values, values + std::max(count, 0), std::string_view());
        std::fill(nulls, nulls + std::max(count, 0), std::uint8_t(0));
        return kMyNoResult;
    }
    const int before = m_lastErr;
    m_lastErr = 0;
    if (m_stmt)
        m_stmt->RowValues(count, values, nulls);
    else if (m_result)
        m_result->RowValues(count, values, nulls);
    else
        m_memRes->RowValues(count, values, nulls);
    // As for one value: only a failure of this read counts.
    const int rc = m_lastErr;
    if (rc == 0)
        m_lastErr = before;
    return rc;
}

bool TVNTMySqlEngine::TakeRowValueI(int index, std::string &text)
{
    // False for plain results and results in memory; the caller then has to read the value by
    // another method.
    return m_stmt && m_stmt->TakeText(index, text);
}

int TVNTMySqlEngine::FindField(const std::string &name)
{
    int n = 0;
    // Looks in the open cursor, the other overload in a row of names already collected. Both
    // ignore case, return the first of several equal names and give -1 for none.
    if (FieldCountI(n) != 0)
        return -1;
    for (int i = 0; i < n; ++i) {
        std::string f;
        FieldNameI(i, f);
        if (equalsNoCase(f, name))
            return i;
    }
    return -1;
}

int TVNTMySqlEngine::FindField(const std::string &name, const TDataRow &names)
{
    for (size_t i = 0; i < names.size(); ++i)
        if (equalsNoCase(names[i], name))
            return static_cast<int>(i);
    return -1;
}

int TVNTMySqlEngine::GetResults(TData &rows, std::string &info)
{
    if (m_stmt)
        return m_stmt->GetResults(rows);
    if (m_result)
        return m_result->GetResults(rows);
    if (m_memRes)
        return m_memRes->GetResults(rows);
    info += UserTextI(62608) + "\n";
    return kMyNoResult;
}

bool TVNTMySqlEngine::HasResults() const
{
    // A statement without a result set may still have m_stmt in place, so its mere presence proves
    // nothing and it is asked itself.
    if (m_stmt)
        return m_stmt->HasResults();
    return m_result || m_memRes;
}

bool TVNTMySqlEngine::EofI() const
{
    // With nothing open all three tests fall through and the answer is true, so a fetch loop ends
    // at once.
    if (m_stmt && !m_stmt->Eof())
        return false;
    if (m_result && !m_result->Eof())
        return false;
    if (m_memRes && !m_memRes->Eof())
        return false;
    return true;
}

void TVNTMySqlEngine::SetMemResult(TData rows)
{
    // The cursor has to be closed first, because the reading methods prefer m_stmt and m_result
    // and would pass over the rows given here.
    InternalCloseDS();
    m_lastOrigin.clear();
    m_memRes = std::make_unique<TVNTMySqlMemRes>(std::move(rows));
}

// ---------------------------------------------------------------------------
// Statements prepared on request

int TVNTMySqlEngine::PrepareStmtI(const std::string &text, TMySqlPrepHandle *&handle)
{
    // Null on each failing way out, so the caller can test the handle alone.
    handle = nullptr;
    if (!CheckDLL())
        return kMyNoLibrary;
    if (!m_mysql)
        return CheckError(kMyNotConnected);
    const auto &api = Api();
    if (ClientVersion() < 401020000 || m_serverVersion < 401020000 || !api.mysql_stmt_init)
        return CheckError(kMyNotSupported);
    InternalCloseDS();
    if (const int session = CheckSessionI(false); session == kSessionGone || session == kSessionTxLost)
        return m_lastErr;
    if (!m_mysql)
        return CheckError(kMyNotConnected);
    DoLog("PREPARE: " + Redact(text));
    m_stmtText = text;
    MYSQL_STMT *s = api.mysql_stmt_init(m_mysql);
    if (!s)
        return CheckError(kMyPrepareFailed);
    if (api.mysql_stmt_prepare(s, text.data(), text.size()) != 0) {
        const int e = static_cast<int>(api.mysql_stmt_errno(s));
        const char *et = api.mysql_stmt_error(s);
        const std::string t = et ? et : "";
        api.mysql_stmt_close(s);
        return CheckErrorText(e, &t);
    }
    auto h = std::make_unique<TMySqlPrepHandle>();
    h->text = text;
    h->stmt = std::make_unique<TVNTMySqlStmt>(*this, s);
    // One entry for each question mark: "VALUES (?, ?)" gives two, at positions 0 and 1. AddParamI
    // and SetParamI check positions against this size, which does not change afterwards.
    h->params.resize(api.mysql_stmt_param_count(s));
    int kind = 0;
    DoStmt(kind, text);
    // From here the caller owns the handle and gives it back through UnPrepareStmtI. Until this
    // line the unique_ptr frees it if something throws.
    handle = h.release();
    return kMyOk;
}

int TVNTMySqlEngine::AddParamI(TMySqlPrepHandle *handle, int position, int typeCode, const std::string &name)
{
    if (!handle)
        return CheckError(kMyPrepareFailed);
    if (position < 0 || position >= static_cast<int>(handle->params.size()))
        return CheckError(-23);
    auto &p = handle->params[static_cast<size_t>(position)];
    // Just the low byte is kept: 268 becomes 12. SetParamI chooses its conversion by this type, so
    // the type has to be set before the value.
    p.type = typeCode & 0xFF;
    p.name = name.substr(0, 64);
    return kMyOk;
}

int TVNTMySqlEngine::SetParamI(TMySqlPrepHandle *handle, int position, const std::string &value)
{
    if (!handle)
        return CheckError(kMyPrepareFailed);
    if (position < 0 || position >= static_cast<int>(handle->params.size()))
        return CheckError(-23);
    auto &p = handle->params[static_cast<size_t>(position)];
    // An empty value is bound as NULL, so an empty string can't be sent through this method. The
    // fields below are cleared first, because the entry may still hold the value or the refusal of
    // an earlier run.
    p.isNull = value.empty() ? 1 : 0;
    p.buffer.clear();
    p.length = 0;
    p.asText = false;
    p.refused.clear();
    if (p.isNull)
        return kMyOk;
    const bool time = mysqltypes::IsTimeType(p.type), date = mysqltypes::IsDateType(p.type);
    if (time || date || mysqltypes::IsDateTimeType(p.type)) {
        TMySqlDateTime r;
        std::string why;
        const TMySqlTimeKind kind = time ? TMySqlTimeKind::Time : date ? TMySqlTimeKind::Date : TMySqlTimeKind::DateTime;
        switch (ParseMySqlTimeText(value, kind, r, why)) {
        case TMySqlTimeText::Refused:
            // Never the value of an earlier run in its place.
            p.isNull = 1;
            // The message counts from 1 although position counts from 0. It stays in the entry,
            // and OpenPreparedI refuses to run the statement until a new value replaces it.
            p.refused = "Parameter " + std::to_string(position + 1) + (p.name.empty() ? "" : " (" + p.name + ")") +
                        ": " + why;
            return KeepOperationError(CheckErrorText(kMyPrepareFailed, &p.refused));
        case TMySqlTimeText::ServerDecides:
            // The text goes to the server as it stands; asText makes OpenPreparedI bind it as a
            // string in spite of the parameter's date or time type.
            p.asText = true;
            p.buffer.assign(value.begin(), value.end());
            p.length = static_cast<unsigned long>(value.size());
            return kMyOk;
        case TMySqlTimeText::Exact:
            break;
        }
        p.time = MYSQL_TIME{};
        p.time.year = r.year; p.time.month = r.month; p.time.day = r.day;
        p.time.hour = r.hour; p.time.minute = r.minute; p.time.second = r.second;
        p.time.second_part = r.fraction;
        // The binary protocol carries a time's hours in one byte beside a count of days.
        if (time) {
            // 30 hours become day 1 and hour 6.
            p.time.day = r.hour / 24;
            p.time.hour = r.hour % 24;
        }
        p.time.neg = r.sign;
        p.time.time_type = time ? MYSQL_TIMESTAMP_TIME : date ? MYSQL_TIMESTAMP_DATE : MYSQL_TIMESTAMP_DATETIME;
        return kMyOk;
    }
    // Everything else travels as text; the server converts it to the column's type.
    p.buffer.assign(value.begin(), value.end());
    p.length = static_cast<unsigned long>(value.size());
    return kMyOk;
}

int TVNTMySqlEngine::OpenPreparedI(TMySqlPrepHandle *handle)
{
    // While a handle is open its statement sits in m_stmt, so an empty stmt is an error just for a
    // handle that is not open.
    if (!handle || (!handle->open && !handle->stmt))
        return CheckError(kMyPrepareFailed);
    if (!m_mysql)
        return CheckError(kMyNotConnected);
    for (const auto &p : handle->params)
        if (!p.refused.empty())
            return KeepOperationError(CheckErrorText(kMyPrepareFailed, &p.refused));
    // One handle at a time can lend its statement to the connection. The other one gets its own
    // back here, before m_openHandle is overwritten.
    if (m_openHandle && m_openHandle != handle)
        ClosePreparedI(m_openHandle);
    // Without this InternalCloseDS would call InternalUnprepare, which hands the open handle's
    // statement back or frees the connection's own. The flag is lowered again after the cursor is
    // open.
    m_noAutoPrepare = true;
    InternalCloseDS();
    // The handle's statement takes the connection's place while it is open.
    if (!handle->open) {
        handle->saved = std::move(m_stmt);
        m_stmt = std::move(handle->stmt);
        handle->open = true;
        m_openHandle = handle;
    }
    // Built anew for each run, as the type and the NULL flag may have changed. The binds hold
    // pointers into the handle's params, which therefore must not move or be freed before Open has
    // sent them.
    handle->binds.assign(handle->params.size(), MYSQL_BIND{});
    for (size_t i = 0; i < handle->params.size(); ++i) {
        auto &p = handle->params[i];
        MYSQL_BIND &b = handle->binds[i];
        b.is_null = &p.isNull;
        if (p.isNull) {
            b.buffer_type = MYSQL_TYPE_NULL;
        } else if (!p.asText && (mysqltypes::IsDateType(p.type) || mysqltypes::IsDateTimeType(p.type) ||
                                 mysqltypes::IsTimeType(p.type))) {
            b.buffer_type = mysqltypes::IsTimeType(p.type)   ? MYSQL_TYPE_TIME
                            : mysqltypes::IsDateType(p.type) ? MYSQL_TYPE_DATE
                                                             : MYSQL_TYPE_DATETIME;
            b.buffer = &p.time;
            b.buffer_length = sizeof p.time;
        } else {
            b.buffer_type = mysqltypes::IsBlobType(p.type) ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
            b.buffer = p.buffer.data();
            b.buffer_length = p.length;
            // For text and binary data the library takes the number of bytes from here, so values
            // may contain zero bytes.
            b.length = &p.length;
        }
    }
    m_stmtText = handle->text;
    m_fetchMode = 1;
    DoLog("OPEN ");
    // A statement without placeholders has no binds, and data() of an empty vector may be null;
    // Open gets a valid pointer either way.
    MYSQL_BIND dummy{};
    const int rc = m_stmt->Open(handle->binds.empty() ? &dummy : handle->binds.data(), m_fetchMode);
    m_insertId = m_stmt->LastID();
    m_affected = m_stmt->AffectedRows();
    m_noAutoPrepare = false;
    return rc;
}

// Ends the run but keeps the statement prepared in its handle, so OpenPreparedI can use it again.
// For a handle that is not open it still closes whatever cursor the connection has.
int TVNTMySqlEngine::ClosePreparedI(TMySqlPrepHandle *handle)
{
    if (!handle)
        return kMyOk;
    m_noAutoPrepare = true;
    int rc = kMyOk;
    if (handle->open && m_openHandle == handle) {
        if (m_stmt)
            rc = m_stmt->Close();
        // The statement returns to its handle before saved is put back into m_stmt below; the
        // assignment would otherwise destroy it.
        handle->stmt = std::move(m_stmt);
    }
    InternalCloseDS();
    // The values stay bound: opening the statement again without new ones sends them again.
    m_noAutoPrepare = false;
    if (handle->open) {
        m_stmt = std::move(handle->saved);
        handle->open = false;
        if (m_openHandle == handle)
            m_openHandle = nullptr;
    }
    return rc;
}

int TVNTMySqlEngine::UnPrepareStmtI(TMySqlPrepHandle *&handle)
{
    if (!handle)
        return kMyOk;
    // Closing first brings the statement home, so the delete frees it too, and clears
    // m_openHandle, which would otherwise point to freed memory.
    ClosePreparedI(handle);
    delete handle;
    handle = nullptr;
    return kMyOk;
}

} // namespace vnt
