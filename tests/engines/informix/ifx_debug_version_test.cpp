// Debug versions of routines against the stand-in: the repository, a routine
// replaced by its debug version (which still computes what the original did)
// and put back to the same text, judged by the server's catalogue.
#include "ifx_engine_fixture.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTDBError.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBError.h"
#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/debug/VNTIfxDebugProc.h"

#include <functional>
#include <optional>

namespace vnt::test {

namespace {

struct Sample {
    const char *kind; // Proc_Proc or Func_Proc
    const char *name;
    const char *text;
    const char *call; // a query whose rows the routine decides
};

// Routines in the style of the server's manuals: cursors, handlers, raised
// errors, rows returned WITH RESUME, nested blocks and session globals.
const Sample kSamples[] = {
    {"Func_Proc", "list_items",
     "CREATE FUNCTION list_items(lim INT)\n"
     "    RETURNING INT, VARCHAR(20);\n"
     "    DEFINE i INT;\n"
     "    DEFINE nm VARCHAR(20);\n"
     "    FOREACH SELECT id, name INTO i, nm FROM items WHERE id <= lim ORDER BY id\n"
     "        IF i = 2 THEN\n"
     "            CONTINUE FOREACH;\n"
     "        END IF;\n"
     "        RETURN i, nm WITH RESUME;\n"
     "    END FOREACH;\n"
     "END FUNCTION;\n",
     "execute function list_items(3)"},
    {"Proc_Proc", "add_item",
     "CREATE PROCEDURE add_item(p_id INT, p_name VARCHAR(20))\n"
     "    DEFINE err INT;\n"
     "    DEFINE msg VARCHAR(80);\n"
     "    ON EXCEPTION SET err\n"
     "        INSERT INTO item_log VALUES (p_id, err);\n"
     "    END EXCEPTION WITH RESUME;\n"
     "    BEGIN\n"
     "        DEFINE tmp INT;\n"
     "        LET tmp = p_id * 2;\n"
     "        IF tmp > 100 THEN\n"
     "            RAISE EXCEPTION -746, 0, 'id too large';\n"
     "        END IF;\n"
     "    END;\n"
     "    INSERT INTO items VALUES (p_id, p_name);\n"
     "END PROCEDURE;\n",
     "select count(*), sum(code) from item_log"},
    // a procedure with values is a function in the catalogue
    {"Func_Proc", "count_calls",
     "CREATE PROCEDURE count_calls() RETURNING INT;\n"
     "    DEFINE GLOBAL calls INT DEFAULT 0;\n"
     "    DEFINE k INT;\n"
     "    LET calls = calls + 1;\n"
     "    LET k = 0;\n"
     "    WHILE k < 3\n"
     "        LET k = k + 1;\n"
     "    END WHILE;\n"
     "    CASE calls\n"
     "        WHEN 1 THEN\n"
     "            LET k = 10;\n"
     "        ELSE\n"
     "            LET k = k + calls;\n"
     "    END CASE;\n"
     "    RETURN k;\n"
     "END PROCEDURE;\n",
     "execute procedure count_calls()"},
    {"Func_Proc", "classify",
     "CREATE FUNCTION classify(n INT) RETURNING VARCHAR(10);\n"
     "    DEFINE i INT;\n"
     "    DEFINE s VARCHAR(10);\n"
     "    FOR i = 1 TO 10\n"
     "        IF i > n THEN\n"
     "            EXIT FOR;\n"
     "        ELIF i = 5 THEN\n"
     "            LET s = 'five';\n"
     "        END IF;\n"
     "    END FOR;\n"
     "    IF s IS NULL THEN\n"
     "        LET s = 'small';\n"
     "    END IF;\n"
     "    RETURN s;\n"
     "END FUNCTION;\n",
     "execute function classify(7)"},
    // FOREACH over a named cursor, also one kept open across transactions
    {"Func_Proc", "named_items",
     "CREATE FUNCTION named_items(lim INT)\n"
     "    RETURNING INT, VARCHAR(20);\n"
     "    DEFINE i INT;\n"
     "    DEFINE s VARCHAR(20);\n"
     "    FOREACH cur1 FOR SELECT id, name INTO i, s FROM items WHERE id <= lim ORDER BY id\n"
     "        RETURN i, s WITH RESUME;\n"
     "    END FOREACH;\n"
     "END FUNCTION;\n",
     "execute function named_items(2)"},
    {"Func_Proc", "held_items",
     "CREATE FUNCTION held_items() RETURNING INT;\n"
     "    DEFINE i INT;\n"
     "    DEFINE n INT;\n"
     "    LET n = 0;\n"
     "    FOREACH cur2 WITH HOLD FOR\n"
     "        SELECT id INTO i FROM items ORDER BY id\n"
     "        LET n = n * 10 + i;\n"
     "    END FOREACH;\n"
     "    RETURN n;\n"
     "END FUNCTION;\n",
     "execute function held_items()"},
};

} // namespace

// Outside an anonymous namespace: the tests derive from it.
class IfxDebugVersionTest : public IfxEngineTest {
protected:
    void SetUp() override
    {
        IfxEngineTest::SetUp();
        m_c = Connected("with log");
        Exec(m_c.get(), "create table items (id int, name varchar(20))");
        Exec(m_c.get(), "create table item_log (id int, code int)");
        Exec(m_c.get(), "insert into items values (1, 'one')");
        Exec(m_c.get(), "insert into items values (2, 'two')");
        Exec(m_c.get(), "insert into items values (3, 'three')");
    }

