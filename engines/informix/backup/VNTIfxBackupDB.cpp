// The whole-database backup of the Informix engine: one script that recreates the
// chosen objects and replays their grants, and with the data option one unload
// file per table, written by the unload workers.
#include "engines/informix/VNTInformix.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTFileTools.h"
#include "core/VNTSafeName.h"
#include "core/VNTTools.h"
#include "engines/informix/backup/VNTIfxBackupFiles.h"
#include "engines/informix/backup/VNTIfxBackupJobs.h"
#include "engines/informix/backup/VNTIfxBackupScript.h"
#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/connection/VNTIfxOwnWork.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>

namespace vnt {

// Of a named namespace, not of this file only: the run object below holds them,
// and it is a class of the engine's namespace (the connection's friend).
namespace ifxbackup {

// One listed object: catalogue id, name, whether the caller chose it.
struct TListed {
    std::string name;
    int id = 0;
    bool chosen = true;
    std::string owner, ddl;
};

// Progress over every listed object of the backup.
class TBackupProgress {
public:
    TBackupProgress(TVNTProgressEvent progress, std::intptr_t tag, int total)
        : m_progress(std::move(progress)), m_tag(tag), m_total(std::max(total, 1))
    {
    }
    // The n-th object overall; false when the caller cancels.
    bool Step(int done)
    {
        if (!m_progress)
            return true;
        const int percent = std::min(99, done * 100 / m_total);
        bool cancel = false;
        m_progress(cancel, m_tag, percent == m_last ? 0 : percent);
        m_last = percent;
        return !cancel;
    }
    void Done()
    {
        if (!m_progress)
            return;
        bool cancel = false;
        m_progress(cancel, m_tag, 100);
    }

private:
    TVNTProgressEvent m_progress;
    std::intptr_t m_tag;
    int m_total;
    int m_last = -1;
};

} // namespace ifxbackup

namespace {

using ifxbackup::TBackupProgress;
using ifxbackup::TListed;
using ifxbackup::TScriptFile;

constexpr int kWithData = 1, kWithDrops = 2;
enum : int { kTables = 1, kViews = 2, kFunctions = 4, kProcedures = 8, kTriggers = 16, kSequences = 32, kSynonyms = 64 };
constexpr int kScriptCreate = 32, kScriptWrite = 34, kCancelled = -213;
constexpr int kForeignFolder = 64251, kNotTheFileWritten = 64252;
// The folder of a run's work files inside the backup's folder.
constexpr char kRunPrefix[] = ".backup-run-";

// True when the folder (and a link that names it) belongs to the program's
// user: another account's folder may hold entries it can swap under the backup.
bool IsOwnFolder(const std::string &dir)
{
    struct stat entry{}, folder{};
    const uid_t user = ::geteuid();
    return ::lstat(dir.c_str(), &entry) == 0 && entry.st_uid == user && ::stat(dir.c_str(), &folder) == 0 &&
           S_ISDIR(folder.st_mode) && folder.st_uid == user;
}

// The name an item of a caller's list means: "name (table)", "name:table" and
// "name(params)" name the object "name".
std::string ItemName(const std::string &item)
{
    std::string s = item.substr(0, item.find(" ("));
    s = s.substr(0, s.find(':'));
    s = s.substr(0, s.find('('));
    // "owner".name
    if (const auto dot = s.rfind('.'); dot != std::string::npos && !s.empty() && s.front() == '"')
        s = s.substr(dot + 1);
    return s;
}

// The catalogue's objects of a kind in creation order, each marked chosen when
// the caller's list is empty or names it (by id, else by name).
std::vector<TListed> Listed(const TStringList &catalogue, const TStringList &chosen)
{
    std::set<int> ids;
    std::set<std::string> names;
    for (int i = 0; i < chosen.Count(); ++i) {
        if (chosen.Objects(i) != 0)
            ids.insert(static_cast<int>(chosen.Objects(i)));
        else
            names.insert(UpperAscii(ItemName(chosen[i])));
    }
    std::vector<TListed> out;
    for (int i = 0; i < catalogue.Count(); ++i) {
        TListed o;
        o.name = ItemName(catalogue[i]);
        o.id = static_cast<int>(catalogue.Objects(i));
        o.chosen = chosen.Empty() || ids.count(o.id) != 0 || names.count(UpperAscii(o.name)) != 0;
        out.push_back(std::move(o));
    }
    // Objects that build on others were made after them.
    std::stable_sort(out.begin(), out.end(), [](const TListed &a, const TListed &b) { return a.id < b.id; });
    return out;
}

std::string Quoted(const std::string &owner, const std::string &name)
{
    return "\"" + TrimRightEx(owner) + "\"." + name;
}

std::string DropLine(const char *words, const std::string &owner, const std::string &name)
{
    return std::string(words) + TrimRightEx(owner) + "'." + ifxbackup::StatementName(name) + ";\n";
}

// The chosen objects' ids.
TIntVector ChosenIds(const std::vector<TListed> &objs)
{
    TIntVector v;
    for (const TListed &o : objs)
        if (o.chosen)
            v.push_back(o.id);
    return v;
}

// The columns a CREATE TABLE text of the DDL reader defines: its entries
// between the first "(" and its ")", apart from commas inside a type or a quoted
// default.
std::int64_t CreatedColumns(const std::string &create)
{
    const std::size_t open = create.find('(');
    if (open == std::string::npos)
        return -1;
    std::int64_t columns = 1;
    int depth = 0;
    char quote = 0;
    for (std::size_t i = open + 1; i < create.size(); ++i) {
        const char c = create[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth-- == 0)
                return columns;
        } else if (c == ',' && depth == 0) {
            ++columns;
        }
    }
    return -1;
}

std::function<void(const std::string &)> &BackupStepHook()
{
    static std::function<void(const std::string &)> hook;
    return hook;
}

} // namespace

