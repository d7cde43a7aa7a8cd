// Script mode of the SQL editor frame: the script is cut into statements by the
// connection's script parser (through the stepper), run statement by statement on
// the frame's SQL thread, and marked in the editor's gutter: breakpoints, the
// statement that runs next and the lines where statements start.
#include "workbench/VNTSqlFrame.h"

#include "core/VNTHandOver.h"
#include "core/interfaces/IVNTConnection.h"
#include "ui/Info.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTDebugger.h"
#include "workbench/VNTEditorSearch.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTSqlFrameShared.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QToolBar>

#include <utility>

namespace vnt {

namespace {

// Markers of the editor: the five gutter glyphs, then the three line colours.
// Bookmarks use 5..14 (VNTSqlFrameEditor.cpp).
constexpr int kGlyphMarker = 0;
// The glyphs GutterGlyph gives a line with a breakpoint (2, 3, 4).
constexpr long kBreakpointGlyphs = (1L << (kGlyphMarker + 2)) | (1L << (kGlyphMarker + 3)) | (1L << (kGlyphMarker + 4));
constexpr int kLineCurrent = 15, kLineBreak = 16, kLineOther = 17;
// Indicators that paint the text of the coloured lines.
constexpr int kIndicWhite = 8, kIndicHighlight = 9;
// The symbol margin that carries glyphs and bookmarks.
constexpr int kGlyphMargin = 1;

QPixmap GlyphPixmap(int glyph)
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    auto circle = [&](const QColor &c) {
        p.setPen(c.darker(150));
        p.setBrush(c);
        p.drawEllipse(QRectF(1.5, 1.5, 11, 11));
    };
    auto arrow = [&](const QColor &c) {
        QPainterPath path;
        path.moveTo(3, 3);
        path.lineTo(11, 7);
        path.lineTo(3, 11);
        path.closeSubpath();
        p.setPen(c.darker(160));
        p.setBrush(c);
        p.drawPath(path);
    };
    switch (glyph) {
    case 0: // a statement starts here
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 128, 0));
        p.drawEllipse(QRectF(5, 5, 4, 4));
        break;
    case 1: arrow(QColor(0, 160, 0)); break;
    case 2:
        circle(QColor(220, 0, 0));
        arrow(QColor(255, 230, 0));
        break;
    case 3: circle(QColor(220, 0, 0)); break;
    default: circle(QColor(128, 128, 128)); break;
    }
    return pm;
}

} // namespace

void TfraSql::BuildScriptActions()
{
    auto make = [this](const char *name, std::function<void()> slot) { return MakeAction(name, std::move(slot)); };
    actScript = make("actScript", [this] {
        // The check mark was toggled by the click: the mode follows it.
        SetIsScript(actScript->isChecked());
        actAnalyse->setEnabled(m_isScript);
        SetPermission();
    });
    actScript->setCheckable(true);
    actStart = make("actStart", [this] { actStartExecute(); });
    actPause = make("actPause", [this] { actPauseExecute(); });
    actStep = make("actStep", [this] { actStepExecute(false); });
    actStepOver = make("actStepOver", [this] { actStepExecute(true); });
    actAnalyse = make("actAnalyse", [this] { actAnalyseExecute(); });
    actAnalyse->setEnabled(false);
    // Beside the execute buttons, before the row buttons.
    tbSQL->insertActions(actUpdateDS, {actStart, actPause, actStep, actStepOver, actAnalyse});
    tbSQL->addAction(actScript);
}

void TfraSql::ScriptInit()
{
    ScriptDebuggerInit();
    ScriptMarksInit();
    ScriptEditorHooks();
}

