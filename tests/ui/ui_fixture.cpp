/*
 * Gives each UI test a known global state and builds detail records from short entry tables. SetUp
 * installs English formats, a text table, a scripted prompter and an ini path; TearDown resets the
 * same four, so nothing carries over into the next test. MakeRecord works on its own and needs
 * just a factory.
 */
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

namespace vnt::test {

Ref<IVNTDetailData> MakeRecord(TUiTestFactory *factory, const std::string &kind, std::initializer_list<TEntry> entries)
{
    auto r = factory->CreateDetailData(kind);
    r->SetName0(kind);
    for (const auto &e : entries) {
        TVNTDetailParam p;
        p.Items = e.name;
        // An entry without a caption shows its name: caption is null by default.
        p.ItemNames = e.caption ? e.caption : e.name;
        p.Typ = e.type;
        p.Values = e.value;
        p.Index = e.index;
        p.Optional = e.optional;
        p.Wertevorrat = e.list;
        p.Alias = e.alias;
        p.Standard = e.standard;
        p.NeueWerte = e.newValues;
        p.CheckValues = e.multi;
        p.Border = e.border;
        p.Mask = e.mask;
        p.Lengths = e.length;
        p.Pruefrelevant = true;
        r->AddParam(p);
    }
    return r;
}

} // namespace vnt::test
