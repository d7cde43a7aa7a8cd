/*
 * Gives the main window its two table actions and keeps the navigator tree in step with what the
 * table editors do. An edit first searches the open child windows for one that already shows the
 * focused table and raises it; failing that, a new editor is told its place and connection and
 * then shown. The editor reports back through two callbacks: one adds a node for a table just
 * made, the other gives the nodes of a changed table their new id and properties.
 */
#include "tools/VNTTableTools.h"

#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/VNTIntfDB.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "tools/VNTTableEditor.h"

#include <QAction>
#include <QPointer>

#include <functional>
#include <mutex>
#include <vector>

namespace vnt {

namespace {

constexpr const char *kInstalledProperty = "vntTableEditorActions";
constexpr int kTableType = 1;

// After a send the table can be another object (a rebuild gives it a new id, other
// columns, another size): its nodes take the id the catalogue gives now and read
// their properties again, and the pane shows them.
void RefreshTableNodes(TfrmMain &main, const std::string &def, const std::string &db, const std::string &owner,
                       const std::string &name, const std::string &qualified)
{
    TVNTTreeNode *database = main.FindNode(nlDatabase, def, db, std::string(), 0, 0);
    Ref<IVNTConnection> conn = database ? main.CurConnection(database) : nullptr;
    if (!conn || !conn->GetConnected() || !main.UseDB(database))
        return;
    // The id is looked up by the qualified name, so a namesake of another owner is not picked up.
    // A failed lookup leaves 0, and the nodes then keep the id they had but still read their
    // properties again.
    int id = 0;
    if (conn->GetObjID(kind::Tabelle, qualified, id) != 0)
        id = 0;
    std::vector<TVNTTreeNode *> nodes;
    // Depth-first search for nodes at object level that show this table; one table may be listed
    // in more than one place. A match is not searched further. An empty owner accepts a table of
    // any owner, otherwise the node's own owner must be equal.
    std::function<void(TVNTTreeNode *)> walk = [&](TVNTTreeNode *n) {
        for (int i = 0; i < n->ChildCount(); ++i) {
            TVNTTreeNode *c = n->Child(i);
            TNodeInfo *rec = TfrmMain::NodeInfo(c);
            if (rec && TfrmMain::Level(c) == nlObject && ObjTypeOf(rec->Kind) == kTableType &&
                SameTextA(rec->ObjName, name) && (owner.empty() || main.StatementOwner(c) == owner))
                nodes.push_back(c);
            else
                walk(c);
        }
    };
    walk(database);
    for (TVNTTreeNode *node : nodes) {
        TNodeInfo *rec = TfrmMain::NodeInfo(node);
        if (id > 0) {
            // The lock covers just the write of the id and is released before the properties are
            // read.
            std::lock_guard<std::recursive_mutex> l(main.Lock());
            rec->ObjId = id;
        }
        main.InitNodeProperties(*rec, true);
        if (node == main.FocusedNode())
            main.RefreshObi();
    }
}

TfrmTabelle *OpenEditor(TfrmMain &main, TVNTTreeNode *node, const std::string &table, const std::string &owner)
{
    TNodeInfo *rec = TfrmMain::NodeInfo(node);
    Ref<IVNTConnection> conn = main.CurConnection(node);
    if (!rec || !conn || !conn->GetConnected() || !main.UseDB(node))
        return nullptr;
    auto *w = vntCreateForm<TfrmTabelle>();
    // The editor reads and changes the owner's table the node shows, not a namesake.
    w->SetPlace(rec->DefName, rec->Database, owner);
    w->SetConn(conn);
    // A table made here appears in the navigator's tables folder (when it is listed).
    QPointer<TfrmMain> window(&main);
    // The definition and database are copied into the callback because the editor can outlive the
    // node record they come from.
    w->OnTableMade = [window, def = rec->DefName, db = rec->Database](const std::string &name) {
        if (window)
            window->AddNode(nlObject, def, db, std::string(), name, kTableType, 0, false);
    };
    w->OnTableSent = [window, def = rec->DefName, db = rec->Database, owner](const std::string &name,
                                                                          const std::string &qualified) {
        if (window)
            RefreshTableNodes(*window, def, db, owner, name, qualified);
    };
    // ShowAfterCreate may destroy the window when the table cannot be read. The guarded pointer
    // turns null then, so the return below hands out null rather than a dangling pointer.
    QPointer<TfrmTabelle> alive(w);
    // A table that cannot be read closes its window again.
    w->ShowAfterCreate(QString::fromStdString(table));
    return alive && w->isVisible() ? w : nullptr;
}

} // namespace

TfrmTabelle *FindTableEditor(const std::string &definition, const std::string &database, const std::string &table,
                             const std::string &owner)
{
    TdmChild &children = TdmChild::Instance();
    for (int i = 0; i < children.GetChildCount(); ++i)
        if (auto *e = dynamic_cast<TfrmTabelle *>(children.GetChild(i)))
            if (e->ShowsTable(definition, database, table, owner))
                return e;
    return nullptr;
}

TfrmTabelle *CreateTable(TfrmMain &main)
{
    TVNTTreeNode *node = main.FocusedNode();
    TNodeInfo *rec = TfrmMain::NodeInfo(node);
    if (!rec || rec->Database.empty())
        return nullptr;
    // The empty table name is what makes the editor start a new table. The owner stays empty as
    // well, since a new table has none yet.
    return OpenEditor(main, node, std::string(), std::string());
}

TfrmTabelle *EditTable(TfrmMain &main)
{
    TVNTTreeNode *node = main.FocusedNode();
    TNodeInfo *rec = TfrmMain::NodeInfo(node);
    if (!rec || ObjTypeOf(rec->Kind) != kTableType || rec->ObjName.empty())
        return nullptr;
    // The owner is part of the search, so two tables of the same name under different owners get
    // an editor each.
    const std::string owner = main.StatementOwner(node);
    if (TfrmTabelle *open = FindTableEditor(rec->DefName, rec->Database, rec->ObjName, owner)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    return OpenEditor(main, node, rec->ObjName, owner);
}

void InstallTableEditorActions(TfrmMain &main)
{
    // A second call would connect the actions twice and one click would then run the handler
    // twice; the property on the window prevents that.
    if (main.property(kInstalledProperty).toBool())
        return;
    main.setProperty(kInstalledProperty, true);
    main.SetToolAvailable(main.actCreateTable, true);
    main.SetToolAvailable(main.actEditTable, true);
    QObject::connect(main.actCreateTable, &QAction::triggered, &main, [&main] { CreateTable(main); });
    QObject::connect(main.actEditTable, &QAction::triggered, &main, [&main] { EditTable(main); });
}

} // namespace vnt
