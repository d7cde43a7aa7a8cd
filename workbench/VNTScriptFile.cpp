#include "workbench/VNTScriptFile.h"

#include "core/VNTCodePage.h"
#include "core/VNTScriptParser.h"
#include "ui/VNTUiTexts.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <utility>
#include <vector>

namespace vnt {

namespace {

// The line ends of a script that end its lines: those outside string literals and
// quoted names (a line end inside one is the script's data and stays as it is).
// Comments are skipped so that an apostrophe in one starts no literal.
// The characters the reading looks at are ASCII: the same for UTF-16 and UTF-8 text.
char16_t At(QStringView text, qsizetype i) { return text[i].unicode(); }
char16_t At(std::string_view text, qsizetype i) { return static_cast<unsigned char>(text[static_cast<std::size_t>(i)]); }

template <class Text>
std::vector<std::pair<qsizetype, qsizetype>> ScriptLineEnds(Text text)
{
    std::vector<std::pair<qsizetype, qsizetype>> ends;
    const auto n = static_cast<qsizetype>(text.size());
    char16_t quote = 0; // the literal's quote, or none
    enum { None, Line, Block, Brace } comment = None;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = At(text, i);
        const char16_t next = i + 1 < n ? At(text, i + 1) : 0;
        if (quote) {
            if (c == u'\\' && quote != u'`')
                ++i; // an escaped character, the quote included
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == u'\r' || c == u'\n') {
            const qsizetype len = c == u'\r' && next == u'\n' ? 2 : 1;
            ends.emplace_back(i, len);
            i += len - 1;
            if (comment == Line)
                comment = None;
            continue;
        }
        switch (comment) {
        case Line:
            break;
        case Block:
            if (c == u'*' && next == u'/') {
                comment = None;
                ++i;
            }
            break;
        case Brace:
            if (c == u'}')
                comment = None;
            break;
        case None:
            if (c == u'\'' || c == u'"' || c == u'`') {
                quote = c;
            } else if ((c == u'-' && next == u'-') || c == u'#') {
                comment = Line;
            } else if (c == u'/' && next == u'*') {
                comment = Block;
                ++i;
            } else if (c == u'{') {
                comment = Brace;
            }
            break;
        }
    }
    return ends;
}

bool IsUtf16(const QByteArray &bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    // Without a mark: the first characters (up to 64) each a NUL and a byte that is not.
    const qsizetype n = std::min<qsizetype>(bytes.size() & ~qsizetype(1), 128);
    if (n < 2)
        return false;
    for (const int zero : {0, 1}) {
        bool all = true;
        for (qsizetype i = 0; i < n && all; i += 2)
            all = bytes[i + zero] == '\0' && bytes[i + 1 - zero] != '\0';
        if (all)
            return true;
    }
    return false;
}

// Walks the line ends of the UTF-8 text but those the engine counts as a
// literal's data (`data`, rising byte offsets as DataLineEnds gives them):
// `onEnd(byte, length, character)`, the character index counted in UTF-16
// units. `onEnd` returns false to stop.
template <class OnEnd>
void WalkLineEnds(std::string_view view, const std::vector<std::size_t> &data, OnEnd onEnd)
{
    auto nextData = data.begin();
    qsizetype at = 0; // the character index of byte b
    for (std::size_t b = 0; b < view.size(); ++b) {
        const auto c = static_cast<unsigned char>(view[b]);
        if (c == '\r' || c == '\n') {
            while (nextData != data.end() && *nextData < b)
                ++nextData;
            const bool isData = nextData != data.end() && *nextData == b;
            const qsizetype len = c == '\r' && b + 1 < view.size() && view[b + 1] == '\n' ? 2 : 1;
            if (!isData && !onEnd(b, len, at))
                return;
            b += std::size_t(len - 1);
            at += len;
            continue;
        }
        // One UTF-16 unit per character, two for one outside the basic plane; the
        // continuation bytes count nothing.
        if ((c & 0xC0) != 0x80)
            at += c >= 0xF0 ? 2 : 1;
    }
}

// The same line ends as the engine reads them, as character indexes of the text:
// every CR, LF and CR LF but those the engine counts as a literal's data.
bool EngineLineEnds(const QString &text, const TScriptParser &engine, std::vector<std::pair<qsizetype, qsizetype>> &ends)
{
    const QByteArray bytes = text.toUtf8();
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::vector<std::size_t> data;
    if (!engine.DataLineEnds(view, data))
        return false;
    WalkLineEnds(view, data, [&](std::size_t, qsizetype len, qsizetype at) {
        ends.emplace_back(at, len);
        return true;
    });
    return true;
}

// The first line end of the UTF-8 text that the engine does not count as a
// literal's data (the generic reading's when the engine does not say), as its
// byte and length; none when there is none. Read in growing prefixes: the first
// one is found near the text's start.
std::vector<std::pair<qsizetype, qsizetype>> FirstEngineLineEnd(std::string_view text, const TScriptParser &engine)
{
    for (std::size_t n = 4096;; n *= 2) {
        const bool whole = n >= text.size();
        const std::string_view prefix = whole ? text : text.substr(0, n);
        std::vector<std::size_t> data;
        if (!engine.DataLineEnds(prefix, data)) {
            auto ends = ScriptLineEnds(text);
            ends.resize(std::min<std::size_t>(ends.size(), 1));
            return ends;
        }
        std::vector<std::pair<qsizetype, qsizetype>> first;
        WalkLineEnds(prefix, data, [&](std::size_t b, qsizetype len, qsizetype) {
            // A CR that ends the prefix may be the first half of a CR LF.
            if (whole || b + std::size_t(len) < prefix.size())
                first = {{qsizetype(b), len}};
            return false;
        });
        if (whole || !first.empty())
            return first;
    }
}

} // namespace

