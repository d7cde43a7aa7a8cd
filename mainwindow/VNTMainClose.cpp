// The close request of the main window: every open tool window is asked its own
// close question, newest first, and every editor tab whose text was changed and
// never saved is offered to be saved. One "no" keeps everything open; once all
// agree, the tool windows close before the connections go, so the program never
// goes on with one of them left behind.
#include "mainwindow/VNTMainForm.h"

#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTTexts.h"
#include "ui/Info.h"
#include "ui/VLForm.h"
#include "ui/VNTPageControl.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTDebugger.h"
#include "workbench/VNTScriptFile.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QPointer>

#include <algorithm>
#include <set>

namespace vnt {

namespace {

// The windows of the program's own (not docked into another), newest first.
std::vector<TVLFormBehaviour *> ToolWindows()
{
    std::vector<TVLFormBehaviour *> out;
    TdmChild &children = TdmChild::Instance();
    for (int i = 0; i < children.GetChildCount(); ++i) {
        TVLFormBehaviour *f = children.GetChild(i);
        if (f && f->Form()->isWindow() && !f->Destroying())
            out.push_back(f);
    }
    std::sort(out.begin(), out.end(),
              [](const TVLFormBehaviour *a, const TVLFormBehaviour *b) { return a->CreationNo() > b->CreationNo(); });
    return out;
}

} // namespace

bool TfrmMain::AskToolWindows()
{
    std::set<std::uint64_t> asked;
    for (;;) {
        const std::vector<TVLFormBehaviour *> windows = ToolWindows();
        TVLFormBehaviour *next = nullptr;
        for (TVLFormBehaviour *f : windows)
            if (!asked.count(f->CreationNo()) && f->Form()->isVisible()) {
                next = f;
                break;
            }
        if (!next)
            return true;
        asked.insert(next->CreationNo());
        // A window that closes itself while asked changes the list: it is read anew.
        if (!next->FormCloseQuery())
            return false;
    }
}

bool TfrmMain::AskUnsavedEditors()
{
    for (int page = 1; page < pcSql->count(); ++page) {
        TfraSql *f = EditorTabs->FraByIndex(page);
        if (!f || !f->smmoSql->isModified() || f->smmoSql->length() == 0)
            continue;
        pcSql->setCurrentIndex(page);
        const QString question =
            UiText(69423)
                .arg(pcSql->tabText(page).trimmed());
        const int answer =
            Prompter().MessageDlg(this, question, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, mbYes);
        if (answer == mrNo)
            continue;
        if (answer != mrYes)
            return false;
        const QString file = Prompter().SaveFileName(this, QStringLiteral("SQL-Skript speichern"),
                                                     UiText(69332),
                                                     QStringLiteral("sql"), QString());
        if (file.isEmpty())
            return false;
        QString error;
        if (!WriteScriptFile(file, f->smmoSql->text(), f->ScriptFormat, error, f->Debugger().ScriptParser())) {
            Prompter().MessageDlg(this, QStringLiteral("%1: %2").arg(file, error), TMsgDlgType::mtError, mbOK, mbOK);
            return false;
        }
        f->smmoSql->setModified(false);
    }
    return true;
}

void TfrmMain::CloseToolWindows()
{
    for (TVLFormBehaviour *f : ToolWindows()) {
        // A modal dialog belongs to the code that shows it.
        if (f->Form()->isModal())
            continue;
        QPointer<QWidget> w(f->Form());
        if (f->CloseAnswered() && w)
            f->Destroy();
    }
}

bool TfrmMain::CloseQuery()
{
    // Shown once every question is answered: before, it would cover them.
    const bool agreed = AskToolWindows() && AskUnsavedEditors();
    if (agreed)
        InfoShow(this, MwTxt(91));
    return agreed;
}

void TfrmMain::CloseLeftOvers()
{
    CloseToolWindows();
    // Nothing stays on screen once the main window has gone.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && !w->isModal() && !w->close())
            w->hide();
}

} // namespace vnt
