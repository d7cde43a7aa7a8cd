// The command protocol of the SQL thread: each verb's fields, defaults and hex
// fields reach the engine operation in the right order; structured commands keep
// a path with "&" and quotes intact; refusals and malformed fields fail the job.
#include "support/fake_engine.h"
#include "workbench/VNTCommandRunner.h"
#include "workbench/VNTSqlThread.h"
#include "workbench_fixture.h"

#include <gtest/gtest.h>

using namespace vnt;

namespace {

// Writes flags as 1 and 0, the same way the command texts spell them, so a logged call can be
// compared with its fields directly.
std::string b(bool v) { return v ? "1" : "0"; }

// Records every argument of the operations the commands reach.
class TRecordingConnection : public test::TFakeConnection {
public:
    using TFakeConnection::TFakeConnection;
    // One entry for each logged operation, in the order of the calls, with the arguments joined by
    // "|". An empty argument leaves two bars side by side, and a separator that is itself "|" adds
    // a third.
    std::vector<std::string> Log;

    // Logs the inputs and fills the four outputs with fixed, distinct texts, so a test can tell
    // from the result lines whether they come back in the order definition, indexes, owner, name.
    int ReadDBTable(int id, std::uint8_t o, int e, int n, std::string &ddl, std::string &idx, std::string &owner,
                    std::string &name) override
    {
        Log.push_back("ReadDBTable(" + std::to_string(id) + "|" + std::to_string(o) + "|" + std::to_string(e) + "|" +
                      std::to_string(n) + ")");
        ddl = "CREATE TABLE t";
        idx = "CREATE INDEX i";
        owner = "o";
        name = "t";
        return 0;
    }
    int ReadDBView(const std::string &v, std::uint8_t o, std::string &ddl, std::string &owner) override
    {
        Log.push_back("ReadDBView(" + v + "|" + std::to_string(o) + ")");
        ddl = "CREATE VIEW v";
        owner = "o";
        return 0;
    }
    // Derives the file name from the log name, so the caller can be shown to receive this output
    // and not the name it sent: "bin.1" gives "/tmp/bin.1.txt".
    int DumpBinLogEntry(const std::string &log, std::string &file) override
    {
        Log.push_back("DumpBinLogEntry(" + log + ")");
        file = "/tmp/" + log + ".txt";
        return 0;
    }
    // The overload for names logs itself as ShowDBObjectsByName. With the same label as the
    // overload for ids, a wrong choice between the two could go unseen.
    int ShowDBObjects(const std::string &k, const std::string &n) override
    {
        Log.push_back("ShowDBObjectsByName(" + k + "|" + n + ")");
        return 0;
    }
    int ShowDBObjects(const std::string &k, int id) override
    {
        Log.push_back("ShowDBObjects(" + k + "|" + std::to_string(id) + ")");
        return 0;
    }
    // Leaves no log entry, since the runner asks for it after a read and the tests count one entry
    // for one command. The text turns up as the last result line instead.
    void GetCmdInfo(std::string &info) override { info = "info"; }

protected:
    // The logged order is that of the engine call, where the columns come before the condition.
    // The command text has no columns, so that place is empty in the expected calls.
    int InternalUnloadTable(const std::string &t, const std::string &f, const std::string &c, const std::string &w,
                            const std::string &s, bool h, bool a, int first, int last, bool o, TVNTProgressEvent,
                            std::intptr_t) override
    {
        Log.push_back("UnloadTable(" + t + "|" + f + "|" + c + "|" + w + "|" + s + "|" + b(h) + "|" + b(a) + "|" +
                      std::to_string(first) + "|" + std::to_string(last) + "|" + b(o) + ")");
        return 0;
    }
    int InternalLoadTable(const std::string &t, const std::string &f, int d, const std::string &c,
                          const std::string &s, int skip, bool clear, bool flag, TVNTProgressEvent,
                          std::intptr_t) override
    {
        Log.push_back("LoadTable(" + t + "|" + f + "|" + std::to_string(d) + "|" + c + "|" + s + "|" +
                      std::to_string(skip) + "|" + b(clear) + "|" + b(flag) + ")");
        return 0;
    }
    int InternalUnloadToServer(const std::string &t, const std::string &f, const std::string &w, const std::string &s,
                               bool a, int first, int last) override
    {
        Log.push_back("UnloadToServer(" + t + "|" + f + "|" + w + "|" + s + "|" + b(a) + "|" + std::to_string(first) +
                      "|" + std::to_string(last) + ")");
        return 0;
    }
    int InternalLoadFromServer(const std::string &t, const std::string &f, const std::string &c, const std::string &s,
                               bool clear) override
    {
        Log.push_back("LoadFromServer(" + t + "|" + f + "|" + c + "|" + s + "|" + b(clear) + ")");
        return 0;
    }
    // Both overloads log as Backup; the last argument tells them apart, an id here and a name in
    // the other.
    int InternalBackup(const std::string &k, const std::string &f, int id) override
    {
        Log.push_back("Backup(" + k + "|" + f + "|" + std::to_string(id) + ")");
        return 0;
    }
    int InternalBackup(const std::string &k, const std::string &f, const std::string &n) override
    {
        Log.push_back("Backup(" + k + "|" + f + "|" + n + ")");
        return 0;
    }
    // Of the lists only the number of tables is logged, which is enough to show that the caller's
    // lists arrived and not an empty set.
    int InternalBackupDB(const std::string &db, const std::string &dir, const TVNTObjectLists &l, int threads,
                         TVNTProgressEvent, std::intptr_t, int o, int k) override
    {
        Log.push_back("BackupDB(" + db + "|" + dir + "|" + std::to_string(l.Tables.Count()) + "|" +
                      std::to_string(threads) + "|" + std::to_string(o) + "|" + std::to_string(k) + ")");
        return 0;
    }
    int InternalRestoreDB(const std::string &f, const std::string &db, const TVNTObjectLists &, const std::string &d,
                          int log, const std::string &space, int threads, TVNTProgressEvent, std::intptr_t, int o,
                          int k) override
    {
        Log.push_back("RestoreDB(" + f + "|" + db + "|" + d + "|" + std::to_string(log) + "|" + space + "|" +
                      std::to_string(threads) + "|" + std::to_string(o) + "|" + std::to_string(k) + ")");
        return 0;
    }
    int InternalWriteBlob(const std::string &t, const std::string &c, const std::string &w, const std::string &v,
                          bool n, int type) override
    {
        Log.push_back("WriteBlob(" + t + "|" + c + "|" + w + "|" + v + "|" + b(n) + "|" + std::to_string(type) + ")");
        return 0;
    }
    // The flag comes out as 1 for "KILL_SESSION&42" and as 0 for the form with a star,
    // "KILL_SESSION&*42".
    int InternalKillSession(const std::string &s, bool connection) override
    {
        Log.push_back("KillSession(" + s + "|" + b(connection) + ")");
        return 0;
    }
    int InternalSelectLimit(const std::string &t, int n) override
    {
        Log.push_back("SelectLimit(" + t + "|" + std::to_string(n) + ")");
        return 0;
    }
    int InternalSelectStatistic(int s, int o, const std::string &d, const std::string &ob,
                                const std::string &sub) override
    {
        Log.push_back("SelectStatistic(" + std::to_string(s) + "|" + std::to_string(o) + "|" + d + "|" + ob + "|" +
                      sub + ")");
        return 0;
    }
    int InternalSelect(const std::string &s) override
    {
        Log.push_back("Select(" + s + ")");
        return 0;
    }
    int InternalExecDirect(const std::string &s) override
    {
        Log.push_back("ExecDirect(" + s + ")");
        return 0;
    }
    int InternalDelServerFile(const std::string &f) override
    {
        Log.push_back("DelServerFile(" + f + ")");
        return 0;
    }
    int InternalTxStart(int) override
    {
        Log.push_back("TxStart");
        return 0;
    }
};

struct Row {
    const char *text;
    // Picks the way a text is parsed and run: OpenStatement when true, RunCommand when false. The
    // same text can end differently, as "SELECT_LIMIT&t" is an operation on the statement queue
    // but plain SQL on the other.
    bool statementQueue;
    const char *call; // the operation with all its arguments
};

} // namespace

