#include "tools/VNTDebugger.h"
#include "tools/VNTDebuggerMarks.h"

#include "core/VNTObjFactory.h"
#include "core/VNTQtText.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTLog.h"
#include "tools/VNTDebugOptions.h"
#include "ui/VNTGrids.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTSqlLexer.h"
#include "ui/VNTUiTexts.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vnt {

namespace {

using debuggerwin::Dot;
using debuggerwin::kAnswerCallMs;
using debuggerwin::kGlyphMargin;
using debuggerwin::kLineRole;
using debuggerwin::kMarkBreakLine;
using debuggerwin::kMarkCurrentLine;
using debuggerwin::kMarkDeadBreakLine;

// Watchdog interval of a user's action.
constexpr int kUserCallMs = 1000;
// "%s hat keine Debug-Version mehr; es wird kein Aufruf gestartet."
constexpr int kTextNoDebugVersion = 64275;
// The first pause before a position is asked for again; it doubles up to the
// thread's polling rhythm, so a quick step is seen quickly and a long run costs
// the server little.
constexpr int kFirstRepollMs = 5;

// Results of DebugStopRunning and of the flow checks.
constexpr int kStopWriteFailed = -3;
constexpr int kStopNotRunning = -2;
constexpr int kCheckFailed = -1;

const int kVarColWidth0[] = {32, 36, 34};

} // namespace

int VarPageTextId(int page)
{
    return 35029 + page;
}

