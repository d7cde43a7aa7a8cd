#pragma once
// The edits of one result tab: a changed, new or deleted row goes to the SQL
// thread's session that read the rows (asked first when that session is gone),
// and what the server made of it comes back into the grid; a row whose write
// failed is still found by the values it was read with.
#include "workbench/VNTGridWriter.h"

#include <map>
#include <memory>

namespace vnt {

class TfraSql;
class TResultTab;
class TRowData;
struct TGridEditContext;
struct TSqlSessionRecord;

class TGridEditController {
public:
    TGridEditController(TfraSql &frame, TResultTab &tab) : m_frame(frame), m_tab(tab) {}

    // Wires the grid's edit events to this controller.
    void Attach();
    // A new result: nothing is written or unwritten any more.
    void Reset();
    // The thread the writes went to is gone: they are not answered, and the tab
    // takes edits again.
    void Discard();
    // Row writes sent and not yet answered.
    bool Writing() const { return m_writing > 0; }

    // A row left after an edit: an INSERT for a new row, else an UPDATE.
    void RowChanged(const TRowData &before, const TRowData &now);
    // The user deletes a row: true when it may go at once (a new row).
    bool BeforeDelete(const TRowData &row);
    // Appends a new row and puts the caret into it.
    void AddRow();
    // The key and generated columns a first write read on the session of the rows.
    void TakeKeys(int gen, int run, const TGridSource &source);
    // The columns the server computes are read-only in the grid.
    void ApplyGeneratedColumns();

private:
    bool EditContext(TGridEditContext &ctx);
    void Send(TGridRowWrite write);
    // Shows what a write made of the row; `sent`: the thread's session as the
    // write ran there, null when it never went to the thread.
    void Written(int gen, int run, const TSqlSessionRecord *sent, const TGridRowWrite &write,
                 const TGridRowOutcome &out);
    // The values a row was read with: those of a failed write where there was one.
    std::shared_ptr<const TRowData> StoredRow(const TRowData &copy) const;

    TfraSql &m_frame;
    TResultTab &m_tab;
    int m_writing = 0;
    // Rows whose write failed, by row number: the values they were read with.
    std::map<int, std::shared_ptr<TRowData>> m_unwritten;
};

} // namespace vnt
