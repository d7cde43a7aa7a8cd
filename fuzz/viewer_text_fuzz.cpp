// The viewer's reading of outside files: the line index of any bytes (fed in
// pieces of any size) and the colouring of their lines. Lines cover the content
// exactly once, each within the cut length; the index finds every line by its
// offset; tab widths match the bytes; tokens stay inside their line. Lines end
// at LF, CR LF and a lone CR.
#include "fuzz/fuzz_check.h"

#include "workbench/VNTLineIndex.h"
#include "workbench/VNTViewHighlight.h"

#include <algorithm>

using namespace vnt;

namespace {

int tabExtraOf(std::string_view line, int tab)
{
    int extra = 0;
    for (std::size_t i = 0; i < line.size(); ++i)
        if (line[i] == '\t')
            extra += tab - static_cast<int>((static_cast<int>(i) + extra) % tab) - 1;
    return extra;
}

std::string expand(std::string_view line, int tab)
{
    std::string out;
    for (const char c : line) {
        if (c == '\t')
            out.append(static_cast<std::size_t>(tab - static_cast<int>(out.size()) % tab), ' ');
        else
            out.push_back(c);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const int tab = 1 + data[0] % 9;
    const int cut = 1 + data[1] % 64;
    const std::size_t piece = 1 + data[2] % 37;
    const std::string_view content = fuzz::Bytes(data + 3, size - 3);

    TLineIndex whole, pieces;
    {
        TLineIndexBuilder b(whole, cut);
        b.Feed(content.data(), content.size());
        b.Finish();
        TLineIndexBuilder p(pieces, cut);
        for (std::size_t at = 0; at < content.size(); at += piece) {
            p.Feed(content.data() + at, std::min(piece, content.size() - at));
            if (at % 3 == 0)
                p.Publish();
        }
        p.Finish();
    }
    VNT_FUZZ_CHECK(whole.Complete() && whole.Count() == pieces.Count());

    THighlightRules rules;
    rules.commands = {"SELECT", "A"};
    rules.digits = "0123456789";
    rules.symbols = "'(;";
    rules.stringChar = '\'';
    rules.remCommand = "--";
    const std::vector<TCommentBlock> blocks = ScanCommentBlocks(content, '{', '}');
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        VNT_FUZZ_CHECK(blocks[i].begin < blocks[i].end && blocks[i].end <= static_cast<std::int64_t>(content.size()));
        VNT_FUZZ_CHECK(content[static_cast<std::size_t>(blocks[i].begin)] == '{');
        VNT_FUZZ_CHECK(i == 0 || blocks[i - 1].end <= blocks[i].begin);
    }

    std::int64_t next = 0;
    int longest = 0;
    for (int i = 0; i < whole.Count(); ++i) {
        std::int64_t start = 0, start2 = 0;
        int length = 0, length2 = 0;
        VNT_FUZZ_CHECK(whole.Line(i, start, length));
        VNT_FUZZ_CHECK(pieces.Line(i, start2, length2));
        VNT_FUZZ_CHECK(start == start2 && length == length2);
        VNT_FUZZ_CHECK(start == next && length >= 1 && length <= cut + 1);
        const std::string_view line = content.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
        const bool last = start + length == static_cast<std::int64_t>(content.size());
        // A line ends with its line end (LF, CR LF, or a CR no LF follows), or is
        // cut at the length (a line end right at the cut still belongs to it), or
        // is the last.
        VNT_FUZZ_CHECK(line.back() == '\n' || line.back() == '\r' || length == cut || last);
        VNT_FUZZ_CHECK(line.back() != '\r' || last || length == cut ||
                       content[static_cast<std::size_t>(start + length)] != '\n');
        // Inside a line no line end, but the CR of its closing CR LF.
        VNT_FUZZ_CHECK(line.substr(0, line.size() - 1).find('\n') == std::string_view::npos);
        const std::size_t cr = line.substr(0, line.size() - 1).find('\r');
        VNT_FUZZ_CHECK(cr == std::string_view::npos || (cr + 2 == line.size() && line.back() == '\n'));
        VNT_FUZZ_CHECK(TabExtraOf(line.data(), line.size(), tab) == tabExtraOf(line, tab));
        VNT_FUZZ_CHECK(whole.LineOf(start) == i && whole.LineOf(start + length - 1) == i);
        longest = std::max(longest, length);
        next = start + length;

        const std::string shown = expand(line, tab);
        const int len = static_cast<int>(shown.size());
        std::vector<std::pair<int, int>> parts;
        if (len > 2)
            parts.emplace_back(len / 3, len / 2);
        for (const THighlightToken &t : HighlightLine(shown, rules, parts))
            VNT_FUZZ_CHECK(t.begin >= 0 && t.length > 0 && t.begin + t.length <= len);
    }
    VNT_FUZZ_CHECK(next == static_cast<std::int64_t>(content.size()));
    VNT_FUZZ_CHECK(whole.MaxLength() == longest);
    return 0;
}
