#pragma once
// One restore of a database backup, as an object whose state is its members
// and whose phases are its methods:
// - Check reads both scripts whole and verifies them, then holds the server
//   against the backup;
// - Plan keeps the session's own settings, names the scratch database the
//   backup is built in beside the target (in place only where the user
//   agreed), writes the marker and makes the scratch;
// - Build streams both scripts into the scratch, the data script's table
//   blocks loaded in parallel by workers, with the checks as they load;
// - Swap first refuses while a killed restore of the target left a journal
//   the connect has not resolved, tries in the scratch what the swap will need (the
//   foreign keys that are pointed at the new tables) and checks that every
//   live object it may drop can be made again by this account; then puts the
//   chosen tables in the target with one RENAME TABLE, makes the views,
//   routines and triggers there short of the point of no return, and the
//   events and grants past it. Each step is in the marker's journal, with its
//   way back, before it is made;
// - Finish (also when an exception leaves Run) has a failed run's journal read
//   by the same reader: short of the point of no return the swap is undone,
//   past it finished, the rest named with the marker that keeps its text; it
//   drops the scratch database, gives the session its own settings back and
//   tells, from the journal's state, what a stopped restore had changed. The
//   marker is removed only when its journal leaves nothing.
#include "core/interfaces/VNTIntfDB.h"
#include "engines/mysql/backup/VNTMySqlRestoreChoice.h"
#include "engines/mysql/backup/VNTMySqlRestoreLoad.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"
#include "engines/mysql/backup/VNTMySqlRestorePlan.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"
#include "engines/mysql/parser/VNTMySqlParser.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vnt {

class TVNTMySql;
class TMySqlWorkerPool;

namespace myrestore {

// What the caller asks of a restore.
struct TRestoreRequest {
    std::string file; // the DDL script
    TVNTObjectLists lists;
    TBackupOptions options;
    int threadCount = 0;
    TVNTProgressEvent progress;
    std::intptr_t tag = 0;
    std::string server; // host:port as the definition names it, for the marker's messages
    std::string target; // the database the caller names (empty: the backup's own)
};

// Points of the swap where a test may act on the restore's session (kill it,
// change the server) or fail the step with a code of its own (non-zero).
// TriggerDrop comes before each drop of a replaced table's trigger, LastDrop
// before each drop of what a restore of the whole database does not keep,
// Make before each statement of a view, routine or trigger made in the
// target short of the point of no return.
enum class TSwapPoint { Renamed, Repoint, Later, TriggerDrop, LastDrop, Make };
using TSwapFault = std::function<int(TSwapPoint, TVNTMySql &, const std::string &statement)>;
TSwapFault &SwapFault();

class TMySqlRestoreRun {
public:
    // `conn` has a session and its client library.
    TMySqlRestoreRun(TVNTMySql &conn, TRestoreRequest request);
    ~TMySqlRestoreRun();
    TMySqlRestoreRun(const TMySqlRestoreRun &) = delete;
    TMySqlRestoreRun &operator=(const TMySqlRestoreRun &) = delete;

    // Runs the phases; 0 or the engine code of the failure, whose text tells
    // what the restore had changed by then.
    int Run();

private:
    int Check();
    // Waits for the pass that proves the data script whole where it runs
    // beside the build: a failure of the run takes its refusal, a stopped run
    // ends it; 0 or the refusal, made before the target's first change.
    int AwaitProof(int result);
    int Plan();
    int Build();
    int Swap();
    void Finish(int result);
    // Ends the data phase's scan and workers.
    void StopBuild();

