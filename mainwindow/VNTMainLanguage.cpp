// The main window's texts: the language switch, the caption, the status bar,
// the editor tab captions and the message log.
#include "mainwindow/VNTMainForm.h"

#include "core/VNTDef.h"
#include "core/VNTHandOver.h"
#include "core/VNTObjFactory.h"
#include "core/VNTObject.h"
#include "core/VNTQtText.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/interfaces/IVNTNotifyObject.h"
#include "mainwindow/VNTEditorTabs.h"
#include "mainwindow/VNTFtpTab.h"
#include "mainwindow/VNTServerDefs.h"
#include "mainwindow/VNTTexts.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTFormatSettings.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTTermPage.h"

#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>
#include <QTreeView>

#include <functional>

namespace vnt {

namespace {

// The receiver the language service holds; after a language was loaded the
// window re-reads its texts in its own thread.
class TMainLanguageNotify : public TVNTObject, public IVNTNotifyObject {
public:
    // Set in MakeLanguageNotify and cleared in DropLanguageNotify; as a QPointer it also turns
    // null by itself when the window is destroyed, and Notify then does nothing.
    QPointer<TfrmMain> Window;

    std::string GetObjName() override { return "TfrmMain"; }
    // Reacts to the language service's "after" phase and ignores other interfaces and phases. In
    // the window's thread the texts are re-read at once; from another thread the call is posted.
    // The posted call carries its own QPointer copy, so a window destroyed before delivery is
    // noticed there too.
    void Notify(const Guid &iid, std::uint8_t phase) override
    {
        if (iid != IVNTLanguage::IID || phase != PhaseAfter || !Window)
            return;
        if (QThread::currentThread() == Window->thread())
            Window->InitLanguage();
        else
            PostQueued(Window.data(), [w = Window] {
                if (w)
                    w->InitLanguage();
            });
    }

protected:
    // Answers for IVNTNotifyObject before asking the base class; DropLanguageNotify's query for
    // that interface relies on it.
    void *GetInterface(const Guid &iid) override
    {
        if (auto p = vntAnswer<IVNTNotifyObject>(this, iid))
            return p;
        return TVNTObject::GetInterface(iid);
    }
};

// Folder captions by kind.
int FolderCaptionId(std::uint32_t kind)
{
    // The entry found may belong to a kind that is not itself the folder's, hence the second
    // comparison. The 0 returned otherwise is what InitLanguage takes as "not a folder".
    if (const TFolderKind *f = FolderOfKind(kind); f && f->FolderKind == kind)
        return f->CaptionId;
    return 0;
}

} // namespace

// The property page's tabs and the terminal's host label: set when the page is
// built as on every language change, so the window reads the same before and after.
void ApplyPropertyPageTexts(TfrmMain &w)
{
    // The first two property tabs have fixed places, while the FTP and terminal tabs are looked up
    // by widget. A page that is not in the tab widget gives index -1, which Qt ignores.
    w.pcSql->setTabText(0, MwTxt(5079));
    w.pcProperties->setTabText(0, MwTxt(4206));
    w.pcProperties->setTabText(1, MwTxt(4276));
    w.pcProperties->setTabText(w.pcProperties->indexOf(w.tsFtp), MwTxt(4224));
    w.pcProperties->setTabText(w.pcProperties->indexOf(w.tsTerm), MwTxt(5118));
    if (w.TermPage)
        w.TermPage->lblHost->setText(MwTxt(3119));
}

// The caller keeps the returned reference and gives it back to DropLanguageNotify. Without a
// language service the receiver is still made, just not registered.
Ref<IUnknown> MakeLanguageNotify(TfrmMain *window)
{
    Ref<TMainLanguageNotify> n = TVNTObject::Create<TMainLanguageNotify>();
    n->Window = window;
    if (Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false))
        lang->RegisterNotifyObject(n.get());
    return Ref<IUnknown>(n.get());
}

// Expects the reference MakeLanguageNotify returned, since the cast below relies on that class.
// The window is detached before unregistering, so a notification arriving in between finds no
// window. The reference ends up null, which makes a second call harmless.
void DropLanguageNotify(Ref<IUnknown> &notify)
{
    if (!notify)
        return;
    if (Ref<IVNTNotifyObject> n = notify.query<IVNTNotifyObject>()) {
        static_cast<TMainLanguageNotify *>(n.get())->Window = nullptr;
        if (Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false))
            lang->UnRegisterNotifyObject(n.get());
    }
    notify = nullptr;
}

// An empty text clears the first panel and leaves the log as it is, because AddMessage drops empty
// texts.
void TfrmMain::ShowStatus(const QString &text)
{
    sbPanel[0]->setText(text);
    AddMessage(text);
}

