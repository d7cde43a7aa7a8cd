#include "workbench/VNTSqlFrame.h"
#include "core/VNTBuiltinTexts.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTSqlFrameShared.h"

#include "core/VNTAnalyser.h"
#include "core/VNTHandOver.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBError.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "ui/VNTPageControl.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTSqlLexer.h"
#include "workbench/VNTBackupDlg.h"
#include "workbench/VNTDebugger.h"
#include "workbench/VNTEditorSearch.h"
#include "workbench/VNTEditorSettings.h"
#include "workbench/VNTExplainWnd.h"
#include "workbench/VNTGridEdit.h"
#include "workbench/VNTParseThread.h"
#include "workbench/VNTRestoreDlg.h"
#include "workbench/VNTResultFeed.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTResultTab.h"
#include "workbench/VNTSettingsDlg.h"
#include "workbench/VNTSqlThread.h"
#include "workbench/VNTTermPage.h"
#include "workbench/VNTTreeChanges.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <utility>
namespace vnt {

// Receives the reports of one SQL thread on the worker and hands each to the
// frame as a record, tagged with the thread's generation. What it keeps is the
// worker's own: only the thread's own reports reach it, so it takes no lock.
class TfraSql::TThreadLink : public ISqlThreadEvents {
public:
    TThreadLink(TfraSql *frame, int gen) : m_frame(frame), m_gen(gen) {}

    void OnMessage(const std::string &text, std::intptr_t) override { put(TSqlMessageRecord{text}); }
    void OnState(TSqlState state, const std::string &sessionId, int, bool, bool quiet, int) override
    {
        TSqlStateRecord r;
        r.State = state;
        r.Previous = m_last;
        r.Quiet = quiet;
        r.ThreadId = VNTCurrentThreadId();
        r.ScriptMode = m_frame->m_scriptMode;
        r.ScriptBusy = m_frame->m_scriptBusy;
        const int s = static_cast<int>(state), p = static_cast<int>(m_last);
        // A paused or running script holds its own lock: its statements neither lock nor unlock.
        r.JobBegins = s != p && (p == 0 || p == 1) && s >= 2 && s != kStateEnding && !r.ScriptBusy;
        // Where the errors of a job taken now begin: a job queued behind another
        // starts after that one's errors. Asked only when a job begins: a script's
        // statements do not each look the service up.
        if (!quiet && r.JobBegins) {
            Ref<IVNTDBError> queue = VNTGetInterface<IVNTDBError>(false);
            r.QueueEnd = queue ? queue->Count() : 0;
        }
        // The session shows once per job, and again whenever it changed (a session
        // made anew as the job began): the statements of a script do not each
        // wake the GUI thread for it.
        if ((!quiet && (s == 2 || s == 7) && p <= 1) || sessionId != m_session) {
            m_session = sessionId;
            r.SessionShown = true;
            r.SessionId = sessionId;
        }
        // A state reported again with nothing to do (each statement of a script
        // reports it runs) is not handed over; a step between two busy states
        // waits for the frame's next look (at most RecordsLookMs).
        const bool same = s == p && !r.SessionShown && !(s == 1 && !quiet) && s != kStateEnding;
        const bool wake = r.JobBegins || r.SessionShown || s <= 1 || s == kStateEnding;
        m_last = state;
        if (!same)
            put(std::move(r), wake);
        // A job is done for the frame once the frame is free again: the thread
        // reports the job's end before it reports itself idle.
        if (state == TSqlState::Created || state == TSqlState::Idle || state == TSqlState::Ending)
            AnnounceDone();
    }
    void OnDone(const TSqlDone &done) override
    {
        // A job whose idle state the thread never reported (the next statement
        // followed at once) is done all the same.
        AnnounceDone();
        put(TSqlDone(done));
        ++m_doneOwed;
    }
    void OnStmt(int kind, int rows, const std::string &jobText, int resultCode, TSqlState, int) override
    {
        // A failure is marked, a tracked kind changes the tree: the GUI thread
        // sees them at once; the others only move its place in the text.
        put(TSqlStatementRecord{kind, rows, resultCode, jobText}, resultCode != 0 || IsTrackedKind(kind));
    }
    void OnHeader(int type, const std::string &name, int grid) override
    {
        if (grid > 0)
            m_frame->m_feed->PostHeader(type, name, grid);
    }
    void OnRows(TRowBatch &&rows, int grid) override
    {
        // Rows of grid 0 (all tabs taken) are dropped here.
        if (grid > 0)
            m_frame->m_feed->PostRows(std::move(rows), grid);
    }
    void OnData(const std::string &jobText, int, const std::vector<std::string> &lines, int) override
    {
        put(TSqlDataRecord{jobText, lines});
    }
    int OnNextData(TSqlState state, int, const std::string &execText, const std::string &database,
                   int grid) override
    {
        return m_frame->ThreadNextData(m_gen, state, execText, database, grid);
    }
    void OnResultSource(int grid, const TGridSource &source) override { put(TSqlSourceRecord{grid, source}); }

private:
    template <class R>
    void put(R &&what, bool wake = true)
    {
        TSqlRunRecord record;
        record.Gen = m_gen;
        record.What = std::forward<R>(what);
        if (m_frame->m_runInbox.Put(std::move(record), wake))
            m_frame->post([f = m_frame] { f->TakeRunRecords(); });
    }
    void AnnounceDone()
    {
        for (; m_doneOwed > 0; --m_doneOwed)
            put(TSqlJobEndRecord{});
    }

