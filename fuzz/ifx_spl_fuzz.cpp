// Routine texts: any CREATE PROCEDURE text is either stored (and can be
// dropped again) or refused with a code and a position inside the text;
// a refused text leaves no catalogue row behind.
#include "fuzz/fuzz_check.h"

#include "vntifx.h"

#include <filesystem>
#include <fstream>

namespace {

constexpr const char *kServer = "ol_fuzz";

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

void Must(int code, const char *what)
{
    if (code != 0) {
        std::fprintf(stderr, "fuzz set-up: %s answered %d\n", what, code);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string root = vnt::fuzz::ScratchFolder() + "/ifxspl";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/" + kServer);
    char entry[256];
    vntifx_password_entry("fuzz-pw", entry, sizeof entry);
    std::ofstream(root + "/" + kServer + "/server.cfg")
        << "version = IBM Informix Dynamic Server Version 11.50.UC9\nflags1 = 0x2\nflags2 = 0x1\n"
        << "dbspaces = rootdbs\nuser informix = " << entry << "\n";
    ifx_putenv(("VNT_IFX_ROOT=" + root).c_str());
    for (const std::string &text : {std::string("INFORMIXSERVER=") + kServer, std::string("WIN32USER=informix"),
                                   std::string("WIN32PASS=fuzz-pw")})
        ifx_putenv(text.c_str());
    Must(sqli_connect_open(1, nullptr, (std::string("@") + kServer).c_str(), "fuzz", nullptr, 2), "connect");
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
