// The tree model's batch of nodes with their children: every node bound to its
// data, in its place, found again through the model's indexes, and the views told
// once for the whole batch.
#include "ui/VNTTreeModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vnt;

namespace {

std::unique_ptr<TCustomNodeInfo> info(const std::string &caption)
{
    auto i = std::make_unique<TCustomNodeInfo>();
    i->SetCaption(caption);
    return i;
}

} // namespace

TEST(TreeModel, NodesAddedWithTheirChildrenInOneNotice)
{
    TVNTTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    TVNTTreeNode *top = model.AddNode(nullptr, "server", info("server"));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    const std::vector<std::size_t> kids = {2, 0, 3};
    std::vector<std::unique_ptr<TCustomNodeInfo>> data;
    std::vector<std::vector<std::unique_ptr<TCustomNodeInfo>>> children(kids.size());
    for (std::size_t d = 0; d < kids.size(); ++d) {
        data.push_back(info("db" + std::to_string(d)));
        for (std::size_t k = 0; k < kids[d]; ++k)
            children[d].push_back(info("db" + std::to_string(d) + "/f" + std::to_string(k)));
    }
    const std::vector<TVNTTreeNode *> added = model.AddNodes(top, std::move(data), std::move(children), true);
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_EQ(added.size(), kids.size());
    ASSERT_EQ(top->ChildCount(), 3);
    const QModelIndex topIndex = model.IndexOf(top);
    EXPECT_EQ(model.rowCount(topIndex), 3);
    for (std::size_t d = 0; d < kids.size(); ++d) {
        TVNTTreeNode *db = added[d];
        EXPECT_EQ(top->Child(static_cast<int>(d)), db);
        EXPECT_EQ(db->Parent(), top);
        EXPECT_FALSE(db->HasChildrenMark());
        EXPECT_EQ(db->NodeData()->Node, db);
        EXPECT_EQ(db->NodeData()->Caption(), "db" + std::to_string(d));
        const QModelIndex dbIndex = model.IndexOf(db);
        EXPECT_EQ(dbIndex.row(), static_cast<int>(d));
        EXPECT_EQ(dbIndex.parent(), topIndex);
        ASSERT_EQ(db->ChildCount(), static_cast<int>(kids[d]));
        EXPECT_EQ(model.rowCount(dbIndex), static_cast<int>(kids[d]));
        for (int k = 0; k < db->ChildCount(); ++k) {
            TVNTTreeNode *f = db->Child(k);
            EXPECT_EQ(f->Parent(), db);
            EXPECT_TRUE(f->HasChildrenMark());
            EXPECT_EQ(f->NodeData()->Node, f);
            EXPECT_EQ(f->NodeData()->Tree, &model);
            EXPECT_EQ(f->NodeData()->Caption(), "db" + std::to_string(d) + "/f" + std::to_string(k));
            const QModelIndex fIndex = model.index(k, 0, dbIndex);
            EXPECT_EQ(model.IndexOf(f), fIndex);
            EXPECT_EQ(fIndex.parent(), dbIndex);
        }
    }
    EXPECT_EQ(PrevSibling(added[2]), added[1]);
    EXPECT_EQ(NextSibling(added[2]->Child(0)), added[2]->Child(1));
    // A later batch goes behind the first.
    std::vector<std::unique_ptr<TCustomNodeInfo>> more;
    more.push_back(info("db3"));
    const std::vector<TVNTTreeNode *> last = model.AddNodes(top, std::move(more), {}, false);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(model.IndexOf(last[0]).row(), 3);
    EXPECT_EQ(last[0]->ChildCount(), 0);
    model.DeleteChildren(top);
    EXPECT_EQ(top->ChildCount(), 0);
}

