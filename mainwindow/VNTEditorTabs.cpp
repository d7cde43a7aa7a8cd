/*
 * Keeps the SQL frames on pages 1 and up of a page control whose page 0 is no editor, and picks
 * the frame a command works on. CurFra looks for a frame that is neither locked nor busy with a
 * script, points it at the current server through Bring, and otherwise opens a tab with NewEditor.
 * Pages shift when tabs close or move, so a frame is looked up by its position at each use. Events
 * of the frames and the tab bar end in UpdateActions and the owner's hooks; printing checks the
 * room on the paper before PrintTo draws the active frame.
 */
#include "mainwindow/VNTEditorTabs.h"

#include "core/interfaces/IVNTLanguage.h"
#include "ui/DPageSetup.h"
#include "ui/PrintPreview.h"
#include "ui/VNTEditPrinter.h"
#include "ui/VNTPageControl.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTSqlFrame.h"

#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vnt {

namespace {

// A lookup that throws and one that returns an empty text both end in the fallback, so callers
// need no handling of their own for a text that is not there.
QString Txt(int id, const char *fallback)
{
    std::string t;
    try {
        t = LocText(id);
    } catch (...) {
    }
    return QString::fromStdString(t.empty() ? std::string(fallback) : t);
}

// With the fallback text, page 3 reads "Editor  3" followed by five blanks. The blanks widen the
// tab, whose right end holds the two buttons.
QString Caption(int n)
{
    return Txt(4191, "Editor  ") + QString::number(n) + QStringLiteral("     ");
}

// The seven tab images: idle, busy (normal, hot, pressed), close (normal, hot, pressed).
QList<QPixmap> TabImages()
{
    QList<QPixmap> images;
    // A fully transparent `back` draws no plate, and a fully transparent `mark` without a cross
    // draws nothing visible, which is how the idle image stays blank.
    auto make = [](const QColor &back, bool cross, const QColor &mark) {
        QPixmap p(14, 14);
        p.fill(Qt::transparent);
        QPainter g(&p);
        g.setRenderHint(QPainter::Antialiasing);
        if (back.alpha() > 0) {
            g.setBrush(back);
            g.setPen(Qt::NoPen);
            g.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 3, 3);
        }
        g.setPen(QPen(mark, 2));
        if (cross) {
            g.drawLine(4, 4, 10, 10);
            g.drawLine(10, 4, 4, 10);
        } else if (mark.alpha() > 0) {
            g.fillRect(QRect(4, 4, 6, 6), mark);
        }
        return p;
    };
    // ImageKind answers with positions in this list: 0 idle, 1 to 3 break, 4 to 6 close.
    // Reordering or inserting an image means changing its numbers too.
    images << make(Qt::transparent, false, Qt::transparent)             // idle
           << make(QColor(200, 60, 50), false, Qt::white)                 // busy: break
           << make(QColor(235, 80, 60), false, Qt::white)                 // break, hot
           << make(QColor(150, 40, 30), false, Qt::white)                 // break, pressed
           << make(Qt::transparent, true, QColor(90, 90, 90))             // close
           << make(QColor(210, 210, 210), true, QColor(40, 40, 40))       // close, hot
           << make(QColor(170, 170, 170), true, Qt::black);               // close, pressed
    return images;
}

} // namespace

