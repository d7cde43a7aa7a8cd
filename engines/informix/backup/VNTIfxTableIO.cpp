// Client-side table unload into the engine's unload format and load of such a
// file into a table. The load binds every value through a host variable of the
// column's type, so no value of the file ever becomes SQL text.
#include "engines/informix/VNTInformix.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTCrc32.h"
#include "core/VNTFileTools.h"
#include "core/VNTSaveFile.h"
#include "core/VNTTools.h"
#include "core/VNTWriteFailure.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/connection/VNTIfxTypes.h"
#include "engines/informix/backup/VNTIfxUnlFile.h"

#include <QDir>
#include <QTemporaryFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace vnt {

namespace {

constexpr int kBlock = 250; // rows per write and per progress call

std::string folderOf(const std::string &file)
{
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

std::string baseNameOf(const std::string &file)
{
    const std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::string trimmed(const std::string &s)
{
    const std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return {};
    const std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

bool startsWithWord(const std::string &text, const char *word)
{
    const std::string t = trimmed(text);
    const std::size_t n = std::strlen(word);
    if (t.size() < n || strncasecmp(t.c_str(), word, n) != 0)
        return false;
    return t.size() == n || std::isspace(static_cast<unsigned char>(t[n])) || t[n] == '(';
}

// The names of a comma-separated list, each a plain name; false when one is not.
bool splitNameList(const std::string &list, std::vector<std::string> &names)
{
    names.clear();
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string name = trimmed(list.substr(start, end - start));
        if (!ifxnames::IsPlainName(name))
            return false;
        names.push_back(name);
        start = end + 1;
    }
    return !names.empty();
}

std::string joinedNames(const std::vector<std::string> &names)
{
    std::string out;
    for (const std::string &n : names)
        out += (out.empty() ? "" : ",") + n;
    return out;
}

std::int64_t ioInt8Value(const ifx_int8_t &v)
{
    const std::uint64_t magnitude = (static_cast<std::uint64_t>(v.data[1]) << 32) | v.data[0];
    return v.sign < 0 ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
}

ifx_int8_t ioInt8Of(std::int64_t value)
{
    ifx_int8_t v{};
    const std::uint64_t magnitude =
        value < 0 ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    v.data[0] = static_cast<std::uint32_t>(magnitude);
    v.data[1] = static_cast<std::uint32_t>(magnitude >> 32);
    v.sign = value < 0 ? -1 : 1;
    return v;
}

} // namespace

// The types the runs of an unload and a load hold (named: the runs are the
// connection's friends, so their members cannot be of types of this file alone).
namespace tableio {

// A file that the unload writes, closed on every path.
struct TOutFile {
    std::FILE *file = nullptr;
    bool failed = false;
    int error = 0; // errno of the first failure
    std::uint64_t bytes = 0; // written so far, and their CRC-32
    std::uint32_t crc = 0;
    ~TOutFile() { Close(); }
    bool Write(const std::string &text)
    {
        if (!file || failed)
            return false;
        if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size())
            Fail(errno);
        bytes += text.size();
        crc = vnt::crc(crc, text.data(), text.size());
        return !failed;
    }
    bool Close()
    {
        if (!file)
            return !failed;
        if (std::fclose(file) != 0)
            Fail(errno);
        file = nullptr;
        return !failed;
    }
    void Fail(int err)
    {
        if (!failed)
            error = err;
        failed = true;
    }
    // " <path>: <cause>", the cause as the system words it, for the message of a failed write.
    std::string Where(const std::string &path) const
    {
        return " " + path + (error ? ": " + ErrnoText(error) : std::string());
    }
};

// Side file of one BLOB or CLOB column of an unload.
struct TSideFile {
    TOutFile out;
    std::string name;
    std::uint64_t size = 0;
};

} // namespace tableio

namespace {

using tableio::TOutFile;
using tableio::TSideFile;

// An unload works in a folder "<file>.tmp-XXXXXX" of its own (a TRunFolder, whose
// making removes what killed runs left). Earlier versions wrote a file of that
// name and held it locked until it was renamed: such files of the same target
// that no running unload holds are removed.
constexpr char kWorkMark[] = ".tmp-";

void removeLeftWorkFiles(const std::string &file)
{
    const std::string folder = folderOf(file);
    const std::string prefix = baseNameOf(file) + kWorkMark;
    DIR *d = ::opendir(folder.c_str());
    if (!d)
        return;
    std::vector<std::string> left;
    while (const dirent *e = ::readdir(d)) {
        const std::string_view name(e->d_name);
        if (name.size() == prefix.size() + 6 && name.substr(0, prefix.size()) == prefix)
            left.emplace_back(name);
    }
    ::closedir(d);
    for (const std::string &name : left) {
        const std::string path = folder + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st{};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
}

// Creates a new side file "blob<hex>" / "clob<hex>" in the folder; never
// replaces a file (another worker may write into the same folder).
bool createSideFile(const std::string &folder, const char *prefix, unsigned long long number, TSideFile &side)
{
    for (int attempt = 0; attempt < 100000; ++attempt, ++number) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "%llX", number);
        const std::string name = std::string(prefix) + hex;
        const int fd = ::open((folder + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        side.out.file = ::fdopen(fd, "wb");
        if (!side.out.file) {
            ::close(fd);
            return false;
        }
        side.name = name;
        return true;
    }
    return false;
}

} // namespace

int TVNTInformix::IoFailure(int code, const std::string &text, std::string &message)
{
    m_lastCode = code;
    m_lastError = text;
    DoLogPlain(std::to_string(code) + " " + text);
    try {
        AddError(code, 0, 0, text);
    } catch (const std::exception &) {
    }
    message += text + "\n";
    return code;
}

// ---------------------------------------------------------------------------
// Large objects out of the current row

int TVNTInformix::CopySmartBlob(const sqlvar_struct &var, std::FILE *out, std::uint64_t &length)
{
    length = 0;
    auto *handle = reinterpret_cast<ifx_lo_t *>(var.sqldata);
    std::int32_t error = 0;
    const int fd = m_api->ifx_lo_open(handle, LO_RDONLY, &error);
    if (fd < 0)
        return CheckInfResult(error ? error : fd);
    int code = 0;
    ifx_lo_stat_t *stat = nullptr;
    ifx_int8_t size8{};
    std::int64_t size = 0;
    if (CheckInfResult(m_api->ifx_lo_stat(fd, &stat)) >= 0 && stat) {
        m_api->ifx_lo_stat_size(stat, &size8);
        size = ioInt8Value(size8);
        m_api->ifx_lo_stat_free(stat);
    }
    std::vector<char> buffer(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, 1 << 16)));
    int writeError = 0;
    for (std::int64_t offset = 0; offset < size;) {
        ifx_int8_t at = ioInt8Of(offset);
        const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t(buffer.size()), size - offset));
        const std::int32_t got = m_api->ifx_lo_readwithseek(fd, buffer.data(), want, &at, LO_SEEK_SET, &error);
        if (got < 0) {
            code = CheckInfResult(error ? error : got);
            break;
        }
        if (got == 0)
            break;
        if (std::fwrite(buffer.data(), 1, static_cast<std::size_t>(got), out) != static_cast<std::size_t>(got)) {
            code = ifxio::FileWrite;
            writeError = errno;
            break;
        }
        offset += got;
        length += static_cast<std::uint64_t>(got);
    }
    m_api->ifx_lo_close(fd);
    // A failed write's cause stays in errno for the caller's message.
    if (code == ifxio::FileWrite)
        errno = writeError;
    return code;
}

