#pragma once
// Masks secrets in SQL text before it is logged or shown: the literal after
// IDENTIFIED BY, PASSWORD (also "PASSWORD(" and "PASSWORD =") and USING becomes
// '***'. Text inside other literals and comments is left as it is.
#include <string>

namespace vnt {

std::string RedactSql(const std::string &sql);

} // namespace vnt
