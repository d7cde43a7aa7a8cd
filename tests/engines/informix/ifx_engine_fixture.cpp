#include "ifx_engine_fixture.h"

#include "core/VNTCoreServices.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "support/test_env.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace vnt::test {

void StmtLog::Attach(IVNTConnection *c)
{
    // The handler holds a bare pointer to this log, so the log must outlive the statements the
    // connection still reports to it.
    c->SetOnStmt([this](IVNTConnection *, int kind, int id, const std::string &text) {
        std::lock_guard g(lock);
        entries.push_back({kind, id, text});
    });
}

std::vector<StmtLog::Entry> StmtLog::Take()
{
    std::lock_guard g(lock);
    // The result is move-constructed while the guard is still held, which leaves entries empty:
    // the next Take returns only what was logged since.
    return std::move(entries);
}

namespace {

std::string makeRoot()
{
    // mkdtemp replaces the X characters in place, so the template has to be a writable array, and
    // dir points into it.
    char tmpl[] = "/tmp/vnt-ifxengine-XXXXXX";
    const char *dir = ::mkdtemp(tmpl);
    if (!dir)
        return {};
    const std::string root = dir;
    std::filesystem::create_directories(root + "/" + kIfxServer);
    // The password lines come from the stand-in itself.
    void *lib = ::dlopen(VNT_BINARY_DIR "/bin/libvntifx.so", RTLD_NOW | RTLD_LOCAL);
    // Without the library or its symbol entry stays null, and server.cfg is written without any
    // user lines.
    auto entry = lib ? reinterpret_cast<int (*)(const char *, char *, int)>(::dlsym(lib, "vntifx_password_entry"))
                     : nullptr;
    std::ofstream cfg(root + "/" + kIfxServer + "/server.cfg");
    cfg << "version = IBM Informix Dynamic Server Version 11.50.UC9\n"
        << "flags1 = 0x2\nflags2 = 0x1\npagesize = 2048\n"
        << "dbspaces = rootdbs, datadbs\nsbspaces = sbspace1\n";
    char line[256];
    if (entry) {
        entry(kIfxPassword, line, sizeof line);
        cfg << "user " << kIfxUser << " = " << line << "\n";
        entry("alice-pw", line, sizeof line);
        cfg << "user alice = " << line << "\n";
    }
    // atexit takes a plain function, so the lambda can't capture the path and reads it from this
    // static. Only the process that made the folder registers the removal; a child that inherited
    // it leaves it to the parent.
    static std::string keep;
    keep = root;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(keep, ec);
    });
    return root;
}

} // namespace

bool IfxEngineTest::KillChildWhenReady(const std::string &test, std::vector<std::string> vars, const std::string &ready)
{
    vars.push_back("VNT_IFX_TEST_ROOT=" + Root());
    return KillChildTestWhenReady(test, std::move(vars), ready);
}

std::string IfxEngineTest::Root()
{
    static std::once_flag once;
    static std::string root;
    // A child process of a test works in its parent's server folder.
    std::call_once(once, [] {
        const char *inherited = std::getenv("VNT_IFX_TEST_ROOT");
        // An empty variable counts as unset.
        root = inherited && *inherited ? std::string(inherited) : makeRoot();
    });
    return root;
}

namespace {

// The registry with its error queue lives from the first test to the end of the
// run and goes while the application object still exists (its queue owns a timer).
class CoreServices : public ::testing::Environment {
public:
    void SetUp() override { RegisterCoreServices(); }
    void TearDown() override { VNTTerminate(); }
};
[[maybe_unused]] ::testing::Environment *const g_services = ::testing::AddGlobalTestEnvironment(new CoreServices);

} // namespace

