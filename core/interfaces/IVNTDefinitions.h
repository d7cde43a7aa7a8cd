#pragma once
// The collection of server definitions, guarded by one multi-reader/single-writer
// lock, and its stored form (the definitions block of the settings file).
#include "core/interfaces/VNTIntfFwd.h"

#include <functional>
#include <stdexcept>
#include <string>

class QIODevice;

namespace vnt {

using TVNTDefinitionsEvent = std::function<void(IVNTDefinitions *sender)>;

// A stored definition or definitions block that is short or malformed.
class EVNTDefStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IVNTDefinitions : public virtual IUnknown {
public:
    static constexpr Guid IID = "{5853AB1F-094B-4946-A0BE-566A70EA6104}"_guid;

    virtual TVNTDefinitionsEvent GetAfterLoad() = 0;
    virtual TVNTDefinitionsEvent GetBeforeLoad() = 0;
    virtual int GetCount() = 0;
    // Throws EStringListError outside the collection.
    virtual Ref<IVNTDefinition> GetItems(int i) = 0;
    virtual bool GetLoaded() = 0;
    virtual void SetAfterLoad(TVNTDefinitionsEvent e) = 0;
    virtual void SetBeforeLoad(TVNTDefinitionsEvent e) = 0;
    // A new definition named "UNNAMED" made unique; never stored, state new.
    virtual Ref<IVNTDefinition> Add() = 0;
    // A standalone definition outside the collection; lives as long as its references.
    virtual Ref<IVNTDefinition> AddInternal() = 0;
    // As Add, then stored and persistent.
    virtual Ref<IVNTDefinition> AddLoaded() = 0;
    virtual void BeginRead() = 0;
    virtual void BeginWrite() = 0;
    virtual void EndRead() = 0;
    virtual void EndWrite() = 0;
    // First definition whose DEFINITIONNAME equals name ignoring ASCII case.
    virtual Ref<IVNTDefinition> FindDefinition(const std::string &name) = 0;
    virtual Ref<IVNTDefinition> DefinitionByName(const std::string &name) = 0;
    // The definitions block. A short or malformed block answers false and leaves
    // the collection as it was.
    virtual bool Load(QIODevice &stream) = 0;
    virtual bool Save(QIODevice &stream) = 0;
};

} // namespace vnt
