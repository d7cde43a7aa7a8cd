/*
 * Shows two records of one kind, each from its own connection, side by side in two inspectors and
 * colours the fields that differ. A filled id list makes and loads the second side's record;
 * showing then loads the left inspector, after it the right one, and compares the rows both have.
 * An inspector identifier below zero means empty, and the right side is loaded only in that state,
 * so it has to be reset before another record is shown. The index form adds a column list and a
 * column inspector to each side, filled once the records are in place.
 */
#include "tools/VNTObiComp.h"

#include "tools/VNTCompareList.h"

#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTObiRules.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <cmath>
#include <map>
#include <vector>

namespace vnt {

namespace {

// Goes from the connection over its meta object to the detail factory. If one of them is missing
// the result is null, so callers have to expect a null record.
Ref<IVNTDetailData> NewRecordOf(const Ref<IVNTConnection> &conn, const QString &kind)
{
    Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
    Ref<IVNTDBDetailFactory> f = meta ? meta->GetDetailFactory() : Ref<IVNTDBDetailFactory>();
    return f ? f->CreateDetailData(kind.toStdString()) : Ref<IVNTDetailData>();
}

// Both inspectors scroll together.
void CoupleScrolling(TVNTDataInspector *a, TVNTDataInspector *b)
{
    // The comparison stops the two bars from calling each other in turn: when a moves to 40, b is
    // set to 40, and b's own signal then finds a already there.
    QObject::connect(a->verticalScrollBar(), &QScrollBar::valueChanged, b, [b](int v) {
        if (b->verticalScrollBar()->value() != v)
            b->verticalScrollBar()->setValue(v);
    });
    QObject::connect(b->verticalScrollBar(), &QScrollBar::valueChanged, a, [a](int v) {
        if (a->verticalScrollBar()->value() != v)
            a->verticalScrollBar()->setValue(v);
    });
}

// A value outside the range is replaced by the fallback, not by the nearer bound: 0.95 for the
// range 0 to 0.9 with fallback 0.5 gives 0.5. The bounds themselves are kept.
double Clamped(double v, double low, double high, double fallback) { return v > high || v < low ? fallback : v; }

// The value lists and hidden entries an engine names for a kind stay the same
// while the compare is open, but an engine may read them from the server each
// time (MySQL: its character sets and collations): they are asked once per
// connection, not for every object shown. Checks pass straight through.
class TCompareRules : public TVNTMetaObiRules {
public:
    using TVNTMetaObiRules::TVNTMetaObiRules;

    int GetObiCustDropCount(const std::string &kind) override
    {
        auto it = m_dropCounts.find(kind);
        if (it == m_dropCounts.end())
            it = m_dropCounts.emplace(kind, TVNTMetaObiRules::GetObiCustDropCount(kind)).first;
        return it->second;
    }
    int GetObiCustDrops(const std::string &kind, int number, std::string &field, TStringList &values) override
    {
        // The lambda names the base class so that the call reaches the engine and not this
        // override again.
        return Listed(m_drops, kind, number, field, values, [this](auto &&...a) {
            return this->TVNTMetaObiRules::GetObiCustDrops(a...);
        });
    }
    int GetObiCustDropAliasCount(const std::string &kind) override
    {
        auto it = m_aliasCounts.find(kind);
        if (it == m_aliasCounts.end())
            it = m_aliasCounts.emplace(kind, TVNTMetaObiRules::GetObiCustDropAliasCount(kind)).first;
        return it->second;
    }
    int GetObiCustDropAlias(const std::string &kind, int number, std::string &field, TStringList &aliases) override
    {
        return Listed(m_aliases, kind, number, field, aliases, [this](auto &&...a) {
            return this->TVNTMetaObiRules::GetObiCustDropAlias(a...);
        });
    }
    void GetUnvisibleObiFields(const std::string &kind, TStringList &names) override
    {
        auto it = m_hidden.find(kind);
        if (it == m_hidden.end()) {
            // Asked into a list of its own, because the caller's list may already hold names that
            // must not be kept for the kind.
            TStringList asked;
            TVNTMetaObiRules::GetUnvisibleObiFields(kind, asked);
            it = m_hidden.emplace(kind, std::vector<std::string>()).first;
            for (int i = 0; i < asked.Count(); ++i)
                it->second.push_back(asked[i]);
        }
        for (const std::string &n : it->second)
            names.Add(n);
    }

