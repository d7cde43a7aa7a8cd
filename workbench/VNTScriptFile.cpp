#include "workbench/VNTScriptFile.h"

#include "core/VNTCodePage.h"

#include <QFile>
#include <QSaveFile>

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

} // namespace

bool ReadScriptFile(const QString &file, QString &text, TScriptFormat &format, QString &error)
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
    // The editor takes its text up to the first NUL only: saved, the rest would be gone.
    if (const qsizetype nul = bytes.indexOf('\0'); nul >= 0) {
        const qsizetype lineStart = bytes.lastIndexOf('\n', nul) + 1;
        error = QStringLiteral("Die Datei \"%1\" enthält ein NUL-Zeichen (Zeile %2, Spalte %3, Byte %4); "
                               "ein Skript mit NUL-Zeichen wird nicht geladen.")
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
    const auto ends = ScriptLineEnds(text);
    if (!ends.empty()) {
        const auto [at, len] = ends.front();
        if (text[at] == QLatin1Char('\r'))
            format.LineEnd = len == 2 ? QStringLiteral("\r\n") : QStringLiteral("\r");
    }
    return true;
}

bool WriteScriptFile(const QString &file, const QString &text, const TScriptFormat &format, QString &error)
{
    // Each line ends with the format's line end; a line end inside a literal stays as it is.
    QString lines;
    lines.reserve(text.size() + text.size() / 32);
    qsizetype from = 0;
    for (const auto &[at, len] : ScriptLineEnds(text)) {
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
                error = QStringLiteral("Das Zeichen \"%1\" kommt in der Kodierung des Skripts (Windows-1252) nicht vor.")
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
