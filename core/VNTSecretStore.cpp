#include "core/VNTSecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <mutex>

namespace vnt {

namespace {

const QString kService = QStringLiteral("Vantrel");

std::atomic<int> g_available{-1}; // -1 not asked yet
std::atomic<bool> g_weakAgreed{false};

// QtKeychain answers through signals: the job runs in a local event loop so
// callers get the answer in line. Without an application object there is no
// loop to run, hence no store.
template <class Job, class Prepare>
QKeychain::Error RunJob(Prepare prepare, Job *&job)
{
    if (!QCoreApplication::instance())
        return QKeychain::NoBackendAvailable;
    job = new Job(kService);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    prepare(*job);
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job->start();
    loop.exec();
    return job->error();
}

} // namespace

bool SecretStoreAvailable()
{
    int known = g_available.load();
    if (known >= 0)
        return known == 1;
    QKeychain::ReadPasswordJob *job = nullptr;
    const QKeychain::Error e = RunJob([](QKeychain::ReadPasswordJob &j) { j.setKey(QStringLiteral("probe")); }, job);
    delete job;
    known = (e == QKeychain::NoError || e == QKeychain::EntryNotFound) ? 1 : 0;
    g_available = known;
    return known == 1;
}

bool WriteStoredSecret(const std::string &key, const std::string &value)
{
    QKeychain::WritePasswordJob *job = nullptr;
    const QKeychain::Error e = RunJob(
        [&](QKeychain::WritePasswordJob &j) {
            j.setKey(QString::fromStdString(key));
            j.setTextData(QString::fromStdString(value));
        },
        job);
    delete job;
    return e == QKeychain::NoError;
}

std::optional<std::string> ReadStoredSecret(const std::string &key)
{
    QKeychain::ReadPasswordJob *job = nullptr;
    const QKeychain::Error e =
        RunJob([&](QKeychain::ReadPasswordJob &j) { j.setKey(QString::fromStdString(key)); }, job);
    std::optional<std::string> out;
    if (e == QKeychain::NoError)
        out = job->textData().toStdString();
    delete job;
    return out;
}

bool DeleteStoredSecret(const std::string &key)
{
    QKeychain::DeletePasswordJob *job = nullptr;
    const QKeychain::Error e =
        RunJob([&](QKeychain::DeletePasswordJob &j) { j.setKey(QString::fromStdString(key)); }, job);
    delete job;
    return e == QKeychain::NoError || e == QKeychain::EntryNotFound;
}

bool WeakPasswordStorageAgreed() { return g_weakAgreed.load(); }
void SetWeakPasswordStorageAgreed(bool agreed) { g_weakAgreed = agreed; }
void ResetSecretStoreProbe() { g_available = -1; }

} // namespace vnt
