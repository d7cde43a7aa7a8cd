// The schema compare window against the private MariaDB server and the Informix
// stand-in: two databases that differ by a table, a column type, an index, a
// view's text and a routine; a database against itself; a MariaDB database
// against an Informix one with the same tables; and the way from the main
// window's menu to the window.
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScriptParser.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "engines/informix/VNTInformix.h"
#include "mainwindow/VNTMainForm.h"
#include "mainwindow/VNTSchemaFile.h"
#include "tools/VNTCompare.h"
#include "tools/VNTCompareTools.h"
#include "tools/VNTObiComp.h"
#include "tools_fixture.h"
#include "ui/VNTDataInspector.h"
#include "ui/VNTPrompter.h"

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QScreen>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>

using namespace vnt;

namespace compare_mariadb_test {

using test::WaitFor;

// A node below a path of captions from the root ("Tabellen/t1/Felder/id").
TVNTTreeNode *NodeAt(TfrmCompare &w, const std::string &path)
{
    if (w.vstModel->TopCount() == 0)
        return nullptr;
    TVNTTreeNode *node = w.vstModel->Top(0);
    std::size_t start = 0;
    while (node && start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (TCompareNodeInfo *info = TfrmCompare::Info(node); info && !info->Loaded())
            w.LoadNode(node);
        node = TfrmCompare::ChildByCaption(node, part);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return node;
}

// Every node below a node, with its path, column and index folders loaded.
void Walk(TfrmCompare &w, TVNTTreeNode *node, const std::string &path,
          std::vector<std::pair<std::string, TVNTTreeNode *>> &out)
{
    for (int i = 0; i < node->ChildCount(); ++i) {
        TVNTTreeNode *child = node->Child(i);
        if (TCompareNodeInfo *info = TfrmCompare::Info(child); info && !info->Loaded())
            w.LoadNode(child);
        const std::string p = (path.empty() ? "" : path + "/") + child->NodeData()->Caption();
        out.emplace_back(p, child);
        Walk(w, child, p, out);
    }
}

// The objects of one side only ("path" -> presence) of the whole tree.
std::map<std::string, int> OneSided(TfrmCompare &w)
{
    std::vector<std::pair<std::string, TVNTTreeNode *>> all;
    Walk(w, w.vstModel->Top(0), "", all);
    std::map<std::string, int> r;
    for (const auto &[path, node] : all) {
        TCompareNodeInfo *info = TfrmCompare::Info(node);
        if (info && (info->Presence == cpFirst || info->Presence == cpSecond))
            r[path] = info->Presence;
    }
    return r;
}

// Selects a node as a click does and answers the rows the shown detail form
// highlights (empty set when no form is shown); `form` gets the shown form.
std::set<std::string> Select(TfrmCompare &w, TVNTTreeNode *node, TfrmVLObiComp **form = nullptr)
{
    w.vst->setCurrentIndex(w.vstModel->IndexOf(node));
    QCoreApplication::processEvents();
    for (const char *kind : {"Tabelle", "Feld", "Index", "Func_Proc", "Proc_Proc", "Sequence", "Trigger", "Synonym",
                             "View", "DBEngine", "DBEvent", "DBPlugIn"}) {
        TfrmVLObiComp *f = w.Detail(QString::fromLatin1(kind));
        if (f && f->isVisible()) {
            if (form)
                *form = f;
            std::set<std::string> names;
            for (const QString &n : f->Highlighted())
                names.insert(n.toStdString());
            return names;
        }
    }
    if (form)
        *form = nullptr;
    return {};
}

// Runs a script with its DELIMITER lines statement by statement; the first error.
std::string RunScript(IVNTConnection &c, const std::string &text)
{
    TScriptParser *parser = c.GetScriptParser();
    parser->Clear();
    if (!parser->ParseScript(std::string_view(text), 0, nullptr, 0))
        return "script not split";
    for (int i = 0; i < parser->GetScriptCount(); ++i) {
        std::string stmt, error;
        parser->GetScripts(i, stmt);
        if (c.ExecDirect(stmt) != 0) {
            c.GetErrorText(error);
            return stmt.substr(0, 200) + ": " + error;
        }
    }
    return {};
}

// MariaDB's sys schema as its package ships it, made in `database` instead of sys.
std::string SysSchemaIn(const std::string &database)
{
    std::ifstream in("/usr/share/mysql/mysql_sys_schema.sql");
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    auto replace = [&](const std::string &from, const std::string &to) {
        for (std::size_t p = text.find(from); p != std::string::npos; p = text.find(from, p + to.size()))
            text.replace(p, from.size(), to);
    };
    replace("CREATE DATABASE IF NOT EXISTS sys ", "-- ");
    replace("ALTER DATABASE sys ", "-- ");
    replace("USE sys;", "USE `" + database + "`;");
    replace("INSERT IGNORE INTO sys.sys_config", "INSERT IGNORE INTO sys_config");
    return text;
}

// Clicks a node as the user does.
void Click(TfrmCompare &w, TVNTTreeNode *node)
{
    const QModelIndex index = w.vstModel->IndexOf(node);
    w.vst->scrollTo(index);
    QTest::mouseClick(w.vst->viewport(), Qt::LeftButton, {}, w.vst->visualRect(index).center());
    QCoreApplication::processEvents();
}

} // namespace

// Outside an anonymous namespace: the tests derive from it.
class CompareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        place = test::MakeMariaDbPlace("cmp");
        if (!place)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        second = place->Database + "_b";
        Exec("DROP DATABASE IF EXISTS `" + second + "`");
        Exec("CREATE DATABASE `" + second + "`");
    }
    void TearDown() override
    {
        if (window)
            window->Destroy();
        if (place) {
            place->Conn->ExecDirect("DROP DATABASE IF EXISTS `" + second + "`");
            place->Drop();
        }
    }

    void Exec(const std::string &sql) { ASSERT_EQ(place->Conn->ExecDirect(sql), 0) << sql; }
    void ExecIn2(const std::string &db, const std::vector<std::string> &statements)
    {
        ASSERT_EQ(place->Conn->SelectDB(db), 0);
        for (const std::string &s : statements)
            Exec(s);
    }

    TfrmCompare *Open(const std::string &def1, const std::string &db1, const std::string &def2,
                      const std::string &db2)
    {
        Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
        window = vntCreateForm<TfrmCompare>();
        window->resize(900, 600);
        window->Definition1 = mgr->GetDefs()->FindDefinition(def1);
        window->Definition2 = mgr->GetDefs()->FindDefinition(def2);
        window->Database1 = db1;
        window->Database2 = db2;
        window->ObjKey = db1;
        window->ShowAfterCreate(QString::fromStdString(db2));
        return window;
    }

    std::optional<test::TMariaDbPlace> place;
    std::string second;
    TfrmCompare *window = nullptr;
};

