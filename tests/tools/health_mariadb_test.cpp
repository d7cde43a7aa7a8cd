// The health window on the private MariaDB server: the default MySQL set opens
// with every formula evaluating, live graphs are drawn (screenshot), graphs are
// added, edited and removed through the popup menu and the graph settings
// dialog and the change survives a save and a new start, and restoring the
// defaults in one of two open windows leaves neither on a freed definition; a
// page of the user's survives closing; names in use are refused; two open windows
// follow each other's changes.
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/VNTObjFactory.h"
#include "mainwindow/VNTSchemaFile.h"
#include "tools/VNTGraphSettings.h"
#include "tools/VNTHealth.h"
#include "support/doc_shot.h"
#include "tools_fixture.h"
#include "ui/VNTPrompter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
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

// Answers the window's input boxes with `texts`, in order.
void AnswerInputs(TVNTScriptedPrompter &prompter, std::initializer_list<const char *> texts)
{
    for (const char *t : texts)
        prompter.dialogs.push_back([t](QDialog &d) {
            d.findChild<QLineEdit *>(QStringLiteral("edtValue"))->setText(QString::fromUtf8(t));
            return int(QDialog::Accepted);
        });
}

// A new line graph through the graph settings dialog, into a group box.
void AddGraphTo(TfrmHealth &w, QGroupBox *box, const char *caption, const char *formula)
{
    w.PreparePopup(box);
    w.actAddGraph->trigger();
    TfrmGraphSettings *dlg = TfrmGraphSettings::Instance();
    ASSERT_TRUE(dlg);
    dlg->mmoValueFormula->setPlainText(QString::fromUtf8(formula));
    dlg->edtValueDescription->setText(QString::fromUtf8(caption));
    ASSERT_TRUE(dlg->Apply()) << dlg->LastError.toStdString();
    QCoreApplication::processEvents();
}

// The position of the tab of that caption, or -1.
int TabOf(TfrmHealth &w, const char *caption)
{
    for (int i = 0; i < w.pcHealth->count(); ++i)
        if (w.pcHealth->tabText(i) == QString::fromUtf8(caption))
            return i;
    return -1;
}

QGroupBox *BoxTitled(TfrmHealth &w, int tab, const std::string &title)
{
    if (tab < 0 || tab >= w.pcHealth->count())
        return nullptr;
    auto *sheet = static_cast<TGraphTabSheet *>(w.pcHealth->widget(tab));
    for (QGroupBox *b : sheet->Content->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly))
        if (b->title().toStdString() == title)
            return b;
    return nullptr;
}

// The value captions of the graphs a group box shows, in the window's order.
std::vector<std::string> GraphsIn(TfrmHealth &w, QGroupBox *box)
{
    std::vector<std::string> out;
    for (TGraphFrameBase *f : w.Frames())
        if (f->parentWidget() == box)
            out.push_back(f->Graph->ValueCaption);
    return out;
}

// Every frame of every open window shows a definition the settings own.
bool NoFrameOnAFreedGraph()
{
    for (TfrmHealth *w : TfrmHealth::Windows())
        for (auto &b : w->Bundles)
            if (!OwnedBySettings(b->Graph))
                return false;
    return true;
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
    test::SaveDocShot(*w, QStringLiteral("health_window"));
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
    // One window removes a group; the other follows at once.
    TGraphFrameBase *transfer = FrameCaptioned(*a, " Daten-Transfer ");
    ASSERT_TRUE(transfer);
    a->PreparePopup(transfer);
    prompter->answers = {mrYes};
    a->actDelGroup->trigger();
    EXPECT_EQ(GroupTitles(*a, 0), (std::vector<std::string>{" System "}));
    EXPECT_EQ(GroupTitles(*b, 0), (std::vector<std::string>{" System "}));
    EXPECT_TRUE(NoFrameOnAFreedGraph());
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

// A page, a group on it and a graph in that group made by the user: another tab
// clicked, the window closed (no crash), the settings saved and read back as a new
// start does: the page, its group and its graph are there and a new window shows
// them. Restoring the defaults and closing crashes nothing either.
TEST(HealthWindow, NewPageGroupAndGraphSurviveClosingAndARestart)
{
    auto place = test::MakeMariaDbPlace("hpage");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    FreshDefaults();
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    TfrmHealth *w = OpenHealth(place->Conn);
    ASSERT_TRUE(w);
    QPointer<TfrmHealth> alive(w);
    w->PreparePopup(w->pcHealth->widget(0));
    AnswerInputs(*prompter, {"Eigene", "Meine Graphen"});
    w->actAddPage->trigger();
    ASSERT_EQ(w->pcHealth->count(), 3);
    EXPECT_EQ(w->pcHealth->currentIndex(), 2);
    AnswerInputs(*prompter, {"Sitzungen"});
    w->actAddGroup->trigger();
    QGroupBox *box = BoxTitled(*w, 2, "Sitzungen");
    ASSERT_TRUE(box);
    AddGraphTo(*w, box, "Laufend", "[Threads_running]");
    EXPECT_EQ(GraphsIn(*w, box), std::vector<std::string>{"Laufend"});
    // A tab between the first and the new one: closing takes the new one first.
    w->pcHealth->setCurrentIndex(1);
    QCoreApplication::processEvents();
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(test::WaitFor([] { return TfrmHealth::Windows().empty(); }));

    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    const std::string payload = BuildSchemaPayload(*GlobalSettings(), *mgr->GetDefs(), 0);
    TSchemaContent content;
    std::string error;
    ASSERT_TRUE(ParseSchemaPayload(payload, content, error)) << error;
    SetGlobalSettings(std::move(content.Settings));
    TfrmHealth *again = OpenHealth(place->Conn);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->pcHealth->count(), 3);
    // Filed after the page that was active when it was made.
    EXPECT_EQ(TabOf(*again, "Eigene"), 1);
    QGroupBox *reread = BoxTitled(*again, TabOf(*again, "Eigene"), "Sitzungen");
    ASSERT_TRUE(reread);
    EXPECT_EQ(GraphsIn(*again, reread), std::vector<std::string>{"Laufend"});

    // Restoring the defaults from a middle tab, another tab, closing: nothing is left
    // on a freed element.
    again->pcHealth->setCurrentIndex(1);
    again->PreparePopup(again->pcHealth->widget(1));
    again->actDefaults->trigger();
    EXPECT_EQ(again->pcHealth->count(), 2);
    again->pcHealth->setCurrentIndex(1);
    QCoreApplication::processEvents();
    again->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(test::WaitFor([] { return TfrmHealth::Windows().empty(); }));
    SetPrompter(nullptr);
    place->Drop();
}

