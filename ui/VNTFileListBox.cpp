/*
 * Shows one folder's entries as a painted five-column list and turns mouse, keyboard and header
 * input into calls on the pane's callbacks. The entry vector m_items is the single store: the
 * model reads rows straight from it, the delegate paints from it, and marks are a flag in each
 * record, while the focused entry is the view's current index. A click or key goes from the list
 * box to the pane, which changes marks or order itself but passes opening, renaming and drive
 * changes to std::function members that may be unset. Resetting the model loses the focused entry,
 * so code that reorders or refills the list has to note the focused name first and look it up
 * again afterwards.
 */
#include "ui/VNTFileListBox.h"

#include "ui/VNTDirList.h"
#include "ui/VNTFormatSettings.h"
#include "ui/VNTPrompter.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace vnt {

// Indexed by header section. InitLanguage copies these into the header, so a changed title shows
// only after that call.
QString TFileList::ColumnTitles[5] = {"Name", "Erw.", "Größe", "Datum", "Attr."};

namespace {

// Starting widths in pixels, in the same section order as ColumnTitles.
const int kSectionWidths[5] = {105, 40, 65, 50, 35};

int compareNoCase(const QString &a, const QString &b)
{
    return QString::compare(a, b, Qt::CaseInsensitive);
}

QString baseName(const QString &name)
{
    // A dot at position 0 belongs to the name, so ".profile" stays whole, while "a.tar.gz" gives
    // "a.tar".
    const int dot = name.lastIndexOf('.');
    if (dot <= 0) return name;
    return name.left(dot);
}

QString extensionOf(const QString &name)
{
    // No extension for ".profile"-style names unless they hold a further dot.
    if (name.startsWith('.') && name.count('.') < 2) return {};
    // A trailing dot gives an empty extension ("notes." yields ""), which DisplayName relies on to
    // keep that dot visible in the name column.
    const int dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot + 1);
}

} // namespace

int ExecuteFile(const QString &fileName)
{
    if (!QFileInfo::exists(fileName)) return -1;
    // An exception from the prompter ends as -1, the same result as for a missing file.
    try {
        return Prompter().OpenUrl(QUrl::fromLocalFile(fileName).toString()) ? 42 : 31;
    } catch (...) {
        return -1;
    }
}

// One call removes one folder and leaves a "..." marker in its place: "/a/b/c/" gives "/.../b/c/",
// and the next call gives "/.../c/". When no separator is left the result is empty apart from a
// leading slash, so repeated calls come to an end.
QString CutFirstDirectory(QString s)
{
    if (s == "\\" || s == "/") return {};
    // Stays null unless the path is rooted. The root slash is set aside so that the search below
    // finds the separator after the first folder, and it is put back at the end.
    QChar lead;
    if (s.startsWith('\\') || s.startsWith('/')) {
        lead = s[0];
        s.remove(0, 1);
    }
    // The marker of an earlier cut is four characters long with its separator. It goes first,
    // otherwise the next cut would replace the marker with itself and the path would never get
    // shorter.
    if (s.startsWith('.')) s.remove(0, 4);
    int p = s.indexOf('\\');
    if (p >= 0) {
        s = "...\\" + s.mid(p + 1);
    } else if ((p = s.indexOf('/')) >= 0) {
        s = ".../" + s.mid(p + 1);
    } else {
        s.clear();
    }
    if (!lead.isNull()) s.prepend(lead);
    return s;
}

