#pragma once
// The explain window: a read-only text window showing the query plan of a
// connection's last statement, a file a statement left on the database host, or
// a given text. Files on another host are fetched by FTP with the login of the
// connection's server definition, into a private temporary file: with explicit
// TLS when the host offers it, otherwise only after the user agreed to send the
// login in the clear. There is at most one such window (ExplainWindow()).
#include "ui/VLForm.h"

#include <map>
#include <string>

class QsciScintilla;

namespace vnt {

class TfrmExplain : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmExplain(QWidget *parent = nullptr);
    ~TfrmExplain() override;

    // False when no plan could be shown (the user has been told).
    bool LoadExplain();
    void LoadFile(const QString &path);
    void LoadText(const QString &text);
    void CloseForm() override;
    void SettingChange() override;
    void FormShow() override;

    QsciScintilla *smmoExplain = nullptr;

    // Certificates the user chose to trust this session, by host (PEM).
    static std::map<std::string, std::string> &TrustedCertificates();

private:
    // Fetches `remote` from the connection's host into a new private file; empty
    // when that failed (the caller reports it).
    std::string fetch(const std::string &remote);
    bool loadLocal(const std::string &file);
    std::string defValue(const char *key) const;
};

// The one explain window; made (with `parent`) when missing. Its destruction
// clears the reference.
TfrmExplain *ExplainWindow(QWidget *parent = nullptr);
// The window when it exists, without making one.
TfrmExplain *ExistingExplainWindow();
// SHA-256 of a PEM certificate's DER bytes, as colon-separated hex pairs.
QString CertificateFingerprint(const std::string &pem);

} // namespace vnt
