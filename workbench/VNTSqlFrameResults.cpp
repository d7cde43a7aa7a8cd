/*
 * Places the result sets of a job in a fixed row of tabs and carries finished statements on to the
 * listeners that follow created, dropped and renamed objects. A tab is taken by making it visible
 * and given back by hiding it, and one index leads to its page in pcGrid, its grid in vg and its
 * state in m_tabs. ThreadNextData assigns a tab while a set is being fetched, and WMGridEndUpdate
 * closes the open updates when the rows are in. ParseStmt feeds a background tracker whose records
 * return through ThParseEvent and leave as node callbacks. Generation counters make messages of a
 * replaced thread or tracker fall away.
 */
#include "workbench/VNTSqlFrame.h"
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

// ---------------------------------------------------------------- result tabs (GUI)

TVNTResultGrid *TfraSql::CurGrid() const
{
    const int i = pcGrid->currentIndex();
    return i >= 0 && i < GridCount && pcGrid->isTabVisible(i) ? vg[i] : nullptr;
}

// Takes the lowest hidden tab, so tabs released by an earlier job are reused from the left. When
// none is hidden the result is null and tabIndex keeps the caller's value.
TVNTResultGrid *TfraSql::NewGrid(int &tabIndex)
{
    for (int i = 0; i < GridCount; ++i) {
        if (!pcGrid->isTabVisible(i)) {
            pcGrid->setTabVisible(i, true);
            InitVG(MakeGrid(i));
            tabIndex = i;
            return vg[i];
        }
    }
    return nullptr;
}

int TfraSql::VisibleGrids() const
{
    int n = 0;
    for (int i = 0; i < GridCount; ++i)
        n += pcGrid->isTabVisible(i) ? 1 : 0;
    return n;
}

// The grid number counts from 1, as ThreadNextData returns it; 0, a number out of range or a tab
// that was never taken gives an empty string.
QString TfraSql::GridStatement(int grid) const
{
    return grid >= 1 && grid <= GridCount && m_tabs[grid - 1] ? QString::fromStdString(m_tabs[grid - 1]->Statement)
                                                              : QString();
}

void TfraSql::InitVG(TVNTResultGrid *grid)
{
    grid->SetLinesCaption(QString::fromStdString(m_rowCaption));
    // A viewport without a width yet is measured by the page control instead.
    const int width = grid->viewport()->width() > 0 ? grid->viewport()->width() : pcGrid->width();
    // One 64 pixel column is set aside before dividing: 640 pixels give (640 - 64) / 64 = 9, while
    // 100 pixels give 0, which is raised to 1.
    grid->Model()->InitFields(std::max((width - 64) / 64, 1), 100);
    grid->SetReadOnly(true);
    grid->viewport()->update();
}

void TfraSql::InitGrid(int index, const std::string &statement, const std::string &database)
{
    // Rows still on their way for this grid belong to the result before.
    m_feed->Flush();
    TResultTab &tab = *m_tabs[index];
    QString hint = QString::fromStdString(statement);
    // The tooltip is a flattened copy, in which a CR LF pair becomes two blanks; BeginResult below
    // still gets the statement with its line breaks.
    hint.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    pcGrid->setTabToolTip(index, hint);
    tab.BeginResult(statement, database);
}

// Returns the one-based number of the tab that takes the coming set, or 0 when no tab is left. A
// call from an older thread generation, or in a state other than Fetching, gets its grid number
// back unchanged and touches no tab.
int TfraSql::ThreadNextData(int gen, TSqlState state, const std::string &statement, const std::string &database,
                            int grid)
{
    if (gen != m_gen || state != TSqlState::Fetching)
        return grid;
    if (TVNTResultGrid *cur = CurGrid()) {
        const int i = pcGrid->indexOf(cur->parentWidget());
        // PrepareResultTabs empties Statement and selects tab 1, so the first set of a job lands
        // there and later sets go on to NewGrid.
        if (m_tabs[i]->Statement.empty()) {
            // An empty Statement marks a tab as free, so a set without text is given a single
            // blank; otherwise the next set would take the same tab again.
            InitGrid(i, statement.empty() ? std::string(" ") : statement, database);
            return i + 1;
        }
    }
    int index = 0;
    if (!NewGrid(index))
        return 0; // all twenty taken: the set's rows are dropped
    InitGrid(index, statement.empty() ? std::string(" ") : statement, database);
    return index + 1;
}

