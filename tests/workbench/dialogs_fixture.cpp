/*
 * Installs the built-in texts, a scripted prompter and an ini path in a temporary folder before
 * each test, and takes all three back afterwards.
 */
#include "dialogs_fixture.h"

#include "core/VNTBuiltinTexts.h"
#include "ui/VLLang.h"

namespace vnt::test {

void DialogFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    texts = std::make_shared<TVNTUiTextTable>();
    for (const auto &t : BuiltinTexts()) {
        QString s = QString::fromUtf8(t.text.data(), qsizetype(t.text.size()));
        // The texts carry a line break as backslash and n; windows need the real character.
        s.replace("\\n", "\n");
        texts->AddText(t.id, s);
    }
    SetUiTexts(texts);
    prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    TVLLangBehaviour::SetDefaultIniFile(dir.filePath("forms.ini"));
}

void DialogFixture::TearDown()
{
    SetUiTexts(nullptr);
    SetPrompter(nullptr);
    TVLLangBehaviour::SetDefaultIniFile({});
}

} // namespace vnt::test
