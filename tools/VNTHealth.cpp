/*
 * Shows live line and bar graphs of one server connection in tabs, and lets the user edit the
 * page, group and graph definitions behind them. LoadGraphs turns the definitions whose flag
 * matches the connection into tabs, group boxes and frames, with one bundle per frame. The sampler
 * thread works on the bundle list while a single-shot timer copies sampled values from it into the
 * frames, so code that adds or removes bundles stops sampling first. Definitions are shared by the
 * open windows through the global settings, hence a window about to free one makes the others of
 * its kind drop their pointers and rebuild afterwards.
 */
#include "tools/VNTHealth.h"

#include "core/VNTQtText.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "mainwindow/VNTInputQuery.h"
#include "mainwindow/VNTSchemaFile.h"
#include "tools/VNTGraphSettings.h"
#include "ui/VNTUiTexts.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace vnt {

namespace {

// Non-owning list of the windows alive: the constructor adds, the destructor removes. An edit in
// one window reaches the others through it.
std::vector<TfrmHealth *> g_windows;

constexpr int kGroupLeft = 12;
constexpr int kGroupGap = 10;
constexpr int kFrameLeft = 16;
constexpr int kFrameTop = 22;
// Serves both as the timer interval and as the amount PaintGraph adds to a bundle's elapsed time,
// so the two stay in step.
constexpr int kTimerMs = 500;

// Matches by address, not by caption, and frees the definition, since the list entry owns it.
// Widgets and bundles that point to the item have to be gone before the call.
template <class T>
void EraseDefinition(std::vector<TCaptionedObject<T>> &list, const T *item)
{
    list.erase(std::remove_if(list.begin(), list.end(), [item](const auto &e) { return e.Object.get() == item; }),
               list.end());
}

// An item that is not in the list, null included, yields list.size(). Relayout thereby sorts
// unknown groups last, and actAddPageExecute appends.
template <class T>
std::size_t PositionOf(const std::vector<TCaptionedObject<T>> &list, const T *item)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].Object.get() == item)
            return i;
    return list.size();
}

// Reads back the pointer AddGroupBox stored as a property. A null box, or a box without that
// property, gives null.
TVNT_GROUP *GroupOfBox(const QGroupBox *box)
{
    return box ? static_cast<TVNT_GROUP *>(box->property("vntGroup").value<void *>()) : nullptr;
}

} // namespace

// Builds the empty frame of the window: header, tab control, timer and menu. Tabs and graphs come
// later from LoadGraphs, because the connection that selects them is not known yet.
TfrmHealth::TfrmHealth(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmHealth"))
{
    g_windows.push_back(this);
    HelpContext = 830;
    resize(620, 560);
    auto *lay = new QVBoxLayout(pnlClient);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    pnlHeader = new QWidget(pnlClient);
    pnlHeader->setObjectName(QStringLiteral("pnlHeader"));
    pnlHeader->setFixedHeight(45);
    lblHeader = new QLabel(pnlHeader);
    lblHeader->setObjectName(QStringLiteral("lblHeader"));
    QFont bold = lblHeader->font();
    bold.setBold(true);
    lblHeader->setFont(bold);
    lblHeader->move(46, 7);
    lblHeaderDescription = new QLabel(pnlHeader);
    lblHeaderDescription->setObjectName(QStringLiteral("lblHeaderDescription"));
    lblHeaderDescription->move(46, 23);
    auto *icon = new QLabel(pnlHeader);
    icon->setGeometry(8, 6, 32, 32);
    icon->setStyleSheet(QStringLiteral("background: qlineargradient(x1:0,y1:1,x2:0,y2:0,stop:0 #0080e0,stop:1 #a0d8ff);"
                                       "border-radius: 4px;"));
    // Stays hidden until UpdateHeader finds a current tab with a page.
    pnlHeader->hide();
    lay->addWidget(pnlHeader);
    pcHealth = new QTabWidget(pnlClient);
    pcHealth->setObjectName(QStringLiteral("pcHealth"));
    lay->addWidget(pcHealth, 1);
    // Also fires when tabs are added or removed, which is why ClearGraphs blocks this signal while
    // it empties the control.
    QObject::connect(pcHealth, &QTabWidget::currentChanged, this, [this] { UpdateHeader(); });

    timGraph = new QTimer(this);
    timGraph->setObjectName(QStringLiteral("timGraph"));
    timGraph->setInterval(kTimerMs);
    timGraph->setSingleShot(true); // started again at the end of each tick
    QObject::connect(timGraph, &QTimer::timeout, this, [this] { PaintGraph(); });

    pmGraph = new QMenu(this);
    pmGraph->setObjectName(QStringLiteral("pmGraph"));
    // Takes handlers without parameters. actEditGraphExecute has a frame parameter, and a default
    // argument is not part of a member pointer's type, so that action is connected by hand below.
    auto make = [this](const char *name, void (TfrmHealth::*run)()) {
        QAction *a = NewAction(QLatin1String(name), QStringLiteral("Graph"), QString());
        QObject::connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
        return a;
    };
    actAddPage = make("actAddPage", &TfrmHealth::actAddPageExecute);
    actDelPage = make("actDelPage", &TfrmHealth::actDelPageExecute);
    actAddGroup = make("actAddGroup", &TfrmHealth::actAddGroupExecute);
    actDelGroup = make("actDelGroup", &TfrmHealth::actDelGroupExecute);
    actEditGraph = NewAction(QStringLiteral("actEditGraph"), QStringLiteral("Graph"), QString());
    QObject::connect(actEditGraph, &QAction::triggered, this, [this] { actEditGraphExecute(); });
    actAddGraph = make("actAddGraph", &TfrmHealth::actAddGraphExecute);
    actDelGraph = make("actDelGraph", &TfrmHealth::actDelGraphExecute);
    actDefaults = make("actDefaults", &TfrmHealth::actDefaultsExecute);
    pmGraph->addActions({actAddPage, actDelPage});
    pmGraph->addSeparator();
    pmGraph->addActions({actAddGroup, actDelGroup});
    pmGraph->addSeparator();
    pmGraph->addActions({actEditGraph, actAddGraph, actDelGraph});
    pmGraph->addSeparator();
    pmGraph->addAction(actDefaults);
    // Right clicks on the tab control and its bar open the menu through eventFilter. Widgets
    // created later get the same filter when they are added.
    pcHealth->installEventFilter(this);
    pcHealth->tabBar()->installEventFilter(this);
    DropViewMenu();
}

TfrmHealth::~TfrmHealth()
{
    // The sampler was given the address of Bundles, so it has to let go before the members are
    // destroyed.
    StopSampling();
    g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), this), g_windows.end());
}

