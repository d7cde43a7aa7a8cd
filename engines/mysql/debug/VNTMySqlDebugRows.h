#pragma once
// What the debugger operations of the MySQL connection share in reading ids and
// repository rows.

#include "core/interfaces/VNTIntfDB.h"

#include <cctype>
#include <string>

namespace vnt::mysqldebug {

// A decimal id as the protocol passes it; anything else never reaches a statement.
inline bool IsNumber(const std::string &s)
{
    std::size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
    if (i >= s.size())
        return false;
    for (; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return s.size() < 12;
}

// Such an id as the number literal a statement carries; any other text as NULL,
// which matches no row (the operations refuse it before).
inline std::string NumberLiteral(const std::string &s) { return IsNumber(s) ? s : std::string("NULL"); }

// The first column of the first data row (row 0 holds the column names).
inline std::string FirstValue(const TData &rows)
{
    return rows.size() > 1 && !rows[1].empty() ? rows[1][0] : std::string();
}

} // namespace vnt::mysqldebug