namespace {

const std::vector<std::string> kCommon = {
    "create table t_same (id int primary key, name varchar(20))",
    "create table t_idx (id int primary key, v int)",
    "create procedure p_same() select 1",
};

} // namespace compare_mariadb_test
using namespace ::compare_mariadb_test;

TEST_F(CompareTest, EachDifferenceIsFoundAndNothingElseIsMarked)
{
    ExecIn2(place->Database, kCommon);
    ExecIn2(place->Database, {"create table t_type (id int, v int)", "create index ix_v on t_idx (v)",
                              "create table only_first (id int)", "create view v1 as select id from t_same",
                              "create procedure p_only() select 2",
                              "create table t_case (a int comment 'note', b int)"});
    ExecIn2(second, kCommon);
    ExecIn2(second, {"create table t_type (id int, v bigint)", "create table only_second (id int)",
                     "create view v1 as select id, name from t_same",
                     "create table t_case (b int, a int comment 'NOTE')"});
    TfrmCompare &w = *Open(place->DefName, place->Database, place->DefName, second);
    ASSERT_TRUE(w.isVisible());
    EXPECT_NE(w.windowTitle().indexOf(QString::fromStdString(place->Database + " <=> ")), -1);

    // The tree marks what exists on one side only: a table each, the index, the
    // routine and the view's second column.
    EXPECT_EQ(OneSided(w), (std::map<std::string, int>{{"Tabellen/only_first", 1},
                                                       {"Tabellen/only_first/Felder", 1},
                                                       {"Tabellen/only_first/Felder/id", 1},
                                                       {"Tabellen/only_first/Indexe", 1},
                                                       {"Tabellen/only_second", 2},
                                                       {"Tabellen/only_second/Felder", 2},
                                                       {"Tabellen/only_second/Felder/id", 2},
                                                       {"Tabellen/only_second/Indexe", 2},
                                                       {"Tabellen/t_idx/Indexe/ix_v", 1},
                                                       {"Prozeduren/p_only()", 1},
                                                       {"Views/v1/Felder/name", 2}}));

    // The details highlight the column type and nothing of the equal parts.
    TfrmVLObiComp *form = nullptr;
    const std::set<std::string> type = Select(w, NodeAt(w, "Tabellen/t_type/Felder/v"), &form);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->KindKey(), "Feld");
    EXPECT_TRUE(type.count("Typ")) << "the type row is marked";
    for (const std::string &n : type)
        EXPECT_TRUE(n == "Typ" || n == "Precision") << n;
    EXPECT_TRUE(form->Obi->isVisible() && form->ObiVgl->isVisible());
    EXPECT_EQ(form->Obi->GetValueByName("Typ").toStdString(), "INT");
    EXPECT_EQ(form->ObiVgl->GetValueByName("Typ").toStdString(), "BIGINT");
    // Each side's rows carry its engine's value lists.
    for (TVNTDataInspector *side : {form->Obi, form->ObiVgl}) {
        TNodeData *collation = side->RowByName("Collation");
        ASSERT_TRUE(collation);
        EXPECT_TRUE(collation->FValueList.contains("latin1_swedish_ci"));
    }
    window->grab().save(QStringLiteral(VNT_BINARY_DIR "/schema_compare.png"));

    for (const char *equal : {"Tabellen/t_same/Felder/id", "Tabellen/t_same/Felder/name", "Tabellen/t_type/Felder/id",
                              "Tabellen/t_idx/Indexe/PRIMARY", "Views/v1/Felder/id"})
        EXPECT_TRUE(Select(w, NodeAt(w, equal)).empty()) << equal;
    // A value that differs in case only is marked; the column's position, which
    // the engine hides, is not.
    EXPECT_EQ(Select(w, NodeAt(w, "Tabellen/t_case/Felder/a")), (std::set<std::string>{"Comment"}));
    EXPECT_TRUE(Select(w, NodeAt(w, "Tabellen/t_case/Felder/b")).empty());
    // The column the first database's index covers shows it as its key.
    EXPECT_EQ(Select(w, NodeAt(w, "Tabellen/t_idx/Felder/v")), (std::set<std::string>{"Key"}));
    // What names the database or the time of creation differs by nature.
    for (const auto &[path, allowed] : std::vector<std::pair<const char *, std::set<std::string>>>{
             {"Views/v1", {"Table_Schema"}},
             {"Prozeduren/p_same()", {"Db", "Created", "Modified"}},
             {"Tabellen/t_same", {"CreateTime", "UpdateTime", "CheckTime"}}}) {
        TfrmVLObiComp *shown = nullptr;
        for (const std::string &n : Select(w, NodeAt(w, path), &shown))
            EXPECT_TRUE(allowed.count(n)) << path << ": " << n;
        EXPECT_TRUE(shown) << path;
    }

    // One side only: that side's record, on the other the kind's record as its
    // engine makes it.
    Select(w, NodeAt(w, "Tabellen/only_second"), &form);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->ObiVgl->GetValueByName("Tablename").toStdString(), "only_second");
    EXPECT_EQ(form->Obi->GetValueByName("Tablename").toStdString(), "");

    // An index lists its table's columns on each side, its own checked.
    TfrmIndexCompDetail *index = w.IndexDetail();
    Select(w, NodeAt(w, "Tabellen/t_idx/Indexe/ix_v"));
    ASSERT_TRUE(index && index->isVisible());
    ASSERT_EQ(index->clbFields->count(), 2);
    EXPECT_EQ(index->clbFields->item(0)->text(), "id");
    EXPECT_EQ(index->clbFields->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(index->clbFields->item(1)->checkState(), Qt::Checked);
    // The second database's table has the columns but not the index.
    ASSERT_EQ(index->clbFieldsVgl->count(), 2);
    EXPECT_EQ(index->clbFieldsVgl->item(1)->checkState(), Qt::Unchecked);
    index->ClickField(false, 1);
    EXPECT_TRUE(index->ObiFeld->DataLoaded());
    index->ClickField(false, 0);
    EXPECT_FALSE(index->ObiFeld->DataLoaded());

    // The root and the kind folders show nothing.
    for (const char *none : {"", "Tabellen", "Tabellen/t_same/Felder"}) {
        TfrmVLObiComp *shown = nullptr;
        Select(w, *none ? NodeAt(w, none) : w.vstModel->Top(0), &shown);
        EXPECT_FALSE(shown) << none;
    }
}

