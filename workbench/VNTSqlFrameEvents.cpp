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
#include <type_traits>
#include <utility>
#include <variant>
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

// ---------------------------------------------------------------- SQL thread reports (GUI thread)

void TfraSql::TakeRunRecords()
{
    m_runCallQueued = false;
    while (std::optional<TSqlRunRecord> next = m_runInbox.Next()) {
        // A handler that waits in an event loop of its own (a question) still sees
        // the records after its own, in order.
        if (!m_runCallQueued && !m_runInbox.Empty()) {
            m_runCallQueued = true;
            post([this] { TakeRunRecords(); });
        }
        const TSqlRunRecord &r = *next;
        std::visit(
            [&](const auto &what) {
                using T = std::decay_t<decltype(what)>;
                if constexpr (std::is_same_v<T, TSqlMessageRecord>)
                    ThreadMessage(what);
                else if constexpr (std::is_same_v<T, TSqlStateRecord>)
                    ThreadState(r.Gen, what);
                else if constexpr (std::is_same_v<T, TSqlStatementRecord>)
                    ThreadStmt(what);
                else if constexpr (std::is_same_v<T, TSqlDone>)
                    ThreadDone(what);
                else if constexpr (std::is_same_v<T, TSqlDataRecord>)
                    ShowDataResult(what.JobText, what.Lines);
                else if constexpr (std::is_same_v<T, TSqlSourceRecord>)
                    TakeResultSource(r.Gen, what.Grid, what.Source);
                else
                    emit JobDone();
            },
            r.What);
    }
    // Nothing more to come unasked: the frame stops looking.
    if (m_lastState <= kStateIdle && !m_awaitingTake && m_runInbox.Empty())
        m_recordsLook->stop();
}

void TfraSql::NoteSubmitted(TSqlState first)
{
    m_lastState = static_cast<int>(first);
    m_awaitingTake = true;
    if (!m_recordsLook->isActive())
        m_recordsLook->start();
}

void TfraSql::ThreadMessage(const TSqlMessageRecord &message)
{
    // Messages are delivered whatever became of the thread since.
    const QString t = QString::fromStdString(message.Text);
    if (OnJobDone)
        m_jobMessages += (m_jobMessages.isEmpty() ? QString() : QStringLiteral("\n")) + t;
    AddMessage(t);
}

void TfraSql::ThreadState(int gen, const TSqlStateRecord &r)
{
    const int s = static_cast<int>(r.State);
    const int p = static_cast<int>(r.Previous);
    // A stopped thread's last reports change nothing the live one keeps.
    if (gen == m_gen) {
        m_threadTid = r.ThreadId;
        if (s >= 2)
            m_awaitingTake = false;
        if (!m_awaitingTake || s >= 2)
            m_lastState = s;
    }
    if (r.JobBegins) {
        // A script's statements are one run: the failure of an earlier statement,
        // delivered a second later, is still its own to mark.
        if (!r.Quiet && !r.ScriptBusy && gen == m_gen)
            m_jobErrorBase = std::max(r.QueueEnd, 0);
        if (gen == m_gen)
            SetLocked(true);
    }
    // The grid gets its last rows before the frame unlocks: an unlocked frame
    // shows the whole result.
    if (!r.Quiet && s == 1)
        WMGridEndUpdate(gen);
    if (s != p && (s == 0 || s == 1 || s == kStateEnding) && !r.ScriptBusy && gen == m_gen)
        SetLocked(false);
    // A statement of the script is done: the script goes on or pauses.
    if (r.ScriptMode && s == 1 && s != p && gen == m_gen)
        ScriptThreadIdle();
    if (r.SessionShown) {
        m_sessionId = r.SessionId;
        RefreshSessionId();
    }
    if (s == kStateEnding)
        ThreadEnded(gen);
}

void TfraSql::ThreadDone(const TSqlDone &done)
{
    const std::string &job = done.JobText;
    const int rc = done.ResultCode;
    // The buttons show the transaction the server holds after every job: one the
    // user began or ended with a statement, one a lost session took with it.
    m_txDown = done.TxOpen;
    actBeginWork->setChecked(m_txDown);
    // The script's session is gone with what its statements made: the run stops here.
    if (done.SessionLost && ScriptBusy())
        ScriptStop();
    if (job == "TRANSACTION" || job == "ROLLBACK") {
        SetPermission();
    } else if (IsReportedCommand(job) || StartsWith(job, "DUMP_BINLOG")) {
        const bool restore = StartsWith(job, "DB_RESTORE");
        const bool dump = StartsWith(job, "DUMP_BINLOG");
        if (rc != 0)
            AddMessage(Txt(4172, "Aktion mit Fehler beendet") + QStringLiteral(": ") + QString::number(rc));
        else
            AddMessage(Txt(4171, "Aktion erfolgreich ausgeführt"));
        // The restored database shows in the tree.
        if (restore && rc == 0)
            DoAddNode(2, done.ServerName, m_restoreTarget, "", m_restoreTarget, 16, -1);
        SetPermission();
        if (dump && rc == 0)
            WMShowBinLog();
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
        // The count shows before the job's end is told.
        m_status.Add(text);
        WMDataFetched();
        SetPermission();
        WMCheckExplain();
        if (auto onDone = std::exchange(OnJobDone, nullptr)) {
            const QString messages = std::exchange(m_jobMessages, QString());
            onDone(rc, messages);
        }
    }
}

void TfraSql::ThreadStmt(const TSqlStatementRecord &r)
{
    // Where the statement starts in the submitted text: statements arrive in order.
    int start = -1;
    const std::string stmt = Trimmed(r.Text);
    if (!stmt.empty()) {
        const auto at = m_jobText.find(stmt, m_scanPos);
        if (at != std::string::npos) {
            start = static_cast<int>(at);
            m_scanPos = at + stmt.size();
        }
    }
    if (r.ResultCode != 0 && m_markFailures)
        m_failedStarts.push_back(m_jobBase + std::max(start, 0));
    // Only statements that change what the tree shows (or the database) concern the frame further.
    if (r.ResultCode != 0 || !IsTrackedKind(r.Kind))
        return;
    // DATABASE: the frame follows the script's database.
    TAnalyser *a = r.Kind == 35 && m_conn ? m_conn->GetAnalyser() : nullptr;
    if (a && a->Analyse(r.Text, 35) && a->Names.Count() > 0) {
        SetCurDB(a->Names[0]);
        // A script takes the main window's current database of the definition along.
        if (m_isScript && m_def) {
            m_def->CurDB = a->Names[0];
            m_conn->SelectDB(a->Names[0]);
        }
        AddMessage(QString::fromStdString(m_curDb));
    }
    ParseStmt(r.Kind, r.Text, r.Rows);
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
