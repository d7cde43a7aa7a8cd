#pragma once
// What a table's SHOW CREATE TABLE text says about its columns and indexes beyond
// the entries of the editor's records: a change script that redefines a column or
// an index carries these parts as the server wrote them, so that an edit of one
// attribute never drops another (a JSON column's CHECK, COMPRESSED, an index
// COMMENT). A column clause this reader does not know is named, so that the script
// can refuse to redefine that column instead of losing the clause.
#include <map>
#include <string>

namespace vnt::mycreate {

struct TColumnText {
    std::string compressed; // " COMPRESSED" (or "=method"): written right after the type
    std::string versioning; // " WITH SYSTEM VERSIONING" or " WITHOUT SYSTEM VERSIONING"
    std::string check;      // the expression of the column's CHECK, as the server writes it
    std::string unknown;    // the first clause not understood here; empty when all are
};

struct TIndexText {
    bool usingKind = false; // the server names the index's kind (USING ...)
    std::string options;    // what follows the column list, without USING: " COMMENT '...'", " IGNORED"
};

struct TCreateText {
    std::map<std::string, TColumnText> columns; // by name in lower case
    std::map<std::string, TIndexText> indexes;  // by name in lower case; the primary key as "primary"
};

TCreateText ParseCreateTable(const std::string &text);

// The expression with every backquoted name `from` written as `to` (a renamed
// column in its own CHECK).
std::string RenameInExpression(const std::string &expression, const std::string &from, const std::string &to);

} // namespace vnt::mycreate
