#pragma once
// File, folder and process helpers. Scans and deletions never follow symbolic
// links: a link is listed and removed as the link itself.
#include "core/VNTDateTime.h"
#include "core/VNTFileGlobal.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class QIODevice;

namespace vnt {

class TStringList;

// Attribute bits of directory listings (faReadOnly, faHidden for names beginning
// with ".", faSysFile for devices, sockets and pipes, faDirectory, faArchive for
// regular files and links) come from VNTFileGlobal.h.
enum : int32_t {
    faVolumeID = 0x08,
    faAnyFile = 0x3F,
};

// Raised for read and write failures while copying, and when String2File
// cannot create its file.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Questions and error boxes of the copy helpers go through this handler, which
// the user interface installs. Without one, errors are dropped and questions
// answered "Cancel".
enum class TFileMessage { Error, ConfirmOverwrite };
using TFileMessageHandler = std::function<bool(TFileMessage kind, const std::string &text)>;
void SetFileMessageHandler(TFileMessageHandler handler);

// Returns true to stop the copy.
using TCopyProgress = bool (*)(const std::string &source, int percent);

bool CopyFileEx(const std::string &source, const std::string &target, bool overwrite, TCopyProgress callback);
bool CopyFile(const std::string &source, const std::string &target, bool overwrite);
bool String2File(const std::string &text, const std::string &fileName, bool overwrite);
int64_t GetFileSize(const std::string &fileName);
// Last-write time in local time; -1 when there is no such file.
TDateTime GetFileDate(const std::string &fileName);
bool IsFileOlder(const std::string &a, const std::string &b);
bool IstVerzeichnis(const std::string &path);
// Whether a file the program loads code or texts from is safe to load: the file and
// its folder belong to this account or to root and nobody else may write them.
// `why` (may be null) gets the reason when not.
bool IsTrustedFile(const std::string &path, std::string *why = nullptr);

// The process's private temporary folder (mode 0700, made with mkdtemp on first use).
std::string PrivateTempDir();
// Hands the folder that start-up prepared; it must exist.
void SetPrivateTempDir(const std::string &folder);
// Marks a temporary folder this process made as in use for as long as the process
// lives: a lock on a file inside it, which the system lets go when the process ends,
// however it ends. Returns the lock's descriptor (-1 when it could not be made);
// closing it ends the mark.
int MarkTempDirInUse(const std::string &folder);
// Removes the folders under `base` whose names start with one of `prefixes`, that
// belong to this account and whose run has ended: their in-use lock is free, or they
// have none and were last changed more than a day ago (a run killed before it could
// make one). Returns how many went.
int RemoveEndedRunsTempDirs(const std::string &base, const std::vector<std::string> &prefixes);
// A folder of one run's own inside `folder` (mode 0700, made with mkdtemp under
// `prefix`), where the run writes its work files before it renames them into place:
// no other account can make, replace or swap an entry in it, so nothing stands
// between writing a file and renaming it. Marked in use while it lives; making
// one removes the folders of ended runs under the same prefix.
class TRunFolder {
public:
    TRunFolder() = default;
    TRunFolder(const TRunFolder &) = delete;
    TRunFolder &operator=(const TRunFolder &) = delete;
    // Removes the folder with whatever is left in it.
    ~TRunFolder();
    bool Make(const std::string &folder, const std::string &prefix);
    // With a trailing "/"; empty until made.
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
    int m_mark = -1;
};

// A new file made with mkstemp in `folder` (empty: the private temporary folder);
// with keep false the file is removed again and only the name returned.
std::string TempFileName(const std::string &prefix, bool keep, const std::string &folder);
// A folder of that name inside the private temporary folder (created 0700); empty on failure.
std::string TempDirName(const std::string &name);
bool FindFilePath(const std::string &fileName, std::string &path, bool searchDrives);
// Mounted file systems: root path with its kind (2 removable, 3 fixed, 4 remote,
// 5 optical, 6 memory) in the object slot.
bool GetDrives(TStringList &list);

// Text search in a stream between two offsets (inclusive), read in 32 KB windows.
int64_t StreamPos(QIODevice &stream, const std::string &text, int64_t start, int64_t end);
int64_t StreamPosMatch(QIODevice &stream, const std::string &text, int64_t start, int64_t end);
int64_t StreamPosWord(QIODevice &stream, const std::string &text, int64_t start, int64_t end);
int64_t StreamPosMatchWord(QIODevice &stream, const std::string &text, int64_t start, int64_t end);

// Listings: `mask` is a folder and a pattern ("dir/*.*"); names with their
// attribute bits in the object slot.
bool ScanDir(const std::string &mask, int attributes, TStringList &list);
bool ScanTree(const std::string &mask, int attributes, TStringList &list);

// Returns true when the file may be deleted.
using TDeleteCallback = bool (*)(const std::string &path);
bool ClearTreeEx(const std::string &folder, bool stop, TDeleteCallback callback, const std::string &keep);
bool DelTreeEx(const std::string &folder, bool stop, TDeleteCallback callback);
bool DelTree(const std::string &folder);

// Special folders by their shell number (26 application data, 5 documents, ...);
// empty when unknown.
std::string SpecialPath(int folder);

// Starts the program with an argument list, never through a shell; no
// descriptors are inherited and the call does not wait. The show mode is kept
// for callers and has no effect here.
bool RunProcess(const std::string &program, uint16_t showMode, const std::vector<std::string> &params);
// Handles the events waiting for the calling thread.
void HandleMessages();
std::string LocalComputerName();
// Version facts of a system in the form the type table is decided on.
struct TSystemVersion {
    bool readable = true;
    bool nt = true; // NT platform, else the 9x line
    int major = 0, minor = 0;
    int build = 0; // a 9x system's build is its low 16 bits
    int servicePack = 0;
};
// Index into Win32TypeNames() for a system's version facts.
int Win32TypeFor(const TSystemVersion &v);
// Index into Win32TypeNames(); this system counts as the newest NT line.
int GetWin32Type();
const std::vector<std::string> &Win32TypeNames();

} // namespace vnt
