/*
 * Supplies and runs the editor inside a value cell of the inspector grid. The delegate picks a
 * widget from the row's value list or data type, fills it once, and records in m_changed whether
 * the user altered it. The text then goes back through the model's setData by one of two paths:
 * the view's own commit, queued in setModelData, or EndEdit, which writes directly after closing
 * the editor. Enter, Escape and focus loss are caught in the delegate's event filter and lead to
 * EndEdit or CancelEdit. m_editor, m_index and m_changed describe the one open editor and are
 * shared by these steps.
 */
#include "ui/VNTInspectorEditors.h"

#include "ui/VNTDataInspector.h"
#include "ui/VNTFormatSettings.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimeEdit>
#include <QTimer>
#include <cmath>

namespace vnt {

namespace {

// The format's "/" stands for the separator, so "dd/MM/yyyy" with "." as separator becomes
// "dd.MM.yyyy". The replacement works on a copy, so the shared settings stay as they are.
QString qtDateFormat()
{
    const auto &fs = FormatSettings();
    QString f = fs.ShortDateFormat;
    return f.replace('/', fs.DateSeparator);
}

QString qtTimeFormat()
{
    const auto &fs = FormatSettings();
    QString f = fs.LongTimeFormat;
    return f.replace(':', fs.TimeSeparator);
}

// Splitting an empty string would give one empty part, which could match an item with empty text;
// an empty list matches nothing.
QStringList splitList(const QString &s)
{
    return s.isEmpty() ? QStringList() : s.split(',');
}

// Tells whether the editor's own drop-down is showing. While it is, Enter, Escape and a loss of
// focus belong to the drop-down and must not end the edit.
bool popupOpen(QWidget *editor)
{
    if (auto *c = qobject_cast<QComboBox *>(editor))
        return c->view() && c->view()->isVisible();
    if (auto *d = qobject_cast<QDateTimeEdit *>(editor))
        return d->calendarWidget() && d->calendarWidget()->isVisible();
    return false;
}

} // namespace

// ---- check combo

TCheckComboEdit::TCheckComboEdit(QWidget *parent) : QComboBox(parent)
{
    // The check methods cast model() to QStandardItemModel without testing it, so the model must
    // not be replaced by another kind.
    setModel(new QStandardItemModel(this));
    setItemDelegate(new QStyledItemDelegate(this));
    // Mouse events of the list arrive at its viewport, not at the view itself, so the filter has
    // to sit there.
    view()->viewport()->installEventFilter(this);
}

// Only items already in the list are made checkable, so add the items first. Check states that
// exist are kept, and switching the mode off leaves flags and states in place.
void TCheckComboEdit::SetCheckMode(bool on)
{
    m_checkMode = on;
    auto *m = static_cast<QStandardItemModel *>(model());
    for (int i = 0; i < m->rowCount(); ++i) {
        QStandardItem *it = m->item(i);
        if (on) {
            it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
            if (!it->data(Qt::CheckStateRole).isValid())
                it->setCheckState(Qt::Unchecked);
        }
    }
}

// An index outside the list gives false, as does an item that never had a check state.
bool TCheckComboEdit::GetChecked(int index) const
{
    auto *m = static_cast<QStandardItemModel *>(model());
    QStandardItem *it = m->item(index);
    return it && it->checkState() == Qt::Checked;
}

void TCheckComboEdit::SetChecked(int index, bool value)
{
    if (!m_checkMode)
        return;
    auto *m = static_cast<QStandardItemModel *>(model());
    if (QStandardItem *it = m->item(index)) {
        it->setCheckState(value ? Qt::Checked : Qt::Unchecked);
        update();
        // Checking an item does not change the combo's current index, so the signal is sent by
        // hand with the joined text. It is sent even when the state was already the wanted one.
        emit currentTextChanged(GetCheckedText());
    }
}

QString TCheckComboEdit::GetCheckedText() const
{
    QStringList out;
    for (int i = 0; i < count(); ++i)
        if (GetChecked(i))
            out << itemText(i);
    return out.join(',');
}

// Clears the old checks first, so the result depends on the text alone. With items Red, Green,
// Blue the text "blue,red" checks two items, and GetCheckedText then gives "Red,Blue". Parts
// without a matching item are dropped.
void TCheckComboEdit::SetCheckedText(const QString &text)
{
    if (!m_checkMode)
        return;
    for (int i = 0; i < count(); ++i)
        SetChecked(i, false);
    for (const QString &part : splitList(text)) {
        for (int i = 0; i < count(); ++i)
            if (itemText(i).compare(part, Qt::CaseInsensitive) == 0)
                SetChecked(i, true);
    }
}

void TCheckComboEdit::ToggleClickCheck(int index)
{
    if (index < 0 || index >= count())
        return;
    SetChecked(index, !GetChecked(index));
    // Sent after the state has changed, so a listener reads the new checks.
    emit clickCheck();
}

void TCheckComboEdit::hidePopup()
{
    // A click on an item's check box toggles it and leaves the list open.
    if (m_keepOpen) {
        // The flag holds back a single request to close; the next one goes through.
        m_keepOpen = false;
        return;
    }
    QComboBox::hidePopup();
}

bool TCheckComboEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (m_checkMode && watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        QModelIndex idx = view()->indexAt(me->position().toPoint());
        // The hit test is by item, so a release anywhere on its row toggles it. Returning true
        // keeps the release from the list's normal handling, which would pick the item and close
        // the list.
        if (idx.isValid()) {
            ToggleClickCheck(idx.row());
            m_keepOpen = true;
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void TCheckComboEdit::keyPressEvent(QKeyEvent *event)
{
    if (m_checkMode && !view()->isVisible() && event->key() == Qt::Key_Space) {
        showPopup();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TCheckComboEdit::paintEvent(QPaintEvent *event)
{
    if (!m_checkMode) {
        QComboBox::paintEvent(event);
        return;
    }
    QStylePainter p(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // initStyleOption puts in the current item's text, so the checked items must replace it
    // afterwards and before the label is drawn.
    opt.currentText = GetCheckedText();
    p.drawComplexControl(QStyle::CC_ComboBox, opt);
    p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

// ---- size grip and memo

TSizeGrip::TSizeGrip(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::SizeFDiagCursor);
    setFocusPolicy(Qt::NoFocus);
    // As wide as a scroll bar, so the grip fits the corner where the memo's two bars meet.
    int s = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    setFixedSize(s, s);
}

void TSizeGrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QPolygon tri;
    tri << QPoint(width(), 0) << QPoint(width(), height()) << QPoint(0, height());
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Mid));
    p.drawPolygon(tri);
}

void TSizeGrip::mousePressEvent(QMouseEvent *event)
{
    // Global coordinates are used because the grip moves along with the corner it drags. Each move
    // is measured from the press, so rounding or limits do not add up: from 200x60, a pointer 30
    // right and 10 down asks for 230x70.
    m_start = event->globalPosition().toPoint();
    m_startSize = parentWidget()->size();
}

void TSizeGrip::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    QPoint d = event->globalPosition().toPoint() - m_start;
    if (auto *memo = qobject_cast<TGripMemo *>(parentWidget()))
        memo->ResizeLimited(m_startSize.width() + d.x(), m_startSize.height() + d.y());
}

TGripMemo::TGripMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    m_grip = new TSizeGrip(this);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Both bars stay visible so that the corner between them is there for the grip.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TGripMemo::ResizeLimited(int width, int height)
{
    QWidget *area = parentWidget();
    int maxW = area ? area->width() - x() : width;
    int maxH = area ? area->height() - y() : height;
    // A memo at x 100 in an area 300 wide may grow to 200. At x 290 only 10 would be left, so the
    // upper limit is raised to 16: std::clamp needs it not to be below the lower one.
    resize(std::clamp(width, 16, std::max(16, maxW)), std::clamp(height, 16, std::max(16, maxH)));
}

void TGripMemo::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // The grip is not in a layout, so it is put back into the corner after each resize and raised
    // above the scroll bars.
    m_grip->move(width() - m_grip->width(), height() - m_grip->height());
    m_grip->raise();
}

void TGripMemo::keyPressEvent(QKeyEvent *event)
{
    // Ctrl with an arrow resizes by one pixel within the same limits as the grip, and so no longer
    // moves the text cursor. Other modifier combinations reach the text edit.
    if (event->modifiers() == Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Left: ResizeLimited(width() - 1, height()); return;
        case Qt::Key_Right: ResizeLimited(width() + 1, height()); return;
        case Qt::Key_Up: ResizeLimited(width(), height() - 1); return;
        case Qt::Key_Down: ResizeLimited(width(), height() + 1); return;
        default: break;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
}

// ---- delegate

TObiEditDelegate::TObiEditDelegate(TVNTDataInspector *inspector) : QStyledItemDelegate(inspector), m_inspector(inspector)
{
}

// The row must not be null. A value list is enough for an editor, whatever the data type.
bool TObiEditDelegate::HasEditor(const TNodeData *row)
{
    if (!row->FValueList.isEmpty())
        return true;
    // Keep this in step with createEditor: types in the last line of cases get a special editor
    // there, the others a plain line edit.
    switch (row->FDataType) {
    case 1: case 2: case 3: case 4: case 6: case 7: case 8: case 11: case 14: case 17: case 18:
    case 23: case 24: case 25: case 36: case 37:
    case 5: case 9: case 10: case 16: case 31:
        return true;
    default:
        return false;
    }
}

QWidget *TObiEditDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                        const QModelIndex &index) const
{
    TNodeData *row = m_inspector->Model()->Row(index.row());
    if (!row || !HasEditor(row))
        return nullptr;
    QWidget *ed = nullptr;
    // The value list is tested first, so a type 9 row with a list gets the combo box and not the
    // date picker.
    if (!row->FValueList.isEmpty() || row->FDataType == 5) {
        ed = new TCheckComboEdit(parent);
    } else if (row->FDataType == 9) {
        auto *d = new QDateEdit(parent);
        d->setCalendarPopup(true);
        d->setDisplayFormat(qtDateFormat());
        ed = d;
    } else if (row->FDataType == 10) {
        auto *t = new QTimeEdit(parent);
        t->setDisplayFormat(qtTimeFormat());
        ed = t;
    } else if (row->FDataType == 16 || row->FDataType == 31) {
        ed = new TGripMemo(parent);
    } else {
        auto *e = new QLineEdit(parent);
        if (row->FMasked)
            e->setEchoMode(QLineEdit::Password);
        e->setFrame(false);
        ed = e;
    }
    ed->setAutoFillBackground(true);
    // Through this filter the delegate sees the editor's keys and focus changes. The method is
    // const in Qt's interface, hence the cast and the mutable members.
    ed->installEventFilter(const_cast<TObiEditDelegate *>(this));
    m_editor = ed;
    m_index = index;
    m_changed = false;
    return ed;
}

void TObiEditDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    // The view calls this again when the model reports changed data; the property limits the fill
    // to the first call, so what the user has typed is not overwritten.
    if (editor->property("vntFilled").toBool())
        return;
    editor->setProperty("vntFilled", true);
    TNodeData *row = m_inspector->Model()->Row(index.row());
    if (!row)
        return;
    auto markChanged = [this] { m_changed = true; };
    if (auto *c = qobject_cast<TCheckComboEdit *>(editor)) {
        // With aliases the editor shows alias texts, and EditorText returns them too, so setData
        // receives the alias and not the stored value.
        const QStringList items = row->FAliasList.isEmpty() ? row->FValueList : row->FAliasList;
        c->addItems(items);
        int pos = row->ValueIndex(row->FValue);
        if (row->FMultiValue) {
            // The order matters: check mode marks only items already added, and SetCheckedText
            // does nothing until the mode is on.
            c->SetCheckMode(true);
            c->SetCheckedText(row->FAliasList.isEmpty() ? row->FValue : row->ValueLst2Alias());
        } else if (row->FNewValues) {
            c->setEditable(true);
            c->setEditText(pos >= 0 && pos < items.size() ? items[pos] : row->FValue);
        } else {
            c->setCurrentIndex(pos >= 0 && pos < items.size() ? pos : -1);
        }
        // Connected after the fill, here and in the branches below, so that filling the editor
        // does not count as a change by the user.
        connect(c, &QComboBox::currentTextChanged, c, markChanged);
        connect(c, &QComboBox::currentIndexChanged, c, markChanged);
        connect(c, &TCheckComboEdit::clickCheck, c, markChanged);
    } else if (auto *d = qobject_cast<QDateEdit *>(editor)) {
        // Text that is no date leaves the picker at its default. As m_changed stays false, closing
        // it untouched keeps the row's text unless TestAllFieldExits is set.
        if (auto v = StrToDateLoc(row->FValue))
            d->setDate(DoubleToDateTime(*v).date());
        connect(d, &QDateTimeEdit::dateTimeChanged, d, markChanged);
    } else if (auto *t = qobject_cast<QTimeEdit *>(editor)) {
        if (auto v = StrToTimeLoc(row->FValue))
            t->setTime(DoubleToDateTime(*v).time());
        connect(t, &QDateTimeEdit::dateTimeChanged, t, markChanged);
    } else if (auto *m = qobject_cast<TGripMemo *>(editor)) {
        m->setPlainText(row->FValue);
        connect(m, &QPlainTextEdit::textChanged, m, markChanged);
    } else if (auto *e = qobject_cast<QLineEdit *>(editor)) {
        e->setText(row->FValue);
        connect(e, &QLineEdit::textChanged, e, markChanged);
    }
}

