/*
 * Writes backup files through a stdio handle that remembers its first failure, and turns names
 * into text a script can hold. Create or CreateNew opens the file, Write and Append fill it, and
 * Close gives the verdict on the whole run, so a caller may chain writes and ask once at the end.
 * The readers at the bottom share one helper that passes a file on in 64 KB pieces, once to
 * collect its text and once to measure it.
 */
#include "engines/informix/backup/VNTIfxBackupFiles.h"

#include "core/VNTCrc32.h"
#include "core/VNTSaveFile.h"
#include "engines/informix/connection/VNTIfxNames.h"

#include <unistd.h>

#include <cerrno>

#include <vector>

namespace vnt::ifxbackup {

bool TScriptFile::Create(const std::string &path)
{
    Close();
    // Cleared after Close, not before: closing the previous file may itself set the flag.
    m_failed = false;
    m_file = OpenPrivateFile(path);
    return m_file != nullptr;
}

bool TScriptFile::CreateNew(const std::string &path)
{
    Close();
    m_failed = false;
    m_file = CreateNewPrivateFile(path);
    return m_file != nullptr;
}

bool TScriptFile::IsAt(const std::string &path) const
{
    return m_file && IsOpenFileAt(::fileno(m_file), path);
}

bool TScriptFile::Write(const std::string &text)
{
    if (!m_file || m_failed)
        return false;
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), m_file) != text.size())
        m_failed = true;
    return !m_failed;
}

bool TScriptFile::Append(TScriptFile &other)
{
    // Flushes `other` first, since pread works on the descriptor and would miss what stdio still
    // buffers. A refusal here marks this file as failed too, so Close reports it.
    if (!m_file || m_failed || !other.m_file || other.m_failed || std::fflush(other.m_file) != 0)
        return m_failed = true, false;
    const int in = ::fileno(other.m_file);
    std::vector<char> buffer(1 << 16);
    for (off_t at = 0;;) {
        // pread takes its own offset and leaves the file position of `other` where it was.
        const ssize_t got = ::pread(in, buffer.data(), buffer.size(), at);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            m_failed = true;
            break;
        }
        if (got == 0)
            break;
        if (std::fwrite(buffer.data(), 1, std::size_t(got), m_file) != std::size_t(got)) {
            m_failed = true;
            break;
        }
        at += got;
    }
    return !m_failed;
}

bool TScriptFile::Sync()
{
    if (!m_file || m_failed)
        return false;
    if (std::fflush(m_file) != 0 || ::fsync(::fileno(m_file)) != 0)
        m_failed = true;
    return !m_failed;
}

bool TScriptFile::Close()
{
    if (m_file) {
        // fclose writes out the last buffer, so a full disk may show up only here.
        if (std::fclose(m_file) != 0)
            m_failed = true;
        m_file = nullptr;
    }
    return !m_failed;
}

std::string CommentName(const std::string &name)
{
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || u == 0x7f) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02X", u);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string StatementName(const std::string &name)
{
    // Anything else is quoted with inner quotes doubled: a"b becomes "a""b".
    if (ifxnames::IsPlainName(name) && name.find_first_of(".:@'\"") == std::string::npos)
        return name;
    std::string out = "\"";
    for (const char c : name)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

namespace {

// Hands the file's bytes to `take` piece by piece; false when it cannot be
// opened or read to its end.
template <class Take>
bool ReadPieces(const std::string &path, Take take)
{
    std::FILE *in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    std::vector<char> buffer(1 << 16);
    bool ok = true;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        // The last piece may have length 0, and pieces read before an error have already been
        // handed over.
        take(buffer.data(), got);
        if (got < buffer.size()) {
            ok = !std::ferror(in);
            break;
        }
    }
    std::fclose(in);
    return ok;
}

} // namespace

bool ReadWholeFile(const std::string &path, std::string &text)
{
    text.clear();
    return ReadPieces(path, [&](const char *data, std::size_t n) { text.append(data, n); });
}

bool LengthAndCrc(const std::string &path, std::uint64_t &bytes, std::uint32_t &crc)
{
    bytes = 0;
    crc = 0;
    return ReadPieces(path, [&](const char *data, std::size_t n) {
        bytes += n;
        // Continues from the CRC of the pieces before.
        crc = vnt::crc(crc, data, n);
    });
}

} // namespace vnt::ifxbackup
