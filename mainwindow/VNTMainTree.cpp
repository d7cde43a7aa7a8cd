// The main window's navigator tree: its nodes, their lookup and the listings that fill them.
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
#include "ui/VNTPlainText.h"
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
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <future>
#include <thread>

namespace vnt {

// ---------------------------------------------------------------- tree basics

TVNTTreeNode *TfrmMain::RootNode() const
{
    return Model->TopCount() > 0 ? Model->Top(0) : nullptr;
}

TNodeInfo *TfrmMain::NodeInfo(TVNTTreeNode *node)
{
    return node ? dynamic_cast<TNodeInfo *>(node->NodeData()) : nullptr;
}

int TfrmMain::Level(TVNTTreeNode *node)
{
    int level = -1;
    for (; node; node = node->Parent())
        ++level;
    return level;
}

TVNTTreeNode *TfrmMain::FocusedNode() const
{
    return Model->NodeOf(vstServer->currentIndex());
}

void TfrmMain::FocusNode(TVNTTreeNode *node)
{
    m_programFocus = true;
    const QModelIndex i = Model->IndexOf(node);
    vstServer->setCurrentIndex(i);
    if (i.isValid())
        vstServer->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
    m_programFocus = false;
    // The rules follow every change of the focused node.
    if (m_up)
        SetPermission();
}

void TfrmMain::ExpandNode(TVNTTreeNode *node)
{
    if (node->ChildCount() == 0 && node->HasChildrenMark()) {
        QueueSelection(node, true);
        return;
    }
    vstServer->expand(Model->IndexOf(node));
}

bool TfrmMain::IsExpanded(TVNTTreeNode *node) const
{
    return vstServer->isExpanded(Model->IndexOf(node));
}

TVNTTreeNode *TfrmMain::AddNode(TVNTTreeNode *parent, std::unique_ptr<TNodeInfo> data)
{
    const TNodeInfo *rec = data.get();
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        m_live.insert(rec);
    }
    const std::string caption = data->Caption();
    return Model->AddNode(parent, caption, std::move(data));
}

void TfrmMain::ForgetRecords(TVNTTreeNode *node, std::vector<const TNodeInfo *> &gone)
{
    // Under the lock: the loader neither writes into nor reports a freed record.
    // Folders never asked for were never made, and hold no record.
    if (static_cast<TVNTQtTreeNode *>(node)->ChildrenMade())
        for (int i = 0; i < node->ChildCount(); ++i)
            ForgetRecords(node->Child(i), gone);
    // A folder never looked at has no record to let go of.
    if (auto *rec = dynamic_cast<TNodeInfo *>(static_cast<TVNTQtTreeNode *>(node)->MadeData())) {
        gone.push_back(rec);
        m_live.erase(rec);
    }
}

void TfrmMain::ForgetBelow(TVNTTreeNode *node, bool self)
{
    // One sorted list for both loaders: a server of thousands of databases lets go
    // of its records in time that grows with their number, without a tree of them.
    std::vector<const TNodeInfo *> gone;
    if (self) {
        ForgetRecords(node, gone);
    } else {
        for (int i = 0; i < node->ChildCount(); ++i)
            ForgetRecords(node->Child(i), gone);
    }
    std::sort(gone.begin(), gone.end());
    if (m_objThread)
        m_objThread->Del(gone);
    if (m_depThread)
        m_depThread->Del(std::vector<const void *>(gone.begin(), gone.end()));
}

void TfrmMain::DeleteNode(TVNTTreeNode *node)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    ForgetBelow(node, true);
    Model->DeleteNode(node);
}

void TfrmMain::DeleteChildren(TVNTTreeNode *node)
{
    // In one step: a folder may hold thousands of nodes.
    std::lock_guard<std::recursive_mutex> l(m_lock);
    ForgetBelow(node, false);
    Model->DeleteChildren(node);
    // A server's listing served the database nodes just gone.
    if (auto *rec = dynamic_cast<TNodeInfo *>(static_cast<TVNTQtTreeNode *>(node)->MadeData()))
        rec->Databases.reset();
}

TVNTTreeNode *TfrmMain::ServerNode(const std::string &definitionName) const
{
    TVNTTreeNode *root = RootNode();
    for (int i = 0; root && i < root->ChildCount(); ++i)
        if (TNodeInfo *n = NodeInfo(root->Child(i)); n && SameTextAscii(n->ObjName, definitionName))
            return root->Child(i);
    return nullptr;
}

