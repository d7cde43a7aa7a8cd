#pragma once
// The server definition of a benchmark on the private MariaDB server (the
// VNT_MARIADB_* environment of scripts/mariadb-server start), kept by `defs`.
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace vnt::bench {

inline std::string Env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

inline Ref<IVNTDefinition> MariaDbBenchDefinition(Ref<IVNTDefinitions> &defs)
{
    RegisterDefinitionServices();
    defs = Ref<IVNTDefinitions>(TVNTObject::Create<TVNTDefinitions>());
    Ref<IVNTDefinition> def = defs->Add();
    def->SetDriver("MYSQL_DRIVER");
    def->SetName("bench");
    def->SetAsString("HOSTNAME", Env("VNT_MARIADB_HOST"));
    def->SetAsString("PORT", Env("VNT_MARIADB_PORT"));
    def->SetAsString("LOGIN", EncryptDB(Env("VNT_MARIADB_USER")));
    def->SetAsString("PASSWORD", EncryptDB(Env("VNT_MARIADB_PASSWORD")));
    return def;
}

// An option file in `dir` that only the user can read, with the private server's
// password: the `mariadb` client gets it without the command line.
inline QString ClientOptionFile(const QTemporaryDir &dir)
{
    const QString options = dir.filePath(QStringLiteral("client.cnf"));
    QFile f(options);
    f.open(QIODevice::WriteOnly);
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write(QByteArray("[client]\npassword=") + QByteArray::fromStdString(Env("VNT_MARIADB_PASSWORD")) + "\n");
    return options;
}

} // namespace vnt::bench
