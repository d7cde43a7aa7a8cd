// The main window's connections (connect, login, disconnect, databases) and its server definitions.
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
#include "mainwindow/VNTRebuildLeftovers.h"
#include "mainwindow/VNTDependThread.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTFtpTab.h"
#include "mainwindow/VNTLoginDlg.h"
#include "mainwindow/VNTObjThread.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow/VNTServerDefs.h"
#include "mainwindow/VNTTexts.h"
#include "ui/Info.h"
#include "ui/VLForm.h"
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
#include <QElapsedTimer>
#include <QStatusBar>
#include <QThread>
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

namespace {

// The last error this thread queued from entry `from` on, empty when none.
std::string ReportedError(IVNTDBError *errors, int from)
{
    const TVNTThreadId self = VNTCurrentThreadId();
    for (int i = errors ? errors->Count() - 1 : -1; i >= from; --i)
        if (const TErrorObj *e = errors->GetErrors(i); e && e->ThreadId == self && !e->Text.empty())
            return e->Text;
    return {};
}

} // namespace

// ---------------------------------------------------------------- connections

bool TfrmMain::DoConnect(TVNTTreeNode *server)
{
    TServerDefinitionV1 *def = CurDefinition(server);
    TNodeInfo *srv = NodeInfo(server);
    if (!def || !srv)
        return false;
    Ref<IVNTConnection> conn = def->Connection().query<IVNTConnection>();
    Ref<IVNTDefinition> d = conn ? conn->GetDefinition() : Ref<IVNTDefinition>();
    if (!conn || !d)
        return false;
    if (conn->GetConnected()) {
        RefreshDB(server);
        if (OnServerConnected)
            OnServerConnected(server);
        return true;
    }
    auto askLogin = [&]() {
        QString login = Q(GetDefinitionSecret(d.get(), "LOGIN"));
        // The stored password is never shown; the prompt starts empty.
        QString password;
        if (!AskLogin(this, Q(d->GetAsString("HOSTNAME")), login, password))
            return false;
        SetDefinitionSecret(d.get(), "LOGIN", Std(login));
        SetDefinitionSecret(d.get(), "PASSWORD", Std(password));
        return true;
    };
    if ((d->GetAsString("LOGIN").empty() || d->GetAsString("PASSWORD").empty()) && !askLogin())
        return false;
    // What the connect and its listing tell of the server (restores a killed run
    // left there, or put right) reaches the message pane, not the log alone.
    struct TToldInPane {
        Ref<IVNTConnection> conn;
        TVNTMsgEvent before;
        ~TToldInPane() { conn->SetOnMsg(before); }
    } told{conn, conn->GetOnMsg()};
    conn->SetOnMsg([this, before = told.before](IVNTConnection *c, const std::string &text) {
        if (before)
            before(c, text);
        QMetaObject::invokeMethod(this, [this, line = Q(text)] { AddMessage(line); });
    });
    FraLock(true);
    // Where the connect's own reports to the error queue begin: an engine whose
    // session is gone with the failed connect keeps no error text of its own.
    Ref<IVNTDBError> errors = VNTGetInterface<IVNTDBError>(false);
    int reportedFrom = 0;
    auto connectShown = [&] {
        reportedFrom = errors ? errors->Count() : 0;
        InfoShow(this, MwTxt(93));
        // RefreshDB lists the databases right after.
        const int result = conn->connect("", kConnectListsDatabases);
        InfoClose();
        return result;
    };
    int rc = connectShown();
    while (rc != 0) {
        mmoInfo->clear();
        std::string info, error;
        conn->GetCmdInfo(info);
        conn->GetErrorText(error);
        AddMessage(Q(info));
        AddMessage(Q(error));
        // Another login cannot help a server that does not answer: the user sees why,
        // in the server's (or its client library's) words.
        const std::string reason = error.empty() ? ReportedError(errors.get(), reportedFrom) : error;
        if (conn->CheckServerPort() != 1) {
            FraLock(false);
            Prompter().MessageDlg(this, Q(reason.empty() ? info : reason), TMsgDlgType::mtError, mbOK, mbOK);
            return false;
        }
        if (!askLogin()) {
            FraLock(false);
            return false;
        }
        rc = connectShown();
    }
    if (m_connectedDefs.insert(def->DefName).second)
        ++m_connected;
    InitNodeProperties(*srv, true);
    // The first connection brings the first editor tab, made while the info
    // pane's copy of the database list is made on a thread of its own.
    RefreshDB(server, [this] {
        if (EditorTabs->EditorCount() == 0)
            EditorTabs->NewEditor();
        EditorTabs->UpdateActions();
    });
    FraLock(false);
    SetPCCaption();
    SetPermission();
    // Routines a debugger left in their debug version: the user hears of them now.
    OfferDebugLeftoverRestore(this, *conn, Q(def->DefName), [this](const QString &line) { AddMessage(line); });
    // Table rebuilds a killed program left part-way: the user can put them back.
    OfferRebuildPutBack(
        this, *conn, Q(def->DefName), [this](const QString &line) { AddMessage(line); },
        [this](const QString &file) { EditorTabs->LoadScript(file); });
    if (OnServerConnected)
        OnServerConnected(server);
    return true;
}

