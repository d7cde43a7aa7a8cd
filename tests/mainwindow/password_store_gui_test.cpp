// Where no secret store runs, the main window says so before it keeps a password
// and keeps it (scrambled) only when the user agrees; it asks once, and the next
// start keeps to the answer.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "core/VNTSecretStore.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "keyring_fixture.h"
#include "mainstart_fixture.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow_fixture.h"
#include "ui/VLLang.h"
#include "ui/VNTIniFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

class PasswordStoreTest : public test::TMainStartTest {
protected:
    void TearDown() override
    {
        w.reset();
        SetWeakPasswordStorageAgreed(true);
        ResetSecretStoreProbe();
        TMainStartTest::TearDown();
    }
    // The password text the settings file holds for `name`.
    std::string StoredPassword(const std::string &name)
    {
        TSchemaFileRead r = ReadSchemaFile(options.SchemaFile);
        EXPECT_EQ(r.State, TSchemaFileState::Read) << r.Error;
        Ref<IVNTDefinitions> defs(TVNTObject::Create<TVNTDefinitions>());
        QByteArray bytes(r.Content.DefinitionsBlock.data(), qsizetype(r.Content.DefinitionsBlock.size()));
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        defs->Load(buffer);
        Ref<IVNTDefinition> d = defs->FindDefinition(name);
        return d ? d->GetAsString("PASSWORD") : "<missing>";
    }
    int Questions(int id = 64010) const
    {
        const QString text = QString::fromStdString(ProgramText(id)).left(40);
        int n = 0;
        for (const auto &a : prompter->asked)
            n += a.text.startsWith(text) ? 1 : 0;
        return n;
    }

    std::unique_ptr<TfrmMain> w;
};

TEST_F(PasswordStoreTest, WithoutAStoreAPasswordIsKeptOnlyWhenTheUserAgrees)
{
    const struct {
        const char *name;
        int answer;
        bool kept;
    } cases[] = {{"Declined", mrNo, false}, {"Agreed", mrYes, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AddTreeDefinition(c.name, "db.example", "kept-pw");
        // No answer of an earlier case.
        TVNTIniFile(TVLLangBehaviour::DefaultIniFile()).WriteString(QStringLiteral("Passwords"),
                                                                    QStringLiteral("KeepScrambled"), QString());
        WriteSettings(); // as a run before wrote it: scrambled
        SetWeakPasswordStorageAgreed(false);
        ResetSecretStoreProbe();
        ASSERT_FALSE(SecretStoreAvailable());
        prompter->asked.clear();
        prompter->answers = {c.answer};
        w = std::make_unique<TfrmMain>(options);
        w->show();
        // Asked at the start-up save, once the window is on screen.
        EXPECT_TRUE(test::WaitUntil([&] { return Questions() == 1; }, 5000));
        EXPECT_EQ(StoredPassword(c.name), c.kept ? EncryptDB("kept-pw") : std::string());
        // The running program still has it either way, and a later save does not ask again.
        Ref<IVNTDefinition> d = VNTGetInterface<IVNTDBManager>()->GetDefs()->FindDefinition(c.name);
        EXPECT_EQ(GetDefinitionSecret(d.get(), "PASSWORD"), "kept-pw");
        EXPECT_TRUE(w->SaveSchemas());
        EXPECT_EQ(Questions(), 1);
        w.reset();
        // The next start (nothing agreed in memory) keeps to the answer without asking.
        SetWeakPasswordStorageAgreed(false);
        prompter->answers.clear();
        w = std::make_unique<TfrmMain>(options);
        w->show();
        QTest::qWait(300);
        EXPECT_TRUE(w->SaveSchemas());
        EXPECT_EQ(Questions(), 1);
        EXPECT_EQ(StoredPassword(c.name), c.kept ? EncryptDB("kept-pw") : std::string());
        w.reset();
        SetWeakPasswordStorageAgreed(true);
    }
}

// Run as a child by the test below, on a bus whose secret store answers but keeps
// nothing: the start-up save says so and asks as where no store runs.
TEST_F(PasswordStoreTest, ChildMeetsAStoreThatRefusesTheWrite)
{
    const QByteArray bus = qgetenv("VNT_REFUSING_STORE_BUS");
    if (bus.isEmpty())
        GTEST_SKIP() << "started as a child by AStoreThatAnswersButKeepsNothingIsMetAsNoStore";
    // The test program keeps every test off a bus; this one is given its own.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    ResetSecretStoreProbe();
    ASSERT_TRUE(SecretStoreAvailable()) << "the store does not answer";
    const struct {
        const char *name;
        int answer;
        bool kept;
    } cases[] = {{"Declined", mrNo, false}, {"Agreed", mrYes, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test::AddTreeDefinition(c.name, "db.example", "kept-pw");
        TVNTIniFile(TVLLangBehaviour::DefaultIniFile()).WriteString(QStringLiteral("Passwords"),
                                                                    QStringLiteral("KeepScrambled"), QString());
        SetWeakPasswordStorageAgreed(true);
        WriteSettings(); // as a run before wrote it: scrambled
        SetWeakPasswordStorageAgreed(false);
        prompter->asked.clear();
        prompter->answers = {c.answer};
        w = std::make_unique<TfrmMain>(options);
        w->show();
        EXPECT_TRUE(test::WaitUntil([&] { return Questions(64011) == 1; }, 20000));
        EXPECT_EQ(Questions(64010), 0);
        EXPECT_EQ(StoredPassword(c.name), c.kept ? EncryptDB("kept-pw") : std::string());
        Ref<IVNTDefinition> d = VNTGetInterface<IVNTDBManager>()->GetDefs()->FindDefinition(c.name);
        EXPECT_EQ(GetDefinitionSecret(d.get(), "PASSWORD"), "kept-pw");
        EXPECT_TRUE(w->SaveSchemas());
        EXPECT_EQ(Questions(64011), 1);
        w.reset();
        VNTGetInterface<IVNTDBManager>()->GetDefs()->FindDefinition(c.name)->Delete();
    }
}

// A store unlocked with an empty password has no collection to keep anything in,
// yet it answers: a password to keep is not dropped without a word.
TEST_F(PasswordStoreTest, AStoreThatAnswersButKeepsNothingIsMetAsNoStore)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    ASSERT_TRUE(test::StartPrivateKeyring(dir.filePath(QStringLiteral("keyring")), QByteArray(), env))
        << "no private gnome-keyring-daemon could start";
    env.insert(QStringLiteral("VNT_REFUSING_STORE_BUS"), env.value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=PasswordStoreTest.ChildMeetsAStoreThatRefusesTheWrite")});
    ASSERT_TRUE(child.waitForFinished(180000));
    EXPECT_EQ(child.exitCode(), 0);
}

} // namespace