    TfraSql *m_frame;
    int m_gen;
    int m_doneOwed = 0;
    TSqlState m_last = TSqlState::Idle; // the frame starts a thread as idle
    std::string m_session;              // the session last shown
};

// ---------------------------------------------------------------- life

TfraSql::TfraSql(QWidget *parent) : QWidget(parent), m_feed(std::make_unique<TResultFeed>())
{
    // While work is under way the frame looks for records that did not wake it.
    m_recordsLook = new QTimer(this);
    m_recordsLook->setInterval(RecordsLookMs);
    connect(m_recordsLook, &QTimer::timeout, this, [this] { TakeRunRecords(); });
    setObjectName(QStringLiteral("fraSql"));
    BuildControls();
    BuildActions();
    BuildScriptActions();
    BuildEditorServices();
    ScriptInit();
}

TfraSql::~TfraSql()
{
    RemoveSettingsListener(m_settingsListener);
    // The thread is joined before the feed, the status list and the link it uses go.
    KillThread();
    m_status.SetOnChange({});
    m_feed.reset();
}

QString TfraSql::Txt(int id, const char *fallback) const
{
    std::string t;
    try {
        t = LocText(id);
    } catch (...) {
    }
    return QString::fromStdString(t.empty() ? std::string(fallback) : t);
}

void TfraSql::Debug(const QString &name)
{
    if (OnDebug)
        OnDebug(name);
}

void TfraSql::BuildControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pcSql = new TVNTPageControl(this);
    pcSql->setObjectName(QStringLiteral("pcSql"));
    pcSql->setTabPosition(QTabWidget::South);
    layout->addWidget(pcSql);
    tsSql = new QWidget;
    tsSql->setObjectName(QStringLiteral("tsSql"));
    tsTerminal = new QWidget;
    tsTerminal->setObjectName(QStringLiteral("tsTerminal"));
    pcSql->addTab(tsSql, QStringLiteral("SQL"));
    pcSql->addTab(tsTerminal, QStringLiteral("Terminal"));
    BuildTerminalPage();

    auto *sqlLayout = new QVBoxLayout(tsSql);
    sqlLayout->setContentsMargins(0, 0, 0, 0);
    spGrid = new QSplitter(Qt::Vertical, tsSql);
    spGrid->setObjectName(QStringLiteral("spGrid"));
    sqlLayout->addWidget(spGrid);

    pnlSQL = new QWidget(spGrid);
    pnlSQL->setObjectName(QStringLiteral("pnlSQL"));
    auto *pnlLayout = new QVBoxLayout(pnlSQL);
    pnlLayout->setContentsMargins(0, 0, 0, 0);
    pnlLayout->setSpacing(0);
    tbSQL = new QToolBar(pnlSQL);
    tbSQL->setObjectName(QStringLiteral("tbSQL"));
    tbSQL->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pnlLayout->addWidget(tbSQL);
    smmoSql = new QsciScintilla(pnlSQL);
    smmoSql->setObjectName(QStringLiteral("smmoSql"));
    smmoSql->setUtf8(true);
    ssqls = new TVNTSqlLexer(smmoSql);
    smmoSql->setLexer(ssqls);
    pnlLayout->addWidget(smmoSql, 1);
    auto *statusRow = new QWidget(pnlSQL);
    auto *statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(2, 0, 0, 0);
    lblInfo = new QLabel(statusRow);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    // A long error line is cut at the row's end: it must not widen the editor, and with
    // it the window, at the tree's cost.
    lblInfo->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lblInfo->setMinimumWidth(1);
    statusLayout->addWidget(lblInfo, 1);
    sbInfo = new QStatusBar(statusRow);
    sbInfo->setObjectName(QStringLiteral("sbInfo"));
    sbInfo->setSizeGripEnabled(false);
    const int widths[5] = {120, 100, 60, 80, 60};
    for (int i = 0; i < 5; ++i) {
        sbPanels[i] = new QLabel(sbInfo);
        sbPanels[i]->setMinimumWidth(widths[i]);
        sbInfo->addPermanentWidget(sbPanels[i]);
    }
    statusLayout->addWidget(sbInfo);
    pnlLayout->addWidget(statusRow);

    pcGrid = new TVNTPageControl(spGrid);
    pcGrid->setObjectName(QStringLiteral("pcGrid"));
    for (int i = 0; i < GridCount; ++i) {
        tsPg[i] = new QWidget;
        tsPg[i]->setObjectName(QStringLiteral("tsPg%1").arg(i + 1));
        pcGrid->addTab(tsPg[i], QString());
        pcGrid->setTabVisible(i, false);
    }
    MakeGrid(0);
    spGrid->setStretchFactor(0, 1);
    spGrid->setStretchFactor(1, 2);
    connect(spGrid, &QSplitter::splitterMoved, this, [this] {
        if (TSettingsDefinition *s = GlobalSettings(); s && height() > 0)
            s->GridHeight = std::max(pnlSQL->height() * 100 / height(), 10);
    });
    connect(pcGrid, &QTabWidget::currentChanged, this, [this] { SetPermission(); });

    connect(smmoSql, &QsciScintilla::cursorPositionChanged, this, [this] { UpdateCaretPanels(); });
    connect(smmoSql, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int length, int, int, int, int, int, int) {
                m_caretChars.Modified(*smmoSql, position, type, length);
            });
    connect(smmoSql, &QsciScintilla::modificationChanged, this, [this] { SetPermission(); });
    connect(smmoSql, &QsciScintilla::selectionChanged, this, [this] { SetPermission(); });
    connect(smmoSql, &QsciScintilla::textChanged, this, [this] { SetPermission(); });
}

