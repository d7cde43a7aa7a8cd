/*
 * Collects what to search for and how in a two-tab dialog, and asks before a single replacement in
 * a second, smaller one. One builder lays out both tabs; a word of so:: bits is spread over both
 * and read back from the tab in front. Options and callbacks must be set before Find or Replace,
 * which fill the drop-downs and run the dialog. An action button hides it, hands the input to the
 * callback and ends with Accepted. The confirmation takes its texts, position and rectangle before
 * it is shown and answers through its result code.
 */
#include "workbench/VNTSearchDlg.h"

#include "core/settings/VNTSettings.h"
#include "workbench/VNTEditorSearch.h"
#include "workbench/VNTHelpTopic.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace vnt {

namespace {

// Radio buttons exclude each other within one parent, so a group box per pair keeps scope,
// direction and start independent. The new buttons come back through a and b, still without text.
QGroupBox *group(QWidget *parent, QRadioButton *&a, QRadioButton *&b)
{
    auto *g = new QGroupBox(parent);
    auto *l = new QVBoxLayout(g);
    a = new QRadioButton(g);
    b = new QRadioButton(g);
    l->addWidget(a);
    l->addWidget(b);
    return g;
}

// NoInsert keeps Enter from adding the typed text to the list. Duplicates are allowed because the
// word at the caret may be in the history too. The completer minds case, so typing "abc" is not
// completed to a stored "ABCdef", which would alter a search that matches case.
QComboBox *findBox(QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setDuplicatesEnabled(true);
    if (c->completer())
        c->completer()->setCaseSensitivity(Qt::CaseSensitive);
    c->setMinimumWidth(260);
    return c;
}

} // namespace

