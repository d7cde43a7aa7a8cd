// The backup's files: each made under a temporary name and committed whole, the
// spool that holds a table's block while it is read, and the leftovers of an
// interrupted run.
#include "engines/mysql/backup/VNTMySqlBackup.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTSafeName.h"
#include "core/VNTWriteFailure.h"
#include "core/VNTStringList.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/parser/VNTMySqlLexer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

namespace vnt::mybackup {

namespace {

// "Ein ganzes Paar der Skripte dieser Sicherung liegt im Ordner %s ..."
constexpr int kTextWholePairBeside = 64253;

bool isTemporaryOf(const std::string &entry, const std::string &base)
{
    static const std::string kMark = ".tmp-";
    return entry.size() == base.size() + kMark.size() + 6 && entry.compare(0, base.size(), base) == 0 &&
           entry.compare(base.size(), kMark.size(), kMark) == 0;
}

bool isTableFile(const std::string &entry)
{
    if (entry.compare(0, 4, "TAB_") != 0)
        return false;
    size_t p = 4;
    while (p < entry.size() && entry[p] >= '0' && entry[p] <= '9')
        ++p;
    if (p == 4 || entry.compare(p, 4, ".unl") != 0)
        return false;
    return p + 4 == entry.size() || isTemporaryOf(entry, entry.substr(0, p + 4));
}

// Removes the folder's files that `left` names and no running writer holds locked.
void removeLeft(const std::string &folder, const std::function<bool(const std::string &)> &left)
{
    DIR *d = ::opendir(folder.c_str());
    if (!d)
        return;
    std::vector<std::string> names;
    while (const dirent *e = ::readdir(d))
        if (left(e->d_name))
            names.emplace_back(e->d_name);
    ::closedir(d);
    for (const std::string &name : names) {
        const std::string path = folder + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

} // namespace

namespace {

std::vector<std::string> folderEntries(const std::string &folder)
{
    std::vector<std::string> names;
    DIR *d = ::opendir(folder.c_str());
    if (!d)
        return names;
    while (const dirent *e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(d);
    return names;
}

// The pair's files of `from` removed, every other entry moved into `to` (never
// over one of the same name); `from` goes once it is empty.
void mergeInto(const std::string &from, const std::string &to, const std::vector<std::string> &pair)
{
    for (const std::string &name : folderEntries(from)) {
        const std::string path = from + "/" + name;
        if (std::find(pair.begin(), pair.end(), name) != pair.end())
            ::unlink(path.c_str());
        else
            ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, (to + "/" + name).c_str(), RENAME_NOREPLACE);
    }
    ::rmdir(from.c_str());
}

// The end line of the script at `path` (its last 4 KiB); false without one.
bool scriptEndOf(const std::string &path, TScriptEnd &end)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat st {};
    std::string tail;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t from = st.st_size - std::min<off_t>(st.st_size, 4096);
        tail.resize(static_cast<size_t>(st.st_size - from));
        const ssize_t n = ::pread(fd, tail.data(), tail.size(), from);
        tail.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(fd);
    return ReadScriptEnd(tail, end);
}

// The pair's scripts (the data script first, the DDL script last) as `place`
// finds each: a whole backup when the DDL script's end line names the data
// script's run (or none), and that script's line names it back. Answers the
// DDL script's run then, else empty.
std::string wholeRun(const std::vector<std::string> &pair, const std::function<std::string(const std::string &)> &place)
{
    if (pair.empty())
        return {};
    TScriptEnd ddl, data;
    if (!scriptEndOf(place(pair.back()), ddl) || ddl.data || ddl.run.empty())
        return {};
    if (ddl.otherRun == "none")
        return ddl.run;
    if (pair.size() < 2 || !scriptEndOf(place(pair.front()), data) || !data.data || data.run != ddl.otherRun ||
        data.otherRun != ddl.run)
        return {};
    return ddl.run;
}

bool syncPath(const std::string &path, int flags)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return errno == ENOENT;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A kill between the scripts' renames (a file system without the exchange)
// leaves the folder without a whole pair: the newest whole one among the
// leftovers, or made of the folder's scripts completed by one leftover's, is
// put in its place. Each script comes in by a link and a rename over the
// folder's own, so the leftover stays whole until the folder is.
void putBackWhole(const std::string &live, const std::vector<std::string> &leftovers,
                  const std::vector<std::string> &pair)
{
    auto inLive = [&](const std::string &name) { return live + "/" + name; };
    if (!wholeRun(pair, inLive).empty())
        return;
    std::string best, bestRun;
    bool bestCompletes = false;
    struct timespec bestTime {};
    for (const std::string &left : leftovers)
        for (const bool completes : {true, false}) {
            // A script the folder holds is taken from it when `completes`.
            auto place = [&](const std::string &name) {
                const std::string own = inLive(name);
                return completes && ::access(own.c_str(), F_OK) == 0 ? own : left + "/" + name;
            };
            const std::string run = wholeRun(pair, place);
            struct stat st {};
            if (run.empty() || ::stat(place(pair.back()).c_str(), &st) != 0)
                continue;
            if (best.empty() || st.st_mtim.tv_sec > bestTime.tv_sec ||
                (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec > bestTime.tv_nsec)) {
                best = left;
                bestRun = run;
                bestCompletes = completes;
                bestTime = st.st_mtim;
            }
        }
    if (best.empty())
        return;
    for (const std::string &name : pair) {
        const std::string from = best + "/" + name, to = inLive(name);
        if (bestCompletes && ::access(to.c_str(), F_OK) == 0)
            continue;
        if (::access(from.c_str(), F_OK) != 0) {
            // A data script the whole pair does not have.
            ::unlink(to.c_str());
            continue;
        }
        std::string temp = to + ".tmp-XXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temp.c_str());
        }
        if (fd >= 0 && ::link(from.c_str(), temp.c_str()) == 0) {
            if (::rename(temp.c_str(), to.c_str()) != 0)
                ::unlink(temp.c_str());
        } else {
            // No links on this file system: the script moves.
            ::rename(from.c_str(), to.c_str());
        }
    }
    syncPath(live, O_DIRECTORY);
}

} // namespace

bool TBackupFolder::Open(const std::string &folder, const std::vector<std::string> &pair)
{
    Discard();
    m_pair = pair;
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    m_folderSlash = path + "/";
    ::mkdir(path.c_str(), 0700);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // A folder reached through a link is replaced where it lies.
    char *real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return false;
    m_live = real;
    std::free(real);
    const size_t slash = m_live.rfind('/');
    if (slash == std::string::npos || slash + 1 >= m_live.size())
        return false;
    const std::string parent = slash == 0 ? std::string("/") : m_live.substr(0, slash);
    const std::string base = m_live.substr(slash + 1);
    // What killed runs left beside it: a work folder not yet in place, an old
    // folder whose other files had not moved yet, or an old pair put aside.
    // The pairs of those go only once the folder holds a whole one.
    // Only this account's: another's may hold anything under the pair's names.
    std::vector<std::string> leftovers;
    std::vector<int> held;
    m_foreign.clear();
    for (const std::string &name : folderEntries(parent)) {
        if (!isTemporaryOf(name, base))
            continue;
        const std::string left = parent + "/" + name;
        const int fd = ::open(left.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat own {};
        if (::fstat(fd, &own) != 0 || own.st_uid != ::geteuid()) {
            m_foreign.push_back(left);
            ::close(fd);
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            leftovers.push_back(left);
            held.push_back(fd);
        } else {
            ::close(fd);
        }
    }
    if (!leftovers.empty())
        putBackWhole(m_live, leftovers, m_pair);
    const bool whole = !wholeRun(m_pair, [&](const std::string &name) { return m_live + "/" + name; }).empty();
    for (size_t i = 0; i < leftovers.size(); ++i) {
        if (whole)
            mergeInto(leftovers[i], m_live, m_pair);
        ::close(held[i]);
    }
    std::string work = m_live + ".tmp-XXXXXX";
    if (!::mkdtemp(work.data()))
        return false;
    // It takes the folder's place: with the folder's own permissions, not 0700.
    ::chmod(work.c_str(), st.st_mode & 07777);
    m_lock = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Nobody else has the new folder yet: the lock cannot be refused.
    if (m_lock >= 0)
        ::flock(m_lock, LOCK_EX | LOCK_NB);
    m_work = work;
    m_workSlash = work + "/";
    return true;
}

bool TBackupFolder::Exchange()
{
    if (m_work.empty() || m_exchanged)
        return false;
    bool replaces = false;
    for (const std::string &name : m_pair)
        replaces = replaces || ::access((m_live + "/" + name).c_str(), F_OK) == 0;
    if (replaces) {
        for (const std::string &name : m_pair)
            if (!syncPath(m_workSlash + name, 0))
                return false;
        if (!syncPath(m_work, O_DIRECTORY))
            return false;
    }
    const size_t slash = m_live.rfind('/');
    const std::string parent = slash == 0 ? std::string("/") : m_live.substr(0, slash);
    if (ExchangeRefused())
        errno = EINVAL;
    else if (::renameat2(AT_FDCWD, m_work.c_str(), AT_FDCWD, m_live.c_str(), RENAME_EXCHANGE) == 0) {
        m_exchanged = true;
        syncPath(parent, O_DIRECTORY);
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    // A file system without the exchange: the old pair goes aside into a folder
    // of its own first, then the new scripts take its place one by one, in the
    // pair's order. A kill at any point leaves a whole pair: the work folder's
    // until the old one is aside, the aside folder's until the new one is in
    // place; the next backup's Open() puts it back.
    std::string aside = m_live + ".tmp-XXXXXX";
    if (!::mkdtemp(aside.data()))
        return false;
    m_asideLock = ::open(aside.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_asideLock >= 0)
        ::flock(m_asideLock, LOCK_EX | LOCK_NB);
    m_aside = aside;
    std::vector<std::string> moved;
    for (const std::string &name : m_pair) {
        const std::string from = m_live + "/" + name;
        if (::access(from.c_str(), F_OK) != 0)
            continue;
        if (::rename(from.c_str(), (aside + "/" + name).c_str()) != 0) {
            // The folder keeps the old pair.
            for (const std::string &back : moved)
                ::rename((aside + "/" + back).c_str(), (m_live + "/" + back).c_str());
            return false;
        }
        moved.push_back(name);
    }
    if (!syncPath(aside, O_DIRECTORY) || !syncPath(m_live, O_DIRECTORY))
        return false;
    BackupStep("old pair aside");
    bool first = true;
    for (const std::string &name : m_pair) {
        const std::string from = m_workSlash + name;
        if (::access(from.c_str(), F_OK) != 0)
            continue;
        if (::rename(from.c_str(), (m_live + "/" + name).c_str()) != 0) {
            // The folder has part of the new pair: the old one comes back.
            putBackWhole(m_live, {aside}, m_pair);
            return false;
        }
        if (first)
            BackupStep("first script placed");
        first = false;
    }
    m_exchanged = true;
    syncPath(m_live, O_DIRECTORY);
    return true;
}

void TBackupFolder::Tidy()
{
    if (!m_exchanged || m_work.empty())
        return;
    mergeInto(m_work, m_live, m_pair);
    if (!m_aside.empty())
        mergeInto(m_aside, m_live, m_pair);
    m_aside.clear();
    if (m_asideLock >= 0)
        ::close(m_asideLock);
    m_asideLock = -1;
    m_work.clear();
    m_workSlash.clear();
    m_exchanged = false;
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

void TBackupFolder::Discard()
{
    if (m_exchanged) {
        Tidy();
        return;
    }
    if (!m_work.empty()) {
        for (const std::string &name : folderEntries(m_work))
            ::unlink((m_workSlash + name).c_str());
        ::rmdir(m_work.c_str());
    }
    // An aside folder whose pair did not come back stays for the next Open().
    if (!m_aside.empty())
        ::rmdir(m_aside.c_str());
    m_aside.clear();
    if (m_asideLock >= 0)
        ::close(m_asideLock);
    m_asideLock = -1;
    m_work.clear();
    m_workSlash.clear();
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

std::string FolderWithWholePair(const std::string &folder, const std::vector<std::string> &pair)
{
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // The backup names its leftovers after the folder's real path.
    if (char *real = ::realpath(path.c_str(), nullptr)) {
        path = real;
        std::free(real);
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 >= path.size())
        return {};
    const std::string parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    const std::string base = path.substr(slash + 1);
    std::string best;
    struct timespec bestTime {};
    for (const std::string &name : folderEntries(parent)) {
        if (!isTemporaryOf(name, base))
            continue;
        const std::string left = (parent == "/" ? parent : parent + "/") + name;
        const int fd = ::open(left.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A running backup holds its work and aside folders locked.
        const bool running = ::flock(fd, LOCK_SH | LOCK_NB) != 0;
        ::close(fd);
        auto place = [&](const std::string &script) { return left + "/" + script; };
        struct stat st {};
        if (running || wholeRun(pair, place).empty() || ::stat(place(pair.back()).c_str(), &st) != 0)
            continue;
        if (best.empty() || st.st_mtim.tv_sec > bestTime.tv_sec ||
            (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec > bestTime.tv_nsec)) {
            best = left;
            bestTime = st.st_mtim;
        }
    }
    return best;
}

std::string WholePairNote(TVNTMySql &conn, const std::string &ddlPath)
{
    // "<folder>/<name>.sql" and its data script "<folder>/<name>_Data.sql".
    const size_t slash = ddlPath.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return {};
    const std::string ddl = ddlPath.substr(slash + 1);
    const size_t dot = ddl.rfind('.');
    const std::string data = (dot == std::string::npos ? ddl : ddl.substr(0, dot)) + "_Data.sql";
    const std::string whole = FolderWithWholePair(ddlPath.substr(0, slash), {data, ddl});
    return whole.empty() ? std::string() : " " + FillText(UserText(conn, kTextWholePairBeside), whole);
}

void RemoveLeftTemporaries(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    removeLeft(folder, [&](const std::string &entry) { return isTemporaryOf(entry, base); });
}

void RemoveLeftTableFiles(const std::string &folder)
{
    removeLeft(folder.empty() || folder.back() == '/' ? folder : folder + "/", isTableFile);
}

bool TBackupFile::Create(const std::string &path, bool durable)
{
    Discard();
    m_failed = false;
    RemoveLeftTemporaries(path);
    // Only a file that replaces another needs its bytes on disk before the rename.
    m_durable = durable && ::access(path.c_str(), F_OK) == 0;
    m_path = path;
    m_sum = {};
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    ::fchmod(fd, 0600);
    // Nobody else has the new file yet: the lock cannot be refused.
    ::flock(fd, LOCK_EX | LOCK_NB);
    m_temp = temp;
    m_file = ::fdopen(fd, "wb");
    if (!m_file) {
        ::close(fd);
        ::unlink(m_temp.c_str());
        m_temp.clear();
        return false;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 20);
    return true;
}

bool TBackupFile::Write(const char *data, size_t size)
{
    if (!m_file || m_failed)
        return false;
    if (size && std::fwrite(data, 1, size, m_file) != size)
        Failed();
    m_sum.Add(std::string_view(data, size));
    return !m_failed;
}

void TBackupFile::Failed()
{
    // The first cause is the one to tell (a full disk, a size limit).
    if (!m_failed)
        NoteWriteFailure(m_path, errno);
    m_failed = true;
}

bool TBackupFile::Write(const std::string &text) { return Write(text.data(), text.size()); }

bool TBackupFile::Append(const std::string &path)
{
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(in, &st) == 0 && AppendRange(in, 0, st.st_size);
    ::close(in);
    return ok;
}

bool TBackupFile::WritePieces(const std::deque<std::string> &pieces)
{
    if (!m_file || m_failed || std::fflush(m_file) != 0)
        return Failed(), false;
    const int out = ::fileno(m_file);
    std::vector<iovec> iov;
    for (const auto &p : pieces)
        if (!p.empty()) {
            iov.push_back({const_cast<char *>(p.data()), p.size()});
            m_sum.Add(p);
        }
    // A short write goes on from where it stopped.
    for (size_t at = 0; !m_failed && at < iov.size();) {
        const int n = static_cast<int>(std::min<size_t>(iov.size() - at, IOV_MAX));
        ssize_t done = ::writev(out, iov.data() + at, n);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            Failed();
            break;
        }
        while (at < iov.size() && static_cast<size_t>(done) >= iov[at].iov_len)
            done -= static_cast<ssize_t>(iov[at++].iov_len);
        if (done > 0) {
            iov[at].iov_base = static_cast<char *>(iov[at].iov_base) + done;
            iov[at].iov_len -= static_cast<size_t>(done);
        }
    }
    std::fseek(m_file, 0, SEEK_END);
    return !m_failed;
}

bool TBackupFile::AppendRange(int in, off_t from, off_t size)
{
    if (!m_file || m_failed)
        return Failed(), false;
    // Read and written here rather than copied by the kernel: the sum takes every byte.
    std::vector<char> buf(std::min<size_t>(size_t(1) << 20, static_cast<size_t>(std::max<off_t>(size, 1))));
    const off_t end = from + size;
    while (from < end && !m_failed) {
        const ssize_t r = ::pread(in, buf.data(), std::min<size_t>(buf.size(), static_cast<size_t>(end - from)), from);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return Failed(), false;
        Write(buf.data(), static_cast<size_t>(r));
        from += r;
    }
    return !m_failed;
}

bool TSpoolBudget::TakeUpTo(size_t bytes, size_t limit)
{
    size_t used = m_used.load();
    do {
        if (used + bytes > limit)
            return false;
    } while (!m_used.compare_exchange_weak(used, used + bytes));
    return true;
}

bool TSpoolBudget::Take(size_t bytes) { return TakeUpTo(bytes, m_limit); }

bool TSpoolBudget::TakeWaiting(size_t bytes, const std::atomic<bool> &head)
{
    if (TakeUpTo(bytes, head.load() ? 2 * m_limit : m_limit))
        return true;
    if (!m_waits.load() || bytes > m_limit)
        return false;
    // Bounded: a writer that stopped (a failure, a cancel) never holds a worker.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::unique_lock<std::mutex> g(m_mutex);
    for (;;) {
        if (TakeUpTo(bytes, head.load() ? 2 * m_limit : m_limit))
            return true;
        if (m_quit || !m_waits.load() || std::chrono::steady_clock::now() >= until)
            return false;
        m_freed.wait_for(g, std::chrono::milliseconds(20));
    }
}

void TSpoolBudget::WaitForWriter(bool on)
{
    m_waits = on;
    if (!on) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_freed.notify_all();
    }
}

TSpoolBudget::~TSpoolBudget()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_quit = true;
    }
    m_cv.notify_one();
    if (m_releaser.joinable())
        m_releaser.join();
}

std::string TSpoolBudget::Buffer(size_t capacity)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        while (!m_kept.empty()) {
            std::string b = std::move(m_kept.back());
            m_kept.pop_back();
            m_keptBytes -= b.capacity();
            if (b.capacity() >= capacity)
                return b;
        }
    }
    std::string b;
    b.reserve(capacity);
    // Fresh memory in huge pages where it allows: a fault per 2 MiB instead of
    // one per 4 KiB, which a table's bytes pay on their way to the script.
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(b.data()) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(b.data()) + b.capacity()) & ~(kHuge - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
    return b;
}

