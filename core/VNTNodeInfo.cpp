#include "core/VNTNodeInfo.h"

namespace vnt {

TCustomNodeInfo::~TCustomNodeInfo() { FreeData(Data); }

void TCustomNodeInfo::Repaint()
{
    if (Bound())
        Tree->RepaintNode(Node);
}

void TCustomNodeInfo::SetCaption(const std::string &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    if (Bound())
        Node->SetCaption(caption);
    Repaint();
}

void TCustomNodeInfo::SetImage(int image)
{
    if (image == m_image)
        return;
    m_image = image;
    if (Bound())
        Node->SetImage(image);
    Repaint();
}

void TCustomNodeInfo::SetLoaded(bool loaded)
{
    if (loaded == m_loaded)
        return;
    m_loaded = loaded;
    if (Bound() && Node->ChildCount() == 0)
        Node->SetHasChildrenMark(!loaded);
}

void TCustomNodeInfo::SetSTATUS(const std::string &status)
{
    if (status == m_status)
        return;
    m_status = status;
    if (Bound() && ObjId != 0 && !ObjType.empty() && OnStatusChange)
        OnStatusChange(this);
}

void TCustomNodeInfo::Assign(const TCustomNodeInfo &source)
{
    SetCaption(source.m_caption);
    ObjId = source.ObjId;
    ObjType = source.ObjType;
    Position = source.Position;
    Mode = source.Mode;
    Expanded = source.Expanded;
    SetImage(source.m_image);
    OrgPosition = source.OrgPosition;
    SetSTATUS(source.m_status);
    SetLoaded(source.m_loaded);
    Repaint();
}

TCustomNodeInfo *GetNodeInfo(TVNTTreeNode *node)
{
    if (!node || !node->TreeView())
        return nullptr;
    return node->NodeData();
}

TVNTTreeNode *NextSibling(TVNTTreeNode *node)
{
    if (!node)
        return nullptr;
    const bool mark = node->HasChildrenMark();
    TVNTTreeNode *next = node->NextSiblingNode();
    node->SetHasChildrenMark(mark);
    return next;
}

TVNTTreeNode *PrevSibling(TVNTTreeNode *node)
{
    if (!node)
        return nullptr;
    const bool mark = node->HasChildrenMark();
    TVNTTreeNode *prev = node->PrevSiblingNode();
    node->SetHasChildrenMark(mark);
    return prev;
}

TVNTTreeNode *AddDetailNode(TVNTTreeView *tree, TVNTTreeNode *folder, const std::string &caption, const char *type,
                            int number, int row, Ref<IVNTDetailData> record)
{
    auto info = std::make_unique<TCustomNodeInfo>();
    info->SetCaption(caption);
    info->ObjType = type;
    info->Expanded = false;
    info->Position = number;
    info->ObjId = row;
    info->Mode = type == std::string("E") ? 2 : 1;
    info->SetLoaded(true);
    info->SetSTATUS("I");
    info->Data = std::move(record);
    TVNTTreeNode *node = tree->AddNode(folder, caption, std::move(info));
    if (TCustomNodeInfo *f = GetNodeInfo(folder))
        f->SetLoaded(true);
    return node;
}

} // namespace vnt
