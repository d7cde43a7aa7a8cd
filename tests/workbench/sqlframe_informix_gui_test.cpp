// The SQL editor frame over the Informix engine and its client stand-in: a table
// unloaded and loaded again through the dialogs, judged by the server's rows, and
// a result grid over it writing an edit back.
#include "bench/ifx_bench_server.h"
#include "core/VNTDef.h"
#include "core/VNTObjFactory.h"
#include "core/VNTScramble.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "engines/informix/VNTInformix.h"
#include "ui/VNTPrompter.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTResultModel.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTTableLoadDlg.h"
#include "workbench_fixture.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>

using namespace vnt;

namespace {

// Element 0 of the result is not data: a select that finds one row gives a size of 2, so callers
// read the first value with at(1).at(0). Nothing here checks whether the select worked; a failure
// shows only in the rows the caller indexes.
TData IfxRows(IVNTConnection &c, const std::string &sql)
{
    TData rows;
    TStringList info;
    c.SelectResult(sql, rows, info);
    return rows;
}

// A stand-in server "ol_<tag>" with the database "<tag>db", the definition that
// reaches it, a session for the setup and an unconnected one for the frame; the
// settings, sessions and server files go with the test, however it ends.
struct TStandIn {
    // Stays empty until the server files exist, which is how the destructor knows whether there is
    // a directory to remove.
    std::string root;
    // The tests unpack these fields by position with a structured binding (root, defs, d, admin,
    // conn), so a new or moved field means changing each of those bindings too.
    Ref<IVNTDefinitions> defs;
    Ref<IVNTDefinition> d;
    Ref<TVNTInformix> admin;
    Ref<IVNTConnection> conn;

    // The sessions are disconnected before the server's directory is removed, so no session is
    // still open on files that are going away. The sessions may be null here, because StartStandIn
    // can fail before it makes them and the test then leaves at once.
    ~TStandIn()
    {
        SetGlobalSettings(nullptr);
        TServerDefinitionV1::SetBinder({});
        if (conn)
            conn->Disconnect();
        if (admin)
            admin->Disconnect();
        // The error_code overload reports a failed removal through ec instead of throwing, which
        // matters because an exception leaving a destructor ends the program.
        std::error_code ec;
        if (!root.empty())
            std::filesystem::remove_all(root, ec);
    }
};

::testing::AssertionResult StartStandIn(TStandIn &s, const std::string &tag, const std::string &caption)
{
    // The same library path serves twice: the client library is loaded from it, and the server
    // set-up gets it as an argument. The loading has to come first, because IfxApi() is
    // dereferenced for the set-up.
    const std::string lib = VNT_BINARY_DIR "/bin/libvntifx.so";
    SetInformixLibraryPath(lib);
    if (!LoadInformixLibrary())
        return ::testing::AssertionFailure() << "the client library did not load";
    RegisterDefinitionServices();
    // All names derive from the tag: "fr" gives the server ol_fr, the login fr and the database
    // frdb, which is the name the test later passes to connect. Tests with different tags
    // therefore do not share a server or a database.
    const std::string server = "ol_" + tag, password = tag + "-pw";
    s.root = bench::MakeIfxBenchServer(*IfxApi(), lib, server.c_str(), tag.c_str(), password.c_str());
    if (s.root.empty())
        return ::testing::AssertionFailure() << "the stand-in server ol_" << tag << " was not made";
    s.defs = Ref<IVNTDefinitions>(TVNTObject::Create<TVNTDefinitions>());
    s.d = s.defs->Add();
    s.d->SetName(caption);
    s.d->SetDriver("INFORMIX_DRIVER");
    s.d->SetAsString("SERVERNAME", server);
    // Login and password are put into the definition in their encrypted form, while the server
    // set-up above received them in plain form.
    s.d->SetAsString("LOGIN", EncryptDB(tag));
    s.d->SetAsString("PASSWORD", EncryptDB(password));
    s.admin = Ref<TVNTInformix>(TVNTObject::Create<TVNTInformix>(s.d.get(), nullptr));
    // The setup session connects without a database name because the database does not exist until
    // the next statement creates it.
    if (s.admin->connect("", 0) != 0)
        return ::testing::AssertionFailure() << "the setup session did not connect";
    // "with log" gives the database a transaction log; without one Informix offers no
    // transactions, so nothing could be rolled back.
    if (s.admin->ExecDirect("create database " + tag + "db with log") != 0)
        return ::testing::AssertionFailure() << "the database " << tag << "db was not created";
    // This session is only created here. Each test connects it to its own database once the tables
    // have been set up through admin.
    s.conn = Ref<IVNTConnection>(TVNTObject::Create<TVNTInformix>(s.d.get(), nullptr));
    return ::testing::AssertionSuccess();
}

} // namespace

