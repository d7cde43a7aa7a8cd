#pragma once
// libcurl, opened at its first use instead of at program start. Only the FTP tab
// and the update check transfer files; the libraries libcurl itself pulls in
// (TLS, Kerberos, LDAP, SSH, ...) are a third of what the loader would map
// before the first window.
#include <curl/curl.h>

namespace vnt {

struct TCurlLib {
    CURLcode (*global_init)(long flags);
    CURL *(*easy_init)();
    CURLcode (*easy_setopt)(CURL *curl, CURLoption option, ...);
    CURLcode (*easy_perform)(CURL *curl);
    void (*easy_cleanup)(CURL *curl);
    void (*easy_reset)(CURL *curl);
    CURLcode (*easy_getinfo)(CURL *curl, CURLINFO info, ...);
    const char *(*easy_strerror)(CURLcode code);
    char *(*easy_escape)(CURL *curl, const char *text, int length);
    void (*free)(void *p);
    curl_slist *(*slist_append)(curl_slist *list, const char *text);
    void (*slist_free_all)(curl_slist *list);
    // Why the library could not be opened; empty when it was.
    const char *LoadError = nullptr;
};

// The entry points, bound on the first call (thread-safe). When the library
// cannot be opened, every entry point fails: no handle, CURLE_FAILED_INIT, and
// the strerror text says the library is missing.
const TCurlLib &CurlLib();

} // namespace vnt
