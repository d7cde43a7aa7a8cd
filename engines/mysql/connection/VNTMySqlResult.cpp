/*
 * Reads what a MySQL session returns and hands it on as text, from a plain query, a prepared
 * statement or rows held in memory. A plain row is text already and is passed on as views or
 * copies of the library's row. A prepared row arrives in bind buffers laid out by BuildBindParams
 * and is converted by column type. Values belong to the current row, so a fetch comes before
 * reading them and the next fetch replaces them. Errors go through the owner's CheckError, and the
 * owner must outlive its results and statements.
 */
#include "engines/mysql/connection/VNTMySqlResult.h"

#include "engines/mysql/connection/VNTMySqlEngine.h"
#include "engines/mysql/connection/VNTMySqlFloatText.h"
#include "engines/mysql/connection/VNTMySqlTimeText.h"
#include "engines/mysql/connection/VNTMySqlTypes.h"

#include <QFile>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace vnt {

// ---------------------------------------------------------------------------
// Date and time

uint8_t TimeTypeCode(TMySqlTimeKind kind, int clientVersion)
{
    // The two numberings overlap, so a code has a meaning only together with the client version: 2
    // is a Time from 500060000 on and a DateTime below it.
    const bool newCodes = clientVersion >= 500060000;
    switch (kind) {
    case TMySqlTimeKind::Date: return newCodes ? 0 : 1;
    case TMySqlTimeKind::DateTime: return newCodes ? 1 : 2;
    case TMySqlTimeKind::Time: return newCodes ? 2 : 3;
    default: return 0xFF;
    }
}

namespace {

TMySqlTimeKind kindOf(uint8_t code, int clientVersion)
{
    // Inverts TimeTypeCode by trying each kind, so the numbering is kept in one place. A code that
    // fits none, such as 0 with an older client, gives Other.
    for (auto k : {TMySqlTimeKind::Date, TMySqlTimeKind::DateTime, TMySqlTimeKind::Time})
        if (TimeTypeCode(k, clientVersion) == code)
            return k;
    return TMySqlTimeKind::Other;
}

} // namespace

namespace {

// Writes v with at least `width` digits (hot path of every date and time value).
char *putNum(char *p, uint32_t v, int width)
{
    // The usual fields: two digits, or a year of four.
    if (width == 2 && v < 100) {
        p[0] = static_cast<char>('0' + v / 10);
        p[1] = static_cast<char>('0' + v % 10);
        return p + 2;
    }
    if (width == 4 && v < 10000) {
        p[0] = static_cast<char>('0' + v / 1000);
        p[1] = static_cast<char>('0' + v / 100 % 10);
        p[2] = static_cast<char>('0' + v / 10 % 10);
        p[3] = static_cast<char>('0' + v % 10);
        return p + 4;
    }
    // The general path collects the digits from the last to the first and then writes them
    // backwards. An hour of 838 with width 2 takes it and comes out whole as 838; 5 with width 4
    // would have taken the quick path above. Ten digits of a 32-bit number fit tmp.
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    for (int k = n; k < width; ++k)
        *p++ = '0';
    while (n)
        *p++ = tmp[--n];
    return p;
}

} // namespace

namespace {

// Room for the longest text: six fields of ten digits, their separators, a sign
// and six decimals.
constexpr std::size_t kTimeTextRoom = 96;

// The record's text, written into `buf`: a result's values are read without a
// string of their own each.
std::string_view timeText(const TMySqlDateTime &r, int clientVersion, int decimals, char (&buf)[kTimeTextRoom])
{
    char *p = buf;
    bool zero = false;
    const TMySqlTimeKind kind = kindOf(r.timeType, clientVersion);
    // The minus is written before it is known whether the value is zero; the view returned at the
    // end starts behind it if so.
    if (r.sign)
        *p++ = '-';
    switch (kind) {
    case TMySqlTimeKind::Date:
    case TMySqlTimeKind::DateTime:
        // For a date these three fields decide whether the value is zero; a DateTime goes on to
        // include its time fields below.
        zero = !r.year && !r.month && !r.day;
        p = putNum(p, r.year, 4);
        *p++ = '-';
        p = putNum(p, r.month, 2);
        *p++ = '-';
        p = putNum(p, r.day, 2);
        if (kind == TMySqlTimeKind::Date)
            break;
        zero = zero && !r.hour && !r.minute && !r.second && !r.fraction;
        *p++ = ' ';
        // A DateTime writes its time part with the code of Time. The test on kind there keeps the
        // zero flag worked out from the date from being overwritten.
        [[fallthrough]];
    case TMySqlTimeKind::Time:
        if (kind == TMySqlTimeKind::Time)
            zero = !r.hour && !r.minute && !r.second && !r.fraction;
        p = putNum(p, r.hour, 2);
        *p++ = ':';
        p = putNum(p, r.minute, 2);
        *p++ = ':';
        p = putNum(p, r.second, 2);
        if (decimals > 0) {
            *p++ = '.';
            char frac[8];
            // The remainder keeps the number to six digits, which is what frac has room for.
            // Decimals are cut, not rounded: a fraction of 1500 becomes 001500, and with three
            // decimals 001 is written.
            putNum(frac, r.fraction % 1000000u, 6);
            for (int k = 0; k < std::min(decimals, 6); ++k)
                *p++ = frac[k];
        }
        break;
    default:
        // A code of no known kind gives an empty text, even if a sign was already put into the
        // buffer.
        return {};
    }
    // An all-zero value carries no sign.
    const char *b = (r.sign && zero) ? buf + 1 : buf;
    return std::string_view(b, static_cast<size_t>(p - b));
}

// Column types whose bind buffer holds the value's text as it is.
bool textType(int type)
{
    switch (type) {
    case 0: case 15: case 16: case 245: case 246: case 247: case 248: case 249: case 250:
    case 251: case 252: case 253: case 254: case 255:
        return true;
    default:
        return false;
    }
}

// The text of a date or time value in a bind buffer of column type `type`.
std::string_view bufferTimeText(const char *buf, int type, int clientVersion, int decimals,
                                char (&text)[kTimeTextRoom])
{
    // The record is copied out because the bind buffer is a plain byte buffer, with no promise to
    // the compiler that a MYSQL_TIME lives there.
    MYSQL_TIME t;
    std::memcpy(&t, buf, sizeof t);
    // A negative date does not take this short way; it goes through timeText, which handles the
    // sign.
    if ((type == 10 || type == 14) && !t.neg) {
        // A date, the most common: its three fields as timeText writes them.
        char *p = putNum(text, t.year, 4);
        *p++ = '-';
        p = putNum(p, t.month, 2);
        *p++ = '-';
        p = putNum(p, t.day, 2);
        return std::string_view(text, static_cast<std::size_t>(p - text));
    }
    TMySqlDateTime r;
    r.year = t.year; r.month = t.month; r.day = t.day;
    r.hour = t.hour; r.minute = t.minute; r.second = t.second;
    r.fraction = static_cast<uint32_t>(t.second_part);
    r.sign = t.neg ? 1 : 0;
    // The kind is turned into a code here and back into a kind in timeText, so both must be given
    // the same clientVersion.
    r.timeType = TimeTypeCode(type == 11                ? TMySqlTimeKind::Time
                              : (type == 10 || type == 14) ? TMySqlTimeKind::Date
                                                           : TMySqlTimeKind::DateTime,
                              clientVersion);
    return timeText(r, clientVersion, std::min(decimals, 6), text);
}

} // namespace

