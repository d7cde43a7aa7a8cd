#pragma once
// Reading a database backup's scripts for the restore and for the listing of
// its objects: the DDL script whole, the data script front to back in pieces,
// its table blocks found on a thread of their own and handed to the workers as
// the places of their statements.
#include "core/VNTStringList.h"
#include "engines/mysql/backup/VNTMySqlScriptSum.h"

#include <QFileInfo>

#include <fcntl.h>
#include <emmintrin.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vnt::myrestore {

// The data script beside a DDL script: its name without the extension + "_Data.sql".
inline std::string dataScriptOf(const std::string &ddl)
{
    const QFileInfo fi(QString::fromStdString(ddl));
    return (fi.path() + "/" + fi.completeBaseName() + "_Data.sql").toStdString();
}

// A script file's whole text, read at once. Large scripts go into huge pages,
// so reading them costs a few page faults instead of one per 4 KiB.
class TScriptText {
public:
    TScriptText() = default;
    TScriptText(const TScriptText &) = delete;
    TScriptText &operator=(const TScriptText &) = delete;
    ~TScriptText()
    {
        if (m_data)
            ::munmap(m_data, m_mapped);
    }
    bool Read(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        const size_t size = ok ? static_cast<size_t>(st.st_size) : 0;
        if (ok && size > 0) {
            m_mapped = size;
            void *p = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            ok = p != MAP_FAILED;
            if (ok) {
                m_data = static_cast<char *>(p);
                ::madvise(m_data, m_mapped, MADV_HUGEPAGE);
            }
            // A file that shrinks meanwhile gives what it still holds.
            while (ok && m_size < size) {
                const ssize_t n = ::read(fd, m_data + m_size, size - m_size);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    ok = n == 0;
                    break;
                }
                m_size += static_cast<size_t>(n);
            }
        }
        ::close(fd);
        return ok;
    }
    std::string_view View() const { return {m_data ? m_data : "", m_size}; }

private:
    char *m_data = nullptr;
    size_t m_size = 0;
    size_t m_mapped = 0;
};

// The statement as a server of any version reads it: the markers of version
// comments ("/*!50003 " and their "*/") removed, so the analyser sees the names.
inline std::string unversioned(const std::string &text)
{
    std::string r;
    r.reserve(text.size());
    char quote = 0;
    bool versioned = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            r += c;
            if (c == '\\' && quote != '`' && i + 1 < text.size())
                r += text[++i];
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if (c == '/' && text.compare(i, 3, "/*!") == 0 && !versioned) {
            i += 2;
            while (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))
                ++i;
            versioned = true;
            r += ' ';
            continue;
        } else if (versioned && c == '*' && i + 1 < text.size() && text[i + 1] == '/') {
            ++i;
            versioned = false;
            r += ' ';
            continue;
        }
        r += c;
    }
    return r;
}

// A line's end (its LF, or the end of the text) from `from` on.
inline size_t lineEnd(std::string_view text, size_t from)
{
    const size_t lf = text.find('\n', from);
    return lf == std::string_view::npos ? text.size() : lf;
}

inline std::string_view trimmed(std::string_view s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string_view::npos)
        return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

inline bool startsNoCase(std::string_view s, std::string_view head)
{
    return s.size() >= head.size() && SameTextAscii(s.substr(0, head.size()), head);
}

// The first of the bytes a, b and c from p on, or end; sixteen bytes a step
// where the processor has the instructions for it.
inline const char *findAny(const char *p, const char *end, char a, char b, char c)
{
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int hits = _mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)), _mm_cmpeq_epi8(x, vc)));
        if (hits)
            return p + __builtin_ctz(static_cast<unsigned>(hits));
        p += 16;
    }
#endif
    while (p < end && *p != a && *p != b && *p != c)
        ++p;
    return p;
}

