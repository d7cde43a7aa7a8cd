// The load of one table block by the restore's workers.
#include "engines/mysql/backup/VNTMySqlRestoreLoad.h"

#include "core/VNTStringList.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"
#include "engines/mysql/backup/VNTMySqlWorkerPool.h"

#include <cctype>
#include <chrono>
#include <vector>

namespace vnt::myrestore {

namespace {

bool isAutocommitOn(std::string_view text)
{
    if (text.size() > 32)
        return false;
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';')
            t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t == "setautocommit=1";
}

// The block statement with every database qualifier `from` ("`db`.") as `to`,
// outside string literals; of an INSERT of literal rows (`head` not 0) only its
// head is read. Answers `head` moved by the change.
size_t redirected(std::string &st, const std::string &from, const std::string &to, size_t head)
{
    size_t end = head != 0 ? head : st.size();
    for (size_t i = 0; i < end && i < st.size();) {
        const char c = st[i];
        if (c == '\'' || c == '"') {
            for (++i; i < st.size(); ++i) {
                if (st[i] == '\\') {
                    ++i;
                } else if (st[i] == c) {
                    if (i + 1 < st.size() && st[i + 1] == c)
                        ++i;
                    else
                        break;
                }
            }
            ++i;
        } else if (c == '`') {
            if (st.compare(i, from.size(), from) == 0) {
                st.replace(i, from.size(), to);
                i += to.size();
                end = end + to.size() - from.size();
                if (head != 0)
                    head = head + to.size() - from.size();
                continue;
            }
            i = afterName(st, i);
        } else {
            ++i;
        }
    }
    return head;
}

// The table lock and the key switches of a block: a block loaded by several
// sessions goes without them (its table has transactions, whose keys stay on).
bool isLockOrKeys(std::string_view st)
{
    return st.starts_with("LOCK TABLES ") || SameTextAscii(st, "UNLOCK TABLES") ||
           (st.starts_with("/*!40000 ALTER TABLE ") &&
            (st.ends_with(" DISABLE KEYS */") || st.ends_with(" ENABLE KEYS */")));
}

// A statement of a block that only sets the session for the statements after it
// (`SET @@session.system_versioning_insert_history=1` before a table's history):
// every session that loads rows after it runs it first. Not one of them: a SET
// that reads rows, or one of the switches that decide how the sessions' inserts
// lock the table and end their transactions.
bool isSessionSetting(const std::string &st)
{
    std::string t = trimmedStart(unversioned(st));
    for (char &c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t.size() < 4 || t.compare(0, 3, "set") != 0 || !std::isspace(static_cast<unsigned char>(t[3])))
        return false;
    for (const char *word : {"select", "autocommit", "unique_checks", "foreign_key_checks", "transaction"})
        if (t.find(word) != std::string::npos)
            return false;
    return true;
}

} // namespace

