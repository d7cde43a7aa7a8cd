// Graph formulas: compile and evaluate, including query nodes and previous samples.
#include "core/settings/VNTFormula.h"
#include "support/fake_engine.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace {

struct Result {
    int compileError = 0;
    int evalError = 0;
    double value = 0;
};

Result Calc(const std::string &formula, const std::vector<std::string> &current = {},
           const std::vector<std::string> *previous = nullptr, const TFormulaQueries &q = {})
{
    Result r;
    auto expr = CompileExpression(formula, r.compileError);
    EXPECT_EQ(expr == nullptr, r.compileError == -1) << formula;
    if (expr)
        r.value = EvalExpression(*expr, previous, current, r.evalError, q);
    return r;
}

} // namespace

TEST(Formula, Table)
{
    const std::vector<std::string> vars = {"Uptime=100", "Threads=7", "Name=abc", "Ratio=1,5"};
    // Numbers whose product overflows to infinity, and a difference of two that is NaN.
    const std::string big(200, '9');
    const std::string inf = big + "*" + big;
    const std::string nan = inf + "-" + inf;
    const std::string subOfNan = "@0(" + nan + ",';','5;17')";
    struct Case {
        const char *formula;
        int compileError;
        int evalError;
        double value;
    };
    const Case cases[] = {
        {"1+2*3", 0, 0, 7},
        {"(1+2)*3", 0, 0, 9},
        // Operators of one rank group from the left, as arithmetic does (not a-(b-c)).
        {"10-3-2", 0, 0, 5},
        {"8/4/2", 0, 0, 1},
        {"2*3-4/2", 0, 0, 4},
        {"5/0", 0, 1, 0},
        {"1/(2-2)*7", 0, 1, 0},
        {"-5", 0, -1, 0}, // no sign
        {"(1+2", 0, 0, 3},
        {"1+2)", -1, 0, 0},
        {"abc", -1, 0, 0},
        {"1.2.3", -1, 0, 0},
        {"1,5*2", 0, 0, 3}, // outside an argument list the comma is a decimal separator
        {"", 0, 0, 0},
        {"1 2", 0, -1, 0},
        {"[Name]", 0, 0, 0},
        {"[1]*2", 0, 0, 14},
        {"[3]*2", 0, 0, 3},
        {"[9]", 0, -1, 0},
        {"[0]-[1]-[1]", 0, 0, 86},
        // A comma followed by a digit continues a number, in arguments too (stored
        // formulas write 0,5 there): 1,2 is one argument, and _MAX_ lacks its second.
        {"@2(1,2)", 0, -1, 0},
        {"@1(0,5, 2)", 0, 0, 0.5},
        {"@1([3], 2)", 0, 0, 1.5},
        // A comma ends the argument before it, operators included.
        {"@2(1+2, 3)", 0, 0, 3},
        {"@1(1+2, 3)", 0, 0, 3},
        {"@2(10-2, 5)", 0, 0, 8},
        {"@1(2*3,[1]+1)", 0, 0, 6},
        {"@2(@3(1-4)*2, 5)", 0, 0, 6},
        {"@1(4,@3(0-9))", 0, 0, 4},
        // Overflow never reaches an integer conversion, and is no result.
        {inf.c_str(), 0, -1, 0},
        {nan.c_str(), 0, -1, 0},
        {subOfNan.c_str(), 0, 0, 0},
        {"@2(1, 2)", 0, 0, 2},
        {"@1(4,[1])", 0, 0, 4},
        {"@3(3-5)", 0, 0, 2},
        {"@3(3-5)*2+1", 0, 0, 5},
        {"@1(1)", 0, -1, 0},
        {"@9(1)", 0, -1, 0},
        {"@0(2,';','a;17;c')", 0, 0, 17},
        {"@0(0,';','5;17')", 0, 0, 5},
        {"@0(7,';','5;17')", 0, 0, 0},
        {"@0(2,',','\"x,y\",9')", 0, 0, 9},
        {"@0(6,',','first-field,second-field,third,four,5,66')", 0, 0, 66}, // beyond 30 characters
        {"@0(3,',','soctcp,2,150,NET')*@2(1,@0(2,',','soctcp,2,150,NET'))", 0, 0, 300},
        {"'unterminated", 0, 0, 0},
        {"2^", -1, 0, 0},
        {"#", -1, 0, 0},
    };
    for (const auto &c : cases) {
        Result r = Calc(c.formula, vars);
        EXPECT_EQ(r.compileError, c.compileError) << c.formula;
        EXPECT_EQ(r.evalError, c.evalError) << c.formula;
        EXPECT_DOUBLE_EQ(r.value, c.value) << c.formula;
    }
}

