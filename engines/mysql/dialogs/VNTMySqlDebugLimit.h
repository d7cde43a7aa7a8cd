#pragma once
// The limit dialog of the MySQL routine instrumenter, kept apart from the
// engine's non-dialog code.
#include "core/VNTStringList.h"

#include <string>

namespace vnt {

class TVNTConnection;

// Shows the limit dialog modally over the routine's text and variable entries;
// `chosen` receives the chosen entries. False when the user cancels.
bool AskMySqlDebugLimit(TVNTConnection *conn, const std::string &text, const TStringList &vars,
                        TStringList &chosen);

} // namespace vnt
