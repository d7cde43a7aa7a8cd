#pragma once
// The stored-routine debugger window: debugs one function, procedure, trigger or
// event whose instrumented debug version is installed. The window and the
// routine meet in the repository tables of the debugged database: the window
// registers itself, waits for the routine to call in, follows the position the
// routine reports at each statement and lets it go on by raising a step counter.
// Several windows may be open at once; they share the one debugger thread.
#include "tools/VNTDebugModel.h"
#include "tools/VNTDebugThread.h"
#include "ui/VLForm.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>

class QListWidget;
class QSplitter;
class QTabWidget;
class QToolBar;
class QsciScintilla;

namespace vnt {

class TVNTSqlLexer;
class TVNTStringGrid;
class TfrmDebugOptions;

class TfrmDebugger : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmDebugger(QWidget *parent = nullptr);
    ~TfrmDebugger() override;

    enum TDebugState : int { dsIdle = 0, dsRunning = 1, dsHalted = 2, dsWaiting = 3 };
    enum TVarCol : int { vcNo = 0, vcKind = 1, vcName = 2, vcType = 3, vcValue = 4 };

    // The window works on its own clone of the given connection.
    void SetConn(const Ref<IVNTConnection> &conn) override;
    void SetObjectType(int objectType) { ObjectType = objectType; }
    void SetDebug_Id(int id);
    void SetDebug_Name(const std::string &name);
    // Whether the window shows the object (the main window's lookup before it
    // opens another debugger); definition and database must match too.
    bool ShowsObject(const std::string &defName, const std::string &database, const std::string &name, int id) const;

    // Session.
    void actStartExecute();
    void actStepExecute();
    void actStopExecute();
    void actBreakpointExecute();
    int State() const { return m_state; }
    int CurrentLine() const { return m_currentLine; }

    // Source view and breakpoints.
    void ReadProc();
    void ToggleBreakpoint(int line);
    void RefreshBreakpoints();
    void actDelBreakpointExecute();
    void actDisableBreakpointExecute();
    void actEnableBreakpointExecute();
    const TDebugBreakpoints &Breakpoints() const { return m_bp; }

    // Variables and watches.
    void ReadVars();
    void UpdateRow(int page, int row);
    TVNTStringGrid *Grid(int page) const { return m_grids[page]; }
    TVNTStringGrid *CurGrid() const;
    int CurTs() const;
    // A click on a grid's title cell (sorting).
    void SortGrid(int page, int col);
    int SortState(int page) const { return m_pages[page].SortState; }
    // The value shown for a variable name, searched Lokal, Global, Aufruf; empty
    // when no grid has it.
    QString ValueOf(const QString &name) const;
    void actAddWatchExecute();
    void actDelWatchExecute();
    // The user entered another cell of a variable grid.
    void CellChanged(int page, int col, int row);

    void SetPermission();

    // The ids of the session, as decimal texts.
    std::string Session, Process, Routine, Step = "0";
    int DebugId = 0;
    std::string DebugName;
    int ObjectType = 0;
    std::string Script;
    std::string RowUser, RowHost, EndFlag, ErrorCode, ErrorCode2, ErrorText;
    int Position = 0;
    std::string SourceText;

    // Runs the call script in the main window's editor; whoever runs it tells
    // ScriptDone when it has ended.
    std::function<void(TfrmDebugger *, const std::string &)> OnDebugScript;
    // The call script has ended: a failure ends the run with the call's error
    // shown (the routine may never call in).
    void ScriptDone(int resultCode, const QString &messages);
    // The routine's original version was put back (the navigator drops its mark).
    std::function<void(TfrmDebugger *)> OnOriginalRestored;
    // Shows the launch dialog modally; the default runs it through the prompter.
    std::function<int(TfrmDebugOptions &)> ExecOptions;

    void InitLanguage() override;
    void FormShow() override;
    bool CanClose() override;
    bool FormCloseQuery() override;
    void FormClose(TCloseAction &action) override;
    void FormDestroy() override;
    void SettingChange() override;
    void ReadPosition() override;
    void SavePosition() override;
    // F9 and F7 whatever modifiers are held.
    bool FormKeyDown(QKeyEvent *event) override;

