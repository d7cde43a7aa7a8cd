#include "core/VNTLog.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTFileTools.h"
#include "core/VNTObjFactory.h"
#include "core/VNTRedact.h"
#include "core/VNTStringList.h"
#include "core/VNTTools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <new>
#include <set>
#include <sys/file.h>
#include <sys/resource.h>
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

namespace {

// Live logs, for the application object's end; never freed, so that static
// destruction cannot run before a late log's end.
std::mutex &LiveLock()
{
    static auto *m = new std::mutex;
    return *m;
}

std::set<TLogFileImpl *> &LiveLogs()
{
    static auto *s = new std::set<TLogFileImpl *>;
    return *s;
}

QCoreApplication *g_watchedApp = nullptr; // under LiveLock

void StopLiveWriters()
{
    std::lock_guard l(LiveLock());
    for (TLogFileImpl *log : LiveLogs())
        log->StopWriter();
    g_watchedApp = nullptr;
}

} // namespace

TLogFileImpl::~TLogFileImpl()
{
    {
        std::lock_guard l(LiveLock());
        LiveLogs().erase(this);
    }
    // The writer empties the queue before it ends: a shutdown never drops a line.
    StopWriter();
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
    // Callers that start at once take touched memory, not fresh pages.
    FillSpares(false);
    m_writer = std::thread([this] { WriterLoop(); });
    std::lock_guard l(LiveLock());
    LiveLogs().insert(this);
    // The writer ends before the application object goes, also in a program
    // that never ends the core services.
    if (QCoreApplication *app = QCoreApplication::instance(); app && app != g_watchedApp) {
        g_watchedApp = app;
        qAddPostRoutine(StopLiveWriters);
    }
}

void TLogFileImpl::StopWriter()
{
    m_kill = true;
    Wake();
    if (m_writer.joinable() && m_writer.get_id() != std::this_thread::get_id())
        m_writer.join();
    m_stopped = true;
    // A line pushed while the writer ended.
    std::vector<std::string_view> batch;
    WriteQueued(batch);
    {
        std::lock_guard l(m_flushLock);
    }
    m_drained.notify_all();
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
    // The date and time text changes once a second, while a busy log writes a batch
    // every few milliseconds: the locale's formats are read once per second (and
    // again when the language changes).
    const QDateTime at = DateTimeToQt(now);
    const qint64 second = at.date().toJulianDay() * 86400 + at.time().msecsSinceStartOfDay() / 1000;
    const QString language = QLocale().name();
    std::string stamp;
    {
        std::lock_guard l(m_stateLock);
        if (second == m_stampSecond && language == m_stampLanguage)
            stamp = m_stampText;
    }
    if (stamp.empty()) {
        stamp = DateString(now) + " " + TimeText(at.time());
        std::lock_guard l(m_stateLock);
        m_stampSecond = second;
        m_stampLanguage = language;
        m_stampText = stamp;
    }
    st.prefix = stamp + " - " + std::string(std::size_t(std::max(level, 0)) * 2, ' ');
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

// "Die Protokolldatei %s gehört nicht Ihnen, ..."
constexpr int kLogFileRefused = 70901;
constexpr std::size_t WriteChunk = 1 << 20;
constexpr std::size_t LineBlock = 1 << 20; // queued bytes that wake the writer at once
constexpr auto CollectTime = std::chrono::milliseconds(2);
// The longest wait for more lines while they keep coming, in steps of BurstStep.
constexpr auto BurstTime = std::chrono::milliseconds(50);
constexpr auto BurstStep = std::chrono::milliseconds(10);

} // namespace