// Two copies of MariaDB's sys schema under two names, compared as a user does it:
// each object clicked in turn is shown (the tree stays usable, "Beenden" too, the
// detail's save and back buttons hidden), and nothing is marked but what differs by
// nature (the time of creation): a field that names the compared database itself
// (Db, Table_Schema) is never a difference. The window opens at a size that shows
// the tree and both sides of the detail.
TEST_F(CompareTest, TwoCopiesOfTheSysSchemaDifferInNothing)
{
    for (const std::string &db : {place->Database, second}) {
        ASSERT_EQ(place->Conn->SelectDB(db), 0);
        const std::string error = RunScript(*place->Conn, SysSchemaIn(db));
        ASSERT_TRUE(error.empty()) << error;
    }
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    window = vntCreateForm<TfrmCompare>();
    // A first opening: no size kept from an earlier one.
    QTemporaryDir iniDir;
    window->SetIniFile(iniDir.filePath(QStringLiteral("fresh.ini")));
    window->Definition1 = window->Definition2 = mgr->GetDefs()->FindDefinition(place->DefName);
    window->Database1 = window->ObjKey = place->Database;
    window->Database2 = second;
    window->ShowAfterCreate(QString::fromStdString(second));
    TfrmCompare &w = *window;
    ASSERT_TRUE(w.isVisible());
    // Most of the screen (the test's is 800 x 600), whole on it, title bar included.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_GE(w.width(), std::min(900, area.width() * 8 / 10));
    EXPECT_GE(w.height(), std::min(600, area.height() * 8 / 10));
    EXPECT_GE(w.vst->width(), 150);
    EXPECT_TRUE(area.contains(w.frameGeometry())) << w.x() << "," << w.y();
    EXPECT_GT(w.x(), area.left());
    EXPECT_GT(w.y(), area.top());
    EXPECT_TRUE(OneSided(w).empty());

    std::vector<std::pair<std::string, TVNTTreeNode *>> all;
    Walk(w, w.vstModel->Top(0), "", all);
    const std::set<std::string> byNature = {"Created", "Modified", "CreateTime", "UpdateTime", "CheckTime"};
    int shown = 0;
    bool shot = false;
    for (const auto &[path, node] : all) {
        TCompareNodeInfo *info = TfrmCompare::Info(node);
        const bool object = info && (info->ObjArt & ckInTree) && path.rfind("DB-Engines", 0) != 0 &&
                            path.rfind("Module", 0) != 0 && path.find("/Felder/") == std::string::npos;
        if (!object)
            continue;
        SCOPED_TRACE(path);
        Click(w, node);
        ASSERT_EQ(w.FocusedNode(), node) << "the click reached the tree";
        TfrmVLObiComp *form = nullptr;
        for (const std::string &n : Select(w, node, &form))
            EXPECT_TRUE(byNature.count(n)) << n;
        ASSERT_TRUE(form);
        ++shown;
        EXPECT_TRUE(w.vst->isEnabled());
        EXPECT_TRUE(w.actBeenden->isEnabled());
        EXPECT_FALSE(form->btnSpeichern->isVisibleTo(form));
        EXPECT_FALSE(form->btnZurueck->isVisibleTo(form));
        EXPECT_TRUE(form->Obi->isVisibleTo(form) && form->ObiVgl->isVisibleTo(form));
        if (!shot && path.rfind("Views/", 0) == 0) {
            w.grab().save(QStringLiteral(VNT_BINARY_DIR "/schema_compare_sys.png"));
            shot = true;
        }
    }
    // Every view and routine of the schema, and its table.
    EXPECT_GE(shown, 100 + 48 + 1);

    // "Zurück" of a detail (its key, the button is hidden) leaves the window as usable.
    TVNTTreeNode *first = NodeAt(w, "Views/host_summary"), *next = NodeAt(w, "Views/io_by_thread_by_latency");
    ASSERT_TRUE(first && next);
    TfrmVLObiComp *form = nullptr;
    Click(w, first);
    Select(w, first, &form);
    ASSERT_TRUE(form);
    form->actZurueck->setEnabled(true);
    form->actZurueck->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(w.vst->isEnabled());
    EXPECT_TRUE(w.actBeenden->isEnabled());
    Click(w, next);
    EXPECT_EQ(w.FocusedNode(), next);
    TfrmVLObiComp *again = nullptr;
    Select(w, next, &again);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ObiVgl->GetValueByName(QStringLiteral("Table_Name")).toStdString(), "io_by_thread_by_latency");

    ASSERT_TRUE(w.actBeenden->isEnabled());
    QPointer<TfrmCompare> alive(window);
    w.actBeenden->trigger();
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!alive || !alive->isVisible());
    if (!alive)
        window = nullptr;
}