    TData Rows(const std::string &sql)
    {
        TData rows;
        TStringList info;
        const int code = m_c->SelectResult(sql, rows, info);
        std::string error;
        m_c->GetErrorText(error);
        EXPECT_TRUE(code == 0 || code == 100) << sql << ": " << code << " " << error;
        return rows;
    }
    std::string One(const std::string &sql)
    {
        const TData rows = Rows(sql);
        return rows.size() > 1 && !rows[1].empty() ? TrimEx(rows[1][0]) : std::string();
    }
    std::string RoutineText(const std::string &name, const std::string &kind = "Proc_Proc")
    {
        std::string ddl, owner;
        EXPECT_EQ(0, kind == "Func_Proc" ? m_c->GetMeta()->ReadDBFunction(name, 0, ddl, owner)
                                         : m_c->GetMeta()->ReadDBProcedure(name, 0, ddl, owner));
        return ddl;
    }

    Ref<TVNTInformix> m_c;
};

TEST_F(IfxDebugVersionTest, RepositoryIsInstalledListedAndRemoved)
{
    std::string version = "x";
    EXPECT_FALSE(m_c->GetMeta()->HasRepository(version));
    EXPECT_EQ("", version);
    ASSERT_EQ(0, m_c->InstallRepository());
    EXPECT_TRUE(m_c->GetMeta()->HasRepository(version));
    EXPECT_EQ("2.0", version);
    EXPECT_EQ("6", One("select count(*) from systables where tabname like 'vnt_tab%'"));
    EXPECT_EQ("1", One("select count(*) from sysprocedures where procname='vnt_sp1'"));
    // a second install fails on the first table and changes nothing
    EXPECT_NE(0, m_c->InstallRepository());
    EXPECT_EQ("6", One("select count(*) from systables where tabname like 'vnt_tab%'"));
    // the repository is not open to everyone
    EXPECT_EQ("0", One("select count(*) from systabauth a, systables t where a.tabid=t.tabid and "
                       "t.tabname like 'vnt_tab%' and a.grantee='public'"));

    // without the version row the repository reads as 1.0
    Exec(m_c.get(), "delete from vnt_tab6");
    EXPECT_TRUE(m_c->GetMeta()->HasRepository(version));
    EXPECT_EQ("1.0", version);

    TStringList names, signatures;
    EXPECT_TRUE(IfxReadOk(m_c->ReadDebugRoutines(names, signatures)));
    EXPECT_EQ(0, names.Count());

    Exec(m_c.get(), "create procedure sig(a int, b char(10)) let a = 1; end procedure");
    ASSERT_EQ(0, m_c->CreateDebugVersion("Proc_Proc", "sig", 0));
    ASSERT_EQ(0, m_c->ReadDebugRoutines(names, signatures));
    ASSERT_EQ(1, names.Count());
    EXPECT_EQ("'informix'.sig", names[0]);
    EXPECT_EQ("'informix'.sig(integer,char)", signatures[0]);
    EXPECT_EQ("(integer,char)", One("select feld_5 from vnt_tab3"));

    int id = 0;
    std::string name = "sig";
    TIntVector positions;
    std::string original;
    ASSERT_EQ(0, m_c->CreateOriginalVersion("Proc_Proc", name, id, false, positions, original));
    EXPECT_EQ("0", One("select count(*) from vnt_tab3"));

    ASSERT_EQ(0, m_c->UnInstallRepository());
    EXPECT_FALSE(m_c->GetMeta()->HasRepository(version));
    EXPECT_EQ("0", One("select count(*) from sysprocedures where procname='vnt_sp1'"));
    // five such tables are no repository
    for (int k = 1; k <= 5; ++k)
        Exec(m_c.get(), "create table vnt_tab" + std::to_string(k) + " (x int)");
    EXPECT_FALSE(m_c->GetMeta()->HasRepository(version));
    EXPECT_EQ(4, m_c->CreateDebugVersion("DBEvent", "e", 0));
}

TEST_F(IfxDebugVersionTest, RoutinesGoToTheirDebugVersionAndBackToTheSameText)
{
    ASSERT_EQ(0, m_c->InstallRepository());
    for (const Sample &s : kSamples) {
        SCOPED_TRACE(s.name);
        Exec(m_c.get(), s.text);
        if (std::string(s.name) == "add_item") {
            Exec(m_c.get(), "execute procedure add_item(4, 'four')");
            Exec(m_c.get(), "execute procedure add_item(60, 'sixty')");
        }
        const TData before = Rows(s.call);
        const std::string text = RoutineText(s.name, s.kind);
        const std::string procid = One(std::string("select procid from sysprocedures where procname='") + s.name + "'");

        ASSERT_EQ(0, m_c->CreateDebugVersion(s.kind, s.name, 0));
        const std::string debug = RoutineText(s.name, s.kind);
        EXPECT_NE(std::string::npos, debug.find(".dbg_")) << debug;
        const std::string repo = One(std::string("select feld_1 from vnt_tab3 where feld_3='") + s.name + "'");
        ASSERT_FALSE(repo.empty());
        EXPECT_EQ("1", One("select count(*) from sysprocedures where procname='dbg_" + repo + "'"));
        EXPECT_EQ(One(std::string("select procid from sysprocedures where procname='") + s.name + "'"),
                  One("select feld_7 from vnt_tab3 where feld_1=" + repo));
        EXPECT_NE("0", One("select count(*) from vnt_tab4 where feld_5=" + repo));

        // without a debugger the debug version computes what the original did
        if (std::string(s.name) == "add_item") {
            Exec(m_c.get(), "execute procedure add_item(5, 'five')");
            Exec(m_c.get(), "execute procedure add_item(61, 'sixty-one')");
            EXPECT_EQ("2", One("select count(*) from item_log"));
            EXPECT_EQ("2", One("select count(*) from items where id in (4,5)"));
        } else if (std::string(s.name) == "count_calls") {
            EXPECT_EQ("5", One(s.call)) << "the session's global went on counting";
        } else {
            EXPECT_EQ(before, Rows(s.call));
        }

        // the text alone, with the positions the debugger may stop at
        std::string name = s.name;
        int id = 0;
        TIntVector positions;
        std::string original;
        ASSERT_EQ(0, m_c->CreateOriginalVersion(s.kind, name, id, true, positions, original));
        EXPECT_EQ(text, original);
        EXPECT_EQ(repo, std::to_string(id));
        ASSERT_FALSE(positions.empty());
        for (int p : positions) {
            if (p > 0) {
                EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(original[static_cast<std::size_t>(p)])))
                    << p << ": " << original.substr(static_cast<std::size_t>(p), 20);
            }
        }

