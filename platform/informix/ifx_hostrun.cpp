// Carries out a matched host command for a connection. Files are written
// beside their target and renamed into place, so a failed command leaves
// the old file; a load runs inside a savepoint, so a failed one adds no row.
#include "ifx_core.h"
#include "ifx_hostcmd.h"
#include "ifx_rights.h"
#include "ifx_sysmaster.h"

#include <sqlite3.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace vntifx {

namespace {

// Runs SYSTEM command lines. The exported vntifx_system clears the status, locks the current
// connection and turns away a killed session before it calls RunSystemCommand, which the routine
// interpreter's hook reaches directly. That function matches the line and picks one handler by
// kind. Handlers that touch the host area check the real folder with InsideArea, because the
// matcher has judged the text of the path alone. Single-user mode lives in a marker file in the
// server folder, written by SwitchMode and read by SingleUserRefusal.
constexpr int kLogCount = 6; // the logical logs sysmaster:syslogs lists

// Sets the status and passes on its result, so a handler can fail in one return. `isam` carries
// errno where a system call failed, and the reason is cut to 71 characters.
int Refuse(const std::string &why, int isam = 0)
{
    return SetStatus(kSystemFailed, isam, why.substr(0, 71));
}

// The folder must end in "/", as the name is simply appended. The marker lies beside the host
// area, not in it.
std::string SingleUserMarker(const std::string &serverFolder) { return serverFolder + "single_user"; }

// The parent folder of `file` exists and, with links resolved, lies inside the area.
bool InsideArea(const std::string &area, const std::string &file)
{
    char realArea[PATH_MAX], realParent[PATH_MAX];
    std::string parent = file.substr(0, file.rfind('/'));
    // The parent is resolved rather than the file, because realpath fails on a missing file and a
    // new target must be accepted.
    if (!realpath(area.c_str(), realArea) || !realpath(parent.c_str(), realParent)) return false;
    std::string a = realArea, p = realParent;
    // The added "/" keeps "/s/hostile" from counting as inside "/s/host".
    return p == a || p.rfind(a + "/", 0) == 0;
}

// Writes `text` beside `file` and renames it into place.
int WriteFile(const std::string &area, const std::string &file, const std::string &text)
{
    if (!InsideArea(area, file)) return Refuse("folder missing or outside the host area");
    // In the same folder as the target, so the rename stays within one file system and replaces
    // the old file in one step.
    std::string tmp = file + ".vntXXXXXX";
    // mkstemp overwrites the six X's with the name it picks, so it needs a writable,
    // null-terminated buffer.
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) return Refuse("cannot create the file", errno);
    bool ok = true;
    size_t done = 0;
    // write may take part of the text; `done` remembers how far it got. An interrupted call is
    // repeated, and a result of zero counts as failure.
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // close stands first so that it runs even after a failed write; its own failure also keeps the
    // old file.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(name.data(), file.c_str()) != 0) {
        // Saved at once, because unlink may change errno.
        int err = errno;
        ::unlink(name.data());
        return Refuse("cannot write the file", err);
    }
    return 0;
}

int ReadFile(const std::string &area, const std::string &file, std::string &out)
{
    if (!InsideArea(area, file)) return Refuse("folder missing or outside the host area");
    // InsideArea resolved the folder only; O_NOFOLLOW refuses a link as the last part of the path.
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Refuse("cannot open the file", errno);
    struct stat st {};
    // Asks the open descriptor, not the path, so the file checked is the file read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Refuse("not a plain file");
    }
    out.clear();
    char buf[65536];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return n < 0 ? Refuse("cannot read the file", errno) : 0;
}

// ---- the server's unload format: each value followed by the delimiter, a
// line per row; a backslash protects a delimiter, a backslash or a line end
// inside a value; NULL is an empty value, an empty text a backslash and a
// blank.
void AppendValue(std::string &out, const std::string &v, char delimiter)
{
    if (v.empty()) {
        out += "\\ ";
        return;
    }
    for (char ch : v) {
        if (ch == '\\' || ch == delimiter || ch == '\n') out += '\\';
        out += ch;
    }
}

