#pragma once
// Which statements of a backup a restore runs, and the journal of what it
// changed on the server, told when it stops early.
#include "core/interfaces/VNTIntfDB.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vnt {

class TMySqlParser;
class TMySqlAnalyser;
class TStringList;
class TVNTMySql;

namespace myrestore {

struct TBackupFacts;

// The journal's texts.
inline constexpr int kTextRan = 64134, kTextLoaded = 64135, kTextLoadingNone = 64137, kTextLoadingKept = 64138,
                     kTextHadDone = 64139, kTextNothingChanged = 64140, kTextStoppedOn = 64141, kTextMore = 64142;
// What a table's CREATE did, for the journal.
inline constexpr int kTextCreatedTable = 64122;

// The kind and name list of a statement kind, or 0 for kinds that always run.
int kindBit(int kind, const TVNTObjectLists &lists, const TStringList *&list);
// Whether the statement holds IF NOT EXISTS outside quotes (as the backup
// writes CREATE DATABASE and CREATE USER).
bool hasIfNotExists(const std::string &text);
// The statement's kind; a database drop also inside a version comment.
int statementKind(TMySqlParser &parser, const std::string &text);
bool isDrop(int kind);
// The first `length` characters of a statement, version comments taken out,
// in upper case.
std::string statementHead(const std::string &text, size_t length);
// "TABLE", "VIEW", "PROCEDURE" ... of a statement kind that makes or drops
// such an object; nullptr for another kind.
const char *objectWord(int kind);
// A statement of the backup that only sets the session (SET NAMES, a session
// variable, a user variable): a finish makes it again before it resumes.
bool setsSessionOnly(int kind, const std::string &text);
// A view, routine or trigger, made or dropped: made once, in the target.
bool madeInTarget(int kind);
// Whether a statement of the restore runs: its kind bit is chosen, drops only with
// option 2, and a named object only when its list holds it (an empty list holds all).
bool chosen(const std::string &text, int kind, const TVNTObjectLists &lists, const TBackupOptions &options,
            TMySqlAnalyser &analyser, bool wholeDatabase, const TBackupFacts &facts);
// What a statement the restore ran changed, for the journal: a text id and the
// name, or id 0 for one that changes only the session.
std::pair<int, std::string> changeOf(int kind, const std::string &text, TMySqlAnalyser &analyser);

// What a restore has changed on the server, told when it stops early: the
// statements it ran, grouped by what they did (a text id), and the tables whose
// rows it loaded or was loading.
class TRestoreJournal {
public:
    explicit TRestoreJournal(TVNTMySql &conn) : m_conn(conn) {}
    void Did(int what, const std::string &name);
    void Loading(const std::string &table);
    void Loaded(const std::string &table);
    // `transactional`: the tables whose rows a stopped load leaves out.
    std::string Text(const std::set<std::string> &transactional);

private:
    TVNTMySql &m_conn;
    std::mutex m_lock;
    std::vector<std::pair<int, std::vector<std::string>>> m_done;
    std::set<std::string> m_loading;
};

} // namespace myrestore
} // namespace vnt
