// The health window on the private MariaDB server: the default MySQL set opens
// with every formula evaluating, live graphs are drawn (screenshot), graphs are
// added, edited and removed through the popup menu and the graph settings
// dialog and the change survives a save and a new start, and restoring the
// defaults in one of two open windows leaves neither on a freed definition.
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/VNTObjFactory.h"
#include "mainwindow/VNTSchemaFile.h"
#include "tools/VNTGraphSettings.h"
#include "tools/VNTHealth.h"
#include "tools_fixture.h"
#include "ui/VNTPrompter.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <gtest/gtest.h>


using namespace vnt;

namespace {

void FreshDefaults()
{
    auto s = std::make_unique<TSettingsDefinition>();
    InitSetting(*s);
    InitHealth(*s);
    SetGlobalSettings(std::move(s));
}

// Captions of the group boxes of a tab, top to bottom.
std::vector<std::string> GroupTitles(TfrmHealth &w, int tab)
{
    auto *sheet = static_cast<TGraphTabSheet *>(w.pcHealth->widget(tab));
    QList<QGroupBox *> boxes = sheet->Content->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly);
    std::sort(boxes.begin(), boxes.end(), [](QGroupBox *a, QGroupBox *b) { return a->y() < b->y(); });
    std::vector<std::string> out;
    for (QGroupBox *b : boxes)
        out.push_back(b->title().toStdString());
    return out;
}

TGraphFrameBase *FrameCaptioned(TfrmHealth &w, const std::string &caption)
{
    for (TGraphFrameBase *f : w.Frames())
        if (f->Graph && f->Graph->GraphCaption == caption)
            return f;
    return nullptr;
}

bool EverySampled(TfrmHealth &w)
{
    for (auto &b : w.Bundles)
        if (b->LastSample.load() == 0 || b->Failed.load())
            return false;
    return true;
}

bool OwnedBySettings(const TVNT_GRAPH *g)
{
    for (auto &e : GlobalSettings()->Graphs)
        if (e.Object.get() == g)
            return true;
    return false;
}

TEST(HealthWindow, DefaultMySqlSetOpensAndEveryFormulaEvaluates)
{
    auto place = test::MakeMariaDbPlace("health");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    FreshDefaults();
    TfrmHealth *w = OpenHealth(place->Conn);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle().toStdString(), "Server-Überwachung " + place->DefName);
    ASSERT_EQ(w->pcHealth->count(), 2);
    EXPECT_EQ(w->pcHealth->tabText(0), QStringLiteral("Standard"));
    EXPECT_EQ(w->pcHealth->tabText(1), QStringLiteral("Speicher-Zustand"));
    EXPECT_EQ(GroupTitles(*w, 0), (std::vector<std::string>{" System ", " Daten-Transfer "}));
    EXPECT_EQ(GroupTitles(*w, 1), (std::vector<std::string>{"Query-Cache Treffer", "Index Effizienz"}));
    EXPECT_TRUE(w->pnlHeader->isVisible());
    EXPECT_EQ(w->lblHeaderDescription->text(), QStringLiteral("Allgemeine Verbindungs-Informationen"));
    ASSERT_EQ(w->Bundles.size(), 5u);
    ASSERT_TRUE(test::WaitFor([&] { return EverySampled(*w); }));

    // Every prepared formula evaluates on the server (graph, value, maximum, no error).
    for (const test::TFormulaRow &row : test::EvaluateFormulas(w->Bundles, w->StatusVars, place->Conn.get())) {
        EXPECT_FALSE(row.Failed) << row.Graph;
        EXPECT_GT(row.Max, 0) << row.Graph;
    }
    // The connections graph shows what the server counts.
    TGraphFrameBase *connections = FrameCaptioned(*w, "Verbindungen");
    ASSERT_TRUE(connections);
    auto *line = qobject_cast<TfraLineGraph *>(connections);
    ASSERT_TRUE(line);
    ASSERT_TRUE(test::WaitFor([&] { return line->Curve().Newest() >= 3 && line->Curve().MaxSeen() > 0; }));
    EXPECT_GT(line->Curve().RangeMax(), 1); // max_connections
    w->resize(640, 620);
    ASSERT_TRUE(test::WaitFor([&] { return line->Curve().Newest() >= 6; }));
    w->grab().save(QStringLiteral(VNT_BINARY_DIR "/health_window.png"));
    w->close();
    place->Drop();
}

