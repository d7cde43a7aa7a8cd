/*
 * Runs the window that shows a server's accounts in a tree and edits their login data and rights.
 * Below the root the tree goes account, category, object, column, and a node's level decides what
 * it loads and which page it shows. Showing the window asks the engine which right classes it has,
 * fills the matching check lists and adds the accounts; deeper nodes load when expanded. Moving
 * the focus first has pending changes applied, then fills the new node's page. Two flags keep the
 * signal handlers quiet while code itself fills lists or restores the focus.
 */
#include "tools/VNTUserAdmin.h"
#include "tools/VNTUserAdminNodes.h"

#include "core/VNTEditorTree.h"
#include "core/VNTNodeInfo.h"
#include "core/VNTQtText.h"
#include "core/VNTRedact.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTUserRights.h"
#include "mainwindow/VNTInputQuery.h"
#include "ui/Script.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTObiErrors.h"
#include "ui/VNTTreeModel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace vnt {

namespace {

using useradmin::AccountInfo;
using useradmin::kObjectRole;
using useradmin::NewInfo;
using useradmin::TAccountInfo;

// A right category of the tree: its letter, the class bit that offers it, its
// text, its images and the kind of its rights page.
struct TCategory {
    // Also the first character of the category node's caption. loadNode and selectNode read it
    // back from there, so it has to be unique in the table and must stay in front of the
    // translated text.
    char letter;
    // Tested against FDBRights: an engine without this class bit gets no such category under its
    // accounts.
    std::uint16_t classBit;
    int textId;
    int image;
    // The image of the nodes loaded below the category, while the field above is the image of the
    // category node itself.
    int objectImage;
    // Leads through PageOf to the rights page that selectNode shows for an object of this
    // category.
    const char *kind;
};

// In the order the categories appear under an account.
constexpr TCategory kCategories[] = {
    {'T', drTable, 6004, 11, 11, kind::Tabelle},     {'V', drView, 6025, 14, 14, kind::View},
    {'Y', drType, 6005, 19, 19, kind::DBType},       {'P', drProcedure, 6023, 16, 16, kind::ProcProc},
    {'N', drSynonym, 6027, 10, 10, kind::Synonym},   {'F', drFunction, 6022, 15, 15, kind::FuncProc},
    {'L', drLanguage, 6007, 18, 18, kind::Language}, {'S', drSequence, 6008, 17, 20, kind::Sequence},
    {'H', drDatabase, 6029, 9, 9, kind::DBSchema},   {'E', drEvent, 6030, 20, 20, kind::DBEvent},
};

// Null for a letter that is not in the table. Callers pass '\0' for an empty caption and rely on
// that null.
const TCategory *categoryOf(char letter)
{
    for (const auto &c : kCategories)
        if (c.letter == letter)
            return &c;
    return nullptr;
}

// The rights lists loaded at show time, in this order.
constexpr const char *kLoadOrder[] = {kind::DBSchema, kind::DBEvent,  kind::Tabelle,  kind::View,
                                      kind::Synonym,  kind::Feld,     kind::FuncProc, kind::ProcProc,
                                      kind::Language, kind::DBType,   kind::Sequence};

// The tree's pictures: small tiles, one colour per kind.
std::vector<QIcon> TreeImages()
{
    static const struct {
        int index;
        QColor colour;
        const char *mark;
    } kTiles[] = {{6, QColor(0x4A, 0x6F, 0xA5), "U"}, {7, QColor(0x5B, 0x8C, 0x5A), "u"},
                  {9, QColor(0x8E, 0x6C, 0x3A), "H"}, {10, QColor(0x7A, 0x7A, 0x7A), "N"},
                  {11, QColor(0x3A, 0x7E, 0x8E), "T"}, {12, QColor(0x9A, 0xB0, 0xC0), "c"},
                  {14, QColor(0x6A, 0x5A, 0x9E), "V"}, {15, QColor(0xB0, 0x6A, 0x2A), "F"},
                  {16, QColor(0xA0, 0x4A, 0x4A), "P"}, {17, QColor(0x4A, 0x9A, 0x9A), "S"},
                  {18, QColor(0x8A, 0x8A, 0x3A), "L"}, {19, QColor(0x5A, 0x5A, 0xA0), "Y"},
                  {20, QColor(0xA0, 0x7A, 0x2A), "E"}, {21, QColor(0xB0, 0x30, 0x30), "x"},
                  {22, QColor(0x30, 0x90, 0x30), "+"}, {23, QColor(0xB0, 0x30, 0x30), "-"},
                  {24, QColor(0x30, 0x70, 0xB0), "*"}};
    // The images are addressed by the index of their tile, so the vector must hold the highest
    // index plus one: 24 gives 25. Numbers without a tile, such as 8 or 13, stay empty icons. The
    // constructor takes 22 to 24 for the account actions.
    std::vector<QIcon> images(25);
    for (const auto &t : kTiles) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(t.colour);
        p.setPen(t.colour.darker());
        p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(t.mark));
        p.end();
        images[static_cast<std::size_t>(t.index)] = QIcon(pm);
    }
    return images;
}

// The first "." outside quotes of an object caption (qualifier "." name); the
// qualifier ('vnt@127.0.0.1') and the name may hold dots themselves.
std::size_t QualifierDot(const std::string &caption)
{
    bool apos = false, quote = false;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        const char c = caption[i];
        if (c == '\'' && !quote)
            apos = !apos;
        else if (c == '"' && !apos)
            quote = !quote;
        else if (c == '.' && !apos && !quote)
            return i;
    }
    return std::string::npos;
}

// A caption without a qualifier comes back whole, both here and from SecondPart. The two results
// are then equal, so they cannot tell whether a qualifier was there.
std::string FirstPart(const std::string &caption)
{
    const std::size_t dot = QualifierDot(caption);
    return dot == std::string::npos ? caption : caption.substr(0, dot);
}

std::string SecondPart(const std::string &caption)
{
    const std::size_t dot = QualifierDot(caption);
    return dot == std::string::npos ? caption : caption.substr(dot + 1);
}

