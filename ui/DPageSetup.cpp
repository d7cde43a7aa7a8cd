/*
 * Builds the page setup dialog in code and moves print settings between a print object and its
 * controls. SetValues keeps a copy of the object and fills the fields; the OK handler checks the
 * input and closes the dialog, and GetValues reads the controls into an object the caller passes.
 * Several lists are tied together only by position: labels and text ids, margin fields and field
 * constants, unit entries and enum values. Two pieces of state steer the events: m_converting
 * mutes the unit box while code changes it, and m_current remembers the header or footer field the
 * toolbar works on.
 */
#include "ui/DPageSetup.h"
#include "ui/VNTFontStyle.h"

#include "ui/VNTFormatSettings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace vnt {

void TColorSwatch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_color);
    QPen pen(Qt::black);
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // With a one pixel pen drawRect paints its right and bottom edges one pixel beyond the
    // rectangle. Without the -1 they would fall outside the widget: a 24 x 16 swatch needs a
    // rectangle of 23 x 15.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TfrmDPageSetup::TfrmDPageSetup(QWidget *parent) : TfrmVLLang(parent, QStringLiteral("frmDPageSetup"))
{
    BorderStyle = TFormBorderStyle::bsDialog;
    auto *lay = new QVBoxLayout(this);
    pcSetup = new QTabWidget(this);
    lay->addWidget(pcSetup);

    // Margins and options.
    tsMargins = new QWidget;
    auto *g = new QGridLayout(tsMargins);
    // Puts a label and a field side by side, so each logical column takes two grid columns:
    // edit(2, 1) places the label in column 2 and the field in column 3. The label also joins
    // m_marginLabels, and InitLanguage derives its text id from that position, so reordering these
    // calls swaps captions.
    auto edit = [&](int row, int col) {
        auto *l = new QLabel(tsMargins);
        m_marginLabels << l;
        auto *e = new QLineEdit(tsMargins);
        g->addWidget(l, row, col * 2);
        g->addWidget(e, row, col * 2 + 1);
        return e;
    };
    // Label order of the texts: left, right, top, bottom, unit, header, footer,
    // internal margin, left indent, right indent, gutter.
    edtLeft = edit(0, 0);
    edtRight = edit(1, 0);
    edtTop = edit(2, 0);
    edtBottom = edit(3, 0);
    auto *unitLabel = new QLabel(tsMargins);
    m_marginLabels << unitLabel;
    cbxUnits = new QComboBox(tsMargins);
    // The position of an entry is cast to TUnitSystem elsewhere, so the order has to follow that
    // enum. The change signal is connected only further down, so filling the box here converts
    // nothing.
    cbxUnits->addItems({"mm", "cm", "in", "1/1000 in"});
    g->addWidget(unitLabel, 4, 0);
    g->addWidget(cbxUnits, 4, 1);
    edtHeader = edit(0, 1);
    edtFooter = edit(1, 1);
    edtHFInternalMargin = edit(2, 1);
    edtLeftHFTextIndent = edit(3, 1);
    edtRightHFTextIndent = edit(4, 1);
    edtGutter = edit(5, 0);
    auto check = [](QWidget *parent) { return new QCheckBox(parent); };
    cbMirrorMargins = check(tsMargins);
    cbLineNumbers = check(tsMargins);
    cbLineNumbersInMargin = check(tsMargins);
    cbHighlight = check(tsMargins);
    cbColors = check(tsMargins);
    cbWrap = check(tsMargins);
    // Rows 0 to 5 hold the margin fields; the six check boxes follow in rows 6 to 11, each across
    // all four columns.
    int r = 6;
    for (QCheckBox *c : {cbMirrorMargins, cbLineNumbers, cbLineNumbersInMargin, cbHighlight, cbColors, cbWrap})
        g->addWidget(c, r++, 0, 1, 4);
    pcSetup->addTab(tsMargins, QString());

    // Header and footer.
    tsHeaderFooter = new QWidget;
    auto *hv = new QVBoxLayout(tsHeaderFooter);
    tbHeaderFooter = new QToolBar(tsHeaderFooter);
    // A click on the toolbar must not take the focus from the text field, because SetOptions
    // enables the actions only while that field has it.
    tbHeaderFooter->setFocusPolicy(Qt::NoFocus);
    hv->addWidget(tbHeaderFooter);
    // Builds one side, header or footer, and stores the new widgets in the members passed by
    // reference. It runs once for each side, header first; m_groups and m_columnLabels grow in
    // that order, which InitLanguage relies on for the titles and captions.
    auto group = [&](QTextEdit *&left, QTextEdit *&center, QTextEdit *&right, QCheckBox *&line, QCheckBox *&box,
                     QCheckBox *&shadow, QCheckBox *&mirror, TColorSwatch *&lineSw, TColorSwatch *&shadowSw,
                     QPushButton *&lineBtn, QPushButton *&shadowBtn) {
        auto *gb = new QGroupBox(tsHeaderFooter);
        m_groups << gb;
        auto *gl = new QGridLayout(gb);
        QTextEdit **fields[3] = {&left, &center, &right};
        // Columns are created left, centre, right. Wrapping is off so that a line on screen is one
        // text block, the unit readField stores. Rich text is refused so that pasted text brings
        // no formats of its own.
        for (int i = 0; i < 3; ++i) {
            auto *lbl = new QLabel(gb);
            m_columnLabels << lbl;
            gl->addWidget(lbl, 0, i);
            *fields[i] = new QTextEdit(gb);
            (*fields[i])->setLineWrapMode(QTextEdit::NoWrap);
            (*fields[i])->setAcceptRichText(false);
            gl->addWidget(*fields[i], 1, i);
        }
        auto *look = new QGroupBox(gb);
        m_groups << look;
        auto *ll = new QGridLayout(look);
        line = new QCheckBox(look);
        box = new QCheckBox(look);
        shadow = new QCheckBox(look);
        ll->addWidget(line, 0, 0);
        ll->addWidget(box, 0, 1);
        ll->addWidget(shadow, 0, 2);
        lineSw = new TColorSwatch(look);
        shadowSw = new TColorSwatch(look);
        lineSw->setFixedSize(24, 16);
        shadowSw->setFixedSize(24, 16);
        lineBtn = new QPushButton(look);
        shadowBtn = new QPushButton(look);
        auto *row = new QHBoxLayout;
        row->addWidget(lineSw);
        row->addWidget(lineBtn);
        row->addWidget(shadowSw);
        row->addWidget(shadowBtn);
        ll->addLayout(row, 1, 0, 1, 3);
        gl->addWidget(look, 2, 0, 1, 3);
        mirror = new QCheckBox(gb);
        gl->addWidget(mirror, 3, 0);
        // Each button is paired with its own swatch. The swatch pointer is copied into the
        // handler, since the loop variables are gone by the time of a click. A cancelled colour
        // dialog returns an invalid colour and the swatch keeps its old one.
        for (auto [btn, sw] : {std::pair{lineBtn, lineSw}, std::pair{shadowBtn, shadowSw}})
            connect(btn, &QPushButton::clicked, this, [this, sw = sw] {
                const QColor c = QColorDialog::getColor(sw->Color(), this);
                if (c.isValid()) sw->SetColor(c);
            });
        hv->addWidget(gb);
    };
    group(redtHeaderLeft, redtHeaderCenter, redtHeaderRight, cbHeaderLine, cbHeaderBox, cbHeaderShadow, cbHeaderMirror,
          pbHeaderLine, pbHeaderShadow, btnHeaderLineColor, btnHeaderShadowColor);
    group(redtFooterLeft, redtFooterCenter, redtFooterRight, cbFooterLine, cbFooterBox, cbFooterShadow, cbFooterMirror,
          pbFooterLine, pbFooterShadow, btnFooterLineColor, btnFooterShadowColor);
    pcSetup->addTab(tsHeaderFooter, QString());

    auto action = [this](auto slot) {
        auto *a = new QAction(this);
        connect(a, &QAction::triggered, this, slot);
        tbHeaderFooter->addAction(a);
        return a;
    };
    // The macros go in as literal text and stay so in the fields; GetValues hands them on
    // unchanged.
    actPageNumCmd = action([this] { insertMacro("$PAGENUM$"); });
    actPagesCmd = action([this] { insertMacro("$PAGECOUNT$"); });
    actTimeCmd = action([this] { insertMacro("$TIME$"); });
    actDateCmd = action([this] { insertMacro("$DATE$"); });
    actTitleCmd = action([this] { insertMacro("$TITLE$"); });
    actFontCmd = action([this] {
        if (!m_current) return;
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, WithListedStyle(m_current->textCursor().charFormat().font()), this);
        // The chosen font replaces the line's font as a whole, whereas the three actions below
        // change one attribute and keep the rest.
        if (ok) applyToLine([&](QFont &font) { font = f; });
    });
    actBoldCmd = action([this] { applyToLine([](QFont &f) { f.setBold(!f.bold()); }); });
    actItalicCmd = action([this] { applyToLine([](QFont &f) { f.setItalic(!f.italic()); }); });
    actUnderlineCmd = action([this] { applyToLine([](QFont &f) { f.setUnderline(!f.underline()); }); });

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton(this);
    btnCancel = new QPushButton(this);
    btnOk->setDefault(true);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    lay->addLayout(buttons);
    // The margins are read into a throwaway object first, so a bad number is reported once and the
    // dialog stays open before anything else is evaluated.
    connect(btnOk, &QPushButton::clicked, this, [this] {
        TVNTPrintMargins margins;
        if (!GetMargins(margins))
            return;
        if (CheckRoom) {
            // Starts from the object given to SetValues, so members without a control reach
            // CheckRoom with their real values instead of defaults. m_values itself is left
            // unchanged.
            TVNTEditPrint values = m_values;
            GetValues(values);
            if (const QString why = CheckRoom(values); !why.isEmpty()) {
                ShowMessage(why, TMsgDlgType::mtError, mbOK, mbOK);
                return;
            }
        }
        done(QDialog::Accepted);
    });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    // Code that moves the unit box itself sets m_converting first; otherwise each such change
    // would count as a choice by the user and convert the fields.
    connect(cbxUnits, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_converting) cbxUnitsChange();
    });
    // m_current changes only when another header or footer field gets the focus. Moving to a
    // margin field or a button leaves it as it is, but SetOptions then disables the actions.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (auto *f = qobject_cast<QTextEdit *>(now); f && richFields().contains(f)) m_current = f;
        SetOptions();
    });
    // Connected only now because SetOptions touches the action pointers, which have no value until
    // they are created above; adding the first tab already emits this signal.
    connect(pcSetup, &QTabWidget::currentChanged, this, [this] { SetOptions(); });
    m_current = redtHeaderLeft;
    SetOptions();
}

