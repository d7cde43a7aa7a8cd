#pragma once
// Base of every engine's statement analyser: from one statement of a known kind it
// extracts the names of the objects created, dropped, renamed or read.
#include "core/VNTStringList.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vnt {

class TAnalyser {
public:
    TAnalyser() = default;
    virtual ~TAnalyser() = default;
    TAnalyser(const TAnalyser &) = delete;
    TAnalyser &operator=(const TAnalyser &) = delete;

    // One entry per entry of Names: the qualifier written before the dot, or empty.
    TStringList Qualifiers;
    // Tables referred to without being created.
    TStringList Tables;
    // Previous names of renamed objects.
    TStringList OldNames;
    // Objects created, dropped or renamed to.
    TStringList Names;
    std::uint16_t State = 0;
    int StmtKind = 0;

    // Empties all four lists (Qualifiers too, so that it stays in line with Names)
    // and resets State and StmtKind.
    void Clear();
    bool CheckState(std::uint16_t bits) const { return (State & bits) != 0; }

    // The engine clears the analyser, stores the kind and fills the lists; true when
    // it found a name.
    virtual bool Analyse(std::string_view text, int stmtKind) = 0;

    // Moves the cursor over blanks and tabs, never past the end.
    static void SkipBlanks(const char *&cursor, const char *end);

    // Appends a name, its quotes removed, to `target`. A dotted name keeps only its
    // second dot-separated part; for Names the part before the first dot (unquoted)
    // goes to Qualifiers, or an empty entry when there is no dot.
    void AddName(const std::string &name, TStringList &target);
};

} // namespace vnt
