/*
 * Steps through a script statement by statement and tells its owner through callbacks what to
 * execute and which line to mark. ParseScript fills the records and either takes the statements'
 * texts from the parser or leaves them to be read through OnScriptBytes; text() hides that
 * difference from the getters. State changes go through m_requested and changeState, which fires
 * the events, while markNext moves the position on and stops past the last record. Breakpoints are
 * a separate sorted list of editor lines that a new parse leaves alone. ParseScript needs a parser
 * to be set first.
 */
#include "workbench/VNTDebugger.h"

#include "core/VNTListError.h"
#include "core/VNTScriptParser.h"
#include "core/interfaces/IVNTLanguage.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace vnt {

void TDebugList::check(int i) const
{
    if (i < 0 || i >= Count())
        throw EListError(ListErrorText(SListIndexError, i));
}

void TDebugList::Add(const TDebugRecord &r)
{
    if (Count() >= MaxListSize)
        throw EListError(ListErrorText(SListCapacityError, Count() + 1));
    // Equal start lines still count as ordered. A smaller one turns lookups into a walk until
    // Clear or SetCount settles the flag anew.
    if (!m_items.empty() && r.StartLine < m_items.back().StartLine)
        m_ordered = false;
    m_items.push_back(r);
}

TDebugRecord TDebugList::Get(int i) const
{
    check(i);
    return m_items[static_cast<std::size_t>(i)];
}

void TDebugList::Delete(int i)
{
    check(i);
    m_items.erase(m_items.begin() + i);
}

int TDebugList::IndexOfLine(int line) const
{
    if (m_ordered) {
        const auto it = std::lower_bound(m_items.begin(), m_items.end(), line,
                                         [](const TDebugRecord &r, int l) { return r.StartLine < l; });
        return it != m_items.end() && it->StartLine == line ? static_cast<int>(it - m_items.begin()) : -1;
    }
    for (int i = 0; i < Count(); ++i)
        if (m_items[static_cast<std::size_t>(i)].StartLine == line)
            return i;
    return -1;
}

void TDebugList::SetCapacity(int n)
{
    if (n < Count() || n > MaxListSize)
        throw EListError(ListErrorText(SListCapacityError, n));
    m_items.reserve(static_cast<std::size_t>(n));
}

void TDebugList::SetCount(int n)
{
    if (n < 0 || n > MaxListSize)
        throw EListError(ListErrorText(SListCountError, n));
    m_items.resize(static_cast<std::size_t>(n));
    m_ordered = std::is_sorted(m_items.begin(), m_items.end(),
                               [](const TDebugRecord &a, const TDebugRecord &b) { return a.StartLine < b.StartLine; });
}

// ---------------------------------------------------------------------------