TVNTTreeNode *TfrmMain::DatabaseNode(TVNTTreeNode *server, const std::string &database) const
{
    // On a server that tells `KcaseX` from `kcasex` the first near match is another
    // database. The names are read without making the records a listing left unmade.
    const Ref<IVNTConnection> conn = CurConnection(server);
    for (int i = 0; server && i < server->ChildCount(); ++i)
        if (const auto name = DatabaseNameOf(server->Child(i)); name && SameDatabaseName(conn.get(), *name, database))
            return server->Child(i);
    return nullptr;
}

std::optional<std::string_view> TfrmMain::DatabaseNameOf(TVNTTreeNode *database)
{
    auto *node = static_cast<TVNTQtTreeNode *>(database);
    if (!node)
        return std::nullopt;
    if (node->MadeData() || !node->DataTag()) {
        const TNodeInfo *rec = NodeInfo(node);
        return rec ? std::optional<std::string_view>(rec->ObjName) : std::nullopt;
    }
    // The name its record would get: what follows the listed line's first dot.
    const TNodeInfo *srv = NodeInfo(node->Parent());
    const int place = node->DataTag() - 1;
    if (!srv || !srv->Databases || place >= srv->Databases->Count())
        return std::nullopt;
    const std::string_view line = srv->Databases->Line(place);
    const std::size_t dot = FirstSeparatorAt(".", line);
    return dot == std::string_view::npos ? line : line.substr(dot + 1);
}

bool TfrmMain::SameDatabase(TVNTTreeNode *node, const std::string &a, const std::string &b) const
{
    return SameDatabaseName(CurConnection(node).get(), a, b);
}

TServerDefinitionV1 *TfrmMain::CurDefinition(TVNTTreeNode *node) const
{
    if (!node)
        node = FocusedNode();
    TNodeInfo *n = NodeInfo(node);
    TSettingsDefinition *s = Settings();
    if (!n || n->DefIndex < 0 || !s)
        return nullptr;
    // The node's index finds its definition without a search through all of them
    // (a walk over the servers would cost their square); names are unique, so the
    // entry there is the node's when it carries the node's name. A list changed
    // since the node was made is searched by name.
    if (std::size_t(n->DefIndex) < s->SchemaList.size())
        if (TServerDefinitionV1 *d = s->SchemaList[std::size_t(n->DefIndex)].get();
            d && SameDefinitionName(d->DefName, n->DefName))
            return d;
    return s->GetSchemaByName(n->DefName);
}

Ref<IVNTConnection> TfrmMain::CurConnection(TVNTTreeNode *node) const
{
    TServerDefinitionV1 *def = CurDefinition(node);
    return def ? def->Connection().query<IVNTConnection>() : Ref<IVNTConnection>();
}

void TfrmMain::FraLock(bool on)
{
    if (on) {
        ++m_lockCount;
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        if (m_lockCount > 0) {
            --m_lockCount;
            QApplication::restoreOverrideCursor();
        }
    }
}

// ---------------------------------------------------------------- refreshes

void TfrmMain::RefreshServer()
{
    TVNTTreeNode *root = RootNode();
    if (!root)
        return;
    DeleteChildren(root);
    TSettingsDefinition *s = Settings();
    for (int i = 0; s && i < int(s->SchemaList.size()); ++i)
        AddServerNode(*s->SchemaList[std::size_t(i)], i);
    vstServer->expand(Model->IndexOf(root));
    FocusNode(root);
    lblInfo->setText(QString::number(root->ChildCount()));
    RefreshHosts();
}

TVNTTreeNode *TfrmMain::AddServerNode(TServerDefinitionV1 &def, int index)
{
    auto rec = std::make_unique<TNodeInfo>();
    rec->DefIndex = index;
    rec->Kind = nkServer;
    rec->DefName = def.DefName;
    rec->Host = def.GetAsString("HOSTNAME");
    rec->ObjName = def.DefName;
    rec->SetCaption(def.DefName);
    rec->SetImage(1);
    TNodeInfo *raw = rec.get();
    TVNTTreeNode *node = AddNode(RootNode(), std::move(rec));
    node->SetHasChildrenMark(true);
    InitNodeProperties(*raw, false);
    return node;
}

