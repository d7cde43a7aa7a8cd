/*
 * Shows two databases side by side as one tree, in which a node stands for an object of the first
 * side, the second side or both, and fills a detail form for the selected node. ShowAfterCreate
 * opens a connection per side and Initialize builds the root and the kind folders; ObjektLesen
 * then hangs the paired objects below them. Columns and indexes are read when their folder is
 * expanded or an index form asks for them, and property records when a node is selected.
 * Throughout, side 1 uses Conn1, ObjId, ObjName and PropData, side 2 uses Conn2, ObjID2, ObjName2
 * and PropData2. Code that switches the form's current connection with SetConn has to put Conn1
 * back afterwards.
 */
#include "tools/VNTCompare.h"

#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTColumnProperties.h"
#include "core/interfaces/IVNTDBManager.h"
#include "tools/VNTCompareRecord.h"
#include "tools/VNTObiComp.h"
#include "ui/Info.h"
#include "ui/VNTIconCache.h"

#include <QApplication>
#include <QBoxLayout>
#include <QLabel>
#include <QGuiApplication>
#include <QScreen>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <unordered_map>

namespace vnt {

namespace {

// Objects of one database only are drawn bold, with a marker of their side.
class TCompareDelegate : public QStyledItemDelegate {
public:
    TCompareDelegate(QObject *parent, TVNTTreeModel *model) : QStyledItemDelegate(parent), m_model(model) {}

    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // Info gives null for a node that carries another payload; such a node keeps the base
        // style.
        if (TCompareNodeInfo *info = TfrmCompare::Info(m_model->NodeOf(index)))
            option->font.setBold(info->Presence != cpBoth);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        TCompareNodeInfo *info = TfrmCompare::Info(m_model->NodeOf(index));
        if (!info || (info->Presence != cpFirst && info->Presence != cpSecond))
            return;
        // The overlay sits on the lower corner of the picture.
        const QIcon mark = StyleIcon(QApplication::style(),
                                     info->Presence == cpFirst ? QStyle::SP_ArrowLeft : QStyle::SP_ArrowRight);
        // Two thirds of the picture's height in whole pixels: a 16 pixel picture gets a 10 pixel
        // mark.
        const int size = option.decorationSize.height() * 2 / 3;
        const QRect r(option.rect.left() + 2, option.rect.bottom() - size, size, size);
        mark.paint(painter, r);
    }

private:
    TVNTTreeModel *m_model;
};

// One row per detail form: object name, the property kind it shows, and its caption as text id and
// as literal text. CreateChildren uses the same index for kDetails and m_details, so m_details
// must not have more slots than this table has rows.
struct TDetailKind {
    const char *Name;
    const char *Key;
    int CaptionId;
    const char *Caption;
};

// The detail forms, in the order they are created.
const TDetailKind kDetails[12] = {
    {"frmTabelleCompDetail", kind::Tabelle, 4509, "Tabellen-Vergleich"},
    {"frmFieldCompDetail", kind::Feld, 4504, "Feld-Vergleich"},
    {"frmIndexCompDetail", kind::Index, 4506, "Index-Vergleich"},
    {"frmFunctionCompDetail", kind::FuncProc, 4505, "Funktions-Vergleich"},
    {"frmRoutineCompDetail", kind::ProcProc, 4501, "Routine-Vergleich"},
    {"frmSeqCompDetail", kind::Sequence, 4507, "Sequenz-Vergleich"},
    {"frmTrigCompDetail", kind::Trigger, 4510, "Trigger-Vergleich"},
    {"frmSynCompDetail", kind::Synonym, 4508, "Synonym-Vergleich"},
    {"frmViewCompDetail", kind::View, 4511, "View-Vergleich"},
    {"frmEngineCompDetail", kind::DBEngine, 4502, "Engine-Vergleich"},
    {"frmEventCompDetail", kind::DBEvent, 4503, "Ereignis-Vergleich"},
    {"frmPluginCompDetail", kind::DBPlugIn, 4500, "Plugin-Vergleich"},
};

// The kinds told by one bit of their kind bits.
const std::pair<std::uint32_t, const char *> kSingleBitKinds[] = {
    {0x800, kind::Synonym},       {0x400000, kind::ProcProc}, {0x4000000, kind::Trigger}, {0x1000000, kind::FuncProc},
    {0x10000000, kind::Sequence}, {0x80, kind::DBEngine},      {0x20, kind::DBEvent},      {0x8, kind::DBPlugIn},
};

// Takes the first matching row, so the table's order decides if several bits are set; null when
// none is.
const char *SingleBitKind(std::uint32_t k)
{
    for (const auto &[bit, key] : kSingleBitKinds)
        if (k & bit)
            return key;
    return nullptr;
}

// The property kind of an object node, by its kind bits.
const char *PropertyKind(std::uint32_t k)
{
    // Table and view are tested by one bit only, so a part folder, which keeps the bits of its
    // object, counts as that object here. DetailKind is stricter about column folders.
    if (k & 0x100000)
        return kind::Tabelle;
    if (k & 0x2000)
        return kind::Feld;
    if (k & 0x200)
        return kind::Index;
    if (k & 0x40000000)
        return kind::View;
    return SingleBitKind(k);
}

// The detail form a node shows, by its kind bits; null for none. A column folder
// shows nothing, an index folder its table's or view's form.
const char *DetailKind(std::uint32_t k)
{
    // The mask includes 0x4000, which marks a column folder. A table's column folder 0x104000
    // keeps both bits and fails the test, and no later test matches it either, so it gets null.
    // Its index folder 0x100400 leaves 0x100000 and gets the table form.
    if ((k & 0x104000) == 0x100000)
        return kind::Tabelle;
    if (k & 0x2000)
        return kind::Feld;
    if (k & 0x200)
        return kind::Index;
    if ((k & 0x40004000) == 0x40000000)
        return kind::View;
    return SingleBitKind(k);
}

// Compares the whole value: the folder bit 0x4000 with the table bit or the view bit, each with
// and without the top bit. One further bit would make the folder unknown to LoadNode, which is why
// ObjektLesen clears bits before it builds the value.
bool IsColumnFolder(std::uint32_t k)
{
    return k == 0x104000 || k == 0x40004000 || k == 0x80104000 || k == 0xC0004000;
}
// The same four combinations as for column folders, with 0x400 as the folder bit.
bool IsIndexFolder(std::uint32_t k)
{
    return k == 0x100400 || k == 0x40000400 || k == 0x80100400 || k == 0xC0000400;
}

// An empty host makes CaptionText leave that side out of the title.
std::string Host(const Ref<IVNTDefinition> &def) { return def ? def->GetAsString("HOSTNAME") : std::string(); }

// The window's pictures: folders, objects, parts.
std::vector<QIcon> CompareImages()
{
    QStyle *s = QApplication::style();
    // Valid picture numbers are 0 to 32. All begin as the file picture; the drive for the root (6)
    // and the folders are then put over it, among them 31 and 32 for the column and index folders.
    std::vector<QIcon> images(33, StyleIcon(s, QStyle::SP_FileIcon));
    images[6] = StyleIcon(s, QStyle::SP_DriveHDIcon);
    for (int folder : {7, 8, 9, 10, 11, 19, 20, 21, 22, 26, 27, 28, 29, 30, 31, 32})
        images[static_cast<std::size_t>(folder)] = StyleIcon(s, QStyle::SP_DirIcon);
    return images;
}

// The legend wraps its text to the window's width. The window's layout is redone
// whenever a selection shows or hides a detail form, and each time it asks the
// label for its height at some widths, which lays the whole text out anew: the
// heights are kept per width while text, font and style stay.
class TLegendLabel : public QLabel {
public:
    using QLabel::QLabel;

