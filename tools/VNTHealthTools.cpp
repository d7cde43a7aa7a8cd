/*
 * Lists database sizes per connected server in a tree and wires the main window's monitoring
 * actions, dialogs and statistic menu. InstallHealthActions runs once per main window and sets up
 * the rest. A connecting server gets one row per database and one sampler job; the sampler writes
 * new values into the bundles and queues a Refresh, which copies them into the rows. Row, bundle
 * and graph of a database belong together, and a server's job has to be dropped before they are
 * freed. The statistic entries are built anew each time their menu opens, from the current
 * connection.
 */
#include "tools/VNTHealthTools.h"

#include "core/VNTHandOver.h"
#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTLanguage.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTNavNode.h"
#include "tools/VNTHealth.h"
#include "tools/VNTLogAuswahl.h"
#include "tools/VNTSysVariablen.h"
#include "workbench/VNTSqlFrame.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTreeWidget>
#include <QTabWidget>

#include <map>

namespace vnt {

namespace {

// Without a language service the text is empty, so captions built from it turn out blank.
QString HealthText(int id)
{
    if (Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false))
        return QString::fromStdString(lang->Entry(id));
    return {};
}

QString SizeText(double bytes) { return QString::fromStdString(FormatFileSize(bytes)); }

// Marks the menu entries made by UpdateStatistik and holds their statistic number, so the next
// rebuild can tell them from the menu's fixed entries.
constexpr const char *kStatisticProperty = "vntServerStatistic";

} // namespace

// The database sizes of every connected server, one sampler job per server.
class TDBSizeView : public QTreeWidget {
public:
    explicit TDBSizeView(QWidget *parent) : QTreeWidget(parent)
    {
        // SizeViewOf finds the view by this object name; a change here has to be made there too.
        setObjectName(QStringLiteral("vstInfo"));
        setColumnCount(4);
        setRootIsDecorated(false);
        InitLanguage();
        header()->setStretchLastSection(true);
    }
    // The order must match the columns Refresh fills: server definition, database, sampled value,
    // sampled maximum.
    void InitLanguage() { setHeaderLabels({HealthText(4329), HealthText(4328), HealthText(4326), HealthText(4325)}); }
    ~TDBSizeView() override
    {
        // The sampler holds a pointer to each server's Bundles, so the jobs are dropped while
        // m_servers still owns them.
        for (auto &[name, server] : m_servers)
            aThread().DropAction(server->Conn, server.get());
    }

    // Once per connection: a server already listed keeps its rows.
    void ServerConnected(const std::string &defName, const Ref<IVNTConnection> &conn)
    {
        if (m_servers.count(defName))
            return;
        // Without a connection or its meta object nothing is entered in m_servers, so a later call
        // for the same server can still list it.
        Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : nullptr;
        if (!meta)
            return;
        TStringList databases;
        meta->ListDatabases("", databases, 1);
        auto server = std::make_unique<TServer>();
        server->Conn = conn;
        for (int i = 0; i < databases.Count(); ++i) {
            // Entries may come as "owner.database", as the tree reads them.
            const std::string entry = databases[i];
            std::string owner, name;
            SplitAtFirst(".", entry, owner, name);
            auto g = std::make_unique<TVNT_GRAPH>();
            g->GraphCaption = name;
            g->GraphType = VGT_BAR;
            g->ValueUnit = VNT_GVU_BYTE;
            g->RefreshTime = 300000;
            g->Min = 0;
            g->Max = 100;
            g->ConnFlag = 6;
            g->DisplayGraphCaption = true;
            g->ValueCaptionId = 4326;
            g->MaxCaptionId = 4325;
            // For a database "stock" the value formula becomes "SQLFUNC&2&stock" and the maximum
            // "SQLFUNC&1&stock"; the part before the dot of the entry is not used.
            g->FormulaValue = "SQLFUNC&2&" + name;
            g->FormulaMax = "SQLFUNC&1&" + name;
            // The index the bundle is about to get: 0 for the first database, 1 for the second.
            g->GroupId = std::int32_t(server->Bundles.size());
            auto b = std::make_unique<TGraphBundle>();
            // The bundle only points to the graph. The Graphs list owns it, and moving the
            // unique_ptr there leaves the graph's address as it is.
            b->Graph = g.get();
            b->ValueFormula = g->FormulaValue;
            b->MaxFormula = g->FormulaMax;
            b->RefreshTime = g->RefreshTime;
            b->Max = g->Max;
            // The tree owns the row; the bundle keeps it in Frame so that Refresh and
            // ServerDisconnected can reach it again.
            auto *row = new QTreeWidgetItem(this);
            b->Frame = row;
            server->Graphs.push_back(std::move(g));
            server->Bundles.push_back(std::move(b));
        }
        // The move below empties the local pointer, but the object stays where it is, so its
        // address can serve as the key of the sampler job.
        TServer *raw = server.get();
        m_servers[defName] = std::move(server);
        // Fills the new rows at once with what the bundles hold before the first sample.
        Refresh();
        // The callback runs in the sampler: it only asks this view for a repaint.
        QPointer<TDBSizeView> self(this);
        // The view is checked twice, once when a sample arrives and again when the queued call
        // runs, because it may be deleted in between.
        aThread().AddAction(conn, &raw->Bundles, raw, [self](TGraphBundles &) {
            if (self)
                PostQueued(self.data(), [self] {
                    if (self)
                        self->Refresh();
                });
        });
    }

