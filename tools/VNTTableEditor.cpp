/*
 * Runs the editor window for one table: a tree of the table, its columns, indexes and constraints,
 * beside one detail form for each kind of node. Focusing a node shows its record in the matching
 * form, and a changed record updates captions and marks the window as changed. Saving asks the
 * connection's meta interface for a script built from the tree, sends it statement by statement
 * and then sets the tree back to the loaded state. Statements that ran before a failure stay in
 * m_applied, so a second try skips them or a revert script takes them back. The connection is
 * shared with other windows, so loading, scripting and sending first make sure of the current
 * database.
 */
#include "tools/VNTTableEditor.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTNodeInfo.h"
#include "core/VNTQtText.h"
#include "core/VNTRedact.h"
#include "core/VNTScriptParser.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "tools/VNTCalcExtents.h"
#include "tools/VNTNewSerial.h"
#include "tools/VNTTableDetails.h"
#include "ui/Info.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTUiTexts.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>

#include <cstdlib>
#include <map>
#include <set>

namespace vnt {

namespace {

// "Tabellenstruktur: <name>", or the title of a table not yet made.
QString EditorTitle(const TfrmTabelle &form, const std::string &name)
{
    // The conditional binds more weakly than the plus signs, so the prefix, the colon and the name
    // together form the second branch.
    return name.empty() ? form.LocTxt(62615) : form.LocTxt(26000) + QStringLiteral(": ") + Q(name);
}

// Images of the tree (indexes into the form's image list).
enum : int {
    // Each value is a position in vstModel->Images. The numbers have gaps, such as 7 to 11, and
    // those positions hold empty icons; imgCount is the size of the list and no picture.
    imgPrimary = 1,
    imgTable = 2,
    imgIndex = 3,
    imgIndexFolder = 4,
    imgColumnFolder = 5,
    imgColumn = 6,
    imgColumnDeleted = 12,
    imgIndexDeleted = 13,
    imgConstraintFolder = 17,
    imgConstraint = 18,
    imgConstraintDeleted = 19,
    imgCount = 20,
};

// Both states mean that the server does not have the object yet. A record in vdzNew is not
// confirmed and is not sent; one in vdzConfirmed is.
bool IsNewState(char state)
{
    return state == vdzNew || state == vdzConfirmed;
}

// The first value of a statement's answer as a status code; text that is no number counts as 0.
int StatusCode(const std::string &text)
{
    const std::string t = TrimEx(text);
    char *end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    // The number must reach to the end of the trimmed text: " -206 " gives -206, while "12 rows"
    // stops at the blank and gives 0. Empty text needs its own test, because strtoll then leaves
    // end at the terminator as well.
    return !t.empty() && end && *end == '\0' ? static_cast<int>(v) : 0;
}

} // namespace

TfrmTabelle::TfrmTabelle(QWidget *parent) : TfrmVLVTree(parent, QStringLiteral("frmTabelle"))
{
    HelpContext = 2300;
    resize(800, 560);
    BuildImages();
    BuildActions();
}

TfrmTabelle::~TfrmTabelle() = default;

void TfrmTabelle::BuildImages()
{
    // The pictures are ours: a tinted tile with the kind's letter.
    struct TImage {
        int index;
        QColor colour;
        const char *letter;
    };
    const TImage images[] = {
        {imgPrimary, QColor(0xD4, 0xA0, 0x17), "P"},       {imgTable, QColor(0x2F, 0x6D, 0xB5), "T"},
        {imgIndex, QColor(0x3C, 0x9D, 0x5D), "X"},         {imgIndexFolder, QColor(0x8A, 0x8A, 0x8A), "I"},
        {imgColumnFolder, QColor(0x8A, 0x8A, 0x8A), "F"},  {imgColumn, QColor(0x5B, 0x7F, 0xA6), "E"},
        {imgColumnDeleted, QColor(0xC0, 0x39, 0x2B), "E"}, {imgIndexDeleted, QColor(0xC0, 0x39, 0x2B), "X"},
        {imgConstraintFolder, QColor(0x8A, 0x8A, 0x8A), "C"}, {imgConstraint, QColor(0x8E, 0x5E, 0xA8), "O"},
        {imgConstraintDeleted, QColor(0xC0, 0x39, 0x2B), "O"},
    };
    // Sized before the loop, so that each picture can be stored at its own index and the gaps stay
    // null icons.
    vstModel->Images.assign(imgCount, QIcon());
    for (const TImage &i : images) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(i.colour);
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::fromLatin1(i.letter));
        // The painter has to let go of the pixmap before it is copied into an icon.
        p.end();
        vstModel->Images[static_cast<std::size_t>(i.index)] = QIcon(pm);
    }
}

void TfrmTabelle::BuildActions()
{
    // Takes the action pointer by reference, so the member itself is set. An action with a key is
    // also added to the window, which makes the shortcut work wherever the focus is in it,
    // independent of menus and toolbar.
    auto make = [this](QAction *&a, const char *name, const char *category, QKeySequence key,
                       void (TfrmTabelle::*run)()) {
        a = NewAction(QString::fromLatin1(name), QString::fromLatin1(category), QString());
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            addAction(a);
        }
        // The member pointer is captured by value, since the parameter is gone by the time the
        // action fires.
        connect(a, &QAction::triggered, this, [this, run] { (this->*run)(); });
    };
    make(actIndexAnlegen, "actIndexAnlegen", "Indexe", QKeySequence(Qt::CTRL | Qt::Key_Insert),
         &TfrmTabelle::actIndexAnlegenExecute);
    make(actIndexLoeschen, "actIndexLoeschen", "Indexe", QKeySequence(Qt::CTRL | Qt::Key_Delete),
         &TfrmTabelle::actIndexLoeschenExecute);
    make(actFeldAnlegen, "actFeldAnlegen", "Felder", QKeySequence(Qt::SHIFT | Qt::Key_Insert),
         &TfrmTabelle::actFeldAnlegenExecute);
    make(actFeldLoeschen, "actFeldLoeschen", "Felder", QKeySequence(Qt::SHIFT | Qt::Key_Delete),
         &TfrmTabelle::actFeldLoeschenExecute);
    make(actPrimaryKey, "actPrimaryKey", "Indexe", QKeySequence(Qt::CTRL | Qt::Key_P),
         &TfrmTabelle::actPrimaryKeyExecute);
    make(actAendern, "actAendern", "Bearbeiten", QKeySequence(Qt::CTRL | Qt::Key_A), &TfrmTabelle::actAendernExecute);
    make(actSetSerial, "actSetSerial", "Tabelle", {}, &TfrmTabelle::actSetSerialExecute);
    make(actCalcExtent, "actCalcExtent", "Tabelle", {}, &TfrmTabelle::actCalcExtentExecute);
    make(actAddConstr, "actAddConstr", "Constraints", {}, &TfrmTabelle::actAddConstrExecute);
    make(actDelConstr, "actDelConstr", "Constraints", {}, &TfrmTabelle::actDelConstrExecute);
    // Takes away the shortcut that the base class may have given the save action.
    actSpeichern->setShortcut(QKeySequence());

    // The menus start without a title. InitLanguage fills the titles in and does so again when the
    // language changes.
    miTabelle = mmForm->addMenu(QString());
    miTabelle->setObjectName(QStringLiteral("miTabelle"));
    miTabelle->addAction(actSetSerial);
    miTabelle->addAction(actCalcExtent);
    miFelder = mmForm->addMenu(QString());
    miFelder->setObjectName(QStringLiteral("miFelder"));
    miFelder->addAction(actFeldAnlegen);
    miFelder->addAction(actFeldLoeschen);
    miIndexe = mmForm->addMenu(QString());
    miIndexe->setObjectName(QStringLiteral("miIndexe"));
    miIndexe->addAction(actIndexAnlegen);
    miIndexe->addAction(actIndexLoeschen);
    miIndexe->addAction(actPrimaryKey);
    miConstraints = mmForm->addMenu(QString());
    miConstraints->setObjectName(QStringLiteral("miConstraints"));
    miConstraints->addAction(actAddConstr);
    miConstraints->addAction(actDelConstr);

    tb->addAction(actFeldAnlegen);
    tb->addAction(actFeldLoeschen);
    tb->addSeparator();
    tb->addAction(actIndexAnlegen);
    tb->addAction(actIndexLoeschen);
    tb->addAction(actPrimaryKey);
    tb->addSeparator();
    tb->addAction(actAendern);
    tb->setToolButtonStyle(Qt::ToolButtonTextOnly);

    pmTree = new QMenu(vst);
    pmTree->setObjectName(QStringLiteral("pmTree"));
    for (QAction *a : {actFeldAnlegen, actFeldLoeschen, actIndexAnlegen, actIndexLoeschen, actPrimaryKey,
                       actAddConstr, actDelConstr})
        pmTree->addAction(a);
    vst->setContextMenuPolicy(Qt::CustomContextMenu);
    // An item view reports the position in the coordinates of its viewport, so the mapping goes
    // through the viewport and not through the tree widget, whose header would shift the menu.
    connect(vst, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { pmTree->popup(vst->viewport()->mapToGlobal(at)); });
    // Lets rows move inside the tree in general; DragAllowed and AcceptDragTarget narrow this down
    // to columns dropped on columns.
    vst->setDragDropMode(QAbstractItemView::InternalMove);
}

