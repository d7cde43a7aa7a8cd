/*
 * Gathers the inputs of an extent estimate from three tree nodes (table, columns, indexes) and
 * from what the user types, and shows the first and next extent. SetTabNode and SetFieldNode lead
 * to FillGrids, which asks the connection's meta object for per-column estimates that the user may
 * then change. actCalculateExecute turns grids, fields and node records into one TExtentInput for
 * CalcExtents and writes the result to sgCalc. That grid is the only store of the result:
 * actAcceptExecute reads it back from there and passes it to OnAccept. The node pointers are
 * borrowed, so the tree has to outlive their use here.
 */
#include "tools/VNTCalcExtents.h"

#include "core/VNTNodeInfo.h"
#include "core/VNTQtText.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "tools/VNTExtentCalc.h"
#include "ui/Info.h"
#include "ui/VNTFormatSettings.h"
#include "ui/VNTGrids.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vnt {

namespace {

// The pointer is borrowed from the node's info, which keeps the record alive; callers must not
// hold it longer than the node. Null when the node has no info or the info has no record.
IVNTDetailData *RecordOf(TVNTTreeNode *node)
{
    TCustomNodeInfo *info = GetNodeInfo(node);
    return info ? info->Data.get() : nullptr;
}

// Row 0 is the fixed heading row, so data starts at row 1; no column is fixed.
TVNTStringGrid *MakeGrid(QWidget *parent, const char *name, int cols, int rows)
{
    auto *g = new TVNTStringGrid(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->SetColCount(cols);
    g->SetRowCount(rows);
    g->SetFixedCols(0);
    g->SetFixedRows(1);
    return g;
}

} // namespace

TfrmCalcExtents::TfrmCalcExtents(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmCalcExtents"))
{
    HelpContext = 2300;
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::Tool, true);
    resize(520, 520);
    auto *lay = new QVBoxLayout(pnlClient);
    lay->setContentsMargins(4, 4, 4, 4);
    gbParameter = new QGroupBox(pnlClient);
    auto *grid = new QGridLayout(gbParameter);
    lblRowCount = new QLabel(gbParameter);
    edtRowCount = new QLineEdit(gbParameter);
    edtRowCount->setObjectName(QStringLiteral("edtRowCount"));
    lblGrow = new QLabel(gbParameter);
    edtGrow = new QLineEdit(gbParameter);
    edtGrow->setObjectName(QStringLiteral("edtGrow"));
    cbxMitIndex = new QCheckBox(gbParameter);
    cbxMitIndex->setObjectName(QStringLiteral("cbxMitIndex"));
    grid->addWidget(lblRowCount, 0, 0);
    grid->addWidget(edtRowCount, 0, 1);
    grid->addWidget(lblGrow, 1, 0);
    grid->addWidget(edtGrow, 1, 1);
    grid->addWidget(cbxMitIndex, 2, 0, 1, 2);
    lay->addWidget(gbParameter);
    lblBlobs = new QLabel(pnlClient);
    lblBlobs->setWordWrap(true);
    sgBlobs = MakeGrid(pnlClient, "sgBlobs", 3, 2);
    lblVarchar = new QLabel(pnlClient);
    lblVarchar->setWordWrap(true);
    sgVarchar = MakeGrid(pnlClient, "sgVarchar", 3, 2);
    sgCalc = MakeGrid(pnlClient, "sgCalc", 2, 2);
    sgCalc->setMaximumHeight(64);
    for (QWidget *w : std::initializer_list<QWidget *>{lblBlobs, sgBlobs, lblVarchar, sgVarchar, sgCalc})
        lay->addWidget(w);
    for (TVNTStringGrid *g : {sgBlobs, sgVarchar, sgCalc}) {
        g->setColumnWidth(0, 150);
        g->setColumnWidth(1, 120);
    }

    actCalculate = NewAction(QStringLiteral("actCalculate"), QStringLiteral("Formular"), QString());
    actAccept = NewAction(QStringLiteral("actAccept"), QStringLiteral("Formular"), QString());
    AddBottomButton(actCalculate, QStringLiteral("btnCalculate"));
    AddBottomButton(actAccept, QStringLiteral("btnAccept"));
    connect(actCalculate, &QAction::triggered, this, [this] { actCalculateExecute(); });
    connect(actAccept, &QAction::triggered, this, [this] { actAcceptExecute(); });
    // There is no result to hand over yet; a successful calculation or FormShow with a filled
    // result row enables it.
    actAccept->setEnabled(false);
    for (TVNTStringGrid *g : {sgBlobs, sgVarchar}) {
        connect(g->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this, g](const QModelIndex &cur, const QModelIndex &prev) {
                    // Editing is switched off on every change of the current cell and granted
                    // again by CellChanged, so the right to edit one cell never carries over to
                    // the next.
                    g->SetOptions(g->Options() & ~(goEditing | goAlwaysShowEditor));
                    g->viewport()->update();
                    if (cur.isValid() && cur != prev) {
                        const int c = cur.column(), r = cur.row();
                        // Queued so that the editor is opened only after the view has finished
                        // moving its current cell. Column and row are copied because the model
                        // indexes may no longer be valid by then.
                        QMetaObject::invokeMethod(this, [this, g, c, r] { CellChanged(g, c, r); },
                                                  Qt::QueuedConnection);
                    }
                });
    }
    ResetGrid(sgBlobs);
    ResetGrid(sgVarchar);
}

