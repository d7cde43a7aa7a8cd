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
#include <string_view>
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
// - witness: nothing; before the first change the tables of
//   `object.database` the journal needs to know again (`tables`: name and
//   identity), as the run found them: the target's that the swap moves (or
//   one that tells the database when it moves none), every table of the
//   scratch;
// - aside: the database the replaced tables go to is made (`object.database`);
// - drop: a live object is dropped (`object`: its text and rights);
// - keydrop, keyadd: a foreign key of a table the restore keeps is dropped,
//   added again pointing at the target (`object.text` puts it back as it
//   was, `forward` as the restore points it);
// - rename: one RENAME TABLE (`renames`: from database and table, to database
//   and table; `identities`: the identity of the table each pair moves);
// - noreturn: the run passed its point of no return: what it changed stays,
//   and is finished instead of undone;
// - make: a view, routine or trigger the run makes in the target after the
//   rename, short of its point of no return (`object`: its kind, name and a
//   trigger's table; `forward`: the statement); marked with `print`, what
//   the server holds of it once made, in place of done;
// - dbopts: the target's character set and collation (`object.charset`,
//   `object.collation`) before the run's own ALTER DATABASE statements;
// - later: a statement the run makes in the target after the swap
//   (`forward`), in the journal's order; `object.kind` "SESSION" for one
//   that only sets the session, made again before the first later step a
//   reader makes;
// - failed: the run itself failed past its point of no return (`forward`:
//   the server's words): its later steps are not made, what it dropped is
//   made again instead;
// - back: the rename undone (`renames` and `identities`: the pairs back): the
//   tables the rename had put in the target go to the scratch, which keeps
//   them: they were live;
// - unmake: an object a make step made is dropped where it stands with the
//   print the step was marked with (`object`, `print`);
// - dbback: the target's character set and collation put back (`object`);
// - remake: an object dropped by the run is made again (`object`);
// - grant: a dropped object's rights given back (`object`);
// - dropdb: a database of the run is dropped (`object.database`);
// - stop: the server holds something under a name of the journal that is not
//   what the journal recorded there (`forward` says what): nothing of the
//   journal is done any more.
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
    std::vector<std::string> identities;
    std::vector<std::pair<std::string, std::string>> tables;
    // What the server held of the object (ObjectPrint): of a dropped one
    // before the run, of a made one once made.
    std::string print;
    bool done = false;
};

// The journal's format: the first line of a marker is "version=" this. A
// marker of the version before (2, which knew its server by the definition's
// host text and its tables by name) is named, never acted on.
inline constexpr int kJournalVersion = 3;
inline constexpr int kJournalVersionByName = 2;

// What is wrong with an entry of the markers' folder as a file of this
// program: none, or a link, a folder, something else than a file, an empty
// file, one of another owner, one others may write.
enum class TMarkerFileProblem { None, Link, Folder, NotAFile, Empty, Owner, Mode };

