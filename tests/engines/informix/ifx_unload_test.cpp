// Table unload and load of the Informix engine against the stand-in: values of
// every type through a file and back, row ranges and conditions, malformed
// files, side files of large objects, the server-side procedures and deleting
// files on the server host.
#include "ifx_engine_fixture.h"
#include "support/file_size_limit.h"

#include "engines/informix/backup/VNTIfxUnlFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

using namespace vnt;
using namespace vnt::test;

namespace ifx_unload_test {

class IfxUnloadTest : public IfxEngineTest {
protected:
    void SetUp() override
    {
        IfxEngineTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
    }
    std::string Path(const std::string &name) const { return m_dir.filePath(QString::fromStdString(name)).toStdString(); }
    // Rows as a new session of the test's database reads them.
    std::vector<std::string> FreshRows(const std::string &sql)
    {
        Ref<TVNTInformix> fresh = NewConnection();
        EXPECT_EQ(0, fresh->connect(m_db, 0));
        return RowsOf(fresh.get(), sql);
    }
    QTemporaryDir m_dir;
};

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace ifx_unload_test
using namespace ::ifx_unload_test;

// Each case: a column type, a value as SQL literal and the field the unload
// writes; the file loads into a copy of the table with equal values, and that
// copy unloads to the same bytes.
TEST_F(IfxUnloadTest, AwkwardValuesOfEveryTypeRoundTrip)
{
    Ref<TVNTInformix> c = Connected();
    const struct {
        const char *type;
        const char *literal;
        const char *field;
    } cases[] = {
        {"varchar(40)", "'a|b'", "a\\|b"},
        {"varchar(40)", "'back\\slash'", "back\\\\slash"},
        {"varchar(40)", "''", "\\ "},
        {"varchar(40)", "NULL", ""},
        {"varchar(40)", "' '", " "},
        {"char(8)", "'ab'", "ab"},
        {"char(8)", "'        '", "\\ "},
        {"varchar(40)", "'\xe4\xf6\xfc\xdf'", "\xe4\xf6\xfc\xdf"},
        {"lvarchar(100)", "'l|v'", "l\\|v"},
        {"smallint", "-32767", "-32767"},
        {"integer", "2147483647", "2147483647"},
        {"int8", "-9223372036854775807", "-9223372036854775807"},
        {"float", "0.1", "0.10000000000000001"},
        {"float", "-1.5e300", "-1.5000000000000001e+300"},
        {"smallfloat", "0.1", "0.100000001"},
        {"decimal(32,0)", "99999999999999999999999999999999", "99999999999999999999999999999999"},
        {"decimal(32,30)", "-0.000000000000000000000000000001", "-0.000000000000000000000000000001"},
        {"decimal(10,2)", "-7", "-7.00"},
        {"money(16,2)", "12345678901234.56", "12345678901234.56"},
        {"date", "'29.02.2000'", "29.02.2000"},
        {"date", "'01.01.0001'", "01.01.0001"},
        {"datetime year to fraction(3)", "'2023-12-24 18:30:05.123'", "2023-12-24 18:30:05.123"},
        {"datetime year to fraction(5)", "'1999-01-02 03:04:05.00001'", "1999-01-02 03:04:05.00001"},
        {"datetime hour to second", "'23:59:58'", "23:59:58"},
        {"interval day(3) to second", "'123 10:20:30'", "123 10:20:30"},
        {"interval year to month", "'-5-03'", "-5-03"},
        {"boolean", "'t'", "t"},
        {"boolean", "'f'", "f"},
    };
    int n = 0;
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.type) + " " + k.literal);
        const std::string table = "t" + std::to_string(n), copy = "u" + std::to_string(n);
        ++n;
        Exec(c.get(), "create table " + table + " (id integer, v " + k.type + ")");
        Exec(c.get(), "create table " + copy + " (id integer, v " + k.type + ")");
        Exec(c.get(), "insert into " + table + " values (1, " + k.literal + ")");
        const std::string file = Path(table + ".unl"), again = Path(copy + ".unl");
        ASSERT_EQ(0, c->UnloadTable(table, file, "", "", "|", false, true, 0, 0, true, {}, 0)) << ErrorText(c.get());
        EXPECT_EQ(std::string("1|") + k.field + "|\r\n", readFile(file));
        ASSERT_EQ(0, c->LoadTable(copy, file, 0, "", "|", 0, false, false, {}, 0)) << CmdInfo(c.get());
        EXPECT_EQ(RowsOf(c.get(), "select * from " + table), RowsOf(c.get(), "select * from " + copy));
        ASSERT_EQ(0, c->UnloadTable(copy, again, "", "", "|", false, true, 0, 0, true, {}, 0));
        EXPECT_EQ(readFile(file), readFile(again));
    }
}

// Line breaks and escapes inside values, as only a file can bring them.
TEST_F(IfxUnloadTest, LineBreaksDelimitersAndNullComeBackApart)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table lines (id integer, v varchar(60), w varchar(10))");
    const std::vector<std::pair<std::string, bool>> values = {
        {"two\r\nlines", false}, {"cr\ronly", false}, {"lf\nonly", false}, {"end|", false},
        {"\\", false},           {"", false},         {"", true},          {"\\|\r\n|", false},
    };
    std::string file;
    for (std::size_t i = 0; i < values.size(); ++i) {
        ifxunl::AppendField(file, std::to_string(i + 1), false, '|');
        ifxunl::AppendField(file, values[i].first, values[i].second, '|');
        ifxunl::AppendField(file, values[i].first.empty() && values[i].second ? "" : "x", false, '|');
        ifxunl::EndRecord(file);
    }
    writeFile(Path("lines.unl"), file);
    ASSERT_EQ(0, c->LoadTable("lines", Path("lines.unl"), 0, "", "|", 0, false, false, {}, 0)) << CmdInfo(c.get());
    ASSERT_EQ(0, c->Select("select v from lines order by id"));
    for (const auto &[value, isNull] : values) {
        ASSERT_EQ(0, c->FetchNext());
        std::string got;
        bool gotNull = false;
        c->FieldValue(1, got, gotNull, nullptr);
        EXPECT_EQ(isNull, gotNull) << value;
        EXPECT_EQ(value, got);
    }
    c->Close();
    ASSERT_EQ(0, c->UnloadTable("select id, v, w from lines order by id", Path("back.unl"), "", "", "|", false, true,
                                0, 0, true, {}, 0));
    EXPECT_EQ(file, readFile(Path("back.unl")));
}

