// The debugger opened from the navigator on one of two owners' procedures of one
// name (a MODE ANSI database on the Informix stand-in). Both are in their debug
// versions, which Informix makes as new procedures, so the nodes' ids are gone and
// the window finds its routine by name: each owner's node opens a window of its
// own on that owner's procedure, as sysprocbody holds it.
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnection.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "tools/VNTDebugTools.h"
#include "tools/VNTDebugger.h"
#include "tools_fixture.h"
#include "ui/VNTPrompter.h"

#include <Qsci/qsciscintilla.h>

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Makes two procedures p, one owned by ann and one by joe, turns each into its debug version, then
// starts a debugger from each node and compares what the window shows with the catalogue. The
// first loop over the cases makes both versions and the second opens the windows. The tree is not
// read again between them, so the nodes still carry the ids they were listed with. The owner is
// the one thing that tells the two nodes apart, and it drives the node search, the catalogue
// queries and the repository check alike.
TEST(DebuggerOwners, EachOfTwoOwnersProceduresOfOneNameOpensItsOwnDebugger)
{
    const std::string defName = "Debugger owners";
    ASSERT_TRUE(test::MakeIfxStandInDefinition(defName, "ol_dbgowners", "keeper", "keeper-pw"));
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    QTemporaryDir dir;
    TMainOptions options;
    ASSERT_TRUE(test::MainOptionsIn(dir, options));
    {
        TfrmMain w(options);
        InstallDebuggerActions(w);
        w.show();
        TVNTTreeNode *server = w.ServerNode(defName);
        ASSERT_TRUE(server && w.DoConnect(server)) << w.mmoMessages->toPlainText().toStdString();
        Ref<IVNTConnection> conn = w.CurConnection(server);
        // The quotes keep the owners in lower case, since a MODE ANSI database would fold unquoted
        // ones to upper case and the later owner = 'ann' would find nothing. Such a database is in
        // a transaction at all times, so the creates need the commit at the end.
        for (const char *sql : {"create database ownersdb with log mode ansi",
                                "create procedure \"ann\".p() define n int; let n = 2; end procedure",
                                "create procedure \"joe\".p() define n int; let n = 1; end procedure", "commit work"})
            ASSERT_EQ(conn->ExecDirect(sql), 0) << sql;
        ASSERT_EQ(conn->InstallRepository(), 0);
        w.RefreshDB(server);
        TVNTTreeNode *db = test::ChildCaptioned(server, "ownersdb");
        ASSERT_TRUE(db);
        w.CheckRepository(w.CurDefinition(db));
        TVNTTreeNode *procedures = test::ChildCaptioned(db, "Prozeduren");
        ASSERT_TRUE(procedures);
        w.FocusNode(procedures);
        w.RefreshFolder(procedures);
        // The node's info keeps the owner within single quotes, so joe is compared as 'joe'. The
        // result is null when no child matches.
        auto owned = [&](const std::string &owner) -> TVNTTreeNode * {
            for (int i = 0; i < procedures->ChildCount(); ++i)
                if (TNodeInfo *info = TfrmMain::NodeInfo(procedures->Child(i)); info->Owner == "'" + owner + "'")
                    return procedures->Child(i);
            return nullptr;
        };
        auto activate = [&](TVNTTreeNode *node) {
            w.FocusNode(node);
            w.ActivateNode(node, false);
            w.SetPermission();
        };
        // The bodies differ only in the number given to n, so finding one line and missing the
        // other proves whose text is shown.
        const struct {
            const char *owner, *line, *otherLine;
        } cases[] = {{"joe", "let n = 1;", "let n = 2;"}, {"ann", "let n = 2;", "let n = 1;"}};
        for (const auto &c : cases) {
            TVNTTreeNode *node = owned(c.owner);
            ASSERT_TRUE(node) << c.owner;
            activate(node);
            ASSERT_TRUE(w.actDebugVersion->isEnabled());
            w.actDebugVersion->trigger();
        }
        // The exists yields one row for each procedure, however many of its text rows match. Two
        // rows therefore mean that both owners' versions are instrumented.
        const std::string body = "select trim(p.owner) || ':' || p.procid from sysprocedures p where p.procname = 'p' "
                                 "and exists (select 1 from sysprocbody b where b.procid = p.procid and b.datakey = 'T' "
                                 "and b.data like '%dbg_%') order by 1";
        const std::vector<std::string> instrumented = test::CatalogueRows(*conn, body);
        ASSERT_EQ(instrumented.size(), 2u) << w.mmoMessages->toPlainText().toStdString();
        EXPECT_EQ(conn->ExecDirect("commit work"), 0);

        std::vector<TfrmDebugger *> opened;
        for (const auto &c : cases) {
            SCOPED_TRACE(c.owner);
            TVNTTreeNode *node = owned(c.owner);
            const int procid = std::atoi(
                test::CatalogueRows(*conn, std::string("select procid from sysprocedures where procname = 'p' and owner = '") + c.owner + "'")
                    .at(0)
                    .c_str());
            // Guards the premise: with a current id the window could be found by id, and the test
            // would say nothing about finding it by name.
            ASSERT_NE(TfrmMain::NodeInfo(node)->ObjId, procid) << "the node's id is still the procedure's";
            // The owner's debug version holds the line the window is to show.
            std::string text;
            // The catalogue splits the text over rows, so they are joined in seqno order before a
            // line is searched that may run across two of them.
            for (const std::string &row : test::CatalogueRows(*conn, "select data from sysprocbody where datakey = 'T' and procid = " +
                                                          std::to_string(procid) + " order by seqno"))
                text += row;
            ASSERT_NE(text.find(c.line), std::string::npos) << text;
            activate(node);
            TfrmDebugger *d = StartDebugger(w);
            ASSERT_TRUE(d) << w.mmoMessages->toPlainText().toStdString();
            // Nothing to compare for joe, who comes first; ann's window is held against joe's,
            // which is still open.
            for (TfrmDebugger *earlier : opened)
                EXPECT_NE(d, earlier) << "the other owner's window came back";
            opened.push_back(d);
            const std::string shown = d->smmoSql->text().toStdString();
            EXPECT_NE(shown.find(c.line), std::string::npos) << shown;
            EXPECT_EQ(shown.find(c.otherLine), std::string::npos) << shown;
            // The repository's entry of that owner's routine.
            EXPECT_EQ(std::vector<std::string>{d->Routine},
                      test::CatalogueRows(*conn, std::string("select feld_1 from vnt_tab3 where feld_2 = '") + c.owner + "' and feld_3 = 'p'"));
        }
        EXPECT_EQ(conn->ExecDirect("commit work"), 0);
        for (TfrmDebugger *d : opened) {
            // Assigned anew for each window, so one No is ready whatever the window before it used
            // up.
            prompter->answers = {mrNo};
            d->Destroy();
        }
        w.ShutDown();
    }
    SetPrompter(nullptr);
}

} // namespace
