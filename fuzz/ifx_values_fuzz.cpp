// The stand-in's value conversions, as the engine calls them: a text turned
// into a DECIMAL, DATE, DATETIME, INTERVAL or INT8 and back gives a text that
// converts to the same value again; the raw bytes a fetch leaves in a host
// variable, whatever they hold, are rendered within the caller's buffer or
// refused with a code, never with more than the longest valid text.
#include "fuzz/fuzz_check.h"

#include "vntifx.h"

#include <cstring>

namespace {

// The engine renders DATETIME and INTERVAL values into buffers of this size.
constexpr std::size_t kEngineBuffer = 128;
// "-999999999 23:59:59.99999" and "9999-12-31 23:59:59.99999" are the longest.
constexpr std::size_t kLongestTimeText = 25;

// A buffer whose bytes past `used` must stay as they were.
struct Guarded {
    char bytes[kEngineBuffer + 64];
    Guarded() { std::memset(bytes, 0x5A, sizeof bytes); }
    bool KeptFrom(std::size_t used) const
    {
        for (std::size_t i = used; i < sizeof bytes; ++i)
            if (bytes[i] != 0x5A) return false;
        return true;
    }
};

struct Reader {
    const std::uint8_t *data;
    std::size_t size;
    std::uint8_t Byte() { return size ? (--size, *data++) : 0; }
    template <typename T>
    void Raw(T &out)
    {
        std::memset(&out, 0, sizeof out);
        std::size_t n = std::min(size, sizeof out);
        std::memcpy(&out, data, n);
        data += n;
        size -= n;
    }
    std::string Rest() { return std::string(reinterpret_cast<const char *>(data), size); }
};

// The qualifiers of the column types a server allows, and a raw one.
int Qualifier(Reader &r, bool interval)
{
    static const int starts[] = {TU_YEAR, TU_MONTH, TU_DAY, TU_HOUR, TU_MINUTE, TU_SECOND, TU_F1, TU_F3, TU_F5};
    int pick = r.Byte();
    if (pick == 255) { // any bits at all
        std::uint16_t raw = 0;
        r.Raw(raw);
        return static_cast<std::int16_t>(raw);
    }
    int start = starts[pick % 9], end = starts[(pick / 9) % 9];
    if (end < start) std::swap(start, end);
    int len = 0;
    for (int u = start; u <= end; u = u < TU_SECOND ? u + 2 : u + 1) len += u == TU_YEAR ? 4 : u > TU_SECOND ? 1 : 2;
    if (start > TU_SECOND) len = end - 10;
    if (interval && start <= TU_SECOND) len += r.Byte() % 8; // a first field of up to 9 digits
    return TU_ENCODE(len, start, end);
}

void Decimal(Reader &r)
{
    const std::string text = r.Rest();
    dec_t value{};
    if (deccvasc(text.c_str(), static_cast<int>(text.size()), &value) != 0) return;
    Guarded out;
    if (dectoasc(&value, out.bytes, 64, -1) != 0) return;
    VNT_FUZZ_CHECK(out.KeptFrom(64));
    std::string first(out.bytes, strnlen(out.bytes, 64));
    while (!first.empty() && first.back() == ' ') first.pop_back();
    dec_t again{};
    VNT_FUZZ_CHECK(deccvasc(first.c_str(), static_cast<int>(first.size()), &again) == 0);
    Guarded second;
    VNT_FUZZ_CHECK(dectoasc(&again, second.bytes, 64, -1) == 0);
    VNT_FUZZ_CHECK(std::memcmp(out.bytes, second.bytes, 64) == 0);
}

void Date(Reader &r)
{
    const std::string text = r.Rest();
    std::int32_t day = 0;
    if (rstrdate(text.c_str(), &day) != 0) return;
    Guarded out;
    VNT_FUZZ_CHECK(rdatestr(day, out.bytes) == 0);
    VNT_FUZZ_CHECK(std::strlen(out.bytes) <= 10 && out.KeptFrom(11));
    std::int32_t again = -1;
    VNT_FUZZ_CHECK(rstrdate(out.bytes, &again) == 0 && again == day);
}

void Time(Reader &r, bool interval)
{
    const int qual = Qualifier(r, interval);
    const std::string text = r.Rest();
    Guarded out;
    int code;
    if (interval) {
        intrvl_t value{};
        value.in_qual = static_cast<std::int16_t>(qual);
        if (incvasc(text.c_str(), &value) != 0) return;
        code = intoasc(&value, out.bytes);
    } else {
        dtime_t value{};
        value.dt_qual = static_cast<std::int16_t>(qual);
        if (dtcvasc(text.c_str(), &value) != 0) return;
        code = dttoasc(&value, out.bytes);
    }
    VNT_FUZZ_CHECK(code == 0);
    const std::size_t len = std::strlen(out.bytes);
    VNT_FUZZ_CHECK(len <= kLongestTimeText && out.KeptFrom(len + 1));
    // the text converts to the same value
    Guarded second;
    if (interval) {
        intrvl_t again{};
        again.in_qual = static_cast<std::int16_t>(qual);
        VNT_FUZZ_CHECK(incvasc(out.bytes, &again) == 0 && intoasc(&again, second.bytes) == 0);
    } else {
        dtime_t again{};
        again.dt_qual = static_cast<std::int16_t>(qual);
        VNT_FUZZ_CHECK(dtcvasc(out.bytes, &again) == 0 && dttoasc(&again, second.bytes) == 0);
    }
    VNT_FUZZ_CHECK(std::strcmp(out.bytes, second.bytes) == 0);
}

void Int8(Reader &r)
{
    const std::string text = r.Rest();
    ifx_int8_t value{};
    if (ifx_int8cvasc(text.c_str(), static_cast<int>(text.size()), &value) != 0) return;
    Guarded out;
    VNT_FUZZ_CHECK(ifx_int8toasc(&value, out.bytes, 21) == 0 && out.KeptFrom(21));
    ifx_int8_t again{};
    VNT_FUZZ_CHECK(ifx_int8cvasc(out.bytes, 21, &again) == 0);
    VNT_FUZZ_CHECK(std::memcmp(&value, &again, sizeof value) == 0);
}

// Whatever bytes a host variable holds: a code or a text inside the buffer.
void RawBytes(Reader &r)
{
    switch (r.Byte() % 5) {
    case 0: {
        dec_t value;
        r.Raw(value);
        Guarded out;
        const int len = 1 + r.Byte() % 80;
        if (dectoasc(&value, out.bytes, len, r.Byte() % 40 - 1) == 0) VNT_FUZZ_CHECK(out.KeptFrom(len));
        int point = 0, sign = 0;
        if (const char *digits = dececvt(&value, r.Byte(), &point, &sign)) VNT_FUZZ_CHECK(std::strlen(digits) < 160);
        break;
    }
    case 1: {
        dtime_t value;
        r.Raw(value);
        Guarded out;
        if (dttoasc(&value, out.bytes) == 0) VNT_FUZZ_CHECK(std::strlen(out.bytes) <= kLongestTimeText);
        VNT_FUZZ_CHECK(out.KeptFrom(kLongestTimeText + 1));
        Guarded formatted;
        const int len = 1 + r.Byte() % 64;
        const std::string fmt = r.Rest();
        if (dttofmtasc(&value, formatted.bytes, len, fmt.c_str()) == 0) VNT_FUZZ_CHECK(std::strlen(formatted.bytes) < static_cast<std::size_t>(len));
        VNT_FUZZ_CHECK(formatted.KeptFrom(len));
        break;
    }
    case 2: {
        intrvl_t value;
        r.Raw(value);
        Guarded out;
        if (intoasc(&value, out.bytes) == 0) VNT_FUZZ_CHECK(std::strlen(out.bytes) <= kLongestTimeText);
        VNT_FUZZ_CHECK(out.KeptFrom(kLongestTimeText + 1));
        break;
    }
    case 3: {
        std::int32_t day;
        r.Raw(day);
        Guarded out;
        if (rdatestr(day, out.bytes) == 0) VNT_FUZZ_CHECK(std::strlen(out.bytes) <= 10);
        VNT_FUZZ_CHECK(out.KeptFrom(11));
        break;
    }
    default: {
        ifx_int8_t value;
        r.Raw(value);
        Guarded out;
        const int len = 1 + r.Byte() % 24;
        ifx_int8toasc(&value, out.bytes, len);
        VNT_FUZZ_CHECK(out.KeptFrom(len));
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ifx_putenv("DBDATE=DMY4.");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Reader r{data, size};
    switch (r.Byte() % 6) {
    case 0: Decimal(r); break;
    case 1: Date(r); break;
    case 2: Time(r, false); break;
    case 3: Time(r, true); break;
    case 4: Int8(r); break;
    default: RawBytes(r); break;
    }
    return 0;
}
