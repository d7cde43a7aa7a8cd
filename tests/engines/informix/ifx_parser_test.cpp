// The Informix statement scanners in their three stages: the lexer, the
// routine-body tracker and the cutter of scripts; the parser's statement kinds and
// the analyser's object names.
#include "engines/informix/parser/VNTIfxParser.h"
#include "engines/informix/parser/VNTIfxScan.h"
#include "engines/informix/parser/VNTIfxSplit.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace vnt;
using namespace vnt::ifxscan;

namespace {

// Runs the lexer over the whole text and collects each token's kind and characters up to End,
// which is not added. The characters are copied into strings, so the list does not depend on the
// text staying alive.
std::vector<std::pair<TokenKind, std::string>> tokens(std::string_view text)
{
    std::vector<std::pair<TokenKind, std::string>> out;
    for (std::size_t pos = 0;;) {
        const Token t = NextToken(text, pos);
        if (t.kind == TokenKind::End)
            return out;
        out.emplace_back(t.kind, std::string(t.Text(text)));
        // The lexer keeps no position of its own: the caller passes the end of one token as the
        // start of the next. A token other than End that did not move past its start would keep
        // this loop running forever.
        pos = t.end;
    }
}

} // namespace

TEST(IfxLexer, KeywordNextToEachNeighbourIsTheSameWordToken)
{
    // Every keyword next to each neighbour gives the same word token.
    for (const char *keyword : {"END", "CASE", "PROCEDURE", "SELECT"})
        for (const char *neighbour : {" ", ",", "(", ")", "+", ";", "\n"}) {
            const std::string text = std::string(keyword) + neighbour + "x";
            const auto t = tokens(text);
            // Stops the test before t[0] is read from a list that is too short. The bound is a
            // minimum because the neighbour may add a token of its own between the keyword and x.
            ASSERT_GE(t.size(), 2u) << text;
            EXPECT_EQ(TokenKind::Word, t[0].first) << text;
            EXPECT_EQ(keyword, t[0].second) << text;
            const std::string before = std::string(neighbour) + keyword;
            // The same neighbour now stands before the keyword. The last token is compared, not
            // one at a fixed index, so it does not matter whether the neighbour gave a token.
            const auto u = tokens(before);
            EXPECT_EQ(keyword, u.back().second) << before;
        }
}

TEST(IfxLexer, StringsCommentsDirectivesAndHintsAreOneTokenEach)
{
    // A token keeps its delimiters, and a doubled quote stays inside it: 'it''s' is one string.
    // The character after the opening mark decides between comment, directive (@) and hint (+). A
    // line comment stops before its line break. The open flag is set when the text ends before the
    // closing mark, and the token then reaches to the end of the text.
    const struct {
        const char *text;
        TokenKind kind;
        const char *token;
        bool open;
    } cases[] = {
        {"'it''s';", TokenKind::SingleQuoted, "'it''s'", false},
        {"\"a;b\" x", TokenKind::DoubleQuoted, "\"a;b\"", false},
        {"/* ; */x", TokenKind::Comment, "/* ; */", false},
        {"{ ; }x", TokenKind::Comment, "{ ; }", false},
        {"-- ;\nx", TokenKind::LineComment, "-- ;", false},
        {"{@ directive }x", TokenKind::Directive, "{@ directive }", false},
        {"--+ ORDERED\nx", TokenKind::Hint, "--+ ORDERED", false},
        {"/*+ INDEX(t i) */x", TokenKind::Hint, "/*+ INDEX(t i) */", false},
        {"{+ FULL(t) }x", TokenKind::Hint, "{+ FULL(t) }", false},
        {"'open", TokenKind::SingleQuoted, "'open", true},
        {"/* open", TokenKind::Comment, "/* open", true},
        {"a$b_1 x", TokenKind::Word, "a$b_1", false},
    };
    for (const auto &c : cases) {
        // Only the first token is read. What follows it in the text, such as the x after a
        // comment, is there to show that the token stops in the right place.
        const Token t = NextToken(c.text, 0);
        EXPECT_EQ(c.kind, t.kind) << c.text;
        EXPECT_EQ(c.token, std::string(t.Text(c.text))) << c.text;
        EXPECT_EQ(c.open, t.open) << c.text;
    }
}