// ---------------------------------------------------------------------------
// Unload

// An unload as a run of steps: the statement of the request, a work file in a
// folder of the run's own, the rows in blocks, and the work file put in the
// target's place once every row is in.
struct TIfxUnloadRun {
    TIfxUnloadRun(TVNTInformix &c, const TIfxUnloadRequest &r, TIfxTableStats &s, std::string &m)
        : conn(c), request(r), stats(s), message(m), delimiter(r.delimiter)
    {
    }
    // A run whose file did not take the target's place takes back what it wrote.
    ~TIfxUnloadRun();

    int Run();
    int CheckDelimiter();
    int MakeStatement();
    int OpenWorkFile();
    int OpenRows();
    int WriteRows();
    int WriteRow();
    int WriteLob(int column, const sqlvar_struct &var);
    int WriteValue(int column, const sqlvar_struct &var);
    int WriteDateTime(const sqlvar_struct &var);
    int WriteOther(int column, const sqlvar_struct &var);
    int WriteBlock();
    int CloseRows(int code);
    int PutInPlace(int code);
    int Fail(int code, const std::string &text) { return conn.IoFailure(code, text, message); }

    TVNTInformix &conn;
    const TIfxUnloadRequest &request;
    TIfxTableStats &stats;
    std::string &message;
    const char delimiter;
    std::string sql, folder, work;
    TRunFolder run;
    TOutFile out;
    std::map<int, TSideFile> sides;
    bool discard = false; // the work file and side files are there to take back
    int count = 0;        // columns of the rows
    std::string buffer;   // the rows of the block being written
    // The connection is made current for the first row and again after the
    // progress callback, which may use another one: a test per row is a
    // visible share of an unload's time.
    bool current = false;
    // One buffer for every decimal: a fresh text per value costs an allocation.
    std::string decimal;
};

TIfxUnloadRun::~TIfxUnloadRun()
{
    if (!discard)
        return;
    out.Close();
    std::remove(work.c_str());
    for (auto &[column, side] : sides) {
        side.out.Close();
        if (!side.name.empty())
            std::remove((folder + side.name).c_str());
    }
}

int TIfxUnloadRun::Run()
{
    int code = CheckDelimiter();
    if (code == 0)
        code = MakeStatement();
    if (code == 0)
        code = OpenWorkFile();
    if (code == 0)
        code = OpenRows();
    if (code != 0)
        return code;
    code = CloseRows(WriteRows());
    code = PutInPlace(code);
    if (code == ifxio::Cancelled) {
        conn.CheckInfResult(code);
        message += FillText(UserText(conn, 62612), std::to_string(stats.rows)) + "\n";
    }
    conn.m_break = false;
    return code;
}

int TIfxUnloadRun::CheckDelimiter()
{
    if (delimiter == '\\' || delimiter == '\r' || delimiter == '\n' || delimiter == ' ' || delimiter == '\0' ||
        std::isxdigit(static_cast<unsigned char>(delimiter)))
        return Fail(ifxio::BadName, FillText(UserText(conn, 63759), std::string(1, delimiter)));
    return 0;
}

int TIfxUnloadRun::MakeStatement()
{
    if (startsWithWord(request.source, "select")) {
        // A query is run as the user wrote it: running it is the job.
        sql = request.source;
        return 0;
    }
    const std::string table = trimmed(request.source);
    std::vector<std::string> columns;
    if (!ifxnames::IsPlainName(table))
        return Fail(ifxio::BadName, TVNTInformix::ErrorText(ifxrc::UnknownOption) + ": " + table);
    if (!trimmed(request.columns).empty() && !splitNameList(request.columns, columns))
        return Fail(ifxio::BadName, TVNTInformix::ErrorText(ifxrc::UnknownOption) + ": " + request.columns);
    sql = "select " + (columns.empty() ? std::string("*") : joinedNames(columns)) + " from " + table;
    const std::string where = trimmed(request.where);
    if (!where.empty()) {
        if (!startsWithWord(where, "where"))
            sql += " where";
        sql += " " + where;
    } else if (!request.allRows && request.lastRow > request.firstRow) {
        // A last row not above the first means every row, as the settings
        // of a fresh start (first 0, last 0) and the other engine read it.
        if (request.firstRow <= 0)
            sql += " where rowid<=" + std::to_string(request.lastRow);
        else
            sql += " where rowid>=" + std::to_string(request.firstRow) +
                   " and rowid<=" + std::to_string(request.lastRow);
    }
    return 0;
}

int TIfxUnloadRun::OpenWorkFile()
{
    const std::string refused = TVNTInformix::ErrorText(ifxio::FileCreate) + " " + request.file;
    struct stat st{};
    if (::stat(request.file.c_str(), &st) == 0 && (!request.overwrite || S_ISDIR(st.st_mode)))
        return Fail(ifxio::FileCreate, refused);
    // The rows go into a new file in a folder of the unload's own beside the
    // target, which replaces it only when every row is in: a failed, cancelled
    // or killed unload leaves the old file, and no one else can put a file of
    // theirs in the place of the one written.
    folder = folderOf(request.file);
    removeLeftWorkFiles(request.file);
    work = run.Make(folder, baseNameOf(request.file) + kWorkMark) ? run.Path() + "rows" : std::string();
    out.file = work.empty() ? nullptr : CreateNewPrivateFile(work);
    if (!out.file)
        return Fail(ifxio::FileCreate, refused);
    discard = true;
    return 0;
}

int TIfxUnloadRun::OpenRows()
{
    const int sent = conn.SendCmd(sql, message);
    if (sent != 0 && sent != 1 && sent != rc::NoMoreRows)
        return sent;
    if (!conn.m_descriptor) {
        conn.CloseI();
        return Fail(ifxrc::NoResultSet, TVNTInformix::ErrorText(ifxrc::NoResultSet));
    }
    count = conn.m_descriptor->sqld;
    stats.columns = count;
    if (request.header) {
        for (int i = 0; i < count; ++i) {
            const char *name = conn.m_descriptor->sqlvar[i].sqlname;
            ifxunl::AppendField(buffer, name ? name : "", false, delimiter);
        }
        ifxunl::EndRecord(buffer);
    }
    return 0;
}

