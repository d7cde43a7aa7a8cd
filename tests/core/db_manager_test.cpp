// The DB manager's pool, engine registration and plug-in modules, and the null driver.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTDetailData.h"
#include "core/VNTDummyDriver.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/interfaces/IVNTDetailData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

using namespace vnt;

// A class of its own (distinct address) answering with a chosen driver id.
class TTaggedClass : public TVNTDummyConnectionClass {
public:
    TTaggedClass(std::string id, int tag) : m_id(std::move(id)), m_tag(tag) {}
    std::string GetConnID() const override { return m_id; }
    // Builds the connection through the base class, then points it at this object, so that it
    // belongs to the tagged class and not to the plain null driver.
    TVNTConnection *Create(IVNTDefinition *def, TVNTConnectionHost *manager) const override
    {
        ++made;
        TVNTConnection *c = TVNTDummyConnectionClass::Create(def, manager);
        c->SetConnClass(this);
        return c;
    }
    int Tag() const { return m_tag; }
    // Mutable because Create is const. It is a plain int, so it suits only tests that make
    // connections from one thread.
    mutable int made = 0;

private:
    std::string m_id;
    int m_tag;
};

struct ManagerFixture : ::testing::Test {
    // Runs once for the suite, before the first manager is made, because the tests work with
    // definitions and detail records.
    static void SetUpTestSuite()
    {
        RegisterDefinitionServices();
        RegisterDetailDataService();
    }

    Ref<TVNTDBManager> mgr{TVNTObject::Create<TVNTDBManager>()};

    // Every test starts with a new manager that has the null driver registered first, which is why
    // that driver leads the lists the tests compare.
    void SetUp() override { RegisterDummyDriver(mgr.get()); }
    // Runs even when an ASSERT has ended the test early, so the manager is closed in every case.
    void TearDown() override { mgr->Close(); }

    // The definition belongs to the manager's collection, so callers may drop the returned
    // reference and still look it up by name. It stays there until Delete is called.
    Ref<IVNTDefinition> addDef(const std::string &name, const std::string &driver)
    {
        Ref<IVNTDefinition> d = mgr->GetDefs()->Add();
        d->SetDriver(driver);
        d->SetName(name);
        return d;
    }
    // Gives an empty reference when no connection can be served, which the tests for missing
    // drivers and unknown names check.
    Ref<IVNTConnection> conn(const std::string &name)
    {
        Ref<IVNTConnection> c;
        mgr->GetConnectionByID(name, c);
        return c;
    }
    TStringList drivers()
    {
        TStringList l;
        mgr->ListDrivers(l);
        return l;
    }
};


TEST_F(ManagerFixture, DefinitionNamesDifferingInCaseShareOneConnection)
{
    // Four spellings of one name follow, and the pool must end up with a single live connection.
    addDef("Prod", DummyDriverId);
    auto a = conn("Prod");
    auto b = conn("PROD");
    auto c = conn("prod");
    auto d = conn(" prod "); // names are compared trimmed, as the definitions compare them
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a.get(), c.get());
    EXPECT_EQ(a.get(), d.get());
    EXPECT_EQ(mgr->LiveConnectionCount(), 1);
    a = b = c = d = nullptr;
    EXPECT_EQ(mgr->LiveConnectionCount(), 0); // freed on last release, and gone from the pool
}