// The message is logged before the dialog opens, so the log already holds it while the dialog
// waits for its answer.
void TfrmMain::ShowFailure(const QString &text)
{
    sbPanel[0]->clear();
    AddMessage(text);
    Prompter().MessageDlg(this, text, TMsgDlgType::mtError, mbOK, mbOK);
}

void TfrmMain::AddMessage(const QString &text)
{
    if (text.isEmpty())
        return;
    // Painting is held back while text is added and old lines are removed, and is switched on
    // again below under the same condition.
    const bool shown = mmoMessages->isVisible();
    if (shown)
        mmoMessages->setUpdatesEnabled(false);
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // appendPlainText starts a new paragraph itself, so a final line break would leave a blank
    // line. One break is cut: "a\r\n" is logged as "a", while "a\n\n" keeps one blank line.
    if (lines.endsWith(QLatin1Char('\n')))
        lines.chop(1);
    mmoMessages->appendPlainText(lines);
    QTextDocument *doc = mmoMessages->document();
    // Drops the oldest lines with their breaks. With three blocks too many, the selection runs
    // from the start of the first to the start of the fourth, and exactly MaxMessageLines remain.
    if (doc->blockCount() > MaxMessageLines) {
        QTextCursor c(doc);
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, doc->blockCount() - MaxMessageLines);
        c.removeSelectedText();
    }
    // The caret goes to the start of the last line, not its end, so a long message does not scroll
    // the log sideways.
    QTextCursor caret(doc->lastBlock());
    caret.movePosition(QTextCursor::StartOfBlock);
    mmoMessages->setTextCursor(caret);
    if (shown) {
        mmoMessages->setUpdatesEnabled(true);
        mmoMessages->ensureCursorVisible();
    }
}

void TfrmMain::actMessageExecute()
{
    const bool on = !actMessage->isChecked();
    actMessage->setChecked(on);
    if (TSettingsDefinition *s = Settings())
        s->ShowMessages = on;
    mmoMessages->setVisible(on);
    // AddMessage does not scroll a hidden log, so the newest line is brought into view here.
    if (on) {
        mmoMessages->setMinimumHeight(75);
        mmoMessages->ensureCursorVisible();
    }
}

void TfrmMain::UpdateCaption()
{
    setWindowTitle(MwTxt(1));
}

void TfrmMain::UpdateStatusbar()
{
    if (Ref<IVNTConnection> conn = CurConnection(); conn && conn->GetConnected())
        sbPanel[3]->setText(conn->GetAutocommit() ? QStringLiteral("1") : QStringLiteral("0"));
    // Asks about visibility relative to this window, so the answer does not depend on the window
    // itself being on screen.
    if (!pcSql->isVisibleTo(this)) {
        sbPanel[2]->clear();
        sbPanel[4]->clear();
        return;
    }
    TfraSql *f = EditorTabs->FraByIndex(pcSql->currentIndex());
    if (!f) {
        sbPanel[4]->clear();
        return;
    }
    // Indexed by isolation level, and the ids are not in ascending order: level 2 shows text 4186,
    // level 3 text 4185. The range check below keeps other levels from reading outside the table.
    static const int kIsoTexts[] = {4183, 4184, 4186, 4185};
    if (f->IsoLevel() >= 0 && f->IsoLevel() <= 3)
        sbPanel[2]->setText(MwTxt(kIsoTexts[f->IsoLevel()]));
    sbPanel[4]->setText(f->TransactionOpen() ? QStringLiteral("0") : QStringLiteral("1"));
}

