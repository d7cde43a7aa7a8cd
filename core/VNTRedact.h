#pragma once
// Masks secrets in SQL text before it is logged or shown: the literal (in every
// adjacent piece, with or without an introducer) after IDENTIFIED ... BY/USING/AS,
// PASSWORD and words ending in _PASSWORD (also "PASSWORD(" and "PASSWORD ="),
// USING and REPLACE becomes '***'; comments between keyword and literal do not
// matter. Text inside other literals and comments is left as it is.
#include <string>
#include <string_view>

namespace vnt {

std::string RedactSql(const std::string &sql);
// A server's message about the statement `sql` with that statement's secrets masked,
// also where the message quotes the statement ("near '...'") and cuts a secret short.
std::string RedactSqlMessage(const std::string &message, const std::string &sql);
// False when the text holds none of the words a secret follows: RedactSql would
// return it unchanged.
bool SqlMayHoldSecret(std::string_view sql);

} // namespace vnt