void TfrmMain::SyncServers()
{
    TVNTTreeNode *root = RootNode();
    TSettingsDefinition *s = Settings();
    if (!root || !s)
        return;
    // Nodes of definitions that went go; the others keep their children, so a
    // connected server stays open as it was.
    for (int i = root->ChildCount() - 1; i >= 0; --i) {
        TNodeInfo *rec = NodeInfo(root->Child(i));
        if (!rec || !s->GetSchemaByName(rec->DefName))
            DeleteNode(root->Child(i));
    }
    for (int i = 0; i < int(s->SchemaList.size()); ++i) {
        TServerDefinitionV1 &def = *s->SchemaList[std::size_t(i)];
        TVNTTreeNode *node = ServerNode(def.DefName);
        if (!node) {
            node = AddServerNode(def, i);
        } else if (TNodeInfo *rec = NodeInfo(node)) {
            std::lock_guard<std::recursive_mutex> l(m_lock);
            rec->DefIndex = i;
            rec->Host = def.GetAsString("HOSTNAME");
        }
        if (root->Child(i) != node)
            Model->MoveNode(node, root->Child(i), false);
    }
    vstServer->expand(Model->IndexOf(root));
    if (!FocusedNode())
        FocusNode(root);
    if (FocusedNode() == root)
        lblInfo->setText(QString::number(root->ChildCount()));
}

std::vector<int> TfrmMain::FolderTagsOf(TVNTTreeNode *server) const
{
    Ref<IVNTConnection> conn = CurConnection(server);
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    const TVNTObjectKinds offered = meta ? meta->GetObjects() : TVNTObjectKinds();
    std::vector<int> folderTags;
    const std::vector<TFolderKind> &kinds = FolderKinds();
    for (std::size_t k = 0; k < kinds.size(); ++k)
        if (offered.Has(kinds[k].Offered))
            folderTags.push_back(int(k) + 1);
    return folderTags;
}

TVNTTreeNode *TfrmMain::AddDBNode(TVNTTreeNode *server, std::unique_ptr<TNodeInfo> db)
{
    // A database's folders are made (bare tree nodes) when its children are first
    // asked for, a folder's record when the folder is first looked at
    // (MakeFolderRecord); its inspector lines when it is first shown (RefreshObi).
    std::vector<std::unique_ptr<TCustomNodeInfo>> one;
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        db->SetImage(2);
        m_live.insert(db.get());
        one.push_back(std::move(db));
    }
    const std::vector<TVNTTreeNode *> added =
        Model->AddNodesWithTaggedChildren(server, std::move(one), FolderTagsOf(server), true);
    return added.empty() ? nullptr : added.front();
}

std::unique_ptr<TCustomNodeInfo> TfrmMain::MakeRecord(TVNTTreeNode *node, int tag)
{
    return Level(node) == nlDatabase ? MakeDatabaseRecord(node, tag) : MakeFolderRecord(node, tag);
}

std::unique_ptr<TCustomNodeInfo> TfrmMain::MakeDatabaseRecord(TVNTTreeNode *database, int tag)
{
    TNodeInfo *srv = database ? NodeInfo(database->Parent()) : nullptr;
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!srv || !srv->Databases || tag < 1 || tag > srv->Databases->Count())
        return nullptr;
    const std::string &entry = srv->Databases->Line(tag - 1);
    auto rec = std::make_unique<TNodeInfo>();
    rec->DefIndex = srv->DefIndex;
    rec->DefName = srv->DefName;
    rec->Host = srv->Host;
    rec->Kind = nkDatabase;
    // Owner "." database; a database `kdot.db` keeps its whole name.
    SplitAtFirst(".", entry, rec->Owner, rec->Database);
    rec->ObjName = rec->Database;
    rec->SetCaption(NodeCaption(*rec, m_ownerView, false));
    rec->SetImage(2);
    // Its inspector lines are made when it is first shown (RefreshObi).
    m_live.insert(rec.get());
    return rec;
}

std::unique_ptr<TCustomNodeInfo> TfrmMain::MakeFolderRecord(TVNTTreeNode *folder, int tag)
{
    const std::vector<TFolderKind> &kinds = FolderKinds();
    TNodeInfo *db = folder ? NodeInfo(folder->Parent()) : nullptr;
    if (!db || tag < 1 || tag > int(kinds.size()))
        return nullptr;
    const TFolderKind &f = kinds[std::size_t(tag - 1)];
    auto rec = std::make_unique<TNodeInfo>();
    std::lock_guard<std::recursive_mutex> l(m_lock);
    rec->DefIndex = db->DefIndex;
    rec->DefName = db->DefName;
    rec->Host = db->Host;
    rec->Database = db->Database;
    rec->Kind = f.FolderKind;
    rec->ObjName = Std(MwTxt(f.CaptionId));
    rec->SetCaption(rec->ObjName);
    rec->SetImage(f.Image);
    // Its lines (the program's version) are made when it is shown.
    m_live.insert(rec.get());
    return rec;
}