const std::vector<TfrmHealth *> &TfrmHealth::Windows() { return g_windows; }

TSettingsDefinition *TfrmHealth::Defs() const { return GlobalSettings(); }

// Selects which definitions belong to this window. Without a connection the flag is 0.
int TfrmHealth::ConnFlag() const { return FConn ? FConn->GetConnectionFlag() : 0; }

// InitLanguage runs again because the window title contains the name of the connection's
// definition.
void TfrmHealth::SetConn(const Ref<IVNTConnection> &conn)
{
    TfrmVLForm::SetConn(conn);
    InitLanguage();
}

void TfrmHealth::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    std::string name;
    if (FConn)
        if (Ref<IVNTDefinition> def = FConn->GetDefinition())
            name = def->GetName();
    setWindowTitle(LocTxt(2700) + QLatin1Char(' ') + Q(name));
    // The order matters: an entry's position is added to the first text id below. actAddPage at 0
    // takes 69436, actAddGroup at 2 takes 69438 and actDefaults at 7 takes 69443.
    const std::pair<QAction *, int> texts[] = {{actAddPage, 2706}, {actDelPage, 0},     {actAddGroup, 2704},
                                               {actDelGroup, 0},   {actEditGraph, 0},  {actAddGraph, 0},
                                               {actDelGraph, 0},   {actDefaults, 0}};
    // The captions of the menu are the form's own.
    for (std::size_t i = 0; i < std::size(texts); ++i)
        texts[i].first->setText(UiText(69436 + int(i)));
    // Captions with a text id follow the language.
    for (int i = 0; i < pcHealth->count(); ++i) {
        auto *tab = static_cast<TGraphTabSheet *>(pcHealth->widget(i));
        // The translated caption is written into the shared definition too, not just onto the tab.
        // Captions typed by the user have no id and keep their text.
        if (tab->Page && tab->Page->CaptionId > 0) {
            tab->Page->Caption = LocTxt(tab->Page->CaptionId).toStdString();
            pcHealth->setTabText(i, Q(tab->Page->Caption));
        }
        for (QGroupBox *box : tab->Content->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly)) {
            TVNT_GROUP *g = GroupOfBox(box);
            // Graphs with a group id still find this group after the caption changes, since
            // LoadGraphs compares their ids.
            if (g && g->CaptionId > 0) {
                g->Caption = LocTxt(g->CaptionId).toStdString();
                box->setTitle(Q(g->Caption));
            }
        }
    }
    if (pcHealth->count() > 0)
        UpdateHeader();
}

// Refills one of the two variable lists. The list is emptied first, so without a connection or
// metadata it ends up empty rather than stale. A non-zero result from the metadata is reported as
// a message and the window carries on.
void TfrmHealth::ReadVars(int kind)
{
    if (kind != rvStatus && kind != rvConfiguration)
        return;
    TStringList &list = kind == rvStatus ? StatusVars : ConfigVars;
    list.Clear();
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    if (!meta)
        return;
    if (meta->ReadVars(kind, list) != 0) {
        std::string err;
        FConn->GetErrorText(err);
        AddMessage(Q(err));
    }
}

// Both variable lists must have been read before, and sampling must be stopped, because the
// bundles being written are the ones the sampler works on. StartGraphs and PaintGraph keep that
// order.
void TfrmHealth::PrepareFormulas()
{
    for (auto &b : Bundles) {
        b->ValueFormula = PrepareFormula(b->Graph->FormulaValue, StatusVars, ConfigVars);
        b->MaxFormula = PrepareFormula(b->Graph->FormulaMax, StatusVars, ConfigVars);
        // Copies from the definition, so an edited refresh time or maximum reaches the bundle when
        // the formulas are prepared again.
        b->RefreshTime = b->Graph->RefreshTime;
        b->Max = b->Graph->Max;
    }
}

// Has to come before any change to Bundles. Calling it twice does no harm, since the second call
// finds m_sampling false.
void TfrmHealth::StopSampling()
{
    if (m_sampling && FConn)
        aThread().DropAction(FConn, this);
    m_sampling = false;
}

