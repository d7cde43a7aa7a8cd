#pragma once
// The standard CRC-32 (reflected 0xEDB88320, as zlib and PNG), continuable:
// crc(crc(0, a), b) is the CRC of a followed by b.
#include <cstddef>
#include <cstdint>

class QIODevice;

namespace vnt {

uint32_t crc(uint32_t start, const void *data, std::size_t count);
// Reads `count` bytes (0: the device's whole size) from the current position and
// leaves the device at offset 0; 0 for no device or an empty one with count 0.
uint32_t crc(uint32_t start, QIODevice *stream, int64_t count);

} // namespace vnt