// The stepper and what it asks of the frame.
void TfraSql::ScriptDebuggerInit()
{
    m_debugger = std::make_unique<TDebugger>();
    TDebugger &d = *m_debugger;
    d.OnBreakpointChange = [this](int line) {
        Debug(QStringLiteral("DebuggerBreakpointChange"));
        PaintGutterLines({line});
    };
    d.OnCurrentLineChange = [this] {
        Debug(QStringLiteral("DebuggerCurrentLineChange"));
        SetCurrentLine(m_debugger->IsRunning() ? -1 : m_debugger->CurrentLine());
    };
    d.OnExecLine = [this] { DebuggerExecLine(); };
    d.OnStateChange = [this](TDebugger::State s) { DebuggerStateChange(static_cast<int>(s)); };
    d.OnPosToLine = [this](int position) {
        return static_cast<int>(smmoSql->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, position)) + 1;
    };
    d.OnYield = [this] {
        QCoreApplication::processEvents();
        SetPermission();
        QCoreApplication::processEvents();
    };
    d.OnError = [this](const std::string &message, int position) { DebuggerError(message, position); };
    // The statements are read from the editor's own bytes: a long script is held once.
    d.OnScriptBytes = [this] {
        if (!smmoSql->isUtf8())
            return std::string_view();
        const auto length = static_cast<std::size_t>(smmoSql->SendScintilla(QsciScintilla::SCI_GETLENGTH));
        const auto *bytes =
            reinterpret_cast<const char *>(smmoSql->SendScintilla(QsciScintilla::SCI_GETCHARACTERPOINTER));
        return bytes ? std::string_view(bytes, length) : std::string_view();
    };
    // The pauses of a run keep the window going: a timer, not a sleep. A single step
    // keeps its short pause in place, so the next statement is marked when it returns.
    d.OnPause = [this](int ms, std::function<void()> then) {
        if (m_runState != rsRunning)
            return false;
        QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, then = std::move(then)] {
            then();
            // A statement that ended during the pause goes on from the statement marked now.
            if (std::exchange(m_idleInPause, false))
                ScriptThreadIdle();
        });
        return true;
    };
}

// The gutter's glyphs, the lines' backgrounds and the text indicators.
void TfraSql::ScriptMarksInit()
{
    for (int g = 0; g < 5; ++g)
        smmoSql->markerDefine(GlyphPixmap(g), kGlyphMarker + g);
    smmoSql->setMarginType(kGlyphMargin, QsciScintilla::SymbolMargin);
    smmoSql->setMarginWidth(kGlyphMargin, 16);
    smmoSql->setMarginMarkerMask(kGlyphMargin, (1 << kLineCurrent) - 1);
    smmoSql->setMarginSensitivity(0, true);
    smmoSql->setMarginSensitivity(kGlyphMargin, true);
    const QPalette pal = smmoSql->palette();
    smmoSql->markerDefine(QsciScintilla::Background, kLineCurrent);
    smmoSql->setMarkerBackgroundColor(pal.color(QPalette::Highlight), kLineCurrent);
    smmoSql->markerDefine(QsciScintilla::Background, kLineBreak);
    smmoSql->setMarkerBackgroundColor(QColor(255, 0, 0), kLineBreak);
    smmoSql->markerDefine(QsciScintilla::Background, kLineOther);
    smmoSql->setMarkerBackgroundColor(QColor(128, 128, 128), kLineOther);
    smmoSql->indicatorDefine(QsciScintilla::TextColorIndicator, kIndicWhite);
    smmoSql->setIndicatorForegroundColor(QColor(255, 255, 255), kIndicWhite);
    smmoSql->indicatorDefine(QsciScintilla::TextColorIndicator, kIndicHighlight);
    smmoSql->setIndicatorForegroundColor(pal.color(QPalette::HighlightedText), kIndicHighlight);
}

