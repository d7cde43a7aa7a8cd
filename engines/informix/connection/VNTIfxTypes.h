#pragma once
// Informix column types as the catalogue (coltype, collength) and the client
// library's descriptions give them: type names, DATETIME / INTERVAL qualifiers with
// their list numbers and display formats, and the catalogue's letter codes.
#include <cstdint>
#include <string>

namespace vnt {

// Program type codes: the server's base type (low byte) and, for the extended
// types, 160 plus the extended type id.
enum class TIfxType : int {
    Char = 0, SmallInt = 1, Integer = 2, Float = 3, SmallFloat = 4, Decimal = 5, Serial = 6,
    Date = 7, Money = 8, Null = 9, DateTime = 10, Byte = 11, Text = 12, VarChar = 13,
    Interval = 14, NChar = 15, NVarChar = 16, Int8 = 17, Serial8 = 18, Set = 19, MultiSet = 20,
    List = 21, Row = 22, Collection = 23, RowRef = 24, UdtVar = 40, UdtFixed = 41, RefSer8 = 42,
    LVarChar = 43, SendRecv = 44, Boolean = 45, Impexp = 46, ImpexpBin = 47, UdrLvarchar = 48, BigInt = 52,
    BigSerial = 53, LibLVarChar = 124, ExtLVarChar = 161, ExtBoolean = 165, Blob = 170, Clob = 171,
};

namespace ifxtypes {
inline constexpr int NotNullFlag = 0x100;
inline constexpr int ExtOffset = 160;
// Extended type ids of the built-in opaque types.
inline constexpr int XidLVarChar = 1, XidBoolean = 5, XidBlob = 10, XidClob = 11;
// Number of qualifiers in the qualifier list; DBConstToDateTime(66) is empty.
inline constexpr int QualifierCount = 66;
} // namespace ifxtypes

// The type name of a program type code; codes without a name leave `text` as it was.
void DBConstToColType(int code, std::string &text);
// The program type code of a described column: the base type, or 160 + extended id.
int ProgramTypeCode(int sqltype, int sqlxid);
// Base types 0, 13, 15, 16, 43 (not-null flag ignored) and extended id 1.
bool IsStringType(int typeCode, int xid);
// The type code with the bits 0xA0 cleared, reduced to its low byte.
int MASKNOEXT(int typeCode);

// Qualifier number (0 .. 65) of an encoded DATETIME / INTERVAL length.
std::uint8_t ColLength2DateType(int encodedLength);
// The qualifier text of a number of the qualifier list; 66 empty, above 66 the last.
void DBConstToDateTime(int number, std::string &text);
// First unit's name, " TO " and the last unit's name, read from the encoded length.
void ColLengthToDateTime(int encodedLength, std::string &text);
// The display format of the qualifier ("%Y-%m-%d %H:%M:%S" for YEAR TO SECOND).
void DateTimeFormat(int encodedLength, std::string &text);

std::uint8_t DBDefaultsTypeToConst(const std::string &text);
std::uint8_t DBLockLevelToConst(const std::string &text);
std::uint8_t DBTableTypeToConst(const std::string &text);

} // namespace vnt
