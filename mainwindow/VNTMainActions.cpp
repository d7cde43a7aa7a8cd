// The main window's menus and action list, the rules that enable each action,
// and the object, database and server actions.
#include "mainwindow/VNTMainForm.h"
#include "core/VNTBuiltinTexts.h"
#include "mainwindow/VNTMainFormShared.h"
#include "mainwindow/VNTInputQuery.h"

#include "core/VNTDef.h"
#include "core/VNTNetTools.h"
#include "core/VNTObjFactory.h"
#include "core/VNTQtText.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDefinition.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTFtpTab.h"
#include "mainwindow/VNTTexts.h"
#include "ui/VNTAccessLetters.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTSettingsDlg.h"
#include "workbench/VNTCommandRunner.h"
#include "workbench/VNTSqlCommand.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTTableLoadDlg.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <optional>

namespace vnt {

namespace {

// Caption and hint ids of the actions; the hint follows the caption unless given.
struct TActionText {
    // A pointer to member, not an action: the table is one static list, while the actions belong
    // to a window. ApplyActionTexts resolves it with this->*Member.
    QAction *TfrmMain::*Member;
    int CaptionId;
    // 0 stands for the caption id plus one: actExit has caption 4042, so its hint is 4043.
    // actSprache names 4330 itself, and actKillSession repeats 4218 because 4219 is the prompt of
    // its input dialog.
    int HintId;
};

// The list is built at the first call and shared afterwards. It holds ids and no texts, so
// ApplyActionTexts can run again and fetch the texts anew. An action made in this file but left
// out of the list gets no caption.
const std::vector<TActionText> &ActionTexts()
{
    static const std::vector<TActionText> kTexts = {
        {&TfrmMain::actEinstellungen, 4040, 0},   {&TfrmMain::actSprache, 3004, 4330},
        {&TfrmMain::actExit, 4042, 0},            {&TfrmMain::actRefreshTree, 4056, 0},
        {&TfrmMain::actRename, 4166, 0},          {&TfrmMain::actMessage, 4090, 0},
        {&TfrmMain::actPropReload, 4251, 0},      {&TfrmMain::actObjektAnsicht, 4102, 0},
        {&TfrmMain::actServerDefinition, 4034, 0}, {&TfrmMain::actDisconnect, 4038, 0},
        {&TfrmMain::actChangeUser, 4072, 0},      {&TfrmMain::actSingleUser, 4222, 0},
        {&TfrmMain::actVariablen, 4112, 0},       {&TfrmMain::actProcesses, 4066, 0},
        {&TfrmMain::actPing, 4064, 0},            {&TfrmMain::actInfos, 4068, 0},
        {&TfrmMain::actListBinLog, 4114, 0},      {&TfrmMain::actBinLog, 4116, 0},
        {&TfrmMain::actHealth, 4297, 0},          {&TfrmMain::actServerSetup, 4104, 0},
        {&TfrmMain::actCreateDB, 4058, 0},        {&TfrmMain::actDropDB, 4060, 0},
        {&TfrmMain::actBackupDB, 4126, 0},        {&TfrmMain::actRestoreDB, 4260, 0},
        {&TfrmMain::actCompDB, 4269, 0},          {&TfrmMain::actKillSession, 4218, 4218},
        {&TfrmMain::actUser, 4100, 0},            {&TfrmMain::actShowTables, 4062, 0},
        {&TfrmMain::actShowFunctions, 4092, 0},   {&TfrmMain::actShowProcedures, 4094, 0},
        {&TfrmMain::actShowTriggers, 4096, 0},    {&TfrmMain::actShowSequences, 4098, 0},
        {&TfrmMain::actDBSize, 4164, 0},          {&TfrmMain::actCreateTable, 4048, 0},
        {&TfrmMain::actEditTable, 4050, 0},       {&TfrmMain::actEmptyTable, 4052, 0},
        {&TfrmMain::actDropTable, 4054, 0},       {&TfrmMain::actSelectAll, 4084, 0},
        {&TfrmMain::actSelectLimit, 4086, 0},     {&TfrmMain::actSelectFilter, 4088, 0},
        {&TfrmMain::actShowCreate, 4187, 0},      {&TfrmMain::actCompObj, 4271, 0},
        {&TfrmMain::actDebugVersion, 4106, 0},    {&TfrmMain::actOriginalVersion, 4036, 0},
        {&TfrmMain::actCalcExtents, 4142, 0},     {&TfrmMain::actShowFields, 4046, 0},
        {&TfrmMain::actShowIndexes, 4070, 0},     {&TfrmMain::actUnloadToClient, 4074, 0},
        {&TfrmMain::actLoadFromClient, 4076, 0},  {&TfrmMain::actUnloadToServer, 4078, 0},
        {&TfrmMain::actLoadFromServer, 4080, 0},  {&TfrmMain::actBackupObj, 4082, 0},
        {&TfrmMain::actStart, 4128, 0},           {&TfrmMain::actPause, 4130, 0},
        {&TfrmMain::actStep, 4132, 0},            {&TfrmMain::actStepOver, 4134, 0},
        {&TfrmMain::actStop, 4136, 0},            {&TfrmMain::actAnalyse, 4138, 0},
        {&TfrmMain::actBreakpoint, 4189, 0},      {&TfrmMain::actHelpIndex, 4118, 0},
        {&TfrmMain::actHelpDB, 4140, 0},         {&TfrmMain::actCheckUpdate, 4225, 0},
        {&TfrmMain::actAbout, 4120, 0},
    };
    return kTexts;
}

struct TMenuText {
    // The object name the menu gets in BuildMenuBar. ApplyActionTexts looks the menu up by it, so
    // both places must spell it alike: a name that is not found is skipped silently and the menu
    // keeps its empty title.
    const char *Name;
    int CaptionId;
};

const TMenuText kMenus[] = {
    {"miProgramm", 4025}, {"miAnsicht", 4026},   {"miServer", 4027},         {"miStatistik", 4028},
    {"miDB", 4029},       {"miDBObjekt", 4030}, {"miTabelleOeffnen", 4031}, {"miDebugger", 4032},
    {"miFenster", 4174},  {"miHilfe", 4033},
};

// The kind key and the kind word of an object type for drop, backup and DDL.
struct TObjectKindText {
    // The number ObjTypeOf gives for a node's kind. The bare numbers compared elsewhere in these
    // actions (1 table, 3 function, 5 procedure, 7 trigger, 11 view, 18 event) are the ones in
    // this table.
    int ObjType;
    const char *Key;
    int WordId;
    // The frame's operations on the declaration, by id and by name; a table's
    // text is the table editor's, so tables have no edit operation here.
    void (TfraSql::*ShowCreateById)(int);
    // The table names the same method for the id and the name form; the parameter type of the
    // member picks the overload.
    void (TfraSql::*ShowCreateByName)(const std::string &);
    // Null for tables, as is EditByName. A caller must sort out type 1 before it calls through
    // them, as actEditObjectExecute does.
    void (TfraSql::*EditById)(int);
    void (TfraSql::*EditByName)(const std::string &);
};

// The callers take a missing row as "not offered": a kind that is not listed here cannot be
// dropped, shown, edited, backed up or switched to a debug version. A new kind needs its row
// before any of these work.
const TObjectKindText kObjectKinds[] = {
    {1, kind::Tabelle, 4006, &TfraSql::ShowCreateTable, &TfraSql::ShowCreateTable, nullptr, nullptr},
    {3, kind::FuncProc, 4008, &TfraSql::ShowCreateFunction, &TfraSql::ShowCreateFunction,
     &TfraSql::EditFunction, &TfraSql::EditFunction},
    {5, kind::ProcProc, 4009, &TfraSql::ShowCreateProcedure, &TfraSql::ShowCreateProcedure,
     &TfraSql::EditProcedure, &TfraSql::EditProcedure},
    {7, kind::Trigger, 4010, &TfraSql::ShowCreateTrigger, &TfraSql::ShowCreateTrigger,
     &TfraSql::EditTrigger, &TfraSql::EditTrigger},
    {9, kind::Sequence, 4011, &TfraSql::ShowCreateSequence, &TfraSql::ShowCreateSequence,
     &TfraSql::EditSequence, &TfraSql::EditSequence},
    {11, kind::View, 4007, &TfraSql::ShowCreateView, &TfraSql::ShowCreateView, &TfraSql::EditView, &TfraSql::EditView},
    {13, kind::Synonym, 4268, &TfraSql::ShowCreateSynonym, &TfraSql::ShowCreateSynonym,
     &TfraSql::EditSynonym, &TfraSql::EditSynonym},
    {18, kind::DBEvent, 4280, &TfraSql::ShowCreateEvent, &TfraSql::ShowCreateEvent,
     &TfraSql::EditEvent, &TfraSql::EditEvent},
};

// Gives nullptr for type 0 and for types without a row, so callers must test the result. The
// pointer leads into the static table and stays valid.
const TObjectKindText *ObjectKindText(int objType)
{
    for (const auto &k : kObjectKinds)
        if (k.ObjType == objType)
            return &k;
    return nullptr;
}

// The object type that decides an object action: that of the node's kind (a
// trigger below its table is told by its level, not here).
int ActionObjType(TVNTTreeNode *node)
{
    // A missing node gives 0, which no row of kObjectKinds has, so the lookup that follows gives
    // nullptr and the action ends there.
    TNodeInfo *rec = TfrmMain::NodeInfo(node);
    if (!rec)
        return 0;
    return ObjTypeOf(rec->Kind);
}

// On Informix an object's name with the owner the list gave: in a MODE ANSI
// database each owner may hold an object of the name, and the name alone is the
// user's own. MySQL has no owners (its routines list their definer), so there the
// name stays bare.
std::string OwnedObjectName(IVNTConnection &conn, const TNodeInfo &rec, const std::string &kind)
{
    std::string driver;
    conn.GetConnectionID(driver);
    const std::string &o = rec.Owner;
    // The owner counts only when it comes in quotes, with the same quote at both ends and at least
    // one character between them. On Informix 'joe' and orders give 'joe'.orders, while an
    // unquoted joe or an empty pair of quotes leaves orders bare.
    const bool owner = o.size() > 2 && (o.front() == '\'' || o.front() == '"') && o.back() == o.front();
    // Kinds outside this list, such as events, keep the bare name on Informix too.
    const bool owned = kind == kind::Tabelle || kind == kind::View || kind == kind::Synonym || kind == kind::Sequence ||
                       kind == kind::FuncProc || kind == kind::ProcProc || kind == kind::Trigger;
    return driver == "INFORMIX_DRIVER" && owner && owned ? o + "." + rec.ObjName : rec.ObjName;
}

// All bits of the constant must be set, so a partial match is a no. Without meta data the answer
// is false, which keeps the actions tied to a capability disabled while there is no connection.
bool ProcHas(const Ref<IVNTConnectionMeta> &meta, TVNTProcFunction bit)
{
    const auto b = static_cast<std::uint32_t>(bit);
    return meta && (meta->GetProcFunctions().ToInt() & b) == b;
}

// The same test as ProcHas, on the kinds of object the server knows instead of the functions it
// offers.
bool ObjHas(const Ref<IVNTConnectionMeta> &meta, TVNTObjectKind bit)
{
    const auto b = static_cast<std::uint32_t>(bit);
    return meta && (meta->GetObjects().ToInt() & b) == b;
}

} // namespace

// ---------------------------------------------------------------- building

// The actions, the menus, the tool bar and the tree's menu, made once.
void TfrmMain::BuildMenus()
{
    // The order matters. The menu and tool bar builders copy the action pointers into their lists,
    // so the actions must exist by then, and BuildHelpActions hides actions made by the server and
    // object builders. The texts come last because BuildMenuBar still makes menus and two more
    // actions. actExit, actMessage and EditorTabs must exist before the first call.
    BuildProgramActions();
    BuildServerActions();
    BuildObjectActions();
    BuildScriptActions();
    BuildHelpActions();
    BuildMenuBar();
    BuildToolBar();
    BuildTreeMenu();
    ApplyActionTexts();
}

// Goes through ToolAction, so the action also joins m_levelActions and needs a rule that enables
// it.
QAction *TfrmMain::MakeAction(QAction *TfrmMain::*member, const char *name, std::function<void()> slot)
{
    QAction *a = ToolAction(member, name);
    // With the window as context object the connection ends with the window, so the slot never
    // runs on a destroyed one.
    connect(a, &QAction::triggered, this, std::move(slot));
    return a;
}

// An action whose window comes with the tools: whoever offers the window connects it.
QAction *TfrmMain::ToolAction(QAction *TfrmMain::*member, const char *name)
{
    auto *a = new QAction(this);
    a->setObjectName(QLatin1String(name));
    this->*member = a;
    // Each full pass of SetPermission first disables the actions in this list. One that no rule in
    // SetLevelRules enables again stays grey for good.
    m_levelActions.push_back(a);
    return a;
}

void TfrmMain::BuildProgramActions()
{
    actExit->setObjectName(QStringLiteral("actBeenden"));
    // Made without ToolAction on purpose of the rules: this action and actSprache are not in
    // m_levelActions, so the focused node does not disable them.
    actEinstellungen = new QAction(this);
    actEinstellungen->setObjectName(QStringLiteral("actEinstellungen"));
    actSprache = new QAction(this);
    actSprache->setObjectName(QStringLiteral("actSprache"));
    // Shared by both actions. A page below 0 leaves the dialog on its own first page, while
    // actSprache asks for page 3. Without settings nothing opens.
    auto settings = [this](int page) {
        TSettingsDefinition *s = Settings();
        if (!s)
            return;
        TfrmSettings dlg(this, *s);
        if (page >= 0)
            dlg.SetInitialPage(page);
        if (Prompter().ExecDialog(dlg) != QDialog::Accepted)
            return;
        // Read after OK, when the definition may hold a new choice. The message action runs only
        // if its check mark and the setting differ; otherwise the pane is left alone.
        if (actMessage->isChecked() != s->ShowMessages)
            actMessageExecute();
        SaveConfirmedSettings();
    };
    connect(actEinstellungen, &QAction::triggered, this, [settings] { settings(-1); });
    connect(actSprache, &QAction::triggered, this, [settings] { settings(3); });
}

void TfrmMain::BuildServerActions()
{
    MakeAction(&TfrmMain::actSingleUser, "actSingleUser", [this] {
        // NodeFra makes the node's database current before it gives the frame. It gives nullptr
        // when that fails, with the user told already, so the test here is all the handling
        // needed.
        if (TfraSql *f = NodeFra(FocusedNode()))
            f->SwitchSingleUser();
    });
    // No slot is connected here. The action exists so that menus, texts and rules can refer to it
    // before a window is attached.
    ToolAction(&TfrmMain::actVariablen, "actVariablen");
    MakeAction(&TfrmMain::actProcesses, "actProcesses", [this] {
        if (TfraSql *f = NodeFra(FocusedNode()))
            f->ListProcesses("");
    });
    MakeAction(&TfrmMain::actPing, "actPing", [this] { actPingExecute(); });
    MakeAction(&TfrmMain::actInfos, "actInfos", [this] {
        // Without a connection or its meta data the action ends silently.
        if (Ref<IVNTConnection> conn = CurConnection())
            if (Ref<IVNTConnectionMeta> meta = conn->GetMeta()) {
                TStringList lines;
                meta->ListConnInfos(lines);
                // Keeping the text marks the focused node in m_infoKept. Otherwise the next pass
                // of the rules on a server node would bring the database size page to the front
                // over this list.
                ShowInfo(Q(lines.Text()), true);
            }
    });
    MakeAction(&TfrmMain::actListBinLog, "actListBinLog", [this] {
        if (Ref<IVNTConnection> conn = CurConnection())
            if (Ref<IVNTConnectionMeta> meta = conn->GetMeta()) {
                TStringList lines;
                meta->ListDBLogFiles(lines);
                ShowInfo(Q(lines.Text()), true);
                AddConnMessages(*conn, false);
            }
    });
    ToolAction(&TfrmMain::actBinLog, "actBinLog");
    ToolAction(&TfrmMain::actHealth, "actHealth");
    ToolAction(&TfrmMain::actServerSetup, "actServerSetup");
    ToolAction(&TfrmMain::actCompDB, "actCompDB");
    MakeAction(&TfrmMain::actKillSession, "actKillSession", [this] { actKillSessionExecute(); });
    ToolAction(&TfrmMain::actUser, "actUser");
    // The frame's builders: they write a pending grid row first and record the job.
    auto showObjects = [this](void (TfraSql::*show)()) {
        // The builder comes in as a member pointer, so the five list actions share the same way to
        // the frame and its switch of database.
        if (TfraSql *f = NodeFra(FocusedNode()))
            (f->*show)();
    };
    MakeAction(&TfrmMain::actShowTables, "actShowTables", [showObjects] { showObjects(&TfraSql::ShowTables); });
    MakeAction(&TfrmMain::actShowFunctions, "actShowFunctions", [showObjects] { showObjects(&TfraSql::ShowFunctions); });
    MakeAction(&TfrmMain::actShowProcedures, "actShowProcedures",
         [showObjects] { showObjects(&TfraSql::ShowProcedures); });
    MakeAction(&TfrmMain::actShowTriggers, "actShowTriggers", [showObjects] { showObjects(&TfraSql::ShowTriggers); });
    MakeAction(&TfrmMain::actShowSequences, "actShowSequences", [showObjects] { showObjects(&TfraSql::ShowSequences); });
    MakeAction(&TfrmMain::actDBSize, "actDBSize", [this] {
        TNodeInfo *rec = NodeInfo(FocusedNode());
        // The node record is tested before NodeFra is called: without a node there is no database
        // to measure, and nothing is switched.
        if (TfraSql *f = rec ? NodeFra(FocusedNode()) : nullptr)
            f->CalcDBSize(rec->Database);
    });
}

void TfrmMain::BuildObjectActions()
{
    ToolAction(&TfrmMain::actCreateTable, "actCreateTable");
    // Tables go to the table editor (with the tools); the other kinds to an editor tab.
    MakeAction(&TfrmMain::actEditTable, "actEditTable", [this] { actEditObjectExecute(); });
    MakeAction(&TfrmMain::actEmptyTable, "actEmptyTable", [this] { actEmptyTableExecute(); });
    MakeAction(&TfrmMain::actDropTable, "actDropTable", [this] { actDropTableExecute(); });
    // The focused object's name as its actions send it (with its owner on Informix).
    auto named = [this](const TNodeInfo &rec) { return ObjectName(CurConnection(FocusedNode()).get(), rec); };
    // Both forms pass the name and the id. The name already carries the owner where one is needed.
    auto select = [this, named](bool limit) {
        TNodeInfo *rec = NodeInfo(FocusedNode());
        TfraSql *f = rec ? NodeFra(FocusedNode()) : nullptr;
        if (!f)
            return;
        // Count 0: the frame asks for the number of rows.
        if (limit)
            f->SelectLimitFromTable(named(*rec), rec->ObjId, 0);
        else
            f->SelectAllFromTable(named(*rec), rec->ObjId);
    };
    MakeAction(&TfrmMain::actSelectAll, "actSelectAll", [select] { select(false); });
    MakeAction(&TfrmMain::actSelectLimit, "actSelectLimit", [select] { select(true); });
    MakeAction(&TfrmMain::actSelectFilter, "actSelectFilter", [this, named] {
        // The filter dialog starts anew for this table.
        TNodeInfo *rec = NodeInfo(FocusedNode());
        if (TfraSql *f = rec ? NodeFra(FocusedNode()) : nullptr)
            f->SelectFilterFromTable(named(*rec), true);
    });
    MakeAction(&TfrmMain::actShowCreate, "actShowCreate", [this] { actShowCreateExecute(); });
    ToolAction(&TfrmMain::actCompObj, "actCompObj");
    MakeAction(&TfrmMain::actDebugVersion, "actDebugVersion", [this] { actDebugVersionExecute(true); });
    MakeAction(&TfrmMain::actOriginalVersion, "actOriginalVersion", [this] { actDebugVersionExecute(false); });
    MakeAction(&TfrmMain::actCalcExtents, "actCalcExtents", [this, named] {
        TNodeInfo *rec = NodeInfo(FocusedNode());
        if (TfraSql *f = rec ? NodeFra(FocusedNode()) : nullptr)
            f->CalcExtents(rec->Database, named(*rec));
    });
    auto showTableObjects = [this, named](bool indexes) {
        TNodeInfo *rec = NodeInfo(FocusedNode());
        TfraSql *f = rec ? NodeFra(FocusedNode()) : nullptr;
        if (!f)
            return;
        // An id above 0 identifies the object by itself. Without one the name must do, so it is
        // sent with its owner where the database has several owners.
        if (rec->ObjId > 0)
            indexes ? f->ShowIndexes(rec->ObjId) : f->ShowFields(rec->ObjId);
        else
            indexes ? f->ShowIndexes(named(*rec)) : f->ShowFields(named(*rec));
    };
    MakeAction(&TfrmMain::actShowFields, "actShowFields", [showTableObjects] { showTableObjects(false); });
    MakeAction(&TfrmMain::actShowIndexes, "actShowIndexes", [showTableObjects] { showTableObjects(true); });
    // The flag tells the side the file lies on: false for the client, true for the server. Loading
    // uses the same flag.
    MakeAction(&TfrmMain::actUnloadToClient, "actUnloadToClient", [this] { actUnloadExecute(false); });
    MakeAction(&TfrmMain::actLoadFromClient, "actLoadFromClient", [this] { actLoadExecute(false); });
    MakeAction(&TfrmMain::actUnloadToServer, "actUnloadToServer", [this] { actUnloadExecute(true); });
    MakeAction(&TfrmMain::actLoadFromServer, "actLoadFromServer", [this] { actLoadExecute(true); });
    MakeAction(&TfrmMain::actBackupObj, "actBackupObj", [this] { actBackupObjExecute(); });
}

void TfrmMain::BuildScriptActions()
{
    // Script stepping in the active editor tab.
    auto script = [this](bool (TfraSql::*can)() const, void (TfraSql::*run)()) {
        return [this, can, run] {
            if (TfraSql *f = EditorTabs->FraByIndex(pcSql->currentIndex()); f && (f->*can)())
                (f->*run)();
        };
    };
    // Where the user is decides: from the tree the focused routine's debugger,
    // from the editor its script. Without a focus the script goes first.
    MakeAction(&TfrmMain::actStart, "actStart", [this] {
        TfraSql *f = EditorTabs->FraByIndex(pcSql->currentIndex());
        QWidget *focus = focusWidget(); // the window's own, also while a menu or another window is active
        // The tree view and its viewport are different widgets, so a focus on a child of the tree
        // counts as well.
        const bool inTree = focus && (focus == vstServer || vstServer->isAncestorOf(focus));
        const bool inEditor = focus && f && f->isAncestorOf(focus);
        // With the focus in the tree only the debugger can start, even if the editor has a script
        // ready. With the focus in the editor only the script can: if CanStart says no, the second
        // branch is barred too and nothing happens. With no focus the script is tried and then the
        // debugger. With the focus elsewhere, such as the info pane, the debugger starts if it has
        // a handler.
        if (!inTree && (inEditor || !focus) && f && f->CanStart())
            f->ScriptStart();
        else if (!inEditor && OnStartDebugger)
            OnStartDebugger();
    });
    MakeAction(&TfrmMain::actPause, "actPause", script(&TfraSql::CanPause, &TfraSql::ScriptPause));
    MakeAction(&TfrmMain::actStep, "actStep", script(&TfraSql::CanStep, &TfraSql::ScriptStep));
    MakeAction(&TfrmMain::actStepOver, "actStepOver", script(&TfraSql::CanStepOver, &TfraSql::ScriptStepOver));
    MakeAction(&TfrmMain::actStop, "actStop", script(&TfraSql::CanStop, &TfraSql::ScriptStop));
    MakeAction(&TfrmMain::actAnalyse, "actAnalyse", script(&TfraSql::CanAnalyse, &TfraSql::ScriptAnalyse));
    // The cast picks the ToggleBreakpoint that takes no arguments, since script expects that
    // signature.
    MakeAction(&TfrmMain::actBreakpoint, "actBreakpoint",
         script(&TfraSql::CanBreakpoint, static_cast<void (TfraSql::*)()>(&TfraSql::ToggleBreakpoint)));
    actStart->setShortcut(QKeySequence(Qt::Key_F9));
    actStep->setShortcut(QKeySequence(Qt::Key_F7));
    actStepOver->setShortcut(QKeySequence(Qt::Key_F8));
    actBreakpoint->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F8));
    actStop->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
    actAnalyse->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F9));
}

