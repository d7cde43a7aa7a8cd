#pragma once
// The trace a restore leaves while it changes a server: a file in the per-user
// data folder, written before the first change and removed at the end once
// everything it names is gone from the server (kept where a database of the
// restore stays). One that is still there at the next connect belongs to a
// restore that was killed or left something: the connect names its database,
// its backup and what may be incomplete.
#include "core/interfaces/VNTIntfDB.h"

#include <functional>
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
};

struct TRestoreMarkerInfo {
    std::string server;   // host:port as the definition names it
    std::string database; // the database restored into
    std::string backup;   // the backup's DDL script
    std::string started;  // when the restore began (UTC, ISO 8601)
    std::string changes;  // what it was to change
    std::vector<TKeptObject> kept; // written before the first of them is dropped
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
// Makes a kept object again under its own settings (the session's SQL mode,
// character set and time zone are set for it; the caller gives them back).
int RemakeKeptObject(TVNTMySql &conn, const TKeptObject &object);
// "TRIGGER `d`.`t`, ..." for the messages.
std::string KeptObjectNames(TVNTMySql &conn, const std::vector<TKeptObject> &objects);
// Every marker of `server` that no running restore holds, named at the connect:
// a marker that keeps the text of objects no longer on the server stays and is
// named again at every connect; the others are named once and removed.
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
