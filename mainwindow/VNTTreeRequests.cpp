// The navigator follows what the editor frames create, drop and rename: the
// frames' DDL tracking reports from its own thread, the tree changes in the
// window's thread.
#include "mainwindow/VNTMainForm.h"

#include "core/VNTHandOver.h"
#include "core/VNTQtText.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "mainwindow/VNTTexts.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTSqlFrame.h"

#include <QThread>
#include <QTreeView>

#include <functional>

namespace vnt {

namespace {

// Packs a report into a record holding its own copies of the strings, so it can wait in a queue
// after the caller's strings are gone.
TNodeObj MakeRequest(int level, const std::string &defName, const std::string &database,
                     const std::string &parentName, const std::string &objName, int objType, int objId)
{
    TNodeObj r;
    r.Level = level;
    r.DefName = defName;
    r.Database = database;
    r.ParentName = parentName;
    r.ObjName = objName;
    r.ObjType = objType;
    r.ObjId = objId;
    return r;
}

// The size test must come first: for a text shorter than the tail the unsigned subtraction would
// wrap and substr would throw.
bool EndsWith(const std::string &text, const std::string &tail)
{
    return text.size() >= tail.size() && SameTextAscii(text.substr(text.size() - tail.size()), tail);
}

// Depth-first walk below `from`; stops when `visit` answers true.
bool Walk(TVNTTreeNode *from, const std::function<bool(TVNTTreeNode *)> &visit)
{
    // A null start gives false, and the start node itself is not visited. A node comes before its
    // children, so the callers' searches end at the first match from the top.
    for (int i = 0; from && i < from->ChildCount(); ++i) {
        if (visit(from->Child(i)) || Walk(from->Child(i), visit))
            return true;
    }
    return false;
}

// Looks at direct children only and skips those without a record, so a node returned here has a
// NodeInfo. A null parent gives null, which lets callers chain lookups without testing each step.
TVNTTreeNode *ChildByName(TVNTTreeNode *parent, const std::string &name)
{
    for (int i = 0; parent && i < parent->ChildCount(); ++i)
        if (TNodeInfo *rec = TfrmMain::NodeInfo(parent->Child(i)); rec && SameTextAscii(rec->ObjName, name))
            return parent->Child(i);
    return nullptr;
}

} // namespace

// Tells whether a node pointer kept across a queued call still belongs to the tree. The pointer is
// only compared, not followed, so it may point to a node deleted meanwhile.
bool TfrmMain::IsLive(TVNTTreeNode *node) const
{
    if (!node)
        return false;
    std::lock_guard<std::recursive_mutex> l(const_cast<std::recursive_mutex &>(m_lock));
    for (const TNodeInfo *rec : m_live)
        if (rec->Node == node)
            return true;
    // A folder whose record is not made yet is live with its database, a listed
    // database whose record is not made yet with its server.
    for (const TNodeInfo *rec : m_live)
        if ((rec->Kind == nkDatabase || rec->Kind == nkServer) && rec->Node)
            for (int i = 0; i < rec->Node->ChildCount(); ++i)
                if (rec->Node->Child(i) == node)
                    return true;
    return false;
}

// May be called from the frames' tracking thread: it only queues the request and posts AddNodes to
// the window's thread. The inner block releases the lock before the post. The last parameter is
// ignored.
void TfrmMain::AddNode(int level, const std::string &defName, const std::string &database,
                       const std::string &parentName, const std::string &objName, int objType, int objId, bool)
{
    {
        std::lock_guard<std::mutex> l(m_requests->Lock);
        m_requests->Add.push_back(MakeRequest(level, defName, database, parentName, objName, objType, objId));
    }
    PostQueued(this, [this] { AddNodes(); });
}

void TfrmMain::DropNode(int level, const std::string &defName, const std::string &database,
                        const std::string &parentName, const std::string &objName, int objType, int objId, bool)
{
    {
        std::lock_guard<std::mutex> l(m_requests->Lock);
        m_requests->Drop.push_back(MakeRequest(level, defName, database, parentName, objName, objType, objId));
    }
    PostQueued(this, [this] { DropNodes(); });
}

// For a rename, parentName carries the new name and objName the old one, as RenNodeNow's
// parameters show. From another thread the call is posted with copies of all arguments; in the
// window's thread the rename is done before this returns.
void TfrmMain::RenNode(int level, const std::string &defName, const std::string &database,
                       const std::string &parentName, const std::string &objName, int objType, int objId, bool)
{
    if (QThread::currentThread() != thread()) {
        PostQueued(this, [=, this] { RenNodeNow(level, defName, database, parentName, objName, objType, objId); });
        return;
    }
    RenNodeNow(level, defName, database, parentName, objName, objType, objId);
}

// Changes type 9 to 1 in the request itself, so callers must run it before they choose a folder or
// compare types. Without a connection or its meta data the type stays 9.
void TfrmMain::SequenceAsTable(TNodeObj &r) const
{
    // An engine without a folder of sequences lists them with its tables (MariaDB).
    if (r.ObjType != 9)
        return;
    const Ref<IVNTConnection> conn = CurConnection(ServerNode(r.DefName));
    const Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    if (meta && !meta->GetObjects().Has(TVNTObjectKind::Sequences))
        r.ObjType = 1;
}

// Holds the lock only while one request is moved out, so a reporting thread does not wait for the
// tree work or a message box that follows. An empty queue gives false and leaves r as it was.
bool TfrmMain::TakeRequest(std::deque<TNodeObj> &queue, TNodeObj &r)
{
    std::lock_guard<std::mutex> l(m_requests->Lock);
    if (queue.empty())
        return false;
    r = std::move(queue.front());
    queue.pop_front();
    return true;
}

// Takes queued additions in the window's thread. Objects are handled in a loop until the queue is
// empty; a database ends the call once its server was found, and requests behind it are left for
// the next posted call.
void TfrmMain::AddNodes()
{
    // A message box below runs the event loop; the next notification waits for this one.
    TProcessing processing(m_requests->Processing);
    if (!processing.Owned)
        return;
    TNodeObj r;
    while (TakeRequest(m_requests->Add, r)) {
        if (r.Level == nlDatabase) {
            TVNTTreeNode *server = ServerNode(r.DefName);
            TNodeInfo *srv = NodeInfo(server);
            if (!srv) {
                Prompter().MessageDlg(this, MwTxt(4281).replace(QStringLiteral("%s"), Q(r.ObjName)),
                                      TMsgDlgType::mtInformation, mbOK, mbOK);
                continue;
            }
            // A server never opened lists its databases, this one among them, when it is.
            if (server->ChildCount() == 0 && !IsExpanded(server))
                return;
            if (DatabaseNode(server, r.ObjName))
                return;
            auto rec = std::make_unique<TNodeInfo>();
            rec->DefIndex = srv->DefIndex;
            rec->DefName = srv->DefName;
            rec->Host = srv->Host;
            rec->Kind = nkDatabase;
            rec->Database = r.ObjName;
            rec->ObjName = r.ObjName;
            rec->SetCaption(r.ObjName);
            TVNTTreeNode *db = AddDBNode(server, std::move(rec));
            // The new database takes the focus only when its server is open and the focused
            // definition names it as its current database; otherwise the user's place in the tree
            // is kept.
            TServerDefinitionV1 *focusedDef = CurDefinition();
            if (db && IsExpanded(server) && focusedDef && SameDatabase(server, focusedDef->CurDB, r.ObjName))
                FocusNode(db);
            return;
        }
        if (r.Level != nlObject)
            continue;
        // Must precede the switch: a sequence of an engine without a sequence folder arrives as 9,
        // leaves as 1 and so goes to the folder of caption 4000 instead of 4004.
        SequenceAsTable(r);
        std::uint32_t kind = 0;
        int caption = 0;
        switch (r.ObjType) {
        case 1: kind = nkTable, caption = 4000; break;
        case 3: kind = nkFunction, caption = 4001; break;
        case 5: kind = nkProcedure, caption = 4002; break;
        case 7: kind = nkTrigger, caption = 4003; break;
        case 9: kind = nkSequence, caption = 4004; break;
        case 11: kind = nkView, caption = 4262; break;
        // This continue belongs to the while loop: a type without a case is passed over without a
        // message, and the next request is taken.
        default: continue;
        }
        // A trigger is shown twice. Type 7 first gets a node in the folder of caption 4003, then a
        // second one in the folder of caption 4000, below the table named by ParentName.
        AddObjectNode(r, caption, kind, false);
        if (r.ObjType == 7)
            AddObjectNode(r, 4000, kind, true);
    }
}

// Adds one object below its folder, or below its table when underTable is set. Null means no node
// was made: either the branch has not been listed yet, which is silent, or the folder or table is
// missing, which the user is told.
TVNTTreeNode *TfrmMain::AddObjectNode(const TNodeObj &r, int captionId, std::uint32_t kind, bool underTable)
{
    auto notFound = [&](const std::string &name) {
        Prompter().MessageDlg(this, MwTxt(4281).replace(QStringLiteral("%s"), Q(name)), TMsgDlgType::mtInformation,
                              mbOK, mbOK);
        return nullptr;
    };
    TVNTTreeNode *server = ServerNode(r.DefName);
    // A server or database never opened lists the object when it is.
    if (server && server->ChildCount() == 0 && !IsExpanded(server))
        return nullptr;
    TVNTTreeNode *db = DatabaseNode(server, r.Database);
    if (db && db->ChildCount() == 0 && !IsExpanded(db))
        return nullptr;
    // The folder is found by its text in the current language, so captionId must be the id its
    // record's name was made from. A missing database also ends here, since ChildByName gives null
    // for a null parent.
    TVNTTreeNode *folder = ChildByName(db, Std(MwTxt(captionId)));
    if (!folder)
        return notFound(r.ObjName);
    // A folder never listed lists everything, this one among it, when it is opened;
    // the object alone in it would hide the others. So does a table's folder for its
    // triggers.
    if (!NodeInfo(folder)->Listed)
        return nullptr;
    TVNTTreeNode *parent = folder;
    if (underTable) {
        parent = ChildByName(folder, r.ParentName);
        if (!parent)
            return notFound(r.ObjName);
        // A table never opened lists its triggers, this one among them, when it is.
        if (!NodeInfo(parent)->Listed)
            return nullptr;
    }
    TNodeInfo *f = NodeInfo(folder);
    TServerDefinitionV1 *def = CurDefinition(folder);
    auto rec = std::make_unique<TNodeInfo>();
    rec->DefIndex = f->DefIndex;
    rec->DefName = f->DefName;
    rec->Host = f->Host;
    rec->Database = f->Database;
    rec->Kind = kind;
    rec->ObjName = r.ObjName;
    rec->TrigTable = r.ObjType == 7 ? r.ParentName : std::string();
    rec->SetCaption(r.ObjName);
    rec->SetImage(3);
    // An id of 0 means the report brought none; the record then keeps its initial id, and later
    // drops and renames can fall back on the name.
    if (r.ObjId != 0)
        rec->ObjId = r.ObjId;
    if (def) {
        // The leading dot makes the whole last part of an entry count: for the object orders the
        // key is .orders, which matches sales.orders but not sales.reorders.
        const std::string key = "." + r.ObjName;
        auto listed = [&](const std::vector<std::string> &list) {
            return std::any_of(list.begin(), list.end(), [&](const std::string &e) { return EndsWith(e, key); });
        };
        rec->Debug = listed(def->DebugObjects) || listed(def->DebugObjectsWithSuffix);
    }
    // Taken before the move, because rec is empty afterwards and InitNodeProperties still needs
    // the record.
    TNodeInfo *raw = rec.get();
    TVNTTreeNode *node = TfrmMain::AddNode(parent, std::move(rec));
    // Tables and views can be opened although nothing is listed below them yet.
    if (kind == nkTable || kind == nkView)
        node->SetHasChildrenMark(true);
    InitNodeProperties(*raw, false);
    if (FocusedNode() == parent)
        SetPermission();
    return node;
}

// Looks up the node for each queued drop and posts its deletion to WMDropNode. Requests without a
// node are passed over; after the first one with a node the call ends, so that deletion runs
// before the next search.
void TfrmMain::DropNodes()
{
    TProcessing processing(m_requests->Processing);
    if (!processing.Owned)
        return;
    TNodeObj r;
    while (TakeRequest(m_requests->Drop, r)) {
        TVNTTreeNode *found = nullptr;
        if (r.Level == nlServer) {
            found = ServerNode(r.ObjName);
        } else if (r.Level == nlDatabase) {
            found = DatabaseNode(ServerNode(r.DefName), r.ObjName);
        } else if (r.Level == nlObject || r.Level == nlTrigger) {
            SequenceAsTable(r);
            // Only the request's server and database: a namesake elsewhere is neither
            // dropped nor a reason to stop.
            TVNTTreeNode *db = DatabaseNode(ServerNode(r.DefName), r.Database);
            bool recreated = false;
            Walk(db, [&](TVNTTreeNode *n) {
                TNodeInfo *rec = NodeInfo(n);
                if (!rec || Level(n) != r.Level || ObjTypeOf(rec->Kind) != r.ObjType)
                    return false;
                // The id decides before the name. For a drop of orders with id 120, a node with id
                // 120 is taken whatever its name, and a node orders without an id is taken by
                // name. A node orders with id 135 is a newer object and stays.
                if (r.ObjId > 0 && rec->ObjId == r.ObjId) {
                    found = n;
                    return true;
                }
                if (!SameTextAscii(rec->ObjName, r.ObjName))
                    return false;
                if (rec->ObjId <= 0) {
                    found = n;
                    return true;
                }
                if (r.ObjId > 0 && rec->ObjId != r.ObjId) {
                    recreated = true; // made again under a new id
                    return true;
                }
                return false;
            });
            if (recreated)
                found = nullptr;
            if (r.Level == nlObject && r.ObjType == 7) {
                // The trigger's second node, below its table, needs a drop of its own at level
                // nlTrigger. The copy no longer has level nlObject, so it does not queue a further
                // one.
                TNodeObj below = r;
                below.Level = nlTrigger;
                PostQueued(this, [this, below] {
                    {
                        std::lock_guard<std::mutex> l(m_requests->Lock);
                        m_requests->Drop.push_back(below);
                    }
                    DropNodes();
                });
            }
        }
        if (!found)
            continue;
        // The later focus is chosen while the node still has its neighbours: the next sibling,
        // else the previous one, else the parent.
        TVNTTreeNode *focus = found->NextSiblingNode();
        if (!focus)
            focus = found->PrevSiblingNode();
        if (!focus)
            focus = found->Parent();
        PostQueued(this, [this, found, focus] { WMDropNode(found, focus); });
        // The rest follows at the next notification.
        if (!m_requests->Drop.empty())
            PostQueued(this, [this] { DropNodes(); });
        return;
    }
}

// Runs from the queue, so both pointers may be out of date and are checked with IsLive before use.
// The focus moves before the deletion, so it does not rest on a node about to go.
void TfrmMain::WMDropNode(TVNTTreeNode *node, TVNTTreeNode *focus)
{
    // A refresh or another drop may have taken the node meanwhile.
    if (!IsLive(node))
        return;
    if (FocusedNode() == node && IsLive(focus))
        FocusNode(focus);
    DeleteNode(node);
    if (FocusedNode() == focus)
        SetPermission();
}

// Renames the node in the window's thread. Servers and databases are found by their old name;
// objects are searched for by id or name within their own database only.
void TfrmMain::RenNodeNow(int level, const std::string &defName, const std::string &database,
                          const std::string &newName, const std::string &oldName, int objType, int objId)
{
    auto rename = [&](TVNTTreeNode *n) {
        // The record is changed under the lock that also guards the list of live records. It is
        // held for one node at a time and not during a message box.
        std::lock_guard<std::recursive_mutex> l(m_lock);
        if (TNodeInfo *rec = NodeInfo(n)) {
            rec->ObjName = newName;
            if (level == nlDatabase)
                rec->Database = newName;
            rec->SetCaption(newName);
        }
    };
    auto notFound = [&] {
        Prompter().MessageDlg(this, MwTxt(4283).replace(QStringLiteral("%s"), Q(oldName)), TMsgDlgType::mtInformation,
                              mbOK, mbOK);
    };
    if (level == nlServer || level == nlDatabase) {
        TVNTTreeNode *n = level == nlServer ? ServerNode(oldName) : DatabaseNode(ServerNode(defName), oldName);
        if (!n)
            return notFound();
        rename(n);
        RefreshTreeText();
        return;
    }
    if (level != nlObject)
        return;
    TVNTTreeNode *db = DatabaseNode(ServerNode(defName), database);
    auto matches = [&](TVNTTreeNode *n, int wantLevel) {
        TNodeInfo *rec = NodeInfo(n);
        if (!rec || Level(n) != wantLevel || ObjTypeOf(rec->Kind) != objType)
            return false;
        // A node with an id is matched by that id alone, so a namesake with another id is not
        // renamed. The old name counts only for a node without an id.
        return (objId > 0 && rec->ObjId == objId) || (rec->ObjId <= 0 && SameTextAscii(rec->ObjName, oldName));
    };
    TVNTTreeNode *found = nullptr;
    // The assignment inside the condition is intended: it keeps the matching node and, being
    // non-null, stops the walk.
    Walk(db, [&](TVNTTreeNode *n) { return matches(n, nlObject) && (found = n); });
    // An object not in the tree is passed over silently; only a missing server or database brings
    // the message.
    if (!found)
        return;
    rename(found);
    // The trigger's node below its table is renamed as well. It still carries the old name and is
    // told apart from the first one by its level.
    if (objType == 7) {
        TVNTTreeNode *below = nullptr;
        Walk(db, [&](TVNTTreeNode *n) {
            TNodeInfo *rec = NodeInfo(n);
            return rec && Level(n) == nlTrigger && SameTextAscii(rec->ObjName, oldName) && (below = n);
        });
        if (below)
            rename(below);
    }
    RefreshTreeText();
}

} // namespace vnt