// Children added by tag have no data until it is asked for: made once, bound to
// its node, by the model's MakeData; a removal makes none; the view's question for
// a shown node's caption makes that node's alone.
TEST(TreeModel, ChildrenByTagGetTheirDataWhenFirstAskedFor)
{
    TVNTTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    std::vector<std::pair<TVNTTreeNode *, int>> made;
    model.MakeData = [&](TVNTTreeNode *node, int tag) {
        made.emplace_back(node, tag);
        return info(node->Parent()->NodeData()->Caption() + "/tag" + std::to_string(tag));
    };
    TVNTTreeNode *top = model.AddNode(nullptr, "server", info("server"));
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    std::vector<std::unique_ptr<TCustomNodeInfo>> data;
    for (int d = 0; d < 3; ++d)
        data.push_back(info("db" + std::to_string(d)));
    const std::vector<TVNTTreeNode *> added = model.AddNodesWithTaggedChildren(top, std::move(data), {4, 7}, true);
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_EQ(added.size(), 3u);
    for (TVNTTreeNode *db : added) {
        ASSERT_EQ(db->ChildCount(), 2);
        EXPECT_EQ(model.rowCount(model.IndexOf(db)), 2);
        for (int k = 0; k < 2; ++k) {
            auto *child = static_cast<TVNTQtTreeNode *>(db->Child(k));
            EXPECT_TRUE(child->HasChildrenMark());
            EXPECT_EQ(child->MadeData(), nullptr);
            EXPECT_EQ(child->DataTag(), k == 0 ? 4 : 7);
        }
    }
    EXPECT_TRUE(made.empty());

    // Asked twice, made once, bound to its node.
    TVNTTreeNode *second = added[1]->Child(1);
    TCustomNodeInfo *data1 = second->NodeData();
    ASSERT_NE(data1, nullptr);
    EXPECT_EQ(second->NodeData(), data1);
    EXPECT_EQ(data1->Caption(), "db1/tag7");
    EXPECT_EQ(data1->Node, second);
    EXPECT_EQ(data1->Tree, &model);
    EXPECT_EQ(static_cast<TVNTQtTreeNode *>(second)->DataTag(), 0);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], std::make_pair(second, 7));

    // The view's caption of one node makes that one.
    const QModelIndex first = model.index(0, 0, model.IndexOf(added[2]));
    EXPECT_EQ(model.data(first, Qt::DisplayRole).toString(), QStringLiteral("db2/tag4"));
    EXPECT_EQ(made.size(), 2u);

    // Gone with their database, those never asked for made nothing.
    model.DeleteChildren(top);
    EXPECT_EQ(top->ChildCount(), 0);
    EXPECT_EQ(made.size(), 2u);
}

// A node's tagged children are made when its children are first asked for, and
// every way to them finds them: each case asks a database nobody asked before.
// The expand button shows without making them; removal makes none.
TEST(TreeModel, TaggedChildrenAreThereForEveryWayToThem)
{
    TVNTTreeModel model;
    TVNTTreeNode *top = model.AddNode(nullptr, "server", info("server"));
    std::vector<std::unique_ptr<TCustomNodeInfo>> data;
    for (int d = 0; d < 8; ++d)
        data.push_back(info("db" + std::to_string(d)));
    const std::vector<TVNTTreeNode *> dbs = model.AddNodesWithTaggedChildren(top, std::move(data), {3, 5}, true);
    ASSERT_EQ(dbs.size(), 8u);
    auto made = [](TVNTTreeNode *n) { return static_cast<TVNTQtTreeNode *>(n)->ChildrenMade(); };
    auto tagOf = [](TVNTTreeNode *n) { return n ? static_cast<TVNTQtTreeNode *>(n)->DataTag() : -1; };
    for (TVNTTreeNode *db : dbs) {
        EXPECT_FALSE(made(db));
        EXPECT_TRUE(model.hasChildren(model.IndexOf(db)));
        EXPECT_FALSE(made(db)) << "the expand button makes nothing";
    }
    struct Way {
        const char *name;
        std::function<std::vector<int>(TVNTTreeNode *)> tags; // the tags of the children it reaches
    };
    const Way ways[] = {
        {"count and child",
         [&](TVNTTreeNode *db) {
             return std::vector<int>{db->ChildCount(), tagOf(db->Child(0)), tagOf(db->Child(1))};
         }},
        {"view's row count and index",
         [&](TVNTTreeNode *db) {
             const QModelIndex i = model.IndexOf(db);
             return std::vector<int>{model.rowCount(i), tagOf(model.NodeOf(model.index(0, 0, i))),
                                     tagOf(model.NodeOf(model.index(1, 0, i)))};
         }},
        {"walk of every node",
         [&](TVNTTreeNode *db) {
             std::vector<int> tags{0};
             for (TVNTQtTreeNode *n : model.AllNodes())
                 if (n->Parent() == db)
                     tags.push_back(n->DataTag()), ++tags[0];
             return tags;
         }},
        {"a node added below",
         [&](TVNTTreeNode *db) {
             TVNTTreeNode *added = model.AddNode(db, "extra", info("extra"));
             const int row = model.IndexOf(added).row();
             model.DeleteNode(added);
             return std::vector<int>{row, tagOf(db->Child(0)), tagOf(db->Child(1))};
         }},
        {"moved before the first database",
         [&](TVNTTreeNode *db) {
             EXPECT_TRUE(model.MoveNode(db, top->Child(0), false));
             return std::vector<int>{db->ChildCount(), tagOf(db->Child(0)), tagOf(NextSibling(db->Child(0)))};
         }},
    };
    std::size_t next = 0;
    for (const Way &w : ways) {
        SCOPED_TRACE(w.name);
        TVNTTreeNode *db = dbs[next++];
        EXPECT_EQ(w.tags(db), (std::vector<int>{2, 3, 5}));
        EXPECT_TRUE(made(db));
        EXPECT_EQ(db->Child(1)->Parent(), db);
        EXPECT_EQ(model.IndexOf(db->Child(1)).row(), 1);
        EXPECT_TRUE(db->Child(1)->HasChildrenMark());
    }
    // Gone with the server, those never asked for are never made.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    TVNTTreeNode *unasked = dbs[next];
    model.DeleteChildren(unasked);
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(unasked->ChildCount(), 0);
    EXPECT_FALSE(model.hasChildren(model.IndexOf(unasked)));
    model.DeleteChildren(top);
    EXPECT_EQ(top->ChildCount(), 0);
}