// ---- identity

void TfrmTabelle::SetPlace(const std::string &definition, const std::string &database, const std::string &owner)
{
    // Together with the table name these three identify the window for ShowsTable. The database
    // also steers UseDatabase, and the owner goes into QualifiedName.
    m_definition = definition;
    m_database = database;
    m_owner = owner;
}

// Entry 0 of the id list is the table's name. It is empty for a table without one, and TableChange
// rewrites it when the name is edited.
std::string TfrmTabelle::TableName()
{
    return Id_List().Count() > 0 ? Id_List()[0] : std::string();
}

// Owner a and table t give a.t, and without an owner the result is t. Without a table name it is
// empty, never an owner with a dot behind it, so callers can test it for a nameless table.
std::string TfrmTabelle::QualifiedName()
{
    const std::string name = TableName();
    return m_owner.empty() || name.empty() ? name : m_owner + "." + name;
}

// Lets a caller find the window that already shows a table. All four parts must match, so an empty
// owner does not match a named one even when the table is the same.
bool TfrmTabelle::ShowsTable(const std::string &definition, const std::string &database, const std::string &table,
                             const std::string &owner)
{
    // Database and owner names are kept as the server spells them; the table is matched without case.
    return definition == m_definition && database == m_database && owner == m_owner && SameTextA(table, TableName());
}

// Null as long as the table node carries no record, as it is right after Initialize, so test the
// result before using it.
IVNTDetailData *TfrmTabelle::TableRecord() const
{
    return RecordOf(m_tableNode);
}

// Counts the steps up to the root: the table node is 0, a folder 1, a column, index or constraint
// 2. Null gives -1, which fits none of the level tests.
int TfrmTabelle::Level(TVNTTreeNode *node)
{
    int level = -1;
    for (; node; node = node->Parent())
        ++level;
    return level;
}

// The pointer is borrowed: the node's info holds the reference. Whoever needs the record after the
// node is deleted must hold a reference of their own.
IVNTDetailData *TfrmTabelle::RecordOf(TVNTTreeNode *node)
{
    TCustomNodeInfo *info = vnt::GetNodeInfo(node);
    return info ? info->Data.get() : nullptr;
}

std::string TfrmTabelle::TypeOf(TVNTTreeNode *node)
{
    TCustomNodeInfo *info = vnt::GetNodeInfo(node);
    return info ? info->ObjType : std::string();
}

// Returns a copy of the child pointers, so a caller may delete nodes while walking the list
// without skipping any. A null folder gives an empty list, which spares callers the test.
std::vector<TVNTTreeNode *> TfrmTabelle::ChildrenOf(TVNTTreeNode *folder)
{
    std::vector<TVNTTreeNode *> out;
    for (int i = 0; folder && i < folder->ChildCount(); ++i)
        out.push_back(folder->Child(i));
    return out;
}

// Two statuses, D and W, count as deleted. This is only the mark on the node; the record has its
// own state, and after a send a node is removed only when that state is vdzDelete as well.
bool TfrmTabelle::MarkedDeleted(TVNTTreeNode *node)
{
    TCustomNodeInfo *info = vnt::GetNodeInfo(node);
    return info && (info->STATUS() == "D" || info->STATUS() == "W");
}

// ---- creation

void TfrmTabelle::FormCreate()
{
    TfrmVLVTree::FormCreate();
    Initialize();
}

// The folder is hung under m_tableNode, so the table node must exist before the first call.
TVNTTreeNode *TfrmTabelle::AddFolder(const char *type, int captionId)
{
    auto info = std::make_unique<TCustomNodeInfo>();
    info->SetCaption(LocTxt(captionId).toStdString());
    info->ObjType = type;
    info->Expanded = true;
    info->SetSTATUS("I");
    info->SetLoaded(false);
    return AddNode(m_tableNode, std::move(info));
}

// Rebuilds the empty skeleton of the tree. The work lies between SaveEvents and RestoreEvents
// because the four node members still point to the old nodes until each has been set again.
void TfrmTabelle::Initialize()
{
    TfrmVLVTree::Initialize();
    SaveEvents();
    vstModel->Clear();
    auto table = std::make_unique<TCustomNodeInfo>();
    table->SetCaption(LocTxt(26016).toStdString());
    table->ObjType = "T";
    table->SetLoaded(true);
    table->Expanded = true;
    table->SetSTATUS("I");
    // The info is moved into the tree here, so everything has to be set on it before this call.
    m_tableNode = AddNode(nullptr, std::move(table));
    m_indexes = AddFolder("I", 26017);
    m_columns = AddFolder("F", 26018);
    m_constraints = AddFolder("C", 26026);
    RestoreEvents();
    actSQL->setEnabled(false);
}

void TfrmTabelle::InitLanguage()
{
    TfrmVLVTree::InitLanguage();
    setWindowTitle(EditorTitle(*this, QualifiedName()));
    FSaveQuestion = LocTxt(26015);
    struct TText {
        QAction *action;
        int caption;
    };
    const TText texts[] = {{actIndexAnlegen, 26001}, {actIndexLoeschen, 26003}, {actFeldAnlegen, 26005},
                           {actFeldLoeschen, 26007}, {actPrimaryKey, 26009},    {actAendern, 26011},
                           {actSetSerial, 26022},    {actCalcExtent, 26024},    {actAddConstr, 26027},
                           {actDelConstr, 26029}};
    // A tooltip has the number right after its caption: 26001 is the caption of actIndexAnlegen
    // and 26002 its tooltip. A new action needs such a pair.
    for (const TText &t : texts) {
        // The null tests here and below let the method run before the actions, the menus or the
        // tree exist.
        if (!t.action)
            continue;
        t.action->setText(LocTxt(t.caption));
        t.action->setToolTip(LocTxt(t.caption + 1));
    }
    // One menu is tested for all four, as BuildActions makes them together.
    if (miFelder) {
        miFelder->setTitle(LocTxt(26013));
        miIndexe->setTitle(LocTxt(26014));
        miTabelle->setTitle(LocTxt(26019));
        miConstraints->setTitle(LocTxt(26031));
    }
    actSpeichern->setToolTip(UiText(69446));
    if (m_tableNode) {
        // Only a table without a name carries the general caption. A named one shows its own name,
        // which a change of language must not overwrite.
        if (m_tableNode->ChildCount() > 0 && TableName().empty())
            vnt::GetNodeInfo(m_tableNode)->SetCaption(LocTxt(26016).toStdString());
        vnt::GetNodeInfo(m_columns)->SetCaption(LocTxt(26018).toStdString());
        vnt::GetNodeInfo(m_indexes)->SetCaption(LocTxt(26017).toStdString());
        vnt::GetNodeInfo(m_constraints)->SetCaption(LocTxt(26026).toStdString());
    }
}

