#pragma once
// One result tab of an editor frame: its page and grid, the statement whose rows
// it shows, where they can be written (as the session that read them described
// it) and the run they belong to. Its edits go through its one controller.
#include "workbench/VNTGridEditController.h"
#include "workbench/VNTGridWriter.h"

#include <memory>
#include <string>

class QWidget;

namespace vnt {

class TfraSql;
class TVNTResultGrid;

class TResultTab {
public:
    // The page and grid are the frame's widgets (Qt owns them); `index` from 0.
    TResultTab(TfraSql &frame, int index, QWidget *page, TVNTResultGrid *grid);
    TResultTab(const TResultTab &) = delete;
    TResultTab &operator=(const TResultTab &) = delete;

    int Index() const { return m_index; }
    QWidget *Page() const { return m_page; }
    TVNTResultGrid *Grid() const { return m_grid; }
    TGridEditController &Edits() { return m_edits; }
    const TGridEditController &Edits() const { return m_edits; }

    // A new result begins in the tab: read-only until the editing rules decide,
    // and answers for the rows before are dropped.
    void BeginResult(const std::string &statement, const std::string &database);

    std::string Statement;
    TGridSource Source;    // Table empty: read-only
    int Gen = 0;           // the SQL thread whose session read the rows
    int Run = 0;           // counts the tab's results: an answer for an earlier one is dropped
    bool InUpdate = false; // the grid is between BeginUpdate and EndUpdate

private:
    int m_index;
    QWidget *m_page;
    TVNTResultGrid *m_grid;
    TGridEditController m_edits;
};

} // namespace vnt
