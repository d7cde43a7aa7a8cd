#pragma once
// Tabbed page control of the editor and result tabs: self-drawn grey tabs, the
// tab under the mouse highlighted, and two small image buttons at the right end
// of a tab (typically a tab image and a close button) whose images the owner
// picks per tab and whose clicks it hears.
#include <QIcon>
#include <QPixmap>
#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <memory>

class QLabel;

namespace vnt {

enum TTabImageKind {
    tikNone = 0, tikTab = 1, tikTabHot = 2, tikTabDown = 3, tikCloseTab = 4, tikCloseTabHot = 5, tikCloseTabDown = 6,
};

// Makes the program's picture resources available (static library).
void InitUiResources();

// The PNG resource `name`: shown in `image` when given (sized to it unless the
// label scales its contents); with `free` the picture is not returned.
// Null when there is no such resource.
std::unique_ptr<QPixmap> LoadPNGImageFromResource(const QString &name, QLabel *image = nullptr, bool free = false);

// A PNG of the program's resources (":/png/...", ":/icons/..."), read by Qt's
// own PNG reader alone; null when there is no such resource. Qt's usual path
// loads every image format plug-in (and their libraries) to ask each first.
QPixmap ResourcePng(const QString &path);

// The program's icon `name` (":/icons/<name>_16" and "_32"), read when it is first
// drawn or asked about: a window builds more icons than its first frame shows.
QIcon ResourceIcon(const QString &name);

// An icon that `make` gives the first time it is drawn or asked about.
QIcon LazyIcon(std::function<QIcon()> make);

class TVNTPageControl;

class TVNTTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit TVNTTabBar(TVNTPageControl *owner);
    int HotTab() const { return m_hot; }

protected:
    void paintEvent(QPaintEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    QSize tabSizeHint(int index) const override;

private:
    friend class TVNTPageControl;
    TVNTPageControl *m_owner;
    int m_hot = -1;
    QPoint m_mouse{-1, -1};
    bool m_leftDown = false;
};

class TVNTPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit TVNTPageControl(QWidget *parent = nullptr);

    // The image list of the buttons; empty: no buttons.
    void SetImages(const QList<QPixmap> &images);
    const QList<QPixmap> &Images() const { return m_images; }
    bool HasImages() const { return !m_images.isEmpty(); }

    // The kind of button under a point of the tab bar (0 none): pressed kinds
    // while the left button is down, hot kinds otherwise; repaints the box.
    virtual int CheckImages(int x, int y, bool leftDown);
    virtual void DoGetImageKind(int tabIndex, int kind, int &imageIndex);
    virtual void DoImageClick(int kind);
    virtual void DoMouseEnter();
    virtual void DoMouseLeave();

    // The image a tab shows for a button in its current state (-1 none).
    int ImageIndexFor(int tabIndex, int button) const;
    // Boxes of the two buttons of a tab, in tab-bar coordinates.
    QRect ButtonBox(int tabIndex, int button) const;
    int HotTab() const { return m_bar->HotTab(); }
    TVNTTabBar *Bar() const { return m_bar; }

    std::function<void(int tabIndex, int kind, int &imageIndex)> OnGetImageKind;
    std::function<void(int kind)> OnImageClick;
    std::function<void()> OnMouseEnter;
    std::function<void()> OnMouseLeave;
    std::function<void(int tabIndex, const QRect &rect, bool active)> OnDrawTab;

private:
    friend class TVNTTabBar;
    TVNTTabBar *m_bar;
    QList<QPixmap> m_images;
    QPixmap m_back, m_back1, m_back2;
};

} // namespace vnt
