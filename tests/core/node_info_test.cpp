// Tree-node data: setters that fire only on change, the expand button of unread
// nodes, Assign, and sibling walks that leave the has-children mark alone.
#include "core/VNTDetailData.h"
#include "core/VNTNodeInfo.h"
#include "core/VNTObjFactory.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vnt;

namespace {

struct FakeTree;

struct FakeNode : TVNTTreeNode {
    FakeTree *tree = nullptr;
    TCustomNodeInfo *data = nullptr;
    FakeNode *parent = nullptr;
    std::vector<FakeNode *> children;
    bool mark = false;
    std::string caption;
    int image = -1;

    TVNTTreeView *TreeView() const override;
    TCustomNodeInfo *NodeData() const override { return data; }
    TVNTTreeNode *Parent() const override { return parent; }
    int ChildCount() const override { return int(children.size()); }
    TVNTTreeNode *Child(int i) const override { return children[std::size_t(i)]; }
    FakeNode *Step(int delta) const
    {
        if (!parent)
            return nullptr;
        auto &s = parent->children;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (s[i] == this) {
                const long j = long(i) + delta;
                return j >= 0 && j < long(s.size()) ? s[std::size_t(j)] : nullptr;
            }
        return nullptr;
    }
    // Stepping clears the mark, as the platform's tree did.
    TVNTTreeNode *NextSiblingNode() const override
    {
        const_cast<FakeNode *>(this)->mark = false;
        return Step(1);
    }
    TVNTTreeNode *PrevSiblingNode() const override
    {
        const_cast<FakeNode *>(this)->mark = false;
        return Step(-1);
    }
    bool HasChildrenMark() const override { return mark; }
    void SetHasChildrenMark(bool on) override { mark = on; }
    void SetCaption(const std::string &c) override { caption = c; }
    void SetImage(int i) override { image = i; }
};

struct FakeTree : TVNTTreeView {
    std::vector<TVNTTreeNode *> repainted;
    void RepaintNode(TVNTTreeNode *node) override { repainted.push_back(node); }
    TVNTTreeNode *AddNode(TVNTTreeNode *, const std::string &, std::unique_ptr<TCustomNodeInfo>) override
    {
        return nullptr;
    }
    void DeleteNode(TVNTTreeNode *) override {}
    void Clear() override {}
    int TopCount() const override { return 0; }
    TVNTTreeNode *Top(int) const override { return nullptr; }
};

TVNTTreeView *FakeNode::TreeView() const { return tree; }

} // namespace

