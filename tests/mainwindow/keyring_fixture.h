#pragma once
// A private desktop secret store for the tests: a session bus of its own with a
// gnome-keyring-daemon on it, in a private home folder, never the user's.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

namespace vnt::test {

// Starts a session bus and a gnome-keyring-daemon (its secret store only) unlocked
// with `password` on it, for programs started with `env`: HOME and the XDG folders
// are set there to folders under `root`, and the bus's address once it runs. The
// bus is never stopped while this program runs (the D-Bus client library ends a
// program whose session bus goes away): a watcher ends it after this program.
// False when either could not start or the store does not come up on the bus.
bool StartPrivateKeyring(const QString &root, const QByteArray &password, QProcessEnvironment &env);

// The process id of the secret store on the bus of `env`; 0 when none answers.
qint64 SecretStoreProcess(const QProcessEnvironment &env);

} // namespace vnt::test
