// Rows and values of the Informix engine: every column type rendered as text
// through FieldValue, NULL, fetch directions on a scroll cursor, result tables,
// and smart large objects written to side files.
#include "core/VNTFileTools.h"
#include "core/VNTTools.h"
#include "ifx_engine_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <filesystem>

using namespace vnt;
using namespace vnt::test;

namespace ifx_fetch_test {

// The default QLocale belongs to the whole process, so the former one is kept in m_locale for the
// length of a test and put back for the tests that follow.
class IfxFetchTest : public IfxEngineTest {
protected:
    void SetUp() override
    {
        IfxEngineTest::SetUp();
        // Dates and floating numbers follow the locale: pinned to German here.
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override
    {
        QLocale::setDefault(m_locale);
        IfxEngineTest::TearDown();
    }
    QLocale m_locale;
};

} // namespace ifx_fetch_test
using namespace ::ifx_fetch_test;

// Makes one column per entry of cases, c0 to c19, behind an id column. Row 1 gets the literals,
// row 2 only its id, so that its other columns are NULL. Both rows are read value by value first
// and then again through FetchRows, which must give the same texts.
TEST_F(IfxFetchTest, EveryTypeAndNullThroughFieldValue)
{
    Ref<TVNTInformix> c = Connected();
    const struct {
        const char *type;
        const char *literal;
        const char *text;
        int typeCode;
    } cases[] = {
        {"char(10)", "'ab'", "ab", 0},
        {"varchar(20)", "'x y '", "x y ", 13},
        {"nchar(5)", "'n'", "n", 15},
        {"smallint", "-5", "-5", 1},
        {"integer", "123456", "123456", 2},
        {"float", "1.5", "1,5", 3},
        {"smallfloat", "2.25", "2,25", 4},
        {"decimal(10,2)", "1234.5", "1234,50", 5},
        {"decimal(8,3)", "0.005", "0,005", 5},
        {"decimal(10,2)", "-7", "-7,00", 5},
        {"decimal(5,0)", "42", "42", 5},
        {"decimal(16)", "123.456", "123,456", 5},
        {"money(10,2)", "12", "12,00", 8},
        {"date", "'24.12.2023'", "24.12.2023", 7},
        {"datetime year to second", "'2023-12-24 18:30:05'", "2023-12-24 18:30:05", 10},
        {"datetime year to day", "'2023-12-24'", "2023-12-24", 10},
        {"int8", "-9000000000", "-9000000000", 17},
        {"boolean", "'t'", "1", 165},
        {"lvarchar(100)", "'long text'", "long text", 161},
        {"text", "'some text'", "some text", 12},
    };
    std::string columns, values;
    int n = 0;
    for (const auto &k : cases) {
        columns += std::string(n ? ", " : "") + "c" + std::to_string(n) + " " + k.type;
        values += std::string(n ? ", " : "") + k.literal;
        ++n;
    }
    Exec(c.get(), "create table types (id integer, " + columns + ")");
    Exec(c.get(), "insert into types (id) values (2)");
    // TEXT takes no literal in an INSERT: written through the large-object path.
    std::string plain = values.substr(0, values.rfind(','));
    std::string plainColumns;
    // Stops one short of n to leave out the TEXT column: c0 to c18.
    for (int i = 0; i + 1 < n; ++i)
        plainColumns += std::string(i ? ", " : "") + "c" + std::to_string(i);
    Exec(c.get(), "insert into types (id, " + plainColumns + ") values (1, " + plain + ")");
    // Fills c19 of row 1, the column left out of the INSERT; 12 is the type code that cases lists
    // for TEXT.
    ASSERT_EQ(0, c->WriteBlob("types", "c" + std::to_string(n - 1), "id = 1", "some text", false, 12)) << ErrorText(c.get());

    ASSERT_EQ(0, c->Select("select * from types order by id")) << ErrorText(c.get());
    int count = 0;
    ASSERT_EQ(0, c->FieldCount(count));
    ASSERT_EQ(n + 1, count);
    ASSERT_EQ(0, c->FetchNext());
    for (int i = 0; i < n; ++i) {
        std::string value, name;
        bool isNull = true;
        int type = -1;
        // FieldValue counts columns from 1, FieldType and FieldName count from 0. With id in
        // front, c0 is therefore column 2 for the first and column 1 for the other two.
        EXPECT_EQ(0, c->FieldValue(i + 2, value, isNull, nullptr));
        EXPECT_FALSE(isNull) << cases[i].type;
        EXPECT_EQ(cases[i].text, value) << cases[i].type;
        EXPECT_EQ(0, c->FieldType(i + 1, type));
        EXPECT_EQ(cases[i].typeCode, type) << cases[i].type;
        EXPECT_EQ(0, c->FieldName(i + 1, name));
        EXPECT_EQ("c" + std::to_string(i), name);
    }
    // Blanks of a CHAR are kept on request.
    std::string kept;
    bool keptNull = false;
    // Column 2 is c0, a char(10): "ab" comes back with its eight blanks, where FieldValue above
    // gave "ab". The cursor must still be on row 1 here.
    EXPECT_EQ(0, c->FieldValueI(2, kept, true, nullptr, keptNull));
    EXPECT_EQ("ab        ", kept);
    // The second row: every column NULL.
    ASSERT_EQ(0, c->FetchNext());
    for (int i = 0; i < n; ++i) {
        // Both start out opposite to what is expected, so the checks pass only if the call really
        // sets them.
        std::string value = "x";
        bool isNull = false;
        EXPECT_EQ(0, c->FieldValue(i + 2, value, isNull, nullptr));
        EXPECT_TRUE(isNull) << cases[i].type;
        EXPECT_EQ("", value) << cases[i].type;
    }
    EXPECT_EQ(1, c->FetchNext());
    EXPECT_TRUE(c->Eof());
    // The same rows a batch at a time: the texts FieldValue gives, and the end as
    // the cursor's fetch answers it.
    ASSERT_EQ(0, c->Select("select * from types order by id")) << ErrorText(c.get());
    int row = 0, taken = 0;
    // The table's two rows are fewer than the 10 passed in, so the call runs into the end: it
    // returns 1, as FetchNext does there, and reports two rows taken.
    const int end = c->FetchRows(
        count, 10,
        [&](const std::string_view *values, const std::uint8_t *nulls, bool failed) {
            EXPECT_FALSE(failed);
            for (int i = 0; i < n; ++i) {
                // The arrays count from 0 with id at 0, so case i is at i + 1. Only the second
                // row, row == 1, may carry null marks, and its texts are empty.
                EXPECT_EQ(row == 1, nulls[i + 1] != 0) << cases[i].type;
                EXPECT_EQ(row == 0 ? cases[i].text : std::string(), std::string(values[i + 1])) << cases[i].type;
            }
            ++row;
            return true;
        },
        taken);
    EXPECT_EQ(1, end);
    EXPECT_EQ(2, taken);
    EXPECT_TRUE(c->Eof());
    // Column numbers outside the row.
    std::string v, name;
    bool isNull = false;
    // Valid columns run from 1 to count for FieldValue and from 0 to count - 1 for FieldName. With
    // 21 columns, 0 and 22 are just outside for the first, 21 for the second.
    EXPECT_EQ(1, c->FieldValue(0, v, isNull, nullptr));
    EXPECT_EQ(1, c->FieldValue(count + 1, v, isNull, nullptr));
    EXPECT_EQ(1, c->FieldName(count, name));
    c->Close();
    EXPECT_EQ(1, c->FieldValue(1, v, isNull, nullptr)) << "no result set after closing";
}

// Walks one cursor over the rows 1 to 5. Each step starts where the one before left off, so the
// entries of steps can't be reordered or removed without changing the results expected after them.
TEST_F(IfxFetchTest, FetchDirectionsOnAScrollCursor)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table nums (n integer)");
    for (int i = 1; i <= 5; ++i)
        Exec(c.get(), "insert into nums values (" + std::to_string(i) + ")");
    ASSERT_EQ(0, c->Select("select n from nums order by n"));
    auto current = [&] {
        std::string v;
        bool isNull = false;
        c->FieldValue(1, v, isNull, nullptr);
        return v;
    };
    // Moves that leave the rows return 1 and have no row text. From 4, a relative -2 lands on 2
    // and FETCH_CURRENT stays there; a relative 10 would then be row 12 of five, which sets Eof.
    // Going back from the first row also returns 1, but without Eof.
    const struct {
        int direction, value, result;
        const char *row;
        bool bof, eof;
    } steps[] = {
        {FETCH_NEXT, 0, 0, "1", false, false},     {FETCH_LAST, 0, 0, "5", false, false},
        {FETCH_PRIOR, 0, 0, "4", false, false},    {FETCH_FIRST, 0, 0, "1", false, false},
        {FETCH_PRIOR, 0, 1, nullptr, true, false}, {FETCH_ABSOLUTE, 3, 0, "3", false, false},
        {FETCH_RELATIVE, 1, 0, "4", false, false}, {FETCH_RELATIVE, -2, 0, "2", false, false},
        {FETCH_CURRENT, 0, 0, "2", false, false},  {FETCH_RELATIVE, 10, 1, nullptr, false, true},
        {FETCH_ABSOLUTE, 9, 1, nullptr, false, true},
    };
    for (const auto &s : steps) {
        const int code = c->FetchNextI(s.direction, s.value);
        EXPECT_EQ(s.result, code) << s.direction << " " << s.value << ": " << ErrorText(c.get());
        // After a move that found no row there is nothing to compare.
        if (s.row) {
            EXPECT_EQ(s.row, current()) << s.direction << " " << s.value;
        }
        EXPECT_EQ(s.eof, c->Eof()) << s.direction << " " << s.value;
    }
    c->Close();
}

