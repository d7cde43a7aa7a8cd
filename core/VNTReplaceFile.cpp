#include "core/VNTReplaceFile.h"

#include "core/VNTBuiltinTexts.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vnt {

std::string NameWithSuffix(const std::string &name, const std::string &suffix, std::size_t limit)
{
    if (name.size() + suffix.size() <= limit)
        return name + suffix;
    std::size_t keep = limit > suffix.size() ? limit - suffix.size() : 0;
    // Never the middle of a character: back to the first byte of the one cut.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
        --keep;
    return name.substr(0, keep) + suffix;
}

TReplaceFile::~TReplaceFile()
{
    Cancel();
}

bool TReplaceFile::Fail(int textId)
{
    const int err = errno;
    m_error = FillText(ProgramText(textId), m_temp.empty() ? m_target : m_temp) + ": " + std::strerror(err);
    return false;
}

bool TReplaceFile::Open(const std::string &target)
{
    Cancel();
    m_target = target;
    m_error.clear();
    static std::atomic<unsigned> counter{0};
    // The temporary name fits where the target's does, however long that is.
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = target.substr(folder.size());
    const long max = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temp = folder + NameWithSuffix(name, ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++),
                                         max > 0 ? std::size_t(max) : 255);
        // 0666 less the umask, as any new file; an existing target's bits below.
        m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (m_fd < 0 && errno != EEXIST) {
            const bool r = Fail(64020);
            m_temp.clear();
            return r;
        }
    }
    if (m_fd < 0) {
        m_temp.clear();
        return Fail(64021);
    }
    // The entry the file replaces: a link there goes, and lends it nothing.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        ::fchmod(m_fd, st.st_mode & 07777);
    return true;
}

bool TReplaceFile::Write(const void *data, std::size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(64022);
        p += n;
        size -= std::size_t(n);
    }
    return true;
}

bool TReplaceFile::Commit()
{
    if (m_fd < 0)
        return false;
    bool ok = ::fsync(m_fd) == 0 || Fail(64023);
    if (::close(m_fd) != 0 && ok)
        ok = Fail(64024);
    m_fd = -1;
    if (ok && std::rename(m_temp.c_str(), m_target.c_str()) != 0)
        ok = Fail(64025);
    if (!ok)
        ::unlink(m_temp.c_str());
    m_temp.clear();
    return ok;
}

void TReplaceFile::Cancel()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
}

} // namespace vnt
