#include "mainwindow/VNTMainForm.h"

#include "core/VNTSecretStore.h"
#include "mainwindow/VNTMainFormShared.h"

#include "core/VNTDef.h"
#include "core/VNTHandOver.h"
#include "core/VNTObjFactory.h"
#include "core/VNTQtText.h"
#include "core/VNTSecretStore.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDBError.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTDetailData.h"
#include "core/interfaces/IVNTLog.h"
#include "core/interfaces/IVNTNameRules.h"
#include "core/settings/VNTInformixGlobal.h"
#include "mainwindow/VNTDebugLeftovers.h"
#include "mainwindow/VNTDependThread.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTFtpTab.h"
#include "mainwindow/VNTLoginDlg.h"
#include "mainwindow/VNTObjThread.h"
#include "mainwindow/VNTSchemaFile.h"
#include "mainwindow/VNTServerDefs.h"
#include "mainwindow/VNTTexts.h"
#include "ui/Info.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTFormatSettings.h"
#include "ui/VNTPageControl.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTScreenFit.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTExplainWnd.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTTermPage.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QLabel>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTextCursor>
#include <QTextDocument>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <thread>

namespace vnt {

// The first moments after the first frame belong to the tree and the user.
constexpr int kStartupSaveDelayMs = 500;

Ref<IUnknown> MakeLanguageNotify(TfrmMain *window);
void DropLanguageNotify(Ref<IUnknown> &notify);

// ---------------------------------------------------------------- model

QVariant TNavTreeModel::data(const QModelIndex &index, int role) const
{
    if (role == Qt::DecorationRole) {
        const QVariant base = TVNTTreeModel::data(index, role);
        auto *node = NodeOf(index);
        auto *info = node ? dynamic_cast<TNodeInfo *>(node->NodeData()) : nullptr;
        const int overlay = info ? info->OverlayImage() : -1;
        if (overlay < 0 || overlay >= int(Images.size()) || !base.canConvert<QIcon>())
            return base;
        // Drawn once per image and overlay; the tree asks for every visible row.
        const std::pair<int, int> key{info->Image(), overlay};
        auto it = m_overlaid.find(key);
        if (it == m_overlaid.end()) {
            QPixmap pm = base.value<QIcon>().pixmap(16, 16);
            QPainter p(&pm);
            p.drawPixmap(pm.width() - 8, pm.height() - 8, Images[std::size_t(overlay)].pixmap(8, 8));
            p.end();
            it = m_overlaid.emplace(key, QIcon(pm)).first;
        }
        return it->second;
    }
    if (role == Qt::FontRole) {
        auto *node = NodeOf(index);
        auto *info = node ? dynamic_cast<TNodeInfo *>(node->NodeData()) : nullptr;
        if (!info)
            return {};
        QFont f;
        const int level = node->Level();
        f.setBold(level == nlServer || level == nlFolder);
        f.setItalic(info->Loading || info->DepLoading > 0);
        return f;
    }
    if (role == Qt::CheckStateRole && m_checkKind) {
        auto *info = dynamic_cast<TNodeInfo *>(NodeOf(index) ? NodeOf(index)->NodeData() : nullptr);
        if (info && info->Kind == m_checkKind)
            return info->Checked ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    return TVNTTreeModel::data(index, role);
}

Qt::ItemFlags TNavTreeModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = TVNTTreeModel::flags(index);
    auto *info = m_checkKind && NodeOf(index) ? dynamic_cast<TNodeInfo *>(NodeOf(index)->NodeData()) : nullptr;
    if (info && info->Kind == m_checkKind)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

bool TNavTreeModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    auto *node = NodeOf(index);
    auto *info = node && m_checkKind ? dynamic_cast<TNodeInfo *>(node->NodeData()) : nullptr;
    if (role != Qt::CheckStateRole || !info || info->Kind != m_checkKind)
        return TVNTTreeModel::setData(index, value, role);
    const bool on = value.toInt() == Qt::Checked;
    if (on == info->Checked)
        return true;
    // Two objects are compared: a third check is refused.
    if (on && CheckedCount() >= 2)
        return false;
    info->Checked = on;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    emit NodeChecked(node, on);
    return true;
}

void TNavTreeModel::SetCheckKind(std::uint32_t kind)
{
    ClearChecks();
    m_checkKind = kind;
    for (auto *n : AllNodes())
        emit dataChanged(IndexOf(n), IndexOf(n), {Qt::CheckStateRole});
}

int TNavTreeModel::CheckedCount() const
{
    int n = 0;
    // A node whose record is not made yet was never checked.
    for (auto *node : AllNodes())
        if (auto *info = dynamic_cast<TNodeInfo *>(node->MadeData()); info && info->Checked)
            ++n;
    return n;
}

void TNavTreeModel::ClearChecks()
{
    for (auto *n : AllNodes())
        if (auto *info = dynamic_cast<TNodeInfo *>(n->MadeData()); info && info->Checked) {
            info->Checked = false;
            emit dataChanged(IndexOf(n), IndexOf(n), {Qt::CheckStateRole});
        }
}

// ---------------------------------------------------------------- life

TfrmMain::TfrmMain(TMainOptions options, QWidget *parent) : QMainWindow(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("Vantrel"));
    BuildControls();
    BuildActions();
    BuildShell();
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    DropLanguageNotify(m_langNotify);
    ReleaseShell();
    ShutDown();
    m_depThread.reset();
    // The loader is joined before the nodes and connections it may use go.
    m_objThread.reset();
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        m_live.clear();
    }
    Model->Clear();
    if (Ref<IVNTDBError> errors = VNTGetInterface<IVNTDBError>(false))
        errors->SetOnError({});
    // The definitions and their shared connections outlive this window.
    if (TSettingsDefinition *s = Settings())
        for (auto &def : s->SchemaList)
            def->OnDisconnect = {};
    m_properties = nullptr;
    m_dummyConn = nullptr;
}

