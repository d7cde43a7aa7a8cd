/*
 * Shows one record as a grid of captions and values and lets the values be edited in place. Once
 * table name, id name and identifier are set, the rows are read from IntfDataSet, sorted, offered
 * to OnFieldsLoaded and handed to the model, which owns them until the next load. An edit arrives
 * in setData and goes to DoNewText, which translates aliases, has the row check the text and asks
 * OnFieldChange. Values set by the program take SetValueByName and skip the checks. IntfDataSet
 * has to be assigned before the last of the three keys, because loading uses it and lets it go.
 */
#include "ui/VNTDataInspector.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTDateTime.h"
#include "ui/VNTFormatSettings.h"
#include "ui/VNTInspectorEditors.h"

#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_map>

namespace vnt {

QString TVNTDataInspector::sFieldsCaption = QStringLiteral("Felder");
QString TVNTDataInspector::sValuesCaption = QStringLiteral("Werte");
// BuiltinText runs here during static initialisation, so it must not depend on anything main sets
// up.
QString TVNTDataInspector::sNoData = QString::fromStdString(BuiltinText(69343));

ENoDataAvailable::ENoDataAvailable() : std::runtime_error(TVNTDataInspector::sNoData.toStdString()) {}

namespace {

// Splits at "," where quotes do not protect separators (alias lists).
QStringList splitPlain(const QString &s)
{
    // QString::split would make one empty entry of an empty text, and a row with a non-empty alias
    // list is treated as having aliases.
    if (s.isEmpty())
        return {};
    return s.split(',');
}

// Splits at "," outside quotes (value lists).
QStringList splitQuoted(const QString &s)
{
    // Quotes stay part of the text: 'a,b',c gives the two parts 'a,b' and c. A trailing comma adds
    // an empty last part, and a quote that is not closed keeps the rest together as one part.
    QStringList out;
    if (s.isEmpty())
        return out;
    // Null outside quotes, otherwise the character that has to come again to close them; the other
    // kind of quote is plain text in between.
    QChar quote;
    qsizetype start = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ',') {
            out << s.mid(start, i - start);
            start = i + 1;
        }
    }
    out << s.mid(start);
    return out;
}

// A record's value list as rows: the same long lists (character sets, collations,
// types) come with every record of a kind, so each text is split once and its
// rows are shared.
QStringList valueListOf(const std::string &text)
{
    if (text.empty())
        return {};
    // Returned copies share their data until one is changed. Clearing the cache at 256 texts
    // therefore leaves the rows untouched, and a row that appends a value to its list does not
    // alter the cached one.
    thread_local std::unordered_map<std::string, QStringList> known;
    if (auto it = known.find(text); it != known.end())
        return it->second;
    if (known.size() >= 256)
        known.clear();
    return known.emplace(text, splitQuoted(QString::fromStdString(text))).first->second;
}

