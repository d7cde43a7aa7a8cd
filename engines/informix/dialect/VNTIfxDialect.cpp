/*
 * Turns names and values into Informix SQL text and reads such text back into its parts. Writing
 * starts at Ident, which returns an empty text for a name it cannot carry; QualifiedIdent and the
 * statement builders pass that on as an empty result, so a caller checks for empty before sending
 * anything. Reading goes over the tokens of ifxscan, and the readers that return a bool write
 * their output only on success. The one state of the object is its mode: DELIMIDENT decides both
 * whether double quotes may be written round a name and how they are read.
 */
#include "engines/informix/dialect/VNTIfxDialect.h"

#include "engines/informix/parser/VNTIfxScan.h"

#include <algorithm>
#include <vector>

namespace vnt {

namespace {

using ifxscan::Token;
using ifxscan::TokenKind;

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and fail the
// 0x80 test.
bool ifxNameStart(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' || u >= 0x80;
}

// The text between a token's quotes, a doubled quote taken once.
std::string ifxUnquoted(std::string_view s)
{
    std::string out;
    const char q = s.front();
    // Runs between the first and last character, so the caller passes a closed token with both
    // quotes. On a quote inside, the second of the pair is skipped: 'it''s' gives it's.
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        out += s[i];
        if (s[i] == q)
            ++i;
    }
    return out;
}

// `text` in quotes `q`, the quote doubled inside.
std::string ifxInQuotes(std::string_view text, char q)
{
    std::string r(1, q);
    for (char c : text) {
        if (c == q)
            r += q;
        r += c;
    }
    r += q;
    return r;
}

// An empty `s` marks the first user. That holds because QuoteUser gives at least a pair of quotes,
// even for an empty name. PUBLIC and joe give PUBLIC,'joe'.
std::string ifxGrantees(const std::vector<std::string> &users)
{
    std::string s;
    for (const std::string &u : users)
        s += (s.empty() ? "" : ",") + TIfxDialect::QuoteUser(u);
    return s;
}

} // namespace

TIfxMode TIfxMode::FromDelimIdent(const char *value)
{
    TIfxMode mode;
    // Null, an empty value, "n" and "N" turn the mode off. Anything else turns it on, "no"
    // included, since just the one-letter form is compared.
    mode.delimIdent = value && *value && !((value[0] == 'n' || value[0] == 'N') && value[1] == '\0');
    return mode;
}

bool TIfxDialect::IsPlainIdent(std::string_view name)
{
    if (name.empty() || !ifxNameStart(name.front()))
        return false;
    for (char c : name)
        if (!ifxscan::IsWordChar(c))
            return false;
    return true;
}

std::string TIfxDialect::Ident(std::string_view name) const
{
    // Under DELIMIDENT a name keeps its capitals only in quotes: bare, the server
    // would read it in lower case, which is another name there.
    const bool capitals = std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    // Orders goes bare without DELIMIDENT and as "Orders" with it; my table is refused without it
    // and quoted with it. An empty name is not plain and ends as an empty text in either mode.
    if (IsPlainIdent(name) && !(m_mode.delimIdent && capitals))
        return std::string(name);
    return m_mode.delimIdent && !name.empty() ? ifxInQuotes(name, '"') : std::string();
}

std::string TIfxDialect::QuoteIdent(std::string_view name) const
{
    return m_mode.delimIdent && !name.empty() ? ifxInQuotes(name, '"') : Ident(name);
}

std::string TIfxDialect::QuoteOwner(std::string_view owner) { return ifxInQuotes(owner, '\''); }

std::string TIfxDialect::QualifiedIdent(const TSqlName &name) const
{
    std::string s;
    if (!name.Database.empty()) {
        s = Ident(name.Database);
        if (s.empty())
            return {};
    }
    if (!name.Server.empty()) {
        const std::string server = Ident(name.Server);
        // An empty `s` here means no database was given, and a server has no place in the name
        // without one.
        if (s.empty() || server.empty())
            return {};
        s += "@" + server;
    }
    if (!s.empty())
        s += ":";
    if (!name.Owner.empty())
        s += QuoteOwner(name.Owner) + ".";
    // The name is required, so an empty or refused one empties the whole result, whatever was
    // built before it. With all four parts the text reads stores@srv1:'informix'.orders.
    const std::string n = Ident(name.Name);
    return n.empty() ? std::string() : s + n;
}

std::string TIfxDialect::ObjectIdent(std::string_view text) const
{
    TSqlName parts;
    // SplitQualified serves as a test and its parts are dropped. So joe.orders stays an owner and
    // a name, while my table, which has a blank, goes to QuoteIdent as one name.
    return SplitQualified(text, parts) ? std::string(text) : QuoteIdent(text);
}

