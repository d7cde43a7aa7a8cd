/*
 * Lets the user compose a WHERE clause in a dialog, one condition per row. The controls feed
 * buildRow, which asks the connection for the row's text and falls back to RenderFilterLine when
 * there is no connection or the engine does not support it. The results go into two parallel
 * lists, m_rows and m_texts, and the read-only editor is rewritten from the texts, so editor line
 * n stands for index n - 1 in both. Moving the caret loads that row back into the controls.
 * m_updating mutes the change handlers while code, not the user, alters the widgets, and
 * SetPermission then derives visibility and enabled actions from the current state.
 */
#include "workbench/VNTFilter.h"

#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "ui/VNTUiTexts.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>

namespace vnt {

namespace {

// An operation and the number of values it takes; the number becomes the combo item's data and
// decides which value fields are shown and required.
struct DefaultOp {
    const char *text;
    int operands;
};
const DefaultOp kDefaultOps[] = {{"=", 1},       {"LIKE", 1},   {"MATCHES", 1},     {"<", 1},
                                 {"<=", 1},      {"<>", 1},     {">=", 1},          {">", 1},
                                 {"IN", 1},      {"BETWEEN", 2}, {"NOT IN", 1},     {"NOT BETWEEN", 2},
                                 {"IS NULL", 0}, {"IS NOT NULL", 0}};

// Doubling the quote keeps it inside the literal: O'Neil becomes 'O''Neil'. In the MySQL dialect a
// backslash is doubled as well, since it could otherwise escape the closing quote.
std::string plainLiteral(const std::string &v, TFilterDialect d)
{
    std::string out = "'";
    for (char c : v) {
        if (c == '\'')
            out += "''";
        else if (c == '\\' && d == TFilterDialect::MySql)
            out += "\\\\";
        else
            out += c;
    }
    return out + "'";
}

// Only the MySQL dialect quotes, doubling embedded backquotes; in the standard dialect the name
// goes into the text exactly as given.
std::string plainIdent(const std::string &name, TFilterDialect d)
{
    if (d != TFilterDialect::MySql)
        return name;
    std::string out = "`";
    for (char c : name)
        out += c == '`' ? std::string("``") : std::string(1, c);
    return out + "`";
}

// Strips spaces only, not tabs. An all-blank text has to return early, because substr with npos as
// its start would throw.
std::string trim(const std::string &s)
{
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

} // namespace

std::string RenderFilterLine(const TVNTFilterData &row, TFilterDialect d)
{
    // Upper-cased in a copy, so the comparisons below also match "is null" or "in" while the row
    // keeps its own spelling.
    std::string op = row.Operation;
    for (char &c : op)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string text = row.Link.empty() ? std::string() : row.Link + " ";
    text += plainIdent(row.Field, d) + " " + op;
    if (op == "IS NULL" || op == "IS NOT NULL")
        return text;
    if (op == "BETWEEN" || op == "NOT BETWEEN")
        return text + " " + plainLiteral(row.Value1, d) + " AND " + plainLiteral(row.Value2, d);
    // Each item becomes its own literal: "1, 2" gives ('1', '2'). An empty item is kept as '', so
    // "1,,2" yields three literals and an empty value yields ('').
    if (op == "IN" || op == "NOT IN") {
        std::string list;
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = row.Value1.find(',', start);
            // For the last item comma is npos, so the length is huge and substr cuts it at the end
            // of the text.
            list += (list.empty() ? "" : ", ") + plainLiteral(trim(row.Value1.substr(start, comma - start)), d);
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
        return text + " (" + list + ")";
    }
    return text + " " + plainLiteral(row.Value1, d);
}

TfrmFilter::TfrmFilter(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmFilter"))
{
    resize(560, 420);
    auto *outer = new QVBoxLayout(pnlClient);
    gbDefinition = new QGroupBox(pnlClient);
    auto *g = new QGridLayout(gbDefinition);
    lblFeld = new QLabel(gbDefinition);
    lblOperation = new QLabel(gbDefinition);
    lblWert1 = new QLabel(gbDefinition);
    lblWert2 = new QLabel(gbDefinition);
    lblLink = new QLabel(gbDefinition);
    cbFeld = new QComboBox(gbDefinition);
    cbFeld->setObjectName("cbFeld");
    cbOperation = new QComboBox(gbDefinition);
    cbOperation->setObjectName("cbOperation");
    edWert1 = new QLineEdit(gbDefinition);
    edWert1->setObjectName("edWert1");
    edWert2 = new QLineEdit(gbDefinition);
    edWert2->setObjectName("edWert2");
    cbLink = new QComboBox(gbDefinition);
    cbLink->setObjectName("cbLink");
    // The blank entry at index 0 means "no link"; SetPermission counts only an index above 0 as
    // linked.
    cbLink->addItems({QString(), QStringLiteral("AND"), QStringLiteral("OR")});
    g->addWidget(lblLink, 0, 0);
    g->addWidget(cbLink, 1, 0);
    g->addWidget(lblFeld, 0, 1);
    g->addWidget(cbFeld, 1, 1);
    g->addWidget(lblOperation, 0, 2);
    g->addWidget(cbOperation, 1, 2);
    g->addWidget(lblWert1, 0, 3);
    g->addWidget(edWert1, 1, 3);
    g->addWidget(lblWert2, 0, 4);
    g->addWidget(edWert2, 1, 4);
    outer->addWidget(gbDefinition);

    gbFilter = new QGroupBox(pnlClient);
    auto *fl = new QVBoxLayout(gbFilter);
    mmoFilter = new QPlainTextEdit(gbFilter);
    mmoFilter->setObjectName("mmoFilter");
    mmoFilter->setReadOnly(true);
    mmoFilter->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont f(QStringLiteral("Courier New"));
    f.setStyleHint(QFont::Monospace);
    mmoFilter->setFont(f);
    fl->addWidget(mmoFilter);
    outer->addWidget(gbFilter, 1);

    actAdd = NewAction("actAdd", "Filter", "Filter hinzufügen");
    actReplace = NewAction("actReplace", "Filter", "Filter ersetzen");
    actDelete = NewAction("actDelete", "Filter", UiText(69356));
    actExecute = NewAction("actExecute", "Filter", "Ausführen");
    connect(actAdd, &QAction::triggered, this, [this] { actAddExecute(); });
    connect(actReplace, &QAction::triggered, this, [this] { actReplaceExecute(); });
    connect(actDelete, &QAction::triggered, this, [this] { actDeleteExecute(); });
    connect(actExecute, &QAction::triggered, this, [this] { actExecuteExecute(); });
    AddBottomButton(actAdd, "btnAdd");
    AddBottomButton(actReplace, "btnReplace");
    AddBottomButton(actDelete, "btnDelete");
    AddBottomButton(actExecute, "btnExecute");

    // Filled before the handlers are connected, so the index changes this causes do not reach
    // them.
    fillOperations();
    auto changed = [this] {
        if (!m_updating)
            SetPermission();
    };
    connect(cbFeld, &QComboBox::currentIndexChanged, this, changed);
    connect(cbOperation, &QComboBox::currentIndexChanged, this, changed);
    connect(cbLink, &QComboBox::currentIndexChanged, this, changed);
    connect(edWert1, &QLineEdit::textChanged, this, changed);
    connect(edWert2, &QLineEdit::textChanged, this, changed);
    // Placing the caret on a line loads its row for editing. The guard matters because
    // rewriteEditor resets the caret, which would otherwise overwrite the controls with another
    // row.
    connect(mmoFilter, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        if (m_updating)
            return;
        showRow(CurrentLine());
        SetPermission();
    });
    SetPermission();
}

void TfrmFilter::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    // An empty result from LocTxt selects the built-in text, so no caption is left blank.
    auto text = [this](int id, const char *fallback) {
        const QString t = LocTxt(id);
        return t.isEmpty() ? QString::fromUtf8(fallback) : t;
    };
    setWindowTitle(text(10001, "Filtermaske"));
    gbDefinition->setTitle(text(10000, " Filterdefinition "));
    lblFeld->setText(text(10002, "Feld:"));
    lblOperation->setText(text(10003, "Operation:"));
    lblWert1->setText(text(10004, "Wert 1:"));
    lblWert2->setText(text(10005, "Wert 2:"));
    lblLink->setText(text(10006, "Verknüpfung:"));
    gbFilter->setTitle(text(10007, " Filter (WHERE-Klausel) "));
    actAdd->setText(text(1012, "Filter hinzufügen"));
    actReplace->setText(text(1013, "Filter ersetzen"));
    actDelete->setText(text(1014, "löschen"));
    actExecute->setText(text(1015, "Ausführen"));
}

// Prefers the engine's own operations and takes the defaults when there is no connection, no
// metadata or an empty list. Either way the item data holds the operand count that operandCount
// reads. A row's OpIndex is a position in this list.
void TfrmFilter::fillOperations()
{
    cbOperation->clear();
    TStringList ops;
    if (FConn)
        if (Ref<IVNTConnectionMeta> meta = FConn->GetMeta())
            meta->GetSQLOperations(ops);
    if (ops.Count() == 0) {
        for (const auto &o : kDefaultOps)
            cbOperation->addItem(QString::fromUtf8(o.text), o.operands);
    } else {
        for (int i = 0; i < ops.Count(); ++i)
            cbOperation->addItem(QString::fromStdString(ops[i]), static_cast<int>(ops.Objects(i)));
    }
    // Qt selects the first item added to an empty combo box; this returns it to "nothing chosen".
    cbOperation->setCurrentIndex(-1);
}

void TfrmFilter::SetConn(const Ref<IVNTConnection> &conn)
{
    TfrmVLForm::SetConn(conn);
    cbFeld->clear();
    fillOperations();
    if (FConn && !m_table.empty())
        listColumns();
    // listColumns fills the combo box with the handlers muted, so the permissions are refreshed
    // here explicitly.
    SetPermission();
}

void TfrmFilter::SetTablename(const std::string &table)
{
    // The same table again leaves the column list and the current choice untouched.
    if (table == m_table)
        return;
    m_table = table;
    cbFeld->clear();
    if (FConn)
        listColumns();
}

// Appends to cbFeld, so callers clear it first. Missing metadata or a failed query leaves it
// empty, and then no row can be added.
void TfrmFilter::listColumns()
{
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : Ref<IVNTConnectionMeta>();
    if (!meta)
        return;
    TStringList names;
    TIntVector types;
    if (meta->ListDBFieldTypes(std::string(), m_table, names, types) != 0)
        return;
    std::vector<std::pair<QString, int>> cols;
    // Name and type are paired before sorting so that each type stays with its column; a type
    // missing from a shorter list counts as 0.
    for (int i = 0; i < names.Count(); ++i)
        cols.emplace_back(QString::fromStdString(names[i]), i < static_cast<int>(types.size()) ? types[i] : 0);
    std::sort(cols.begin(), cols.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // Adding the first item selects it, so the handlers stay muted until the selection is back at
    // -1.
    m_updating = true;
    for (const auto &[name, type] : cols)
        cbFeld->addItem(name, type);
    cbFeld->setCurrentIndex(-1);
    m_updating = false;
}

int TfrmFilter::operandCount() const
{
    return cbOperation->currentIndex() < 0 ? 0 : cbOperation->currentData().toInt();
}

// Relies on one text block per row. An empty editor still has one block, so this returns 1 without
// any rows; callers must compare it with the size of m_rows.
int TfrmFilter::CurrentLine() const { return mmoFilter->textCursor().blockNumber() + 1; }

void TfrmFilter::SetCurrentLine(int line)
{
    QTextCursor c(mmoFilter->document()->findBlockByNumber(std::max(line - 1, 0)));
    mmoFilter->setTextCursor(c);
}

// Checks only the values the operation uses: none for IS NULL, both for BETWEEN.
bool TfrmFilter::valuesFilled() const
{
    const int n = operandCount();
    return (n < 1 || !edWert1->text().isEmpty()) && (n < 2 || !edWert2->text().isEmpty());
}

// Has to run after every change to the rows, the caret or the controls.
void TfrmFilter::SetPermission()
{
    const int n = operandCount();
    const bool hasOp = cbOperation->currentIndex() >= 0;
    edWert1->setVisible(hasOp && n > 0);
    lblWert1->setVisible(hasOp && n > 0);
    edWert2->setVisible(hasOp && n > 1);
    lblWert2->setVisible(hasOp && n > 1);
    const bool hasLines = !m_rows.empty();
    cbLink->setVisible(hasLines);
    lblLink->setVisible(hasLines);
    const bool ready = cbFeld->currentIndex() >= 0 && hasOp && valuesFilled();
    const bool linked = cbLink->currentIndex() > 0;
    // The first row needs no link word, each further one does: with one row present, a complete
    // condition can be added only after AND or OR is chosen.
    actAdd->setEnabled(ready && (!hasLines || linked));
    const bool lineExists = CurrentLine() <= static_cast<int>(m_rows.size()) && hasLines;
    actDelete->setEnabled(lineExists);
    actReplace->setEnabled(lineExists && ready && (CurrentLine() == 1 || linked));
}

// A first row never takes the link shown in the combo box.
bool TfrmFilter::buildRow(bool first, TVNTFilterData &row, std::string &text) const
{
    row = TVNTFilterData();
    row.Table = m_table;
    if (!first)
        row.Link = cbLink->currentText().toStdString();
    row.Field = cbFeld->currentText().toStdString();
    row.FieldType = cbFeld->currentData().toInt();
    row.Operation = cbOperation->currentText().toStdString();
    row.OpIndex = cbOperation->currentIndex();
    row.Value1 = edWert1->text().toStdString();
    row.Value2 = edWert2->text().toStdString();
    // Starting with NotSupported sends the case without a connection to the fallback as well. The
    // variable does not hide the scope rc, because lookup before :: ignores variables. Any other
    // nonzero code makes the method return false, and callers then leave their rows alone.
    int rc = rc::NotSupported;
    if (FConn)
        rc = FConn->FilterLine(row, text);
    if (rc == rc::NotSupported) {
        std::string driver;
        if (FConn)
            FConn->GetConnectionID(driver);
        text = RenderFilterLine(row, driver == "MYSQL_DRIVER" ? TFilterDialect::MySql : TFilterDialect::Standard);
        return true;
    }
    return rc == 0;
}

// A row's text must not contain a line break, or editor lines and row indexes would drift apart.
// m_updating is a plain flag, not a counter: calling this inside another muted section would end
// that section early.
void TfrmFilter::rewriteEditor()
{
    m_updating = true;
    std::string all;
    for (std::size_t i = 0; i < m_texts.size(); ++i)
        all += (i ? "\n" : "") + m_texts[i];
    mmoFilter->setPlainText(QString::fromStdString(all));
    m_updating = false;
}

void TfrmFilter::actAddExecute()
{
    TVNTFilterData row;
    std::string text;
    if (!buildRow(m_rows.empty(), row, text))
        return;
    // Row and text are added together, only after rendering succeeded, to keep both lists the same
    // length.
    m_rows.push_back(row);
    m_texts.push_back(text);
    rewriteEditor();
    SetCurrentLine(static_cast<int>(m_rows.size()));
    cbFeld->setFocus();
    SetPermission();
}

void TfrmFilter::actReplaceExecute()
{
    const int line = CurrentLine();
    // The action's enabled state is not enough here: the method is public and can be called with
    // no row under the caret.
    if (line < 1 || line > static_cast<int>(m_rows.size()))
        return;
    TVNTFilterData row;
    std::string text;
    // A row the engine cannot render changes nothing: the old row stays.
    if (!buildRow(line == 1, row, text))
        return;
    m_rows[static_cast<std::size_t>(line - 1)] = row;
    m_texts[static_cast<std::size_t>(line - 1)] = text;
    rewriteEditor();
    SetCurrentLine(line);
    showRow(line);
    SetPermission();
}

void TfrmFilter::actDeleteExecute()
{
    const int line = CurrentLine();
    if (line < 1 || line > static_cast<int>(m_rows.size()))
        return;
    m_rows.erase(m_rows.begin() + (line - 1));
    m_texts.erase(m_texts.begin() + (line - 1));
    const int caret = std::max(line - 1, 1);
    if (!m_rows.empty() && caret == 1 && !m_rows[0].Link.empty()) {
        // The row that becomes first loses its link word.
        TVNTFilterData &first = m_rows[0];
        first.Link.clear();
        std::string text;
        int rc = rc::NotSupported;
        if (FConn)
            rc = FConn->FilterLine(first, text);
        // Unlike in buildRow, every failure falls back to the plain rendering, because this row is
        // already in the list and needs a text without its old link word.
        if (rc != 0) {
            std::string driver;
            if (FConn)
                FConn->GetConnectionID(driver);
            text = RenderFilterLine(first, driver == "MYSQL_DRIVER" ? TFilterDialect::MySql : TFilterDialect::Standard);
        }
        m_texts[0] = text;
    }
    rewriteEditor();
    SetCurrentLine(caret);
    showRow(caret);
    SetPermission();
}

// Sets the dialog result that CloseForm tests before it keeps the rows.
void TfrmFilter::actExecuteExecute() { done(QDialog::Accepted); }

// Leaves the controls as they are when the line has no row. Since the handlers are muted here,
// callers run SetPermission afterwards.
void TfrmFilter::showRow(int line)
{
    if (line < 1 || line > static_cast<int>(m_rows.size()))
        return;
    const TVNTFilterData row = m_rows[static_cast<std::size_t>(line - 1)]; // a copy: the controls never hold the row
    m_updating = true;
    // findText gives -1 for an unknown text; for the link that becomes the blank entry, while an
    // unknown column below simply stays unselected.
    cbLink->setCurrentIndex(std::max(cbLink->findText(QString::fromStdString(row.Link)), 0));
    cbFeld->setCurrentIndex(cbFeld->findText(QString::fromStdString(row.Field)));
    // The stored index may lie beyond a list that was refilled since; then no operation is
    // selected.
    cbOperation->setCurrentIndex(row.OpIndex < cbOperation->count() ? row.OpIndex : -1);
    edWert1->setText(QString::fromStdString(row.Value1));
    edWert2->setText(QString::fromStdString(row.Value2));
    m_updating = false;
}

// Pairs copies by index, so the result stays valid when the dialog later changes or drops its
// rows.
std::vector<std::pair<std::string, TVNTFilterData>> TfrmFilter::GetFilter() const
{
    std::vector<std::pair<std::string, TVNTFilterData>> out;
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        out.emplace_back(m_texts[i], m_rows[i]);
    return out;
}

void TfrmFilter::FormShow()
{
    TfrmVLForm::FormShow();
    SetPermission();
}

void TfrmFilter::CloseForm()
{
    // Closing without "Ausführen" drops the rows.
    if (result() != QDialog::Accepted) {
        // Both lists are emptied together, so GetFilter and LineCount agree that nothing was
        // chosen.
        m_rows.clear();
        m_texts.clear();
    }
    TfrmVLForm::CloseForm();
}

} // namespace vnt