TVNTResultGrid *TfraSql::MakeGrid(int i)
{
    // The grids of tabs 2 to 20 are made when a job first takes their tab: most
    // jobs fill one, and twenty grids made up front cost the new tab most of its time.
    if (vg[i])
        return vg[i];
    auto *l = new QVBoxLayout(tsPg[i]);
    l->setContentsMargins(0, 0, 0, 0);
    vg[i] = new TVNTResultGrid(tsPg[i]);
    vg[i]->setObjectName(QStringLiteral("vg%1").arg(i + 1));
    vg[i]->SetReadOnly(true);
    vg[i]->SetLinesCaption(QString::fromStdString(m_rowCaption));
    l->addWidget(vg[i]);
    m_feed->SetModel(i + 1, vg[i]->Model());
    AttachGridEvents(vg[i]);
    m_tabs[i] = std::make_unique<TResultTab>(*this, i, tsPg[i], vg[i]);
    m_tabs[i]->Edits().Attach();
    return vg[i];
}

QAction *TfraSql::MakeAction(const char *name, std::function<void()> slot)
{
    auto *a = new QAction(this);
    a->setObjectName(QLatin1String(name));
    connect(a, &QAction::triggered, this, [slot = std::move(slot)] { slot(); });
    return a;
}

void TfraSql::BuildActions()
{
    auto make = [this](const char *name, std::function<void()> slot) { return MakeAction(name, std::move(slot)); };
    actSQLExecute = make("actSQLExecute", [this] { actSQLExecuteExecute(); });
    actSQLExecute->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    actSQLExecSelect = make("actSQLExecSelect", [this] { actSQLExecSelectExecute(); });
    actSQLExecSelect->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_E));
    actSQLCheck = make("actSQLCheck", [this] { actSQLCheckExecute(); });
    actSQLCheckSelect = make("actSQLCheckSelect", [this] { actSQLCheckSelectExecute(); });
    actBeginWork = make("actBeginWork", [this] {
        // The button shows the open transaction, not the click.
        actBeginWork->setChecked(m_txDown);
        ExecThread("TRANSACTION");
    });
    actBeginWork->setCheckable(true);
    actRollback = make("actRollback", [this] { ExecThread("ROLLBACK"); });
    actRefresh = make("actRefresh", [this] { actRefreshExecute(); });
    actCopyEditor = make("actCopyEditor", [this] {
        smmoSql->copy();
        SetPermission();
    });
    actCutEditor = make("actCutEditor", [this] {
        smmoSql->cut();
        SetPermission();
    });
    actPasteEditor = make("actPasteEditor", [this] {
        smmoSql->paste();
        SetPermission();
    });
    actDirtyRead = make("actDirtyRead", [this] { ChooseIsolation(0); });
    actCommitedRead = make("actCommitedRead", [this] { ChooseIsolation(1); });
    actCursorStability = make("actCursorStability", [this] { ChooseIsolation(2); });
    actRepeatableRead = make("actRepeatableRead", [this] { ChooseIsolation(3); });
    for (QAction *a : {actDirtyRead, actCommitedRead, actCursorStability, actRepeatableRead})
        a->setCheckable(true);
    actExplain = make("actExplain", [this] {
        m_explain = !m_explain;
        actExplain->setChecked(m_explain);
    });
    actExplain->setCheckable(true);
    actSearchFind = make("actSearchFind", [this] { actSearchFindExecute(false); });
    actSearchFind->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    actSearchReplace = make("actSearchReplace", [this] { actSearchFindExecute(true); });
    actSearchNext = make("actSearchNext", [this] { actSearchNextExecute(); });
    actSearchNext->setShortcut(QKeySequence(Qt::Key_F3));
    actSaveToFile = make("actSaveToFile", [this] { actSaveToFileExecute(); });
    actSaveToFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    actUpdateDS = make("actUpdateDS", [this] {
        if (TVNTResultGrid *g = CurGrid())
            g->CheckChange();
        SetPermission();
    });
    actUpdateDS->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_U));
    actAddDS = make("actAddDS", [this] { AddRow(); });
    actAddDS->setShortcuts({QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Plus)});
    actDeleteDS = make("actDeleteDS", [this] { DeleteRow(); });
    actDeleteDS->setShortcuts(
        {QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Minus), QKeySequence(Qt::CTRL | Qt::Key_Minus)});
    actNULLFields = make("actNULLFields", [this] { NullFields(); });
    actNULLFields->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    actFilter = make("actFilter", [this] { actFilterExecute(); });
    actEditCopy = make("actEditCopy", [this] {
        if (TVNTResultGrid *g = CurGrid())
            g->CopyToClipboard();
        SetPermission();
    });
    actEditCut = make("actEditCut", [this] {
        if (TVNTResultGrid *g = CurGrid(); g && !g->ReadOnly())
            g->CutToClipboard();
        SetPermission();
    });
    actEditPaste = make("actEditPaste", [this] {
        if (TVNTResultGrid *g = CurGrid(); g && !g->ReadOnly())
            g->PasteFromClipboard();
    });
    for (QAction *a : {actSQLExecute, actSQLExecSelect, actSQLCheck, actSQLCheckSelect, actBeginWork, actRollback,
                       actRefresh, actExplain, actUpdateDS, actAddDS, actDeleteDS})
        tbSQL->addAction(a);
    // The grids' popup menu; it re-evaluates the actions as it opens.
    pmSQL = new QMenu(this);
    pmSQL->setObjectName(QStringLiteral("pmSQL"));
    for (QAction *a : {actEditCopy, actEditCut, actEditPaste, actNULLFields, actFilter, actUpdateDS, actAddDS,
                       actDeleteDS, actRefresh, actSaveToFile})
        pmSQL->addAction(a);
    connect(pmSQL, &QMenu::aboutToShow, this, [this] { SetPermission(); });
    tbtnBeginWork = qobject_cast<QToolButton *>(tbSQL->widgetForAction(actBeginWork));
    // Shortcuts work wherever the focus is in the frame.
    for (QAction *a : {actSQLExecute, actSQLExecSelect, actCopyEditor, actCutEditor, actPasteEditor, actSearchFind,
                       actSearchNext, actSaveToFile, actUpdateDS, actAddDS, actDeleteDS, actNULLFields}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
}

