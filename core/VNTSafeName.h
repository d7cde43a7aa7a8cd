#pragma once
// A part of a file name made from a name that comes from a server (a server,
// database or table name): path separators and NUL become "_", and the names
// "." and ".." cannot leave the folder they are put in.
#include <string>

namespace vnt {

std::string SafeFileNamePart(const std::string &name);

} // namespace vnt
