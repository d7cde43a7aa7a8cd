#pragma once
// The SQL editor frame: the content of one editor tab. An SQL editor above, up
// to twenty result tabs below, a status bar; bound to one server definition and
// its connection. Statements and commands run on the frame's own SQL thread
// (made on first use); what the thread reports reaches the widgets only as
// queued calls on the GUI thread, in the order the thread reported it.
#include "core/VNTThreadStrings.h"
#include "core/interfaces/IVNTCellText.h"
#include "core/interfaces/VNTIntfDB.h"
#include "workbench/VNTCaretChars.h"
#include "workbench/VNTScriptFile.h"
#include "workbench/VNTSqlRunRecord.h"
#include "workbench/VNTSqlThread.h"
#include "workbench/VNTSqlThreadEvents.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <map>
#include <atomic>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QSplitter;
class QStatusBar;
class QToolBar;
class QToolButton;
class QTimer;
class QsciScintilla;
class QMenu;
class QSpinBox;

namespace vnt {

class IVNTConnection;
class TResultFeed;
class TServerDefinitionV1;
class TSqlThread;
class TVNTPageControl;
class TVNTResultGrid;
enum class TSortClass;
class TVNTSqlLexer;
class TParseThread;
class TDebugger;
struct TParseRec;
class TRowData;
class TResultModel;
struct TGridEditContext;
class TTermPage;
class TResultTab;

// The frame's completion word list of an SQL dialect (3 MySQL, 8 Informix 7,
// 9 Informix 9; any other: none).
std::vector<std::string> SqlCompletionWords(int dialect);

class TfraSql : public QWidget {
    Q_OBJECT
public:
    static constexpr int GridCount = 20;

    explicit TfraSql(QWidget *parent = nullptr);
    // Stops and joins the workers before anything they use goes.
    ~TfraSql() override;

    // Controls.
    TVNTPageControl *pcSql = nullptr; // "SQL" and "Terminal"
    QWidget *tsSql = nullptr;
    QWidget *tsTerminal = nullptr;
    // The terminal page's controls and terminal; made when the page first shows (Term).
    TTermPage *TermPage = nullptr;
    QWidget *pnlSQL = nullptr;
    QToolBar *tbSQL = nullptr;
    QsciScintilla *smmoSql = nullptr;
    TVNTSqlLexer *ssqls = nullptr;
    QStatusBar *sbInfo = nullptr;
    std::array<QLabel *, 5> sbPanels{};
    QLabel *lblInfo = nullptr;
    QSplitter *spGrid = nullptr;
    TVNTPageControl *pcGrid = nullptr;
    std::array<QWidget *, GridCount> tsPg{};
    // Tab n's grid; made when a job first takes the tab (tab 1's with the frame).
    std::array<TVNTResultGrid *, GridCount> vg{};
    QToolButton *tbtnBeginWork = nullptr;

    QAction *actSQLExecute = nullptr;
    QAction *actSQLExecSelect = nullptr;
    QAction *actSQLCheck = nullptr;
    QAction *actSQLCheckSelect = nullptr;
    QAction *actBeginWork = nullptr;
    QAction *actRollback = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actCopyEditor = nullptr;
    QAction *actCutEditor = nullptr;
    QAction *actPasteEditor = nullptr;
    QAction *actDirtyRead = nullptr;
    QAction *actCommitedRead = nullptr;
    QAction *actCursorStability = nullptr;
    QAction *actRepeatableRead = nullptr;
    QAction *actExplain = nullptr;
    QAction *actSearchFind = nullptr;
    QAction *actSearchReplace = nullptr;
    QAction *actSearchNext = nullptr;
    QAction *actSaveToFile = nullptr;
    // Result-grid editing and the grid's popup menu.
    QAction *actUpdateDS = nullptr;
    QAction *actAddDS = nullptr;
    QAction *actDeleteDS = nullptr;
    QAction *actNULLFields = nullptr;
    QAction *actFilter = nullptr;
    QAction *actEditCopy = nullptr;
    QAction *actEditCut = nullptr;
    QAction *actEditPaste = nullptr;
    QMenu *pmSQL = nullptr;
    // Script stepping.
    QAction *actScript = nullptr;
    QAction *actStart = nullptr;
    QAction *actPause = nullptr;
    QAction *actStep = nullptr;
    QAction *actStepOver = nullptr;
    QAction *actAnalyse = nullptr;
    // Editor services: history browser, files, undo, bookmarks, settings, popup menu.
    QSpinBox *udSql = nullptr;
    QAction *actLoadFromFile = nullptr;
    QAction *actScrLoadFromFile = nullptr;
    QAction *actUndo = nullptr;
    QAction *actRedo = nullptr;
    QAction *actSettings = nullptr;
    std::array<QAction *, 10> actBookmark{};
    std::array<QAction *, 10> actGotoBookmark{};
    QMenu *pmsmmoSql = nullptr;
    // Encoding, byte order mark and line ends of the script file loaded into the
    // editor; saving writes it back so.
    TScriptFormat ScriptFormat;
    // The file the editor's text was last loaded from or saved to whole: the save proposes it.
    QString ScriptFile;