    // Takes a server off the list in a fixed order: first its job, which uses the bundles, then
    // the rows, which are found through the bundles, and last the entry that owns the bundles. A
    // name that was not listed is ignored. After this the same server can be listed again.
    void ServerDisconnected(const std::string &defName)
    {
        auto it = m_servers.find(defName);
        if (it == m_servers.end())
            return;
        aThread().DropAction(it->second->Conn, it->second.get());
        for (auto &b : it->second->Bundles)
            delete static_cast<QTreeWidgetItem *>(b->Frame);
        m_servers.erase(it);
    }

    // Rewrites the texts of the existing rows and neither adds nor removes one. The sampled
    // numbers are read with load() because the sampler works beside the user interface.
    void Refresh()
    {
        for (auto &[name, server] : m_servers)
            for (auto &b : server->Bundles) {
                auto *row = static_cast<QTreeWidgetItem *>(b->Frame);
                row->setText(0, QString::fromStdString(name));
                row->setText(1, QString::fromStdString(b->Graph->GraphCaption));
                row->setText(2, SizeText(b->SampledValue.load()));
                row->setText(3, SizeText(b->SampledMax.load()));
            }
    }

    int RowCount(const std::string &defName) const
    {
        auto it = m_servers.find(defName);
        return it == m_servers.end() ? 0 : int(it->second->Bundles.size());
    }

private:
    // Bundles is declared after Graphs, so on destruction the bundles go before the graphs they
    // point to.
    struct TServer {
        Ref<IVNTConnection> Conn;
        std::vector<std::unique_ptr<TVNT_GRAPH>> Graphs;
        TGraphBundles Bundles;
    };
    // Held by pointer so that a TServer never moves: the sampler knows a server by its address and
    // reads its Bundles in place.
    std::map<std::string, std::unique_ptr<TServer>> m_servers;
};

namespace {

// Takes the frame CurFra() hands out and makes no check of its own on it; null when there are no
// editor tabs.
TfraSql *IdleFrame(TfrmMain &main) { return main.EditorTabs ? main.EditorTabs->CurFra() : nullptr; }

// The statistic chosen from the menu, for the selected node, in an idle SQL frame.
void ServerStatistic(TfrmMain &main, int statistic)
{
    TfraSql *fra = IdleFrame(main);
    if (!fra)
        return;
    TVNTTreeNode *node = main.FocusedNode();
    TNodeInfo *rec = TfrmMain::NodeInfo(node);
    std::string database, object, subObject;
    int objType = 0;
    // Without a record behind the focused node the statistic is still run, with type 0 and empty
    // names.
    if (rec) {
        const int level = TfrmMain::Level(node);
        objType = ObjTypeOf(rec->Kind);
        if (level >= nlDatabase && level <= nlTrigger)
            database = rec->Database;
        if (level == nlObject)
            object = rec->ObjName;
        // A trigger node gives two names: for a trigger "trg_a" below the node "orders", object is
        // "orders" and subObject is "trg_a".
        if (level == nlTrigger) {
            if (TNodeInfo *parent = TfrmMain::NodeInfo(node->Parent()))
                object = parent->ObjName;
            subObject = rec->ObjName;
        }
    }
    fra->StatisticsServer(statistic, objType, database, object, subObject);
}

// Rebuilds the statistic entries. The old ones are removed before the connection is looked at, so
// they also vanish when there is no connected server, the menu is disabled or the server offers
// nothing.
void UpdateStatistik(TfrmMain &main)
{
    // The window forgets the old items before they go.
    main.SetStatisticItems({});
    // actions() returns a copy of the list, so removing entries inside the loop does not disturb
    // it.
    for (QAction *a : main.miStatistik->actions())
        if (a->property(kStatisticProperty).isValid() || (a->isSeparator() && a->property("vntStatSep").toBool())) {
            main.miStatistik->removeAction(a);
            // Deletion waits for the event loop, since this runs while the menu is about to open.
            a->deleteLater();
        }
    Ref<IVNTConnection> conn = main.CurConnection();
    Ref<IVNTConnectionMeta> meta = conn && conn->GetConnected() ? conn->GetMeta() : nullptr;
    if (!main.miStatistik->isEnabled() || !meta)
        return;
    std::vector<TVNTStatisticEntry> entries;
    meta->GetServerStatistics(entries);
    if (entries.empty())
        return;
    QAction *sep = main.miStatistik->addSeparator();
    // The separator has no statistic number and needs a mark of its own to be found by the next
    // rebuild.
    sep->setProperty("vntStatSep", true);
    int i = 0;
    std::vector<std::pair<QAction *, std::uint32_t>> items;
    for (const TVNTStatisticEntry &e : entries) {
        auto *a = new QAction(HealthText(e.CaptionId), main.miStatistik);
        a->setObjectName(QStringLiteral("SERVERSTAT%1").arg(i++));
        a->setStatusTip(HealthText(e.DescriptionId));
        a->setProperty(kStatisticProperty, e.Number);
        // Copied for the lambda, because the entries are gone when the function returns.
        const int number = e.Number;
        QObject::connect(a, &QAction::triggered, &main, [&main, number] { ServerStatistic(main, number); });
        main.miStatistik->addAction(a);
        // The fifth value: the node kinds the entry is offered for.
        items.emplace_back(a, static_cast<std::uint32_t>(e.Ordinal));
    }
    main.SetStatisticItems(std::move(items));
}

TDBSizeView *SizeViewOf(TfrmMain &main)
{
    return dynamic_cast<TDBSizeView *>(main.findChild<QTreeWidget *>(QStringLiteral("vstInfo")));
}

} // namespace

