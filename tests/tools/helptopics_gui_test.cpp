// The tool windows' help buttons lead somewhere: the topic each window opens is an
// anchor of the program's help page as it is installed beside the program.
#include "tools/VNTCalcExtents.h"
#include "tools/VNTDebugger.h"
#include "tools/VNTHealth.h"
#include "tools/VNTLogAuswahl.h"
#include "tools/VNTSysVariablen.h"
#include "tools/VNTUserAdmin.h"
#include "tools_fixture.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTBackupDlg.h"
#include "workbench/VNTRestoreDlg.h"

#include <QFile>
#include <gtest/gtest.h>

#include <functional>

using namespace vnt;

namespace {

template <class T>
std::function<TfrmVLForm *()> Window()
{
    return [] { return vntCreateForm<T>(); };
}

} // namespace

TEST(HelpTopics, EveryToolWindowsTopicIsInTheProgramsHelp)
{
    test::StartToolsProgramOnce();
    SetPrompter(std::make_shared<TVNTScriptedPrompter>());
    // Where the build puts the help beside the program.
    QFile page(QStringLiteral(VNT_BINARY_DIR "/bin/help/vantrel.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << page.fileName().toStdString();
    const QString help = QString::fromUtf8(page.readAll());

    const struct {
        const char *name;
        std::function<TfrmVLForm *()> make;
    } windows[] = {
        {"user administration", Window<TfrmBenutzerverwaltung>()},
        {"debugger", Window<TfrmDebugger>()},
        {"health", Window<TfrmHealth>()},
        {"system variables", Window<TfrmSysVariablen>()},
        {"extents", Window<TfrmCalcExtents>()},
        {"log chooser", Window<TfrmLogAuswahl>()},
        {"backup", Window<TfrmDBBackup>()},
        {"restore", Window<TfrmDBRestore>()},
    };
    for (const auto &w : windows) {
        TfrmVLForm *f = w.make();
        const int context = f->HelpContext;
        f->Destroy();
        EXPECT_NE(context, 0) << w.name;
        EXPECT_TRUE(help.contains(QStringLiteral("id=\"h%1\"").arg(context))) << w.name << ": h" << context;
    }
    SetPrompter(nullptr);
}