TEST(CommandProtocol, VerbsReachTheirOperationWithFieldsAndDefaults)
{
    // Missing and empty fields take defaults: the first row gives neither flags nor a range and
    // still yields 0, 1, 0, -1 and 1. A separator is cut to its first character, so "|x" arrives
    // as "|". REPLACE becomes 2, IGNORE 1 and no mode 0. An "&" inside quotes does not split a
    // field, and the quotes stay. Slashes in an object name become "_", which keeps the backup
    // file in the folder. 1F and 0003 are read as hex, 31 and 3. A verb has to match as a whole
    // word, or the entire text goes to the server as SQL.
    const Row rows[] = {
        {"UNLOAD_TABLE&orders&/tmp/o.unl&id > 5&;", false, "UnloadTable(orders|/tmp/o.unl||id > 5|;|0|1|0|-1|1)"},
        {"UNLOAD_TABLE&t&f&&|x&1&0&5&9&0", false, "UnloadTable(t|f|||||1|0|5|9|0)"},
        {"LOAD_TABLE&t&f&REPLACE&a,b&;&2&0&1", false, "LoadTable(t|f|2|a,b|;|2|0|1)"},
        {"LOAD_TABLE&t&f&IGNORE", false, "LoadTable(t|f|1|||0|1|0)"},
        {"LOAD_TABLE&t&'a&b.unl'", false, "LoadTable(t|'a&b.unl'|0|||0|1|0)"},
        {"UNLOAD_TO_SERVER&t&/srv/f&x=1&,", false, "UnloadToServer(t|/srv/f|x=1|,|1|-1|-1)"},
        {"LOAD_FROM_SERVER&t&/srv/f&a&;&0", false, "LoadFromServer(t|/srv/f|a|;|0)"},
        {"LOAD_FROM_SERVER&t&/srv/f", false, "LoadFromServer(t|/srv/f|||1)"},
        {"BACKUP_OBJECT&Tabelle&orders&12", false, "Backup(Tabelle|/bk/Tabelle_orders.sql|12)"},
        {"BACKUP_OBJECT&Tabelle&orders", false, "Backup(Tabelle|/bk/Tabelle_orders.sql|0)"},
        {"N_BACKUP_OBJECT&View&../../etc/v&v", false, "Backup(View|/bk/View_.._.._etc_v.sql|v)"},
        {"KILL_SESSION&42", false, "KillSession(42|1)"},
        {"KILL_SESSION&*42", false, "KillSession(42|0)"},
        {"DB_RESTORE&f.sql&shop&|x&1F&0003&&space&1", false, "RestoreDB(f.sql|shop|||1|space|5|31|3)"},
        {"ERASE_FILE&/var/log/x", false, "DelServerFile(/var/log/x)"},
        {"READ_TABLE&12", false, "ReadDBTable(12|3|-1|-1)"},
        {"N_READ_VIEW&v", false, "ReadDBView(v|1)"},
        {"DUMP_BINLOG&bin.000001", false, "DumpBinLogEntry(bin.000001)"},
        {"TRANSACTION", false, "TxStart"},
        {"TRANSACTIONS are SQL", false, "ExecDirect(TRANSACTIONS are SQL)"},
        {"UNLOAD_TABLEX&t", false, "ExecDirect(UNLOAD_TABLEX&t)"},
        {"SEL", false, "ExecDirect(SEL)"},
        {"SELECT_LIMIT&t", true, "SelectLimit(t|1)"},
        {"SELECT_LIMIT&t&25", true, "SelectLimit(t|25)"},
        {"N_SHOW_OBJECTS&View&", true, "ShowDBObjectsByName(View|)"},
        {"SHOW_OBJECTS&Tabelle&x", true, "ShowDBObjects(Tabelle|0)"},
        {"STATISTICS_SERVER&3&&db&o&s", true, "SelectStatistic(3|0|db|o|s)"},
        {"SELECT_LIMIT&t", false, "ExecDirect(SELECT_LIMIT&t)"},
        {"SEL", true, "Select(SEL)"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        // A new connection for each row, so its log holds nothing but the call of this command.
        Ref<TRecordingConnection> c(TVNTObject::Create<TRecordingConnection>());
        TCommandContext ctx;
        ctx.BackupDir = "/bk";
        // Differs from the 42 in the KILL_SESSION rows; with the same id those commands would be
        // refused and log nothing.
        ctx.SessionId = "7";
        TSqlCommand cmd = ParseCommandText(r.text, r.statementQueue);
        // The text form has no place for the object lists, so they are attached after parsing.
        cmd.Lists = std::make_shared<TVNTObjectLists>();
        EXPECT_EQ(r.statementQueue ? OpenStatement(*c, cmd) : RunCommand(*c, cmd, ctx), 0);
        // Stops here when nothing or more than one call was logged, since the next line reads the
        // first entry.
        ASSERT_EQ(c->Log.size(), 1u);
        EXPECT_EQ(c->Log[0], r.call);
    }
}

TEST(CommandProtocol, OutputsRefusalsAndMalformedFields)
{
    Ref<TRecordingConnection> c(TVNTObject::Create<TRecordingConnection>());
    TCommandContext ctx;
    ctx.SessionId = "42";
    ctx.Database = "shop";
    ctx.BackupDir = "/bk/";

    // A thread never kills its own session, in either form.
    EXPECT_EQ(RunCommand(*c, ParseCommandText("KILL_SESSION&*42", false), ctx), kJobRefused);
    EXPECT_EQ(RunCommand(*c, ParseCommandText("KILL_SESSION&42", false), ctx), kJobRefused);
    // The refusal comes before the engine is reached, so the log is still empty.
    EXPECT_TRUE(c->Log.empty());

    // READ: the outputs in order, then the command information.
    EXPECT_EQ(RunCommand(*c, ParseCommandText("READ_TABLE&12", false), ctx), 0);
    EXPECT_EQ(ctx.ResultLines, (std::vector<std::string>{"CREATE TABLE t", "CREATE INDEX i", "o", "t", "info"}));
    EXPECT_EQ(RunCommand(*c, ParseCommandText("N_READ_VIEW&v", false), ctx), 0);
    // Three lines and not eight: the lines of a command replace those of the one before in the
    // same context.
    EXPECT_EQ(ctx.ResultLines, (std::vector<std::string>{"CREATE VIEW v", "o", "info"}));

    // Hex fields must be valid; backups without their lists are refused.
    auto lists = std::make_shared<TVNTObjectLists>();
    lists->Tables.Add("orders");
    TSqlCommand backup = ParseCommandText("DB_BACKUP&00000003&00FF", false);
    // The fields are well formed, so it is the missing lists that cause the refusal. With lists
    // attached the very same command runs below.
    EXPECT_EQ(RunCommand(*c, backup, ctx), kJobRefused);
    backup.Lists = lists;
    EXPECT_EQ(RunCommand(*c, backup, ctx), 0);
    // 00000003 and 00FF are hex and arrive as 3 and 255. The 5 is the thread count used when the
    // text names none, and the 1 is the single table in the lists.
    EXPECT_EQ(c->Log.back(), "BackupDB(shop|/bk/|1|5|3|255)");
    // Three ways for a hex field to be invalid: letters outside the hex digits, an empty field,
    // and a lone minus sign. Hex fields have no default, unlike the decimal ones, so each of these
    // throws.
    for (const char *bad : {"DB_BACKUP&zz&1", "DB_BACKUP&&1", "DB_RESTORE&f&db&|&1&-"}) {
        TSqlCommand cmd = ParseCommandText(bad, false);
        cmd.Lists = lists;
        EXPECT_THROW(RunCommand(*c, cmd, ctx), ECommandField) << bad;
    }
    // WRITE_BLOB: the byte length must be a number within the value.
    TSqlCommand blob = TSqlCommand::WriteBlob("t", "c", "id=1", 5, "abcdef");
    // Field 4 is the length in bytes and limits what is written: 3 of the 6 bytes of "abcdef" give
    // "abc". The 5 at the end of the logged call is the type passed above.
    blob.Fields[4] = "3";
    EXPECT_EQ(RunCommand(*c, blob, ctx), 0);
    EXPECT_EQ(c->Log.back(), "WriteBlob(t|c|id=1|abc|0|5)");
    // Not a number, empty, and 7, which is one more than the 6 bytes the value has. The length is
    // checked against the value, so nothing is read past its end.
    for (const char *len : {"x", "", "7"}) {
        blob.Fields[4] = len;
        EXPECT_THROW(RunCommand(*c, blob, ctx), ECommandField) << len;
    }
    // DUMP_BINLOG hands the file name back.
    TSqlCommand dump = ParseCommandText("DUMP_BINLOG&bin.1", false);
    // The caller supplies the list, and the runner puts the file name reported by the engine into
    // it.
    dump.Output = std::make_shared<TStringList>();
    EXPECT_EQ(RunCommand(*c, dump, ctx), 0);
    EXPECT_EQ((*dump.Output)[0], "/tmp/bin.1.txt");
}

TEST(CommandProtocol, StructuredCommandsKeepAmpersandsAndQuotes)
{
    // Holds an ampersand, a blank and both kinds of quote, the characters that would split or join
    // fields in the text form.
    const std::string path = "/tmp/a&b 'c\".unl";
    Ref<TRecordingConnection> c(TVNTObject::Create<TRecordingConnection>());
    TCommandContext ctx;
    // A structured command keeps its fields apart and is not turned into text and parsed again, so
    // the table "t&1", the path and the condition arrive unchanged. The options left out take the
    // same defaults as in the text form.
    EXPECT_EQ(RunCommand(*c, TSqlCommand::UnloadTable("t&1", path, "x = 'a&b'", "|"), ctx), 0);
    EXPECT_EQ(c->Log.back(), "UnloadTable(t&1|" + path + "||x = 'a&b'|||0|1|0|-1|1)");
    EXPECT_EQ(RunCommand(*c, TSqlCommand::LoadTable("t", path, "IGNORE", "a", ";", 1, false, true), ctx), 0);
    EXPECT_EQ(c->Log.back(), "LoadTable(t|" + path + "|1|a|;|1|0|1)");

    // The text form, where a text is all there is: the editor's inline load line.
    TSqlCommand load;
    ASSERT_TRUE(InlineLoadCommand("{@LOAD /data/orders.unl}", load));
    // The table name is taken from the file name: "/data/orders.unl" loads into "orders". The last
    // three fields are spelled out as 0, 0 and 1, because a text without them would run with 0, 1
    // and 0.
    EXPECT_EQ(load.Text(), "LOAD_TABLE&orders&/data/orders.unl&&&|&0&0&1");
    ASSERT_TRUE(InlineLoadCommand("{@LOAD customer.unl}", load));
    // Field counts from 1 with the verb first, so 2 is the table.
    EXPECT_EQ(load.Field(2), "customer") << "the whole name before the extension, however long";
    ASSERT_TRUE(InlineLoadCommand("{@LOAD /d/abc}", load));
    EXPECT_EQ(load.Field(2), "abc");
    EXPECT_FALSE(InlineLoadCommand("{@UNLOAD x}", load));
    // Option words are written as hex padded to eight and four digits, 3 as 00000003 and FF as
    // 00FF, followed by the thread count. The lists have no text form, so null is enough here.
    EXPECT_EQ(TSqlCommand::DbBackup(TBackupOptions::FromWords(3, 0xFF), 2, nullptr).Text(), "DB_BACKUP&00000003&00FF&2");
}

TEST(CommandProtocol, ThreadEndsFailingCommandsWithACodeAndRefusesItsOwnSession)
{
    test::TRecordingFrame frame;
    // Shares ownership of the connections the thread creates, so their logs can still be read
    // after the thread is gone. It is declared outside the block for that reason, and so is the
    // frame.
    std::vector<Ref<TRecordingConnection>> made;
    {
        TSqlThread t(Ref<IVNTDefinition>(), "", &frame, [&](IVNTDefinition *) {
            Ref<TRecordingConnection> c(TVNTObject::Create<TRecordingConnection>());
            // The thread asks the connection for its session id, and this answer makes 42 its own
            // session, which the first job then tries to end.
            c->Results["GetSessionID"] = 42;
            made.push_back(c);
            return Ref<IVNTConnection>(c.get());
        });
        t.Start();
        t.AddExec("KILL_SESSION&*42");
        t.AddExec("DB_BACKUP&zz&1");
        TSqlJobOptions want;
        // Asked for on this job alone, which is why exactly one data message is expected below.
        want.WantData = true;
        t.AddExec(TSqlCommand::ReadObject(TReadKind::Table, 12), want);
        t.AddExec(TSqlCommand::KillSession("43", true));
        // Waits for the four jobs inside the block. The thread object ends with the block, so the
        // checks after it read the frame and the log without the thread still adding to them.
        ASSERT_TRUE(frame.WaitDone(4));
    }
    const auto d = frame.Dones();
    EXPECT_EQ(d[0].ResultCode, kJobRefused);
    // The malformed hex field throws inside the job, and the thread turns that into a result code
    // and a message. It goes on afterwards: the two later jobs finish with 0.
    EXPECT_EQ(d[1].ResultCode, rc::Cancelled);
    EXPECT_EQ(d[2].ResultCode, 0);
    EXPECT_EQ(d[3].ResultCode, 0);
    ASSERT_EQ(frame.Datas().size(), 1u);
    EXPECT_EQ(frame.Datas()[0].jobText, "READ_TABLE&12");
    EXPECT_EQ(frame.Datas()[0].lines.front(), "CREATE TABLE t");
    // One connection served the four jobs, so neither the refusal nor the malformed command cost
    // the session.
    ASSERT_EQ(made.size(), 1u);
    // The true passed to KillSession arrives as 0 at the engine, the same as the starred text
    // form. Session 43 is not the thread's own, so the command goes through.
    EXPECT_EQ(made[0]->Log.back(), "KillSession(43|0)");
    EXPECT_NE(frame.AllMessages().find("not a valid hexadecimal number"), std::string::npos);
}

namespace {

// An engine of its own codes: 4711 means its session is gone, 4712 is an ordinary failure.
class TLosingConnection : public TRecordingConnection {
public:
    using TRecordingConnection::TRecordingConnection;

protected:
    // The text of the statement picks the outcome: "lose" gives 4711, "fail" gives 4712 and
    // everything else succeeds.
    int InternalExecDirect(const std::string &s) override { return s == "lose" ? 4711 : s == "fail" ? 4712 : 0; }
    // Recognizes the loss by the engine's own code alone. The thread has to ask here, since it
    // cannot know what 4711 means.
    bool InternalIsConnectionLost(int code, const std::string &) override { return code == 4711; }
};

} // namespace

TEST(CommandProtocol, TheEngineDecidesWhetherTheSessionIsGone)
{
    test::TRecordingFrame frame;
    // Counts the sessions the thread opens; a second one shows that it connected again.
    int made = 0;
    {
        TSqlThread t(Ref<IVNTDefinition>(), "", &frame, [&](IVNTDefinition *) {
            ++made;
            return Ref<IVNTConnection>(TVNTObject::Create<TLosingConnection>());
        });
        t.Start();
        t.AddExec("fail");
        // Waits before the loss is queued, so the check that follows sees the messages of the
        // ordinary failure and none from the later jobs.
        ASSERT_TRUE(frame.WaitDone(1));
        EXPECT_EQ(frame.AllMessages().find("Verbindung zum Server ist verloren"), std::string::npos);
        t.AddExec("lose");
        // Queued right behind the loss without waiting, so the thread has to get a new session by
        // itself before it can run this job.
        t.AddExec("after");
        ASSERT_TRUE(frame.WaitDone(3));
    }
    const std::string all = frame.AllMessages();
    const auto first = all.find("Verbindung zum Server ist verloren");
    ASSERT_NE(first, std::string::npos) << all;
    // Searches again just behind the first hit: the loss is to be reported once, not again for the
    // job that follows it.
    EXPECT_EQ(all.find("Verbindung zum Server ist verloren", first + 1), std::string::npos) << all;
    EXPECT_EQ(frame.Dones()[2].ResultCode, 0);
    EXPECT_EQ(made, 2); // the job after the loss ran on a new session
}