void IfxEngineTest::SetUp()
{
    // The path has to be set before the load, and the load has to succeed before IfxApi() is used;
    // a failed assertion leaves SetUp at that point.
    SetInformixLibraryPath(VNT_BINARY_DIR "/bin/libvntifx.so");
    ASSERT_TRUE(LoadInformixLibrary());
    ASSERT_FALSE(Root().empty());
    IfxApi()->ifx_putenv(("VNT_IFX_ROOT=" + Root()).c_str());
    m_defs = Ref<IVNTDefinitions>(TVNTObject::Create<TVNTDefinitions>());
    m_def = m_defs->Add();
    m_def->SetName("informix test");
    m_def->SetDriver("INFORMIX_DRIVER");
    m_def->SetAsString("HOSTNAME", "localhost");
    m_def->SetAsString("PROTOCOL", "onsoctcp");
    m_def->SetAsString("SERVERNAME", kIfxServer);
    m_def->SetAsString("SERVICE", "9088");
    m_def->SetAsString("LOGIN", EncryptDB(kIfxUser));
    m_def->SetAsString("PASSWORD", EncryptDB(kIfxPassword));
    m_def->SetAsString("TIMEOUT", "30");
    m_def->SetAsString("CONNECT_RETRY", "2");
}

void IfxEngineTest::TearDown() {}

Ref<TVNTInformix> IfxEngineTest::NewConnection()
{
    return Ref<TVNTInformix>(TVNTObject::Create<TVNTInformix>(m_def.get(), nullptr));
}

std::string IfxEngineTest::Unique(const std::string &prefix)
{
    static std::atomic<int> n{0};
    // The process part keeps parent and child apart in a shared server folder, the counter keeps
    // calls apart: "db" in process 1234567 gives "db34567_1" first.
    return prefix + std::to_string(::getpid() % 100000) + "_" + std::to_string(++n);
}

Ref<TVNTInformix> IfxEngineTest::Connected(const std::string &logClause)
{
    Ref<TVNTInformix> c = NewConnection();
    // ASSERT can't be used in a function that returns a value, so a failure is recorded here and
    // the caller still gets the connection.
    EXPECT_EQ(0, c->connect("", 0));
    m_db = Unique("db");
    EXPECT_EQ(0, c->ExecDirect("create database " + m_db + " " + logClause));
    EXPECT_EQ(0, c->SelectDB(m_db));
    return c;
}

void IfxEngineTest::Exec(IVNTConnection *c, const std::string &sql)
{
    std::string error;
    const int code = c->ExecDirect(sql);
    c->GetErrorText(error);
    // A failed assertion leaves only this helper; the calling test goes on with its next
    // statement.
    ASSERT_EQ(0, code) << sql << ": " << error;
}

std::string ErrorText(IVNTConnection *c)
{
    std::string s;
    c->GetErrorText(s);
    return s;
}

std::string CmdInfo(IVNTConnection *c)
{
    std::string s;
    c->GetCmdInfo(s);
    return s;
}

bool ProcedureLeft(IVNTConnection *c, const std::string &name)
{
    TData rows;
    TStringList info;
    // a run's own routine carries a suffix after the name
    c->SelectResult("select procid from sysprocedures where procname matches '" + name + "*'", rows, info);
    // The first row holds the column names, so a routine was found only from the second row on.
    return rows.size() > 1;
}

Ref<TVNTInformix> AsAlice(Ref<TVNTInformix> c, const std::string &db)
{
    EXPECT_EQ(0, c->connect("", 0));
    // The password must be the one makeRoot wrote for alice.
    EXPECT_EQ(0, c->ChangeUser("alice", "alice-pw", db)) << CmdInfo(c.get());
    return c;
}

std::vector<std::string> RowsOf(IVNTConnection *c, const std::string &sql)
{
    std::vector<std::string> rows;
    const int rc = c->Select(sql);
    std::string error;
    if (rc != 0)
        c->GetErrorText(error);
    EXPECT_EQ(0, rc) << sql << ": " << error;
    int count = 0;
    c->FieldCount(count);
    while (c->FetchNext() == 0) {
        std::string row;
        for (int i = 1; i <= count; ++i) {
            std::string value;
            bool isNull = false;
            c->FieldValue(i, value, isNull, nullptr);
            // A row of 1 and NULL becomes "1|<null>"; a "|" inside a value isn't escaped.
            row += (i > 1 ? "|" : "") + (isNull ? std::string("<null>") : value);
        }
        rows.push_back(row);
    }
    c->Close();
    return rows;
}

} // namespace vnt::test
