// Services of the SQL editor frame around its editor: the statement history and
// its browser, script and data files, files dropped onto the editor, search and
// replace, bookmarks, undo and redo, the status texts, the completion proposal,
// the template word list, the popup menu and the settings action.
#include "workbench/VNTSqlFrame.h"

#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTDebugger.h"
#include "workbench/VNTEditorSearch.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTSearchDlg.h"
#include "workbench/VNTSettingsDlg.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSpinBox>
#include <QStatusBar>
#include <QLabel>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cstdio>

namespace vnt {

namespace {

// Markers 5..14 are the bookmarks 0..9.
constexpr int kBookmarkMarker = 5;

// Draws the margin symbol for one bookmark digit. BuildEditorServices calls it once per digit and
// hands the result to the editor as marker kBookmarkMarker + n.
QPixmap BookmarkPixmap(int n)
{
    QPixmap pm(14, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(0, 0, 128));
    p.setBrush(QColor(255, 255, 160));
    // With a one pixel pen the outline of an 11 wide rectangle covers pixels 1 to 12, which is why
    // the digit is centred in a 12 by 12 area. One transparent pixel stays free on each side of
    // the 14.
    p.drawRect(1, 1, 11, 11);
    QFont f = p.font();
    f.setPixelSize(10);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(1, 1, 12, 12), Qt::AlignCenter, QString::number(n));
    return pm;
}

} // namespace

