#pragma once
// The log service behind IVNTLog: daily files in "Logdateien", a writer thread
// for queued lines, and the tidying of old files.
#include "core/VNTDateTime.h"
#include "core/VNTObject.h"
#include "core/VNTThreadStrings.h"
#include "core/interfaces/IVNTLog.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vnt {

class TLogFileImpl : public TVNTObject, public IVNTLog {
public:
    TLogFileImpl() = default;

    bool GetDoArchive() override;
    bool GetEnabled() override;
    int GetFileAge() override;
    std::string GetFileExt() override;
    std::string GetFileName() override;
    bool GetFixedFileName() override;
    int GetLevel() override;
    TVNTLogCompressEvent GetOnCompressArchive() override;
    TVNTLogNotifyEvent GetOnDestroy() override;
    TVNTLogErrorEvent GetOnError() override;
    bool GetReplaceCRLF() override;
    void SetDoArchive(bool value) override;
    void SetEnabled(bool value) override;
    void SetFileAge(int days) override;
    void SetFileExt(const std::string &ext) override;
    void SetFileName(const std::string &fileName) override;
    void SetFixedFileName(bool value) override;
    void SetLevel(int level) override;
    void SetOnCompressArchive(TVNTLogCompressEvent e) override;
    void SetOnDestroy(TVNTLogNotifyEvent e) override;
    void SetOnError(TVNTLogErrorEvent e) override;
    void SetReplaceCRLF(bool value) override;
    void CheckLogFiles() override;
    bool PutEntry(const std::string &text) override;
    bool SaveEntry(const std::string &text) override;

    // Folders and the name the daily files carry (the executable's name without
    // extension); start-up and tests may set them. Folders end with "/".
    std::string LogFolder();
    std::string ArchiveFolder();
    void SetFolders(const std::string &logFolder, const std::string &archiveFolder);
    void SetProgramName(const std::string &name);
    // The clock of file names, lines and ages (tests pin it).
    void SetClock(std::function<TDateTime()> clock);
    // The file lock: held while a line is written or queued.
    void LockFile() { m_fileLock.lock(); }
    void UnlockFile() { m_fileLock.unlock(); }
    // Rounds of the writer thread that wrote at least one line.
    int WriterRounds() const { return m_rounds.load(); }
    // Lines waiting for the writer thread.
    int QueuedEntries() { return m_queue.Count(); }

    static constexpr int MaxEntriesPerRound = 100;

protected:
    friend class TVNTObject; // Create() calls Initialize
    ~TLogFileImpl() override;
    void Initialize() override;
    void *GetInterface(const Guid &iid) override;

private:
    void WriterLoop();
    void WriteQueue();
    void Wake();
    void FireError(int code);
    std::string BuildLine(const std::string &text, bool newFile);
    TDateTime Clock();

    std::recursive_mutex m_fileLock;
    std::mutex m_stateLock; // settings and events
    bool m_replaceCRLF = true;
    bool m_doArchive = false;
    bool m_fixedFileName = false;
    std::string m_logFolder, m_archiveFolder, m_programName;
    std::string m_fileExt = ".log";
    std::string m_fixedName;
    int m_level = 0;
    int m_fileAge = 7;
    std::atomic<bool> m_enabled{true};
    TVNTLogErrorEvent m_onError;
    TVNTLogNotifyEvent m_onDestroy;
    TVNTLogCompressEvent m_onCompress;
    std::function<TDateTime()> m_clock;

    TThreadStringList m_queue;
    std::thread m_writer;
    std::mutex m_wakeLock;
    std::condition_variable m_wake;
    bool m_kill = false, m_input = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_rounds{0};
};

// Registers the log with the registry as a singleton (no creator text).
void RegisterLogService();

} // namespace vnt
