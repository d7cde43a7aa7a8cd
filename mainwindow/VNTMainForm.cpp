#include "mainwindow/VNTMainForm.h"

#include "core/VNTDef.h"
#include "core/VNTHandOver.h"
#include "core/VNTObjFactory.h"
#include "core/VNTQtText.h"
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
#include "ui/VNTPageControl.h"
#include "ui/VNTPrompter.h"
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

#include <algorithm>
#include <thread>

namespace vnt {

namespace {

Ref<IVNTDBManager> Manager()
{
    return VNTGetInterface<IVNTDBManager>(false);
}

Ref<IVNTConnection> ConnectionOf(const std::string &definitionName)
{
    Ref<IVNTConnection> conn;
    if (Ref<IVNTDBManager> mgr = Manager())
        mgr->GetConnectionByID(definitionName, conn);
    return conn;
}

Ref<IVNTDefinition> DefinitionOf(const TServerDefinitionV1 &def)
{
    Ref<IVNTConnection> conn = def.Connection().query<IVNTConnection>();
    return conn ? conn->GetDefinition() : Ref<IVNTDefinition>();
}

bool IsSecretName(const QString &name)
{
    return name.compare(QLatin1String("LOGIN"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("PASSWORD"), Qt::CaseInsensitive) == 0;
}

} // namespace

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
    for (auto *node : AllNodes())
        if (auto *info = dynamic_cast<TNodeInfo *>(node->NodeData()); info && info->Checked)
            ++n;
    return n;
}

void TNavTreeModel::ClearChecks()
{
    for (auto *n : AllNodes())
        if (auto *info = dynamic_cast<TNodeInfo *>(n->NodeData()); info && info->Checked) {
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
    QStyle *st = style();
    // Image list by index: root, server, database, object, then the folders.
    std::vector<QIcon> images(24, st->standardIcon(QStyle::SP_DirIcon));
    images[0] = st->standardIcon(QStyle::SP_ComputerIcon);
    images[1] = st->standardIcon(QStyle::SP_DriveNetIcon);
    images[2] = st->standardIcon(QStyle::SP_DriveHDIcon);
    images[3] = st->standardIcon(QStyle::SP_FileIcon);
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
    mmoInfo = new QPlainTextEdit(leftSplit);
    mmoInfo->setObjectName(QStringLiteral("mmoInfo"));
    mmoInfo->setReadOnly(true);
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
    actChangeUser = make("actChangeUser", QStringLiteral("&Kennung wechseln"), [this] { actChangeUserExecute(); });
    actCreateDB = make("actCreateDB", QStringLiteral("DB &anlegen"), [this] { actCreateDBExecute(); });
    actDropDB = make("actDropDB", QStringLiteral("DB &löschen"), [this] { actDropDBExecute(); });
    // Backup and restore run as jobs of an idle editor frame, in the node's database.
    actBackupDB = make("actBackupDB", QStringLiteral("&Backup"), [this] {
        if (TfraSql *f = NodeFra(FocusedNode()))
            f->BackupDB();
    });
    actRestoreDB = make("actRestoreDB", QStringLiteral("&Restore"), [this] {
        if (TfraSql *f = NodeFra(FocusedNode()))
            f->RestoreDB();
    });
    actRefreshTree = make("actRefreshTree", QStringLiteral("&Aktualisieren"), [this] {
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
    actObjektAnsicht = make("actObjektAnsicht", QStringLiteral("&Owner-Ansicht"), [this] {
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
    actExit = make("actExit", QStringLiteral("&Beenden"), [this] { close(); });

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
    Obi->SetTablename(QStringLiteral("Eigenschaft"));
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
    dependLayout->addWidget(spDepend);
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
    pcProperties->addTab(tsDepend, QString());
    FtpTab = new TFtpTab;
    FtpTab->OnMessage = [this](const QString &text) { AddMessage(text); };
    FtpTab->OnPermission = [this] { SetPermission(); };
    FtpTab->AskText = [this](const QString &caption, const QString &prompt, QString &value) {
        return InputQuery(caption, prompt, value);
    };
    pcProperties->addTab(FtpTab, MwTxt(4224));
    connect(pcProperties, &QTabWidget::currentChanged, this, [this](int index) {
        // The FTP host follows the current server, unless a terminal session is open.
        if (TServerDefinitionV1 *def = CurDefinition(); def && !FTermConnected)
            FtpTab->SelectHost(def->GetAsString("HOSTNAME"));
        if (index == 1)
            RefreshDependency();
    });
    layout->addWidget(pcProperties);
    BuildTermPage();
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == vstServer && event->type() == QEvent::FocusIn && m_up)
        QTimer::singleShot(0, this, [this] { SetPermission(); });
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::FormCreate()
{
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
            const QString line = t.contains(QString::number(no)) ? t : QString::number(no) + QStringLiteral(": ") + t;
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
                    m_properties = f->CreateDetailData("Eigenschaft");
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
            (job.Direction == 0 ? rec->DependsOn : rec->Dependants).Assign(lines);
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

void TfrmMain::showEvent(QShowEvent *e)
{
    QMainWindow::showEvent(e);
    if (m_shown)
        return;
    m_shown = true;
    // The progress window of the log archives closes with the first showing.
    InfoClose();
    FormResize();
    HookChildWindows();
    FraLock(true);
    m_up = true;
    actMessage->setChecked(Settings() && Settings()->ShowMessages);
    mmoMessages->setVisible(actMessage->isChecked());
    RefreshServer();
    FraLock(false);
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
    FtpTab->Cancel();
    FtpTab->Disconnect();
    // The program's one explain window holds a connection: it goes with the main window.
    delete ExistingExplainWindow();
    // Running statements are broken and the editor tabs closed before the connections go.
    EditorTabs->BreakAll();
    EditorTabs->CloseAll();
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
            SetGlobalSettings(ApplySchemaContent(r.Content, *mgr, [this](TServerDefinitionV1 &d) { SetupDefinition(d); }));
            // What the file held: the next save merges another program's changes against it.
            m_baseline = StoredDefinitions(*mgr->GetDefs());
        }
        for (const auto &name : skipped)
            if (log)
                log->SaveEntry("Settings file " + m_schemaFile + ": unknown property " + name + " skipped");
        // A file with properties this program does not know is left as it is
        // until the end; a clean one is written anew and kept as ".sav".
        if (skipped.empty() && SaveSchemas())
            CopyFileReplacing(m_schemaFile, SchemaSavPath(m_schemaFile));
        if (log && Settings())
            log->SetEnabled(Settings()->LogEnabled);
        break;
    }
    }
}

bool TfrmMain::AskDamagedReplace()
{
    const QString text = MwTxt(4901).arg(Q(m_schemaFile));
    return Prompter().MessageDlg(this, text, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) == mrYes;
}

bool TfrmMain::SaveSchemas()
{
    TSettingsDefinition *s = Settings();
    Ref<IVNTDBManager> mgr = Manager();
    if (!s || !mgr)
        return false;
    if (m_schemaDamaged) {
        if (!AskDamagedReplace())
            return false;
        if (QFileInfo::exists(Q(m_schemaFile)) && SetSchemaFileAside(m_schemaFile).empty())
            return false;
        m_schemaDamaged = false;
    }
    Ref<IVNTDefinitions> defs = mgr->GetDefs();
    DropUnstoredPasswords(*defs);
    // Before the window is shown the pane has not taken the stored state yet: the
    // start-up save would otherwise store it hidden every time.
    if (actMessage && m_shown)
        s->ShowMessages = actMessage->isChecked();
    if (WriteSchemaFile(m_schemaFile, *s, *defs, &m_baseline))
        return true;
    // The file on disk is the previous one, whole; the user learns that the
    // changes of this run are not in it.
    if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false))
        log->SaveEntry("Settings file " + m_schemaFile + " not written");
    Prompter().MessageDlg(this, MwTxt(4902).arg(Q(m_schemaFile)), TMsgDlgType::mtError, mbOK, mbOK);
    return false;
}

// ---------------------------------------------------------------- tree basics

TVNTTreeNode *TfrmMain::RootNode() const
{
    return Model->TopCount() > 0 ? Model->Top(0) : nullptr;
}

TNodeInfo *TfrmMain::NodeInfo(TVNTTreeNode *node)
{
    return node ? dynamic_cast<TNodeInfo *>(node->NodeData()) : nullptr;
}

int TfrmMain::Level(TVNTTreeNode *node)
{
    int level = -1;
    for (; node; node = node->Parent())
        ++level;
    return level;
}

TVNTTreeNode *TfrmMain::FocusedNode() const
{
    return Model->NodeOf(vstServer->currentIndex());
}

void TfrmMain::FocusNode(TVNTTreeNode *node)
{
    m_programFocus = true;
    const QModelIndex i = Model->IndexOf(node);
    vstServer->setCurrentIndex(i);
    if (i.isValid())
        vstServer->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
    m_programFocus = false;
    // The rules follow every change of the focused node.
    if (m_up)
        SetPermission();
}

void TfrmMain::ExpandNode(TVNTTreeNode *node)
{
    if (node->ChildCount() == 0 && node->HasChildrenMark()) {
        QueueSelection(node, true);
        return;
    }
    vstServer->expand(Model->IndexOf(node));
}

bool TfrmMain::IsExpanded(TVNTTreeNode *node) const
{
    return vstServer->isExpanded(Model->IndexOf(node));
}

TVNTTreeNode *TfrmMain::AddNode(TVNTTreeNode *parent, std::unique_ptr<TNodeInfo> data)
{
    const TNodeInfo *rec = data.get();
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        m_live.insert(rec);
    }
    const std::string caption = data->Caption();
    return Model->AddNode(parent, caption, std::move(data));
}

void TfrmMain::ForgetRecords(TVNTTreeNode *node, std::set<const TNodeInfo *> &gone)
{
    // Under the lock: the loader neither writes into nor reports a freed record.
    for (int i = 0; i < node->ChildCount(); ++i)
        ForgetRecords(node->Child(i), gone);
    if (TNodeInfo *rec = NodeInfo(node)) {
        gone.insert(rec);
        m_live.erase(rec);
    }
}

void TfrmMain::DeleteNode(TVNTTreeNode *node)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    std::set<const TNodeInfo *> gone;
    ForgetRecords(node, gone);
    if (m_objThread)
        m_objThread->Del(gone);
    if (m_depThread)
        m_depThread->Del({gone.begin(), gone.end()});
    Model->DeleteNode(node);
}

