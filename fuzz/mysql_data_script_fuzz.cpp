// The restore's reader of a backup's data script (an outside file) against the
// listing's split of the same text: every table block gives the same statements
// in the same order, whichever of the reader's ways read them, and each sits at
// its place in the file; an INSERT the reader calls literal rows is such an
// INSERT. A script the listing cannot split is only read without a crash. Both
// splits cross quoted texts alike, sixteen bytes a step: that step is held
// against the byte-by-byte reading of a quoted text from every place.
#include "fuzz/fuzz_check.h"

#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"

#include <string>
#include <vector>

using namespace vnt;

namespace {

const char *closingQuoteByteByByte(const char *p, const char *end, char q)
{
    for (; p < end; ++p) {
        if (*p == q)
            return p;
        if (*p == '\\' && ++p == end)
            return end;
    }
    return end;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = fuzz::Bytes(data, size);
    const char *const end = text.data() + text.size();
    for (const char q : {'\'', '"'})
        for (const char *p = text.data(); p < end && p < text.data() + 512; ++p)
            VNT_FUZZ_CHECK(myrestore::closingQuote(p, end, q) == closingQuoteByteByByte(p, end, q));
    const std::string path = fuzz::WriteScratchFile("data.sql", text);
    myrestore::TDataScriptReader reader;
    VNT_FUZZ_CHECK(reader.Open(path));
    std::vector<std::vector<std::string>> blocks;
    bool whole = true; // every block read to its COMMIT
    std::string outside;
    uint64_t blockOffset = 0, at = 0;
    std::string_view st;
    while (whole && reader.NextOutside(outside, blockOffset) && blockOffset != std::string::npos) {
        std::vector<std::string> block;
        int got;
        while ((got = reader.NextStatement(st, at)) == 1) {
            VNT_FUZZ_CHECK(at + st.size() <= text.size() && text.substr(at, st.size()) == st);
            const myrestore::TRowsInsert rows = reader.RowsOf(st);
            const myrestore::TRowsInsert again = myrestore::rowsInsert(std::string(st));
            VNT_FUZZ_CHECK(again.head == rows.head && again.rows == rows.rows);
            block.emplace_back(st);
        }
        whole = got == 0;
        blocks.push_back(std::move(block));
    }
    std::vector<mybackup::TDataPart> parts;
    if (!whole || !mybackup::SplitDataScript(text, parts))
        return 0;
    std::vector<std::vector<std::string>> listed;
    for (const mybackup::TDataPart &p : parts)
        if (p.block)
            listed.emplace_back(p.statements.begin(), p.statements.end());
    VNT_FUZZ_CHECK(listed == blocks);
    return 0;
}