int indexOfNoCase(const QStringList &list, const QString &text)
{
    for (int i = 0; i < list.size(); ++i)
        if (list[i].compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Reads a whole number, ignoring blanks around it. Without `wide` it must also fit an int, so
// 3000000000 is refused for the narrow types; empty text gives no number.
std::optional<qint64> toInt(const QString &t, bool wide)
{
    bool ok = false;
    qint64 v = t.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (!wide && (v < INT_MIN || v > INT_MAX))
        return std::nullopt;
    return v;
}

// A decimal number as typed: digits, an optional sign and one separator, where
// "." and "," both stand for the decimal separator in force. Anything else is
// not a number (nothing is turned into a separator).
std::optional<QString> normaliseDecimal(const QString &text)
{
    const QChar dec = FormatSettings().DecimalSeparator;
    QString t = text.trimmed();
    QString out;
    int seps = 0;
    for (int i = 0; i < t.size(); ++i) {
        QChar c = t[i];
        if (c.isDigit() && c.unicode() < 128)
            out += c;
        else if (c == '-' && i == 0)
            out += c;
        else if (c == '.' || c == ',' || c == dec) {
            // With "." in force 1,5 becomes 1.5, while 1.234,5 has two separators and is refused
            // rather than read as grouped thousands.
            if (++seps > 1)
                return std::nullopt;
            out += dec;
        } else
            return std::nullopt;
    }
    if (out.isEmpty() || out == "-")
        return std::nullopt;
    return out;
}

// Replaces every character that is not a digit or `sep` by `sep`.
QString normaliseSeparators(const QString &text, QChar sep)
{
    // The length stays the same: with "." in force 1/2/2024 becomes 1.2.2024. Blanks and letters
    // turn into separators too, and the parser called next decides whether the result is a date or
    // time.
    QString out = text;
    for (auto &c : out)
        if (!(c.isDigit() && c.unicode() < 128) && c != sep)
            c = sep;
    return out;
}

bool isCurrencyRange(double v)
{
    // The bound is the largest signed 64-bit integer divided by 10000, which leaves four decimals.
    // A NaN fails the comparison and so counts as out of range.
    return std::fabs(v) <= 922337203685477.5807;
}

} // namespace

// ---- TNodeData

TNodeData::TNodeData(TVNTDataInspector *inspector) : FInspector(inspector) {}

int TNodeData::ValueIndex(const QString &text) const
{
    return indexOfNoCase(FValueList, text);
}

int TNodeData::AliasIndex(const QString &text) const
{
    return indexOfNoCase(FAliasList, text);
}

void TNodeData::SetRangeValue(int index, const QString &text)
{
    // An index equal to the size appends and a larger one is ignored, so the list grows without
    // gaps.
    if (index < 0 || index > FValueList.size())
        return;
    if (index == FValueList.size())
        FValueList << text;
    else
        FValueList[index] = text;
}

// Translates a set of values by position: with values a,b,c and aliases x,y,z the value a,c gives
// x,z. Parts that are not in the value list or have no alias at their position are dropped.
QString TNodeData::ValueLst2Alias() const
{
    QStringList out;
    for (const QString &part : splitQuoted(FValue)) {
        int i = ValueIndex(part);
        if (i >= 0 && i < FAliasList.size())
            out << FAliasList[i];
    }
    return out.join(',');
}

// Stores the text, or refuses it and leaves FValue as it was. With FCheckOn off the text goes in
// unchecked; with it on, an empty text in a required field stands for the default, and what is
// stored is the form CheckValue hands back.
void TNodeData::SetValue(const QString &text)
{
    if (!FCheckOn) {
        FValue = text;
        return;
    }
    QString t = text;
    if (t.isEmpty() && FRequired)
        t = FDefault;
    std::uint16_t bits = CheckValue(t);
    // The bits add up, so those of an earlier refusal would refuse a good value as well until they
    // are cleared. FieldError calls ResetError on each refusal for that reason.
    FErrorBits |= bits;
    if (FErrorBits != 0) {
        if (FOnError)
            FOnError(this, FErrorBits);
        return;
    }
    FValue = t;
}

// Returns 0 for an acceptable text, otherwise the bit of the first rule it breaks. On success
// decimal numbers, dates and times come back in `text` with the separators in force. Lookup fields
// are not checked, since their text comes from another table.
std::uint16_t TNodeData::CheckValue(QString &text) const
{
    if (!FForeignField.isEmpty())
        return 0;
    // Empty text is fine unless the field is required and editable. Type 1 goes on regardless,
    // because its value list has a rule of its own for empty text; for the number and date types
    // an empty text that gets past here ends as an error.
    if (text.isEmpty() && !((FRequired && Editable()) || FDataType == 1))
        return 0;
    const auto &fs = FormatSettings();
    switch (FDataType) {
    case 1:
    case 16: {
        if (!FValueList.isEmpty()) {
            if (text.isEmpty()) {
                if (FRequired)
                    return ebNotInList;
            } else if (!FNewValues) {
                // The value list was split by the same function, so a quoted part keeps its quotes
                // on both sides of the comparison.
                const QStringList parts = FMultiValue ? splitQuoted(text) : QStringList{text};
                for (const QString &p : parts)
                    if (ValueIndex(p) < 0)
                        return ebNotInList;
            }
        }
        if (FDataType == 1) {
            if (FMaxLength > 0 && text.size() > FMaxLength)
                return ebTooLong;
            if (!FMask.isEmpty() && text.size() > MaskField().size())
                return ebTooLong;
        }
        if (!FMask.isEmpty()) {
            // A 0 in the mask demands a digit at that position, other mask characters are not
            // compared. Only the length both have in common is looked at: for mask 00-0 the text
            // 12- passes and 1a does not.
            const QString m = MaskField();
            for (int p = 0; p < text.size() && p < m.size(); ++p)
                if (m[p] == '0' && !(text[p].isDigit() && text[p].unicode() < 128))
                    return ebNotInList;
        }
        return 0;
    }
    case 2:
    case 3:
    case 4:
    case 14:
    case 25: {
        auto v = toInt(text, FDataType == 25);
        if (!v)
            return ebInvalid;
        // -1 stands for no bound, so a limit of exactly -1 cannot be expressed.
        if (FMinInt != -1 && *v < FMinInt)
            return ebTooSmall;
        if (FMaxInt != -1 && *v > FMaxInt)
            return ebTooLarge;
        return 0;
    }
    case 5: {
        if (!FValueList.isEmpty()) {
            if (text.isEmpty())
                return FRequired ? ebNotInList : 0;
            if (ValueIndex(text) < 0)
                return ebNotInList;
        }
        return toInt(text, false) ? 0 : ebInvalid;
    }
    case 6:
    case 7: {
        auto n = normaliseDecimal(text);
        if (!n)
            return ebInvalid;
        auto v = StrToFloatLoc(*n);
        if (!v)
            return ebInvalid;
        if (FMinInt != -1 && *v < FMinInt)
            return ebTooSmall;
        if (FMaxInt != -1 && *v > FMaxInt)
            return ebTooLarge;
        if (FDataType == 7 && !isCurrencyRange(*v))
            return ebInvalid;
        // Hands back the form with the separator in force; DoNewText repeats this step to know
        // what SetValue has stored.
        text = *n;
        return 0;
    }
    case 9:
    case 10:
    case 11: {
        QString t = text;
        std::optional<double> v;
        if (FDataType == 9) {
            t = normaliseSeparators(text, fs.DateSeparator);
            v = StrToDateLoc(t);
        } else if (FDataType == 10) {
            t = normaliseSeparators(text, fs.TimeSeparator);
            v = StrToTimeLoc(t);
        } else {
            // A combined date and time is parsed as typed: it needs two kinds of separator, and
            // forcing one of them on it would spoil the other part.
            v = StrToDateTimeLoc(t);
        }
        if (!v)
            return ebInvalid;
        // For dates 0 stands for no bound, unlike the -1 of the numbers.
        if (FMinDate != 0 && *v < FMinDate)
            return ebTooSmall;
        if (FMaxDate != 0 && *v > FMaxDate)
            return ebTooLarge;
        if (FDataType != 11)
            text = t;
        return 0;
    }
    default:
        return 0;
    }
}

// Prefers the alias at the value's position, then the aliases of a value set, then the text of a
// lookup, and falls back to the value itself. The model shows this text, while editors get FValue.
QString TNodeData::DisplayText() const
{
    QString found;
    if (!FAliasList.isEmpty()) {
        int i = ValueIndex(FValue);
        if (i >= 0 && i < FAliasList.size())
            found = FAliasList[i];
        else if (FMultiValue)
            found = ValueLst2Alias();
    }
    if (found.isEmpty() && !FForeignText.isEmpty())
        found = FForeignText;
    // Money without an alias or lookup text goes on to the currency format below; the rest ends
    // here. The mask has a fixed length, so it does not give away how long the value is.
    if (!found.isEmpty() || FDataType != 7) {
        if (FMasked)
            return QStringLiteral("*****");
        return found.isEmpty() ? FValue : found;
    }
    // Money: two decimals and the currency symbol where the locale puts it.
    const auto &fs = FormatSettings();
    // An empty amount is shown as zero. With the symbol $ and the amount 5,00 the formats 0 to 3
    // give $5,00, 5,00$, $ 5,00 and 5,00 $.
    QString v = FValue.isEmpty() ? QStringLiteral("0") : FValue;
    auto n = StrToFloatLoc(v);
    QString s = n ? CurrencyToStrLoc(*n) : QStringLiteral("ERROR: ") + FValue;
    switch (fs.CurrencyFormat) {
    case 0: return fs.CurrencyString + s;
    case 1: return s + fs.CurrencyString;
    case 2: return fs.CurrencyString + ' ' + s;
    default: return s + ' ' + fs.CurrencyString;
    }
}

// ---- model

TVNTInspectorModel::TVNTInspectorModel(TVNTDataInspector *inspector) : QAbstractItemModel(inspector), m_inspector(inspector)
{
}

QModelIndex TVNTInspectorModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0 || column > 2)
        return {};
    return createIndex(row, column);
}