bool TDebugger::ParseScript(std::string_view text, TVNTProgressEvent progress, bool fromScriptBytes)
{
    m_stepPending = false;
    m_fromBytes = false;
    m_list.Clear();
    std::string().swap(m_texts);
    std::vector<std::pair<std::size_t, std::size_t>>().swap(m_places);
    if (!m_parser)
        return false;
    auto previous = m_parser->OnPosToLine;
    m_parser->OnPosToLine = [this](TScriptParser *, int offset) { return OnPosToLine ? OnPosToLine(offset) : 0; };
    m_parser->Clear();
    bool cancelled = false;
    TVNTProgressEvent watch;
    // The parser's false result does not tell a cancel from a syntax error, so the wrapper
    // remembers whether the callback ever asked to cancel.
    if (progress)
        watch = [&](bool &cancel, std::intptr_t tag, int percent) {
            progress(cancel, tag, percent);
            cancelled = cancelled || cancel;
        };
    // The editor holds the script: the parser keeps only the statements' places.
    struct Held {
        TScriptParser &parser;
        // Runs on every way out, exceptions included, so the shared parser goes back to holding
        // its script for the next user.
        ~Held() { parser.HoldsScript = true; }
    } held{*m_parser};
    m_parser->HoldsScript = !(fromScriptBytes && OnScriptBytes);
    const bool ok = m_parser->ParseScript(text, 0, watch, 0);
    m_parser->OnPosToLine = previous;
    // Tested before the parse result, so a cancelled run ends without OnError.
    if (cancelled) {
        m_parser->Clear();
        return false;
    }
    if (!ok) {
        std::string format;
        try {
            format = LocText(24000);
        } catch (...) {
        }
        if (format.empty())
            format = "Der Parser konnte die aktuelle SQL-Anweisung an Position %d nicht untersuchen.";
        // A translated text is data: its placeholder is replaced, never read as a format.
        const std::string text = ListErrorText(format, m_parser->ErrorOffset);
        if (OnError)
            OnError(text, m_parser->ErrorOffset);
        return false;
    }
    // The records below are joined from parallel lists by index, so lists of unequal length are
    // refused.
    if (m_parser->FirstLines.Count() != m_parser->LineCounts.Count())
        return false;
    const int count = m_parser->GetScriptCount();
    std::vector<TDebugRecord> records(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        records[static_cast<std::size_t>(i)] = {m_parser->FirstLines.Get(i), m_parser->LineCounts.Get(i),
                                                m_parser->StartOffsets.Get(i), 0};
    // The texts change hands whole: the parser keeps no second copy of the script.
    std::vector<TScriptParser::TPlace> places;
    m_parser->TakeStatements(m_texts, places);
    m_list.SetCapacity(count);
    // Read from the editor's bytes, a statement's place is its record's own (its
    // offset and length): no second list of places per statement.
    m_fromBytes = m_texts.empty() && !places.empty();
    for (std::size_t i = 0; i < places.size(); ++i) {
        // Stored 2 short and evened out in text(): a place of 30 bytes is kept as 28 and read as
        // 28 + 2.
        records[i].TextLength = static_cast<int>(places[i].length) - 2;
        m_fromBytes = m_fromBytes && places[i].offset == std::size_t(records[i].CharPos);
        m_list.Add(records[i]);
    }
    if (!m_fromBytes) {
        m_places.reserve(places.size());
        for (const TScriptParser::TPlace &p : places)
            m_places.emplace_back(p.offset, p.length);
    }
    return true;
}

void TDebugger::Clear()
{
    m_stepPending = false;
    m_fromBytes = false;
    m_list.Clear();
    std::string().swap(m_texts);
    std::vector<std::pair<std::size_t, std::size_t>>().swap(m_places);
}

void TDebugger::Step(bool skip)
{
    // A step still in its pause marks its next statement first.
    FinishStep();
    // Taken after FinishStep, so a pause callback left from an earlier step holds a smaller number
    // and does nothing.
    const unsigned serial = ++m_stepSerial;
    // Nothing to step through: no statement to mark or run.
    if (m_list.Count() == 0)
        return;
    if (m_state == dsStopped) {
        // The position is set before changeState, so the handlers already see the first
        // statement's line.
        m_currentIndex = 0;
        m_currentLine = m_list.Get(0).StartLine;
        m_requested = dsPaused;
        changeState();
        return;
    }
    // The marked line has not moved yet, so the handler can fetch the statement to execute by
    // CurrentLine().
    if (!skip && OnExecLine)
        OnExecLine();
    if (StepPauseMs > 0 && OnPause) {
        // Set before OnPause is called, because FinishStep ignores a callback that comes while
        // nothing is pending.
        m_stepPending = true;
        const bool later = OnPause(StepPauseMs, [this, serial] {
            if (serial == m_stepSerial)
                FinishStep();
        });
        if (later)
            return;
        m_stepPending = false;
    }
    if (StepPauseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(StepPauseMs));
    markNext();
}

void TDebugger::FinishStep()
{
    if (!m_stepPending)
        return;
    // Cleared before moving on, so a handler that calls FinishStep again cannot advance a second
    // time.
    m_stepPending = false;
    markNext();
}

void TDebugger::markNext()
{
    ++m_currentIndex;
    // With three statements, a step from index 2 reaches 3 and stops, which puts index and line
    // back to -1.
    if (m_currentIndex >= m_list.Count()) {
        Stop();
        return;
    }
    m_currentLine = m_list.Get(m_currentIndex).StartLine;
    if (m_state == dsRunning && IsBreakpointLine(m_currentLine)) {
        m_requested = dsPaused;
        changeState();
    }
    if (OnCurrentLineChange)
        OnCurrentLineChange();
}

void TDebugger::Stop()
{
    // A pause callback that comes after the stop finds nothing pending and leaves the position
    // alone.
    m_stepPending = false;
    m_requested = dsStopped;
    changeState();
}

void TDebugger::Pause()
{
    if (m_state == dsRunning) {
        m_requested = dsPaused;
        changeState();
    }
}

void TDebugger::Run()
{
    if (m_list.Count() == 0)
        return;
    // Step only marks the first statement here and goes to paused, so handlers see stopped to
    // paused, then paused to running.
    if (m_state == dsStopped)
        Step();
    m_requested = dsRunning;
    changeState();
}

void TDebugger::changeState()
{
    // Asking for the present state fires no events, so a second Stop is silent.
    if (m_requested == m_state)
        return;
    // The position is reset before OnBeforeStateChange, whose handler therefore reads line -1
    // while GetState still gives the old state.
    if (m_requested == dsStopped) {
        m_currentLine = -1;
        m_currentIndex = -1;
    }
    if (OnBeforeStateChange)
        OnBeforeStateChange(m_state, m_requested);
    m_state = m_requested;
    if (OnStateChange)
        OnStateChange(m_state);
    if (OnCurrentLineChange)
        OnCurrentLineChange();
}

void TDebugger::ToggleBreakpoint(int line)
{
    if (line <= 0)
        return;
    // Inserting at the lower bound keeps the list sorted, which the binary search in
    // IsBreakpointLine relies on.
    const auto it = std::lower_bound(m_breakpoints.begin(), m_breakpoints.end(), line);
    if (it != m_breakpoints.end() && *it == line)
        m_breakpoints.erase(it);
    else
        m_breakpoints.insert(it, line);
    if (OnBreakpointChange)
        OnBreakpointChange(line);
}

void TDebugger::SetBreakpoints(std::vector<int> lines)
{
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    m_breakpoints = std::move(lines);
}

void TDebugger::LineInserted(int line, int count)
{
    for (int &b : m_breakpoints)
        if (b >= line)
            b += count;
}

void TDebugger::LineDeleted(int line, int count)
{
    std::vector<int> kept;
    for (int b : m_breakpoints) {
        if (b >= line && b < line + count)
            continue;
        kept.push_back(b >= line + count ? b - count : b);
    }
    m_breakpoints = std::move(kept);
}

bool TDebugger::IsBreakpointLine(int line) const
{
    return std::binary_search(m_breakpoints.begin(), m_breakpoints.end(), line);
}

bool TDebugger::IsInline(const std::string &text) { return TScriptParser::IsInline(text); }

int TDebugger::GetDebugLine(int i) const { return i >= 0 && i < m_list.Count() ? m_list.Get(i).StartLine : 0; }

int TDebugger::GetLastLine() const
{
    // The first statement has no predecessor, and a stopped debugger has index -1; both give -1.
    if (m_currentIndex <= 0 || m_currentIndex >= m_list.Count())
        return -1;
    return m_list.Get(m_currentIndex - 1).StartLine;
}

int TDebugger::GetLineCount(int line) const
{
    const int i = m_list.IndexOfLine(line);
    return i < 0 ? -1 : m_list.Get(i).LineCount;
}

std::string TDebugger::text(int i) const
{
    // Also catches the -1 that IndexOfLine gives for a line without a statement, so
    // GetLineStatement answers with an empty text there.
    if (i < 0 || i >= GetScriptCount())
        return {};
    if (!m_fromBytes) {
        const auto &[offset, length] = m_places[static_cast<std::size_t>(i)];
        return m_texts.substr(offset, length);
    }
    const TDebugRecord r = m_list.Get(i);
    const std::string_view bytes = OnScriptBytes ? OnScriptBytes() : std::string_view();
    const auto offset = static_cast<std::size_t>(r.CharPos);
    // Without a handler the view is empty and this returns too. It also keeps substr from throwing
    // when the script has become shorter than the offset.
    if (offset >= bytes.size())
        return {};
    return std::string(bytes.substr(offset, static_cast<std::size_t>(r.TextLength) + 2));
}

std::string TDebugger::GetLineStatement(int line) const { return text(m_list.IndexOfLine(line)); }

int TDebugger::GetScriptCount() const
{
    if (!m_parser)
        return 0;
    return m_fromBytes ? m_list.Count() : static_cast<int>(m_places.size());
}

std::string TDebugger::GetScripts(int i) const { return m_parser ? text(i) : std::string(); }

int TDebugger::GetLineInfos(int line) const
{
    // Keeps the -1 of a stopped debugger from matching as the current line. A current statement
    // line with a breakpoint gives 1 + 2 + 4 = 7.
    if (line <= 0)
        return 0;
    int bits = 0;
    if (line == m_currentLine)
        bits |= liCurrent;
    if (IsBreakpointLine(line))
        bits |= liBreakpoint;
    if (IsExecutableLine(line))
        bits |= liStatement;
    return bits;
}

} // namespace vnt