void TfrmMain::RefreshDB(TVNTTreeNode *server, const std::function<void()> &meanwhile)
{
    TNodeInfo *srv = NodeInfo(server);
    Ref<IVNTConnection> conn = CurConnection(server);
    if (!srv || !conn) {
        if (meanwhile)
            meanwhile();
        return;
    }
    FraLock(true);
    DeleteChildren(server);
    if (!FocusedNode())
        FocusNode(server);
    TStringList list;
    Ref<IVNTConnectionMeta> meta = conn->GetMeta();
    if (meta)
        meta->ListDatabases("", list, 1);
    // The pane's copy of the list is made on another thread while this one makes
    // the tree: thousands of lines cost the pane's document as much as the tree.
    std::future<std::unique_ptr<QTextDocument>> pane = InfoDocument(Q(list.Text()), *mmoInfo->document());
    AddConnMessages(*conn, true);
    // The databases go into the tree in name order as bare nodes, with their folders
    // still to come: a node's record is made from its listed line when the node is
    // first looked at (MakeDatabaseRecord), so thousands of databases cost a node
    // each, one notice to the view. A server's list comes sorted already, and is
    // then taken as it is.
    auto listed = std::make_unique<TListedDatabases>(TListedDatabases{std::move(list), {}});
    const TStringList &lines = listed->Lines;
    const int count = lines.Count();
    bool sorted = true;
    for (int i = 1; sorted && i < count; ++i)
        sorted = !(lines[i] < lines[i - 1]);
    if (!sorted) {
        listed->Order.resize(std::size_t(count));
        std::iota(listed->Order.begin(), listed->Order.end(), 0);
        std::sort(listed->Order.begin(), listed->Order.end(), [&](int a, int b) { return lines[a] < lines[b]; });
    }
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        srv->Databases = std::move(listed);
    }
    Model->AddTaggedNodes(server, 1, count, FolderTagsOf(server), true);
    if (meanwhile)
        meanwhile();
    ShowInfo(pane.get());
    FraLock(false);
}

std::future<std::unique_ptr<QTextDocument>> TfrmMain::InfoDocument(QString text, const QTextDocument &like)
{
    // A document of the pane's kind, handed to the pane's thread when it is made.
    return std::async(std::launch::async, [text = std::move(text), font = like.defaultFont(),
                                           margin = like.documentMargin(), gui = QThread::currentThread()] {
        auto doc = std::make_unique<QTextDocument>();
        doc->setDefaultFont(font);
        doc->setDocumentMargin(margin);
        doc->setDocumentLayout(new QPlainTextDocumentLayout(doc.get()));
        // Sixteen lines to a block: the blocks, not the characters, were most of
        // the connect's work for a server of thousands of databases.
        FillPlainLines(*doc, text, 16);
        // The pane lays every block out anew when it takes the document; each
        // block's layout object is made here, beside the tree, not then.
        for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
            block.layout();
        doc->moveToThread(gui);
        return doc;
    });
}

void TfrmMain::ShowInfo(std::unique_ptr<QTextDocument> doc)
{
    // The pane's own first document goes with the pane's setDocument; a document
    // given before goes here.
    QTextDocument *before = mmoInfo->document();
    const bool given = before->parent() == mmoInfo;
    doc->setParent(mmoInfo);
    mmoInfo->setDocument(doc.release());
    if (given)
        delete before;
}