// The account caption of a display name "first [second,third]": first:second:third.
std::string CaptionOfDisplayName(const std::string &display)
{
    // For "ann [localhost,x]" the part before the bracket gives "ann", the loop appends
    // ":localhost" and then ":x" once the closing bracket is cut off. Without a bracket the
    // trimmed text is the caption.
    const std::size_t open = display.find('[');
    std::string caption = TrimEx(display.substr(0, open));
    if (open == std::string::npos)
        return caption;
    std::string rest = display.substr(open + 1);
    std::size_t start = 0;
    // The comparison includes the end of the text so that an empty last item still adds its colon:
    // "ann []" becomes "ann:". The loop leaves through the break at the item that has no comma
    // behind it.
    while (start <= rest.size()) {
        const std::size_t comma = rest.find(',', start);
        std::string item = TrimEx(rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (!item.empty() && item.back() == ']')
            item.pop_back();
        caption += ":" + item;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return caption;
}

std::string Joined(const TStringList &list)
{
    // The first entry gets no comma in front, and an empty list gives an empty string.
    std::string joined;
    for (int i = 0; i < list.Count(); ++i)
        joined += (i ? "," : "") + list[i];
    return joined;
}

void SortList(TStringList &list)
{
    // Text and tag are sorted as a pair, because loadNode stores the tag in the node it makes for
    // the entry. The sort ignores case, and being stable it leaves entries that compare equal in
    // the order they were delivered.
    std::vector<std::pair<std::string, std::intptr_t>> items;
    for (int i = 0; i < list.Count(); ++i)
        items.emplace_back(list[i], list.Objects(i));
    std::stable_sort(items.begin(), items.end(),
                     [](const auto &a, const auto &b) { return QString::compare(Q(a.first), Q(b.first), Qt::CaseInsensitive) < 0; });
    list.Clear();
    for (const auto &[text, tag] : items)
        list.Add(text, tag);
}

} // namespace

// ---------------------------------------------------------------------------
// Creation

TfrmBenutzerverwaltung::TfrmBenutzerverwaltung(QWidget *parent)
    : TfrmVLForm(parent, QStringLiteral("frmBenutzerverwaltung"))
{
    HelpContext = 1000;
    resize(760, 520);
    auto *lay = new QVBoxLayout(pnlClient);
    lay->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, pnlClient);
    split->setObjectName(QStringLiteral("spUser"));
    split->setChildrenCollapsible(false);
    lay->addWidget(split);

    vstUser = new QTreeView(split);
    vstUser->setObjectName(QStringLiteral("vstUser"));
    vstUser->setHeaderHidden(true);
    vstModel = new TVNTTreeModel(vstUser);
    vstModel->Images = TreeImages();
    vstUser->setModel(vstModel);
    vstUser->setContextMenuPolicy(Qt::CustomContextMenu);
    split->addWidget(vstUser);

    pcUser = new QStackedWidget(split);
    pcUser->setObjectName(QStringLiteral("pcUser"));
    split->addWidget(pcUser);
    // The page side takes the extra width when the window grows; the tree keeps its own.
    split->setStretchFactor(1, 1);
    split->setSizes({240, 500});

    // Page 0: the login data and the global rights.
    auto *tsUser = new QWidget;
    tsUser->setObjectName(QStringLiteral("tsUser"));
    auto *userLay = new QVBoxLayout(tsUser);
    gbLogin = new QGroupBox(tsUser);
    gbLogin->setObjectName(QStringLiteral("gbLogin"));
    auto *loginLay = new QVBoxLayout(gbLogin);
    Obi = new TVNTDataInspector(gbLogin);
    Obi->setObjectName(QStringLiteral("Obi"));
    Obi->SetID_Name(QStringLiteral("identifier"));
    Obi->SetTablename(QLatin1String(kind::User));
    // A value the engine refuses goes back to what it was.
    Obi->ValidateInput = true;
    loginLay->addWidget(Obi);
    userLay->addWidget(gbLogin, 1);
    lblGlobalRights = new QLabel(tsUser);
    lblGlobalRights->setObjectName(QStringLiteral("lblGlobalRights"));
    clbGlobalRights = new QListWidget(tsUser);
    clbGlobalRights->setObjectName(QStringLiteral("clbGlobalRights"));
    userLay->addWidget(lblGlobalRights);
    userLay->addWidget(clbGlobalRights, 1);
    pcUser->addWidget(tsUser);

    // Pages 1 to 11, each a label and a check list.
    const struct {
        const char *page, *list, *label;
        // A pointer to member lets the loop below store each new list in its named field. Row i of
        // this table becomes stacked page i + 1, because page 0 was added before, and the page
        // numbers in rightPages count on that order.
        QListWidget *TfrmBenutzerverwaltung::*member;
    } pages[] = {
        {"tsTable", "clbTableRights", "lblTableRights", &TfrmBenutzerverwaltung::clbTableRights},
        {"tsColumn", "clbColumnRights", "lblColumnRights", &TfrmBenutzerverwaltung::clbColumnRights},
        {"tsProcedure", "clbProcedureRights", "lblProcedureRights", &TfrmBenutzerverwaltung::clbProcedureRights},
        {"tsType", "clbTypeRights", "lblTypeRights", &TfrmBenutzerverwaltung::clbTypeRights},
        {"tsLanguage", "clbLanguageRights", "lblLanguageRights", &TfrmBenutzerverwaltung::clbLanguageRights},
        {"tsSequence", "clbSequenceRights", "lblSequenceRights", &TfrmBenutzerverwaltung::clbSequenceRights},
        {"tsFunction", "clbFunctionRights", "lblFunctionRights", &TfrmBenutzerverwaltung::clbFunctionRights},
        {"tsView", "clbViewRights", "lblViewRights", &TfrmBenutzerverwaltung::clbViewRights},
        {"tsSynonym", "clbSynonymRights", "lblSynonymRights", &TfrmBenutzerverwaltung::clbSynonymRights},
        {"tsDB", "clbDBRights", "lblDBRights", &TfrmBenutzerverwaltung::clbDBRights},
        {"tsEvent", "clbEventRights", "lblEventRights", &TfrmBenutzerverwaltung::clbEventRights},
    };
    // Filled in the same order as the pages, so the label of stacked page n is found at n - 1.
    std::vector<QLabel *> labels;
    for (const auto &p : pages) {
        auto *w = new QWidget;
        w->setObjectName(QLatin1String(p.page));
        auto *l = new QVBoxLayout(w);
        auto *label = new QLabel(w);
        label->setObjectName(QLatin1String(p.label));
        auto *list = new QListWidget(w);
        list->setObjectName(QLatin1String(p.list));
        QFont mono(QStringLiteral("Courier New"));
        mono.setStyleHint(QFont::Monospace);
        mono.setPointSize(8);
        list->setFont(mono);
        l->addWidget(label);
        l->addWidget(list, 1);
        pcUser->addWidget(w);
        this->*p.member = list;
        labels.push_back(label);
    }

    const struct {
        const char *kind;
        std::uint16_t classBit, changeBit;
        // The index in pcUser, not in m_pages. The two happen to run alike here, but selectNode
        // goes by this number.
        int page;
    } rightPages[] = {
        {kind::Global, drGlobal, ucGlobal, 0},          {kind::Tabelle, drTable, ucTable, 1},
        {kind::Feld, drColumn, ucColumn, 2},            {kind::ProcProc, drProcedure, ucProcedure, 3},
        {kind::DBType, drType, ucType, 4},              {kind::Language, drLanguage, ucLanguage, 5},
        {kind::Sequence, drSequence, ucSequence, 6},    {kind::FuncProc, drFunction, ucFunction, 7},
        {kind::View, drView, ucView, 8},                {kind::Synonym, drSynonym, ucSynonym, 9},
        {kind::DBSchema, drDatabase, ucDatabase, 10},   {kind::DBEvent, drEvent, ucEvent, 11},
    };
    m_pages.reserve(std::size(rightPages));
    for (const auto &r : rightPages) {
        TRightPage p{r.kind, r.classBit, r.changeBit, r.page, nullptr, nullptr, {}};
        // Page 0 is the login page and has no row in the pages table, hence the special case. For
        // the column rights the page is 2, which gives pages[1] and labels[1], the controls of
        // tsColumn.
        p.list = r.page == 0 ? clbGlobalRights : this->*pages[r.page - 1].member;
        p.label = r.page == 0 ? lblGlobalRights : labels[static_cast<std::size_t>(r.page - 1)];
        m_pages.push_back(std::move(p));
    }
    for (TRightPage &p : m_pages) {
        // The handler captures the kind as a string and looks the page up at each signal, so it
        // holds no pointer into m_pages. The m_filling test keeps ticks set by loadRightList and
        // showRights from counting as the user's changes.
        const std::string kind = p.kind;
        QObject::connect(p.list, &QListWidget::itemChanged, this, [this, kind](QListWidgetItem *) {
            if (TRightPage *page = PageOf(kind); page && !m_filling)
                rightClicked(*page);
        });
    }

    actSQL = NewAction(QStringLiteral("actSQL"), QStringLiteral("Formular"), QString());
    actUebernehmen = NewAction(QStringLiteral("actUebernehmen"), QStringLiteral("Formular"), QString());
    actBenutzer = NewAction(QStringLiteral("actBenutzer"), QStringLiteral("Benutzer"), QString());
    actAddUser = NewAction(QStringLiteral("actAddUser"), QStringLiteral("Benutzer"), QString());
    actDelUser = NewAction(QStringLiteral("actDelUser"), QStringLiteral("Benutzer"), QString());
    actAddHost = NewAction(QStringLiteral("actAddHost"), QStringLiteral("Benutzer"), QString());
    actAddUser->setIcon(vstModel->Images[22]);
    actDelUser->setIcon(vstModel->Images[23]);
    actAddHost->setIcon(vstModel->Images[24]);
    btnSQL = AddBottomButton(actSQL, QStringLiteral("btnSQL"));
    btnUebernehmen = AddBottomButton(actUebernehmen, QStringLiteral("btnUebernehmen"));
    QObject::connect(actSQL, &QAction::triggered, this, [this] { actSQLExecute(); });
    QObject::connect(actUebernehmen, &QAction::triggered, this, [this] { actUebernehmenExecute(); });
    QObject::connect(actAddUser, &QAction::triggered, this, [this] { actAddUserExecute(); });
    QObject::connect(actDelUser, &QAction::triggered, this, [this] { actDelUserExecute(); });
    QObject::connect(actAddHost, &QAction::triggered, this, [this] { actAddHostExecute(); });
    miBenutzer = mmForm->addMenu(QString());
    miBenutzer->setObjectName(QStringLiteral("miBenutzer"));
    miBenutzer->menuAction()->setObjectName(QStringLiteral("miBenutzerAction"));
    pmUser = new QMenu(vstUser);
    pmUser->setObjectName(QStringLiteral("pmUser"));
    // Both menus share the same action objects, so enabling or disabling an action in
    // setPermission takes effect in the menu bar and the context menu alike.
    for (QMenu *m : {miBenutzer, pmUser})
        for (QAction *a : {actAddUser, actDelUser, actAddHost})
            m->addAction(a);
    QObject::connect(vstUser, &QWidget::customContextMenuRequested, this,
                     [this](const QPoint &at) { pmUser->popup(vstUser->viewport()->mapToGlobal(at)); });

    QObject::connect(vstUser->selectionModel(), &QItemSelectionModel::currentChanged, this,
                     [this](const QModelIndex &cur, const QModelIndex &) {
                         TVNTTreeNode *node = vstModel->NodeOf(cur);
                         // Putting the focus back below raises this signal again; m_focusing stops
                         // that second run from asking about the changes once more.
                         if (m_focusing || node == m_current)
                             return;
                         // Changes of the node left are applied first; refused, the focus stays.
                         Obi->Refresh();
                         // By now the view's focus is already on the new node, while m_current
                         // still names the node being left. That is why the way back goes through
                         // m_current, and why it is moved on only after the check has passed.
                         if (FModified && !CheckChanges(true, true)) {
                             m_focusing = true;
                             if (m_current)
                                 vstUser->setCurrentIndex(vstModel->IndexOf(m_current));
                             m_focusing = false;
                             return;
                         }
                         // An apply may have removed the node (a deleted account's child).
                         node = FocusedNode();
                         // Set before the page is filled, so a repeated signal for the same node
                         // ends at the first test. The node can be null here; selectNode then
                         // shows no page.
                         m_current = node;
                         selectNode(node);
                     });
    QObject::connect(vstUser, &QTreeView::expanded, this, [this](const QModelIndex &i) {
        TVNTTreeNode *node = vstModel->NodeOf(i);
        // Children are loaded once, at the first expansion. A node that has any is left as it is.
        if (!node || node->ChildCount() > 0)
            return;
        loadNode(node);
        if (node->ChildCount() == 0) {
            // Nothing was found below the node, so it loses its expansion mark and is closed again
            // instead of standing open and empty.
            node->SetHasChildrenMark(false);
            vstUser->collapse(i);
        }
    });

    Obi->OnFieldChange = [this](TVNTDataInspector *, const QString &f, const QString &v, bool &ok) {
        obiFieldChange(f, v, ok);
    };
    Obi->OnFieldsLoaded = [this](TVNTDataInspector *, std::vector<TNodeData *> &rows) { obiFieldsLoaded(rows); };
    Obi->OnError = [this](TVNTDataInspector *, std::uint16_t code) { obiError(code); };

    actSQL->setEnabled(false);
    actUebernehmen->setEnabled(false);
}