    QToolBar *tbDebug = nullptr;
    QsciScintilla *smmoSql = nullptr;
    TVNTSqlLexer *ssqls = nullptr;
    QTabWidget *pcBreakpoints = nullptr;
    QListWidget *lbBreakpoint = nullptr;
    QTabWidget *pcVar = nullptr;
    QTabWidget *pcWatch = nullptr;
    QListWidget *lbWatch = nullptr;
    QSplitter *spTop = nullptr, *spBottom = nullptr, *spVertical = nullptr;
    QAction *actStart = nullptr, *actStep = nullptr, *actStop = nullptr, *actBreakpoint = nullptr;
    QAction *actDelBreakpoint = nullptr, *actDisableBreakpoint = nullptr, *actEnableBreakpoint = nullptr;
    QAction *actAddWatch = nullptr, *actDelWatch = nullptr;
    QStringList WatchNames;

    // Layout percentages (top-left width, bottom-left width, top height).
    int TopLeftPercent = 50, BottomLeftPercent = 50, TopPercent = 50;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct TPageState {
        int SortState = 0;
        int StoredCol = -1, StoredRow = -1;
        QString StoredValue;
    };
    // A synchronous debug call under the watchdog: past `ms` the call is
    // interrupted on the server and the session ends.
    int Guarded(int ms, int tag, const std::function<int()> &call);
    bool Queue(std::uint8_t action, int delayMs = 0);
    // Polls for the position at once (after the user's action) or after the
    // next pause of the back-off (while the routine has not come yet).
    void QueuePoll(bool again = false);
    void DebugWait();
    void OnAnswer(int sessionNo, const TDebugAnswer &a);
    void HandlePosition(const TDebugPositionRow &row);
    void HandleNoPosition();
    // Ends the session when a flag is set; run after every handled event.
    void CheckEnd();
    void EndSession();
    void StartRun();
    // Whether the routine's repository row (its debug version) is there: 1 yes,
    // 0 no, -1 the question failed.
    int DebugVersionState();
    // Whether the routine still has its debug version; says so when not.
    bool DebugVersionStands();
    void ContinueOrStep(bool step);
    void AddError();
    void RefreshMarkers();
    void RefreshBreakpointList();
    void SetSelectedEnabled(bool on);
    void FillGrids(const TData &vars);
    void RefreshWatches();
    void ApplyEditorSettings();
    void ApplyLayout();
    void StoreLayout();
    int GridPage(const QObject *o) const;
    bool AskRestore();
    // After a failed put-back: the failure and where the original is kept, in a box.
    void SayWhereTheOriginalIs(int rc);

    TDebugBreakpoints m_bp;
    std::vector<int> m_lineStarts;
    TIntVector m_execPositions; // statement positions of the routine's text
    int m_state = dsIdle;
    bool m_stopFlag = false, m_abortFlag = false;
    bool m_inSession = false;
    bool m_pollPending = false;
    // The caller's statement has returned (or its session runs none): the routine
    // no longer runs, whether or not it reached its end call.
    bool m_callerReturned = false;
    int m_pollDelay = 0; // the last pause between polls, ms
    QString m_endNote;   // why the session ended, shown with its end
    // A run, from its start to its end, in one session of the window's
    // connection: a step or a value never goes to a session made anew after a
    // loss, where the routine's caller no longer waits for this debugger.
    std::unique_ptr<TVNTSessionSpan> m_runSpan;
    int m_sessionNo = 0;
    int m_currentLine = 0;
    bool m_restoreOnClose = false;
    std::string m_database;
    std::string m_defName;
    std::string m_shownName;
    struct TWatch {
        std::atomic<bool> Fired{false};
    };
    std::shared_ptr<TWatch> m_watch = std::make_shared<TWatch>();
    std::array<TVNTStringGrid *, 3> m_grids{};
    std::array<TPageState, 3> m_pages;
    // Changed values not yet written, by variable name.
    std::set<QString> m_changed;
    bool m_layoutApplied = false;
};

// The kind text of a variable page's title ("Lokal", "Global", "Aufruf").
int VarPageTextId(int page);

} // namespace vnt