void TfrmMain::RefreshFolder(TVNTTreeNode *folder)
{
    TNodeInfo *f = NodeInfo(folder);
    if (!f)
        return;
    const int level = Level(folder);
    const bool tableTriggers = level == nlObject && (f->Kind & 0x7FFFFFFF) == nkTable;
    const TFolderKind *kind = tableTriggers ? FolderOfKind(nkTrigger) : FolderOfKind(f->Kind);
    if (!kind || (level != nlFolder && !tableTriggers))
        return;
    // Another list is read on the shared connection right now: this one follows
    // it, looked at again a little later (not at once: the reading loop runs
    // timers, and a zero delay would spin until the list is there).
    if (m_reading > 0) {
        QTimer::singleShot(50, this, [this, f] {
            std::unique_lock<std::recursive_mutex> l(m_lock);
            if (!m_live.count(f) || !f->Node)
                return;
            l.unlock();
            RefreshFolder(f->Node);
        });
        return;
    }
    FraLock(true);
    DeleteChildren(folder);
    f->Listed = false;
    if (!FocusedNode()) {
        FocusNode(folder);
        FraLock(false);
        return;
    }
    Ref<IVNTConnection> conn = CurConnection(folder);
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    TStringList list;
    // The lists read the connection's current database: the folder's, whatever
    // made another one current meanwhile (an editor, a reconnect).
    // A script may move the connection while the list is read: then it is read again.
    bool found = false;
    for (int attempt = 0; meta && attempt < 3; ++attempt) {
        if (!UseDB(folder)) {
            meta = nullptr;
            break;
        }
        list.Clear();
        found = RunAside([&, objId = f->ObjId, objName = f->ObjName] {
            using L = TVNTListFlag;
            switch (kind->FolderKind) {
            case nkTablesFolder: meta->ListDBTables("", list, TVNTListFlags(L::Qualified) | L::User); break;
            case nkSysTablesFolder: meta->ListDBTables("", list, TVNTListFlags(L::System) | L::Qualified); break;
            case nkViewsFolder: meta->ListDBViews("", list, 5); break;
            case nkSysViewsFolder: meta->ListDBViews("", list, 3); break;
            case nkSynonymsFolder: meta->ListDBTables("", list, TVNTListFlags(L::Qualified) | L::WithSynonyms); break;
            case nkProceduresFolder: meta->ListDBProcedures("", list, 11); break;
            case nkSysProceduresFolder: meta->ListDBProcedures("", list, 23); break;
            case nkFunctionsFolder: meta->ListDBFunctions("", list, 11); break;
            case nkSysFunctionsFolder: meta->ListDBFunctions("", list, 23); break;
            case nkTriggersFolder:
                if (tableTriggers && objId > 0)
                    meta->ListDBTriggers("", objId, list, 1);
                else if (tableTriggers)
                    meta->ListDBTriggers("", objName, list, 1);
                else
                    meta->ListDBTriggers("", list, 1);
                break;
            case nkSequencesFolder: meta->ListDBSequences("", list, 1); break;
            case nkEnginesFolder: meta->ListDBEngines(list); break;
            case nkEventsFolder: meta->ListDBEvents("", list, 1); break;
            case nkPluginsFolder: meta->ListDBPlugins("", list, 1); break;
            default: break;
            }
        });
        {
            std::lock_guard<std::recursive_mutex> l(m_lock);
            if (!found || !m_live.count(f))
                break;
        }
        std::string current;
        meta->GetCurDatabase(current);
        if (SameDatabaseName(conn.get(), current, f->Database))
            break;
        found = false;
    }
    // The window went on meanwhile; the folder may have gone with its server.
    {
        std::unique_lock<std::recursive_mutex> l(m_lock);
        if (meta && !m_live.count(f)) {
            FraLock(false);
            return;
        }
        if (meta && !found) {
            // Not listed: said, and the folder keeps its mark so the next expansion reads it.
            const QString text = MwTxt(61901).arg(Q(f->Caption()), Q(f->Database));
            l.unlock();
            folder->SetHasChildrenMark(true);
            AddMessage(text);
            if (conn)
                AddConnMessages(*conn, true);
            FraLock(false);
            return;
        }
    }
    // The window paints between portions of a large folder; selections wait, and
    // the folder may go meanwhile (its server disconnected).
    ++m_aside;
    struct TAsideEnd {
        int &count;
        ~TAsideEnd() { --count; }
    } asideEnd{m_aside};
    auto breathe = [&] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::lock_guard<std::recursive_mutex> l(m_lock);
        return m_live.count(f) > 0;
    };
    // A long list goes into the info pane in portions as well (its layout of 10,000
    // lines alone held the window for tens of milliseconds).
    {
        const QString text = Q(list.Text());
        constexpr int kLinesAPortion = 1000;
        qsizetype from = 0;
        for (int portion = 0; from < text.size(); ++portion) {
            qsizetype to = from;
            for (int n = 0; n < kLinesAPortion && to >= 0; ++n)
                to = text.indexOf(QLatin1Char('\n'), to + (n > 0 ? 1 : 0));
            to = to < 0 ? text.size() : to + 1;
            if (portion == 0) {
                ShowInfo(text.left(to), false);
                mmoInfo->document()->setUndoRedoEnabled(false);
            } else {
                if (!breathe()) {
                    mmoInfo->document()->setUndoRedoEnabled(true);
                    FraLock(false);
                    return;
                }
                QTextCursor end(mmoInfo->document());
                end.movePosition(QTextCursor::End);
                end.insertText(text.mid(from, to - from));
            }
            from = to;
        }
        if (text.isEmpty())
            ShowInfo(text, false);
        mmoInfo->document()->setUndoRedoEnabled(true);
    }
    if (conn)
        AddConnMessages(*conn, false);
    if (!breathe()) {
        FraLock(false);
        return;
    }
    const int defIndex = f->DefIndex;
    const std::string defName = f->DefName, host = f->Host, database = f->Database;
    const bool routine = kind->ObjType == 3 || kind->ObjType == 5;
    const bool trigger = kind->ObjType == 7;
    const bool userRoutine = kind->ObjectKind == nkProcedure || kind->ObjectKind == nkFunction;
    const bool withChildren = kind->ObjType == 1 || kind->ObjType == 11 || kind->ObjType == 13;
    // Routines, triggers and events in their debug version keep their mark: the
    // definition's lists were read for this database when it became current above.
    std::set<std::string> inDebug;
    if (TServerDefinitionV1 *def = CurDefinition(folder);
        def && (kind->ObjType == 3 || kind->ObjType == 5 || kind->ObjType == 7 || kind->ObjType == 18)) {
        inDebug.insert(def->DebugObjects.begin(), def->DebugObjects.end());
        inDebug.insert(def->DebugObjectsWithSuffix.begin(), def->DebugObjectsWithSuffix.end());
    }
    // The nodes go into the tree in one step; a large folder would otherwise hold
    // the window for every single one.
    std::vector<std::unique_ptr<TCustomNodeInfo>> made;
    made.reserve(std::size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0 && i % 2000 == 0 && !breathe()) {
            FraLock(false);
            return;
        }
        const TCatalogueEntry e = SplitCatalogueEntry(list[i], routine, trigger);
        auto rec = std::make_unique<TNodeInfo>();
        rec->DefIndex = defIndex;
        rec->DefName = defName;
        rec->Host = host;
        rec->Database = database;
        rec->Kind = kind->ObjectKind;
        rec->Owner = e.Owner;
        rec->ObjName = e.Name;
        rec->Suffix = e.Suffix;
        rec->TrigTable = e.TrigTable;
        rec->ObjId = int(list.Objects(i));
        rec->Debug = !inDebug.empty() && inDebug.count(e.Owner + "." + e.Name) > 0;
        rec->SetCaption(NodeCaption(*rec, m_ownerView, userRoutine));
        rec->SetImage(3);
        made.push_back(std::move(rec));
    }
    std::vector<TNodeInfo *> records;
    records.reserve(made.size());
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        for (const auto &r : made) {
            records.push_back(static_cast<TNodeInfo *>(r.get()));
            m_live.insert(records.back());
        }
    }
    Model->AddNodes(folder, std::move(made), withChildren && !tableTriggers);
    f->Listed = true;
    // The loader's jobs in portions too.
    bool folderGone = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0 && i % 500 == 0 && !breathe()) {
            folderGone = true;
            break;
        }
        InitNodeProperties(*records[i], false);
    }
    if (!folderGone && FocusedNode() == folder)
        lblInfo->setText(QString::number(folder->ChildCount()));
    FraLock(false);
}

void TfrmMain::RefreshTreeText()
{
    // Records and children not made yet take the view when they are made.
    std::function<void(TVNTTreeNode *)> walk = [&](TVNTTreeNode *n) {
        auto *node = static_cast<TVNTQtTreeNode *>(n);
        if (auto *rec = dynamic_cast<TNodeInfo *>(node->MadeData()); rec && Level(n) >= nlDatabase)
            rec->SetCaption(NodeCaption(*rec, m_ownerView, true));
        for (int i = 0; node->ChildrenMade() && i < n->ChildCount(); ++i)
            walk(n->Child(i));
    };
    if (TVNTTreeNode *root = RootNode())
        walk(root);
}

void TfrmMain::LoadNode(TVNTTreeNode *node)
{
    TNodeInfo *rec = NodeInfo(node);
    if (!rec)
        return;
    switch (Level(node)) {
    case nlServer:
        DoConnect(node);
        break;
    case nlFolder:
        if (node->ChildCount() == 0 && node->HasChildrenMark())
            RefreshFolder(node);
        break;
    case nlObject:
        if (ObjTypeOf(rec->Kind) == 1 && node->ChildCount() == 0)
            RefreshFolder(node);
        break;
    default:
        break;
    }
}

} // namespace vnt
