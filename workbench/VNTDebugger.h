#pragma once
// The script stepper of an editor frame: the statements of a script (cut by the
// connection's script parser), breakpoints on editor lines that follow line
// insertions and deletions, and the current statement. It tells the frame what to
// execute and which line to mark; it never touches a connection itself.
#include "core/interfaces/VNTIntfDB.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vnt {

class TScriptParser;

struct TDebugRecord {
    int StartLine = 0;  // editor line from 1
    int LineCount = 0;
    int CharPos = 0;
    int TextLength = 0; // length of the statement's text minus 2
};

// The statement records; index errors raise EListError with the list texts.
class TDebugList {
public:
    void Add(const TDebugRecord &r);
    TDebugRecord Get(int i) const;
    void Delete(int i);
    int IndexOfLine(int line) const;
    void Clear()
    {
        m_items.clear();
        m_items.shrink_to_fit();
        m_ordered = true;
    }
    void SetCapacity(int n);
    void SetCount(int n);
    int Count() const { return static_cast<int>(m_items.size()); }

private:
    void check(int i) const;
    std::vector<TDebugRecord> m_items;
    // Records come from the parser in text order; while they stay so, a line is
    // found by halving instead of a walk (a script may hold a million statements).
    bool m_ordered = true;
};

class TDebugger {
public:
    enum State : std::uint8_t { dsStopped = 0, dsRunning = 1, dsPaused = 2 };
    // Gutter bits of GetLineInfos.
    enum : int { liCurrent = 1, liBreakpoint = 2, liStatement = 4 };

    // The connection's script parser (kept by the connection); null: no scripts.
    void SetScriptParser(TScriptParser *parser) { m_parser = parser; }
    TScriptParser *ScriptParser() const { return m_parser; }

    // Cuts the script into statements; false (with OnError) when it cannot. The
    // progress callback can cancel: then false without OnError. `fromScriptBytes`:
    // the text is what OnScriptBytes gives, and the statements are read from there
    // later instead of from a copy of the script.
    bool ParseScript(std::string_view text, TVNTProgressEvent progress = {}, bool fromScriptBytes = false);
    void Clear();
    // Stopped: marks the first statement without executing it. Otherwise executes
    // the marked statement (unless skipping) and marks the next; past the last it
    // stops. An empty script does nothing.
    void Step(bool skip = false);
    void StepOver() { Step(true); }
    void Stop();
    void Pause();
    // Keeps stepping on the frame's side: marks the first statement when stopped,
    // then runs; a step that reaches a breakpoint pauses.
    void Run();
    void ToggleBreakpoint(int line);
    void LineInserted(int line, int count);
    void LineDeleted(int line, int count);
    // The breakpoints as the editor's marks show them after a change that moved
    // marks itself (a replace-all, its undo or redo).
    void SetBreakpoints(std::vector<int> lines);

    State GetState() const { return m_state; }
    bool IsStopped() const { return m_state == dsStopped; }
    bool IsRunning() const { return m_state == dsRunning; }
    bool CanRun() const { return m_state != dsRunning; }
    bool CanStep() const { return m_state != dsRunning; }
    int CurrentLine() const { return m_currentLine; }
    const std::vector<int> &Breakpoints() const { return m_breakpoints; }
    bool IsBreakpointLine(int line) const;
    bool IsExecutableLine(int line) const { return m_list.IndexOfLine(line) >= 0; }
    bool CurrentLineIsBreakpoint() const { return IsBreakpointLine(m_currentLine); }
    static bool IsInline(const std::string &text);
    int GetDebugLine(int i) const;
    int GetLastLine() const;
    int GetLineCount(int line) const;
    std::string GetLineStatement(int line) const;
    int GetScriptCount() const;
    std::string GetScripts(int i) const;
    int GetLineInfos(int line) const;

    // Events.
    std::function<void(int line)> OnBreakpointChange;
    std::function<void()> OnCurrentLineChange;
    std::function<void(State state)> OnStateChange;
    std::function<void(State oldState, State newState)> OnBeforeStateChange;
    std::function<void()> OnYield;
    std::function<void()> OnExecLine; // the frame executes GetLineStatement(CurrentLine())
    std::function<int(int charPos)> OnPosToLine;
    std::function<void(const std::string &text, int position)> OnError;
    // The script's bytes as the editor holds them now. The owner clears the
    // statements when that text changes: their places stand in the text parsed.
    std::function<std::string_view()> OnScriptBytes;
    // The statements are read from OnScriptBytes (no copy of the script is held).
    bool ReadsScriptBytes() const { return m_fromBytes; }
    // Pause between executing a statement and marking the next. OnPause may take
    // the pause over (true): it calls `then` once the pause is over, and the window
    // goes on meanwhile; until then the step is pending (FinishStep). Otherwise
    // (false, or no OnPause) the step sleeps.
    int StepPauseMs = 50;
    std::function<bool(int ms, std::function<void()> then)> OnPause;
    bool StepPending() const { return m_stepPending; }
    // Counts the steps: a step planned for later is dropped when another came first.
    unsigned StepSerial() const { return m_stepSerial; }
    // Marks the next statement of a step still in its pause now.
    void FinishStep();

private:
    void changeState();
    void markNext();

    TScriptParser *m_parser = nullptr;
    State m_requested = dsStopped, m_state = dsStopped;
    int m_currentLine = -1;
    int m_currentIndex = -1;
    bool m_stepPending = false;
    unsigned m_stepSerial = 0; // tells a pause's late call from the current one
    std::vector<int> m_breakpoints; // sorted
    TDebugList m_list;
    // The statements' texts in one buffer (the script as parsed) and where each
    // one stands in it.
    std::string m_texts;
    std::vector<std::pair<std::size_t, std::size_t>> m_places;
    // The statements are read from OnScriptBytes at their records' places; no
    // texts or places are held then.
    bool m_fromBytes = false;
    std::string text(int i) const;
};

} // namespace vnt
