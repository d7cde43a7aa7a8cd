// The main window's shell: the window menu of open tool windows, the pane sizes
// kept in the settings, the keys the window sees before its controls, and the
// packing of old log files into zip archives.
#include "mainwindow/VNTMainForm.h"

#include "core/VNTLog.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLog.h"
#include "core/settings/VNTInformixGlobal.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTFtpTab.h"
#include "mainwindow/VNTLogArchive.h"
#include "mainwindow/VNTTexts.h"
#include "ui/Info.h"
#include "ui/VLForm.h"
#include "workbench/VNTSqlFrame.h"

#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeView>

#include <algorithm>
#include <cmath>

namespace vnt {

namespace {

// Percent of a whole, rounded half to even, never below 10.
int Percent(int part, int whole)
{
    if (whole <= 0)
        return 10;
    return std::max(10, int(std::nearbyint(double(part) * 100.0 / whole)));
}

// A share of a whole in pixels, rounded half to even, at least `minimum`.
int Share(int whole, int percent, int minimum)
{
    return std::max(minimum, int(std::nearbyint(double(whole) * percent / 100.0)));
}

// Sets the first pane of a two-pane splitter, the rest to the second.
void SetFirst(QSplitter *split, int first)
{
    if (!split)
        return;
    const int whole = split->orientation() == Qt::Horizontal ? split->width() : split->height();
    split->setSizes({first, std::max(0, whole - first - split->handleWidth())});
}

// A frame action that the frame's script and file parts add by name; null until they do.
QAction *FrameAction(TfraSql *fra, const char *name)
{
    return fra->findChild<QAction *>(QLatin1String(name));
}

// Sees the keys of the main window's widgets before they do.
class TKeyPreview : public QObject {
public:
    explicit TKeyPreview(TfrmMain *main) : QObject(main), m_main(main) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (t != QEvent::KeyPress && t != QEvent::KeyRelease)
            return false;
        // Once per key: at its first receiver, the focused widget of this window.
        auto *w = qobject_cast<QWidget *>(watched);
        if (!w || w->window() != m_main)
            return false;
        QWidget *focus = QApplication::focusWidget();
        if (focus ? w != focus : w != m_main)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        return t == QEvent::KeyPress ? m_main->FormKeyDown(key) : m_main->FormKeyUp(key);
    }

private:
    TfrmMain *m_main;
};

} // namespace

void TfrmMain::BuildShell()
{
    connect(m_mainSplit, &QSplitter::splitterMoved, this, [this] { spLeftMoved(); });
    connect(m_leftSplit, &QSplitter::splitterMoved, this, [this] { spTreeMoved(); });
    if (spDepend)
        connect(spDepend, &QSplitter::splitterMoved, this, [this] { spDependMoved(); });
    if (spInfo)
        connect(spInfo, &QSplitter::splitterMoved, this, [this] { spInfoMoved(); });

    // The FTP tab takes its own keys in its panes; Esc elsewhere asks its transfer to stop.
    if (tsFtp) {
        FtpPageShowing = [this] { return FtpTab && pcSql->currentIndex() == 0 && pcProperties->currentWidget() == tsFtp; };
        FtpCancel = [this] {
            if (FtpTab)
                FtpTab->Cancel();
        };
    }
    m_keyFilter = new TKeyPreview(this);
    qApp->installEventFilter(m_keyFilter);
    m_updateNoted = QDateTime::currentMSecsSinceEpoch();

    // The help menu at the right end of the menu bar: a bar of its own in the
    // bar's corner (its mnemonic and keys work as the other menus' do).
    if (miHilfe && !menuBar()->cornerWidget(Qt::TopRightCorner)) {
        auto *helpBar = new QMenuBar(menuBar());
        helpBar->setObjectName(QStringLiteral("mbHilfe"));
        menuBar()->removeAction(miHilfe->menuAction());
        helpBar->addMenu(miHilfe);
        menuBar()->setCornerWidget(helpBar, Qt::TopRightCorner);
    }
}

void TfrmMain::ReleaseShell()
{
    TdmChild &children = TdmChild::Instance();
    children.OnActiveChange = nullptr;
    children.OnCountChange = nullptr;
    children.OnCaptionChange = nullptr;
    if (m_keyFilter)
        qApp->removeEventFilter(m_keyFilter);
    if (Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false))
        log->SetOnCompressArchive({});
}

// ---------------------------------------------------------------- window menu

void TfrmMain::HookChildWindows()
{
    TdmChild &children = TdmChild::Instance();
    children.OnActiveChange = [this] { UpdateFensterMenu(); };
    children.OnCountChange = [this] { UpdateFensterMenu(); };
    children.OnCaptionChange = [this](QWidget *w) { UpdateFensterMenuCaption(w); };
    UpdateFensterMenu();
}

