// Table locks between sessions, of this process and of others: LOCK TABLE,
// the tables a statement reads, changes or alters, and how long a session
// waits for them (SET LOCK MODE).
#pragma once

#include <string>

namespace vntifx {

struct Connection;
struct Translation;

// SET LOCK MODE of a session: NOT WAIT, WAIT without a limit, WAIT n seconds.
enum : int { kLockNoWait = 0, kLockWaitForever = -1 };

// Takes what the statement needs of the tables it names before it runs: a
// read needs no other session's exclusive lock, a change no other session's
// table lock, ALTER / DROP / RENAME / CREATE INDEX the table alone. Inside a
// transaction a change or DDL keeps its claim until the transaction ends.
// 0, or the statement's lock error (waiting as the session's lock mode says).
int StatementLocks(Connection &c, const Translation &tr);
// LOCK TABLE / UNLOCK TABLE of the translation (`object`, `exclusive`).
int LockTableStatement(Connection &c, const Translation &tr);
int UnlockTableStatement(Connection &c, const Translation &tr);
// The transaction ended: its claims and the tables it locked go.
void ReleaseTransactionLocks(Connection &c);
// The database closes: every lock of the session goes.
void ReleaseAllLocks(Connection &c);
// A database's hold between sessions of every process, on its lock file: an
// open holds it shared, DATABASE ... EXCLUSIVE and DROP / RENAME DATABASE
// alone. `fd` is the descriptor that holds it (one of the session's own that
// is taken again, or -1 for a new one); false, with nothing held, where
// another session's hold refuses it. A lock file that cannot be opened
// holds nothing (fd -1) and refuses nothing.
bool ClaimDatabase(const std::string &dbPath, bool exclusive, int &fd);
void ReleaseDatabase(int &fd);
// SQLite's busy handler of a connection's database handle: whether to wait
// once more for another session's write lock (`count` calls so far).
int BusyWaitFor(Connection *c, int count);

} // namespace vntifx