    // Swap: what it moves and makes again, read before the first change.
    struct TSwapPlan;
    int ReadSwap(TSwapPlan &plan);
    // ReadSwap's steps, in their order: the tables the swap moves, those the
    // whole database puts aside, the keys it points at the target, the
    // triggers it drops, then (after ReadKept) the sequence defaults and the
    // whole database's routines and events.
    int ReadSwapTables(TSwapPlan &plan);
    int ReadWholeTables(TSwapPlan &plan);
    int ReadRepoints(TSwapPlan &plan);
    void AddRepoint(TSwapPlan &plan, const TDataRow &key, const std::string &columns, const std::string &referred);
    int ReadSwapTriggers(TSwapPlan &plan);
    int ReadSequenceDefaults(TSwapPlan &plan);
    int ReadWholeRoutines(TSwapPlan &plan);
    // The exact text of the live objects the swap may drop, into `plan.kept`.
    int ReadKept(TSwapPlan &plan);
    // ReadKept's steps: what it keeps, their texts, the triggers' places.
    int ListKept(const TSwapPlan &plan, std::vector<std::array<std::string, 4>> &wanted);
    int ReadKeptTexts(TSwapPlan &plan, const std::vector<std::array<std::string, 4>> &wanted);
    int ReadTriggerNeighbours(TSwapPlan &plan);
    // Tries the foreign keys the swap will point at the new tables on empty
    // copies in the scratch; 0 or the refusal.
    int TryKeys(const TSwapPlan &plan);
    // The grants the target will receive on routines name routines it will
    // have; 0 or the refusal.
    int CheckGrants();
    // The session holds the rights the swap's steps need: every live object
    // it may drop can be made again by this account, its rename and the
    // journal's identities can be made and read; 0 or the refusal naming
    // the objects and rights.
    int CheckRights(const TSwapPlan &plan);
    // The identities of the tables the swap moves, for the journal; 0 or the
    // refusal.
    int ReadIdentities(TSwapPlan &plan);
    // The rights held on the routines and views in `plan.kept`.
    int ReadRights(TSwapPlan &plan);
    // The swap's step `statement` on the restore's session, or the test's fault.
    int SwapStep(TSwapPoint point, const std::string &statement);
    // The test's fault at `point` alone (0 without one).
    int SwapFaultAt(TSwapPoint point, const std::string &statement);
    // The journal: `steps` written to the marker and synced before the first
    // of them is made (0, or the failure: then none may be made); step
    // `index` made.
    int Step(std::vector<mybackup::TJournalStep> steps);
    void Done(size_t index);
    // After the rename: the keys and sequence defaults `plan.repoint` points
    // at the target's tables.
    int PointKeys(const TSwapPlan &plan);
    // After the keys: the views, routines and triggers made once, in the
    // target, short of the point of no return (see Swap); 0 or the failure.
    int MakeObjects(const TSwapPlan &plan, std::vector<mybackup::TJournalStep> steps);
    // 0, or the refusal naming a journal a killed restore of this target left
    // that still has something to undo or finish.
    int RefuseLeft();

    // Build: the DDL script's statements, then the data script's.
    int BuildDdl();
    int BuildData();
    // A chosen statement of either script on its way to the scratch.
    int BuildStatement(int kind, const std::string &text);
    // The build made `name` of statement kind `kind` in the scratch: the
    // journal knows it as the run's.
    void NoteMade(int kind, const std::string &name);
    // A chosen statement run in place, with the journal told what it changed.
    int RunInPlace(int kind, const std::string &text);
    // Runs a statement on the restore's own session, after the settings held
    // back; a session the client library made again meanwhile stops the
    // restore.
    int RunHere(const std::string &text);
    // The statement alone, what is held back left as it is.
    int RunNow(const std::string &text);
    // The journal told what a statement the run made changed.
    void Told(int kind, const std::string &text);
    // A statement of the script that only sets the session: held back, to go
    // with the ones beside it in one round trip before the next statement.
    int SetHere(const std::string &text) { return Hold(false, text, kNoStep, 0); }
    // A statement held back to go with the others of its sort beside it in one
    // round trip: settings, or (`grant`) grants after the point of no return,
    // whose journal step `step` (of statement kind `kind`) is marked made once
    // it went.
    int Hold(bool grant, const std::string &text, size_t step, int kind);
    // What is held back, sent now in its order; 0 or the failure.
    int FlushHeld();
    static constexpr size_t kNoStep = static_cast<size_t>(-1);
    // " CHARACTER SET ... COLLATE ..." of the backup's CREATE DATABASE, or empty.
    std::string BackupDatabaseOptions();
    // The text of a trigger the backup lacks that goes with its replaced table.
    std::string GoingTriggerText(const std::string &trigger, const std::string &table);
    // A statement of the scratch's build with the backup's database in its
    // head (a trigger's name and table, the object or table it changes)
    // named as the scratch: 0, or the refusal of one that would change
    // another database; `map` false: checked only.
    int InScratch(int kind, std::string &text, bool map = true);
    // Fails the run with `code` and `text`, which the server did not say.
    int OwnRefusal(int code, const std::string &text);
    // The marker as `m_markerInfo` holds it.
    int WriteMarker();
    // Tells the progress; true when the user stopped the restore.
    bool Poll(int position);
    // The data phase's own progress position.
    int Position() const;
    // The data phase: starts the workers at the first part of the data script.
    void StartWorkers(const std::string &outside);
    // A worker with nothing to do helps the block with the most INSERTs waiting
    // (asked with the feed lock held).
    std::shared_ptr<TBlockFeed> HelpWanted();
    void Help();
    // Waits until the blocks handed out have loaded; 0 or the failure.
    int WaitForBlocks();
    // Hands a table block to the workers, or counts it as done.
    int TakeBlock(const TScriptPart &part);