void TfrmMain::DeleteChildren(TVNTTreeNode *node)
{
    // In one step: a folder may hold thousands of nodes.
    std::lock_guard<std::recursive_mutex> l(m_lock);
    std::set<const TNodeInfo *> gone;
    for (int i = 0; i < node->ChildCount(); ++i)
        ForgetRecords(node->Child(i), gone);
    if (m_objThread)
        m_objThread->Del(gone);
    if (m_depThread)
        m_depThread->Del({gone.begin(), gone.end()});
    Model->DeleteChildren(node);
}

TVNTTreeNode *TfrmMain::ServerNode(const std::string &definitionName) const
{
    TVNTTreeNode *root = RootNode();
    for (int i = 0; root && i < root->ChildCount(); ++i)
        if (TNodeInfo *n = NodeInfo(root->Child(i)); n && SameTextAscii(n->ObjName, definitionName))
            return root->Child(i);
    return nullptr;
}

TVNTTreeNode *TfrmMain::DatabaseNode(TVNTTreeNode *server, const std::string &database) const
{
    // On a server that tells `KcaseX` from `kcasex` the first near match is another database.
    const Ref<IVNTConnection> conn = CurConnection(server);
    for (int i = 0; server && i < server->ChildCount(); ++i)
        if (TNodeInfo *n = NodeInfo(server->Child(i)); n && SameDatabaseName(conn.get(), n->ObjName, database))
            return server->Child(i);
    return nullptr;
}

bool TfrmMain::SameDatabase(TVNTTreeNode *node, const std::string &a, const std::string &b) const
{
    return SameDatabaseName(CurConnection(node).get(), a, b);
}

TServerDefinitionV1 *TfrmMain::CurDefinition(TVNTTreeNode *node) const
{
    if (!node)
        node = FocusedNode();
    TNodeInfo *n = NodeInfo(node);
    TSettingsDefinition *s = Settings();
    if (!n || n->DefIndex < 0 || !s)
        return nullptr;
    return s->GetSchemaByName(n->DefName);
}

Ref<IVNTConnection> TfrmMain::CurConnection(TVNTTreeNode *node) const
{
    TServerDefinitionV1 *def = CurDefinition(node);
    return def ? def->Connection().query<IVNTConnection>() : Ref<IVNTConnection>();
}

