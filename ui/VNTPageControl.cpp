/*
 * Draws the tabs itself, turns mouse events over them into button states and callbacks, and loads
 * the pictures this needs. The tab bar keeps the mouse position and the left-button state; its
 * handlers store these first and then call CheckImages on the owner, whose repaint leads to
 * paintEvent, which asks ImageIndexFor for the image that fits the same state. A release over a
 * button image reports the click. Icons are wrapped in an engine that builds them on first use.
 */
#include "ui/VNTPageControl.h"

#include <QIconEngine>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOptionTab>

// Stands outside the namespace because Q_INIT_RESOURCE declares the resource's init function where
// it is used, and that function is a global one.
static void vntInitUiQrc()
{
    Q_INIT_RESOURCE(vnt_ui);
}

namespace vnt {

void InitUiResources()
{
    // The static's initialiser runs once, on the first call; later calls cost only a check, so
    // every loader here can call this first.
    static const bool done = [] {
        vntInitUiQrc();
        return true;
    }();
    (void)done;
}

std::unique_ptr<QPixmap> LoadPNGImageFromResource(const QString &name, QLabel *image, bool free)
{
    InitUiResources();
    auto pic = std::make_unique<QPixmap>(ResourcePng(":/png/" + name));
    if (pic->isNull()) return nullptr;
    if (image) {
        image->setPixmap(*pic);
        if (!image->hasScaledContents()) image->resize(pic->size());
    }
    // With `free` the result is null even when the picture was found and put in the label, so null
    // then says nothing about success.
    if (free) return nullptr;
    return pic;
}

QPixmap ResourcePng(const QString &path)
{
    InitUiResources();
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    // A failed read gives a null image and so a null pixmap, which callers test with isNull.
    return QPixmap::fromImage(reader.read());
}

namespace {

// Stands for the icon `make` gives until it is first needed; copies share it.
class TLazyIconEngine : public QIconEngine {
public:
    struct TShared {
        std::function<QIcon()> Make;
        QIcon Icon;
        const QIcon &Get()
        {
            // A set Make means the icon is not built yet. Clearing it afterwards keeps a second
            // call from building again and releases what the function captured; an empty icon is
            // kept as the answer as well.
            if (Make) {
                Icon = Make();
                Make = nullptr;
            }
            return Icon;
        }
    };
    explicit TLazyIconEngine(std::shared_ptr<TShared> shared) : m_shared(std::move(shared)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        m_shared->Get().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_shared->Get().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_shared->Get().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return m_shared->Get().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_shared->Get().availableSizes(mode, state);
    }
    // Even this question builds the icon, since only the finished one can tell whether it is
    // empty.
    bool isNull() override { return m_shared->Get().isNull(); }
    QString key() const override { return QStringLiteral("vntLazy"); }
    // The clone points to the same TShared, so whichever copy is drawn first builds the icon for
    // all of them.
    QIconEngine *clone() const override { return new TLazyIconEngine(m_shared); }

private:
    std::shared_ptr<TShared> m_shared;
};

} // namespace

QIcon LazyIcon(std::function<QIcon()> make)
{
    auto shared = std::make_shared<TLazyIconEngine::TShared>();
    shared->Make = std::move(make);
    return QIcon(new TLazyIconEngine(std::move(shared)));
}

QIcon ResourceIcon(const QString &name)
{
    // `name` is captured by value: the function runs long after the caller's string may be gone. A
    // size without a picture is skipped, and with neither the icon stays null.
    return LazyIcon([name] {
        QIcon icon;
        for (const char *size : {"_16", "_32"})
            if (const QPixmap pm = ResourcePng(":/icons/" + name + QLatin1String(size)); !pm.isNull())
                icon.addPixmap(pm);
        return icon;
    });
}

// ---- tab bar ----

TVNTTabBar::TVNTTabBar(TVNTPageControl *owner) : QTabBar(owner), m_owner(owner)
{
    // Without tracking, move events come only while a button is held, and no tab would light up
    // under a passing mouse.
    setMouseTracking(true);
    setDrawBase(false);
}

QSize TVNTTabBar::tabSizeHint(int index) const
{
    // The style's height is kept and only the width replaced: a text 50 pixels wide gives 50 + 54
    // = 104 with buttons and 50 + 34 = 84 without.
    QSize s = QTabBar::tabSizeHint(index);
    // Inner margin 10 with buttons (and room for them), 17 without.
    s.setWidth(fontMetrics().horizontalAdvance(tabText(index)) + (m_owner->HasImages() ? 2 * 10 + 34 : 2 * 17));
    return s;
}

void TVNTTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.drawPixmap(rect(), m_owner->m_back2);
    // After the mouse has left, m_mouse is (-1, -1), tabAt answers -1 and no tab is drawn as hot.
    const int under = tabAt(m_mouse);
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i);
        const bool active = i == currentIndex();
        QColor text = palette().color(QPalette::WindowText);
        if (active) {
            p.drawPixmap(r, m_owner->m_back);
        } else if (i == under) {
            // enterEvent only asks for a repaint, so the hot tab is recorded here for the move and
            // leave handlers to restore later.
            m_hot = i;
            p.drawPixmap(r, m_owner->m_back);
            text = palette().color(QPalette::Highlight);
        } else {
            p.drawPixmap(r, m_owner->m_back1);
        }
        const QFontMetrics fm(font());
        // The active tab's text sits one pixel higher and one further right. With top 0, bottom 23
        // and a font height of 15, textY is 4, or 3 when active.
        const int textY = (r.bottom() + r.top() - fm.height()) / 2 - (active ? 1 : 0);
        const int iconY = (r.bottom() + r.top() - 16) / 2;
        const int textX = r.left() + (active ? 6 : 5);
        QRect textRect(textX, textY, r.right() - textX, fm.height());
        if (m_owner->HasImages()) textRect.setRight(r.right() - 34);
        p.save();
        p.setClipRect(textRect);
        p.setPen(text);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop, tabText(i).trimmed());
        p.restore();
        if (m_owner->HasImages()) {
            for (int b = 0; b < 2; ++b) {
                const int img = m_owner->ImageIndexFor(i, b);
                // The index comes from the owner's callback, so both -1 for no image and a number
                // past the end of the list are skipped.
                if (img >= 0 && img < m_owner->m_images.size())
                    p.drawPixmap(r.right() - (b == 0 ? 34 : 17), iconY, m_owner->m_images[img]);
            }
        }
        if (m_owner->OnDrawTab) m_owner->OnDrawTab(i, r, active);
    }
}

