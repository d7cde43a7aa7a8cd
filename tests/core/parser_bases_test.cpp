// The statement parser bases: script splitter bookkeeping, inline directives, the
// analyser's name handling and clearing.
#include "support/fake_engine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vnt;
using namespace vnt::test;

TEST(ParserBasesTest, ScriptParserLists)
{
    TFakeScriptParser p;
    TStringList script;
    script.SetText("a;\r\nbb;\r\ncc");
    EXPECT_FALSE(p.ParseScript(script, 0, {}, 0)); // the text ends inside "cc"
    EXPECT_EQ(p.GetScriptCount(), 2);
    EXPECT_EQ(p.StartOffsets.Count(), 2);
    EXPECT_EQ(p.StartOffsets[1], 2);
    EXPECT_EQ(p.ErrorOffset, 7);
    EXPECT_EQ(p.FirstLines[1], 2); // no OnPosToLine: the offset itself

    struct Case {
        int index;
        const char *text;
    } cases[] = {{-1, ""}, {0, "a"}, {1, "\r\nbb"}, {2, ""}, {99, ""}};
    for (const auto &c : cases) {
        std::string t = "stale";
        p.GetScripts(c.index, t);
        EXPECT_EQ(t, c.text) << c.index;
    }

    // A statement's text is the script's bytes: a line feed inside stays a line feed.
    ASSERT_TRUE(p.ParseScript(std::string_view("'a\nb';\r\n'c\r\nd';"), 0, {}, 0));
    for (const auto &c : {Case{0, "'a\nb'"}, Case{1, "\r\n'c\r\nd'"}}) {
        std::string t;
        p.GetScripts(c.index, t);
        EXPECT_EQ(t, c.text) << c.index;
    }
    // Handed over, the texts leave an empty parser behind.
    EXPECT_EQ(p.TakeScripts(), (std::vector<std::string>{"'a\nb'", "\r\n'c\r\nd'"}));
    EXPECT_EQ(p.GetScriptCount(), 0);
    EXPECT_EQ(p.StartOffsets.Count(), 0);
    // Lists filled some other way give their lines joined, as GetScripts does.
    p.Statements.AddText("x\ny");
    EXPECT_EQ(p.TakeScripts(), std::vector<std::string>{"x\r\ny"});
    EXPECT_EQ(p.GetScriptCount(), 0);
    // Handed over as one buffer and places: statements added one by one lie behind
    // each other, lines given as lists are joined there.
    ASSERT_TRUE(p.ParseScript(std::string_view("'a\nb';\r\n'c\r\nd';"), 0, {}, 0));
    std::string texts;
    std::vector<TScriptParser::TPlace> places;
    p.TakeStatements(texts, places);
    EXPECT_EQ(texts, "'a\nb'\r\n'c\r\nd'");
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(texts.substr(places[1].offset, places[1].length), "\r\n'c\r\nd'");
    EXPECT_EQ(p.GetScriptCount(), 0);
    p.Statements.AddText("x\ny");
    p.Statements.AddText("z");
    p.TakeStatements(texts, places);
    EXPECT_EQ(texts, "x\r\nyz");
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[1].offset, 4u);
    EXPECT_EQ(p.GetScriptCount(), 0);

    p.OnPosToLine = [](TScriptParser *, int offset) { return offset / 10 + 1; };
    EXPECT_EQ(p.DoPosToLine(25), 3);
    p.State = 0x12;
    EXPECT_TRUE(p.CheckState(0x02));
    EXPECT_TRUE(p.CheckState(0x03)); // any of the bits
    EXPECT_FALSE(p.CheckState(0x01));
    p.Clear();
    EXPECT_EQ(p.GetScriptCount(), 0);
    EXPECT_EQ(p.StartOffsets.Count() + p.LineCounts.Count() + p.FirstLines.Count(), 0);
    EXPECT_EQ(p.State, 0);
    EXPECT_EQ(p.ErrorOffset, 0);

    int told = -1;
    EXPECT_TRUE(p.ParseScript(std::string_view("x;"), 0, [&](bool &, std::intptr_t tag, int pct) { told = pct + int(tag); }, 5));
    EXPECT_EQ(told, 105);
}