// Groups hang on their page by its caption and graphs on their group by its
// caption: a page or group name already in use for the server kind is refused
// (nothing added); a file that holds two groups of one caption on two pages shows
// each of their graphs once, and removing the other group takes none of them.
TEST(HealthWindow, NamesInUseAreRefusedAndGroupsOfOneCaptionKeepTheirGraphs)
{
    auto place = test::MakeMariaDbPlace("hname");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    FreshDefaults();
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    TfrmHealth *w = OpenHealth(place->Conn);
    ASSERT_TRUE(w);
    const std::size_t pages = GlobalSettings()->Pages.size(), groups = GlobalSettings()->Groups.size();
    const struct {
        const char *what;
        QAction *action;
        std::initializer_list<const char *> inputs;
    } refused[] = {
        {"page", w->actAddPage, {"Speicher-Zustand", "zweimal"}},
        {"group", w->actAddGroup, {" Daten-Transfer "}},
        {"group of another page", w->actAddGroup, {"Index Effizienz"}},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.what);
        prompter->asked.clear();
        AnswerInputs(*prompter, r.inputs);
        w->PreparePopup(w->pcHealth->widget(0));
        r.action->trigger();
        EXPECT_EQ(GlobalSettings()->Pages.size(), pages);
        EXPECT_EQ(GlobalSettings()->Groups.size(), groups);
        EXPECT_EQ(w->pcHealth->count(), 2);
        ASSERT_EQ(prompter->asked.size(), 1u);
        EXPECT_TRUE(prompter->asked[0].text.contains(QStringLiteral("bereits"))) << prompter->asked[0].text.toStdString();
        prompter->dialogs.clear();
    }
    EXPECT_EQ(GroupTitles(*w, 0), (std::vector<std::string>{" System ", " Daten-Transfer "}));
    w->close();
    ASSERT_TRUE(test::WaitFor([] { return TfrmHealth::Windows().empty(); }));

    // What an earlier program let the user make: "G" on two pages, a graph each.
    auto add = [](auto &list, auto item, const std::string &caption) {
        list.push_back({caption, std::move(item)});
    };
    for (const char *name : {"P1", "P2"}) {
        auto page = std::make_unique<TVNT_PAGE>();
        page->Caption = name;
        page->ConnFlag = 4;
        add(GlobalSettings()->Pages, std::move(page), name);
        auto group = std::make_unique<TVNT_GROUP>();
        group->Caption = "G";
        group->ConnFlag = 4;
        group->Page = name;
        add(GlobalSettings()->Groups, std::move(group), "G");
    }
    for (const char *value : {"A", "B"}) {
        auto graph = std::make_unique<TVNT_GRAPH>();
        graph->GraphType = VGT_LINE;
        graph->ConnFlag = 4;
        graph->Group = "G";
        graph->ValueCaption = value;
        graph->FormulaValue = "[Threads_running]";
        graph->Max = 10;
        graph->RefreshTime = 1000;
        add(GlobalSettings()->Graphs, std::move(graph), "");
    }
    w = OpenHealth(place->Conn);
    ASSERT_TRUE(w);
    ASSERT_EQ(w->pcHealth->count(), 4);
    QGroupBox *g1 = BoxTitled(*w, TabOf(*w, "P1"), "G"), *g2 = BoxTitled(*w, TabOf(*w, "P2"), "G");
    ASSERT_TRUE(g1 && g2);
    // Each graph once: a frame in two boxes would free its graph under the other.
    EXPECT_EQ(GraphsIn(*w, g1), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(GraphsIn(*w, g2).empty());
    EXPECT_EQ(w->Bundles.size(), 7u);
    w->pcHealth->setCurrentIndex(TabOf(*w, "P2"));
    w->PreparePopup(g2);
    prompter->answers = {mrYes};
    w->actDelGroup->trigger();
    std::vector<std::string> kept;
    for (auto &g : GlobalSettings()->Graphs)
        if (g.Object->Group == "G")
            kept.push_back(g.Object->ValueCaption);
    EXPECT_EQ(kept, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(GraphsIn(*w, g1), (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(NoFrameOnAFreedGraph());
    w->close();
    ASSERT_TRUE(test::WaitFor([] { return TfrmHealth::Windows().empty(); }));
    SetPrompter(nullptr);
    place->Drop();
}

// Two windows on one connection: what one adds shows in the other, what one
// removes (a graph, a group, a page) leaves the other at once, so neither paints a
// freed definition; an edited graph is prepared anew in both.
TEST(HealthWindow, EveryOpenWindowFollowsTheChangesOfAnother)
{
    auto place = test::MakeMariaDbPlace("htwo");
    if (!place)
        GTEST_SKIP() << "no private MariaDB server";
    FreshDefaults();
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    TfrmHealth *a = OpenHealth(place->Conn);
    TfrmHealth *b = OpenHealth(place->Conn);
    ASSERT_TRUE(a && b);
    b->pcHealth->setCurrentIndex(1);
    auto frameOf = [](TfrmHealth &w, const char *value) -> TGraphFrameBase * {
        for (TGraphFrameBase *f : w.Frames())
            if (f->Graph->ValueCaption == value)
                return f;
        return nullptr;
    };

    // A graph both windows show, removed in a: b lets go of it before it is freed.
    a->PreparePopup(frameOf(*a, "Verb."));
    prompter->answers = {mrYes};
    a->actDelGraph->trigger();
    EXPECT_TRUE(NoFrameOnAFreedGraph());
    b->PaintGraph(); // the other window's next tick
    EXPECT_TRUE(GraphsIn(*b, BoxTitled(*b, 0, " System ")).empty());

    // Added in a: a page with a group and a graph, and a graph in " System ".
    AnswerInputs(*prompter, {"Eigene", ""});
    a->PreparePopup(a->pcHealth->widget(0));
    a->actAddPage->trigger();
    AnswerInputs(*prompter, {"Sitzungen"});
    a->actAddGroup->trigger();
    AddGraphTo(*a, BoxTitled(*a, TabOf(*a, "Eigene"), "Sitzungen"), "Laufend", "[Threads_running]");
    AddGraphTo(*a, BoxTitled(*a, 0, " System "), "Offen", "[Open_tables]");
    EXPECT_EQ(b->pcHealth->count(), 3);
    EXPECT_EQ(b->pcHealth->currentIndex(), TabOf(*b, "Speicher-Zustand")) << "the other window stays on its page";
    EXPECT_EQ(GraphsIn(*b, BoxTitled(*b, TabOf(*b, "Eigene"), "Sitzungen")), std::vector<std::string>{"Laufend"});
    EXPECT_EQ(GraphsIn(*b, BoxTitled(*b, 0, " System ")), std::vector<std::string>{"Offen"});

    // Edited in b: both windows prepare their formulas anew.
    if (TGraphFrameBase *open = frameOf(*b, "Offen")) {
        a->FormulasDirty = b->FormulasDirty = false;
        b->actEditGraphExecute(open);
        TfrmGraphSettings::Instance()->mmoValueFormula->setPlainText(QStringLiteral("[Open_tables] * 2"));
        ASSERT_TRUE(TfrmGraphSettings::Instance()->Apply());
        EXPECT_TRUE(a->FormulasDirty);
        EXPECT_TRUE(b->FormulasDirty);
    }

    // Removed in a: the group " Daten-Transfer " and the page; b follows each time.
    a->PreparePopup(BoxTitled(*a, 0, " Daten-Transfer "));
    prompter->answers = {mrYes};
    a->actDelGroup->trigger();
    EXPECT_TRUE(NoFrameOnAFreedGraph());
    b->PaintGraph();
    EXPECT_EQ(GroupTitles(*b, 0), std::vector<std::string>{" System "});
    a->pcHealth->setCurrentIndex(TabOf(*a, "Eigene"));
    a->PreparePopup(a->pcHealth->currentWidget());
    prompter->answers = {mrYes};
    a->actDelPage->trigger();
    EXPECT_TRUE(NoFrameOnAFreedGraph());
    b->PaintGraph();
    EXPECT_EQ(b->pcHealth->count(), 2);
    ASSERT_TRUE(test::WaitFor([&] { return EverySampled(*a) && EverySampled(*b); }));
    a->grab().save(QStringLiteral(VNT_BINARY_DIR "/health_two_windows.png"));
    a->close();
    b->close();
    ASSERT_TRUE(test::WaitFor([] { return TfrmHealth::Windows().empty(); }));
    SetPrompter(nullptr);
    place->Drop();
}

} // namespace