// The quote `q` that closes a quoted text starting at p (the bytes after an
// opening quote), past backslash escapes; end when the text does not close
// before end (also where it ends inside an escape).
// Sixteen bytes a step: a row's texts hold escapes every few bytes, so the
// hits of a step are walked in place instead of searching again after each.
inline const char *closingQuote(const char *p, const char *end, char q)
{
#if defined(__SSE2__)
    const __m128i vq = _mm_set1_epi8(q), vb = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const unsigned quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vq)));
        unsigned hits = quotes | static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vb)));
        int skip = 16;
        while (hits) {
            const int k = __builtin_ctz(hits);
            if ((quotes >> k) & 1u)
                return p + k;
            // A backslash: the byte after it is taken as it stands.
            if (k >= 14) {
                skip = k + 2;
                break;
            }
            hits &= ~((1u << (k + 2)) - 1u);
        }
        if (end - p < skip)
            return end;
        p += skip;
    }
#endif
    while (p < end) {
        if (*p == q)
            return p;
        if (*p == '\\') {
            if (end - p < 2)
                return end;
            p += 2;
            continue;
        }
        ++p;
    }
    return end;
}

// Follows the quotes of a line: `quote` is the open one (0 outside), carried from
// line to line. Every byte of the data script passes here (but the INSERTs of
// literal rows, which rowsInsert() reads alone), on the one thread that finds the
// table blocks, before a block's worker gets it: the later blocks start only once
// the ones before them were read through.
inline void followQuotes(std::string_view line, char &quote)
{
    const char *p = line.data();
    const char *const end = p + line.size();
    char q = quote;
    while (p < end) {
        if (!q) {
            p = findAny(p, end, '\'', '"', '`');
            if (p < end)
                q = *p++;
        } else if (q == '`') {
            const void *close = std::memchr(p, '`', static_cast<size_t>(end - p));
            p = close ? static_cast<const char *>(close) + 1 : end;
            if (close)
                q = 0;
        } else {
            p = closingQuote(p, end, q);
            if (p == end)
                break;
            ++p;
            q = 0;
        }
    }
    quote = q;
}

// The first line of a table block in a data script (its lines, where the
// table's name holds a line feed).
inline bool isBlockHead(std::string_view line)
{
    const std::string_view t = trimmed(line);
    return startsNoCase(t, "/*!40000 ALTER TABLE ") && t.size() > 20 &&
           t.find(" DISABLE KEYS */;") != std::string_view::npos && t.back() == ';';
}
inline bool startsBlockHead(std::string_view line) { return startsNoCase(trimmed(line), "/*!40000 ALTER TABLE "); }

