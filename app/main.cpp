// Vantrel entry point: start-up steps, the main window, the message loop, shut-down.
#include "core/VNTDBManager.h"
#include "core/VNTStartup.h"
#include "engines/informix/VNTInformix.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "mainwindow/VNTMainForm.h"
#include "tools/VNTDebugThread.h"
#include "tools/VNTGraphThread.h"
#include "tools/VNTMainTools.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "ui/VLLang.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTQtTranslations.h"
#include "ui/VNTStyleIcons.h"
#include "ui/VNTUiTexts.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>

namespace {

int g_quitPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int)
{
    const char c = 1;
    const ssize_t n = write(g_quitPipe[1], &c, 1);
    (void)n;
}

// A session end (SIGTERM) or Ctrl+C leaves the message loop instead of killing
// the process, so the shut-down steps still run and the temporary folder goes.
void quitOnSignals(QApplication &app)
{
    if (pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buf[16];
        while (read(g_quitPipe[0], buf, sizeof buf) > 0) {
        }
        QApplication::quit();
    });
    struct sigaction sa = {};
    sa.sa_handler = onQuitSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// The scrambling key of stored logins (and of passwords where no secret store
// runs) is a setting; without one the default key reads every existing file.
void loadScrambleKey()
{
    const vnt::TVNTIniFile ini(vnt::TVLLangBehaviour::DefaultIniFile());
    const QString text = ini.ReadString(QStringLiteral("Security"), QStringLiteral("ScrambleKey")).value_or(QString());
    vnt::TScrambleKey key;
    if (!text.isEmpty() && vnt::ParseScrambleKey(text.toStdString(), key))
        vnt::SetScrambleKey(key);
    else if (!text.isEmpty())
        std::fprintf(stderr, "Vantrel: Security/ScrambleKey \"%s\" is not hhhh:hhhh:hhhh, default kept\n",
                     qPrintable(text));
}

// With VNT_FIRST_FRAME=1 in the environment the program prints one line once the
// main window has painted its first frame, "first frame <monotonic ns> <CPU ms>
// <server nodes>", and quits as if closed: how a benchmark times the start-up of
// the real program.
class TFirstFrameWatch : public QObject {
public:
    explicit TFirstFrameWatch(vnt::TfrmMain *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window) {
            qApp->removeEventFilter(this);
            // The frame's other widgets paint in the same pass; the report follows it.
            QTimer::singleShot(0, this, [this] {
                reportFirstFrame(m_window->RootNode() ? m_window->RootNode()->ChildCount() : 0);
                QApplication::quit();
            });
        }
        return false;
    }

private:
    // Not inlined, so a profiler can end its count here (callgrind --dump-after).
    [[gnu::noinline]] static void reportFirstFrame(int servers)
    {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        std::printf("first frame %lld %.3f %d\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec,
                    (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3,
                    servers);
        std::fflush(stdout);
    }

    vnt::TfrmMain *m_window;
};

void watchFirstFrame(vnt::TfrmMain &window)
{
    if (qEnvironmentVariable("VNT_FIRST_FRAME") == QLatin1String("1"))
        qApp->installEventFilter(new TFirstFrameWatch(&window));
}

} // namespace

int main(int argc, char **argv)
{
    // A file-size limit (ulimit -f) fails the one write that passes it, which its job
    // reports, instead of ending the process with every open tab.
    signal(SIGXFSZ, SIG_IGN);
    QApplication app(argc, argv);
    // Qt set the C locale from the environment: numbers exchanged with a server
    // keep '.' as their decimal point (the locale's own forms come from QLocale).
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    vnt::InstallStyleIcons();
    quitOnSignals(app);
    try {
        vnt::VNTStartup();
        loadScrambleKey();
        // Qt's own dialogs speak the program's language.
        if (auto lang = vnt::VNTGetInterface<vnt::IVNTLanguage>(false))
            vnt::InstallQtTranslations(QString::fromStdString(lang->GetLanguage()));
        // The linked-in engines register last, after the plug-in modules, Informix
        // first. Without its client library the program goes on: MySQL stays usable
        // and Informix definitions are kept; their connects report the problem.
        vnt::SetInformixLibraryHandler([](const std::string &caption, const std::string &text) {
            vnt::Prompter().MessageDlg(nullptr, QString::fromStdString(caption + "\n\n" + text),
                                       vnt::TMsgDlgType::mtError, vnt::mbOK, vnt::mbOK);
        });
        vnt::RegisterInformixEngine(vnt::TVNTDBManager::Current());
        vnt::RegisterMySqlEngine(vnt::TVNTDBManager::Current());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "Vantrel: start-up failed: %s\n", e.what());
        vnt::VNTShutdown();
        return 1;
    }
    int rc = 0;
    {
        vnt::TfrmMain window;
        vnt::InstallMainTools(window);
        watchFirstFrame(window);
        window.show();
        rc = QApplication::exec();
        // A quit by signal skips the close event: the shut-down steps run here.
        window.ShutDown();
    }
    // Their connections go before the engines do.
    vnt::FinalizeGraphThread();
    vnt::FinalizeDebugThread();
    if (auto *mgr = vnt::TVNTDBManager::Current()) {
        mgr->Close();
        vnt::UnregisterMySqlEngine(mgr);
        vnt::UnregisterInformixEngine(mgr);
    }
    vnt::FinalizeMySqlEngine();
    vnt::FinalizeInformixEngine();
    // The windows' texts hold the language service, which must be free when the
    // registry ends.
    vnt::SetUiTexts(nullptr);
    vnt::VNTShutdown();
    return rc;
}
