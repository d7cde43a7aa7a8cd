// The instrumenter on its own: what the debug version of a routine passes to
// the tracking procedure, and the tracking procedure's text.
#include "engines/informix/debug/VNTIfxDebugProc.h"

#include <gtest/gtest.h>

namespace vnt {

namespace {

// Feeds routine texts to the instrumenter without any database and checks the generated SQL by
// searching for pieces of it. DebugVersion parses a routine and inserts a tracking call before its
// statements, Text returns the result, and OriginalVersion turns that text back. DebugSP and
// DebugTRIG then write the tracking procedure from what DebugVersion has gathered, so they need
// the same object after that call. TestProc sets the inherited server version directly, as the
// tracking procedure's text depends on it.
class TestProc : public TVNTIfxDebugProc {
public:
    void SetVersion(int v) { m_serverVersion = v; }
};

Ref<TestProc> NewProc(int version = 1150)
{
    Ref<TestProc> p(TVNTObject::Create<TestProc>());
    p->SetVersion(version);
    return p;
}

// The debug version of a routine; fails the test when there is none.
std::string Debug(TestProc &p, const std::string &text)
{
    // The id "17" becomes part of the tracking procedure's name, dbg_17, and "ann" its owner. The
    // check does not stop the test, so a caller still gets whatever text there is and its own
    // checks run too.
    EXPECT_TRUE(p.DebugVersion(std::string_view(text), "17", "ann", false)) << text;
    return p.Text();
}

} // namespace

TEST(IfxDebugProc, WhatTheTrackingCallsPass)
{
    struct Case {
        const char *routine;
        const char *expected; // a piece of the debug version
    };
    // A tracking call passes the statement's zero-based offset in the original text, the end flag,
    // the watched variables and three error variables, and takes the watched variables back
    // through "returning". In "(73,1,e,v0,v1,v2)" the 73 is the offset of "LET e = 1" in the
    // routine, counting each newline as one character.
    const Case cases[] = {
        // an OUT parameter is not passed
        {"CREATE PROCEDURE p(a INT, OUT b INT)\n DEFINE c INT;\n LET c = a;\nEND PROCEDURE",
         ",0,a,c,v0,v1,v2) returning a,c;"},
        // no variable: no blank before the semicolon
        {"CREATE PROCEDURE p()\n INSERT INTO t VALUES (1);\nEND PROCEDURE", ",0,v0,v1,v2) returning;"},
        // a local with a default keeps it
        {"CREATE PROCEDURE p()\n DEFINE x INT DEFAULT 1;\n DEFINE y INT;\n LET y = x;\nEND PROCEDURE",
         "let y,v0,v1,v2=null,null,null,null;"},
        // the error variables' names are free ones
        {"CREATE PROCEDURE p(v0 INT)\n DEFINE v1 INT;\n LET v1 = v0;\nEND PROCEDURE", "define v2 smallint;"},
        {"CREATE PROCEDURE p(v0 INT)\n DEFINE v1 INT;\n LET v1 = v0;\nEND PROCEDURE", ",v2,v3,v4) returning v0,v1;"},
        // inside a handler the flag is 1, before a RETURN WITH RESUME 0
        {"CREATE PROCEDURE p() RETURNING INT;\n DEFINE e INT;\n ON EXCEPTION SET e\n  LET e = 1;\n END EXCEPTION;\n"
         " RETURN 1 WITH RESUME;\n RETURN 2;\nEND PROCEDURE",
         "(73,1,e,v0,v1,v2) returning e;"},
        {"CREATE PROCEDURE p() RETURNING INT;\n DEFINE e INT;\n ON EXCEPTION SET e\n  LET e = 1;\n END EXCEPTION;\n"
         " RETURN 1 WITH RESUME;\n RETURN 2;\nEND PROCEDURE",
         "(101,0,e,v0,v1,v2) returning e;"},
        {"CREATE PROCEDURE p() RETURNING INT;\n DEFINE e INT;\n ON EXCEPTION SET e\n  LET e = 1;\n END EXCEPTION;\n"
         " RETURN 1 WITH RESUME;\n RETURN 2;\nEND PROCEDURE",
         "(124,1,e,v0,v1,v2) returning e;"},
        // BEGIN WORK is a statement, BEGIN a block
        {"CREATE PROCEDURE p()\n DEFINE i INT;\n BEGIN WORK;\n BEGIN\n  LET i = 1;\n END;\nEND PROCEDURE",
         "(37,0,i,v0,v1,v2) returning i;"},
        {"CREATE PROCEDURE p()\n DEFINE i INT;\n BEGIN WORK;\n BEGIN\n  LET i = 1;\n END;\nEND PROCEDURE",
         "(58,0,i,v0,v1,v2) returning i;"},
    };
    for (const Case &c : cases) {
        auto p = NewProc();
        const std::string debug = Debug(*p, c.routine);
        EXPECT_NE(std::string::npos, debug.find(c.expected)) << c.routine << "\n---\n" << debug;
        // and back to the same text
        TIntVector positions;
        // Going back must give the routine character for character, as the offsets in the calls
        // refer to that text. The user "ann" is the one given to DebugVersion.
        ASSERT_TRUE(p->OriginalVersion(std::string_view(debug), "", "ann", positions, false));
        EXPECT_EQ(c.routine, p->Text());
        // Starts at 1 because each position is compared with the one before it; the strict
        // comparison also rules out duplicates.
        for (std::size_t k = 1; k < positions.size(); ++k)
            EXPECT_LT(positions[k - 1], positions[k]) << "in text order";
    }
}

TEST(IfxDebugProc, OnlyTheEndOrAHandlerOfTheOutermostBlockEndsTheSession)
{
    // Flag 1 tells the tracking procedure that the routine ends. A handler of a
    // nested block lets the routine go on after that block: its statements and
    // everything after it keep flag 0.
    const std::string routine = "CREATE PROCEDURE p(n INT) RETURNING INT;\n"
                                " DEFINE k INT;\n"
                                " ON EXCEPTION\n"
                                "  LET k = -1;\n"
                                " END EXCEPTION;\n"
                                " LET k = n;\n"
                                " BEGIN\n"
                                "  ON EXCEPTION\n"
                                "   LET k = k + 100;\n"
                                "   RETURN k WITH RESUME;\n"
                                "  END EXCEPTION;\n"
                                "  RAISE EXCEPTION -746, 0, 'inner';\n"
                                " END;\n"
                                " CALL q(k);\n"
                                " LET k = k + 1;\n"
                                " INSERT INTO t VALUES (k);\n"
                                " RETURN k;\n"
                                "END PROCEDURE";
    // Each text is looked up by its first occurrence, so it has to be long enough to be
    // unambiguous. "LET k = k + 1;" needs its semicolon to miss "LET k = k + 100", and "RETURN k;"
    // needs it to miss "RETURN k WITH RESUME".
    const struct {
        const char *statement;
        int flag;
    } cases[] = {{"LET k = -1", 1},          {"LET k = n", 0},         {"BEGIN", 0},
                 {"LET k = k + 100", 0},     {"RETURN k WITH", 0},     {"RAISE EXCEPTION", 0},
                 {"CALL q(k)", 0},           {"LET k = k + 1;", 0},     {"INSERT INTO t", 0},
                 {"RETURN k;", 1},           {"END PROCEDURE", 1}};
    auto p = NewProc();
    const std::string debug = Debug(*p, routine);
    for (const auto &c : cases) {
        const std::size_t at = routine.find(c.statement);
        ASSERT_NE(std::string::npos, at) << c.statement;
        // For "LET k = -1" the offset is 72, so the debug text must hold "dbg_17(72,1,". The
        // trailing comma keeps a longer flag value from matching.
        const std::string call = "dbg_17(" + std::to_string(at) + "," + std::to_string(c.flag) + ",";
        EXPECT_NE(std::string::npos, debug.find(call)) << c.statement << ": " << call << "\n---\n" << debug;
    }
}

TEST(IfxDebugProc, RoutinesThatCannotBeDebugged)
{
    auto p = NewProc();
    EXPECT_FALSE(p->DebugVersion(std::string_view("CREATE FUNCTION f(a INT) RETURNING INT\n EXTERNAL NAME 'x(y)'"
                                                  " LANGUAGE C;"),
                                 "1", "ann", false));
    EXPECT_EQ(TVNTIfxDebugProc::External, p->FailureReason());
    // A refused routine leaves no half-made text behind for a caller to store.
    EXPECT_TRUE(p->Text().empty());
    // a text without the header is no debug version
    TIntVector positions;
    EXPECT_FALSE(p->OriginalVersion(std::string_view("CREATE PROCEDURE p() END PROCEDURE"), "", "", positions, false));
}

TEST(IfxDebugProc, TrackingProcedureText)
{
    const char *routine = "CREATE PROCEDURE p(a INT, b CHAR(10))\n LET a = 1;\nEND PROCEDURE";
    for (int version : {1150, 730}) {
        auto p = NewProc(version);
        // Run for its effect on the object: DebugSP takes the parameters and their types from this
        // pass.
        Debug(*p, routine);
        std::string text;
        ASSERT_EQ(0, p->DebugSP("17", "p", "ann", text));
        // The parameters mirror the tracking call: offset and flag first, then the watched
        // variables, then the three error values. The returned types follow the watched variables
        // in the same order, since the call assigns them back.
        EXPECT_NE(std::string::npos,
                  text.find("\"ann\".dbg_17(dbgv_1 INT,dbgv_2 SMALLINT DEFAULT NULL,a integer,b CHAR(10),"
                            "dbgv_3 SMALLINT DEFAULT NULL,dbgv_4 SMALLINT DEFAULT NULL,dbgv_5 VARCHAR(255) DEFAULT "
                            "NULL) RETURNING integer,CHAR(10);\r\n"))
            << text;
        // From version 900 on, values go through LVARCHAR with a cast and into feld_8. Below that
        // the text must not mention LVARCHAR at all, and the value goes through VARCHAR(255) into
        // feld_6.
        if (version >= 900) {
            EXPECT_NE(std::string::npos, text.find("DEFINE dbgv_25 LVARCHAR;\r\n"));
            EXPECT_NE(std::string::npos, text.find("UPDATE vnt_tab5 SET (feld_8,feld_7)="));
            EXPECT_NE(std::string::npos, text.find("        LET dbgv_25=b::LVARCHAR;\r\n"));
        } else {
            EXPECT_NE(std::string::npos, text.find("DEFINE dbgv_25 VARCHAR(255);\r\n"));
            EXPECT_NE(std::string::npos, text.find("UPDATE vnt_tab5 SET (feld_6,feld_7)="));
            EXPECT_EQ(std::string::npos, text.find("LVARCHAR"));
        }
        EXPECT_NE(std::string::npos, text.find("\r\nEND PROCEDURE;\r\n"));
    }
    // without any variable there is nothing to publish
    auto p = NewProc();
    Debug(*p, "CREATE PROCEDURE q()\n INSERT INTO t VALUES (1);\nEND PROCEDURE");
    // Filled beforehand, so that an empty text afterwards shows that DebugSP cleared it and did
    // not just leave it alone.
    std::string text = "x";
    p->DebugSP("3", "q", "ann", text);
    EXPECT_TRUE(text.empty());
    // DebugTRIG still writes a procedure when there are no variables; its header has just the
    // offset and the flag and returns nothing.
    p->DebugTRIG("3", "q", "ann", text);
    EXPECT_NE(std::string::npos, text.find("\"ann\".dbg_3(dbgv_1 INT,dbgv_2 SMALLINT DEFAULT NULL)\r\n"));
}

TEST(IfxDebugProc, TooLargeRoutineAsksWhichVariablesToWatch)
{
    std::string routine = "CREATE PROCEDURE big(a INT, b INT)\n";
    // Makes 2000 one-line statements, nearly 37,000 characters of source before any tracking call
    // is added.
    for (int k = 0; k < 2000; ++k)
        routine += " LET a = a + " + std::to_string(k) + ";\n";
    routine += "END PROCEDURE";
    auto p = NewProc();
    // nobody to ask: the routine cannot be debugged
    SetIfxDebugLimit({});
    EXPECT_FALSE(p->DebugVersion(std::string_view(routine), "1", "ann", false));
    EXPECT_EQ(TVNTIfxDebugProc::TooLarge, p->FailureReason());

    int asked = 0;
    // The callback narrows the work: it receives the whole text and the list of variables, and
    // sets the text range and the variables to watch. Returning true lets DebugVersion carry on
    // with that choice.
    SetIfxDebugLimit([&](const std::string &text, const TStringList &vars, int &first, int &last,
                         TStringList &selected) {
        ++asked;
        EXPECT_EQ(routine, text);
        EXPECT_EQ(2, vars.Count());
        // the first hundred statements only
        first = 1;
        // find returns the offset of the blank before LET, here 1725, so last becomes 1726. The
        // semicolon in the search text keeps it from matching 1000 and above.
        last = static_cast<int>(text.find(" LET a = a + 100;")) + 1;
        selected.Add("b INT", 1);
        return true;
    });
    EXPECT_TRUE(p->DebugVersion(std::string_view(routine), "1", "ann", false));
    // The callback holds references to asked and routine, which are locals of this test, so it
    // must be removed before they go out of scope.
    SetIfxDebugLimit({});
    EXPECT_EQ(1, asked);
    // With b alone selected, a must vanish from both the arguments and the returning list,
    // although every statement assigns a.
    EXPECT_NE(std::string::npos, p->Text().find(",0,b,v0,v1,v2) returning b;"));
    EXPECT_EQ(std::string::npos, p->Text().find(",a,b,v0"));
    // The statement adding 101 lies past the chosen range. Its LET is at offset 1744, so no call
    // starting with "dbg_1(1744" may appear.
    EXPECT_EQ(std::string::npos, p->Text().find("call \"ann\".dbg_1(" + std::to_string(routine.find(" LET a = a + 101;") + 1)));
    // The limit applies to the finished debug text, tracking calls included, not to the source the
    // user wrote.
    EXPECT_LE(p->Text().size(), TVNTIfxDebugProc::kMaxText);
}

} // namespace vnt