        // put back
        id = 0;
        positions.clear();
        ASSERT_EQ(0, m_c->CreateOriginalVersion(s.kind, name, id, false, positions, original));
        EXPECT_EQ(text, RoutineText(s.name, s.kind));
        EXPECT_EQ("0", One("select count(*) from sysprocedures where procname='dbg_" + repo + "'"));
        EXPECT_EQ("0", One("select count(*) from vnt_tab3"));
        EXPECT_EQ("0", One("select count(*) from vnt_tab4"));
        EXPECT_NE(procid, "");
    }
}

TEST_F(IfxDebugVersionTest, FailedDebugVersionLeavesTheOriginal)
{
    ASSERT_EQ(0, m_c->InstallRepository());
    Exec(m_c.get(), kSamples[3].text);
    const std::string text = RoutineText("classify", "Func_Proc");
    // the tracking procedure's signature (dbg_1 with its eight parameter types) is
    // taken: its creation fails after the routine was dropped
    Exec(m_c.get(), "create procedure dbg_1(a int, b smallint, c int, d int, e varchar(10), f smallint, g smallint,"
                    " h varchar(255)) end procedure");
    EXPECT_NE(0, m_c->CreateDebugVersion("Func_Proc", "classify", 0));
    EXPECT_EQ(text, RoutineText("classify", "Func_Proc"));
    EXPECT_EQ("0", One("select count(*) from vnt_tab3"));
    EXPECT_EQ("five", One("execute function classify(7)"));
}

