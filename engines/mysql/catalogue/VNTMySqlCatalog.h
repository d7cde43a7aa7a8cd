#pragma once
// Catalogue queries of the MySQL engine, shared by the catalogue lists, the
// property loaders, the DDL readers and the statistics. Every name that reaches a
// statement is an escaped literal or a quoted identifier. Results are whole
// tables of texts whose row 0 holds the column names.
#include "core/VNTStringList.h"
#include "engines/mysql/connection/VNTMySqlEngine.h"

#include <string>
#include <vector>

namespace vnt::mycat {

// Server version gates (five groups of two digits).
inline constexpr int kVersionRoutines = 500010000;
inline constexpr int kVersionDependencies = 500020000;
inline constexpr int kVersionConstraints = 500060000;
inline constexpr int kVersionPlugins = 501050000;
inline constexpr int kVersionEvents = 501060000;

std::string Lower(const std::string &text);
// A literal for an exact comparison, and one for LIKE whose "_" and "%" match only themselves.
std::string Literal(TVNTMySqlEngine &e, const std::string &value);
std::string LikeLiteral(TVNTMySqlEngine &e, const std::string &value);
// Column `name` of row `row` (empty when either is missing).
std::string Cell(const TData &rows, size_t row, const std::string &name);
// "'" + qualifier + "'." + name.
std::string Qualified(const std::string &qualifier, const std::string &name);

int ShowTables(TVNTMySqlEngine &e, const std::string &database, const std::string &mask, TData &rows,
               std::string &info);
int ShowViews(TVNTMySqlEngine &e, const std::string &database, const std::string &name, TData &rows,
              std::string &info);
// SHOW [FULL] FIELDS of a table; the mask is a LIKE pattern over the column names.
int ShowFields(TVNTMySqlEngine &e, const std::string &table, const std::string &mask, bool full, TData &rows,
               std::string &info);
// All index rows of a table, or only those of one index (`all` false).
int ShowIndex(TVNTMySqlEngine &e, const std::string &table, const std::string &index, bool all, TData &rows,
              std::string &info);
// Triggers of the current database; the mask is a LIKE pattern over the table names.
int ShowTriggers(TVNTMySqlEngine &e, const std::string &mask, TData &rows, std::string &info);
// The header row and the row of one trigger of a table.
int ShowTrigger(TVNTMySqlEngine &e, const std::string &table, const std::string &trigger, TData &rows,
                std::string &info);
// mysql.proc rows of the current database; a name is compared for equality.
int ShowRoutines(TVNTMySqlEngine &e, bool functions, const std::string &name, TData &rows, std::string &info);
int ShowEvents(TVNTMySqlEngine &e, TData &rows, std::string &info);
int ShowPlugins(TVNTMySqlEngine &e, const std::string &name, TData &rows, std::string &info);
std::string PluginQuery(TVNTMySqlEngine &e, const std::string &name);
long long TableRowCount(TVNTMySqlEngine &e, const std::string &table, std::string &info);

// A database's size from its tables' status rows (row 0 the column names): total
// = data + index, used = total less the free space inside the tables' data. An
// InnoDB table's Data_free is the free space of its tablespace, outside its data
// (and, in a shared tablespace, the same space for every table in it): it counts
// as none. False when a size column is missing.
struct TDatabaseSize {
    long long Total = 0, Used = 0;
};
bool SumTableSizes(const TData &rows, TDatabaseSize &size);
// The same used size as an expression over information_schema.TABLES.
inline constexpr const char *kUsedBytesSql =
    "sum(data_length+index_length-if(engine='InnoDB',0,least(data_free,data_length+index_length)))";

// The list routines behind the catalogue view.
// `names`, when given, receives the bare names as well.
int ListDBs(TVNTMySqlEngine &e, const std::string &mask, std::string &info, TStringList &list,
            std::vector<std::string> *names = nullptr);
int ListTables(TVNTMySqlEngine &e, const std::string &mask, TStringList &list, bool qualified, std::string &info);
int ListViews(TVNTMySqlEngine &e, const std::string &mask, TStringList &list, bool qualified, std::string &info);
int ListRoutines(TVNTMySqlEngine &e, bool functions, const std::string &mask, TStringList &list, bool qualified,
                 bool withParams, std::string &info);
// Triggers of the database (table empty) or of one table.
int ListTriggers(TVNTMySqlEngine &e, const std::string &mask, const std::string *table, TStringList &list,
                 bool qualified, std::string &info);
int ListEvents(TVNTMySqlEngine &e, const std::string &mask, TStringList &list, bool qualified, std::string &info);
int ListEngines(TVNTMySqlEngine &e, const std::string &mask, TStringList &list, bool qualified, std::string &info);
int ListPlugins(TVNTMySqlEngine &e, const std::string &mask, TStringList &list, bool qualified, std::string &info);
int ListFields(TVNTMySqlEngine &e, const std::string &table, const std::string &mask, TStringList &list,
               std::string &info);
int ListIndexes(TVNTMySqlEngine &e, const std::string &mask, const std::string &table, TStringList &list,
                bool qualified, std::string &info);
int ListCharacterSets(TVNTMySqlEngine &e, TStringList &list, std::string &info);
int ListCollations(TVNTMySqlEngine &e, TStringList &list, std::string &info);

} // namespace vnt::mycat