    int heightForWidth(int width) const override
    {
        // The text is compared here because QLabel::setText is not virtual, so the label cannot
        // notice a new text at the moment it is set.
        if (text() != m_text) {
            m_heights.clear();
            m_text = text();
        }
        if (auto it = m_heights.find(width); it != m_heights.end())
            return it->second;
        // Dragging the window edge asks for many widths; at 64 entries the table is emptied and
        // starts again, which bounds its size.
        if (m_heights.size() >= 64)
            m_heights.clear();
        const int height = QLabel::heightForWidth(width);
        m_heights.emplace(width, height);
        return height;
    }

protected:
    void changeEvent(QEvent *e) override
    {
        // A font or style changes what a width takes.
        m_heights.clear();
        QLabel::changeEvent(e);
    }

private:
    mutable QString m_text;
    mutable std::unordered_map<int, int> m_heights;
};

// Ties the progress display to a scope, so it also closes on an early return or an exception.
class TInfoGuard {
public:
    TInfoGuard(QWidget *owner, const QString &text) { InfoShow(owner, text); }
    ~TInfoGuard() { InfoClose(); }
};

} // namespace

TfrmCompare::TfrmCompare(QWidget *parent)
    : TVLDialogOf<TVLVTreeBehaviour>(parent, QStringLiteral("frmCompare")), m_records(new TCompareRecordPool)
{
    HelpContext = 8500;
    setModal(false);
    vstModel->Images = CompareImages();
    vst->setItemDelegate(new TCompareDelegate(vst, vstModel));
    vst->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every node may be selected: the base's pass over all nodes on each change
    // (which costs a scan of the whole tree per click) has nothing to do here.
    vst->selectionModel()->disconnect(SIGNAL(selectionChanged(QItemSelection, QItemSelection)), this);
    vst->setDragEnabled(false);
    vst->setAcceptDrops(false);
    lblLegende = new TLegendLabel(pnlClient);
    lblLegende->setObjectName(QStringLiteral("lblLegende"));
    lblLegende->setWordWrap(true);
    lblLegende->setContentsMargins(4, 2, 4, 2);
    if (auto *outer = qobject_cast<QBoxLayout *>(pnlClient->layout()))
        outer->addWidget(lblLegende);
    lblLegende->setText(LocTxt(61900));
    // Opened the first time (no kept position): room for the tree and both sides
    // of the detail, in the middle of the screen.
    resize(960, 640);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // At most nine tenths of the free screen area: with 1024 x 768 free the width becomes 921
        // and the height stays 640.
        resize(std::min(960, area.width() * 9 / 10), std::min(640, area.height() * 9 / 10));
        // rect() starts at the window's own origin, so its centre is half the window's size; taken
        // from the screen's centre it gives the top left corner.
        move(area.center() - rect().center());
    }
}

