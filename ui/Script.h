#pragma once
// Shows an SQL script (such as the statements an editor is about to run) in a
// highlighted editor and lets the user save it; and labels that open a web
// address or a new e-mail when clicked.
#include "ui/VLForm.h"

#include <QLabel>

class QsciScintilla;

namespace vnt {

class TVNTSqlLexer;

class TfrmScript : public TfrmVLForm {
    Q_OBJECT
public:
    explicit TfrmScript(QWidget *parent = nullptr);

    void SetSQL(const QString &text);
    void InitLanguage() override;
    void FormShow() override;
    void CloseForm() override;
    // Asks for a file and writes the editor's lines to it; false when cancelled or failed.
    bool actSpeichernExecute();

    QsciScintilla *smmoScript = nullptr;
    TVNTSqlLexer *ssqls = nullptr;
    QAction *actSpeichern = nullptr;
    QPushButton *btnSpeichern = nullptr;
};

// A label that looks like a link and opens its address when clicked.
class TURLLabel : public QLabel {
    Q_OBJECT
public:
    explicit TURLLabel(QWidget *parent = nullptr, const QString &name = QStringLiteral("URLLabel"));

    QString URL() const { return m_url; }
    void SetURL(const QString &url);
    // A caption that is empty or the component's own name shows the URL instead.
    void SetCaption(const QString &caption);

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    virtual void Click();

private:
    QString m_url;
};

// A label whose caption is an e-mail address; a click opens a new bug report mail.
class TMailLabel : public QLabel {
    Q_OBJECT
public:
    explicit TMailLabel(QWidget *parent = nullptr);
    // The "mailto:" address a click opens.
    QString MailUrl() const;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

} // namespace vnt