void TfrmMain::BuildControls()
{
    resize(1024, 768);
    // Never larger than the screen, whatever size it was given.
    KeepOnScreen(this);
    auto *split = new QSplitter(Qt::Horizontal, this);
    m_mainSplit = split;
    auto *left = new QWidget(split);
    left->setObjectName(QStringLiteral("pnlLeft"));
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    auto *leftSplit = new QSplitter(Qt::Vertical, left);
    m_leftSplit = leftSplit;
    vstServer = new QTreeView(leftSplit);
    vstServer->setObjectName(QStringLiteral("vstServer"));
    Model = new TNavTreeModel(vstServer);
    Model->MakeData = [this](TVNTTreeNode *node, int tag) { return MakeRecord(node, tag); };
    // Image list by index: root, server, database, object, then the folders. The
    // program's own pictures: the style's would ask the icon theme and load every
    // image format plug-in before the window shows.
    std::vector<QIcon> images(24, ResourceIcon(QStringLiteral("node_folder")));
    images[0] = ResourceIcon(QStringLiteral("node_root"));
    images[1] = ResourceIcon(QStringLiteral("node_server"));
    images[2] = ResourceIcon(QStringLiteral("node_database"));
    images[3] = ResourceIcon(QStringLiteral("node_object"));
    // The overlays drawn over a node's own image: properties loading, debug version, both.
    auto overlay = [](std::initializer_list<QColor> colours) {
        QPixmap pm(8, 8);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        int from = 90 * 16;
        const int span = 360 * 16 / int(colours.size());
        for (const QColor &c : colours) {
            p.setPen(Qt::NoPen);
            p.setBrush(c);
            p.drawPie(QRectF(0.5, 0.5, 7, 7), from, span);
            from += span;
        }
        return QIcon(pm);
    };
    images[oiLoading] = overlay({QColor(40, 110, 220)});
    images[oiDebug] = overlay({QColor(210, 30, 30)});
    images[oiLoadingDebug] = overlay({QColor(40, 110, 220), QColor(210, 30, 30)});
    Model->Images = images;
    vstServer->setModel(Model);
    vstServer->setHeaderHidden(true);
    vstServer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vstServer->setSelectionBehavior(QAbstractItemView::SelectRows);
    vstServer->setUniformRowHeights(true);
    connect(vstServer->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &cur) { OnCurrentChanged(cur); });
    connect(vstServer, &QTreeView::expanded, this, [this](const QModelIndex &i) { OnExpanded(i); });
    connect(vstServer, &QTreeView::activated, this, [this](const QModelIndex &i) { OnActivated(i); });
    mmoInfo = new QPlainTextEdit(leftSplit);
    mmoInfo->setObjectName(QStringLiteral("mmoInfo"));
    mmoInfo->setReadOnly(true);
    // Names (a plugin, a column) break only between words; a longer one scrolls.
    mmoInfo->setWordWrapMode(QTextOption::WordWrap);
    leftSplit->setStretchFactor(0, 3);
    leftSplit->setStretchFactor(1, 1);
    leftLayout->addWidget(leftSplit);

    auto *rightSplit = new QSplitter(Qt::Vertical, split);
    auto *pages = new TVNTPageControl(rightSplit);
    pcSql = pages;
    pcSql->setObjectName(QStringLiteral("pcSql"));
    auto *tsProperties = new QWidget;
    tsProperties->setObjectName(QStringLiteral("tsProperties"));
    BuildPropertyPage(tsProperties);
    pcSql->addTab(tsProperties, MwTxt(5079));
    TEditorTabs::THooks hooks;
    hooks.CurDefinition = [this] { return CurDefinition(); };
    hooks.CurObjId = [] { return 0; };
    hooks.SchemaSelected = [this] { return m_connected > 0; };
    hooks.AddMessage = [this](const QString &t) { AddMessage(t); };
    hooks.Changed = [this] {
        if (!m_up)
            return;
        SetPCCaption();
        SetPermission();
    };
    // The frames' DDL tracking reports from its thread; owner is the new name of a
    // rename and the table of a trigger.
    hooks.FrameMade = [this](TfraSql *f) {
        f->OnAddNode = [this](int level, bool expand, int id, int type, const std::string &name,
                              const std::string &owner, const std::string &db, const std::string &def) {
            AddNode(level, def, db, owner, name, type, id, expand);
        };
        f->OnDropNode = [this](int level, bool expand, int id, int type, const std::string &name,
                               const std::string &owner, const std::string &db, const std::string &def) {
            DropNode(level, def, db, owner, name, type, id, expand);
        };
        f->OnRenNode = [this](int level, bool expand, int id, int type, const std::string &name,
                              const std::string &owner, const std::string &db, const std::string &def) {
            RenNode(level, def, db, owner, name, type, id, expand);
        };
        f->OnSelNode = [this](int level, bool expand, int id, int type, const std::string &name,
                              const std::string &owner, const std::string &db, const std::string &def) {
            SelNode(level, def, db, owner, name, type, id, expand);
        };
    };
    EditorTabs = new TEditorTabs(this, pages, std::move(hooks));
    mmoMessages = new QPlainTextEdit(rightSplit);
    mmoMessages->setObjectName(QStringLiteral("mmoMessages"));
    mmoMessages->setReadOnly(true);
    // A log that drops its oldest lines needs no undo: its history would keep every line ever shown.
    mmoMessages->setUndoRedoEnabled(false);
    rightSplit->setStretchFactor(0, 4);
    rightSplit->setStretchFactor(1, 1);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);
    setCentralWidget(split);
    statusBar()->setObjectName(QStringLiteral("sbMain"));
    // Panel 0 takes what panels 1 to 4 (300, 100, 10 and 10 pixels, at the right,
    // each with its hint) leave; the actions' hints show over it.
    static const char *const kHints[] = {"", "Main-Database", "Editor-Isolation", "Main-Autocommit", "Editor-Autocommit"};
    static const int kWidths[] = {0, 300, 100, 10, 10};
    sbPanel[0] = new QLabel(statusBar());
    sbPanel[0]->setObjectName(QStringLiteral("sbPanel0"));
    // A long text is cut at the panel's end instead of widening the window.
    sbPanel[0]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    sbPanel[0]->setMinimumWidth(1);
    statusBar()->addWidget(sbPanel[0], 1);
    for (int i = 1; i <= 4; ++i) {
        sbPanel[i] = new QLabel(statusBar());
        sbPanel[i]->setObjectName(QStringLiteral("sbPanel%1").arg(i));
        sbPanel[i]->setToolTip(QLatin1String(kHints[i]));
        // Never narrower than the longest text the panel shows.
        const QFontMetrics fm = sbPanel[i]->fontMetrics();
        int needed = fm.horizontalAdvance(QLatin1Char('0'));
        for (int id : {4183, 4184, 4185, 4186})
            if (i == 2)
                needed = std::max(needed, fm.horizontalAdvance(MwTxt(id)));
        sbPanel[i]->setFixedWidth(std::max(kWidths[i], needed + 4));
        statusBar()->addPermanentWidget(sbPanel[i]);
    }
    connect(pcSql, &QTabWidget::currentChanged, this, [this] {
        if (!m_up)
            return;
        SetPCCaption();
        SetPermission();
    });
    vstServer->installEventFilter(this);
    m_selTimer.setSingleShot(true);
    m_selTimer.setInterval(500);
    connect(&m_selTimer, &QTimer::timeout, this, [this] { SelTreeNode(); });
}

