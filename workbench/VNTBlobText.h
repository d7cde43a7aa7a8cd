#pragma once
// A byte value as editable text, and an edit back into its bytes. The bytes are
// read as UTF-8 when they are well-formed, else as Windows-1252 (every byte has a
// character there); CR LF, and a CR alone, show as one line break. An edit replaces only the
// bytes of the range the user changed, so the encoding and line ends of the rest
// stay as they came.
#include <QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vnt {

struct TShownText {
    bool utf8 = true;
    QString text;                      // as shown
    std::vector<std::int64_t> offsets; // byte offset of each UTF-16 unit of text, then of the end
    std::string lineEnd = "\n";        // what a typed line break becomes: the value's first line end
};

TShownText ShowAsText(std::string_view bytes);

// The value's bytes with the range in which `edited` differs from the shown text
// replaced by the edited characters in the value's encoding. False (out left as
// it was) when an edited character has no Windows-1252 byte in a value read so.
bool ApplyTextEdit(const TShownText &shown, std::string_view bytes, const QString &edited, std::string &out);

} // namespace vnt
