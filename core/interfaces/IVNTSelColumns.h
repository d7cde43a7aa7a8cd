#pragma once
// The columns of a selection section: a definitions collection of columns.
#include "core/interfaces/IVNTDefinitions.h"

namespace vnt {

class IVNTSelColumn;

class IVNTSelColumns : public virtual IVNTDefinitions {
public:
    static constexpr Guid IID = "{5853AB1F-094B-4946-A0BE-566A70EA6107}"_guid;

    virtual Ref<IVNTSelColumn> GetColItems(int i) = 0;
    virtual Ref<IVNTSelColumn> AddCol() = 0;
    virtual Ref<IVNTSelColumn> AddColInternal() = 0;
    virtual Ref<IVNTSelColumn> AddColLoaded() = 0;
    virtual Ref<IVNTSelColumn> ColumnByName(const std::string &name) = 0;
    virtual Ref<IVNTSelColumn> FindColumn(const std::string &name) = 0;
};

} // namespace vnt
