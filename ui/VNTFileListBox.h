#pragma once
// File browser pane of the file-transfer tab: drive buttons, a caption line with
// the folder, a header with five sortable columns and an owner-drawn list of
// entries with marks, in-place rename and hints. It reads no folders and
// changes no files: the owner fills the entries and answers the events.
#include "core/VNTFileGlobal.h"

#include <QColor>
#include <QListView>
#include <QWidget>

#include <functional>

class QHeaderView;
class QLabel;
class QLineEdit;
class QStandardItemModel;
class QToolBar;
class QToolButton;

namespace vnt {

struct TDriveEntry;
class TFileList;
class TFileListModel;

// The shell's "open" for a file: >32 when started, -1 when the file is missing,
// 31 when nothing could open it.
int ExecuteFile(const QString &fileName);

// Shortens a path to a pixel width by cutting leading folders ("/a/b/c/x" ->
// ".../c/x"); the file part is never cut.
QString MinimizeName(const QString &name, const QFontMetrics &metrics, int width);
QString CutFirstDirectory(QString part);

// The list box inside the pane: marks by Shift/Ctrl click, opening by double
// click or Enter, hints for names that do not fit.
class TFileListBox : public QListView {
    Q_OBJECT
public:
    explicit TFileListBox(TFileList *owner);

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;

private:
    TFileList *m_owner;
};

class TFileList : public QWidget {
    Q_OBJECT
public:
    explicit TFileList(QWidget *parent = nullptr);
    ~TFileList() override;

    // Entries (name and record). The owner adds entries after ClearDir.
    const TFindDataList &Items() const { return m_items; }
    void SetItems(const TFindDataList &items);
    void AddItem(const TFindData &item);
    int Count() const { return static_cast<int>(m_items.size()); }
    // Tells the view that records changed in place (after the owner renamed one).
    void ItemsChanged();
    TFindData &Item(int index) { return m_items.at(static_cast<size_t>(index)); }

    int ItemIndex() const;
    void SetItemIndex(int index);

    QString Directory() const { return m_directory; }
    void SetDirectory(const QString &dir);

    void ClearDir();
    void Clear();
    void AddDrive(const TDriveEntry *drive, bool down);
    void ClearDrives();
    void SaveFocused();
    void RestoreFocused();
    void SelectItem(const QString &name);
    bool GetSelected(int index) const;
    void SetSelected(int index, bool mark);
    int GetSelCount() const;
    void ClearSelection();
    bool GetEditing() const;
    void Rename();
    void Activate();
    void Deactivate();
    void InitLanguage();
    void Sort();

    // Signed column 1..5, negative when descending.
    int SortColumn() const { return m_sort; }
    void SetSortColumn(int signedColumn) { m_sort = signedColumn; }
    // Header click on a section 0..4 (what a user click does).
    void HeaderClick(int section);

    // Column titles (texts 4234 to 4238 replace them before InitLanguage).
    static QString ColumnTitles[5];

    QColor BackgroundColor;
    QColor TextColor;
    QColor SelectColor = Qt::red;
    QColor CursorColor; // invalid: dotted frame
    QColor CursorTextColor;

    std::function<void(int index, QString &attributes)> OnAttrib;
    std::function<void(const QString &)> OnDirectoryChange;
    std::function<void(const QString &)> OnDriveChange;
    std::function<void(const QString &)> OnFileExecute;
    std::function<void(int index, const QString &newName)> OnRename;
    std::function<void(int index, int width)> OnResize;

    // Made with the first drive: a tool bar looks up its extension button's
    // picture, which loads every image format plug-in, too early at start-up.
    QToolBar *DriveBar();
    QLabel *CaptionPanel() const { return m_caption; }
    QHeaderView *Header() const { return m_header; }
    TFileListBox *ListBox() const { return m_list; }
    QLineEdit *RenameEditor() const { return m_edit; }
    QList<QToolButton *> DriveButtons() const { return m_driveButtons; }

    // Texts shown per column for an entry (as painted).
    QString DisplayName(int index) const;
    QString DisplayExtension(int index) const;
    QString DisplaySize(int index) const;
    QString DisplayDate(int index) const;
    QString AttributeText(int index) const;
    // The hint for an entry: the full name when its columns are too narrow.
    QString HintFor(int index) const;

    // Opens the focused entry (double click, Enter).
    void OpenFocused();
    // Marks by a click on `index` with the keyboard modifiers held.
    void MarkByClick(int index, Qt::KeyboardModifiers mods);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TFileListBox;
    friend class TFileListDelegate;
    void hideEditor();
    void reset();
    void driveClicked(QToolButton *button);

    TFindDataList m_items;
    TFileListModel *m_model = nullptr;
    QWidget *m_driveStrip = nullptr; // holds the drive bar, its height from the start
    QToolBar *m_driveBar = nullptr;
    QLabel *m_caption = nullptr;
    QHeaderView *m_header = nullptr;
    QStandardItemModel *m_headerModel = nullptr;
    TFileListBox *m_list = nullptr;
    QLineEdit *m_edit = nullptr;
    QList<QToolButton *> m_driveButtons;
    QString m_directory;
    int m_sort = 1;
    QString m_saved;
    bool m_active = false;
};

} // namespace vnt
