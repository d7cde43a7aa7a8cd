#pragma once
// One server definition: a named set of NAME=VALUE lines (upper-case keys) that
// may inherit every key it does not set from a parent definition.
#include "core/interfaces/VNTIntfFwd.h"

#include <cstdint>
#include <functional>
#include <string>

class QIODevice;

namespace vnt {

class TStringList;

// Called with the definition as sender.
using TVNTDefinitionEvent = std::function<void(IVNTDefinition *sender)>;

// State byte.
enum : std::uint8_t {
    vdsNew = 0,
    vdsModified = 1,
    vdsDeleted = 2,
    vdsLoading = 3,
    vdsStored = 4,
};
// Style byte.
enum : std::uint8_t {
    vdyPersistent = 0, // written when the collection is saved
    vdyNeverStored = 1, // made in the program, not saved yet
    vdyStandalone = 2, // made outside any collection
};

class IVNTDefinition : public virtual IUnknown {
public:
    static constexpr Guid IID = "{5853AB1F-094B-4946-A0BE-566A70EA6103}"_guid;

    // True when the value begins with 1, T, t, Y, y, W or w.
    virtual bool GetAsBoolean(const std::string &key) = 0;
    virtual int GetAsInteger(const std::string &key) = 0;
    // Own value (trimmed) or the parent's; the name is never inherited.
    virtual std::string GetAsString(const std::string &key) = 0;
    virtual std::string GetDriver() = 0;
    virtual std::string GetName() = 0;
    // The own lines themselves: changes to them are changes of the definition.
    virtual TStringList &GetParams() = 0;
    virtual Ref<IVNTDefinition> GetParentDefinition() = 0;
    virtual std::uint8_t GetState() = 0;
    virtual std::uint8_t GetStyle() = 0;
    virtual TVNTDefinitionEvent GetOnChanged() = 0;
    virtual TVNTDefinitionEvent GetOnChanging() = 0;
    // Stores "1" or "0".
    virtual void SetAsBoolean(const std::string &key, bool value) = 0;
    virtual void SetAsInteger(const std::string &key, int value) = 0;
    // An empty text deletes the own line; a value equal to the parent's drops it.
    virtual void SetAsString(const std::string &key, const std::string &text) = 0;
    virtual void SetDriver(const std::string &text) = 0;
    virtual void SetName(const std::string &text) = 0;
    virtual void SetOnChanged(TVNTDefinitionEvent e) = 0;
    virtual void SetOnChanging(TVNTDefinitionEvent e) = 0;
    virtual void SetParams(const TStringList &lines) = 0;
    // The definition itself is refused; the caller keeps the chain free of cycles.
    virtual void SetParentDefinition(IVNTDefinition *parent) = 0;
    // Appends key=value without any check; returns its position.
    virtual int AddParam(const std::string &key, const std::string &value) = 0;
    virtual void Apply() = 0;
    virtual void Cancel() = 0;
    virtual void Clear() = 0;
    virtual void Delete() = 0;
    virtual bool HasValue(const std::string &key) = 0;
    // Each step to a parent adds 1 to depth; false sets it to INT_MAX unless the
    // own line is there and empty.
    virtual bool HasValue(const std::string &key, int &depth) = 0;
    virtual void OverrideBy(IVNTDefinition *other, bool force) = 0;
    virtual bool OwnValue(const std::string &key) = 0;
    virtual void MarkPersistent() = 0;
    // One stored record: 32-bit little-endian byte count, then CR LF lines
    // (Windows-1252). Reading throws EVNTDefStreamError on a short or bad record.
    virtual bool ReadFromStream(QIODevice &stream) = 0;
    virtual bool WriteToStream(QIODevice &stream) = 0;
};

} // namespace vnt
