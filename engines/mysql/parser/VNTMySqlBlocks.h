#pragma once
// Second stage of the MySQL script splitter: follows the compound-statement blocks
// of one statement, fed with its tokens. Blocks count only where the server reads
// them: in the body of a stored routine, trigger or event (CREATE or ALTER followed
// by EVENT, FUNCTION, PROCEDURE or TRIGGER before any other object word) and in a
// statement that opens with BEGIN NOT ATOMIC.
//
// BEGIN and CASE open a block; END IF, END WHILE, END LOOP, END REPEAT and END FOR
// close the statement their word names, which opened none; END CASE and a bare END
// close the innermost block. Where a word of these is used as a name (a column
// "end", `t.begin`, "@case") the token before it tells.
#include "engines/mysql/parser/VNTMySqlLexer.h"

#include <string_view>
#include <vector>

namespace vnt::mysqlscan {

class TBlockTracker {
public:
    // Starts a new statement.
    void Reset();
    // The statement's next token; blanks and comments are not passed.
    void Feed(std::string_view text, const TToken &token);
    // The statement's text ends here.
    void Finish();
    int Depth() const { return static_cast<int>(m_blocks.size()); }

private:
    enum class Head { Start, Verb, Routine, Begin, BeginNot, Other };
    enum class Block { Begin, Case };
    // What the token before says about a BEGIN, CASE or END that follows it.
    enum class Prev { None, Terminator, Opener, Branch, NamePart, ExpectsOperand, Operand };

    void head(std::string_view text, const TToken &token);
    void blocks(std::string_view text, const TToken &token);
    Prev classify(std::string_view text, const TToken &token) const;

    Head m_head = Head::Start;
    std::vector<Block> m_blocks;
    Prev m_prev = Prev::None;
    bool m_endPending = false; // an END that closes a block unless its next word names a statement
};

} // namespace vnt::mysqlscan