// Writes one entry (`single`) or a whole batch with the file opened once.
bool TLogFileImpl::WriteLines(const std::vector<std::string_view> *batch, const std::string *single)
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
        // The lines hold statements and their values: a file made first by
        // another account, or one that others may read, is not written.
        struct stat info;
        if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
            // Named once, not at every line it loses.
            if (m_refusedFile != st.fileName) {
                m_refusedFile = st.fileName;
                qWarning("%s", FillText(ProgramText(kLogFileRefused), st.fileName).c_str());
            }
            FireError(16);
            return false;
        }
        m_refusedFile.clear();
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0) {
            FireError(4);
            return false;
        }
        std::string &buf = m_writeBuf;
        buf.clear();
        buf.reserve(WriteChunk + (1 << 16));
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
            for (std::string_view text : *batch)
                if (!(ok = put(text)))
                    break;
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

// Lines are carved from blocks that each calling thread takes for itself: one
// allocation for many lines instead of one each (the allocator and the first
// touch of fresh memory were most of a caller's time). A block goes back once its
// last line is written and its thread has moved on to another block.
struct TLogFileImpl::TLineBlock {
    // Lines in it not yet written, plus one while a thread carves from it.
    std::atomic<std::uint32_t> refs{1};
    std::uint32_t used = 0; // only the carving thread
    std::uint32_t size = 0;
    alignas(TLine) char data[1];

    static TLineBlock *Make(std::size_t bytes);
    static void Release(TLineBlock *b);
};

namespace {

constexpr std::size_t LineBlockBytes = 32 << 10;

// Written blocks wait here for the next caller instead of going back to the
// allocator, whose lock the writer would otherwise share with callers (a caller
// then slept while a descheduled writer held it). Each slot is taken whole with
// one exchange, so no caller waits on another. The writer fills empty slots with
// memory it has touched itself: a few when the log starts, after each write
// twice as many as callers took since (a quiet program, as at start-up, does
// not touch memory for blocks it never uses), and all of them as soon as a
// caller finds half taken (callers that outrun the writer would otherwise take
// fresh memory and pay its page faults inside the call).
constexpr std::size_t SpareSlots = 128;
constexpr std::size_t SpareRefillMin = 4;
std::atomic<void *> g_spareBlocks[SpareSlots];
std::atomic<int> g_spareTaken{0};      // blocks callers took since the last fill
std::atomic<bool> g_sparesLow{false}; // a caller asks the writer to fill them
std::atomic<bool> g_fillAsked{false}; // the writer has been woken for it

// all: every empty slot; otherwise twice the blocks taken since the last fill.
void FillSpareBlocks(std::size_t bytes, bool all)
{
    const std::size_t taken = std::size_t(std::max(0, g_spareTaken.exchange(0, std::memory_order_relaxed)));
    g_sparesLow.store(false, std::memory_order_relaxed);
    g_fillAsked.store(false, std::memory_order_relaxed);
    const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
    std::size_t budget = all ? SpareSlots : std::min(SpareSlots, std::max(SpareRefillMin, 2 * taken));
    for (std::size_t i = 0; i < SpareSlots && budget > 0; ++i) {
        if (g_spareBlocks[i].load(std::memory_order_relaxed))
            continue;
        --budget;
        auto *mem = static_cast<char *>(::operator new(bytes));
        for (std::size_t at = 0; at < bytes; at += std::size_t(page))
            mem[at] = 0;
        void *empty = nullptr;
        if (!g_spareBlocks[i].compare_exchange_strong(empty, mem, std::memory_order_release,
                                                      std::memory_order_relaxed))
            ::operator delete(mem);
    }
}

} // namespace

void TLogFileImpl::FillSpares(bool all) { FillSpareBlocks(offsetof(TLineBlock, data) + LineBlockBytes, all); }

TLogFileImpl::TLineBlock *TLogFileImpl::TLineBlock::Make(std::size_t bytes)
{
    void *mem = nullptr;
    if (bytes == LineBlockBytes) {
        for (std::size_t i = 0; i < SpareSlots && !mem; ++i)
            if (g_spareBlocks[i].load(std::memory_order_relaxed))
                mem = g_spareBlocks[i].exchange(nullptr, std::memory_order_acquire);
        if (g_spareTaken.fetch_add(1, std::memory_order_relaxed) + 1 >= int(SpareSlots / 2) || !mem)
            g_sparesLow.store(true, std::memory_order_relaxed);
    }
    if (!mem)
        mem = ::operator new(offsetof(TLineBlock, data) + bytes);
    auto *b = new (mem) TLineBlock;
    b->size = std::uint32_t(bytes);
    return b;
}