TEST_F(IfxUnloadTest, ByteTextBlobAndClobValues)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table lobs (id integer, by byte, tx text, b blob, c clob, b2 blob)");
    Exec(c.get(), "create table lobs2 (id integer, by byte, tx text, b blob, c clob, b2 blob)");
    for (int id = 1; id <= 3; ++id)
        Exec(c.get(), "insert into lobs (id) values (" + std::to_string(id) + ")");
    ASSERT_EQ(0, c->WriteBlob("lobs", "by", "id = 1", std::string("\x01\xab", 2), false, 11)) << ErrorText(c.get());
    ASSERT_EQ(0, c->WriteBlob("lobs", "tx", "id = 1", "text|\\", false, 12)) << ErrorText(c.get());
    ASSERT_EQ(0, c->WriteSmartBlob("lobs", "b", "id = 1", std::string(16, '\x00'), false, 170));
    ASSERT_EQ(0, c->WriteSmartBlob("lobs", "b", "id = 2", std::string(32, '\xff'), false, 170));
    ASSERT_EQ(0, c->WriteSmartBlob("lobs", "c", "id = 2", "clob\r\ntext", false, 171));
    ASSERT_EQ(0, c->WriteSmartBlob("lobs", "b2", "id = 1", "own file", false, 170));

    QTemporaryDir out;
    const std::string file = out.filePath("lobs.unl").toStdString();
    ASSERT_EQ(0, c->UnloadTable("lobs", file, "", "", "|", false, true, 0, 0, true, {}, 0)) << ErrorText(c.get());
    // Fields: BYTE and TEXT as hex; BLOB offsets run on per side file.
    std::istringstream lines(readFile(file));
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    std::getline(lines, third);
    EXPECT_EQ(0u, first.rfind("1|01AB|746578747C5C|0,10,blob", 0)) << first;
    EXPECT_NE(std::string::npos, second.find("|10,20,blob")) << second;
    EXPECT_EQ("3||||||\r", third);
    const QStringList sides = QDir(out.path()).entryList({"blob*", "clob*"}, QDir::Files);
    EXPECT_EQ(3, sides.size()) << sides.join(",").toStdString();

    ASSERT_EQ(0, c->LoadTable("lobs2", file, 0, "", "|", 0, false, false, {}, 0)) << CmdInfo(c.get());
    const std::string columns = "select id, by, tx, b, c, b2 from ";
    EXPECT_EQ(RowsOf(c.get(), columns + "lobs order by id"), RowsOf(c.get(), columns + "lobs2 order by id"));

    // Empty values, apart from NULL: BYTE and TEXT as "\ ", large objects of length 0.
    writeFile(out.filePath("blob0").toStdString(), "");
    writeFile(out.filePath("clob0").toStdString(), "");
    writeFile(out.filePath("empty.unl").toStdString(), "4|\\ |\\ |0,0,blob0|0,0,clob0||\r\n");
    ASSERT_EQ(0, c->LoadTable("lobs2", out.filePath("empty.unl").toStdString(), 0, "", "|", 0, false, false, {}, 0))
        << CmdInfo(c.get());
    EXPECT_EQ(std::vector<std::string>{"4|||||<null>"}, RowsOf(c.get(), columns + "lobs2 where id = 4"));
    ASSERT_EQ(0, c->UnloadTable("select * from lobs2 where id = 4", Path("empty.unl"), "", "", "|", false, true, 0, 0,
                                true, {}, 0));
    const std::string line = readFile(Path("empty.unl"));
    EXPECT_EQ(0u, line.rfind("4|\\ |\\ |0,0,blob", 0)) << line;
    EXPECT_NE(std::string::npos, line.find("|0,0,clob")) << line;
    EXPECT_EQ("||\r\n", line.substr(line.size() - 4)) << line;
}

// A delimiter that a number, date, DATETIME, INTERVAL or boolean holds is escaped
// there as in texts: each such unload loads back into equal rows.
TEST_F(IfxUnloadTest, DelimitersInsideValueFormsLoadBack)
{
    Ref<TVNTInformix> c = Connected();
    const std::string columns = " (i integer, n decimal(10,3), f float, d date, dt datetime year to fraction(3), "
                                "iv interval day(3) to second, b boolean, v varchar(10))";
    Exec(c.get(), "create table dv" + columns);
    Exec(c.get(), "create table dv2" + columns);
    Exec(c.get(), "insert into dv values (-12, -1.5, -1.5e300, '24.12.2026', '2026-12-24 18:30:05.123', "
                  "'-3 04:05:06', 't', 'a.b-c:d')");
    Exec(c.get(), "insert into dv values (7, 0.25, 0.5, '01.01.2000', '2000-01-01 00:00:00.000', '0 00:00:01', 'f', "
                  "NULL)");
    const std::string all = "select * from dv order by i";
    // "f" and other hexadecimal digits are refused: BYTE and TEXT values are hexadecimal.
    EXPECT_EQ(27, c->UnloadTable("dv", Path("dv.unl"), "", "", "f", false, true, 0, 0, true, {}, 0));
    for (const char *delimiter : {".", "-", ":", "t", "+", "/", ","}) {
        SCOPED_TRACE(delimiter);
        const std::string file = Path("dv.unl");
        ASSERT_EQ(0, c->UnloadTable("dv", file, "", "", delimiter, false, true, 0, 0, true, {}, 0)) << ErrorText(c.get());
        ASSERT_EQ(0, c->LoadTable("dv2", file, 0, "", delimiter, 0, true, false, {}, 0)) << CmdInfo(c.get());
        EXPECT_EQ(RowsOf(c.get(), all), RowsOf(c.get(), "select * from dv2 order by i"));
    }
}