void TfrmTabelle::CreateChildren()
{
    // Makes and docks a form unless it exists, and returns true only when it made one. That makes
    // repeated calls harmless and lets the index form's handler below be wrapped just once for
    // each form.
    auto dock = [this]<class T>(T *&form) {
        if (form)
            return false;
        form = vntCreateForm<T>();
        // Here form refers to the member pointer itself, not to a copy, so the callback can set
        // the member to null long after dock has returned. The next CreateChildren then makes a
        // new form.
        AddDetail(form, pnlObi, [this, &form](TVLFormBehaviour *d) {
            DelDetail(d);
            form = nullptr;
        });
        form->hide();
        return true;
    };
    dock(frmTabelle);
    dock(frmFeld);
    const bool indexMade = dock(frmIndex);
    dock(frmConstr);
    // The handler assigns the node's record into the copy that the form passes in, so loading does
    // not change the record in the tree. The table form reads the table node whatever is focused;
    // the others read the focused node.
    for (TfrmVLObi *form : std::initializer_list<TfrmVLObi *>{frmTabelle, frmFeld, frmIndex, frmConstr})
        form->OnLoadData = [this, form](TVLObiBehaviour *, IVNTDetailData *copy) {
            TVNTTreeNode *node = form == frmTabelle ? m_tableNode : FocusedNode();
            if (IVNTDetailData *r = RecordOf(node))
                copy->Assign(r);
        };
    // Offers the columns in tree order, those marked as deleted included. Each entry carries the
    // address of its node info as a number, so the entries are valid only while the column nodes
    // exist.
    frmIndex->OnGetFields = [this](TStringList &list) {
        list.Clear();
        for (TVNTTreeNode *c : ChildrenOf(m_columns))
            if (TCustomNodeInfo *info = vnt::GetNodeInfo(c))
                list.Add(info->Caption(), reinterpret_cast<std::intptr_t>(info));
    };
    // An index form that was there already has the wrapped handler. Wrapping it again would
    // lengthen the chain with each call.
    if (!indexMade)
        return;
    // Leaving edit mode drops the index form's column entries.
    TVLFormEvent zur = frmIndex->OnDetailZur;
    // The earlier handler is captured by value and still runs, after the entries have been
    // cleared.
    frmIndex->OnDetailZur = [this, zur](TVLFormBehaviour *s) {
        if (frmIndex)
            frmIndex->ClearEntries();
        if (zur)
            zur(s);
    };
}

void TfrmTabelle::DestroyChildren()
{
    // The list holds copies of the four pointers, so a callback that sets a member to null during
    // the loop does not disturb it.
    for (TfrmVLObi *form : std::initializer_list<TfrmVLObi *>{frmTabelle, frmFeld, frmIndex, frmConstr})
        if (form)
            form->Destroy();
}

void TfrmTabelle::FormDestroy()
{
    FreeCalc();
    // The records' handlers point to this window. They are removed while the tree can still be
    // walked, before the base class tears the form down.
    UnhookRecords();
    TfrmVLVTree::FormDestroy();
}

void TfrmTabelle::CloseForm()
{
    close();
}

// ---- loading

bool TfrmTabelle::UseDatabase()
{
    if (!FConn)
        return false;
    // Without a database name the editor works in whatever database the connection is in.
    if (m_database.empty())
        return true;
    Ref<IVNTConnectionMeta> meta = FConn->GetMeta();
    // Stays empty when there is no meta interface. It then differs from m_database, and the
    // database is selected in any case.
    std::string current;
    if (meta)
        meta->GetCurDatabase(current);
    // The connection is the main window's: another window may have moved it.
    if (SameTextA(current, m_database))
        return true;
    return FConn->SelectDB(m_database) == 0;
}

// Handed to LoadTableTree, which calls it during the load. The progress window's handler only sets
// m_cancel; the interrupt itself is given here.
void TfrmTabelle::CallBack()
{
    if (m_cancel.load())
        if (FConn)
            FConn->BreakSQL();
}

bool TfrmTabelle::ObjektLesen()
{
    const std::string name = QualifiedName();
    if (!name.empty())
        setWindowTitle(EditorTitle(*this, name));
    repaint();
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    if (!meta)
        return false;
    // Cleared before the progress window opens, or a cancel from an earlier run would stop this
    // load at once.
    m_cancel = false;
    InfoShow(this, LocTxt(92), [this](QObject *) { m_cancel = true; });
    int rc = -1;
    try {
        // Only a load that returns 0 counts as success. The 1 merely marks that the database could
        // not be selected, so the error branch below reports what the connection says.
        rc = UseDatabase() ? meta->LoadTableTree(name, vstModel, reinterpret_cast<std::intptr_t>(this),
                                                 [this](std::intptr_t) { CallBack(); }, 0)
                           : 1;
    } catch (...) {
        // The progress window has to be closed before the exception leaves, as the normal call
        // below is not reached.
        InfoClose();
        throw;
    }
    InfoClose();
    setWindowTitle(EditorTitle(*this, name));
    bool ok = rc == 0;
    if (ok) {
        m_options = meta->GetTabEditOptions(TableRecord());
        if (IVNTDetailData *t = TableRecord())
            HookRecord(t, 'T');
        // Each record gets the letter of its own kind. ItemChange later compares it with the type
        // of the focused node, so these letters must agree with the node types.
        for (auto [folder, kind] : {std::pair{m_columns, 'E'}, std::pair{m_indexes, 'X'}, std::pair{m_constraints, 'O'}})
            for (TVNTTreeNode *n : ChildrenOf(folder))
                if (IVNTDetailData *r = RecordOf(n))
                    HookRecord(r, kind);
    } else {
        std::string error;
        FConn->GetErrorText(error);
        if (!error.empty())
            AddMessage(Q(error));
    }
    // Done after a failed load as well: SetPermission does nothing while no node has the focus.
    FocusNode(m_tableNode);
    return ok;
}

void TfrmTabelle::InitFirstView()
{
    repaint();
    if (!(FTreeOptions & toEditMode))
        return;
    vst->setFocus();
    // Called directly, so that what depends on the focused node is settled before the action below
    // is triggered. Triggering a disabled action has no effect.
    TreeChange(FocusedNode());
    TCustomNodeInfo *info = vnt::GetNodeInfo(m_tableNode);
    // A table whose status is N or S opens straight in edit mode; others wait for the user to
    // start a change.
    if (info && (info->STATUS() == "N" || info->STATUS() == "S"))
        actAendern->trigger();
}

void TfrmTabelle::InitializePermission()
{
    TfrmVLVTree::InitializePermission();
    FTreeOptions |= toMaySave;
    // Edit mode depends on the lock. Without it the editor only shows the table: SetPermission
    // returns early, and ShowDetail gives each form the read-only tag.
    if (LockDS())
        FTreeOptions |= toEditMode;
    SetPermission();
}

