#pragma once
// The program's start-up for the main window's benchmarks: its folders in a
// private temporary folder, so a run touches nothing of the user's.
#include "core/VNTDBManager.h"
#include "core/VNTStartup.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "ui/VNTPrompter.h"

#include <QDir>
#include <QTemporaryDir>

namespace vnt::bench {

inline TStartupOptions PrivateFolders(const QTemporaryDir &root)
{
    QDir(root.path()).mkpath(QStringLiteral("prog"));
    QDir(root.path()).mkpath(QStringLiteral("tmp"));
    TStartupOptions o;
    o.ExecutablePath = root.filePath(QStringLiteral("prog/vantrel")).toStdString();
    o.AppDataDir = root.filePath(QStringLiteral("user")).toStdString();
    o.TempBase = root.filePath(QStringLiteral("tmp")).toStdString();
    return o;
}

// The program's services with the MySQL engine for one run, in private folders;
// ended when it goes (declare it before anything that holds a service).
class TBenchServices {
public:
    explicit TBenchServices(std::shared_ptr<TVNTScriptedPrompter> prompter = std::make_shared<TVNTScriptedPrompter>())
    {
        SetPrompter(std::move(prompter));
        VNTStartup(PrivateFolders(m_root));
        RegisterMySqlEngine(TVNTDBManager::Current());
    }
    ~TBenchServices()
    {
        if (TVNTDBManager *mgr = TVNTDBManager::Current()) {
            mgr->Close();
            UnregisterMySqlEngine(mgr);
        }
        FinalizeMySqlEngine();
        SetPrompter(nullptr);
        VNTShutdown();
    }
    TBenchServices(const TBenchServices &) = delete;
    TBenchServices &operator=(const TBenchServices &) = delete;

private:
    QTemporaryDir m_root;
};

} // namespace vnt::bench
