#include "core/VNTScramble.h"

#include "core/VNTTools.h"

#include <atomic>

namespace vnt {

namespace {
std::atomic<uint64_t> g_key{(uint64_t(0x3A71) << 32) | (uint64_t(0x8C35) << 16) | 0x1D4B};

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
