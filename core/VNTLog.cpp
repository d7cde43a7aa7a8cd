#include "core/VNTLog.h"

#include "core/VNTFileTools.h"
#include "core/VNTObjFactory.h"
#include "core/VNTRedact.h"
#include "core/VNTStringList.h"
#include "core/VNTTools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vnt {

namespace {

std::string WithSep(std::string s)
{
    if (!s.empty() && s.back() != '/')
        s += '/';
    return s;
}

std::string ProgramFolder()
{
    if (QCoreApplication::instance())
        return WithSep(QCoreApplication::applicationDirPath().toStdString());
    return WithSep(QDir::currentPath().toStdString());
}

bool WritableFolder(const std::string &path)
{
    if (!QDir().mkpath(QString::fromStdString(path)))
        return false;
    return ::access(path.c_str(), W_OK | X_OK) == 0;
}

// The locale's long time format without its time-zone part.
std::string TimeText(const QTime &t)
{
    const QLocale loc;
    QString fmt = loc.timeFormat(QLocale::LongFormat);
    fmt.remove(u't');
    return loc.toString(t, fmt.trimmed()).toStdString();
}

} // namespace

TLogFileImpl::~TLogFileImpl()
{
    {
        std::lock_guard l(m_queueLock);
        m_kill = true;
    }
    m_wake.notify_all();
    // The writer empties the queue before it ends: a shutdown never drops a line.
    if (m_writer.joinable())
        m_writer.join();
    TVNTLogNotifyEvent onDestroy;
    {
        std::lock_guard l(m_stateLock);
        onDestroy = m_onDestroy;
    }
    if (onDestroy)
        onDestroy(this);
}

void TLogFileImpl::Initialize()
{
    TVNTObject::Initialize();
    if (QCoreApplication::instance())
        m_programName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
    if (m_programName.empty())
        m_programName = "vantrel";
    m_writer = std::thread([this] { WriterLoop(); });
}

void *TLogFileImpl::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTLog>(this, iid))
        return p;
    return TVNTObject::GetInterface(iid);
}

TDateTime TLogFileImpl::Clock()
{
    std::function<TDateTime()> c;
    {
        std::lock_guard l(m_stateLock);
        c = m_clock;
    }
    return c ? c() : Now();
}

std::string TLogFileImpl::LogFolder()
{
    std::lock_guard l(m_stateLock);
    if (m_logFolder.empty()) {
        // Next to the program when that is writable, else in the per-user data folder.
        const std::string program = ProgramFolder();
        std::string base = program;
        if (!WritableFolder(program + "Logdateien")) {
            const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
            base = data.isEmpty() ? program : WithSep(data.toStdString());
        }
        m_logFolder = WritableFolder(base + "Logdateien") ? base + "Logdateien/" : base;
        if (m_archiveFolder.empty())
            m_archiveFolder = base + "Archiv/";
    }
    return m_logFolder;
}

std::string TLogFileImpl::ArchiveFolder()
{
    LogFolder();
    std::lock_guard l(m_stateLock);
    return m_archiveFolder;
}

void TLogFileImpl::SetFolders(const std::string &logFolder, const std::string &archiveFolder)
{
    std::lock_guard l(m_stateLock);
    m_logFolder = WithSep(logFolder);
    m_archiveFolder = WithSep(archiveFolder);
}

void TLogFileImpl::SetProgramName(const std::string &name)
{
    std::lock_guard l(m_stateLock);
    m_programName = name;
}

void TLogFileImpl::SetClock(std::function<TDateTime()> clock)
{
    std::lock_guard l(m_stateLock);
    m_clock = std::move(clock);
}

bool TLogFileImpl::GetDoArchive()
{
    std::lock_guard l(m_stateLock);
    return m_doArchive;
}

bool TLogFileImpl::GetEnabled()
{
    return m_enabled;
}

int TLogFileImpl::GetFileAge()
{
    std::lock_guard l(m_stateLock);
    return m_fileAge;
}

std::string TLogFileImpl::GetFileExt()
{
    std::lock_guard l(m_stateLock);
    return m_fileExt;
}

std::string TLogFileImpl::GetFileName()
{
    return FileNameAt(Clock());
}