QModelIndex TVNTInspectorModel::parent(const QModelIndex &) const
{
    return {};
}

int TVNTInspectorModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TVNTInspectorModel::columnCount(const QModelIndex &) const
{
    return 3;
}

// Null for a row out of range, which includes the -1 of an invalid index; data, setData, flags and
// FocusedRow rely on that instead of testing the index themselves.
TNodeData *TVNTInspectorModel::Row(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return nullptr;
    return m_rows[row].get();
}

// Takes over the new rows and destroys the old ones, so a row pointer kept from before must not be
// used after this call.
void TVNTInspectorModel::Reset(std::vector<std::unique_ptr<TNodeData>> rows)
{
    // The rows go and come rather than the model being reset: a reset has the
    // view set its header's sections back, and the columns are sized anew.
    if (!m_rows.empty()) {
        beginRemoveRows({}, 0, static_cast<int>(m_rows.size()) - 1);
        m_rows.clear();
        endRemoveRows();
    }
    // beginInsertRows needs a last row that is not below the first, so an empty set has to stop
    // here.
    if (rows.empty())
        return;
    beginInsertRows({}, 0, static_cast<int>(rows.size()) - 1);
    m_rows = std::move(rows);
    // The numbers must be right before endInsertRows tells the views, because RowChanged and
    // EditRow find a row's place through FRow.
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i]->FRow = static_cast<int>(i);
    endInsertRows();
}

void TVNTInspectorModel::RowChanged(int row)
{
    if (row >= 0 && row < static_cast<int>(m_rows.size()))
        emit dataChanged(index(row, 0), index(row, 2));
}

QVariant TVNTInspectorModel::data(const QModelIndex &idx, int role) const
{
    TNodeData *r = Row(idx.row());
    if (!r)
        return {};
    const int col = idx.column();
    switch (role) {
    case Qt::DisplayRole:
        if (col == 1)
            return r->FCaption;
        if (col == 2)
            return r->DisplayText();
        return {};
    case Qt::EditRole:
        // The editor starts from the stored value, not from the alias, mask or currency text on
        // display.
        return col == 2 ? r->FValue : QVariant();
    case Qt::FontRole: {
        QFont f = m_inspector->font();
        if (col == 1) {
            f.setItalic(!r->Editable());
            f.setBold(r->FRequired || (r->FOptions & obEmphasised));
        }
        return f;
    }
    case Qt::ForegroundRole:
        if (col == 2)
            return r->FTextColor;
        return {};
    case Qt::BackgroundRole:
        if (col == 0)
            return QColor(0xE0, 0xE0, 0xE0);
        // Loading sets FColor to the inspector's Color, so a colour counts as the row's own only
        // when it differs from that; otherwise white or the column colour is chosen by
        // editability.
        if (col == 2) {
            // Editable values stand on white, read-only ones on the column colour.
            if (r->FColor.isValid() && r->FColor != m_inspector->Color)
                return r->FColor;
            return r->Editable() ? QColor(Qt::white) : m_inspector->Color;
        }
        return m_inspector->Color;
    case Qt::ToolTipRole:
        return r->FHint.isEmpty() ? QVariant() : QVariant(r->FHint);
    default:
        return {};
    }
}

