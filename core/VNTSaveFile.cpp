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

std::FILE *CreateNewPrivateFile(const std::string &path)
{
    // unlink removes a link or a file, never what a link points at.
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE *f = ::fdopen(fd, "w+b");
    if (!f)
        ::close(fd);
    return f;
}

bool IsOpenFileAt(int fd, const std::string &path)
{
    struct stat held{}, named{};
    return fd >= 0 && ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && S_ISREG(named.st_mode) &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace vnt
