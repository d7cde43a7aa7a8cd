/*
 * Sorts column type codes into classes, maps type names to codes and takes column type texts
 * apart. The class tests look at the low byte of a code and keep no state, and a code may belong
 * to more than one class or to none of the narrower ones. SplittType goes through its text once,
 * with a state number and a token that collects the current part. Names and attribute words are
 * compared in lower case.
 */
#include "engines/mysql/connection/VNTMySqlTypes.h"

#include "engines/mysql/parser/VNTMySqlLexer.h"

#include <algorithm>
#include <cctype>

namespace vnt::mysqltypes {

namespace {
// Higher bits are dropped before a comparison, so 0x10FC counts as 252.
int low(int code) { return code & 0xFF; }

std::string lower(std::string s)
{
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 may have.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string trimmed(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    // A text of blanks alone has no first character to cut from, so it ends here as empty.
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}
} // namespace

bool IsBlobType(int code)
{
    const int c = low(code);
    return c >= 249 && c <= 252;
}
bool IsExtBlobType(int code) { return low(code) == 255; }
bool IsDateTimeType(int code)
{
    const int c = low(code);
    return c == 7 || c == 12;
}
bool IsDateType(int code)
{
    const int c = low(code);
    return c == 10 || c == 14;
}
bool IsTimeType(int code) { return low(code) == 11; }
bool IsFloatType(int code)
{
    const int c = low(code);
    // 246, the code the name table gives for decimal, is in this class along with float and
    // double.
    return c == 0 || c == 4 || c == 5 || c == 246;
}
bool IsIntType(int code)
{
    switch (low(code)) {
    // 13 is the year type, which counts as an integer and not as a date.
    case 1: case 2: case 3: case 8: case 9: case 13: return true;
    default: return false;
    }
}
// Dates and times included: the session that read them reads a literal of the
// shown form back as the same value.
bool IsSimpleType(int code) { return !IsBlobType(code) && !IsExtBlobType(code); }
bool NeedQuotedString(int code)
{
    // Numbers, bit (16) and geometry (255) fall to the default and get no quotes.
    switch (low(code)) {
    case 7: case 10: case 11: case 12: case 14: case 15:
    case 247: case 248: case 249: case 250: case 251: case 252: case 253: case 254:
        return true;
    default:
        return false;
    }
}

int StringToFieldtype(const std::string &name)
{
    static const struct {
        const char *name;
        int code;
    } table[] = {
        {"decimal", 246}, {"dec", 246}, {"numeric", 246}, {"fixed", 246},
        {"tinyint", 1}, {"smallint", 2}, {"int", 3}, {"integer", 3}, {"bigint", 8},
        {"float", 4}, {"double", 5}, {"double precision", 5}, {"real", 5},
        {"mediumint", 9}, {"timestamp", 7}, {"date", 14}, {"time", 11}, {"datetime", 12},
        {"year", 13}, {"varchar", 15}, {"nvarchar", 15}, {"national varchar", 15},
        {"national character varying", 15}, {"character varying", 15}, {"bit", 16},
        {"enum", 247}, {"set", 248}, {"tinyblob", 249}, {"mediumblob", 250},
        {"longblob", 251}, {"blob", 252}, {"char", 254}, {"character", 254},
        {"nchar", 254}, {"national character", 254}, {"national char", 254},
        {"geometry", 255},
    };
    // Names are compared whole with the lower-case entries: "INT" is found, but "int(11)" gives 6,
    // so the length and attributes have to be split off first.
    const std::string n = lower(name);
    for (const auto &e : table)
        if (n == e.name)
            return e.code;
    return 6;
}

bool SplittType(const std::string &text, TSplitType &out)
{
    out = TSplitType{};
    size_t i = 0;
    // Without this a leading blank would end the name while it is still empty.
    while (i < text.size() && text[i] == ' ')
        ++i;
    // 0 is the name, 1 the length, 2 the scale, 3 the attributes and 4 an enum or set list.
    // "decimal(10,2) unsigned" goes through 0, 1, 2 and 3, giving "decimal", "10", "2" and
    // isUnsigned.
    int state = 0;
    std::string token;
    // Words it doesn't know are passed over, among them the empty one between a ")" and the blank
    // after it.
    auto attribute = [&](const std::string &word) {
        const std::string w = lower(trimmed(word));
        if (w == "unsigned")
            out.isUnsigned = true;
        else if (w == "zerofill")
            out.zerofill = true;
        else if (w == "auto_increment")
            out.autoIncrement = true;
        else if (w == "binary")
            out.binary = true;
    };
    for (; i < text.size(); ++i) {
        const char c = text[i];
        // `continue` moves on to the next character and drops the delimiter; `break` only leaves
        // the switch, and the character joins the token.
        switch (state) {
        case 0:
            if (c == ' ' || c == '(') {
                out.name = token;
                token.clear();
                if (c == '(') {
                    const std::string n = lower(out.name);
                    state = (n == "enum" || n == "set") ? 4 : 1;
                } else {
                    // The name ends at the first blank, so "double precision" gives "double" and
                    // the second word is ignored as an attribute.
                    state = 3;
                }
                continue;
            }
            break;
        case 1:
            if (c == ')' || c == ',') {
                out.length = token;
                token.clear();
                state = c == ')' ? 3 : 2;
                continue;
            }
            break;
        case 2:
            if (c == ')') {
                out.scale = token;
                token.clear();
                state = 3;
                continue;
            }
            break;
        case 4:
            // A member's quotes hold what they hold: a ")" or a blank in a member is its own.
            if (c == '\'' || c == '"') {
                const mysqlscan::TToken t = mysqlscan::NextToken(text, i, std::string_view());
                token.append(text, i, t.end - i);
                // One short of the token's end, because the loop adds one itself.
                i = t.end - 1;
                continue;
            }
            if (c == ')') {
                out.values = token;
                token.clear();
                state = 3;
                continue;
            }
            break;
        case 3:
            if (c == ' ') {
                attribute(token);
                token.clear();
                continue;
            }
            break;
        }
        token += c;
    }
    // "int" ends in state 0, and a last attribute has no blank after it to close it. A part whose
    // parenthesis never closes is dropped.
    if (state == 0)
        out.name = token;
    else if (state == 3)
        attribute(token);
    return true;
}

} // namespace vnt::mysqltypes
