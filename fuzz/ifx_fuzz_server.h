#pragma once
// The stand-in server that the Informix fuzz targets run against: a folder of
// its own below the scratch folder, the informix login, a session open on it.
#include "fuzz/fuzz_check.h"

#include "vntifx.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

namespace vnt::fuzz {

// Set-up that fails is no finding: the target stops at once.
inline void Must(int code, const char *what)
{
    if (code != 0) {
        std::fprintf(stderr, "fuzz set-up: %s answered %d\n", what, code);
        std::abort();
    }
}

// One integer a query answers, or a marker when it fails.
inline long long Number(const char *sql)
{
    std::int32_t value = 0;
    std::int16_t ind = 0;
    sqlvar_struct var{};
    var.sqltype = CINTTYPE;
    var.sqldata = reinterpret_cast<char *>(&value);
    var.sqlind = &ind;
    sqlda out{1, &var, {}, 0, nullptr, nullptr};
    if (sqli_slct(1, sql, nullptr, &out, 0) != 0)
        return -999999;
    return ind == -1 ? -1 : value;
}

// spaces: the dbspaces line's value (and any space lines after it);
// env: settings beyond the server name and the login.
inline void OpenStandinServer(const std::string &folder, const char *spaces,
                              std::initializer_list<const char *> env)
{
    const std::string server = "ol_fuzz";
    const std::string root = ScratchFolder() + "/" + folder;
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/" + server);
    char entry[256];
    vntifx_password_entry("fuzz-pw", entry, sizeof entry);
    std::ofstream(root + "/" + server + "/server.cfg")
        << "version = IBM Informix Dynamic Server Version 11.50.UC9\nflags1 = 0x2\nflags2 = 0x1\n"
        << "dbspaces = " << spaces << "\nuser informix = " << entry << "\n";
    ifx_putenv(("VNT_IFX_ROOT=" + root).c_str());
    for (const std::string &text : {"INFORMIXSERVER=" + server, std::string("WIN32USER=informix"),
                                    std::string("WIN32PASS=fuzz-pw")})
        ifx_putenv(text.c_str());
    for (const char *text : env)
        ifx_putenv(text);
    Must(sqli_connect_open(1, nullptr, ("@" + server).c_str(), "fuzz", nullptr, 2), "connect");
}

} // namespace vnt::fuzz