void TfrmMain::BuildActions()
{
    auto make = [this](const char *name, const QString &caption, auto slot) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    actServerDefinition = make("actServerDefinition", QStringLiteral("&Definition"), [this] { actServerDefinitionExecute(); });
    actDisconnect = make("actDisconnect", QStringLiteral("Dis&connect"), [this] { actDisconnectExecute(); });
    actChangeUser = make("actChangeUser", UiText(69953), [this] { actChangeUserExecute(); });
    actCreateDB = make("actCreateDB", UiText(69424), [this] { actCreateDBExecute(); });
    actDropDB = make("actDropDB", UiText(69425), [this] { actDropDBExecute(); });
    // Backup and restore run as jobs of an idle editor frame, in the node's database.
    actBackupDB = make("actBackupDB", QStringLiteral("&Backup"), [this] {
        if (TfraSql *f = NodeFra(FocusedNode()))
            f->BackupDB();
    });
    actRestoreDB = make("actRestoreDB", QStringLiteral("&Restore"), [this] {
        if (TfraSql *f = NodeFra(FocusedNode()))
            f->RestoreDB();
    });
    actRefreshTree = make("actRefreshTree", UiText(69426), [this] {
        TVNTTreeNode *n = FocusedNode();
        switch (Level(n)) {
        case nlServer:
            // A server lists its databases anew; one not connected has none to list.
            if (Ref<IVNTConnection> conn = CurConnection(n); conn && conn->GetConnected())
                RefreshDB(n);
            else
                return;
            break;
        case nlDatabase: RefreshDB(n->Parent()); break;
        case nlFolder: RefreshFolder(n); break;
        case nlObject: RefreshFolder(n->Parent()); break;
        case nlTrigger: RefreshFolder(n->Parent()); break;
        default: return;
        }
        if (TVNTTreeNode *f = FocusedNode())
            ExpandNode(f);
    });
    actRename = make("actRename", QStringLiteral("&Umbenennen"), [this] { actRenameExecute(); });
    actObjektAnsicht = make("actObjektAnsicht", UiText(69427), [this] {
        m_ownerView = !m_ownerView;
        actObjektAnsicht->setChecked(m_ownerView);
        RefreshTreeText();
    });
    actObjektAnsicht->setCheckable(true);
    actPropReload = make("actPropReload", QStringLiteral("Eigenschaft aktualisieren"), [this] {
        if (TNodeInfo *rec = NodeInfo(FocusedNode())) {
            InitNodeProperties(*rec, true);
            RefreshObi();
        }
    });
    actMessage = new QAction(this);
    actMessage->setObjectName(QStringLiteral("actMessage"));
    actMessage->setCheckable(true);
    actExit = make("actExit", UiText(69428), [this] { close(); });

    BuildMenus();
}