// The sum of a reader's chunks, taken on a thread of its own from copies of
// them while the reader goes on: the pass over the bytes costs the reader a
// copy only. Summer() waits for the chunks added so far.
class TSideSummer {
public:
    TSideSummer() : m_thread([this] { Run(); }) {}
    ~TSideSummer() { Finish(); }
    TSideSummer(const TSideSummer &) = delete;
    TSideSummer &operator=(const TSideSummer &) = delete;
    void Add(std::string_view bytes)
    {
        std::string chunk;
        {
            std::unique_lock l(m_lock);
            // A few chunks ahead at most: the memory stays small.
            m_cv.wait(l, [&] { return m_queue.size() < 4; });
            if (!m_spare.empty()) {
                chunk.swap(m_spare.back());
                m_spare.pop_back();
            }
        }
        chunk.assign(bytes);
        {
            std::lock_guard l(m_lock);
            m_queue.push_back(std::move(chunk));
        }
        m_cv.notify_all();
    }
    const mybackup::TScriptSummer &Summer() const
    {
        std::unique_lock l(m_lock);
        m_cv.wait(l, [&] { return m_queue.empty() && !m_busy; });
        return m_summer;
    }

private:
    void Finish()
    {
        {
            std::lock_guard l(m_lock);
            m_done = true;
        }
        m_cv.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    void Run()
    {
        std::unique_lock l(m_lock);
        for (;;) {
            m_cv.wait(l, [&] { return !m_queue.empty() || m_done; });
            if (m_queue.empty())
                return;
            std::string chunk = std::move(m_queue.front());
            m_queue.pop_front();
            m_busy = true;
            l.unlock();
            m_cv.notify_all();
            m_summer.Add(chunk);
            l.lock();
            m_busy = false;
            m_spare.push_back(std::move(chunk));
            m_cv.notify_all();
        }
    }

    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    std::deque<std::string> m_queue;
    std::vector<std::string> m_spare;
    bool m_busy = false;
    bool m_done = false;
    mybackup::TScriptSummer m_summer; // the thread's own while it is busy
    std::thread m_thread;             // last: it starts once the rest is made
};

struct TRowsInsert {
    size_t head = 0; // up to and with "VALUES "; 0: not such a statement
    size_t rows = 0;
};
// An INSERT of literal rows only (see below).
// A back-quoted name ("``" inside it) at i, which then stands behind it; false
// when there is none.
inline bool skipQuotedName(std::string_view st, size_t &i)
{
    if (i >= st.size() || st[i] != '`')
        return false;
    for (++i; i < st.size(); ++i)
        if (st[i] == '`') {
            if (i + 1 < st.size() && st[i + 1] == '`')
                ++i;
            else
                return ++i, true;
        }
    return false;
}

inline TRowsInsert rowsInsert(std::string_view st);

// Reads a data script front to back through one buffer that is used again and
// again: the text between table blocks whole, a table block as the places of its
// statements (a statement ends at a line end after ";" outside quotes, the block
// at its COMMIT), which its worker reads itself. Loading starts with the first
// block instead of after the whole script was read, the blocks load side by side
// as soon as each is found, and no memory is taken for the whole script.
class TDataScriptReader {
public:
    TDataScriptReader() = default;
    TDataScriptReader(const TDataScriptReader &) = delete;
    TDataScriptReader &operator=(const TDataScriptReader &) = delete;
    ~TDataScriptReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Open(const std::string &path)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        m_size = static_cast<uint64_t>(st.st_size);
        // Room for a chunk and a statement carried over from the one before:
        // each fresh page costs a fault, a reused one nothing.
        m_buf.reserve(2 * kChunk);
        return true;
    }
    // The file `checked` read, through a descriptor of its own on the same open
    // file (a script put in its place meanwhile is not read), from the start;
    // where `checked` summed its bytes, this reader's bytes must give the same
    // sum (else Changed()). False when the file is no longer as long.
    bool Open(const TDataScriptReader &checked)
    {
        m_fd = ::fcntl(checked.m_fd, F_DUPFD_CLOEXEC, 0);
        struct stat st {};
        if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != checked.m_size)
            return false;
        m_size = checked.m_size;
        if (checked.m_side && checked.m_side->Summer().Size() == checked.m_sumEnd) {
            SumUpTo(checked.m_sumEnd);
            m_expected = checked.m_side->Summer().Value();
        }
        m_buf.reserve(2 * kChunk);
        return true;
    }
    uint64_t Size() const { return m_size; }
    bool Failed() const { return m_failed || Changed(); }
    // The bytes before `end` are summed as they are read, on a thread of their
    // own (Sum() once they were).
    void SumUpTo(uint64_t end)
    {
        m_sumEnd = end;
        m_side = std::make_unique<TSideSummer>();
    }
    // Their sum as ScriptSum gives it; empty when they were not all read.
    std::string Sum() const
    {
        return m_side && m_side->Summer().Size() == m_sumEnd ? m_side->Summer().Result() : std::string();
    }
    // Reads on to the end (for the sum), past any statement.
    void ReadToEnd()
    {
        std::string_view l;
        while (line(l)) {
        }
    }
    // Read to the end, the bytes do not give the sum the checked reader's gave.
    bool Changed() const
    {
        return m_expected && m_eof &&
               (m_side->Summer().Size() != m_sumEnd || m_side->Summer().Value() != *m_expected);
    }

    // Reads `length` bytes at `offset` into `out` (any thread); false when the file
    // no longer holds them.
    bool ReadAt(uint64_t offset, size_t length, std::string &out) const
    {
        out.resize(length);
        size_t got = 0;
        while (got < length) {
            const ssize_t n = ::pread(m_fd, out.data() + got, length - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            got += static_cast<size_t>(n);
        }
        return true;
    }

    // The statements' text up to the next table block or the end; false at the end
    // of the script (or a read error). `blockOffset` is the next block's byte
    // offset, or npos when the text runs to the end.
    bool NextOutside(std::string &outside, uint64_t &blockOffset)
    {
        outside.clear();
        blockOffset = std::string::npos;
        std::string_view l;
        bool any = false;
        while (line(l)) {
            any = true;
            const uint64_t at = position() - l.size();
            std::string joined;
            if (startsBlockHead(l)) {
                // A table name with a line feed: the head goes on to where the name
                // ends, also where its first line alone reads as a head (the
                // name holds " DISABLE KEYS */;").
                joined.assign(l);
                char quote = 0;
                followQuotes(joined, quote);
                while (quote && line(l)) {
                    joined.append(l);
                    followQuotes(l, quote);
                }
                if (!isBlockHead(joined)) {
                    outside.append(joined);
                    continue;
                }
                l = joined;
            }
            if (isBlockHead(l)) {
                blockOffset = at;
                m_text.assign(l);
                m_textOffset = blockOffset;
                m_inBlock = true;
                m_quote = 0;
                break;
            }
            outside.append(l);
        }
        return any && !m_failed;
    }
    // The next statement of the block begun last, without its ";": its text (valid
    // until the next call) and place in the file. 1, 0 after the block's COMMIT, -1
    // when the block is cut off, holds a DELIMITER line, or cannot be read.
    int NextStatement(std::string_view &statement, uint64_t &offset)
    {
        if (!m_inBlock)
            return 0;
        std::string_view l;
        bool first = !m_text.empty();
        for (;;) {
            // A line that holds a whole statement is handed out as it lies in the
            // buffer; only statements over several lines are gathered.
            bool whole = false;
            if (first) {
                l = m_text;
                first = false;
            } else {
                if (!line(l))
                    return -1;
                whole = m_text.empty();
                if (whole)
                    m_textOffset = position() - l.size();
                else
                    m_text.append(l);
            }
            // A line that is one INSERT of literal rows, as the backup writes
            // them: rowsInsert() reads its quotes as followQuotes() would, and
            // they all close, so the line is read once.
            m_looked = {};
            if (whole && !m_quote && oneRowsInsert(l, statement, offset))
                return 1;
            followQuotes(l, m_quote);
            const std::string_view t = trimmed(l);
            if (!m_quote && startsNoCase(t, "DELIMITER"))
                return -1;
            if (m_quote || t.empty() || t.back() != ';') {
                if (whole)
                    m_text.assign(l);
                continue;
            }
            const std::string_view text = whole ? l : std::string_view(m_text);
            std::string_view st = trimmed(text);
            st.remove_suffix(1);
            st = trimmed(st);
            if (st.empty()) {
                m_text.clear();
                continue;
            }
            if (st.size() == 6 && SameTextAscii(st, "COMMIT"))
                m_inBlock = false;
            offset = m_textOffset + static_cast<uint64_t>(st.data() - text.data());
            if (whole) {
                // The buffer keeps it until the next call.
                statement = st;
            } else {
                m_statement.assign(st);
                statement = m_statement;
            }
            m_text.clear();
            return 1;
        }
    }

    // What rowsInsert() finds in `statement`, the one NextStatement() handed out
    // last: the answer of the same pass where it looked at that text already.
    TRowsInsert RowsOf(std::string_view statement) const
    {
        return statement.data() == m_looked.data() && statement.size() == m_looked.size() ? m_rows
                                                                                          : rowsInsert(statement);
    }

private:
    bool oneRowsInsert(std::string_view l, std::string_view &statement, uint64_t &offset)
    {
        const std::string_view t = trimmed(l);
        if (t.empty() || t.back() != ';')
            return false;
        const std::string_view st = trimmed(t.substr(0, t.size() - 1));
        m_rows = rowsInsert(st);
        m_looked = st;
        if (m_rows.head == 0)
            return false;
        offset = m_textOffset + static_cast<uint64_t>(st.data() - l.data());
        statement = st;
        return true;
    }
    uint64_t position() const { return m_base + m_pos; }
    // The next line with its LF (the last one may have none); the view lives until
    // the next call.
    bool line(std::string_view &out)
    {
        for (;;) {
            const size_t lf = m_buf.find('\n', m_pos);
            if (lf != std::string::npos || m_eof) {
                const size_t end = lf == std::string::npos ? m_buf.size() : lf + 1;
                if (end == m_pos)
                    return false;
                out = std::string_view(m_buf).substr(m_pos, end - m_pos);
                m_pos = end;
                return true;
            }
            m_base += m_pos;
            m_buf.erase(0, m_pos);
            m_pos = 0;
            const size_t at = m_buf.size();
            // Read by place, to the length the file had when opened: another
            // descriptor of the file may move its offset, and rows appended
            // meanwhile are no part of the script.
            const uint64_t from = m_base + at;
            const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, m_size - std::min(m_size, from)));
            m_buf.resize(at + want);
            ssize_t n = 0;
            if (want > 0)
                do
                    n = ::pread(m_fd, m_buf.data() + at, want, static_cast<off_t>(from));
                while (n < 0 && errno == EINTR);
            m_buf.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
            if (n > 0 && m_side && from < m_sumEnd)
                m_side->Add(std::string_view(m_buf).substr(
                    at, static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(n), m_sumEnd - from))));
            if (n <= 0) {
                m_eof = true;
                m_failed = n < 0;
            }
        }
    }

    static constexpr size_t kChunk = 1 << 20;
    int m_fd = -1;
    uint64_t m_size = 0;
    uint64_t m_sumEnd = 0;
    std::unique_ptr<TSideSummer> m_side; // none: the bytes are not summed
    std::optional<uint64_t> m_expected;
    std::string m_buf;
    size_t m_pos = 0;
    uint64_t m_base = 0;
    bool m_eof = false;
    bool m_failed = false;
    bool m_inBlock = false;
    char m_quote = 0;
    std::string m_text;      // the statement being read
    uint64_t m_textOffset = 0;
    std::string m_statement; // the last one handed out
    std::string_view m_looked; // the text rowsInsert() read in this pass
    TRowsInsert m_rows;        // and what it found there
};


