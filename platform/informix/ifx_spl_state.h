// What a connection keeps for its routines: parsed forms, translated
// statements, session globals, trace file, functions registered on its handle.
#pragma once

#include "ifx_spl.h"
#include "ifx_spl_ast.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace vntifx {

// A statement of a routine, translated once; prepared handles are reused.
struct Compiled {
    ~Compiled();
    std::shared_ptr<const spl::Routine> owner; // keeps the text the key points into
    Translation tr;
    std::vector<spl::VarRef> params;
    std::vector<sqlite3_stmt *> pool;
    bool dead = false;                          // dropped from the cache while in use
};

struct SplState {
    ~SplState();
    void Reset();
    void DropCompiled()
    {
        for (auto &entry : compiled) entry.second->dead = true;
        compiled.clear();
    }

    sqlite3 *db = nullptr;
    struct Cached {
        uint64_t epoch;
        std::shared_ptr<const spl::Routine> routine;
    };
    std::map<int64_t, Cached> routines;               // by procid
    std::map<const void *, std::shared_ptr<Compiled>> compiled;
    std::map<std::string, SplValue> globals;           // DEFINE GLOBAL, per session
    std::set<std::string> functions;                    // names registered as SQL functions
    std::map<std::string, std::string> callTables;      // call table -> signature it was made for
    uint64_t fnEpoch = 0;
    sqlite3 *moduleDb = nullptr;
    std::shared_ptr<void> triggers;                     // the database's triggers (ifx_spl_trigger.cpp)
    struct PendingCall {
        std::string table;
        std::vector<SplValue> args;
        std::vector<std::vector<SplValue>> rows;
    };
    std::vector<PendingCall> pendingCalls;              // calls run before their statement stepped
    int depth = 0;
    int blocks = 0;                                     // blocks running, those of nested calls included
    bool traceOn = false;
    std::string traceFile;
};

// A routine's catalogue row.
struct RoutineRow {
    int64_t procid = 0;
    std::string owner;
    char mode = 'O';
    int numargs = 0;
};

SplState &StateOf(Connection &c);
// Finds a routine by name, argument count and (among routines of one name)
// the kinds of the arguments, and gives its parsed form. 0 or a code.
int LoadRoutine(Connection &c, const std::string &name, int nargs, RoutineRow &row,
                std::shared_ptr<const spl::Routine> &out, const std::string &kinds = std::string());
// Counter of routine changes in this process.
uint64_t SplEpoch();
// The file a routine's SET DEBUG FILE names, inside the server's host area. 0 or a code.
int DebugFilePath(const Connection &c, const std::string &path, std::string &full);
// Runs a parsed routine that has no catalogue row (a trigger's actions).
int RunParsedRoutine(Connection &c, const std::shared_ptr<const spl::Routine> &r, const std::vector<SplValue> &args,
                     std::vector<std::vector<SplValue>> &rows);
void RegisterTriggerFunction(sqlite3 *db, Connection &c);
SplValue FromSqlite(sqlite3_value *v);

} // namespace vntifx