// Expects the editor, the toolbar tbSQL and the copy, execute, search, debugger and isolation
// actions to exist already, because the popup menu takes their pointers as they are now. Undo,
// redo, load and bookmark actions are made here, before the menu that lists them.
void TfraSql::BuildEditorServices()
{
    auto make = [this](const char *name, std::function<void()> slot) { return MakeAction(name, std::move(slot)); };
    udSql = new QSpinBox(tbSQL);
    udSql->setObjectName(QStringLiteral("udSql"));
    // An empty history has only position 0. CheckHistory raises the maximum to the number of
    // entries, so the highest value lies one past the last index and stands for an empty editor in
    // udSqlClick.
    udSql->setRange(0, 0);
    udSql->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    udSql->setFixedWidth(48);
    tbSQL->addWidget(udSql);
    // CheckHistory moves the spin box itself and sets m_settingUd meanwhile. Without the test that
    // move would count as a click and replace the text in the editor.
    connect(udSql, &QSpinBox::valueChanged, this, [this](int p) {
        if (!m_settingUd)
            udSqlClick(p);
    });

    actLoadFromFile = make("actLoadFromFile", [this] { actLoadFromFileExecute(); });
    actLoadFromFile->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    actScrLoadFromFile = make("actScrLoadFromFile", [this] { actScrLoadFromFileExecute(); });
    actScrLoadFromFile->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_L));
    actUndo = make("actUndo", [this] {
        smmoSql->undo();
        SetPermission();
    });
    actUndo->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Backspace));
    actRedo = make("actRedo", [this] {
        smmoSql->redo();
        SetPermission();
    });
    actRedo->setShortcut(QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Backspace));
    // A ShowSettings handler takes precedence over the built-in dialog; both open on page 2. With
    // neither a handler nor global settings the action does nothing.
    actSettings = make("actSettings", [this] {
        if (ShowSettings) {
            ShowSettings(2);
        } else if (TSettingsDefinition *s = GlobalSettings()) {
            TfrmSettings dlg(this, *s);
            dlg.SetInitialPage(2);
            Prompter().ExecDialog(dlg);
        }
    });
    // Each digit gets a pair of keys: Ctrl+Shift+digit toggles the bookmark, Ctrl+digit jumps to
    // it. The lambdas hold n by value, since the loop variable is gone when they run. Digit 3
    // draws on marker 8.
    for (int n = 0; n < 10; ++n) {
        actBookmark[n] = make(("actBookmark" + std::to_string(n)).c_str(), [this, n] { ToggleBookmark(n); });
        actBookmark[n]->setShortcut(QKeySequence(Qt::SHIFT | Qt::CTRL | (Qt::Key_0 + n)));
        actGotoBookmark[n] =
            make(("actGotoBookmark" + std::to_string(n)).c_str(), [this, n] { GotoBookmark(n); });
        actGotoBookmark[n]->setShortcut(QKeySequence(Qt::CTRL | (Qt::Key_0 + n)));
        smmoSql->markerDefine(BookmarkPixmap(n), kBookmarkMarker + n);
    }
    // Editor keys reach only the editor they belong to.
    for (QAction *a : {actLoadFromFile, actScrLoadFromFile, actUndo, actRedo}) {
        // Adding the actions to a widget has a second use: eventFilter searches the action lists
        // of the frame and of the editor for the pressed key, so an action left out of both would
        // lose its key to the editor.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }
    for (int n = 0; n < 10; ++n) {
        for (QAction *a : {actBookmark[n], actGotoBookmark[n]}) {
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            smmoSql->addAction(a);
        }
    }

    pmsmmoSql = new QMenu(this);
    pmsmmoSql->setObjectName(QStringLiteral("pmsmmoSql"));
    pmsmmoSql->addActions({actCopyEditor, actCutEditor, actPasteEditor});
    pmsmmoSql->addSeparator();
    pmsmmoSql->addActions({actUndo, actRedo});
    pmsmmoSql->addSeparator();
    QMenu *toggle = pmsmmoSql->addMenu(QString());
    toggle->setObjectName(QStringLiteral("mipmPositionsmarkeumschalten"));
    QMenu *jump = pmsmmoSql->addMenu(QString());
    jump->setObjectName(QStringLiteral("mipmZuPositionsmarkegehen"));
    for (int n = 0; n < 10; ++n) {
        toggle->addAction(actBookmark[n]);
        jump->addAction(actGotoBookmark[n]);
    }
    pmsmmoSql->addSeparator();
    pmsmmoSql->addActions({actSQLExecute, actSQLExecSelect, actSQLCheck, actSQLCheckSelect});
    pmsmmoSql->addSeparator();
    pmsmmoSql->addActions({actSearchFind, actSearchReplace, actSearchNext});
    pmsmmoSql->addSeparator();
    pmsmmoSql->addActions({actLoadFromFile, actScrLoadFromFile, actSaveToFile});
    pmsmmoSql->addSeparator();
    pmsmmoSql->addActions({actScript, actStart, actPause, actStep, actStepOver, actAnalyse});
    pmsmmoSql->addSeparator();
    QMenu *iso = pmsmmoSql->addMenu(QString());
    iso->setObjectName(QStringLiteral("mipmIsolationlevel"));
    iso->addActions({actDirtyRead, actCommitedRead, actCursorStability, actRepeatableRead});
    pmsmmoSql->addAction(actExplain);
    pmsmmoSql->addSeparator();
    pmsmmoSql->addAction(actSettings);
    // Refreshes the enabled states however the menu is opened, not only when it comes through
    // ShowEditorPopup.
    connect(pmsmmoSql, &QMenu::aboutToShow, this, [this] { SetPermission(); });
    smmoSql->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(smmoSql, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) { ShowEditorPopup(at); });

    // The completion proposal opens after its delay once a word is typed.
    m_completionTimer = new QTimer(this);
    // Single shot, and start() on a running timer begins the delay anew, so the 500 ms count from
    // the last typed character and not from the first.
    m_completionTimer->setSingleShot(true);
    m_completionTimer->setInterval(500);
    connect(m_completionTimer, &QTimer::timeout, this, [this] {
        int line = 0, index = 0;
        smmoSql->getCursorPosition(&line, &index);
        const QString word = smmoSql->wordAtLineIndex(line, index);
        // The word is read again because the caret may have moved during the delay. It needs three
        // characters: "ab" proposes nothing, "abc" does.
        if (word.size() <= 2 || m_words.empty())
            return;
        // Sorts a copy, so m_words keeps its own order.
        std::vector<std::string> words = m_words;
        std::sort(words.begin(), words.end());
        std::string list;
        for (const auto &w : words)
            list += (list.empty() ? "" : " ") + w;
        // Case is ignored when the typed word is matched against the list. The length passed with
        // the list is counted in UTF-8 bytes, not characters: "für" counts as 4.
        smmoSql->SendScintilla(QsciScintilla::SCI_AUTOCSETIGNORECASE, 1);
        smmoSql->SendScintilla(QsciScintilla::SCI_AUTOCSHOW, static_cast<unsigned long>(word.toUtf8().size()),
                               list.c_str());
    });
    connect(smmoSql, &QsciScintillaBase::SCN_CHARADDED, this, [this](int) { EditorCharAdded(); });
    connect(smmoSql, &QsciScintilla::textChanged, this, [this] { EditorStatusChange(); });
    // Both objects are watched because Qt delivers drags and drops to the viewport of a scroll
    // area, while focus and keys go to the editor itself.
    smmoSql->viewport()->installEventFilter(this);
    smmoSql->installEventFilter(this);
    smmoSql->setAcceptDrops(true);
}

