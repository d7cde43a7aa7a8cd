// The main window's selection: queued selection requests, node activation and the object inspector's properties.
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTMainFormShared.h"

#include "core/VNTDef.h"
#include "core/VNTHandOver.h"
#include "core/VNTObjFactory.h"
#include "core/VNTQtText.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDBError.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTDetailData.h"
#include "core/interfaces/IVNTLog.h"
#include "core/interfaces/IVNTNameRules.h"
#include "core/settings/VNTInformixGlobal.h"
#include "mainwindow/VNTDebugLeftovers.h"
#include "mainwindow/VNTDependThread.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTFtpTab.h"
#include "mainwindow/VNTLoginDlg.h"
#include "mainwindow/VNTObjThread.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow/VNTServerDefs.h"
#include "mainwindow/VNTTexts.h"
#include "ui/Info.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPageControl.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTExplainWnd.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTTermPage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QLabel>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <thread>

namespace vnt {

// ---------------------------------------------------------------- selection

void TfrmMain::OnCurrentChanged(const QModelIndex &current)
{
    if (!m_up || m_programFocus)
        return;
    TVNTTreeNode *node = Model->NodeOf(current);
    if (node)
        QueueSelection(node, false);
}

void TfrmMain::OnExpanded(const QModelIndex &index)
{
    TVNTTreeNode *node = Model->NodeOf(index);
    if (!node || node->ChildCount() > 0 || !node->HasChildrenMark())
        return;
    // Refused for now: the activation lists the children and expands the node.
    QTimer::singleShot(0, this, [this, index = QPersistentModelIndex(index)] {
        if (index.isValid())
            vstServer->collapse(index);
    });
    if (m_up)
        QueueSelection(node, true);
}

void TfrmMain::OnActivated(const QModelIndex &index)
{
    // A server not connected opens as its expansion opens it, whatever was
    // selected before; other nodes go by the tree's own expansion.
    TVNTTreeNode *node = Model->NodeOf(index);
    if (m_up && node && Level(node) == nlServer && node->ChildCount() == 0 && node->HasChildrenMark())
        QueueSelection(node, true);
}

void TfrmMain::QueueSelection(TVNTTreeNode *node, bool expand)
{
    TNodeInfo *rec = NodeInfo(node);
    if (!rec)
        return;
    const int level = Level(node);
    std::string parentName = rec->ObjName;
    if (level == nlTrigger)
        if (TNodeInfo *table = NodeInfo(node->Parent()))
            parentName = table->ObjName;
    SelNode(level, rec->DefName, rec->Database, parentName, rec->ObjName, ObjTypeOf(rec->Kind), rec->ObjId, expand);
}

void TfrmMain::SelNode(int level, const std::string &defName, const std::string &database,
                       const std::string &parentName, const std::string &objName, int objType, int objId, bool expand)
{
    {
        std::lock_guard<std::mutex> l(m_selLock);
        m_selQueue.push_back({level, defName, database, parentName, objName, objType, objId, expand});
    }
    // The timer lives in the window's thread; other threads hand the restart over.
    QMetaObject::invokeMethod(this, [this] { m_selTimer.start(); },
                              QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void TfrmMain::SelTreeNode()
{
    // Not while a list is read aside: the selection waits for it.
    if (m_aside > 0) {
        m_selTimer.start();
        return;
    }
    std::vector<TSelRequest> requests;
    {
        std::lock_guard<std::mutex> l(m_selLock);
        requests.swap(m_selQueue);
    }
    if (requests.empty())
        return;
    const TSelRequest &r = requests.back();
    TVNTTreeNode *node = FindNode(r.Level, r.DefName, r.Database, r.ObjName, r.ObjType, r.ObjId);
    if (!node)
        return;
    FocusNode(node);
    ActivateNode(node, r.Expand);
}

TVNTTreeNode *TfrmMain::FindNode(int level, const std::string &defName, const std::string &database,
                                 const std::string &objName, int objType, int objId) const
{
    TVNTTreeNode *root = RootNode();
    if (!root || level == nlRoot)
        return root;
    TVNTTreeNode *server = ServerNode(defName);
    if (!server || level == nlServer)
        return server;
    TVNTTreeNode *db = DatabaseNode(server, database);
    if (!db || level == nlDatabase)
        return db;
    std::function<TVNTTreeNode *(TVNTTreeNode *)> search = [&](TVNTTreeNode *n) -> TVNTTreeNode * {
        for (int i = 0; i < n->ChildCount(); ++i) {
            TVNTTreeNode *c = n->Child(i);
            TNodeInfo *rec = NodeInfo(c);
            if (rec && Level(c) == level && ObjTypeOf(rec->Kind) == objType &&
                ((objId > 0 && rec->ObjId == objId) || (rec->ObjId <= 0 && rec->ObjName == objName)))
                return c;
            if (TVNTTreeNode *found = search(c))
                return found;
        }
        return nullptr;
    };
    return search(db);
}

void TfrmMain::ActivateNode(TVNTTreeNode *node, bool expand)
{
    if (node != FocusedNode())
        return;
    ++m_activations;
    m_infoKept = nullptr;
    TNodeInfo *rec = NodeInfo(node);
    const int level = Level(node);
    // The node's database becomes the current one of its connection.
    if (level >= nlDatabase && rec)
        UseDB(node);
    if (expand) {
        LoadNode(node);
        // The node may have gone (a failed connect removes a server's children only).
        if (node == FocusedNode()) {
            // A folder whose read gave up keeps its mark: the next expansion reads it again.
            const bool read = level == nlFolder || (level == nlObject && rec && ObjTypeOf(rec->Kind) == 1);
            const bool unread = read && rec && !rec->Listed;
            if (node->ChildCount() == 0 && level != nlServer && !unread)
                node->SetHasChildrenMark(false);
            else if (node->ChildCount() > 0)
                vstServer->expand(Model->IndexOf(node));
        }
    }
    // The selected object's properties, once until they are reloaded; a load still
    // queued (a node refreshed meanwhile) goes before the others.
    bool queued = true;
    if (rec) {
        std::lock_guard<std::recursive_mutex> l(m_lock); // a discarded load clears it in the loader
        queued = rec->PropsQueued;
    }
    if (rec && level >= nlObject && !queued)
        InitNodeProperties(*rec, false);
    else if (rec && rec->Loading && m_objThread)
        m_objThread->Prefer(rec);
    RefreshObi();
    EditorTabs->ActiveFra();
    if (node != FocusedNode())
        return;
    SetPermission();
    SetPCCaption();
    if (rec && (level == nlObject || level == nlTrigger))
        CheckSelAction(node, level, rec->ObjName, rec->ObjId);
    if (pcProperties->currentIndex() == 1)
        RefreshDependency();
    ProposeTermHost();
}

bool TfrmMain::RunAside(const std::function<void()> &work)
{
    // A list of a large database takes the server seconds: the window goes on
    // painting meanwhile, the user's input waits until the list is there.
    // Counted for as long as this frame runs, however it is left.
    struct TCount {
        int &n;
        explicit TCount(int &c) : n(c) { ++n; }
        ~TCount() { --n; }
        TCount(const TCount &) = delete;
        TCount &operator=(const TCount &) = delete;
    } aside(m_aside), reading(m_reading);
    QEventLoop loop;
    bool ok = true;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            ok = false;
        }
        PostQueued(&loop, [&loop] { loop.quit(); });
    });
    struct TJoin {
        std::thread &t;
        ~TJoin()
        {
            if (t.joinable())
                t.join();
        }
    } join{worker};
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    return ok;
}