TfrmCompare::~TfrmCompare() = default;

// Null for a null node and for a node with another payload, so callers test just the result.
TCompareNodeInfo *TfrmCompare::Info(TVNTTreeNode *node)
{
    return node ? dynamic_cast<TCompareNodeInfo *>(node->NodeData()) : nullptr;
}

// Looks at direct children only and returns the first whose caption is exactly equal; a null
// parent gives null.
TVNTTreeNode *TfrmCompare::ChildByCaption(TVNTTreeNode *parent, const std::string &caption)
{
    for (int i = 0; parent && i < parent->ChildCount(); ++i)
        if (TCompareNodeInfo *info = Info(parent->Child(i)); info && info->Caption() == caption)
            return parent->Child(i);
    return nullptr;
}

// Null also while the form has not been created or after it has gone, since its slot is then
// empty.
TfrmVLObiComp *TfrmCompare::Detail(const QString &kindKey) const
{
    for (TfrmVLObiComp *d : m_details)
        if (d && d->KindKey() == kindKey)
            return d;
    return nullptr;
}

TfrmIndexCompDetail *TfrmCompare::IndexDetail() const
{
    return dynamic_cast<TfrmIndexCompDetail *>(Detail(QLatin1String(kind::Index)));
}

// Finds the live connection registered under the definition's name and clones it, so the window
// can change database and disconnect without touching the one in use elsewhere. The clone is
// connected only if it does not come connected. On success version is the server's number, or 0
// without a meta object; on failure version is left alone.
bool TfrmCompare::OpenSide(const Ref<IVNTDefinition> &def, Ref<IVNTConnection> &conn, int &version)
{
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>(false);
    if (!def || !mgr)
        return false;
    Ref<IVNTConnection> live;
    mgr->GetConnectionByID(def->GetName(), live);
    if (!live)
        return false;
    live->CloneConnection(conn);
    if (!conn)
        return false;
    if (!conn->GetConnected() && conn->connect("", 0) != 0)
        return false;
    Ref<IVNTConnectionMeta> meta = conn->GetMeta();
    version = meta ? meta->GetServerVersionInt() : 0;
    return true;
}

// Both sides must open, otherwise the window closes and nothing is built; a failure of the first
// side skips the second. Initialize has to come before any reading, since ObjektLesen puts objects
// only under folders that exist.
void TfrmCompare::ShowAfterCreate(const QString &id)
{
    if (!OpenSide(Definition1, Conn1, ServerVersion1) || !OpenSide(Definition2, Conn2, ServerVersion2)) {
        close();
        return;
    }
    SetConn(Conn1);
    show();
    Initialize();
    TVLVTreeBehaviour::ShowAfterCreate(id);
}

void TfrmCompare::Initialize()
{
    TVLVTreeBehaviour::Initialize();
    SaveEvents();
    vstModel->Clear();
    RestoreEvents();
    // Clearing the model ended the old nodes, so the kept folder pointers must go too.
    FolderNodes.fill(nullptr);
    auto root = std::make_unique<TCompareNodeInfo>();
    root->SetCaption(LocTxt(41001).toStdString());
    root->SetImage(6);
    root->SetLoaded(true);
    root->SetSTATUS("I");
    root->ObjArt = ckRoot;
    root->Expanded = true;
    TVNTTreeNode *top = AddNode(nullptr, std::move(root));
    const TVNTObjectKinds caps1 = Conn1 && Conn1->GetMeta() ? Conn1->GetMeta()->GetObjects() : TVNTObjectKinds();
    const TVNTObjectKinds caps2 = Conn2 && Conn2->GetMeta() ? Conn2->GetMeta()->GetObjects() : TVNTObjectKinds();
    const auto &kinds = CompareKinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const TCompareKind &k = kinds[i];
        // One side with the capability is enough: the objects then appear as present on that side
        // only. With neither, the slot in FolderNodes stays null and ObjektLesen skips the kind.
        if (!caps1.Has(k.Capability) && !caps2.Has(k.Capability))
            continue;
        auto folder = std::make_unique<TCompareNodeInfo>();
        const QString text = LocTxt(k.FolderTextId);
        // The built-in text serves when the language has none for this id.
        folder->SetCaption((text.isEmpty() ? QString::fromUtf8(k.FolderText) : text).toStdString());
        folder->SetImage(k.FolderImage);
        folder->SetSTATUS("I");
        folder->ObjArt = k.FolderArt;
        FolderNodes[i] = AddNode(top, std::move(folder));
    }
    // Nothing is stored and there is no SQL: the save and show-SQL buttons go.
    btnSpeichern->hide();
    btnSQL->hide();
}

