// The listing of a MySQL backup's objects (DDL script and data script, both read
// from outside files): any bytes give 0 or -37; every listed name is non-empty,
// listed once per kind, and tagged with an offset inside its script.
#include "fuzz/fuzz_check.h"

#include "engines/mysql/backup/VNTMySqlBackup.h"

using namespace vnt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte splits the input into the DDL script and the data script.
    const std::string_view all = fuzz::Bytes(data + 1, size - 1);
    const std::size_t cut = all.empty() ? 0 : data[0] % (all.size() + 1);
    const std::string_view ddl = all.substr(0, cut), script = all.substr(cut);
    TVNTObjectLists lists;
    std::string database;
    const int rc = mybackup::ListBackupObjects(ddl, data[0] % 2 ? &script : nullptr, lists, database, {});
    VNT_FUZZ_CHECK(rc == 0 || rc == mybackup::kBackupFileUnreadable);
    for (const TStringList *l : {&lists.Tables, &lists.Views, &lists.Functions, &lists.Procedures, &lists.Triggers,
                                 &lists.Events, &lists.Indexes}) {
        for (int i = 0; i < l->Count(); ++i) {
            VNT_FUZZ_CHECK(!(*l)[i].empty());
            VNT_FUZZ_CHECK(l->IndexOf((*l)[i]) == i);
            VNT_FUZZ_CHECK(l->Objects(i) >= 0 && std::size_t(l->Objects(i)) < all.size());
        }
    }
    VNT_FUZZ_CHECK(lists.Sequences.Empty() && lists.Synonyms.Empty() && lists.Grants.Empty());
    return 0;
}