void TfrmMain::BuildPropertyPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    lblProgName = new QLabel(page);
    lblProgName->setObjectName(QStringLiteral("lblProgName"));
    QFont bold = lblProgName->font();
    bold.setBold(true);
    lblProgName->setFont(bold);
    lblPro = new QLabel(page);
    lblPro->setObjectName(QStringLiteral("lblPro"));
    layout->addWidget(lblProgName);
    layout->addWidget(lblPro);
    pcProperties = new QTabWidget(page);
    pcProperties->setObjectName(QStringLiteral("pcProperty"));
    auto *tsMain = new QWidget;
    tsMain->setObjectName(QStringLiteral("tsMain"));
    auto *mainLayout = new QVBoxLayout(tsMain);
    lblInfo = new QLabel(tsMain);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    Obi = new TVNTDataInspector(tsMain);
    Obi->setObjectName(QStringLiteral("Obi"));
    Obi->SetTablename(QLatin1String(kind::Eigenschaft));
    Obi->SetID_Name(QStringLiteral("ID"));
    Obi->SetColWidth_Field(0.5);
    Obi->OnFieldsLoaded = [](TVNTDataInspector *, std::vector<TNodeData *> &rows) {
        for (TNodeData *r : rows)
            if (IsSecretName(r->FFieldName))
                r->FMasked = true;
    };
    // Under the inspector the information pages (the database sizes, with the
    // tools), their share of the panel kept in the settings.
    pnlInfo = new QWidget(tsMain);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    auto *infoLayout = new QVBoxLayout(pnlInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    spInfo = new QSplitter(Qt::Vertical, pnlInfo);
    spInfo->setObjectName(QStringLiteral("spInfo"));
    spInfo->setChildrenCollapsible(false);
    infoLayout->addWidget(spInfo);
    Obi->setParent(spInfo);
    spInfo->addWidget(Obi);
    pcInfo = new QTabWidget(spInfo);
    pcInfo->setObjectName(QStringLiteral("pcInfo"));
    pcInfo->hide(); // until it has a page
    spInfo->addWidget(pcInfo);
    spInfo->setStretchFactor(0, 2);
    spInfo->setStretchFactor(1, 1);
    mainLayout->addWidget(pnlInfo, 1);
    mainLayout->addWidget(lblInfo);
    pcProperties->addTab(tsMain, QString());
    auto *tsDepend = new QWidget;
    tsDepend->setObjectName(QStringLiteral("tsDepend"));
    auto *dependLayout = new QHBoxLayout(tsDepend);
    spDepend = new QSplitter(Qt::Horizontal, tsDepend);
    spDepend->setObjectName(QStringLiteral("spDepend"));
    spDepend->setChildrenCollapsible(false);
    spDepend->installEventFilter(this);
    dependLayout->addWidget(spDepend);
    pcProperties->addTab(tsDepend, QString());
    // The FTP tab's page: the tab itself (its panes, the local drives and their
    // watch) is built when the page first shows.
    tsFtp = new QWidget;
    tsFtp->setObjectName(QStringLiteral("tsFtpPage"));
    auto *ftpLayout = new QVBoxLayout(tsFtp);
    ftpLayout->setContentsMargins(0, 0, 0, 0);
    pcProperties->addTab(tsFtp, MwTxt(4224));
    connect(pcProperties, &QTabWidget::currentChanged, this, [this](int index) {
        if (pcProperties->widget(index) == tsFtp)
            Ftp();
        // The FTP host follows the current server, unless a terminal session is open.
        if (TServerDefinitionV1 *def = CurDefinition(); FtpTab && def && !FTermConnected)
            FtpTab->SelectHost(def->GetAsString("HOSTNAME"));
        if (index == 1) {
            Depend();
            FitDependPanes();
            RefreshDependency();
        }
    });
    layout->addWidget(pcProperties);
    BuildTermPage();
}