// The connection is found by the name its definition carries now, also where that
// definition is not the collection's own and where a rename is still in an update.
TEST_F(ManagerFixture, ConnectionIsFoundByTheNameItsDefinitionCarriesNow)
{
    // Declared before the cases because one of them captures it by reference to make a connection
    // without going through the pool's own lookup.
    TVNTDummyConnectionClass cls;
    const struct {
        const char *what;
        // Renames or makes; gives the name to ask for.
        std::function<std::string(IVNTDefinition &, Ref<IVNTConnection> &)> change;
        bool same; // the connection already made is the answer
    } cases[] = {
        {"renamed", [](IVNTDefinition &d, Ref<IVNTConnection> &) { d.SetName("After"); return std::string("AFTER"); },
         true},
        {"renamed in an update not yet ended",
         [](IVNTDefinition &d, Ref<IVNTConnection> &) {
             // The update is left open on purpose, so the lookup happens while the rename is still
             // pending. The loop below ends it.
             d.GetParams().BeginUpdate();
             d.GetParams().SetValue("DEFINITIONNAME", "Mid");
             return std::string("mid");
         },
         true},
        {"asked by the name it had",
         [&](IVNTDefinition &d, Ref<IVNTConnection> &) {
             // The rename frees the name "Before", and a second definition then takes it. Asking
             // for "Before" must give a connection for that new definition, not the one whose
             // definition used to have the name.
             d.SetName("After");
             addDef("Before", DummyDriverId);
             return std::string("Before");
         },
         false},
        {"made for a definition outside the collection",
         [&](IVNTDefinition &, Ref<IVNTConnection> &made) {
             // The connection is made directly by the class with the manager as its host, yet a
             // lookup by name must still find it.
             Ref<IVNTDefinition> own = mgr->GetDefs()->AddInternal();
             own->SetDriver(DummyDriverId);
             own->SetName("Own");
             made = Ref<IVNTConnection>(static_cast<IVNTConnection *>(cls.Create(own.get(), mgr.get())));
             return std::string("own");
         },
         true},
    };
    for (const auto &c : cases) {
        Ref<IVNTDefinition> d = addDef("Before", DummyDriverId);
        Ref<IVNTConnection> made = conn("Before");
        ASSERT_TRUE(made) << c.what;
        const std::string name = c.change(*d, made);
        const Ref<IVNTConnection> found = conn(name);
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(found.get() == made.get(), c.same) << c.what;
        // Only the second case leaves an update open, and it is ended before the definition is
        // deleted.
        if (d->GetParams().Updating())
            d->GetParams().EndUpdate();
        made = nullptr;
        d->Delete();
        // The third case added another definition called "Before". It is removed so that the next
        // case starts with just one of that name.
        if (Ref<IVNTDefinition> left = mgr->GetDefs()->FindDefinition("Before"))
            left->Delete();
    }
}

TEST_F(ManagerFixture, DefinitionsMadeOnFirstUseFromTwoThreadsAreOne)
{
    // Each round needs a new manager, since the definitions are made only once per manager and the
    // race exists only at that moment.
    for (int round = 0; round < 20; ++round) {
        Ref<TVNTDBManager> fresh(TVNTObject::Create<TVNTDBManager>());
        std::promise<void> go;
        // Both threads wait on this shared future, so that set_value releases them together and
        // their first calls are likely to overlap.
        auto start = go.get_future().share();
        auto ask = [&] {
            start.wait();
            return fresh->GetDefs();
        };
        // The explicit launch policy forces real threads. Under the default policy a call may be
        // deferred until get(), and the two would then run one after the other.
        auto f1 = std::async(std::launch::async, ask);
        auto f2 = std::async(std::launch::async, ask);
        go.set_value();
        const auto d1 = f1.get();
        const auto d2 = f2.get();
        ASSERT_TRUE(d1);
        EXPECT_EQ(d1.get(), d2.get()) << round;
        fresh->Close();
    }
}

TEST_F(ManagerFixture, TwoThreadsAskingAtOnceGetOneConnection)
{
    addDef("Shared", DummyDriverId);
    // The references end with each round, so the next one has to make the connection anew and the
    // race is repeated.
    for (int round = 0; round < 20; ++round) {
        std::promise<void> go;
        auto start = go.get_future().share();
        auto ask = [&] {
            start.wait();
            return conn("Shared");
        };
        auto f1 = std::async(std::launch::async, ask);
        auto f2 = std::async(std::launch::async, ask);
        go.set_value();
        auto c1 = f1.get();
        auto c2 = f2.get();
        ASSERT_TRUE(c1);
        // Both references are still held here, so equal addresses mean one object and not memory
        // that was used again.
        EXPECT_EQ(c1.get(), c2.get()) << "round " << round;
    }
}

