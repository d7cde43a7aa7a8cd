#pragma once
// SQL literals taken apart as the server reads them. This is the one way the
// engine reads a list of literals it writes back (an ENUM's or SET's members):
// the lexer cuts the list, so a comma, either quote or a backslash inside a
// member stays that member's.
#include <string>
#include <string_view>
#include <vector>

namespace vnt::mysqlscan {

// The value of one quoted literal ('...' or "..." with its quotes), as the server
// reads it: a doubled quote is one quote, and with `backslashEscapes` \0 \b \n \r
// \t \Z are the bytes they name, \% and \_ stay as written (LIKE's escapes) and a
// backslash before any other byte is that byte.
std::string LiteralValue(std::string_view quoted, bool backslashEscapes = true);

// The values of a list of literals separated by commas ('a','b''c', "d"), in
// order; blanks and comments between them are nothing. A double-quoted literal
// counts as one (as without ANSI_QUOTES). false, and no values, when the text is
// anything else: a word, a missing comma, an open quote, no literal at all.
bool ReadLiteralList(std::string_view list, std::vector<std::string> &values, bool backslashEscapes = true);

} // namespace vnt::mysqlscan
