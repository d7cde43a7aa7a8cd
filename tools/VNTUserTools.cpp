#include "tools/VNTUserTools.h"

#include "core/interfaces/IVNTConnectionMeta.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "tools/VNTUserAdmin.h"

#include <QAction>

namespace vnt {

namespace {

constexpr const char *kUserAdminInstalled = "vntUserAdminActions";

} // namespace

bool OpenUserAdmin(TfrmMain &main)
{
    TVNTTreeNode *node = main.FocusedNode();
    TNodeInfo *rec = TfrmMain::NodeInfo(node);
    Ref<IVNTConnection> conn = main.CurConnection(node);
    if (!rec || rec->Database.empty() || !conn || !conn->GetConnected())
        return false;
    Ref<IVNTConnectionMeta> meta = conn->GetMeta();
    std::uint16_t rights = 0;
    if (!meta || meta->GetDBRights(rights) != 0 || rights == 0)
        return false;
    // The rights of the database and its objects are read in the current database.
    if (!main.UseDB(node))
        return false;
    auto *w = vntCreateForm<TfrmBenutzerverwaltung>(&main);
    w->setModal(true);
    w->SetConn(conn);
    w->SetDB(QString::fromStdString(rec->Database));
    Prompter().ExecDialog(*w);
    // Statements the window did not apply are not run anywhere else.
    w->Destroy();
    main.SetPermission();
    return true;
}

void InstallUserAdminActions(TfrmMain &main)
{
    if (main.property(kUserAdminInstalled).toBool())
        return;
    main.setProperty(kUserAdminInstalled, true);
    main.SetToolAvailable(main.actUser, true);
    QObject::connect(main.actUser, &QAction::triggered, &main, [&main] { OpenUserAdmin(main); });
}

} // namespace vnt