void TfrmMain::BuildHelpActions()
{
    // Help is made without ToolAction, so the level rules do not disable it and F1 works with any
    // node focused.
    actHelpIndex = new QAction(this);
    actHelpIndex->setObjectName(QStringLiteral("actHelpIndex"));
    actHelpIndex->setShortcut(QKeySequence(Qt::Key_F1));
    actHelpIndex->setShortcutContext(Qt::WindowShortcut);
    connect(actHelpIndex, &QAction::triggered, this, [this] { ShowHelp(100); });
    actHelpDB = new QAction(this);
    actHelpDB->setObjectName(QStringLiteral("actHelpDB"));
    connect(actHelpDB, &QAction::triggered, this, [this] {
        Ref<IVNTConnection> conn = CurConnection();
        Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
        if (!meta)
            return;
        std::string path;
        meta->GetDBHelpfile(path);
        if (!path.empty()) {
            const QString url = path.find("://") != std::string::npos ? Q(path) : QUrl::fromLocalFile(Q(path)).toString();
            if (!Prompter().OpenUrl(url))
                Prompter().MessageDlg(this, MwTxt(4019), TMsgDlgType::mtError, mbOK, mbOK);
            return;
        }
        // Reached when the connection named no help file. Its error text is shown if it has one;
        // if that is empty too, nothing appears.
        std::string error;
        conn->GetErrorText(error);
        if (!error.empty())
            Prompter().MessageDlg(this, Q(error), TMsgDlgType::mtError, mbOK, mbOK);
    });
    connect(actMessage, &QAction::triggered, this, [this] {
        // The menu toggled the check mark already; the pane and the setting follow it.
        actMessage->setChecked(!actMessage->isChecked());
        actMessageExecute();
    });
    // Tool windows that are not part of the program yet: their actions stay out of every menu.
    for (QAction *a : {actVariablen, actBinLog, actHealth, actServerSetup, actCompDB, actUser, actCreateTable,
                       actEditTable, actCompObj})
        SetToolAvailable(a, false);
    // These actions are not made by ToolAction, so they are added by hand. Without this they would
    // keep the state of the node focused before.
    m_levelActions.insert(m_levelActions.end(), {actCreateDB, actDropDB, actBackupDB, actRestoreDB, actRefreshTree,
                                                 actRename, actPropReload});
}