// QObject drops its connections only in its own destructor, which runs after QWidget has deleted
// the children. Without the explicit disconnect the focus handler could run on a dialog that is
// already half destroyed.
TfrmDPageSetup::~TfrmDPageSetup()
{
    // Focus moves while the children go; the dialog no longer listens.
    QObject::disconnect(qApp, nullptr, this, nullptr);
}

// GetMargins and SetMargins each hold a list of field constants in this same order. A field added
// or moved here must be added or moved in both, or values land in the wrong margin.
QList<QLineEdit *> TfrmDPageSetup::conversionOrder() const
{
    return {edtLeft, edtRight, edtTop, edtBottom, edtGutter, edtHeader, edtFooter, edtLeftHFTextIndent,
            edtRightHFTextIndent, edtHFInternalMargin};
}

QList<QTextEdit *> TfrmDPageSetup::richFields() const
{
    return {redtHeaderLeft, redtHeaderCenter, redtHeaderRight, redtFooterLeft, redtFooterCenter, redtFooterRight};
}

void TfrmDPageSetup::InitLanguage()
{
    TfrmVLLang::InitLanguage();
    setWindowTitle(LocTxt(42100));
    btnOk->setText(LocTxt(1000));
    btnCancel->setText(LocTxt(1002));
    pcSetup->setTabText(0, LocTxt(42101));
    pcSetup->setTabText(1, LocTxt(42102));
    // Header, its appearance, footer, its appearance.
    for (int i = 0; i < m_groups.size(); ++i) m_groups[i]->setTitle(LocTxt(42103 + i));
    // The order follows the text ids, not the layout: cbMirrorMargins takes 42107 and
    // cbLineNumbers, at index 9, takes 42116.
    const QList<QCheckBox *> checks{cbMirrorMargins, cbHeaderMirror, cbHeaderLine, cbHeaderBox, cbHeaderShadow,
                                    cbFooterMirror, cbFooterLine, cbFooterBox, cbFooterShadow, cbLineNumbers,
                                    cbLineNumbersInMargin, cbHighlight, cbColors, cbWrap};
    for (int i = 0; i < checks.size(); ++i) checks[i]->setText(LocTxt(42107 + i));
    // Clearing the box loses the selection, so the index is saved and restored around the refill.
    // The flag keeps the signals of clear and addItem from starting a conversion.
    const int unit = cbxUnits->currentIndex();
    m_converting = true;
    cbxUnits->clear();
    for (int i = 0; i < 4; ++i) cbxUnits->addItem(LocTxt(42121 + i));
    cbxUnits->setCurrentIndex(unit < 0 ? 0 : unit);
    m_converting = false;
    for (QPushButton *b : {btnHeaderLineColor, btnFooterLineColor}) b->setText(LocTxt(1041));
    for (QPushButton *b : {btnHeaderShadowColor, btnFooterShadowColor}) b->setText(LocTxt(1042));
    // Each action uses two consecutive ids, the text and then the tool tip: 42125 and 42126 for
    // the page number.
    const QList<std::pair<QAction *, int>> acts{{actPageNumCmd, 42125}, {actPagesCmd, 42127}, {actTimeCmd, 42129},
                                                {actDateCmd, 42131},    {actFontCmd, 42133},  {actBoldCmd, 42135},
                                                {actItalicCmd, 42137},  {actUnderlineCmd, 42139}, {actTitleCmd, 42141}};
    for (const auto &[a, id] : acts) {
        a->setText(LocTxt(id));
        a->setToolTip(LocTxt(id + 1));
    }
    // Eleven margin labels use 42143 to 42153, so the six column labels start at 42154. One more
    // margin label would run into their range.
    for (int i = 0; i < m_marginLabels.size(); ++i) m_marginLabels[i]->setText(LocTxt(42143 + i));
    for (int i = 0; i < m_columnLabels.size(); ++i) m_columnLabels[i]->setText(LocTxt(42154 + i));
}