    // Events raised to the owner; each may stay unset.
    std::function<void(const QString &)> OnDebug;
    std::function<void()> OnIsoLevelChange;
    std::function<void(const QString &)> OnAddMessage;
    std::function<TServerDefinitionV1 *()> OnGetDefinition;
    std::function<void()> OnRefreshTabCaption;
    std::function<void(bool locked)> OnLock;
    // Told once, when the next statement job has ended: its result code and the
    // messages it wrote (the error text among them). Set right before the job starts.
    std::function<void(int resultCode, const QString &messages)> OnJobDone;
    // Tree requests: (level, expand, object id, object type, name, owner, database,
    // definition name). The owner is the new name of a rename and the table of a trigger.
    using TNodeEvent = std::function<void(int level, bool expand, int objId, int objType, const std::string &name,
                                          const std::string &owner, const std::string &database,
                                          const std::string &defName)>;
    TNodeEvent OnAddNode, OnDropNode, OnRenNode, OnSelNode;
    // Asks for the backup file of a restore; empty when cancelled. Unset: the
    // desktop's file chooser.
    std::function<QString()> AskRestoreFile;
    // Asks for an SQL file to load; empty when cancelled. Unset: the desktop's file chooser.
    std::function<QString()> AskSqlFile;
    // Shows the settings dialog on a page; unset: the program's settings dialog.
    std::function<void(int page)> ShowSettings;

    // Script mode: the editor holds a script run statement by statement.
    enum TRunState { rsStopped = 0, rsPaused = 1, rsRunning = 2 };
    void SetIsScript(bool on);
    bool IsScript() const { return m_isScript; }
    TRunState RunState() const { return m_runState; }
    bool ScriptBusy() const;
    bool CanStart() const;
    bool CanPause() const;
    bool CanStep() const;
    bool CanStepOver() const;
    bool CanStop() const;
    bool CanBreakpoint() const;
    bool CanAnalyse() const;
    // The main window's entries; each runs only while its action is enabled.
    void ScriptStart();
    void ScriptPause();
    void ScriptStep();
    void ScriptStepOver();
    void ScriptAnalyse();
    void ScriptStop();
    // Toggles a breakpoint on the caret's line.
    void ToggleBreakpoint();
    // Cuts the editor's script into statements; false when it cannot (or was cancelled).
    bool ParseScript();
    void CancelAnalyse() { m_analyseCancel = true; }
    TDebugger &Debugger() const { return *m_debugger; }
    // The editor line (from 1) of the statement that runs next, -1 none.
    int CurrentLineMark() const { return m_currentLine; }
    // The gutter glyph of an editor line (from 1): 0..4, -1 none.
    int GutterGlyph(int line) const;
    // Marks every line of the gutter anew (glyphs, line colours) from the stepper.
    void PaintGutterGlyphs();
    // The status bar's caret line, column and character position.
    void UpdateCaretPanels();
    // Loads a script file into the editor in script mode; false (and said) when it cannot be read.
    bool LoadScript(const QString &file);

    // Statement history (at most 100 texts, oldest first) and its browser.
    static constexpr int HistoryMax = 100;
    void CheckHistory(const std::string &text);
    // The browser moved to `position`: the entry there, or an empty editor past the last.
    void udSqlClick(int position);
    void actLoadFromFileExecute();
    void actScrLoadFromFileExecute();
    // Appends the lines of each file, in order, to the editor's text.
    void DropFiles(const QStringList &files);
    bool CanUndo() const;
    bool CanRedo() const;
    void ToggleBookmark(int n);
    void GotoBookmark(int n);
    // The editor line (from 1) of bookmark n, -1 when it is not set.
    int BookmarkLine(int n) const;
    // The template word list of the editor's auto-completion.
    const QStringList &AutoCompleteList() const { return m_autoComplete; }

