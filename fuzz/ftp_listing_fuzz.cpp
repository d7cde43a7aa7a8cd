// FTP directory listings and the directory pages of HTTP proxies: a line that
// cannot be read is skipped (never an exception or a crash); what is read is a
// sound entry.
#include "fuzz/fuzz_check.h"

#include "core/VNTFtpParse.h"

#include <cmath>

using namespace vnt;

namespace {

void CheckEntry(const TFindData &e)
{
    // a lone CR may be part of a name (Unix file names may hold one), a line feed not
    VNT_FUZZ_CHECK(!e.Name.empty());
    VNT_FUZZ_CHECK(e.Name.find('\n') == std::string::npos);
    VNT_FUZZ_CHECK(e.Size >= 0);
    VNT_FUZZ_CHECK(std::isfinite(e.WriteTime));
}

void Listing(std::string_view text)
{
    TFindDataList folders, files;
    bool hadParent = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        TFindData e;
        if (ftp::ParseListingLine(line, e, 2026)) {
            CheckEntry(e);
            hadParent = hadParent || e.Name == "..";
            (e.IsDirectory() ? folders : files).push_back(e);
        }
        start = end + 1;
    }
    const std::size_t count = folders.size() + files.size();
    const TFindDataList arranged = ftp::ArrangeListing(folders, files, hadParent);
    VNT_FUZZ_CHECK(arranged.size() == count + (hadParent ? 0 : 1));
}

void ProxyPage(std::string_view text)
{
    const ftp::ProxyPage page = ftp::ParseProxyPage(std::string(text), 2026);
    for (const auto &e : page.folders)
        CheckEntry(e);
    for (const auto &e : page.files)
        CheckEntry(e);
    // the pieces a page line is read with
    const std::string line(text.substr(0, 200));
    VNT_FUZZ_CHECK(ftp::ParseProxySize(line) >= -1);
    VNT_FUZZ_CHECK(std::isfinite(ftp::ParseProxyDate(line, 2026)));
    (void)ftp::RightsValue(line);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view text = fuzz::Bytes(data + 1, size - 1);
    if (data[0] % 2 == 0)
        Listing(text);
    else
        ProxyPage(text);
    return 0;
}