    // A kind's value lists (or display names) joined as records take them, made
    // once; null when the engine failed to answer one of them.
    struct TJoined {
        // False means the list belongs to the entry that holds the record's name, which
        // ApplyJoined looks up for each record.
        bool namesField = false;
        std::string field, text;
    };
    const std::vector<TJoined> *Joined(const std::string &kind, bool aliases)
    {
        auto &known = aliases ? m_joinedAliases : m_joinedDrops;
        if (auto it = known.find(kind); it != known.end())
            return &it->second;
        std::vector<TJoined> lists;
        const int n = aliases ? GetObiCustDropAliasCount(kind) : GetObiCustDropCount(kind);
        for (int i = 0; i < n; ++i) {
            TJoined j;
            TStringList items;
            // One failed list gives up the whole kind and nothing joined is kept, so the next call
            // tries again. Lists that were answered before it are still remembered by Listed and
            // not asked twice.
            if ((aliases ? GetObiCustDropAlias(kind, i, j.field, items) : GetObiCustDrops(kind, i, j.field, items)) != 0)
                return nullptr;
            j.namesField = !j.field.empty();
            // The values "a", "b" and "c" become "a,b,c".
            for (int k = 0; k < items.Count(); ++k)
                j.text += (k ? "," : "") + items[k];
            lists.push_back(std::move(j));
        }
        // Map entries do not move when others are added, so the returned pointer stays good while
        // this object lives.
        return &known.emplace(kind, std::move(lists)).first->second;
    }

private:
    struct TList {
        bool namesField = false; // the engine named the entry the list belongs to
        std::string field;
        std::vector<std::string> values;
    };
    using TLists = std::map<std::pair<std::string, int>, TList>;

    // A list as the engine answered it the first time; a failed answer is asked again.
    template <class Ask>
    static int Listed(TLists &lists, const std::string &kind, int number, std::string &field, TStringList &values,
                      Ask ask)
    {
        auto it = lists.find({kind, number});
        if (it == lists.end()) {
            // Remembers what the caller passed in, to see whether the engine named a field. If it
            // turns "" into "charset", later calls get "charset" too; if it leaves the field
            // alone, later callers keep their own.
            const std::string in = field;
            TStringList asked;
            const int rc = ask(kind, number, field, asked);
            // A failed answer is handed through with its code and whatever values came, but is not
            // stored.
            if (rc != 0) {
                for (int i = 0; i < asked.Count(); ++i)
                    values.Add(asked[i]);
                return rc;
            }
            TList l;
            l.namesField = field != in;
            l.field = field;
            for (int i = 0; i < asked.Count(); ++i)
                l.values.push_back(asked[i]);
            it = lists.emplace(std::make_pair(kind, number), std::move(l)).first;
        } else if (it->second.namesField) {
            field = it->second.field;
        }
        for (const std::string &v : it->second.values)
            values.Add(v);
        return 0;
    }

