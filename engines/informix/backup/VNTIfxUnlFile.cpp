// The unload format: escaping writer helpers and the record reader.
#include "engines/informix/backup/VNTIfxUnlFile.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTTools.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace vnt::ifxunl {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// The 64-bit FNV-1a starting value. Open, SetText, Rewind and TakeDigest each set the digest back
// to it, so equal bytes give equal digests at whatever point of the source they were read.
constexpr std::uint64_t kDigestBasis = 14695981039346656037ull;

bool parseHex(std::string_view text, std::uint64_t &value)
{
    // Sixteen digits fill 64 bits exactly, so the shift below cannot push out a digit. An empty
    // text is refused instead of counting as 0.
    if (text.empty() || text.size() > 16)
        return false;
    value = 0;
    for (char c : text) {
        const int d = HexDigit(c);
        if (d < 0)
            return false;
        value = value << 4 | static_cast<std::uint64_t>(d);
    }
    return true;
}

std::string hexNumber(std::uint64_t value)
{
    char buffer[20];
    // std::to_chars writes lower case without leading zeros (0 gives "0"), hence the pass that
    // raises a to f: 255 comes out as "FF".
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, 16);
    std::string text(buffer, r.ptr);
    for (char &c : text)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Days from 1 January 1900 (day 1) through the civil calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Counts from 1 January 1970 as 0; kDay0 does the shift to day numbers. January and February
    // belong to the year before, which puts the leap day at the end of the year, where it moves no
    // other month.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // March is month 0 here. The -3 is added in unsigned arithmetic and wraps to the right result:
    // April gives 1, and (153 * 1 + 2) / 5 = 31 days lie before it.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t &y, unsigned &m, unsigned &d)
{
    // The inverse of daysFromCivil: the same 400-year eras of 146097 days and the same year
    // beginning in March. The last two lines bring back the usual month and move January and
    // February into the next year.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Comes to -25568, so that day 1 is 1 January 1900. DateText adds it and ParseDate subtracts it;
// both must use the same value to stay inverse.
const std::int64_t kDay0 = daysFromCivil(1899, 12, 31);

bool number(std::string_view text, int &value)
{
    if (text.empty())
        return false;
    // The whole text must be digits, with at most a leading minus: blanks, a plus sign, trailing
    // characters or a value beyond int give false.
    const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

} // namespace

void AppendField(std::string &line, std::string_view value, bool isNull, char delimiter)
{
    // A value of one real blank does not come here: it is written as a bare blank, and so stays
    // distinct from the empty text's backslash and blank.
    if (!isNull && value.empty()) {
        line += "\\ ";
    } else if (!isNull) {
        for (char c : value) {
            // With the delimiter "|", the value a|b becomes a\|b| in the line. CR and LF each get
            // their own backslash and stay in the file as raw bytes, so one record may span
            // several lines.
            if (c == delimiter || c == '\\' || c == '\r' || c == '\n')
                line += '\\';
            line += c;
        }
    }
    line += delimiter;
}

// An empty value adds the delimiter alone, which reads back as NULL. With "." as delimiter, 1.5 is
// written as 1\.5. and stays one field.
void AppendPlain(std::string &line, std::string_view value, char delimiter)
{
    // A delimiter such as "." or "-" occurs in numbers and dates: escaped there
    // as in texts, or the record would split inside the value.
    if (std::memchr(value.data(), delimiter, value.size()) == nullptr) {
        line += value;
    } else {
        for (char c : value) {
            if (c == delimiter)
                line += '\\';
            line += c;
        }
    }
    line += delimiter;
}

std::string HexEncode(std::string_view bytes)
{
    std::string out(bytes.size() * 2, '0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Without the unsigned cast a byte from 0x80 up could be negative where char is signed,
        // and would index outside kHex.
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[2 * i] = kHex[b >> 4];
        out[2 * i + 1] = kHex[b & 0xF];
    }
    return out;
}

bool HexDecode(std::string_view text, std::string &bytes)
{
    bytes.clear();
    if (text.size() % 2)
        return false;
    bytes.resize(text.size() / 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
        // On a bad digit `bytes` is left partly filled, so its content counts only when the result
        // is true. An empty text is valid and gives no bytes.
        if (hi < 0 || lo < 0)
            return false;
        bytes[i] = static_cast<char>(hi << 4 | lo);
    }
    return true;
}

std::string DateText(std::int32_t dayNumber)
{
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(kDay0 + dayNumber, y, m, d);
    // Day numbers span all of int32, so the year can leave the four digits that the quicker path
    // below has room for.
    if (y < 0 || y > 9999) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%02u.%02u.%04lld", d, m, static_cast<long long>(y));
        return buffer;
    }
    const auto yy = static_cast<unsigned>(y);
    // The array has no terminating NUL, so the string is built with its size. For 1987 the year
    // digits come from 1987 / 1000 = 1, 19 % 10 = 9, 198 % 10 = 8 and 7.
    const char text[] = {char('0' + d / 10), char('0' + d % 10), '.', char('0' + m / 10), char('0' + m % 10), '.',
                         char('0' + yy / 1000), char('0' + yy / 100 % 10), char('0' + yy / 10 % 10),
                         char('0' + yy % 10)};
    return std::string(text, sizeof text);
}