// BYTE and TEXT without smart large objects beside them: NULL, empty, NUL bytes
// and values of 10 MB come back byte for byte, as the server reads them.
TEST_F(IfxUnloadTest, ByteAndTextRoundTripWholeValues)
{
    for (const char *log : {"with log", ""}) {
        SCOPED_TRACE(*log ? log : "no log");
        Ref<TVNTInformix> c = Connected(log);
        Exec(c.get(), "create table bt (id integer, by byte, tx text)");
        Exec(c.get(), "create table bt2 (id integer, by byte, tx text)");
        std::string big(10 << 20, '\0');
        for (std::size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>((i * 2654435761u) >> 13);
        const struct {
            int id;
            const char *by; // nullptr: NULL
            std::string byBytes;
            const char *tx;
            std::string txBytes;
        } rows[] = {
            {1, nullptr, {}, nullptr, {}},
            {2, "", std::string("\0\x01\0\xff|\\\r\n", 8), "", std::string("nul\0in|text\r\n", 14)},
            {3, "", big, "", std::string(10 << 20, 'T')},
            {4, "", std::string(), "", std::string()},
        };
        for (const auto &r : rows) {
            Exec(c.get(), "insert into bt (id) values (" + std::to_string(r.id) + ")");
            const std::string where = "id = " + std::to_string(r.id);
            if (r.by) {
                ASSERT_EQ(0, c->WriteBlob("bt", "by", where, r.byBytes, false, 11)) << ErrorText(c.get());
            }
            if (r.tx) {
                ASSERT_EQ(0, c->WriteBlob("bt", "tx", where, r.txBytes, false, 12)) << ErrorText(c.get());
            }
        }
        const std::string file = Path("bt.unl");
        ASSERT_EQ(0, c->UnloadTable("bt", file, "", "", "|", false, true, 0, 0, true, {}, 0)) << ErrorText(c.get());
        EXPECT_EQ(0u, readFile(file).rfind("1|||\r\n", 0));
        ASSERT_EQ(0, c->LoadTable("bt2", file, 0, "", "|", 0, false, false, {}, 0)) << CmdInfo(c.get());
        const std::string sql = "select id, length(by), length(tx), by, tx from ";
        EXPECT_EQ(RowsOf(c.get(), sql + "bt order by id"), RowsOf(c.get(), sql + "bt2 order by id"));
        EXPECT_EQ(4u, RowsOf(c.get(), "select id from bt2").size());
    }
}

TEST_F(IfxUnloadTest, RowRangesConditionsColumnsAndHeader)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table r (id integer, v varchar(10))");
    for (int i = 1; i <= 10; ++i)
        Exec(c.get(), "insert into r values (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
    auto unload = [&](const std::string &columns, const std::string &where, bool allRows, int first, int last,
                      bool header) {
        const std::string file = Path("r.unl");
        EXPECT_EQ(0, c->UnloadTable("r", file, columns, where, "|", header, allRows, first, last, true, {}, 0))
            << ErrorText(c.get());
        return readFile(file);
    };
    EXPECT_EQ("1|v1|\r\n2|v2|\r\n3|v3|\r\n", unload("", "", false, 0, 3, false));
    EXPECT_EQ("8|v8|\r\n9|v9|\r\n", unload("", "", false, 8, 9, false));
    // A last row not above the first means every row (a fresh start's settings
    // are first 0, last 0), as the MySQL engine reads them.
    std::string all;
    for (int i = 1; i <= 10; ++i)
        all += std::to_string(i) + "|v" + std::to_string(i) + "|\r\n";
    EXPECT_EQ(all, unload("", "", false, 0, 0, false));
    EXPECT_EQ(all, unload("", "", false, 9, 0, false));
    EXPECT_EQ(all, unload("", "", false, 5, 5, false));
    EXPECT_EQ("9|v9|\r\n10|v10|\r\n", unload("", "id > 8", false, 1, 2, false));
    EXPECT_EQ("v1|1|\r\n", unload("v, id", "  WHERE id = 1", true, 0, 0, false));
    EXPECT_EQ("id|v|\r\n10|v10|\r\n", unload("", "id=10", true, 0, 0, true));

    // A query as it stands; an existing file without overwrite is kept.
    ASSERT_EQ(0, c->UnloadTable("select count(*) from r where id < 4", Path("q.unl"), "", "", ";", false, true, 0, 0,
                                true, {}, 0));
    EXPECT_EQ("3;\r\n", readFile(Path("q.unl")));
    EXPECT_EQ(21, c->UnloadTable("r", Path("q.unl"), "", "", "|", false, true, 0, 0, false, {}, 0));
    EXPECT_EQ("3;\r\n", readFile(Path("q.unl")));
    // Names that are no names never reach a statement.
    EXPECT_EQ(27, c->UnloadTable("r; drop table r", Path("x.unl"), "", "", "|", false, true, 0, 0, true, {}, 0));
    EXPECT_EQ(27, c->UnloadTable("r", Path("x.unl"), "id, (select 1)", "", "|", false, true, 0, 0, true, {}, 0));

    // Load: header skipped, cleared first, a column list.
    unload("v, id", "", true, 0, 0, true);
    Exec(c.get(), "create table r2 (id integer, v varchar(10), extra integer)");
    Exec(c.get(), "insert into r2 values (99, 'old', 1)");
    ASSERT_EQ(0, c->LoadTable("r2", Path("r.unl"), 0, "v,id", "|", 1, true, false, {}, 0)) << CmdInfo(c.get());
    EXPECT_EQ(10u, RowsOf(c.get(), "select * from r2 where extra is null").size());
    EXPECT_TRUE(RowsOf(c.get(), "select * from r2 where id = 99").empty());
    // A file with fewer lines than to skip changes nothing.
    ASSERT_EQ(0, c->LoadTable("r2", Path("r.unl"), 0, "v,id", "|", 50, true, false, {}, 0));
    EXPECT_EQ(10u, RowsOf(c.get(), "select * from r2").size());
}

// A malformed file loads nothing and its error names the line.
TEST_F(IfxUnloadTest, MalformedFilesAreRefusedWithTheirLine)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table m (id integer, d date, b byte, v varchar(20))");
    const struct {
        const char *bytes;
        const char *error;
    } cases[] = {
        {"1|01.01.2000|||\r\n2|01.01.2000||\r\n", "Zeile 2: 3 Werte"},
        {"1|01.01.2000|||\r\n2|01.01.2000|||3\r\n", "Zeile 2: der Satz endet ohne das Trennzeichen"},
        {"1|01.01.2000|||\r\n\r\n2|01.01.2000|||\r\n", "Zeile 2: leere Zeile"},
        {"1|01.01.2000|||\r\n2|31.02.2000|||\r\n", "Zeile 2: Spalte d: kein Datum"},
        {"1|01.01.2000|||\r\nx|01.01.2000|||\r\n", "Zeile 2: Spalte id: keine ganze Zahl"},
        {"1|01.01.2000||two\\\r\\\nlines|\r\n2|01.01.2000|0G||\r\n", "Zeile 3: Spalte b: nicht hexadezimal"},
        {"1|01.01.2000|||\r\n2|01.01.2000||a\r\nb|\r\n", "Zeile 2: der Satz endet ohne das Trennzeichen"},
        {"1|01.01.2000|||\r\n2|01.01.2000|||\r\n3|01.01.2000||\\", "Zeile 3: Maskierung am Ende"},
        {"1|01.01.2000|||\r\n2|01.01.2000|||\r3", "Zeile 2: Wagenrücklauf"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.bytes);
        writeFile(Path("m.unl"), k.bytes);
        EXPECT_EQ(38, c->LoadTable("m", Path("m.unl"), 0, "", "|", 0, false, false, {}, 0));
        EXPECT_NE(std::string::npos, CmdInfo(c.get()).find(k.error)) << CmdInfo(c.get());
        EXPECT_TRUE(RowsOf(c.get(), "select * from m").empty()) << "the first line was rolled back";
    }
    // A last record without its line end is complete; blank lines at the end are none.
    writeFile(Path("m.unl"), "1|01.01.2000|||\r\n2|02.01.2000|||\r\n\r\n");
    ASSERT_EQ(0, c->LoadTable("m", Path("m.unl"), 0, "", "|", 0, false, false, {}, 0)) << CmdInfo(c.get());
    writeFile(Path("m.unl"), "3|2000-01-03|||");
    ASSERT_EQ(0, c->LoadTable("m", Path("m.unl"), 0, "", "|", 0, false, false, {}, 0)) << CmdInfo(c.get());
    EXPECT_EQ(3u, RowsOf(c.get(), "select * from m").size());
    // The end of the file ends its record, values counted as with a delimiter.
    writeFile(Path("m.unl"), "4|2000-01-04||\\ ");
    ASSERT_EQ(0, c->LoadTable("m", Path("m.unl"), 0, "", "|", 0, false, false, {}, 0)) << CmdInfo(c.get());
    EXPECT_EQ(std::vector<std::string>{"4|"}, RowsOf(c.get(), "select id, v from m where id = 4 and v = ''"));
    writeFile(Path("m.unl"), "5|2000-01-05|||x");
    EXPECT_EQ(38, c->LoadTable("m", Path("m.unl"), 0, "", "|", 0, false, false, {}, 0));
    EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("Zeile 1: 5 Werte")) << CmdInfo(c.get());
    EXPECT_EQ(37, c->LoadTable("m", Path("missing.unl"), 0, "", "|", 0, false, false, {}, 0));
}

// Both loads read the format alike: a tab is a delimiter like any other, and the
// end of the file ends the last record, which then needs neither the delimiter
// nor the line end. In a MODE ANSI database the rows are committed: a fresh
// session sees them after the loading session left the database and came back.
TEST_F(IfxUnloadTest, BothLoadsTakeATabAndALastLineWithoutItsEnd)
{
    const std::string host = Root() + "/" + kIfxServer + "/host/";
    std::filesystem::create_directories(host);
    const struct {
        const char *what, *delimiter, *bytes;
    } cases[] = {
        {"a tab", "\t", "1\tone\t\r\n2\ttwo\t\r\n"},
        {"a last line without delimiter and line end", "|", "1|one|\r\n2|two"},
    };
    for (const char *log : {"with log", "with log mode ansi"}) {
        Ref<TVNTInformix> c = Connected(log);
        Exec(c.get(), "create table t (id integer, v varchar(10))");
        if (c->IsANSI())
            Exec(c.get(), "commit work");
        for (const bool server : {false, true})
            for (const auto &k : cases) {
                SCOPED_TRACE(std::string(log) + (server ? ", server, " : ", client, ") + k.what);
                const int emptied = c->ExecDirect("delete from t"); // 100: it was empty
                ASSERT_TRUE(emptied == 0 || emptied == 100) << emptied;
                if (c->IsANSI())
                    Exec(c.get(), "commit work");
                writeFile(server ? host + "t.unl" : Path("t.unl"), k.bytes);
                const int code = server ? c->LoadFromServer("t", "t.unl", "", k.delimiter, false)
                                        : c->LoadTable("t", Path("t.unl"), 0, "", k.delimiter, 0, false, false, {}, 0);
                ASSERT_EQ(0, code) << CmdInfo(c.get());
                ASSERT_EQ(0, c->SelectDB("sysmaster"));
                ASSERT_EQ(0, c->SelectDB(m_db));
                Ref<TVNTInformix> fresh = NewConnection();
                ASSERT_EQ(0, fresh->connect("", 0));
                ASSERT_EQ(0, fresh->SelectDB(m_db));
                EXPECT_EQ((std::vector<std::string>{"1|one", "2|two"}), RowsOf(fresh.get(), "select id, v from t order by id"));
            }
    }
}

