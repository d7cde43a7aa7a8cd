#pragma once
// Masks secrets in SQL text before it is logged or shown: the literal (in every
// adjacent piece, quoted, hex, bit or a number, with or without an introducer,
// also one set apart by blanks: _binary 'x') after IDENTIFIED ... BY/USING/AS,
// PASSWORD and words ending in _PASSWORD (also "PASSWORD ="), USING and REPLACE
// becomes '***', and so does every literal in the arguments of a function that
// takes a password or key (PASSWORD(...), AES_ENCRYPT, DES_DECRYPT, ENCRYPT,
// ENCODE, ENCRYPT_AES ...); comments between keyword and literal do not matter.
// The password of a CONNECTION string (mysql://user:secret@host, PWD=secret) is
// masked, and so are the secrets of a statement given as a literal to PREPARE ...
// FROM or EXECUTE IMMEDIATE. A backquoted function name counts as the name.
// Text inside other literals and comments is left as it is.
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