void TfraSql::InitLanguage()
{
    Debug(QStringLiteral("+InitLanguage"));
    auto set = [this](QAction *a, int id, const char *caption, const char *hint) {
        a->setText(Txt(id, caption));
        a->setToolTip(Txt(id + 1, hint));
    };
    set(actSQLExecute, 5009, "SQL ausführen", "Statement ausführen (Strg + E)");
    set(actPasteEditor, 5011, "Einfügen", "Einfügen|Inhalte der Zwischenablage einfügen (Strg + V)");
    set(actSQLExecSelect, 5013, "Selektion ausführen", "markiertes SQL ausführen (Umsch + Strg + E)");
    set(actSQLCheck, 5015, "SQL überprüfen", "Statement überprüfen");
    set(actSQLCheckSelect, 5017, "Selektion überprüfen", "markiertes SQL überprüfen");
    set(actBeginWork, 5019, "Transaktion", "Transaktion starten / beenden");
    set(actRollback, 5021, "Rollback", "Transaktion zurücksetzen");
    set(actRefresh, 5023, "Neu einlesen", "Daten neu einlesen");
    set(actCopyEditor, 5025, "Kopieren", "Kopieren|markiertes Objekt in die Zwischenablage kopieren (Strg + C)");
    set(actCutEditor, 5029, "Ausschneiden",
        "Ausschneiden|markiertes Objekt in die Zwischenablage verschieben (Strg + X)");
    set(actExplain, 5119, "EXPLAIN ON", "Schaltet EXPLAIN ein/aus");
    set(actSearchFind, 5081, "Suchen ...", "Suchen (Strg + F)");
    set(actSearchReplace, 5083, "Ersetzen", "");
    set(actSearchNext, 5085, "Weitersuchen", "Weitersuchen (F3)");
    set(actSaveToFile, 5033, "In Datei speichern", "Ergebnismenge in Datei speichern (Strg + S)");
    set(actEditCopy, 5025, "Kopieren", "Kopieren|markiertes Objekt in die Zwischenablage kopieren (Strg + C)");
    set(actEditCut, 5029, "Ausschneiden", "Ausschneiden|markiertes Objekt in die Zwischenablage verschieben (Strg + X)");
    set(actEditPaste, 5031, "Einfügen", "Einfügen|Inhalt der Zwischenablage einfügen (Strg + V)");
    set(actFilter, 5091, "Daten neu filtern", "");
    set(actUpdateDS, 5100, "Änderung übernehmen (Strg + U)", "Datensatz-Änderung(en) übernehmen (Strg + U)");
    set(actAddDS, 5102, "Datensatz einfügen (Umsch + Strg + +)", "neuen Datensatz einfügen (Umsch + Strg + +)");
    set(actDeleteDS, 5104, "Datensatz löschen (Umsch + Strg + -)", "aktuellen Datensatz löschen (Umsch + Strg + -)");
    set(actNULLFields, 5114, "NULL setzen", "Feldwert auf NULL setzen");
    set(actLoadFromFile, 5035, "Stmt aus Datei laden", "SQL laden (Strg + L)");
    set(actScrLoadFromFile, 5037, "Skript aus Datei laden", "Skript laden (Umsch + Strg + L)");
    for (int n = 0; n < 10; ++n) {
        const std::string d = std::to_string(n);
        set(actBookmark[n], 5039 + 2 * n, BuiltinText(5039 + 2 * n).c_str(), BuiltinText(5040 + 2 * n).c_str());
        set(actGotoBookmark[n], 5059 + 2 * n, BuiltinText(5059 + 2 * n).c_str(), BuiltinText(5060 + 2 * n).c_str());
    }
    set(actSettings, 5079, "Eigenschaften", "Editor-Eigenschaften");
    set(actStart, 4128, "Start", "Skript ausführen");
    set(actPause, 4130, "Skript unterbrechen", "Skript unterbrechen");
    set(actStep, 4132, "Nächster Schritt", "nächster Schritt");
    set(actStepOver, 4134, "Schritt überspringen", "nächsten Schritt überspringen");
    set(actAnalyse, 4138, "Analysieren", "Skript analysieren");
    actScript->setText(Txt(4192, "Skript"));
    set(actRedo, 5087, "Widerrufen", "Widerrufen (Umsch + Alt + Rück)");
    set(actUndo, 5089, "Rückgängig", "Rückgängig (Alt + Rück)");
    if (auto *m = pmsmmoSql->findChild<QMenu *>(QStringLiteral("mipmPositionsmarkeumschalten")))
        m->setTitle(Txt(5093, "Positionsmarke umschalten"));
    if (auto *m = pmsmmoSql->findChild<QMenu *>(QStringLiteral("mipmZuPositionsmarkegehen")))
        m->setTitle(Txt(5095, "Zu Positionsmarke gehen"));
    if (auto *m = pmsmmoSql->findChild<QMenu *>(QStringLiteral("mipmIsolationlevel")))
        m->setTitle(Txt(5110, "Isolationslevel"));
    udSql->setToolTip(UiText(69363));
    actDirtyRead->setText(QStringLiteral("Dirty Read"));
    actCommitedRead->setText(QStringLiteral("Committed Read"));
    actCursorStability->setText(QStringLiteral("Cursor Stability"));
    actRepeatableRead->setText(QStringLiteral("Repeatable Read"));
    pcSql->setTabText(0, Txt(5117, "SQL"));
    pcSql->setTabText(1, Txt(5118, "Terminal"));
    if (TermPage) {
        TermPage->InitLanguage();
        TermPage->lblHost->setText(Txt(3119, "Host"));
    }
    for (int i = 0; i < GridCount; ++i)
        pcGrid->setTabText(i, Txt(5125, "Ergebnis ") + QString::number(i + 1));
    m_rowCaption = Txt(5106, "Nr").toStdString();
    for (TVNTResultGrid *g : vg)
        if (g)
            g->SetLinesCaption(QString::fromStdString(m_rowCaption));
    if (TVNTResultGrid *g = CurGrid())
        g->viewport()->update();
    Debug(QStringLiteral("-InitLanguage"));
}

