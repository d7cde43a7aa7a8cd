// The server host's commands that a SYSTEM statement may run. No shell and
// no program is ever started: a command line is matched against the fixed
// forms below and carried out by the stand-in itself, with every file inside
// the server folder's host area (`<server folder>host/`).
//
//   onmode -z <session>          ends a session of the server
//   onmode -jy                   single-user mode (only informix and the
//                                switching user may connect); onmode -m ends it
//   onlog -n <log> > <file>      text rendering of a logical log
//   echo 'unload to "<file>" [delimiter "<d>"] select ...;' | dbaccess <db>
//   echo 'load from "<file>" [delimiter "<d>"] insert into <table> [(cols)];' | dbaccess <db>
//   rm <file>  or  rm '<file>'
//
// The programs may be written with the prefix "$INFORMIXDIR/bin/" (taken
// as text, never expanded). Any other line, and any file outside the host
// area, is refused with -668 and changes nothing.
#pragma once

#include <cstdint>
#include <string>

namespace vntifx {

struct Connection;

enum : int { kSystemFailed = -668, kSessionKilled = -25582, kSingleUser = -27002 };

enum class HostCommandKind { KillSession, SingleUser, MultiUser, LogDump, Unload, Load, Remove };

struct HostCommand {
    HostCommandKind kind = HostCommandKind::Remove;
    int64_t number = 0;          // session (KillSession) or log (LogDump)
    std::string file;            // absolute path inside the host area
    char delimiter = '|';
    std::string statement;       // SELECT of an unload, INSERT INTO head of a load
    std::string database;        // dbaccess's database
};

// Matches a command line against the forms above. `area` is the host area
// as an absolute path without a trailing "/". 0, or -668 with `why` set.
int MatchHostCommand(const std::string &line, const std::string &area, HostCommand &out, std::string &why);

// The host area of the connection's server (created on first use).
std::string HostArea(const Connection &c);

// Carries out a SYSTEM command line for the connection: 0, or the code
// (status set; -668 for a line that is refused or a command that fails).
int RunSystemCommand(Connection &c, const std::string &line);

// Whether single-user mode keeps `user` out of the server; the code to answer.
int SingleUserRefusal(const std::string &serverFolder, const std::string &user);

} // namespace vntifx
