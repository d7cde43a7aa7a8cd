#pragma once
// A MySQL connection through the DB manager on a database of its own filled with
// every object kind, including names holding a backquote, a quote and a blank;
// and a small tree for the table editor's records.
#include "core/VNTDBManager.h"
#include "core/VNTNodeInfo.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vnt::test {

class MemTree;

class MemNode : public TVNTTreeNode {
public:
    MemTree *tree = nullptr;
    MemNode *parent = nullptr;
    std::vector<std::unique_ptr<MemNode>> children;
    std::unique_ptr<TCustomNodeInfo> data;
    std::string caption;
    bool mark = false;

    TVNTTreeView *TreeView() const override;
    TCustomNodeInfo *NodeData() const override { return data.get(); }
    TVNTTreeNode *Parent() const override { return parent; }
    int ChildCount() const override { return static_cast<int>(children.size()); }
    TVNTTreeNode *Child(int i) const override { return children[static_cast<size_t>(i)].get(); }
    TVNTTreeNode *NextSiblingNode() const override;
    TVNTTreeNode *PrevSiblingNode() const override;
    bool HasChildrenMark() const override { return mark; }
    void SetHasChildrenMark(bool on) override { mark = on; }
    void SetCaption(const std::string &c) override { caption = c; }
    void SetImage(int) override {}
};

class MemTree : public TVNTTreeView {
public:
    std::vector<std::unique_ptr<MemNode>> tops;
    void RepaintNode(TVNTTreeNode *) override {}
    TVNTTreeNode *AddNode(TVNTTreeNode *parent, const std::string &caption,
                          std::unique_ptr<TCustomNodeInfo> data) override;
    void DeleteNode(TVNTTreeNode *) override {}
    void Clear() override { tops.clear(); }
    int TopCount() const override { return static_cast<int>(tops.size()); }
    TVNTTreeNode *Top(int i) const override { return tops[static_cast<size_t>(i)].get(); }

    // The table editor's layout: a root with the folders indexes, columns, constraints.
    TVNTTreeNode *Root() const { return Top(0); }
    TVNTTreeNode *Folder(int i) const { return Root()->Child(i); }
    void MakeEditor();
};

class MySqlCatalogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A connected connection on the fixture database (made once per test).
    Ref<IVNTConnection> conn;
    Ref<IVNTConnectionMeta> meta;
    std::string db;
    // A second, empty database for round trips (dropped at the end).
    std::string OtherDatabase();
    void Exec(const std::string &sql);
    // The first value of a query's first row.
    std::string Value(const std::string &sql);
    // The whole result of a query.
    TData Rows(const std::string &sql);
    static std::vector<std::string> Lines(const TStringList &list);

    std::optional<MariaDbServer> server;
    Ref<TVNTDBManager> manager;
    std::vector<std::string> dropAtEnd;
};

} // namespace vnt::test