void TfraSql::Init()
{
    Debug(QStringLiteral("+Init"));
    if (!m_initialised) {
        m_status.SetOnChange([this](TThreadStringList *) {
            if (!m_statusPosted.exchange(true))
                post([this] { WMDataFetched(); });
        });
        int index = 0;
        NewGrid(index);
        pcGrid->setCurrentIndex(0);
        m_lastState = kStateIdle;
        m_explain = false;
        m_lockCount = 0;
        m_locked = false;
        const int percent = GlobalSettings() ? GlobalSettings()->GridHeight : 0;
        const int h = std::max(height(), 200);
        const int top = std::max(h * (percent > 0 ? percent : 40) / 100, 100);
        spGrid->setSizes({top, std::max(h - top, 50)});
        m_currentLine = -1;
        LoadAutoCompleteList();
        InitLanguage();
        actUpdateDS->setEnabled(false);
        m_isoLevel = 3;
        actRepeatableRead->setChecked(true);
        for (QAction *a : {actDirtyRead, actCommitedRead, actCursorStability})
            a->setChecked(false);
        // A change in the settings dialog reaches the open frames.
        if (m_settingsListener == 0)
            m_settingsListener = AddSettingsListener([this] { SettingChanged(); });
    }
    if (!m_initialised && TermPage)
        TermPage->RefreshHosts();
    m_initialised = true;
    ApplySettings();
    UpdateCaretPanels();
    actAnalyse->setEnabled(false);
    RefreshSessionId();
    SetPermission();
    Debug(QStringLiteral("-Init"));
}

void TfraSql::Close()
{
    Debug(QStringLiteral("Close"));
    m_initialised = false;
    RemoveSettingsListener(m_settingsListener);
    m_settingsListener = 0;
    BreakThread();
    KillThread();
    if (TermPage)
        TermPage->Disconnect();
    m_closed = true;
}

void TfraSql::ApplySettings()
{
    // The editor options first: they reset the lexer's fonts, which the
    // highlight entries then set per token kind.
    if (TSettingsDefinition *s = GlobalSettings()) {
        ApplyEditorSettings(*smmoSql, *s);
    } else {
        ApplyEditorOptions(smmoSql, EditorLook());
        ApplyHighlighting(ssqls, EditorLook());
    }
}

void TfraSql::SettingChanged()
{
    Debug(QStringLiteral("SettingChanged"));
    if (m_thread && GlobalSettings())
        m_thread->SetMaxDataCount(GlobalSettings()->MaxDataCount);
    ApplySettings();
}

// ---------------------------------------------------------------- binding

void TfraSql::CheckDefinition(TServerDefinitionV1 *definition)
{
    Debug(QStringLiteral("+CheckDefinition"));
    if (m_reentry || definition == m_def) {
        Debug(QStringLiteral("-CheckDefinition"));
        return;
    }
    m_reentry = true;
    try {
        KillThread();
    } catch (...) {
    }
    m_def = definition;
    m_conn = m_def ? m_def->Connection().query<IVNTConnection>() : Ref<IVNTConnection>();
    // Never the last server's database: jobs on this server would name it.
    m_curDb = m_def ? m_def->CurDB : std::string();
    m_mySql = false;
    int dialect = 8;
    if (ScriptBusy())
        ScriptStop();
    m_debugger->Clear();
    m_debugger->SetScriptParser(m_conn ? m_conn->GetScriptParser() : nullptr);
    if (m_conn) {
        m_curDb = m_def->CurDB;
        const TSqlDialect lexDialect = TVNTSqlLexer::DialectOf(m_conn.get(), m_def->ServerVersion());
        m_mySql = lexDialect == TSqlDialect::sqlMySQL;
        ssqls->SetDialect(lexDialect);
        dialect = 0;
        if (Ref<IVNTConnectionMeta> meta = m_conn->GetMeta()) {
            const int d = meta->GetSQLDialect();
            if (d == 3 || d == 8 || d == 9)
                dialect = d;
        }
        // An engine that does not tell its dialect is known by its driver.
        if (dialect == 0 && lexDialect == TSqlDialect::sqlMySQL)
            dialect = 3;
        smmoSql->recolor();
    }
    m_words = SqlCompletionWords(dialect);
    SetIsoLevel(3);
    actRepeatableRead->setChecked(true);
    for (QAction *a : {actDirtyRead, actCommitedRead, actCursorStability})
        a->setChecked(false);
    SetPermission();
    pcSqlChanging();
    m_reentry = false;
    Debug(QStringLiteral("-CheckDefinition"));
}

