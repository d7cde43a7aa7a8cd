// Routines left in their debug version on the Informix stand-in are offered for
// restore when the server is connected again: the main window lists them, and
// one answer puts each original back, judged by the stand-in's catalogue
// (sysprocbody, sysprocedures) and the repository's rows.
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/VNTObjFactory.h"
#include "mainwindow/VNTDebugLeftovers.h"
#include "mainwindow/VNTMainForm.h"
#include "tools_fixture.h"
#include "ui/VNTPrompter.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

using namespace vnt;

namespace {

// Leaves a procedure in its debug version through a second connection that then disconnects,
// connects the main window to the same server and lets a scripted answer press the restore button.
// The text read before the debug version was made is the measure for the text at the end. The
// answer has to be queued before the main window connects, because the dialog comes up during that
// connect.
constexpr const char *kLeftoverStandIn = "Leftover stand-in";

// A routine's text as the catalogue keeps it.
std::string CatalogueText(IVNTConnection &c, const std::string &name)
{
    TData rows;
    TStringList info;
    // A failed query gives a marker instead of an empty text, so it can be told from a routine
    // without text rows.
    if (c.SelectResult("select b.seqno, b.data from sysprocbody b, sysprocedures p where p.procname = '" + name +
                           "' and b.procid = p.procid and b.datakey = 'T' order by b.seqno",
                       rows, info) != 0)
        return "(no catalogue)";
    std::string text;
    // Row 0 holds no data, so reading starts at 1. Column 0 is the seqno, selected for the order,
    // and column 1 the piece of text.
    for (std::size_t r = 1; r < rows.size(); ++r)
        text += rows[r].size() > 1 ? rows[r][1] : std::string();
    return text;
}

} // namespace

TEST(DebugLeftoversStandIn, TheNextConnectOffersTheOriginalsBack)
{
    ASSERT_TRUE(test::MakeIfxStandInDefinition(kLeftoverStandIn, "ol_leftover", "lefty", "lefty-pw"));
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    Ref<IVNTConnection> conn;
    mgr->GetConnectionByID(kLeftoverStandIn, conn);
    ASSERT_TRUE(conn);
    ASSERT_EQ(conn->connect("", 0), 0);
    // The process id keeps databases of different runs apart: 1234567 % 100000 gives
    // leftover34567.
    const std::string db = "leftover" + std::to_string(::getpid() % 100000);
    ASSERT_EQ(conn->ExecDirect("create database " + db + " with log"), 0);
    ASSERT_EQ(conn->SelectDB(db), 0);
    ASSERT_EQ(conn->InstallRepository(), 0);
    ASSERT_EQ(conn->ExecDirect("create procedure left_twice(p integer)\n  define r integer;\n  let r = p * 2;\n"
                               "end procedure"),
              0);
    const std::string before = CatalogueText(*conn, "left_twice");
    // Also rules out the failure marker, without which two failed reads would pass as equal texts
    // at the end.
    ASSERT_NE(before.find("let r = p * 2"), std::string::npos) << before;
    {
        // Made by a connection that ended without putting the original back.
        Ref<IVNTConnection> maker;
        conn->CloneConnection(maker);
        ASSERT_TRUE(maker);
        if (!maker->GetConnected()) {
            ASSERT_EQ(maker->connect("", 0), 0);
        }
        ASSERT_EQ(maker->SelectDB(db), 0);
        // The lambda runs only when the check fails, so the error text is fetched just for the
        // message.
        ASSERT_EQ(maker->CreateDebugVersion("Proc_Proc", "left_twice", 0), 0) << [&] {
            std::string e;
            maker->GetErrorText(e);
            return e;
        }();
        maker->Disconnect();
    }
    // The debug version has outlived its maker's connection, which is the state the next connect
    // must find.
    ASSERT_NE(CatalogueText(*conn, "left_twice"), before);
    ASSERT_EQ(conn->SelectDB("sysmaster"), 0);
    conn->Disconnect();

    QStringList offered;
    // Any other dialog is rejected and adds nothing to the list. The entries are copied before the
    // click, while the dialog still holds them.
    prompter->dialogs.push_back([&](QDialog &d) {
        auto *dlg = dynamic_cast<TfrmDebugLeftovers *>(&d);
        if (!dlg)
            return int(QDialog::Rejected);
        for (int i = 0; i < dlg->lbRoutines->count(); ++i)
            offered << dlg->lbRoutines->item(i)->text();
        dlg->btnRestore->click();
        return dlg->result();
    });
    QTemporaryDir dir;
    TMainOptions options;
    options.SchemaFile = test::WriteProgramSettings(dir.path());
    options.DefinitionsWhenEmpty = false;
    {
        TfrmMain w(options);
        w.show();
        TVNTTreeNode *server = w.ServerNode(kLeftoverStandIn);
        ASSERT_TRUE(server && w.DoConnect(server)) << w.mmoMessages->toPlainText().toStdString();
        // Compares a whole entry, such as leftover34567.left_twice (Prozedur, Debug-Version). The
        // list stays empty if the dialog never came up.
        ASSERT_TRUE(offered.contains(QString::fromStdString(db) + QStringLiteral(".left_twice (Prozedur, Debug-Version)")))
            << offered.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(w.mmoMessages->toPlainText().contains(QStringLiteral("Originalversion wiederhergestellt")))
            << w.mmoMessages->toPlainText().toStdString();
    }
    Ref<IVNTConnection> check;
    mgr->GetConnectionByID(kLeftoverStandIn, check);
    ASSERT_TRUE(check);
    // The manager may hand back a connection that is already open.
    if (!check->GetConnected()) {
        ASSERT_EQ(check->connect("", 0), 0);
    }
    ASSERT_EQ(check->SelectDB(db), 0);
    EXPECT_EQ(CatalogueText(*check, "left_twice"), before);
    // Expects row 0 and a single data row. Anything else gives "(none)", which never equals "0",
    // so a failed query cannot pass as an empty table.
    auto count = [&](const std::string &sql) {
        TData rows;
        TStringList info;
        return check->SelectResult(sql, rows, info) == 0 && rows.size() == 2 ? rows[1][0] : std::string("(none)");
    };
    EXPECT_EQ(count("select count(*) from sysprocedures where procname like 'dbg%'"), "0");
    EXPECT_EQ(count("select count(*) from vnt_tab3"), "0");
    check->SelectDB("sysmaster");
}
