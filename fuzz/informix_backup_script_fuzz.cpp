// The reader of Informix backup scripts (read from an outside file before a
// restore): any bytes give 0 or 38 with the line named; every record's statement
// lies inside the text and ends with ";", and every list entry is tagged.
#include "fuzz/fuzz_check.h"

#include "engines/informix/backup/VNTIfxBackupScript.h"

using namespace vnt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text = fuzz::Bytes(data, size);
    ifxbackup::TBackupScript script;
    std::string error;
    const int rc = ifxbackup::ReadBackupScript(text, script, error);
    VNT_FUZZ_CHECK(rc == 0 || rc == ifxbackup::kScriptUnreadable);
    VNT_FUZZ_CHECK((rc == 0) == error.empty());
    VNT_FUZZ_CHECK(rc == 0 || error.rfind("Sicherungsskript Zeile ", 0) == 0);
    for (const ifxbackup::TScriptEntry &e : script.Entries) {
        VNT_FUZZ_CHECK(!e.Key.empty());
        VNT_FUZZ_CHECK(e.Tag > 0 && std::size_t(e.Tag) <= size);
        const bool hasStatement = e.Obj.StmtLength >= 0;
        // Only a table whose CREATE TABLE was still to come when reading stopped has none.
        VNT_FUZZ_CHECK(hasStatement || (rc != 0 && e.Kind == ifxbackup::TScriptKind::Table));
        if (hasStatement) {
            VNT_FUZZ_CHECK(e.Obj.StartPos >= 0 && std::size_t(e.Obj.StartPos + e.Obj.StmtLength) <= size);
            VNT_FUZZ_CHECK(e.Obj.StmtLength > 0 && text[std::size_t(e.Obj.StartPos + e.Obj.StmtLength - 1)] == ';');
        }
    }
    TVNTObjectLists lists;
    ifxbackup::FillLists(script, lists);
    int listed = 0;
    for (const TStringList *l : {&lists.Tables, &lists.Views, &lists.Functions, &lists.Procedures, &lists.Triggers,
                                 &lists.Sequences, &lists.Synonyms, &lists.Indexes, &lists.Grants, &lists.Alters})
        listed += l->Count();
    VNT_FUZZ_CHECK(std::size_t(listed) == script.Entries.size());
    return 0;
}
