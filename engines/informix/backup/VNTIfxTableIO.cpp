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

// Side file of one BLOB or CLOB column of an unload.
struct TSideFile {
    TOutFile out;
    std::string name;
    std::uint64_t size = 0;
};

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

int TVNTInformix::UnloadToFile(const TIfxUnloadRequest &request, TIfxTableStats &stats, std::string &message)
{
    stats = TIfxTableStats();
    m_break = false;
    const char delimiter = request.delimiter;
    if (delimiter == '\\' || delimiter == '\r' || delimiter == '\n' || delimiter == ' ' || delimiter == '\0' ||
        std::isxdigit(static_cast<unsigned char>(delimiter)))
        return IoFailure(ifxio::BadName, FillText(UserText(*this, 63759), std::string(1, delimiter)), message);
    std::string sql;
    if (startsWithWord(request.source, "select")) {
        // A query is run as the user wrote it: running it is the job.
        sql = request.source;
    } else {
        const std::string table = trimmed(request.source);
        std::vector<std::string> columns;
        if (!ifxnames::IsPlainName(table))
            return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + table, message);
        if (!trimmed(request.columns).empty() && !splitNameList(request.columns, columns))
            return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + request.columns, message);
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
    }

    struct stat st{};
    if (::stat(request.file.c_str(), &st) == 0 && (!request.overwrite || S_ISDIR(st.st_mode)))
        return IoFailure(ifxio::FileCreate, ErrorText(ifxio::FileCreate) + " " + request.file, message);
    // The rows go into a new file in a folder of the unload's own beside the
    // target, which replaces it only when every row is in: a failed, cancelled
    // or killed unload leaves the old file, and no one else can put a file of
    // theirs in the place of the one written.
    const std::string folder = folderOf(request.file);
    removeLeftWorkFiles(request.file);
    TRunFolder run;
    const std::string work = run.Make(folder, baseNameOf(request.file) + kWorkMark) ? run.Path() + "rows" : std::string();
    TOutFile out;
    out.file = work.empty() ? nullptr : CreateNewPrivateFile(work);
    if (!out.file)
        return IoFailure(ifxio::FileCreate, ErrorText(ifxio::FileCreate) + " " + request.file, message);
    std::map<int, TSideFile> sides;
    struct TDiscard {
        TOutFile &out;
        std::map<int, TSideFile> &sides;
        const std::string &work, &folder;
        bool keep = false;
        ~TDiscard()
        {
            if (keep)
                return;
            out.Close();
            std::remove(work.c_str());
            for (auto &[column, side] : sides) {
                side.out.Close();
                if (!side.name.empty())
                    std::remove((folder + side.name).c_str());
            }
        }
    } discard{out, sides, work, folder};

    int code = SendCmd(sql, message);
    if (code != 0 && code != 1 && code != rc::NoMoreRows)
        return code;
    if (!m_descriptor) {
        CloseI();
        return IoFailure(ifxrc::NoResultSet, ErrorText(ifxrc::NoResultSet), message);
    }
    const int count = m_descriptor->sqld;
    stats.columns = count;
    std::string buffer;
    if (request.header) {
        for (int i = 0; i < count; ++i)
            ifxunl::AppendField(buffer, m_descriptor->sqlvar[i].sqlname ? m_descriptor->sqlvar[i].sqlname : "", false,
                                delimiter);
        ifxunl::EndRecord(buffer);
    }
    code = 0;
    // The connection is made current for the first row and again after the
    // progress callback, which may use another one: a test per row is a
    // visible share of an unload's time.
    bool current = false;
    // One buffer for every decimal: a fresh text per value costs an allocation.
    std::string decimal;
    while (code == 0) {
        if (m_break || (request.stop && request.stop->load())) {
            code = ifxio::Cancelled;
            break;
        }
        const int fetched = FetchNextI(FETCH_NEXT, 0, !current);
        current = true;
        if (fetched == ifxrc::NoResultSet)
            break;
        if (fetched != 0) {
            code = fetched;
            message += m_lastError + "\n";
            break;
        }
        for (int i = 0; i < count && code == 0; ++i) {
            const sqlvar_struct &var = m_descriptor->sqlvar[i];
            const bool isNull = var.sqlind && *var.sqlind == -1;
            if (var.sqlxid == ifxtypes::XidBlob || var.sqlxid == ifxtypes::XidClob) {
                if (isNull) {
                    buffer += delimiter;
                    continue;
                }
                MakeCurrent();
                TSideFile &side = sides[i];
                if (!side.out.file) {
                    char number[17] = {0};
                    m_api->ifx_lo_filename(reinterpret_cast<ifx_lo_t *>(var.sqldata), "????????????????", number, 16);
                    if (!createSideFile(folder, var.sqlxid == ifxtypes::XidBlob ? "blob" : "clob",
                                        std::strtoull(number, nullptr, 16), side)) {
                        code = IoFailure(ifxio::FileCreate, ErrorText(ifxio::FileCreate) + " " + folder, message);
                        break;
                    }
                }
                ifxunl::TLobRef ref;
                ref.offset = side.size;
                ref.file = side.name;
                code = CopySmartBlob(var, side.out.file, ref.length);
                if (code == ifxio::FileWrite) {
                    side.out.Fail(errno);
                    code = IoFailure(code, ErrorText(code) + side.out.Where(folder + side.name), message);
                } else if (code != 0) {
                    message += m_lastError + "\n";
                }
                side.size += ref.length;
                ifxunl::AppendPlain(buffer, ifxunl::LobRefText(ref), delimiter);
                continue;
            }
            if (isNull) {
                buffer += delimiter;
                continue;
            }
            const char *data = var.sqldata;
            const auto base = static_cast<TIfxType>(var.sqltype & 0xFF);
            if (var.sqlxid == 0 && data &&
                (base == TIfxType::Char || base == TIfxType::NChar || base == TIfxType::VarChar ||
                 base == TIfxType::NVarChar)) {
                // Texts straight from the fetch buffer; CHAR without its padding.
                std::string_view text(
                    data, strnlen(data, std::size_t(std::max<std::int64_t>(0, m_columnLengths[std::size_t(i)]))));
                if (base == TIfxType::Char || base == TIfxType::NChar) {
                    const std::size_t last = text.find_last_not_of(' ');
                    text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
                }
                ifxunl::AppendField(buffer, text, false, delimiter);
                continue;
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
                break;
            }
            case TIfxType::Byte:
            case TIfxType::Text: {
                const auto *loc = reinterpret_cast<const loc_t *>(data);
                if (loc->loc_indicator == -1 || !loc->loc_buffer) {
                    buffer += delimiter;
                    break;
                }
                // An empty value is "\ " as an empty text is, apart from NULL.
                ifxunl::AppendField(
                    buffer, ifxunl::HexEncode(std::string_view(loc->loc_buffer, std::size_t(std::max(0, loc->loc_size)))),
                    false, delimiter);
                break;
            }
            case TIfxType::Date: {
                std::int32_t day = 0;
                std::memcpy(&day, data, sizeof day);
                ifxunl::AppendPlain(buffer, ifxunl::DateText(day), delimiter);
                break;
            }
            case TIfxType::Float: {
                double d = 0;
                std::memcpy(&d, data, sizeof d);
                ifxunl::AppendPlain(buffer, ifxunl::FloatText(d, false), delimiter);
                break;
            }
            case TIfxType::SmallFloat: {
                float f = 0;
                std::memcpy(&f, data, sizeof f);
                ifxunl::AppendPlain(buffer, ifxunl::FloatText(f, true), delimiter);
                break;
            }
            case TIfxType::Decimal:
            case TIfxType::Money: {
                DecimalTextInto(var, '.', decimal);
                ifxunl::AppendPlain(buffer, decimal, delimiter);
                break;
            }
            case TIfxType::DateTime: {
                // ANSI form with the fraction after a point.
                std::string format;
                DateTimeFormat(var.sqllen, format);
                dtime_t value;
                std::memcpy(&value, data, sizeof value);
                char text[128] = {0};
                if (m_api->dttofmtasc(&value, text, 127, format.c_str()) != 0) {
                    code = IoFailure(-1, FillText(UserText(*this, 63803), std::to_string(stats.rows + 1)),
                                     message);
                    break;
                }
                ifxunl::AppendPlain(buffer, text, delimiter);
                break;
            }
            case TIfxType::Boolean: ifxunl::AppendPlain(buffer, data[0] ? "t" : "f", delimiter); break;
            default: {
                if (var.sqlxid == ifxtypes::XidBoolean) {
                    ifxunl::AppendPlain(buffer, data && data[0] ? "t" : "f", delimiter);
                    break;
                }
                bool null = false;
                std::string text;
                try {
                    text = FieldVal(var, static_cast<int>(m_columnLengths[std::size_t(i)]), null, nullptr, false);
                } catch (const std::exception &e) {
                    code = IoFailure(-1, std::string("row ") + std::to_string(stats.rows + 1) + ": " + e.what(),
                                     message);
                    break;
                }
                // INTERVAL texts come right-aligned.
                if (static_cast<TIfxType>(var.sqltype & 0xFF) == TIfxType::Interval)
                    text.erase(0, text.find_first_not_of(' ') == std::string::npos ? 0 : text.find_first_not_of(' '));
                ifxunl::AppendField(buffer, text, null, delimiter);
                break;
            }
            }
        }
        if (code != 0)
            break;
        ifxunl::EndRecord(buffer);
        ++stats.rows;
        if (stats.rows % kBlock == 0) {
            if (!out.Write(buffer)) {
                code = IoFailure(ifxio::FileWrite, ErrorText(ifxio::FileWrite) + out.Where(request.file), message);
                break;
            }
            buffer.clear();
            if (request.progress) {
                current = false;
                if (!request.progress(stats.rows))
                    code = ifxio::Cancelled;
            }
        }
    }
    // Closing the cursor clears the last error; a failure of the rows stays the one reported.
    const std::string failure = code != 0 ? m_lastError : std::string();
    CloseI();
    MakeDormant();
    if (code != 0)
        m_lastError = failure;
    if (code == 0 && !out.Write(buffer))
        code = IoFailure(ifxio::FileWrite, ErrorText(ifxio::FileWrite) + out.Where(request.file), message);
    for (auto &[column, side] : sides)
        if (!side.out.Close() && code == 0)
            code = IoFailure(ifxio::FileWrite, ErrorText(ifxio::FileWrite) + side.out.Where(folder + side.name), message);
    if (code == 0 && (std::fflush(out.file) != 0 || ::fsync(::fileno(out.file)) != 0))
        out.Fail(errno);
    // Held past the close: the work name is checked against the file written,
    // whose place on the disk no other file can take while it is open.
    const int held = code == 0 && !out.failed ? ::dup(::fileno(out.file)) : -1;
    if (!out.Close() && code == 0)
        code = IoFailure(ifxio::FileWrite, ErrorText(ifxio::FileWrite) + out.Where(request.file), message);
    stats.bytes = out.bytes;
    stats.crc = out.crc;
    if (code == 0) {
        if (!IsOpenFileAt(held, work) || std::rename(work.c_str(), request.file.c_str()) != 0)
            code = IoFailure(ifxio::FileCreate, ErrorText(ifxio::FileCreate) + " " + request.file, message);
        else
            discard.keep = true;
    }
    if (held >= 0)
        ::close(held);
    if (code == ifxio::Cancelled) {
        CheckInfResult(code);
        message += FillText(UserText(*this, 62612), std::to_string(stats.rows)) + "\n";
    }
    m_break = false;
    return code;
}

