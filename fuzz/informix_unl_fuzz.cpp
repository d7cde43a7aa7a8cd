// The reader of unload files (outside files of backups and loads): any bytes
// end in records and then the end or an error naming a line; every record read
// is written again and read back equal; no large-object reference accepted
// from a field names a file outside the folder.
#include "fuzz/fuzz_check.h"

#include "engines/informix/backup/VNTIfxUnlFile.h"

using namespace vnt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const char delimiter = "|,;\t~"[data[0] % 5];
    const std::string_view text = fuzz::Bytes(data + 1, size - 1);
    ifxunl::TReader reader(delimiter);
    reader.SetText(text);
    ifxunl::TRecord record;
    std::vector<ifxunl::TRecord> records;
    std::int64_t lastLine = 0;
    for (;;) {
        const auto r = reader.Next(record);
        if (r == ifxunl::TReader::Result::End)
            break;
        if (r == ifxunl::TReader::Result::Error) {
            VNT_FUZZ_CHECK(reader.Error().rfind("Zeile ", 0) == 0);
            break;
        }
        VNT_FUZZ_CHECK(!record.fields.empty() && record.fields.size() == record.nulls.size());
        VNT_FUZZ_CHECK(record.line > lastLine);
        lastLine = record.line;
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            VNT_FUZZ_CHECK(!record.nulls[i] || record.fields[i].empty());
            ifxunl::TLobRef ref;
            std::string error;
            if (ifxunl::ParseLobRef(record.fields[i], ref, error))
                VNT_FUZZ_CHECK(ifxunl::IsSafeSideFileName(ref.file) && ref.file.find('/') == std::string::npos &&
                               ref.file.find("..") == std::string::npos);
        }
        records.push_back(record);
        VNT_FUZZ_CHECK(records.size() <= text.size());
    }
    // What was read is written again and reads back equal.
    std::string again;
    for (const auto &r : records) {
        for (std::size_t i = 0; i < r.fields.size(); ++i)
            ifxunl::AppendField(again, r.fields[i], r.nulls[i], delimiter);
        ifxunl::EndRecord(again);
    }
    ifxunl::TReader back(delimiter);
    back.SetText(again);
    for (const auto &r : records) {
        VNT_FUZZ_CHECK(back.Next(record) == ifxunl::TReader::Result::Record);
        VNT_FUZZ_CHECK(record.fields == r.fields && record.nulls == r.nulls);
    }
    VNT_FUZZ_CHECK(back.Next(record) == ifxunl::TReader::Result::End);
    return 0;
}