TfrmDebugger::TfrmDebugger(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmDebugger"))
{
    setAttribute(Qt::WA_DeleteOnClose, false);
    HelpContext = 850;
    resize(900, 650);
    auto *lay = new QVBoxLayout(pnlClient);
    lay->setContentsMargins(0, 0, 0, 0);
    tbDebug = new QToolBar(pnlClient);
    tbDebug->setObjectName(QStringLiteral("tbDebug"));
    lay->addWidget(tbDebug);

    spVertical = new QSplitter(Qt::Vertical, pnlClient);
    spVertical->setObjectName(QStringLiteral("spVertical"));
    lay->addWidget(spVertical, 1);
    spTop = new QSplitter(Qt::Horizontal, spVertical);
    spBottom = new QSplitter(Qt::Horizontal, spVertical);

    smmoSql = new QsciScintilla(spTop);
    smmoSql->setObjectName(QStringLiteral("smmoSql"));
    smmoSql->setReadOnly(true);
    ssqls = new TVNTSqlLexer(smmoSql);
    smmoSql->setLexer(ssqls);
    smmoSql->markerDefine(QsciScintilla::SmallRectangle, dgExecutable);
    smmoSql->setMarkerBackgroundColor(QColor(0, 128, 0), dgExecutable);
    smmoSql->markerDefine(QsciScintilla::RightArrow, dgCurrent);
    smmoSql->setMarkerBackgroundColor(QColor(0, 0, 255), dgCurrent);
    smmoSql->markerDefine(QsciScintilla::RightArrow, dgCurrentBreak);
    smmoSql->setMarkerBackgroundColor(QColor(255, 0, 0), dgCurrentBreak);
    smmoSql->markerDefine(QsciScintilla::Circle, dgBreak);
    smmoSql->setMarkerBackgroundColor(QColor(255, 0, 0), dgBreak);
    smmoSql->markerDefine(QsciScintilla::Circle, dgDeadBreak);
    smmoSql->setMarkerBackgroundColor(QColor(128, 128, 128), dgDeadBreak);
    smmoSql->markerDefine(QsciScintilla::Background, kMarkCurrentLine);
    smmoSql->markerDefine(QsciScintilla::Background, kMarkBreakLine);
    smmoSql->setMarkerBackgroundColor(QColor(255, 0, 0), kMarkBreakLine);
    smmoSql->markerDefine(QsciScintilla::Background, kMarkDeadBreakLine);
    smmoSql->setMarkerBackgroundColor(QColor(128, 128, 128), kMarkDeadBreakLine);
    QObject::connect(smmoSql, &QsciScintilla::marginClicked, this,
                     [this](int, int line, Qt::KeyboardModifiers) { ToggleBreakpoint(line + 1); });

    pcBreakpoints = new QTabWidget(spTop);
    lbBreakpoint = new QListWidget;
    lbBreakpoint->setObjectName(QStringLiteral("lbBreakpoint"));
    lbBreakpoint->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lbBreakpoint->setSortingEnabled(true);
    lbBreakpoint->setContextMenuPolicy(Qt::ActionsContextMenu);
    pcBreakpoints->addTab(lbBreakpoint, QString());
    QObject::connect(lbBreakpoint, &QListWidget::itemSelectionChanged, this, [this] { SetPermission(); });

    pcVar = new QTabWidget(spBottom);
    pcVar->setObjectName(QStringLiteral("pcVar"));
    for (int page = 0; page < 3; ++page) {
        auto *g = new TVNTStringGrid;
        g->setObjectName(page == vpLokal ? QStringLiteral("sgVar")
                                         : page == vpGlobal ? QStringLiteral("sgGlobal") : QStringLiteral("sgAufruf"));
        g->SetColCount(5);
        g->SetRowCount(2);
        g->SetFixedCols(0);
        g->SetFixedRows(1);
        g->SetColorize(true);
        for (int c = 0; c < 5; ++c)
            g->setColumnWidth(c, 100);
        g->setColumnWidth(0, kVarColWidth0[page]);
        g->verticalHeader()->setDefaultSectionSize(18);
        g->setContextMenuPolicy(Qt::ActionsContextMenu);
        g->viewport()->installEventFilter(this);
        m_grids[page] = g;
        pcVar->addTab(g, QString());
        QObject::connect(g->selectionModel(), &QItemSelectionModel::currentChanged, this,
                         [this, page, g](const QModelIndex &cur) {
                             g->SetOptions(g->Options() & ~goEditing);
                             const TPageState &ps = m_pages[page];
                             if (cur.isValid() && (cur.column() != ps.StoredCol || cur.row() != ps.StoredRow)) {
                                 const int c = cur.column(), r = cur.row();
                                 QMetaObject::invokeMethod(this, [this, page, c, r] { CellChanged(page, c, r); },
                                                           Qt::QueuedConnection);
                             }
                         });
    }
    QObject::connect(pcVar, &QTabWidget::currentChanged, this, [this] { SetPermission(); });

    pcWatch = new QTabWidget(spBottom);
    lbWatch = new QListWidget;
    lbWatch->setObjectName(QStringLiteral("lbWatch"));
    lbWatch->setFont(QFont(QStringLiteral("Courier New"), 9));
    lbWatch->setContextMenuPolicy(Qt::ActionsContextMenu);
    pcWatch->addTab(lbWatch, QString());
    QObject::connect(lbWatch, &QListWidget::itemSelectionChanged, this, [this] { SetPermission(); });

    auto make = [this](const char *name, QKeySequence key, void (TfrmDebugger::*fn)()) {
        QAction *a = NewAction(QLatin1String(name), QStringLiteral("Debug"), QString());
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            Form()->addAction(a);
        }
        QObject::connect(a, &QAction::triggered, this, [this, fn] { (this->*fn)(); });
        return a;
    };
    actStart = make("actStart", QKeySequence(Qt::Key_F9), &TfrmDebugger::actStartExecute);
    actStep = make("actStep", QKeySequence(Qt::Key_F7), &TfrmDebugger::actStepExecute);
    actStop = make("actStop", QKeySequence(Qt::CTRL | Qt::Key_F2), &TfrmDebugger::actStopExecute);
    actBreakpoint = make("actBreakpoint", QKeySequence(Qt::CTRL | Qt::Key_F8), &TfrmDebugger::actBreakpointExecute);
    actDelBreakpoint = make("actDelBreakpoint", {}, &TfrmDebugger::actDelBreakpointExecute);
    actDisableBreakpoint = make("actDisableBreakpoint", {}, &TfrmDebugger::actDisableBreakpointExecute);
    actEnableBreakpoint = make("actEnableBreakpoint", {}, &TfrmDebugger::actEnableBreakpointExecute);
    actAddWatch = make("actAddWatch", {}, &TfrmDebugger::actAddWatchExecute);
    actDelWatch = make("actDelWatch", {}, &TfrmDebugger::actDelWatchExecute);
    for (QAction *a : {actStart, actStep, actStop, actBreakpoint})
        tbDebug->addAction(a);
    QMenu *debug = mmForm->addMenu(QStringLiteral("&Debug"));
    debug->setObjectName(QStringLiteral("miDebug"));
    for (QAction *a : {actStart, actStep, actStop, actBreakpoint})
        debug->addAction(a);
    for (QAction *a : {actDelBreakpoint, actDisableBreakpoint, actEnableBreakpoint})
        lbBreakpoint->addAction(a);
    for (TVNTStringGrid *g : m_grids)
        g->addAction(actAddWatch);
    lbWatch->addAction(actDelWatch);

    QObject::connect(spTop, &QSplitter::splitterMoved, this, [this] { StoreLayout(); });
    QObject::connect(spBottom, &QSplitter::splitterMoved, this, [this] { StoreLayout(); });
    QObject::connect(spVertical, &QSplitter::splitterMoved, this, [this] { StoreLayout(); });
    // Errors of the session belong in sight.
    actShowMessage->setChecked(true);
}

