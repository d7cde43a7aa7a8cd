/*
 * Maps the kind flags of navigator nodes to folder entries, type codes, loader keys and caption
 * ids, and turns catalogue entries into name parts and captions. One static folder table answers
 * the folder and type code lookups. The loader key and the id caption both go through LoadKindOf
 * first, so a system object gets the same answer as its ordinary counterpart. The node's
 * dependency lists are created on first fill and read as empty until then.
 */
#include "mainwindow/VNTNavNode.h"

#include "core/VNTTools.h"

namespace vnt {

int TNodeInfo::OverlayImage() const
{
    // The combined case must come first, or a loading debug object would show only the loading
    // image.
    if (Loading && Debug)
        return oiLoadingDebug;
    if (Loading)
        return oiLoading;
    if (Debug)
        return oiDebug;
    return -1;
}

const TStringList &TNodeInfo::DependList(int direction) const
{
    // Reading never allocates: until the first fill every node returns this one shared empty list,
    // so a reference taken before then does not show lines filled in later.
    static const TStringList none;
    return m_depends ? (*m_depends)[direction == 0 ? 0 : 1] : none;
}

TStringList &TNodeInfo::DependListToFill(int direction)
{
    // Both directions are created together, and a list that already exists is returned with its
    // lines still in it.
    if (!m_depends)
        m_depends = std::make_unique<std::array<TStringList, 2>>();
    return (*m_depends)[direction == 0 ? 0 : 1];
}

const std::vector<TFolderKind> &FolderKinds()
{
    using K = TVNTObjectKind;
    // Built once and never changed, so the pointers FolderOfKind hands out stay valid. System rows
    // repeat the type code of their ordinary row.
    static const std::vector<TFolderKind> kFolders = {
        {nkTablesFolder, nkTable, 9, 4000, K::Tables, 1},
        {nkSysTablesFolder, nkSysTable, 13, 4263, K::SysTables, 1},
        {nkViewsFolder, nkView, 4, 4262, K::Views, 11},
        {nkSysViewsFolder, nkSysView, 16, 4266, K::SysViews, 11},
        {nkSynonymsFolder, nkSynonym, 17, 4267, K::Synonyms, 13},
        {nkProceduresFolder, nkProcedure, 6, 4002, K::Procedures, 5},
        {nkSysProceduresFolder, nkSysProcedure, 15, 4265, K::SysProcedures, 5},
        {nkFunctionsFolder, nkFunction, 5, 4001, K::Functions, 3},
        {nkSysFunctionsFolder, nkSysFunction, 14, 4264, K::SysFunctions, 3},
        {nkTriggersFolder, nkTrigger, 7, 4003, K::Triggers, 7},
        {nkSequencesFolder, nkSequence, 8, 4004, K::Sequences, 9},
        {nkEnginesFolder, nkEngine, 20, 4277, K::Engines, 17},
        {nkEventsFolder, nkEvent, 19, 4278, K::Events, 18},
        {nkPluginsFolder, nkPlugin, 18, 4279, K::Plugins, 19},
    };
    return kFolders;
}

const TFolderKind *FolderOfKind(std::uint32_t kind)
{
    // Kinds are compared whole, system bit included: nkTable and nkSysTable find different rows,
    // though ObjTypeOf gives 1 for both.
    for (const auto &f : FolderKinds())
        if (f.FolderKind == kind || f.ObjectKind == kind)
            return &f;
    return nullptr;
}

int ObjTypeOf(std::uint32_t kind)
{
    const TFolderKind *f = FolderOfKind(kind);
    return f ? f->ObjType : 0;
}

TCatalogueEntry SplitCatalogueEntry(const std::string &entry, bool routine, bool trigger)
{
    TCatalogueEntry e;
    std::string object = entry;
    if (trigger) {
        // The table follows the last ':' outside quotes: a trigger or table name
        // holding ':' comes quoted.
        const auto colon = LastOutsideQuotes(entry, ':');
        // With no such colon the table stays empty and the whole entry is split; `joe.trg:orders`
        // gives owner joe, name trg and table orders.
        if (colon != std::string::npos) {
            object = entry.substr(0, colon);
            e.TrigTable = UnquoteEntryPart(entry.substr(colon + 1));
        }
    }
    // Everything after the owner is the name: a table `a.b` is not table `a`.
    SplitAtFirst(".", object, e.Owner, e.Name);
    if (trigger)
        e.Name = UnquoteEntryPart(e.Name);
    if (routine) {
        const auto paren = e.Name.find('(');
        if (paren != std::string::npos)
            e.Name.resize(paren);
        // The suffix comes from the uncut object text, as the name has just lost it:
        // `joe.calc(int)` gives name calc and suffix (int).
        const auto full = object.find('(');
        if (full != std::string::npos)
            e.Suffix = object.substr(full);
    }
    return e;
}

std::string NodeCaption(const TNodeInfo &n, bool ownerView, bool withSuffix)
{
    const bool plainOwner = n.Owner.empty() || n.Owner == "\"\"" || n.Owner == "''";
    // Without an owner the suffix is left out too, even when withSuffix is set.
    if (!ownerView || plainOwner)
        return n.ObjName;
    return n.Owner + "." + n.ObjName + (withSuffix ? n.Suffix : std::string());
}

std::uint32_t LoadKindOf(std::uint32_t kind)
{
    switch (kind) {
    case nkTable:
    case nkSysTable:
        return nkTable;
    case nkView:
    case nkSysView:
        return nkView;
    case nkProcedure:
    case nkSysProcedure:
        return nkProcedure;
    case nkFunction:
    case nkSysFunction:
        return nkFunction;
    case nkSynonym:
    case nkTrigger:
    case nkSequence:
    case nkEngine:
    case nkEvent:
    case nkPlugin:
    // A server passes through as its own kind, yet LoadKindKey and IdCaptionOf have no case for it
    // and return empty and 0.
    case nkServer:
        return kind;
    default:
        return 0;
    }
}

std::string LoadKindKey(std::uint32_t kind)
{
    switch (LoadKindOf(kind)) {
    case nkTable: return kind::Tabelle;
    case nkView: return kind::View;
    case nkSynonym: return kind::Synonym;
    case nkProcedure: return kind::ProcProc;
    case nkFunction: return kind::FuncProc;
    case nkTrigger: return kind::Trigger;
    case nkSequence: return kind::Sequence;
    case nkEngine: return kind::DBEngine;
    case nkEvent: return kind::DBEvent;
    case nkPlugin: return kind::DBPlugIn;
    default: return {};
    }
}

int IdCaptionOf(std::uint32_t kind)
{
    switch (LoadKindOf(kind)) {
    case nkTable:
    case nkView: return 4320;
    case nkSynonym: return 132;
    case nkProcedure: return 4321;
    case nkFunction: return 103;
    case nkTrigger: return 4322;
    case nkSequence: return 4324;
    case nkEngine: return 191;
    case nkEvent: return 193;
    case nkPlugin: return 194;
    default: return 0;
    }
}

} // namespace vnt
