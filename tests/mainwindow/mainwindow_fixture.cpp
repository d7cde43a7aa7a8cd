/*
 * Stands in for a database server with connections that answer from one process-wide script, and
 * starts the program the tests run in. A test fills the script; connections then read their lists,
 * password, delays and rows from it and count connects, clones, queries and breaks there. The
 * script's lock is held only for short reads and writes, not while a statement is being waited
 * for. The second half starts the program once, registers this engine with it, and offers helpers
 * for definitions, tree nodes and waiting.
 */
#include "mainwindow_fixture.h"
#include "support/test_env.h"

#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTNodeInfo.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDetailData.h"

#include <QElapsedTimer>
#include <QTest>

#include <chrono>
#include <thread>

namespace vnt::test {

// One instance serves the whole process, so what a test sets here stays in force for later tests
// until something changes it.
TTreeScript &Script()
{
    static TTreeScript s;
    return s;
}

void TTreeFactory::InitSettingsData(IVNTDetailData *r)
{
    r->SetName0("Einstellungen");
    int index = 0;
    // These names are also the keys by which FillDetailSettings and SaveDetailSettings reach the
    // definition. Index follows the order here, from 0 for DRIVERNAME to 5 for STOREPW.
    for (const char *name : {"DRIVERNAME", "HOSTNAME", "PORT", "LOGIN", "PASSWORD", "STOREPW"}) {
        TVNTDetailParam p;
        p.Items = name;
        p.ItemNames = name;
        p.Typ = 1;
        p.Index = index++;
        p.Optional = true;
        r->AddParam(p);
    }
}

TTreeConnection::TTreeConnection(IVNTDefinition *def, TVNTConnectionHost *manager) : TFakeConnection(def, manager)
{
    // Set in the constructor so that clones, which do not pass through TTreeEngineClass::Create,
    // carry the engine class too.
    SetConnClass(&TTreeEngineClass::Instance());
}

Ref<IVNTDBDetailFactory> TTreeConnection::GetDetailFactory()
{
    if (!m_factory)
        m_factory = Ref<IVNTDBDetailFactory>(TVNTObject::Create<TTreeFactory>());
    return m_factory;
}

TVNTObjectKinds TTreeConnection::GetObjects()
{
    return TVNTObjectKinds(TVNTObjectKind::Tables) | TVNTObjectKind::Views;
}

int TTreeConnection::ListDatabases(const std::string &, TStringList &list, int)
{
    std::lock_guard<std::mutex> l(Script().lock);
    for (const auto &db : Script().databases)
        list.Add("." + db);
    return 0;
}

int TTreeConnection::ListDBTables(const std::string &, TStringList &list, TVNTListFlags)
{
    std::lock_guard<std::mutex> l(Script().lock);
    // Indexing adds an empty entry for a database the script does not name, so the list stays
    // empty and even this read needs the lock.
    for (const auto &t : Script().tables[m_db])
        list.Add(t);
    // Mimics a listing that leaves another database selected. It comes after the loop, which still
    // reads the tables of the old m_db; a following ListDBViews reads the new one.
    if (!Script().selectDuringList.empty())
        m_db = Script().selectDuringList;
    return 0;
}

int TTreeConnection::ListDBViews(const std::string &, TStringList &list, int)
{
    std::lock_guard<std::mutex> l(Script().lock);
    for (const auto &v : Script().views[m_db])
        list.Add(v);
    return 0;
}

void TTreeConnection::FillDetailSettings(IVNTDetailData *settings)
{
    Ref<IVNTDefinition> d = GetDefinition();
    if (!d)
        return;
    for (int i = 0; i < settings->GetCount(); ++i) {
        const std::string name = settings->GetItems(i);
        // Login and password are kept as secrets of the definition, so they are read through their
        // own function here and written the same way in SaveDetailSettings.
        const bool secret = name == "LOGIN" || name == "PASSWORD";
        settings->SetValueByName(name, secret ? GetDefinitionSecret(d.get(), name) : d->GetAsString(name));
    }
}

void TTreeConnection::SaveDetailSettings(IVNTDetailData *settings)
{
    Ref<IVNTDefinition> d = GetDefinition();
    if (!d)
        return;
    for (int i = 0; i < settings->GetCount(); ++i) {
        const std::string name = settings->GetItems(i);
        const std::string value = settings->GetValues(i);
        // The driver name is shown among the settings but not written back, so saving cannot move
        // a definition to another driver.
        if (name == "DRIVERNAME")
            continue;
        if (name == "LOGIN" || name == "PASSWORD")
            SetDefinitionSecret(d.get(), name, value);
        else
            d->SetAsString(name, value);
    }
}

bool TTreeConnection::CheckObiDaten(IVNTDetailData *record, TStringList &failures)
{
    if (record->GetValueByName("HOSTNAME").empty()) {
        failures.Add("HOSTNAME", 21012);
        return false;
    }
    return true;
}

void TTreeConnection::CheckObiFreigabe(IVNTDetailData *, TStringList &permissions, int)
{
    for (const char *name : {"HOSTNAME", "PORT", "LOGIN", "PASSWORD", "STOREPW"})
        permissions.Add(name, 3);
}

void TTreeConnection::GetCurDatabase(std::string &database)
{
    database = m_db;
}

// Rewrites the lines in place: kind "table" turns "orders=Orders" into "table:orders=Orders".
int TTreeConnection::Translate(const std::string &kind, TStringList &lines)
{
    // Captions as an engine gives them: the kind before each name.
    for (int i = 0; i < lines.Count(); ++i)
        lines.Put(i, kind + ":" + lines.Names(i) + "=" + lines.ValueFromIndex(i));
    return 0;
}

int TTreeConnection::CountTableRecords(const std::string &, std::int64_t &count)
{
    count = 0;
    return 0;
}

void TTreeConnection::GetServerInfos(TStringList &lines)
{
    lines.Add("Host=");
    lines.Add("Address=");
}

int TTreeConnection::InternalCheckServerPort()
{
    Ref<IVNTDefinition> d = GetDefinition();
    std::lock_guard<std::mutex> l(Script().lock);
    // Recorded whether or not the port counts as open, so a test can check which host was asked
    // for; empty without a definition.
    Script().probedHost = d ? d->GetAsString("HOSTNAME") : std::string();
    return Script().portOpen;
}

int TTreeConnection::InternalConnect(const std::string &db, int)
{
    Ref<IVNTDefinition> d = GetDefinition();
    std::string expected;
    {
        // The inner block releases the lock before the definition's secret is read.
        std::lock_guard<std::mutex> l(Script().lock);
        expected = Script().password;
    }
    if (!d || GetDefinitionSecret(d.get(), "PASSWORD") != expected)
        return -1045;
    // Counts successful connects only; a missing definition or a wrong password has already
    // returned -1045.
    ++Script().connects;
    m_db = db;
    return 0;
}

void TTreeConnection::InternalCloneConnection(Ref<IVNTConnection> &clone)
{
    // The clone shares the definition and manager, but m_db, the rows and the break callback are
    // not handed over here.
    ++Script().clones;
    auto *c = TVNTObject::Create<TTreeConnection>(GetDefinition().get(), Manager());
    clone = Ref<IVNTConnection>(static_cast<IVNTConnection *>(c));
}

int TTreeConnection::InternalSelectDB(const std::string &db, bool)
{
    m_db = db;
    return 0;
}

int TTreeConnection::InternalBreakCallBack(int ms, std::intptr_t value, TVNTBreakEvent callback)
{
    // An interval of 0 or less removes the callback. The interval itself is not kept:
    // InternalGetInfo polls about every 50 ms whatever was asked for.
    m_poll = ms > 0 ? std::move(callback) : TVNTBreakEvent();
    m_pollValue = value;
    return 0;
}

int TTreeConnection::InternalGetInfo(const std::string &, const std::string &name)
{
    ++Script().infoQueries;
    int stepMs = 0;
    {
        std::lock_guard<std::mutex> l(Script().lock);
        stepMs = Script().stepMs;
        // Copied under the lock, so later changes to the script do not touch rows being fetched. A
        // name without scripted rows gives an empty result.
        m_result = Script().rows[name];
    }
    // Forgets a break from before this statement. One that arrives during the wait, from the
    // callback or elsewhere, ends it with -213 at the next turn of the loop. With stepMs 0 the
    // loop is not entered, so there is neither polling nor a break; with 120 the callback runs
    // about twice.
    m_broken = false;
    const auto start = std::chrono::steady_clock::now();
    auto lastPoll = start;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(stepMs)) {
        if (m_broken)
            return -213;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // The engine polls the break callback while a statement runs.
        if (m_poll && std::chrono::steady_clock::now() - lastPoll >= std::chrono::milliseconds(50)) {
            lastPoll = std::chrono::steady_clock::now();
            m_poll(m_pollValue);
        }
    }
    // Stands before the first row, so that the first InternalFetchNext moves to row 0.
    m_row = -1;
    return 0;
}

