/*
 * Prepares jobs for the frame's SQL thread and checks syntax directly on the connection.
 * StartThread queues statements whose results fill the tabs, and ExecThread queues commands such
 * as backup, restore and inline loads. Both first clear the old status and tabs unless the job is
 * silent, then make sure of a connection and a thread, and finally queue the job and report it
 * through NoteSubmitted. Callers of the text form of StartThread set m_jobOffset and m_jobEnd
 * beforehand, because the method copies the offset as the place of the job's text in the editor.
 */
#include "workbench/VNTSqlFrame.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTSqlFrameShared.h"

#include "core/VNTAnalyser.h"
#include "core/VNTHandOver.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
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
#include "workbench/VNTTableLoadDlg.h"
#include "workbench/VNTTermPage.h"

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

// ---------------------------------------------------------------- submitting work

void TfraSql::PrepareResultTabs(bool statementJob)
{
    // The tabs are emptied below: a row typed into any of them is written first.
    CommitGridRows();
    // Waiting rows go to their old tabs before these are emptied; delivered later, they would turn
    // up in a cleared grid.
    m_feed->Flush();
    for (int i = GridCount - 1; i >= 0; --i) {
        if (!m_tabs[i])
            continue; // never taken: nothing to empty
        // A command job leaves tab 1 with its rows, tooltip and open update, while a statement job
        // resets all three.
        if (statementJob && m_tabs[i]->InUpdate) {
            vg[i]->EndUpdate();
            m_tabs[i]->InUpdate = false;
        }
        // Cleared for both sorts of job: this frees the tab for ThreadNextData and leaves
        // actRefreshExecute without a statement to repeat.
        m_tabs[i]->Statement.clear();
        if (statementJob)
            pcGrid->setTabToolTip(i, QString());
        if (i > 0 && pcGrid->isTabVisible(i)) {
            pcGrid->setTabVisible(i, false);
            // A hidden tab keeps no rows.
            vg[i]->Clear();
        }
    }
    // Tab 1 shows this job's result or none: a failing statement must not leave
    // the one before on screen as if it were its own.
    if (statementJob)
        vg[0]->Clear();
    // Tab 1 has to be visible and current, because CurGrid gives null for a hidden tab and
    // ThreadNextData tries the current one first.
    pcGrid->setTabVisible(0, true);
    pcGrid->setCurrentIndex(0);
}

// Gathers the frame settings that all jobs share; row limit, splitting, continuation and the wish
// for data are added by the callers.
TSqlJobOptions TfraSql::JobOptions(bool silent) const
{
    TSqlJobOptions o;
    o.Database = m_curDb;
    o.Isolation = m_isoLevel;
    o.Explain = m_explain;
    o.Quiet = silent;
    return o;
}

void TfraSql::StartThread(const std::string &text, bool silent, int rowLimit, bool oneStatement, bool moreFollows,
                          bool continuesRun)
{
    Debug(QStringLiteral("StartThread"));
    if (!silent) {
        // A running script's earlier failures stay in the status line.
        if (!ScriptBusy())
            ClearJobStatus(QStringLiteral("0 ") + Txt(5001, "Sätze gelesen"));
        // This comes before the connection is checked, so the old results disappear even when no
        // job can be queued.
        PrepareResultTabs(true);
    }
    if (!CurConnection() || !EnsureThread())
        return;
    bool scriptBusy = false;
    m_jobText = text;
    // Remembers where the job's text begins in the editor: 0 for the whole text, the selection's
    // start for a selection, the start of the statement's first line in a script run.
    m_jobBase = m_jobOffset;
    m_scanPos = 0;
    m_markFailures = true;
    // The failures of a running script's earlier statements are still to be marked.
    scriptBusy = m_scriptBusy;
    if (!scriptBusy)
        m_failedStarts.clear();
    if (!scriptBusy)
        m_directErrors.clear();
    TSqlJobOptions o = JobOptions(silent);
    o.RowLimit = rowLimit;
    o.NoSplit = oneStatement;
    // A script run sets moreFollows for its statements up to the last; a normal run leaves it off
    // and gets 0.
    o.Continuation = moreFollows ? 2 : 0;
    o.ContinuesRun = continuesRun;
    m_thread->AddStmt(text, o);
    NoteSubmitted(TSqlState::StmtTaken);
}