TfrmDebugger::~TfrmDebugger()
{
    // No answer of the thread may reach a freed window.
    DbgThread().DropWindow(this);
}

void TfrmDebugger::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    // Title and questions name the routine without its owner.
    const QString name = RoutineWithoutOwner(Q(DebugName.empty() ? m_shownName : DebugName));
    setWindowTitle(name.isEmpty() ? LocTxt(35000) : LocTxt(35000) + QStringLiteral(": ") + name);
    auto caption = [this](QAction *a, int text, int hint) {
        a->setText(LocTxt(text));
        a->setToolTip(LocTxt(hint));
        a->setStatusTip(LocTxt(hint));
    };
    caption(actStart, 35005, 35006);
    caption(actStep, 35007, 35008);
    caption(actStop, 35011, 35012);
    caption(actBreakpoint, 35009, 35010);
    caption(actDelBreakpoint, 35022, 35023);
    caption(actDisableBreakpoint, 35024, 35025);
    caption(actEnableBreakpoint, 35026, 35027);
    caption(actAddWatch, 35017, 35018);
    caption(actDelWatch, 35019, 35020);
    pcBreakpoints->setTabText(0, LocTxt(35021));
    pcWatch->setTabText(0, LocTxt(35015));
    const int titles[] = {35014, 35013, 35001, 35002, 35003};
    for (int page = 0; page < 3; ++page) {
        pcVar->setTabText(page, LocTxt(VarPageTextId(page)));
        for (int c = 0; c < 5; ++c)
            m_grids[page]->SetCells(c, 0, LocTxt(titles[c]));
    }
}

void TfrmDebugger::SetConn(const Ref<IVNTConnection> &conn)
{
    Ref<IVNTConnection> clone;
    if (conn) {
        conn->CloneConnection(clone);
        if (clone && !clone->GetConnected() && clone->connect("", 0) != 0)
            clone = nullptr;
        if (Ref<IVNTDefinition> def = conn->GetDefinition())
            m_defName = def->GetName();
        std::string db;
        if (Ref<IVNTConnectionMeta> meta = conn->GetMeta())
            meta->GetCurDatabase(db);
        if (clone && !db.empty())
            clone->SelectDB(db);
        m_database = db;
    }
    TfrmVLForm::SetConn(clone);
}

void TfrmDebugger::SetDebug_Id(int id)
{
    if (id == DebugId)
        return;
    DebugId = id;
    m_bp.Clear();
    RefreshBreakpointList();
    ReadProc();
}

void TfrmDebugger::SetDebug_Name(const std::string &name)
{
    if (name == DebugName)
        return;
    DebugName = name;
    m_bp.Clear();
    RefreshBreakpointList();
    ReadProc();
}

bool TfrmDebugger::ShowsObject(const std::string &defName, const std::string &database, const std::string &name,
                               int id) const
{
    if (defName != m_defName || database != m_database)
        return false;
    return DebuggerShows(DebugId, Q(DebugName), Q(name), id);
}

int TfrmDebugger::Guarded(int ms, int tag, const std::function<int()> &call)
{
    if (!FConn)
        return kCheckFailed;
    std::shared_ptr<TWatch> watch = m_watch;
    IVNTConnection *conn = FConn.get();
    FConn->BreakCallBack(ms, tag, [watch, conn](std::intptr_t) {
        // The watcher thread: a flag and the interrupt request, nothing more.
        watch->Fired = true;
        conn->BreakSQL();
    });
    struct TDisarm {
        IVNTConnection *c;
        ~TDisarm() { c->BreakCallBack(-1, 0, nullptr); }
    } disarm{conn};
    return call();
}

void TfrmDebugger::AddError()
{
    std::string err;
    if (FConn)
        FConn->GetErrorText(err);
    if (!err.empty())
        AddMessage(Q(err));
}

// ---- reading the routine ----

