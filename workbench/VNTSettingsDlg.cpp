/*
 * Shows the settings on five category pages and writes them back on OK or Apply. The constructor
 * builds the pages without most of their texts, InitLanguage fills those in, and LoadPages copies
 * the settings into the controls when the form is shown; ApplySettings goes the other way and then
 * tells the registered listeners. InitLanguage finds labels by their place in the layout and
 * groups by object name, so layout and texts must change together. List positions double as enum
 * values, page numbers and text table indexes, so their order matters throughout.
 */
#include "workbench/VNTSettingsDlg.h"
#include "ui/VNTUiTexts.h"
#include "workbench/VNTSettingsDlgColors.h"

#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTLanguage.h"
#include "ui/VLForm.h"
#include "ui/VNTEmulVT.h"
#include "ui/VNTFontStyle.h"
#include "ui/VNTIniFile.h"
#include "ui/VNTScreenFit.h"
#include "ui/VNTSqlLexer.h"
#include "ui/VNTUiBridge.h"
#include "workbench/VNTEditorSettings.h"
#include "workbench/VNTHelpTopic.h"
#include "workbench/VNTTermPage.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <climits>
#include <map>

namespace vnt {

// ---------------------------------------------------------------- listeners

namespace {

// A page that scrolls only where the window cannot give it its size: it asks
// for its whole content (a plain scroll area asks for a fraction of the screen),
// and takes its scroll bar's width beside the content rather than over it.
class TPageScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // The frame counts on both sides: content of 400 x 300 with a frame of 1 asks for 402 x 302.
    // Without content the base class answers.
    QSize sizeHint() const override
    {
        if (!widget())
            return QScrollArea::sizeHint();
        const int f = 2 * frameWidth();
        return widget()->sizeHint() + QSize(f, f);
    }
    QSize minimumSizeHint() const override
    {
        // As narrow as the content, plus the vertical scroll bar it may need.
        if (!widget())
            return QScrollArea::minimumSizeHint();
        const int f = 2 * frameWidth();
        // Only the width is tied to the content: a minimum of 300 with a bar of 16 and no frame
        // gives 316, so the vertical bar can appear without forcing a horizontal one. The height
        // keeps the base class's minimum, which lets the page shrink and scroll.
        return QSize(widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width() + f,
                     QScrollArea::minimumSizeHint().height());
    }
};

// A static inside the function is built on first use, so a listener can be added during start-up
// whatever the order in which other globals are set up. The map is ordered by id, so listeners are
// called in the order they were added.
std::map<int, std::function<void()>> &listeners()
{
    static std::map<int, std::function<void()>> l;
    return l;
}

// Contains both comment styles, strings, numbers, keywords and names, so that a change of colour
// has something to show in the preview. It is plain text for the highlighter and is not run.
constexpr const char *kSample =
    "create procedure \"informix\".test(aIn INT) returning int;\n"
    "  define lCount integer;\n"
    "  define lName  char(30);\n"
    "  define lSum   decimal(16,2);\n"
    "\n"
    "  on exception set lCount\n"
    "    -- the error goes back to the caller\n"
    "    return -1;\n"
    "  end exception;\n"
    "\n"
    "  { count the rows of the table }\n"
    "  let lCount = 0;\n"
    "  let lName = 'test';\n"
    "  select count(*) into lCount from systables\n"
    "    where tabname = lName;\n"
    "  let lSum = lCount * 1.5;\n"
    "\n"
    "  if lCount > 10 then\n"
    "    let lCount = upper(lName) || 'x';\n"
    "  else\n"
    "    let lCount = aIn;\n"
    "  end if;\n"
    "  return lCount;\n"
    "end procedure;";

// The keys of the shortcut drop-downs with their virtual-key codes.
const std::vector<std::pair<QString, int>> &keyItems()
{
    // Built once, on the first call. The function keys start at 111 + 1 = 112 for F1 and end at
    // 121 for F10; letters and digits use their character codes, such as 65 for A and 48 for 0.
    // The order here is the order in the drop-downs, while the code travels as item data, so
    // entries can be moved without changing stored keys.
    static const std::vector<std::pair<QString, int>> items = [] {
        std::vector<std::pair<QString, int>> r;
        for (int i = 1; i <= 10; ++i)
            r.push_back({QStringLiteral("F%1").arg(i), 111 + i});
        for (char c = 'A'; c <= 'Z'; ++c)
            r.push_back({QString(QChar(c)), c});
        for (char c = '0'; c <= '9'; ++c)
            r.push_back({QString(QChar(c)), c});
        const std::pair<const char *, int> more[] = {
            {"INS", 45}, {"DEL", 46}, {"HOME", 36}, {"END", 35}, {"PGUP", 33}, {"PGDN", 34}, {"SPACE", 32},
            {"BACK", 8}, {"TAB", 9},  {"+", 107},   {"-", 109},  {"*", 106},   {"/", 111},  {"ENTER", 13},
            {"ESC", 27}, {"LEFT", 37}, {"RIGHT", 39}, {"UP", 38}, {"DOWN", 40}};
        for (const auto &m : more)
            r.push_back({QString::fromLatin1(m.first), m.second});
        return r;
    }();
    return items;
}

// Colour menu entries: the caption's text id and the index (-1 "Keine").
const std::vector<std::pair<int, int>> &colorMenuEntries()
{
    // The index is the text id minus 69385, so 69384 gives -1 and 69409 gives 24. Indexes 0 to 24
    // are the range ColorMenuValue accepts; an entry beyond it would need the limit there raised
    // as well.
    static const std::vector<std::pair<int, int>> e = {
        {69384, -1},
        {69385, 0},
        {69386, 1},
        {69387, 2},
        {69388, 3},
        {69389, 4},
        {69390, 5},
        {69391, 6},
        {69392, 7},
        {69393, 8},
        {69394, 9},
        {69395, 10},
        {69396, 11},
        {69397, 12},
        {69398, 13},
        {69399, 14},
        {69400, 15},
        {69401, 16},
        {69402, 17},
        {69403, 18},
        {69404, 19},
        {69405, 20},
        {69406, 21},
        {69407, 22},
        {69408, 23},
        {69409, 24},
    };
    return e;
}

// The range also bounds values set by code: a stored 0 in a box from 1 to 100 shows as 1.
// takeValue depends on this when it decides whether the user changed something.
QSpinBox *spin(QWidget *parent, int lo, int hi)
{
    auto *s = new QSpinBox(parent);
    s->setRange(lo, hi);
    return s;
}

// An emptied field gives NUL, so clearing the field is the way to store a NUL delimiter in place
// of another one.
char delimiterOf(const QLineEdit *e)
{
    const QByteArray b = e->text().toLatin1();
    return b.isEmpty() ? '\0' : b[0];
}

// A stored NUL delimiter is shown as "|".
QString shownDelimiter(char d) { return QString(QLatin1Char(d == '\0' ? '|' : d)); }

// A control that still shows what it was given leaves its setting alone: a stored
// value it cannot show as it is (a NUL delimiter, a count below its range) keeps
// its meaning, but only a change the user makes is written.
template <class T>
void takeValue(T &setting, const QSpinBox *box)
{
    // Compares the box with what it would show for the stored value. With a range from 1 to 10 and
    // a stored 0, the box shows 1 and clamp(0) is 1 too, so the 0 stays; after a change to 5 the
    // two differ and 5 is written. long long holds the setting and both limits without narrowing.
    if (box->value() != std::clamp<long long>(setting, box->minimum(), box->maximum()))
        setting = static_cast<T>(box->value());
}

void takeDelimiter(char &setting, const QLineEdit *e)
{
    // A stored NUL shows as "|", so an untouched field compares equal and NUL is kept. If ";" is
    // typed, the texts differ and ";" is stored.
    if (e->text() != shownDelimiter(setting))
        setting = delimiterOf(e);
}

} // namespace

