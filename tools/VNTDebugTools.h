#pragma once
// What the main window offers of the debugger: its "Server-Setup" installs the
// repository in the focused server's database, its "Start" (F9) opens the
// debugger for the focused routine when the editor has no script to start.
#include <string>

namespace vnt {

class TfrmMain;
class TfrmDebugger;

// Wires the main window's two actions to the debugger (once).
void InstallDebuggerActions(TfrmMain &main);
// Opens the repository set-up on the focused server's database.
void ServerSetup(TfrmMain &main);
// Brings the debugger that shows the focused routine to the front, or opens
// one; null when the node is no routine or its debug version is not registered.
TfrmDebugger *StartDebugger(TfrmMain &main);
// The open debugger that shows an object, or null.
TfrmDebugger *FindDebugger(const std::string &defName, const std::string &database, const std::string &name, int id);

} // namespace vnt