TEST_F(IfxDebugVersionTest, TriggerGoesToItsDebugVersionAndBack)
{
    ASSERT_EQ(0, m_c->InstallRepository());
    Exec(m_c.get(), "CREATE TRIGGER items_ins INSERT ON items REFERENCING NEW AS n\n"
                    "    FOR EACH ROW\n"
                    "    (\n"
                    "        INSERT INTO item_log VALUES (n.id, 1),\n"
                    "        UPDATE item_log SET code = code + 1 WHERE id = n.id\n"
                    "    );\n");
    auto text = [this] {
        std::string ddl, owner;
        EXPECT_EQ(0, m_c->GetMeta()->ReadDBTrigger("items_ins", 0, ddl, owner));
        return ddl;
    };
    const std::string before = text();
    ASSERT_EQ(0, m_c->CreateDebugVersion("Trigger", "items_ins", 0));
    const std::string debug = text();
    EXPECT_NE(std::string::npos, debug.find("execute procedure \"informix\".dbg_")) << debug;
    EXPECT_EQ("0", One("select count(*) from vnt_tab4")) << "a trigger has no variables";

    // no debugger waits: the actions run as before
    Exec(m_c.get(), "insert into items values (9, 'nine')");
    EXPECT_EQ("2", One("select code from item_log where id = 9"));

    std::string name = "items_ins";
    int id = 0;
    TIntVector positions;
    std::string original;
    ASSERT_EQ(0, m_c->CreateOriginalVersion("Trigger", name, id, true, positions, original));
    EXPECT_EQ(before, original);
    EXPECT_EQ(3u, positions.size()) << "before each action and at the end of the list";
    ASSERT_EQ(0, m_c->CreateOriginalVersion("Trigger", name, id, false, positions, original));
    EXPECT_EQ(before, text());
    EXPECT_EQ("0", One("select count(*) from sysprocedures where procname like 'dbg%'"));
    Exec(m_c.get(), "insert into items values (10, 'ten')");
    EXPECT_EQ("2", One("select code from item_log where id = 10"));
}

// Routines a program left in their debug version, or that the repository keeps
// while the server lacks them, are offered at the next connect and come back.
TEST_F(IfxDebugVersionTest, LeftDebugVersionsAreListedAndComeBack)
{
    ASSERT_EQ(0, m_c->InstallRepository());
    TData rows;
    ASSERT_EQ(0, m_c->ListDebugLeftovers(rows));
    EXPECT_EQ(1u, rows.size());
    Exec(m_c.get(), kSamples[0].text);
    Exec(m_c.get(), kSamples[3].text);
    const std::string listText = RoutineText("list_items", "Func_Proc");
    const std::string classifyText = RoutineText("classify", "Func_Proc");
    {
        // A maker that still lives holds its debug versions; once it is gone they are left.
        Ref<TVNTInformix> maker = NewConnection();
        ASSERT_EQ(0, maker->connect("", 0));
        ASSERT_EQ(0, maker->SelectDB(m_db));
        ASSERT_EQ(0, maker->CreateDebugVersion("Func_Proc", "list_items", 0));
        ASSERT_EQ(0, maker->CreateDebugVersion("Func_Proc", "classify", 0));
        ASSERT_EQ(0, m_c->ListDebugLeftovers(rows));
        EXPECT_EQ(1u, rows.size());
        maker->Disconnect();
    }
    Exec(m_c.get(), "drop function list_items");
    ASSERT_EQ(0, m_c->ListDebugLeftovers(rows));
    auto listed = [&](const std::string &name) {
        for (const TDataRow &r : rows)
            if (r.size() == 4 && r[2] == name && !r[0].empty())
                return r[1] + " " + r[3];
        return std::string("not listed");
    };
    EXPECT_EQ(listed("classify"), "Func_Proc debug version");
    EXPECT_EQ(listed("list_items"), "Func_Proc missing");
    for (const char *name : {"classify", "list_items"}) {
        std::string n = name, original;
        int id = 0;
        TIntVector positions;
        ASSERT_EQ(0, m_c->CreateOriginalVersion("Func_Proc", n, id, false, positions, original)) << name;
    }
    EXPECT_EQ(listText, RoutineText("list_items", "Func_Proc"));
    EXPECT_EQ(classifyText, RoutineText("classify", "Func_Proc"));
    ASSERT_EQ(0, m_c->ListDebugLeftovers(rows));
    EXPECT_EQ(1u, rows.size());
}

} // namespace vnt::test

