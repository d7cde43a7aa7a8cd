// Stored server passwords: in the desktop's secret store (a private
// gnome-keyring-daemon on a private D-Bus session), never recoverable from the
// settings file; where no store runs, only scrambled after the user agreed.
#include "core/VNTContainer.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "core/VNTSecretStore.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow_fixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <optional>

using namespace vnt;

namespace {

struct TServer {
    const char *name;
    const char *storePw;
    std::string password;
};

Ref<IVNTDefinitions> Definitions(const std::vector<TServer> &servers)
{
    Ref<IVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
    for (const TServer &s : servers) {
        Ref<IVNTDefinition> d = defs->AddLoaded();
        d->SetDriver(test::TreeDriverId);
        d->SetName(s.name);
        d->SetAsString("HOSTNAME", "db.example");
        d->SetAsString("STOREPW", s.storePw);
        SetDefinitionSecret(d.get(), "PASSWORD", s.password);
    }
    return defs;
}

// The definitions as the file holds them, read back by a collection of its own.
Ref<IVNTDefinitions> DefinitionsOfFile(const std::string &path, std::string *payloadBlock = nullptr)
{
    TSchemaFileRead r = ReadSchemaFile(path);
    EXPECT_EQ(r.State, TSchemaFileState::Read) << r.Error;
    Ref<IVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
    QByteArray bytes(r.Content.DefinitionsBlock.data(), qsizetype(r.Content.DefinitionsBlock.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    EXPECT_TRUE(defs->Load(buffer));
    if (payloadBlock)
        *payloadBlock = r.Content.DefinitionsBlock;
    return defs;
}

std::string StoredText(IVNTDefinitions &defs, const std::string &name)
{
    Ref<IVNTDefinition> d = defs.FindDefinition(name);
    return d ? d->GetAsString("PASSWORD") : "<missing>";
}

bool Write(const std::string &path, IVNTDefinitions &defs)
{
    TSettingsDefinition settings;
    InitSetting(settings);
    return WriteSchemaFile(path, settings, defs);
}

bool RunTool(const QString &program, const QStringList &args, QByteArray *out = nullptr, const QByteArray &in = {},
         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return false;
    if (!in.isEmpty())
        p.write(in);
    p.closeWriteChannel();
    if (!p.waitForFinished(15000))
        return false;
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Without a store (the tests' own environment has no session bus).
TEST(NoSecretStore, APasswordIsKeptScrambledOnlyAfterTheUserAgreed)
{
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/schema.vnt").toStdString();
    ResetSecretStoreProbe();
    ASSERT_FALSE(SecretStoreAvailable());
    const struct {
        bool agreed;
        TPasswordPlace place;
        std::string stored;
    } cases[] = {
        {false, TPasswordPlace::Nowhere, ""},
        {true, TPasswordPlace::Scrambled, EncryptDB("pw-1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.agreed);
        SetWeakPasswordStorageAgreed(c.agreed);
        EXPECT_EQ(CurrentPasswordPlace(), c.place);
        Ref<IVNTDefinitions> defs = Definitions({{"Alpha", "1", "pw-1"}});
        EXPECT_TRUE(PasswordsToKeep(*defs));
        ASSERT_TRUE(Write(path, *defs));
        EXPECT_EQ(StoredText(*DefinitionsOfFile(path), "Alpha"), c.stored);
    }
    SetWeakPasswordStorageAgreed(true);

    // A mark from a machine with a store: the password is asked for at the connect.
    Ref<IVNTDefinitions> marked = Definitions({{"Alpha", "1", ""}});
    marked->FindDefinition("Alpha")->SetAsString("PASSWORD", SecretStoreMark);
    FetchStoredPasswords(*marked);
    EXPECT_EQ(StoredText(*marked, "Alpha"), "");
}

TEST(ScrambleKeySetting, OnlyAWellFormedKeyReplacesTheDefault)
{
    const struct {
        const char *text;
        bool ok;
        TScrambleKey key;
    } cases[] = {
        {"3A71:8C35:1D4B", true, TScrambleKey{}},
        {"0001:00ff:ABCD", true, TScrambleKey{0x0001, 0x00FF, 0xABCD}},
        {"3A71:8C35", false, {}},
        {"3A71-8C35-1D4B", false, {}},
        {"3A71:8C35:1D4G", false, {}},
        {"", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        TScrambleKey k{7, 7, 7};
        EXPECT_EQ(ParseScrambleKey(c.text, k), c.ok);
        const TScrambleKey want = c.ok ? c.key : TScrambleKey{7, 7, 7};
        EXPECT_EQ(k.start, want.start);
        EXPECT_EQ(k.multiplier, want.multiplier);
        EXPECT_EQ(k.addend, want.addend);
    }
}

// These come last: once the private bus is up, the program keeps it.
// A private session bus with an unlocked gnome-keyring-daemon on it. The bus is
// never stopped while the test program runs (the D-Bus client library ends a
// program whose session bus goes away): a watcher ends it after the program.
class PrivateKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir();
        const QString root = s_dir->path();
        QDir().mkpath(root + "/data");
        QDir().mkpath(root + "/run");
        QFile::setPermissions(root + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The bus starts the services it is asked for with this environment: never
        // in the user's own home.
        qputenv("HOME", root.toUtf8());
        qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
        qputenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8());
        QByteArray out;
        if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() ||
            QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() ||
            !RunTool("dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"}, &out))
            return;
        const QList<QByteArray> lines = out.trimmed().split('\n');
        if (lines.size() < 2)
            return;
        const QByteArray address = lines[0].trimmed();
        const QByteArray busPid = lines[1].trimmed();
        QProcess::startDetached("sh", {"-c", QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; kill %2")
                                                 .arg(QCoreApplication::applicationPid())
                                                 .arg(QString::fromLatin1(busPid))});
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        if (!RunTool("gnome-keyring-daemon", {"--daemonize", "--unlock", "--components=secrets"}, nullptr,
                 "vantrel-test-keyring"))
            return;
        for (QDeadlineTimer t(10000); !t.hasExpired(); QThread::msleep(50)) {
            QByteArray reply;
            RunTool("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"},
                &reply);
            if (reply.contains("boolean true")) {
                s_running = true;
                break;
            }
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_running) << "no private gnome-keyring-daemon could start";
        ResetSecretStoreProbe();
        SetWeakPasswordStorageAgreed(false);
        ASSERT_TRUE(SecretStoreAvailable());
        m_path = (s_dir->path() + "/schema.vnt").toStdString();
    }
    void TearDown() override { SetWeakPasswordStorageAgreed(true); }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline bool s_running = false;
    std::string m_path;
};

TEST_F(PrivateKeyring, APasswordToKeepIsInTheStoreAndNotRecoverableFromTheFile)
{
    const std::string secret = "s3cret-\xC3\x9C;x";
    Ref<IVNTDefinitions> defs = Definitions({{"Alpha", "1", secret}, {"Beta", "0", "not-kept"}, {"Gamma", "1", ""}});
    ASSERT_TRUE(Write(m_path, *defs));

    std::string block;
    Ref<IVNTDefinitions> file = DefinitionsOfFile(m_path, &block);
    EXPECT_EQ(StoredText(*file, "Alpha"), SecretStoreMark);
    EXPECT_EQ(StoredText(*file, "Beta"), "");
    EXPECT_EQ(StoredText(*file, "Gamma"), "");
    for (const std::string &form : {secret, EncryptDB(secret), std::string("not-kept"), EncryptDB("not-kept")})
        EXPECT_EQ(block.find(form), std::string::npos) << form;
    EXPECT_EQ(ReadStoredSecret(PasswordStoreKey("Alpha")), secret);
    EXPECT_EQ(ReadStoredSecret(PasswordStoreKey("Beta")), std::nullopt);

    // Read back: the running program holds the password again.
    FetchStoredPasswords(*file);
    EXPECT_EQ(GetDefinitionSecret(file->FindDefinition("Alpha").get(), "PASSWORD"), secret);

    // Not kept any more: it leaves the store at the next save.
    defs->FindDefinition("Alpha")->SetAsString("STOREPW", "0");
    ASSERT_TRUE(Write(m_path, *defs));
    EXPECT_EQ(ReadStoredSecret(PasswordStoreKey("Alpha")), std::nullopt);
}

// A renamed definition takes its password to the entry of its new name; a deleted
// one leaves the store. Alike for a password written in this run and one only read
// from the store at the start.
TEST_F(PrivateKeyring, ARenamedOrDeletedDefinitionLeavesNoEntryUnderItsOldName)
{
    ASSERT_TRUE(WriteStoredSecret(PasswordStoreKey("Eta"), "eta-pw")); // kept by an earlier run
    Ref<IVNTDefinitions> defs = Definitions({{"Alpha", "1", "alpha-pw"}, {"Beta", "1", "beta-pw"}});
    Ref<IVNTDefinition> eta = defs->AddLoaded();
    eta->SetDriver(test::TreeDriverId);
    eta->SetName("Eta");
    eta->SetAsString("STOREPW", "1");
    eta->SetAsString("PASSWORD", SecretStoreMark);
    FetchStoredPasswords(*defs);
    ASSERT_EQ(GetDefinitionSecret(eta.get(), "PASSWORD"), "eta-pw");
    ASSERT_TRUE(Write(m_path, *defs));
    ASSERT_EQ(ReadStoredSecret(PasswordStoreKey("Alpha")), "alpha-pw");

    defs->FindDefinition("Alpha")->SetName("Aleph");
    eta->SetName("Theta");
    defs->FindDefinition("Beta")->Delete();
    ASSERT_TRUE(Write(m_path, *defs));
    const std::vector<std::pair<const char *, std::optional<std::string>>> expected{
        {"Aleph", "alpha-pw"}, {"Alpha", std::nullopt}, {"Theta", "eta-pw"},
        {"Eta", std::nullopt},  {"Beta", std::nullopt},
    };
    for (const auto &[name, value] : expected)
        EXPECT_EQ(ReadStoredSecret(PasswordStoreKey(name)), value) << name;
    Ref<IVNTDefinitions> file = DefinitionsOfFile(m_path);
    FetchStoredPasswords(*file);
    EXPECT_EQ(GetDefinitionSecret(file->FindDefinition("Theta").get(), "PASSWORD"), "eta-pw");
    EXPECT_FALSE(file->FindDefinition("Beta"));
}

TEST_F(PrivateKeyring, AFileWrittenBeforeKeepsItsPasswordThatMovesToTheStoreAtTheNextSave)
{
    // A file as written before the store: the password scrambled in it.
    SetWeakPasswordStorageAgreed(true);
    ResetSecretStoreProbe();
    const std::string path = m_path + ".old";
    {
        TSettingsDefinition settings;
        InitSetting(settings);
        Ref<IVNTDefinitions> old = Definitions({{"Delta", "1", "old-pw"}});
        const std::string payload = BuildSchemaPayload(settings, *old, 0);
        QByteArray bytes(payload.data(), qsizetype(payload.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        ASSERT_TRUE(StreamToFile(buffer, QString::fromStdString(path)));
    }
    Ref<IVNTDefinitions> read = DefinitionsOfFile(path);
    ASSERT_EQ(StoredText(*read, "Delta"), EncryptDB("old-pw"));
    FetchStoredPasswords(*read);
    EXPECT_EQ(GetDefinitionSecret(read->FindDefinition("Delta").get(), "PASSWORD"), "old-pw");

    ASSERT_TRUE(Write(path, *read));
    EXPECT_EQ(StoredText(*DefinitionsOfFile(path), "Delta"), SecretStoreMark);
    EXPECT_EQ(ReadStoredSecret(PasswordStoreKey("Delta")), "old-pw");
}

} // namespace