// Ids start at 1 and are not reused, so an old id cannot remove a later listener, and 0 is free to
// mean "not registered" for a caller. The listener must be removed before whatever it captures
// goes away.
int AddSettingsListener(std::function<void()> listener)
{
    static int next = 0;
    listeners()[++next] = std::move(listener);
    return next;
}

void RemoveSettingsListener(int id) { listeners().erase(id); }

void NotifySettingsChanged()
{
    // Works on a copy because a listener may add or remove listeners while it runs, which would
    // upset iteration over the live map. The lookup before the call skips a listener that an
    // earlier one has just removed, as its captures may be gone. One added during the round is
    // first called in the next round.
    auto copy = listeners();
    for (auto &[id, l] : copy)
        if (listeners().count(id))
            l();
}

QString TfrmSettings::fontCaption(const QFont &f) { return f.family() + ' ' + QString::number(f.pointSize()); }

// Menu colours are stored as an index marked by 0xFF in the top byte, not as red, green and blue:
// index 5 gives 0xFF000005. Out-of-range indexes, including the menu's -1, give clNone.
std::int32_t TfrmSettings::ColorMenuValue(int index)
{
    if (index < 0 || index > 24)
        return clNone;
    return std::int32_t(0xFF000000u | std::uint32_t(index));
}

// ---------------------------------------------------------------- construction

TfrmSettings::TfrmSettings(QWidget *parent, TSettingsDefinition &settings)
    : TfrmVLLang(parent, QStringLiteral("frmSettings")), m_settings(settings)
{
    HelpContext = 200;
    // The choosers are function members, so the font and colour dialogs can be exchanged without
    // touching the click handlers. The contract is that f changes only when true is returned; on
    // cancel the caller's font stays as it was.
    ChooseFont = [this](QFont &f, bool fixedPitch) {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, WithListedStyle(f), this, QString(),
                                                  fixedPitch ? QFontDialog::MonospacedFonts : QFontDialog::FontDialogOptions());
        if (ok)
            f = chosen;
        return ok;
    };
    ChooseColor = [this](QColor &c) {
        const QColor chosen = QColorDialog::getColor(c, this);
        // QColorDialog reports a cancel through an invalid colour, so c is left untouched in that
        // case.
        if (!chosen.isValid())
            return false;
        c = chosen;
        return true;
    };
    // Turns lines of the form name=file into pairs, splitting at the first "=". A line without "="
    // becomes a name with an empty file, because substr with npos takes the whole line. Without
    // the language interface the list is empty.
    Languages = [] {
        std::vector<std::pair<QString, QString>> r;
        Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>(false);
        if (!lang)
            return r;
        const TStringList list = lang->GetLanguages();
        for (int i = 0; i < list.Count(); ++i) {
            const std::string line = list.Strings(i);
            const auto eq = line.find('=');
            r.push_back({QString::fromStdString(line.substr(0, eq)),
                         eq == std::string::npos ? QString() : QString::fromStdString(line.substr(eq + 1))});
        }
        return r;
    };

    auto *top = new QVBoxLayout(this);
    auto *body = new QHBoxLayout();
    top->addLayout(body);
    lbCategory = new QListWidget(this);
    lbCategory->setObjectName("lbCategory");
    lbCategory->setFixedWidth(140);
    // The five entries are created without text because InitLanguage addresses them by index.
    // Their number and order must match the pages below, the caption ids in InitLanguage and the
    // help topics.
    for (int i = 0; i < 5; ++i)
        lbCategory->addItem(QString());
    pcSettings = new QStackedWidget(this);
    body->addWidget(lbCategory);
    body->addWidget(pcSettings, 1);
    // A page that does not fit the window (a small screen, a large scale factor)
    // scrolls: its fields keep their size instead of being squeezed.
    QWidget *pages[5];
    for (auto &p : pages) {
        auto *scroll = new TPageScroll(pcSettings);
        scroll->setFrameShape(QFrame::NoFrame);
        // Lets the page grow with the window; otherwise the scroll area would leave it at its own
        // size.
        scroll->setWidgetResizable(true);
        p = new QWidget(scroll);
        scroll->setWidget(p);
        pcSettings->addWidget(scroll);
    }
    buildPage0(pages[0]);
    buildPage1(pages[1]);
    buildPage2(pages[2]);
    buildPage3(pages[3]);
    buildPage4(pages[4]);
    // Row -1 means that no category is selected, and the page in front then stays. The language
    // list is read again each time the selection moves to row 3, not when the dialog opens, so it
    // remains empty until that page is visited; ApplySettings relies on this.
    connect(lbCategory, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0)
            return;
        pcSettings->setCurrentIndex(row);
        if (row == 3)
            fillLanguages();
    });

    auto *buttons = new QHBoxLayout();
    buttons->addStretch();
    btnOk = new QPushButton(this);
    btnCancel = new QPushButton(this);
    btnHelp = new QPushButton(this);
    btnApply = new QPushButton(this);
    btnOk->setDefault(true);
    for (QPushButton *b : {btnOk, btnCancel, btnHelp, btnApply})
        buttons->addWidget(b);
    top->addLayout(buttons);
    // OK closes only after a successful apply, so input that is refused can be corrected in the
    // open dialog. The Apply button ignores the result because it stays open either way.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        if (ApplySettings())
            done(QDialog::Accepted);
    });
    connect(btnApply, &QPushButton::clicked, this, [this] { ApplySettings(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        static const char *topics[] = {"Global", "LoadUnload", "Editor", "Sprache", "Telnet"};
        // The topics follow the page order. The clamp keeps the index inside the array, also for
        // the -1 that an empty stack would report.
        OpenHelpTopic(QStringLiteral("einstellungen.html#") + topics[std::clamp(pcSettings->currentIndex(), 0, 4)]);
    });
}

TfrmSettings::~TfrmSettings() = default;