void TfrmMain::DBDisconnect(TServerDefinitionV1 &def)
{
    if (OnServerDisconnected)
        OnServerDisconnected(def.DefName);
    if (m_connectedDefs.erase(def.DefName) > 0 && m_connected > 0)
        --m_connected;
    // Work of this server's editor tabs stops with its connection.
    if (!m_shutDown) {
        for (int page = pcSql->count() - 1; page >= 1; --page)
            if (TfraSql *f = EditorTabs->FraByIndex(page); f && f->Definition() == &def && f->Locked())
                f->KillThread();
        if (CurDefinition() == &def) {
            sbPanel[1]->clear();
            sbPanel[3]->clear();
        }
    }
    // Without a connected server no editor tab stays, but for those with text
    // not saved yet: that is kept.
    if (m_connected == 0 && !m_shutDown)
        EditorTabs->CloseAll(true);
    EditorTabs->UpdateActions();
    def.CurDB.clear();
    if (TVNTTreeNode *server = ServerNode(def.DefName)) {
        DeleteChildren(server);
        // Closed as it is now: the next expansion opens it again.
        vstServer->collapse(Model->IndexOf(server));
        if (!FocusedNode())
            FocusNode(server);
    }
    if (Ref<IVNTConnection> conn = def.Connection().query<IVNTConnection>())
        AddConnMessages(*conn, true);
    if (m_up)
        SetPermission();
}

void TfrmMain::actDisconnectExecute()
{
    if (Ref<IVNTConnection> conn = CurConnection()) {
        InfoShow(this, MwTxt(96));
        conn->Disconnect();
        InfoClose();
    }
    SetPermission();
    SetPCCaption();
}

void TfrmMain::actChangeUserExecute()
{
    TServerDefinitionV1 *def = CurDefinition();
    Ref<IVNTConnection> conn = CurConnection();
    TNodeInfo *rec = NodeInfo(FocusedNode());
    if (!def || !conn || !rec)
        return;
    Ref<IVNTDefinition> d = conn->GetDefinition();
    auto onDisconnect = def->OnDisconnect;
    def->OnDisconnect = {};
    QString login = d ? Q(GetDefinitionSecret(d.get(), "LOGIN")) : QString();
    QString password; // never the stored one
    if (AskLogin(this, Q(rec->Database), login, password)) {
        const int rc = conn->ChangeUser(Std(login), Std(password), rec->Database);
        if (rc != 0)
            DBDisconnect(*def);
        std::string info, error;
        conn->GetCmdInfo(info);
        AddMessage(Q(info));
        if (rc != 0) {
            conn->GetErrorText(error);
            AddMessage(Q(error));
        } else {
            AddMessage(Q(rec->Database));
        }
    }
    def->OnDisconnect = onDisconnect;
    std::string session;
    conn->GetSessionID(session);
    sbPanel[1]->setText(Q(def->CurDB) + QStringLiteral(" (") + Q(d ? GetDefinitionSecret(d.get(), "LOGIN") : "") +
                        QStringLiteral(") ") + MwTxt(4219) + QStringLiteral(": ") + Q(session));
}