bool TfrmMain::UseDB(TVNTTreeNode *node)
{
    TNodeInfo *rec = NodeInfo(node);
    TServerDefinitionV1 *def = CurDefinition(node);
    Ref<IVNTConnection> conn = def ? def->Connection().query<IVNTConnection>() : Ref<IVNTConnection>();
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    if (!rec || !meta || !conn->GetConnected() || rec->Database.empty())
        return false;
    // What the connection itself reports counts, not what was selected last.
    std::string current;
    meta->GetCurDatabase(current);
    const bool changed = current != rec->Database;
    // A list read aside reads the current database: the window's own events
    // (the rules of a focused node) must not move the connection under it.
    if (changed && m_reading > 0)
        return false;
    if (changed) {
        conn->SelectDB(rec->Database);
        AddConnMessages(*conn, false);
        meta->GetCurDatabase(current);
    }
    const bool dbChanged = def->CurDB != current;
    def->CurDB = current;
    if (changed || dbChanged) {
        CheckRepository(def);
        ReadDebugRoutines(def);
    }
    if (TfraSql *f = EditorTabs->FraByIndex(pcSql->currentIndex()))
        f->SetCurDB(current);
    return SameDatabaseName(conn.get(), current, rec->Database);
}

void TfrmMain::CheckRepository(TServerDefinitionV1 *def)
{
    if (!def)
        def = CurDefinition();
    Ref<IVNTConnection> conn = def ? def->Connection().query<IVNTConnection>() : Ref<IVNTConnection>();
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    if (!meta)
        return;
    std::string version;
    def->HasRepository = meta->HasRepository(version);
}

