/*
 * Gives the workbench tests a recording receiver for SQL callbacks, a throwaway MySQL database and
 * a small driver for grid edits. The receiver stores what each callback reports under one lock and
 * hands headers and rows to a result feed, which is bound to one model per grid. Tests wait
 * through the Qt event loop, so posted rows can arrive, and then read copies of the records. The
 * database is created with the workbench object and dropped by its destructor. The grid driver
 * must read a result before it can write, because the write uses the rows and edit context left by
 * the read.
 */
#include "workbench_fixture.h"
#include "support/test_env.h"

#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "core/settings/VNTSettings.h"
#include "engines/mysql/VNTMySql.h"
#include "workbench/VNTResultFeed.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

namespace vnt::test {

// The class body only declares this type; it is completed here because the constructor below needs
// the whole type to create it.
class TRecordingFrame::Feed : public TResultFeed {};

TRecordingFrame::TRecordingFrame() : m_feed(std::make_unique<Feed>()) {}
TRecordingFrame::~TRecordingFrame() = default;

// Returns a copy made under the lock, as do the other record getters, so a test can walk through
// it while callbacks go on adding.
std::vector<std::string> TRecordingFrame::Messages() const
{
    std::lock_guard g(m_lock);
    return m_messages;
}
std::vector<TSqlDone> TRecordingFrame::Dones() const
{
    std::lock_guard g(m_lock);
    return m_dones;
}
std::vector<TRecordingFrame::State> TRecordingFrame::States() const
{
    std::lock_guard g(m_lock);
    return m_states;
}
std::vector<TRecordingFrame::Stmt> TRecordingFrame::Stmts() const
{
    std::lock_guard g(m_lock);
    return m_stmts;
}
std::vector<TRecordingFrame::Data> TRecordingFrame::Datas() const
{
    std::lock_guard g(m_lock);
    return m_datas;
}
int TRecordingFrame::RowBatches() const
{
    std::lock_guard g(m_lock);
    return m_batches;
}

std::string TRecordingFrame::AllMessages() const
{
    std::string all;
    for (const auto &m : Messages())
        all += m + "\n";
    return all;
}

// Grids count from 1, so the number must be at least 1. Asking for grid 3 first makes three slots
// and fills only the last; the others stay null until asked for. Models live on the heap, so a
// returned reference stays valid when the vector grows.
TResultModel &TRecordingFrame::Grid(int grid)
{
    if (static_cast<int>(m_models.size()) < grid)
        m_models.resize(static_cast<std::size_t>(grid));
    auto &m = m_models[static_cast<std::size_t>(grid - 1)];
    if (!m) {
        m = std::make_unique<TResultModel>();
        m_feed->SetModel(grid, m.get());
    }
    return *m;
}

bool TRecordingFrame::WaitFor(const std::function<bool()> &cond, int ms)
{
    // Runs the event loop between checks, which a plain sleep would not do; returns false when the
    // time is up.
    return QTest::qWaitFor(cond, ms);
}

// Counts completions since the frame was created, not since the call: after a first statement,
// waiting for the second needs 2. Events and feed are drained even when the wait times out, so the
// models show what has arrived.
bool TRecordingFrame::WaitDone(std::size_t n, int ms)
{
    const bool ok = WaitFor([&] { return Dones().size() >= n; }, ms);
    QCoreApplication::processEvents(); // rows posted before the completion
    m_feed->Flush();
    return ok;
}

void TRecordingFrame::OnMessage(const std::string &text, std::intptr_t)
{
    std::lock_guard g(m_lock);
    m_messages.push_back(text);
}

void TRecordingFrame::OnState(TSqlState state, const std::string &, int, bool, bool quiet, int grid)
{
    std::lock_guard g(m_lock);
    m_states.push_back({state, quiet, grid});
}

void TRecordingFrame::OnDone(const TSqlDone &done)
{
    std::lock_guard g(m_lock);
    m_dones.push_back(done);
}

void TRecordingFrame::OnStmt(int kind, int rows, const std::string &jobText, int resultCode, TSqlState, int)
{
    {
        // The lock ends with this block, before the hook runs, so a hook may call the getters,
        // which take the same lock.
        std::lock_guard g(m_lock);
        m_stmts.push_back({kind, rows, jobText, resultCode});
    }
    if (StmtHook)
        StmtHook(kind, rows, jobText, resultCode);
}

void TRecordingFrame::OnHeader(int type, const std::string &name, int grid) { m_feed->PostHeader(type, name, grid); }

void TRecordingFrame::OnRows(TRowBatch &&rows, int grid)
{
    {
        std::lock_guard g(m_lock);
        // Counts batches, not rows. The rows are moved on to the feed once the lock is released.
        ++m_batches;
    }
    m_feed->PostRows(std::move(rows), grid);
}

void TRecordingFrame::OnData(const std::string &jobText, int, const std::vector<std::string> &lines, int resultCode)
{
    std::lock_guard g(m_lock);
    m_datas.push_back({jobText, lines, resultCode});
}

// The hook may choose the grid; without it, each result gets the next number. A number of 0 or
// less creates no model and is returned as it is. Otherwise the model is bound before the number
// is returned, so rows sent to that grid find it in place.
int TRecordingFrame::OnNextData(TSqlState, int kind, const std::string &execText, const std::string &, int)
{
    if (OnFetchBegins)
        OnFetchBegins();
    const int grid = NextData ? NextData(kind, execText) : ++m_nextGrid;
    if (grid > 0)
        Grid(grid);
    return grid;
}

// ---------------------------------------------------------------------------

std::optional<MySqlWorkbench> MySqlWorkbench::Make(const std::string &tag)
{
    // Without a server the caller gets an empty optional and can skip its test.
    auto server = mariadbServer();
    if (!server)
        return std::nullopt;
    return Make(tag, *server);
}

std::optional<MySqlWorkbench> MySqlWorkbench::Make(const std::string &tag, const MariaDbServer &s)
{
    const MariaDbServer *server = &s;
    RegisterDefinitionServices();
    MySqlWorkbench w;
    w.m_defs = Ref<IVNTDefinitions>(TVNTObject::Create<TVNTDefinitions>());
    w.m_def = w.m_defs->Add();
    w.m_def->SetDriver("MYSQL_DRIVER");
    w.m_def->SetName("workbench " + tag);
    w.m_def->SetAsString("HOSTNAME", server->host);
    w.m_def->SetAsString("PORT", std::to_string(server->port));
    w.m_def->SetAsString("LOGIN", EncryptDB(server->user));
    w.m_def->SetAsString("PASSWORD", EncryptDB(server->password));
    // The process id keeps test runs in parallel apart. Cutting the tag to 40 characters keeps the
    // name within MySQL's limit of 64: 7 + at most 10 digits + 1 + 40 is 58. Tags that agree in
    // their first 40 characters share a database within one process.
    w.m_db = "vnt_wb_" + std::to_string(getpid()) + "_" + tag.substr(0, 40);
    w.m_admin = Ref<IVNTConnection>(TVNTMySqlClass::Instance().Create(w.m_def.get(), nullptr));
    if (w.m_admin->connect("", 0) != 0)
        return std::nullopt;
    // Process ids are reused, so a run that ended early may have left a database of this name
    // behind.
    w.m_admin->ExecDirect("DROP DATABASE IF EXISTS `" + w.m_db + "`");
    w.m_admin->ExecDirect("CREATE DATABASE `" + w.m_db + "`");
    w.m_admin->SelectDB(w.m_db);
    return w;
}

MySqlWorkbench::MySqlWorkbench(MySqlWorkbench &&o) noexcept = default;
MySqlWorkbench &MySqlWorkbench::operator=(MySqlWorkbench &&o) noexcept = default;

MySqlWorkbench::~MySqlWorkbench()
{
    // An object without an admin connection has nothing to drop. The drop has to come before the
    // disconnect because it runs over that connection.
    if (m_admin) {
        m_admin->ExecDirect("DROP DATABASE IF EXISTS `" + m_db + "`");
        m_admin->Disconnect();
    }
}

// Opens a new session on each call, separate from the admin one but on the same database. The
// result is empty if the connection fails, so callers must check it.
Ref<IVNTConnection> MySqlWorkbench::Connect() const
{
    Ref<IVNTConnection> c(TVNTMySqlClass::Instance().Create(m_def.get(), nullptr));
    if (c->connect("", 0) != 0)
        return {};
    c->SelectDB(m_db);
    return c;
}

int MySqlWorkbench::Exec(const std::string &sql) const { return m_admin->ExecDirect(sql); }

std::vector<std::vector<std::string>> MySqlWorkbench::Rows(const std::string &sql) const
{
    TData rows;
    TStringList info;
    m_admin->SelectResult(sql, rows, info);
    return rows;
}

bool WaitUntil(const std::function<bool()> &cond, int ms)
{
    // Stretches the limit by the factor of the test environment.
    ms *= ::vnt::test::WaitScale();
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QTest::qWait(10);
    // Asks once more, so a condition that came true during the last pause still counts. It is
    // therefore called again after success and must stay true.
    return cond();
}

std::unique_ptr<TServerDefinitionV1> DefinitionOn(const Ref<IVNTConnection> &conn, const std::string &name,
                                                  const std::string &database)
{
    // The binder belongs to the class, not to one definition, and is set before the connection is
    // initialised. It holds its own reference to the connection, which stays alive as long as the
    // binder does.
    TServerDefinitionV1::SetBinder([conn](TServerDefinitionV1 &) {
        TServerDefinitionV1::Binding b;
        b.Connection = Ref<IUnknown>(static_cast<IUnknown *>(conn.get()));
        return b;
    });
    auto def = std::make_unique<TServerDefinitionV1>();
    def->DefName = name;
    def->InitConnection();
    def->CurDB = database;
    return def;
}

// Leaves the rows, their source and the edit context for later writes. A failed select returns
// false with the rows already cleared; otherwise the result is that of building the context.
bool TGridUnderTest::Read(IVNTConnection &session, const std::string &sql, bool mySql)
{
    Rows.clear();
    if (session.Select(sql) != 0)
        return false;
    int count = 0;
    session.FieldCount(count);
    std::vector<std::string> names;
    std::vector<TGridResultColumn> columns;
    for (int c = 0; c < count; ++c) {
        TGridResultColumn col;
        session.FieldName(c, col.Name);
        session.FieldType(c, col.Type);
        names.push_back(col.Name);
        columns.push_back(col);
    }
    std::vector<std::string> values;
    std::vector<std::uint8_t> nulls;
    while (session.FetchNext() == 0 && !session.Eof()) {
        session.FieldValues(count, values, nulls);
        // Row numbers start at 1. Null flags travel beside the values, so NULL stays distinct from
        // an empty string.
        auto row = std::make_shared<TRowData>(static_cast<int>(Rows.size()) + 1, count);
        for (int c = 0; c < count; ++c)
            row->AddField(c, nulls[static_cast<std::size_t>(c)] != 0, values[static_cast<std::size_t>(c)]);
        // Filling in the fields is not an edit; a row just read has to start out unmodified.
        row->ClearModified();
        Rows.push_back(row);
    }
    // The result is closed first because the source and key lookups use the same session.
    session.Close();
    Source = DescribeGridSource(session, sql, names);
    ReadGridKeys(session, Source);
    return BuildEditContext(session, Source, columns, mySql, Ctx);
}

int TGridUnderTest::Column(const std::string &name) const
{
    for (std::size_t c = 0; c < Ctx.Columns.size(); ++c)
        if (Ctx.Columns[c].Name == name)
            return static_cast<int>(c);
    // Marks the test as failed but does not stop it; the first column is returned so the caller
    // can go on.
    ADD_FAILURE() << "no column " << name;
    return 0;
}

TGridRowOutcome TGridUnderTest::Write(IVNTConnection &session, TGridRowOp op, std::size_t index,
                                      const std::map<std::string, std::string> &typed)
{
    TGridRowWrite w;
    w.Op = op;
    // Every operation needs an existing row, inserts included, and a bad index throws here. This
    // is the row as read, shared and not copied; the typed values go into a separate copy, so old
    // and new can be told apart. A delete has no typed row.
    w.Read = Rows.at(index);
    if (op != TGridRowOp::Delete) {
        auto row = std::make_shared<TRowData>(Rows[index]->Number(), Rows[index]->GetFieldCount());
        row->Assign(*Rows[index]);
        // Only the named columns change; the others keep the values that were read.
        for (const auto &[name, value] : typed)
            row->GetField(Column(name)).SetFieldValue(value);
        w.Typed = row;
    }
    return WriteGridRow(session, Ctx, w);
}

} // namespace vnt::test