void TfraSql::ShowEditorPopup(const QPoint &at)
{
    SetPermission();
    pmsmmoSql->popup(smmoSql->mapToGlobal(at));
}

// Sees the events of the editor and its viewport before they do. Returning true ends the handling
// here; whatever is not claimed goes on to the base class and then to the editor.
bool TfraSql::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == smmoSql->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Drag enter and drag move events both derive from QDropEvent, so one cast serves
            // both. Drags without URLs, such as dragged text, are left to the editor.
            auto *e = static_cast<QDropEvent *>(event);
            if (e->mimeData()->hasUrls()) {
                e->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto *e = static_cast<QDropEvent *>(event);
            if (e->mimeData()->hasUrls()) {
                // URLs that are not local files are skipped. A drop holding nothing else is still
                // taken, and DropFiles then gets an empty list.
                QStringList files;
                for (const QUrl &u : e->mimeData()->urls())
                    if (u.isLocalFile())
                        files << u.toLocalFile();
                e->acceptProposedAction();
                DropFiles(files);
                return true;
            }
        }
    }
    if ((watched == smmoSql || watched == smmoSql->viewport()) && event->type() == QEvent::ShortcutOverride) {
        // The frame's keys (Strg+L, ...) win over the editor's own commands on the same keys.
        auto *k = static_cast<QKeyEvent *>(event);
        const QKeySequence pressed(k->keyCombination());
        for (const QList<QAction *> &list : {actions(), smmoSql->actions()})
            for (QAction *a : list)
                if (a->isEnabled() && a->shortcuts().contains(pressed)) {
                    // Qt asks with ShortcutOverride whether the focused widget wants the key for
                    // itself. Leaving the event ignored and keeping it from the editor answers no,
                    // so the action's shortcut fires. Disabled actions do not match, which leaves
                    // their keys to the editor.
                    event->ignore();
                    return true;
                }
    }
    if ((watched == smmoSql || watched == smmoSql->viewport()) && event->type() == QEvent::KeyPress) {
        auto *k = static_cast<QKeyEvent *>(event);
        // Shift+Space is swallowed only if a template was inserted; otherwise the key goes on to
        // the editor as usual.
        if (k->key() == Qt::Key_Space && k->modifiers() == Qt::ShiftModifier && ExpandTemplate())
            return true;
    }
    if (watched == smmoSql && event->type() == QEvent::FocusIn) {
        // The caret stands at the start of an empty line's text when the editor gets the focus.
        int line = 0, index = 0;
        smmoSql->getCursorPosition(&line, &index);
        if (smmoSql->text(line).trimmed().isEmpty() && !smmoSql->hasSelectedText())
            smmoSql->setCursorPosition(line, 0);
        // A delay of zero puts SetPermission behind the event being handled, so it runs once the
        // focus change is complete. With the frame as context the call is dropped if the frame is
        // destroyed first.
        QTimer::singleShot(0, this, [this] { SetPermission(); });
    }
    return QWidget::eventFilter(watched, event);
}

