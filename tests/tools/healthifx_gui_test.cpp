// The health window over the Informix engine and its client stand-in: the
// default Informix set opens with its one page and two groups, and every
// formula evaluates on the server's catalogue.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "engines/informix/VNTInformix.h"
#include "mainwindow/VNTSchemaFile.h"
#include "tools/VNTHealth.h"
#include "tools_fixture.h"

#include <QGroupBox>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Runs one health window through its whole life on a single connection: connect, install default
// settings, open, wait for samples, evaluate, close. The settings go in before the window opens,
// and the formulas are evaluated only once every bundle has a sample.
TEST(HealthWindowInformix, DefaultInformixSetOpensAndEveryFormulaEvaluates)
{
    ASSERT_TRUE(test::MakeIfxStandInDefinition("Stand-in", "ol_health", "hm", "hm-pw"));
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    Ref<IVNTConnection> conn;
    mgr->GetConnectionByID("Stand-in", conn);
    ASSERT_TRUE(conn);
    ASSERT_EQ(conn->connect("", 0), 0);
    {
        auto s = std::make_unique<TSettingsDefinition>();
        InitSetting(*s);
        InitHealth(*s);
        SetGlobalSettings(std::move(s));
    }
    TfrmHealth *w = OpenHealth(conn);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->pcHealth->count(), 1);
    EXPECT_EQ(w->pcHealth->tabText(0), QStringLiteral("Standard"));
    std::vector<std::string> groups;
    for (QGroupBox *b : w->findChildren<QGroupBox *>())
        groups.push_back(b->title().toStdString());
    // Sorted so that the comparison depends on the titles alone and not on the order in which
    // findChildren meets the boxes.
    std::sort(groups.begin(), groups.end());
    EXPECT_EQ(groups, (std::vector<std::string>{" Cache / Puffer ", " System "}));
    // Fatal on a wrong count, because the wait below would succeed at once on an empty list.
    ASSERT_EQ(w->Bundles.size(), 6u);
    ASSERT_TRUE(test::WaitFor([&] {
        // A LastSample of 0 counts as not yet sampled. A failed bundle also keeps the condition
        // false, so a lasting failure shows up as a timeout here.
        for (auto &b : w->Bundles)
            if (b->LastSample.load() == 0 || b->Failed.load())
                return false;
        return true;
    }));
    for (const test::TFormulaRow &row : test::EvaluateFormulas(w->Bundles, w->StatusVars, conn.get()))
        EXPECT_FALSE(row.Failed) << row.Graph;
    // The connection limit from the network setting: 150 connections of one listener.
    for (auto &b : w->Bundles) {
        if (b->Graph->GraphCaptionId == 4294) {
            EXPECT_DOUBLE_EQ(b->SampledMax.load(), 150);
        }
    }
    w->close();
    // The window has to leave the list before the graph thread is finalized; the connection is
    // dropped last.
    ASSERT_TRUE(test::WaitFor([] { return TfrmHealth::Windows().empty(); }));
    FinalizeGraphThread();
    conn->Disconnect();
}

} // namespace