    // Set-up and binding.
    void Init();
    void InitLanguage();
    void CheckDefinition(TServerDefinitionV1 *definition);
    // Leaving the SQL page: an idle terminal is aimed at the definition's host.
    void pcSqlChanging();
    // The terminal page, made at the first call (the page's first showing).
    TTermPage *Term();
    TServerDefinitionV1 *Definition() const { return m_def; }
    TServerDefinitionV1 *CurDefinition();
    // The definition's connection (empty without one); the current database
    // becomes the definition's.
    Ref<IVNTConnection> CurConnection();
    void SetCurObjId(int id);
    int CurObjId() const { return m_curObjId; }
    void SetCurSchema(bool selected);
    bool CurSchema() const { return m_dbSelected; }
    void SetCurDB(const std::string &database);
    const std::string &CurDB() const { return m_curDb; }
    void SetPermission();
    void SettingChanged();
    void Close();
    bool Initialised() const { return m_initialised; }
    void CheckFocus();
    void AddMessage(const QString &text);

    // Isolation level 0 dirty read .. 3 repeatable read; explain switch.
    void SetIsoLevel(int level);
    int IsoLevel() const { return m_isoLevel; }
    bool Explain() const { return m_explain; }

    // The lock counter: editor read-only and tool bar off while above 0.
    void SetLocked(bool on);
    bool Locked() const { return m_locked; }
    int LockCount() const { return m_lockCount; }

    // Errors of the process-wide queue: marked when they belong to this frame.
    void DBError(TVNTThreadId threadId, int errorNo, int secCode, int position, const std::string &text);

    // Work.
    // `continuesRun`: a later statement of a run an earlier job began (a script's).
    void StartThread(const std::string &text, bool silent = false, int rowLimit = -1, bool oneStatement = false,
                     bool moreFollows = false, bool continuesRun = false);
    void ExecThread(const std::string &text, bool silent = false, bool wantData = false);
    // A result-set job built as a record (a verb of the statement queue, or SQL).
    void StartThread(const TSqlCommand &command);
    // A command built as a record (it may carry object lists).
    void ExecThread(const TSqlCommand &command, bool silent = false, bool wantData = false);
    // The backup dialog, then its DB_BACKUP job; the restore file and dialog,
    // then the DB_RESTORE job. Nothing is sent when a dialog is cancelled.
    void BackupDB();
    void RestoreDB();
    const std::string &RestoreTarget() const { return m_restoreTarget; }

    // Node events, raised with the expand flag off.
    void DoAddNode(int level, const std::string &defName, const std::string &database, const std::string &owner,
                   const std::string &name, int objType, int objId);
    void DoDropNode(int level, const std::string &defName, const std::string &database, const std::string &owner,
                    const std::string &name, int objType, int objId);
    void DoRenNode(int level, const std::string &defName, const std::string &database, const std::string &owner,
                   const std::string &name, int objType, int objId);
    void DoSelNode(int level, const std::string &defName, const std::string &database, const std::string &owner,
                   const std::string &name, int objType, int objId);
    // Hands an executed statement to the DDL tracker (made on first use); kinds
    // other than 1..24 and 35..37 are ignored.
    void ParseStmt(int kind, const std::string &text, int rows);
    bool HasTracker() const { return m_tracker != nullptr; }
    // No DDL tracker, or one with nothing queued or running.
    bool TrackerIdle() const;

