#pragma once
// The program's own German texts, registered with the language service at start-up.
#include "core/interfaces/IVNTLanguage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vnt {

// Every built-in text, ids ascending, exactly as registered: escapes such as "\n"
// stay two characters (the language service expands them at lookup). The table
// is parsed once, on first use.
const std::vector<TVNTLangConst> &BuiltinTexts();

// "<rows> Sätze nach <file> entladen" and its twins: the text `id` as the user's
// language has it (`translated`; empty: the built-in one), its %d and %s filled by
// replacement, never used as a format.
std::string RowsMovedText(std::string translated, int id, std::uint64_t rows, const std::string &file);

} // namespace vnt