// The editor's clicks and changes that move or drop the breakpoints.
void TfraSql::ScriptEditorHooks()
{
    connect(smmoSql, &QsciScintilla::marginClicked, this, [this](int, int line, Qt::KeyboardModifiers) {
        if (m_isScript && m_debugger)
            m_debugger->ToggleBreakpoint(line + 1);
    });
    // A replace-all puts the lines' marks back itself: the breakpoints are where
    // their glyphs are then.
    SetMarksRestored(*smmoSql, [this] {
        if (!m_debugger)
            return;
        std::vector<int> lines;
        for (long line = long(smmoSql->SendScintilla(QsciScintilla::SCI_MARKERNEXT, 0L, kBreakpointGlyphs)); line >= 0;
             line = long(smmoSql->SendScintilla(QsciScintilla::SCI_MARKERNEXT, line + 1, kBreakpointGlyphs)))
            lines.push_back(int(line) + 1);
        m_debugger->SetBreakpoints(std::move(lines));
    });
    // Breakpoints stay on their lines while lines are inserted or deleted above them.
    // Statements read from the editor's bytes go with any change of them: their
    // places stand in the text that was parsed.
    connect(smmoSql, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char *, int, int linesAdded, int, int, int, int, int) {
                if ((type & (QsciScintilla::SC_MOD_INSERTTEXT | QsciScintilla::SC_MOD_DELETETEXT)) && m_debugger &&
                    m_debugger->ReadsScriptBytes())
                    m_debugger->Clear();
                if (linesAdded != 0)
                    EditorLinesChanged(position, type, linesAdded);
            });
}

// ---------------------------------------------------------------- mode and conditions

void TfraSql::SetIsScript(bool on)
{
    if (on != m_isScript) {
        m_isScript = on;
        m_scriptMode = on;
        if (!on) {
            m_debugger->Clear();
            PaintGutterGlyphs();
        }
        SetPermission();
        if (OnRefreshTabCaption)
            OnRefreshTabCaption();
    }
    actScript->setChecked(m_isScript);
}

void TfraSql::SetRunState(TRunState state)
{
    m_runState = state;
    m_scriptBusy = m_isScript && state != rsStopped;
}

bool TfraSql::ScriptBusy() const
{
    return m_isScript && m_debugger && m_runState != rsStopped;
}

bool TfraSql::CanStart() const
{
    return m_isScript && m_debugger && m_debugger->CanRun() && m_runState != rsRunning;
}

bool TfraSql::CanPause() const
{
    return m_isScript && m_debugger && m_runState == rsRunning;
}

bool TfraSql::CanStep() const
{
    return m_isScript && m_debugger && m_debugger->CanStep() && m_runState != rsRunning;
}

bool TfraSql::CanStepOver() const
{
    return CanStep();
}

bool TfraSql::CanStop() const
{
    return m_isScript && m_debugger && m_runState != rsStopped;
}

bool TfraSql::CanBreakpoint() const
{
    return m_isScript && m_debugger;
}

bool TfraSql::CanAnalyse() const
{
    return m_debugger && actAnalyse->isEnabled();
}

void TfraSql::ScriptStart()
{
    RunEnabled(actStart, QStringLiteral("ScriptStart"));
}

void TfraSql::ScriptPause()
{
    RunEnabled(actPause, QStringLiteral("ScriptPause"));
}

void TfraSql::ScriptStep()
{
    RunEnabled(actStep, QStringLiteral("ScriptStep"));
}

void TfraSql::ScriptStepOver()
{
    RunEnabled(actStepOver, QStringLiteral("ScriptStepOver"));
}

void TfraSql::ScriptAnalyse()
{
    RunEnabled(actAnalyse, QStringLiteral("ScriptAnalyse"));
}

void TfraSql::RunEnabled(QAction *action, const QString &name)
{
    Debug(name);
    SetPermission();
    if (action->isEnabled())
        action->trigger();
}

void TfraSql::ScriptStop()
{
    Debug(QStringLiteral("ScriptStop"));
    SetRunState(rsStopped);
    m_debugger->Stop();
    SetCurrentLine(-1);
    SetPermission();
}

void TfraSql::ToggleBreakpoint()
{
    if (!CanBreakpoint())
        return;
    int line = 0, index = 0;
    smmoSql->getCursorPosition(&line, &index);
    m_debugger->ToggleBreakpoint(line + 1);
}

// ---------------------------------------------------------------- analysis

