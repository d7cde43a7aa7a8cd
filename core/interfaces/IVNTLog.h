#pragma once
// The program log: one text file per day, written at once (PutEntry) or queued
// for the writer thread (SaveEntry).
#include "core/interfaces/VNTUnknown.h"

#include <functional>
#include <string>

namespace vnt {

class IVNTLog;
class TStringList;

// Codes: 1 exception while writing, 2 file not opened within 10 attempts,
// 4 positioning at the end failed, 8 not every byte written, 16 the file is
// another user's or others may open it (refused). Runs in the writing thread.
using TVNTLogErrorEvent = std::function<void(IVNTLog *sender, int code)>;
using TVNTLogNotifyEvent = std::function<void(IVNTLog *sender)>;
// Receives the full paths of the old log files; every file still named in the
// list afterwards is deleted.
using TVNTLogCompressEvent = std::function<void(IVNTLog *sender, TStringList &files)>;

class IVNTLog : public virtual IUnknown {
public:
    static constexpr Guid IID = "{5853AB1F-094B-4946-A0BE-566A70EA610A}"_guid;

    virtual bool GetDoArchive() = 0;
    virtual bool GetEnabled() = 0;
    virtual int GetFileAge() = 0;
    virtual std::string GetFileExt() = 0;
    virtual std::string GetFileName() = 0;
    virtual bool GetFixedFileName() = 0;
    virtual int GetLevel() = 0;
    virtual TVNTLogCompressEvent GetOnCompressArchive() = 0;
    virtual TVNTLogNotifyEvent GetOnDestroy() = 0;
    virtual TVNTLogErrorEvent GetOnError() = 0;
    virtual bool GetReplaceCRLF() = 0;
    virtual void SetDoArchive(bool value) = 0;
    virtual void SetEnabled(bool value) = 0;
    virtual void SetFileAge(int days) = 0;
    virtual void SetFileExt(const std::string &ext) = 0;
    virtual void SetFileName(const std::string &fileName) = 0;
    virtual void SetFixedFileName(bool value) = 0;
    virtual void SetLevel(int level) = 0;
    virtual void SetOnCompressArchive(TVNTLogCompressEvent e) = 0;
    virtual void SetOnDestroy(TVNTLogNotifyEvent e) = 0;
    virtual void SetOnError(TVNTLogErrorEvent e) = 0;
    virtual void SetReplaceCRLF(bool value) = 0;
    // Deletes, hands to the compression callback or copies to "Archiv" the log
    // files older than FileAge days.
    virtual void CheckLogFiles() = 0;
    // Writes one line now; false when it could not be written.
    virtual bool PutEntry(const std::string &text) = 0;
    // Queues one line for the writer thread.
    virtual bool SaveEntry(const std::string &text) = 0;
};

} // namespace vnt
