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
#include "keyring_fixture.h"
#include "mainwindow_fixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

#include <signal.h>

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

// Run as a child by OneStartWithoutTheStoreKeepsTheMarksAndTheEntries, without a
// session bus: one start of the program on the file, touching nothing, and its end.
TEST(NoSecretStore, ChildStartsAndEndsOnTheFile)
{
    const QByteArray path = qgetenv("VNT_NO_STORE_CHILD_SCHEMA");
    if (path.isEmpty())
        GTEST_SKIP() << "started as a child by OneStartWithoutTheStoreKeepsTheMarksAndTheEntries";
    ResetSecretStoreProbe();
    SetWeakPasswordStorageAgreed(false);
    ASSERT_FALSE(SecretStoreAvailable());
    TSchemaFileRead r = ReadSchemaFile(path.toStdString());
    ASSERT_EQ(r.State, TSchemaFileState::Read) << r.Error;
    Ref<IVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
    QByteArray bytes(r.Content.DefinitionsBlock.data(), qsizetype(r.Content.DefinitionsBlock.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ASSERT_TRUE(defs->Load(buffer));
    FetchStoredPasswords(*defs);
    TDefinitionBaseline baseline = StoredDefinitions(*defs);
    TSchemaFileSeen seen = r.Seen;
    DropUnstoredPasswords(*defs);
    TSettingsDefinition settings;
    InitSetting(settings);
    // The save after the start, and the one at the end after Beta's password was
    // typed at a connect (the user did not agree to the weaker form).
    ASSERT_TRUE(WriteSchemaFile(path.toStdString(), settings, *defs, &baseline, &seen));
    SetDefinitionSecret(defs->FindDefinition("Beta").get(), "PASSWORD", "typed-pw");
    ASSERT_TRUE(WriteSchemaFile(path.toStdString(), settings, *defs, &baseline, &seen));
}

// These come last: once the private bus is up, the program keeps it.
// A private session bus with an unlocked gnome-keyring-daemon on it.
class PrivateKeyring : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir();
        s_env = new QProcessEnvironment(QProcessEnvironment::systemEnvironment());
        s_running = test::StartPrivateKeyring(s_dir->path(), "vantrel-test-keyring", *s_env);
        if (!s_running)
            return;
        // The bus starts the services it is asked for with this environment: never
        // in the user's own home.
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"})
            qputenv(name, s_env->value(QString::fromLatin1(name)).toUtf8());
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_running) << "no private gnome-keyring-daemon could start";
        ResetSecretStoreProbe();
        SetWeakPasswordStorageAgreed(false);
        ASSERT_TRUE(SecretStoreAvailable());
        m_path = (s_dir->path() + "/schema.vnt").toStdString();
    }
    void TearDown() override
    {
        SetSecretStoreAnswerLimit(0);
        SetWeakPasswordStorageAgreed(true);
    }

    static inline QTemporaryDir *s_dir = nullptr;
    static inline QProcessEnvironment *s_env = nullptr;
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

// A start without the store (no session bus at all) reads no password: the marks
// and the store's entries stay for the next start that has the store.
TEST_F(PrivateKeyring, OneStartWithoutTheStoreKeepsTheMarksAndTheEntries)
{
    Ref<IVNTDefinitions> defs = Definitions({{"Alpha", "1", "alpha-pw"}, {"Beta", "1", "beta-pw"}});
    ASSERT_TRUE(Write(m_path, *defs));
    ASSERT_EQ(StoredText(*DefinitionsOfFile(m_path), "Alpha"), SecretStoreMark);

    QProcess child;
    QProcessEnvironment env = *s_env;
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + s_dir->path() + "/no-bus");
    env.insert("VNT_NO_STORE_CHILD_SCHEMA", QString::fromStdString(m_path));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=NoSecretStore.ChildStartsAndEndsOnTheFile")});
    ASSERT_TRUE(child.waitForFinished(120000));
    ASSERT_EQ(child.exitCode(), 0);

    Ref<IVNTDefinitions> file = DefinitionsOfFile(m_path);
    for (const char *name : {"Alpha", "Beta"})
        EXPECT_EQ(StoredText(*file, name), SecretStoreMark) << name;
    FetchStoredPasswords(*file);
    EXPECT_EQ(GetDefinitionSecret(file->FindDefinition("Alpha").get(), "PASSWORD"), "alpha-pw");
    EXPECT_EQ(GetDefinitionSecret(file->FindDefinition("Beta").get(), "PASSWORD"), "beta-pw");
}

// A store that does not answer the read in time (stopped here; an unlock prompt
// nobody sees alike): the password is asked for at the connect, and the save,
// when the store answers again, keeps the mark and the entry.
TEST_F(PrivateKeyring, AReadThatTimesOutKeepsTheMarkAndTheEntry)
{
    Ref<IVNTDefinitions> defs = Definitions({{"Alpha", "1", "alpha-pw"}, {"Gone", "1", "gone-pw"}});
    ASSERT_TRUE(Write(m_path, *defs));
    ASSERT_EQ(ReadStoredSecret(PasswordStoreKey("Gone")), "gone-pw");
    const qint64 store = test::SecretStoreProcess(*s_env);
    ASSERT_GT(store, 0);

    Ref<IVNTDefinitions> file = DefinitionsOfFile(m_path);
    SetSecretStoreAnswerLimit(1500);
    ASSERT_EQ(::kill(pid_t(store), SIGSTOP), 0);
    FetchStoredPasswords(*file);
    ASSERT_EQ(::kill(pid_t(store), SIGCONT), 0);
    EXPECT_EQ(GetDefinitionSecret(file->FindDefinition("Alpha").get(), "PASSWORD"), "");
    TDefinitionBaseline baseline = StoredDefinitions(*file);

    // One not kept any more leaves the store as ever.
    file->FindDefinition("Gone")->SetAsString("STOREPW", "0");
    TSettingsDefinition settings;
    InitSetting(settings);
    ASSERT_TRUE(WriteSchemaFile(m_path, settings, *file, &baseline));
    Ref<IVNTDefinitions> after = DefinitionsOfFile(m_path);
    EXPECT_EQ(StoredText(*after, "Alpha"), SecretStoreMark);
    EXPECT_EQ(StoredText(*after, "Gone"), "");
    EXPECT_EQ(ReadStoredSecret(PasswordStoreKey("Alpha")), "alpha-pw");
    EXPECT_EQ(ReadStoredSecret(PasswordStoreKey("Gone")), std::nullopt);

    // A new password given in this run replaces the entry.
    SetDefinitionSecret(file->FindDefinition("Alpha").get(), "PASSWORD", "alpha-new");
    ASSERT_TRUE(WriteSchemaFile(m_path, settings, *file, &baseline));
    EXPECT_EQ(ReadStoredSecret(PasswordStoreKey("Alpha")), "alpha-new");
    EXPECT_EQ(StoredText(*DefinitionsOfFile(m_path), "Alpha"), SecretStoreMark);
}

} // namespace
