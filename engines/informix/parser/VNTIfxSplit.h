#pragma once
// The Informix script splitter in three stages: the lexer (VNTIfxScan.h), the
// routine-body tracker fed with the words of the script, and the cutter that ends
// statements at ";" outside bodies. Each stage has its own tests.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vnt::ifxsplit {

// Knows whether the words seen so far stand inside the body of a CREATE
// PROCEDURE or CREATE FUNCTION, where ";" ends the routine's statements, not the
// script's. A body runs from the routine word right after CREATE (DBA may stand
// between) to END PROCEDURE / END FUNCTION.
class TBodyTracker {
public:
    void Word(std::string_view word);
    void Semicolon();
    bool InBody() const { return m_body != Body::None; }
    void Reset() { *this = TBodyTracker(); }

private:
    enum class Body { None, Function, Procedure };
    Body m_body = Body::None;
    bool m_afterCreate = false; // the last word was CREATE (or CREATE DBA)
    bool m_afterEnd = false;    // the last word inside a body was END
};

struct Statement {
    std::string text;
    std::size_t offset = 0;   // of the statement's first character
    std::size_t endOffset = 0; // of its ";" or the end of the text
};

struct Result {
    std::vector<Statement> statements;
    bool complete = true;       // false: the text ends inside a string, comment or body
    std::size_t pendingOffset = 0; // start of the unfinished rest
};

// Progress at each ";": percent of the text; answers false to cancel.
using Progress = std::function<bool(int percent)>;

// Cuts a script into statements.
Result Split(std::string_view text, const Progress &progress = {});

} // namespace vnt::ifxsplit
