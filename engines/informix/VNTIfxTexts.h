#pragma once
// The Informix engine's own texts: 52000 to 52244 with their German defaults,
// registered with the language service when the engine registers (language files
// may replace them). Eleven ids are registered with an empty text.
#include "core/interfaces/IVNTLanguage.h"

#include <span>

namespace vnt {

std::span<const TVNTLangConst> IfxTexts();
// The built-in German text of an id; empty for an unknown id.
const char *IfxText(int id);

} // namespace vnt
