#pragma once
// The SQL editor frame: the content of one editor tab. An SQL editor above, up
// to twenty result tabs below, a status bar; bound to one server definition and
// its connection. Statements and commands run on the frame's own SQL thread
// (made on first use); what the thread reports reaches the widgets only as
// queued calls on the GUI thread, in the order the thread reported it.
#include "core/VNTThreadStrings.h"
#include "core/interfaces/VNTIntfDB.h"
#include "workbench/VNTScriptFile.h"
#include "workbench/VNTSqlThread.h"
#include "workbench/VNTSqlThreadEvents.h"

#include <QWidget>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QSplitter;
class QStatusBar;
class QToolBar;
class QToolButton;
class QsciScintilla;

namespace vnt {

class IVNTConnection;
class TResultFeed;
class TServerDefinitionV1;
class TSqlThread;
class TVNTPageControl;
class TVNTResultGrid;
class TVNTSqlLexer;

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
    // The encoding of the script file loaded into the editor; saving writes it back so.
    TScriptEncoding ScriptEncoding = TScriptEncoding::Utf8;

    // Events raised to the owner; each may stay unset.
    std::function<void(const QString &)> OnDebug;
    std::function<void()> OnIsoLevelChange;
    std::function<void(const QString &)> OnAddMessage;
    std::function<TServerDefinitionV1 *()> OnGetDefinition;
    std::function<void()> OnRefreshTabCaption;
    std::function<void(bool locked)> OnLock;
    // Asks for the backup file of a restore; empty when cancelled. Unset: the
    // desktop's file chooser.
    std::function<QString()> AskRestoreFile;

    // Set-up and binding.
    void Init();
    void InitLanguage();
    void CheckDefinition(TServerDefinitionV1 *definition);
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
    void StartThread(const std::string &text, bool silent = false, int rowLimit = -1, bool oneStatement = false,
                     bool moreFollows = false);
    void ExecThread(const std::string &text, bool silent = false, bool wantData = false);
    // A command built as a record (it may carry object lists).
    void ExecThread(const TSqlCommand &command, bool silent = false);
    // The backup dialog, then its DB_BACKUP job; the restore file and dialog,
    // then the DB_RESTORE job. Nothing is sent when a dialog is cancelled.
    void BackupDB();
    void RestoreDB();
    // The explain output of the last statement in the program's explain window
    // (when the explain switch is on and there is a connection).
    void ReadExplain();
    // The text replaces the editor's and is run.
    int ExecSql(const std::string &text);
    // A script line "{@LOAD file}" becomes a load of that client file into the
    // table named by the file (without its four-character prefix).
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

    void BuildControls();
    void BuildActions();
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
    void MarkError(int position);
    void UpdateCaretPanels();
    void ChooseIsolation(int level);
    void ApplySettings();

    // Worker side (called by the link in the SQL thread, or for OnNextData in the GUI thread).
    void ThreadMessage(int gen, const std::string &text);
    void ThreadState(int gen, TSqlState state, const std::string &sessionId, bool quiet);
    void ThreadDone(int gen, const TSqlDone &done);
    void ThreadStmt(int gen, int kind, int rows, const std::string &text, int resultCode);
    void ThreadData(int gen, const std::string &jobText, const std::vector<std::string> &lines);
    int ThreadNextData(int gen, TSqlState state, const std::string &statement, int grid);
    void InitVG(TVNTResultGrid *grid);
    void InitGrid(int index, const std::string &statement);
    // GUI handlers of the queued effects.
    void WMGridEndUpdate(int gen);
    void WMDataFetched();
    void WMCheckExplain();
    void ShowDataResult(const std::string &jobText, const std::vector<std::string> &lines);
    void ThreadEnded(int gen);
    template <class F>
    void post(F f);

    bool m_initialised = false;
    int m_settingsListener = 0;
    bool m_closed = false;
    TServerDefinitionV1 *m_def = nullptr;
    Ref<IVNTConnection> m_conn;
    std::string m_curDb;
    bool m_dbSelected = false;
    int m_curObjId = 0;
    int m_isoLevel = 3;
    bool m_explain = false;
    int m_lockCount = 0;
    bool m_locked = false;
    bool m_directOp = false;
    bool m_directErrorPending = false;
    bool m_reentry = false;
    bool m_txDown = false;
    std::string m_rowCaption = "Nr";
    std::vector<std::string> m_history;
    std::vector<std::string> m_words;
    std::array<std::string, GridCount> m_gridStmt;
    std::array<bool, GridCount> m_inUpdate{};

    // The SQL thread and its link; the generation tells the effects of a
    // stopped thread from those of the live one.
    std::unique_ptr<TSqlThread> m_thread;
    std::unique_ptr<TThreadLink> m_link;
    int m_gen = 0;
    std::unique_ptr<TResultFeed> m_feed;
    TThreadStringList m_status;
    std::atomic<bool> m_statusPosted{false};

    // Shared with the SQL thread under the frames' lock.
    std::string m_sessionId;
    int m_lastState = 1;
    TVNTThreadId m_threadTid = 0;
    // The submitted text and where its statements start, for error marks.
    std::string m_jobText;
    int m_jobOffset = 0;
    int m_jobEnd = 0; // end of an executed selection, 0 for the whole text
    std::size_t m_scanPos = 0;
    std::deque<int> m_failedStarts;
};

} // namespace vnt
