/*
 * Translates between the numbers Informix uses for column types and the texts shown for them, by
 * fixed tables and arithmetic without any state. DATETIME and INTERVAL qualifiers exist in two
 * forms: the encoded length, with the first unit in bits 4 to 7 and the last in bits 0 to 3, and a
 * number in a list of 66 pairs. Units are first turned into ranks without gaps, on which the
 * list's arithmetic rests.
 */
#include "engines/informix/connection/VNTIfxTypes.h"

#include "core/VNTTools.h"

namespace vnt {

void DBConstToColType(int code, std::string &text)
{
    const char *name = nullptr;
    switch (static_cast<TIfxType>(code)) {
    case TIfxType::Char: name = "CHAR"; break;
    case TIfxType::SmallInt: name = "SMALLINT"; break;
    case TIfxType::Integer: name = "INTEGER"; break;
    case TIfxType::Float: name = "FLOAT"; break;
    case TIfxType::SmallFloat: name = "SMALLFLOAT"; break;
    case TIfxType::Decimal: name = "DECIMAL"; break;
    case TIfxType::Serial: name = "SERIAL"; break;
    case TIfxType::Date: name = "DATE"; break;
    case TIfxType::Money: name = "MONEY"; break;
    case TIfxType::Null: name = "NULL"; break;
    case TIfxType::DateTime: name = "DATETIME"; break;
    case TIfxType::Byte: name = "BYTE"; break;
    case TIfxType::Text: name = "TEXT"; break;
    case TIfxType::VarChar: name = "VARCHAR"; break;
    case TIfxType::Interval: name = "INTERVAL"; break;
    case TIfxType::NChar: name = "NCHAR"; break;
    case TIfxType::NVarChar: name = "NVARCHAR"; break;
    case TIfxType::Int8: name = "INT8"; break;
    case TIfxType::Serial8: name = "SERIAL8"; break;
    case TIfxType::BigInt: name = "BIGINT"; break;
    case TIfxType::BigSerial: name = "BIGSERIAL"; break;
    case TIfxType::Set: name = "SET"; break;
    case TIfxType::MultiSet: name = "MULTISET"; break;
    case TIfxType::List: name = "LIST"; break;
    case TIfxType::Row: name = "ROW"; break;
    case TIfxType::LVarChar:
    case TIfxType::ExtLVarChar: name = "LVARCHAR"; break;
    case TIfxType::Boolean: name = "BOOL"; break;
    case TIfxType::ExtBoolean: name = "BOOLEAN"; break;
    case TIfxType::Blob: name = "BLOB"; break;
    case TIfxType::Clob: name = "CLOB"; break;
    case TIfxType::Collection:
    case TIfxType::RowRef:
    case TIfxType::UdtVar:
    case TIfxType::UdtFixed:
    case TIfxType::RefSer8:
    case TIfxType::SendRecv:
    case TIfxType::Impexp:
    case TIfxType::ImpexpBin:
    case TIfxType::UdrLvarchar: name = ""; break;
    case TIfxType::LibLVarChar: break;
    }
    // An empty name still overwrites, so the opaque codes clear `text`, while LibLVarChar and
    // numbers outside the enum keep what the caller had in it. The code is compared unmasked: 258,
    // an INTEGER with the not-null flag, matches no case.
    if (name)
        text = name;
}

int ProgramTypeCode(int sqltype, int sqlxid)
{
    // The extended id wins over the base type: id 5 gives 165 whatever `sqltype` says. Other ids
    // fall back to the low byte, which drops the not-null flag, so 258 becomes 2.
    if (sqlxid == ifxtypes::XidLVarChar || sqlxid == ifxtypes::XidBoolean || sqlxid == ifxtypes::XidBlob ||
        sqlxid == ifxtypes::XidClob)
        return ifxtypes::ExtOffset + sqlxid;
    return sqltype & 0xFF;
}

bool IsStringType(int typeCode, int xid)
{
    // 161 is not among the cases, so an extended LVARCHAR is recognised by its `xid` of 1 alone.
    switch (typeCode & 0xFF) {
    case 0: case 13: case 15: case 16: case 43:
        return true;
    default:
        return xid == ifxtypes::XidLVarChar;
    }
}

int MASKNOEXT(int typeCode)
{
    // BIGINT and BIGSERIAL have a bit of 0xA0 in their own code.
    const int base = typeCode & 0xFF;
    // Without this exit 52 (0x34) would lose its bit 0x20 and come out as 20, the code of
    // MULTISET. An extended code such as 165 does go through the mask and gives 5.
    if (base == int(TIfxType::BigInt) || base == int(TIfxType::BigSerial))
        return base;
    return (typeCode & ~0xA0) & 0xFF;
}

namespace {

const char *unitName(int unit)
{
    switch (unit) {
    case 0: return "YEAR";
    case 2: return "MONTH";
    case 4: return "DAY";
    case 6: return "HOUR";
    case 8: return "MINUTE";
    case 10: return "SECOND";
    case 11: return "FRACTION(1)";
    case 12: return "FRACTION(2)";
    case 13: return "FRACTION(3)";
    case 14: return "FRACTION(4)";
    case 15: return "FRACTION(5)";
    default: return "";
    }
}

// Position of a unit in YEAR, MONTH, DAY, HOUR, MINUTE, SECOND, FRACTION(1..5).
int unitRank(int unit) { return unit <= 10 ? unit / 2 : unit - 5; }
// Inverse of unitRank for ranks 0 to 10: rank 5 is unit 10 (SECOND), rank 6 is unit 11
// (FRACTION(1)).
int rankUnit(int rank) { return rank <= 5 ? rank * 2 : rank + 5; }

} // namespace

// The list is grouped by first unit, 11 entries for YEAR, 10 for MONTH and so on, and each group
// runs from the finest last unit to the coarsest. DAY TO FRACTION(3), 0x4D, has ranks 2 and 8: 11
// + 10 for the groups before it, plus 10 - 8, gives 23. Bits above the low byte are ignored.
std::uint8_t ColLength2DateType(int encodedLength)
{
    const int first = (encodedLength >> 4) & 0xF;
    const int last = encodedLength & 0xF;
    const int rank = unitRank(first);
    int number = 0;
    for (int i = 0; i < rank; ++i)
        number += 11 - i;
    return static_cast<std::uint8_t>(number + (10 - unitRank(last)));
}

void DBConstToDateTime(int number, std::string &text)
{
    text.clear();
    if (number == ifxtypes::QualifierCount)
        return;
    // Negative numbers also end at the last entry, 65, which is FRACTION(5) TO FRACTION(5).
    if (number > ifxtypes::QualifierCount || number < 0)
        number = ifxtypes::QualifierCount - 1;
    int rank = 0;
    // Takes off whole groups until the rest lies inside one. 23 less 11 less 10 leaves 2 at rank
    // 2, so the first unit is DAY and the last has rank 10 - 2 = 8, FRACTION(3).
    while (number >= 11 - rank) {
        number -= 11 - rank;
        ++rank;
    }
    // Both ends are the engine's own unit words.
    text = std::string(unitName(rankUnit(rank))) + " TO " + unitName(rankUnit(10 - number));
}

void ColLengthToDateTime(int encodedLength, std::string &text)
{
    // Both ends are the engine's own unit words.
    text = std::string(unitName((encodedLength >> 4) & 0xF)) + " TO " + unitName(encodedLength & 0xF);
}

void DateTimeFormat(int encodedLength, std::string &text)
{
    text.clear();
    const int first = (encodedLength >> 4) & 0xF;
    const int last = encodedLength & 0xF;
    // A last unit below the first leaves the text empty, as the loop never runs.
    for (int unit = first; unit <= last; ++unit) {
        const char *item = nullptr;
        char sep = ':';
        switch (unit) {
        case 0: item = "%Y"; sep = '-'; break;
        case 2: item = "%m"; sep = '-'; break;
        case 4: item = "%d"; sep = '-'; break;
        case 6: item = "%H"; sep = ' '; break;
        case 8: item = "%M"; break;
        case 10: item = "%S"; break;
        case 11: item = "%F1"; break;
        case 12: item = "%F2"; break;
        case 13: item = "%F3"; break;
        case 14: item = "%F4"; break;
        case 15: item = "%F5"; break;
        default: continue; // 1, 3, 5, 7 and 9 name no unit
        }
        // The fraction is one item with the last unit's digits, after a point as
        // the server reads a DATETIME literal.
        if (unit >= 11 && unit < last)
            continue;
        if (unit >= 11)
            sep = '.';
        // `sep` belongs before its item and is dropped for the first one: HOUR TO MINUTE gives
        // "%H:%M", and SECOND TO FRACTION(3) gives "%S.%F3".
        if (!text.empty())
            text += sep;
        text += item;
    }
}

// Only the first character counts, in upper case; empty and unknown texts give 1, the same as 'L'.
std::uint8_t DBDefaultsTypeToConst(const std::string &text)
{
    if (text.empty())
        return 1;
    switch (text[0]) {
    case 'C': return 0;
    case 'L': return 1;
    case 'N': return 2;
    case 'S': return 3;
    case 'T': return 4;
    case 'U': return 5;
    default: return 1;
    }
}

namespace {
// The place in the list is the code, so reordering a caller's list changes its results. "R" as a
// lock level gives 2; a text not in the list gives 0 and cannot be told from the first letter.
std::uint8_t letterIndex(const std::string &text, std::initializer_list<const char *> letters)
{
    std::uint8_t i = 0;
    for (const char *l : letters) {
        if (SameTextA(text, l))
            return i;
        ++i;
    }
    return 0;
}
} // namespace

std::uint8_t DBLockLevelToConst(const std::string &text) { return letterIndex(text, {"B", "P", "R", "T"}); }

std::uint8_t DBTableTypeToConst(const std::string &text) { return letterIndex(text, {"T", "E", "V", "Q", "P", "S"}); }

} // namespace vnt
