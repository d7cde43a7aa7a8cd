// The question a DBA is asked before another owner's routine gets a stored text
// that names its owner, as the program installs it: shown once in the program's
// message box, a "No" leaves the routine as it was, a "Yes" makes the debug
// version.
#include "ifx_engine_fixture.h"

#include "engines/informix/debug/VNTIfxDebugProc.h"
#include "engines/informix/dialogs/VNTIfxDialogs.h"
#include "ui/VNTPrompter.h"

#include <memory>

namespace vnt::test {

// Walks another owner's routine through the owner question, with a scripted prompter giving the
// answers a user would click. First a "No" must leave the stored text and vnt_tab3 untouched, then
// a "Yes" must create a debug version that still returns the right result, and the way back must
// not ask again. The confirm hook and the prompter are set through free functions, not on a
// connection, so TearDown clears both before the base class tears down.
class IfxDebugOwnerQuestion : public IfxEngineTest {
protected:
    void TearDown() override
    {
        SetIfxDebugOwnerConfirm({});
        SetPrompter(nullptr);
        IfxEngineTest::TearDown();
    }
};

TEST_F(IfxDebugOwnerQuestion, TheMessageBoxAsksOnceAndANoLeavesTheRoutine)
{
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    InstallIfxDebugOwnerQuestion();
    Ref<TVNTInformix> c = Connected("with log");
    Exec(c.get(), "grant resource to alice");
    ASSERT_EQ(0, c->InstallRepository());
    Ref<TVNTInformix> alice = AsAlice(NewConnection(), m_db);
    Exec(alice.get(), "create function f_asked(n int) returning int;\n    return n * 2;\nend function;");
    // The stored text is spread over several rows, so ordering by seqno makes the before and after
    // lists comparable row by row.
    const std::string body = "select b.data from sysprocbody b, sysprocedures p where b.procid = p.procid and "
                             "p.procname = 'f_asked' and b.datakey = 'T' order by b.seqno";
    const std::vector<std::string> before = RowsOf(c.get(), body);

    prompter->answers = {mrNo};
    EXPECT_NE(0, c->CreateDebugVersion("Func_Proc", "f_asked", 0));
    // Must stop the test on a mismatch, because the next line reads the first entry.
    ASSERT_EQ(1u, prompter->asked.size()) << ErrorText(c.get());
    const TVNTScriptedPrompter::TAsked &asked = prompter->asked[0];
    EXPECT_TRUE(asked.text.contains(QStringLiteral("\"alice\".f_asked gehört alice"))) << asked.text.toStdString();
    EXPECT_EQ(TMsgDlgType::mtConfirmation, asked.type);
    EXPECT_EQ(mbNo, asked.defaultButton);
    EXPECT_EQ(before, RowsOf(c.get(), body));
    EXPECT_EQ(std::vector<std::string>{"0"}, RowsOf(c.get(), "select count(*) from vnt_tab3"));

    prompter->answers = {mrYes};
    ASSERT_EQ(0, c->CreateDebugVersion("Func_Proc", "f_asked", 0)) << ErrorText(c.get());
    // The list of questions is not cleared between the two attempts, so 2 means one new question.
    EXPECT_EQ(2u, prompter->asked.size());
    EXPECT_EQ(std::vector<std::string>{"8"}, RowsOf(alice.get(), "execute function f_asked(4)"));
    std::string name = "f_asked", original;
    int id = 0;
    TIntVector positions;
    ASSERT_EQ(0, c->CreateOriginalVersion("Func_Proc", name, id, false, positions, original)) << ErrorText(c.get());
    EXPECT_EQ(2u, prompter->asked.size()) << "the way back asks nothing";
    alice->Disconnect();
}

} // namespace vnt::test
