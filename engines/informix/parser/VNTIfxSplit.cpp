/*
 * Cuts an Informix script into statements at the ";" characters that stand outside a routine body.
 * Split pulls tokens from the lexer in order and hands the words to a TBodyTracker, whose answer
 * decides whether a ";" ends a statement or belongs to the routine. Strings and comments never
 * reach the tracker, so their text cannot open or close a body. What follows the last cut becomes
 * a final statement or is reported as unfinished.
 */
#include "engines/informix/parser/VNTIfxSplit.h"

#include "engines/informix/parser/VNTIfxScan.h"

#include <cmath>

namespace vnt::ifxsplit {

using namespace ifxscan;

void TBodyTracker::Word(std::string_view word)
{
    // Inside a body one pair of words closes it: END followed by the word that opened it. END IF,
    // or END FUNCTION within a procedure, leaves the body open.
    if (m_body != Body::None) {
        const Body closing = IsKeyword(word, "PROCEDURE") ? Body::Procedure
                             : IsKeyword(word, "FUNCTION") ? Body::Function
                                                           : Body::None;
        if (m_afterEnd && closing == m_body)
            m_body = Body::None;
        m_afterEnd = IsKeyword(word, "END");
        return;
    }
    if (m_afterCreate) {
        if (IsKeyword(word, "DBA"))
            return;
        m_afterCreate = false;
        if (IsKeyword(word, "PROCEDURE"))
            m_body = Body::Procedure;
        else if (IsKeyword(word, "FUNCTION"))
            m_body = Body::Function;
        return;
    }
    m_afterCreate = IsKeyword(word, "CREATE");
}

void TBodyTracker::Semicolon()
{
    // A ";" breaks both word pairs, so "END; PROCEDURE" does not close a body.
    m_afterCreate = false;
    m_afterEnd = false;
}

Result Split(std::string_view text, const Progress &progress)
{
    Result r;
    // A text without any ";" is one statement from its first non-blank character.
    if (text.find(';') == std::string_view::npos) {
        const std::size_t first = text.find_first_not_of(" \t\r\n");
        if (first != std::string_view::npos)
            r.statements.push_back({std::string(text.substr(first)), first, text.size()});
        return r;
    }
    TBodyTracker body;
    bool begun = false;
    std::size_t start = 0;
    int lastPercent = -1;
    std::size_t openFrom = std::string_view::npos;
    Token t;
    for (std::size_t pos = 0;; pos = t.end) {
        t = NextToken(text, pos);
        if (t.kind == TokenKind::End)
            break;
        if (t.open)
            openFrom = t.begin;
        if (t.IsSpace()) {
            if (!begun)
                start = t.end;
            continue;
        }
        const bool semicolon = t.IsPunct(text, ';');
        if (!begun && !semicolon) {
            begun = true;
            start = t.begin;
        }
        if (t.kind == TokenKind::Word) {
            body.Word(t.Text(text));
            continue;
        }
        if (!semicolon)
            continue;
        if (progress) {
            // The position of the ";" gives the percentage: offset 50 of 200 is 25. Equal
            // neighbours are reported once.
            const int percent = static_cast<int>(std::lround(t.begin * 100.0 / text.size()));
            if (percent != lastPercent) {
                lastPercent = percent;
                if (!progress(percent)) {
                    r.complete = false;
                    r.pendingOffset = begun ? start : t.begin;
                    return r;
                }
            }
        }
        body.Semicolon();
        if (body.InBody())
            continue;
        // A ";" with nothing before it adds no statement, so "a;;b" gives two.
        if (begun)
            r.statements.push_back({std::string(text.substr(start, t.begin - start)), start, t.begin});
        begun = false;
        start = t.end;
    }
    // The rest after the last ";": a statement unless the text ends inside a
    // string, a block comment or a routine body. A line comment ends with the text.
    const bool open = openFrom != std::string_view::npos || (begun && body.InBody());
    if (open) {
        r.complete = false;
        r.pendingOffset = begun ? start : openFrom;
    } else if (begun) {
        std::string rest(text.substr(start));
        const std::size_t last = rest.find_last_not_of(" \t\r\n");
        rest.erase(last == std::string::npos ? 0 : last + 1);
        if (!rest.empty())
            r.statements.push_back({rest, start, text.size()});
    }
    return r;
}

} // namespace vnt::ifxsplit