void TSpoolBudget::Give(std::deque<std::string> &&pieces, size_t bytes)
{
    m_used.fetch_sub(bytes);
    m_freed.notify_all();
    // Large buffers are kept for the workers' next statements, up to the budget:
    // fresh memory costs a page fault per page, more than the bytes written into
    // it. The memory kept was in use a moment before.
    constexpr size_t kKeptSize = size_t(512) << 10;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        while (!pieces.empty() && m_keptBytes + pieces.back().capacity() <= m_limit &&
               pieces.back().capacity() >= kKeptSize) {
            m_keptBytes += pieces.back().capacity();
            m_kept.push_back(std::move(pieces.back()));
            pieces.pop_back();
        }
    }

    // Giving back the pages of a large table takes a while; the writing goes on.
    if (bytes < (size_t(8) << 20)) {
        pieces.clear();
        return;
    }
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_spent.push_back(std::move(pieces));
        if (!m_releaser.joinable()) {
            try {
                m_releaser = std::thread([this] {
                    std::unique_lock<std::mutex> g(m_mutex);
                    for (;;) {
                        m_cv.wait(g, [&] { return m_quit || !m_spent.empty(); });
                        if (m_spent.empty())
                            return;
                        std::deque<std::string> spent = std::move(m_spent.front());
                        m_spent.pop_front();
                        g.unlock();
                        spent.clear();
                        g.lock();
                    }
                });
            } catch (const std::system_error &) {
                // Without a thread of its own the memory is freed here.
                m_spent.clear();
            }
        }
    }
    m_cv.notify_one();
}

