// The user management window's account actions and its change script: adding
// and dropping accounts, the script of the changed rights, applying it and the
// password change.
#include "tools/VNTUserAdmin.h"
#include "tools/VNTUserAdminNodes.h"

#include "core/VNTQtText.h"
#include "core/VNTRedact.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTUserRights.h"
#include "mainwindow/VNTInputQuery.h"
#include "ui/Script.h"
#include "ui/VNTObiErrors.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cctype>
#include <set>

namespace vnt {

namespace {

using useradmin::AccountInfo;
using useradmin::kObjectRole;
using useradmin::NewInfo;
using useradmin::TAccountInfo;

// The change groups of the script, in the order they are written.
struct TScriptGroup {
    std::uint16_t bits;
    const char *kind; // the page whose check list goes to the engine; null: the login data
};
constexpr TScriptGroup kScriptGroups[] = {
    {ucLogin | ucDelete, nullptr},  {ucGlobal, kind::Global},       {ucColumn, kind::Feld},
    {ucTable, kind::Tabelle},       {ucSynonym, kind::Synonym},     {ucView, kind::View},
    {ucFunction, kind::FuncProc},   {ucProcedure, kind::ProcProc},  {ucType, kind::DBType},
    {ucLanguage, kind::Language},   {ucSequence, kind::Sequence},   {ucDatabase, kind::DBSchema},
    {ucEvent, kind::DBEvent},
};

// Answers of a revoke of a grant that does not exist: the next statement runs.
bool Tolerated(int code) { return code == 0 || code == 1141 || code == 1147 || code == 1403; }

// The engine's guard for the run of a user script (no statement makes an account),
// taken off however the run ends.
class TUserScriptScope {
public:
    explicit TUserScriptScope(Ref<IVNTUserRights> rights) : m_rights(std::move(rights))
    {
        m_rc = m_rights ? m_rights->BeginUserScript(m_span) : 0;
    }
    TUserScriptScope(const TUserScriptScope &) = delete;
    TUserScriptScope &operator=(const TUserScriptScope &) = delete;
    int rc() const { return m_rc; }

private:
    Ref<IVNTUserRights> m_rights;
    // Goes before the rights it came from.
    std::unique_ptr<TVNTSessionSpan> m_span;
    int m_rc = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// Accounts

void TfrmBenutzerverwaltung::actAddUserExecute()
{
    if (!actAddUser->isEnabled() || !RootNode())
        return;
    TVNTTreeNode *node = addAccountNode(addAccount(std::string(), std::string()), "N");
    ExpandNode(RootNode());
    if (FocusNode(node)) {
        Obi->setFocus();
        Obi->FocusFirstEditField();
    }
}

void TfrmBenutzerverwaltung::actAddHostExecute()
{
    if (!actAddHost->isEnabled())
        return;
    Ref<IVNTConnectionMeta> m = meta();
    QString host;
    if (!m || !InputQuery(this, LocTxt(6042), LocTxt(6043), host))
        return;
    std::string account;
    if (const int rc = m->CopyUser(CurAccount(), Std(host), account); rc != 0) {
        // The first failure, with what was undone: never a silent window.
        std::string error;
        FConn->GetErrorText(error);
        if (TrimEx(error).empty())
            FConn->GetCmdInfo(error);
        error = TrimEx(error);
        if (error.empty())
            error = "Fehler " + std::to_string(rc);
        AddMessage(LocTxt(61301).arg(Q(error)));
        if (!actShowMessage->isChecked()) {
            actShowMessage->setChecked(true);
            actShowMessageExecute();
        }
        return;
    }
    // The copy's caption as the server lists it.
    std::string caption = Std(host);
    if (Ref<IVNTUserRights> rights = userRights()) {
        TStringList captions, keys;
        rights->ListAccounts(std::string(), captions, keys);
        for (int i = 0; i < keys.Count() && i < captions.Count(); ++i)
            if (keys[i] == account)
                caption = captions[i];
    }
    TVNTTreeNode *node = addAccountNode(addAccount(caption, account), "I");
    if (FocusNode(node)) {
        Obi->setFocus();
        Obi->FocusFirstEditField();
    }
}

void TfrmBenutzerverwaltung::actDelUserExecute()
{
    TVNTTreeNode *node = FocusedNode();
    TCustomNodeInfo *info = NodeInfo(node);
    if (!actDelUser->isEnabled() || !info || Level(node) != 1)
        return;
    info->SetSTATUS("W");
    info->SetImage(21);
    SetUserChangeState(FUserChangeState | ucDelete);
}

// ---------------------------------------------------------------------------
// Changes and the script

void TfrmBenutzerverwaltung::SetUserChangeState(std::uint16_t state)
{
    if (state == FUserChangeState)
        return;
    // A change belongs to the node it was made on, the one shown.
    if (state && !m_changed)
        m_changed = m_current ? m_current : FocusedNode();
    FUserChangeState = state;
    SetModified(state != 0 || !FScript.empty());
}

void TfrmBenutzerverwaltung::SetModified(bool value)
{
    if (value == FModified)
        return;
    FModified = value;
    for (QAction *a : {actUebernehmen, actSQL})
        a->setEnabled(value);
    btnUebernehmen->setEnabled(value);
    btnSQL->setEnabled(value);
}

void TfrmBenutzerverwaltung::rightClicked(TRightPage &p) { SetUserChangeState(FUserChangeState | p.changeBit); }

void TfrmBenutzerverwaltung::CreateScript()
{
    FScript.clear();
    m_scriptRefused.clear();
    Ref<IVNTConnectionMeta> m = meta();
    if (!m)
        return;
    // Written for the node the change was made on, wherever the focus is now.
    TVNTTreeNode *changed = changedNode();
    const std::string account = AccountKey(pathNode(1, changed));
    TAccountInfo *accountInfo = AccountInfo(pathNode(1, changed));
    const int level = Level(changed);
    // The engines read the check list either as lines (from the fifth on, tag bit 1
    // ticked, bit 2 enabled) or as the children of a node (caption, the granted
    // flags as id, Mode 1 ticked); both are handed over.
    for (const TScriptGroup &g : kScriptGroups) {
        const std::uint16_t bits = FUserChangeState & g.bits;
        if (!bits)
            continue;
        TVNTTreeModel scratch;
        const int userAt = accountInfo ? accountInfo->ListIndex : -1;
        // The class the server holds now, not the one read when the window opened: a class
        // change revokes that one (another session may have changed it meanwhile).
        if (!g.kind && userAt >= 0 && userAt < FUserList.Count())
            FUserList.PutObject(userAt, m->UserDBRight(accountInfo->Key));
        const int userClass =
            userAt >= 0 && userAt < FUserList.Count() ? static_cast<int>(FUserList.Objects(userAt)) : 0;
        TVNTTreeNode *first = scratch.AddNode(nullptr, "rights", NewInfo("rights", 0, userClass, std::string()));
        TVNTTreeNode *users = scratch.AddNode(nullptr, "users", NewInfo("users", 0, 0, std::string()));
        for (int i = 0; i < FUserKeys.Count() && i < FUserList.Count(); ++i)
            scratch.AddNode(users, FUserKeys[i],
                            NewInfo(FUserKeys[i], 0, static_cast<int>(FUserList.Objects(i)), std::string()));
        TStringList lines;
        lines.Add(account);
        IVNTDetailData *record = nullptr;
        if (!g.kind) {
            record = FDataObject.get();
        } else {
            AddPageLines(g.kind, changed, level, lines, scratch, first);
        }
        if (const int rc = m->CreateDetailScript(kind::User, first, users, nullptr, lines, bits, record); rc != 0) {
            // A change the engine refuses to write says why; it is not applied without it.
            std::string why;
            if (rc == rc::ChangeNotPossible)
                FConn->GetErrorText(why);
            if (!TrimEx(why).empty())
                m_scriptRefused += (m_scriptRefused.empty() ? "" : "\n") + TrimEx(why);
            continue;
        }
        bool written = false;
        for (int i = 0; i < lines.Count(); ++i)
            if (!TrimEx(lines[i]).empty()) {
                FScript.push_back(lines[i]);
                written = true;
            }
        // An account known on the server whose delete finds nothing there is not dropped
        // from the window as if it were gone: the user is told, and the change stays open.
        if ((bits & ucDelete) && !written && accountInfo && accountInfo->OnServer) {
            m_scriptRefused += (m_scriptRefused.empty() ? "" : "\n") + Std(LocTxt(69200).arg(Q(accountInfo->Caption())));
        }
    }
}

// The object the page of `kind` names and its check list, as the engine reads
// them: lines of `lines` and children of `first`.
void TfrmBenutzerverwaltung::AddPageLines(const std::string &kind, TVNTTreeNode *changed, int level, TStringList &lines,
                                          TVNTTreeModel &scratch, TVNTTreeNode *first)
{
    TRightPage *p = PageOf(kind);
    TVNTTreeNode *qualified = kind == kind::Feld && level == 4 ? changed->Parent() : changed;
    const bool onlyAccount = kind == kind::Language;
    lines.Add(onlyAccount ? std::string() : Std(qualifier(qualified)));
    std::string object;
    if (kind == kind::Global || kind == kind::Tabelle || kind == kind::Feld)
        object = Std(tableOf(changed));
    else if (!onlyAccount)
        object = Std(levelCaption(3, changed));
    lines.Add(object);
    lines.Add(kind == kind::Global || kind == kind::Feld ? Std(levelCaption(4, changed)) : std::string());
    for (int i = 0; p && i < p->list->count(); ++i) {
        QListWidgetItem *item = p->list->item(i);
        const bool ticked = item->checkState() == Qt::Checked;
        const bool enabled = item->flags().testFlag(Qt::ItemIsEnabled);
        const bool held = item->data(kObjectRole).toLongLong() != 0;
        lines.Add(Std(item->text()), (ticked ? 1 : 0) | (enabled ? 2 : 0) | (held ? 0 : 8));
        auto info = NewInfo(Std(item->text()), 0, item->data(kObjectRole).toInt(), std::string());
        info->Mode = ticked ? 1 : 0;
        scratch.AddNode(first, Std(item->text()), std::move(info));
    }
}

QStringList TfrmBenutzerverwaltung::ShownScript() const
{
    QStringList shown;
    for (const std::string &line : FScript)
        shown << Q(RedactSql(line));
    // The password step runs after the script (before it where it makes the
    // account): shown too, the password masked.
    if ((FUserChangeState & ucLogin) && FDataObject && FConn && FDataObject->GetModified("Password"))
        if (Ref<IVNTUserRights> rights = userRights()) {
            const std::string account = AccountKey(pathNode(1, changedNode()));
            TStringList steps;
            rights->ChangePWShown(account, steps);
            const int at = rights->ChangePWMakesAccount(account) ? 0 : static_cast<int>(shown.size());
            for (int i = 0; i < steps.Count(); ++i)
                shown.insert(at + i, Q(RedactSql(steps[i])));
        }
    return shown;
}

bool TfrmBenutzerverwaltung::ConfirmPublicMove()
{
    // A right PUBLIC holds cannot be taken from one user alone: it is taken from
    // PUBLIC and given to the others one by one. Whose rights change is said first.
    std::string account = Std(userOf(changedNode()));
    if (SameTextA(TrimEx(account), "public"))
        return true;
    QStringList shown;
    bool movesPublic = false;
    for (const std::string &line : FScript) {
        std::string lower = line;
        for (char &c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower.rfind("revoke ", 0) == 0 && (lower.find(" from public ") != std::string::npos ||
                                               lower.find(" from public;") != std::string::npos))
            movesPublic = true;
        shown << Q(RedactSql(line));
    }
    if (!movesPublic)
        return true;
    return ShowMessage(LocTxt(61300).arg(shown.join(QLatin1Char('\n'))), TMsgDlgType::mtConfirmation,
                       mbYes | mbNo, mbNo) == mrYes;
}

void TfrmBenutzerverwaltung::clearChanges()
{
    FScript.clear();
    m_applied.clear();
    FUserChangeState = 0;
    m_changed = nullptr;
    SetModified(false);
}

bool TfrmBenutzerverwaltung::CheckChanges(bool ask, bool apply)
{
    if (!FModified)
        return true;
    int answer = mrYes;
    if (ask)
        answer = ShowMessage(LocTxt(6000), TMsgDlgType::mtConfirmation, mbYes | mbNo | mbCancel, mbYes);
    if (answer == mrCancel || (answer != mrYes && answer != mrNo))
        return false;
    if (answer == mrNo) {
        clearChanges();
        // What was shown as edited or ticked is what the server holds again.
        if (TVNTTreeNode *node = FocusedNode()) {
            for (TVNTQtTreeNode *n : vstModel->AllNodes())
                if (TCustomNodeInfo *info = NodeInfo(n); info && info->STATUS() == "W" && Level(n) == 1) {
                    info->SetSTATUS("I");
                    info->SetImage(7);
                }
            selectNode(node);
        }
        return true;
    }
    CreateScript();
    // A change the engine would not write keeps the window's changes and says why.
    if (!m_scriptRefused.empty() && apply) {
        AddMessage(Q(m_scriptRefused));
        if (!actShowMessage->isChecked()) {
            actShowMessage->setChecked(true);
            actShowMessageExecute();
        }
        return false;
    }
    if (!apply)
        return true;
    TVNTTreeNode *changed = changedNode();
    const bool ranScript = !FScript.empty();
    if (ranScript) {
        if (!ConfirmPublicMove() || !passwordBeforeScript() || !applyScript())
            return false;
        Ref<IVNTConnectionMeta> m = meta();
        if (TAccountInfo *info = AccountInfo(pathNode(1, changed)); info && m && info->ListIndex >= 0 &&
                                                                    info->ListIndex < FUserList.Count())
            FUserList.PutObject(info->ListIndex, m->UserDBRight(info->Key));
        // The class chosen must be the one the server holds now; otherwise the change stays open.
        Ref<IVNTUserRights> rights = userRights();
        TCustomNodeInfo *accountNode = NodeInfo(pathNode(1, changed));
        const std::string held =
            rights && accountNode ? rights->ClassNotHeld(AccountKey(pathNode(1, changed)), FDataObject.get()) : "";
        if (!held.empty()) {
            m_applied.clear();
            AddMessage(LocTxt(64346).arg(Q(accountNode->Caption()), Q(held)));
            if (!actShowMessage->isChecked()) {
                actShowMessage->setChecked(true);
                actShowMessageExecute();
            }
            return false;
        }
    }
    const bool passwordSet = changePassword();
    if (ranScript && FDataObject) {
        // The account now is what the server holds: a later edit changes it, never creates it again.
        FDataObject->NotModified();
        FDataObject->SetZustand('I');
        if (!passwordSet)
            FDataObject->SetModified("Password", true);
    }
    // A new account marked for deletion needs no statement: its node goes all the same.
    settleNodes(ranScript);
    if (!passwordSet) {
        // The rest is done; the password the server refused stays pending on its account.
        FScript.clear();
        m_applied.clear();
        FUserChangeState = ucLogin;
        SetModified(true);
        if (Level(changed) == 1 && (FDBRights & drGlobal))
            showRights(*PageOf(kind::Global), changed, AccountKey(changed), changed);
        return false;
    }
    clearChanges();
    // The ticks show the server's rights again (and where they come from).
    if (ranScript)
        if (TVNTTreeNode *node = FocusedNode())
            selectNode(node);
    return true;
}

bool TfrmBenutzerverwaltung::applyScript()
{
    const TUserScriptScope scope(userRights());
    if (scope.rc() != 0) {
        std::string error;
        FConn->GetErrorText(error);
        error = TrimEx(error);
        return ScriptFailed(LocTxt(64345).arg(Q(error.empty() ? "Fehler " + std::to_string(scope.rc()) : error)));
    }
    // Where the session commits nothing by itself (a MODE ANSI database) the
    // script is one transaction, committed when every statement ran and rolled
    // back whole on a failure: nothing is reported done that another database or
    // the session's end would take back.
    const bool ownTransaction = !FScript.empty() && !FConn->GetAutocommit();
    if (ownTransaction) {
        int level = 0;
        if (const int rc = FConn->TxStart(level); rc != 0) {
            FConn->TxRollback(); // the level counts as open whatever the engine answered
            return ScriptFailed(LocTxt(68500).arg(Q(ScriptErrorText(rc))));
        }
    }
    if (!RunScriptStatements(ownTransaction))
        return false;
    if (ownTransaction)
        if (const int rc = FConn->TxCommit(); rc != 0)
            return ScriptFailed(LocTxt(68500).arg(Q(ScriptErrorText(rc))));
    return true;
}

bool TfrmBenutzerverwaltung::ScriptFailed(const QString &text)
{
    AddMessage(text);
    if (!actShowMessage->isChecked()) {
        actShowMessage->setChecked(true);
        actShowMessageExecute();
    }
    return false;
}

std::string TfrmBenutzerverwaltung::ScriptErrorText(int rc)
{
    std::string error;
    FConn->GetErrorText(error);
    if (TrimEx(error).empty())
        FConn->GetCmdInfo(error);
    error = TrimEx(error);
    return error.empty() ? "Fehler " + std::to_string(rc) : error;
}

// The script's statements in turn; false (said) at the first one refused.
bool TfrmBenutzerverwaltung::RunScriptStatements(bool ownTransaction)
{
    std::multiset<std::string> done(m_applied.begin(), m_applied.end());
    std::vector<std::string> appliedNow;
    const int n = static_cast<int>(FScript.size());
    for (int i = 0; i < n; ++i) {
        const std::string &stmt = FScript[static_cast<std::size_t>(i)];
        // What an earlier failed apply ran is not run again.
        if (auto it = done.find(stmt); it != done.end()) {
            done.erase(it);
            continue;
        }
        TData rows;
        TStringList info;
        const int rc = FConn->SelectResult(stmt, rows, info);
        if (Tolerated(rc)) {
            appliedNow.push_back(stmt);
            continue;
        }
        const std::string error = ScriptErrorText(rc);
        // Rolled back whole: nothing of it stands, nothing is skipped next time.
        if (ownTransaction) {
            FConn->TxRollback();
            appliedNow.clear();
        }
        m_applied.insert(m_applied.end(), appliedNow.begin(), appliedNow.end());
        QString text = QString::fromUtf8("Anweisung %1 von %2 fehlgeschlagen: %3\n%4")
                           .arg(i + 1)
                           .arg(n)
                           .arg(Q(RedactSql(stmt)), Q(error));
        if (m_applied.empty()) {
            text += QString::fromUtf8("\nKeine Anweisung wurde ausgeführt.");
        } else {
            text += QString::fromUtf8("\nBereits ausgeführt (%1):").arg(m_applied.size());
            for (const std::string &a : m_applied)
                text += QStringLiteral("\n  ") + Q(RedactSql(a));
        }
        return ScriptFailed(text);
    }
    return true;
}

bool TfrmBenutzerverwaltung::AskOldPassword(QString &password)
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("frmAltesPasswort"));
    dialog.setWindowTitle(LocTxt(38000));
    auto *form = new QFormLayout;
    auto *user = new QLabel(CurUser(), &dialog);
    user->setObjectName(QStringLiteral("lblBenutzer"));
    auto *edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("edtAltesPW"));
    edit->setEchoMode(QLineEdit::Password);
    form->addRow(LocTxt(38001), user);
    form->addRow(LocTxt(38002), edit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
    // Without a current password there is nothing to log in with.
    ok->setEnabled(false);
    QObject::connect(edit, &QLineEdit::textChanged, ok, [ok](const QString &t) { ok->setEnabled(!t.isEmpty()); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);
    edit->setFocus();
    if (Prompter().ExecDialog(dialog) != QDialog::Accepted || edit->text().isEmpty())
        return false;
    password = edit->text();
    return true;
}

bool TfrmBenutzerverwaltung::passwordBeforeScript()
{
    // A new account is made with its password, so that a password policy judges
    // that one; nothing is made where the server refuses it.
    Ref<IVNTUserRights> rights = userRights();
    if (!rights || !(FUserChangeState & ucLogin) || !FDataObject || !FDataObject->GetModified("Password") ||
        !rights->ChangePWMakesAccount(AccountKey(pathNode(1, changedNode()))))
        return true;
    return changePassword();
}

bool TfrmBenutzerverwaltung::changePassword()
{
    TVNTTreeNode *account = pathNode(1, changedNode());
    TCustomNodeInfo *accountInfo = NodeInfo(account);
    // Only a pending edit of the login data sets it (a password typed and then
    // discarded stays in the record); an account marked for deletion is gone.
    if (!(FUserChangeState & ucLogin) || !FDataObject || !FConn || !FDataObject->GetModified("Password") ||
        !accountInfo || accountInfo->STATUS() == "W")
        return true;
    const QString caption = Q(accountInfo->Caption());
    // An engine that changes it on the host logs in as the account: its current
    // password is asked for here, never taken from the record.
    QString oldPassword;
    Ref<IVNTUserRights> rights = userRights();
    if (rights && rights->ChangePWNeedsOldPassword() && !AskOldPassword(oldPassword)) {
        AddMessage(QString::fromUtf8("Das Passwort von %1 wurde nicht geändert.").arg(caption));
        if (!actShowMessage->isChecked()) {
            actShowMessage->setChecked(true);
            actShowMessageExecute();
        }
        return true;
    }
    const int rc = FConn->ChangePW(AccountKey(account), Std(oldPassword), FDataObject->GetValueByName("Password"));
    if (rc != 0) {
        std::string error;
        FConn->GetErrorText(error);
        if (TrimEx(error).empty())
            FConn->GetCmdInfo(error);
        error = TrimEx(error);
        if (error.empty())
            error = "Fehler " + std::to_string(rc);
        AddMessage(LocTxt(61302).arg(caption, Q(error)));
        if (!actShowMessage->isChecked()) {
            actShowMessage->setChecked(true);
            actShowMessageExecute();
        }
        return false;
    }
    FDataObject->SetModified("Password", false);
    return true;
}

void TfrmBenutzerverwaltung::settleNodes(bool applied)
{
    TVNTTreeNode *root = RootNode();
    TVNTTreeNode *node = root && root->ChildCount() ? root->Child(0) : nullptr;
    while (node) {
        TCustomNodeInfo *info = NodeInfo(node);
        if (info && info->STATUS() == "W") {
            TVNTTreeNode *next = NextSibling(node);
            // The focus leaves the account only when it is on it (a node clicked
            // elsewhere keeps it); a node shown below it is forgotten.
            if (pathNode(1) == node) {
                m_focusing = true;
                vstUser->setCurrentIndex(vstModel->IndexOf(root));
                m_current = root;
                m_focusing = false;
            } else if (pathNode(1, m_current) == node) {
                m_current = nullptr;
            }
            if (pathNode(1, m_changed) == node)
                m_changed = nullptr;
            vstModel->DeleteNode(node);
            node = next;
            continue;
        }
        if (applied && info && info->STATUS() == "N") {
            info->SetSTATUS("I");
            if (TAccountInfo *account = AccountInfo(node))
                account->OnServer = true;
        }
        node = NextNode(node);
    }
}

void TfrmBenutzerverwaltung::actSQLExecute()
{
    FScript.clear();
    if (FModified)
        CheckChanges(false, false);
    if (!m_scriptRefused.empty())
        AddMessage(Q(m_scriptRefused));
    const QString text = ShownScript().join(QLatin1Char('\n'));
    if (text.isEmpty())
        return;
    auto *script = vntCreateForm<TfrmScript>(this);
    script->setModal(true);
    script->setWindowTitle(QStringLiteral("Script-Anzeige"));
    script->SetConn(FConn);
    script->SetSQL(text);
    Prompter().ExecDialog(*script);
    script->Destroy();
}

void TfrmBenutzerverwaltung::actUebernehmenExecute()
{
    Obi->Refresh();
    CheckChanges(false, true);
    setPermission();
}

void TfrmBenutzerverwaltung::CloseForm()
{
    Obi->Refresh();
    CheckChanges(true, true);
    // Statements not applied stay with the window: nothing runs elsewhere after it closes.
    m_closing = true;
    reject();
}

bool TfrmBenutzerverwaltung::CanClose()
{
    // Closed by the frame's close button: the changes are asked for as by "Beenden".
    if (!m_closing) {
        Obi->Refresh();
        CheckChanges(true, true);
    }
    return TfrmVLForm::CanClose();
}

bool TfrmBenutzerverwaltung::FormKeyDown(QKeyEvent *event)
{
    if (TfrmVLForm::FormKeyDown(event))
        return true;
    if (event->key() < 32 && event->key() != 0)
        return false;
    if (event->modifiers() == Qt::ControlModifier) {
        if (event->key() == Qt::Key_Q) {
            actSQL->trigger();
            return true;
        }
        if (event->key() == Qt::Key_S) {
            actUebernehmen->trigger();
            return true;
        }
    }
    return false;
}

} // namespace vnt