// A statement of a table block: its place, and what rowsInsert() found in it.
struct TBlockPlace {
    uint64_t offset = 0;
    size_t size = 0;
    TRowsInsert rows;
    // The sum of the statement's bytes as they were read here: the load loads
    // only bytes that give it.
    uint64_t sum = 0;
};
inline uint64_t StatementSum(std::string_view statement) { return mybackup::TScriptSummer::Of(statement); }
// The commits of a shared block's load: a helper's of the rows it took, and
// the block's worker's once its helpers ended; and the moment the block's
// worker took a statement other than rows while helpers may load (a setting, or
// one that needs the rows before it); and a block's lock of its table, taken or
// left out. A test may have a session fail or wait there (it is told the
// session's server id); empty in the program.
enum class TLoadPoint { HelperCommit, WorkerCommit, WorkerStatement, WorkerLocked };
using TLoadFault = std::function<void(TLoadPoint point, unsigned long session)>;
inline TLoadFault &LoadFault()
{
    static TLoadFault fault;
    return fault;
}

// The places of a table block's statements, from the thread that reads the
// script to the block's worker (and its helpers).
struct TBlockFeed {
    std::deque<TBlockPlace> statements;
    bool closed = false;  // every statement of the block is here
    bool cut = false;     // the script ends inside the block
    bool skipped = false; // not loaded: its statements only count as done
    // A table with transactions in the scratch database, whose block loads
    // without the table lock: its INSERTs may be loaded by helpers beside the
    // block's own worker, each in a session and a transaction of its own that
    // it commits itself. A failure there costs nothing: the scratch goes.
    bool shared = false;
    // A table related to another by a foreign key, whose lock and key switches
    // wait for every session that loads the other (the server locks a parent's
    // children with it), or a sequence, whose lock every table whose defaults
    // read it waits for: they are left out.
    bool withoutLock = false;
    bool started = false; // the block's worker took its first statement
    // The block's worker met a statement that needs the rows before it (its
    // COMMIT): the helpers take nothing more, commit what they took and end.
    bool barrier = false;
    // The statements of the block that set the session for the rows after them
    // (a table's history), as the block's worker took them: a helper runs them
    // before the first rows it takes after them.
    std::vector<std::string> settings;
    // A table versioned by transaction id: its period columns (back-quoted),
    // whose values an older backup wrote and the server refuses.
    std::string periodStart, periodEnd;
    int asked = 0;   // helpers queued or at work
    int helpers = 0; // helpers at work
    // The sessions that may load a shared block at once: each takes its rows a
    // key range at a time (see TBlockHandOver::Next).
    int sessions = 1;
    std::string what; // the table, for a helper's error text
};

