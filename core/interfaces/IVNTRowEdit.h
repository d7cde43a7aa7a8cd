#pragma once
// What an engine knows about writing a result row back to its table: which
// columns identify a row, and how a value as a result shows it is found again in
// the table. A connection whose engine can tell answers this interface.
#include "core/interfaces/VNTUnknown.h"

#include <string>
#include <vector>

namespace vnt {

class IVNTRowEdit : public virtual IUnknown {
public:
    static constexpr Guid IID = "{8C2E4A71-5B9D-4F36-B0E8-1D7A3C6F92B4}"_guid;

    // The columns that identify one row of a table of `database` (empty: the
    // current one): its primary key, else a unique key over NOT NULL columns. 0 and
    // an empty list when it has neither; another code when the catalogue could not
    // be read (also a database the engine cannot name from here).
    virtual int RowKeyColumns(const std::string &database, const std::string &table,
                              std::vector<std::string> &columns) = 0;
    // The condition that finds a stored value as a result showed it, where a plain
    // "column = literal" would miss it (a value the server rounds for showing, bits
    // shown as bytes). False: the plain comparison serves.
    virtual bool ShownValueCondition(const std::string &quotedColumn, int typeCode, const std::string &shown,
                                     std::string &condition) = 0;
    // The column of a table of `database` (empty: the current one) that the server
    // numbers on INSERT (auto-increment, SERIAL): empty when it has none.
    virtual int SerialColumn(const std::string &database, const std::string &table, std::string &column) = 0;
    // True when `table` of `database` (empty: the current one) is a temporary table
    // of this session: no other session reaches its rows.
    virtual bool IsTemporaryTable(const std::string &database, const std::string &table) = 0;
    // The columns of a table of `database` (empty: the current one) that the server
    // computes (generated, virtual or stored): a write to one is refused. 0 and an
    // empty list when it has none.
    virtual int GeneratedColumns(const std::string &database, const std::string &table,
                                 std::vector<std::string> &columns) = 0;
    // A value as a string literal that this session reads back as the same bytes,
    // whatever mode the session is in.
    virtual std::string SessionLiteral(const std::string &value) = 0;
    // True when the session holds an open transaction, also one begun by a
    // statement of the user's: a write joins it and neither commits nor ends it.
    virtual bool SessionInTransaction() = 0;
};

} // namespace vnt
