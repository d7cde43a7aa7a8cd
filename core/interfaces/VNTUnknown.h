#pragma once
// The base of every interface: query by GUID and intrusive reference counting.
//
// Interfaces derive virtually from IUnknown, so an object that implements several
// interfaces has one reference count and one QueryInterface, supplied by TVNTObject.
#include "core/interfaces/VNTGuid.h"

#include <type_traits>
#include <utility>

namespace vnt {

using namespace vnt::literals;

class IUnknown {
public:
    static constexpr Guid IID = "{00000000-0000-0000-C000-000000000046}"_guid;

    // Stores the interface (with a reference added) in *out and returns true,
    // or clears *out and returns false.
    virtual bool QueryInterface(const Guid &iid, void **out) = 0;
    virtual int AddRef() = 0;
    virtual int Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

template <class T>
class Ref;

// Asks an object for interface U; empty when it has none.
template <class U>
Ref<U> queryUnknown(IUnknown *p);

// Intrusive smart pointer over AddRef/Release.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    // Adopts p and adds a reference (the object's count starts at zero).
    Ref(T *p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    Ref(const Ref &o) : Ref(o.m_p) {}
    Ref(Ref &&o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U *, T *>>>
    Ref(const Ref<U> &o) : Ref(static_cast<T *>(o.get()))
    {
    }
    ~Ref() { reset(); }

    Ref &operator=(const Ref &o)
    {
        Ref(o).swap(*this);
        return *this;
    }
    Ref &operator=(Ref &&o) noexcept
    {
        Ref(std::move(o)).swap(*this);
        return *this;
    }
    Ref &operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    void reset()
    {
        if (T *p = std::exchange(m_p, nullptr))
            p->Release();
    }
    void swap(Ref &o) noexcept { std::swap(m_p, o.m_p); }

    // Takes over a pointer that already carries a reference (from QueryInterface).
    static Ref adopt(T *p)
    {
        Ref r;
        r.m_p = p;
        return r;
    }
    T *detach() { return std::exchange(m_p, nullptr); }

    T *get() const { return m_p; }
    T *operator->() const { return m_p; }
    T &operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    bool operator==(const Ref &o) const { return m_p == o.m_p; }
    bool operator==(std::nullptr_t) const { return m_p == nullptr; }

    // Asks the object for another interface; empty when it has none.
    template <class U>
    Ref<U> query() const
    {
        return queryUnknown<U>(m_p);
    }

private:
    T *m_p = nullptr;
};

template <class U>
Ref<U> queryUnknown(IUnknown *p)
{
    void *out = nullptr;
    if (p && p->QueryInterface(U::IID, &out) && out)
        return Ref<U>::adopt(static_cast<U *>(out));
    return {};
}

// Asks any interface pointer for interface U.
template <class U, class T>
Ref<U> queryInterface(T *p)
{
    return queryUnknown<U>(static_cast<IUnknown *>(p));
}
template <class U, class T>
Ref<U> queryInterface(const Ref<T> &p)
{
    return queryInterface<U>(p.get());
}

} // namespace vnt
