#include "engines/mysql/ddl/VNTMySqlOwnMode.h"

#include "engines/mysql/dialect/VNTMySqlDialect.h"
#include "engines/mysql/parser/VNTMySqlLexer.h"

#include <vector>

namespace vnt::myownmode {

namespace {

using mysqlscan::IsWord;
using mysqlscan::TokenKind;
using mysqlscan::TToken;

// The tokens of the text that carry meaning, read as under NO_BACKSLASH_ESCAPES
// (which is the only mode whose texts are rewritten); a blank that holds a line
// feed is kept, since a routine's characteristics begin on the line after its head.
std::vector<TToken> ownModeTokens(std::string_view text)
{
    std::vector<TToken> out;
    for (std::size_t pos = 0;;) {
        const TToken t = mysqlscan::NextToken(text, pos, std::string_view(), false);
        if (t.kind == TokenKind::End || t.end <= pos)
            break;
        pos = t.end;
        if (t.kind == TokenKind::Comment)
            continue;
        if (t.kind == TokenKind::Blank && text.substr(t.begin, t.end - t.begin).find('\n') == std::string_view::npos)
            continue;
        out.push_back(t);
    }
    return out;
}

// The server's escapes (the only ones it writes: \0 \n \r \\ and a doubled
// quote) taken back; false for a zero byte, which a literal read without
// backslash escapes cannot hold.
bool unescapeServerLiteral(std::string_view literal, std::string &out)
{
    out.clear();
    for (std::size_t i = 0; i < literal.size(); ++i) {
        const char c = literal[i];
        if (c == '\'' && i + 1 < literal.size() && literal[i + 1] == '\'') {
            out += '\'';
            ++i;
        } else if (c == '\\' && i + 1 < literal.size()) {
            const char n = literal[++i];
            if (n == '0')
                return false;
            out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else {
            out += c;
        }
    }
    return true;
}

// The words a routine's characteristics consist of, as the server writes them
// between its head and its body.
bool characteristicWord(std::string_view text, const TToken &t)
{
    for (const char *w : {"NOT", "DETERMINISTIC", "NO", "SQL", "READS", "MODIFIES", "CONTAINS", "DATA", "SECURITY",
                          "INVOKER", "DEFINER", "LANGUAGE"})
        if (IsWord(text, t, w))
            return true;
    return false;
}

} // namespace

bool ModeHolds(std::string_view sqlMode, std::string_view item) { return TMySqlMode::Holds(sqlMode, item); }

std::string ModeWithout(std::string_view sqlMode, std::initializer_list<std::string_view> items)
{
    return TMySqlMode::Without(sqlMode, items);
}

bool NoBackslashEscapes(std::string_view sqlMode) { return ModeHolds(sqlMode, "NO_BACKSLASH_ESCAPES"); }

std::string ChangeMode(std::string_view sessionMode)
{
    std::string mode = TMySqlMode::TypeWordsAsWritten(sessionMode);
    if (!ModeHolds(mode, "STRICT_ALL_TABLES"))
        mode += mode.empty() ? "STRICT_ALL_TABLES" : ",STRICT_ALL_TABLES";
    return mode;
}

std::string CountMode(std::string_view changeMode)
{
    return ModeWithout(changeMode, {"NO_ZERO_DATE", "NO_ZERO_IN_DATE", "TRADITIONAL"});
}

std::string CommentInOwnMode(const std::string &text, std::string_view sqlMode)
{
    if (!NoBackslashEscapes(sqlMode))
        return text;
    const std::string_view all(text);
    const std::vector<TToken> tokens = ownModeTokens(all);
    auto blank = [](const TToken &t) { return t.kind == TokenKind::Blank; };
    // The object's keyword: the first of these words (the definer before it is quoted).
    std::size_t i = 0;
    bool event = false;
    for (; i < tokens.size(); ++i) {
        if (IsWord(all, tokens[i], "PROCEDURE") || IsWord(all, tokens[i], "FUNCTION"))
            break;
        if (IsWord(all, tokens[i], "EVENT")) {
            event = true;
            break;
        }
    }
    if (i >= tokens.size())
        return text;
    std::size_t comment = tokens.size();
    if (event) {
        // Name, schedule, completion and state hold no word COMMENT or DO.
        for (++i; i < tokens.size(); ++i) {
            if (IsWord(all, tokens[i], "DO"))
                break;
            if (IsWord(all, tokens[i], "COMMENT")) {
                comment = i;
                break;
            }
        }
    } else {
        // Behind the parameter list (and the RETURNS clause on its line), each
        // characteristic stands on a line of its own; the body follows.
        int depth = 0;
        bool opened = false;
        for (++i; i < tokens.size() && !(opened && depth == 0); ++i) {
            if (tokens[i].kind != TokenKind::Punct)
                continue;
            if (all[tokens[i].begin] == '(') {
                ++depth;
                opened = true;
            } else if (all[tokens[i].begin] == ')') {
                --depth;
            }
        }
        while (i < tokens.size() && !blank(tokens[i]))
            ++i;
        for (; i < tokens.size(); ++i) {
            if (blank(tokens[i]) || characteristicWord(all, tokens[i]))
                continue;
            if (IsWord(all, tokens[i], "COMMENT"))
                comment = i;
            break;
        }
    }
    std::size_t literal = comment + 1;
    while (literal < tokens.size() && blank(tokens[literal]))
        ++literal;
    if (comment >= tokens.size() || literal >= tokens.size() || tokens[literal].kind != TokenKind::String ||
        all[tokens[literal].begin] != '\'' || tokens[literal].open)
        return text;
    const TToken &t = tokens[literal];
    std::string plain;
    if (!unescapeServerLiteral(all.substr(t.begin + 1, t.end - t.begin - 2), plain))
        return text;
    std::string written = "'";
    for (const char c : plain) {
        written += c;
        if (c == '\'')
            written += '\'';
    }
    written += '\'';
    return text.substr(0, t.begin) + written + text.substr(t.end);
}

bool LiteralsInOwnMode(const std::string &text, std::string_view sqlMode, std::string &out)
{
    out = text;
    if (!NoBackslashEscapes(sqlMode))
        return true;
    const std::string_view all(text);
    std::string written;
    std::size_t copied = 0;
    // Read as the server wrote it: with backslash escapes.
    for (std::size_t pos = 0;;) {
        const TToken t = mysqlscan::NextToken(all, pos, std::string_view(), true);
        if (t.kind == TokenKind::End || t.end <= pos)
            break;
        pos = t.end;
        if (t.kind != TokenKind::String || all[t.begin] != '\'' || t.open || t.end - t.begin < 2)
            continue;
        std::string plain;
        if (!unescapeServerLiteral(all.substr(t.begin + 1, t.end - t.begin - 2), plain))
            return false;
        written.append(all.substr(copied, t.begin - copied));
        written += '\'';
        for (const char c : plain) {
            written += c;
            if (c == '\'')
                written += '\'';
        }
        written += '\'';
        copied = t.end;
    }
    written.append(all.substr(copied));
    out = written;
    return true;
}

} // namespace vnt::myownmode
