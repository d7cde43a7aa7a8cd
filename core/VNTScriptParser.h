#pragma once
// Base of every engine's script splitter: splits a script into statements and
// records where each one stands. The engine's ParseScript adds, per statement
// found and in order, one statement with its entries of StartOffsets, FirstLines
// and LineCounts (all of the same length); when the text ends inside an
// unfinished statement, ErrorOffset gets its start offset and the result is false.
// The statements' texts are held in one buffer (the script itself, where the
// engine names them by their place in it), not one string a statement or a line.
//
// A derived class that overrides the text form of ParseScript should add
// `using TScriptParser::ParseScript;` to keep the string-list form visible.
#include "core/VNTIntList.h"
#include "core/VNTStringsList.h"
#include "core/interfaces/VNTIntfDB.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vnt {

class TScriptParser {
public:
    // Line number of a character offset.
    using TPosToLineEvent = std::function<int(TScriptParser *sender, int offset)>;

    TScriptParser();
    virtual ~TScriptParser() = default;
    TScriptParser(const TScriptParser &) = delete;
    TScriptParser &operator=(const TScriptParser &) = delete;

    // A statement's place in the held texts (TakeStatements).
    struct TPlace {
        std::size_t offset, length;
    };

    TPosToLineEvent OnPosToLine;
    int ErrorOffset = 0;
    // Statements given as lines by a caller; ParseScript leaves it empty (it
    // counts instead of the parsed statements while it holds any).
    TStringsList Statements;
    TIntList StartOffsets; // from 0
    TIntList LineCounts;
    TIntList FirstLines;
    std::uint16_t State = 0; // the engine's scanning state
    // Off: statements named by their place in the parsed script keep only that
    // place, the caller holding the script for as long as it reads them
    // (TakeStatements then gives no texts, and places in the script). Texts added
    // one by one still make the parser hold the script from then on. Clear keeps it.
    bool HoldsScript = true;
    // On: ParseScript also names each statement's kind in Kinds (one entry per
    // statement), where the engine can tell it from its split; off by default, as
    // only a caller that hands the statements to the engine has use for it.
    bool WantKinds = false;
    std::vector<TVNTStatementKind> Kinds;

    void Clear();
    // Any of the bits set.
    bool CheckState(std::uint16_t bits) const { return (State & bits) != 0; }
    // OnPosToLine's line for the offset, or the offset itself without a handler.
    int DoPosToLine(int offset);
    int GetScriptCount() const
    {
        return Statements.Count() > 0 ? Statements.Count() : static_cast<int>(m_places.size());
    }
    // The statement's text as the script holds it (entries added through AddStatement;
    // others give their lines joined with CR LF); empty outside 0 .. count-1.
    void GetScripts(int index, std::string &text) const;
    // Every statement's text as GetScripts gives it, handed over; the parser is
    // left cleared (nothing of a long script stays held twice).
    std::vector<std::string> TakeScripts();
    // The parsed statements' texts as one buffer and each one's place in it, handed
    // over; the parser is left cleared. Statements given as lines are joined
    // there as GetScripts gives them.
    void TakeStatements(std::string &texts, std::vector<TPlace> &places);
    // An editor's inline directive line: longer than 3 characters, beginning "{@".
    static bool IsInline(std::string_view text);

    // Splits the list's whole text (every line followed by CR LF).
    bool ParseScript(const TStringList &script, std::intptr_t sender, TVNTProgressEvent progress, std::intptr_t tag);
    // Tells the progress callback, when given, 100 at the end.
    virtual bool ParseScript(std::string_view text, std::intptr_t sender, TVNTProgressEvent progress,
                             std::intptr_t tag) = 0;
    // The offsets of the CR and LF bytes that stand inside a string literal or quoted
    // name as this engine reads the script (its escapes, its SQL mode set on the way):
    // the script's data, not ends of its lines. False when the engine does not say.
    virtual bool DataLineEnds(std::string_view text, std::vector<std::size_t> &ends) const;

protected:
    // One statement found by ParseScript: its bytes unchanged and where it stands.
    void AddStatement(std::string_view text, int offset, int firstLine, int lineCount);
    // One statement found by ParseScript named by its place in the script being
    // parsed: the script is held once for all its statements (copied at its first).
    void AddStatementAt(std::string_view script, std::size_t offset, std::size_t length, int firstLine,
                        int lineCount);

private:
    // The statements' texts: the parsed script where statements were named by their
    // place in it, and texts added one by one behind it.
    std::string m_texts;
    std::vector<TPlace> m_places;
    const char *m_heldScript = nullptr; // the script whose bytes start m_texts, while parsing
    std::size_t m_heldSize = 0;
};

} // namespace vnt
