#pragma once
// Classes of the MySQL client protocol's column type codes, type names of the
// catalogue, and the parts of a column type text.
#include <string>

namespace vnt::mysqltypes {

// Only the low byte of a code counts.
bool IsBlobType(int code);
bool IsExtBlobType(int code);
bool IsDateTimeType(int code);
bool IsDateType(int code);
bool IsTimeType(int code);
bool IsFloatType(int code);
bool IsIntType(int code);
bool IsSimpleType(int code);
// Values of these types are written as quoted literals (TEXT and BLOB included:
// their values are text or bytes that only a quoted, escaped literal carries).
bool NeedQuotedString(int code);

// Catalogue type name -> code; 6 for a name it does not know.
int StringToFieldtype(const std::string &name);

struct TSplitType {
    std::string name;
    std::string values; // enum/set list, quotes kept
    std::string length;
    std::string scale;
    bool isUnsigned = false;
    bool zerofill = false;
    bool autoIncrement = false;
    bool binary = false;
};
// Splits a column type text such as "decimal(10,2) unsigned"; always true.
bool SplittType(const std::string &text, TSplitType &out);

} // namespace vnt::mysqltypes