// ---------------------------------------------------------------------------
// Load

namespace {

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

bool isLob(const TLoadColumn &c) { return c.xid == ifxtypes::XidBlob || c.xid == ifxtypes::XidClob; }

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

int TVNTInformix::LoadFromFile(const TIfxLoadRequest &request, TIfxTableStats &stats, std::string &message)
{
    stats = TIfxTableStats();
    m_break = false;
    if (m_connName.empty() || !m_api)
        return IoFailure(ifxrc::NotConnected, ErrorText(ifxrc::NotConnected), message);
    const std::string table = trimmed(request.table);
    std::vector<std::string> listed;
    if (!ifxnames::IsPlainName(table))
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + table, message);
    if (!trimmed(request.columns).empty() && !splitNameList(request.columns, listed))
        return IoFailure(ifxio::BadName, ErrorText(ifxrc::UnknownOption) + ": " + request.columns, message);
    const char delimiter = request.delimiter;
    ifxunl::TReader reader(delimiter);
    if (!reader.Open(request.file))
        return IoFailure(ifxio::FileOpen, ErrorText(ifxio::FileOpen) + " " + request.file, message);
    if (request.clearFirst && !m_hasLog) {
        // Without a log nothing takes back a delete whose load then fails: the
        // file goes into a copy with the table's keys and checks first.
        TIfxLoadRequest copy = request;
        copy.clearFirst = false;
        copy.intoCopy = true;
        const int code = LoadReplacingServer(
            table, trimmed(request.columns),
            [&](const std::string &scratch) {
                copy.table = scratch;
                return LoadFromFile(copy, stats, message);
            },
            message);
        // The copy's rows went with the copy.
        if (code != 0)
            stats.rows = 0;
        return code;
    }