bool ReadScriptBytes(const QString &file, QByteArray &text, TScriptFormat &format, QString &error,
                     const TScriptParser *engine)
{
    error.clear();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        error = f.errorString();
        return false;
    }
    // UTF-16 (a byte order mark, or every other byte of the first characters NUL) is
    // said as such: its NULs are its characters' high or low bytes, not a stray NUL.
    if (IsUtf16(bytes)) {
        error = UiText(69360)
                    .arg(file);
        return false;
    }
    // The editor takes its text up to the first NUL only: saved, the rest would be gone.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        const qsizetype lineStart = bytes.lastIndexOf('\n', nul) + 1;
        error = UiText(69361)
                    .arg(file)
                    .arg(bytes.left(nul).count('\n') + 1)
                    .arg(nul - lineStart + 1)
                    .arg(nul + 1);
        return false;
    }
    format = TScriptFormat{};
    if (IsValidUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        format.Bom = bytes.startsWith("\xEF\xBB\xBF");
        if (format.Bom)
            bytes.remove(0, 3);
        text = std::move(bytes);
    } else {
        format.Encoding = TScriptEncoding::Cp1252;
        text = QByteArray::fromStdString(
            Cp1252ToUtf8(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    }
    // The first line end of a line (not one inside a literal) says how the file ends its lines.
    const std::string_view view(text.constData(), static_cast<std::size_t>(text.size()));
    const auto ends = engine ? FirstEngineLineEnd(view, *engine) : ScriptLineEnds(view);
    if (!ends.empty()) {
        const auto [at, len] = ends.front();
        if (text[at] == '\r')
            format.LineEnd = len == 2 ? QStringLiteral("\r\n") : QStringLiteral("\r");
    }
    return true;
}

bool ReadScriptFile(const QString &file, QString &text, TScriptFormat &format, QString &error,
                    const TScriptParser *engine)
{
    QByteArray bytes;
    if (!ReadScriptBytes(file, bytes, format, error, engine))
        return false;
    text = QString::fromUtf8(bytes);
    return true;
}

bool WriteScriptFile(const QString &file, const QString &text, const TScriptFormat &format, QString &error,
                     const TScriptParser *engine)
{
    // Each line ends with the format's line end; a line end inside a literal stays as it is.
    std::vector<std::pair<qsizetype, qsizetype>> ends;
    if (!engine || !EngineLineEnds(text, *engine, ends))
        ends = ScriptLineEnds(QStringView(text));
    QString lines;
    lines.reserve(text.size() + text.size() / 32);
    qsizetype from = 0;
    for (const auto &[at, len] : ends) {
        lines += QStringView(text).mid(from, at - from);
        lines += format.LineEnd;
        from = at + len;
    }
    lines += QStringView(text).mid(from);
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n')) && !text.endsWith(QLatin1Char('\r')))
        lines += format.LineEnd;
    const TScriptEncoding encoding = format.Encoding;
    QByteArray bytes;
    if (encoding == TScriptEncoding::Utf8) {
        bytes = (format.Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + lines.toUtf8();
    } else {
        bytes.reserve(lines.size());
        for (const QChar ch : lines) {
            const int b = ch.isSurrogate() ? -1 : Cp1252Byte(ch.unicode());
            if (b < 0) {
                error = UiText(69362)
                            .arg(ch.isSurrogate() ? QStringLiteral("?") : QString(ch));
                return false;
            }
            bytes += static_cast<char>(b);
        }
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.flush()) {
        error = out.errorString();
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        error = out.errorString();
        return false;
    }
    return true;
}

} // namespace vnt
