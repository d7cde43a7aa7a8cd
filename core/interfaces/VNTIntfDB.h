#pragma once
// Records and small types shared across the engine contract: result tables, column
// and filter records, the queued error, event signatures and the result codes.
#include "core/VNTStringList.h"
#include "core/interfaces/VNTIntfFwd.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vnt {

// Result codes of the contract. Other positive values are server error numbers or
// engine codes, small negative values engine codes.
namespace rc {
inline constexpr int Ok = 0;
inline constexpr int NoCreateDBDialog = 2;
inline constexpr int NoTransaction = 3;
inline constexpr int NotSupported = 4;
inline constexpr int ChangeNotPossible = 5;
inline constexpr int WrongColumnType = 6;
inline constexpr int Cancelled = 7;
inline constexpr int NotConnected = 20;
inline constexpr int NotConnectedNeg = -20;
inline constexpr int NoMoreRows = 100;
} // namespace rc

// Connection states.
enum : std::uint8_t {
    csDisconnected = 0,
    csConnecting = 1,
    csConnected = 2,
    csDisconnecting = 3,
};

// Object kind keys.
namespace kind {
inline constexpr const char *Tabelle = "Tabelle";
inline constexpr const char *View = "View";
inline constexpr const char *Feld = "Feld";
inline constexpr const char *Index = "Index";
inline constexpr const char *IndexCol = "Index_Col";
inline constexpr const char *Constraint = "Constraint";
inline constexpr const char *FuncProc = "Func_Proc";
inline constexpr const char *ProcProc = "Proc_Proc";
inline constexpr const char *Sequence = "Sequence";
inline constexpr const char *Synonym = "Synonym";
inline constexpr const char *Trigger = "Trigger";
inline constexpr const char *User = "User";
inline constexpr const char *Einstellungen = "Einstellungen";
inline constexpr const char *Eigenschaft = "Eigenschaft";
inline constexpr const char *DBSchema = "DBSchema";
inline constexpr const char *DBEngine = "DBEngine";
inline constexpr const char *DBEvent = "DBEvent";
inline constexpr const char *DBPlugIn = "DBPlugIn";
inline constexpr const char *DBType = "DBType";
inline constexpr const char *Language = "Language";
inline constexpr const char *Global = "Global";
} // namespace kind

// One row of a result held in memory, one text per column; a whole result.
using TDataRow = std::vector<std::string>;
using TData = std::vector<TDataRow>;

// Integer lists of the contract (type codes, positions, offsets).
using TIntVector = std::vector<int>;

// Opaque handle of an engine-owned prepared statement.
using TVNTStmtHandle = void *;

// Id of a thread as the error queue records it.
using TVNTThreadId = std::uint64_t;
// The calling thread's id (the kernel's thread id).
TVNTThreadId VNTCurrentThreadId();

class TColInfo {
public:
    std::string Name;
    std::string Type;
    int Size = 0;

    void Clear()
    {
        Name.clear();
        Type.clear();
        Size = 0;
    }
};

// One line of a filter built in the filter dialog.
class TVNTFilterData {
public:
    // Positions in the operator list.
    enum : int {
        opEqual = 0,
        opLike,
        opMatches,
        opLess,
        opLessEqual,
        opNotEqual,
        opGreaterEqual,
        opGreater,
        opIn,
        opBetween,
        opNotIn,
        opNotBetween,
        opIsNull,
        opIsNotNull,
    };

    std::string Field;
    int OpIndex = 0;
    std::string Operation;
    std::string Value1;
    std::string Value2;
    std::string Link; // "AND" / "OR"; empty on the first line
    std::string Table;
    int FieldType = 0;
};

// One queued error of the error queue.
class TErrorObj {
public:
    int ErrorNo = 0;
    int SecCode = 0;
    int Position = 0;
    std::string Text;
    TVNTThreadId ThreadId = 0;
    bool Delivered = false;
};

// Raised inside engine code to abandon an operation.
class EInternal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Events; an empty one is not called.
using TVNTConnEvent = std::function<void(IVNTConnection *conn)>;
using TVNTStmtEvent = std::function<void(IVNTConnection *conn, int stmtKind, int objId, const std::string &text)>;
using TVNTMsgEvent = std::function<void(IVNTConnection *conn, const std::string &text)>;
using TVNTErrorEvent = std::function<void(IVNTDBError *queue, TVNTThreadId threadId, int errorNo, int secCode,
                                          int position, const std::string &text)>;

// Progress of long operations: set `cancel` to stop; a percent of 0 only asks whether
// to cancel. `tag` is the caller's value handed back unchanged.
using TVNTProgressEvent = std::function<void(bool &cancel, std::intptr_t tag, int percent)>;
// One fetched row's column texts and NULL flags (1 for NULL), `failed` when a value
// could not be read; answers whether to read on.
using TVNTRowTaker = std::function<bool(const std::string_view *values, const std::uint8_t *nulls, bool failed)>;

