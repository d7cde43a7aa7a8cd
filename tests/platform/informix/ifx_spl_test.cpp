// Stored routines that run: routines created with Informix SPL texts and
// called as clients call them, their rows compared with what a server gives.
#include "ifx_fixture.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

using namespace ifxtest;

namespace {

// One SPL program, the call that runs it and the result it must give. In rows, columns are joined
// by | and a row ends with a semicolon, so two rows of two columns read 1|bolt;2|nut; while a
// failure reads as the word error and its code.
struct Program {
    const char *what;
    const char *routine;
    const char *call;
    const char *rows;
};

} // namespace

class IfxSplTest : public IfxFixture {
protected:
    // Later expectations rest on these three rows: ids 1 to 3 with quantities 10, 20 and 30. The
    // database has a log because the trigger tests need failed statements to be taken back.
    void SetUp() override
    {
        IfxFixture::SetUp();
        m_conn = Unique("c");
        ASSERT_EQ(0, Connect(m_conn));
        CreateDatabase(m_conn, Unique("spldb"), "with log");
        ASSERT_EQ(0, Exec("create table item (id integer, name char(10), qty integer)"));
        ASSERT_EQ(0, Exec("insert into item values (1, 'bolt', 10)"));
        ASSERT_EQ(0, Exec("insert into item values (2, 'nut', 20)"));
        ASSERT_EQ(0, Exec("insert into item values (3, 'gear', 30)"));
    }
    std::string m_conn;
};