// Each row gets an empty label that InitLanguage later finds through its field, so a new field
// needs an addRow here and a label call there. The check boxes carry no text of their own on this
// page. The spin ranges limit what can be entered, not what may be stored.
void TfrmSettings::buildPage0(QWidget *page)
{
    auto *l = new QVBoxLayout(page);
    auto *gSel = new QGroupBox(page);
    gSel->setObjectName("grpSelektion");
    auto *fSel = new QFormLayout(gSel);
    cbStdSelectTable = new QComboBox(gSel);
    sedtLimitCount = spin(gSel, 1, 1000000);
    cbStdSelectFunction = new QComboBox(gSel);
    cbStdSelectProcedure = new QComboBox(gSel);
    cbStdSelectTrigger = new QComboBox(gSel);
    cbStdSelectSequence = new QComboBox(gSel);
    for (QWidget *w : std::initializer_list<QWidget *>{cbStdSelectTable, sedtLimitCount, cbStdSelectFunction,
                                                      cbStdSelectProcedure, cbStdSelectTrigger, cbStdSelectSequence})
        fSel->addRow(new QLabel(gSel), w);
    // The row number is compared with staSelectLimit directly, so the entries must stand in the
    // order of the enum. The limit can be edited only while that action is chosen.
    connect(cbStdSelectTable, &QComboBox::currentIndexChanged, this,
            [this](int i) { sedtLimitCount->setEnabled(i == staSelectLimit); });
    auto *gShow = new QGroupBox(page);
    gShow->setObjectName("grpAnzeige");
    auto *fShow = new QFormLayout(gShow);
    cbxShowBlobData = new QCheckBox(gShow);
    cbxMeldungenAnzeigen = new QCheckBox(gShow);
    cbxNulls = new QCheckBox(gShow);
    sedtMaxDataCount = spin(gShow, 2, 200000);
    cbxLoadProperties = new QCheckBox(gShow);
    cbxUsePeak = new QCheckBox(gShow);
    cbxResetPeak = new QCheckBox(gShow);
    sedtPeakRefresh = spin(gShow, 1, 100);
    for (QWidget *w : std::initializer_list<QWidget *>{cbxShowBlobData, cbxMeldungenAnzeigen, cbxNulls,
                                                      sedtMaxDataCount, cbxLoadProperties, cbxUsePeak, cbxResetPeak,
                                                      sedtPeakRefresh})
        fShow->addRow(new QLabel(gShow), w);
    connect(cbxResetPeak, &QCheckBox::toggled, sedtPeakRefresh, &QWidget::setEnabled);
    auto *gCon = new QGroupBox(page);
    gCon->setObjectName("grpVerbindung");
    auto *fCon = new QFormLayout(gCon);
    sedtConTimeout = spin(gCon, 10, 120);
    sedtConRetry = spin(gCon, 1, 10);
    cbxLogEnabled = new QCheckBox(gCon);
    cbxAutoUpdate = new QCheckBox(gCon);
    for (QWidget *w : std::initializer_list<QWidget *>{sedtConTimeout, sedtConRetry, cbxLogEnabled, cbxAutoUpdate})
        fCon->addRow(new QLabel(gCon), w);
    l->addWidget(gSel);
    l->addWidget(gShow);
    l->addWidget(gCon);
}

void TfrmSettings::buildPage1(QWidget *page)
{
    auto *l = new QVBoxLayout(page);
    // A delimiter is stored as a single char, hence the maximum length of 1.
    auto delim = [](QWidget *p) {
        auto *e = new QLineEdit(p);
        e->setMaxLength(1);
        e->setFixedWidth(40);
        return e;
    };
    auto *gLoad = new QGroupBox(page);
    gLoad->setObjectName("grpLoad");
    auto *f1 = new QFormLayout(gLoad);
    edtFieldDelimiter = delim(gLoad);
    sedtIgnoreLines = spin(gLoad, 0, INT_MAX);
    cbDuplicateValues = new QComboBox(gLoad);
    cbxClearTable = new QCheckBox(gLoad);
    cbxOverwriteLoadSettings = new QCheckBox(gLoad);
    for (QWidget *w : std::initializer_list<QWidget *>{edtFieldDelimiter, sedtIgnoreLines, cbDuplicateValues,
                                                      cbxClearTable, cbxOverwriteLoadSettings})
        f1->addRow(new QLabel(gLoad), w);
    auto *gUnload = new QGroupBox(page);
    gUnload->setObjectName("grpUnload");
    auto *f2 = new QFormLayout(gUnload);
    edtFieldDelimiterUnload = delim(gUnload);
    cbxIncludeHeader = new QCheckBox(gUnload);
    cbxAll = new QCheckBox(gUnload);
    // As the unload dialog offers them.
    sedtFrom = spin(gUnload, -1, INT_MAX);
    sedtTo = spin(gUnload, -1, INT_MAX);
    cbxOverwriteUnloadSettings = new QCheckBox(gUnload);
    for (QWidget *w : std::initializer_list<QWidget *>{edtFieldDelimiterUnload, cbxIncludeHeader, cbxAll, sedtFrom,
                                                      sedtTo, cbxOverwriteUnloadSettings})
        f2->addRow(new QLabel(gUnload), w);
    // The row range has no meaning while the whole table is unloaded, so both fields are locked.
    // ApplySettings leaves the stored range alone in that case, and it is back when the box is
    // unticked later.
    connect(cbxAll, &QCheckBox::toggled, this, [this](bool on) {
        sedtFrom->setEnabled(!on);
        sedtTo->setEnabled(!on);
    });
    auto *gSave = new QGroupBox(page);
    gSave->setObjectName("grpSave");
    auto *f3 = new QFormLayout(gSave);
    edtFieldDelimiterSave = delim(gSave);
    cbxSaveFieldnames = new QCheckBox(gSave);
    f3->addRow(new QLabel(gSave), edtFieldDelimiterSave);
    f3->addRow(new QLabel(gSave), cbxSaveFieldnames);
    l->addWidget(gLoad);
    l->addWidget(gUnload);
    l->addWidget(gSave);
}