TTableSpool::~TTableSpool()
{
    m_budget.Give(std::move(m_pieces), m_held);
    if (m_reader >= 0)
        ::close(m_reader);
    m_file.Discard();
}

bool TTableSpool::Write(const std::string &text)
{
    constexpr size_t kFirstPiece = size_t(4) << 10, kPiece = size_t(1) << 20;
    if (text.empty())
        return true;
    // Only this worker writes and spills: what it sees of m_spilled stays so.
    size_t size = 0;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (!m_spilled) {
            std::string *piece = m_pieces.empty() ? nullptr : &m_pieces.back();
            if (piece && piece->size() + text.size() <= piece->capacity()) {
                *piece += text;
                m_written += text.size();
                return true;
            }
            // Each piece about as large as the block before it, up to 1 MiB: a small
            // table holds little beyond its bytes, a large one few pieces. The budget
            // counts what the pieces take, not only what they hold.
            size = std::max(text.size(), std::clamp(m_written, kFirstPiece, kPiece));
        }
    }
    if (size) {
        // Waited for outside the lock: the writer takes the pieces under it.
        const bool taken = m_budget.TakeWaiting(size, m_head);
        std::lock_guard<std::mutex> g(m_mutex);
        if (taken) {
            m_pieces.emplace_back();
            m_pieces.back().reserve(size);
            m_pieces.back() += text;
            m_held += size;
            m_written += text.size();
            return true;
        }
        if (!Spill())
            return false;
    }
    return m_file.Write(text);
}

