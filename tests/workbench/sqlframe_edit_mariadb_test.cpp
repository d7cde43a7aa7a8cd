// The SQL editor frame's second half offscreen against the private MariaDB
// server: DDL run in the editor reaches the tree through the node events, result
// grids over one table write their edits back (judged by the server), grids that
// cannot identify their rows refuse, the load and unload dialogs move a table's
// rows out and in again, and the frame's actions follow their rules.
#include "core/VNTDBError.h"
#include "core/VNTObjFactory.h"
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDBError.h"
#include "core/settings/VNTInformixGlobal.h"
#include "core/settings/VNTSettings.h"
#include "ui/VNTPageControl.h"
#include "ui/VNTPrompter.h"
#include "ui/VNTQtTranslations.h"
#include "workbench/VNTBlobView.h"
#include "workbench/VNTLimit.h"
#include "workbench/VNTRestoreDlg.h"
#include "workbench/VNTResultGrid.h"
#include "workbench/VNTSqlFrame.h"
#include "workbench/VNTTableLoadDlg.h"
#include "workbench_fixture.h"

#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QToolButton>
#include <QTreeView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace vnt;
using vnt::test::MySqlWorkbench;
using Rows = std::vector<std::vector<std::string>>;

namespace sqlframe_edit_mariadb_test {

struct NodeEvent {
    char what; // 'A'dd, 'D'rop, 'R'ename, 'S'elect
    int level, objId, objType;
    std::string name, owner, database, defName;
};

struct FrameEditTest : ::testing::Test {
    std::optional<MySqlWorkbench> wb;
    Ref<IVNTConnection> conn;
    std::unique_ptr<TServerDefinitionV1> def;
    std::unique_ptr<TfraSql> frame;
    std::shared_ptr<TVNTScriptedPrompter> prompter = std::make_shared<TVNTScriptedPrompter>();
    std::shared_ptr<IVNTPrompter> oldPrompter;
    QStringList messages;
    std::vector<NodeEvent> events;

    void SetUp() override
    {
        wb = MySqlWorkbench::Make(::testing::UnitTest::GetInstance()->current_test_info()->name());
        if (!wb)
            GTEST_SKIP() << "no private MariaDB server (run ./test)";
        SetGlobalSettings(std::make_unique<TSettingsDefinition>());
        oldPrompter = SetPrompter(prompter);
        conn = wb->Connect();
        ASSERT_TRUE(conn);
        def = test::DefinitionOn(conn, "edit server", wb->Database());
        frame = std::make_unique<TfraSql>();
        frame->OnAddMessage = [this](const QString &t) { messages << t; };
        auto record = [this](char what) {
            return [this, what](int level, bool, int id, int type, const std::string &name, const std::string &owner,
                                const std::string &db, const std::string &defName) {
                events.push_back({what, level, id, type, name, owner, db, defName});
            };
        };
        frame->OnAddNode = record('A');
        frame->OnDropNode = record('D');
        frame->OnRenNode = record('R');
        frame->OnSelNode = record('S');
        frame->resize(900, 700);
        frame->show();
        frame->Init();
        frame->CheckDefinition(def.get());
        frame->SetCurSchema(true);
    }
    void TearDown() override
    {
        frame.reset();
        def.reset();
        TServerDefinitionV1::SetBinder({});
        if (conn)
            conn->Disconnect();
        if (oldPrompter || wb)
            SetPrompter(oldPrompter);
        SetGlobalSettings(nullptr);
    }

    bool WaitIdle(int ms = 30000)
    {
        return test::WaitUntil([&] { return !frame->Locked() && frame->LastThreadState() == 1; }, ms);
    }
    bool Run(const QString &sql)
    {
        QSignalSpy done(frame.get(), &TfraSql::JobDone);
        frame->smmoSql->setText(sql);
        frame->actSQLExecute->trigger();
        const bool ok = done.wait(30000) && WaitIdle();
        if (!ok)
            ADD_FAILURE() << "the run did not end: locked=" << frame->Locked() << " state=" << frame->LastThreadState()
                          << " enabled=" << frame->actSQLExecute->isEnabled() << " msgs=" << messages.join('\n').toStdString();
        return ok;
    }
    TVNTResultGrid &Grid() { return *frame->vg[0]; }
    TResultModel &Model() { return *frame->vg[0]->Model(); }
    // Focuses a data cell (position from 1, data column from 0).
    void Focus(int position, int dataCol)
    {
        Grid().setCurrentIndex(Model().index(position - 1, dataCol + 1));
    }
    // Types a value into a focused cell as the user does, then commits the row.
    void Type(int position, int dataCol, const char *text)
    {
        Focus(position, dataCol);
        ASSERT_TRUE(Model().setData(Model().index(position - 1, dataCol + 1), QString::fromUtf8(text)));
        EXPECT_TRUE(frame->actUpdateDS->isEnabled());
        Act(frame->actUpdateDS);
    }
    // Runs an action and waits until the row writes it sent are answered.
    void Act(QAction *action)
    {
        action->trigger();
        // Answered, and the statement thread idle again.
        ASSERT_TRUE(test::WaitUntil([&] { return !frame->GridWriting(); }));
        ASSERT_TRUE(WaitIdle());
    }
    // The position of the row whose first column shows `key`.
    int PositionOf(const char *key)
    {
        for (int p = 1; p <= Model().RowCountData(); ++p)
            if (Model().Value(p, 0) == key)
                return p;
        return 0;
    }
};

} // namespace sqlframe_edit_mariadb_test
using namespace ::sqlframe_edit_mariadb_test;

TEST_F(FrameEditTest, DdlRunInTheEditorReachesTheTreeAsNodeEvents)
{
    const std::string other = wb->Database() + "_b";
    ASSERT_EQ(wb->Exec("CREATE DATABASE `" + other + "`"), 0);
    // An UPDATE makes no tracker, a failing CREATE no event.
    ASSERT_TRUE(Run(QStringLiteral("CREATE TABLE base (id int)")));
    ASSERT_TRUE(test::WaitUntil([&] { return !events.empty(); }));
    events.clear();
    ASSERT_TRUE(Run(QStringLiteral("CREATE TABLE base (id int)")));
    ASSERT_TRUE(Run(QStringLiteral("UPDATE base SET id = 1")));

    ASSERT_TRUE(Run(QStringLiteral("CREATE TABLE t1 (id int primary key)")));
    ASSERT_TRUE(test::WaitUntil([&] { return events.size() == 1; }));
    ASSERT_TRUE(Run(QStringLiteral("RENAME TABLE t1 TO t2")));
    ASSERT_TRUE(test::WaitUntil([&] { return events.size() == 2; }));
    ASSERT_TRUE(Run(QStringLiteral("DROP TABLE t2")));
    ASSERT_TRUE(test::WaitUntil([&] { return events.size() == 3; }));
    ASSERT_TRUE(Run(QString::fromStdString("USE `" + other + "`")));
    ASSERT_TRUE(test::WaitUntil([&] { return events.size() == 4; }));

    const std::string db = wb->Database();
    const auto &e = events;
    EXPECT_EQ(e[0].what, 'A');
    EXPECT_EQ(std::tie(e[0].level, e[0].objType, e[0].name, e[0].database, e[0].defName),
              std::make_tuple(4, 1, std::string("t1"), db, wb->Definition()->GetName()));
    EXPECT_EQ(e[0].objId, -1) << "the engine's answer: MySQL objects have no ids";
    EXPECT_EQ(e[1].what, 'R');
    EXPECT_EQ(std::tie(e[1].level, e[1].objType, e[1].name, e[1].owner), std::make_tuple(4, 1, std::string("t1"), std::string("t2")));
    EXPECT_EQ(e[2].what, 'D');
    EXPECT_EQ(std::tie(e[2].level, e[2].objType, e[2].name), std::make_tuple(4, 1, std::string("t2")));
    EXPECT_EQ(e[3].what, 'S');
    EXPECT_EQ(std::tie(e[3].level, e[3].objType, e[3].name), std::make_tuple(2, 15, other));

    // Another definition ends the tracker; the next DDL makes a new one.
    EXPECT_TRUE(frame->HasTracker());
    frame->CheckDefinition(nullptr);
    EXPECT_FALSE(frame->HasTracker());
    wb->Exec("DROP DATABASE `" + other + "`");
}