// Each thread often drops the last reference while another is looking the same
// connection or factory up: a dying object must never be handed out again.
TEST_F(ManagerFixture, ObjectsReleasedWhileOthersAskAreNotHandedOutAgain)
{
    addDef("Churn", DummyDriverId);
    std::atomic<int> missing{0};
    auto churn = [&] {
        // Both references are dropped at the end of every pass. With four threads that makes 8000
        // chances for a lookup to meet an object whose last reference is just going away.
        for (int i = 0; i < 2000; ++i) {
            auto c = conn("Churn");
            Ref<IVNTDBDetailFactory> f;
            mgr->GetDetFactoryByID(DummyDriverId, f);
            // The objects are used, not just tested for null: the flag must be the 1 of the null
            // driver, and the factory must still make a record.
            if (!c || !f || c->GetConnectionFlag() != 1 || !f->CreateDetailData("Tabelle"))
                ++missing;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(churn);
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(missing.load(), 0);
    // Every thread has been joined and has dropped its references, so the pool must be empty
    // again.
    EXPECT_EQ(mgr->LiveConnectionCount(), 0);
}

TEST_F(ManagerFixture, FirstRegisteredClassOfADriverMakesTheConnections)
{
    TTaggedClass first("TWIN_DRIVER", 1), second("TWIN_DRIVER", 2);
    mgr->RegisterDBConnection(&first);
    mgr->RegisterDBConnection(&second);
    // The lower-case spelling also shows that a definition finds its driver whatever the case of
    // the id.
    addDef("Twin", "twin_driver");
    auto c = conn("Twin");
    ASSERT_TRUE(c);
    EXPECT_EQ(first.made, 1);
    EXPECT_EQ(second.made, 0);
    // The connection goes first, because it was pointed at the class object that is unregistered
    // next.
    c = nullptr;
    // Both classes live on this test's stack while the manager lives on through TearDown, so they
    // must be unregistered before the test returns.
    mgr->UnregisterDBConnection(&second);
    mgr->UnregisterDBConnection(&first);
}

TEST_F(ManagerFixture, UnregisterRemovesTheLastRegistrationOnly)
{
    TTaggedClass x("X_DRIVER", 1), y("Y_DRIVER", 2);
    mgr->RegisterDBConnection(&x);
    mgr->RegisterDBConnection(&y);
    // The same class may be registered twice and is then listed twice. Unregistering removes the
    // later entry, so X, Y, X becomes X, Y.
    mgr->RegisterDBConnection(&x);
    EXPECT_EQ(drivers().Text(), std::string(DummyDriverId) + "\r\nX_DRIVER\r\nY_DRIVER\r\nX_DRIVER\r\n");
    mgr->UnregisterDBConnection(&x);
    EXPECT_EQ(drivers().Text(), std::string(DummyDriverId) + "\r\nX_DRIVER\r\nY_DRIVER\r\n");
    TStringList ids;
    mgr->ListDriverIDs(ids);
    EXPECT_EQ(ids.Objects(0), 1); // the null driver's connection-kind bit
    mgr->UnregisterDBConnection(&x);
    mgr->UnregisterDBConnection(&y);
    mgr->UnregisterDBConnection(&y); // absent: nothing happens
}

TEST_F(ManagerFixture, DefinitionWithoutEngineIsNotServedButKept)
{
    addDef("Orphan", "NO_SUCH_DRIVER");
    addDef("Blank", "");
    // Three ways to have no engine: a driver nobody registered, an empty driver, and a name
    // without a definition. Each gives an empty reference and adds nothing to the pool.
    EXPECT_FALSE(conn("Orphan"));
    EXPECT_FALSE(conn("Blank"));
    EXPECT_FALSE(conn("Unknown"));
    EXPECT_EQ(mgr->LiveConnectionCount(), 0);
    EXPECT_TRUE(mgr->GetDefs()->FindDefinition("Orphan"));
}

TEST_F(ManagerFixture, InitConnParamsLeavesAnExistingDefinitionAlone)
{
    auto d = addDef("Existing", "X");
    d->SetAsString("HOSTNAME", "db1");
    // The name is already taken, so neither the other driver id nor defaults may overwrite what
    // the definition holds.
    mgr->InitConnParams(DummyDriverId, "Existing", false);
    EXPECT_EQ(d->GetDriver(), "X");
    EXPECT_EQ(d->GetAsString("HOSTNAME"), "db1");

    mgr->InitConnParams(DummyDriverId, "Fresh", true);
    auto fresh = mgr->GetDefs()->DefinitionByName("Fresh");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->GetDriver(), DummyDriverId);
    // For a driver that is not registered no definition is made at all.
    mgr->InitConnParams("NO_DRIVER", "Nobody", false);
    EXPECT_FALSE(mgr->GetDefs()->DefinitionByName("Nobody"));
}

TEST_F(ManagerFixture, DefinitionDiffersComparesOwnLinesWhateverTheirOrder)
{
    // An edited copy against the stored definition: same name, lines in another order.
    Ref<IVNTDefinition> a(new TVNTDefinition(nullptr));
    Ref<IVNTDefinition> b(new TVNTDefinition(nullptr));
    a->SetParams(TStringList{"DEFINITIONNAME=S", "HOSTNAME=h", "PORT=1", "LOGIN=u"});
    b->SetParams(TStringList{"LOGIN=u", "HOSTNAME=h", "PORT=1", "DEFINITIONNAME=S"});
    EXPECT_FALSE(mgr->DefinitionDiffers(a.get(), b.get()));
    b->SetParams(TStringList{"LOGIN=u", "HOSTNAME=h", "PORT=2", "DEFINITIONNAME=S"});
    EXPECT_TRUE(mgr->DefinitionDiffers(a.get(), b.get()));
    // All shared lines are equal here, and the one extra line is enough to make them differ.
    b->SetParams(TStringList{"LOGIN=u", "HOSTNAME=h", "PORT=1", "DEFINITIONNAME=S", "TIMEOUT=5"});
    EXPECT_TRUE(mgr->DefinitionDiffers(a.get(), b.get()));
}

TEST_F(ManagerFixture, BackupFolder)
{
    // Starts with a text so that the check shows the call empties it when no folder is set.
    std::string dir = "x";
    mgr->GetBackupDir(dir);
    EXPECT_EQ(dir, "");
    mgr->SetBackupDir("/data/Backup");
    mgr->GetBackupDir(dir);
    EXPECT_EQ(dir, "/data/Backup");
}

TEST_F(ManagerFixture, PlugInModuleRegistersWhileLoaded)
{
    // The count below expects this build folder to hold exactly one loadable module.
    mgr->SetPluginDir(VNT_BINARY_DIR "/tests/PlugIns");
    mgr->Open(nullptr);
    EXPECT_EQ(mgr->PluginCount(), 1);
    EXPECT_GE(drivers().IndexOf("PLUGIN_DRIVER"), 0);
    addDef("ViaPlugin", "PLUGIN_DRIVER");
    {
        // The inner block releases the connection before Close drops the module whose engine made
        // it.
        auto c = conn("ViaPlugin");
        ASSERT_TRUE(c);
        std::string id;
        c->GetConnectionID(id);
        EXPECT_EQ(id, DummyDriverId); // the plug-in's engine is a renamed null driver
    }
    mgr->Close();
    EXPECT_EQ(mgr->PluginCount(), 0);
    EXPECT_LT(drivers().IndexOf("PLUGIN_DRIVER"), 0);
}

// Code is loaded only from a module and folder that nobody but this account (or
// root) may change.
TEST_F(ManagerFixture, PlugInsOthersMayWriteAreNotLoaded)
{
    // Qt writes permissions as hex digits for owner, user, group and others. 0x7755 lets only the
    // owner write, 0x7775 adds the group and 0x7757 adds everybody else. One such right on either
    // the file or the folder is enough to keep the module out.
    const struct {
        QFileDevice::Permissions folder, file;
        int loaded;
    } cases[] = {
        {QFileDevice::Permissions(0x7755), QFileDevice::Permissions(0x7755), 1},
        {QFileDevice::Permissions(0x7755), QFileDevice::Permissions(0x7777), 0},
        {QFileDevice::Permissions(0x7775), QFileDevice::Permissions(0x7755), 0},
        {QFileDevice::Permissions(0x7757), QFileDevice::Permissions(0x7755), 0},
    };
    for (const auto &c : cases) {
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("PlugIns"));
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString module = dir + QStringLiteral("/vnt_test_plugin.dbd");
        ASSERT_TRUE(QFile::copy(QStringLiteral(VNT_BINARY_DIR "/tests/PlugIns/vnt_test_plugin.dbd"), module));
        ASSERT_TRUE(QFile::setPermissions(module, c.file));
        ASSERT_TRUE(QFile::setPermissions(dir, c.folder));
        mgr->SetPluginDir(dir.toStdString());
        mgr->Open(nullptr);
        EXPECT_EQ(mgr->PluginCount(), c.loaded) << std::oct << int(c.folder) << " " << int(c.file);
        // Closed before the temporary folder is removed at the end of the pass, and so that the
        // next case starts with no module loaded.
        mgr->Close();
    }
}

