#pragma once
// What the main window offers of the debugger: the repository set-up of the
// focused server's database and the debugger for the focused routine, as
// actions of its menus ("DB" and "Debugger") with F9 for the start.
#include <string>

class QAction;

namespace vnt {

class TfrmMain;
class TfrmDebugger;

struct TDebuggerActions {
    QAction *actServerSetup = nullptr;
    QAction *actStart = nullptr;
};

// Adds the actions to the main window (once; later calls return the same).
TDebuggerActions InstallDebuggerActions(TfrmMain &main);
// The enabled rules of the two actions for the focused node.
void UpdateDebuggerActions(TfrmMain &main);
// Opens the repository set-up on the focused server's database.
void ServerSetup(TfrmMain &main);
// Brings the debugger that shows the focused routine to the front, or opens
// one; null when the node is no routine or its debug version is not registered.
TfrmDebugger *StartDebugger(TfrmMain &main);
// The open debugger that shows an object, or null.
TfrmDebugger *FindDebugger(const std::string &defName, const std::string &database, const std::string &name, int id);

} // namespace vnt
