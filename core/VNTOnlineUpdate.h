#pragma once
// The online update's files and transfers: version lists in the profile format,
// version comparison, the HTTPS fetch from the update server, the check of a
// downloaded file against its list entry, and the install steps of the updater.
// A downloaded file is installed only when its size and SHA-256 match the list
// and its name and folder stay inside the program folder; nothing downloaded is
// ever run.
#include "core/settings/VNTSettings.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vnt {

// A version list ("versions.vnt"): one section per file, keys `version`, `path`,
// `size`, `info` and `sha256`. Section and key names compare without case.
class TVersionList {
public:
    // False when the file cannot be read (the list is then empty).
    bool Load(const std::string &file);
    // Written to a new file beside the target and renamed over it (over a link
    // at the name, not its target).
    bool Save(const std::string &file) const;

    std::vector<std::string> Sections() const;
    bool HasSection(const std::string &section) const;
    std::string Value(const std::string &section, const std::string &key) const;
    void SetValue(const std::string &section, const std::string &key, const std::string &value);
    void EraseSection(const std::string &section);

private:
    struct TSection {
        std::string Name;
        std::vector<std::pair<std::string, std::string>> Keys;
    };
    TSection *Find(const std::string &section);
    const TSection *Find(const std::string &section) const;
    std::vector<TSection> m_sections;
};

// Compares dotted versions part by part as numbers ("2.1.105" > "2.1.99"); a
// missing part counts as 0 ("2.1" == "2.1.0"), a part that is not a number as 0.
int CompareVersions(const std::string &a, const std::string &b);

// A list's file name that may become a name in the program or download folder:
// a plain name, not the version list itself.
bool IsSafeUpdateName(const std::string &name);
// A list's `path`: empty, "." or folders below the program folder ("PlugIns",
// "lib/x"); never absolute, never "..". Either separator.
bool IsSafeUpdatePath(const std::string &path);
// The folder below `programDir` (with separator) that a safe `path` names.
std::string UpdateTargetFolder(const std::string &programDir, const std::string &path);

// The lower-case hex SHA-256 of a file; empty when it cannot be read.
std::string FileSha256(const std::string &file);

// The newer files of a fetched list against the installed one, in list order.
// Entries with an unsafe name or path or without a digest are left out and
// named in `refused`.
std::vector<TVersion> NewerFiles(const TVersionList &fetched, const TVersionList &installed,
                                 std::vector<std::string> *refused = nullptr);

enum class TFileCheck { Ok, Missing, WrongSize, WrongDigest };
// A downloaded file against its entry's size and digest.
TFileCheck CheckDownloadedFile(const std::string &file, std::int64_t size, const std::string &sha256);

// Where and how to reach the update server. The user and password travel in
// an authorization header, never in the address.
struct TUpdateServer {
    std::string Url;     // "https://host[:port]"; the files lie below "/vantrel/"
    std::string User;
    std::string Password;
    std::string CaFile;  // certificates to trust; empty: the system's
    long ConnectTimeout = 15;
};

// Progress of one transfer: (bytes so far, total or 0 when unknown).
using TUpdateProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// The most a version list may hold.
inline constexpr std::int64_t VersionListMaxBytes = 1 << 20;

// Fetches "/vantrel/" + `remote` (escaped, `query` appended as given) into
// `localFile` over HTTPS with the peer's certificate and host name checked.
// The body goes into a new file of the folder (never opened through a link)
// that replaces the name only after the whole body arrived: a link at the name
// is replaced, its target never written. A body of more than `maxBytes` (the
// size the file's entry gives) is cut off there. False with `error` otherwise
// (nothing left behind). Any thread may fetch; `progress` is called on it.
// Setting `cancel` (from any thread) ends the transfer within a second, also
// while the server sends nothing; `cancelled` then tells so.
bool FetchUpdateFile(const TUpdateServer &server, const std::string &remote, const std::string &query,
                     const std::string &localFile, std::int64_t maxBytes, const TUpdateProgress &progress,
                     std::string &error, const std::atomic<bool> *cancel = nullptr, bool *cancelled = nullptr);

// The updater's work on a download folder: all listed files or none. Every
// entry must be safe and its file match its size and digest; one that does not
// is refused, and the whole download is deleted with it (to be fetched anew).
// Then every file is staged beside its target and the installed list beside
// itself, and only when all are staged are they put in place, the list last; a
// step that fails puts back every file it replaced and the download and its
// list stay for the next run (a full disk, a folder that cannot be made). The
// updater itself ("update") is left for the program's start to install.
struct TInstallReport {
    std::vector<std::string> Installed;
    std::vector<std::string> Rejected; // name and reason
    std::vector<std::string> Dropped;  // pending downloads no newer than what is installed, with why
};
TInstallReport InstallDownloads(const std::string &downloadDir, const std::string &programDir);

// The program's start: a downloaded updater whose entry, size and digest check
// out replaces "update" in the program folder; its version goes into the
// installed list and it leaves the download folder. True when one was installed
// and recorded; when either write fails, the download stays for the next start.
bool InstallDownloadedUpdater(const std::string &downloadDir, const std::string &programDir);

// The name of the updater in the program and download folders, and of the lists.
inline constexpr const char *UpdaterName = "update";
inline constexpr const char *VersionListName = "versions.vnt";

} // namespace vnt