    // Command builders: each queues one job on the SQL thread.
    void BackupObj(int objType, const std::string &name, int objId);
    void CalcDBSize(const std::string &database);
    void CalcExtents(const std::string &database, const std::string &object);
    void ListProcesses(const std::string &argument);
    void StatisticsServer(int statistic, int objType, const std::string &database, const std::string &object,
                          const std::string &subObject);
    void KillSession(const std::string &sessionId);
    void SwitchSingleUser();
    void DumpBinLogEntry(const std::string &logFile);
    // The DDL of an object into the editor (READ verbs by id, N_READ by name).
    void ShowCreate(TReadKind kind, int objId);
    void ShowCreate(TReadKind kind, const std::string &name);
    void ShowCreateTable(int id) { ShowCreate(TReadKind::Table, id); }
    void ShowCreateTable(const std::string &n) { ShowCreate(TReadKind::Table, n); }
    void ShowCreateView(int id) { ShowCreate(TReadKind::View, id); }
    void ShowCreateView(const std::string &n) { ShowCreate(TReadKind::View, n); }
    void ShowCreateFunction(int id) { ShowCreate(TReadKind::Function, id); }
    void ShowCreateFunction(const std::string &n) { ShowCreate(TReadKind::Function, n); }
    void ShowCreateProcedure(int id) { ShowCreate(TReadKind::Procedure, id); }
    void ShowCreateProcedure(const std::string &n) { ShowCreate(TReadKind::Procedure, n); }
    void ShowCreateTrigger(int id) { ShowCreate(TReadKind::Trigger, id); }
    void ShowCreateTrigger(const std::string &n) { ShowCreate(TReadKind::Trigger, n); }
    void ShowCreateSequence(int id) { ShowCreate(TReadKind::Sequence, id); }
    void ShowCreateSequence(const std::string &n) { ShowCreate(TReadKind::Sequence, n); }
    void ShowCreateSynonym(int id) { ShowCreate(TReadKind::Synonym, id); }
    void ShowCreateSynonym(const std::string &n) { ShowCreate(TReadKind::Synonym, n); }
    void ShowCreateEvent(int id) { ShowCreate(TReadKind::Event, id); }
    void ShowCreateEvent(const std::string &n) { ShowCreate(TReadKind::Event, n); }
    void ShowFields(int tableId);
    void ShowFields(const std::string &table);
    void ShowIndexes(int tableId);
    void ShowIndexes(const std::string &table);
    void ShowTables();
    void ShowFunctions();
    void ShowProcedures();
    void ShowSequences();
    void ShowTriggers();
    void SelectAllFromTable(const std::string &table, int objId);
    // count 0 asks with the row-count dialog.
    void SelectLimitFromTable(const std::string &table, int objId, int count);
    void SelectFilterFromTable(const std::string &table, bool reset);
    void actFilterExecute();
    const std::string &FilterTable() const { return m_filterTable; }
    const std::string &CurObjName() const { return m_curObjName; }
    void TableLoadFromFile(const std::string &table, const std::string &file, const std::string &duplicates,
                           const std::string &columns, char delimiter, int skipLines, bool clearFirst, bool final);
    void TableLoadFromServerFile(const std::string &table, const std::string &file, const std::string &columns,
                                 char delimiter, bool clearFirst);
    void TableSaveToFile(const std::string &table, const std::string &file, const std::string &where, char delimiter,
                         bool header, bool allRows, int firstRow, int lastRow, bool final);
    void TableSaveToServerFile(const std::string &table, const std::string &file, const std::string &where,
                               char delimiter, bool allRows, int firstRow, int lastRow);
    // The load and unload dialogs (when the settings ask for them), then the job.
    // False when cancelled.
    bool LoadTable(const std::string &table, bool fromServer);
    bool UnloadTable(const std::string &table, bool toServer);
    // The drop-and-create text of an object into the editor, read directly.
    void EditObject(TReadKind kind, int objId);
    void EditObject(TReadKind kind, const std::string &name);
    void EditTrigger(int id) { EditObject(TReadKind::Trigger, id); }
    void EditTrigger(const std::string &n) { EditObject(TReadKind::Trigger, n); }
    void EditView(int id) { EditObject(TReadKind::View, id); }
    void EditView(const std::string &n) { EditObject(TReadKind::View, n); }
    void EditFunction(int id) { EditObject(TReadKind::Function, id); }
    void EditFunction(const std::string &n) { EditObject(TReadKind::Function, n); }
    void EditProcedure(int id) { EditObject(TReadKind::Procedure, id); }
    void EditProcedure(const std::string &n) { EditObject(TReadKind::Procedure, n); }
    void EditSequence(int id) { EditObject(TReadKind::Sequence, id); }
    void EditSequence(const std::string &n) { EditObject(TReadKind::Sequence, n); }
    void EditSynonym(int id) { EditObject(TReadKind::Synonym, id); }
    void EditSynonym(const std::string &n) { EditObject(TReadKind::Synonym, n); }
    void EditEvent(int id) { EditObject(TReadKind::Event, id); }
    void EditEvent(const std::string &n) { EditObject(TReadKind::Event, n); }
    // The BLOB viewer on a cell of the current grid; the applied value marks the cell changed.
    void ShowBlobs(int position, int dataCol);

