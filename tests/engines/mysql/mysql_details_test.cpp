// The MySQL detail factory: the property records of every object kind, the
// settings record's presets, the driver list, the index-column order and the
// captions after a change of language.
#include "core/VNTCoreServices.h"
#include "core/VNTDBManager.h"
#include "core/VNTDummyDriver.h"
#include "core/VNTLanguage.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTDetailData.h"
#include "core/interfaces/IVNTLanguage.h"
#include "engines/mysql/catalogue/VNTMySqlDetails.h"
#include "engines/mysql/VNTMySqlFactory.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace vnt;

namespace {

// Builds property records through the MySQL detail factory, with no server involved, and compares
// them with fixed expectations. A kind's name goes into CreateDetailData, and the record that
// comes back is read by entry position or by entry name. Three of the tests make their own factory
// through this helper; the settings test fetches one from the driver manager, so it has to
// register the core services and the engine first. The language service is shared by the whole
// process, and the last test leaves it on Deutsch.
Ref<TVNTMySqlDBDetailFactory> factory() { return Ref<TVNTMySqlDBDetailFactory>(TVNTObject::Create<TVNTMySqlDBDetailFactory>()); }

} // namespace

TEST(MySqlDetailFactory, RecordsOfEveryKind)
{
    Ref<TVNTMySqlDBDetailFactory> f = factory();
    // Each row pins the entry count, the names at both ends and the ID field, so adding, removing
    // or moving an entry at either end means changing its row. Rows with 0 entries still demand a
    // record, but an empty one without an ID field.
    const struct {
        const char *kind;
        int entries;
        const char *first;
        const char *last;
        const char *idField;
    } kinds[] = {
        {"Constraint", 9, "CONSTRAINT_NAME", "DEL_CASCADE", "CONSTRAINT_NAME"},
        {"DBEngine", 6, "Engine", "Savepoints", "Engine"},
        {"DBEvent", 17, "Event_Name", "Event_Comment", "Event_Name"},
        {"Feld", 19, "Position", "TableName", "ColName"},
        {"Func_Proc", 8, "Name", "Comment", "Name"},
        {"Proc_Proc", 8, "Name", "Comment", "Name"},
        {"Index_Col", 4, "ColName", "Sort", "ColName"},
        {"Index", 4, "IndexName", "OrgName", "IndexName"},
        {"DBPlugIn", 9, "Plugin_Name", "Plugin_Description", "Plugin_Name"},
        {"Einstellungen", 12, "DRIVERNAME", "LIBRARY_PATH", ""},
        {"Tabelle", 26, "Tablename", "HasData", "Tablename"},
        {"Trigger", 6, "Trigger", "Definer", "Trigger"},
        {"User", 11, "Host", "max_user_connections", "User"},
        {"View", 7, "Table_Name", "Table_Catalog", "Table_Name"},
        {"Sequence", 0, "", "", ""},
        {"Synonym", 0, "", "", ""},
        {"Eigenschaft", 0, "", "", ""},
    };
    for (const auto &k : kinds) {
        Ref<IVNTDetailData> r = f->CreateDetailData(k.kind);
        ASSERT_TRUE(r) << k.kind;
        EXPECT_EQ(r->GetName0(), k.kind);
        EXPECT_EQ(r->GetZustand(), vdzNew) << k.kind;
        ASSERT_EQ(r->GetCount(), k.entries) << k.kind;
        // For an empty kind such as Sequence the last position would be 0 - 1 = -1, so the name
        // checks are left out.
        if (k.entries) {
            EXPECT_EQ(r->GetItems(0), k.first) << k.kind;
            EXPECT_EQ(r->GetItems(k.entries - 1), k.last) << k.kind;
            for (int i = 0; i < k.entries; ++i)
                EXPECT_EQ(r->GetIndex(i), i) << k.kind;
        }
        EXPECT_EQ(r->GetIDField(), k.idField) << k.kind;
    }
    Ref<IVNTDetailData> field = f->CreateDetailData("Feld");
    EXPECT_EQ(field->GetValueByName("Typ"), "");
    // From here on entries are addressed by position; an entry inserted ahead of them shifts these
    // numbers.
    EXPECT_EQ(field->GetStandard(2), "VARCHAR");
    EXPECT_EQ(field->GetItemNames(1), "Feldname");
    EXPECT_EQ(field->GetItemNames(16), "OrgName");
    EXPECT_EQ(field->GetAlias(9), "Nein,Ja");
    EXPECT_EQ(field->GetTyp(9), 5);
    Ref<IVNTDetailData> engine = f->CreateDetailData("DBEngine");
    EXPECT_EQ(engine->GetWertevorrat(3), "YES,NO,_");
    // Values and captions pair up by place in their comma lists: YES with Ja, NO with Nein, _ with
    // Unbekannt.
    EXPECT_EQ(engine->GetAlias(3), "Ja,Nein,Unbekannt");
    Ref<IVNTDetailData> index = f->CreateDetailData("Index");
    EXPECT_EQ(index->GetAlias(2), "BTREE,Volltext,räumlich,Hash,RTREE");
    Ref<IVNTDetailData> constraint = f->CreateDetailData("Constraint");
    EXPECT_TRUE(constraint->GetCheckValues(3));
    Ref<IVNTDetailData> table = f->CreateDetailData("Tabelle");
    EXPECT_EQ(table->GetBorder(15), -1);
    EXPECT_EQ(table->GetTyp(17), 25);
    EXPECT_EQ(table->GetAlias(14), "Nein,Ja,Standard");

    Ref<IVNTDetailData> user = f->CreateDetailData("User");
    user->SetValueByName("Host", "localhost");
    user->SetValueByName("User", "anna");
    // The display name joins two entries, while the ID value below is the User entry alone.
    EXPECT_EQ(user->GetNameValue(), "localhost [anna]");
    EXPECT_EQ(user->GetIDValue(), "anna");
    // The leading comma makes the first of the four choices an empty caption.
    EXPECT_EQ(user->GetAlias(3), ",SSL,X509,SPECIFIED");
}