void TVNTTabBar::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        // Both members are set before CheckImages, because its repaint runs at once and
        // ImageIndexFor reads them while painting.
        m_leftDown = true;
        m_mouse = e->position().toPoint();
        m_owner->CheckImages(m_mouse.x(), m_mouse.y(), true);
    }
    QTabBar::mousePressEvent(e);
}

void TVNTTabBar::mouseMoveEvent(QMouseEvent *e)
{
    m_mouse = e->position().toPoint();
    m_owner->CheckImages(m_mouse.x(), m_mouse.y(), m_leftDown);
    const int under = tabAt(m_mouse);
    // Only the tab that loses the highlight and the one that gains it are redrawn. The current tab
    // never counts as hot, so over it m_hot stays -1.
    if (under != m_hot) {
        if (m_hot >= 0) update(tabRect(m_hot));
        m_hot = -1;
        if (under >= 0 && under != currentIndex()) {
            m_hot = under;
            update(tabRect(under));
        }
    }
    QTabBar::mouseMoveEvent(e);
}

void TVNTTabBar::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        // Cleared first, so that CheckImages and the repaint see the button as up. A hot kind
        // coming back then means the release was over a button that has an image, and that counts
        // as the click.
        m_leftDown = false;
        m_mouse = e->position().toPoint();
        const int kind = m_owner->CheckImages(m_mouse.x(), m_mouse.y(), false);
        if (kind == tikTabHot || kind == tikCloseTabHot) m_owner->DoImageClick(kind);
    }
    QTabBar::mouseReleaseEvent(e);
}

void TVNTTabBar::enterEvent(QEnterEvent *e)
{
    m_hot = -1;
    m_mouse = e->position().toPoint();
    const int under = tabAt(m_mouse);
    if (under >= 0 && under != currentIndex()) update(tabRect(under));
    m_owner->DoMouseEnter();
    QTabBar::enterEvent(e);
}

void TVNTTabBar::leaveEvent(QEvent *e)
{
    // Tabs may have been removed since m_hot was set, hence the check against count().
    if (m_hot >= 0 && m_hot < count()) update(tabRect(m_hot));
    m_hot = -1;
    m_mouse = {-1, -1};
    m_owner->DoMouseLeave();
    QTabBar::leaveEvent(e);
}

