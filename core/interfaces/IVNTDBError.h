#pragma once
// The process-wide error queue: errors reported from any thread, delivered in
// order to one handler on the queue's own thread.
#include "core/interfaces/VNTIntfDB.h"

namespace vnt {

class IVNTDBError : public virtual IUnknown {
public:
    static constexpr Guid IID = "{A57CF565-0129-447A-9BCE-77D84274D828}"_guid;

    // The queued entry at the index, or nothing outside 0 .. count-1. The entry stays
    // owned by the queue (valid until Clear).
    virtual TErrorObj *GetErrors(int index) = 0;
    // Number of queued entries (delivered or not).
    virtual int Count() = 0;
    virtual TVNTErrorEvent GetOnError() = 0;
    virtual void SetOnError(TVNTErrorEvent handler) = 0;
    virtual void AddError(TVNTThreadId threadId, int errorNo, int secCode, int position, const std::string &text) = 0;
    virtual void Clear() = 0;
};

} // namespace vnt
