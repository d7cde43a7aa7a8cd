#pragma once
// The main window "Vantrel": the navigator tree of server definitions, databases,
// folders and objects, the object inspector of the focused node, the message log,
// the editor tab control and the status bar; the settings file is read when the
// window is made and written when it closes.
#include "core/VNTOnlineUpdate.h"
#include "core/VNTStringList.h"
#include "core/interfaces/VNTIntfDB.h"
#include "core/settings/VNTSettings.h"
#include "mainwindow/VNTNavNode.h"
#include "mainwindow/VNTSchemaFile.h"
#include "ui/VNTTreeModel.h"

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <deque>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QKeyEvent;
class QLabel;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QSplitter;
class QTabWidget;
class QTextDocument;
class QToolBar;
class QTreeView;

namespace vnt {

class TDependThread;
class TEditorTabs;
class TFtpTab;
class TfraSql;
class TObjThread;
class TTermPage;
class TVNTDataInspector;
class IVNTConnection;
class IVNTDetailData;

// The navigator's model: bold servers and folders, italic nodes whose properties load.
class TNavTreeModel : public TVNTTreeModel {
    Q_OBJECT
public:
    using TVNTTreeModel::TVNTTreeModel;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    // Check boxes on the nodes of one kind (a choice of two objects to compare); 0: none.
    void SetCheckKind(std::uint32_t kind);
    std::uint32_t CheckKind() const { return m_checkKind; }
    void ClearChecks();
    int CheckedCount() const;

signals:
    void NodeChecked(vnt::TVNTTreeNode *node, bool checked);

private:
    std::uint32_t m_checkKind = 0;
    // Node images with an overlay drawn over them, by (image, overlay).
    mutable std::map<std::pair<int, int>, QIcon> m_overlaid;
};

struct TMainOptions {
    // Full path of the settings file; default: the per-user folder + "schema.vnt".
    std::string SchemaFile;
    // Opens the server-definitions dialog at the first showing when no definition exists.
    bool DefinitionsWhenEmpty = true;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    using TOptions = TMainOptions;