void TfrmDebugger::ReadProc()
{
    const std::string key = DebugKindKey(ObjectType);
    if (!FConn || (DebugId == 0 && DebugName.empty()) || key.empty())
        return;
    Routine.clear();
    m_bp.SetExecLines({});
    std::string name = DebugName;
    int id = DebugId;
    TIntVector positions;
    std::string text;
    FConn->CreateOriginalVersion(key, name, id, true, positions, text);
    if (text.empty()) {
        AddError();
        return;
    }
    // Positions stay those of the whole text; the view shows the routine alone.
    const int cut = static_cast<int>(RoutineOnly(text));
    SourceText = text;
    m_shownName = name;
    smmoSql->setText(Q(text));
    m_lineStarts = LineStarts(text);
    for (int &start : m_lineStarts)
        start += cut;
    Routine = std::to_string(id);
    InitLanguage();
    TData vars;
    if (FConn->DebugReadVars(Routine, vars) != 0)
        AddError();
    FillGrids(vars);
    m_execPositions = positions;
    TIntVector lines;
    for (int p : positions)
        if (int l = LineOfPosition(m_lineStarts, p); l > 0)
            lines.push_back(l);
    m_bp.SetExecLines(std::move(lines));
    RefreshMarkers();
}

void TfrmDebugger::FillGrids(const TData &vars)
{
    std::array<int, 3> used{0, 0, 0};
    for (TVNTStringGrid *g : m_grids) {
        g->SetRowCount(1);
        g->SetRowCount(2);
        for (int c = 0; c < 5; ++c) {
            g->SetCells(c, 1, QString());
            g->SetObjects(c, 1, nullptr);
        }
    }
    m_changed.clear();
    for (std::size_t i = 1; i < vars.size(); ++i) {
        const TDataRow &v = vars[i];
        const int kindCode = v.size() > 2 ? std::atoi(v[2].c_str()) : 0;
        const auto info = VarKindInfo(kindCode);
        if (!info)
            continue;
        TVNTStringGrid *g = m_grids[info->Page];
        const int row = ++used[info->Page];
        if (g->RowCount() < row + 1)
            g->SetRowCount(row + 1);
        g->SetCells(vcNo, row, QString::number(i));
        g->SetCells(vcKind, row, QLatin1String(info->Text));
        g->SetCells(vcName, row, Q(v[0]));
        g->SetCells(vcType, row, v.size() > 1 ? Q(v[1]) : QString());
        g->SetCells(vcValue, row, QStringLiteral("???"));
        g->SetObjects(vcValue, row, reinterpret_cast<void *>(static_cast<std::intptr_t>(kindCode)));
    }
    // One row more than the variables, at least two.
    for (int page = 0; page < 3; ++page)
        m_grids[page]->SetRowCount(std::max(2, used[page] + 1));
}

// ---- opening and closing ----

void TfrmDebugger::FormShow()
{
    if (FConn) {
        ssqls->SetDialect(TVNTSqlLexer::DialectOf(FConn.get(), FServerVersion));
        FConn->GetSessionID(Session);
    }
    Process = "0";
    ApplyEditorSettings();
    SetPermission();
    // Registers the window as listening for the routine; a refusal changes nothing.
    if (FConn && !Routine.empty())
        Queue(daStart);
    TfrmVLForm::FormShow();
    ApplyLayout();
}

bool TfrmDebugger::CanClose()
{
    if (!TfrmVLForm::CanClose())
        return false;
    if (m_state != dsIdle) {
        ShowMessage(LocTxt(35016), TMsgDlgType::mtInformation, mbOK, mbOK);
        return false;
    }
    return true;
}

bool TfrmDebugger::AskRestore()
{
    // The routine stays in its debug version unless the user puts the original back.
    // Title and questions name the routine without its owner.
    const QString name = RoutineWithoutOwner(Q(DebugName.empty() ? m_shownName : DebugName));
    const int r = ShowMessage(UiText(69432).arg(name),
                              TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, mbNo);
    if (r == mrCancel)
        return false;
    m_restoreOnClose = r == mrYes;
    return true;
}

bool TfrmDebugger::FormKeyDown(QKeyEvent *event)
{
    // F9 and F7 act whatever modifiers are held (a user steps with a hand on Shift).
    const int key = event->key();
    if (key == Qt::Key_F9 || key == Qt::Key_F7) {
        QAction *a = key == Qt::Key_F9 ? actStart : actStep;
        if (a->isEnabled())
            a->trigger();
        return true;
    }
    return TfrmVLForm::FormKeyDown(event);
}