// Follows one table through the frame: src is unloaded to a file, the file is loaded into dst, and
// a cell of dst is edited in the grid. After each step the result is read through the admin
// session, so the test sees what the server holds and not what the frame believes. The last part
// covers how the editor's text is replaced.
TEST(SqlFrameInformix, UnloadLoadAndAnEditOnTheStandIn)
{
    // Declared before the frame and the definition, so it is destroyed after them, also when an
    // ASSERT leaves the test early; the server must outlive whatever still uses its sessions.
    TStandIn stand;
    ASSERT_TRUE(StartStandIn(stand, "fr", "informix frame"));
    auto &[root, defs, d, admin, conn] = stand;
    ASSERT_EQ(0, admin->ExecDirect("create table src (id integer, name varchar(20), primary key (id))"));
    ASSERT_EQ(0, admin->ExecDirect("create table dst (id integer, name varchar(20), primary key (id))"));
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(0, admin->ExecDirect("insert into src values (" + std::to_string(i) + ", 'n" + std::to_string(i) + "')"));

    ASSERT_EQ(0, conn->connect("frdb", 0));
    SetGlobalSettings(std::make_unique<TSettingsDefinition>());
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    auto old = SetPrompter(prompter);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("src.unl"));
    // With these set, UnloadTable and LoadTable ask through their dialogs, which the handlers
    // below fill in. The test with fresh settings leaves the unload switch off and gets no dialog.
    GlobalSettings()->OverwriteUnloadSettings = GlobalSettings()->OverwriteLoadSettings = true;
    {
        // The inner block destroys the frame and then its definition while the scripted prompter
        // is still installed. The frame holds a pointer from def.get(), so def has to be declared
        // first.
        auto def = test::DefinitionOn(conn, "informix frame", "frdb");
        TfraSql frame;
        QStringList messages;
        frame.OnAddMessage = [&](const QString &t) { messages << t; };
        frame.resize(800, 600);
        frame.show();
        frame.Init();
        frame.CheckDefinition(def.get());
        frame.SetCurSchema(true);
        // JobDone alone is not enough to go on: the frame must also have released its lock, and
        // the last thread state must be 1, before the next job is started.
        auto idle = [&] { return test::WaitUntil([&] { return !frame.Locked() && frame.LastThreadState() == 1; }); };

        // Queued before UnloadTable is called, since the dialog is answered from this list when it
        // comes up. FormShow runs before the fields are set, so that nothing it fills in replaces
        // the test's values. The handler returns the dialog's own result, so the OK button's
        // checks still decide whether the job starts.
        prompter->dialogs.push_back([&](QDialog &dlg) {
            auto &u = dynamic_cast<TfrmUnloadTable &>(dlg);
            u.FormShow();
            u.edtFilename->setText(file);
            u.cbxAll->setChecked(true);
            u.btnOk->click();
            return dlg.result();
        });
        // The spy exists before the job is started, so a quick end of the job cannot slip past it.
        QSignalSpy done(&frame, &TfraSql::JobDone);
        ASSERT_TRUE(frame.UnloadTable("src", false));
        ASSERT_TRUE(done.wait(30000));
        ASSERT_TRUE(idle());
        // The load dialog gets the file the unload has just written, so the loading also proves
        // that the format can be read back.
        prompter->dialogs.push_back([&](QDialog &dlg) {
            auto &l = dynamic_cast<TfrmLoadTable &>(dlg);
            l.FormShow();
            l.edtFilename->setText(file);
            l.grab().save(QStringLiteral(VNT_BINARY_DIR "/load_table_dialog_informix.png"));
            l.btnOk->click();
            return dlg.result();
        });
        done.clear();
        ASSERT_TRUE(frame.LoadTable("dst", false));
        ASSERT_TRUE(done.wait(30000));
        ASSERT_TRUE(idle());
        EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("Aktion erfolgreich ausgeführt")))
            << messages.join('\n').toStdString() << " file: " << QFileInfo(file).size();
        EXPECT_EQ(IfxRows(*admin, "select id, name from dst order by id"),
                  IfxRows(*admin, "select id, name from src order by id"))
            << messages.join('\n').toStdString() << " file: " << QFileInfo(file).size();
        // Two empty results would also compare equal above; the count of 5 rules that out.
        EXPECT_EQ(IfxRows(*admin, "select count(*) from dst").at(1).at(0), "5");

        // The result grid over one table writes an edit back.
        done.clear();
        frame.smmoSql->setText(QStringLiteral("select * from dst where id < 3"));
        frame.actSQLExecute->trigger();
        ASSERT_TRUE(done.wait(30000));
        ASSERT_TRUE(idle());
        TVNTResultGrid &g = *frame.vg[0];
        ASSERT_FALSE(g.ReadOnly()) << frame.GridStatement(1).toStdString();
        // The view index and Value() count differently. The view's row is zero-based and its first
        // column holds no data, so index(0, 2) is data column 1, the name. Value() takes a row
        // position from 1 and a data column from 0, so the same cell is Value(1, 1).
        g.setCurrentIndex(g.Model()->index(0, 2));
        // The select has no order, so the id of the first row shown is read from the grid instead
        // of being assumed to be 1.
        const std::string key = g.Model()->Value(1, 0);
        // This changes only the model; the row goes to the server when actUpdateDS is triggered
        // below.
        g.Model()->setData(g.Model()->index(0, 2), QStringLiteral("changed"));
        frame.actUpdateDS->trigger();
        // The grid's write has its own flag besides the frame's lock, and the server is asked only
        // after both are clear.
        ASSERT_TRUE(test::WaitUntil([&] { return !frame.GridWriting() && !frame.Locked(); }));
        EXPECT_EQ(IfxRows(*admin, "select name from dst where id = " + key).at(1).at(0), "changed");

        // Typed text gives way to the table's rows or its declaration only when the user agrees.
        const QString typed = QStringLiteral("select 42 from systables");
        // Both ways of filling the editor have to pass the same question, so they run through one
        // loop.
        const std::vector<std::pair<const char *, std::function<void()>>> replacing{
            {"open", [&] { frame.SelectAllFromTable("dst", 0); }},
            {"create statement", [&] { frame.ShowCreate(TReadKind::Table, "dst"); }},
        };
        for (const auto &[what, run] : replacing) {
            SCOPED_TRACE(what);
            ASSERT_TRUE(idle());
            frame.smmoSql->setText(typed);
            // Marks the text as the user's own work, since setting it from code is not typing. The
            // question is expected because of this mark, and the mark must be gone once the text
            // has been replaced.
            frame.smmoSql->setModified(true);
            prompter->asked.clear();
            prompter->answers = {mrNo};
            run();
            // Exactly one question, and after the "no" the text is still there and still marked,
            // so the second run below has to ask again.
            ASSERT_EQ(prompter->asked.size(), 1u);
            EXPECT_EQ(frame.smmoSql->text(), typed);
            prompter->answers = {mrYes};
            run();
            // The typed text names systables and nowhere contains "dst", so finding "dst" proves
            // that the new text has arrived.
            ASSERT_TRUE(test::WaitUntil([&] { return frame.smmoSql->text().contains(QStringLiteral("dst")); }))
                << frame.smmoSql->text().toStdString();
            EXPECT_FALSE(frame.smmoSql->isModified());
        }
        // The declaration reaches the editor while a job that follows holds the frame
        // locked (its editor read-only).
        ASSERT_TRUE(idle());
        // Locked by hand to stand for the following job. The editor still holds the text about
        // dst, so "src" can come only from the declaration asked for here.
        frame.SetLocked(true);
        frame.ShowCreate(TReadKind::Table, "src");
        // The outcome is kept and checked after the unlocking, so the frame is released whether or
        // not the text arrived.
        const bool arrived =
            test::WaitUntil([&] { return frame.smmoSql->text().contains(QStringLiteral("src")); });
        frame.SetLocked(false);
        EXPECT_TRUE(arrived) << frame.smmoSql->text().toStdString() << "\n" << messages.join('\n').toStdString();
        EXPECT_FALSE(frame.smmoSql->isReadOnly());
        ASSERT_TRUE(idle());
        frame.Close();
    }
    SetPrompter(old);
}