void TfrmMain::FraLock(bool on)
{
    if (on) {
        ++m_lockCount;
        QApplication::setOverrideCursor(Qt::BusyCursor);
    } else {
        if (m_lockCount > 0) {
            --m_lockCount;
            QApplication::restoreOverrideCursor();
        }
    }
}

// ---------------------------------------------------------------- refreshes

void TfrmMain::RefreshServer()
{
    TVNTTreeNode *root = RootNode();
    if (!root)
        return;
    DeleteChildren(root);
    TSettingsDefinition *s = Settings();
    for (int i = 0; s && i < int(s->SchemaList.size()); ++i)
        AddServerNode(*s->SchemaList[std::size_t(i)], i);
    vstServer->expand(Model->IndexOf(root));
    FocusNode(root);
    lblInfo->setText(QString::number(root->ChildCount()));
    RefreshHosts();
}

TVNTTreeNode *TfrmMain::AddServerNode(TServerDefinitionV1 &def, int index)
{
    auto rec = std::make_unique<TNodeInfo>();
    rec->DefIndex = index;
    rec->Kind = nkServer;
    rec->DefName = def.DefName;
    rec->Host = def.GetAsString("HOSTNAME");
    rec->ObjName = def.DefName;
    rec->SetCaption(def.DefName);
    rec->SetImage(1);
    TNodeInfo *raw = rec.get();
    TVNTTreeNode *node = AddNode(RootNode(), std::move(rec));
    node->SetHasChildrenMark(true);
    InitNodeProperties(*raw, false);
    return node;
}

void TfrmMain::SyncServers()
{
    TVNTTreeNode *root = RootNode();
    TSettingsDefinition *s = Settings();
    if (!root || !s)
        return;
    // Nodes of definitions that went go; the others keep their children, so a
    // connected server stays open as it was.
    for (int i = root->ChildCount() - 1; i >= 0; --i) {
        TNodeInfo *rec = NodeInfo(root->Child(i));
        if (!rec || !s->GetSchemaByName(rec->DefName))
            DeleteNode(root->Child(i));
    }
    for (int i = 0; i < int(s->SchemaList.size()); ++i) {
        TServerDefinitionV1 &def = *s->SchemaList[std::size_t(i)];
        TVNTTreeNode *node = ServerNode(def.DefName);
        if (!node) {
            node = AddServerNode(def, i);
        } else if (TNodeInfo *rec = NodeInfo(node)) {
            std::lock_guard<std::recursive_mutex> l(m_lock);
            rec->DefIndex = i;
            rec->Host = def.GetAsString("HOSTNAME");
        }
        if (root->Child(i) != node)
            Model->MoveNode(node, root->Child(i), false);
    }
    vstServer->expand(Model->IndexOf(root));
    if (!FocusedNode())
        FocusNode(root);
    if (FocusedNode() == root)
        lblInfo->setText(QString::number(root->ChildCount()));
}

TVNTTreeNode *TfrmMain::AddDBNode(TVNTTreeNode *server, std::unique_ptr<TNodeInfo> db)
{
    db->SetImage(2);
    TNodeInfo *dbRec = db.get();
    TVNTTreeNode *dbNode = AddNode(server, std::move(db));
    InitNodeProperties(*dbRec, false);
    Ref<IVNTConnection> conn = CurConnection(server);
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    const TVNTObjectKinds offered = meta ? meta->GetObjects() : TVNTObjectKinds();
    for (const TFolderKind &f : FolderKinds()) {
        if (!offered.Has(f.Offered))
            continue;
        auto rec = std::make_unique<TNodeInfo>();
        rec->DefIndex = dbRec->DefIndex;
        rec->DefName = dbRec->DefName;
        rec->Host = dbRec->Host;
        rec->Database = dbRec->Database;
        rec->Kind = f.FolderKind;
        rec->ObjName = Std(MwTxt(f.CaptionId));
        rec->SetCaption(rec->ObjName);
        rec->SetImage(f.Image);
        TNodeInfo *raw = rec.get();
        TVNTTreeNode *node = AddNode(dbNode, std::move(rec));
        node->SetHasChildrenMark(true);
        InitNodeProperties(*raw, false);
    }
    return dbNode;
}

void TfrmMain::RefreshDB(TVNTTreeNode *server)
{
    TNodeInfo *srv = NodeInfo(server);
    Ref<IVNTConnection> conn = CurConnection(server);
    if (!srv || !conn)
        return;
    FraLock(true);
    DeleteChildren(server);
    if (!FocusedNode())
        FocusNode(server);
    TStringList list;
    Ref<IVNTConnectionMeta> meta = conn->GetMeta();
    if (meta)
        meta->ListDatabases("", list, 1);
    ShowInfo(Q(list.Text()), false);
    AddConnMessages(*conn, true);
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i)
        names.push_back(list[i]);
    std::sort(names.begin(), names.end());
    for (const std::string &entry : names) {
        auto rec = std::make_unique<TNodeInfo>();
        rec->DefIndex = srv->DefIndex;
        rec->DefName = srv->DefName;
        rec->Host = srv->Host;
        rec->Kind = nkDatabase;
        // Owner "." database; a database `kdot.db` keeps its whole name.
        SplitAtFirst(".", entry, rec->Owner, rec->Database);
        rec->ObjName = rec->Database;
        rec->SetCaption(NodeCaption(*rec, m_ownerView, false));
        AddDBNode(server, std::move(rec));
    }
    FraLock(false);
}