void TfrmDebugger::ScriptDone(int resultCode, const QString &messages)
{
    if (!m_inSession)
        return;
    if (resultCode == 0) {
        // The call has returned: a routine that left without its end call (an
        // EXIT handler, a LEAVE of its outermost block) reports nothing more, so
        // the next poll without a position ends the run.
        m_callerReturned = true;
        return;
    }
    // The call failed: whatever the routine did, it will not call in any more.
    const QString text = messages.trimmed().isEmpty() ? UiText(69359).arg(resultCode) : messages.trimmed();
    m_endNote = UiText(69433) + text;
    AddMessage(m_endNote);
    if (m_state == dsWaiting)
        Guarded(kUserCallMs, 1, [this] { return FConn->DebugStopWaiting(Session, Routine); });
    m_abortFlag = true;
    CheckEnd();
}

bool TfrmDebugger::FormCloseQuery()
{
    if (!TfrmVLForm::FormCloseQuery())
        return false;
    // Asked at every close request: one that others refused is asked anew. A
    // routine whose original is back already has nothing to put back.
    m_restoreOnClose = false;
    return !FConn || Routine.empty() || DebugVersionState() == 0 || AskRestore();
}

void TfrmDebugger::FormClose(TCloseAction &action)
{
    DbgThread().DropWindow(this);
    if (FConn && !Routine.empty()) {
        if (FConn->DebugEnd(Session, Routine) != 0)
            AddError();
        if (m_restoreOnClose) {
            std::string name = DebugName.empty() ? m_shownName : DebugName;
            int id = DebugId;
            TIntVector positions;
            std::string text;
            const int rc = FConn->CreateOriginalVersion(DebugKindKey(ObjectType), name, id, false, positions, text);
            if (rc != 0) {
                AddError();
                SayWhereTheOriginalIs(rc);
            } else if (OnOriginalRestored) {
                OnOriginalRestored(this);
            }
        }
    }
    TfrmVLForm::FormClose(action);
}

void TfrmDebugger::SayWhereTheOriginalIs(int rc)
{
    // The window goes: what failed and where the original is kept are said in a
    // box. Nothing deletes the kept original before the server holds it again.
    std::string error, info;
    FConn->GetErrorText(error);
    FConn->GetCmdInfo(info);
    const QString name = RoutineWithoutOwner(Q(DebugName.empty() ? m_shownName : DebugName));
    QString text = UiText(69434)
                       .arg(name, error.empty() ? UiText(69359).arg(rc) : Q(error).trimmed());
    if (!Q(info).trimmed().isEmpty())
        text += QStringLiteral("\n") + Q(info).trimmed();
    text += UiText(69435)
                .arg(Q(m_database));
    ShowMessage(text, TMsgDlgType::mtError, mbOK, mbOK);
}

void TfrmDebugger::FormDestroy()
{
    DbgThread().DropWindow(this);
    TfrmVLForm::FormDestroy();
    FConn = nullptr;
}

// ---- the session ----

bool TfrmDebugger::Queue(std::uint8_t action, int delayMs)
{
    TDebugJob job;
    job.DelayMs = delayMs;
    job.Source = FConn;
    job.Database = m_database;
    job.Action = action;
    job.Session = Session;
    job.Process = Process;
    job.Routine = Routine;
    job.Step = Step;
    job.Window = this;
    const int no = m_sessionNo;
    job.Reply = [this, no](const TDebugAnswer &a) { OnAnswer(no, a); };
    return DbgThread().AddAction(std::move(job));
}

void TfrmDebugger::QueuePoll(bool again)
{
    // At most one poll is outstanding.
    if (m_pollPending)
        return;
    m_pollDelay = again ? std::min(std::max(m_pollDelay * 2, kFirstRepollMs), int(TDebugThread::kPassWaitMs)) : 0;
    if (!Queue(daNextStep, m_pollDelay)) {
        m_abortFlag = true;
        return;
    }
    m_pollPending = true;
}

void TfrmDebugger::actStartExecute()
{
    if (m_state == dsIdle)
        StartRun();
    else if (m_state == dsHalted)
        ContinueOrStep(false);
    CheckEnd();
}

int TfrmDebugger::DebugVersionState()
{
    // Another window on the routine may have put its original back: the
    // repository row went with it.
    TData rows;
    TStringList info;
    // The routine's number (std::to_string of its id), no name or literal.
    if (FConn->SelectResult("select count(*) from vnt_tab3 where feld_1=" + Routine, rows, info) != 0)
        return -1;
    return rows.size() < 2 || rows[1].empty() || std::atoi(rows[1][0].c_str()) != 0 ? 1 : 0;
}