// Edits rows with a decimal in two tables. In keyed the id identifies the row; loose has no key,
// so the decimal has to be part of what finds the row, and its displayed form "1,50" must reach
// the server as 1.50. A row that is not found this way would be reported as already changed, which
// the end of the test rules out.
TEST(SqlFrameInformix, RowsHoldingADecimalAreWrittenBackWithOrWithoutAKey)
{
    TStandIn stand;
    ASSERT_TRUE(StartStandIn(stand, "fd", "informix decimals"));
    auto &[root, defs, d, admin, conn] = stand;
    ASSERT_EQ(0, admin->ExecDirect("create table keyed (id integer, amount decimal(8,2), name varchar(20), "
                                   "primary key (id))"));
    ASSERT_EQ(0, admin->ExecDirect("create table loose (amount decimal(8,2), name varchar(20))"));
    for (const char *sql : {"insert into keyed values (1, 1.50, 'one')", "insert into keyed values (2, 2.25, 'two')",
                            "insert into loose values (1.50, 'one')", "insert into loose values (2.25, 'two')"})
        ASSERT_EQ(0, admin->ExecDirect(sql)) << sql;

    ASSERT_EQ(0, conn->connect("fddb", 0));
    SetGlobalSettings(std::make_unique<TSettingsDefinition>());
    {
        auto def = test::DefinitionOn(conn, "informix decimals", "fddb");
        TfraSql frame;
        QStringList messages;
        frame.OnAddMessage = [&](const QString &t) { messages << t; };
        frame.resize(800, 600);
        frame.show();
        frame.Init();
        frame.CheckDefinition(def.get());
        frame.SetCurSchema(true);
        // Each call has its own spy, created before the statement is triggered, and returns false
        // if the job does not end or the frame does not come to rest, so the caller can stop the
        // test.
        auto run = [&](const char *sql) {
            QSignalSpy done(&frame, &TfraSql::JobDone);
            frame.smmoSql->setText(QString::fromUtf8(sql));
            frame.actSQLExecute->trigger();
            return done.wait(30000) &&
                   test::WaitUntil([&] { return !frame.Locked() && frame.LastThreadState() == 1; });
        };
        TVNTResultGrid &g = *frame.vg[0];
        // Types into a cell of the row whose first column shows `first`, and writes the row.
        auto type = [&](const std::string &first, int dataCol, const QString &value) {
            TResultModel &m = *g.Model();
            // Rows are found by the text the grid shows, so a decimal has to be given as "1,50"
            // and not "1.50". The position p counts from 1, as Value() expects.
            for (int p = 1; p <= m.RowCountData(); ++p)
                if (m.Value(p, 0) == first) {
                    // For position 1 and data column 2 this is index(0, 3): one less for the
                    // zero-based row, one more for the leading column without data.
                    g.setCurrentIndex(m.index(p - 1, dataCol + 1));
                    m.setData(m.index(p - 1, dataCol + 1), value);
                    frame.actUpdateDS->trigger();
                    EXPECT_TRUE(test::WaitUntil([&] { return !frame.GridWriting() && !frame.Locked(); }));
                    return;
                }
            // Reached only when no row matched; without it a wrong search text would pass as an
            // edit that did nothing.
            ADD_FAILURE() << "no row " << first;
        };

        ASSERT_TRUE(run("select * from keyed order by id"));
        ASSERT_FALSE(g.ReadOnly());
        EXPECT_EQ(g.Model()->Value(1, 1), "1,50") << "the engine shows a decimal with a comma";
        type("1", 2, QStringLiteral("uno"));
        EXPECT_EQ(IfxRows(*admin, "select name from keyed where id = 1").at(1).at(0), "uno")
            << messages.join('\n').toStdString();

        // Without a key the decimal itself identifies the row, in the server's form.
        ASSERT_TRUE(run("select * from loose"));
        ASSERT_FALSE(g.ReadOnly());
        // Only the name changes here, so the decimal serves purely to find the row.
        type("1,50", 1, QStringLiteral("eins"));
        EXPECT_EQ(IfxRows(*admin, "select name from loose where amount = 1.5").at(1).at(0), "eins")
            << messages.join('\n').toStdString();
        // A decimal typed with a comma, as a German user types it.
        type("2,25", 0, QStringLiteral("2,75"));
        // Selecting by the new amount checks two things at once: the comma was converted to 2.75,
        // and the change landed in the row named 'two'.
        EXPECT_EQ(IfxRows(*admin, "select name from loose where amount = 2.75").at(1).at(0), "two")
            << messages.join('\n').toStdString();
        // The frame uses these words when a row is no longer as it was read. Their absence shows
        // that the decimals compared equal to the server's values.
        EXPECT_FALSE(messages.join('\n').contains(QStringLiteral("bereits verändert")));
        frame.Close();
    }
}