int TIfxUnloadRun::WriteRows()
{
    int code = 0;
    while (code == 0) {
        if (conn.m_break || (request.stop && request.stop->load()))
            return ifxio::Cancelled;
        const int fetched = conn.FetchNextI(FETCH_NEXT, 0, !current);
        current = true;
        if (fetched == ifxrc::NoResultSet)
            break;
        if (fetched != 0) {
            message += conn.m_lastError + "\n";
            return fetched;
        }
        code = WriteRow();
        if (code != 0)
            break;
        ifxunl::EndRecord(buffer);
        ++stats.rows;
        if (stats.rows % kBlock == 0)
            code = WriteBlock();
    }
    return code;
}

int TIfxUnloadRun::WriteBlock()
{
    if (!out.Write(buffer))
        return Fail(ifxio::FileWrite, TVNTInformix::ErrorText(ifxio::FileWrite) + out.Where(request.file));
    buffer.clear();
    if (request.progress) {
        current = false;
        if (!request.progress(stats.rows))
            return ifxio::Cancelled;
    }
    return 0;
}

int TIfxUnloadRun::WriteRow()
{
    int code = 0;
    for (int i = 0; i < count && code == 0; ++i) {
        const sqlvar_struct &var = conn.m_descriptor->sqlvar[i];
        if (var.sqlind && *var.sqlind == -1)
            buffer += delimiter;
        else if (var.sqlxid == ifxtypes::XidBlob || var.sqlxid == ifxtypes::XidClob)
            code = WriteLob(i, var);
        else
            code = WriteValue(i, var);
    }
    return code;
}

// The value goes into the column's side file; the field holds where.
int TIfxUnloadRun::WriteLob(int column, const sqlvar_struct &var)
{
    conn.MakeCurrent();
    TSideFile &side = sides[column];
    if (!side.out.file) {
        char number[17] = {0};
        conn.m_api->ifx_lo_filename(reinterpret_cast<ifx_lo_t *>(var.sqldata), "????????????????", number, 16);
        if (!createSideFile(folder, var.sqlxid == ifxtypes::XidBlob ? "blob" : "clob",
                            std::strtoull(number, nullptr, 16), side))
            return Fail(ifxio::FileCreate, TVNTInformix::ErrorText(ifxio::FileCreate) + " " + folder);
    }
    ifxunl::TLobRef ref;
    ref.offset = side.size;
    ref.file = side.name;
    int code = conn.CopySmartBlob(var, side.out.file, ref.length);
    if (code == ifxio::FileWrite) {
        side.out.Fail(errno);
        code = Fail(code, TVNTInformix::ErrorText(code) + side.out.Where(folder + side.name));
    } else if (code != 0) {
        message += conn.m_lastError + "\n";
    }
    side.size += ref.length;
    ifxunl::AppendPlain(buffer, ifxunl::LobRefText(ref), delimiter);
    return code;
}

int TIfxUnloadRun::WriteValue(int column, const sqlvar_struct &var)
{
    const char *data = var.sqldata;
    const auto base = static_cast<TIfxType>(var.sqltype & 0xFF);
    if (var.sqlxid == 0 && data &&
        (base == TIfxType::Char || base == TIfxType::NChar || base == TIfxType::VarChar ||
         base == TIfxType::NVarChar)) {
        // Texts straight from the fetch buffer; CHAR without its padding.
        const std::int64_t length = conn.m_columnLengths[std::size_t(column)];
        std::string_view text(data, strnlen(data, std::size_t(std::max<std::int64_t>(0, length))));
        if (base == TIfxType::Char || base == TIfxType::NChar) {
            const std::size_t last = text.find_last_not_of(' ');
            text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
        }
        ifxunl::AppendField(buffer, text, false, delimiter);
        return 0;
    }
    char number[32];
    switch (base) {
    case TIfxType::SmallInt:
    case TIfxType::Integer:
    case TIfxType::Serial: {
        std::int32_t v = 0;
        if ((var.sqltype & 0xFF) == int(TIfxType::SmallInt)) {
            std::int16_t small = 0;
            std::memcpy(&small, data, sizeof small);
            v = small;
        } else {
            std::memcpy(&v, data, sizeof v);
        }
        const auto r = std::to_chars(number, number + sizeof number, v);
        ifxunl::AppendPlain(buffer, std::string_view(number, std::size_t(r.ptr - number)), delimiter);
        return 0;
    }
    case TIfxType::Byte:
    case TIfxType::Text: {
        const auto *loc = reinterpret_cast<const loc_t *>(data);
        if (loc->loc_indicator == -1 || !loc->loc_buffer) {
            buffer += delimiter;
            return 0;
        }
        // An empty value is "\ " as an empty text is, apart from NULL.
        const std::size_t size = std::size_t(std::max(0, loc->loc_size));
        ifxunl::AppendField(buffer, ifxunl::HexEncode(std::string_view(loc->loc_buffer, size)), false, delimiter);
        return 0;
    }
    case TIfxType::Date: {
        std::int32_t day = 0;
        std::memcpy(&day, data, sizeof day);
        ifxunl::AppendPlain(buffer, ifxunl::DateText(day), delimiter);
        return 0;
    }
    case TIfxType::Float: {
        double d = 0;
        std::memcpy(&d, data, sizeof d);
        ifxunl::AppendPlain(buffer, ifxunl::FloatText(d, false), delimiter);
        return 0;
    }
    case TIfxType::SmallFloat: {
        float f = 0;
        std::memcpy(&f, data, sizeof f);
        ifxunl::AppendPlain(buffer, ifxunl::FloatText(f, true), delimiter);
        return 0;
    }
    case TIfxType::Decimal:
    case TIfxType::Money:
        conn.DecimalTextInto(var, '.', decimal);
        ifxunl::AppendPlain(buffer, decimal, delimiter);
        return 0;
    case TIfxType::DateTime: return WriteDateTime(var);
    case TIfxType::Boolean: ifxunl::AppendPlain(buffer, data[0] ? "t" : "f", delimiter); return 0;
    default: return WriteOther(column, var);
    }
}

// ANSI form with the fraction after a point.
int TIfxUnloadRun::WriteDateTime(const sqlvar_struct &var)
{
    std::string format;
    DateTimeFormat(var.sqllen, format);
    dtime_t value;
    std::memcpy(&value, var.sqldata, sizeof value);
    char text[128] = {0};
    if (conn.m_api->dttofmtasc(&value, text, 127, format.c_str()) != 0)
        return Fail(-1, FillText(UserText(conn, 63803), std::to_string(stats.rows + 1)));
    ifxunl::AppendPlain(buffer, text, delimiter);
    return 0;
}