bool ParseDate(std::string_view text, std::int32_t &dayNumber)
{
    int y = 0, m = 0, d = 0;
    std::size_t a = text.find('.');
    if (a != std::string_view::npos) {
        const std::size_t b = text.find('.', a + 1);
        if (b == std::string_view::npos || !number(text.substr(0, a), d) || !number(text.substr(a + 1, b - a - 1), m) ||
            !number(text.substr(b + 1), y))
            return false;
    } else {
        // The search starts at the second character, so a leading minus belongs to the year and is
        // then refused by the range check instead of splitting the text.
        a = text.find('-', 1);
        const std::size_t b = a == std::string_view::npos ? a : text.find('-', a + 1);
        if (b == std::string_view::npos || !number(text.substr(0, a), y) || !number(text.substr(a + 1, b - a - 1), m) ||
            !number(text.substr(b + 1), d))
            return false;
    }
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1)
        return false;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The table allows 29 days in February; this decides whether the 29th exists: 29.02.2000
    // passes, 29.02.1900 does not.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[m - 1] || (m == 2 && d == 29 && !leap))
        return false;
    // Dates before 1900 are valid and give 0 or less: 31.12.1899 is day 0. `dayNumber` is written
    // on success alone.
    dayNumber = static_cast<std::int32_t>(daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) - kDay0);
    return true;
}

std::string FloatText(double value, bool smallFloat)
{
    char buffer[64];
    // 9 digits for a float and 17 for a double are enough to read back the same value. The cast to
    // float keeps digits beyond its precision out of the text. std::to_chars ignores the locale,
    // so the separator is a point.
    const auto r = smallFloat ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value),
                                              std::chars_format::general, 9)
                              : std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return std::string(buffer, r.ptr);
}

std::string DecimalPoint(std::string_view text)
{
    std::string out(text);
    // Each comma is replaced, not just the first: "1,234.5" becomes "1.234.5", which ParseFloat
    // then refuses because text is left over.
    for (char &c : out)
        if (c == ',')
            c = '.';
    return out;
}

bool ParseFloat(std::string_view text, double &value)
{
    const std::string t = DecimalPoint(text);
    const char *begin = t.data();
    // std::from_chars takes a minus but no plus sign, so a leading plus is stepped over.
    if (!t.empty() && t[0] == '+')
        ++begin;
    const auto r = std::from_chars(begin, t.data() + t.size(), value);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

std::string LobRefText(const TLobRef &ref)
{
    // Offset 4096 and length 255 give "1000,FF," and then the file name; ParseLobRef reads the
    // same form back.
    return hexNumber(ref.offset) + "," + hexNumber(ref.length) + "," + ref.file;
}

bool IsSafeSideFileName(std::string_view name)
{
    // Two dots in a row are refused anywhere in the name, so "a..b" fails too. A NUL is refused
    // because a C path would end there and name another file.
    return !name.empty() && name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

bool ParseLobRef(std::string_view field, TLobRef &ref, std::string &error)
{
    // Just the first two commas separate, so the file name may itself contain commas. On failure
    // the offset and length in `ref` may already have been overwritten, while its file stays as it
    // was.
    const std::size_t a = field.find(',');
    const std::size_t b = a == std::string_view::npos ? a : field.find(',', a + 1);
    if (b == std::string_view::npos || !parseHex(field.substr(0, a), ref.offset) ||
        !parseHex(field.substr(a + 1, b - a - 1), ref.length)) {
        error = ProgramText(63783);
        return false;
    }
    const std::string_view name = field.substr(b + 1);
    if (!IsSafeSideFileName(name)) {
        error = FillText(ProgramText(63784), std::string(name));
        return false;
    }
    ref.file = std::string(name);
    return true;
}

// ---------------------------------------------------------------------------
// Reader

TReader::~TReader() { Close(); }

void TReader::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // Marks the reader as closed, so that a second Close, as from the destructor after SetText,
    // does not close a descriptor number that may by then belong to another file.
    m_fd = -1;
}

bool TReader::Open(const std::string &path, std::function<bool()> cancelled)
{
    Close();
    m_textMode = false;
    m_askCancel = std::move(cancelled);
    m_cancelled = false;
    m_buffer.clear();
    m_view = {};
    m_pos = 0;
    m_base = 0;
    m_line = 1;
    m_readFailed = false;
    m_digest = kDigestBasis;
    m_digestFrom = 0;
    // Not blocking: the open of a pipe with no writer yet, and each read of
    // one, waits in ReadSome, where a cancel reaches it.
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        Close();
        return false;
    }
    m_regular = S_ISREG(st.st_mode);
    m_size = static_cast<std::int64_t>(st.st_size);
    // Time of change in nanoseconds. Rewind builds the same number and compares it, together with
    // the size, before it allows a second reading.
    m_changed = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    // ReadSome does not poll a plain file, so its reads go back to blocking mode.
    if (m_regular)
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
    return true;
}