std::string TLogFileImpl::FileNameAt(TDateTime now)
{
    const std::string folder = LogFolder();
    std::lock_guard l(m_stateLock);
    if (m_fixedFileName) {
        if (m_fixedName.empty())
            m_fixedName = ProgramFolder() + DateString(now) + m_fileExt;
        return m_fixedName;
    }
    return folder + m_programName + DateString(now) + m_fileExt;
}

bool TLogFileImpl::GetFixedFileName()
{
    std::lock_guard l(m_stateLock);
    return m_fixedFileName;
}

int TLogFileImpl::GetLevel()
{
    std::lock_guard l(m_stateLock);
    return m_level;
}

TVNTLogCompressEvent TLogFileImpl::GetOnCompressArchive()
{
    std::lock_guard l(m_stateLock);
    return m_onCompress;
}

TVNTLogNotifyEvent TLogFileImpl::GetOnDestroy()
{
    std::lock_guard l(m_stateLock);
    return m_onDestroy;
}

TVNTLogErrorEvent TLogFileImpl::GetOnError()
{
    std::lock_guard l(m_stateLock);
    return m_onError;
}

bool TLogFileImpl::GetReplaceCRLF()
{
    std::lock_guard l(m_stateLock);
    return m_replaceCRLF;
}

void TLogFileImpl::SetDoArchive(bool value)
{
    std::lock_guard l(m_stateLock);
    m_doArchive = value;
}

void TLogFileImpl::SetEnabled(bool value)
{
    m_enabled = value;
}

void TLogFileImpl::SetFileAge(int days)
{
    std::lock_guard l(m_stateLock);
    m_fileAge = days;
}

void TLogFileImpl::SetFileExt(const std::string &ext)
{
    std::lock_guard l(m_stateLock);
    if (ext == m_fileExt)
        return;
    if (!m_fixedName.empty()) {
        const auto slash = m_fixedName.rfind('/');
        const auto dot = m_fixedName.rfind('.');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
            m_fixedName.erase(dot);
        m_fixedName += ext;
    }
    m_fileExt = ext;
}

void TLogFileImpl::SetFileName(const std::string &fileName)
{
    std::lock_guard l(m_stateLock);
    m_fixedName = fileName;
    m_fixedFileName = true;
}

void TLogFileImpl::SetFixedFileName(bool value)
{
    std::lock_guard l(m_stateLock);
    m_fixedFileName = value;
}

void TLogFileImpl::SetLevel(int level)
{
    std::lock_guard l(m_stateLock);
    m_level = level;
}

void TLogFileImpl::SetOnCompressArchive(TVNTLogCompressEvent e)
{
    std::lock_guard l(m_stateLock);
    m_onCompress = std::move(e);
}

void TLogFileImpl::SetOnDestroy(TVNTLogNotifyEvent e)
{
    std::lock_guard l(m_stateLock);
    m_onDestroy = std::move(e);
}

void TLogFileImpl::SetOnError(TVNTLogErrorEvent e)
{
    std::lock_guard l(m_stateLock);
    m_onError = std::move(e);
}

void TLogFileImpl::SetReplaceCRLF(bool value)
{
    std::lock_guard l(m_stateLock);
    m_replaceCRLF = value;
}

void TLogFileImpl::FireError(int code)
{
    TVNTLogErrorEvent e = GetOnError();
    if (e)
        e(this, code);
}

// What every line of one write shares: the clock, the locale's time text, the
// indentation and the file are read once per batch, not once per line.
struct TLogFileImpl::LineStamp {
    std::string fileName;
    std::string prefix; // date, time, " - " and the indentation
    bool replaceCRLF = true;
};

TLogFileImpl::LineStamp TLogFileImpl::Stamp()
{
    const TDateTime now = Clock();
    LineStamp st;
    st.fileName = FileNameAt(now);
    int level;
    {
        std::lock_guard l(m_stateLock);
        level = m_level;
        st.replaceCRLF = m_replaceCRLF;
    }
    st.prefix = DateString(now) + " " + TimeText(DateTimeToQt(now).time()) + " - " +
                std::string(std::size_t(std::max(level, 0)) * 2, ' ');
    return st;
}

