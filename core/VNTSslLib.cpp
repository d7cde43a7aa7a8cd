/*
 * Opens OpenSSL at run time and fills a table of its functions. The first SslLib call loads libssl
 * and libcrypto, looks up each entry point by name and keeps the table for the life of the
 * process. The result is all or nothing: either every pointer is bound and LoadError is null, or
 * the pointers are null and LoadError says why.
 */
#include "core/VNTSslLib.h"

#include <dlfcn.h>

namespace vnt {

namespace {

// F is deduced from the struct member passed in, so the cast takes its signature from there. dlsym
// checks only the name, so name and member must be paired by hand.
template <class F> bool bindSsl(void *lib, const char *name, F &target)
{
    void *p = dlsym(lib, name);
    if (!p) return false;
    target = reinterpret_cast<F>(p);
    return true;
}

TSslLib openSsl()
{
    TSslLib s{};
    // Never closed: the library's own state lives until the process ends.
    void *ssl = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
    // libcrypto is tried only once libssl is open. Either failure returns a table whose pointers
    // are all still null.
    void *crypto = ssl ? dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!ssl || !crypto) {
        s.LoadError = "libssl.so.3 cannot be loaded";
        return s;
    }
    // The chain stops at the first name not found. SSL_CTX_ctrl and SSL_ctrl are needed because
    // several OpenSSL calls are header macros over them.
    const bool all =
        bindSsl(ssl, "TLS_client_method", s.TLS_client_method) && bindSsl(ssl, "SSL_CTX_new", s.SSL_CTX_new)
        && bindSsl(ssl, "SSL_CTX_free", s.SSL_CTX_free) && bindSsl(ssl, "SSL_CTX_ctrl", s.SSL_CTX_ctrl)
        && bindSsl(ssl, "SSL_CTX_set_verify", s.SSL_CTX_set_verify)
        && bindSsl(ssl, "SSL_CTX_set_default_verify_paths", s.SSL_CTX_set_default_verify_paths)
        && bindSsl(ssl, "SSL_CTX_get_cert_store", s.SSL_CTX_get_cert_store) && bindSsl(ssl, "SSL_new", s.SSL_new)
        && bindSsl(ssl, "SSL_free", s.SSL_free) && bindSsl(ssl, "SSL_set_bio", s.SSL_set_bio)
        && bindSsl(ssl, "SSL_ctrl", s.SSL_ctrl) && bindSsl(ssl, "SSL_get0_param", s.SSL_get0_param)
        && bindSsl(ssl, "SSL_connect", s.SSL_connect) && bindSsl(ssl, "SSL_read", s.SSL_read)
        && bindSsl(ssl, "SSL_write", s.SSL_write) && bindSsl(ssl, "SSL_get_error", s.SSL_get_error)
        && bindSsl(ssl, "SSL_shutdown", s.SSL_shutdown) && bindSsl(ssl, "SSL_get1_session", s.SSL_get1_session)
        && bindSsl(ssl, "SSL_set_session", s.SSL_set_session) && bindSsl(ssl, "SSL_SESSION_free", s.SSL_SESSION_free)
        && bindSsl(ssl, "SSL_get_verify_result", s.SSL_get_verify_result)
        && bindSsl(crypto, "BIO_s_mem", s.BIO_s_mem) && bindSsl(crypto, "BIO_new", s.BIO_new)
        && bindSsl(crypto, "BIO_new_mem_buf", s.BIO_new_mem_buf) && bindSsl(crypto, "BIO_free", s.BIO_free)
        && bindSsl(crypto, "BIO_read", s.BIO_read) && bindSsl(crypto, "BIO_write", s.BIO_write)
        && bindSsl(crypto, "PEM_read_bio_X509", s.PEM_read_bio_X509) && bindSsl(crypto, "X509_free", s.X509_free)
        && bindSsl(crypto, "X509_STORE_add_cert", s.X509_STORE_add_cert)
        && bindSsl(crypto, "X509_STORE_set_flags", s.X509_STORE_set_flags)
        && bindSsl(crypto, "X509_VERIFY_PARAM_set1_host", s.X509_VERIFY_PARAM_set1_host)
        && bindSsl(crypto, "X509_VERIFY_PARAM_set1_ip_asc", s.X509_VERIFY_PARAM_set1_ip_asc)
        && bindSsl(crypto, "X509_verify_cert_error_string", s.X509_verify_cert_error_string)
        && bindSsl(crypto, "ERR_get_error", s.ERR_get_error)
        && bindSsl(crypto, "ERR_error_string_n", s.ERR_error_string_n)
        && bindSsl(crypto, "ERR_clear_error", s.ERR_clear_error);
    if (!all) {
        // s may be partly bound here, so an empty table is returned in its place.
        TSslLib none{};
        none.LoadError = "libssl.so.3 lacks an entry point";
        return none;
    }
    return s;
}

} // namespace

const TSslLib &SslLib()
{
    // A failed load is remembered too and not retried.
    static const TSslLib lib = openSsl();
    return lib;
}

} // namespace vnt