void TfrmMain::ReadDebugRoutines(TServerDefinitionV1 *def)
{
    if (!def)
        def = CurDefinition();
    Ref<IVNTConnection> conn = def ? def->Connection().query<IVNTConnection>() : Ref<IVNTConnection>();
    if (!conn || def->CurDB.empty())
        return;
    def->DebugObjects.clear();
    def->DebugObjectsWithSuffix.clear();
    if (!def->HasRepository)
        return;
    TStringList names, signatures;
    if (conn->ReadDebugRoutines(names, signatures) != 0)
        AddConnMessages(*conn, true);
    for (int i = 0; i < names.Count(); ++i)
        def->DebugObjects.push_back(names[i]);
    for (int i = 0; i < signatures.Count(); ++i)
        def->DebugObjectsWithSuffix.push_back(signatures[i]);
}

void TfrmMain::VersionLines(TStringList &lines)
{
    lines.Add(Std(MwTxt(2002)) + "=" + VersionTexts().FileVersion);
    lines.Add(Std(MwTxt(2004)) + "=" + VersionTexts().ReleaseDate);
}

void TfrmMain::InitNodeProperties(TNodeInfo &rec, bool force)
{
    TStringList lines;
    const int level = rec.Node ? Level(rec.Node) : -1;
    std::uint32_t loadKind = 0;
    std::string loadName = rec.ObjName;
    if (rec.Kind == nkServer) {
        if (Ref<IVNTConnection> conn = ConnectionOf(rec.DefName))
            if (Ref<IVNTConnectionMeta> meta = conn->GetMeta())
                meta->GetServerInfos(lines);
        loadKind = nkServer;
    } else if (rec.Kind == nkDatabase) {
        lines.Add(rec.Database);
        if (Ref<IVNTConnection> conn = ConnectionOf(rec.DefName))
            if (Ref<IVNTConnectionMeta> meta = conn->GetMeta())
                meta->GetDBInfos(lines);
    } else if (level >= nlObject && LoadKindOf(rec.Kind) != 0) {
        if (rec.ObjId > 0)
            lines.Add(Std(MwTxt(IdCaptionOf(rec.Kind))) + "=" + std::to_string(rec.ObjId));
        loadKind = LoadKindOf(rec.Kind);
        if (loadKind == nkSynonym)
            loadName = rec.Owner + "." + rec.ObjName;
    } else {
        VersionLines(lines);
    }
    std::lock_guard<std::recursive_mutex> l(m_lock);
    rec.Properties.Assign(lines);
    rec.PropsQueued = false;
    TSettingsDefinition *s = Settings();
    // An object loads when its node is selected, not when its folder lists it: the
    // load refreshes the table's statistics, which a folder of thousands of tables
    // would have the server do for every one of them.
    const bool selected = level < nlObject || (rec.Node && rec.Node == FocusedNode());
    if (loadKind != 0 && m_objThread && (force || (s && s->AutoLoadProperties && selected))) {
        rec.Loading = true;
        rec.PropsQueued = true;
        m_objThread->AddExec(loadName, rec.ObjId, loadKind, rec.DefName, rec.Database, rec.Properties, &rec);
    }
}

void TfrmMain::ThreadDone(TNodeInfo *rec, const TStringList &lines)
{
    // In the loader's thread, under m_lock.
    if (!m_live.count(rec))
        return;
    rec->Loading = false;
    rec->Properties.Assign(lines);
    if (rec->Kind != nkServer) {
        const std::string key = LoadKindKey(rec->Kind);
        if (Ref<IVNTConnection> conn = ConnectionOf(rec->DefName))
            if (Ref<IVNTConnectionMeta> meta = conn->GetMeta(); meta && !key.empty())
                meta->Translate(key, rec->Properties);
    }
    PostQueued(this, [this, rec] { ShowRecord(rec); });
}

void TfrmMain::ShowRecord(TNodeInfo *rec)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!m_live.count(rec))
        return;
    if (rec->Node)
        Model->RepaintNode(rec->Node);
    if (NodeInfo(FocusedNode()) == rec)
        RefreshObi();
}

void TfrmMain::RefreshObi()
{
    TNodeInfo *rec = NodeInfo(FocusedNode());
    if (!rec || !m_properties)
        return;
    Obi->SetIdentifier(-1);
    bool bare = false;
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        bare = rec->Properties.Count() == 0;
    }
    // A database's lines as well: a server lists thousands of them at its connect.
    if (bare && rec->Kind == nkDatabase)
        InitNodeProperties(*rec, false);
    bool loading = false;
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        // A folder's lines (the program's version) are made when it is first shown:
        // a server of thousands of databases would hold them once a folder.
        if (rec->Properties.Count() == 0 && FolderOfKind(rec->Kind) && FolderOfKind(rec->Kind)->FolderKind == rec->Kind)
            VersionLines(rec->Properties);
        m_properties->AssignFromStrings(rec->Properties);
        loading = rec->Loading;
    }
    Obi->IntfDataSet = m_properties;
    Obi->SetIdentifier(1);
    lblInfo->setText(loading ? MwTxt(4208) : QString());
}

} // namespace vnt