TEST_F(CompareTest, ADatabaseAgainstItselfHasNoDifference)
{
    ExecIn2(place->Database, kCommon);
    ExecIn2(place->Database, {"create index ix_v on t_idx (v)", "create view v1 as select id from t_same",
                              "create trigger tr_same before insert on t_same for each row set new.name = 'x'"});
    TfrmCompare &w = *Open(place->DefName, place->Database, place->DefName, place->Database);
    EXPECT_TRUE(OneSided(w).empty());
    std::vector<std::pair<std::string, TVNTTreeNode *>> all;
    Walk(w, w.vstModel->Top(0), "", all);
    int shown = 0;
    for (const auto &[path, node] : all) {
        TCompareNodeInfo *info = TfrmCompare::Info(node);
        if (!info || !(info->ObjArt & ckInTree) || path.rfind("DB-Engines", 0) == 0 || path.rfind("Module", 0) == 0)
            continue;
        TfrmVLObiComp *form = nullptr;
        EXPECT_TRUE(Select(w, node, &form).empty()) << path;
        shown += form != nullptr;
    }
    // Tables, columns, indexes, the view and its column, the procedure and the trigger.
    EXPECT_GE(shown, 12);
    EXPECT_TRUE(NodeAt(w, "Trigger/tr_same:t_same"));
}

