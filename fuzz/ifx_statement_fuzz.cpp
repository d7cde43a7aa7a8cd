// The Informix stand-in's statement path: any batch, run inside a transaction
// that is then rolled back, leaves the rows of a table and the catalogue as
// they were; preparing and describing it never fails in another way than with
// a code.
#include "fuzz/fuzz_check.h"
#include "fuzz/ifx_fuzz_server.h"

#include "vntifx.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace {

using vnt::fuzz::Must;
using vnt::fuzz::Number;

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

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vnt::fuzz::OpenStandinServer("ifx", "rootdbs, datadbs\nsbspaces = sbspace1", {"DBDATE=DMY4.", "CLIENT_LOCALE=de_de.8859-1", "DB_LOCALE=de_de.8859-1"});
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
