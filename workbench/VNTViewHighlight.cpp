/*
 * Turns viewer text into coloured ranges and keeps editable lists of lines. ScanCommentBlocks
 * works on byte offsets of the whole content, while HighlightLine takes its block ranges as
 * display columns of one line, so the caller converts between the two. HighlightLine keeps no
 * state between calls: an open string ends with its line. TEditStrings holds one buffer and the
 * line lengths derived from it; an edit runs changing(), alters the buffer, then runs changed(),
 * which rebuilds the lengths before OnChange fires.
 */
#include "workbench/VNTViewHighlight.h"

#include <QIODevice>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vnt {

// Looks up an upper-cased copy of the word, so an entry of commands that holds lower-case letters
// would not be found.
bool THighlightRules::IsCommand(std::string_view word) const
{
    if (commands.empty())
        return false;
    std::string up(word);
    // toupper is undefined for negative values, which bytes above 127 have where char is signed;
    // hence the cast.
    for (char &c : up)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return commands.count(up) != 0;
}

// Keeps begin and at as content offsets, so a block may start in one piece and end in a later one.
// With { and } the text a{b}c gives the range 1 to 4. Blocks do not nest: {a{b}c} gives 0 to 5,
// and the last } is passed over because no block is open then.
std::vector<TCommentBlock> ScanCommentBlocks(const TBlockReader &read, std::int64_t size, char open, char close)
{
    std::vector<TCommentBlock> out;
    // With the same character at both ends an opening could not be told from a closing, so there
    // are no blocks.
    if (open == 0 || close == 0 || open == close)
        return out;
    // One piece of up to 1 MiB, no bigger than the content (most are far smaller).
    std::vector<char> buf(static_cast<std::size_t>(std::clamp<std::int64_t>(size, 1, std::int64_t{1} << 20)));
    std::int64_t begin = -1; // start of the open block
    std::int64_t at = 0;
    while (at < size) {
        const std::int64_t got = read(buf.data(), std::min<std::int64_t>(static_cast<std::int64_t>(buf.size()), size - at), at);
        if (got <= 0)
            break;
        const std::string_view piece(buf.data(), static_cast<std::size_t>(got));
        std::size_t pos = 0;
        for (;;) {
            const std::size_t hit = piece.find(begin < 0 ? open : close, pos);
            if (hit == std::string_view::npos)
                break;
            if (begin < 0) {
                begin = at + static_cast<std::int64_t>(hit);
            } else {
                out.push_back({begin, at + static_cast<std::int64_t>(hit) + 1});
                begin = -1;
            }
            pos = hit + 1;
        }
        // Counts what was really read, so a block left open ends there when read() stops before
        // size.
        at += got;
    }
    // Left open: a comment to the end, and nothing after it can start one.
    if (begin >= 0)
        out.push_back({begin, at});
    return out;
}

std::vector<TCommentBlock> ScanCommentBlocks(std::string_view content, char open, char close)
{
    return ScanCommentBlocks(
        [content](char *buffer, std::int64_t count, std::int64_t offset) {
            const std::size_t n = std::min(static_cast<std::size_t>(count), content.size() - static_cast<std::size_t>(offset));
            std::memcpy(buffer, content.data() + offset, n);
            return static_cast<std::int64_t>(n);
        },
        static_cast<std::int64_t>(content.size()), open, close);
}

// Walks the line with p and emits words, digits and symbols as it meets them; comments are
// appended at the end, so the result is not sorted by column. Digits count only where a word would
// begin: with 0 to 9 as digits, 12ab gives a Digit of length 2 and then the word ab, while a1 is
// one word.
std::vector<THighlightToken> HighlightLine(std::string_view text, const THighlightRules &rules,
                                           const std::vector<std::pair<int, int>> &blockParts)
{
    std::vector<THighlightToken> out;
    const int len = static_cast<int>(text.size());
    const std::string_view rem = rules.remCommand;
    auto remAt = [&](int p) { return !rem.empty() && text.substr(static_cast<std::size_t>(p)).starts_with(rem); };
    // Tested before startPos and blockParts apply, so this text at the very start colours the
    // whole line.
    if (remAt(0)) {
        out.push_back({0, len, THighlightKind::Comment});
        return out;
    }
    auto inBlock = [&](int p) {
        for (const auto &[b, e] : blockParts)
            if (p >= b && p < e)
                return true;
        return false;
    };
    auto isDigit = [&](char c) { return c != 0 && rules.digits.find(c) != std::string::npos; };
    auto isSymbol = [&](char c) { return c != 0 && rules.symbols.find(c) != std::string::npos; };
    const char quote = rules.stringChar;
    const int end = std::min(len, rules.endPos);
    int p = std::max(rules.startPos, 1) - 1;
    bool inString = false;
    int lineComment = -1;
    while (p < end) {
        if (inBlock(p)) {
            ++p;
            continue;
        }
        const char c = text[static_cast<std::size_t>(p)];
        // Inside a string, spaces, digits and the comment text are ordinary content, so these
        // tests are left out there.
        if (!inString) {
            if (remAt(p)) {
                lineComment = p;
                break;
            }
            if (c == ' ') {
                ++p;
                continue;
            }
            if (isDigit(c)) {
                int q = p + 1;
                while (q < end && isDigit(text[static_cast<std::size_t>(q)]) && !inBlock(q))
                    ++q;
                out.push_back({p, q - p, THighlightKind::Digit});
                p = q;
                continue;
            }
        }
        int q = p;
        // q stays at p for a quote, so the code below steps over it and colours it only if symbols
        // holds it too.
        if (quote != 0 && c == quote) {
            inString = !inString; // the word is empty
        } else {
            while (q < end) {
                const char w = text[static_cast<std::size_t>(q)];
                // These end a run inside a string as well; inString stays set, so the string goes
                // on behind a comment block.
                if (static_cast<unsigned char>(w) <= 31 || (quote != 0 && w == quote) || inBlock(q))
                    break;
                if (!inString && (w == ' ' || isSymbol(w) || remAt(q)))
                    break;
                ++q;
            }
        }
        if (q > p) {
            if (inString)
                out.push_back({p, q - p, THighlightKind::String});
            else if (rules.IsCommand(text.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(q - p))))
                out.push_back({p, q - p, THighlightKind::Keyword});
            p = q;
            if (!inString && p < end && remAt(p)) {
                lineComment = p;
                break;
            }
            continue;
        }
        if (isSymbol(c))
            out.push_back({p, 1, THighlightKind::Symbol});
        // Without this step the loop would stand still at a quote, symbol or control character,
        // which form no word.
        ++p;
    }
    // Uses len, not end: a line comment found within the looked-at columns is coloured beyond
    // endPos too.
    if (lineComment >= 0)
        out.push_back({lineComment, len - lineComment, THighlightKind::Comment});
    for (const auto &[b, e] : blockParts) {
        const int from = std::max(b, 0), to = std::min(e, len);
        if (to > from)
            out.push_back({from, to - from, THighlightKind::Comment});
    }
    return out;
}

