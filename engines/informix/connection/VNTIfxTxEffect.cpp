/*
 * Sorts a statement by its leading words alone, without parsing its grammar or asking the server.
 * Both public functions turn the text into a list of upper-cased words through txWords and compare
 * places in that list through txIs. Nothing is kept between calls, so the answer depends on the
 * text only and holds for its first statement.
 */
#include "engines/informix/connection/VNTIfxTxEffect.h"

#include "engines/informix/parser/VNTIfxScan.h"

#include <string>
#include <vector>

namespace vnt::ifxtx {

namespace {


// The statement's words in order, upper-cased; its first statement only.
std::vector<std::string> txWords(std::string_view text)
{
    std::vector<std::string> words;
    for (std::size_t pos = 0;;) {
        const ifxscan::Token t = ifxscan::NextToken(text, pos);
        // A token that does not advance ends the loop too, so text the scanner cannot get past
        // does not hang it.
        if (t.kind == ifxscan::TokenKind::End || t.end <= pos)
            break;
        pos = t.end;
        if (t.kind == ifxscan::TokenKind::Word)
            words.push_back(ifxscan::Upper(t.Text(text)));
        else if (t.IsPunct(text, ';'))
            break;
    }
    return words;
}

bool txIs(const std::vector<std::string> &w, std::size_t i, std::string_view keyword)
{
    // False past the end, so callers may ask for a place without checking the length first.
    return i < w.size() && ifxscan::IsKeyword(w[i], keyword);
}

// SELECT ... INTO TEMP (or another kind of table the query makes).
bool txMakesTable(const std::vector<std::string> &w)
{
    // Word 0 is the SELECT itself. In SELECT a FROM t INTO TEMP x the pair is found at places 4
    // and 5.
    for (std::size_t i = 1; i + 1 < w.size(); ++i)
        if (txIs(w, i, "INTO") && (txIs(w, i + 1, "TEMP") || txIs(w, i + 1, "SCRATCH") || txIs(w, i + 1, "RAW") ||
                                 txIs(w, i + 1, "STANDARD") || txIs(w, i + 1, "EXTERNAL")))
            return true;
    return false;
}

} // namespace

TEffect EffectOf(std::string_view statement)
{
    const std::vector<std::string> w = txWords(statement);
    if (w.empty())
        return TEffect::Leaves;
    if (txIs(w, 0, "BEGIN"))
        return TEffect::Begins;
    if (txIs(w, 0, "COMMIT"))
        return TEffect::Ends;
    // TO stands at place 1 or, after WORK, at place 2; missing either form would report a
    // transaction that is still open as ended.
    if (txIs(w, 0, "ROLLBACK"))
        return txIs(w, 1, "TO") || (txIs(w, 1, "WORK") && txIs(w, 2, "TO")) ? TEffect::Leaves : TEffect::Ends;
    if (txIs(w, 0, "SELECT"))
        return txMakesTable(w) ? TEffect::Changes : TEffect::Reads;
    if (txIs(w, 0, "INFO"))
        return TEffect::Reads;
    if (txIs(w, 0, "DATABASE") || txIs(w, 0, "CONNECT") || txIs(w, 0, "DISCONNECT") || txIs(w, 0, "UNLOCK") ||
        txIs(w, 0, "RELEASE") || (txIs(w, 1, "DATABASE") && (txIs(w, 0, "CLOSE") || txIs(w, 0, "CREATE") ||
                                                         txIs(w, 0, "DROP") || txIs(w, 0, "RENAME"))) ||
        (txIs(w, 0, "UPDATE") && txIs(w, 1, "STATISTICS")))
        return TEffect::Leaves;
    if (txIs(w, 0, "SET")) {
        // The objects' modes and the role change what the session works with;
        // the other settings (and deferred constraints) are the session's own.
        if (txIs(w, 1, "ROLE"))
            return TEffect::Changes;
        if (txIs(w, 1, "CONSTRAINTS") || txIs(w, 1, "INDEXES") || txIs(w, 1, "TRIGGERS")) {
            // SET CONSTRAINTS ALL DEFERRED leaves here; SET CONSTRAINTS ALL DISABLED holds neither
            // word and counts as a change.
            for (const std::string &word : w)
                if (ifxscan::IsKeyword(word, "DEFERRED") || ifxscan::IsKeyword(word, "IMMEDIATE"))
                    return TEffect::Leaves;
            return TEffect::Changes;
        }
        return TEffect::Leaves;
    }
    // A statement not recognised above counts as a change, so open work is assumed rather than
    // missed.
    return TEffect::Changes;
}

bool LockModeOf(std::string_view statement, std::string &mode)
{
    const std::vector<std::string> w = txWords(statement);
    if (!(txIs(w, 0, "SET") && txIs(w, 1, "LOCK") && txIs(w, 2, "MODE") && txIs(w, 3, "TO")))
        return false;
    // The word counts must match exactly, so a trailing word makes the result false; `mode` is
    // written on a match only.
    if (w.size() == 6 && txIs(w, 4, "NOT") && txIs(w, 5, "WAIT"))
        mode = "NOT WAIT";
    else if (w.size() == 5 && txIs(w, 4, "WAIT"))
        mode = "WAIT";
    else if (w.size() == 6 && txIs(w, 4, "WAIT") && w[5].find_first_not_of("0123456789") == std::string::npos)
        mode = "WAIT " + w[5];
    else
        return false;
    return true;
}

} // namespace vnt::ifxtx
