// The MySQL script splitter and the statement analyser behind it. Splitting:
// the four statement lists keep step, offsets rise inside the script, and a
// statement's text is the script's bytes at its offset, the parser's statements
// are the split's own, a write sent without a result set gets the kinds the
// split gives, and a kind the split names for a statement is the one the engine
// would read from it. Analysing: every kind
// the classifier gives (and any other) leaves names and qualifiers in step.
#include "fuzz/fuzz_check.h"

#include "engines/mysql/parser/VNTMySqlParser.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

using namespace vnt;

namespace {

void Split(std::string_view text)
{
    TMySqlScriptParser p;
    const bool ok = p.ParseScript(text, 0, {}, 0);
    const int n = p.GetScriptCount();
    VNT_FUZZ_CHECK(p.StartOffsets.Count() == n);
    VNT_FUZZ_CHECK(p.FirstLines.Count() == n);
    VNT_FUZZ_CHECK(p.LineCounts.Count() == n);
    if (!ok && n > 0)
        VNT_FUZZ_CHECK(p.ErrorOffset >= 0 && std::size_t(p.ErrorOffset) <= text.size());
    int last = -1;
    for (int i = 0; i < n; ++i) {
        const int at = p.StartOffsets[i];
        VNT_FUZZ_CHECK(at > last && std::size_t(at) < text.size());
        last = at;
        std::string statement;
        p.GetScripts(i, statement);
        VNT_FUZZ_CHECK(!statement.empty());
        VNT_FUZZ_CHECK(text.substr(std::size_t(at), statement.size()) == statement);
        VNT_FUZZ_CHECK(p.LineCounts[i] >= 1);
    }
    // A write the engine sends without a result set is classified without a
    // second split: its kinds are those the split gives.
    std::vector<int> direct, cut;
    const bool directOk = mysqlscan::StatementKinds(text, mysqlscan::GivesNoResultSet(text), direct);
    const bool cutOk = mysqlscan::StatementKinds(text, false, cut);
    VNT_FUZZ_CHECK(directOk == cutOk);
    VNT_FUZZ_CHECK(!cutOk || direct == cut);
    // A statement whose kind the split names is read by the engine as it would
    // read the statement itself.
    mysqlscan::TSplitResult named;
    const bool namedOk = mysqlscan::SplitScriptKinds(text, named);
    // The parser takes the statements as the split finds them: the same ones.
    VNT_FUZZ_CHECK(namedOk == ok && named.statements.size() == std::size_t(n));
    VNT_FUZZ_CHECK(ok || named.errorOffset == p.ErrorOffset);
    for (int i = 0; i < n; ++i)
        VNT_FUZZ_CHECK(named.statements[std::size_t(i)].offset == p.StartOffsets[i]);
    for (const auto &s : named.statements) {
        if (!s.known)
            continue;
        const std::string_view one = text.substr(std::size_t(s.offset), s.length);
        std::vector<int> own;
        VNT_FUZZ_CHECK(mysqlscan::GivesNoResultSet(one) == s.noResultSet);
        VNT_FUZZ_CHECK(mysqlscan::StatementKinds(one, s.noResultSet, own) && own == std::vector<int>{s.kind});
    }
}

void Analyse(std::string_view text, int anyKind)
{
    TMySqlParser parser;
    parser.Parse(text);
    for (int kind : {parser.StmtKind, anyKind}) {
        TMySqlAnalyser a;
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
        Analyse(text, data[0] / 2 % 64);
    return 0;
}