std::string MySqlTime2Str(const TMySqlDateTime &r, int clientVersion, int decimals)
{
    char buf[kTimeTextRoom];
    // The view points into buf, which ends with this call, so the text is copied into a string of
    // its own.
    return std::string(timeText(r, clientVersion, decimals, buf));
}

TMySqlDateTime Str2MySqlTime(const std::string &text, int typeCode, int clientVersion)
{
    const int t = typeCode & 0xFF;
    const TMySqlTimeKind kind = (t == 7 || t == 12) ? TMySqlTimeKind::DateTime
                                : (t == 10 || t == 14) ? TMySqlTimeKind::Date
                                : t == 11 ? TMySqlTimeKind::Time
                                          : TMySqlTimeKind::Other;
    // A type that is not a date or time gives a record of default values rather than an error; a
    // text the parser refuses is reported by an exception carrying its reason.
    if (kind == TMySqlTimeKind::Other)
        return {};
    TMySqlDateTime r;
    std::string why;
    if (ParseMySqlTimeText(text, kind, r, why) == TMySqlTimeText::Refused)
        throw std::invalid_argument(why);
    r.timeType = TimeTypeCode(kind, clientVersion);
    return r;
}

int CalcBufferSize(int typeCode, const std::string &value, bool haveLibrary)
{
    // 0 stands both for a missing library and for a type not listed below. For the variable types
    // the size follows the value: abc needs 6 bytes as type 15 but 3 as type 253, and an empty
    // value of type 253 gives 0.
    if (!haveLibrary)
        return 0;
    const int t = typeCode & 0xFF;
    const int len = static_cast<int>(value.size());
    switch (t) {
    case 7: case 10: case 11: case 12: case 14: return 36;
    case 0: case 15: case 247: case 248: return len + 3;
    case 1: return 1;
    case 2: case 13: return 2;
    case 3: case 4: case 9: return 4;
    case 5: case 8: return 8;
    case 249: return 256;
    case 250: case 251: return 65535;
    case 252: return 65536;
    case 253: case 254: return len;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Column descriptions

std::string TVNTMySqlField::GetName() const
{
    // The name is taken by its length, so it does not depend on a terminator. A null descriptor,
    // as field() gives for a bad index, yields an empty name.
    return m_f && m_f->name ? std::string(m_f->name, m_f->name_length) : std::string();
}
int TVNTMySqlField::GetType() const { return m_f ? (static_cast<int>(m_f->type) & 0xFF) : 254; }
unsigned long TVNTMySqlField::GetLength() const
{
    // The library works out max_length for stored rows and leaves it 0 for streamed ones, so the
    // declared length has to stand in there.
    return m_f ? std::max(m_f->length, m_f->max_length) : 0;
}
bool TVNTMySqlField::GetIsBlob() const
{
    if (!m_f)
        return false;
    const int t = GetType();
    // Character set 63 is the binary one. TEXT and BLOB columns share the same type codes, so the
    // type alone cannot tell them apart.
    return m_f->charsetnr == 63 && (t == 15 || t == 16 || (t >= 249 && t <= 254));
}
bool TVNTMySqlField::GetIsNum() const { return m_f && (m_f->flags & NUM_FLAG); }

// ---------------------------------------------------------------------------
// Plain result

void TVNTMySqlEngine::NoteResultOrigin(MYSQL_RES *meta)
{
    // Cleared before the checks, so a statement without a result does not keep the origins of the
    // one before it.
    m_lastOrigin.clear();
    const auto &api = Api();
    if (!meta || !api.mysql_num_fields || !api.mysql_fetch_fields)
        return;
    const unsigned n = api.mysql_num_fields(meta);
    const MYSQL_FIELD *f = api.mysql_fetch_fields(meta);
    auto text = [](const char *p, unsigned len) { return p ? std::string(p, len) : std::string(); };
    // One entry is added for each column, even where the names are empty, as for a computed
    // expression. The index in m_lastOrigin therefore equals the column index.
    for (unsigned i = 0; f && i < n; ++i) {
        TVNTColumnOrigin o;
        o.Database = text(f[i].db, f[i].db_length);
        o.Table = text(f[i].org_table, f[i].org_table_length);
        o.Column = text(f[i].org_name, f[i].org_name_length);
        m_lastOrigin.push_back(std::move(o));
    }
}

TVNTMySqlResult::TVNTMySqlResult(TVNTMySqlEngine &owner, MYSQL_RES *res)
    : m_owner(owner), m_res(res)
{
    m_fieldCount = m_res ? static_cast<int>(m_owner.Api().mysql_num_fields(m_res)) : 0;
    m_owner.NoteResultOrigin(m_res);
    // Remembered per result because Eof needs it: the row count of a streamed result is not known
    // until its rows have been read.
    m_streamed = m_owner.FetchMode() == 2;
}

TVNTMySqlResult::~TVNTMySqlResult()
{
    // The result handle is owned here. For a streamed result the library also reads off the rows
    // still waiting, so that the session can take its next command.
    if (m_res)
        m_owner.Api().mysql_free_result(m_res);
}

const MYSQL_FIELD *TVNTMySqlResult::field(int i) const
{
    // Callers may pass any index: the null returned here is accepted by TVNTMySqlField, which then
    // answers with its defaults.
    if (!m_res || i < 0 || i >= m_fieldCount)
        return nullptr;
    return m_owner.Api().mysql_fetch_field_direct(m_res, static_cast<unsigned>(i));
}

int TVNTMySqlResult::FetchNext()
{
    const auto &api = m_owner.Api();
    m_fetched = true;
    // A null row means either the end of the rows or a failure; the session's error number,
    // checked below, tells which. Row and lengths belong to m_res and last until the next fetch.
    m_row = m_res ? api.mysql_fetch_row(m_res) : nullptr;
    m_lengths = m_row ? api.mysql_fetch_lengths(m_res) : nullptr;
    if (m_owner.RowTracing())
        m_owner.DoLog("FETCH");
    return m_owner.CheckError(static_cast<int>(api.mysql_errno(m_owner.Session())));
}

bool TVNTMySqlResult::Eof() const
{
    // A streamed result that has not been fetched from reports false even if it turns out to be
    // empty. A loop has to call FetchNext and then ask again before it uses a row.
    if (!m_res)
        return true;
    if (m_row)
        return false;
    // Before the first fetch a stored result knows whether rows are there; after
    // a fetch that came back empty the result is at its end.
    if (!m_fetched)
        return !m_streamed && m_owner.Api().mysql_num_rows(m_res) == 0;
    return true;
}

int TVNTMySqlResult::GetFieldCount() const { return m_fieldCount; }

std::string TVNTMySqlResult::GetFieldName(int i) const { return TVNTMySqlField(field(i)).GetName(); }

int TVNTMySqlResult::GetFieldType(int i) const
{
    // A missing column gives -1 here, since the descriptor's own answer for null, 254, is also a
    // real type.
    const MYSQL_FIELD *f = field(i);
    return f ? TVNTMySqlField(f).GetType() : -1;
}

bool TVNTMySqlResult::GetIsBlob(int i) const { return TVNTMySqlField(field(i)).GetIsBlob(); }
bool TVNTMySqlResult::GetIsNum(int i) const { return TVNTMySqlField(field(i)).GetIsNum(); }

unsigned long TVNTMySqlResult::GetFieldLen(int i) const
{
    if (!m_row || !m_lengths || i < 0 || i >= m_fieldCount)
        return 0;
    return m_lengths[i];
}

bool TVNTMySqlResult::GetIsNull(int i) const
{
    // Without a current row, or with a bad index, the answer is false, so false does not prove
    // that a value is there.
    return m_row && i >= 0 && i < m_fieldCount && m_row[i] == nullptr;
}

void TVNTMySqlResult::GetData(int i, std::string &out) const
{
    out.clear();
    // NULL, a missing row and a bad index all leave an empty text; GetIsNull separates the first
    // from an empty value. The length is passed on so that zero bytes inside a value are kept.
    if (!m_row || !m_lengths || i < 0 || i >= m_fieldCount || !m_row[i])
        return;
    out.assign(m_row[i], m_lengths[i]);
}

void TVNTMySqlResult::RowValues(int count, std::string_view *values, std::uint8_t *nulls) const
{
    // The views point into the library's row and end with the next fetch, NextResults or this
    // object. Columns past the field count come out empty and not as NULL, so count may be larger
    // than the result.
    for (int i = 0; i < count; ++i) {
        const bool have = m_row && i < m_fieldCount;
        nulls[i] = have && !m_row[i] ? 1 : 0;
        values[i] = have && m_lengths && m_row[i] ? std::string_view(m_row[i], m_lengths[i]) : std::string_view();
    }
}

void TVNTMySqlResult::rowToStrings(MYSQL_ROW row, const unsigned long *lengths, int n,
                                   TDataRow &out) const
{
    // NULL ends up as an empty string here, and the difference is lost for users of the collected
    // rows.
    out.assign(static_cast<size_t>(n), std::string());
    for (int c = 0; c < n; ++c)
        if (row[c] && lengths)
            out[c].assign(row[c], lengths[c]);
}

// The shared loop of GetResults and ForEachRow. It reads to the end of the result, calls `each`
// for each row while the library's pointers are valid, and leaves the object in its end state, so
// Eof is true afterwards.
template <class F> int TVNTMySqlResult::eachRow(F &&each)
{
    const auto &api = m_owner.Api();
    const bool trace = m_owner.RowTracing();
    long long fetched = 0;
    // Rows already fetched by FetchNext are not read again: the current one counts.
    if (m_row)
        each(m_row, m_lengths);
    while (MYSQL_ROW row = api.mysql_fetch_row(m_res)) {
        if (trace)
            m_owner.DoLog("FETCH");
        ++fetched;
        each(row, api.mysql_fetch_lengths(m_res));
    }
    // With row tracing each fetch has been logged already; otherwise the whole run is logged as
    // one entry with its count, without the row that FetchNext had read before.
    if (!trace && fetched > 0 && m_owner.Tracing())
        m_owner.LogFetchCount("FETCH", fetched);
    // The last row's memory is no longer current, so the pointers are dropped before someone reads
    // through them.
    m_row = nullptr;
    m_lengths = nullptr;
    m_fetched = true;
    const int rc = m_owner.CheckError(static_cast<int>(api.mysql_errno(m_owner.Session())));
    // CheckError may answer 100, which means no more rows. After reading to the end that is the
    // expected outcome and becomes 0.
    return rc == 100 ? 0 : rc;
}

int TVNTMySqlResult::GetResults(TData &rows)
{
    // The first row added holds the column names, so a result of two rows adds three entries.
    // Whatever `rows` held before stays in front of them.
    const int n = m_fieldCount;
    TDataRow names(static_cast<size_t>(n));
    for (int c = 0; c < n; ++c)
        names[c] = GetFieldName(c);
    rows.push_back(std::move(names));
    // The empty row is added first and then filled in place, which saves moving its strings.
    return eachRow([&](MYSQL_ROW row, const unsigned long *lengths) {
        rows.emplace_back();
        rowToStrings(row, lengths, n, rows.back());
    });
}

int TVNTMySqlResult::ForEachRow(const TVNTRowValues &each)
{
    const int n = m_fieldCount;
    // One array serves all rows, so the callback must copy what it wants to keep. NULL arrives as
    // a view whose data() is null, while an empty value has a non-null pointer; the callback gets
    // no separate flag for it.
    std::vector<std::string_view> values(static_cast<size_t>(n));
    return eachRow([&](MYSQL_ROW row, const unsigned long *lengths) {
        for (int c = 0; c < n; ++c)
            values[c] = row[c] && lengths ? std::string_view(row[c], lengths[c]) : std::string_view();
        each(values.data(), n);
    });
}

int TVNTMySqlResult::NextResults()
{
    const auto &api = m_owner.Api();
    m_owner.DoLog("NEXTRESULTS");
    // The rest of the current result must be read before the next one comes.
    if (m_res) {
        api.mysql_free_result(m_res);
        m_res = nullptr;
    }
    // These pointed into the result just freed. Resetting m_fetched as well makes Eof judge the
    // new result by its row count, not as one already read through.
    m_row = nullptr;
    m_lengths = nullptr;
    m_fetched = false;
    m_fieldCount = 0;
    // The library answers 0 for a further result, -1 for none and a positive number for a failure.
    // The last is turned into the session's error, and -1 is passed on.
    const int r = api.mysql_next_result(m_owner.Session());
    if (r > 0)
        return m_owner.CheckError(static_cast<int>(api.mysql_errno(m_owner.Session())));
    if (r < 0)
        return -1;
    // The mode is asked again, so a change made on the owner since the first result applies from
    // here on.
    m_streamed = m_owner.FetchMode() == 2;
    m_res = m_streamed ? api.mysql_use_result(m_owner.Session())
                                     : api.mysql_store_result(m_owner.Session());
    m_owner.NoteResultOrigin(m_res);
    m_fieldCount = m_res ? static_cast<int>(api.mysql_num_fields(m_res)) : 0;
    const int e = m_owner.CheckError(static_cast<int>(api.mysql_errno(m_owner.Session())));
    // A null result without an error comes from a statement that returns no rows, such as an
    // UPDATE. It gives -1 like the end of the results, so -1 means that there is nothing to fetch
    // here.
    return (!m_res && e == 0) ? -1 : e;
}

int TVNTMySqlResult::SaveToFile(const std::string &path)
{
    TData rows;
    // The whole result is held in memory before anything is written, with the row of column names
    // first.
    const int rc = GetResults(rows);
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return rc;
    for (const auto &row : rows) {
        std::string line;
        // The bar follows each value, the last one included: a and b give a|b| and then the line
        // end.
        for (const auto &v : row)
            line += v + "|";
        line += "\r\n";
        f.write(line.data(), static_cast<qint64>(line.size()));
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Prepared statement

TVNTMySqlStmt::TVNTMySqlStmt(TVNTMySqlEngine &owner, MYSQL_STMT *stmt) : m_owner(owner), m_stmt(stmt) {}

TVNTMySqlStmt::~TVNTMySqlStmt()
{
    // The result has to be released while the statement handle still exists, so Close comes before
    // mysql_stmt_close.
    Close();
    if (m_stmt)
        m_owner.Api().mysql_stmt_close(m_stmt);
}

const MYSQL_FIELD *TVNTMySqlStmt::field(int i) const
{
    if (!m_meta || i < 0 || i >= m_cols)
        return nullptr;
    return m_owner.Api().mysql_fetch_field_direct(m_meta, static_cast<unsigned>(i));
}

// Prepares one buffer per column and gives the library their addresses. The binds point into
// m_buffers, m_isNull, m_length and m_error, so these vectors are sized before the loop and must
// not be resized while the binding is in use.
int TVNTMySqlStmt::BuildBindParams(MYSQL_RES *meta)
{
    const auto &api = m_owner.Api();
    m_truncated = false;
    m_owner.NoteResultOrigin(meta);
    const int n = static_cast<int>(api.mysql_num_fields(meta));
    m_cols = n;
    m_binds.assign(static_cast<size_t>(n), MYSQL_BIND{});
    m_bufLen.assign(static_cast<size_t>(n), 0);
    m_isNull.assign(static_cast<size_t>(n), 0);
    m_length.assign(static_cast<size_t>(n), 0);
    m_error.assign(static_cast<size_t>(n), 0);
    m_buffers.assign(static_cast<size_t>(n), {});
    m_decimals.assign(static_cast<size_t>(n), 0);
    // The marks refer to texts of an earlier row; without them TakeText cannot hand out a stale
    // one.
    m_textRow.clear();
    for (int i = 0; i < n; ++i) {
        const MYSQL_FIELD *f = api.mysql_fetch_field_direct(meta, static_cast<unsigned>(i));
        const int type = static_cast<int>(f->type) & 0xFF;
        unsigned long len;
        // Numbers and times get the size of their binary form. For the rest the size follows the
        // column, with at least one byte so that the buffer has an address.
        switch (type) {
        case 7: case 10: case 11: case 12: case 14: len = sizeof(MYSQL_TIME); break;
        case 1: len = 1; break;
        case 2: case 13: len = 2; break;
        case 3: case 4: case 9: len = 4; break;
        case 5: case 8: len = 8; break;
        default: len = std::max<unsigned long>(std::max(f->length, f->max_length), 1); break;
        }
        // Long columns may declare up to 4 GB. The buffer stops at 65535 bytes, and GetData
        // fetches a longer value in pieces.
        len = std::min<unsigned long>(len, 65535);
        m_bufLen[i] = len;
        m_decimals[i] = static_cast<int>(std::min(f->decimals, 255u)); // fractions of times are clamped where read
        m_buffers[i].assign(len, 0);
        MYSQL_BIND &b = m_binds[i];
        b.buffer_type = f->type;
        b.buffer = m_buffers[i].data();
        b.buffer_length = len;
        b.is_null = &m_isNull[i];
        b.length = &m_length[i];
        b.error = &m_error[i];
        b.is_unsigned = (f->flags & UNSIGNED_FLAG) ? 1 : 0;
    }
    if (api.mysql_stmt_bind_result(m_stmt, m_binds.data()) == 0)
        return 0;
    return m_owner.CheckError(static_cast<int>(api.mysql_stmt_errno(m_stmt)));
}

int TVNTMySqlStmt::Open(MYSQL_BIND *params, int fetchMode)
{
    const auto &api = m_owner.Api();
    m_reachedServer = false;
    // Null leaves an earlier binding in force. The library keeps the addresses inside the binds,
    // so the values they point to must stay alive until the execute below.
    if (params) {
        m_lastParams = params;
        if (api.mysql_stmt_bind_param(m_stmt, params))
            return m_owner.CheckError(static_cast<int>(api.mysql_stmt_errno(m_stmt)));
    }
    int err = 0;
    // The columns are usually known from the prepare, so the buffers are bound before the
    // statement runs and a failure there stops it from running.
    if (api.mysql_stmt_field_count(m_stmt) != 0) {
        m_meta = api.mysql_stmt_result_metadata(m_stmt);
        err = m_meta ? BuildBindParams(m_meta)
                     : m_owner.CheckError(static_cast<int>(api.mysql_stmt_errno(m_stmt)));
    }
    if (err)
        return err;
    if (api.mysql_stmt_execute(m_stmt) != 0) {
        const int e = static_cast<int>(api.mysql_stmt_errno(m_stmt));
        // Refused before running: no such command in this protocol, or a statement
        // whose tables changed since it was prepared.
        m_reachedServer = e != 1295 && e != 1615;
        return m_owner.CheckError(e);
    }
    // From here on the statement has run, even if a later step fails. A caller that thinks of
    // repeating it can tell this apart from a refusal.
    m_reachedServer = true;
    // A write that returns rows (RETURNING) names its columns only once it ran.
    if (!m_meta && api.mysql_stmt_field_count(m_stmt) != 0) {
        m_meta = api.mysql_stmt_result_metadata(m_stmt);
        if (const int e = m_meta ? BuildBindParams(m_meta)
                                 : m_owner.CheckError(static_cast<int>(api.mysql_stmt_errno(m_stmt))))
            return e;
    }
    if (m_meta) {
        // Mode 1 brings all rows over to the client now. In other modes they stay on the
        // connection and are read by the fetches, so the session is busy until they are read or
        // freed.
        m_eof = false;
        m_fetchMode = fetchMode;
        if (fetchMode == 1 && api.mysql_stmt_store_result(m_stmt) != 0)
            return m_owner.CheckError(static_cast<int>(api.mysql_stmt_errno(m_stmt)));
    }
    return 0;
}

int TVNTMySqlStmt::Close()
{
    // Releases the result but keeps the prepared statement, so Open can run it again. m_fetchMode
    // stays as well, because NextResults reads it after calling this. Calling it twice does no
    // harm, as each step copes with an empty state.
    const auto &api = m_owner.Api();
    if (m_meta) {
        api.mysql_free_result(m_meta);
        m_meta = nullptr;
    }
    m_binds.clear();
    m_buffers.clear();
    m_bufLen.clear();
    m_isNull.clear();
    m_length.clear();
    m_error.clear();
    m_decimals.clear();
    m_cols = 0;
    return m_stmt ? api.mysql_stmt_free_result(m_stmt) : 0;
}

int TVNTMySqlStmt::FetchNext()
{
    const auto &api = m_owner.Api();
    // A statement without columns has nothing to fetch. It is at its end at once, and the library
    // is not asked, since it would report an error.
    if (m_cols == 0) {
        m_eof = true;
        return 0;
    }
    const int r = api.mysql_stmt_fetch(m_stmt);
    if (m_owner.RowTracing())
        m_owner.DoLog("FETCH");
    // A session lost while rows stream leaves its error on the session rather than
    // on the statement: it is a failure, never the end of the rows.
    int code = static_cast<int>(api.mysql_stmt_errno(m_stmt));
    // Both a failed fetch and an apparent end are checked against the session, because a lost
    // connection could otherwise pass for a complete result.
    if (code == 0 && (r == 1 || r == MYSQL_NO_DATA))
        code = static_cast<int>(api.mysql_errno(m_owner.Session()));
    // A fetch that failed without any error number still has to be reported, so 2000, the client's
    // unknown error, stands in for it.
    if (r == 1 || code != 0)
        return m_owner.CheckError(code != 0 ? code : 2000);
    // A truncated row is a valid one: some value was longer than its buffer, and m_length holds
    // its full size, from which GetData reads the rest.
    if (r == MYSQL_NO_DATA)
        m_eof = true;
    else if (r == MYSQL_DATA_TRUNCATED)
        m_truncated = true;
    return 0;
}

bool TVNTMySqlStmt::Eof() const
{
    // An error ends a fetch loop too, so after the loop the return code of the fetch, or GetError,
    // has to be looked at to tell a failure from the end.
    return m_owner.Api().mysql_stmt_errno(m_stmt) != 0 || m_eof;
}

std::string TVNTMySqlStmt::GetFieldName(int i) const { return TVNTMySqlField(field(i)).GetName(); }
int TVNTMySqlStmt::GetFieldType(int i) const
{
    const MYSQL_FIELD *f = field(i);
    return f ? TVNTMySqlField(f).GetType() : -1;
}
bool TVNTMySqlStmt::GetIsBlob(int i) const { return TVNTMySqlField(field(i)).GetIsBlob(); }
bool TVNTMySqlStmt::GetIsNum(int i) const { return TVNTMySqlField(field(i)).GetIsNum(); }

unsigned long TVNTMySqlStmt::GetFieldLen(int i) const
{
    if (i >= 0 && i < static_cast<int>(m_length.size()))
        return m_length[i];
    const MYSQL_FIELD *f = field(i);
    return f ? TVNTMySqlField(f).GetLength() : 0;
}

bool TVNTMySqlStmt::GetIsNull(int i) const
{
    return i >= 0 && i < static_cast<int>(m_isNull.size()) && m_isNull[i];
}

void TVNTMySqlStmt::GetData(int i, std::string &out)
{
    out.clear();
    if (i < 0 || i >= m_cols || m_isNull[i])
        return;
    // A value longer than its buffer is read in buffer-sized pieces by its length.
    if (m_length[i] > m_bufLen[i] && m_binds[i].buffer_type != MYSQL_TYPE_TIME &&
        !mysqltypes::IsDateType(m_binds[i].buffer_type) &&
        !mysqltypes::IsDateTimeType(m_binds[i].buffer_type)) {
        const auto &api = m_owner.Api();
        const unsigned long total = m_length[i];
        out.reserve(total);
        // The copy shares the column's buffer but has a length of its own, so the full length in
        // m_length is not disturbed. With a buffer of 65535 a value of 150000 bytes is read at
        // offsets 0, 65535 and 131070, the last piece having 18930 bytes. Times do not come here
        // because their buffer holds a record, not text.
        MYSQL_BIND b = m_binds[i];
        unsigned long pieceLen = 0;
        b.length = &pieceLen;
        while (out.size() < total) {
            if (api.mysql_stmt_fetch_column(m_stmt, &b, static_cast<unsigned>(i),
                                            static_cast<unsigned long>(out.size())) != 0) {
                // `out` keeps the pieces read so far. Any code but 2051 also sets m_eof, which
                // stops a loop that asks Eof.
                const int e = m_owner.CheckError(static_cast<int>(api.mysql_stmt_errno(m_stmt)));
                if (e != 2051)
                    m_eof = true;
                break;
            }
            // The buffer is overwritten by each piece, and past the end of the last one it still
            // holds older bytes, so no more than the remainder is taken.
            const unsigned long take =
                std::min<unsigned long>(total - out.size(), m_bufLen[i]);
            out.append(m_buffers[i].data(), take);
        }
        return;
    }
    ReadData(i, out);
}

namespace {

// Hands num the value of a bind buffer of one of the integer types; false for
// any other type.
template <class Num> bool readInteger(const char *buf, int type, bool uns, Num &&num)
{
    // The same bytes give two numbers depending on the column's sign: 0xFF in type 1 is 255 if
    // unsigned and -1 if not. The wider types are copied out with memcpy, as the byte buffer is
    // not typed.
    switch (type) {
    case 1:
        if (uns) num(static_cast<unsigned>(static_cast<uint8_t>(buf[0])));
        else num(static_cast<int>(static_cast<int8_t>(buf[0])));
        return true;
    case 2: {
        int16_t v;
        std::memcpy(&v, buf, 2);
        if (uns) num(static_cast<unsigned>(static_cast<uint16_t>(v)));
        else num(static_cast<int>(v));
        return true;
    }
    // Type 9 has three bytes in the table, but the library delivers it in four, like type 3, which
    // is also the buffer size BuildBindParams gives it.
    case 3:
    case 9: {
        int32_t v;
        std::memcpy(&v, buf, 4);
        if (uns) num(static_cast<uint32_t>(v));
        else num(v);
        return true;
    }
    case 8: {
        int64_t v;
        std::memcpy(&v, buf, 8);
        if (uns) num(static_cast<uint64_t>(v));
        else num(v);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

void TVNTMySqlStmt::RowValues(int count, std::string_view *values, std::uint8_t *nulls)
{
    // bufferTimeText takes an array of exactly this size, and the rooms are handed to it directly.
    static_assert(kValueRoom == kTimeTextRoom);
    // Both vectors grow before the first view is made and are not resized later in this call,
    // since that would move the memory the views point into. They are not shrunk, so the strings
    // keep their capacity from row to row.
    if (m_texts.size() < static_cast<std::size_t>(m_cols)) {
        m_texts.resize(static_cast<std::size_t>(m_cols));
        m_rooms.resize(static_cast<std::size_t>(m_cols));
    }
    m_textRow.assign(static_cast<std::size_t>(m_cols), 0);
    // Numbers and times are written into a room of their column, as ReadData
    // writes them; texts are read where the library put them.
    const MYSQL_BIND *binds = m_binds.data();
    const my_bool *isNull = m_isNull.data();
    for (int i = 0; i < count; ++i) {
        values[i] = {};
        nulls[i] = 0;
        if (i >= m_cols)
            continue;
        // The buffer of a NULL value may still hold bytes of an earlier row, so it must not be
        // read.
        if (isNull[i]) {
            nulls[i] = 1;
            continue;
        }
        const MYSQL_BIND &bind = binds[i];
        const char *buf = static_cast<const char *>(bind.buffer);
        char *room = m_rooms[static_cast<std::size_t>(i)].text;
        const int type = static_cast<int>(bind.buffer_type) & 0xFF;
        const bool uns = bind.is_unsigned;
        // The view lies in the column's room and is overwritten when RowValues is called for the
        // next row.
        auto num = [&](auto v) { values[i] = std::string_view(room, std::to_chars(room, room + kValueRoom, v).ptr - room); };
        if (readInteger(buf, type, uns, num))
            continue;
        switch (type) {
        case 7: case 10: case 11: case 12: case 14:
            values[i] = bufferTimeText(buf, type, m_owner.ClientVersion(), m_decimals[i], m_rooms[static_cast<std::size_t>(i)].text);
            continue;
        default:
            // A text in its bind buffer, where it fits there whole.
            if (textType(type) && m_length[i] <= m_bufLen[i]) {
                values[i] = std::string_view(buf, m_length[i]);
                continue;
            }
            break;
        }
        // What is left, such as floating-point numbers, type 13 and values longer than their
        // buffer, goes through GetData into a string of the column. The mark set below tells
        // TakeText that this string holds the current value.
        std::string &text = m_texts[static_cast<std::size_t>(i)];
        GetData(i, text);
        values[i] = text;
        m_textRow[static_cast<std::size_t>(i)] = 1;
    }
}

bool TVNTMySqlStmt::TakeText(int i, std::string &text)
{
    // Values that lie in a room or in the bind buffer have no string to give away; for these the
    // caller has to copy from the view.
    if (i < 0 || static_cast<std::size_t>(i) >= m_textRow.size() || !m_textRow[static_cast<std::size_t>(i)])
        return false;
    std::string &held = m_texts[static_cast<std::size_t>(i)];
    // The buffer itself changes hands, so the view RowValues gave stays on the text
    // (not so for a text short enough to live inside the string).
    const char *at = held.data();
    text.clear();
    text.swap(held);
    // A short text sits inside the string object, so the swap copied it to another address and the
    // view would point at the wrong place. Swapping back restores it, and `text` stays empty with
    // false returned.
    if (text.data() != at) {
        text.swap(held);
        return false;
    }
    // The mark is removed, so a second call for the same column gives false rather than the
    // emptied string.
    m_textRow[static_cast<std::size_t>(i)] = 0;
    return true;
}

bool TVNTMySqlStmt::textBuffer(int i) const { return textType(static_cast<int>(m_binds[i].buffer_type) & 0xFF); }

void TVNTMySqlStmt::ReadData(int i, std::string &out)
{
    // Converts a value that lies whole in its buffer. It does not look at the NULL flag itself;
    // GetData has done that before it calls.
    const char *buf = m_buffers[i].data();
    const int type = static_cast<int>(m_binds[i].buffer_type) & 0xFF;
    const bool uns = m_binds[i].is_unsigned;
    char tmp[64];
    auto num = [&](auto v) {
        auto res = std::to_chars(tmp, tmp + sizeof tmp, v);
        out.assign(tmp, res.ptr);
    };
    if (readInteger(buf, type, uns, num))
        return;
    switch (type) {
    // A year is read as unsigned whatever the column flag says, which is why it is not among the
    // integer types above.
    case 13: {
        uint16_t v;
        std::memcpy(&v, buf, 2);
        num(static_cast<unsigned>(v));
        break;
    }
    case 4: {
        float v;
        std::memcpy(&v, buf, 4);
        out = MySqlFloatText(v, m_decimals[i]);
        break;
    }
    case 5: {
        double v;
        std::memcpy(&v, buf, 8);
        out = MySqlDoubleText(v, m_decimals[i]);
        break;
    }
    case 6:
        out.clear();
        break;
    case 7: case 10: case 11: case 12: case 14: {
        char text[kTimeTextRoom];
        out.assign(bufferTimeText(buf, type, m_owner.ClientVersion(), m_decimals[i], text));
        break;
    }
    // The length is capped at the buffer because m_length may be larger after a truncated fetch. A
    // type that is neither converted above nor known as text gives an empty string.
    default:
        if (textBuffer(i))
            out.assign(buf, std::min<unsigned long>(m_length[i], m_bufLen[i]));
        else
            out.clear();
        break;
    }
}

int TVNTMySqlStmt::GetResults(TData &rows)
{
    const auto &api = m_owner.Api();
    // No result columns means there is nothing to collect; the code returned is that of the
    // statement's own error state, and `rows` is left as it was.
    if (!m_meta)
        return m_owner.CheckError(static_cast<int>(api.mysql_stmt_errno(m_stmt)));
    TDataRow names(static_cast<size_t>(m_cols));
    for (int c = 0; c < m_cols; ++c)
        names[c] = GetFieldName(c);
    rows.push_back(std::move(names));
    const bool trace = m_owner.RowTracing();
    long long fetched = 0;
    int r = 0;
    // Reads the rows not yet fetched. A row that FetchNext has already read is not added again,
    // unlike in the plain result, which starts with its current row.
    for (;;) {
        r = api.mysql_stmt_fetch(m_stmt);
        if (r == MYSQL_DATA_TRUNCATED)
            m_truncated = true;
        else if (r != 0)
            break;
        if (trace)
            m_owner.DoLog("FETCH");
        ++fetched;
        // GetData and not ReadData is used, so that values longer than their buffer arrive whole.
        // NULL becomes an empty string.
        TDataRow row(static_cast<size_t>(m_cols));
        for (int c = 0; c < m_cols; ++c)
            GetData(c, row[c]);
        rows.push_back(std::move(row));
    }
    if (!trace && fetched > 0 && m_owner.Tracing())
        m_owner.LogFetchCount("FETCH", fetched);
    // As in FetchNext: an error that ends the rows may be the session's, and a
    // failed fetch is never the end of the rows.
    int code = static_cast<int>(api.mysql_stmt_errno(m_stmt));
    if (code == 0 && (r == 1 || r == MYSQL_NO_DATA))
        code = static_cast<int>(api.mysql_errno(m_owner.Session()));
    if (r == 1 && code == 0)
        code = 2000;
    // 0 and 100 both mean that the rows were read to the end. With any other code m_eof is left
    // alone, and `rows` keeps what was read before the failure.
    const int e = m_owner.CheckError(code);
    if (e == 0 || e == 100) {
        m_eof = true;
        return 0;
    }
    return e;
}

bool TVNTMySqlStmt::HasResults() const
{
    // This is about columns, not rows: a SELECT that finds nothing still has a result.
    return m_meta && m_owner.Api().mysql_num_fields(m_meta) != 0;
}

unsigned long long TVNTMySqlStmt::AffectedRows() const
{
    return m_owner.Api().mysql_stmt_affected_rows(m_stmt);
}
unsigned long long TVNTMySqlStmt::LastID() const { return m_owner.Api().mysql_stmt_insert_id(m_stmt); }
int TVNTMySqlStmt::GetError() const { return static_cast<int>(m_owner.Api().mysql_stmt_errno(m_stmt)); }
std::string TVNTMySqlStmt::GetErrorText() const
{
    const char *t = m_owner.Api().mysql_stmt_error(m_stmt);
    return t ? t : "";
}

bool TVNTMySqlStmt::MoreResults() const
{
    m_owner.DoLog("MORERESULTS");
    return m_owner.Api().mysql_more_results(m_owner.Session());
}

int TVNTMySqlStmt::NextResults()
{
    m_owner.DoLog("NEXTRESULTS");
    if (!MoreResults())
        return -1;
    // The current result and its buffers go before the session moves on, since the next one may
    // have other columns and needs a new binding.
    Close();
    const auto &api = m_owner.Api();
    const int r = api.mysql_next_result(m_owner.Session());
    if (r > 0)
        return m_owner.CheckError(static_cast<int>(api.mysql_errno(m_owner.Session())));
    if (r < 0)
        return -1;
    int err = 0;
    if (api.mysql_stmt_field_count(m_stmt) != 0) {
        m_meta = api.mysql_stmt_result_metadata(m_stmt);
        err = m_meta ? BuildBindParams(m_meta)
                     : m_owner.CheckError(static_cast<int>(api.mysql_stmt_errno(m_stmt)));
    }
    if (err == 0 && m_meta) {
        m_eof = false;
        return m_fetchMode == 1 ? api.mysql_stmt_store_result(m_stmt) : 0;
    }
    return err ? err : m_owner.CheckError(static_cast<int>(api.mysql_stmt_errno(m_stmt)));
}

// ---------------------------------------------------------------------------
// In-memory result

int TVNTMySqlMemRes::FetchNext()
{
    // Row 0 holds the column names. With m_cur at 0 and three rows stored, two calls return 0 for
    // the two data rows and the third returns 100, the code for no more rows.
    ++m_cur;
    return m_cur >= static_cast<int>(m_rows.size()) ? 100 : 0;
}

std::string TVNTMySqlMemRes::GetFieldName(int i) const
{
    if (m_rows.empty() || i < 0 || i >= static_cast<int>(m_rows[0].size()))
        return {};
    return m_rows[0][i];
}

void TVNTMySqlMemRes::GetData(int i, std::string &out) const
{
    out.clear();
    // After the last fetch m_cur lies past the end, so reading a value then gives an empty text
    // and no access outside the rows.
    if (m_cur < 0 || m_cur >= static_cast<int>(m_rows.size()))
        return;
    const auto &row = m_rows[m_cur];
    if (i >= 0 && i < static_cast<int>(row.size()))
        out = row[i];
}

void TVNTMySqlMemRes::RowValues(int count, std::string_view *values, std::uint8_t *nulls) const
{
    // The rows hold plain strings without a NULL marker, so each flag is set to 0. The views point
    // into m_rows and last as long as those strings are unchanged.
    const TDataRow *row = m_cur >= 0 && m_cur < static_cast<int>(m_rows.size()) ? &m_rows[m_cur] : nullptr;
    for (int i = 0; i < count; ++i) {
        nulls[i] = 0;
        values[i] = row && i < static_cast<int>(row->size()) ? std::string_view((*row)[i]) : std::string_view();
    }
}

unsigned long TVNTMySqlMemRes::GetFieldLen(int i) const
{
    // Going through GetData gives the same bounds checks, so a bad index or a missing row has
    // length 0.
    std::string v;
    GetData(i, v);
    return v.size();
}

} // namespace vnt