void TfraSql::WMGridEndUpdate(int)
{
    // Rows still waiting in the feed must reach their grids before the updates are closed below.
    m_feed->Flush();
    for (int i = 0; i < GridCount; ++i) {
        if (!pcGrid->isTabVisible(i))
            continue;
        // InUpdate pairs one EndUpdate with an open update; clearing it keeps a second call of
        // this method from ending the update twice.
        if (m_tabs[i]->InUpdate) {
            vg[i]->EndUpdate();
            m_tabs[i]->InUpdate = false;
        }
        pcGrid->setCurrentIndex(i);
        vg[i]->viewport()->update();
    }
    pcGrid->setCurrentIndex(0);
    DecideGridEditing();
}

void TfraSql::WMDataFetched()
{
    // Reset before the list is drained, not after: a text added between the last look at the list
    // and a later reset would still find the flag set.
    m_statusPosted = false;
    for (;;) {
        // Reading entry 0 and deleting it is one step: the worker may add meanwhile.
        std::string text;
        m_status.LockList();
        const bool any = m_status.Count() > 0;
        if (any) {
            text = m_status.Get(0);
            m_status.Delete(0);
        }
        m_status.UnlockList();
        if (!any)
            break;
        // The label is written outside the lock, so the worker is held up just for the removal of
        // one entry. With several entries waiting, the last one stays on view.
        lblInfo->setText(QString::fromStdString(text));
    }
}

// With explain on, the plan is read at once. Otherwise the method looks again every 500 ms until
// the thread is idle or ending, and then moves the focus. Each repeat goes through the whole
// method, so explain switched on meanwhile takes effect. The timer is bound to the frame and does
// not fire once the frame is gone.
void TfraSql::WMCheckExplain()
{
    if (m_explain && m_def && m_conn) {
        ReadExplain();
        return;
    }
    // The focus goes to the result when the thread is idle again.
    QTimer::singleShot(500, this, [this] {
        const int s = LastThreadState();
        if (s != kStateIdle && s != kStateEnding) {
            WMCheckExplain();
            return;
        }
        TVNTResultGrid *g = CurGrid();
        // A grid gets the focus if it is showing and its first row holds data; a first row that is
        // merely the one for new input does not count.
        if (g && g->Model()->RowCountData() > 0 && !g->Model()->IsNewRow(1) && g->isVisible())
            g->setFocus();
        else
            CheckFocus();
    });
}

void TfraSql::ThreadEnded(int gen)
{
    if (gen != m_gen || !m_thread)
        return;
    // The thread ended by itself (its connect failed): the next job makes a new one.
    DropThread();
    SetLocked(false);
}

// ---------------------------------------------------------------- DDL tracking

void TfraSql::DoAddNode(int level, const std::string &defName, const std::string &database, const std::string &owner,
                        const std::string &name, int objType, int objId)
{
    // The four names leave in reverse order: object, owner, database, definition. All are strings,
    // so a swapped pair would compile without complaint. The three methods below follow the same
    // pattern.
    if (OnAddNode)
        OnAddNode(level, false, objId, objType, name, owner, database, defName);
}

void TfraSql::DoDropNode(int level, const std::string &defName, const std::string &database,
                         const std::string &owner, const std::string &name, int objType, int objId)
{
    if (OnDropNode)
        OnDropNode(level, false, objId, objType, name, owner, database, defName);
}

void TfraSql::DoRenNode(int level, const std::string &defName, const std::string &database, const std::string &owner,
                        const std::string &name, int objType, int objId)
{
    if (OnRenNode)
        OnRenNode(level, false, objId, objType, name, owner, database, defName);
}

void TfraSql::DoSelNode(int level, const std::string &defName, const std::string &database, const std::string &owner,
                        const std::string &name, int objType, int objId)
{
    if (OnSelNode)
        OnSelNode(level, false, objId, objType, name, owner, database, defName);
}

