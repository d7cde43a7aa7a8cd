#include "core/VNTCrc32.h"

#include <QIODevice>

#include <array>

namespace vnt {

namespace {
constexpr std::array<uint32_t, 256> MakeTable()
{
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr auto kTable = MakeTable();
} // namespace

uint32_t crc(uint32_t start, const void *data, std::size_t count)
{
    uint32_t r = ~start;
    const auto *p = static_cast<const unsigned char *>(data);
    for (std::size_t i = 0; i < count; ++i)
        r = kTable[(r ^ p[i]) & 0xFF] ^ (r >> 8);
    return ~r;
}

uint32_t crc(uint32_t start, QIODevice *stream, int64_t count)
{
    if (!stream)
        return 0;
    if (count == 0) {
        count = stream->size();
        if (count == 0)
            return 0;
    }
    uint32_t r = start;
    char buf[65536];
    while (count > 0) {
        const qint64 n = stream->read(buf, std::min<int64_t>(count, sizeof buf));
        if (n <= 0)
            break;
        r = crc(r, buf, std::size_t(n));
        count -= n;
    }
    stream->seek(0);
    return r;
}

} // namespace vnt