QString MinimizeName(const QString &name, const QFontMetrics &fm, int width)
{
    // A colon counts as a separator too, so "C:x.txt" splits into "C:" and "x.txt".
    const int sep = std::max(name.lastIndexOf('\\'), std::max(name.lastIndexOf('/'), name.lastIndexOf(':')));
    QString dir = name.left(sep + 1);
    const QString file = name.mid(sep + 1);
    QString drive;
    if (dir.size() >= 2 && dir[1] == ':') {
        drive = dir.left(2);
        dir.remove(0, 2);
    }
    auto text = [&] { return drive + dir + file; };
    // Each round shortens the directory or drops the drive, so the loop ends once the text fits or
    // only the file name is left. That name is returned even when it is wider than the limit.
    while (fm.horizontalAdvance(text()) > width && (!dir.isEmpty() || !drive.isEmpty())) {
        // With only the marker left, the root slash and the drive go together. The bare "...\"
        // that remains is emptied by CutFirstDirectory in the next round.
        if (dir == "\\...\\") {
            dir = "...\\";
            drive.clear();
        } else if (dir == "/.../") {
            dir = ".../";
            drive.clear();
        } else if (dir.isEmpty()) {
            drive.clear();
        } else {
            dir = CutFirstDirectory(dir);
        }
    }
    return text();
}

// ---- model and painting ----

class TFileListModel : public QAbstractListModel {
public:
    explicit TFileListModel(TFileList *owner) : QAbstractListModel(owner), m_owner(owner) {}
    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : m_owner->Count();
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || role != Qt::DisplayRole) return {};
        return QString::fromStdString(m_owner->Items().at(static_cast<size_t>(index.row())).Name);
    }
    // Goes before the push into m_items and endAppend after it, because the view asks for the row
    // count as soon as the insertion ends.
    void beginAppend(int row) { beginInsertRows({}, row, row); }
    void endAppend() { endInsertRows(); }
    // Makes the view forget its rows, scroll state and current index, so no entry is focused
    // afterwards.
    void resetAll()
    {
        beginResetModel();
        endResetModel();
    }

private:
    TFileList *m_owner;
};

class TFileListDelegate : public QStyledItemDelegate {
public:
    explicit TFileListDelegate(TFileList *owner) : QStyledItemDelegate(owner), m_owner(owner) {}
    // Fixed row height of 16 pixels, matching the icon size used in paint. The list treats all
    // rows as equally high.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {100, 16}; }
    void paint(QPainter *p, const QStyleOptionViewItem &opt, const QModelIndex &index) const override
    {
        const int i = index.row();
        const TFindData &fd = m_owner->Items().at(static_cast<size_t>(i));
        const QRect r = opt.rect;
        p->save();
        p->fillRect(r, m_owner->BackgroundColor);
        const bool focused = m_owner->ItemIndex() == i;
        QColor text = m_owner->TextColor;
        // A mark outranks the cursor colour. CursorTextColor starts out as the palette's
        // WindowText, and while it still equals that the focused row keeps the normal TextColor.
        if (fd.Selected)
            text = m_owner->SelectColor;
        else if (focused && m_owner->CursorTextColor != QApplication::palette().color(QPalette::WindowText))
            text = m_owner->CursorTextColor;
        p->setPen(text);
        QFont f = opt.font;
        f.setBold(true);
        p->setFont(f);
        const QFontMetrics fm(f);
        const int y = r.bottom() - fm.height() - 1;
        const QHeaderView *h = m_owner->Header();
        // Column positions come from the header at paint time, so a resized section moves the text
        // at the next repaint without any stored layout.
        auto left = [&](int s) { return h->sectionViewportPosition(s); };
        // Draws one cell clipped to its column and the row. The inner save and restore keep the
        // clip from reaching the next cell, and a column narrower than its margin gets a box of
        // zero width instead of a negative one.
        auto draw = [&](int x, int clipRight, const QString &s, bool right = false) {
            const QRect box(x, y, std::max(0, clipRight - x), fm.height());
            p->save();
            p->setClipRect(box.intersected(r));
            p->drawText(box, (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop, s);
            p->restore();
        };
        // A negative IconIndex means no icon. The other values only switch it on, since the
        // picture depends on whether the entry is a folder.
        if (fd.IconIndex >= 0) {
            const QIcon icon = QApplication::style()->standardIcon(fd.IsDirectory() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
            icon.paint(p, QRect(r.left(), r.top(), 16, 16));
        }
        // The 21 pixels leave room for the 16 pixel icon, and 10 pixels separate the columns.
        // HintFor repeats these margins as 31 and must change together with them.
        draw(left(0) + 21, left(1) - 10, m_owner->DisplayName(i));
        if (i != 0) draw(left(1), left(2) - 10, m_owner->DisplayExtension(i));
        if (fd.IsDirectory())
            draw(left(2), left(3) - 10, m_owner->DisplaySize(i));
        else
            draw(left(2), left(3) - 10, m_owner->DisplaySize(i), true);
        draw(left(3), left(4) - 10, m_owner->DisplayDate(i));
        draw(left(4), r.right() - 10, m_owner->AttributeText(i));
        if (focused) {
            // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, so
            // it is shrunk to keep the frame inside the row.
            const QRect fr = r.adjusted(0, 0, -1, -1);
            if (m_owner->CursorColor.isValid()) {
                p->setPen(m_owner->CursorColor);
                p->drawRect(fr);
            } else {
                QPen pen(Qt::black);
                pen.setStyle(Qt::DotLine);
                p->setPen(pen);
                // Opaque mode fills the gaps between the dots with white, which keeps the dotted
                // frame visible on dark backgrounds.
                p->setBackgroundMode(Qt::OpaqueMode);
                p->setBackground(Qt::white);
                p->drawRect(fr);
            }
        }
        p->restore();
    }

private:
    TFileList *m_owner;
};

// ---- list box ----

TFileListBox::TFileListBox(TFileList *owner) : QListView(owner), m_owner(owner)
{
    // Qt's own selection is off because marks live in the records. The current index still moves
    // and serves as the cursor.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Renaming uses the pane's own line editor, not the editors of the view.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    setMouseTracking(true);
}

void TFileListBox::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        const QModelIndex idx = indexAt(e->position().toPoint());
        // Marking comes before the base handler, which moves the current index to the clicked row.
        // The other way round, a Shift range would start and end at the clicked entry.
        if (idx.isValid()) m_owner->MarkByClick(idx.row(), e->modifiers());
    }
    QListView::mousePressEvent(e);
}

