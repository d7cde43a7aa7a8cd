#include "workbench/VNTResultTab.h"

#include "workbench/VNTResultGrid.h"

namespace vnt {

TResultTab::TResultTab(TfraSql &frame, int index, QWidget *page, TVNTResultGrid *grid)
    : m_index(index), m_page(page), m_grid(grid), m_edits(frame, *this)
{
}

void TResultTab::BeginResult(const std::string &statement, const std::string &database)
{
    Statement = statement;
    // Editing of result rows is decided by the grid-editing rules; until then read-only.
    m_grid->SetReadOnly(true);
    Source = TGridSource();
    Source.Database = database;
    m_edits.Reset();
    ++Run;
    m_grid->Model()->SetColumnReadOnly(-1, false);
    m_grid->BeginUpdate();
    InUpdate = true;
}

} // namespace vnt
