#pragma once
// Where the columns of a query come from, as the engine describes the statement
// without running it. A connection whose engine can tell answers this interface.
#include "core/interfaces/VNTUnknown.h"

#include <string>
#include <vector>

namespace vnt {

struct TVNTColumnOrigin {
    std::string Database;
    std::string Table;  // the stored table (or view); empty for an expression
    std::string Column; // the stored column; empty for an expression
    // The statement names a derived table or a common table expression so: the
    // server reports it as if it were a stored table of that name.
    bool Derived = false;
};

class IVNTResultOrigin : public virtual IUnknown {
public:
    static constexpr Guid IID = "{6A1D2C4E-7B3F-4E21-9C5A-3D8E0F1B2A47}"_guid;

    // 0 and one entry per result column; another code when the statement cannot
    // be described (nothing is queued as an error then).
    virtual int ResultOrigin(const std::string &stmt, std::vector<TVNTColumnOrigin> &columns) = 0;
};

} // namespace vnt