TfrmBenutzerverwaltung::~TfrmBenutzerverwaltung() = default;

// Null for a kind that has no page. The constructor enters a page for every kind in its table,
// whatever the engine supports, which is why FormShow and selectNode can dereference the global
// page without a test.
TfrmBenutzerverwaltung::TRightPage *TfrmBenutzerverwaltung::PageOf(const std::string &kind)
{
    for (TRightPage &p : m_pages)
        if (kind == p.kind)
            return &p;
    return nullptr;
}

// Null as long as the form has no connection, so callers test the result before use.
Ref<IVNTConnectionMeta> TfrmBenutzerverwaltung::meta() const { return FConn ? FConn->GetMeta() : nullptr; }

// ---------------------------------------------------------------------------
// Texts and positions

void TfrmBenutzerverwaltung::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    // Until the constructor has made the actions there is nothing here to caption, and only the
    // base class part runs.
    if (!actSQL)
        return;
    setWindowTitle(CurUser().isEmpty() ? LocTxt(6009) : LocTxt(6009) + QStringLiteral(" - ") + CurUser());
    const struct {
        QAction *action;
        int caption, hint;
    } texts[] = {{actSQL, 1901, 6040},    {actUebernehmen, 1017, 6041}, {actBenutzer, 6039, 6039},
                 {actAddUser, 6033, 6034}, {actDelUser, 6035, 6036},    {actAddHost, 6037, 6038}};
    for (const auto &t : texts) {
        t.action->setText(LocTxt(t.caption));
        t.action->setToolTip(LocTxt(t.hint));
        t.action->setStatusTip(LocTxt(t.hint));
    }
    btnSQL->setText(actSQL->text());
    btnUebernehmen->setText(actUebernehmen->text());
    // The bar's buttons are of one size; these two captions are longer.
    for (QPushButton *b : {btnSQL, btnUebernehmen})
        b->setFixedWidth(std::max(75, b->fontMetrics().horizontalAdvance(b->text()) + 16));
    miBenutzer->setTitle(actBenutzer->text());
    // The root exists only once FormShow has run; a language change before that skips it.
    if (TVNTTreeNode *root = RootNode())
        if (TCustomNodeInfo *info = NodeInfo(root))
            info->SetCaption(Std(LocTxt(6010)));
    // Category nodes keep their letter: loading and selecting go by it.
    for (TVNTQtTreeNode *n : vstModel->AllNodes())
        if (Level(n) == 2)
            if (TCustomNodeInfo *info = NodeInfo(n); info && !info->Caption().empty())
                if (const TCategory *c = categoryOf(info->Caption()[0]))
                    info->SetCaption(std::string(1, c->letter) + "-" + Std(LocTxt(c->textId)));
    gbLogin->setTitle(LocTxt(6011));
    const struct {
        const char *kind;
        int id;
    } labels[] = {{kind::Global, 6015},    {kind::Tabelle, 6016},  {kind::View, 6026},     {kind::Feld, 6017},
                  {kind::FuncProc, 6024}, {kind::ProcProc, 6018}, {kind::DBType, 6019},  {kind::Language, 6020},
                  {kind::Sequence, 6021},  {kind::Synonym, 6028},   {kind::DBSchema, 6031}, {kind::DBEvent, 6032}};
    for (const auto &l : labels)
        if (TRightPage *p = PageOf(l.kind))
            p->label->setText(LocTxt(l.id));
    // These three texts are static members of the inspector class, so they are shared with its
    // other instances and not just set for this form.
    TVNTDataInspector::sFieldsCaption = LocTxt(1704);
    TVNTDataInspector::sValuesCaption = LocTxt(1705);
    TVNTDataInspector::sNoData = LocTxt(1706);
    Obi->InitLanguage();
}

