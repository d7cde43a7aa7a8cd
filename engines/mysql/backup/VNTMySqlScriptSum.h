#pragma once
// The checksum of a backup script taken piece by piece while the script is
// written: the same sum ScriptSum gives for all the pieces at once, without
// the script's bytes being read again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vnt::mybackup {

class TScriptSummer {
public:
    // The next bytes of the script.
    void Add(std::string_view bytes);
    // The sum of every byte added so far; adding may go on after it.
    std::string Result() const;
    // The same sum as a number.
    std::uint64_t Value() const;
    // The sum of `bytes` alone.
    static std::uint64_t Of(std::string_view bytes)
    {
        TScriptSummer s;
        s.Add(bytes);
        return s.Value();
    }
    std::uint64_t Size() const { return m_size; }

private:
    void Block(const char *p);

    std::uint64_t m_lane[4] = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL,
                               0x082EFA98EC4E6C89ULL};
    // The bytes of a block of 32 not yet whole.
    char m_carry[32] = {};
    std::size_t m_carried = 0;
    std::uint64_t m_size = 0;
};

} // namespace vnt::mybackup