void TfrmDPageSetup::FormShow()
{
    m_current = redtHeaderLeft;
    pcSetup->setCurrentWidget(tsMargins);
    SetOptions();
    TfrmVLLang::FormShow();
}

void TfrmDPageSetup::SetOptions()
{
    // Remembering a field is not enough: m_current stays set after the focus has left, so the
    // focus is tested as well.
    const bool on = m_current && m_current->hasFocus();
    for (QAction *a : {actPageNumCmd, actPagesCmd, actTimeCmd, actDateCmd, actTitleCmd, actFontCmd, actBoldCmd,
                       actItalicCmd, actUnderlineCmd})
        a->setEnabled(on);
}

void TfrmDPageSetup::insertMacro(const QString &macro)
{
    if (!m_current) return;
    // textCursor returns a copy, but inserting through it edits the shared document. A selection
    // is replaced by the macro.
    m_current->textCursor().insertText(macro);
}

// Changes the font of the whole line holding the cursor, whatever part of it is selected. The
// starting font is that of the line's first fragment: if the first word is bold and the rest is
// not, the bold action turns bold off for the entire line.
void TfrmDPageSetup::applyToLine(const std::function<void(QFont &)> &change)
{
    if (!m_current) return;
    QTextCursor saved = m_current->textCursor();
    QTextCursor line(saved.block());
    line.movePosition(QTextCursor::StartOfBlock);
    line.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    // The length of a block counts its separator, so 1 means an empty line. Such a line has no
    // fragment to ask, and its font comes from the block format.
    QFont f = saved.block().length() > 1 ? saved.block().begin().fragment().charFormat().font()
                                         : saved.block().charFormat().font();
    change(f);
    QTextCharFormat fmt;
    fmt.setFont(f);
    line.setCharFormat(fmt);
    // The block format is set too, so that an empty line keeps the font for text typed later and
    // for readField.
    line.setBlockCharFormat(fmt);
    saved.clearSelection();
    m_current->setTextCursor(saved);
}

