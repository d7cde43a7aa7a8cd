#pragma once
// What the main window offers of the user administration: the users action
// ("Benutzerverwaltung", menu DB) opens the window modally on the focused
// database's connection.

namespace vnt {

class TfrmMain;

// Switches the main window's users action on and wires it (once).
void InstallUserAdminActions(TfrmMain &main);
// Opens the window on the focused node's connection and database; false when no
// connected database is focused or its engine offers no rights.
bool OpenUserAdmin(TfrmMain &main);

} // namespace vnt