void TfrmHealth::StartSampling()
{
    // A second registration of the same bundle list is avoided here; without a connection there is
    // nothing to sample.
    if (m_sampling || !FConn)
        return;
    // The window polls the bundles on its timer: the callback has nothing to do.
    m_sampling = aThread().AddAction(FConn, &Bundles, this);
}

// A negative index appends the tab. The sheet keeps a bare pointer to the page, which the settings
// own, so the tab must go before the page definition does.
TGraphTabSheet *TfrmHealth::AddTab(TVNT_PAGE *page, int index)
{
    auto *tab = new TGraphTabSheet(pcHealth);
    // One counter numbers tabs, scroll boxes, group boxes and frames alike, which keeps their
    // object names distinct within the window until Reload resets it.
    tab->setObjectName(QStringLiteral("HealthPage%1").arg(NameCounter++));
    tab->Page = page;
    auto *lay = new QVBoxLayout(tab);
    lay->setContentsMargins(0, 0, 0, 0);
    tab->ScrollBox = new QScrollArea(tab);
    tab->ScrollBox->setObjectName(QStringLiteral("SB%1").arg(NameCounter++));
    tab->ScrollBox->setFrameShape(QFrame::NoFrame);
    tab->ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tab->Content = new QWidget;
    tab->Content->setObjectName(QStringLiteral("SBContent"));
    tab->ScrollBox->setWidget(tab->Content);
    // Relayout sets the size of the content itself; a resizable widget would be stretched to the
    // viewport instead.
    tab->ScrollBox->setWidgetResizable(false);
    // The viewport's resize events are what trigger a new layout, see eventFilter.
    tab->ScrollBox->viewport()->installEventFilter(this);
    tab->Content->installEventFilter(this);
    lay->addWidget(tab->ScrollBox);
    if (index < 0)
        pcHealth->addTab(tab, Q(page->Caption));
    else
        pcHealth->insertTab(index, tab, Q(page->Caption));
    return tab;
}

QGroupBox *TfrmHealth::AddGroupBox(TGraphTabSheet *tab, TVNT_GROUP *group)
{
    auto *box = new QGroupBox(Q(group->Caption), tab->Content);
    box->setObjectName(QStringLiteral("GBox%1").arg(NameCounter++));
    // The box's only link to its definition, read by GroupOfBox. It is a bare pointer, so the box
    // is deleted before the group is erased.
    box->setProperty("vntGroup", QVariant::fromValue(static_cast<void *>(group)));
    box->installEventFilter(this);
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    box->show();
    return box;
}

// Creates the frame and the bundle that ties it to its graph. Sampling must be stopped, as Bundles
// grows here. A graph type other than line or bar gets neither frame nor bundle, and the result is
// null.
TGraphFrameBase *TfrmHealth::AddGraphToGB(QGroupBox *box, TVNT_GRAPH *graph)
{
    TGraphFrameBase *frame = nullptr;
    if (graph->GraphType == VGT_LINE)
        frame = new TfraLineGraph(box, graph->ValueUnit, graph->Max, graph->Min, Q(graph->ValueCaption), graph);
    else if (graph->GraphType == VGT_BAR)
        frame = new TfraBarGraph(box, graph->ValueUnit, graph->Max, graph->Min, Q(graph->MaxCaption),
                                 Q(graph->ValueCaption), graph->DisplayGraphCaption, Q(graph->GraphCaption), graph);
    if (!frame)
        return nullptr;
    frame->setObjectName(QStringLiteral("HealthGraph_%1").arg(NameCounter++));
    frame->OnGraphDblClick = [this](TGraphFrameBase *f) { actEditGraphExecute(f); };
    frame->installEventFilter(this);
    // A right click usually lands on a widget inside the frame, so the inner widgets need the
    // filter as well; PreparePopup then climbs up to the frame.
    for (QWidget *w : frame->findChildren<QWidget *>())
        w->installEventFilter(this);
    frame->show();
    auto bundle = std::make_unique<TGraphBundle>();
    bundle->Frame = frame;
    bundle->Graph = graph;
    // The order of this list is also the order in which Relayout stacks the frames of a group.
    Bundles.push_back(std::move(bundle));
    return frame;
}

void TfrmHealth::Relayout(TGraphTabSheet *tab)
{
    // Group boxes stacked in list order, each as high as its frames.
    const int width = std::max(300, tab->ScrollBox->viewport()->width());
    // Example with two frames 100 and 80 high: they sit at y 22 and 132, y ends at 132 + 80 + 10 =
    // 222, so the box is 222 high and the next one starts at 8 + 222 + 10 = 240.
    int top = 8;
    QList<QGroupBox *> boxes = tab->Content->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly);
    TSettingsDefinition *s = Defs();
    if (s)
        std::stable_sort(boxes.begin(), boxes.end(), [s](QGroupBox *a, QGroupBox *b) {
            // Child order follows creation, so the boxes are sorted by the position of their
            // groups in the settings. A box whose group is not found goes to the end.
            return PositionOf(s->Groups, GroupOfBox(a)) < PositionOf(s->Groups, GroupOfBox(b));
        });
    for (QGroupBox *box : boxes) {
        int y = kFrameTop;
        std::vector<TGraphFrameBase *> frames;
        for (auto &b : Bundles) {
            auto *f = static_cast<TGraphFrameBase *>(b->Frame);
            if (f->parentWidget() == box)
                frames.push_back(f);
        }
        for (TGraphFrameBase *f : frames) {
            // For a width of 600 the frame is 600 - 24 - 4 - 30 = 542 wide and ends at x 558,
            // inside a box of 572.
            f->setGeometry(kFrameLeft, y, width - 2 * kGroupLeft - 4 - 30, f->height());
            y += f->height() + kGroupGap;
        }
        // A group without graphs keeps a strip 25 high, enough to remain visible and to be clicked
        // for the menu.
        const int height = frames.empty() ? 25 : y;
        box->setGeometry(kGroupLeft, top, width - 28, height);
        top += height + kGroupGap;
    }
    // The height reaches below the last box, and the scroll area derives its vertical scroll range
    // from it.
    tab->Content->resize(width, top);
}