TEST_F(ManagerFixture, MissingPluginFolderIsNotAnError)
{
    mgr->SetPluginDir("/nonexistent/PlugIns");
    mgr->Open(nullptr);
    EXPECT_EQ(mgr->PluginCount(), 0);
}

TEST_F(ManagerFixture, NullDriverAnswers)
{
    auto def = mgr->GetDefs()->Add();
    def->SetDriver(DummyDriverId);
    def->SetName(DummyDefinitionName);
    auto c = conn(DummyDefinitionName);
    ASSERT_TRUE(c);
    EXPECT_EQ(c.get(), conn(DummyDefinitionName).get());

    Ref<IVNTConnection> clone;
    c->CloneConnection(clone);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.get(), c.get());
    EXPECT_NE(dynamic_cast<TVNTDummyConnection *>(clone.get()), nullptr);
    // A clone is a separate object but works from the same definition.
    EXPECT_EQ(clone->GetDefinition().get(), c->GetDefinition().get());

    EXPECT_EQ(c->GetConnectionFlag(), 1);
    EXPECT_EQ(c->connect("", 0), 0);
    EXPECT_TRUE(c->GetConnected());
    // The null driver refuses a select, yet it accepts any text to execute and is at the end from
    // the start.
    EXPECT_EQ(c->Select("select 1"), rc::NotSupported);
    EXPECT_EQ(c->ExecDirect("anything"), 0);
    EXPECT_TRUE(c->Eof());
    EXPECT_EQ(c->LastSerial(), -1);
    int id = 0;
    // The call succeeds although no object is found; the -1 in id tells that, not the return code.
    EXPECT_EQ(c->GetObjID("Tabelle", "t", id), 0);
    EXPECT_EQ(id, -1);
    // Both variables start with the opposite of what is expected, so the checks prove that the
    // call writes them.
    std::string value = "x";
    bool isNull = false;
    EXPECT_EQ(c->FieldValue(1, value, isNull, nullptr), 0);
    EXPECT_TRUE(value.empty());
    EXPECT_TRUE(isNull);
    std::string q;
    // Server, database and owner are dropped when quoting. The way back does not split either: the
    // whole text becomes the name and the other parts stay empty.
    EXPECT_TRUE(c->QuoteQualifier("srv", "db", "own", "tab", q));
    EXPECT_EQ(q, "tab");
    std::string s, d, o, n;
    EXPECT_TRUE(c->UnquoteQualifier("db@srv:own.tab", s, d, o, n));
    EXPECT_EQ(n, "db@srv:own.tab");
    EXPECT_TRUE(s.empty() && d.empty() && o.empty());
    int tx = 0;
    EXPECT_EQ(c->TxCommit(), rc::NoTransaction);
    (void)tx;

    auto meta = c->GetMeta();
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->GetConn().get(), c.get());
    // The old entry shows that a successful call with nothing to list still empties the list.
    TStringList list{"stale"};
    EXPECT_EQ(meta->ListDatabases("", list, 0), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(meta->ListDBProcesses(""), rc::NotSupported);
    // Server values of every kind: the list emptied, not supported.
    for (int kind : {1, 2, 3}) {
        TStringList vars{"stale=1"};
        EXPECT_EQ(meta->ReadVars(kind, vars), rc::NotSupported) << kind;
        EXPECT_EQ(vars.Count(), 0) << kind;
    }
    EXPECT_EQ(meta->PageSize(), 2048);
    EXPECT_EQ(meta->GetServerVersionInt(), -1);

    auto factory = meta->GetDetailFactory();
    ASSERT_TRUE(factory);
    // Whatever the kind, the null driver's factory makes a record that carries that name and has
    // no entries.
    for (const char *kind : {"Tabelle", "Eigenschaft", "Einstellungen", "Trigger"}) {
        auto rec = factory->CreateDetailData(kind);
        ASSERT_TRUE(rec) << kind;
        EXPECT_EQ(rec->GetName0(), kind);
        EXPECT_EQ(rec->GetCount(), 0) << kind;
    }
    Ref<IVNTDBDetailFactory> again;
    // The factory is still held above, so this lookup, with the id in lower case, must return the
    // same object.
    mgr->GetDetFactoryByID("dummy_driver", again);
    EXPECT_EQ(again.get(), factory.get());
}