// The types without a form of their own here, as the connection's reader gives them.
int TIfxUnloadRun::WriteOther(int column, const sqlvar_struct &var)
{
    if (var.sqlxid == ifxtypes::XidBoolean) {
        ifxunl::AppendPlain(buffer, var.sqldata && var.sqldata[0] ? "t" : "f", delimiter);
        return 0;
    }
    bool null = false;
    std::string text;
    try {
        text = conn.FieldVal(var, static_cast<int>(conn.m_columnLengths[std::size_t(column)]), null, nullptr, false);
    } catch (const std::exception &e) {
        return Fail(-1, std::string("row ") + std::to_string(stats.rows + 1) + ": " + e.what());
    }
    // INTERVAL texts come right-aligned.
    if (static_cast<TIfxType>(var.sqltype & 0xFF) == TIfxType::Interval)
        text.erase(0, text.find_first_not_of(' ') == std::string::npos ? 0 : text.find_first_not_of(' '));
    ifxunl::AppendField(buffer, text, null, delimiter);
    return 0;
}

// The cursor closed and the last block and the side files written.
int TIfxUnloadRun::CloseRows(int code)
{
    // Closing the cursor clears the last error; a failure of the rows stays the one reported.
    const std::string failure = code != 0 ? conn.m_lastError : std::string();
    conn.CloseI();
    conn.MakeDormant();
    if (code != 0)
        conn.m_lastError = failure;
    if (code == 0 && !out.Write(buffer))
        code = Fail(ifxio::FileWrite, TVNTInformix::ErrorText(ifxio::FileWrite) + out.Where(request.file));
    for (auto &[column, side] : sides)
        if (!side.out.Close() && code == 0)
            code = Fail(ifxio::FileWrite,
                        TVNTInformix::ErrorText(ifxio::FileWrite) + side.out.Where(folder + side.name));
    return code;
}

// The work file, on the disk whole, takes the target's place.
int TIfxUnloadRun::PutInPlace(int code)
{
    if (code == 0 && (std::fflush(out.file) != 0 || ::fsync(::fileno(out.file)) != 0))
        out.Fail(errno);
    // Held past the close: the work name is checked against the file written,
    // whose place on the disk no other file can take while it is open.
    const int held = code == 0 && !out.failed ? ::dup(::fileno(out.file)) : -1;
    if (!out.Close() && code == 0)
        code = Fail(ifxio::FileWrite, TVNTInformix::ErrorText(ifxio::FileWrite) + out.Where(request.file));
    stats.bytes = out.bytes;
    stats.crc = out.crc;
    if (code == 0) {
        if (!IsOpenFileAt(held, work) || std::rename(work.c_str(), request.file.c_str()) != 0)
            code = Fail(ifxio::FileCreate, TVNTInformix::ErrorText(ifxio::FileCreate) + " " + request.file);
        else
            discard = false;
    }
    if (held >= 0)
        ::close(held);
    return code;
}

int TVNTInformix::UnloadToFile(const TIfxUnloadRequest &request, TIfxTableStats &stats, std::string &message)
{
    stats = TIfxTableStats();
    m_break = false;
    TIfxUnloadRun run(*this, request, stats, message);
    return run.Run();
}

// ---------------------------------------------------------------------------
// Load

namespace tableio {

// One column of the load target and the host variable of its values.
struct TLoadColumn {
    std::string name;
    int sqltype = 0;   // base type of the column
    int qualifier = 0; // sqllen of the column (DATETIME / INTERVAL qualifier)
    int xid = 0;
    std::vector<char> buffer;
    std::int16_t indicator = 0;
    loc_t loc{};
    std::unique_ptr<QTemporaryFile> lobFile; // BLOB / CLOB: the value handed to FILETOBLOB
    std::string lobPath;
};

// Side files of a load, opened once each and read at offsets.
class TSideFiles {
public:
    explicit TSideFiles(std::string folder) : m_folder(std::move(folder)) {}
    ~TSideFiles()
    {
        for (auto &[name, file] : m_files)
            if (file)
                std::fclose(file);
    }
    bool Read(const ifxunl::TLobRef &ref, std::string &bytes, std::string &error)
    {
        std::FILE *&file = m_files[ref.file];
        if (!file)
            file = std::fopen((m_folder + ref.file).c_str(), "rb");
        if (!file) {
            error = FillText(ProgramText(63780), ref.file);
            return false;
        }
        if (ref.length > (std::uint64_t(1) << 31)) {
            error = FillText(ProgramText(63781), ref.file);
            return false;
        }
        bytes.resize(static_cast<std::size_t>(ref.length));
        if (::fseeko(file, static_cast<off_t>(ref.offset), SEEK_SET) != 0 ||
            std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            error = FillText(FillText(ProgramText(63782), ref.file), std::to_string(ref.offset + ref.length));
            return false;
        }
        return true;
    }

private:
    std::string m_folder;
    std::map<std::string, std::FILE *> m_files;
};

} // namespace tableio

namespace {

using tableio::TLoadColumn;
using tableio::TSideFiles;

bool isLob(const TLoadColumn &c) { return c.xid == ifxtypes::XidBlob || c.xid == ifxtypes::XidClob; }

} // namespace

int TVNTInformix::DescribeColumns(const std::string &table, const std::vector<std::string> &names,
                                  std::vector<std::string> &outNames, std::vector<sqlvar_struct> &vars,
                                  std::string &message)
{
    const std::string text = "select " + (names.empty() ? std::string("*") : joinedNames(names)) + " from " + table;
    const std::string name = ifxnames::Next(ifxnames::Counter::Statement);
    MakeCurrent();
    DoLog("PREPARE: " + name + " " + text);
    ifx_statement_t *statement = m_api->sqli_prep(1, name.c_str(), text.c_str(), nullptr, nullptr, -1, nullptr, nullptr);
    int code = CheckInfResult();
    if (code < 0 || !statement) {
        message += m_lastError + "\n";
        if (statement)
            m_api->sqli_curs_free(1, statement);
        return code < 0 ? code : -1;
    }
    ifx_sqlda_t *description = nullptr;
    code = CheckInfResult(m_api->sqli_describe_stmt(1, statement, &description, nullptr));
    if (code >= 0 && description) {
        code = 0;
        for (int i = 0; i < description->sqld; ++i) {
            const sqlvar_struct &v = description->sqlvar[i];
            outNames.emplace_back(v.sqlname ? v.sqlname : "");
            sqlvar_struct copy{};
            copy.sqltype = v.sqltype;
            copy.sqllen = v.sqllen;
            copy.sqlxid = v.sqlxid;
            vars.push_back(copy);
        }
    } else {
        message += m_lastError + "\n";
    }
    if (description)
        m_api->SqlFreeMem(description, SQLDA_FREE);
    m_api->sqli_curs_free(1, statement);
    return code;
}

