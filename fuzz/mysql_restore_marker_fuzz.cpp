// A restore's marker as read back from the markers' folder (a file of the user's
// that anything running as the user may have changed): any bytes give a marker
// that is acted on only when its version is this one and nothing in it was
// refused; and its head alone, cut where the folder's walk cuts it, names the
// same run, server and target as the whole, so a marker passed over by its head
// never hides a journal of this server.
#include "fuzz/fuzz_check.h"

#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"

#include <string>

using namespace vnt;
using namespace vnt::mybackup;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(fuzz::Bytes(data, size));
    // The file's name carries the run the marker names, as the writer makes it.
    std::string run;
    if (const size_t r = text.find("\nrun="); r != std::string::npos)
        run = text.substr(r + 5, text.find('\n', r + 5) - (r + 5));
    const std::string path = "/markers/restore-" + run + "-000000.marker";
    const TRestoreMarkerInfo whole = ReadRestoreMarker(text, path);
    if (whole.version == kJournalVersion) {
        VNT_FUZZ_CHECK(whole.refused.empty() && whole.unreadable.empty());
        VNT_FUZZ_CHECK(whole.problem == TMarkerFileProblem::None);
        bool ended = false;
        const TRestoreMarkerInfo head = ReadRestoreMarker(text.substr(0, MarkerHeadEnd(text, 0, ended)), path);
        VNT_FUZZ_CHECK(head.run == whole.run && head.server == whole.server && head.identity == whole.identity &&
                       head.database == whole.database);
    }
    VNT_FUZZ_CHECK(whole.version == -1 || whole.version == 0 || whole.version == kJournalVersionByName ||
                   whole.version == kJournalVersion);
    VNT_FUZZ_CHECK(whole.version != -1 || !whole.refused.empty() || whole.refusedLine > 0 ||
                   !whole.unreadable.empty());
    return 0;
}