// Without a transaction log nothing could be rolled back: the file is checked
// whole before the table is emptied or a row goes in.
TEST_F(IfxUnloadTest, MalformedFileChangesNothingWithoutTransactionLog)
{
    Ref<TVNTInformix> c = Connected("");
    ASSERT_FALSE(c->HasLog());
    Exec(c.get(), "create table n (id integer)");
    Exec(c.get(), "insert into n values (7)");
    writeFile(Path("n.unl"), "1|\r\n2|\r\nx|\r\n");
    EXPECT_EQ(38, c->LoadTable("n", Path("n.unl"), 0, "", "|", 0, true, false, {}, 0));
    EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("Zeile 3: Spalte id")) << CmdInfo(c.get());
    EXPECT_EQ(std::vector<std::string>{"7"}, RowsOf(c.get(), "select * from n"));
    writeFile(Path("n.unl"), "id|\r\n1|\r\n2|\r\n");
    ASSERT_EQ(0, c->LoadTable("n", Path("n.unl"), 0, "", "|", 1, true, false, {}, 0)) << CmdInfo(c.get());
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), RowsOf(c.get(), "select * from n order by id"));
}

// Without a transaction log a load that empties its table first goes into a
// copy with the table's keys and checks: a file the table would refuse (a
// duplicate key, a row its check refuses) leaves the old rows, from the client
// and from the server host alike; a good file replaces them.
TEST_F(IfxUnloadTest, AClearFirstLoadWithoutLogKeepsTheRowsWhenTheTableRefusesTheFile)
{
    Ref<TVNTInformix> c = Connected("");
    ASSERT_FALSE(c->HasLog());
    Exec(c.get(), "create table n (id integer primary key, v varchar(10), check (v <> 'bad'))");
    Exec(c.get(), "insert into n values (7, 'seven')");
    Exec(c.get(), "insert into n values (8, 'eight')");
    const std::string host = Root() + "/" + kIfxServer + "/host/";
    std::filesystem::create_directories(host);
    auto load = [&](bool server, const std::string &rows) {
        writeFile(server ? host + "n.unl" : Path("n.unl"), rows);
        return server ? c->LoadFromServer("n", "n.unl", "", "|", true)
                      : c->LoadTable("n", Path("n.unl"), 0, "", "|", 0, true, false, {}, 0);
    };
    const struct {
        const char *what;
        const char *rows;
        int code; // from the client
    } cases[] = {
        {"a duplicate key", "1|a|\r\n2|b|\r\n1|c|\r\n", -268},
        {"a row the check refuses", "1|a|\r\n2|bad|\r\n", -530},
    };
    for (const bool server : {false, true})
        for (const auto &k : cases) {
            SCOPED_TRACE(std::string(server ? "server, " : "client, ") + k.what);
            const int code = load(server, k.rows);
            if (server) {
                EXPECT_NE(0, code);
            } else {
                EXPECT_EQ(k.code, code) << CmdInfo(c.get());
            }
            EXPECT_EQ((std::vector<std::string>{"7|seven", "8|eight"}), RowsOf(c.get(), "select id, v from n order by id"));
            EXPECT_TRUE(RowsOf(c.get(), "select tabname from systables where tabname like '_vntload%'").empty());
        }
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "server" : "client");
        ASSERT_EQ(0, load(server, server ? "3|c|\r\n" : "1|a|\r\n2|b|\r\n")) << CmdInfo(c.get());
        const std::vector<std::string> loaded =
            server ? std::vector<std::string>{"3|c"} : std::vector<std::string>{"1|a", "2|b"};
        EXPECT_EQ(loaded, RowsOf(c.get(), "select id, v from n order by id"));
    }
    // Zeros in a serial key are the table's next values in the copy's place, no duplicate.
    Exec(c.get(), "create table ns (id serial primary key, v varchar(10))");
    Exec(c.get(), "insert into ns values (0, 'old')");
    writeFile(Path("ns.unl"), "0|a|\r\n0|b|\r\n");
    ASSERT_EQ(0, c->LoadTable("ns", Path("ns.unl"), 0, "", "|", 0, true, false, {}, 0)) << CmdInfo(c.get());
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), RowsOf(c.get(), "select v from ns order by v"));
    EXPECT_EQ(std::vector<std::string>{"2"}, RowsOf(c.get(), "select count(distinct id) from ns"));
    // What the copy cannot hold (a reference to another table, a key over a
    // serial column) is met only when the rows go into the table: its old rows
    // come back.
    Exec(c.get(), "create table np (id integer primary key)");
    Exec(c.get(), "insert into np values (1)");
    Exec(c.get(), "create table nc (id integer primary key, p integer references np (id))");
    Exec(c.get(), "insert into nc values (5, 1)");
    Exec(c.get(), "insert into nc values (6, null)");
    const struct {
        const char *table, *what, *rows;
    } late[] = {
        {"nc", "a row whose parent is missing", "1|1|\r\n2|9|\r\n"},
        {"ns", "a serial key twice", "5|c|\r\n5|d|\r\n"},
    };
    for (const bool server : {false, true})
        for (const auto &k : late) {
            SCOPED_TRACE(std::string(server ? "server, " : "client, ") + k.what);
            const std::string columns = std::string(k.table) == "nc" ? "id, p" : "id, v";
            auto rows = [&] {
                std::string all;
                for (const auto &r : RowsOf(c.get(), "select " + columns + " from " + k.table + " order by id"))
                    all += (all.empty() ? "" : ",") + r;
                return all;
            };
            const std::string before = rows();
            const std::string file = std::string(k.table) + ".unl";
            writeFile(server ? host + file : Path(file), k.rows);
            const int code = server ? c->LoadFromServer(k.table, file, "", "|", true)
                                    : c->LoadTable(k.table, Path(file), 0, "", "|", 0, true, false, {}, 0);
            const std::string info = CmdInfo(c.get());
            EXPECT_EQ(std::string(k.table) == "nc" ? -691 : -268, code) << info;
            EXPECT_NE(std::string::npos, info.find("Die bisherigen Zeilen der Tabelle " + std::string(k.table) +
                                                   " sind wiederhergestellt"))
                << info;
            EXPECT_EQ(before, rows());
            EXPECT_TRUE(RowsOf(c.get(), "select tabname from systables where tabname like '_vnt%'").empty());
        }
}