bool TVNTInspectorModel::setData(const QModelIndex &idx, const QVariant &value, int role)
{
    TNodeData *r = Row(idx.row());
    if (!r || idx.column() != 2 || role != Qt::EditRole)
        return false;
    // True means the text was handed on, not that it was kept: DoNewText reports a refusal and
    // puts the old value back by itself.
    m_inspector->DoNewText(r, value.toString());
    return true;
}

Qt::ItemFlags TVNTInspectorModel::flags(const QModelIndex &idx) const
{
    TNodeData *r = Row(idx.row());
    if (!r)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // The row has to allow editing and the delegate has to have an editor for it; otherwise Qt's
    // edit triggers would open nothing useful.
    if (idx.column() == 2 && r->Editable() && TObiEditDelegate::HasEditor(r))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TVNTInspectorModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    if (section == 1)
        return TVNTDataInspector::sFieldsCaption;
    if (section == 2)
        return TVNTDataInspector::sValuesCaption;
    return QString();
}

// ---- inspector

TVNTDataInspector::TVNTDataInspector(QWidget *parent) : QTreeView(parent)
{
    setObjectName("Obi");
    m_model = new TVNTInspectorModel(this);
    m_delegate = new TObiEditDelegate(this);
    // The header has its three sections only once the model is set, so this has to come before the
    // section calls below.
    setModel(m_model);
    setItemDelegate(m_delegate);
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    setFont(f);
    header()->setStretchLastSection(false);
    header()->setMinimumHeight(20);
    header()->setSectionResizeMode(0, QHeaderView::Fixed);
    header()->resizeSection(0, 20);
    QPalette p = palette();
    p.setColor(QPalette::Base, Color);
    setPalette(p);
    connect(header(), &QHeaderView::sectionResized, this,
            [this](int c, int o, int n) { columnResized(c, o, n); });
    layoutColumns();
}

TVNTDataInspector::~TVNTDataInspector()
{
    IntfDataSet = nullptr;
}

void TVNTDataInspector::InitLanguage()
{
    m_model->HeaderChanged();
}

// Whichever of table name, id name and identifier comes last starts the load. Changing the table
// while an identifier is still set loads at once, and without a new IntfDataSet that empties the
// grid.
void TVNTDataInspector::SetTablename(const QString &v)
{
    if (v == m_tablename)
        return;
    m_tablename = v;
    if (!m_tablename.isEmpty() && !m_idName.isEmpty() && m_identifier != -1)
        LoadDataset();
}

void TVNTDataInspector::SetID_Name(const QString &v)
{
    if (v == m_idName)
        return;
    m_idName = v;
    if (!m_tablename.isEmpty() && !m_idName.isEmpty() && m_identifier != -1)
        LoadDataset();
}

// -1 means no record and empties the grid without touching the other two keys. Setting the same
// number again does nothing, so reloading a record takes a detour over -1 or a change of another
// key.
void TVNTDataInspector::SetIdentifier(int v)
{
    if (v == m_identifier)
        return;
    m_identifier = v;
    if (m_identifier == -1) {
        // Emptied.
        if (state() == EditingState)
            m_delegate->CancelEdit();
        m_model->Reset({});
        m_dataLoaded = false;
        return;
    }
    if (!m_tablename.isEmpty() && !m_idName.isEmpty())
        LoadDataset();
}

// OnDataChange is called on the step from unmodified to modified, not when the flag is cleared.
// DoNewText and SetValueByName set the flag themselves and call the handler for further changes as
// well.
void TVNTDataInspector::SetModified(bool v)
{
    if (v == m_modified)
        return;
    m_modified = v;
    if (v && OnDataChange)
        OnDataChange(this);
}

void TVNTDataInspector::SetColWidth_Field(double fraction)
{
    if (fraction == m_colFraction)
        return;
    m_colFraction = fraction;
    layoutColumns();
}

// Shares the width left beside the 20 pixel first column between captions and values. Called
// before the window has a usable width it does nothing, and resizeEvent brings it back later.
void TVNTDataInspector::layoutColumns()
{
    int w = viewport()->width();
    if (m_colFraction <= 0 || w <= 20)
        return;
    // Keeps columnResized from taking these widths for the user's choice, which would overwrite
    // m_colFraction with the width of the widest caption.
    m_layouting = true;
    int c1 = static_cast<int>(std::trunc((w - 20) * m_colFraction + 0.5));
    // Captions are read whole where the values keep two fifths of the width.
    const QFontMetrics fm = fontMetrics();
    // A kind's captions come back with every record shown: each is measured once per font.
    if (m_widthsFont != font()) {
        m_captionWidths.clear();
        m_widthsFont = font();
    }
    int widest = 0;
    for (int r = 0; r < m_model->rowCount(); ++r) {
        const TNodeData *row = m_model->Row(r);
        if (!row)
            continue;
        auto known = m_captionWidths.constFind(row->FCaption);
        if (known == m_captionWidths.cend())
            known = m_captionWidths.insert(row->FCaption, fm.horizontalAdvance(row->FCaption));
        widest = std::max(widest, *known);
    }
    // With 420 pixels and a fraction of 0.4 the caption column starts at 160. A widest caption of
    // 180 and an average character of 8 ask for 196, below the limit of 240, so it gets 196 and
    // the values 204. The limit holds back the widening only; a larger fraction stays.
    if (widest > 0)
        c1 = std::max(c1, std::min(widest + 2 * fm.averageCharWidth(), (w - 20) * 3 / 5));
    header()->resizeSection(0, 20);
    header()->resizeSection(1, c1);
    header()->resizeSection(2, std::max(0, w - c1 - 20));
    m_layouting = false;
}