void TfrmMain::actCreateDBExecute()
{
    TVNTTreeNode *server = FocusedNode();
    while (server && Level(server) > nlServer)
        server = server->Parent();
    TNodeInfo *srv = NodeInfo(server);
    Ref<IVNTConnection> conn = CurConnection(server);
    if (!srv || !conn || !conn->GetConnected())
        return;
    std::string name;
    if (conn->CreateDatabase(name) != 0) {
        std::string error;
        conn->GetErrorText(error);
        AddMessage(Q(error));
        return;
    }
    auto rec = std::make_unique<TNodeInfo>();
    rec->DefIndex = srv->DefIndex;
    rec->DefName = srv->DefName;
    rec->Host = srv->Host;
    rec->Kind = nkDatabase;
    if (Ref<IVNTDefinition> d = conn->GetDefinition())
        rec->Owner = "\"" + GetDefinitionSecret(d.get(), "LOGIN") + "\"";
    rec->Database = name;
    rec->ObjName = name;
    rec->SetCaption(NodeCaption(*rec, m_ownerView, false));
    AddDBNode(server, std::move(rec));
}

void TfrmMain::actDropDBExecute()
{
    TVNTTreeNode *node = FocusedNode();
    TNodeInfo *rec = NodeInfo(node);
    Ref<IVNTConnection> conn = CurConnection(node);
    if (Level(node) != nlDatabase || !rec || !conn)
        return;
    QString question = MwTxt(4169);
    question.replace(QStringLiteral("%s"), Q(rec->Database));
    if (Prompter().MessageDlg(this, question, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
        return;
    CloseOwnSessions(node, rec->Database);
    const int rc = conn->Drop(kind::DBSchema, rec->Database);
    std::string info, error;
    if (rc != 0) {
        conn->GetErrorText(error);
        AddMessage(Q(error));
    } else {
        TVNTTreeNode *server = node->Parent();
        DeleteNode(node);
        FocusNode(server);
    }
    conn->GetCmdInfo(info);
    AddMessage(Q(info));
}

void TfrmMain::CloseOwnSessions(TVNTTreeNode *node, const std::string &database)
{
    // The server refuses to drop a database any session has open, ours included:
    // the editors' threads on it end (the next statement starts new ones), the
    // loaders let go of their clones.
    TServerDefinitionV1 *def = CurDefinition(node);
    if (!def)
        return;
    for (int i = 1; i < pcSql->count(); ++i) {
        TfraSql *f = EditorTabs->FraByIndex(i);
        if (!f || !f->Definition() || !SameTextAscii(f->Definition()->DefName, def->DefName) ||
            !SameTextAscii(f->CurDB(), database))
            continue;
        if (f->Locked())
            f->BreakThread();
        f->KillThread();
    }
    if (m_objThread)
        m_objThread->Break();
    if (m_depThread)
        m_depThread->Break();
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000 && ((m_objThread && (m_objThread->State() > TObjThread::osIdle ||
                                                        m_objThread->QueueCount() > 0)) ||
                                       (m_depThread && !m_depThread->Idle())))
        QThread::msleep(10);
}

// ---------------------------------------------------------------- definitions

void TfrmMain::actServerDefinitionExecute()
{
    TfrmServerDefs dlg(this);
    dlg.OpenWork = [this](const std::string &name) { return OpenWorkOf(name); };
    // What the user applied is in the settings file at once: a program that dies
    // later keeps it.
    dlg.OnApplied = [this] {
        ApplyDefinitionChanges();
        SaveConfirmedSettings();
    };
    const bool changed = Prompter().ExecDialog(dlg) == QDialog::Accepted || dlg.Changed();
    if (!changed)
        return;
    // A copy or a new one not saved yet is a server of this run: it gets its node,
    // and the settings file keeps only what was saved.
    ApplyDefinitionChanges(true);
    SaveConfirmedSettings();
}

void TfrmMain::ApplyDefinitionChanges(bool unsaved)
{
    Ref<IVNTDBManager> mgr = Manager();
    TSettingsDefinition *s = Settings();
    if (!mgr || !s)
        return;
    Ref<IVNTDefinitions> defs = mgr->GetDefs();
    for (int i = 0; i < defs->GetCount(); ++i) {
        Ref<IVNTDefinition> d = defs->GetItems(i);
        const std::string name = d->GetName();
        if (d->GetState() == vdsDeleted || (d->GetStyle() == vdyNeverStored && !(unsaved && d->GetState() == vdsNew)))
            continue;
        if (!s->GetSchemaByName(name) && d->GetDriver() != "DUMMY_DRIVER") {
            auto def = std::make_unique<TServerDefinitionV1>();
            def->DefName = name;
            def->InitConnection();
            SetupDefinition(*def);
            s->SchemaList.push_back(std::move(def));
        }
    }
    // Server objects whose definition is gone go too, and the editor tabs bound
    // to one let go of it, their idle sessions ended. One that work is open on
    // stays (the dialog refuses such a delete): ending its session would roll
    // the work back unseen.
    std::erase_if(s->SchemaList, [&](const auto &x) {
        Ref<IVNTDefinition> d = defs->FindDefinition(x->DefName);
        if ((d && d->GetState() != vdsDeleted) || SessionsOpen(*x))
            return false;
        for (int page = 1; page < pcSql->count(); ++page)
            if (TfraSql *f = EditorTabs->FraByIndex(page); f && f->Definition() == x.get())
                f->CheckDefinition(nullptr);
        return true;
    });
    std::stable_sort(s->SchemaList.begin(), s->SchemaList.end(),
                     [](const auto &a, const auto &b) { return CompareSchema(*a, *b); });
    for (auto &def : s->SchemaList)
        SetupDefinition(*def);
    SyncServers();
}

QStringList TfrmMain::OpenWorkOf(const std::string &defName)
{
    // An idle tab's session holds nothing: it ends with the definition and the
    // tab keeps its text. Work that would be rolled back unseen is named.
    QStringList where;
    for (int page = 1; page < pcSql->count(); ++page) {
        TfraSql *f = EditorTabs->FraByIndex(page);
        if (f && f->Definition() && SameTextAscii(f->Definition()->DefName, defName) &&
            (f->Locked() || f->ScriptBusy() || f->TransactionOpen()))
            where << MwTxt(4191).trimmed() + QLatin1Char(' ') + QString::number(page);
    }
    TdmChild &children = TdmChild::Instance();
    for (int i = 0; i < children.GetChildCount(); ++i) {
        TVLFormBehaviour *f = children.GetChild(i);
        Ref<IVNTConnection> conn = f && !f->Destroying() ? f->Conn() : Ref<IVNTConnection>();
        Ref<IVNTDefinition> d = conn ? conn->GetDefinition() : Ref<IVNTDefinition>();
        if (d && SameTextAscii(d->GetName(), defName) && conn->GetConnected())
            where << f->Form()->windowTitle();
    }
    return where;
}

bool TfrmMain::SessionsOpen(TServerDefinitionV1 &def)
{
    if (Ref<IVNTConnection> conn = def.Connection().query<IVNTConnection>(); conn && conn->GetConnected())
        return true;
    return !OpenWorkOf(def.DefName).isEmpty();
}

namespace {

// The in-place editor of a server node's caption: Enter takes the name, Escape
// drops it, and leaving it otherwise asks whether to take it.
class TRenameEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> OnCancel;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape && OnCancel) {
            OnCancel();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

} // namespace

void TfrmMain::actRenameExecute()
{
    TVNTTreeNode *node = FocusedNode();
    if (Level(node) != nlServer)
        return;
    // In-place editing of the caption.
    auto *edit = new TRenameEdit(vstServer->viewport());
    edit->setObjectName(QStringLiteral("edtRename"));
    const QString before = Q(NodeInfo(node)->Caption());
    edit->setText(before);
    edit->setGeometry(vstServer->visualRect(Model->IndexOf(node)));
    edit->show();
    edit->setFocus();
    edit->selectAll();
    const std::string defName = NodeInfo(node)->DefName;
    // Ends once: Enter, Escape or the focus leaving (which a question box takes too).
    auto ended = std::make_shared<bool>(false);
    auto finish = [this, edit, defName, ended](bool take) {
        if (*ended)
            return;
        *ended = true;
        const std::string text = Std(edit->text().trimmed());
        edit->hide();
        edit->deleteLater();
        if (TVNTTreeNode *n = take ? ServerNode(defName) : nullptr)
            RenameDefinition(n, text);
    };
    edit->OnCancel = [finish] { finish(false); };
    connect(edit, &QLineEdit::returnPressed, this, [finish] { finish(true); });
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, before, ended, finish] {
        if (*ended)
            return;
        if (edit->text().trimmed() == before) {
            finish(false);
            return;
        }
        // The focus left the edit: the changed name is kept only when the user says so.
        *ended = true;
        const bool take = Prompter().MessageDlg(this, MwTxt(4173), TMsgDlgType::mtConfirmation, mbYes | mbNo,
                                                mbYes) == mrYes;
        *ended = false;
        finish(take);
    });
}