void TfrmMain::RefreshFolder(TVNTTreeNode *folder)
{
    TNodeInfo *f = NodeInfo(folder);
    if (!f)
        return;
    const int level = Level(folder);
    const bool tableTriggers = level == nlObject && (f->Kind & 0x7FFFFFFF) == nkTable;
    const TFolderKind *kind = tableTriggers ? FolderOfKind(nkTrigger) : FolderOfKind(f->Kind);
    if (!kind || (level != nlFolder && !tableTriggers))
        return;
    FraLock(true);
    DeleteChildren(folder);
    f->Listed = false;
    if (!FocusedNode()) {
        FocusNode(folder);
        FraLock(false);
        return;
    }
    Ref<IVNTConnection> conn = CurConnection(folder);
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    TStringList list;
    // The lists read the connection's current database: the folder's, whatever
    // made another one current meanwhile (an editor, a reconnect).
    if (meta && !UseDB(folder))
        meta = nullptr;
    const bool found = meta && RunAside([&, objId = f->ObjId, objName = f->ObjName] {
        using L = TVNTListFlag;
        switch (kind->FolderKind) {
        case nkTablesFolder: meta->ListDBTables("", list, TVNTListFlags(L::Qualified) | L::User); break;
        case nkSysTablesFolder: meta->ListDBTables("", list, TVNTListFlags(L::System) | L::Qualified); break;
        case nkViewsFolder: meta->ListDBViews("", list, 5); break;
        case nkSysViewsFolder: meta->ListDBViews("", list, 3); break;
        case nkSynonymsFolder: meta->ListDBTables("", list, TVNTListFlags(L::Qualified) | L::WithSynonyms); break;
        case nkProceduresFolder: meta->ListDBProcedures("", list, 11); break;
        case nkSysProceduresFolder: meta->ListDBProcedures("", list, 23); break;
        case nkFunctionsFolder: meta->ListDBFunctions("", list, 11); break;
        case nkSysFunctionsFolder: meta->ListDBFunctions("", list, 23); break;
        case nkTriggersFolder:
            if (tableTriggers && objId > 0)
                meta->ListDBTriggers("", objId, list, 1);
            else if (tableTriggers)
                meta->ListDBTriggers("", objName, list, 1);
            else
                meta->ListDBTriggers("", list, 1);
            break;
        case nkSequencesFolder: meta->ListDBSequences("", list, 1); break;
        case nkEnginesFolder: meta->ListDBEngines(list); break;
        case nkEventsFolder: meta->ListDBEvents("", list, 1); break;
        case nkPluginsFolder: meta->ListDBPlugins("", list, 1); break;
        default: break;
        }
    });
    // The window went on meanwhile; the folder may have gone with its server.
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        if (meta && (!found || !m_live.count(f))) {
            FraLock(false);
            return;
        }
    }
    // The window paints between portions of a large folder; selections wait, and
    // the folder may go meanwhile (its server disconnected).
    ++m_aside;
    struct TAsideEnd {
        int &count;
        ~TAsideEnd() { --count; }
    } asideEnd{m_aside};
    auto breathe = [&] {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::lock_guard<std::recursive_mutex> l(m_lock);
        return m_live.count(f) > 0;
    };
    // A long list goes into the info pane in portions as well (its layout of 10,000
    // lines alone held the window for tens of milliseconds).
    {
        const QString text = Q(list.Text());
        constexpr int kLinesAPortion = 1000;
        qsizetype from = 0;
        for (int portion = 0; from < text.size(); ++portion) {
            qsizetype to = from;
            for (int n = 0; n < kLinesAPortion && to >= 0; ++n)
                to = text.indexOf(QLatin1Char('\n'), to + (n > 0 ? 1 : 0));
            to = to < 0 ? text.size() : to + 1;
            if (portion == 0) {
                ShowInfo(text.left(to), false);
                mmoInfo->document()->setUndoRedoEnabled(false);
            } else {
                if (!breathe()) {
                    mmoInfo->document()->setUndoRedoEnabled(true);
                    FraLock(false);
                    return;
                }
                QTextCursor end(mmoInfo->document());
                end.movePosition(QTextCursor::End);
                end.insertText(text.mid(from, to - from));
            }
            from = to;
        }
        if (text.isEmpty())
            ShowInfo(text, false);
        mmoInfo->document()->setUndoRedoEnabled(true);
    }
    if (conn)
        AddConnMessages(*conn, false);
    if (!breathe()) {
        FraLock(false);
        return;
    }
    const int defIndex = f->DefIndex;
    const std::string defName = f->DefName, host = f->Host, database = f->Database;
    const bool routine = kind->ObjType == 3 || kind->ObjType == 5;
    const bool trigger = kind->ObjType == 7;
    const bool userRoutine = kind->ObjectKind == nkProcedure || kind->ObjectKind == nkFunction;
    const bool withChildren = kind->ObjType == 1 || kind->ObjType == 11 || kind->ObjType == 13;
    // Routines, triggers and events in their debug version keep their mark: the
    // definition's lists were read for this database when it became current above.
    std::set<std::string> inDebug;
    if (TServerDefinitionV1 *def = CurDefinition(folder);
        def && (kind->ObjType == 3 || kind->ObjType == 5 || kind->ObjType == 7 || kind->ObjType == 18)) {
        inDebug.insert(def->DebugObjects.begin(), def->DebugObjects.end());
        inDebug.insert(def->DebugObjectsWithSuffix.begin(), def->DebugObjectsWithSuffix.end());
    }
    // The nodes go into the tree in one step; a large folder would otherwise hold
    // the window for every single one.
    std::vector<std::unique_ptr<TCustomNodeInfo>> made;
    made.reserve(std::size_t(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        if (i > 0 && i % 2000 == 0 && !breathe()) {
            FraLock(false);
            return;
        }
        const TCatalogueEntry e = SplitCatalogueEntry(list[i], routine, trigger);
        auto rec = std::make_unique<TNodeInfo>();
        rec->DefIndex = defIndex;
        rec->DefName = defName;
        rec->Host = host;
        rec->Database = database;
        rec->Kind = kind->ObjectKind;
        rec->Owner = e.Owner;
        rec->ObjName = e.Name;
        rec->Suffix = e.Suffix;
        rec->TrigTable = e.TrigTable;
        rec->ObjId = int(list.Objects(i));
        rec->Debug = !inDebug.empty() && inDebug.count(e.Owner + "." + e.Name) > 0;
        rec->SetCaption(NodeCaption(*rec, m_ownerView, userRoutine));
        rec->SetImage(3);
        made.push_back(std::move(rec));
    }
    std::vector<TNodeInfo *> records;
    records.reserve(made.size());
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        for (const auto &r : made) {
            records.push_back(static_cast<TNodeInfo *>(r.get()));
            m_live.insert(records.back());
        }
    }
    Model->AddNodes(folder, std::move(made), withChildren && !tableTriggers);
    f->Listed = true;
    // The loader's jobs in portions too.
    bool folderGone = false;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0 && i % 500 == 0 && !breathe()) {
            folderGone = true;
            break;
        }
        InitNodeProperties(*records[i], false);
    }
    if (!folderGone && FocusedNode() == folder)
        lblInfo->setText(QString::number(folder->ChildCount()));
    FraLock(false);
}

void TfrmMain::RefreshTreeText()
{
    std::function<void(TVNTTreeNode *)> walk = [&](TVNTTreeNode *n) {
        if (TNodeInfo *rec = NodeInfo(n); rec && Level(n) >= nlDatabase)
            rec->SetCaption(NodeCaption(*rec, m_ownerView, true));
        for (int i = 0; i < n->ChildCount(); ++i)
            walk(n->Child(i));
    };
    if (TVNTTreeNode *root = RootNode())
        walk(root);
}