TEST_F(FrameEditTest, EditsOfATableWithAKeyAreWrittenBackAsTheServerSeesThem)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE cust (id int primary key, name varchar(20), note text)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO cust VALUES (1, 'Ann', 'a'), (2, 'Bob', NULL), (3, 'Cy', 'c')"), 0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM cust c WHERE c.id < 100")));
    ASSERT_FALSE(Grid().ReadOnly());
    EXPECT_EQ(frame->GridTable(1), "cust");

    Type(PositionOf("1"), 1, "O'Neil");
    EXPECT_FALSE(frame->actUpdateDS->isEnabled());
    EXPECT_EQ(wb->Rows("SELECT name FROM cust WHERE id = 1"), (Rows{{"name"}, {"O'Neil"}}));
    // The large-object column goes its own way.
    Type(PositionOf("1"), 2, "long text");
    EXPECT_EQ(wb->Rows("SELECT note FROM cust WHERE id = 1"), (Rows{{"note"}, {"long text"}}));
    // The cell's button opens the BLOB viewer; its applied value is written with the row.
    prompter->dialogs.push_back([](QDialog &d) {
        auto &v = dynamic_cast<TfrmBlobView &>(d);
        EXPECT_EQ(v.Data(), "long text");
        v.SetData(std::string("from the viewer"));
        return int(QDialog::Accepted);
    });
    Focus(PositionOf("1"), 2);
    frame->ShowBlobs(PositionOf("1"), 2);
    EXPECT_TRUE(frame->actUpdateDS->isEnabled());
    Act(frame->actUpdateDS);
    EXPECT_EQ(wb->Rows("SELECT note FROM cust WHERE id = 1"), (Rows{{"note"}, {"from the viewer"}}));
    // A second edit of the same row starts from what the table holds now.
    Type(PositionOf("1"), 1, "Ann");
    EXPECT_EQ(wb->Rows("SELECT name FROM cust WHERE id = 1"), (Rows{{"name"}, {"Ann"}}));

    // NULL is sent as NULL; the row with a NULL is found again.
    Focus(PositionOf("2"), 1);
    Act(frame->actNULLFields);
    EXPECT_EQ(wb->Rows("SELECT name IS NULL FROM cust WHERE id = 2"), (Rows{{"name IS NULL"}, {"1"}}));
    Type(PositionOf("2"), 1, "Bo");
    EXPECT_EQ(wb->Rows("SELECT name FROM cust WHERE id = 2"), (Rows{{"name"}, {"Bo"}}));

    // Append: the row stays new until its INSERT is committed, then shows its number.
    const int before = Model().RowCountData();
    frame->actAddDS->trigger();
    ASSERT_EQ(Model().RowCountData(), before + 1);
    const int added = before + 1;
    EXPECT_EQ(Model().GetCells(0, added).front(), '*');
    Focus(added, 0);
    Model().setData(Model().index(added - 1, 1), QStringLiteral("10"));
    Type(added, 1, "new");
    EXPECT_EQ(wb->Rows("SELECT id, name, note FROM cust WHERE id = 10"), (Rows{{"id", "name", "note"}, {"10", "new", ""}}));
    EXPECT_NE(Model().GetCells(0, added).front(), '*');

    // Delete: the focused row goes from the table and the grid.
    Focus(PositionOf("3"), 1);
    Act(frame->actDeleteDS);
    EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM cust WHERE id = 3"), (Rows{{"COUNT(*)"}, {"0"}}));
    EXPECT_EQ(PositionOf("3"), 0);

    // A new row whose INSERT fails (duplicate key) stays new with what it had.
    frame->actAddDS->trigger();
    const int dup = Model().RowCountData();
    Focus(dup, 1);
    Model().setData(Model().index(dup - 1, 2), QStringLiteral("dup"));
    Type(dup, 0, "1");
    EXPECT_EQ(Model().GetCells(0, dup).front(), '*');
    EXPECT_EQ(wb->Rows("SELECT name FROM cust WHERE id = 1"), (Rows{{"name"}, {"Ann"}}));
    EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM cust"), (Rows{{"COUNT(*)"}, {"3"}}));
    Grid().grab().save(QStringLiteral(VNT_BINARY_DIR "/sqlframe_edit_grid.png"));
}

TEST_F(FrameEditTest, GridsThatCannotIdentifyOneRowRefuseTheEdit)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE dup (a int, b varchar(10))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO dup VALUES (1, 'x'), (1, 'x'), (2, 'y')"), 0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM dup")));
    ASSERT_FALSE(Grid().ReadOnly());

    // Two equal rows: the edit changes neither, the grid shows the table's value, and
    // the message says why (the row is there, twice).
    Type(PositionOf("1"), 1, "z");
    EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM dup WHERE b = 'x'"), (Rows{{"COUNT(*)"}, {"2"}}));
    EXPECT_EQ(Model().Value(PositionOf("1"), 1), "x");
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("nicht eindeutig"))) << messages.join('\n').toStdString();
    EXPECT_FALSE(messages.join('\n').contains(QStringLiteral("bereits verändert")));
    Focus(PositionOf("1"), 1);
    Act(frame->actDeleteDS);
    EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM dup"), (Rows{{"COUNT(*)"}, {"3"}}));
    // The row that is unique changes alone.
    Type(PositionOf("2"), 1, "w");
    EXPECT_EQ(wb->Rows("SELECT a, b FROM dup ORDER BY a, b"), (Rows{{"a", "b"}, {"1", "x"}, {"1", "x"}, {"2", "w"}}));

    // Joins, several tables and expressions are never editable.
    ASSERT_EQ(wb->Exec("CREATE TABLE other (a int primary key)"), 0);
    for (const char *sql : {"SELECT * FROM dup d JOIN other o ON d.a = o.a", "SELECT * FROM dup, other",
                            "SELECT a, COUNT(*) AS b FROM dup GROUP BY a", "SELECT a + 1 AS a FROM dup",
                            "SELECT * FROM information_schema.tables"}) {
        ASSERT_TRUE(Run(QString::fromUtf8(sql))) << sql;
        EXPECT_TRUE(Grid().ReadOnly()) << sql;
        EXPECT_EQ(frame->GridTable(1), "") << sql;
    }
}

// A BIT cell shows its number, as the client shows b+0; what the grid holds for
// edits, copies and its files stays the bytes the server sent.
TEST_F(FrameEditTest, BitCellsShowTheirNumbersAndKeepTheirBytes)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE bits (id int primary key, b1 bit(1), b33 bit(33), b64 bit(64), note varchar(5))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO bits VALUES (1, 1, 0x100000001, 0xFFFFFFFFFFFFFFFF, 'x'), (2, 0, 0, 5, 'y')"), 0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT b1, b33, b64, note FROM bits ORDER BY id")));
    const Rows numbers = wb->Rows("SELECT b1+0, b33+0, b64+0, note FROM bits ORDER BY id");
    ASSERT_EQ(numbers.size(), 3u);
    const Rows bytes = {{std::string("\x01", 1), std::string("\x01\0\0\0\x01", 5), std::string(8, '\xFF'), "x"},
                        {std::string(1, '\0'), std::string(5, '\0'), std::string("\0\0\0\0\0\0\0\x05", 8), "y"}};
    QBuffer file;
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(Model().SaveContentToStream(file, "\r\n", "|"));
    const std::string written = file.data().toStdString();
    for (int position = 1; position <= 2; ++position)
        for (int col = 0; col < 4; ++col) {
            SCOPED_TRACE(std::to_string(position) + "/" + std::to_string(col));
            const QModelIndex cell = Model().index(position - 1, col + 1);
            EXPECT_EQ(Model().data(cell, Qt::DisplayRole).toString().toStdString(), numbers[position][col]);
            EXPECT_EQ(Model().Value(position, col), bytes[position - 1][col]);
            EXPECT_EQ(Model().data(cell, Qt::EditRole).toString(), QString::fromUtf8(bytes[position - 1][col]));
        }
    EXPECT_NE(written.find("|" + bytes[0][0] + "|" + bytes[0][1] + "|" + bytes[0][2] + "|x|"), std::string::npos);
}

TEST_F(FrameEditTest, RowsWithFloatAndBitColumnsAreWrittenWithAKeyAndWithout)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE fb (id int primary key, f float, b bit(8), note varchar(10))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO fb VALUES (1, 1.1, b'101', 'x'), (2, 123456789, 255, 'y')"), 0);
    ASSERT_EQ(wb->Exec("CREATE TABLE nk (f float, b bit(8), note varchar(10))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO nk VALUES (1.1, b'101', 'x'), (123456789, 255, 'y'), (2.5, 0, 'z')"), 0);
    const auto row = [&](const char *sql) { return wb->Rows(sql).at(1); };

    // With a primary key the key alone finds the row, whatever the other columns hold.
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM fb")));
    ASSERT_FALSE(Grid().ReadOnly());
    Type(PositionOf("1"), 3, "changed");
    Type(PositionOf("2"), 1, "2.5");
    Type(PositionOf("1"), 2, "7");
    EXPECT_EQ(row("SELECT note, f, b+0 FROM fb WHERE id = 1"), (std::vector<std::string>{"changed", "1.1", "7"}))
        << messages.join('\n').toStdString();
    EXPECT_EQ(row("SELECT f FROM fb WHERE id = 2"), std::vector<std::string>{"2.5"});

    // Without a key a float (shown rounded) and the bits (shown as bytes) find the row
    // in the form the server compares them.
    messages.clear();
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM nk")));
    ASSERT_FALSE(Grid().ReadOnly());
    auto position = [&](const char *note) {
        for (int p = 1; p <= Model().RowCountData(); ++p)
            if (Model().Value(p, 2) == note)
                return p;
        return 0;
    };
    EXPECT_EQ(Model().Value(position("y"), 0), "123457000") << "the float as the server shows it";
    Type(position("x"), 2, "x2");
    Type(position("y"), 2, "y2");
    EXPECT_EQ(wb->Rows("SELECT note FROM nk ORDER BY note"), (Rows{{"note"}, {"x2"}, {"y2"}, {"z"}}))
        << messages.join('\n').toStdString();
    Focus(position("z"), 2);
    Act(frame->actDeleteDS);
    EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM nk"), (Rows{{"COUNT(*)"}, {"2"}})) << messages.join('\n').toStdString();
    EXPECT_FALSE(messages.join('\n').contains(QStringLiteral("bereits verändert")));

    // A row no shown column can find says so plainly.
    ASSERT_EQ(wb->Exec("CREATE TABLE onlyblob (t text)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO onlyblob VALUES ('a')"), 0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM onlyblob")));
    ASSERT_FALSE(Grid().ReadOnly());
    messages.clear();
    Focus(1, 0);
    Act(frame->actDeleteDS);
    EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM onlyblob"), (Rows{{"COUNT(*)"}, {"1"}}));
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("keinen Schlüssel"))) << messages.join('\n').toStdString();
}