void TfrmHealth::RelayoutAll()
{
    for (int i = 0; i < pcHealth->count(); ++i)
        Relayout(static_cast<TGraphTabSheet *>(pcHealth->widget(i)));
}

// Adds to what is there and clears nothing, so Reload calls ClearGraphs first. Sampling must be
// stopped, because AddGraphToGB extends Bundles.
void TfrmHealth::LoadGraphs()
{
    TSettingsDefinition *s = Defs();
    if (!s)
        return;
    const int flag = ConnFlag();
    // A graph names its group by caption only: when a file holds two groups of
    // one caption, the graph goes to the first of them, never into both (a frame
    // in each would free the graph under the other when one is removed).
    std::vector<const TVNT_GRAPH *> placed;
    for (auto &p : s->Pages) {
        TVNT_PAGE *page = p.Object.get();
        if (page->ConnFlag != flag)
            continue;
        TGraphTabSheet *tab = AddTab(page);
        for (auto &g : s->Groups) {
            TVNT_GROUP *group = g.Object.get();
            if (group->ConnFlag != flag)
                continue;
            // A group belongs to a page by caption or by a shared positive id. The id keeps the
            // match alive when a translated caption changes; an id of 0 means none, so two zeros
            // do not match.
            if (group->Page != page->Caption && !(group->PageId > 0 && group->PageId == page->CaptionId))
                continue;
            QGroupBox *box = AddGroupBox(tab, group);
            for (auto &gr : s->Graphs) {
                TVNT_GRAPH *graph = gr.Object.get();
                if (graph->ConnFlag != flag)
                    continue;
                // A positive group id decides alone, and the caption is then ignored. Without an
                // id the graph's group text is compared with the caption of the list entry.
                const bool member =
                    graph->GroupId > 0 ? graph->GroupId == group->CaptionId : graph->Group == g.Caption;
                if (member && std::find(placed.begin(), placed.end(), graph) == placed.end()) {
                    placed.push_back(graph);
                    AddGraphToGB(box, graph);
                }
            }
        }
        Relayout(tab);
    }
}

// Leaves the window without bundles, frames or tabs, so definitions can be freed afterwards. The
// timer is not touched here; callers stop it themselves.
void TfrmHealth::ClearGraphs()
{
    StopSampling();
    // The settings dialog lets go of a graph or a group box of this window.
    if (TfrmGraphSettings *dlg = TfrmGraphSettings::Instance()) {
        // The dialog is shared by all windows, so it is told to forget only if its bundle or its
        // target group box belongs to this one.
        const bool ours = std::any_of(Bundles.begin(), Bundles.end(),
                                      [dlg](const auto &b) { return b.get() == dlg->EditBundle; });
        if ((dlg->EditBundle && ours) || (dlg->TargetGroup && isAncestorOf(dlg->TargetGroup)))
            dlg->Forget(nullptr);
    }
    // The bundles go before the frames they name: a tab that goes changes the
    // current tab, which lays out the frames of every bundle.
    Bundles.clear();
    m_popupSource = nullptr;
    pnlHeader->hide();
    // Nothing is laid out while the tabs go (a tab shown in place of another is resized).
    const QSignalBlocker quiet(pcHealth);
    // Blocking the signals keeps UpdateHeader from running, but resize events still arrive; this
    // flag makes eventFilter ignore them.
    m_clearing = true;
    while (pcHealth->count() > 0) {
        QWidget *w = pcHealth->widget(pcHealth->count() - 1);
        pcHealth->removeTab(pcHealth->count() - 1);
        // Removing a tab does not delete its widget. Deleting the sheet takes its scroll area,
        // group boxes and frames with it.
        delete w;
    }
    m_clearing = false;
}

// Guarded pointers are returned because a window may be closed before Rejoin runs. This window is
// left out: the caller updates it directly.
std::vector<QPointer<TfrmHealth>> TfrmHealth::Detach()
{
    std::vector<QPointer<TfrmHealth>> others;
    for (TfrmHealth *w : g_windows)
        if (w != this && w->ConnFlag() == ConnFlag()) {
            w->timGraph->stop();
            TGraphTabSheet *tab = w->ActiveTab();
            // Noted before ClearGraphs, which removes the tab the page is read from.
            w->m_shownPage = tab ? tab->Page : nullptr;
            w->ClearGraphs();
            others.emplace_back(w);
        }
    return others;
}

void TfrmHealth::Rejoin(const std::vector<QPointer<TfrmHealth>> &windows)
{
    // The remembered page may have been deleted in the meantime. Reload compares its address with
    // the pages now shown and falls back to the first tab.
    for (const QPointer<TfrmHealth> &w : windows)
        if (w)
            w->Reload(w->m_shownPage);
}

