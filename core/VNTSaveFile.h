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

} // namespace vnt
