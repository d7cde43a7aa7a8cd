/*
 * Shows raw bytes as editable text and writes an edit back while touching only the bytes that
 * changed. ShowAsText records for every UTF-16 unit the byte offset it came from; ApplyTextEdit
 * finds the changed span and uses those offsets to cut it out of the original. It must get the
 * same bytes the shown text was made from, or the offsets point to the wrong places.
 */
#include "workbench/VNTBlobText.h"

#include "core/VNTCodePage.h"

#include <algorithm>

namespace vnt {

TShownText ShowAsText(std::string_view bytes)
{
    TShownText shown;
    shown.utf8 = IsValidUtf8(bytes);
    // The first line break decides which ending typed breaks will get.
    const std::size_t end = bytes.find_first_of("\r\n");
    if (end != std::string_view::npos && bytes[end] == '\r')
        shown.lineEnd = end + 1 < bytes.size() && bytes[end + 1] == '\n' ? "\r\n" : "\r";
    shown.text.reserve(static_cast<qsizetype>(bytes.size()));
    shown.offsets.reserve(bytes.size() + 1);
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const auto at = static_cast<std::int64_t>(i);
        if (c == '\r') {
            // CR LF, or a CR alone, is one line break (the editor makes a CR one anyway).
            shown.text.append(QChar('\n'));
            shown.offsets.push_back(at);
            i += i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
            continue;
        }
        if (!shown.utf8 || c < 0x80) {
            shown.text.append(QChar(shown.utf8 ? char16_t(c) : Cp1252Char(c)));
            shown.offsets.push_back(at);
            ++i;
            continue;
        }
        // Well-formed: the lead byte tells the length.
        const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        // The lead byte's payload bits come first, then six from each following byte: E2 82 AC
        // gives 0x2, 0x82, 0x20AC, the euro sign.
        char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
        const QString ch = QString::fromUcs4(&cp, 1);
        // A character beyond 0xFFFF yields two units, and both get the offset of its first byte.
        for (const QChar unit : ch) {
            shown.text.append(unit);
            shown.offsets.push_back(at);
        }
        i += len;
    }
    // The closing offset lets a change at the very end of the text be looked up like any other.
    shown.offsets.push_back(static_cast<std::int64_t>(bytes.size()));
    return shown;
}

bool ApplyTextEdit(const TShownText &shown, std::string_view bytes, const QString &edited, std::string &out)
{
    const QString &base = shown.text;
    const qsizetype shorter = std::min(base.size(), edited.size());
    qsizetype head = 0;
    while (head < shorter && base[head] == edited[head])
        ++head;
    qsizetype tail = 0;
    // Limited to what head left over, so that the two matches cannot overlap: "aa" edited to "aaa"
    // gives head 2, tail 0 and one inserted "a".
    while (tail < shorter - head && base[base.size() - 1 - tail] == edited[edited.size() - 1 - tail])
        ++tail;
    // Surrogate pairs stay whole on both sides of the change.
    if (head > 0 && base[head - 1].isHighSurrogate())
        --head;
    if (tail > 0 && base[base.size() - tail].isLowSurrogate())
        --tail;

    std::string middle;
    const QString typed = edited.mid(head, edited.size() - head - tail);
    if (shown.utf8) {
        QString withEnds = typed;
        withEnds.replace(QLatin1Char('\n'), QString::fromStdString(shown.lineEnd));
        middle = withEnds.toStdString();
    } else {
        for (const QChar ch : typed) {
            if (ch == QLatin1Char('\n')) {
                middle += shown.lineEnd;
                continue;
            }
            // A character the code page lacks refuses the whole edit, and out keeps its old value.
            const int b = ch.isSurrogate() ? -1 : Cp1252Byte(ch.unicode());
            if (b < 0)
                return false;
            middle += static_cast<char>(b);
        }
    }
    // For bytes "a\r\nb" the offsets are 0, 1, 3, 4. Changing b to c gives head 2 and tail 0, so
    // bytes 3 to 4 are replaced and the CR LF stays as it was.
    const auto from = static_cast<std::size_t>(shown.offsets[static_cast<std::size_t>(head)]);
    const auto to = static_cast<std::size_t>(shown.offsets[static_cast<std::size_t>(base.size() - tail)]);
    std::string result;
    result.reserve(from + middle.size() + (bytes.size() - to));
    result.append(bytes.substr(0, from)).append(middle).append(bytes.substr(to));
    out = std::move(result);
    return true;
}

} // namespace vnt