    // The columns in the order of the list (or of the table), with their types.
    std::vector<std::string> names;
    std::vector<sqlvar_struct> described;
    int code = DescribeColumns(table, listed, names, described, message);
    MakeDormant();
    if (code != 0)
        return code;
    stats.columns = static_cast<int>(names.size());
    if (request.expectColumns >= 0 && request.expectColumns != stats.columns)
        return IoFailure(ifxio::BadFile,
                         FillText(FillText(FillText(UserText(*this, 63760), table), std::to_string(stats.columns)),
                                  std::to_string(request.expectColumns)),
                         message);
    std::vector<TLoadColumn> columns(names.size());
    std::string head = "insert into " + table + " (";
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
                return IoFailure(ifxio::FileCreate, ErrorText(ifxio::FileCreate) + " " + QDir::tempPath().toStdString(),
                                 message);
            c.lobPath = c.lobFile->fileName().toStdString();
        }
    }
    head += ") values (";
    // The INSERT for the large-object columns that are NULL in a record (bit i
    // of `nulls` for the i-th such column): those get NULL, the others
    // FILETOBLOB / FILETOCLOB of a host variable.
    auto insertText = [&](std::uint64_t nulls) {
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
    };

    // Records to skip (a header line).
    ifxunl::TRecord record;
    for (int i = 0; i < request.skipLines; ++i) {
        const auto r = reader.Next(record);
        if (r == ifxunl::TReader::Result::End)
            return 0;
        if (r == ifxunl::TReader::Result::Error)
            return IoFailure(ifxio::BadFile, request.file + ": " + reader.Error(), message);
    }

    const bool transaction = request.ownTransaction && m_hasLog && !m_inTransaction;
    if (transaction) {
        code = StartTransaction(message);
        if (code != 0) {
            message += m_lastError + "\n";
            return code;
        }
    }
    // Constraints, triggers and indexes stay on: a load with them off would skip
    // the INSERT triggers and let duplicate keys in.
    std::string ignored;
    if (transaction)
        ExecuteDirect("LOCK TABLE " + table + " IN EXCLUSIVE MODE", ignored);

    // Prepared once per pattern of NULL large objects.
    std::map<std::uint64_t, ifx_statement_t *> statements;
    auto prepared = [&](std::uint64_t nulls) -> ifx_statement_t * {
        ifx_statement_t *&statement = statements[nulls];
        if (statement)
            return statement;
        const std::string name = ifxnames::Next(ifxnames::Counter::Statement);
        const std::string insert = insertText(nulls);
        MakeCurrent();
        DoLog("PREPARE: " + name + " " + insert);
        statement = m_api->sqli_prep(1, name.c_str(), insert.c_str(), nullptr, nullptr, -1, nullptr, nullptr);
        code = CheckInfResult();
        if (code >= 0 && !statement)
            code = -1;
        if (code < 0) {
            message += m_lastError + "\n";
            if (statement)
                m_api->sqli_curs_free(1, statement);
            statement = nullptr;
        } else {
            code = 0;
        }
        return statement;
    };
    std::size_t lobCount = 0;
    for (const TLoadColumn &c : columns)
        lobCount += isLob(c);
    if (lobCount > 63)
        code = IoFailure(ifxio::BadName, FillText(UserText(*this, 63761), table), message);

    std::vector<sqlvar_struct> vars(columns.size()), bound;
    sqlda in{};
    TSideFiles sides(folderOf(request.file));
    std::string bytes, error;
    // Without a transaction to roll back, the whole file is checked before the
    // table is touched: a malformed file then changes nothing either.
    const bool checkFirst = !transaction;
    for (int pass = checkFirst ? 0 : 1; pass < 2 && code == 0; ++pass) {
        const bool inserting = pass == 1;
        if (inserting && checkFirst) {
            reader.Open(request.file);
            for (int i = 0; i < request.skipLines; ++i)
                reader.Next(record);
        }
        if (inserting && request.clearFirst) {
            const int cleared = ExecuteDirect("delete from " + table, message);
            if (cleared != 0 && cleared != 1 && cleared != rc::NoMoreRows)
                code = cleared;
        }
        if (inserting && code == 0)
            prepared(0);
        std::int64_t records = 0;
        while (code == 0) {
            if (m_break || (request.stop && request.stop->load())) {
                code = ifxio::Cancelled;
                break;
            }
            const auto r = reader.Next(record);
            if (r == ifxunl::TReader::Result::End)
                break;
            if (r == ifxunl::TReader::Result::Error) {
                code = IoFailure(ifxio::BadFile, request.file + ": " + reader.Error(), message);
                break;
            }
            if (record.fields.size() != columns.size()) {
                code = IoFailure(ifxio::BadFile,
                                 request.file + ": " + FillText(UserText(*this, 63764), std::to_string(record.line)) +
                                     ": " +
                                     FillText(FillText(UserText(*this, 63766), std::to_string(record.fields.size())),
                                              std::to_string(columns.size())),
                                 message);
                break;
            }
            // Each value into the host variable of its column.
            for (std::size_t i = 0; i < columns.size() && code == 0; ++i) {
                TLoadColumn &c = columns[i];
                sqlvar_struct &var = vars[i];
                const std::string &field = record.fields[i];
                var = sqlvar_struct{};
                var.sqlind = &c.indicator;
                c.indicator = 0;
                auto bad = [&](const std::string &why) {
                    code = IoFailure(ifxio::BadFile,
                                     request.file + ": " +
                                         FillText(UserText(*this, 63764), std::to_string(record.line)) + ": " +
                                         FillText(UserText(*this, 63765), c.name) + ": " + why,
                                     message);
                };
                if (record.nulls[i]) {
                    c.indicator = -1;
                    var.sqltype = CCHARTYPE;
                    continue;
                }
                auto put = [&](auto value, int type) {
                    c.buffer.resize(sizeof value);
                    std::memcpy(c.buffer.data(), &value, sizeof value);
                    var.sqltype = static_cast<std::int16_t>(type);
                    var.sqllen = static_cast<std::int32_t>(sizeof value);
                    var.sqldata = c.buffer.data();
                };
                auto putText = [&](const std::string &text) {
                    c.buffer.assign(text.begin(), text.end());
                    c.buffer.push_back('\0');
                    var.sqltype = CCHARTYPE;
                    var.sqllen = static_cast<std::int32_t>(c.buffer.size());
                    var.sqldata = c.buffer.data();
                };
                if (isLob(c)) {
                    ifxunl::TLobRef ref;
                    if (!ifxunl::ParseLobRef(field, ref, error) || !sides.Read(ref, bytes, error)) {
                        bad(error);
                        break;
                    }
                    if (!c.lobFile->resize(0) || !c.lobFile->seek(0) ||
                        c.lobFile->write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
                        !c.lobFile->flush()) {
                        code = IoFailure(ifxio::FileWrite, ErrorText(ifxio::FileWrite) + " " + c.lobPath, message);
                        break;
                    }
                    putText(c.lobPath);
                    continue;
                }
                if (c.xid == ifxtypes::XidBoolean || c.sqltype == int(TIfxType::Boolean)) {
                    if (field != "t" && field != "f" && field != "1" && field != "0" && field != "T" && field != "F") {
                        bad(FillText(UserText(*this, 63767), field));
                        break;
                    }
                    put(static_cast<char>(field == "t" || field == "T" || field == "1"), SQLBOOL);
                    var.sqlxid = ifxtypes::XidBoolean;
                    continue;
                }
                if (c.xid == ifxtypes::XidLVarChar) {
                    putText(field);
                    continue;
                }
                switch (static_cast<TIfxType>(c.sqltype)) {
                case TIfxType::SmallInt:
                case TIfxType::Integer:
                case TIfxType::Serial: {
                    std::int32_t v = 0;
                    const auto res = std::from_chars(field.data(), field.data() + field.size(), v);
                    if (res.ec != std::errc() || res.ptr != field.data() + field.size() ||
                        (c.sqltype == int(TIfxType::SmallInt) && (v < -32767 || v > 32767))) {
                        bad(FillText(UserText(*this, 63768), field));
                        break;
                    }
                    if (c.sqltype == int(TIfxType::SmallInt))
                        put(static_cast<std::int16_t>(v), SQLSMINT);
                    else
                        put(v, SQLINT);
                    break;
                }
                case TIfxType::Int8:
                case TIfxType::Serial8: {
                    std::int64_t v = 0;
                    const auto res = std::from_chars(field.data(), field.data() + field.size(), v);
                    if (res.ec != std::errc() || res.ptr != field.data() + field.size()) {
                        bad(FillText(UserText(*this, 63768), field));
                        break;
                    }
                    put(ioInt8Of(v), SQLINT8);
                    break;
                }
                case TIfxType::BigInt:
                case TIfxType::BigSerial: {
                    std::int64_t v = 0;
                    const auto res = std::from_chars(field.data(), field.data() + field.size(), v);
                    if (res.ec != std::errc() || res.ptr != field.data() + field.size()) {
                        bad(FillText(UserText(*this, 63768), field));
                        break;
                    }
                    put(v, SQLINFXBIGINT);
                    break;
                }
                case TIfxType::Float:
                case TIfxType::SmallFloat: {
                    double v = 0;
                    if (!ifxunl::ParseFloat(field, v)) {
                        bad(FillText(UserText(*this, 63769), field));
                        break;
                    }
                    if (c.sqltype == int(TIfxType::Float))
                        put(v, SQLFLOAT);
                    else
                        put(static_cast<float>(v), SQLSMFLOAT);
                    break;
                }
                case TIfxType::Decimal:
                case TIfxType::Money: {
                    const std::string text = ifxunl::DecimalPoint(field);
                    dec_t v{};
                    if (m_api->deccvasc(text.c_str(), static_cast<int>(text.size()), &v) != 0) {
                        bad(FillText(UserText(*this, 63770), field));
                        break;
                    }
                    put(v, SQLDECIMAL);
                    break;
                }
                case TIfxType::Date: {
                    std::int32_t day = 0;
                    if (!ifxunl::ParseDate(field, day)) {
                        bad(FillText(UserText(*this, 63771), field));
                        break;
                    }
                    put(day, SQLDATE);
                    break;
                }
                case TIfxType::DateTime: {
                    dtime_t v{};
                    v.dt_qual = static_cast<std::int16_t>(c.qualifier);
                    if (m_api->dtcvasc(ifxunl::DecimalPoint(field).c_str(), &v) != 0) {
                        bad(FillText(UserText(*this, 63772), field));
                        break;
                    }
                    put(v, SQLDTIME);
                    break;
                }
                case TIfxType::Interval: {
                    intrvl_t v{};
                    v.in_qual = static_cast<std::int16_t>(c.qualifier);
                    if (m_api->incvasc(field.c_str(), &v) != 0) {
                        bad(FillText(UserText(*this, 63773), field));
                        break;
                    }
                    put(v, SQLINTERVAL);
                    break;
                }
                case TIfxType::Byte:
                case TIfxType::Text: {
                    if (!ifxunl::HexDecode(field, bytes)) {
                        bad(UserText(*this, 63774));
                        break;
                    }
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
                    var.sqltype = static_cast<std::int16_t>(c.sqltype);
                    var.sqllen = sizeof(loc_t);
                    var.sqldata = reinterpret_cast<char *>(&c.loc);
                    break;
                }
                default: putText(field); break;
                }
            }
            if (code == 0)
                ++records;
            if (code != 0 || !inserting)
                continue;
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
            ifx_statement_t *statement = prepared(nulls);
            if (!statement)
                break;
            in.sqld = static_cast<std::int16_t>(bound.size());
            in.sqlvar = bound.data();
            MakeCurrent();
            code = CheckInfResult(m_api->sqli_exec(1, statement, &in, nullptr, nullptr, nullptr, nullptr, nullptr, 0));
            if (code < 0) {
                // The server's refusal names the file and the line, as a refusal of ours does.
                m_lastError = request.file + ": " + FillText(UserText(*this, 63764), std::to_string(record.line)) +
                              ": " + m_lastError;
                message += m_lastError + "\n";
                break;
            }
            code = 0;
            ++stats.rows;
            if (stats.rows % kBlock == 0 && request.progress && !request.progress(stats.rows))
                code = ifxio::Cancelled;
        }
        // A file with other rows than its backup recorded is cut or not the
        // backup's: nothing of it stays.
        if (code == 0 && request.expectRows >= 0 && records != request.expectRows)
            code = IoFailure(ifxio::BadFile,
                             FillText(FillText(FillText(UserText(*this, 63762), request.file), std::to_string(records)),
                                      std::to_string(request.expectRows)),
                             message);
    }
    // The caller's last word (a cancel at the very end) comes before the commit.
    if (code == 0 && request.done && !request.done(stats.rows))
        code = ifxio::Cancelled;
    MakeCurrent();
    for (auto &[nulls, statement] : statements)
        if (statement)
            m_api->sqli_curs_free(1, statement);
    MakeDormant();
    DoLogPlain("LOAD: " + table + " " + std::to_string(stats.rows) + " rows");
    if (code == ifxio::Cancelled) {
        CheckInfResult(code);
        message += UserText(*this, 62613) + "\n";
    }
    if (transaction) {
        if (code == 0) {
            code = Commit();
            if (code != 0)
                message += m_lastError + "\n";
        } else {
            // The rollback succeeds and would leave no error text: the user is
            // told why the load failed, not that the rollback went well.
            const std::string failure = m_lastError;
            const int failureCode = m_lastCode, failureIsam = m_lastIsam;
            std::string rollback;
            Rollback(rollback);
            m_lastError = failure;
            m_lastCode = failureCode;
            m_lastIsam = failureIsam;
            stats.rows = 0;
        }
    } else if (code != 0 && stats.rows > 0 && !m_inTransaction && !request.intoCopy) {
        message += FillText(UserText(*this, 63763), std::to_string(stats.rows)) + "\n";
    }
    m_break = false;
    return code;
}

} // namespace vnt
