// The whole-database backup of the Informix engine: one script that recreates the
// chosen objects and replays their grants, and with the data option one unload
// file per table, written by the unload workers.
#include "engines/informix/VNTInformix.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTSafeName.h"
#include "core/VNTTools.h"
#include "engines/informix/backup/VNTIfxBackupFiles.h"
#include "engines/informix/backup/VNTIfxBackupJobs.h"
#include "engines/informix/backup/VNTIfxBackupScript.h"
#include "engines/informix/catalogue/VNTIfxRows.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdio>
#include <functional>
#include <set>

namespace vnt {

namespace {

using ifxbackup::TScriptFile;

constexpr int kWithData = 1, kWithDrops = 2;
enum : int { kTables = 1, kViews = 2, kFunctions = 4, kProcedures = 8, kTriggers = 16, kSequences = 32, kSynonyms = 64 };
constexpr int kScriptCreate = 32, kScriptWrite = 34, kCancelled = -213;
constexpr int kForeignFolder = 64251, kNotTheFileWritten = 64252;

// True when the folder (and a link that names it) belongs to the program's
// user: another account's folder may hold entries it can swap under the backup.
bool IsOwnFolder(const std::string &dir)
{
    struct stat entry{}, folder{};
    const uid_t user = ::geteuid();
    return ::lstat(dir.c_str(), &entry) == 0 && entry.st_uid == user && ::stat(dir.c_str(), &folder) == 0 &&
           S_ISDIR(folder.st_mode) && folder.st_uid == user;
}

// One listed object: catalogue id, name, whether the caller chose it.
struct TListed {
    std::string name;
    int id = 0;
    bool chosen = true;
    std::string owner, ddl;
};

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
            const std::string text = FillText(UserText(*this, 63754), failedTable) + " " + error;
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

int TVNTInformix::BackupDBI(const std::string &database, const std::string &folder, const TVNTObjectLists &lists,
                            TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
{
    m_cmdInfo.clear();
    if (m_connName.empty()) {
        DoLog("BACKUP DB: " + ErrorText(ifxrc::NotConnected));
        return ifxrc::NotConnected;
    }
    std::string message;
    if (!database.empty() && database != m_currentDB)
        if (const int code = SelectDBI(database, message, false); code != 0) {
            m_cmdInfo += message;
            return code;
        }
    const bool withData = options & kWithData, drops = options & kWithDrops;
    const bool v9 = ServerVersion() >= 900;

    // The folder and the three files.
    const std::string dir = BackupFolder(folder, database);
    if (!QDir().mkpath(QString::fromStdString(dir)))
        return CheckInfResult(kScriptCreate);
    if (!IsOwnFolder(dir)) {
        const std::string text = FillText(UserText(*this, kForeignFolder), dir);
        ConnMessage(text);
        return IoFailure(kScriptCreate, text, m_cmdInfo);
    }
    const std::string absDir = PathAddSeparator(QFileInfo(QString::fromStdString(dir)).absoluteFilePath().toStdString());
    const std::string script = PathAddSeparator(dir) + SafeFileNamePart(database) + ".sql";
    const std::string base = script.substr(0, script.size() - 4);
    const std::string work0 = base + ".$$0", work1 = base + ".$$1", work2 = base + ".$$2";
    // The script and the unload files are written under work names and put in
    // place last, the script after its files: a failed, cancelled or killed
    // backup leaves the older backup of the folder as it was.
    TScriptFile out, tables, rest;
    std::vector<TIfxBackupTable> jobs;
    // The share locks of the chosen tables: in a logged database inside a
    // transaction of the backup's own, else each table's until UNLOCK TABLE.
    bool lockTransaction = false;
    std::vector<std::string> locked;
    auto unlock = [&] {
        std::string ignored;
        {
            TErrorsQuiet quiet(*this);
            if (lockTransaction)
                Rollback(ignored);
            else
                for (const std::string &t : locked)
                    ExecuteDirect("UNLOCK TABLE " + t, ignored);
        }
        lockTransaction = false;
        locked.clear();
    };
    auto cleanup = [&](int result) {
        // The failure's words stay the last error, not the unlock's.
        const int lastCode = m_lastCode;
        const std::string lastError = m_lastError;
        unlock();
        if (result != 0) {
            m_lastCode = lastCode;
            m_lastError = lastError;
        }
        tables.Close();
        rest.Close();
        out.Close();
        std::remove(work1.c_str());
        std::remove(work2.c_str());
        std::remove(work0.c_str());
        if (result != 0)
            for (const TIfxBackupTable &job : jobs)
                std::remove(job.File.c_str());
        return result;
    };
    // Made new: a leftover of a work name, or a link planted there, is
    // removed, never written through.
    if (!tables.CreateNew(work1) || !rest.CreateNew(work2) || !out.CreateNew(work0))
        return cleanup(CheckInfResult(kScriptCreate));
    // A file is renamed into place only while its work name is still the file
    // written.
    auto notTheFile = [&](const std::string &work) {
        const std::string text = FillText(UserText(*this, kNotTheFileWritten), work);
        ConnMessage(text);
        return cleanup(IoFailure(kScriptWrite, text, m_cmdInfo));
    };

    // The catalogue's objects of each chosen kind.
    TStringList cat;
    auto list = [&](int bit, auto &&reader, const TStringList &chosen, std::vector<TListed> &to) {
        cat.Clear();
        if (!(kinds & bit))
            return 0;
        if (const int code = reader(cat); code != 0)
            return code;
        to = Listed(cat, chosen);
        return 0;
    };
    std::vector<TListed> tabs, views, funcs, procs, trigs, seqs, syns;
    int code = list(kTables, [&](TStringList &l) { return ListTables("", l, 8, message); }, lists.Tables, tabs);
    if (!code)
        code = list(kViews, [&](TStringList &l) { return ListViews("", l, 4, message); }, lists.Views, views);
    if (!code && v9)
        code = list(kFunctions, [&](TStringList &l) { return ListRoutines(true, "", l, 8, message); },
                    lists.Functions, funcs);
    if (!code)
        code = list(kProcedures, [&](TStringList &l) { return ListRoutines(false, "", l, 8, message); },
                    lists.Procedures, procs);
    if (!code)
        code = list(kTriggers, [&](TStringList &l) { return ListTriggers("", 0, l, 0, message); }, lists.Triggers,
                    trigs);
    if (!code && v9)
        code = list(kSequences, [&](TStringList &l) { return ListSequences("", l, 0, message); }, lists.Sequences,
                    seqs);
    if (!code)
        code = list(kSynonyms, [&](TStringList &l) { return ListTables("", l, 0x10, message); }, lists.Synonyms,
                    syns);
    if (code != 0) {
        m_cmdInfo += message;
        return cleanup(code);
    }
    // The statistics routine of the server is made by the server itself.
    for (auto *routines : {&funcs, &procs})
        routines->erase(std::remove_if(routines->begin(), routines->end(),
                                       [](const TListed &o) { return SameTextAscii(o.name, "systdist"); }),
                        routines->end());

    // One state of every chosen table: share locks on all of them, taken before
    // the first table's DDL is read and held until the last row is written.
    // Writers and ALTERs wait meanwhile; the unload workers still read. A
    // backup that cannot have them all does not start.
    std::vector<int> chosenTables;
    for (const TListed &o : tabs)
        if (o.chosen)
            chosenTables.push_back(o.id);
    if (!chosenTables.empty()) {
        if (m_inTransaction) {
            const std::string text = UserText(*this, 63753);
            ConnMessage(text);
            return cleanup(IoFailure(ifxrc::TransactionOpen, text, m_cmdInfo));
        }
        if (const int l = LockForBackup(chosenTables, lockTransaction, locked); l != 0)
            return cleanup(l);
    }

    // Header and database grants.
    TStringList grants;
    if (!out.Write("{ DATABASE " + database + " delimiter |}\n\n"))
        return cleanup(CheckInfResult(kScriptWrite));
    if (const int g = ReadDBGrants(grants, message); g != 0) {
        m_cmdInfo += message;
        return cleanup(g);
    }
    for (int i = 0; i < grants.Count(); ++i)
        out.Write(grants[i]);
    if (!out.Write("\n\n"))
        return cleanup(CheckInfResult(kScriptWrite));

    const int total = static_cast<int>(tabs.size() + views.size() + funcs.size() + procs.size() + trigs.size() +
                                       seqs.size() + syns.size());
    TBackupProgress step(progress, tag, total);
    int done = 0;
    auto next = [&] { return step.Step(done++); };

    // Tables: their DDL now, their data by the unload workers.
    std::vector<std::string> unloadFiles; // the names the script gives, in job order
    std::vector<std::pair<std::size_t, std::string>> following; // table position, following statements
    std::set<std::string> files;
    for (std::size_t t = 0; t < tabs.size(); ++t) {
        TListed &o = tabs[t];
        if (!o.chosen) {
            ++done;
            continue;
        }
        if (!next())
            return cleanup(kCancelled);
        std::string create, follow, name;
        if (const int r = ReadTable(o.id, 0, -1, -1, create, follow, o.owner, name); r != 0)
            return cleanup(r);
        o.name = name;
        o.ddl = create;
        following.emplace_back(t, follow);
        if (!withData) {
            std::string entry = drops ? DropLine("DROP TABLE '", o.owner, o.name) : std::string();
            entry += "\n{ TABLE " + Quoted(o.owner, o.name) + " }\n" + create;
            entry += "REVOKE ALL ON " + Quoted(o.owner, o.name) + " FROM \"public\";\n\n";
            if (!tables.Write(entry))
                return cleanup(CheckInfResult(kScriptWrite));
            continue;
        }
        // Tables of the same name under two owners must not share a file.
        std::string file = "TAB_" + SafeFileNamePart(o.name) + ".unl";
        if (!files.insert(file).second) {
            file = "TAB_" + SafeFileNamePart(o.name) + "_" + std::to_string(o.id) + ".unl";
            files.insert(file);
        }
        TIfxBackupTable job;
        job.Table = Quoted(o.owner, o.name);
        job.Name = o.name;
        job.TableId = o.id;
        job.File = absDir + file + ".$$";
        jobs.push_back(std::move(job));
        unloadFiles.push_back(absDir + file);
    }

    // Everything after the tables.
    auto readAll = [&](std::vector<TListed> &objs, const char *drop, auto &&reader, const std::string &after,
                       bool countAll) -> int {
        for (TListed &o : objs) {
            if (!o.chosen) {
                if (countAll && !next())
                    return kCancelled;
                if (!countAll)
                    ++done;
                continue;
            }
            if (!next())
                return kCancelled;
            std::string ddl, owner, name;
            if (const int r = reader(o.id, ddl, owner, name); r != 0)
                return r;
            o.owner = owner;
            std::string entry = drops ? DropLine(drop, owner, name) : std::string();
            entry += ddl + after;
            if (!rest.Write(entry))
                return CheckInfResult(kScriptWrite);
        }
        return 0;
    };
    auto ids = [](const std::vector<TListed> &objs) {
        TIntVector v;
        for (const TListed &o : objs)
            if (o.chosen)
                v.push_back(o.id);
        return v;
    };
    auto writeGrants = [&](char tabtype, const std::vector<TListed> &objs) -> int {
        const TIntVector v = ids(objs);
        grants.Clear();
        if (!v.empty())
            if (const int g = ReadTabKindGrants(tabtype, 0, grants, message, &v); g != 0)
                return g;
        for (int i = 0; i < grants.Count(); ++i)
            rest.Write(grants[i]);
        return rest.Write("\n\n") ? 0 : CheckInfResult(kScriptWrite);
    };
    auto view = [&](int id, std::string &d, std::string &o, std::string &n) { return ReadDBView(id, 0, d, o, n); };
    auto func = [&](int id, std::string &d, std::string &o, std::string &n) { return ReadDBFunction(id, 0, d, o, n); };
    auto proc = [&](int id, std::string &d, std::string &o, std::string &n) { return ReadDBProcedure(id, 0, d, o, n); };
    auto trig = [&](int id, std::string &d, std::string &o, std::string &n) { return ReadDBTrigger(id, 0, d, o, n); };
    auto seq = [&](int id, std::string &d, std::string &o, std::string &n) {
        const int r = ReadDBSequence(id, kSeqStartAtNext, d, o, n);
        d += "REVOKE ALL ON " + Quoted(o, n) + " FROM \"public\";\n";
        return r;
    };
    auto syn = [&](int id, std::string &d, std::string &o, std::string &n) { return ReadDBSynonym(id, 0, d, o, n); };

    code = 0;
    if (kinds & kTables)
        code = writeGrants('T', tabs);
    if (!code && (kinds & kViews)) {
        code = readAll(views, "DROP VIEW '", view, "\n", true);
        if (!code)
            code = rest.Write("\n\n") ? writeGrants('V', views) : CheckInfResult(kScriptWrite);
    }
    if (!code && v9) {
        if (kinds & kFunctions)
            code = readAll(funcs, "DROP FUNCTION '", func, "\n", false);
        if (!code && !rest.Write("\n\n"))
            code = CheckInfResult(kScriptWrite);
    }
    if (!code && (kinds & kProcedures)) {
        code = readAll(procs, "DROP PROCEDURE '", proc, "\n", false);
        if (!code && !rest.Write("\n\n"))
            code = CheckInfResult(kScriptWrite);
    }
    if (!code && (kinds & (kFunctions | kProcedures))) {
        const TIntVector f = ids(funcs), p = ids(procs);
        grants.Clear();
        if (!f.empty() || !p.empty())
            code = ReadProcedureGrants(0, grants, message, &f, &p);
        for (int i = 0; !code && i < grants.Count(); ++i)
            rest.Write(grants[i]);
        if (!code && !rest.Write("\n\n"))
            code = CheckInfResult(kScriptWrite);
    }
    if (!code && (kinds & kTriggers)) {
        code = readAll(trigs, "DROP TRIGGER '", trig, "\n", false);
        if (!code && !rest.Write("\n\n"))
            code = CheckInfResult(kScriptWrite);
    }
    if (!code && v9 && (kinds & kSequences)) {
        code = readAll(seqs, "DROP SEQUENCE '", seq, "", false);
        if (!code)
            code = rest.Write("\n\n") ? writeGrants('Q', seqs) : CheckInfResult(kScriptWrite);
    }
    if (!code && (kinds & kSynonyms)) {
        code = readAll(syns, "DROP SYNONYM '", syn, "", false);
        if (!code && !rest.Write("\n\n"))
            code = CheckInfResult(kScriptWrite);
    }
    if (code != 0) {
        m_cmdInfo += message;
        return cleanup(code);
    }

    // The table data, then the table section with its counts.
    if (withData && !jobs.empty()) {
        ConnMessage(UserText(*this, 62617));
        if (const int u = UnloadTablesI(jobs, std::max(1, m_threadCount), progress, tag); u != 0)
            return cleanup(u);
        std::size_t j = 0;
        for (const auto &[t, follow] : following) {
            const TListed &o = tabs[t];
            const std::string &unloadFile = unloadFiles[j];
            const TIfxBackupTable &job = jobs[j++];
            // The rows must fit the CREATE TABLE the script holds: a column added
            // or dropped since the DDL was read gives a script no restore can load.
            if (job.ColCount != CreatedColumns(o.ddl)) {
                const std::string text = FillText(UserText(*this, 63752), Quoted(o.owner, o.name)) + " (" +
                                         std::to_string(CreatedColumns(o.ddl)) + " / " +
                                         std::to_string(job.ColCount) + ")";
                ConnMessage(text);
                return cleanup(IoFailure(kScriptWrite, text, m_cmdInfo));
            }
            std::string entry = drops ? DropLine("DROP TABLE '", o.owner, o.name) : std::string();
            entry += "\n{ TABLE " + Quoted(o.owner, o.name) + " row size = " + std::to_string(job.RowSize) +
                     " number of columns = " + std::to_string(job.ColCount) + " }\n";
            entry += "{ unload file name = " + unloadFile + " number of rows = " + std::to_string(job.RowCount) +
                     " }\n\n";
            entry += o.ddl;
            entry += "REVOKE ALL ON " + Quoted(o.owner, o.name) + " FROM \"public\";\n\n";
            if (!tables.Write(entry))
                return cleanup(CheckInfResult(kScriptWrite));
        }
    }
    // Every table's keys and indexes, then the foreign keys: a child table listed
    // before its parent would otherwise reference a key not yet made.
    std::string keys;
    for (const auto &[t, follow] : following) {
        std::string others;
        ifxbackup::SplitForeignKeys(follow, others, keys);
        if (!rest.Write(others))
            return cleanup(CheckInfResult(kScriptWrite));
    }
    if (!rest.Write(keys))
        return cleanup(CheckInfResult(kScriptWrite));
    if (!rest.Write("\n\n"))
        return cleanup(CheckInfResult(kScriptWrite));

    // The script: header, table section, the rest, the length and CRC-32 of each
    // unload file, and its end mark, which a restore requires. The unload files
    // are put in place before the script: a backup killed in between leaves the
    // older script beside newer files, which a restore tells by their checks.
    if (!tables.Close() || !rest.Close())
        return cleanup(CheckInfResult(kScriptWrite));
    if (!tables.IsAt(work1))
        return notTheFile(work1);
    if (!rest.IsAt(work2))
        return notTheFile(work2);
    if (!out.Append(work1) || !out.Append(work2))
        return cleanup(CheckInfResult(kScriptWrite));
    for (std::size_t j = 0; j < jobs.size(); ++j)
        out.Write(ifxbackup::FileCheckLine(unloadFiles[j].substr(absDir.size()), {jobs[j].Bytes, jobs[j].Crc}));
    if (!out.Write(ifxbackup::EndMark(database, following.size())) || !out.Sync() || !out.Close())
        return cleanup(CheckInfResult(kScriptWrite));
    if (BackupStepHook())
        BackupStepHook()("script written");
    for (const TIfxBackupTable &job : jobs)
        if (!IsStillTheFile(job.File, job.Identity))
            return notTheFile(job.File);
    for (std::size_t j = 0; j < jobs.size(); ++j)
        if (std::rename(jobs[j].File.c_str(), unloadFiles[j].c_str()) != 0)
            return cleanup(CheckInfResult(kScriptWrite));
    if (BackupStepHook())
        BackupStepHook()("unload files in place");
    if (!out.IsAt(work0))
        return notTheFile(work0);
    if (std::rename(work0.c_str(), script.c_str()) != 0)
        return cleanup(CheckInfResult(kScriptWrite));
    step.Done();
    m_cmdInfo += "BACKUP DATABASE " + database + " -> " + script + "\n";
    return cleanup(0);
}

} // namespace vnt