bool TTableSpool::Spill()
{
    // The reader is opened before the first byte goes into the file.
    if (!m_file.Create(m_path, false)) {
        m_fileFailed = true;
        return false;
    }
    m_reader = ::open(m_file.TempPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (m_reader < 0) {
        m_fileFailed = true;
        m_file.Discard();
        return false;
    }
    m_spilled = true;
    return true;
}

bool TTableSpool::Take(std::string &&text)
{
    if (text.empty())
        return true;
    bool spilled;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        spilled = m_spilled;
    }
    if (!spilled) {
        // The buffer becomes a piece as it is: its bytes are not copied again
        // before they reach the data script. Waited for outside the lock.
        const bool taken = m_budget.TakeWaiting(text.capacity(), m_head);
        std::lock_guard<std::mutex> g(m_mutex);
        if (taken) {
            m_held += text.capacity();
            m_written += text.size();
            m_pieces.push_back(std::move(text));
            return true;
        }
        if (!Spill())
            return false;
    }
    return m_file.Write(text);
}

bool TTableSpool::Close()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return !m_spilled || m_file.Close();
}

bool TTableSpool::Spilled()
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_spilled;
}

bool TTableSpool::MoveTo(TBackupFile &out)
{
    std::deque<std::string> pieces;
    bool spilled;
    size_t held;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        pieces.swap(m_pieces);
        held = m_held;
        m_held = 0;
        // Once spilled no more pieces come: the file part follows every piece taken here.
        spilled = m_spilled;
    }
    // A few pieces at a time, each batch given back as soon as it is written: the
    // script's next pages can be the ones just freed, which the machine has at
    // hand, instead of fresh ones, which cost a fault each on the first touch.
    constexpr size_t kBatch = size_t(8) << 20;
    bool ok = true;
    while (!pieces.empty()) {
        std::deque<std::string> batch;
        size_t bytes = 0;
        while (!pieces.empty() && (batch.empty() || bytes + pieces.front().capacity() <= kBatch)) {
            bytes += pieces.front().capacity();
            batch.push_back(std::move(pieces.front()));
            pieces.pop_front();
        }
        ok = ok && out.WritePieces(batch);
        // A piece made by Write() counts its reserved size, at most its capacity.
        const size_t given = pieces.empty() ? held : std::min(held, bytes);
        held -= given;
        m_budget.Give(std::move(batch), given);
    }
    if (held)
        m_budget.Give({}, held);
    if (!ok || !spilled)
        return ok;
    struct stat st {};
    if (::fstat(m_reader, &st) != 0)
        return false;
    if (st.st_size > m_moved) {
        if (!out.AppendRange(m_reader, m_moved, st.st_size - m_moved))
            return false;
        m_moved = st.st_size;
    }
    return true;
}

bool TBackupFile::Sum(std::string &sum)
{
    if (!m_file || m_failed)
        return m_failed = true, false;
    sum = m_sum.Result();
    return true;
}

bool TBackupFile::Finish()
{
    if (m_file) {
        if (std::fflush(m_file) != 0 || (m_durable && ::fsync(::fileno(m_file)) != 0))
            Failed();
        // The lock goes with the open file: it stays held until the file is in place.
        m_lock = ::fcntl(::fileno(m_file), F_DUPFD_CLOEXEC, 0);
        if (std::fclose(m_file) != 0)
            Failed();
        m_file = nullptr;
    }
    if (m_failed)
        Discard();
    return !m_failed && !m_temp.empty();
}

bool TBackupFile::Commit()
{
    if (m_file || m_failed || m_temp.empty())
        return false;
    if (::rename(m_temp.c_str(), m_path.c_str()) != 0) {
        Discard();
        return m_failed = true, false;
    }
    m_temp.clear();
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
    return true;
}

bool TBackupFile::Close() { return Finish() && Commit(); }

void TBackupFile::Discard()
{
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
    m_temp.clear();
    if (m_lock >= 0)
        ::close(m_lock);
    m_lock = -1;
}

} // namespace vnt::mybackup