// Builds the editor page as four tabs in the order of the caption ids in InitLanguage: display,
// options, shortcuts and colours. The grid positions matter, because the caption of a field is
// looked up one column to its left in the same row.
void TfrmSettings::buildPage2(QWidget *page)
{
    auto *l = new QVBoxLayout(page);
    pcEditor = new QTabWidget(page);
    l->addWidget(pcEditor);

    // "Anzeige"
    auto *tShow = new QWidget(pcEditor);
    pcEditor->addTab(tShow, QString());
    auto *g = new QGridLayout(tShow);
    btnFont = new QPushButton(tShow);
    btnFont->setObjectName("btnFont");
    g->addWidget(btnFont, 0, 0, 1, 3);
    cbxRightBorder = new QCheckBox(tShow);
    sedtRightBorder = spin(tShow, 0, kMaxRightEdge);
    cbxLeftBorder = new QCheckBox(tShow);
    sedtLeftBorder = spin(tShow, 0, kMaxGutterWidth);
    g->addWidget(cbxRightBorder, 1, 0);
    g->addWidget(sedtRightBorder, 1, 1);
    g->addWidget(cbxLeftBorder, 2, 0);
    g->addWidget(sedtLeftBorder, 2, 1);
    // The toggled signal comes only with a real change of state, so these links follow later
    // clicks but do not set the state a box starts with.
    connect(cbxRightBorder, &QCheckBox::toggled, sedtRightBorder, &QWidget::setEnabled);
    connect(cbxLeftBorder, &QCheckBox::toggled, sedtLeftBorder, &QWidget::setEnabled);
    cbxAutoSize = new QCheckBox(tShow);
    cbxLineNumbers = new QCheckBox(tShow);
    cbxStartAtZero = new QCheckBox(tShow);
    cbxLeadingZeros = new QCheckBox(tShow);
    sedtDigitCount = spin(tShow, 1, kMaxGutterDigits);
    cbxUseGutterFont = new QCheckBox(tShow);
    btnGutterFont = new QPushButton(tShow);
    g->addWidget(cbxAutoSize, 3, 0);
    g->addWidget(cbxLineNumbers, 3, 1);
    g->addWidget(cbxStartAtZero, 4, 0);
    g->addWidget(cbxLeadingZeros, 4, 1);
    g->addWidget(new QLabel(tShow), 5, 0);
    g->addWidget(sedtDigitCount, 5, 1);
    g->addWidget(cbxUseGutterFont, 6, 0);
    g->addWidget(btnGutterFont, 6, 1);
    connect(cbxUseGutterFont, &QCheckBox::toggled, btnGutterFont, &QWidget::setEnabled);
    pnlGutterColor = new QPushButton(tShow);
    pnlGutterColor->setObjectName("pnlGutterColor");
    btnGutterColorMenu = new QToolButton(tShow);
    btnGutterColorMenu->setArrowType(Qt::DownArrow);
    pnlEdgeColor = new QPushButton(tShow);
    pnlEdgeColor->setObjectName("pnlEdgeColor");
    btnEdgeColorMenu = new QToolButton(tShow);
    btnEdgeColorMenu->setArrowType(Qt::DownArrow);
    g->addWidget(new QLabel(tShow), 7, 0);
    g->addWidget(pnlGutterColor, 7, 1);
    g->addWidget(btnGutterColorMenu, 7, 2);
    g->addWidget(new QLabel(tShow), 8, 0);
    g->addWidget(pnlEdgeColor, 8, 1);
    g->addWidget(btnEdgeColorMenu, 8, 2);
    sedtZeilenabstand = spin(tShow, 0, kMaxExtraLineSpacing);
    sedtTabWidth = spin(tShow, kMinTabWidth, kMaxTabWidth);
    g->addWidget(new QLabel(tShow), 9, 0);
    g->addWidget(sedtZeilenabstand, 9, 1);
    g->addWidget(new QLabel(tShow), 10, 0);
    g->addWidget(sedtTabWidth, 10, 1);

    // The font is chosen on a copy and taken over only on success. The button then shows its
    // caption in the chosen font and serves as a sample. true asks for fixed-pitch fonts, which
    // editor and gutter both use here.
    auto pickFont = [this](QPushButton *b, QFont &f) {
        QFont chosen = f;
        if (ChooseFont && ChooseFont(chosen, true)) {
            f = chosen;
            b->setText(fontCaption(f));
            b->setFont(f);
        }
    };
    connect(btnFont, &QPushButton::clicked, this, [this, pickFont] { pickFont(btnFont, m_editorFont); });
    connect(btnGutterFont, &QPushButton::clicked, this, [this, pickFont] { pickFont(btnGutterFont, m_gutterFont); });
    // Packs the colour with red in the lowest byte: red 255, green 128, blue 0 gives 0x000080FF.
    // The value goes through ColorFromTColor first, so the dialog also opens on a colour stored as
    // a menu index. On cancel neither value nor panel changes.
    auto pickColor = [this](QPushButton *panel, std::int32_t &value) {
        QColor c = ColorFromTColor(value);
        if (ChooseColor && ChooseColor(c)) {
            value = std::int32_t(c.red() | (c.green() << 8) | (c.blue() << 16));
            setPanelColor(panel, value);
        }
    };
    connect(pnlGutterColor, &QPushButton::clicked, this, [this, pickColor] { pickColor(pnlGutterColor, m_gutterColor); });
    connect(pnlEdgeColor, &QPushButton::clicked, this, [this, pickColor] { pickColor(pnlEdgeColor, m_edgeColor); });

    // The colour menu shared by both panels.
    pmColor = new QMenu(this);
    for (const auto &[caption, index] : colorMenuEntries()) {
        QAction *a = pmColor->addAction(UiText(caption));
        a->setData(index);
        // The entry with index -1 stands for no colour, so it gets no swatch. The others show a 16
        // x 16 square; the frame is drawn to 15 because drawRect adds one pixel to width and
        // height.
        if (index >= 0) {
            QPixmap px(16, 16);
            px.fill(ColorFromTColor(ColorMenuValue(index)));
            QPainter p(&px);
            p.setPen(Qt::black);
            p.drawRect(0, 0, 15, 15);
            a->setIcon(QIcon(px));
        }
        // The index is copied into the handler, as the handler outlives the loop. One menu serves
        // two panels, so m_colorTarget tells which colour to set: 1 for the gutter, 2 for the
        // edge.
        connect(a, &QAction::triggered, this, [this, index = index] {
            const std::int32_t v = ColorMenuValue(index);
            if (m_colorTarget == 1) {
                m_gutterColor = v;
                setPanelColor(pnlGutterColor, v);
            } else if (m_colorTarget == 2) {
                m_edgeColor = v;
                setPanelColor(pnlEdgeColor, v);
            }
        });
    }
    // The target must be set before exec, which returns only when the menu has closed, so the
    // entry's handler finds it in place. The arrow stays pressed for that time. The offset of -1
    // and height - 1 lets the menu overlap the panel's lower border by a pixel.
    auto openMenu = [this](int target, QWidget *panel, QToolButton *arrow) {
        m_colorTarget = target;
        arrow->setDown(true);
        pmColor->exec(panel->mapToGlobal(QPoint(-1, panel->height() - 1)));
        arrow->setDown(false);
    };
    connect(btnGutterColorMenu, &QToolButton::clicked, this,
            [this, openMenu] { openMenu(1, pnlGutterColor, btnGutterColorMenu); });
    connect(btnEdgeColorMenu, &QToolButton::clicked, this,
            [this, openMenu] { openMenu(2, pnlEdgeColor, btnEdgeColorMenu); });

    // "Optionen"
    auto *tOpt = new QWidget(pcEditor);
    pcEditor->addTab(tOpt, QString());
    auto *ol = new QVBoxLayout(tOpt);
    // Goes through the addresses of the members, so that creating a box also stores it; a loop
    // over the plain pointers would fill copies and leave the members null.
    for (QCheckBox **c : {&cbxAutoIdent, &cbxShowScrollHint, &cbxHintFollowsMouse, &cbxTabsToSpaces,
                          &cbxShowSpecialChars, &cbxCursorPastEOL, &cbxCursorPastEOF, &cbxCodeInside}) {
        *c = new QCheckBox(tOpt);
        ol->addWidget(*c);
    }
    ol->addStretch();

    // "Tastenkürzel"
    auto *tKeys = new QWidget(pcEditor);
    pcEditor->addTab(tKeys, QString());
    auto *kl = new QGridLayout(tKeys);
    lvKeys = new QTreeWidget(tKeys);
    lvKeys->setColumnCount(2);
    lvKeys->setRootIsDecorated(false);
    kl->addWidget(lvKeys, 0, 0, 1, 6);
    cbCommand = new QComboBox(tKeys);
    kl->addWidget(new QLabel(tKeys), 1, 0);
    kl->addWidget(cbCommand, 1, 1, 1, 5);
    cbKey1 = new QComboBox(tKeys);
    cbKey2 = new QComboBox(tKeys);
    for (QComboBox *c : {cbKey1, cbKey2})
        for (const auto &[name, code] : keyItems())
            c->addItem(name, code);
    // A combo box selects its first item as soon as it is filled; -1 undoes this, so that no key
    // appears assigned before a row is shown.
    cbKey1->setCurrentIndex(-1);
    cbKey2->setCurrentIndex(-1);
    cbxCtrl1 = new QCheckBox(tKeys);
    cbxAlt1 = new QCheckBox(tKeys);
    cbxShift1 = new QCheckBox(tKeys);
    cbxCtrl2 = new QCheckBox(tKeys);
    cbxAlt2 = new QCheckBox(tKeys);
    cbxShift2 = new QCheckBox(tKeys);
    kl->addWidget(new QLabel(tKeys), 2, 0);
    kl->addWidget(cbxCtrl1, 2, 1);
    kl->addWidget(cbxAlt1, 2, 2);
    kl->addWidget(cbxShift1, 2, 3);
    kl->addWidget(cbKey1, 2, 4);
    kl->addWidget(new QLabel(tKeys), 3, 0);
    kl->addWidget(cbxCtrl2, 3, 1);
    kl->addWidget(cbxAlt2, 3, 2);
    kl->addWidget(cbxShift2, 3, 3);
    kl->addWidget(cbKey2, 3, 4);
    auto *kb = new QHBoxLayout();
    btnKeyAdd = new QPushButton(tKeys);
    btnKeyAdd->setVisible(false);
    btnKeyUpdate = new QPushButton(tKeys);
    btnKeyRemove = new QPushButton(tKeys);
    btnKeyDefault = new QPushButton(tKeys);
    for (QPushButton *b : {btnKeyAdd, btnKeyUpdate, btnKeyRemove, btnKeyDefault})
        kb->addWidget(b);
    kl->addLayout(kb, 4, 0, 1, 6);
    connect(lvKeys, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *cur, QTreeWidgetItem *prev) { keyRowChanging(cur, prev); });
    connect(btnKeyUpdate, &QPushButton::clicked, this, [this] { UpdateKey(); });
    // The row carries a bare pointer to a stroke owned by m_keys. The pointer is therefore read
    // first, the row is deleted next and the stroke is freed after it, so that no row is left
    // pointing at freed memory. m_keyRow is cleared before the delete because deleting the current
    // row makes the list signal a change of row. Finally the fields are set from the row that is
    // now current.
    connect(btnKeyRemove, &QPushButton::clicked, this, [this] {
        QTreeWidgetItem *it = lvKeys->currentItem();
        if (!it)
            return;
        auto *k = static_cast<TSynKeyStroke *>(it->data(0, Qt::UserRole).value<void *>());
        m_keyRow = nullptr;
        delete it;
        std::erase_if(m_keys, [k](const auto &p) { return p.get() == k; });
        showKeyRow(lvKeys->currentItem());
    });
    // Puts copies of the default strokes into m_keys, so editing them leaves the defaults alone.
    // The refill has to follow directly, because until then the rows still carry pointers to the
    // strokes just freed.
    connect(btnKeyDefault, &QPushButton::clicked, this, [this] {
        m_keys.clear();
        for (const auto &k : DefaultKeystrokes())
            m_keys.push_back(std::make_unique<TSynKeyStroke>(k));
        fillKeyList();
    });

    // "Farbe"
    auto *tColor = new QWidget(pcEditor);
    pcEditor->addTab(tColor, QString());
    auto *cl = new QGridLayout(tColor);
    // The preview uses the same highlighter class that the colour fields work on and is read-only,
    // so the sample stays the same while its colours change. The lexer is a child of the preview
    // and is deleted with it.
    smmoPreview = new QsciScintilla(tColor);
    smmoPreview->setUtf8(true);
    ssqlsPreview = new TVNTSqlLexer(smmoPreview);
    ssqlsPreview->SetDialect(TSqlDialect::sqlInformix9);
    smmoPreview->setLexer(ssqlsPreview);
    smmoPreview->setText(QString::fromUtf8(kSample));
    smmoPreview->setReadOnly(true);
    cl->addWidget(smmoPreview, 0, 0, 1, 2);
    lbColorCategory = new QListWidget(tColor);
    // One entry per row of kCategories, which supplies the captions by the same index.
    for (int i = 0; i < 7; ++i)
        lbColorCategory->addItem(QString());
    cl->addWidget(new QLabel(tColor), 1, 0);
    cl->addWidget(lbColorCategory, 2, 0, 2, 1);
    auto *gColor = new QGroupBox(tColor);
    gColor->setObjectName("grpFarbe");
    auto *gcl = new QGridLayout(gColor);
    pnlForeground = new QPushButton(gColor);
    pnlBackground = new QPushButton(gColor);
    cbxFgDefault = new QCheckBox(gColor);
    cbxBgDefault = new QCheckBox(gColor);
    gcl->addWidget(new QLabel(gColor), 0, 0);
    gcl->addWidget(pnlForeground, 0, 1);
    gcl->addWidget(cbxFgDefault, 0, 2);
    gcl->addWidget(new QLabel(gColor), 1, 0);
    gcl->addWidget(pnlBackground, 1, 1);
    gcl->addWidget(cbxBgDefault, 1, 2);
    auto *gStyle = new QGroupBox(tColor);
    gStyle->setObjectName("grpStil");
    auto *gsl = new QVBoxLayout(gStyle);
    for (QCheckBox **c : {&cbxBold, &cbxItalic, &cbxUnderline, &cbxStrikeOut}) {
        *c = new QCheckBox(gStyle);
        gsl->addWidget(*c);
    }
    cl->addWidget(gColor, 2, 1);
    cl->addWidget(gStyle, 3, 1);
    connect(lbColorCategory, &QListWidget::currentRowChanged, this, [this](int row) { selectColorCategory(row); });
    connect(smmoPreview, &QsciScintilla::cursorPositionChanged, this, [this] { caretMoved(); });

    // Edits the colour of the current attribute in place, through a reference to its foreground or
    // background. Without a current attribute the click does nothing. The value is packed as in
    // pickColor, with red lowest. The tick for the default colour is brought in line here; since
    // the box does not have the focus then, defaultEdit takes it as a change by code and ignores
    // it.
    auto colorEdit = [this](bool foreground) {
        if (!m_attrib)
            return;
        std::int32_t &v = foreground ? m_attrib->Foreground : m_attrib->Background;
        QColor c = ColorFromTColor(v);
        if (!ChooseColor || !ChooseColor(c))
            return;
        v = std::int32_t(c.red() | (c.green() << 8) | (c.blue() << 16));
        setPanelColor(foreground ? pnlForeground : pnlBackground, v);
        (foreground ? cbxFgDefault : cbxBgDefault)->setChecked(v == clNone);
        colorRefresh();
    };
    connect(pnlForeground, &QPushButton::clicked, this, [colorEdit] { colorEdit(true); });
    connect(pnlBackground, &QPushButton::clicked, this, [colorEdit] { colorEdit(false); });
    // The focus test tells a click by the user from setChecked by code, for example when colorEdit
    // updates the tick. Ticking stores clNone and clears the panel. Unticking while the colour is
    // clNone has no colour to go back to, so the tick is put back.
    auto defaultEdit = [this](QCheckBox *box, bool foreground) {
        if (!m_attrib || !box->hasFocus())
            return;
        std::int32_t &v = foreground ? m_attrib->Foreground : m_attrib->Background;
        if (box->isChecked()) {
            v = clNone;
            setPanelColor(foreground ? pnlForeground : pnlBackground, clNone);
            colorRefresh();
        } else if (v == clNone) {
            // A colour is chosen through the panel; "Standard" stays until then.
            QSignalBlocker b(box);
            box->setChecked(true);
        }
    };
    connect(cbxFgDefault, &QCheckBox::toggled, this, [this, defaultEdit] { defaultEdit(cbxFgDefault, true); });
    connect(cbxBgDefault, &QCheckBox::toggled, this, [this, defaultEdit] { defaultEdit(cbxBgDefault, false); });
    const std::pair<QCheckBox *, int> styleBoxes[] = {
        {cbxBold, fsBold}, {cbxItalic, fsItalic}, {cbxUnderline, fsUnderline}, {cbxStrikeOut, fsStrikeOut}};
    // Each box owns one bit of Style: ticking adds it, unticking masks it out, and the other
    // styles stay. As with the colours, changes made by code are told apart by the missing focus.
    for (const auto &[box, bit] : styleBoxes)
        connect(box, &QCheckBox::toggled, this, [this, box = box, bit = bit](bool on) {
            if (!m_attrib || !box->hasFocus())
                return;
            m_attrib->Style = on ? (m_attrib->Style | bit) : (m_attrib->Style & ~bit);
            colorRefresh();
        });
    // Comes after the controls and their links exist, and starts the tab with no category chosen.
    selectColorCategory(-1);
}