TEST_F(IfxFetchTest, ResultTablesAndDescriptions)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table r (a integer, b varchar(10))");
    Exec(c.get(), "insert into r values (1, 'x')");
    Exec(c.get(), "insert into r values (2, NULL)");
    TData rows;
    std::string message;
    ASSERT_EQ(0, c->SendCmdResult("select a, b from r order by a", rows, message, false));
    // The column names take rows[0], so two records make three rows. NULL arrives in such a table
    // as empty text, not as the "<null>" that RowsOf writes.
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ((TDataRow{"a", "b"}), rows[0]);
    EXPECT_EQ((TDataRow{"2", ""}), rows[2]);

    ASSERT_EQ(0, c->Select("select a, b from r where a > 5"));
    TData none;
    TStringList desc;
    // A query without records returns 1, yet the table still gets its row of column names, and the
    // description lists the fields under a heading.
    EXPECT_EQ(1, c->GetResults(true, none, &desc, message, false));
    ASSERT_EQ(1u, none.size());
    EXPECT_EQ("###### FIELDS: ######", desc[0]);
    EXPECT_EQ("a INTEGER", desc[1]);
    c->Close();

    std::int64_t count = 0;
    EXPECT_EQ(0, c->CountTableRecords("r", count));
    EXPECT_EQ(2, count);
    // Select also takes a statement that returns no rows; the number of changed records is then
    // read with GetRowsAffected.
    EXPECT_EQ(0, c->Select("update r set a = a + 10"));
    EXPECT_EQ(2, c->GetRowsAffected());
    std::string info;
    c->GetSQLInfo(info);
    // Position 0 means that the text begins with these words; more may follow.
    EXPECT_EQ(0u, info.find("2 rows affected"));
    c->Close();
    EXPECT_EQ(1, c->NextResults());
}