// Splits the records of an unload file; false when a backslash ends it.
bool ParseUnload(const std::string &text, char delimiter, std::vector<std::vector<std::optional<std::string>>> &records)
{
    std::vector<std::optional<std::string>> rec;
    std::string cur;
    bool any = false;     // the current value has characters
    // Set by a delimiter too: a line holding just "|" is a record with one NULL, while an empty
    // line gives no record.
    bool lineOpen = false;
    bool emptyText = false; // the value so far is exactly "\ "
    auto value = [&]() -> std::optional<std::string> {
        if (!any) return std::nullopt;
        return emptyText ? std::string() : cur;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\\') {
            if (++i >= text.size()) return false;
            emptyText = cur.empty() && text[i] == ' ';
            cur += text[i];
            any = lineOpen = true;
        } else if (ch == delimiter) {
            rec.push_back(value());
            cur.clear();
            any = emptyText = false;
            lineOpen = true;
        } else if (ch == '\n') {
            // So "1|2" and "1|2|" both give two values.
            if (any) rec.push_back(value()); // a last value without its delimiter
            if (lineOpen || any) records.push_back(rec);
            rec.clear();
            cur.clear();
            any = lineOpen = emptyText = false;
        } else if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // Drops the carriage return of a CR LF line end; elsewhere it is kept as data.
            continue;
        } else {
            cur += ch;
            emptyText = false;
            any = lineOpen = true;
        }
    }
    // The last line counts even without a line end.
    if (any) rec.push_back(value());
    if (lineOpen || any) records.push_back(rec);
    return true;
}

bool CurrentDatabase(const Connection &c, const HostCommand &cmd)
{
    // Only the command's name is lowered, so the match relies on dbName being in lower case.
    return c.db && Lower(cmd.database) == c.dbName;
}

int Unload(Connection &c, const std::string &area, const HostCommand &cmd)
{
    if (!CurrentDatabase(c, cmd)) return Refuse("dbaccess names another database than the session's");
    std::string text;
    // The whole result is gathered in memory before the file is touched, so a failing query leaves
    // the old file.
    int code = QueryRowsAsText(c, cmd.statement, [&](const TextRow &row) {
        for (const auto &v : row) {
            if (v) AppendValue(text, *v, cmd.delimiter);
            text += cmd.delimiter;
        }
        text += '\n';
        return 0;
    });
    if (code) return code;
    return WriteFile(area, cmd.file, text);
}

int Load(Connection &c, const std::string &area, const HostCommand &cmd)
{
    if (!CurrentDatabase(c, cmd)) return Refuse("dbaccess names another database than the session's");
    std::string text;
    if (int code = ReadFile(area, cmd.file, text)) return code;
    std::vector<std::vector<std::optional<std::string>>> records;
    // The whole file is split before the savepoint opens, so a bad ending is found before the
    // first insert.
    if (!ParseUnload(text, cmd.delimiter, records)) return Refuse("the file ends inside a value");
    if (sqlite3_exec(c.db, "SAVEPOINT vnt_load", nullptr, nullptr, nullptr) != SQLITE_OK)
        return SqliteError(c, sqlite3_errcode(c.db));
    int code = 0;
    for (const auto &rec : records) {
        std::string sql = cmd.statement + " VALUES (";
        for (size_t i = 0; i < rec.size(); ++i) {
            if (i) sql += ", ";
            sql += rec[i] ? QuoteLiteral(*rec[i]) : std::string("NULL");
        }
        sql += ")";
        if ((code = ExecuteText(c, sql)) < 0) break;
        // Positive results are no failure; resetting them leaves `code` non-zero only after an
        // error, which decides between release and rollback below.
        code = 0;
    }
    int rows = static_cast<int>(records.size());
    // ROLLBACK TO undoes the rows but keeps the savepoint open, so RELEASE must follow it.
    sqlite3_exec(c.db, code ? "ROLLBACK TO vnt_load; RELEASE vnt_load" : "RELEASE vnt_load", nullptr, nullptr, nullptr);
    SyncTransactionState(c);
    if (code) return code;
    ClearStatus();
    // The count of rows processed; set after ClearStatus and covering the whole file, not the last
    // insert.
    Sqlca().sqlerrd[2] = rows;
    return 0;
}

