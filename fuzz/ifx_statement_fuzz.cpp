// The Informix stand-in's statement path: any batch, run inside a transaction
// that is then rolled back, leaves the rows of a table and the catalogue as
// they were; preparing and describing it never fails in another way than with
// a code.
#include "fuzz/fuzz_check.h"

#include "vntifx.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace {

constexpr const char *kServer = "ol_fuzz";

// One integer a query answers, or a marker when it fails.
long long Number(const char *sql)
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

// What must not change: the table's rows and the catalogue.
std::string State()
{
    std::string out;
    for (const char *sql : {"select count(*) from guard", "select sum(id) from guard",
                            "select sum(length(txt)) from guard", "select count(*) from guard where n > 1",
                            "select count(*) from systables", "select count(*) from syscolumns",
                            "select count(*) from sysconstraints", "select count(*) from sysindexes",
                            "select max(tabid) from systables"})
        out += std::to_string(Number(sql)) + ";";
    return out;
}

std::string g_before;

// Statements that leave the transaction or the database are not the subject here.
bool LeavesTheTransaction(std::string_view text)
{
    std::string low(text);
    std::transform(low.begin(), low.end(), low.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char *word : {"database", "commit", "rollback", "begin", "work", "close", "connect"})
        if (low.find(word) != std::string::npos)
            return true;
    return false;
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
    const std::string root = vnt::fuzz::ScratchFolder() + "/ifx";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root + "/" + kServer);
    char entry[256];
    vntifx_password_entry("fuzz-pw", entry, sizeof entry);
    std::ofstream(root + "/" + kServer + "/server.cfg")
        << "version = IBM Informix Dynamic Server Version 11.50.UC9\nflags1 = 0x2\nflags2 = 0x1\n"
        << "dbspaces = rootdbs, datadbs\nsbspaces = sbspace1\nuser informix = " << entry << "\n";
    ifx_putenv(("VNT_IFX_ROOT=" + root).c_str());
    for (const std::string &text : {std::string("INFORMIXSERVER=") + kServer, std::string("WIN32USER=informix"),
                                   std::string("WIN32PASS=fuzz-pw"), std::string("DBDATE=DMY4."),
                                   std::string("CLIENT_LOCALE=de_de.8859-1"), std::string("DB_LOCALE=de_de.8859-1")})
        ifx_putenv(text.c_str());
    Must(sqli_connect_open(1, nullptr, (std::string("@") + kServer).c_str(), "fuzz", nullptr, 2), "connect");
    Must(sqli_exec_immed("create database fz with log"), "create database");
    Must(sqli_exec_immed("create table guard (id serial not null, txt varchar(40), n decimal(10,2), d date,"
                         " primary key (id) constraint p_guard);"
                         "create index ix_guard on guard (txt);"
                         "create view v_guard as select id, txt from guard;"
                         "insert into guard (txt, n, d) values ('eins', 1.5, '01.02.2003');"
                         "insert into guard (txt, n, d) values ('zwei', 2.25, '31.12.1999');"
                         "insert into guard (txt, n, d) values (null, null, null)"),
         "fill");
    g_before = State();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(vnt::fuzz::Bytes(data, size));
    if (text.find('\0') != std::string::npos || LeavesTheTransaction(text))
        return 0;
    VNT_FUZZ_CHECK(sqli_trans_begin2(1) == 0);
    sqli_exec_immed(text.c_str());
    if (ifx_statement_t *st = sqli_prep(1, "fuzz_stmt", text.c_str(), nullptr, nullptr, -1, nullptr, nullptr)) {
        sqlda *desc = nullptr;
        if (sqli_describe_stmt(1, st, &desc, nullptr) == 0 && desc)
            SqlFreeMem(desc, SQLDA_FREE);
        sqli_curs_free(1, st);
    }
    sqli_trans_rollback();
    VNT_FUZZ_CHECK(State() == g_before);
    return 0;
}
