// The schema compare window on two databases of the Informix stand-in that hold
// the same objects made in another order: the ids the server gave them and the
// names it gave their indexes differ, the objects do not; an index of one name
// over other columns does.
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"
#include "tools/VNTCompare.h"
#include "tools/VNTCompareList.h"
#include "tools/VNTObiComp.h"
#include "tools_fixture.h"
#include "ui/VNTDataInspector.h"

#include <QCoreApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <set>

using namespace vnt;

namespace {

// Names the one connection definition that serves both sides; they differ in the database alone.
constexpr const char *kCompareStandIn = "Compare stand-in";

// Every node below a node with its path (column and index folders loaded).
void WalkCompareTree(TfrmCompare &w, TVNTTreeNode *node, const std::string &path,
          std::vector<std::pair<std::string, TVNTTreeNode *>> &out)
{
    // Goes depth first and lists a parent before its children. Paths are joined from captions,
    // such as "Tabellen" and then "Tabellen/t1", without a leading slash.
    for (int i = 0; i < node->ChildCount(); ++i) {
        TVNTTreeNode *child = node->Child(i);
        // Loading has to come before the recursion, which reads ChildCount() and would otherwise
        // see an unloaded folder as empty.
        if (TCompareNodeInfo *info = TfrmCompare::Info(child); info && !info->Loaded())
            w.LoadNode(child);
        const std::string p = (path.empty() ? "" : path + "/") + child->NodeData()->Caption();
        out.emplace_back(p, child);
        WalkCompareTree(w, child, p, out);
    }
}

// The rows the shown detail form highlights for a node, selected as a click does.
std::set<std::string> HighlightedRows(TfrmCompare &w, TVNTTreeNode *node)
{
    w.vst->setCurrentIndex(w.vstModel->IndexOf(node));
    QCoreApplication::processEvents();
    for (const char *kind : {"Tabelle", "Feld", "Index", "Func_Proc", "Proc_Proc", "Sequence", "Trigger", "Synonym",
                             "View"}) {
        // The kinds are tried in turn and the first visible form answers; a kind may have no form,
        // hence the null check.
        TfrmVLObiComp *f = w.Detail(QString::fromLatin1(kind));
        if (f && f->isVisible()) {
            // Without loaded records on both sides an empty set of highlights would pass for
            // equality.
            EXPECT_TRUE(f->Obi->DataLoaded() && f->ObiVgl->DataLoaded()) << kind;
            std::set<std::string> names;
            for (const QString &n : f->Highlighted())
                names.insert(n.toStdString());
            return names;
        }
    }
    // A set that is not empty, so that a node without a detail form fails the caller's check for
    // no marks instead of looking equal.
    return {"<no form>"};
}

TEST(CompareStandIn, ObjectsMadeInAnotherOrderDifferOnlyWhereTheyDo)
{
    ASSERT_TRUE(test::MakeIfxStandInDefinition(kCompareStandIn, "ol_cmpifx", "cmpuser", "cmp-pw"));
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    Ref<IVNTConnection> conn;
    mgr->GetConnectionByID(kCompareStandIn, conn);
    ASSERT_TRUE(conn);
    ASSERT_EQ(conn->connect("", 0), 0);
    // The process id keeps parallel runs apart: process 4123456 uses cmpa23456 and cmpb23456. The
    // remainder limits each name to nine characters.
    const std::string first = "cmpa" + std::to_string(::getpid() % 100000), second = "cmpb" + std::to_string(::getpid() % 100000);
    // Kept apart from the other statements because the reversed order swaps the two tables by
    // index.
    const std::vector<std::string> tables = {"create table t1 (id integer, v integer, primary key (id))",
                                             "create table t2 (k integer, w varchar(10), primary key (k))"};
    const std::vector<std::string> rest = {
        "create view v1 as select id, v from t1",
        "create procedure p1(a integer)\n  define x integer;\n  let x = a;\nend procedure",
        "create synonym s1 for t2",
        "create trigger tr1 insert on t1 for each row (execute procedure p1(1))",
        "create sequence q1 start with 1",
    };
    // Makes one database and fills it. The index column list is the single intended difference;
    // the order of creation must not show in the compare.
    auto build = [&](const std::string &db, bool reversed, const std::string &indexColumn) {
        ASSERT_EQ(conn->ExecDirect("create database " + db + " with log"), 0);
        ASSERT_EQ(conn->SelectDB(db), 0);
        std::vector<std::string> order = tables;
        order.insert(order.end(), rest.begin(), rest.end());
        // The shuffled order still respects what depends on what: the view and the trigger come
        // after t1, the synonym after t2, and the trigger after procedure p1.
        if (reversed) {
            // Ids of the second database run on from other objects, made and dropped first.
            order = {"create table filler (f integer, primary key (f))", "create sequence q0 start with 1",
                     tables[1], tables[0], rest[4], rest[1], rest[2], rest[0], rest[3],
                     "drop table filler", "drop sequence q0"};
        }
        order.push_back("create index ix_same on t1 (" + indexColumn + ")");
        for (const std::string &sql : order)
            ASSERT_EQ(conn->ExecDirect(sql), 0) << db << ": " << sql;
    };
    build(first, false, "v");
    build(second, true, "id, v");
    // Moves the connection off the second database before the window opens.
    ASSERT_EQ(conn->SelectDB("sysmaster"), 0);

    auto *w = vntCreateForm<TfrmCompare>();
    w->resize(900, 600);
    w->Definition1 = w->Definition2 = mgr->GetDefs()->FindDefinition(kCompareStandIn);
    w->Database1 = first;
    w->Database2 = second;
    w->ObjKey = first;
    w->ShowAfterCreate(QString::fromStdString(second));
    ASSERT_GT(w->vstModel->TopCount(), 0);

    std::vector<std::pair<std::string, TVNTTreeNode *>> all;
    WalkCompareTree(*w, w->vstModel->Top(0), "", all);
    std::map<std::string, TVNTTreeNode *> objects;
    int serverNamed = 0;
    for (const auto &[path, node] : all) {
        TCompareNodeInfo *info = TfrmCompare::Info(node);
        // Leaves out nodes without compare data, those whose kind lacks the ckInTree bit, and
        // everything under a top folder whose caption starts with "System".
        if (!info || !(info->ObjArt & ckInTree) || path.rfind("System", 0) == 0)
            continue;
        EXPECT_EQ(cpBoth, info->Presence) << path << " is on one side only";
        objects[path] = node;
        // Adds one for an index whose name came from the server, and nothing for other nodes.
        serverNamed += info->ObjArt == ckIndex && IsServerNamed(info->ObjName);
    }
    // t1 and t2 have one primary key index each. Matched by their differing names they would give
    // four one-sided nodes; paired they give two.
    EXPECT_EQ(2, serverNamed) << "each table's key index, paired across the sides";
    // The scripts make 2 tables with 4 columns and 3 indexes, and 5 further objects, 14 in all.
    // The lower bound keeps the loop below from passing on a nearly empty tree.
    ASSERT_GE(objects.size(), 10u);

    // Every object reads the same but the index made over other columns.
    for (const auto &[path, node] : objects) {
        SCOPED_TRACE(path);
        TCompareNodeInfo *info = TfrmCompare::Info(node);
        const std::set<std::string> marked = HighlightedRows(*w, node);
        // ix_same covers v on the first side and id, v on the second, so exactly its Columns row
        // must be marked.
        if (info->ObjArt == ckIndex && info->ObjName == "ix_same")
            EXPECT_EQ(std::set<std::string>{"Columns"}, marked);
        else
            EXPECT_TRUE(marked.empty()) << *marked.begin();
    }
    w->Destroy();
    // Informix does not drop the database a connection is using, so the connection goes to
    // sysmaster first.
    conn->ExecDirect("database sysmaster");
    conn->ExecDirect("drop database " + first);
    conn->ExecDirect("drop database " + second);
}

} // namespace

