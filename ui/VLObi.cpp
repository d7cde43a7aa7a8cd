/*
 * Shows one record in a data inspector and lets the user edit it under rules taken from the
 * connection. A change of the id list fills FDetailData, and showing the window passes it to the
 * inspector and on to FDataObject, the working record. Each accepted field change is written to
 * FDataObject at once; only saving copies it to FDataIntf, the owner's record. Leaving edit mode
 * goes through CanClose, which saves or drops the changes, unlocks and discards a record that is
 * still new. An inspector identifier below 0 means that nothing is loaded, and the next show loads
 * again.
 */
#include "ui/VLObi.h"
#include "ui/VNTIconCache.h"

#include "core/interfaces/IVNTConnectionMeta.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTObiErrors.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace vnt {

namespace {
// Qt strings become UTF-8 std::string for the rules and records, and q() turns them back.
std::string s(const QString &q)
{
    return q.toStdString();
}
QString q(const std::string &s)
{
    return QString::fromStdString(s);
}
} // namespace

TVLObiBehaviour::TVLObiBehaviour(QWidget *self, const QString &name) : TVLFormBehaviour(self, name)
{
    pnlObi = new QWidget(pnlClient);
    pnlObi->setObjectName("pnlObi");
    auto *outer = new QVBoxLayout(pnlClient);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pnlObi);
    auto *lay = new QVBoxLayout(pnlObi);
    lay->setContentsMargins(0, 0, 0, 0);
    Obi = new TVNTDataInspector(pnlObi);
    Obi->SetID_Name("identifier");
    lay->addWidget(Obi);
    Obi->OnDataChange = [this](TVNTDataInspector *) { SetDataChanged(true); };
    Obi->OnError = [this](TVNTDataInspector *, std::uint16_t code) { ObiError(code); };
    Obi->OnFieldChange = [this](TVNTDataInspector *, const QString &f, const QString &v, bool &ok) {
        ObiFieldChange(f, v, ok);
    };
    Obi->OnFieldsLoaded = [this](TVNTDataInspector *, std::vector<TNodeData *> &rows) { ObiFieldsLoaded(rows); };

    actAendern = NewAction("actAendern", "Bearbeiten", QString::fromUtf8("Ändern"));
    actZurueck = NewAction("actZurueck", "Formular", QString::fromUtf8("Zurück"));
    actSpeichern = NewAction("actSpeichern", "Formular", "Speichern");
    actAendern->setIcon(StyleIcon(self->style(), QStyle::SP_FileDialogContentsView));
    actSpeichern->setIcon(StyleIcon(self->style(), QStyle::SP_DialogSaveButton));
    actZurueck->setIcon(StyleIcon(self->style(), QStyle::SP_ArrowBack));
    QObject::connect(actAendern, &QAction::triggered, self, [this] { actAendernExecute(); });
    QObject::connect(actSpeichern, &QAction::triggered, self, [this] { actSpeichernExecute(); });
    QObject::connect(actZurueck, &QAction::triggered, self, [this] { actZurueckExecute(); });
    btnSpeichern = AddBottomButton(actSpeichern, "btnSpeichern");
    btnZurueck = AddBottomButton(actZurueck, "btnZurueck");
    miFormular = mmForm->addMenu("Formular");
    miFormular->setObjectName("miFormular");
    miFormular->addAction(actAendern);
    miFormular->addAction(actSpeichern);
    miFormular->addAction(actZurueck);
    miFormular->addAction(actBeenden);
    pmForm->addAction(actAendern);
    pmForm->addSeparator();
    // Tag is a plain field whose changes signal nothing, so the edit action is brought up to date
    // each time the popup menu opens.
    QObject::connect(pmForm, &QMenu::aboutToShow, self, [this] { SetPermission(); });
    actSpeichern->setEnabled(false);
    actZurueck->setEnabled(false);
    actAendern->setEnabled(false);
}

