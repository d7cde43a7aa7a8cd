#pragma once
// What the DDL tracker of an editor frame reports to the main window: one record
// per object that an executed statement created, dropped or renamed, and how the
// navigator tree follows it.
#include "core/interfaces/VNTIntfDB.h"

#include <string>

namespace vnt {

struct TParseRec {
    Ref<IVNTDefinition> Definition;
    std::string Database;   // at most 64 characters
    int Kind = 0;           // the statement kind
    std::string ObjectName; // without qualifiers; at most 255 characters
    int ObjectId = 0;       // the engine's value, or the id of a created object
    std::string ServerName; // the definition's name; at most 255 characters
    std::string SecondName; // the new name of a rename, the table of a trigger; at most 64
};

enum class TTreeChange {
    None,
    AddNode,        // an object was created
    DropNode,       // an object was dropped
    RenameNode,     // ObjectName was renamed to SecondName
    SwitchDatabase, // ObjectName is the current database now
};

// How the tree follows a statement kind.
TTreeChange TreeChangeOf(int kind);
// The object kind key (kind::Tabelle, ...) of a statement kind; empty when none.
const char *ObjectKindOf(int kind);
// True for the kinds an editor frame hands to its DDL tracker.
bool IsTrackedKind(int kind);

} // namespace vnt