// ---------------------------------------------------------------------------

void TEditStrings::changing()
{
    if (OnChanging)
        OnChanging();
}

void TEditStrings::changed()
{
    recalcLength();
    if (OnChange)
        OnChange();
}

// Lengths include the line end, and a piece may take one byte more than the cut length: with a cut
// of 4, abcdefgh and a line feed become pieces of 5 and 4 bytes.
void TEditStrings::recalcLength()
{
    m_len.clear();
    m_maxLength = 0;
    m_maxLine = 0;
    const std::size_t look = static_cast<std::size_t>(m_lineLength > 0 ? m_lineLength : 8192);
    std::size_t pos = 0;
    while (pos < m_buffer.size()) {
        const std::size_t limit = std::min(m_buffer.size(), pos + look + 1);
        const std::size_t lf = m_buffer.find('\n', pos);
        const std::size_t next = lf != std::string::npos && lf < limit ? lf + 1 : limit;
        const int n = static_cast<int>(next - pos);
        // The strict comparison keeps the first of several equally long lines.
        if (n > m_maxLength) {
            m_maxLength = n;
            m_maxLine = static_cast<int>(m_len.size());
        }
        m_len.push_back(n);
        pos = next;
    }
}

// Adds up the lengths before line i, so the cost grows with i. For i equal to GetCount() it gives
// the buffer size, which Insert() needs for appending.
std::int64_t TEditStrings::LineOffset(int i) const
{
    if (i < 0 || i > GetCount())
        return -1;
    std::int64_t off = 0;
    for (int k = 0; k < i; ++k)
        off += m_len[static_cast<std::size_t>(k)];
    return off;
}

int TEditStrings::GetLen(int i) const { return i >= 0 && i < GetCount() ? m_len[static_cast<std::size_t>(i)] : 0; }

std::string TEditStrings::Get(int i) const
{
    if (i < 0 || i >= GetCount())
        return {};
    std::string_view s(m_buffer);
    s = s.substr(static_cast<std::size_t>(LineOffset(i)), static_cast<std::size_t>(GetLen(i)));
    if (!s.empty() && s.back() == '\n')
        s.remove_suffix(1);
    if (!s.empty() && s.back() == '\r')
        s.remove_suffix(1);
    return std::string(s);
}

int TEditStrings::Add(const std::string &s)
{
    Insert(GetCount(), s);
    return GetCount() - 1;
}

// Line breaks within s, or a length beyond the cut, make several lines once changed() has split
// the buffer again.
void TEditStrings::Insert(int i, const std::string &s)
{
    if (i < 0 || i > GetCount())
        return;
    changing();
    std::string line = s + "\r\n";
    // Adding b to a buffer that holds just a gives a, CR LF, b, CR LF; without this the two would
    // merge into ab.
    if (i == GetCount() && !m_buffer.empty() && m_buffer.back() != '\n')
        line.insert(0, "\r\n"); // the last line keeps its own
    m_buffer.insert(static_cast<std::size_t>(LineOffset(i)), line);
    changed();
}

// Replacing is a Delete() and an Insert(), so OnChanging and OnChange each fire twice, with the
// line missing in between.
void TEditStrings::Put(int i, const std::string &s)
{
    if (i == GetCount()) {
        Add(s);
        return;
    }
    if (i < 0 || i > GetCount())
        return;
    Delete(i);
    Insert(i, s);
}

void TEditStrings::Delete(int i)
{
    if (i < 0 || i >= GetCount())
        return;
    changing();
    m_buffer.erase(static_cast<std::size_t>(LineOffset(i)), static_cast<std::size_t>(GetLen(i)));
    changed();
}

void TEditStrings::Clear()
{
    changing();
    m_buffer.clear();
    changed();
}

void TEditStrings::SetTextStr(std::string_view text)
{
    changing();
    m_buffer.assign(text);
    changed();
}

void TEditStrings::LoadFromStream(QIODevice &stream)
{
    changing();
    m_buffer = stream.readAll().toStdString();
    changed();
}

} // namespace vnt
