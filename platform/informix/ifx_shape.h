// Statement shapes: an INSERT, UPDATE or DELETE text is translated once per
// shape (its tokens with the literals taken out) and kept prepared; a text
// of the same shape binds its own literals, converted as the first one's
// were, to the prepared statement.
#pragma once

#include "ifx_translate.h"

#include <string>

namespace vntifx {

struct Connection;

struct ShapeRun {
    bool handled = false;        // false: take the ordinary path
    int code = 0;
    int rows = 0;
    const Translation *tr = nullptr; // the shape's translation (valid until the next statement)
};

// Runs one statement of a batch through the connection's shape cache;
// `tokens` are the statement's when the caller read them already.
ShapeRun RunByShape(Connection &c, const std::string &stmt, const std::vector<Token> *tokens = nullptr);
// Forgets every shape of the connection (its database closes).
void ForgetShapes(Connection &c);

} // namespace vntifx