// ---- record events

void TfrmTabelle::HookRecord(IVNTDetailData *record, char kind)
{
    if (!record)
        return;
    // A record can live longer than the window. The guarded pointer turns null with the window, so
    // the handler then returns before it touches any member.
    QPointer<QWidget> self(this);
    record->SetOnChange([this, self, kind](IVNTDetailData *) {
        // While m_quiet is set, the editor itself is writing to the records, for instance
        // positions or sizes, and that must not count as an edit by the user.
        if (!self || m_quiet)
            return;
        if (kind == 'T')
            TableChange();
        else
            ItemChange(kind);
    });
}

void TfrmTabelle::UnhookRecords()
{
    for (TVNTQtTreeNode *n : vstModel->AllNodes())
        if (IVNTDetailData *r = RecordOf(n))
            r->SetOnChange(nullptr);
}

void TfrmTabelle::TableChange()
{
    TVNTTreeNode *focused = FocusedNode();
    if (!focused)
        return;
    // Caption, id and title follow only when the table node has the focus. In other cases the
    // change merely marks the window as changed.
    if (focused == m_tableNode) {
        Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
        TCustomNodeInfo *info = vnt::GetNodeInfo(m_tableNode);
        if (meta && info)
            meta->UpdateNodeCaption(info);
        if (IVNTDetailData *t = TableRecord()) {
            std::string id = t->GetNameValue();
            if (id.empty())
                id = t->GetIDValue();
            // Entry 0 is what TableName returns, so a new name reaches QualifiedName and
            // ShowsTable from here on. An empty list is not extended.
            if (Id_List().Count() > 0) {
                m_inIdChange = true;
                Id_List().Put(0, id);
                m_inIdChange = false;
            }
        }
        // Uses the caption that UpdateNodeCaption has just renewed, so it has to come after that
        // call.
        if (info)
            setWindowTitle(EditorTitle(*this, info->Caption()));
    }
    SetDataChanged(true);
}

void TfrmTabelle::ItemChange(char kind)
{
    TVNTTreeNode *focused = FocusedNode();
    if (!focused)
        return;
    SetDataChanged(true);
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    if (!meta)
        return;
    // The record that changed need not belong to the focused node. When the kinds differ, the
    // focused node's caption is left alone.
    if (TypeOf(focused) == std::string(1, kind))
        meta->UpdateNodeCaption(vnt::GetNodeInfo(focused));
    // The row size the extent calculator works with follows the type.
    if (kind != 'X' && TypeOf(focused) == std::string(1, kind))
        if (IVNTDetailData *r = RecordOf(focused)) {
            // Held quiet so that a change event raised by SetStorageSize cannot lead back into
            // this method.
            m_quiet = true;
            r->SetStorageSize(meta->ColStorageSize(r));
            m_quiet = false;
        }
}

// ---- the index search

IVNTDetailData *TfrmTabelle::FindIndexByCol(IVNTDetailData *column, bool restart)
{
    // A search that can be continued: with restart it begins at the first index, without it behind
    // the last hit. For a column in the first and third index, the calls give the first, then the
    // third, then null. The cursor is shared, and SetNodeImage restarts it for each column, so do
    // not refresh column images in the middle of a search.
    if (restart)
        m_indexCursor = 0;
    const int count = m_indexes ? m_indexes->ChildCount() : 0;
    for (; m_indexCursor < count; ++m_indexCursor) {
        IVNTDetailData *index = RecordOf(m_indexes->Child(m_indexCursor));
        for (int i = 0; index && i < index->GetChildCount(); ++i) {
            Ref<IVNTDetailData> entry = index->GetChilds(i);
            // Compares the record objects, not names, so a renamed column is still found in its
            // indexes.
            if (entry && entry->GetDependingOn().get() == column) {
                // Moved on before returning, or the next call would find the same index again.
                ++m_indexCursor;
                return index;
            }
        }
    }
    return nullptr;
}

// Asks the meta interface about each index record and takes the first primary one. Null means that
// there is none, or that there is no connection to ask.
TVNTTreeNode *TfrmTabelle::FindPIndex()
{
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    for (TVNTTreeNode *n : ChildrenOf(m_indexes))
        if (meta && meta->IsIndexPrimary(RecordOf(n)))
            return n;
    return nullptr;
}

// Compares the caption exactly, upper and lower case included, and returns the first match.
TVNTTreeNode *TfrmTabelle::FindFeld(const std::string &name)
{
    for (TVNTTreeNode *n : ChildrenOf(m_columns))
        if (TCustomNodeInfo *info = vnt::GetNodeInfo(n); info && info->Caption() == name)
            return n;
    return nullptr;
}

TVNTTreeNode *TfrmTabelle::FindIndex(IVNTDetailData *record)
{
    for (TVNTTreeNode *n : ChildrenOf(m_indexes))
        if (RecordOf(n) == record)
            return n;
    return nullptr;
}

// ---- images

void TfrmTabelle::SetNodeImage(TVNTTreeNode *node, TVNTTreeModel *)
{
    TCustomNodeInfo *info = vnt::GetNodeInfo(node);
    if (!info)
        return;
    const std::string type = info->ObjType;
    const bool deleted = MarkedDeleted(node);
    // For an index, the deleted picture goes before the primary one. For a column, being part of
    // an index goes before deleted.
    int image = -1;
    if (type == "T")
        image = imgTable;
    else if (type == "I")
        image = imgIndexFolder;
    else if (type == "F")
        image = imgColumnFolder;
    else if (type == "C")
        image = imgConstraintFolder;
    else if (type == "X") {
        Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
        image = deleted ? imgIndexDeleted : meta && meta->IsIndexPrimary(info->Data.get()) ? imgPrimary : imgIndex;
    } else if (type == "E")
        image = FindIndexByCol(info->Data.get(), true) ? imgIndex : deleted ? imgColumnDeleted : imgColumn;
    else if (type == "O")
        image = deleted ? imgConstraintDeleted : imgConstraint;
    // A node of an unknown type leaves image at -1 and keeps the picture it has.
    if (image >= 0)
        info->SetImage(image);
}

void TfrmTabelle::RefreshImage(TVNTTreeNode *node)
{
    SetNodeImage(node, vstModel);
}

// A column's picture depends on the indexes that use it, so it must be renewed when an index
// changes and not only when the column does.
void TfrmTabelle::RefreshColumnImages()
{
    for (TVNTTreeNode *n : ChildrenOf(m_columns))
        RefreshImage(n);
}

// ---- enabling

void TfrmTabelle::SetDataChanged(bool value)
{
    // The base class goes first: FDataChanged is read below and must hold the new value by then,
    // and the save action is narrowed after the base has dealt with it.
    TfrmVLVTree::SetDataChanged(value);
    // A form saved into the tree is still in edit mode: the table is sent only
    // after "Zurück", so that the reload that follows finds no form holding a record.
    const bool detailOpen = LockedDetail() != nullptr;
    actSQL->setEnabled(FDataChanged && (FTreeOptions & toEditMode) && !detailOpen);
    if (detailOpen)
        actSpeichern->setEnabled(false);
}

// Returns the first form in edit mode, in the fixed order of the list. Null means that no form is
// being edited, which is the condition for sending the table.
TfrmVLObi *TfrmTabelle::LockedDetail() const
{
    for (TfrmVLObi *form : std::initializer_list<TfrmVLObi *>{frmTabelle, frmFeld, frmIndex, frmConstr})
        if (form && form->Locked())
            return form;
    return nullptr;
}

