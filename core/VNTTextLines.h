#pragma once
// Lines of a text as the program's editors count them.
#include <string>
#include <vector>

namespace vnt {

// Byte offsets of the line starts of a text (LF, CR LF or CR end a line); the first is 0.
std::vector<int> LineStarts(const std::string &text);

} // namespace vnt