// Without a log the load reads its file twice: what it loads is what it
// checked, or nothing, and the table keeps its rows with the reason said. A pipe
// fed once is read once, into a work file of the program's own; a file changed
// after the check is refused; a cancel reaches a load that waits for a pipe.
TEST_F(IfxUnloadTest, ALoadWithoutLogLoadsTheRowsItCheckedOrNone)
{
    Ref<TVNTInformix> c = Connected("");
    ASSERT_FALSE(c->HasLog());
    Exec(c.get(), "create table l (id integer, v varchar(10))");
    const std::string checked = "1|a|\r\n2|b|\r\n3|c|\r\n";
    // The load on a thread of its own: a load that waits for good is let go by
    // one more writer that opens the pipe and closes it.
    auto loadWithin = [&](const std::string &fifo, const std::function<int()> &load) {
        auto done = std::make_shared<std::promise<int>>();
        std::future<int> f = done->get_future();
        std::thread([load, done] { done->set_value(load()); }).detach();
        if (f.wait_for(std::chrono::seconds(30)) == std::future_status::ready)
            return f.get();
        ADD_FAILURE() << "the load still waits for its source";
        ::close(::open(fifo.c_str(), O_WRONLY));
        f.wait();
        return -1;
    };
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replace" : "append");
        const std::vector<std::string> old{"999|old"};
        const std::vector<std::string> loaded =
            replace ? std::vector<std::string>{"1|a", "2|b", "3|c"}
                    : std::vector<std::string>{"1|a", "2|b", "3|c", "999|old"};
        auto reset = [&] {
            Exec(c.get(), "delete from l");
            Exec(c.get(), "insert into l values (999, 'old')");
        };
        {
            SCOPED_TRACE("a pipe fed once");
            reset();
            const std::string fifo = Path(replace ? "r.fifo" : "a.fifo");
            ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
            std::thread writer([&] {
                const int fd = ::open(fifo.c_str(), O_WRONLY);
                if (fd >= 0) {
                    EXPECT_EQ(static_cast<ssize_t>(checked.size()), ::write(fd, checked.data(), checked.size()));
                    ::close(fd);
                }
            });
            const int code = loadWithin(fifo, [&] {
                return c->LoadTable("l", fifo, 0, "", "|", 0, replace, false, {}, 0);
            });
            writer.join();
            EXPECT_EQ(0, code) << CmdInfo(c.get());
            EXPECT_EQ(loaded, FreshRows("select id, v from l order by id"));
        }
        {
            SCOPED_TRACE("a file changed between the passes");
            reset();
            const std::string file = Path("l.unl");
            writeFile(file, checked);
            TIfxLoadRequest request;
            request.table = "l";
            request.file = file;
            request.clearFirst = replace;
            request.checked = [&](std::int64_t records) {
                EXPECT_EQ(3, records);
                writeFile(file, "7|x|\r\n8|y|\r\n");
                return true;
            };
            TIfxTableStats stats;
            std::string message;
            EXPECT_EQ(38, c->LoadFromFile(request, stats, message)) << message;
            EXPECT_NE(std::string::npos, message.find("geändert")) << message;
            EXPECT_EQ(old, FreshRows("select id, v from l order by id"));
        }
        {
            SCOPED_TRACE("a pipe nobody writes, cancelled");
            reset();
            const std::string fifo = Path(replace ? "rc.fifo" : "ac.fifo");
            ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
            std::atomic<bool> stop{false};
            TIfxLoadRequest request;
            request.table = "l";
            request.file = fifo;
            request.clearFirst = replace;
            request.stop = &stop;
            std::thread canceller([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                stop = true;
            });
            TIfxTableStats stats;
            std::string message;
            EXPECT_EQ(-213, loadWithin(fifo, [&] { return c->LoadFromFile(request, stats, message); })) << message;
            canceller.join();
            EXPECT_EQ(old, FreshRows("select id, v from l order by id"));
        }
    }
}

// Without a log a load the table refuses midway says how many of the file's
// rows stay in the table, and only those: a clear-first load went into a copy
// that is dropped, so the table keeps its rows and none of the file's; a load
// that adds rows from the client keeps those before the refused one. Counted
// by the server: the rows whose keys the table did not hold before.
TEST_F(IfxUnloadTest, ARefusedLoadWithoutLogReportsTheRowsThatStayInTheTable)
{
    Ref<TVNTInformix> c = Connected("");
    ASSERT_FALSE(c->HasLog());
    Exec(c.get(), "create table r (id integer primary key, v varchar(10))");
    for (int i = 0; i < 30; ++i)
        Exec(c.get(), "insert into r values (" + std::to_string(100000 + i) + ", 'old')");
    // 1,000 rows whose row 500 repeats the key of row 1.
    std::string rows;
    for (int i = 1; i <= 1000; ++i)
        rows += std::to_string(i == 500 ? 1 : i) + "|new|\r\n";
    const std::string host = Root() + "/" + kIfxServer + "/host/";
    std::filesystem::create_directories(host);
    writeFile(host + "r.unl", rows);
    writeFile(Path("r.unl"), rows);
    const struct {
        bool server, clearFirst;
        int stay; // the file's rows the table holds afterwards
    } cases[] = {{false, true, 0}, {true, true, 0}, {false, false, 499}, {true, false, 0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.server ? "server" : "client") + (k.clearFirst ? ", clear first" : ", adding"));
        const int code = k.server ? c->LoadFromServer("r", "r.unl", "", "|", k.clearFirst)
                                  : c->LoadTable("r", Path("r.unl"), 0, "", "|", 0, k.clearFirst, false, {}, 0);
        const std::string info = CmdInfo(c.get());
        EXPECT_NE(0, code) << info;
        const std::string stay = RowsOf(c.get(), "select count(*) from r where id < 100000").at(0);
        EXPECT_EQ(std::to_string(k.stay), stay);
        EXPECT_EQ(std::vector<std::string>{"30"}, RowsOf(c.get(), "select count(*) from r where id >= 100000"));
        if (k.stay > 0) {
            EXPECT_NE(std::string::npos, info.find(stay + " Sätze wurden vor dem Fehler geladen und bleiben")) << info;
        } else {
            EXPECT_EQ(std::string::npos, info.find("geladen und bleiben")) << info;
        }
        if (k.clearFirst) {
            EXPECT_NE(std::string::npos,
                      info.find("Die Tabelle r behält ihre Zeilen wie vor dem Laden: keiner der Sätze der Datei "
                                "wurde geladen"))
                << info;
        }
        Exec(c.get(), "delete from r where id < 100000");
    }
}

TEST_F(IfxUnloadTest, HostileSideFileNamesAreRefused)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table h (id integer, b blob)");
    QTemporaryDir outside;
    writeFile(outside.filePath("secret").toStdString(), "secret bytes");
    writeFile(Path("blob1"), "0123456789");
    const std::string relative =
        QDir(m_dir.path()).relativeFilePath(outside.filePath("secret")).toStdString(); // ../vnt-xxx/secret
    for (const std::string &name : {relative, outside.filePath("secret").toStdString(), std::string("sub\\\\blob1"),
                                    std::string("..")}) {
        SCOPED_TRACE(name);
        writeFile(Path("h.unl"), "1|0,C," + name + "|\r\n");
        EXPECT_EQ(38, c->LoadTable("h", Path("h.unl"), 0, "", "|", 0, false, false, {}, 0));
        EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("Name der Beidatei abgelehnt")) << CmdInfo(c.get());
    }
    // Beyond the end of the side file.
    writeFile(Path("h.unl"), "1|5,6,blob1|\r\n");
    EXPECT_EQ(38, c->LoadTable("h", Path("h.unl"), 0, "", "|", 0, false, false, {}, 0));
    EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("endet vor dem Versatz")) << CmdInfo(c.get());
    EXPECT_TRUE(RowsOf(c.get(), "select * from h").empty());
    writeFile(Path("h.unl"), "1|2,3,blob1|\r\n");
    ASSERT_EQ(0, c->LoadTable("h", Path("h.unl"), 0, "", "|", 0, false, false, {}, 0)) << CmdInfo(c.get());
    EXPECT_EQ(std::vector<std::string>{"1|234"}, RowsOf(c.get(), "select * from h"));
}

TEST_F(IfxUnloadTest, LoadKeepsTriggersAndKeysOn)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table k (id integer, v varchar(10), unique (id))");
    Exec(c.get(), "create table audit (id integer)");
    Exec(c.get(), "create trigger k_ins insert on k referencing new as n for each row (insert into audit values (n.id))");
    // Every loaded row fires the INSERT trigger.
    writeFile(Path("k.unl"), "1|a|\r\n2|b|\r\n");
    ASSERT_EQ(0, c->LoadTable("k", Path("k.unl"), 0, "", "|", 0, false, false, {}, 0)) << CmdInfo(c.get());
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), RowsOf(c.get(), "select id from audit order by id"));
    // A duplicate key fails the load, which leaves the table as it was.
    writeFile(Path("k.unl"), "3|c|\r\n1|again|\r\n");
    EXPECT_NE(0, c->LoadTable("k", Path("k.unl"), 0, "", "|", 0, false, false, {}, 0));
    EXPECT_EQ((std::vector<std::string>{"1|a", "2|b"}), RowsOf(c.get(), "select id, v from k order by id"));
    EXPECT_EQ(2u, RowsOf(c.get(), "select id from audit").size());
    // Emptying first and loading again in one transaction: the keys hold.
    writeFile(Path("k.unl"), "1|new|\r\n");
    ASSERT_EQ(0, c->LoadTable("k", Path("k.unl"), 0, "", "|", 0, true, false, {}, 0)) << CmdInfo(c.get());
    EXPECT_EQ((std::vector<std::string>{"1|new"}), RowsOf(c.get(), "select id, v from k"));
}