// Whether the table block whose head starts at `offset` ends within `window`
// bytes, by a look for the next block's head: in a script of this program, and of
// mysqldump, a line that starts "/*!40000 ALTER TABLE " is one, as the line
// breaks in the rows' values are escaped. Only a guess of the block's size, for
// how it is loaded: a line break inside a literal could end the look early.
inline bool BlockEndsWithin(const TDataScriptReader &file, uint64_t offset, uint64_t window)
{
    constexpr std::string_view kHead = "\n/*!40000 ALTER TABLE ";
    constexpr size_t kStep = size_t(1) << 20;
    const uint64_t end = std::min(file.Size(), offset + window);
    std::string buf;
    // Each look keeps the end of the one before: a head may lie across the cut.
    for (uint64_t at = offset + 1; at < end;) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(kStep, end - at));
        if (!file.ReadAt(at, length, buf))
            return true;
        if (std::string_view(buf).find(kHead) != std::string_view::npos)
            return true;
        if (at + length >= end)
            break;
        at += length - std::min(length, kHead.size() - 1);
    }
    return end >= file.Size();
}

// A piece of the data script: the statements' text before a table block (or
// the end), and the block's head and feed.
struct TScriptPart {
    std::string outside;
    uint64_t blockOffset = std::string::npos; // npos: no block follows
    std::string head;                         // the block's first statement
    std::shared_ptr<TBlockFeed> block;        // none when the head cannot be read
};