TEST_F(CompareTest, AMariaDbDatabaseAgainstAnInformixOneWithTheSameTables)
{
    // The stand-in's server folder with its user.
    QTemporaryDir root;
    const std::string server = root.filePath(QStringLiteral("ol_cmp")).toStdString();
    std::filesystem::create_directories(server);
    void *lib = ::dlopen(VNT_BINARY_DIR "/bin/libvntifx.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib);
    auto entry = reinterpret_cast<int (*)(const char *, char *, int)>(::dlsym(lib, "vntifx_password_entry"));
    ASSERT_TRUE(entry);
    char line[256];
    entry("cmp-pw", line, sizeof line);
    std::ofstream(server + "/server.cfg") << "version = IBM Informix Dynamic Server Version 11.50.UC9\n"
                                          << "flags1 = 0x2\nflags2 = 0x1\npagesize = 2048\n"
                                          << "dbspaces = rootdbs, datadbs\nuser informix = " << line << "\n";
    ::setenv("VNT_IFX_ROOT", root.path().toStdString().c_str(), 1);
    SetInformixLibraryPath(VNT_BINARY_DIR "/bin/libvntifx.so");
    RegisterInformixEngine(TVNTDBManager::Current());
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("INFORMIX_DRIVER", "Compare Informix", true);
    Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition("Compare Informix");
    ASSERT_TRUE(d);
    d->SetAsString("HOSTNAME", "localhost");
    d->SetAsString("PROTOCOL", "onsoctcp");
    d->SetAsString("SERVERNAME", "ol_cmp");
    d->SetAsString("SERVICE", "9088");
    d->SetAsString("STOREPW", "1");
    SetDefinitionSecret(d.get(), "LOGIN", "informix");
    SetDefinitionSecret(d.get(), "PASSWORD", "cmp-pw");
    Ref<IVNTConnection> ifx;
    mgr->GetConnectionByID("Compare Informix", ifx);
    ASSERT_TRUE(ifx);
    ASSERT_EQ(ifx->connect("", 0), 0);
    for (const std::string &sql : {std::string("create database cmpdb with log"), std::string("database cmpdb"),
                                   std::string("create table orders (id integer, note varchar(20))"),
                                   std::string("create table items (id integer)")})
        ASSERT_EQ(ifx->ExecDirect(sql), 0) << sql;
    ExecIn2(place->Database, {"create table orders (id int, note varchar(20))", "create table items (id int)"});

    TfrmCompare &w = *Open(place->DefName, place->Database, "Compare Informix", "cmpdb");
    TVNTTreeNode *tables = NodeAt(w, "Tabellen");
    ASSERT_TRUE(tables);
    ASSERT_EQ(tables->ChildCount(), 2);
    for (const char *path : {"Tabellen/items", "Tabellen/orders", "Tabellen/orders/Felder/id",
                             "Tabellen/orders/Felder/note"}) {
        TVNTTreeNode *n = NodeAt(w, path);
        ASSERT_TRUE(n) << path;
        EXPECT_EQ(TfrmCompare::Info(n)->Presence, cpBoth) << path;
    }
    // Only the engine that has them lists system tables.
    if (TVNTTreeNode *system = NodeAt(w, "Systemtabellen")) {
        for (int i = 0; i < system->ChildCount(); ++i)
            EXPECT_EQ(TfrmCompare::Info(system->Child(i))->Presence, cpSecond);
    }
    // Each side's column record from its own engine.
    TfrmVLObiComp *form = nullptr;
    Select(w, NodeAt(w, "Tabellen/orders/Felder/note"), &form);
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->Obi->DataLoaded());
    EXPECT_TRUE(form->ObiVgl->DataLoaded());
    window->grab().save(QStringLiteral(VNT_BINARY_DIR "/schema_compare_informix.png"));
    window->Destroy();
    window = nullptr;
    ifx->ExecDirect("database sysmaster");
    ifx->ExecDirect("drop database cmpdb");
    ifx->Disconnect();
}

