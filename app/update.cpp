// The updater, started hidden when the program ends with the download folder as
// its argument: installs the downloaded files whose size and SHA-256 match their
// list entry into the program folder (its own folder, or the second argument).
// It copies files only; nothing downloaded is ever run.
#include "core/VNTOnlineUpdate.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <download folder> [<program folder>]\n", argv[0]);
        return 2;
    }
    const std::string programDir =
        argc == 3 ? std::string(argv[2]) : QFileInfo(QCoreApplication::applicationFilePath()).path().toStdString();
    const vnt::TInstallReport report = vnt::InstallDownloads(argv[1], programDir);
    for (const auto &name : report.Installed)
        std::printf("installed %s\n", name.c_str());
    for (const auto &line : report.Dropped)
        std::printf("dropped %s\n", line.c_str());
    for (const auto &line : report.Rejected)
        std::printf("rejected %s\n", line.c_str());
    return report.Rejected.empty() ? 0 : 1;
}