TEST(MySqlDetailFactory, SettingsRecordHasPresetsAndTheRegisteredDrivers)
{
    RegisterCoreServices();
    Ref<IVNTDBManager> served = VNTGetInterface<IVNTDBManager>();
    // The registration calls take this raw pointer; served holds the reference for as long as mgr
    // is used.
    auto *mgr = dynamic_cast<TVNTDBManager *>(served.get());
    ASSERT_TRUE(mgr);
    // The null driver registers first and is not offered.
    RegisterDummyDriver(mgr);
    RegisterMySqlEngine(mgr);
    Ref<IVNTDBDetailFactory> viaManager;
    mgr->GetDetFactoryByID("MYSQL_DRIVER", viaManager);
    ASSERT_TRUE(viaManager);

    Ref<IVNTDetailData> s = viaManager->CreateDetailData("Einstellungen");
    const struct {
        const char *entry;
        const char *value;
    } presets[] = {{"DRIVERNAME", "MYSQL_DRIVER"}, {"STOREPW", "1"},   {"COMPRESS", "0"},     {"NAMED_PIPE", "0"},
                   {"TIMEOUT", "30"},             {"CONNECT_RETRY", "2"}, {"HOSTNAME", ""}, {"PASSWORD", ""}};
    for (const auto &p : presets)
        EXPECT_EQ(s->GetValueByName(p.entry), p.value) << p.entry;
    // Two drivers are registered by now, so the exact match also fails on a second name or a stray
    // comma.
    EXPECT_EQ(s->GetWertevorrat(0), "MYSQL_DRIVER");
    EXPECT_EQ(s->GetBorder(4), -1);
    EXPECT_EQ(s->GetItemNames(11), "Pfad und Name der MySql-Client-Bibliothek \"libmariadb.so.3\"");
    // The record and its factory are released before the engine that supplied them is
    // unregistered; the drivers then leave in reverse order of registration.
    s = nullptr;
    viaManager = nullptr;
    UnregisterMySqlEngine(mgr);
    UnregisterDummyDriver(mgr);
}