QString TObiEditDelegate::EditorText(QWidget *editor)
{
    if (auto *c = qobject_cast<TCheckComboEdit *>(editor))
        return c->CheckMode() ? c->GetCheckedText() : c->currentText();
    if (auto *m = qobject_cast<TGripMemo *>(editor))
        return m->toPlainText();
    if (auto *d = qobject_cast<QDateEdit *>(editor))
        return DateToStrLoc(DateTimeToDouble(QDateTime(d->date(), QTime(0, 0))));
    // DateTimeToDouble takes a date and time together, so a fixed day is joined to the time.
    if (auto *t = qobject_cast<QTimeEdit *>(editor))
        return TimeToStrLoc(DateTimeToDouble(QDateTime(QDate(1899, 12, 30), t->time())));
    // Text from a plain edit is cut to 1023 characters; the memo's text is not.
    if (auto *e = qobject_cast<QLineEdit *>(editor))
        return e->text().left(1023);
    return {};
}

void TObiEditDelegate::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // An untouched editor writes nothing unless the inspector wants each exit tested. Clearing the
    // flag keeps a second commit of the same edit from writing again.
    if (!m_changed && !m_inspector->TestAllFieldExits)
        return;
    m_changed = false;
    // The view commits while it moves on (another cell made current): the value
    // is taken once the view is done, so a question or message it leads to never
    // runs inside the commit, with the editor still open.
    const QString text = EditorText(editor);
    // By the time the queued call runs the editor may be gone and rows may have moved. The text is
    // therefore already copied, the persistent index follows its row or turns invalid, and the
    // pointer shows whether the model still exists.
    const QPersistentModelIndex at(index);
    QPointer<QAbstractItemModel> target(model);
    QMetaObject::invokeMethod(
        const_cast<TObiEditDelegate *>(this),
        [target, at, text] {
            if (target && at.isValid())
                target->setData(at, text, Qt::EditRole);
        },
        Qt::QueuedConnection);
}

void TObiEditDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &) const
{
    QRect r = option.rect.adjusted(0, 0, 1, 1);
    QWidget *area = editor->parentWidget();
    if (qobject_cast<TGripMemo *>(editor)) {
        // The memo is three rows high and is moved up when it would pass the lower edge. With rows
        // of 20 and an area 200 high, a memo at 170 would end at 229, so its top goes to 140.
        r.setHeight(option.rect.height() * 3);
        if (area && r.bottom() > area->height())
            r.moveTop(std::max(0, area->height() - r.height()));
        if (area)
            r = r.intersected(area->rect());
    } else if (auto *c = qobject_cast<TCheckComboEdit *>(editor); c && c->CheckMode()) {
        r.adjust(-1, -1, 1, 1);
    }
    editor->setGeometry(r);
}

void TObiEditDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    // A late call for an earlier editor must not clear the pointer to a newer one.
    if (editor == m_editor)
        m_editor = nullptr;
    QStyledItemDelegate::destroyEditor(editor, index);
}

QSize TObiEditDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // The whole line of text (its descent holds the underscore) plus a pixel of air on
    // each side and the grid line below.
    const QVariant f = index.data(Qt::FontRole);
    // The model may give a row its own font, and the height must fit that one.
    const QFontMetrics fm(f.isValid() ? f.value<QFont>() : option.font);
    s.setHeight(std::max(s.height(), fm.height() + 3));
    return s;
}

void TObiEditDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The cell's content stays clear of its grid lines, so no line covers an underscore.
    QStyleOptionViewItem inner(option);
    // Frees the last pixel column and row for the lines below: a cell from 0 to 19 has content
    // down to 18 and its line at 19.
    inner.rect.adjust(0, 0, -1, -1);
    QStyledItemDelegate::paint(painter, inner, index);
    painter->save();
    painter->setPen(QColor(0xD0, 0xD0, 0xD0));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->drawLine(option.rect.topRight(), option.rect.bottomRight());
    painter->restore();
}

bool TObiEditDelegate::EndEdit()
{
    if (!m_editor)
        return true;
    // The editor is closed before its text is written: what the write leads to
    // (the engine's check, a message box taking the focus) finds no editor open
    // to end a second time.
    QWidget *ed = m_editor;
    const bool take = m_changed || m_inspector->TestAllFieldExits;
    const QString text = EditorText(ed);
    // Taken before closing, since the write below happens when the editor is no longer open.
    const QPersistentModelIndex at(m_index);
    m_changed = false;
    // Cleared before closeEditor is sent: closing moves the focus, and a call to EndEdit from
    // there then returns at once.
    m_editor = nullptr;
    emit closeEditor(ed, QAbstractItemDelegate::NoHint);
    if (take && at.isValid())
        const_cast<QAbstractItemModel *>(at.model())->setData(at, text, Qt::EditRole);
    return true;
}

