/*
 * Keeps a record on disk of a table rebuild, so that a later run can find one that was not
 * finished. Writing puts a head line, named fields, the process id and the closing SQL text into a
 * new file; reading takes them back in the same order. Listing reads every marker of a folder and
 * keeps those of one server whose process is gone or is this one. Writer and reader share the head
 * and the field table, so a change to either alters the file format.
 */
#include "engines/informix/ddl/VNTIfxRebuildMarker.h"

#include "core/settings/VNTInformixGlobal.h"

#include <QDateTime>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vnt {

namespace {

// Written first and compared byte for byte on reading, so changing this text makes existing
// markers unreadable.
constexpr const char *kMarkerHead = "-- Tabellen-Neuaufbau ohne Transaktionsprotokoll\n";

struct TField {
    const char *key;
    std::string TIfxRebuildMarker::*value;
};
// The order is part of the format: the reader expects exactly these lines in this sequence,
// followed by the pid.
const TField kFields[] = {
    {"server", &TIfxRebuildMarker::server},   {"database", &TIfxRebuildMarker::database},
    {"owner", &TIfxRebuildMarker::owner},     {"table", &TIfxRebuildMarker::table},
    {"copy", &TIfxRebuildMarker::copy},       {"file", &TIfxRebuildMarker::keptFile},
};

// A line break inside a value would end its line early and shift the fields after it, so the
// writer refuses such a value.
bool OneLine(const std::string &s) { return s.find_first_of("\r\n") == std::string::npos; }

} // namespace

// The user folder is joined without a slash and so has to end in one. With both folders empty the
// result is empty, which the writer refuses and the listing answers with no markers.
std::string IfxRebuildMarkerFolder(const std::string &backupFolder)
{
    const std::string &user = ProgramFolders().UserDir;
    if (!user.empty())
        return user + "Rebuilds";
    return backupFolder.empty() ? std::string() : backupFolder + "/Rebuilds";
}

bool WriteIfxRebuildMarker(const std::string &folder, TIfxRebuildMarker &marker)
{
    if (folder.empty())
        return false;
    std::string text = kMarkerHead;
    for (const TField &f : kFields) {
        if (!OneLine(marker.*f.value))
            return false;
        text += std::string("-- ") + f.key + ": " + marker.*f.value + "\n";
    }
    marker.pid = ::getpid();
    text += "-- pid: " + std::to_string(marker.pid) + "\n";
    text += marker.makeAgain;
    std::error_code ec;
    // The error code is not looked at, because a folder that could not be made shows up as a
    // failed open below.
    std::filesystem::create_directories(folder, ec);
    const std::string stamp = QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss").toStdString();
    const std::string base = folder + "/" + marker.database + "_" + marker.table + "_" + stamp;
    for (int n = 1; n < 1000; ++n) {
        const std::string path = base + (n == 1 ? std::string() : "_" + std::to_string(n)) + ".rebuild";
        // O_EXCL makes the call fail on an existing file, so no earlier marker is overwritten. Two
        // rebuilds of one table in the same second get the plain name and then "_2".
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        bool ok = true;
        // A write may take only part of the text, so the loop goes on from the bytes done.
        for (std::size_t done = 0; ok && done < text.size();) {
            const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
            ok = w > 0;
            done += ok ? static_cast<std::size_t>(w) : 0;
        }
        // On disk before the first statement is sent.
        ok = ::fsync(fd) == 0 && ok;
        // The call stands before "&& ok" so that the descriptor is closed even after a failed
        // write.
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            std::remove(path.c_str());
            return false;
        }
        marker.path = path;
        return true;
    }
    return false;
}

bool ReadIfxRebuildMarker(const std::string &path, TIfxRebuildMarker &marker)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.rfind(kMarkerHead, 0) != 0)
        return false;
    marker = TIfxRebuildMarker{};
    marker.path = path;
    std::size_t pos = std::char_traits<char>::length(kMarkerHead);
    auto field = [&](const std::string &key, std::string &value) {
        const std::string lead = "-- " + key + ": ";
        if (text.compare(pos, lead.size(), lead) != 0)
            return false;
        const std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            return false;
        value = text.substr(pos + lead.size(), end - pos - lead.size());
        pos = end + 1;
        return true;
    };
    for (const TField &f : kFields)
        if (!field(f.key, marker.*f.value))
            return false;
    std::string pid;
    if (!field("pid", pid))
        return false;
    // stoll throws on text that is no number or is too large; such a file counts as unreadable.
    try {
        marker.pid = std::stoll(pid);
    } catch (...) {
        return false;
    }
    marker.makeAgain = text.substr(pos);
    return !marker.table.empty() && !marker.database.empty();
}

// Signal 0 sends nothing and only tests whether a process exists; EPERM means it does, under
// another user. Pids of 0 or below would address process groups and are not probed.
std::vector<TIfxRebuildMarker> IfxRebuildMarkers(const std::string &folder, const std::string &server)
{
    std::vector<TIfxRebuildMarker> out;
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec))
        return out;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".rebuild")
            continue;
        TIfxRebuildMarker m;
        if (!ReadIfxRebuildMarker(entry.path().string(), m) || m.server != server)
            continue;
        // Another running program's rebuild is still being sent.
        if (m.pid != ::getpid() && m.pid > 0 &&
            (::kill(static_cast<pid_t>(m.pid), 0) == 0 || errno == EPERM))
            continue;
        out.push_back(std::move(m));
    }
    // Directory order is unspecified, so sorting by path gives a stable list.
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.path < b.path; });
    return out;
}

} // namespace vnt
