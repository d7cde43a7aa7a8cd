#pragma once
// Reading a catalogue result of SendCmdResult by column name: row 0 holds the
// column names, the data rows follow.
#include "core/VNTTools.h"
#include "core/interfaces/VNTIntfDB.h"
#include "engines/informix/dialect/VNTIfxDialect.h"

#include <string>

namespace vnt {

class TIfxRows {
public:
    TData data;

    int Count() const { return data.empty() ? 0 : static_cast<int>(data.size()) - 1; }
    // The value of a column of data row `row` (from 1); empty for a missing column.
    std::string Get(int row, const std::string &column) const
    {
        const int c = Column(column);
        if (c < 0 || row < 1 || row >= static_cast<int>(data.size()))
            return std::string();
        const TDataRow &r = data[static_cast<std::size_t>(row)];
        return static_cast<std::size_t>(c) < r.size() ? r[static_cast<std::size_t>(c)] : std::string();
    }
    std::string Get(int row, std::size_t column) const
    {
        if (row < 1 || row >= static_cast<int>(data.size()) || column >= data[static_cast<std::size_t>(row)].size())
            return std::string();
        return data[static_cast<std::size_t>(row)][column];
    }
    bool Has(const std::string &column) const { return Column(column) >= 0; }
    int Column(const std::string &column) const
    {
        if (data.empty())
            return -1;
        for (std::size_t i = 0; i < data[0].size(); ++i)
            if (SameTextA(data[0][i], column))
                return static_cast<int>(i);
        return -1;
    }
    void Clear() { data.clear(); }
};

// A text literal as the dialect writes one: its quotes doubled.
inline std::string IfxLiteral(const std::string &text) { return TIfxDialect::QuoteLiteral(text); }

// Letters A to Z in lower case, as the catalogue lookups compare names.
inline std::string IfxLower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A query of the catalogue reads well when its result is 0 (rows) or 1 (none).
inline bool IfxReadOk(int code) { return code == 0 || code == 1 || code == rc::NoMoreRows; }

} // namespace vnt