namespace vnt::test {

// A routine that gets no debug version, or whose original cannot come back, is
// refused with its reason; the catalogue and the repository stay as they were.
TEST_F(IfxDebugVersionTest, RefusalsSayWhy)
{
    ASSERT_EQ(0, m_c->InstallRepository());
    std::string large = "CREATE PROCEDURE very_long()\n    DEFINE x INT;\n";
    for (int i = 0; i < 1500; ++i)
        large += "    LET x = " + std::to_string(i) + ";\n";
    large += "END PROCEDURE;\n";
    Exec(m_c.get(), large);
    auto builtin = [](int id, const std::string &routine) {
        for (const TVNTLangConst &c : BuiltinTexts())
            if (c.id == id) {
                std::string t(c.text);
                return t.replace(t.find("%s"), 2, routine);
            }
        return std::string("(no text ") + std::to_string(id) + ")";
    };
    struct Case {
        const char *what;
        std::function<int()> run;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a debug version of a routine the server lacks",
         [&] { return m_c->CreateDebugVersion("Proc_Proc", "no_such_proc", 0); },
         builtin(62000, "no_such_proc")},
        {"a debug version larger than the server takes",
         [&] { return m_c->CreateDebugVersion("Proc_Proc", "very_long", 0); },
         builtin(62003, std::string("\"") + kIfxUser + "\".very_long")},
        {"the original of a routine neither the server nor the repository holds",
         [&] {
             std::string name = "no_such_proc", original;
             int id = 0;
             TIntVector positions;
             return m_c->CreateOriginalVersion("Proc_Proc", name, id, false, positions, original);
         },
         builtin(62008, "no_such_proc")},
    };
    const std::string longText = RoutineText("very_long");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(0, c.run());
        std::string error;
        m_c->GetErrorText(error);
        EXPECT_EQ(c.error, error);
        EXPECT_EQ("0", One("select count(*) from vnt_tab3"));
        EXPECT_EQ("0", One("select count(*) from sysprocedures where procname like 'dbg%'"));
    }
    EXPECT_EQ(longText, RoutineText("very_long"));
}

} // namespace vnt::test

