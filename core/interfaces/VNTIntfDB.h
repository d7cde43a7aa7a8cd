#pragma once
// Records and small types shared across the engine contract: result tables, column
// and filter records, the queued error, event signatures and the result codes.
#include "core/VNTStringList.h"
#include "core/interfaces/VNTIntfFwd.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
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

// Polled by the engine while a statement runs (armed with BreakCallBack); it may
// cancel the statement through BreakSQL.
using TVNTBreakEvent = std::function<void(std::intptr_t value)>;

// The create callback of the create-database dialog: KEY=value lines -> result.
using TVNTCreateDBEvent = std::function<int(const TStringList &params)>;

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

    void Clear()
    {
        for (TStringList *l : {&Tables, &Views, &Functions, &Procedures, &Triggers, &Sequences, &Synonyms, &Events,
                               &Indexes, &Grants, &Alters})
            l->Clear();
        TablesWithData = TablesWithDrops = false;
    }
};

// Maps the main window's node-kind code to the object-type number of the server
// statistics; 0 for every value not in the table.
int ObjArt2ObjType(std::uint32_t kindBits);

} // namespace vnt