TfrmSearchReplace::TfrmSearchReplace(QWidget *parent, TSettingsDefinition &settings)
    : TfrmVLLang(parent, QStringLiteral("frmSearchReplace")), m_settings(settings)
{
    HelpContext = 3800;
    auto *top = new QVBoxLayout(this);
    pcSearch = new QTabWidget(this);
    top->addWidget(pcSearch);
    tsSearch = new QWidget(pcSearch);
    tsReplace = new QWidget(pcSearch);
    pcSearch->addTab(tsSearch, QString());
    pcSearch->addTab(tsReplace, QString());
    buildPage(pgSearch, tsSearch, false);
    buildPage(pgReplace, tsReplace, true);
    pgSearch.cbFind->setObjectName("cbFindSearch");
    pgReplace.cbFind->setObjectName("cbFindReplace");

    // Relies on buildPage having put a grid on the tab, hence the cast and the order of the calls.
    // Row 10 lies below the last row in use, which is 2 on the search page and 3 on the replace
    // page.
    auto buttons = [this](QWidget *tab, std::initializer_list<QPushButton *> list) {
        auto *row = new QHBoxLayout();
        row->addStretch();
        for (QPushButton *b : list) {
            b->setParent(tab);
            row->addWidget(b);
        }
        static_cast<QGridLayout *>(tab->layout())->addLayout(row, 10, 0, 1, 2);
    };
    btnFind = new QPushButton();
    btnClose1 = new QPushButton();
    btnHelp1 = new QPushButton();
    buttons(tsSearch, {btnFind, btnClose1, btnHelp1});
    btnReplace = new QPushButton();
    btnReplaceAll = new QPushButton();
    btnClose2 = new QPushButton();
    btnHelp2 = new QPushButton();
    buttons(tsReplace, {btnReplace, btnReplaceAll, btnClose2, btnHelp2});

    // Hiding first takes the dialog off the screen while the callback works; the hidden controls
    // keep their values for DoFind to read. done comes last and sets the result.
    connect(btnFind, &QPushButton::clicked, this, [this] {
        hide();
        DoFind();
        done(QDialog::Accepted);
    });
    connect(btnReplace, &QPushButton::clicked, this, [this] {
        hide();
        DoReplace();
        done(QDialog::Accepted);
    });
    connect(btnReplaceAll, &QPushButton::clicked, this, [this] {
        hide();
        DoReplaceAll();
        done(QDialog::Accepted);
    });
    for (QPushButton *b : {btnClose1, btnClose2})
        connect(b, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(btnHelp1, &QPushButton::clicked, this, [] { OpenHelpTopic("suchmaske.html#suchen"); });
    connect(btnHelp2, &QPushButton::clicked, this, [] { OpenHelpTopic("suchmaske.html#ersetzen"); });
    for (QComboBox *c : {pgSearch.cbFind, pgReplace.cbFind})
        connect(c, &QComboBox::editTextChanged, this, [this] { updateButtons(); });
    // Default button and focus follow the tab, so that Enter triggers the action of the page in
    // front.
    connect(pcSearch, &QTabWidget::currentChanged, this, [this](int i) {
        (i == 0 ? btnFind : btnReplace)->setDefault(true);
        (i == 0 ? pgSearch : pgReplace).cbFind->setFocus();
    });
    updateButtons();
}

// The two pages differ in the replacement row and the prompt box. On the replace page the extra
// row moves the groups from rows 1 and 2 to rows 2 and 3. cbxPrompt stays null on the search page,
// so code that walks both pages has to test it.
void TfrmSearchReplace::buildPage(Page &p, QWidget *tab, bool replace)
{
    auto *grid = new QGridLayout(tab);
    p.lblFind = new QLabel(tab);
    p.cbFind = findBox(tab);
    grid->addWidget(p.lblFind, 0, 0);
    grid->addWidget(p.cbFind, 0, 1);
    int row = 1;
    if (replace) {
        lblReplace = new QLabel(tab);
        cbReplace = findBox(tab);
        cbReplace->setObjectName("cbReplace");
        grid->addWidget(lblReplace, row, 0);
        grid->addWidget(cbReplace, row, 1);
        ++row;
    }
    auto *opts = new QGroupBox(tab);
    auto *ol = new QVBoxLayout(opts);
    p.cbxCase = new QCheckBox(opts);
    p.cbxWord = new QCheckBox(opts);
    p.cbxRegExp = new QCheckBox(opts);
    ol->addWidget(p.cbxCase);
    ol->addWidget(p.cbxWord);
    ol->addWidget(p.cbxRegExp);
    if (replace) {
        p.cbxPrompt = new QCheckBox(opts);
        ol->addWidget(p.cbxPrompt);
    }
    p.grpOptions = opts;
    p.grpScope = group(tab, p.rbAll, p.rbSelected);
    p.grpDirection = group(tab, p.rbUp, p.rbDown);
    p.grpStart = group(tab, p.rbCursor, p.rbStart);
    grid->addWidget(opts, row, 0);
    grid->addWidget(p.grpScope, row, 1);
    grid->addWidget(p.grpDirection, row + 1, 0);
    grid->addWidget(p.grpStart, row + 1, 1);
    // One button of each pair is ticked from the start, so a page can be read before SetOptions
    // was called.
    p.rbAll->setChecked(true);
    p.rbDown->setChecked(true);
    p.rbCursor->setChecked(true);
}

// Looks at the edit text, not the list, so a typed word counts without being an entry. Blanks
// count as text; an empty field disables the page's action buttons.
void TfrmSearchReplace::updateButtons()
{
    btnFind->setEnabled(!pgSearch.cbFind->currentText().isEmpty());
    const bool any = !pgReplace.cbFind->currentText().isEmpty();
    btnReplace->setEnabled(any);
    btnReplaceAll->setEnabled(any);
}

// Both pages get the same word, so the choice holds whichever tab is opened. For example 0x0091
// (MatchCase, SelectedOnly, NoSelection) ticks the case box, falls back to rbAll and disables
// rbSelected. ReplaceAll has no control and is ignored.
void TfrmSearchReplace::SetOptions(int w)
{
    for (Page *p : {&pgSearch, &pgReplace}) {
        p->cbxCase->setChecked(w & so::MatchCase);
        p->cbxWord->setChecked(w & so::WholeWord);
        p->cbxRegExp->setChecked(w & so::RegExp);
        if (p->cbxPrompt)
            p->cbxPrompt->setChecked(w & so::Prompt);
        (w & so::Backwards ? p->rbUp : p->rbDown)->setChecked(true);
        // NoSelection wins over SelectedOnly: without a selection the search must not be limited
        // to one.
        const bool selected = (w & so::SelectedOnly) && !(w & so::NoSelection);
        (selected ? p->rbSelected : p->rbAll)->setChecked(true);
        p->rbSelected->setEnabled(!(w & so::NoSelection));
        (w & so::FromStart ? p->rbStart : p->rbCursor)->setChecked(true);
    }
}

// Builds the word from zero, so NoSelection and ReplaceAll are not in the result. Match case from
// the start gives 0x0001 | 0x0020 = 0x0021. The replace flag is tested first because cbxPrompt is
// null on the search page.
int TfrmSearchReplace::readPage(const Page &p, bool replace) const
{
    int w = 0;
    if (p.cbxCase->isChecked())
        w |= so::MatchCase;
    if (p.cbxWord->isChecked())
        w |= so::WholeWord;
    if (p.cbxRegExp->isChecked())
        w |= so::RegExp;
    if (p.rbUp->isChecked())
        w |= so::Backwards;
    if (p.rbSelected->isChecked())
        w |= so::SelectedOnly;
    if (p.rbStart->isChecked())
        w |= so::FromStart;
    if (replace && p.cbxPrompt->isChecked())
        w |= so::Prompt;
    return w;
}

int TfrmSearchReplace::ReadOptions() const
{
    if (pcSearch->currentWidget() == tsSearch)
        return readPage(pgSearch, false);
    if (pcSearch->currentWidget() == tsReplace)
        return readPage(pgReplace, true);
    return 0;
}

// The word at the caret goes in ahead of the history, so selecting index 0 proposes it; without a
// word the first history entry is proposed. With neither, the field stays empty and updateButtons
// disables the find button.
int TfrmSearchReplace::Find(const QString &word)
{
    pcSearch->setCurrentWidget(tsSearch);
    QComboBox *c = pgSearch.cbFind;
    if (!word.isEmpty())
        c->addItem(word);
    for (const auto &e : ReadFindHistory(m_settings))
        c->addItem(e.Find);
    if (c->count() > 0)
        c->setCurrentIndex(0);
    updateButtons();
    btnFind->setDefault(true);
    pgSearch.cbFind->setFocus();
    return Prompter().ExecDialog(*this);
}

// Fills both pages, so switching tabs still offers the history. Entries without a replacement go
// to the search page alone. With the history a->b, c->"" and the new word x, the search list
// becomes x, a, c, x, the replace list x, a, and the replacements b.
int TfrmSearchReplace::Replace(const QString &word)
{
    pcSearch->setCurrentWidget(tsReplace);
    std::vector<TFindEntry> history = ReadFindHistory(m_settings);
    if (!word.isEmpty()) {
        pgSearch.cbFind->addItem(word);
        pgReplace.cbFind->addItem(word);
        // A word not yet in the history is saved at its end with an empty replacement before the
        // lists are filled.
        const bool known = std::any_of(history.begin(), history.end(), [&](const TFindEntry &e) { return e.Find == word; });
        if (!known) {
            history.push_back({word, QString()});
            WriteFindHistory(m_settings, history);
        }
    }
    for (const auto &e : history) {
        pgSearch.cbFind->addItem(e.Find);
        if (!e.Replace.isEmpty()) {
            pgReplace.cbFind->addItem(e.Find);
            cbReplace->addItem(e.Replace);
        }
    }
    if (pgSearch.cbFind->count() > 0)
        pgSearch.cbFind->setCurrentIndex(0);
    if (pgReplace.cbFind->count() > 0) {
        pgReplace.cbFind->setCurrentIndex(0);
        if (cbReplace->count() > 0)
            cbReplace->setCurrentIndex(0);
        // Set after the index, since selecting an entry overwrites the edit text. The field shows
        // the first history entry's replacement even when that is empty and therefore not in the
        // list.
        cbReplace->setEditText(history.empty() ? QString() : history.front().Replace);
    }
    updateButtons();
    btnReplace->setDefault(true);
    pgReplace.cbFind->setFocus();
    return Prompter().ExecDialog(*this);
}

void TfrmSearchReplace::DoFind()
{
    if (OnFind)
        OnFind(*this, pgSearch.cbFind->currentText(), ReadOptions());
}

void TfrmSearchReplace::DoReplace()
{
    if (OnReplace)
        OnReplace(*this, pgReplace.cbFind->currentText(), ReadOptions(), cbReplace->currentText());
}

// ReplaceAll is added here because it comes from the button pressed and not from a control on the
// page.
void TfrmSearchReplace::DoReplaceAll()
{
    if (OnReplace)
        OnReplace(*this, pgReplace.cbFind->currentText(), ReadOptions() | so::ReplaceAll, cbReplace->currentText());
}

void TfrmSearchReplace::InitLanguage()
{
    setWindowTitle(LocTxt(20000));
    pcSearch->setTabText(0, LocTxt(20001));
    pcSearch->setTabText(1, LocTxt(20002));
    // The group boxes are kept as plain QWidget pointers in Page, so the titles need the cast;
    // buildPage creates them as QGroupBox.
    for (Page *p : {&pgSearch, &pgReplace}) {
        p->lblFind->setText(LocTxt(20007));
        static_cast<QGroupBox *>(p->grpOptions)->setTitle(LocTxt(20003));
        static_cast<QGroupBox *>(p->grpDirection)->setTitle(LocTxt(20004));
        static_cast<QGroupBox *>(p->grpScope)->setTitle(LocTxt(20005));
        static_cast<QGroupBox *>(p->grpStart)->setTitle(LocTxt(20006));
        p->cbxCase->setText(LocTxt(20009));
        p->cbxWord->setText(LocTxt(20010));
        p->cbxRegExp->setText(LocTxt(20011));
        if (p->cbxPrompt)
            p->cbxPrompt->setText(LocTxt(20012));
        p->rbDown->setText(LocTxt(20013));
        p->rbUp->setText(LocTxt(20014));
        p->rbAll->setText(LocTxt(20015));
        p->rbSelected->setText(LocTxt(20016));
        p->rbCursor->setText(LocTxt(20017));
        p->rbStart->setText(LocTxt(20018));
    }
    lblReplace->setText(LocTxt(20008));
    btnFind->setText(LocTxt(1023));
    btnReplace->setText(LocTxt(1020));
    btnReplaceAll->setText(LocTxt(1022));
    for (QPushButton *b : {btnClose1, btnClose2})
        b->setText(LocTxt(1008));
    for (QPushButton *b : {btnHelp1, btnHelp2})
        b->setText(LocTxt(1003));
}

// ---------------------------------------------------------------- confirmation

TfrmReplace::TfrmReplace(QWidget *parent) : TfrmVLLang(parent, QStringLiteral("frmReplace"))
{
    HelpContext = 3800;
    auto *l = new QVBoxLayout(this);
    // The array holds the addresses of the member pointers, so the loop can create the labels in
    // the order they stand in the dialog.
    for (QLabel **lab : {&lblQuestion, &lblFind, &lblPosition, &lblWith, &lblReplace, &lblEnd}) {
        *lab = new QLabel(this);
        l->addWidget(*lab);
    }
    QFont bold = lblFind->font();
    bold.setBold(true);
    lblFind->setFont(bold);
    lblReplace->setFont(bold);
    auto *row = new QHBoxLayout();
    btnYes = new QPushButton(this);
    btnSkip = new QPushButton(this);
    btnAll = new QPushButton(this);
    btnCancel = new QPushButton(this);
    btnYes->setDefault(true);
    for (QPushButton *b : {btnYes, btnSkip, btnAll, btnCancel})
        row->addWidget(b);
    l->addLayout(row);
    connect(btnYes, &QPushButton::clicked, this, [this] { done(mrYes); });
    connect(btnSkip, &QPushButton::clicked, this, [this] { done(mrIgnore); });
    connect(btnAll, &QPushButton::clicked, this, [this] { done(mrAll); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

void TfrmReplace::SetFind(const QString &text) { lblFind->setText(text); }
void TfrmReplace::SetReplace(const QString &text) { lblReplace->setText(text); }

// m_positionSet keeps a later InitLanguage from overwriting the position with the general text.
void TfrmReplace::SetPosition(const QPoint &pos)
{
    m_pos = pos;
    m_positionSet = true;
    lblPosition->setText(QStringLiteral("an Position %1:%2").arg(pos.x()).arg(pos.y()));
}

void TfrmReplace::SetRect(const QPoint &start, const QPoint &end)
{
    m_start = start;
    m_end = end;
}

// Centres the dialog on the text and puts it 20 above if its height fits between the main window's
// top and the text, else 20 below. For text from (400,500) to (460,516), size 300 x 150 and
// mainTop 100, the result is (280,330); with the text at y 200 to 216 only 100 are free, so top
// becomes 236.
QPoint TfrmReplace::PlaceFor(const QPoint &start, const QPoint &end, const QSize &size, int mainTop)
{
    const int left = (start.x() + end.x()) / 2 - size.width() / 2;
    const int top = start.y() - mainTop >= size.height() ? start.y() - size.height() - 20 : end.y() + 20;
    return {left, top};
}

void TfrmReplace::FormShow()
{
    TfrmVLLang::FormShow();
    // Two zero y values mean that SetRect gave no rectangle; the dialog then stays where the base
    // class put it. The size is read here because the frame is known once the form is being shown.
    if (m_start.y() != 0 || m_end.y() != 0) {
        QWidget *main = parentWidget() ? parentWidget()->window() : nullptr;
        const int mainTop = main ? main->frameGeometry().top() : 0;
        move(PlaceFor(m_start, m_end, frameGeometry().size(), mainTop));
    }
    btnYes->setFocus();
}

void TfrmReplace::InitLanguage()
{
    setWindowTitle(LocTxt(18000));
    lblQuestion->setText(LocTxt(18001));
    if (!m_positionSet)
        lblPosition->setText(LocTxt(18002));
    lblWith->setText(LocTxt(18003));
    lblEnd->setText(LocTxt(18004));
    btnYes->setText(LocTxt(1020));
    btnSkip->setText(LocTxt(1021));
    btnAll->setText(LocTxt(1022));
    btnCancel->setText(LocTxt(1002));
}

} // namespace vnt