// The list stays empty here; choosing this category fills it through fillLanguages.
void TfrmSettings::buildPage3(QWidget *page)
{
    auto *l = new QVBoxLayout(page);
    auto *g = new QGroupBox(page);
    g->setObjectName("grpAuswahl");
    auto *gl = new QVBoxLayout(g);
    lbLanguages = new QListWidget(g);
    gl->addWidget(lbLanguages);
    l->addWidget(g);
}

// The controls report a change through markTermChanged, while the font button sets the flag
// itself, since a font choice has no change signal. The row and column ranges start at 25 and 80,
// so a terminal cannot be made smaller than that here.
void TfrmSettings::buildPage4(QWidget *page)
{
    auto *l = new QVBoxLayout(page);
    auto *g = new QGroupBox(page);
    g->setObjectName("grpTelnet");
    auto *f = new QFormLayout(g);
    cbeHost = new QComboBox(g);
    cbxDefault = new QCheckBox(g);
    sedtRows = spin(g, 25, 160);
    sedtCols = spin(g, 80, 160);
    edtLineZoom = new QLineEdit(g);
    edtCharZoom = new QLineEdit(g);
    sedtLineHeight = spin(g, 0, TnEmulVT::kMaxLineHeight);
    btnTermFont = new QPushButton(g);
    for (QWidget *w : std::initializer_list<QWidget *>{cbeHost, cbxDefault, sedtRows, sedtCols, edtLineZoom,
                                                      edtCharZoom, sedtLineHeight, btnTermFont})
        f->addRow(new QLabel(g), w);
    for (QCheckBox **c : {&cbxAutoCR, &cbxAutoLF, &cbxLocalEcho, &cbxMonochrome, &cbxGraphicDraw, &cbxUpperCase}) {
        *c = new QCheckBox(g);
        f->addRow(*c);
        // c is the address of a member pointer, not of the loop variable, so reading *c when the
        // signal arrives is valid for the life of the dialog.
        connect(*c, &QCheckBox::toggled, this, [this, c] { markTermChanged(*c); });
    }
    auto *keys = new QGroupBox(g);
    keys->setObjectName("rgFunctionKeys");
    auto *kl = new QHBoxLayout(keys);
    const char *names[] = {"SCO", "VT100", "A11"};
    for (int i = 0; i < 3; ++i) {
        rbKeys[i] = new QRadioButton(QString::fromLatin1(names[i]), keys);
        kl->addWidget(rbKeys[i]);
        connect(rbKeys[i], &QRadioButton::toggled, this, [this, i] { markTermChanged(rbKeys[i]); });
    }
    f->addRow(keys);
    l->addWidget(g);
    for (QSpinBox *s : {sedtRows, sedtCols, sedtLineHeight})
        connect(s, &QSpinBox::valueChanged, this, [this, s] { markTermChanged(s); });
    for (QLineEdit *e : {edtLineZoom, edtCharZoom})
        connect(e, &QLineEdit::textChanged, this, [this, e] { markTermChanged(e); });
    // The button's own font holds the current choice and is the starting point of the dialog.
    // false admits proportional fonts as well. The flag is set only after a font was accepted.
    connect(btnTermFont, &QPushButton::clicked, this, [this] {
        QFont font = btnTermFont->font();
        if (ChooseFont && ChooseFont(font, false)) {
            setTermFont(font);
            m_termChanged = true;
        }
    });
    // The guard separates the user's choice of a host from index changes that happen while the
    // host entries are being loaded.
    connect(cbeHost, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loadingHost)
            hostChanged();
    });
}

