#pragma once
// The estimate behind the extent calculator: first and next extent of a table
// in kilobytes, from the server's page size, the columns' row sizes, average
// sizes of simple large objects, fill factors of varying-length character
// columns, the expected rows, the monthly growth and optionally the indexes
// kept with the table. Texts that are no number count as the defaults named
// below. Counts run in 64 bits: a row estimate times a row size passes 2^31
// long before a table is large.
#include <cstdint>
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

struct TExtentInput {
    int PageSize = 2048; // bytes
    std::vector<TExtentColumn> Columns;
    std::vector<TExtentEstimate> Blobs;    // average bytes (invalid: 0)
    std::vector<TExtentEstimate> VarChars; // fill factor in percent (invalid: 100)
    std::string Rows = "1";                // invalid: 1
    std::string Growth = "10";             // percent a month; invalid: 10
    bool WithIndex = false;
    // Of each index stored with the table, the positions in Columns of its columns.
    std::vector<std::vector<int>> Indexes;
};

struct TExtentResult {
    bool Valid = false;  // false when the sizes leave nothing to divide by
    std::int64_t First = 0; // kilobytes, at least 8
    std::int64_t Next = 0;  // kilobytes, at least 8
    std::int64_t RowsPerPage = 0;
    std::int64_t DataPages = 0;
    std::int64_t BitmapPages = 0;
};

// Fills the columns' OptionalSize and computes both extents.
TExtentResult CalcExtents(TExtentInput &input);

} // namespace vnt
