/*
 * Runs the non-modal dialog in which a graph's type, formulas, range, unit and captions are
 * edited, with Create handing out one shared instance. SetGraph or NewGraph loads the controls and
 * remembers the target; Apply then parses the limits, test-compiles the formulas through
 * PrepareFormula, writes the record and passes it on through OnRefreshGraph or OnAddGraph. The
 * lists given to SetStatusVars and SetSysVars fill the list boxes and also resolve names in that
 * check, so they must be current before Apply. A successful Apply and Cancel both drop the
 * pointers to the edited graph.
 */
#include "tools/VNTGraphSettings.h"

#include "core/VNTQtText.h"
#include "core/VNTTools.h"
#include "core/settings/VNTFormula.h"
#include "tools/VNTGraphFrames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace vnt {

namespace {

// Set by Create and cleared by the destructor, so it is null whenever no shared form exists.
TfrmGraphSettings *g_instance = nullptr;

// Milliseconds, indexed by the position in cbRefreshTime. The order and count must match the eight
// texts 2212 to 2219 that InitLanguage puts into that box.
constexpr std::uint32_t kRefreshTimes[] = {500, 1000, 1500, 2000, 5000, 10000, 30000, 60000};

void ReplaceAllNoCase(QString &text, const QString &from, const QString &to)
{
    // An empty search text would match between all characters, so it is refused here.
    if (!from.isEmpty() && text.contains(from, Qt::CaseInsensitive))
        text.replace(from, to, Qt::CaseInsensitive);
}

// "#######0.##"
QString FormatLimit(double v)
{
    // Two fixed decimals in the user's locale, so finer digits are rounded away in the edit field.
    QString s = QLocale().toString(v, 'f', 2);
    const QString point = QLocale().decimalPoint();
    if (s.contains(point)) {
        // Zeros are cut only when a decimal point is present, which keeps those of whole numbers:
        // 100.00 becomes 100, and 12.50 becomes 12.5.
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(point))
            s.chop(point.size());
    }
    // The locale may group thousands; with English settings 1,234.50 ends as 1234.5.
    return s.remove(QLocale().groupSeparator());
}

} // namespace

// Turns a formula as the user writes it into the form CompileExpression takes: function names
// become @number, status names become list positions and config names become their values.
// Matching ignores case, and a name found in neither list stays as written.
std::string PrepareFormula(const std::string &written, const TStringList &status, const TStringList &config)
{
    // The opening parenthesis is part of the search text, so a function's name without a call,
    // such as one inside brackets, is left alone.
    QString f = Q(written);
    for (const TFunctionRec &fn : kGraphFunctions)
        ReplaceAllNoCase(f, QLatin1String(fn.Name) + QLatin1Char('('), QStringLiteral("@%1(").arg(fn.Number));
    // Only names in brackets can be replaced: a formula without one skips the lists.
    if (!f.contains(QLatin1Char('[')))
        return f.toStdString();
    // With Uptime at position 3, [Uptime]/2 becomes [3]/2. The number is a position in this very
    // list, so evaluation needs the values in the same order.
    for (int i = 0; i < status.Count(); ++i)
        ReplaceAllNoCase(f, QLatin1Char('[') + Q(status.Names(i)) + QLatin1Char(']'),
                         QLatin1Char('[') + QString::number(i) + QLatin1Char(']'));
    // Config values go in as bare text: with Limit=50, [Limit]*2 becomes 50*2. Status names were
    // replaced first, so a name in both lists resolves to the status entry.
    for (int i = 0; i < config.Count(); ++i)
        ReplaceAllNoCase(f, QLatin1Char('[') + Q(config.Names(i)) + QLatin1Char(']'), Q(config.ValueFromIndex(i)));
    return f.toStdString();
}

// Null until Create has run and again after the form is destroyed, so callers must check it.
TfrmGraphSettings *TfrmGraphSettings::Instance() { return g_instance; }

// The owner counts only for the call that builds the form; later calls return the existing one,
// whatever owner they pass.
TfrmGraphSettings *TfrmGraphSettings::Create(QWidget *owner)
{
    if (!g_instance)
        g_instance = vntCreateForm<TfrmGraphSettings>(owner);
    return g_instance;
}

