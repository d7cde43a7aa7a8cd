#pragma once
// The local side of the file-transfer tab: the mounted volumes (in place of
// drives) with a remembered folder each, the current volume and folder, the
// listing of that folder and the pane's file operations. Volume changes come
// from polling the mount table through a small replaceable source.
#include "core/VNTFileGlobal.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QTimer;

namespace vnt {

// Drive types in the encoding callers know.
enum : int32_t { dtRemovable = 2, dtFixed = 3, dtRemote = 4, dtCDRom = 5, dtRamDisk = 6 };

struct TDriveEntry {
    QString Root;        // mount point, "/" or "/media/stick"
    int32_t DriveType = dtFixed;
    int32_t IconIndex = 0;
    QString VolumeName;  // label when the volume has one, else the display name
    uint32_t SerialNumber = 0;
    uint32_t MaxComponentLength = 0;
    uint32_t FileSystemFlags = 0;
    QString FileSystemName;
};

// Where the volumes come from; the default reads the system's mount table.
class IVNTMountSource {
public:
    virtual ~IVNTMountSource() = default;
    virtual std::vector<TDriveEntry> Mounts() = 0;
};
std::unique_ptr<IVNTMountSource> SystemMountSource();

class TVNTDirList : public QObject {
    Q_OBJECT
public:
    // `source` null: the system's mount table. `pollMs` 0: no polling.
    explicit TVNTDirList(QObject *owner = nullptr, std::unique_ptr<IVNTMountSource> source = nullptr,
                         int pollMs = 2000);
    ~TVNTDirList() override;

    // Re-reads the volumes, then raises OnDrivesChange.
    void GetDrives();
    int GetDriveCount() const { return static_cast<int>(m_drives.size()); }
    const TDriveEntry *GetDriveEntry(int index) const;
    // Checks the mount table once (what the poll timer does).
    void PollMounts();

    QString Drive() const { return m_drive; }
    void SetCurDrive(const QString &drive);
    QString Path() const { return m_path; }
    void SetCurDir(const QString &path);
    // The volume a path lies on (the longest mount point that contains it).
    QString DriveOf(const QString &path) const;
    QString RememberedPath(const QString &drive) const;

    bool ListDirectory(TFindDataList &list);
    bool CreateDir(const QString &fullPath);
    bool DeleteFile(const QString &name);
    bool RemoveDir(const QString &name);
    bool RenameDir(const QString &oldName, const QString &newName);
    bool RenameFile(const QString &oldName, const QString &newName);
    bool ExecuteFile(const QString &fullName);
    // kind 0 creation (not settable here: false), 1 last access, 2 last write.
    bool SetFileDate(const QString &fileName, int kind, double dateTimeUtc);

    int LastError() const { return m_lastError; }
    QString LastErrorText() const { return m_lastErrorText; }
    void SetLastError(int code);

    std::function<void()> OnDrivesChange;
    std::function<void()> OnPathChange;

private:
    QString full(const QString &name) const;
    bool result(bool ok);

    std::unique_ptr<IVNTMountSource> m_source;
    std::vector<TDriveEntry> m_drives;
    QStringList m_mountKey;
    std::vector<std::pair<QString, QString>> m_paths; // drive -> last folder
    QString m_path;
    QString m_drive;
    int m_lastError = 0;
    QString m_lastErrorText;
    QTimer *m_poll = nullptr;
};

// Answers of the overwrite question.
enum TOverwriteAnswer {
    owNone = 0, owOverwrite = 1, owOverwriteAll = 2, owSkip = 3, owSkipAll = 4,
    owOverwriteOlder = 5, owCancel = 6, owRename = 7,
};

int OverwriteConfirmation(const QString &existingName, const QString &existingInfo, const QString &newName,
                          const QString &newInfo);

} // namespace vnt