// The data script's parts for the load: as the check found them (Found), or,
// where the check kept none, read on a thread of its own from the start of the
// restore: while the DDL script runs (its statements mostly wait for the disk),
// the table blocks are found, so they start together instead of each one after
// the scan of the block before it. The parts, the feeds and the thread's end
// are guarded by the restore's feed lock.
class TScriptScan {
public:
    TScriptScan(TDataScriptReader &file, std::mutex &lock, std::condition_variable &cv,
                std::atomic<uint64_t> &doneBytes)
        : m_file(file), m_lock(lock), m_cv(cv), m_doneBytes(doneBytes)
    {
    }
    TScriptScan(const TScriptScan &) = delete;
    TScriptScan &operator=(const TScriptScan &) = delete;
    ~TScriptScan() { Stop(); }

    void Start()
    {
        m_thread = std::thread([this] { Run(); });
    }
    // The parts as the check read them, every block's statements with them: the
    // script is not read again, and no thread starts.
    void Found(std::deque<TScriptPart> parts)
    {
        std::lock_guard l(m_lock);
        m_parts = std::move(parts);
        m_done = true;
    }
    void Stop()
    {
        {
            std::lock_guard l(m_lock);
            m_stop = true;
        }
        if (m_thread.joinable())
            m_thread.join();
    }
    // Part k of the script: 1 with it, 0 when the script has no more, -1 when
    // it is not found within `patience` or `wake` (asked under the lock whenever
    // the feed changes) said so before.
    template <class Wake>
    int Part(size_t k, TScriptPart &part, std::chrono::milliseconds patience, const Wake &wake)
    {
        std::unique_lock l(m_lock);
        bool woken = false;
        if (!m_cv.wait_for(l, patience, [&] { return k < m_parts.size() || m_done || (woken = wake()); }) || woken)
            return -1;
        if (k >= m_parts.size())
            return 0;
        part = m_parts[k];
        return 1;
    }
    // Once Part answered 0: the script ended inside a block, or could not be read.
    bool Cut()
    {
        std::lock_guard l(m_lock);
        return m_cut;
    }
    bool Failed()
    {
        std::lock_guard l(m_lock);
        return m_failed;
    }

private:
    void Run()
    {
        std::string outside;
        uint64_t blockOffset = 0, at = 0;
        std::string_view statement;
        bool cut = false;
        while (!cut && m_file.NextOutside(outside, blockOffset)) {
            TScriptPart part;
            part.outside = outside;
            part.blockOffset = blockOffset;
            const bool block = blockOffset != std::string::npos;
            if (block && m_file.NextStatement(statement, at) == 1) {
                part.head.assign(statement);
                part.block = std::make_shared<TBlockFeed>();
                part.block->statements.push_back({at, statement.size(), {}, StatementSum(statement)});
            }
            const std::shared_ptr<TBlockFeed> feed = part.block;
            {
                std::lock_guard l(m_lock);
                m_parts.push_back(std::move(part));
            }
            m_cv.notify_all();
            if (!block)
                continue;
            if (!feed)
                break;
            int got;
            while ((got = m_file.NextStatement(statement, at)) == 1) {
                // Looked at here, outside the lock, while the workers load.
                const TRowsInsert rows = m_file.RowsOf(statement);
                const uint64_t sum = StatementSum(statement);
                std::lock_guard l(m_lock);
                if (m_stop)
                    return;
                if (feed->skipped)
                    m_doneBytes += statement.size();
                else
                    feed->statements.push_back({at, statement.size(), rows, sum});
                m_cv.notify_all();
            }
            cut = got < 0;
            {
                std::lock_guard l(m_lock);
                feed->closed = true;
                feed->cut = cut;
            }
            m_cv.notify_all();
        }
        {
            std::lock_guard l(m_lock);
            m_cut = cut;
            m_failed = m_file.Failed();
            m_done = true;
        }
        m_cv.notify_all();
    }

