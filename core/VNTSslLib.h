#pragma once
// OpenSSL, opened at its first use instead of at program start: only FTP with
// explicit TLS needs it. The headers give types and constants; no call below
// binds to the library at link time.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace vnt {

struct TSslLib {
    const SSL_METHOD *(*TLS_client_method)();
    SSL_CTX *(*SSL_CTX_new)(const SSL_METHOD *method);
    void (*SSL_CTX_free)(SSL_CTX *ctx);
    long (*SSL_CTX_ctrl)(SSL_CTX *ctx, int cmd, long larg, void *parg);
    void (*SSL_CTX_set_verify)(SSL_CTX *ctx, int mode, SSL_verify_cb callback);
    int (*SSL_CTX_set_default_verify_paths)(SSL_CTX *ctx);
    X509_STORE *(*SSL_CTX_get_cert_store)(const SSL_CTX *ctx);
    SSL *(*SSL_new)(SSL_CTX *ctx);
    void (*SSL_free)(SSL *ssl);
    void (*SSL_set_bio)(SSL *ssl, BIO *rbio, BIO *wbio);
    long (*SSL_ctrl)(SSL *ssl, int cmd, long larg, void *parg);
    X509_VERIFY_PARAM *(*SSL_get0_param)(SSL *ssl);
    int (*SSL_connect)(SSL *ssl);
    int (*SSL_read)(SSL *ssl, void *buf, int num);
    int (*SSL_write)(SSL *ssl, const void *buf, int num);
    int (*SSL_get_error)(const SSL *ssl, int ret);
    int (*SSL_shutdown)(SSL *ssl);
    SSL_SESSION *(*SSL_get1_session)(SSL *ssl);
    int (*SSL_set_session)(SSL *ssl, SSL_SESSION *session);
    void (*SSL_SESSION_free)(SSL_SESSION *session);
    long (*SSL_get_verify_result)(const SSL *ssl);

    const BIO_METHOD *(*BIO_s_mem)();
    BIO *(*BIO_new)(const BIO_METHOD *type);
    BIO *(*BIO_new_mem_buf)(const void *buf, int len);
    int (*BIO_free)(BIO *bio);
    int (*BIO_read)(BIO *bio, void *data, int len);
    int (*BIO_write)(BIO *bio, const void *data, int len);
    X509 *(*PEM_read_bio_X509)(BIO *bio, X509 **x, pem_password_cb *cb, void *u);
    void (*X509_free)(X509 *x);
    int (*X509_STORE_add_cert)(X509_STORE *store, X509 *x);
    int (*X509_STORE_set_flags)(X509_STORE *store, unsigned long flags);
    int (*X509_VERIFY_PARAM_set1_host)(X509_VERIFY_PARAM *param, const char *name, size_t namelen);
    int (*X509_VERIFY_PARAM_set1_ip_asc)(X509_VERIFY_PARAM *param, const char *ipasc);
    const char *(*X509_verify_cert_error_string)(long n);
    unsigned long (*ERR_get_error)();
    void (*ERR_error_string_n)(unsigned long e, char *buf, size_t len);
    void (*ERR_clear_error)();

    // Why the library could not be opened; null when it was.
    const char *LoadError = nullptr;
};

// The entry points, bound on the first call (thread-safe). Check LoadError
// before using any of them.
const TSslLib &SslLib();

} // namespace vnt
