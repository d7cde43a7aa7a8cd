#pragma once
// Parsers behind the FTP client: server directory listings (Unix "ls -l" and
// DOS forms) and the HTML directory pages an HTTP proxy returns for ftp:// URLs.
#include "core/VNTFileGlobal.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vnt::ftp {

// Numeric value of a permission text: "rwxr-xr-x" -> 0x755. A 10-character text
// skips its first (entry type) character; fewer than 9 characters give 0.
uint32_t RightsValue(const std::string &rights);

// One line of a LIST reply. False for lines that are no entry ("total 12",
// blank, unknown form). `currentYear` completes Unix dates given with a time.
bool ParseListingLine(const std::string &line, TFindData &out, int currentYear);

// Orders a listing: a ".." entry first (made when `hadParent` is false), then
// folders, then files, each group by name without regard to case.
TFindDataList ArrangeListing(TFindDataList folders, TFindDataList files, bool hadParent);

// A date text of a proxy page ("Jan  5 10:30", "Jan 15  2007", "Jan /05-2007 10:30");
// 0 when there is none.
double ParseProxyDate(const std::string &text, int currentYear);
// Size of a proxy page entry: a number followed by GB, MB, KB or B; -1 when none.
int64_t ParseProxySize(const std::string &text);

struct ProxyPage {
    std::string header;            // the HTTP header before <HTML>, logged
    bool hasTitleDir = false;
    std::string titleDir;          // folder named by the page title
    bool hasParent = false;
    std::string parentPath;        // target of the parent link, separator removed
    std::vector<std::string> textLines; // body lines that are no markup, logged
    std::vector<std::string> refused;   // link targets refused as names
    TFindDataList folders;
    TFindDataList files;
};

ProxyPage ParseProxyPage(const std::string &page, int currentYear);

} // namespace vnt::ftp