// Second half of a cell change: the selection handler has already taken the edit options away, and
// they come back here only for a cell that may be edited. Row 0 is the heading, and a nameless row
// is the blank one ResetGrid leaves.
void TfrmCalcExtents::CellChanged(TVNTStringGrid *grid, int col, int row)
{
    // Only the value of a named row is edited.
    if (col == gcValue && row >= 1 && !grid->GetCells(gcName, row).isEmpty())
        grid->SetOptions(grid->Options() | goEditing | goAlwaysShowEditor);
    grid->viewport()->update();
}

void TfrmCalcExtents::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    setWindowTitle(LocTxt(32000));
    actAccept->setText(LocTxt(1017));
    actCalculate->setText(LocTxt(1024));
    gbParameter->setTitle(LocTxt(32001));
    lblRowCount->setText(LocTxt(32002));
    lblGrow->setText(LocTxt(32003));
    lblBlobs->setText(LocTxt(32004));
    lblVarchar->setText(LocTxt(32005));
    cbxMitIndex->setText(LocTxt(32007));
    for (TVNTStringGrid *g : {sgBlobs, sgVarchar}) {
        g->SetCells(gcName, 0, LocTxt(32008));
        g->SetCells(gcType, 0, LocTxt(32009));
        g->SetCells(gcValue, 0, LocTxt(1705));
    }
    sgCalc->SetCells(0, 0, LocTxt(32010));
    sgCalc->SetCells(1, 0, LocTxt(32011));
}

// Leaves the heading and one blank row. AddRow depends on that blank row: it recognises it by its
// empty name and fills it before it adds more.
void TfrmCalcExtents::ResetGrid(TVNTStringGrid *grid)
{
    grid->SetRowCount(2);
    for (int c = 0; c < grid->ColCount(); ++c)
        grid->SetCells(c, 1, QString());
}

// After ResetGrid the row count is 2 and row 1 is blank, so the first entry goes to row 1. For the
// second entry row 1 has a name, the count grows to 3 and the entry goes to row 2.
void TfrmCalcExtents::AddRow(TVNTStringGrid *grid, const std::string &name, const std::string &type, int value)
{
    // The first column fills the empty row.
    int row = grid->RowCount() - 1;
    if (!grid->GetCells(gcName, row).isEmpty()) {
        grid->SetRowCount(grid->RowCount() + 1);
        ++row;
    }
    grid->SetCells(gcName, row, Q(name));
    grid->SetCells(gcType, row, Q(type));
    grid->SetCells(gcValue, row, QString::number(value));
}

// Without a connection or meta object the row count starts at 0. The grids need both nodes, so
// whichever of SetTabNode and SetFieldNode comes second does the filling; a new table node alone
// refills them from the columns known so far.
void TfrmCalcExtents::SetTabNode(TVNTTreeNode *node)
{
    m_table = node;
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    edtRowCount->setText(QString::number(meta ? meta->TabRowCount(RecordOf(node)) : 0));
    edtGrow->setText(QStringLiteral("10"));
    if (m_columns)
        FillGrids();
}

