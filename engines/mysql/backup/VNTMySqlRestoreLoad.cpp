// The load of one table block by the restore's workers.
#include "engines/mysql/backup/VNTMySqlRestoreLoad.h"

#include "core/VNTStringList.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"
#include "engines/mysql/backup/VNTMySqlWorkerPool.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>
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

// A block's lock that takes the sequences its table's defaults read as well:
// "LOCK TABLES `t` WRITE, `s` WRITE".
bool locksSeveral(std::string_view st)
{
    return st.starts_with("LOCK TABLES ") && st.find(" WRITE, ") != std::string_view::npos;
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

TBlockHandOver::TBlockHandOver(std::mutex &lock, std::condition_variable &cv, std::shared_ptr<TBlockFeed> block,
                               bool helper, std::function<bool()> stopping)
    : m_lock(lock), m_cv(cv), m_block(std::move(block)), m_helper(helper), m_stopping(std::move(stopping))
{
}

bool TBlockHandOver::Join()
{
    std::lock_guard l(m_lock);
    if (m_block->barrier) {
        --m_block->asked;
        return false;
    }
    ++m_block->helpers;
    return true;
}

// A helper's statement: an INSERT of literal rows at the front of the feed.
bool TBlockHandOver::mine() const
{
    return !m_block->statements.empty() && m_block->statements.front().rows.head != 0;
}

// Under the feed lock, after the first rows of a range (`taken` bytes) left
// the front: the rows after them that go with them.
void TBlockHandOver::takeRange(uint64_t taken)
{
    TBlockFeed &b = *m_block;
    const uint64_t sessions = static_cast<uint64_t>(std::max(1, b.sessions));
    // What waits up to the next statement other than rows, looked at only as
    // far as the largest range of this many sessions reaches.
    uint64_t waiting = taken, run = 0;
    const uint64_t lookAtMost = 2 * sessions * kRangeBytes;
    for (size_t i = 0; i < b.statements.size() && b.statements[i].rows.head != 0 && waiting < lookAtMost; ++i, ++run)
        waiting += b.statements[i].size;
    // Half of an even share of what waits: the last ranges get smaller, so
    // that the sessions of the block end about together.
    const uint64_t range = std::min(kRangeBytes, waiting / (2 * sessions));
    size_t n = 0;
    while (n < run && taken + b.statements[n].size <= range)
        taken += b.statements[n++].size;
    m_range.assign(b.statements.begin(), b.statements.begin() + static_cast<std::ptrdiff_t>(n));
    b.statements.erase(b.statements.begin(), b.statements.begin() + static_cast<std::ptrdiff_t>(n));
}

TBlockHandOver::TStep TBlockHandOver::Next(TBlockPlace &place, bool &look, std::vector<std::string> &settings,
                                           const TSettle &settle, int &rc)
{
    TBlockFeed &b = *m_block;
    if (m_rangeAt < m_range.size()) {
        // The rows of a range go on after a barrier: they stand before it.
        if (m_stopping())
            return TStep::Stop;
        place = m_range[m_rangeAt++];
        look = false;
        return TStep::Statement;
    }
    m_range.clear();
    m_rangeAt = 0;
    std::unique_lock l(m_lock);
    // A helper waits also while a statement of the worker is at the front: one
    // that sets the session applies to the rows after it.
    const auto waits = [&] {
        return m_helper ? !mine() && !b.barrier && !(b.closed && b.statements.empty())
                        : b.statements.empty() && !b.closed;
    };
    if (waits()) {
        // The server gets the rows that are here before this session waits
        // for more; a helper, which may wait for the block's worker, ends its
        // transaction as well.
        l.unlock();
        if ((rc = settle(m_helper)) != 0)
            return TStep::Failed;
        l.lock();
    }
    // Whoever stops the load wakes the waits under the lock (the pool's OnStop).
    m_cv.wait(l, [&] { return !waits() || m_stopping(); });
    if (m_stopping())
        return TStep::Stop;
    if (m_helper && (b.barrier || !mine()))
        return TStep::End;
    // A block the script cuts off loads nothing; the blocks before it stay
    // loaded.
    if (b.statements.empty())
        return b.cut ? TStep::Cut : TStep::End;
    place = b.statements.front();
    look = !m_helper && b.shared && !m_ended && place.rows.head == 0;
    if (!look) {
        b.statements.pop_front();
        b.started = true;
        if (b.shared && !m_ended && place.rows.head != 0)
            takeRange(place.size);
    }
    if (m_helper && b.settings.size() > m_applied) {
        settings.assign(b.settings.begin() + static_cast<std::ptrdiff_t>(m_applied), b.settings.end());
        m_applied = b.settings.size();
    }
    return TStep::Statement;
}

bool TBlockHandOver::EndHelpers(const TSettle &settle, int &rc)
{
    std::unique_lock l(m_lock);
    m_block->barrier = true;
    m_cv.notify_all();
    if (m_block->helpers > 0) {
        l.unlock();
        // A failure the caller already holds stays its answer.
        if (const int r = settle(true); r != 0) {
            rc = r;
            return false;
        }
        l.lock();
    }
    m_cv.wait(l, [&] { return m_block->helpers == 0 || m_stopping(); });
    m_ended = m_block->helpers == 0;
    return m_ended && !m_stopping();
}

void TBlockHandOver::Took(const std::string &statement, bool setting)
{
    {
        std::lock_guard l(m_lock);
        m_block->statements.pop_front();
        m_block->started = true;
        if (setting)
            m_block->settings.push_back(statement);
    }
    // The helpers waiting behind it go on.
    m_cv.notify_all();
}

bool TBlockHandOver::MayCommit()
{
    std::lock_guard l(m_lock);
    return !m_block->cut && !m_stopping();
}

std::vector<std::string> TBlockHandOver::SettingsSince()
{
    std::lock_guard l(m_lock);
    std::vector<std::string> since(m_block->settings.begin() + static_cast<std::ptrdiff_t>(m_applied),
                                   m_block->settings.end());
    m_applied = m_block->settings.size();
    return since;
}

void TBlockHandOver::Leave()
{
    {
        std::lock_guard l(m_lock);
        --m_block->helpers;
        --m_block->asked;
    }
    m_cv.notify_all();
}

void TBlockHandOver::WorkerEnds()
{
    {
        std::lock_guard l(m_lock);
        m_block->barrier = true;
    }
    m_cv.notify_all();
}

TBlockStay::TBlockStay(TBlockHandOver &handOver, bool helper, bool shared)
    : m_handOver(handOver), m_helper(helper), m_pending(helper || shared)
{
    if (helper && !handOver.Join())
        m_in = m_pending = false;
}

void TBlockStay::End()
{
    if (!m_pending)
        return;
    m_pending = false;
    if (m_helper)
        m_handOver.Leave();
    else
        m_handOver.WorkerEnds();
}

// The sessions of a shared block load with unique checks on: with them off
// (and foreign key checks off) the server loads into an empty InnoDB table in
// bulk, under a lock on the whole table until the transaction ends, so the
// first session to insert would hold every other one off for the whole block.
int LoadBlock(TVNTMySql &conn, TDataLoad &load, const std::shared_ptr<TBlockFeed> &block, bool helper)
{
    TMySqlWorkerPool &pool = *load.pool;
    TBlockHandOver handOver(*load.feedLock, *load.feedCv, block, helper, [&pool] { return pool.Stopping(); });
    TBlockStay stay(handOver, helper, block->shared);
    if (!stay.In())
        return 0;
    int rc = 0;
    std::string st;
    TAheadSession session(conn);
    // The rows of consecutive INSERTs with one head, not yet sent.
    std::string joined;
    size_t joinedHead = 0;
    bool joinedAscii = true;
    std::vector<size_t> rowEnds;
    // A statement went to the server since the session's last COMMIT.
    bool open = false;
    auto flush = [&] {
        open = open || !joined.empty();
        return session.Send(joined, rowEnds, joinedAscii);
    };
    auto run = [&](std::string_view text) {
        open = true;
        return session.Run(text);
    };
    const auto settle = [&](bool endTransaction) {
        int r = flush();
        if (r == 0 && endTransaction && open) {
            if (!helper && LoadFault())
                LoadFault()(TLoadPoint::WorkerCommit, conn.Api().mysql_thread_id(conn.Session()));
            if ((r = session.Run("COMMIT")) == 0)
                open = false;
        }
        return r;
    };
    const size_t limit = load.joinLimit.load();
    joined.reserve(limit);
    if (helper)
        rc = session.Run("SET autocommit=0, unique_checks=1");
    else if (block->shared)
        rc = session.Run("SET unique_checks=1");
    // Written by the thread that handed the block out, before it did.
    const bool withoutLock = block->shared || block->withoutLock;
    bool severalLocked = false; // a lock of several tables was left out
    std::vector<std::string> settings;
    while (rc == 0) {
        TBlockPlace place;
        bool look = false;
        const TBlockHandOver::TStep step = handOver.Next(place, look, settings, settle, rc);
        if (step == TBlockHandOver::TStep::Cut) {
            joined.clear();
            rc = session.Finish();
            // Its own rows go before it waits for the helpers.
            runStatement(conn, "ROLLBACK");
            if (block->shared) {
                int ended = 0;
                handOver.EndHelpers([](bool) { return 0; }, ended);
            }
            runStatement(conn, "UNLOCK TABLES");
        }
        if (step != TBlockHandOver::TStep::Statement)
            break;
        if (!settings.empty()) {
            // The rows taken before the settings go out before them.
            rc = flush();
            for (size_t i = 0; rc == 0 && i < settings.size(); ++i)
                rc = run(settings[i]);
            settings.clear();
            if (rc != 0)
                break;
        }
        if (!load.dataFile->ReadAt(place.offset, place.size, st)) {
            rc = conn.CheckError(mybackup::kBackupFileUnreadable);
            break;
        }
        // Bytes other than those the check read are never loaded.
        if (StatementSum(st) != place.sum) {
            rc = conn.CheckErrorText(mybackup::kBackupFileUnreadable, &load.changed);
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
                // COMMIT): this session's own rows are on the server and
                // committed before the helpers are waited for.
                if (LoadFault())
                    LoadFault()(TLoadPoint::WorkerStatement, conn.Api().mysql_thread_id(conn.Session()));
                rc = flush();
                if (rc == 0)
                    rc = session.Finish();
                if (rc != 0 || !handOver.EndHelpers(settle, rc))
                    break;
            }
            handOver.Took(st, setting);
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
                // Copied, not swapped: each buffer keeps its room, so the
                // rows do not go through freshly mapped pages every time.
                joined.assign(st);
                joinedHead = rows.head;
                joinedAscii = allAscii(joined);
                rowEnds.push_back(rows.rows);
            } else if (rc == 0 && isLockOrKeys(st) &&
                       (withoutLock || locksSeveral(st) || (severalLocked && SameTextAscii(st, "UNLOCK TABLES")))) {
                // Left out: other sessions load this table, or one related
                // to it by a foreign key, meanwhile; or the lock takes a
                // sequence as well, which another block's lock may take for
                // the whole of its load.
                severalLocked = severalLocked || locksSeveral(st);
                if (LoadFault() && st.starts_with("LOCK TABLES "))
                    LoadFault()(TLoadPoint::WorkerLocked, conn.Api().mysql_thread_id(conn.Session()));
            } else if (rc == 0) {
                const bool commit = SameTextAscii(st, "COMMIT");
                if (LoadFault() && block->shared && !helper && commit)
                    LoadFault()(TLoadPoint::WorkerCommit, conn.Api().mysql_thread_id(conn.Session()));
                rc = run(isAutocommitOn(st) ? std::string_view("SET autocommit=0") : std::string_view(st));
                if (rc == 0 && commit)
                    open = false;
                if (rc == 0 && LoadFault() && st.starts_with("LOCK TABLES "))
                    LoadFault()(TLoadPoint::WorkerLocked, conn.Api().mysql_thread_id(conn.Session()));
            }
        }
        *load.doneBytes += place.size;
    }
    if (rc == 0 && !pool.Stopping())
        rc = flush();
    if (helper) {
        if (rc == 0)
            rc = session.Finish();
        if (rc == 0 && handOver.MayCommit()) {
            if (LoadFault())
                LoadFault()(TLoadPoint::HelperCommit, conn.Api().mysql_thread_id(conn.Session()));
            rc = session.Run("COMMIT");
        } else {
            TErrorsQuiet quiet(conn);
            runStatement(conn, "ROLLBACK");
        }
        if (rc == 0)
            rc = session.Run("SET autocommit=1, unique_checks=0");
        if (rc == 0) {
            // The settings the worker took after this helper's last rows: the
            // session leaves the block as the worker's does.
            settings = handOver.SettingsSince();
            for (size_t i = 0; rc == 0 && i < settings.size(); ++i)
                rc = session.Run(settings[i]);
        }
        stay.End();
    } else if (block->shared) {
        // A block that ends early: its helpers take nothing more.
        stay.End();
        if (rc == 0 && !pool.Stopping())
            rc = session.Run("SET unique_checks=0");
    }
    // The session answers the statement it runs before it takes another job.
    const int last = session.Close();
    return rc != 0 || pool.Stopping() ? rc : last;
}

} // namespace vnt::myrestore