std::string TIfxDialect::QuoteUser(std::string_view user)
{
    // PUBLIC stands for all users as a keyword; in quotes it would be the name of one user.
    if (user.size() == 6 && ifxscan::IsKeyword(user, "PUBLIC"))
        return std::string(user);
    return ifxInQuotes(user, '\'');
}

std::string TIfxDialect::UserIdent(std::string_view user)
{
    const bool plain = !user.empty() && std::all_of(user.begin(), user.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
    return plain ? std::string(user) : QuoteUser(user);
}

std::string TIfxDialect::QuoteAsGranted(std::string_view name) { return ifxInQuotes(name, '"'); }

std::string TIfxDialect::QuoteLiteral(std::string_view value) { return ifxInQuotes(value, '\''); }

bool TIfxDialect::UnquoteIdent(std::string_view text, std::string &name) const
{
    const Token t = ifxscan::NextToken(text, 0);
    // The first token must be closed and reach the end of the text, so anything after the name,
    // even a blank, refuses it.
    if (t.open || t.end != text.size())
        return false;
    if (t.kind == TokenKind::Word && ifxNameStart(text.front())) {
        name.assign(text);
        return true;
    }
    // A size above 2 keeps out "", which would be an empty name.
    if (t.kind == TokenKind::DoubleQuoted && m_mode.delimIdent && text.size() > 2) {
        name = ifxUnquoted(text);
        return true;
    }
    return false;
}

bool TIfxDialect::SplitQualified(std::string_view text, TSqlName &name) const
{
    // The parts and the marks between them, read by the lexer; a blank or comment
    // anywhere makes it no name.
    std::vector<Token> tokens;
    for (std::size_t pos = 0;;) {
        const Token t = ifxscan::NextToken(text, pos);
        if (t.kind == TokenKind::End)
            break;
        if (t.open || t.kind == TokenKind::Blank || t.kind == TokenKind::Newline || t.kind == TokenKind::Comment ||
            t.kind == TokenKind::LineComment || t.kind == TokenKind::Directive || t.kind == TokenKind::Hint)
            return false;
        tokens.push_back(t);
        pos = t.end;
    }
    // Reads token `i` as one part into `out`. An owner may stand in either kind of quotes in any
    // mode; the other parts take double quotes under DELIMIDENT and no single quotes. Fewer than
    // three characters means empty quotes, which name nothing.
    auto part = [&](std::size_t i, bool owner, std::string &out) {
        if (i >= tokens.size())
            return false;
        const Token &t = tokens[i];
        const std::string_view s = t.Text(text);
        if (t.kind == TokenKind::Word && ifxNameStart(s.front())) {
            out.assign(s);
            return true;
        }
        const bool quoted = (t.kind == TokenKind::DoubleQuoted && (owner || m_mode.delimIdent)) ||
                            (t.kind == TokenKind::SingleQuoted && owner);
        if (!quoted || s.size() < 3)
            return false;
        out = ifxUnquoted(s);
        return true;
    };
    auto mark = [&](std::size_t i, char c) { return i < tokens.size() && tokens[i].IsPunct(text, c); };
    TSqlName out;
    std::size_t i = 0;
    // database[@server]: first, when a ":" follows the first or the third token.
    if (mark(1, ':') || (mark(1, '@') && mark(3, ':'))) {
        if (!part(0, false, out.Database))
            return false;
        // `i` is the token where the owner or the name begins: 2 after "database:", 4 after
        // "database@server:".
        i = 2;
        if (mark(1, '@')) {
            if (!part(2, false, out.Server))
                return false;
            i = 4;
        }
    }
    if (mark(i + 1, '.')) {
        if (!part(i, true, out.Owner))
            return false;
        i += 2;
    }
    // The name must be the last token. In stores@srv1:'informix'.orders there are seven: `i` goes
    // from 4 to 6 past the owner, and 6 + 1 matches. In a.b.c tokens are left over and the text is
    // refused.
    if (!part(i, false, out.Name) || i + 1 != tokens.size())
        return false;
    // Assigned as a whole at the end, so a refused text leaves `name` as it was, and an accepted
    // one clears the parts it lacks.
    name = std::move(out);
    return true;
}

bool TIfxDialect::UnquoteLiteral(std::string_view text, std::string &value) const
{
    const Token t = ifxscan::NextToken(text, 0);
    // Two characters are enough here, unlike in UnquoteIdent: '' is a valid literal with an empty
    // value.
    if (t.open || t.end != text.size() || text.size() < 2)
        return false;
    if (t.kind != TokenKind::SingleQuoted && !(t.kind == TokenKind::DoubleQuoted && !m_mode.delimIdent))
        return false;
    value = ifxUnquoted(text);
    return true;
}

std::string TIfxDialect::ReadNamePart(std::string_view part, bool *quoted)
{
    ifxscan::NamePart read = ifxscan::ReadNamePart(part);
    if (quoted)
        *quoted = read.quoted;
    // A member of a local is not moved by itself on return; std::move spares the copy.
    return std::move(read.text);
}

std::string TIfxDialect::DatabaseStatement(std::string_view database, bool exclusive) const
{
    const std::string name = Ident(database);
    return name.empty() ? std::string() : "DATABASE " + name + (exclusive ? " EXCLUSIVE" : "");
}

std::string TIfxDialect::CreateDatabaseStatement(std::string_view database, std::string_view dbspace,
                                                 int logMode) const
{
    const std::string name = Ident(database);
    const std::string space = dbspace.empty() ? std::string() : Ident(dbspace);
    // A dbspace that was given but cannot be carried refuses the statement. Dropping the clause
    // instead would create the database in another place than the one asked for.
    if (name.empty() || (!dbspace.empty() && space.empty()))
        return {};
    std::string s = "create database " + name;
    if (!space.empty())
        s += " in " + space;
    // Mode 0 and values outside 1 to 3 add no log clause. For stores, dbs1 and mode 2 the text is:
    // create database stores in dbs1 with buffered log.
    switch (logMode) {
    case 1: s += " with log"; break;
    case 2: s += " with buffered log"; break;
    case 3: s += " with log mode ansi"; break;
    default: break;
    }
    return s;
}

std::string TIfxDialect::DropDatabaseStatement(std::string_view database) const
{
    const std::string name = Ident(database);
    return name.empty() ? std::string() : "drop database " + name;
}

std::string TIfxDialect::RenameDatabaseStatement(std::string_view from, std::string_view to) const
{
    const std::string a = Ident(from), b = Ident(to);
    return a.empty() || b.empty() ? std::string() : "rename database " + a + " to " + b;
}

std::string TIfxDialect::CreateTableStatement(const TSqlName &table, std::string_view columns) const
{
    const std::string name = QualifiedIdent(table);
    // `columns` goes in unchanged, so its names must have been quoted by the caller.
    return name.empty() ? std::string() : "create table " + name + " (" + std::string(columns) + ")";
}

std::string TIfxDialect::DropTableStatement(const TSqlName &table) const
{
    const std::string name = QualifiedIdent(table);
    return name.empty() ? std::string() : "drop table " + name;
}

std::string TIfxDialect::RenameTableStatement(const TSqlName &table, std::string_view to) const
{
    // `to` goes through Ident as one name, so an owner in front of it is not split off.
    const std::string name = QualifiedIdent(table), target = Ident(to);
    return name.empty() || target.empty() ? std::string() : "RENAME TABLE " + name + " TO " + target;
}

std::string TIfxDialect::GrantStatement(std::string_view rights, const TSqlName &object,
                                        const std::vector<std::string> &users, bool grantOption,
                                        std::string_view grantor) const
{
    const std::string on = object.Name.empty() ? std::string() : QualifiedIdent(object);
    // `on` is empty both when no object was meant and when its name was refused. Telling the two
    // apart here keeps a refused table from turning the statement into a grant on the database.
    if (users.empty() || (!object.Name.empty() && on.empty()))
        return {};
    std::string s = "grant " + std::string(rights) + (on.empty() ? "" : " on " + on) + " to " + ifxGrantees(users);
    if (grantOption)
        s += " WITH GRANT OPTION";
    // AS comes after WITH GRANT OPTION, the order the statement's syntax asks for.
    if (!grantor.empty())
        s += " AS " + QuoteUser(grantor);
    return s;
}

std::string TIfxDialect::RevokeStatement(std::string_view rights, const TSqlName &object,
                                         const std::vector<std::string> &users, std::string_view grantor) const
{
    const std::string on = object.Name.empty() ? std::string() : QualifiedIdent(object);
    // The same check as in GrantStatement: a refused object name must not leave a revoke without
    // its "on" clause.
    if (users.empty() || (!object.Name.empty() && on.empty()))
        return {};
    std::string s = "revoke " + std::string(rights) + (on.empty() ? "" : " on " + on) + " from " + ifxGrantees(users);
    if (!grantor.empty())
        s += " AS " + QuoteUser(grantor);
    return s;
}

} // namespace vnt
