#pragma once
// What a restore's journal knows its objects by: the server by what it says
// of itself, a table by the id its engine gave it (a RENAME keeps it, a table
// made anew under the name gets another), a database by what it holds. The
// journal acts only where the server shows the very object it recorded.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vnt {
class TVNTMySql;
}

namespace vnt::mybackup {

// What the server says of itself, the same whichever host name, address or
// port forward a definition reaches it by: MySQL's server_uuid, MariaDB's
// server_uid with its data folder, else its host name, port and data folder.
// Empty when the server does not answer.
std::string ServerIdentity(TVNTMySql &conn);

// A table's identity as the journal records it: "innodb:<id>" (InnoDB's table
// id; a partitioned table's ids, in order, apart by commas), "<engine>@<time>"
// for another engine (the moment its engine wrote when the table was made,
// which a rename keeps), "<engine>@" for an engine that keeps none.
bool IdentityKnown(const std::string &identity);

struct TTableIdentities {
    // false: they could not be read (`error` has the server's words); an
    // InnoDB table's id needs the right to read InnoDB's dictionary (PROCESS).
    bool ok = true;
    std::string error;
    std::map<std::string, std::string> of; // table -> identity
};
// The identities of `tables` of `database` that stand there (of every base
// table and sequence when `tables` is empty).
TTableIdentities ReadTableIdentities(TVNTMySql &conn, const std::string &database,
                                     const std::vector<std::string> &tables = {});

// What the server holds of a view, routine or trigger (`kind`: VIEW,
// PROCEDURE, FUNCTION, TRIGGER) of `database`, in one hash: its text,
// settings, definer and, for a routine or trigger, the moment it was made;
// one made anew has another. Empty when none stands (a trigger looked for
// on `table` where one is given); "?" when the server did not answer.
std::string ObjectPrint(TVNTMySql &conn, const std::string &kind, const std::string &database,
                        const std::string &name, const std::string &table = {});
// Every view's, routine's and trigger's print in `database`, by kind and
// name; false when the server did not answer.
bool ObjectPrints(TVNTMySql &conn, const std::string &database,
                  std::map<std::pair<std::string, std::string>, std::string> &prints);

// What a database holds: whether it stands, its tables with their
// identities ("?" where InnoDB's dictionary cannot be read), and its views,
// routines, events and triggers as (kind, name).
struct TDatabaseContents {
    bool ok = true;     // read whole
    bool stands = false;
    std::string error;
    std::map<std::string, std::string> tables;
    std::set<std::pair<std::string, std::string>> objects;
};
TDatabaseContents ReadDatabaseContents(TVNTMySql &conn, const std::string &database);

} // namespace vnt::mybackup