TfrmGraphSettings::~TfrmGraphSettings()
{
    // The check keeps another instance from clearing the shared pointer when it is destroyed.
    if (g_instance == this)
        g_instance = nullptr;
}

TfrmGraphSettings::TfrmGraphSettings(QWidget *owner) : TfrmVLLang(owner, QStringLiteral("frmGraphSettings"))
{
    setWindowFlag(Qt::Tool);
    // The rest of the program stays usable while the form is open, so the edited graph can
    // disappear meanwhile; Forget(graph) covers that case.
    setModal(false);
    resize(727, 660);
    auto *root = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    root->addLayout(left, 3);
    root->addLayout(right, 2);
    // Each entry takes two grid rows: label and field in the first, the small explanation under
    // the field in the second. Entry 3, for example, uses grid rows 6 and 7.
    auto label = [this](QGridLayout *g, int row, TLabelled &l, QWidget *field, const char *name) {
        l.Label = new QLabel(this);
        l.Label->setObjectName(QLatin1String("lbl") + QLatin1String(name));
        l.Info = new QLabel(this);
        l.Info->setObjectName(QLatin1String("lbl") + QLatin1String(name) + QLatin1String("Info"));
        l.Info->setWordWrap(true);
        QFont f = l.Info->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        l.Info->setFont(f);
        g->addWidget(l.Label, row * 2, 0);
        g->addWidget(field, row * 2, 1);
        g->addWidget(l.Info, row * 2 + 1, 1);
    };
    // Returns the grid rather than the box; the callers get the box back through parentWidget(),
    // since the layout is installed on it.
    auto group = [this, left](const char *name) {
        auto *box = new QGroupBox(this);
        box->setObjectName(QLatin1String(name));
        left->addWidget(box);
        return new QGridLayout(box);
    };
    QGridLayout *g = group("gbGlobal");
    gbGlobal = static_cast<QGroupBox *>(g->parentWidget());
    cbGraphType = new QComboBox(this);
    cbGraphType->setObjectName(QStringLiteral("cbGraphType"));
    label(g, 0, m_type, cbGraphType, "GraphType");
    edtGraphCaption = new QLineEdit(this);
    edtGraphCaption->setObjectName(QStringLiteral("edtGraphCaption"));
    label(g, 1, m_caption, edtGraphCaption, "GraphCaption");
    cbxDisplayGraphCaption = new QCheckBox(this);
    cbxDisplayGraphCaption->setObjectName(QStringLiteral("cbxDisplayGraphCaption"));
    label(g, 2, m_display, cbxDisplayGraphCaption, "DisplayGraphCaption");
    cbRefreshTime = new QComboBox(this);
    cbRefreshTime->setObjectName(QStringLiteral("cbRefreshTime"));
    label(g, 3, m_refresh, cbRefreshTime, "RefreshTime");

    g = group("gbValue");
    gbValue = static_cast<QGroupBox *>(g->parentWidget());
    mmoValueFormula = new QPlainTextEdit(this);
    mmoValueFormula->setObjectName(QStringLiteral("mmoValueFormula"));
    mmoValueFormula->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoValueFormula->setFixedHeight(60);
    label(g, 0, m_valueFormula, mmoValueFormula, "ValueFormula");
    cbValueUnit = new QComboBox(this);
    cbValueUnit->setObjectName(QStringLiteral("cbValueUnit"));
    label(g, 1, m_unit, cbValueUnit, "ValueUnit");
    edtValueDescription = new QLineEdit(this);
    edtValueDescription->setObjectName(QStringLiteral("edtValueDescription"));
    label(g, 2, m_valueCaption, edtValueDescription, "ValueCaption");

    g = group("gbMinMax");
    gbMinMax = static_cast<QGroupBox *>(g->parentWidget());
    edtMinValue = new QLineEdit(this);
    edtMinValue->setObjectName(QStringLiteral("edtMinValue"));
    label(g, 0, m_min, edtMinValue, "MinValue");
    edtMaxValue = new QLineEdit(this);
    edtMaxValue->setObjectName(QStringLiteral("edtMaxValue"));
    label(g, 1, m_max, edtMaxValue, "MaxValue");
    cbxAutoExtend = new QCheckBox(this);
    cbxAutoExtend->setObjectName(QStringLiteral("cbxAutoExtend"));
    label(g, 2, m_autoExtend, cbxAutoExtend, "AutoExtend");
    mmoMaxFormula = new QPlainTextEdit(this);
    mmoMaxFormula->setObjectName(QStringLiteral("mmoMaxFormula"));
    mmoMaxFormula->setLineWrapMode(QPlainTextEdit::NoWrap);
    mmoMaxFormula->setFixedHeight(40);
    label(g, 3, m_maxFormula, mmoMaxFormula, "MaxFormula");
    edtMaxCaption = new QLineEdit(this);
    edtMaxCaption->setObjectName(QStringLiteral("edtMaxCaption"));
    label(g, 4, m_maxCaption, edtMaxCaption, "MaxCaption");

    // Box and list are handed back through the reference parameters, so the members are valid only
    // after this call.
    auto list = [this, right](QGroupBox *&box, QListWidget *&lb, const char *boxName, const char *listName,
                              const QString &caption) {
        box = new QGroupBox(caption, this);
        box->setObjectName(QLatin1String(boxName));
        auto *l = new QVBoxLayout(box);
        lb = new QListWidget(box);
        lb->setObjectName(QLatin1String(listName));
        l->addWidget(lb);
        right->addWidget(box, 1);
    };
    list(gbSys, lbSysVars, "gbSysVars", "lbSysVars", QStringLiteral(" System-Variablen "));
    list(gbStatus, lbStatusVars, "gbStatusVars", "lbStatusVars", QStringLiteral(" Status-Variablen "));
    auto *buttons = new QHBoxLayout;
    btnApply = new QPushButton(this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnCancel = new QPushButton(this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = new QPushButton(this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    buttons->addStretch(1);
    buttons->addWidget(btnApply);
    buttons->addWidget(btnCancel);
    buttons->addWidget(btnHelp);
    left->addStretch(1);
    left->addLayout(buttons);
    QObject::connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
    QObject::connect(btnCancel, &QPushButton::clicked, this, [this] { Cancel(); });
    // activated fires only when the user picks an entry. Selecting one in code does not run the
    // rule, which is why SetGraph calls TypeRule itself.
    QObject::connect(cbGraphType, qOverload<int>(&QComboBox::activated), this, [this] { TypeRule(); });
}

// Fills the combo boxes as well as the captions, so it must run before SetGraph: a selection made
// in an empty box is lost.
void TfrmGraphSettings::InitLanguage()
{
    setWindowTitle(LocTxt(2200));
    gbGlobal->setTitle(LocTxt(2201));
    gbValue->setTitle(LocTxt(2220));
    gbMinMax->setTitle(LocTxt(2231));
    // For each entry the text number of the label, then that of the explanation. A 0 leaves the
    // label empty, because the check box carries its own text.
    const std::pair<TLabelled *, std::pair<int, int>> texts[] = {
        {&m_type, {2202, 2203}},     {&m_caption, {2206, 2207}},      {&m_display, {0, 2209}},
        {&m_refresh, {2210, 2211}},  {&m_valueFormula, {2221, 2222}}, {&m_unit, {2223, 2228}},
        {&m_valueCaption, {2229, 2230}}, {&m_min, {2232, 2233}},      {&m_max, {2234, 2235}},
        {&m_autoExtend, {0, 2237}},  {&m_maxFormula, {2238, 2239}},   {&m_maxCaption, {2240, 2241}}};
    for (const auto &[l, ids] : texts) {
        l->Label->setText(ids.first ? LocTxt(ids.first) : QString());
        l->Info->setText(LocTxt(ids.second));
    }
    cbxDisplayGraphCaption->setText(LocTxt(2208));
    cbxAutoExtend->setText(LocTxt(2236));
    // Clearing a combo box drops its selection, so the position is saved and restored around the
    // refill. On the first fill it is -1, which leaves nothing selected.
    auto refill = [this](QComboBox *box, int first, int last) {
        const int at = box->currentIndex();
        box->clear();
        for (int id = first; id <= last; ++id)
            box->addItem(LocTxt(id));
        box->setCurrentIndex(at);
    };
    // Apply stores the positions in the type and unit boxes as enum values, so these text numbers
    // must follow the order of the enums.
    refill(cbGraphType, 2204, 2205);
    refill(cbRefreshTime, 2212, 2219);
    refill(cbValueUnit, 2224, 2227);
    btnApply->setText(LocTxt(1001));
    btnCancel->setText(LocTxt(1002));
    btnHelp->setText(LocTxt(1003));
}

bool TfrmGraphSettings::FormKeyDown(QKeyEvent *event)
{
    // Escape takes the same way out as the Cancel button, so the pointers to the edited graph are
    // dropped too.
    if (event->key() == Qt::Key_Escape) {
        Cancel();
        return true;
    }
    return TfrmVLLang::FormKeyDown(event);
}

void TfrmGraphSettings::SetStatusVars(const TStringList &list)
{
    // The entry order is kept because PrepareFormula turns names into positions in this list, and
    // the trial run in Apply reads its values by the same positions.
    m_status = list;
    lbStatusVars->clear();
    for (int i = 0; i < list.Count(); ++i)
        lbStatusVars->addItem(Q(list[i]));
}

void TfrmGraphSettings::SetSysVars(const TStringList &list)
{
    // Kept beside the list box because PrepareFormula takes the values from here.
    m_config = list;
    lbSysVars->clear();
    for (int i = 0; i < list.Count(); ++i)
        lbSysVars->addItem(Q(list[i]));
}

// A time that is not in the table shows as entry 1: a graph with 700 ms appears as 1000 ms, and
// Apply then stores 1000.
int TfrmGraphSettings::RefreshIndexOf(std::uint32_t ms)
{
    for (int i = 0; i < int(std::size(kRefreshTimes)); ++i)
        if (kRefreshTimes[i] == ms)
            return i;
    return 1;
}

// The reverse of RefreshIndexOf. An index outside the table, such as -1 for no selection, gives
// 1000 ms.
std::uint32_t TfrmGraphSettings::RefreshTimeOf(int index)
{
    return index >= 0 && index < int(std::size(kRefreshTimes)) ? kRefreshTimes[index] : 1000;
}

// Prepares the form for a graph that does not exist yet. SetGraph(nullptr) leaves TargetGroup
// untouched, and Apply later passes it to OnAddGraph.
void TfrmGraphSettings::NewGraph(QGroupBox *box)
{
    TargetGroup = box;
    SetGraph(nullptr);
}

// Graph caption, its display switch and the maximum's caption apply to bar graphs only. Choosing
// the line type also empties them, and switching back to bar does not bring the text back.
void TfrmGraphSettings::TypeRule()
{
    const bool bar = cbGraphType->currentIndex() == VGT_BAR;
    m_caption.Label->setEnabled(bar);
    m_caption.Info->setEnabled(bar);
    edtGraphCaption->setEnabled(bar);
    m_display.Info->setEnabled(bar);
    cbxDisplayGraphCaption->setEnabled(bar);
    m_maxCaption.Label->setEnabled(bar);
    m_maxCaption.Info->setEnabled(bar);
    edtMaxCaption->setEnabled(bar);
    if (!bar) {
        edtGraphCaption->clear();
        cbxDisplayGraphCaption->setChecked(false);
        edtMaxCaption->clear();
    }
}

// Loads a graph into the controls, or the defaults when the bundle is null or has no graph.
// EditGraph then decides in Apply between changing a record and creating one.
void TfrmGraphSettings::SetGraph(TGraphBundle *bundle)
{
    EditBundle = bundle;
    EditGraph = bundle ? bundle->Graph : nullptr;
    if (!EditGraph) {
        cbGraphType->setCurrentIndex(VGT_LINE);
        cbGraphType->setEnabled(true);
        // Reads the type just selected, so it must follow setCurrentIndex.
        TypeRule();
        edtGraphCaption->clear();
        cbxDisplayGraphCaption->setChecked(false);
        cbRefreshTime->setCurrentIndex(1);
        mmoValueFormula->clear();
        cbValueUnit->setCurrentIndex(VNT_GVU_PERCENTAGE);
        edtValueDescription->clear();
        edtMinValue->setText(QStringLiteral("0"));
        edtMaxValue->setText(QStringLiteral("100"));
        cbxAutoExtend->setChecked(false);
        mmoMaxFormula->clear();
        edtMaxCaption->clear();
        return;
    }
    const TVNT_GRAPH &g = *EditGraph;
    // An existing graph already has its place; a group left over from an earlier NewGraph must not
    // linger.
    TargetGroup = nullptr;
    cbGraphType->setCurrentIndex(g.GraphType);
    // The type can be chosen only while a graph is being created.
    cbGraphType->setEnabled(false);
    // Must come before the texts are filled in, because for a line graph it clears the caption
    // edits.
    TypeRule();
    // A line graph's caption stays in the disabled edit, so it is kept on apply.
    edtGraphCaption->setText(Q(g.GraphCaption));
    cbxDisplayGraphCaption->setChecked(g.DisplayGraphCaption);
    cbRefreshTime->setCurrentIndex(RefreshIndexOf(g.RefreshTime));
    mmoValueFormula->setPlainText(Q(g.FormulaValue));
    cbValueUnit->setCurrentIndex(g.ValueUnit);
    edtValueDescription->setText(Q(g.ValueCaption));
    edtMinValue->setText(FormatLimit(g.Min));
    edtMaxValue->setText(FormatLimit(g.Max));
    cbxAutoExtend->setChecked(g.Autoextend_max);
    mmoMaxFormula->setPlainText(Q(g.FormulaMax));
    edtMaxCaption->setText(Q(g.MaxCaption));
}

// Drops the pointers without touching the controls or the visibility. The form does not own what
// they point to.
void TfrmGraphSettings::Forget()
{
    EditGraph = nullptr;
    EditBundle = nullptr;
    TargetGroup = nullptr;
}

// To be called before a graph is deleted, so that a later Apply cannot write to freed memory. Null
// matches whatever is being edited; another graph leaves the form open.
void TfrmGraphSettings::Forget(const TVNT_GRAPH *graph)
{
    if (!graph || graph == EditGraph) {
        Forget();
        hide();
    }
}

// Returns false and leaves the form open with its input when a check fails; the target is then
// unchanged and LastError holds the message shown.
bool TfrmGraphSettings::Apply()
{
    LastError.clear();
    // Everything is checked before anything is written.
    double minimum = 0, maximum = 0;
    // Both limits share one try block, so a minimum that cannot be read ends the parsing before
    // the maximum is looked at.
    try {
        minimum = StrToFloatEx(edtMinValue->text().toStdString());
        maximum = StrToFloatEx(edtMaxValue->text().toStdString());
    } catch (const std::exception &e) {
        LastError = QString::fromUtf8(e.what());
    }
    // Checks one formula and records a failure in LastError. It does nothing once an error is set,
    // so the user sees the first problem only.
    auto check = [this](const QString &written, QLabel *label, bool mayBeEmpty) {
        if (!LastError.isEmpty())
            return;
        // The value formula is required, while the maximum formula may stay empty.
        if (written.trimmed().isEmpty()) {
            if (!mayBeEmpty)
                LastError = label->text() + QLatin1Char(' ') + written;
            return;
        }
        int error = 0;
        // The prepared text serves only this check. The record keeps the formula as written, with
        // its names in brackets.
        auto expr = CompileExpression(PrepareFormula(written.toStdString(), m_status, m_config), error);
        if (expr && error == 0) {
            // A trial run on the listed values finds what the compiler lets pass (a
            // missing operand); formulas with queries are left to the server.
            bool queries = false;
            for (int i = 0; i < expr->GetNodeCount(); ++i)
                queries = queries || expr->GetNodes(i)->Kind == 'S' || expr->GetNodes(i)->Kind == 'Q';
            if (!queries) {
                // The values go in list order, matching the positions PrepareFormula wrote: [3]
                // reads the fourth entry.
                std::vector<std::string> values;
                for (int i = 0; i < m_status.Count(); ++i)
                    values.push_back(m_status[i]);
                // The result is thrown away; only the error code matters here.
                EvalExpression(*expr, &values, values, error);
            }
        }
        if (!expr || error < 0)
            LastError = label->text() + QLatin1Char(' ') + written;
    };
    check(mmoValueFormula->toPlainText(), m_valueFormula.Label, false);
    check(mmoMaxFormula->toPlainText(), m_maxFormula.Label, true);
    if (!LastError.isEmpty()) {
        ShowMessage(LastError, TMsgDlgType::mtError, mbOK, mbOK);
        return false;
    }
    // Shared by both branches below, so a changed and a new graph are filled alike. A combo box
    // without a selection reports -1, which max turns into the first enum value.
    auto fill = [&](TVNT_GRAPH &g) {
        g.GraphType = TVNT_GRAPH_TYPE(std::max(0, cbGraphType->currentIndex()));
        g.GraphCaption = edtGraphCaption->text().toStdString();
        g.DisplayGraphCaption = cbxDisplayGraphCaption->isChecked();
        g.RefreshTime = RefreshTimeOf(cbRefreshTime->currentIndex());
        g.FormulaValue = mmoValueFormula->toPlainText().toStdString();
        g.ValueUnit = TVNT_GRAPH_VALUE_UNIT(std::max(0, cbValueUnit->currentIndex()));
        g.ValueCaption = edtValueDescription->text().toStdString();
        g.Min = minimum;
        g.Max = maximum;
        g.Autoextend_max = cbxAutoExtend->isChecked();
        g.FormulaMax = mmoMaxFormula->toPlainText().toStdString();
        g.MaxCaption = edtMaxCaption->text().toStdString();
    };
    if (EditGraph) {
        // Local copies, because Forget clears the members before the callback needs them.
        TVNT_GRAPH *graph = EditGraph;
        TGraphBundle *bundle = EditBundle;
        // A caption edited by the user no longer follows the language.
        if (graph->GraphCaption != edtGraphCaption->text().toStdString())
            graph->GraphCaptionId = 0;
        // These comparisons need the old captions and so must run before fill overwrites them.
        if (graph->ValueCaption != edtValueDescription->text().toStdString())
            graph->ValueCaptionId = 0;
        if (graph->MaxCaption != edtMaxCaption->text().toStdString())
            graph->MaxCaptionId = 0;
        fill(*graph);
        // The unit shows at once; formulas and captions with the next preparation.
        if (bundle)
            if (auto *line = qobject_cast<TfraLineGraph *>(static_cast<TGraphFrameBase *>(bundle->Frame)))
                line->SetValueUnit(graph->ValueUnit);
        // The form lets go before the callback runs, so a handler that deletes or rebuilds the
        // graph leaves no stale pointer here.
        Forget();
        if (OnRefreshGraph)
            OnRefreshGraph(this, bundle);
    } else {
        auto *graph = new TVNT_GRAPH;
        fill(*graph);
        QGroupBox *target = TargetGroup;
        Forget();
        // The handler takes over the new record; without a handler it is deleted here. The target
        // is null if NewGraph was given no box.
        if (OnAddGraph)
            OnAddGraph(this, graph, target);
        else
            delete graph;
    }
    hide();
    // hide() does not set a dialog result, so it is set by hand. The callback has already run by
    // then and cannot rely on it.
    setResult(QDialog::Accepted);
    return true;
}

// Nothing has to be undone: edits live only in the controls until Apply writes them. No callback
// is called.
void TfrmGraphSettings::Cancel()
{
    Forget();
    hide();
    setResult(QDialog::Rejected);
}

} // namespace vnt