bool TfrmTabelle::LeaveEditMode()
{
    TfrmVLObi *form = LockedDetail();
    if (!form)
        return true;
    // The question names its way out: "Zurück" leaves the form's edit mode (which
    // asks about an unsaved change itself), "Abbrechen" stays.
    QMessageBox box(this);
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(windowTitle());
    box.setText(LocTxt(1900));
    QPushButton *back = box.addButton(LocTxt(1010), QMessageBox::AcceptRole);
    box.addButton(LocTxt(1002), QMessageBox::RejectRole);
    box.setDefaultButton(back);
    Prompter().ExecDialog(box);
    // Only the button that leads back counts as consent. Closing the box with Escape is treated
    // like staying.
    if (box.clickedButton() != back)
        return false;
    form->actZurueck->trigger();
    // The form may stay in edit mode, for example when the user keeps an unsaved change, so its
    // lock gives the answer and not the trigger.
    return !form->Locked();
}

bool TfrmTabelle::CanLeave()
{
    // The send loop lets other events run while it still uses this window's members, so the window
    // must not close until it has ended.
    if (m_sending)
        return false;
    // The open detail form is dealt with before the base class is asked, because leaving it can
    // still alter whether the window counts as changed.
    if (LockedDetail() && !LeaveEditMode())
        return false;
    return TfrmVLVTree::CanLeave() && vst->isEnabled();
}

// Enabling the form again must not leave actions on that the focused node does not allow, so the
// permissions are worked out anew.
void TfrmTabelle::EnableForm()
{
    TfrmVLVTree::EnableForm();
    SetPermission();
}

void TfrmTabelle::SetPermission()
{
    TVNTTreeNode *focused = FocusedNode();
    if (!(FTreeOptions & toEditMode) || !focused)
        return;
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    // Asked for each time, as the answer is worked out from the table's record and that changes
    // while it is edited.
    m_options = meta ? meta->GetTabEditOptions(TableRecord()) : 0;
    const bool editing = (FTreeOptions & toMaySave) && (FTreeOptions & toEditMode);
    for (QMenu *m : {miTabelle, miFelder, miIndexe, miConstraints})
        m->menuAction()->setEnabled(true);
    actSetSerial->setEnabled(m_options & teSerial);
    actCalcExtent->setEnabled(m_columns->ChildCount() > 0 && (m_options & teExtents));
    // Everything is switched off first, so the branches below only need to name what the focused
    // node allows.
    for (QAction *a : {actFeldAnlegen, actFeldLoeschen, actIndexAnlegen, actIndexLoeschen, actPrimaryKey,
                       actAddConstr, actDelConstr, actAendern})
        a->setEnabled(false);
    const int level = Level(focused);
    const std::string type = TypeOf(focused);
    auto allow = [&](QAction *a, int bit) { a->setEnabled(editing && (m_options & bit)); };
    // A folder offers only adding; deleting needs a node of level 2. With an index focused,
    // indexes can be added and deleted if the option bits permit, while the primary key action
    // stays off because it needs a column.
    if (level == 0) {
        actAendern->setEnabled(editing);
    } else if (level == 1) {
        if (type == "C")
            allow(actAddConstr, teAddConstraint);
        else if (type == "F")
            allow(actFeldAnlegen, teAddColumn);
        else if (type == "I")
            allow(actIndexAnlegen, teAddIndex);
    } else if (level == 2) {
        if (type == "E") {
            allow(actFeldAnlegen, teAddColumn);
            allow(actFeldLoeschen, teDeleteColumn);
            allow(actPrimaryKey, tePrimaryKey);
        } else if (type == "O") {
            allow(actAddConstr, teAddConstraint);
            allow(actDelConstr, teDeleteConstraint);
        } else if (type == "X") {
            allow(actIndexAnlegen, teAddIndex);
            allow(actIndexLoeschen, teDeleteIndex);
        }
        actAendern->setEnabled(editing);
    }
    TfrmVLVTree::SetPermission();
    // Comes after the base class, so that an open form has the last word. The same rule stands in
    // SetDataChanged, and the two must stay in step.
    if (LockedDetail()) {
        actSpeichern->setEnabled(false);
        actSQL->setEnabled(false);
    }
}

// ---- tree events

void TfrmTabelle::TreeChange(TVNTTreeNode *node)
{
    const bool drag = (m_options & teReorder) && node && Level(node) == 2 && TypeOf(node) == "E" &&
                      (FTreeOptions & toEditMode);
    // The flag is set for this node before the base class handles the change, and removed again as
    // soon as something other than a movable column has the focus.
    if (drag)
        FTreeOptions |= toDrag;
    else
        FTreeOptions &= static_cast<std::uint8_t>(~toDrag);
    TfrmVLVTree::TreeChange(node);
}

void TfrmTabelle::DragAllowed(TVNTTreeNode *node, bool &allowed)
{
    allowed = node && Level(node) == 2 && TypeOf(node) == "E" && (m_options & teReorder);
}

// Both ends must be columns, so a drag can alter the order within the column folder but cannot
// carry a column out of it.
void TfrmTabelle::AcceptDragTarget(TVNTTreeNode *target, TVNTTreeNode *dragged, bool &accept)
{
    accept = target && dragged && (m_options & teReorder) && Level(target) == 2 && Level(dragged) == 2 &&
             TypeOf(target) == "E" && TypeOf(dragged) == "E";
}

// ---- detail forms

void TfrmTabelle::HideDetails()
{
    for (TfrmVLObi *form : std::initializer_list<TfrmVLObi *>{frmTabelle, frmFeld, frmIndex, frmConstr})
        if (form)
            form->Clear();
}

void TfrmTabelle::ShowChild()
{
    // All forms are cleared first. A focused folder matches none of the branches below, so no
    // detail is shown for it.
    HideDetails();
    TVNTTreeNode *node = FocusedNode();
    const std::string type = TypeOf(node);
    if (type == "E")
        ShowDetail(frmFeld, node);
    else if (type == "O")
        ShowDetail(frmConstr, node);
    else if (type == "T")
        ShowDetail(frmTabelle, node);
    else if (type == "X")
        ShowDetail(frmIndex, node);
}

void TfrmTabelle::ShowDetail(TfrmVLObi *form, TVNTTreeNode *node)
{
    TCustomNodeInfo *info = vnt::GetNodeInfo(node);
    // A form in edit mode is left as it is, since showing another record would replace the copy
    // the user is working on.
    if (!form || !info || form->Locked())
        return;
    form->SetConn(FConn);
    form->Obi->SetIdentifier(-1);
    form->Id_List().Clear();
    // The record shown before goes through the release routine: its node may have
    // left the tree meanwhile (a deleted index, sent), and dropped plainly it would
    // keep itself alive through its children.
    if (form->FDataIntf.get() != info->Data.get()) {
        ReleaseDetail(form->FDataIntf);
        form->FDataIntf = info->Data;
    }
    // The cast relies on the other three forms being derived from TfrmTabDetailBase; the table
    // form is kept out of it. A form of a new kind passed in here must meet the same condition.
    if (form != frmTabelle)
        static_cast<TfrmTabDetailBase *>(form)->ObjKey = QualifiedName();
    form->Id_List().Add(info->Caption().empty() ? std::string("?") : info->Caption());
    const char state = info->Data ? info->Data->GetZustand() : vdzLoaded;
    const bool editable = (FTreeOptions & toEditMode) && !MarkedDeleted(node) && state != vdzDelete;
    // The tag tells the form its mode: 0 is read only, 1 edits an object the server has, 2 edits a
    // new one. A column in state vdzConfirmed opened in edit mode gets 2, and one marked as
    // deleted gets 0.
    form->Tag = editable ? (IsNewState(state) ? 2 : 1) : 0;
    form->actSpeichern->setVisible(editable);
    form->actZurueck->setVisible(form->Tag != 0);
    // Showing a widget that is already visible does nothing. Hiding it first makes the form go
    // through its show handling for the new record.
    form->hide();
    form->show();
    // A freshly shown copy has no changes of the user's, whatever settled while it loaded.
    if (!form->Locked() && form->DataChanged())
        form->SetDataChanged(false);
    form->update();
}

