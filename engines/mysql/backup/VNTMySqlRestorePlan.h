#pragma once
// The restore's first two phases, before anything on the server changes: both
// scripts are read whole and checked (end lines, checksums, every statement
// split, none larger than the server takes; the data script's whole pass may
// go on beside the scratch's load, joined before the swap), then what the
// restore would change is held against what the server holds.
#include "core/interfaces/VNTIntfDB.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vnt {

class TVNTMySql;

namespace myrestore {

class TDataScriptReader;
struct TScriptPart;
class TDataScriptProof;

// The scratch database a restore builds in beside its target: this prefix and
// a fresh run name.
inline constexpr std::string_view kScratchPrefix = "#vnt_restore#";
// The database the tables a swap replaced are kept in until they are dropped:
// this prefix and the scratch's run name.
inline constexpr std::string_view kAsidePrefix = "#vnt_aside#";

// What the check learned of a backup.
struct TBackupFacts {
    std::string ddlPath, dataPath;
    bool withData = false;
    // Both scripts end with this program's end lines; false for a file written
    // by another tool, restored only when the user agreed.
    bool ownEndLines = true;
    mybackup::TScriptEnd ddlEnd, dataEnd;
    // The backup's objects (its triggers from both scripts) and the database its
    // USE names.
    TVNTObjectLists inBackup;
    std::string database;
    // Each trigger of the backup with its table.
    std::map<std::string, std::string> triggerTable;
    // The data script's parts as the check read them, each block with the places
    // of its statements, for the load; none when they were too many to keep (a
    // script of very many small statements is read again as it loads).
    std::shared_ptr<std::deque<TScriptPart>> dataParts;
    // The data script as the check opened and read it, held for the run.
    std::shared_ptr<TDataScriptReader> dataFile;
    // The pass that proves the data script whole, still running beside the
    // load; none when the check read the script whole before the plan.
    std::shared_ptr<TDataScriptProof> proof;
};

// A refusal found where no session may be asked for its text: the text's id
// and the values it is filled with.
struct TCheckRefusal {
    int text = 0; // 0: none
    std::vector<std::string> values;
};

// The data script's whole pass (its sum, every statement split and within the
// server's packet limit, its block count, and the objects between its blocks),
// on a thread of its own while the scratch loads: nothing it reads decides the
// plan but what the check found before from the script's ends, which it
// proves the same. Join() is the only way to its result.
class TDataScriptProof {
public:
    TDataScriptProof(std::shared_ptr<TDataScriptReader> file, TBackupFacts facts, uint64_t packet);
    ~TDataScriptProof();
    TDataScriptProof(const TDataScriptProof &) = delete;
    TDataScriptProof &operator=(const TDataScriptProof &) = delete;
    // Ends the pass early (the restore stopped) and waits for its thread.
    void Stop();
    // Waits for the pass: empty when the script is whole and holds what
    // `planned` was made from, else the text that refuses the restore.
    std::string Join(TVNTMySql &conn, const TBackupFacts &planned);

private:
    std::shared_ptr<TDataScriptReader> m_file;
    TBackupFacts m_facts; // the pass's own, held against the plan's at the join
    uint64_t m_packet;
    std::atomic<bool> m_stop{false};
    TCheckRefusal m_refusal; // the thread's until it is joined
    std::thread m_thread;    // last: it starts once the rest is made
};

// Reads both scripts whole, or, for a summed data script of this program
// restored through a scratch, its two ends and leaves the whole pass running
// in `facts.proof`, which the run joins before its first change of the
// target. Empty when the restore may go on; else the text that refuses it
// (the user's language), nothing having changed.
std::string CheckBackup(TVNTMySql &conn, std::string_view ddl, const TBackupOptions &options, TBackupFacts &facts);

// The objects of the backup's database on the server that the backup does not
// hold, each named with its kind (and a table with its rows): what dropping
// the whole database would lose. A trigger of a table the backup holds goes
// with that table in any case: it is said so, and (trigger, table) is added
// to `withTable`.
std::vector<std::string> ObjectsNotInBackup(TVNTMySql &conn, const TBackupFacts &facts,
                                            std::vector<std::pair<std::string, std::string>> *withTable = nullptr);

// Whether a trigger statement of the backup runs: its kind and name are chosen,
// or it belongs to a chosen table that the restore drops and makes again
// (a table's triggers go and come with it).
bool TriggerFollowsTable(const TBackupFacts &facts, const std::string &trigger, const TVNTObjectLists &lists,
                         const TBackupOptions &options);

} // namespace myrestore
} // namespace vnt