void TFileListBox::mouseDoubleClickEvent(QMouseEvent *e)
{
    QListView::mouseDoubleClickEvent(e);
    // The base handler has run by now. The position check keeps a double click on empty space from
    // opening the entry that happens to be focused.
    if (e->button() == Qt::LeftButton && indexAt(e->position().toPoint()).isValid()) m_owner->OpenFocused();
}

void TFileListBox::keyPressEvent(QKeyEvent *e)
{
    // While the rename editor is open Enter does not open the entry here; the editor's own Enter
    // is handled in TFileList::eventFilter.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !m_owner->GetEditing()) {
        m_owner->OpenFocused();
        e->accept();
        return;
    }
    QListView::keyPressEvent(e);
}

bool TFileListBox::viewportEvent(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *he = static_cast<QHelpEvent *>(e);
        const QModelIndex idx = indexAt(he->pos());
        const QString hint = idx.isValid() ? m_owner->HintFor(idx.row()) : QString();
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(he->globalPos(), hint, viewport());
        return true;
    }
    return QListView::viewportEvent(e);
}

void TFileListBox::focusOutEvent(QFocusEvent *e)
{
    QListView::focusOutEvent(e);
    // Qt has already set the new focus widget when this event arrives, so the editor stays open
    // when Rename itself moved the focus into it.
    if (QApplication::focusWidget() != m_owner->m_edit) m_owner->hideEditor();
}

void TFileListBox::focusInEvent(QFocusEvent *e)
{
    QListView::focusInEvent(e);
    // Activate focuses the list in turn; the flag stops the two from calling each other again.
    if (!m_owner->m_active) m_owner->Activate();
}

// ---- the pane ----