void TfrmMain::BuildMenuBar()
{
    menuBar()->clear();
    // Without a parent the menu goes on the bar, otherwise into the parent as a submenu. The title
    // is empty here; ApplyActionTexts finds the menu by its object name and sets it.
    auto menu = [this](QMenu *parent, const char *name) {
        QMenu *m = parent ? parent->addMenu(QString()) : menuBar()->addMenu(QString());
        m->setObjectName(QLatin1String(name));
        return m;
    };
    QMenu *program = menu(nullptr, "miProgramm");
    program->addAction(EditorTabs->actLoadScript);
    program->addSeparator();
    program->addAction(actEinstellungen);
    program->addAction(actSprache);
    program->addSeparator();
    program->addAction(EditorTabs->actPageSetup);
    program->addAction(EditorTabs->actPrintSetup);
    program->addAction(EditorTabs->actPrintPreview);
    program->addAction(EditorTabs->actPrintSQL);
    program->addSeparator();
    program->addAction(actExit);
    QMenu *view = menu(nullptr, "miAnsicht");
    for (QAction *a : {actRefreshTree, actRename, actMessage, actPropReload, actObjektAnsicht})
        view->addAction(a);
    view->addSeparator();
    view->addAction(EditorTabs->actNewEditor);
    view->addAction(EditorTabs->actDelEditor);
    QMenu *server = menu(nullptr, "miServer");
    for (QAction *a : {actServerDefinition, actDisconnect, actChangeUser, actSingleUser, actVariablen, actProcesses,
                       actPing, actInfos, actListBinLog, actBinLog})
        server->addAction(a);
    // Kept where the first part of the window put them, beside the DB menu's.
    server->addSeparator();
    for (QAction *a : {actCreateDB, actDropDB, actBackupDB, actRestoreDB})
        server->addAction(a);
    // Kept in a member because SetPermission enables or disables the menu as a whole.
    miStatistik = menu(nullptr, "miStatistik");
    miStatistik->addAction(actHealth);
    QMenu *db = menu(nullptr, "miDB");
    for (QAction *a : {actServerSetup, actCreateDB, actDropDB, actBackupDB, actRestoreDB, actCompDB, actKillSession,
                       actUser, actShowTables, actShowFunctions, actShowProcedures, actShowTriggers,
                       actShowSequences, actDBSize})
        db->addAction(a);
    QMenu *object = menu(nullptr, "miDBObjekt");
    for (QAction *a : {actCreateTable, actEditTable, actEmptyTable, actDropTable})
        object->addAction(a);
    // A submenu takes its place in the order of the calls: it stands after actDropTable and before
    // actShowCreate because it is made between the two loops.
    miTabelleOeffnen = menu(object, "miTabelleOeffnen");
    for (QAction *a : {actSelectAll, actSelectLimit, actSelectFilter})
        miTabelleOeffnen->addAction(a);
    for (QAction *a : {actShowCreate, actCompObj, actDebugVersion, actOriginalVersion, actCalcExtents, actShowFields,
                       actShowIndexes, actUnloadToClient, actLoadFromClient, actUnloadToServer, actLoadFromServer,
                       actBackupObj})
        object->addAction(a);
    QMenu *debugger = menu(nullptr, "miDebugger");
    for (QAction *a : {actStart, actPause, actStep, actStepOver, actStop, actAnalyse, actBreakpoint})
        debugger->addAction(a);
    // What a script can do changes while it runs, without any change of the focused node, so the
    // rules run again just before this menu opens.
    connect(debugger, &QMenu::aboutToShow, this, [this] { SetPermission(); });
    QMenu *window = menu(nullptr, "miFenster");
    window->menuAction()->setVisible(false); // filled by the window list once it exists
    QMenu *help = menu(nullptr, "miHilfe");
    help->addAction(actHelpIndex);
    help->addAction(actHelpDB);
    // This action and actAbout stay outside m_levelActions and are usable whatever node has the
    // focus.
    actCheckUpdate = new QAction(this);
    actCheckUpdate->setObjectName(QStringLiteral("actCheckUpdate"));
    connect(actCheckUpdate, &QAction::triggered, this, [this] { actCheckUpdateExecute(); });
    actAbout = new QAction(this);
    actAbout->setObjectName(QStringLiteral("actAbout"));
    connect(actAbout, &QAction::triggered, this, [this] { actAboutExecute(); });
    help->addAction(actCheckUpdate);
    help->addAction(actAbout);
    miFenster = window;
    miHilfe = help;
}