TEST(IfxParser, StatementKinds)
{
    // Kind 0 stands for a text the parser does not recognise. Some kinds depend on more than the
    // first words: a delete is 29 with a WHERE and 30 without, the number truncate has too, and an
    // update is 27 or 31 in the same way. A procedure that returns something gets 4 like a
    // function, one that does not gets 7. Leading comments and hints do not change the kind.
    const struct {
        const char *text;
        int kind;
    } cases[] = {
        {"SELECT * FROM t", 25},
        {"sElEcT 1 from t", 25},
        {"delete from t", 30},
        {"DELETE FROM t WHERE a = 1", 29},
        {"update t set a = 1", 31},
        {"UPDATE t SET a = 1 WHERE b = 2", 27},
        {"UPDATE STATISTICS FOR TABLE t", 64},
        {"create procedure p() returning int; return 1; end procedure", 4},
        {"create procedure p(a int) returns int; end procedure", 4},
        {"create procedure p() let x = 1; end procedure", 7},
        {"CREATE DBA PROCEDURE p() END PROCEDURE", 7},
        {"create function f() returning int; return 1; end function", 4},
        {"create unique index i on t (a)", 38},
        {"CREATE TEMP TABLE x (a int)", 16},
        {"/* DROP TABLE x */ SELECT 1 FROM t", 25},
        {"select 'drop table x' from t", 25},
        {"COMMIT", 33},
        {"COMMIT;", 33},
        {"commit work", 33},
        {"rollback work", 34},
        {"begin work", 32},
        {"DROP CAST (int AS x)", 0},
        {"create cast (int as x)", 69},
        {"drop table t", 17},
        {"drop view v", 23},
        {"rename table a to b", 18},
        {"rename column t.a to b", 77},
        {"rename sequence s to s2", 12},
        {"alter table t add c int", 48},
        {"alter index i to cluster", 44},
        {"alter sequence s restart 1", 46},
        {"alter procedure p with (add parallelizable)", 45},
        {"execute procedure p()", 62},
        {"execute function f()", 63},
        {"create row type r (a int)", 74},
        {"drop row type r restrict", 82},
        {"create distinct type d as int", 70},
        {"drop type d restrict", 83},
        {"create sequence s", 10},
        {"drop sequence s", 11},
        {"create synonym s for t", 13},
        {"create public synonym s for t", 13},
        {"drop synonym s", 14},
        {"create trigger tr insert on t", 19},
        {"create view v as select * from t", 22},
        {"create database d with log", 1},
        {"drop database d", 2},
        {"rename database a to b", 3},
        {"create role r", 73},
        {"drop role r", 81},
        {"grant select on t to public", 58},
        {"revoke all on t from public", 59},
        {"lock table t in share mode", 60},
        {"unlock table t", 61},
        {"set isolation to dirty read", 53},
        {"set explain on", 53},
        {"insert into t values (1)", 28},
        {"truncate table t", 30},
        {"load from 'f.unl' insert into t", 86},
        {"unload to 'f.unl' select * from t", 87},
        {"start violations table for t", 84},
        {"stop violations table for t", 85},
        {"create opclass o for btree", 80},
        {"drop opclass o restrict", 88},
        {"create aggregate a with (init = f)", 67},
        {"drop aggregate a", 68},
        {"create access_method m", 66},
        {"alter fragment on table t init in d", 79},
        // a word after a qualifier dot is a name, not a keyword
        {"update t set t.where = 1", 31},
        {"{+ ORDERED } delete from t where a = 1", 29},
        {"-- just a comment", 0},
        {"", 0},
    };
    // One parser takes all the cases in turn, so each call must replace the kind the last one
    // left: the comment-only text comes right after a delete of kind 29 and must still give 0.
    TIfxParser p;
    for (const auto &c : cases) {
        EXPECT_EQ(c.kind != 0, p.Parse(c.text)) << c.text;
        EXPECT_EQ(c.kind, p.StmtKind) << c.text;
    }
}

