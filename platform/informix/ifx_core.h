// Internal state of the stand-in: environment table, server folders,
// connections, the per-thread status record and current connection.
#pragma once

#include "ifx_translate.h"
#include "vntifx.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct sqlite3;

namespace vntifx {

// ---- SQL codes the stand-in answers with
enum : int {
    kSyntax = -201, kNoTable = -206, kNoColumn = -217, kNoPermission = -272,
    kTableExists = -310, kNoDatabase = -329, kDbExists = -330, kNoDbSelected = -349,
    kDbNotClosed = -759, kNotInTx = -255, kNoTxAvail = -256, kAlreadyInTx = -535,
    kCloseInTx = -377, kTxState = -1800, kConnExists = -1802, kConnMissing = -1803,
    kNoConnection = -1811, kUnknownServer = -25596, kLoginRefused = -951,
    kNoReferencedKey = -297, kSecondPrimaryKey = -577, kIntegrityViolation = -971,
    kRoleExists = -19805, kNoRole = -19806, kRoleNotGranted = -19804, kAmbiguousRoutine = -9700, kReferenceFails = -525,
    kCheckFails = -530,
    kInterrupted = -213, kBusy = -439, kCursorNotOpen = -259, kFetchNotOpen = -400,
    kBadId = -404, kManyRows = -284, kLocked = -244, kIsamLocked = -107,
    kIsamNoRecord = -111, kIsamExists = -17, kNotNull = -391, kUnique = -268,
    kBadValue = -1213, kLoOpen = -9810, kFileIo = -9613, kUnsupported = -999,
    kTypeMismatch = -1260, kDbInUse = -425, kRowTooLong = -499,
    kOwnMessage = -746 // the whole message is the status record's text
};

// ---- status record of the calling thread
sqlca_s &Sqlca();
int SetStatus(int code, int isam = 0, const std::string &errm = std::string(), int offset = 0);
void ClearStatus();

// ---- environment table (process-wide, never the process environment)
std::optional<std::string> EnvGet(const std::string &name);
std::map<std::string, std::string> EnvSnapshot();
std::string EnvOr(const std::map<std::string, std::string> &env, const std::string &name,
                  const std::string &fallback);

// ---- server folders
struct ServerConfig {
    std::string name;
    std::string folder;          // with trailing '/'
    std::string version;
    uint32_t flags1 = 0x2;       // multithreaded
    uint32_t flags2 = 0;
    int pageSize = 2048;
    std::string hostname = "localhost";
    std::string dbLocale = "de_de.8859-1";
    std::vector<std::string> dbspaces{"rootdbs"};
    std::vector<std::string> sbspaces;
    std::map<std::string, std::string> users;  // name -> password entry
};
std::string ServerRoot();
int LoadServer(const std::string &name, ServerConfig &out);
bool CheckPassword(const std::string &entry, const std::string &password);
std::string MakePasswordEntry(const std::string &password);

// ---- databases
struct DbInfo {
    int logMode = 0;             // 0 none, 1 logged, 2 buffered, 3 ANSI
    std::string owner;
    std::string created;         // "YYYY-MM-DD HH:MM:SS"
    std::string locale;
    std::string dbspace;
};
std::string DatabasePath(const ServerConfig &srv, const std::string &db);
bool ValidDatabaseName(const std::string &db);
// Opens an SQLite handle on a database file with the stand-in's functions,
// collations and WAL mode; nullptr and a code when it fails.
sqlite3 *OpenDatabaseFile(const std::string &path, bool create, int &code);
int ReadDbInfo(sqlite3 *db, DbInfo &out);

// ---- connections
struct Stmt;
struct Cursor;
struct ShapeCache;

struct Connection {
    std::string name;
    ServerConfig server;
    std::string user;
    std::string role;                        // SET ROLE: the role the session acts in, empty for none
    std::map<std::string, std::string> env; // client variables of the connect
    int64_t sessionId = 0;

    sqlite3 *db = nullptr;
    sqlite3 *scratch = nullptr;   // in-memory handle for sysmaster queries without a database
    std::string dbName;
    std::string dbPath;           // its file, empty without a database
    DbInfo dbInfo;
    bool exclusive = false;
    int dbClaim = -1;             // descriptor that holds the database open against other processes
    bool explain = false;         // SET EXPLAIN ON: plans go to sqexplain.out
    bool inTx = false;            // explicit or implicit (ANSI) transaction
    std::chrono::steady_clock::time_point busySince; // when the current wait for SQLite's write lock began
    int lockWait = 0;             // SET LOCK MODE: 0 NOT WAIT, -1 WAIT, else seconds
    int busyIsam = 0;             // why the last wait for SQLite's write lock ended, 0 for none
    int busyCode = 0;             // the running statement's code when that wait fails, 0 for -244
    std::string busyTable;        // the table the running statement changes, if any

