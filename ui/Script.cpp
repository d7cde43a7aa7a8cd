/*
 * Holds a script window with a highlighted editor whose text can be saved, and two labels that act
 * as links. SetSQL fills the editor, FormShow picks the dialect and the look, and saving writes
 * the text as it then stands in the editor. Both labels open their target through Prompter when
 * the left button is released over them. The URL label keeps its address apart from its caption,
 * while the mail label uses the caption as the address.
 */
#include "ui/Script.h"

#include "ui/VNTSqlLexer.h"

#include <Qsci/qsciscintilla.h>

#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSaveFile>
#include "core/VNTSaveFile.h"
#include "ui/VNTUiTexts.h"
#include <QSplitter>
#include <QUrl>
#include <QVBoxLayout>

namespace vnt {

TfrmScript::TfrmScript(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmScript"))
{
    auto *lay = new QVBoxLayout(pnlClient);
    lay->setContentsMargins(0, 0, 0, 0);
    smmoScript = new QsciScintilla(pnlClient);
    smmoScript->setObjectName("smmoScript");
    ssqls = new TVNTSqlLexer(smmoScript);
    smmoScript->setLexer(ssqls);
    QFont f(QStringLiteral("Courier New"));
    f.setPixelSize(13);
    smmoScript->setFont(f);
    // With a lexer set, QScintilla takes the text font from the lexer's styles, so the widget's
    // font alone would not be enough.
    ssqls->setFont(f);
    smmoScript->setMarginLineNumbers(0, true);
    smmoScript->setMarginWidth(0, QStringLiteral("00000"));
    smmoScript->setTabWidth(2);
    lay->addWidget(smmoScript);

    actSpeichern = NewAction("actSpeichern", "Bearbeiten", "Speichern");
    QObject::connect(actSpeichern, &QAction::triggered, this, [this] { actSpeichernExecute(); });
    btnSpeichern = AddBottomButton(actSpeichern, "btnSpeichern");
    auto *edit = mmForm->addMenu("Bearbeiten");
    edit->addAction(actSpeichern);
    pmForm->addAction(actSpeichern);
    // No message area in this window.
    miAnsicht->menuAction()->setVisible(false);
    actShowMessage->setVisible(false);
    // A text window: wide enough for a script's lines, even from a size kept from
    // an earlier run.
    setMinimumSize(400, 300);
    resize(720, 520);
}

void TfrmScript::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    setWindowTitle(LocTxt(19000));
    actSpeichern->setText(LocTxt(1009));
}

void TfrmScript::SetSQL(const QString &text)
{
    smmoScript->setText(text);
}

void TfrmScript::FormShow()
{
    ssqls->SetDialect(TVNTSqlLexer::DialectOf(FConn.get(), FServerVersion));
    ApplyEditorOptions(smmoScript, EditorLook());
    ApplyHighlighting(ssqls, EditorLook());
    TfrmVLForm::FormShow();
}

void TfrmScript::CloseForm()
{
    accept();
}

bool TfrmScript::actSpeichernExecute()
{
    QString file = Prompter().SaveFileName(this, UiText(69330),
                                           UiText(69331),
                                           QStringLiteral("sql"), QString());
    if (file.isEmpty())
        return false;
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        ShowMessage(out.errorString(), TMsgDlgType::mtError, mbOK, mbOK);
        return false;
    }
    // A last line without an end gets one: "select 1" is written with a newline after it, while an
    // empty text stays an empty file.
    QString text = smmoScript->text();
    if (!text.isEmpty() && !text.endsWith('\n'))
        text += '\n';
    const QByteArray bytes = text.toUtf8();
    // The error text is read before cancelWriting and kept, because a cancelled QSaveFile also
    // fails to commit and both failures meet in the branch below. The target is replaced only on
    // commit, so a failed write leaves an existing file as it was.
    const QString error = out.write(bytes) == bytes.size() ? QString() : out.errorString();
    if (!error.isEmpty())
        out.cancelWriting();
    if (!CommitSaveFile(out)) {
        ShowMessage(error.isEmpty() ? out.errorString() : error, TMsgDlgType::mtError, mbOK, mbOK);
        return false;
    }
    return true;
}

namespace {
void linkLook(QLabel *l)
{
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    l->setPalette(p);
    l->setCursor(Qt::PointingHandCursor);
}
} // namespace

TURLLabel::TURLLabel(QWidget *parent, const QString &name) : QLabel(parent)
{
    // The name has to be set before SetCaption, which does not count it as a real caption; the
    // label therefore stays empty until SetURL gives it text.
    setObjectName(name);
    SetCaption(name);
    linkLook(this);
}

void TURLLabel::SetURL(const QString &url)
{
    if (url == m_url)
        return;
    // The text follows the address only while the label has no caption of its own: it is empty, or
    // shows the old address or the object name. m_url changes last because this test needs the old
    // address.
    if (text().isEmpty() || text() == m_url || text() == objectName())
        setText(url);
    m_url = url;
}

void TURLLabel::SetCaption(const QString &caption)
{
    if (caption.isEmpty() || caption == objectName())
        setText(m_url);
    else
        setText(caption);
}

void TURLLabel::Click()
{
    Prompter().OpenUrl(m_url);
}

void TURLLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
    QLabel::mouseReleaseEvent(event);
}

TMailLabel::TMailLabel(QWidget *parent) : QLabel(parent)
{
    setObjectName("MailLabel");
    linkLook(this);
}

// The body is percent-encoded and ends in %0D%0A for the line break; the caption goes in
// unchanged, so it must already be a valid address.
QString TMailLabel::MailUrl() const
{
    return "mailto:" + text() + "?subject=Bugreport&body=" + QString::fromLatin1(QUrl::toPercentEncoding("Fehlermeldung\r\n"));
}

void TMailLabel::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Prompter().OpenUrl(MailUrl());
    QLabel::mouseReleaseEvent(event);
}

} // namespace vnt
