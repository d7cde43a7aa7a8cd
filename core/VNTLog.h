#pragma once
// The log service behind IVNTLog: daily files in "Logdateien", a writer thread
// for queued lines, and the tidying of old files.
#include "core/VNTDateTime.h"
#include "core/VNTObject.h"
#include "core/interfaces/IVNTLog.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <string_view>
#include <vector>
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
    // The file lock: held while lines are written (never while a line is queued).
    void LockFile() { m_fileLock.lock(); }
    void UnlockFile() { m_fileLock.unlock(); }
    // Rounds of the writer thread that wrote at least one line.
    int WriterRounds() const { return m_rounds.load(); }
    // Lines queued and not yet handed to the file.
    int QueuedEntries() const { return int(m_queued.load() - m_done.load()); }
    // Waits until every line queued before the call has been handed to the file.
    void Flush();
    // Writes what is queued and ends the writer thread; later lines are written
    // at once by their caller. Runs when the application object goes, so that
    // no thread of ours reads the locale after it.
    void StopWriter();

protected:
    friend class TVNTObject; // Create() calls Initialize
    ~TLogFileImpl() override;
    void Initialize() override;
    void *GetInterface(const Guid &iid) override;

private:
    struct LineStamp;
    void WriterLoop();
    struct TLine;
    void Wake();
    // Takes every queued line and writes it (the writer's round).
    void WriteQueued(std::vector<std::string_view> &batch);
    bool WriteLines(const std::vector<std::string_view> *batch, const std::string *single);
    void FireError(int code);
    LineStamp Stamp();
    std::string FileNameAt(TDateTime now);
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
    // The date and time text of the last stamp, its second and language (under m_stateLock).
    std::int64_t m_stampSecond = -1;
    QString m_stampLanguage;
    std::string m_stampText;

    // The queue: a lock-free stack of lines that callers push onto and the
    // writer takes whole, so a caller never waits on a lock that a descheduled
    // thread may hold (the writer, or another caller).
    struct TLineBlock;
    struct TLine {
        TLine *next;
        TLineBlock *block; // the memory it was carved from
        std::uint32_t size;
        char text[1];
    };
    static TLine *NewLine(const std::string &text);
    // Fills empty spare slots with touched line blocks: all of them, or as many
    // as callers have lately taken.
    static void FillSpares(bool all);
    static void FreeLine(TLine *line);
    std::atomic<TLine *> m_head{nullptr};
    std::atomic<std::size_t> m_queuedBytes{0};
    std::atomic<std::uint32_t> m_signal{0}; // the writer sleeps on it
    std::atomic<std::uint32_t> m_flushes{0}; // Flush calls: each ends the writer's wait for more lines
    std::atomic<bool> m_kill{false};
    std::atomic<bool> m_stopped{false};     // the writer has ended for good
    std::mutex m_flushLock;
    std::condition_variable m_drained; // Flush: a batch reached the file
    std::string m_writeBuf;   // under m_fileLock: the text of one write
    std::string m_refusedFile; // under m_fileLock: the file last refused, named once
    std::atomic<std::uint64_t> m_queued{0}, m_done{0};
    std::thread m_writer;
    std::atomic<int> m_rounds{0};
};

// Registers the log with the registry as a singleton (no creator text).
void RegisterLogService();

// Lines written once per fetched row: off unless VNT_LOG_ROWS=1 is in the
// program's environment; without them a result is logged once with its count.
bool LogRowLines();

// Lines that only trace a call made for every statement (a skipped "PING", "FIELD
// COUNT"): off unless VNT_LOG_CALLS=1 is in the program's environment, so that a
// script of many small statements does not write three lines for each.
bool LogCallLines();

} // namespace vnt
