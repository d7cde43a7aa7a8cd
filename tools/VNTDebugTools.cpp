#include "tools/VNTDebugTools.h"

#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "tools/VNTDebugger.h"
#include "tools/VNTServerSetup.h"
#include "tools/VNTTableTools.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QPointer>
#include <QTreeView>

namespace vnt {

namespace {

constexpr const char *kInstalledProperty = "vntDebuggerActions";

bool IsRoutineType(int objType)
{
    return objType == otFunction || objType == otProcedure || objType == otTrigger || objType == otEvent;
}

// A node of the database on the server of that definition.
TVNTTreeNode *DatabaseNode(TfrmMain &main, const std::string &defName, const std::string &database)
{
    TVNTTreeNode *server = main.ServerNode(defName);
    for (int i = 0; server && i < server->ChildCount(); ++i)
        if (const auto name = TfrmMain::DatabaseNameOf(server->Child(i)); name && *name == database)
            return server->Child(i);
    return nullptr;
}

constexpr const char *kDebugCallProperty = "vntDebugCall";

// An idle editor tab of the definition that holds no text of the user's (none,
// or an earlier call left untouched): the current one when it fits, another
// that does, else a new one.
TfraSql *CallFrame(TfrmMain &main, TServerDefinitionV1 *def)
{
    auto fits = [def](TfraSql *f) {
        if (!f || f->Locked() || f->Definition() != def)
            return false;
        return f->smmoSql->text().trimmed().isEmpty() ||
               (f->property(kDebugCallProperty).toBool() && !f->smmoSql->isModified());
    };
    const int current = main.pcSql->currentIndex();
    if (TfraSql *f = main.EditorTabs->FraByIndex(current); fits(f))
        return f;
    for (int page = 1; page < main.pcSql->count(); ++page)
        if (TfraSql *f = main.EditorTabs->FraByIndex(page); fits(f)) {
            main.pcSql->setCurrentIndex(page);
            return f;
        }
    TfraSql *f = main.EditorTabs->NewEditor();
    if (f)
        main.pcSql->setCurrentIndex(main.pcSql->count() - 1);
    return f;
}

// Runs the debugger's call script in a tab of the routine's own server and
// database, never over a text of the user's; the debugger learns how it ended.
void RunDebugScript(TfrmMain &main, TfrmDebugger &w, const std::string &defName, const std::string &database,
                    const std::string &script)
{
    QPointer<TfrmDebugger> window(&w);
    auto fail = [window](const QString &why) {
        if (window)
            window->ScriptDone(-1, why);
    };
    TVNTTreeNode *db = DatabaseNode(main, defName, database);
    TServerDefinitionV1 *def = db ? main.CurDefinition(db) : nullptr;
    if (!def || !main.UseDB(db)) {
        fail(UiText(69429).arg(QString::fromStdString(database)));
        return;
    }
    TfraSql *f = CallFrame(main, def);
    if (!f) {
        fail(UiText(69430));
        return;
    }
    f->CheckDefinition(def);
    f->SetCurDB(database);
    f->OnJobDone = [window](int rc, const QString &messages) {
        if (window)
            window->ScriptDone(rc, messages);
    };
    f->ExecSql(script);
    // The program's text: nothing to ask about when the program ends, and the
    // next call may take the tab again while the user leaves it as it is.
    f->smmoSql->setModified(false);
    f->setProperty(kDebugCallProperty, true);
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
    const bool done = Prompter().ExecDialog(*dlg) == QDialog::Accepted;
    const QString doneText = dlg->DoneText;
    dlg->Destroy();
    if (done && !doneText.isEmpty())
        main.ShowStatus(doneText);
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
    // By name only the node's owner's routine: on Informix each owner may hold one
    // of the name, and the name alone is the user's own.
    const std::string owner = main.StatementOwner(node);
    const std::string byName = owner.empty() ? rec->ObjName : owner + "." + rec->ObjName;
    if (TfrmDebugger *open = FindDebugger(rec->DefName, rec->Database, byName, rec->ObjId)) {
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
    const std::string defName = rec->DefName, database = rec->Database, name = rec->ObjName;
    w->OnDebugScript = [&main, defName, database](TfrmDebugger *d, const std::string &script) {
        RunDebugScript(main, *d, defName, database, script);
    };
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
        w->SetDebug_Name(byName);
    }
    if (w->Routine.empty()) {
        main.AddMessage(UiText(69431).arg(QString::fromStdString(name)));
        w->Destroy();
        return nullptr;
    }
    w->show();
    return w;
}

} // namespace vnt