// ObjKey names the first side's object and the first entry of Id_List the second's. Returns false,
// with the tree unchanged, when a key or a connection is missing or a database cannot be selected.
bool TfrmCompare::ObjektLesen()
{
    const std::string secondKey = Id_List().Count() > 0 ? Id_List()[0] : std::string();
    if (secondKey.empty() || ObjKey.empty() || !Conn1 || !Conn2)
        return false;
    // Paints at once, because the reading below keeps the event loop from doing it.
    repaint();
    if (Conn1->SelectDB(Database1) != 0 || Conn2->SelectDB(Database2) != 0)
        return false;
    // The window reads the columns of table after table on each side.
    for (const Ref<IVNTConnection> &c : {Conn1, Conn2})
        if (Ref<IVNTColumnProperties> bulk = c.query<IVNTColumnProperties>(); bulk && !m_columnRuns.count(c.get())) {
            bulk->BeginColumnRun();
            // Remembered per connection, so a second reading does not begin another run and
            // FormDestroy ends exactly those that were begun.
            m_columnRuns.insert(c.get());
        }
    const bool oneObject = KindFilter != ckWholeDatabase;
    {
        TInfoGuard progress(this, LocTxt(41002));
        TCompareSide first{Conn1->GetMeta(), {}, CaseRuleOf(Conn1.get()), ObjKey};
        TCompareSide second{Conn2->GetMeta(), {}, CaseRuleOf(Conn2.get()), secondKey};
        first.Objects = first.Meta ? first.Meta->GetObjects() : TVNTObjectKinds();
        second.Objects = second.Meta ? second.Meta->GetObjects() : TVNTObjectKinds();
        const auto &kinds = CompareKinds();
        // The order of listing may differ from the order of the folders; each entry is a position
        // valid in both CompareKinds() and FolderNodes.
        for (int at : CompareListOrder()) {
            const TCompareKind &kind = kinds[static_cast<std::size_t>(at)];
            TVNTTreeNode *folder = FolderNodes[static_cast<std::size_t>(at)];
            auto items = CollectCompareKind(kind, first, second, KindFilter);
            if (!folder || items.empty())
                continue;
            std::vector<std::unique_ptr<TCustomNodeInfo>> payloads;
            payloads.reserve(items.size());
            for (auto &i : items) {
                // TreeChange reads property records only for nodes that carry this bit.
                i->ObjArt |= ckInTree;
                payloads.push_back(std::move(i));
            }
            const std::vector<TVNTTreeNode *> nodes = vstModel->AddNodes(folder, std::move(payloads), false);
            Info(folder)->SetLoaded(true);
            if (!kind.Parts)
                continue;
            for (TVNTTreeNode *n : nodes) {
                TCompareNodeInfo *o = Info(n);
                // Builds a part folder with the ids, names and presence of its object. LoadParts
                // takes them from the folder itself and never looks at the parent.
                auto part = [&](int textId, const char *text, int image, std::uint32_t art) {
                    auto p = std::make_unique<TCompareNodeInfo>();
                    const QString t = LocTxt(textId);
                    p->SetCaption((t.isEmpty() ? QString::fromUtf8(text) : t).toStdString());
                    p->SetImage(image);
                    p->SetSTATUS("I");
                    p->ObjArt = art;
                    p->ObjId = o->ObjId;
                    p->ObjID2 = o->ObjID2;
                    p->ObjName = o->ObjName;
                    p->ObjName2 = o->ObjName2;
                    p->Presence = o->Presence;
                    return std::unique_ptr<TCustomNodeInfo>(std::move(p));
                };
                std::vector<std::unique_ptr<TCustomNodeInfo>> parts;
                // The column folder must be the first child, since GetFields takes Child(0) for
                // it. The bits cleared here and in the next line keep the values equal to those
                // that IsColumnFolder and IsIndexFolder compare with.
                parts.push_back(part(41003, "Felder", 31, (o->ObjArt & ~0xC000u) | ckColumnFolder));
                parts.push_back(part(41007, "Indexe", 32, (o->ObjArt & ~0x8400u) | ckIndexFolder));
                vstModel->AddNodes(n, std::move(parts), true);
            }
        }
    }
    setWindowTitle(CaptionText());
    // With a filter, the folders that pass it are opened so that the chosen objects are in view;
    // for a whole database they stay closed.
    if (oneObject) {
        const auto &kinds = CompareKinds();
        for (std::size_t i = 0; i < kinds.size(); ++i)
            if (FolderNodes[i] && CompareFilterPasses(kinds[i], KindFilter))
                Info(FolderNodes[i])->Expanded = true;
    }
    if (vstModel->TopCount() > 0)
        vst->setCurrentIndex(vstModel->IndexOf(vstModel->Top(0)));
    return true;
}

// Host a with database x and host b with database y give "Vergleich a.x <=> b.y" when the language
// has no title of its own. A side without definition, host or database is left out.
QString TfrmCompare::CaptionText() const
{
    QString text = LocTxt(41000);
    if (text.isEmpty())
        text = QStringLiteral("Vergleich");
    const std::string host1 = Host(Definition1), host2 = Host(Definition2);
    if (Definition1 && !host1.empty() && !Database1.empty())
        text += QString::fromStdString(" " + host1 + "." + Database1 + " <=> ");
    if (Definition2 && !host2.empty() && !Database2.empty())
        text += QString::fromStdString(host2 + "." + Database2);
    return text;
}

