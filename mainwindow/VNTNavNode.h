#pragma once
// The navigator's node records: levels, kind flags, object type codes and the
// folders a database gets from what its engine offers.
#include "core/VNTNodeInfo.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnectionMeta.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vnt {

// Kind flags of navigator nodes; bit 31 marks system objects and their folders.
enum : std::uint32_t {
    nkRoot = 0x10000,
    nkServer = 0x20000,
    nkDatabase = 0x40000,
    nkTablesFolder = 0x80000,
    nkTable = 0x100000,
    nkSysTablesFolder = 0x80080000,
    nkSysTable = 0x80100000,
    nkViewsFolder = 0x20000000,
    nkView = 0x40000000,
    nkSysViewsFolder = 0xA0000000,
    nkSysView = 0xC0000000,
    nkSynonymsFolder = 0x1000,
    nkSynonym = 0x800,
    nkProceduresFolder = 0x200000,
    nkProcedure = 0x400000,
    nkSysProceduresFolder = 0x80200000,
    nkSysProcedure = 0x80400000,
    nkFunctionsFolder = 0x800000,
    nkFunction = 0x1000000,
    nkSysFunctionsFolder = 0x80800000,
    nkSysFunction = 0x81000000,
    nkTriggersFolder = 0x2000000,
    nkTrigger = 0x4000000,
    nkSequencesFolder = 0x8000000,
    nkSequence = 0x10000000,
    nkEnginesFolder = 0x100,
    nkEngine = 0x80,
    nkEventsFolder = 0x40,
    nkEvent = 0x20,
    nkPluginsFolder = 0x10,
    nkPlugin = 0x8,
    nkSystemBit = 0x80000000,
};

// Node levels below the tree's invisible top.
enum : int { nlRoot = 0, nlServer = 1, nlDatabase = 2, nlFolder = 3, nlObject = 4, nlTrigger = 5 };

// Overlay images: properties loading, debug version, both.
enum : int { oiLoading = 21, oiDebug = 22, oiLoadingDebug = 23 };

// The databases a server's last listing gave: a database node of the listing holds
// nothing but its place here until its record is first asked for.
struct TListedDatabases {
    TStringList Lines; // as the server gave them
    // The tree's order as places in Lines; empty where the server gave name order.
    std::vector<int> Order;
    int Count() const { return Lines.Count(); }
    const std::string &Line(int place) const { return Lines[Order.empty() ? place : Order[std::size_t(place)]]; }
};

// The data of one navigator node.
class TNodeInfo : public TCustomNodeInfo {
public:
    int DefIndex = -1;
    std::uint32_t Kind = 0;
    std::string Owner;
    std::string Host;
    std::string DefName;
    std::string Database;
    std::string ObjName;
    std::string Suffix;
    std::string TrigTable;
    bool Debug = false;
    // A folder (or a table, for its triggers) whose objects were listed since it was
    // made or emptied; a reported new object joins only such a one.
    bool Listed = false;
    // Checked for a compare (only while the navigator offers check boxes).
    bool Checked = false;
    // Set while the object loader completes the properties; the loader clears it
    // under the main window's lock while the tree may be painting it.
    std::atomic<bool> Loading{false};
    // A load of the current lines was queued (an object's load waits for its node
    // to be selected); cleared when the lines are built again.
    bool PropsQueued = false;
    // caption=value lines shown in the object inspector; written by the loader
    // under the main window's lock.
    TStringList Properties;
    // The number of the dependency tab's loads still running.
    int DepLoading = 0;
    // A server's: the listing its database nodes were made from; goes with them.
    std::unique_ptr<TListedDatabases> Databases;

    void ClearProperties() { Properties.Clear(); }
    // The overlay image by the loading and debug flags, or -1.
    int OverlayImage() const;
    // The dependency tab's lists: direction 0 what the object depends on, 1 what
    // depends on it; read and written under the main window's lock. Made at their
    // first load: a server's thousands of databases never show them.
    const TStringList &DependList(int direction) const;
    TStringList &DependListToFill(int direction);

private:
    std::unique_ptr<std::array<TStringList, 2>> m_depends;
};

// A queued tree request: a node to add, drop, rename or select. For a rename
// ParentName carries the new name.
struct TNodeObj {
    int Level = 0;
    std::string DefName, Database, ParentName, ObjName;
    int ObjType = 0;
    int ObjId = 0;
    bool Expand = false;
};

// One folder a database node gets.
struct TFolderKind {
    std::uint32_t FolderKind;
    std::uint32_t ObjectKind;
    int Image;
    int CaptionId;
    TVNTObjectKind Offered;
    int ObjType;
};
// In the order the folders are made.
const std::vector<TFolderKind> &FolderKinds();
// The folder entry of a folder's or object's kind, or null.
const TFolderKind *FolderOfKind(std::uint32_t kind);

// The small object type code of a kind (0 for root, server, database and others).
int ObjTypeOf(std::uint32_t kind);

// One catalogue entry split into owner, name, routine suffix and trigger table.
struct TCatalogueEntry {
    std::string Owner, Name, Suffix, TrigTable;
};
TCatalogueEntry SplitCatalogueEntry(const std::string &entry, bool routine, bool trigger);
// The caption an object shows: its name, or in owner view owner "." name (and
// the suffix where the kind shows it) unless the owner is empty or two quotes.
std::string NodeCaption(const TNodeInfo &n, bool ownerView, bool withSuffix);

// Loader kind key of an object kind ("Tabelle", "View", ...), empty when the kind
// is not loaded in the background.
std::string LoadKindKey(std::uint32_t kind);
// The kind queued for the loader and the id caption's text id of an object kind.
std::uint32_t LoadKindOf(std::uint32_t kind);
int IdCaptionOf(std::uint32_t kind);

} // namespace vnt
