// The Informix script splitter and the statement analyser behind it. Splitting:
// the four statement lists keep step, statements follow each other without
// overlap, and a statement's text is the script's bytes at its offset (line
// breaks included, unchanged). Analysing: every kind ends, whatever the text,
// and leaves names and qualifiers in step.
#include "fuzz/fuzz_check.h"

#include "engines/informix/parser/VNTIfxParser.h"
#include "engines/informix/parser/VNTIfxSplit.h"

#include <algorithm>
#include <vector>

using namespace vnt;

namespace {

void Split(std::string_view text)
{
    const ifxsplit::Result r = ifxsplit::Split(text);
    std::size_t end = 0;
    for (const auto &s : r.statements) {
        VNT_FUZZ_CHECK(!s.text.empty());
        VNT_FUZZ_CHECK(s.offset >= end && s.offset < text.size());
        VNT_FUZZ_CHECK(text.substr(s.offset, s.text.size()) == s.text);
        VNT_FUZZ_CHECK(s.endOffset >= s.offset + s.text.size() && s.endOffset <= text.size());
        VNT_FUZZ_CHECK(s.endOffset == text.size() || text[s.endOffset] == ';');
        end = s.endOffset;
    }
    if (!r.complete)
        VNT_FUZZ_CHECK(r.pendingOffset <= text.size());

    // Found by search as the editor does: counting from the start each time made
    // the harness, not the splitter, quadratic on scripts of many statements.
    std::vector<int> lineStarts{0};
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
            lineStarts.push_back(int(i) + 1);
    TIfxScriptParser p;
    p.OnPosToLine = [&](TScriptParser *, int offset) {
        return int(std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) - lineStarts.begin()) - 1;
    };
    const bool ok = p.ParseScript(text, 0, {}, 0);
    const int n = p.GetScriptCount();
    VNT_FUZZ_CHECK(ok == r.complete);
    VNT_FUZZ_CHECK(n == int(r.statements.size()));
    VNT_FUZZ_CHECK(p.StartOffsets.Count() == n);
    VNT_FUZZ_CHECK(p.FirstLines.Count() == n);
    VNT_FUZZ_CHECK(p.LineCounts.Count() == n);
    for (int i = 0; i < n; ++i) {
        std::string statement;
        p.GetScripts(i, statement);
        VNT_FUZZ_CHECK(statement == r.statements[std::size_t(i)].text);
        VNT_FUZZ_CHECK(p.StartOffsets[i] == int(r.statements[std::size_t(i)].offset));
        VNT_FUZZ_CHECK(p.LineCounts[i] >= 1);
    }
}

void Analyse(std::string_view text, int anyKind)
{
    TIfxParser parser;
    parser.Parse(text);
    for (int kind : {parser.StmtKind, anyKind}) {
        TIfxAnalyser a;
        a.Analyse(text, kind);
        VNT_FUZZ_CHECK(a.StmtKind == kind);
        VNT_FUZZ_CHECK(a.Qualifiers.Count() == a.Names.Count());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text = fuzz::Bytes(data + 1, size - 1);
    if (data[0] % 2 == 0)
        Split(text);
    else
        Analyse(text, data[0] / 2 % 96);
    return 0;
}