void TfrmCompare::InitLanguage()
{
    TVLVTreeBehaviour::InitLanguage();
    setWindowTitle(CaptionText());
    if (lblLegende)
        lblLegende->setText(LocTxt(61900));
    // Before the tree is built there are no captions to translate; Initialize then takes the texts
    // of the current language itself.
    if (!vstModel || vstModel->TopCount() == 0)
        return;
    TVNTTreeNode *root = vstModel->Top(0);
    if (TCompareNodeInfo *r = Info(root))
        r->SetCaption(LocTxt(41001).toStdString());
    const auto &kinds = CompareKinds();
    // A folder keeps its caption when the new language has no text for it. Info accepts the null
    // slots of kinds that have no folder.
    for (std::size_t i = 0; i < kinds.size(); ++i)
        if (TCompareNodeInfo *f = Info(FolderNodes[i]); f && !LocTxt(kinds[i].FolderTextId).isEmpty())
            f->SetCaption(LocTxt(kinds[i].FolderTextId).toStdString());
}

// Finds the kind folders again from the tree as it stands, by their ObjArt and not by caption,
// which depends on the language. Kinds without a folder keep a null slot.
void TfrmCompare::RestoreTopNodes()
{
    FolderNodes.fill(nullptr);
    if (vstModel->TopCount() == 0)
        return;
    TVNTTreeNode *root = vstModel->Top(0);
    const auto &kinds = CompareKinds();
    for (int i = 0; i < root->ChildCount(); ++i)
        if (TCompareNodeInfo *f = Info(root->Child(i)))
            for (std::size_t k = 0; k < kinds.size(); ++k)
                if (f->ObjArt == kinds[k].FolderArt)
                    FolderNodes[k] = root->Child(i);
}

void TfrmCompare::CloseForm()
{
    close();
}

// ---- columns and indexes, on demand

void TfrmCompare::TreeExpanded(TVNTTreeNode *node)
{
    TCompareNodeInfo *info = Info(node);
    // Folders are read once; the loaded mark stops a second expansion from adding the parts again.
    if (info && !info->Loaded())
        LoadNode(node);
}

// True when the node is a part folder whose parts are loaded, now or earlier; false for other
// nodes, which have nothing to load on demand.
bool TfrmCompare::LoadNode(TVNTTreeNode *node)
{
    TCompareNodeInfo *info = Info(node);
    if (!info)
        return false;
    if (IsColumnFolder(info->ObjArt))
        return LoadParts(node, false);
    if (IsIndexFolder(info->ObjArt))
        return LoadParts(node, true);
    return false;
}

// Reads the parts of one table or view from both sides and merges them into one list. The caller
// must pass a node with a compare payload, as LoadNode has checked.
bool TfrmCompare::LoadParts(TVNTTreeNode *folder, bool indexes)
{
    TCompareNodeInfo *info = Info(folder);
    if (info->Loaded())
        return true;
    TInfoGuard progress(this, LocTxt(indexes ? 41006 : 41004));
    TCompareCollector collector(false);
    // Side 1 has to go first: the second side looks for its partners among the entries already
    // collected.
    for (int side = 1; side <= 2; ++side) {
        Ref<IVNTConnection> conn = side == 1 ? Conn1 : Conn2;
        Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
        const int id = side == 1 ? info->ObjId : info->ObjID2;
        const std::string &table = side == 1 ? info->ObjName : info->ObjName2;
        // The object does not exist on this side, so the parts of the other side stay one-sided.
        if (!meta || (id <= 0 && table.empty()))
            continue;
        SetConn(conn);
        TStringList list;
        if (indexes)
            id > 0 ? meta->ListDBIndexes("", id, list, 1) : meta->ListDBIndexes("", table, list, 1);
        else
            id > 0 ? meta->ListDBFields(id, list) : meta->ListDBFields("", table, list);
        for (int i = 0; i < list.Count(); ++i) {
            const std::string text = list[i];
            TCompareEntry e;
            if (indexes) {
                // Needed only so that ParseCompareEntry can split an index entry into its fields.
                // A column entry is the plain name and needs no splitting.
                static const TCompareKind kIndexKind{0, "", 0, 0, TVNTObjectKind::Tables, 0, 0,
                                                     TCompareListCall::Tables, 0, 13, ckIndex, false, kind::Index, false};
                e = ParseCompareEntry(kIndexKind, text);
            } else {
                e.Name = e.Caption = text;
            }
            const int objId = static_cast<int>(list.Objects(i));
            if (side == 2) {
                // Matched by the whole list text, not by the split name. The existing node takes
                // over the second side's id and name, and no node of its own is made.
                if (TCompareNodeInfo *found = collector.MatchSecond(text)) {
                    found->Presence |= cpSecond;
                    found->ObjID2 = objId;
                    found->ObjName2 = e.Name;
                    continue;
                }
            }
            auto p = std::make_unique<TCompareNodeInfo>();
            p->Owner = e.Owner;
            p->Name = e.Name;
            p->Key = text;
            p->SetCaption(e.Name);
            p->SetImage(13);
            // Columns and indexes are leaves, so expanding them must not start a read.
            p->SetLoaded(true);
            p->SetSTATUS("I");
            p->ObjArt = indexes ? ckIndex : ckColumn;
            if (side == 1) {
                p->ObjName = e.Name;
                p->ObjId = objId;
                p->Presence = cpFirst;
                collector.AddFirst(std::move(p));
            } else {
                p->ObjName2 = e.Name;
                p->ObjID2 = objId;
                p->Presence = cpSecond;
                collector.AddSecond(std::move(p));
            }
        }
    }
    // Either pass of the loop may have left its own connection current.
    SetConn(Conn1);
    std::vector<std::unique_ptr<TCompareNodeInfo>> nodes = collector.Take();
    if (indexes)
        PairServerNamedIndexes(info, nodes);
    std::vector<std::unique_ptr<TCustomNodeInfo>> payloads;
    for (auto &p : nodes)
        payloads.push_back(std::move(p));
    // Taken before the list is moved into the model, after which it says nothing about the result.
    const bool any = !payloads.empty();
    SaveEvents();
    vstModel->AddNodes(folder, std::move(payloads), false);
    info->SetLoaded(true);
    // The folder was offered as expandable before its content was known; without parts on either
    // side it loses the mark.
    folder->SetHasChildrenMark(any);
    RestoreEvents();
    return true;
}

