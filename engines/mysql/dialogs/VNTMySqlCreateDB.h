#pragma once
// The MySQL engine's create-database dialog: database name, character set and
// collation, handed to the engine's create operation as KEY=value lines.
#include "core/interfaces/IVNTCreateDBDialog.h"

namespace vnt {

// The engine's one dialog object; every MySQL connection hands it to its base.
IVNTCreateDBDialog *MySqlCreateDBDialog();

} // namespace vnt
