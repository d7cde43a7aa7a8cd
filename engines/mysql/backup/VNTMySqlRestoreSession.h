#pragma once
// Statements of a restore on one session: run as they stand, their answers
// read away, a data statement's warnings read as failures, and a worker's
// session that sends joined rows while it makes the next statement.
#include "core/VNTSessionGuard.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <mysql.h>

namespace vnt {

class TVNTMySql;
class TVNTMySqlEngine;

namespace myrestore {

// The start of a statement on one line, for a message: its first 120 bytes
// with control characters as blanks.
std::string trimmedLine(const std::string &text);
// The text from its first character that is not blank.
std::string trimmedStart(const std::string &text);
// The end of the back-quoted name at `at`; npos when none starts there.
size_t afterName(const std::string &st, size_t at);
// Whether every byte of the text is below 0x80.
bool allAscii(std::string_view text);

// Every session of a restore waits at most this long for a lock: a wait of its
// sessions on each other, or on a session of the user, fails the restore
// instead of holding it (and every session queued behind its lock) for good.
inline constexpr int kRestoreLockWaitSeconds = 10;
// Bounds the session's lock waits by kRestoreLockWaitSeconds.
int boundLockWaits(TVNTMySqlEngine &e, TSessionKeep *keep);

// The server's ER_LOCK_WAIT_TIMEOUT: a statement that did not get its lock
// within the bound.
inline constexpr int kLockWaitTimeout = 1205;

// The sessions that hold a lock on one of `tables` ((database, table)) that a
// statement of this session waited for, as "id (user@host)", where the server
// says: its metadata locks (performance schema or the lock plug-in); else (or
// without tables) the sessions with an open transaction, and `likely` false.
std::vector<std::string> LockHolders(TVNTMySql &conn, const std::vector<std::pair<std::string, std::string>> &tables,
                                     bool &likely);

// The rights a session holds, as the session's SHOW GRANTS lists them: its
// account's and those of the roles it has enabled, as the server resolves
// them for the session. The restore and the recovery of its journal ask the
// same answer.
class TSessionRights {
public:
    // 0, or the server's refusal to list them.
    int Read(TVNTMySql &conn);
    // `right` (as SHOW GRANTS spells it) on every database.
    bool Global(const std::string &right) const;
    // `right` on `database`, or on every database.
    bool On(const std::string &right, const std::string &database) const;
    // The account the session acts as, as user@host.
    const std::string &Account() const { return m_account; }

private:
    struct TLevel {
        std::string pattern; // a database name, "%" and "_" as in LIKE
        std::set<std::string> rights;
        bool all = false;
    };
    void TakeLine(const std::string &line);
    std::set<std::string> m_global;
    bool m_allGlobal = false;
    std::vector<TLevel> m_databases;
    bool m_caseSensitive = true;
    std::string m_account;
};

// Runs one statement as it stands and reads away what it returns. A statement
// joined from several (`rowEnds`: each one's last row) reports a failing row as
// the row of the statement it came from.
int runStatement(TVNTMySqlEngine &e, std::string_view text, const std::vector<size_t> *rowEnds = nullptr);

// Makes `database` the session's (USE, and the connection learns it) with the
// name sent as UTF-8, whatever character set the session's client has meanwhile.
int useDatabase(TVNTMySql &conn, const std::string &database);

// A data statement the server ran with a warning did not load as the backup
// holds it: that fails the statement, unless every warning is a note or known
// to be harmless.
int dataWarning(TVNTMySql &conn, std::string_view statement, const std::vector<size_t> *rowEnds);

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
    explicit TAheadSession(TVNTMySql &e);
    TAheadSession(const TAheadSession &) = delete;
    TAheadSession &operator=(const TAheadSession &) = delete;

    // Sends the rows joined in `text` (taken over; `text` and `rowEnds` come back
    // empty) once the statement before has answered; `ascii`: the text holds no
    // byte above 0x7F.
    int Send(std::string &text, std::vector<size_t> &rowEnds, bool ascii);
    // Waits for the answer of the statement on the server, if one is.
    int Finish();
    // Runs a statement as it stands, after the one on the server.
    int Run(std::string_view text);
    // Waits for the statement on the server and gives the session its own
    // character set back for the next job.
    int Close();

private:
    // Puts the session's character set for the statement to come: latin1 for
    // ASCII rows, else the session's own (read before the first latin1 rows).
    int Names(bool latin1);

    TVNTMySql &m_e;
    decltype(&::mysql_send_query) m_send = nullptr;
    decltype(&::mysql_read_query_result) m_read = nullptr;
    bool m_pending = false;
    bool m_latin1 = false; // latin1 is the session's character set now
    std::vector<TVNTSessionSetting> m_own;
    std::string m_text;    // the statement on the server
    std::vector<size_t> m_rowEnds;
};

} // namespace myrestore
} // namespace vnt