TFtpTab *TfrmMain::Ftp()
{
    if (FtpTab || !tsFtp)
        return FtpTab;
    FtpTab = new TFtpTab(tsFtp);
    FtpTab->OnMessage = [this](const QString &text) { AddMessage(text); };
    FtpTab->OnPermission = [this] { SetPermission(); };
    FtpTab->AskText = [this](const QString &caption, const QString &prompt, QString &value) {
        return InputQuery(caption, prompt, value);
    };
    tsFtp->layout()->addWidget(FtpTab);
    // On a page that shows already the tab shows now, not after the next event round.
    FtpTab->show();
    AddHostCombo(FtpTab->cbeFtpHost);
    RefreshHosts();
    if (TServerDefinitionV1 *def = CurDefinition(); def && !FTermConnected)
        FtpTab->SelectHost(def->GetAsString("HOSTNAME"));
    if (m_up)
        SetPermission();
    return FtpTab;
}

void TfrmMain::Depend()
{
    if (lbDependLeft || !spDepend)
        return;
    for (int side = 0; side < 2; ++side) {
        auto *panel = new QWidget(spDepend);
        panel->setObjectName(side == 0 ? QStringLiteral("pnlDependLeft") : QStringLiteral("pnlDependRight"));
        if (side == 0)
            pnlDependLeft = panel;
        auto *column = new QVBoxLayout(panel);
        column->setContentsMargins(0, 0, 0, 0);
        auto *label = new QLabel(panel);
        auto *list = new QListWidget(panel);
        label->setObjectName(side == 0 ? QStringLiteral("lblDependLeft") : QStringLiteral("lblDependRight"));
        list->setObjectName(side == 0 ? QStringLiteral("lbDependLeft") : QStringLiteral("lbDependRight"));
        list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        column->addWidget(label);
        column->addWidget(list);
        (side == 0 ? lblDependLeft : lblDependRight) = label;
        (side == 0 ? lbDependLeft : lbDependRight) = list;
    }
    // On a page that shows already the lists show now, not after the next event round.
    for (QWidget *panel : {pnlDependLeft, lbDependRight->parentWidget()})
        panel->show();
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == vstServer && event->type() == QEvent::FocusIn && m_up)
        QTimer::singleShot(0, this, [this] { SetPermission(); });
    if (watched == spDepend && event->type() == QEvent::Resize && m_shown)
        FitDependPanes();
    // The first frame is on screen: the start-up save follows once it has settled,
    // the server nodes' host lookups once it is drawn.
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed()) {
        windowHandle()->removeEventFilter(this);
        QTimer::singleShot(kStartupSaveDelayMs, this, [this] { StartupSave(); });
        QTimer::singleShot(0, this, [this] { ReleaseLookups(); });
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::FormCreate()
{
    // Numbers and dates as the chosen language writes them, not as the machine's locale does.
    FollowLanguageFormats();
    // Old log files go into zip archives, then the log checks its folder once.
    if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false)) {
        log->SetOnCompressArchive([this](IVNTLog *, TStringList &files) { lfSqlCompressArchive(files); });
        log->SetDoArchive(true);
        log->SetFileAge(7);
        log->SetFileExt(".log");
        log->SetReplaceCRLF(true);
        log->CheckLogFiles();
    }
    if (Ref<IVNTDBError> errors = VNTGetInterface<IVNTDBError>(false)) {
        errors->SetOnError([this](IVNTDBError *, TVNTThreadId tid, int no, int sec, int pos, const std::string &text) {
            const QString t = Q(text);
            // The server's own words, after ours.
            const QString line = MwTxt(62632).replace(
                QStringLiteral("%s"), t.contains(QString::number(no)) ? t : QString::number(no) + QStringLiteral(": ") + t);
            QMetaObject::invokeMethod(
                this,
                [this, line, tid, no, sec, pos, text] {
                    AddMessage(line);
                    EditorTabs->DBError(tid, no, sec, pos, text);
                },
                Qt::QueuedConnection);
        });
    }
    Ref<IVNTDBManager> mgr = Manager();
    if (mgr) {
        Ref<IVNTDefinitions> defs = mgr->GetDefs();
        if (!defs->FindDefinition("DUMMY_DEFINITION")) {
            Ref<IVNTDefinition> d = defs->Add();
            d->SetDriver("DUMMY_DRIVER");
            d->SetName("DUMMY_DEFINITION");
        }
        mgr->SetBackupDir(ProgramFolders().BackupDir);
        mgr->GetConnectionByID("DUMMY_DEFINITION", m_dummyConn);
        if (m_dummyConn)
            if (Ref<IVNTConnectionMeta> meta = m_dummyConn->GetMeta())
                if (Ref<IVNTDBDetailFactory> f = meta->GetDetailFactory())
                    m_properties = f->CreateDetailData(kind::Eigenschaft);
    }
    m_objThread = std::make_unique<TObjThread>(m_lock);
    m_objThread->OnDone = [this](const std::string &, TNodeInfo *rec, const TStringList &lines, int, int) {
        ThreadDone(rec, lines);
    };
    m_objThread->OnDiscarded = [this](TNodeInfo *rec) {
        if (m_live.count(rec)) {
            rec->Loading = false;
            rec->PropsQueued = false; // the next selection asks again
        }
    };
    m_objThread->Start();
    m_depThread = std::make_unique<TDependThread>();
    m_depThread->OnDone = [this](const TDependThread::TJob &job, const TStringList &lines) {
        // In the worker: the lists are filled only while the node lives.
        auto *rec = static_cast<TNodeInfo *>(const_cast<void *>(job.Node));
        {
            std::lock_guard<std::recursive_mutex> l(m_lock);
            if (!m_live.count(rec))
                return;
            rec->DependListToFill(job.Direction).Assign(lines);
        }
        PostQueued(this, [this, rec, direction = job.Direction] { DependDone(rec, direction); });
    };
    m_depThread->Start();
    m_langNotify = MakeLanguageNotify(this);
    InitHelp();

    m_schemaFile = m_options.SchemaFile.empty() ? ProgramFolders().UserDir + SchemaFileName : m_options.SchemaFile;
    LoadSchemas();

    auto root = std::make_unique<TNodeInfo>();
    root->DefIndex = -1;
    root->Kind = nkRoot;
    root->ObjName = Std(MwTxt(4024));
    root->SetCaption(root->ObjName);
    root->SetImage(0);
    AddNode(nullptr, std::move(root));
    if (!ProgramFolders().BackupDir.empty())
        QDir().mkpath(Q(ProgramFolders().BackupDir));
    CheckCopy();
}