// The programs share one connection and one item table, so their order counts: the last one raises
// item 1 from 10 to 11, and a program placed after it would no longer see the minimum of 10 that
// an earlier one expects. A global lasts for the session, so a program that counts with one needs
// a name that no earlier program has used as a global.
TEST_F(IfxSplTest, ProgramsGiveTheRowsOfAServer)
{
    // The while adds 1, 2, 4 and 5, skipping 3 and leaving at 6, which makes 12. The for loops add
    // 10+7+4+1 = 22 and 100+200+201+202 = 703, together 725. A select into that finds no row
    // leaves q at 20. A caught exception skips the rest of its block, while with resume goes on to
    // the next statement: 100 + 1 = 101. In the nested case s goes 1, 11, 111, 211, since the else
    // belongs to the outer case once end case has closed the inner one.
    const Program programs[] = {
        {"let with several targets and arithmetic",
         "create function p() returning int, int; define a, b int; let a, b = 2, 3; let a = a * b + 1;"
         " return a, b; end function;",
         "execute function p()", "7|3;"},
        {"if, elif and else",
         "create function p(x int) returning char(5); if x < 0 then return 'neg'; elif x = 0 then return 'zero';"
         " else return 'pos'; end if; end function;",
         "execute function p(0)", "zero;"},
        {"while with continue and exit",
         "create function p() returning int; define i, s int; let i = 0; let s = 0;"
         " while i < 100 let i = i + 1; if i = 3 then continue while; end if; if i > 5 then exit while; end if;"
         " let s = s + i; end while; return s; end function;",
         "execute function p()", "12;"},
        {"for over a range with step and over a list",
         "create function p() returning int; define i, s int; let s = 0;"
         " for i = 10 to 1 step -3 let s = s + i; end for;"
         " for i in (100, 200 to 202) let s = s + i; end for; return s; end function;",
         "execute function p()", "725;"},
        {"foreach select into with a cursor name",
         "create function p() returning int; define n, t int; let t = 0;"
         " foreach c1 with hold for select qty into n from item where id >= 2 let t = t + n; end foreach;"
         " return t; end function;",
         "execute function p()", "50;"},
        {"select into, a column shadowing no variable, and not found",
         "create function p() returning char(10), int; define nm char(10); define q int;"
         " select name, qty into nm, q from item where id = 2;"
         " select qty into q from item where id = 99; return nm, q; end function;",
         "execute function p()", "nut|20;"},
        {"return with resume is a cursor over the rows",
         "create procedure p(lim int) returning int, char(10); define i int; define n char(10);"
         " foreach select id, name into i, n from item where id <= lim order by id return i, n with resume;"
         " end foreach; end procedure;",
         "execute procedure p(2)", "1|bolt;2|nut;"},
        {"nested blocks keep their own variables",
         "create function p() returning int, int; define a int; let a = 1;"
         " begin define a int; let a = 5; end; begin define b int; let b = 2; let a = a + b; end;"
         " return a, 0; end function;",
         "execute function p()", "3|0;"},
        {"a caught exception sets its variables and leaves the block",
         "create function p() returning int, int, char(20); define c, i int; define t char(20); let c = 0;"
         " begin on exception set c, i, t end exception; raise exception -746, 7, 'boom'; let c = 1; end;"
         " return c, i, t; end function;",
         "execute function p()", "-746|7|boom;"},
        {"blocks whose END has no semicolon, nested, and a handler inside a block",
         "create function p() returning int, int; define a, r int; let a = 0; let r = 0;"
         " if a = 0 then begin let a = a + 100; end end if"
         " begin begin let a = a + 1; end let a = a + 10; end"
         " begin on exception in (-206) let r = r + 1; end exception insert into no_such_table values (1); end"
         " return a, r; end function;",
         "execute function p()", "111|1;"},
        {"an exception caught with resume goes on after the statement",
         "create function p() returning int; define n int; let n = 0;"
         " on exception in (-206) let n = n + 100; end exception with resume;"
         " insert into no_such_table values (1); let n = n + 1; return n; end function;",
         "execute function p()", "101;"},
        {"an exception outside the in list is not caught",
         "create function p() returning int; on exception in (-206) return 1; end exception;"
         " raise exception -239; return 0; end function;",
         "execute function p()", "error -239"},
        {"a recursive function",
         "create function fact(n int) returning int; if n <= 1 then return 1; end if;"
         " return n * fact(n - 1); end function;",
         "execute function fact(6)", "720;"},
        {"a procedure called with call returning and with execute procedure",
         "create function p() returning int; define a, b int; call two(4) returning a, b;"
         " execute procedure two(1) into b; return a * 10 + b; end function;"
         " create function two(x int) returning int, int; return x, x + 1; end function;",
         "execute function p()", "41;"},
        {"foreach over the rows of another routine",
         "create function p() returning int; define a, b, s int; let s = 0;"
         " foreach execute procedure two(3) into a, b let s = s + a * b; end foreach; return s; end function;"
         " create function two(x int) returning int, int; define i int;"
         " for i = 1 to x return i, 10 with resume; end for; end function;",
         "execute function p()", "60;"},
        {"globals keep their value in the session",
         "create function p() returning int; define global g int default 10; let g = g + 1; return g;"
         " end function;",
         "execute function p()", "11;"},
        {"define like a column and double-quoted strings",
         "create function p() returning char(10); define n like item.name; let n = \"wheel\"; return n;"
         " end function;",
         "execute function p()", "wheel;"},
        {"let from a select and from a routine with several values",
         "create function p() returning int, int, int; define a, b, c int;"
         " let a, b = (select min(qty), max(qty) from item); let c = (select count(*) from item); return a, b, c;"
         " end function;",
         "execute function p()", "10|30|3;"},
        {"case takes the first matching when and computes its value once",
         "create function p() returning char(10), int; define global n int default 0; define r char(10);"
         " case two(1) when 5 then let r = 'five'; when 1 then let r = 'one'; when 1 then let r = 'again';"
         " else let r = 'other'; end case; return r, n; end function;"
         " create function two(x int) returning int; define global n int default 0; let n = n + 1; return x;"
         " end function;",
         "execute function p()", "one|1;"},
        {"case of a null value and of an unlisted one takes the else",
         "create function p(x char(5)) returning char(10); case x when 'a' then return 'is a'; else return 'else';"
         " end case; end function;",
         "execute function p(null)", "else;"},
        {"case without a matching when and without else fails",
         "create function p(x int) returning int; case x when 1 then return 1; end case; return 0; end function;",
         "execute function p(5)", "error -26062"},
        {"a case statement after a loop condition, nested in a branch",
         "create function p() returning int; define i, s int; let i = 0; let s = 0;"
         " while i < 4 case i when 0 then let s = s + 1; when 1 then case s when 1 then let s = s + 10; end case;"
         " else let s = s + 100; end case; let i = i + 1; end while; return s; end function;",
         "execute function p()", "211;"},
        {"temporary tables and changes inside a routine",
         "create procedure p() returning int; define n int; create temp table tt (v int);"
         " insert into tt select qty from item; update item set qty = qty + 1 where id = 1;"
         " delete from tt where v > 10; select count(*) into n from tt; return n; end procedure;",
         "execute procedure p()", "1;"},
    };
    // An entry runs as create, call, compare, drop. The EXPECT on the comparison lets the drops
    // and the later programs go on after a wrong result, whereas a failed create ends the test.
    for (const auto &p : programs) {
        SCOPED_TRACE(p.what);
        std::string text = p.routine;
        // a test may create a helper routine after the first
        size_t second = text.find(" create function", 10);
        // The match begins with the blank before the second create, hence second + 1 below. The
        // calling routine is created first, so create must accept a call to a routine that does
        // not exist yet.
        ASSERT_EQ(0, Exec(second == std::string::npos ? text : text.substr(0, second)));
        if (second != std::string::npos) {
            ASSERT_EQ(0, Exec(text.substr(second + 1)));
        }
        EXPECT_EQ(p.rows, Rows(Query(p.call)));
        // p may be a procedure or a function, and two or fact may not exist, so these codes are
        // ignored. Without the drops the next create of p() would meet the old one.
        Exec("drop procedure p");
        Exec("drop function p");
        Exec("drop function two");
        Exec("drop function fact");
    }
}

