// The built-in text table as the build embeds it.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTLanguage.h"
#include "core/VNTObjFactory.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>

using namespace vnt;

TEST(BuiltinTexts, CountAndOrder)
{
    const auto &t = BuiltinTexts();
    // Starts at 1 because each entry is compared with the one before it. The strict less-than also
    // rejects a duplicate id.
    for (std::size_t i = 1; i < t.size(); ++i)
        ASSERT_LT(t[i - 1].id, t[i].id) << "at index " << i;
    EXPECT_EQ(t.front().id, 1);
    // The program's own table ends at 51526; texts added later have ids from 60000 on.
    const auto own = std::count_if(t.begin(), t.end(), [](const auto &e) { return e.id < 60000; });
    EXPECT_EQ(own, 1120);
    // Ascending order puts the ids below 60000 in front, so with 1120 of them the last one sits at
    // index 1119.
    EXPECT_EQ(t[std::size_t(own) - 1].id, 51526);
}

TEST(BuiltinTexts, SpotValues)
{
    std::map<int, std::string_view> m;
    for (const auto &e : BuiltinTexts())
        m[e.id] = e.text;
    struct Case {
        int id;
        std::string_view text;
    };
    // Id 125 holds a backslash and an "n" as two characters here; LocText returns a real line
    // break for it, as the next test expects.
    const Case cases[] = {
        {1, "Vantrel"},
        {4000, "Tabellen"},
        {1501, ""},
        {125, "Um die Änderungen zu übernehmen,\\n müssen Sie das Programm beenden\\n und neu starten."},
        {127, "Fehler beim Laden der Datei: "},
        {2201, " Allgemein "},
        {5026, "Kopieren|markiertes Objekt in die Zwischenablage kopieren (Strg + C)"},
        {4273, "\"%s\" mit \"%s\" vergleichen?"},
        {51505, "#"},
        {51526, "<USER>"},
    };
    for (const auto &c : cases) {
        // Must come before m[c.id]: operator[] inserts an empty text for an absent id, so a lost
        // 1501 would still compare equal to "".
        ASSERT_TRUE(m.count(c.id)) << c.id;
        EXPECT_EQ(m[c.id], c.text) << c.id;
    }
    EXPECT_FALSE(m.count(4018));
}

TEST(BuiltinTexts, RegisteredWithTheLanguageService)
{
    RegisterLanguageService();
    EXPECT_TRUE(LoadLanguages());
    EXPECT_EQ(LocText(1), "Vantrel");
    EXPECT_EQ(LocText(4000), "Tabellen");
    EXPECT_EQ(LocText(1501), "");
    // 4018 is not in the table, yet reads the same as 1501, which is there with an empty text.
    EXPECT_EQ(LocText(4018), "");
    EXPECT_EQ(LocText(125), "Um die Änderungen zu übernehmen,\n müssen Sie das Programm beenden\n und neu starten.");
    EXPECT_EQ(LocText(51505), "#");

    // The settings' language is the service's.
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>();
    TSettingsDefinition::SetHostNamesFile("");
    TSettingsDefinition settings;
    EXPECT_EQ(settings.Language(), lang->GetLanguage());
    // The same settings object is asked again afterwards, so its language depends on global state
    // that this call ends.
    InformixGlobalFinalize();
    EXPECT_EQ(settings.Language(), "");
}

// A name filled into a text may hold "%s" itself: it is never filled again.
TEST(BuiltinTexts, FillTextsFillsInOrderAndNeverInsideAValue)
{
    EXPECT_EQ(FillTexts("Der Index %s kann nicht in %s umbenannt werden", {"`a%sb`", "`c`"}),
              "Der Index `a%sb` kann nicht in `c` umbenannt werden");
    // Filling by rescanning from the start would put "x" into the first value and give "x%s".
    EXPECT_EQ(FillTexts("%s%s", {"%s", "x"}), "%sx");
    // A surplus value is dropped; a placeholder without a value stays as it is.
    EXPECT_EQ(FillTexts("nur %s", {"a", "b"}), "nur a");
    EXPECT_EQ(FillTexts("%s und %s", {"a"}), "a und %s");
}