void TfraSql::EditorCharAdded()
{
    // Runs after each typed character and only starts the timer; the proposal itself is built in
    // the timeout handler, which applies the same three character minimum. Nothing is proposed
    // without settings or with CodeInside off.
    if (!GlobalSettings() || !GlobalSettings()->CodeInside)
        return;
    int line = 0, index = 0;
    smmoSql->getCursorPosition(&line, &index);
    const QString text = smmoSql->text(line);
    if (index <= 0 || index > text.size())
        return;
    if (smmoSql->wordAtLineIndex(line, index).size() > 2)
        m_completionTimer->start();
}

void TfraSql::EditorStatusChange()
{
    // Text changes that arrive before the frame is initialised are ignored.
    if (!m_initialised)
        return;
    // Any change of the text stops a pending completion proposal.
    if (m_completionTimer && m_completionTimer->isActive() && !smmoSql->isListActive())
        m_completionTimer->stop();
    // Only switches the action on, never off. Because the next test reads the new state, the same
    // edit that enables the action also discards the old cut.
    if (!actAnalyse->isEnabled())
        actAnalyse->setEnabled(m_isScript && m_debugger && smmoSql->isModified() &&
                               (m_debugger->CanRun() || m_debugger->CanStep()));
    // An edited script is cut anew before it runs.
    if (actAnalyse->isEnabled() && m_debugger && m_debugger->GetScriptCount() > 0) {
        // The cut statements describe the text before the edit, so they are dropped and the gutter
        // is painted again without them. The count test skips this work while there is nothing to
        // drop.
        m_debugger->Clear();
        PaintGutterGlyphs();
    }
    SetPermission();
}

// ---------------------------------------------------------------- history

void TfraSql::CheckHistory(const std::string &text)
{
    // Position becomes the index after the place where the text was found or added. With A, B in
    // the history, a new C gives A, B, C and position 3. Recording A after that swaps it with C,
    // giving C, B, A and position 1.
    int position = 0;
    const auto it = std::find(m_history.begin(), m_history.end(), text);
    if (it == m_history.end()) {
        // A full history loses its first entry to make room. HistoryMax must be at least 1, as
        // there has to be an entry to erase.
        if (static_cast<int>(m_history.size()) >= HistoryMax)
            m_history.erase(m_history.begin());
        m_history.push_back(text);
        position = static_cast<int>(m_history.size());
    } else {
        // The two swap places; the entries between stay where they are.
        const auto i = static_cast<int>(it - m_history.begin());
        std::iter_swap(it, m_history.end() - 1);
        position = i + 1;
    }
    SetPermission();
    // Both calls below can emit valueChanged, so the flag covers the two. The maximum has to come
    // first: setValue would otherwise be cut back to the old limit, and a newly added entry's
    // position could not be reached.
    m_settingUd = true;
    udSql->setMaximum(static_cast<int>(m_history.size()));
    udSql->setValue(position);
    m_settingUd = false;
}

// Stores the whole editor text, not the selection. An empty editor leaves the history as it is.
void TfraSql::RecordHistory()
{
    const std::string t = smmoSql->text().toStdString();
    if (!t.empty())
        CheckHistory(t);
}

void TfraSql::udSqlClick(int position)
{
    Debug(QStringLiteral("udSqlClick"));
    // The text on screen is about to be overwritten, so it is added to the history first unless an
    // equal entry exists. Edits made while browsing are kept this way.
    const std::string current = smmoSql->text().toStdString();
    if (std::find(m_history.begin(), m_history.end(), current) == m_history.end()) {
        if (static_cast<int>(m_history.size()) >= HistoryMax)
            m_history.erase(m_history.begin());
        m_history.push_back(current);
    }
    DropPendingMarks();
    // With three entries, positions 0 to 2 load a text and position 3 empties the editor.
    if (position >= 0 && position < static_cast<int>(m_history.size()))
        smmoSql->setText(QString::fromStdString(m_history[static_cast<std::size_t>(position)]));
    else
        smmoSql->clear();
    SetIsScript(false);
    SetPermission();
}

// ---------------------------------------------------------------- files

