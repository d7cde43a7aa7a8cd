#include "workbench/VNTSqlFrame.h"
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

namespace {

// Command verbs whose outcome is reported as success or failure.
bool IsReportedCommand(const std::string &job)
{
    static const char *const kVerbs[] = {"BACKUP_OBJECT",    "N_BACKUP_OBJECT", "DB_RESTORE",       "DB_BACKUP",
                                         "WRITE_BLOB",       "KILL_SESSION",    "READ_",            "N_READ_",
                                         "ERASE_FILE",       "UNLOAD_TABLE",    "UNLOAD_TO_SERVER", "LOAD_FROM_SERVER",
                                         "LOAD_TABLE",       "SWITCH_SINGLEUSER"};
    for (const char *v : kVerbs)
        if (StartsWith(job, v))
            return true;
    return false;
}

std::string Trimmed(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n;");
    return s.substr(b, e == std::string::npos || e < b ? std::string::npos : e - b + 1);
}

} // namespace

// ---------------------------------------------------------------- SQL thread reports (worker)

void TfraSql::ThreadMessage(int, const std::string &text)
{
    // Messages are delivered whatever became of the thread since.
    post([this, t = QString::fromStdString(text)] {
        if (OnJobDone)
            m_jobMessages += (m_jobMessages.isEmpty() ? QString() : QStringLiteral("\n")) + t;
        AddMessage(t);
    });
}

void TfraSql::ThreadState(int gen, TSqlState state, const std::string &sessionId, bool quiet)
{
    const int s = static_cast<int>(state);
    std::unique_lock g(FramesLock());
    // A paused or running script holds its own lock: its statements neither lock nor unlock.
    auto jobBegins = [&] {
        const int p = m_lastState;
        return s != p && (p == 0 || p == 1) && s >= 2 && s != kStateEnding && !m_scriptBusy;
    };
    // Where the errors of a job taken now begin: a job queued behind another starts
    // after that one's errors. The queue is asked outside the frame's lock, and only
    // when a job begins: a script's statements do not each look the service up.
    int queueEnd = -1;
    while (!quiet && queueEnd < 0 && jobBegins()) {
        g.unlock();
        Ref<IVNTDBError> queue = VNTGetInterface<IVNTDBError>(false);
        queueEnd = queue ? queue->Count() : 0;
        g.lock();
    }
    m_threadTid = VNTCurrentThreadId();
    const int p = m_lastState;
    const bool scriptBusy = m_scriptBusy;
    if (jobBegins()) {
        // A script's statements are one run: the failure of an earlier statement,
        // delivered a second later, is still its own to mark.
        if (!quiet && !scriptBusy)
            m_jobErrorBase = std::max(queueEnd, 0);
        post([this, gen] {
            if (gen == m_gen)
                SetLocked(true);
        });
    }
    // The grid gets its last rows before the frame unlocks: an unlocked frame
    // shows the whole result.
    if (!quiet && s == 1)
        post([this, gen] { WMGridEndUpdate(gen); });
    if (s != p && (s == 0 || s == 1 || s == kStateEnding) && !scriptBusy)
        post([this, gen] {
            if (gen == m_gen)
                SetLocked(false);
        });
    // A statement of the script is done: the script goes on or pauses.
    if (m_scriptMode && s == 1 && s != p)
        post([this, gen] {
            if (gen == m_gen)
                ScriptThreadIdle();
        });
    // The session shows once per job, and again only when it changed: the
    // statements of a script do not each wake the GUI thread for it.
    if (!quiet && (s == 2 || s == 7) && (p <= 1 || sessionId != m_sessionId)) {
        m_sessionId = sessionId;
        post([this] { RefreshSessionId(); });
    }
    m_lastState = s;
    if (s == kStateEnding)
        post([this, gen] { ThreadEnded(gen); });
}