void TfrmBenutzerverwaltung::ReadPosition()
{
    TfrmVLForm::ReadPosition();
    TVNTIniFile ini(IniFile());
    const QString section = IniFormName();
    // A value missing from the ini file falls back to the present width, so the first start keeps
    // the sizes from the constructor.
    const int width = ini.ReadInt(section, QStringLiteral("TV_WIDTH")).value_or(vstUser->width());
    const double fraction = ini.ReadFloat(section, QStringLiteral("COLWIDTHSPALTE")).value_or(Obi->ColWidth_Field());
    if (auto *split = qobject_cast<QSplitter *>(vstUser->parentWidget())) {
        const int total = split->width();
        // The page side is given at least 100: with a total of 760 and a stored tree width of 700
        // it would be left 60 and gets 100 instead. The splitter then fits the two sizes to the
        // room it has.
        split->setSizes({width, std::max(100, total - width)});
    }
    // The field column is a share of the inspector's width. Anything outside 0 to 1, the ends
    // included, is ignored and the present share stays.
    if (fraction > 0 && fraction < 1)
        Obi->SetColWidth_Field(fraction);
}

void TfrmBenutzerverwaltung::SavePosition()
{
    TVNTIniFile ini(IniFile());
    const QString section = IniFormName();
    // The keys and the section must match those in ReadPosition, or the stored sizes are not found
    // again.
    ini.WriteInt(section, QStringLiteral("TV_WIDTH"), vstUser->width());
    ini.WriteFloat(section, QStringLiteral("COLWIDTHSPALTE"), Obi->ColWidth_Field());
    TfrmVLForm::SavePosition();
}

// ---------------------------------------------------------------------------
// Tree plumbing

TCustomNodeInfo *TfrmBenutzerverwaltung::NodeInfo(TVNTTreeNode *node) const { return vnt::GetNodeInfo(node); }

// Counts the steps up to the top: root 0, account 1, category 2, object 3, column 4. A null node
// gives -1, which matches no level, so callers can compare without testing for null first.
int TfrmBenutzerverwaltung::Level(TVNTTreeNode *node)
{
    int level = -1;
    for (TVNTTreeNode *n = node; n; n = n->Parent())
        ++level;
    return level;
}

