#pragma once
// The user management window's tree nodes, as its files share them: the role
// that holds an object's id, the account node with the key that names the
// account to the engine, and the info of a new node.

#include "core/VNTNodeInfo.h"

#include <Qt>

#include <memory>
#include <string>

namespace vnt::useradmin {

inline constexpr int kObjectRole = Qt::UserRole + 1;

// An account node: beside its caption the key that names the account to the
// engine and its place in FUserList; captions may repeat, keys do not.
class TAccountInfo : public TCustomNodeInfo {
public:
    std::string Key;
    int ListIndex = -1;
    // Known to be on the server (listed, copied or applied), not only in the window.
    bool OnServer = false;
};

inline TAccountInfo *AccountInfo(TVNTTreeNode *node)
{
    return node ? dynamic_cast<TAccountInfo *>(node->NodeData()) : nullptr;
}

inline std::unique_ptr<TCustomNodeInfo> NewInfo(const std::string &caption, int image, int objId, const std::string &status,
                                         const std::string &type = std::string())
{
    auto info = std::make_unique<TCustomNodeInfo>();
    info->SetCaption(caption);
    info->SetImage(image);
    info->ObjId = objId;
    info->SetSTATUS(status);
    info->ObjType = type;
    return info;
}

} // namespace vnt::useradmin