void TfrmMain::UpdateFensterMenu()
{
    if (!miFenster)
        return;
    for (QAction *a : miFenster->actions())
        if (a->objectName().startsWith(QStringLiteral("Formular"))) {
            miFenster->removeAction(a);
            delete a;
        }
    TdmChild &children = TdmChild::Instance();
    for (int i = 0; i < children.GetChildCount(); ++i) {
        TVLFormBehaviour *child = children.GetChild(i);
        QWidget *w = child ? child->Form() : nullptr;
        if (!w || !w->isVisible() || child->Docked())
            continue;
        auto *item = new QAction(w->windowTitle(), miFenster);
        item->setObjectName(QStringLiteral("Formular%1").arg(i));
        item->setData(i); // the tag
        connect(item, &QAction::triggered, this, [this, item] { FensterClick(item); });
        miFenster->addAction(item);
    }
    // The menu shows while it has something to offer.
    miFenster->menuAction()->setVisible(!miFenster->actions().isEmpty());
}

void TfrmMain::UpdateFensterMenuCaption(QWidget *window)
{
    if (!miFenster || !window)
        return;
    TdmChild &children = TdmChild::Instance();
    int pos = -1;
    for (int i = 0; i < children.GetChildCount() && pos < 0; ++i)
        if (children.GetChild(i) && children.GetChild(i)->Form() == window)
            pos = i;
    if (pos < 0)
        return;
    const QList<QAction *> items = miFenster->actions();
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if ((*it)->objectName().startsWith(QStringLiteral("Formular")) && (*it)->data().toInt() == pos) {
            (*it)->setText(window->windowTitle());
            break;
        }
}

void TfrmMain::FensterClick(QAction *item)
{
    TVLFormBehaviour *child = TdmChild::Instance().GetChild(item ? item->data().toInt() : -1);
    QWidget *w = child ? child->Form() : nullptr;
    if (!w)
        return;
    if (w->isMinimized())
        w->showNormal();
    w->show();
    if (w->isVisible()) {
        w->raise();
        w->activateWindow();
        w->setFocus();
    }
}

// ---------------------------------------------------------------- layout

void TfrmMain::spTreeMoved()
{
    if (TSettingsDefinition *s = Settings())
        s->TreeHeight = Percent(vstServer->height(), m_leftSplit->height());
}

void TfrmMain::spLeftMoved()
{
    if (TSettingsDefinition *s = Settings())
        s->TreeWidth = Percent(m_mainSplit->sizes().value(0), m_mainSplit->width());
}

void TfrmMain::spDependMoved()
{
    if (TSettingsDefinition *s = Settings(); s && spDepend)
        s->DependWidth = Percent(pnlDependLeft->width(), spDepend->width());
}

void TfrmMain::spInfoMoved()
{
    if (TSettingsDefinition *s = Settings(); s && spInfo && pcInfo->isVisibleTo(spInfo))
        s->InfoHeight = Percent(pcInfo->height(), spInfo->height());
}

void TfrmMain::FormResize()
{
    TSettingsDefinition *s = Settings();
    if (!s)
        return;
    SetFirst(m_mainSplit, Share(m_mainSplit->width(), s->TreeWidth, 100));
    SetFirst(m_leftSplit, Share(m_leftSplit->height(), s->TreeHeight, 60));
    FitDependPanes();
    // The information pages take their share below the inspector (the second pane).
    if (spInfo && pcInfo->isVisibleTo(spInfo)) {
        const int whole = spInfo->height() - spInfo->handleWidth();
        const int info = std::min(whole, Share(spInfo->height(), s->InfoHeight, 100));
        spInfo->setSizes({std::max(0, whole - info), info});
    }
}

void TfrmMain::FitDependPanes()
{
    // Only once the tab has its own width: a hidden tab's splitter is not laid out,
    // and a share of its made-up width left the right list at none.
    TSettingsDefinition *s = Settings();
    if (!s || !spDepend || !pcProperties->isVisible() || pcProperties->currentWidget() != spDepend->parentWidget())
        return;
    const int whole = spDepend->width() - spDepend->handleWidth();
    SetFirst(spDepend, std::clamp(Share(spDepend->width(), s->DependWidth, 100), std::min(100, whole / 2),
                                  std::max(whole - 100, whole / 2)));
}

void TfrmMain::resizeEvent(QResizeEvent *e)
{
    QMainWindow::resizeEvent(e);
    if (m_shown)
        FormResize();
}

// ---------------------------------------------------------------- keyboard

