#pragma once
// The estimate behind the extent calculator: first and next extent of a table
// in kilobytes, from the server's page size, the columns' row sizes, average
// sizes of simple large objects, fill factors of varying-length character
// columns, the expected rows, the monthly growth and optionally the indexes
// kept with the table. Numbers are read as the user's locale writes them; a text
// that is no number, a negative one, a count that is not whole or a result beyond
// 64 bits is refused with the reason. Counts run in 64 bits: a row estimate times
// a row size passes 2^31 long before a table is large.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vnt {

struct TExtentColumn {
    std::string Name;
    int StorageSize = 0;  // bytes the column takes in a row
    int OptionalSize = 0; // the estimate; set by CalcExtents
};

// A grid row: column name, type text and the value typed for it.
struct TExtentEstimate {
    std::string Name;
    std::string Type;
    std::string Value;
};

// The separators of the user's numbers (from the format settings in force).
// Each separator is one character, in UTF-8.
struct TExtentNumberFormat {
    std::string DecimalSeparator = ".";
    std::string ThousandSeparator = ",";
};

// A number as the user writes it: an optional sign, digits grouped in threes by the
// thousands separator or blanks, a decimal part, an exponent ("1e9"). Empty when
// the text is none.
std::optional<long double> ReadExtentNumber(const std::string &text, TExtentNumberFormat format);

struct TExtentInput {
    TExtentNumberFormat Format;
    int PageSize = 2048; // bytes
    std::vector<TExtentColumn> Columns;
    std::vector<TExtentEstimate> Blobs;    // average bytes, whole
    std::vector<TExtentEstimate> VarChars; // fill factor in percent, whole, 0 to 100
    std::string Rows = "1";                // whole; empty: 1
    std::string Growth = "10";             // percent a month; empty: 10
    bool WithIndex = false;
    // Of each index stored with the table, the positions in Columns of its columns.
    std::vector<std::vector<int>> Indexes;
};

// Why an estimate was refused.
enum class TExtentError {
    None,
    NoRoom,      // the sizes leave nothing to divide by
    NotANumber,  // Field names the text
    Negative,    // Field names the text
    NotWhole,    // Field names the text
    OutOfRange,  // a fill factor beyond 100; Field names the text
    TooLarge,    // the extents would pass 64 bits
};

struct TExtentResult {
    bool Valid = false;  // false when refused (Error says why)
    TExtentError Error = TExtentError::None;
    std::string Field;   // the text refused
    std::int64_t First = 0; // kilobytes, at least 8
    std::int64_t Next = 0;  // kilobytes, at least 8
    std::int64_t RowsPerPage = 0;
    std::int64_t DataPages = 0;
    std::int64_t BitmapPages = 0;
};

// Fills the columns' OptionalSize and computes both extents.
TExtentResult CalcExtents(TExtentInput &input);

} // namespace vnt
