#pragma once
// Reference-counted base of every object handed out through interfaces.
#include "core/interfaces/VNTUnknown.h"

#include <atomic>
#include <string>

namespace vnt {

// Object identity interface: the standard three plus aggregation.
class IVNTObject : public virtual IUnknown {
public:
    static constexpr Guid IID = "{5853AB1F-094B-4946-A0BE-566A70EA6101}"_guid;
    virtual void SetComponentReference(IUnknown *component) = 0;
};

class TVNTObject : public virtual IVNTObject {
public:
    TVNTObject() = default;
    TVNTObject(const TVNTObject &) = delete;
    TVNTObject &operator=(const TVNTObject &) = delete;

    // Virtual construction as the registry does it: construct, then Initialize.
    template <class T, class... A>
    static T *Create(A &&...args)
    {
        T *o = new T(std::forward<A>(args)...);
        o->Initialize();
        return o;
    }

    bool QueryInterface(const Guid &iid, void **out) override;
    int AddRef() override;
    int Release() override;
    void SetComponentReference(IUnknown *component) override;

    int GetRefCount() const { return m_refCount.load(); }
    // Adds a reference unless the count has already reached zero (the object is
    // being freed); for pools that hold uncounted pointers.
    bool TryAddRef();
    // Lowers the count by `count` and returns the new count (no destruction).
    int VNTDecRef(int count);

    // Name of the concrete class, for the registry's messages.
    virtual std::string ClassName() const;

protected:
    ~TVNTObject() override;

    // Descendants build their state here rather than in a constructor of their own.
    virtual void Initialize() {}

    // The object's own interface table: descendants answer their interfaces and
    // defer to the base for the rest. Returns the interface pointer or null.
    virtual void *GetInterface(const Guid &iid);

private:
    std::atomic<int> m_refCount{0};
    IUnknown *m_component = nullptr;
};

// Helper for GetInterface overrides: `if (auto p = vntAnswer<IFoo>(this, iid)) return p;`
template <class I, class T>
void *vntAnswer(T *self, const Guid &iid)
{
    return iid == I::IID ? static_cast<void *>(static_cast<I *>(self)) : nullptr;
}

} // namespace vnt
