/*
 * Decides what a debugger window shows and sends, without asking a server. TDebugBreakpoints holds
 * two lists: the executable lines, which SetExecLines keeps sorted for the binary searches, and
 * the breakpoints, where the sign of an entry says enabled or disabled. The free functions turn
 * lines into offsets and back through a table of line starts, trim a dump's text to the routine
 * and order the rows of a variable grid. They keep no state, so all they need comes in as
 * arguments.
 */
#include "tools/VNTDebugModel.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace vnt {

void TDebugBreakpoints::SetExecLines(TIntVector lines)
{
    // SnapLine and IsExec search by bisection, so the list must be sorted; duplicates go because
    // several statements can start on one line.
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    ExecLines = std::move(lines);
}

int TDebugBreakpoints::SnapLine(int line) const
{
    if (ExecLines.empty() || IsExec(line))
        return line;
    if (line < ExecLines.front())
        return ExecLines.front();
    if (line > ExecLines.back())
        return line;
    auto after = std::upper_bound(ExecLines.begin(), ExecLines.end(), line);
    return *(after - 1);
}

TIntVector::iterator TDebugBreakpoints::find(int line)
{
    // Matches an entry of either sign, so a disabled breakpoint is found too. A negative argument
    // would match as well, which is why Has and IsEnabled also ask for line > 0.
    return std::find_if(BreakpointLines.begin(), BreakpointLines.end(),
                        [line](int e) { return e == line || e == -line; });
}

TIntVector::const_iterator TDebugBreakpoints::find(int line) const
{
    return std::find_if(BreakpointLines.begin(), BreakpointLines.end(),
                        [line](int e) { return e == line || e == -line; });
}

void TDebugBreakpoints::sortLines()
{
    // Compares without the sign, or disabled breakpoints would gather at the front: 7, -12, 3
    // becomes 3, 7, -12.
    std::sort(BreakpointLines.begin(), BreakpointLines.end(),
              [](int a, int b) { return std::abs(a) < std::abs(b); });
}

int TDebugBreakpoints::Toggle(int line)
{
    if (line <= 0)
        return 0;
    line = SnapLine(line);
    // A disabled breakpoint is removed here like an enabled one, not switched on again; a new one
    // starts enabled.
    if (auto it = find(line); it != BreakpointLines.end())
        BreakpointLines.erase(it);
    else
        BreakpointLines.push_back(line);
    sortLines();
    return line;
}

bool TDebugBreakpoints::Has(int line) const
{
    return line > 0 && find(line) != BreakpointLines.end();
}

bool TDebugBreakpoints::IsEnabled(int line) const
{
    auto it = find(line);
    return line > 0 && it != BreakpointLines.end() && *it > 0;
}

bool TDebugBreakpoints::IsExec(int line) const
{
    return std::binary_search(ExecLines.begin(), ExecLines.end(), line);
}

void TDebugBreakpoints::Remove(int line)
{
    // Takes the line as given, without the snapping of Toggle, so a breakpoint off the executable
    // lines can be removed too.
    if (auto it = find(line); it != BreakpointLines.end())
        BreakpointLines.erase(it);
}

void TDebugBreakpoints::SetEnabled(int line, bool on)
{
    // The sign is written from the argument, so the line must be positive. A line without a
    // breakpoint gets none.
    if (auto it = find(line); it != BreakpointLines.end())
        *it = on ? line : -line;
}

TIntVector TDebugBreakpoints::EnabledLines() const
{
    TIntVector out;
    for (int e : BreakpointLines)
        if (e > 0)
            out.push_back(e);
    return out;
}

TDebugGlyph TDebugBreakpoints::Glyph(int line, int currentLine) const
{
    const bool enabled = IsEnabled(line);
    // The current line comes first, whatever else is on it. The check for line > 0 keeps a current
    // line of 0 from matching.
    if (line > 0 && line == currentLine)
        return enabled ? dgCurrentBreak : dgCurrent;
    // A disabled breakpoint on an executable line looks like a plain executable line; off those
    // lines Has ignores the sign, so it still shows as dgDeadBreak.
    if (IsExec(line))
        return enabled ? dgBreak : dgExecutable;
    return Has(line) ? dgDeadBreak : dgNone;
}