void TReader::SetText(std::string_view text)
{
    Close();
    m_textMode = true;
    // Makes Rewind and Rereadable refuse a text source. The view below points straight at the
    // caller's bytes; nothing is copied.
    m_regular = false;
    m_view = text;
    m_pos = 0;
    m_base = 0;
    m_line = 1;
    m_readFailed = false;
    m_digest = kDigestBasis;
    m_digestFrom = 0;
}

bool TReader::Rewind()
{
    if (m_fd < 0 || !m_regular) {
        m_error = ProgramText(63775);
        return false;
    }
    struct stat st {};
    // Asks the open descriptor, not the path, so a file renamed into its place does not matter,
    // while a write to the opened file is noticed.
    if (::fstat(m_fd, &st) != 0 || static_cast<std::int64_t>(st.st_size) != m_size ||
        static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != m_changed) {
        m_error = ProgramText(70502);
        return false;
    }
    if (::lseek(m_fd, 0, SEEK_SET) != 0) {
        m_error = ProgramText(63775);
        return false;
    }
    // Bytes still buffered from the first reading must go, or Get would hand them out ahead of the
    // file's start. Position, line number and digest start anew, so both readings can be compared.
    m_buffer.clear();
    m_view = {};
    m_pos = 0;
    m_base = 0;
    m_line = 1;
    m_readFailed = false;
    m_digest = kDigestBasis;
    m_digestFrom = 0;
    return true;
}

long TReader::ReadSome(char *to, std::size_t size)
{
    for (;;) {
        // A pipe or device is read once it has bytes or its writer has gone
        // (a pipe whose writer has not come yet reads as ended): waited for in
        // short steps, a cancel asked between them. Once bytes came, a pipe
        // without a writer has ended, also when its writer left before this
        // reader opened it (no hang-up is told then).
        bool waited = false;
        if (!m_regular) {
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR)
                return -1;
            // True when the 100 ms step passed without an event or a signal broke it off.
            waited = ready <= 0;
            // Fill adds the previous block to m_base before it calls here, so 0 means that no byte
            // has come yet. A read now could return 0 for a pipe without a writer and be taken for
            // the end, so the wait goes on.
            if (waited && m_base == 0) {
                if (m_askCancel && m_askCancel()) {
                    m_cancelled = true;
                    return -1;
                }
                continue;
            }
        }
        const ssize_t n = ::read(m_fd, to, size);
        if (n >= 0)
            return static_cast<long>(n);
        // With a writer still connected but silent, the read gives EAGAIN and the loop waits
        // again; with the writer gone it gives 0, which was returned above as the end.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
            return -1;
        if (waited && m_askCancel && m_askCancel()) {
            m_cancelled = true;
            return -1;
        }
    }
}

bool TReader::Fill()
{
    // The order matters: the unread rest of the digest and the block's length are taken from
    // m_view before it is dropped, since the next read overwrites the buffer beneath it.
    Digest(m_digestFrom, m_view.size());
    m_digestFrom = 0;
    m_base += m_view.size();
    m_view = {};
    m_pos = 0;
    // A text is one single block, so the first request for more is its end.
    if (m_textMode)
        return false;
    if (m_fd < 0) {
        // Nothing open is no empty file.
        m_readFailed = true;
        return false;
    }
    m_buffer.resize(1 << 16);
    const long n = ReadSome(m_buffer.data(), m_buffer.size());
    if (n < 0)
        m_readFailed = true;
    m_buffer.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    // Set after the last resize, so that the view has the final length. After a failure or at the
    // end it is empty, and Get returns -1.
    m_view = m_buffer;
    return n > 0;
}

void TReader::Digest(std::size_t from, std::size_t to)
{
    // FNV-1a over the bytes in their order.
    for (std::size_t i = from; i < to; ++i) {
        m_digest ^= static_cast<unsigned char>(m_view[i]);
        m_digest *= 1099511628211ull;
    }
}

std::uint64_t TReader::TakeDigest()
{
    // Takes in what was handed out of the current block; Fill has already added the earlier
    // blocks. Where the blocks split therefore does not change the result. The bytes are the raw
    // ones, with escapes and line ends.
    Digest(m_digestFrom, m_pos);
    m_digestFrom = m_pos;
    const std::uint64_t digest = m_digest;
    m_digest = kDigestBasis;
    return digest;
}

