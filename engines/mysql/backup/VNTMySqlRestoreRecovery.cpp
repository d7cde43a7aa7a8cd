// A killed restore's journal at the connect of the definition's own
// connection, and the leftovers of restores that every connect names (see the
// marker's header).
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlRestoreIdentity.h"
#include "engines/mysql/backup/VNTMySqlRestorePlan.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"

#include <QDateTime>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace vnt::mybackup {

namespace {

// "Auf dem Server steht die Datenbank %s mit den Tabellen, die eine Wiederherstellung ersetzt hat ..."
constexpr int kTextLeftAside = 64192, kTextLeftScratch = 64193;
// "Eine Wiederherstellung der Datenbank %s aus der Sicherung %s (begonnen %s UTC) wurde nicht zu Ende geführt ..."
constexpr int kTextLeftRestore = 64116;
// "Diese Objekte standen vor der Wiederherstellung auf dem Server und stehen dort nicht mehr ...: %s ... Datei %s ..."
constexpr int kTextObjectsKept = 64198;
// "Der Fremdschlüssel %s der Tabelle %s zeigt auf die Tabelle %s der Datenbank %s ..."
constexpr int kTextKeyAside = 64199, kTextKeyNowhere = 68207;
// A marker of a version before; one the reader refuses; what a connect's
// reading did (undone, finished) when every step of it stood; the scratch that
// keeps the tables a rename undone took out of the target; a reading stopped;
// an account without the rights the steps need; one not read whole.
constexpr int kTextOldMarker = 68200, kTextMarkerRefused = 68201, kTextRecoveryUndone = 68202,
              kTextRecoveryFinished = 68203, kTextScratchKept = 68204, kTextRecoveryStopped = 68205,
              kTextRecoveryNeedsRights = 68206, kTextMarkerUnreadable = 69950;
// What a reading is about to do; what it did when not every step stood; a
// step the server refused; a lock wait that ran out (holders named, maybe
// holders, none known); the connect's time used up; keys made after the run;
// a run database holding what the run did not put there.
constexpr int kTextRecovering = 70200, kTextPartlyUndone = 70201, kTextPartlyFinished = 70202,
              kTextStepRefused = 70203, kTextLockHeld = 70204, kTextLockMaybeHeld = 70205, kTextLockWaited = 70206,
              kTextNoTimeLeft = 70207, kTextKeysMadeSince = 70208, kTextForeignInRunDatabase = 70209;
// A file in the markers' folder that is no marker of this program, and what is wrong with it.
constexpr int kTextOddMarkerFile = 70214, kTextEmptyLine = 70221, kTextMarkerUnwritable = 70226,
              kTextRecoveryWaits = 70227;
constexpr int kTextFileProblem[] = {0, 70215, 70216, 70217, 70218, 70219, 70220};
// How long a connect acts on left journals: each step waits for its lock the
// restore's bound at most, and none starts past this.
constexpr long long kRecoveryMs = 12000;
// A reading lists at most this many of its statements.
constexpr size_t kToldStatements = 30;

// The marker at `path` locked for this process: its descriptor and text (and
// the reading's errno, 0 when read whole), or -1 when a running process holds
// it or it is gone.
int lockedMarker(const std::string &path, std::string &text, int &readError)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    readError = ReadMarkerText(fd, text);
    return fd;
}

void connMessage(TVNTMySql &conn, const std::string &text)
{
    conn.ConnMessage(text);
    conn.DoLog(text);
}

// The statements a reading made, for its message: the first ones, and how
// many more.
std::string toldStatements(const std::vector<std::string> &did)
{
    std::string t;
    for (size_t i = 0; i < did.size() && i < kToldStatements; ++i)
        t += (t.empty() ? "" : "; ") + did[i];
    if (did.size() > kToldStatements)
        t += "; … (+" + std::to_string(did.size() - kToldStatements) + ")";
    return t;
}

// Whether the session's account sees every database.
bool SeesEveryDatabase(TVNTMySql &conn)
{
    myrestore::TSessionRights rights;
    return Quietly(conn, [&] { return rights.Read(conn); }) == 0 && rights.Global("SHOW DATABASES");
}

