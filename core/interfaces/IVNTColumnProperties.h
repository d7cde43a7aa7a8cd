#pragma once
// The property records of all columns of one table or view, read in one pass
// over the catalogue instead of one pass per column. A connection whose engine
// can do so answers this interface; callers fall back to LoadProperties per
// column otherwise.
#include "core/interfaces/IVNTDetailData.h"

#include <string>
#include <utility>
#include <vector>

namespace vnt {

class IVNTColumnProperties : public virtual IUnknown {
public:
    static constexpr Guid IID = "{3E9B7A21-5C84-4F0D-A6E2-81B4D07C9F35}"_guid;

    // One "Feld" record per column of the table, in column order, each under the
    // column name, as LoadProperties("Feld", ...) gives it. The table is taken by
    // id when `tableId` > 0, otherwise by name. 0 on success (also when the table
    // has no columns), another code when the catalogue could not be read.
    virtual int LoadColumnProperties(int tableId, const std::string &table,
                                     std::vector<std::pair<std::string, Ref<IVNTDetailData>>> &records) = 0;

    // A caller that reads the columns of many tables of a database in a row opens
    // a run: within it the engine may read what every table's pass needs besides
    // the columns (each table's storage engine, each collation's character set)
    // once for all tables and keep it until the run ends.
    virtual void BeginColumnRun() {}
    virtual void EndColumnRun() {}
};

} // namespace vnt