TServerDefinitionV1 *TfraSql::CurDefinition()
{
    if (OnGetDefinition)
        CheckDefinition(OnGetDefinition());
    return m_def;
}

Ref<IVNTConnection> TfraSql::CurConnection()
{
    if (!m_def || !m_conn)
        return {};
    if (!m_def->CurDB.empty())
        m_curDb = m_def->CurDB;
    return m_conn;
}

void TfraSql::SetCurObjId(int id)
{
    if (id == m_curObjId)
        return;
    if (TVNTResultGrid *g = CurGrid())
        g->CheckChange();
    m_curObjId = id;
}

void TfraSql::SetCurSchema(bool selected)
{
    if (selected == m_dbSelected)
        return;
    m_dbSelected = selected;
    SetPermission();
}

void TfraSql::SetCurDB(const std::string &database)
{
    if (database != m_curDb)
        m_curDb = database;
}

void TfraSql::AddMessage(const QString &text)
{
    if (OnAddMessage)
        OnAddMessage(text);
}

void TfraSql::CheckFocus()
{
    if (m_dbSelected && isVisible() && smmoSql->isVisible() && smmoSql->isEnabled())
        smmoSql->setFocus();
}

void TfraSql::SetIsoLevel(int level)
{
    if (level == m_isoLevel)
        return;
    m_isoLevel = level;
    if (OnIsoLevelChange)
        OnIsoLevelChange();
}

void TfraSql::ChooseIsolation(int level)
{
    QAction *acts[4] = {actDirtyRead, actCommitedRead, actCursorStability, actRepeatableRead};
    for (int i = 0; i < 4; ++i)
        acts[i]->setChecked(i == level);
    SetIsoLevel(level);
    SetPermission();
}

// ---------------------------------------------------------------- permissions and lock

// Read in place from the editor's buffer: this runs on every key press and caret
// move, and a copy of the text would cost as much as the script is long.
bool TfraSql::EditorHasText() const
{
    const long length = smmoSql->SendScintilla(QsciScintilla::SCI_GETLENGTH);
    const bool utf8 = smmoSql->isUtf8();
    for (long pos = 0; pos < length;) {
        const auto c = static_cast<unsigned char>(smmoSql->SendScintilla(QsciScintilla::SCI_GETCHARAT, pos));
        if (c < 0x80 || !utf8) {
            if (!QChar::isSpace(char32_t(c)))
                return true;
            ++pos;
            continue;
        }
        // Beyond ASCII, white space as QString::trimmed knows it (no-break space, ...).
        const long next = smmoSql->SendScintilla(QsciScintilla::SCI_POSITIONAFTER, pos);
        const QString ch = smmoSql->text(int(pos), int(next));
        if (ch.isEmpty() || !QChar::isSpace(ch.toUcs4().value(0)))
            return true;
        pos = next > pos ? next : pos + 1;
    }
    return false;
}

bool TfraSql::EditorHasSelection() const
{
    return smmoSql->hasSelectedText();
}

void TfraSql::SetPermission()
{
    if (!m_initialised)
        return;
    TVNTResultGrid *grid = CurGrid();
    const bool hasText = EditorHasText();
    const bool hasSel = EditorHasSelection();
    const bool db = m_dbSelected;
    const bool script = m_isScript;
    const bool busy = ScriptBusy();
    actCopyEditor->setEnabled(hasSel);
    actCutEditor->setEnabled(hasSel);
    actPasteEditor->setEnabled(!QApplication::clipboard()->text().isEmpty());
    actSQLExecute->setEnabled(!script && db && hasText);
    actSQLExecSelect->setEnabled(!script && db && hasSel);
    actSQLCheck->setEnabled(db && hasText && !busy);
    actSQLCheckSelect->setEnabled(db && hasSel && !busy);
    actBeginWork->setEnabled(db && m_runState != rsRunning);
    actRollback->setEnabled(m_txDown);
    const int gi = grid ? pcGrid->indexOf(grid->parentWidget()) : -1;
    actRefresh->setEnabled(gi >= 0 && !m_tabs[gi]->Statement.empty() && !script);
    if (!db && grid)
        DisableGridEditing();
    const bool writable = grid && !grid->ReadOnly();
    const bool clipText = !QApplication::clipboard()->text().isEmpty();
    actEditCopy->setEnabled(grid && !grid->SelectedPositions().empty());
    actEditCut->setEnabled(writable && !script);
    actEditPaste->setEnabled(clipText && writable && !script);
    actFilter->setEnabled(writable && !m_filterTable.empty() && !script);
    actAddDS->setEnabled(writable);
    actDeleteDS->setEnabled(writable && grid->GetCurRow() > 0);
    actNULLFields->setEnabled(writable && !script);
    if (!writable)
        actUpdateDS->setEnabled(false);
    m_settingUd = true;
    udSql->setMaximum(static_cast<int>(m_history.size()));
    m_settingUd = false;
    udSql->setEnabled(db && !m_history.empty() && !busy);
    QAction *levels[4] = {actDirtyRead, actCommitedRead, actCursorStability, actRepeatableRead};
    for (QAction *a : levels)
        a->setEnabled(!a->isChecked());
    smmoSql->setEnabled(db);
    if (!m_settingText)
        smmoSql->setReadOnly(m_locked || busy);
    actScript->setEnabled(true);
    actScript->setChecked(script);
    actSaveToFile->setEnabled(hasText || (grid && grid->Model()->RowCountData() > 1));
    actStart->setEnabled(CanStart());
    actPause->setEnabled(CanPause());
    actStep->setEnabled(CanStep());
    actStepOver->setEnabled(CanStepOver());
    actRedo->setEnabled(CanRedo());
    actUndo->setEnabled(CanUndo());
    actScrLoadFromFile->setEnabled(true);
    sbPanels[3]->setText(smmoSql->SendScintilla(QsciScintilla::SCI_GETOVERTYPE) ? Txt(5005, "Überschreiben")
                                                                                 : Txt(5004, "Einfügen"));
    sbPanels[4]->setText(smmoSql->isModified() ? Txt(5003, "Verändert") : QString());
}