void TfrmMain::ReleaseLookups()
{
    if (m_objThread)
        m_objThread->ReleaseLookups();
}

void TfrmMain::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (m_shown)
        return;
    m_shown = true;
    if (windowHandle() && m_objThread) {
        // A window that is never exposed (started minimised) looks its hosts up all the same.
        m_objThread->HoldLookups();
        QTimer::singleShot(kStartupSaveDelayMs, this, [this] { ReleaseLookups(); });
    }
    if (windowHandle())
        windowHandle()->installEventFilter(this);
    // The progress window of the log archives closes with the first showing.
    InfoClose();
    FormResize();
    HookChildWindows();
    // No busy cursor for the first fill: the window is not on screen yet, and the
    // cursor would load its theme before the first frame.
    m_up = true;
    actMessage->setChecked(Settings() && Settings()->ShowMessages);
    mmoMessages->setVisible(actMessage->isChecked());
    RefreshServer();
    UpdateCaption();
    SetPCCaption();
    SetPermission();
    if (TNodeInfo *root = NodeInfo(RootNode())) {
        InitNodeProperties(*root, false);
        RefreshObi();
    }
    if (Settings() && Settings()->SchemaList.empty() && m_options.DefinitionsWhenEmpty)
        QTimer::singleShot(0, this, [this] { actServerDefinitionExecute(); });
    AutoUpdateCheck();
}

