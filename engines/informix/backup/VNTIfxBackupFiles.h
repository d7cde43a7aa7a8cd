#pragma once
// Files of Informix backups: the script and its work files.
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
    bool Write(const std::string &text);
    // Appends the whole content of another file.
    bool Append(const std::string &path);
    // False when a write failed.
    bool Close();
    bool Ok() const { return m_file && !m_failed; }

private:
    std::FILE *m_file = nullptr;
    bool m_failed = false;
};

// The whole content of a file; false when it cannot be read.
bool ReadWholeFile(const std::string &path, std::string &text);

} // namespace vnt::ifxbackup