// Null while the tree is empty, as it is before FormShow has added the root.
TVNTTreeNode *TfrmBenutzerverwaltung::RootNode() const { return vstModel->TopCount() ? vstModel->Top(0) : nullptr; }

TVNTTreeNode *TfrmBenutzerverwaltung::FocusedNode() const
{
    return vstModel->NodeOf(vstUser->selectionModel()->currentIndex());
}

// The answer can be false for a valid node: the focus handler moves back to the old node when its
// pending changes were not settled. Callers that need the node focused must look at the result.
bool TfrmBenutzerverwaltung::FocusNode(TVNTTreeNode *node)
{
    if (!node)
        return false;
    vstUser->setCurrentIndex(vstModel->IndexOf(node));
    return FocusedNode() == node;
}

void TfrmBenutzerverwaltung::ExpandNode(TVNTTreeNode *node)
{
    if (node)
        vstUser->expand(vstModel->IndexOf(node));
}

// Walks the tree in display order: first child, else the next sibling of the node or of its
// nearest ancestor that has one, and null after the last node. It visits just the nodes already in
// the tree and does not load the children of unexpanded ones.
TVNTTreeNode *TfrmBenutzerverwaltung::NextNode(TVNTTreeNode *node) const
{
    if (!node)
        return nullptr;
    if (node->ChildCount() > 0)
        return node->Child(0);
    for (TVNTTreeNode *n = node; n; n = n->Parent())
        if (TVNTTreeNode *next = NextSibling(n))
            return next;
    return nullptr;
}

// The ancestor of a node at a given level, or the node itself when it is already there. From a
// column at level 4 to level 1 it climbs three parents and ends at the account. A node above the
// wanted level gives null, as the root does when an account is asked for.
TVNTTreeNode *TfrmBenutzerverwaltung::pathNode(int level, TVNTTreeNode *from)
{
    TVNTTreeNode *n = from;
    int at = Level(n);
    if (!n || at < level)
        return nullptr;
    while (n && at > level) {
        n = n->Parent();
        --at;
    }
    return n;
}

// The node a pending change belongs to, and the focused one when none is noted. The two differ
// while the focus is moving.
TVNTTreeNode *TfrmBenutzerverwaltung::changedNode() const { return m_changed ? m_changed : FocusedNode(); }

QString TfrmBenutzerverwaltung::levelCaption(int level, TVNTTreeNode *node)
{
    // Answers for a node of exactly this level. A deeper node gives an empty text, not the caption
    // of its ancestor.
    if (Level(node) != level)
        return {};
    TCustomNodeInfo *info = vnt::GetNodeInfo(node);
    return info ? Q(info->Caption()) : QString();
}

QString TfrmBenutzerverwaltung::userOf(TVNTTreeNode *node)
{
    TCustomNodeInfo *info = vnt::GetNodeInfo(pathNode(1, node));
    return info ? Q(info->Caption()) : QString();
}

QString TfrmBenutzerverwaltung::tableOf(TVNTTreeNode *node)
{
    // An object gives its own caption and a column that of the object above it. Other levels give
    // an empty text.
    const int level = Level(node);
    if (level != 3 && level != 4)
        return {};
    TCustomNodeInfo *info = vnt::GetNodeInfo(pathNode(3, node));
    return info ? Q(info->Caption()) : QString();
}

QString TfrmBenutzerverwaltung::CurUser() const { return userOf(FocusedNode()); }

// This is the engine's key of the account, whereas CurUser gives the caption shown to the user.
// Calls that name an account to the engine take the key.
std::string TfrmBenutzerverwaltung::CurAccount() const { return AccountKey(pathNode(1)); }

std::string TfrmBenutzerverwaltung::AccountKey(TVNTTreeNode *node) const
{
    TAccountInfo *info = AccountInfo(node);
    return info ? info->Key : std::string();
}

QString TfrmBenutzerverwaltung::CurTable() const { return tableOf(FocusedNode()); }

QString TfrmBenutzerverwaltung::CurColumn() const { return levelCaption(4); }

QString TfrmBenutzerverwaltung::qualifier(TVNTTreeNode *node) const
{
    TCustomNodeInfo *info = NodeInfo(node);
    // For a caption without a qualifier this is the whole caption, as FirstPart returns it.
    return info ? Q(FirstPart(info->Caption())) : QString();
}

// ---------------------------------------------------------------------------
// Showing and loading

void TfrmBenutzerverwaltung::loadRightList(TRightPage &p)
{
    // Each new item joins the list at once, so setting its check state and data afterwards raises
    // itemChanged. The flag must be on before the first item is made and off again at the end.
    m_filling = true;
    p.list->clear();
    p.rights.Clear();
    if (Ref<IVNTConnectionMeta> m = meta())
        m->ListDBRights(p.kind, p.rights);
    // Row i of the list stands for entry i of p.rights. showRights pairs the two by index, so
    // neither may be sorted or shortened alone.
    for (int i = 0; i < p.rights.Count(); ++i) {
        auto *item = new QListWidgetItem(Q(p.rights[i]), p.list);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
        item->setData(kObjectRole, 0);
        item->setSizeHint(QSize(item->sizeHint().width(), 14));
    }
    m_filling = false;
}

void TfrmBenutzerverwaltung::FormShow()
{
    Ref<IVNTConnectionMeta> m = meta();
    // Made on the first show and kept; a later show reuses the record that is there.
    if (!FDataObject && m)
        if (Ref<IVNTDBDetailFactory> factory = m->GetDetailFactory())
            FDataObject = factory->CreateDetailData(kind::User);
    vstModel->Clear();
    // Both pointed at nodes the Clear has just removed and must not be used again.
    m_current = nullptr;
    m_changed = nullptr;
    // The root has to exist before loadUser runs, because accounts are added below RootNode.
    vstModel->AddNode(nullptr, Std(LocTxt(6010)), NewInfo(Std(LocTxt(6010)), 6, 0, std::string()));
    if (m) {
        // The class bits have to be read before anything below, since they decide which lists load
        // here and which categories loadNode offers.
        m->GetDBRights(FDBRights);
        lblGlobalRights->hide();
        clbGlobalRights->hide();
        if (FDBRights & drGlobal) {
            loadRightList(*PageOf(kind::Global));
            lblGlobalRights->show();
            clbGlobalRights->show();
        }
        // A class the engine does not report is skipped, so its page keeps an empty list.
        for (const char *kind : kLoadOrder)
            if (TRightPage *p = PageOf(kind); p && (FDBRights & p->classBit))
                loadRightList(*p);
        pcUser->setCurrentIndex(0);
        loadUser();
        // Cleared before the root gets the focus; with the flag still set, the focus handler would
        // start by asking about changes that are not the user's.
        SetModified(false);
        FocusNode(RootNode());
        setPermission();
    }
    TfrmVLForm::FormShow();
}