bool TfrmMain::FormKeyDown(QKeyEvent *e)
{
    const bool ftp = FtpPageShowing && FtpPageShowing();
    if (ftp && FtpHandleKey && FtpHandleKey(e)) {
        SetPermission();
        return true;
    }
    const Qt::KeyboardModifiers shifts =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool ctrl = shifts & Qt::ControlModifier;
    const bool shift = shifts & Qt::ShiftModifier;
    const bool exactlyCtrl = shifts == Qt::ControlModifier;
    const bool exactlyShiftCtrl = shifts == (Qt::ShiftModifier | Qt::ControlModifier);
    const bool keypad = e->modifiers() & Qt::KeypadModifier;
    static const int kKeys[] = {Qt::Key_Escape, Qt::Key_F2, Qt::Key_F3, Qt::Key_F7, Qt::Key_F8, Qt::Key_F9,
                                Qt::Key_E,      Qt::Key_F,  Qt::Key_L,  Qt::Key_N,  Qt::Key_S,  Qt::Key_U,
                                Qt::Key_C,      Qt::Key_V,  Qt::Key_X,  Qt::Key_Plus, Qt::Key_Minus};
    if (std::find(std::begin(kKeys), std::end(kKeys), e->key()) == std::end(kKeys))
        return false;
    // Letters and the keypad signs count only with Ctrl: typing goes straight on.
    const bool functionKey = e->key() == Qt::Key_Escape || (e->key() >= Qt::Key_F1 && e->key() <= Qt::Key_F12);
    if (!functionKey && !ctrl)
        return false;
    // The editor tab on top (none while the property page shows), on the server
    // its caption names: a key never moves it to the tree's server.
    TfraSql *fra = EditorTabs->FraByIndex(pcSql->currentIndex());
    if (fra && !fra->Definition())
        fra = EditorTabs->ActiveFra(); // not bound yet: to the tree's server
    // An action runs only when its rules allow it; a key that ran one goes no further.
    bool ran = false;
    auto run = [&ran](QAction *a) {
        if (a && a->isEnabled()) {
            a->trigger();
            ran = true;
        }
    };
    bool held = true;
    switch (e->key()) {
    case Qt::Key_Escape:
        if (!ftp) {
            if (FtpCancel)
                FtpCancel();
            if (fra && fra->Locked())
                fra->BreakThread();
        }
        break;
    case Qt::Key_F2: held = ctrl; if (held) run(actStop); break;
    case Qt::Key_F3: held = fra != nullptr; if (held) run(fra->actSearchNext); break;
    case Qt::Key_F7: if (!ftp) run(actStep); break;
    case Qt::Key_F8: held = !ftp; if (held) run(ctrl ? actBreakpoint : actStepOver); break;
    case Qt::Key_F9:
        if (!fra || !ctrl)
            run(actStart);
        else
            run(FrameAction(fra, "actScriptAnalyse"));
        break;
    case Qt::Key_E: held = ctrl && fra; if (held) run(shift ? fra->actSQLExecSelect : fra->actSQLExecute); break;
    case Qt::Key_F: held = ctrl && fra; if (held) run(fra->actSearchFind); break;
    case Qt::Key_L:
        held = fra && (exactlyShiftCtrl || exactlyCtrl);
        if (held)
            run(FrameAction(fra, shift ? "actScrLoadFromFile" : "actLoadFromFile"));
        break;
    case Qt::Key_N: held = ctrl && fra; if (held) run(fra->actNULLFields); break;
    case Qt::Key_S: held = exactlyCtrl && fra; if (held) run(fra->actSaveToFile); break;
    case Qt::Key_U: held = ctrl && fra; if (held) run(fra->actUpdateDS); break;
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_X:
        held = exactlyShiftCtrl && fra;
        if (held)
            run(e->key() == Qt::Key_C ? fra->actEditCopy : e->key() == Qt::Key_V ? fra->actEditPaste : fra->actEditCut);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        held = keypad && exactlyShiftCtrl && fra;
        if (held)
            run(e->key() == Qt::Key_Plus ? fra->actAddDS : fra->actDeleteDS);
        break;
    default: held = false; break;
    }
    if (!held)
        return false;
    SetPermission();
    return ran;
}

bool TfrmMain::FormKeyUp(QKeyEvent *e)
{
    if (FtpPageShowing && FtpPageShowing() && FtpHandleKey && (e->key() == Qt::Key_F8 || e->key() == Qt::Key_Tab))
        return FtpHandleKey(e);
    return false;
}

// ---------------------------------------------------------------- log archives

void TfrmMain::lfSqlCompressArchive(TStringList &files)
{
    InfoShow(this, MwTxt(94));
    Ref<IVNTLog> log = VNTGetInterface<IVNTLog>(false);
    auto *impl = dynamic_cast<TLogFileImpl *>(log.get());
    const std::string folder = impl ? impl->ArchiveFolder() : ProgramFolders().ProgramDir + "Archiv/";
    const std::string ext = log ? log->GetFileExt() : ".log";
    // The log deletes what stays in the list: a file whose archive failed leaves it.
    for (int i = files.Count() - 1; i >= 0; --i) {
        std::string error;
        if (ArchiveLogFile(files[i], LogArchiveName(folder, ext, files[i]), error))
            continue;
        if (log)
            log->SaveEntry("Log file " + files[i] + " kept: " + error);
        files.Delete(i);
    }
}

} // namespace vnt