// Indexes the server named (" 100_1": a blank, the table id and a number)
// carry ids of the database they were made in; they are the same index when
// they index the same columns of the same table.
void TfrmCompare::PairServerNamedIndexes(TCompareNodeInfo *folder,
                                         std::vector<std::unique_ptr<TCompareNodeInfo>> &nodes)
{
    // Text of an index's columns on one side, used as the key for pairing. Empty when it cannot be
    // told: no meta object, a table without an id, or a record that fails to load.
    auto columns = [&](const TCompareNodeInfo &index, int side) -> std::string {
        Ref<IVNTConnection> conn = side == 1 ? Conn1 : Conn2;
        Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
        const int tableId = side == 1 ? folder->ObjId : folder->ObjID2;
        if (!meta || tableId <= 0)
            return {};
        SetConn(conn);
        Ref<IVNTDetailData> record;
        std::string text = side == 1 ? index.ObjName : index.ObjName2;
        const int rc = meta->LoadProperties(kind::Index, tableId, tableId, text, record);
        SetConn(Conn1);
        if (rc != 0 || !record)
            return {};
        // The text is taken out before the record is given back in the next line.
        const std::string key = IndexColumnsText(record.get());
        FreeData(record);
        return key;
    };
    // Server-named indexes found on the first side only, each with its column text. Those already
    // paired by name are not touched.
    std::vector<std::pair<TCompareNodeInfo *, std::string>> firsts;
    for (auto &n : nodes)
        if (n->Presence == cpFirst && IsServerNamed(n->ObjName))
            if (std::string key = columns(*n, 1); !key.empty())
                firsts.emplace_back(n.get(), std::move(key));
    // Without candidates there is no reason to load the records of the second side's indexes.
    if (firsts.empty())
        return;
    // The iterator moves on only when nothing was removed; erase already returns the next
    // position.
    for (auto it = nodes.begin(); it != nodes.end();) {
        TCompareNodeInfo &second = **it;
        if (second.Presence != cpSecond || !IsServerNamed(second.ObjName2)) {
            ++it;
            continue;
        }
        const std::string key = columns(second, 2);
        auto match = std::find_if(firsts.begin(), firsts.end(), [&](const auto &f) { return f.second == key; });
        if (key.empty() || match == firsts.end()) {
            ++it;
            continue;
        }
        // The pointer is saved before its entry is erased. Erasing also ends the candidate's turn,
        // so two indexes over the same columns pair one to one.
        TCompareNodeInfo *first = match->first;
        firsts.erase(match);
        // " 100_1" on the first side and " 200_1" on the second become one node, which keeps both
        // names and ids. They are copied before the second node is destroyed by the erase below.
        first->Presence |= cpSecond;
        first->ObjID2 = second.ObjID2;
        first->ObjName2 = second.ObjName2;
        it = nodes.erase(it);
    }
}

// ---- selection and property records

void TfrmCompare::TreeChange(TVNTTreeNode *node)
{
    TCompareNodeInfo *info = Info(node);
    if (info && (info->ObjArt & ckInTree)) {
        // A side is read when the object exists there and has no record yet. A read that failed
        // leaves the slot null, so the next selection tries again.
        const bool need1 = !info->PropData && (info->ObjId > 0 || !info->ObjName.empty());
        const bool need2 = !info->PropData2 && (info->ObjID2 > 0 || !info->ObjName2.empty());
        if (need1 || need2) {
            TInfoGuard progress(this, LocTxt(41005));
            if (need1) {
                SetConn(Conn1);
                LoadProperties(node, 1);
            }
            if (need2) {
                SetConn(Conn2);
                LoadProperties(node, 2);
            }
            SetConn(Conn1);
        }
    }
    // Comes after the reading, because a detail form gets its records through OnKeptRecord from
    // the slots filled above.
    TVLVTreeBehaviour::TreeChange(node);
}