// The tool bar: the most used object and server actions.
void TfrmMain::BuildToolBar()
{
    tbMain = addToolBar(QString());
    // Qt recognises a tool bar by its object name when a saved window state is restored, so the
    // name should stay the same.
    tbMain->setObjectName(QStringLiteral("tbMain"));
    tbMain->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // These are the same action objects as in the menus, so one rule greys both the entry and the
    // button, and an action hidden by SetToolAvailable is missing in both.
    for (QAction *a : {actProcesses, actPing, actUser})
        tbMain->addAction(a);
    tbMain->addSeparator();
    for (QAction *a : {actShowTables, actShowFunctions, actShowProcedures, actShowTriggers, actShowSequences})
        tbMain->addAction(a);
    tbMain->addSeparator();
    for (QAction *a : {actCreateTable, actEditTable, actEmptyTable, actDropTable, actShowFields, actShowIndexes})
        tbMain->addAction(a);
}

void TfrmMain::BuildTreeMenu()
{
    pmTree = new QMenu(vstServer);
    pmTree->setObjectName(QStringLiteral("pmTree"));
    for (QAction *a : {actEditTable, actEmptyTable, actDropTable, actBackupObj})
        pmTree->addAction(a);
    pmTree->addSeparator();
    for (QAction *a : {actSelectAll, actSelectLimit, actSelectFilter, actCalcExtents, actShowCreate,
                       actDebugVersion, actOriginalVersion, actStart})
        pmTree->addAction(a);
    pmTree->addSeparator();
    for (QAction *a : {actRefreshTree, actRename, actPropReload})
        pmTree->addAction(a);
    vstServer->setContextMenuPolicy(Qt::CustomContextMenu);
    // The rules run before the menu opens, so its entries match the node focused now. The position
    // comes in the coordinates of the viewport, not of the tree widget, and is mapped from there.
    connect(vstServer, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        SetPermission();
        pmTree->popup(vstServer->viewport()->mapToGlobal(at));
    });
}

// An action in m_unavailable is disabled at the end of each pass of the rules, whatever its level
// would allow. Making it available only shows it and takes it off that list; it becomes enabled
// with the next SetPermission if the focused node permits.
void TfrmMain::SetToolAvailable(QAction *action, bool available)
{
    if (available)
        m_unavailable.erase(action);
    else
        m_unavailable.insert(action);
    action->setVisible(available);
    if (!available)
        action->setEnabled(false);
}

void TfrmMain::SetStatisticItems(std::vector<std::pair<QAction *, std::uint32_t>> items)
{
    // The new list replaces the old one. Each mask is tested against the bits of the node's kind,
    // and one common bit is enough.
    m_statisticKinds = std::move(items);
    // Applied at once for the focused node, so the items need not wait for the next pass of the
    // rules. Without a node all of them are disabled.
    TNodeInfo *rec = NodeInfo(FocusedNode());
    for (auto &[item, mask] : m_statisticKinds)
        item->setEnabled(rec && (mask & rec->Kind) != 0);
}

