#pragma once
// Database backups of the MySQL engine: value rendering for INSERT statements,
// the table unload that backup workers run on their own connections, and the
// helpers that the single-object backup and the restore share.
#include "engines/mysql/backup/VNTMySqlScriptSum.h"
#include "engines/mysql/connection/VNTMySqlEngine.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vnt {

class TVNTMySql;

namespace mybackup {

// Engine codes of backups.
inline constexpr int kFileNotCreated = -21;
inline constexpr int kScriptNotCreated = -32;
inline constexpr int kScriptWriteFailed = -34;
inline constexpr int kBackupFileUnreadable = -37;
// A table whose columns cannot be read: its rows are not written.
inline constexpr int kNoColumns = -34;

// The longest wait of a backup for the global read lock, in seconds; a session's
// own lock_wait_timeout shortens it.
inline constexpr int kGlobalLockWaitSeconds = 60;

// The largest INSERT statement a backup writes: 64 KiB, or less when the server
// accepts less.
inline constexpr size_t kMaxStatement = 65536;

// A part of a file name made from a server name: path separators, NUL and the
// names "." and ".." cannot leave the backup folder.
std::string SafeNamePart(const std::string &name);

// Writes one value at `to` as an INSERT statement holds it: NULL, a number as it
// comes, binary data as 0x.. (an empty value as ''), anything else quoted and
// escaped by the client library for the session's character set; returns the end
// of what was written. `to` has room for ValueRoom(length) bytes. With
// `byteEscape` (see EscapesByByte) the text is escaped here, byte by byte, to the
// same result.
char *AppendValue(const TMySqlEntries &api, MYSQL *session, const MYSQL_FIELD &field, const char *value,
                  unsigned long length, char *to, bool byteEscape = false);
// The most bytes AppendValue writes for a value of `length` bytes, with the
// client library's closing NUL.
inline size_t ValueRoom(unsigned long length) { return 2 * size_t(length) + 4; }
// Whether the session's text is escaped byte by byte as the client library would:
// a character set whose multi-byte characters hold no ASCII byte, and backslash
// escapes on.
bool EscapesByByte(const TMySqlEntries &api, MYSQL *session);

// Where a table block is written.
class TBlockSink {
public:
    virtual ~TBlockSink() = default;
    virtual bool Write(const std::string &text) = 0;
    // Takes a whole buffer of statements over where it can keep it as it is.
    virtual bool Take(std::string &&text) { return Write(text); }
    // A buffer for the next statements, of at least `capacity` bytes; the bytes
    // its size may show are old ones, to be written over.
    virtual std::string Buffer(size_t capacity)
    {
        std::string b;
        b.reserve(capacity);
        return b;
    }
};

// A file the backup writes, created 0600. It is written under a temporary name
// beside its own; Close() puts it in place only when every write went through, so
// a failed, cancelled or killed run leaves an older file of that name whole. The
// writer holds a lock on its temporary file until it is put in place or removed:
// one left unlocked by a killed run is removed when the file is written again.
class TBackupFile : public TBlockSink {
public:
    TBackupFile() = default;
    ~TBackupFile() { Discard(); }
    TBackupFile(const TBackupFile &) = delete;
    TBackupFile &operator=(const TBackupFile &) = delete;
    // `durable`: when a file of that name exists, the content reaches the disk
    // before the rename (not needed for the backup's own intermediate files).
    bool Create(const std::string &path, bool durable = true);
    bool Write(const std::string &text) override;
    bool Write(const char *data, size_t size);
    // Appends the whole content of another file; false when it cannot be read or
    // not every byte was written.
    bool Append(const std::string &path);
    // Writes the pieces one after the other, around the buffer.
    bool WritePieces(const std::deque<std::string> &pieces);
    // Appends `size` bytes of the open file `in` from `from` on.
    bool AppendRange(int in, off_t from, off_t size);
    // Ends the writing; false when a write failed (the temporary file is removed then).
    bool Finish();
    // Renames the finished file over its own name.
    bool Commit();
    // Finish() and Commit(): false when a buffered write failed.
    bool Close();
    // Removes the temporary file: the name keeps what it held before.
    void Discard();
    bool IsOpen() const { return m_file != nullptr; }
    // The ScriptSum of every byte written so far, taken as they were written;
    // false when a write failed.
    bool Sum(std::string &sum);
    // The name the file is written under until it is put in place.
    const std::string &TempPath() const { return m_temp; }

private:
    // Marks the file failed; the first failure notes its file and cause.
    void Failed();

