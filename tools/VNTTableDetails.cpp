/*
 * Runs the detail forms for a table's parts, with most of the code serving the index form.
 * FormShow collects the column names in FFields and fills the check list, whose items DSLocked
 * then opens for ticking. A tick creates a column entry in FDataObject and shows it in ObiFeld, an
 * untick deletes it, and edits in ObiFeld go into the shown entry. These changes pass through
 * SetDataChanged, which closes the list until the flag is reset. List, FFields and entries are
 * matched by column name, and m_filling mutes the list's signals while code alters it.
 */
#include "tools/VNTTableDetails.h"

#include "core/VNTNodeInfo.h"
#include "core/VNTQtText.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTIniFile.h"

#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vnt {

namespace {

// Pixels taken off the panel's height before the fractions apply. splitterMoved divides Obi's
// height by the same reduced height that AlignComponents multiplies by, so a dragged inspector
// keeps its size.
constexpr int kPanelGap = 8;

// Rows whose rights carry 7 are editable and required, 3 editable.
void OpenRows(TVNTDataInspector *obi, const TStringList &rights)
{
    for (int i = 0; i < rights.Count(); ++i) {
        const std::intptr_t code = rights.Objects(i);
        // The first test masks, the second compares exactly: 15 opens a row as required because 15
        // & 7 is 7, while 11 matches neither and leaves the row as it is.
        if ((code & 7) == 7)
            obi->SetOptionByName(Q(rights[i]), 7);
        else if (code == 3)
            obi->SetOptionByName(Q(rights[i]), 3);
    }
}

} // namespace

// ---- the family

TfrmTabDetailBase::TfrmTabDetailBase(const QString &name, const char *kind, int captionId, int questionId,
                                     int helpContext)
    : TfrmVLObi(nullptr, name), m_kind(kind), m_captionId(captionId), m_questionId(questionId)
{
    HelpContext = helpContext;
}

// The result tells only whether there is a connection. Without a meta object or factory data stays
// null although true comes back, so a caller has to test data itself.
bool TfrmTabDetailBase::Anlegen(Ref<IVNTDetailData> &data)
{
    data = nullptr;
    if (!FConn)
        return false;
    Ref<IVNTConnectionMeta> meta = FConn->GetMeta();
    Ref<IVNTDBDetailFactory> factory = meta ? meta->GetDetailFactory() : nullptr;
    if (factory)
        data = factory->CreateDetailData(m_kind);
    return true;
}

// The kind that picks the record in Anlegen also names the inspector's table, which keeps record
// and rows in step.
void TfrmTabDetailBase::FormCreate()
{
    TfrmVLObi::FormCreate();
    Obi->SetTablename(QString::fromLatin1(m_kind));
}

void TfrmTabDetailBase::InitLanguage()
{
    TfrmVLObi::InitLanguage();
    setWindowTitle(LocTxt(m_captionId));
    FSaveQuestion = LocTxt(m_questionId);
}

bool TfrmTabDetailBase::Loeschen(TStringList &ids)
{
    // Nothing reaches the server from here: the editor's script does that.
    ids.Clear();
    return true;
}

// ---- the index form