// Follows the user dragging the caption column: 200 pixels of 420 give a fraction of 0.5, and the
// value column takes the rest. A column dragged narrower than its captions is widened again by the
// next layoutColumns.
void TVNTDataInspector::columnResized(int column, int, int newSize)
{
    if (m_layouting || column != 1)
        return;
    int w = viewport()->width();
    if (w > 20) {
        m_colFraction = static_cast<double>(newSize) / (w - 20);
        m_layouting = true;
        header()->resizeSection(2, std::max(0, w - newSize - 20));
        m_layouting = false;
    }
}

void TVNTDataInspector::resizeEvent(QResizeEvent *event)
{
    QTreeView::resizeEvent(event);
    layoutColumns();
}

// While a record loads this lets the caller through, and the callers that read or write values
// test m_loading themselves and return quietly.
void TVNTDataInspector::checkLoaded() const
{
    if (!m_dataLoaded && !m_loading)
        throw ENoDataAvailable();
}

// Compares names exactly, with case. Only rows in the model are searched, so a field that is not
// shown, or one of a record still loading, gives null.
TNodeData *TVNTDataInspector::RowByName(const QString &name) const
{
    for (const auto &r : m_model->Rows())
        if (r->FFieldName == name)
            return r.get();
    return nullptr;
}

TNodeData *TVNTDataInspector::FocusedRow() const
{
    return m_model->Row(currentIndex().row());
}

// Replaces the rows by those of IntfDataSet. The editor is closed first because its row is
// destroyed by the Reset. An identifier of 0 or below, or no data set, leaves the grid empty, and
// the data set is let go in either case, so the next load needs a new one.
void TVNTDataInspector::LoadDataset()
{
    if (state() == EditingState)
        m_delegate->CancelEdit();
    m_model->Reset({});
    m_dataLoaded = false;
    m_loading = true;
    if (m_identifier > 0 && IntfDataSet) {
        try {
            loadIntfDataSet();
        } catch (const std::exception &) {
            // A record that cannot be read leaves the grid empty.
        }
    }
    m_loading = false;
    // The rows keep copies of what they need.
    IntfDataSet = nullptr;
}

// Turns the data set into rows, provided it belongs to the current table and names at least one
// field. The steps within a row build on each other: value before mask and limits, mask before the
// date type is narrowed, value lists last.
void TVNTDataInspector::loadIntfDataSet()
{
    IVNTDetailData *d = IntfDataSet.get();
    if (QString::fromStdString(d->GetName0()) != m_tablename)
        return;
    const int count = d->GetCount();
    bool anyName = false;
    for (int i = 0; i < count && !anyName; ++i)
        anyName = !d->GetItems(i).empty();
    if (!anyName)
        return;
    m_dataLoaded = true;
    const auto &fs = FormatSettings();
    std::vector<std::unique_ptr<TNodeData>> rows;
    for (int i = 0; i < count; ++i) {
        try {
            auto r = std::make_unique<TNodeData>(this);
            r->FFieldName = QString::fromStdString(d->GetItems(i));
            r->FOptions = obShown;
            int typ = d->GetTyp(i);
            r->FDataType = typ >= 0 ? typ : 1;
            r->FCaption = QString::fromStdString(d->GetItemNames(i));
            if (r->FCaption.isEmpty())
                r->FCaption = r->FFieldName;
            r->FHint = QString::fromStdString(d->GetHint(i));
            // A negative border marks a field whose value is shown masked; its row gets a border
            // of 0.
            int border = d->GetBorder(i);
            r->FBorder = border < 0 ? 0 : border;
            r->FColor = Color;
            r->FTextColor = FontColor;
            r->FDefault = QString::fromStdString(d->GetStandard(i));
            // A date or time default of "0" means now.
            if (r->FDefault.compare("0", Qt::CaseInsensitive) == 0) {
                if (r->FDataType == 9)
                    r->FDefault = DateToStrLoc(Now());
                else if (r->FDataType == 10)
                    r->FDefault = TimeToStrLoc(Now());
                else if (r->FDataType == 11)
                    r->FDefault = DateToStrLoc(Now()) + ' ' + TimeToStrLoc(Now());
            }
            // Negative limits are not taken over, so the row keeps the limits it was created with.
            if (d->GetMin_Int(i) >= 0)
                r->FMinInt = d->GetMin_Int(i);
            if (d->GetMax_Int(i) >= 0)
                r->FMaxInt = d->GetMax_Int(i);
            if (std::trunc(d->GetMin_Datum(i)) >= 0)
                r->FMinDate = d->GetMin_Datum(i);
            if (std::trunc(d->GetMax_Datum(i)) >= 0)
                r->FMaxDate = d->GetMax_Datum(i);
            // The stored value is taken before the mask, length, required flag and
            // value lists exist: what the server holds is shown as it is, even when it
            // lies outside what an edit may enter.
            r->FOnError = [this](TNodeData *row, std::uint16_t bits) { FieldError(row, bits); };
            QString value = QString::fromStdString(d->GetValues(i));
            const int t = r->FDataType;
            // For these number and date types the data set's -1 means no value, so it is shown as
            // empty; in a text field -1 stays as it is.
            if (value == "-1" && (t == 2 || t == 3 || t == 4 || t == 9 || t == 10 || t == 11 || t == 25))
                value.clear();
            r->SetValue(value);
            r->FMask = QString::fromStdString(d->GetMask(i));
            // The stored value, or the mask when it is empty, tells what the field really holds.
            // With "." and ":" in force 12:30 makes it type 10 and 1.2.2024 type 9; with both
            // separators or neither it stays 11.
            if (r->FDataType == 11) {
                QString probe = r->FValue.isEmpty() ? r->MaskField() : r->FValue;
                bool hasTime = probe.contains(fs.TimeSeparator), hasDate = probe.contains(fs.DateSeparator);
                if (hasTime && !hasDate)
                    r->FDataType = 10;
                else if (hasDate && !hasTime)
                    r->FDataType = 9;
            }
            if (d->GetLengths(i) != 0)
                r->FMaxLength = d->GetLengths(i);
            if (d->GetIndex(i) >= 0)
                r->FIndex = d->GetIndex(i);
            r->FForeignField = QString::fromStdString(d->GetFremdfeldName(i));
            r->FRequired = !d->GetOptional(i);
            r->FMasked = border < 0;
            r->FNewValues = d->GetNeueWerte(i);
            r->FMultiValue = d->GetCheckValues(i);
            // By now the mask, length and limits apply to the default, but the value lists are
            // filled further down and play no part in this check.
            if (r->FValue.isEmpty() && !r->FDefault.isEmpty() && r->FRequired && AutoDefault) {
                r->SetValue(r->FDefault);
                // The record now differs from what was stored, unless the check refused the default.
                if (!r->FValue.isEmpty())
                    SetModified(true);
            }
            if (!r->FForeignField.isEmpty() && !r->FValue.isEmpty())
                r->FForeignText = GetForeignValue(r->FForeignField, r->FValue);
            r->FValueList = valueListOf(d->GetWertevorrat(i));
            r->FAliasList = splitPlain(QString::fromStdString(d->GetAlias(i)));
            // Aliases stand for values by position, and a new value would have no partner in the
            // alias list.
            if (!r->FAliasList.isEmpty())
                r->FNewValues = false;
            // Where new values are allowed, a stored one missing from the list is added, so the
            // field's own value is among the choices.
            if (!r->FValueList.isEmpty() && !r->FValue.isEmpty() && r->ValueIndex(r->FValue) < 0 && r->FNewValues) {
                r->FValueList << r->FValue;
                if (!r->FAliasList.isEmpty())
                    r->FAliasList << r->FValue;
            }
            rows.push_back(std::move(r));
        } catch (const std::exception &) {
            // One field that cannot be read costs the whole record: the loop goes on, but
            // DoFieldsLoaded is not reached and the grid stays empty.
            m_dataLoaded = false;
        }
    }
    if (rows.empty())
        m_dataLoaded = false;
    if (m_dataLoaded)
        DoFieldsLoaded(rows);
}