void TfrmTabelle::CheckSelected(TVLFormBehaviour *detail)
{
    // Without a focused node the focus goes to the folder that belongs to the form, with the index
    // folder as the last choice, so that the steps below have a selection.
    if (!FocusedNode()) {
        TVNTTreeNode *node = detail == frmTabelle  ? m_tableNode
                             : detail == frmConstr ? m_constraints
                             : detail == frmFeld   ? m_columns
                                                   : m_indexes;
        FocusNode(node);
    }
    if (TVNTTreeNode *f = FocusedNode())
        SetSelection(f, true);
    if (detail == frmIndex)
        RefreshColumnImages();
    if (Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr) {
        meta->CheckTreeConsistency(vstModel, m_columns);
        // Nodes the engine added take the editor's pictures and events.
        for (TVNTTreeNode *n : ChildrenOf(m_indexes)) {
            RefreshImage(n);
            // A record without a handler is one the editor has not seen yet. The test keeps the
            // others from being hooked a second time.
            if (IVNTDetailData *r = RecordOf(n); r && !r->GetOnChange())
                HookRecord(r, 'X');
        }
    }
}

void TfrmTabelle::DetDelData(TVLObiBehaviour *, IVNTDetailData *record)
{
    if (!record)
        return;
    // The record's kind picks the folder to search. An unknown kind gives a null folder and thus
    // an empty list, so nothing is deleted.
    const std::string kind = record->GetName0();
    TVNTTreeNode *folder = kind == kind::Index        ? m_indexes
                           : kind == kind::Feld       ? m_columns
                           : kind == kind::Constraint ? m_constraints
                                                      : nullptr;
    for (TVNTTreeNode *n : ChildrenOf(folder))
        if (RecordOf(n) == record) {
            // The node is deleted with the tree events held back, and the focus then goes to the
            // folder, as the node that had it may be the one just removed.
            SaveEvents();
            vstModel->DeleteNode(n);
            RestoreEvents();
            FocusNode(folder);
            break;
        }
}

void TfrmTabelle::DetEdit(TVLFormBehaviour *sender)
{
    // Only entering edit mode counts: a value settling while a form loads is no edit.
    if (sender && !sender->Locked())
        return;
    // The first notice of an edit counts: the form sends one for each change in it.
    if (!m_changedBeforeEdit)
        m_changedBeforeEdit = m_changedBeforeNew ? *m_changedBeforeNew : FDataChanged;
    // A value held here goes before the current FDataChanged and serves one edit only, so it is
    // cleared as soon as it has been used.
    m_changedBeforeNew.reset();
    // The state before the edit is noted above, ahead of this call, because the base class may
    // mark the window as changed.
    TfrmVLVTree::DetEdit(sender);
    // The window can still be closed: closing asks to leave the form's edit mode.
    actBeenden->setEnabled(true);
    FreeCalc();
}

// With the remembered state gone, a later DetZur has nothing to undo and leaves the change mark
// standing.
void TfrmTabelle::DetSaved(TVLFormBehaviour *sender)
{
    // The edit is in the tree now: it stays a change of the window.
    m_changedBeforeEdit.reset();
    TfrmVLVTree::DetSaved(sender);
}

void TfrmTabelle::DetZur(TVLFormBehaviour *sender)
{
    // Left without a save, the edit is undone, and with it the change it made.
    if (m_changedBeforeEdit) {
        const bool before = *m_changedBeforeEdit;
        m_changedBeforeEdit.reset();
        // The mark is taken back only if the window was unchanged before the edit. If a column was
        // saved into the tree earlier and an index edit is now dropped, the window still counts as
        // changed.
        if (!before)
            SetDataChanged(false);
    }
    TfrmVLVTree::DetZur(sender);
}

// ---- positions and script

bool TfrmTabelle::StrukturDatenPruefen()
{
    IVNTDetailData *table = TableRecord();
    // A table that was never confirmed has nothing to send, so its columns need no positions yet.
    if (table && table->GetZustand() == vdzNew)
        return true;
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    if (!meta)
        return true;
    m_quiet = true;
    // Columns are numbered from 1 in tree order, so a dragged column gets the position where it
    // now stands. A node without a record still uses up its number: if the second of three has
    // none, the others get 1 and 3.
    int position = 0;
    for (TVNTTreeNode *n : ChildrenOf(m_columns))
        if (IVNTDetailData *r = RecordOf(n))
            meta->SetFieldPos(r, ++position);
        else
            ++position;
    m_quiet = false;
    return true;
}

// For callers that need only the text: the reason for a refusal is dropped, and empty text stands
// for failure. Use BuildScript where the reason has to be shown.
std::string TfrmTabelle::CreateScript()
{
    std::string script, refusal;
    return BuildScript(script, refusal) ? script : std::string();
}

// On success the script is filled and the refusal empty. When the engine declines, the refusal
// says why; without a meta interface both stay empty.
bool TfrmTabelle::BuildScript(std::string &script, std::string &refusal)
{
    script.clear();
    refusal.clear();
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    if (!meta)
        return false;
    TStringList lines;
    const int rc = meta->CreateDetailScript(kind::Tabelle, m_tableNode, m_columns, m_indexes, lines, m_serial, nullptr);
    if (rc != 0) {
        // The engine says why it writes no script; the change stays in the tree.
        FConn->GetCmdInfo(refusal);
        refusal = TrimEx(refusal);
        // If the engine gives no words, its result code is put into a text. StrukturDatenSpeichern
        // recognises a refusal by this text and not by the return value, so it must not stay
        // empty.
        if (refusal.empty())
            refusal = FillText(ProgramText(61802), std::to_string(rc));
        return false;
    }
    script = lines.Text();
    return true;
}

namespace {

// The script just built is done with: the engine drops what it kept on disk to
// put the table back after a crash.
void SettleScript(IVNTConnection *conn)
{
    if (Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : nullptr)
        meta->SettleChangeScript(kind::Tabelle);
}

} // namespace

void TfrmTabelle::GetSQL(QString &text)
{
    text.clear();
    IVNTDetailData *table = TableRecord();
    // The text stays empty for a table that was never confirmed. The positions are set before the
    // script is built, so that a new column order shows in it.
    if (!table || table->GetZustand() == vdzNew || !StrukturDatenPruefen())
        return;
    std::string script, refusal;
    if (!UseDatabase() || !BuildScript(script, refusal)) {
        // An empty refusal usually means that the database could not be selected. The connection's
        // own error is tried first, then a general text with the database name.
        if (refusal.empty())
            FConn->GetErrorText(refusal);
        if (TrimEx(refusal).empty())
            refusal = FillText(ProgramText(69447), m_database);
        AddMessage(Q(refusal));
        ShowMessage(Q(refusal), TMsgDlgType::mtError, mbOK, mbOK);
        return;
    }
    // Only shown: nothing of it is sent.
    SettleScript(FConn.get());
    text = Q(script);
}

