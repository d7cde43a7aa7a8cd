// Test entry point shared by every test executable: one QApplication on the
// offscreen platform, so core, engine and widget tests run headless alike.
#include "core/VNTSecretStore.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#if defined(__SANITIZE_THREAD__)
#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

extern "C" int __clone(int (*fn)(void *), void *stack, int flags, void *arg, ...);

// QProcess starts its child with clone(CLONE_VM | CLONE_VFORK): the child runs in
// the parent's memory, on the calling thread's state, until it execs. The thread
// checker's clone hook takes that for a fork and marks, in that shared memory, the
// parent itself as a forked child: its thread then loses every later lock and
// atomic from view (races reported where there are none) and the next thread the
// test starts ends the program. Such a child goes to the C library untouched; every
// other clone still passes the checker.
extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...)
{
    va_list ap;
    va_start(ap, arg);
    pid_t *parentTid = va_arg(ap, pid_t *);
    void *tls = va_arg(ap, void *);
    pid_t *childTid = va_arg(ap, pid_t *);
    va_end(ap);
    if ((flags & (CLONE_VM | CLONE_VFORK)) == (CLONE_VM | CLONE_VFORK))
        return __clone(fn, stack, flags, arg, parentTid, tls, childTid);
    using Clone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto checked = reinterpret_cast<Clone>(::dlsym(RTLD_NEXT, "clone"));
    return checked(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Windows are fitted to the screen: the offscreen platform's own 800x800 screen
    // would shrink the main window below its designed size. A desktop's screen it is.
    QTemporaryDir screens;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screens.isValid()) {
        const QString config = screens.filePath(QStringLiteral("screens.json"));
        QFile f(config);
        if (f.open(QIODevice::WriteOnly) &&
            f.write(R"({"screens": [{"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1200,
                        "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") > 0) {
            f.close();
            qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
        }
    }
    // Never the desktop's own secret store: a test of the store starts a private
    // one. Elsewhere passwords stay scrambled in the files tests write, as a user
    // without a store who agreed to that has them.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantrel-test-bus");
    vnt::SetWeakPasswordStorageAgreed(true);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
