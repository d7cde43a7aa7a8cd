/*
 * Lets the user narrow a routine to a range of lines and a choice of variables, and hands both
 * back as byte offsets and tags. The caller passes the text to SetSP and the variables to SetVars,
 * runs the dialog, then reads SelVarList, GetStartPos and GetEndPos. The range lives in the two
 * read-only line fields: SelectionChanged writes them from the editor, and the offsets are
 * computed from them on request. Each variable's tag travels in its list item, so it survives the
 * move between the two lists.
 */
#include "ui/LimitDebug.h"

#include "core/VNTTextLines.h"

#include "ui/VNTSqlLexer.h"

#include <Qsci/qsciscintilla.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace vnt {

namespace {
constexpr int kTagRole = Qt::UserRole + 1;

QListWidgetItem *newItem(const QString &text, std::intptr_t tag)
{
    auto *it = new QListWidgetItem(text);
    it->setData(kTagRole, QVariant::fromValue<qlonglong>(tag));
    return it;
}
} // namespace

TfrmLimitDebug::TfrmLimitDebug(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmLimitDebug"))
{
    resize(803, 643);
    auto *grid = new QGridLayout(pnlClient);
    gbInfo = new QGroupBox(pnlClient);
    gbInfo->setFixedHeight(84);
    auto *gl = new QVBoxLayout(gbInfo);
    lblInfo = new QLabel(gbInfo);
    lblInfo->setWordWrap(true);
    gl->addWidget(lblInfo);
    grid->addWidget(gbInfo, 0, 0, 1, 5);

    lblVars = new QLabel(pnlClient);
    lblReadOnly = new QLabel(pnlClient);
    lblSelVars = new QLabel(pnlClient);
    grid->addWidget(lblVars, 1, 0);
    grid->addWidget(lblReadOnly, 1, 2);
    grid->addWidget(lblSelVars, 1, 3, 1, 2, Qt::AlignRight);

    lbVars = new QListWidget(pnlClient);
    lbVars->setObjectName("lbVars");
    lbVars->setSelectionMode(QAbstractItemView::MultiSelection);
    lbVars->setMinimumHeight(181);
    clbSelVars = new QListWidget(pnlClient);
    clbSelVars->setObjectName("clbSelVars");
    clbSelVars->setSelectionMode(QAbstractItemView::ExtendedSelection);
    clbSelVars->setMinimumHeight(181);

    actAdd = NewAction("actAdd", "Bearbeiten", ">>");
    actDel = NewAction("actDel", "Bearbeiten", "<<");
    actUebernehmen = NewAction("actUebernehmen", "Formular", QString());
    actAdd->setEnabled(false);
    actDel->setEnabled(false);
    auto *buttons = new QVBoxLayout;
    btnAdd = new QPushButton(pnlClient);
    btnDel = new QPushButton(pnlClient);
    for (const auto &pair : {std::pair{btnAdd, actAdd}, std::pair{btnDel, actDel}}) {
        // plain variables: clang 14 cannot capture structured bindings in a lambda
        QPushButton *b = pair.first;
        QAction *a = pair.second;
        b->setFixedSize(75, 25);
        b->setText(a->text());
        QObject::connect(b, &QPushButton::clicked, a, &QAction::trigger);
        // The button follows its action only in the enabled state; the caption was copied once
        // above. The call after this one sets the state that no changed signal has reported yet.
        QObject::connect(a, &QAction::changed, b, [b, a] { b->setEnabled(a->isEnabled()); });
        b->setEnabled(a->isEnabled());
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    grid->addWidget(lbVars, 2, 0, 1, 1);
    grid->addLayout(buttons, 2, 1);
    grid->addWidget(clbSelVars, 2, 2, 1, 3);

    lblTextInfo = new QLabel(pnlClient);
    lblStartLine = new QLabel(pnlClient);
    lblEndLine = new QLabel(pnlClient);
    lblLineCount = new QLabel(pnlClient);
    edtStartLine = new QLineEdit(pnlClient);
    edtEndLine = new QLineEdit(pnlClient);
    lblTotal = new QLabel(pnlClient);
    edtStartLine->setReadOnly(true);
    edtEndLine->setReadOnly(true);
    edtStartLine->setFixedWidth(73);
    edtEndLine->setFixedWidth(73);
    grid->addWidget(lblTextInfo, 3, 0);
    auto *lines = new QGridLayout;
    lines->addWidget(lblStartLine, 0, 0);
    lines->addWidget(edtStartLine, 1, 0);
    lines->addWidget(lblEndLine, 0, 1);
    lines->addWidget(edtEndLine, 1, 1);
    lines->addWidget(lblLineCount, 0, 2);
    lines->addWidget(lblTotal, 1, 2);
    grid->addLayout(lines, 3, 1, 2, 4);

    smmoSql = new QsciScintilla(pnlClient);
    smmoSql->setObjectName("smmoSql");
    smmoSql->setReadOnly(true);
    smmoSql->setCaretWidth(0);
    ssqls = new TVNTSqlLexer(smmoSql);
    smmoSql->setLexer(ssqls);
    grid->addWidget(smmoSql, 5, 0, 1, 5);
    grid->setRowStretch(5, 1);

    btnUebernehmen = AddBottomButton(actUebernehmen, "btnUebernehmen");

    QObject::connect(lbVars, &QListWidget::itemSelectionChanged, this, [this] { updateEnabling(); });
    QObject::connect(clbSelVars, &QListWidget::itemSelectionChanged, this, [this] { updateEnabling(); });
    QObject::connect(actAdd, &QAction::triggered, this, [this] { actAddExecute(); });
    QObject::connect(actDel, &QAction::triggered, this, [this] { actDelExecute(); });
    // SelVarList must be filled before accept ends the dialog, because the caller reads it
    // afterwards.
    QObject::connect(actUebernehmen, &QAction::triggered, this, [this] {
        actUebernehmenExecute();
        accept();
    });
    QObject::connect(smmoSql, &QsciScintilla::selectionChanged, this, [this] { SelectionChanged(); });
    QObject::connect(smmoSql, &QsciScintilla::cursorPositionChanged, this, [this] { SelectionChanged(); });
}

void TfrmLimitDebug::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    setWindowTitle(LocTxt(36000));
    gbInfo->setTitle(" Info ");
    lblInfo->setText(LocTxt(35028));
    lblVars->setText(LocTxt(36001));
    lblReadOnly->setText(LocTxt(36002));
    lblSelVars->setText(LocTxt(36003));
    lblTextInfo->setText(LocTxt(36004));
    lblStartLine->setText(LocTxt(36005));
    lblEndLine->setText(LocTxt(36006));
    lblLineCount->setText(LocTxt(36007));
    actUebernehmen->setText(LocTxt(1017));
}

void TfrmLimitDebug::SetSP(const std::string &text)
{
    // The offsets are counted in this byte copy, not in the editor's text, so they fit the
    // engine's own string even with multi-byte characters.
    m_sql = text;
    smmoSql->setText(QString::fromStdString(text));
    SelectionChanged();
    // Set last, because SelectionChanged has just written the size of the selection here; this
    // replaces it with the line count of the whole text.
    lblTotal->setText(QString::number(std::max(1, smmoSql->lines())));
}

void TfrmLimitDebug::SetVars(const TStringList &list)
{
    m_vars = &list;
    lbVars->clear();
    for (int i = 0; i < list.Count(); ++i)
        lbVars->addItem(newItem(QString::fromStdString(list[i]), list.Objects(i)));
}

void TfrmLimitDebug::FormShow()
{
    TfrmVLForm::FormShow();
    ApplyEditorOptions(smmoSql, EditorLook());
    // sqlStandard serves as the mark that the dialect is not set yet, so this part is passed over
    // on a later show once another dialect is in place.
    if (ssqls->Dialect() == TSqlDialect::sqlStandard) {
        mmoMessage->hide();
        spClient->handle(1)->hide();
        ssqls->SetDialect(TVNTSqlLexer::DialectOf(FConn.get(), FServerVersion));
        ApplyHighlighting(ssqls, EditorLook());
    }
    // The range starts as the whole routine.
    smmoSql->selectAll(true);
    // Called directly so that the fields are right even when selectAll changes nothing and no
    // signal comes, as with an empty text.
    SelectionChanged();
}

void TfrmLimitDebug::SelectionChanged()
{
    int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
    smmoSql->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
    // QScintilla reports -1 when nothing is selected; the line of the cursor is then the whole
    // range, with a total of 1.
    if (lineFrom < 0) {
        smmoSql->getCursorPosition(&lineFrom, &indexFrom);
        lineTo = lineFrom;
    }
    edtStartLine->setText(QString::number(lineFrom + 1));
    edtEndLine->setText(QString::number(lineTo + 1));
    lblTotal->setText(QString::number(lineTo - lineFrom + 1));
}

int TfrmLimitDebug::LineOffset(const std::string &text, int line)
{
    // Line starts from the text itself, counted as the editor counts lines.
    const std::vector<int> starts = LineStarts(text);
    int index = std::clamp(line, 1, static_cast<int>(starts.size())) - 1;
    return starts[index];
}

int TfrmLimitDebug::lineFromEdit(const QLineEdit *edit) const
{
    bool ok = false;
    int line = edit->text().toInt(&ok);
    return ok ? line : 1;
}

int TfrmLimitDebug::GetStartPos() const
{
    return LineOffset(m_sql, lineFromEdit(edtStartLine));
}

int TfrmLimitDebug::GetEndPos() const
{
    return LineOffset(m_sql, lineFromEdit(edtEndLine));
}

void TfrmLimitDebug::updateEnabling()
{
    actAdd->setEnabled(!lbVars->selectedItems().isEmpty());
    actDel->setEnabled(!clbSelVars->selectedItems().isEmpty());
}

void TfrmLimitDebug::actAddExecute()
{
    // Runs from the end because takeItem moves the later rows up. The chosen entries are therefore
    // appended in reverse: taking A and C out of A, B, C adds C, then A.
    for (int i = lbVars->count() - 1; i >= 0; --i) {
        QListWidgetItem *it = lbVars->item(i);
        if (!it->isSelected())
            continue;
        auto *sel = newItem(it->text(), it->data(kTagRole).toLongLong());
        sel->setFlags(sel->flags() | Qt::ItemIsUserCheckable);
        sel->setCheckState(Qt::Unchecked);
        clbSelVars->addItem(sel);
        delete lbVars->takeItem(i);
    }
    updateEnabling();
}

void TfrmLimitDebug::actDelExecute()
{
    for (int i = clbSelVars->count() - 1; i >= 0; --i)
        if (clbSelVars->item(i)->isSelected())
            delete clbSelVars->takeItem(i);
    // The list is rebuilt from the caller's variables instead of being appended to, which puts the
    // returned ones back in their original places. Whether a variable is still chosen is decided
    // by its text.
    lbVars->clear();
    if (m_vars) {
        for (int i = 0; i < m_vars->Count(); ++i) {
            QString text = QString::fromStdString((*m_vars)[i]);
            bool chosen = false;
            for (int j = 0; j < clbSelVars->count() && !chosen; ++j)
                chosen = clbSelVars->item(j)->text() == text;
            if (!chosen)
                lbVars->addItem(newItem(text, m_vars->Objects(i)));
        }
    }
    updateEnabling();
}

void TfrmLimitDebug::actUebernehmenExecute()
{
    SelVarList.Clear();
    if (clbSelVars->count() > 0) {
        for (int i = 0; i < clbSelVars->count(); ++i) {
            auto *it = clbSelVars->item(i);
            std::intptr_t tag = it->data(kTagRole).toLongLong();
            // The sign carries the tick: tag 7 becomes -7 when ticked. This is why a tag may not
            // be 0.
            if (it->checkState() == Qt::Checked)
                tag = -tag;
            SelVarList.Add(it->text().toStdString(), tag);
        }
    } else {
        // With nothing chosen, every variable left in lbVars is taken with its plain tag, so an
        // empty choice means all variables rather than none.
        for (int i = 0; i < lbVars->count(); ++i)
            SelVarList.Add(lbVars->item(i)->text().toStdString(), lbVars->item(i)->data(kTagRole).toLongLong());
    }
}

void TfrmLimitDebug::CloseForm()
{
    // Beenden and closing the window answer "cancel".
    reject();
}

} // namespace vnt
