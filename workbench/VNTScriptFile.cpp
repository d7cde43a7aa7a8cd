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
std::vector<std::pair<qsizetype, qsizetype>> ScriptLineEnds(QStringView text)
{
    std::vector<std::pair<qsizetype, qsizetype>> ends;
    const qsizetype n = text.size();
    QChar quote; // the literal's quote, or null
    enum { None, Line, Block, Brace } comment = None;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (!quote.isNull()) {
            if (c == QLatin1Char('\\') && quote != QLatin1Char('`'))
                ++i; // an escaped character, the quote included
            else if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            const qsizetype len = c == QLatin1Char('\r') && next == QLatin1Char('\n') ? 2 : 1;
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
            if (c == QLatin1Char('*') && next == QLatin1Char('/')) {
                comment = None;
                ++i;
            }
            break;
        case Brace:
            if (c == QLatin1Char('}'))
                comment = None;
            break;
        case None:
            if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')) {
                quote = c;
            } else if ((c == QLatin1Char('-') && next == QLatin1Char('-')) || c == QLatin1Char('#')) {
                comment = Line;
            } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
                comment = Block;
                ++i;
            } else if (c == QLatin1Char('{')) {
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

// The same line ends as the engine reads them, as character indexes of the text:
// every CR, LF and CR LF but those the engine counts as a literal's data.
bool EngineLineEnds(const QString &text, const TScriptParser &engine, std::vector<std::pair<qsizetype, qsizetype>> &ends)
{
    const QByteArray bytes = text.toUtf8();
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    std::vector<std::size_t> data;
    if (!engine.DataLineEnds(view, data))
        return false;
    auto nextData = data.begin();
    qsizetype at = 0; // the character index of byte b
    for (std::size_t b = 0; b < view.size(); ++b) {
        const auto c = static_cast<unsigned char>(view[b]);
        if (c == '\r' || c == '\n') {
            while (nextData != data.end() && *nextData < b)
                ++nextData;
            const bool isData = nextData != data.end() && *nextData == b;
            const qsizetype len = c == '\r' && b + 1 < view.size() && view[b + 1] == '\n' ? 2 : 1;
            if (!isData)
                ends.emplace_back(at, len);
            b += std::size_t(len - 1);
            at += len;
            continue;
        }
        // One UTF-16 unit per character, two for one outside the basic plane; the
        // continuation bytes count nothing.
        if ((c & 0xC0) != 0x80)
            at += c >= 0xF0 ? 2 : 1;
    }
    return true;
}

// The first line end the engine does not count as a literal's data (none, or
// the generic reading's when the engine does not say). Read in growing prefixes:
// the first one is found near the text's start.
std::vector<std::pair<qsizetype, qsizetype>> FirstEngineLineEnd(const QString &text, const TScriptParser &engine)
{
    for (qsizetype n = 4096;; n *= 2) {
        const bool whole = n >= text.size();
        const QString prefix = whole ? text : text.left(n);
        std::vector<std::pair<qsizetype, qsizetype>> ends;
        if (!EngineLineEnds(prefix, engine, ends))
            return ScriptLineEnds(text);
        // A CR that ends the prefix may be the first half of a CR LF.
        if (!ends.empty() && (whole || ends.front().first + ends.front().second < prefix.size()))
            return {ends.front()};
        if (whole)
            return {};
    }
}

} // namespace

bool ReadScriptFile(const QString &file, QString &text, TScriptFormat &format, QString &error,
                    const TScriptParser *engine)
{
    error.clear();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    const QByteArray bytes = f.readAll();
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
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (IsValidUtf8(view)) {
        format.Bom = bytes.startsWith("\xEF\xBB\xBF");
        text = QString::fromUtf8(format.Bom ? bytes.mid(3) : bytes);
    } else {
        format.Encoding = TScriptEncoding::Cp1252;
        text = QString::fromStdString(Cp1252ToUtf8(view));
    }
    // The first line end of a line (not one inside a literal) says how the file ends its lines.
    const auto ends = engine ? FirstEngineLineEnd(text, *engine) : ScriptLineEnds(text);
    if (!ends.empty()) {
        const auto [at, len] = ends.front();
        if (text[at] == QLatin1Char('\r'))
            format.LineEnd = len == 2 ? QStringLiteral("\r\n") : QStringLiteral("\r");
    }
    return true;
}

bool WriteScriptFile(const QString &file, const QString &text, const TScriptFormat &format, QString &error,
                     const TScriptParser *engine)
{
    // Each line ends with the format's line end; a line end inside a literal stays as it is.
    std::vector<std::pair<qsizetype, qsizetype>> ends;
    if (!engine || !EngineLineEnds(text, *engine, ends))
        ends = ScriptLineEnds(text);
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