TEST_F(FrameEditTest, NamesWithABackquoteAndAQuoteAreWrittenQuoted)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE `we``ird'tab` (`i``d` int primary key, `na'me` varchar(20))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO `we``ird'tab` VALUES (1, 'a')"), 0);
    frame->SelectAllFromTable("we`ird'tab", 0);
    ASSERT_TRUE(test::WaitUntil([&] { return Model().RowCountData() == 1 && !frame->Locked(); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(frame->smmoSql->text().toStdString(), "SELECT_ALL&we`ird'tab");
    ASSERT_FALSE(Grid().ReadOnly()) << frame->GridStatement(1).toStdString();
    Type(1, 1, "b'\\c");
    EXPECT_EQ(wb->Rows("SELECT `na'me` FROM `we``ird'tab`"), (Rows{{"na'me"}, {"b'\\c"}}));
    frame->actAddDS->trigger();
    Focus(2, 1);
    Model().setData(Model().index(1, 2), QStringLiteral("n"));
    Type(2, 0, "2");
    EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM `we``ird'tab`"), (Rows{{"COUNT(*)"}, {"2"}}));
    Focus(1, 1);
    Act(frame->actDeleteDS);
    EXPECT_EQ(wb->Rows("SELECT `i``d` FROM `we``ird'tab`"), (Rows{{"i`d"}, {"2"}}));
}

TEST_F(FrameEditTest, UnloadAndLoadThroughTheDialogsGiveTheSameTable)
{
    QTemporaryDir dir;
    TSettingsDefinition &s = *GlobalSettings();
    s.OverwriteUnloadSettings = s.OverwriteLoadSettings = true;
    ASSERT_EQ(wb->Exec("CREATE TABLE src (id int primary key, txt varchar(30), amount decimal(20,4))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO src VALUES (1, 'a|b', 12345678901234.5678), (2, NULL, -1), (3, 'x\\\\y', 0)"), 0);
    ASSERT_EQ(wb->Exec("CREATE TABLE dst LIKE src"), 0);
    const QString file = dir.filePath(QStringLiteral("src.unl"));

    prompter->dialogs.push_back([&](QDialog &d) {
        auto &u = dynamic_cast<TfrmUnloadTable &>(d);
        u.FormShow();
        EXPECT_EQ(u.edtTablename->text().toStdString(), "src");
        EXPECT_TRUE(u.edtFilename->text().endsWith(QStringLiteral("src.unl")));
        EXPECT_TRUE(u.cbxHeader->isVisibleTo(&u));
        u.edtFilename->setText(file);
        u.cbxAll->setChecked(true);
        u.grab().save(QStringLiteral(VNT_BINARY_DIR "/unload_table_dialog.png"));
        u.btnOk->click();
        return d.result();
    });
    QSignalSpy done(frame.get(), &TfraSql::JobDone);
    ASSERT_TRUE(frame->UnloadTable("src", false));
    ASSERT_TRUE(done.wait(30000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("Aktion erfolgreich ausgeführt"))) << messages.join('\n').toStdString();
    EXPECT_EQ(s.FieldDelimiterUnload, '\0') << "the dialog stores what it showed";
    EXPECT_TRUE(s.AllRowsUnload);

    prompter->dialogs.push_back([&](QDialog &d) {
        auto &l = dynamic_cast<TfrmLoadTable &>(d);
        l.FormShow();
        EXPECT_EQ(l.clbFields->count(), 3);
        EXPECT_FALSE(l.clbFields->isEnabled());
        l.edtFilename->setText(file);
        l.cbxDelete->setChecked(true);
        l.grab().save(QStringLiteral(VNT_BINARY_DIR "/load_table_dialog.png"));
        l.btnOk->click();
        return d.result();
    });
    done.clear();
    ASSERT_TRUE(frame->LoadTable("dst", false));
    ASSERT_TRUE(done.wait(30000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(wb->Rows("CHECKSUM TABLE dst")[1][1], wb->Rows("CHECKSUM TABLE src")[1][1]);
    EXPECT_TRUE(s.DelBeforeLoad);

    // Cancelled dialogs queue nothing and keep the settings.
    s.DelBeforeLoad = false;
    prompter->dialogs.push_back([](QDialog &d) {
        dynamic_cast<TfrmLoadTable &>(d).cbxDelete->setChecked(true);
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(frame->LoadTable("dst", false));
    EXPECT_FALSE(s.DelBeforeLoad);
}

TEST_F(FrameEditTest, TheLoadDialogsColumnListKeepsTheCheckedColumnsInOrder)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE abc (a int, b int, c int)"), 0);
    auto *d = vntCreateForm<TfrmLoadTable>(frame.get());
    d->SetConn(conn);
    d->SetTablename("abc");
    d->FormShow();
    ASSERT_EQ(d->clbFields->count(), 3);
    d->cbxAll->setChecked(false);
    EXPECT_TRUE(d->clbFields->isEnabled());
    // Unchecking b moves it to the end; Alt+Up moves the selected column up.
    d->clbFields->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(d->clbFields->item(2)->text(), QStringLiteral("b"));
    d->clbFields->setCurrentRow(1);
    EXPECT_TRUE(d->sbtnUp->isEnabled());
    EXPECT_TRUE(d->sbtnDown->isEnabled());
    d->clbFields->setCurrentRow(2);
    EXPECT_FALSE(d->sbtnUp->isEnabled()) << "an unchecked column does not move";
    d->clbFields->setCurrentRow(1);
    QTest::keyClick(d->clbFields, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(d->clbFields->item(0)->text(), QStringLiteral("c"));
    d->actOkExecute();
    EXPECT_EQ(d->Columns(), (std::vector<std::string>{"c", "a"}));
    d->Destroy();

    // A server-side file has no folder; its chooser's path becomes the file name.
    auto *s = vntCreateForm<TfrmLoadTable>(frame.get());
    s->SetFromServer(true);
    s->SetConn(conn);
    s->SetTablename("abc");
    EXPECT_EQ(s->edtFilename->text().toStdString(), "abc.unl");
    s->AskServerPath = [] { return QStringLiteral("/srv/share/in/abc.unl"); };
    s->actAuswaehlenExecute();
    EXPECT_EQ(s->edtFilename->text().toStdString(), "/srv/share/in/abc.unl");
    EXPECT_EQ(GlobalSettings()->LastPathLoad, "/srv/share/in/");
    s->Destroy();

    // The path chooser: nothing selected keeps it open; a file of the list is its answer,
    // listed with its date in the program's language.
    QTemporaryDir share;
    {
        QFile f(share.filePath(QStringLiteral("abc.unl")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2026, 12, 15), QTime(14, 30)), QFileDevice::FileModificationTime));
    }
    InstallQtTranslations(QStringLiteral("Deutsch"));
    struct BackToEnglish {
        ~BackToEnglish() { InstallQtTranslations(QStringLiteral("English")); }
    } backToEnglish;
    auto *n = vntCreateForm<TfrmNetpath>(frame.get());
    n->show();
    n->FormShow();
    ASSERT_TRUE(n->SetPath(share.path().toStdString()));
    n->actOkExecute();
    EXPECT_TRUE(n->isVisible());
    QAbstractItemModel *files = n->lvFiles->model();
    ASSERT_TRUE(test::WaitUntil([&] { return files->rowCount(n->lvFiles->rootIndex()) == 1; }));
    n->lvFiles->setCurrentIndex(files->index(0, 0, n->lvFiles->rootIndex()));
    EXPECT_EQ(files->index(0, 3, n->lvFiles->rootIndex()).data().toString(), QStringLiteral("15.12.26 14:30"));
    n->grab().save(QStringLiteral(VNT_BINARY_DIR "/netpath_dialog.png"));
    n->actOkExecute();
    EXPECT_EQ(n->Path(), share.filePath(QStringLiteral("abc.unl")).toStdString());
    n->Destroy();

    auto *u = vntCreateForm<TfrmUnloadTable>(frame.get());
    u->SetToServer(true);
    u->SetTablename("abc");
    u->FormShow();
    EXPECT_EQ(u->edtFilename->text().toStdString(), "abc.unl");
    EXPECT_FALSE(u->cbxHeader->isVisibleTo(u));
    u->Destroy();
}

TEST_F(FrameEditTest, TheFramesActionsFollowTheirRules)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE k (id int primary key, v int)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO k VALUES (1, 1), (2, 2)"), 0);
    struct State {
        const char *name;
        std::function<void()> enter;
        bool copy, cut, add, del, nulls, filter, update, rollback;
    };
    const State states[] = {
        {"a join: read-only", [&] { ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM k a JOIN k b ON a.id = b.id"))); },
         true, false, false, false, false, false, false, false},
        {"a row of one table focused",
         [&] {
             ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM k")));
             Focus(1, 1);
         },
         true, true, true, true, true, false, false, false},
        {"a changed cell", [&] { Model().setData(Model().index(0, 2), QStringLiteral("5")); }, true, true, true, true,
         true, false, true, false},
        {"the change written", [&] { Act(frame->actUpdateDS); }, true, true, true, true, true, false, false,
         false},
        {"an open transaction",
         [&] {
             QSignalSpy done(frame.get(), &TfraSql::JobDone);
             frame->actBeginWork->trigger();
             ASSERT_TRUE(done.wait(20000));
             ASSERT_TRUE(WaitIdle());
             QTest::qWait(50);
         },
         true, false, false, false, false, false, false, true},
        {"no database selected", [&] { frame->SetCurSchema(false); }, true, false, false, false, false, false, false,
         true},
    };
    for (const State &st : states) {
        st.enter();
        frame->SetPermission();
        EXPECT_EQ(frame->actEditCopy->isEnabled(), st.copy) << st.name;
        EXPECT_EQ(frame->actEditCut->isEnabled(), st.cut) << st.name;
        EXPECT_EQ(frame->actAddDS->isEnabled(), st.add) << st.name;
        EXPECT_EQ(frame->actDeleteDS->isEnabled(), st.del) << st.name;
        EXPECT_EQ(frame->actNULLFields->isEnabled(), st.nulls) << st.name;
        EXPECT_EQ(frame->actFilter->isEnabled(), st.filter) << st.name;
        EXPECT_EQ(frame->actUpdateDS->isEnabled(), st.update) << st.name;
        EXPECT_EQ(frame->actRollback->isEnabled(), st.rollback) << st.name;
    }
    EXPECT_EQ(wb->Rows("SELECT v FROM k WHERE id = 1"), (Rows{{"v"}, {"5"}}));
}

TEST_F(FrameEditTest, BuildersQueueTheirJobsAndShowWhatCameBack)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE orders (id int primary key, v int)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO orders VALUES (1, 1), (2, 2), (3, 3)"), 0);
    ASSERT_EQ(wb->Exec("CREATE VIEW vo AS SELECT id FROM orders"), 0);

    // The row-count dialog asks when no count is given; cancelling sends nothing.
    prompter->dialogs.push_back([](QDialog &d) {
        dynamic_cast<TfrmLimit &>(d).seAnzahl->setValue(2);
        d.grab().save(QStringLiteral(VNT_BINARY_DIR "/row_count_dialog.png"));
        return int(QDialog::Accepted);
    });
    frame->SelectLimitFromTable("orders", 0, 0);
    ASSERT_TRUE(test::WaitUntil([&] { return Model().RowCountData() == 2; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(frame->smmoSql->text().toStdString(), "SELECT_LIMIT&orders&2");
    EXPECT_EQ(frame->CurObjName(), "orders");
    frame->SelectLimitFromTable("orders", 0, 0);
    EXPECT_EQ(frame->smmoSql->text().toStdString(), "SELECT_LIMIT&orders&2");

    // The DDL of a view by name goes into the editor, the old text into the history.
    QSignalSpy done(frame.get(), &TfraSql::JobDone);
    frame->ShowCreateView(std::string("vo"));
    ASSERT_TRUE(done.wait(20000));
    ASSERT_TRUE(test::WaitUntil([&] { return frame->smmoSql->text().contains(QStringLiteral("VIEW"), Qt::CaseInsensitive); }))
        << frame->smmoSql->text().toStdString() << messages.join('\n').toStdString();
    EXPECT_TRUE(frame->smmoSql->text().contains(QStringLiteral("orders")));
    EXPECT_EQ(frame->History().back(), "SELECT_LIMIT&orders&2");

    // The direct edit of the view: a drop of it before its DDL.
    frame->EditView(std::string("vo"));
    EXPECT_TRUE(frame->smmoSql->text().startsWith(QStringLiteral("DROP VIEW "))) << frame->smmoSql->text().toStdString();
    frame->EditView(std::string("no_such_view"));
    EXPECT_EQ(frame->smmoSql->text().toStdString(), "");
    EXPECT_FALSE(frame->Locked());

    // A backup of one object lands in the backup folder under a file-safe name. Without the
    // program's folders that is the working folder: a private one, so the run leaves nothing behind.
    QTemporaryDir backups;
    const QString oldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(backups.path()));
    done.clear();
    frame->BackupObj(1, "orders", 0);
    const bool backedUp = done.wait(30000) && WaitIdle();
    QDir::setCurrent(oldCurrent);
    ASSERT_TRUE(backedUp);
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("Aktion erfolgreich ausgeführt"))) << messages.join('\n').toStdString();
    EXPECT_EQ(QDir(backups.path()).entryList(QDir::Files), QStringList{QStringLiteral("Tabelle_orders.sql")});
    messages.clear();
    done.clear();
    frame->BackupObj(2, "orders", 0); // no kind of the tree: nothing is sent
    EXPECT_FALSE(done.wait(300));

    frame->ShowTables();
    ASSERT_TRUE(test::WaitUntil([&] { return Model().RowCountData() >= 1 && !frame->Locked(); }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(frame->History().back(), "N_SHOW_OBJECTS&Tabelle&");
}

// Alone on the server: a backup's global read lock waits for every other session's table locks.
TEST_F(FrameEditTest, ARestoreAddsItsDatabaseToTheTree)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE kept (id int primary key)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO kept VALUES (1), (2)"), 0);
    QTemporaryDir folder;
    ASSERT_EQ(conn->BackupDB(wb->Database(), folder.path().toStdString(), TVNTObjectLists(), 1, {}, 0, 1, 0xFFFF), 0);
    QString script;
    for (const QFileInfo &sub : QDir(folder.path()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        script = sub.filePath() + "/" + QString::fromStdString(wb->Database()) + ".sql";
    ASSERT_TRUE(QFileInfo::exists(script)) << script.toStdString();
    ASSERT_EQ(wb->Exec("DROP TABLE kept"), 0);

    // Cancelled in the file choice: no restore dialog.
    frame->AskRestoreFile = [] { return QString(); };
    frame->RestoreDB();
    EXPECT_TRUE(prompter->dialogTitles.isEmpty());

    frame->AskRestoreFile = [&] { return script; };
    prompter->dialogs.push_back([](QDialog &d) {
        auto &r = dynamic_cast<TfrmDBRestore &>(d);
        r.cbxData->setEnabled(true);
        r.cbxData->setChecked(true);
        r.btnOk->click();
        return d.result();
    });
    QSignalSpy done(frame.get(), &TfraSql::JobDone);
    frame->RestoreDB();
    ASSERT_TRUE(done.wait(60000));
    ASSERT_TRUE(test::WaitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0].what, 'A');
    EXPECT_EQ(std::tie(events[0].level, events[0].objType, events[0].objId, events[0].name, events[0].database,
                       events[0].defName),
              std::make_tuple(2, 16, -1, wb->Database(), wb->Database(), wb->Definition()->GetName()));
    EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM kept"), (Rows{{"COUNT(*)"}, {"2"}}));
}

// A plain dump of one database (the server's own tool, without USE) chosen in
// an editor frame goes into the frame's database: the dialog says so in its
// caption, the job names it, the tree gets its node, and the server holds the
// dump's table there (SHOW CREATE, CHECKSUM TABLE); the database the dump came
// from is left alone. A frame without a database names none.
TEST_F(FrameEditTest, APlainDumpRestoresIntoTheFramesDatabase)
{
    const std::string target = wb->Database(), source = target + "_src";
    ASSERT_EQ(wb->Exec("CREATE DATABASE `" + source + "`"), 0);
    struct DropAtEnd {
        MySqlWorkbench &wb;
        std::string db;
        ~DropAtEnd() { wb.Exec("DROP DATABASE IF EXISTS `" + db + "`"); }
    } dropSource{*wb, source};
    ASSERT_EQ(wb->Exec("CREATE TABLE `" + source + "`.t (id int PRIMARY KEY, v varchar(20)) ENGINE=InnoDB"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO `" + source + "`.t VALUES (1, 'dumped'), (2, NULL)"), 0);
    ASSERT_EQ(wb->Exec("CREATE TABLE `" + target + "`.t (id int PRIMARY KEY, v varchar(20)) ENGINE=InnoDB"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO `" + target + "`.t VALUES (7, 'live')"), 0);
    auto table = [&](const std::string &db) {
        return std::make_pair(wb->Rows("SHOW CREATE TABLE `" + db + "`.t")[1][1],
                              wb->Rows("CHECKSUM TABLE `" + db + "`.t")[1][1]);
    };
    const auto dumped = table(source);

    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("plain_dump.sql"));
    {
        const auto server = test::mariadbServer();
        ASSERT_TRUE(server);
        QProcess dump;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("MYSQL_PWD", QString::fromStdString(server->password));
        dump.setProcessEnvironment(env);
        dump.setStandardOutputFile(file);
        dump.start("mariadb-dump", {"--host=" + QString::fromStdString(server->host),
                                    "--port=" + QString::number(server->port),
                                    "--user=" + QString::fromStdString(server->user), QString::fromStdString(source)});
        ASSERT_TRUE(dump.waitForFinished(60000));
        ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
        QFile read(file);
        ASSERT_TRUE(read.open(QIODevice::ReadOnly));
        ASSERT_FALSE(read.readAll().contains("USE "));
    }

    // Without a frame database the dialog names none: the restore refuses.
    {
        std::unique_ptr<TfrmDBRestore> d(vntCreateForm<TfrmDBRestore>(nullptr));
        d->SetConn(conn);
        d->SetFileName(file);
        EXPECT_TRUE(d->Database().isEmpty());
    }

    frame->AskRestoreFile = [&] { return file; };
    QString caption, title;
    prompter->dialogs.push_back([&](QDialog &d) {
        auto &r = dynamic_cast<TfrmDBRestore &>(d);
        caption = r.windowTitle();
        title = r.LocTxt(40000);
        // Data and drops: the target's own table is replaced.
        EXPECT_TRUE(r.cbxDrop->isVisibleTo(&r));
        r.cbxData->setEnabled(true);
        r.cbxData->setChecked(true);
        r.cbxDrop->setChecked(true);
        r.btnOk->click();
        return d.result();
    });
    // Another tool's dump goes only with the user's yes.
    prompter->answers.push_back(mrYes);
    QSignalSpy done(frame.get(), &TfraSql::JobDone);
    frame->RestoreDB();
    ASSERT_TRUE(done.wait(60000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(caption, title + ' ' + QString::fromStdString(target));
    EXPECT_EQ(frame->RestoreTarget(), target);
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("Aktion erfolgreich ausgeführt")))
        << messages.join('\n').toStdString();
    ASSERT_TRUE(test::WaitUntil([&] { return !events.empty(); }));
    EXPECT_EQ(events[0].what, 'A');
    EXPECT_EQ(std::tie(events[0].level, events[0].objType, events[0].name, events[0].database),
              std::make_tuple(2, 16, target, target));
    EXPECT_EQ(table(target), dumped);
    EXPECT_EQ(table(source), dumped);
}

TEST_F(FrameEditTest, AGridWritesToTheDatabaseAndTheSessionItsRowsWereReadIn)
{
    const std::string a = wb->Database(), b = a + "_b";
    ASSERT_EQ(wb->Exec("CREATE DATABASE `" + b + "`"), 0);
    for (const std::string &db : {a, b}) {
        ASSERT_EQ(wb->Exec("CREATE TABLE `" + db + "`.T (id int primary key, v varchar(20))"), 0);
        ASSERT_EQ(wb->Exec("INSERT INTO `" + db + "`.T VALUES (1, 'db-" + db.substr(db.size() - 1) + "')"), 0);
    }
    const std::string rowA = "db-" + a.substr(a.size() - 1);
    auto values = [&](const std::string &db) { return wb->Rows("SELECT v FROM `" + db + "`.T ORDER BY id"); };

    // USE alone, then the read in a run of its own (the frame still names A): the
    // write goes to the database whose row the grid shows, the other stays.
    ASSERT_TRUE(Run(QString::fromStdString("USE `" + b + "`")));
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM T")));
    const std::string shown = Model().Value(1, 1);
    ASSERT_TRUE(shown == rowA || shown == "db-b") << shown;
    const std::string from = shown == rowA ? a : b, other = from == a ? b : a;
    ASSERT_FALSE(Grid().ReadOnly());
    Type(1, 1, "edited");
    EXPECT_EQ(values(from), (Rows{{"v"}, {"edited"}})) << messages.join('\n').toStdString();
    EXPECT_EQ(values(other), (Rows{{"v"}, {other == a ? rowA : std::string("db-b")}}));
    ASSERT_EQ(wb->Exec("UPDATE `" + from + "`.T SET v = '" + (from == a ? rowA : std::string("db-b")) + "'"), 0);

    // The same after the tree followed the USE and the frame its selection, as the
    // main window does it: the grid is B's, and so is the write.
    ASSERT_TRUE(Run(QString::fromStdString("USE `" + b + "`")));
    ASSERT_TRUE(test::WaitUntil([&] { return !events.empty() && events.back().what == 'S'; }));
    def->CurDB = events.back().name;
    frame->SetCurDB(def->CurDB);
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM T")));
    ASSERT_EQ(Model().Value(1, 1), "db-b");
    ASSERT_FALSE(Grid().ReadOnly());
    Type(1, 1, "edited in b");
    EXPECT_EQ(values(b), (Rows{{"v"}, {"edited in b"}})) << messages.join('\n').toStdString();
    EXPECT_EQ(values(a), (Rows{{"v"}, {rowA}}));

    // In one run: each result tab writes where its own rows were read.
    ASSERT_TRUE(Run(QString::fromStdString("SELECT * FROM `" + a + "`.T; USE `" + a + "`; SELECT * FROM T; USE `" + b +
                                           "`; SELECT * FROM T")));
    TResultModel &second = *frame->vg[1]->Model(), &third = *frame->vg[2]->Model();
    ASSERT_EQ(second.Value(1, 1), rowA);
    ASSERT_EQ(third.Value(1, 1), "edited in b");
    frame->pcGrid->setCurrentIndex(2);
    frame->vg[2]->setCurrentIndex(third.index(0, 2));
    ASSERT_TRUE(third.setData(third.index(0, 2), QStringLiteral("third tab")));
    Act(frame->actUpdateDS);
    EXPECT_EQ(values(b), (Rows{{"v"}, {"third tab"}})) << messages.join('\n').toStdString();
    EXPECT_EQ(values(a), (Rows{{"v"}, {rowA}}));

    // A temporary table of the editor's session hides the permanent one there: the
    // grid writes on that session, so the temporary row changes, the permanent stays.
    def->CurDB = a;
    frame->SetCurDB(a);
    ASSERT_EQ(wb->Exec("CREATE TABLE `" + a + "`.p (id int primary key, v varchar(20))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO `" + a + "`.p VALUES (1, 'permanent')"), 0);
    messages.clear();
    ASSERT_TRUE(Run(QStringLiteral("CREATE TEMPORARY TABLE p (id int primary key, v varchar(20));\n"
                                   "INSERT INTO p VALUES (1, 'temp');\nSELECT * FROM p")));
    const int last = frame->VisibleGrids() - 1;
    ASSERT_EQ(frame->vg[last]->Model()->Value(1, 1), "temp");
    ASSERT_FALSE(frame->vg[last]->ReadOnly()) << messages.join('\n').toStdString();
    frame->pcGrid->setCurrentIndex(last);
    frame->vg[last]->setCurrentIndex(frame->vg[last]->Model()->index(0, 2));
    ASSERT_TRUE(frame->vg[last]->Model()->setData(frame->vg[last]->Model()->index(0, 2), QStringLiteral("temp edited")));
    Act(frame->actUpdateDS);
    EXPECT_EQ(wb->Rows("SELECT id, v FROM `" + a + "`.p"), (Rows{{"id", "v"}, {"1", "permanent"}}));
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM p")));
    EXPECT_EQ(Model().Value(1, 1), "temp edited") << messages.join('\n').toStdString();
    // The server's own views are no temporary tables of the session.
    messages.clear();
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM information_schema.schemata")));
    EXPECT_TRUE(Grid().ReadOnly());
    // The permanent table read alone stays writable.
    ASSERT_TRUE(Run(QStringLiteral("DROP TEMPORARY TABLE p")));
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM p")));
    EXPECT_FALSE(Grid().ReadOnly());
    wb->Exec("DROP DATABASE `" + b + "`");
}

TEST_F(FrameEditTest, HistoryRowsOfAVersionedTableAreReadOnly)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE hv (id int primary key, v varchar(20)) WITH SYSTEM VERSIONING"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO hv VALUES (1, 'old')"), 0);
    ASSERT_EQ(wb->Exec("UPDATE hv SET v = 'current' WHERE id = 1"), 0);
    const Rows all{{"v"}, {"current"}, {"old"}};
    const char *history = "SELECT v FROM hv FOR SYSTEM_TIME ALL ORDER BY v";
    for (const char *sql : {"SELECT * FROM hv FOR SYSTEM_TIME ALL", "select * from hv for system_time as of now()",
                            "SELECT * FROM hv FOR\nSYSTEM_TIME ALL WHERE id = 1"}) {
        messages.clear();
        ASSERT_TRUE(Run(QString::fromUtf8(sql))) << sql;
        EXPECT_TRUE(Grid().ReadOnly()) << sql;
        EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("FOR SYSTEM_TIME"))) << sql;
        Focus(1, 1);
        Act(frame->actDeleteDS);
        EXPECT_EQ(wb->Rows(history), all) << sql;
    }
    // The current rows read plainly are the table's own.
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM hv")));
    ASSERT_FALSE(Grid().ReadOnly());
    Type(1, 1, "newer");
    EXPECT_EQ(wb->Rows("SELECT v FROM hv"), (Rows{{"v"}, {"newer"}}));
    EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM hv FOR SYSTEM_TIME ALL"), (Rows{{"COUNT(*)"}, {"3"}}));
}

TEST_F(FrameEditTest, AWriteReachesTheRowAsItWasReadOrSaysAnotherSessionChangedIt)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE acc (id int primary key, name varchar(20), amount int, note varchar(10))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO acc VALUES (1, 'Ann', 10, NULL), (2, 'Bob', 20, 'b'), (3, 'Cy', 30, 'c'),"
                       " (4, 'Di', 40, NULL)"),
              0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM acc")));
    ASSERT_FALSE(Grid().ReadOnly());
    const char *changed = "bereits verändert";
    auto table = [&] { return wb->Rows("SELECT id, name, amount, IFNULL(note, '-') FROM acc ORDER BY id"); };

    // (a) Another session changes the amount after the read: the user's 11 does not
    // overwrite it, and the row shows the server's value.
    ASSERT_EQ(wb->Exec("UPDATE acc SET amount = 999 WHERE id = 1"), 0);
    messages.clear();
    Type(PositionOf("1"), 2, "11");
    EXPECT_EQ(wb->Rows("SELECT amount FROM acc WHERE id = 1"), (Rows{{"amount"}, {"999"}}));
    EXPECT_TRUE(messages.join('\n').contains(QString::fromUtf8(changed))) << messages.join('\n').toStdString();
    EXPECT_EQ(Model().Value(PositionOf("1"), 2), "999");
    // Read again, the next edit goes through; NULL is compared as NULL.
    Type(PositionOf("1"), 2, "11");
    EXPECT_EQ(wb->Rows("SELECT amount FROM acc WHERE id = 1"), (Rows{{"amount"}, {"11"}}));

    // (b) Another session moves Bob to 20 and puts Eve under 2: the edit of Bob
    // changes neither; the row shows what key 2 holds now.
    ASSERT_EQ(wb->Exec("UPDATE acc SET id = 20 WHERE id = 2"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO acc VALUES (2, 'Eve', 50, 'e')"), 0);
    messages.clear();
    Type(PositionOf("2"), 1, "Bobby");
    EXPECT_TRUE(messages.join('\n').contains(QString::fromUtf8(changed))) << messages.join('\n').toStdString();
    EXPECT_EQ(Model().Value(PositionOf("2"), 1), "Eve");

    // (c) The same with a delete: Cy moved to 30, Dan under 3; neither goes.
    ASSERT_EQ(wb->Exec("UPDATE acc SET id = 30 WHERE id = 3"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO acc VALUES (3, 'Dan', 60, 'd')"), 0);
    messages.clear();
    Focus(PositionOf("3"), 1);
    Act(frame->actDeleteDS);
    EXPECT_TRUE(messages.join('\n').contains(QString::fromUtf8(changed))) << messages.join('\n').toStdString();
    EXPECT_NE(PositionOf("3"), 0);
    EXPECT_EQ(table(), (Rows{{"id", "name", "amount", "IFNULL(note, '-')"},
                             {"1", "Ann", "11", "-"},
                             {"2", "Eve", "50", "e"},
                             {"3", "Dan", "60", "d"},
                             {"4", "Di", "40", "-"},
                             {"20", "Bob", "20", "b"},
                             {"30", "Cy", "30", "c"}}));

    // A value the server stores as it was (040 is 40) is a row found, not a change lost.
    messages.clear();
    Type(PositionOf("4"), 2, "040");
    EXPECT_FALSE(messages.join('\n').contains(QString::fromUtf8(changed))) << messages.join('\n').toStdString();
    Type(PositionOf("4"), 1, "Dina");
    EXPECT_EQ(wb->Rows("SELECT name, amount FROM acc WHERE id = 4"), (Rows{{"name", "amount"}, {"Dina", "40"}}))
        << messages.join('\n').toStdString();
    // A row the other session left alone is deleted as it was read.
    Focus(PositionOf("4"), 1);
    Act(frame->actDeleteDS);
    EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM acc WHERE id = 4"), (Rows{{"COUNT(*)"}, {"0"}}));
}

TEST_F(FrameEditTest, ANewRowIsReadBackByTheKeyTheServerGaveIt)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE tr (id int AUTO_INCREMENT PRIMARY KEY, v int)"), 0);
    ASSERT_EQ(wb->Exec("CREATE TRIGGER tr_bi BEFORE INSERT ON tr FOR EACH ROW SET NEW.v = NEW.v + 100"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO tr (v) VALUES (-95)"), 0);
    ASSERT_EQ(wb->Rows("SELECT id, v FROM tr"), (Rows{{"id", "v"}, {"1", "5"}}));
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM tr")));
    ASSERT_FALSE(Grid().ReadOnly());
    frame->actAddDS->trigger();
    const int added = Model().RowCountData();
    Type(added, 1, "5");
    EXPECT_EQ(wb->Rows("SELECT id, v FROM tr ORDER BY id"), (Rows{{"id", "v"}, {"1", "5"}, {"2", "105"}}))
        << messages.join('\n').toStdString();
    EXPECT_EQ(Model().Value(added, 0), "2") << messages.join('\n').toStdString();
    EXPECT_EQ(Model().Value(added, 1), "105");
    EXPECT_NE(Model().GetCells(0, added).front(), '*');
    // The next edit of the new row reaches it, not row 1.
    Type(added, 1, "7");
    EXPECT_EQ(wb->Rows("SELECT id, v FROM tr ORDER BY id"), (Rows{{"id", "v"}, {"1", "5"}, {"2", "7"}}));

    // A table without a key: the new row cannot be told from its twin; the grid is read anew.
    ASSERT_EQ(wb->Exec("CREATE TABLE twin (v int)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO twin VALUES (5)"), 0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM twin")));
    messages.clear();
    frame->actAddDS->trigger();
    QSignalSpy done(frame.get(), &TfraSql::JobDone);
    Type(Model().RowCountData(), 0, "5");
    EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("nicht sicher wieder gefunden")))
        << messages.join('\n').toStdString();
    ASSERT_TRUE((done.count() > 0 || done.wait(30000)) && WaitIdle());
    EXPECT_EQ(Model().RowCountData(), 2);
    EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM twin WHERE v = 5"), (Rows{{"COUNT(*)"}, {"2"}}));

    // A trigger gives the new row another key than the typed one, which another row
    // holds: that row is never shown as the new one, and the next edit reaches the
    // new row alone.
    ASSERT_EQ(wb->Exec("CREATE TABLE moved (id int PRIMARY KEY, v varchar(10))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO moved VALUES (2, 'two')"), 0);
    ASSERT_EQ(wb->Exec("CREATE TRIGGER moved_bi BEFORE INSERT ON moved FOR EACH ROW SET NEW.id = NEW.id + 1000"), 0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM moved")));
    messages.clear();
    frame->actAddDS->trigger();
    const int fresh = Model().RowCountData();
    QSignalSpy reread(frame.get(), &TfraSql::JobDone);
    Focus(fresh, 0);
    ASSERT_TRUE(Model().setData(Model().index(fresh - 1, 1), QStringLiteral("2")));
    ASSERT_TRUE(Model().setData(Model().index(fresh - 1, 2), QStringLiteral("new")));
    Act(frame->actUpdateDS);
    EXPECT_EQ(wb->Rows("SELECT id, v FROM moved ORDER BY id"), (Rows{{"id", "v"}, {"2", "two"}, {"1002", "new"}}));
    if (messages.join('\n').contains(QStringLiteral("nicht sicher wieder gefunden"))) {
        ASSERT_TRUE((reread.count() > 0 || reread.wait(30000)) && WaitIdle());
    }
    ASSERT_EQ(Model().RowCountData(), 2) << messages.join('\n').toStdString();
    ASSERT_NE(PositionOf("1002"), 0) << messages.join('\n').toStdString();
    EXPECT_EQ(Model().Value(PositionOf("2"), 1), "two");
    Type(PositionOf("1002"), 1, "again");
    EXPECT_EQ(wb->Rows("SELECT id, v FROM moved ORDER BY id"), (Rows{{"id", "v"}, {"2", "two"}, {"1002", "again"}}));
}

TEST_F(FrameEditTest, AWriteShowsWhatTheServerMadeOfTheRowOrKeepsWhatItRefused)
{
    // Without a key, a timestamp the server sets on every change is read back: the
    // next edit still finds the row.
    ASSERT_EQ(wb->Exec("CREATE TABLE stamped (v varchar(10), ts timestamp NOT NULL DEFAULT '2020-01-01 00:00:00'"
                       " ON UPDATE CURRENT_TIMESTAMP)"),
              0);
    ASSERT_EQ(wb->Exec("INSERT INTO stamped (v) VALUES ('a'), ('z')"), 0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM stamped ORDER BY v")));
    ASSERT_FALSE(Grid().ReadOnly());
    messages.clear();
    Type(1, 0, "b");
    const Rows stored = wb->Rows("SELECT v, ts FROM stamped WHERE v = 'b'");
    ASSERT_EQ(stored.size(), 2u) << messages.join('\n').toStdString();
    EXPECT_NE(stored[1][1], "2020-01-01 00:00:00");
    EXPECT_EQ(Model().Value(1, 1), stored[1][1]);
    Type(1, 0, "c");
    EXPECT_EQ(wb->Rows("SELECT v FROM stamped ORDER BY v"), (Rows{{"v"}, {"c"}, {"z"}}))
        << messages.join('\n').toStdString();

    // A CHECK the value breaks: the typed value stays to be mended, the server's
    // error reaches the message log, and the mended value finds the row as read.
    QStringList errors;
    RegisterErrorQueue();
    VNTGetInterface<IVNTDBError>(false)->SetOnError(
        [&](IVNTDBError *, TVNTThreadId, int, int, int, const std::string &text) { errors << QString::fromStdString(text); });
    ASSERT_EQ(wb->Exec("CREATE TABLE ck (id int primary key, n int CHECK (n > 0))"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO ck VALUES (1, 5)"), 0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM ck")));
    Type(1, 1, "-5");
    EXPECT_EQ(wb->Rows("SELECT n FROM ck"), (Rows{{"n"}, {"5"}}));
    EXPECT_EQ(Model().Value(1, 1), "-5");
    EXPECT_TRUE(test::WaitUntil([&] { return errors.join('\n').contains(QStringLiteral("CONSTRAINT `ck.n` failed")); }))
        << errors.join('\n').toStdString();
    messages.clear();
    Type(1, 1, "7");
    VNTGetInterface<IVNTDBError>(false)->SetOnError({});
    EXPECT_EQ(wb->Rows("SELECT n FROM ck"), (Rows{{"n"}, {"7"}})) << messages.join('\n').toStdString();
    EXPECT_FALSE(messages.join('\n').contains(QStringLiteral("bereits verändert")));
}

TEST_F(FrameEditTest, TheGridWritesOnTheEditorsSessionAndTheWindowStaysResponsive)
{
    // The editor's time zone: 17:00 shown for 12:00 UTC, and 17:00 typed is 12:00 UTC.
    ASSERT_EQ(wb->Exec("SET time_zone = '+00:00'"), 0);
    ASSERT_EQ(wb->Exec("CREATE TABLE tz (id int primary key, t timestamp NULL)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO tz VALUES (1, '2024-06-01 12:00:00')"), 0);
    ASSERT_TRUE(Run(QStringLiteral("SET time_zone = '+05:00'")));
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM tz")));
    ASSERT_EQ(Model().Value(1, 1), "2024-06-01 17:00:00");
    Type(1, 1, "2024-06-02 17:00:00");
    EXPECT_EQ(wb->Rows("SELECT t FROM tz"), (Rows{{"t"}, {"2024-06-02 12:00:00"}})) << messages.join('\n').toStdString();

    // The editor's open transaction: the write joins it and waits for no lock of its own.
    ASSERT_EQ(wb->Exec("CREATE TABLE lk (id int primary key, v varchar(10)) ENGINE=InnoDB"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO lk VALUES (1, 'a'), (2, 'x')"), 0);
    ASSERT_TRUE(Run(QStringLiteral("START TRANSACTION")));
    ASSERT_TRUE(Run(QStringLiteral("UPDATE lk SET v = 'b' WHERE id = 1")));
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM lk ORDER BY id")));
    ASSERT_EQ(Model().Value(1, 1), "b");
    Type(1, 1, "c");
    EXPECT_EQ(wb->Rows("SELECT v FROM lk WHERE id = 1"), (Rows{{"v"}, {"a"}})) << messages.join('\n').toStdString();
    ASSERT_TRUE(Run(QStringLiteral("COMMIT")));
    EXPECT_EQ(wb->Rows("SELECT v FROM lk WHERE id = 1"), (Rows{{"v"}, {"c"}})) << messages.join('\n').toStdString();

    // Another session holds row 2. The write waits for it off the GUI thread: the
    // window goes on (a timer of the GUI thread lets the lock go), locked as for
    // any statement, and the row goes in once the lock is gone.
    Ref<IVNTConnection> other = wb->Connect();
    ASSERT_TRUE(other);
    auto hold = [&] {
        TData held;
        TStringList info;
        ASSERT_EQ(other->ExecDirect("START TRANSACTION"), 0);
        ASSERT_EQ(other->SelectResult("SELECT v FROM lk WHERE id = 2 FOR UPDATE", held, info), 0);
    };
    hold();
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM lk ORDER BY id")));
    Focus(2, 1);
    ASSERT_TRUE(Model().setData(Model().index(1, 2), QStringLiteral("y")));
    int ticks = 0;
    bool lockedMeanwhile = false;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++ticks;
        lockedMeanwhile = lockedMeanwhile || (frame->GridWriting() && frame->Locked());
        if (ticks == 20)
            other->ExecDirect("COMMIT");
    });
    tick.start(20);
    frame->actUpdateDS->trigger();
    EXPECT_TRUE(frame->GridWriting());
    ASSERT_TRUE(test::WaitUntil([&] { return !frame->GridWriting(); }, 30000));
    tick.stop();
    EXPECT_GE(ticks, 20);
    EXPECT_TRUE(lockedMeanwhile);
    EXPECT_EQ(wb->Rows("SELECT v FROM lk WHERE id = 2"), (Rows{{"v"}, {"y"}})) << messages.join('\n').toStdString();
    EXPECT_EQ(Model().Value(2, 1), "y");

    // "Abbrechen" cancels a write that waits: what was typed stays, and once the
    // lock is gone the same save goes in without retyping.
    hold();
    Focus(2, 1);
    ASSERT_TRUE(Model().setData(Model().index(1, 2), QStringLiteral("z")));
    frame->actUpdateDS->trigger();
    ASSERT_TRUE(test::WaitUntil([&] { return frame->Locked(); }));
    frame->BreakThread();
    ASSERT_TRUE(test::WaitUntil([&] { return !frame->GridWriting(); }, 30000));
    EXPECT_EQ(Model().Value(2, 1), "z");
    ASSERT_EQ(other->ExecDirect("COMMIT"), 0);
    EXPECT_EQ(wb->Rows("SELECT v FROM lk WHERE id = 2"), (Rows{{"v"}, {"y"}}));
    ASSERT_TRUE(WaitIdle());
    Focus(2, 1);
    EXPECT_TRUE(frame->actUpdateDS->isEnabled());
    Act(frame->actUpdateDS);
    EXPECT_EQ(wb->Rows("SELECT v FROM lk WHERE id = 2"), (Rows{{"v"}, {"z"}})) << messages.join('\n').toStdString();
    other->Disconnect();

    // The session that read the rows is gone: asked first; "Nein" writes nothing,
    // "Ja" writes on the new session.
    frame->KillThread();
    prompter->answers = {mrNo};
    Type(1, 1, "not written");
    EXPECT_EQ(wb->Rows("SELECT v FROM lk WHERE id = 1"), (Rows{{"v"}, {"c"}}));
    EXPECT_EQ(Model().Value(1, 1), "c");
    ASSERT_FALSE(prompter->asked.empty());
    EXPECT_TRUE(prompter->asked.back().text.contains(QStringLiteral("besteht nicht mehr")));
    prompter->answers = {mrYes};
    Type(1, 1, "written");
    EXPECT_EQ(wb->Rows("SELECT v FROM lk WHERE id = 1"), (Rows{{"v"}, {"written"}})) << messages.join('\n').toStdString();
}

TEST_F(FrameEditTest, DerivedTablesAndGeneratedColumnsAreNotWritten)
{
    ASSERT_EQ(wb->Exec("CREATE TABLE orders (id int primary key, v int)"), 0);
    ASSERT_EQ(wb->Exec("CREATE TABLE orders_2023 (id int primary key, v int)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO orders VALUES (1, 10)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO orders_2023 VALUES (1, 23)"), 0);
    for (const char *sql : {"WITH orders AS (SELECT * FROM orders_2023) SELECT * FROM orders",
                            "SELECT * FROM (SELECT * FROM orders_2023) orders"}) {
        messages.clear();
        ASSERT_TRUE(Run(QString::fromUtf8(sql))) << sql;
        EXPECT_TRUE(Grid().ReadOnly()) << sql;
        EXPECT_TRUE(messages.join('\n').contains(QStringLiteral("abgeleiteten Tabelle"))) << sql;
        Focus(1, 1);
        Act(frame->actDeleteDS);
        EXPECT_EQ(wb->Rows("SELECT COUNT(*) FROM orders"), (Rows{{"COUNT(*)"}, {"1"}})) << sql;
    }

    ASSERT_EQ(wb->Exec("CREATE TABLE g (id int primary key, n int, gv int AS (n * 2) VIRTUAL)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO g (id, n) VALUES (1, 1)"), 0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM g")));
    ASSERT_FALSE(Grid().ReadOnly());
    EXPECT_FALSE(Model().flags(Model().index(0, 3)).testFlag(Qt::ItemIsEditable));
    EXPECT_FALSE(Model().setData(Model().index(0, 3), QStringLiteral("99")));
    Type(1, 1, "5");
    EXPECT_EQ(wb->Rows("SELECT n, gv FROM g"), (Rows{{"n", "gv"}, {"5", "10"}}));
    EXPECT_EQ(Model().Value(1, 2), "10");
    Type(1, 1, "6");
    EXPECT_EQ(wb->Rows("SELECT n, gv FROM g"), (Rows{{"n", "gv"}, {"6", "12"}})) << messages.join('\n').toStdString();
}

namespace {

// What the server's own client answers to `question` after `statement` on one
// session of the scratch database: the rows after the answer's header (its column
// names joined by tabs), columns joined by tabs.
std::vector<std::string> ClientAnswer(const std::string &database, const std::string &statement,
                                      const std::string &question, const std::string &header)
{
    const auto server = test::mariadbServer();
    if (!server)
        return {};
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("script.sql"));
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(QByteArray::fromStdString(statement + ";\n" + question + ";\n"));
    }
    // The password travels in the client's environment, never on its command line.
    ::setenv("MYSQL_PWD", server->password.c_str(), 1);
    const std::string cmd = "mariadb --no-defaults -B -h " + server->host + " -P " + std::to_string(server->port) +
                            " --protocol=TCP -u " + server->user + " " + database + " < " +
                            script.toStdString() + " 2>&1";
    std::vector<std::string> lines;
    if (FILE *p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (std::fgets(buf, sizeof buf, p)) {
            std::string line(buf);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            if (line == header)
                lines.clear();
            else
                lines.push_back(line);
        }
        ::pclose(p);
    }
    return lines;
}

} // namespace

namespace {

struct TStatementAndQuestion {
    const char *statement; // {t}: the table
    const char *question;
};

// Runs each statement and then its question in the frame and through the server's
// own client, each on a table of its own of 50 rows: the grid shows what the
// client shows. `pause` passes between the statement and its question.
void ExpectAnswersOfTheClient(FrameEditTest &t, const std::vector<TStatementAndQuestion> &cases,
                              std::chrono::milliseconds pause = std::chrono::milliseconds(0))
{
    int n = 0;
    for (const auto &c : cases) {
        std::string tables[2];
        for (std::string &table : tables) {
            table = "answers" + std::to_string(++n);
            ASSERT_EQ(t.wb->Exec("CREATE TABLE " + table + " (id int AUTO_INCREMENT PRIMARY KEY, v varchar(10))"), 0);
            ASSERT_EQ(t.wb->Exec("INSERT INTO " + table + " (v) SELECT CONCAT('v', seq) FROM seq_1_to_50"), 0);
        }
        auto with = [](std::string text, const std::string &table) {
            text.replace(text.find("{t}"), 3, table);
            return text;
        };
        ASSERT_TRUE(t.Run(QString::fromStdString(with(c.statement, tables[0])))) << c.statement;
        std::this_thread::sleep_for(pause);
        ASSERT_TRUE(t.Run(QString::fromUtf8(c.question))) << c.question;
        std::string header;
        for (int col = 0; col < t.Model().HeaderCount(); ++col)
            header += (col ? "\t" : "") + t.Model().GetHeader(col).ColName;
        const std::vector<std::string> expected =
            ClientAnswer(t.wb->Database(), with(c.statement, tables[1]), c.question, header);
        ASSERT_FALSE(expected.empty()) << c.statement;
        std::vector<std::string> shown;
        for (int r = 1; r <= t.Model().RowCountData(); ++r) {
            std::string line;
            for (int col = 0; col < t.Model().HeaderCount(); ++col) {
                bool isNull = false;
                const std::string v = t.Model().Value(r, col, &isNull);
                line += (col ? "\t" : "") + (isNull ? std::string("NULL") : v);
            }
            shown.push_back(line);
        }
        EXPECT_EQ(shown, expected) << c.statement << " / " << c.question;
    }
}

} // namespace

TEST_F(FrameEditTest, TheUsersNextStatementIsToldWhatTheUsersLastOneDidAsTheServersClientIsTold)
{
    // Nothing of the program's own runs on the session after a result with rows.
    ExpectAnswersOfTheClient(*this, {
                                        {"SELECT id, v FROM {t} WHERE id = '1x'", "SHOW WARNINGS"},
                                        {"SELECT id, v FROM {t} WHERE v = 0 LIMIT 2", "SELECT @@warning_count"},
                                        {"INSERT INTO {t} (v) VALUES ('n'), ('m')", "SELECT LAST_INSERT_ID()"},
                                    });
}

// The autocommit state after a job comes from the server's status flags, not from
// a statement of the program's own.
TEST_F(FrameEditTest, TheUsersNextStatementIsToldTheCountsOfTheUsersLastOne)
{
    ExpectAnswersOfTheClient(*this, {
                                        {"SELECT SQL_CALC_FOUND_ROWS id, v FROM {t} ORDER BY id LIMIT 3",
                                         "SELECT FOUND_ROWS()"},
                                        {"UPDATE {t} SET v = 'u' WHERE id <= 4", "SELECT ROW_COUNT()"},
                                        {"INSERT INTO {t} (v) VALUES ('n'), ('m')", "SELECT LAST_INSERT_ID(), ROW_COUNT()"},
                                        {"SELECT id, v FROM {t} WHERE id > 48", "SELECT ROW_COUNT(), FOUND_ROWS()"},
                                    });
}

// However long the user waits between two statements, the look at the session
// before the second asks the server nothing (a ping would set ROW_COUNT() to 0).
TEST_F(FrameEditTest, TheUsersNextStatementIsToldTheCountsOfTheUsersLastOneAfterAPause)
{
    ExpectAnswersOfTheClient(*this,
                             {
                                 {"UPDATE {t} SET v = 'u' WHERE id <= 4", "SELECT ROW_COUNT()"},
                                 {"INSERT INTO {t} (v) VALUES ('n'), ('m')", "SELECT LAST_INSERT_ID(), ROW_COUNT()"},
                             },
                             std::chrono::milliseconds(600));
}

TEST_F(FrameEditTest, AFirstEditReadsTheKeyOfATableOnlyTheUsersSessionSees)
{
    // A temporary table of the editor's session: the frame's own session cannot
    // see it, so the first write reads its key on the session that reads the rows.
    ASSERT_TRUE(Run(QStringLiteral("CREATE TEMPORARY TABLE tk (id int PRIMARY KEY, v varchar(10), "
                                   "g int AS (id * 10) VIRTUAL)")));
    ASSERT_TRUE(Run(QStringLiteral("INSERT INTO tk (id, v) VALUES (1, 'a'), (2, 'a')")));
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM tk ORDER BY id")));
    ASSERT_FALSE(Grid().ReadOnly());
    messages.clear();
    Type(2, 1, "b");
    EXPECT_EQ(Model().Value(2, 1), "b") << messages.join('\n').toStdString();
    // Found by its key, the generated column never written and now shown read-only.
    EXPECT_FALSE(Model().flags(Model().index(0, 3)).testFlag(Qt::ItemIsEditable));
    Type(1, 1, "c");
    ASSERT_TRUE(Run(QStringLiteral("SELECT id, v, g FROM tk ORDER BY id")));
    EXPECT_EQ(Model().Value(1, 1), "c");
    EXPECT_EQ(Model().Value(2, 1), "b");
    EXPECT_EQ(Model().Value(2, 2), "20");
}

TEST_F(FrameEditTest, ARowIsWrittenWhereItIsWhateverATriggerOrAFractionOfASecondMakesOfIt)
{
    // Without a key, a trigger changes a column that was not typed: the row read back
    // is never another one that now looks as the written row did, and the next edit
    // reaches the written row.
    ASSERT_EQ(wb->Exec("CREATE TABLE k (a varchar(10), n int)"), 0);
    ASSERT_EQ(wb->Exec("CREATE TRIGGER k_bu BEFORE UPDATE ON k FOR EACH ROW SET NEW.n = OLD.n + 1"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO k VALUES ('a', 1), ('z', 1)"), 0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM k ORDER BY a")));
    messages.clear();
    Type(1, 0, "b");
    EXPECT_EQ(wb->Rows("SELECT a, n FROM k ORDER BY a"), (Rows{{"a", "n"}, {"b", "2"}, {"z", "1"}}));
    EXPECT_NE(Model().Value(1, 0), "z") << messages.join('\n').toStdString();
    // The edited row as the server holds it, wherever the grid shows it now (read
    // back, or the grid read anew).
    auto rowOf = [&](const std::string &a) {
        for (int r = 1; r <= Model().RowCountData(); ++r)
            if (Model().Value(r, 0) == a)
                return r;
        return 0;
    };
    ASSERT_TRUE(test::WaitUntil([&] { return rowOf("b") > 0 && Model().Value(rowOf("b"), 1) == "2"; }))
        << messages.join('\n').toStdString();
    ASSERT_TRUE(WaitIdle());
    Type(rowOf("b"), 0, "c");
    EXPECT_EQ(wb->Rows("SELECT a, n FROM k ORDER BY a"), (Rows{{"a", "n"}, {"c", "3"}, {"z", "1"}}))
        << messages.join('\n').toStdString();

    // Keys of a DATETIME(6) that differ only in the microseconds tell rows apart
    // that are alike otherwise.
    ASSERT_EQ(wb->Exec("CREATE TABLE dk (at datetime(6) PRIMARY KEY, v int)"), 0);
    ASSERT_EQ(wb->Exec("INSERT INTO dk VALUES ('2024-01-01 10:00:00.123456', 1), ('2024-01-01 10:00:00.123457', 1)"),
              0);
    ASSERT_TRUE(Run(QStringLiteral("SELECT * FROM dk ORDER BY at")));
    messages.clear();
    Type(2, 1, "20");
    EXPECT_FALSE(messages.join('\n').contains(QStringLiteral("nicht eindeutig"))) << messages.join('\n').toStdString();
    EXPECT_EQ(wb->Rows("SELECT v FROM dk ORDER BY at"), (Rows{{"v"}, {"1"}, {"20"}}));
}
