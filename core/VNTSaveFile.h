#pragma once
// Whole-or-nothing file writes and files only their owner may read.
#include <cstdio>
#include <string>

class QFileDevice;
class QSaveFile;

namespace vnt {

// Puts a QSaveFile in place only when every byte reached the file: commit()
// alone succeeds after a failed buffered write (a full disk then leaves an
// empty file), so the buffer is flushed and its error checked first. On any
// failure the target stays as it was and false is returned.
bool CommitSaveFile(QSaveFile &file);

// Makes an open file readable and writable by its owner only (mode 0600):
// settings with stored logins, backups and unload files.
bool MakePrivate(QFileDevice &file);

// fopen for writing ("wb", or "ab" with `append`) whose new file gets mode 0600.
std::FILE *OpenPrivateFile(const std::string &path, bool append = false);

// Where a file is (device and inode) and what it was when last looked at (size and
// modification time; a rename changes the change time): a file removed and made
// anew can get the freed inode again.
struct TFileIdentity {
    unsigned long long device = 0, inode = 0;
    long long size = 0, modifiedSec = 0, modifiedNsec = 0;
    bool operator==(const TFileIdentity &) const = default;
};

// A new file of mode 0600 for writing ("wb"), never opened through an entry
// that was there: a leftover of the name is removed first, and the file is
// created exclusively, without following a link. `identity` gets the file's.
std::FILE *CreateNewPrivateFile(const std::string &path, TFileIdentity &identity);
// The identity of an open file as written so far (flush it first); false when it
// cannot be read.
bool IdentityOf(std::FILE *file, TFileIdentity &identity);
// True when `path` names, itself and not through a link, the regular file
// with `identity`: the file written is the one a rename would move.
bool IsStillTheFile(const std::string &path, const TFileIdentity &identity);

} // namespace vnt
