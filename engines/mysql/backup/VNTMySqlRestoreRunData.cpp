// A restore's data phase: table blocks go to the workers as soon as their heads
// are found, each worker reading its statements from the script itself; every
// other statement runs on the restore's own session, after the blocks queued
// before it are done.
#include "engines/mysql/backup/VNTMySqlRestoreRun.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"
#include "engines/mysql/backup/VNTMySqlWorkerPool.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <algorithm>
#include <chrono>

namespace vnt::myrestore {

namespace {

// The main thread sleeps until a job ends, a block's feed grows so far that
// help is wanted, or the progress is due.
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
// "Die Sicherung ist unvollständig: ihr Datenskript enthält %s Tabellenblöcke, ..."
constexpr int kTextBlocksMissing = 64150;
// "Die Sicherung ist beschädigt: die Prüfsumme des Skripts %s stimmt nicht ..."
constexpr int kTextDataSumWrong = 64101;

} // namespace

int TMySqlRestoreRun::Position() const
{
    return m_ddlCount + static_cast<int>(m_doneBytes.load() / kDataStep);
}

std::shared_ptr<TBlockFeed> TMySqlRestoreRun::HelpWanted()
{
    std::shared_ptr<TBlockFeed> best;
    // The blocks the scan has not found yet keep a worker each: a helper stays
    // with its block to its end, while a block's own worker starts its table
    // at once.
    const long long unseen = std::max(0LL, m_facts.dataEnd.blocks - m_blocksSeen);
    if (!m_pool || m_workers < 2 || m_pool->Pending() + unseen >= m_workers)
        return best;
    size_t most = 3;
    for (const auto &f : m_feeds)
        if (f->shared && f->started && !f->barrier && f->asked < m_workers - 1 && f->statements.size() > most &&
            f->statements.front().rows.head != 0) {
            best = f;
            most = f->statements.size();
        }
    return best;
}

void TMySqlRestoreRun::Help()
{
    std::shared_ptr<TBlockFeed> best;
    {
        std::lock_guard l(m_feedLock);
        if ((best = HelpWanted()))
            ++best->asked;
    }
    if (best)
        m_pool->Add([this, best](TVNTMySql &conn) { return LoadBlock(conn, m_load, best, true); }, best->what);
}

int TMySqlRestoreRun::WaitForBlocks()
{
    int ended;
    {
        // Counted before the pool is asked: a job that ends after it wakes the wait.
        std::lock_guard l(m_feedLock);
        ended = m_jobsEnded;
    }
    while (m_pool && !m_pool->Idle()) {
        Help();
        {
            std::unique_lock l(m_feedLock);
            m_feedCv.wait_for(l, kProgressEvery, [&] { return m_jobsEnded != ended || HelpWanted(); });
            ended = m_jobsEnded;
        }
        if (Poll(Position())) {
            m_pool->Cancel();
            m_feedCv.notify_all();
            m_pool->Stop();
            return m_conn.CheckError(kMyUserBreak);
        }
    }
    m_feeds.clear();
    if (m_pool && m_pool->Error() != 0) {
        m_pool->Stop();
        // The worker's own text with its table: this connection knows neither.
        const std::string text = m_pool->ErrorText();
        m_conn.Info() += text + "\n";
        return m_conn.CheckErrorText(m_pool->Error(), &text);
    }
    return 0;
}

void TMySqlRestoreRun::StartWorkers(const std::string &outside)
{
    TVNTMySql &c = m_conn;
    // Which tables keep none of a stopped load's rows, for the journal.
    TData rows;
    if (c.SendCmdResult("SELECT t.TABLE_NAME FROM information_schema.TABLES t JOIN information_schema.ENGINES e "
                        "ON e.ENGINE=t.ENGINE WHERE t.TABLE_SCHEMA=" +
                            c.QuoteLiteral(c.CurrentDatabase()) + " AND e.TRANSACTIONS='YES'",
                        rows, c.Info(), false) == 0)
        for (size_t r = 1; r < rows.size(); ++r)
            m_transactional.insert(rows[r][0]);
    // Rows of a script whose head sets UTC are loaded in UTC, as they were read.
    const bool utc = outside.find("SET TIME_ZONE='+00:00'") != std::string::npos;
    std::atomic<size_t> &joinLimit = m_load.joinLimit;
    m_pool = std::make_unique<TMySqlWorkerPool>(c, c.CurrentDatabase(), m_workers, [utc, &joinLimit](TVNTMySql &conn) {
        // A lost session is not made again behind the load's back: its
        // transaction is gone, and a COMMIT on a new session would report
        // rows as loaded that the server threw away.
        my_bool reconnect = 0;
        conn.Api().mysql_options(conn.Session(), MYSQL_OPT_RECONNECT, &reconnect);
        // Rows load as the backup holds them, also those a CHECK
        // constraint turned off at the time let in.
        std::vector<TVNTSessionSetting> own{{"foreign_key_checks", "0"},
                                            {"unique_checks", "0"},
                                            {"sql_mode", "NO_AUTO_VALUE_ON_ZERO"},
                                            {"sql_notes", "0"}};
        if (conn.ServerVersionText().find("MariaDB") != std::string::npos && conn.ServerVersion() >= 1002010000)
            own.push_back({"check_constraint_checks", "0"});
        if (utc)
            own.push_back({"time_zone", "+00:00"});
        int rc = GiveOwnSession(conn, own);
        if (rc == 0)
            rc = boundLockWaits(conn, nullptr);
        if (rc == 0) {
            const size_t room = mybackup::StatementLimit(conn, kJoinedStatement);
            size_t was = joinLimit.load();
            while (room < was && !joinLimit.compare_exchange_weak(was, room)) {
            }
        }
        return rc;
    });
    // The sessions of a block wait on the feed for each other until the load
    // stops: its stop wakes them under the feed's lock, so no wake-up is lost.
    m_pool->OnStop([this] {
        { std::lock_guard l(m_feedLock); }
        m_feedCv.notify_all();
    });
    m_pool->OnJobEnd([this] {
        {
            std::lock_guard l(m_feedLock);
            ++m_jobsEnded;
        }
        m_feedCv.notify_all();
    });
    m_load.pool = m_pool.get();
}

// A table block: its head decides whether it is loaded.
int TMySqlRestoreRun::TakeBlock(const TScriptPart &part)
{
    using namespace mysqlscan;
    TVNTMySql &c = m_conn;
    if (!part.block)
        return c.CheckError(mybackup::kBackupFileUnreadable);
    const std::string &head = part.head;
    const uint64_t blockOffset = part.blockOffset;
    m_parser.Parse(head);
    ++m_blocksSeen;
    const bool load = chosen(head, m_parser.StmtKind ? m_parser.StmtKind : kAlterTable, m_lists, m_opt, m_analyser,
                             m_wholeDatabase, m_facts);
    const std::shared_ptr<TBlockFeed> block = part.block;
    if (!load) {
        // Its statements found so far count as done, the scan counts the rest.
        std::lock_guard l(m_feedLock);
        block->skipped = true;
        for (const auto &st : block->statements)
            m_doneBytes += st.size;
        block->statements.clear();
        return 0;
    }
    std::string what = "Table block at byte " + std::to_string(blockOffset);
    std::string table = "at byte " + std::to_string(blockOffset);
    const bool named = m_analyser.Analyse(unversioned(head), kAlterTable) && !m_analyser.Names.Empty();
    if (named) {
        what = "Table " + c.QuoteIdent(m_analyser.Names[0]);
        table = c.QuoteIdent(m_analyser.Names[0]);
    }
    if (!m_byTransactionRead) {
        // Read once the DDL script made the tables. An older backup holds the
        // history of a table versioned by transaction id, of which only the
        // current rows come back.
        TData rows;
        m_byTransactionRead = true;
        if (c.SendCmdResult("SELECT TABLE_NAME, GENERATION_EXPRESSION, COLUMN_NAME FROM information_schema.COLUMNS "
                            "WHERE TABLE_SCHEMA=" +
                                c.QuoteLiteral(c.CurrentDatabase()) +
                                " AND GENERATION_EXPRESSION IN ('ROW START','ROW END') AND DATA_TYPE='bigint'",
                            rows, c.Info(), false) == 0)
            for (size_t r = 1; r < rows.size(); ++r) {
                auto &period = m_byTransaction[rows[r][0]];
                (rows[r][1] == "ROW START" ? period.first : period.second) = c.QuoteIdent(rows[r][2]);
            }
        rows.clear();
        if (c.SendCmdResult("SELECT TABLE_NAME, REFERENCED_TABLE_NAME, UNIQUE_CONSTRAINT_SCHEMA FROM "
                            "information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA=" +
                                c.QuoteLiteral(c.CurrentDatabase()),
                            rows, c.Info(), false) == 0)
            for (size_t r = 1; r < rows.size(); ++r) {
                m_related.insert(rows[r][0]);
                if (rows[r][2] == c.CurrentDatabase())
                    m_related.insert(rows[r][1]);
            }
        rows.clear();
        if (c.SendCmdResult("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                                c.QuoteLiteral(c.CurrentDatabase()) + " AND TABLE_TYPE='SEQUENCE'",
                            rows, c.Info(), false) == 0)
            for (size_t r = 1; r < rows.size(); ++r)
                m_related.insert(rows[r][0]);
    }
    const bool here = m_analyser.Qualifiers.Empty() || m_analyser.Qualifiers[0].empty() ||
                      m_analyser.Qualifiers[0] == m_target;
    if (here && named) {
        std::lock_guard l(m_feedLock);
        block->withoutLock = m_related.count(m_analyser.Names[0]) > 0;
        if (const auto period = m_byTransaction.find(m_analyser.Names[0]); period != m_byTransaction.end()) {
            block->periodStart = period->second.first;
            block->periodEnd = period->second.second;
        }
    }
    m_feeds.push_back(block);
    // Only in the scratch, where a failure costs nothing, does a block load in
    // several sessions, each committing its own rows; in place a block loads
    // in one session and one transaction.
    if (m_workers > 1 && !m_scratch.empty()) {
        if (!m_innodbRead) {
            // Read once the DDL script made the tables; a table that keeps its
            // history is one as well.
            TData rows;
            m_innodbRead = true;
            if (c.SendCmdResult("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                                    c.QuoteLiteral(c.CurrentDatabase()) +
                                    " AND ENGINE='InnoDB' AND TABLE_TYPE IN ('BASE TABLE','SYSTEM VERSIONED')",
                                rows, c.Info(), false) == 0)
                for (size_t r = 1; r < rows.size(); ++r)
                    m_innodb.insert(rows[r][0]);
        }
        // A block larger than its part of the script loads with helpers; the
        // others load alone, under their table's lock, where the server loads
        // an empty table in bulk: about a sixth less of its time, more than
        // helpers gain where every worker has a table. The look for its end
        // stops at kLookAtMost: a block's start waits for it, and a larger
        // block counts as large.
        constexpr uint64_t kLookAtMost = uint64_t(256) << 20;
        const uint64_t share = m_dataFile.Size() / static_cast<uint64_t>(m_workers);
        const uint64_t window = std::min(share + share / 5, kLookAtMost);
        uint64_t end = 0; // a block the check read whole: where it ends
        {
            std::lock_guard l(m_feedLock);
            if (block->closed && !block->statements.empty())
                end = block->statements.back().offset + block->statements.back().size;
        }
        const bool large = end != 0 ? end - blockOffset > window : !BlockEndsWithin(m_dataFile, blockOffset, window);
        std::lock_guard l(m_feedLock);
        block->shared = large && named && here && m_innodb.count(m_analyser.Names[0]) > 0;
        block->sessions = m_workers;
        block->what = what;
    }
    m_pool->Add(
        [this, block, table](TVNTMySql &conn) {
            m_journal.Loading(table);
            const int r = LoadBlock(conn, m_load, block, false);
            bool whole;
            {
                std::lock_guard l(m_feedLock);
                whole = r == 0 && block->closed && !block->cut && !m_load.pool->Stopping();
            }
            if (whole)
                m_journal.Loaded(table);
            return r;
        },
        what);
    return 0;
}

int TMySqlRestoreRun::BuildData()
{
    using namespace mysqlscan;
    TVNTMySql &c = m_conn;
    m_workers = std::clamp(m_request.threadCount <= 0 ? 5 : m_request.threadCount, 1, 32);
    m_load.doneBytes = &m_doneBytes;
    m_load.feedLock = &m_feedLock;
    m_load.feedCv = &m_feedCv;
    m_load.dataFile = &m_dataFile;
    m_load.changed = FillText(UserText(c, kTextDataSumWrong), m_facts.dataPath);
    if (!m_scratch.empty()) {
        m_load.from = c.QuoteIdent(m_target) + ".";
        m_load.to = c.QuoteIdent(m_scratch) + ".";
    }
    int rc = 0;
    for (size_t k = 0; rc == 0; ++k) {
        TScriptPart part;
        int found;
        while ((found = m_scan->Part(k, part, kProgressEvery, [&] { return HelpWanted() != nullptr; })) < 0) {
            Help();
            if (Poll(Position())) {
                rc = c.CheckError(kMyUserBreak);
                break;
            }
        }
        if (rc != 0 || found == 0)
            break;
        const std::string &outside = part.outside;
        if (!m_pool)
            StartWorkers(outside);
        if (!trimmed(outside).empty()) {
            TMySqlScriptParser between;
            const bool split = between.ParseScript(outside, 0, nullptr, 0);
            if (!m_feeds.empty() && (rc = WaitForBlocks()) != 0)
                break;
            if (!split) {
                rc = c.CheckError(mybackup::kBackupFileUnreadable);
                break;
            }
            for (int j = 0; rc == 0 && j < between.GetScriptCount(); ++j) {
                std::string text;
                between.GetScripts(j, text);
                if (Poll(Position()))
                    rc = c.CheckError(kMyUserBreak);
                m_doneBytes += text.size();
                m_parser.Parse(text);
                const int kind = statementKind(m_parser, text);
                if (rc != 0 || kind == kUse)
                    continue;
                if (kind != 0 && !chosen(text, kind, m_lists, m_opt, m_analyser, m_wholeDatabase, m_facts))
                    continue;
                rc = m_scratch.empty() ? RunInPlace(kind, text) : BuildStatement(kind, text);
            }
        }
        if (rc != 0 || part.blockOffset == std::string::npos)
            break;
        if ((rc = TakeBlock(part)) != 0)
            break;
        if (Poll(Position()))
            rc = c.CheckError(kMyUserBreak);
        else if (m_pool->Error() != 0)
            rc = WaitForBlocks();
    }
    // A block the script cuts off was handed to its worker like the others; it
    // rolls back, and the blocks before it stay loaded.
    if (rc == 0 && m_scan->Cut()) {
        rc = WaitForBlocks();
        if (rc == 0)
            rc = c.CheckError(mybackup::kBackupFileUnreadable);
    }
    if (rc == 0 && m_scan->Failed())
        rc = m_dataFile.Changed() ? c.CheckErrorText(mybackup::kBackupFileUnreadable, &m_load.changed)
                                  : c.CheckError(mybackup::kBackupFileUnreadable);
    if (rc == 0 && !m_feeds.empty())
        rc = WaitForBlocks();
    if (rc == 0 && m_facts.ownEndLines && m_blocksSeen != m_facts.dataEnd.blocks) {
        const std::string text = FillText(FillText(UserText(c, kTextBlocksMissing), std::to_string(m_blocksSeen)),
                                          std::to_string(m_facts.dataEnd.blocks));
        c.Info() += text + "\n";
        rc = c.CheckErrorText(mybackup::kBackupFileUnreadable, &text);
    }
    return rc;
}

} // namespace vnt::myrestore