// Reads one object's record on one side and keeps a copy in the node. A failure is silent: the
// slot stays null.
void TfrmCompare::LoadProperties(TVNTTreeNode *node, int side)
{
    TCompareNodeInfo *info = Info(node);
    const char *key = PropertyKind(info->ObjArt);
    Ref<IVNTConnection> conn = side == 1 ? Conn1 : Conn2;
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    if (!key || !meta)
        return;
    // The variable may share its name with the namespace: a name in front of :: is looked up among
    // namespaces and types, so kind::Tabelle still means the constant.
    const std::string kind = key;
    const int id = side == 1 ? info->ObjId : info->ObjID2;
    std::string name = side == 1 ? info->ObjName : info->ObjName2;
    int parentId = -1;
    std::string parentName, text;
    if (kind == kind::Tabelle) {
        parentId = id;
        parentName = name;
    } else if (kind == kind::Feld || kind == kind::Index) {
        // The table or view node is the parent of the part's folder.
        TCompareNodeInfo *table = node->Parent() ? Info(node->Parent()->Parent()) : nullptr;
        if (table) {
            parentId = side == 1 ? table->ObjId : table->ObjID2;
            parentName = side == 1 ? table->ObjName : table->ObjName2;
        }
        if (kind == kind::Index) {
            // A server-named index is named differently on each side.
            text = side == 1 ? info->ObjName : info->ObjName2;
            if (text.empty())
                text = info->Caption();
        }
    } else if (kind == kind::Trigger) {
        // Listed as trigger ":" table: the table tells which trigger it is.
        parentName = UnquoteEntryPart(GetSubString(2, ":", name));
        // Must follow the line above, which needs the uncut name: "t1:orders" gives the table
        // orders first and only then the trigger t1.
        name = UnquoteEntryPart(GetSubString(1, ":", name));
    }
    // One pass may fill the records of all columns of the table. When it does not deliver this
    // column, the single read below follows.
    if (kind == kind::Feld && LoadColumnSiblings(node, side))
        return;
    Ref<IVNTDetailData> record;
    // By id, the parent is given as an id too and text names the index; by name, the parent's name
    // goes along.
    const int rc = id > 0 ? meta->LoadProperties(kind, parentId, id, text, record)
                          : meta->LoadProperties(kind, name, parentName, "", record);
    if (rc != 0 || !record)
        return;
    (side == 1 ? info->PropData : info->PropData2) = m_records->Copy(record.get());
    // The node holds its own copy by now, so the record read from the connection is no longer
    // needed.
    FreeData(record);
}

// Reads the records of a whole table at once and hands them to the sibling nodes, so that
// selecting the next column needs no further read. Returns true only if the asked column has its
// record on this side afterwards; false sends LoadProperties on to the single read.
bool TfrmCompare::LoadColumnSiblings(TVNTTreeNode *column, int side)
{
    TVNTTreeNode *folder = column->Parent();
    TCompareNodeInfo *table = folder ? Info(folder->Parent()) : nullptr;
    Ref<IVNTConnection> conn = side == 1 ? Conn1 : Conn2;
    Ref<IVNTColumnProperties> bulk = conn ? conn.query<IVNTColumnProperties>() : Ref<IVNTColumnProperties>();
    if (!table || !bulk)
        return false;
    const int tableId = side == 1 ? table->ObjId : table->ObjID2;
    const std::string &tableName = side == 1 ? table->ObjName : table->ObjName2;
    if (tableId <= 0 && tableName.empty())
        return false;
    std::vector<std::pair<std::string, Ref<IVNTDetailData>>> records;
    if (bulk->LoadColumnProperties(tableId, tableName, records) != 0)
        return false;
    // Column names are unique within a table regardless of case on both engines.
    std::unordered_map<std::string, IVNTDetailData *> byName;
    // Holds bare pointers into records, so the lookups must be finished before the records are
    // released below.
    for (auto &[name, record] : records)
        byName.emplace(FoldName(name), record.get());
    for (int i = 0; i < folder->ChildCount(); ++i) {
        TCompareNodeInfo *c = Info(folder->Child(i));
        if (!c)
            continue;
        Ref<IVNTDetailData> &slot = side == 1 ? c->PropData : c->PropData2;
        const std::string &name = side == 1 ? c->ObjName : c->ObjName2;
        // A slot that is filled keeps its record, and a column missing on this side has no name to
        // look up.
        if (slot || name.empty())
            continue;
        if (auto found = byName.find(FoldName(name)); found != byName.end())
            slot = m_records->Copy(found->second);
    }
    for (auto &entry : records)
        FreeData(entry.second);
    // A column the pass did not bring is read on its own.
    return (side == 1 ? Info(column)->PropData : Info(column)->PropData2) != nullptr;
}

// Creates only the forms whose slot is empty, so calling it again replaces just those that have
// gone.
void TfrmCompare::CreateChildren()
{
    for (std::size_t i = 0; i < m_details.size(); ++i) {
        if (m_details[i])
            continue;
        const TDetailKind &d = kDetails[i];
        TfrmVLObiComp *form = nullptr;
        if (QLatin1String(d.Key) == QLatin1String(kind::Index)) {
            auto *index = vntCreateForm<TfrmIndexCompDetail>();
            // The two callbacks differ in the side whose column names they list, 1 or 2.
            index->OnGetFields = [this](TfrmIndexCompDetail *f, TStringList &l) { GetFields(f, l, 1); };
            index->OnGetFieldsVgl = [this](TfrmIndexCompDetail *f, TStringList &l) { GetFields(f, l, 2); };
            form = index;
        } else {
            form = vntCreateForm<TfrmVLObiComp>(QString::fromLatin1(d.Name), QString::fromLatin1(d.Key),
                                                d.CaptionId, QString::fromUtf8(d.Caption));
        }
        form->hide();
        // When a form goes away by itself its slot is emptied, so Detail and the loops over
        // m_details do not meet a dead pointer.
        AddDetail(form, pnlObi, [this, i](TVLFormBehaviour *sender) {
            DelDetail(sender);
            m_details[i] = nullptr;
        });
        // The form gets a copy of the kept record (which shares its attributes)
        // rather than a new record of the engine's filled from it; what the form
        // does to it stays off the kept one.
        form->OnKeptRecord = [this](int side) -> Ref<IVNTDetailData> {
            // The focused node is looked up when the form asks, not when it is created, since one
            // form serves all nodes of its kind.
            TCompareNodeInfo *info = Info(FocusedNode());
            IVNTDetailData *kept = !info ? nullptr : side == 1 ? info->PropData.get() : info->PropData2.get();
            return kept ? m_records->Copy(kept) : nullptr;
        };
        // The record it got holds the values already.
        form->OnLoadData = [](TVLObiBehaviour *, IVNTDetailData *) {};
        form->OnLoadDataVgl = [](TVLObiCompBehaviour *, IVNTDetailData *) {};
        m_details[i] = form;
    }
}

