/*
 * Shows the server's variables in a grid that paints its own cells. SetConn passes the connection
 * to the base class and lets InitLanguage take the captions from the engine, which also sets the
 * number of columns. FormShow then has LoadData fill the rows, and values beyond that number of
 * columns are dropped, so the connection must be set before the form is shown. AlignComponents
 * finally shares out the viewport's width.
 */
#include "tools/VNTSysVariablen.h"

#include "core/interfaces/IVNTConnectionMeta.h"
#include "ui/VNTGrids.h"

#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vnt {

// With a "W" 7 pixels wide and a width of 100, 14 characters remain. The lower bound of 1 prevents
// a division by zero, and the bound of 0 matters because QString::left returns the whole text for
// a negative count.
QString CutToWidth(const QString &text, const QFontMetrics &metrics, int width)
{
    const int w = std::max(1, metrics.horizontalAdvance(QLatin1Char('W')));
    return text.left(std::max(0, width / w));
}

TfrmSysVariablen::TfrmSysVariablen(QWidget *parent) : TfrmVLForm(parent, QStringLiteral("frmSysVariablen"))
{
    HelpContext = 1100;
    resize(680, 480);
    auto *lay = new QVBoxLayout(pnlClient);
    lay->setContentsMargins(0, 0, 0, 0);
    sgVariables = new TVNTStringGrid(pnlClient);
    sgVariables->setObjectName(QStringLiteral("sgVariables"));
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    sgVariables->setFont(mono);
    sgVariables->verticalHeader()->setDefaultSectionSize(18);
    sgVariables->SetColCount(4);
    sgVariables->SetRowCount(2);
    sgVariables->SetFixedCols(1);
    sgVariables->SetFixedRows(1);
    sgVariables->SetOptions(0); // no editing
    sgVariables->SetColorize(true);
    sgVariables->setColumnWidth(0, 212);
    sgVariables->setColumnWidth(1, 137);
    sgVariables->setColumnWidth(2, 144);
    sgVariables->setColumnWidth(3, 149);
    // Column 0 bold; long values cut at the column's width in "W" characters, without an ellipsis.
    sgVariables->DefaultDrawing = false;
    sgVariables->OnDrawCell = [this](QPainter &p, int col, int row, const QRect &rect, TGridDrawState state) {
        QFont f = sgVariables->font();
        f.setBold(col == 0);
        p.setFont(f);
        // Row 0 holds the captions and never counts as the current row.
        const bool current = row == sgVariables->Row() && row > 0;
        const QPalette &pal = sgVariables->palette();
        // Rows alternate: odd ones silver, even ones the grid's colour; the current
        // row is highlighted, a selected cell in the hot-light colour.
        QColor back = row % 2 == 1 ? QColor(0xC0, 0xC0, 0xC0) : pal.color(QPalette::Base);
        QColor fore = pal.color(QPalette::Text);
        // This test comes first, so captions and the first column keep their own background even
        // in the current row; the arrow drawn below marks that row instead.
        if (row == 0 || col == 0) {
            back = sgVariables->CellBackground(col, row);
        } else if (current || (state & gdSelected)) {
            back = (state & gdSelected) ? pal.color(QPalette::Link) : pal.color(QPalette::Highlight);
            fore = pal.color(QPalette::HighlightedText);
        }
        p.fillRect(rect, back);
        QRect area = rect.adjusted(2, 2, -2, 0);
        if (col == 0 && current && !sgVariables->GetCells(col, row).isEmpty()) {
            p.setPen(fore);
            p.drawText(QRect(rect.right() - 17, rect.top() + 2, 16, rect.height() - 2), QStringLiteral("▶"));
            // Text is cut to this narrower area, which ends left of the arrow's box, so a long
            // name cannot run into the arrow.
            area.setRight(area.right() - 19);
        }
        p.setPen(fore);
        p.drawText(area, Qt::AlignLeft | Qt::AlignTop,
                   CutToWidth(sgVariables->GetCells(col, row), QFontMetrics(f), area.width()));
    };
    lay->addWidget(sgVariables);
    actUebernehmen = NewAction(QStringLiteral("actUebernehmen"), QStringLiteral("Formular"), QString());
    btnUebernehmen = AddBottomButton(actUebernehmen, QStringLiteral("btnUebernehmen"));
    actUebernehmen->setEnabled(false);
    btnUebernehmen->setEnabled(false);
}

void TfrmSysVariablen::SetConn(const Ref<IVNTConnection> &conn)
{
    TfrmVLForm::SetConn(conn);
    InitLanguage();
}

void TfrmSysVariablen::InitLanguage()
{
    TfrmVLForm::InitLanguage();
    setWindowTitle(LocTxt(25000));
    actUebernehmen->setText(LocTxt(1017));
    btnUebernehmen->setText(actUebernehmen->text());
    TStringList captions;
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    // Without captions from the engine the grid falls back to two columns, and the caption cells
    // are left as they are.
    if (!meta || meta->GetSysVarCols(captions) != 0 || captions.Count() == 0) {
        sgVariables->SetColCount(2);
        return;
    }
    sgVariables->SetColCount(captions.Count());
    for (int i = 0; i < captions.Count(); ++i)
        sgVariables->SetCells(i, 0, QString::fromStdString(captions[i]));
}

void TfrmSysVariablen::LoadData()
{
    Ref<IVNTConnectionMeta> meta = FConn ? FConn->GetMeta() : nullptr;
    if (!meta)
        return;
    TData rows;
    // A failure is only reported in the message pane; the grid is still sized below, from whatever
    // rows arrived.
    if (meta->ReadDBSysVars("", rows) != 0) {
        std::string err;
        FConn->GetErrorText(err);
        AddMessage(QString::fromStdString(err));
    }
    // Row 0 of the result names its columns: the grid's row 0 holds the captions.
    sgVariables->SetRowCount(std::max<int>(2, int(rows.size())));
    // Result and grid both keep their captions in row 0, so result row r goes to grid row r.
    for (std::size_t r = 1; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size() && int(c) < sgVariables->ColCount(); ++c)
            sgVariables->SetCells(int(c), int(r), QString::fromStdString(rows[r][c]));
}

void TfrmSysVariablen::FormShow()
{
    LoadData();
    actUebernehmen->setEnabled(false);
    TfrmVLForm::FormShow();
    // Comes after loading and the base class's show because it measures the viewport.
    AlignComponents();
}

void TfrmSysVariablen::AlignComponents()
{
    if (!sgVariables)
        return;
    const int count = sgVariables->ColCount();
    const int total = sgVariables->viewport()->width();
    const int w0 = sgVariables->columnWidth(0);
    int used = w0;
    // The share is a third of what column 0 leaves, whatever the column count, and the last column
    // takes the remainder. With 680 pixels and a first column of 212, a share is 156: four columns
    // give 156 to each of the others, three give 156 and 312. The last one never gets less than
    // 20.
    for (int c = 1; c < count - 1; ++c) {
        sgVariables->setColumnWidth(c, (total - w0) / 3);
        used += (total - w0) / 3;
    }
    if (count > 1)
        sgVariables->setColumnWidth(count - 1, std::max(20, total - used));
}

void TfrmSysVariablen::CloseForm() { reject(); }

} // namespace vnt