TfrmIndexDetail::TfrmIndexDetail(QWidget *)
    : TfrmTabDetailBase(QStringLiteral("frmIndexDetail"), kind::Index, 11000, 11001, 4500)
{
    auto *lay = static_cast<QVBoxLayout *>(pnlObi->layout());
    // Obi moves from the panel's layout into the splitter. The order of insertion matters: Obi is
    // 0, the list 1 and ObiFeld 2, and splitterMoved relies on handle 1 lying below Obi and handle
    // 2 below the list.
    lay->removeWidget(Obi);
    spIndex = new QSplitter(Qt::Vertical, pnlObi);
    spIndex->setObjectName(QStringLiteral("spIndex"));
    spIndex->setChildrenCollapsible(false);
    spIndex->addWidget(Obi);
    clbFields = new QListWidget(spIndex);
    clbFields->setObjectName(QStringLiteral("clbFields"));
    spIndex->addWidget(clbFields);
    ObiFeld = new TVNTDataInspector(spIndex);
    ObiFeld->setObjectName(QStringLiteral("ObiFeld"));
    ObiFeld->SetTablename(QLatin1String(kind::IndexCol));
    ObiFeld->SetID_Name(QStringLiteral("identifier"));
    spIndex->addWidget(ObiFeld);
    lay->addWidget(spIndex);
    ObiFeld->OnFieldChange = [this](TVNTDataInspector *, const QString &f, const QString &v, bool &ok) {
        ObiFeldFieldChange(f, v, ok);
    };
    ObiFeld->OnFieldsLoaded = [this](TVNTDataInspector *, std::vector<TNodeData *> &rows) {
        for (TNodeData *r : rows)
            if (FHiddenFields.contains(r->FFieldName, Qt::CaseInsensitive))
                r->SetOptions(0);
    };
    // If neither target is enabled, doStart keeps the value the inspector passed in.
    Obi->OnStartFromBeginning = [this](TVNTDataInspector *, bool &doStart) {
        // Tabbing past the last row goes on to the list, or to "Speichern".
        if (clbFields->isEnabled()) {
            clbFields->setFocus();
            doStart = false;
        } else if (btnSpeichern->isEnabled()) {
            btnSpeichern->setFocus();
            doStart = false;
        }
    };
    // itemChanged also fires when code sets a check state or flags, so without the m_filling test
    // RebuildList would add and delete entries.
    QObject::connect(clbFields, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (!m_filling)
            clbFieldsClick(item);
    });
    // Moving through the list empties the inspector first, so an unticked column leaves no entry
    // of its predecessor on show. Clearing the list reports a null item, which is ignored.
    QObject::connect(clbFields, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        if (m_filling || !item)
            return;
        ObiFeld->SetIdentifier(-1);
        if (item->checkState() == Qt::Checked)
            ShowEntry(item->text().toStdString());
    });
    QObject::connect(spIndex, &QSplitter::splitterMoved, this, [this](int, int index) { splitterMoved(index); });
}

TfrmIndexDetail::~TfrmIndexDetail() = default;

// Without a handler the list is left untouched, which is why FormShow empties FFields beforehand.
void TfrmIndexDetail::DoGetFields(TStringList &list)
{
    if (!OnGetFields)
        return;
    TStringList got;
    OnGetFields(got);
    // Sorted without regard to case, each name once.
    std::vector<std::pair<std::string, std::intptr_t>> names;
    for (int i = 0; i < got.Count(); ++i)
        names.emplace_back(got[i], got.Objects(i));
    // Taking unsigned char matters: std::tolower is undefined for negative values, which a plain
    // char can yield for bytes above 127.
    auto lower = [](std::string t) {
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
        return t;
    };
    // The stable sort keeps names that differ only in case in the order delivered, and for a
    // repeated name the first one's node record is kept.
    std::stable_sort(names.begin(), names.end(),
                     [&](const auto &a, const auto &b) { return lower(a.first) < lower(b.first); });
    list.Clear();
    for (const auto &[name, object] : names)
        if (list.IndexOf(name) < 0)
            list.Add(name, object);
}

// Goes from the row's text to its place in FFields and from there to the node record stored as an
// integer. The pointer is borrowed from the node's Data; null means no such row, name or node.
IVNTDetailData *TfrmIndexDetail::ColumnRecord(int item) const
{
    const int at = clbFields->item(item) ? FFields.IndexOf(clbFields->item(item)->text().toStdString()) : -1;
    auto *info = at >= 0 ? reinterpret_cast<TCustomNodeInfo *>(FFields.Objects(at)) : nullptr;
    return info ? info->Data.get() : nullptr;
}

// An entry counts as shown only if its item is current and ticked and ObiFeld has data loaded.
// CheckObiFeld, DatenPruefen and the rights code all depend on this test.
Ref<IVNTDetailData> TfrmIndexDetail::ShownEntry() const
{
    QListWidgetItem *item = clbFields->currentItem();
    if (!FDataObject || !item || item->checkState() != Qt::Checked || !ObiFeld->DataLoaded())
        return nullptr;
    return FDataObject->ChildByName(item->text().toStdString());
}

