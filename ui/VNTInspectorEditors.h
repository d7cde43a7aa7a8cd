#pragma once
// The in-place editors of the inspector's value cells: a combo box (with check
// boxes for multi-value rows), a date or time picker, a plain edit, or a memo
// the user can enlarge with a size grip. One editor is open at a time.
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyledItemDelegate>

namespace vnt {

class TNodeData;
class TVNTDataInspector;

// A combo box whose items carry check boxes (multi-value rows).
class TCheckComboEdit : public QComboBox {
    Q_OBJECT
public:
    explicit TCheckComboEdit(QWidget *parent = nullptr);

    bool GetChecked(int index) const;
    void SetChecked(int index, bool value);
    // The checked items in list order, joined with ",".
    QString GetCheckedText() const;
    // Checks each ","-separated part found in the items (ignoring case).
    void SetCheckedText(const QString &text);
    void ToggleClickCheck(int index);
    bool CheckMode() const { return m_checkMode; }
    void SetCheckMode(bool on);

    void hidePopup() override;

signals:
    void clickCheck();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_checkMode = false;
    bool m_keepOpen = false;
};

// The triangle in the lower right corner of a memo that resizes it.
class TSizeGrip : public QWidget {
    Q_OBJECT
public:
    explicit TSizeGrip(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QPoint m_start;
    QSize m_startSize;
};

class TGripMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TGripMemo(QWidget *parent = nullptr);
    // Resizes within the limits: at least 16 pixels, not beyond the parent's area.
    void ResizeLimited(int width, int height);
    TSizeGrip *Grip() const { return m_grip; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TSizeGrip *m_grip;
};

// Makes and runs the editor of a value cell.
class TObiEditDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TObiEditDelegate(TVNTDataInspector *inspector);

    // Whether a row can be edited in place at all.
    static bool HasEditor(const TNodeData *row);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    // Rows tall enough for the font's descent above the grid line.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Cells with horizontal and vertical grid lines.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Ends an open edit, taking its text; true also when none was open.
    bool EndEdit();
    // Ends an open edit, dropping its text.
    void CancelEdit();
    QWidget *Editor() const { return m_editor; }
    // The text an editor holds, as it is committed.
    static QString EditorText(QWidget *editor);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TVNTDataInspector *m_inspector;
    mutable QPointer<QWidget> m_editor;
    mutable QModelIndex m_index;
    mutable bool m_changed = false;
};

} // namespace vnt