namespace {

// The script's statements, empty ones left out; false when it cannot be parsed.
bool SplitScript(TScriptParser *parser, const std::string &script, std::vector<std::string> &statements)
{
    if (!parser)
        return false;
    // The parser belongs to the connection and is used again by later calls, so it is emptied
    // before and after; the statements are copied out in between.
    parser->Clear();
    const bool parsed = parser->ParseScript(std::string_view(script), 0, nullptr, 0);
    for (int i = 0; parsed && i < parser->GetScriptCount(); ++i) {
        std::string text;
        parser->GetScripts(i, text);
        // Only the test uses trimmed text. The statement is kept as written, because a repeated
        // send recognises statements already run by their exact text.
        if (!TrimEx(text).empty())
            statements.push_back(text);
    }
    parser->Clear();
    return parsed;
}

// The send of a table's change statements, from the first to the last: the
// engine's session refuses a statement that would cut stored values, and is its
// own again at the end (or when the send is left any other way).
class TChangeSend {
public:
    explicit TChangeSend(IVNTConnection *conn) : m_meta(conn ? conn->GetMeta() : nullptr) {}
    ~TChangeSend() { End(); }
    TChangeSend(const TChangeSend &) = delete;
    TChangeSend &operator=(const TChangeSend &) = delete;
    // Without a meta interface there is nothing to prepare and the send may go on. Otherwise the
    // span received here keeps the session in its special state until it is destroyed.
    bool Begin() { return !m_meta || m_meta->BeginChangeSend(kind::Tabelle, m_span) == 0; }
    void End() { m_span.reset(); }

private:
    Ref<IVNTConnectionMeta> m_meta;
    // Declared after m_meta and therefore destroyed before it, so the interface is still there
    // when the span gives the session back.
    std::unique_ptr<TVNTSessionSpan> m_span;
};

// One statement of the editor's own. Where the session commits nothing by
// itself (a MODE ANSI database), a statement that succeeds is committed at once,
// as a logged database holds it: a later failure, another database or the
// session's end leaves it standing. A failed one is rolled back alone.
class TOwnStatement {
public:
    TOwnStatement(IVNTConnection *conn, bool commit) : m_conn(conn)
    {
        // Without commit the object does nothing: m_open stays false, and End passes the result
        // through.
        if (!commit || !m_conn)
            return;
        int level = 0;
        m_open = m_conn->TxStart(level) == 0;
        if (!m_open)
            m_conn->TxRollback(); // the level counts as open whatever the engine answered
    }
    // A failed statement is rolled back here, once its error was read.
    ~TOwnStatement()
    {
        // Still open here means that End did not get to the commit, because the statement failed
        // or the scope was left early.
        if (m_open)
            m_conn->TxRollback();
    }
    TOwnStatement(const TOwnStatement &) = delete;
    TOwnStatement &operator=(const TOwnStatement &) = delete;
    // The statement's result; a commit that fails makes it a failure.
    int End(int rc)
    {
        if (!m_open || rc != 0)
            return rc;
        // Cleared before the commit, so the destructor does not roll back a level for which the
        // commit has already been tried.
        m_open = false;
        return m_conn->TxCommit();
    }

private:
    IVNTConnection *m_conn;
    bool m_open = false;
};

// A script that is one transaction of its own: it ends with COMMIT WORK.
bool CommitsItself(const std::vector<std::string> &statements)
{
    // Only the last statement is looked at, without regard to case. "commit work ;" loses its
    // semicolon and the blank before it and then matches.
    std::string last = statements.empty() ? std::string() : TrimEx(statements.back());
    if (!last.empty() && last.back() == ';')
        last = TrimEx(last.substr(0, last.size() - 1));
    return !last.empty() && SameTextA(last, "COMMIT WORK");
}

} // namespace

bool TfrmTabelle::OfferRevert()
{
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    if (!meta || m_applied.empty())
        return false;
    TStringList lines;
    // No offer is made when the engine cannot write a script for the statements that ran, or when
    // the script is empty.
    if (meta->CreateRevertScript(kind::Tabelle, m_applied, lines) != 0 || TrimEx(lines.Text()).empty())
        return false;
    const std::string script = lines.Text();
    // What is shown goes through RedactSql; what is sent below is the script as the engine wrote
    // it.
    const QString question =
        UiText(69448)
            .arg(Q(RedactSql(TrimEx(script))));
    if (ShowMessage(question, TMsgDlgType::mtConfirmation, mbYes | mbNo, mbYes) != mrYes)
        return false;
    std::vector<std::string> statements;
    SplitScript(FConn->GetScriptParser(), script, statements);
    std::string error, failed;
    QString ran;
    // A script that could not be parsed leaves the list empty. That counts as a failure here and
    // must not pass as a revert with nothing to do.
    bool ok = !statements.empty() && UseDatabase();
    // A script that ends with its own COMMIT WORK must stay one transaction, so its statements are
    // not committed singly.
    const bool commitEach = !CommitsItself(statements) && !FConn->GetAutocommit();
    for (const std::string &stmt : statements) {
        if (!ok)
            break;
        TData rows;
        TStringList info;
        TOwnStatement own(FConn.get(), commitEach);
        // The statement runs first and its result goes through End, so a failed commit ends up in
        // the same branch as a failed statement.
        if (const int rc = own.End(FConn->SelectResult(stmt, rows, info)); rc != 0) {
            FConn->GetErrorText(error);
            if (TrimEx(error).empty())
                error = FillText(ProgramText(61802), std::to_string(rc));
            failed = stmt;
            ok = false;
        } else {
            // Collected so that a revert that stops halfway can say which of its statements did
            // run.
            ran += QStringLiteral("\r\n  ") + Q(RedactSql(stmt));
        }
    }
    if (!ok) {
        QString text = UiText(69449).arg(Q(RedactSql(failed)), Q(TrimEx(error)));
        if (!ran.isEmpty())
            text += UiText(69450) + ran;
        AddMessage(text);
        ShowMessage(text, TMsgDlgType::mtError, mbOK, mbOK);
        return false;
    }
    // The server took every statement: nothing of the failed send is left to skip.
    m_applied.clear();
    SettleScript(FConn.get());
    AddMessage(UiText(69451));
    return true;
}

