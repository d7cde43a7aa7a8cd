// The query-plan switch and the plan file. The server writes its plans into a
// file on its own host: a Windows server into %INFORMIXDIR%\sqexpln\<user>.out,
// which is copied when client and server share the machine; other servers into
// sqexplain.out in the session's working folder, which the caller fetches itself.
#include "engines/informix/VNTInformix.h"

#include "core/VNTTools.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <unistd.h>

namespace vnt {

namespace {

bool isLocalHost(const std::string &host)
{
    const QString h = QString::fromStdString(host).trimmed();
    return h.isEmpty() || h.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           h == QLatin1String("127.0.0.1") || h == QLatin1String("::1") ||
           [&] {
               char name[256] = {};
               return ::gethostname(name, sizeof name - 1) == 0 &&
                      h.compare(QString::fromLocal8Bit(name), Qt::CaseInsensitive) == 0;
           }();
}

std::string joinPath(const std::string &folder, const std::string &file)
{
    if (folder.empty())
        return file;
    const char last = folder.back();
    return folder + (last == '/' || last == '\\' ? "" : "/") + file;
}

} // namespace

void TVNTInformix::InternalSetExplain(bool on)
{
    if (on == m_explain)
        return;
    if (m_currentDB.empty() && !m_connName.empty()) {
        std::string message;
        SelectDBI("sysmaster", message, false);
    }
    m_explain = on;
    if (m_connName.empty())
        return;
    const std::string text = on ? "SET EXPLAIN ON" : "SET EXPLAIN OFF";
    std::string ignored;
    {
        TErrorsQuiet quiet(*this);
        ExecuteDirect(text, ignored);
    }
    DoStmt(SQ_SETOTHER, text, false);
}

// In the contract's order: `info` receives the plan file's path on the server
// host; `plan` is the local folder on entry and the local file on return.
int TVNTInformix::InternalLoadExplainFile(std::string &info, std::string &plan)
{
    const std::string folder = plan;
    plan.clear();
    info.clear();
    DoLog("Load EXPLAIN");
    if (m_connName.empty()) {
        m_cmdInfo += ErrorText(ifxrc::NotConnected) + "\n";
        DoLog(ErrorText(ifxrc::NotConnected));
        return ifxrc::NotConnected;
    }
    if (m_serverOS != 1) {
        if (m_homePath.empty())
            HomePath(m_homePath);
        info = joinPath(m_homePath, "sqexplain.out");
        plan = joinPath(folder, "sqexplain.out");
        return ifxrc::FileRead;
    }
    info = "%INFORMIXDIR%\\sqexpln\\" + m_user + ".out";
    plan = joinPath(folder, m_user + ".out");
    if (!isLocalHost(m_host))
        return ifxrc::FileRead;
    // The variable between the first and the last "%" is this machine's.
    std::string path = info;
    const auto first = path.find('%'), last = path.rfind('%');
    if (first != std::string::npos && last > first) {
        const std::string name = path.substr(first + 1, last - first - 1);
        const char *value = std::getenv(name.c_str());
        path = ReplaceString("%" + name + "%", TrimEx(value ? value : ""), path, true);
    }
    path = QDir::fromNativeSeparators(QString::fromStdString(path)).toStdString();
    QFile::remove(QString::fromStdString(plan));
    return QFile::copy(QString::fromStdString(path), QString::fromStdString(plan)) ? 0 : ifxrc::FileRead;
}

} // namespace vnt