    std::FILE *m_file = nullptr;
    int m_lock = -1; // holds the temporary file's lock once m_file is closed
    bool m_failed = false;
    bool m_durable = true;
    std::string m_path;
    std::string m_temp;
    TScriptSummer m_sum; // of every byte written since Create()
};

// The folder of a database backup's two scripts, replaced whole so that the
// pair changes in one step: the new scripts are written into a work folder
// beside it ("<folder>.tmp-" and six characters), which then takes the
// folder's place by one exchange of the two names; the old pair goes after,
// and any other file of the old folder moves into the new one. A kill at any
// moment leaves the folder with the old pair or with the new. A work folder is
// locked while its backup runs; one left by a killed run goes at the next
// backup of that folder.
class TBackupFolder {
public:
    TBackupFolder() = default;
    ~TBackupFolder() { Discard(); }
    TBackupFolder(const TBackupFolder &) = delete;
    TBackupFolder &operator=(const TBackupFolder &) = delete;
    // `folder`: the backup's folder (a trailing "/" is taken off); `pair`: the
    // names of its scripts. Makes the folder when it is missing, removes what
    // killed runs of this account left, and makes the work folder. False when the folder is no
    // folder or the work folder cannot be made.
    bool Open(const std::string &folder, const std::vector<std::string> &pair);
    // The work folder, with a trailing "/".
    const std::string &Work() const { return m_workSlash; }
    // Leftovers of killed runs beside the folder that another account owns:
    // Open() leaves them as they are.
    const std::vector<std::string> &ForeignLeftovers() const { return m_foreign; }
    // The folder, with a trailing "/", as it is reached (through a link when
    // the folder is one).
    const std::string &Folder() const { return m_folderSlash; }
    // Puts the work folder in the folder's place; false when it could not (the
    // folder keeps the old pair then). The new pair is on disk before it
    // replaces an old one.
    bool Exchange();
    // After Exchange(): the old pair removed, the old folder's other files moved
    // into the new one.
    void Tidy();
    // Removes the work folder with everything in it (before Exchange()).
    void Discard();

private:
    std::string m_live;      // the folder's real path, without a trailing "/"
    std::string m_folderSlash;
    std::string m_work;      // before Exchange(): the work folder; after: the old folder
    std::string m_workSlash;
    std::vector<std::string> m_pair;
    int m_lock = -1;         // the work folder, locked
    // Without the exchange: the folder the old pair went to, locked.
    std::string m_aside;
    int m_asideLock = -1;
    bool m_exchanged = false;
    std::vector<std::string> m_foreign;
};

// Removes the temporary files of `path` ("<path>.tmp-" and six characters) that no
// running writer holds: what a killed writer left.
void RemoveLeftTemporaries(const std::string &path);
// Removes the table files of a database backup's folder that no running backup
// holds: "TAB_<n>.unl" and their temporary files.
void RemoveLeftTableFiles(const std::string &folder);

// The memory that the blocks of a backup's tables may hold while they wait for
// their place in the data script; a table that finds none left goes on in its file.
class TSpoolBudget {
public:
    explicit TSpoolBudget(size_t limit) : m_limit(limit) {}
    ~TSpoolBudget();
    TSpoolBudget(const TSpoolBudget &) = delete;
    TSpoolBudget &operator=(const TSpoolBudget &) = delete;
    bool Take(size_t bytes);
    // Take(), waiting for memory the writer gives back while WaitForWriter is
    // on (up to two seconds): a block moved into the script now (`head`) may
    // hold twice the limit, as the writer gives its memory back as it goes.
    // False: the block goes on in its file.
    bool TakeWaiting(size_t bytes, const std::atomic<bool> &head);
    void WaitForWriter(bool on);
    // Gives back the memory of pieces written out; large ones are freed on a
    // thread of their own while the next table is written.
    void Give(std::deque<std::string> &&pieces, size_t bytes);
    size_t Used() const { return m_used.load(); }
    // A buffer of at least `capacity` bytes: one given back before, whose pages
    // are there already, when one is kept; it keeps its old bytes (and size),
    // which the caller writes over.
    std::string Buffer(size_t capacity);

private:
    bool TakeUpTo(size_t bytes, size_t limit);