bool TfrmTabelle::StrukturDatenSpeichern()
{
    IVNTDetailData *table = TableRecord();
    if (!table || table->GetZustand() == vdzNew)
        return true; // a new table never confirmed: nothing to send
    if (!FConn)
        return false;
    // Taken before the send: afterwards each record is set to vdzLoaded, and a table just made
    // could no longer be told from one that was altered.
    const std::string made =
        table->GetZustand() == vdzConfirmed ? TrimEx(table->GetValueByName(table->GetNameField())) : std::string();
    // The engine reads what it needs of the table from the database it is in.
    std::string script, refusal;
    if (!UseDatabase()) {
        FConn->GetErrorText(refusal);
        refusal = TrimEx(refusal).empty() ? FillText(ProgramText(69447), m_database) : refusal;
    } else {
        BuildScript(script, refusal);
    }
    if (!refusal.empty()) {
        AddMessage(Q(refusal));
        ShowMessage(Q(refusal), TMsgDlgType::mtError, mbOK, mbOK);
        return false;
    }
    m_cancel = false;
    std::vector<std::string> statements;
    // Returns before the progress window opens and the form is disabled, so there is nothing to
    // undo on this path.
    if (!SplitScript(FConn->GetScriptParser(), script, statements))
        return false;

    // From here until EnableForm the window is in its sending state. There is no return in
    // between, so that closing the progress window and freeing the form happen after success and
    // failure alike.
    InfoShow(this, LocTxt(26021));
    DisableForm();
    m_sending = true;
    FTreeOptions &= static_cast<std::uint8_t>(~toFollowFocus);
    QPointer<QWidget> self(this);
    FConn->BreakCallBack(100, reinterpret_cast<std::intptr_t>(this), [this](std::intptr_t) {
        // The watcher thread: only the flag and the interrupt.
        if (m_cancel.load())
            FConn->BreakSQL();
    });
    // What an earlier failed send already ran is not run again.
    std::multiset<std::string> done(m_applied.begin(), m_applied.end());
    // Kept apart from m_applied while the send runs, because a rollback of the whole script takes
    // back only what this send did.
    std::vector<std::string> appliedNow;
    std::string error, failed;
    int failedAt = 0;
    TChangeSend send(FConn.get());
    // An empty script needs no change send and passes as a success, after which the tree is reset
    // like after any other send.
    bool ok = UseDatabase() && (statements.empty() || send.Begin());
    if (!ok)
        FConn->GetErrorText(error);
    const bool ownTransaction = CommitsItself(statements);
    // Single commits are needed only when neither the script nor the session commits. Inside a
    // script with its own transaction they would break it into pieces.
    const bool commitEach = !ownTransaction && !FConn->GetAutocommit();
    const int n = static_cast<int>(statements.size());
    for (int i = 0; ok && i < n; ++i) {
        const std::string &stmt = statements[static_cast<std::size_t>(i)];
        // Three statements show 33, 66 and 100 percent. The wider type keeps the product from
        // overflowing.
        InfoAktPos(static_cast<unsigned char>(static_cast<long long>(i + 1) * 100 / n));
        InfoText(LocTxt(26021) + QStringLiteral("\r\n%1/%2").arg(i + 1).arg(n));
        if (auto it = done.find(stmt); it != done.end()) {
            // Each match uses up one entry. If a statement ran once before and the script has it
            // twice, the first is skipped and the second is sent.
            done.erase(it);
            continue;
        }
        TData rows;
        TStringList info;
        // The progress window lets other windows run between statements, and the
        // connection is shared: each statement goes to this table's database.
        const bool inDatabase = UseDatabase();
        // Lives until the end of this pass, so the error text is read below before its destructor
        // rolls back. No transaction is opened when the database could not be selected, as nothing
        // runs then.
        TOwnStatement own(FConn.get(), commitEach && inDatabase);
        int rc = inDatabase ? FConn->SelectResult(stmt, rows, info) : -1;
        // A result of 0 is not the last word: if the answer has a second row, its first cell holds
        // a status code, and CheckStatus decides whether the statement failed.
        if (rc == 0 && rows.size() > 1 && !rows[1].empty()) {
            const int code = StatusCode(rows[1][0]);
            rc = FConn->CheckStatus(code);
        }
        // Comes after the status check, so that a statement which reported a failure in its answer
        // is not committed.
        rc = own.End(rc);
        if (rc != 0) {
            FConn->GetErrorText(error);
            // The reason is sought in three places: the connection's error text, then the command
            // information, and last the bare result code.
            if (error.empty())
                FConn->GetCmdInfo(error);
            error = TrimEx(error);
            if (error.empty())
                error = FillText(ProgramText(61802), std::to_string(rc));
            failed = stmt;
            failedAt = i + 1;
            ok = false;
            break;
        }
        appliedNow.push_back(stmt);
    }
    // Ended here and not left to the destructor, so that the session is its own again before the
    // rollback, the messages and a possible revert.
    send.End();
    // Stops the watcher first, so that a late cancel cannot interrupt the rollback below.
    FConn->BreakCallBack(-1, 0, nullptr);
    // A script that is one transaction (a rebuild in a logged database: it
    // commits as its last statement) and stopped is rolled back whole: nothing
    // of it stays to be put back.
    bool rolledBack = false;
    if (!ok && !appliedNow.empty() && ownTransaction) {
        TData rows;
        TStringList info;
        // Only a rollback the server took leaves nothing to put back.
        if (FConn->SelectResult("ROLLBACK WORK", rows, info) == 0) {
            appliedNow.clear();
            rolledBack = true;
        }
    }
    QString text;
    if (!ok) {
        // Appended, so that the statements of several failed sends stay in the order in which they
        // ran. The next send and the revert script both work from this list.
        m_applied.insert(m_applied.end(), appliedNow.begin(), appliedNow.end());
        // Statements are counted from 1. A 0 means that the send failed before the first one, so
        // there is no statement to name.
        if (failedAt > 0)
            text = UiText(69452)
                       .arg(failedAt)
                       .arg(n)
                       .arg(Q(RedactSql(failed)), Q(error));
        else
            text = Q(error);
        if (rolledBack) {
            text += UiText(69453);
        } else if (m_applied.empty()) {
            text += UiText(69454);
            // Nothing is left to put back, so what the engine kept for that purpose can go. In the
            // other branch it stays, since a revert may still need it.
            SettleScript(FConn.get());
        } else {
            text += UiText(69455).arg(m_applied.size());
            for (const std::string &a : m_applied)
                text += QStringLiteral("\r\n  ") + Q(RedactSql(a));
            // What the script dropped and no put-back brings back is named with its statements.
            if (Ref<IVNTConnectionMeta> meta = FConn->GetMeta())
                if (const std::string missing = meta->NotMadeAgain(kind::Tabelle, m_applied); !missing.empty())
                    text += QStringLiteral("\r\n") + Q(missing);
        }
        AddMessage(text);
        if (!actShowMessage->isChecked()) {
            // Setting the check mark does not emit triggered, so the handler is called by hand to
            // open the messages.
            actShowMessage->setChecked(true);
            actShowMessageExecute();
        }
    }
    InfoClose();
    m_sending = false;
    EnableForm();
    FTreeOptions |= toFollowFocus;
    if (!ok) {
        if (self) {
            ShowMessage(text, TMsgDlgType::mtError, mbOK, mbOK);
            OfferRevert();
        }
        // The save counts as failed whether or not the user had the statements reverted, and the
        // changes stay in the tree for another try.
        return false;
    }

    // The server took everything: the tree is what the server has now.
    m_applied.clear();
    SettleScript(FConn.get());
    SaveEvents();
    // Deleted nodes leave the tree only now that the server has dropped the objects. Both the
    // node's mark and the record's state must say so.
    for (TVNTTreeNode *folder : {m_columns, m_constraints, m_indexes})
        for (TVNTTreeNode *node : ChildrenOf(folder))
            if (MarkedDeleted(node) && RecordOf(node) && RecordOf(node)->GetZustand() == vdzDelete)
                vstModel->DeleteNode(node);
    // Resetting the records must not look like edits, which would mark the window as changed
    // again.
    m_quiet = true;
    for (TVNTQtTreeNode *node : vstModel->AllNodes()) {
        TCustomNodeInfo *info = vnt::GetNodeInfo(node);
        if (!info || !info->Data)
            continue;
        info->Data->SetZustand(vdzLoaded);
        info->Data->NotModified();
        info->SetSTATUS("I");
        // The children of a record, such as the columns listed in an index, carry states of their
        // own. Left as they were, they would count as changed in the next script.
        for (int i = 0; i < info->Data->GetChildCount(); ++i)
            if (Ref<IVNTDetailData> child = info->Data->GetChilds(i)) {
                child->SetZustand(vdzLoaded);
                child->NotModified();
            }
    }
    m_quiet = false;
    RestoreEvents();
    // The focus may have been on a node that was just deleted.
    if (!FocusedNode())
        FocusNode(m_tableNode);
    // This value is handed to each script that is built. It has been sent now, so the next script
    // must not carry it again.
    m_serial = 0;
    ShowChild();
    // The name was filled only for a confirmed new table and tells the two events apart:
    // OnTableMade for a table that now exists, OnTableSent for one that was altered.
    if (!made.empty() && OnTableMade)
        OnTableMade(made);
    else if (made.empty() && OnTableSent)
        OnTableSent(TableName(), QualifiedName());
    return true;
}

} // namespace vnt