TEST_F(CompareTest, TheMainWindowsMenuOpensTheCompareOfTwoCheckedDatabases)
{
    QTemporaryDir dir;
    TMainOptions options;
    options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
    options.DefinitionsWhenEmpty = false;
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    TSettingsDefinition s;
    InitSetting(s);
    ASSERT_TRUE(WriteSchemaFile(options.SchemaFile, s, *mgr->GetDefs()));
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    SetPrompter(prompter);
    ExecIn2(place->Database, {"create table only_first (id int)"});
    {
        TfrmMain main(options);
        InstallCompareActions(main);
        main.show();
        TVNTTreeNode *server = main.ServerNode(place->DefName);
        ASSERT_TRUE(server && main.DoConnect(server));
        main.RefreshDB(server);
        TVNTTreeNode *db1 = nullptr, *db2 = nullptr;
        for (int i = 0; i < server->ChildCount(); ++i) {
            const std::string caption = server->Child(i)->NodeData()->Caption();
            if (caption == place->Database)
                db1 = server->Child(i);
            if (caption == second)
                db2 = server->Child(i);
        }
        ASSERT_TRUE(db1 && db2);
        QMenu *dbMenu = main.menuBar()->findChild<QMenu *>(QStringLiteral("miDB"));
        ASSERT_TRUE(dbMenu && dbMenu->actions().contains(main.actCompDB));
        EXPECT_TRUE(main.actCompDB->isVisible());
        main.FocusNode(db1);
        main.ActivateNode(db1, false);
        ASSERT_TRUE(main.actCompDB->isEnabled());
        main.actCompDB->trigger();
        // Check boxes on the database nodes only; the second check asks.
        const QModelIndex i1 = main.Model->IndexOf(db1), i2 = main.Model->IndexOf(db2);
        EXPECT_TRUE(main.Model->flags(i1) & Qt::ItemIsUserCheckable);
        EXPECT_FALSE(main.Model->flags(main.Model->IndexOf(server)) & Qt::ItemIsUserCheckable);
        prompter->answers = {mrNo, mrYes};
        main.Model->setData(i1, Qt::Checked, Qt::CheckStateRole);
        main.Model->setData(i2, Qt::Checked, Qt::CheckStateRole);
        // No: both checks stay, nothing opens; the next check asks again.
        ASSERT_EQ(prompter->asked.size(), 1u);
        EXPECT_NE(prompter->asked[0].text.indexOf(QString::fromStdString(second)), -1);
        EXPECT_EQ(main.Model->data(i2, Qt::CheckStateRole).toInt(), Qt::Checked);
        EXPECT_FALSE(LastCompare(main));
        main.Model->setData(i2, Qt::Unchecked, Qt::CheckStateRole);
        main.Model->setData(i2, Qt::Checked, Qt::CheckStateRole);
        TfrmCompare *w = LastCompare(main);
        ASSERT_TRUE(w);
        EXPECT_EQ(main.Model->data(i1, Qt::CheckStateRole).toInt(), Qt::Unchecked);
        EXPECT_EQ(OneSided(*w), (std::map<std::string, int>{{"Tabellen/only_first", 1},
                                                            {"Tabellen/only_first/Felder", 1},
                                                            {"Tabellen/only_first/Felder/id", 1},
                                                            {"Tabellen/only_first/Indexe", 1}}));
        w->Destroy();
        main.ShutDown();
    }
    SetPrompter(nullptr);
    // The window's hooks stay on the definition's connection, which the fixture
    // goes on to use.
    place->Conn->SetOnConnect({});
    place->Conn->SetOnDisconnect({});
    if (!place->Conn->GetConnected()) {
        ASSERT_EQ(place->Conn->connect("", 0), 0);
    }
}

