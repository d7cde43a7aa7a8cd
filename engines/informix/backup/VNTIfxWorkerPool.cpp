// The unload and load pools of database backups and restores: the table jobs go
// to the engine's table workers, each on its own connection; progress asks the
// caller whether to cancel while they run.
#include "engines/informix/VNTInformix.h"

#include "engines/informix/backup/VNTIfxBackupJobs.h"
#include "engines/informix/backup/VNTIfxWorkers.h"
#include "engines/informix/parser/VNTIfxScan.h"

#include <memory>

namespace vnt {

namespace {

// Asks the caller's progress callback (percent 0: cancel only) while the pool works.
TIfxPoolProgress AskCancel(const TVNTProgressEvent &progress, std::intptr_t tag)
{
    return [&progress, tag](int, int) {
        if (!progress)
            return true;
        bool cancel = false;
        progress(cancel, tag, 0);
        return !cancel;
    };
}

// The pool's result, with a job that did not end well counted as a failure even
// when the pool reports none; its text goes to the message event.
int PoolResult(TVNTInformix &conn, int code, const std::vector<std::shared_ptr<TIfxTableJob>> &jobs,
               std::string &cmdInfo, std::string &failure)
{
    for (const auto &job : jobs) {
        if (job->state == TIfxTableJob::State::Done)
            continue;
        if (code == 0)
            code = job->result != 0 ? job->result : ifxrc::FileRead;
        if (!job->message.empty()) {
            if (failure.empty())
                failure = job->table + ": " + job->message;
            conn.DoMsg(job->table + ": " + job->message);
            cmdInfo += job->table + ": " + job->message + (job->message.back() == '\n' ? "" : "\n");
        }
        if (code != 0 && job->state == TIfxTableJob::State::Failed)
            break;
    }
    return code;
}

} // namespace

int TVNTInformix::UnloadTablesI(std::vector<TIfxBackupTable> &tables, int threadCount, TVNTProgressEvent progress,
                                std::intptr_t tag)
{
    std::vector<std::shared_ptr<TIfxTableJob>> jobs;
    int code = 0;
    {
        TIfxTablePool pool(*this, TIfxTablePool::Kind::Unload, threadCount);
        for (std::size_t i = 0; i < tables.size(); ++i) {
            auto job = std::make_shared<TIfxTableJob>();
            job->table = tables[i].Table;
            job->file = tables[i].File;
            job->tableId = tables[i].TableId;
            job->position = static_cast<int>(i);
            jobs.push_back(job);
            pool.AddExec(job);
        }
        code = pool.Wait(AskCancel(progress, tag));
    }
    for (std::size_t i = 0; i < tables.size(); ++i) {
        tables[i].RowCount = jobs[i]->rows;
        tables[i].ColCount = jobs[i]->columns;
        tables[i].RowSize = jobs[i]->rowSize;
        tables[i].Bytes = jobs[i]->bytes;
        tables[i].Crc = jobs[i]->crc;
    }
    std::string failure;
    code = PoolResult(*this, code, jobs, m_cmdInfo, failure);
    if (code == 0)
        return 0;
    code = CheckInfResult(code);
    // The worker's own words say which table and why.
    if (!failure.empty())
        m_lastError += (m_lastError.empty() ? "" : "\n") + failure;
    return code;
}

int TVNTInformix::LoadTablesI(std::vector<TIfxBackupTable> &tables, int threadCount, const std::string &delimiter,
                              TVNTProgressEvent progress, std::intptr_t tag)
{
    std::vector<std::shared_ptr<TIfxTableJob>> jobs;
    int code = 0;
    {
        TIfxTablePool pool(*this, TIfxTablePool::Kind::Load, threadCount);
        pool.SetDelimiter(delimiter.empty() ? '|' : delimiter[0]);
        for (std::size_t i = 0; i < tables.size(); ++i) {
            auto job = std::make_shared<TIfxTableJob>();
            std::string server, database, owner, name;
            IfxUnquoteQualifier(tables[i].Table, server, database, owner, name);
            job->owner = ifxscan::ReadNamePart(owner).text;
            job->table = name;
            job->file = tables[i].File;
            job->rows = tables[i].RowCount;
            job->columns = static_cast<int>(tables[i].ColCount);
            job->position = static_cast<int>(i);
            jobs.push_back(job);
            pool.AddExec(job);
        }
        code = pool.Wait(AskCancel(progress, tag));
    }
    std::string failure;
    code = PoolResult(*this, code, jobs, m_cmdInfo, failure);
    if (code == 0)
        return 0;
    code = CheckInfResult(code);
    // The worker's own words say which table and why.
    if (!failure.empty())
        m_lastError += (m_lastError.empty() ? "" : "\n") + failure;
    return code;
}

} // namespace vnt
