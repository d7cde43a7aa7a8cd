// Where no secret store runs, the main window says so before it keeps a password
// and keeps it (scrambled) only when the user agrees; it asks once per run.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "core/VNTSecretStore.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "mainstart_fixture.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow_fixture.h"

#include <QBuffer>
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
    int Questions() const
    {
        const QString text = QString::fromStdString(ProgramText(64010)).left(40);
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
        SetWeakPasswordStorageAgreed(true);
    }
}

} // namespace
