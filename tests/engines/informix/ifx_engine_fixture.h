#pragma once
// The Informix engine against the client stand-in: one private server folder per
// test process (server "ol_vnt" with the users informix and alice), a definition
// for it, and a database of its own per test.
#include "core/VNTDef.h"
#include "engines/informix/VNTInformix.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace vnt::test {

constexpr const char *kIfxServer = "ol_vnt";
constexpr const char *kIfxUser = "informix";
constexpr const char *kIfxPassword = "in4mix-test";

// The statements an OnStmt handler saw.
struct StmtLog {
    struct Entry {
        int kind;
        int id;
        std::string text;
    };
    std::mutex lock;
    std::vector<Entry> entries;
    void Attach(IVNTConnection *c);
    std::vector<Entry> Take();
};

// The connection's last error text and command information.
std::string ErrorText(IVNTConnection *c);
std::string CmdInfo(IVNTConnection *c);
// Whether a routine of that name (or that name and a run's suffix) is still in the catalogue.
bool ProcedureLeft(IVNTConnection *c, const std::string &name);
// Rows of a query as texts, values joined by "|", NULL as "<null>".
std::vector<std::string> RowsOf(IVNTConnection *c, const std::string &sql);
// `c` connected and then in database `db` under alice's login.
Ref<TVNTInformix> AsAlice(Ref<TVNTInformix> c, const std::string &db);

class IfxEngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static std::string Root();
    // A new, unconnected connection on the test definition.
    Ref<TVNTInformix> NewConnection();
    // Connected and in a new database of the test ("" = no log, "with log",
    // "with log mode ansi").
    Ref<TVNTInformix> Connected(const std::string &logClause = "with log");
    // A name unique in the process.
    static std::string Unique(const std::string &prefix);
    // Executes and expects success.
    static void Exec(IVNTConnection *c, const std::string &sql);
    // Runs the disabled test `test` of this program in a process of its own,
    // with the stand-in's folder and `vars` ("NAME=value") in its environment,
    // and kills it (SIGKILL) once it has made the file `ready`; false when it
    // ended or timed out before.
    static bool KillChildWhenReady(const std::string &test, std::vector<std::string> vars, const std::string &ready);

    Ref<IVNTDefinitions> m_defs;
    Ref<IVNTDefinition> m_def;
    std::string m_db;
};

} // namespace vnt::test
