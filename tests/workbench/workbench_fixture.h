#pragma once
// Shared helpers of the workbench tests: a frame double that records what the SQL
// thread reports, and a MySQL definition on the private server with a database
// of the test's own.
#include "core/VNTThreadStrings.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "workbench/VNTGridWriter.h"
#include "workbench/VNTResultModel.h"
#include "workbench/VNTSqlThreadEvents.h"
#include "support/test_env.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vnt {
class TServerDefinitionV1;
}

namespace vnt::test {

// Pumps the GUI thread until `cond` holds or `ms` have passed; the last answer of `cond`.
bool WaitUntil(const std::function<bool()> &cond, int ms = 20000);

// A server definition as the main window keeps one, bound to `conn` (the binder
// stays set until TServerDefinitionV1::SetBinder({})), with `database` current.
std::unique_ptr<TServerDefinitionV1> DefinitionOn(const Ref<IVNTConnection> &conn, const std::string &name,
                                                  const std::string &database);

// Records every report of an SQL thread; rows go into one model per grid (GUI thread).
class TRecordingFrame : public ISqlThreadEvents {
public:
    struct State {
        TSqlState state;
        bool quiet;
        int grid;
    };
    struct Stmt {
        int kind;
        int rows;
        std::string jobText;
        int resultCode;
    };
    struct Data {
        std::string jobText;
        std::vector<std::string> lines;
        int resultCode;
    };

    TRecordingFrame();
    ~TRecordingFrame() override;

    // Answers OnNextData: by default the next free grid number (1, 2, ...); 0 discards.
    std::function<int(int kind, const std::string &execText)> NextData;
    // Runs in the worker inside OnStmt (where a frame feeds its DDL tracker).
    std::function<void(int kind, int rows, const std::string &jobText, int resultCode)> StmtHook;
    // Runs in the GUI thread inside OnNextData, before it answers.
    std::function<void()> OnFetchBegins;

    std::vector<std::string> Messages() const;
    std::vector<TSqlDone> Dones() const;
    std::vector<State> States() const;
    std::vector<Stmt> Stmts() const;
    std::vector<Data> Datas() const;
    int RowBatches() const;
    // Model of a grid (made on first use).
    TResultModel &Grid(int grid);
    // Waits (pumping the GUI thread) until `n` completions arrived; false on time-out.
    bool WaitDone(std::size_t n, int ms = 20000);
    bool WaitFor(const std::function<bool()> &cond, int ms = 20000);
    std::string AllMessages() const;

    void OnMessage(const std::string &text, std::intptr_t extra) override;
    void OnState(TSqlState state, const std::string &sessionId, int threadId, bool autocommit, bool quiet,
                 int grid) override;
    void OnDone(const TSqlDone &done) override;
    void OnStmt(int kind, int rows, const std::string &jobText, int resultCode, TSqlState state, int grid) override;
    void OnHeader(int type, const std::string &name, int grid) override;
    void OnRows(TRowBatch &&rows, int grid) override;
    void OnData(const std::string &jobText, int kind, const std::vector<std::string> &lines,
                int resultCode) override;
    int OnNextData(TSqlState state, int kind, const std::string &execText, const std::string &database,
                   int grid) override;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_messages;
    std::vector<TSqlDone> m_dones;
    std::vector<State> m_states;
    std::vector<Stmt> m_stmts;
    std::vector<Data> m_datas;
    int m_batches = 0;
    int m_nextGrid = 0;
    std::vector<std::unique_ptr<TResultModel>> m_models;
    class Feed;
    std::unique_ptr<Feed> m_feed;
};

// A result read on a session as the statement thread reads it and described there
// right after, with its rows: what the grid writer is given.
struct TGridUnderTest {
    TGridSource Source;
    TGridEditContext Ctx;
    std::vector<std::shared_ptr<TRowData>> Rows;
    // False when the rows cannot be written back.
    bool Read(IVNTConnection &session, const std::string &sql, bool mySql);
    int Column(const std::string &name) const;
    // Row `index` (from 0) as read, written with `typed` typed into it.
    TGridRowOutcome Write(IVNTConnection &session, TGridRowOp op, std::size_t index,
                          const std::map<std::string, std::string> &typed = {});
};

// A MySQL server definition registered with a DB manager of the test's own, and a
// scratch database dropped at the end.
class MySqlWorkbench {
public:
    // Empty when the private server is not running.
    static std::optional<MySqlWorkbench> Make(const std::string &tag);
    // The same on another server (one of the test's own); empty when it cannot be reached.
    static std::optional<MySqlWorkbench> Make(const std::string &tag, const MariaDbServer &server);
    MySqlWorkbench(MySqlWorkbench &&) noexcept;
    MySqlWorkbench &operator=(MySqlWorkbench &&) noexcept;
    ~MySqlWorkbench();

    Ref<IVNTDefinition> Definition() const { return m_def; }
    const std::string &Database() const { return m_db; }
    // A connected connection in the scratch database.
    Ref<IVNTConnection> Connect() const;
    // Runs a statement on the administration connection; its result code.
    int Exec(const std::string &sql) const;
    std::vector<std::vector<std::string>> Rows(const std::string &sql) const;

private:
    MySqlWorkbench() = default;
    Ref<IVNTDefinitions> m_defs;
    Ref<IVNTDefinition> m_def;
    Ref<IVNTConnection> m_admin;
    std::string m_db;
};

} // namespace vnt::test
