#include "ui_fixture.h"

namespace vnt::test {

void UiFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    texts = std::make_shared<TVNTUiTextTable>();
    AddFrameworkTexts(*texts);
    SetUiTexts(texts);
    prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    TVLLangBehaviour::SetDefaultIniFile(iniPath());
    SetFormatSettings(TVNTFormatSettings::English());
}

void UiFixture::TearDown()
{
    SetUiTexts(nullptr);
    SetPrompter(nullptr);
    TVLLangBehaviour::SetDefaultIniFile({});
    ResetFormatSettings();
}

} // namespace vnt::test