TFileList::TFileList(QWidget *parent) : QWidget(parent)
{
    const QPalette pal = QApplication::palette();
    BackgroundColor = pal.color(QPalette::Base);
    TextColor = pal.color(QPalette::Text);
    CursorTextColor = pal.color(QPalette::WindowText);

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    m_driveStrip = new QWidget(this);
    m_driveStrip->setFixedHeight(24);
    (new QVBoxLayout(m_driveStrip))->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(m_driveStrip);
    m_caption = new QLabel(this);
    m_caption->setFixedHeight(21);
    m_caption->setFont(QFont("Arial"));
    m_caption->setAutoFillBackground(true);
    m_caption->installEventFilter(this);
    lay->addWidget(m_caption);

    m_headerModel = new QStandardItemModel(0, 5, this);
    m_header = new QHeaderView(Qt::Horizontal, this);
    m_header->setModel(m_headerModel);
    m_header->setFixedHeight(17);
    m_header->setSectionsClickable(true);
    m_header->setSortIndicatorShown(true);
    m_header->setStretchLastSection(false);
    for (int s = 0; s < 5; ++s) m_header->resizeSection(s, kSectionWidths[s]);
    lay->addWidget(m_header);
    InitLanguage();
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int s) { HeaderClick(s); });
    // Connected after the starting widths are set, because the handler uses m_list, which is still
    // null at this point.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int s, int, int w) {
        if (OnResize) OnResize(s, w);
        m_list->viewport()->update();
    });

    m_list = new TFileListBox(this);
    m_model = new TFileListModel(this);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new TFileListDelegate(this));
    QFont bold = m_list->font();
    bold.setBold(true);
    m_list->setFont(bold);
    lay->addWidget(m_list, 1);
    // Repaints the whole viewport, since both the row that lost the cursor and the one that gained
    // it change their frame and colour.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { m_list->viewport()->update(); });

    // A child of the viewport, so the rectangle from visualRect can be used as its geometry
    // without conversion.
    m_edit = new QLineEdit(m_list->viewport());
    m_edit->setFrame(false);
    m_edit->setTextMargins(2, 2, 2, 0);
    m_edit->setFont(m_list->font());
    m_edit->hide();
    m_edit->installEventFilter(this);
    m_header->setSortIndicator(0, Qt::AscendingOrder);
    // Has to come last: it closes the editor and colours the caption, so both must exist.
    Deactivate();
}

TFileList::~TFileList()
{
    // The list box and editor still talk to the pane while they go.
    m_edit->removeEventFilter(this);
    m_caption->removeEventFilter(this);
    // Deleted here rather than by the QWidget destructor, which would run after the pane's members
    // are gone. The viewport takes m_edit with it.
    delete m_list;
}

void TFileList::reset()
{
    m_model->resetAll();
}

// Replaces all entries in the order given, without sorting, and leaves none focused.
void TFileList::SetItems(const TFindDataList &items)
{
    m_items = items;
    reset();
}

void TFileList::AddItem(const TFindData &item)
{
    const int row = Count();
    m_model->beginAppend(row);
    // Sits between the two model calls, and the row was taken before the push, so the announced
    // row is the index the new entry gets.
    m_items.push_back(item);
    m_model->endAppend();
}

void TFileList::ItemsChanged()
{
    m_list->viewport()->update();
}

int TFileList::ItemIndex() const
{
    const QModelIndex c = m_list->currentIndex();
    return c.isValid() ? c.row() : -1;
}

void TFileList::SetItemIndex(int index)
{
    // Any index out of range, such as -1, removes the focus instead of failing.
    if (index < 0 || index >= Count())
        m_list->setCurrentIndex({});
    else
        m_list->setCurrentIndex(m_model->index(index));
    m_list->viewport()->update();
}

