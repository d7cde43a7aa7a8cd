#pragma once
// The Informix client library (libvntifx.so), loaded at run time by name and every
// entry point bound with dlsym. Only the header of the entry points is used here;
// nothing links against the library, so the program starts without it and the
// engine answers "Error on initialization" (25) to a connect.
#include "platform/informix/vntifx.h"

#include <functional>
#include <string>

namespace vnt {

// The bound entry points; all of them but the optional ones are set once the library is loaded.
struct TIfxApi {
#define VNT_IFX_ENTRIES(X)                                                                        \
    X(sqli_connect_open) X(sqli_connect_close) X(sqli_connect_set) X(ifx_getcur_conn_name)        \
    X(sqli_db_open) X(sqli_db_close) X(ifx_putenv) X(ifx_getenv) X(sqli_trans_begin2)             \
    X(sqli_trans_commit) X(sqli_trans_rollback) X(sqli_prep) X(sqli_describe_stmt) X(sqli_exec)   \
    X(sqli_exec_immed) X(sqli_curs_locate) X(sqli_curs_decl_dynm) X(sqli_curs_open)               \
    X(sqli_curs_fetch) X(sqli_curs_close) X(sqli_curs_free) X(sqli_slct) X(SqlFreeMem) X(fnsqlca) \
    X(fnsqlcode) X(rgetlmsg) X(ifx_srvinfo) X(sqgetdbs) X(sqlbreak) X(sqldone)                    \
    X(sqlbreakcallback) X(dececvt) X(deccvasc) X(rstrdate) X(dtcvasc) X(dttofmtasc) X(incvasc)    \
    X(intoasc) X(ifx_int8toasc) X(ifx_int8cvasc) X(rtypname) X(rtypwidth) X(ifx_var_flag)         \
    X(ifx_var_alloc) X(ifx_var_init) X(ifx_var_getdata) X(ifx_var_getlen) X(ifx_var_setdata)      \
    X(ifx_var_setlen) X(ifx_var_dealloc) X(ifx_var_freevar) X(ifx_lo_open) X(ifx_lo_filename)     \
    X(ifx_lo_stat) X(ifx_lo_stat_size) X(ifx_lo_stat_free) X(ifx_lo_seek) X(ifx_lo_readwithseek)  \
    X(ifx_lo_close)
#define VNT_IFX_MEMBER(n) decltype(&::n) n = nullptr;
    VNT_IFX_ENTRIES(VNT_IFX_MEMBER)
#undef VNT_IFX_MEMBER
    // Only the stand-in has it (null with the vendor's library): whether a server of
    // that name is there, its answer to a port probe.
    decltype(&::vntifx_server_exists) vntifx_server_exists = nullptr;
};

// Called when the client library cannot be loaded or lacks an entry point:
// caption "Informix Connectivity Problem" and the reason. The program's window
// installs a message box; the default writes to the Qt log. An empty handler
// restores the default.
using TIfxLibraryHandler = std::function<void(const std::string &caption, const std::string &text)>;
void SetInformixLibraryHandler(TIfxLibraryHandler handler);

// The file loaded when no path is set: libvntifx.so in the executable's folder,
// then the name alone (the loader's search path).
void SetInformixLibraryPath(const std::string &path);
std::string InformixLibraryPath();

// Loads the library and binds every entry point (once; later calls answer the
// first outcome until UnloadInformixLibrary). False, after the handler was told,
// when it does not load or an entry point is missing.
bool LoadInformixLibrary();
void UnloadInformixLibrary();

// The bound entry points; null while the library is not loaded.
const TIfxApi *IfxApi();

} // namespace vnt