    // Result-grid editing: each row is written on the statement thread's session
    // that read it, off the GUI thread.
    void EnableGridEditing();
    void DisableGridEditing();
    void UpdateRow(TVNTResultGrid *grid, const TRowData &oldData, const TRowData &newData);
    void AddRow();
    void DeleteRow();
    void NullFields();
    // The table a grid's rows were read from; empty when it is not editable.
    std::string GridTable(int grid) const; // 1-based
    // Row writes are under way (sent to the statement thread, not yet answered).
    bool GridWriting() const;
    // The explain output of the last statement in the program's explain window
    // (when the explain switch is on and there is a connection).
    void ReadExplain();
    // The text replaces the editor's and is run.
    int ExecSql(const std::string &text);
    // A script line "{@LOAD file}" becomes a load of that client file into the
    // table named by the file (its name without the extension).
    void ExecInline(const std::string &line);
    void actSQLExecuteExecute();
    void actSQLExecSelectExecute();
    void actRefreshExecute();
    // The editor focused: its selection or text into a script file; else the
    // current result into a data file.
    void actSaveToFileExecute();
    void actSQLCheckExecute();
    void actSQLCheckSelectExecute();
    // Cancels running work; waits (pumping events) at most 5 s before stopping the workers.
    void BreakThread();
    // Stops the SQL thread at once (joined before it returns).
    void KillThread();
    bool HasThread() const { return m_thread != nullptr; }
    bool TransactionOpen() const { return m_txDown; }

    // Result tabs.
    TVNTResultGrid *CurGrid() const;
    TVNTResultGrid *NewGrid(int &tabIndex);
    int VisibleGrids() const;
    QString GridStatement(int grid) const; // 1-based

    // Statement history (newest last) and completion words.
    const std::vector<std::string> &History() const { return m_history; }
    const std::vector<std::string> &CompletionWords() const { return m_words; }
    QString SessionId() const;
    int LastThreadState() const;

protected:
    void resizeEvent(QResizeEvent *e) override;

signals:
    // A statement or command job ended (after its outcome was shown).
    void JobDone();

private:
    class TThreadLink;
    friend class TThreadLink;
    // A result tab's edits use the frame's thread, connection, actions and messages.
    friend class TGridEditController;

    void BuildControls();
    void BuildTerminalPage();
    void BuildActions();
    // A named action of the frame that runs `slot` when triggered.
    QAction *MakeAction(const char *name, std::function<void()> slot);
    // Runs the action when its rules enable it (the main window's entries).
    void RunEnabled(QAction *action, const QString &name);
    // Asks for an SQL file to load; empty when cancelled.
    QString ChooseSqlFile();
    void ReportUnreadable(const QString &file, const QString &why);
    void Debug(const QString &name);
    QString Txt(int id, const char *fallback) const;
    bool EditorHasText() const;
    bool EditorHasSelection() const;
    void RecordHistory();
    void PrepareResultTabs(bool statementJob);
    bool EnsureThread();
    void DropThread();
    TSqlJobOptions JobOptions(bool silent) const;
    void RefreshSessionId();
    // Selects the failing part of the statement that starts at `start`.
    void MarkError(int start, int position);
    // Marks still to come are forgotten: the editor got a text of its own.
    void DropPendingMarks();
    // Takes the errors this thread queued from `from` on as the frame's own, marked
    // from `start` (a negative one takes none); answers the queue's end.
    int ClaimDirectErrors(int from, int start);
    // Whether the thread's error belongs to the job the status line shows: queued
    // since that job began, and not claimed by an equal error before.
    bool ClaimJobError(TVNTThreadId threadId, int errorNo, int position, const std::string &text);
    // A new job's errors begin at the error queue's end.
    void BeginJobErrors(int queueEnd);
    void ChooseIsolation(int level);
    void ApplySettings();
    // Script stepping.
    void BuildScriptActions();
    void ScriptInit();
    // ScriptInit's steps, in their order.
    void ScriptDebuggerInit();
    void ScriptMarksInit();
    void ScriptEditorHooks();
    void SetRunState(TRunState state);
    void LockRun(bool on);
    void actStartExecute();
    void actPauseExecute();
    void actStepExecute(bool skip);
    void actAnalyseExecute();
    void PrepareScriptRun();
    void WMNextStep();
    void ScriptThreadIdle();
    bool IsLastLine() const;
    std::string GetDebugLine() const;
    void SetCurrentLine(int line);
    void DebuggerExecLine();
    void DebuggerStateChange(int state);
    void DebuggerError(const std::string &message, int position);
    void EditorLinesChanged(int position, int modificationType, int linesAdded);
    void PaintGutterLines(std::initializer_list<int> changed);
    void PaintGutterLine(int line, int lines);
    bool CheckScriptSyntax(IVNTConnection &conn);
    // Editor services.
    void BuildEditorServices();
    void EditorStatusChange();
    void ShowEditorPopup(const QPoint &at);
    void LoadAutoCompleteList();
    // Shift+Space: the template named by the word before the caret replaces it.
    bool ExpandTemplate();
    void EditorCharAdded();
    void DoFind(const QString &text, int word);
    void DoReplace(const QString &text, int word, const QString &replacement);
    void actSearchFindExecute(bool replace);
    void actSearchNextExecute();
    bool eventFilter(QObject *watched, QEvent *event) override;