// What a script's split learnt of one statement, handed to the engine with it so
// that it does not read the text again. `Known` false: the engine reads it itself.
struct TVNTStatementKind {
    bool Known = false;
    int Kind = 0;             // the engine's statement kind; 0 not classified
    bool NoResultSet = false; // one write that cannot give a result set
};

// Polled by the engine while a statement runs (armed with BreakCallBack); it may
// cancel the statement through BreakSQL.
using TVNTBreakEvent = std::function<void(std::intptr_t value)>;

// The create callback of the create-database dialog: KEY=value lines -> result.
using TVNTCreateDBEvent = std::function<int(const TStringList &params)>;

// The choices of a database backup or restore as they travel from the dialogs to
// the engines. The contract's calls and the job text carry them as two words
// (options, kinds); these are their bits, named here and nowhere else.
struct TBackupOptions {
    enum TKind : std::uint16_t {
        Tables = 0x0001,
        Views = 0x0002,
        Functions = 0x0004,
        Procedures = 0x0008,
        Triggers = 0x0010,
        Sequences = 0x0020,
        Synonyms = 0x0040,
        Events = 0x0100,
    };
    enum TOption : std::uint32_t {
        OptWithData = 0x0001,
        OptDrops = 0x0002,
        // One bit, read per operation. Backup: account password hashes go into
        // the script. Restore: a failed restore keeps the database it made.
        OptPasswordHashes = 0x0004,
        // Restore: the user agreed to drop the whole database although the server
        // holds objects the backup does not.
        OptDropDatabase = 0x0010,
        // Restore: the user agreed to restore a file whose completeness cannot be
        // checked (it was not written by this program's backup).
        OptUncheckedFile = 0x0020,
        // Restore: the user agreed to restore in place, without the scratch
        // database the restore is built in otherwise (the server refused one).
        OptInPlace = 0x0040,
    };

    bool WithData = false;
    bool Drops = false;
    bool PasswordHashes = false; // backups
    bool KeepOnFailure = false;  // restores
    bool DropDatabase = false;
    bool UncheckedFile = false;
    bool InPlace = false;
    std::uint16_t Kinds = 0;

    bool Has(TKind kind) const { return (Kinds & kind) != 0; }
    void Set(TKind kind, bool on) { Kinds = on ? std::uint16_t(Kinds | kind) : std::uint16_t(Kinds & ~kind); }

    static TBackupOptions FromWords(std::uint32_t options, std::uint32_t kinds)
    {
        TBackupOptions o;
        o.WithData = options & OptWithData;
        o.Drops = options & OptDrops;
        o.PasswordHashes = o.KeepOnFailure = options & OptPasswordHashes;
        o.DropDatabase = options & OptDropDatabase;
        o.UncheckedFile = options & OptUncheckedFile;
        o.InPlace = options & OptInPlace;
        o.Kinds = static_cast<std::uint16_t>(kinds & 0xFFFF);
        return o;
    }
    std::uint32_t OptionWord() const
    {
        return (WithData ? OptWithData : 0u) | (Drops ? OptDrops : 0u) | (PasswordHashes || KeepOnFailure ? OptPasswordHashes : 0u) |
               (DropDatabase ? OptDropDatabase : 0u) | (UncheckedFile ? OptUncheckedFile : 0u) |
               (InPlace ? OptInPlace : 0u);
    }
    std::uint32_t KindWord() const { return Kinds; }
    bool operator==(const TBackupOptions &) const = default;
};

// Name lists of a database backup or restore, per object kind.
struct TVNTObjectLists {
    TStringList Tables;
    TStringList Views;
    TStringList Functions;
    TStringList Procedures;
    TStringList Triggers;
    TStringList Sequences;
    TStringList Synonyms;
    TStringList Events;
    // Only read from and written to by restores.
    TStringList Indexes;
    TStringList Grants;
    TStringList Alters;
    // Set by ProcessBackupFile: the backup's tables come with unload files, and with
    // drop statements; the restore offers loading the data and dropping only then.
    bool TablesWithData = false;
    bool TablesWithDrops = false;
    // Set by ProcessBackupFile: the file carries no end mark of this program's
    // backup, so its completeness cannot be checked; the restore asks first.
    bool UncheckedFile = false;
    // Set by ProcessBackupFile: the objects of the backup's database on the
    // server that the backup does not hold (what dropping the database loses).
    TStringList NotInBackup;
    // Set by ProcessBackupFile: why the server refuses the restore a scratch
    // database to build in (empty: it takes one); the restore then goes in
    // place only when the user agrees.
    std::string NoScratch;

    void Clear()
    {
        for (TStringList *l : {&Tables, &Views, &Functions, &Procedures, &Triggers, &Sequences, &Synonyms, &Events,
                               &Indexes, &Grants, &Alters, &NotInBackup})
            l->Clear();
        TablesWithData = TablesWithDrops = UncheckedFile = false;
        NoScratch.clear();
    }
};

// Maps the main window's node-kind code to the object-type number of the server
// statistics; 0 for every value not in the table.
int ObjArt2ObjType(std::uint32_t kindBits);

} // namespace vnt
