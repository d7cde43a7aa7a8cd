// The database backup: a DDL script and a data script in a folder of their own;
// the tables are unloaded by workers, each on its own connection, while the DDL
// is read on the caller's.
#include "core/VNTTools.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlBackup.h"
#include "engines/mysql/VNTMySqlCatalog.h"
#include "engines/mysql/VNTMySqlWorkerPool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace vnt {

namespace {

using mybackup::TBackupFile;

// Builds a restorable copy of one database as SQL text. InternalBackupDB lists the objects, then
// writes their DDL section by section; with data asked for, it also queues one unload job for each
// selected table and joins the jobs' files into the data script once the pool has stopped. A
// single result code runs through the sections: the first nonzero value makes the later ones fall
// through to the finish lambda, which closes the scripts, removes the temporary files and deletes
// the scripts of a failed run. OrderViews supplies the order in which views can be created.
const char *const kDdlHead[] = {
    "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;",
    "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;",
    "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;",
    "/*!40101 SET NAMES utf8mb4 */;",
    "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;",
    "/*!40103 SET TIME_ZONE='+00:00' */;",
    "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;",
    "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;",
    "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;",
    "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;",
};

// Puts back what kDdlHead saved. The @OLD_ values are user variables of the session, so head and
// foot must run on one connection, and a setting added to the head needs its counterpart here.
const char *const kDdlFoot =
    "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;\n"
    "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
    "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"
    "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n"
    "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;\n"
    "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;\n"
    "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;\n"
    "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;";

// The data script carries its own settings, so it can be loaded in a session apart from the DDL.
// Foreign key checks are off because rows arrive in table list order, where a child table may come
// before its parent. NO_AUTO_VALUE_ON_ZERO keeps a stored 0 in an AUTO_INCREMENT column from being
// replaced by a new number.
const char *const kDataHead = "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;\n"
                              "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;\n"
                              "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\n"
                              "/*!40101 SET NAMES utf8mb4 */;\n\n";

// Written by finish, so it ends up behind both the rows and any triggers.
const char *const kDataFoot = "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;\n"
                              "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;\n"
                              "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;\n\n";

// One table for the unload workers.
struct TUnloadJob {
    std::string table;
    // Path of the temporary file for this table's rows. The worker creates it, the backup appends
    // it to the data script, and finish unlinks it whatever the outcome.
    std::string file;
    // Set by the worker only when the rows were written and the file closed without error. The
    // backup reads it after pool.Stop().
    bool done = false;
};

// An empty selection means everything: with no names given "t1" passes, with only "t2" given it
// does not.
bool selected(const TStringList &selection, const std::string &name)
{
    return selection.Empty() || selection.IndexOf(name) >= 0;
}

// Reduces a routine entry to its bare name: "f(int)" gives "f", and an entry without a parenthesis
// comes back whole.
std::string beforeParen(const std::string &entry)
{
    const size_t p = entry.find('(');
    return p == std::string::npos ? entry : entry.substr(0, p);
}

// Cuts at the first colon: "a:b" gives "b". Without a colon the entry is returned unchanged, so a
// bare name works too.
std::string afterColon(const std::string &entry)
{
    const size_t p = entry.find(':');
    return p == std::string::npos ? entry : entry.substr(p + 1);
}

std::string beforeColon(const std::string &entry)
{
    const size_t p = entry.find(':');
    return p == std::string::npos ? entry : entry.substr(0, p);
}

// A comment must not end early on a name that holds "*/".
std::string commentSafe(std::string text)
{
    for (size_t p = text.find("*/"); p != std::string::npos; p = text.find("*/", p))
        text.replace(p, 2, "* /");
    return text;
}

// A grant line "GRANT ...;" inside a version comment: its ";" moves behind the comment.
std::string versioned(const std::string &version, const std::string &line)
{
    std::string body = line;
    // Line ends go first, otherwise the semicolon would not be the last character and would stay
    // inside the comment.
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.pop_back();
    if (!body.empty() && body.back() == ';')
        body.pop_back();
    if (body.find("*/") != std::string::npos)
        return body + ";\n";
    return "/*!" + version + " " + body + "*/;\n";
}

} // namespace