TEST(Formula, CompiledNodesOfWorkedExample)
{
    int err = 1;
    auto e = CompileExpression("@0(3,',','t')*@2(1,@0(2,',','t'))", err);
    ASSERT_TRUE(e);
    std::string kinds;
    for (int i = 0; i < e->GetNodeCount(); ++i)
        kinds += e->GetNodes(i)->Kind;
    EXPECT_EQ(kinds, "ICCFIICCFF*");
    EXPECT_EQ(e->GetNodes(3)->Index, 0);
    EXPECT_EQ(e->GetNodes(9)->Index, 2);
}

TEST(Formula, GrowthSincePreviousSample)
{
    const std::vector<std::string> prev = {"Questions=100", "Bytes=50"};
    const std::vector<std::string> cur = {"Questions=130", "Bytes=40"};
    const std::vector<std::string> shortPrev = {"Questions=1"};
    EXPECT_EQ(Calc("^[0]", cur).value, 0);          // first sample: no previous list
    EXPECT_EQ(Calc("^[0]", cur, &prev).value, 30);
    EXPECT_EQ(Calc("^[1]", cur, &prev).value, 0);   // a counter that fell
    EXPECT_EQ(Calc("^[1]", cur, &shortPrev).value, 0);
    EXPECT_EQ(Calc("^[5]", cur, &prev).evalError, -1);
    EXPECT_EQ(Calc("[0]-^[0]", cur, &prev).value, 100);
}

TEST(Formula, QueryNodes)
{
    std::vector<std::string> seen;
    TFormulaQueries q;
    q.Select = [&](const std::string &sql, std::string &field) {
        seen.push_back(sql);
        if (sql.find("fail") != std::string::npos)
            return false;
        field = "21";
        return true;
    };
    q.Function = [&](const std::string &req, std::string &result) {
        seen.push_back(req);
        result = "3,5";
        return true;
    };
    EXPECT_EQ(Calc("select count(*) from t", {}, nullptr, q).value, 21);
    EXPECT_EQ(Calc("2*SeLeCt x", {}, nullptr, q).value, 42);
    EXPECT_EQ(Calc("SQLFUNC uptime", {}, nullptr, q).value, 3.5);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1], "SeLeCt x");
    EXPECT_EQ(seen[2], "SQLFUNC uptime");

    Result failed = Calc("2*select fail", {}, nullptr, q);
    EXPECT_EQ(failed.evalError, -1);
    EXPECT_EQ(failed.value, 0);
    EXPECT_EQ(Calc("select 1").evalError, -1); // no connection to ask
}

TEST(Formula, SetNodesReplacesOrAppends)
{
    TCompiledExpression e;
    e.AddIOperand(1);
    auto n = std::make_unique<TExpressionNode>();
    n->Kind = 'I';
    n->Number = 5;
    e.SetNodes(0, std::move(n));
    e.SetNodes(1, std::make_unique<TExpressionNode>(TExpressionNode{'I', 0, 6, {}}));
    e.AddOperator('*');
    int err = -1;
    EXPECT_EQ(EvalExpression(e, nullptr, {}, err), 30);
    EXPECT_EQ(err, 0);
    e.Clear();
    EXPECT_EQ(e.GetNodeCount(), 0);
}

namespace {

// A connection whose queries answer from a small table of statements.
class TQueryConnection : public vnt::test::TFakeConnection {
protected:
    int InternalSelectResult(const std::string &s, TData &data, TStringList &) override
    {
        data.clear();
        if (s == "select 21")
            data = {{"value"}, {"21"}};
        else if (s == "select none")
            data = {{"value"}};
        else if (s == "select text")
            data = {{"value"}, {"abc"}};
        else
            return -201;
        return 0;
    }
};

} // namespace

TEST(Formula, QueriesThroughAConnection)
{
    Ref<TQueryConnection> conn(TVNTObject::Create<TQueryConnection>());
    struct Case {
        const char *formula;
        int error;
        double value;
    };
    const Case cases[] = {
        {"select 21", 0, 21},
        {"2*select 21", 0, 42},
        {"select text", 0, 0},     // not a number counts 0
        {"select none", -1, 0},    // no data row
        {"select broken", -1, 0},  // the query fails
        {"SQLFUNC &1", -1, 0},     // this engine has no catalogue view
    };
    for (const auto &c : cases) {
        int err = 0;
        auto e = CompileExpression(c.formula, err);
        ASSERT_TRUE(e) << c.formula;
        double v = EvalExpression(*e, nullptr, {}, err, static_cast<IVNTConnection *>(conn.get()));
        EXPECT_EQ(err, c.error) << c.formula;
        EXPECT_EQ(v, c.value) << c.formula;
    }
    EXPECT_EQ(conn->GetRefCount(), 1); // referenced only during the call
}
