#include "tools/VNTMainTools.h"

#include "mainwindow/VNTMainForm.h"
#include "tools/VNTCompareTools.h"
#include "tools/VNTDebugTools.h"
#include "tools/VNTHealthTools.h"
#include "tools/VNTUserTools.h"

namespace vnt {

void InstallMainTools(TfrmMain &main)
{
    // The debugger's install brings the table editor's actions along.
    InstallDebuggerActions(main);
    InstallCompareActions(main);
    InstallHealthActions(main);
    InstallUserAdminActions(main);
    main.SetPermission();
}

} // namespace vnt