// "Entladen auf Client" and "Laden vom Client" as a fresh start sets them up (not
// all rows, first and last row 0, no dialog): every row goes to the file and
// comes back, and each says how many rows it moved.
TEST(SqlFrameInformix, FreshSettingsUnloadEveryRowAndSayHowMany)
{
    TStandIn stand;
    ASSERT_TRUE(StartStandIn(stand, "fu", "informix fresh"));
    auto &[root, defs, d, admin, conn] = stand;
    ASSERT_EQ(0, admin->ExecDirect("create table orders (id integer, item varchar(20))"));
    for (int i = 1; i <= 3; ++i)
        ASSERT_EQ(0, admin->ExecDirect("insert into orders values (" + std::to_string(i) + ", 'o" + std::to_string(i) + "')"));

    ASSERT_EQ(0, conn->connect("fudb", 0));
    SetGlobalSettings(std::make_unique<TSettingsDefinition>());
    TSettingsDefinition &s = *GlobalSettings();
    // These checks hold the test to its subject: if the defaults ever change, it stops here
    // instead of passing for another reason.
    ASSERT_FALSE(s.AllRowsUnload);
    ASSERT_EQ(0, s.FirstRowUnload);
    ASSERT_EQ(0, s.LastRowUnload);
    ASSERT_FALSE(s.OverwriteUnloadSettings);
    QTemporaryDir dir;
    // With no dialog to name a file, the frame works from the last used directory and the table's
    // name, so the table orders ends up in orders.unl.
    s.LastPathUnload = s.LastPathLoad = dir.path().toStdString();
    const std::string file = dir.filePath(QStringLiteral("orders.unl")).toStdString();
    {
        auto def = test::DefinitionOn(conn, "informix fresh", "fudb");
        TfraSql frame;
        QStringList messages;
        frame.OnAddMessage = [&](const QString &t) { messages << t; };
        frame.resize(800, 600);
        frame.show();
        frame.Init();
        frame.CheckDefinition(def.get());
        frame.SetCurSchema(true);
        auto idle = [&] { return test::WaitUntil([&] { return !frame.Locked() && frame.LastThreadState() == 1; }); };

        QSignalSpy done(&frame, &TfraSql::JobDone);
        ASSERT_TRUE(frame.UnloadTable("orders", false));
        ASSERT_TRUE(done.wait(30000));
        ASSERT_TRUE(idle());
        // Read in binary mode so that the line ends stay visible. Each value is followed by a bar,
        // the last one included, and each row ends with CR LF: id 1 with item o1 becomes "1|o1|"
        // and the line end.
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ("1|o1|\r\n2|o2|\r\n3|o3|\r\n", bytes);
        // The message may reach the list after the job has ended, so it is waited for and not just
        // looked up.
        EXPECT_TRUE(test::WaitUntil([&] { return messages.join('\n').contains(QStringLiteral("3 Sätze nach")); }))
            << messages.join('\n').toStdString();

        // Emptied first, so that the 3 rows counted later can have come only from the file.
        ASSERT_EQ(0, admin->ExecDirect("delete from orders"));
        done.clear();
        ASSERT_TRUE(frame.LoadTable("orders", false));
        ASSERT_TRUE(done.wait(30000));
        ASSERT_TRUE(idle());
        EXPECT_EQ(IfxRows(*admin, "select count(*) from orders").at(1).at(0), "3");
        EXPECT_TRUE(test::WaitUntil([&] { return messages.join('\n').contains(QStringLiteral("3 Sätze aus")); }))
            << messages.join('\n').toStdString();
        frame.Close();
    }
}