// Form for a prepared command. Its text does not come from the editor, so offset, base and end are
// all 0. Unlike the text form it is never silent, and it drops earlier failure marks even while a
// script is running.
void TfraSql::StartThread(const TSqlCommand &command)
{
    Debug(QStringLiteral("StartThread"));
    ClearJobStatus(QStringLiteral("0 ") + Txt(5001, "Sätze gelesen"));
    PrepareResultTabs(true);
    if (!CurConnection() || !EnsureThread())
        return;
    m_jobText = command.Text();
    m_jobBase = 0;
    m_scanPos = 0;
    m_markFailures = true;
    m_failedStarts.clear();
    m_directErrors.clear();
    m_jobOffset = 0;
    m_jobEnd = 0;
    m_thread->AddStmt(command, JobOptions(false));
    NoteSubmitted(TSqlState::StmtTaken);
}

// Queues a command rather than a statement to be shown. The job text, its offsets and the failure
// lists keep the values of the last StartThread.
void TfraSql::ExecThread(const std::string &text, bool silent, bool wantData)
{
    Debug(QStringLiteral("ExecThread"));
    if (!silent) {
        // An earlier job's failure is not this job's outcome (a running script's are).
        if (!ScriptBusy())
            ClearJobStatus(QString());
        // Passing false keeps the rows of tab 1 on screen while the other tabs are hidden and
        // emptied.
        PrepareResultTabs(false);
    }
    if (!CurConnection() || !EnsureThread())
        return;
    TSqlJobOptions o = JobOptions(silent);
    o.WantData = wantData;
    m_thread->AddExec(text, o);
    NoteSubmitted(TSqlState::CommandWaiting);
}

// Takes the same steps as the text form, with a command that brings its own fields.
void TfraSql::ExecThread(const TSqlCommand &command, bool silent, bool wantData)
{
    Debug(QStringLiteral("ExecThread"));
    if (!silent) {
        // An earlier job's failure is not this job's outcome (a running script's are).
        if (!ScriptBusy())
            ClearJobStatus(QString());
        PrepareResultTabs(false);
    }
    if (!CurConnection() || !EnsureThread())
        return;
    TSqlJobOptions o = JobOptions(silent);
    o.WantData = wantData;
    m_thread->AddExec(command, o);
    NoteSubmitted(TSqlState::CommandWaiting);
}

void TfraSql::BackupDB()
{
    Debug(QStringLiteral("BackupDB"));
    TSettingsDefinition *s = GlobalSettings();
    Ref<IVNTConnection> conn = CurConnection();
    if (!s || !conn)
        return;
    TSqlCommand command;
    // The dialog fills the command; when it returns false, nothing is queued and the tabs stay as
    // they are.
    if (RunBackupDialog(this, conn, *s, command))
        ExecThread(command);
}

void TfraSql::RestoreDB()
{
    Debug(QStringLiteral("RestoreDB"));
    Ref<IVNTConnection> conn = CurConnection();
    if (!conn)
        return;
    // A callback, when set, supplies the file name in place of the file dialog. An empty name from
    // either one ends the restore.
    const QString file = AskRestoreFile ? AskRestoreFile()
                                        : QFileDialog::getOpenFileName(this, Txt(5098, "SQL-Skript laden"), BackupFolder(),
                                                                       UiText(69331));
    if (file.isEmpty())
        return;
    TSqlCommand command;
    if (RunRestoreDialog(this, conn, file, command, QString::fromStdString(CurDB()))) {
        // The target joins the tree when the job has ended well.
        m_restoreTarget = command.Field(3);
        // The target is noted before the job is queued, so it is in place however soon the job
        // ends.
        ExecThread(command);
    }
}

// Loads the plan into the shared explain window. The conditions are tested here as well, so a call
// with explain off or without a connection has no effect.
void TfraSql::ReadExplain()
{
    Ref<IVNTConnection> conn = CurConnection();
    if (!m_explain || !conn)
        return;
    // One window for the whole program, owned by no frame: it outlives the one that made it.
    TfrmExplain *w = ExplainWindow(nullptr);
    w->SetConn(conn);
    // A window that could show nothing is not left standing empty.
    if (!w->LoadExplain() && !w->isVisible()) {
        // Reached when nothing could be loaded and the window was hidden. One that is already open
        // stays, even if the new load brought nothing.
        delete w;
        return;
    }
    w->show();
    w->raise();
    w->update();
}

