#pragma once
// Date, date-and-time and time values given as text, read in the forms the server
// reads in its own text literals, for the parameters of prepared statements.
#include "engines/mysql/connection/VNTMySqlResult.h"

#include <string>
#include <string_view>

namespace vnt {

enum class TMySqlTimeText {
    Exact,         // `out` holds the value
    ServerDecides, // a date with a zero part or past its month's end: valid or not by the session's sql_mode
    Refused,       // no value of the kind, or a part out of its range; `why` says which
};

// Dates and date-times: "YYYY-MM-DD[( |T)HH[:MM[:SS[.ffffff]]]]" with any punctuation
// between the parts, a two-digit year (70-99: 19xx, else 20xx), or the digits alone
// ("YYYYMMDD", "YYMMDD", "YYYYMMDDHHMMSS[.ffffff]", "YYMMDDHHMMSS[.ffffff]"); a date
// takes the date of a date-time text. Times: "[-][D ]HH[:MM[:SS]][.ffffff]",
// "[-]HHH:MM[:SS][.ffffff]", the digits alone ("SS", "MMSS", "HHMMSS", "HHHMMSS"),
// or the time of a date-time text; at most 838:59:59. Blanks around the text are
// ignored. A time's hours (days included) are in `out.hour`; `out.timeType` is not set.
TMySqlTimeText ParseMySqlTimeText(std::string_view text, TMySqlTimeKind kind, TMySqlDateTime &out, std::string &why);

} // namespace vnt