int LogDump(Connection &c, const std::string &area, const HostCommand &cmd)
{
    // The matcher accepts numbers of up to twelve digits, so the range 1 to 6 is enforced here.
    if (cmd.number < 1 || cmd.number > kLogCount) return Refuse("no logical log with that number");
    std::ostringstream out;
    out << "Log " << cmd.number << " of server " << c.server.name << " (uniqid " << cmd.number << ")\n"
        << "addr     len  type     xid      id link\n";
    return WriteFile(area, cmd.file, out.str());
}

int Remove(const std::string &area, const HostCommand &cmd)
{
    if (!InsideArea(area, cmd.file)) return Refuse("folder missing or outside the host area");
    struct stat st {};
    // lstat looks at a link itself, and unlink then removes the link, not its target.
    if (lstat(cmd.file.c_str(), &st) != 0) return Refuse("no such file", errno);
    if (S_ISDIR(st.st_mode)) return Refuse("a folder is not removed");
    if (::unlink(cmd.file.c_str()) != 0) return Refuse("cannot remove the file", errno);
    return 0;
}

int KillSession(Connection &c, const HostCommand &cmd)
{
    if (!IsServerAdmin(c)) return Refuse("onmode needs the server administrator");
    for (const auto &other : AllConnections()) {
        // Session numbers are matched together with the server folder, so a session of another
        // server is passed over.
        if (other->sessionId != cmd.number || other->server.folder != c.server.folder) continue;
        other->killed = true;
        other->breakRequested = true; // a statement it runs now ends at once
    }
    // a session that does not exist is no failure, as on a server
    return 0;
}

int SwitchMode(Connection &c, bool single)
{
    if (!IsServerAdmin(c)) return Refuse("onmode needs the server administrator");
    std::string marker = SingleUserMarker(c.server.folder);
    if (!single) {
        // A missing marker means the mode was already off, which is success.
        if (::unlink(marker.c_str()) != 0 && errno != ENOENT) return Refuse("cannot leave single-user mode", errno);
        return 0;
    }
    // Replaces the name of an earlier administrator; SingleUserRefusal admits the user on this
    // first line, and informix.
    std::ofstream f(marker, std::ios::trunc);
    f << c.user << "\n";
    return f.good() ? 0 : Refuse("cannot enter single-user mode");
}

} // namespace

std::string HostArea(const Connection &c)
{
    // The mkdir result is ignored since the folder usually exists; if it could not be made,
    // InsideArea fails later.
    std::string area = c.server.folder + "host";
    ::mkdir(area.c_str(), 0700);
    return area;
}

int SingleUserRefusal(const std::string &serverFolder, const std::string &user)
{
    std::ifstream f(SingleUserMarker(serverFolder));
    // No readable marker means that nobody is kept out.
    if (!f) return 0;
    std::string admin;
    std::getline(f, admin);
    return user == "informix" || user == admin ? 0 : kSingleUser;
}

int RunSystemCommand(Connection &c, const std::string &line)
{
    std::string area = HostArea(c);
    HostCommand cmd;
    std::string why;
    if (MatchHostCommand(line, area, cmd, why)) return Refuse(why);
    switch (cmd.kind) {
    case HostCommandKind::KillSession: return KillSession(c, cmd);
    case HostCommandKind::SingleUser: return SwitchMode(c, true);
    case HostCommandKind::MultiUser: return SwitchMode(c, false);
    case HostCommandKind::LogDump: return LogDump(c, area, cmd);
    case HostCommandKind::Unload: return Unload(c, area, cmd);
    case HostCommandKind::Load: return Load(c, area, cmd);
    case HostCommandKind::Remove: return Remove(area, cmd);
    }
    return Refuse("unknown command");
}

} // namespace vntifx

using namespace vntifx;

extern "C" VNTIFX_API int vntifx_system(const char *line)
{
    ClearStatus();
    auto c = CurrentConnection();
    if (!c) return SetStatus(kConnMissing);
    std::lock_guard<std::recursive_mutex> lock(c->mu);
    if (int rc = KilledSession(*c)) return rc;
    if (!line) return SetStatus(kSystemFailed);
    // An exception must not cross the C boundary, so whatever is thrown becomes -208.
    try {
        return RunSystemCommand(*c, line);
    } catch (...) {
        return SetStatus(-208);
    }
}