void TFileList::SetDirectory(const QString &dir)
{
    // An unchanged folder leaves the buttons alone as well, so a drive added later takes its state
    // from the down argument of AddDrive.
    if (dir == m_directory) return;
    m_directory = dir;
    const QString sep = dir.contains('/') ? "/" : "\\";
    m_caption->setText(dir.endsWith(sep) ? dir + "*.*" : dir + sep + "*.*");
    // The button of the volume the folder lies on goes down.
    QToolButton *best = nullptr;
    // The longest matching root wins. For "/media/usb/a" both "/" (length 1) and "/media/usb"
    // (length 10) match, and the second button goes down.
    int bestLen = -1;
    for (QToolButton *b : m_driveButtons) {
        const QString root = b->property("vntRoot").toString();
        // The slash added to the root keeps "/media/usb2" from counting as inside "/media/usb".
        const bool inside = dir == root || dir.startsWith(root.endsWith('/') ? root : root + "/");
        if (inside && root.size() > bestLen) {
            best = b;
            bestLen = static_cast<int>(root.size());
        }
    }
    // With no match best is null and all buttons come up. setChecked does not emit clicked, so no
    // drive change is triggered.
    for (QToolButton *b : m_driveButtons) b->setChecked(b == best);
}

// Keeps m_directory and the caption, so the same folder can be filled again.
void TFileList::ClearDir()
{
    m_items.clear();
    hideEditor();
    reset();
}

void TFileList::Clear()
{
    ClearDir();
    ClearDrives();
    m_caption->clear();
    // Without this, SetDirectory with the previous path would return early and leave the caption
    // blank.
    m_directory.clear();
}

QToolBar *TFileList::DriveBar()
{
    if (!m_driveBar) {
        m_driveBar = new QToolBar(m_driveStrip);
        m_driveBar->setFixedHeight(24);
        m_driveBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_driveStrip->layout()->addWidget(m_driveBar);
        // A widget added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        if (m_driveStrip->isVisible())
            m_driveBar->show();
    }
    return m_driveBar;
}

// Copies what it needs from the entry into the button; the pointer is not kept.
void TFileList::AddDrive(const TDriveEntry *drive, bool down)
{
    auto *b = new QToolButton(DriveBar());
    const QString root = drive->Root;
    // The mount point as a path: its last part alone may name a tool ("python") rather than a volume,
    // and paths are case-sensitive here.
    QString caption = root.size() > 1 && root.endsWith('/') ? root.chopped(1) : root;
    b->setText(caption);
    b->setToolTip(drive->VolumeName.isEmpty() ? root : drive->VolumeName);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setChecked(down);
    b->setFixedHeight(22);
    b->setMinimumWidth(28);
    // The full root travels with the button. SetDirectory matches against it and driveClicked
    // reports it, while the caption may lack the trailing slash.
    b->setProperty("vntRoot", root);
    DriveBar()->addWidget(b);
    m_driveButtons.append(b);
    connect(b, &QToolButton::clicked, this, [this, b] { driveClicked(b); });
}

void TFileList::driveClicked(QToolButton *button)
{
    hideEditor();
    // A checkable button toggles itself on a click, so a second click on the current drive would
    // release it. Setting every state again keeps exactly the clicked one down.
    for (QToolButton *b : m_driveButtons) b->setChecked(b == button);
    Activate();
    if (OnDriveChange) OnDriveChange(button->property("vntRoot").toString());
}

void TFileList::ClearDrives()
{
    // Deferred deletion, because OnDriveChange may lead here while the clicked signal of one of
    // these buttons is still running.
    for (QToolButton *b : m_driveButtons) b->deleteLater();
    m_driveButtons.clear();
    if (m_driveBar)
        m_driveBar->clear();
}

// Remembers the name and not the index, since the index means nothing after a sort or refill. With
// no focus the saved name is empty.
void TFileList::SaveFocused()
{
    const int i = ItemIndex();
    m_saved = i >= 0 ? QString::fromStdString(m_items[static_cast<size_t>(i)].Name) : QString();
}