// An empty database name means the current one, and an empty list in lists means all objects of
// that kind. The bits of kinds choose what is listed: 1 tables, 2 views, 4 functions, 8
// procedures, 0x10 triggers, 0x100 events; 0x1F therefore takes everything but events. Returns 0
// on success, otherwise the first error met, and then neither script is left behind.
int TVNTMySql::InternalBackupDB(const std::string &database, const std::string &folder, const TVNTObjectLists &lists,
                                int threadCount, TVNTProgressEvent progress, std::intptr_t tag, int options, int kinds)
{
    Info().clear();
    if (!Session()) {
        DoLog("BACKUP DB:You are not connected to server !");
        return NoSession();
    }
    const std::string db = database.empty() ? CurrentDatabase() : database;
    const std::string previousDb = CurrentDatabase();
    int rc = kMyOk;
    // The reading methods below get object names without a database, and OrderViews asks for
    // CurrentDatabase(), so the session has to stand on db. A failure can return directly, since
    // nothing has been created yet.
    if (db != CurrentDatabase()) {
        rc = SelectDBI(db, Info());
        if (rc != 0)
            return rc;
    }
    const bool withData = (options & mybackup::kOptWithData) != 0;
    const bool drops = (options & mybackup::kOptDrops) != 0;
    // Zero or a negative count gives 5 workers; larger requests are capped, so 100 becomes 32.
    const int workers = std::clamp(threadCount <= 0 ? 5 : threadCount, 1, 32);

    std::string base = folder;
    // Either kind of slash counts as a separator already present. An empty folder stays empty,
    // which makes the backup directory relative to the working directory.
    if (!base.empty() && base.back() != '/' && base.back() != '\\')
        base += '/';
    const std::string dir =
        base + mybackup::SafeNamePart("DB_" + DefValue("HOSTNAME") + "_" + db) + "/";
    ::mkdir(dir.c_str(), 0700);
    const std::string ddlPath = dir + mybackup::SafeNamePart(db) + ".sql";
    const std::string dataPath = dir + mybackup::SafeNamePart(db) + "_Data.sql";
    const std::string qdb = QuoteIdent(db);

    TBackupFile ddl, data;
    // Declared before pool and therefore destroyed after it: the queued jobs hold bare pointers to
    // these objects. Holding them by unique_ptr keeps their addresses fixed while the vector
    // grows.
    std::vector<std::unique_ptr<TUnloadJob>> jobs;
    // Every worker writes statements the server accepts; it is the same server for all.
    const size_t limit = withData ? mybackup::StatementLimit(*this) : mybackup::kMaxStatement;
    TMySqlWorkerPool pool(*this, db, workers);
    int lastPercent = -1;
    bool cancelled = false;

    // A cancel request sticks: once cancelled is set, no later call clears it. Without a progress
    // callback the backup cannot be cancelled this way.
    auto poll = [&](int percent) {
        if (!progress)
            return;
        bool cancel = false;
        progress(cancel, tag, percent);
        if (cancel)
            cancelled = true;
    };

    // The common exit once the paths are known. The pool is stopped first because workers may
    // still be writing the files that are unlinked below.
    auto finish = [&](int result) {
        pool.Stop();
        if (ddl.IsOpen()) {
            ddl.Write(kDdlFoot);
            // A failed Close turns a success into an error, and that must happen before the
            // deletion test below. An error already in result is kept, so the caller sees the
            // first cause.
            if (!ddl.Close() && result == 0)
                result = CheckError(mybackup::kScriptWriteFailed);
        }
        if (data.IsOpen()) {
            data.Write(kDataFoot);
            if (!data.Close() && result == 0)
                result = CheckError(mybackup::kScriptWriteFailed);
        }
        for (const auto &j : jobs)
            ::unlink(j->file.c_str());
        if (result != 0) {
            ::unlink(ddlPath.c_str());
            // Without data this run never opened dataPath, so a data script from an earlier run in
            // the same folder is left alone.
            if (withData)
                ::unlink(dataPath.c_str());
        }
        if (previousDb != db && !previousDb.empty())
            SelectDBI(previousDb, Info());
        return result;
    };

    // Both scripts are created before any object is listed or any worker gets a job, so an
    // unwritable folder ends the run early.
    if (withData && !data.Create(dataPath))
        return finish(CheckError(mybackup::kScriptNotCreated));
    if (!ddl.Create(ddlPath))
        return finish(CheckError(mybackup::kScriptNotCreated));

    // The object lists.
    TStringList tables, views, functions, procedures, triggers, events;
    if (kinds & 1)
        rc = mycat::ListTables(*this, "", tables, false, Info());
    // rc is tested before each listing, so a failed one is not overwritten by the next. On servers
    // up to kVersionRoutines these lists stay empty and their loops do nothing.
    if (rc == 0 && ServerVersion() > mycat::kVersionRoutines) {
        if (kinds & 8)
            rc = mycat::ListRoutines(*this, false, "", procedures, false, false, Info());
        if (rc == 0 && (kinds & 2))
            rc = mycat::ListViews(*this, "", views, false, Info());
        if (rc == 0 && (kinds & 0x10))
            rc = mycat::ListTriggers(*this, "", nullptr, triggers, false, Info());
        if (rc == 0 && (kinds & 0x100) && ServerVersion() > mycat::kVersionEvents)
            rc = mycat::ListEvents(*this, "", events, false, Info());
        if (rc == 0 && (kinds & 4))
            rc = mycat::ListRoutines(*this, true, "", functions, false, false, Info());
    }
    if (rc != 0)
        return finish(rc);
    if (!events.Empty()) {
        TData rows;
        // Row 0 holds the column headings, hence the test for more than one row. The answer only
        // adds a note to Info(); a failing query does not touch rc and the backup goes on.
        if (SendCmdResult("SELECT @@event_scheduler", rows, Info(), false) == 0 && rows.size() > 1 &&
            !rows[1].empty() && rows[1][0] != "ON")
            Info() += "The event scheduler is " + rows[1][0] +
                      ": restored events are kept but run only once it is switched on.\n";
    }

    const int total = tables.Count() + views.Count() + functions.Count() + procedures.Count() + triggers.Count() +
                      events.Count();
    int position = 0;
    // Before each object: a worker's error, the progress step and the cancel poll.
    auto step = [&]() -> int {
        if (const int e = pool.Error())
            return e;
        // Adding total / 2 rounds to the nearest percent: with 8 objects and 3 behind, (300 + 4) /
        // 8 gives 38. The cap at 99 leaves 100 for a backup that has succeeded, and total 0 avoids
        // the division.
        const int percent = total > 0 ? std::min(99, (position * 100 + total / 2) / total) : 0;
        ++position;
        // An unchanged percentage is sent as 0, so the callback still runs and can cancel.
        poll(percent == lastPercent ? 0 : percent);
        lastPercent = percent;
        return cancelled ? CheckError(kMyUserBreak) : 0;
    };
    auto put = [&](TBackupFile &f, const std::string &text) {
        return f.Write(text) ? 0 : CheckError(mybackup::kScriptWriteFailed);
    };

    std::string text;
    for (const char *line : kDdlHead)
        text += std::string(line) + "\n";
    if (drops)
        text += "/*!40000 DROP SCHEMA IF EXISTS " + qdb + "*/;\n";
    // The USE line makes unqualified names in the following statements resolve to the restored
    // schema.
    text += "CREATE SCHEMA /*!32312 IF NOT EXISTS*/ " + qdb + ";\nUSE " + qdb + ";\n";
    TStringList lines;
    rc = ReadDBUser((options & mybackup::kOptPasswordHashes) != 0, lines);
    for (int i = 0; rc == 0 && i < lines.Count(); ++i)
        text += lines[i] + "\n";
    if (rc == 0)
        rc = ReadDBGrants(db, lines);
    for (int i = 0; rc == 0 && i < lines.Count(); ++i)
        text += lines[i] + "\n";
    if (rc == 0)
        rc = put(ddl, text);

    // Tables: each is handed to a worker before its DDL is read.
    for (int i = 0; rc == 0 && i < tables.Count(); ++i) {
        const std::string &t = tables[i];
        if (!selected(lists.Tables, t))
            continue;
        if ((rc = step()) != 0)
            break;
        if (withData) {
            auto job = std::make_unique<TUnloadJob>();
            job->table = t;
            // The list index keeps the files apart without putting table names into paths. It
            // counts unselected tables too: choosing only the third table gives TAB_2.unl.
            job->file = dir + "TAB_" + std::to_string(i) + ".unl";
            // Runs on a worker with that worker's connection. pool and db are captured by
            // reference and job as a bare pointer, so all three must outlive the pool's work. The
            // stop flag is handed down so that a long table can be broken off.
            pool.Add([&pool, &db, limit, job = job.get()](TVNTMySql &conn) {
                TBackupFile file;
                long long rows = 0;
                int rc = file.Create(job->file)
                             ? mybackup::WriteTableBlock(conn, db, job->table, file, limit, &pool.StopFlag(), rows)
                             : conn.CheckError(mybackup::kFileNotCreated);
                // Close can fail after every write went well, so the job counts as done only after
                // it. If Create or the unload failed, that earlier error is kept.
                if (!file.Close() && rc == 0)
                    rc = conn.CheckError(kMyWriteFailed);
                job->done = rc == 0;
                return rc;
            });
            jobs.push_back(std::move(job));
        }
        const std::string q = qdb + "." + QuoteIdent(t);
        text.clear();
        if (drops)
            text += "DROP TABLE IF EXISTS " + q + ";\n";
        text += "\n/* TABLE " + commentSafe(q) + " */\n";
        std::string create;
        rc = ReadTable(t, create, false);
        if (rc == 0)
            rc = put(ddl, text + create + "\n");
    }
    if (rc == 0 && (kinds & 1)) {
        rc = ReadTableGrants(lists.Tables.Empty() ? tables : lists.Tables, lines);
        text.clear();
        for (int i = 0; rc == 0 && i < lines.Count(); ++i)
            text += lines[i] + "\n";
        if (rc == 0)
            rc = put(ddl, text + "\n\n");
    }
    // Routines stand before the views: a view may call a function.
    for (int i = 0; rc == 0 && i < functions.Count(); ++i) {
        const std::string name = beforeParen(functions[i]);
        // A selection may name the routine either way, as the full entry "f(int)" or as plain "f".
        if (!selected(lists.Functions, functions[i]) && !selected(lists.Functions, name))
            continue;
        if ((rc = step()) != 0)
            break;
        std::string body, definer;
        rc = ReadRoutine(true, name, body, false, definer);
        if (rc == 0)
            rc = put(ddl, (drops ? "/*!50003 DROP FUNCTION IF EXISTS " + qdb + "." + QuoteIdent(name) + "*/;\n"
                                 : std::string()) +
                              body + "\n\n\n");
    }
    for (int i = 0; rc == 0 && i < procedures.Count(); ++i) {
        const std::string name = beforeParen(procedures[i]);
        if (!selected(lists.Procedures, procedures[i]) && !selected(lists.Procedures, name))
            continue;
        if ((rc = step()) != 0)
            break;
        std::string body, definer;
        rc = ReadRoutine(false, name, body, false, definer);
        if (rc == 0)
            rc = put(ddl, (drops ? "/*!50003 DROP PROCEDURE IF EXISTS " + qdb + "." + QuoteIdent(name) + "*/;\n"
                                 : std::string()) +
                              body + "\n\n\n");
    }
    if (rc == 0 && (kinds & 8)) {
        rc = ReadRoutineGrants(false, lists.Procedures, lines);
        text.clear();
        for (int i = 0; rc == 0 && i < lines.Count(); ++i)
            text += versioned("50003", lines[i]);
        if (rc == 0)
            rc = put(ddl, text + "\n\n");
    }
    if (rc == 0 && (kinds & 4)) {
        rc = ReadRoutineGrants(true, lists.Functions, lines);
        text.clear();
        for (int i = 0; rc == 0 && i < lines.Count(); ++i)
            text += versioned("50003", lines[i]);
        if (rc == 0)
            rc = put(ddl, text + "\n\n");
    }
    // Views in an order where each stands after the views it reads.
    if (rc == 0 && !views.Empty()) {
        // Only selected views are sorted, so a dependency on a view left out of the backup holds
        // nothing back.
        TStringList chosen;
        for (int i = 0; i < views.Count(); ++i)
            if (selected(lists.Views, views[i]))
                chosen.Add(views[i]);
        std::vector<std::string> ordered;
        rc = OrderViews(chosen, ordered);
        for (size_t i = 0; rc == 0 && i < ordered.size(); ++i) {
            if ((rc = step()) != 0)
                break;
            std::string body, definer;
            rc = ReadView(ordered[i], body, false, definer);
            if (rc == 0)
                rc = put(ddl, (drops ? "/*!50001 DROP VIEW IF EXISTS " + qdb + "." + QuoteIdent(ordered[i]) + "*/;\n"
                                     : std::string()) +
                                  body + "\n");
        }
        if (rc == 0) {
            rc = ReadTableGrants(lists.Views.Empty() ? views : lists.Views, lines);
            text = "\n\n";
            for (int i = 0; rc == 0 && i < lines.Count(); ++i)
                text += versioned("50001", lines[i]);
            if (rc == 0)
                rc = put(ddl, text + "\n\n");
        }
    }
    for (int i = 0; rc == 0 && i < events.Count(); ++i) {
        if (!selected(lists.Events, events[i]) && !selected(lists.Events, afterColon(events[i])))
            continue;
        if ((rc = step()) != 0)
            break;
        std::string body, definer;
        rc = ReadEvent(events[i], body, definer);
        if (rc != 0)
            break;
        // An event body may contain semicolons. DELIMITER, a command of the mysql client, makes
        // ";;" the end mark, so the client sends the body as one statement.
        rc = put(ddl, (drops ? "/*!50106 DROP EVENT IF EXISTS " + qdb + "." + QuoteIdent(afterColon(events[i])) +
                                   "*/;\n"
                             : std::string()) +
                          "DELIMITER ;;\n" + body + ";;\nDELIMITER ;\n\n\n");
    }
    // The trigger section: into the data script behind the rows, so that loading
    // the rows fires no trigger.
    std::string triggerText;
    // The text is only collected here, because the rows that must come before it are not in the
    // data script yet.
    for (int i = 0; rc == 0 && i < triggers.Count(); ++i) {
        const std::string name = beforeColon(triggers[i]);
        if (!selected(lists.Triggers, triggers[i]) && !selected(lists.Triggers, name))
            continue;
        if ((rc = step()) != 0)
            break;
        std::string body, definer;
        rc = ReadTrigger(name, body, definer);
        if (drops)
            triggerText += "/*!50002 DROP TRIGGER IF EXISTS " + qdb + "." + QuoteIdent(name) + "*/;\n";
        triggerText += body + "\n";
    }
    if (!triggerText.empty())
        triggerText += "\n\n";

    // The DDL is usually not the last thing to finish, so the caller waits here for the unloads
    // still running.
    if (rc == 0 && withData) {
        ConnMessage(EngineText(50147));
        int round = 0;
        while (!pool.Idle()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // 25 rounds of 10 ms mean the callback is asked about every quarter of a second, while
            // the end of the work is noticed within about 10 ms.
            if (++round % 25 == 0) {
                poll(0);
                if (cancelled) {
                    pool.Cancel();
                    rc = CheckError(kMyUserBreak);
                    break;
                }
            }
        }
    }
    if (rc == 0 && pool.Error() != 0) {
        rc = CheckError(pool.Error());
        ConnMessage(LastErrorText());
    }
    if (rc == 0 && withData) {
        // The workers have to be finished before their files are read and their done flags are
        // tested.
        pool.Stop();
        rc = put(data, std::string(kDataHead) + "USE " + qdb + ";\n\n");
        // Appending follows the order in which tables were queued, not the order in which workers
        // finished, so the script's layout does not depend on timing. Each file is unlinked right
        // after its copy, which keeps the disk from holding all rows twice.
        for (size_t j = 0; rc == 0 && j < jobs.size(); ++j) {
            // A job that did not complete fails the whole backup; otherwise the script would lack
            // a table's rows without a sign of it.
            if (!jobs[j]->done) {
                rc = CheckError(kMyWriteFailed);
                break;
            }
            if (!data.Append(jobs[j]->file))
                rc = CheckError(mybackup::kScriptWriteFailed);
            ::unlink(jobs[j]->file.c_str());
        }
    }
    // Without a data script the triggers close the DDL script, after the tables they belong to.
    if (rc == 0 && !triggerText.empty())
        rc = put(withData ? data : ddl, triggerText);
    if (rc == 0)
        poll(100);
    return finish(rc);
}

