#pragma once
// The program's own German texts, registered with the language service at start-up.
#include "core/interfaces/IVNTLanguage.h"

#include <vector>

namespace vnt {

// Every built-in text, ids ascending, exactly as registered: escapes such as "\n"
// stay two characters (the language service expands them at lookup). The table
// is parsed once, on first use.
const std::vector<TVNTLangConst> &BuiltinTexts();

} // namespace vnt
