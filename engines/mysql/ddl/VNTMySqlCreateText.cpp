/*
 * Reads the text of a CREATE TABLE statement for details of its columns and indexes, and renames a
 * column inside an expression. ParseCreateTable turns the text into tokens without blanks and
 * plain comments, cuts the outer list into items and gives each to readColumn or readIndex, which
 * fill the result under lower-case names. Tokens hold positions and not characters, so a TItem
 * needs the text they came from to stay alive. RenameInExpression uses the same tokens but copies
 * all the text between the names it replaces.
 */
#include "engines/mysql/ddl/VNTMySqlCreateText.h"

#include "engines/mysql/dialect/VNTMySqlDialect.h"
#include "engines/mysql/parser/VNTMySqlLexer.h"

#include <cctype>
#include <string_view>
#include <vector>

namespace vnt::mycreate {

namespace {

using mysqlscan::TokenKind;
using mysqlscan::TToken;

std::string lowerText(std::string_view s)
{
    std::string r(s);
    for (char &c : r)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// The tokens of a text that carry meaning: blanks and plain comments left out,
// version comments kept as their open and close tokens.
std::vector<TToken> significant(std::string_view text)
{
    std::vector<TToken> out;
    for (std::size_t pos = 0;;) {
        const TToken t = mysqlscan::NextToken(text, pos, std::string_view());
        // A token that doesn't move forward ends the loop too, which would otherwise never finish.
        if (t.kind == TokenKind::End || t.end <= pos)
            break;
        pos = t.end;
        if (t.kind != TokenKind::Blank && t.kind != TokenKind::Comment)
            out.push_back(t);
    }
    return out;
}

// One item of the list as tokens over the whole text. Tests on an index past the end answer false
// or End and the text reads give an empty string, so callers can look ahead without checking the
// size.
class TItem {
public:
    TItem(std::string_view text, std::vector<TToken> tokens) : m_text(text), m_t(std::move(tokens)) {}

    std::size_t size() const { return m_t.size(); }
    bool Is(std::size_t i, std::string_view word) const { return i < m_t.size() && mysqlscan::IsWord(m_text, m_t[i], word); }
    bool Punct(std::size_t i, char c) const
    {
        return i < m_t.size() && m_t[i].kind == TokenKind::Punct && m_text[m_t[i].begin] == c;
    }
    TokenKind Kind(std::size_t i) const { return i < m_t.size() ? m_t[i].kind : TokenKind::End; }
    // The text from token a up to token b (exclusive), as written.
    std::string Raw(std::size_t a, std::size_t b) const
    {
        if (a >= m_t.size() || a >= b)
            return {};
        // Ends with the last token before b, so the blanks in front of b stay out, while blanks
        // and comments between the tokens are kept. A b past the end means up to the last token.
        const std::size_t end = b < m_t.size() ? m_t[b - 1].end : m_t.back().end;
        return std::string(m_text.substr(m_t[a].begin, end - m_t[a].begin));
    }
    // The name of a backquoted token, quotes taken off and doubled ones made single.
    std::string Name(std::size_t i) const
    {
        if (i >= m_t.size())
            return {};
        std::string_view s = m_text.substr(m_t[i].begin, m_t[i].end - m_t[i].begin);
        if (m_t[i].kind != TokenKind::QuotedName || s.size() < 2)
            return std::string(s);
        std::string r;
        // Starts and stops inside the outer quotes. Of a doubled quote the first is added and the
        // second skipped, so a``b becomes a`b.
        for (std::size_t k = 1; k + 1 < s.size(); ++k) {
            r += s[k];
            if (s[k] == '`' && s[k + 1] == '`')
                ++k;
        }
        return r;
    }
    // The token after the parenthesised part that opens at i.
    std::size_t PastParens(std::size_t i) const
    {
        // The loop body runs at least once, so the result is past i even if no parenthesis stands
        // there, and loops built on it keep moving. A part that never closes runs to the end of
        // the item.
        int depth = 0;
        do {
            if (Punct(i, '('))
                ++depth;
            else if (Punct(i, ')'))
                --depth;
            ++i;
        } while (i < m_t.size() && depth > 0);
        return i;
    }

private:
    std::string_view m_text;
    std::vector<TToken> m_t;
};

// Words that open a column clause: an expression (DEFAULT, ON UPDATE) ends before one.
bool clauseStart(const TItem &it, std::size_t i)
{
    for (const char *w : {"NOT", "NULL", "DEFAULT", "ON", "AUTO_INCREMENT", "INVISIBLE", "COMMENT", "CHECK", "WITH",
                          "WITHOUT", "GENERATED", "AS", "CHARACTER", "CHARSET", "COLLATE", "REFERENCES", "PRIMARY",
                          "UNIQUE", "KEY"})
        if (it.Is(i, w))
            return true;
    // A version comment stops an expression as well, so its content isn't swallowed by the clause
    // before it.
    return it.Kind(i) == TokenKind::VersionOpen;
}

// The end of the text of an unknown clause, for naming it: up to the next known word.
std::size_t expressionEnd(const TItem &it, std::size_t i)
{
    if (i >= it.size())
        return i;
    // The first token is taken whatever it is, even a clause word that didn't fit its clause.
    // Parenthesised parts are crossed whole, so a NOT or AS inside them doesn't end the text.
    i = it.Punct(i, '(') ? it.PastParens(i) : i + 1;
    while (i < it.size() && !clauseStart(it, i))
        i = it.Punct(i, '(') ? it.PastParens(i) : i + 1;
    return i;
}

// The end of a value as the server writes a default: a literal ('x', -1.50, b'10',
// NULL), a function call (current_timestamp(3)) or an expression in parentheses.
std::size_t termEnd(const TItem &it, std::size_t i)
{
    if (it.Punct(i, '('))
        return it.PastParens(i);
    // A sign belongs to the value after it, which may itself be a call or a parenthesised
    // expression.
    if (it.Punct(i, '-') || it.Punct(i, '+'))
        return termEnd(it, i + 1);
    if (it.Kind(i) != TokenKind::Word)
        return i + 1;
    // A word and the string right after it are one value, as in b'10'. In NULL COMMENT 'x' the
    // next token is COMMENT, so the value ends after NULL.
    if (it.Kind(i + 1) == TokenKind::String)
        return i + 2;
    if (it.Punct(i + 1, '('))
        return it.PastParens(i + 1);
    if (it.Punct(i + 1, '.') && it.Kind(i + 2) == TokenKind::Word)
        return i + 3;
    return i + 1;
}

void readColumn(const TItem &it, TColumnText &c)
{
    // Token 0 is the column's name, which ParseCreateTable has already used to recognise the item.
    std::size_t i = 1;
    // The type: its word, its length or value list, and the number attributes.
    if (it.Kind(i) == TokenKind::Word)
        ++i;
    if (it.Punct(i, '('))
        i = it.PastParens(i);
    while (it.Is(i, "UNSIGNED") || it.Is(i, "SIGNED") || it.Is(i, "ZEROFILL") || it.Is(i, "BINARY"))
        ++i;
    // Stops at the first clause it can't place. What was found before stays in `c`, and `unknown`
    // names the clause, so an empty `unknown` means the column was read to its end.
    while (i < it.size() && c.unknown.empty()) {
        if (it.Kind(i) == TokenKind::VersionOpen) {
            std::size_t close = i + 1;
            while (close < it.size() && it.Kind(close) != TokenKind::VersionClose)
                ++close;
            // COMPRESSED is kept without the comment marks, in the same form as the plain clause
            // below. Any other version comment is reported whole, marks included.
            if (it.Is(i + 1, "COMPRESSED"))
                c.compressed = " " + it.Raw(i + 1, close);
            else
                c.unknown = it.Raw(i, close + 1);
            i = close + 1;
        } else if (it.Is(i, "COMPRESSED")) {
            std::size_t end = i + 1;
            // Steps over the "=" and the method after it, so COMPRESSED=zlib is kept in one piece.
            if (it.Punct(end, '='))
                end += 2;
            c.compressed = " " + it.Raw(i, end);
            i = end;
        } else if (it.Is(i, "CHARACTER") && it.Is(i + 1, "SET")) {
            // This clause and others without a field of their own are stepped over by their exact
            // length; a wrong count would make the leftover token look like an unknown clause.
            i += 3;
        } else if (it.Is(i, "CHARSET") || it.Is(i, "COLLATE")) {
            i += 2;
        } else if (it.Is(i, "NOT") && it.Is(i + 1, "NULL")) {
            i += 2;
        } else if (it.Is(i, "NULL") || it.Is(i, "AUTO_INCREMENT") || it.Is(i, "INVISIBLE")) {
            ++i;
        } else if (it.Is(i, "DEFAULT")) {
            // A default can take several tokens, so its end has to be found before the next clause
            // can be recognised.
            i = termEnd(it, i + 1);
        } else if (it.Is(i, "ON") && it.Is(i + 1, "UPDATE")) {
            i = termEnd(it, i + 2);
        } else if (it.Is(i, "COMMENT") && it.Kind(i + 1) == TokenKind::String) {
            i += 2;
        } else if (it.Is(i, "GENERATED") || it.Is(i, "AS")) {
            // Skips words such as ALWAYS up to the expression, which is then crossed as one part.
            // Without a parenthesis this uses up the item and ends the outer loop.
            while (i < it.size() && !it.Punct(i, '('))
                ++i;
            i = it.PastParens(i);
            if (it.Is(i, "VIRTUAL") || it.Is(i, "STORED") || it.Is(i, "PERSISTENT"))
                ++i;
        } else if (it.Is(i, "CHECK") && it.Punct(i + 1, '(')) {
            const std::size_t end = it.PastParens(i + 1);
            // From after the opening parenthesis to before the closing one: CHECK (`a` > 0) is
            // kept as `a` > 0.
            c.check = it.Raw(i + 2, end - 1);
            i = end;
        } else if ((it.Is(i, "WITH") || it.Is(i, "WITHOUT")) && it.Is(i + 1, "SYSTEM") && it.Is(i + 2, "VERSIONING")) {
            c.versioning = " " + it.Raw(i, i + 3);
            i += 3;
        } else {
            // Setting `unknown` is what ends the loop here, as i doesn't move.
            c.unknown = it.Raw(i, expressionEnd(it, i));
        }
    }
}

void readIndex(const TItem &it, std::size_t i, TCreateText &out)
{
    // [UNIQUE|FULLTEXT|SPATIAL] KEY `name` [USING kind] (columns) options, or PRIMARY KEY (columns) options.
    std::string name;
    if (it.Is(i, "PRIMARY")) {
        // The primary key has no name of its own, so it is filed under this fixed one; the 2
        // passes PRIMARY and KEY.
        name = "primary";
        i += 2;
    } else {
        if (it.Is(i, "UNIQUE") || it.Is(i, "FULLTEXT") || it.Is(i, "SPATIAL"))
            ++i;
        if (it.Is(i, "KEY") || it.Is(i, "INDEX"))
            ++i;
        // An index without a name has nothing to be filed under and is left out.
        if (it.Kind(i) != TokenKind::QuotedName && it.Kind(i) != TokenKind::Word)
            return;
        name = lowerText(it.Name(i));
        ++i;
    }
    TIndexText x;
    // USING may stand before or after the columns. Both set the same flag, and the kind itself is
    // not kept.
    if (it.Is(i, "USING")) {
        x.usingKind = true;
        i += 2;
    }
    if (!it.Punct(i, '('))
        return;
    i = it.PastParens(i);
    while (i < it.size()) {
        if (it.Is(i, "USING")) {
            x.usingKind = true;
            i += 2;
            continue;
        }
        // Takes the options in stretches between USING clauses: after the columns, USING BTREE
        // COMMENT 'x' sets usingKind and leaves " COMMENT 'x'" in options.
        std::size_t end = i + 1;
        while (end < it.size() && !it.Is(end, "USING"))
            ++end;
        x.options += " " + it.Raw(i, end);
        i = end;
    }
    out.indexes[name] = x;
}

} // namespace

TCreateText ParseCreateTable(const std::string &text)
{
    TCreateText out;
    const std::vector<TToken> all = significant(text);
    std::size_t i = 0;
    // Finds the parenthesis that opens the list. One inside a quoted table name doesn't count, as
    // it is part of a QuotedName token.
    while (i < all.size() && !(all[i].kind == TokenKind::Punct && text[all[i].begin] == '('))
        ++i;
    // The items of the outer list, cut at commas outside parentheses.
    int depth = 0;
    std::vector<TToken> item;
    // Begins after that parenthesis; if there was none, the loop doesn't run and the result is
    // empty.
    for (++i; i < all.size(); ++i) {
        const TToken &t = all[i];
        const char c = t.kind == TokenKind::Punct ? text[t.begin] : '\0';
        // The closing parenthesis of the list itself, since inner ones are met at depth 1 or more.
        // It also completes the last item, and the table options after it aren't read.
        const bool last = c == ')' && depth == 0;
        if ((c == ',' && depth == 0) || last) {
            TItem it(text, std::move(item));
            // A moved-from vector has no promised content, so it is emptied before the next item
            // is collected.
            item.clear();
            // Tested first, so a column named `key` is not taken for an index. Items that begin
            // otherwise, such as CONSTRAINT, leave nothing in the result.
            if (it.Kind(0) == TokenKind::QuotedName) {
                TColumnText col;
                readColumn(it, col);
                out.columns[lowerText(it.Name(0))] = col;
            } else if (it.Is(0, "PRIMARY") || it.Is(0, "UNIQUE") || it.Is(0, "KEY") || it.Is(0, "INDEX") ||
                       it.Is(0, "FULLTEXT") || it.Is(0, "SPATIAL")) {
                readIndex(it, 0, out);
            }
            if (last)
                break;
            continue;
        }
        // Keeps inner commas in their item: the one in decimal(10,2) is met at depth 1 and doesn't
        // cut the column in two.
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        item.push_back(t);
    }
    return out;
}

std::string RenameInExpression(const std::string &expression, const std::string &from, const std::string &to)
{
    std::string out;
    std::size_t copied = 0;
    for (const TToken &t : significant(expression)) {
        // Only backquoted names are candidates, so the same letters in a string or a bare word
        // stay as they are.
        if (t.kind != TokenKind::QuotedName)
            continue;
        TItem one(expression, {t});
        // Compared without regard to case and with the quotes off, so `A` is replaced when `from`
        // is a.
        if (lowerText(one.Name(0)) != lowerText(from))
            continue;
        // Copies what lies between the last replaced name and this one, blanks and comments
        // included.
        out += expression.substr(copied, t.begin - copied);
        out += TMySqlDialect::QuoteIdent(to);
        copied = t.end;
    }
    // The rest after the last replacement, or the whole expression when no name matched.
    return out + expression.substr(copied);
}

} // namespace vnt::mycreate