// Finds dependencies by searching each view's stored definition for the quoted names of the
// others. If a reads b and b reads c, the list a, b, c takes three rounds: c goes first, then b,
// then a. The names come from the current database, so it must be selected beforehand.
int TVNTMySql::OrderViews(const TStringList &views, std::vector<std::string> &ordered)
{
    ordered.clear();
    if (views.Empty())
        return kMyOk;
    TData rows;
    const int rc = SendCmdResult("SELECT TABLE_NAME,VIEW_DEFINITION FROM information_schema.views WHERE "
                                 "TABLE_SCHEMA=" +
                                     QuoteLiteral(CurrentDatabase()),
                                 rows, Info(), false);
    if (rc != 0)
        return rc;
    std::map<std::string, std::string> definition;
    // A view with no row here gets an empty definition from the map's operator[] later on; it then
    // waits for nothing and is placed in the first round.
    for (size_t r = 1; r < rows.size(); ++r)
        definition[rows[r][0]] = rows[r][1];
    // The server stores view definitions with qualified, quoted names. Searching for database and
    // view together avoids hits on a bare column or alias, and the closing quote keeps v1 from
    // matching v10.
    const std::string qdb = QuoteIdent(CurrentDatabase()) + ".";
    std::vector<std::string> left;
    for (int i = 0; i < views.Count(); ++i)
        left.push_back(views[i]);
    // Each round takes the views that read no view still waiting; a cycle cannot
    // occur on a server, but would end the sort in list order.
    while (!left.empty()) {
        std::vector<std::string> next;
        // left is not changed during a round, so a view waits even when the one it reads was
        // placed moments before; it follows in the next round.
        for (const auto &v : left) {
            bool waits = false;
            for (const auto &other : left)
                waits = waits || (other != v && definition[v].find(qdb + QuoteIdent(other)) != std::string::npos);
            (waits ? next : ordered).push_back(v);
        }
        // Equal sizes mean that no view was placed, and another round would give the same result
        // for ever.
        if (next.size() == left.size()) {
            ordered.insert(ordered.end(), next.begin(), next.end());
            break;
        }
        left.swap(next);
    }
    return kMyOk;
}

} // namespace vnt
