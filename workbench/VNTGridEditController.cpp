#include "workbench/VNTGridEditController.h"

#include "core/interfaces/IVNTConnection.h"
#include "workbench/VNTGridEdit.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTResultTab.h"
#include "workbench/VNTRowData.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTSqlFrameShared.h"

#include <QAction>

#include <algorithm>

namespace vnt {

namespace {

// The grid row as it stood before the edit, changed bits cleared.
void PutBack(TResultModel &model, int position, const TRowData &row)
{
    TRowData copy(row.Number(), row.GetFieldCount());
    copy.Assign(row);
    copy.ClearModified();
    model.PutRow(position, copy);
}

std::shared_ptr<const TRowData> Shared(const TRowData &row)
{
    auto copy = std::make_shared<TRowData>(row.Number(), row.GetFieldCount());
    copy->Assign(row);
    return copy;
}

std::vector<TGridResultColumn> GridColumns(const TVNTResultGrid &grid)
{
    TResultModel *m = grid.Model();
    std::vector<TGridResultColumn> columns;
    for (int c = 0; c < m->HeaderCount(); ++c)
        columns.push_back({m->GetHeader(c).ColName, m->GetHeader(c).Type});
    return columns;
}

} // namespace

void TGridEditController::Attach()
{
    TVNTResultGrid *grid = m_tab.Grid();
    grid->OnDataChange = [this](const TRowData &before, const TRowData &now) { RowChanged(before, now); };
    grid->OnBeforeDelRow = [this](const TRowData &row, bool &allowed) { allowed = BeforeDelete(row); };
}

void TGridEditController::Reset()
{
    m_unwritten.clear();
    m_writing = 0;
}

void TGridEditController::Discard()
{
    if (m_writing == 0)
        return;
    m_writing = 0;
    ++m_tab.Run;
    m_tab.Grid()->SetReadOnly(m_tab.Source.Table.empty());
}

void TGridEditController::ApplyGeneratedColumns()
{
    TResultModel *m = m_tab.Grid()->Model();
    const auto &generated = m_tab.Source.Generated;
    for (int c = 0; c < m->HeaderCount(); ++c) {
        const std::string &name = m->GetHeader(c).ColName;
        m->SetColumnReadOnly(c, std::any_of(generated.begin(), generated.end(), [&](const std::string &g) {
                                 return QString::fromStdString(g).compare(QString::fromStdString(name),
                                                                          Qt::CaseInsensitive) == 0;
                             }));
    }
}

bool TGridEditController::EditContext(TGridEditContext &ctx)
{
    // The column classes are the engine's; the frame's connection answers them.
    Ref<IVNTConnection> types = m_frame.CurConnection();
    if (!types || !m_frame.m_def)
        return false;
    return BuildEditContext(*types, m_tab.Source, GridColumns(*m_tab.Grid()), m_frame.m_mySql, ctx);
}

void TGridEditController::TakeKeys(int gen, int run, const TGridSource &source)
{
    TGridSource &s = m_tab.Source;
    if (run != m_tab.Run || gen != m_frame.m_gen || s.KeysRead || !source.KeysRead)
        return;
    s.Key = source.Key;
    s.Serial = source.Serial;
    s.Generated = source.Generated;
    s.KeysRead = true;
    ApplyGeneratedColumns();
}

std::shared_ptr<const TRowData> TGridEditController::StoredRow(const TRowData &copy) const
{
    auto it = m_unwritten.find(copy.Number());
    if (it != m_unwritten.end())
        return it->second;
    auto read = std::make_shared<TRowData>(copy.Number(), copy.GetFieldCount());
    read->Assign(copy);
    read->ClearModified();
    return read;
}

void TGridEditController::RowChanged(const TRowData &before, const TRowData &now)
{
    m_frame.Debug(QStringLiteral("UpdateRow"));
    if (m_tab.Grid()->Model()->PositionOfNumber(now.Number()) <= 0)
        return;
    // A row whose last write failed is still found by the values it was read with.
    TGridRowWrite write;
    write.Read = StoredRow(before);
    write.Typed = Shared(now);
    write.Op = now.IsNew() ? TGridRowOp::Insert : TGridRowOp::Update;
    Send(std::move(write));
}

bool TGridEditController::BeforeDelete(const TRowData &row)
{
    m_frame.Debug(QStringLiteral("vgSqlBeforeDelRow"));
    // A row that exists only in the grid goes without a statement.
    if (row.IsNew())
        return true;
    TGridRowWrite write;
    write.Op = TGridRowOp::Delete;
    write.Read = StoredRow(row);
    // The row goes from the grid once the server has deleted it.
    Send(std::move(write));
    return false;
}

void TGridEditController::Send(TGridRowWrite write)
{
    TfraSql &f = m_frame;
    TResultTab &t = m_tab;
    TGridEditContext ctx;
    if (!f.m_def || !EditContext(ctx)) {
        // Nothing may be written: the row shows what the table holds.
        Written(f.m_gen, t.Run, nullptr, write, TGridRowOutcome{TGridWrite::NothingToDo, nullptr, false});
        return;
    }
    int session = t.Source.Session;
    // The session that read the rows is gone with its thread: asked before the
    // write goes to another one.
    if (!f.m_thread || t.Gen != f.m_gen) {
        if (!f.AskWriteElsewhere()) {
            Written(f.m_gen, t.Run, nullptr, write, TGridRowOutcome{TGridWrite::SessionGone, nullptr, false});
            return;
        }
        session = 0;
    }
    if (!f.EnsureThread()) {
        Written(f.m_gen, t.Run, nullptr, write, TGridRowOutcome{TGridWrite::SessionGone, nullptr, false});
        return;
    }
    if (session == 0) {
        t.Gen = f.m_gen;
        t.Source.Session = 0;
    }
    ++m_writing;
    // No other edit of the tab until the server answered this one.
    t.Grid()->SetReadOnly(true);
    f.actUpdateDS->setEnabled(false);
    TSqlJobOptions options;
    options.Quiet = true;
    options.Explain = f.m_explain;
    const int gen = f.m_gen, run = t.Run;
    // What the frame's session could not read is read by this first write on the
    // session that read the rows.
    TGridSource source;
    std::vector<TGridResultColumn> columns;
    if (!t.Source.KeysRead) {
        source = t.Source;
        columns = GridColumns(*t.Grid());
    }
    const bool mySql = f.m_mySql;
    // The answers are queued on the frame, which owns this controller: dropped with it.
    f.m_thread->AddWork(
        [frame = &f, self = this, gen, run, ctx, write, source, columns, mySql](
            IVNTConnection *conn, const TSqlSessionRecord &at) mutable {
            TGridRowOutcome out;
            if (conn && !source.Table.empty()) {
                TDatabaseScope scope(*conn, source.Database);
                if (scope.Ok() && ReadGridKeys(*conn, source))
                    BuildEditContext(*conn, source, columns, mySql, ctx);
                frame->post([self, gen, run, source] { self->TakeKeys(gen, run, source); });
            }
            if (conn)
                out = WriteGridRow(*conn, ctx, write);
            else
                out.Result = TGridWrite::SessionGone;
            frame->post([self, gen, run, write, out, at] { self->Written(gen, run, &at, write, out); });
        },
        session, options);
    f.NoteSubmitted(TSqlState::CommandWaiting);
}

void TGridEditController::Written(int gen, int run, const TSqlSessionRecord *sent, const TGridRowWrite &write,
                                  const TGridRowOutcome &out)
{
    TfraSql &f = m_frame;
    TResultTab &t = m_tab;
    // The tab shows another result by now: the answer is for rows no longer shown.
    if (run != t.Run)
        return;
    if (sent && m_writing > 0)
        --m_writing;
    TVNTResultGrid *grid = t.Grid();
    TResultModel *model = grid->Model();
    if (m_writing == 0)
        grid->SetReadOnly(t.Source.Table.empty());
    const int number = write.Read->Number();
    const int position = model->PositionOfNumber(number);
    if (position <= 0)
        return;
    const TRowData &read = *write.Read;
    // The session that read the rows is gone, and a transaction it held with it.
    if (sent && out.Result == TGridWrite::SessionGone && gen == f.m_gen && f.m_thread) {
        f.m_txDown = sent->TxOpen;
        f.actBeginWork->setChecked(f.m_txDown);
        f.SetPermission();
    }
    // The session that read the rows is gone: asked before the write goes elsewhere.
    if (sent && out.Result == TGridWrite::SessionGone && gen == f.m_gen && f.m_thread && f.AskWriteElsewhere()) {
        t.Source.Session = sent->Connects;
        Send(write);
        return;
    }
    auto settle = [&] {
        m_unwritten.erase(number);
        grid->RowSettled(number);
        f.actUpdateDS->setEnabled(false);
        f.SetPermission();
    };
    if (write.Op == TGridRowOp::Delete) {
        if (out.Result == TGridWrite::Done) {
            m_unwritten.erase(number);
            model->removeRows(position - 1, 1);
            grid->RowSettled(-1);
            f.SetPermission();
            return;
        }
        f.SayWhyNotWritten(out.Result, t.Source.Database);
        if (out.Result == TGridWrite::NotOne) {
            PutBack(*model, position, out.Stored ? *out.Stored : read);
            settle();
        }
        f.SetPermission();
        return;
    }
    const TRowData &typed = *write.Typed;
    switch (out.Result) {
    case TGridWrite::Done:
        PutBack(*model, position, out.Stored ? *out.Stored : typed);
        settle();
        if (out.Reread) {
            // Guessing by the typed values may show another row: the grid is read anew.
            f.AddMessage(f.Txt(61002, "Der neue Datensatz kann nicht sicher wieder gefunden werden: die Daten werden "
                                      "neu eingelesen."));
            f.post([frame = &f, grid] {
                if (frame->CurGrid() == grid && !frame->Locked())
                    frame->actRefreshExecute();
            });
        }
        return;
    case TGridWrite::Failed: {
        // The server refused the values (a CHECK, a lock, a type): what was typed
        // stays to be mended or saved again, against the values the row was read with.
        if (write.Op == TGridRowOp::Update && !m_unwritten.count(number))
            m_unwritten[number] = std::const_pointer_cast<TRowData>(write.Read);
        TRowData keep(typed.Number(), typed.GetFieldCount());
        keep.Assign(typed);
        model->PutRow(position, keep);
        grid->RowSettled(number);
        f.actUpdateDS->setEnabled(true);
        return;
    }
    case TGridWrite::NothingToDo:
        if (write.Op == TGridRowOp::Insert)
            return; // nothing typed yet: the row stays new
        PutBack(*model, position, read);
        settle();
        return;
    default: {
        f.SayWhyNotWritten(out.Result, t.Source.Database);
        // Another session changed or moved the row: it shows what the table holds now.
        TRowData back(read.Number(), read.GetFieldCount());
        back.Assign(out.Stored ? *out.Stored : read);
        if (write.Op == TGridRowOp::Insert)
            back.SetNew(true);
        PutBack(*model, position, back);
        settle();
        return;
    }
    }
}

void TGridEditController::AddRow()
{
    TVNTResultGrid *g = m_tab.Grid();
    if (g->ReadOnly())
        return;
    g->CheckChange();
    TResultModel *m = g->Model();
    const int number = m->MaxNumber() + 1;
    TRowData row(number, m->HeaderCount());
    for (int c = 0; c < m->HeaderCount(); ++c)
        row.AddField(c, true, std::string());
    row.SetNew(true);
    m->AddRow(row);
    const int position = m->PositionOfNumber(number);
    g->setCurrentIndex(m->index(position - 1, 1));
    g->setFocus();
    m_frame.SetPermission();
}

} // namespace vnt
