#pragma once
// What the main window offers of server monitoring: the health window, the
// system variables and the log chooser on the focused server, the server
// statistics in the "Statistik" menu, and the database sizes of every
// connected server on a tab beside the information pane, refreshed by the
// sampler thread.
#include <string>

namespace vnt {

class TfrmMain;

// Switches the main window's monitoring actions on and adds the size tab (once).
void InstallHealthActions(TfrmMain &main);
// Rows of the size tab for a server definition.
int DBSizeRows(TfrmMain &main, const std::string &defName);

} // namespace vnt