// Replaces the editor's text and runs it as one job. The result is 1 whether or not a job could be
// queued.
int TfraSql::ExecSql(const std::string &text)
{
    Debug(QStringLiteral("ExecSql"));
    // The old text has to enter the history before setText overwrites it.
    if (EditorHasText())
        RecordHistory();
    smmoSql->setText(QString::fromStdString(text));
    m_jobOffset = 0;
    m_jobEnd = 0;
    StartThread(text);
    return 1;
}

void TfraSql::ExecInline(const std::string &line)
{
    Debug(QStringLiteral("ExecInLine"));
    static const std::string kLoad = "{@LOAD ";
    // Lines of seven characters or fewer are turned away first: for a line of exactly seven, the
    // length computed below, 7 - 7 - 1, would wrap around to a huge unsigned value.
    if (line.size() <= kLoad.size() ||
        QString::fromStdString(line.substr(0, kLoad.size())).compare(QString::fromStdString(kLoad),
                                                                       Qt::CaseInsensitive) != 0)
        return;
    // Cuts out what stands between the prefix and the last character, which is taken to be the
    // closing brace. For "{@LOAD a.sql}" that is 13 - 7 - 1 = 5 characters, a.sql.
    const std::string file = line.substr(kLoad.size(), line.size() - kLoad.size() - 1);
    // A missing file causes a beep but does not end the method; whether a job follows depends on
    // InlineLoadCommand.
    if (!QFileInfo::exists(QString::fromStdString(file)))
        QApplication::beep();
    TSqlCommand command;
    // The prefix was compared without regard to case, so {@load x} is rewritten to {@LOAD x}
    // before it is passed on.
    if (InlineLoadCommand(line.substr(0, kLoad.size()) == kLoad ? line : kLoad + line.substr(kLoad.size()), command))
        ExecThread(command);
}

void TfraSql::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    Debug(QStringLiteral("+FrameResize"));
    const TSettingsDefinition *s = GlobalSettings();
    if (s && s->GridHeight > 0 && height() > 0) {
        const int total = spGrid->height();
        // GridHeight is a percentage of the frame's height, with 30 pixels as the least. At a
        // height of 800 and a setting of 40 the upper part gets 320, and a splitter 780 high
        // leaves 460 for the lower one.
        const int top = std::max(height() * s->GridHeight / 100, 30);
        // If the splitter is no higher than the upper part, the sizes stay as they are, since the
        // lower part would get nothing or a negative height.
        if (total > top)
            spGrid->setSizes({top, total - top});
    }
    Debug(QStringLiteral("-FrameResize"));
}

void TfraSql::actSQLExecuteExecute()
{
    Debug(QStringLiteral("actSQLExecuteExecute"));
    if (TVNTResultGrid *g = CurGrid()) {
        // A pending change in the grid is dealt with before the grid becomes read-only and the new
        // job empties it.
        g->CheckChange();
        g->SetReadOnly(true);
    }
    RecordHistory();
    m_jobOffset = 0;
    m_jobEnd = 0;
    StartThread(smmoSql->text().toStdString());
}

void TfraSql::actSQLExecSelectExecute()
{
    Debug(QStringLiteral("actSQLExecSelectExecute"));
    if (!EditorHasSelection())
        return;
    if (TVNTResultGrid *g = CurGrid()) {
        g->CheckChange();
        g->SetReadOnly(true);
    }
    RecordHistory();
    // Scintilla counts positions in bytes, not characters: in a UTF-8 text an umlaut before the
    // selection moves the start by two. The end is kept for this job as well, while whole-text
    // runs set it to 0.
    m_jobOffset = static_cast<int>(smmoSql->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART));
    m_jobEnd = static_cast<int>(smmoSql->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND));
    StartThread(smmoSql->selectedText().toStdString());
}