// Passes a statement of a tracked kind to the tracker, which is created on the first such
// statement and kept until StopTracker. Without a connection nothing is recorded.
void TfraSql::ParseStmt(int kind, const std::string &text, int rows)
{
    Debug(QStringLiteral("ParseStmt"));
    if (!IsTrackedKind(kind))
        return;
    Ref<IVNTConnection> conn = CurConnection();
    if (!conn)
        return;
    if (!m_tracker) {
        // The tracker's callback carries this number by value, so its records can be told from
        // those of a later tracker.
        const int gen = ++m_trackerGen;
        // The tracker analyses on clones of the frame's connection.
        auto source = [conn](IVNTDefinition *) {
            Ref<IVNTConnection> clone;
            conn->CloneConnection(clone);
            return clone;
        };
        m_tracker = std::make_unique<TParseThread>(
            [this, gen](const TParseRec &r) {
                // The generation is compared when the posted call runs, not when it is posted. A
                // record already under way when StopTracker is called is therefore dropped on
                // arrival.
                post([this, gen, r] {
                    if (gen == m_trackerGen)
                        ThParseEvent(r);
                });
            },
            source);
        m_tracker->Start();
    }
    m_tracker->AddStmt(conn->GetDefinition(), m_curDb, text, kind, rows);
}

// Turns a tracker record into one node callback. Kinds 1 to 24 form eight groups of three, where
// the group selects the type and the place within it selects add, drop or rename. Kind 5, for
// example, gives (5 - 1) / 3 = 1, hence type 3, and (5 - 1) % 3 = 1, hence DoDropNode, at level 4.
void TfraSql::ThParseEvent(const TParseRec &r)
{
    Debug(QStringLiteral("ThParseEvent"));
    int level = 4, type = 0;
    void (TfraSql::*raise)(int, const std::string &, const std::string &, const std::string &, const std::string &,
                           int, int) = nullptr;
    static void (TfraSql::*const kByStep[3])(int, const std::string &, const std::string &, const std::string &,
                                              const std::string &, int, int) = {&TfraSql::DoAddNode,
                                                                                &TfraSql::DoDropNode,
                                                                                &TfraSql::DoRenNode};
    static const int kTypes[8] = {15, 3, 5, 9, 13, 1, 7, 11};
    // The upper limit matches the table: kind 24 gives index 7, its last entry. A further group
    // needs both a new entry and a higher limit.
    if (r.Kind >= 1 && r.Kind <= 24) {
        level = r.Kind <= 3 ? 2 : 4;
        type = kTypes[(r.Kind - 1) / 3];
        raise = kByStep[(r.Kind - 1) % 3];
    } else if (r.Kind == 35) {
        level = 2, type = 15, raise = &TfraSql::DoSelNode;
    } else if (r.Kind == 36 || r.Kind == 37) {
        type = 18, raise = r.Kind == 36 ? &TfraSql::DoAddNode : &TfraSql::DoDropNode;
    } else {
        // Leaving here for other kinds guarantees that raise is set when it is called below.
        return;
    }
    (this->*raise)(level, r.ServerName, r.Database, r.SecondName, r.ObjectName, type, r.ObjectId);
}

// A tracker that was never started, or has been stopped, counts as idle.
bool TfraSql::TrackerIdle() const
{
    return !m_tracker || m_tracker->Idle();
}

void TfraSql::StopTracker()
{
    if (!m_tracker)
        return;
    // Records still on their way belong to the tracker that is gone.
    ++m_trackerGen;
    // After the reset the next tracked statement builds a new tracker, whose clones come from the
    // connection current at that time.
    m_tracker->Kill();
    m_tracker.reset();
}

void TfraSql::WMShowBinLog()
{
    Ref<IVNTConnection> conn = CurConnection();
    // The first entry of the dump result is used as the file name, so an empty result ends here.
    if (!conn || !m_dumpResult || m_dumpResult->Count() == 0)
        return;
    const QString file = QString::fromStdString((*m_dumpResult)[0]);
    TfrmExplain *w = ExplainWindow(nullptr);
    w->SetConn(conn);
    if (m_mySql) {
        w->setWindowTitle(Txt(4116, "Binär-Logdatei anzeigen"));
        // The MySQL engine writes the dump on this computer, whatever the server's host.
        QFile f(file);
        if (f.open(QIODevice::ReadOnly))
            w->LoadText(QString::fromUtf8(f.readAll()));
        // Closed before the removal, since some platforms refuse to delete an open file. The
        // removal is attempted even if the file could not be opened.
        f.close();
        QFile::remove(file);
    } else {
        // Read from the server's host and removed there.
        w->LoadFile(file);
    }
    w->show();
    w->update();
}

} // namespace vnt
