/*
 * Packs a payload into a compressed, checksummed file and unpacks it again. The layout is an
 * 8-byte little-endian payload size, a zlib stream, and a 4-byte little-endian CRC over everything
 * before it. Writing streams the payload through in chunks, while reading loads the whole file,
 * checks the CRC and only then inflates. Failures, exceptions included, come back as false.
 */
#include "core/VNTContainer.h"

#include "core/VNTCrc32.h"
#include "core/VNTSaveFile.h"

#include <QBuffer>
#include <QFile>
#include <QSaveFile>

#include <zlib.h>

namespace vnt {

namespace {

void PutLE(char *p, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = char((v >> (8 * i)) & 0xFF);
}

uint64_t GetLE(const char *p, int bytes)
{
    uint64_t v = 0;
    // Starts at the highest byte so each shift makes room for the next lower one: bytes 34 12
    // (hex) give 0x12, then 0x1234.
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

} // namespace

bool StreamToFile(QIODevice &payload, const QString &fileName)
{
    try {
        // This is the full payload size, but reading starts at the current position, so a seekable
        // payload must be open and at its start or the read loop runs short.
        const int64_t size = payload.size();
        // QSaveFile writes to a temporary file, so any return before the commit leaves an existing
        // file as it was.
        QSaveFile out(fileName);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        // The settings file holds the stored logins.
        MakePrivate(out);
        char head[8];
        PutLE(head, uint64_t(size), 8);
        // The running sum also covers the size header, and drain extends it with the compressed
        // bytes in the order they are written.
        uint32_t sum = crc(0, head, 8);
        if (out.write(head, 8) != 8)
            return false;

        z_stream z{};
        if (deflateInit2(&z, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return false;
        // Frees the deflate state on every way out from here, exceptions included.
        struct End {
            z_stream *z;
            ~End() { deflateEnd(z); }
        } end{&z};
        char inBuf[65536], outBuf[65536];
        int64_t left = size;
        bool ok = true;
        auto drain = [&](int flush) {
            int rc;
            do {
                z.next_out = reinterpret_cast<Bytef *>(outBuf);
                z.avail_out = sizeof outBuf;
                rc = deflate(&z, flush);
                // Z_BUF_ERROR is let through: it only means no progress was possible, as when the
                // previous round filled outBuf exactly.
                if (rc == Z_STREAM_ERROR)
                    return false;
                const qint64 n = qint64(sizeof outBuf - z.avail_out);
                if (n > 0) {
                    sum = crc(sum, outBuf, std::size_t(n));
                    if (out.write(outBuf, n) != n)
                        return false;
                }
            } while (z.avail_out == 0);
            return flush != Z_FINISH || rc == Z_STREAM_END;
        };
        while (ok && left > 0) {
            const qint64 n = payload.read(inBuf, std::min<int64_t>(left, sizeof inBuf));
            if (n <= 0)
                return false; // the payload delivered fewer bytes than its size
            left -= n;
            z.next_in = reinterpret_cast<Bytef *>(inBuf);
            z.avail_in = uInt(n);
            ok = drain(Z_NO_FLUSH);
        }
        z.next_in = nullptr;
        z.avail_in = 0;
        if (!ok || !drain(Z_FINISH))
            return false;
        char tail[4];
        PutLE(tail, sum, 4);
        if (out.write(tail, 4) != 4)
            return false;
        return CommitSaveFile(out);
    } catch (...) {
        return false;
    }
}

namespace {

// Inflates exactly `size` bytes of a zlib stream into `out`; false for damaged
// data or a stream that ends early.
bool Inflate(const char *in, qsizetype inSize, char *out, int64_t size)
{
    z_stream z{};
    if (inflateInit2(&z, 15) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in));
    z.avail_in = uInt(inSize);
    z.next_out = reinterpret_cast<Bytef *>(out);
    z.avail_out = uInt(size);
    int rc = Z_OK;
    while (z.avail_out > 0) {
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK)
            break;
    }
    inflateEnd(&z);
    return z.avail_out == 0 && (rc == Z_OK || rc == Z_STREAM_END);
}

} // namespace

bool ReadContainerBytes(const QString &fileName, QByteArray &all)
{
    try {
        QFile f(fileName);
        if (!f.exists() || !f.open(QIODevice::ReadOnly))
            return false;
        const qint64 fileSize = f.size();
        // At least 4 bytes are needed for the checksum; the upper limit keeps the length within
        // zlib's 32-bit counters.
        if (fileSize < 4 || fileSize > 0x7FFFFFFF)
            return false;
        // Filled locally and moved at the end, so a failed read leaves the caller's array
        // untouched.
        QByteArray bytes(qsizetype(fileSize), Qt::Uninitialized);
        if (f.read(bytes.data(), fileSize) != fileSize)
            return false;
        all = std::move(bytes);
        return true;
    } catch (...) {
        return false;
    }
}

bool FileToStream(const QString &fileName, QIODevice &target)
{
    QByteArray all;
    return ReadContainerBytes(fileName, all) && BytesToStream(all, target);
}

bool BytesToStream(const QByteArray &all, QIODevice &target)
{
    try {
        if (all.size() < 4)
            return false;
        // In a 20-byte file body is 16: 8 bytes of size, 8 of zlib data, and the checksum at
        // offset 16.
        const qsizetype body = all.size() - 4;
        if (uint32_t(GetLE(all.constData() + body, 4)) != crc(0, all.constData(), std::size_t(body)))
            return false;
        if (body < 8)
            return false;
        const int64_t size = int64_t(GetLE(all.constData(), 8));
        // A payload may not claim more than zlib can expand the data to.
        if (size < 0 || size > 0x7FFFFFFF || size / 1032 > body)
            return false;

        // A memory target at its end (the usual case) takes the inflated bytes
        // straight into its own buffer; a failure cuts it back to where it was.
        auto *buffer = qobject_cast<QBuffer *>(&target);
        if (buffer && buffer->isWritable() && buffer->pos() == buffer->size()) {
            QByteArray &bytes = buffer->buffer();
            const qsizetype at = bytes.size();
            bytes.resize(at + qsizetype(size));
            if (!Inflate(all.constData() + 8, body - 8, bytes.data() + at, size)) {
                bytes.resize(at);
                return false;
            }
            // Rewinds to the start of the whole buffer, not to the appended part.
            target.seek(0);
            return true;
        }
        QByteArray data(qsizetype(size), Qt::Uninitialized);
        if (!Inflate(all.constData() + 8, body - 8, data.data(), size))
            return false;
        if (target.write(data) != data.size())
            return false;
        target.seek(0);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace vnt
