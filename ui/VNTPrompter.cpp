/*
 * Shows message boxes, save choosers and modal dialogs through one shared prompter object that can
 * be swapped at run time. Callers reach it through Prompter(); the desktop version opens real
 * windows and blocks until they are answered, while the scripted one notes each request and takes
 * its answer from the front of a list. Both speak in the same modal result numbers, which
 * ModalResultOf derives from the button kinds.
 */
#include "ui/VNTPrompter.h"
#include "ui/VNTScreenFit.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QUrl>

namespace vnt {

int ModalResultOf(TMsgDlgBtn button)
{
    switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrNone;
    }
    // Reached for a value that is no single button kind, such as 0 or several flags combined.
    return mrNone;
}

namespace {
std::shared_ptr<IVNTPrompter> &currentPrompter()
{
    // Created on first use, so the desktop prompter is there without any set-up call. The
    // reference returned lets SetPrompter replace the pointer itself.
    static std::shared_ptr<IVNTPrompter> p = std::make_shared<TVNTDesktopPrompter>();
    return p;
}

struct TButtonMap {
    TMsgDlgBtn kind;
    QMessageBox::StandardButton std;
};
constexpr TButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes},         {mbNo, QMessageBox::No},
    {mbOK, QMessageBox::Ok},           {mbCancel, QMessageBox::Cancel},
    {mbAbort, QMessageBox::Abort},     {mbRetry, QMessageBox::Retry},
    {mbIgnore, QMessageBox::Ignore},   {mbAll, QMessageBox::YesToAll},
    {mbNoToAll, QMessageBox::NoToAll}, {mbYesToAll, QMessageBox::YesToAll},
    {mbHelp, QMessageBox::Help},
};
// A message box placed over the window it asks for by the program itself: left
// to the window system, a box can open anywhere on the screen, away from the
// window whose question it is.
class TPlacedBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *e) override
    {
        // Sized first: the box knows its text's size only now.
        QMessageBox::showEvent(e);
        QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
        // A spontaneous show comes from the window system, for instance after minimising; the box
        // then stays where the user left it. A hidden owner gives no useful place to centre on.
        if (!owner || !owner->isVisible() || e->spontaneous())
            return;
        // The frame's rectangle is used because move() places a window by its frame. An owner
        // centred at (500, 400) puts a 300 by 200 box at about (350, 300).
        QRect r = frameGeometry();
        r.moveCenter(owner->frameGeometry().center());
        move(r.topLeft());
        FitToScreen(this);
    }
};
} // namespace

IVNTPrompter &Prompter()
{
    // This is a plain reference without a share in ownership: it lasts only as long as something
    // still holds that prompter, so fetch it anew for each use.
    return *currentPrompter();
}

std::shared_ptr<IVNTPrompter> SetPrompter(std::shared_ptr<IVNTPrompter> prompter)
{
    // Copied before the assignment, so the old prompter survives it and the caller can hand it
    // back later to restore it.
    auto old = currentPrompter();
    currentPrompter() = prompter ? std::move(prompter) : std::make_shared<TVNTDesktopPrompter>();
    return old;
}

int TVNTDesktopPrompter::MessageDlg(QWidget *parent, const QString &text, TMsgDlgType type,
                                    TMsgDlgBtns buttons, TMsgDlgBtn defaultButton)
{
    TPlacedBox box(parent);
    switch (type) {
    case TMsgDlgType::mtWarning: box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: break;
    }
    box.setText(text);
    QMap<QAbstractButton *, int> results;
    for (const auto &b : kButtons) {
        // `buttons` is a set of flags: mbYes, mbNo and mbCancel together are 1 + 2 + 8 = 11, and
        // three rows of the table match.
        if (!(buttons & b.kind))
            continue;
        // "All" has no standard button of its own.
        QAbstractButton *btn = b.kind == mbAll ? box.addButton(QMessageBox::tr("All"), QMessageBox::AcceptRole)
                                               : box.addButton(b.std);
        results.insert(btn, ModalResultOf(b.kind));
        if (b.kind == defaultButton) {
            if (auto *pb = qobject_cast<QPushButton *>(btn))
                box.setDefaultButton(pb);
        }
    }
    KeepOnScreen(&box);
    box.exec();
    // A button that is not in the map, or none at all, counts as mrCancel. That includes the OK
    // button QMessageBox adds by itself when `buttons` is 0.
    return results.value(box.clickedButton(), mrCancel);
}

QString TVNTDesktopPrompter::SaveFileName(QWidget *parent, const QString &title, const QString &filter,
                                          const QString &defaultSuffix, const QString &startPath)
{
    QFileDialog dlg(parent, title, startPath, filter);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setDefaultSuffix(defaultSuffix);
    dlg.setFileMode(QFileDialog::AnyFile);
    KeepOnScreen(&dlg);
    // Cancelling and an empty selection both come back as an empty string, so callers have one
    // case to test.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().first();
}

bool TVNTDesktopPrompter::OpenUrl(const QString &url)
{
    return QDesktopServices::openUrl(QUrl(url));
}

int TVNTScriptedPrompter::MessageDlg(QWidget *, const QString &text, TMsgDlgType type, TMsgDlgBtns buttons,
                                     TMsgDlgBtn defaultButton)
{
    // Recorded before an answer is looked for, so questions answered by the default button are
    // listed too.
    asked.push_back({text, type, buttons, defaultButton});
    if (answers.empty())
        return ModalResultOf(defaultButton);
    // Answers are used up in order and not compared with the buttons offered: with {6, 2} the
    // first question gets mrYes, the second mrCancel and the third its default button.
    int a = answers.front();
    answers.erase(answers.begin());
    return a;
}

QString TVNTScriptedPrompter::SaveFileName(QWidget *, const QString &, const QString &, const QString &,
                                           const QString &startPath)
{
    saveStarts << startPath;
    if (saveNames.isEmpty())
        return {};
    return saveNames.takeFirst();
}

bool TVNTScriptedPrompter::OpenUrl(const QString &url)
{
    opened << url;
    // Reports success without opening anything; the address is only noted.
    return true;
}

} // namespace vnt

namespace vnt {

int IVNTPrompter::ExecDialog(QDialog &dialog)
{
    KeepOnScreen(&dialog);
    return dialog.exec();
}

int TVNTScriptedPrompter::ExecDialog(QDialog &dialog)
{
    dialogTitles << dialog.windowTitle();
    if (dialogs.empty())
        return QDialog::Rejected;
    // Taken out of the list before it runs, because the answer may click a button that opens
    // another dialog and so re-enters this method. The inner call then gets the next entry, and
    // erasing cannot destroy a function that is still running.
    auto answer = std::move(dialogs.front());
    dialogs.erase(dialogs.begin());
    return answer(dialog);
}

} // namespace vnt