void TfraSql::ThreadDone(int, const TSqlDone &done)
{
    const std::string &job = done.JobText;
    const int rc = done.ResultCode;
    // The buttons show the transaction the server holds after every job: one the
    // user began or ended with a statement, one a lost session took with it.
    post([this, down = done.TxOpen] {
        m_txDown = down;
        actBeginWork->setChecked(down);
    });
    if (job == "TRANSACTION" || job == "ROLLBACK") {
        post([this] { SetPermission(); });
    } else if (IsReportedCommand(job) || StartsWith(job, "DUMP_BINLOG")) {
        const bool restore = StartsWith(job, "DB_RESTORE");
        const bool dump = StartsWith(job, "DUMP_BINLOG");
        post([this, rc, restore, dump, server = done.ServerName] {
            if (rc != 0)
                AddMessage(Txt(4172, "Aktion mit Fehler beendet") + QStringLiteral(": ") + QString::number(rc));
            else
                AddMessage(Txt(4171, "Aktion erfolgreich ausgeführt"));
            // The restored database shows in the tree.
            if (restore && rc == 0)
                DoAddNode(2, server, m_restoreTarget, "", m_restoreTarget, 16, -1);
            SetPermission();
            if (dump && rc == 0)
                WMShowBinLog();
        });
    } else {
        std::string text;
        if (rc != 0) {
            // Not "0 Sätze gelesen": the job failed or was cancelled, and says so.
            text = Txt(4172, "Aktion mit Fehler beendet").toStdString() + ": " + std::to_string(rc);
            if (done.RowNumber > 0)
                text += ", " + std::to_string(done.RowNumber) + " " + Txt(23000, "Sätze gelesen").toStdString();
        } else {
            text = done.RowNumber == 1
                       ? "1 " + Txt(23001, "Satz gelesen").toStdString()
                       : std::to_string(done.RowNumber) + " " + Txt(23000, "Sätze gelesen").toStdString();
            if (done.Counted > 0)
                text += " (" + std::to_string(done.RowNumber + done.Counted) + ")";
        }
        char buf[64];
        std::snprintf(buf, sizeof buf, "\n in %.2f s", done.ElapsedMs / 1000.0);
        text += buf;
        m_status.Add(text);
        post([this, rc] {
            SetPermission();
            WMCheckExplain();
            if (auto done = std::exchange(OnJobDone, nullptr)) {
                const QString messages = std::exchange(m_jobMessages, QString());
                done(rc, messages);
            }
        });
    }
}

void TfraSql::ThreadStmt(int, int kind, int rows, const std::string &text, int resultCode)
{
    {
        std::lock_guard g(FramesLock());
        // Where the statement starts in the submitted text: statements arrive in order.
        int start = -1;
        const std::string stmt = Trimmed(text);
        if (!stmt.empty()) {
            const auto at = m_jobText.find(stmt, m_scanPos);
            if (at != std::string::npos) {
                start = static_cast<int>(at);
                m_scanPos = at + stmt.size();
            }
        }
        if (resultCode != 0 && m_markFailures)
            m_failedStarts.push_back(m_jobBase + std::max(start, 0));
    }
    // Only statements that change what the tree shows (or the database) need the GUI thread.
    if (resultCode != 0 || !IsTrackedKind(kind))
        return;
    post([this, kind, rows, t = text] {
        // DATABASE: the frame follows the script's database.
        TAnalyser *a = kind == 35 && m_conn ? m_conn->GetAnalyser() : nullptr;
        if (a && a->Analyse(t, 35) && a->Names.Count() > 0) {
            SetCurDB(a->Names[0]);
            // A script takes the main window's current database of the definition along.
            if (m_isScript && m_def) {
                m_def->CurDB = a->Names[0];
                m_conn->SelectDB(a->Names[0]);
            }
            AddMessage(QString::fromStdString(m_curDb));
        }
        ParseStmt(kind, t, rows);
    });
}

void TfraSql::ThreadData(int, const std::string &jobText, const std::vector<std::string> &lines)
{
    post([this, jobText, lines] { ShowDataResult(jobText, lines); });
}

void TfraSql::ShowDataResult(const std::string &job, const std::vector<std::string> &lines)
{
    static const char *const kById[] = {"READ_FUNCTION", "READ_PROCEDURE", "READ_SEQUENCE", "READ_TRIGGER",
                                        "READ_VIEW",     "READ_SYNONYM",   "READ_EVENT"};
    std::size_t messageLine = 0;
    bool table = false;
    for (const char *v : kById) {
        if (StartsWith(job, v))
            messageLine = 4;
        if (StartsWith(job, (std::string("N_") + v).c_str()))
            messageLine = 3;
    }
    if (StartsWith(job, "READ_TABLE"))
        messageLine = 5, table = true;
    if (StartsWith(job, "N_READ_TABLE"))
        messageLine = 4, table = true;
    if (messageLine == 0 || lines.size() < messageLine)
        return;
    AddMessage(QString::fromStdString(lines[messageLine - 1]));
    // Set after the job's queued reports: set among them, the text did not reach
    // the editor.
    QTimer::singleShot(0, this, [this, text = QString::fromStdString(table ? lines[0] + lines[1] : lines[0])] {
        if (EditorHasText())
            RecordHistory();
        DropPendingMarks();
        SetJobText(text);
        if (smmoSql->isVisible() && smmoSql->isEnabled())
            smmoSql->setFocus();
    });
}

} // namespace vnt