void TfrmMain::RenameDefinition(TVNTTreeNode *node, const std::string &newName)
{
    TNodeInfo *rec = NodeInfo(node);
    TServerDefinitionV1 *def = CurDefinition(node);
    Ref<IVNTDefinition> d = def ? DefinitionOf(*def) : Ref<IVNTDefinition>();
    if (!rec || !def || !d || newName.empty() || newName == def->DefName)
        return;
    if (!IsOneLineValue(newName)) {
        Prompter().MessageDlg(this, MwTxt(64070), TMsgDlgType::mtError, mbOK, mbOK);
        return;
    }
    const std::string oldName = def->DefName;
    d->SetName(newName);
    if (d->GetName() != newName) {
        d->SetName(oldName); // the name is taken: nothing changes, and the user learns why
        Prompter().MessageDlg(this, MwTxt(4903).arg(Q(newName)), TMsgDlgType::mtInformation, mbOK, mbOK);
        return;
    }
    def->DefName = newName;
    Ref<IVNTConnection> conn = def->Connection().query<IVNTConnection>();
    if (!conn || !conn->GetConnected()) {
        // A server that is not connected is bound anew under its new name; a
        // connected one keeps its connection, which the pool finds under it.
        def->InitConnection();
        SetupDefinition(*def);
        if (Ref<IVNTConnection> fresh = def->Connection().query<IVNTConnection>(); !fresh) {
            // The pool does not serve the new name: undo everywhere.
            d->SetName(oldName);
            def->DefName = oldName;
            def->InitConnection();
            SetupDefinition(*def);
            return;
        }
    }
    if (m_connectedDefs.erase(oldName) > 0)
        m_connectedDefs.insert(newName);
    {
        // The node and everything below it belong to the new name; what is open stays open.
        std::lock_guard<std::recursive_mutex> l(m_lock);
        std::function<void(TVNTTreeNode *)> rename = [&](TVNTTreeNode *n) {
            if (TNodeInfo *r = NodeInfo(n))
                r->DefName = newName;
            for (int i = 0; i < n->ChildCount(); ++i)
                rename(n->Child(i));
        };
        rename(node);
        rec->ObjName = newName;
        rec->SetCaption(newName);
    }
    std::stable_sort(Settings()->SchemaList.begin(), Settings()->SchemaList.end(),
                     [](const auto &a, const auto &b) { return CompareSchema(*a, *b); });
    SyncServers();
    FocusNode(node);
}

} // namespace vnt
