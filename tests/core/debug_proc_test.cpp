// The debug-procedure base: a debug run always starts from empty lists and state
// 0, the original version does not clear, and the small helpers.
#include "support/fake_engine.h"

#include "core/VNTDebug.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace vnt;

namespace {

// Leaves what it was given in the lists and marks its state, as an engine's
// instrumenter does with its results.
class TFakeDebugProc : public TVNTDebugProc {
public:
    // Holds a copy of the text, since the view handed to the hooks belongs to the caller and need
    // not outlive the call.
    std::string lastText;
    int dummy = 0;
    std::uint8_t State() const { return m_state; }

protected:
    int InternalDebugObj(const std::string &name, int a, int, std::string &text) override
    {
        // Both branches assign, so a call with a equal to 0 empties the caller's string instead of
        // leaving old text in it.
        text = a ? "create procedure dbg_" + name : "";
        return 0;
    }
    int InternalDebugSP(const std::string &id, const std::string &, const std::string &, std::string &text) override
    {
        text = "SP" + id;
        return 0;
    }
    int InternalDebugTRIG(const std::string &id, const std::string &, const std::string &, std::string &text) override
    {
        text = "TRIG" + id;
        return 0;
    }
    bool InternalDebugVersion(std::string_view text, const std::string &, const std::string &, bool) override
    {
        lastText = text;
        // Results are appended, never assigned: if DebugVersion did not empty the lists first, a
        // second run would give counts of 2 instead of 1.
        m_routine.Add("debug of " + std::to_string(text.size()));
        m_vars.Add("v");
        m_locVars.Add("l");
        // Points into this object, so it is valid as long as the object is; the test only asks
        // whether it is null.
        m_procVars = &dummy;
        m_state = 3;
        return true;
    }
    bool InternalOriginalVersion(std::string_view text, const std::string &, const std::string &,
                                 TIntVector &positions, bool) override
    {
        lastText = text;
        // Adds one line and leaves m_state alone, so after a debug run the count goes from 1 to 2
        // and the state still reads 3.
        m_routine.Add("original");
        positions.push_back(1);
        return true;
    }
};

} // namespace

TEST(DebugProcTest, DebugVersionStartsEmptyAndOriginalVersionDoesNotClear)
{
    Ref<TFakeDebugProc> d(TVNTObject::Create<TFakeDebugProc>());
    TStringList routine;
    routine.SetText("create procedure p()\nend procedure");
    ASSERT_TRUE(d->DebugVersion(routine, "7", "informix", false));
    // The list form reaches the hook as one text with CR LF after each line, the last one
    // included, although SetText was given a bare LF and no final break.
    EXPECT_EQ(d->lastText, "create procedure p()\r\nend procedure\r\n");
    ASSERT_TRUE(d->DebugVersion(std::string_view("x"), "7", "informix", false));
    // Only the second run's results remain.
    EXPECT_EQ(d->GetRoutine()->Count(), 1);
    EXPECT_EQ(d->GetVars()->Count(), 1);
    EXPECT_EQ(d->GetLocVars()->Count(), 1);
    EXPECT_TRUE(d->CheckState(3));
    EXPECT_FALSE(d->CheckState(1)); // equality, not a bit test
    EXPECT_NE(d->GetProcVars(), nullptr);

    TIntVector positions;
    ASSERT_TRUE(d->OriginalVersion(routine, "", "", positions, false));
    EXPECT_EQ(d->GetRoutine()->Count(), 2);
    EXPECT_TRUE(d->CheckState(3));
    EXPECT_EQ(positions, TIntVector{1});

    d->Clear();
    // Counts are not negative, so a sum of 0 proves all three lists empty.
    EXPECT_EQ(d->GetRoutine()->Count() + d->GetVars()->Count() + d->GetLocVars()->Count(), 0);
    EXPECT_EQ(d->GetProcVars(), nullptr);
    EXPECT_TRUE(d->CheckState(0));

    std::string text;
    d->DebugSP("12", "p", "o", text);
    EXPECT_EQ(text, "SP12");
    d->DebugTRIG("13", "t", "o", text);
    EXPECT_EQ(text, "TRIG13");
    Ref<IVNTDebugProc> asIntf = queryInterface<IVNTDebugProc>(d.get());
    ASSERT_TRUE(asIntf);
}

TEST(DebugProcTest, SetConnectionReadsTheVersionAndNothingKeepsIt)
{
    Ref<TFakeDebugProc> d(TVNTObject::Create<TFakeDebugProc>());
    Ref<test::TFakeConnection> c(TVNTObject::Create<test::TFakeConnection>());
    c->ServerVersion = 1150;
    d->SetConnection(c.get());
    EXPECT_EQ(d->GetConnection(), c.get());
    EXPECT_EQ(d->ServerVersion(), 1150);
    // Letting go of the connection does not reset the version: it was read when the connection was
    // set, and the old number is still answered.
    d->SetConnection(nullptr);
    EXPECT_EQ(d->GetConnection(), nullptr);
    EXPECT_EQ(d->ServerVersion(), 1150);
}

TEST(DebugProcTest, SkipBlanks)
{
    const char *text = " \t x";
    const char *cur = text;
    TVNTDebugProc::SkipBlanks(cur, text + std::strlen(text));
    EXPECT_EQ(*cur, 'x');
    // The third character is itself a blank, so a skip that ignored the end pointer would run on
    // to the x; with cur equal to end it must not move.
    const char *end = text + 2;
    cur = end;
    TVNTDebugProc::SkipBlanks(cur, end);
    EXPECT_EQ(cur, end);
}
