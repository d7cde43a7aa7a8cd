// Routines whose parameters and variables carry the names a debug version
// generates for itself, on the stand-in: debugged like any other, and put back
// unchanged.
#include "ifx_engine_fixture.h"

namespace vnt::test {

namespace ifx_debug_names_test {

class IfxDebugNamesTest : public IfxEngineTest {
protected:
    void SetUp() override
    {
        IfxEngineTest::SetUp();
        m_c = Connected("with log");
    }
    std::string One(const std::string &sql)
    {
        TData rows;
        TStringList info;
        m_c->SelectResult(sql, rows, info);
        return rows.size() > 1 && !rows[1].empty() ? TrimEx(rows[1][0]) : std::string();
    }
    Ref<TVNTInformix> m_c;
};

} // namespace ifx_debug_names_test
using namespace ifx_debug_names_test;

TEST_F(IfxDebugNamesTest, GeneratedNamesOfTheRoutineAreNoObstacle)
{
    ASSERT_EQ(0, m_c->InstallRepository());
    const char *texts[] = {
        "CREATE FUNCTION names_a(dbgv_1 INT) RETURNING INT;\n    DEFINE v0 INT;\n    LET v0 = dbgv_1 * 2;\n"
        "    RETURN v0;\nEND FUNCTION;\n",
        "CREATE FUNCTION names_b(v0 INT) RETURNING INT;\n    DEFINE dbgv_25 INT;\n    DEFINE dbgv_6 INT;\n"
        "    LET dbgv_25 = v0 + 1;\n    LET dbgv_6 = dbgv_25 + 1;\n    RETURN dbgv_6;\nEND FUNCTION;\n",
    };
    const char *calls[] = {"execute function names_a(4)", "execute function names_b(4)"};
    const char *names[] = {"names_a", "names_b"};
    const char *results[] = {"8", "6"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(names[i]);
        Exec(m_c.get(), texts[i]);
        ASSERT_EQ(results[i], One(calls[i]));
        const int rc = m_c->CreateDebugVersion("Func_Proc", names[i], 0);
        std::string error, info;
        m_c->GetErrorText(error);
        m_c->GetCmdInfo(info);
        ASSERT_EQ(0, rc) << error << "\n" << info;
        EXPECT_EQ(results[i], One(calls[i]));
        std::string name = names[i], original;
        int id = 0;
        TIntVector positions;
        ASSERT_EQ(0, m_c->CreateOriginalVersion("Func_Proc", name, id, false, positions, original));
        EXPECT_EQ(results[i], One(calls[i]));
    }
}

} // namespace vnt::test

namespace vnt::test {

// In a database without log the routine is dropped before its other version is
// made: a program that ends between the two leaves it missing. Its original comes
// back from the repository, with the text it had.
TEST_F(IfxDebugNamesTest, ARoutineDroppedInADatabaseWithoutLogComesBack)
{
    m_c = Connected("");
    ASSERT_EQ(0, m_c->InstallRepository());
    const std::string create = "CREATE FUNCTION nolog_f(a INT) RETURNING INT;\n    DEFINE b INT;\n"
                               "    LET b = a + 1;\n    RETURN b;\nEND FUNCTION;\n";
    Exec(m_c.get(), create);
    std::string before, owner;
    ASSERT_EQ(0, m_c->GetMeta()->ReadDBFunction("nolog_f", 0, before, owner));
    auto restore = [&] {
        std::string name = "nolog_f", original;
        int id = 0;
        TIntVector positions;
        return m_c->CreateOriginalVersion("Func_Proc", name, id, false, positions, original);
    };
    for (const char *step : {"replace", "restore"}) {
        SCOPED_TRACE(step);
        if (std::string(step) == "restore") {
            ASSERT_EQ(0, m_c->CreateDebugVersion("Func_Proc", "nolog_f", 0));
        }
        // The program ends right after the drop.
        TVNTInformix::SetDebugStepHook([step](const std::string &at) { return at != step; });
        if (std::string(step) == "replace")
            m_c->CreateDebugVersion("Func_Proc", "nolog_f", 0);
        else
            restore();
        TVNTInformix::SetDebugStepHook({});
        ASSERT_TRUE(!ProcedureLeft(m_c.get(), "nolog_f"));
        ASSERT_EQ(0, restore()) << ErrorText(m_c.get()) << CmdInfo(m_c.get());
        std::string after;
        ASSERT_EQ(0, m_c->GetMeta()->ReadDBFunction("nolog_f", 0, after, owner));
        EXPECT_EQ(before, after);
        EXPECT_EQ("5", One("execute function nolog_f(4)"));
        EXPECT_EQ("0", One("select count(*) from vnt_tab3"));
        EXPECT_EQ("0", One("select count(*) from vnt_tab6 where feld_1 like 'text:%'"));
    }
}

} // namespace vnt::test