TEST_F(IfxSplTest, SyntaxErrorsAreReportedAtCreateWithTheirPosition)
{
    // Each text breaks one rule: an undeclared variable, an end of the wrong block, a for without
    // its to, a fourth value for raise exception, a let without an expression, a case without a
    // when.
    struct Case {
        const char *text;
        const char *at; // the text at the reported position
    } cases[] = {
        {"create procedure p() let x = 1; end procedure;", "x = 1"},
        {"create procedure p() define i int; if i then let i = 1; end while; end procedure;", "end while"},
        {"create procedure p() define i int; for i = 1 let i = 2; end for; end procedure;", "let i = 2"},
        {"create procedure p() define i int; raise exception 1, 2, 3, 4; end procedure;", "4;"},
        {"create procedure p() define i int; let i = ; end procedure;", "; end"},
        {"create procedure p() define i int; case i end case; end procedure;", "end case"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The error must come from the create itself, not from a first call of the routine.
        EXPECT_EQ(-201, Exec(c.text));
        // The position counts from 1. In the first text x is the 26th character, so the comparison
        // starts at index 25 and must find x = 1 there. It is read before the Query below, which
        // sets sqlca anew.
        int pos = fnsqlca()->sqlerrd[4];
        std::string text = c.text;
        // With a position of 0, pos - 1 would wrap to a huge size_t and compare would throw
        // std::out_of_range, so the test ends here instead.
        ASSERT_GT(pos, 0);
        EXPECT_EQ(0u, text.compare(static_cast<size_t>(pos - 1), std::strlen(c.at), c.at)) << text.substr(pos - 1);
        // A refused routine leaves no catalog row, and the name p stays free for the next case.
        EXPECT_EQ(0u, Query("select procname from sysprocedures where procname = 'p'").rows.size());
    }
}

// Blocks nest by recursion in the parser and again in the interpreter, and a
// call inside a block adds another routine's blocks on top.
TEST_F(IfxSplTest, RoutinesNestedTooDeepFailWithACodeInsteadOfRunningTheStackOut)
{
    // Wraps inner in the given number of if blocks: two levels give if n >= 0 then if n >= 0 then
    // inner end if; end if; in one line. The calls start at n = 0 and only count up, so each
    // condition holds and inner is reached.
    auto nested = [](int levels, const std::string &inner) {
        std::string text;
        for (int k = 0; k < levels; ++k) text += "if n >= 0 then ";
        text += inner;
        for (int k = 0; k < levels; ++k) text += " end if;";
        return text;
    };
    // The first case is block depth alone. In the second, deep calls itself with n from 0 up to
    // 20, 21 calls in all, and ends. The third puts another 100 blocks on top with each call and
    // has no end of its own, so it must be stopped with -208 before the real stack is used up.
    struct Case {
        const char *what;
        int levels;
        const char *inner;
        const char *rows;
    } cases[] = {
        {"nested blocks as deep as one routine may have", 100, "return n;", "0;"},
        {"recursion that ends", 3, "if n < 20 then return deep(n + 1); end if; return n;", "20;"},
        {"recursion inside nested blocks that does not end", 100, "return deep(n + 1);", "error -208"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The trailing return -1 is reached only when control falls through the blocks, so a wrong
        // path shows up as -1.
        ASSERT_EQ(0, Exec("create function deep(n int) returning int; " + nested(c.levels, c.inner) +
                          " return -1; end function;"));
        EXPECT_EQ(c.rows, Rows(Query("execute function deep(0)")));
        // The next case creates the same signature, which would be refused while this one still
        // exists.
        ASSERT_EQ(0, Exec("drop function deep"));
    }
    // too deep to be stored: refused at create with its position, nothing kept
    for (int levels : {200, 100000}) {
        // 100 levels were accepted above and 200 must not be, so the limit lies between them. At
        // 23 characters a level the larger text has about 2.3 million characters, far more nesting
        // than a parser could follow by plain recursion.
        SCOPED_TRACE(levels);
        const std::string text =
            "create function deep(n int) returning int; " + nested(levels, "return n;") + " end function;";
        EXPECT_EQ(-201, Exec(text));
        const int pos = fnsqlca()->sqlerrd[4];
        ASSERT_GT(pos, 0);
        // The position must lie inside the text, at a place where the parser gave up, and not at
        // its end.
        EXPECT_LT(static_cast<size_t>(pos), text.size());
        EXPECT_EQ(0u, Query("select procname from sysprocedures where procname = 'deep'").rows.size());
    }
    // After the refusals the connection still answers and the item rows are untouched.
    EXPECT_EQ("3;", Rows(Query("select count(*) from item")));
}

TEST_F(IfxSplTest, FunctionsWorkInsideStatementsOfTheClient)
{
    ASSERT_EQ(0, Exec("create function twice(x int) returning int; return x * 2; end function;"));
    // twice gives 2, 4 and 6 for the ids 1 to 3, and the where drops the first. The function is
    // called both in the select list and in the condition.
    EXPECT_EQ("2|4;3|6;", Rows(Query("select id, twice(id) from item where twice(id) > 3 order by id")));
    ASSERT_EQ(0, Exec("update item set qty = twice(qty) where id = 1"));
    EXPECT_EQ("20;", Rows(Query("select qty from item where id = 1")));
    // a routine that fails inside a statement fails the statement with its code
    ASSERT_EQ(0, Exec("create function bad(x int) returning int; raise exception -746, 0, 'no ' || x; end function;"));
    // Items 1 and 2 both hold 20 by now, so the message reads no 20 whichever of the two the
    // update reaches first.
    EXPECT_EQ(-746, Exec("update item set qty = bad(qty)"));
    EXPECT_EQ(std::string("no 20"), Trim(fnsqlca()->sqlerrm));
    EXPECT_EQ("20;", Rows(Query("select qty from item where id = 1")));
    // -674 stands for a routine that is not found; a signature that matches no routine gives the
    // same code in the next test.
    EXPECT_EQ(-674, Exec("execute procedure no_such_routine(1)"));
}

TEST_F(IfxSplTest, RoutinesOfOneNameAreToldApartByTheirParameterTypes)
{
    // Three routines share one name and one argument count; the text each returns tells which of
    // them ran.
    ASSERT_EQ(0, Exec("create function kind_of(x int) returning varchar(20); return 'int ' || x; end function;"));
    ASSERT_EQ(0, Exec("create function kind_of(x varchar(20)) returning varchar(20); return 'text ' || x; end function;"));
    ASSERT_EQ(0, Exec("create function kind_of(x DEC(8, 2)) returning varchar(20); return 'dec'; end function;"));
    // the same types again, in another spelling too, exist already
    EXPECT_EQ(-673, Exec("create function kind_of(y integer) returning varchar(20); return 'x'; end function;"));
    // The catalog keeps one spelling for a type: int is listed as integer and DEC(8, 2) as
    // decimal(8,2). Ordering by procid lists the routines as they were created.
    EXPECT_EQ("kind_of|1|integer;kind_of|1|varchar(20);kind_of|1|decimal(8,2);",
              Rows(Query("select procname, numargs, paramtypes from sysprocedures where procname = 'kind_of'"
                         " order by procid")));
    // each call reaches the routine of its arguments' types
    EXPECT_EQ("int 7;", Rows(Query("execute function kind_of(7)")));
    EXPECT_EQ("text ab;", Rows(Query("execute function kind_of('ab')")));
    EXPECT_EQ("dec;", Rows(Query("execute function kind_of(1.5)")));
    // A call may convert its argument: name is a char(10) column and still reaches the varchar
    // routine.
    EXPECT_EQ("int 1|text bolt;", Rows(Query("select kind_of(id), kind_of(name) from item where id = 1")));
    // a name alone no longer says which one to drop or grant; the signature does
    EXPECT_EQ(-9700, Exec("revoke execute on kind_of from public"));
    // a signature may give the types without their lengths, as the schema tool writes it
    ASSERT_EQ(0, Exec("revoke execute on function kind_of (varchar) from \"public\" as \"informix\""));
    // The right is given back here so that the revoke by the full type, varchar(20), has something
    // to take away.
    ASSERT_EQ(0, Exec("grant execute on function kind_of (varchar) to \"public\" as \"informix\""));
    // Unlike a call, a signature is matched without conversion, so char does not stand for
    // varchar.
    EXPECT_EQ(-674, Exec("revoke execute on function kind_of(char) from public"));
    ASSERT_EQ(0, Exec("revoke execute on function kind_of(varchar(20)) from public"));
    // Public holds the right on the integer and decimal routines without a grant in this test;
    // only the varchar routine has lost it.
    EXPECT_EQ("integer;decimal(8,2);", Rows(Query("select p.paramtypes from sysprocauth a, sysprocedures p where"
                                                  " a.procid = p.procid and p.procname = 'kind_of' and a.grantee = 'public'"
                                                  " order by p.procid")));
    // Both refused drops must leave all three routines in place, as the drops that follow count on
    // them.
    EXPECT_EQ(-9700, Exec("drop function kind_of"));
    EXPECT_EQ(-674, Exec("drop function kind_of(char(20))"));
    ASSERT_EQ(0, Exec("drop function kind_of(int)"));
    // With the int routine gone, 7 is converted: the decimal routine is preferred, and the varchar
    // one gets the call only after decimal is dropped too.
    EXPECT_EQ("dec;", Rows(Query("execute function kind_of(7)")));
    ASSERT_EQ(0, Exec("drop function kind_of(decimal)"));
    EXPECT_EQ("text 7;", Rows(Query("execute function kind_of(7)")));
    ASSERT_EQ(0, Exec("drop function kind_of")); // one is left: the name names it
    EXPECT_EQ("0;", Rows(Query("select count(*) from sysprocedures where procname = 'kind_of'")));
}

// Both procedures catch their own errors and return the codes as a row. The statement itself then
// succeeds, so the outcome has to be read from the first column and not from the code of the
// query.
TEST_F(IfxSplTest, TemporaryServerProceduresRunAsTheEngineSendsThem)
{
    // the shape of the engine's host-command procedures: the handler returns the codes
    ASSERT_EQ(0, Exec("create procedure _killsess() returning INT,INT;\r\ndefine isql,iisam INT;\r\n"
                      "define cKill VARCHAR(255);\r\ndefine cDBName VARCHAR(128);\r\n\r\non exception set isql,iisam\r\n"
                      "  return isql,iisam;\r\nend exception;\r\n\r\nset lock mode to not wait;\r\n\r\nlet isql = 0;\r\n"
                      "let iisam = 0;\r\nlet cKill = \"\";\r\n\r\nlet cKill = \"onmode -z \" || 42;\r\n"
                      "select sqc_currdb into cDBName from sysmaster:syssqlcurall\r\nwhere sqc_sessionid=DBINFO('sessionid');\r\n"
                      "system cKill;\r\n\r\nreturn isql,iisam;\r\n\r\nend procedure;"));
    // The procedure text uses carriage returns at its line ends and the call closes with a
    // semicolon; both must be accepted.
    auto r = Query("execute procedure _killsess();");
    ASSERT_EQ(0, r.code);
    ASSERT_EQ(1u, r.rows.size());
    EXPECT_EQ("0", Trim(r.rows[0][0])); // session 42 does not exist: nothing to end, as on a server
    // The second command after the semicolon makes the whole line unacceptable to system. That
    // raises -668, which on exception stores in isql and returns in place of the initial 0.
    ASSERT_EQ(0, Exec("create procedure _badcmd() returning INT,INT;\ndefine isql,iisam INT;\n"
                      "on exception set isql,iisam\n  return isql,iisam;\nend exception;\n"
                      "let isql = 0;\nlet iisam = 0;\nsystem \"onmode -z 42; rm x\";\n"
                      "return isql,iisam;\nend procedure;"));
    r = Query("execute procedure _badcmd();");
    // This is asserted before rows[0] is used, since indexing an empty result would be undefined
    // behaviour.
    ASSERT_EQ(1u, r.rows.size());
    EXPECT_EQ("-668", Trim(r.rows[0][0])); // a line of no known form reaches the handler
    EXPECT_EQ(0, Exec("drop procedure _badcmd"));
    EXPECT_EQ(0, Exec("drop procedure _killsess"));
}

TEST_F(IfxSplTest, TraceWritesToTheDebugFileInsideTheServerFolder)
{
    // Only what runs between trace on and trace off is written, so let i = 5 is executed but must
    // leave no line in the file.
    ASSERT_EQ(0, Exec("create procedure p() define i int; set debug file to '/tmp/spl.trc'; trace on; let i = 4;"
                      " trace 'marker ' || i; trace off; let i = 5; end procedure;"));
    ASSERT_EQ(0, Exec("execute procedure p()"));
    // The absolute path /tmp/spl.trc named in the routine ends up below the server's host folder,
    // not in the /tmp of the machine.
    std::ifstream f(Root() + "/" + kServer + "/host/tmp/spl.trc");
    // The extra parentheses keep this line from being parsed as a function declaration. If the
    // file cannot be opened, all stays empty and the next two checks fail.
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, all.find("let i = 4"));
    EXPECT_NE(std::string::npos, all.find("marker 4"));
    EXPECT_EQ(std::string::npos, all.find("let i = 5"));
    ASSERT_EQ(0, Exec("create procedure q() set debug file to '../../outside.trc'; end procedure;"));
    // The path is judged when the statement runs, as the create above succeeds. With 0 as the
    // first argument, EXPECT_GT asks for any negative code.
    EXPECT_GT(0, Exec("execute procedure q()"));
}

namespace {
// The asker thread sets this flag while the break callback reads it, hence the atomic.
std::atomic<bool> g_stop{false};
// In ESQL/C, status 2 reports that a request is still running, which is when sqlbreak has
// something to interrupt. The flag holds the break back until the loop has had time to start.
void BreakWhenAsked(int status)
{
    if (status == 2 && g_stop.load()) sqlbreak();
}
} // namespace

TEST_F(IfxSplTest, AnEndlessLoopIsStoppedByABreak)
{
    // The handler catches exceptions and resumes the loop, so the -213 expected below also shows
    // that a break is not swallowed by on exception.
    ASSERT_EQ(0, Exec("create procedure spin() define i int; let i = 0;"
                      " on exception set i end exception with resume;"
                      " while 1 = 1 let i = i + 1; end while; end procedure;"));
    // Cleared before the callback is registered; a true left by an earlier run in the same process
    // would let the break go out too soon.
    g_stop = false;
    // The callback interval is 10 milliseconds and the asker waits 200, so the loop should be well
    // under way when the break comes.
    ASSERT_EQ(0, sqlbreakcallback(10, BreakWhenAsked));
    std::thread asker([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        g_stop = true;
    });
    int code = Exec("execute procedure spin()");
    // The join comes before anything that could leave the test, because destroying a std::thread
    // that is still joinable terminates the process.
    asker.join();
    // g_stop is still true, so the callback has to be taken off here or it could break the count
    // below.
    sqlbreakcallback(-1, nullptr);
    EXPECT_EQ(-213, code);
    // the connection works on
    EXPECT_EQ("3;", Rows(Query("select count(*) from item")));
}

// Adds the table that trigger actions write to. Its serial column seq numbers the rows as they are
// inserted and so records the order in which actions fired.
class IfxTriggerTest : public IfxSplTest {
protected:
    void SetUp() override
    {
        IfxSplTest::SetUp();
        ASSERT_EQ(0, Exec("create table audit (seq serial, what char(20), oldv integer, newv integer)"));
    }
    // Reading by seq lets one string check both what fired and in which order. Columns that an
    // action does not set show as null.
    std::string Audit() { return Rows(Query("select what, oldv, newv from audit order by seq")); }
};

TEST_F(IfxTriggerTest, EachEventAndTimingFiresWithItsRows)
{
    // The cases build on each other's data, so their order matters. The insert adds ids 11 and 12
    // with quantities 11 and 21, which the cleanup removes. The update then leaves the items at
    // 11, 21 and 31, and its when lets only the last two through. Those values stay, which is why
    // the delete further on reports 21 and 31.
    struct Case {
        const char *what;
        const char *trigger;
        const char *statement;
        const char *audit;
    } cases[] = {
        {"insert, every timing",
         "create trigger t1 insert on item referencing new as n"
         " before (insert into audit (what) values ('before'))"
         " for each row (insert into audit (what, newv) values ('row', n.qty))"
         " after (insert into audit (what) values ('after'))",
         "insert into item select id + 10, name, qty + 1 from item where id < 3",
         "before|<null>|<null>;row|<null>|11;row|<null>|21;after|<null>|<null>;"},
        {"update of a column with old and new and a when condition",
         "create trigger t1 update of qty on item referencing old as o new as n"
         " for each row when (n.qty > 15) (insert into audit (what, oldv, newv) values ('up', o.qty, n.qty))",
         "update item set qty = qty + 1",
         "up|20|21;up|30|31;"},
        {"update of another column does not fire",
         "create trigger t1 update of qty on item after (insert into audit (what) values ('after'))",
         "update item set name = 'x' where id = 1", ""},
        {"delete with old values and an executed procedure",
         "create trigger t1 delete on item referencing old as o"
         " for each row (execute procedure note('del', o.qty))",
         "delete from item where id >= 2",
         "del|21|<null>;del|31|<null>;"},
        {"statement actions fire without rows",
         "create trigger t1 delete on item before (insert into audit (what) values ('b'))"
         " after (insert into audit (what) values ('a'))",
         "delete from item where id = 99", "b|<null>|<null>;a|<null>|<null>;"},
    };
    // The delete trigger calls this with o.qty, which shows that a row's old value can be passed
    // to a routine. newv is not set and stays null.
    ASSERT_EQ(0, Exec("create procedure note(w char(20), v int) insert into audit (what, oldv) values (w, v);"
                      " end procedure;"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, Exec(c.trigger));
        EXPECT_EQ(0, Exec(c.statement));
        EXPECT_EQ(c.audit, Audit());
        // The trigger has to go before the cleanup, or the delete from item would fire the delete
        // triggers and leave audit rows for the next case.
        ASSERT_EQ(0, Exec("drop trigger t1"));
        ASSERT_EQ(0, Exec("delete from audit"));
        // Removes what the insert case added. In the other cases nothing matches, which is no
        // error in a database with a log.
        ASSERT_EQ(0, Exec("delete from item where id > 3"));
    }
    // a dropped trigger fires no more
    EXPECT_EQ(0, Exec("insert into item values (9, 'x', 9)"));
    EXPECT_EQ("", Audit());
}

TEST_F(IfxTriggerTest, AFailingActionFailsTheStatementAndTakesItBack)
{
    for (const char *timing : {"before", "for each row", "after"}) {
        SCOPED_TRACE(timing);
        // Of the two actions the first succeeds and the second fails with -206, so there is always
        // something to undo.
        ASSERT_EQ(0, Exec(std::string("create trigger t1 update on item ") + timing +
                          " (insert into audit (what) values ('x'), insert into no_such_table values (1))"));
        EXPECT_EQ(-206, Exec("update item set qty = 0"));
        // With after, the quantities have already been set to 0 when the action fails, and the old
        // ones must come back. The empty audit shows that the row of the first action is undone as
        // well.
        EXPECT_EQ("10;20;30;", Rows(Query("select qty from item order by id")));
        EXPECT_EQ("", Audit());
        ASSERT_EQ(0, Exec("drop trigger t1"));
    }
    // a prepared statement and a statement inside a routine are covered too
    ASSERT_EQ(0, Exec("create trigger t1 insert on item after (execute procedure refuse())"));
    // The trigger was accepted before refuse existed, so the procedure is looked up when the
    // trigger fires.
    ASSERT_EQ(0, Exec("create procedure refuse() raise exception -746, 0, 'no'; end procedure;"));
    EXPECT_EQ(-746, Exec("insert into item values (5, 'a', 5)"));
    ASSERT_EQ(0, Exec("create procedure add_one() insert into item values (6, 'b', 6); end procedure;"));
    // The code travels unchanged from refuse through the trigger and the insert out of add_one to
    // the client.
    EXPECT_EQ(-746, Exec("execute procedure add_one()"));
    // Three rows mean that neither item 5 nor item 6 was kept.
    EXPECT_EQ("3;", Rows(Query("select count(*) from item")));
}

TEST_F(IfxTriggerTest, ATriggerThatIsNoSqlIsRefusedAtCreate)
{
    // let belongs to SPL and is not an SQL statement that a trigger action may hold; in the next
    // text sometimes is no known timing.
    EXPECT_EQ(-201, Exec("create trigger t1 insert on item after (let x = 1)"));
    EXPECT_EQ(-201, Exec("create trigger t2 insert on item sometimes (insert into audit (what) values ('x'))"));
    // Neither text may leave a catalog row, and the insert that follows must run without any
    // trigger acting on it.
    EXPECT_EQ("", Rows(Query("select trigname from systriggers")));
    EXPECT_EQ(0, Exec("insert into item values (4, 'd', 4)"));
}

// The debugger's helper procedure for a trigger, as the engine writes it
// (its parameters complete): registration, breakpoint test, the wait loop.
TEST_F(IfxSplTest, TheDebuggerHelperRegistersStopsAndIsInterrupted)
{
    ASSERT_EQ(0, Exec("create table vnt_tab1 (feld_1 int, feld_2 int, feld_3 char(1), feld_4 int, feld_5 int,"
                      " feld_6 int, feld_7 varchar(32), feld_8 varchar(64), feld_9 int, feld_10 int, feld_11 int,"
                      " feld_12 varchar(255))"));
    ASSERT_EQ(0, Exec("create table vnt_tab2 (feld_1 int, feld_2 int, feld_3 int)"));
    ASSERT_EQ(0, Exec("create table vnt_tab5 (feld_1 int, feld_2 int, feld_3 varchar(128), feld_5 char(1))"));
    const char *helper = R"(CREATE PROCEDURE
-- Warning! Do not remove or edit this source.

"informix".dbg_17(dbgv_1 INT,dbgv_2 SMALLINT DEFAULT NULL,dbgv_3 SMALLINT DEFAULT NULL,dbgv_4 SMALLINT DEFAULT NULL,dbgv_5 VARCHAR(255) DEFAULT NULL)
DEFINE GLOBAL dbgv_6 INT DEFAULT NULL;
DEFINE GLOBAL dbgv_7 INT DEFAULT NULL;
DEFINE GLOBAL dbgv_8 INT DEFAULT 0;
DEFINE GLOBAL dbgv_9 INT DEFAULT 0;
DEFINE GLOBAL dbgv_10 SMALLINT DEFAULT NULL;
DEFINE GLOBAL dbgv_12 CHAR(16) DEFAULT NULL;
DEFINE dbgv_14 SMALLINT;
DEFINE dbgv_15 SMALLINT;
DEFINE dbgv_16 VARCHAR(255);
ON EXCEPTION SET dbgv_14,dbgv_15,dbgv_16
  IF (SELECT feld_4 FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2 IS NULL AND feld_3="U")=17 THEN
    UPDATE vnt_tab1 SET(feld_4,feld_5,feld_9,feld_10,feld_11,feld_12,feld_6)=(17,dbgv_1,1,dbgv_14,dbgv_15,dbgv_16,0)
    WHERE feld_1=dbgv_6 AND feld_2=dbgv_7 AND feld_3="P";
    LET dbgv_6=NULL;
  END IF;
  RAISE EXCEPTION dbgv_14,dbgv_15,dbgv_16;
END EXCEPTION;
SET LOCK MODE TO WAIT 10;
IF dbgv_6 IS NULL THEN
  LET dbgv_7=DBINFO("sessionid");
  LET dbgv_12=(SELECT hostname FROM sysmaster:"informix".syssessions WHERE sid=dbgv_7);
  FOREACH
    SELECT feld_1 INTO dbgv_6 FROM vnt_tab1 WHERE feld_4=17 AND FELD_8 IN(dbgv_12,"") AND feld_7 IN (USER,"") AND feld_3="I"
    EXIT FOREACH;
  END FOREACH;
  IF dbgv_6 IS NOT NULL THEN
    LET dbgv_10=0;
    INSERT INTO vnt_tab1(
    feld_1,feld_2,feld_3,feld_4,feld_5,feld_6,feld_7,feld_8
    ) VALUES (
    dbgv_6,dbgv_7,"P",17,dbgv_1,0,USER,dbgv_12);
    LET dbgv_8=0;
    WHILE 1=1
      IF (SELECT feld_6 FROM vnt_tab1 WHERE feld_2=dbgv_7 AND feld_1=dbgv_6 AND feld_3="D")>0 THEN
        EXIT WHILE;
      END IF;
    END WHILE;
  END IF;
END IF;
IF dbgv_6 IS NOT NULL THEN
  IF (dbgv_1 IN(SELECT feld_3 FROM vnt_tab2 WHERE feld_1=dbgv_6 AND feld_2=17)) OR 
    (-2 IN(SELECT feld_3 FROM vnt_tab2 WHERE feld_1=dbgv_6)) OR 
    ((SELECT COUNT(*) FROM vnt_tab2 WHERE feld_1=dbgv_6 AND feld_3=-1 AND (feld_2=17 OR dbgv_10=1))>0) THEN
    IF dbgv_2=1 THEN
      LET dbgv_10=1;
    ELSE
      LET dbgv_10=0;
    END IF;
    LET dbgv_9=dbgv_9+1;
    UPDATE vnt_tab1 SET(feld_4,feld_5,feld_6,feld_9,feld_10,feld_11,feld_12)=
      (17,dbgv_1,dbgv_9,0,dbgv_3,dbgv_4,dbgv_5) WHERE feld_1=dbgv_6 AND feld_2=dbgv_7 AND feld_3="P";
    LET dbgv_8=(SELECT feld_6 FROM vnt_tab1 WHERE feld_2=dbgv_7 AND feld_1=dbgv_6 AND feld_3="D");
    WHILE 1=1
      IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2 IS NULL AND feld_3 IN("U","I"))=0 OR 
        (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2=dbgv_7 AND feld_3="D")=0 THEN
        DELETE FROM vnt_tab1 WHERE feld_1=dbgv_6 AND feld_2=dbgv_7 AND feld_3="P";
        DELETE FROM vnt_tab5 WHERE feld_1=dbgv_6 AND feld_5="P";
        LET dbgv_6=NULL;
        RETURN;
      END IF;
      IF (SELECT feld_6 FROM vnt_tab1 WHERE feld_2=dbgv_7 AND feld_1=dbgv_6 AND feld_3="D")=dbgv_8 THEN
      ELSE
        EXIT WHILE;
      END IF;
      IF (SELECT feld_9 FROM vnt_tab1 WHERE feld_2=dbgv_7 AND feld_1=dbgv_6 AND feld_3="D")=2 THEN
        RAISE EXCEPTION -213,0,"Interrupt by RIZOvudevod";
      END IF;
    END WHILE;
  END IF;
END IF;
RETURN;
END PROCEDURE;
)";
    // The text mixes comments before the name, an owner, parameter defaults, double-quoted strings
    // and an empty then branch; create must accept all of it.
    ASSERT_EQ(0, Exec(helper));
    // no debugger waits: the routine passes
    EXPECT_EQ(0, Exec("execute procedure dbg_17(5, 0)"));
    EXPECT_EQ("", Rows(Query("select feld_3 from vnt_tab1")));
    // a debugger waits for routine 17 with a breakpoint at 5 and asks it to stop
    auto session = Rows(Query("select dbinfo('sessionid') from systables where tabid = 1"));
    // Rows ends the value with a semicolon, which has to go before the number is put into the
    // insert below.
    session = session.substr(0, session.size() - 1);
    // Empty strings in feld_7 and feld_8 match any user and host, as the helper compares them with
    // IN. feld_2 stays null, which the wait loop requires when it checks that the debugger is
    // still there.
    ASSERT_EQ(0, Exec("insert into vnt_tab1 (feld_1, feld_3, feld_4, feld_7, feld_8) values (900, 'I', 17, '', '')"));
    // The orders must be in place before the call, because this thread cannot answer while the
    // helper loops. feld_6 = 1 ends the wait for registration and feld_9 = 2 asks for the
    // interrupt.
    ASSERT_EQ(0, Exec("insert into vnt_tab1 (feld_1, feld_2, feld_3, feld_6, feld_9) values (900, " + session +
                      ", 'D', 1, 2)"));
    ASSERT_EQ(0, Exec("insert into vnt_tab2 values (900, 17, 5)"));
    // Position 5 hits the breakpoint. feld_6 of the D row is still 1, equal to dbgv_8, so the loop
    // goes on to test feld_9 and raises -213. The handler finds no U row, skips its update and
    // raises the same code and text again for the caller.
    EXPECT_EQ(-213, Exec("execute procedure dbg_17(5, 0)"));
    EXPECT_EQ(std::string("Interrupt by RIZOvudevod"), Trim(fnsqlca()->sqlerrm));
    // feld_5 is the position and feld_6 the counter dbgv_9, raised from 0 to 1 by this stop. The P
    // row is still there after the failed call.
    EXPECT_EQ("P|17|5|1|0;", Rows(Query("select feld_3, feld_4, feld_5, feld_6, feld_9 from vnt_tab1 where feld_3 = 'P'")));
}
