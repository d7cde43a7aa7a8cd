// Restores of the Informix engine from a backup script: the target database is
// created, the chosen objects' statements are replayed in a fixed order of kinds,
// table data is loaded by the load workers, and a restore that does not end well
// drops the database it made. Also the engine's entry points of backups and of
// the script reader.
#include "engines/informix/VNTInformix.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/informix/backup/VNTIfxBackupFiles.h"
#include "engines/informix/backup/VNTIfxBackupJobs.h"
#include "engines/informix/backup/VNTIfxBackupScript.h"
#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/connection/VNTIfxNames.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>

namespace vnt {

namespace {

using ifxbackup::TBackupScript;
using ifxbackup::TChosen;
using ifxbackup::TScriptEntry;
using ifxbackup::TScriptKind;

constexpr int kRestoreWithData = 1;
// Each chosen record's DROP runs; a failing one is reported only. They all run
// before the first object is made: a DROP run just before its own record could
// hit an object restored a moment earlier (DROP PROCEDURE also drops a function
// of that name).
constexpr int kRestoreWithDrops = 2;
// A restore that fails or is cancelled keeps the database it made.
constexpr int kKeepOnFailure = 4;
constexpr int kRestoreCancelled = -213;

struct TPhase {
    TScriptKind kind;
    int kindBit; // 0: always
    int createType;
    int dropType;
};
// Tables, routines and sequences before the loads; what may read loaded data after.
constexpr TPhase kBeforeLoads[] = {
    {TScriptKind::Table, 1, SQ_CRETAB, SQ_DRPTAB},
    {TScriptKind::Function, 4, SQ_CREPROC, SQ_DRPPROC},
    {TScriptKind::Procedure, 8, SQ_CREPROC, SQ_DRPPROC},
    {TScriptKind::Sequence, 32, SQ_CRESEQ, SQ_DRPSEQ},
};
constexpr TPhase kAfterLoads[] = {
    {TScriptKind::Synonym, 64, SQ_CREASYN, SQ_DROPSYN},
    {TScriptKind::Trigger, 16, SQ_CRETRIG, SQ_DRPTRIG},
    {TScriptKind::View, 2, SQ_CREVIEW, SQ_DROPVIEW},
};
constexpr TPhase kLast[] = {
    {TScriptKind::Grant, 0, SQ_GRANT, 0},
    {TScriptKind::Index, 0, SQ_CREIDX, 0},
    {TScriptKind::Alter, 0, SQ_ALTER, 0},
};

// A statement as the server takes it: without its closing ";".
std::string Runnable(std::string text)
{
    while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == ';'))
        text.pop_back();
    return text;
}

// The unload file of a table: as the script names it, or beside the script when
// the backup folder was moved.
std::string UnloadPath(const std::string &named, const std::string &script)
{
    if (QFileInfo::exists(QString::fromStdString(named)))
        return named;
    const auto slash = named.find_last_of("/\\");
    const QFileInfo beside(QFileInfo(QString::fromStdString(script)).absoluteDir(),
                           QString::fromStdString(slash == std::string::npos ? named : named.substr(slash + 1)));
    return beside.exists() ? beside.absoluteFilePath().toStdString() : named;
}

// The name a new database is built under until everything is in it: of the
// program's own, the same for every restore into one name (so the next restore
// into it removes what a killed one left), and short enough for any server.
constexpr const char *kRestorePrefix = "vnt_rs";
constexpr int kRestoreLeft = 64193;

std::string RestoreScratchName(const std::string &database)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : IfxLower(database)) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    static const char *const digits = "0123456789abcdef";
    std::string name = kRestorePrefix;
    for (int i = 0; i < 12; ++i)
        name += digits[(h >> (4 * i)) & 0xF];
    return name;
}

} // namespace

void TVNTInformix::NameLeftRestores()
{
    // A restore at work has its database open; one that no session holds was left.
    TIfxRows left;
    std::string ignored;
    const int code = Quietly(*this, [&] {
        return SendCmdResult(std::string("select name from sysmaster:sysdatabases where name matches '") +
                                 kRestorePrefix + "[0-9a-f]*' and name not in "
                                 "(select odb_dbname from sysmaster:sysopendb) order by 1",
                             left.data, ignored, false);
    });
    for (int r = 1; code == 0 && r <= left.Count(); ++r) {
        const std::string text = FillText(UserText(*this, kRestoreLeft), TrimRightEx(left.Get(r, std::size_t(0))));
        ConnMessage(text);
        DoLog(text);
    }
}

