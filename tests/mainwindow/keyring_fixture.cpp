/*
 * Brings up a D-Bus session bus and a secret store for programs under test, and reports the
 * store's process. StartPrivateKeyring edits env step by step: the folders come first because both
 * daemons start with them, then the printed bus address, because the store has to register there.
 * SecretStoreProcess later asks that same bus through env.
 */
#include "keyring_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

namespace vnt::test {

namespace {

bool RunTool(const QString &program, const QStringList &args, const QProcessEnvironment &env,
             QByteArray *out = nullptr, const QByteArray &in = {})
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return false;
    if (!in.isEmpty())
        p.write(in);
    // Closing the input gives the tool its end of file; without it gnome-keyring-daemon would go
    // on waiting for more of the password.
    p.closeWriteChannel();
    if (!p.waitForFinished(15000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

QByteArray BusCall(const QProcessEnvironment &env, const QString &method, const QString &arg)
{
    QByteArray reply;
    RunTool("dbus-send",
            {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
             "org.freedesktop.DBus." + method, "string:" + arg},
            env, &reply);
    return reply;
}

} // namespace

bool StartPrivateKeyring(const QString &root, const QByteArray &password, QProcessEnvironment &env)
{
    QDir().mkpath(root + "/data");
    QDir().mkpath(root + "/run");
    QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The bus starts the services it is asked for with this environment.
    env.insert("HOME", root);
    env.insert("XDG_DATA_HOME", root + "/data");
    env.insert("XDG_RUNTIME_DIR", root + "/run");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    QByteArray out;
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() ||
        QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() ||
        !RunTool("dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"}, env, &out))
        return false;
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Both options print to descriptor 1, the address on the first line and the process id on the
    // second.
    if (lines.size() < 2)
        return false;
    const QByteArray busPid = lines[1].trimmed();
    // The shell loop polls this program once a second with kill -0, which sends no signal, and
    // ends the bus once the program has gone. Being detached, it outlives the program.
    QProcess::startDetached("sh", {"-c", QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; kill %2")
                                             .arg(QCoreApplication::applicationPid())
                                             .arg(QString::fromLatin1(busPid))});
    env.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromLatin1(lines[0].trimmed()));
    // The daemon reads the password from its input up to its end.
    if (!RunTool("gnome-keyring-daemon", {"--daemonize", "--unlock", "--components=secrets"}, env, nullptr, password))
        return false;
    for (QDeadlineTimer t(10000); !t.hasExpired(); QThread::msleep(50))
        if (BusCall(env, "NameHasOwner", "org.freedesktop.secrets").contains("boolean true"))
            return true;
    return false;
}

qint64 SecretStoreProcess(const QProcessEnvironment &env)
{
    const QByteArray reply = BusCall(env, "GetConnectionUnixProcessID", "org.freedesktop.secrets");
    const int at = reply.lastIndexOf("uint32 ");
    // dbus-send prints the value as "uint32 4711", so the number starts seven characters after the
    // match; a failed call leaves no such text and gives 0.
    return at < 0 ? 0 : reply.mid(at + 7).trimmed().toLongLong();
}

} // namespace vnt::test
