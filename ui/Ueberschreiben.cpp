/*
 * Asks what to do when a transferred file meets one that already exists. OverwriteConfirmation
 * creates the dialog, hands it both names and info texts, runs it modally through Prompter() and
 * destroys it. A click on an answer button stores that button's code in Answer and accepts the
 * dialog, so the caller reads the choice from Answer and not from the dialog result.
 */
#include "ui/Ueberschreiben.h"

#include "ui/VNTDirList.h"
#include "ui/VNTFileListBox.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTUiTexts.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QWidget>

namespace vnt {

TfrmUeberschreiben::TfrmUeberschreiben(QWidget *parent) : TfrmVLLang(parent, QStringLiteral("frmUeberschreiben"))
{
    BorderStyle = TFormBorderStyle::bsDialog;
    Position = TFormPosition::poScreenCenter;
    setFixedSize(389, 209);
    auto label = [this](int x, int y, int w) {
        auto *l = new QLabel(this);
        l->setGeometry(x, y, w, 20);
        return l;
    };
    lblOldFile = label(8, 8, 373);
    lblOldFileInfo = label(28, 32, 353);
    lblNewFile = label(8, 64, 373);
    lblNewFileInfo = label(28, 88, 353);
    auto *panel = new QWidget(this);
    // The top edge is 209 - 90 = 119, so the panel ends flush with the dialog's lower edge; button
    // positions are relative to the panel.
    panel->setGeometry(0, 209 - 90, 389, 90);
    auto button = [this, panel](int x, int y, int answer) {
        auto *b = new QPushButton(panel);
        b->setGeometry(x, y, 125, 25);
        // A button made with code 0, as btnAppend is, gets no click handler here.
        if (answer > 0)
            connect(b, &QPushButton::clicked, this, [this, answer] {
                Answer = answer;
                accept();
            });
        return b;
    };
    btnOk = button(4, 4, owOverwrite);
    btnAlle = button(132, 4, owOverwriteAll);
    btnNein = button(260, 4, owSkip);
    btnAbbrechen = button(4, 32, owCancel);
    btnAeltere = button(132, 32, owOverwriteOlder);
    btnKeine = button(260, 32, owSkipAll);
    btnUmbenennen = button(4, 60, owRename);
    btnAppend = button(132, 60, 0);
    btnAppend->setText(UiText(69336));
    btnAppend->hide();
    btnOk->setDefault(true);
}

void TfrmUeberschreiben::InitLanguage()
{
    TfrmVLLang::InitLanguage();
    setWindowTitle(LocTxt(1));
    btnOk->setText(LocTxt(1033));
    btnAlle->setText(LocTxt(1034));
    btnNein->setText(LocTxt(1021));
    btnAbbrechen->setText(LocTxt(1002));
    btnAeltere->setText(LocTxt(1035));
    btnKeine->setText(LocTxt(1036));
    btnUmbenennen->setText(LocTxt(1037));
    // The prefixes in front of the names are language texts too, so a new language changes the
    // room left for the names.
    showNames();
}

void TfrmUeberschreiben::SetFiles(const QString &oldFile, const QString &oldInfo, const QString &newFile,
                                  const QString &newInfo)
{
    m_old = oldFile;
    m_new = newFile;
    lblOldFileInfo->setText(oldInfo);
    lblNewFileInfo->setText(newInfo);
    showNames();
}

void TfrmUeberschreiben::showNames()
{
    const QFontMetrics fm(font());
    const QString p1 = LocTxt(129), p2 = LocTxt(130);
    // The name gets what the prefix leaves: in the 373 pixel label, a prefix 60 pixels wide leaves
    // 313 for the shortened name.
    lblOldFile->setText(p1 + MinimizeName(m_old, fm, lblOldFile->width() - fm.horizontalAdvance(p1)));
    lblNewFile->setText(p2 + MinimizeName(m_new, fm, lblNewFile->width() - fm.horizontalAdvance(p2)));
}

int OverwriteConfirmation(const QString &existingName, const QString &existingInfo, const QString &newName,
                          const QString &newInfo)
{
    auto *dlg = vntCreateForm<TfrmUeberschreiben>(nullptr);
    dlg->SetFiles(existingName, existingInfo, newName, newInfo);
    if (QScreen *s = QApplication::primaryScreen()) dlg->move(s->availableGeometry().center() - dlg->rect().center());
    const int rc = Prompter().ExecDialog(*dlg);
    // Ending the dialog without accept(), with Escape for example, gives owNone whatever Answer
    // holds. Answer has to be read before Destroy().
    const int answer = rc == QDialog::Accepted ? dlg->Answer : owNone;
    dlg->Destroy();
    return answer;
}

} // namespace vnt