// Expects an index that is valid in both FUserList and FUserKeys. The status "I" marks an account
// read from the server and sets OnServer; any other status leaves it false.
TVNTTreeNode *TfrmBenutzerverwaltung::addAccountNode(int index, const char *status)
{
    auto info = std::make_unique<TAccountInfo>();
    const std::string caption = FUserList[index];
    info->SetCaption(caption);
    info->SetImage(7);
    // Accounts are found by their key, not by an object id, so the id is set to -1.
    info->ObjId = -1;
    info->SetSTATUS(status);
    info->OnServer = std::string(status) == "I";
    info->Key = FUserKeys[index];
    // Links the node back to its entries in both lists, which obiFieldChange rewrites when the
    // account is renamed.
    info->ListIndex = index;
    TVNTTreeNode *node = vstModel->AddNode(RootNode(), caption, std::move(info));
    // The categories are added at the first expansion. Without this mark the node would offer no
    // way to expand it.
    node->SetHasChildrenMark(true);
    return node;
}

// Caption and key are added together so that one index fits both lists. The index returned is what
// addAccountNode takes.
int TfrmBenutzerverwaltung::addAccount(const std::string &caption, const std::string &key)
{
    FUserList.Add(caption);
    FUserKeys.Add(key);
    return FUserList.Count() - 1;
}

Ref<IVNTUserRights> TfrmBenutzerverwaltung::userRights() const
{
    // Null when there is no connection or the engine does not offer this interface; callers then
    // name accounts by their captions or leave the rights empty.
    return FConn ? FConn.query<IVNTUserRights>() : nullptr;
}

void TfrmBenutzerverwaltung::loadUser()
{
    FUserList.Clear();
    FUserKeys.Clear();
    if (Ref<IVNTUserRights> rights = userRights()) {
        rights->ListAccounts(std::string(), FUserList, FUserKeys);
    } else if (Ref<IVNTConnectionMeta> m = meta()) {
        // An engine without keys names each account by its caption.
        m->ListDBUser(std::string(), FUserList);
        FUserKeys = FUserList;
    }
    // Fills up missing keys with the captions of the same rows, since addAccountNode reads both
    // lists at one index. With three captions and one key, rows 1 and 2 take their captions as
    // keys.
    while (FUserKeys.Count() < FUserList.Count())
        FUserKeys.Add(FUserList[FUserKeys.Count()]);
    for (int i = 0; i < FUserList.Count(); ++i)
        addAccountNode(i, "I");
    if (FUserList.Count() > 0)
        ExpandNode(RootNode());
}

void TfrmBenutzerverwaltung::loadNode(TVNTTreeNode *node)
{
    TCustomNodeInfo *info = NodeInfo(node);
    Ref<IVNTConnectionMeta> m = meta();
    if (!info || !m)
        return;
    const int level = Level(node);
    // What is loaded depends on the level: categories below an account, objects below a category,
    // columns below an object. The root loads nothing here, because its accounts come from
    // loadUser.
    if (level == 1) {
        for (const TCategory &c : kCategories) {
            if (!(FDBRights & c.classBit))
                continue;
            // The letter goes in front of the translated text so that the category can be told
            // from the caption in any language.
            const std::string caption = std::string(1, c.letter) + "-" + Std(LocTxt(c.textId));
            TVNTTreeNode *n = vstModel->AddNode(node, caption, NewInfo(caption, c.image, 0, std::string(), {c.letter}));
            n->SetHasChildrenMark(true);
        }
        return;
    }
    if (level == 2) {
        const char letter = info->Caption().empty() ? '\0' : info->Caption()[0];
        const TCategory *c = categoryOf(letter);
        if (!c)
            return;
        // The database category needs no query: its one entry is the database of this connection.
        if (letter == 'H') {
            vstModel->AddNode(node, Std(FDBName), NewInfo(Std(FDBName), 9, 0, std::string()));
            return;
        }
        TStringList list;
        bool sorted = false;
        switch (letter) {
        case 'T': m->ListDBTables(std::string(), list, TVNTListFlags::FromInt(10)); break;
        case 'N': m->ListDBTables(std::string(), list, TVNTListFlags::FromInt(18)); break;
        case 'V': m->ListDBViews(std::string(), list, 7); break;
        case 'F': m->ListDBFunctions(std::string(), list, 9); sorted = true; break;
        case 'P': m->ListDBProcedures(std::string(), list, 9); sorted = true; break;
        case 'S': m->ListDBSequences(std::string(), list, 1); break;
        case 'E': m->ListDBEvents(std::string(), list, 1); sorted = true; break;
        case 'Y': m->ListDBUserTypes(std::string(), list, 1); break;
        case 'L': m->ListDBLanguages(std::string(), list); break;
        default: break;
        }
        // Functions, procedures and events are put in order here; the other lists stay as the
        // engine delivers them.
        if (sorted)
            SortList(list);
        // Tables and views get the expansion mark for their columns. Other objects end the tree.
        const bool withColumns = letter == 'T' || letter == 'V';
        for (int i = 0; i < list.Count(); ++i) {
            TVNTTreeNode *n = vstModel->AddNode(node, list[i], NewInfo(list[i], c->objectImage,
                                                                        static_cast<int>(list.Objects(i)),
                                                                        std::string()));
            n->SetHasChildrenMark(withColumns);
        }
        return;
    }
    if (level == 3) {
        TCustomNodeInfo *category = NodeInfo(node->Parent());
        const char letter = category && !category->Caption().empty() ? category->Caption()[0] : '\0';
        if (letter != 'T' && letter != 'V' && letter != 'N')
            return;
        TStringList list;
        // The column query takes the bare name, so a caption such as 'ann'.orders is cut down to
        // orders first.
        m->ListDBFields(std::string(), SecondPart(info->Caption()), list);
        for (int i = 0; i < list.Count(); ++i)
            vstModel->AddNode(node, list[i], NewInfo(list[i], 12, static_cast<int>(list.Objects(i)), std::string()));
    }
}