void TfrmIndexDetail::splitterMoved(int index)
{
    if (!m_splitterEvents)
        return;
    const int work = pnlObi->height() - kPanelGap;
    if (index == 1 && work > 0)
        FObiHeight = static_cast<double>(Obi->height()) / work;
    else if (index == 2 && pnlObi->height() > 0)
        FClbHeight = static_cast<double>(clbFields->height()) / pnlObi->height();
    AlignComponents();
}

void TfrmIndexDetail::AlignComponents()
{
    TfrmTabDetailBase::AlignComponents();
    const int work = pnlObi->height() - kPanelGap;
    if (work <= 0)
        return;
    // With a panel 408 high, 400 remain; fractions of 0.33 give 132 and 132, and ObiFeld gets the
    // other 136. Two fractions of 0.9 would ask for 720, so the rest is held at 0 instead of -320.
    const int obi = static_cast<int>(std::trunc(work * FObiHeight));
    const int clb = static_cast<int>(std::trunc(work * FClbHeight));
    // While this is false splitterMoved returns at once, so resizing from here can neither rewrite
    // the fractions nor call this method again.
    m_splitterEvents = false;
    spIndex->setSizes({obi, clb, std::max(0, work - obi - clb)});
    m_splitterEvents = true;
}

void TfrmIndexDetail::InitLanguage()
{
    TfrmTabDetailBase::InitLanguage();
    ObiFeld->InitLanguage();
    if (FLocked && Tag > 0)
        if (Ref<IVNTDetailData> entry = ShownEntry())
            ApplyEntryRights(entry.get());
}

void TfrmIndexDetail::ReadPosition()
{
    TfrmTabDetailBase::ReadPosition();
    const QString section = IniFormName();
    if (!section.isEmpty() && !IniFile().isEmpty()) {
        m_splitterEvents = false;
        TVNTIniFile ini(IniFile());
        // Text that is no number leaves the fraction as it was; a value outside 0.2 to 0.9 falls
        // back to 0.33. So "0.45" is taken, while "0.1" becomes 0.33.
        auto read = [&](const char *key, double &fraction) {
            const QString text = ini.ReadString(section, QString::fromLatin1(key)).value_or(QString()).left(20);
            bool ok = false;
            const double v = text.toDouble(&ok);
            if (ok)
                fraction = v;
            if (fraction < 0.2 || fraction > 0.9)
                fraction = 0.33;
        };
        read("OBIHEIGHT", FObiHeight);
        read("CLBHEIGHT", FClbHeight);
        m_splitterEvents = true;
    }
    AlignComponents();
}

// Stores fractions, not pixels, so the layout fits a window of another height. QString::number
// writes six significant digits, for instance 0.333333.
void TfrmIndexDetail::SavePosition()
{
    const QString section = IniFormName();
    if (!section.isEmpty() && !IniFile().isEmpty()) {
        TVNTIniFile ini(IniFile());
        ini.WriteString(section, QStringLiteral("OBIHEIGHT"), QString::number(FObiHeight));
        ini.WriteString(section, QStringLiteral("CLBHEIGHT"), QString::number(FClbHeight));
    }
    TfrmTabDetailBase::SavePosition();
}

// Ticks are derived anew from the entries in FDataObject, so the record decides and not the former
// boxes. Items without the enabled flag show their tick but cannot be changed by the user.
void TfrmIndexDetail::RebuildList(bool enableItems)
{
    m_filling = true;
    clbFields->clear();
    for (int i = 0; i < FFields.Count(); ++i) {
        auto *item = new QListWidgetItem(Q(FFields[i]), clbFields);
        const bool has = FDataObject && FDataObject->ChildIndex(FFields[i]) >= 0;
        item->setCheckState(has ? Qt::Checked : Qt::Unchecked);
        Qt::ItemFlags flags = Qt::ItemIsUserCheckable | Qt::ItemIsSelectable;
        if (enableItems)
            flags |= Qt::ItemIsEnabled;
        item->setFlags(flags);
    }
    m_filling = false;
}

void TfrmIndexDetail::FormShow()
{
    FFields.Clear();
    DoGetFields(FFields);
    TfrmTabDetailBase::FormShow();
    RebuildList(false);
    clbFields->setEnabled(true);
}

