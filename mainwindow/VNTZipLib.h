#pragma once
// libzip, opened when the first old log file is packed instead of at program
// start (it brings its compression and crypto libraries along).
#include <zip.h>

namespace vnt {

struct TZipLib {
    zip_t *(*open)(const char *path, int flags, int *error);
    void (*discard)(zip_t *archive);
    int (*close)(zip_t *archive);
    void (*error_init_with_code)(zip_error_t *error, int code);
    const char *(*error_strerror)(zip_error_t *error);
    void (*error_fini)(zip_error_t *error);
    void (*stat_init)(zip_stat_t *st);
    int (*stat)(zip_t *archive, const char *name, zip_flags_t flags, zip_stat_t *st);
    zip_file_t *(*fopen)(zip_t *archive, const char *name, zip_flags_t flags);
    zip_int64_t (*fread)(zip_file_t *file, void *buffer, zip_uint64_t length);
    int (*fclose)(zip_file_t *file);
    const char *(*strerror)(zip_t *archive);
    zip_source_t *(*source_buffer)(zip_t *archive, const void *data, zip_uint64_t length, int freeP);
    void (*source_free)(zip_source_t *source);
    zip_int64_t (*file_add)(zip_t *archive, const char *name, zip_source_t *source, zip_flags_t flags);
};

// The entry points, bound on the first call (thread-safe); null when libzip
// cannot be opened or lacks one of them.
const TZipLib *ZipLib();

} // namespace vnt