// A load as a run of steps: the request checked, the target's columns
// described, a transaction begun, the records read, their values bound and
// inserted, and the transaction ended. Without a transaction to roll back the
// file is read twice: checked whole first, then inserted.
struct TIfxLoadRun {
    TIfxLoadRun(TVNTInformix &c, const TIfxLoadRequest &r, TIfxTableStats &s, std::string &m)
        : conn(c), request(r), stats(s), message(m), reader(r.delimiter), sides(folderOf(r.file))
    {
    }

    int Run();
    int CheckRequest();
    int LoadIntoCopy();
    int DescribeTarget();
    int SkipLines();
    int Begin();
    int CheckLobCount();
    // A source that cannot be read twice (a pipe, a device) goes whole into a
    // work file of the run's own, which both readings then read.
    int TakeSource();
    int StartInserting(bool checked);
    int ReadRecords(bool inserting);
    // The second reading: each block of records as the check read it, or nothing of it.
    int InsertChecked();
    // The load is one transaction of its own; else the file is read twice.
    bool OwnsTransaction() const { return request.ownTransaction && conn.m_hasLog && !conn.m_inTransaction; }
    bool AskedToStop() const { return conn.m_break || (request.stop && request.stop->load()); }
    int ReadFailure();
    int CheckRecordCount(std::int64_t records);
    int BindRecord();
    int BindValue(std::size_t column);
    int BindLob(std::size_t column);
    int BindNumber(std::size_t column);
    int BindTime(std::size_t column);
    int BindBytes(std::size_t column);
    int InsertRecord();
    // The INSERT for the large-object columns that are NULL in a record (bit i
    // of `nulls` for the i-th such column): those get NULL, the others
    // FILETOBLOB / FILETOCLOB of a host variable.
    std::string InsertText(std::uint64_t nulls) const;
    // Prepared once per pattern of NULL large objects.
    int Prepared(std::uint64_t nulls, ifx_statement_t *&statement);
    int Finish(int code);
    int EndTransaction(int code);

    int Fail(int code, const std::string &text) { return conn.IoFailure(code, text, message); }
    // The file and the line of the record read last, as a message begins with them.
    std::string Line() const
    {
        return request.file + ": " + FillText(UserText(conn, 63764), std::to_string(record.line));
    }
    // A value of the file its column cannot take.
    int Bad(std::size_t column, const std::string &why)
    {
        return Fail(ifxio::BadFile, Line() + ": " + FillText(UserText(conn, 63765), columns[column].name) + ": " + why);
    }
    template <class T> void Put(std::size_t column, T value, int type)
    {
        TLoadColumn &c = columns[column];
        c.buffer.resize(sizeof value);
        std::memcpy(c.buffer.data(), &value, sizeof value);
        vars[column].sqltype = static_cast<std::int16_t>(type);
        vars[column].sqllen = static_cast<std::int32_t>(sizeof value);
        vars[column].sqldata = c.buffer.data();
    }
    void PutText(std::size_t column, const std::string &text);

    TVNTInformix &conn;
    const TIfxLoadRequest &request;
    TIfxTableStats &stats;
    std::string &message;
    std::string table;
    std::vector<std::string> listed;
    ifxunl::TReader reader;
    ifxunl::TRecord record;
    TRunFolder run;
    // What the check read: records per block and the digest of the block's bytes.
    struct TBlock {
        std::int64_t records = 0;
        std::uint64_t digest = 0;
    };
    std::vector<TBlock> blocks;
    bool ended = false; // the file ended in the lines to skip
    std::vector<TLoadColumn> columns;
    std::string head; // "insert into <table> (<columns>) values ("
    bool transaction = false;
    std::map<std::uint64_t, ifx_statement_t *> statements;
    std::vector<sqlvar_struct> vars, bound;
    sqlda in{};
    TSideFiles sides;
    std::string bytes, error;
};

int TIfxLoadRun::Run()
{
    int code = CheckRequest();
    if (code != 0)
        return code;
    // The copy's load opens the file: a pipe is read by one reader only.
    if (request.clearFirst && !conn.m_hasLog)
        return LoadIntoCopy();
    if (!reader.Open(request.file, [this] { return AskedToStop(); }))
        return Fail(ifxio::FileOpen, TVNTInformix::ErrorText(ifxio::FileOpen) + " " + request.file);
    if (!OwnsTransaction() && !reader.Rereadable() && (code = TakeSource()) != 0)
        return code;
    code = DescribeTarget();
    if (code == 0)
        code = SkipLines();
    if (code == 0 && !ended)
        code = Begin();
    if (code != 0 || ended)
        return code;
    code = CheckLobCount();
    // Without a transaction to roll back, the whole file is checked before the
    // table is touched: a malformed file then changes nothing either.
    const bool checkFirst = !transaction;
    if (code == 0 && checkFirst)
        code = ReadRecords(false);
    if (code == 0 && checkFirst && request.checked) {
        std::int64_t records = 0;
        for (const TBlock &b : blocks)
            records += b.records;
        if (!request.checked(records))
            code = ifxio::Cancelled;
    }
    if (code == 0)
        code = StartInserting(checkFirst);
    if (code == 0)
        code = checkFirst ? InsertChecked() : ReadRecords(true);
    return Finish(code);
}

int TIfxLoadRun::TakeSource()
{
    if (!run.Make(PrivateTempDir(), "vntload"))
        return Fail(ifxio::FileCreate, TVNTInformix::ErrorText(ifxio::FileCreate) + " " + PrivateTempDir());
    const std::string copy = run.Path() + "source.unl";
    if (!reader.CopyRest(copy))
        return reader.Cancelled() ? ifxio::Cancelled : Fail(ifxio::FileOpen, request.file + ": " + reader.Error());
    if (!reader.Open(copy, [this] { return AskedToStop(); }))
        return Fail(ifxio::FileOpen, TVNTInformix::ErrorText(ifxio::FileOpen) + " " + copy);
    return 0;
}

int TIfxLoadRun::ReadFailure()
{
    if (reader.Cancelled())
        return ifxio::Cancelled;
    return Fail(ifxio::BadFile, request.file + ": " + reader.Error());
}