bool TReader::CopyRest(const std::string &path)
{
    // O_EXCL makes an existing file at `path` an error instead of overwriting it, and mode 0600
    // gives access to the owner alone.
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        m_error = FillText(ProgramText(70503), path);
        return false;
    }
    auto put = [&](std::string_view bytes) {
        while (!bytes.empty()) {
            // A write may take fewer bytes than offered, so the loop goes on with the rest; a
            // signal just repeats the call.
            const ssize_t n = ::write(out, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    };
    // Starts with the part of the current block that Next has not used yet; records already read
    // are not copied. Moving m_pos to the end keeps Consumed and the digest right.
    bool ok = put(m_view.substr(m_pos));
    m_pos = m_view.size();
    while (ok && Fill()) {
        ok = put(m_view);
        m_pos = m_view.size();
    }
    // close stands first so that it runs after a failed write too. Its own result counts, because
    // a write error may be reported only there.
    ok = ::close(out) == 0 && ok;
    if (!ok)
        m_error = FillText(ProgramText(70503), path);
    else if (m_readFailed)
        m_error = m_cancelled ? ProgramText(62613) : ProgramText(63775);
    return ok && !m_readFailed;
}

int TReader::Get()
{
    if (m_pos >= m_view.size() && !Fill())
        return -1;
    // Returned as unsigned, so that a byte 0xFF is 255 and cannot be mistaken for the -1 of the
    // end.
    return static_cast<unsigned char>(m_view[m_pos++]);
}

TReader::Result TReader::Fail(std::int64_t line, const std::string &what)
{
    m_error = FillText(ProgramText(63764), std::to_string(line)) + ": " + what;
    return Result::Error;
}

// Empty lines are allowed only at the very end: after one, the file ends or
// is refused.
TReader::Result TReader::TrailingLines()
{
    for (;;) {
        const int more = Get();
        if (more < 0)
            return m_readFailed ? Fail(m_line, ProgramText(63775)) : Result::End;
        if (more == '\n') {
            ++m_line;
            continue;
        }
        if (more == '\r' && Get() == '\n') {
            ++m_line;
            continue;
        }
        return Fail(m_line - 1, ProgramText(63778));
    }
}

TReader::Result TReader::Next(TRecord &record)
{
    record.fields.clear();
    record.nulls.clear();
    record.line = m_line;
    const int delimiter = static_cast<unsigned char>(m_delimiter);
    std::string field;
    bool escapedBlankOnly = false; // the field so far is "\ "
    bool escaped = false;          // the field holds an escape
    bool atStart = true;           // no byte of the record read yet
    for (;;) {
        int c = Get();
        if (c < 0) {
            if (m_readFailed)
                return Fail(m_line, ProgramText(63775));
            if (atStart)
                return Result::End;
            // The end of the file ends the last record: its last value needs
            // neither the delimiter nor the line end.
            if (!field.empty() || escaped) {
                record.nulls.push_back(false);
                record.fields.push_back(escapedBlankOnly ? std::string() : std::move(field));
            }
            return Result::Record;
        }
        if (c == '\r' || c == '\n') {
            // A CR that belongs to a value must be escaped; a bare one counts as the start of CR
            // LF and is refused without its LF.
            if (c == '\r' && Get() != '\n')
                return Fail(m_line, ProgramText(63777));
            ++m_line;
            if (atStart)
                return TrailingLines();
            // Text after the last delimiter means that the closing delimiter is missing, as in a
            // line cut short. It is reported at the line where the record starts.
            if (!field.empty() || escaped)
                return Fail(record.line, ProgramText(63776));
            return Result::Record;
        }
        atStart = false;
        if (c == delimiter) {
            record.nulls.push_back(field.empty() && !escaped);
            record.fields.push_back(escapedBlankOnly ? std::string() : std::move(field));
            field.clear();
            escaped = escapedBlankOnly = false;
            continue;
        }
        if (escapedBlankOnly) {
            // "\ " followed by more: a blank that was escaped.
            field = " ";
            escapedBlankOnly = false;
        }
        if (c == '\\') {
            const int e = Get();
            if (e < 0)
                return Fail(m_line, ProgramText(63779));
            // An escaped LF is part of the value but still ends a line of the file, so it is
            // counted to keep later messages on the right line.
            if (e == '\n')
                ++m_line;
            // Just a backslash and blank at the very start of a field may mean the empty text. The
            // blank is held back until the next byte: a delimiter makes the field empty, anything
            // else puts the blank in front.
            escapedBlankOnly = e == ' ' && field.empty() && !escaped;
            escaped = true;
            if (!escapedBlankOnly)
                field += static_cast<char>(e);
            continue;
        }
        field += static_cast<char>(c);
    }
}

} // namespace vnt::ifxunl
