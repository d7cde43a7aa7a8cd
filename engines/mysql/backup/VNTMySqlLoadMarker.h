#pragma once
// The trace a clear-first load of a table without transactions leaves while its
// scratch copies exist (the copy it loads, and the table it replaced until that
// is dropped): a file in the per-user data folder beside the restores' markers,
// written before the first copy is made and removed once none is left. One still
// there at the next connect belongs to a killed load: the connect names the
// copies it left on the server.
#include <string>
#include <vector>

namespace vnt {
class TVNTMySql;
}

namespace vnt::mybackup {

struct TLoadMarkerInfo {
    std::string server;   // host:port as the definition names it
    std::string database; // the table's
    std::string table;
    std::string file;     // the file loaded
    std::string started;  // when the load began (UTC, ISO 8601)
    std::string scratch;  // the copy being loaded
    std::string old;      // the name the table goes to while the copy takes its place
};

class TLoadMarker {
public:
    TLoadMarker() = default;
    ~TLoadMarker() { Remove(); }
    TLoadMarker(const TLoadMarker &) = delete;
    TLoadMarker &operator=(const TLoadMarker &) = delete;
    // Writes the marker whole and holds its lock while the load runs; false when
    // it cannot be written.
    bool Write(TLoadMarkerInfo info);
    // No scratch copy is left.
    void Remove();
    // A copy is left that this load cannot drop: the marker stays for the next
    // connect to name it.
    void Keep();

private:
    std::string m_path;
    int m_fd = -1;
};

// The markers of `server` that no running load holds; each is removed once read.
std::vector<TLoadMarkerInfo> LeftLoadMarkers(const std::string &server);

// Names at the connect of `conn` the scratch copies killed loads left on its
// server (a marker whose copies are all gone says nothing).
void NameLeftLoads(TVNTMySql &conn, const std::string &server);

} // namespace vnt::mybackup
