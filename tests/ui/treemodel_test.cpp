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
