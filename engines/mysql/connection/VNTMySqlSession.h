#pragma once
// What the two source files of the MySQL session share.

#include <cerrno>
#include <cstdlib>
#include <string>

namespace vnt::mysqlsession {

inline constexpr char kNotConnected[] = "You are not connected to server !";

// The whole text as a number, blanks around it allowed; else the fallback.
inline long long ToInt(const std::string &s, long long dflt)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return dflt;
    char *end = nullptr;
    errno = 0;
    long long v = std::strtoll(s.c_str() + b, &end, 10);
    if (errno || end == s.c_str() + b)
        return dflt;
    while (*end == ' ' || *end == '\t')
        ++end;
    return *end ? dflt : v;
}

} // namespace vnt::mysqlsession