// ---- page control ----

namespace {

// Every page control has the same tab backgrounds: read once and shared (an
// editor tab alone makes two page controls).
QPixmap TabBackground(const QString &name)
{
    QPixmap pm;
    const QString key = QStringLiteral("vnt-page-control:") + name;
    if (QPixmapCache::find(key, &pm))
        return pm;
    if (auto p = LoadPNGImageFromResource(name))
        pm = *p;
    // The cache may drop an entry when it fills up; the next control then reads the picture again,
    // while existing controls keep their own pixmap handles.
    QPixmapCache::insert(key, pm);
    return pm;
}

} // namespace

TVNTPageControl::TVNTPageControl(QWidget *parent) : QTabWidget(parent)
{
    // The bar has to be in place before the first page is added, so it is set here in the
    // constructor.
    m_bar = new TVNTTabBar(this);
    setTabBar(m_bar);
    m_back = TabBackground(QStringLiteral("pc_tabback"));
    m_back1 = TabBackground(QStringLiteral("pc_tabback_1"));
    m_back2 = TabBackground(QStringLiteral("pc_tabback_2"));
}

void TVNTPageControl::SetImages(const QList<QPixmap> &images)
{
    m_images = images;
    m_bar->updateGeometry();
    m_bar->update();
    // Tab sizes depend on the buttons.
    m_bar->setElideMode(m_bar->elideMode());
}

QRect TVNTPageControl::ButtonBox(int tabIndex, int button) const
{
    // The offsets 34 and 17 match those paintEvent draws at. With a right edge of 119, button 0
    // covers x 85 to 101 and button 1 covers 102 to 118, both over the full tab height.
    const QRect r = m_bar->tabRect(tabIndex);
    const int left = r.right() - (button == 0 ? 34 : 17);
    return QRect(left, r.top(), 17, r.height());
}

int TVNTPageControl::CheckImages(int x, int y, bool leftDown)
{
    if (!HasImages()) return tikNone;
    const QPoint pt(x, y);
    const int tab = m_bar->tabAt(pt);
    if (tab < 0) return tikNone;
    for (int b = 0; b < 2; ++b) {
        const QRect box = ButtonBox(tab, b);
        if (!box.contains(pt)) continue;
        const int kind = b == 0 ? (leftDown ? tikTabDown : tikTabHot) : (leftDown ? tikCloseTabDown : tikCloseTabHot);
        int index = -1;
        DoGetImageKind(currentIndex(), kind, index);
        if (index >= 0) {
            // repaint draws immediately, unlike update, so the caller must have stored the new
            // mouse state before asking.
            m_bar->repaint(box);
            return kind;
        }
        return tikNone;
    }
    return tikNone;
}

int TVNTPageControl::ImageIndexFor(int tabIndex, int button) const
{
    // Starts from the resting kind and changes it only when the mouse is inside this very box: for
    // button 1 that is 4 at rest, 5 under the mouse and 6 while pressed.
    int kind = button == 0 ? tikTab : tikCloseTab;
    const QPoint m = m_bar->m_mouse;
    if (m_bar->tabAt(m) == tabIndex && ButtonBox(tabIndex, button).contains(m))
        kind = button == 0 ? (m_bar->m_leftDown ? tikTabDown : tikTabHot)
                           : (m_bar->m_leftDown ? tikCloseTabDown : tikCloseTabHot);
    int index = -1;
    const_cast<TVNTPageControl *>(this)->DoGetImageKind(tabIndex, kind, index);
    return index;
}

void TVNTPageControl::DoGetImageKind(int tabIndex, int kind, int &imageIndex)
{
    // Preset to -1, so without a handler, or with one that leaves the index alone, the button is
    // neither drawn nor clickable.
    imageIndex = -1;
    if (OnGetImageKind) OnGetImageKind(tabIndex, kind, imageIndex);
}

void TVNTPageControl::DoImageClick(int kind)
{
    if (OnImageClick) OnImageClick(kind);
}

void TVNTPageControl::DoMouseEnter()
{
    if (OnMouseEnter) OnMouseEnter();
}

void TVNTPageControl::DoMouseLeave()
{
    if (OnMouseLeave) OnMouseLeave();
}

} // namespace vnt