void TLogFileImpl::TLineBlock::Release(TLineBlock *b)
{
    if (b->refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const bool spare = b->size == LineBlockBytes;
    b->~TLineBlock();
    if (spare)
        for (std::size_t i = 0; i < SpareSlots; ++i) {
            void *empty = nullptr;
            if (g_spareBlocks[i].compare_exchange_strong(empty, b, std::memory_order_release,
                                                         std::memory_order_relaxed))
                return;
        }
    ::operator delete(b);
}

TLogFileImpl::TLine *TLogFileImpl::NewLine(const std::string &text)
{
    constexpr std::size_t align = alignof(TLine);
    const std::size_t need = (offsetof(TLine, text) + text.size() + align - 1) & ~(align - 1);
    TLineBlock *b = nullptr;
    if (need > LineBlockBytes / 4) {
        // A long line has a block of its own, held by the line alone.
        b = TLineBlock::Make(need);
    } else {
        // The thread's block; released when the thread ends.
        static thread_local struct Carver {
            TLineBlock *block = nullptr;
            ~Carver()
            {
                if (block)
                    TLineBlock::Release(block);
            }
        } carver;
        if (!carver.block || carver.block->used + need > carver.block->size) {
            if (carver.block)
                TLineBlock::Release(carver.block);
            carver.block = TLineBlock::Make(LineBlockBytes);
        }
        b = carver.block;
        b->refs.fetch_add(1, std::memory_order_relaxed);
    }
    auto *line = reinterpret_cast<TLine *>(b->data + b->used);
    b->used += std::uint32_t(need);
    line->next = nullptr;
    line->block = b;
    line->size = std::uint32_t(text.size());
    std::memcpy(line->text, text.data(), text.size());
    return line;
}

void TLogFileImpl::FreeLine(TLine *line) { TLineBlock::Release(line->block); }

void TLogFileImpl::Wake()
{
    m_signal.fetch_add(1, std::memory_order_release);
    m_signal.notify_one();
}

bool TLogFileImpl::SaveEntry(const std::string &text)
{
    if (!m_enabled)
        return true;
    if (m_stopped)
        return PutEntry(text);
    TLine *line = NewLine(text);
    // The writer fills the spare blocks before callers run out of them (told once).
    const bool sparesLow =
        g_sparesLow.load(std::memory_order_relaxed) && !g_fillAsked.exchange(true, std::memory_order_relaxed);
    // Once pushed the line belongs to the writer: what it was pushed onto is
    // kept here, never read back from the line.
    TLine *head = m_head.load(std::memory_order_relaxed);
    do {
        line->next = head;
    } while (!m_head.compare_exchange_weak(head, line, std::memory_order_release, std::memory_order_relaxed));
    m_queued.fetch_add(1, std::memory_order_relaxed);
    const std::size_t before = m_queuedBytes.fetch_add(text.size() + sizeof(TLine), std::memory_order_relaxed);
    // The writer waits for a first line or a full block; otherwise it finds the
    // new lines itself.
    if (!head || sparesLow || (before < LineBlock && before + text.size() + sizeof(TLine) >= LineBlock))
        Wake();
    if (m_stopped) {
        // The writer ended meanwhile: the caller writes what is left.
        std::vector<std::string_view> batch;
        WriteQueued(batch);
    }
    return true;
}

void TLogFileImpl::Flush()
{
    m_flushes.fetch_add(1, std::memory_order_release);
    Wake();
    std::unique_lock l(m_flushLock);
    const std::uint64_t target = m_queued;
    m_drained.wait(l, [&] { return m_done >= target || m_stopped; });
}

void TLogFileImpl::WriterLoop()
{
    // One step below the callers: on a busy machine the writer does not take
    // their processor time.
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, id_t(::gettid()), nice + 1);
    std::vector<std::string_view> batch;
    for (;;) {
        const std::uint32_t seen = m_signal.load(std::memory_order_acquire);
        if (!m_head.load(std::memory_order_acquire)) {
            if (m_kill)
                return; // told to end, and nothing is left
            m_signal.wait(seen, std::memory_order_acquire);
            continue;
        }
        // A moment for more lines to come, so that a burst is written in few
        // large writes instead of many small ones; a full block goes at once.
        // While lines keep coming (a long script logs each of its statements)
        // the moment grows, in longer steps up to BurstTime: the file is opened
        // and written once for many lines instead of once for a few. Callers running
        // out of spare blocks cut the moment short (they get touched memory
        // first, then the written blocks back), and so do a flush and the end.
        const std::uint32_t flushes = m_flushes.load(std::memory_order_acquire);
        auto collecting = [&] {
            return !m_kill && m_queuedBytes.load(std::memory_order_relaxed) < LineBlock &&
                   !g_sparesLow.load(std::memory_order_relaxed) &&
                   m_flushes.load(std::memory_order_acquire) == flushes;
        };
        std::uint64_t queued = m_queued.load(std::memory_order_relaxed);
        for (auto waited = std::chrono::milliseconds(0); waited < BurstTime && collecting();) {
            const auto step = waited.count() == 0 ? CollectTime : BurstStep;
            std::this_thread::sleep_for(step);
            waited += step;
            const std::uint64_t now = m_queued.load(std::memory_order_relaxed);
            if (now == queued)
                break; // the burst is over
            queued = now;
        }
        if (!m_kill && g_sparesLow.load(std::memory_order_relaxed))
            FillSpares(true);
        WriteQueued(batch);
        if (!m_kill)
            FillSpares(false);
    }
}