void TfrmIndexDetail::DSLocked()
{
    // The base call comes first because the ticks are read from FDataObject as it stands
    // afterwards.
    TfrmTabDetailBase::DSLocked();
    RebuildList(true);
    clbFields->viewport()->update();
}

// True means the user may leave the shown entry: none is shown, the form is not locked for
// editing, nothing has changed, or the checks pass. Refresh precedes the look at FDataChanged so
// that a change it delivers still counts.
bool TfrmIndexDetail::CheckObiFeld()
{
    if (!ShownEntry() || !FLocked)
        return true;
    ObiFeld->Refresh();
    if (!FDataChanged)
        return true;
    return DatenPruefen();
}

// All rows are closed first and then opened by the rules' answer, so a right that has lapsed does
// not linger. Without rules or entry everything stays read-only.
void TfrmIndexDetail::ApplyEntryRights(IVNTDetailData *entry)
{
    ObiFeld->DisableEditing();
    IVNTObiRules *rules = Rules();
    if (!rules || !entry)
        return;
    TStringList rights;
    rules->CheckObiFreigabe(entry, rights, Tag);
    OpenRows(ObiFeld, rights);
}

void TfrmIndexDetail::ShowEntry(const std::string &name)
{
    Ref<IVNTDetailData> entry = FDataObject ? FDataObject->ChildByName(name) : nullptr;
    if (!entry)
        return;
    // Drop-downs and aliases are set for this entry before SetIdentifier loads it into the
    // inspector.
    SetCustDrops(QLatin1String(kind::IndexCol), entry.get());
    SetCustAlias(QLatin1String(kind::IndexCol), entry.get());
    ObiFeld->IntfDataSet = entry;
    ObiFeld->SetIdentifier(1);
    if (ObiFeld->DataLoaded() && FLocked) {
        ApplyEntryRights(entry.get());
        ObiFeld->FocusFirstEditField();
    }
}

void TfrmIndexDetail::clbFieldsClick(QListWidgetItem *item)
{
    if (!item || !FDataObject)
        return;
    // The box has already changed when this runs. Unticking the shown item therefore passes, since
    // ShownEntry wants a ticked one, and an invalid entry can still be removed.
    if (!CheckObiFeld()) {
        // The entry shown is not valid yet: the box goes back.
        m_filling = true;
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        m_filling = false;
        return;
    }
    ObiFeld->SetIdentifier(-1);
    const std::string name = item->text().toStdString();
    // Muted, because the currentItemChanged handler would otherwise try to show the entry before
    // it has been created below.
    m_filling = true;
    clbFields->setCurrentItem(item);
    m_filling = false;
    if (item->checkState() == Qt::Checked) {
        // An entry that already exists is only shown, so a column cannot enter the index twice.
        if (FDataObject->ChildIndex(name) < 0) {
            IVNTDetailData *column = ColumnRecord(clbFields->row(item));
            Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
            if (meta && column) {
                meta->AddIndexField(FDataObject.get(), column);
                SetDataChanged(true);
            }
        }
        ShowEntry(name);
    } else {
        const int at = FDataObject->ChildIndex(name);
        if (at >= 0) {
            FDataObject->DeleteChild(at);
            SetDataChanged(true);
        }
    }
}

// A missing entry or an exception while storing hands ok = false back to the inspector. After a
// success the rights are asked for again, as the new value may open or close other rows.
void TfrmIndexDetail::ObiFeldFieldChange(const QString &field, const QString &value, bool &ok)
{
    Ref<IVNTDetailData> entry = ShownEntry();
    if (!entry) {
        ok = false;
        return;
    }
    try {
        entry->SetValueByName(field.toStdString(), value.toStdString());
        ok = true;
        SetDataChanged(true);
    } catch (const std::exception &) {
        ok = false;
        return;
    }
    ApplyEntryRights(entry.get());
}