// ---------------------------------------------------------------- show, apply

void TfrmSettings::SetInitialPage(int index)
{
    // A hidden dialog just remembers the page, and LoadPages selects it on the next show. A
    // visible one has passed that point and switches at once.
    if (index == m_initialPage)
        return;
    m_initialPage = index;
    if (isVisible()) {
        lbCategory->setCurrentRow(index);
        pcSettings->setCurrentIndex(index);
    }
}

// The controls are loaded on each show, so edits left behind by a cancel are replaced by the
// stored settings.
void TfrmSettings::FormShow()
{
    TfrmVLLang::FormShow();
    LoadPages();
    // Opened the first time: as large as its pages need (the screen then bounds
    // it), not the fraction of the screen a new window gets. Their size is known
    // once the shown pages are laid out.
    const TVNTIniFile ini(IniFile());
    const QString section = IniFormName();
    // ReadInt gives 0 for a position not stored yet, so a nonzero LEFT or TOP means the user's
    // place is known. A missing WIDTH marks the first opening; later openings keep the stored size
    // and skip the growing below.
    const bool placed = ini.ReadInt(section, QStringLiteral("LEFT")) || ini.ReadInt(section, QStringLiteral("TOP"));
    if (!ini.ReadInt(section, QStringLiteral("WIDTH")))
        QMetaObject::invokeMethod(
            this,
            [this, placed] {
                // Grows but does not shrink: expandedTo takes the larger width and the larger
                // height. A form of 600 x 400 whose pages want 800 x 350 becomes 800 x 400.
                const QSize want = size().expandedTo(sizeHint());
                if (want == size())
                    return;
                // Grown about its centre where the user never placed it, then
                // brought into the screen.
                const QPoint centre = geometry().center();
                resize(want);
                if (!placed)
                    move(centre - QPoint(want.width() / 2, want.height() / 2));
                FitToScreen(this);
            },
            Qt::QueuedConnection);
}

// Writes controls only and leaves m_settings alone. A number outside a box's range is shown at the
// nearest limit, while the stored one is kept until the user edits it. The editor page and the
// terminal page have loaders of their own.
void TfrmSettings::LoadPages()
{
    const TSettingsDefinition &s = m_settings;
    // A stored NUL is shown as "|"; Apply writes "|" only when the user changed the field.
    const auto shown = shownDelimiter;
    cbStdSelectTable->setCurrentIndex(s.SelectTableAction);
    sedtLimitCount->setValue(s.LimitCount);
    // Set directly, because the combo box signals only a change of index: if the stored action is
    // the one already shown, the handler from buildPage0 does not run.
    sedtLimitCount->setEnabled(s.SelectTableAction == staSelectLimit);
    cbStdSelectFunction->setCurrentIndex(s.SelectFunctionAction);
    cbStdSelectProcedure->setCurrentIndex(s.SelectProcedureAction);
    cbStdSelectTrigger->setCurrentIndex(s.SelectTriggerAction);
    cbStdSelectSequence->setCurrentIndex(s.SelectSequenceAction);
    cbxShowBlobData->setChecked(s.ShowBlobData);
    cbxMeldungenAnzeigen->setChecked(s.ShowMessages);
    cbxNulls->setChecked(s.ShowNulls);
    sedtMaxDataCount->setValue(s.MaxDataCount);
    cbxLoadProperties->setChecked(s.AutoLoadProperties);
    cbxUsePeak->setChecked(s.UsePeakLevel);
    cbxResetPeak->setChecked(s.ResetPeakLevel);
    sedtPeakRefresh->setValue(s.PeakLevelResetTicks);
    // For the same reason as the limit field: ticking a box to the state it already has sends no
    // toggled signal, and the field would keep its old state.
    sedtPeakRefresh->setEnabled(s.ResetPeakLevel);
    sedtConTimeout->setValue(s.ConTimeout);
    sedtConRetry->setValue(s.ConRetry);
    cbxLogEnabled->setChecked(s.LogEnabled);
    cbxAutoUpdate->setChecked(s.AutoUpdate);

    edtFieldDelimiter->setText(shown(s.FieldDelimiter));
    sedtIgnoreLines->setValue(s.IgnoreLines);
    cbDuplicateValues->setCurrentIndex(s.LoadAction);
    cbxClearTable->setChecked(s.DelBeforeLoad);
    cbxOverwriteLoadSettings->setChecked(s.OverwriteLoadSettings);
    edtFieldDelimiterUnload->setText(shown(s.FieldDelimiterUnload));
    cbxIncludeHeader->setChecked(s.IncludeHeaderUnload);
    cbxAll->setChecked(s.AllRowsUnload);
    sedtFrom->setValue(s.FirstRowUnload);
    sedtTo->setValue(s.LastRowUnload);
    // Both fields start enabled, so without this they would stay editable or locked from an
    // earlier show when cbxAll does not change.
    sedtFrom->setEnabled(!s.AllRowsUnload);
    sedtTo->setEnabled(!s.AllRowsUnload);
    cbxOverwriteUnloadSettings->setChecked(s.OverwriteUnloadSettings);
    edtFieldDelimiterSave->setText(shown(s.FieldDelimiterSave));
    cbxSaveFieldnames->setChecked(s.SaveFieldNames);

    loadEditorPage();
    // The stack is set as well as the list, because the list sends no signal when the row is
    // already current.
    lbCategory->setCurrentRow(m_initialPage);
    pcSettings->setCurrentIndex(m_initialPage);
    colorRefresh();
    loadTerminal();
}