void TVNTDataInspector::DoFieldsLoaded(std::vector<std::unique_ptr<TNodeData>> &rows)
{
    // Stable, so fields with the same FIndex keep the order of the data set.
    std::stable_sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a->FIndex < b->FIndex; });
    if (OnFieldsLoaded) {
        // The handler sees the rows that will not be shown as well and may change options here.
        // Pointers to those must not be kept, since they are destroyed when loading ends; the
        // shown ones live until the next Reset.
        std::vector<TNodeData *> list;
        for (auto &r : rows)
            list.push_back(r.get());
        OnFieldsLoaded(this, list);
    }
    std::vector<std::unique_ptr<TNodeData>> shown;
    for (auto &r : rows) {
        // A lookup field made editable by the handler goes back to display, because its value is
        // replaced by the looked-up text below and an edit would no longer work on the key.
        if (!r->FForeignField.isEmpty() && r->Editable())
            r->FOptions = obShown;
        if (r->Shown()) {
            // From here on GetValueByName returns the looked-up text for such a field, not the
            // stored key.
            if (!r->FForeignText.isEmpty())
                r->FValue = r->FForeignText;
            shown.push_back(std::move(r));
        }
    }
    m_model->Reset(std::move(shown));
    layoutColumns();
}

// Takes a lookup of the form table.id.key apart and asks OnForeignValue. A leading @ with three
// dots names a database in front: @x.orders.id.name drops @x, passes ForeignDBName and asks for
// orders, id and name. Without a handler the value stands for itself.
QString TVNTDataInspector::GetForeignValue(const QString &lookup, const QString &value) const
{
    if (value.isEmpty())
        return {};
    QString s = lookup;
    QString db;
    if (s.startsWith('@') && s.count('.') == 3) {
        s = s.section('.', 1);
        db = ForeignDBName;
    }
    QString table = s.section('.', 0, 0);
    QString idName = s.section('.', 1, 1);
    QString key = s.section('.', 2);
    if (!OnForeignValue)
        return value;
    return OnForeignValue(const_cast<TVNTDataInspector *>(this), db, table, idName, key, value);
}

void TVNTDataInspector::FieldError(TNodeData *row, std::uint16_t bits)
{
    // Has to come first and also while loading, since bits left behind would make SetValue refuse
    // the next value.
    row->ResetError();
    // A refused value is reported (not while a record loads: its values are
    // the record's own and the grid simply leaves them out).
    if (!m_loading)
        DoError(bits);
}

void TVNTDataInspector::DoError(std::uint16_t code)
{
    if (OnError)
        OnError(this, code);
}

