#pragma once
// The trace a restore leaves while it changes a server: a file in the per-user
// data folder, written before the first change and removed at the end once
// everything it names is gone from the server (kept where a database of the
// restore stays). One that is still there at the next connect belongs to a
// restore that was killed or left something: the connect names its database,
// its backup and what may be incomplete.
#include "core/interfaces/VNTIntfDB.h"

#include <array>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vnt {
class TVNTMySql;
}

namespace vnt::mybackup {

// A live object a restore may drop or rename away, with its exact text as the
// server shows it (read with the results unconverted: the text's bytes are in
// the object's own client character set) and the settings it was made under.
struct TKeptObject {
    std::string kind;     // TRIGGER, VIEW, PROCEDURE, FUNCTION, EVENT or FOREIGN KEY
    std::string database; // where it stands (a key: its table's database)
    std::string name;
    std::string table;    // a trigger's or a key's table
    std::string refers;   // a key: the database of the table it is to refer to
    std::string sqlMode, charset, collation, timeZone;
    std::string text;     // SHOW CREATE's statement; a key: its ALTER TABLE ... ADD CONSTRAINT
    // A routine's or view's rights, as GRANT statements: dropping the object
    // revokes them, making it again does not give them back.
    std::vector<std::string> grants;
};

// One step of a restore's journal: written and synced before it is made,
// marked done after. What it changes and its way back:
// - aside: the database the replaced tables go to is made (`object.database`);
// - drop: a live object is dropped (`object`: its text and rights);
// - keydrop, keyadd: a foreign key of a table the restore keeps is dropped,
//   added again pointing at the target (`object.text` puts it back as it
//   was, `forward` as the restore points it);
// - rename: one RENAME TABLE (`renames`: from database and table, to database
//   and table);
// - noreturn: the run passed its point of no return: what it changed stays,
//   and is finished instead of undone.
struct TJournalStep {
    std::string op;
    TKeptObject object;
    std::string forward;
    // A drop that stays once the run passed its point of no return: a trigger
    // of a table put aside, an object the backup lacks.
    bool stays = false;
    std::vector<std::array<std::string, 4>> renames;
    bool done = false;
};

struct TRestoreMarkerInfo {
    std::string server;   // host:port as the definition names it
    std::string database; // the database restored into
    std::string backup;   // the backup's DDL script
    std::string started;  // when the restore began (UTC, ISO 8601)
    std::string changes;  // what it was to change
    // The run's scratch and aside databases (empty until it names them).
    std::string scratch, aside;
    // The journal of the swap's steps, in the order they were made.
    std::vector<TJournalStep> steps;
    // What a marker of an older version kept (read, never written).
    std::vector<TKeptObject> kept;
    std::string path;     // where the marker was read from (not written)
};

// The folder the markers go to: "Restores" in the per-user data folder.
std::string RestoreMarkerFolder();

class TRestoreMarker {
public:
    TRestoreMarker() = default;
    ~TRestoreMarker() { Remove(); }
    TRestoreMarker(const TRestoreMarker &) = delete;
    TRestoreMarker &operator=(const TRestoreMarker &) = delete;
    // Writes the marker whole (in place of the one written before) and holds its
    // lock while the restore runs; false when it cannot be written (Error() says
    // why; a marker written before stays).
    bool Write(const TRestoreMarkerInfo &info);
    // Appends the journal's step `index` to the marker and syncs it: false
    // (Error() says why) when it is not on disk, and the step must not be made.
    bool AppendStep(const TJournalStep &step, size_t index);
    // The step `index` was made (not synced: a reader that misses it finds
    // the step's change on the server).
    void MarkDone(size_t index);
    const std::string &Error() const { return m_error; }
    // The restore ended and left nothing on the server.
    void Remove();
    // The restore ended and left a database of its own on the server: the
    // marker stays for the next connect, no longer held by this process.
    void Keep();
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
    std::string m_error;
    int m_fd = -1;
};

// What a restore is to change, for its marker: the whole database ("die ganze
// Datenbank ..."), or per chosen kind its objects ("alle" for an empty list).
std::string RestoreChangesText(TVNTMySql &conn, const TBackupOptions &opt, const TVNTObjectLists &lists,
                               bool wholeDatabase, bool withData);

// The markers of `server` that no running restore holds: what killed restores
// left. Each is removed once read (`take`), so it is told once, unless `stays`
// answers true for it.
std::vector<TRestoreMarkerInfo> LeftRestoreMarkers(const std::string &server, bool take = true,
                                                   const std::function<bool(const TRestoreMarkerInfo &)> &stays = {});
// The kept objects that are not on the server as they were kept: a routine,
// view, event or trigger of that name missing, a key missing or referring to
// another database than the one it is to refer to. A session that cannot
// answer counts every one as missing.
std::vector<TKeptObject> MissingKeptObjects(TVNTMySql &conn, const std::vector<TKeptObject> &kept);
// Makes a kept object again under its own settings, and gives back its
// rights (the session's SQL mode, character set, time zone and database are
// put back after).
int RemakeKeptObject(TVNTMySql &conn, const TKeptObject &object);
// Gives an object that stands its kept rights again; 0 or the first refusal.
int RegrantKeptObject(TVNTMySql &conn, const TKeptObject &object);

// What the reader of a journal found, or made of it.
struct TJournalOutcome {
    bool renamed = false;     // the run's rename took place
    bool swappedBack = false; // ... and was undone whole
    bool asideStands = false; // the replaced tables stand in the aside database
    bool pending = false;     // (read only) something the next restore of the target undoes or finishes
    std::vector<TKeptObject> named;     // not as they were: their text stays in the marker
    std::vector<std::string> databases; // the run's databases still on the server
    bool Resolved() const { return !asideStands && !pending && named.empty() && databases.empty(); }
};
// The one reader of a restore's journal, for the run's own failure, for the
// next restore of its target and for every connect. From the journal alone:
// a run that had not passed its point of no return is undone (the rename
// back, keys as they were, dropped objects made again with their rights),
// one that had is finished (keys pointed at the target, objects that are to
// stand made again); what cannot be is named. `act` false only reads the
// server and tells what an act would do (`pending`). `probe`: a database the
// reader may try a key in before a live key is dropped for it (none: a key
// that stands is not replaced). `seen` holds the objects a newer journal
// handled: each object is handled once, by the newest journal naming it.
TJournalOutcome ReadJournal(TVNTMySql &conn, const TRestoreMarkerInfo &journal, bool act, const std::string &probe,
                            std::set<std::string> *seen = nullptr);
// "TRIGGER `d`.`t`, ..." for the messages.
std::string KeptObjectNames(TVNTMySql &conn, const std::vector<TKeptObject> &objects);
// Every marker of `server` that no running restore holds, named at the connect
// from what ReadJournal finds (changing nothing): a marker whose journal
// leaves something to undo, finish or name stays, its objects named at every
// connect with the file that keeps their text; the others are named once and
// removed.
void NameLeftRestores(TVNTMySql &conn, const std::string &server);
// Names every scratch or aside database of a restore that is still on the
// server and that no running restore holds (a running restore holds the lock
// named as its scratch database): each connect does, until it is gone.
void NameLeftRestoreDatabases(TVNTMySql &conn);

// A new marker file prefix ... suffix in the markers' folder, whole on disk and
// locked by this process: its descriptor, or -1 with `error` saying why.
int WriteMarkerFile(const std::string &prefix, const std::string &suffix, const std::string &text, std::string &path,
                    std::string &error);
// Deletes a marker file this process holds and lets go of it.
void RemoveMarkerFile(int &fd, std::string &path);
// Every marker of the markers' folder named prefix ... suffix that no running
// process holds: `read` gets its text and path and answers whether it is taken (deleted).
void ReadLeftMarkers(const std::string &prefix, const std::string &suffix,
                     const std::function<bool(const std::string &text, const std::string &path)> &read);

} // namespace vnt::mybackup
