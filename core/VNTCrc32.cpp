#include "core/VNTCrc32.h"

#include <QIODevice>

#include <zlib.h>

namespace vnt {

uint32_t crc(uint32_t start, const void *data, std::size_t count)
{
    // zlib computes the same continuable CRC (it complements on the way in and out).
    return uint32_t(crc32_z(start, static_cast<const Bytef *>(data), count));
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
