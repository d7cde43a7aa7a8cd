// The anchor of startup_bench: a minimal text-drawing Qt main window, a program of
// its own that links Qt only: a menu bar, a tree with a few dozen entries and a
// text editor with some lines, the pieces every such window pays for (fonts,
// text layout, style). Like the program under VNT_FIRST_FRAME=1 it prints
// "first frame <monotonic ns> <CPU ms> 0" once its first frame is painted (no
// server nodes: 0), and quits.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>

namespace {

// Not inlined, so callgrind can end its count here (--dump-after), as in the program.
[[gnu::noinline]] void reportFirstFrame()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("first frame %lld %.3f 0\n", static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec,
                (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
    std::fflush(stdout);
}

class TFirstFrameWatch : public QObject {
public:
    explicit TFirstFrameWatch(QWidget *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == m_window) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, [] {
                reportFirstFrame();
                QApplication::quit();
            });
        }
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Anchor"));
    for (const char *title : {"&File", "&Edit", "&View", "&Help"}) {
        QMenu *menu = window.menuBar()->addMenu(QString::fromLatin1(title));
        for (int i = 1; i <= 6; ++i)
            menu->addAction(QStringLiteral("Entry %1").arg(i));
    }
    auto *split = new QSplitter(&window);
    auto *tree = new QTreeWidget(split);
    tree->setHeaderHidden(true);
    for (int i = 0; i < 50; ++i)
        tree->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("Server%1").arg(100 + i)}));
    auto *editor = new QPlainTextEdit(split);
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("SELECT id, name FROM table_%1 WHERE id > %2;\n").arg(i).arg(i * 10);
    editor->setPlainText(text);
    split->setSizes({250, 774});
    window.setCentralWidget(split);
    window.resize(1024, 768);
    qApp->installEventFilter(new TFirstFrameWatch(&window));
    window.show();
    return QApplication::exec();
}