bool TfrmDebugger::DebugVersionStands()
{
    // A launch without the routine's row would call no routine at all.
    const int state = DebugVersionState();
    if (state < 0)
        AddError();
    if (state == 0) {
        const QString name = RoutineWithoutOwner(Q(DebugName.empty() ? m_shownName : DebugName));
        AddMessage(LocTxt(kTextNoDebugVersion).replace(QStringLiteral("%s"), name));
    }
    return state > 0;
}

void TfrmDebugger::StartRun()
{
    if (!FConn || Routine.empty() || !DebugVersionStands())
        return;
    std::string user, host;
    Script.clear();
    auto *dlg = vntCreateForm<TfrmDebugOptions>(this);
    dlg->setModal(true);
    dlg->SetConn(FConn);
    dlg->SetObjType(ObjectType);
    dlg->Id_List().Add(Routine);
    const int rc = ExecOptions ? ExecOptions(*dlg) : Prompter().ExecDialog(*dlg);
    if (rc != QDialog::Accepted) {
        dlg->Destroy();
        return;
    }
    if (dlg->LaunchPage == TfrmDebugOptions::lpExternal) {
        user = dlg->UserFilter;
        host = dlg->HostFilter;
    } else {
        Script = dlg->Script;
    }
    dlg->Destroy();
    Step = "0";
    for (TVNTStringGrid *g : m_grids)
        for (int r = 1; r < g->RowCount(); ++r)
            if (!g->GetCells(vcName, r).isEmpty())
                g->SetCells(vcValue, r, QStringLiteral("???"));
    RefreshBreakpoints();
    FConn->BeginSessionSpan(m_runSpan);
    const int result = Guarded(kUserCallMs, 7, [&] { return FConn->DebugStartStop(Session, Routine, user, host); });
    if (result == 0) {
        m_state = dsWaiting;
        QMetaObject::invokeMethod(this, [this] { DebugWait(); }, Qt::QueuedConnection);
    } else {
        m_runSpan.reset();
        AddError();
    }
}

void TfrmDebugger::DebugWait()
{
    SetPermission();
    m_stopFlag = m_abortFlag = false;
    m_watch->Fired = false;
    ++m_sessionNo;
    m_inSession = true;
    m_pollPending = false;
    m_callerReturned = false;
    QueuePoll();
    if (!Script.empty() && !Queue(daScript))
        m_abortFlag = true;
    CheckEnd();
}

void TfrmDebugger::OnAnswer(int sessionNo, const TDebugAnswer &a)
{
    // Answers of an ended session (or of none) change nothing.
    if (sessionNo != m_sessionNo || !m_inSession) {
        if (a.Action == daFailed && !a.ErrorText.empty())
            AddMessage(Q(a.ErrorText));
        return;
    }
    switch (a.Action) {
    case daFailed:
        if (FConn)
            FConn->CheckStatus(a.Result);
        if (!a.ErrorText.empty())
            AddMessage(Q(a.ErrorText));
        if (a.Of == daNextStep) {
            m_pollPending = false;
            m_abortFlag = true;
        }
        break;
    case daScript:
        if (!Script.empty())
            QMetaObject::invokeMethod(this, [this] {
                if (OnDebugScript)
                    OnDebugScript(this, Script);
                Script.clear();
            }, Qt::QueuedConnection);
        break;
    case daNextStep: {
        m_pollPending = false;
        if (m_stopFlag || m_abortFlag)
            break;
        const auto row = PositionRowOf(a.Rows);
        if (a.Result != 0 && row)
            HandlePosition(*row);
        else
            HandleNoPosition();
        break;
    }
    default: break;
    }
    CheckEnd();
}

