/*
 * Counts the references of objects handed out through interfaces and answers their interface
 * queries. QueryInterface asks the object's own GetInterface table first and passes unknown GUIDs
 * on to the component, if one is set. Release deletes the object at zero, while VNTDecRef only
 * lowers the count.
 */
#include "core/VNTObject.h"

#include <cstdio>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace vnt {

std::string Guid::toString() const
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", d1, d2, d3, d4[0], d4[1],
                  d4[2], d4[3], d4[4], d4[5], d4[6], d4[7]);
    return buf;
}

TVNTObject::~TVNTObject()
{
    if (m_component)
        m_component->Release();
}

void *TVNTObject::GetInterface(const Guid &iid)
{
    if (iid == IUnknown::IID)
        return static_cast<IUnknown *>(static_cast<IVNTObject *>(this));
    if (iid == IVNTObject::IID)
        return static_cast<IVNTObject *>(this);
    return nullptr;
}

bool TVNTObject::QueryInterface(const Guid &iid, void **out)
{
    *out = nullptr;
    if (void *p = GetInterface(iid)) {
        AddRef();
        *out = p;
        return true;
    }
    if (m_component)
        return m_component->QueryInterface(iid, out);
    return false;
}

int TVNTObject::AddRef() { return ++m_refCount; }

bool TVNTObject::TryAddRef()
{
    int n = m_refCount.load();
    // A failed exchange reloads n, so each retry tests the current count and a count of zero is
    // never raised again.
    while (n > 0)
        if (m_refCount.compare_exchange_weak(n, n + 1))
            return true;
    return false;
}

int TVNTObject::Release()
{
    // Testing the result of this very decrement lets only the thread that reached zero delete.
    const int n = --m_refCount;
    if (n == 0)
        delete this;
    return n;
}

int TVNTObject::VNTDecRef(int count)
{
    if (count == 1)
        return --m_refCount;
    // fetch_sub returns the old count: 5 lowered by 2 gives 5 - 2 = 3.
    return m_refCount.fetch_sub(count) - count;
}

void TVNTObject::SetComponentReference(IUnknown *component)
{
    // Adding first keeps a component alive when it is set again over itself.
    if (component)
        component->AddRef();
    if (m_component)
        m_component->Release();
    m_component = component;
}

std::string TVNTObject::ClassName() const
{
    const char *mangled = typeid(*this).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> d(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    std::string name = (status == 0 && d) ? d.get() : mangled;
    // Show the bare class name, as the messages expect.
    if (auto pos = name.rfind("::"); pos != std::string::npos)
        name = name.substr(pos + 2);
    return name;
}

} // namespace vnt