// Drops the dump form's lines before and after the routine (DELIMITER, the
// version-comment SET lines) and the version comment's close behind its END;
// answers how many characters went from the front.
std::size_t RoutineOnly(std::string &text)
{
    auto wrapper = [](std::string_view line) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        std::string up(line);
        for (char &c : up)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (up.empty() || up.rfind("DELIMITER", 0) == 0)
            return true;
        return up.rfind("/*!", 0) == 0 && up.find("CREATE") == std::string::npos &&
               (up.ends_with("*/;") || up.ends_with("*/ ;") || up.ends_with("*/;;") || up.ends_with("*/ ;;"));
    };
    std::size_t front = 0;
    // Walks over whole lines with their line breaks: after "DELIMITER ;;\n" front is 13. The first
    // line that is not wrapping ends the walk.
    while (front < text.size()) {
        const std::size_t nl = text.find('\n', front);
        const std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
        if (!wrapper(std::string_view(text).substr(front, end - front)))
            break;
        front = end;
    }
    std::size_t back = text.size();
    // The same from the end, never going before front. Blank lines count as wrapping, and the line
    // break of the last kept line stays.
    while (back > front) {
        std::size_t b = back;
        while (b > front && (text[b - 1] == '\n' || text[b - 1] == '\r'))
            --b;
        const std::size_t start = text.rfind('\n', b == 0 ? 0 : b - 1);
        const std::size_t lineStart = start == std::string::npos || start < front ? front : start + 1;
        if (!wrapper(std::string_view(text).substr(lineStart, b - lineStart)))
            break;
        back = lineStart;
    }
    std::string body = text.substr(front, back - front);
    // "END */;;": the close of the version comment around the whole routine.
    std::size_t e = body.size();
    while (e > 0 && std::isspace(static_cast<unsigned char>(body[e - 1])))
        --e;
    std::size_t d = e;
    while (d > 0 && body[d - 1] == ';')
        --d;
    if (d < e && d >= 2 && body.compare(d - 2, 2, "*/") == 0 && body.find("/*!") != std::string::npos) {
        std::size_t c = d - 2;
        while (c > 0 && (body[c - 1] == ' ' || body[c - 1] == '\t'))
            --c;
        body.resize(c);
    }
    // A result of 0 does not prove the text unchanged: it is also the answer when only the end was
    // cut.
    if (front == 0 && back == text.size() && body.size() == text.size())
        return 0;
    text = body;
    return front;
}

int LineOfPosition(const std::vector<int> &starts, int position)
{
    if (position < 0 || starts.empty())
        return 0;
    auto after = std::upper_bound(starts.begin(), starts.end(), position);
    return static_cast<int>(after - starts.begin());
}

int PositionOfLine(const std::vector<int> &starts, int line)
{
    if (starts.empty() || line <= 0)
        return 0;
    if (line > static_cast<int>(starts.size()))
        line = static_cast<int>(starts.size());
    return starts[line - 1];
}

TIntVector BreakpointPositions(const TIntVector &lines, const TIntVector &statementPositions,
                               const std::vector<int> &starts)
{
    TIntVector out;
    for (int line : lines) {
        bool any = false;
        for (int p : statementPositions)
            if (LineOfPosition(starts, p) == line) {
                out.push_back(p);
                any = true;
            }
        if (!any)
            out.push_back(PositionOfLine(starts, line));
    }
    return out;
}

QString BreakpointItemText(int line)
{
    return QStringLiteral("%1").arg(line, 5, 10, QLatin1Char('0'));
}

QString WatchItemText(const QString &name, const QString &value)
{
    return name.leftJustified(30, QLatin1Char(' ')) + value;
}