void TfraSql::actSaveToFileExecute()
{
    // The window's focus widget: a progress window shown meanwhile leaves it in place.
    QWidget *focus = window()->focusWidget();
    // The focus decides what is saved: the script if it lies in the editor, otherwise the content
    // of the current grid.
    if (focus && (focus == smmoSql || smmoSql->isAncestorOf(focus))) {
        const QString file = Prompter().SaveFileName(this, Txt(5097, "SQL-Skript speichern"),
                                                     UiText(69332),
                                                     QStringLiteral("sql"), ScriptFile);
        if (file.isEmpty())
            return;
        QString error;
        // The analyser's error mark selects no part to save.
        const std::pair<long, long> selection{long(smmoSql->SendScintilla(QsciScintilla::SCI_GETSELECTIONSTART)),
                                              long(smmoSql->SendScintilla(QsciScintilla::SCI_GETSELECTIONEND))};
        // A selection that matches the analyser's error mark counts as none, so the whole script
        // is written instead of the few marked characters.
        const bool whole = !smmoSql->hasSelectedText() || selection == m_analyseMark;
        if (!WriteScriptFile(file, whole ? smmoSql->text() : smmoSql->selectedText(), ScriptFormat, error,
                             m_debugger->ScriptParser())) {
            AddMessage(QStringLiteral("%1: %2").arg(file, error));
        } else if (whole) {
            // Saving a mere selection skips this: the script still counts as modified and keeps
            // its file name.
            smmoSql->setModified(false); // saved: the program's end need not ask for it
            ScriptFile = file;
        }
        return;
    }
    TVNTResultGrid *grid = CurGrid();
    if (!grid)
        return;
    const QString file = Prompter().SaveFileName(this, Txt(5099, "Selektionsdaten speichern"),
                                                 UiText(69333),
                                                 QStringLiteral("dat"), QString());
    if (file.isEmpty())
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = grid->SaveContentToFile(file, "\r\n", "|", true);
    // Restored before the message, and whether or not the save succeeded, because Qt stacks
    // override cursors and each one set needs its own restore.
    QApplication::restoreOverrideCursor();
    if (!ok)
        AddMessage(UiText(69355).arg(file));
}

void TfraSql::actRefreshExecute()
{
    Debug(QStringLiteral("actRefreshExecute"));
    TVNTResultGrid *g = CurGrid();
    const int i = g ? pcGrid->indexOf(g->parentWidget()) : -1;
    if (i >= 0 && !m_tabs[i]->Statement.empty()) {
        // A copy is needed: StartThread takes its text by reference and empties this very
        // Statement in PrepareResultTabs before it queues the job.
        const std::string stmt = m_tabs[i]->Statement;
        m_jobOffset = 0;
        m_jobEnd = 0;
        StartThread(stmt);
    }
}

void TfraSql::actSQLCheckExecute()
{
    Debug(QStringLiteral("actSQLCheckExecute"));
    Ref<IVNTConnection> conn = CurConnection();
    if (!conn)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Marks a direct operation on the connection for the time of the check. Both ways out below
    // must reset the flag and the cursor.
    m_directOp = true;
    // Thread jobs get isolation and explain through JobOptions; a direct check has to set them on
    // the connection itself.
    conn->SetIsolation(m_isoLevel);
    conn->SetExplain(m_explain);
    m_jobOffset = 0;
    m_jobEnd = 0;
    m_failedStarts.clear();
    m_directErrors.clear();
    if (m_isScript && m_debugger) {
        CheckScriptSyntax(*conn);
        // Pending events run while m_directOp is still set, so whatever they deliver is handled as
        // part of the check.
        QCoreApplication::processEvents();
        m_directOp = false;
        QApplication::restoreOverrideCursor();
        return;
    }
    // Errors queued before the check are passed over with -1. The returned count tells where this
    // check's own errors begin, which are claimed below with offset 0, the start of the editor's
    // text.
    const int queued = ClaimDirectErrors(0, -1);
    const int rc = conn->CheckSyntax(smmoSql->text().toStdString());
    // These three codes count as free of errors, here as in the checks of a selection and of a
    // script.
    if (rc == 0 || rc == 1 || rc == 100) {
        AddMessage(Txt(5006, "SQL-Anweisung ist fehlerfrei"));
    } else {
        // The queued error reaches the frame after the queue's delay: it is still
        // this frame's to mark when it comes.
        ClaimDirectErrors(queued, 0);
        QCoreApplication::processEvents();
    }
    m_directOp = false;
    QApplication::restoreOverrideCursor();
}

// Checks the selected text alone and reports success by the same codes as the full check. After
// any other code the pending events are run, so that messages already waiting can appear.
void TfraSql::actSQLCheckSelectExecute()
{
    Debug(QStringLiteral("actSQLCheckSelectExecute"));
    Ref<IVNTConnection> conn = CurConnection();
    if (!conn || !EditorHasSelection())
        return;
    conn->SetIsolation(m_isoLevel);
    conn->SetExplain(m_explain);
    const int rc = conn->CheckSyntax(smmoSql->selectedText().toStdString());
    if (rc == 0 || rc == 1 || rc == 100)
        AddMessage(Txt(5006, "SQL-Anweisung ist fehlerfrei"));
    else
        QCoreApplication::processEvents();
}

} // namespace vnt
