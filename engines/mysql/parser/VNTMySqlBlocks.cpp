/*
 * Follows the nesting of BEGIN and CASE blocks within one statement. Feed gives tokens to head
 * until the opening words show a routine, then to blocks, which keeps the stack of open blocks;
 * classify then records what the token means for the one after it. An END is left pending until
 * the next token or Finish settles what it closes. Reset must come before the first token of each
 * further statement.
 */
#include "engines/mysql/parser/VNTMySqlBlocks.h"

#include <initializer_list>

namespace vnt::mysqlscan {

namespace {

bool isAnyWord(std::string_view text, const TToken &t, std::initializer_list<std::string_view> words)
{
    for (auto w : words)
        if (IsWord(text, t, w))
            return true;
    return false;
}

} // namespace

void TBlockTracker::Reset()
{
    m_head = Head::Start;
    m_blocks.clear();
    m_prev = Prev::None;
    m_endPending = false;
}

void TBlockTracker::Finish()
{
    // When the text stops right after END, no further token comes to settle it, so the block is
    // closed here.
    if (m_endPending && !m_blocks.empty())
        m_blocks.pop_back();
    m_endPending = false;
}

void TBlockTracker::Feed(std::string_view text, const TToken &token)
{
    if (m_head == Head::Routine) {
        blocks(text, token);
    } else if (m_head != Head::Other) {
        head(text, token);
    }
    // The previous token matters only inside a routine's body; a statement whose head
    // has shown it to be no routine stays so until the next Reset.
    if (m_head != Head::Other && token.kind != TokenKind::VersionOpen && token.kind != TokenKind::VersionClose)
        m_prev = classify(text, token);
}

void TBlockTracker::head(std::string_view text, const TToken &t)
{
    if (t.kind != TokenKind::Word)
        return;
    switch (m_head) {
    case Head::Start:
        if (isAnyWord(text, t, {"CREATE", "ALTER"}))
            m_head = Head::Verb;
        else if (IsWord(text, t, "BEGIN"))
            m_head = Head::Begin; // a transaction, unless NOT ATOMIC follows
        else
            m_head = Head::Other;
        break;
    case Head::Verb:
        // Words in neither list, such as OR, REPLACE or DEFINER, leave the head at Verb. The first
        // object word decides, so a column named event in a CREATE TABLE cannot turn the statement
        // into a routine.
        if (isAnyWord(text, t, {"EVENT", "FUNCTION", "PROCEDURE", "TRIGGER"}))
            m_head = Head::Routine;
        else if (isAnyWord(text, t, {"DATABASE", "INDEX", "SCHEMA", "TABLE", "USER", "VIEW"}))
            m_head = Head::Other;
        break;
    case Head::Begin:
        m_head = IsWord(text, t, "NOT") ? Head::BeginNot : Head::Other;
        break;
    case Head::BeginNot:
        if (IsWord(text, t, "ATOMIC")) {
            m_head = Head::Routine;
            // The BEGIN passed while the head was still undecided and blocks never saw it, so its
            // block is pushed now.
            m_blocks.push_back(Block::Begin);
        } else {
            m_head = Head::Other;
        }
        break;
    case Head::Routine:
    case Head::Other:
        break;
    }
}

void TBlockTracker::blocks(std::string_view text, const TToken &t)
{
    // The token after END settles it. With a CASE inside a BEGIN, END CASE pops the Case, END IF
    // pops nothing, and END before ";" pops the top block.
    if (m_endPending) {
        m_endPending = false;
        if (isAnyWord(text, t, {"IF", "WHILE", "LOOP", "REPEAT", "FOR"}))
            return; // closes a statement that opened no block
        // Returning here also keeps the CASE of END CASE from being pushed as a new block.
        if (IsWord(text, t, "CASE")) {
            if (!m_blocks.empty() && m_blocks.back() == Block::Case)
                m_blocks.pop_back();
            return;
        }
        // For nested expressions ending in "1 END END", the second END first pops the inner Case
        // here, then goes on below and becomes pending for the outer one.
        if (!m_blocks.empty())
            m_blocks.pop_back();
        // and the token goes on as any other
    }
    if (t.kind != TokenKind::Word)
        return;
    if (IsWord(text, t, "BEGIN")) {
        // After a label's colon the previous token counts as an operand, so "lbl: BEGIN" opens a
        // block, while "= begin" reads a name.
        if (m_prev != Prev::NamePart && m_prev != Prev::ExpectsOperand)
            m_blocks.push_back(Block::Begin);
    } else if (IsWord(text, t, "CASE")) {
        // Unlike BEGIN, a CASE may stand where an operand is expected, as in "SET x = CASE", so
        // only a name part rules it out.
        if (m_prev != Prev::NamePart)
            m_blocks.push_back(Block::Case);
    } else if (IsWord(text, t, "END") && !m_blocks.empty() && m_prev != Prev::NamePart) {
        // A block's END follows the block's last statement (";") or its opener; a
        // CASE expression's END follows an operand.
        if (m_blocks.back() == Block::Begin)
            m_endPending = m_prev == Prev::Terminator || m_prev == Prev::Opener;
        else
            m_endPending = m_prev != Prev::ExpectsOperand && m_prev != Prev::Branch;
    }
}

TBlockTracker::Prev TBlockTracker::classify(std::string_view text, const TToken &t) const
{
    switch (t.kind) {
    case TokenKind::Delimiter:
        return Prev::Terminator;
    case TokenKind::Punct:
        switch (text[t.begin]) {
        case ';':
            return Prev::Terminator;
        case '.':
        case '@':
            return Prev::NamePart;
        case ',': case '(': case '=': case '<': case '>': case '+': case '-': case '*': case '/':
        case '%': case '&': case '|': case '^': case '~': case '!':
            return Prev::ExpectsOperand;
        default:
            return Prev::Operand;
        }
    case TokenKind::Word:
        if (isAnyWord(text, t, {"BEGIN", "ATOMIC"}))
            return Prev::Opener;
        // Kept apart from ExpectsOperand because a statement may follow: BEGIN after THEN opens a
        // block, yet END directly after THEN or ELSE does not close a CASE.
        if (isAnyWord(text, t, {"THEN", "ELSE"}))
            return Prev::Branch;
        if (isAnyWord(text, t, {"WHEN", "CASE", "AND", "OR", "XOR", "NOT", "LIKE", "IN", "BETWEEN", "DIV", "MOD",
                                "SELECT", "WHERE", "BY", "INTO", "RETURN", "SET"}))
            return Prev::ExpectsOperand;
        return Prev::Operand;
    case TokenKind::String:
    case TokenKind::QuotedName:
        return Prev::Operand;
    // These say nothing about the next word, so the earlier verdict stands; a comment between ";"
    // and END would not hide the terminator.
    case TokenKind::Blank:
    case TokenKind::Comment:
    case TokenKind::VersionOpen:
    case TokenKind::VersionClose:
    case TokenKind::End:
        return m_prev;
    }
    return m_prev;
}

} // namespace vnt::mysqlscan