void TfrmBenutzerverwaltung::selectNode(TVNTTreeNode *node)
{
    // Filling a page can touch the modified flag, so its state is noted first. At the end the form
    // counts as modified only if it was so before and still is; showing a node thus cannot create
    // a change by itself.
    const bool wasModified = FModified;
    const int level = Level(node);
    if (level == 1) {
        pcUser->setCurrentIndex(0);
        showUser(node);
        if (FDBRights & drGlobal)
            showRights(*PageOf(kind::Global), node, AccountKey(node), node);
    } else if (level == 3) {
        // An object does not know its category; the letter of the parent's caption tells it, and
        // the letter leads to the page. A root or category node takes none of these branches and
        // leaves the page as it is.
        TCustomNodeInfo *category = NodeInfo(node->Parent());
        const char letter = category && !category->Caption().empty() ? category->Caption()[0] : '\0';
        if (const TCategory *c = categoryOf(letter))
            if (TRightPage *p = PageOf(c->kind)) {
                pcUser->setCurrentIndex(p->page);
                showRights(*p, node, CurAccount(), node);
            }
    } else if (level == 4) {
        // A column lies two steps below its category. Columns of tables, views and synonyms share
        // one page, so the letter is checked here but does not choose the page.
        TCustomNodeInfo *category = NodeInfo(node->Parent()->Parent());
        const char letter = category && !category->Caption().empty() ? category->Caption()[0] : '\0';
        if (letter == 'N' || letter == 'T' || letter == 'V')
            if (TRightPage *p = PageOf(kind::Feld)) {
                pcUser->setCurrentIndex(p->page);
                showRights(*p, node, CurAccount(), node);
            }
    }
    SetModified(wasModified && FModified);
    setPermission();
}

void TfrmBenutzerverwaltung::showRights(TRightPage &p, TVNTTreeNode *node, const std::string &account,
                                        TVNTTreeNode *objectNode)
{
    // The ticks, the enabled state and the stored values of the node shown before are wiped first.
    // If the read below is not possible or fails, no right of another account or object stays
    // visible.
    m_filling = true;
    for (int i = 0; i < p.list->count(); ++i) {
        QListWidgetItem *item = p.list->item(i);
        item->setCheckState(Qt::Unchecked);
        item->setFlags(item->flags() | Qt::ItemIsEnabled);
        item->setData(kObjectRole, 0);
    }
    for (int i = 0; i < p.rights.Count(); ++i)
        p.rights.PutObject(i, 0);
    TCustomNodeInfo *info = NodeInfo(objectNode);
    Ref<IVNTUserRights> rights = FConn ? FConn.query<IVNTUserRights>() : nullptr;
    if (!info || !rights) {
        // This early way out has to reset the flag too, or later ticks by the user would be
        // ignored.
        m_filling = false;
        return;
    }
    bool editable = true;
    // A column is named to the engine together with the object that holds it. The other kinds send
    // an empty parent name and -1.
    const bool column = std::string(p.kind) == kind::Feld;
    TCustomNodeInfo *parent = column ? NodeInfo(node->Parent()) : nullptr;
    const int rc = rights->ShowAccountRights(p.kind, account, info->Caption(), parent ? parent->Caption() : std::string(),
                                             info->ObjId, parent ? parent->ObjId : -1, p.rights, editable);
    if (rc == 0)
        for (int i = 0; i < p.list->count() && i < p.rights.Count(); ++i) {
            QListWidgetItem *item = p.list->item(i);
            // The engine leaves its answer in the tags of p.rights: 0 is shown unticked, any other
            // value ticked. The value itself is kept in the item beside the tick.
            const auto granted = p.rights.Objects(i);
            item->setCheckState(granted ? Qt::Checked : Qt::Unchecked);
            // Rights that may not be edited still show their ticks, but the items are disabled.
            item->setFlags(editable ? item->flags() | Qt::ItemIsEnabled : item->flags() & ~Qt::ItemIsEnabled);
            item->setData(kObjectRole, static_cast<qlonglong>(granted));
        }
    m_filling = false;
}

void TfrmBenutzerverwaltung::showUser(TVNTTreeNode *node)
{
    Obi->SetIdentifier(-1);
    Ref<IVNTConnectionMeta> m = meta();
    TCustomNodeInfo *info = NodeInfo(node);
    Ref<IVNTDBDetailFactory> factory = m ? m->GetDetailFactory() : nullptr;
    Ref<IVNTDetailData> record = factory ? factory->CreateDetailData(kind::User) : nullptr;
    if (!m || !info)
        return;
    TStringList hidden;
    m->GetUnvisibleObiFields(kind::User, hidden);
    // Collected over all calls without duplicates. It has to happen before the inspector loads the
    // record, because obiFieldsLoaded uses the names to switch rows off.
    for (int i = 0; i < hidden.Count(); ++i)
        if (!FHiddenFields.contains(Q(hidden[i])))
            FHiddenFields << Q(hidden[i]);
    if (!record)
        return;
    TStringList list;
    // Value lists and, in the loop after it, their display texts are put into the record before
    // the inspector gets it. Fields the record does not have are skipped, as are empty lists.
    for (int n = 0; n < m->GetObiCustDropCount(kind::User); ++n) {
        std::string field;
        m->GetObiCustDrops(kind::User, n, field, list);
        const int at = record->IndexByName(field);
        if (list.Count() > 0 && at >= 0)
            record->SetWertevorrat(at, Joined(list));
    }
    list.Clear();
    for (int n = 0; n < m->GetObiCustDropAliasCount(kind::User); ++n) {
        std::string field;
        m->GetObiCustDropAlias(kind::User, n, field, list);
        const int at = record->IndexByName(field);
        if (list.Count() > 0 && at >= 0)
            record->SetAlias(at, Joined(list));
    }
    if (m->LoadUserData(AccountKey(node), record.get()) != 0) {
        // The record made above is still owned here, so a failed read has to release it before
        // leaving.
        ReleaseDetail(record);
        return;
    }
    // Reading the account filled the record through its fields; this clears the mark so that just
    // later edits count as changes.
    record->NotModified();
    Obi->IntfDataSet = record;
    Obi->SetIdentifier(1);
    if (Obi->DataLoaded()) {
        // The old record is released only after the inspector has taken the new one, and
        // FDataObject then owns it. If the inspector did not load, both are released.
        ReleaseDetail(FDataObject);
        FDataObject = record;
        CheckObiFreigabe();
    } else {
        ReleaseDetail(record);
        ReleaseDetail(FDataObject);
    }
}

