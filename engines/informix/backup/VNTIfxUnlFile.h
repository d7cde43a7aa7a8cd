#pragma once
// The engine's unload format, shared by the table unload and load, the backup's
// table files and the restore:
//  - one record per row: each value followed by the delimiter, then CR LF
//    (a reader also takes a lone LF);
//  - a backslash goes before a delimiter, a backslash, CR or LF inside a value,
//    as the server's UNLOAD writes them;
//  - NULL is an empty field; an empty text that is not NULL is a backslash and a
//    blank ("\ "), so that NULL and empty come back apart;
//  - BYTE and TEXT as upper-case hexadecimal pairs;
//  - BLOB and CLOB as "offset,length,name" (hexadecimal, no leading zeros) of the
//    value's bytes in a side file beside the unload file;
//  - DATE as dd.mm.yyyy, DATETIME as yyyy-mm-dd hh:mm:ss.fffff within its
//    qualifier, numbers with "." (a reader takes "," too), FLOAT with 17 and
//    SMALLFLOAT with 9 significant digits, BOOLEAN t / f.
// Nothing here touches a connection; the reader is fed by bytes of any source.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vnt::ifxunl {

// Appends one value and the delimiter to `line`, escaped. `isNull` writes the
// empty field; an empty value that is not NULL is written as "\ ".
void AppendField(std::string &line, std::string_view value, bool isNull, char delimiter);
// Appends a value that holds no backslash or line end (numbers, dates,
// hexadecimal) and the delimiter; only the delimiter is escaped in it.
void AppendPlain(std::string &line, std::string_view value, char delimiter);
inline void EndRecord(std::string &line) { line += "\r\n"; }

// Hexadecimal pairs, upper case.
std::string HexEncode(std::string_view bytes);
// False when the text has an odd length or a character that is no hex digit.
bool HexDecode(std::string_view text, std::string &bytes);

// Texts of values in the unload form.
std::string DateText(std::int32_t dayNumber); // day 1 = 1 January 1900
bool ParseDate(std::string_view text, std::int32_t &dayNumber);   // dd.mm.yyyy or yyyy-mm-dd
std::string FloatText(double value, bool smallFloat);
bool ParseFloat(std::string_view text, double &value);            // "." or ","
// A number with "," as decimal separator turned into ".".
std::string DecimalPoint(std::string_view text);

// A reference to a large object's bytes in a side file.
struct TLobRef {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::string file; // a plain file name inside the unload file's folder
};
std::string LobRefText(const TLobRef &ref);
// False with `error` set when the field is not "offset,length,name" or the name
// could leave the folder: "/", "\", ".." or a NUL in it, or an empty name.
bool ParseLobRef(std::string_view field, TLobRef &ref, std::string &error);
bool IsSafeSideFileName(std::string_view name);

// One record as read: the fields without escapes, and which were NULL.
struct TRecord {
    std::vector<std::string> fields;
    std::vector<bool> nulls;
    std::int64_t line = 0; // line number where the record starts (1-based)
};

// Reads records from memory (SetText) or from a file (Open). A malformed file
// yields an error naming the line, never a short load; so does a reader that
// has nothing open.
class TReader {
public:
    explicit TReader(char delimiter = '|') : m_delimiter(delimiter) {}
    ~TReader();
    TReader(const TReader &) = delete;
    TReader &operator=(const TReader &) = delete;

    // Reads a file; false when it cannot be opened. A source that is no plain
    // file (a pipe, a device) is read as its bytes come, and `cancelled` is asked
    // while the reader waits for them: true ends the reading (Cancelled()).
    bool Open(const std::string &path, std::function<bool()> cancelled = {});
    // Reads from memory instead (the text must outlive the reader).
    void SetText(std::string_view text);
    // A plain file, which can be read twice.
    bool Rereadable() const { return m_regular; }
    // Back to the first byte of the very file opened (a file put in its place
    // meanwhile is not read). False, with Error() set, for a source that cannot
    // be read twice or one whose size or time of change moved since it was opened.
    bool Rewind();
    // Every byte still to come of the source into a new file at `path`; false
    // with Error() set when a byte could not be read or written, or on cancel.
    bool CopyRest(const std::string &path);
    // A digest of the bytes read since the last call.
    std::uint64_t TakeDigest();
    // Bytes read from the source so far.
    std::uint64_t Consumed() const { return m_base + m_pos; }
    bool Cancelled() const { return m_cancelled; }

    enum class Result { Record, End, Error };
    // The next record. End after the last one (empty lines at the very end are
    // ignored); Error with Error() set for an incomplete record, an empty line
    // between records, an escape at the end of the file or a read failure.
    Result Next(TRecord &record);
    const std::string &Error() const { return m_error; }
    // Line number of the next byte to read.
    std::int64_t Line() const { return m_line; }

private:
    int Get(); // next byte, -1 at the end
    bool Fill();
    // Up to `size` bytes of the source: their count, 0 at its end, -1 on a failure or a cancel.
    long ReadSome(char *to, std::size_t size);
    void Close();
    void Digest(std::size_t from, std::size_t to);
    Result Fail(std::int64_t line, const std::string &what);
    // Next's end after an empty line.
    Result TrailingLines();

    char m_delimiter;
    int m_fd = -1;
    bool m_textMode = false;
    bool m_regular = false;
    std::function<bool()> m_askCancel;
    bool m_cancelled = false;
    // The file as it was opened: what a second reading must still find.
    std::int64_t m_size = 0, m_changed = 0;
    std::string m_buffer;
    std::string_view m_view;
    std::size_t m_pos = 0;
    std::uint64_t m_base = 0; // bytes of the source before m_view
    bool m_readFailed = false;
    std::int64_t m_line = 1;
    std::string m_error;
    std::uint64_t m_digest = 0;
    std::size_t m_digestFrom = 0; // first byte of m_view not yet in the digest
};

} // namespace vnt::ifxunl
