#pragma once
// Where the columns of a result come from, as the metadata the server sent with
// the result the session read last tells it: no statement of its own is run, so
// nothing the user's next statement asks the session about is changed. A
// connection whose engine can tell answers this interface.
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

    // 0 and one entry per column of the last result, which `stmt` (its text) read;
    // another code when the session read no result (nothing is queued as an error).
    virtual int ResultOrigin(const std::string &stmt, std::vector<TVNTColumnOrigin> &columns) = 0;
};

} // namespace vnt