void TLogFileImpl::WriteQueued(std::vector<std::string_view> &batch)
{
    TLine *list = nullptr;
    {
        // The whole queue at once; callers go on pushing onto a fresh one.
        std::lock_guard f(m_fileLock);
        list = m_head.exchange(nullptr, std::memory_order_acquire);
        if (!list)
            return;
        m_queuedBytes = 0;
        // Pushed newest first: turned round into the order of queuing.
        TLine *ordered = nullptr;
        while (list) {
            TLine *next = list->next;
            list->next = ordered;
            ordered = list;
            list = next;
        }
        list = ordered;
        batch.clear();
        for (TLine *l = list; l; l = l->next)
            batch.emplace_back(l->text, l->size);
        try {
            WriteLines(&batch, nullptr);
        } catch (...) {
            // The lines are lost; OnError has been told.
        }
    }
    const std::uint64_t lines = batch.size();
    while (list) {
        TLine *next = list->next;
        FreeLine(list);
        list = next;
    }
    {
        std::lock_guard l(m_flushLock);
        m_done += lines;
        ++m_rounds;
    }
    m_drained.notify_all();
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
        // The logs hold statements with their values: their copies are as private
        // as the zip archive's, in a folder only the user reaches.
        if (!QDir().mkpath(QString::fromStdString(archive)) || ::chmod(archive.c_str(), 0700) != 0)
            return;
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

namespace {

// Read once: the environment does not change while the program runs.
bool EnvFlagSet(const char *name)
{
    const char *value = std::getenv(name);
    return value && std::string_view(value) == "1";
}

} // namespace

bool LogRowLines()
{
    static const bool on = EnvFlagSet("VNT_LOG_ROWS");
    return on;
}

bool LogCallLines()
{
    static const bool on = EnvFlagSet("VNT_LOG_CALLS");
    return on;
}

} // namespace vnt