void TfrmCalcExtents::SetFieldNode(TVNTTreeNode *node)
{
    m_columns = node;
    FillGrids();
}

void TfrmCalcExtents::FillGrids()
{
    // Emptied before the checks, so a missing node or connection leaves blank grids and not the
    // estimates of the table before.
    ResetGrid(sgBlobs);
    ResetGrid(sgVarchar);
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    if (!m_table || !m_columns || !meta)
        return;
    InfoShow(this, LocTxt(32006));
    // The callback runs on the engine's watcher thread and has nothing to do there.
    FConn->BreakCallBack(500, 0, [](std::intptr_t) {});
    // Keeps FormCloseQuery from closing the window while the loop still uses its grids and nodes.
    // It has to be reset on the way out by exception as well, or the window could no longer be
    // closed.
    m_analysing = true;
    IVNTDetailData *table = RecordOf(m_table);
    const int n = m_columns->ChildCount();
    try {
        for (int i = 0; i < n; ++i) {
            // Percent done, counting the current column: three columns give 33, 66 and 100. With
            // no columns the body is not entered, so there is no division by zero.
            InfoAktPos(static_cast<unsigned char>((i + 1) * 100 / n));
            IVNTDetailData *column = RecordOf(m_columns->Child(i));
            if (!column)
                continue;
            TColInfo info;
            // A return of 0 means the estimate was delivered in info. The fill factor is asked for
            // only when there is no blob size, so a column lands in one grid at most, and one with
            // neither is left out.
            if (meta->MaxBlobSize(table, column, info) == 0)
                AddRow(sgBlobs, info.Name, info.Type, info.Size);
            else if (meta->MaxVCharSize(table, column, info) == 0)
                AddRow(sgVarchar, info.Name, info.Type, info.Size);
        }
    } catch (...) {
        // The same three steps as after the loop: the flag, the break callback and the progress
        // display must be undone before the error travels on.
        m_analysing = false;
        FConn->BreakCallBack(-1, 0, nullptr);
        InfoClose();
        throw;
    }
    m_analysing = false;
    FConn->BreakCallBack(-1, 0, nullptr);
    InfoClose();
}

