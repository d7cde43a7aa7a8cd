// The tree model's batch of nodes with their children: every node bound to its
// data, in its place, found again through the model's indexes, and the views told
// once for the whole batch.
#include "ui/VNTTreeModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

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