bool TfraSql::ParseScript()
{
    Debug(QStringLiteral("ParseScript"));
    // The owner's current definition brings the connection's script splitter.
    CurDefinition();
    m_analyseCancel = false;
    m_analyseMark = {-1, -1};
    m_directOp = true;
    SetLocked(true);
    // The progress window takes the focus while it shows; it comes back afterwards.
    QPointer<QWidget> focus = QApplication::focusWidget();
    InfoShow(this, Txt(5124, "Analysiere Skript"), [this](QObject *) { CancelAnalyse(); });
    bool ok = false;
    try {
        // The editor's own UTF-8 bytes, read in place while the locked editor cannot
        // change them (the progress lets the window go on); the statements are read
        // from there later. Otherwise a copy (text() would make them a QString and
        // then bytes again: twice the script's time and memory).
        const std::string_view bytes = m_debugger->OnScriptBytes();
        const bool inPlace = !bytes.empty() && smmoSql->isReadOnly();
        std::string copy;
        if (!inPlace)
            copy = bytes.empty() ? smmoSql->text().toStdString() : std::string(bytes);
        ok = m_debugger->ParseScript(inPlace ? bytes : std::string_view(copy),
                                     [this](bool &cancel, std::intptr_t, int percent) {
                                         QCoreApplication::processEvents();
                                         cancel = m_analyseCancel;
                                         InfoAktPos(static_cast<unsigned char>(std::clamp(percent, 0, 100)));
                                     },
                                     inPlace);
        if (ok)
            actAnalyse->setEnabled(false);
    } catch (...) {
        ok = false;
    }
    PaintGutterGlyphs();
    InfoClose();
    if (focus) {
        focus->activateWindow();
        focus->setFocus();
    }
    SetLocked(false);
    m_directOp = false;
    return ok;
}

void TfraSql::actAnalyseExecute()
{
    ParseScript();
    SetPermission();
}

void TfraSql::DebuggerError(const std::string &message, int position)
{
    Prompter().MessageDlg(this, QString::fromStdString(message), TMsgDlgType::mtError, mbOK, mbOK);
    const long length = static_cast<long>(smmoSql->SendScintilla(QsciScintilla::SCI_GETLENGTH));
    // The splitter's position is an offset from 0: the mark starts on the character it names.
    const long start = std::clamp<long>(position, 0, length);
    m_analyseMark = {start, std::min(start + 5, length)};
    smmoSql->SendScintilla(QsciScintilla::SCI_SETSEL, m_analyseMark.first, m_analyseMark.second);
}

// ---------------------------------------------------------------- running

void TfraSql::LockRun(bool on)
{
    // A run holds one lock however often it is started and paused.
    if (on == m_runLocked)
        return;
    m_runLocked = on;
    SetLocked(on);
}

void TfraSql::PrepareScriptRun()
{
    if (m_debugger->IsStopped()) {
        RecordHistory();
        DisableGridEditing();
        // A new run: its statements' failures are counted and marked from here on.
        ClearJobStatus(QStringLiteral("0 ") + Txt(5001, "Sätze gelesen"));
        m_failedStarts.clear();
        m_runMarked = false;
        m_scriptRunGoesOn = false;
    }
}

void TfraSql::actStartExecute()
{
    Debug(QStringLiteral("actStartExecute"));
    if (!CanStart())
        return;
    if (m_debugger->IsStopped())
        CurDefinition();
    PrepareScriptRun();
    if (actAnalyse->isEnabled() && !ParseScript())
        return;
    if (m_debugger->GetScriptCount() == 0)
        return;
    SetRunState(rsRunning);
    LockRun(true);
    if (TVNTResultGrid *g = CurGrid())
        g->Clear();
    m_debugger->Step();
    // The following statement goes to the thread at once: it is marked now.
    m_debugger->FinishStep();
    if (m_runState != rsRunning)
        return; // the script ended meanwhile
    if (m_debugger->CurrentLineIsBreakpoint())
        actPauseExecute();
    else
        m_debugger->Step();
    SetPermission();
}

