#include "tools_fixture.h"

#include "bench/ifx_bench_server.h"
#include "core/VNTDBManager.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBManager.h"
#include "core/interfaces/IVNTDefinition.h"
#include "core/interfaces/IVNTDefinitions.h"
#include "core/settings/VNTFormula.h"
#include "engines/informix/VNTInformix.h"
#include "engines/mysql/VNTMySqlFactory.h"
#include "mainwindow/VNTSchemaFile.h"
#include "core/VNTNodeInfo.h"
#include "mainwindow/VNTMainForm.h"
#include "support/program_start.h"
#include "support/test_env.h"
#include "tools/VNTDebugModel.h"
#include "tools/VNTDebugThread.h"
#include "tools/VNTDebugger.h"
#include "tools/VNTGraphThread.h"
#include "workbench/VNTFilter.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <Qsci/qsciscintilla.h>

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <dlfcn.h>

namespace vnt::test {

namespace {

// Start() does the work instead of SetUp(), because the environment is added when a test first
// asks for it, which may be after gtest has made its SetUp calls.
class TToolsEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        if (!m_started)
            return;
        // The worker threads end before the manager closes its connections, and the engine is
        // unregistered before it is finalized. VNTShutdown comes last, as the steps above still
        // use the manager.
        FinalizeGraphThread();
        FinalizeDebugThread();
        TVNTDBManager::Current()->Close();
        UnregisterMySqlEngine(TVNTDBManager::Current());
        FinalizeMySqlEngine();
        VNTShutdown();
    }
    void Start()
    {
        if (m_started)
            return;
        m_started = true;
        TStartupOptions options = bench::PrivateFolders(m_root);
        // A child process of a test keeps its data in its parent's user folder.
        if (const char *user = std::getenv("VNT_TOOLS_USER_DIR"); user && *user)
            options.AppDataDir = user;
        VNTStartup(options);
        RegisterMySqlEngine(TVNTDBManager::Current());
    }

private:
    // Holds the program's private folders, so it has to live as long as the services; the
    // directory is removed when gtest deletes the environment.
    QTemporaryDir m_root;
    bool m_started = false;
};

TToolsEnvironment *g_env = nullptr;

// The Informix engine goes before the program's services end (environments end
// in the reverse order of their adding).
class TStandInEnvironment : public ::testing::Environment {
public:
    void TearDown() override
    {
        // the threads' clones of Informix connections go first
        FinalizeGraphThread();
        // Both finalizers and Close() run a second time in TToolsEnvironment::TearDown, which
        // follows this one, so they have to bear being called twice.
        FinalizeDebugThread();
        TVNTDBManager::Current()->Close();
        UnregisterInformixEngine(TVNTDBManager::Current());
        FinalizeInformixEngine();
        for (const std::string &root : Roots()) {
            // With an error_code, remove_all reports a failure there instead of throwing, so one
            // stubborn folder does not keep the others from being removed.
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }
    }
    // The servers' folders.
    static std::vector<std::string> &Roots()
    {
        // A static inside the function exists from its first use on, whether or not the
        // environment has been added yet.
        static std::vector<std::string> roots;
        return roots;
    }
};

} // namespace