void TfrmBenutzerverwaltung::CheckObiFreigabe()
{
    Obi->Refresh();
    // Editing is switched off for all fields first and then given back field by field, so a field
    // the engine does not name stays locked.
    Obi->DisableEditing();
    Ref<IVNTConnectionMeta> m = meta();
    if (!m || !FDataObject || !Obi->DataLoaded())
        return;
    TStringList permissions;
    m->CheckObiFreigabe(FDataObject.get(), permissions, Tag);
    for (int i = 0; i < permissions.Count(); ++i) {
        const auto code = permissions.Objects(i);
        // The wider permission is tested first because it also passes the second test. Code 7 sets
        // option 7 and code 3 sets option 3; code 5 passes neither, since 5 & 7 is 5 and 5 & 3 is
        // 1, and its field stays locked.
        if ((code & 7) == 7)
            Obi->SetOptionByName(Q(permissions[i]), 7);
        else if ((code & 3) == 3)
            Obi->SetOptionByName(Q(permissions[i]), 3);
    }
}

void TfrmBenutzerverwaltung::obiFieldsLoaded(std::vector<TNodeData *> &rows)
{
    // Options 0 take a hidden field out of use. The names are compared with regard to case.
    for (TNodeData *r : rows)
        if (FHiddenFields.contains(r->FFieldName))
            r->SetOptions(0);
}

void TfrmBenutzerverwaltung::obiError(std::uint16_t code)
{
    // Codes without a text give 0 and pass without a message.
    if (const int id = ObiErrorTextId(code))
        ShowMessage(LocTxt(id), TMsgDlgType::mtWarning, mbOK, mbOK);
}

void TfrmBenutzerverwaltung::obiFieldChange(const QString &field, const QString &value, bool &ok)
{
    Ref<IVNTConnectionMeta> m = meta();
    if (!m || !FDataObject) {
        ok = false;
        return;
    }
    int errorId = 0, confirmId = 0;
    bool refresh = false;
    std::string v = Std(value);
    // The engine judges the new value first, and a confirmation may follow; the preset answer
    // there is No, and anything but Yes refuses the edit. Until both are passed neither the record
    // nor the change state is touched. The record then takes v, the copy handed to the check, not
    // the raw input.
    ok = m->CheckObiFieldValue(FDataObject.get(), kind::User, Std(field), v, errorId, confirmId, refresh);
    if (!ok)
        ShowMessage(LocTxt(errorId), TMsgDlgType::mtError, mbOK, mbOK);
    else if (confirmId != 0 &&
             ShowMessage(LocTxt(confirmId), TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
        ok = false;
    if (!ok)
        return;
    SetUserChangeState(FUserChangeState | ucLogin);
    FDataObject->SetValueByName(Std(field), v);
    // The check can ask for the other rows to be shown anew from the record. The edited field is
    // left out, since its entry is still in progress, and fields without a row are skipped.
    if (refresh)
        for (int i = 0; i < FDataObject->GetCount(); ++i) {
            const QString name = Q(FDataObject->GetItems(i));
            if (name != field && Obi->RowByName(name))
                Obi->SetValueByName(name, Q(FDataObject->GetValues(i)));
        }
    // A name field renames the account node (MySQL: host ":" user).
    bool nameField = false;
    // GetNameField can list several fields with commas. With "host, user" an edit of User matches
    // the second part, once the blank is trimmed and case is ignored.
    for (const QString &f : Q(FDataObject->GetNameField()).split(QLatin1Char(',')))
        nameField = nameField || f.trimmed().compare(field, Qt::CaseInsensitive) == 0;
    if (nameField) {
        // The account the edit was made on: the inspector may hand over its last
        // entry only when the focus has already moved on.
        TAccountInfo *info = AccountInfo(pathNode(1, changedNode()));
        if (info && info->ListIndex >= 0 && info->ListIndex < FUserList.Count()) {
            // The caption is for the eye; the key comes from the name fields themselves.
            const std::string caption = CaptionOfDisplayName(FDataObject->GetNameValue());
            Ref<IVNTUserRights> rights = userRights();
            // Without the rights interface the caption is the key, the same rule loadUser follows.
            // Node and both lists have to change together, or the account would go by two names.
            info->Key = rights ? rights->AccountOfRecord(FDataObject.get()) : caption;
            FUserList.Put(info->ListIndex, caption);
            FUserKeys.Put(info->ListIndex, info->Key);
            info->SetCaption(caption);
            setWindowTitle(CurUser().isEmpty() ? LocTxt(6009) : LocTxt(6009) + QStringLiteral(" - ") + CurUser());
        }
    }
    // Which fields may be edited can depend on the values in the record, so the permissions are
    // asked for again after an accepted change.
    CheckObiFreigabe();
}

void TfrmBenutzerverwaltung::setPermission()
{
    TVNTTreeNode *node = FocusedNode();
    // Without a focused node the title and the actions keep their last state.
    if (!node)
        return;
    setWindowTitle(CurUser().isEmpty() ? LocTxt(6009) : LocTxt(6009) + QStringLiteral(" - ") + CurUser());
    const int level = Level(node);
    actUebernehmen->setEnabled(FModified);
    actSQL->setEnabled(FModified);
    btnUebernehmen->setEnabled(FModified);
    btnSQL->setEnabled(FModified);
    // All three are switched off first, so on categories, objects and columns none of them is
    // offered.
    for (QAction *a : {actAddUser, actDelUser, actAddHost})
        a->setEnabled(false);
    Ref<IVNTConnectionMeta> m = meta();
    const int options = m ? m->GetUserEditOptions() : 0;
    // Bit 1 allows adding a user and counts on the root; bits 2 and 4 allow deleting the user and
    // adding a host and count on an account. With options 5 the root offers adding a user, and an
    // account offers adding a host but no deletion.
    if (level == 0)
        actAddUser->setEnabled(options & 1);
    if (level == 1) {
        actDelUser->setEnabled(options & 2);
        actAddHost->setEnabled(options & 4);
    }
}

} // namespace vnt
