#pragma once
// Script files of the editor: read as UTF-8 when they are well-formed UTF-8,
// else as Windows-1252 (the 8-bit code page of the program's own files), and
// written back as they came: the same encoding, byte order mark and line ends.
#include <QByteArray>
#include <QString>

namespace vnt {

class TScriptParser;

enum class TScriptEncoding { Utf8, Cp1252 };

// How a script file is written: what it was read with, or the platform's
// plain form for a text that came from no file.
struct TScriptFormat {
    TScriptEncoding Encoding = TScriptEncoding::Utf8;
    bool Bom = false;                // a UTF-8 byte order mark in front
    QString LineEnd = QStringLiteral("\n");
};

// False (`error` saying why) when the file cannot be read or holds a NUL, which
// the editor cannot keep. A byte order mark is not part of the text; the file's
// first line end outside a string literal (as `engine` reads literals, when
// given) is the one it is written back with.
bool ReadScriptFile(const QString &file, QString &text, TScriptFormat &format, QString &error,
                    const TScriptParser *engine = nullptr);
// The same, the text as UTF-8 bytes: what the editor keeps, with no UTF-16 copy
// on the way for a large script.
bool ReadScriptBytes(const QString &file, QByteArray &text, TScriptFormat &format, QString &error,
                     const TScriptParser *engine = nullptr);
// Writes the text's lines, each ended by the format's line end (line ends inside
// string literals and quoted names are data and stay as they are), through a
// temporary file that replaces the target only when everything was written.
// False (the target as it was, `error` saying why) when that fails or a
// character has no byte in Windows-1252. With the tab's script splitter, its
// engine says where literals stand (its escapes, a SET sql_mode in the script);
// without one, quotes are read with backslash escapes.
bool WriteScriptFile(const QString &file, const QString &text, const TScriptFormat &format, QString &error,
                     const TScriptParser *engine = nullptr);

} // namespace vnt
