#pragma once
// What the main window offers of the table editor: "Tabelle anlegen" on a
// tables folder and the edit action on a table, which brings the editor that
// already shows that table of that database on that server to the front.
#include <string>

namespace vnt {

class TfrmMain;
class TfrmTabelle;

// Switches the main window's two table actions on and wires them (once).
void InstallTableEditorActions(TfrmMain &main);
// Opens an editor for a new table in the focused node's database; null when no
// connected database is focused.
TfrmTabelle *CreateTable(TfrmMain &main);
// Brings the editor of the focused table to the front, or opens one.
TfrmTabelle *EditTable(TfrmMain &main);
// The open editor of a table (of that owner, where the editor names one), or null.
TfrmTabelle *FindTableEditor(const std::string &definition, const std::string &database, const std::string &table,
                             const std::string &owner = {});

} // namespace vnt
