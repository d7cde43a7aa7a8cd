/*
 * Passes nulls on: what NodeRecord returns may go straight into RecordState, RecordValue or
 * LoadedName, which answer a null record with an empty value.
 */
#include "core/VNTEditorTree.h"

namespace vnt {

IVNTDetailData *NodeRecord(TVNTTreeNode *node)
{
    TCustomNodeInfo *info = GetNodeInfo(node);
    return info ? info->Data.get() : nullptr;
}

char RecordState(IVNTDetailData *record) { return record ? record->GetZustand() : '\0'; }

std::vector<TVNTTreeNode *> FolderChildren(TVNTTreeNode *folder)
{
    std::vector<TVNTTreeNode *> r;
    if (folder)
        for (int i = 0; i < folder->ChildCount(); ++i)
            r.push_back(folder->Child(i));
    return r;
}

std::string RecordValue(IVNTDetailData *record, const char *entry)
{
    return record ? record->GetValueByName(entry) : std::string();
}

// The old name counts only if it isn't empty, so an edited entry without one yields its current
// value.
std::string LoadedName(IVNTDetailData *record, const char *entry)
{
    if (record && record->GetModified(entry) && !record->GetOldName().empty())
        return record->GetOldName();
    return RecordValue(record, entry);
}

} // namespace vnt