TEST_F(IfxUnloadTest, CancelledUnloadAndLoad)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table big (id integer)");
    Exec(c.get(), "create table big2 (id integer)");
    for (int i = 0; i < 600; ++i)
        Exec(c.get(), "insert into big values (" + std::to_string(i) + ")");
    int calls = 0;
    const TVNTProgressEvent cancel = [&](bool &stop, std::intptr_t tag, int) {
        EXPECT_EQ(7, tag);
        ++calls;
        stop = true;
    };
    EXPECT_EQ(-213, c->UnloadTable("big", Path("big.unl"), "", "", "|", false, true, 0, 0, true, cancel, 7));
    EXPECT_EQ(1, calls);
    ASSERT_EQ(0, c->UnloadTable("big", Path("big.unl"), "", "", "|", false, true, 0, 0, true, {}, 0));

    TIfxLoadRequest request;
    request.table = "big2";
    request.file = Path("big.unl");
    request.progress = [](std::int64_t rows) { return rows < 500; };
    TIfxTableStats stats;
    std::string message;
    EXPECT_EQ(-213, c->LoadFromFile(request, stats, message));
    EXPECT_TRUE(RowsOf(c.get(), "select * from big2").empty()) << "a cancelled load leaves nothing";
    request.progress = {};
    ASSERT_EQ(0, c->LoadFromFile(request, stats, message)) << message;
    EXPECT_EQ(600, stats.rows);

    // Through the connection as "Abbrechen" reaches it: the load asks between
    // blocks of rows and once more at 100 %, before its rows are committed; a
    // cancel at either point leaves the table as it was.
    Exec(c.get(), "delete from big2");
    for (const int at : {0, 100}) {
        SCOPED_TRACE(at);
        std::vector<int> asked;
        const TVNTProgressEvent stopAt = [&](bool &stop, std::intptr_t, int percent) {
            asked.push_back(percent);
            stop = percent == at;
        };
        EXPECT_EQ(-213, c->LoadTable("big2", Path("big.unl"), 0, "", "|", 0, false, false, stopAt, 0));
        EXPECT_EQ("0", RowsOf(c.get(), "select count(*) from big2").at(0));
        ASSERT_FALSE(asked.empty());
        EXPECT_EQ(at, asked.back());
    }
    std::vector<int> asked;
    ASSERT_EQ(0, c->LoadTable("big2", Path("big.unl"), 0, "", "|", 0, false, false,
                              [&](bool &, std::intptr_t, int percent) { asked.push_back(percent); }, 0));
    EXPECT_EQ((std::vector<int>{0, 0, 100}), asked);
    EXPECT_EQ("600", RowsOf(c.get(), "select count(*) from big2").at(0));
}

// A write that meets the process's file-size limit (ulimit -f) fails the unload,
// its message naming the file and the cause, and leaves no file behind.
TEST_F(IfxUnloadTest, AWriteBeyondTheFileSizeLimitFailsNamingTheFileAndTheCause)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table wide (id integer, t varchar(200))");
    for (int i = 0; i < 500; ++i)
        Exec(c.get(), "insert into wide values (" + std::to_string(i) + ", '" + std::string(180, 'w') + "')");
    Exec(c.get(), "create table lob (id integer, b blob)");
    Exec(c.get(), "insert into lob (id) values (1)");
    ASSERT_EQ(0, c->WriteSmartBlob("lob", "b", "id = 1", std::string(200 * 1024, 'b'), false, 170)) << ErrorText(c.get());
    const std::string cause = std::strerror(EFBIG);
    const struct {
        const char *table;
        std::string named; // the start of the named file
    } cases[] = {
        {"wide", Path("wide.unl")},
        {"lob", Path("blob")}, // the side file of the large object
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.table);
        const std::string file = Path(std::string(k.table) + ".unl");
        int rc = 0;
        {
            test::TFileSizeLimit limit(64 * 1024);
            rc = c->UnloadTable(k.table, file, "", "", "|", false, true, 0, 0, true, {}, 0);
        }
        EXPECT_NE(rc, 0);
        const std::string error = ErrorText(c.get());
        EXPECT_NE(error.find(k.named), std::string::npos) << error;
        EXPECT_NE(error.find(": " + cause), std::string::npos) << error;
        EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
        // The connection goes on.
        EXPECT_EQ("500", RowsOf(c.get(), "select count(*) from wide").at(0));
    }
}

TEST_F(IfxUnloadTest, ServerSideThroughTemporaryProcedures)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table s (id integer, v varchar(20))");
    Exec(c.get(), "create table s2 (id integer, v varchar(20))");
    for (int i = 1; i <= 6; ++i)
        Exec(c.get(), "insert into s values (" + std::to_string(i) + ", 'a|b " + std::to_string(i) + "')");
    StmtLog log;
    log.Attach(c.get());

    ASSERT_EQ(0, c->UnloadToServer("s", "s.unl", "id > 2", "|", true, 0, 0)) << CmdInfo(c.get());
    EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("Unload done"));
    EXPECT_FALSE(ProcedureLeft(c.get(), "_unload"));
    ASSERT_EQ(0, c->LoadFromServer("s2", "s.unl", "id, v", "|", true)) << CmdInfo(c.get());
    EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("Load done"));
    EXPECT_FALSE(ProcedureLeft(c.get(), "_load"));
    EXPECT_EQ(RowsOf(c.get(), "select * from s where id > 2 order by id"),
              RowsOf(c.get(), "select * from s2 order by id"));
    // Rows by rowid; first equal to last means all rows.
    ASSERT_EQ(0, c->UnloadToServer("s", "s.unl", "", "|", false, 2, 3));
    ASSERT_EQ(0, c->LoadFromServer("s2", "s.unl", "", "|", true));
    EXPECT_EQ(2u, RowsOf(c.get(), "select * from s2").size());
    ASSERT_EQ(0, c->UnloadToServer("s", "s.unl", "", "|", false, 5, 5));
    ASSERT_EQ(0, c->LoadFromServer("s2", "s.unl", "", "|", true));
    EXPECT_EQ(6u, RowsOf(c.get(), "select * from s2").size());
    // A load that cannot run leaves the table it was to empty as it was, and no
    // scratch table behind.
    EXPECT_NE(0, c->LoadFromServer("s2", "missing.unl", "", "|", true));
    EXPECT_EQ(6u, RowsOf(c.get(), "select * from s2").size());
    EXPECT_TRUE(RowsOf(c.get(), "select tabname from systables where tabname like '_vntload%'").empty());
    EXPECT_FALSE(ProcedureLeft(c.get(), "_load"));
    // A command longer than the procedure's variable is refused and says why.
    const std::string longName = std::string(230, 'f') + ".unl";
    EXPECT_EQ(27, c->UnloadToServer("s", longName, "", "|", true, 0, 0));
    EXPECT_NE(std::string::npos, CmdInfo(c.get()).find("höchstens 255")) << CmdInfo(c.get());
    EXPECT_EQ(27, c->LoadFromServer("s2", longName, "", "|", true));
    EXPECT_EQ(6u, RowsOf(c.get(), "select * from s2").size());
    bool created = false, dropped = false;
    for (const auto &e : log.Take()) {
        created |= e.text.find("create procedure _unload") == 0;
        dropped |= e.text.find("drop procedure _load") == 0;
    }
    EXPECT_TRUE(created && dropped);

    // Deleting the file on the host; a second delete fails and says so.
    ASSERT_EQ(0, c->DelServerFile("s.unl")) << CmdInfo(c.get());
    EXPECT_NE(0, c->DelServerFile("s.unl"));
    EXPECT_FALSE(ProcedureLeft(c.get(), "_delfile"));
    // A failing server unload reports the server's code (table missing).
    EXPECT_NE(0, c->UnloadToServer("nosuch", "n.unl", "", "|", true, 0, 0));
    EXPECT_FALSE(ProcedureLeft(c.get(), "_unload"));

    // Nothing that could leave its quotes reaches the command line.
    const struct {
        const char *table, *file, *where, *separator;
    } hostile[] = {
        {"s", "x.unl' ; rm -rf / ; echo '", "", "|"},
        {"s", "x\".unl", "", "|"},
        {"s", "x.unl", "v = 'a' ' ; rm x", "|"},
        {"s\"x", "x.unl", "", "|"},
        {"'jo' ; rm x ; 'e'.s", "x.unl", "", "|"},
        {"'jo\" ; rm x ; \"e'.s", "x.unl", "", "|"},
        {"\"jo'e\".s", "x.unl", "", "|"},
        {"'joe'.s' ; rm x", "x.unl", "", "|"},
        {"s", "x.unl", "", "'"},
        {"s", "x.unl", "id = 1\n", "|"},
    };
    for (const auto &h : hostile) {
        SCOPED_TRACE(std::string(h.table) + " " + h.file + " " + h.where);
        EXPECT_EQ(27, c->UnloadToServer(h.table, h.file, h.where, h.separator, true, 0, 0));
        if (!*h.where) {
            EXPECT_EQ(27, c->LoadFromServer(h.table, h.file, "", h.separator, false));
        }
    }
    EXPECT_EQ(27, c->LoadFromServer("s", "x.unl", "id); drop table s; --", "|", false));
    EXPECT_EQ(27, c->DelServerFile("x'; rm -rf /"));
    EXPECT_EQ(2u, RowsOf(c.get(), "select tabname from systables where tabname in ('s','s2')").size());
}