TEST(NodeInfoTest, StatusFiresOnlyOnABoundChangedNodeWithIdAndType)
{
    struct Case {
        const char *name;
        bool bound;
        int objId;
        const char *objType;
        const char *first;  // status set before
        const char *second; // status set then
        int fired;
    } cases[] = {
        {"unchanged text", true, 5, "T", "I", "I", 0},
        {"changed, no type letter", true, 5, "", "I", "U", 0},
        {"changed, no id", true, 0, "T", "I", "U", 0},
        {"changed, unbound", false, 5, "T", "I", "U", 0},
        {"changed on a full node", true, 5, "T", "I", "U", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeTree tree;
        FakeNode node;
        node.tree = &tree;
        TCustomNodeInfo info;
        info.SetSTATUS(c.first);
        if (c.bound) {
            info.Tree = &tree;
            info.Node = &node;
        }
        info.ObjId = c.objId;
        info.ObjType = c.objType;
        int fired = 0;
        info.OnStatusChange = [&](TCustomNodeInfo *n) {
            EXPECT_EQ(n, &info);
            ++fired;
        };
        info.SetSTATUS(c.second);
        EXPECT_EQ(info.STATUS(), c.second);
        EXPECT_EQ(fired, c.fired);
    }
}

TEST(NodeInfoTest, LoadedSetsTheExpandButtonOnlyWithoutChildNodes)
{
    FakeTree tree;
    FakeNode node, child;
    node.tree = &tree;
    TCustomNodeInfo info;
    info.Tree = &tree;
    info.Node = &node;
    info.SetLoaded(true);
    EXPECT_FALSE(node.mark);
    info.SetLoaded(false);
    EXPECT_TRUE(node.mark); // an unread node shows an expand button

    node.children.push_back(&child);
    node.mark = false;
    info.SetLoaded(true);
    info.SetLoaded(false);
    EXPECT_FALSE(node.mark); // only the flag changed
    EXPECT_FALSE(info.Loaded());
}

TEST(NodeInfoTest, CaptionAndImageRepaintOnlyWhenChangedAndBound)
{
    FakeTree tree;
    FakeNode node;
    node.tree = &tree;
    TCustomNodeInfo info;
    info.SetCaption("unbound");
    EXPECT_TRUE(tree.repainted.empty());
    info.Tree = &tree;
    info.Node = &node;
    info.SetCaption("unbound");
    EXPECT_TRUE(tree.repainted.empty());
    info.SetCaption("orders");
    info.SetImage(4);
    info.SetImage(4);
    EXPECT_EQ(tree.repainted.size(), 2u);
    EXPECT_EQ(node.caption, "orders");
    EXPECT_EQ(node.image, 4);
}

TEST(NodeInfoTest, AssignCopiesTheValuesButNotTheBinding)
{
    FakeTree tree;
    FakeNode node;
    node.tree = &tree;
    TCustomNodeInfo src;
    src.SetCaption("items");
    src.ObjId = 9;
    src.ObjType = "T";
    src.Position = 1;
    src.Mode = 2;
    src.Expanded = true;
    src.SetImage(3);
    src.OrgPosition = 4;
    src.SetSTATUS("U");
    src.SetLoaded(true);

    TCustomNodeInfo dst;
    dst.Tree = &tree;
    dst.Node = &node;
    int fired = 0;
    dst.OnStatusChange = [&](TCustomNodeInfo *) { ++fired; };
    dst.Assign(src);
    EXPECT_EQ(dst.Caption(), "items");
    EXPECT_EQ(dst.ObjId, 9);
    EXPECT_EQ(dst.ObjType, "T");
    EXPECT_EQ(dst.Position, 1);
    EXPECT_EQ(dst.Mode, 2);
    EXPECT_TRUE(dst.Expanded);
    EXPECT_EQ(dst.Image(), 3);
    EXPECT_EQ(dst.OrgPosition, 4);
    EXPECT_EQ(dst.STATUS(), "U");
    EXPECT_TRUE(dst.Loaded());
    EXPECT_EQ(fired, 1); // the status went through its setter after id and type
    EXPECT_EQ(dst.Tree, &tree);
    EXPECT_EQ(dst.Node, &node);
    EXPECT_EQ(tree.repainted.back(), &node);
}

TEST(NodeInfoTest, NodeInfoOfTreelessNodesAndSiblingWalks)
{
    FakeTree tree;
    FakeNode parent, a, b;
    for (FakeNode *n : {&parent, &a, &b})
        n->tree = &tree;
    a.parent = b.parent = &parent;
    parent.children = {&a, &b};
    TCustomNodeInfo info;
    a.data = &info;
    EXPECT_EQ(GetNodeInfo(&a), &info);
    a.tree = nullptr;
    EXPECT_EQ(GetNodeInfo(&a), nullptr);
    EXPECT_EQ(GetNodeInfo(nullptr), nullptr);

    a.mark = true;
    b.mark = true;
    EXPECT_EQ(NextSibling(&a), &b);
    EXPECT_EQ(NextSibling(&b), nullptr);
    EXPECT_EQ(PrevSibling(&b), &a);
    EXPECT_EQ(PrevSibling(&a), nullptr);
    EXPECT_TRUE(a.mark);
    EXPECT_TRUE(b.mark);
}

TEST(NodeInfoTest, DestructionReleasesTheRecord)
{
    RegisterDetailDataService();
    auto record = VNTGetInterface<IVNTDetailData>();
    ASSERT_TRUE(record);
    const int before = record->GetRefCount();
    {
        TCustomNodeInfo info;
        info.Data = record;
        EXPECT_EQ(record->GetRefCount(), before + 1);
    }
    EXPECT_EQ(record->GetRefCount(), before);
}
