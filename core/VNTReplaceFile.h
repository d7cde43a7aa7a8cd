#pragma once
// A file written beside its target and put in its place only when complete:
// the bytes go straight to the descriptor (no buffering layer of our own),
// Commit syncs them to disk and renames the file over the target, and a file
// that is never committed disappears. An existing target keeps its permissions.
#include <cstddef>
#include <string>

namespace vnt {

// The file name `name` (no folder) with `suffix` appended, its front cut (at a
// character of UTF-8) so that the whole stays within `limit` bytes: a temporary
// name beside a file whose own name is near the file system's limit.
std::string NameWithSuffix(const std::string &name, const std::string &suffix, std::size_t limit = 255);

class TReplaceFile {
public:
    TReplaceFile() = default;
    ~TReplaceFile();
    TReplaceFile(const TReplaceFile &) = delete;
    TReplaceFile &operator=(const TReplaceFile &) = delete;

    // Creates the temporary file in the target's folder; false with ErrorText set.
    bool Open(const std::string &target);
    int Fd() const { return m_fd; }
    // Writes every byte (retrying short writes); false on an error.
    bool Write(const void *data, std::size_t size);
    // Syncs, closes and renames over the target; false (and the temporary file
    // removed) when any step fails.
    bool Commit();
    // Removes the temporary file; the target stays as it was.
    void Cancel();

    const std::string &ErrorText() const { return m_error; }

private:
    // Keeps the text `textId` (its "%s" the file) and the cause; false.
    bool Fail(int textId);

    int m_fd = -1;
    std::string m_target, m_temp, m_error;
};

} // namespace vnt