QString TfraSql::ChooseSqlFile()
{
    // AskSqlFile, when set, replaces the file dialog. An empty result means that nothing was
    // chosen, and the callers then leave everything unchanged.
    return AskSqlFile ? AskSqlFile()
                      : QFileDialog::getOpenFileName(this, Txt(5098, "SQL-Skript laden"), QString(),
                                                     UiText(69331));
}

void TfraSql::ReportUnreadable(const QString &file, const QString &why)
{
    QString text = Txt(5098, "SQL-Skript laden") + QStringLiteral(": ") + file;
    if (!why.isEmpty())
        text += QLatin1Char('\n') + why;
    Prompter().MessageDlg(this, text, TMsgDlgType::mtError, mbOK, mbOK);
}

void TfraSql::actLoadFromFileExecute()
{
    const QString file = ChooseSqlFile();
    if (file.isEmpty())
        return;
    // The file is read into locals first. Editor text, ScriptFormat and ScriptFile change together
    // and only after a successful read, so they keep describing the same file.
    QString text, error;
    TScriptFormat format;
    if (!ReadScriptFile(file, text, format, error, m_debugger->ScriptParser())) {
        // The editor keeps its text.
        ReportUnreadable(file, error);
        return;
    }
    DropPendingMarks();
    smmoSql->setText(text);
    ScriptFormat = format;
    ScriptFile = file;
    SetIsScript(false);
    SetPermission();
}

void TfraSql::actScrLoadFromFileExecute()
{
    const QString file = ChooseSqlFile();
    if (!file.isEmpty())
        LoadScript(file);
}

namespace {

// What setText does, from the UTF-8 bytes the editor keeps: a large script is
// not made UTF-16 and back on its way in.
void SetEditorBytes(QsciScintilla &editor, const QByteArray &utf8)
{
    // Scintilla refuses changes to a read-only document, so the lock is lifted for the exchange
    // and put back afterwards.
    const bool readOnly = editor.isReadOnly();
    if (readOnly)
        editor.setReadOnly(false);
    // SCI_SETTEXT takes a zero-terminated string, so the text ends at the first zero byte.
    // Emptying the undo buffer afterwards keeps undo from bringing back the previous text.
    editor.SendScintilla(QsciScintillaBase::SCI_SETTEXT, utf8.constData());
    editor.SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    if (readOnly)
        editor.setReadOnly(true);
}

} // namespace

bool TfraSql::LoadScript(const QString &file)
{
    Debug(QStringLiteral("LoadScript"));
    QByteArray text;
    QString error;
    TScriptFormat format;
    if (!ReadScriptBytes(file, text, format, error, m_debugger->ScriptParser())) {
        ReportUnreadable(file, error);
        return false;
    }
    // The old text goes into the history only once the new file has been read, and before the
    // editor is overwritten. A running script is stopped next, while its own text is still in
    // place.
    RecordHistory();
    if (ScriptBusy())
        ScriptStop();
    // An error still on its way belongs to the text before.
    DropPendingMarks();
    // Replacing the text emits textChanged, so EditorStatusChange runs inside this call, still
    // under the old script state. The new state is therefore set afterwards.
    SetEditorBytes(*smmoSql, text);
    // The editor holds the script now; the cutting reads its bytes.
    QByteArray().swap(text);
    ScriptFormat = format;
    ScriptFile = file;
    smmoSql->setModified(false);
    SetIsScript(true);
    // EditorStatusChange enables the action only for modified text, and a script just loaded
    // counts as unmodified, so it is enabled here.
    actAnalyse->setEnabled(true);
    ParseScript();
    SetPermission();
    return true;
}

// Adds the files to the editor text in the given order and replaces nothing. An unreadable file
// leaves a line in the messages instead of opening a dialog, and the remaining files are still
// read.
void TfraSql::DropFiles(const QStringList &files)
{
    for (const QString &file : files) {
        QString text, error;
        TScriptFormat format;
        if (!ReadScriptFile(file, text, format, error, m_debugger->ScriptParser())) {
            AddMessage(file + QStringLiteral(": ") + Txt(5098, "SQL-Skript laden") +
                       (error.isEmpty() ? QString() : QStringLiteral(": ") + error));
            continue;
        }
        // Appended as lines: the editor's last line is ended first.
        const QString current = smmoSql->text();
        // The editor text is fetched anew for every file, since the file before may have ended
        // without a line break. "select 1" followed by a file with "select 2" becomes two lines.
        QString add = text;
        if (!current.isEmpty() && !current.endsWith(QLatin1Char('\n')))
            add.prepend(QLatin1Char('\n'));
        smmoSql->append(add);
    }
    SetPermission();
}