// Focuses the first entry whose name matches the saved one regardless of case, or entry 0 when the
// name is gone or nothing was saved. The saved name is used up, so each restore needs its own
// SaveFocused.
void TFileList::RestoreFocused()
{
    SetItemIndex(-1);
    int found = -1;
    if (!m_saved.isEmpty())
        for (int i = 0; i < Count() && found < 0; ++i)
            if (compareNoCase(QString::fromStdString(m_items[static_cast<size_t>(i)].Name), m_saved) == 0) found = i;
    if (found < 0 && Count() > 0) found = 0;
    SetItemIndex(found);
    m_saved.clear();
}

// Falls back to entry 0 when the name is not found; only an empty list ends up without focus.
void TFileList::SelectItem(const QString &name)
{
    int found = -1;
    for (int i = 0; i < Count() && found < 0; ++i)
        if (compareNoCase(QString::fromStdString(m_items[static_cast<size_t>(i)].Name), name) == 0) found = i;
    if (found < 0 && Count() > 0) found = 0;
    SetItemIndex(found);
}

bool TFileList::GetSelected(int index) const
{
    return index >= 0 && index < Count() && m_items[static_cast<size_t>(index)].Selected;
}

void TFileList::SetSelected(int index, bool mark)
{
    if (index < 0 || index >= Count()) return;
    m_items[static_cast<size_t>(index)].Selected = mark;
    m_list->update(m_model->index(index));
}

int TFileList::GetSelCount() const
{
    return static_cast<int>(std::count_if(m_items.begin(), m_items.end(), [](const TFindData &f) { return f.Selected; }));
}

void TFileList::ClearSelection()
{
    for (auto &f : m_items) f.Selected = false;
    m_list->viewport()->update();
}

bool TFileList::GetEditing() const
{
    // isVisible also depends on the parents, so this is false while the pane itself is hidden.
    return m_edit->isVisible();
}

void TFileList::Rename()
{
    const int i = ItemIndex();
    if (i < 0) return;
    const QRect r = m_list->visualRect(m_model->index(i));
    // The editor spans the name and extension columns because it holds the full name; with the
    // starting widths that is 105 + 40 = 145 pixels.
    const int width = m_header->sectionSize(0) + m_header->sectionSize(1);
    m_edit->setGeometry(r.left(), r.top(), width, r.height() + 2);
    m_edit->setText(QString::fromStdString(m_items[static_cast<size_t>(i)].Name));
    m_edit->selectAll();
    m_edit->show();
    m_edit->setFocus();
}

void TFileList::hideEditor()
{
    if (!m_edit->isVisible()) return;
    // Asked before hiding, since a hidden widget loses the focus. The list gets the focus back
    // only if the editor had it, so closing the editor does not pull focus from another widget.
    const bool hadFocus = m_edit->hasFocus();
    m_edit->hide();
    if (hadFocus) m_list->setFocus();
}

void TFileList::Activate()
{
    // Set before the list is focused, because focusInEvent calls Activate again while this is
    // false.
    m_active = true;
    QPalette p = m_caption->palette();
    p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Active, QPalette::HighlightedText));
    m_caption->setPalette(p);
    if (!m_list->hasFocus()) m_list->setFocus();
}

void TFileList::Deactivate()
{
    m_active = false;
    hideEditor();
    QPalette p = m_caption->palette();
    p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Inactive, QPalette::Button));
    p.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Inactive, QPalette::ButtonText));
    m_caption->setPalette(p);
}

void TFileList::InitLanguage()
{
    if (m_headerModel->columnCount() != 5) return;
    for (int s = 0; s < 5; ++s) m_headerModel->setHeaderData(s, Qt::Horizontal, ColumnTitles[s]);
}

