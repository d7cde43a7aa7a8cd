#pragma once
// A table rebuild in a database without a log cannot be rolled back. Before its
// first statement a marker in the per-user data folder names the server, the
// database, the table and the file of the table as it was, and holds what makes
// the table's indexes, rights, triggers and dependents again. A rebuild that ends
// cleanly removes it; one that a killed program left is offered at the next
// connect to that server.
#include <string>
#include <vector>

namespace vnt {

struct TIfxRebuildMarker {
    std::string path;                  // the marker file
    std::string server, database;      // where the table is
    std::string owner, table, copy;    // the table, and the copy the rebuild renames it to
    std::string keptFile;              // the file of the table as it was
    std::string makeAgain;             // triggers, indexes, constraints, rights, dependents; each ended
    long long pid = 0;                 // the program that wrote it
};

// Where markers are kept: the per-user data folder, else (a program started
// without one) the backup folder given.
std::string IfxRebuildMarkerFolder(const std::string &backupFolder);
// Writes `marker` into `folder` and sets its path; false when it cannot be written.
bool WriteIfxRebuildMarker(const std::string &folder, TIfxRebuildMarker &marker);
bool ReadIfxRebuildMarker(const std::string &path, TIfxRebuildMarker &marker);
// The markers of `server` in `folder` whose program has ended (or is this one).
std::vector<TIfxRebuildMarker> IfxRebuildMarkers(const std::string &folder, const std::string &server);

} // namespace vnt