void TfraSql::SetLocked(bool on)
{
    Debug(QStringLiteral("SetLocked"));
    bool locked = m_locked;
    if (on) {
        ++m_lockCount;
        locked = true;
    } else if (m_lockCount > 0) {
        if (--m_lockCount == 0)
            locked = false;
    }
    if (locked == m_locked)
        return;
    m_locked = locked;
    if (OnLock)
        OnLock(m_locked);
    if (!m_initialised)
        return;
    smmoSql->setReadOnly(m_locked);
    if (ScriptBusy()) {
        // A paused or running script keeps its own buttons.
        for (QAction *a : {actSQLCheck, actSQLCheckSelect, actBeginWork, actRollback, actRefresh, actAnalyse, actFilter,
                           actUpdateDS, actAddDS, actDeleteDS})
            a->setEnabled(false);
        actStart->setEnabled(CanStart());
        actPause->setEnabled(CanPause());
        actStep->setEnabled(CanStep());
        actStepOver->setEnabled(CanStepOver());
        tbSQL->setEnabled(true);
    } else {
        tbSQL->setEnabled(!m_locked);
    }
    smmoSql->viewport()->setCursor(m_locked ? Qt::BusyCursor : Qt::IBeamCursor);
    if (!m_locked)
        SetPermission();
}

void TfraSql::UpdateCaretPanels()
{
    int line = 0, index = 0;
    smmoSql->getCursorPosition(&line, &index);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%6d:%3d", line + 1, index + 1);
    sbPanels[2]->setText(QString::fromLatin1(buf));
    // The caret's character index in the whole text, counted from where it stood
    // before: counting from the start costs as much as the text is long.
    const long bytePos = smmoSql->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS);
    const long chars = m_caretChars.MoveTo(*smmoSql, bytePos);
    std::snprintf(buf, sizeof buf, "%5ld", chars);
    sbPanels[1]->setText(Txt(5126, "Ch.Pos.: ") + QString::fromLatin1(buf));
}

QString TfraSql::SessionId() const
{
    return QString::fromStdString(m_sessionId);
}

int TfraSql::LastThreadState() const
{
    return m_lastState;
}

void TfraSql::RefreshSessionId()
{
    Debug(QStringLiteral("+RefreshSessionId"));
    sbPanels[0]->setText(Txt(4219, "Session_Id") + QStringLiteral(": ") + SessionId());
    Debug(QStringLiteral("-RefreshSessionId"));
}

// ---------------------------------------------------------------- errors

void TfraSql::DBError(TVNTThreadId threadId, int errorNo, int, int position, const std::string &text)
{
    bool mine = false;
    int start = -1;
    mine = m_threadTid != 0 && threadId == m_threadTid;
    // An ended job's error that arrives after the next job began is not that job's.
    if (mine && !ClaimJobError(threadId, errorNo, position, text))
        return;
    // The session's other errors (connecting, choosing the database) mark nothing:
    // only a statement the thread reported failed has a place in the editor.
    if (mine && !m_failedStarts.empty()) {
        start = m_failedStarts.front();
        m_failedStarts.pop_front();
    }
    if (!mine && threadId == VNTCurrentThreadId()) {
        // On the GUI thread only what a check of this frame queued is its own: other
        // frames and the main window work there too.
        const auto own = std::find_if(m_directErrors.begin(), m_directErrors.end(), [&](const TDirectError &e) {
            return e.ErrorNo == errorNo && e.Position == position && e.Text == text;
        });
        if (own != m_directErrors.end()) {
            mine = true;
            start = own->Start;
            m_directErrors.erase(own);
        }
    }
    if (!mine)
        return;
    if (start >= 0)
        MarkError(start, position);
    // The error also shows beside the result, not only in the message pane, which may be hidden.
    const QString line = QString::fromStdString(text).section(QLatin1Char('\n'), 0, 0).trimmed();
    if (line.isEmpty())
        return;
    // A script may fail more than once: every failure stays readable, not only the last.
    m_jobErrors << line;
    lblInfo->setText(Txt(4172, "Aktion mit Fehler beendet") + QStringLiteral(": ") +
                     m_jobErrors.join(QStringLiteral("; ")));
    lblInfo->setToolTip(m_jobErrors.join(QLatin1Char('\n')));
}

void TfraSql::ClearJobStatus(const QString &text)
{
    Ref<IVNTDBError> queue = VNTGetInterface<IVNTDBError>(false);
    BeginJobErrors(queue ? queue->Count() : 0);
    m_jobErrors.clear();
    lblInfo->setText(text);
    lblInfo->setToolTip(QString());
}

