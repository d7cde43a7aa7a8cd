#pragma once
// The engine's widgets, reached from its non-dialog code without Qt Widgets: the
// create-database dialog and the question before a telnet password change.
namespace vnt {

class IVNTCreateDBDialog;

// The engine's one dialog object; every Informix connection hands it to its base.
IVNTCreateDBDialog *IfxCreateDBDialog();
// Installs the question asked before a password travels over telnet.
void InstallIfxTelnetQuestion();
// Installs the dialog that narrows a routine's debug version when it is too large.
void InstallIfxDebugLimitDialog();
// Installs the question before a DBA's debug version of another owner's routine.
void InstallIfxDebugOwnerQuestion();

} // namespace vnt