int TTreeConnection::InternalBreakSQL()
{
    ++Script().breaks;
    m_broken = true;
    return 0;
}

int TTreeConnection::InternalFieldCount(int &count)
{
    count = m_result.empty() ? 0 : 1;
    return 0;
}

int TTreeConnection::InternalFetchNext()
{
    ++m_row;
    // With two rows, successive calls return 0, 0 and 100; with none, the first call already
    // returns 100.
    return m_row < int(m_result.size()) ? 0 : 100;
}

bool TTreeConnection::InternalGetEof()
{
    // Turns true only once a fetch has passed the last row; even an empty result reads false
    // before its first fetch, as m_row is still -1.
    return m_row >= int(m_result.size());
}

int TTreeConnection::InternalFieldName(int, std::string &name)
{
    // Each scripted row is a pair of field name and value, so the name can change from row to row.
    // Outside the rows both name and value come back empty.
    name = m_row >= 0 && m_row < int(m_result.size()) ? m_result[std::size_t(m_row)].first : std::string();
    return 0;
}

int TTreeConnection::InternalFieldValue(int, std::string &v, bool &isNull, std::string *)
{
    v = m_row >= 0 && m_row < int(m_result.size()) ? m_result[std::size_t(m_row)].second : std::string();
    isNull = false;
    return 0;
}

