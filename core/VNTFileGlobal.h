#pragma once
// One entry of a file listing, shared by the local folder list, the FTP client
// and the file list control, plus the small text helpers they show it with.
#include <cstdint>
#include <string>
#include <vector>

namespace vnt {

// Attribute bits in the encoding the file list shows and stores.
enum : int32_t {
    faReadOnly = 0x01,
    faHidden = 0x02,
    faSysFile = 0x04,
    faDirectory = 0x10,
    faArchive = 0x20,
    faNormal = 0x80,
};

struct TFindData {
    int32_t Attr = 0;
    // Date-time values (days since 1899-12-30) in UTC; 0 when absent.
    double AccessTime = 0;
    double CreationTime = 0;
    double WriteTime = 0;
    int64_t Size = 0;
    uint32_t Reserved0 = 0; // remote entries: numeric access rights (0x755)
    uint32_t Reserved1 = 0;
    std::string Name;
    std::string ShortName;
    std::string Rights;
    int32_t IconIndex = -1;
    bool Selected = false;

    bool IsDirectory() const { return (Attr & faDirectory) != 0; }
};

using TFindDataList = std::vector<TFindData>;

// "1.234.567"; groups of three from the right.
std::string CalcSizeStr(int64_t size);
// Four letters r, a, h, s or '-' each.
std::string FA2String(int32_t attributes);

// Date-time values: days since 1899-12-30, fraction is the time of day.
double UnixTimeToDateTime(int64_t secondsSinceEpoch);
int64_t DateTimeToUnixTime(double dateTime);
// UTC calendar fields to a date-time; 0 when the fields are out of range.
double EncodeDateTimeUtc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// A remote name that may safely become part of a local path: not empty, not "."
// or "..", no "/", "\\" or control character.
bool IsSafeRemoteName(const std::string &name);

} // namespace vnt
