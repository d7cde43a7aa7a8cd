#pragma once
// Typed bit sets over an enumeration whose values are single bits, so capability
// and option sets cannot be mixed up with plain integers or with each other.
#include <type_traits>

namespace vnt {

template <class E>
class TVNTFlags {
public:
    static_assert(std::is_enum_v<E>);
    using Int = std::underlying_type_t<E>;

    constexpr TVNTFlags() = default;
    constexpr TVNTFlags(E e) : m_bits(static_cast<Int>(e)) {}
    static constexpr TVNTFlags FromInt(Int bits)
    {
        TVNTFlags f;
        f.m_bits = bits;
        return f;
    }

    constexpr Int ToInt() const { return m_bits; }
    constexpr bool Has(E e) const { return (m_bits & static_cast<Int>(e)) == static_cast<Int>(e); }
    constexpr bool Any(TVNTFlags o) const { return (m_bits & o.m_bits) != 0; }
    constexpr bool Empty() const { return m_bits == 0; }

    constexpr TVNTFlags &operator|=(TVNTFlags o)
    {
        m_bits = static_cast<Int>(m_bits | o.m_bits);
        return *this;
    }
    constexpr TVNTFlags &operator&=(TVNTFlags o)
    {
        m_bits = static_cast<Int>(m_bits & o.m_bits);
        return *this;
    }
    constexpr TVNTFlags operator|(TVNTFlags o) const { return TVNTFlags(*this) |= o; }
    constexpr TVNTFlags operator&(TVNTFlags o) const { return TVNTFlags(*this) &= o; }
    constexpr TVNTFlags Without(TVNTFlags o) const { return FromInt(static_cast<Int>(m_bits & ~o.m_bits)); }
    constexpr bool operator==(const TVNTFlags &) const = default;

private:
    Int m_bits = 0;
};

} // namespace vnt

// Lets two single bits of E be joined into a set: `Kind::A | Kind::B`.
#define VNT_FLAG_OPERATORS(E)                                                                            \
    constexpr ::vnt::TVNTFlags<E> operator|(E a, E b) { return ::vnt::TVNTFlags<E>(a) | b; }