    std::map<std::string, int> m_dropCounts, m_aliasCounts;
    // Keyed by the kind and the number of the list within that kind.
    TLists m_drops, m_aliases;
    std::map<std::string, std::vector<std::string>> m_hidden;
    std::map<std::string, std::vector<TJoined>> m_joinedDrops, m_joinedAliases;
};

// Sets the joined lists on a record as the form's base does with the lists it
// asks for each record: an entry the engine did not name is the record's name.
// False when the rules have no joined lists for the kind.
bool ApplyJoined(TCompareRules *rules, const QString &kind, IVNTDetailData *data, bool aliases)
{
    // Null rules, as when the connection's own rules are in use, lead to false, and the caller
    // falls back to the base class.
    const auto *lists = rules && data ? rules->Joined(kind.toStdString(), aliases) : nullptr;
    if (!lists)
        return false;
    for (const TCompareRules::TJoined &j : *lists) {
        // An empty list would replace what the record already has, so the entry is left alone.
        if (j.text.empty())
            continue;
        const int at = data->IndexByName(j.namesField ? j.field : data->GetNameValue());
        // The record has no entry of that name, and the list is dropped for it.
        if (at < 0)
            continue;
        if (aliases)
            data->SetAlias(at, j.text);
        else
            data->SetWertevorrat(at, j.text);
    }
    return true;
}

} // namespace

TVLObiCompBehaviour::TVLObiCompBehaviour(QWidget *self, const QString &name) : TVLObiBehaviour(self, name)
{
    // The first side's panel moves into a splitter beside the second side's.
    auto *outer = static_cast<QVBoxLayout *>(pnlClient->layout());
    outer->removeWidget(pnlObi);
    spObi = new QSplitter(Qt::Horizontal, pnlClient);
    spObi->setObjectName("spObi");
    spObi->setChildrenCollapsible(false);
    spObi->setHandleWidth(4);
    spObi->setStyleSheet(QStringLiteral("QSplitter::handle { background: palette(highlight); }"));
    pnlObi->setParent(spObi);
    spObi->addWidget(pnlObi);
    pnlComp = new QWidget(spObi);
    pnlComp->setObjectName("pnlComp");
    auto *lay = new QVBoxLayout(pnlComp);
    lay->setContentsMargins(0, 0, 0, 0);
    ObiVgl = new TVNTDataInspector(pnlComp);
    ObiVgl->setObjectName("ObiVgl");
    ObiVgl->SetID_Name("identifier");
    ObiVgl->Color = QApplication::palette().color(QPalette::Base);
    lay->addWidget(ObiVgl);
    spObi->addWidget(pnlComp);
    outer->addWidget(spObi);
    // Runs when the right inspector has read its fields and takes the options from the hidden
    // ones. UnvisibleFieldsVgl therefore has to be filled before the inspector is loaded, as
    // ShowSecond does.
    ObiVgl->OnFieldsLoaded = [this](TVNTDataInspector *, std::vector<TNodeData *> &rows) {
        for (TNodeData *r : rows)
            if (UnvisibleFieldsVgl.contains(r->FFieldName, Qt::CaseInsensitive))
                r->SetOptions(0);
    };
    CoupleScrolling(Obi, ObiVgl);
    // Both sides show what the servers hold: an empty value stays empty instead of
    // taking its default, which would count as an edit and hold the window in edit mode.
    Obi->AutoDefault = false;
    ObiVgl->AutoDefault = false;
    QObject::connect(spObi, &QSplitter::splitterMoved, self, [this] {
        // The share is taken without the handle, the way AlignComponents applies it: 300 pixels of
        // a splitter 804 wide with a handle of 4 are stored as 0.375.
        const int work = spObi->width() - spObi->handleWidth();
        if (work > 0)
            ObiLeftWidth = static_cast<double>(pnlObi->width()) / work;
    });
    // Leaving edit mode also empties the second side.
    actZurueck->disconnect(self);
    QObject::connect(actZurueck, &QAction::triggered, self, [this] { actZurueckVglExecute(); });
}

TVLObiCompBehaviour::~TVLObiCompBehaviour() = default;

void TVLObiCompBehaviour::SetKind(const QString &kindKey, int captionId, const QString &captionDefault)
{
    m_kindKey = kindKey;
    m_captionId = captionId;
    m_captionDefault = captionDefault;
    Obi->SetTablename(kindKey);
    ObiVgl->SetTablename(kindKey);
}

void TVLObiCompBehaviour::CreateDetailData(Ref<IVNTDetailData> &data)
{
    // A record the owner already keeps for side 1 is used as it is; only without one is a new
    // record made from the connection. The second side does the same with side 2.
    data = OnKeptRecord ? OnKeptRecord(1) : nullptr;
    if (!data)
        Anlegen(data);
}

void TVLObiCompBehaviour::CreateDetailDataVgl(Ref<IVNTDetailData> &data)
{
    data = OnKeptRecord ? OnKeptRecord(2) : nullptr;
    if (!data)
        AnlegenVgl(data);
}

bool TVLObiCompBehaviour::Anlegen(Ref<IVNTDetailData> &data)
{
    data = NewRecordOf(FConn, m_kindKey);
    return true;
}

bool TVLObiCompBehaviour::AnlegenVgl(Ref<IVNTDetailData> &data)
{
    data = NewRecordOf(m_connVgl, m_kindKey);
    return true;
}

void TVLObiCompBehaviour::SetCustDrops(const QString &kind, IVNTDetailData *data)
{
    // The joined lists exist only while one of the kept side rules is set. With other rules, or
    // after a failed list, the base class asks the engine for this record.
    if (!ApplyJoined(dynamic_cast<TCompareRules *>(Rules()), kind, data, false))
        TVLObiBehaviour::SetCustDrops(kind, data);
}

void TVLObiCompBehaviour::SetCustAlias(const QString &kind, IVNTDetailData *data)
{
    if (!ApplyJoined(dynamic_cast<TCompareRules *>(Rules()), kind, data, true))
        TVLObiBehaviour::SetCustAlias(kind, data);
}

void TVLObiCompBehaviour::SetConnVgl(const Ref<IVNTConnection> &conn)
{
    if (conn.get() != m_connVgl.get())
        m_connVgl = conn;
}

void TVLObiCompBehaviour::InitDynDaten()
{
    TVLObiBehaviour::InitDynDaten();
    ObiVgl->IntfDataSet = DetailDataVgl;
}

// Gives the kept rules of side 1 (FConn) or of the second side (m_connVgl) and makes them anew
// when that side's connection has changed. Without a meta object the result is null, and the next
// call tries again.
std::shared_ptr<IVNTObiRules> TVLObiCompBehaviour::SideRules(int side)
{
    const Ref<IVNTConnection> &conn = side == 1 ? FConn : m_connVgl;
    const std::size_t at = side == 1 ? 0 : 1;
    if (m_sideRulesFor[at] != conn.get() || !m_sideRules[at]) {
        Ref<IVNTConnectionMeta> meta = conn ? conn->GetMeta() : Ref<IVNTConnectionMeta>();
        m_sideRules[at] = meta ? std::make_shared<TCompareRules>(meta) : nullptr;
        m_sideRulesFor[at] = conn.get();
    }
    return m_sideRules[at];
}

// Runs f with the second side's rules in place and then returns to the connection's own. Without
// rules for the second side f is not run at all, so its lists and hidden fields stay unset.
void TVLObiCompBehaviour::WithRulesVgl(const std::function<void()> &f)
{
    std::shared_ptr<IVNTObiRules> second = SideRules(2);
    if (!second)
        return;
    SetRules(second);
    f();
    SetRules(nullptr);
}

void TVLObiCompBehaviour::AlignComponents()
{
    TVLObiBehaviour::AlignComponents();
    const int work = spObi->width() - spObi->handleWidth();
    if (work <= 0)
        return;
    // With 800 pixels to share and ObiLeftWidth at 0.25 the left side gets 200 and the right 600.
    // The right side takes the remainder, so rounding loses no pixel.
    const int left = static_cast<int>(std::trunc(work * ObiLeftWidth));
    if (spObi->sizes().value(0) != left)
        spObi->setSizes({left, work - left});
}

void TVLObiCompBehaviour::InitLanguage()
{
    TVLObiBehaviour::InitLanguage();
    ObiVgl->InitLanguage();
    // A caption id of 0 leaves the title alone; an id without a text falls back to the default
    // caption.
    if (m_captionId) {
        const QString t = LocTxt(m_captionId);
        Form()->setWindowTitle(t.isEmpty() ? m_captionDefault : t);
    }
}

void TVLObiCompBehaviour::ReadPosition()
{
    TVLObiBehaviour::ReadPosition();
    const QString section = IniFormName();
    if (!section.isEmpty() && !IniFile().isEmpty()) {
        TVNTIniFile ini(IniFile());
        // A missing entry keeps the present width.
        ObiVgl->SetColWidth_Field(ini.ReadFloat(section, "COLWIDTHSPALTEVGL").value_or(ObiVgl->ColWidth_Field()));
        ObiLeftWidth = Clamped(ini.ReadFloat(section, "OBILEFT_WIDTH").value_or(ObiLeftWidth), 0, 0.9, 0.5);
    }
    // Outside the condition, so the shares are also applied when there is no ini file to read.
    AlignComponents();
}

void TVLObiCompBehaviour::SavePosition()
{
    const QString section = IniFormName();
    if (!section.isEmpty() && !IniFile().isEmpty()) {
        TVNTIniFile ini(IniFile());
        ini.WriteFloat(section, "COLWIDTHSPALTEVGL", ObiVgl->ColWidth_Field());
        ini.WriteFloat(section, "OBILEFT_WIDTH", ObiLeftWidth);
    }
    TVLObiBehaviour::SavePosition();
}

void TVLObiCompBehaviour::Id_ListChange(TStringList *sender)
{
    // The record is made only when none is held, so a further id does not replace the one already
    // loaded. An empty list releases it, which lets the next id start afresh.
    if (sender->Count() > 0 && !DetailDataVgl) {
        CreateDetailDataVgl(DetailDataVgl);
        if (OnLoadDataVgl)
            OnLoadDataVgl(this, DetailDataVgl.get());
        else
            LoadDetailDataVgl();
    } else if (sender->Count() == 0) {
        ReleaseDetail(DetailDataVgl);
    }
    TVLObiBehaviour::Id_ListChange(sender);
}

bool TVLObiCompBehaviour::Clear()
{
    const bool cleared = TVLObiBehaviour::Clear();
    if (cleared) {
        // Only an identifier below zero makes ShowSecond load again. When the base class refuses
        // to clear, the right side keeps its record as well.
        ObiVgl->SetIdentifier(-1);
        m_highlighted.clear();
    }
    return cleared;
}

void TVLObiCompBehaviour::FormShow()
{
    // The lists of the first side come from its kept rules; edits ask the connection's own.
    SetRules(SideRules(1));
    TVLObiBehaviour::FormShow();
    SetRules(nullptr);
    // Comes last, because the comparison needs the left inspector to be loaded already.
    ShowSecond();
}

void TVLObiCompBehaviour::ShowInPlace(const std::string &id)
{
    // What Clear and the show do, without hiding and showing the form (and the
    // re-layout of the panel it is docked in that each of them costs).
    Obi->SetIdentifier(-1);
    ObiVgl->SetIdentifier(-1);
    m_highlighted.clear();
    // Emptying the list lets Id_ListChange release the second side's old record. If that were
    // still held, adding the new id would not load another.
    Id_List().Clear();
    Id_List().Add(id);
    ShowAgain();
}

// Loads the record of the present id list into the visible form. The kept rules are set only for
// the load, and the save action is switched off because a freshly loaded record has no edits.
void TVLObiCompBehaviour::ShowAgain()
{
    SetRules(SideRules(1));
    const bool loaded = LoadShownRecord();
    SetRules(nullptr);
    if (loaded) {
        actSpeichern->setEnabled(false);
        SetPermission();
    }
    ShowSecond();
}

void TVLObiCompBehaviour::ShowSecond()
{
    if (Id_List().Count() == 0)
        return;
    // Gives the second side an empty current record, which stands in when there is nothing to
    // show.
    if (!CurDataVgl && m_connVgl)
        AnlegenVgl(CurDataVgl);
    // Loads only an emptied inspector, so a repeated show keeps the record and only compares
    // again.
    if (ObiVgl->Identifier() < 0) {
        UnvisibleFieldsVgl.clear();
        // The hidden fields, value lists and display names have to be in place before the
        // identifier is set, as that is what makes the inspector read the record.
        WithRulesVgl([this] {
            SetUnvisibleFields(m_kindKey, UnvisibleFieldsVgl);
            if (DetailDataVgl) {
                SetCustDrops(m_kindKey, DetailDataVgl.get());
                SetCustAlias(m_kindKey, DetailDataVgl.get());
            }
        });
        ObiVgl->IntfDataSet = DetailDataVgl;
        ObiVgl->SetIdentifier(1);
        // The inspector lets go of the record after reading it, since its ownership is settled
        // below.
        ObiVgl->IntfDataSet = nullptr;
        if (CurDataVgl) {
            // The shown record becomes the side's current one: nothing else holds it,
            // and the second side is never edited.
            if (ObiVgl->DataLoaded() && DetailDataVgl) {
                ReleaseDetail(CurDataVgl);
                CurDataVgl = std::move(DetailDataVgl);
            } else {
                // Nothing was loaded, so the current record is emptied and does not go on holding
                // the object shown before.
                CurDataVgl->Assign(nullptr);
            }
        }
        // Covers the case in which the record was not taken over above.
        ReleaseDetail(DetailDataVgl);
    }
    ShowSides();
    Highlight();
}

void TVLObiCompBehaviour::ShowSides()
{
    // A side without a loaded record disappears, and an object that exists on one side only gets
    // the whole width.
    pnlObi->setVisible(Obi->DataLoaded());
    pnlComp->setVisible(ObiVgl->DataLoaded());
}

// Compares the displayed values row by row and colours both sides where they differ. The list of
// names starts empty on each run, so marks set through MarkDifference have to be added after it.
void TVLObiCompBehaviour::Highlight()
{
    m_highlighted.clear();
    if (!Obi->DataLoaded() || !ObiVgl->DataLoaded())
        return;
    const QPalette pal = QApplication::palette();
    // Every row both sides show is compared under the left row's name; a row of one
    // side only, and a field either engine hides, is not marked.
    for (const auto &row : Obi->Model()->Rows()) {
        const QString name = row->FFieldName;
        if (name.isEmpty() || !ObiVgl->RowByName(name))
            continue;
        if (FHiddenFields.contains(name, Qt::CaseInsensitive) || UnvisibleFieldsVgl.contains(name, Qt::CaseInsensitive))
            continue;
        // The comparison is on the text as shown, with upper and lower case counting as different.
        const QString left = Obi->GetValueByName(name), right = ObiVgl->GetValueByName(name);
        if (left == right)
            continue;
        // Ids the server assigns, and names it gives (" 100_1"), follow the order
        // the objects were made in, not the objects.
        const std::string l = left.toStdString(), r = right.toStdString();
        // Data is not schema: row counts, sizes and times are not marked.
        if (IsServerAssignedField(name.toStdString()) || IsDataField(name.toStdString()) ||
            (IsServerNamed(l) && IsServerNamed(r)) ||
            (IsServerNamedConstraint(l) && IsServerNamedConstraint(r) && l[0] == r[0]))
            continue;
        // A field naming the database the object lies in (Db, Table_Schema) differs
        // whenever two databases are compared: that is no difference of the object.
        if (!m_database1.isEmpty() && left == m_database1 && right == m_database2)
            continue;
        for (TVNTDataInspector *side : {Obi, ObiVgl}) {
            side->SetColorByName(name, pal.color(QPalette::Highlight));
            side->SetTextColorByName(name, pal.color(QPalette::HighlightedText));
        }
        m_highlighted << name;
    }
}

// Adds a difference that is not a row of the inspectors, such as the column list of an index, and
// keeps each name once.
void TVLObiCompBehaviour::MarkDifference(const QString &name)
{
    if (!m_highlighted.contains(name))
        m_highlighted << name;
}

// Highlight passes over a field only if its left value is the first name and its right value the
// second. For "stock" and "stock_test", left "stock" against right "stock_test" is not marked, but
// the reverse is. An empty first name turns this exception off.
void TVLObiCompBehaviour::SetDatabases(const QString &first, const QString &second)
{
    m_database1 = first;
    m_database2 = second;
}

void TVLObiCompBehaviour::actZurueckVglExecute()
{
    actZurueckExecute();
    // An identifier still at zero or above means the step back did not empty the left side; the
    // right side and the window then stay as they are.
    if (!Destroying() && Obi->Identifier() < 0) {
        ObiVgl->SetIdentifier(-1);
        Form()->hide();
    }
}

void TVLObiCompBehaviour::FormDestroy()
{
    // The second side's records are released here, before the base class cleans up after the
    // first.
    ReleaseDetail(CurDataVgl);
    ReleaseDetail(DetailDataVgl);
    UnvisibleFieldsVgl.clear();
    TVLObiBehaviour::FormDestroy();
}

TfrmVLObiComp::TfrmVLObiComp(const QString &name, const QString &kindKey, int captionId,
                             const QString &captionDefault)
    : TVLDialogOf<TVLObiCompBehaviour>(nullptr, name)
{
    SetKind(kindKey, captionId, captionDefault);
}

// ---- index form

TfrmIndexCompDetail::TfrmIndexCompDetail()
    : TfrmVLObiComp(QStringLiteral("frmIndexCompDetail"), QLatin1String(kind::Index), 4506,
                    QStringLiteral("Index-Vergleich"))
{
    // Each side: the inspector, the check list and the index-column inspector, stacked.
    auto stack = [this](QWidget *panel, TVNTDataInspector *obi, QListWidget *&clb, TVNTDataInspector *&col,
                        QSplitter *&sp, const char *suffix) {
        // The inspector is taken out of the panel's layout and put into a vertical splitter with
        // the check list and column inspector below it. The widgets made here are stored through
        // the reference parameters, so one lambda builds both sides.
        auto *lay = static_cast<QVBoxLayout *>(panel->layout());
        lay->removeWidget(obi);
        sp = new QSplitter(Qt::Vertical, panel);
        sp->setObjectName(QStringLiteral("spFields") + suffix);
        sp->setChildrenCollapsible(false);
        obi->setParent(sp);
        sp->addWidget(obi);
        clb = new QListWidget(sp);
        clb->setObjectName(QStringLiteral("clbFields") + suffix);
        sp->addWidget(clb);
        col = new TVNTDataInspector(sp);
        col->setObjectName(QStringLiteral("ObiFeld") + suffix);
        col->SetID_Name("identifier");
        col->SetTablename(kind::IndexCol);
        sp->addWidget(col);
        lay->addWidget(sp);
        QObject::connect(sp, &QSplitter::splitterMoved, this, [this, sp] {
            const QList<int> s = sp->sizes();
            const int h = sp->height() - 8;
            if (h > 0 && s.size() == 3) {
                ObiHeight = static_cast<double>(s[0]) / h;
                ClbHeight = static_cast<double>(s[1]) / sp->height();
                // Applies the dragged heights to both sides, which keeps the two stacks level with
                // each other.
                AlignComponents();
            }
        });
    };
    stack(pnlObi, Obi, clbFields, ObiFeld, spSide, "");
    stack(pnlComp, ObiVgl, clbFieldsVgl, ObiFeldVgl, spSideVgl, "Vgl");
    CoupleScrolling(ObiFeld, ObiFeldVgl);
    // Both lists lead to the same handler; the flag tells it which side was clicked.
    QObject::connect(clbFields, &QListWidget::itemClicked, this,
                     [this](QListWidgetItem *i) { ClickField(false, clbFields->row(i)); });
    QObject::connect(clbFieldsVgl, &QListWidget::itemClicked, this,
                     [this](QListWidgetItem *i) { ClickField(true, clbFieldsVgl->row(i)); });
}

bool TfrmIndexCompDetail::Clear()
{
    const bool cleared = TfrmVLObiComp::Clear();
    // The column inspectors show children of the side records, so they are emptied even if the
    // base class reports that nothing was cleared.
    ObiFeld->SetIdentifier(-1);
    ObiFeldVgl->SetIdentifier(-1);
    FieldList.Clear();
    FieldListVgl.Clear();
    return cleared;
}

void TfrmIndexCompDetail::AlignComponents()
{
    TfrmVLObiComp::AlignComponents();
    // The column inspectors have no width of their own and follow the inspector above them.
    ObiFeld->SetColWidth_Field(Obi->ColWidth_Field());
    ObiFeldVgl->SetColWidth_Field(ObiVgl->ColWidth_Field());
    for (QSplitter *sp : {spSide, spSideVgl}) {
        const int h = sp->height();
        if (h <= 8)
            continue;
        // At a height of 608 there are 600 pixels to share; with both shares at 0.25 the parts are
        // 150, 150 and 300.
        const int obi = static_cast<int>(std::trunc((h - 8) * ObiHeight));
        const int clb = static_cast<int>(std::trunc((h - 8) * ClbHeight));
        // Each share may be as high as 0.9, so together they can exceed the height; the column
        // inspector then gets 0 and not a negative size.
        const QList<int> want{obi, clb, std::max(0, h - 8 - obi - clb)};
        if (sp->sizes() != want)
            sp->setSizes(want);
    }
}

void TfrmIndexCompDetail::ReadPosition()
{
    TfrmVLObiComp::ReadPosition();
    const QString section = IniFormName();
    if (!section.isEmpty() && !IniFile().isEmpty()) {
        TVNTIniFile ini(IniFile());
        // A stored share outside 0.2 to 0.9 is replaced by 0.33, so neither part can come back too
        // small to use.
        ObiHeight = Clamped(ini.ReadFloat(section, "OBIHEIGHT").value_or(ObiHeight), 0.2, 0.9, 0.33);
        ClbHeight = Clamped(ini.ReadFloat(section, "CLBHEIGHT").value_or(ClbHeight), 0.2, 0.9, 0.33);
    }
    AlignComponents();
}

void TfrmIndexCompDetail::SavePosition()
{
    const QString section = IniFormName();
    if (!section.isEmpty() && !IniFile().isEmpty()) {
        TVNTIniFile ini(IniFile());
        ini.WriteFloat(section, "OBIHEIGHT", ObiHeight);
        ini.WriteFloat(section, "CLBHEIGHT", ClbHeight);
    }
    TfrmVLObiComp::SavePosition();
}

void TfrmIndexCompDetail::InitLanguage()
{
    TfrmVLObiComp::InitLanguage();
    // The column inspectors are made together in the constructor, so one test stands for both.
    if (ObiFeld) {
        ObiFeld->InitLanguage();
        ObiFeldVgl->InitLanguage();
    }
}

void TfrmIndexCompDetail::FormShow()
{
    // The order matters: FillSide needs the column names fetched here and the records loaded by
    // the base class, and MarkColumns has to follow the base class, whose Highlight empties the
    // list of differences.
    GetFieldLists();
    TfrmVLObiComp::FormShow();
    FillSide(false);
    FillSide(true);
    MarkColumns();
}

void TfrmIndexCompDetail::ShowAgain()
{
    // Same order as in FormShow, for a record exchanged while the form stays visible.
    GetFieldLists();
    TfrmVLObiComp::ShowAgain();
    FillSide(false);
    FillSide(true);
    MarkColumns();
}

// Two indexes of one name over other columns, or in another order, differ: the
// column lists are marked as a differing row is.
void TfrmIndexCompDetail::MarkColumns()
{
    // Both lists go back to normal colours first, so a mark from the object shown before does not
    // remain when this one has no difference.
    const QPalette normal = QApplication::palette();
    for (QListWidget *clb : {clbFields, clbFieldsVgl})
        clb->setPalette(normal);
    // With only one side loaded there is nothing to compare, and the lists stay unmarked.
    if (!Obi->DataLoaded() || !ObiVgl->DataLoaded() || !FDataObject || !CurDataVgl)
        return;
    if (IndexColumnsText(FDataObject.get()) == IndexColumnsText(CurDataVgl.get()))
        return;
    for (QListWidget *clb : {clbFields, clbFieldsVgl}) {
        QPalette pal = normal;
        pal.setColor(QPalette::Base, normal.color(QPalette::Highlight));
        pal.setColor(QPalette::Text, normal.color(QPalette::HighlightedText));
        clb->setPalette(pal);
    }
    MarkDifference(QStringLiteral("Columns"));
}

void TfrmIndexCompDetail::GetFieldLists()
{
    // The lists are emptied even when no handler is set, so the names of an earlier object cannot
    // stay behind.
    FieldList.Clear();
    FieldListVgl.Clear();
    if (OnGetFields)
        OnGetFields(this, FieldList);
    if (OnGetFieldsVgl)
        OnGetFieldsVgl(this, FieldListVgl);
}

// Rebuilds the check list of one side: one entry per name in the field list, checked when the
// index record has a child of that name in state 'I', 'N' or 'U'. A side without a loaded record
// shows neither list nor column inspector.
void TfrmIndexCompDetail::FillSide(bool second)
{
    QListWidget *clb = second ? clbFieldsVgl : clbFields;
    TVNTDataInspector *obi = second ? ObiVgl : Obi;
    TVNTDataInspector *col = second ? ObiFeldVgl : ObiFeld;
    const TStringList &fields = second ? FieldListVgl : FieldList;
    IVNTDetailData *cur = second ? CurDataVgl.get() : FDataObject.get();
    clb->clear();
    // The column shown so far belongs to the old contents of the list.
    col->SetIdentifier(-1);
    const bool visible = obi->DataLoaded();
    clb->setVisible(visible);
    col->setVisible(visible);
    if (!visible)
        return;
    for (int i = 0; i < fields.Count(); ++i) {
        auto *item = new QListWidgetItem(QString::fromStdString(fields[i]), clb);
        bool member = false;
        // Without a current record the names are still listed, but stay unchecked.
        if (cur) {
            const int at = cur->ChildIndex(fields[i]);
            if (at >= 0) {
                const char state = cur->GetChilds(at)->GetZustand();
                member = state == 'I' || state == 'N' || state == 'U';
            }
        }
        item->setCheckState(member ? Qt::Checked : Qt::Unchecked);
        // The check shows membership only; the item can still be clicked.
        item->setFlags(Qt::ItemIsEnabled);
    }
    clb->setEnabled(true);
}

void TfrmIndexCompDetail::ClickField(bool second, int row)
{
    QListWidget *clb = second ? clbFieldsVgl : clbFields;
    TVNTDataInspector *col = second ? ObiFeldVgl : ObiFeld;
    IVNTDetailData *cur = second ? CurDataVgl.get() : FDataObject.get();
    // Emptied before the checks, so a click on a column outside the index leaves the inspector
    // empty and not on the column clicked before.
    col->SetIdentifier(-1);
    QListWidgetItem *item = clb->item(row);
    if (!item || item->checkState() != Qt::Checked || !cur)
        return;
    const int at = cur->ChildIndex(item->text().toStdString());
    if (at < 0)
        return;
    // The child still belongs to the side's record and is only shown here, so the record has to
    // outlive the display.
    col->IntfDataSet = cur->GetChilds(at);
    col->SetIdentifier(1);
}

void TfrmIndexCompDetail::FormDestroy()
{
    // The column inspectors let go of the children before the base class releases the records that
    // hold them.
    ObiFeld->SetIdentifier(-1);
    ObiFeldVgl->SetIdentifier(-1);
    FieldList.Clear();
    FieldListVgl.Clear();
    TfrmVLObiComp::FormDestroy();
}

} // namespace vnt
