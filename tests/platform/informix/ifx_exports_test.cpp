// Every entry point the Informix engine binds by name is exported.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

TEST(IfxExports, EveryEntryPointTheEngineBindsIsExported)
{
    // RTLD_NOW resolves the library's undefined symbols during the load, so an unresolved one
    // fails here and not at a later call. The assertion must end the test: with a null handle
    // glibc's dlsym would search the program's default scope instead of this library.
    void *lib = dlopen(VNTIFX_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib) << dlerror();
    // dlsym looks a name up exactly as given, so the unmangled spelling also demands C linkage.
    const char *names[] = {
        // connections and environment
        "sqli_connect_open", "sqli_connect_close", "sqli_connect_set", "ifx_getcur_conn_name", "sqli_db_open",
        "sqli_db_close", "ifx_putenv", "ifx_getenv",
        // transactions
        "sqli_trans_begin2", "sqli_trans_commit", "sqli_trans_rollback",
        // statements and cursors
        "sqli_prep", "sqli_describe_stmt", "sqli_exec", "sqli_exec_immed", "sqli_curs_locate", "sqli_curs_decl_dynm",
        "sqli_curs_open", "sqli_curs_fetch", "sqli_curs_close", "sqli_curs_free", "sqli_slct", "SqlFreeMem",
        // status
        "fnsqlca", "fnsqlcode", "rgetlmsg", "ifx_srvinfo", "sqgetdbs",
        // interrupts
        "sqlbreak", "sqldone", "sqlbreakcallback",
        // conversions
        "dececvt", "deccvasc", "rstrdate", "dtcvasc", "dttofmtasc", "incvasc", "intoasc", "ifx_int8toasc",
        "ifx_int8cvasc", "rtypname", "rtypwidth",
        // long values and large objects
        "ifx_var_flag", "ifx_var_alloc", "ifx_var_init", "ifx_var_getdata", "ifx_var_getlen", "ifx_var_setdata",
        "ifx_var_setlen", "ifx_var_dealloc", "ifx_var_freevar", "ifx_lo_open", "ifx_lo_filename", "ifx_lo_stat",
        "ifx_lo_stat_size", "ifx_lo_seek", "ifx_lo_readwithseek", "ifx_lo_close"};
    // EXPECT lets the loop go on after a miss, so one run names every symbol that is absent.
    for (const char *n : names) EXPECT_NE(nullptr, dlsym(lib, n)) << n;
    // internals stay hidden
    EXPECT_EQ(nullptr, dlsym(lib, "_ZN6vntifx9TranslateERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_16TranslateContextE"));
    // Reached after failed lookups too, since EXPECT does not return.
    dlclose(lib);
}