void TfraSql::MarkError(int start, int position)
{
    QApplication::beep();
    const int length = static_cast<int>(smmoSql->SendScintilla(QsciScintilla::SCI_GETLENGTH));
    // Positions are byte offsets within the failing statement.
    long end = static_cast<long>(start) + std::max(position, 0) + 4;
    if (m_jobEnd > 0)
        end = std::min<long>(end, m_jobEnd);
    end = std::min<long>(end, length);
    // An error without a position (0) marks the statement's first characters, not the line before.
    const long begin = std::max<long>(end - 5, std::min<long>(start, end));
    smmoSql->SendScintilla(QsciScintilla::SCI_SETSEL, begin, end);
    m_runMarked = m_runState == rsRunning;
}

void TfraSql::DropPendingMarks()
{
    {
        m_failedStarts.clear();
        m_markFailures = false;
    }
    m_directErrors.clear();
}

void TfraSql::BeginJobErrors(int queueEnd)
{
    m_jobErrorBase = queueEnd;
}

bool TfraSql::ClaimJobError(TVNTThreadId threadId, int errorNo, int position, const std::string &text)
{
    Ref<IVNTDBError> queue = VNTGetInterface<IVNTDBError>(false);
    if (!queue)
        return true;
    int base = 0;
    base = m_jobErrorBase;
    if (base != m_claimsBase) {
        m_jobErrorClaims.clear();
        m_claimsBase = base;
    }
    // Equal errors of one job are each claimed once: an earlier job's copy finds none left.
    for (int i = base; const TErrorObj *e = queue->GetErrors(i); ++i) {
        if (e->ThreadId != threadId || e->ErrorNo != errorNo || e->Position != position || e->Text != text ||
            std::find(m_jobErrorClaims.begin(), m_jobErrorClaims.end(), i) != m_jobErrorClaims.end())
            continue;
        m_jobErrorClaims.push_back(i);
        return true;
    }
    return false;
}

int TfraSql::ClaimDirectErrors(int from, int start)
{
    Ref<IVNTDBError> queue = VNTGetInterface<IVNTDBError>(false);
    if (!queue)
        return from;
    const TVNTThreadId self = VNTCurrentThreadId();
    int i = std::max(from, 0);
    for (; const TErrorObj *e = queue->GetErrors(i); ++i)
        if (start >= 0 && e->ThreadId == self && !e->Delivered)
            m_directErrors.push_back({e->ErrorNo, e->Position, e->Text, start});
    return i;
}

// ---------------------------------------------------------------- the SQL thread's life

bool TfraSql::EnsureThread()
{
    if (m_thread)
        return true;
    Ref<IVNTConnection> conn = CurConnection();
    if (!conn)
        return false;
    if (Ref<IVNTConnectionMeta> meta = conn->GetMeta()) {
        std::string db;
        meta->GetCurDatabase(db);
        if (!db.empty())
            m_curDb = db;
    }
    ++m_gen;
    m_lastState = kStateIdle;
    m_threadTid = 0;
    m_link = std::make_unique<TThreadLink>(this, m_gen);
    // The thread works on its own clone of the frame's connection.
    auto source = [conn](IVNTDefinition *) {
        Ref<IVNTConnection> clone;
        conn->CloneConnection(clone);
        return clone;
    };
    m_thread = std::make_unique<TSqlThread>(conn->GetDefinition(), m_curDb, m_link.get(), source);
    if (TSettingsDefinition *s = GlobalSettings())
        m_thread->SetMaxDataCount(s->MaxDataCount);
    m_thread->SetStatusQueue(&m_status);
    m_thread->Start();
    return true;
}

void TfraSql::BreakThread()
{
    Debug(QStringLiteral("BreakThread"));
    if (ScriptBusy() && CanStop()) {
        ScriptStop();
        return;
    }
    if (m_directOp && m_conn)
        m_conn->BreakAction();
    if (m_directOp)
        CancelAnalyse();
    if (m_locked && m_thread) {
        // The engine cancels over a session of its own: this never waits on the worker.
        m_thread->Break();
        // Queued jobs are dropped: the thread's next idle report is the frame's.
        m_awaitingTake = false;
        QThread::yieldCurrentThread();
        QCoreApplication::processEvents();
        QElapsedTimer t;
        t.start();
        while (m_locked && m_thread && t.elapsed() < 5000) {
            QThread::msleep(10);
            QCoreApplication::processEvents();
        }
    }
    if (m_locked) {
        KillThread();
        while (m_locked)
            SetLocked(false);
    }
}

void TfraSql::DropThread()
{
    // Effects the old thread has queued no longer lock or unlock the frame.
    ++m_gen;
    m_thread->SetStatusQueue(nullptr);
    // Writes the old thread did not answer are not answered: their tabs take edits again.
    for (auto &tab : m_tabs)
        if (tab)
            tab->Edits().Discard();
    m_thread.reset(); // breaks, ends and joins the thread
    m_link.reset();
    m_lastState = kStateIdle;
    m_awaitingTake = false;
    m_threadTid = 0;
    // Its session ended with it: the tab shows none until the next thread has one.
    m_sessionId.clear();
    RefreshSessionId();
}

void TfraSql::KillThread()
{
    if (m_thread) {
        Debug(QStringLiteral("KillThread"));
        DropThread();
    }
    StopTracker();
    while (m_locked)
        SetLocked(false);
}

} // namespace vnt
