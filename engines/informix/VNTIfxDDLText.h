#pragma once
// Pieces of Informix DDL texts made from catalogue values: column types with
// their lengths and qualifiers, and default clauses.
#include <string>

namespace vnt::ifxddl {

// "YEAR TO SECOND", "DAY(3) TO SECOND", "HOUR TO FRACTION(3)" from an encoded
// DATETIME or INTERVAL length; an interval keeps a leading precision that is not
// the field's usual one.
std::string Qualifier(int collength, bool interval);
// The type of a column as CREATE TABLE takes it, from coltype, collength and the
// extended type's name (types from 40 on).
std::string ColumnType(int coltype, int collength, const std::string &extName);
// " DEFAULT ..." from the default's type letter and stored text; empty for none.
std::string DefaultClause(const std::string &type, const std::string &value, int coltype, int collength,
                          bool quoted);

} // namespace vnt::ifxddl
