#pragma once
// Small rules of the Informix property records shared by the loaders, the
// inspector's rules and the table scripts.
#include <string>

namespace vnt {

// Bytes a column of a program type code and catalogue length takes in a row.
int IfxCalcStorageSize(int typeCode, int length);
// The default value of a column as the catalogue stores it: for the types whose
// default is stored as its internal form, a blank and the literal, the literal.
std::string IfxDefaultText(const std::string &stored, int baseType);

} // namespace vnt