// May be called any number of times: the environment is added once, and Start() returns at once
// when the services are running.
void StartToolsProgramOnce()
{
    if (!g_env) {
        g_env = new TToolsEnvironment;
        ::testing::AddGlobalTestEnvironment(g_env); // gtest owns it
    }
    g_env->Start();
}

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of 0. qWait runs the event loop between tests, so queued signals and timers get their turn while
// the caller waits.
bool WaitFor(const std::function<bool()> &cond, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Opens a second session on the same database. A clone may come back already connected, so it is
// connected only when needed; a null clone is returned as null.
Ref<IVNTConnection> TMariaDbPlace::Other() const
{
    Ref<IVNTConnection> c;
    Conn->CloneConnection(c);
    if (c && !c->GetConnected())
        c->connect("", 0);
    if (c)
        c->SelectDB(Database);
    return c;
}

void TMariaDbPlace::Drop()
{
    if (Conn) {
        Conn->ExecDirect("DROP DATABASE IF EXISTS `" + Database + "`");
        Conn->Disconnect();
    }
}

std::optional<TMariaDbPlace> MakeMariaDbPlace(const std::string &tag)
{
    // Without a server the result is empty, so the caller can tell this from a working place and
    // skip its test.
    auto server = mariadbServer();
    if (!server)
        return std::nullopt;
    return MakeMariaDbPlace(tag, *server);
}

std::optional<TMariaDbPlace> MakeMariaDbPlace(const std::string &tag, const MariaDbServer &server)
{
    StartToolsProgramOnce();
    TMariaDbPlace p;
    p.DefName = "Debugger " + tag;
    // The process id keeps test processes running side by side apart: tag "step" in process 4711
    // gives vnt_dbg_step_4711.
    p.Database = "vnt_dbg_" + tag + "_" + std::to_string(::getpid());
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("MYSQL_DRIVER", p.DefName, true);
    Ref<IVNTDefinition> d = mgr->GetDefs()->FindDefinition(p.DefName);
    if (!d)
        return std::nullopt;
    d->SetAsString("HOSTNAME", server.host);
    d->SetAsString("PORT", std::to_string(server.port));
    SetDefinitionSecret(d.get(), "LOGIN", server.user);
    SetDefinitionSecret(d.get(), "PASSWORD", server.password);
    d->SetAsString("STOREPW", "1");
    mgr->GetConnectionByID(p.DefName, p.Conn);
    if (!p.Conn || p.Conn->connect("", 0) != 0)
        return std::nullopt;
    // A database left behind under the same name would make the CREATE fail, so it is dropped
    // first.
    p.Conn->ExecDirect("DROP DATABASE IF EXISTS `" + p.Database + "`");
    if (p.Conn->ExecDirect("CREATE DATABASE `" + p.Database + "`") != 0)
        return std::nullopt;
    p.Conn->SelectDB(p.Database);
    return p;
}

bool MakeIfxStandInDefinition(const std::string &defName, const char *server, const char *user, const char *password)
{
    // Runs on the first call and keeps its answer. If the library cannot be loaded, later calls in
    // this process return false as well without trying again.
    static const bool engine = [] {
        const std::string lib = VNT_BINARY_DIR "/bin/libvntifx.so";
        SetInformixLibraryPath(lib);
        if (!LoadInformixLibrary())
            return false;
        StartToolsProgramOnce();
        RegisterInformixEngine(TVNTDBManager::Current());
        ::testing::AddGlobalTestEnvironment(new TStandInEnvironment); // gtest owns it
        return true;
    }();
    if (!engine)
        return false;
    // A child process of a test works on its parent's server.
    const char *shared = std::getenv("VNT_IFX_SHARED_ROOT");
    // The parent's folder is passed to the library but not entered in Roots(), so the child's
    // teardown does not delete a server its parent still uses.
    if (shared && *shared) {
        IfxApi()->ifx_putenv((std::string("VNT_IFX_ROOT=") + shared).c_str());
    } else {
        const std::string root = bench::MakeIfxBenchServer(*IfxApi(), VNT_BINARY_DIR "/bin/libvntifx.so", server,
                                                           user, password);
        if (root.empty())
            return false;
        // Entered for removal at teardown, and as the server that IfxStandInRoot and
        // AddIfxStandInUser will use.
        TStandInEnvironment::Roots().push_back(root);
    }
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("INFORMIX_DRIVER", defName, true);
    Ref<IVNTDefinition> def = mgr->GetDefs()->FindDefinition(defName);
    if (!def)
        return false;
    def->SetAsString("HOSTNAME", "localhost");
    def->SetAsString("SERVERNAME", server);
    def->SetAsString("STOREPW", "1");
    SetDefinitionSecret(def.get(), "LOGIN", user);
    SetDefinitionSecret(def.get(), "PASSWORD", password);
    return true;
}

// A shared root from the parent comes first, then the server made last in this process; with
// neither, the result is empty.
std::string IfxStandInRoot()
{
    const char *shared = std::getenv("VNT_IFX_SHARED_ROOT");
    if (shared && *shared)
        return shared;
    return TStandInEnvironment::Roots().empty() ? std::string() : TStandInEnvironment::Roots().back();
}

// Gives each result row as one string, its fields trimmed at the end and joined by "|": "ann  "
// and "stock" become "ann|stock". A failed query is recorded as a test failure, but the function
// still returns.
std::vector<std::string> CatalogueRows(IVNTConnection &c, const std::string &sql)
{
    TData d;
    TStringList info;
    EXPECT_EQ(c.SelectResult(sql, d, info), 0) << sql;
    std::vector<std::string> out;
    // Row 0 is not data, so a result without rows still has one entry and gives an empty list
    // here.
    for (std::size_t r = 1; r < d.size(); ++r) {
        std::string line;
        for (std::size_t i = 0; i < d[r].size(); ++i)
            line += (i ? "|" : "") + TrimRightEx(d[r][i]);
        out.push_back(line);
    }
    return out;
}

bool AddIfxStandInUser(const std::string &defName, const char *server, const char *user, const char *password)
{
    // Needs a server made by this process; a root shared by a parent is not in the list and does
    // not count.
    if (TStandInEnvironment::Roots().empty())
        return false;
    void *lib = ::dlopen(VNT_BINARY_DIR "/bin/libvntifx.so", RTLD_NOW | RTLD_LOCAL);
    // A library that does not open and a symbol that is not found both leave entry null, and the
    // function returns false before anything is written.
    auto entry = lib ? reinterpret_cast<int (*)(const char *, char *, int)>(::dlsym(lib, "vntifx_password_entry"))
                     : nullptr;
    if (!entry)
        return false;
    char hash[256];
    entry(password, hash, sizeof hash);
    {
        // Appending keeps the users already in the file. The path joins the last root with the
        // server name, so the name must be the one that server was made with. The block closes the
        // stream, and so flushes it, before the definition is made.
        std::ofstream cfg(TStandInEnvironment::Roots().back() + "/" + server + "/server.cfg", std::ios::app);
        cfg << "user " << user << " = " << hash << "\n";
        if (!cfg)
            return false;
    }
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    mgr->InitConnParams("INFORMIX_DRIVER", defName, true);
    Ref<IVNTDefinition> def = mgr->GetDefs()->FindDefinition(defName);
    if (!def)
        return false;
    def->SetAsString("HOSTNAME", "localhost");
    def->SetAsString("SERVERNAME", server);
    def->SetAsString("STOREPW", "1");
    SetDefinitionSecret(def.get(), "LOGIN", user);
    SetDefinitionSecret(def.get(), "PASSWORD", password);
    return true;
}

// Writes the definitions the manager holds at this moment; ones made later are not in the file.
// The directory must outlive the use of the options, since QTemporaryDir deletes it with the file.
bool MainOptionsIn(const QTemporaryDir &dir, TMainOptions &options)
{
    options.SchemaFile = dir.filePath(QStringLiteral("schema.vnt")).toStdString();
    options.DefinitionsWhenEmpty = false;
    Ref<IVNTDBManager> mgr = VNTGetInterface<IVNTDBManager>();
    TSettingsDefinition s;
    InitSetting(s);
    return WriteSchemaFile(options.SchemaFile, s, *mgr->GetDefs());
}

// Returns the starting line and up to moves further lines, leaving out steps that stay on the same
// line. As such steps use up tries, twice as many are allowed: for moves = 3, at most 6 steps,
// ending early once 4 lines are held.
std::vector<int> StepLines(TfrmDebugger &w, int moves)
{
    std::vector<int> lines{w.CurrentLine()};
    for (int i = 0; i < 2 * moves && static_cast<int>(lines.size()) <= moves; ++i) {
        const std::string step = w.Step;
        w.actStep->trigger();
        // The window is already halted when the step is triggered, so the state alone would be
        // true at once; a changed Step shows that this is a new halt.
        if (!WaitFor([&] { return w.State() == TfrmDebugger::dsHalted && w.Step != step; }, 60000)) {
            ADD_FAILURE() << "no halt after step " << i << ": " << w.mmoMessage->toPlainText().toStdString();
            break;
        }
        // CurrentLine counts from 1 and the editor's lines from 0. The marker mask has one bit per
        // marker number, so the current-line marker is tested by its bit.
        EXPECT_NE(w.smmoSql->markersAtLine(w.CurrentLine() - 1) & (1 << dgCurrent), 0u) << w.CurrentLine();
        if (w.CurrentLine() != lines.back())
            lines.push_back(w.CurrentLine());
    }
    return lines;
}

std::vector<TFormulaRow> EvaluateFormulas(const TGraphBundles &bundles, const TStringList &status,
                                          IVNTConnection *conn)
{
    std::vector<std::string> current;
    for (int i = 0; i < status.Count(); ++i)
        current.push_back(status[i]);
    std::vector<TFormulaRow> rows;
    std::printf("%-24s %14s %14s\n", "graph", "value", "maximum");
    for (const auto &b : bundles) {
        // Max starts with the bundle's own value and keeps it unless a maximum formula is
        // evaluated.
        TFormulaRow row{b->Graph ? b->Graph->GraphCaption : std::string(), 0, b->Max, false};
        double *out[2] = {&row.Value, &row.Max};
        const std::string *formulas[2] = {&b->ValueFormula, &b->MaxFormula};
        for (int k = 0; k < 2; ++k) {
            // An empty maximum formula is allowed and skipped; an empty value formula is still
            // passed to the compiler.
            if (formulas[k]->empty() && k == 1)
                continue;
            int error = 0;
            auto expr = CompileExpression(*formulas[k], error);
            if (expr)
                *out[k] = EvalExpression(*expr, &current, current, error, conn);
            // Once set, the flag stays set: a formula that does not compile or ends with a
            // negative error marks the whole row, even if the other one worked.
            row.Failed = row.Failed || !expr || error < 0;
        }
        std::printf("%-24s %14.2f %14.2f%s\n", row.Graph.c_str(), row.Value, row.Max, row.Failed ? "  FAILED" : "");
        rows.push_back(row);
    }
    return rows;
}

// Writes the same kind of file as MainOptionsIn, but returns its path and not whether the write
// succeeded.
std::string WriteProgramSettings(const QString &dir)
{
    const std::string file = dir.toStdString() + "/schema.vnt";
    TSettingsDefinition s;
    InitSetting(s);
    WriteSchemaFile(file, s, *VNTGetInterface<IVNTDBManager>()->GetDefs());
    return file;
}

// Looks at direct children and returns the first match. A null node gives null, so lookups can be
// chained, and children without node data are passed over.
TVNTTreeNode *ChildCaptioned(TVNTTreeNode *node, const std::string &caption)
{
    for (int i = 0; node && i < node->ChildCount(); ++i)
        if (node->Child(i)->NodeData() && node->Child(i)->NodeData()->Caption() == caption)
            return node->Child(i);
    return nullptr;
}

// The column counts from 0. A failed query, a result without rows and a column out of range all
// give an empty string, just as an empty field does. Unlike in CatalogueRows, the value is not
// trimmed.
std::string FirstValue(IVNTConnection &c, const std::string &sql, int column)
{
    TData d;
    TStringList info;
    if (c.SelectResult(sql, d, info) != 0 || d.size() < 2 || static_cast<int>(d[1].size()) <= column)
        return {};
    return d[1][static_cast<std::size_t>(column)];
}

// Moves c out to sysmaster and back, so it ends in the database it is given, then opens a clone
// there. If any step fails the result is null.
Ref<IVNTConnection> LeaveAndFreshSession(IVNTConnection &c, const std::string &database)
{
    Ref<IVNTConnection> fresh;
    if (c.SelectDB("sysmaster") != 0 || c.SelectDB(database) != 0)
        return fresh;
    c.CloneConnection(fresh);
    if (fresh && ((!fresh->GetConnected() && fresh->connect("", 0) != 0) || fresh->SelectDB(database) != 0))
        fresh = nullptr;
    return fresh;
}

// Lines count from 1, and 0 means the part was not found. For "c" in "a\nb\nc" the match is at
// offset 4 with two line breaks before it, so the result is 3.
int LineOf(const std::string &text, const std::string &part)
{
    const auto at = text.find(part);
    if (at == std::string::npos)
        return 0;
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
}

// The routine around it has to declare cur, v_val, v_done and p_limit, and a handler that sets
// v_done to 1 when no row is left, or the loop does not end that way. The total must start as a
// number, since NULL plus a value stays NULL. With a limit of 10, the values 4, 12 and 5 add 9.
std::string SumCursorLoop(const std::string &total)
{
    return "  OPEN cur;\n"
           "  read_loop: LOOP\n"
           "    FETCH cur INTO v_val;\n"
           "    IF v_done = 1 THEN\n"
           "      LEAVE read_loop;\n"
           "    END IF;\n"
           "    IF v_val <= p_limit THEN\n"
           "      SET " + total + " = " + total + " + v_val;\n"
           "    END IF;\n"
           "  END LOOP;\n"
           "  CLOSE cur;\n";
}

std::function<int(QDialog &)> FilterAnswer(const char *column, const char *operation, const char *value)
{
    // The pointers are captured, not the text, so the strings must live until the dialog is
    // answered; literals do. A dialog of another type makes the reference cast throw.
    return [column, operation, value](QDialog &d) {
        auto &f = dynamic_cast<TfrmFilter &>(d);
        f.show();
        // findText gives -1 for a text not in the list, which clears the selection; the line count
        // after actAdd then serves as the check.
        f.cbFeld->setCurrentIndex(f.cbFeld->findText(QString::fromUtf8(column)));
        f.cbOperation->setCurrentIndex(f.cbOperation->findText(QString::fromUtf8(operation)));
        f.edWert1->setText(QString::fromUtf8(value));
        f.actAdd->trigger();
        EXPECT_EQ(f.LineCount(), 1);
        return int(QDialog::Accepted);
    };
}

} // namespace vnt::test