// Checks that a row is found again and written correctly when its types do not survive display
// unchanged. It edits an ordinary row, then one that another session has changed in between, and
// finally adds a row whose key only the server knows. The steps build on each other: each uses the
// grid as the one before left it.
TEST(SqlFrameInformix, LvarcharBooleanAndSerialRowsAreWrittenAsTheServerHoldsThem)
{
    TStandIn stand;
    ASSERT_TRUE(StartStandIn(stand, "fl", "informix types"));
    // The second session: changes rows between the grid's read and its write.
    auto &[root, defs, d, admin, conn] = stand;
    // As data columns these are 0 id, 1 txt, 2 flag, 3 note, 4 ratio, 5 small and 6 day; the calls
    // of type() below use these numbers.
    ASSERT_EQ(0, admin->ExecDirect("create table typed (id serial, txt lvarchar(200), flag boolean, note varchar(20), "
                                   "ratio float, small smallfloat, day date, primary key (id))"));
    // A 0 for a SERIAL column makes the server assign the next number, so these rows get the ids
    // 1, 2 and 3. Rows 1 and 2 carry floats that are awkward to round, and row 3 later serves as
    // the twin of the added row.
    for (const char *sql : {"insert into typed values (0, 'long', 't', NULL, 0.1, 1.1, '24.12.2026')",
                            "insert into typed values (0, 'other', 'f', 'x', 1234567.123456789, 2.2, NULL)",
                            "insert into typed values (0, 'new', 'f', 'twin', NULL, NULL, NULL)"})
        ASSERT_EQ(0, admin->ExecDirect(sql)) << sql;

    ASSERT_EQ(0, conn->connect("fldb", 0));
    SetGlobalSettings(std::make_unique<TSettingsDefinition>());
    {
        auto def = test::DefinitionOn(conn, "informix types", "fldb");
        TfraSql frame;
        QStringList messages;
        frame.OnAddMessage = [&](const QString &t) { messages << t; };
        frame.resize(800, 600);
        frame.show();
        frame.Init();
        frame.CheckDefinition(def.get());
        frame.SetCurSchema(true);
        QSignalSpy done(&frame, &TfraSql::JobDone);
        frame.smmoSql->setText(QStringLiteral("select * from typed order by id"));
        frame.actSQLExecute->trigger();
        ASSERT_TRUE(done.wait(30000));
        ASSERT_TRUE(test::WaitUntil([&] { return !frame.Locked() && frame.LastThreadState() == 1; }));
        TVNTResultGrid &g = *frame.vg[0];
        TResultModel &m = *g.Model();
        ASSERT_FALSE(g.ReadOnly());
        auto type = [&](int position, int dataCol, const QString &value) {
            g.setCurrentIndex(m.index(position - 1, dataCol + 1));
            m.setData(m.index(position - 1, dataCol + 1), value);
            frame.actUpdateDS->trigger();
            EXPECT_TRUE(test::WaitUntil([&] { return !frame.GridWriting() && !frame.Locked(); }));
        };
        // The flag as the server compares it: BOOLEAN takes 't' and 'f'.
        auto row = [&](const std::string &id) {
            const TData rows = IfxRows(*admin, "select txt, note from typed where id = " + id);
            // The count is 1 only for a true flag; "f" in the result therefore stands for false
            // and would also stand for NULL.
            const TData t = IfxRows(*admin, "select count(*) from typed where flag = 't' and id = " + id);
            // A size of 2 means one data row. Otherwise a text naming the id is returned, so the
            // comparison fails with a readable value instead of reaching past the end.
            if (rows.size() != 2 || t.size() != 2)
                return std::vector<std::string>{"no row " + id};
            return std::vector<std::string>{rows[1][0], t[1][0] == "1" ? "t" : "f", rows[1][1]};
        };
        // An empty text and a NULL look alike in the grid, so only the server can say which of the
        // two was stored.
        auto nulls = [&](const std::string &id) {
            return IfxRows(*admin, "select count(*) from typed where note is null and id = " + id).at(1).at(0);
        };

        // LVARCHAR as text, BOOLEAN as t/f, an empty text into a NULL cell.
        type(1, 1, QStringLiteral("longer 'text'"));
        type(1, 2, QStringLiteral("f"));
        type(1, 3, QString());
        EXPECT_EQ(row("1"), (std::vector<std::string>{"longer 'text'", "f", ""})) << messages.join('\n').toStdString();
        EXPECT_EQ(nulls("1"), "0") << "'' is no NULL";
        EXPECT_FALSE(messages.join('\n').contains(QStringLiteral("Ungültiger Wert")));
        // Floats (shown rounded) and dates of the row as read do not make it another row.
        EXPECT_FALSE(messages.join('\n').contains(QStringLiteral("bereits verändert"))) << messages.join('\n').toStdString();

        // Another session changes row 2 after the read: the edit does not overwrite it.
        ASSERT_EQ(0, admin->ExecDirect("update typed set note = 'y' where id = 2"));
        // Cleared so that the message looked for below can come only from this write.
        messages.clear();
        type(2, 1, QStringLiteral("mine"));
        EXPECT_EQ(row("2"), (std::vector<std::string>{"other", "f", "y"}));
        EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("bereits verändert"))) << messages.join('\n').toStdString();
        EXPECT_EQ(m.Value(2, 3), "y") << "the row shows the server's state";
        messages.clear();
        // The same edit succeeds now, because the refused write has refreshed the row and the grid
        // compares against 'y'.
        type(2, 1, QStringLiteral("mine"));
        EXPECT_EQ(row("2"), (std::vector<std::string>{"mine", "f", "y"})) << messages.join('\n').toStdString();

        // A new row is read back by the SERIAL the server gave it, not by its twin's text.
        frame.actAddDS->trigger();
        // The new row is the last one, so its position equals the row count, here 4, and its view
        // row is 3. The id is left alone for the server to fill in.
        const int added = m.RowCountData();
        g.setCurrentIndex(m.index(added - 1, 2));
        m.setData(m.index(added - 1, 2), QStringLiteral("new"));
        m.setData(m.index(added - 1, 3), QStringLiteral("t"));
        frame.actUpdateDS->trigger();
        ASSERT_TRUE(test::WaitUntil([&] { return !frame.GridWriting() && !frame.Locked(); }));
        EXPECT_EQ(IfxRows(*admin, "select max(id) from typed").at(1).at(0), "4");
        EXPECT_EQ(m.Value(added, 0), "4") << messages.join('\n').toStdString();
        // Row 3 has the same txt but the note 'twin'; finding the new row by its text could have
        // brought that note here.
        EXPECT_EQ(m.Value(added, 3), "") << "read back: the new row's note is NULL";
        type(added, 3, QStringLiteral("fourth"));
        EXPECT_EQ(row("4"), (std::vector<std::string>{"new", "t", "fourth"})) << messages.join('\n').toStdString();
        // The twin is untouched, so the edit before it went to row 4 alone.
        EXPECT_EQ(row("3"), (std::vector<std::string>{"new", "f", "twin"}));
        frame.Close();
    }
}