// Reads large objects as text first, then into files. The later parts build on the names generated
// by the earlier ones, so the order of the blocks matters.
TEST_F(IfxFetchTest, SmartLargeObjectsGoToSideFilesWithDistinctNames)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table lobs (id integer, b blob, c clob)");
    Exec(c.get(), "insert into lobs (id) values (1)");
    Exec(c.get(), "insert into lobs (id) values (2)");
    // The length is given because the value contains a zero byte; built from the bare literal, the
    // string would end after two bytes.
    ASSERT_EQ(0, c->WriteSmartBlob("lobs", "b", "id = 1", std::string("\x01\x02\x00\x03", 4), false, 170))
        << ErrorText(c.get());
    ASSERT_EQ(0, c->WriteSmartBlob("lobs", "b", "id = 2", "second", false, 170)) << ErrorText(c.get());
    ASSERT_EQ(0, c->WriteSmartBlob("lobs", "c", "id = 1", "clob text", false, 171)) << ErrorText(c.get());

    // Without a stream the value comes as text.
    ASSERT_EQ(0, c->Select("select b, c from lobs order by id"));
    ASSERT_EQ(0, c->FetchNext());
    std::string value;
    bool isNull = false;
    EXPECT_EQ(0, c->FieldValue(1, value, isNull, nullptr));
    EXPECT_EQ(std::string("\x01\x02\x00\x03", 4), value);
    EXPECT_EQ(0, c->FieldValue(2, value, isNull, nullptr));
    EXPECT_EQ("clob text", value);
    c->Close();

    // Into side files: the first value names the file, later ones append to it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    c->SetSideFileFolder(folder.path().toStdString());
    ASSERT_EQ(0, c->Select("select b from lobs order by id"));
    ASSERT_EQ(0, c->FetchNext());
    std::string stream;
    std::string first;
    // Passing a string for the stream asks for a side file: the value becomes the bare file name
    // and the string receives the full path.
    ASSERT_EQ(0, c->FieldValue(1, first, isNull, &stream));
    EXPECT_EQ(0u, first.rfind("blob", 0));
    EXPECT_EQ(stream, (QDir(folder.path()).filePath(QString::fromStdString(first))).toStdString());
    ASSERT_EQ(0, c->FetchNext());
    std::string later;
    // The stream still holds the path from the first row, so this value is appended to that file
    // and its own text comes back empty.
    ASSERT_EQ(0, c->FieldValue(1, later, isNull, &stream));
    EXPECT_EQ("", later);
    c->Close();
    QFile f(QString::fromStdString(stream));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Four bytes of the first row and the six of "second" make 10. The escape \x03 ends before the
    // s, which is no hex digit.
    EXPECT_EQ(QByteArray("\x01\x02\x00\x03second", 10), f.readAll());

    // The same object again into the folder: the generated name is taken, the next one is used.
    ASSERT_EQ(0, c->Select("select b from lobs order by id"));
    ASSERT_EQ(0, c->FetchNext());
    std::string again, second;
    // An empty stream starts a new file instead of appending to the one before.
    ASSERT_EQ(0, c->FieldValue(1, second, isNull, &again));
    EXPECT_NE(first, second);
    c->Close();

    // Side files are the owner's alone, and a name someone else put in the folder
    // (a link to elsewhere, even one that leads nowhere yet) is never written through.
    EXPECT_EQ(std::filesystem::status(stream).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    QTemporaryDir elsewhere;
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    // A generated name is "blob" and a hexadecimal number. Parsing what follows the four letters
    // and adding one gives the name expected next: after "blobA" that is "blobB".
    const unsigned long long number = std::stoull(second.substr(4), nullptr, 16);
    char next[32];
    std::snprintf(next, sizeof next, "blob%llX", number + 1);
    // The link occupies that name and points to a file that doesn't exist, so opening it for
    // creation through the link would make the victim appear.
    ASSERT_TRUE(QFile::link(victim, QDir(folder.path()).filePath(QString::fromLatin1(next))));
    ASSERT_EQ(0, c->Select("select b from lobs order by id"));
    ASSERT_EQ(0, c->FetchNext());
    std::string third, thirdStream;
    ASSERT_EQ(0, c->FieldValue(1, third, isNull, &thirdStream)) << ErrorText(c.get());
    c->Close();
    EXPECT_NE(third, next);
    EXPECT_FALSE(QFileInfo::exists(victim));

    // Without a folder of its own the connection uses the program's private one.
    c->SetSideFileFolder("");
    ASSERT_EQ(0, c->Select("select b from lobs order by id"));
    ASSERT_EQ(0, c->FetchNext());
    std::string inPrivate, privateStream;
    ASSERT_EQ(0, c->FieldValue(1, inPrivate, isNull, &privateStream)) << ErrorText(c.get());
    c->Close();
    // The added separator makes the prefix match the folder itself and not a neighbour whose name
    // merely starts the same.
    EXPECT_EQ(0u, privateStream.rfind(PathAddSeparator(PrivateTempDir()), 0)) << privateStream;
    // No QTemporaryDir of this test covers the private folder, so the file has to be removed by
    // hand.
    QFile::remove(QString::fromStdString(privateStream));
}