int TIfxLoadRun::CheckRequest()
{
    if (conn.m_connName.empty() || !conn.m_api)
        return Fail(ifxrc::NotConnected, TVNTInformix::ErrorText(ifxrc::NotConnected));
    table = trimmed(request.table);
    if (!ifxnames::IsPlainName(table))
        return Fail(ifxio::BadName, TVNTInformix::ErrorText(ifxrc::UnknownOption) + ": " + table);
    if (!trimmed(request.columns).empty() && !splitNameList(request.columns, listed))
        return Fail(ifxio::BadName, TVNTInformix::ErrorText(ifxrc::UnknownOption) + ": " + request.columns);
    return 0;
}

// Without a log nothing takes back a delete whose load then fails: the file
// goes into a copy with the table's keys and checks first.
int TIfxLoadRun::LoadIntoCopy()
{
    TIfxLoadRequest copy = request;
    copy.clearFirst = false;
    copy.intoCopy = true;
    const int code = conn.LoadReplacingServer(
        table, trimmed(request.columns),
        [&](const std::string &scratch) {
            copy.table = scratch;
            return conn.LoadFromFile(copy, stats, message);
        },
        message);
    // The copy's rows went with the copy.
    if (code != 0)
        stats.rows = 0;
    return code;
}

// The columns in the order of the list (or of the table), with their types.
int TIfxLoadRun::DescribeTarget()
{
    std::vector<std::string> names;
    std::vector<sqlvar_struct> described;
    const int code = conn.DescribeColumns(table, listed, names, described, message);
    conn.MakeDormant();
    if (code != 0)
        return code;
    stats.columns = static_cast<int>(names.size());
    if (request.expectColumns >= 0 && request.expectColumns != stats.columns)
        return Fail(ifxio::BadFile,
                    FillText(FillText(FillText(UserText(conn, 63760), table), std::to_string(stats.columns)),
                             std::to_string(request.expectColumns)));
    columns.resize(names.size());
    vars.resize(names.size());
    head = "insert into " + table + " (";
    for (std::size_t i = 0; i < names.size(); ++i) {
        TLoadColumn &c = columns[i];
        c.name = names[i];
        c.sqltype = described[i].sqltype & 0xFF;
        c.qualifier = described[i].sqllen;
        c.xid = described[i].sqlxid;
        head += (i ? "," : "") + c.name;
        if (isLob(c)) {
            c.lobFile = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/vntloadXXXXXX");
            if (!c.lobFile->open())
                return Fail(ifxio::FileCreate,
                            TVNTInformix::ErrorText(ifxio::FileCreate) + " " + QDir::tempPath().toStdString());
            c.lobPath = c.lobFile->fileName().toStdString();
        }
    }
    head += ") values (";
    return 0;
}

// Records to skip (a header line); a file that ends in them loads nothing.
int TIfxLoadRun::SkipLines()
{
    for (int i = 0; i < request.skipLines; ++i) {
        const auto r = reader.Next(record);
        if (r == ifxunl::TReader::Result::End) {
            ended = true;
            return 0;
        }
        if (r == ifxunl::TReader::Result::Error)
            return ReadFailure();
    }
    return 0;
}

int TIfxLoadRun::Begin()
{
    transaction = OwnsTransaction();
    if (!transaction)
        return 0;
    const int code = conn.StartTransaction(message);
    if (code != 0) {
        message += conn.m_lastError + "\n";
        return code;
    }
    // Constraints, triggers and indexes stay on: a load with them off would skip
    // the INSERT triggers and let duplicate keys in.
    std::string ignored;
    conn.ExecuteDirect("LOCK TABLE " + table + " IN EXCLUSIVE MODE", ignored);
    return 0;
}

int TIfxLoadRun::CheckLobCount()
{
    std::size_t lobCount = 0;
    for (const TLoadColumn &c : columns)
        lobCount += isLob(c);
    if (lobCount > 63)
        return Fail(ifxio::BadName, FillText(UserText(conn, 63761), table));
    return 0;
}

// The file read again after its check (the very file read, unchanged since),
// the table emptied where asked, and the INSERT without NULL large objects
// prepared.
int TIfxLoadRun::StartInserting(bool checked)
{
    if (checked) {
        if (!reader.Rewind())
            return Fail(ifxio::BadFile, request.file + ": " + reader.Error());
        for (int i = 0; i < request.skipLines; ++i)
            if (reader.Next(record) == ifxunl::TReader::Result::Error)
                return ReadFailure();
    }
    if (request.clearFirst) {
        const int cleared = conn.ExecuteDirect("delete from " + table, message);
        if (cleared != 0 && cleared != 1 && cleared != rc::NoMoreRows)
            return cleared;
    }
    ifx_statement_t *statement = nullptr;
    return Prepared(0, statement);
}

int TIfxLoadRun::ReadRecords(bool inserting)
{
    // The check notes its records in blocks, whose bytes the second reading
    // must find again before it inserts them.
    constexpr std::int64_t kBlockRecords = 1000;
    constexpr std::uint64_t kBlockBytes = 4u << 20;
    reader.TakeDigest();
    std::uint64_t blockStart = reader.Consumed();
    TBlock block;
    std::int64_t records = 0;
    int code = 0;
    while (code == 0) {
        if (AskedToStop())
            return ifxio::Cancelled;
        const auto r = reader.Next(record);
        if (r == ifxunl::TReader::Result::End)
            break;
        if (r == ifxunl::TReader::Result::Error)
            return ReadFailure();
        if (record.fields.size() != columns.size())
            return Fail(ifxio::BadFile,
                        Line() + ": " +
                            FillText(FillText(UserText(conn, 63766), std::to_string(record.fields.size())),
                                     std::to_string(columns.size())));
        code = BindRecord();
        if (code != 0)
            return code;
        ++records;
        if (inserting) {
            code = InsertRecord();
        } else if (++block.records == kBlockRecords || reader.Consumed() - blockStart >= kBlockBytes) {
            block.digest = reader.TakeDigest();
            blocks.push_back(block);
            block = TBlock();
            blockStart = reader.Consumed();
        }
    }
    if (code == 0 && !inserting) {
        block.digest = reader.TakeDigest();
        blocks.push_back(block);
    }
    return code != 0 ? code : CheckRecordCount(records);
}

