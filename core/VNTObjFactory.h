#pragma once
// The service registry: the one place where shared services are obtained by the
// GUID of their interface. A providing unit registers a factory once (from an
// explicit registration function of its own); everybody else asks
// VNTCreateInterface. Factories are kept in registration order and the first one
// registered for a GUID serves every request.
#include "core/VNTObject.h"
#include "core/VNTRWLock.h"

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace vnt {

class IVNTDBManager;
class TStringList;

// Raised by the registry: "No factory for interface %s found." and
// "Class [%s] does not implement interface [%s]".
class EVNTRegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A class reference: the class's name and its virtual constructor (construct, then Initialize).
struct TVNTClassRef {
    std::string Name;
    std::function<TVNTObject *()> Create;

    template <class T>
    static TVNTClassRef Of()
    {
        return {DemangledClassName(typeid(T)), [] { return static_cast<TVNTObject *>(TVNTObject::Create<T>()); }};
    }
    static std::string DemangledClassName(const std::type_info &t);
};

class TVNTFactory {
public:
    TVNTFactory(const TVNTFactory &) = delete;
    TVNTFactory &operator=(const TVNTFactory &) = delete;
    virtual ~TVNTFactory() = default;

    // The object that serves the interface (not yet referenced by the caller).
    virtual TVNTObject *CreateObject() = 0;

    const TVNTClassRef &ClassRef() const { return m_class; }
    const Guid &IID() const { return m_iid; }
    const std::string &Creator() const { return m_creator; }

protected:
    TVNTFactory(TVNTClassRef cls, std::string creator, const Guid &iid)
        : m_class(std::move(cls)), m_iid(iid), m_creator(std::move(creator))
    {
    }

private:
    TVNTClassRef m_class;
    Guid m_iid;
    std::string m_creator;
};

// One instance, made on first request and kept alive by the factory until the
// registry is torn down.
class TVNTSingletonFactory : public TVNTFactory {
public:
    // Registers a singleton factory for class T serving `iid`.
    template <class T>
    static void Create(const std::string &creator, const Guid &iid)
    {
        Register(std::unique_ptr<TVNTFactory>(new TVNTSingletonFactory(TVNTClassRef::Of<T>(), creator, iid)));
    }
    static void Create(TVNTClassRef cls, const std::string &creator, const Guid &iid)
    {
        Register(std::unique_ptr<TVNTFactory>(new TVNTSingletonFactory(std::move(cls), creator, iid)));
    }
    // Warns when the instance is still referenced from outside, then releases it.
    ~TVNTSingletonFactory() override;

    TVNTObject *CreateObject() override;

    // A factory not yet registered (for a registry of one's own).
    TVNTSingletonFactory(TVNTClassRef cls, std::string creator, const Guid &iid)
        : TVNTFactory(std::move(cls), std::move(creator), iid)
    {
    }

private:
    static void Register(std::unique_ptr<TVNTFactory> f);

    std::mutex m_createLock;
    TVNTObject *m_instance = nullptr;
    Ref<TVNTObject> m_held;
};

// A new object on every request.
class TVNTMultiInstanceFactory : public TVNTFactory {
public:
    template <class T>
    static void Create(const std::string &creator, const Guid &iid)
    {
        Register(std::unique_ptr<TVNTFactory>(new TVNTMultiInstanceFactory(TVNTClassRef::Of<T>(), creator, iid)));
    }
    static void Create(TVNTClassRef cls, const std::string &creator, const Guid &iid)
    {
        Register(std::unique_ptr<TVNTFactory>(new TVNTMultiInstanceFactory(std::move(cls), creator, iid)));
    }

    TVNTObject *CreateObject() override;

    TVNTMultiInstanceFactory(TVNTClassRef cls, std::string creator, const Guid &iid)
        : TVNTFactory(std::move(cls), std::move(creator), iid)
    {
    }

private:
    static void Register(std::unique_ptr<TVNTFactory> f);
};

class TVNTManager {
public:
    TVNTManager() = default;
    // Frees the factories from the last registered to the first.
    ~TVNTManager();
    TVNTManager(const TVNTManager &) = delete;
    TVNTManager &operator=(const TVNTManager &) = delete;

    void AddFactory(std::unique_ptr<TVNTFactory> factory);
    // Stores the interface (with a reference added) in *out; raises or clears *out
    // when no factory serves the GUID.
    void CreateInterface(const Guid &iid, void **out, bool raiseIfMissing);

    // The process-wide registry; null after VNTTerminate.
    static TVNTManager *Instance();

private:
    RWLock m_lock;
    std::vector<std::unique_ptr<TVNTFactory>> m_factories;
};

// The entry point for everybody. After VNTTerminate it clears *out and never raises.
void VNTCreateInterface(const Guid &iid, void **out, bool raiseIfMissing);

template <class I>
void VNTCreateInterface(Ref<I> &out, bool raiseIfMissing = true)
{
    void *p = nullptr;
    out = nullptr;
    VNTCreateInterface(I::IID, &p, raiseIfMissing);
    out = Ref<I>::adopt(static_cast<I *>(p));
}

template <class I>
Ref<I> VNTGetInterface(bool raiseIfMissing = true)
{
    Ref<I> r;
    VNTCreateInterface(r, raiseIfMissing);
    return r;
}

// Sets the termination flag once and frees the registry.
void VNTTerminate();
bool VNTTerminated();

// The warning shown when a singleton is still referenced at shutdown. The user
// interface installs a message box; the default writes to the Qt log. An empty
// handler restores the default.
using TVNTWarningHandler = std::function<void(const std::string &caption, const std::string &text)>;
void VNTSetWarningHandler(TVNTWarningHandler handler);

// Holds one interface reference, released when the entry is destroyed.
class TVNTLinkEntry {
public:
    TVNTLinkEntry() = default;
    explicit TVNTLinkEntry(Ref<IUnknown> link) : Link(std::move(link)) {}
    Ref<IUnknown> Link;
};

// The value part (after the first '=') of line `index` of a NAME=VALUE list; empty
// for an index outside the list or a line without '='.
void VNTValueFromIndex(const TStringList &strings, int index, std::string &value);

} // namespace vnt
