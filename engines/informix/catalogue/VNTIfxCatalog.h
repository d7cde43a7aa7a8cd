#pragma once
// Small helpers of the catalogue queries, the property loaders and the rules of
// the Informix engine. Every name or mask that reaches a catalogue query is a
// quoted literal with its quotes doubled; result tables are TData with the column
// names in row 0.
#include "core/interfaces/VNTIntfDB.h"
#include "engines/informix/dialect/VNTIfxDialect.h"

#include <string>

namespace vnt::ifxcat {

// Server versions the catalogue differs by.
inline constexpr int kVersion9 = 900;   // isproc, sysindices, extended types
inline constexpr int kVersion95 = 950;  // pagesize columns, single-user mode
// Catalogue ids from which objects belong to the user.
inline constexpr int kFirstUserTabid = 100;

// 'text' with every single quote doubled.
std::string Lit(const std::string &text);
// The qualifier that names another database's catalogue table, "database:" or
// "database@server:", each part as `dialect` writes it; `database` may end in ":"
// already. Empty for no database; false when a part cannot be named.
bool DatabaseQualifier(const TIfxDialect &dialect, const std::string &database, std::string &qualifier);
// ASCII lower case (the catalogue compares with LOWER).
std::string Lower(std::string text);
std::string Upper(std::string text);
// The catalogue's test of an object's owner: as written when the owner came in
// quotes, else in any case.
std::string OwnerIs(const std::string &owner, bool quoted);
// Trailing blanks and NUL characters removed.
std::string TrimRight(const std::string &text);
// Column index of `name` in the header row (case-insensitive), -1 when absent.
int FindField(const std::string &name, const TData &rows);
// Column `name` of row `row`, empty when either is missing.
std::string Cell(const TData &rows, std::size_t row, const std::string &name);
// The text as a whole integer, else `fallback`.
long long ToInt(const std::string &text, long long fallback);
// Code 0, 1 or 100: the query ran.
inline bool Ok(int code) { return code == 0 || code == 1 || code == rc::NoMoreRows; }
// The operator-class id in key `n` (from 1) of an indexkeys text ("-3 [7]"), -1 when none.
int OpClassId(const std::string &indexKeys, int n);

} // namespace vnt::ifxcat
