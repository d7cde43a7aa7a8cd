#pragma once
// The SHOW CREATE text of a routine or an event as the object's own SQL mode reads
// it. The server writes the COMMENT clause with backslash escapes whatever that
// mode is; under NO_BACKSLASH_ESCAPES such a literal reads as other text (a line
// feed becomes a backslash and an "n", a backslash two), so the clause is written
// again in the mode's form: the text itself, quotes doubled.
#include <string>
#include <string_view>

namespace vnt::myownmode {

// Whether the SQL mode (as the catalogue lists it) holds NO_BACKSLASH_ESCAPES.
bool NoBackslashEscapes(std::string_view sqlMode);

// `text` with its COMMENT clause readable under `sqlMode`; unchanged where the mode
// lets backslashes escape, where there is no clause, or where the comment holds a
// character that the mode's literal cannot carry (a zero byte).
std::string CommentInOwnMode(const std::string &text, std::string_view sqlMode);

// An expression the server wrote (a default, a CHECK, a generated column) with
// each of its '...' literals readable under `sqlMode`; false where a literal
// holds a character the mode's literal cannot carry (a zero byte).
bool LiteralsInOwnMode(const std::string &text, std::string_view sqlMode, std::string &out);

} // namespace vnt::myownmode