TEST(IfxBodyTracker, BodiesOpenAfterCreateAndCloseWithEndAndTheirWord)
{
    // A body opens when PROCEDURE or FUNCTION follows CREATE, with DBA allowed between, and only
    // END with the word that opened it closes it. END IF leaves it open, and so does END PROCEDURE
    // in a function. Another object word such as TRIGGER or VIEW, or a semicolon, ends the wait,
    // so a later PROCEDURE opens nothing.
    const struct {
        std::vector<const char *> words; // ";" stands for a semicolon
        bool inBody;
    } cases[] = {
        {{"CREATE", "PROCEDURE", "p"}, true},
        {{"CREATE", "DBA", "PROCEDURE", "p"}, true},
        {{"create", "function", "f"}, true},
        {{"CREATE", "PROCEDURE", "p", ";", "END", "IF", ";"}, true},
        {{"CREATE", "PROCEDURE", "p", ";", "END", "PROCEDURE"}, false},
        {{"CREATE", "FUNCTION", "f", ";", "END", "PROCEDURE"}, true},
        {{"CREATE", "FUNCTION", "f", ";", "END", "FUNCTION"}, false},
        {{"CREATE", "TRIGGER", "t", "PROCEDURE"}, false},
        {{"CREATE", "VIEW", "v", "AS", "SELECT", "procedure"}, false},
        {{"CREATE", "TABLE", "procedure_log"}, false},
        {{"CREATE", ";", "PROCEDURE"}, false},
        {{"SELECT", "procedure"}, false},
    };
    for (const auto &c : cases) {
        // The tracker remembers earlier words, so every case needs a fresh one; a body left open
        // by one case would otherwise spill into the next.
        ifxsplit::TBodyTracker t;
        std::string trace;
        for (const char *w : c.words) {
            trace += std::string(w) + " ";
            // The tracker gets semicolons through a call of their own, because they end a CREATE
            // that has not yet named its object but leave an open body open.
            if (std::string(w) == ";")
                t.Semicolon();
            else
                t.Word(w);
        }
        EXPECT_EQ(c.inBody, t.InBody()) << trace;
    }
}

TEST(IfxCutter, ScriptsSplitAtSemicolonsOutsideStringsCommentsAndBodies)
{
    // Statements come without their semicolon and without the blanks or plain comments before
    // them, while a leading directive stays. Empty statements are dropped, and the end of the text
    // closes a last statement that has no semicolon. An open string, comment or body makes the
    // result incomplete, and pending is where that unfinished part starts: "select 1 from t;"
    // fills offsets 0 to 15, a blank is at 16, so it is 17.
    const struct {
        const char *script;
        std::vector<std::string> statements;
        bool complete;
        std::size_t pending;
    } cases[] = {
        {"select 1 from t; select 2 from t;", {"select 1 from t", "select 2 from t"}, true, 0},
        {"select ';' from t; select 2 from t", {"select ';' from t", "select 2 from t"}, true, 0},
        {"/* a; b */ select 1 from t;\n-- c;\nselect 2 from t;", {"select 1 from t", "select 2 from t"}, true, 0},
        {"create procedure p()\n  define a int;\n  let a = 1;\n  if a = 1 then let a = 2; end if;\nend procedure;\nselect * from t;",
         {"create procedure p()\n  define a int;\n  let a = 1;\n  if a = 1 then let a = 2; end if;\nend procedure",
          "select * from t"},
         true, 0},
        {"{@ directive } select 1 from t;", {"{@ directive } select 1 from t"}, true, 0},
        {"select 1 from t;;\n;select 2 from t;", {"select 1 from t", "select 2 from t"}, true, 0},
        {"select 1 from t; select 'open", {"select 1 from t"}, false, 17},
        {"select 1 from t; create procedure p() let a = 1;", {"select 1 from t"}, false, 17},
        {"select 1 from t; /* open", {"select 1 from t"}, false, 17},
        // a trailing line comment ends with the text
        {"select 1 from t; select 2 from t -- last", {"select 1 from t", "select 2 from t -- last"}, true, 0},
        {"  select 1\n from t\n where a = 1", {"select 1\n from t\n where a = 1"}, true, 0},
    };
    for (const auto &c : cases) {
        const ifxsplit::Result r = ifxsplit::Split(c.script);
        std::vector<std::string> texts;
        for (const auto &s : r.statements)
            texts.push_back(s.text);
        EXPECT_EQ(c.statements, texts) << c.script;
        EXPECT_EQ(c.complete, r.complete) << c.script;
        // The pending offset is compared only for an incomplete script; the 0 in the other rows is
        // a filler that nothing checks.
        if (!c.complete) {
            EXPECT_EQ(c.pending, r.pendingOffset) << c.script;
        }
    }
}

