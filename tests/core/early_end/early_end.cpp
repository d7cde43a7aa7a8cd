// Queues log lines from a thread of its own and returns from main with the
// application object gone but the core services never ended: the log lives on
// until the static objects go. Exit 0 when every line is in the file once the
// application object has gone (its writer is done then); 3 otherwise.
//   vnt_early_end LOG_FOLDER LINES
#include "core/VNTLog.h"
#include "core/VNTObjFactory.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

int LinesIn(const std::string &file)
{
    std::ifstream in(file);
    int n = 0;
    for (std::string line; std::getline(in, line);)
        ++n;
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const std::string folder = argv[1];
    const int lines = std::atoi(argv[2]);
    std::string file;
    {
        QCoreApplication app(argc, argv);
        vnt::RegisterLogService();
        vnt::Ref<vnt::IVNTLog> log = vnt::VNTGetInterface<vnt::IVNTLog>();
        auto *impl = dynamic_cast<vnt::TLogFileImpl *>(log.get());
        if (!impl)
            return 2;
        impl->SetFolders(folder, folder + "/Archiv");
        impl->SetProgramName("early");
        file = log->GetFileName();
        std::thread writer([&] {
            for (int i = 0; i < lines; ++i)
                log->SaveEntry("line " + std::to_string(i));
        });
        writer.join();
    }
    const int written = LinesIn(file) - 1; // the version line
    std::printf("written %d of %d\n", written, lines);
    return written == lines ? 0 : 3;
}