void TfraSql::actPauseExecute()
{
    Debug(QStringLiteral("actPauseExecute"));
    m_debugger->Pause();
    SetRunState(rsPaused);
    SetPermission();
}

void TfraSql::actStepExecute(bool skip)
{
    Debug(skip ? QStringLiteral("actStepOverExecute") : QStringLiteral("actStepExecute"));
    if (!CanStep())
        return;
    if (m_debugger->IsStopped())
        CurDefinition();
    PrepareScriptRun();
    if (actAnalyse->isEnabled() && !ParseScript())
        return;
    if (m_debugger->GetScriptCount() == 0)
        return;
    SetRunState(rsPaused);
    m_debugger->Step(skip);
    SetPermission();
}

void TfraSql::ScriptThreadIdle()
{
    // The SQL thread finished a statement of the script.
    if (!m_isScript || m_debugger->IsStopped() || m_runState != rsRunning)
        return;
    // The step that ran it is still in its pause: decided once the next statement is marked.
    if (m_debugger->StepPending()) {
        m_idleInPause = true;
        return;
    }
    if (m_debugger->CurrentLineIsBreakpoint())
        actPauseExecute();
    else
        PostQueued(this, [this] { WMNextStep(); });
}

void TfraSql::WMNextStep()
{
    Debug(QStringLiteral("WMNextStep"));
    // 50 ms before the next step, with the window going on meanwhile.
    const unsigned serial = m_debugger ? m_debugger->StepSerial() : 0;
    QTimer::singleShot(50, Qt::PreciseTimer, this, [this, serial] {
        // A pause asked for after this step was queued holds; a step taken meanwhile
        // (a pause and a start) was this one.
        if (m_debugger && !m_debugger->IsStopped() && m_runState == rsRunning && m_debugger->StepSerial() == serial)
            m_debugger->Step();
    });
}

void TfraSql::DebuggerExecLine()
{
    Debug(QStringLiteral("DebuggerExecLine"));
    const std::string s = GetDebugLine();
    if (s.empty())
        return;
    if (TDebugger::IsInline(s)) {
        QCoreApplication::processEvents();
        const auto b = s.find_first_not_of(" \t\r\n");
        const auto e = s.find_last_not_of(" \t\r\n");
        ExecInline(s.substr(b, e - b + 1));
        return;
    }
    // Error marks count from the first line of the statement run last.
    const int line = m_debugger->CurrentLine();
    m_jobOffset = line > 0 ? static_cast<int>(smmoSql->positionFromLineIndex(line - 1, 0)) : 0;
    m_jobEnd = 0;
    // The statements after the run's first belong to its session: lost, the run stops.
    StartThread(s, false, -1, true, !IsLastLine(), std::exchange(m_scriptRunGoesOn, true));
}

std::string TfraSql::GetDebugLine() const
{
    return m_debugger ? m_debugger->GetLineStatement(m_debugger->CurrentLine()) : std::string();
}

bool TfraSql::IsLastLine() const
{
    if (!m_debugger)
        return true;
    const int first = m_debugger->CurrentLine();
    const int count = m_debugger->GetLineCount(first);
    if (count <= 0)
        return true;
    // Trailing blank lines do not count.
    int last = smmoSql->lines();
    while (last > 0 && smmoSql->text(last - 1).trimmed().isEmpty())
        --last;
    return first + count - 1 >= last;
}

void TfraSql::SetCurrentLine(int line)
{
    Debug(QStringLiteral("SetCurrentLine"));
    if (line != m_currentLine) {
        m_currentLine = line;
        int caretLine = 0, index = 0;
        smmoSql->getCursorPosition(&caretLine, &index);
        // A running script's failure, once marked, stays marked as a normal run's
        // does: the caret no longer follows the statements.
        const bool keepMark = m_runState == rsRunning && m_runMarked && smmoSql->hasSelectedText();
        if (line > 0 && line - 1 != caretLine && !keepMark)
            smmoSql->setCursorPosition(line - 1, 0);
        if (line > 0)
            smmoSql->ensureLineVisible(line - 1);
        PaintGutterLines({m_gutterCurrent, m_debugger->CurrentLine()});
    }
    if (line == -1)
        LockRun(false);
}