void InstallHealthActions(TfrmMain &main)
{
    constexpr const char *kInstalled = "vntHealthActions";
    if (main.property(kInstalled).toBool())
        return;
    // The mark lives on the window itself, so a second call for the same window connects nothing
    // twice, while another window gets its own setup.
    main.setProperty(kInstalled, true);
    for (QAction *a : {main.actHealth, main.actVariablen, main.actBinLog})
        main.SetToolAvailable(a, true);
    QObject::connect(main.actHealth, &QAction::triggered, &main, [&main] { OpenHealth(main.CurConnection()); });
    QObject::connect(main.actVariablen, &QAction::triggered, &main, [&main] {
        Ref<IVNTConnection> conn = main.CurConnection();
        if (!conn || !conn->GetConnected())
            return;
        auto *dlg = vntCreateForm<TfrmSysVariablen>(&main);
        dlg->setModal(true);
        dlg->SetConn(conn);
        Prompter().ExecDialog(*dlg);
        dlg->Destroy();
    });
    QObject::connect(main.actBinLog, &QAction::triggered, &main, [&main] {
        Ref<IVNTConnection> conn = main.CurConnection();
        if (!conn || !conn->GetConnected())
            return;
        auto *dlg = vntCreateForm<TfrmLogAuswahl>(&main);
        dlg->setModal(true);
        dlg->SetConn(conn);
        const bool ok = Prompter().ExecDialog(*dlg) == QDialog::Accepted && !dlg->ChosenFile.isEmpty();
        // The choice is copied out before the dialog is destroyed, and the dump starts only
        // afterwards.
        const std::string chosen = dlg->ChosenFile.toStdString();
        dlg->Destroy();
        if (ok)
            if (TfraSql *f = IdleFrame(main))
                f->DumpBinLogEntry(chosen);
    });
    QObject::connect(main.miStatistik, &QMenu::aboutToShow, &main, [&main] { UpdateStatistik(main); });

    // The information pane's first page shows the database sizes.
    auto *view = new TDBSizeView(main.pcInfo);
    main.SetDBSizePage(view, HealthText(4327));
    // The view is the context object, so the connection ends with it. The tab is looked up again
    // because its position may have changed.
    QObject::connect(&main, &TfrmMain::LanguageChanged, view, [&main, view] {
        main.pcInfo->setTabText(main.pcInfo->indexOf(view), HealthText(4327));
        view->InitLanguage();
    });
    main.OnServerConnected = [&main, view](TVNTTreeNode *server) {
        // A node without a record has no definition name to list the server under and is passed
        // over.
        if (TNodeInfo *rec = TfrmMain::NodeInfo(server))
            view->ServerConnected(rec->DefName, main.CurConnection(server));
    };
    main.OnServerDisconnected = [view](const std::string &defName) { view->ServerDisconnected(defName); };
}

int DBSizeRows(TfrmMain &main, const std::string &defName)
{
    // The view exists only after InstallHealthActions; before that the count is 0.
    TDBSizeView *view = SizeViewOf(main);
    return view ? view->RowCount(defName) : 0;
}

} // namespace vnt