void TFileList::HeaderClick(int section)
{
    if (section < 0 || section > 4) return;
    SaveFocused();
    // A click on the current column flips the sign and any other column starts ascending. With
    // m_sort at 1, section 0 gives -1 and section 2 gives 3.
    if (std::abs(m_sort) == section + 1)
        m_sort = -m_sort;
    else
        m_sort = section + 1;
    Sort();
    // Taken from m_sort so the arrow matches the order even when this was called from code and not
    // by a click.
    m_header->setSortIndicator(std::abs(m_sort) - 1, m_sort > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    m_list->setFocus();
    RestoreFocused();
    m_list->viewport()->update();
}

void TFileList::Sort()
{
    // Entry 0 (the parent entry) and the folders before the first file stay.
    size_t first = 1;
    while (first < m_items.size() && m_items[first].IsDirectory()) ++first;
    // With fewer than two entries left there is nothing to order, and returning before the reset
    // keeps the focus as it is.
    if (first + 1 >= m_items.size()) return;
    const int col = std::abs(m_sort);
    const bool desc = m_sort < 0;
    // Three-way comparison for the column, ignoring direction. Column 1 and any unknown number
    // compare by name without extension.
    auto cmp = [col](const TFindData &a, const TFindData &b) -> int {
        switch (col) {
        case 2:
            return compareNoCase(extensionOf(QString::fromStdString(a.Name)), extensionOf(QString::fromStdString(b.Name)));
        case 3:
            return a.Size < b.Size ? -1 : (a.Size > b.Size ? 1 : 0);
        case 4:
            return a.WriteTime < b.WriteTime ? -1 : (a.WriteTime > b.WriteTime ? 1 : 0);
        case 5:
            return a.Attr < b.Attr ? -1 : (a.Attr > b.Attr ? 1 : 0);
        default:
            return compareNoCase(baseName(QString::fromStdString(a.Name)), baseName(QString::fromStdString(b.Name)));
        }
    };
    const int focus = ItemIndex();
    // A copy, because sorting moves the records and the reset drops the current index.
    const std::string focusName = focus >= 0 ? m_items[static_cast<size_t>(focus)].Name : std::string();
    // Descending order swaps the arguments instead of negating the result, which keeps the
    // comparison strict. Entries with equal keys keep their previous order in both directions, so
    // sorting by name and then by size leaves equal sizes in name order.
    std::stable_sort(m_items.begin() + static_cast<std::ptrdiff_t>(first), m_items.end(),
                     [&](const TFindData &a, const TFindData &b) { return desc ? cmp(b, a) < 0 : cmp(a, b) < 0; });
    reset();
    if (focus >= 0) SelectItem(QString::fromStdString(focusName));
}

QString TFileList::DisplayName(int index) const
{
    const TFindData &fd = m_items.at(static_cast<size_t>(index));
    QString name = QString::fromStdString(fd.Name);
    // The extension is cut only when its own column shows it: "report.txt" becomes "report", while
    // "notes." and ".profile" stay whole. Entry 0 is never split.
    if (index != 0 && !extensionOf(name).isEmpty()) name = baseName(name);
    return fd.IsDirectory() ? "[" + name + "]" : name;
}

QString TFileList::DisplayExtension(int index) const
{
    if (index == 0) return {};
    return extensionOf(QString::fromStdString(m_items.at(static_cast<size_t>(index)).Name));
}

QString TFileList::DisplaySize(int index) const
{
    const TFindData &fd = m_items.at(static_cast<size_t>(index));
    return fd.IsDirectory() ? QStringLiteral("<DIR>") : QString::fromStdString(CalcSizeStr(fd.Size));
}

QString TFileList::DisplayDate(int index) const
{
    const TFindData &fd = m_items.at(static_cast<size_t>(index));
    // A missing time shows as zeros instead of being converted.
    if (fd.WriteTime <= 0) return QStringLiteral("00.00.0000 00:00");
    // Kept in UTC, shown in local time.
    const QDateTime local = QDateTime::fromSecsSinceEpoch(DateTimeToUnixTime(fd.WriteTime), Qt::UTC).toLocalTime();
    // Rebuilt from the local date and time so that the conversion receives the wall-clock values
    // to display.
    const double v = DateTimeToDouble(QDateTime(local.date(), local.time()));
    return DateToStrLoc(v) + " " + local.time().toString("HH" + QString(FormatSettings().TimeSeparator) + "mm");
}

QString TFileList::AttributeText(int index) const
{
    QString text;
    // A set handler replaces the default text completely; if it writes nothing, the column stays
    // empty.
    if (OnAttrib)
        OnAttrib(index, text);
    else
        text = QString::fromStdString(FA2String(m_items.at(static_cast<size_t>(index)).Attr));
    return text;
}

QString TFileList::HintFor(int index) const
{
    if (index < 0 || index >= Count()) return {};
    const QFontMetrics fm(m_list->font());
    const QString name = DisplayName(index), ext = DisplayExtension(index);
    const QString full = ext.isEmpty() ? name : name + "." + ext;
    // The space paint leaves for the name: 21 pixels for the icon and 10 for the gap. At the
    // starting widths that is 105 - 31 = 74 for the name and 40 - 10 = 30 for the extension, and
    // text that fits exactly gets no hint.
    const int nameCol = m_header->sectionPosition(1) - m_header->sectionPosition(0) - 31;
    const int extCol = m_header->sectionPosition(2) - m_header->sectionPosition(1) - 10;
    if (nameCol < fm.horizontalAdvance(name) || extCol < fm.horizontalAdvance(ext)) return full;
    return {};
}

void TFileList::OpenFocused()
{
    const int i = ItemIndex();
    if (i < 0) return;
    // Not used after a handler has been called, since a handler may refill m_items and invalidate
    // the reference.
    const TFindData &fd = m_items[static_cast<size_t>(i)];
    const QString name = QString::fromStdString(fd.Name);
    const QString sep = m_directory.contains('/') || m_directory.isEmpty() ? "/" : "\\";
    const QString path = (m_directory.endsWith(sep) ? m_directory : m_directory + sep) + name;
    if (!fd.IsDirectory()) {
        if (OnFileExecute) OnFileExecute(path);
    } else if (fd.Name == "..") {
        if (OnDirectoryChange) OnDirectoryChange("..");
    } else if (OnDirectoryChange) {
        OnDirectoryChange(path);
    }
}

void TFileList::MarkByClick(int index, Qt::KeyboardModifiers mods)
{
    if (mods & Qt::ShiftModifier) {
        // Without a focused entry the range is the clicked entry alone.
        const int from = ItemIndex() < 0 ? index : ItemIndex();
        // Toggles each entry in the range instead of setting it. With the focus on 2, a Shift
        // click on 5 flips 2 to 5; the focus then moves to 5, so a further Shift click on 7 flips
        // 5 back along with 6 and 7.
        for (int i = std::min(from, index); i <= std::max(from, index); ++i) SetSelected(i, !GetSelected(i));
    } else if (mods & Qt::ControlModifier) {
        SetSelected(index, !GetSelected(index));
    } else {
        // A plain click removes all marks and marks nothing; the base handler then moves only the
        // cursor.
        ClearSelection();
    }
}

bool TFileList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_caption && event->type() == QEvent::MouseButtonPress) {
        hideEditor();
        Activate();
    } else if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Read before the editor closes. The record keeps its old name here, and OnRename gets
            // the index and the text even if nothing was changed.
            const QString text = m_edit->text();
            hideEditor();
            m_list->setFocus();
            if (OnRename) OnRename(ItemIndex(), text);
            return true;
        }
        if (k->key() == Qt::Key_Escape) {
            hideEditor();
            m_list->setFocus();
            return true;
        }
    } else if (watched == m_edit && event->type() == QEvent::FocusOut) {
        // Focus moving anywhere but the list closes the editor and drops the typed text without
        // calling OnRename. It hides the editor directly, so the focus stays where the user put
        // it.
        if (QApplication::focusWidget() != m_list) m_edit->hide();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vnt