TEST(HealthWindow, GraphsAddedEditedAndRemovedSurviveARestart)
{
    auto place = test::MakeMariaDbPlace("hedit");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    FreshDefaults();
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    TfrmHealth *w = OpenHealth(place->Conn);
    ASSERT_TRUE(w);
    TGraphFrameBase *connections = FrameCaptioned(*w, "Verbindungen");
    ASSERT_TRUE(connections);
    auto *system = qobject_cast<QGroupBox *>(connections->parentWidget());
    ASSERT_TRUE(system);

    // Add: from the group box, through the dialog.
    w->PreparePopup(system);
    EXPECT_TRUE(w->actAddGraph->isEnabled());
    EXPECT_FALSE(w->actDelGraph->isEnabled());
    EXPECT_FALSE(w->actDelPage->isEnabled()); // the first tab stays
    w->actAddGraph->trigger();
    TfrmGraphSettings *dlg = TfrmGraphSettings::Instance();
    ASSERT_TRUE(dlg && dlg->isVisible());
    EXPECT_EQ(dlg->edtMaxValue->text(), QStringLiteral("100"));
    EXPECT_FALSE(dlg->edtGraphCaption->isEnabled()); // a line graph has no caption of its own
    dlg->cbValueUnit->setCurrentIndex(VNT_GVU_COUNT);
    dlg->edtValueDescription->setText(QStringLiteral("Laufend"));
    dlg->cbRefreshTime->setCurrentIndex(0);
    dlg->edtMaxValue->setText(QStringLiteral("1,5"));
    // Refused, and nothing added: a formula with a bare name, a maximum that is no number.
    const std::pair<const char *, const char *> wrong[] = {{"Threads_running", "1,5"}, {"[Threads_running]", "1,5x"},
                                                           {"", "10"}};
    const std::size_t graphs = GlobalSettings()->Graphs.size();
    for (const auto &[formula, max] : wrong) {
        dlg->mmoValueFormula->setPlainText(QLatin1String(formula));
        dlg->edtMaxValue->setText(QLatin1String(max));
        EXPECT_FALSE(dlg->Apply()) << formula << " " << max;
        EXPECT_FALSE(dlg->LastError.isEmpty());
        EXPECT_EQ(GlobalSettings()->Graphs.size(), graphs);
    }
    dlg->mmoValueFormula->setPlainText(QStringLiteral("[Threads_running]"));
    dlg->edtMaxValue->setText(QStringLiteral("1.5"));
    ASSERT_TRUE(dlg->Apply());
    ASSERT_EQ(GlobalSettings()->Graphs.size(), graphs + 1);
    TVNT_GRAPH *added = GlobalSettings()->Graphs.back().Object.get();
    EXPECT_EQ(added->FormulaValue, "[Threads_running]");
    EXPECT_DOUBLE_EQ(added->Max, 1.5);
    EXPECT_EQ(added->RefreshTime, 500u);
    EXPECT_EQ(added->ConnFlag, 4);
    EXPECT_EQ(added->GroupId, 4291);
    ASSERT_EQ(w->Bundles.size(), 6u);
    TGraphFrameBase *frame = static_cast<TGraphFrameBase *>(w->Bundles.back()->Frame);
    EXPECT_EQ(frame->parentWidget(), system);
    // The new graph is sampled once the next tick prepared its formulas.
    TGraphBundle *bundle = w->Bundles.back().get();
    ASSERT_TRUE(test::WaitFor([&] { return bundle->LastSample.load() > 0 && bundle->SampledValue.load() >= 1; }));

    // Edit: a double-click opens the dialog on the graph; a bad formula changes nothing.
    w->actEditGraphExecute(frame);
    ASSERT_EQ(dlg->EditGraph, added);
    EXPECT_FALSE(dlg->cbGraphType->isEnabled());
    EXPECT_EQ(dlg->edtMaxValue->text(), QLocale().toString(1.5));
    dlg->mmoValueFormula->setPlainText(QStringLiteral("[Threads_running] +"));
    dlg->edtValueDescription->setText(QStringLiteral("Halb"));
    EXPECT_FALSE(dlg->Apply());
    EXPECT_EQ(added->ValueCaption, "Laufend");
    dlg->mmoValueFormula->setPlainText(QStringLiteral("[Threads_running] * 2"));
    ASSERT_TRUE(dlg->Apply());
    EXPECT_EQ(added->ValueCaption, "Halb");
    EXPECT_TRUE(w->FormulasDirty);

    // Remove the connections graph (confirmed).
    w->PreparePopup(connections->findChild<QWidget *>(QStringLiteral("imgGraph")));
    EXPECT_TRUE(w->actDelGraph->isEnabled());
    prompter->answers = {mrYes};
    w->actDelGraph->trigger();
    EXPECT_EQ(FrameCaptioned(*w, "Verbindungen"), nullptr);
    EXPECT_EQ(w->Bundles.size(), 5u);

    // Saved and read back as a new start does: the change is there, and a window shows it.
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    const std::string payload = BuildSchemaPayload(*GlobalSettings(), *mgr->GetDefs(), 0);
    w->close();
    ASSERT_TRUE(test::WaitFor([] { return TfrmHealth::Windows().empty(); }));
    TSchemaContent content;
    std::string error;
    ASSERT_TRUE(ParseSchemaPayload(payload, content, error)) << error;
    SetGlobalSettings(std::move(content.Settings));
    std::vector<std::string> mysqlGraphs;
    for (auto &g : GlobalSettings()->Graphs)
        if (g.Object->ConnFlag == 4)
            mysqlGraphs.push_back(g.Object->GraphCaption + "|" + g.Object->ValueCaption + "|" + g.Object->FormulaValue);
    EXPECT_EQ(mysqlGraphs, (std::vector<std::string>{" Daten-Transfer |Gebrauch|^[Bytes_sent]",
                                                     "Query-Cache Treffer|Treffer|(^[Qcache_hits]/(^[Qcache_hits]+"
                                                     "^[QCache_inserts]+^[QCache_not_cached]))*100",
                                                     "Index-Puffer Größe|Index-Puffer Nutzung|[Key_blocks_used]*[key_"
                                                     "cache_block_size]",
                                                     "Treffer|Treffer|100-(^[Key_reads]/^[Key_read_requests])*100",
                                                     "|Halb|[Threads_running] * 2"}));
    TfrmHealth *again = OpenHealth(place->Conn);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Bundles.size(), 5u);
    ASSERT_TRUE(test::WaitFor([&] { return EverySampled(*again); }));
    again->close();
    SetPrompter(nullptr);
    place->Drop();
}