// The lines a marker that is not acted on gives: why not.
std::string notActedOn(TVNTMySql &conn, const TRestoreMarkerInfo &info)
{
    if (info.problem != TMarkerFileProblem::None)
        return FillText(FillText(UserText(conn, kTextOddMarkerFile), info.path),
                        UserText(conn, kTextFileProblem[static_cast<int>(info.problem)]));
    if (!info.unreadable.empty())
        return FillText(FillText(UserText(conn, kTextMarkerUnreadable), info.path), info.unreadable);
    if (info.version == 0 || info.version == kJournalVersionByName)
        return FillText(FillText(UserText(conn, kTextOldMarker), info.path), conn.QuoteIdent(info.database));
    const std::string line = info.refused.empty() && info.refusedLine > 0
                                 ? FillText(UserText(conn, kTextEmptyLine), std::to_string(info.refusedLine))
                                 : info.refused;
    return FillText(FillText(UserText(conn, kTextMarkerRefused), info.path), line);
}

// The lines a reading gives, from what it found or did.
std::vector<std::string> outcomeLines(TVNTMySql &conn, const TRestoreMarkerInfo &info, const TJournalOutcome &outcome)
{
    std::vector<std::string> lines;
    if (!outcome.did.empty()) {
        const int text = outcome.whole ? (outcome.finished ? kTextRecoveryFinished : kTextRecoveryUndone)
                                       : (outcome.finished ? kTextPartlyFinished : kTextPartlyUndone);
        lines.push_back(FillText(UserText(conn, text), toldStatements(outcome.did)));
    }
    for (const auto &refusal : outcome.refused)
        lines.push_back(FillTexts(UserText(conn, kTextStepRefused), {info.path, refusal.statement, refusal.said}));
    if (!outcome.left.empty()) {
        const std::string seconds = std::to_string(myrestore::kRestoreLockWaitSeconds);
        const int text = outcome.holders.empty() ? kTextLockWaited : outcome.holdersSure ? kTextLockHeld : kTextLockMaybeHeld;
        lines.push_back(FillTexts(UserText(conn, text), {outcome.left, info.path, seconds, outcome.holders}));
    }
    if (!outcome.keptScratch.empty())
        lines.push_back(FillText(UserText(conn, kTextScratchKept), conn.QuoteIdent(outcome.keptScratch)));
    if (!outcome.stopped.empty())
        lines.push_back(FillText(FillText(UserText(conn, kTextRecoveryStopped), outcome.stopped), info.path));
    if (!outcome.waiting.empty())
        lines.push_back(FillText(FillText(UserText(conn, kTextRecoveryWaits), info.path), outcome.waiting));
    if (!outcome.named.empty())
        lines.push_back(
            FillText(FillText(UserText(conn, kTextObjectsKept), KeptObjectNames(conn, outcome.named)), info.path));
    if (!outcome.madeSince.empty())
        lines.push_back(
            FillText(FillText(UserText(conn, kTextKeysMadeSince), KeptObjectNames(conn, outcome.madeSince)), info.path));
    for (const auto &[database, what] : outcome.foreign)
        lines.push_back(FillText(FillText(UserText(conn, kTextForeignInRunDatabase), conn.QuoteIdent(database)), what));
    return lines;
}

} // namespace

