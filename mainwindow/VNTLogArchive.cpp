#include "mainwindow/VNTLogArchive.h"
#include "core/VNTQtText.h"
#include "mainwindow/VNTZipLib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>


#include <memory>

#include <sys/stat.h>

namespace vnt {

namespace {

constexpr const char *kNoZipLib = "libzip (libzip.so.4) cannot be loaded";

std::string ZipError(int code)
{
    zip_error_t e;
    ZipLib()->error_init_with_code(&e, code);
    std::string text = ZipLib()->error_strerror(&e);
    ZipLib()->error_fini(&e);
    return text;
}

// The entry's bytes, or false when it cannot be read whole.
bool ReadEntry(const std::string &archive, const std::string &entry, QByteArray &out, std::string &error)
{
    if (!ZipLib()) {
        error = kNoZipLib;
        return false;
    }
    int code = 0;
    zip_t *z = ZipLib()->open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z) {
        error = "cannot reopen " + archive + ": " + ZipError(code);
        return false;
    }
    std::unique_ptr<zip_t, void (*)(zip_t *)> guard(z, [](zip_t *a) { ZipLib()->discard(a); });
    zip_stat_t st;
    ZipLib()->stat_init(&st);
    if (ZipLib()->stat(z, entry.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
        error = "no entry " + entry + " in " + archive;
        return false;
    }
    zip_file_t *f = ZipLib()->fopen(z, entry.c_str(), 0);
    if (!f) {
        error = "cannot open entry " + entry + ": " + ZipLib()->strerror(z);
        return false;
    }
    out.resize(qsizetype(st.size));
    const zip_int64_t n = st.size ? ZipLib()->fread(f, out.data(), st.size) : 0;
    // A read past the end shows a damaged entry; the CRC is checked at the end of the data.
    char extra;
    const zip_int64_t more = ZipLib()->fread(f, &extra, 1);
    const bool ok = ZipLib()->fclose(f) == 0 && n == zip_int64_t(st.size) && more == 0;
    if (!ok)
        error = "entry " + entry + " does not read back";
    return ok;
}

} // namespace

std::string LogArchiveName(const std::string &archiveFolder, const std::string &ext, const std::string &file)
{
    std::string folder = archiveFolder;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string bare = ext.empty() || ext[0] != '.' ? ext : ext.substr(1);
    return folder + bare + QFileInfo(Q(file)).completeBaseName().toStdString() + ".zip";
}

bool ArchiveLogFile(const std::string &file, const std::string &archive, std::string &error)
{
    QFile src(Q(file));
    if (!src.open(QIODevice::ReadOnly)) {
        error = "cannot read " + file;
        return false;
    }
    const QByteArray bytes = src.readAll();
    src.close();
    // The logs hold statements with their values: their archive is as private as they are. With the
    // folder closed first, the moment libzip's new file has its default mode shows it to nobody.
    const QString folder = QFileInfo(Q(archive)).absolutePath();
    if (!QDir().mkpath(folder) || ::chmod(folder.toLocal8Bit().constData(), 0700) != 0) {
        error = "cannot make the folder of " + archive + " private";
        return false;
    }
    if (!ZipLib()) {
        error = kNoZipLib;
        return false;
    }
    int code = 0;
    zip_t *z = ZipLib()->open(archive.c_str(), ZIP_CREATE, &code);
    if (!z) {
        error = "cannot open " + archive + ": " + ZipError(code);
        return false;
    }
    const std::string entry = QFileInfo(Q(file)).fileName().toStdString();
    // The source keeps its own copy of the bytes until the archive is written.
    zip_source_t *s = ZipLib()->source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    if (!s || ZipLib()->file_add(z, entry.c_str(), s, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
        error = "cannot add " + entry + ": " + ZipLib()->strerror(z);
        if (s)
            ZipLib()->source_free(s);
        ZipLib()->discard(z);
        return false;
    }
    // zip_close writes a temporary file and renames it over the archive.
    if (ZipLib()->close(z) != 0) {
        error = "cannot write " + archive + ": " + ZipLib()->strerror(z);
        ZipLib()->discard(z);
        return false;
    }
    if (::chmod(archive.c_str(), 0600) != 0) {
        error = "cannot make " + archive + " private";
        return false;
    }
    QByteArray back;
    if (!ReadEntry(archive, entry, back, error))
        return false;
    if (back != bytes) {
        error = "entry " + entry + " in " + archive + " differs from the file";
        return false;
    }
    return true;
}

} // namespace vnt