// The comparison is exact, case included. Group names are checked across all pages of this kind,
// not just the current one, because a graph without a group id names its group by caption alone.
// Without settings nothing counts as used.
bool TfrmHealth::NameInUse(bool page, const QString &name)
{
    TSettingsDefinition *s = Defs();
    const std::string text = name.toStdString();
    const int flag = ConnFlag();
    bool used = false;
    if (s && page)
        for (auto &p : s->Pages)
            used = used || (p.Object->ConnFlag == flag && p.Object->Caption == text);
    if (s && !page)
        for (auto &g : s->Groups)
            used = used || (g.Object->ConnFlag == flag && g.Object->Caption == text);
    if (used)
        ShowMessage(UiText(page ? 69444 : 69445)
                        .arg(name),
                    TMsgDlgType::mtError, mbOK, mbOK);
    return used;
}

// Reads the variables the formulas need, starts every graph at zero and samples.
void TfrmHealth::StartGraphs()
{
    // Both lists are read before the formulas are prepared from them, and sampling starts last so
    // that the sampler meets prepared bundles.
    ReadVars(rvConfiguration);
    ReadVars(rvStatus);
    PrepareFormulas();
    for (TGraphFrameBase *f : Frames()) {
        if (auto *l = qobject_cast<TfraLineGraph *>(f))
            l->SetValue(0);
        else if (auto *b = qobject_cast<TfraBarGraph *>(f))
            b->SetValue(0);
    }
    StartSampling();
}

void TfrmHealth::FormShow()
{
    // Requires SetConn beforehand, since the connection flag picks the definitions to load.
    LoadGraphs();
    TfrmVLForm::FormShow();
    StartGraphs();
    if (pcHealth->count() > 0)
        pcHealth->setCurrentIndex(0);
    // Called explicitly because setCurrentIndex sends no signal when the first tab is already the
    // current one.
    UpdateHeader();
    RelayoutAll();
    timGraph->start();
}

void TfrmHealth::FormClose(TCloseAction &action)
{
    // Without the timer and the sampler the window is idle; its tabs and bundles remain until
    // FormDestroy.
    timGraph->stop();
    StopSampling();
    TfrmVLForm::FormClose(action);
}

void TfrmHealth::FormDestroy()
{
    timGraph->stop();
    ClearGraphs();
    TfrmVLForm::FormDestroy();
}

// Returns a copy, so a caller may remove bundles while walking through it, as RemoveGroupBox does.
std::vector<TGraphFrameBase *> TfrmHealth::Frames() const
{
    std::vector<TGraphFrameBase *> out;
    for (auto &b : Bundles)
        out.push_back(static_cast<TGraphFrameBase *>(b->Frame));
    return out;
}

// The bundle is held by a unique pointer, so the result stays valid when the list grows and ends
// when that bundle is erased. Null means the frame has no bundle here.
TGraphBundle *TfrmHealth::BundleOf(const TGraphFrameBase *frame) const
{
    for (auto &b : Bundles)
        if (b->Frame == frame)
            return b.get();
    return nullptr;
}

// Compares addresses and does not dereference the group, so it can confirm that a box still stands
// for it.
QGroupBox *TfrmHealth::GroupBoxOf(const TVNT_GROUP *group) const
{
    for (int i = 0; i < pcHealth->count(); ++i)
        for (QGroupBox *box : static_cast<TGraphTabSheet *>(pcHealth->widget(i))->Content->findChildren<QGroupBox *>(
                 Qt::FindDirectChildrenOnly))
            if (GroupOfBox(box) == group)
                return box;
    return nullptr;
}

// Runs on the window's thread and picks up what the sampler has stored. Values appear when a
// graph's refresh time has passed, errors on the next tick.
void TfrmHealth::PaintGraph()
{
    for (auto &bp : Bundles) {
        TGraphBundle &b = *bp;
        auto *frame = static_cast<TGraphFrameBase *>(b.Frame);
        // Failures show at once, whatever the graph's refresh time.
        frame->SetError(b.Failed.load() ? Q(b.ErrorText()) : QString());
        // Time advances in steps of 500 ms, so a refresh time is rounded up to whole ticks: with
        // 1200 the sums 500 and 1000 are skipped and the graph is drawn at 1500.
        b.Elapsed += kTimerMs;
        if (b.Elapsed < std::int32_t(b.Graph->RefreshTime))
            continue;
        b.Elapsed = 0;
        // Atomic reads, so no lock is needed against the sampler that fills these fields.
        const double value = b.SampledValue.load(), max = b.SampledMax.load();
        if (auto *l = qobject_cast<TfraLineGraph *>(frame)) {
            l->SetValue(value);
            l->SetMaxValue(max);
            if (FormulasDirty)
                l->SetValueCaption(Q(b.Graph->ValueCaption));
        } else if (auto *bar = qobject_cast<TfraBarGraph *>(frame)) {
            bar->SetMaxValue(max);
            bar->SetValue(value);
            if (FormulasDirty) {
                bar->SetGraphCaption(Q(b.Graph->GraphCaption));
                bar->SetDisplayGraphCaption(b.Graph->DisplayGraphCaption);
                bar->SetValueCaption(Q(b.Graph->ValueCaption));
                bar->SetMaxCaption(Q(b.Graph->MaxCaption));
            }
        }
    }
    // The sampler is stopped while the variable lists and formulas are replaced, since it works on
    // the same bundles. Clearing the flag before sampling resumes means the work is done once per
    // request.
    if (FormulasDirty) {
        StopSampling();
        ReadVars(rvConfiguration);
        ReadVars(rvStatus);
        PrepareFormulas();
        FormulasDirty = false;
        StartSampling();
    }
    // The timer is single-shot; starting it after the work means slow ticks do not pile up, but an
    // early return added above would stop the display.
    timGraph->start();
}