int TIfxLoadRun::InsertChecked()
{
    reader.TakeDigest();
    std::vector<ifxunl::TRecord> pending;
    bool atEnd = false;
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        pending.clear();
        while (static_cast<std::int64_t>(pending.size()) < blocks[b].records) {
            if (AskedToStop())
                return ifxio::Cancelled;
            const auto r = reader.Next(record);
            if (r == ifxunl::TReader::Result::Error)
                return ReadFailure();
            if (r == ifxunl::TReader::Result::End) {
                atEnd = true;
                break;
            }
            pending.push_back(std::move(record));
        }
        // The last block ends where the file ends: what stands behind it is read too.
        if (!atEnd && b + 1 == blocks.size()) {
            const auto r = reader.Next(record);
            if (r == ifxunl::TReader::Result::Error)
                return ReadFailure();
            atEnd = r == ifxunl::TReader::Result::End;
        }
        const bool last = b + 1 == blocks.size();
        if (static_cast<std::int64_t>(pending.size()) != blocks[b].records || (last && !atEnd) ||
            reader.TakeDigest() != blocks[b].digest)
            return Fail(ifxio::BadFile, request.file + ": " + ProgramText(70502));
        for (ifxunl::TRecord &r : pending) {
            record = std::move(r);
            if (const int code = BindRecord(); code != 0)
                return code;
            if (const int code = InsertRecord(); code != 0)
                return code;
        }
    }
    return 0;
}

// A file with other rows than its backup recorded is cut or not the
// backup's: nothing of it stays.
int TIfxLoadRun::CheckRecordCount(std::int64_t records)
{
    if (request.expectRows < 0 || records == request.expectRows)
        return 0;
    return Fail(ifxio::BadFile,
                FillText(FillText(FillText(UserText(conn, 63762), request.file), std::to_string(records)),
                         std::to_string(request.expectRows)));
}

// Each value into the host variable of its column.
int TIfxLoadRun::BindRecord()
{
    int code = 0;
    for (std::size_t i = 0; i < columns.size() && code == 0; ++i) {
        vars[i] = sqlvar_struct{};
        vars[i].sqlind = &columns[i].indicator;
        columns[i].indicator = 0;
        if (record.nulls[i]) {
            columns[i].indicator = -1;
            vars[i].sqltype = CCHARTYPE;
            continue;
        }
        code = BindValue(i);
    }
    return code;
}

void TIfxLoadRun::PutText(std::size_t column, const std::string &text)
{
    TLoadColumn &c = columns[column];
    c.buffer.assign(text.begin(), text.end());
    c.buffer.push_back('\0');
    vars[column].sqltype = CCHARTYPE;
    vars[column].sqllen = static_cast<std::int32_t>(c.buffer.size());
    vars[column].sqldata = c.buffer.data();
}

int TIfxLoadRun::BindValue(std::size_t column)
{
    const TLoadColumn &c = columns[column];
    const std::string &field = record.fields[column];
    if (isLob(c))
        return BindLob(column);
    if (c.xid == ifxtypes::XidBoolean || c.sqltype == int(TIfxType::Boolean)) {
        if (field != "t" && field != "f" && field != "1" && field != "0" && field != "T" && field != "F")
            return Bad(column, FillText(UserText(conn, 63767), field));
        Put(column, static_cast<char>(field == "t" || field == "T" || field == "1"), SQLBOOL);
        vars[column].sqlxid = ifxtypes::XidBoolean;
        return 0;
    }
    if (c.xid == ifxtypes::XidLVarChar) {
        PutText(column, field);
        return 0;
    }
    switch (static_cast<TIfxType>(c.sqltype)) {
    case TIfxType::SmallInt:
    case TIfxType::Integer:
    case TIfxType::Serial:
    case TIfxType::Int8:
    case TIfxType::Serial8:
    case TIfxType::BigInt:
    case TIfxType::BigSerial:
    case TIfxType::Float:
    case TIfxType::SmallFloat:
    case TIfxType::Decimal:
    case TIfxType::Money: return BindNumber(column);
    case TIfxType::Date:
    case TIfxType::DateTime:
    case TIfxType::Interval: return BindTime(column);
    case TIfxType::Byte:
    case TIfxType::Text: return BindBytes(column);
    default: PutText(column, field); return 0;
    }
}

// The value from its side file into the column's temporary file, whose name
// FILETOBLOB / FILETOCLOB takes.
int TIfxLoadRun::BindLob(std::size_t column)
{
    TLoadColumn &c = columns[column];
    ifxunl::TLobRef ref;
    if (!ifxunl::ParseLobRef(record.fields[column], ref, error) || !sides.Read(ref, bytes, error))
        return Bad(column, error);
    if (!c.lobFile->resize(0) || !c.lobFile->seek(0) ||
        c.lobFile->write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !c.lobFile->flush())
        return Fail(ifxio::FileWrite, TVNTInformix::ErrorText(ifxio::FileWrite) + " " + c.lobPath);
    PutText(column, c.lobPath);
    return 0;
}

int TIfxLoadRun::BindNumber(std::size_t column)
{
    const int type = columns[column].sqltype;
    const std::string &field = record.fields[column];
    const char *end = field.data() + field.size();
    switch (static_cast<TIfxType>(type)) {
    case TIfxType::SmallInt:
    case TIfxType::Integer:
    case TIfxType::Serial: {
        std::int32_t v = 0;
        const auto res = std::from_chars(field.data(), end, v);
        if (res.ec != std::errc() || res.ptr != end || (type == int(TIfxType::SmallInt) && (v < -32767 || v > 32767)))
            return Bad(column, FillText(UserText(conn, 63768), field));
        if (type == int(TIfxType::SmallInt))
            Put(column, static_cast<std::int16_t>(v), SQLSMINT);
        else
            Put(column, v, SQLINT);
        return 0;
    }
    case TIfxType::Int8:
    case TIfxType::Serial8:
    case TIfxType::BigInt:
    case TIfxType::BigSerial: {
        std::int64_t v = 0;
        const auto res = std::from_chars(field.data(), end, v);
        if (res.ec != std::errc() || res.ptr != end)
            return Bad(column, FillText(UserText(conn, 63768), field));
        if (type == int(TIfxType::Int8) || type == int(TIfxType::Serial8))
            Put(column, ioInt8Of(v), SQLINT8);
        else
            Put(column, v, SQLINFXBIGINT);
        return 0;
    }
    case TIfxType::Float:
    case TIfxType::SmallFloat: {
        double v = 0;
        if (!ifxunl::ParseFloat(field, v))
            return Bad(column, FillText(UserText(conn, 63769), field));
        if (type == int(TIfxType::Float))
            Put(column, v, SQLFLOAT);
        else
            Put(column, static_cast<float>(v), SQLSMFLOAT);
        return 0;
    }
    default: {
        const std::string text = ifxunl::DecimalPoint(field);
        dec_t v{};
        if (conn.m_api->deccvasc(text.c_str(), static_cast<int>(text.size()), &v) != 0)
            return Bad(column, FillText(UserText(conn, 63770), field));
        Put(column, v, SQLDECIMAL);
        return 0;
    }
    }
}