    // A job went to the thread: the frame counts as busy from now on, not only once
    // the thread's first record of it arrives.
    void NoteSubmitted(TSqlState first);
    // The SQL thread's records, taken in the GUI thread in the order the thread made them.
    void TakeRunRecords();
    void ThreadMessage(const TSqlMessageRecord &message);
    void ThreadState(int gen, const TSqlStateRecord &state);
    void ThreadDone(const TSqlDone &done);
    void ThreadStmt(const TSqlStatementRecord &statement);
    // GUI thread, while the worker waits for the answer.
    int ThreadNextData(int gen, TSqlState state, const std::string &statement, const std::string &database,
                       int grid);
    void InitVG(TVNTResultGrid *grid);
    // Tab i's grid with its model, events and edits, made at its first use.
    TVNTResultGrid *MakeGrid(int i);
    void InitGrid(int index, const std::string &statement, const std::string &database);
    // GUI handlers of the queued effects.
    void WMGridEndUpdate(int gen);
    void WMDataFetched();
    void WMCheckExplain();
    void ShowDataResult(const std::string &jobText, const std::vector<std::string> &lines);
    void ThreadEnded(int gen);
    void WMShowBinLog();
    void ThParseEvent(const TParseRec &record);
    void StopTracker();
    // Shared steps of the builders.
    void CommitGridRows();
    void PrepareResultJob(bool commitRow, bool recordOldText);
    void ShowObjects(TSqlVerb verb, const char *kind, const std::string &what);
    void EditObject(const TSqlCommand &read, const std::string &name);
    void QueueResultJob(const TSqlCommand &command, bool intoEditor);
    bool MayReplaceTypedText();
    void ClearJobStatus(const QString &text);
    void SetJobText(const QString &text);
    std::string QuoteName(const std::string &name) const;
    void AttachGridEvents(TVNTResultGrid *grid);
    struct TTypeInfo {
        bool Large = false;
        TSortClass Sort{}; // text
    };
    TTypeInfo TypeOf(int type);
    bool DirectBegin(Ref<IVNTConnection> &conn);
    void DirectEnd();
    void DecideGridEditing();
    // The session's description of a tab's rows (from the SQL thread).
    void TakeResultSource(int gen, int grid, const TGridSource &source);
    // Tells the user why a row was not written.
    void SayWhyNotWritten(TGridWrite why, const std::string &database);
    // The session that read the rows is gone: may the write go to the current one?
    bool AskWriteElsewhere();
    template <class F>
    void post(F f);

