#pragma once
// Syntax colouring of the viewer's text mode: keywords from a word list, runs of
// digit characters, symbol characters, quoted strings, line comments started by
// a fixed text and comment blocks between two characters that may span lines.
// The tokeniser works on one display line and returns coloured ranges; the
// viewer draws them over the plain text. TEditStrings holds the word lists.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class QIODevice;

namespace vnt {

enum class THighlightKind { Keyword, Digit, Symbol, String, Comment };

struct THighlightToken {
    int begin = 0; // display column
    int length = 0;
    THighlightKind kind = THighlightKind::Keyword;
    bool operator==(const THighlightToken &) const = default;
};

struct THighlightRules {
    std::unordered_set<std::string> commands; // upper case
    std::string digits;
    std::string symbols;
    char stringChar = 0; // 0: none
    std::string remCommand;
    int startPos = 1; // first and last column looked at, from 1
    int endPos = 8192;

    bool IsCommand(std::string_view word) const;
};

// A comment block as byte offsets of the content: from the opening character
// up to and including the closing one.
struct TCommentBlock {
    std::int64_t begin = 0;
    std::int64_t end = 0; // exclusive
};

// Comment blocks of a content: each opening character starts one, the first
// closing character at or after it ends it. A block left open runs to the end of
// the content, and the scan stops there.
std::vector<TCommentBlock> ScanCommentBlocks(std::string_view content, char open, char close);
// The same over `size` bytes read in pieces: read(buffer, count, offset) answers
// the bytes copied, fewer (or none) at the end.
using TBlockReader = std::function<std::int64_t(char *buffer, std::int64_t count, std::int64_t offset)>;
std::vector<TCommentBlock> ScanCommentBlocks(const TBlockReader &read, std::int64_t size, char open, char close);

// Tokens of one display line. `blockParts` are the display-column ranges
// [begin, end) of comment blocks on this line; they come back as comments and
// the tokeniser skips them.
std::vector<THighlightToken> HighlightLine(std::string_view text, const THighlightRules &rules,
                                           const std::vector<std::pair<int, int>> &blockParts);

// A small in-memory list of lines (the colouring's word lists): one buffer,
// every line followed by its line end; lines longer than the cut length are cut.
class TEditStrings {
public:
    using TNotifyEvent = std::function<void()>;

    explicit TEditStrings(int lineLength = 0) : m_lineLength(lineLength) {}

    int GetCount() const { return static_cast<int>(m_len.size()); }
    // Without one trailing line feed and then one carriage return; empty past the end.
    std::string Get(int i) const;
    int GetLen(int i) const;
    // Offset of a line; -1 past the end.
    std::int64_t LineOffset(int i) const;
    int Add(const std::string &s);
    void Insert(int i, const std::string &s);
    void Put(int i, const std::string &s);
    void Delete(int i);
    void Clear();
    void SetTextStr(std::string_view text);
    void LoadFromStream(QIODevice &stream);
    std::string Text() const { return m_buffer; }
    // Cut length of a line (0: 8192); takes effect with the next change.
    void SetLineLength(int n) { m_lineLength = n; }
    int MaxLength() const { return m_maxLength; }
    int MaxLine() const { return m_maxLine; }

    TNotifyEvent OnChanging;
    TNotifyEvent OnChange;

private:
    void recalcLength();
    void changing();
    void changed();

    std::string m_buffer;
    std::vector<int> m_len;
    int m_lineLength = 0;
    int m_maxLength = 0;
    int m_maxLine = 0;
};

} // namespace vnt
