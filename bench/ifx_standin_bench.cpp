// Informix stand-in: batched inserts (as the table load sends them) and a
// full cursor read, through entry points bound by name as the engine binds
// them. Run by hand: build/bench/ifx_standin_bench [rows]
#include "platform/informix/vntifx.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

template <typename F>
F Bind(void *lib, const char *name)
{
    void *p = dlsym(lib, name);
    if (!p) {
        std::fprintf(stderr, "missing entry point %s\n", name);
        std::exit(2);
    }
    return reinterpret_cast<F>(p);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char **argv)
{
    int rows = argc > 1 ? std::atoi(argv[1]) : 20000;
    std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe");
    std::string libPath = (exe.parent_path().parent_path() / "bin" / "libvntifx.so").string();
    void *lib = dlopen(libPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto putenv_ = Bind<VNTIFX_FN_ifx_putenv>(lib, "ifx_putenv");
    auto open_ = Bind<VNTIFX_FN_sqli_connect_open>(lib, "sqli_connect_open");
    auto close_ = Bind<VNTIFX_FN_sqli_connect_close>(lib, "sqli_connect_close");
    auto immed = Bind<VNTIFX_FN_sqli_exec_immed>(lib, "sqli_exec_immed");
    auto prep = Bind<VNTIFX_FN_sqli_prep>(lib, "sqli_prep");
    auto describe = Bind<VNTIFX_FN_sqli_describe_stmt>(lib, "sqli_describe_stmt");
    auto locate = Bind<VNTIFX_FN_sqli_curs_locate>(lib, "sqli_curs_locate");
    auto declare = Bind<VNTIFX_FN_sqli_curs_decl_dynm>(lib, "sqli_curs_decl_dynm");
    auto openCur = Bind<VNTIFX_FN_sqli_curs_open>(lib, "sqli_curs_open");
    auto fetch = Bind<VNTIFX_FN_sqli_curs_fetch>(lib, "sqli_curs_fetch");
    auto freeCur = Bind<VNTIFX_FN_sqli_curs_free>(lib, "sqli_curs_free");
    auto freeMem = Bind<VNTIFX_FN_SqlFreeMem>(lib, "SqlFreeMem");
    auto entry = reinterpret_cast<int (*)(const char *, char *, int)>(dlsym(lib, "vntifx_password_entry"));

    char tmpl[] = "/tmp/vntifx-bench-XXXXXX";
    std::string root = mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/bench");
    char hash[256];
    entry("bench", hash, sizeof hash);
    FILE *cfg = std::fopen((root + "/bench/server.cfg").c_str(), "w");
    std::fprintf(cfg, "user bench = %s\n", hash);
    std::fclose(cfg);
    for (std::string s : {"VNT_IFX_ROOT=" + root, std::string("WIN32USER=bench"), std::string("WIN32PASS=bench"),
                          std::string("DBDATE=DMY4.")})
        putenv_(s.c_str());
    if (open_(1, nullptr, "@bench", "bench", nullptr, 2) != 0) return 1;
    immed("create database benchdb with log");
    immed("create table item (id integer, name varchar(40), amount decimal(12,2), day date)");

    auto t0 = std::chrono::steady_clock::now();
    std::string batch;
    for (int i = 1; i <= rows; ++i) {
        batch += "insert into item (id, name, amount, day) values (" + std::to_string(i) + ",'Artikel " +
                 std::to_string(i) + "'," + std::to_string(i) + ".5,'13.12.2026');";
        if (i % 100 == 0 || i == rows) {
            if (immed(batch.c_str()) != 0) return 1;
            batch.clear();
        }
    }
    double load = Seconds(t0);

    t0 = std::chrono::steady_clock::now();
    ifx_statement_t *st = prep(1, "s", "select * from item", nullptr, nullptr, -1, nullptr, nullptr);
    sqlda *d = nullptr;
    describe(1, st, &d, nullptr);
    std::vector<std::vector<char>> buffers(d->sqld);
    std::vector<int16_t> inds(d->sqld);
    for (int i = 0; i < d->sqld; ++i) {
        buffers[i].assign(static_cast<size_t>(d->sqlvar[i].sqllen) + 64, 0);
        d->sqlvar[i].sqllen += 1;
        d->sqlvar[i].sqldata = buffers[i].data();
        d->sqlvar[i].sqlind = &inds[i];
    }
    ifx_cursor_t *cu = locate(1, "c", 512);
    declare(1, cu, nullptr, st, 4096, 0);
    openCur(1, cu, nullptr, nullptr, nullptr, 0, 0);
    int n = 0;
    ifx_fetchspec want{0, FETCH_NEXT, 0};
    while (fetch(1, cu, nullptr, d, nullptr, &want) == 0) ++n;
    double read = Seconds(t0);
    freeCur(1, cu);
    freeCur(1, st);
    freeMem(d, SQLDA_FREE);
    immed("close database");
    close_(0, "bench", 0, 0);
    std::filesystem::remove_all(root);
    std::printf("rows %d: load %.3f s (%.0f rows/s), read %d rows %.3f s (%.0f rows/s)\n", rows, load, rows / load, n,
                read, n / read);
    return 0;
}