void TfrmHealth::UpdateHeader()
{
    auto *tab = ActiveTab();
    if (!tab || !tab->Page) {
        pnlHeader->hide();
        return;
    }
    const TVNT_PAGE *p = tab->Page;
    // A positive id takes the text in the current language; otherwise the text stored in the page
    // is used.
    lblHeader->setText(p->CaptionId >= 1 ? LocTxt(p->CaptionId) : Q(p->Caption));
    lblHeaderDescription->setText(p->DescriptionId >= 1 ? LocTxt(p->DescriptionId) : Q(p->Description));
    lblHeader->adjustSize();
    lblHeaderDescription->adjustSize();
    pnlHeader->show();
    // Showing or hiding the header changes the height left for the tabs, and a tab just brought
    // forward may not have been laid out at its present width.
    RelayoutAll();
}

// Null when there are no tabs. The cast holds because AddTab is what fills the control, and it
// inserts this type.
TGraphTabSheet *TfrmHealth::ActiveTab() const { return static_cast<TGraphTabSheet *>(pcHealth->currentWidget()); }

bool TfrmHealth::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true ends the event here, so a parent with the same filter does not open the menu
    // a second time.
    if (event->type() == QEvent::ContextMenu) {
        auto *e = static_cast<QContextMenuEvent *>(event);
        PreparePopup(qobject_cast<QWidget *>(watched));
        pmGraph->popup(e->globalPos());
        return true;
    }
    // Restricted to viewports by the name Qt gives them. The content widget has this filter too
    // and is resized by Relayout, so reacting to it would call the layout from within itself.
    if (event->type() == QEvent::Resize && !m_clearing && qobject_cast<QWidget *>(watched) != nullptr &&
        watched->objectName() == QLatin1String("qt_scrollarea_viewport"))
        RelayoutAll();
    return TfrmVLForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------- editing

void TfrmHealth::PreparePopup(QWidget *source)
{
    // Remembered for the menu actions, which run after this call and climb from this widget to
    // find their frame or box.
    m_popupSource = source;
    TGraphFrameBase *frame = nullptr;
    QGroupBox *box = nullptr;
    // Climbs from the clicked widget to the enclosing group box, noting a frame on the way. A
    // click on a frame thus yields both, a click on the box's own area just the box.
    for (QWidget *w = source; w && w != this; w = w->parentWidget()) {
        if (!frame)
            if (auto *f = qobject_cast<TGraphFrameBase *>(w)) {
                frame = f;
                continue;
            }
        if (auto *b = qobject_cast<QGroupBox *>(w)) {
            box = b;
            break;
        }
    }
    const int index = pcHealth->currentIndex();
    // The first page cannot be deleted; actDelPageExecute checks the index again.
    actDelPage->setEnabled(pcHealth->count() >= 2 && index > 0);
    actAddGraph->setEnabled(frame || box);
    actDelGroup->setEnabled(frame || box);
    actDelGraph->setEnabled(frame != nullptr);
    actEditGraph->setEnabled(frame != nullptr);
    actAddPage->setEnabled(true);
    actAddGroup->setEnabled(true);
    actDefaults->setEnabled(true);
}

bool TfrmHealth::InputQuery(const QString &caption, const QString &prompt, QString &value)
{
    // The namespace is needed: the bare name would find this member function and recurse.
    return vnt::InputQuery(this, caption, prompt, value);
}

void TfrmHealth::actAddPageExecute()
{
    TSettingsDefinition *s = Defs();
    if (!s)
        return;
    QString name, description;
    // The conditions are evaluated in order, so a cancelled or already used name ends the action
    // before the description is asked for and before anything is created.
    if (!InputQuery(LocTxt(2706), LocTxt(2707), name) || NameInUse(true, name) ||
        !InputQuery(LocTxt(2706), LocTxt(2708), description))
        return;
    auto page = std::make_unique<TVNT_PAGE>();
    page->Caption = name.toStdString();
    page->Description = description.toStdString();
    page->ConnFlag = std::uint16_t(ConnFlag());
    // Taken before ownership moves into the list. The object itself stays where it is, so the
    // pointer remains good for the new tab.
    TVNT_PAGE *raw = page.get();
    // Filed right after the active page; its tab goes last until the window is opened again.
    TGraphTabSheet *active = ActiveTab();
    std::size_t at = active ? PositionOf(s->Pages, active->Page) : s->Pages.size();
    // With the active page at position 1 of 3 the new one goes to 2. With no active tab, or a page
    // not found, it goes to the end.
    at = at < s->Pages.size() ? at + 1 : s->Pages.size();
    s->Pages.insert(s->Pages.begin() + std::ptrdiff_t(at), TCaptionedObject<TVNT_PAGE>{raw->Caption, std::move(page)});
    TGraphTabSheet *tab = AddTab(raw);
    Relayout(tab);
    pcHealth->setCurrentWidget(tab);
    UpdateHeader();
    // Nothing is freed here; the other windows of this kind are rebuilt so that they show the new
    // page too. The new page has no graphs, so sampling in this window goes on undisturbed.
    Rejoin(Detach());
}