int TIfxLoadRun::BindTime(std::size_t column)
{
    const TLoadColumn &c = columns[column];
    const std::string &field = record.fields[column];
    if (c.sqltype == int(TIfxType::Date)) {
        std::int32_t day = 0;
        if (!ifxunl::ParseDate(field, day))
            return Bad(column, FillText(UserText(conn, 63771), field));
        Put(column, day, SQLDATE);
    } else if (c.sqltype == int(TIfxType::DateTime)) {
        dtime_t v{};
        v.dt_qual = static_cast<std::int16_t>(c.qualifier);
        if (conn.m_api->dtcvasc(ifxunl::DecimalPoint(field).c_str(), &v) != 0)
            return Bad(column, FillText(UserText(conn, 63772), field));
        Put(column, v, SQLDTIME);
    } else {
        intrvl_t v{};
        v.in_qual = static_cast<std::int16_t>(c.qualifier);
        if (conn.m_api->incvasc(field.c_str(), &v) != 0)
            return Bad(column, FillText(UserText(conn, 63773), field));
        Put(column, v, SQLINTERVAL);
    }
    return 0;
}

// BYTE and TEXT values from their hexadecimal form into a locator in memory.
int TIfxLoadRun::BindBytes(std::size_t column)
{
    TLoadColumn &c = columns[column];
    if (!ifxunl::HexDecode(record.fields[column], bytes))
        return Bad(column, UserText(conn, 63774));
    c.buffer.assign(bytes.begin(), bytes.end());
    c.loc = loc_t{};
    c.loc.loc_loctype = LOCMEMORY;
    c.loc.loc_buffer = c.buffer.data();
    c.loc.loc_bufsize = static_cast<std::int32_t>(c.buffer.size());
    c.loc.loc_size = static_cast<std::int32_t>(c.buffer.size());
    c.loc.loc_indicator = 0;
    // An empty value has no buffer; the library takes it for NULL
    // without one, so give it a byte to point at.
    if (c.buffer.empty()) {
        c.buffer.push_back('\0');
        c.loc.loc_buffer = c.buffer.data();
    }
    vars[column].sqltype = static_cast<std::int16_t>(c.sqltype);
    vars[column].sqllen = sizeof(loc_t);
    vars[column].sqldata = reinterpret_cast<char *>(&c.loc);
    return 0;
}

int TIfxLoadRun::InsertRecord()
{
    // NULL large objects are NULL in the statement and have no host variable.
    std::uint64_t nulls = 0;
    bound.clear();
    for (std::size_t i = 0, lob = 0; i < columns.size(); ++i) {
        if (isLob(columns[i]) && record.nulls[i])
            nulls |= std::uint64_t(1) << lob;
        else
            bound.push_back(vars[i]);
        lob += isLob(columns[i]);
    }
    ifx_statement_t *statement = nullptr;
    int code = Prepared(nulls, statement);
    if (code != 0)
        return code;
    in.sqld = static_cast<std::int16_t>(bound.size());
    in.sqlvar = bound.data();
    conn.MakeCurrent();
    code = conn.CheckInfResult(
        conn.m_api->sqli_exec(1, statement, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
    if (code < 0) {
        // The server's refusal names the file and the line, as a refusal of ours does.
        conn.m_lastError = Line() + ": " + conn.m_lastError;
        message += conn.m_lastError + "\n";
        return code;
    }
    ++stats.rows;
    if (stats.rows % kBlock == 0 && request.progress && !request.progress(stats.rows))
        return ifxio::Cancelled;
    return 0;
}

std::string TIfxLoadRun::InsertText(std::uint64_t nulls) const
{
    std::string values;
    std::size_t lob = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        values += i ? "," : "";
        if (!isLob(columns[i]))
            values += "?";
        else if (nulls >> lob++ & 1)
            values += "NULL";
        else
            values += std::string(columns[i].xid == ifxtypes::XidBlob ? "FILETOBLOB" : "FILETOCLOB") + "(?,'client')";
    }
    return head + values + ")";
}

int TIfxLoadRun::Prepared(std::uint64_t nulls, ifx_statement_t *&statement)
{
    ifx_statement_t *&held = statements[nulls];
    statement = held;
    if (statement)
        return 0;
    const std::string name = ifxnames::Next(ifxnames::Counter::Statement);
    const std::string insert = InsertText(nulls);
    conn.MakeCurrent();
    conn.DoLog("PREPARE: " + name + " " + insert);
    held = conn.m_api->sqli_prep(1, name.c_str(), insert.c_str(), nullptr, nullptr, -1, nullptr, nullptr);
    int code = conn.CheckInfResult();
    if (code >= 0 && !held)
        code = -1;
    if (code < 0) {
        message += conn.m_lastError + "\n";
        if (held)
            conn.m_api->sqli_curs_free(1, held);
        held = nullptr;
        return code;
    }
    statement = held;
    return 0;
}

// The caller's last word, the statements freed, and the rows committed or
// taken back.
int TIfxLoadRun::Finish(int code)
{
    // The caller's last word (a cancel at the very end) comes before the commit.
    if (code == 0 && request.done && !request.done(stats.rows))
        code = ifxio::Cancelled;
    conn.MakeCurrent();
    for (auto &[nulls, statement] : statements)
        if (statement)
            conn.m_api->sqli_curs_free(1, statement);
    conn.MakeDormant();
    conn.DoLogPlain("LOAD: " + table + " " + std::to_string(stats.rows) + " rows");
    if (code == ifxio::Cancelled) {
        conn.CheckInfResult(code);
        message += UserText(conn, 62613) + "\n";
    }
    code = EndTransaction(code);
    conn.m_break = false;
    return code;
}

int TIfxLoadRun::EndTransaction(int code)
{
    if (!transaction) {
        if (code != 0 && stats.rows > 0 && !conn.m_inTransaction && !request.intoCopy)
            message += FillText(UserText(conn, 63763), std::to_string(stats.rows)) + "\n";
        return code;
    }
    if (code == 0) {
        code = conn.Commit();
        if (code != 0)
            message += conn.m_lastError + "\n";
        return code;
    }
    // The rollback succeeds and would leave no error text: the user is told
    // why the load failed, not that the rollback went well.
    const std::string failure = conn.m_lastError;
    const int failureCode = conn.m_lastCode, failureIsam = conn.m_lastIsam;
    std::string rollback;
    conn.Rollback(rollback);
    conn.m_lastError = failure;
    conn.m_lastCode = failureCode;
    conn.m_lastIsam = failureIsam;
    stats.rows = 0;
    return code;
}

int TVNTInformix::LoadFromFile(const TIfxLoadRequest &request, TIfxTableStats &stats, std::string &message)
{
    stats = TIfxTableStats();
    m_break = false;
    TIfxLoadRun run(*this, request, stats, message);
    return run.Run();
}

} // namespace vnt