int TVNTInformix::InternalBackup(const std::string &kind, const std::string &file, int objId)
{
    return BackupObjectI(kind, file, objId);
}

// Single objects are backed up by id only.
int TVNTInformix::InternalBackup(const std::string &, const std::string &, const std::string &)
{
    return rc::NotSupported;
}

int TVNTInformix::InternalBackupDB(const std::string &database, const std::string &folder,
                                   const TVNTObjectLists &lists, int threadCount, TVNTProgressEvent progress,
                                   std::intptr_t tag, int options, int kinds)
{
    m_threadCount = std::max(1, threadCount);
    // The contract's words, read once into the record that names their bits.
    const TBackupOptions chosen =
        TBackupOptions::FromWords(static_cast<std::uint32_t>(options), static_cast<std::uint32_t>(kinds));
    return BackupDBI(database, folder, lists, std::move(progress), tag, static_cast<int>(chosen.OptionWord()),
                     static_cast<int>(chosen.KindWord()));
}

int TVNTInformix::InternalProcessBackupFile(const std::string &file, std::string &database, std::string &delimiter,
                                            TVNTObjectLists &lists, TVNTProgressEvent progress, std::intptr_t tag)
{
    return ProcessBackupFileI(file, database, delimiter, lists, std::move(progress), tag);
}

int TVNTInformix::InternalRestoreDB(const std::string &file, const std::string &database,
                                    const TVNTObjectLists &lists, const std::string &delimiter, int logMode,
                                    const std::string &storageSpace, int threadCount, TVNTProgressEvent progress,
                                    std::intptr_t tag, int options, int kinds)
{
    static_assert(kRestoreWithData == TBackupOptions::OptWithData && kRestoreWithDrops == TBackupOptions::OptDrops &&
                  kKeepOnFailure == TBackupOptions::OptPasswordHashes);
    m_threadCount = std::max(1, threadCount);
    const TBackupOptions chosen =
        TBackupOptions::FromWords(static_cast<std::uint32_t>(options), static_cast<std::uint32_t>(kinds));
    return RestoreDBI(file, database, lists, delimiter, logMode, storageSpace, m_threadCount, std::move(progress), tag,
                      static_cast<int>(chosen.OptionWord()), static_cast<int>(chosen.KindWord()));
}

int TVNTInformix::ProcessBackupFileI(const std::string &file, std::string &database, std::string &delimiter,
                                     TVNTObjectLists &lists, TVNTProgressEvent progress, std::intptr_t tag)
{
    m_cmdInfo.clear();
    std::string text;
    if (!ifxbackup::ReadWholeFile(file, text)) {
        m_lastError = ErrorText(ifxrc::FileOpen) + ": " + file;
        return ifxrc::FileOpen;
    }
    TBackupScript script;
    std::string error;
    bool cancel = false;
    const int code = ifxbackup::ReadBackupScript(text, script, error, [&](int percent) {
        if (progress)
            progress(cancel, tag, std::clamp(percent, 0, 100));
        return cancel;
    });
    database = script.Database;
    delimiter = script.Delimiter;
    ifxbackup::FillLists(script, lists);
    if (code == ifxbackup::kScriptUnreadable) {
        m_lastError = error;
        m_cmdInfo = error + "\n";
        DoLog(error);
    }
    return code;
}