// Leaves `ok` as the caller set it when there is no handler; DoNewText starts with false.
void TVNTDataInspector::DoFieldChange(const QString &field, const QString &value, bool &ok)
{
    if (OnFieldChange)
        OnFieldChange(this, field, value, ok);
}

void TVNTDataInspector::DoStartFromBeginning(bool &doStart)
{
    if (OnStartFromBeginning)
        OnStartFromBeginning(this, doStart);
}

// Takes a text from an editor: aliases become values, the row checks the result, then
// OnFieldChange decides. Whenever one of these steps refuses, the old value stands again. With
// TestAllFieldExits an unchanged text goes the same way, so the handler also hears of fields
// merely left.
void TVNTDataInspector::DoNewText(TNodeData *row, const QString &text)
{
    if (!TestAllFieldExits && text == row->FValue)
        return;
    row->FCheckOn = ValidateInput;
    const QString old = row->FValue;
    QString assigned = text;
    if (!row->FAliasList.isEmpty() && row->FMultiValue) {
        // A set of aliases stands for the set of values at the same positions.
        QStringList values;
        // With values 1,2,3 and aliases red,green,blue the text red,blue becomes 1,3. A part that
        // is no alias is passed on as typed for the check to judge; an alias without a value at
        // its position is an error and changes nothing.
        for (const QString &part : splitQuoted(text)) {
            int a = row->AliasIndex(part);
            if (a >= row->FValueList.size()) {
                DoError(ebAlias);
                return;
            }
            values << (a >= 0 ? row->FValueList[a] : part);
        }
        assigned = values.join(',');
    } else if (!row->FAliasList.isEmpty()) {
        int a = row->AliasIndex(text);
        if (a >= 0) {
            if (a >= row->FValueList.size()) {
                DoError(ebAlias);
                return;
            }
            assigned = row->FValueList[a];
        }
    } else if (!row->FValueList.isEmpty()) {
        // A match ignores case and takes the spelling of the list. A new text joins the list
        // before the check, because CheckValue would otherwise not be what decides about it later.
        int v = row->ValueIndex(text);
        if (v >= 0)
            assigned = row->FValueList[v];
        else if (row->FNewValues)
            row->FValueList << text;
    }
    row->SetValue(assigned);
    // The check may hand back a normalised form of the text.
    QString expected = assigned.isEmpty() && row->FRequired ? row->FDefault : assigned;
    // Without this step a normalised value would look like a refusal below: with "." in force
    // SetValue stores 1.5 for 1,5, and comparing it with the typed text would bring the old value
    // back.
    if (row->FCheckOn && !row->CheckValue(expected))
        assigned = expected;
    if (row->FValue != assigned) {
        row->FValue = old;
        m_model->RowChanged(row->FRow);
        return;
    }
    // With ValidateInput on the handler has to set this to true for the value to stay; with it off
    // the value stays either way. The handler must not load another record, since `row` is still
    // used afterwards.
    bool ok = false;
    DoFieldChange(row->FFieldName, assigned, ok);
    if (!ok && ValidateInput) {
        row->FValue = old;
    } else if (row->FValue != old) {
        // OnDataChange comes before the flag is set, so at the first change a handler that looks
        // at the flag still finds it clear.
        if (ok && OnDataChange)
            OnDataChange(this);
        m_modified = true;
    }
    m_model->RowChanged(row->FRow);
}

// Throws when no record is loaded. An unknown or hidden field gives the same empty string as an
// empty one.
QString TVNTDataInspector::GetValueByName(const QString &name) const
{
    checkLoaded();
    if (m_loading)
        return {};
    TNodeData *r = RowByName(name);
    return r ? r->FValue : QString();
}

// Sets a value from the program: trailing blanks are cut, the checks are off and OnFieldChange is
// not asked, but the record counts as modified when the value differs. Unknown names are ignored.
void TVNTDataInspector::SetValueByName(const QString &name, const QString &value)
{
    checkLoaded();
    if (m_loading)
        return;
    TNodeData *r = RowByName(name);
    if (!r)
        return;
    QString v = value;
    while (!v.isEmpty() && v.back().isSpace())
        v.chop(1);
    // A lookup field holds its looked-up text after loading, so setting the key it was loaded with
    // counts as a change too.
    bool changed = r->FValue != v;
    // A value the program sets is the record's own: shown as it stands, never
    // refused with a message the user can do nothing about.
    const bool checkOn = r->FCheckOn;
    r->FCheckOn = false;
    // Puts the check flag back on leaving the function, also when the lookup or a handler throws.
    struct TRestore {
        TNodeData *row;
        bool on;
        ~TRestore() { row->FCheckOn = on; }
    } restore{r, checkOn};
    if (!r->FForeignField.isEmpty()) {
        if (changed) {
            // FValue takes the key here and the text is looked up anew; DisplayText goes on
            // showing the text.
            r->SetValue(v);
            if (r->FValue == v)
                r->FForeignText = GetForeignValue(r->FForeignField, v);
            else
                changed = false;
        }
    } else {
        r->SetValue(v);
        if (r->FValue != v)
            changed = false;
    }
    m_model->RowChanged(r->FRow);
    if (changed) {
        m_modified = true;
        if (OnDataChange)
            OnDataChange(this);
    }
}

