#pragma once
// Base of every engine's statement classifier: finds a statement's kind from its
// leading keywords. The kind numbers and State bits are the engine's own.
#include <cstdint>
#include <string>
#include <string_view>

namespace vnt {

class TParser {
public:
    TParser() = default;
    virtual ~TParser() = default;
    TParser(const TParser &) = delete;
    TParser &operator=(const TParser &) = delete;

    std::uint16_t State = 0;
    int StmtKind = 0; // 0 when the last parse found none

    void Clear()
    {
        State = 0;
        StmtKind = 0;
    }
    bool CheckState(std::uint16_t bits) const { return (State & bits) != 0; }

    virtual bool Parse(std::string_view text) = 0;
};

} // namespace vnt