TEST(IfxScriptParser, OffsetsLinesAndProgress)
{
    TIfxScriptParser sp;
    sp.OnPosToLine = [](TScriptParser *, int offset) { return offset / 10; }; // ten characters a line
    const std::string script = "select 1;\ncreate procedure p()\n let a = 1;\nend procedure;\nselect 2";
    std::vector<int> percents;
    auto progress = [&](bool &, std::intptr_t, int percent) { percents.push_back(percent); };
    ASSERT_TRUE(sp.ParseScript(std::string_view(script), 0, progress, 7));
    // The semicolon after "let a = 1" lies in the procedure's body and does not cut, and "select
    // 2" counts although no semicolon closes it.
    ASSERT_EQ(3, sp.GetScriptCount());
    EXPECT_EQ(0, sp.StartOffsets[0]);
    EXPECT_EQ(10, sp.StartOffsets[1]);
    EXPECT_EQ(1, sp.FirstLines[1]);
    EXPECT_EQ(static_cast<int>(script.find("select 2")), sp.StartOffsets[2]);
    // The statement's own bytes: its line breaks stay as the script has them.
    std::string second;
    sp.GetScripts(1, second);
    EXPECT_EQ("create procedure p()\n let a = 1;\nend procedure", second);
    // The same parser is used again, and index 0 must now give the new script's first statement.
    // The mixed line breaks inside the quoted value must come back unchanged, since altering them
    // would alter the data inserted.
    ASSERT_TRUE(sp.ParseScript(std::string_view("insert into t values ('a\r\nb\nc');\r\nselect 1"), 0, nullptr, 0));
    sp.GetScripts(0, second);
    EXPECT_EQ("insert into t values ('a\r\nb\nc')", second);
    // These percentages come from the first script alone, as the later parse had no callback. They
    // may repeat but never fall, and the last one is 100.
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(100, percents.back());
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    // A script without ";" is one statement of one line, starting at its first
    // character, so that error marks land on it.
    ASSERT_TRUE(sp.ParseScript(std::string_view("  \n select *\nfrom t\nwhere 1=1"), 0, nullptr, 0));
    ASSERT_EQ(1, sp.GetScriptCount());
    EXPECT_EQ(1, sp.LineCounts[0]);
    // Two blanks, a line break and one more blank take offsets 0 to 3, so the statement's first
    // letter is at 4.
    EXPECT_EQ(4, sp.StartOffsets[0]);
    // A script of nothing but line breaks is parsed with success and gives no statements; callers
    // cannot take true to mean that there is something to run.
    ASSERT_TRUE(sp.ParseScript(std::string_view("\r\n\r\n"), 0, nullptr, 0));
    EXPECT_EQ(0, sp.GetScriptCount());

    // Cancelled at the first ";": nothing after it.
    auto cancel = [](bool &c, std::intptr_t, int percent) { c = percent < 100; };
    // The callback's first argument is the cancel flag, set here at any progress below 100. A
    // cancelled parse returns false and keeps no statements, not even "select 1", which was
    // already complete.
    EXPECT_FALSE(sp.ParseScript(std::string_view("select 1; select 2; select 3;"), 0, cancel, 0));
    EXPECT_EQ(0, sp.GetScriptCount());

    EXPECT_FALSE(sp.ParseScript(std::string_view("select 1; select 'x"), 0, nullptr, 0));
    // The error offset is the start of the statement that stays open, not the place of the open
    // quote: "select 1;" and a blank take 0 to 9, so it is 10, while the quote stands at 17.
    EXPECT_EQ(10, sp.ErrorOffset);
}

