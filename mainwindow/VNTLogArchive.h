#pragma once
// Old log files into zip archives: a log leaves the log folder only once its
// archive has been written and reads back with the file's exact bytes.
#include <string>

namespace vnt {

// The archive of a log file: the archive folder, the log extension without its
// dot, and the file's name with ".zip" for its extension
// ("Archiv/" + "log" + "Vantrel20261201.zip").
std::string LogArchiveName(const std::string &archiveFolder, const std::string &ext, const std::string &file);

// Packs `file` into `archive` (the folder is made when missing; an entry of the
// same name is replaced), then opens the archive again and compares the entry
// with the file. False with `error` when any step fails.
bool ArchiveLogFile(const std::string &file, const std::string &archive, std::string &error);

} // namespace vnt
