#pragma once
// The trace a restore leaves while it changes a server: a file in the per-user
// data folder, written before the first change and removed at the end once
// everything it names is gone from the server (kept where a database of the
// restore stays). It is the swap's write-ahead log. One that is still there at
// the next connect belongs to a restore that was killed or left something: the
// connect of the definition's own connection undoes or finishes it from its
// log, and names its database, its backup and what it kept or could not put right.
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
    // A trigger's neighbours in the firing order of its table, timing and
    // event: made again, it takes its old place between them.
    std::string follows, precedes;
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
//   and is finished instead of undone;
// - back: the rename undone (`renames`: the pairs back): the tables the rename
//   had put in the target go to the scratch, which keeps them: they were live;
// - remake: an object dropped by the run is made again (`object`);
// - dropdb: a database of the run is dropped (`object.database`).
// The reader of a left journal writes its own steps in the same way, after
// the run's.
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

// The journal's format: the first line of a marker is "version=" this.
inline constexpr int kJournalVersion = 2;

struct TRestoreMarkerInfo {
    // kJournalVersion; 0: a marker of the version before, which had no
    // version line (named, never acted on); -1: one the reader could not read
    // whole (`refused` says why).
    int version = kJournalVersion;
    std::string refused;
    // Why the file could not be read whole (the system's words); then the
    // version is -1 and nothing in it is acted on.
    std::string unreadable;
    // The run's name: the marker's file name and its scratch and aside
    // databases carry it.
    std::string run;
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
    // Appends the journal's steps from `index` on to the marker with one
    // write and one sync: false (Error() says why) when they are not on disk,
    // and none of them may be made.
    bool AppendSteps(const std::vector<TJournalStep> &steps, size_t index);
    // Takes over a left marker that its reader holds locked, to append the
    // reader's own steps; false when it cannot be opened for that.
    bool Adopt(const std::string &path);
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
    bool swappedBack = false; // ... and was undone whole by this reading
    bool finished = false;    // the run had passed its point of no return: finished, not undone
    bool asideStands = false; // the replaced tables stand in the aside database
    bool pending = false;     // (read only) something a reader that acts undoes or finishes
    std::vector<TKeptObject> named;     // not as they were: their text stays in the marker
    std::vector<std::string> databases; // the run's databases still on the server
    // The scratch, where it keeps the tables a rename undone took out of the
    // target: they were live and may hold rows written since.
    std::string keptScratch;
    // The server holds something otherwise than the journal can explain: the
    // reader changed nothing more (the RENAME it found undone by another hand).
    std::string stopped;
    std::vector<std::string> did; // what this reading changed, for the messages
    bool Resolved() const
    {
        return !asideStands && !pending && named.empty() && databases.empty() && stopped.empty();
    }
};
// The one reader of a restore's journal, for the run's own failure and for
// the connect. From the journal alone, the server read only to confirm a
// step: a run that had not passed its point of no return is undone (the
// rename back, the tables it had put in place kept in the scratch; keys as
// they were, dropped objects made again in their firing order with their
// rights), one that had is finished (keys pointed at the target, objects that
// are to stand made again, the replaced tables kept aside); what cannot be is
// named. Each of its own changes is a step of the journal, appended through
// `writer` (synced) before it is made: without a writer, or with `act` false,
// it only reads the server and tells what an act would do (`pending`). A
// journal that is not this version's whole is never acted on. `probe`: a
// database the reader may try a key in before a live key is dropped for it
// (none: a key that stands is not replaced). `seen` holds the objects a
// journal read before handled: each object is handled once.
TJournalOutcome ReadJournal(TVNTMySql &conn, const TRestoreMarkerInfo &journal, bool act, const std::string &probe,
                            std::set<std::string> *seen = nullptr, TRestoreMarker *writer = nullptr);
// One RENAME TABLE of (from database, table, to database, table).
std::string RenameText(TVNTMySql &conn, const std::vector<std::array<std::string, 4>> &renames);
// "TRIGGER `d`.`t`, ..." for the messages.
std::string KeptObjectNames(TVNTMySql &conn, const std::vector<TKeptObject> &objects);
// A marker's text as read from `path`; its version -1 and `refused` set when
// the reader cannot read it whole or it names what is not its run's own.
TRestoreMarkerInfo ReadRestoreMarker(const std::string &text, const std::string &path, int readError = 0);
// Every marker of `server` that no running restore holds, at the connect of
// the definition's own connection (`recover`): with an account that sees and
// changes every database, each journal is resolved while its marker is held
// locked (undone newest first, then finished oldest first), its own lines in
// the message pane saying what was done and what was kept where; a marker
// whose journal leaves nothing goes. Otherwise nothing changes and nothing is
// deleted: what is broken is named with what puts it right. A marker of the
// version before, or one that cannot be read whole, is named, never acted on.
void RecoverLeftRestores(TVNTMySql &conn, const std::string &server, bool recover);
// Whether the session's account may resolve a left journal: it sees every
// database and may make, change and drop tables and databases.
bool AccountMayRecover(TVNTMySql &conn);
// Names every scratch or aside database of a restore that is still on the
// server and that no running restore holds (a running restore holds the lock
// named as its scratch database): each connect does, until it is gone. The
// names are read from the server, or taken from `databases`, every database
// the session's account sees (a listing the caller made anyway).
void NameLeftRestoreDatabases(TVNTMySql &conn);
void NameLeftRestoreDatabases(TVNTMySql &conn, const std::vector<std::string> &databases);
// Names every key that refers into such a database, or into a database that is
// gone: each connect does as well.
void NameKeysIntoLeftRestores(TVNTMySql &conn);

// A new marker file prefix ... suffix in the markers' folder, whole on disk and
// locked by this process: its descriptor, or -1 with `error` saying why.
int WriteMarkerFile(const std::string &prefix, const std::string &suffix, const std::string &text, std::string &path,
                    std::string &error);
// Deletes a marker file this process holds and lets go of it.
void RemoveMarkerFile(int &fd, std::string &path);
// Every marker of the markers' folder named prefix ... suffix that no running
// process holds: `read` gets its text, path and the reading's errno (0 when read
// whole) and answers whether it is taken (deleted).
void ReadLeftMarkers(const std::string &prefix, const std::string &suffix,
                     const std::function<bool(const std::string &text, const std::string &path, int readError)> &read);
// A marker's whole text from `fd`: 0, or the errno that stopped the reading
// (EFBIG past 1 GiB).
int ReadMarkerText(int fd, std::string &text);

} // namespace vnt::mybackup