void TfrmMain::closeEvent(QCloseEvent *e)
{
    // Everything open is asked first; one "no" keeps the whole program as it is.
    if (!m_shutDown && !CloseQuery()) {
        e->ignore();
        return;
    }
    CloseToolWindows();
    ShutDown();
    CloseLeftOvers();
    InfoClose();
    e->accept();
}

void TfrmMain::ShutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_up = false;
    m_selTimer.stop();
    if (m_depThread)
        m_depThread->Stop();
    if (FtpTab) {
        FtpTab->Cancel();
        FtpTab->Disconnect();
    }
    // The program's one explain window holds a connection: it goes with the main window.
    delete ExistingExplainWindow();
    // Running statements are broken and the editor tabs closed before the connections go.
    EditorTabs->BreakAll();
    EditorTabs->CloseAll();
    if (TermPage)
        TermPage->Disconnect();
    if (m_objThread)
        m_objThread->Stop();
    // Every connection goes down before the settings are written.
    if (TVNTTreeNode *root = RootNode()) {
        for (int i = 0; i < root->ChildCount(); ++i)
            if (TServerDefinitionV1 *def = CurDefinition(root->Child(i)))
                if (Ref<IVNTConnection> conn = def->Connection().query<IVNTConnection>())
                    if (conn->GetConnected())
                        conn->ForceDisconnect();
    }
    // What the write asks or reports (a file that cannot be written) is read
    // with nothing over it.
    InfoClose();
    SaveSchemas();
}

// ---------------------------------------------------------------- settings file

TSettingsDefinition *TfrmMain::Settings() const
{
    return GlobalSettings();
}

void TfrmMain::SetupDefinition(TServerDefinitionV1 &def)
{
    def.OnDisconnect = [this](TServerDefinitionV1 &d) { DBDisconnect(d); };
}

void TfrmMain::LoadSchemas()
{
    Ref<IVNTDBManager> mgr = Manager();
    TSchemaFileRead r = ReadSchemaFile(m_schemaFile);
    Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false);
    switch (r.State) {
    case TSchemaFileState::Missing: {
        auto s = std::make_unique<TSettingsDefinition>();
        InitSetting(*s);
        InitHealth(*s);
        SetGlobalSettings(std::move(s));
        SaveSchemas();
        break;
    }
    case TSchemaFileState::Damaged: {
        // The file and its ".sav" copy stay as they are; the program runs on
        // defaults and replaces the file only when the user agrees at the end.
        m_schemaDamaged = true;
        auto s = std::make_unique<TSettingsDefinition>();
        InitSetting(*s);
        InitHealth(*s);
        SetGlobalSettings(std::move(s));
        const QString text = MwTxt(4012) + QStringLiteral("\n\n") + Q(m_schemaFile) + QStringLiteral("\n") + Q(r.Error);
        if (log)
            log->SaveEntry("Settings file " + m_schemaFile + " not read: " + r.Error);
        Prompter().MessageDlg(this, text, TMsgDlgType::mtError, mbOK, mbOK);
        break;
    }
    case TSchemaFileState::Read: {
        const std::vector<std::string> skipped = r.Content.Skipped;
        if (mgr) {
            m_seen = std::move(r.Seen);
            SetGlobalSettings(ApplySchemaContent(r.Content, *mgr, [this](TServerDefinitionV1 &d) { SetupDefinition(d); }));
            // What the file held: the next save merges another program's changes against it.
            m_baseline = StoredDefinitions(*mgr->GetDefs());
        }
        for (const auto &name : skipped)
            if (log)
                log->SaveEntry("Settings file " + m_schemaFile + ": unknown property " + name + " skipped");
        // A file with properties this program does not know is left as it is
        // until the end; a clean one is written anew and kept as ".sav", not
        // before the window is on screen: until then the file stays as it was.
        // Passwords not to be kept leave memory now, not a login typed meanwhile.
        if (skipped.empty() && mgr) {
            DropUnstoredPasswords(*mgr->GetDefs());
            m_startupSavePending = true;
        }
        if (log && Settings())
            log->SetEnabled(Settings()->LogEnabled);
        break;
    }
    }
}

void TfrmMain::StartupSave()
{
    if (!m_startupSavePending)
        return;
    m_startupSavePending = false;
    if (WriteSettingsFile())
        CopyFileReplacing(m_schemaFile, SchemaSavPath(m_schemaFile));
}