namespace {

// Appends one entry as a line of the file format to `out`, in one pass over the text.
void AppendLine(std::string &out, const std::string &prefix, std::string_view text, bool replaceCRLF)
{
    out += prefix;
    // No password reaches the file.
    std::string redacted;
    const bool secret = SqlMayHoldSecret(text);
    if (secret)
        redacted = RedactSql(std::string(text));
    const std::string_view body = secret ? std::string_view(redacted) : text;
    if (replaceCRLF) {
        std::size_t from = 0;
        for (std::size_t p; (p = body.find('\r', from)) != std::string::npos; from = p + 1) {
            if (p + 1 < body.size() && body[p + 1] == '\n') {
                out.append(body, from, p - from);
                out += "  ";
                ++p;
            } else {
                out.append(body, from, p + 1 - from);
            }
        }
        out.append(body.substr(from));
    } else {
        out += body;
    }
    if (out.back() != '\n')
        out += "\r\n";
}

bool WriteAll(int fd, const std::string &data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

constexpr std::size_t WriteChunk = 1 << 20;
constexpr std::size_t LineBlock = 1 << 20; // bytes per queue block
constexpr std::size_t OwnBlock = 1 << 16;  // a longer line gets a block of its own
constexpr std::size_t MaxSpareBlocks = 16;
constexpr auto CollectTime = std::chrono::milliseconds(2);

void PackLine(std::string &block, const std::string &text)
{
    const auto n = std::uint32_t(text.size());
    block.append(reinterpret_cast<const char *>(&n), sizeof n);
    block += text;
}

template <class F> void ForEachLine(const std::vector<std::string> &blocks, F &&f)
{
    for (const std::string &b : blocks)
        for (std::size_t at = 0; at + sizeof(std::uint32_t) <= b.size();) {
            std::uint32_t n;
            std::memcpy(&n, b.data() + at, sizeof n);
            at += sizeof n;
            if (!f(std::string_view(b.data() + at, n)))
                return;
            at += n;
        }
}

} // namespace

// Writes one entry (`single`) or a whole batch with the file opened once.
bool TLogFileImpl::WriteLines(const TLineBlocks *batch, const std::string *single)
{
    try {
        const LineStamp st = Stamp();
        if (st.fileName.empty())
            return false;
        std::lock_guard g(m_fileLock);
        int fd = -1;
        // Another writer holding the file counts as a failed attempt.
        for (int attempt = 0; attempt < 10 && fd < 0; ++attempt) {
            fd = ::open(st.fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd < 0) {
            FireError(2);
            return false;
        }
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) {
            FireError(4);
            return false;
        }
        std::string &buf = m_writeBuf;
        buf.clear();
        buf.reserve(WriteChunk + OwnBlock);
        if (end == 0)
            buf = "Version: 2.0\r\n";
        auto put = [&](std::string_view text) {
            AppendLine(buf, st.prefix, text, st.replaceCRLF);
            if (buf.size() < WriteChunk)
                return true;
            const bool ok = WriteAll(fd, buf);
            buf.clear();
            return ok;
        };
        bool ok = true;
        if (single)
            ok = put(*single);
        if (batch)
            ForEachLine(*batch, [&](std::string_view text) { return ok = put(text); });
        if (!ok || !WriteAll(fd, buf)) {
            FireError(8);
            return false;
        }
        return true;
    } catch (...) {
        FireError(1);
        return false;
    }
}

bool TLogFileImpl::PutEntry(const std::string &text)
{
    if (!m_enabled)
        return true;
    return WriteLines(nullptr, &text);
}

bool TLogFileImpl::SaveEntry(const std::string &text)
{
    if (!m_enabled)
        return true;
    // A long line is packed before the lock, so the lock covers only short copies.
    std::string own;
    if (text.size() >= OwnBlock) {
        own.reserve(text.size() + sizeof(std::uint32_t));
        PackLine(own, text);
    }
    bool wake;
    {
        std::lock_guard l(m_queueLock);
        wake = m_queue.empty();
        if (!own.empty()) {
            m_queue.push_back(std::move(own));
        } else {
            if (m_queue.empty() || m_queue.back().size() + sizeof(std::uint32_t) + text.size() > LineBlock) {
                if (!m_spare.empty()) {
                    m_queue.push_back(std::move(m_spare.back()));
                    m_spare.pop_back();
                } else {
                    m_queue.emplace_back();
                    m_queue.back().reserve(LineBlock);
                }
            }
            PackLine(m_queue.back(), text);
        }
        const std::size_t before = m_queuedBytes;
        m_queuedBytes += text.size() + sizeof(std::uint32_t);
        wake = wake || (before < LineBlock && m_queuedBytes >= LineBlock);
        ++m_queued;
    }
    // The writer waits for a first line or a full block; otherwise it finds the
    // new lines itself.
    if (wake)
        m_wake.notify_one();
    return true;
}

void TLogFileImpl::Flush()
{
    std::unique_lock l(m_queueLock);
    const std::uint64_t target = m_queued;
    m_drained.wait(l, [&] { return m_done >= target; });
}

void TLogFileImpl::WriterLoop()
{
    for (;;) {
        {
            std::unique_lock l(m_queueLock);
            m_wake.wait(l, [this] { return m_kill || !m_queue.empty(); });
            if (m_queue.empty())
                return; // told to end, and nothing is left
            // A moment for more lines to come, so that a burst is written in few
            // large writes instead of many small ones; a full block goes at once.
            m_wake.wait_for(l, CollectTime, [this] { return m_kill || m_queuedBytes >= LineBlock; });
        }
        TLineBlocks batch;
        {
            // The whole queue at once; callers go on queuing into a fresh one.
            std::lock_guard f(m_fileLock);
            {
                std::lock_guard l(m_queueLock);
                batch.swap(m_queue);
                m_queuedBytes = 0;
            }
            WriteBatch(batch);
        }
        std::uint64_t lines = 0;
        ForEachLine(batch, [&](std::string_view) { return ++lines, true; });
        for (auto &b : batch)
            b.clear();
        {
            std::lock_guard l(m_queueLock);
            m_done += lines;
            for (auto &b : batch)
                if (m_spare.size() < MaxSpareBlocks && b.capacity() >= LineBlock && b.capacity() < 2 * LineBlock)
                    m_spare.push_back(std::move(b));
        }
        ++m_rounds;
        m_drained.notify_all();
    }
}

void TLogFileImpl::WriteBatch(const TLineBlocks &batch)
{
    try {
        WriteLines(&batch, nullptr);
    } catch (...) {
        // The lines are lost; OnError has been told.
    }
}

void TLogFileImpl::CheckLogFiles()
{
    const std::string folder = LogFolder();
    const std::string archive = ArchiveFolder();
    const TDateTime now = Clock();
    std::string ext, program;
    int age;
    bool doArchive;
    TVNTLogCompressEvent compress;
    {
        std::lock_guard l(m_stateLock);
        ext = m_fileExt;
        program = m_programName;
        age = m_fileAge;
        doArchive = m_doArchive;
        compress = m_onCompress;
    }
    TStringList files;
    ScanDir(folder + "*" + ext, 0, files);
    std::vector<std::string> old;
    for (int i = 0; i < files.Count(); ++i) {
        const std::string &name = files[i];
        // Only our own daily files: program name, a date as we write it, the extension.
        if (ext.empty() || name.size() <= program.size() + ext.size() || name.rfind(program, 0) != 0 ||
            name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
            continue;
        const std::string rest = name.substr(program.size(), name.size() - program.size() - ext.size());
        const TDateTime date = StringDate(rest);
        if (date == 0 || DateString(date) != rest)
            continue;
        if (now - date > age)
            old.push_back(name);
    }
    if (old.empty())
        return;
    if (!doArchive) {
        for (const auto &n : old)
            ::unlink((folder + n).c_str());
    } else if (compress) {
        TStringList list;
        for (const auto &n : old)
            list.Add(folder + n);
        compress(this, list);
        for (int i = 0; i < list.Count(); ++i)
            QFile::remove(QString::fromStdString(list[i]));
    } else {
        QDir().mkpath(QString::fromStdString(archive));
        for (const auto &n : old) {
            const QString dst = QString::fromStdString(archive + n);
            QFile::remove(dst);
            QFile::copy(QString::fromStdString(folder + n), dst);
        }
    }
}

void RegisterLogService()
{
    static std::once_flag once;
    std::call_once(once, [] { TVNTSingletonFactory::Create<TLogFileImpl>("", IVNTLog::IID); });
}

} // namespace vnt
