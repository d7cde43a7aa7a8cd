// Graph formulas: compiling answers an expression or -1 and nothing; evaluating
// answers 0 (valid), 1 (division by zero) or -1 (failed), and 0 as the value
// whenever it is not valid. Queries answer with texts taken from the input.
#include "fuzz/fuzz_check.h"

#include "core/settings/VNTFormula.h"

#include <cmath>

using namespace vnt;

namespace {

std::vector<std::string> Lines(std::string_view text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // formula, then the current values ("name=value" lines), then after an
    // empty line the previous values; the last line answers every query
    const std::string_view all = fuzz::Bytes(data, size);
    const std::size_t cut = all.find('\n');
    const std::string formula(all.substr(0, cut));
    std::vector<std::string> current, previous;
    if (cut != std::string_view::npos) {
        const std::string_view rest = all.substr(cut + 1);
        const std::size_t blank = rest.find("\n\n");
        current = Lines(rest.substr(0, blank));
        if (blank != std::string_view::npos)
            previous = Lines(rest.substr(blank + 2));
    }
    const std::string answer = current.empty() ? std::string("1") : current.back();

    int error = 0;
    auto expr = CompileExpression(formula, error);
    VNT_FUZZ_CHECK(error == 0 || error == -1);
    VNT_FUZZ_CHECK((expr == nullptr) == (error == -1));
    if (!expr)
        return 0;
    TFormulaQueries queries;
    queries.Select = [&](const std::string &, std::string &first) {
        first = answer;
        return !answer.empty();
    };
    queries.Function = [&](const std::string &, std::string &result) {
        result = answer;
        return true;
    };
    const std::vector<std::string> *samples[] = {nullptr, &previous};
    for (const std::vector<std::string> *prev : samples) {
        int evalError = 0;
        const double value = EvalExpression(*expr, prev, current, evalError, queries);
        VNT_FUZZ_CHECK(evalError == 0 || evalError == 1 || evalError == -1);
        if (evalError != 0)
            VNT_FUZZ_CHECK(value == 0);
        (void)std::isfinite(value);
    }
    return 0;
}
