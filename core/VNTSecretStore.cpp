#include "core/VNTSecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <atomic>

namespace vnt {

namespace {

const QString kService = QStringLiteral("Vantrel");

std::atomic<int> g_available{-1}; // -1 not asked yet
std::atomic<bool> g_weakAgreed{false};

// QtKeychain answers through signals: the job runs in a local event loop so
// callers get the answer in line. Without an application object there is no
// loop to run, hence no store.
// A store that never answers (a prompt to unlock it on a screen nobody sees)
// counts as none after this long; its job frees itself when it ends.
constexpr int kAnswerMs = 30000;
std::atomic<int> g_answerMs{kAnswerMs};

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
    bool done = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(g_answerMs.load(), &loop, &QEventLoop::quit);
    job->start();
    // Only the store's answer is waited for: the program's own sockets (the quit
    // on a session end among them) and the user's input wait for the main loop.
    loop.exec(QEventLoop::ExcludeSocketNotifiers | QEventLoop::ExcludeUserInputEvents);
    if (!done) {
        QObject::disconnect(job, &QKeychain::Job::finished, &loop, nullptr);
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        job = nullptr;
        return QKeychain::OtherError;
    }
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

TSecretAnswer ReadStoredSecret(const std::string &key, std::string &value)
{
    QKeychain::ReadPasswordJob *job = nullptr;
    const QKeychain::Error e =
        RunJob([&](QKeychain::ReadPasswordJob &j) { j.setKey(QString::fromStdString(key)); }, job);
    TSecretAnswer answer = TSecretAnswer::NoAnswer;
    if (e == QKeychain::NoError) {
        value = job->textData().toStdString();
        answer = TSecretAnswer::Found;
    } else if (e == QKeychain::EntryNotFound) {
        answer = TSecretAnswer::Missing;
    }
    delete job;
    return answer;
}

std::optional<std::string> ReadStoredSecret(const std::string &key)
{
    std::string value;
    if (ReadStoredSecret(key, value) != TSecretAnswer::Found)
        return std::nullopt;
    return value;
}

bool DeleteStoredSecret(const std::string &key)
{
    QKeychain::DeletePasswordJob *job = nullptr;
    const QKeychain::Error e =
        RunJob([&](QKeychain::DeletePasswordJob &j) { j.setKey(QString::fromStdString(key)); }, job);
    delete job;
    return e == QKeychain::NoError || e == QKeychain::EntryNotFound;
}

bool SecretStoreAnswered() { return g_available.load() == 1; }

bool WeakPasswordStorageAgreed() { return g_weakAgreed.load(); }
void SetWeakPasswordStorageAgreed(bool agreed) { g_weakAgreed = agreed; }
void ResetSecretStoreProbe() { g_available = -1; }
void SetSecretStoreAnswerLimit(int ms) { g_answerMs = ms > 0 ? ms : kAnswerMs; }

} // namespace vnt
