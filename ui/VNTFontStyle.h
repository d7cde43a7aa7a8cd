#pragma once
// The font a font dialog starts at. A font read from the settings names no
// style, and the dialog falls back to the first style it lists (for DejaVu
// "Oblique") when the family calls its plain style "Book" instead of "Regular".
#include <QFont>

namespace vnt {

// The font with the family the screen really shows and the family's own style
// name for its weight and slant (the regular style for a plain font).
QFont WithListedStyle(const QFont &font);

} // namespace vnt