void TObiEditDelegate::CancelEdit()
{
    if (!m_editor)
        return;
    QWidget *ed = m_editor;
    // With the flag cleared the dropped text no longer counts as a change. m_editor is reset in
    // destroyEditor once the view lets the editor go.
    m_changed = false;
    emit closeEditor(ed, QAbstractItemDelegate::RevertModelCache);
}

bool TObiEditDelegate::eventFilter(QObject *watched, QEvent *event)
{
    auto *editor = qobject_cast<QWidget *>(watched);
    if (!editor)
        return false;
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        const int key = ke->key();
        // Swallowed, because the base delegate would commit and move to the neighbouring cell.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return true;
        // With a modifier, or while a list or calendar is open, the key goes on to the editor, so
        // Shift+Enter still reaches the memo.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) &&
            ke->modifiers() == Qt::NoModifier && !popupOpen(editor)) {
            if (key == Qt::Key_Escape) {
                CancelEdit();
            } else {
                EndEdit();
                m_inspector->FocusNext();
            }
            return true;
        }
        // Other keys go straight to the editor and skip the base class filter.
        return false;
    }
    if (event->type() == QEvent::FocusOut) {
        // Leaving for the editor's own list or calendar does not end the edit.
        if (popupOpen(editor) || QApplication::activePopupWidget())
            return false;
        if (editor == m_editor) {
            // Committed after the focus change has settled.
            QPointer<QWidget> ed(editor);
            // Focus may come back before the timer fires, or the edit may end another way. So the
            // editor must still exist, still be the open one, and have no focus in itself or its
            // children.
            QTimer::singleShot(0, this, [this, ed] {
                if (ed && ed == m_editor && !ed->hasFocus() && !ed->isAncestorOf(QApplication::focusWidget()))
                    EndEdit();
            });
        }
        // The base class is not asked here, because it would commit and close the editor on this
        // event by itself.
        return false;
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

} // namespace vnt