bool TfrmDPageSetup::GetMargins(TVNTPrintMargins &margins)
{
    // During a conversion the box already shows the new unit while the numbers are still in the
    // old one, so the unit set by the caller is kept. The unit has to be settled before the values
    // are stored with Set.
    if (!m_converting) margins.UnitSystem = static_cast<TUnitSystem>(std::max(0, cbxUnits->currentIndex()));
    static const TVNTPrintMargins::Field order[] = {
        TVNTPrintMargins::Left, TVNTPrintMargins::Right, TVNTPrintMargins::Top, TVNTPrintMargins::Bottom,
        TVNTPrintMargins::Gutter, TVNTPrintMargins::Header, TVNTPrintMargins::Footer,
        TVNTPrintMargins::LeftHFTextIndent, TVNTPrintMargins::RightHFTextIndent, TVNTPrintMargins::HFInternalMargin};
    const auto edits = conversionOrder();
    bool ok = true;
    for (int i = 0; i < edits.size(); ++i) {
        const auto v = StrToFloatLoc(edits[i]->text().trimmed());
        // Reading stops at the first bad field. Fields before it are already stored in margins, so
        // a caller must look at the result before using them. A number such as -3 gets its own
        // message, different from the one for text that is no number.
        if (!v || *v < 0) {
            ShowMessage(v ? UiText(68104) : QStringLiteral("Invalid number!"), TMsgDlgType::mtError, mbOK, mbOK);
            if (isVisible()) edits[i]->setFocus();
            ok = false;
            break;
        }
        margins.Set(order[i], *v);
    }
    margins.MirrorMargins = cbMirrorMargins->isChecked();
    return ok;
}

