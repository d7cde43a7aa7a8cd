#pragma once
// The program's own German texts, registered with the language service at start-up.
#include "core/interfaces/IVNTLanguage.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace vnt {

// Every built-in text, ids ascending, exactly as registered: escapes such as "\n"
// stay two characters (the language service expands them at lookup). The table
// is parsed once, on first use.
const std::vector<TVNTLangConst> &BuiltinTexts();

// The built-in text `id` as the user reads it ("\n" a line feed, "\r" and "\t" as the language
// service reads them); empty when there is none.
std::string BuiltinText(int id);

// A text the user reads where no connection is at hand: the language service's, else
// the built-in German one.
std::string ProgramText(int id);

class TVNTConnection;
// A text the user reads: the connection's language's, else the built-in German one (an
// engine used without the language service).
std::string UserText(TVNTConnection &conn, int id);

// `text` with its first "%s" replaced by `value`, never used as a format.
std::string FillText(std::string text, const std::string &value);
// `text` with its "%s" replaced by `values` in order; a "%s" inside a value stays as it is.
std::string FillTexts(std::string text, std::initializer_list<std::string> values);

// "<rows> Sätze nach <file> entladen" and its twins: the text `id` as the user's
// language has it (`translated`; empty: the built-in one), its %d and %s filled by
// replacement, never used as a format.
std::string RowsMovedText(std::string translated, int id, std::uint64_t rows, const std::string &file);

} // namespace vnt