namespace vnt::test {

namespace {

std::string Joined(const std::vector<std::string> &rows)
{
    std::string all;
    for (const std::string &r : rows)
        all += r + ";";
    return all;
}

} // namespace

// With no debugger attached a caller who may only connect and run the routine
// gets what the original gives, in a database with and without MODE ANSI, also
// through a routine that calls the debugged one; the routine's rights
// (sysprocauth) are the original's throughout, PUBLIC's taken right included.
TEST_F(IfxDebugVersionTest, CallersWithOnlyTheRightToRunGetWhatTheOriginalGives)
{
    for (const char *log : {"with log", "with log mode ansi"}) {
        SCOPED_TRACE(log);
        Ref<TVNTInformix> c = Connected(log);
        const std::string db = m_db;
        Exec(c.get(), "grant connect to alice");
        Exec(c.get(), "create function f_unset(n int) returning varchar(10);\n"
                      "    if n > 2 then\n        return 'set';\n    end if;\n    return 'unset';\nend function;");
        Exec(c.get(), "create function f_outer(n int) returning varchar(10);\n"
                      "    define s varchar(10);\n    let s = f_unset(n);\n    return s;\nend function;");
        Exec(c.get(), "create procedure p_secret(n int) returning int;\n    return n * 2;\nend procedure;");
        for (const char *r : {"f_unset", "f_outer", "p_secret"}) {
            if (std::string(log) == "with log")
                Exec(c.get(), std::string("revoke execute on ") + r + " from public");
            Exec(c.get(), std::string("grant execute on ") + r + " to alice");
        }
        // The statements' work is theirs to commit in a MODE ANSI database.
        if (c->IsANSI())
            Exec(c.get(), "commit work");
        ASSERT_EQ(0, c->InstallRepository());
        Ref<TVNTInformix> alice = AsAlice(NewConnection(), db);
        auto rights = [&] {
            return Joined(RowsOf(c.get(), "select p.procname, a.grantee, a.procauth from sysprocauth a, sysprocedures p "
                                          "where a.procid = p.procid and p.procname in ('f_unset','f_outer','p_secret') "
                                          "order by 1, 2"));
        };
        auto results = [&] {
            return Joined(RowsOf(alice.get(), "execute function f_unset(3)")) +
                   Joined(RowsOf(alice.get(), "execute function f_outer(1)")) +
                   Joined(RowsOf(alice.get(), "execute procedure p_secret(4)"));
        };
        const std::string rightsBefore = rights(), resultsBefore = results();
        EXPECT_EQ("set;unset;8;", resultsBefore) << ErrorText(alice.get());
        EXPECT_EQ(std::string::npos, rightsBefore.find("public")) << rightsBefore;
        ASSERT_EQ(0, c->CreateDebugVersion("Func_Proc", "f_unset", 0)) << ErrorText(c.get());
        ASSERT_EQ(0, c->CreateDebugVersion("Func_Proc", "p_secret", 0)) << ErrorText(c.get());
        EXPECT_EQ(rightsBefore, rights());
        EXPECT_EQ(resultsBefore, results()) << ErrorText(alice.get());
        for (const char *r : {"f_unset", "p_secret"}) {
            std::string name = r, original;
            int id = 0;
            TIntVector positions;
            ASSERT_EQ(0, c->CreateOriginalVersion("Func_Proc", name, id, false, positions, original)) << r;
        }
        EXPECT_EQ(rightsBefore, rights());
        EXPECT_EQ(resultsBefore, results()) << ErrorText(alice.get());
        alice->Disconnect();
        c->Disconnect();
    }
}

// The question before a DBA's debug version of another owner's routine, answered
// by the test; the one installed before comes back at the end.
class OwnerAnswer {
public:
    explicit OwnerAnswer(bool yes) : m_before(IfxDebugOwnerConfirm())
    {
        SetIfxDebugOwnerConfirm([this, yes](const std::string &question) {
            questions.push_back(question);
            return yes;
        });
    }
    ~OwnerAnswer() { SetIfxDebugOwnerConfirm(m_before); }
    std::vector<std::string> questions;

private:
    TIfxDebugOwnerConfirm m_before;
};
// The repository is closed to PUBLIC: a user who may not read it hears nothing of
// it when the program looks for debug leftovers at the connect.
TEST_F(IfxDebugVersionTest, TheLeftoversScanIsSilentForAUserWhoCannotReadTheRepository)
{
    RegisterErrorQueue();
    Ref<IVNTDBError> queue = VNTGetInterface<IVNTDBError>(false);
    ASSERT_TRUE(queue);
    Exec(m_c.get(), "grant connect to alice");
    ASSERT_EQ(0, m_c->InstallRepository());
    // A database she may not open at all: the scan passes it in silence.
    const std::string closed = Unique("closed");
    Exec(m_c.get(), "create database " + closed + " with log");
    Exec(m_c.get(), "revoke connect from public");
    Exec(m_c.get(), "database " + m_db);
    Ref<TVNTInformix> alice = AsAlice(NewConnection(), m_db);
    queue->Clear();
    TData rows;
    EXPECT_EQ(0, alice->ListDebugLeftovers(rows));
    EXPECT_EQ(rows.size(), 1u);
    // Databases other tests left on the server may say other things.
    std::string said;
    for (int i = 0; i < queue->Count(); ++i)
        if (TErrorObj *e = queue->GetErrors(i))
            said += e->Text + "\n";
    EXPECT_EQ(said.find("permission"), std::string::npos) << said;
    EXPECT_EQ(said.find("-272"), std::string::npos) << said;
    queue->Clear();
    alice->Disconnect();
}

// A user without DBA rights is refused by the server (the repository is closed to
// PUBLIC): the refusal says, beside the server's text, what would be needed. A
// refusal for another reason says nothing of rights.
TEST_F(IfxDebugVersionTest, ARefusedDebugVersionSaysThatDbaRightsOrOwnershipAreNeeded)
{
    Exec(m_c.get(), "grant resource to alice");
    ASSERT_EQ(0, m_c->InstallRepository());
    Exec(m_c.get(), "create function f_dba(n int) returning int;\n    return n + 2;\nend function;");
    Ref<TVNTInformix> alice = AsAlice(NewConnection(), m_db);
    Exec(alice.get(), "create function f_own(n int) returning int;\n    return n + 1;\nend function;");
    const std::string note = BuiltinText(64200);
    ASSERT_FALSE(note.empty());
    // Asked about the DBA's routine, she goes on: the server then refuses.
    OwnerAnswer answer(true);
    struct Case {
        const char *what;
        const char *routine;
        bool rights;
    };
    const Case cases[] = {{"her own routine", "f_own", true},
                          {"the DBA's routine", "f_dba", true},
                          {"a routine that is not there", "f_none", false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_NE(0, alice->CreateDebugVersion("Func_Proc", k.routine, 0));
        const std::string error = ErrorText(alice.get());
        if (k.rights) {
            EXPECT_NE(std::string::npos, error.find("permission")) << error;
            EXPECT_NE(std::string::npos, error.find(note)) << error;
        } else {
            EXPECT_NE(std::string::npos, error.find("f_none")) << error;
            EXPECT_EQ(std::string::npos, error.find(note)) << error;
        }
    }
    // Nothing changed: both routines still compute what they did.
    EXPECT_EQ("6;", Joined(RowsOf(alice.get(), "execute function f_own(5)"))) << ErrorText(alice.get());
    EXPECT_EQ("7;", Joined(RowsOf(alice.get(), "execute function f_dba(5)"))) << ErrorText(alice.get());
    EXPECT_EQ("0", One("select count(*) from vnt_tab3"));
    alice->Disconnect();
}

// A DBA makes the debug version of another owner's routine, by its id, by its
// name and by its name with the owner, and puts it back: the routine stays the
// owner's, its text names the owner (as a DBA's CREATE for another owner must),
// which the DBA was asked about before.
TEST_F(IfxDebugVersionTest, ADbaMakesTheDebugVersionOfAnotherOwnersRoutine)
{
    OwnerAnswer answer(true);
    Exec(m_c.get(), "grant resource to alice");
    ASSERT_EQ(0, m_c->InstallRepository());
    Ref<TVNTInformix> alice = AsAlice(NewConnection(), m_db);
    Exec(alice.get(), "create function f_alice(n int) returning int;\n    return n + 1;\nend function;");
    std::string text = RoutineText("f_alice", "Func_Proc");
    ASSERT_NE(std::string::npos, text.find("f_alice"));
    text.insert(text.find("f_alice"), "\"alice\".");
    struct Case {
        const char *what;
        std::string name;
        bool byId;
    };
    const Case cases[] = {{"by id", "", true}, {"by name", "f_alice", false}, {"by owner and name", "'alice'.f_alice", false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const int id = k.byId ? std::atoi(One("select procid from sysprocedures where procname='f_alice'").c_str()) : 0;
        ASSERT_EQ(0, m_c->CreateDebugVersion("Func_Proc", k.name, id)) << ErrorText(m_c.get());
        EXPECT_NE(text, RoutineText("f_alice", "Func_Proc"));
        EXPECT_EQ("alice", One("select owner from sysprocedures where procname='f_alice'"));
        EXPECT_EQ("6;", Joined(RowsOf(alice.get(), "execute function f_alice(5)"))) << ErrorText(alice.get());
        std::string name = "'alice'.f_alice", original;
        int routineId = 0;
        TIntVector positions;
        ASSERT_EQ(0, m_c->CreateOriginalVersion("Func_Proc", name, routineId, false, positions, original))
            << ErrorText(m_c.get());
        EXPECT_EQ(text, RoutineText("f_alice", "Func_Proc"));
    }
    EXPECT_EQ("0", One("select count(*) from vnt_tab3"));
    // Asked once, before the first: from then on the stored text names its owner.
    ASSERT_EQ(1u, answer.questions.size());
    EXPECT_NE(std::string::npos, answer.questions[0].find("\"alice\".f_alice")) << answer.questions[0];
}

// A DBA who declines the question (or a program that cannot ask it) leaves
// another owner's routine as it was: its stored text, its owner, no repository
// row and no tracking procedure. The owner's own debug version asks nothing.
TEST_F(IfxDebugVersionTest, AnotherOwnersRoutineStaysAsItWasWhenTheDbaDeclines)
{
    Exec(m_c.get(), "grant resource to alice");
    ASSERT_EQ(0, m_c->InstallRepository());
    Ref<TVNTInformix> alice = AsAlice(NewConnection(), m_db);
    Exec(alice.get(), "create function f_alice(n int) returning int;\n    return n + 1;\nend function;");
    const std::string body = "select b.data from sysprocbody b, sysprocedures p where b.procid = p.procid and "
                             "p.procname = 'f_alice' and b.datakey = 'T' order by b.seqno";
    const std::string before = Joined(RowsOf(m_c.get(), body));
    ASSERT_NE(std::string::npos, before.find("create function f_alice")) << before;
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "declined" : "no question installed");
        std::optional<OwnerAnswer> answer;
        const TIfxDebugOwnerConfirm previous = IfxDebugOwnerConfirm();
        if (installed)
            answer.emplace(false);
        else
            SetIfxDebugOwnerConfirm({});
        EXPECT_NE(0, m_c->CreateDebugVersion("Func_Proc", "f_alice", 0));
        if (!installed)
            SetIfxDebugOwnerConfirm(previous);
        EXPECT_NE(std::string::npos, ErrorText(m_c.get()).find("nicht bestätigt")) << ErrorText(m_c.get());
        if (installed) {
            ASSERT_EQ(1u, answer->questions.size());
            EXPECT_NE(std::string::npos, answer->questions[0].find("gehört alice")) << answer->questions[0];
        }
        EXPECT_EQ(before, Joined(RowsOf(m_c.get(), body)));
        EXPECT_EQ("alice", One("select owner from sysprocedures where procname='f_alice'"));
        EXPECT_EQ("0", One("select count(*) from vnt_tab3"));
        EXPECT_EQ("0", One("select count(*) from sysprocedures where procname like 'dbg_%'"));
        EXPECT_EQ("6;", Joined(RowsOf(alice.get(), "execute function f_alice(5)"))) << ErrorText(alice.get());
    }
    // Alice's own debug version of her routine (made with the rights the
    // repository needs) keeps its text unqualified.
    Exec(m_c.get(), "grant dba to alice");
    OwnerAnswer never(false);
    ASSERT_EQ(0, alice->CreateDebugVersion("Func_Proc", "f_alice", 0)) << ErrorText(alice.get());
    std::string name = "f_alice", original;
    int routineId = 0;
    TIntVector positions;
    ASSERT_EQ(0, alice->CreateOriginalVersion("Func_Proc", name, routineId, false, positions, original))
        << ErrorText(alice.get());
    EXPECT_TRUE(never.questions.empty());
    EXPECT_EQ(before, Joined(RowsOf(m_c.get(), body)));
}

} // namespace vnt::test

