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

// A new file of mode 0600 for writing and reading ("w+b"), never opened through an entry
// that was there: a leftover of the name is removed first, and the file is
// created exclusively, without following a link.
std::FILE *CreateNewPrivateFile(const std::string &path);
// True when `path` names, itself and not through a link, the file open on `fd`.
// While a file is open no other file can take its inode, so a file put in its
// place, however like it, is told apart.
bool IsOpenFileAt(int fd, const std::string &path);

} // namespace vnt
