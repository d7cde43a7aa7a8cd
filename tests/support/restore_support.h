#pragma once
// What the restore tests share: a file's text, the markers a target's killed
// restores left, the databases of restores on the server, a restore killed in
// a process of its own, a transaction another thread ends in time.
#include "core/interfaces/IVNTConnection.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vnt::test::restore {

inline std::string FileText(const std::string &path)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// The paths of the left markers of the target `database`.
inline std::vector<std::string> MarkersOf(const std::string &database)
{
    const std::string folder = mybackup::RestoreMarkerFolder();
    std::vector<std::string> ours;
    for (const QString &m : QDir(QString::fromStdString(folder)).entryList({"restore-*.marker"}, QDir::Files))
        if (FileText(folder + m.toStdString()).find("\ndatabase=" + database + "\n") != std::string::npos)
            ours.push_back(folder + m.toStdString());
    return ours;
}

// The first value of each row of `sql` on `conn`.
inline std::vector<std::string> FirstValues(IVNTConnection &conn, const std::string &sql)
{
    TData rows;
    TStringList info;
    std::vector<std::string> values;
    if (conn.SelectResult(sql, rows, info) == 0)
        for (size_t i = 1; i < rows.size(); ++i)
            if (!rows[i].empty())
                values.push_back(rows[i][0]);
    return values;
}

// The scratch and aside databases on the server.
inline std::set<std::string> RunDatabases(IVNTConnection &conn)
{
    const auto names = FirstValues(conn, "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME LIKE "
                                         "'#vnt\\_%'");
    return {names.begin(), names.end()};
}

// A restore in a process of its own (the test MySqlRestoreKill.DISABLED_ChildRestoresUntilKilled
// with `vars`), killed once it made the file `ready`; returns once the server
// ended the killed sessions of `conn`'s account.
inline bool KillRestoreWhenReady(IVNTConnection &conn, std::vector<std::string> vars, const std::string &ready)
{
    vars.push_back("VNT_KILL_READY=" + ready);
    if (!KillChildTestWhenReady("MySqlRestoreKill.DISABLED_ChildRestoresUntilKilled", std::move(vars), ready))
        return false;
    for (int i = 0; i < 500; ++i) {
        const auto busy = FirstValues(conn, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID <> "
                                            "CONNECTION_ID() AND USER = SUBSTRING_INDEX(CURRENT_USER(), '@', 1) AND "
                                            "COMMAND <> 'Sleep'");
        if (!busy.empty() && busy.front() == "0")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A transaction of `holder` that read `table` and stays open: it holds the
// table's metadata lock until it ends. The session's id ("" when it failed).
inline std::string OpenReadingTransaction(IVNTConnection &holder, const std::string &table)
{
    const auto id = FirstValues(holder, "SELECT CONNECTION_ID()");
    if (id.empty() || holder.ExecDirect("START TRANSACTION") != 0 ||
        FirstValues(holder, "SELECT COUNT(*) FROM " + table).empty())
        return {};
    return id.front();
}

// Ends a transaction another session holds open (`end`) on a thread of its
// own when told, or after `most` at the latest: a test that waits for it
// does not wait for ever.
class TEndInTime {
public:
    TEndInTime(std::function<void()> end, std::chrono::seconds most)
        : m_thread([this, end = std::move(end), most] {
              std::unique_lock<std::mutex> l(m_lock);
              m_told.wait_for(l, most, [this] { return m_now; });
              end();
          })
    {
    }
    ~TEndInTime() { Now(); }
    TEndInTime(const TEndInTime &) = delete;
    TEndInTime &operator=(const TEndInTime &) = delete;
    void Now()
    {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_now = true;
        }
        m_told.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_told;
    bool m_now = false;
    std::thread m_thread;
};

} // namespace vnt::test::restore