void TfrmCalcExtents::actCalculateExecute()
{
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    if (!meta || !m_columns)
        return;
    TExtentInput in;
    in.PageSize = meta->PageSize();
    // Runs parallel to in.Columns: records[c] belongs to in.Columns[c]. Nodes without a record are
    // skipped in both, so a position here may differ from the position in the tree.
    std::vector<IVNTDetailData *> records;
    for (int i = 0; i < m_columns->ChildCount(); ++i) {
        TCustomNodeInfo *info = GetNodeInfo(m_columns->Child(i));
        if (!info || !info->Data)
            continue;
        in.Columns.push_back({info->Caption(), info->Data->GetStorageSize(), 0});
        records.push_back(info->Data.get());
    }
    auto rows = [](TVNTStringGrid *g, std::vector<TExtentEstimate> &out) {
        // Starts at 1 to leave out the heading. Values go over as the typed text; CalcExtents
        // reports through its result when one is no usable number.
        for (int r = 1; r < g->RowCount(); ++r)
            out.push_back({g->GetCells(gcName, r).toStdString(), g->GetCells(gcType, r).toStdString(),
                           g->GetCells(gcValue, r).toStdString()});
    };
    rows(sgBlobs, in.Blobs);
    rows(sgVarchar, in.VarChars);
    // Numbers as the user's locale writes them ("1.000.000" in German).
    in.Format.DecimalSeparator = QString(FormatSettings().DecimalSeparator).toStdString();
    in.Format.ThousandSeparator = QString(FormatSettings().ThousandSeparator).toStdString();
    in.Rows = edtRowCount->text().toStdString();
    in.Growth = edtGrow->text().toStdString();
    in.WithIndex = cbxMitIndex->isChecked();
    IVNTDetailData *table = RecordOf(m_table);
    // Only indexes with the same PartNum as the table are counted into its extents. A table
    // without a record compares as an empty text.
    const std::string part = table ? table->GetValueByName("PartNum") : std::string();
    for (int i = 0; m_indexes && i < m_indexes->ChildCount(); ++i) {
        IVNTDetailData *index = RecordOf(m_indexes->Child(i));
        if (!index || index->GetValueByName("PartNum") != part)
            continue;
        // Positions in in.Columns of the columns this index covers, in the order of its entries:
        // entries for the third and the first column give {2, 0}. They are matched by record
        // address, so the entries must point to the very records held by the column nodes; an
        // entry that matches none adds nothing.
        std::vector<int> at;
        for (int e = 0; e < index->GetChildCount(); ++e)
            if (Ref<IVNTDetailData> entry = index->GetChilds(e))
                for (std::size_t c = 0; c < records.size(); ++c)
                    if (entry->GetDependingOn().get() == records[c])
                        at.push_back(static_cast<int>(c));
        in.Indexes.push_back(at);
    }
    const TExtentResult r = CalcExtents(in);
    // Done before the result is checked, so the column records receive their sizes even when the
    // estimate is refused.
    for (std::size_t c = 0; c < records.size(); ++c)
        records[c]->SetOptStorageSize(in.Columns[c].OptionalSize);
    // The old result is wiped and accepting is disabled, so figures of an earlier calculation
    // cannot be handed over for inputs that were refused. A refusal without a text stays silent.
    if (!r.Valid) {
        sgCalc->SetCells(0, 1, QString());
        sgCalc->SetCells(1, 1, QString());
        actAccept->setEnabled(false);
        if (const QString why = RefusalText(r); !why.isEmpty())
            ShowMessage(why, TMsgDlgType::mtError, mbOK, mbOK);
        return;
    }
    sgCalc->SetCells(0, 1, QString::number(r.First));
    sgCalc->SetCells(1, 1, QString::number(r.Next));
    actAccept->setEnabled(true);
}

// The texts carry a %s that is replaced by the name of the offending field, except for TooLarge,
// which concerns no single field. None and NoRoom give an empty text, and the caller then shows no
// message.
QString TfrmCalcExtents::RefusalText(const TExtentResult &r) const
{
    const QString field = Q(r.Field);
    switch (r.Error) {
    case TExtentError::None:
    case TExtentError::NoRoom: return {};
    case TExtentError::NotANumber: return LocTxt(61700).replace(QStringLiteral("%s"), field);
    case TExtentError::Negative: return LocTxt(61701).replace(QStringLiteral("%s"), field);
    case TExtentError::NotWhole: return LocTxt(61702).replace(QStringLiteral("%s"), field);
    case TExtentError::OutOfRange: return LocTxt(61703).replace(QStringLiteral("%s"), field);
    case TExtentError::TooLarge: return LocTxt(61704);
    }
    // Reached only by a value outside the listed ones; the switch has no default.
    return {};
}

// The cells hold plain digits written by QString::number, which toLongLong reads back whatever the
// user's locale. Blank cells fail to convert, so nothing is passed on without a result.
void TfrmCalcExtents::actAcceptExecute()
{
    bool okFirst = false, okNext = false;
    const qlonglong first = sgCalc->GetCells(0, 1).toLongLong(&okFirst);
    const qlonglong next = sgCalc->GetCells(1, 1).toLongLong(&okNext);
    if (okFirst && okNext && OnAccept)
        OnAccept(first, next);
}

// A result left from an earlier showing can still be accepted, while the index box is checked
// again each time.
void TfrmCalcExtents::FormShow()
{
    actAccept->setEnabled(!sgCalc->GetCells(0, 1).isEmpty());
    cbxMitIndex->setChecked(true);
    TfrmVLForm::FormShow();
}

bool TfrmCalcExtents::FormCloseQuery()
{
    return !m_analysing && TfrmVLForm::FormCloseQuery();
}

// The owner is told before the base class takes the form down, so it can drop its pointer while
// the object still exists.
void TfrmCalcExtents::FormDestroy()
{
    if (OnDestroyed)
        OnDestroyed();
    TfrmVLForm::FormDestroy();
}

} // namespace vnt