void TfrmMain::LoadNode(TVNTTreeNode *node)
{
    TNodeInfo *rec = NodeInfo(node);
    if (!rec)
        return;
    switch (Level(node)) {
    case nlServer:
        DoConnect(node);
        break;
    case nlFolder:
        if (node->ChildCount() == 0 && node->HasChildrenMark())
            RefreshFolder(node);
        break;
    case nlObject:
        if (ObjTypeOf(rec->Kind) == 1 && node->ChildCount() == 0)
            RefreshFolder(node);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- connections

bool TfrmMain::DoConnect(TVNTTreeNode *server)
{
    TServerDefinitionV1 *def = CurDefinition(server);
    TNodeInfo *srv = NodeInfo(server);
    if (!def || !srv)
        return false;
    Ref<IVNTConnection> conn = def->Connection().query<IVNTConnection>();
    Ref<IVNTDefinition> d = conn ? conn->GetDefinition() : Ref<IVNTDefinition>();
    if (!conn || !d)
        return false;
    if (conn->GetConnected()) {
        RefreshDB(server);
        if (OnServerConnected)
            OnServerConnected(server);
        return true;
    }
    auto askLogin = [&]() {
        QString login = Q(GetDefinitionSecret(d.get(), "LOGIN"));
        // The stored password is never shown; the prompt starts empty.
        QString password;
        if (!AskLogin(this, Q(d->GetAsString("HOSTNAME")), login, password))
            return false;
        SetDefinitionSecret(d.get(), "LOGIN", Std(login));
        SetDefinitionSecret(d.get(), "PASSWORD", Std(password));
        return true;
    };
    if ((d->GetAsString("LOGIN").empty() || d->GetAsString("PASSWORD").empty()) && !askLogin())
        return false;
    FraLock(true);
    auto connectShown = [&] {
        InfoShow(this, MwTxt(93));
        const int result = conn->connect("", 0);
        InfoClose();
        return result;
    };
    int rc = connectShown();
    while (rc != 0) {
        mmoInfo->clear();
        std::string info, error;
        conn->GetCmdInfo(info);
        conn->GetErrorText(error);
        AddMessage(Q(info));
        AddMessage(Q(error));
        // Another login cannot help a server that does not answer: the user sees why.
        if (conn->CheckServerPort() != 1) {
            FraLock(false);
            Prompter().MessageDlg(this, Q(error.empty() ? info : error), TMsgDlgType::mtError, mbOK, mbOK);
            return false;
        }
        if (!askLogin()) {
            FraLock(false);
            return false;
        }
        rc = connectShown();
    }
    if (m_connectedDefs.insert(def->DefName).second)
        ++m_connected;
    // The first connection brings the first editor tab.
    if (EditorTabs->EditorCount() == 0)
        EditorTabs->NewEditor();
    EditorTabs->UpdateActions();
    InitNodeProperties(*srv, true);
    RefreshDB(server);
    FraLock(false);
    SetPCCaption();
    SetPermission();
    // Routines a debugger left in their debug version: the user hears of them now.
    OfferDebugLeftoverRestore(this, *conn, Q(def->DefName), [this](const QString &line) { AddMessage(line); });
    if (OnServerConnected)
        OnServerConnected(server);
    return true;
}

void TfrmMain::DBDisconnect(TServerDefinitionV1 &def)
{
    if (OnServerDisconnected)
        OnServerDisconnected(def.DefName);
    if (m_connectedDefs.erase(def.DefName) > 0 && m_connected > 0)
        --m_connected;
    // Work of this server's editor tabs stops with its connection.
    if (!m_shutDown) {
        for (int page = pcSql->count() - 1; page >= 1; --page)
            if (TfraSql *f = EditorTabs->FraByIndex(page); f && f->Definition() == &def && f->Locked())
                f->KillThread();
        if (CurDefinition() == &def) {
            sbPanel[1]->clear();
            sbPanel[3]->clear();
        }
    }
    // Without a connected server no editor tab stays, but for those with text
    // not saved yet: that is kept.
    if (m_connected == 0 && !m_shutDown)
        EditorTabs->CloseAll(true);
    EditorTabs->UpdateActions();
    def.CurDB.clear();
    if (TVNTTreeNode *server = ServerNode(def.DefName)) {
        DeleteChildren(server);
        if (!FocusedNode())
            FocusNode(server);
    }
    if (Ref<IVNTConnection> conn = def.Connection().query<IVNTConnection>())
        AddConnMessages(*conn, true);
    if (m_up)
        SetPermission();
}

void TfrmMain::actDisconnectExecute()
{
    if (Ref<IVNTConnection> conn = CurConnection()) {
        InfoShow(this, MwTxt(96));
        conn->Disconnect();
        InfoClose();
    }
    SetPermission();
    SetPCCaption();
}

void TfrmMain::actChangeUserExecute()
{
    TServerDefinitionV1 *def = CurDefinition();
    Ref<IVNTConnection> conn = CurConnection();
    TNodeInfo *rec = NodeInfo(FocusedNode());
    if (!def || !conn || !rec)
        return;
    Ref<IVNTDefinition> d = conn->GetDefinition();
    auto onDisconnect = def->OnDisconnect;
    def->OnDisconnect = {};
    QString login = d ? Q(GetDefinitionSecret(d.get(), "LOGIN")) : QString();
    QString password; // never the stored one
    if (AskLogin(this, Q(rec->Database), login, password)) {
        const int rc = conn->ChangeUser(Std(login), Std(password), rec->Database);
        if (rc != 0)
            DBDisconnect(*def);
        std::string info, error;
        conn->GetCmdInfo(info);
        AddMessage(Q(info));
        if (rc != 0) {
            conn->GetErrorText(error);
            AddMessage(Q(error));
        } else {
            AddMessage(Q(rec->Database));
        }
    }
    def->OnDisconnect = onDisconnect;
    std::string session;
    conn->GetSessionID(session);
    sbPanel[1]->setText(Q(def->CurDB) + QStringLiteral(" (") + Q(d ? GetDefinitionSecret(d.get(), "LOGIN") : "") +
                        QStringLiteral(") ") + MwTxt(4219) + QStringLiteral(": ") + Q(session));
}

void TfrmMain::actCreateDBExecute()
{
    TVNTTreeNode *server = FocusedNode();
    while (server && Level(server) > nlServer)
        server = server->Parent();
    TNodeInfo *srv = NodeInfo(server);
    Ref<IVNTConnection> conn = CurConnection(server);
    if (!srv || !conn || !conn->GetConnected())
        return;
    std::string name;
    if (conn->CreateDatabase(name) != 0) {
        std::string error;
        conn->GetErrorText(error);
        AddMessage(Q(error));
        return;
    }
    auto rec = std::make_unique<TNodeInfo>();
    rec->DefIndex = srv->DefIndex;
    rec->DefName = srv->DefName;
    rec->Host = srv->Host;
    rec->Kind = nkDatabase;
    if (Ref<IVNTDefinition> d = conn->GetDefinition())
        rec->Owner = "\"" + GetDefinitionSecret(d.get(), "LOGIN") + "\"";
    rec->Database = name;
    rec->ObjName = name;
    rec->SetCaption(NodeCaption(*rec, m_ownerView, false));
    AddDBNode(server, std::move(rec));
}

void TfrmMain::actDropDBExecute()
{
    TVNTTreeNode *node = FocusedNode();
    TNodeInfo *rec = NodeInfo(node);
    Ref<IVNTConnection> conn = CurConnection(node);
    if (Level(node) != nlDatabase || !rec || !conn)
        return;
    QString question = MwTxt(4169);
    question.replace(QStringLiteral("%s"), Q(rec->Database));
    if (Prompter().MessageDlg(this, question, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
        return;
    const int rc = conn->Drop("DBSchema", rec->Database);
    std::string info, error;
    if (rc != 0) {
        conn->GetErrorText(error);
        AddMessage(Q(error));
    } else {
        TVNTTreeNode *server = node->Parent();
        DeleteNode(node);
        FocusNode(server);
    }
    conn->GetCmdInfo(info);
    AddMessage(Q(info));
}

// ---------------------------------------------------------------- selection

void TfrmMain::OnCurrentChanged(const QModelIndex &current)
{
    if (!m_up || m_programFocus)
        return;
    TVNTTreeNode *node = Model->NodeOf(current);
    if (node)
        QueueSelection(node, false);
}

void TfrmMain::OnExpanded(const QModelIndex &index)
{
    TVNTTreeNode *node = Model->NodeOf(index);
    if (!node || node->ChildCount() > 0 || !node->HasChildrenMark())
        return;
    // Refused for now: the activation lists the children and expands the node.
    QTimer::singleShot(0, this, [this, index = QPersistentModelIndex(index)] {
        if (index.isValid())
            vstServer->collapse(index);
    });
    if (m_up)
        QueueSelection(node, true);
}

void TfrmMain::QueueSelection(TVNTTreeNode *node, bool expand)
{
    TNodeInfo *rec = NodeInfo(node);
    if (!rec)
        return;
    const int level = Level(node);
    std::string parentName = rec->ObjName;
    if (level == nlTrigger)
        if (TNodeInfo *table = NodeInfo(node->Parent()))
            parentName = table->ObjName;
    SelNode(level, rec->DefName, rec->Database, parentName, rec->ObjName, ObjTypeOf(rec->Kind), rec->ObjId, expand);
}

void TfrmMain::SelNode(int level, const std::string &defName, const std::string &database,
                       const std::string &parentName, const std::string &objName, int objType, int objId, bool expand)
{
    {
        std::lock_guard<std::mutex> l(m_selLock);
        m_selQueue.push_back({level, defName, database, parentName, objName, objType, objId, expand});
    }
    // The timer lives in the window's thread; other threads hand the restart over.
    QMetaObject::invokeMethod(this, [this] { m_selTimer.start(); },
                              QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void TfrmMain::SelTreeNode()
{
    // Not while a list is read aside: the selection waits for it.
    if (m_aside > 0) {
        m_selTimer.start();
        return;
    }
    std::vector<TSelRequest> requests;
    {
        std::lock_guard<std::mutex> l(m_selLock);
        requests.swap(m_selQueue);
    }
    if (requests.empty())
        return;
    const TSelRequest &r = requests.back();
    TVNTTreeNode *node = FindNode(r.Level, r.DefName, r.Database, r.ObjName, r.ObjType, r.ObjId);
    if (!node)
        return;
    FocusNode(node);
    ActivateNode(node, r.Expand);
}

TVNTTreeNode *TfrmMain::FindNode(int level, const std::string &defName, const std::string &database,
                                 const std::string &objName, int objType, int objId) const
{
    TVNTTreeNode *root = RootNode();
    if (!root || level == nlRoot)
        return root;
    TVNTTreeNode *server = ServerNode(defName);
    if (!server || level == nlServer)
        return server;
    TVNTTreeNode *db = DatabaseNode(server, database);
    if (!db || level == nlDatabase)
        return db;
    std::function<TVNTTreeNode *(TVNTTreeNode *)> search = [&](TVNTTreeNode *n) -> TVNTTreeNode * {
        for (int i = 0; i < n->ChildCount(); ++i) {
            TVNTTreeNode *c = n->Child(i);
            TNodeInfo *rec = NodeInfo(c);
            if (rec && Level(c) == level && ObjTypeOf(rec->Kind) == objType &&
                ((objId > 0 && rec->ObjId == objId) || (rec->ObjId <= 0 && rec->ObjName == objName)))
                return c;
            if (TVNTTreeNode *found = search(c))
                return found;
        }
        return nullptr;
    };
    return search(db);
}

void TfrmMain::ActivateNode(TVNTTreeNode *node, bool expand)
{
    if (node != FocusedNode())
        return;
    ++m_activations;
    m_infoKept = nullptr;
    TNodeInfo *rec = NodeInfo(node);
    const int level = Level(node);
    // The node's database becomes the current one of its connection.
    if (level >= nlDatabase && rec)
        UseDB(node);
    if (expand) {
        LoadNode(node);
        // The node may have gone (a failed connect removes a server's children only).
        if (node == FocusedNode()) {
            if (node->ChildCount() == 0 && level != nlServer)
                node->SetHasChildrenMark(false);
            else if (node->ChildCount() > 0)
                vstServer->expand(Model->IndexOf(node));
        }
    }
    // The selected object's properties, once until they are reloaded; a load still
    // queued (a node refreshed meanwhile) goes before the others.
    if (rec && level >= nlObject && !rec->PropsQueued)
        InitNodeProperties(*rec, false);
    else if (rec && rec->Loading && m_objThread)
        m_objThread->Prefer(rec);
    RefreshObi();
    EditorTabs->ActiveFra();
    if (node != FocusedNode())
        return;
    SetPermission();
    SetPCCaption();
    if (rec && (level == nlObject || level == nlTrigger))
        CheckSelAction(node, level, rec->ObjName, rec->ObjId);
    if (pcProperties->currentIndex() == 1)
        RefreshDependency();
    ProposeTermHost();
}

bool TfrmMain::RunAside(const std::function<void()> &work)
{
    // A list of a large database takes the server seconds: the window goes on
    // painting meanwhile, the user's input waits until the list is there.
    ++m_aside;
    QEventLoop loop;
    bool ok = true;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            ok = false;
        }
        PostQueued(&loop, [&loop] { loop.quit(); });
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
    --m_aside;
    return ok;
}

bool TfrmMain::UseDB(TVNTTreeNode *node)
{
    TNodeInfo *rec = NodeInfo(node);
    TServerDefinitionV1 *def = CurDefinition(node);
    Ref<IVNTConnection> conn = def ? def->Connection().query<IVNTConnection>() : Ref<IVNTConnection>();
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    if (!rec || !meta || !conn->GetConnected() || rec->Database.empty())
        return false;
    // What the connection itself reports counts, not what was selected last.
    std::string current;
    meta->GetCurDatabase(current);
    const bool changed = current != rec->Database;
    if (changed) {
        conn->SelectDB(rec->Database);
        AddConnMessages(*conn, false);
        meta->GetCurDatabase(current);
    }
    const bool dbChanged = def->CurDB != current;
    def->CurDB = current;
    if (changed || dbChanged) {
        CheckRepository(def);
        ReadDebugRoutines(def);
    }
    if (TfraSql *f = EditorTabs->FraByIndex(pcSql->currentIndex()))
        f->SetCurDB(current);
    return SameDatabaseName(conn.get(), current, rec->Database);
}

void TfrmMain::CheckRepository(TServerDefinitionV1 *def)
{
    if (!def)
        def = CurDefinition();
    Ref<IVNTConnection> conn = def ? def->Connection().query<IVNTConnection>() : Ref<IVNTConnection>();
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    if (!meta)
        return;
    std::string version;
    def->HasRepository = meta->HasRepository(version);
}

void TfrmMain::ReadDebugRoutines(TServerDefinitionV1 *def)
{
    if (!def)
        def = CurDefinition();
    Ref<IVNTConnection> conn = def ? def->Connection().query<IVNTConnection>() : Ref<IVNTConnection>();
    if (!conn || def->CurDB.empty())
        return;
    def->DebugObjects.clear();
    def->DebugObjectsWithSuffix.clear();
    if (!def->HasRepository)
        return;
    TStringList names, signatures;
    if (conn->ReadDebugRoutines(names, signatures) != 0)
        AddConnMessages(*conn, true);
    for (int i = 0; i < names.Count(); ++i)
        def->DebugObjects.push_back(names[i]);
    for (int i = 0; i < signatures.Count(); ++i)
        def->DebugObjectsWithSuffix.push_back(signatures[i]);
}

void TfrmMain::InitNodeProperties(TNodeInfo &rec, bool force)
{
    TStringList lines;
    const int level = rec.Node ? Level(rec.Node) : -1;
    std::uint32_t loadKind = 0;
    std::string loadName = rec.ObjName;
    if (rec.Kind == nkServer) {
        if (Ref<IVNTConnection> conn = ConnectionOf(rec.DefName))
            if (Ref<IVNTConnectionMeta> meta = conn->GetMeta())
                meta->GetServerInfos(lines);
        loadKind = nkServer;
    } else if (rec.Kind == nkDatabase) {
        lines.Add(rec.Database);
        if (Ref<IVNTConnection> conn = ConnectionOf(rec.DefName))
            if (Ref<IVNTConnectionMeta> meta = conn->GetMeta())
                meta->GetDBInfos(lines);
    } else if (level >= nlObject && LoadKindOf(rec.Kind) != 0) {
        if (rec.ObjId > 0)
            lines.Add(Std(MwTxt(IdCaptionOf(rec.Kind))) + "=" + std::to_string(rec.ObjId));
        loadKind = LoadKindOf(rec.Kind);
        if (loadKind == nkSynonym)
            loadName = rec.Owner + "." + rec.ObjName;
    } else {
        lines.Add(Std(MwTxt(2002)) + "=" + VersionTexts().FileVersion);
        lines.Add(Std(MwTxt(2004)) + "=" + VersionTexts().ReleaseDate);
    }
    std::lock_guard<std::recursive_mutex> l(m_lock);
    rec.Properties.Assign(lines);
    rec.PropsQueued = false;
    TSettingsDefinition *s = Settings();
    // An object loads when its node is selected, not when its folder lists it: the
    // load refreshes the table's statistics, which a folder of thousands of tables
    // would have the server do for every one of them.
    const bool selected = level < nlObject || (rec.Node && rec.Node == FocusedNode());
    if (loadKind != 0 && m_objThread && (force || (s && s->AutoLoadProperties && selected))) {
        rec.Loading = true;
        rec.PropsQueued = true;
        m_objThread->AddExec(loadName, rec.ObjId, loadKind, rec.DefName, rec.Database, rec.Properties, &rec);
    }
}

void TfrmMain::ThreadDone(TNodeInfo *rec, const TStringList &lines)
{
    // In the loader's thread, under m_lock.
    if (!m_live.count(rec))
        return;
    rec->Loading = false;
    rec->Properties.Assign(lines);
    if (rec->Kind != nkServer) {
        const std::string key = LoadKindKey(rec->Kind);
        if (Ref<IVNTConnection> conn = ConnectionOf(rec->DefName))
            if (Ref<IVNTConnectionMeta> meta = conn->GetMeta(); meta && !key.empty())
                meta->Translate(key, rec->Properties);
    }
    PostQueued(this, [this, rec] { ShowRecord(rec); });
}

void TfrmMain::ShowRecord(TNodeInfo *rec)
{
    std::lock_guard<std::recursive_mutex> l(m_lock);
    if (!m_live.count(rec))
        return;
    if (rec->Node)
        Model->RepaintNode(rec->Node);
    if (NodeInfo(FocusedNode()) == rec)
        RefreshObi();
}

void TfrmMain::RefreshObi()
{
    TNodeInfo *rec = NodeInfo(FocusedNode());
    if (!rec || !m_properties)
        return;
    Obi->SetIdentifier(-1);
    bool loading = false;
    {
        std::lock_guard<std::recursive_mutex> l(m_lock);
        m_properties->AssignFromStrings(rec->Properties);
        loading = rec->Loading;
    }
    Obi->IntfDataSet = m_properties;
    Obi->SetIdentifier(1);
    lblInfo->setText(loading ? MwTxt(4208) : QString());
}

// ---------------------------------------------------------------- definitions

void TfrmMain::actServerDefinitionExecute()
{
    TfrmServerDefs dlg(this);
    const bool changed = Prompter().ExecDialog(dlg) == QDialog::Accepted || dlg.Changed();
    if (!changed)
        return;
    Ref<IVNTDBManager> mgr = Manager();
    TSettingsDefinition *s = Settings();
    if (!mgr || !s)
        return;
    Ref<IVNTDefinitions> defs = mgr->GetDefs();
    for (int i = 0; i < defs->GetCount(); ++i) {
        Ref<IVNTDefinition> d = defs->GetItems(i);
        const std::string name = d->GetName();
        if (d->GetState() == vdsDeleted || d->GetStyle() == vdyNeverStored) {
            if (d->GetState() == vdsDeleted)
                std::erase_if(s->SchemaList, [&](const auto &x) { return SameTextAscii(x->DefName, name); });
            continue;
        }
        if (!s->GetSchemaByName(name) && d->GetDriver() != "DUMMY_DRIVER") {
            auto def = std::make_unique<TServerDefinitionV1>();
            def->DefName = name;
            def->InitConnection();
            SetupDefinition(*def);
            s->SchemaList.push_back(std::move(def));
        }
    }
    // Server objects whose definition is gone go too.
    std::erase_if(s->SchemaList, [&](const auto &x) {
        Ref<IVNTDefinition> d = defs->FindDefinition(x->DefName);
        return !d || d->GetState() == vdsDeleted;
    });
    std::stable_sort(s->SchemaList.begin(), s->SchemaList.end(),
                     [](const auto &a, const auto &b) { return CompareSchema(*a, *b); });
    for (auto &def : s->SchemaList)
        SetupDefinition(*def);
    SyncServers();
}

namespace {

// The in-place editor of a server node's caption: Enter takes the name, Escape
// drops it, and leaving it otherwise asks whether to take it.
class TRenameEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;
    std::function<void()> OnCancel;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape && OnCancel) {
            OnCancel();
            return;
        }
        QLineEdit::keyPressEvent(e);
    }
};

} // namespace

void TfrmMain::actRenameExecute()
{
    TVNTTreeNode *node = FocusedNode();
    if (Level(node) != nlServer)
        return;
    // In-place editing of the caption.
    auto *edit = new TRenameEdit(vstServer->viewport());
    edit->setObjectName(QStringLiteral("edtRename"));
    const QString before = Q(NodeInfo(node)->Caption());
    edit->setText(before);
    edit->setGeometry(vstServer->visualRect(Model->IndexOf(node)));
    edit->show();
    edit->setFocus();
    edit->selectAll();
    const std::string defName = NodeInfo(node)->DefName;
    // Ends once: Enter, Escape or the focus leaving (which a question box takes too).
    auto ended = std::make_shared<bool>(false);
    auto finish = [this, edit, defName, ended](bool take) {
        if (*ended)
            return;
        *ended = true;
        const std::string text = Std(edit->text().trimmed());
        edit->hide();
        edit->deleteLater();
        if (TVNTTreeNode *n = take ? ServerNode(defName) : nullptr)
            RenameDefinition(n, text);
    };
    edit->OnCancel = [finish] { finish(false); };
    connect(edit, &QLineEdit::returnPressed, this, [finish] { finish(true); });
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, before, ended, finish] {
        if (*ended)
            return;
        if (edit->text().trimmed() == before) {
            finish(false);
            return;
        }
        // The focus left the edit: the changed name is kept only when the user says so.
        *ended = true;
        const bool take = Prompter().MessageDlg(this, MwTxt(4173), TMsgDlgType::mtConfirmation, mbYes | mbNo,
                                                mbYes) == mrYes;
        *ended = false;
        finish(take);
    });
}

