/*
 * Finds line starts in one pass; a final break yields a last start equal to the text size, so
 * "a\r\n" gives 0 and 3.
 */
#include "core/VNTTextLines.h"

namespace vnt {

std::vector<int> LineStarts(const std::string &text)
{
    std::vector<int> starts{0};
    const int n = static_cast<int>(text.size());
    for (int i = 0; i < n; ++i) {
        if (text[i] == '\r') {
            if (i + 1 < n && text[i + 1] == '\n')
                ++i;
            starts.push_back(i + 1);
        } else if (text[i] == '\n') {
            starts.push_back(i + 1);
        }
    }
    return starts;
}

} // namespace vnt