int TTreeConnection::InternalRefreshTableStatistics(const std::string &)
{
    return 0;
}

TVNTConnection *TTreeEngineClass::Create(IVNTDefinition *def, TVNTConnectionHost *manager) const
{
    return TVNTObject::Create<TTreeConnection>(def, manager);
}

void TTreeEngineClass::ConnectParams(TStringList &params) const
{
    params.Add("HOSTNAME=");
    params.Add("PORT=3306");
}

const TTreeEngineClass &TTreeEngineClass::Instance()
{
    static const TTreeEngineClass c;
    return c;
}

void RegisterTreeEngine()
{
    // Keeps repeated calls from registering the engine again.
    static bool done = false;
    if (done)
        return;
    done = true;
    TVNTDBManager::Current()->RegisterDBConnection(&TTreeEngineClass::Instance());
}

} // namespace vnt::test

#include "core/VNTObjFactory.h"
#include "support/program_start.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/settings/VNTInformixGlobal.h"
#include "mainwindow/VNTSchemaFile.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vnt::test {

namespace {

// Holds what must outlast single tests: the program's folder and the note that it was started. The
// folder is a member, so it still exists when TearDown shuts the program down.
class TProgramEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (m_started)
            VNTShutdown();
    }
    void Start()
    {
        if (m_started)
            return;
        m_started = true;
        // A proxy of the machine the tests run on would change what the windows say.
        for (const char *var : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY"})
            qunsetenv(var);
        StartProgramIn(m_root);
        // Registers with the current manager, hence after the program start.
        RegisterTreeEngine();
    }

private:
    QTemporaryDir m_root;
    bool m_started = false;
};

TProgramEnvironment *g_env = nullptr;

} // namespace

void StartProgramOnce()
{
    if (!g_env) {
        g_env = new TProgramEnvironment;
        ::testing::AddGlobalTestEnvironment(g_env); // gtest owns it
    }
    // Called directly because a test's SetUp gets here when gtest has already set up its
    // environments. Later calls return at once.
    g_env->Start();
}

std::string UserDir()
{
    return ProgramFolders().UserDir;
}

// Changes only the manager's definitions; WriteSettings must follow for them to reach the settings
// file. A connect succeeds only if `password` equals Script().password. The assertion ends just
// this helper, not the calling test.
void AddTreeDefinition(const std::string &name, const std::string &host, const std::string &password)
{
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams(TreeDriverId, name, true);
    Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition(name);
    ASSERT_TRUE(d);
    d->SetAsString("HOSTNAME", host);
    SetDefinitionSecret(d.get(), "LOGIN", "tester");
    SetDefinitionSecret(d.get(), "PASSWORD", password);
    d->SetAsString("STOREPW", "1");
}

// An unreadable file, a block that does not load and a file without definitions all give an empty
// list.
std::vector<std::string> DefinitionsInFile(const std::string &schemaFile)
{
    const TSchemaFileRead r = ReadSchemaFile(schemaFile);
    if (r.State != TSchemaFileState::Read)
        return {};
    // The buffer works on `bytes` without owning it, so `bytes` must live until Load is done.
    QByteArray bytes(r.Content.DefinitionsBlock.data(), qsizetype(r.Content.DefinitionsBlock.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // A separate list, so that loading leaves the manager's own definitions alone.
    Ref<IVNTDefinitions> stored(TVNTObject::Create<TVNTDefinitions>());
    if (!stored->Load(buffer))
        return {};
    std::vector<std::string> names;
    for (int i = 0; i < stored->GetCount(); ++i)
        names.push_back(stored->GetItems(i)->GetName());
    return names;
}

// Looks at direct children only and returns the first exact match. A null node gives null, so
// lookups can be nested without a check between them.
TVNTTreeNode *ChildNamed(TVNTTreeNode *node, const std::string &caption)
{
    for (int i = 0; node && i < node->ChildCount(); ++i)
        if (node->Child(i)->NodeData()->Caption() == caption)
            return node->Child(i);
    return nullptr;
}

// The condition is tested before the clock, so one that already holds returns at once, even with
// ms 0. Waiting through QTest::qWait keeps the event loop running, which lets queued work make the
// condition true. The limit is stretched by WaitScale: 1000 ms at a scale of 3 allows 3000.
bool WaitUntil(const std::function<bool()> &cond, int ms)
{
    ms *= ::vnt::test::WaitScale();
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

} // namespace vnt::test