TEST(HealthWindow, RestoringDefaultsLeavesNoWindowOnAFreedGraph)
{
    auto place = test::MakeMariaDbPlace("hdef");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    FreshDefaults();
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    TfrmHealth *a = OpenHealth(place->Conn);
    TfrmHealth *b = OpenHealth(place->Conn);
    ASSERT_TRUE(a && b);
    // One window removes a group; the other still shows it until the restore.
    TGraphFrameBase *transfer = FrameCaptioned(*a, " Daten-Transfer ");
    ASSERT_TRUE(transfer);
    a->PreparePopup(transfer);
    prompter->answers = {mrYes};
    a->actDelGroup->trigger();
    EXPECT_EQ(GroupTitles(*a, 0), (std::vector<std::string>{" System "}));
    // A page of the user's on a second kind must go too.
    auto page = std::make_unique<TVNT_PAGE>();
    page->Caption = "Eigene";
    page->ConnFlag = 2;
    GlobalSettings()->Pages.push_back({"Eigene", std::move(page)});

    a->actDefaults->trigger();
    for (TfrmHealth *w : {a, b}) {
        EXPECT_EQ(GroupTitles(*w, 0), (std::vector<std::string>{" System ", " Daten-Transfer "}));
        ASSERT_EQ(w->Bundles.size(), 5u);
        for (auto &bundle : w->Bundles)
            EXPECT_TRUE(OwnedBySettings(bundle->Graph));
    }
    std::vector<std::string> pages;
    for (auto &p : GlobalSettings()->Pages)
        pages.push_back(p.Caption + "/" + std::to_string(p.Object->ConnFlag));
    EXPECT_EQ(pages, (std::vector<std::string>{"Standard/2", "Standard/4", "Speicher-Zustand/4"}));
    bool bufferWaits = false;
    for (auto &g : GlobalSettings()->Graphs)
        bufferWaits = bufferWaits || g.Object->GraphCaption == "Buffer-Waits";
    EXPECT_TRUE(bufferWaits);
    ASSERT_TRUE(test::WaitFor([&] { return EverySampled(*a) && EverySampled(*b); }));
    a->close();
    b->close();
    ASSERT_TRUE(test::WaitFor([] { return TfrmHealth::Windows().empty(); }));
    SetPrompter(nullptr);
    place->Drop();
}

} // namespace