// Nodes added by nothing but their tags (a server's thousands of databases): one
// notice, nothing made; a node's data is made when it is looked at, its children
// (by tag, too) when they are, and a child's data may read its parent's, made then.
TEST(TreeModel, NodesByTagAloneGetTheirDataAndChildrenWhenLookedAt)
{
    // No model tester here: it walks every row it hears of, and so makes them all.
    TVNTTreeModel model;
    std::vector<std::pair<TVNTTreeNode *, int>> made;
    TVNTTreeNode *top = model.AddNode(nullptr, "server", info("server"));
    model.MakeData = [&](TVNTTreeNode *node, int tag) {
        made.emplace_back(node, tag);
        const std::string above = node->Parent() == top ? "db" : node->Parent()->NodeData()->Caption() + "/f";
        return info(above + std::to_string(tag));
    };
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.AddTaggedNodes(top, 1, 5, {2, 3}, true);
    model.AddTaggedNodes(top, 6, 0, {2, 3}, true);
    EXPECT_EQ(inserted.count(), 1);
    ASSERT_EQ(top->ChildCount(), 5);
    const QModelIndex topIndex = model.IndexOf(top);
    for (int d = 0; d < 5; ++d) {
        auto *db = static_cast<TVNTQtTreeNode *>(top->Child(d));
        EXPECT_EQ(db->DataTag(), d + 1);
        EXPECT_EQ(db->MadeData(), nullptr);
        EXPECT_EQ(model.IndexOf(db).row(), d);
        EXPECT_TRUE(model.hasChildren(model.IndexOf(db)));
        EXPECT_FALSE(db->ChildrenMade());
    }
    EXPECT_TRUE(made.empty());

    // The view asks the caption of the fourth: that one is made, bound to its node.
    EXPECT_EQ(model.data(model.index(3, 0, topIndex), Qt::DisplayRole).toString(), QStringLiteral("db4"));
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], std::make_pair(top->Child(3), 4));
    EXPECT_EQ(top->Child(3)->NodeData()->Node, top->Child(3));
    EXPECT_EQ(top->Child(3)->NodeData()->Tree, &model);

    // A folder of the second, looked at first, makes its database's data on the way.
    TVNTTreeNode *second = top->Child(1);
    ASSERT_EQ(second->ChildCount(), 2);
    EXPECT_EQ(second->Child(1)->NodeData()->Caption(), "db2/f3");
    EXPECT_EQ(made.size(), 3u);
    EXPECT_TRUE(second->Child(1)->HasChildrenMark());

    // Gone with the server, those never looked at are never made.
    model.DeleteChildren(top);
    EXPECT_EQ(top->ChildCount(), 0);
    EXPECT_EQ(made.size(), 3u);
}