int TVNTInformix::RevokeDefaultPublic(bool routine, const std::string &owner, const std::string &name,
                                      std::string &message)
{
    // The object just made: the newest of its name (and owner).
    const std::string where = std::string(routine ? "procname=" : "tabname=") + IfxLiteral(name) +
                              (owner.empty() ? std::string() : " and owner=" + IfxLiteral(owner));
    const bool v9 = ServerVersion() >= 900;
    const std::string sql =
        routine ? std::string("select p.owner,p.procname,") +
                      (v9 ? "p.isproc,rtn_param_out(p.paramtypes),(select count(*) from sysprocedures q where "
                            "q.procname=p.procname and q.owner=p.owner)"
                          : "'t','',1") +
                      " from sysprocedures p where p.procid=(select max(procid) from sysprocedures where " + where + ")"
                : "select owner,tabname from systables where tabid=(select max(tabid) from systables where " + where +
                      ")";
    TIfxRows rows;
    if (const int code = SendCmdResult(sql, rows.data, message, false); code != 0)
        return code == 1 ? CheckInfResult(ifxrc::NoResultSet) : code;
    const std::string object = "\"" + TrimRightEx(rows.Get(1, std::size_t(0))) + "\"." +
                               TrimRightEx(rows.Get(1, std::size_t(1)));
    std::string revoke;
    if (!routine) {
        revoke = "REVOKE ALL ON " + object + " FROM \"public\"";
    } else {
        // A name several routines share is named with the routine's parameters.
        const bool shared = std::atoi(rows.Get(1, std::size_t(4)).c_str()) > 1;
        revoke = std::string("REVOKE EXECUTE ON ") + (TrimEx(rows.Get(1, std::size_t(2))) == "f" ? "FUNCTION " : "PROCEDURE ") +
                 object + (shared ? "(" + TrimEx(rows.Get(1, std::size_t(3))) + ")" : std::string()) +
                 " FROM \"public\"";
    }
    const int code = ExecuteDirect(revoke, message);
    if (code == 0)
        DoStmt(SQ_REVOKE, revoke, true);
    return code;
}