// Fills the session panel for any page, then rebuilds the caption of an editor tab. Page 0 holds
// the properties and keeps its caption.
void TfrmMain::SetPCCaption()
{
    const int page = pcSql->currentIndex();
    TfraSql *f = EditorTabs->FraByIndex(page);
    // An editor tab names the server and database its statements go to: its own,
    // which is the tree's only once the tab was brought to it.
    TServerDefinitionV1 *def = page >= 1 && f && f->Definition() ? f->Definition() : CurDefinition();
    Ref<IVNTConnection> conn = def ? def->Connection().query<IVNTConnection>() : Ref<IVNTConnection>();
    QString panel = MwTxt(4259);
    // A connection exists only if def does, so def can be used in here without another test.
    if (conn && conn->GetConnected()) {
        std::string session;
        conn->GetSessionID(session);
        std::string login;
        if (Ref<IVNTDefinition> d = conn->GetDefinition())
            login = GetDefinitionSecret(d.get(), "LOGIN");
        panel = Q(def->CurDB) + QStringLiteral(" (") + Q(login) + QStringLiteral(") ") + MwTxt(4219) +
                QStringLiteral(": ") + Q(session);
    }
    sbPanel[1]->setText(panel);
    if (page < 1 || !f)
        return;
    // Keeps just the start of the present caption, so repeated calls do not pile up suffixes. If
    // text 4191 had 3 characters, the first 5 would stay.
    QString caption = pcSql->tabText(page).left(MwTxt(4191).size() + 2);
    // A locked frame shows the bare start. Otherwise, with database "stores" on host "db1", an
    // editor gets "<stores:db1> - stores", and a script gets text 4192 in place of the pair.
    if (def && !f->Locked()) {
        if (f->IsScript())
            caption += QStringLiteral(" <") + MwTxt(4192) + QStringLiteral(">");
        else
            caption += QStringLiteral("<") + Q(def->CurDB) + QStringLiteral(":") + Q(def->GetAsString("HOSTNAME")) +
                       QStringLiteral(">");
        if (!def->CurDB.empty())
            caption += QStringLiteral(" - ") + Q(def->CurDB);
    }
    pcSql->setTabText(page, caption + QStringLiteral("     "));
}

// Must run in the window's thread, which Notify sees to. Tab captions are rebuilt near the end,
// after the editor tabs were renumbered and re-read their texts, because SetPCCaption builds on
// the text a tab has by then.
void TfrmMain::InitLanguage()
{
    // Numbers and dates as the chosen language writes them, not as the machine's locale does.
    FollowLanguageFormats();
    UpdateCaption();
    // The tree's texts. Records and children not made yet take the language when
    // they are made, their lines when they are shown.
    const auto made = [](TVNTTreeNode *n) {
        return dynamic_cast<TNodeInfo *>(static_cast<TVNTQtTreeNode *>(n)->MadeData());
    };
    const auto kidsMade = [](TVNTTreeNode *n) { return static_cast<TVNTQtTreeNode *>(n)->ChildrenMade(); };
    // Renames the root and the folders, parents first. The lock is taken per record and released
    // before the children are visited, so the loader thread is not kept waiting for the whole
    // tree.
    std::function<void(TVNTTreeNode *)> walk = [&](TVNTTreeNode *n) {
        if (TNodeInfo *rec = made(n)) {
            std::lock_guard<std::recursive_mutex> l(m_lock);
            if (rec->Kind == nkRoot) {
                rec->ObjName = MwTxt(4024).toStdString();
                rec->SetCaption(rec->ObjName);
            } else if (const int id = FolderCaptionId(rec->Kind)) {
                rec->ObjName = MwTxt(id).toStdString();
                rec->SetCaption(rec->ObjName);
            }
        }
        // ChildrenMade is tested ahead of ChildCount, so a node whose children are not made is
        // passed over without counting them.
        for (int i = 0; kidsMade(n) && i < n->ChildCount(); ++i)
            walk(n->Child(i));
    };
    if (TVNTTreeNode *root = RootNode()) {
        walk(root);
        Model->RepaintNode(root);
        // Rebuilds the lines of servers, databases and objects without forcing a load. An object
        // that is not selected falls back to its basic lines with PropsQueued cleared, so
        // ActivateNode starts its load again when it is next selected.
        std::function<void(TVNTTreeNode *)> props = [&](TVNTTreeNode *n) {
            if (TNodeInfo *rec = made(n); rec && rec->Kind != nkRoot && !FolderCaptionId(rec->Kind))
                InitNodeProperties(*rec, false);
            for (int i = 0; kidsMade(n) && i < n->ChildCount(); ++i)
                props(n->Child(i));
        };
        props(root);
        InitNodeProperties(*NodeInfo(root), false);
    }
    vstServer->viewport()->update();
    // RefreshObi returns early when no node has the focus; resetting here empties the inspector's
    // identifier in that case too.
    Obi->SetIdentifier(-1);
    RefreshObi();
    EditorTabs->Renumber();
    ApplyActionTexts();
    for (int i = 1; i < pcSql->count(); ++i)
        if (TfraSql *f = EditorTabs->FraByIndex(i))
            f->InitLanguage();
    ApplyPropertyPageTexts(*this);
    if (FtpTab)
        FtpTab->InitLanguage();
    if (TermPage)
        TermPage->InitLanguage();
    InitHelp();
    // The dependency lists are emptied, not translated; ActivateNode refreshes them when a node is
    // activated with that tab on top.
    if (lbDependLeft) {
        lbDependLeft->clear();
        lbDependRight->clear();
    }
    UpdateStatusbar();
    SetPCCaption();
    SetPermission();
    emit LanguageChanged();
}

} // namespace vnt