    TDataScriptReader &m_file;
    std::mutex &m_lock;
    std::condition_variable &m_cv;
    std::atomic<uint64_t> &m_doneBytes;
    std::deque<TScriptPart> m_parts;
    bool m_stop = false;
    bool m_done = false;
    bool m_cut = false;
    bool m_failed = false;
    std::thread m_thread;
};

// An INSERT that lists literal rows only, as the backup writes them:
// "INSERT INTO `t` (`a`,`b`) VALUES (..),(..)". The rows of such statements with
// the same head can go to the server as one statement: the server's work per
// statement, not per row, is what a table block of many small statements pays
// for. Anything else in a row (a function, a subquery, a comment, a blank)
// leaves the statement alone.

// What a byte of a row of literals is outside quotes: one of the numbers, 0x..
// and NULL, the row's end, a quote, or none of them (the row is not literals).
struct TRowBytes {
    enum : unsigned char { kOther, kLiteral, kRowEnd, kQuote };
    unsigned char kind[256] = {};
    constexpr TRowBytes()
    {
        for (const char c : std::string_view("0123456789abcdefABCDEF.,+-xXNUL"))
            kind[static_cast<unsigned char>(c)] = kLiteral;
        kind[static_cast<unsigned char>(')')] = kRowEnd;
        kind[static_cast<unsigned char>('\'')] = kQuote;
    }
};
inline constexpr TRowBytes kRowBytes;

inline TRowsInsert rowsInsert(std::string_view st)
{
    constexpr std::string_view kInsert = "INSERT INTO ", kValues = " VALUES ";
    if (st.substr(0, kInsert.size()) != kInsert)
        return {};
    size_t i = kInsert.size();
    auto name = [&] { return skipQuotedName(st, i); };
    if (!name())
        return {};
    if (i < st.size() && st[i] == '.' && (++i, !name()))
        return {};
    if (st.substr(i, 2) == " (") {
        i += 2;
        do
            if (!name())
                return {};
        while (i < st.size() && st[i] == ',' && ++i);
        if (i >= st.size() || st[i] != ')')
            return {};
        ++i;
    }
    if (st.substr(i, kValues.size()) != kValues)
        return {};
    TRowsInsert r;
    r.head = i + kValues.size();
    const char *p = st.data() + r.head;
    const char *const end = st.data() + st.size();
    for (;;) {
        if (p >= end || *p != '(')
            return {};
        ++p;
        for (;;) {
            // Numbers, 0x.. and NULL, to the next quote or the row's end.
            while (p < end && kRowBytes.kind[static_cast<unsigned char>(*p)] == TRowBytes::kLiteral)
                ++p;
            if (p >= end)
                return {};
            const unsigned char kind = kRowBytes.kind[static_cast<unsigned char>(*p)];
            if (kind == TRowBytes::kRowEnd)
                break;
            if (kind != TRowBytes::kQuote)
                return {};
            p = closingQuote(p + 1, end, '\'');
            if (p >= end)
                return {};
            ++p;
        }
        ++r.rows;
        if (++p == end)
            return r;
        if (*p != ',')
            return {};
        ++p;
    }
}