TEditorTabs::TEditorTabs(QWidget *owner, TVNTPageControl *pages, THooks hooks)
    : QObject(owner), m_owner(owner), m_pages(pages), m_hooks(std::move(hooks))
{
#if defined(__GLIBC__)
    // A result's large blocks (the client's row buffers, the rows' arrays) are
    // mapped on their own at any size, so a closed tab gives them back whole.
    // glibc raises that bound after the first such block is freed; later
    // results then land in the heap among small live blocks and hold its pages.
    static std::once_flag mapped;
    // The allocator setting holds for the whole process, hence the once flag. Setting the bound by
    // hand also switches off glibc's own raising of it, so blocks of 131072 bytes and more keep
    // being mapped separately.
    std::call_once(mapped, [] { mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
#endif
    m_print.Title = Txt(1, "Vantrel");
    m_print.Header.Add(QStringLiteral("$TITLE$"), m_print.Header.DefaultFont, hfaLeft, 1);
    m_print.Header.Add(QStringLiteral("$DATE$ $TIME$"), m_print.Header.DefaultFont, hfaRight, 1);
    m_print.Footer.Add(QStringLiteral("$PAGENUM$ / $PAGECOUNT$"), m_print.Footer.DefaultFont, hfaCenter, 1);

    m_pages->SetImages(TabImages());
    // ImageKind's -1 means no opinion: `image` then keeps the value the page control passed in.
    m_pages->OnGetImageKind = [this](int tab, int kind, int &image) {
        const int answer = ImageKind(tab, kind);
        if (answer >= 0)
            image = answer;
    };
    m_pages->OnImageClick = [this](int kind) { ImageClick(kind); };
    m_bar = m_pages->Bar();
    m_bar->installEventFilter(this);
    connect(m_pages, &QTabWidget::currentChanged, this, [this] {
        UpdateActions();
        if (m_hooks.Changed)
            m_hooks.Changed();
    });

    // The actions belong to the owner widget, but their connections use this object as context, so
    // a trigger no longer reaches the slots once the tabs object is gone.
    auto make = [this](const char *name, const QString &caption, auto slot) {
        auto *a = new QAction(caption, m_owner);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    actNewEditor = make("actNewEditor", UiText(69416), [this] { NewEditor(); });
    actDelEditor = make("actDelEditor", UiText(69417), [this] { DelEditor(); });
    actLoadScript = make("actLoadScript", UiText(69418), [this] { actLoadScriptExecute(); });
    actPageSetup = make("actPageSetup", UiText(69419), [this] { actPageSetupExecute(); });
    actPrintSetup = make("actPrintSetup", UiText(69420), [this] { actPrintSetupExecute(); });
    actPrintPreview = make("actPrintPreview", UiText(69951), [this] { actPrintPreviewExecute(); });
    actPrintSQL = make("actPrintSQL", UiText(69952), [this] { actPrintSQLExecute(); });
    m_pages->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_pages->addAction(actNewEditor);
    m_pages->addAction(actDelEditor);
    UpdateActions();
}

TEditorTabs::~TEditorTabs() = default;

// Compares addresses and never looks into `sheet`, so it can be asked about a page that was closed
// during a drag. Such a page, like a null pointer, gives -1, which AcceptsDrop refuses.
int TEditorTabs::PageOf(const QWidget *sheet) const
{
    for (int i = 0; i < m_pages->count(); ++i)
        if (m_pages->widget(i) == sheet)
            return i;
    return -1;
}

int TEditorTabs::EditorCount() const
{
    return std::max(m_pages->count() - 1, 0);
}

// Page 0 and positions past the end give null, and so does a sheet that holds no frame yet, so
// callers test the result. Only direct children are searched, since NewEditor makes the frame a
// direct child of its sheet.
TfraSql *TEditorTabs::FraByIndex(int pageIndex) const
{
    if (pageIndex < 1 || pageIndex >= m_pages->count())
        return nullptr;
    return m_pages->widget(pageIndex)->findChild<TfraSql *>(QString(), Qt::FindDirectChildrenOnly);
}

// CurFra reads the enabled state of actNewEditor to decide whether it may open a tab, so this must
// run after a change of the page count, the current page or the selected server. MaxPages counts
// page 0 as well: with ten pages there are nine editors and no more room.
void TEditorTabs::UpdateActions()
{
    const bool room = m_pages->count() < MaxPages;
    const bool onEditor = m_pages->currentIndex() >= 1;
    actNewEditor->setEnabled(room && m_hooks.SchemaSelected && m_hooks.SchemaSelected());
    actDelEditor->setEnabled(m_pages->currentIndex() >= 2);
    actLoadScript->setEnabled(room && m_hooks.SchemaSelected && m_hooks.SchemaSelected());
    actPageSetup->setEnabled(true);
    actPrintSetup->setEnabled(true);
    actPrintPreview->setEnabled(onEditor);
    actPrintSQL->setEnabled(onEditor);
}

TfraSql *TEditorTabs::NewEditor()
{
    if (m_pages->count() >= MaxPages)
        return nullptr;
    auto *sheet = new QWidget;
    // Takes the lowest number no open sheet uses, so names stay unique: with tsEdit1 and tsEdit3
    // open the new sheet is tsEdit2, although it is added at the end.
    int n = 1;
    for (;; ++n) {
        const QString name = QStringLiteral("tsEdit%1").arg(n);
        bool used = false;
        for (int i = 1; i < m_pages->count(); ++i)
            used = used || m_pages->widget(i)->objectName() == name;
        if (!used)
            break;
    }
    sheet->setObjectName(QStringLiteral("tsEdit%1").arg(n));
    auto *layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages->addTab(sheet, Caption(n));

    auto *frame = new TfraSql(sheet);
    layout->addWidget(frame);
    frame->Init();
    // Frames are numbered apart from their sheets and keep their number when tabs are renumbered,
    // so fraSql4 may well sit on tsEdit2. The search covers the whole owner, and the new frame has
    // no such name yet.
    int m = 1;
    while (m_owner->findChild<TfraSql *>(QStringLiteral("fraSql%1").arg(m)))
        ++m;
    frame->setObjectName(QStringLiteral("fraSql%1").arg(m));
    frame->OnAddMessage = [this](const QString &t) {
        if (m_hooks.AddMessage)
            m_hooks.AddMessage(t);
    };
    frame->OnGetDefinition = [this]() -> TServerDefinitionV1 * {
        return m_hooks.CurDefinition ? m_hooks.CurDefinition() : nullptr;
    };
    frame->OnIsoLevelChange = [this] {
        if (m_hooks.Changed)
            m_hooks.Changed();
    };
    frame->OnRefreshTabCaption = [this] {
        if (m_hooks.Changed)
            m_hooks.Changed();
        UpdateActions();
    };
    // Comes before Bring below, so the owner's handlers are already in place when the frame is
    // given its first server.
    if (m_hooks.FrameMade)
        m_hooks.FrameMade(frame);
    // A lock change may be reported when the sheet is already deleted; the guarded pointer is null
    // then and the cursor is left alone.
    QPointer<QWidget> guard(sheet);
    frame->OnLock = [this, guard](bool locked) {
        // The busy cursor over the tab, and its break button.
        if (guard)
            guard->setCursor(locked ? Qt::BusyCursor : Qt::ArrowCursor);
        m_pages->Bar()->update();
        if (m_hooks.FraLock)
            m_hooks.FraLock(locked);
        // The caption names the tab's database and host only while it is idle.
        if (m_hooks.Changed)
            m_hooks.Changed();
    };
    Bring(frame);
    m_pages->update();
    UpdateActions();
    return frame;
}

void TEditorTabs::Bring(TfraSql *frame)
{
    // A busy tab, or a script under way (stepping or paused), keeps its server.
    if (!frame || frame->Locked() || frame->ScriptBusy())
        return;
    frame->SetCurSchema(m_hooks.SchemaSelected && m_hooks.SchemaSelected());
    frame->SetCurObjId(m_hooks.CurObjId ? m_hooks.CurObjId() : 0);
    // A tab keeps its server while no server is focused in the tree.
    TServerDefinitionV1 *def = m_hooks.CurDefinition ? m_hooks.CurDefinition() : nullptr;
    // With the same server nothing more happens, so calling Bring over and over neither checks the
    // definition again nor raises Changed. The schema flag and the object id above are refreshed
    // either way.
    if (!def || def == frame->Definition())
        return;
    frame->CheckDefinition(def);
    // Its caption names the server it now works on.
    if (m_hooks.Changed)
        m_hooks.Changed();
}

namespace {

// A closed tab's rows were freed, mostly in its SQL thread's heap, which keeps the
// pages: they go back to the system, so the program's size returns to where it
// was. Once the events the closing posted are done, so their frees count too.
void HandBackFreedPages(QObject *context)
{
#if defined(__GLIBC__)
    // The page control is the timer's context: if it is destroyed within the 200 ms, the call is
    // dropped.
    QTimer::singleShot(200, context, [] { malloc_trim(0); });
#else
    (void)context;
#endif
}

} // namespace

void TEditorTabs::DelEditor()
{
    // The property page and the first editor tab stay.
    const int page = m_pages->currentIndex();
    if (page < 2)
        return;
    QWidget *sheet = m_pages->widget(page);
    // What closing throws ends here, so the renumbering, the action rules and the Changed hook
    // below still run.
    try {
        TfraSql *frame = FraByIndex(page);
        if (frame) {
            frame->BreakThread();
            frame->Close();
        }
        // The page leaves the tabs before its frame goes: what the tab change
        // leads to never reaches a frame being destroyed.
        m_pages->removeTab(page);
        delete frame; // its thread is joined first
        delete sheet;
    } catch (...) {
    }
    HandBackFreedPages(m_pages);
    Renumber();
    UpdateActions();
    if (m_hooks.Changed)
        m_hooks.Changed();
}

// Two passes keep the names unique at every moment. After closing the second of four tabs the
// names are 1, 3, 4; the first pass makes them 12, 13, 14 and the second 1, 2, 3. With at most
// nine editors the temporary range 12 to 20 never meets the final range 1 to 9, so raising
// MaxPages means checking the offset of 11.
void TEditorTabs::Renumber()
{
    for (int i = 1; i < m_pages->count(); ++i)
        m_pages->widget(i)->setObjectName(QStringLiteral("tsEdit%1").arg(i + 11));
    for (int i = 1; i < m_pages->count(); ++i) {
        m_pages->widget(i)->setObjectName(QStringLiteral("tsEdit%1").arg(i));
        m_pages->setTabText(i, Caption(i));
    }
}

// Only locked frames are interrupted, and the tabs themselves stay open.
void TEditorTabs::BreakAll()
{
    for (int i = 1; i < m_pages->count(); ++i)
        if (TfraSql *f = FraByIndex(i))
            if (f->Locked())
                f->BreakThread();
}

void TEditorTabs::CloseAll(bool keepUnsaved)
{
    // Runs from the last page down, so removing one does not shift those still to be visited.
    // Unlike DelEditor it also takes the first editor tab.
    for (int page = m_pages->count() - 1; page >= 1; --page) {
        QWidget *sheet = m_pages->widget(page);
        TfraSql *frame = FraByIndex(page);
        // A changed text that is now empty does not keep its tab, as there is nothing in it to
        // lose.
        if (keepUnsaved && frame && frame->smmoSql->isModified() && frame->smmoSql->length() > 0)
            continue;
        if (frame)
            frame->Close();
        m_pages->removeTab(page);
        delete frame;
        delete sheet;
    }
    HandBackFreedPages(m_pages);
    UpdateActions();
}

// Returns the active frame even when it is locked or busy with a script; Bring merely leaves such
// a frame on its server. A caller that wants to run something new uses CurFra instead.
TfraSql *TEditorTabs::ActiveFra()
{
    if (m_pages->count() < 2 || m_pages->currentIndex() < 1)
        return nullptr;
    TfraSql *frame = FraByIndex(m_pages->currentIndex());
    Bring(frame);
    return frame;
}

TfraSql *TEditorTabs::CurFra()
{
    if (m_pages->count() > 1) {
        const int editors = m_pages->count() - 1;
        const int start = std::max(m_pages->currentIndex(), 1);
        for (int k = 0; k < editors; ++k) {
            // Walks all editor pages once, starting with the active one and wrapping round. With
            // four editors and page 3 active the order is 3, 4, 1, 2; from page 0 it starts at 1.
            const int page = 1 + (start - 1 + k) % editors;
            TfraSql *frame = FraByIndex(page);
            // A script under way keeps its tab and its server: the command goes elsewhere.
            if (frame && !frame->Locked() && !frame->ScriptBusy()) {
                Bring(frame);
                m_pages->setCurrentIndex(page);
                return frame;
            }
        }
    }
    // No frame is free. A new tab needs both room and a selected server, which is what the
    // action's state says; without them the caller gets null. NewEditor has already called Bring
    // on its frame.
    if (m_pages->count() < MaxPages && actNewEditor->isEnabled()) {
        if (TfraSql *frame = NewEditor()) {
            m_pages->setCurrentIndex(m_pages->count() - 1);
            return frame;
        }
    }
    return nullptr;
}

int TEditorTabs::ImageKind(int pageIndex, int kind) const
{
    const TfraSql *frame = FraByIndex(pageIndex);
    if (!frame)
        return -1;
    switch (kind) {
    case tikTab: return frame->Locked() ? 1 : 0;
    case tikTabHot: return frame->Locked() ? 2 : 0;
    case tikTabDown: return frame->Locked() ? 3 : 0;
    // The first editor page gets no close image because DelEditor refuses to close it.
    case tikCloseTab: return pageIndex >= 2 ? 4 : -1;
    case tikCloseTabHot: return pageIndex >= 2 ? 5 : -1;
    case tikCloseTabDown: return pageIndex >= 2 ? 6 : -1;
    default: return -1;
    }
}

void TEditorTabs::ImageClick(int kind)
{
    switch (kind) {
    case tikTabHot:
        if (TfraSql *frame = FraByIndex(m_pages->currentIndex()); frame && frame->Locked()) {
            frame->BreakThread();
            if (m_hooks.AddMessage)
                m_hooks.AddMessage(QStringLiteral("Benutzerabbruch"));
        }
        break;
    case tikCloseTabHot:
        // Closed once the click is over, never inside the tab bar's own handler.
        QTimer::singleShot(0, this, [this] {
            if (m_pages->currentIndex() >= 2)
                DelEditor();
        });
        break;
    default: break;
    }
}

// A point beside the tabs arrives here as -1 and is refused like page 0, so the property page can
// neither be dragged nor lose its place.
bool TEditorTabs::AcceptsDrop(int fromPage, int toPage) const
{
    return fromPage >= 1 && toPage >= 1 && fromPage != toPage && toPage < m_pages->count();
}

bool TEditorTabs::MoveTab(int fromPage, int toPage)
{
    if (!AcceptsDrop(fromPage, toPage))
        return false;
    m_pages->Bar()->moveTab(fromPage, toPage);
    m_pages->setCurrentIndex(toPage);
    return true;
}

bool TEditorTabs::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_bar)
        return QObject::eventFilter(watched, event);
    // Events of other kinds are passed on before m_pages is used, because the bar can still
    // deliver some while the page control is being destroyed.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: break;
    default: return QObject::eventFilter(watched, event);
    }
    auto *bar = m_pages->Bar();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        m_dragSheet = nullptr;
        m_dragging = false;
        if (e->button() != Qt::LeftButton)
            break;
        const QPoint pt = e->position().toPoint();
        const int tab = bar->tabAt(pt);
        if (tab < 1)
            break;
        // Not on the two buttons at the right end of the tab.
        QRect rect = bar->tabRect(tab);
        // The strip reaches 34 pixels left of the tab's right edge: for an edge at 199 a press
        // from 165 to 199 belongs to the buttons and starts no drag.
        rect.setLeft(rect.right() - 34);
        if (rect.contains(pt))
            break;
        m_dragSheet = m_pages->widget(tab);
        m_pressAt = pt;
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        // Below the desktop's drag distance the movement still counts as part of a click, so a
        // shaky click on a tab does not move it.
        if (m_dragSheet && !m_dragging &&
            (e->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragging = true;
            bar->setCursor(Qt::DragMoveCursor);
        }
        if (m_dragging) {
            const int over = bar->tabAt(e->position().toPoint());
            bar->setCursor(AcceptsDrop(PageOf(m_dragSheet), over) ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        // The drag state is copied and cleared before MoveTab runs, since moving a tab changes the
        // current page and calls the owner's hooks. A release outside a permitted target changes
        // nothing.
        const bool dragged = m_dragging;
        QWidget *sheet = m_dragSheet;
        m_dragSheet = nullptr;
        m_dragging = false;
        if (dragged) {
            bar->unsetCursor();
            MoveTab(PageOf(sheet), bar->tabAt(e->position().toPoint()));
            return true;
        }
        break;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

bool TEditorTabs::LoadScript(const QString &file)
{
    // Room and readability are checked before NewEditor, so a refusal for either reason opens no
    // tab.
    if (m_pages->count() >= MaxPages)
        return false;
    if (!QFileInfo(file).isReadable())
        return false;
    TfraSql *frame = NewEditor();
    if (!frame)
        return false;
    m_pages->setCurrentIndex(m_pages->count() - 1);
    // In script mode, its statements cut.
    if (!frame->LoadScript(file))
        return false;
    UpdateActions();
    if (m_hooks.Changed)
        m_hooks.Changed();
    return true;
}

void TEditorTabs::actLoadScriptExecute()
{
    if (m_pages->count() >= MaxPages)
        return;
    const QString file =
        AskScriptFile ? AskScriptFile()
                      : QFileDialog::getOpenFileName(m_owner, Txt(4016, "Skript laden"), QString(),
                                                     QStringLiteral("SQL (*.sql);;(*.*)"));
    if (!file.isEmpty())
        LoadScript(file);
}

QString TEditorTabs::RoomProblem(const TVNTEditPrint &layout)
{
    TVNTEditPrinter printer(layout);
    if (!m_printerName.isEmpty())
        printer.setPrinterName(m_printerName);
    if (TfraSql *frame = FraByIndex(m_pages->currentIndex()))
        return printer.RoomProblem(*frame->smmoSql);
    // No editor open: the fonts of a new one.
    QsciScintilla fresh;
    return printer.RoomProblem(fresh);
}

// m_print changes only when the dialog is accepted. Until then CheckRoom tests the layout being
// edited, not the stored one.
void TEditorTabs::actPageSetupExecute()
{
    TfrmDPageSetup dlg(m_owner);
    dlg.SetValues(m_print);
    dlg.CheckRoom = [this](const TVNTEditPrint &layout) { return RoomProblem(layout); };
    if (Prompter().ExecDialog(dlg) == QDialog::Accepted)
        dlg.GetValues(m_print);
}

void TEditorTabs::actPrintSetupExecute()
{
    QPrinter printer;
    if (!m_printerName.isEmpty())
        printer.setPrinterName(m_printerName);
    QPrintDialog dlg(&printer, m_owner);
    // Only the printer's name is kept; the printing actions apply it to a printer object of their
    // own.
    if (Prompter().ExecDialog(dlg) == QDialog::Accepted)
        m_printerName = printer.printerName();
}

bool TEditorTabs::PrintTo(QPrinter &printer, bool selectionOnly)
{
    TfraSql *frame = FraByIndex(m_pages->currentIndex());
    if (!frame)
        return false;
    // The signature takes a plain QPrinter because that is what the preview hands back, but only a
    // TVNTEditPrinter can lay out the editor. Another printer gives false and prints nothing.
    auto *p = dynamic_cast<TVNTEditPrinter *>(&printer);
    return p && p->PrintEditor(*frame->smmoSql, selectionOnly);
}

int TEditorTabs::CountPages()
{
    // Counts by printing the whole text to a PDF in a temporary folder, which is removed on
    // return. It therefore costs about as much as a real printout.
    QTemporaryDir dir;
    TVNTEditPrinter counter(m_print);
    counter.setOutputFormat(QPrinter::PdfFormat);
    counter.setOutputFileName(dir.filePath(QStringLiteral("count.pdf")));
    PrintTo(counter, false);
    return counter.Pages();
}

bool TEditorTabs::roomForPrinting()
{
    const QString why = RoomProblem(m_print);
    if (!why.isEmpty())
        Prompter().MessageDlg(m_owner, why, TMsgDlgType::mtError, mbOK, mbOK);
    return why.isEmpty();
}

void TEditorTabs::actPrintPreviewExecute()
{
    if (!FraByIndex(m_pages->currentIndex()) || !roomForPrinting())
        return;
    TVNTEditPrinter printer(m_print);
    TfrmPrintPreview preview(&printer, [this](QPrinter *p) { PrintTo(*p, false); }, m_owner);
    Prompter().ExecDialog(preview);
}

void TEditorTabs::actPrintSQLExecute()
{
    TfraSql *frame = FraByIndex(m_pages->currentIndex());
    if (!frame || !roomForPrinting())
        return;
    // The page count first, for the page range the dialog offers.
    const int pages = CountPages();
    TVNTEditPrinter printer(m_print);
    if (!m_printerName.isEmpty())
        printer.setPrinterName(m_printerName);
    // An empty count is raised to 1, so the dialog never gets a range that ends before it starts.
    printer.setFromTo(1, std::max(pages, 1));
    QPrintDialog dlg(&printer, m_owner);
    dlg.setMinMax(1, std::max(pages, 1));
    dlg.setOption(QAbstractPrintDialog::PrintSelection, frame->smmoSql->hasSelectedText());
    dlg.setOption(QAbstractPrintDialog::PrintPageRange, true);
    if (Prompter().ExecDialog(dlg) != QDialog::Accepted)
        return;
    // Paper chosen in the dialog may leave less room than the layout was checked for.
    if (!PrintTo(printer, static_cast<QPrinter &>(printer).printRange() == QPrinter::Selection) &&
        !printer.Problem().isEmpty())
        Prompter().MessageDlg(m_owner, printer.Problem(), TMsgDlgType::mtError, mbOK, mbOK);
}

// Every frame gets the error together with its thread id, as nothing here knows which tab the
// thread belongs to.
void TEditorTabs::DBError(TVNTThreadId threadId, int errorNo, int secCode, int position, const std::string &text)
{
    for (int i = 1; i < m_pages->count(); ++i)
        if (TfraSql *f = FraByIndex(i))
            f->DBError(threadId, errorNo, secCode, position, text);
}

} // namespace vnt