void TfrmCompare::DestroyChildren()
{
    for (TfrmVLObiComp *&d : m_details) {
        if (!d)
            continue;
        TfrmVLObiComp *form = d;
        // The slot is emptied before the form is destroyed, so nothing that runs meanwhile can
        // find it there.
        d = nullptr;
        form->Destroy();
    }
}

void TfrmCompare::HideDetails()
{
    for (TfrmVLObiComp *d : m_details)
        if (d)
            d->Clear();
}

// Picks the form for the focused node's kind. A node without one, such as a column folder, leaves
// all forms cleared.
void TfrmCompare::ShowChild()
{
    TCompareNodeInfo *info = Info(FocusedNode());
    const char *kind = info ? DetailKind(info->ObjArt) : nullptr;
    TfrmVLObiComp *form = kind ? Detail(QString::fromLatin1(kind)) : nullptr;
    // The form that shows the next node too stays on screen and is filled again
    // in place; every other form is emptied and hidden.
    const bool inPlace = form && form->isVisible() && !form->Locked();
    for (TfrmVLObiComp *d : m_details)
        if (d && !(inPlace && d == form))
            d->Clear();
    if (form)
        ShowDetail(form, inPlace);
}

void TfrmCompare::ShowDetail(TfrmVLObiComp *form, bool inPlace)
{
    if (form->Locked())
        return;
    // Set at each showing, before the form is filled, as a form is reused from node to node.
    form->SetConn(Conn1);
    form->SetConnVgl(Conn2);
    form->SetDatabases(QString::fromStdString(Database1), QString::fromStdString(Database2));
    form->Tag = 0;
    // Hidden with their actions: a button follows its action's state whenever that changes.
    form->actZurueck->setVisible(false);
    form->actSpeichern->setVisible(false);
    form->btnZurueck->hide();
    form->btnSpeichern->hide();
    if (inPlace) {
        // ShowChild has found a form only for a node with a payload, so Info is not null here. In
        // place, only the caption is passed on; otherwise it becomes the single entry of Id_List
        // before the form is shown.
        form->ShowInPlace(Info(FocusedNode())->Caption());
    } else {
        form->Id_List().Clear();
        form->Id_List().Add(Info(FocusedNode())->Caption());
        form->show();
    }
    // Drawn on the next pass of the event loop: the records are loaded already,
    // nothing runs before the user sees it.
    form->update();
}

// Goes from the focused index up over its folder to the table or view, and down to the first
// child, the column folder. Lists the columns present on the given side under that side's names,
// each with its node's address as the attached number.
void TfrmCompare::GetFields(TfrmIndexCompDetail *, TStringList &list, int side)
{
    TVNTTreeNode *index = FocusedNode();
    TVNTTreeNode *table = index && index->Parent() ? index->Parent()->Parent() : nullptr;
    TVNTTreeNode *columns = table && table->ChildCount() > 0 ? table->Child(0) : nullptr;
    TCompareNodeInfo *folder = Info(columns);
    if (!folder)
        return;
    // The user may open an index without ever having expanded the columns; they are read now.
    if (!folder->Loaded())
        LoadNode(columns);
    for (int i = 0; i < columns->ChildCount(); ++i) {
        TCompareNodeInfo *c = Info(columns->Child(i));
        if (c && (c->Presence & (side == 1 ? cpFirst : cpSecond)))
            list.Add(side == 1 ? c->ObjName : c->ObjName2, reinterpret_cast<std::intptr_t>(columns->Child(i)));
    }
}

void TfrmCompare::FormDestroy()
{
    // The forms go first, as they were given both connections.
    DestroyChildren();
    for (Ref<IVNTConnection> *c : {&Conn1, &Conn2}) {
        // erase tells whether a run was begun on this connection; it has to be ended while the
        // connection is still open, hence before Disconnect.
        if (*c && m_columnRuns.erase(c->get()))
            if (Ref<IVNTColumnProperties> bulk = c->query<IVNTColumnProperties>())
                bulk->EndColumnRun();
        if (*c)
            (*c)->Disconnect();
        *c = nullptr;
    }
    TVLVTreeBehaviour::FormDestroy();
}

} // namespace vnt