void TfrmDebugger::HandlePosition(const TDebugPositionRow &row)
{
    raise();
    activateWindow();
    // The routine reports: whatever of its caller's work ended before (a job
    // that chose the database), the call itself still runs.
    m_callerReturned = false;
    Process = row.Process;
    Position = std::atoi(row.Position.c_str());
    Step = std::to_string(std::atoi(row.Step.c_str()) + 1);
    RowUser = row.User;
    RowHost = row.Host;
    EndFlag = row.EndFlag;
    ErrorCode = row.ErrorCode;
    ErrorCode2 = row.ErrorCode2;
    ErrorText = row.ErrorText;
    // The protocol belongs in the log, not in the user's message pane.
    if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false))
        log->SaveEntry("Debugger " + Session + ": step " + row.Step + ", position " + row.Position + ", end " +
                       row.EndFlag + (row.ErrorCode.empty() ? std::string() : ", error " + row.ErrorCode));
    if (Guarded(kAnswerCallMs, 5, [this] { return FConn->DebugDelDebugVars(Session, Routine); }) != 0) {
        m_abortFlag = true;
        AddError();
        return;
    }
    // What the routine's side reported about the values it was given before.
    std::string report;
    FConn->GetCmdInfo(report);
    if (!Q(report).trimmed().isEmpty())
        AddMessage(Q(report).trimmed());
    const bool failed = !ErrorCode.empty() && ErrorCode != "0";
    if (EndFlag == "1") {
        ReadVars();
        if (failed)
            AddMessage(Q(ErrorCode + " " + ErrorText));
        if (Guarded(kAnswerCallMs, 6, [this] { return FConn->DebugDelFlowEntries(Session); }) != 0) {
            m_abortFlag = true;
            AddError();
            return;
        }
        m_currentLine = 0;
        m_state = dsIdle;
        m_inSession = false;
        RefreshMarkers();
        ShowMessage(LocTxt(35004), TMsgDlgType::mtInformation, mbOK, mbOK);
        return;
    }
    // An error row tells where the routine's handler stands, not the statement
    // that failed: the marker stays on the last statement shown.
    if (!failed || (m_currentLine == 0 && Position > 0))
        m_currentLine = LineOfPosition(m_lineStarts, Position);
    RefreshMarkers();
    if (m_currentLine > 0) {
        int line = 0, index = 0;
        smmoSql->getCursorPosition(&line, &index);
        if (line != m_currentLine - 1)
            smmoSql->setCursorPosition(m_currentLine - 1, 0);
        smmoSql->ensureLineVisible(m_currentLine - 1);
    }
    if (m_state == dsRunning)
        ReadVars();
    if (m_state == dsWaiting) {
        // The routine has just called in.
        const int rc = Guarded(kAnswerCallMs, 10, [this] { return FConn->DebugInit(Session, Process, Routine); });
        if (rc != 0) {
            AddError();
            m_abortFlag = true;
            return;
        }
        if (std::atoi(row.Step.c_str()) == 0) {
            // The call-in row stands where the routine registered, before its first
            // statement, and nothing is published there yet: the first step takes it
            // to that statement, so the first halt shown has its values and the
            // user's first F7 moves.
            const int stepped =
                Guarded(kAnswerCallMs, 9, [this] { return FConn->DebugStep(Session, Process, Routine); });
            if (stepped != 0) {
                AddError();
                m_abortFlag = true;
                return;
            }
            m_state = dsRunning;
            QueuePoll();
            return;
        }
        m_state = dsHalted;
    } else if (failed) {
        // The routine failed: the run ends as at its normal end, so that the
        // routine gives its error back to its caller instead of waiting for good.
        // The marker stays on the statement that failed.
        AddMessage(Q(ErrorCode + " " + ErrorText));
        if (Guarded(kAnswerCallMs, 6, [this] { return FConn->DebugDelFlowEntries(Session); }) != 0)
            AddError();
        m_state = dsIdle;
        m_inSession = false;
    } else {
        m_state = dsHalted;
    }
}

void TfrmDebugger::HandleNoPosition()
{
    int rc = Guarded(kAnswerCallMs, 3, [this] { return FConn->DebugCheckFlowEntry(Session); });
    if (rc == kCheckFailed || rc == 0) {
        // No flow rows left: the session is over.
        (rc == 0 ? m_stopFlag : m_abortFlag) = true;
        return;
    }
    if (m_state == dsRunning || m_state == dsHalted) {
        // The caller's statement returned before, and no position came since.
        if (m_callerReturned) {
            m_stopFlag = true;
            return;
        }
        rc = Guarded(kAnswerCallMs, 4, [this] { return FConn->DebugCheckProcessEntry(Session); });
        // Why the routine no longer runs, where the engine knows (a lost session).
        std::string info;
        FConn->GetCmdInfo(info);
        if (rc == 0 && !info.empty())
            AddMessage(Q(info).trimmed());
        if (rc == kCheckFailed) {
            m_abortFlag = true;
            return;
        }
        // The routine no longer runs: one more look, as its end row may have come
        // just before its caller returned; without a position then, the run ends.
        if (rc == 0) {
            m_callerReturned = true;
            QueuePoll();
            return;
        }
    }
    QueuePoll(true);
}

void TfrmDebugger::CheckEnd()
{
    if (m_watch->Fired.exchange(false))
        m_abortFlag = true;
    if (m_inSession && (m_stopFlag || m_abortFlag))
        EndSession();
    else if (m_inSession && m_state == dsIdle)
        m_inSession = false;
    if (!m_inSession && m_state == dsIdle)
        m_runSpan.reset();
    SetPermission();
}