// Moves the controls into the settings, then the editor page, then tells the program, then stores
// the terminal and last the language. A false result comes from the terminal step: the settings
// above are in place by then and the listeners have run, but the language is not switched and OK
// leaves the dialog open.
bool TfrmSettings::ApplySettings()
{
    TSettingsDefinition &s = m_settings;
    s.AutoUpdate = cbxAutoUpdate->isChecked();
    s.LogEnabled = cbxLogEnabled->isChecked();
    takeValue(s.ConTimeout, sedtConTimeout);
    takeValue(s.ConRetry, sedtConRetry);
    // The list position is the enum value. An empty selection reports -1, which is raised to 0,
    // the first action, so that no invalid enum value is stored.
    s.SelectTableAction = TSelectTableAction(std::max(0, cbStdSelectTable->currentIndex()));
    s.SelectFunctionAction = TSelectFunctionAction(std::max(0, cbStdSelectFunction->currentIndex()));
    s.SelectProcedureAction = TSelectProcedureAction(std::max(0, cbStdSelectProcedure->currentIndex()));
    s.SelectTriggerAction = TSelectTriggerAction(std::max(0, cbStdSelectTrigger->currentIndex()));
    s.SelectSequenceAction = TSelectSequenceAction(std::max(0, cbStdSelectSequence->currentIndex()));
    takeValue(s.LimitCount, sedtLimitCount);
    s.ShowBlobData = cbxShowBlobData->isChecked();
    s.AutoLoadProperties = cbxLoadProperties->isChecked();
    s.ShowMessages = cbxMeldungenAnzeigen->isChecked();
    takeValue(s.MaxDataCount, sedtMaxDataCount);
    s.ShowNulls = cbxNulls->isChecked();
    s.UsePeakLevel = cbxUsePeak->isChecked();
    s.ResetPeakLevel = cbxResetPeak->isChecked();
    takeValue(s.PeakLevelResetTicks, sedtPeakRefresh);

    takeDelimiter(s.FieldDelimiter, edtFieldDelimiter);
    takeValue(s.IgnoreLines, sedtIgnoreLines);
    s.OverwriteLoadSettings = cbxOverwriteLoadSettings->isChecked();
    s.LoadAction = TLoadAction(std::max(0, cbDuplicateValues->currentIndex()));
    s.DelBeforeLoad = cbxClearTable->isChecked();
    takeDelimiter(s.FieldDelimiterUnload, edtFieldDelimiterUnload);
    s.IncludeHeaderUnload = cbxIncludeHeader->isChecked();
    s.AllRowsUnload = cbxAll->isChecked();
    // With the whole table chosen the range fields are locked, and the stored first and last row
    // are kept for later.
    if (!s.AllRowsUnload) {
        takeValue(s.FirstRowUnload, sedtFrom);
        takeValue(s.LastRowUnload, sedtTo);
    }
    s.OverwriteUnloadSettings = cbxOverwriteUnloadSettings->isChecked();
    takeDelimiter(s.FieldDelimiterSave, edtFieldDelimiterSave);
    s.SaveFieldNames = cbxSaveFieldnames->isChecked();

    // The editor settings must be written before the two calls below, since SettingChange and the
    // listeners act on the new state.
    writeEditorPage();

    TdmChild::Instance().SettingChange();
    NotifySettingsChanged();

    if (!storeTerminal())
        return false;

    // If the language page was not visited, the list is empty, there is no current item and the
    // language stays. The bare name comes from the item data, as the visible text may have the
    // file name added.
    if (QListWidgetItem *it = lbLanguages->currentItem()) {
        const QString name = it->data(Qt::UserRole).toString();
        if (!name.isEmpty())
            s.SetLanguage(name.toStdString());
    }
    return true;
}

