// The settings-file container: a file read either fails and leaves the target
// as it was, or yields the payload; a payload written and read back is equal.
#include "fuzz/fuzz_check.h"

#include "core/VNTContainer.h"
#include "core/VNTCrc32.h"

#include <QBuffer>

namespace {

// What FileToStream gives for the file, or nothing; the target's earlier
// content must survive a failure untouched.
bool ReadBack(const std::string &path, QByteArray &payload)
{
    const QByteArray before("earlier content");
    QByteArray held = before;
    QBuffer target(&held);
    target.open(QIODevice::ReadWrite);
    target.seek(3);
    const bool ok = vnt::FileToStream(QString::fromStdString(path), target);
    if (!ok) {
        VNT_FUZZ_CHECK(held == before);
        VNT_FUZZ_CHECK(target.pos() == 3);
        return false;
    }
    VNT_FUZZ_CHECK(target.pos() == 0);
    // the payload itself, read again into an empty target
    QBuffer fresh(&payload);
    fresh.open(QIODevice::ReadWrite);
    VNT_FUZZ_CHECK(vnt::FileToStream(QString::fromStdString(path), fresh));
    // written at the position the target had: the bytes before it stay
    VNT_FUZZ_CHECK(held.left(3) == before.left(3));
    VNT_FUZZ_CHECK(held.mid(3, payload.size()) == payload);
    return true;
}

void RoundTrip(const QByteArray &payload)
{
    const std::string path = vnt::fuzz::ScratchFolder() + "/roundtrip.vnt";
    QByteArray copy = payload;
    QBuffer source(&copy);
    source.open(QIODevice::ReadOnly);
    VNT_FUZZ_CHECK(vnt::StreamToFile(source, QString::fromStdString(path)));
    QByteArray held;
    QBuffer target(&held);
    target.open(QIODevice::ReadWrite);
    VNT_FUZZ_CHECK(vnt::FileToStream(QString::fromStdString(path), target));
    VNT_FUZZ_CHECK(held == payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view rest = vnt::fuzz::Bytes(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0: { // the bytes as a file
        QByteArray payload;
        if (ReadBack(vnt::fuzz::WriteScratchFile("raw.vnt", rest), payload))
            RoundTrip(payload);
        break;
    }
    case 1: { // the bytes with a correct checksum, so the unpacking runs
        std::string file(rest);
        const std::uint32_t sum = vnt::crc(0, file.data(), file.size());
        for (int i = 0; i < 4; ++i)
            file += char((sum >> (8 * i)) & 0xFF);
        QByteArray payload;
        if (ReadBack(vnt::fuzz::WriteScratchFile("summed.vnt", file), payload))
            RoundTrip(payload);
        break;
    }
    default: // the bytes as a payload
        RoundTrip(QByteArray(rest.data(), qsizetype(rest.size())));
        break;
    }
    return 0;
}