TEST(IfxAnalyser, ObjectNamesByKind)
{
    const struct {
        const char *text;
        int kind;
        bool found;
        // Names and qualifiers run in parallel, with an empty qualifier where no owner is written;
        // a database or server prefix is dropped. Extra depends on the kind: the old name for a
        // rename, the file and delimiter for a load, with "|" when none is given, and for an
        // unload the WHERE condition as well. A dropped routine keeps its parameter list in the
        // name, a created one does not.
        std::vector<std::string> names, qualifiers, tables, extra;
    } cases[] = {
        {"CREATE TABLE t(a int)", 16, true, {"t"}, {""}, {}, {}},
        {"create table owner.t (a int)", 16, true, {"t"}, {"owner"}, {}, {}},
        {"create table db:'owner'.t (a int)", 16, true, {"t"}, {"owner"}, {}, {}},
        {"create table db@srv:\"own\".t (a int)", 16, true, {"t"}, {"own"}, {}, {}},
        {"create temp table tt (a int) with no log", 16, true, {"tt"}, {""}, {}, {}},
        {"drop table t cascade", 17, true, {"t"}, {""}, {}, {}},
        {"drop table restricted_items", 17, true, {"restricted_items"}, {""}, {}, {}},
        {"drop procedure p(INT, CHAR)", 8, true, {"p(INT, CHAR)"}, {""}, {}, {}},
        {"drop function specific s", 5, true, {"s"}, {""}, {}, {}},
        {"create procedure own.p(a int) returning int;", 7, true, {"p"}, {"own"}, {}, {}},
        {"create dba function f(a int) returning int;", 4, true, {"f"}, {""}, {}, {}},
        {"create procedure from 'file.sql'", 7, false, {}, {}, {}, {}},
        {"create view v as select * from t", 22, true, {"v"}, {""}, {}, {}},
        {"create view classes as select * from t", 22, true, {"classes"}, {""}, {}, {}},
        {"create view v(a, b) as select a, b from t", 22, true, {"v"}, {""}, {}, {}},
        {"drop view v", 23, true, {"v"}, {""}, {}, {}},
        {"rename table a to b", 18, true, {"b"}, {""}, {}, {"a"}},
        {"rename sequence s1 to s2", 12, true, {"s2"}, {""}, {}, {"s1"}},
        {"rename database d1 to d2", 3, true, {"d2"}, {""}, {}, {"d1"}},
        {"create database d with log", 1, true, {"d"}, {""}, {}, {}},
        {"drop database d", 2, true, {"d"}, {""}, {}, {}},
        {"database d exclusive", 35, true, {"d"}, {""}, {}, {}},
        {"create sequence s increment by 1", 10, true, {"s"}, {""}, {}, {}},
        {"drop sequence s", 11, true, {"s"}, {""}, {}, {}},
        {"create public synonym sy for t", 13, true, {"sy"}, {""}, {}, {}},
        {"drop synonym sy", 14, true, {"sy"}, {""}, {}, {}},
        {"drop trigger tr", 20, true, {"tr"}, {""}, {}, {}},
        {"create trigger t1 update of c1, c2 on tab referencing old as o for each row (insert into log values (1))",
         19, true, {"t1"}, {""}, {"tab"}, {}},
        {"create trigger t2 insert on own.tab for each row (execute procedure p())", 19, true, {"t2"}, {""}, {"tab"}, {}},
        // a stop character in the column list is stepped over, the walk ends
        {"create trigger tr update of a; on t", 19, true, {"tr"}, {""}, {"t"}, {}},
        {"create trigger tr update of a-b on t", 19, true, {"tr"}, {""}, {"t"}, {}},
        {"create trigger tr update of a/b", 19, true, {"tr"}, {""}, {}, {}},
        {"insert into t(a, b) values (1, 2)", 28, true, {"a", "b"}, {"", ""}, {"t"}, {}},
        {"insert into t values (1, 2)", 28, true, {}, {}, {"t"}, {}},
        {"insert into own.t select * from u", 28, true, {}, {}, {"t"}, {}},
        {"load from 'x.unl' delimiter ';' insert into t", 86, true, {}, {}, {"t"}, {"x.unl", ";"}},
        {"load from 'x.unl' insert into t(a)", 86, true, {"a"}, {""}, {"t"}, {"x.unl", "|"}},
        {"load from 'x.unl'", 86, false, {}, {}, {}, {}},
        {"unload to 'u.unl' select a, b from t where a > 1", 87, true, {"a", "b"}, {"", ""}, {"t"},
         {"u.unl", "|", "a > 1"}},
        {"select * from t", 25, false, {}, {}, {}, {}},
    };
    // The analyser is shared by all the cases, so its lists must be emptied on each call, also
    // when it finds nothing: the load without an insert has a file name, yet every list is
    // expected to be empty.
    TIfxAnalyser a;
    for (const auto &c : cases) {
        EXPECT_EQ(c.found, a.Analyse(c.text, c.kind)) << c.text;
        // Copies a list into a vector so that it can be compared in one step with the expected
        // one, count and order included.
        auto list = [](const TStringList &l) {
            std::vector<std::string> v;
            for (int i = 0; i < l.Count(); ++i)
                v.push_back(l[i]);
            return v;
        };
        EXPECT_EQ(c.names, list(a.Names)) << c.text;
        EXPECT_EQ(c.qualifiers, list(a.Qualifiers)) << c.text;
        EXPECT_EQ(c.tables, list(a.Tables)) << c.text;
        EXPECT_EQ(c.extra, list(a.OldNames)) << c.text;
        // The kind is handed in by the caller, not worked out from the text, and it stays readable
        // even when the analysis returns false, as for the plain select with 25.
        EXPECT_EQ(c.kind, a.StmtKind) << c.text;
    }
}
