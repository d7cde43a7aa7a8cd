/*
 * Turns quoted literals into the bytes they stand for, singly or from a comma-separated list. The
 * list reader has NextToken cut the text and hands each closed string token to LiteralValue, with
 * the same escape flag for both, so cutting and decoding agree on where a literal ends.
 */
#include "engines/mysql/parser/VNTMySqlLiterals.h"

#include "engines/mysql/parser/VNTMySqlLexer.h"

namespace vnt::mysqlscan {

std::string LiteralValue(std::string_view quoted, bool backslashEscapes)
{
    std::string out;
    if (quoted.size() < 2)
        return out;
    const char q = quoted.front();
    const std::string_view body = quoted.substr(1, quoted.size() - 2);
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // Both quotes of a pair must lie inside the body: 'b''c' has the body b''c and gives b'c.
        // The other kind of quote is copied as it is.
        if (c == q && i + 1 < body.size() && body[i + 1] == q) {
            out += q;
            ++i;
        } else if (c == '\\' && backslashEscapes && i + 1 < body.size()) {
            const char n = body[++i];
            switch (n) {
            case '0': out += '\0'; break;
            case 'b': out += '\b'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'Z': out += '\x1a'; break;
            case '%':
            case '_': out += '\\'; out += n; break;
            default: out += n; break;
            }
        } else {
            out += c;
        }
    }
    return out;
}

bool ReadLiteralList(std::string_view list, std::vector<std::string> &values, bool backslashEscapes)
{
    values.clear();
    // Literals and commas must alternate. A leading comma fails in the loop; a trailing one leaves
    // this flag set, and the check after the loop then drops the values.
    bool wantLiteral = true;
    for (std::size_t pos = 0;;) {
        const TToken t = NextToken(list, pos, std::string_view(), backslashEscapes);
        if (t.kind == TokenKind::End)
            break;
        pos = t.end;
        if (t.kind == TokenKind::Blank || (t.kind == TokenKind::Comment && !t.open))
            continue;
        if (wantLiteral && t.kind == TokenKind::String && !t.open) {
            values.push_back(LiteralValue(list.substr(t.begin, t.end - t.begin), backslashEscapes));
            wantLiteral = false;
        } else if (!wantLiteral && t.kind == TokenKind::Punct && list[t.begin] == ',') {
            wantLiteral = true;
        } else {
            values.clear();
            return false;
        }
    }
    if (wantLiteral)
        values.clear();
    return !values.empty();
}

} // namespace vnt::mysqlscan