void TfrmDebugger::EndSession()
{
    // What the run left in the repository goes also after a lost session: in a
    // new one, the run being over.
    m_runSpan.reset();
    m_inSession = false;
    raise();
    activateWindow();
    if (FConn && FConn->DebugDelFlowEntries(Session) != 0)
        AddError();
    m_currentLine = 0;
    RefreshMarkers();
    m_state = dsIdle;
    SetPermission();
    const QString note = std::exchange(m_endNote, QString());
    if (note.isEmpty())
        ShowMessage(LocTxt(35004), TMsgDlgType::mtInformation, mbOK, mbOK);
    else
        ShowMessage(note + QStringLiteral("\n\n") + LocTxt(35004), TMsgDlgType::mtError, mbOK, mbOK);
}

void TfrmDebugger::ContinueOrStep(bool step)
{
    // A changed value of the current row is written before the routine goes on.
    if (TVNTStringGrid *g = CurGrid(); g && g->Row() >= 1)
        UpdateRow(CurTs(), g->Row());
    const int rc = step ? Guarded(kUserCallMs, 9, [this] { return FConn->DebugStep(Session, Process, Routine); })
                        : Guarded(kUserCallMs, 8, [this] { return FConn->DebugStartPause(Session, Process, Routine); });
    if (rc != 0) {
        // The routine was not told to go on: the run ends, and its end says why.
        std::string err;
        FConn->GetErrorText(err);
        m_endNote = UiText(70302) + (err.empty() ? UiText(69359).arg(rc) : Q(err).trimmed());
        AddMessage(m_endNote);
        m_abortFlag = true;
        return;
    }
    m_state = dsRunning;
    QueuePoll();
}

void TfrmDebugger::actStepExecute()
{
    if (m_state != dsHalted)
        return;
    ContinueOrStep(true);
    CheckEnd();
}

void TfrmDebugger::actStopExecute()
{
    if (m_state == dsRunning || m_state == dsHalted) {
        const int rc = Guarded(kUserCallMs, 2, [this] { return FConn->DebugStopRunning(Session, Process, Routine); });
        if (rc == kStopWriteFailed) {
            AddError();
            m_abortFlag = true;
        } else if (rc == kStopNotRunning) {
            m_stopFlag = true;
            m_state = dsIdle;
        } else if (rc == kCheckFailed) {
            m_abortFlag = true;
        }
        // 0: the routine ends itself at its next check.
    } else if (m_state == dsWaiting) {
        const int rc = Guarded(kUserCallMs, 1, [this] { return FConn->DebugStopWaiting(Session, Routine); });
        if (rc == 0) {
            m_stopFlag = true;
            m_state = dsIdle;
        } else {
            AddError();
            m_abortFlag = true;
        }
    }
    CheckEnd();
}

void TfrmDebugger::SetPermission()
{
    actStart->setEnabled(m_state == dsIdle || m_state == dsHalted);
    actStep->setEnabled(m_state == dsHalted);
    // Also while the routine runs: a run whose routine never reports again must
    // be ended by the user, and the close refusal names this action as the way out.
    actStop->setEnabled(m_state != dsIdle);
    actBreakpoint->setEnabled(m_state == dsIdle || m_state == dsHalted);

    const QList<QListWidgetItem *> sel = lbBreakpoint->selectedItems();
    actDelBreakpoint->setEnabled(!sel.isEmpty());
    // The first selected item in list order decides.
    QListWidgetItem *first = nullptr;
    for (int i = 0; i < lbBreakpoint->count() && !first; ++i)
        if (lbBreakpoint->item(i)->isSelected())
            first = lbBreakpoint->item(i);
    if (!first) {
        actDisableBreakpoint->setEnabled(true);
        actEnableBreakpoint->setEnabled(true);
    } else {
        const bool enabled = m_bp.IsEnabled(first->data(kLineRole).toInt());
        actDisableBreakpoint->setEnabled(enabled);
        actEnableBreakpoint->setEnabled(!enabled);
    }

    bool canWatch = false;
    if (TVNTStringGrid *g = CurGrid(); g && g->Row() >= 1) {
        const QString name = g->GetCells(vcName, g->Row());
        canWatch = !name.isEmpty() && !WatchNames.contains(name, Qt::CaseInsensitive);
    }
    actAddWatch->setEnabled(canWatch);
    actDelWatch->setEnabled(!lbWatch->selectedItems().isEmpty());
}

} // namespace vnt
