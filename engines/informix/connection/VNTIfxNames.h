#pragma once
// Names of client-library objects: a prefix and at least eight lower-case
// hexadecimal digits of a process-wide counter, increased atomically before use so
// that no two objects of the process get the same name.
#include <atomic>
#include <cstdint>
#include <string>

namespace vnt::ifxnames {

enum class Counter { Connection, Statement, Cursor };

// "ifxcon$00000001", "ifxsql_...", "ifxcur_..."
std::string Next(Counter counter);

// Object names reach engine-built statements as they stand (the client
// environment leaves DELIMIDENT off, so no name can be delimited): only names of
// identifier characters, owner quotes and the qualifier marks "." ":" "@" pass.
bool IsPlainName(const std::string &name);
// A plain name, optionally followed by a parenthesised list of parameter types.
bool IsRoutineName(const std::string &name);
// A name qualified with its owner ('joe'.stock, "joe".stock or joe.stock) in its
// owner, as the catalogue keeps it, and its name; `quoted` tells whether the owner
// came in quotes (then it is compared as written). False, with name the whole
// text and no owner, for a text without an owner (a database qualifier included).
bool SplitOwner(const std::string &text, std::string &owner, std::string &name, bool *quoted = nullptr);

} // namespace vnt::ifxnames