TEST(CompareLegend, ItsHeightFollowsTheWidthTheTextAndTheFont)
{
    // The legend keeps its heights per width: a new text or font is measured anew.
    test::StartToolsProgramOnce();
    auto *w = vntCreateForm<TfrmCompare>();
    QLabel *l = w->lblLegende;
    ASSERT_TRUE(l);
    const QString text = l->text();
    // Wrapped text needs more lines in 200 pixels than in 900. Both heights are now known to the
    // label and serve as the reference for the checks below.
    const int narrow = l->heightForWidth(200), wide = l->heightForWidth(900);
    EXPECT_GT(narrow, wide);
    EXPECT_EQ(l->heightForWidth(200), narrow);
    // Doubled text must be taller at the same width; a height kept from the old text would equal
    // narrow and fail.
    l->setText(text + QStringLiteral(" ") + text);
    EXPECT_GT(l->heightForWidth(200), narrow);
    l->setText(text);
    // Going back to the first text must also bring back its height, not the one of the doubled
    // text.
    EXPECT_EQ(l->heightForWidth(200), narrow);
    QFont bigger = l->font();
    bigger.setPointSizeF(bigger.pointSizeF() * 2);
    l->setFont(bigger);
    EXPECT_GT(l->heightForWidth(200), narrow);
    // The width 900 was last asked before any change, so this catches a font change that renews
    // only the width asked most recently.
    EXPECT_GT(l->heightForWidth(900), wide);
    w->Destroy();
}