void TfraSql::DebuggerStateChange(int state)
{
    Debug(QStringLiteral("DebuggerStateChange"));
    if (state != TDebugger::dsStopped)
        return;
    SetRunState(rsStopped);
    SetPermission();
    PaintGutterGlyphs();
    LockRun(false);
}

// ---------------------------------------------------------------- gutter

void TfraSql::EditorLinesChanged(int position, int type, int linesAdded)
{
    if (!m_debugger || m_debugger->Breakpoints().empty())
        return;
    const long pos = position;
    const int line = static_cast<int>(smmoSql->SendScintilla(QsciScintilla::SCI_LINEFROMPOSITION, pos));
    const long lineStart = smmoSql->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line);
    // Text that starts inside a line leaves that line where it is: the change
    // begins with the line after it.
    const int first = line + 1 + (pos > lineStart ? 1 : 0);
    if ((type & QsciScintilla::SC_MOD_INSERTTEXT) && linesAdded > 0)
        m_debugger->LineInserted(first, linesAdded);
    else if ((type & QsciScintilla::SC_MOD_DELETETEXT) && linesAdded < 0)
        m_debugger->LineDeleted(first, -linesAdded);
    PaintGutterGlyphs();
}

int TfraSql::GutterGlyph(int line) const
{
    const int info = m_debugger ? m_debugger->GetLineInfos(line) : 0;
    const bool cur = info & TDebugger::liCurrent, bp = info & TDebugger::liBreakpoint,
               exe = info & TDebugger::liStatement;
    if (cur && bp)
        return 2;
    if (cur)
        return 1;
    if (exe && bp)
        return 3;
    if (exe)
        return 0;
    if (bp)
        return 4;
    return -1;
}

void TfraSql::PaintGutterGlyphs()
{
    if (!m_debugger)
        return;
    for (int m : {kGlyphMarker, kGlyphMarker + 1, kGlyphMarker + 2, kGlyphMarker + 3, kGlyphMarker + 4, kLineCurrent,
                  kLineBreak, kLineOther})
        smmoSql->markerDeleteAll(m);
    const int lines = smmoSql->lines();
    const int lastIndex = lines > 0 ? smmoSql->text(lines - 1).size() : 0;
    smmoSql->clearIndicatorRange(0, 0, std::max(lines - 1, 0), lastIndex, kIndicWhite);
    smmoSql->clearIndicatorRange(0, 0, std::max(lines - 1, 0), lastIndex, kIndicHighlight);
    // The lines that carry anything: statement starts, breakpoints and the current line.
    // The statements' lines come in order: only the few others are sorted in.
    const int count = m_debugger->GetScriptCount();
    const std::vector<int> &breakpoints = m_debugger->Breakpoints();
    std::vector<int> marked;
    marked.reserve(std::size_t(std::max(count, 0)) + breakpoints.size() + 1);
    for (int i = 0; i < count; ++i)
        marked.push_back(m_debugger->GetDebugLine(i));
    const auto statements = std::ptrdiff_t(marked.size());
    marked.insert(marked.end(), breakpoints.begin(), breakpoints.end());
    marked.push_back(m_debugger->CurrentLine());
    if (std::is_sorted(marked.begin(), marked.begin() + statements)) {
        std::sort(marked.begin() + statements, marked.end());
        std::inplace_merge(marked.begin(), marked.begin() + statements, marked.end());
    } else {
        std::sort(marked.begin(), marked.end());
    }
    marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
    for (int line : marked)
        PaintGutterLine(line, lines);
    m_gutterCurrent = m_debugger->CurrentLine();
    m_gutterScript = m_isScript;
}

