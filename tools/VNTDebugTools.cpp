#include "tools/VNTDebugTools.h"

#include "core/interfaces/IVNTConnectionMeta.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTTexts.h"
#include "tools/VNTDebugger.h"
#include "tools/VNTServerSetup.h"
#include "tools/VNTTableTools.h"
#include "workbench/VNTSqlFrame.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTreeView>

namespace vnt {

namespace {

constexpr const char *kActionsProperty = "vntDebuggerActions";

bool IsRoutineType(int objType)
{
    return objType == otFunction || objType == otProcedure || objType == otTrigger || objType == otEvent;
}

QMenu *MenuNamed(TfrmMain &main, const QString &objectName, const QString &title)
{
    if (auto *m = main.menuBar()->findChild<QMenu *>(objectName))
        return m;
    QMenu *m = main.menuBar()->addMenu(title);
    m->setObjectName(objectName);
    return m;
}

TDebuggerActions ActionsOf(TfrmMain &main)
{
    TDebuggerActions a;
    a.actServerSetup = main.findChild<QAction *>(QStringLiteral("actServerSetup"));
    a.actStart = main.findChild<QAction *>(QStringLiteral("actDebugStart"));
    return a;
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

TDebuggerActions InstallDebuggerActions(TfrmMain &main)
{
    if (main.property(kActionsProperty).toBool())
        return ActionsOf(main);
    main.setProperty(kActionsProperty, true);
    auto *setup = new QAction(QStringLiteral("Server-Setup"), &main);
    setup->setObjectName(QStringLiteral("actServerSetup"));
    auto *start = new QAction(QStringLiteral("&Start F9"), &main);
    start->setObjectName(QStringLiteral("actDebugStart"));
    start->setShortcut(QKeySequence(Qt::Key_F9));
    start->setShortcutContext(Qt::WindowShortcut);
    main.addAction(start);
    // Their texts are the main window's, in the current language.
    auto texts = [setup, start] {
        setup->setText(MwTxt(4104));
        start->setText(MwTxt(4128));
    };
    texts();
    QObject::connect(&main, &TfrmMain::LanguageChanged, setup, texts);
    QObject::connect(setup, &QAction::triggered, &main, [&main] { ServerSetup(main); });
    QObject::connect(start, &QAction::triggered, &main, [&main] { StartDebugger(main); });
    MenuNamed(main, QStringLiteral("miDB"), QStringLiteral("&DB"))->addAction(setup);
    QMenu *debugger = MenuNamed(main, QStringLiteral("miDebugger"), QStringLiteral("&Debugger"));
    debugger->addAction(start);
    QObject::connect(debugger, &QMenu::aboutToShow, &main, [&main] { UpdateDebuggerActions(main); });
    if (main.vstServer && main.vstServer->selectionModel())
        QObject::connect(main.vstServer->selectionModel(), &QItemSelectionModel::currentChanged, &main,
                         [&main] { UpdateDebuggerActions(main); });
    UpdateDebuggerActions(main);
    // The table editor's two actions come with the tools the program installs here.
    InstallTableEditorActions(main);
    return ActionsOf(main);
}

void UpdateDebuggerActions(TfrmMain &main)
{
    const TDebuggerActions a = ActionsOf(main);
    if (!a.actStart || !a.actServerSetup)
        return;
    TVNTTreeNode *node = main.FocusedNode();
    TNodeInfo *rec = TfrmMain::NodeInfo(node);
    TServerDefinitionV1 *def = main.CurDefinition(node);
    Ref<IVNTConnection> conn = main.CurConnection(node);
    const bool connected = conn && conn->GetConnected();
    a.actServerSetup->setEnabled(connected && rec && !rec->Database.empty());
    a.actStart->setEnabled(connected && rec && def && IsRoutineType(ObjTypeOf(rec->Kind)) &&
                           (rec->Debug || def->HasRepository));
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
    if (TServerDefinitionV1 *def = main.CurDefinition(node)) {
        std::string version;
        Ref<IVNTConnectionMeta> meta = conn->GetMeta();
        def->HasRepository = meta && meta->HasRepository(version);
    }
    UpdateDebuggerActions(main);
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
    else
        w->SetDebug_Name(rec->ObjName);
    if (w->Routine.empty()) {
        main.AddMessage(QStringLiteral("%1: keine Debug-Version").arg(QString::fromStdString(name)));
        w->Destroy();
        return nullptr;
    }
    w->show();
    return w;
}

} // namespace vnt
