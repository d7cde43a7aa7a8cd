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
#include "engines/informix/connection/VNTIfxOwnWork.h"
#include "engines/informix/parser/VNTIfxScan.h"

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

// The forms a name part of a script takes in the catalogue, as a condition:
// quoted, exactly its text; a plain owner as written, or shifted down (a
// database without MODE ANSI) or up (one with it); a plain name as written or
// shifted down.
std::string CatalogueForms(const std::string &part, bool owner)
{
    const ifxscan::NamePart read = ifxscan::ReadNamePart(part);
    if (read.quoted)
        return "=" + IfxLiteral(read.text);
    std::set<std::string> forms{read.text, IfxLower(read.text)};
    if (owner)
        forms.insert(ifxscan::Upper(read.text));
    std::string in;
    for (const std::string &f : forms)
        in += (in.empty() ? " in (" : ",") + IfxLiteral(f);
    return in + ")";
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
    // The object just made: the newest of its name (and owner), both read as
    // the server stored them.
    const std::string where = std::string(routine ? "procname" : "tabname") + CatalogueForms(name, false) +
                              (owner.empty() ? std::string() : " and owner" + CatalogueForms(owner, true));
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

// One restore as an object whose members are its state and whose methods are
// its phases, in the order they run: the script is read and checked with the
// files it names, the scratch database is made, the chosen drops run, the
// objects are made before and after the loads, then the grants, indexes and
// constraints; a run that does not end well drops (or keeps) the scratch, one
// that does renames it to the target. The session is in the database it was in
// (or in none) after a run that does not end well, in the target after one
// that does.
class TIfxRestoreRun {
public:
    TIfxRestoreRun(TVNTInformix &conn, const std::string &file, const std::string &database,
                   const TVNTObjectLists &lists, const std::string &delimiter, int logMode, const std::string &dbspace,
                   int threadCount, TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
        : m_c(conn), m_file(file), m_database(database), m_lists(lists),
          m_delimiter(delimiter.empty() || delimiter[0] == '\0' ? "|" : delimiter.substr(0, 1)), m_logMode(logMode),
          m_dbspace(dbspace), m_threadCount(threadCount), m_progress(std::move(progress)), m_tag(tag),
          m_options(options), m_kinds(kinds)
    {
    }

    int Run();

private:
    // From the file checks to the scratch dropped or renamed.
    int Build();
    // The script read whole, whole and readable; the names checked.
    int ReadScript();
    int CheckNames();
    // What the lists choose, and how many steps their statements are.
    void Choose();
    std::vector<const TScriptEntry *> InPhase(const TPhase &p) const;
    // A table whose rows the restore loads.
    bool Loads(const TScriptEntry &e) const;
    // Each file to load is the one the script was written with.
    int CheckFiles();
    // A database of the target's name refuses the restore; what a killed one
    // left goes; the scratch is made and the session put in it.
    int MakeScratch();
    bool Exists(const std::string &name);
    int SelectTarget(bool exclusive);
    // The chosen records' DROPs, each failure reported only.
    void RunDrops();
    void RunDrops(const TPhase &p);
    // The objects of a phase, the tables' load jobs noted.
    int Replay(const TPhase &p);
    int RevokeDefault(const TPhase &p, const TScriptEntry &e, std::string &message);
    void AddJob(const TScriptEntry &e);
    int LoadData();
    // Grants, indexes and constraints.
    int RunLast();
    int RunLast(const TPhase &p, const std::set<std::string> &made);
    // A progress step; false when the user cancels.
    bool Report();
    bool StatementOf(const TScriptEntry &e, std::string &stmt) const;
    int Rename();
    // A run that failed: the scratch goes (or is kept under the target's name).
    int Abandon(int result);
    // A run that made everything: committed and renamed.
    int Finish();
    int SelectRestored();

    TVNTInformix &m_c;
    const std::string &m_file, &m_database;
    const TVNTObjectLists &m_lists;
    const std::string m_delimiter;
    const int m_logMode;
    const std::string &m_dbspace;
    const int m_threadCount;
    const TVNTProgressEvent m_progress;
    const std::intptr_t m_tag;
    const int m_options, m_kinds;

    std::string m_text; // the script
    TBackupScript m_script;
    std::vector<const TScriptEntry *> m_chosen;
    std::size_t m_total = 0;
    // The run's own work on the session (Run holds it), and the database built in.
    TIfxOwnWork *m_own = nullptr;
    std::string m_scratch;
    bool m_cancel = false;
    int m_lastPercent = 0;
    std::size_t m_index = 0;
    std::vector<TIfxBackupTable> m_jobs;
    // Grants, indexes and constraints that failed, and the first one's code.
    std::string m_failures;
    int m_firstFailure = 0;
};

int TIfxRestoreRun::Run()
{
    m_c.m_cmdInfo.clear();
    // The scratch is made on a session of its own and the session moves between
    // databases: either would end open work of the caller's, so none may be open.
    TIfxOwnWork own(m_c);
    if (const int refused = own.Refused())
        return refused;
    m_own = &own;
    int result = ReadScript();
    if (result == 0)
        result = CheckNames();
    if (result != 0)
        return result;
    Choose();
    {
        const TSessionKeep before(m_c, {"exclusive", "isolation"}, true);
        result = Build();
    }
    if (result == 0)
        result = SelectRestored();
    return own.End(result);
}

int TIfxRestoreRun::Build()
{
    int result = CheckFiles();
    if (result == 0)
        result = MakeScratch();
    if (result != 0)
        return result;
    result = SelectTarget(true);
    if (result == 0 && (m_options & kRestoreWithDrops))
        RunDrops();
    for (const TPhase &p : kBeforeLoads)
        if (result == 0)
            result = Replay(p);
    if (result == 0 && !m_jobs.empty())
        result = LoadData();
    for (const TPhase &p : kAfterLoads)
        if (result == 0)
            result = Replay(p);
    if (result == 0)
        result = RunLast();
    if (m_progress) {
        bool ignored = false;
        m_progress(ignored, m_tag, 100);
    }
    return result != 0 ? Abandon(result) : Finish();
}

int TIfxRestoreRun::ReadScript()
{
    if (!ifxbackup::ReadWholeFile(m_file, m_text))
        return m_c.CheckInfResult(ifxrc::FileOpen);
    std::string error;
    if (ifxbackup::ReadBackupScript(m_text, m_script, error) != 0)
        error += ": " + UserText(m_c, 63757);
    else
        error = ifxbackup::IncompleteReason(m_script);
    if (error.empty())
        return 0;
    m_c.ConnMessage(error);
    return m_c.IoFailure(ifxrc::FileRead, TVNTInformix::ErrorText(ifxrc::FileRead) + " " + error, m_c.m_cmdInfo);
}

int TIfxRestoreRun::CheckNames()
{
    if (!ifxnames::IsPlainName(m_database) || m_database.find_first_of(".:@'\"") != std::string::npos)
        return m_c.RejectName(m_database);
    if (!m_dbspace.empty() && !ifxnames::IsPlainName(m_dbspace))
        return m_c.RejectName(m_dbspace);
    return 0;
}

void TIfxRestoreRun::Choose()
{
    const TScriptKind all[] = {TScriptKind::Table,    TScriptKind::View,    TScriptKind::Function,
                               TScriptKind::Procedure, TScriptKind::Sequence, TScriptKind::Synonym,
                               TScriptKind::Trigger,  TScriptKind::Index,   TScriptKind::Grant,
                               TScriptKind::Alter};
    std::vector<TChosen> sets;
    for (TScriptKind k : all)
        sets.emplace_back(ifxbackup::KindList(m_lists, k));
    for (const TScriptEntry &e : m_script.Entries)
        if (sets[static_cast<std::size_t>(std::find(std::begin(all), std::end(all), e.Kind) - std::begin(all))]
                .Holds(e))
            m_chosen.push_back(&e);
    for (const TPhase &p : kBeforeLoads)
        m_total += InPhase(p).size();
    for (const TPhase &p : kAfterLoads)
        m_total += InPhase(p).size();
    for (const TPhase &p : kLast)
        m_total += InPhase(p).size();
}

std::vector<const TScriptEntry *> TIfxRestoreRun::InPhase(const TPhase &p) const
{
    std::vector<const TScriptEntry *> out;
    if (p.kindBit == 0 || (m_kinds & p.kindBit))
        for (const TScriptEntry *e : m_chosen)
            if (e->Kind == p.kind)
                out.push_back(e);
    return out;
}

bool TIfxRestoreRun::Loads(const TScriptEntry &e) const
{
    return (m_options & kRestoreWithData) && !e.Obj.UnloadFile.empty() && e.Obj.ColCount > 0 &&
           e.Obj.RowCount > 0 && e.Obj.RowSize > 0;
}

// A backup killed between putting its files and its script in place leaves
// newer files beside the older script: checked before anything is made.
int TIfxRestoreRun::CheckFiles()
{
    if (m_script.FileChecks.empty())
        return 0;
    for (const TScriptEntry *e : InPhase(kBeforeLoads[0])) {
        if (!Loads(*e))
            continue;
        const std::string &named = e->Obj.UnloadFile;
        const auto slash = named.find_last_of("/\\");
        const std::string name = slash == std::string::npos ? named : named.substr(slash + 1);
        const auto check = m_script.FileChecks.find(ifxbackup::CommentName(name));
        const std::string path = UnloadPath(named, m_file);
        std::uint64_t bytes = 0;
        std::uint32_t crc = 0;
        if (check != m_script.FileChecks.end() && ifxbackup::LengthAndCrc(path, bytes, crc) &&
            bytes == check->second.Bytes && crc == check->second.Crc)
            continue;
        const std::string mismatch = FillText(UserText(m_c, 63750), path);
        m_c.ConnMessage(mismatch);
        return m_c.IoFailure(ifxrc::FileRead, TVNTInformix::ErrorText(ifxrc::FileRead) + " " + mismatch,
                             m_c.m_cmdInfo);
    }
    return 0;
}

// The target database is built under a scratch name and renamed once it holds
// everything: a restore killed on the way leaves no database of the target's
// name that looks restored, and the next one into it is not refused.
int TIfxRestoreRun::MakeScratch()
{
    m_scratch = RestoreScratchName(m_database);
    std::string message;
    // A database of the target's name refuses the restore in the server's own
    // words, before anything is made.
    if (Exists(m_database)) {
        const int result = m_c.CreateDB(m_database, m_dbspace, m_logMode, message);
        m_c.m_cmdInfo += message;
        if (result != 0) {
            m_c.ConnMessage(m_c.m_lastError);
            return result;
        }
        // The name was freed in between: the empty database made now goes again.
        std::string dropMessage;
        m_c.SelectDBI("sysmaster", dropMessage, false);
        m_c.ExecuteDirect("drop database " + m_database, dropMessage);
    }
    // What a killed restore into this name left.
    if (Exists(m_scratch)) {
        std::string dropMessage;
        TErrorsQuiet quiet(m_c);
        if (m_c.SelectDBI("sysmaster", dropMessage, false) == 0 &&
            m_c.ExecuteDirect("drop database " + m_scratch, dropMessage) == 0)
            m_c.DoStmt(SQ_DROPDB, "drop database " + m_scratch, true);
    }
    const int result = m_c.CreateDB(m_scratch, m_dbspace, m_logMode, message);
    m_c.m_cmdInfo += message;
    if (result != 0)
        m_c.ConnMessage(m_c.m_lastError);
    return result;
}

bool TIfxRestoreRun::Exists(const std::string &name)
{
    TData rows;
    std::string own;
    const int code = Quietly(m_c, [&] {
        return m_c.SendCmdResult("select count(*) from sysmaster:sysdatabases where name = '" + IfxLower(name) + "'",
                                 rows, own, false);
    });
    return code == 0 && rows.size() > 1 && !rows[1].empty() && std::atoi(rows[1][0].c_str()) > 0;
}

// Exclusively while the statements run; the load workers open the database on
// connections of their own, so the lock is let go while they work.
int TIfxRestoreRun::SelectTarget(bool exclusive)
{
    std::string message;
    if (!m_c.m_currentDB.empty())
        m_c.SelectDBI("", message, false);
    const int code = m_c.SelectDBI(m_scratch, message, exclusive);
    if (code != 0) {
        m_c.ConnMessage(m_c.m_lastError);
        m_c.m_cmdInfo += message;
    }
    return code;
}

void TIfxRestoreRun::RunDrops()
{
    for (auto it = std::rbegin(kAfterLoads); it != std::rend(kAfterLoads); ++it)
        RunDrops(*it);
    for (auto it = std::rbegin(kBeforeLoads); it != std::rend(kBeforeLoads); ++it)
        RunDrops(*it);
}

void TIfxRestoreRun::RunDrops(const TPhase &p)
{
    for (const TScriptEntry *e : InPhase(p)) {
        if (e->Obj.DropStmt.empty())
            continue;
        const std::string drop = Runnable(e->Obj.DropStmt);
        m_c.DoStmt(p.dropType, drop, true);
        std::string message;
        TErrorsQuiet quiet(m_c);
        if (m_c.ExecuteDirect(drop, message) != 0)
            m_c.ConnMessage(m_c.m_lastError);
    }
}

int TIfxRestoreRun::Replay(const TPhase &p)
{
    for (const TScriptEntry *e : InPhase(p)) {
        if (!Report())
            return kRestoreCancelled;
        std::string message;
        std::string stmt;
        if (!StatementOf(*e, stmt))
            return m_c.CheckInfResult(ifxrc::FileRead);
        if (const int code = m_c.ExecuteDirect(stmt, message); code != 0) {
            m_c.ConnMessage(m_c.m_lastError);
            m_c.m_cmdInfo += message;
            return code;
        }
        m_c.DoStmt(p.createType, stmt, true);
        if (const int code = RevokeDefault(p, *e, message); code != 0)
            return code;
        if (p.kind == TScriptKind::Table && Loads(*e))
            AddJob(*e);
    }
    return 0;
}

// A view or routine made gets PUBLIC's default rights, which the backup does
// not revoke: taken here, the grants that follow give it exactly the rights the
// source held.
int TIfxRestoreRun::RevokeDefault(const TPhase &p, const TScriptEntry &e, std::string &message)
{
    if (p.kind != TScriptKind::View && p.kind != TScriptKind::Function && p.kind != TScriptKind::Procedure)
        return 0;
    const int code = m_c.RevokeDefaultPublic(p.kind != TScriptKind::View, e.Obj.Owner, e.Key, message);
    if (code != 0) {
        m_c.ConnMessage(m_c.m_lastError);
        m_c.m_cmdInfo += message;
    }
    return code;
}

void TIfxRestoreRun::AddJob(const TScriptEntry &e)
{
    TIfxBackupTable job;
    job.Table = e.Obj.ObjName;
    job.Name = e.Key;
    job.File = UnloadPath(e.Obj.UnloadFile, m_file);
    job.RowCount = e.Obj.RowCount;
    job.ColCount = e.Obj.ColCount;
    job.RowSize = e.Obj.RowSize;
    m_jobs.push_back(std::move(job));
}

int TIfxRestoreRun::LoadData()
{
    m_c.ConnMessage(UserText(m_c, 63758));
    // The workers' sessions see only committed tables (a MODE ANSI database).
    int result = m_own->Commit();
    if (result == 0)
        result = SelectTarget(false);
    if (result == 0)
        result = m_c.LoadTablesI(m_jobs, m_threadCount, m_delimiter, m_progress, m_tag);
    if (result == 0)
        result = SelectTarget(true);
    return result;
}

// Each runs, and a failing one is named with its error; the restore then
// fails, as it lacks what the backup holds.
int TIfxRestoreRun::RunLast()
{
    // What this restore made: a statement for an object it left out (a table
    // not chosen) is not run.
    std::set<std::string> made;
    for (const TPhase &p : kBeforeLoads)
        for (const TScriptEntry *e : InPhase(p))
            made.insert(IfxLower(e->Key));
    for (const TPhase &p : kAfterLoads)
        for (const TScriptEntry *e : InPhase(p))
            made.insert(IfxLower(e->Key));
    for (const TPhase &p : kLast)
        if (const int result = RunLast(p, made); result != 0)
            return result;
    if (m_firstFailure == 0)
        return 0;
    const std::string text = UserText(m_c, 63751) + m_failures;
    m_c.m_cmdInfo += text + "\n";
    m_c.ConnMessage(text);
    m_c.m_lastCode = m_firstFailure;
    m_c.m_lastError = text;
    return m_firstFailure;
}

int TIfxRestoreRun::RunLast(const TPhase &p, const std::set<std::string> &made)
{
    std::vector<const TScriptEntry *> entries = InPhase(p);
    // Foreign keys after every other constraint: the key they reference may be
    // made by a later table's statement (older backups).
    if (p.kind == TScriptKind::Alter)
        std::stable_partition(entries.begin(), entries.end(),
                              [](const TScriptEntry *e) { return !ifxbackup::IsForeignKey(e->Obj.DropStmt); });
    for (const TScriptEntry *e : entries) {
        if (!Report())
            return kRestoreCancelled;
        std::string stmt;
        if (p.kind == TScriptKind::Index ? !StatementOf(*e, stmt) : (stmt = Runnable(e->Obj.DropStmt)).empty())
            continue;
        if (const std::string target = ifxbackup::StatementTarget(stmt); !target.empty() && made.count(target) == 0)
            continue;
        std::string message;
        const int code = Quietly(m_c, [&] { return m_c.ExecuteDirect(stmt, message); });
        if (code != 0) {
            m_c.ConnMessage(m_c.m_lastError);
            m_failures += "\n  " + stmt + ": " + m_c.m_lastError;
            if (m_firstFailure == 0)
                m_firstFailure = code;
        } else {
            m_c.DoStmt(p.createType, stmt, true);
        }
    }
    return 0;
}

bool TIfxRestoreRun::Report()
{
    const int percent = static_cast<int>(std::min<std::size_t>(99, m_index * 100 / std::max<std::size_t>(m_total, 1)));
    ++m_index;
    if (m_progress && percent != m_lastPercent && percent != 0) {
        m_progress(m_cancel, m_tag, percent);
        m_lastPercent = percent;
    }
    return !m_cancel;
}

bool TIfxRestoreRun::StatementOf(const TScriptEntry &e, std::string &stmt) const
{
    const auto start = static_cast<std::size_t>(e.Obj.StartPos);
    if (e.Obj.StmtLength < 0 || start > m_text.size() ||
        static_cast<std::size_t>(e.Obj.StmtLength) > m_text.size() - start)
        return false;
    stmt = Runnable(m_text.substr(start, static_cast<std::size_t>(e.Obj.StmtLength)));
    return true;
}

// The scratch takes the target's name; the session is in neither meanwhile.
int TIfxRestoreRun::Rename()
{
    std::string message;
    const std::string text = "rename database " + m_scratch + " to " + m_database;
    int code = m_c.SelectDBI("sysmaster", message, false);
    if (code == 0)
        code = m_c.ExecuteDirect(text, message);
    if (code == 0)
        m_c.DoStmt(SQ_RENDB, text, true);
    else
        m_c.m_cmdInfo += message;
    return code;
}

int TIfxRestoreRun::Abandon(int result)
{
    const int failed = result;
    const std::string failedText = m_c.m_lastError;
    std::string message;
    {
        TErrorsQuiet quiet(m_c);
        // Kept on failure: under the target's name, as the user asked.
        if (m_options & kKeepOnFailure)
            Rename();
        else if (m_c.SelectDBI("sysmaster", message, false) == 0 &&
                 m_c.ExecuteDirect("drop database " + m_scratch, message) == 0)
            m_c.DoStmt(SQ_DROPDB, "drop database " + m_scratch, true);
    }
    m_c.m_lastCode = failed;
    m_c.m_lastError = failedText;
    return result;
}

int TIfxRestoreRun::Finish()
{
    // In a MODE ANSI database leaving it would roll back what was made.
    int result = m_own->Commit();
    if (result == 0)
        result = Rename();
    if (result != 0) {
        const int failed = result;
        const std::string failedText = m_c.m_lastError;
        m_c.ConnMessage(failedText);
        std::string message;
        {
            TErrorsQuiet quiet(m_c);
            if (m_c.SelectDBI("sysmaster", message, false) == 0 &&
                m_c.ExecuteDirect("drop database " + m_scratch, message) == 0)
                m_c.DoStmt(SQ_DROPDB, "drop database " + m_scratch, true);
        }
        m_c.m_lastCode = failed;
        m_c.m_lastError = failedText;
    }
    return result;
}

int TIfxRestoreRun::SelectRestored()
{
    std::string message;
    const int result = m_c.SelectDBI(m_database, message, false);
    if (result != 0) {
        m_c.ConnMessage(m_c.m_lastError);
        m_c.m_cmdInfo += message;
    }
    return result;
}

int TVNTInformix::RestoreDBI(const std::string &file, const std::string &database, const TVNTObjectLists &lists,
                             const std::string &delimiter, int logMode, const std::string &dbspace, int threadCount,
                             TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
{
    return TIfxRestoreRun(*this, file, database, lists, delimiter, logMode, dbspace, threadCount, std::move(progress),
                          tag, options, kinds)
        .Run();
}

} // namespace vnt