bool TfrmMain::AskDamagedReplace()
{
    const QString text = MwTxt(4901).arg(Q(m_schemaFile));
    return Prompter().MessageDlg(this, text, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) == mrYes;
}

void TfrmMain::AskWeakPasswordStorage(IVNTDefinitions &defs, bool refused)
{
    if (m_weakPasswordsAsked || WeakPasswordStorageAgreed() || !PasswordsToKeep(defs) ||
        (!refused && SecretStoreAvailable()))
        return;
    m_weakPasswordsAsked = true;
    // The answer of an earlier run stands: kept with the window positions.
    TVNTIniFile ini(TVLLangBehaviour::DefaultIniFile());
    const QString section = QStringLiteral("Passwords"), key = QStringLiteral("KeepScrambled");
    if (const std::optional<int> kept = ini.ReadInt(section, key)) {
        SetWeakPasswordStorageAgreed(*kept == 1);
        return;
    }
    const QString text = MwTxt(refused ? 64011 : 64010).arg(Q(m_schemaFile));
    const bool agreed = Prompter().MessageDlg(this, text, TMsgDlgType::mtWarning, mbYes | mbNo, mbNo) == mrYes;
    SetWeakPasswordStorageAgreed(agreed);
    ini.WriteInt(section, key, agreed ? 1 : 0);
    ini.Sync();
    if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false)) {
        const std::string why = refused ? "Secret store refused the passwords" : "No secret store";
        log->SaveEntry(why + (agreed ? ": passwords kept scrambled in the settings file" : ": passwords not kept"));
    }
}

bool TfrmMain::SaveConfirmedSettings()
{
    TSettingsDefinition *s = Settings();
    Ref<IVNTDBManager> mgr = Manager();
    if (!s || !mgr || m_schemaDamaged || m_shutDown)
        return false;
    StartupSave();
    return WriteSettingsFile();
}

bool TfrmMain::WriteSettingsFile()
{
    TSettingsDefinition *s = Settings();
    Ref<IVNTDBManager> mgr = Manager();
    if (!s || !mgr)
        return false;
    Ref<IVNTDefinitions> defs = mgr->GetDefs();
    // Before the window is shown the pane has not taken the stored state yet: a
    // save then would store it hidden every time.
    if (actMessage && m_shown)
        s->ShowMessages = actMessage->isChecked();
    AskWeakPasswordStorage(*defs);
    TSchemaWriteNotes notes;
    bool written = WriteSchemaFile(m_schemaFile, *s, *defs, &m_baseline, &m_seen, &notes);
    // A store that answers but keeps nothing is met as one that does not run:
    // the user learns it and chooses the weaker form or none.
    if (written && notes.StoreRefused && !m_weakPasswordsAsked && !WeakPasswordStorageAgreed()) {
        AskWeakPasswordStorage(*defs, true);
        if (WeakPasswordStorageAgreed())
            written = WriteSchemaFile(m_schemaFile, *s, *defs, &m_baseline, &m_seen);
    }
    for (const TSchemaWriteNotes::TClash &clash : notes.Clashes) {
        std::string fields;
        for (const std::string &f : clash.Fields)
            fields += (fields.empty() ? "" : ", ") + f;
        if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false))
            log->SaveEntry("Settings file " + m_schemaFile + ": definition " + clash.Definition +
                           " changed by another program too; ours kept for " + fields);
        Prompter().MessageDlg(this, MwTxt(64069).arg(Q(clash.Definition), Q(fields)), TMsgDlgType::mtInformation,
                              mbOK, mbOK);
    }
    if (written)
        return true;
    // The file on disk is the previous one, whole; the user learns that the
    // changes of this run are not in it.
    if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false))
        log->SaveEntry("Settings file " + m_schemaFile + " not written");
    Prompter().MessageDlg(this, MwTxt(4902).arg(Q(m_schemaFile)), TMsgDlgType::mtError, mbOK, mbOK);
    return false;
}

bool TfrmMain::SaveSchemas()
{
    TSettingsDefinition *s = Settings();
    Ref<IVNTDBManager> mgr = Manager();
    if (!s || !mgr)
        return false;
    StartupSave();
    if (m_schemaDamaged) {
        if (!AskDamagedReplace())
            return false;
        if (QFileInfo::exists(Q(m_schemaFile)) && SetSchemaFileAside(m_schemaFile).empty())
            return false;
        m_schemaDamaged = false;
    }
    DropUnstoredPasswords(*mgr->GetDefs());
    return WriteSettingsFile();
}

} // namespace vnt
