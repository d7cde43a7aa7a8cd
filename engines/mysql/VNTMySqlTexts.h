#pragma once
// The MySQL engine's own texts: captions 50000 to 50193 with their German
// defaults (language files may replace them) and the English texts of its codes.
#include "core/interfaces/IVNTLanguage.h"

#include <span>
#include <string>

namespace vnt {

std::span<const TVNTLangConst> MySqlTexts();

// Text of an engine result code (1, -20 .. -37); empty for any other code.
std::string MySqlErrorText(int code);

} // namespace vnt

namespace vnt {

// The built-in German text of an engine text id (empty for unknown ids).
std::string MySqlDefaultText(int id);

} // namespace vnt
