#pragma once
// The editor tabs of the main window: page 0 of the page control is the property
// page, every further page (at most nine) holds one SQL editor frame. Creating,
// closing and renumbering tabs, the frame a command goes to, the break and close
// buttons on each tab, dragging a tab to another place, loading a script file
// into a new tab and printing the active editor.
#include "core/interfaces/VNTIntfDB.h"
#include "ui/VNTEditPrint.h"

#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <string>

class QAction;
class QPrinter;
class QWidget;

namespace vnt {

class TfraSql;
class TServerDefinitionV1;
class TVNTPageControl;

class TEditorTabs : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxPages = 10;

    // What the main window gives the tabs.
    struct THooks {
        std::function<TServerDefinitionV1 *()> CurDefinition;
        std::function<int()> CurObjId;
        // A connected server node exists.
        std::function<bool()> SchemaSelected;
        std::function<void(const QString &)> AddMessage;
        std::function<void(bool)> FraLock;
        // The action rules and the captions are to be re-evaluated.
        std::function<void()> Changed;
        // A new frame gets the owner's handlers of its events.
        std::function<void(TfraSql *)> FrameMade;
    };

    TEditorTabs(QWidget *owner, TVNTPageControl *pages, THooks hooks);
    ~TEditorTabs() override;

    QAction *actNewEditor = nullptr;
    QAction *actDelEditor = nullptr;
    QAction *actLoadScript = nullptr;
    QAction *actPageSetup = nullptr;
    QAction *actPrintSetup = nullptr;
    QAction *actPrintPreview = nullptr;
    QAction *actPrintSQL = nullptr;

    // A new editor tab at the end (not made active); null when no more fit.
    TfraSql *NewEditor();
    // Closes the active editor tab (never the first) and renumbers the rest.
    void DelEditor();
    // Breaks the work of every frame; closes every editor tab.
    void BreakAll();
    // Closes every editor tab; with keepUnsaved, tabs whose text was changed and
    // not saved stay.
    void CloseAll(bool keepUnsaved = false);

    // The frame of the active editor tab, brought up to date when idle; or null.
    TfraSql *ActiveFra();
    // An idle frame for a new command, made active (a new tab when all are busy).
    TfraSql *CurFra();
    // The frame at a page index (1 and up).
    TfraSql *FraByIndex(int pageIndex) const;
    int EditorCount() const;

    // The image a tab's button shows for a kind of TTabImageKind (-1 none).
    int ImageKind(int pageIndex, int kind) const;
    // A click on a tab's button of that kind (for the active tab).
    void ImageClick(int kind);

    // Drag rules: a tab may be dropped on another editor tab only.
    bool AcceptsDrop(int fromPage, int toPage) const;
    bool MoveTab(int fromPage, int toPage);

    // Loads a script file into a new tab; false when none fits or it cannot be read.
    bool LoadScript(const QString &file);
    void actLoadScriptExecute();
    // Asks for the script file; unset: the desktop's file chooser.
    std::function<QString()> AskScriptFile;

    TVNTEditPrint &PrintSettings() { return m_print; }
    void actPageSetupExecute();
    void actPrintSetupExecute();
    void actPrintPreviewExecute();
    // Prints the active editor: the whole text, or only the selection.
    bool PrintTo(QPrinter &printer, bool selectionOnly);
    // Pages of the active editor's printout.
    int CountPages();
    // Why `layout` leaves no room to print the active editor's text (a new editor's
    // when none is open) on the chosen printer's paper, or empty.
    QString RoomProblem(const TVNTEditPrint &layout);
    void actPrintSQLExecute();

    // Errors of the process-wide queue, for every frame.
    void DBError(TVNTThreadId threadId, int errorNo, int secCode, int position, const std::string &text);
    void UpdateActions();
    // Tab names and captions by position.
    void Renumber();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Bring(TfraSql *frame);
    int PageOf(const QWidget *sheet) const;
    // True when the page layout leaves room to print; else says why.
    bool roomForPrinting();

    QWidget *m_owner;
    TVNTPageControl *m_pages;
    // the bar outlives the page control's own destructor; the filter compares against it only
    QObject *m_bar = nullptr;
    THooks m_hooks;
    TVNTEditPrint m_print;
    QString m_printerName; // chosen in the printer set-up
    QWidget *m_dragSheet = nullptr;
    QPoint m_pressAt;
    bool m_dragging = false;
};

} // namespace vnt