void TfrmSettings::InitLanguage()
{
    setWindowTitle(LocTxt(3006));
    const int cats[] = {3001, 3002, 3003, 3004, 3091};
    for (int i = 0; i < 5; ++i)
        lbCategory->item(i)->setText(LocTxt(cats[i]));
    // Finds the label that addRow put beside a field. Fields whose parent has no form layout give
    // null, and the caller then skips them.
    auto labelFor = [](QWidget *field) -> QLabel * {
        auto *form = qobject_cast<QFormLayout *>(field->parentWidget()->layout());
        return form ? qobject_cast<QLabel *>(form->labelForField(field)) : nullptr;
    };
    auto label = [&](QWidget *field, int id) {
        if (QLabel *l = labelFor(field))
            l->setText(LocTxt(id));
    };
    // Refills a list in the new language without losing the choice. Index 2, for instance, is
    // remembered, clear drops it to -1, the first added item would select 0, and the last line
    // goes back to 2. Signals are blocked so that these steps do not reach handlers such as the
    // one for the limit field. Id 0 adds an empty entry.
    auto fill = [this](QComboBox *c, std::initializer_list<int> ids) {
        const int keep = c->currentIndex();
        QSignalBlocker b(c);
        c->clear();
        for (int id : ids)
            c->addItem(id ? LocTxt(id) : QString());
        c->setCurrentIndex(keep);
    };
    // The object names given in the build methods are the only link to the group boxes, which have
    // no members. A name that is not found is skipped silently, so both places must be renamed
    // together.
    auto group = [this](const char *name, int id) {
        if (auto *g = findChild<QGroupBox *>(QString::fromLatin1(name)))
            g->setTitle(LocTxt(id));
    };
    group("grpSelektion", 3005);
    group("grpAnzeige", 3019);
    group("grpVerbindung", 3093);
    fill(cbStdSelectTable, {3008, 3009, 3010, 3011, 3012, 3013});
    for (QComboBox *c : {cbStdSelectFunction, cbStdSelectProcedure, cbStdSelectTrigger, cbStdSelectSequence})
        fill(c, {3008, 3013});
    label(cbStdSelectTable, 3007);
    label(sedtLimitCount, 3014);
    label(cbStdSelectFunction, 3015);
    label(cbStdSelectProcedure, 3016);
    label(cbStdSelectTrigger, 3017);
    label(cbStdSelectSequence, 3018);
    label(cbxShowBlobData, 3020);
    label(cbxMeldungenAnzeigen, 3021);
    label(cbxNulls, 3072);
    label(sedtMaxDataCount, 3022);
    label(cbxLoadProperties, 3113);
    label(cbxUsePeak, 3115);
    label(cbxResetPeak, 3116);
    label(sedtPeakRefresh, 3117);
    sedtPeakRefresh->setToolTip(LocTxt(3118));
    label(sedtConTimeout, 3094);
    label(sedtConRetry, 3095);
    label(cbxLogEnabled, 3112);
    label(cbxAutoUpdate, 3096);

    group("grpLoad", 3023);
    group("grpUnload", 3031);
    group("grpSave", 3038);
    label(edtFieldDelimiter, 3024);
    label(sedtIgnoreLines, 3025);
    label(cbDuplicateValues, 3026);
    // The leading 0 makes an empty first entry, so the two texts stand at 1 and 2, the values
    // ApplySettings casts to TLoadAction.
    fill(cbDuplicateValues, {0, 3027, 3028});
    label(cbxClearTable, 3029);
    label(cbxOverwriteLoadSettings, 3030);
    label(edtFieldDelimiterUnload, 3032);
    label(cbxIncludeHeader, 3033);
    label(cbxAll, 3035);
    label(sedtFrom, 3036);
    label(sedtTo, 3037);
    label(cbxOverwriteUnloadSettings, 3030);
    label(edtFieldDelimiterSave, 3032);
    label(cbxSaveFieldnames, 3033);

    // Page 2.
    const int tabs[] = {3039, 3040, 3041, 3073};
    for (int i = 0; i < 4; ++i)
        pcEditor->setTabText(i, LocTxt(tabs[i]));
    cbxRightBorder->setText(LocTxt(3044));
    cbxLeftBorder->setText(LocTxt(3045));
    cbxAutoSize->setText(LocTxt(3047));
    cbxLineNumbers->setText(LocTxt(3048));
    cbxStartAtZero->setText(LocTxt(3049));
    cbxLeadingZeros->setText(LocTxt(3050));
    cbxUseGutterFont->setText(LocTxt(3051));
    // Grid fields have no label relation, so the label is found by position: dx columns to the
    // left in the same row. sedtDigitCount stands at row 5, column 1, so dx 1 leads to the label
    // at row 5, column 0. If something other than a label is there, nothing happens.
    auto gridLabel = [](QWidget *field, int dx, const QString &text) {
        auto *grid = qobject_cast<QGridLayout *>(field->parentWidget()->layout());
        if (!grid)
            return;
        int row, col, rs, cs;
        grid->getItemPosition(grid->indexOf(field), &row, &col, &rs, &cs);
        if (QLayoutItem *it = grid->itemAtPosition(row, col - dx))
            if (auto *l = qobject_cast<QLabel *>(it->widget()))
                l->setText(text);
    };
    gridLabel(sedtDigitCount, 1, LocTxt(3053));
    gridLabel(pnlGutterColor, 1, LocTxt(3052));
    gridLabel(pnlEdgeColor, 1, LocTxt(3054).trimmed() + " " + LocTxt(3055));
    gridLabel(sedtZeilenabstand, 1, LocTxt(3057));
    gridLabel(sedtTabWidth, 1, LocTxt(3058));
    cbxAutoIdent->setText(LocTxt(3059));
    cbxShowScrollHint->setText(LocTxt(3060));
    cbxHintFollowsMouse->setText(LocTxt(3061));
    cbxTabsToSpaces->setText(LocTxt(3062));
    cbxShowSpecialChars->setText(LocTxt(3063));
    cbxCursorPastEOL->setText(LocTxt(3064));
    cbxCursorPastEOF->setText(LocTxt(3065));
    cbxCodeInside->setText(LocTxt(3114));
    lvKeys->setHeaderLabels({LocTxt(3066), LocTxt(3067)});
    gridLabel(cbCommand, 1, LocTxt(3066));
    gridLabel(cbxCtrl1, 1, LocTxt(3069));
    gridLabel(cbxCtrl2, 1, LocTxt(3070));
    cbxCtrl1->setText(LocTxt(516));
    cbxAlt1->setText(LocTxt(517));
    cbxShift1->setText(LocTxt(515));
    cbxCtrl2->setText(QStringLiteral("Strg+"));
    cbxAlt2->setText(QStringLiteral("Alt+"));
    cbxShift2->setText(QStringLiteral("Umschalt+"));
    btnKeyAdd->setText(LocTxt(1004));
    btnKeyUpdate->setText(LocTxt(1005));
    btnKeyRemove->setText(LocTxt(1006));
    btnKeyDefault->setText(LocTxt(1007));
    // The key list takes part in a language change only once strokes are loaded; before that there
    // are no rows to name.
    if (!m_keys.empty())
        fillKeyList();
    for (int i = 0; i < 7; ++i)
        lbColorCategory->item(i)->setText(LocTxt(kCategories[i].textId));
    group("grpFarbe", 3081);
    group("grpStil", 3082);
    gridLabel(pnlForeground, 1, LocTxt(3083));
    gridLabel(pnlBackground, 1, LocTxt(3085));
    cbxFgDefault->setText(LocTxt(3084));
    cbxBgDefault->setText(LocTxt(3086));
    cbxBold->setText(LocTxt(3087));
    cbxItalic->setText(LocTxt(3088));
    cbxUnderline->setText(LocTxt(3089));
    cbxStrikeOut->setText(LocTxt(3090));

    group("grpAuswahl", 3071);

    group("grpTelnet", 3097);
    label(cbeHost, 3119);
    // Entry 0 has a translated text, while the others keep theirs. Blocking the signals keeps the
    // renaming from being taken for a choice of host.
    if (cbeHost->count() > 0) {
        QSignalBlocker b(cbeHost);
        cbeHost->setItemText(0, LocTxt(7));
    }
    cbxDefault->setText(LocTxt(3098));
    label(sedtRows, 3099);
    label(sedtCols, 3100);
    label(btnTermFont, 3101);
    label(edtLineZoom, 3102);
    label(edtCharZoom, 3103);
    label(sedtLineHeight, 3104);
    label(cbxDefault, 0);
    cbxAutoCR->setText(LocTxt(3105));
    cbxAutoLF->setText(LocTxt(3106));
    cbxLocalEcho->setText(LocTxt(3107));
    cbxMonochrome->setText(LocTxt(3108));
    cbxGraphicDraw->setText(LocTxt(3109));
    cbxUpperCase->setText(LocTxt(3110));
    group("rgFunctionKeys", 3111);

    btnOk->setText(LocTxt(1000));
    btnApply->setText(LocTxt(1001));
    btnCancel->setText(LocTxt(1002));
    btnHelp->setText(LocTxt(1003));
}

// ---------------------------------------------------------------- page 3

void TfrmSettings::fillLanguages()
{
    // Starts from an empty list, so repeated visits do not pile up entries. Without a source
    // function the list stays empty and ApplySettings keeps the language.
    lbLanguages->clear();
    if (!Languages)
        return;
    const auto list = Languages();
    const QString current = QString::fromStdString(m_settings.Language());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto &[name, file] = list[i];
        // The first entry is shown by its name alone, later ones with the file in brackets. The
        // item adds itself to lbLanguages, which owns it from then on.
        auto *it = new QListWidgetItem(i == 0 ? name : name + " (" + file + ")", lbLanguages);
        // The bare name is kept apart from the caption, since it is what SetLanguage gets and what
        // is compared with the current language. If no name matches, no item is selected here.
        it->setData(Qt::UserRole, name);
        if (name == current)
            lbLanguages->setCurrentItem(it);
    }
}

} // namespace vnt