    bool m_initialised = false;
    int m_settingsListener = 0;
    QString m_jobMessages; // of the job OnJobDone waits for
    bool m_closed = false;
    TServerDefinitionV1 *m_def = nullptr;
    Ref<IVNTConnection> m_conn;
    std::string m_curDb;
    bool m_dbSelected = false;
    int m_curObjId = 0;
    int m_isoLevel = 3;
    TCaretChars m_caretChars;
    int m_gutterCurrent = -1;   // the debugger's line marked current at the last paint
    bool m_gutterScript = false; // the script mode of the last full paint
    bool m_explain = false;
    int m_lockCount = 0;
    bool m_locked = false;
    bool m_directOp = false;
    // Errors a check of the frame queued on the GUI thread, each with where its statement starts.
    struct TDirectError {
        int ErrorNo = 0;
        int Position = 0;
        std::string Text;
        int Start = 0;
    };
    std::deque<TDirectError> m_directErrors;
    QStringList m_jobErrors; // the running job's errors, all shown in the status line
    std::vector<int> m_jobErrorClaims; // queue indexes of the errors m_jobErrors holds
    int m_claimsBase = -1;             // the m_jobErrorBase the claims count from
    bool m_reentry = false;
    bool m_txDown = false;
    std::string m_rowCaption = "Nr";
    std::vector<std::string> m_history;
    bool m_settingUd = false;
    bool m_settingText = false; // the program sets the editor's text (SetJobText)
    QStringList m_autoComplete;
    QTimer *m_completionTimer = nullptr;
    // Script stepping.
    std::unique_ptr<TDebugger> m_debugger;
    bool m_isScript = false;
    TRunState m_runState = rsStopped;
    bool m_idleInPause = false; // the SQL thread went idle while a step was in its pause
    // Read by the SQL thread's state report: script mode, and a script paused or running.
    std::atomic<bool> m_scriptMode{false};
    std::atomic<bool> m_scriptBusy{false};
    int m_currentLine = -1;
    bool m_analyseCancel = false;
    // The analyser's error mark (selection start and end): the script's place, not
    // a selection of the user's.
    std::pair<long, long> m_analyseMark{-1, -1};
    bool m_runLocked = false;
    bool m_lastSearchRegExp = false;
    std::vector<std::string> m_words;
    // The result tabs, each with its page, grid, result and edits.
    std::array<std::unique_ptr<TResultTab>, GridCount> m_tabs;

    // The SQL thread and its link; the generation tells the effects of a
    // stopped thread from those of the live one.
    std::unique_ptr<TSqlThread> m_thread;
    std::unique_ptr<TThreadLink> m_link;
    int m_gen = 0;
    std::unique_ptr<TResultFeed> m_feed;
    TThreadStringList m_status;
    std::atomic<bool> m_statusPosted{false};

    // The thread's records on their way here; a call that takes them is queued
    // to continue after a handler that waits.
    TSqlRunInbox m_runInbox;
    bool m_runCallQueued = false;
    static constexpr int RecordsLookMs = 50;
    QTimer *m_recordsLook = nullptr;

    // What the thread's records told: the GUI thread's alone.
    std::string m_sessionId;
    int m_lastState = 1;
    // A job was submitted and the thread has not yet reported taking one: an idle
    // report still on its way is the job before's.
    bool m_awaitingTake = false;
    TVNTThreadId m_threadTid = 0;
    // The submitted text and where its statements start, for error marks.
    std::string m_jobText;
    int m_jobOffset = 0;
    int m_jobEnd = 0; // end of an executed selection, 0 for the whole text
    std::size_t m_scanPos = 0;
    int m_jobBase = 0; // m_jobOffset of the job the thread runs
    std::deque<int> m_failedStarts; // editor offsets of failed statements, to be marked
    bool m_runMarked = false;       // a failure of the running script is marked in the editor
    bool m_scriptRunGoesOn = false; // a statement of the script run went to the thread already
    bool m_markFailures = false;    // the thread's failures belong to the editor's text
    int m_jobErrorBase = 0;         // error queue index where the shown job's errors begin

    // The DDL tracker; its records travel to the GUI thread tagged with its generation.
    std::unique_ptr<TParseThread> m_tracker;
    std::atomic<int> m_trackerGen{0};
    // Builders' state.
    std::string m_restoreTarget;
    bool m_mySql = false;
    // Type classes by type code, for the connection they were asked of.
    std::map<int, TTypeInfo> m_types;
    const IVNTConnection *m_typeConn = nullptr;
    // How that connection's engine shows values that are no text (none: as they are).
    Ref<IVNTCellText> m_cellText;
    std::shared_ptr<TStringList> m_dumpResult;
    std::string m_filterTable;
    std::vector<std::pair<std::string, TVNTFilterData>> m_filterLines;
    std::string m_curObjName;
};

} // namespace vnt
