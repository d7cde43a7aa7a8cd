#include "workbench/VNTScriptFile.h"

#include "core/VNTCodePage.h"

#include <QFile>
#include <QSaveFile>

namespace vnt {

bool ReadScriptFile(const QString &file, QString &text, TScriptFormat &format)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    format = TScriptFormat{};
    // The first line end says how the file ends its lines.
    const qsizetype eol = bytes.indexOf('\n'), cr = bytes.indexOf('\r');
    if (cr >= 0 && (eol < 0 || cr < eol))
        format.LineEnd = cr + 1 == eol ? QStringLiteral("\r\n") : QStringLiteral("\r");
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    if (IsValidUtf8(view)) {
        format.Bom = bytes.startsWith("\xEF\xBB\xBF");
        text = QString::fromUtf8(format.Bom ? bytes.mid(3) : bytes);
    } else {
        format.Encoding = TScriptEncoding::Cp1252;
        text = QString::fromStdString(Cp1252ToUtf8(view));
    }
    return true;
}

bool WriteScriptFile(const QString &file, const QString &text, const TScriptFormat &format, QString &error)
{
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!lines.isEmpty() && !lines.endsWith(QLatin1Char('\n')))
        lines += QLatin1Char('\n');
    if (format.LineEnd != QLatin1String("\n"))
        lines.replace(QLatin1Char('\n'), format.LineEnd);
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
