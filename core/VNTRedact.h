#pragma once
// Masks secrets in SQL text before it is logged or shown: the literal after
// IDENTIFIED BY, PASSWORD (also "PASSWORD(" and "PASSWORD =") and USING becomes
// '***'. Text inside other literals and comments is left as it is.
#include <string>
#include <string_view>

namespace vnt {

std::string RedactSql(const std::string &sql);
// False when the text holds none of the words a secret follows: RedactSql would
// return it unchanged.
bool SqlMayHoldSecret(std::string_view sql);

} // namespace vnt
