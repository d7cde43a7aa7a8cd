#pragma once
// Files of Informix backups: the script and its work files.

#include <cstdint>
#include <cstdio>
#include <string>

namespace vnt::ifxbackup {

// A file a backup writes; remembers a failed write.
class TScriptFile {
public:
    TScriptFile() = default;
    ~TScriptFile() { Close(); }
    TScriptFile(const TScriptFile &) = delete;
    TScriptFile &operator=(const TScriptFile &) = delete;
    // Creates the file empty (replacing an older one); false on failure.
    bool Create(const std::string &path);
    // Creates the file new under a work name, for writing and reading: a
    // leftover entry of the name (a file, a link) is removed, never written
    // through; false on failure.
    bool CreateNew(const std::string &path);
    // True while the file is open and `path` names it, not a link or another
    // file put in its place.
    bool IsAt(const std::string &path) const;
    bool Write(const std::string &text);
    // Appends what `other` (made by CreateNew) holds, read through its own
    // descriptor, not by its name.
    bool Append(TScriptFile &other);
    // Flushes the file to the disk; false when a write failed.
    bool Sync();
    // False when a write failed.
    bool Close();
    bool Ok() const { return m_file && !m_failed; }

private:
    std::FILE *m_file = nullptr;
    bool m_failed = false;
};

// A name as a comment line of a script may hold it: a name may hold any
// character (a delimited identifier), and a line break would end the comment
// and run the rest of the name on restore. Control characters and the
// backslash are written as escapes.
std::string CommentName(const std::string &name);
// A name as a statement of a script may hold it: a plain one as it is, any
// other as a delimited identifier, so that nothing in it can end the statement.
std::string StatementName(const std::string &name);

// The whole content of a file; false when it cannot be read.
bool ReadWholeFile(const std::string &path, std::string &text);
// A file's length and CRC-32, read through; false when it cannot be read.
bool LengthAndCrc(const std::string &path, std::uint64_t &bytes, std::uint32_t &crc);

} // namespace vnt::ifxbackup