// Pairs of objects that differ in one thing each and pairs that do not, judged by
// the compare's marks: each pair is one node present on both sides, and the
// detail highlights the one thing (an index over other columns or another
// prefix, a unique index against a plain one, a default, a comment) or nothing
// (the same index over three columns or the same prefix, one table with rows and
// one without). What the records hold no definition of is left unmarked, and the
// legend names it.
TEST_F(CompareTest, PairsDifferingInOneThingAndPairsThatDoNot)
{
    const struct {
        const char *what;
        std::vector<std::string> first, second;
        const char *path;
        std::set<std::string> marked;
        const char *legend; // for a difference no record holds: the legend's words for it
    } pairs[] = {
        {"an index over two columns against one", {"create table t_ix2 (a int, b int, key ix (a, b))"},
         {"create table t_ix2 (a int, b int, key ix (a))"}, "Tabellen/t_ix2/Indexe/ix", {"Columns"}, nullptr},
        {"the same index over three columns", {"create table t_ix3 (a int, b int, c int, key ix (a, b, c))"},
         {"create table t_ix3 (a int, b int, c int, key ix (a, b, c))"}, "Tabellen/t_ix3/Indexe/ix", {}, nullptr},
        {"a unique index against a plain one", {"create table t_uq (a int, b int, unique key ix (a, b))"},
         {"create table t_uq (a int, b int, key ix (a, b))"}, "Tabellen/t_uq/Indexe/ix", {"Unique"}, nullptr},
        {"a column's default", {"create table t_def (a int default 1)"}, {"create table t_def (a int default 2)"},
         "Tabellen/t_def/Felder/a", {"Default"}, nullptr},
        {"a table's comment", {"create table t_com (a int) comment 'one'"}, {"create table t_com (a int) comment 'two'"},
         "Tabellen/t_com", {"Comment"}, nullptr},
        {"one table with rows, one without",
         {"create table t_rows (id int primary key, v varchar(200))",
          "insert into t_rows with recursive n(i) as (select 1 union all select i + 1 from n where i < 500) "
          "select i, repeat('x', 200) from n"},
         {"create table t_rows (id int primary key, v varchar(200))"}, "Tabellen/t_rows", {}, nullptr},
        {"a routine's body", {"create procedure p_body() select 1"}, {"create procedure p_body() select 2"},
         "Prozeduren/p_body()", {}, "Routinen"},
        {"a function's return type", {"create function f_ret() returns int return 1"},
         {"create function f_ret() returns bigint return 1"}, "Funktionen/f_ret()", {}, "Rückgabetyp"},
        {"a view's text", {"create view v_txt as select 1 as a"}, {"create view v_txt as select 2 as a"}, "Views/v_txt",
         {}, "Views"},
        {"a foreign key's delete rule",
         {"create table t_par (id int primary key)",
          "create table t_fk (p int, foreign key (p) references t_par (id) on delete cascade)"},
         {"create table t_par (id int primary key)",
          "create table t_fk (p int, foreign key (p) references t_par (id) on delete restrict)"},
         "Tabellen/t_fk", {}, "Fremdschlüssel"},
        {"a CHECK constraint", {"create table t_chk (a int check (a > 0))"}, {"create table t_chk (a int check (a > 1))"},
         "Tabellen/t_chk/Felder/a", {}, "CHECK"},
        {"the order of the columns", {"create table t_ord (a int, b int)"}, {"create table t_ord (b int, a int)"},
         "Tabellen/t_ord/Felder/a", {}, "Reihenfolge der Spalten"},
        {"an index over a prefix against another prefix", {"create table t_pre (s varchar(40), key ix (s(10)))"},
         {"create table t_pre (s varchar(40), key ix (s(20)))"}, "Tabellen/t_pre/Indexe/ix", {"Columns"}, nullptr},
        {"an index over a prefix against the whole column", {"create table t_pre2 (s varchar(40), key ix (s(10)))"},
         {"create table t_pre2 (s varchar(40), key ix (s))"}, "Tabellen/t_pre2/Indexe/ix", {"Columns"}, nullptr},
        {"the same index over the same prefix", {"create table t_pre3 (s varchar(40), key ix (s(10)))"},
         {"create table t_pre3 (s varchar(40), key ix (s(10)))"}, "Tabellen/t_pre3/Indexe/ix", {}, nullptr},
        {"a partitioned table against a plain one", {"create table t_part (id int) partition by hash(id) partitions 4"},
         {"create table t_part (id int)"}, "Tabellen/t_part", {}, "Partitionierung"},
        {"four partitions against two", {"create table t_part2 (id int) partition by hash(id) partitions 4"},
         {"create table t_part2 (id int) partition by hash(id) partitions 2"}, "Tabellen/t_part2", {},
         "Partitionierung"},
        {"an invisible column", {"create table t_inv (a int, b int invisible)"}, {"create table t_inv (a int, b int)"},
         "Tabellen/t_inv/Felder/b", {}, "INVISIBLE"},
        {"a system-versioned table", {"create table t_ver (a int) with system versioning"},
         {"create table t_ver (a int)"}, "Tabellen/t_ver", {}, "WITH SYSTEM VERSIONING"},
        {"a generated column's expression", {"create table t_gex (a int, g int as (a + 1))"},
         {"create table t_gex (a int, g int as (a + 2))"}, "Tabellen/t_gex/Felder/g", {}, "berechneter Spalten"},
        {"a generated column's kind", {"create table t_gkd (a int, g int as (a + 1) stored)"},
         {"create table t_gkd (a int, g int as (a + 1) virtual)"}, "Tabellen/t_gkd/Felder/g", {},
         "berechneter Spalten"},
        {"ON UPDATE CURRENT_TIMESTAMP",
         {"create table t_onu (ts timestamp null default current_timestamp on update current_timestamp)"},
         {"create table t_onu (ts timestamp null default current_timestamp)"}, "Tabellen/t_onu/Felder/ts", {},
         "ON UPDATE"},
        {"an empty default against NULL", {"create table t_dnl (a varchar(5) default '')"},
         {"create table t_dnl (a varchar(5) default null)"}, "Tabellen/t_dnl/Felder/a", {},
         "DEFAULT '' und DEFAULT NULL"},
        {"an index's comment", {"create table t_ixc (a int, key ix (a) comment 'one')"},
         {"create table t_ixc (a int, key ix (a) comment 'two')"}, "Tabellen/t_ixc/Indexe/ix", {},
         "Kommentar (COMMENT) und IGNORED eines Index"},
        {"an ignored index", {"create table t_ixi (a int, key ix (a) ignored)"}, {"create table t_ixi (a int, key ix (a))"},
         "Tabellen/t_ixi/Indexe/ix", {}, "Kommentar (COMMENT) und IGNORED eines Index"},
        {"the order of two triggers on one action",
         {"create table t_tro (a int)", "create trigger tro_one before insert on t_tro for each row set new.a = 1",
          "create trigger tro_two before insert on t_tro for each row set new.a = 2"},
         {"create table t_tro (a int)", "create trigger tro_two before insert on t_tro for each row set new.a = 2",
          "create trigger tro_one before insert on t_tro for each row set new.a = 1"},
         "Trigger/tro_one:t_tro", {}, "Reihenfolge mehrerer Trigger einer Tabelle auf dieselbe Aktion"},
        {"a sequence's increment", {"create sequence s_inc increment by 1"}, {"create sequence s_inc increment by 5"},
         "Tabellen/s_inc", {}, "Optionen einer Sequenz"},
        {"DETERMINISTIC against NOT DETERMINISTIC", {"create function f_det() returns int deterministic return 1"},
         {"create function f_det() returns int not deterministic return 1"}, "Funktionen/f_det()", {},
         "DETERMINISTIC oder NOT DETERMINISTIC einer Routine"},
    };
    for (const auto &p : pairs) {
        ExecIn2(place->Database, p.first);
        ExecIn2(second, p.second);
    }
    TfrmCompare &w = *Open(place->DefName, place->Database, place->DefName, second);
    ASSERT_TRUE(w.lblLegende && w.lblLegende->isVisible());
    const QString legend = w.lblLegende->text();
    for (const auto &p : pairs) {
        SCOPED_TRACE(p.what);
        TVNTTreeNode *node = NodeAt(w, p.path);
        ASSERT_TRUE(node);
        EXPECT_EQ(TfrmCompare::Info(node)->Presence, cpBoth);
        int named = 0;
        for (int i = 0; i < node->Parent()->ChildCount(); ++i)
            named += node->Parent()->Child(i)->NodeData()->Caption() == node->NodeData()->Caption();
        EXPECT_EQ(named, 1) << "one node per object";
        TfrmVLObiComp *form = nullptr;
        // The time of making, the row count and the sizes are no difference.
        EXPECT_EQ(Select(w, node, &form), p.marked);
        EXPECT_TRUE(form);
        if (p.legend) {
            EXPECT_TRUE(legend.contains(QString::fromUtf8(p.legend))) << legend.toStdString();
        }
    }
    EXPECT_TRUE(OneSided(w).empty());
}

