// The unload and load workers of backups and restores: tables unloaded and
// loaded back in parallel, each worker on its own connection; a failing job
// stops the pool and the jobs not run are reported as skipped; a cancel.
#include "ifx_engine_fixture.h"

#include "engines/informix/backup/VNTIfxWorkers.h"

#include "core/VNTScramble.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <set>

using namespace vnt;
using namespace vnt::test;

namespace ifx_unload_workers_test {

class IfxWorkersTest : public IfxEngineTest {
protected:
    void MakeTables(IVNTConnection *c, bool withRows);
};

constexpr int kTables = 5;

} // namespace ifx_unload_workers_test
using namespace ::ifx_unload_workers_test;

// Tables t0 .. t4 with rows of every kind of value, in the current database.
void IfxWorkersTest::MakeTables(IVNTConnection *c, bool withRows)
{
    for (int t = 0; t < kTables; ++t) {
        const std::string name = "t" + std::to_string(t);
        Exec(c, "create table " + name +
                                   " (id serial, v varchar(30), d date, x decimal(12,3), f float, b blob)");
        if (!withRows)
            continue;
        for (int i = 0; i < 40 * (t + 1); ++i)
            Exec(c, "insert into " + name + " (v, d, x, f) values (" +
                                       (i % 3 ? "'v|" + std::to_string(i) + "'" : std::string("NULL")) + ", '0" +
                                       std::to_string(1 + i % 9) + ".01.2020', " + std::to_string(i) + ".125, " +
                                       std::to_string(i) + ".5)");
    }
}

namespace ifx_unload_workers_test {

std::shared_ptr<TIfxTableJob> job(int t, const std::string &folder)
{
    auto j = std::make_shared<TIfxTableJob>();
    j->table = "t" + std::to_string(t);
    j->file = folder + "/t" + std::to_string(t) + ".unl";
    j->position = t;
    return j;
}

} // namespace ifx_unload_workers_test
using namespace ::ifx_unload_workers_test;

TEST_F(IfxWorkersTest, TablesUnloadedAndLoadedBackInParallel)
{
    Ref<TVNTInformix> c = Connected();
    MakeTables(c.get(), true);
    Exec(c.get(), "update t1 set b = FILETOBLOB('" VNT_BINARY_DIR "/bin/libvntifx.so', 'client') where id < 3");
    const std::string source = m_db;
    QTemporaryDir folder;
    std::vector<std::shared_ptr<TIfxTableJob>> unloads;
    std::set<std::thread::id> threads;
    std::mutex threadsLock;
    {
        TIfxTablePool pool(*c, TIfxTablePool::Kind::Unload, 3);
        pool.SetOnJobDone([&](TVNTInformix &conn, TIfxTableJob &j) {
            // Runs on the worker's own connection, in its thread.
            EXPECT_NE(c->InstanceNo(), conn.InstanceNo());
            std::lock_guard<std::mutex> g(threadsLock);
            threads.insert(std::this_thread::get_id());
            return j.rows > 0 ? 0 : -1;
        });
        for (int t = 0; t < kTables; ++t) {
            unloads.push_back(job(t, folder.path().toStdString()));
            int id = 0;
            ASSERT_EQ(0, c->GetObjID("Tabelle", "t" + std::to_string(t), id));
            unloads.back()->tableId = id;
            pool.AddExec(unloads.back());
        }
        int calls = 0;
        EXPECT_EQ(0, pool.Wait([&](int done, int total) {
            EXPECT_LE(done, total);
            ++calls;
            return true;
        }));
        EXPECT_GE(calls, 1);
    }
    EXPECT_FALSE(threads.count(std::this_thread::get_id()));
    for (int t = 0; t < kTables; ++t) {
        const TIfxTableJob &j = *unloads[std::size_t(t)];
        EXPECT_EQ(TIfxTableJob::State::Done, j.state) << j.message;
        EXPECT_EQ(40 * (t + 1), j.rows);
        EXPECT_EQ(6, j.columns);
        EXPECT_GT(j.rowSize, 0);
    }

    // Restored into a new database by load workers.
    Exec(c.get(), "create database " + source + "_r with log");
    ASSERT_EQ(0, c->SelectDB(source + "_r"));
    MakeTables(c.get(), false);
    std::vector<std::shared_ptr<TIfxTableJob>> loads;
    {
        TIfxTablePool pool(*c, TIfxTablePool::Kind::Load, 2);
        for (int t = 0; t < kTables; ++t) {
            loads.push_back(job(t, folder.path().toStdString()));
            loads.back()->columns = 6;
            pool.AddExec(loads.back());
        }
        EXPECT_EQ(0, pool.Wait());
    }
    for (int t = 0; t < kTables; ++t) {
        EXPECT_EQ(TIfxTableJob::State::Done, loads[std::size_t(t)]->state) << loads[std::size_t(t)]->message;
        EXPECT_EQ(40 * (t + 1), loads[std::size_t(t)]->rows);
    }
    const std::vector<std::string> restored[] = {RowsOf(c.get(), "select * from t0 order by id"),
                                                 RowsOf(c.get(), "select id, length(b) from t1 order by id")};
    ASSERT_EQ(0, c->SelectDB(source));
    EXPECT_EQ(RowsOf(c.get(), "select * from t0 order by id"), restored[0]);
    EXPECT_EQ(RowsOf(c.get(), "select id, length(b) from t1 order by id"), restored[1]);
}