int TVNTInformix::LockForBackup(const std::vector<int> &tabIds, bool &transaction, std::vector<std::string> &locked)
{
    // A writer's lock goes with its transaction: the locks are tried again for
    // a while, each round from none held, so that two sessions never wait on
    // each other.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        std::string message, failedTable;
        int code = 0;
        if (m_hasLog) {
            code = StartTransaction(message);
            transaction = code == 0;
        }
        for (const int id : tabIds) {
            if (code != 0)
                break;
            TIfxRows row;
            code = SendCmdResult("select owner,tabname from systables where tabid=" + std::to_string(id), row.data,
                                 message, false);
            if (code != 0)
                break;
            const std::string table = Quoted(row.Get(1, std::size_t(0)), TrimRightEx(row.Get(1, std::size_t(1))));
            code = Quietly(*this, [&] { return ExecuteDirect("LOCK TABLE " + table + " IN SHARE MODE", message); });
            if (code != 0)
                failedTable = table;
            else if (!transaction)
                locked.push_back(table);
        }
        if (code == 0)
            return 0;
        const std::string error = m_lastError;
        std::string ignored;
        {
            TErrorsQuiet quiet(*this);
            if (transaction)
                Rollback(ignored);
            for (const std::string &t : locked)
                ExecuteDirect("UNLOCK TABLE " + t, ignored);
        }
        transaction = false;
        locked.clear();
        if (failedTable.empty() || std::chrono::steady_clock::now() > until) {
            // A transaction begun in SQL text is the session's own, not a table's lock.
            const std::string text = (failedTable.empty() && code == ifxrc::AlreadyInTransaction
                                          ? UserText(*this, 63753) + ":"
                                          : FillText(UserText(*this, 63754), failedTable)) +
                                     " " + error;
            ConnMessage(text);
            return IoFailure(code, text, m_cmdInfo);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void TVNTInformix::SetBackupStepHook(std::function<void(const std::string &)> hook)
{
    BackupStepHook() = std::move(hook);
}

std::string TVNTInformix::BackupFolder(const std::string &folder, const std::string &database) const
{
    return PathAddSeparator(folder) + "DB_" + SafeFileNamePart(m_server) + "_" + SafeFileNamePart(database);
}

// One database backup as an object whose members are its state and whose
// methods are its phases, in the order they run: the folder and the run's work
// files, the catalogue's objects, the tables' share locks, the header, the
// tables' DDL, the other objects with their grants, the data by the unload
// workers with the table section, the keys, and last the script sealed and put
// in place after its unload files. Whatever ends the run lets the locks go and
// closes the work files, which go with the run's folder.
class TIfxBackupRun {
public:
    TIfxBackupRun(TVNTInformix &conn, const std::string &database, const std::string &folder,
                  const TVNTObjectLists &lists, TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
        : m_c(conn), m_database(database), m_folder(folder), m_lists(lists), m_progress(std::move(progress)),
          m_tag(tag), m_kinds(kinds), m_withData(options & kWithData), m_drops(options & kWithDrops)
    {
    }

    int Run();

private:
    // The session in the database; the backup's folder, its run folder and the
    // three work files (the script, its table section, the rest).
    int Open();
    int MakeFiles();
    // The catalogue's objects of each chosen kind.
    int ReadCatalogue();
    // One state of every chosen table: share locks on all of them.
    int Lock();
    void Unlock();
    int WriteHeader();
    // Tables: their DDL now, their data by the unload workers.
    int WriteTables();
    int WriteTable(std::size_t t);
    // Everything after the tables.
    int WriteRest();
    int WriteKind(std::vector<TListed> &objs, const char *drop,
                  const std::function<int(int, std::string &, std::string &, std::string &)> &reader,
                  const std::string &after, bool countAll);
    int WriteGrants(char tabtype, const std::vector<TListed> &objs);
    int WriteRoutineGrants();
    // The table data, then the table section with its counts.
    int Unload();
    // Every table's keys and indexes, then the foreign keys.
    int WriteKeys();
    // The script whole and in place after its unload files.
    int Seal();
    bool Next() { return m_step->Step(m_done++); }
    int Failed(int code) { return m_c.CheckInfResult(code); }
    // Ends the run with `result`: the locks go, the work files are closed.
    int Cleanup(int result);

    TVNTInformix &m_c;
    const std::string &m_database, &m_folder;
    const TVNTObjectLists &m_lists;
    const TVNTProgressEvent m_progress;
    const std::intptr_t m_tag;
    const int m_kinds;
    const bool m_withData, m_drops;
    bool m_v9 = false;
    std::string m_message;

    std::string m_absDir, m_script, m_work0;
    // The script and the unload files are written in a folder of the run's own
    // and put in place last, the script after its files: a failed, cancelled or
    // killed backup leaves the older backup of the folder as it was, and no one
    // else can put a file in the place of one written before it is renamed.
    TRunFolder m_run;
    TScriptFile m_out, m_tables, m_rest;
    std::vector<TIfxBackupTable> m_jobs;
    // The share locks of the chosen tables: in a logged database inside a
    // transaction of the backup's own, else each table's until UNLOCK TABLE.
    bool m_lockTransaction = false;
    std::vector<std::string> m_locked;

    std::vector<TListed> m_tabs, m_views, m_funcs, m_procs, m_trigs, m_seqs, m_syns;
    TStringList m_grants;
    std::unique_ptr<TBackupProgress> m_step;
    int m_done = 0;
    std::vector<std::string> m_unloadFiles; // the names the script gives, in job order
    std::vector<std::pair<std::size_t, std::string>> m_following; // table position, following statements
    std::set<std::string> m_files;
};

int TIfxBackupRun::Run()
{
    m_c.m_cmdInfo.clear();
    // The tables' locks are held in a transaction of the backup's own, which it
    // ends: nothing begins while the session holds open work of the caller's.
    TIfxOwnWork own(m_c);
    if (const int refused = own.Refused())
        return refused;
    int code = 0;
    for (int (TIfxBackupRun::*phase)() :
         {&TIfxBackupRun::Open, &TIfxBackupRun::MakeFiles, &TIfxBackupRun::ReadCatalogue, &TIfxBackupRun::Lock,
          &TIfxBackupRun::WriteHeader, &TIfxBackupRun::WriteTables, &TIfxBackupRun::WriteRest,
          &TIfxBackupRun::Unload, &TIfxBackupRun::WriteKeys, &TIfxBackupRun::Seal})
        if (code == 0)
            code = (this->*phase)();
    return own.End(Cleanup(code));
}

int TIfxBackupRun::Open()
{
    if (m_c.m_connName.empty()) {
        m_c.DoLog("BACKUP DB: " + TVNTInformix::ErrorText(ifxrc::NotConnected));
        return ifxrc::NotConnected;
    }
    if (!m_database.empty() && m_database != m_c.m_currentDB)
        if (const int code = m_c.SelectDBI(m_database, m_message, false); code != 0) {
            m_c.m_cmdInfo += m_message;
            return code;
        }
    m_v9 = m_c.ServerVersion() >= 900;
    return 0;
}

int TIfxBackupRun::MakeFiles()
{
    const std::string dir = m_c.BackupFolder(m_folder, m_database);
    if (!QDir().mkpath(QString::fromStdString(dir)))
        return Failed(kScriptCreate);
    if (!IsOwnFolder(dir)) {
        const std::string text = FillText(UserText(m_c, kForeignFolder), dir);
        m_c.ConnMessage(text);
        return m_c.IoFailure(kScriptCreate, text, m_c.m_cmdInfo);
    }
    m_absDir = PathAddSeparator(QFileInfo(QString::fromStdString(dir)).absoluteFilePath().toStdString());
    m_script = PathAddSeparator(dir) + SafeFileNamePart(m_database) + ".sql";
    if (!m_run.Make(m_absDir, kRunPrefix))
        return Failed(kScriptCreate);
    const std::string base = m_run.Path() + SafeFileNamePart(m_database);
    m_work0 = base + ".$$0";
    if (!m_tables.CreateNew(base + ".$$1") || !m_rest.CreateNew(base + ".$$2") || !m_out.CreateNew(m_work0))
        return Failed(kScriptCreate);
    return 0;
}

int TIfxBackupRun::ReadCatalogue()
{
    TStringList cat;
    auto list = [&](int bit, auto &&reader, const TStringList &chosen, std::vector<TListed> &to) {
        cat.Clear();
        if (!(m_kinds & bit))
            return 0;
        if (const int code = reader(cat); code != 0)
            return code;
        to = Listed(cat, chosen);
        return 0;
    };
    std::string &message = m_message;
    int code = list(kTables, [&](TStringList &l) { return m_c.ListTables("", l, 8, message); }, m_lists.Tables, m_tabs);
    if (!code)
        code = list(kViews, [&](TStringList &l) { return m_c.ListViews("", l, 4, message); }, m_lists.Views, m_views);
    if (!code && m_v9)
        code = list(kFunctions, [&](TStringList &l) { return m_c.ListRoutines(true, "", l, 8, message); },
                    m_lists.Functions, m_funcs);
    if (!code)
        code = list(kProcedures, [&](TStringList &l) { return m_c.ListRoutines(false, "", l, 8, message); },
                    m_lists.Procedures, m_procs);
    if (!code)
        code = list(kTriggers, [&](TStringList &l) { return m_c.ListTriggers("", 0, l, 0, message); },
                    m_lists.Triggers, m_trigs);
    if (!code && m_v9)
        code = list(kSequences, [&](TStringList &l) { return m_c.ListSequences("", l, 0, message); },
                    m_lists.Sequences, m_seqs);
    if (!code)
        code = list(kSynonyms, [&](TStringList &l) { return m_c.ListTables("", l, 0x10, message); },
                    m_lists.Synonyms, m_syns);
    if (code != 0) {
        m_c.m_cmdInfo += message;
        return code;
    }
    // The statistics routine of the server is made by the server itself.
    for (auto *routines : {&m_funcs, &m_procs})
        routines->erase(std::remove_if(routines->begin(), routines->end(),
                                       [](const TListed &o) { return SameTextAscii(o.name, "systdist"); }),
                        routines->end());
    return 0;
}

// Taken before the first table's DDL is read and held until the last row is
// written. Writers and ALTERs wait meanwhile; the unload workers still read. A
// backup that cannot have them all does not start.
int TIfxBackupRun::Lock()
{
    std::vector<int> chosenTables;
    for (const TListed &o : m_tabs)
        if (o.chosen)
            chosenTables.push_back(o.id);
    if (chosenTables.empty())
        return 0;
    return m_c.LockForBackup(chosenTables, m_lockTransaction, m_locked);
}

void TIfxBackupRun::Unlock()
{
    std::string ignored;
    {
        TErrorsQuiet quiet(m_c);
        if (m_lockTransaction)
            m_c.Rollback(ignored);
        else
            for (const std::string &t : m_locked)
                m_c.ExecuteDirect("UNLOCK TABLE " + t, ignored);
    }
    m_lockTransaction = false;
    m_locked.clear();
}

// The header and the database grants.
int TIfxBackupRun::WriteHeader()
{
    if (!m_out.Write("{ DATABASE " + m_database + " delimiter |}\n\n"))
        return Failed(kScriptWrite);
    if (const int g = m_c.ReadDBGrants(m_grants, m_message); g != 0) {
        m_c.m_cmdInfo += m_message;
        return g;
    }
    for (int i = 0; i < m_grants.Count(); ++i)
        m_out.Write(m_grants[i]);
    if (!m_out.Write("\n\n"))
        return Failed(kScriptWrite);
    const int total = static_cast<int>(m_tabs.size() + m_views.size() + m_funcs.size() + m_procs.size() +
                                       m_trigs.size() + m_seqs.size() + m_syns.size());
    m_step = std::make_unique<TBackupProgress>(m_progress, m_tag, total);
    return 0;
}

int TIfxBackupRun::WriteTables()
{
    for (std::size_t t = 0; t < m_tabs.size(); ++t) {
        if (!m_tabs[t].chosen) {
            ++m_done;
            continue;
        }
        if (!Next())
            return kCancelled;
        if (const int code = WriteTable(t); code != 0)
            return code;
    }
    return 0;
}

int TIfxBackupRun::WriteTable(std::size_t t)
{
    TListed &o = m_tabs[t];
    std::string create, follow, name;
    if (const int r = m_c.ReadTable(o.id, 0, -1, -1, create, follow, o.owner, name); r != 0)
        return r;
    o.name = name;
    o.ddl = create;
    m_following.emplace_back(t, follow);
    if (!m_withData) {
        std::string entry = m_drops ? DropLine("DROP TABLE '", o.owner, o.name) : std::string();
        entry += "\n{ TABLE " + Quoted(o.owner, o.name) + " }\n" + create;
        entry += "REVOKE ALL ON " + Quoted(o.owner, o.name) + " FROM \"public\";\n\n";
        return m_tables.Write(entry) ? 0 : Failed(kScriptWrite);
    }
    // Tables of the same name under two owners must not share a file.
    std::string file = "TAB_" + SafeFileNamePart(o.name) + ".unl";
    if (!m_files.insert(file).second) {
        file = "TAB_" + SafeFileNamePart(o.name) + "_" + std::to_string(o.id) + ".unl";
        m_files.insert(file);
    }
    TIfxBackupTable job;
    job.Table = Quoted(o.owner, o.name);
    job.Name = o.name;
    job.TableId = o.id;
    job.File = m_run.Path() + file;
    m_jobs.push_back(std::move(job));
    m_unloadFiles.push_back(m_absDir + file);
    return 0;
}

int TIfxBackupRun::WriteRest()
{
    TVNTInformix &c = m_c;
    using S = std::string;
    auto view = [&](int id, S &d, S &o, S &n) { return c.ReadDBView(id, 0, d, o, n); };
    auto func = [&](int id, S &d, S &o, S &n) { return c.ReadDBFunction(id, 0, d, o, n); };
    auto proc = [&](int id, S &d, S &o, S &n) { return c.ReadDBProcedure(id, 0, d, o, n); };
    auto trig = [&](int id, S &d, S &o, S &n) { return c.ReadDBTrigger(id, 0, d, o, n); };
    auto seq = [&](int id, S &d, S &o, S &n) {
        const int r = c.ReadDBSequence(id, TVNTInformix::kSeqStartAtNext, d, o, n);
        d += "REVOKE ALL ON " + Quoted(o, n) + " FROM \"public\";\n";
        return r;
    };
    auto syn = [&](int id, S &d, S &o, S &n) { return c.ReadDBSynonym(id, 0, d, o, n); };
    // A section's end: a blank line pair, which must be written.
    auto end = [&](int code) { return (code != 0 || m_rest.Write("\n\n")) ? code : Failed(kScriptWrite); };
    int code = 0;
    if (m_kinds & kTables)
        code = WriteGrants('T', m_tabs);
    if (!code && (m_kinds & kViews)) {
        code = end(WriteKind(m_views, "DROP VIEW '", view, "\n", true));
        if (!code)
            code = WriteGrants('V', m_views);
    }
    if (!code && m_v9)
        code = end((m_kinds & kFunctions) ? WriteKind(m_funcs, "DROP FUNCTION '", func, "\n", false) : 0);
    if (!code && (m_kinds & kProcedures))
        code = end(WriteKind(m_procs, "DROP PROCEDURE '", proc, "\n", false));
    if (!code && (m_kinds & (kFunctions | kProcedures)))
        code = WriteRoutineGrants();
    if (!code && (m_kinds & kTriggers))
        code = end(WriteKind(m_trigs, "DROP TRIGGER '", trig, "\n", false));
    if (!code && m_v9 && (m_kinds & kSequences)) {
        code = end(WriteKind(m_seqs, "DROP SEQUENCE '", seq, "", false));
        if (!code)
            code = WriteGrants('Q', m_seqs);
    }
    if (!code && (m_kinds & kSynonyms))
        code = end(WriteKind(m_syns, "DROP SYNONYM '", syn, "", false));
    if (code != 0)
        m_c.m_cmdInfo += m_message;
    return code;
}

// The chosen objects of a kind, each with its DROP when asked for; `countAll`:
// one not chosen is a progress step too.
int TIfxBackupRun::WriteKind(std::vector<TListed> &objs, const char *drop,
                             const std::function<int(int, std::string &, std::string &, std::string &)> &reader,
                             const std::string &after, bool countAll)
{
    for (TListed &o : objs) {
        if (!o.chosen) {
            if (countAll && !Next())
                return kCancelled;
            if (!countAll)
                ++m_done;
            continue;
        }
        if (!Next())
            return kCancelled;
        std::string ddl, owner, name;
        if (const int r = reader(o.id, ddl, owner, name); r != 0)
            return r;
        o.owner = owner;
        std::string entry = m_drops ? DropLine(drop, owner, name) : std::string();
        entry += ddl + after;
        if (!m_rest.Write(entry))
            return Failed(kScriptWrite);
    }
    return 0;
}

int TIfxBackupRun::WriteGrants(char tabtype, const std::vector<TListed> &objs)
{
    const TIntVector v = ChosenIds(objs);
    m_grants.Clear();
    if (!v.empty())
        if (const int g = m_c.ReadTabKindGrants(tabtype, 0, m_grants, m_message, &v); g != 0)
            return g;
    for (int i = 0; i < m_grants.Count(); ++i)
        m_rest.Write(m_grants[i]);
    return m_rest.Write("\n\n") ? 0 : Failed(kScriptWrite);
}

int TIfxBackupRun::WriteRoutineGrants()
{
    const TIntVector f = ChosenIds(m_funcs), p = ChosenIds(m_procs);
    m_grants.Clear();
    int code = 0;
    if (!f.empty() || !p.empty())
        code = m_c.ReadProcedureGrants(0, m_grants, m_message, &f, &p);
    for (int i = 0; !code && i < m_grants.Count(); ++i)
        m_rest.Write(m_grants[i]);
    if (!code && !m_rest.Write("\n\n"))
        code = Failed(kScriptWrite);
    return code;
}

int TIfxBackupRun::Unload()
{
    if (!m_withData || m_jobs.empty())
        return 0;
    m_c.ConnMessage(UserText(m_c, 62617));
    if (const int u = m_c.UnloadTablesI(m_jobs, std::max(1, m_c.m_threadCount), m_progress, m_tag); u != 0)
        return u;
    std::size_t j = 0;
    for (const auto &[t, follow] : m_following) {
        const TListed &o = m_tabs[t];
        const std::string &unloadFile = m_unloadFiles[j];
        const TIfxBackupTable &job = m_jobs[j++];
        // The rows must fit the CREATE TABLE the script holds: a column added
        // or dropped since the DDL was read gives a script no restore can load.
        if (job.ColCount != CreatedColumns(o.ddl)) {
            const std::string text = FillText(UserText(m_c, 63752), Quoted(o.owner, o.name)) + " (" +
                                     std::to_string(CreatedColumns(o.ddl)) + " / " + std::to_string(job.ColCount) +
                                     ")";
            m_c.ConnMessage(text);
            return m_c.IoFailure(kScriptWrite, text, m_c.m_cmdInfo);
        }
        std::string entry = m_drops ? DropLine("DROP TABLE '", o.owner, o.name) : std::string();
        entry += "\n{ TABLE " + Quoted(o.owner, o.name) + " row size = " + std::to_string(job.RowSize) +
                 " number of columns = " + std::to_string(job.ColCount) + " }\n";
        entry += "{ unload file name = " + unloadFile + " number of rows = " + std::to_string(job.RowCount) +
                 " }\n\n";
        entry += o.ddl;
        entry += "REVOKE ALL ON " + Quoted(o.owner, o.name) + " FROM \"public\";\n\n";
        if (!m_tables.Write(entry))
            return Failed(kScriptWrite);
    }
    return 0;
}

// A child table listed before its parent would otherwise reference a key not
// yet made.
int TIfxBackupRun::WriteKeys()
{
    std::string keys;
    for (const auto &[t, follow] : m_following) {
        std::string others;
        ifxbackup::SplitForeignKeys(follow, others, keys);
        if (!m_rest.Write(others))
            return Failed(kScriptWrite);
    }
    if (!m_rest.Write(keys) || !m_rest.Write("\n\n"))
        return Failed(kScriptWrite);
    return 0;
}

// The script: header, table section, the rest, the length and CRC-32 of each
// unload file, and its end mark, which a restore requires. The unload files are
// put in place before the script: a backup killed in between leaves the older
// script beside newer files, which a restore tells by their checks.
int TIfxBackupRun::Seal()
{
    if (!m_out.Append(m_tables) || !m_out.Append(m_rest))
        return Failed(kScriptWrite);
    for (std::size_t j = 0; j < m_jobs.size(); ++j)
        m_out.Write(
            ifxbackup::FileCheckLine(m_unloadFiles[j].substr(m_absDir.size()), {m_jobs[j].Bytes, m_jobs[j].Crc}));
    // Kept open until it is renamed: its name is checked against the open file,
    // whose place on the disk no other file can take meanwhile.
    if (!m_out.Write(ifxbackup::EndMark(m_database, m_following.size())) || !m_out.Sync())
        return Failed(kScriptWrite);
    if (BackupStepHook())
        BackupStepHook()("script written");
    for (std::size_t j = 0; j < m_jobs.size(); ++j)
        if (std::rename(m_jobs[j].File.c_str(), m_unloadFiles[j].c_str()) != 0)
            return Failed(kScriptWrite);
    if (BackupStepHook())
        BackupStepHook()("unload files in place");
    // The script is renamed into place only while its work name is still the
    // file written.
    if (!m_out.IsAt(m_work0)) {
        const std::string text = FillText(UserText(m_c, kNotTheFileWritten), m_work0);
        m_c.ConnMessage(text);
        return m_c.IoFailure(kScriptWrite, text, m_c.m_cmdInfo);
    }
    if (std::rename(m_work0.c_str(), m_script.c_str()) != 0 || !m_out.Close())
        return Failed(kScriptWrite);
    m_step->Done();
    m_c.m_cmdInfo += "BACKUP DATABASE " + m_database + " -> " + m_script + "\n";
    return 0;
}

int TIfxBackupRun::Cleanup(int result)
{
    // The failure's words stay the last error, not the unlock's.
    const int lastCode = m_c.m_lastCode;
    const std::string lastError = m_c.m_lastError;
    Unlock();
    if (result != 0) {
        m_c.m_lastCode = lastCode;
        m_c.m_lastError = lastError;
    }
    // What is left of the work goes with the run's folder.
    m_tables.Close();
    m_rest.Close();
    m_out.Close();
    return result;
}

int TVNTInformix::BackupDBI(const std::string &database, const std::string &folder, const TVNTObjectLists &lists,
                            TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
{
    return TIfxBackupRun(*this, database, folder, lists, std::move(progress), tag, options, kinds).Run();
}

} // namespace vnt
