// Routine texts: any CREATE PROCEDURE text is either stored (and can be
// dropped again) or refused with a code and a position inside the text;
// a refused text leaves no catalogue row behind.
#include "fuzz/fuzz_check.h"
#include "fuzz/ifx_fuzz_server.h"

#include "vntifx.h"

#include <filesystem>
#include <fstream>

namespace {

using vnt::fuzz::Must;


long long Count()
{
    std::int32_t value = 0;
    std::int16_t ind = 0;
    sqlvar_struct var{};
    var.sqltype = CINTTYPE;
    var.sqldata = reinterpret_cast<char *>(&value);
    var.sqlind = &ind;
    sqlda out{1, &var, {}, 0, nullptr, nullptr};
    if (sqli_slct(1, "select count(*) from sysprocedures where procname = 'fz'", nullptr, &out, 0) != 0) return -1;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vnt::fuzz::OpenStandinServer("ifxspl", "rootdbs", {});
    Must(sqli_exec_immed("create database fzspl with log"), "create database");
    Must(sqli_exec_immed("create table t (a int, b char(10))"), "create table");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string body(vnt::fuzz::Bytes(data, size));
    if (body.find('\0') != std::string::npos) return 0;
    const std::string text = "create procedure fz(a int) returning int;\n" + body + "\nend procedure;";
    int code = sqli_exec_immed(text.c_str());
    VNT_FUZZ_CHECK(code <= 0);
    if (code == 0) {
        VNT_FUZZ_CHECK(Count() == 1);
        VNT_FUZZ_CHECK(sqli_exec_immed("drop procedure fz") == 0);
    } else if (code == -201) {
        VNT_FUZZ_CHECK(fnsqlca()->sqlerrd[4] >= 1 && fnsqlca()->sqlerrd[4] <= static_cast<int>(text.size()) + 1);
    }
    VNT_FUZZ_CHECK(Count() == 0);
    return 0;
}