    std::thread::id owner;        // thread it is current in
    bool active = false;          // current in `owner`

    std::atomic<bool> busy{false};
    std::atomic<bool> breakRequested{false};
    std::atomic<bool> killed{false}; // ended by onmode -z: every further call fails

    // table columns read from the catalogue, valid for one schema version
    std::map<std::string, std::vector<ColumnDef>> columnCache;
    int64_t cachedSchema = -1;
    sqlite3 *cachedDb = nullptr;
    int pendingError = 0;         // set by an SQL function of the stand-in
    std::string pendingArg;
    int pendingIsam = 0;
    std::shared_ptr<void> spl;    // routines: parsed forms, globals (ifx_spl_state.h)
    std::string rightsUser;       // the owner while a DBA routine runs, else empty
    int64_t lastSerial = 0;       // noted by the serial triggers
    bool serialNoted = false;

    std::shared_ptr<ShapeCache> shapes; // translated statement shapes (ifx_shape.cpp)

    std::set<Stmt *> statements;
    std::set<Cursor *> cursors;
    std::recursive_mutex mu;      // one call at a time on this connection

    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    // A connection the client never closed (the process ends) still closes
    // its handles, statements and the functions registered on them.
    ~Connection();
};

std::shared_ptr<Connection> CurrentConnection();
// Every connection of the process (sysmaster's session tables).
std::vector<std::shared_ptr<Connection>> AllConnections();
std::string DateFormatOf(const Connection &c);

// Runs SQL on the connection's database (no result); 0 or a code.
int ExecSqlite(Connection &c, const std::string &sql);
// Maps an SQLite error of the connection's handle to an SQL code (sets status).
int SqliteError(Connection &c, int rc, const std::string &object = std::string());

// ---- interrupts: per-thread callback, armed while a request runs
struct ProgressState {
    Connection *conn = nullptr;
    std::chrono::steady_clock::time_point last{}; // of the break callback; zero until first needed
};
struct RequestGuard {
    explicit RequestGuard(Connection &c);
    ~RequestGuard();
    RequestGuard(const RequestGuard &) = delete;
    RequestGuard &operator=(const RequestGuard &) = delete;
    Connection &conn;
    ProgressState state;
    ProgressState *outer = nullptr; // a request running around this one on the thread
};

// Calls the break callback when its interval passed; true when a break is asked for.
bool PollBreak(Connection &c);

// ---- statements (ifx_stmt.cpp)
void FreeConnectionObjects(Connection &c);
// Drops the rows of the connection's open cursors, which stay allocated.
void CloseConnectionCursors(Connection &c);
// Runs one translated statement as a client's statement without rows runs.
int RunTranslation(Connection &c, Translation &tr, int &rows);
int ExecuteText(Connection &c, const std::string &text, int *rowsOut = nullptr);
// What the translator asks of the connection's catalogue and settings.
TranslateContext ContextOfConnection(Connection &c);
// Runs a SELECT and hands each row to `row`, every value as the text an
// unload file holds (nothing for NULL); a non-zero answer of `row` ends the
// rows with that code. 0 or a code.
using TextRow = std::vector<std::optional<std::string>>;
int QueryRowsAsText(Connection &c, const std::string &select, const std::function<int(const TextRow &)> &row);
// A session ended by onmode -z: closes its database (rolling back) and
// answers -25582; 0 for a live one.
int KilledSession(Connection &c);

int OpenDatabase(Connection &c, const std::string &name, bool exclusive);
// keepHandles: the client's statements and cursors stay allocated (their rows
// dropped) until it frees them or disconnects, as after a broken connection.
void CloseDatabase(Connection &c, bool keepHandles = false);
// While alive, a connection without a database runs on its scratch handle
// (sysmaster attached), so that sysmaster queries work without a database.
struct ScratchSwap {
    ScratchSwap(Connection &c, bool on);
    ~ScratchSwap();
    Connection &conn;
    bool active = false;
};
void CloseScratch(Connection &c);
// Whether a connection of this process has the database open.
bool DatabaseInUse(const ServerConfig &srv, const std::string &name);
void SetDatabaseWarnings(const Connection &c);
// Begins the implicit transaction of an ANSI database.
void AnsiImplicitBegin(Connection &c);
// Re-reads whether SQLite still holds the transaction (an interrupt may end it).
void SyncTransactionState(Connection &c);

// ---- large objects (ifx_lob.cpp)
void RegisterSqlFunctions(sqlite3 *db, Connection *c);
void CloseLoDescriptorsOf(const Connection &c);

// ---- message texts (ifx_msgs.cpp)
const char *MessageText(int code);

// ---- SET EXPLAIN (ifx_explain.cpp)
// Appends the statement's plan to the session's sqexplain.out while explain is on.
void ExplainStatement(Connection &c, const Translation &tr, const std::string &text);

} // namespace vntifx