void TfrmMain::RenameDefinition(TVNTTreeNode *node, const std::string &newName)
{
    TNodeInfo *rec = NodeInfo(node);
    TServerDefinitionV1 *def = CurDefinition(node);
    Ref<IVNTDefinition> d = def ? DefinitionOf(*def) : Ref<IVNTDefinition>();
    if (!rec || !def || !d || newName.empty() || newName == def->DefName)
        return;
    const std::string oldName = def->DefName;
    d->SetName(newName);
    if (d->GetName() != newName) {
        d->SetName(oldName); // the name is taken: nothing changes, and the user learns why
        Prompter().MessageDlg(this, MwTxt(4903).arg(Q(newName)), TMsgDlgType::mtInformation, mbOK, mbOK);
        return;
    }
    def->DefName = newName;
    Ref<IVNTConnection> conn = def->Connection().query<IVNTConnection>();
    if (!conn || !conn->GetConnected()) {
        // A server that is not connected is bound anew under its new name; a
        // connected one keeps its connection, which the pool finds under it.
        def->InitConnection();
        SetupDefinition(*def);
        if (Ref<IVNTConnection> fresh = def->Connection().query<IVNTConnection>(); !fresh) {
            // The pool does not serve the new name: undo everywhere.
            d->SetName(oldName);
            def->DefName = oldName;
            def->InitConnection();
            SetupDefinition(*def);
            return;
        }
    }
    if (m_connectedDefs.erase(oldName) > 0)
        m_connectedDefs.insert(newName);
    {
        // The node and everything below it belong to the new name; what is open stays open.
        std::lock_guard<std::recursive_mutex> l(m_lock);
        std::function<void(TVNTTreeNode *)> rename = [&](TVNTTreeNode *n) {
            if (TNodeInfo *r = NodeInfo(n))
                r->DefName = newName;
            for (int i = 0; i < n->ChildCount(); ++i)
                rename(n->Child(i));
        };
        rename(node);
        rec->ObjName = newName;
        rec->SetCaption(newName);
    }
    std::stable_sort(Settings()->SchemaList.begin(), Settings()->SchemaList.end(),
                     [](const auto &a, const auto &b) { return CompareSchema(*a, *b); });
    SyncServers();
    FocusNode(node);
}

} // namespace vnt
