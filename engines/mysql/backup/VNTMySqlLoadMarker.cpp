// The clear-first load's trace in the per-user data folder (see the header).
#include "engines/mysql/backup/VNTMySqlLoadMarker.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTTools.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vnt::mybackup {

namespace {

// Keeps a small file on disk while a clear-first load has scratch copies on the server, and
// reports those copies at a later connect if the load was killed. Write turns the load's details
// into key=value lines and holds the file open through m_fd; Remove or Keep ends that hold. On the
// connect side, NameLeftLoads takes the parsed markers from LeftLoadMarkers, asks the server which
// of the two recorded tables still exist, and sends a message for each one found.
constexpr const char *kLoadPrefix = "load-";
constexpr const char *kLoadSuffix = ".marker";
constexpr int kScratchLeft = 61630, kOldLeft = 61631;

// A value per line, percent-encoded: names may hold line ends.
std::string loadField(const char *key, const std::string &value)
{
    // Encoding also covers "=" and "%", so the reader can split at line ends and at the first "=":
    // a table named a=b is written as table=a%3Db.
    return std::string(key) + "=" +
           QByteArray(value.data(), static_cast<qsizetype>(value.size())).toPercentEncoding().toStdString() + "\n";
}

} // namespace

bool TLoadMarker::Write(TLoadMarkerInfo info)
{
    // An earlier marker of this object goes first, since m_fd and m_path are about to be
    // overwritten.
    Remove();
    if (info.started.empty())
        info.started = QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
    const std::string text = loadField("server", info.server) + loadField("database", info.database) +
                             loadField("table", info.table) + loadField("file", info.file) +
                             loadField("started", info.started) + loadField("scratch", info.scratch) +
                             loadField("old", info.old);
    std::string error;
    m_fd = WriteMarkerFile(kLoadPrefix, kLoadSuffix, text, m_path, error);
    return m_fd >= 0;
}

void TLoadMarker::Remove() { RemoveMarkerFile(m_fd, m_path); }

// Closing the descriptor ends this object's hold while the file stays on disk. With the path
// cleared as well, the destructor's Remove no longer has this marker to delete.
void TLoadMarker::Keep()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

std::vector<TLoadMarkerInfo> LeftLoadMarkers(const std::string &server)
{
    std::vector<TLoadMarkerInfo> left;
    ReadLeftMarkers(kLoadPrefix, kLoadSuffix, [&](const std::string &text, const std::string &, int readError) {
        // Never acted on, never deleted, when not read whole.
        if (readError != 0)
            return false;
        TLoadMarkerInfo info;
        std::string *fields[] = {&info.server, &info.database, &info.table, &info.file,
                                 &info.started, &info.scratch, &info.old};
        const char *keys[] = {"server", "database", "table", "file", "started", "scratch", "old"};
        for (const QByteArray &line : QByteArray::fromStdString(text).split('\n')) {
            const qsizetype eq = line.indexOf('=');
            // The text ends in a line end, so the last piece is empty; eq is -1 there and the loop
            // is skipped. Unknown keys are ignored, and a missing key leaves its field empty.
            for (size_t k = 0; eq > 0 && k < std::size(keys); ++k)
                if (line.left(eq) == keys[k])
                    *fields[k] = QByteArray::fromPercentEncoding(line.mid(eq + 1)).toStdString();
        }
        // Another server's marker is left in place for a connect to that server; the host:port
        // text must match exactly.
        if (info.server != server)
            return false;
        left.push_back(std::move(info));
        return true;
    });
    return left;
}

void NameLeftLoads(TVNTMySql &conn, const std::string &server)
{
    for (const TLoadMarkerInfo &left : LeftLoadMarkers(server)) {
        TData rows;
        std::string info;
        const std::string db = conn.QuoteLiteral(left.database);
        if (conn.SendCmdResult("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + db +
                                   " AND TABLE_NAME IN (" + conn.QuoteLiteral(left.scratch) + "," +
                                   conn.QuoteLiteral(left.old) + ")",
                               rows, info, false) != 0)
            continue;
        // Names are taken from row 1 on. Both tables may still exist, which gives two messages for
        // one marker.
        for (size_t r = 1; r < rows.size(); ++r) {
            if (rows[r].empty())
                continue;
            // The copy being loaded: the table kept its rows. The table replaced: the
            // load went through, its former rows wait under the other name.
            const bool scratch = rows[r][0] == left.scratch;
            std::string text = UserText(conn, scratch ? kScratchLeft : kOldLeft);
            // The values go in one at a time, so their order (table, file, start, copy found) has
            // to fit both texts.
            for (const std::string &v :
                 {TVNTMySqlEngine::QuoteIdent(left.database) + "." + TVNTMySqlEngine::QuoteIdent(left.table), left.file,
                  left.started, TVNTMySqlEngine::QuoteIdent(left.database) + "." + TVNTMySqlEngine::QuoteIdent(rows[r][0])})
                text = FillText(text, v);
            conn.ConnMessage(text);
            conn.DoLog(text);
        }
    }
}

} // namespace vnt::mybackup