// A load file the program refuses, or whose row the server refuses, is named in
// the frame's messages with its line and the reason, and nothing of it stays;
// a good file of the same BYTE/TEXT table loads, NULL large objects included.
TEST(SqlFrameInformix, ARefusedLoadFileIsNamedWithItsLineAndReason)
{
    TStandIn stand;
    ASSERT_TRUE(StartStandIn(stand, "fb", "informix lobs"));
    auto &[root, defs, d, admin, conn] = stand;
    ASSERT_EQ(0, admin->ExecDirect("create table lobs (id integer, b byte, t text, primary key (id))"));

    ASSERT_EQ(0, conn->connect("fbdb", 0));
    SetGlobalSettings(std::make_unique<TSettingsDefinition>());
    auto prompter = std::make_shared<TVNTScriptedPrompter>();
    auto old = SetPrompter(prompter);
    QTemporaryDir dir;
    GlobalSettings()->OverwriteLoadSettings = true;
    struct Case {
        const char *name, *content;
        std::vector<QString> says; // besides the file's name
        const char *rows;
    } cases[] = {
        {"nohex.unl", "1|616263|68656c6c6f|\n2|zz||\n", {QStringLiteral("Zeile 2"), QStringLiteral("Spalte b"),
                                                        QStringLiteral("nicht hexadezimal")}, "0"},
        {"short.unl", "1||\n", {QStringLiteral("Zeile 1"), QStringLiteral("2 Werte")}, "0"},
        {"twice.unl", "1|||\n1|00ff|41|\n", {QStringLiteral("Zeile 2"), QStringLiteral("-268")}, "0"},
        {"good.unl", "3|||\n4|00ff00|41|\n", {QStringLiteral("Aktion erfolgreich ausgeführt")}, "2"},
    };
    {
        auto def = test::DefinitionOn(conn, "informix lobs", "fbdb");
        TfraSql frame;
        QStringList messages;
        frame.OnAddMessage = [&](const QString &t) { messages << t; };
        frame.resize(800, 600);
        frame.show();
        frame.Init();
        frame.CheckDefinition(def.get());
        frame.SetCurSchema(true);
        auto idle = [&] { return test::WaitUntil([&] { return !frame.Locked() && frame.LastThreadState() == 1; }); };
        QSignalSpy done(&frame, &TfraSql::JobDone);
        for (const Case &k : cases) {
            SCOPED_TRACE(k.name);
            const QString file = dir.filePath(QString::fromLatin1(k.name));
            // The temporary stream closes at the end of this statement, so the file is complete
            // before the load opens it.
            std::ofstream(file.toStdString(), std::ios::binary) << k.content;
            // One handler per load; it refers to this round's file name and is used while
            // LoadTable runs, before that name goes out of scope.
            prompter->dialogs.push_back([&](QDialog &dlg) {
                auto &l = dynamic_cast<TfrmLoadTable &>(dlg);
                l.FormShow();
                l.edtFilename->setText(file);
                l.btnOk->click();
                return dlg.result();
            });
            // Emptied for each file, so that a reason reported for an earlier one cannot satisfy
            // this one's checks.
            messages.clear();
            done.clear();
            ASSERT_TRUE(frame.LoadTable("lobs", false));
            ASSERT_TRUE(done.wait(30000));
            ASSERT_TRUE(idle());
            const QString shown = messages.join('\n');
            // Only a refused file has to be named in the messages; for the good one the success
            // text is enough.
            if (std::string(k.rows) == "0") {
                EXPECT_TRUE(shown.contains(file)) << shown.toStdString();
            }
            for (const QString &part : k.says)
                EXPECT_TRUE(shown.contains(part)) << part.toStdString() << "\n" << shown.toStdString();
            EXPECT_EQ(IfxRows(*admin, "select count(*) from lobs").at(1).at(0), k.rows);
        }
        // The row from "3|||" has both large objects empty and must hold two NULLs, while row 4
        // has content in both, which makes the count 1.
        EXPECT_EQ(IfxRows(*admin, "select count(*) from lobs where b is null and t is null").at(1).at(0), "1");
        frame.Close();
    }
    SetPrompter(old);
}
