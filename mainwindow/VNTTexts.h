#pragma once
// Texts of the main window's forms from the language service's table.
#include <QString>

namespace vnt {

// The text of an id in the current language ("\n" becomes a line break).
QString MwTxt(int id);

} // namespace vnt
