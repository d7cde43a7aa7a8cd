#pragma once
// Reading the table editor's tree of property records, as the engines' script
// builders do: the record a node carries, its state, the children of a folder,
// an entry's value and the name a record had when it was loaded.
#include "core/VNTNodeInfo.h"

#include <string>
#include <vector>

namespace vnt {

// The record of a node; null for a node without data.
IVNTDetailData *NodeRecord(TVNTTreeNode *node);
// The record's state letter; '\0' without a record.
char RecordState(IVNTDetailData *record);
// The children of a folder in tree order; none for a null folder.
std::vector<TVNTTreeNode *> FolderChildren(TVNTTreeNode *folder);
// An entry's value; empty without a record.
std::string RecordValue(IVNTDetailData *record, const char *entry);
// The name a record had when it was loaded, when its name entry was edited;
// otherwise the entry's value.
std::string LoadedName(IVNTDetailData *record, const char *entry);
// Empty or "0": an optional number that is not set.
inline bool EmptyOrZero(const std::string &text) { return text.empty() || text == "0"; }

} // namespace vnt