struct TRestoreMarkerInfo {
    // kJournalVersion; kJournalVersionByName or 0 (the version before that,
    // which had no version line): named, never acted on; -1: one the reader
    // could not read whole or will not act on (`refused`, `unreadable` or
    // `problem` says why).
    int version = kJournalVersion;
    std::string refused;
    // The line `refused` names (from 1), for a line without text.
    int refusedLine = 0;
    // Why the file could not be read whole (the system's words); then the
    // version is -1 and nothing in it is acted on.
    std::string unreadable;
    // What is wrong with the file itself: never acted on.
    TMarkerFileProblem problem = TMarkerFileProblem::None;
    // The run's name: the marker's file name and its scratch and aside
    // databases carry it.
    std::string run;
    std::string server;   // host:port as the definition names it (for the messages)
    std::string identity; // the server by what it says of itself
    std::string database; // the database restored into
    std::string backup;   // the backup's DDL script
    std::string started;  // when the restore began (UTC, ISO 8601)
    std::string changes;  // what it was to change
    // The run's scratch and aside databases (empty until it names them).
    std::string scratch, aside;
    // The journal of the swap's steps, in the order they were made.
    std::vector<TJournalStep> steps;
    // What the run made in its scratch, as (kind, name): what the scratch
    // may hold.
    std::vector<std::pair<std::string, std::string>> made;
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
    // reader's own steps: a last line a kill cut short is cut off first, and
    // the cut synced. false when it cannot be opened or cut.
    bool Adopt(const std::string &path);
    // The step `index` was made (not synced: a reader that misses it finds
    // the step's change on the server).
    void MarkDone(size_t index);
    // Make step `index` was made, and the server holds `print` of its object
    // (not synced, as done).
    void Printed(size_t index, const std::string &print);
    // The run made `name` of `kind` in its scratch (not synced: a reader that
    // misses it keeps the scratch and names it).
    void Made(const std::string &kind, const std::string &name);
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

// The server a connect or a restore works on: what it says of itself, and
// the definition's "HOSTNAME:PORT" (what a marker of the version before
// was known by).
struct TServerTie {
    std::string identity;
    std::string definition;
};
// The markers that no running restore holds: what killed restores left, and
// what else stands in their folder under a marker's name. With `mayBe`, a
// marker of this version whose head (its lines before the first step) it
// answers false for is left out unread past its head: a journal of another
// server or target may be long.
std::vector<TRestoreMarkerInfo> LeftRestoreMarkers(const std::function<bool(const TRestoreMarkerInfo &head)> &mayBe = {});
// Whether a left marker may be `server`'s: of its identity, of the version
// before with its definition's text, or a file that names no server.
bool MarkerMayBeOfServer(const TRestoreMarkerInfo &marker, const TServerTie &server);
// Whether a left marker blocks a restore of `database` on `server`: one that
// can be tied to them (a file that names only one of them blocks every
// restore of the other's; one that names neither blocks nothing).
bool MarkerMayBeOf(const TRestoreMarkerInfo &marker, const TServerTie &server, const std::string &database);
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

// A step the server refused, with its words.
struct TStepRefusal {
    std::string statement, said;
};

// What the reader of a journal found, or made of it.
struct TJournalOutcome {
    bool renamed = false;     // the run's rename took place
    bool swappedBack = false; // ... and was undone whole by this reading
    bool finished = false;    // the run had passed its point of no return: finished, not undone
    bool asideStands = false; // the replaced tables stand in the aside database
    bool pending = false;     // something a reader that acts undoes or finishes
    // Every step of the undoing or the finish stood: nothing of it refused,
    // left, stopped or named.
    bool whole = false;
    std::vector<TKeptObject> named;     // not as they were: their text stays in the marker
    // Keys made after the run on a table it had swapped in, which the target
    // cannot take: they stay where they refer.
    std::vector<TKeptObject> madeSince;
    std::vector<std::string> databases; // the run's databases still on the server
    // A run database that holds what the journal did not put there: kept,
    // with what it holds so.
    std::vector<std::pair<std::string, std::string>> foreign;
    // The scratch, where it keeps the tables a rename undone took out of the
    // target: they were live and may hold rows written since.
    std::string keptScratch;
    // The server holds something under a name of the journal that is not
    // what the journal recorded there: the reader changed nothing more, for good.
    std::string stopped;
    // A table the next step needs is not where the journal left it: nothing
    // more was done; the next connect looks again.
    std::string waiting;
    // Steps the server refused: tried again at the next connect.
    std::vector<TStepRefusal> refused;
    // A step that could not get its lock in the restore's bound, with who
    // holds it where the server says (`holdersSure` false: the sessions with
    // a transaction open, one of which may): tried again at the next connect.
    std::string left, holders;
    bool holdersSure = true;
    // The rights the session lacks for what is to be done (nothing done).
    std::string lacking;
    std::vector<std::string> did; // what this reading changed, for the messages
    bool Resolved() const
    {
        return !asideStands && !pending && named.empty() && madeSince.empty() && databases.empty() &&
               foreign.empty() && stopped.empty() && waiting.empty() && refused.empty() && left.empty() &&
               lacking.empty();
    }
};

// How the one reader reads a journal.
struct TJournalReading {
    // Change the server: without, or without a writer, it only reads the
    // server and tells what an act would do (`pending`). A journal that is
    // not this version's whole is never acted on.
    bool act = false;
    // The journal's file, the reader's own steps appended through it (synced)
    // before they are made.
    TRestoreMarker *writer = nullptr;
    // A database the reader may try a key in before a live key is dropped for
    // it (none: a key that stands is not replaced).
    std::string probe;
    // The objects a journal read before handled: each object is handled once.
    std::set<std::string> *seen = nullptr;
    // The run's own failure past its point of no return (the server's words):
    // recorded, and its later steps are not made.
    std::string failed;
    // Called once, right before the reader's first own change (the connect
    // tells the message pane).
    std::function<void(const std::string &)> say;
    // The moment a connect stops acting (0: none): what is left then is tried
    // again at the next connect.
    long long deadlineMs = 0;
    // Ask the session's rights for what is left before the first step (the
    // run's own failure acts with the rights it checked before its swap).
    bool checkRights = true;
};
// The one reader of a restore's journal, for the run's own failure and for
// the connect. From the journal alone, the server read only to confirm a
// step: a run that had not passed its point of no return is undone (the
// rename back, the tables it had put in place kept in the scratch; keys as
// they were, dropped objects made again in their firing order with their
// rights), one that had is finished (its later statements made in order,
// keys pointed at the target, the replaced tables kept aside); what cannot be
// is named. Each step acts only where the server shows the very object its
// record names (a table by its identity, the target as the database the run
// worked on); where it shows something else, the reader records a stop and
// changes nothing more. Each of its own changes is a step of the journal,
// appended through the writer (synced) before it is made.
TJournalOutcome ReadJournal(TVNTMySql &conn, const TRestoreMarkerInfo &journal, const TJournalReading &how);
// What `database` (the run's scratch or aside) holds that the journal did
// not put there ("" for nothing); `stands` whether it stands.
std::string ForeignInRunDatabase(TVNTMySql &conn, const TRestoreMarkerInfo &journal, const std::string &database,
                                 bool &stands);
// One RENAME TABLE of (from database, table, to database, table).
std::string RenameText(const std::vector<std::array<std::string, 4>> &renames);
// "TRIGGER `d`.`t`, ..." for the messages.
std::string KeptObjectNames(TVNTMySql &conn, const std::vector<TKeptObject> &objects);
// A marker's text as read from `path`; its version -1 and `refused` set when
// the reader cannot read it whole or it names what is not its run's own.
TRestoreMarkerInfo ReadRestoreMarker(const std::string &text, const std::string &path, int readError = 0);
// Every marker that may be this server's and that no running restore holds,
// at the connect of the definition's own connection (`recover`): with an
// account that holds the rights the journal's steps need, each journal is
// resolved while its marker is held locked (undone newest first, then
// finished oldest first), its own lines in the message pane as they happen,
// saying what was done and what was kept where; a marker whose journal
// leaves nothing goes. Its lock waits are the restore's; one that runs out
// leaves the rest for the next connect. Otherwise nothing changes and nothing
// is deleted: what is broken is named with what puts it right. A marker of an
// older version, one that cannot be read whole and a file that is not one the
// program wrote for this user are named, never acted on.
void RecoverLeftRestores(TVNTMySql &conn, const std::string &definition, bool recover);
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
// whole) and answers whether it is taken (deleted). An entry that is not a
// plain file of this user goes to `odd` (with its text where it could be read
// without following a link), never to `read`, and is never deleted. With
// `head`, a plain marker is read up to its first line that is no head line
// (or its end) first: one `head` answers false for is not read further.
void ReadLeftMarkers(
    const std::string &prefix, const std::string &suffix,
    const std::function<bool(const std::string &text, const std::string &path, int readError)> &read,
    const std::function<void(const std::string &path, TMarkerFileProblem problem, const std::string &text)> &odd = {},
    const std::function<bool(const std::string &head, const std::string &path)> &head = {});
// Where a marker's head ends in `text`, looking at its whole lines from `from`
// on: at the first line whose key is no head key (`ended`), or, when every whole
// line is one, where the lines not yet whole begin.
size_t MarkerHeadEnd(std::string_view text, size_t from, bool &ended);
// A marker's whole text from `fd`: 0, or the errno that stopped the reading
// (EFBIG past 1 GiB).
int ReadMarkerText(int fd, std::string &text);

} // namespace vnt::mybackup