void TfrmMain::ApplyActionTexts()
{
    for (const TActionText &t : ActionTexts()) {
        QAction *a = this->*t.Member;
        // Skips members that no builder has filled, so the table may name an action this window
        // has not made.
        if (!a)
            continue;
        a->setText(MwTxt(t.CaptionId));
        const QString hint = MwTxt(t.HintId ? t.HintId : t.CaptionId + 1);
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    // These actions belong to EditorTabs, so they cannot stand in the member table. Their hint is
    // the caption id plus one in each case: 4124 goes with 4125.
    const std::pair<QAction *, int> tabActions[] = {
        {EditorTabs->actLoadScript, 4124},   {EditorTabs->actPageSetup, 4177}, {EditorTabs->actPrintSetup, 4175},
        {EditorTabs->actPrintPreview, 4181}, {EditorTabs->actPrintSQL, 4179},  {EditorTabs->actNewEditor, 4108},
        {EditorTabs->actDelEditor, 4110},
    };
    for (const auto &[a, id] : tabActions) {
        a->setText(MwTxt(id));
        a->setToolTip(MwTxt(id + 1));
        a->setStatusTip(MwTxt(id + 1));
    }
    for (const TMenuText &m : kMenus)
        if (QMenu *menu = findChild<QMenu *>(QLatin1String(m.Name)))
            menu->setTitle(MwTxt(m.CaptionId));
    // The help menu stands in a bar of its own at the right; its letter is one of the top level's.
    QList<QAction *> top = menuBar()->actions();
    if (auto *corner = qobject_cast<QMenuBar *>(menuBar()->cornerWidget(Qt::TopRightCorner)))
        top += corner->actions();
    SetAccessLetters(top);
}

TfraSql *TfrmMain::CurFra()
{
    // Gives nullptr as long as the editor tabs do not exist, so callers test the frame and not the
    // tabs.
    return EditorTabs ? EditorTabs->CurFra() : nullptr;
}

// ---------------------------------------------------------------- info pane

void TfrmMain::AddConnMessages(IVNTConnection &conn, bool error)
{
    std::string text;
    conn.GetCmdInfo(text);
    AddMessage(Q(text));
    if (error) {
        // Emptied first, so that a connection which leaves the string alone does not get its
        // command info shown a second time as an error.
        text.clear();
        conn.GetErrorText(text);
        AddMessage(Q(text));
    }
}

// Replaces the whole text of the pane. With keep, the focused node is remembered, and the mark
// lasts until SetPermission sees another node focused.
void TfrmMain::ShowInfo(const QString &text, bool keep)
{
    mmoInfo->setPlainText(text);
    if (keep)
        m_infoKept = FocusedNode();
}

void TfrmMain::SetDBSizePage(QWidget *page, const QString &caption)
{
    // The page goes in front of the other tabs. SetLevelRules brings it forward when a server node
    // is focused, and the null test there covers the time before this call.
    tsDBSize = page;
    pcInfo->insertTab(0, page, caption);
    pcInfo->show();
    // The layout is worked out again only once the window has been shown.
    if (m_shown)
        FormResize();
}

// ---------------------------------------------------------------- rules

TVNTTreeNode *TfrmMain::CurSchema() const
{
    // Climbs from the focused node to its server. A server counts as connected when it has child
    // nodes, so nullptr means no focus, the root, or a server without listed databases.
    TVNTTreeNode *n = FocusedNode();
    while (n && Level(n) > nlServer)
        n = n->Parent();
    return n && Level(n) == nlServer && n->ChildCount() > 0 ? n : nullptr;
}

// Sets the state of the whole window from the focused node: everything tied to a level is
// disabled, SetLevelRules opens what the node permits, then the tabs, the unavailable tools and
// the frame have their turn. The test for actStart covers calls made before the script actions
// exist.
void TfrmMain::SetPermission()
{
    // Pages and frames being torn down at the end are never asked.
    if (m_inPermission || !actStart || m_shutDown)
        return;
    // UseDB below may reach the event loop; a nested call would see half a state.
    m_inPermission = true;
    // Clears the flag on every way out, also when an exception leaves the method. A flag left set
    // would turn every later call into a no-op.
    struct TReset {
        bool &flag;
        ~TReset() { flag = false; }
    } reset{m_inPermission};
    PeriodicUpdateCheck();

    TVNTTreeNode *node = FocusedNode();
    TServerDefinitionV1 *def = CurDefinition(node);
    Ref<IVNTConnection> conn = def ? def->Connection().query<IVNTConnection>() : Ref<IVNTConnection>();
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    const int level = node ? Level(node) : -1;
    const bool connected = CurSchema() != nullptr;
    // The kept text belongs to one node only. Moving to another node ends it, so that a server can
    // show its sizes again.
    if (node != m_infoKept)
        m_infoKept = nullptr;

    // A node at database level or below implies a connection; a server needs child nodes for it.
    // Level -1, for no node, disables the action.
    actDisconnect->setEnabled(level >= nlDatabase || (level == nlServer && node->ChildCount() > 0));
    actChangeUser->setEnabled(connected && ProcHas(meta, TVNTProcFunction::ChangeUser));
    actHelpDB->setEnabled(conn && ProcHas(meta, TVNTProcFunction::DatabaseHelp));
    // Everything goes off first, so the rules below only ever need to switch on. A rule that ran
    // before this loop would have no effect.
    for (QAction *a : m_levelActions)
        a->setEnabled(false);
    EditorTabs->actLoadScript->setEnabled(false);
    // Only a flag for now; SetLevelRules may raise it, and the menu itself is set once further
    // down.
    m_statisticsOffered = false;
    miTabelleOeffnen->setEnabled(false);
    lblPro->clear();
    lblProgName->clear();
    lblInfo->clear();

    // With nothing focused the root takes the focus. If that change of focus calls this method
    // again, the nested call returns at once, and this one goes on with the root.
    if (!node && RootNode()) {
        FocusNode(RootNode());
        node = RootNode();
    }
    if (TNodeInfo *rec = NodeInfo(node)) {
        if (Obi->Identifier() == -1)
            RefreshObi();
        if (rec->Loading)
            lblInfo->setText(MwTxt(4208));
        actPropReload->setEnabled(true);
        // The level is asked again instead of using the one above, which is still -1 if the root
        // was focused just now. SetLevelRules also looks up the connection itself.
        SetLevelRules(node, Level(node));
        const std::uint32_t kind = rec->Kind;
        for (auto &[item, mask] : m_statisticKinds)
            item->setEnabled((mask & kind) != 0);
    }

    // Editor tabs and printing.
    const int page = pcSql->currentIndex();
    const bool tabsShown = pcSql->isVisibleTo(this);
    if (tabsShown) {
        // Printing needs a page after the first one. Deleting needs index 2 or higher, so the
        // first two pages always stay, and a new editor needs room below MaxPages.
        EditorTabs->actPrintSQL->setEnabled(page > 0);
        EditorTabs->actPrintPreview->setEnabled(page > 0);
        EditorTabs->actNewEditor->setEnabled(pcSql->count() < TEditorTabs::MaxPages && page > 0);
        EditorTabs->actDelEditor->setEnabled(page >= 2);
    }
    if (FtpTab)
        FtpTab->SetPermission();
    // Must follow SetLevelRules, which enables actions such as actEditTable and actUser by level
    // without asking whether their window exists.
    for (QAction *a : m_unavailable)
        a->setEnabled(false);
    // A menu of the bar changes once, to its new state: each change makes the bar
    // forget its open entry, so a menu opened by its letter (whose opening runs
    // these rules) would close again at once.
    miStatistik->setEnabled(m_statisticsOffered);
    UpdateStatusbar();
    // The frame in front sets its own state last, after the window's is complete.
    if (TfraSql *f = EditorTabs->FraByIndex(page))
        f->SetPermission();
}

// Expects a node with a record, as the caption is read without a test, and actions already
// disabled by SetPermission. Root and server end in their own branch; database, folder and object
// nodes share the block in the middle and then part. An action that a branch does not mention
// stays off.
void TfrmMain::SetLevelRules(TVNTTreeNode *node, int level)
{
    TNodeInfo *rec = NodeInfo(node);
    TServerDefinitionV1 *def = CurDefinition(node);
    Ref<IVNTConnection> conn = def ? def->Connection().query<IVNTConnection>() : Ref<IVNTConnection>();
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    const bool connected = CurSchema() != nullptr;
    // Both helpers answer false without meta data, so a rule that uses one needs no null test of
    // its own.
    const auto pf = [&](TVNTProcFunction bit) { return ProcHas(meta, bit); };
    const auto ob = [&](TVNTObjectKind bit) { return ObjHas(meta, bit); };
    const QString caption = Q(rec->Caption());
    // The script actions of the active editor tab; the breakpoint not for a table's trigger.
    const auto frameActions = [this](bool breakpoint) {
        TfraSql *f = EditorTabs->FraByIndex(pcSql->currentIndex());
        // Without a frame in the active tab the script actions keep the disabled state they came
        // with.
        if (!f)
            return;
        actStart->setEnabled(f->CanStart());
        actPause->setEnabled(f->CanPause());
        actStep->setEnabled(f->CanStep());
        actStepOver->setEnabled(f->CanStepOver());
        actStop->setEnabled(f->CanStop());
        actAnalyse->setEnabled(f->CanAnalyse());
        if (breakpoint)
            actBreakpoint->setEnabled(f->CanBreakpoint());
    };

    if (level == nlRoot) {
        lblProgName->setText(MwTxt(1));
        lblInfo->setText(MwTxt(2001));
        return;
    }
    if (level == nlServer) {
        lblProgName->setText(caption);
        lblInfo->setText(QString::number(node->ChildCount()));
        actCreateDB->setEnabled(connected);
        actInfos->setEnabled(connected && conn);
        actVariablen->setEnabled(connected && pf(TVNTProcFunction::ServerVariables));
        actListBinLog->setEnabled(connected && pf(TVNTProcFunction::LogList));
        // Ping needs only the host name of the definition, so a server answers to it without a
        // connection. Below server level it follows the connection like the others.
        actPing->setEnabled(true);
        actRename->setEnabled(true);
        // A connected server lists its databases anew.
        actRefreshTree->setEnabled(connected);
        node->SetHasChildrenMark(true);
        // A server shows its database sizes, unless the user asked it for a list meanwhile.
        if (tsDBSize && node != m_infoKept) {
            pcInfo->setTabVisible(pcInfo->indexOf(tsDBSize), true);
            pcInfo->setCurrentWidget(tsDBSize);
        }
        return;
    }
    // Levels 2 to 5 work in the node's database.
    if (vstServer->hasFocus()) {
        TVNTTreeNode *dbNode = node;
        // Climbs from a trigger, object or folder to the database node above it; a database node
        // is found at once.
        while (dbNode && Level(dbNode) > nlDatabase)
            dbNode = dbNode->Parent();
        if (dbNode && connected)
            UseDB(dbNode);
    }
    actInfos->setEnabled(connected);
    actVariablen->setEnabled(connected && pf(TVNTProcFunction::ServerVariables));
    actListBinLog->setEnabled(connected && pf(TVNTProcFunction::LogList));
    actPing->setEnabled(connected);
    actSingleUser->setEnabled(pf(TVNTProcFunction::SingleUserMode));
    actKillSession->setEnabled(connected && pf(TVNTProcFunction::KillSession));
    actProcesses->setEnabled(connected && pf(TVNTProcFunction::SessionList));
    actBinLog->setEnabled(connected && pf(TVNTProcFunction::LogContents));
    actHealth->setEnabled(connected);
    actDBSize->setEnabled(connected);
    // Only noted here; SetPermission puts it on the menu after all rules have run.
    m_statisticsOffered = connected;
    actRefreshTree->setEnabled(true);
    lblProgName->setText(caption);

    if (level == nlDatabase) {
        lblPro->setText(Q(rec->Owner));
        lblInfo->setText(QString::number(node->ChildCount()));
        actUser->setEnabled(connected);
        actDropDB->setEnabled(true);
        actShowTables->setEnabled(connected);
        using F = TVNTProcFunction;
        using K = TVNTObjectKind;
        // The server must both know the kind of object and offer its administration. One without
        // the other leaves the list action grey.
        actShowFunctions->setEnabled(connected && ob(K::Functions) && pf(F::FunctionAdmin));
        actShowProcedures->setEnabled(connected && ob(K::Procedures) && pf(F::ProcedureAdmin));
        actShowTriggers->setEnabled(connected && ob(K::Triggers) && pf(F::TriggerAdmin));
        actShowSequences->setEnabled(connected && ob(K::Sequences) && pf(F::SequenceAdmin));
        for (QAction *a : {actBackupDB, actRestoreDB, actServerSetup, actCompDB})
            a->setEnabled(connected);
        EditorTabs->actLoadScript->setEnabled(true);
        frameActions(true);
        return;
    }
    if (level == nlFolder) {
        lblInfo->setText(QString::number(node->ChildCount()));
        const int type = ObjTypeOf(rec->Kind);
        // A folder offers only the list of its own kind: in a functions folder the type is 3, so
        // actShowFunctions can be enabled while tables, procedures, triggers and sequences stay
        // off.
        actShowTables->setEnabled(type == 1 && pf(TVNTProcFunction::TableInfo));
        actShowFunctions->setEnabled(type == 3 && ob(TVNTObjectKind::Functions) &&
                                     pf(TVNTProcFunction::FunctionAdmin));
        actShowProcedures->setEnabled(type == 5 && pf(TVNTProcFunction::ProcedureAdmin));
        actShowTriggers->setEnabled(type == 7 && pf(TVNTProcFunction::TriggerAdmin));
        actShowSequences->setEnabled(type == 9 && ob(TVNTObjectKind::Sequences) &&
                                     pf(TVNTProcFunction::SequenceAdmin));
        actCreateTable->setEnabled(rec->Kind == nkTablesFolder || rec->Kind == nkSysTablesFolder);
        return;
    }
    // Objects (4) and triggers below their table (5).
    lblPro->setText(Q(rec->Owner));
    EditorTabs->actLoadScript->setEnabled(true);
    // Level 5 is a trigger listed below its table; it gets the script actions without the
    // breakpoint.
    frameActions(level != nlTrigger);
    // Enabled for every object node, also for kinds without a row in kObjectKinds. The methods
    // behind the drop, show and edit actions look the kind up again and end quietly for those.
    for (QAction *a : {actDropTable, actEditTable, actShowCreate, actCompObj})
        a->setEnabled(true);
    const int type = level == nlTrigger ? 7 : ObjTypeOf(rec->Kind);
    if (level == nlTrigger) {
        actBackupObj->setEnabled(true);
    } else {
        actBackupObj->setEnabled(ObjectKindText(type) != nullptr);
        // Emptying, loading and unloading are for tables only. The columns, indexes and selects
        // that follow are open to views (11) as well.
        for (QAction *a : {actEmptyTable, actUnloadToClient, actLoadFromClient, actUnloadToServer, actLoadFromServer})
            a->setEnabled(type == 1);
        for (QAction *a : {actShowFields, actShowIndexes, actSelectAll, actSelectLimit, actSelectFilter})
            a->setEnabled(type == 1 || type == 11);
        miTabelleOeffnen->setEnabled(type == 1 || type == 11);
        actCalcExtents->setEnabled(type == 1 && pf(TVNTProcFunction::ExtentCalculation));
    }
    // Stays empty for kinds that cannot be debugged, such as tables and sequences, and the whole
    // block below is skipped for them.
    std::optional<TVNTProcFunction> bit;
    switch (type) {
    case 3: bit = TVNTProcFunction::DebugFunctions; break;
    case 5: bit = TVNTProcFunction::DebugProcedures; break;
    case 7: bit = TVNTProcFunction::DebugTriggers; break;
    case 18: bit = TVNTProcFunction::DebugEvents; break;
    default: break;
    }
    if (bit && def) {
        const bool system = (rec->Kind & nkSystemBit) != 0;
        // The two actions exclude each other through rec->Debug: an object in its normal version
        // offers the debug version, and one in its debug version offers the way back. Both need
        // the repository and the server's debug bit for this kind; system objects are refused the
        // first step.
        actDebugVersion->setEnabled(!rec->Debug && !system && def->HasRepository && pf(*bit));
        actOriginalVersion->setEnabled(rec->Debug && def->HasRepository && pf(*bit));
        // The script rules may have enabled the start action already, and that must not be taken
        // back here. Otherwise it is opened for a routine in its debug version, if a debugger has
        // been attached.
        if (!actStart->isEnabled())
            actStart->setEnabled(rec->Debug && def->HasRepository && OnStartDebugger);
    }
}

// Carries out what the settings ask for when an object is selected. It takes CurFra and not
// NodeFra, so it does not switch the database itself and works in the one that is current.
void TfrmMain::CheckSelAction(TVNTTreeNode *node, int level, const std::string &objName, int objId)
{
    TNodeInfo *rec = NodeInfo(node);
    TSettingsDefinition *s = Settings();
    if (!rec || !s || (level != nlObject && level != nlTrigger))
        return;
    const int type = level == nlTrigger ? 7 : ObjTypeOf(rec->Kind);
    // Through the frame's builders: a typed, unwritten grid row is written first.
    auto read = [&](int objType) {
        // A kind without a row leaves the frame null too, so the call below never goes through a
        // null kind. An id below 1 means the object is known by name only.
        const TObjectKindText *kind = ObjectKindText(objType);
        TfraSql *f = kind ? CurFra() : nullptr;
        if (f)
            objId < 1 ? (f->*kind->ShowCreateByName)(objName) : (f->*kind->ShowCreateById)(objId);
    };
    if (type == 1 || type == 11) {
        switch (s->SelectTableAction) {
        case staSelectAll:
            if (TfraSql *f = CurFra())
                f->SelectAllFromTable(objName, objId);
            break;
        case staSelectLimit:
            // At least 1, because a count of 0 would make the frame ask for the number, and a mere
            // selection should not open a question.
            if (TfraSql *f = CurFra())
                f->SelectLimitFromTable(objName, objId, std::max(1, s->LimitCount));
            break;
        case staSelectFilter:
            // False here, while the menu action passes true to start the filter dialog anew.
            if (TfraSql *f = CurFra())
                f->SelectFilterFromTable(objName, false);
            break;
        // Goes through the action, which Qt does not fire while it is disabled and which works on
        // the focused node. The rules must therefore have run for this node before.
        case staShowStruct: actShowFields->trigger(); break;
        case staShowCreate: read(type); break;
        default: break;
        }
        return;
    }
    // The other kinds show their declaration when their setting asks for it.
    const struct {
        int Type;
        bool ShowCreate;
    } kinds[] = {
        {3, s->SelectFunctionAction == sfaShowCreate},  {5, s->SelectProcedureAction == spaShowCreate},
        {7, s->SelectTriggerAction == sraShowCreate},   {9, s->SelectSequenceAction == ssaShowCreate},
        {13, s->SelectSynonymAction == syaShowCreate},
    };
    for (const auto &k : kinds)
        if (k.Type == type && k.ShowCreate)
            read(k.Type);
}

// For the root, a server or no node there is no database to switch to, and the current frame is
// returned as it is. A result of nullptr means either that the switch failed, which UseNodeDB has
// reported, or that there is no frame; callers just stop.
TfraSql *TfrmMain::NodeFra(TVNTTreeNode *node)
{
    // The job runs in the node's own database, whatever a script or another tab
    // made current on the shared connection meanwhile.
    if (node && Level(node) >= nlDatabase && !UseNodeDB(node))
        return nullptr;
    return CurFra();
}

bool TfrmMain::UseNodeDB(TVNTTreeNode *node)
{
    // The message appears here, so callers need no report of their own. Without a record the
    // database name in it is left empty.
    if (UseDB(node))
        return true;
    TNodeInfo *rec = NodeInfo(node);
    Prompter().MessageDlg(this,
                          UiText(69422)
                              .arg(rec ? Q(rec->Database) : QString()),
                          TMsgDlgType::mtError, mbOK, mbOK);
    return false;
}

// For a caption orders in the database shop the result is orders, then in brackets the word of
// text 4328 and "shop" in quotes.
QString TfrmMain::CaptionInDatabase(const TNodeInfo &rec)
{
    // A question before a change names the database: a namesake may live in the next one.
    return Q(rec.Caption()) + QStringLiteral(" (") + MwTxt(4328) + QStringLiteral(" \"") + Q(rec.Database) +
           QStringLiteral("\")");
}

// ---------------------------------------------------------------- object actions

std::string TfrmMain::StatementOwner(TVNTTreeNode *node)
{
    // Compares the name sent with the bare name. On Informix 'joe'.orders differs from orders, so
    // the owner 'joe' is returned with its quotes; on MySQL both are equal and the result is
    // empty, although the record may hold a definer.
    TNodeInfo *rec = NodeInfo(node);
    Ref<IVNTConnection> conn = rec ? CurConnection(node) : Ref<IVNTConnection>();
    if (!conn)
        return {};
    return ObjectName(conn.get(), *rec) == rec->ObjName ? std::string() : rec->Owner;
}

void TfrmMain::actEmptyTableExecute()
{
    TVNTTreeNode *node = FocusedNode();
    TNodeInfo *rec = NodeInfo(node);
    Ref<IVNTConnection> conn = CurConnection(node);
    if (!rec || !conn)
        return;
    QString question = MwTxt(4168);
    // The text marks the place with %s, which QString::arg does not know, so it is replaced by
    // hand.
    question.replace(QStringLiteral("%s"), CaptionInDatabase(*rec));
    // No is the default button, and anything but a clear yes ends here, before the database is
    // switched or touched.
    if (Prompter().MessageDlg(this, question, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
        return;
    // The name (with its owner) goes to the engine: it empties in the current database, which
    // is the node's once made so (after the question, which lets a script run on).
    if (!UseNodeDB(node))
        return;
    conn->EmptyTable(OwnedObjectName(*conn, *rec, kind::Tabelle));
    // What the connection reports goes to the message pane, whatever the outcome.
    AddConnMessages(*conn, false);
}

void TfrmMain::actDropTableExecute()
{
    TVNTTreeNode *node = FocusedNode();
    TNodeInfo *rec = NodeInfo(node);
    Ref<IVNTConnection> conn = CurConnection(node);
    const int level = Level(node);
    // A trigger below its table is recognised by its level, so its type is set to 7 directly. The
    // same choice is made in the show, edit, backup and debug actions.
    const TObjectKindText *kind = ObjectKindText(level == nlTrigger ? 7 : ActionObjType(node));
    // Storage engines and plug-ins cannot be dropped: nothing is asked.
    if (!rec || !conn || !kind || (level != nlObject && level != nlTrigger))
        return;
    QString question = MwTxt(4005);
    // Word and key come from the same row, so the question names the kind that Drop is then given.
    // For a table that is text 4006 together with kind::Tabelle.
    question.replace(QStringLiteral("%s"), MwTxt(kind->WordId) + QStringLiteral(" ") + CaptionInDatabase(*rec));
    if (Prompter().MessageDlg(this, question, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
        return;
    if (!UseNodeDB(node))
        return;
    // 0 means the object is gone, so the rules run again for the tree as it is now. The messages
    // follow in both cases.
    if (conn->Drop(kind->Key, OwnedObjectName(*conn, *rec, kind->Key)) == 0)
        SetPermission();
    AddConnMessages(*conn, false);
}

void TfrmMain::actShowCreateExecute()
{
    TVNTTreeNode *node = FocusedNode();
    TNodeInfo *rec = NodeInfo(node);
    const TObjectKindText *kind = ObjectKindText(Level(node) == nlTrigger ? 7 : ActionObjType(node));
    // The record and the kind are tested before NodeFra, so an object without a declaration does
    // not cause a switch of database.
    TfraSql *f = rec && kind ? NodeFra(node) : nullptr;
    if (!f)
        return;
    // The declaration comes back as data and goes into the editor.
    if (rec->ObjId < 1)
        (f->*kind->ShowCreateByName)(ObjectName(CurConnection(node).get(), *rec));
    else
        (f->*kind->ShowCreateById)(rec->ObjId);
}

void TfrmMain::actEditObjectExecute()
{
    TVNTTreeNode *node = FocusedNode();
    TNodeInfo *rec = NodeInfo(node);
    const int level = Level(node);
    const int type = level == nlTrigger ? 7 : ActionObjType(node);
    // A table is the table editor's; storage engines and plug-ins have no text to edit.
    const TObjectKindText *kind = type == 1 ? nullptr : ObjectKindText(type);
    TfraSql *f = rec && kind && (level == nlObject || level == nlTrigger) ? NodeFra(node) : nullptr;
    if (!f)
        return;
    // The id goes first because it needs no owner. An object without an id is looked up by its
    // name, with the owner where the database needs it.
    if (rec->ObjId > 0)
        (f->*kind->EditById)(rec->ObjId);
    else
        (f->*kind->EditByName)(ObjectName(CurConnection(node).get(), *rec));
}

void TfrmMain::actBackupObjExecute()
{
    TVNTTreeNode *node = FocusedNode();
    TNodeInfo *rec = NodeInfo(node);
    const int type = Level(node) == nlTrigger ? 7 : ActionObjType(node);
    // Only kinds with a row can be backed up, the same condition under which the rules enable the
    // action on object nodes.
    TfraSql *f = rec && ObjectKindText(type) ? NodeFra(node) : nullptr;
    if (f)
        f->BackupObj(type, rec->ObjName, rec->ObjId);
}

// The value passed in is offered as the starting text and is replaced only on OK. An empty entry
// is accepted as well, so the caller must check what it gets. The widgets are children of the
// dialog on the stack and go with it.
bool InputQuery(QWidget *parent, const QString &caption, const QString &prompt, QString &value)
{
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("frmInputQuery"));
    dlg.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(prompt, &dlg));
    auto *edit = new QLineEdit(value, &dlg);
    edit->setObjectName(QStringLiteral("edtValue"));
    layout->addWidget(edit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    if (Prompter().ExecDialog(dlg) != QDialog::Accepted)
        return false;
    value = edit->text();
    return true;
}

bool TfrmMain::InputQuery(const QString &caption, const QString &prompt, QString &value)
{
    // The namespace is needed: inside the class the bare name would find this member and not the
    // free function.
    return vnt::InputQuery(this, caption, prompt, value);
}

void TfrmMain::actKillSessionExecute()
{
    Ref<IVNTConnection> conn = CurConnection();
    TfraSql *f = conn ? CurFra() : nullptr;
    if (!f)
        return;
    QString id;
    if (!InputQuery(MwTxt(4218), MwTxt(4219), id))
        return;
    // Turns the entry into a number before anything is sent. Whatever does not read as a session
    // number is answered with a warning, an empty entry included.
    const std::optional<std::uint64_t> number = SessionNumber(Std(id));
    if (!number) {
        Prompter().MessageDlg(this, MwTxt(61100), TMsgDlgType::mtWarning, mbOK, mbOK);
        return;
    }
    // The program's own sessions on this server: the window's, and every editor's
    // (the process list runs there too). The server reads "020" as 20.
    std::vector<std::string> own(1);
    conn->GetSessionID(own[0]);
    TServerDefinitionV1 *def = CurDefinition();
    // Editors count from 1. Only frames on the same server are asked, since an equal number on
    // another server is a different session; the current frame is included in any case.
    for (int i = 1; i <= EditorTabs->EditorCount(); ++i)
        if (TfraSql *e = EditorTabs->FraByIndex(i); e && (e == f || e->Definition() == def))
            own.push_back(Std(e->SessionId()));
    // Numbers are compared, not texts, so an entry of 020 is recognised as session 20. An own id
    // that cannot be read gives an empty value, which never equals the number entered.
    for (const std::string &s : own)
        if (SessionNumber(s) == number) {
            Prompter().MessageDlg(this, MwTxt(4220), TMsgDlgType::mtInformation, mbOK, mbOK);
            return;
        }
    // The statement is built from the parsed number and not from the typed text, so nothing but
    // digits gets into it.
    f->ExecThread(TSqlCommand::KillSession(std::to_string(*number), false));
}

namespace {
// The trace route's callback is a plain function: the window it writes to.
TfrmMain *g_traceWindow = nullptr;
} // namespace

// Gives the bare name when there is no connection to ask for its driver or the kind has no row.
// The type comes from the node's kind alone, without the level.
std::string ObjectName(IVNTConnection *conn, const TNodeInfo &rec)
{
    const TObjectKindText *kind = ObjectKindText(ObjTypeOf(rec.Kind));
    return conn && kind ? OwnedObjectName(*conn, rec, kind->Key) : rec.ObjName;
}

void TfrmMain::actPingExecute()
{
    TServerDefinitionV1 *def = CurDefinition();
    // The trace lets events through between its hops, so this action could be started again
    // meanwhile. The window pointer doubles as the sign that a trace is running, and a second one
    // is refused.
    if (!def || g_traceWindow)
        return;
    const std::string host = def->GetAsString("HOSTNAME");
    const TInAddr ip = DNSNameToIp(host);
    // Both values mean that the name gave no usable address. The pane then shows the host with an
    // asterisk, and no trace starts.
    if (ip == 0 || ip == INADDR_NONE_VALUE) {
        AddMessage(Q(host) + QStringLiteral(": *"));
        return;
    }
    g_traceWindow = this;
    // The lambda captures nothing, as only such a lambda converts to a plain function pointer.
    // That is why it reaches the window through g_traceWindow.
    tracert(ip, [](int hop, TInAddr replier, int ms) {
        const std::string address = TInAddrToString(replier);
        // A negative time stands for a hop without an answer and is shown as an asterisk. An
        // answer from hop 3 after 12 ms starts its line with "3, 12 ms".
        const QString time = ms < 0 ? QStringLiteral("*") : QString::number(ms) + QStringLiteral(" ms");
        g_traceWindow->AddMessage(QString::number(hop) + QStringLiteral(", ") + time + QStringLiteral(", ") +
                                  Q(LookupHostName(address)) + QStringLiteral(": ") + Q(address));
        // Lets the pane repaint after each hop while the trace blocks this thread. Mouse and
        // keyboard input waits until later.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    // Without this reset every later ping would return at the first test.
    g_traceWindow = nullptr;
}

// Switches a routine between its normal and its debug version. The debug lists of the server
// definition are changed before the engine is called and put back if it fails, so they and the
// server agree at the end. On success the node's mark, its picture and the rules follow.
void TfrmMain::actDebugVersionExecute(bool debug)
{
    TVNTTreeNode *node = FocusedNode();
    TNodeInfo *rec = NodeInfo(node);
    TServerDefinitionV1 *def = CurDefinition(node);
    Ref<IVNTConnection> conn = CurConnection(node);
    const int type = Level(node) == nlTrigger ? 7 : ActionObjType(node);
    const TObjectKindText *kind = ObjectKindText(type);
    // Of the kinds in the table only functions, procedures, triggers and events have a debug
    // version.
    if (!rec || !def || !conn || !kind || (type != 3 && type != 5 && type != 7 && type != 18))
        return;
    // The routine and the debug lists are those of the node's own database.
    if (!UseNodeDB(node))
        return;
    // Two forms of the key, one for each list: owner and name, and the same with the suffix at the
    // end. Both lists must be changed together.
    const std::string key1 = rec->Owner + "." + rec->ObjName;
    const std::string key2 = key1 + rec->Suffix;
    auto add = [&] {
        def->DebugObjects.push_back(key1);
        def->DebugObjectsWithSuffix.push_back(key2);
    };
    // Takes the first match out of each list and does nothing where the key is missing.
    auto remove = [&] {
        if (auto it = std::find(def->DebugObjects.begin(), def->DebugObjects.end(), key1); it != def->DebugObjects.end())
            def->DebugObjects.erase(it);
        if (auto it = std::find(def->DebugObjectsWithSuffix.begin(), def->DebugObjectsWithSuffix.end(), key2);
            it != def->DebugObjectsWithSuffix.end())
            def->DebugObjectsWithSuffix.erase(it);
    };
    // By name only the node's owner's routine: each owner may hold one of the name.
    const std::string byName = OwnedObjectName(*conn, *rec, kind->Key);
    int rc = 0;
    if (debug) {
        // Entered before the call, so the routine already stands in the lists while the engine
        // works on it.
        add();
        // With its name: a routine made again (Informix gives each version a new
        // id) is found by it. Tried once, so that a question the engine asks on the
        // way is asked once.
        rc = conn->CreateDebugVersion(kind->Key, byName, rec->ObjId);
        if (rc != 0)
            remove();
    } else {
        remove();
        std::string original;
        TIntVector positions;
        // With id 512 the first try uses 512 and the bare name, and the second uses 0 and the name
        // with its owner. Success ends the loop, and a node without an id is tried once by name,
        // as the second round would only repeat the first.
        for (int routineId : {rec->ObjId, 0}) {
            // Fresh copies for each try, so nothing the first call may have changed reaches the
            // second. The positions are emptied for the same reason.
            std::string name = routineId > 0 ? rec->ObjName : byName;
            int id = routineId;
            positions.clear();
            rc = conn->CreateOriginalVersion(kind->Key, name, id, false, positions, original);
            // The id the node was listed with is gone once the debug version replaced the routine.
            if (rc == 0 || rec->ObjId <= 0)
                break;
        }
        // Both tries failed, so the routine is still in its debug version and goes back into the
        // lists.
        if (rc != 0)
            add();
    }
    AddConnMessages(*conn, false);
    const QString routine = Q(rec->ObjName);
    if (rc != 0) {
        std::string error;
        conn->GetErrorText(error);
        // If the connection has no error text, the message gives the return code instead, so a
        // failure is never shown without a reason.
        if (error.empty())
            error = FillText(ProgramText(61802), std::to_string(rc));
        // Both values go in with one call of arg, so a percent sign with a digit in the routine's
        // name is not taken for the place of the error text.
        ShowFailure(MwTxt(debug ? 62402 : 62403).arg(routine, Q(error)));
    } else {
        {
            // The lock covers only the change of the mark and is released before the status line
            // is written.
            std::lock_guard<std::recursive_mutex> l(m_lock);
            rec->Debug = debug;
        }
        ShowStatus(MwTxt(debug ? 62400 : 62401).arg(routine));
    }
    // The node's overlay shows the version it is in now.
    Model->RepaintNode(node);
    // The rules depend on rec->Debug: after a successful switch, the action just used goes grey
    // and its counterpart becomes available.
    SetPermission();
}

} // namespace vnt