// The current rows of an INSERT of literal rows (rowsInsert() gave `head`) into
// a table versioned by transaction id, as an older backup wrote them with the
// table's history: the server refuses every value of the period columns, so
// those (`start` and `end`, back-quoted) are left out, and of the rows only those
// whose end is open, the current ones, stay. The statement is rewritten in
// place; answers its new head and rows (no rows: nothing stays), or {} and the
// statement as it was when it does not name both period columns.
inline TRowsInsert currentRowsOnly(std::string &st, size_t head, std::string_view start, std::string_view end)
{
    constexpr std::string_view kOpenEnd = "18446744073709551615";
    // The column list: "(" after the table's name to ") VALUES ".
    size_t i = std::string_view("INSERT INTO ").size();
    auto skipName = [&] { return skipQuotedName(st, i); };
    if (head == 0 || head > st.size() || i >= st.size() || st[i] != '`' || !skipName())
        return {};
    if (i < st.size() && st[i] == '.' && (++i >= st.size() || st[i] != '`' || !skipName()))
        return {};
    if (st.compare(i, 2, " (") != 0)
        return {};
    const size_t listAt = i + 2;
    std::vector<std::string_view> names;
    int startAt = -1, endAt = -1;
    for (i = listAt; i < head && st[i] == '`';) {
        const size_t from = i;
        if (!skipName())
            return {};
        const std::string_view name = std::string_view(st).substr(from, i - from);
        if (name == start)
            startAt = static_cast<int>(names.size());
        else if (name == end)
            endAt = static_cast<int>(names.size());
        names.push_back(name);
        if (i < head && st[i] == ',')
            ++i;
        else
            break;
    }
    if (startAt < 0 || endAt < 0 || names.size() < 3 || st.compare(i, 2, ") ") != 0)
        return {};
    std::string out = st.substr(0, listAt);
    for (size_t n = 0, kept = 0; n < names.size(); ++n)
        if (static_cast<int>(n) != startAt && static_cast<int>(n) != endAt)
            out.append(kept++ ? "," : "").append(names[n]);
    out.append(st, i, head - i);
    TRowsInsert r;
    r.head = out.size();
    // The rows: each value ends at a comma or ")" outside quotes.
    std::vector<std::string_view> values;
    for (i = head; i < st.size();) {
        if (st[i] != '(')
            return {};
        values.clear();
        size_t from = ++i;
        for (;; ++i) {
            if (i >= st.size())
                return {};
            const char c = st[i];
            if (c == '\'') {
                for (++i; i < st.size() && st[i] != '\''; ++i)
                    if (st[i] == '\\')
                        ++i;
                continue;
            }
            if (c == ',' || c == ')') {
                values.push_back(std::string_view(st).substr(from, i - from));
                from = i + 1;
                if (c == ')')
                    break;
            }
        }
        ++i;
        if (values.size() != names.size())
            return {};
        if (values[static_cast<size_t>(endAt)] == kOpenEnd) {
            out += r.rows++ ? ",(" : "(";
            for (size_t n = 0, kept = 0; n < values.size(); ++n)
                if (static_cast<int>(n) != startAt && static_cast<int>(n) != endAt)
                    out.append(kept++ ? "," : "").append(values[n]);
            out += ')';
        }
        if (i < st.size() && st[i] == ',')
            ++i;
        else if (i < st.size())
            return {};
    }
    st.swap(out);
    return r;
}

} // namespace vnt::myrestore
