#pragma once
// Writing one row of a result grid on the session that read it: the whole row
// (its values and its large objects) in one transaction, after the row was read
// again by its key (without a key, by its values), locked and found byte for
// byte as the grid read it. And what a result's rows can be written to, as that
// session's engine describes it. Nothing here touches a widget: the editor frame
// runs both on its statement thread and shows what comes back.
#include "workbench/VNTGridEdit.h"

#include <memory>
#include <string>
#include <vector>

namespace vnt {

class IVNTConnection;
class TRowData;

// Why a result's rows cannot be written back, where the user is told.
enum class TGridReadOnly {
    None,
    History, // rows of a system-versioned table's history (FOR SYSTEM_TIME)
    Derived, // a derived table or common table expression named like a stored table
};

// Where a result's rows can be written: the stored table, the database it was
// read in, its key, the column the server numbers and the columns the server
// computes. Table empty: read-only.
struct TGridSource {
    std::string Table;
    std::string Database;
    std::vector<std::string> Key;
    std::string Serial;
    std::vector<std::string> Generated;
    // Key, Serial and Generated are read (ReadGridKeys); until then a write reads them first.
    bool KeysRead = false;
    TGridReadOnly Why = TGridReadOnly::None;
    // The statement thread's session (its connection count) that read the rows.
    int Session = 0;
};

// Describes the result of `statement` (its columns named `columns`) on the session
// that ran it, right after it ran: its engine tells where the columns come from by
// the result's own metadata, without a statement of its own; otherwise the
// statement's text must name one table read alone. The key is not read here.
TGridSource DescribeGridSource(IVNTConnection &session, const std::string &statement,
                               const std::vector<std::string> &columns);

// Reads the key, the numbered column and the generated columns of the source's
// table on `conn`, the table named with the source's database: any session of
// the server serves, so the user's own session need not be asked. True (and
// KeysRead set) when all three were read.
bool ReadGridKeys(IVNTConnection &conn, TGridSource &source);

// The edit context of a result whose columns are `columns` (name and type code):
// the column classes as the engine of `types` tells them, the key where the result
// shows all of it, the generated columns. False when the source is read-only or
// its table cannot be named in SQL.
struct TGridResultColumn {
    std::string Name;
    int Type = 0;
};
bool BuildEditContext(IVNTConnection &types, const TGridSource &source, const std::vector<TGridResultColumn> &columns,
                      bool mySql, TGridEditContext &ctx);

enum class TGridRowOp { Update, Insert, Delete };

struct TGridRowWrite {
    TGridRowOp Op = TGridRowOp::Update;
    // The row as the grid read it (for a new row: as it was before the typing).
    std::shared_ptr<const TRowData> Read;
    // The row with what was typed, the typed cells marked changed (not for Delete).
    std::shared_ptr<const TRowData> Typed;
};

struct TGridRowOutcome {
    TGridWrite Result = TGridWrite::Done;
    // The row as the server holds it now: after the write, or as another session
    // left it when the write was refused. Empty when it cannot be read.
    std::shared_ptr<TRowData> Stored;
    // Written, but the row cannot be told from others: the grid is to be read anew.
    bool Reread = false;
};

// Writes one row on `session` (the connection that read the rows) in one
// transaction: joins an open transaction of the session with a savepoint and
// leaves it open. Another session's change to any value of the row refuses the
// write (NotOne) and brings the row as the server holds it.
TGridRowOutcome WriteGridRow(IVNTConnection &session, TGridEditContext ctx, const TGridRowWrite &write);

} // namespace vnt
