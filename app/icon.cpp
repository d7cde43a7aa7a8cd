// Build step: writes the program's symbol as a desktop icon theme folder. The symbol
// is the image the main window shows at the root of its server tree, the widget
// library's computer symbol (QStyle::SP_ComputerIcon), taken from the images linked
// into the program in every size they come in:
//   vantrel_icon <folder>  ->  <folder>/hicolor/<n>x<n>/apps/vantrel.png
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QStyle>

#include <cstdio>
#include <map>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantrel_icon <folder>\n");
        return 2;
    }
    // No desktop theme: the images are the program's own, the same on every machine.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::map<int, QImage> images;
    // The style hands out the smallest only; its files of the symbol hold every size.
    const QDir resources(QStringLiteral(":/qt-project.org/styles/commonstyle/images"));
    for (const QString &name : resources.entryList({QStringLiteral("computer-*.png")}, QDir::Files)) {
        const QImage image(resources.filePath(name));
        if (!image.isNull() && image.width() == image.height())
            images[image.width()] = image;
    }
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    for (const QSize &size : icon.availableSizes())
        if (size.width() == size.height() && !images.count(size.width()))
            images[size.width()] = icon.pixmap(size).toImage();
    if (images.empty()) {
        std::fprintf(stderr, "vantrel_icon: the symbol has no image\n");
        return 1;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const auto &[side, image] : images) {
        const QString dir = QStringLiteral("hicolor/%1x%1/apps").arg(side);
        const QString file = root.filePath(dir + QStringLiteral("/vantrel.png"));
        if (!root.mkpath(dir) || !image.save(file, "PNG")) {
            std::fprintf(stderr, "vantrel_icon: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
