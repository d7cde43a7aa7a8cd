/*
 * Fetches program updates over HTTPS and installs them into the program folder. Version lists,
 * text files with one section per program file, steer the whole path: NewerFiles compares a
 * fetched list with the installed one, FetchUpdateFile downloads under a byte limit, and
 * InstallDownloads checks the waiting files by size and SHA-256 before it replaces anything.
 * Copies are staged beside their targets and renamed into place, with the installed list last, and
 * a failed step is rolled back. The updater's own file is skipped there and goes through
 * InstallDownloadedUpdater.
 */
#include "core/VNTOnlineUpdate.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTFileGlobal.h"
#include "core/VNTQtText.h"
#include "core/VNTReplaceFile.h"
#include "core/VNTSaveFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/VNTCurlLib.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <unistd.h>
#include <cstdio>

namespace vnt {

namespace {

bool SameText(const std::string &a, const std::string &b)
{
    // The length test must come first: this form of std::equal reads as many characters of b as a
    // has and would run past a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

bool Digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

std::string Trim(const std::string &s)
{
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    // The last search cannot fail, since the first one found a character. For " a b\r\n" the
    // positions are 1 and 3, so 3 characters are kept.
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

std::string DirWithSep(std::string dir)
{
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

// A size entry: missing or not a number is -1.
std::int64_t ListSize(const std::string &text)
{
    // At most 18 digits keep std::stoll within 64 bits. No file has the size -1, so an entry
    // without a usable size later fails the size check.
    if (text.empty() || text.size() > 18 || !std::all_of(text.begin(), text.end(), Digit))
        return -1;
    return std::stoll(text);
}

bool IsDigest(const std::string &s)
{
    // A SHA-256 digest has 32 bytes, written as two hex digits each, hence 64.
    return s.size() == 64 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
               return Digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// Copies `from` to `to` through a temporary file in the target's folder; on any
// failure (a full disk among them) the target stays as it was.
bool CopyReplacing(const std::string &from, const std::string &to, bool executable)
{
    QFile src(Q(from));
    if (!src.open(QIODevice::ReadOnly))
        return false;
    QSaveFile dst(Q(to));
    if (!dst.open(QIODevice::WriteOnly))
        return false;
    char buf[65536];
    for (;;) {
        const qint64 n = src.read(buf, sizeof buf);
        // A write that takes fewer bytes than were read counts as a failure, just like a read
        // error (n < 0).
        if (n < 0 || (n > 0 && dst.write(buf, n) != n)) {
            dst.cancelWriting();
            dst.commit(); // removes the temporary file
            return false;
        }
        if (n == 0)
            break;
    }
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                 QFileDevice::ReadOther;
    if (executable)
        p |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    dst.setPermissions(p);
    return CommitSaveFile(dst);
}

} // namespace

// ---------------------------------------------------------------- version list

bool TVersionList::Load(const std::string &file)
{
    // Cleared before the open, so a file that cannot be read leaves an empty list. The install
    // functions rely on this where they ignore the result.
    m_sections.clear();
    QFile f(Q(file));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Points into m_sections and is set anew after each push_back, which may move the sections.
    // Entries before the first header have no section and are skipped.
    TSection *cur = nullptr;
    while (!f.atEnd()) {
        const std::string line = Trim(f.readLine().toStdString());
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[') {
            const auto end = line.find(']');
            if (end == std::string::npos)
                continue;
            const std::string name = Trim(line.substr(1, end - 1));
            // A section that appears again is continued, not doubled, so section names stay unique
            // without regard to case.
            cur = Find(name);
            if (!cur) {
                m_sections.push_back({name, {}});
                cur = &m_sections.back();
            }
            continue;
        }
        // The first '=' divides the line, so a value may hold more of them: "info=a=b" gives the
        // key info and the value a=b.
        const auto eq = line.find('=');
        if (!cur || eq == std::string::npos)
            continue;
        const std::string key = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        // The first entry of a key counts, as the profile functions read it.
        if (!key.empty() &&
            std::none_of(cur->Keys.begin(), cur->Keys.end(), [&](const auto &kv) { return SameText(kv.first, key); }))
            cur->Keys.emplace_back(key, value);
    }
    return true;
}

bool TVersionList::Save(const std::string &file) const
{
    std::string text;
    for (const TSection &s : m_sections) {
        text += "[" + s.Name + "]\r\n";
        for (const auto &[k, v] : s.Keys)
            text += k + "=" + v + "\r\n";
        text += "\r\n";
    }
    TReplaceFile f;
    // Commit is reached only after the open and the write succeed. Load does not keep comment
    // lines or entries outside a section, so a list loaded and saved again loses them.
    return f.Open(file) && f.Write(text.data(), text.size()) && f.Commit();
}

// Returns a copy of the names, which lets InstallDownloads erase sections while it walks the
// result.
std::vector<std::string> TVersionList::Sections() const
{
    std::vector<std::string> r;
    for (const TSection &s : m_sections)
        r.push_back(s.Name);
    return r;
}

bool TVersionList::HasSection(const std::string &section) const
{
    return Find(section) != nullptr;
}

// Empty stands for a missing section, a missing key and an empty value alike. Used as a version,
// it compares as 0.
std::string TVersionList::Value(const std::string &section, const std::string &key) const
{
    if (const TSection *s = Find(section))
        for (const auto &[k, v] : s->Keys)
            if (SameText(k, key))
                return v;
    return {};
}

void TVersionList::SetValue(const std::string &section, const std::string &key, const std::string &value)
{
    TSection *s = Find(section);
    if (!s) {
        m_sections.push_back({section, {}});
        s = &m_sections.back();
    }
    for (auto &[k, v] : s->Keys)
        if (SameText(k, key)) {
            v = value;
            return;
        }
    s->Keys.emplace_back(key, value);
}

void TVersionList::EraseSection(const std::string &section)
{
    std::erase_if(m_sections, [&](const TSection &s) { return SameText(s.Name, section); });
}

TVersionList::TSection *TVersionList::Find(const std::string &section)
{
    for (TSection &s : m_sections)
        if (SameText(s.Name, section))
            return &s;
    return nullptr;
}

const TVersionList::TSection *TVersionList::Find(const std::string &section) const
{
    // The other Find only searches, so dropping const changes nothing, and the result is const
    // again.
    return const_cast<TVersionList *>(this)->Find(section);
}

// ---------------------------------------------------------------- checks

int CompareVersions(const std::string &a, const std::string &b)
{
    // Splits at the dots into numbers. A part that is empty, not all digits or longer than 18
    // digits counts as 0. Because parts compare as numbers, "1.10" is newer than "1.9".
    auto parts = [](const std::string &v) {
        std::vector<std::uint64_t> r;
        std::size_t pos = 0;
        while (pos <= v.size()) {
            const auto dot = v.find('.', pos);
            const std::string part = Trim(v.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos));
            const bool number = !part.empty() && part.size() <= 18 && std::all_of(part.begin(), part.end(), Digit);
            r.push_back(number ? std::stoull(part) : 0);
            if (dot == std::string::npos)
                break;
            pos = dot + 1;
        }
        // Dropping zeros at the end makes "1.2" and "1.2.0" equal, and leaves nothing of "0" or an
        // empty text.
        while (!r.empty() && r.back() == 0)
            r.pop_back();
        return r;
    };
    const auto pa = parts(a), pb = parts(b);
    for (std::size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        // The shorter version is padded with zeros: for "1.2" against "1.2.3" the third pair is 0
        // and 3, which gives -1.
        const std::uint64_t x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool IsSafeUpdateName(const std::string &name)
{
    // The list's own name is refused because a file of that name would take the place of the list
    // that describes the update.
    return IsSafeRemoteName(name) && !SameText(name, VersionListName) && name.find(':') == std::string::npos;
}

bool IsSafeUpdatePath(const std::string &path)
{
    // An empty path means the program folder itself.
    if (path.empty())
        return true;
    if (path[0] == '/' || path[0] == '\\' || path.find(':') != std::string::npos)
        return false;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        // Both slashes separate, here and in UpdateTargetFolder, so a part tested here is exactly
        // a part appended there.
        const auto sep = path.find_first_of("/\\", pos);
        const std::string part = path.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos);
        // "." and empty parts (a trailing separator) stay where they are.
        if (part == "..")
            return false;
        if (!part.empty() && part != "." && !IsSafeRemoteName(part))
            return false;
        if (sep == std::string::npos)
            break;
        pos = sep + 1;
    }
    return true;
}

// Only joins and does not check, so the path must have passed IsSafeUpdatePath. With the program
// folder "/opt/p" and the path "a\b/./" the parts are a, b, "." and an empty one, and the result
// is "/opt/p/a/b/".
std::string UpdateTargetFolder(const std::string &programDir, const std::string &path)
{
    std::string dir = DirWithSep(programDir);
    std::size_t pos = 0;
    while (pos <= path.size()) {
        const auto sep = path.find_first_of("/\\", pos);
        const std::string part = path.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos);
        if (!part.empty() && part != ".")
            dir += part + "/";
        if (sep == std::string::npos)
            break;
        pos = sep + 1;
    }
    return dir;
}

// Gives lower-case hex, or an empty text when the file cannot be read. An empty text never equals
// a digest that passed IsDigest, so a read error ends as a mismatch.
std::string FileSha256(const std::string &file)
{
    QFile f(Q(file));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (!h.addData(&f))
        return {};
    return h.result().toHex().toStdString();
}

std::vector<TVersion> NewerFiles(const TVersionList &fetched, const TVersionList &installed,
                                 std::vector<std::string> *refused)
{
    std::vector<TVersion> r;
    for (const std::string &name : fetched.Sections()) {
        TVersion v;
        v.File = name;
        v.NewVersion = fetched.Value(name, "version");
        v.InstalledVersion = installed.Value(name, "version");
        v.Path = fetched.Value(name, "path");
        const std::int64_t size = ListSize(fetched.Value(name, "size"));
        // The field holds 32 bits: a size of 3000000000 exceeds INT32_MAX and becomes -1, the same
        // as a missing one.
        v.Size = size > INT32_MAX ? -1 : std::int32_t(size);
        v.Info = fetched.Value(name, "info");
        v.Sha256 = Lower(fetched.Value(name, "sha256"));
        // A file not yet installed has an empty version, so anything above 0 is newer. Testing
        // this before the checks below means that refused names only entries that would otherwise
        // have been offered.
        if (CompareVersions(v.InstalledVersion, v.NewVersion) >= 0)
            continue;
        if (!IsSafeUpdateName(name) || !IsSafeUpdatePath(v.Path) || !IsDigest(v.Sha256)) {
            if (refused)
                refused->push_back(name);
            continue;
        }
        r.push_back(std::move(v));
    }
    return r;
}

// The cheap tests come first, and the file is read for its digest only when its size is right.
TFileCheck CheckDownloadedFile(const std::string &file, std::int64_t size, const std::string &sha256)
{
    QFileInfo info(Q(file));
    if (!info.isFile())
        return TFileCheck::Missing;
    if (info.size() != size)
        return TFileCheck::WrongSize;
    // FileSha256 returns lower-case digits, so the expected digest is lowered before the
    // comparison.
    if (!IsDigest(sha256) || FileSha256(file) != Lower(sha256))
        return TFileCheck::WrongDigest;
    return TFileCheck::Ok;
}

// ---------------------------------------------------------------- transfer

namespace {

// State of one transfer, shared with curl's callbacks through their user pointer. The callbacks
// set the flags and FetchUpdateFile reads them after easy_perform to find the real reason for a
// failure. The pointers are borrowed, and Cancel may be null.
struct TTransfer {
    TReplaceFile *File;
    const TUpdateProgress *Progress;
    const std::atomic<bool> *Cancel;
    std::int64_t MaxBytes;
    std::int64_t Written = 0;
    bool WriteFailed = false;
    bool TooLong = false;
    bool Cancelled = false;
};

size_t WriteBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<TTransfer *>(user);
    const std::size_t n = size * count;
    // Not a byte beyond what the entry promised reaches the disk.
    if (std::int64_t(n) > t->MaxBytes - t->Written) {
        // With a limit of 100 and 90 bytes written, a block of 10 passes and one of 11 is refused.
        // Returning less than n makes curl stop with a write error, and the flag keeps the reason.
        t->TooLong = true;
        return 0;
    }
    if (!t->File->Write(data, n)) {
        t->WriteFailed = true;
        return 0;
    }
    t->Written += std::int64_t(n);
    return n;
}

int TransferInfo(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto *t = static_cast<TTransfer *>(user);
    // Called about once a second even while nothing arrives: a cancel ends a stalled transfer too.
    if (t->Cancel && t->Cancel->load()) {
        t->Cancelled = true;
        // A non-zero result makes curl abort, so easy_perform returns an error.
        return 1;
    }
    // The callback may be empty. total is 0 as long as curl does not know the length.
    if (*t->Progress)
        (*t->Progress)(std::int64_t(now), std::int64_t(total));
    return 0;
}

} // namespace

// Blocks the calling thread until the transfer ends. On false, error holds the reason, and
// cancelled, if given, tells a cancel from the other failures.
bool FetchUpdateFile(const TUpdateServer &server, const std::string &remote, const std::string &query,
                     const std::string &localFile, std::int64_t maxBytes, const TUpdateProgress &progress,
                     std::string &error, const std::atomic<bool> *cancel, bool *cancelled)
{
    // A size of -1 from a list entry becomes 0. curl takes a limit of 0 as no limit, so it is then
    // WriteBody that refuses the first byte.
    maxBytes = std::max<std::int64_t>(maxBytes, 0);
    if (cancelled)
        *cancelled = false;
    (void)CurlLib();
    std::string base = server.Url;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (base.rfind("https://", 0) != 0 || base.size() <= 8) {
        error = ProgramText(64031);
        return false;
    }
    std::unique_ptr<CURL, void (*)(CURL *)> curl(CurlLib().easy_init(), CurlLib().easy_cleanup);
    if (!curl) {
        error = ProgramText(64032);
        return false;
    }
    // Escaping keeps the name a single path segment, as a slash in it becomes %2F. The query is
    // appended as it comes, so a caller passes it encoded and with its own '?'.
    char *escaped = CurlLib().easy_escape(curl.get(), remote.c_str(), int(remote.size()));
    const std::string url = base + "/vantrel/" + (escaped ? escaped : "") + query;
    // The string was allocated by curl and goes back through curl's own free, after url has copied
    // it.
    CurlLib().free(escaped);

    // The body goes to a new file beside the target (made exclusively, never
    // through a link), renamed over the name when complete.
    TReplaceFile out;
    if (!out.Open(localFile)) {
        error = out.ErrorText();
        return false;
    }
    TTransfer t{&out, &progress, cancel, maxBytes};
    char curlError[CURL_ERROR_SIZE] = {};
    CURL *c = curl.get();
    CurlLib().easy_setopt(c, CURLOPT_URL, url.c_str());
    CurlLib().easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    CurlLib().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    // Without redirects the request and its account go only to the configured server.
    CurlLib().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    CurlLib().easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 has the host name compared with the certificate, while the option above checks
    // the chain that signed it.
    CurlLib().easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!server.CaFile.empty())
        CurlLib().easy_setopt(c, CURLOPT_CAINFO, server.CaFile.c_str());
    if (!server.User.empty()) {
        // Basic authentication sends the password merely encoded, so it depends on the https test
        // above.
        CurlLib().easy_setopt(c, CURLOPT_HTTPAUTH, long(CURLAUTH_BASIC));
        CurlLib().easy_setopt(c, CURLOPT_USERNAME, server.User.c_str());
        CurlLib().easy_setopt(c, CURLOPT_PASSWORD, server.Password.c_str());
    }
    CurlLib().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, server.ConnectTimeout);
    // A stalled server ends the transfer instead of the user's patience.
    CurlLib().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Less than 1 byte a second over 60 seconds counts as stalled.
    CurlLib().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    // Keeps curl from using signals for its timeouts, which would disturb other threads.
    CurlLib().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Turns an HTTP status of 400 or more into an error, so that an error page is not stored as
    // the file.
    CurlLib().easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    CurlLib().easy_setopt(c, CURLOPT_ERRORBUFFER, curlError);
    // A length announced beyond the limit is refused before the body comes.
    CurlLib().easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(maxBytes));
    CurlLib().easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    CurlLib().easy_setopt(c, CURLOPT_WRITEDATA, &t);
    // curl calls TransferInfo only while this option is off; otherwise neither progress nor a
    // cancel would get through.
    CurlLib().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    CurlLib().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, TransferInfo);
    CurlLib().easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    const CURLcode rc = CurlLib().easy_perform(c);
    // Cancelled needs no test of its own, since an aborted transfer already makes rc an error. The
    // flags take part in choosing the text because curl reports a block refused by WriteBody only
    // as a general write error.
    if (rc != CURLE_OK || t.WriteFailed || t.TooLong) {
        out.Cancel();
        // The error texts name the host at most, never the account.
        error = t.WriteFailed ? out.ErrorText()
                : t.Cancelled ? std::string("Cancelled")
                : t.TooLong || rc == CURLE_FILESIZE_EXCEEDED
                    ? "The server sent more than the " + std::to_string(maxBytes) + " bytes of " + remote
                    : std::string(*curlError ? curlError : CurlLib().easy_strerror(rc));
        if (cancelled)
            *cancelled = t.Cancelled;
        return false;
    }
    if (!out.Commit()) {
        error = out.ErrorText();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- install

namespace {

// One file of an update on its way in: its copy staged beside the target, then
// the target moved aside and the copy put in its place.
struct TStagedFile {
    std::string Name;
    std::string Target;
    std::string Staged; // the new bytes beside the target
    std::string Backup; // the old target while the update is committed; empty: none
    // True once Staged has been renamed to Target, so RollBack knows that the target is the new
    // file.
    bool Placed = false;
};

// A name beside `target` that nothing uses yet.
std::string SideName(const std::string &target, const char *tag)
{
    for (int i = 0;; ++i) {
        // The first try has no number: "app.new", then "app.new1", "app.new2" and so on.
        const std::string name = target + "." + tag + (i ? std::to_string(i) : std::string());
        // exists() follows links and is false for one that leads nowhere, so links need their own
        // test.
        if (!QFileInfo::exists(Q(name)) && !QFileInfo(Q(name)).isSymLink())
            return name;
    }
}

// Copies `from` to the new file `to` (synced to the disk); false, with nothing
// left behind, on any failure.
bool CopyStaged(const std::string &from, const std::string &to, bool executable)
{
    QFile src(Q(from));
    QFile dst(Q(to));
    if (!src.open(QIODevice::ReadOnly) || !dst.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    char buf[65536];
    bool ok = true;
    for (;;) {
        const qint64 n = src.read(buf, sizeof buf);
        if (n < 0 || (n > 0 && dst.write(buf, n) != n)) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
    }
    QFileDevice::Permissions p = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                 QFileDevice::ReadOther;
    if (executable)
        p |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    // The order counts: flush hands Qt's buffer to the system, and only then can fsync bring all
    // the bytes to the disk.
    ok = ok && dst.flush() && dst.setPermissions(p) && ::fsync(dst.handle()) == 0;
    dst.close();
    // Closing can fail too, so the error is read after it.
    ok = ok && dst.error() == QFileDevice::NoError;
    if (!ok)
        QFile::remove(Q(to));
    return ok;
}

bool RenameFile(const std::string &from, const std::string &to)
{
    // rename replaces an existing target in one step but works only within one file system, which
    // is why staged and backup names lie beside the target.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Puts every placed file back as it was, newest first; true when all went back.
bool RollBack(std::vector<TStagedFile> &files)
{
    // The file operation stands to the left of each && below, so it still runs after an earlier
    // one has failed.
    bool all = true;
    for (auto it = files.rbegin(); it != files.rend(); ++it) {
        if (it->Placed) {
            // Without a backup the update created this file, so undoing it means removing it.
            // Otherwise one rename drops the new file and restores the old.
            if (it->Backup.empty())
                all = QFile::remove(Q(it->Target)) && all;
            else
                all = RenameFile(it->Backup, it->Target) && all;
            it->Placed = false;
        } else if (!it->Backup.empty() && !QFileInfo::exists(Q(it->Target))) {
            // The step stopped between its two renames: the old file is aside and nothing has
            // taken its place.
            all = RenameFile(it->Backup, it->Target) && all;
        }
        // Clears copies that were never placed. For a placed file the staged name is already gone
        // and this does nothing.
        QFile::remove(Q(it->Staged));
    }
    return all;
}

} // namespace

// No target is replaced until every file has been checked and staged, so an earlier failure leaves
// only staged copies to clear away. Without a readable download list the report comes back empty.
TInstallReport InstallDownloads(const std::string &downloadDir, const std::string &programDir)
{
    TInstallReport report;
    const std::string down = DirWithSep(downloadDir), prog = DirWithSep(programDir);
    TVersionList list, installed;
    if (!list.Load(down + VersionListName))
        return report;
    // A missing installed list counts as empty, and then each pending version above 0 is newer.
    installed.Load(prog + VersionListName);

    // 0. A download can wait through several starts while a newer version comes in
    // another way: what is not newer than the installed file goes, never over it.
    for (const std::string &name : list.Sections()) {
        // The updater's entry must survive this run, because InstallDownloadedUpdater reads its
        // version, size and digest from the list.
        if (SameText(name, UpdaterName))
            continue;
        const std::string pending = list.Value(name, "version"), have = installed.Value(name, "version");
        // Installed 1.9 against pending 1.10 gives -1 and the entry stays; 1.10 against 1.10 gives
        // 0 and it goes.
        if (CompareVersions(have, pending) < 0)
            continue;
        report.Dropped.push_back(name + ": version " + pending + " is not newer than the installed " + have);
        if (IsSafeUpdateName(name))
            QFile::remove(Q(down + name));
        list.EraseSection(name);
    }

    // 1. Every file must be what its entry says, or none of them is taken: a new
    // program never runs beside an old plug-in.
    std::vector<std::string> names;
    std::vector<std::string> refused;
    for (const std::string &name : list.Sections()) {
        if (SameText(name, UpdaterName))
            continue; // the program's next start installs it
        const std::string path = list.Value(name, "path");
        std::string reason;
        if (!IsSafeUpdateName(name) || !IsSafeUpdatePath(path)) {
            reason = "unsafe name or path";
        } else {
            switch (CheckDownloadedFile(down + name, ListSize(list.Value(name, "size")), list.Value(name, "sha256"))) {
            case TFileCheck::Ok: break;
            case TFileCheck::Missing: reason = "missing"; break;
            case TFileCheck::WrongSize: reason = "wrong size"; break;
            case TFileCheck::WrongDigest: reason = "wrong digest"; break;
            }
        }
        if (reason.empty())
            names.push_back(name);
        else
            refused.push_back(name + ": " + reason);
    }
    // Writes back what is left of the list. An empty one is deleted, so the next run ends at its
    // first Load. The capture is by reference, so sections erased later are taken into account.
    const auto saveDownloadList = [&] {
        if (list.Sections().empty())
            QFile::remove(Q(down + VersionListName));
        else if (!list.Save(down + VersionListName))
            report.Rejected.push_back(std::string(VersionListName) + ": cannot write " + down + VersionListName);
    };
    if (!refused.empty()) {
        // The download is incomplete for good: all of it goes, to be fetched anew.
        report.Rejected = refused;
        for (const std::string &name : list.Sections()) {
            if (SameText(name, UpdaterName))
                continue;
            // Files that passed their own check are deleted with the others, so they are reported
            // too.
            if (std::find(names.begin(), names.end(), name) != names.end())
                report.Rejected.push_back(name + ": not installed, another file of the update was refused");
            // Safe names only: an unsafe one never named a file we wrote.
            if (IsSafeUpdateName(name))
                QFile::remove(Q(down + name));
            list.EraseSection(name);
        }
        saveDownloadList();
        return report;
    }
    // Nothing is left to install here, and the list is rewritten only if the step above erased
    // entries from it.
    if (names.empty()) {
        if (!report.Dropped.empty())
            saveDownloadList();
        return report;
    }

    // 2. Stage every file beside its target, and the installed list beside it.
    std::vector<TStagedFile> files;
    // Starting from the installed list keeps the entries of files that this update does not touch.
    TVersionList after = installed;
    std::string failure;
    for (const std::string &name : names) {
        const std::string path = list.Value(name, "path");
        const std::string folder = UpdateTargetFolder(prog, path);
        TStagedFile f{name, folder + name, {}, {}, false};
        const QFileInfo target(Q(f.Target));
        // Keeps an executable executable; a new file gets the plain rights.
        const bool exec = target.isExecutable();
        // A folder or a link in the target's place stops the update. Renaming over a link would
        // replace the link itself, not the file it leads to.
        if (!QDir().mkpath(Q(folder)) || (target.exists() && !target.isFile()) || target.isSymLink()) {
            failure = name + ": cannot write " + f.Target;
            break;
        }
        f.Staged = SideName(f.Target, "new");
        if (!CopyStaged(down + name, f.Staged, exec)) {
            failure = name + ": cannot write " + f.Target;
            break;
        }
        // Added only after a complete copy, as CopyStaged removes its own partial file. RollBack
        // clears the copies listed here.
        files.push_back(f);
        after.SetValue(name, "version", list.Value(name, "version"));
        after.SetValue(name, "path", path);
        after.SetValue(name, "size", list.Value(name, "size"));
    }
    const std::string listTarget = prog + VersionListName;
    TStagedFile listFile{VersionListName, listTarget, SideName(listTarget, "new"), {}, false};
    if (failure.empty()) {
        const QFileInfo target(Q(listTarget));
        if ((target.exists() && !target.isFile()) || !after.Save(listFile.Staged))
            failure = std::string(VersionListName) + ": cannot write " + listTarget;
        else
            files.push_back(listFile);
    }

    // 3. Put them in place, the list last; one step that fails puts back what was replaced.
    if (failure.empty()) {
        // If the run is cut short before the list is in place, the old list still shows the old
        // versions, so the next run takes the downloads as pending again.
        for (TStagedFile &f : files) {
            if (QFileInfo::exists(Q(f.Target))) {
                f.Backup = SideName(f.Target, "old");
                if (!RenameFile(f.Target, f.Backup)) {
                    // No backup was made, so the field must not name one to RollBack.
                    f.Backup.clear();
                    failure = f.Name + ": cannot replace " + f.Target;
                    break;
                }
            }
            if (!RenameFile(f.Staged, f.Target)) {
                failure = f.Name + ": cannot replace " + f.Target;
                break;
            }
            f.Placed = true;
        }
    }
    if (!failure.empty()) {
        // The old files stay (or are put back); the download waits for the next run.
        report.Rejected.push_back(failure);
        if (!RollBack(files))
            report.Rejected.push_back("the program folder could not be put back whole: " + prog);
        // failure starts with the name it concerns, which is already reported. With files a and b
        // and the failure "b: ...", only a gets a line here; when the list itself failed, both do.
        for (const std::string &name : names)
            if (failure.rfind(name + ":", 0) != 0)
                report.Rejected.push_back(name + ": not installed, another file of the update could not be written");
        return report;
    }
    // The update stands from here on. A backup that cannot be removed is left behind and does not
    // count as a failure.
    for (const TStagedFile &f : files)
        if (!f.Backup.empty())
            QFile::remove(Q(f.Backup));
    for (const std::string &name : names) {
        report.Installed.push_back(name);
        // If the run stops before the list is saved, the next one finds these versions equal to
        // the installed ones and drops their entries.
        QFile::remove(Q(down + name));
        list.EraseSection(name);
    }
    saveDownloadList();
    return report;
}

// True only when the updater was replaced and its version recorded; false means either nothing to
// do or a failure.
bool InstallDownloadedUpdater(const std::string &downloadDir, const std::string &programDir)
{
    const std::string down = DirWithSep(downloadDir), prog = DirWithSep(programDir);
    const std::string file = down + UpdaterName;
    if (!QFileInfo(Q(file)).isFile())
        return false;
    TVersionList list;
    // The result needs no test: an unreadable list is empty, so the version is empty and the file
    // is removed below as unlisted.
    list.Load(down + VersionListName);
    const std::string version = list.Value(UpdaterName, "version");
    TVersionList installed;
    installed.Load(prog + VersionListName);
    // Unlisted, not matching its entry or not newer than the installed updater: never
    // installed, and not left to try again.
    if (version.empty() || CompareVersions(installed.Value(UpdaterName, "version"), version) >= 0 ||
        CheckDownloadedFile(file, ListSize(list.Value(UpdaterName, "size")),
                                               list.Value(UpdaterName, "sha256")) != TFileCheck::Ok) {
        QFile::remove(Q(file));
        if (list.HasSection(UpdaterName)) {
            list.EraseSection(UpdaterName);
            list.Save(down + VersionListName);
        }
        return false;
    }
    if (!CopyReplacing(file, prog + UpdaterName, true))
        return false; // both stay as they are
    installed.SetValue(UpdaterName, "version", version);
    // Without its entry in the installed list the download stays: the next start
    // installs it again and records it.
    if (!installed.Save(prog + VersionListName))
        return false;
    // The entry goes before the file. If the run stops in between, the next start finds an
    // unlisted file and removes it; the other way round, the early return for a missing file would
    // leave the entry in the list.
    list.EraseSection(UpdaterName);
    list.Save(down + VersionListName);
    QFile::remove(Q(file));
    return true;
}

} // namespace vnt
