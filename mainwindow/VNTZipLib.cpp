/*
 * Binds libzip at run time and hands out its functions as one table of pointers. The table is
 * published only if each symbol resolves, so callers test one pointer and not single entries.
 */
#include "mainwindow/VNTZipLib.h"

#include <dlfcn.h>

namespace vnt {

namespace {

template <class F> bool bindZip(void *lib, const char *name, F &target)
{
    void *p = dlsym(lib, name);
    if (!p)
        return false;
    // The cast takes its type from the TZipLib field, so a field's signature must match the libzip
    // function bound to it; nothing checks this.
    target = reinterpret_cast<F>(p);
    return true;
}

const TZipLib *openZip()
{
    // Never closed: kept for the rest of the process.
    void *lib = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return nullptr;
    static TZipLib z{};
    const bool all = bindZip(lib, "zip_open", z.open) && bindZip(lib, "zip_discard", z.discard) &&
                     bindZip(lib, "zip_close", z.close) &&
                     bindZip(lib, "zip_error_init_with_code", z.error_init_with_code) &&
                     bindZip(lib, "zip_error_strerror", z.error_strerror) &&
                     bindZip(lib, "zip_error_fini", z.error_fini) && bindZip(lib, "zip_stat_init", z.stat_init) &&
                     bindZip(lib, "zip_stat", z.stat) && bindZip(lib, "zip_fopen", z.fopen) &&
                     bindZip(lib, "zip_fread", z.fread) && bindZip(lib, "zip_fclose", z.fclose) &&
                     bindZip(lib, "zip_strerror", z.strerror) && bindZip(lib, "zip_source_buffer", z.source_buffer) &&
                     bindZip(lib, "zip_source_free", z.source_free) && bindZip(lib, "zip_file_add", z.file_add);
    return all ? &z : nullptr;
}

} // namespace

const TZipLib *ZipLib()
{
    // The result is kept even when it is null: a failed load is not tried again.
    static const TZipLib *lib = openZip();
    return lib;
}

} // namespace vnt
