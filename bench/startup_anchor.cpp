// The anchor of startup_bench: a bare Qt main window with a tree of 50 rows, a
// program of its own that links Qt only. Started with the parent's start time
// (CLOCK_MONOTONIC, ns); prints the wall time to the shown window and the CPU
// time spent until then, in ms.
#include <QApplication>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const long long started = std::atoll(argv[1]);
    QApplication app(argc, argv);
    QMainWindow bare;
    auto *tree = new QTreeView(&bare);
    auto *model = new QStandardItemModel(tree);
    auto *rootItem = new QStandardItem(QStringLiteral("Server"));
    for (int i = 0; i < 50; ++i)
        rootItem->appendRow(new QStandardItem(QStringLiteral("Server%1").arg(100 + i)));
    model->appendRow(rootItem);
    tree->setModel(model);
    tree->expandAll();
    bare.setCentralWidget(tree);
    bare.resize(1024, 768);
    bare.show();
    (void)QTest::qWaitForWindowExposed(&bare);
    QCoreApplication::processEvents();
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("%.3f %.3f 50\n", double(t.tv_sec * 1000000000LL + t.tv_nsec - started) / 1e6,
                (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3);
    return 0;
}