// Deleting the window without Destroy() skips FormDestroy and its clearing of the ids, so a detail
// record may still be held here.
TVLObiBehaviour::~TVLObiBehaviour()
{
    ReleaseDetail(FDetailData);
}

// Rules set in m_rules win over those of the connection. The latter are built once per connection
// and rebuilt when FConn points to another one; a connection without meta data yields null, and
// that result is kept too. Callers must handle null.
IVNTObiRules *TVLObiBehaviour::Rules()
{
    if (m_rules)
        return m_rules.get();
    if (!FConn)
        return nullptr;
    if (m_connRulesFor != FConn.get()) {
        auto meta = FConn->GetMeta();
        m_connRules = meta ? std::make_shared<TVNTMetaObiRules>(meta) : nullptr;
        m_connRulesFor = FConn.get();
    }
    return m_connRules.get();
}

void TVLObiBehaviour::InitLanguage()
{
    TVLFormBehaviour::InitLanguage();
    actAendern->setText(LocTxt(1702));
    actAendern->setToolTip(LocTxt(1703));
    actSpeichern->setText(LocTxt(1009));
    actSpeichern->setToolTip(LocTxt(1714));
    actZurueck->setText(LocTxt(1010));
    actZurueck->setToolTip(LocTxt(1715));
    // These captions are static and so shared by all inspectors; they are set before
    // Obi->InitLanguage().
    TVNTDataInspector::sFieldsCaption = LocTxt(1704);
    TVNTDataInspector::sValuesCaption = LocTxt(1705);
    TVNTDataInspector::sNoData = LocTxt(1706);
    Obi->InitLanguage();
    // A language switch can arrive in the middle of editing; the field permissions are then worked
    // out again.
    if (FLocked && Tag > 0 && Obi->GetRowCount() > 0)
        CheckObiFreigabe();
}

// Both ids and the changed flag are reset first, so they are valid even without rules, when any
// value passes. The rules may rewrite the value, which is copied back whatever the result.
bool TVLObiBehaviour::CheckObiFieldValue(IVNTDetailData *data, const QString &kind, const QString &field,
                                         QString &value, int &errorId, int &confirmId, bool &changed)
{
    errorId = confirmId = 0;
    changed = false;
    IVNTObiRules *r = Rules();
    if (!r)
        return true;
    std::string v = s(value);
    bool ok = r->CheckObiFieldValue(data, s(kind), s(field), v, errorId, confirmId, changed);
    value = q(v);
    return ok;
}

bool TVLObiBehaviour::DatenPruefen()
{
    IVNTObiRules *r = Rules();
    if (!r)
        return true;
    TStringList failures;
    if (r->CheckObiDaten(FDataObject.get(), failures))
        return true;
    // Each failure holds the field name as its string and the id of its message text as its
    // object.
    for (int i = 0; i < failures.Count(); ++i)
        ShowMessage(LocTxt(static_cast<int>(failures.Objects(i))), TMsgDlgType::mtError, mbOK, mbOK);
    if (failures.Count() > 0 && Obi->DataLoaded())
        Obi->FocusByName(q(failures[0]));
    return false;
}

// True means that the caller may go on, not that something was saved: answering No returns true
// and leaves FDataChanged set. Abort, a refused refresh, a failed check or a failed store return
// false and keep the window in its present state.
bool TVLObiBehaviour::DatenSpeichern(bool ask)
{
    int answer = mrYes;
    if (ask)
        answer = ShowMessage(FSaveQuestion, TMsgDlgType::mtConfirmation, mbYes | mbNo | mbAbort, mbYes);
    if (answer == mrAbort || answer == mrCancel)
        return false;
    if (answer == mrNo)
        return true;
    if (!Obi->Refresh())
        return false;
    if (!DatenPruefen())
        return false;
    if (!ObiDatenSpeichern())
        return false;
    // The flag is cleared before the owner is told, so its handlers already find the window
    // unchanged.
    SetDataChanged(false);
    DetailSave();
    if (OnSaveData)
        OnSaveData(this, FDataIntf.get());
    return true;
}

