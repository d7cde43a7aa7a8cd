#pragma once
// What the debugger window decides without a server: breakpoints against the
// executable lines, gutter glyphs, character positions against lines, where a
// variable kind is shown, the sort order of a variable grid and the texts of its
// list items.
#include "core/VNTTextLines.h"
#include "core/interfaces/VNTIntfDB.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace vnt {

// Gutter glyphs of the source view.
enum TDebugGlyph : int {
    dgNone = -1,
    dgExecutable = 0,
    dgCurrent = 1,
    dgCurrentBreak = 2,
    dgBreak = 3,
    dgDeadBreak = 4, // a breakpoint on a line where no statement starts
};

class TDebugBreakpoints {
public:
    // Executable lines, sorted ascending.
    TIntVector ExecLines;
    // Breakpoint lines, sorted by line; a negative entry is a disabled breakpoint.
    TIntVector BreakpointLines;

    void Clear() { BreakpointLines.clear(); }
    void SetExecLines(TIntVector lines);
    // The line a toggle on `line` acts on: a line before the first executable
    // line moves to it, a line between executable lines to the one before, a
    // line after the last stays. Without executable lines the line stays.
    int SnapLine(int line) const;
    // Sets or removes the breakpoint of the snapped line; the line acted on, or 0
    // for a line of 0 or below.
    int Toggle(int line);
    bool Has(int line) const;
    bool IsEnabled(int line) const;
    bool IsExec(int line) const;
    void Remove(int line);
    void SetEnabled(int line, bool on);
    TIntVector EnabledLines() const;
    TDebugGlyph Glyph(int line, int currentLine) const;

private:
    TIntVector::iterator find(int line);
    TIntVector::const_iterator find(int line) const;
    void sortLines();
};

// The line (from 1) that holds a statement position: the engines count
// positions as offsets from 0 in the routine's text. -1 or below: 0.
// Drops a dump form's lines around the routine (DELIMITER, the version-comment
// SET lines, the comment's close behind END); answers how many characters went
// from the front.
std::size_t RoutineOnly(std::string &text);
int LineOfPosition(const std::vector<int> &starts, int position);
// The offset of column 1 of a line (from 1).
int PositionOfLine(const std::vector<int> &starts, int line);
// What is sent for breakpoints on these lines: the routine stops where a
// statement's position equals a breakpoint, so each line gives the positions of
// the statements that start on it, or its first column when none does.
TIntVector BreakpointPositions(const TIntVector &lines, const TIntVector &statementPositions,
                               const std::vector<int> &starts);

// "00012" for line 12; longer numbers keep all their digits.
QString BreakpointItemText(int line);
// The variable name left-aligned in 30 characters, followed by the value.
QString WatchItemText(const QString &name, const QString &value);
// The name part of a watch item's text.
QString WatchItemName(const QString &text);

// Variable grids: the page and the kind text of a variable kind code.
enum TVarPage : int { vpLokal = 0, vpGlobal = 1, vpAufruf = 2 };
struct TVarKindInfo {
    TVarPage Page;
    const char *Text;
};
std::optional<TVarKindInfo> VarKindInfo(int kindCode);

// Sort states of a variable grid: 0 reading order, +c ascending by column c, -c
// descending. A click on column c moves through ascending, descending, reading order.
int NextSortState(int state, int col);
// Orders data rows (each a row of cells, column 0 the reading number).
void SortVarRows(std::vector<std::vector<QString>> &rows, int state);

// Whether a debugger shows an object: by id when both have one, else the name
// compared without case over the length of the shown name. A window that knows
// no name answers only for its id. A window on an owner's routine ('joe'.p)
// answers for that owner's name, and for the name asked without an owner.
bool DebuggerShows(int debugId, const QString &debugName, const QString &name, int id);
// The routine's name after an owner in quotes ('joe'.p gives p); a name without one as it is.
QString RoutineWithoutOwner(const QString &name);

// A position row as DebugNextStep returns it.
struct TDebugPositionRow {
    std::string Process, Position, Step, User, Host, EndFlag, ErrorCode, ErrorCode2, ErrorText;
};
// Data row 1 of the position table, when there is one.
std::optional<TDebugPositionRow> PositionRowOf(const TData &rows);

// The navigator's object types a debugger opens for.
enum TDebugObjType : int { otFunction = 3, otProcedure = 5, otTrigger = 7, otEvent = 18 };
// The kind key of CreateOriginalVersion for an object type; empty for others.
std::string DebugKindKey(int objectType);

} // namespace vnt
