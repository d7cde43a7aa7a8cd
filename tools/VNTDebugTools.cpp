#include "tools/VNTDebugTools.h"

#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "tools/VNTDebugger.h"
#include "tools/VNTServerSetup.h"
#include "tools/VNTTableTools.h"
#include "workbench/VNTSqlFrame.h"

#include <QAction>
#include <QTreeView>

namespace vnt {

namespace {

constexpr const char *kInstalledProperty = "vntDebuggerActions";

bool IsRoutineType(int objType)
{
    return objType == otFunction || objType == otProcedure || objType == otTrigger || objType == otEvent;
}

} // namespace

TfrmDebugger *FindDebugger(const std::string &defName, const std::string &database, const std::string &name, int id)
{
    TdmChild &children = TdmChild::Instance();
    for (int i = 0; i < children.GetChildCount(); ++i)
        if (auto *d = dynamic_cast<TfrmDebugger *>(children.GetChild(i)))
            if (d->ShowsObject(defName, database, name, id))
                return d;
    return nullptr;
}

void InstallDebuggerActions(TfrmMain &main)
{
    if (main.property(kInstalledProperty).toBool())
        return;
    main.setProperty(kInstalledProperty, true);
    main.SetToolAvailable(main.actServerSetup, true);
    QObject::connect(main.actServerSetup, &QAction::triggered, &main, [&main] { ServerSetup(main); });
    main.OnStartDebugger = [&main] { StartDebugger(main); };
    // The table editor's two actions come with the tools the program installs here.
    InstallTableEditorActions(main);
    main.SetPermission();
}

void ServerSetup(TfrmMain &main)
{
    TVNTTreeNode *node = main.FocusedNode();
    Ref<IVNTConnection> conn = main.CurConnection(node);
    if (!conn || !conn->GetConnected())
        return;
    // The repository goes into the database the user has selected.
    main.UseDB(node);
    auto *dlg = vntCreateForm<TfrmServerSetup>(&main);
    dlg->setModal(true);
    dlg->SetConn(conn);
    Prompter().ExecDialog(*dlg);
    dlg->Destroy();
    // Also after a failure: the repository may be half there or gone.
    if (TServerDefinitionV1 *def = main.CurDefinition(node)) {
        main.CheckRepository(def);
        main.ReadDebugRoutines(def);
    }
    main.SetPermission();
}

TfrmDebugger *StartDebugger(TfrmMain &main)
{
    TVNTTreeNode *node = main.FocusedNode();
    TNodeInfo *rec = TfrmMain::NodeInfo(node);
    const int objType = rec ? ObjTypeOf(rec->Kind) : 0;
    Ref<IVNTConnection> conn = main.CurConnection(node);
    if (!rec || !IsRoutineType(objType) || !conn || !conn->GetConnected())
        return nullptr;
    if (TfrmDebugger *open = FindDebugger(rec->DefName, rec->Database, rec->ObjName, rec->ObjId)) {
        open->show();
        open->raise();
        open->activateWindow();
        return open;
    }
    // The window clones the connection on the node's database.
    if (!main.UseDB(node))
        return nullptr;
    auto *w = vntCreateForm<TfrmDebugger>();
    w->SetObjectType(objType);
    w->SetConn(conn);
    w->OnDebugScript = [&main](TfrmDebugger *, const std::string &script) {
        if (TfraSql *fra = main.EditorTabs ? main.EditorTabs->CurFra() : nullptr)
            fra->ExecSql(script);
    };
    const std::string defName = rec->DefName, database = rec->Database, name = rec->ObjName;
    const int objId = rec->ObjId, level = TfrmMain::Level(node);
    w->OnOriginalRestored = [&main, level, defName, database, name, objType, objId](TfrmDebugger *) {
        // The node may have gone meanwhile: looked up again.
        if (TNodeInfo *r = TfrmMain::NodeInfo(main.FindNode(level, defName, database, name, objType, objId))) {
            r->Debug = false;
            main.vstServer->viewport()->update();
        }
    };
    if (objId > 0)
        w->SetDebug_Id(objId);
    // An engine that makes the debug version anew gives it another id than the
    // node still has: its name finds it.
    if (w->Routine.empty()) {
        w->SetDebug_Id(0);
        w->SetDebug_Name(rec->ObjName);
    }
    if (w->Routine.empty()) {
        main.AddMessage(QStringLiteral("%1: keine Debug-Version").arg(QString::fromStdString(name)));
        w->Destroy();
        return nullptr;
    }
    w->show();
    return w;
}

} // namespace vnt