// ---------------------------------------------------------------- undo, bookmarks

bool TfraSql::CanUndo() const
{
    return smmoSql->isUndoAvailable();
}

bool TfraSql::CanRedo() const
{
    return smmoSql->isRedoAvailable();
}

// Returns the line counted from 1, or -1 for a bookmark that is not set or a number outside 0 to
// 9.
int TfraSql::BookmarkLine(int n) const
{
    if (n < 0 || n > 9)
        return -1;
    // The search takes a bit mask of markers, not a marker number. Bookmark 3 is marker 8, mask
    // 256; found on line index 11 it is reported as 12.
    const int line = smmoSql->markerFindNext(0, 1u << (kBookmarkMarker + n));
    return line < 0 ? -1 : line + 1;
}

void TfraSql::ToggleBookmark(int n)
{
    if (n < 0 || n > 9)
        return;
    int line = 0, index = 0;
    smmoSql->getCursorPosition(&line, &index);
    // Has to be read before the marker is deleted, or the old place would be lost. It counts from
    // 1 and the caret line from 0: with the caret on index 4, a result of 5 only removes the
    // bookmark, while 9 or -1 sets it on the caret line.
    const int at = BookmarkLine(n);
    // One place per bookmark: set again on its own line it goes away, elsewhere it moves.
    smmoSql->markerDeleteAll(kBookmarkMarker + n);
    if (at != line + 1)
        smmoSql->markerAdd(line, kBookmarkMarker + n);
}

void TfraSql::GotoBookmark(int n)
{
    const int line = BookmarkLine(n);
    if (line < 1)
        return;
    // BookmarkLine counts from 1, the editor from 0.
    smmoSql->setCursorPosition(line - 1, 0);
    smmoSql->ensureLineVisible(line - 1);
}

// ---------------------------------------------------------------- search and replace

void TfraSql::DoFind(const QString &text, int word)
{
    TSettingsDefinition *s = GlobalSettings();
    if (!s)
        return;
    // Remembered for actSearchNextExecute, which has no dialog to ask and passes this choice on
    // when it repeats the search.
    m_lastSearchRegExp = (word & so::RegExp) != 0;
    EditorDoFind(*smmoSql, *s, text, word);
}

void TfraSql::DoReplace(const QString &text, int word, const QString &replacement)
{
    TSettingsDefinition *s = GlobalSettings();
    if (!s)
        return;
    m_lastSearchRegExp = (word & so::RegExp) != 0;
    EditorDoReplace(*smmoSql, *s, text, word, replacement, ConfirmReplaceDialog(this));
}

void TfraSql::actSearchFindExecute(bool replace)
{
    TSettingsDefinition *s = GlobalSettings();
    if (!s)
        return;
    // The dialog is deleted when the method returns. Its two callbacks lead back to DoFind and
    // DoReplace, so searches started from it also update m_lastSearchRegExp.
    std::unique_ptr<TfrmSearchReplace> d(vntCreateForm<TfrmSearchReplace>(this, *s));
    d->OnFind = [this](TfrmSearchReplace &, const QString &text, int w) { DoFind(text, w); };
    d->OnReplace = [this](TfrmSearchReplace &, const QString &text, int w, const QString &r) { DoReplace(text, w, r); };
    int w = SearchWordFromSettings(*s, replace);
    if (!smmoSql->hasSelectedText())
        w |= so::NoSelection;
    d->SetOptions(w);
    QString proposal;
    // A selection within one line is proposed as the search text. One that spans lines is not, and
    // the word at the caret is proposed instead, which may be empty.
    if (smmoSql->hasSelectedText() && !smmoSql->selectedText().contains(QLatin1Char('\n'))) {
        proposal = smmoSql->selectedText();
    } else {
        int line = 0, index = 0;
        smmoSql->getCursorPosition(&line, &index);
        proposal = smmoSql->wordAtLineIndex(line, index);
    }
    if (replace)
        d->Replace(proposal);
    else
        d->Find(proposal);
    SetPermission();
}

