#pragma once
// Script files of the editor: read as UTF-8 when they are well-formed UTF-8,
// else as Windows-1252 (the 8-bit code page of the program's own files), and
// written back in the encoding they came in.
#include <QString>

namespace vnt {

enum class TScriptEncoding { Utf8, Cp1252 };

// False when the file cannot be read.
bool ReadScriptFile(const QString &file, QString &text, TScriptEncoding &encoding);
// Writes the text's lines, each ended by CR LF, through a temporary file that
// replaces the target only when everything was written. False (the target as it
// was, `error` saying why) when that fails or a character has no byte in
// Windows-1252.
bool WriteScriptFile(const QString &file, const QString &text, TScriptEncoding encoding, QString &error);

} // namespace vnt