// Without a connection allowed stays false and the list is closed; a pending change closes it even
// where the engine would allow ticking.
void TfrmIndexDetail::CheckObiFreigabe()
{
    TfrmTabDetailBase::CheckObiFreigabe();
    bool allowed = false;
    if (Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr)
        meta->CheckIdxFieldFreigabe(FDataObject.get(), Tag, allowed);
    clbFields->setEnabled(allowed && !FDataChanged);
    if (Ref<IVNTDetailData> entry = ShownEntry())
        ApplyEntryRights(entry.get());
}

void TfrmIndexDetail::SetDataChanged(bool value)
{
    // Repeated calls with the same value end here, so the engine is asked again only when the flag
    // really drops back to false.
    if (value == FDataChanged)
        return;
    TfrmTabDetailBase::SetDataChanged(value);
    if (value) {
        // One change at a time: the list waits for "Speichern" or "Zurück".
        clbFields->setEnabled(false);
        return;
    }
    ObiFeld->SetModified(false);
    bool allowed = false;
    if (Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr)
        meta->CheckIdxFieldFreigabe(FDataObject.get(), Tag, allowed);
    clbFields->setEnabled(allowed);
}

// Checks the index itself first, then the one entry on show. In failures the text is the field's
// name and the object the number of its message; after the messages the first failing field gets
// the focus.
bool TfrmIndexDetail::DatenPruefen()
{
    if (!TfrmTabDetailBase::DatenPruefen())
        return false;
    Ref<IVNTDetailData> entry = ShownEntry();
    IVNTObiRules *rules = Rules();
    if (!entry || !rules)
        return true;
    ObiFeld->Refresh();
    TStringList failures;
    if (rules->CheckObiDaten(entry.get(), failures))
        return true;
    for (int i = 0; i < failures.Count(); ++i)
        ShowMessage(LocTxt(static_cast<int>(failures.Objects(i))), TMsgDlgType::mtError, mbOK, mbOK);
    if (failures.Count() > 0 && ObiFeld->DataLoaded())
        ObiFeld->FocusByName(Q(failures[0]));
    return false;
}

bool TfrmIndexDetail::ObiDatenSpeichern()
{
    if (!TfrmTabDetailBase::ObiDatenSpeichern())
        return false;
    if (!FDataIntf)
        return true;
    try {
        for (int i = 0; i < FDataIntf->GetChildCount(); ++i)
            if (Ref<IVNTDetailData> entry = FDataIntf->GetChilds(i)) {
                const char state = entry->GetZustand();
                // New entries become confirmed and confirmed ones stay so, which keeps an added
                // column apart from one that was there before. Any other state, loaded included,
                // becomes changed.
                entry->SetZustand(state == vdzNew || state == vdzConfirmed ? vdzConfirmed : vdzChanged);
            }
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// If the base does not report a new record, the index's own state decides, then its first entry.
// Once ObiDatenSpeichern has turned that entry from new to confirmed, the answer is false.
bool TfrmIndexDetail::NeuerSatz()
{
    if (TfrmTabDetailBase::NeuerSatz() || !FDataIntf || FDataIntf->GetChildCount() == 0)
        return true;
    // The loader marks a loaded index only, not its column entries: an index the
    // server has is no new record, to be saved unchanged or dropped on "Zurück".
    const char state = FDataIntf->GetZustand();
    if (state == vdzLoaded || state == vdzChanged || state == vdzDelete)
        return false;
    Ref<IVNTDetailData> first = FDataIntf->GetChilds(0);
    return first && first->GetZustand() == vdzNew;
}

// FFields holds bare addresses of node records, so it is emptied along with the list; ColumnRecord
// could otherwise follow one whose node is gone.
void TfrmIndexDetail::ClearEntries()
{
    ObiFeld->SetIdentifier(-1);
    ObiFeld->IntfDataSet = nullptr;
    FFields.Clear();
    m_filling = true;
    clbFields->clear();
    m_filling = false;
}

bool TfrmIndexDetail::Clear()
{
    const bool cleared = TfrmTabDetailBase::Clear();
    // If the base refuses to clear, the entries stay so that list and record still match.
    if (cleared)
        ClearEntries();
    return cleared;
}

void TfrmIndexDetail::FormDestroy()
{
    // Lets go of the entry and the node addresses before the base form is taken down.
    ClearEntries();
    TfrmTabDetailBase::FormDestroy();
}

} // namespace vnt