// ---------------------------------------------------------------------------
// Loads killed part-way

// The child of the kill tests: loads a file into a table (VNT_KILL_SERVER: from
// the server host; VNT_KILL_CLEAR: emptying the table first) and, once it has
// sent the statement that begins with VNT_KILL_AFTER, makes VNT_KILL_READY and
// waits there to be killed.
TEST_F(IfxUnloadTest, DISABLED_ChildLoadsAndWaits)
{
    auto env = [](const char *name) {
        const char *v = std::getenv(name);
        return std::string(v ? v : "");
    };
    const std::string after = env("VNT_KILL_AFTER"), ready = env("VNT_KILL_READY"), table = env("VNT_KILL_TABLE");
    Ref<TVNTInformix> c = NewConnection();
    ASSERT_EQ(0, c->connect(env("VNT_KILL_DB"), 0));
    c->SetOnStmt([&](IVNTConnection *, int, int, const std::string &text) {
        if (text.rfind(after, 0) != 0)
            return;
        std::ofstream(ready) << text;
        std::this_thread::sleep_for(std::chrono::minutes(2));
    });
    const bool clear = env("VNT_KILL_CLEAR") == "1";
    if (env("VNT_KILL_SERVER") == "1")
        c->LoadFromServer(table, env("VNT_KILL_FILE"), "", "|", clear);
    else
        c->LoadTable(table, env("VNT_KILL_FILE"), 0, "", "|", 0, clear, false, {}, 0);
}

class IfxLoadKillTest : public IfxUnloadTest {
protected:
    // Runs the child above on `table` of the test's database and kills it once it
    // has sent the statement beginning with `after`.
    void KillLoad(bool server, bool clear, const std::string &table, const std::string &file, const std::string &after)
    {
        const std::string ready = Root() + "/" + Unique("ready");
        ASSERT_TRUE(KillChildWhenReady("IfxUnloadTest.DISABLED_ChildLoadsAndWaits",
                                       {"VNT_KILL_DB=" + m_db, "VNT_KILL_TABLE=" + table, "VNT_KILL_FILE=" + file,
                                        "VNT_KILL_SERVER=" + std::string(server ? "1" : "0"),
                                        "VNT_KILL_CLEAR=" + std::string(clear ? "1" : "0"),
                                        "VNT_KILL_AFTER=" + after, "VNT_KILL_READY=" + ready},
                                       ready))
            << "the load never sent " << after;
    }
    // The messages a new connection's connect gives.
    std::vector<std::string> ConnectMessages()
    {
        Ref<TVNTInformix> d = NewConnection();
        std::vector<std::string> said;
        d->SetOnMsg([&](IVNTConnection *, const std::string &text) { said.push_back(text); });
        EXPECT_EQ(0, d->connect(m_db, 0));
        d->Disconnect();
        return said;
    }
};

// Without a log a clear-first load keeps the table's rows aside before it empties
// the table. Killed right after the delete, from the client and from the server
// host: the next connect names the copy of the rows (and the copy being loaded),
// and a retry whose file the table refuses neither drops nor overwrites the
// kept rows.
TEST_F(IfxLoadKillTest, AKilledClearFirstLoadKeepsTheOldRowsNamedAndUntouched)
{
    Ref<TVNTInformix> c = Connected("");
    ASSERT_FALSE(c->HasLog());
    const std::string host = Root() + "/" + kIfxServer + "/host/";
    std::filesystem::create_directories(host);
    Exec(c.get(), "create table np (id integer primary key)");
    Exec(c.get(), "insert into np values (1)");
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "server host" : "client");
        const std::string table = server ? "ns" : "nc";
        Exec(c.get(), "create table " + table + " (id integer primary key, p integer references np (id))");
        for (int i = 1; i <= 3; ++i)
            Exec(c.get(), "insert into " + table + " values (" + std::to_string(i) + ", 1)");
        const std::string id = RowsOf(c.get(), "select tabid from systables where tabname = '" + table + "'").at(0);
        const std::string keep = "_vntkeep" + id, scratch = "_vntload" + id;
        const std::string file = table + ".unl";
        writeFile(server ? host + file : Path(file), "7|1|\r\n8|1|\r\n");
        ASSERT_NO_FATAL_FAILURE(KillLoad(server, true, table, server ? file : Path(file), "delete from " + table));
        ASSERT_TRUE(RowsOf(c.get(), "select * from " + table).empty()) << "killed after the table was emptied";
        const std::vector<std::string> old{"1|1", "2|1", "3|1"};
        ASSERT_EQ(old, RowsOf(c.get(), "select * from " + keep + " order by id"));

        const std::vector<std::string> said = ConnectMessages();
        auto named = [&](const std::string &copy) {
            for (const std::string &text : said)
                if (text.find(copy) != std::string::npos && text.find(table) != std::string::npos)
                    return true;
            return false;
        };
        EXPECT_TRUE(named(keep)) << ::testing::PrintToString(said);
        EXPECT_TRUE(named(scratch)) << ::testing::PrintToString(said);

        // A retry whose row lacks its parent: refused, the kept rows stay.
        writeFile(server ? host + file : Path(file), "4|1|\r\n5|9|\r\n");
        EXPECT_NE(0, server ? c->LoadFromServer(table, file, "", "|", true)
                            : c->LoadTable(table, Path(file), 0, "", "|", 0, true, false, {}, 0));
        EXPECT_NE(std::string::npos, CmdInfo(c.get()).find(keep)) << CmdInfo(c.get());
        EXPECT_EQ(old, RowsOf(c.get(), "select * from " + keep + " order by id"));
        EXPECT_TRUE(RowsOf(c.get(), "select * from " + table).empty());
        // Once the rows are back and the copy gone, loads work again.
        Exec(c.get(), "insert into " + table + " select * from " + keep);
        Exec(c.get(), "drop table " + keep);
        writeFile(server ? host + file : Path(file), "7|1|\r\n");
        ASSERT_EQ(0, server ? c->LoadFromServer(table, file, "", "|", true)
                            : c->LoadTable(table, Path(file), 0, "", "|", 0, true, false, {}, 0))
            << CmdInfo(c.get());
        EXPECT_EQ(std::vector<std::string>{"7|1"}, RowsOf(c.get(), "select * from " + table));
    }
}