TEST(ParserBasesTest, InlineDirectives)
{
    struct Case {
        const char *text;
        bool inlined;
    } cases[] = {
        {"", false}, {"{@", false}, {"{@L", false}, {"{@LO", true}, {"{@LOAD FROM 'x.unl'}", true}, {" {@LOAD", false},
        {"@{LOAD", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TScriptParser::IsInline(c.text), c.inlined) << c.text;
}

TEST(ParserBasesTest, AnalyserAddName)
{
    struct Case {
        const char *name;
        bool toNames;
        const char *stored;
        const char *qualifier; // nullptr: nothing added to Qualifiers
    } cases[] = {
        {"orders", true, "orders", ""},
        {"stores.orders", true, "orders", "stores"},
        {"a.b.c", true, "b", "a"},
        {"\"informix\".\"orders\"", true, "orders", "informix"},
        {"`db`.`t`", true, "t", "db"},
        {"'quoted'", true, "quoted", ""},
        {"db.items", false, "items", nullptr},
        {"items", false, "items", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TFakeAnalyser a;
        TStringList &target = c.toNames ? a.Names : a.Tables;
        a.AddName(c.name, target);
        ASSERT_EQ(target.Count(), 1);
        EXPECT_EQ(target[0], c.stored);
        if (c.qualifier) {
            ASSERT_EQ(a.Qualifiers.Count(), 1);
            EXPECT_EQ(a.Qualifiers[0], c.qualifier);
        } else {
            EXPECT_EQ(a.Qualifiers.Count(), 0);
        }
    }
}

TEST(ParserBasesTest, AnalyserClearKeepsQualifiersInLineWithNames)
{
    TFakeAnalyser a;
    EXPECT_TRUE(a.Analyse("drop db.t1 t2", 3));
    EXPECT_EQ(a.StmtKind, 3);
    EXPECT_EQ(a.Names.Count(), 2);
    EXPECT_EQ(a.Qualifiers.Count(), 2);
    EXPECT_TRUE(a.Analyse(std::string("drop t3"), 3));
    ASSERT_EQ(a.Names.Count(), 1);
    ASSERT_EQ(a.Qualifiers.Count(), 1); // the second statement's own entry only
    EXPECT_EQ(a.Qualifiers[0], "");
    a.OldNames.Add("x");
    a.Tables.Add("y");
    a.State = 4;
    a.Clear();
    EXPECT_EQ(a.Names.Count() + a.OldNames.Count() + a.Tables.Count() + a.Qualifiers.Count(), 0);
    EXPECT_EQ(a.State, 0);
    EXPECT_EQ(a.StmtKind, 0);
}

TEST(ParserBasesTest, SkipBlanks)
{
    struct Case {
        const char *text;
        int moved;
    } cases[] = {{"", 0}, {"x", 0}, {"  x", 2}, {" \t\tx ", 3}, {"   ", 3}, {"\n x", 0}};
    for (const auto &c : cases) {
        const char *begin = c.text;
        const char *end = begin + std::strlen(begin);
        const char *cur = begin;
        TAnalyser::SkipBlanks(cur, end);
        EXPECT_EQ(cur - begin, c.moved) << '"' << c.text << '"';
    }
    const char *text = "  ";
    const char *cur = text + 2;
    TAnalyser::SkipBlanks(cur, text + 2); // at the end: stays
    EXPECT_EQ(cur, text + 2);
}

TEST(ParserBasesTest, ParserClearAndState)
{
    TFakeParser p;
    EXPECT_TRUE(p.Parse(std::string("select 1")));
    EXPECT_EQ(p.StmtKind, 6);
    p.State = 8;
    EXPECT_TRUE(p.CheckState(8 | 1));
    p.Clear();
    EXPECT_EQ(p.StmtKind, 0);
    EXPECT_EQ(p.State, 0);
}