// OnIsNew can only add a yes; on a no, the owner's record decides by its state. Without an owner's
// record, the record counts as new.
bool TVLObiBehaviour::NeuerSatz()
{
    if (OnIsNew && OnIsNew(this, FDataIntf.get()))
        return true;
    if (!FDataIntf)
        return true;
    return FDataIntf->GetZustand() == vdzNew;
}

bool TVLObiBehaviour::ObiDatenSpeichern()
{
    if (!FDataIntf)
        return true;
    try {
        // The state is read before Assign, so the choice below rests on the owner's old state. New
        // and confirmed records end as confirmed, any other state as changed; a saved new record
        // therefore no longer counts as new by its state.
        char state = FDataIntf->GetZustand();
        FDataIntf->Assign(FDataObject.get());
        FDataIntf->SetZustand(state == vdzNew || state == vdzConfirmed ? vdzConfirmed : vdzChanged);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Closes every field first and then opens those the rules list, so a field missing from the list
// stays closed. Codes are matched by their low three bits only for 7: 15 & 7 is 7 and gives option
// 7, whereas 3 must match exactly, so 11 opens nothing although 11 & 7 is 3.
void TVLObiBehaviour::CheckObiFreigabe()
{
    Obi->DisableEditing();
    TStringList perms;
    SetObiFreigabe(FDataObject.get(), perms, Tag);
    for (int i = 0; i < perms.Count(); ++i) {
        std::intptr_t code = perms.Objects(i);
        if ((code & 7) == 7)
            Obi->SetOptionByName(q(perms[i]), 7);
        else if (code == 3)
            Obi->SetOptionByName(q(perms[i]), 3);
    }
}

// Without rules the list stays as passed in; for CheckObiFreigabe that is empty, and no field
// opens.
void TVLObiBehaviour::SetObiFreigabe(IVNTDetailData *data, TStringList &list, int mode)
{
    if (IVNTObiRules *r = Rules())
        r->CheckObiFreigabe(data, list, mode);
}

// Must run before the inspector gets its identifier, since setting that loads the rows from this
// data set.
void TVLObiBehaviour::InitDynDaten()
{
    Obi->IntfDataSet = FDetailData;
}

void TVLObiBehaviour::LoadDetailData()
{
    if (FDataIntf && FDetailData)
        FDetailData->Assign(FDataIntf.get());
}

void TVLObiBehaviour::NeuenSatzLoeschen()
{
    if (OnDelNewData)
        OnDelNewData(this, FDataIntf.get());
}

namespace {

// The engine's extra value lists (or their display names) for the entries of a record.
template <class ListFn, class SetFn>
void applyCustLists(IVNTDetailData *data, int n, ListFn list, SetFn set)
{
    for (int i = 0; i < n; ++i) {
        // The name starts from the record on each pass because the callback may replace it; the
        // position is looked up only afterwards.
        std::string field = data->GetNameValue();
        TStringList items;
        list(i, field, items);
        const int at = data->IndexByName(field);
        if (items.Count() == 0 || at < 0)
            continue;
        // Items A, B and C become "A,B,C", with no comma in front of the first.
        std::string joined;
        for (int k = 0; k < items.Count(); ++k)
            joined += (k ? "," : "") + items[k];
        set(at, joined);
    }
}

} // namespace

void TVLObiBehaviour::SetCustDrops(const QString &kind, IVNTDetailData *data)
{
    IVNTObiRules *r = Rules();
    if (!r || !data)
        return;
    const std::string k = s(kind);
    applyCustLists(
        data, r->GetObiCustDropCount(k),
        [&](int i, std::string &field, TStringList &items) { r->GetObiCustDrops(k, i, field, items); },
        [&](int at, const std::string &joined) { data->SetWertevorrat(at, joined); });
}

// Works like SetCustDrops, but the joined list holds the display names and goes to SetAlias
// instead of the value range.
void TVLObiBehaviour::SetCustAlias(const QString &kind, IVNTDetailData *data)
{
    IVNTObiRules *r = Rules();
    if (!r || !data)
        return;
    const std::string k = s(kind);
    applyCustLists(
        data, r->GetObiCustDropAliasCount(k),
        [&](int i, std::string &field, TStringList &items) { r->GetObiCustDropAlias(k, i, field, items); },
        [&](int at, const std::string &joined) { data->SetAlias(at, joined); });
}

void TVLObiBehaviour::SetPermission()
{
    actAendern->setEnabled(!FLocked && Tag > 0);
}

// Adds to the list without clearing it; names already there in another case are not added twice.
void TVLObiBehaviour::SetUnvisibleFields(const QString &kind, QStringList &list)
{
    IVNTObiRules *r = Rules();
    if (!r)
        return;
    TStringList names;
    r->GetUnvisibleObiFields(s(kind), names);
    for (int i = 0; i < names.Count(); ++i) {
        QString n = q(names[i]);
        if (!list.contains(n, Qt::CaseInsensitive))
            list << n;
    }
}

void TVLObiBehaviour::CloseForm()
{
    // Validation goes off before the close starts; LoadShownRecord turns it on again when it next
    // loads a record.
    Obi->ValidateInput = false;
    Form()->close();
}

void TVLObiBehaviour::DSLocked()
{
    TVLFormBehaviour::DSLocked();
    actZurueck->setEnabled(true);
    // A new record is there to be saved as it stands, changed or not.
    if (NeuerSatz())
        actSpeichern->setEnabled(true);
    // Permissions come before the focus, because the first editable field is known only once
    // fields have been opened.
    CheckObiFreigabe();
    if (Obi->GetRowCount() > 0)
        Obi->FocusFirstEditField();
}

// The first id creates and fills the detail record, through OnLoadData if set, otherwise from the
// owner's record. Further ids change nothing while that record exists, and an empty list releases
// it.
void TVLObiBehaviour::Id_ListChange(TStringList *sender)
{
    // The list's change event is off while it is handled.
    const bool was = m_inIdChange;
    // The earlier value is put back at the end instead of false, so a nested call does not switch
    // events on for the outer one.
    m_inIdChange = true;
    if (sender->Count() > 0 && !FDetailData) {
        CreateDetailData(FDetailData);
        if (OnLoadData)
            OnLoadData(this, FDetailData.get());
        else
            LoadDetailData();
    } else if (sender->Count() == 0) {
        ReleaseDetail(FDetailData);
    }
    m_inIdChange = was;
}

void TVLObiBehaviour::SetDataChanged(bool value)
{
    TVLFormBehaviour::SetDataChanged(value);
    if (value) {
        actSpeichern->setEnabled(true);
        actZurueck->setEnabled(true);
    } else {
        // actZurueck stays as it is, so edit mode can still be left after saving.
        actSpeichern->setEnabled(false);
        Obi->SetModified(false);
    }
}

// With rows or changes present, the inspector is refreshed before FDataChanged is read, so a
// change it reports on the way is still asked about. Only after a positive answer is the record
// unlocked and, if still new, discarded; a successful save has by then confirmed it. An empty,
// unchanged window is just unlocked.
bool TVLObiBehaviour::CanClose()
{
    bool result = TVLFormBehaviour::CanClose();
    if (Obi->GetRowCount() > 0 || FDataChanged) {
        if (FLocked)
            Obi->Refresh();
        if (FDataChanged)
            result = DatenSpeichern(true);
        if (result && FLocked) {
            UnlockDS();
            if (NeuerSatz())
                NeuenSatzLoeschen();
        }
    } else if (FLocked) {
        UnlockDS();
    }
    return result;
}

bool TVLObiBehaviour::Clear()
{
    // While locked, the identifier stays, so the record being edited is not dropped from view.
    if (!FLocked)
        Obi->SetIdentifier(-1);
    return TVLFormBehaviour::Clear();
}

bool TVLObiBehaviour::Loeschen(TStringList &ids)
{
    ids.Clear();
    return true;
}

// Returns false when there are no rules or no ids. The record is loaded only while the identifier
// is below 0, so showing the window again keeps the working record and its edits.
bool TVLObiBehaviour::LoadShownRecord()
{
    if (!Rules())
        return false; // a detail form without connection shows nothing
    if (!FDataObject)
        Anlegen(FDataObject);
    if (Id_List().Count() == 0)
        return false;
    if (Obi->Identifier() < 0) {
        Obi->ValidateInput = true;
        // Hidden fields and value lists must be ready before SetIdentifier(1), as the rows are
        // built from them there.
        SetUnvisibleFields(Obi->Tablename(), FHiddenFields);
        if (FDetailData) {
            SetCustDrops(Obi->Tablename(), FDetailData.get());
            SetCustAlias(Obi->Tablename(), FDetailData.get());
        }
        // Keeps the record reachable for the steps below, independent of what happens to
        // FDetailData.
        Ref<IVNTDetailData> shown = FDetailData;
        InitDynDaten();
        Obi->SetIdentifier(1);
        if (Obi->GetRowCount() == 0) {
            ReleaseDetail(FDataObject);
        } else if (shown && TakesShownRecord()) {
            ReleaseDetail(FDataObject);
            FDataObject = shown;
        } else if (FDataObject && shown) {
            // Here the working record remains a separate copy; its state is set explicitly after
            // the values.
            FDataObject->Assign(shown.get());
            FDataObject->SetZustand(shown->GetZustand());
        }
        ReleaseDetail(FDetailData);
        // The second holder goes through the release routine too: dropped plainly,
        // a record with children would keep itself alive through them.
        ReleaseDetail(shown);
    }
    return true;
}

void TVLObiBehaviour::FormShow()
{
    if (!LoadShownRecord())
        return;
    TVLFormBehaviour::FormShow();
    // A window without a border shows no message area: the splitter handle and the memo go, and
    // the layout runs again for the changed space.
    if (BorderStyle == TFormBorderStyle::bsNone) {
        spClient->handle(1)->hide();
        mmoMessage->hide();
        AlignComponents();
    }
    actSpeichern->setEnabled(false);
    SetPermission();
}

void TVLObiBehaviour::FormClose(TCloseAction &action)
{
    // Emptying the list runs Id_ListChange, which releases a detail record that was loaded but
    // never shown.
    Id_List().Clear();
    TVLFormBehaviour::FormClose(action);
}

void TVLObiBehaviour::FormDestroy()
{
    Id_List().Clear();
    FHiddenFields.clear();
    TVLFormBehaviour::FormDestroy();
}

bool TVLObiBehaviour::FormKeyDown(QKeyEvent *event)
{
    if (TVLFormBehaviour::FormKeyDown(event))
        return true;
    // Control must be the only modifier, so Ctrl+Shift+S is passed on. A disabled action also
    // returns false, which leaves keys such as Ctrl+Z to the focused control.
    if (event->modifiers() != Qt::ControlModifier)
        return false;
    QAction *a = nullptr;
    switch (event->key()) {
    case Qt::Key_A: a = actAendern; break;
    case Qt::Key_S: a = actSpeichern; break;
    case Qt::Key_Z: a = actZurueck; break;
    default: return false;
    }
    if (!a->isEnabled())
        return false;
    a->trigger();
    return true;
}

void TVLObiBehaviour::actSpeichernExecute()
{
    // Refreshing first lets the inspector report a change before FDataChanged is tested. A locked
    // new record is saved even when unchanged; if saving fails, edit mode stays.
    Obi->Refresh();
    if ((FDataChanged || (FLocked && NeuerSatz())) && !DatenSpeichern(false))
        return;
    // A detail of a tree editor has its data taken over: it leaves edit mode, and
    // the editor is free again.
    if (OnDetailZur && FLocked && !FDataChanged)
        actZurueckExecute();
}

void TVLObiBehaviour::actZurueckExecute()
{
    // A new record left with "Zurück" is discarded, not offered for saving.
    if (FLocked && NeuerSatz())
        SetDataChanged(false);
    // Validation is off before CanClose, which may refresh the inspector.
    Obi->ValidateInput = false;
    if (!CanClose())
        return;
    // The owner is told while FDataObject still holds its values.
    DetailZur();
    if (FDataObject)
        FDataObject->Assign(nullptr);
    if (!Destroying()) {
        // Back to -1, so the next show loads a record afresh; a window being destroyed skips this.
        Obi->SetIdentifier(-1);
        SetDataChanged(false);
        Form()->hide();
    }
}

// An error refuses the value outright; otherwise a confirmation may be needed, and anything but
// Yes refuses it. What reaches the working record is v, which the rules may have altered, not the
// text typed.
void TVLObiBehaviour::ObiFieldChange(const QString &field, const QString &value, bool &ok)
{
    int errorId = 0, confirmId = 0;
    bool changed = false;
    QString v = value;
    ok = CheckObiFieldValue(FDataObject.get(), Obi->Tablename(), field, v, errorId, confirmId, changed);
    if (!ok) {
        ShowMessage(LocTxt(errorId), TMsgDlgType::mtError, mbOK, mbOK);
    } else if (confirmId != 0) {
        if (ShowMessage(LocTxt(confirmId), TMsgDlgType::mtConfirmation, mbYes | mbNo, mbNo) != mrYes)
            ok = false;
    }
    if (!ok || !FDataObject)
        return;
    FDataObject->SetValueByName(s(field), s(v));
    if (changed) {
        // Shows the engine's adjustments of other entries.
        for (int i = 0; i < FDataObject->GetCount(); ++i) {
            // The edited field is skipped, as are entries that have no row in the inspector.
            QString name = q(FDataObject->GetItems(i));
            if (name != field && Obi->RowByName(name))
                Obi->SetValueByName(name, q(FDataObject->GetValues(i)));
        }
    }
    // The permissions are computed from the working record, so a new value can open or close other
    // fields.
    CheckObiFreigabe();
}

void TVLObiBehaviour::ObiError(std::uint16_t code)
{
    // Codes without a text id are passed over silently.
    if (const int id = ObiErrorTextId(code))
        ShowMessage(LocTxt(id), TMsgDlgType::mtWarning, mbOK, mbOK);
}

void TVLObiBehaviour::ObiFieldsLoaded(std::vector<TNodeData *> &rows)
{
    for (TNodeData *r : rows)
        if (FHiddenFields.contains(r->FFieldName, Qt::CaseInsensitive))
            r->SetOptions(0);
}

void TVLObiBehaviour::ReadPosition()
{
    TVLFormBehaviour::ReadPosition();
    QString section = IniFormName();
    if (section.isEmpty() || IniFile().isEmpty())
        return;
    TVNTIniFile ini(IniFile());
    // Without a stored number the current width is used. The fraction is cut to two decimals:
    // 0.4567 becomes 45.67, then 45, then 0.45.
    double fraction = ini.ReadFloat(section, "COLWIDTHSPALTE").value_or(Obi->ColWidth_Field());
    Obi->SetColWidth_Field(std::trunc(fraction * 100) / 100);
}

void TVLObiBehaviour::SavePosition()
{
    // The column width is stored even for windows whose position is not, since the inherited step
    // makes its own check of Position.
    QString section = IniFormName();
    if (!section.isEmpty() && !IniFile().isEmpty()) {
        TVNTIniFile ini(IniFile());
        ini.WriteFloat(section, "COLWIDTHSPALTE", Obi->ColWidth_Field());
    }
    TVLFormBehaviour::SavePosition();
}

TfrmVLObi::TfrmVLObi(QWidget *parent, const QString &name) : TVLDialogOf<TVLObiBehaviour>(parent, name) {}

} // namespace vnt