void TfrmDPageSetup::SetMargins(const TVNTPrintMargins &margins)
{
    // Selecting the unit would otherwise run cbxUnitsChange, which would read the old field
    // contents before the new ones are written.
    m_converting = true;
    cbxUnits->setCurrentIndex(margins.UnitSystem);
    m_converting = false;
    // Records the unit of the numbers now on screen, which the next unit change needs to read them
    // correctly.
    m_shownUnit = margins.UnitSystem;
    static const TVNTPrintMargins::Field order[] = {
        TVNTPrintMargins::Left, TVNTPrintMargins::Right, TVNTPrintMargins::Top, TVNTPrintMargins::Bottom,
        TVNTPrintMargins::Gutter, TVNTPrintMargins::Header, TVNTPrintMargins::Footer,
        TVNTPrintMargins::LeftHFTextIndent, TVNTPrintMargins::RightHFTextIndent, TVNTPrintMargins::HFInternalMargin};
    const auto edits = conversionOrder();
    for (int i = 0; i < edits.size(); ++i) edits[i]->setText(FloatToStrLoc(margins.Get(order[i])));
    cbMirrorMargins->setChecked(margins.MirrorMargins);
}

void TfrmDPageSetup::cbxUnitsChange()
{
    // Read the fields in the unit they are shown in, then show them in the new one.
    m_converting = true;
    m_scratch.UnitSystem = m_shownUnit;
    const bool ok = GetMargins(m_scratch);
    m_converting = false;
    if (!ok) return;
    m_scratch.UnitSystem = static_cast<TUnitSystem>(std::max(0, cbxUnits->currentIndex()));
    SetMargins(m_scratch);
}

// Appends one item as a line of its own. A cleared document already has one empty block, so the
// first item goes into that one and only later items insert a block; otherwise each column would
// start with a blank line. The caller keeps one counter for each column.
void TfrmDPageSetup::fillField(QTextEdit *field, int &lines, const THeaderFooterItem &item)
{
    QTextCursor c(field->document());
    c.movePosition(QTextCursor::End);
    QTextCharFormat fmt;
    fmt.setFont(item.Font);
    if (lines > 0)
        c.insertBlock(QTextBlockFormat(), fmt);
    else
        c.setBlockCharFormat(fmt);
    c.insertText(item.Text, fmt);
    ++lines;
}

