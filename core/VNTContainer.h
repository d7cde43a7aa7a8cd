#pragma once
// The settings-file container: 8-byte little-endian payload size, the payload as
// one zlib stream (level 9), and a CRC-32 over everything before it.
#include <QByteArray>
#include <QString>

class QIODevice;

namespace vnt {

// Writes the payload (from its current position; the caller rewinds it first).
// The container goes to a temporary file in the target's folder that replaces
// the target only when complete, so a failed save keeps the previous file.
bool StreamToFile(QIODevice &payload, const QString &fileName);
// Checks and unpacks a container into the target at its current position, then
// rewinds the target. On any failure the target is left untouched.
bool FileToStream(const QString &fileName, QIODevice &target);
// The file's bytes as they are, unchecked; false when it cannot be read whole.
bool ReadContainerBytes(const QString &fileName, QByteArray &container);
// FileToStream for a container already in memory.
bool BytesToStream(const QByteArray &container, QIODevice &target);

} // namespace vnt