TEST(MySqlDetailFactory, IndexColumnsSortByPosition)
{
    Ref<TVNTMySqlDBDetailFactory> f = factory();
    Ref<IVNTDetailData> index = f->CreateDetailData("Index");
    // Added out of order on purpose: unsorted, the first child would be c3 and the last c2, so the
    // checks below fail unless Sort moves them.
    for (const char *pos : {"3", "1", "2"}) {
        Ref<IVNTDetailData> c = f->CreateDetailData("Index_Col");
        c->SetValueByName("ColName", std::string("c") + pos);
        c->SetValueByName("Position", pos);
        index->AddChild(c->GetValueByName("ColName"), c.get());
    }
    index->Sort();
    EXPECT_EQ(index->GetChilds(0)->GetValueByName("ColName"), "c1");
    EXPECT_EQ(index->GetChilds(2)->GetValueByName("ColName"), "c3");
    // Other kinds compare equal and keep their order.
    Ref<IVNTDetailData> a = f->CreateDetailData("Feld"), b = f->CreateDetailData("Feld");
    EXPECT_EQ(f->CmpDetail(a.get(), b.get()), 0);
    Ref<IVNTDetailData> bad = f->CreateDetailData("Index_Col");
    // A position that is no number makes the comparison throw instead of yielding some order. The
    // other operand is c1 with position 1, so only this side can be the cause.
    bad->SetValueByName("Position", "x");
    EXPECT_ANY_THROW(f->CmpDetail(bad.get(), index->GetChilds(0).get()));
    FreeData(index);
}

TEST(MySqlDetailFactory, NewRecordsTakeTheCaptionsOfTheLanguageInUse)
{
    // A factory that made records before keeps no captions of the last language.
    RegisterLanguageService();
    Ref<IVNTLanguage> lang = VNTGetInterface<IVNTLanguage>();
    // The service keeps its language folders for the process: one folder for all runs.
    static QTemporaryDir dir;
    {
        // The inner block ends the life of the QFile, which closes it and writes its buffer out
        // before AddLangPath is given the folder.
        QFile f(dir.filePath("english.lng"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("English\r\n\r\n\r\n50008=Column name\r\n34=No\r\n35=Yes\r\n");
    }
    // These three numbers are the ones the English file translates; the texts here are what the
    // checks expect under Deutsch, which has no file.
    lang->AddLangConst(50008, "Feldname");
    lang->AddLangConst(34, "Nein");
    lang->AddLangConst(35, "Ja");
    lang->SetDefaultLanguage("Deutsch");
    lang->AddLangPath(dir.path().toStdString());
    Ref<TVNTMySqlDBDetailFactory> f = factory();
    // One factory serves all four steps. English twice covers a repeated setting, and the return
    // to Deutsch shows that captions are replaced in both directions.
    const struct {
        const char *language, *caption, *alias;
    } steps[] = {{"Deutsch", "Feldname", "Nein,Ja"}, {"English", "Column name", "No,Yes"},
                 {"English", "Column name", "No,Yes"}, {"Deutsch", "Feldname", "Nein,Ja"}};
    for (const auto &s : steps) {
        SCOPED_TRACE(s.language);
        lang->SetLanguage(s.language);
        Ref<IVNTDetailData> field = f->CreateDetailData("Feld");
        EXPECT_EQ(field->GetItemNames(1), s.caption);
        EXPECT_EQ(field->GetAlias(9), s.alias);
    }

    // Records made on other threads while the language changes (a statement's
    // thread reads properties while the user switches): each caption is one of
    // the two languages', and the records made after the last switch are in it.
    std::atomic<bool> stop{false};
    // Atomic because three makers add to them while the test's thread reads made.
    std::atomic<int> wrong{0}, made{0};
    std::vector<std::thread> makers;
    for (int t = 0; t < 3; ++t)
        makers.emplace_back([&] {
            while (!stop) {
                Ref<IVNTDetailData> field = f->CreateDetailData("Feld");
                const std::string c = field->GetItemNames(1);
                // The comparison adds 1 when the caption is neither language's text, otherwise 0.
                wrong += c != "Feldname" && c != "Column name";
                ++made;
            }
        });
    for (int i = 0; i < 20; ++i) {
        // Taken before the switch; with before = 10 the loop waits until made reaches 13, so
        // record making goes on throughout the switches instead of all 20 passing before a maker
        // has run.
        const int before = made;
        // Even rounds choose English and odd ones Deutsch; the last round, i = 19, therefore ends
        // on Deutsch, which the final check relies on.
        lang->SetLanguage(i % 2 ? "Deutsch" : "English");
        while (made < before + 3)
            std::this_thread::yield();
    }
    // The makers use the test's locals by reference, so they must be stopped and joined before
    // those go out of scope; destroying a thread that is still joinable would end the process.
    // Joining first also makes the count in wrong final.
    stop = true;
    for (std::thread &m : makers)
        m.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(f->CreateDetailData("Feld")->GetItemNames(1), "Feldname");
}