    const size_t m_limit;
    std::atomic<size_t> m_used{0};
    std::atomic<bool> m_waits{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_freed; // memory came back; under m_mutex
    std::deque<std::deque<std::string>> m_spent; // under m_mutex
    std::vector<std::string> m_kept;             // buffers for Buffer(); under m_mutex
    size_t m_keptBytes = 0;                      // under m_mutex
    bool m_quit = false;                         // under m_mutex
    std::thread m_releaser;
};

// The block of one table while its worker writes it: in memory while the budget
// allows, then in the table's file. The backup's writer moves the bytes into the
// data script in the order they were written, also while the worker still writes,
// so a table that waits for the ones before it costs no file of its own.
class TTableSpool : public TBlockSink {
public:
    TTableSpool(std::string file, TSpoolBudget &budget) : m_path(std::move(file)), m_budget(budget) {}
    ~TTableSpool() override;
    TTableSpool(const TTableSpool &) = delete;
    TTableSpool &operator=(const TTableSpool &) = delete;

    // The worker's side. Close() ends the writing: false when the file part
    // could not be written whole. FileFailed(): the file could not be made.
    bool Write(const std::string &text) override;
    bool Take(std::string &&text) override;
    std::string Buffer(size_t capacity) override { return m_budget.Buffer(capacity); }
    bool Close();
    bool FileFailed() const { return m_fileFailed; }
    // The writer's side: appends to `out` what is written so far; false when a
    // byte could not be read or written.
    bool MoveTo(TBackupFile &out);
    // Whether the block went on in its file when the budget ran out.
    bool Spilled();
    // The writer moves this block now.
    void SetHead() { m_head = true; }

private:
    // Opens the file the block goes on in once the memory is spent; under m_mutex.
    bool Spill();

