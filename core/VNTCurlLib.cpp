/*
 * Binds libcurl's functions at run time and hands them out as one table of pointers. The first
 * CurlLib call opens the library and looks up each name; the result is either the fully bound
 * table or a table of local functions that report failure, never a mix. Callers can therefore call
 * through each pointer without a null test and read LoadError for the reason.
 */
#include "core/VNTCurlLib.h"

#include <dlfcn.h>

#include <mutex>

namespace vnt {

namespace {

// The stand-ins while the library is missing.
CURLcode curlMissingInit(long) { return CURLE_FAILED_INIT; }
CURL *curlMissingEasyInit() { return nullptr; }
CURLcode curlMissingSetopt(CURL *, CURLoption, ...) { return CURLE_FAILED_INIT; }
CURLcode curlMissingPerform(CURL *) { return CURLE_FAILED_INIT; }
void curlMissingHandle(CURL *) {}
CURLcode curlMissingGetinfo(CURL *, CURLINFO, ...) { return CURLE_FAILED_INIT; }
const char *curlMissingStrerror(CURLcode) { return "libcurl (libcurl.so.4) cannot be loaded"; }
char *curlMissingEscape(CURL *, const char *, int) { return nullptr; }
void curlMissingFree(void *) {}
// Gives the list back unchanged, so a caller that assigns the result to its own pointer does not
// lose it.
curl_slist *curlMissingAppend(curl_slist *list, const char *) { return list; }
void curlMissingFreeAll(curl_slist *) {}

TCurlLib curlMissing()
{
    TCurlLib m{};
    m.global_init = curlMissingInit;
    m.easy_init = curlMissingEasyInit;
    m.easy_setopt = curlMissingSetopt;
    m.easy_perform = curlMissingPerform;
    m.easy_cleanup = curlMissingHandle;
    m.easy_reset = curlMissingHandle;
    m.easy_getinfo = curlMissingGetinfo;
    m.easy_strerror = curlMissingStrerror;
    m.easy_escape = curlMissingEscape;
    m.free = curlMissingFree;
    m.slist_append = curlMissingAppend;
    m.slist_free_all = curlMissingFreeAll;
    return m;
}

// F is deduced from the table member, so the cast gives the symbol exactly that member's
// signature. The target stays as it was when the name is missing.
template <class F> bool bindCurl(void *lib, const char *name, F &target)
{
    void *p = dlsym(lib, name);
    if (!p)
        return false;
    target = reinterpret_cast<F>(p);
    return true;
}

TCurlLib openCurl()
{
    // Never closed: handles and the global state live until the process ends.
    void *lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    TCurlLib c = curlMissing();
    if (!lib) {
        c.LoadError = "libcurl.so.4 not found";
        return c;
    }
    // Bound into a second table: a lookup that fails half-way leaves c with its failing functions
    // complete.
    TCurlLib b{};
    const bool all = bindCurl(lib, "curl_global_init", b.global_init) && bindCurl(lib, "curl_easy_init", b.easy_init) &&
                     bindCurl(lib, "curl_easy_setopt", b.easy_setopt) &&
                     bindCurl(lib, "curl_easy_perform", b.easy_perform) &&
                     bindCurl(lib, "curl_easy_cleanup", b.easy_cleanup) &&
                     bindCurl(lib, "curl_easy_reset", b.easy_reset) &&
                     bindCurl(lib, "curl_easy_getinfo", b.easy_getinfo) &&
                     bindCurl(lib, "curl_easy_strerror", b.easy_strerror) &&
                     bindCurl(lib, "curl_easy_escape", b.easy_escape) && bindCurl(lib, "curl_free", b.free) &&
                     bindCurl(lib, "curl_slist_append", b.slist_append) &&
                     bindCurl(lib, "curl_slist_free_all", b.slist_free_all);
    if (!all) {
        c.LoadError = "libcurl.so.4 lacks an entry point";
        return c;
    }
    // Runs inside the initialisation of CurlLib's static, so one thread does it, before a caller
    // can get a handle.
    b.global_init(CURL_GLOBAL_DEFAULT);
    return b;
}

} // namespace

const TCurlLib &CurlLib()
{
    static const TCurlLib lib = openCurl();
    return lib;
}

} // namespace vnt