// The sessions of a shared block load with unique checks on: with them off
// (and foreign key checks off) the server loads into an empty InnoDB table in
// bulk, under a lock on the whole table until the transaction ends, so the
// first session to insert would hold every other one off for the whole block.
int LoadBlock(TVNTMySql &conn, TDataLoad &load, const std::shared_ptr<TBlockFeed> &block, bool helper)
{
    TMySqlWorkerPool &pool = *load.pool;
    std::mutex &feedLock = *load.feedLock;
    std::condition_variable &feedCv = *load.feedCv;
    if (helper) {
        std::lock_guard l(feedLock);
        if (block->barrier) {
            --block->asked;
            return 0;
        }
        ++block->helpers;
    }
    int rc = 0;
    std::string st;
    TAheadSession session(conn);
    // The rows of consecutive INSERTs with one head, not yet sent.
    std::string joined;
    size_t joinedHead = 0;
    bool joinedAscii = true;
    std::vector<size_t> rowEnds;
    auto flush = [&] { return session.Send(joined, rowEnds, joinedAscii); };
    const size_t limit = load.joinLimit.load();
    if (helper)
        rc = session.Run("SET autocommit=0, unique_checks=1");
    else if (block->shared)
        rc = session.Run("SET unique_checks=1");
    // The block's worker before a statement that needs every row before it:
    // the helpers take no more rows and end, each committing its own. False
    // when the load stops meanwhile.
    bool ended = false; // the helpers ended (the worker's own knowledge)
    auto helpersEnded = [&] {
        std::unique_lock l(feedLock);
        block->barrier = true;
        feedCv.notify_all();
        while (block->helpers > 0 && !pool.Stopping())
            feedCv.wait_for(l, std::chrono::milliseconds(20));
        ended = block->helpers == 0;
        return ended && !pool.Stopping();
    };
    // A helper's statement: an INSERT of literal rows at the front of the feed.
    auto mine = [&] { return !block->statements.empty() && block->statements.front().rows.head != 0; };
    // A helper: how many of the block's settings its session ran, and those it
    // runs before the rows it took.
    size_t applied = 0;
    std::vector<std::string> settings;
    auto newSettings = [&] {
        settings.assign(block->settings.begin() + static_cast<std::ptrdiff_t>(applied), block->settings.end());
        applied = block->settings.size();
    };
    while (rc == 0) {
        TBlockPlace place;
        // The block's worker at a statement other than rows while helpers may
        // load: it stays at the front, where no helper passes it, until the
        // worker knows what it is.
        bool look = false;
        {
            std::unique_lock l(feedLock);
            // A helper waits also while a statement of the worker is at the
            // front: one that sets the session applies to the rows after it.
            const auto waits = [&] {
                return helper ? !mine() && !block->barrier && !(block->closed && block->statements.empty())
                              : block->statements.empty() && !block->closed;
            };
            if (waits() && !joined.empty()) {
                // The server gets the rows that are here before this worker
                // waits for more.
                l.unlock();
                if ((rc = flush()) != 0)
                    break;
                l.lock();
            }
            while (waits() && !pool.Stopping())
                feedCv.wait_for(l, std::chrono::milliseconds(helper ? 20 : 100));
            if (pool.Stopping())
                break;
            if (helper && (block->barrier || !mine()))
                break;
            // A block the script cuts off loads nothing; the blocks before it
            // stay loaded.
            if (block->statements.empty()) {
                if (block->cut) {
                    l.unlock();
                    joined.clear();
                    rc = session.Finish();
                    if (block->shared)
                        helpersEnded();
                    for (const char *sql : {"ROLLBACK", "UNLOCK TABLES"})
                        runStatement(conn, sql);
                }
                break;
            }
            place = block->statements.front();
            look = !helper && block->shared && !ended && place.rows.head == 0;
            if (!look) {
                block->statements.pop_front();
                block->started = true;
            }
            if (helper && block->settings.size() > applied)
                newSettings();
        }
        if (!settings.empty()) {
            // The rows taken before the settings go out before them.
            rc = flush();
            for (size_t i = 0; rc == 0 && i < settings.size(); ++i)
                rc = session.Run(settings[i]);
            settings.clear();
            if (rc != 0)
                break;
        }
        if (!load.dataFile->ReadAt(place.offset, place.size, st)) {
            rc = conn.CheckError(mybackup::kBackupFileUnreadable);
            break;
        }
        TRowsInsert rows = place.rows;
        if (!load.from.empty())
            rows.head = redirected(st, load.from, load.to, rows.head);
        if (rows.head != 0 && !block->periodEnd.empty()) {
            const TRowsInsert current = currentRowsOnly(st, rows.head, block->periodStart, block->periodEnd);
            if (current.head != 0 && current.rows == 0) {
                *load.doneBytes += place.size;
                continue;
            }
            if (current.head != 0)
                rows = current;
        }
        if (look) {
            const bool setting = isSessionSetting(st);
            if (!setting && !isAutocommitOn(st) && !isLockOrKeys(st)) {
                // A statement that needs every row before it (the block's
                // COMMIT): this session's own rows are on the server before
                // the helpers are waited for.
                if (LoadFault())
                    LoadFault()(TLoadPoint::WorkerStatement, conn.Api().mysql_thread_id(conn.Session()));
                rc = flush();
                if (rc == 0)
                    rc = session.Finish();
                if (rc != 0 || !helpersEnded())
                    break;
            }
            {
                std::lock_guard l(feedLock);
                block->statements.pop_front();
                block->started = true;
                if (setting)
                    block->settings.push_back(st);
            }
            if (setting && LoadFault())
                LoadFault()(TLoadPoint::WorkerStatement, conn.Api().mysql_thread_id(conn.Session()));
        }
        if (rows.head != 0 && rows.head == joinedHead && !joined.empty() &&
            joined.size() + 1 + (st.size() - rows.head) <= limit &&
            joined.compare(0, joinedHead, st, 0, rows.head) == 0) {
            joined += ',';
            joined.append(st, rows.head);
            joinedAscii = joinedAscii && allAscii(std::string_view(st).substr(rows.head));
            rowEnds.push_back(rowEnds.back() + rows.rows);
        } else {
            rc = flush();
            if (rc == 0 && rows.head != 0 && st.size() < limit) {
                joined.swap(st);
                joinedHead = rows.head;
                joinedAscii = allAscii(joined);
                rowEnds.push_back(rows.rows);
            } else if (rc == 0 && block->shared && isLockOrKeys(st)) {
                // Left out: the helpers' sessions load the same table meanwhile.
            } else if (rc == 0) {
                if (LoadFault() && block->shared && !helper && SameTextAscii(st, "COMMIT"))
                    LoadFault()(TLoadPoint::WorkerCommit, conn.Api().mysql_thread_id(conn.Session()));
                rc = session.Run(isAutocommitOn(st) ? std::string_view("SET autocommit=0") : std::string_view(st));
            }
        }
        *load.doneBytes += place.size;
    }
    if (rc == 0 && !pool.Stopping())
        rc = flush();
    if (helper) {
        if (rc == 0)
            rc = session.Finish();
        bool commit;
        {
            std::lock_guard l(feedLock);
            commit = rc == 0 && !block->cut && !pool.Stopping();
        }
        if (commit) {
            if (LoadFault())
                LoadFault()(TLoadPoint::HelperCommit, conn.Api().mysql_thread_id(conn.Session()));
            rc = session.Run("COMMIT");
        } else {
            conn.DisableErrors();
            runStatement(conn, "ROLLBACK");
            conn.EnableErrors();
        }
        if (rc == 0)
            rc = session.Run("SET autocommit=1, unique_checks=0");
        if (rc == 0) {
            // The settings the worker took after this helper's last rows: the
            // session leaves the block as the worker's does.
            {
                std::lock_guard l(feedLock);
                newSettings();
            }
            for (size_t i = 0; rc == 0 && i < settings.size(); ++i)
                rc = session.Run(settings[i]);
        }
        {
            std::lock_guard l(feedLock);
            --block->helpers;
            --block->asked;
        }
        feedCv.notify_all();
    } else if (block->shared) {
        {
            // A block that ends early: its helpers take nothing more.
            std::lock_guard l(feedLock);
            block->barrier = true;
        }
        feedCv.notify_all();
        if (rc == 0 && !pool.Stopping())
            rc = session.Run("SET unique_checks=0");
    }
    // The session answers the statement it runs before it takes another job.
    const int last = session.Close();
    return rc != 0 || pool.Stopping() ? rc : last;
}

} // namespace vnt::myrestore
