#pragma once
// How the server compares the names of its databases. A connection whose engine
// knows answers this interface; without it names compare without case.
#include "core/interfaces/VNTUnknown.h"

#include <string>
#include <string_view>

namespace vnt {

class IVNTNameRules : public virtual IUnknown {
public:
    static constexpr Guid IID = "{3E9B5F1A-2C47-4D8E-A6B1-7F0C9D2E5A83}"_guid;

    // True when two database names that differ only in case name two databases.
    virtual bool DatabaseNamesCaseSensitive() = 0;
};

class IVNTConnection;

// Whether two database names name the same database on the connection's server.
bool SameDatabaseName(IVNTConnection *conn, std::string_view a, std::string_view b);

} // namespace vnt