// A plain table name, with or without its owner, is accepted. Text that is more than a name must
// be refused with 27 by each of the three calls that build a query around it.
TEST_F(IfxFetchTest, SelectLimitAndTableNamesThatAreNoNames)
{
    Ref<TVNTInformix> c = Connected();
    Exec(c.get(), "create table lim (a integer)");
    for (int i = 0; i < 3; ++i)
        Exec(c.get(), "insert into lim values (" + std::to_string(i) + ")");
    ASSERT_EQ(0, c->SelectLimit("lim", 0)) << "a count of 0 selects the first row";
    EXPECT_EQ(0, c->FetchNext());
    // Three records are in the table, so an end after one row shows that the limit took effect.
    EXPECT_EQ(1, c->FetchNext());
    c->Close();
    ASSERT_EQ(0, c->SelectAll("informix.lim"));
    c->Close();
    const char *bad[] = {"lim; drop table lim", "lim where 1=1", "(select 1)"};
    for (const char *name : bad) {
        EXPECT_EQ(27, c->SelectAll(name)) << name;
        EXPECT_EQ(27, c->SelectLimit(name, 1)) << name;
        std::int64_t count = 0;
        EXPECT_EQ(27, c->CountTableRecords(name, count)) << name;
    }
    std::int64_t count = 0;
    EXPECT_EQ(0, c->CountTableRecords("lim", count));
    // All three records are still there, so the drop inside the first bad name was not carried
    // out.
    EXPECT_EQ(3, count);
}
