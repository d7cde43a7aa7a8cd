#pragma once
// FTP client of the file-transfer tab and the explain window: plain FTP, FTP
// with explicit TLS, or ftp:// requests through an HTTP proxy. Every operation
// returns success; the text of the last failure stays in LastErrorText.
#include "core/VNTFileGlobal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vnt {

enum class TransferDir { tdDown, tdUp };

class TVNTFtp {
public:
    TVNTFtp();
    ~TVNTFtp();
    TVNTFtp(const TVNTFtp &) = delete;
    TVNTFtp &operator=(const TVNTFtp &) = delete;

    // Properties; a setter stores only a differing value.
    const std::string &Host() const { return m_host; }
    void SetHost(const std::string &v) { if (v != m_host) m_host = v; }
    const std::string &User() const { return m_user; }
    void SetUser(const std::string &v) { if (v != m_user) m_user = v; }
    const std::string &Password() const { return m_password; }
    void SetPassword(const std::string &v) { if (v != m_password) m_password = v; }
    const std::string &Port() const { return m_port; }
    void SetPort(const std::string &v) { if (v != m_port) m_port = v; }
    bool UseSFTP() const { return m_useTls; }
    void SetUseSFTP(bool v) { if (v != m_useTls) m_useTls = v; }

    // HTTP proxy for the fallback; the system's proxy setting at creation.
    void SetProxy(const std::string &host, int port);
    const std::string &ProxyHost() const { return m_proxyHost; }
    int ProxyPort() const { return m_proxyPort; }

    // A certificate (PEM) the user has explicitly chosen to trust, for hosts
    // with a self-signed certificate. Empty: only the system's authorities.
    void SetTrustedCertificate(const std::string &pem) { m_trustedPem = pem; }
    // The certificate the host presents after AUTH TLS, fetched without logging
    // in, so the owner can show it before the user trusts it. Empty on failure.
    std::string FetchServerCertificate();

    // Events.
    std::function<void()> OnConnect;
    std::function<void()> OnDisconnect;
    std::function<void(uint32_t dwBytes, bool &DoBreak)> OnDownload;
    std::function<void(TransferDir)> OnFileStart;
    std::function<void()> OnFileEnd;
    std::function<void(const std::string &Item)> OnFTPLog;
    std::function<void()> OnPathChange;

    // mode 0 normal (proxy fallback for plain FTP), 1 straight to proxy mode,
    // anything else re-reads the current folder and fires OnConnect.
    bool connect(uint8_t mode = 0);
    bool Disconnect();
    bool GetConnected() const;
    bool Connected() const { return GetConnected(); }
    std::string GetCurDirectory();

    // Appends the entries of the current folder (a ".." first, then folders,
    // then files). `list` may be null when parse is false.
    bool ListDirectory(TFindDataList *list, bool parse = true);
    std::string DirInfo() const;
    bool CWD(const std::string &folder);
    bool ReadFile(const std::string &remote, const std::string &local, bool binary = true);
    bool WriteFile(const std::string &local, const std::string &remote, bool binary = true);
    bool DeleteFile(const std::string &remote);
    bool CreateDir(const std::string &name);
    bool RemoveDir(const std::string &name);
    bool RenameFile(const std::string &oldName, const std::string &newName);

    std::string LastErrorText;
    int LastReplyCode = 0;
    std::string CurrentDir;
    bool ProxyMode = false;

    struct Impl;

private:
    friend struct Impl;
    std::string m_host, m_user, m_password, m_port = "21";
    bool m_useTls = false;
    std::string m_proxyHost;
    int m_proxyPort = 0;
    std::string m_trustedPem;
    std::unique_ptr<Impl> d;
};

} // namespace vnt
