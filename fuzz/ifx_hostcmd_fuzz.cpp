// The stand-in's matcher of server host command lines: whatever the line,
// an accepted command names only files inside the host area, and a line
// with shell syntax outside the one quoted statement is never accepted.
#include "fuzz/fuzz_check.h"

#include "platform/informix/ifx_hostcmd.h"

#include <string>

namespace {

const std::string kArea = "/srv/ol/host";

bool InsideArea(const std::string &path)
{
    if (path.rfind(kArea + "/", 0) != 0 || path.size() == kArea.size() + 1) return false;
    std::string rest = path.substr(kArea.size());
    return rest.find("/../") == std::string::npos && rest.find("/./") == std::string::npos &&
           rest.find("//") == std::string::npos && rest.back() != '/' &&
           rest.compare(rest.size() - std::min<size_t>(3, rest.size()), 3, "/..") != 0;
}

// The line without the text between its first two single quotes.
std::string OutsideQuotes(const std::string &line)
{
    size_t a = line.find('\'');
    size_t b = a == std::string::npos ? a : line.find('\'', a + 1);
    if (b == std::string::npos) return line;
    return line.substr(0, a) + line.substr(b + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string line(vnt::fuzz::Bytes(data, size));
    vntifx::HostCommand cmd;
    std::string why;
    int rc = vntifx::MatchHostCommand(line, kArea, cmd, why);
    VNT_FUZZ_CHECK(rc == 0 || rc == vntifx::kSystemFailed);
    if (rc) {
        VNT_FUZZ_CHECK(!why.empty());
        return 0;
    }
    const std::string outside = OutsideQuotes(line);
    for (const char *shell : {";", "`", "$(", "&", "\n", "<", ">>", "||"})
        VNT_FUZZ_CHECK(outside.find(shell) == std::string::npos);
    switch (cmd.kind) {
    case vntifx::HostCommandKind::LogDump:
    case vntifx::HostCommandKind::Remove:
    case vntifx::HostCommandKind::Unload:
    case vntifx::HostCommandKind::Load:
        VNT_FUZZ_CHECK(InsideArea(cmd.file));
        break;
    case vntifx::HostCommandKind::KillSession:
    case vntifx::HostCommandKind::SingleUser:
    case vntifx::HostCommandKind::MultiUser:
        VNT_FUZZ_CHECK(cmd.file.empty());
        break;
    }
    if (cmd.kind == vntifx::HostCommandKind::Unload || cmd.kind == vntifx::HostCommandKind::Load) {
        VNT_FUZZ_CHECK(cmd.statement.find(';') == std::string::npos);
        VNT_FUZZ_CHECK(cmd.delimiter != '\\' && cmd.delimiter != '\n');
    }
    return 0;
}