    // The data phase counts in steps of 64 KiB of its script, about one INSERT each.
    static constexpr uint64_t kDataStep = 65536;

    TVNTMySql &m_conn;
    const TRestoreRequest m_request;
    const TBackupOptions &m_opt;
    const TVNTObjectLists &m_lists;

    TRestoreJournal m_journal;
    mybackup::TRestoreMarker m_marker;
    mybackup::TRestoreMarkerInfo m_markerInfo;
    std::string m_changes; // what the restore is to change, for the marker
    std::set<std::string> m_transactional; // the tables with transactions, once the DDL made them
    // The session's own settings, put back when the run ends.
    std::unique_ptr<TSessionKeep> m_sessionKeep, m_lockWaitsKeep;

    // Check: the scripts and what they hold.
    TScriptText m_ddlFile;
    TBackupFacts m_facts;
    TDataScriptReader m_dataFile;
    // The database's own drop runs (after the swap: what the backup lacks goes).
    bool m_wholeDatabase = false;

    // Plan: the target, and the database the backup is built in beside it
    // (empty: in place), whether it was made; the session's database before.
    std::string m_target;
    bool m_targetExists = false;
    std::string m_scratch;
    bool m_scratchMade = false;
    std::string m_homeDb;
    // The database the replaced tables go aside to in the swap (what it
    // holds and what the swap changed is in the marker's journal).
    std::string m_asideDb;
    bool m_finished = false;
    unsigned long m_sessionId = 0;
    TMySqlScriptParser m_ddl;
    int m_ddlCount = 0;
    int m_total = 1; // progress steps of both scripts

    // Build.
    TMySqlParser m_parser;
    TMySqlAnalyser m_analyser;
    // Statements made in the target after the rename, in the script's
    // order: views, routines and triggers (and the database's options they
    // are made under) short of the point of no return, the rest, proven in
    // the scratch, after it.
    std::vector<std::pair<int, std::string>> m_later;
    // The statements Hold held back, apart by ";", their count and sort, and
    // the grants' journal steps with their texts.
    std::string m_held;
    int m_heldCount = 0;
    bool m_heldGrants = false;
    std::vector<std::pair<size_t, std::pair<int, std::string>>> m_heldSteps;
    // The routines and views the backup makes, as (PROCEDURE, FUNCTION or
    // VIEW, name; a routine's folded).
    std::set<std::pair<std::string, std::string>> m_backupObjects;
    std::string m_createTarget;
    std::set<std::string> m_scratchTables;

    // The data phase. What the workers' jobs use stands before the pool: the
    // pool goes first, its workers ended.
    std::atomic<uint64_t> m_doneBytes{0};
    std::mutex m_feedLock;
    std::condition_variable m_feedCv;
    std::unique_ptr<TScriptScan> m_scan;
    TDataLoad m_load;
    int m_workers = 1;
    int m_jobsEnded = 0; // under the feed lock
    long long m_blocksSeen = 0;
    std::vector<std::shared_ptr<TBlockFeed>> m_feeds;
    std::set<std::string> m_innodb; // the tables of the database with transactions
    bool m_innodbRead = false;
    // The tables versioned by transaction id, with their period columns.
    std::map<std::string, std::pair<std::string, std::string>> m_byTransaction;
    bool m_byTransactionRead = false;
    // The tables whose lock waits for other blocks' sessions, or theirs for
    // it: those of a foreign key, on either side, within the database, and
    // the sequences (a table's defaults read them).
    std::set<std::string> m_related;
    std::unique_ptr<TMySqlWorkerPool> m_pool;
};

} // namespace myrestore
} // namespace vnt
