#pragma once
// A receiver of change notices from a service (the language service tells its
// receivers before and after it loads a language).
#include "core/interfaces/VNTUnknown.h"

#include <cstdint>
#include <string>

namespace vnt {

class IVNTNotifyObject : public virtual IUnknown {
public:
    static constexpr Guid IID = "{5853AB1F-094B-4946-A0BE-566A70EA6105}"_guid;

    // Phases of a notice.
    static constexpr std::uint8_t PhaseBefore = 0;
    static constexpr std::uint8_t PhaseAfter = 1;
    static constexpr std::uint8_t PhaseDestroyed = 2;

    // The receiver's name ("VNTDBManager" for the DB manager).
    virtual std::string GetObjName() = 0;
    // iid: the interface of the notifying service; phase: see above.
    virtual void Notify(const Guid &iid, std::uint8_t phase) = 0;
};

} // namespace vnt