void TfrmDPageSetup::SetValues(const TVNTEditPrint &print)
{
    m_values = print;
    // fillField appends, so the old text has to go first or a second call would add to it.
    for (QTextEdit *f : richFields()) f->clear();
    SetMargins(print.Margins);
    cbLineNumbers->setChecked(print.LineNumbers);
    cbLineNumbersInMargin->setChecked(print.LineNumbersInMargin);
    cbHighlight->setChecked(print.Highlight);
    cbColors->setChecked(print.Colors);
    cbWrap->setChecked(print.Wrap);
    for (QTextEdit *f : {redtHeaderLeft, redtHeaderCenter, redtHeaderRight}) f->document()->setDefaultFont(print.Header.DefaultFont);
    for (QTextEdit *f : {redtFooterLeft, redtFooterCenter, redtFooterRight}) f->document()->setDefaultFont(print.Footer.DefaultFont);
    // Ties the controls of one side to its data, so header and footer share the loop below. The
    // fields are indexed by alignment, where 2 is the centre, unlike the left, centre, right order
    // on screen.
    struct Side {
        const TVNTHeaderFooter &hf;
        QCheckBox *line, *box, *shadow, *mirror;
        TColorSwatch *lineSw, *shadowSw;
        QTextEdit *fields[3]; // by alignment: left, right, centre
    };
    const Side sides[] = {
        {print.Header, cbHeaderLine, cbHeaderBox, cbHeaderShadow, cbHeaderMirror, pbHeaderLine, pbHeaderShadow,
         {redtHeaderLeft, redtHeaderRight, redtHeaderCenter}},
        {print.Footer, cbFooterLine, cbFooterBox, cbFooterShadow, cbFooterMirror, pbFooterLine, pbFooterShadow,
         {redtFooterLeft, redtFooterRight, redtFooterCenter}},
    };
    for (const Side &s : sides) {
        s.line->setChecked(s.hf.FrameTypes & ftLine);
        s.box->setChecked(s.hf.FrameTypes & ftBox);
        s.shadow->setChecked(s.hf.FrameTypes & ftShaded);
        s.lineSw->SetColor(s.hf.LineColor);
        s.shadowSw->SetColor(s.hf.ShadedColor);
        s.mirror->setChecked(s.hf.MirrorPosition);
        // FixLines changes the object it is called on, so it gets a copy and the caller's print
        // stays as it was.
        TVNTHeaderFooter sorted = s.hf;
        sorted.FixLines();
        int counts[3] = {0, 0, 0};
        for (const auto &item : sorted.Items) {
            // An alignment outside the range still finds a column: -1 goes to the left one, 5 to
            // the centre one.
            const int a = std::clamp(item.Alignment, 0, 2);
            fillField(s.fields[a], counts[a], item);
        }
    }
}

void TfrmDPageSetup::readField(QTextEdit *field, int alignment, TVNTHeaderFooter &target)
{
    QTextDocument *doc = field->document();
    // An untouched field still has one empty block. It yields no item, instead of an empty first
    // line.
    if (doc->blockCount() == 1 && doc->firstBlock().text().isEmpty()) return;
    int k = 0;
    for (QTextBlock b = doc->firstBlock(); b.isValid(); b = b.next()) {
        ++k;
        const QFont f = b.length() > 1 ? b.begin().fragment().charFormat().font() : b.charFormat().font();
        target.Add(b.text(), f, alignment, k);
    }
}

void TfrmDPageSetup::GetValues(TVNTEditPrint &print)
{
    GetMargins(print.Margins);
    print.LineNumbers = cbLineNumbers->isChecked();
    print.LineNumbersInMargin = cbLineNumbersInMargin->isChecked();
    print.Highlight = cbHighlight->isChecked();
    print.Colors = cbColors->isChecked();
    print.Wrap = cbWrap->isChecked();
    print.Margins.MirrorMargins = cbMirrorMargins->isChecked();
    auto side = [this](TVNTHeaderFooter &hf, QCheckBox *line, QCheckBox *box, QCheckBox *shadow, QCheckBox *mirror,
                       TColorSwatch *lineSw, TColorSwatch *shadowSw, QTextEdit *l, QTextEdit *c, QTextEdit *r) {
        // The three boxes combine into one set of flags, the reverse of the tests in SetValues:
        // line and shadow checked gives ftLine | ftShaded.
        hf.FrameTypes = (line->isChecked() ? ftLine : 0) | (box->isChecked() ? ftBox : 0) | (shadow->isChecked() ? ftShaded : 0);
        hf.LineColor = lineSw->Color();
        hf.ShadedColor = shadowSw->Color();
        hf.MirrorPosition = mirror->isChecked();
        // The items are cleared before the three columns add theirs, so lines the object already
        // held do not appear twice.
        hf.Clear();
        readField(l, hfaLeft, hf);
        readField(c, hfaCenter, hf);
        readField(r, hfaRight, hf);
    };
    side(print.Header, cbHeaderLine, cbHeaderBox, cbHeaderShadow, cbHeaderMirror, pbHeaderLine, pbHeaderShadow,
         redtHeaderLeft, redtHeaderCenter, redtHeaderRight);
    side(print.Footer, cbFooterLine, cbFooterBox, cbFooterShadow, cbFooterMirror, pbFooterLine, pbFooterShadow,
         redtFooterLeft, redtFooterCenter, redtFooterRight);
}

} // namespace vnt