void RecoverLeftRestores(TVNTMySql &conn, const std::string &definition, bool recover)
{
    // A connect with no marker left asks nothing of the server; another
    // server's marker is read no further than its head.
    std::optional<TServerTie> tie;
    auto serverTie = [&]() -> const TServerTie & {
        if (!tie)
            tie = TServerTie{ServerIdentity(conn), definition};
        return *tie;
    };
    auto all = LeftRestoreMarkers([&](const TRestoreMarkerInfo &head) { return MarkerMayBeOfServer(head, serverTie()); });
    if (all.empty())
        return;
    const TServerTie &server = serverTie();
    std::vector<TRestoreMarkerInfo> left;
    for (auto &marker : all)
        if (MarkerMayBeOfServer(marker, server))
            left.push_back(std::move(marker));
    // Undone newest first, each giving back what the one after it found;
    // then finished oldest first, in the order the runs made their changes.
    auto finishes = [](const TRestoreMarkerInfo &j) {
        return std::any_of(j.steps.begin(), j.steps.end(), [](const TJournalStep &s) { return s.op == "noreturn"; });
    };
    std::stable_sort(left.begin(), left.end(), [&](const auto &a, const auto &b) {
        if (finishes(a) != finishes(b))
            return !finishes(a);
        return finishes(a) ? a.started < b.started : a.started > b.started;
    });
    const long long deadline = QDateTime::currentMSecsSinceEpoch() + kRecoveryMs;
    bool mayAct = recover;
    std::set<std::string> seen;
    for (const auto &listed : left) {
        if (listed.problem != TMarkerFileProblem::None) {
            connMessage(conn, notActedOn(conn, listed));
            continue;
        }
        std::string text;
        int readError = 0;
        const int fd = lockedMarker(listed.path, text, readError);
        if (fd < 0)
            continue;
        const TRestoreMarkerInfo info = ReadRestoreMarker(text, listed.path, readError);
        if (info.version != kJournalVersion) {
            ::close(fd);
            connMessage(conn, notActedOn(conn, info));
            continue;
        }
        const std::string toldFlag = info.path + ".told";
        const bool told = ::access(toldFlag.c_str(), F_OK) == 0;
        std::string head = UserText(conn, kTextLeftRestore);
        for (const std::string *v : {&info.database, &info.backup, &info.started, &info.changes})
            head = FillText(head, *v);
        bool headSaid = false;
        auto sayHead = [&] {
            if (!headSaid)
                connMessage(conn, head);
            headSaid = true;
        };
        if (!told)
            sayHead();
        TRestoreMarker writer;
        TJournalReading how;
        how.act = mayAct && writer.Adopt(info.path);
        how.writer = how.act ? &writer : nullptr;
        how.seen = &seen;
        how.deadlineMs = deadline;
        // The pane hears what is about to change before it changes.
        how.say = [&](const std::string &) {
            sayHead();
            connMessage(conn, FillText(FillText(UserText(conn, kTextRecovering), conn.QuoteIdent(info.database)),
                                       info.path));
        };
        if (mayAct && !how.act)
            connMessage(conn, FillText(FillText(UserText(conn, kTextMarkerUnwritable), info.path), writer.Error()));
        const TJournalOutcome outcome = ReadJournal(conn, info, how);
        writer.Keep();
        std::vector<std::string> lines = outcomeLines(conn, info, outcome);
        // A lock or the time ran out: the journals after this one are only named.
        if (!outcome.left.empty() || (how.act && outcome.pending && outcome.refused.empty() &&
                                      QDateTime::currentMSecsSinceEpoch() > deadline)) {
            if (outcome.left.empty())
                lines.push_back(FillText(UserText(conn, kTextNoTimeLeft), info.path));
            mayAct = false;
        }
        if (how.act && outcome.Resolved()) {
            ::unlink(info.path.c_str());
            ::unlink(toldFlag.c_str());
        } else {
            if (!outcome.lacking.empty())
                lines.push_back(
                    FillText(FillText(UserText(conn, kTextRecoveryNeedsRights), info.path), outcome.lacking));
            // Never through a link planted under the flag's name.
            if (!told)
                if (const int flag = ::open(toldFlag.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
                    flag >= 0)
                    ::close(flag);
        }
        ::close(fd);
        if (!outcome.did.empty())
            sayHead();
        for (const auto &line : lines)
            connMessage(conn, line);
    }
}

namespace {

// The databases of restores among `databases` that no running restore holds,
// in name order, each with whether it is an aside database.
std::vector<std::pair<std::string, bool>> leftRestoreDatabases(TVNTMySql &conn,
                                                               const std::vector<std::string> &databases)
{
    using myrestore::kAsidePrefix, myrestore::kScratchPrefix;
    std::vector<std::pair<std::string, bool>> left;
    std::string info;
    const std::string scratch = conn.QuoteLiteral(std::string(kScratchPrefix));
    for (const std::string &name : databases) {
        const bool aside = name.compare(0, kAsidePrefix.size(), kAsidePrefix) == 0;
        if (!aside && name.compare(0, kScratchPrefix.size(), kScratchPrefix) != 0)
            continue;
        // A running restore holds the lock named after its scratch database; the
        // aside database carries the same run name.
        TData held;
        if (conn.SendCmdResult("SELECT IS_FREE_LOCK(CONCAT(" + scratch + ", SUBSTRING_INDEX(" +
                                   conn.QuoteLiteral(name) + ", '#', -1)))",
                               held, info, false) == 0 &&
            held.size() > 1 && !held[1].empty() && held[1][0] == "1")
            left.emplace_back(name, aside);
    }
    std::sort(left.begin(), left.end());
    return left;
}

// Whether a key may refer from one database into another. InnoDB, the one
// engine with foreign keys, answers from its dictionary; the catalogue's view of
// the keys opens every table of every database. Without the right to read the
// dictionary: maybe.
bool mayHaveKeysAcrossDatabases(TVNTMySql &conn)
{
    TData rows;
    std::string info;
    const int rc = Quietly(conn, [&] {
        return conn.SendCmdResult("SELECT COUNT(*) FROM information_schema.INNODB_SYS_FOREIGN WHERE "
                                  "SUBSTRING_INDEX(FOR_NAME, '/', 1)<>SUBSTRING_INDEX(REF_NAME, '/', 1)",
                                  rows, info, false);
    });
    return rc != 0 || rows.size() < 2 || rows[1].empty() || rows[1][0] != "0";
}

} // namespace

void NameLeftRestoreDatabases(TVNTMySql &conn, const std::vector<std::string> &databases)
{
    for (const auto &[name, aside] : leftRestoreDatabases(conn, databases)) {
        const std::string text = FillText(UserText(conn, aside ? kTextLeftAside : kTextLeftScratch), conn.QuoteIdent(name));
        conn.ConnMessage(text);
        conn.DoLog(text);
    }
}

void NameLeftRestoreDatabases(TVNTMySql &conn)
{
    // The folder names only: the catalogue's view of the databases reads every
    // database's options.
    TData rows;
    std::string info;
    if (conn.SendCmdResult("SHOW DATABASES LIKE " + conn.QuoteLiteral("#vnt%"), rows, info, false) != 0)
        return;
    std::vector<std::string> names;
    for (size_t i = 1; i < rows.size(); ++i)
        if (!rows[i].empty())
            names.push_back(rows[i][0]);
    NameLeftRestoreDatabases(conn, names);
}

void NameKeysIntoLeftRestores(TVNTMySql &conn)
{
    using myrestore::kAsidePrefix, myrestore::kScratchPrefix;
    // A key that refers into a database of a restore, or (for an account that
    // sees every database) into one that is gone: always into another database.
    if (!mayHaveKeysAcrossDatabases(conn))
        return;
    const std::string aside = conn.QuoteLiteral(std::string(kAsidePrefix)),
                      scratch = conn.QuoteLiteral(std::string(kScratchPrefix));
    const std::string asideLength = std::to_string(kAsidePrefix.size());
    const std::string gone = SeesEveryDatabase(conn) ? " OR UNIQUE_CONSTRAINT_SCHEMA NOT IN (SELECT SCHEMA_NAME FROM "
                                                       "information_schema.SCHEMATA)"
                                                     : "";
    TData rows;
    std::string info;
    if (conn.SendCmdResult("SELECT CONSTRAINT_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, REFERENCED_TABLE_NAME, "
                           "UNIQUE_CONSTRAINT_SCHEMA, LEFT(UNIQUE_CONSTRAINT_SCHEMA, " + asideLength + ")=" + aside +
                               " FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE (LEFT(UNIQUE_CONSTRAINT_SCHEMA, "
                               "5)='#vnt_'" + gone + ") AND LEFT(CONSTRAINT_SCHEMA, 5)<>'#vnt_' AND "
                               "IS_FREE_LOCK(CONCAT(" + scratch + ", SUBSTRING_INDEX(UNIQUE_CONSTRAINT_SCHEMA, "
                               "'#', -1))) ORDER BY CONSTRAINT_SCHEMA, TABLE_NAME, CONSTRAINT_NAME",
                           rows, info, false) != 0)
        return;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].size() < 6)
            continue;
        const auto &k = rows[i];
        const std::string text = FillTexts(UserText(conn, k[5] == "1" ? kTextKeyAside : kTextKeyNowhere),
                                           {conn.QuoteIdent(k[2]), conn.QuoteIdent(k[0]) + "." + conn.QuoteIdent(k[1]),
                                            conn.QuoteIdent(k[3]), conn.QuoteIdent(k[4])});
        conn.ConnMessage(text);
        conn.DoLog(text);
    }
}

} // namespace vnt::mybackup