// Only the lines whose marks may have changed: a full paint costs as much as the
// script has statements, and a breakpoint or a step changes one or two lines.
void TfraSql::PaintGutterLines(std::initializer_list<int> changed)
{
    if (!m_debugger)
        return;
    if (m_gutterScript != m_isScript) {
        PaintGutterGlyphs();
        return;
    }
    const int lines = smmoSql->lines();
    for (int line : changed) {
        if (line < 1 || line > lines)
            continue;
        for (int m : {kGlyphMarker, kGlyphMarker + 1, kGlyphMarker + 2, kGlyphMarker + 3, kGlyphMarker + 4,
                      kLineCurrent, kLineBreak, kLineOther})
            smmoSql->markerDelete(line - 1, m);
        const int length = smmoSql->text(line - 1).size();
        smmoSql->clearIndicatorRange(line - 1, 0, line - 1, length, kIndicWhite);
        smmoSql->clearIndicatorRange(line - 1, 0, line - 1, length, kIndicHighlight);
        PaintGutterLine(line, lines);
    }
    m_gutterCurrent = m_debugger->CurrentLine();
}

void TfraSql::PaintGutterLine(int line, int lines)
{
    if (line < 1 || line > lines)
        return;
    const int glyph = GutterGlyph(line);
    if (glyph >= 0)
        smmoSql->markerAdd(line - 1, kGlyphMarker + glyph);
    if (!m_isScript)
        return;
    const int info = m_debugger->GetLineInfos(line);
    int colour = -1, indicator = -1;
    if (info & TDebugger::liCurrent)
        colour = kLineCurrent, indicator = kIndicHighlight;
    else if ((info & TDebugger::liBreakpoint) && (info & TDebugger::liStatement))
        colour = kLineBreak, indicator = kIndicWhite;
    else if (info & TDebugger::liBreakpoint)
        colour = kLineOther, indicator = kIndicWhite;
    if (colour < 0)
        return;
    smmoSql->markerAdd(line - 1, colour);
    smmoSql->fillIndicatorRange(line - 1, 0, line - 1, smmoSql->text(line - 1).size(), indicator);
}

// ---------------------------------------------------------------- syntax check of a script

bool TfraSql::CheckScriptSyntax(IVNTConnection &conn)
{
    if (actAnalyse->isEnabled() && !ParseScript())
        return false;
    bool clean = true;
    int queued = ClaimDirectErrors(0, -1);
    for (int i = 0; i < m_debugger->GetScriptCount(); ++i) {
        const std::string s = m_debugger->GetScripts(i);
        if (TDebugger::IsInline(s.substr(std::min(s.find_first_not_of(" \t\r\n"), s.size()))))
            continue;
        // An error the check reports is marked from the statement's first line.
        const int first = m_debugger->GetDebugLine(i);
        m_jobOffset = first > 0 ? static_cast<int>(smmoSql->positionFromLineIndex(first - 1, 0)) : 0;
        m_jobEnd = 0;
        // What others queued meanwhile (the question below waits in an event loop) is not this check's.
        queued = ClaimDirectErrors(queued, -1);
        const int rc = conn.CheckSyntax(s);
        if (rc == 0 || rc == 1 || rc == 100)
            continue;
        clean = false;
        std::string error;
        conn.GetErrorText(error);
        AddMessage(QString::fromStdString(error));
        QString question = Txt(5008, "Es ist ein Fehler aufgetreten:\\n%s\\nFortfahren?");
        question.replace(QStringLiteral("\\n"), QStringLiteral("\n")).replace(QStringLiteral("%s"),
                                                                              QString::fromStdString(error));
        queued = ClaimDirectErrors(queued, m_jobOffset);
        if (Prompter().MessageDlg(this, question, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbYes) != mrYes)
            return false;
        smmoSql->SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION,
                               smmoSql->SendScintilla(QsciScintilla::SCI_GETCURRENTPOS));
        clean = true;
    }
    if (clean)
        AddMessage(Txt(5006, "SQL-Anweisung ist fehlerfrei"));
    return clean;
}

} // namespace vnt