void TfrmHealth::actDelPageExecute()
{
    TSettingsDefinition *s = Defs();
    TGraphTabSheet *tab = ActiveTab();
    if (!s || !tab || pcHealth->currentIndex() == 0)
        return;
    if (ShowMessage(LocTxt(2703), TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
        return;
    // Timer and sampler rest while bundles and definitions are removed, and the other windows drop
    // their pointers before anything is freed.
    timGraph->stop();
    StopSampling();
    const auto others = Detach();
    // Leaves the doomed tab first, so that taking it out does not change the current tab halfway
    // through.
    pcHealth->setCurrentIndex(0);
    for (QGroupBox *box : tab->Content->findChildren<QGroupBox *>(Qt::FindDirectChildrenOnly))
        RemoveGroupBox(box);
    // Kept because the tab is deleted before its page definition. In the reverse order the tab
    // would hold a pointer to freed memory.
    TVNT_PAGE *page = tab->Page;
    pcHealth->removeTab(pcHealth->indexOf(tab));
    delete tab;
    EraseDefinition(s->Pages, page);
    UpdateHeader();
    StartSampling();
    timGraph->start();
    Rejoin(others);
}

void TfrmHealth::actAddGroupExecute()
{
    TSettingsDefinition *s = Defs();
    TGraphTabSheet *tab = ActiveTab();
    if (!s || !tab || !tab->Page)
        return;
    QString name;
    if (!InputQuery(LocTxt(2704), LocTxt(2705), name) || NameInUse(false, name))
        return;
    auto group = std::make_unique<TVNT_GROUP>();
    group->Caption = name.toStdString();
    group->ConnFlag = std::uint8_t(ConnFlag());
    // Both caption and id are stored, as LoadGraphs accepts either to find the page again.
    group->Page = tab->Page->Caption;
    group->PageId = tab->Page->CaptionId;
    TVNT_GROUP *raw = group.get();
    s->Groups.push_back(TCaptionedObject<TVNT_GROUP>{raw->Caption, std::move(group)});
    AddGroupBox(tab, raw);
    Relayout(tab);
    Rejoin(Detach());
}

// Deletes the frame and also its graph definition. The caller must have stopped sampling and
// detached the other windows, which may show the same graph.
void TfrmHealth::RemoveFrame(TGraphFrameBase *frame)
{
    TSettingsDefinition *s = Defs();
    // Read first, since the frame is gone by the time the definition is erased. The bundle goes
    // before the frame so that no bundle names a deleted frame.
    TVNT_GRAPH *graph = frame->Graph;
    Bundles.erase(std::remove_if(Bundles.begin(), Bundles.end(), [frame](const auto &b) { return b->Frame == frame; }),
                  Bundles.end());
    delete frame;
    if (s)
        EraseDefinition(s->Graphs, graph);
    if (auto *dlg = TfrmGraphSettings::Instance())
        dlg->Forget(graph);
}

// Removes the group from the settings together with its graphs, under the same preconditions as
// RemoveFrame.
void TfrmHealth::RemoveGroupBox(QGroupBox *box)
{
    for (TGraphFrameBase *f : Frames())
        if (f->parentWidget() == box)
            RemoveFrame(f);
    // The pointer lives in a property of the box and must be fetched before the box is deleted.
    TVNT_GROUP *group = GroupOfBox(box);
    delete box;
    if (TSettingsDefinition *s = Defs())
        EraseDefinition(s->Groups, group);
}

void TfrmHealth::actDelGroupExecute()
{
    QGroupBox *box = nullptr;
    // Starts at the widget clicked last. If that widget has since been deleted, the guarded
    // pointer is null and the action ends quietly.
    for (QWidget *w = m_popupSource; w && !box; w = w->parentWidget())
        box = qobject_cast<QGroupBox *>(w);
    if (!box)
        return;
    if (ShowMessage(LocTxt(2702), TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
        return;
    auto *tab = ActiveTab();
    timGraph->stop();
    StopSampling();
    // Comes after the confirmation, so a refusal leaves the other windows as they are.
    const auto others = Detach();
    RemoveGroupBox(box);
    m_popupSource = nullptr;
    if (tab)
        Relayout(tab);
    StartSampling();
    timGraph->start();
    Rejoin(others);
}

void TfrmHealth::actDelGraphExecute()
{
    TGraphFrameBase *frame = nullptr;
    for (QWidget *w = m_popupSource; w && !frame; w = w->parentWidget())
        frame = qobject_cast<TGraphFrameBase *>(w);
    if (!frame)
        return;
    if (ShowMessage(LocTxt(2701), TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
        return;
    timGraph->stop();
    StopSampling();
    const auto others = Detach();
    RemoveFrame(frame);
    m_popupSource = nullptr;
    // Closes the gap the frame left, since the positions are computed and not managed by a Qt
    // layout.
    RelayoutAll();
    StartSampling();
    timGraph->start();
    Rejoin(others);
}

// Returns the shared dialog, created on first use, with its callbacks and variable lists set for
// this window. They are set on each call, because another window may have used the dialog in
// between.
TfrmGraphSettings *TfrmHealth::Settings()
{
    TfrmGraphSettings *dlg = TfrmGraphSettings::Instance();
    if (!dlg)
        dlg = TfrmGraphSettings::Create(this);
    // The dialog reports to the window that opened it last.
    QPointer<TfrmHealth> self(this);
    // The handler receives ownership of the graph. If the window has been closed, nobody else
    // would free it, hence the delete.
    dlg->OnAddGraph = [self](TfrmGraphSettings *, TVNT_GRAPH *graph, QGroupBox *box) {
        if (self)
            self->GSAddGraph(graph, box);
        else
            delete graph;
    };
    dlg->OnRefreshGraph = [self](TfrmGraphSettings *, TGraphBundle *bundle) {
        if (self)
            self->GSRefreshGraph(bundle);
    };
    dlg->SetStatusVars(StatusVars);
    dlg->SetSysVars(ConfigVars);
    return dlg;
}

void TfrmHealth::actAddGraphExecute()
{
    QGroupBox *box = nullptr;
    for (QWidget *w = m_popupSource; w && !box; w = w->parentWidget())
        box = qobject_cast<QGroupBox *>(w);
    if (!box)
        return;
    // The dialog is not run modally; the finished graph arrives later through OnAddGraph and
    // GSAddGraph.
    TfrmGraphSettings *dlg = Settings();
    dlg->NewGraph(box);
    dlg->show();
    dlg->raise();
    dlg->cbGraphType->setFocus();
}

void TfrmHealth::actEditGraphExecute(TGraphFrameBase *frame)
{
    // A double click passes its frame and skips this loop. The menu passes none, so the frame is
    // looked up from the widget clicked last.
    for (QWidget *w = m_popupSource; w && !frame; w = w->parentWidget())
        frame = qobject_cast<TGraphFrameBase *>(w);
    if (!frame)
        return;
    TfrmGraphSettings *dlg = Settings();
    dlg->SetGraph(BundleOf(frame));
    dlg->show();
    dlg->raise();
}

// Takes over the graph: it ends up either in the settings, which then own it, or deleted when its
// group is no longer shown.
void TfrmHealth::GSAddGraph(TVNT_GRAPH *graph, QGroupBox *box)
{
    TSettingsDefinition *s = Defs();
    TVNT_GROUP *group = GroupOfBox(box);
    // The box may have gone while the dialog was open.
    if (!s || !group || GroupBoxOf(group) != box) {
        delete graph;
        return;
    }
    // The membership is copied from the group, so that LoadGraphs files the graph in the same box
    // after a reload.
    graph->Group = group->Caption;
    graph->GroupId = group->CaptionId;
    graph->ConnFlag = std::uint16_t(ConnFlag());
    s->Graphs.push_back(TCaptionedObject<TVNT_GRAPH>{graph->GraphCaption, std::unique_ptr<TVNT_GRAPH>(graph)});
    // The job reads the bundle list: it is changed only while no job holds it.
    timGraph->stop();
    StopSampling();
    AddGraphToGB(box, graph);
    RelayoutAll();
    StartSampling();
    // The new bundle has no prepared formulas yet; the next tick reads the variables and prepares
    // them for all bundles.
    FormulasDirty = true;
    timGraph->start();
    Rejoin(Detach());
}

void TfrmHealth::GSRefreshGraph(TGraphBundle *bundle)
{
    // The list entry carries its own copy of the caption, which has to follow an edited graph
    // caption.
    if (TSettingsDefinition *s = Defs())
        for (auto &g : s->Graphs)
            if (bundle && g.Object.get() == bundle->Graph)
                g.Caption = g.Object->GraphCaption;
    // Every window that shows the graph prepares its formulas anew.
    for (TfrmHealth *w : g_windows)
        if (w->ConnFlag() == ConnFlag())
            w->FormulasDirty = true;
}

// Replaces the definitions of all server kinds, so windows of other kinds are cleared and rebuilt
// as well, not just those Detach would return.
void TfrmHealth::actDefaultsExecute()
{
    TSettingsDefinition *s = Defs();
    if (!s)
        return;
    // Every window lets go of the definitions before they are freed.
    for (TfrmHealth *w : g_windows) {
        w->timGraph->stop();
        w->ClearGraphs();
    }
    if (auto *dlg = TfrmGraphSettings::Instance())
        dlg->Forget(nullptr);
    s->ClearGraphs();
    InitHealth(*s, true);
    ReloadAll();
}

void TfrmHealth::ReloadAll()
{
    // No page is passed, because the old pages are gone; the windows return to their first tab.
    for (TfrmHealth *w : g_windows)
        w->Reload();
}

void TfrmHealth::Reload(const TVNT_PAGE *page)
{
    timGraph->stop();
    ClearGraphs();
    // The old widgets are deleted by now, so numbering can start again without two widgets sharing
    // a name.
    NameCounter = 0;
    StatusVars.Clear();
    ConfigVars.Clear();
    LoadGraphs();
    StartGraphs();
    // Stays 0, the first tab, when no page was given or the page is no longer among the tabs.
    int index = 0;
    for (int i = 0; page && i < pcHealth->count(); ++i)
        if (static_cast<TGraphTabSheet *>(pcHealth->widget(i))->Page == page)
            index = i;
    if (pcHealth->count() > 0)
        pcHealth->setCurrentIndex(index);
    UpdateHeader();
    RelayoutAll();
    // A window not shown yet gets its timer started by FormShow.
    if (Shown())
        timGraph->start();
}

TfrmHealth *OpenHealth(const Ref<IVNTConnection> &conn)
{
    // Returns null for a missing or closed connection, so callers have to check the result.
    if (!conn || !conn->GetConnected())
        return nullptr;
    auto *w = vntCreateForm<TfrmHealth>();
    // Set before the window is shown, because FormShow loads the graphs by the connection's flag.
    w->SetConn(conn);
    w->show();
    return w;
}

} // namespace vnt