    explicit TfrmMain(QWidget *parent = nullptr) : TfrmMain(TMainOptions(), parent) {}
    explicit TfrmMain(TMainOptions options, QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Controls.
    QTreeView *vstServer = nullptr;
    TNavTreeModel *Model = nullptr;
    TVNTDataInspector *Obi = nullptr;
    QLabel *lblInfo = nullptr;
    QPlainTextEdit *mmoInfo = nullptr;
    // Below the tree the lists read (mmoInfo); below the inspector, in pnlInfo,
    // the information pages (with the tools, the database sizes).
    QWidget *pnlInfo = nullptr;
    QSplitter *spInfo = nullptr;
    QTabWidget *pcInfo = nullptr;
    QWidget *tsDBSize = nullptr;
    QPlainTextEdit *mmoMessages = nullptr;
    QTabWidget *pcSql = nullptr; // page 0 the properties; editor tabs follow
    TEditorTabs *EditorTabs = nullptr;
    QAction *actServerDefinition = nullptr;
    QAction *actDisconnect = nullptr;
    QAction *actChangeUser = nullptr;
    QAction *actCreateDB = nullptr;
    QAction *actDropDB = nullptr;
    QAction *actBackupDB = nullptr;
    QAction *actRestoreDB = nullptr;
    QAction *actRefreshTree = nullptr;
    QAction *actRename = nullptr;
    QAction *actObjektAnsicht = nullptr;
    QAction *actPropReload = nullptr;
    QAction *actMessage = nullptr;
    QAction *actExit = nullptr;
    QAction *actEinstellungen = nullptr;
    QAction *actSprache = nullptr;
    QAction *actSingleUser = nullptr;
    QAction *actVariablen = nullptr;
    QAction *actProcesses = nullptr;
    QAction *actPing = nullptr;
    QAction *actInfos = nullptr;
    QAction *actListBinLog = nullptr;
    QAction *actBinLog = nullptr;
    QAction *actHealth = nullptr;
    QAction *actServerSetup = nullptr;
    QAction *actCompDB = nullptr;
    QAction *actKillSession = nullptr;
    QAction *actUser = nullptr;
    QAction *actShowTables = nullptr;
    QAction *actShowFunctions = nullptr;
    QAction *actShowProcedures = nullptr;
    QAction *actShowTriggers = nullptr;
    QAction *actShowSequences = nullptr;
    QAction *actDBSize = nullptr;
    QAction *actCreateTable = nullptr;
    QAction *actEditTable = nullptr;
    QAction *actEmptyTable = nullptr;
    QAction *actDropTable = nullptr;
    QAction *actSelectAll = nullptr;
    QAction *actSelectLimit = nullptr;
    QAction *actSelectFilter = nullptr;
    QAction *actShowCreate = nullptr;
    QAction *actCompObj = nullptr;
    QAction *actDebugVersion = nullptr;
    QAction *actOriginalVersion = nullptr;
    QAction *actCalcExtents = nullptr;
    QAction *actShowFields = nullptr;
    QAction *actShowIndexes = nullptr;
    QAction *actUnloadToClient = nullptr;
    QAction *actLoadFromClient = nullptr;
    QAction *actUnloadToServer = nullptr;
    QAction *actLoadFromServer = nullptr;
    QAction *actBackupObj = nullptr;
    QAction *actStart = nullptr;
    QAction *actPause = nullptr;
    QAction *actStep = nullptr;
    QAction *actStepOver = nullptr;
    QAction *actStop = nullptr;
    QAction *actAnalyse = nullptr;
    QAction *actBreakpoint = nullptr;
    QAction *actHelpIndex = nullptr;
    QAction *actHelpDB = nullptr;
    QAction *actCheckUpdate = nullptr;
    QAction *actAbout = nullptr;
    QMenu *miFenster = nullptr;
    QMenu *miHilfe = nullptr;
    QMenu *miStatistik = nullptr;
    QMenu *miTabelleOeffnen = nullptr;
    QMenu *pmTree = nullptr; // the tree's popup menu
    QToolBar *tbMain = nullptr;
    // Header labels of the property page.
    QLabel *lblProgName = nullptr;
    QLabel *lblPro = nullptr;
    // The dependency tab: its splitter is there from the start, its two lists with
    // their labels are built the first time the tab shows or Depend() is asked.
    QTabWidget *pcProperties = nullptr;
    QLabel *lblDependLeft = nullptr;
    QLabel *lblDependRight = nullptr;
    QListWidget *lbDependLeft = nullptr;
    QListWidget *lbDependRight = nullptr;
    // The FTP tab, built the first time its page shows or Ftp() is asked; its page
    // holds it from then on.
    TFtpTab *FtpTab = nullptr;
    QWidget *tsFtp = nullptr;
    TFtpTab *Ftp();
    QSplitter *spDepend = nullptr;
    QWidget *pnlDependLeft = nullptr;
    void Depend();
    // Status bar panels 1 to 4 (index 0 unused).
    QLabel *sbPanel[5] = {};
    // The terminal tab: its page holds the host combo, the port and the terminal,
    // built with their actions the first time the tab shows or Term() is asked.
    QWidget *tsTerm = nullptr;
    TTermPage *TermPage = nullptr;
    QAction *actTermConnect = nullptr;
    QAction *actTermDisconnect = nullptr;
    QAction *actTermSettings = nullptr;
    TTermPage *Term();
    bool FTermConnected = false;
    // Refills the host combos (the terminal's and every one added by AddHostCombo)
    // from the host history, keeping their selected entries.
    void RefreshHosts();
    // Another tab's host combo that follows the host history.
    void AddHostCombo(QComboBox *combo) { m_hostCombos.push_back(combo); }

    TSettingsDefinition *Settings() const;
    const std::string &SchemaFile() const { return m_schemaFile; }
    // The settings file could not be read; it is kept until the user agrees to replace it.
    bool SchemaFileDamaged() const { return m_schemaDamaged; }
    // Where no secret store runs: asks once per run whether passwords may be kept scrambled.
    // `refused`: the store answered but did not take the passwords.
    void AskWeakPasswordStorage(IVNTDefinitions &defs, bool refused = false);

    // Tree.
    TVNTTreeNode *RootNode() const;
    static TNodeInfo *NodeInfo(TVNTTreeNode *node);
    static int Level(TVNTTreeNode *node);
    // The owner, quoted as the list gave it, that the node's object is named with
    // in what the program sends (Informix: each owner may hold an object of the
    // name); empty where the name goes alone.
    std::string StatementOwner(TVNTTreeNode *node);
    TVNTTreeNode *FocusedNode() const;
    void FocusNode(TVNTTreeNode *node);
    void ExpandNode(TVNTTreeNode *node);
    bool IsExpanded(TVNTTreeNode *node) const;
    TVNTTreeNode *ServerNode(const std::string &definitionName) const;
    // The database node of a server by its name, compared as the server compares it.
    TVNTTreeNode *DatabaseNode(TVNTTreeNode *server, const std::string &database) const;
    // The name of the database a server's child node stands for, read without
    // making its record (a listed node's comes from its line); none without either.
    static std::optional<std::string_view> DatabaseNameOf(TVNTTreeNode *database);
    // Whether two database names of the node's server name the same database.
    bool SameDatabase(TVNTTreeNode *node, const std::string &a, const std::string &b) const;
    TServerDefinitionV1 *CurDefinition(TVNTTreeNode *node = nullptr) const;
    Ref<IVNTConnection> CurConnection(TVNTTreeNode *node = nullptr) const;
    bool OwnerView() const { return m_ownerView; }

    void RefreshServer();
    // Brings the server nodes in line with the definitions, keeping the nodes
    // (and what is open below them) of those that stay.
    void SyncServers();
    // `meanwhile` runs on this thread while the info pane's copy of the list is
    // made on another, once the tree holds the databases.
    void RefreshDB(TVNTTreeNode *server, const std::function<void()> &meanwhile = {});
    // Lists a folder's objects (or a table's triggers).
    void RefreshFolder(TVNTTreeNode *folder);
    void RefreshTreeText();
    void LoadNode(TVNTTreeNode *node);
    TVNTTreeNode *AddDBNode(TVNTTreeNode *server, std::unique_ptr<TNodeInfo> db);
    // The record of a node added without one, made when the node is first looked
    // at: a listed database's (MakeDatabaseRecord) or a database folder's.
    std::unique_ptr<TCustomNodeInfo> MakeRecord(TVNTTreeNode *node, int tag);
    // The record of a database a listing gave; `tag` is its place in the server's
    // TListedDatabases plus one.
    std::unique_ptr<TCustomNodeInfo> MakeDatabaseRecord(TVNTTreeNode *database, int tag);
    // The record of a database's folder, made when the folder is first looked at;
    // `tag` is the folder's place in FolderKinds() plus one.
    std::unique_ptr<TCustomNodeInfo> MakeFolderRecord(TVNTTreeNode *folder, int tag);

    // Connections.
    bool DoConnect(TVNTTreeNode *server);
    void DBDisconnect(TServerDefinitionV1 &def);
    int ConnectedServers() const { return m_connected; }

    // Selection and the inspector.
    void SelNode(int level, const std::string &defName, const std::string &database, const std::string &parentName,
                 const std::string &objName, int objType, int objId, bool expand);
    void SelTreeNode();
    TVNTTreeNode *FindNode(int level, const std::string &defName, const std::string &database,
                           const std::string &objName, int objType, int objId) const;
    void ActivateNode(TVNTTreeNode *node, bool expand);
    // Makes the node's database the current one of its connection; false when
    // the connection is not on it afterwards.
    bool UseDB(TVNTTreeNode *node);
    // Runs `work` in a thread of its own while the window paints on; false when it threw.
    bool RunAside(const std::function<void()> &work);
    void InitNodeProperties(TNodeInfo &record, bool force);
    // The lines of a node without properties of its own (a folder): the program's version.
    static void VersionLines(TStringList &lines);
    void RefreshObi();
    int Activations() const { return m_activations; }
    TObjThread *ObjThread() const { return m_objThread.get(); }
    // A selection waits for the tree's delay before it activates its node.
    bool SelectionPending() const { return m_selTimer.isActive(); }
    // The lock under which loader callbacks change node records.
    std::recursive_mutex &Lock() { return m_lock; }

    // Definitions.
    void actServerDefinitionExecute();
    // The server objects follow the definitions after the definition dialog's changes;
    // `unsaved`: new definitions never saved get theirs too (the dialog closed with
    // its changes), else only saved ones.
    void ApplyDefinitionChanges(bool unsaved = false);
    // Where work on the definition's sessions would be lost if it went: the
    // editor tabs with a transaction, a running statement or a script under way,
    // and the connected tool windows, by their captions. The tree's own
    // connection is not counted here.
    QStringList OpenWorkOf(const std::string &defName);
    void actDisconnectExecute();
    void actChangeUserExecute();
    void actCreateDBExecute();
    void actDropDBExecute();
    void CloseOwnSessions(TVNTTreeNode *node, const std::string &database);
    void actRenameExecute();
    // Renames the definition of an edited server node to the node's caption;
    // everywhere (definition, server object, node) or, when refused, nowhere.
    void RenameDefinition(TVNTTreeNode *node, const std::string &newName);

    // Settings file.
    void LoadSchemas();
    bool SaveSchemas();
    // The write-back of a cleanly read file and its ".sav" copy: after the first
    // frame, or before any other save of the file comes first.
    void StartupSave();
    // Starts the server nodes' host lookups, held from the first showing until the
    // first frame is drawn (or the start-up save's delay passed).
    void ReleaseLookups();
    // Writes the file as the program holds it (no question about a damaged one).
    bool WriteSettingsFile();
    // Writes what the user confirmed in a dialog during the session; a damaged
    // settings file waits for the question at the end, and passwords kept for the
    // session stay in memory.
    bool SaveConfirmedSettings();

    // The message log keeps this many lines.
    static constexpr int MaxMessageLines = 200;
    void AddMessage(const QString &text);
    // A short word on what an action did, in the status bar where the user looks.
    void ShowStatus(const QString &text);
    // An action's failure, in a message box: the message log may be hidden.
    void ShowFailure(const QString &text);
    // The connection's command information, and with `error` its error text, to the message log.
    void AddConnMessages(IVNTConnection &conn, bool error);
    void FraLock(bool on);
    // Puts a list into mmoInfo and brings its page to the front; kept there while
    // the focused node stays, when a user's request asked for it.
    void ShowInfo(const QString &text, bool keep);
    // The same with a document InfoDocument made; the pane keeps it.
    void ShowInfo(std::unique_ptr<QTextDocument> doc);
    // A document like `like` holding `text`, made on a thread of its own.
    static std::future<std::unique_ptr<QTextDocument>> InfoDocument(QString text, const QTextDocument &like);
    // The database-size page becomes the first page of pcInfo.
    void SetDBSizePage(QWidget *page, const QString &caption);

    // Tree changes reported by the editor frames' DDL tracking; any thread. A
    // rename passes the new name as parentName.
    void AddNode(int level, const std::string &defName, const std::string &database, const std::string &parentName,
                 const std::string &objName, int objType, int objId, bool expand);
    void DropNode(int level, const std::string &defName, const std::string &database, const std::string &parentName,
                  const std::string &objName, int objType, int objId, bool expand);
    void RenNode(int level, const std::string &defName, const std::string &database, const std::string &parentName,
                 const std::string &objName, int objType, int objId, bool expand);

    // Action rules: every action's enabled state from the focused node, its
    // server, the active editor tab and the FTP tab.
    void SetPermission();
    void CheckSelAction(TVNTTreeNode *node, int level, const std::string &objName, int objId);
    // The connected server node above the focused node, or null.
    TVNTTreeNode *CurSchema() const;
    // The repository flag and the debug-routine lists of a definition (the focused node's by default).
    void CheckRepository(TServerDefinitionV1 *def = nullptr);
    void ReadDebugRoutines(TServerDefinitionV1 *def = nullptr);

    // Texts.
    void InitLanguage();
    void UpdateCaption();
    void UpdateStatusbar();
    void SetPCCaption();
    void actMessageExecute();
    // Help entry points: the help file of the language and the tool windows' help hook.
    void InitHelp();

    // Dependencies of the focused object.
    void RefreshDependency();
    TDependThread *DependThread() const { return m_depThread.get(); }

    // Object, database and server actions.
    void actEmptyTableExecute();
    void actDropTableExecute();
    void actShowCreateExecute();
    // Puts the focused routine, view, trigger, sequence, synonym or event as a
    // drop-and-create text into an editor tab (tables open in the table editor).
    void actEditObjectExecute();
    void actBackupObjExecute();
    void actKillSessionExecute();
    void actPingExecute();
    void actDebugVersionExecute(bool debug);
    void actUnloadExecute(bool toServer);
    void actLoadExecute(bool fromServer);
    // Makes the node's own database current on its connection before an action on
    // the node's object; says so and answers false when it cannot.
    bool UseNodeDB(TVNTTreeNode *node);
    // An idle editor frame for a job on the node's object, working in the node's database.
    TfraSql *NodeFra(TVNTTreeNode *node);
    // The node's caption with its database, as a question names an object.
    static QString CaptionInDatabase(const TNodeInfo &rec);
    // Asks for the client file of a table load; unset: the desktop's file chooser.
    std::function<QString()> AskLoadFile;
    // Asks for a text (an input box); false when cancelled.
    bool InputQuery(const QString &caption, const QString &prompt, QString &value);
    // The tool windows whose issues have landed; hidden actions stay out of reach.
    void SetToolAvailable(QAction *action, bool available);
    // The items of the statistics menu with the node kinds each is enabled for;
    // replaces the earlier ones (before those are freed).
    void SetStatisticItems(std::vector<std::pair<QAction *, std::uint32_t>> items);
    // The program's HTML help: the current language's help file, else the
    // program's own beside it; empty when neither exists.
    QString HelpFile() const;
    // Opens the help at a topic number (0: its start); says so when no help file exists.
    bool ShowHelp(int context);
    // Told after a server's connection was made, and when it goes (before its nodes do).
    std::function<void(TVNTTreeNode *server)> OnServerConnected;
    std::function<void(const std::string &defName)> OnServerDisconnected;
    // Opens the debugger for the focused routine (set by the tools); without it
    // "Start" only starts the editor's script.
    std::function<void()> OnStartDebugger;
    int LockCount() const { return m_lockCount; }
    // The close steps without the window system: stop the loader, force every
    // connection down and write the settings file. Run once.
    void ShutDown();
    // The close request: every tool window's own close question, newest first,
    // then every editor text changed and never saved; false on the first "no".
    bool CloseQuery();
    bool AskToolWindows();
    bool AskUnsavedEditors();
    // Closes the tool windows whose questions were answered (before the connections go).
    void CloseToolWindows();
    void CloseLeftOvers();

    // Online update and About box.
    bool CheckUpdate(bool interactive);
    void ClearUpdates();
    void CheckCopy();
    void actCheckUpdateExecute();
    void actAboutExecute();
    const std::vector<TVersion> &Updates() const { return m_updates; }
    // The update server from the per-user ini file (section "Update").
    TUpdateServer UpdateServer() const;
    // The quiet check and its notice (first showing, then every 120 minutes).
    void AutoUpdateCheck();
    QWidget *UpdateNotice() const { return m_updateNotice.data(); }
    // When the periodic check last ran (ms since the epoch); tests move it back.
    qint64 UpdateNoted() const { return m_updateNoted; }
    void SetUpdateNoted(qint64 ms) { m_updateNoted = ms; }

    // Window menu, layout, keyboard and log archives.
    void UpdateFensterMenu();
    void UpdateFensterMenuCaption(QWidget *window);
    void FensterClick(QAction *item);
    void spTreeMoved();
    void spLeftMoved();
    void spDependMoved();
    void spInfoMoved();
    void FormResize();
    void FitDependPanes();
    // The main window's keys, seen before its controls; true when consumed.
    bool FormKeyDown(QKeyEvent *e);
    bool FormKeyUp(QKeyEvent *e);
    void lfSqlCompressArchive(TStringList &files);
    // The FTP page's share of the keyboard, set by the FTP tab: whether its page
    // shows, its own keys (true when used) and its cancel request.
    std::function<bool()> FtpPageShowing;
    std::function<bool(QKeyEvent *)> FtpHandleKey;
    std::function<void()> FtpCancel;

signals:
    // Every text of the window was read again (a language was loaded).
    void LanguageChanged();

protected:
    void showEvent(QShowEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void BuildControls();
    void BuildActions();
    void SetupDefinition(TServerDefinitionV1 &def);
    // The tree's connection of the definition is connected, or OpenWorkOf names something.
    bool SessionsOpen(TServerDefinitionV1 &def);
    void DeleteChildren(TVNTTreeNode *node);
    void DeleteNode(TVNTTreeNode *node);
    void ForgetRecords(TVNTTreeNode *node, std::vector<const TNodeInfo *> &gone);
    // The records below `node` (and it, with `self`) leave the tree's bookkeeping
    // and the loaders' queues; under the lock.
    void ForgetBelow(TVNTTreeNode *node, bool self);
    // The tags of the folders a database of the server gets (places in FolderKinds() plus one).
    std::vector<int> FolderTagsOf(TVNTTreeNode *server) const;
    TVNTTreeNode *AddNode(TVNTTreeNode *parent, std::unique_ptr<TNodeInfo> data);
    TVNTTreeNode *AddServerNode(TServerDefinitionV1 &def, int index);
    void OnCurrentChanged(const QModelIndex &current);
    void OnExpanded(const QModelIndex &index);
    // Return or a double-click on a node.
    void OnActivated(const QModelIndex &index);
    void QueueSelection(TVNTTreeNode *node, bool expand);
    void ThreadDone(TNodeInfo *record, const TStringList &lines);
    void ShowRecord(TNodeInfo *record);
    bool AskDamagedReplace();
    void BuildMenus();
    // The steps of BuildMenus, in its order.
    void BuildProgramActions();
    void BuildServerActions();
    void BuildObjectActions();
    void BuildScriptActions();
    void BuildHelpActions();
    void BuildMenuBar();
    void BuildToolBar();
    void BuildTreeMenu();
    // A new action of the levels' list, kept in `member`; MakeAction's trigger runs `slot`.
    QAction *MakeAction(QAction *TfrmMain::*member, const char *name, std::function<void()> slot);
    QAction *ToolAction(QAction *TfrmMain::*member, const char *name);
    void BuildPropertyPage(QWidget *page);
    void BuildTermPage();
    // Unless a session is open, the terminal's host becomes the current definition's.
    void ProposeTermHost();
    std::vector<QComboBox *> m_hostCombos;
    void ApplyActionTexts();
    void SetLevelRules(TVNTTreeNode *node, int level);
    void AddNodes();
    void DropNodes();
    bool TakeRequest(std::deque<TNodeObj> &queue, TNodeObj &r);
    void SequenceAsTable(TNodeObj &r) const;
    // Marks the tree requests as being processed for its lifetime, unless they already are.
    struct TProcessing {
        bool &Flag;
        bool Owned;
        explicit TProcessing(bool &flag) : Flag(flag), Owned(!flag) { Flag = true; }
        ~TProcessing()
        {
            if (Owned)
                Flag = false;
        }
    };
    void WMDropNode(TVNTTreeNode *node, TVNTTreeNode *focus);
    void RenNodeNow(int level, const std::string &defName, const std::string &database,
                    const std::string &newName, const std::string &oldName, int objType, int objId);
    bool IsLive(TVNTTreeNode *node) const;
    TVNTTreeNode *AddObjectNode(const TNodeObj &r, int captionId, std::uint32_t kind, bool underTable);
    void DependDone(TNodeInfo *rec, int direction);
    void ShowDepend(TNodeInfo *rec, int direction);
    TfraSql *CurFra();

    TOptions m_options;
    std::string m_schemaFile;
    std::map<std::string, std::string> m_baseline; // the stored definitions as last read or written
    TSchemaFileSeen m_seen;                          // the file as last read or written
    bool m_startupSavePending = false;
    bool m_schemaDamaged = false;
    bool m_weakPasswordsAsked = false;
    bool m_shown = false;
    bool m_up = false; // the window is up: tree events count
    bool m_shutDown = false;
    bool m_ownerView = false;
    bool m_programFocus = false;
    int m_lockCount = 0;
    int m_aside = 0; // lists read by RunAside
    int m_reading = 0; // RunAside's work on the shared connection under way
    int m_connected = 0;
    int m_activations = 0;
    std::recursive_mutex m_lock;
    std::unordered_set<const TNodeInfo *> m_live; // records in the tree, guarded by m_lock
    Ref<IVNTConnection> m_dummyConn;
    Ref<IVNTDetailData> m_properties;
    std::unique_ptr<TObjThread> m_objThread;
    QTimer m_selTimer;
    QSplitter *m_mainSplit = nullptr;
    QSplitter *m_leftSplit = nullptr;
    struct TSelRequest {
        int Level;
        std::string DefName, Database, ParentName, ObjName;
        int ObjType, ObjId;
        bool Expand;
    };
    std::mutex m_selLock;
    std::vector<TSelRequest> m_selQueue;
    std::set<std::string> m_connectedDefs;
    std::unique_ptr<TDependThread> m_depThread;
    std::set<QAction *> m_unavailable; // tool windows not there: hidden, never enabled
    std::vector<QAction *> m_levelActions; // the node-dependent actions SetPermission recomputes
    std::vector<std::pair<QAction *, std::uint32_t>> m_statisticKinds;
    struct TQueuedRequests {
        std::mutex Lock;
        std::deque<TNodeObj> Add, Drop;
        bool Processing = false;
    };
    std::unique_ptr<TQueuedRequests> m_requests = std::make_unique<TQueuedRequests>();
    Ref<IUnknown> m_langNotify;
    bool m_inPermission = false;
    // What the rules decided for the statistics menu, set on it once they are through.
    bool m_statisticsOffered = false;
    TVNTTreeNode *m_infoKept = nullptr; // compared only: mmoInfo stays in front while this node is focused
    // Online update.
    std::vector<TVersion> m_updates;
    qint64 m_updateNoted = 0; // when the periodic check last ran (ms since the epoch)
    QPointer<QWidget> m_updateNotice; // the notice closes and frees itself
    void BuildShell();
    void ReleaseShell();
    void HookChildWindows();
    void PeriodicUpdateCheck();
    QObject *m_keyFilter = nullptr;
};

} // namespace vnt
