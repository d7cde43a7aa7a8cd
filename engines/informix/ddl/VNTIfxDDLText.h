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
// Whether literals of a catalogue type code stand in quotes (the not-null and
// distinct bits ignored).
bool QuotedType(int coltype);
// " DEFAULT ..." from the default's type letter and stored text, for a column of
// the catalogue's coltype, collength and extended type name; empty for none.
std::string DefaultClause(const std::string &type, const std::string &value, int coltype, int collength,
                          const std::string &extName);

} // namespace vnt::ifxddl
