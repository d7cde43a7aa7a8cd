#include "core/VNTScramble.h"

#include "core/VNTTools.h"

#include <atomic>

namespace vnt {

namespace {
constexpr TScrambleKey kDefaultKey{};
std::atomic<uint64_t> g_key{(uint64_t(kDefaultKey.start) << 32) | (uint64_t(kDefaultKey.multiplier) << 16) |
                            kDefaultKey.addend};

void Step(uint16_t &state, unsigned char scrambled, const TScrambleKey &k)
{
    state = uint16_t((uint32_t(state) + scrambled) * k.multiplier + k.addend);
}
} // namespace

TScrambleKey ScrambleKey()
{
    const uint64_t v = g_key.load();
    return TScrambleKey{uint16_t(v >> 32), uint16_t(v >> 16), uint16_t(v)};
}

bool ParseScrambleKey(const std::string &text, TScrambleKey &key)
{
    if (text.size() != 14 || text[4] != ':' || text[9] != ':')
        return false;
    uint16_t parts[3] = {};
    for (int p = 0; p < 3; ++p) {
        for (int i = 0; i < 4; ++i) {
            const int d = HexDigit(text[std::size_t(p * 5 + i)]);
            if (d < 0)
                return false;
            parts[p] = uint16_t(parts[p] * 16 + d);
        }
    }
    key = TScrambleKey{parts[0], parts[1], parts[2]};
    return true;
}

void SetScrambleKey(const TScrambleKey &key)
{
    g_key = (uint64_t(key.start) << 32) | (uint64_t(key.multiplier) << 16) | key.addend;
}

std::string EncryptDB(const std::string &clear)
{
    const TScrambleKey k = ScrambleKey();
    uint16_t state = k.start;
    std::string out;
    out.reserve(clear.size());
    for (unsigned char c : clear) {
        const auto s = static_cast<unsigned char>(c ^ (state >> 8));
        out += char(s);
        Step(state, s, k);
    }
    return BinToHex(out);
}

std::string DecryptDB(const std::string &scrambled)
{
    const TScrambleKey k = ScrambleKey();
    uint16_t state = k.start;
    std::string out;
    out.reserve(scrambled.size() / 2);
    for (std::size_t i = 0; i + 1 < scrambled.size(); i += 2) {
        const int hi = HexDigit(scrambled[i]), lo = HexDigit(scrambled[i + 1]);
        const auto s = static_cast<unsigned char>(hi < 0 || lo < 0 ? 0 : hi * 16 + lo);
        out += char(s ^ (state >> 8));
        Step(state, s, k);
    }
    return out;
}

} // namespace vnt