namespace vnt::test {

// In a database without log a DBA's debug version of alice's routine drops it
// first: a program that ends right after the drop (while making the debug
// version, or while putting the original back) leaves it missing, and the
// repository's kept text brings it back as alice's.
TEST_F(IfxDebugVersionTest, AnInterruptedDebugVersionOfAnotherOwnersRoutineComesBackAsTheOwners)
{
    OwnerAnswer answer(true);
    Ref<TVNTInformix> dba = Connected("");
    Exec(dba.get(), "grant resource to alice");
    ASSERT_EQ(0, dba->InstallRepository());
    Ref<TVNTInformix> alice = AsAlice(NewConnection(), m_db);
    Exec(alice.get(), "create function f_nolog(n int) returning int;\n    return n + 1;\nend function;");
    auto restore = [&] {
        std::string name = "f_nolog", original;
        int id = 0;
        TIntVector positions;
        return dba->CreateOriginalVersion("Func_Proc", name, id, false, positions, original);
    };
    for (const char *step : {"replace", "restore"}) {
        SCOPED_TRACE(step);
        if (std::string(step) == "restore") {
            ASSERT_EQ(0, dba->CreateDebugVersion("Func_Proc", "f_nolog", 0)) << ErrorText(dba.get());
        }
        TVNTInformix::SetDebugStepHook([step](const std::string &at) { return at != step; });
        if (std::string(step) == "replace")
            dba->CreateDebugVersion("Func_Proc", "f_nolog", 0);
        else
            restore();
        TVNTInformix::SetDebugStepHook({});
        ASSERT_FALSE(ProcedureLeft(dba.get(), "f_nolog"));
        ASSERT_EQ(0, restore()) << ErrorText(dba.get()) << CmdInfo(dba.get());
        EXPECT_EQ(std::vector<std::string>{"alice"},
                  RowsOf(dba.get(), "select owner from sysprocedures where procname = 'f_nolog'"));
        EXPECT_EQ(std::vector<std::string>{"6"}, RowsOf(alice.get(), "execute function f_nolog(5)"))
            << ErrorText(alice.get());
        EXPECT_EQ(std::vector<std::string>{"0"}, RowsOf(dba.get(), "select count(*) from vnt_tab3"));
        EXPECT_EQ(std::vector<std::string>{"0"},
                  RowsOf(dba.get(), "select count(*) from sysprocedures where procname like 'dbg_%'"));
    }
}

} // namespace vnt::test
