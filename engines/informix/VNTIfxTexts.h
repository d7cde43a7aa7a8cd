#pragma once
// The Informix engine's own texts: 52000 to 52244 with their German defaults,
// registered with the language service when the engine registers (language files
// may replace them). Eleven ids are registered with an empty text.
#include <span>

namespace vnt {

struct TIfxText {
    int id;
    const char *text;
};

std::span<const TIfxText> IfxTexts();
// The built-in German text of an id; empty for an unknown id.
const char *IfxText(int id);

} // namespace vnt
