#pragma once
// The data attached to a node of a tree view, and the small abstract tree that
// core code (node data, engines filling the table editor) works on. The user
// interface's tree controls implement TVNTTreeView and TVNTTreeNode; core never
// sees a widget.
#include "core/interfaces/IVNTDetailData.h"

#include <functional>
#include <memory>
#include <string>

namespace vnt {

class TCustomNodeInfo;
class TVNTTreeNode;

class TVNTTreeView {
public:
    virtual void RepaintNode(TVNTTreeNode *node) = 0;
    // Appends a node below `parent` (null: a top-level node) carrying `data`, which
    // the tree then owns; the data's Tree and Node are set to the new node.
    virtual TVNTTreeNode *AddNode(TVNTTreeNode *parent, const std::string &caption,
                                  std::unique_ptr<TCustomNodeInfo> data) = 0;
    // Removes a node with its children and their data.
    virtual void DeleteNode(TVNTTreeNode *node) = 0;
    virtual void Clear() = 0;
    virtual int TopCount() const = 0;
    virtual TVNTTreeNode *Top(int index) const = 0;

protected:
    ~TVNTTreeView() = default;
};

class TVNTTreeNode {
public:
    // The tree showing the node; null when it belongs to none.
    virtual TVNTTreeView *TreeView() const = 0;
    virtual TCustomNodeInfo *NodeData() const = 0;
    virtual TVNTTreeNode *Parent() const = 0;
    virtual int ChildCount() const = 0;
    virtual TVNTTreeNode *Child(int index) const = 0;
    // The neighbours on the same level, or null; prefer the free functions
    // NextSibling and PrevSibling, which leave the has-children mark alone.
    virtual TVNTTreeNode *NextSiblingNode() const = 0;
    virtual TVNTTreeNode *PrevSiblingNode() const = 0;
    // The expand button shown before any child is read.
    virtual bool HasChildrenMark() const = 0;
    virtual void SetHasChildrenMark(bool on) = 0;
    virtual void SetCaption(const std::string &caption) = 0;
    virtual void SetImage(int image) = 0;

protected:
    ~TVNTTreeNode() = default;
};

class TCustomNodeInfo {
public:
    using TStatusEvent = std::function<void(TCustomNodeInfo *node)>;

    TCustomNodeInfo() = default;
    TCustomNodeInfo(const TCustomNodeInfo &) = delete;
    TCustomNodeInfo &operator=(const TCustomNodeInfo &) = delete;
    // Releases Data with FreeData.
    virtual ~TCustomNodeInfo();

    TVNTTreeView *Tree = nullptr;
    TVNTTreeNode *Node = nullptr;
    // Kept for the owning window (the tree-detail form keeps the node's position in
    // tree order in OrgPosition and its level in Mode).
    int OrgPosition = 0;
    int Mode = 0;
    int Position = 0;
    int ObjId = 0;
    std::string ObjType; // one letter; empty means none
    bool Expanded = false;
    Ref<IVNTDetailData> Data;
    TStatusEvent OnStatusChange;

    const std::string &STATUS() const { return m_status; }
    const std::string &Caption() const { return m_caption; }
    int Image() const { return m_image; }
    bool Loaded() const { return m_loaded; }

    // Store only a changed value; a bound node is repainted.
    void SetCaption(const std::string &caption);
    void SetImage(int image);
    // A changed value; a bound node without child nodes shows an expand button
    // while it is not loaded.
    void SetLoaded(bool loaded);
    // A changed value; on a bound node with an id and a type letter OnStatusChange is told.
    void SetSTATUS(const std::string &status);

    // Copies Caption, ObjId, ObjType, Position, Mode, Expanded, Image, OrgPosition,
    // STATUS and Loaded (the four through their setters), then repaints the bound
    // node; Tree, Node, Data and OnStatusChange stay.
    virtual void Assign(const TCustomNodeInfo &source);

    bool Bound() const { return Tree && Node; }

private:
    void Repaint();

    std::string m_status;
    std::string m_caption;
    int m_image = 0;
    bool m_loaded = false;
};

// The node data of a tree node; null when the node belongs to no tree.
TCustomNodeInfo *GetNodeInfo(TVNTTreeNode *node);
// The neighbour on the same level, or null; the given node's has-children mark
// is the same afterwards.
TVNTTreeNode *NextSibling(TVNTTreeNode *node);
TVNTTreeNode *PrevSibling(TVNTTreeNode *node);
// A loaded node of the table editor's tree under `folder` carrying `record`: its
// kind letter ("E" column, level 2; others level 1), running number and row, state
// "I"; the folder is marked loaded.
TVNTTreeNode *AddDetailNode(TVNTTreeView *tree, TVNTTreeNode *folder, const std::string &caption, const char *type,
                            int number, int row, Ref<IVNTDetailData> record);

} // namespace vnt