// A detail form shown in place from one column to the next shows each column's
// own values on both sides, and what is done to the records it shows leaves the
// ones the window keeps as they were: shown again, a column looks as the first time.
TEST_F(CompareTest, ADetailShowsEachObjectsOwnValuesAndLeavesTheKeptRecords)
{
    ExecIn2(place->Database, {"create table t_two (a int comment 'first a', b bigint comment 'first b')"});
    ExecIn2(second, {"create table t_two (a int comment 'second a', b bigint comment 'second b')"});
    TfrmCompare &w = *Open(place->DefName, place->Database, place->DefName, second);
    const std::map<std::string, std::string> types{{"a", "INT"}, {"b", "BIGINT"}};
    for (int round = 0; round < 2; ++round) {
        for (const auto &[column, type] : types) {
            SCOPED_TRACE(column + " in round " + std::to_string(round));
            TVNTTreeNode *node = NodeAt(w, "Tabellen/t_two/Felder/" + column);
            ASSERT_TRUE(node);
            TfrmVLObiComp *form = nullptr;
            EXPECT_EQ(Select(w, node, &form), (std::set<std::string>{"Comment"}));
            ASSERT_TRUE(form);
            EXPECT_EQ(form->Obi->GetValueByName("Typ").toStdString(), type);
            EXPECT_EQ(form->Obi->GetValueByName("Comment").toStdString(), "first " + column);
            EXPECT_EQ(form->ObiVgl->GetValueByName("Typ").toStdString(), type);
            EXPECT_EQ(form->ObiVgl->GetValueByName("Comment").toStdString(), "second " + column);
            TCompareNodeInfo *info = TfrmCompare::Info(node);
            ASSERT_TRUE(info->PropData && info->PropData2 && form->FDataObject && form->CurDataVgl);
            for (IVNTDetailData *shown : {form->FDataObject.get(), form->CurDataVgl.get()}) {
                shown->SetValueByName("Comment", "changed");
                shown->SetValueByName("Typ", "TEXT");
            }
            EXPECT_EQ(info->PropData->GetValueByName("Comment"), "first " + column);
            EXPECT_EQ(info->PropData2->GetValueByName("Comment"), "second " + column);
            EXPECT_EQ(info->PropData2->GetValueByName("Typ"), type);
        }
    }
}