    const std::string m_path;
    TSpoolBudget &m_budget;
    std::mutex m_mutex;
    std::deque<std::string> m_pieces; // under m_mutex
    size_t m_held = 0;                // taken from the budget; under m_mutex
    size_t m_written = 0;             // into memory; under m_mutex
    bool m_spilled = false;           // under m_mutex; set after the last piece
    std::atomic<bool> m_head{false};
    int m_reader = -1;                // set with m_spilled
    TBackupFile m_file;               // the worker's, once spilled
    bool m_fileFailed = false;        // the worker's
    off_t m_moved = 0;                // of the file; the backup's
};

// The columns a table block names: every column the server does not compute,
// INVISIBLE ones included, and for a system-versioned table its period columns
// when the server takes history rows back (`history`). No names: every column,
// unnamed (a server without generated columns).
struct TTableColumns {
    std::vector<std::string> names;
    // Per name: a FLOAT column, read as the DOUBLE of its value (see WriteTableBlock).
    std::vector<bool> floating;
    // Per name: an ENUM column, read by its index.
    std::vector<bool> enumerated;
    bool versioned = false;
    bool history = false;
    // The sequences the columns' defaults read (database as written, or empty; name).
    std::vector<std::pair<std::string, std::string>> sequences;
};
// The CREATE TABLE text with every NEXTVAL(`db`.`seq`) of database `db` as
// NEXTVAL(`seq`); string literals are left alone.
std::string WithoutOwnDatabase(std::string_view createTable, const std::string &db);
// The sequences an expression reads with NEXTVAL(): database (empty when not
// named) and name of each.
std::vector<std::pair<std::string, std::string>> DefaultSequences(std::string_view expression);
inline constexpr int kVersionInsertHistory = 1011000000;
int TableColumns(TVNTMySqlEngine &conn, const std::string &db, const std::string &table, TTableColumns &columns);

// Table block flags: the block takes its own read lock of the table (without it
// the caller's transaction gives the rows), and names the table with its database.
inline constexpr int kBlockLock = 1;
inline constexpr int kBlockQualified = 2;

// A part of a table block: the rows of a key range (`where`, a condition on the
// key's first column), with or without the block's head and foot. The parts of a
// table, written one after the other, make the block of the whole table.
struct TBlockRange {
    std::string where;
    bool head = true;
    bool foot = true;
    // The table's columns, shared by its parts: read once, by the first part's
    // worker whose transaction holds the table; every part's transaction began
    // at the same moment, so they are the columns of its rows as well.
    struct TShared {
        std::mutex mutex;
        bool read = false;
        TTableColumns columns;
    };
    std::shared_ptr<TShared> shared;
};

// Writes the table block of one table (ALTER .. DISABLE KEYS, LOCK, INSERT
// statements naming their columns, of at most `maxStatement` bytes, UNLOCK, ENABLE
// KEYS, COMMIT) with CR LF line ends to `out`, reading the rows streamed on `conn`;
// with `range`, only that part of it. `stop` is polled per row. A lost session or
// a short write is an error, never an early end.
// `defined` runs once the table's definition is held (its read lock taken, or
// the caller's transaction has met the table) and before its columns are read:
// what it reads of the table's definition agrees with the rows.
int WriteTableBlock(TVNTMySqlEngine &conn, const std::string &db, const std::string &table, TBlockSink &out,
                    size_t maxStatement, const std::atomic<bool> *stop, long long &rows, int flags,
                    const TBlockRange *range = nullptr, const std::function<int()> &defined = {});

// The key ranges a large table is read in by several workers: conditions on the
// first column of its primary key (or of a unique key of NOT NULL columns) when
// that column holds integers, about `chunkRows` rows each and at most `maxChunks`;
// the first and the last range are open, so rows outside the bounds read here are
// in them too. Empty when the table is small or has no such key.
int TableRanges(TVNTMySqlEngine &conn, const std::string &db, const std::string &table, long long chunkRows,
                int maxChunks, std::vector<std::string> &ranges);

// A data script cut into table blocks (ALTER TABLE .. DISABLE KEYS up to COMMIT,
// one statement per line end after ";") and the statements between them. False
// when a block has no COMMIT, or a part between them cannot be split.
struct TDataPart {
    bool block = false;
    size_t offset = 0; // of the part in the script
    std::vector<std::string_view> statements;
};
bool SplitDataScript(std::string_view text, std::vector<TDataPart> &parts);

// Lists the objects a backup's DDL script (and data script, when given) creates,
// per kind, each with its statement's offset as tag; `database` gets the last USE.
// `cancelled` is asked with the percent done before each statement. 0, -36 when
// cancelled, -37 when the DDL script cannot be split.
int ListBackupObjects(std::string_view ddl, const std::string_view *data, TVNTObjectLists &lists,
                      std::string &database, const std::function<bool(int)> &cancelled);

// The Aria tables of `db` (or only `table`, when given) whose PAGE_CHECKSUM came
// from the server's default: SHOW CREATE TABLE shows it, but it is not their own.
// Their CREATE TABLE goes into a script without it, so that the table made again
// takes the default of its server too.
int ImplicitPageChecksums(TVNTMySqlEngine &conn, const std::string &db, const std::string *table,
                          std::set<std::string> &tables);
// The text without the first table option `option` (with its value) after the
// column list; names, strings and comments are left alone.
std::string WithoutTableOption(std::string_view createTable, std::string_view option);

// SHOW CREATE TABLE writes ENUM and SET members and string defaults in a
// character set of three bytes at most: a character beyond it becomes "?".
// Rewrites such members and defaults of `createTable` (the table's SHOW CREATE
// TABLE text, read under TKnownSqlMode) in their exact form, read from the
// server; a column whose members or default cannot be read exactly fails with
// a text that names it.
int ExactMembersAndDefaults(TVNTMySqlEngine &conn, const std::string &db, const std::string &table,
                            std::string &createTable);
// The tables of `db` that ExactMembersAndDefaults has work for (a member or a
// default with a "?" in the catalogue's text), read in one look.
int TablesWithInexactForms(TVNTMySqlEngine &conn, const std::string &db, std::set<std::string> &tables);

// The last line of each script of a database backup, written once everything
// before it is: the backup's run (both scripts of one backup carry the same),
// which script it ends, and what the restore checks the scripts against: the
// data script's table blocks, and the backup's triggers (in the data script when
// it has one, so the DDL script alone does not show them).
struct TScriptEnd {
    bool data = false;      // the data script's line
    std::string run;        // this script's run
    std::string otherRun;   // the other script's run; "none": no data script
    long long blocks = -1;  // data script: its table blocks
    long long triggers = -1; // DDL script: the backup's triggers
    // Read: the sum the line carries, empty in the scripts of older backups,
    // which wrote none. Written: the ScriptSum of every byte before the end line,
    // which the line carries sealed with its own fields (see SealedSum).
    std::string sum;
    // Read: the line up to its sum, as it stands in the text.
    std::string fields;
    size_t at = 0; // where the end line starts in the text read
};
// A checksum of a script's bytes, as 16 hexadecimal digits: four lanes of 8-byte
// words, each step a bijection of lane and word, so any one changed word (one
// flipped byte among them) changes the sum.
std::string ScriptSum(std::string_view bytes);
// A fresh run name: 16 hexadecimal digits.
std::string NewBackupRun();
std::string ScriptEndLine(const TScriptEnd &end);
// The sum an end line carries: that of the bytes before it together with the
// line's own fields, so that neither changes unseen.
std::string SealedSum(const std::string &bodySum, std::string_view fields);
// Whether the end line's sum fits the ScriptSum of the bytes before it: sealed
// with its fields, or, as older backups wrote it, of those bytes alone.
bool ScriptSumMatches(const TScriptEnd &end, const std::string &bodySum);
// The end line of a script's text (its last line that is not blank); false when
// there is none.
bool ReadScriptEnd(std::string_view text, TScriptEnd &end);

// A name as a comment of a script shows it: back-quoted, every control
// character as \xNN and "*/" broken, so that it ends no comment and starts no line.
std::string CommentName(const std::string &name);

// The server's max_allowed_packet less a margin, capped to `cap`; kMaxStatement
// when it cannot be read.
size_t StatementLimit(TVNTMySqlEngine &conn, size_t cap = kMaxStatement);

// A backup's session reads the server's texts under an SQL mode of its own
// (none): a session or server mode such as ANSI_QUOTES or NO_BACKSLASH_ESCAPES
// would change how SHOW CREATE writes them and how values are escaped, while
// the scripts replay them under their own. `keep` holds the session's own mode
// for the span; 0 or the error of giving the known one.
inline int KnownSqlMode(TSessionKeep &keep) { return keep.Set("sql_mode", std::string()); }

// Called by the database backup between its steps ("locked": the global read
// lock is held; "workers started" and "plain tables read" under it; "stopping":
// its work is being stopped, at its end or after a failure; "accounts listed":
// the accounts are listed, their options not yet read); tests throw or act there.
void SetBackupStepHook(std::function<void(const std::string &step)> hook);
// Calls the hook; also the folder's steps without the exchange ("old pair
// aside", "first script placed").
void BackupStep(const char *step);
// A test's switch: the folder's exchange fails as on a file system without it.
bool &ExchangeRefused();

// The folder beside a backup's folder ("<folder>.tmp-" and six characters)
// that holds a whole pair of its scripts (`pair`: the data script first, the
// DDL script last), as a backup killed while putting its scripts in place
// leaves it; the newest when several do, none that a running backup holds.
// Empty when there is none. Nothing is moved.
std::string FolderWithWholePair(const std::string &folder, const std::vector<std::string> &pair);
// For a restore refused over the DDL script `ddlPath`: a sentence (with a
// leading blank) naming the folder beside its folder that holds a whole pair
// of its scripts; empty when none does.
std::string WholePairNote(TVNTMySql &conn, const std::string &ddlPath);

} // namespace mybackup
} // namespace vnt