int TVNTInformix::RestoreDBI(const std::string &file, const std::string &database, const TVNTObjectLists &lists,
                             const std::string &delimiterIn, int logMode, const std::string &dbspace, int threadCount,
                             TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
{
    m_cmdInfo.clear();
    const std::string delimiter = delimiterIn.empty() || delimiterIn[0] == '\0' ? "|" : delimiterIn.substr(0, 1);
    std::string text;
    if (!ifxbackup::ReadWholeFile(file, text))
        return CheckInfResult(ifxrc::FileOpen);
    TBackupScript script;
    std::string error;
    if (ifxbackup::ReadBackupScript(text, script, error) != 0)
        error += ": " + UserText(*this, 63757);
    else
        error = ifxbackup::IncompleteReason(script);
    if (!error.empty()) {
        ConnMessage(error);
        return IoFailure(ifxrc::FileRead, ErrorText(ifxrc::FileRead) + " " + error, m_cmdInfo);
    }
    if (!ifxnames::IsPlainName(database) || database.find_first_of(".:@'\"") != std::string::npos)
        return RejectName(database);
    if (!dbspace.empty() && !ifxnames::IsPlainName(dbspace))
        return RejectName(dbspace);

    // What the lists choose, per kind.
    std::vector<const TScriptEntry *> chosen;
    {
        const TScriptKind all[] = {TScriptKind::Table,    TScriptKind::View,    TScriptKind::Function,
                                   TScriptKind::Procedure, TScriptKind::Sequence, TScriptKind::Synonym,
                                   TScriptKind::Trigger,  TScriptKind::Index,   TScriptKind::Grant,
                                   TScriptKind::Alter};
        std::vector<TChosen> sets;
        for (TScriptKind k : all)
            sets.emplace_back(ifxbackup::KindList(lists, k));
        for (const TScriptEntry &e : script.Entries)
            if (sets[static_cast<std::size_t>(std::find(std::begin(all), std::end(all), e.Kind) - std::begin(all))]
                    .Holds(e))
                chosen.push_back(&e);
    }
    auto inPhase = [&](const TPhase &p) {
        std::vector<const TScriptEntry *> out;
        if (p.kindBit == 0 || (kinds & p.kindBit))
            for (const TScriptEntry *e : chosen)
                if (e->Kind == p.kind)
                    out.push_back(e);
        return out;
    };
    // A table whose rows the restore loads.
    auto loads = [&](const TScriptEntry &e) {
        return (options & kRestoreWithData) && !e.Obj.UnloadFile.empty() && e.Obj.ColCount > 0 &&
               e.Obj.RowCount > 0 && e.Obj.RowSize > 0;
    };
    // Each file to load must be the one the script was written with (a backup
    // killed between putting its files and its script in place leaves newer
    // files beside the older script): checked before anything is made.
    if (!script.FileChecks.empty())
        for (const TScriptEntry *e : inPhase(kBeforeLoads[0])) {
            if (!loads(*e))
                continue;
            const std::string &named = e->Obj.UnloadFile;
            const auto slash = named.find_last_of("/\\");
            const std::string name = slash == std::string::npos ? named : named.substr(slash + 1);
            const auto check = script.FileChecks.find(ifxbackup::CommentName(name));
            const std::string path = UnloadPath(named, file);
            std::uint64_t bytes = 0;
            std::uint32_t crc = 0;
            if (check != script.FileChecks.end() && ifxbackup::LengthAndCrc(path, bytes, crc) &&
                bytes == check->second.Bytes && crc == check->second.Crc)
                continue;
            const std::string mismatch = FillText(UserText(*this, 63750), path);
            ConnMessage(mismatch);
            return IoFailure(ifxrc::FileRead, ErrorText(ifxrc::FileRead) + " " + mismatch, m_cmdInfo);
        }

    std::size_t total = 0;
    for (const TPhase &p : kBeforeLoads)
        total += inPhase(p).size();
    for (const TPhase &p : kAfterLoads)
        total += inPhase(p).size();
    for (const TPhase &p : kLast)
        total += inPhase(p).size();

    // The target database is built under a scratch name and renamed once it
    // holds everything: a restore killed on the way leaves no database of the
    // target's name that looks restored, and the next one into it is not refused.
    const std::string before = m_currentDB;
    const bool beforeExclusive = m_exclusive;
    const std::string scratch = RestoreScratchName(database);
    auto existing = [&](const std::string &name) {
        TData rows;
        std::string own;
        const int code = Quietly(*this, [&] {
            return SendCmdResult("select count(*) from sysmaster:sysdatabases where name = '" + IfxLower(name) + "'",
                                 rows, own, false);
        });
        return code == 0 && rows.size() > 1 && !rows[1].empty() && std::atoi(rows[1][0].c_str()) > 0;
    };
    std::string message;
    int result = 0;
    // A database of the target's name refuses the restore in the server's own
    // words, before anything is made.
    if (existing(database)) {
        result = CreateDB(database, dbspace, logMode, message);
        m_cmdInfo += message;
        if (result != 0) {
            ConnMessage(m_lastError);
            return result;
        }
        // The name was freed in between: the empty database made now goes again.
        std::string dropMessage;
        SelectDBI("sysmaster", dropMessage, false);
        ExecuteDirect("drop database " + database, dropMessage);
    }
    // What a killed restore into this name left.
    if (existing(scratch)) {
        std::string dropMessage;
        TErrorsQuiet quiet(*this);
        if (SelectDBI("sysmaster", dropMessage, false) == 0 && ExecuteDirect("drop database " + scratch, dropMessage) == 0)
            DoStmt(SQ_DROPDB, "drop database " + scratch, true);
    }
    result = CreateDB(scratch, dbspace, logMode, message);
    m_cmdInfo += message;
    if (result != 0) {
        ConnMessage(m_lastError);
        return result;
    }
    // The scratch takes the target's name; the session is in neither meanwhile.
    auto rename = [&]() {
        std::string renameMessage;
        const std::string text = "rename database " + scratch + " to " + database;
        int code = SelectDBI("sysmaster", renameMessage, false);
        if (code == 0)
            code = ExecuteDirect(text, renameMessage);
        if (code == 0)
            DoStmt(SQ_RENDB, text, true);
        else
            m_cmdInfo += renameMessage;
        return code;
    };
    // Exclusively while the statements run; the load workers open the database on
    // connections of their own, so the lock is let go while they work.
    auto selectTarget = [&](bool exclusive) {
        std::string selectMessage;
        if (!m_currentDB.empty())
            SelectDBI("", selectMessage, false);
        const int code = SelectDBI(scratch, selectMessage, exclusive);
        if (code != 0) {
            ConnMessage(m_lastError);
            m_cmdInfo += selectMessage;
        }
        return code;
    };
    result = selectTarget(true);

    bool cancel = false;
    int lastPercent = 0;
    std::size_t index = 0;
    auto report = [&]() {
        const int percent = static_cast<int>(std::min<std::size_t>(99, index * 100 / std::max<std::size_t>(total, 1)));
        ++index;
        if (progress && percent != lastPercent && percent != 0) {
            progress(cancel, tag, percent);
            lastPercent = percent;
        }
        return !cancel;
    };
    auto statementOf = [&](const TScriptEntry &e, std::string &stmt) {
        const auto start = static_cast<std::size_t>(e.Obj.StartPos);
        if (e.Obj.StmtLength < 0 || start > text.size() ||
            static_cast<std::size_t>(e.Obj.StmtLength) > text.size() - start)
            return false;
        stmt = Runnable(text.substr(start, static_cast<std::size_t>(e.Obj.StmtLength)));
        return true;
    };
    std::vector<TIfxBackupTable> jobs;
    auto replay = [&](const TPhase &p) -> int {
        for (const TScriptEntry *e : inPhase(p)) {
            if (!report())
                return kRestoreCancelled;
            std::string stmtMessage;
            std::string stmt;
            if (!statementOf(*e, stmt))
                return CheckInfResult(ifxrc::FileRead);
            if (const int code = ExecuteDirect(stmt, stmtMessage); code != 0) {
                ConnMessage(m_lastError);
                m_cmdInfo += stmtMessage;
                return code;
            }
            DoStmt(p.createType, stmt, true);
            // A view or routine made gets PUBLIC's default rights, which the
            // backup does not revoke: taken here, the grants that follow give
            // it exactly the rights the source held.
            if (p.kind == TScriptKind::View || p.kind == TScriptKind::Function || p.kind == TScriptKind::Procedure)
                if (const int code = RevokeDefaultPublic(p.kind != TScriptKind::View, e->Obj.Owner, e->Key,
                                                         stmtMessage);
                    code != 0) {
                    ConnMessage(m_lastError);
                    m_cmdInfo += stmtMessage;
                    return code;
                }
            if (p.kind == TScriptKind::Table && loads(*e)) {
                TIfxBackupTable job;
                job.Table = e->Obj.ObjName;
                job.Name = e->Key;
                job.File = UnloadPath(e->Obj.UnloadFile, file);
                job.RowCount = e->Obj.RowCount;
                job.ColCount = e->Obj.ColCount;
                job.RowSize = e->Obj.RowSize;
                jobs.push_back(std::move(job));
            }
        }
        return 0;
    };

    if (result == 0 && (options & kRestoreWithDrops)) {
        auto drops = [&](const TPhase &p) {
            for (const TScriptEntry *e : inPhase(p)) {
                if (e->Obj.DropStmt.empty())
                    continue;
                const std::string drop = Runnable(e->Obj.DropStmt);
                DoStmt(p.dropType, drop, true);
                std::string dropMessage;
                TErrorsQuiet quiet(*this);
                if (ExecuteDirect(drop, dropMessage) != 0)
                    ConnMessage(m_lastError);
            }
        };
        for (auto it = std::rbegin(kAfterLoads); it != std::rend(kAfterLoads); ++it)
            drops(*it);
        for (auto it = std::rbegin(kBeforeLoads); it != std::rend(kBeforeLoads); ++it)
            drops(*it);
    }
    for (const TPhase &p : kBeforeLoads)
        if (result == 0)
            result = replay(p);
    if (result == 0 && !jobs.empty()) {
        ConnMessage(UserText(*this, 63758));
        // The workers' sessions see only committed tables (a MODE ANSI database).
        result = EndOwnAnsiWork(true);
        if (result == 0)
            result = selectTarget(false);
        if (result == 0)
            result = LoadTablesI(jobs, threadCount, delimiter, progress, tag);
        if (result == 0)
            result = selectTarget(true);
    }
    for (const TPhase &p : kAfterLoads)
        if (result == 0)
            result = replay(p);
    if (result == 0) {
        // Grants, indexes and constraints: each runs, and a failing one is named
        // with its error; the restore then fails, as it lacks what the backup holds.
        std::string failures;
        int firstFailure = 0;
        // What this restore made: a statement for an object it left out (a
        // table not chosen) is not run.
        std::set<std::string> made;
        for (const TPhase &p : kBeforeLoads)
            for (const TScriptEntry *e : inPhase(p))
                made.insert(IfxLower(e->Key));
        for (const TPhase &p : kAfterLoads)
            for (const TScriptEntry *e : inPhase(p))
                made.insert(IfxLower(e->Key));
        for (const TPhase &p : kLast) {
            std::vector<const TScriptEntry *> entries = inPhase(p);
            // Foreign keys after every other constraint: the key they reference
            // may be made by a later table's statement (older backups).
            if (p.kind == TScriptKind::Alter)
                std::stable_partition(entries.begin(), entries.end(),
                                      [](const TScriptEntry *e) { return !ifxbackup::IsForeignKey(e->Obj.DropStmt); });
            for (const TScriptEntry *e : entries) {
                if (!report()) {
                    result = kRestoreCancelled;
                    break;
                }
                std::string stmt;
                if (p.kind == TScriptKind::Index ? !statementOf(*e, stmt) : (stmt = Runnable(e->Obj.DropStmt)).empty())
                    continue;
                if (const std::string target = ifxbackup::StatementTarget(stmt);
                    !target.empty() && made.count(target) == 0)
                    continue;
                std::string stmtMessage;
                const int code = Quietly(*this, [&] { return ExecuteDirect(stmt, stmtMessage); });
                if (code != 0) {
                    ConnMessage(m_lastError);
                    failures += "\n  " + stmt + ": " + m_lastError;
                    if (firstFailure == 0)
                        firstFailure = code;
                } else {
                    DoStmt(p.createType, stmt, true);
                }
            }
            if (result != 0)
                break;
        }
        if (result == 0 && firstFailure != 0) {
            const std::string text = UserText(*this, 63751) + failures;
            m_cmdInfo += text + "\n";
            ConnMessage(text);
            result = firstFailure;
            m_lastCode = result;
            m_lastError = text;
        }
    }
    if (progress) {
        bool ignored = false;
        progress(ignored, tag, 100);
    }

    if (result != 0) {
        const int failed = result;
        const std::string failedText = m_lastError;
        std::string dropMessage;
        {
            TErrorsQuiet quiet(*this);
            // Kept on failure: under the target's name, as the user asked.
            if (options & kKeepOnFailure)
                rename();
            else if (SelectDBI("sysmaster", dropMessage, false) == 0 &&
                     ExecuteDirect("drop database " + scratch, dropMessage) == 0)
                DoStmt(SQ_DROPDB, "drop database " + scratch, true);
            // Back where the restore began, not left in sysmaster.
            if (!before.empty() && !SameTextA(before, database) && !SameTextA(before, scratch))
                SelectDBI(before, dropMessage, beforeExclusive);
            else if (options & kKeepOnFailure)
                SelectDBI(database, dropMessage, false);
        }
        m_lastCode = failed;
        m_lastError = failedText;
        return result;
    }
    // In a MODE ANSI database leaving it would roll back what was made.
    result = EndOwnAnsiWork(true);
    if (result == 0)
        result = rename();
    if (result != 0) {
        const int failed = result;
        const std::string failedText = m_lastError;
        ConnMessage(failedText);
        std::string dropMessage;
        {
            TErrorsQuiet quiet(*this);
            if (ExecuteDirect("drop database " + scratch, dropMessage) == 0)
                DoStmt(SQ_DROPDB, "drop database " + scratch, true);
            if (!before.empty() && !SameTextA(before, database))
                SelectDBI(before, dropMessage, beforeExclusive);
        }
        m_lastCode = failed;
        m_lastError = failedText;
        return result;
    }
    std::string selectMessage;
    result = SelectDBI(database, selectMessage, false);
    if (result != 0) {
        ConnMessage(m_lastError);
        m_cmdInfo += selectMessage;
    }
    return result;
}

} // namespace vnt
