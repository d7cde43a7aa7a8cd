#pragma once
// SQL modes read item by item, and the modes the engine's own statements run in.
// The SHOW CREATE text of a routine or an event as the object's own SQL mode reads
// it. The server writes the COMMENT clause with backslash escapes whatever that
// mode is; under NO_BACKSLASH_ESCAPES such a literal reads as other text (a line
// feed becomes a backslash and an "n", a backslash two), so the clause is written
// again in the mode's form: the text itself, quotes doubled.
#include <initializer_list>
#include <string>
#include <string_view>

namespace vnt::myownmode {

// Whether the SQL mode (as @@sql_mode and the catalogue list it, items joined by
// ",") holds `item`, without regard to case.
bool ModeHolds(std::string_view sqlMode, std::string_view item);
// The SQL mode without the items named. The server lists a combination mode
// (ORACLE, TRADITIONAL, ...) beside the items it stands for: taking the name out
// keeps those items.
std::string ModeWithout(std::string_view sqlMode, std::initializer_list<std::string_view> items);

// Whether the SQL mode (as the catalogue lists it) holds NO_BACKSLASH_ESCAPES.
bool NoBackslashEscapes(std::string_view sqlMode);

// The mode a table's change statements run in, from the session's own: strict, so
// that the server refuses to cut a stored value rather than warn; and without the
// modes under which the words a script writes mean something else than the
// server's own texts (ORACLE reads DATE as DATETIME and BLOB as LONGBLOB, MAXDB
// TIMESTAMP as DATETIME, EMPTY_STRING_IS_NULL '' as NULL).
std::string ChangeMode(std::string_view sessionMode);
// The mode the values a change would keep are counted in: the change's, where a
// zero date casts to itself instead of to NULL, as the column holds it.
std::string CountMode(std::string_view changeMode);

// `text` with its COMMENT clause readable under `sqlMode`; unchanged where the mode
// lets backslashes escape, where there is no clause, or where the comment holds a
// character that the mode's literal cannot carry (a zero byte).
std::string CommentInOwnMode(const std::string &text, std::string_view sqlMode);

// An expression the server wrote (a default, a CHECK, a generated column) with
// each of its '...' literals readable under `sqlMode`; false where a literal
// holds a character the mode's literal cannot carry (a zero byte).
bool LiteralsInOwnMode(const std::string &text, std::string_view sqlMode, std::string &out);

} // namespace vnt::myownmode
