#pragma once
// The program's own German texts, registered with the language service at start-up.
#include <string_view>
#include <vector>

namespace vnt {

struct TBuiltinText {
    int Id;
    // Exactly as registered: escapes such as "\n" stay two characters; the
    // language service expands them at lookup.
    std::string_view Text;
};

// Every built-in text, ids ascending. The table is parsed once, on first use.
const std::vector<TBuiltinText> &BuiltinTexts();

} // namespace vnt