// A server-host load killed once its temporary routine exists leaves that
// routine; the next connect names it, the next server-host load is not blocked
// by it and drops only its own.
TEST_F(IfxLoadKillTest, AKilledServerHostLoadDoesNotBlockTheNext)
{
    Ref<TVNTInformix> c = Connected();
    const std::string host = Root() + "/" + kIfxServer + "/host/";
    std::filesystem::create_directories(host);
    Exec(c.get(), "create table h (id integer)");
    writeFile(host + "h.unl", "1|\r\n2|\r\n");
    ASSERT_NO_FATAL_FAILURE(KillLoad(true, false, "h", "h.unl", "create procedure _load"));
    const std::string routines = "select procname from sysprocedures where procname matches '_load*'";
    const std::vector<std::string> left = RowsOf(c.get(), routines);
    ASSERT_EQ(1u, left.size()) << "the killed load's routine is left";
    auto named = [&] {
        for (const std::string &text : ConnectMessages())
            if (text.find("DROP PROCEDURE " + left[0]) != std::string::npos && text.find(m_db) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(named());
    ASSERT_EQ(0, c->LoadFromServer("h", "h.unl", "", "|", false)) << CmdInfo(c.get());
    EXPECT_EQ((std::vector<std::string>{"1", "2"}), RowsOf(c.get(), "select id from h order by id"));
    EXPECT_EQ(left, RowsOf(c.get(), routines)) << "the load dropped its own routine, not the other";
    Exec(c.get(), "drop procedure " + left[0]);
    EXPECT_FALSE(named());
}

namespace ifx_unload_test {

// The names in the test's folder: what a failed unload left beside its target.
std::vector<std::string> namesIn(const QTemporaryDir &dir)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(dir.path().toStdString()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Ends the session of `c` from a second connection, as an administrator's kill does.
void killSessionOf(TVNTInformix *c, IVNTConnection *admin)
{
    std::string id;
    c->GetSessionID(id);
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(0, admin->KillSession(id, false)) << CmdInfo(admin);
}

// A failure: the code wanted (0: any), and a message that tells `told`.
void expectFailure(int want, int code, const std::string &message, const std::string &told)
{
    if (want != 0)
        EXPECT_EQ(want, code) << message;
    else
        EXPECT_NE(0, code) << message;
    EXPECT_NE(std::string::npos, message.find(told)) << message;
}

} // namespace ifx_unload_test

// An unload that fails in any of its steps returns the failure, says what went
// wrong and leaves the target as it was, with nothing of its own beside it.
TEST_F(IfxUnloadTest, AFailedUnloadKeepsTheTargetAndSaysWhy)
{
    // The session's killer works in a database of its own, out of the way of the locks.
    Ref<TVNTInformix> admin = Connected();
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table f (id integer)");
    for (int i = 0; i < 600; ++i)
        Exec(c.get(), "insert into f values (" + std::to_string(i) + ")");
    const std::atomic<bool> stopped{true};
    const std::string target = Path("f.unl"), old = "1|\r\n";
    const struct {
        const char *what;
        std::function<void(TIfxUnloadRequest &)> change;
        int code; // 0: any failure
        std::string told;
    } cases[] = {
        {"a delimiter that cannot part values", [](TIfxUnloadRequest &r) { r.delimiter = 'a'; }, ifxio::BadName,
         "Das Trennzeichen kann Werte nicht trennen: a"},
        {"a file not to be replaced", [](TIfxUnloadRequest &r) { r.overwrite = false; }, ifxio::FileCreate, target},
        {"a query the server refuses", [](TIfxUnloadRequest &r) { r.source = "select nosuch from f"; }, 0, "nosuch"},
        {"stopped before the first row", [&](TIfxUnloadRequest &r) { r.stop = &stopped; }, ifxio::Cancelled,
         "Entladen nach 0 Zeilen abgebrochen"},
        {"cancelled after a block", [](TIfxUnloadRequest &r) { r.progress = [](std::int64_t) { return false; }; },
         ifxio::Cancelled, "Entladen nach 250 Zeilen abgebrochen"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        writeFile(target, old);
        TIfxUnloadRequest request;
        request.source = "f";
        request.file = target;
        k.change(request);
        TIfxTableStats stats;
        std::string message;
        expectFailure(k.code, c->UnloadToFile(request, stats, message), message, k.told);
        EXPECT_EQ(old, readFile(target));
        EXPECT_EQ(std::vector<std::string>{"f.unl"}, namesIn(m_dir));
    }
    // The session ended under a running unload: it fails, and the old file stays.
    TIfxUnloadRequest request;
    request.source = "f";
    request.file = target;
    request.progress = [&](std::int64_t) {
        killSessionOf(c.get(), admin.get());
        return true;
    };
    TIfxTableStats stats;
    std::string message;
    EXPECT_NE(0, c->UnloadToFile(request, stats, message)) << message;
    EXPECT_LT(stats.rows, 600);
    EXPECT_EQ(old, readFile(target));
    EXPECT_EQ(std::vector<std::string>{"f.unl"}, namesIn(m_dir));
}

// A load that fails in any of its steps returns the failure, names the line
// where the file gave one, and leaves the table as it was, as a fresh session
// reads it.
TEST_F(IfxUnloadTest, AFailedLoadNamesItsLineAndLeavesTheTable)
{
    // The session's killer works in a database of its own, out of the way of the load's locks.
    Ref<TVNTInformix> admin = Connected();
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table l (id integer primary key, v varchar(10), check (id < 1000))");
    Exec(c.get(), "insert into l values (999, 'old')");
    std::string rows;
    for (int i = 1; i <= 600; ++i)
        rows += std::to_string(i) + "|v|\r\n";
    const std::atomic<bool> stopped{true};
    const struct {
        const char *what;
        std::string bytes;
        std::function<void(TIfxLoadRequest &)> change;
        int code; // 0: any failure
        std::string told;
    } cases[] = {
        {"a table of other columns than the file's", rows, [](TIfxLoadRequest &r) { r.expectColumns = 3; },
         ifxio::BadFile, "Die Tabelle l hat 2 Spalten, die Datei 3"},
        {"fewer rows than the backup recorded", rows, [](TIfxLoadRequest &r) { r.expectRows = 601; }, ifxio::BadFile,
         "enthält 600 Sätze, die Sicherung verzeichnet 601"},
        {"a malformed line among those skipped", "1|a\r\n" + rows, [](TIfxLoadRequest &r) { r.skipLines = 1; },
         ifxio::BadFile, "Zeile 1: der Satz endet ohne das Trennzeichen"},
        {"a row the table's check refuses", rows.substr(0, rows.find("\n10|") + 1) + "1001|x|\r\n", {}, 0, "Zeile 10:"},
        {"a value that is no number, after 300 good rows", rows.substr(0, rows.find("301|")) + "3x|v|\r\n", {},
         ifxio::BadFile, "Zeile 301: Spalte id: keine ganze Zahl: 3x"},
        {"stopped", rows, [&](TIfxLoadRequest &r) { r.stop = &stopped; }, ifxio::Cancelled, "Laden abgebrochen"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        writeFile(Path("l.unl"), k.bytes);
        TIfxLoadRequest request;
        request.table = "l";
        request.file = Path("l.unl");
        if (k.change)
            k.change(request);
        TIfxTableStats stats;
        std::string message;
        expectFailure(k.code, c->LoadFromFile(request, stats, message), message, k.told);
        EXPECT_EQ(0, stats.rows) << "rolled back";
        EXPECT_EQ(std::vector<std::string>{"999|old"}, FreshRows("select * from l"));
    }
    // The session ended under a running load: it fails naming the line the
    // server no longer took, and none of the file's rows stay.
    writeFile(Path("l.unl"), rows);
    TIfxLoadRequest request;
    request.table = "l";
    request.file = Path("l.unl");
    request.progress = [&](std::int64_t) {
        killSessionOf(c.get(), admin.get());
        return true;
    };
    TIfxTableStats stats;
    std::string message;
    EXPECT_NE(0, c->LoadFromFile(request, stats, message)) << message;
    EXPECT_NE(std::string::npos, message.find("Zeile 251: ")) << message;
    EXPECT_EQ(std::vector<std::string>{"999|old"}, FreshRows("select * from l"));
}
