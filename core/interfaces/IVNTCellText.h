#pragma once
// How a result cell shows a value whose stored form is no readable text (bits
// delivered as their bytes). Only the cell's text changes: edits, copies and the
// grid's files keep the stored value. A connection whose engine has such types
// answers this interface. Reads nothing of the session: any thread may ask.
#include "core/interfaces/VNTUnknown.h"

#include <string>
#include <string_view>

namespace vnt {

class IVNTCellText : public virtual IUnknown {
public:
    static constexpr Guid IID = "{D5C3FA83-EACB-4C66-B14F-555D61837732}"_guid;

    // The text a cell shows for `value` of a result column of `typeCode`;
    // false: the value itself.
    virtual bool CellText(int typeCode, std::string_view value, std::string &text) = 0;
};

} // namespace vnt