void TfraSql::actSearchNextExecute()
{
    // Before any search there is nothing to repeat.
    if (TSettingsDefinition *s = GlobalSettings())
        EditorFindNext(*smmoSql, *s, m_lastSearchRegExp ? so::RegExp : 0, ConfirmReplaceDialog(this));
    SetPermission();
}

// ---------------------------------------------------------------- word list

bool TfraSql::ExpandTemplate()
{
    // Every false result lets eventFilter pass the key on, so Shift+Space still reaches the editor
    // when no template applies.
    if (m_autoComplete.isEmpty() || smmoSql->isReadOnly())
        return false;
    int line = 0, index = 0;
    smmoSql->getCursorPosition(&line, &index);
    const QString before = smmoSql->text(line).left(index);
    // Walks back from the caret over letters, digits and underscores. In "  x = sel" with the
    // caret at 9, start ends at 6 and the word is "sel". Text to the right of the caret is not
    // looked at.
    qsizetype start = before.size();
    while (start > 0 && (before[start - 1].isLetterOrNumber() || before[start - 1] == QLatin1Char('_')))
        --start;
    const QString word = before.mid(start);
    if (word.isEmpty())
        return false;
    // A template is a "[name|description]" line followed by its text; "|" marks the caret.
    QStringList body;
    bool inTemplate = false;
    for (const QString &l : m_autoComplete) {
        if (l.startsWith(QLatin1Char('['))) {
            if (inTemplate)
                break;
            // Cuts the name at the first "|" or, without a description, at "]": "[sel|Select]" and
            // "[sel]" both give "sel". Case does not matter, and the first match wins because the
            // next header line ends the loop.
            const QString name = l.mid(1).section(QLatin1Char('|'), 0, 0).section(QLatin1Char(']'), 0, 0).trimmed();
            inTemplate = name.compare(word, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (inTemplate)
            body << l;
    }
    // Still true when the matching template was the last in the list, since no further header
    // resets it.
    if (!inTemplate)
        return false;
    QString text = body.join(QLatin1Char('\n'));
    // Drops the blank lines that separate a template from the next header.
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // Only the first "|" marks the caret; later ones stay in the text.
    const qsizetype caret = text.indexOf(QLatin1Char('|'));
    if (caret >= 0)
        text.remove(caret, 1);
    smmoSql->setSelection(line, static_cast<int>(start), line, index);
    smmoSql->replaceSelectedText(text);
    // Scintilla positions count bytes, so the parts are measured in UTF-8. For a line starting at
    // byte 100, "ä " before the word (3 bytes) and the template "select | from" (caret at 7), the
    // caret goes to 110. Without a mark it goes to the end of the inserted text.
    const long at = smmoSql->SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, line) +
                    before.left(start).toUtf8().size() + (caret >= 0 ? text.left(caret).toUtf8().size() : text.toUtf8().size());
    smmoSql->SendScintilla(QsciScintilla::SCI_GOTOPOS, at);
    return true;
}

void TfraSql::LoadAutoCompleteList()
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    // The list lies beside the program and is named after it: /opt/app/tool.exe reads
    // /opt/app/tool_AC.vnt.
    QFile f(exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral("_AC.vnt"));
    // Cleared before the file is opened, so a failed load leaves no entries from an earlier one.
    m_autoComplete.clear();
    if (!f.open(QIODevice::ReadOnly))
        return; // no list: the auto-completion stays empty
    const QString text = QString::fromUtf8(f.readAll());
    m_autoComplete = text.split(QLatin1Char('\n'));
    // Lines from a file with CR LF endings would otherwise carry the CR into the inserted template
    // text.
    for (QString &l : m_autoComplete)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
}

} // namespace vnt