void TVNTDataInspector::SetOptionByName(const QString &name, std::uint8_t options)
{
    checkLoaded();
    TNodeData *r = RowByName(name);
    // A lookup field that is editable keeps its options. For other rows the new options replace
    // the old ones as a whole, so bits to be kept must be passed again.
    if (!r || (r->Editable() && !r->FForeignField.isEmpty()))
        return;
    r->FOptions = options;
    m_model->RowChanged(r->FRow);
}

void TVNTDataInspector::SetColorByName(const QString &name, const QColor &c)
{
    // Does nothing without a record instead of throwing. The colour belongs to the row and is gone
    // after the next load.
    if (TNodeData *r = RowByName(name)) {
        r->FColor = c;
        m_model->RowChanged(r->FRow);
    }
}

void TVNTDataInspector::SetTextColorByName(const QString &name, const QColor &c)
{
    if (TNodeData *r = RowByName(name)) {
        r->FTextColor = c;
        m_model->RowChanged(r->FRow);
    }
}

void TVNTDataInspector::FocusByName(const QString &name)
{
    if (TNodeData *r = RowByName(name))
        setCurrentIndex(m_model->index(r->FRow, 2));
}

void TVNTDataInspector::EditRow(TNodeData *row)
{
    QModelIndex idx = m_model->index(row->FRow, 2);
    setCurrentIndex(idx);
    // Opened after the current event, as a posted request.
    QTimer::singleShot(0, this, [this, idx] {
        // The focus may have moved on before the request runs, and then no editor must open in the
        // row left behind.
        if (idx.isValid() && currentIndex() == idx)
            edit(idx);
    });
}

void TVNTDataInspector::FocusFirstEditField()
{
    checkLoaded();
    if (m_loading)
        return;
    for (const auto &r : m_model->Rows()) {
        if (r->Editable()) {
            EditRow(r.get());
            return;
        }
    }
}

void TVNTDataInspector::FocusNext()
{
    QTimer::singleShot(0, this, [this] { FocusNextEditField(false); });
}

// Opens the next editable value after the focused one and goes round to the top if the handler
// agrees. The open editor is ended first, so its text is taken over before the focus moves.
void TVNTDataInspector::FocusNextEditField(bool repeat)
{
    checkLoaded();
    if (m_loading)
        return;
    Refresh();
    const auto &rows = m_model->Rows();
    const int n = static_cast<int>(rows.size());
    int focused = currentIndex().isValid() ? currentIndex().row() : -1;
    // With five rows and the focus in row 3 this looks at 4, then the second loop at 0, 1, 2 and
    // 3. Without a focus it starts at 0 and the second loop has nothing left to do.
    for (int i = focused + 1; i < n; ++i) {
        if (rows[i]->Editable()) {
            EditRow(rows[i].get());
            return;
        }
    }
    bool doStart = true;
    DoStartFromBeginning(doStart);
    if (doStart) {
        for (int i = 0; i <= focused && i < n; ++i) {
            if (rows[i]->Editable()) {
                EditRow(rows[i].get());
                return;
            }
        }
    }
    Refresh();
    // The one further try passes false, so a grid without an editable field does not keep posting
    // requests.
    if (repeat)
        QTimer::singleShot(0, this, [this] { FocusNextEditField(false); });
}

// `index` is the field's own FIndex, not its row in the grid; without a match the name is empty.
QString TVNTDataInspector::GetFieldName(int index) const
{
    checkLoaded();
    for (const auto &r : m_model->Rows())
        if (r->FIndex == index)
            return r->FFieldName;
    return {};
}

int TVNTDataInspector::GetRowCount() const
{
    if (!m_dataLoaded || m_loading)
        return 0;
    return m_model->rowCount();
}

// Cancels the open edit, where Refresh would end it, and cuts the rows back to being shown; other
// option bits such as obEmphasised go as well. The next load brings fresh rows.
void TVNTDataInspector::DisableEditing()
{
    m_delegate->CancelEdit();
    for (const auto &r : m_model->Rows())
        r->FOptions = obShown;
    // One signal covers the whole grid; with no rows the corner indexes would be invalid.
    if (m_model->rowCount() > 0)
        emit m_model->dataChanged(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, 2));
}

bool TVNTDataInspector::Refresh()
{
    return m_delegate->EndEdit();
}

// Handles keys while no editor is open: Delete empties the focused value, F2 and Enter open it,
// and Enter on a value that cannot be edited moves to the next one that can. Other keys have to
// reach the base class, which starts an edit by typing.
void TVNTDataInspector::keyPressEvent(QKeyEvent *event)
{
    if (state() != EditingState) {
        if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
            if (TNodeData *r = FocusedRow(); r && r->Editable()) {
                // With the checks on, a required field gets its default here instead of staying
                // empty.
                r->SetValue(QString());
                m_model->RowChanged(r->FRow);
            }
            event->accept();
            return;
        }
        const bool open = event->key() == Qt::Key_F2 || event->key() == Qt::Key_Return ||
                          event->key() == Qt::Key_Enter;
        // The focused value opens for editing, whichever column the focus stands in.
        if (open && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && m_dataLoaded) {
            if (TNodeData *r = FocusedRow(); r && r->Editable()) {
                EditRow(r);
                event->accept();
                return;
            }
        }
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            // The record may be gone when the request runs, and FocusNextEditField would then
            // throw out of the event loop, so this is tested at that time and not before.
            QTimer::singleShot(0, this, [this] {
                if (m_dataLoaded)
                    FocusNextEditField(true);
            });
            event->accept();
            return;
        }
    }
    QTreeView::keyPressEvent(event);
}

} // namespace vnt
