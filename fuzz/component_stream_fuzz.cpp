// The "TPF0" component stream: a failed read leaves the object and position as
// they were; an object read and written again reads back to the same bytes.
#include "fuzz/fuzz_check.h"

#include "core/settings/VNTComponentStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Most inputs start with the signature, so the fuzzer spends its time past it.
    std::string bytes(vnt::fuzz::Bytes(data, size));
    if (bytes.compare(0, 4, "TPF0") != 0)
        bytes.insert(0, "TPF0");

    vnt::TStreamObject keep;
    keep.ClassName = "TUntouched";
    keep.Properties.push_back({"Left", vnt::TStreamValue::Integer(7)});
    const std::string keepBytes = vnt::WriteComponentStream(keep);

    vnt::TStreamObject out = keep;
    std::size_t pos = 0;
    std::string error;
    if (!vnt::ReadComponentStream(bytes, pos, out, error)) {
        VNT_FUZZ_CHECK(pos == 0);
        VNT_FUZZ_CHECK(!error.empty());
        VNT_FUZZ_CHECK(vnt::WriteComponentStream(out) == keepBytes);
        return 0;
    }
    VNT_FUZZ_CHECK(pos > 4 && pos <= bytes.size());

    const std::string written = vnt::WriteComponentStream(out);
    vnt::TStreamObject back;
    std::size_t backPos = 0;
    VNT_FUZZ_CHECK(vnt::ReadComponentStream(written, backPos, back, error));
    VNT_FUZZ_CHECK(backPos == written.size());
    VNT_FUZZ_CHECK(vnt::WriteComponentStream(back) == written);
    return 0;
}
