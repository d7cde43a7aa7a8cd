// Fetching rows of the open cursor in every direction and rendering each column
// value as text; smart large objects to side files.
#include "engines/informix/VNTInformix.h"

#include "core/VNTTools.h"
#include "engines/informix/VNTIfxTypes.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace vnt {

namespace {

// Reads at most size bytes, so a buffer that is filled to its end without a NUL is still read
// within bounds. A null pointer or a size of zero or less gives an empty string.
std::string cutAtNul(const char *data, int size)
{
    if (!data || size <= 0)
        return {};
    return std::string(data, strnlen(data, static_cast<std::size_t>(size)));
}

// ifx_int8_t holds sign and magnitude: data[1] is the upper half, data[0] the lower. With data {5,
// 1} and sign -1 the result is -(4294967296 + 5) = -4294967301. Only a negative sign negates.
std::int64_t int8Value(const ifx_int8_t &v)
{
    const std::uint64_t magnitude = (static_cast<std::uint64_t>(v.data[1]) << 32) | v.data[0];
    return v.sign < 0 ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

// The reverse of int8Value, used for offsets into smart large objects. 4294967301 becomes data[0]
// = 5 and data[1] = 1; zero carries the sign 1.
ifx_int8_t int8Of(std::int64_t value)
{
    ifx_int8_t v{};
    const std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
    v.data[0] = static_cast<std::uint32_t>(magnitude);
    v.data[1] = static_cast<std::uint32_t>(magnitude >> 32);
    v.sign = value < 0 ? -1 : 1;
    return v;
}

// A date in the locale's short format; a two-digit year is written with four
// digits, so that no century is lost.
std::string formatDate(std::int32_t dayNumber, const std::string &format)
{
    // Day 1 is 1 January 1900.
    const QDate date = QDate(1899, 12, 31).addDays(dayNumber);
    int y = 0, m = 0, d = 0;
    date.getDate(&y, &m, &d);
    std::string out;
    char buffer[16];
    // Works through runs of equal letters, since the length of a run selects the padding. Day 1
    // with "d.M.yy" gives "1.1.1900", with "dd.MM.yyyy" it gives "01.01.1900". Other characters
    // are copied as they stand.
    for (std::size_t i = 0; i < format.size();) {
        const char c = format[i];
        std::size_t run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        switch (c) {
        case 'd':
            std::snprintf(buffer, sizeof buffer, run >= 2 ? "%02d" : "%d", d);
            out += buffer;
            break;
        case 'M':
            std::snprintf(buffer, sizeof buffer, run >= 2 ? "%02d" : "%d", m);
            out += buffer;
            break;
        case 'y':
            std::snprintf(buffer, sizeof buffer, "%04d", y);
            out += buffer;
            break;
        default:
            out.append(run, c);
            break;
        }
        i += run;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Fetch

int TVNTInformix::FetchNextI(int direction, int value)
{
    // Returns 0 when a row has arrived in the descriptor's buffers, NoResultSet without a cursor
    // or past either end, and a negative code on failure. m_bof and m_eof carry the position for
    // callers that loop.
    if (!m_cursor || !m_descriptor)
        return ifxrc::NoResultSet;
    MakeCurrent();
    // One line when a cursor starts to deliver and one when it ends, with the
    // number of fetches: a line per row would flood the log and its queue.
    if (m_fetchCount++ == 0)
        DoLogPlain("FETCH: " + m_cursorName);
    int code = 0;
    try {
        ifx_fetchspec want{value, direction, 0};
        code = CheckInfResult(m_api->sqli_curs_fetch(1, m_cursor, nullptr, m_descriptor, nullptr, &want));
    } catch (...) {
        // The exception stops here and becomes -1. m_eof is set as well, so that a loop running
        // until the end does not go on fetching.
        m_eof = true;
        return -1;
    }
    if (code < 0) {
        // A cursor still before its first row has nothing to deliver after a failed fetch, so it
        // counts as ended too. Once a row has been read, the flags stay as they were.
        if (!m_eof && m_bof)
            m_eof = true;
        return code;
    }
    if (code == rc::NoMoreRows) {
        DoLogPlain("FETCH: " + m_cursorName + " no more rows after " + std::to_string(m_fetchCount) + " fetches");
        // Which end was reached depends on the direction of travel. A relative fetch with value 0
        // counts as the beginning; an absolute fetch to 0 and the directions not named here change
        // neither flag.
        switch (direction) {
        case FETCH_NEXT: m_eof = true; break;
        case FETCH_PRIOR: m_bof = true; break;
        case FETCH_RELATIVE: (value > 0 ? m_eof : m_bof) = true; break;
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
    // A delivered row means the cursor stands on a row, so neither end applies, even if one was
    // reached before.
    m_bof = m_eof = false;
    return 0;
}

// ---------------------------------------------------------------------------
// Columns

int TVNTInformix::InternalFieldCount(int &count)
{
    count = 0;
    if (!m_descriptor)
        return ifxrc::NoResultSet;
    count = m_descriptor->sqld;
    return 0;
}

// The index counts from 0 here and in InternalFieldType, whereas the value methods count columns
// from 1.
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
    // The bound is the size of m_columnTypes and not sqld, because that vector is what gets
    // indexed.
    if (!m_descriptor || index < 0 || index >= static_cast<int>(m_columnTypes.size()))
        return ifxrc::NoResultSet;
    typeCode = m_columnTypes[static_cast<std::size_t>(index)];
    return 0;
}

int TVNTInformix::InternalFieldValue(int column, std::string &value, bool &isNull, std::string *blob)
{
    return FieldValueI(column, value, false, blob, isNull);
}

// The boundary where conversion exceptions turn into a return code: FieldVal may throw, this
// method answers -1 and keeps the message in m_lastError. The column counts from 1 and must lie
// within both the descriptor and m_columnLengths.
int TVNTInformix::FieldValueI(int column, std::string &value, bool keepBlanks, std::string *stream, bool &isNull)
{
    value.clear();
    isNull = false;
    if (!m_descriptor || column < 1 || column > m_descriptor->sqld ||
        column > static_cast<int>(m_columnLengths.size()))
        return ifxrc::NoResultSet;
    const sqlvar_struct &var = m_descriptor->sqlvar[column - 1];
    try {
        value = FieldVal(var, static_cast<int>(m_columnLengths[static_cast<std::size_t>(column - 1)]), isNull,
                         stream, keepBlanks);
    } catch (const std::exception &e) {
        // A value the library cannot convert: the column's text stays empty.
        m_lastError = e.what();
        m_lastCode = -1;
        DoLog(m_lastError);
        return -1;
    }
    return 0;
}

// Decides in a fixed order: NULL first, then the extended type id, then the base type. As NULL
// comes first, a NULL smart large object neither opens a handle nor creates a side file. Text
// types are cut at size, the other types read their own fixed layout or go through the library.
std::string TVNTInformix::FieldVal(const sqlvar_struct &var, int size, bool &isNull, std::string *stream,
                                   bool keepBlanks)
{
    // A column without an indicator counts as not NULL.
    isNull = var.sqlind && *var.sqlind == -1;
    if (isNull)
        return {};
    const char *data = var.sqldata;
    switch (var.sqlxid) {
    case ifxtypes::XidLVarChar: return cutAtNul(data, size);
    // The cast makes the byte print as a number: a byte of 1 gives "1", not the character with
    // that code.
    case ifxtypes::XidBoolean: return data ? std::to_string(static_cast<unsigned char>(data[0])) : std::string();
    case ifxtypes::XidBlob:
    case ifxtypes::XidClob: return SmartBlobValue(var, stream);
    default: break;
    }
    // The low byte of sqltype is the type code, the bits above it are masked off. Without data
    // there is nothing to copy from, except for CLVCHARPTRTYPE.
    if (!data && (var.sqltype & 0xFF) != CLVCHARPTRTYPE)
        return {};
    char buffer[160];
    switch (static_cast<TIfxType>(var.sqltype & 0xFF)) {
    case TIfxType::Char:
    case TIfxType::NChar: {
        std::string text = cutAtNul(data, size);
        if (!keepBlanks) {
            // "ab   " becomes "ab". A value of blanks alone finds no last character and is erased
            // from position 0, which leaves an empty text.
            const std::size_t last = text.find_last_not_of(' ');
            text.erase(last == std::string::npos ? 0 : last + 1);
        }
        return text;
    }
    case TIfxType::VarChar:
    case TIfxType::NVarChar:
    case TIfxType::LVarChar: return cutAtNul(data, size);
    case TIfxType::SmallInt: {
        std::int16_t v = 0;
        // memcpy works at any alignment of data; reading through a cast pointer would need an
        // aligned buffer. The numeric types below do the same.
        std::memcpy(&v, data, sizeof v);
        return std::to_string(v);
    }
    case TIfxType::Integer:
    case TIfxType::Serial: {
        std::int32_t v = 0;
        std::memcpy(&v, data, sizeof v);
        return std::to_string(v);
    }
    case TIfxType::Float:
    case TIfxType::SmallFloat: {
        double d = 0;
        // Float holds a double and SmallFloat a float, so each must be copied with its own width
        // before widening.
        if ((var.sqltype & 0xFF) == int(TIfxType::Float)) {
            std::memcpy(&d, data, sizeof d);
        } else {
            float f = 0;
            std::memcpy(&f, data, sizeof f);
            d = f;
        }
        // 1234.5 is printed as "1234.5" and becomes "1234,5" if m_decimalPoint is a comma. Large
        // values take the exponent form: 1e20 gives "1e+20".
        std::snprintf(buffer, sizeof buffer, "%.15g", d);
        std::string text = buffer;
        if (const auto dot = text.find('.'); dot != std::string::npos)
            text[dot] = m_decimalPoint;
        return text;
    }
    case TIfxType::Decimal:
    case TIfxType::Money: return DecimalText(var, ',');
    case TIfxType::Date: {
        std::int32_t day = 0;
        std::memcpy(&day, data, sizeof day);
        return formatDate(day, m_dateFormat.empty() ? std::string("dd.MM.yyyy") : m_dateFormat);
    }
    case TIfxType::DateTime: {
        // The column's format was made at the open; parameters make theirs here.
        const std::size_t column = m_descriptor && &var >= m_descriptor->sqlvar &&
                                           &var < m_descriptor->sqlvar + m_descriptor->sqld
                                       ? static_cast<std::size_t>(&var - m_descriptor->sqlvar)
                                       : m_columnFormats.size();
        std::string own;
        // A var outside the descriptor's array was given the index m_columnFormats.size(), which
        // lands here and has its format built from sqllen.
        if (column >= m_columnFormats.size())
            DateTimeFormat(var.sqllen, own);
        const std::string &format = column < m_columnFormats.size() ? m_columnFormats[column] : own;
        dtime_t value;
        std::memcpy(&value, data, sizeof value);
        char out[128] = {0};
        // The library gets 127 of the 128 zeroed bytes, so the last one stays NUL. A failure is
        // thrown, and FieldValueI turns it into -1.
        const int code = m_api->dttofmtasc(&value, out, 127, format.c_str());
        if (code != 0)
            throw std::runtime_error(std::to_string(code) + " DATETIME value not convertible");
        return cutAtNul(out, 127);
    }
    case TIfxType::Interval: {
        intrvl_t value;
        std::memcpy(&value, data, sizeof value);
        char out[128] = {0};
        const int code = m_api->intoasc(&value, out);
        if (code != 0)
            throw std::runtime_error(std::to_string(code) + " INTERVAL value not convertible");
        return TrimRightEx(cutAtNul(out, 127));
    }
    case TIfxType::Byte:
    case TIfxType::Text: {
        const auto *loc = reinterpret_cast<const loc_t *>(data);
        // These types have a second NULL mark inside the locator, so isNull may be set here
        // although the indicator said otherwise.
        if (loc->loc_indicator == -1) {
            isNull = true;
            return {};
        }
        // Taken by length and not cut at a NUL, since binary content may contain zero bytes. A
        // negative size counts as empty.
        return loc->loc_buffer ? std::string(loc->loc_buffer, static_cast<std::size_t>(std::max(0, loc->loc_size)))
                               : std::string();
    }
    case TIfxType::Int8:
    case TIfxType::Serial8: {
        ifx_int8_t value;
        std::memcpy(&value, data, sizeof value);
        // The longest value needs 20 characters, a sign and 19 digits. Zeroing the buffer first
        // ends the text even if the library writes no terminator; trailing padding is trimmed
        // afterwards.
        std::memset(buffer, 0, sizeof buffer);
        m_api->ifx_int8toasc(&value, buffer, 21);
        return TrimRightEx(cutAtNul(buffer, 21));
    }
    case TIfxType::Boolean: return std::to_string(static_cast<unsigned char>(data[0]));
    case TIfxType::LibLVarChar: {
        void *v = var.sqldata;
        const int n = m_api->ifx_var_getlen(&v);
        const char *bytes = static_cast<const char *>(m_api->ifx_var_getdata(&v));
        // The last byte of the reported length is left out: a length of 4 yields three characters,
        // a length of 1 or less an empty text.
        return bytes && n > 1 ? std::string(bytes, static_cast<std::size_t>(n - 1)) : std::string();
    }
    default: return {};
    }
}

// Gets bare digits and the position of the point from the library and puts the text together
// itself. sqllen packs the precision into the high byte and the scale into the low one: 0x0802 is
// precision 8, scale 2.
std::string TVNTInformix::DecimalText(const sqlvar_struct &var, char separator)
{
    const char *data = var.sqldata;
    const int precision = (var.sqllen >> 8) & 0xFF;
    const int scale = var.sqllen & 0xFF;
    int point = 0, negative = 0;
    dec_t value;
    std::memcpy(&value, data, sizeof value);
    const char *digitsText = m_api->dececvt(&value, precision, &point, &negative);
    const std::string digits = digitsText ? digitsText : "";
    std::string text;
    const int n = static_cast<int>(digits.size());
    // Three cases by the position of the point. Digits "50000000" with point -1 give
    // "0,050000000"; "12500000" with point 2 gives "12,500000"; "12" with point 4 is filled up to
    // "1200" and gets no separator.
    if (point <= 0)
        text = std::string("0") + separator + std::string(static_cast<std::size_t>(-point), '0') + digits;
    else if (point >= n)
        text = digits + std::string(static_cast<std::size_t>(point - n), '0');
    else
        text = digits.substr(0, static_cast<std::size_t>(point)) + separator + digits.substr(static_cast<std::size_t>(point));
    if (text.empty())
        text = "0";
    else if (text[0] == separator)
        text.insert(0, "0");
    if (negative)
        text.insert(0, "-");
    // Cuts to the declared scale without rounding: "12,500000" at scale 2 becomes "12,50". A scale
    // above the precision, such as 0xFF with precision 16, skips this. The std::min keeps erase
    // within the text when there are fewer decimals than the scale.
    if (scale <= precision)
        if (const auto sep = text.find(separator); sep != std::string::npos)
            text.erase(std::min(text.size(), sep + 1 + static_cast<std::size_t>(scale)));
    // A floating DECIMAL has no scale: the zeros that fill its digits are none.
    if (scale == 0xFF && text.find(separator) != std::string::npos) {
        // Runs only when there is a separator, otherwise "1200" would shrink to "12". "12,5000"
        // becomes "12,5", and "5,000" becomes "5,", which the next step finishes.
        const std::size_t last = text.find_last_not_of('0');
        text.erase(last + 1);
    }
    // With scale 0, or when all decimals were zeros, the separator is left at the end and has to
    // go.
    if (!text.empty() && text.back() == separator)
        text.pop_back();
    return text;
}

// The stream argument selects one of three ways. Null returns the content itself; an empty string
// creates a side file, stores its path in stream and returns the bare file name; a path already
// filled in has the content appended to that file and returns an empty text.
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
    try {
        std::string folder = m_sideFileFolder.empty() ? QDir::tempPath().toStdString() : m_sideFileFolder;
        folder = PathAddSeparator(folder);
        if (stream && stream->empty()) {
            char name[17] = {0};
            m_api->ifx_lo_filename(handle, "????????????????", name, 16);
            // The name from the library is read as a hexadecimal number so that it can be counted
            // up. If "blob1F" exists in the folder, "blob20" is tried next, so no existing file is
            // overwritten.
            unsigned long long number = std::strtoull(name, nullptr, 16);
            const char *prefix = isBlob ? "blob" : "clob";
            std::string fileName;
            for (;; ++number) {
                char hex[32];
                std::snprintf(hex, sizeof hex, "%llX", number);
                fileName = std::string(prefix) + hex;
                if (!QFileInfo::exists(QString::fromStdString(folder + fileName)))
                    break;
            }
            // Creating the file at once claims the name, and an empty object still leaves a file
            // behind. The QFile closes at the end of this block, before the path is opened again
            // for appending.
            QFile created(QString::fromStdString(folder + fileName));
            if (!created.open(QIODevice::WriteOnly)) {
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
        // If the size cannot be found it stays 0, and no content is read below.
        if (CheckInfResult(m_api->ifx_lo_stat(fd, &stat)) >= 0 && stat) {
            m_api->ifx_lo_stat_size(stat, &size8);
            size = int8Value(size8);
            m_api->ifx_lo_stat_free(stat);
        }
        if (stream) {
            QFile out(QString::fromStdString(*stream));
            if (!out.open(QIODevice::Append)) {
                CheckInfResult(ifxrc::FileOpen);
            } else {
                const std::int64_t piece = std::min<std::int64_t>(4096, size);
                // At least one byte is allocated, so the buffer is not empty even for an object of
                // size 0.
                std::vector<char> buffer(static_cast<std::size_t>(std::max<std::int64_t>(piece, 1)));
                // Copies piece by piece to keep memory use small: 10000 bytes go as 4096, 4096 and
                // 1808. The offset advances by what was actually read, so a short read is
                // continued from where it stopped.
                for (std::int64_t offset = 0; offset < size;) {
                    ifx_int8_t at = int8Of(offset);
                    const std::int32_t want = static_cast<std::int32_t>(std::min<std::int64_t>(piece, size - offset));
                    const std::int32_t got =
                        m_api->ifx_lo_readwithseek(fd, buffer.data(), want, &at, LO_SEEK_SET, &error);
                    if (got < 0) {
                        CheckInfResult(error ? error : got);
                        break;
                    }
                    // A read of 0 bytes must end the loop, because the offset would no longer
                    // move.
                    if (got == 0 || out.write(buffer.data(), got) != got)
                        break;
                    offset += got;
                }
            }
        } else {
            // The read call takes a 32-bit length, so content returned in memory ends at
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
                // Shrinks the text to what was delivered, otherwise a short read would leave NUL
                // characters at its end.
                text.resize(static_cast<std::size_t>(got));
            }
        }
    } catch (...) {
        CheckInfResult(m_api->ifx_lo_close(fd));
        throw;
    }
    CheckInfResult(m_api->ifx_lo_close(fd));
    return text;
}

// ---------------------------------------------------------------------------
// A whole result in memory

int TVNTInformix::GetResults(bool fetchFirst, TData &rows, TStringList *description, std::string &message,
                             bool keepBlanks)
{
    // With fetchFirst false, the row already in the descriptor's buffers is taken as the first
    // one.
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
            description->Add(std::string(m_descriptor->sqlvar[i].sqlname ? m_descriptor->sqlvar[i].sqlname : "") +
                                 " " + type,
                             m_columnTypes[static_cast<std::size_t>(i)]);
        }
    }
    // The first entry in rows is the column names, and it is added even when the result is empty.
    // Data starts at the second entry.
    TDataRow names;
    for (int i = 0; i < count; ++i)
        names.emplace_back(m_descriptor->sqlvar[i].sqlname ? m_descriptor->sqlvar[i].sqlname : "");
    rows.push_back(std::move(names));
    if (m_eof)
        return ifxrc::NoResultSet;
    int code = 0;
    std::size_t fetched = 0;
    // Renders the current row before fetching the next, as each fetch goes into the same
    // descriptor. FetchNextI sets m_eof when the rows run out, and that ends the loop.
    while (!m_eof) {
        TDataRow row;
        for (int i = 0; i < count; ++i) {
            bool isNull = false;
            // Without a stream, smart large objects arrive as content and not as side files.
            // isNull is not passed on, so a NULL shows as an empty text. FieldVal is called
            // directly, so a conversion exception goes on to the caller.
            row.push_back(FieldVal(m_descriptor->sqlvar[i], static_cast<int>(m_columnLengths[static_cast<std::size_t>(i)]),
                                   isNull, nullptr, keepBlanks));
        }
        rows.push_back(std::move(row));
        ++fetched;
        const int next = FetchNextI(FETCH_NEXT, 0);
        // Rows read before the failure stay in rows, and the closing lines of the description are
        // still written before the code is returned.
        if (next < 0) {
            m_eof = true;
            message += m_lastError + "\n";
            code = next;
            break;
        }
    }
    if (description) {
        description->Add("#####################");
        // Counts data rows only; the row of names is not included.
        description->Add("Rows  : " + std::to_string(fetched));
        description->Add("Fields: " + std::to_string(count));
        description->Add("#####################");
    }
    return code;
}

} // namespace vnt