// A failing job stops the pool: the jobs after it are skipped, never reported
// as done; a cancel ends the running jobs with -213.
TEST_F(IfxWorkersTest, FailureAndCancelStopThePool)
{
    Ref<TVNTInformix> c = Connected();
    MakeTables(c.get(), false);
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    for (int t = 0; t < kTables; ++t)
        QFile(QString::fromStdString(dir + "/t" + std::to_string(t) + ".unl")).open(QIODevice::WriteOnly);

    std::vector<std::shared_ptr<TIfxTableJob>> jobs;
    {
        TIfxTablePool pool(*c, TIfxTablePool::Kind::Load, 1);
        for (int t = 0; t < kTables; ++t) {
            jobs.push_back(job(t, dir));
            if (t == 1)
                jobs.back()->columns = 4; // announced wrong: nothing loaded, 38
            pool.AddExec(jobs.back());
        }
        EXPECT_EQ(38, pool.Wait());
        // Added after the failure: dropped.
        jobs.push_back(job(0, dir));
        pool.AddExec(jobs.back());
    }
    EXPECT_EQ(TIfxTableJob::State::Done, jobs[0]->state);
    EXPECT_EQ(TIfxTableJob::State::Failed, jobs[1]->state);
    EXPECT_EQ(38, jobs[1]->result);
    EXPECT_NE(std::string::npos, jobs[1]->message.find("hat 6 Spalten")) << jobs[1]->message;
    for (std::size_t i = 2; i < jobs.size(); ++i)
        EXPECT_EQ(TIfxTableJob::State::Skipped, jobs[i]->state) << i;

    // Cancelled through the progress callback: no job stays queued or running.
    jobs.clear();
    {
        TIfxTablePool pool(*c, TIfxTablePool::Kind::Unload, 2);
        for (int t = 0; t < kTables; ++t) {
            jobs.push_back(job(t, dir));
            pool.AddExec(jobs.back());
        }
        EXPECT_EQ(-213, pool.Wait([](int, int) { return false; }));
    }
    for (const auto &j : jobs)
        EXPECT_TRUE(j->state == TIfxTableJob::State::Skipped || j->state == TIfxTableJob::State::Done ||
                    (j->state == TIfxTableJob::State::Failed && j->result == -213));

    // A worker that cannot connect fails the pool; its job is skipped.
    m_def->SetAsString("PASSWORD", EncryptDB("wrong password"));
    jobs.clear();
    {
        TIfxTablePool pool(*c, TIfxTablePool::Kind::Unload, 1);
        jobs.push_back(job(0, dir));
        pool.AddExec(jobs.back());
        EXPECT_NE(0, pool.Wait());
    }
    EXPECT_EQ(TIfxTableJob::State::Skipped, jobs[0]->state);
}
