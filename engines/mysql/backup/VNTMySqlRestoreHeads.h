#pragma once
// The names a statement's head acts on, as the server reads them: what the
// restore's build holds against its scratch, and what a journal's reader
// holds against the target before it makes a statement the run kept.
#include <cstddef>
#include <string>
#include <vector>

namespace vnt::myrestore {

// A name of the statement's code: where it stands, its database ("" when
// unqualified), its name and the word before it (upper case; empty after
// anything else).
struct TQualified {
    size_t at = 0, length = 0;
    std::string database, name, after;
    bool qualified = false;
    // The scratch may stand for it: not so for the object of a grant, which
    // waits for the target.
    bool mappable = true;
};

// The names of a statement's code as the server reads them, up to `stop` (a
// word in upper case; empty: to the end).
std::vector<TQualified> StatementNames(const std::string &text, const std::string &stop, bool backslashEscapes);
// The word that names a kind's object in its statement ("" for none known).
const char *ObjectWord(int kind);
// The names of the head of a statement of `kind` (see the definition):
// `escapes`, the session takes a backslash in a string as an escape.
std::vector<TQualified> HeadNames(int kind, const std::string &text, bool escapes);

} // namespace vnt::myrestore
