// Fetching rows of the open cursor in every direction and rendering each column
// value as text; smart large objects to side files.
#include "engines/informix/VNTInformix.h"

#include "core/VNTFileTools.h"
#include "core/VNTTools.h"
#include "engines/informix/connection/VNTIfxTypes.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace vnt {

namespace {

// Copies up to the first NUL and at most size bytes, so a full buffer without a terminator is not
// read past its end. A null pointer or a size of zero or less gives an empty text.
std::string cutAtNul(const char *data, int size)
{
    if (!data || size <= 0)
        return {};
    return std::string(data, strnlen(data, static_cast<std::size_t>(size)));
}

// Joins the library's sign and two 32-bit halves into one number; data[1] is the high half. With
// data = {5, 1} and sign -1 the magnitude is 4294967296 + 5, and the result is -4294967301.
std::int64_t int8Value(const ifx_int8_t &v)
{
    // The high half is widened before the shift, because shifting a 32-bit value by 32 bits is
    // undefined.
    const std::uint64_t magnitude = (static_cast<std::uint64_t>(v.data[1]) << 32) | v.data[0];
    return v.sign < 0 ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

// The reverse of int8Value, used to hand file offsets to the library. 4294967301 becomes data[0] =
// 5, data[1] = 1 and sign 1; zero gets sign 1 as well.
ifx_int8_t int8Of(std::int64_t value)
{
    ifx_int8_t v{};
    const std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    v.data[0] = static_cast<std::uint32_t>(magnitude);
    v.data[1] = static_cast<std::uint32_t>(magnitude >> 32);
    v.sign = value < 0 ? -1 : 1;
    return v;
}

// Appends n as decimal digits, at least `width` of them.
void appendNumber(std::string &out, int n, int width)
{
    // The digits are collected from the last to the first and copied out backwards. For n = 7 and
    // width 2 the buffer holds '7', '0' and the text gets "07". The minus sign does not count
    // towards the width, so -7 gives "-07".
    char digits[12];
    int k = 0;
    unsigned v = static_cast<unsigned>(n < 0 ? -n : n);
    // The test stands at the end of the loop so that zero still yields one digit.
    do {
        digits[k++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && k < 12);
    while (k < width && k < 12)
        digits[k++] = '0';
    if (n < 0)
        out += '-';
    while (k)
        out += digits[--k];
}

// A date in the locale's short format; a two-digit year is written with four
// digits, so that no century is lost.
void appendDate(std::string &out, std::int32_t dayNumber, const std::string &format)
{
    // Day 1 is 1 January 1900.
    const QDate date = QDate(1899, 12, 31).addDays(dayNumber);
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    // Each run of the same character is one field, and its length chooses the form. Day number 32
    // is 1 February 1900, so "d.M.yy" gives "1.2.1900" and "dd.MM.yyyy" gives "01.02.1900".
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        std::size_t run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        switch (c) {
        // Three or four letters are treated like two: day and month come out as numbers, not as
        // names.
        case 'd': appendNumber(out, d, run >= 2 ? 2 : 1); break;
        case 'M': appendNumber(out, m, run >= 2 ? 2 : 1); break;
        case 'y': appendNumber(out, y, 4); break;
        // Separators and letters without a meaning here are copied with their full run.
        default: out.append(run, c); break;
        }
        i += run;
    }
}

// The text up to its first NUL (at most size bytes), without trailing blanks.
void assignTrimmed(std::string &out, const char *data, std::size_t size)
{
    // The cut at the NUL comes before the trimming, so bytes behind it cannot hide trailing
    // blanks. "ab", two blanks, a NUL and leftovers give "ab". Tabs and other white space stay.
    std::size_t n = strnlen(data, size);
    while (n > 0 && data[n - 1] == ' ')
        --n;
    out.append(data, n);
}

} // namespace

// ---------------------------------------------------------------------------
// Fetch

int TVNTInformix::FetchNextI(int direction, int value, bool switchTo)
{
    // A result of 0 means that a row lies in the buffers of m_descriptor, ready for FieldValInto.
    // NoResultSet stands both for a missing cursor and for running past either end of the rows;
    // m_bof and m_eof tell which end it was.
    if (!m_cursor || !m_descriptor)
        return ifxrc::NoResultSet;
    // With switchTo false nothing is switched here, and the fetch runs on the connection that is
    // current at that moment.
    if (switchTo)
        MakeCurrent();
    // One line when a cursor starts to deliver and one when it ends, with the
    // number of fetches: a line per row would flood the log and its queue.
    if (m_fetchCount++ == 0)
        DoLogPlain("FETCH: " + m_cursorName);
    int code = 0;
    try {
        // value is the row offset for FETCH_RELATIVE and FETCH_ABSOLUTE; its sign is used again
        // below to tell which end was passed.
        ifx_fetchspec want{value, direction, 0};
        code = CheckInfResult(m_api->sqli_curs_fetch(1, m_cursor, nullptr, m_descriptor, nullptr, &want));
    } catch (...) {
        // Loops such as the one in GetResults run until m_eof, so it is set before the exception
        // is turned into a plain -1.
        m_eof = true;
        return -1;
    }
    if (code < 0) {
        // A failure while m_bof is set, with no row under the cursor, also ends the result. Once a
        // row has been delivered both flags are down and stay so, and the caller has to go by the
        // negative code.
        if (!m_eof && m_bof)
            m_eof = true;
        return code;
    }
    if (code == rc::NoMoreRows) {
        // The count includes the fetch that found nothing: a result of three rows read forward is
        // logged with 4 fetches.
        DoLogPlain("FETCH: " + m_cursorName + " no more rows after " + std::to_string(m_fetchCount) + " fetches");
        switch (direction) {
        case FETCH_NEXT: m_eof = true; break;
        case FETCH_PRIOR: m_bof = true; break;
        // The sign tells the direction: an offset of -5 that finds no row ran off the front and
        // sets m_bof. An offset of 0 counts as the front too.
        case FETCH_RELATIVE: (value > 0 ? m_eof : m_bof) = true; break;
        // Absolute positions count from the front when positive and from the back when negative,
        // so a positive miss lies behind the last row and a negative one before the first.
        // Position 0 sets neither flag.
        case FETCH_ABSOLUTE:
            if (value > 0)
                m_eof = true;
            else if (value < 0)
                m_bof = true;
            break;
        default: break;
        }
        return ifxrc::NoResultSet;
    }
    // A delivered row lies between both ends, so a cursor that had run off one end can be read on
    // in the other direction.
    m_bof = m_eof = false;
    return 0;
}

// ---------------------------------------------------------------------------
// Columns

int TVNTInformix::InternalFieldCount(int &count)
{
    // Set first, so that the caller gets 0 columns along with the failure code.
    count = 0;
    if (!m_descriptor)
        return ifxrc::NoResultSet;
    count = m_descriptor->sqld;
    return 0;
}

// The index counts from 0 here, as in InternalFieldType, while the column of InternalFieldValue
// counts from 1. An unnamed column gives an empty name and still returns 0.
int TVNTInformix::InternalFieldName(int index, std::string &name)
{
    name.clear();
    if (!m_descriptor || index < 0 || index >= m_descriptor->sqld)
        return ifxrc::NoResultSet;
    const char *n = m_descriptor->sqlvar[index].sqlname;
    name = n ? n : "";
    return 0;
}

int TVNTInformix::InternalFieldType(int index, int &typeCode)
{
    typeCode = 0;
    // The upper bound is the size of m_columnTypes and not sqld, since that is the list read
    // below.
    if (!m_descriptor || index < 0 || index >= static_cast<int>(m_columnTypes.size()))
        return ifxrc::NoResultSet;
    typeCode = m_columnTypes[static_cast<std::size_t>(index)];
    return 0;
}

// Passes keepBlanks as false, so CHAR values arrive without their padding. For smart large
// objects, blob chooses between text in memory and a side file, as SmartBlobValue describes.
int TVNTInformix::InternalFieldValue(int column, std::string &value, bool &isNull, std::string *blob)
{
    return FieldValueI(column, value, false, blob, isNull);
}

// Column 1 is sqlvar[0] and m_columnLengths[0]; both arrays are checked before either is read. A
// NULL is a success: the result is 0, the text is empty and isNull is set. A value that cannot be
// converted returns -1 and leaves its reason in m_lastError.
int TVNTInformix::FieldValueI(int column, std::string &value, bool keepBlanks, std::string *stream, bool &isNull)
{
    value.clear();
    isNull = false;
    if (!m_descriptor || column < 1 || column > m_descriptor->sqld ||
        column > static_cast<int>(m_columnLengths.size()))
        return ifxrc::NoResultSet;
    const sqlvar_struct &var = m_descriptor->sqlvar[column - 1];
    try {
        // into the caller's string: a fetch loop that reuses it allocates nothing per value
        FieldValInto(var, static_cast<int>(m_columnLengths[static_cast<std::size_t>(column - 1)]), isNull, stream,
                     keepBlanks, value);
    } catch (const std::exception &e) {
        // A value the library cannot convert: the column's text stays empty.
        value.clear();
        m_lastError = e.what();
        m_lastCode = -1;
        DoLog(m_lastError);
        return -1;
    }
    return 0;
}

// Returns the text as a new string. Unlike FieldValueI it lets conversion exceptions through to
// its caller.
std::string TVNTInformix::FieldVal(const sqlvar_struct &var, int size, bool &isNull, std::string *stream,
                                   bool keepBlanks)
{
    std::string text;
    FieldValInto(var, size, isNull, stream, keepBlanks, text);
    return text;
}

// Decides in three steps: the NULL indicator, then the extended type id, then the base type. Each
// case that returns without writing leaves an empty text, so isNull is what separates a NULL from
// an empty value. DATETIME and INTERVAL values the library rejects throw std::runtime_error.
void TVNTInformix::FieldValInto(const sqlvar_struct &var, int size, bool &isNull, std::string *stream,
                                bool keepBlanks, std::string &out)
{
    out.clear();
    // A variable without an indicator counts as not NULL.
    isNull = var.sqlind && *var.sqlind == -1;
    if (isNull)
        return;
    const char *data = var.sqldata;
    // Extended types are looked at first, because their values need other handling than their base
    // type would give them. An id not listed here goes on to the base types.
    switch (var.sqlxid) {
    case ifxtypes::XidLVarChar:
        if (data && size > 0)
            out.append(data, strnlen(data, static_cast<std::size_t>(size)));
        return;
    case ifxtypes::XidBoolean:
        // The first byte is written as a number, so a true value of 1 appears as "1" and not as a
        // word.
        if (data)
            appendNumber(out, static_cast<unsigned char>(data[0]), 1);
        return;
    case ifxtypes::XidBlob:
    case ifxtypes::XidClob: out = SmartBlobValue(var, stream); return;
    default: break;
    }
    // Without data there is nothing to copy from, and the text stays empty. CLVCHARPTRTYPE goes on
    // to the switch even then.
    if (!data && (var.sqltype & 0xFF) != CLVCHARPTRTYPE)
        return;
    char buffer[160];
    // The low byte holds the base type. The bits above it are flags, such as the one for NOT NULL,
    // and would keep the case labels from matching.
    switch (static_cast<TIfxType>(var.sqltype & 0xFF)) {
    case TIfxType::Char:
    case TIfxType::NChar:
        if (size <= 0)
            return;
        // CHAR values are padded with blanks to the column's width, so trailing blanks are dropped
        // unless the caller asks for them.
        if (keepBlanks)
            out.append(data, strnlen(data, static_cast<std::size_t>(size)));
        else
            assignTrimmed(out, data, static_cast<std::size_t>(size));
        return;
    case TIfxType::VarChar:
    case TIfxType::NVarChar:
    case TIfxType::LVarChar:
        // Trailing blanks stay in these types, as they are part of the stored value.
        if (size > 0)
            out.append(data, strnlen(data, static_cast<std::size_t>(size)));
        return;
    case TIfxType::SmallInt: {
        std::int16_t v = 0;
        // The numbers are copied out with memcpy, so the row buffer does not have to be aligned
        // for their type.
        std::memcpy(&v, data, sizeof v);
        appendNumber(out, v, 1);
        return;
    }
    case TIfxType::Integer:
    case TIfxType::Serial: {
        std::int32_t v = 0;
        std::memcpy(&v, data, sizeof v);
        // std::to_chars writes no terminator; r.ptr marks the end of the digits.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
        out.append(buffer, r.ptr);
        return;
    }
    case TIfxType::Float:
    case TIfxType::SmallFloat: {
        double d = 0;
        if ((var.sqltype & 0xFF) == int(TIfxType::Float)) {
            std::memcpy(&d, data, sizeof d);
        } else {
            // A SMALLFLOAT fills four bytes, so it has to be read as a float before it is widened;
            // reading a double would take in bytes that follow it.
            float f = 0;
            std::memcpy(&f, data, sizeof f);
            d = f;
        }
        out = CFloatToStr(d, 15);
        // The point is exchanged after formatting: with a comma in m_decimalPoint, "1.5" becomes
        // "1,5".
        if (const auto dot = out.find('.'); dot != std::string::npos)
            out[dot] = m_decimalPoint;
        return;
    }
    case TIfxType::Decimal:
    case TIfxType::Money: DecimalTextInto(var, ',', out); return;
    case TIfxType::Date: {
        std::int32_t day = 0;
        std::memcpy(&day, data, sizeof day);
        // Stands in when no date format is set; day number 1 then reads "01.01.1900".
        static const std::string kDefault = "dd.MM.yyyy";
        appendDate(out, day, m_dateFormat.empty() ? kDefault : m_dateFormat);
        return;
    }
    case TIfxType::DateTime: {
        // The column's format was made at the open; parameters make theirs here.
        const std::size_t column = m_descriptor && &var >= m_descriptor->sqlvar &&
                                           &var < m_descriptor->sqlvar + m_descriptor->sqld
                                       ? static_cast<std::size_t>(&var - m_descriptor->sqlvar)
                                       : m_columnFormats.size();
        // For a variable outside the descriptor, column equals m_columnFormats.size(), which is no
        // valid index. Both tests below then choose this string, whose format is made from the
        // variable's own sqllen.
        std::string own;
        if (column >= m_columnFormats.size())
            DateTimeFormat(var.sqllen, own);
        const std::string &format = column < m_columnFormats.size() ? m_columnFormats[column] : own;
        dtime_t value;
        std::memcpy(&value, data, sizeof value);
        char text[128] = {0};
        // The limit of 127 leaves the last byte of the zeroed buffer as a terminator.
        const int code = m_api->dttofmtasc(&value, text, 127, format.c_str());
        if (code != 0)
            throw std::runtime_error(std::to_string(code) + " DATETIME value not convertible");
        out.append(text, strnlen(text, 127));
        return;
    }
    case TIfxType::Interval: {
        intrvl_t value;
        std::memcpy(&value, data, sizeof value);
        char text[128] = {0};
        const int code = m_api->intoasc(&value, text);
        if (code != 0)
            throw std::runtime_error(std::to_string(code) + " INTERVAL value not convertible");
        out = TrimRightEx(cutAtNul(text, 127));
        return;
    }
    case TIfxType::Byte:
    case TIfxType::Text: {
        // For these types sqldata points to a locator and not to the value. The locator has a NULL
        // mark of its own, so isNull can still become true although the indicator above said
        // otherwise.
        const auto *loc = reinterpret_cast<const loc_t *>(data);
        if (loc->loc_indicator == -1) {
            isNull = true;
            return;
        }
        // A negative size is raised to 0, since the cast would turn it into a huge length. The
        // bytes are taken by length, so NULs inside the value are kept.
        if (loc->loc_buffer)
            out.assign(loc->loc_buffer, static_cast<std::size_t>(std::max(0, loc->loc_size)));
        return;
    }
    case TIfxType::Int8:
    case TIfxType::Serial8: {
        ifx_int8_t value;
        std::memcpy(&value, data, sizeof value);
        // Zeroed so that strnlen finds an end behind whatever the library writes. The 21 bytes
        // have room for a sign and the 19 digits of the largest 64-bit value.
        std::memset(buffer, 0, sizeof buffer);
        m_api->ifx_int8toasc(&value, buffer, 21);
        // the library pads the digits with blanks
        std::size_t n = strnlen(buffer, 21);
        while (n > 0 && static_cast<unsigned char>(buffer[n - 1]) <= ' ')
            --n;
        out.append(buffer, n);
        return;
    }
    case TIfxType::BigInt:
    case TIfxType::BigSerial: {
        std::int64_t value = 0;
        std::memcpy(&value, data, sizeof value);
        out += std::to_string(value);
        return;
    }
    case TIfxType::Boolean: appendNumber(out, static_cast<unsigned char>(data[0]), 1); return;
    case TIfxType::LibLVarChar: {
        // The library wants the address of the pointer, so it gets that of a local copy and the
        // descriptor's own pointer is not exposed.
        void *v = var.sqldata;
        const int n = m_api->ifx_var_getlen(&v);
        const char *bytes = static_cast<const char *>(m_api->ifx_var_getdata(&v));
        // The reported length includes one closing byte, which is left out: 6 gives five
        // characters, and 1 is an empty value.
        if (bytes && n > 1)
            out.assign(bytes, static_cast<std::size_t>(n - 1));
        return;
    }
    // A type without a case gives an empty text with isNull false.
    default: return;
    }
}

// The same text as DecimalTextInto, returned as a new string.
std::string TVNTInformix::DecimalText(const sqlvar_struct &var, char separator)
{
    std::string text;
    DecimalTextInto(var, separator, text);
    return text;
}

void TVNTInformix::DecimalTextInto(const sqlvar_struct &var, char separator, std::string &text)
{
    text.clear();
    const char *data = var.sqldata;
    const int precision = (var.sqllen >> 8) & 0xFF;
    const int scale = var.sqllen & 0xFF;
    int point = 0, negative = 0;
    dec_t value;
    std::memcpy(&value, data, sizeof value);
    const char *digitsText = m_api->dececvt(&value, precision, &point, &negative);
    const char *digits = digitsText ? digitsText : "";
    const int n = static_cast<int>(std::strlen(digits));
    if (negative)
        text += '-';
    const std::size_t start = text.size();
    // The value is below one: digits "5" with point -2 give "0,005".
    if (point <= 0) {
        text += '0';
        text += separator;
        text.append(static_cast<std::size_t>(-point), '0');
        text.append(digits, static_cast<std::size_t>(n));
    } else if (point >= n) {
        // All digits stand before the point, and zeros fill the places up to it: "12" with point 4
        // gives "1200".
        text.append(digits, static_cast<std::size_t>(n));
        text.append(static_cast<std::size_t>(point - n), '0');
    } else {
        text.append(digits, static_cast<std::size_t>(point));
        text += separator;
        text.append(digits + point, static_cast<std::size_t>(n - point));
    }
    if (text.size() == start)
        text += '0';
    // Cuts the fraction to scale digits without rounding. A scale of 0xFF is above the precision
    // of a DECIMAL, so floating values skip this step. std::min keeps the position inside the
    // text, as erase throws beyond its end.
    if (scale <= precision)
        if (const auto sep = text.find(separator, start); sep != std::string::npos)
            text.erase(std::min(text.size(), sep + 1 + static_cast<std::size_t>(scale)));
    // A floating DECIMAL has no scale: the zeros that fill its digits are none.
    if (scale == 0xFF && text.find(separator, start) != std::string::npos) {
        // The condition above requires a separator, so the zeros of "1200" are left alone.
        // "12,500" becomes "12,5", and "12,000" becomes "12,".
        const std::size_t last = text.find_last_not_of('0');
        text.erase(last + 1);
    }
    // A separator with no digits behind it is dropped, which also covers a scale of 0: "12," ends
    // as "12".
    if (!text.empty() && text.back() == separator)
        text.pop_back();
}

// Works in one of three ways. With stream null the content is returned as text. With an empty
// string in stream a new side file is written, its path is put into stream and its bare name is
// returned. With a path in stream the content is appended to that file and the returned text is
// empty.
std::string TVNTInformix::SmartBlobValue(const sqlvar_struct &var, std::string *stream)
{
    const bool isBlob = var.sqlxid == ifxtypes::XidBlob;
    auto *handle = reinterpret_cast<ifx_lo_t *>(var.sqldata);
    std::int32_t error = 0;
    const int fd = m_api->ifx_lo_open(handle, LO_RDONLY, &error);
    if (fd < 0) {
        CheckInfResult(error ? error : fd);
        return {};
    }
    std::string text;
    int createdFd = -1; // a side file made here, still open
    try {
        // Side files hold the row's data: they go to the program's private folder, are
        // readable by their owner only and are always new files (never one that
        // someone else put there, never through a link).
        std::string folder = m_sideFileFolder.empty() ? PrivateTempDir() : m_sideFileFolder;
        folder = PathAddSeparator(folder);
        if (stream && stream->empty()) {
            char name[17] = {0};
            // The object's name, read as a hexadecimal number, is the first choice for the file
            // name. A name that cannot be read so gives 0, which serves as well, since the loop
            // below looks for a free number.
            m_api->ifx_lo_filename(handle, "????????????????", name, 16);
            unsigned long long number = std::strtoull(name, nullptr, 16);
            const char *prefix = isBlob ? "blob" : "clob";
            std::string fileName;
            // O_EXCL makes open fail with EEXIST when the name is taken, and the next number is
            // tried: after blob1F comes blob20. Another error ends the search at once, and the
            // limit on tries keeps a crowded folder from holding it forever.
            for (int tries = 0;; ++number, ++tries) {
                char hex[32];
                std::snprintf(hex, sizeof hex, "%llX", number);
                fileName = std::string(prefix) + hex;
                createdFd = ::open((folder + fileName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   0600);
                if (createdFd >= 0 || errno != EEXIST || tries > 100000)
                    break;
            }
            if (createdFd < 0) {
                m_api->ifx_lo_close(fd);
                CheckInfResult(ifxrc::FileCreate);
                return {};
            }
            *stream = folder + fileName;
            text = fileName;
        }
        ifx_lo_stat_t *stat = nullptr;
        ifx_int8_t size8{};
        std::int64_t size = 0;
        // If the size cannot be read it stays 0, and no content is taken from the object.
        if (CheckInfResult(m_api->ifx_lo_stat(fd, &stat)) >= 0 && stat) {
            m_api->ifx_lo_stat_size(stat, &size8);
            size = int8Value(size8);
            m_api->ifx_lo_stat_free(stat);
        }
        if (stream) {
            QFile out;
            // QFile takes the descriptor over and closes it itself. std::exchange sets createdFd
            // to -1 in the same step, so that the closes further down do not close it a second
            // time.
            const bool opened = createdFd >= 0
                                    ? out.open(std::exchange(createdFd, -1), QIODevice::WriteOnly, QFile::AutoCloseHandle)
                                    : (out.setFileName(QString::fromStdString(*stream)), out.open(QIODevice::Append));
            if (!opened) {
                CheckInfResult(ifxrc::FileOpen);
            } else {
                // The content is copied in pieces so that a large object does not have to fit in
                // memory: 10000 bytes are read as 4096, 4096 and 1808. An empty object still gets
                // a buffer of one byte.
                const std::int64_t piece = std::min<std::int64_t>(4096, size);
                std::vector<char> buffer(static_cast<std::size_t>(std::max<std::int64_t>(piece, 1)));
                for (std::int64_t offset = 0; offset < size;) {
                    ifx_int8_t at = int8Of(offset);
                    const std::int32_t want = static_cast<std::int32_t>(std::min<std::int64_t>(piece, size - offset));
                    const std::int32_t got =
                        m_api->ifx_lo_readwithseek(fd, buffer.data(), want, &at, LO_SEEK_SET, &error);
                    if (got < 0) {
                        CheckInfResult(error ? error : got);
                        break;
                    }
                    // A read that delivers nothing would leave offset unchanged and the loop
                    // without an end.
                    if (got == 0 || out.write(buffer.data(), got) != got)
                        break;
                    offset += got;
                }
            }
        } else {
            // The library takes the length as a signed 32-bit number, so a text in memory ends at
            // 2147483647 bytes.
            size = std::min<std::int64_t>(size, 2147483647);
            text.assign(static_cast<std::size_t>(size), '\0');
            ifx_int8_t zero = int8Of(0), position{};
            m_api->ifx_lo_seek(fd, &zero, LO_SEEK_SET, &position);
            const std::int32_t got =
                m_api->ifx_lo_readwithseek(fd, text.data(), static_cast<std::int32_t>(size), &zero, LO_SEEK_SET, &error);
            if (got < 0) {
                CheckInfResult(error ? error : got);
                text.clear();
            } else {
                // Drops the zero bytes that were set aside but not filled when fewer bytes arrive
                // than asked for.
                text.resize(static_cast<std::size_t>(got));
            }
        }
    } catch (...) {
        // After the hand-over to QFile createdFd is -1, so the file is closed here only if the
        // exception came before that.
        if (createdFd >= 0)
            ::close(createdFd);
        CheckInfResult(m_api->ifx_lo_close(fd));
        throw;
    }
    if (createdFd >= 0)
        ::close(createdFd);
    CheckInfResult(m_api->ifx_lo_close(fd));
    return text;
}

// ---------------------------------------------------------------------------
// A whole result in memory

int TVNTInformix::GetResults(bool fetchFirst, TData &rows, TStringList *description, std::string &message,
                             bool keepBlanks)
{
    // With fetchFirst false the caller has already fetched the first row, and it is still in the
    // descriptor. rows gets the column names as its first entry and the data behind them. If a
    // later fetch fails, the rows read so far stay in rows and the error code is returned with
    // them.
    if (fetchFirst) {
        const int code = FetchNextI(FETCH_NEXT, 0);
        if (code < 0) {
            message += m_lastError + "\n";
            return code;
        }
    }
    const int count = m_descriptor ? m_descriptor->sqld : 0;
    if (description) {
        description->Add("###### FIELDS: ######");
        for (int i = 0; i < count; ++i) {
            std::string type;
            DBConstToColType(m_columnTypes[static_cast<std::size_t>(i)], type);
            // Each entry carries the column's type code next to its "name type" text.
            description->Add(std::string(m_descriptor->sqlvar[i].sqlname ? m_descriptor->sqlvar[i].sqlname : "") +
                                 " " + type,
                             m_columnTypes[static_cast<std::size_t>(i)]);
        }
    }
    TDataRow names;
    for (int i = 0; i < count; ++i)
        names.emplace_back(m_descriptor->sqlvar[i].sqlname ? m_descriptor->sqlvar[i].sqlname : "");
    rows.push_back(std::move(names));
    // The first fetch found no row. The names are in rows by now, so an empty result still shows
    // its columns.
    if (m_eof)
        return ifxrc::NoResultSet;
    int code = 0;
    std::size_t fetched = 0;
    // The current row is rendered before the next one is fetched, because each fetch overwrites
    // the descriptor's buffers.
    while (!m_eof) {
        TDataRow row;
        for (int i = 0; i < count; ++i) {
            bool isNull = false;
            // isNull is not passed on, so a NULL and an empty text look the same in rows. The null
            // stream makes smart large objects arrive as text in memory.
            row.push_back(FieldVal(m_descriptor->sqlvar[i], static_cast<int>(m_columnLengths[static_cast<std::size_t>(i)]),
                                   isNull, nullptr, keepBlanks));
        }
        rows.push_back(std::move(row));
        ++fetched;
        const int next = FetchNextI(FETCH_NEXT, 0);
        if (next < 0) {
            m_eof = true;
            message += m_lastError + "\n";
            code = next;
            break;
        }
    }
    if (description) {
        description->Add("#####################");
        description->Add("Rows  : " + std::to_string(fetched));
        description->Add("Fields: " + std::to_string(count));
        description->Add("#####################");
    }
    return code;
}

} // namespace vnt