QString WatchItemName(const QString &text)
{
    const int blank = text.indexOf(QLatin1Char(' '));
    return blank < 0 ? text : text.left(blank);
}

std::optional<TVarKindInfo> VarKindInfo(int kindCode)
{
    // $1000 only says the variable was declared with a default.
    switch (kindCode & ~0x1000) {
    case 1: return TVarKindInfo{vpAufruf, "IN"};
    case 32: return TVarKindInfo{vpAufruf, "IN/OUT"};
    case 2: return TVarKindInfo{vpLokal, "OUT"};
    // 8: a variable the routine declares (DEFINE, DECLARE): a local one.
    case 8: return TVarKindInfo{vpLokal, "LOCAL"};
    case 16: return TVarKindInfo{vpLokal, "LOCAL"};
    case 4: return TVarKindInfo{vpGlobal, "GLOBAL"};
    // Codes are compared whole, not bit by bit, so 3 is not read as 1 and 2 together.
    default: return std::nullopt;
    }
}

int NextSortState(int state, int col)
{
    // Clicks on column 2 go 2, -2, 0; a click on another column starts ascending there. Column 0
    // cannot be a sort column, because 0 already means reading order.
    if (state == col)
        return -col;
    if (state == -col)
        return 0;
    return col;
}

void SortVarRows(std::vector<std::vector<QString>> &rows, int state)
{
    auto cell = [](const std::vector<QString> &r, int c) { return c < static_cast<int>(r.size()) ? r[c] : QString(); };
    if (state == 0) {
        std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
            // Compared as numbers, so row 10 comes after row 9.
            return cell(a, 0).toInt() < cell(b, 0).toInt();
        });
        return;
    }
    const int col = std::abs(state);
    std::stable_sort(rows.begin(), rows.end(), [&](const auto &a, const auto &b) {
        const int c = QString::compare(cell(a, col), cell(b, col), Qt::CaseInsensitive);
        // Descending swaps the comparison instead of reversing the result, so equal cells keep
        // their previous order both ways.
        return state > 0 ? c < 0 : c > 0;
    });
}

QString RoutineWithoutOwner(const QString &name)
{
    if (name.isEmpty() || (name[0] != QLatin1Char('\'') && name[0] != QLatin1Char('"')))
        return name;
    const qsizetype close = name.indexOf(name[0], 1);
    // The closing quote must be the same character as the opening one, with something between them
    // and a dot and a name after it. In 'joe'.p close is 4 and the name starts at 6; ''.p comes
    // back whole.
    return close > 1 && close + 2 < name.size() && name[close + 1] == QLatin1Char('.') ? name.mid(close + 2) : name;
}

bool DebuggerShows(int debugId, const QString &debugName, const QString &name, int id)
{
    // Different ids do not settle it: the names are still compared below.
    if (id > 0 && id == debugId)
        return true;
    if (debugName.isEmpty())
        return false;
    // Asked without an owner, a window on an owner's routine answers for its name.
    const QString shown = RoutineWithoutOwner(name) == name ? RoutineWithoutOwner(debugName) : debugName;
    return name.left(shown.size()).compare(shown, Qt::CaseInsensitive) == 0;
}

std::optional<TDebugPositionRow> PositionRowOf(const TData &rows)
{
    if (rows.size() < 2)
        return std::nullopt;
    const TDataRow &r = rows[1];
    // A row with fewer than nine cells gives empty strings for the rest; the order of the calls is
    // the order of the struct's fields.
    auto at = [&r](std::size_t i) { return i < r.size() ? r[i] : std::string(); };
    return TDebugPositionRow{at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8)};
}

std::string DebugKindKey(int objectType)
{
    switch (objectType) {
    case otFunction: return kind::FuncProc;
    case otProcedure: return kind::ProcProc;
    case otTrigger: return kind::Trigger;
    case otEvent: return kind::DBEvent;
    default: return {};
    }
}

} // namespace vnt
