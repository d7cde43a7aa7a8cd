// The script checksum's steps (see the header): four lanes of 8-byte words, each
// step a bijection of lane and word, so any one changed word changes the sum.
#include "engines/mysql/backup/VNTMySqlScriptSum.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vnt::mybackup {

namespace {

constexpr std::uint64_t kSumMul1 = 0x9E3779B97F4A7C15ULL, kSumMul2 = 0xC2B2AE3D27D4EB4FULL;

inline std::uint64_t sumStep(std::uint64_t h, std::uint64_t w) { return std::rotl(h ^ (w * kSumMul2), 31) * kSumMul1; }

} // namespace

void TScriptSummer::Block(const char *p)
{
    std::uint64_t w[4];
    std::memcpy(w, p, sizeof w);
    for (int i = 0; i < 4; ++i)
        m_lane[i] = sumStep(m_lane[i], w[i]);
}

void TScriptSummer::Add(std::string_view bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    m_size += bytes.size();
    if (m_carried) {
        const std::size_t n = std::min<std::size_t>(sizeof m_carry - m_carried, bytes.size());
        std::memcpy(m_carry + m_carried, p, n);
        m_carried += n;
        p += n;
        if (m_carried < sizeof m_carry)
            return;
        Block(m_carry);
        m_carried = 0;
    }
    for (; end - p >= 32; p += 32)
        Block(p);
    m_carried = static_cast<std::size_t>(end - p);
    if (m_carried)
        std::memcpy(m_carry, p, m_carried);
}

std::uint64_t TScriptSummer::Value() const
{
    std::uint64_t lane[4];
    std::memcpy(lane, m_lane, sizeof lane);
    // The rest in words padded with zeros, the length after them.
    for (std::size_t at = 0, i = 0; at < m_carried; ++i) {
        std::uint64_t w = 0;
        const std::size_t n = std::min<std::size_t>(8, m_carried - at);
        std::memcpy(&w, m_carry + at, n);
        lane[i] = sumStep(lane[i], w);
        at += n;
    }
    std::uint64_t h = m_size;
    for (std::uint64_t l : lane) {
        l ^= l >> 33;
        l *= kSumMul2;
        l ^= l >> 29;
        h = sumStep(h, l);
    }
    return h ^ (h >> 32);
}

std::string TScriptSummer::Result() const
{
    const std::uint64_t h = Value();
    static const char *const digits = "0123456789abcdef";
    std::string r(16, '0');
    for (int i = 0; i < 16; ++i)
        r[static_cast<std::size_t>(15 - i)] = digits[(h >> (4 * i)) & 0xF];
    return r;
}

} // namespace vnt::mybackup
