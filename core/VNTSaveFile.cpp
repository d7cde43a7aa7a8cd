#include "core/VNTSaveFile.h"

#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vnt {

bool CommitSaveFile(QSaveFile &file)
{
    if (!file.isOpen())
        return false;
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return false;
    }
    return file.commit();
}

bool MakePrivate(QFileDevice &file)
{
    const int fd = file.handle();
    return fd >= 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
}

std::FILE *OpenPrivateFile(const std::string &path, bool append)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0)
        return nullptr;
    std::FILE *f = ::fdopen(fd, append ? "ab" : "wb");
    if (!f)
        ::close(fd);
    return f;
}

namespace {

TFileIdentity IdentityOfStat(const struct stat &st)
{
    return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
            static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
            static_cast<long long>(st.st_mtim.tv_nsec)};
}

} // namespace

bool IdentityOf(std::FILE *file, TFileIdentity &identity)
{
    struct stat st{};
    if (!file || ::fstat(::fileno(file), &st) != 0)
        return false;
    identity = IdentityOfStat(st);
    return true;
}

std::FILE *CreateNewPrivateFile(const std::string &path, TFileIdentity &identity)
{
    // unlink removes a link or a file, never what a link points at.
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE *f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return nullptr;
    }
    if (!IdentityOf(f, identity)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
}

bool IsStillTheFile(const std::string &path, const TFileIdentity &identity)
{
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IdentityOfStat(st) == identity;
}

} // namespace vnt
