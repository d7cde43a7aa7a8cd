// The data object over a small in-memory table served by a test connection, with
// statement texts from a test DB object.
#include "core/VNTConnection.h"
#include "core/VNTDBManager.h"
#include "core/VNTDataObj.h"
#include "core/VNTDetailData.h"
#include "core/VNTDummyDriver.h"
#include "core/VNTStringList.h"
#include "core/interfaces/IVNTDBObject.h"
#include "core/interfaces/IVNTDataObj.h"
#include "core/interfaces/IVNTDetailData.h"

#include <gtest/gtest.h>

#include <map>

using namespace vnt;

namespace data_object_test {

// Rows of (id, name, flag); a NULL flag is marked with nullopt.
struct Table {
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::vector<std::string> executed;
};

// Understands the small statement language that TTestDBObject writes: "SELECT ID n", "INSERT name"
// and "DELETE n", with every other select text returning the whole table. The prefixes here and
// the texts built there must change together.
class TTableConnection : public TVNTDummyConnection {
public:
    // The table is held by reference and must outlive the connection.
    TTableConnection(Table &t, TVNTDBManager *mgr) : TVNTDummyConnection(nullptr, mgr), m_t(t) {}

    // Names and types agree with InternalFieldName and InternalFieldType, so both ways of asking
    // describe the same three columns.
    int ListDBFieldTypes(const std::string &, const std::string &, TStringList &names, TIntVector &types) override
    {
        names = TStringList{"id", "name", "flag"};
        types = {2, 0, 0};
        return 0;
    }

protected:
    // Copies the matching rows into m_view and puts the cursor before the first one. Because it is
    // a copy, rows inserted or deleted later do not disturb a result that is still being fetched.
    int InternalSelect(const std::string &stmt) override
    {
        m_pos = -1;
        m_view.clear();
        if (stmt.rfind("SELECT ID ", 0) == 0) {
            // The prefix is ten characters long, so "SELECT ID 101" leaves "101". An id that no
            // row has gives an empty result, not an error.
            const std::string id = stmt.substr(10);
            for (auto &r : m_t.rows)
                if (r[0] == id)
                    m_view.push_back(r);
        } else {
            m_view = m_t.rows;
        }
        return 0;
    }
    int InternalFieldCount(int &count) override
    {
        count = 3;
        return 0;
    }
    int InternalFieldName(int index, std::string &name) override
    {
        static const char *n[] = {"id", "name", "flag"};
        name = n[index];
        return 0;
    }
    int InternalFieldType(int index, int &type) override
    {
        type = index == 0 ? 2 : 0;
        return 0;
    }
    // With three rows the first three calls return 0, and the fourth moves m_pos to 3 and returns
    // NoMoreRows.
    int InternalFetchNext() override
    {
        ++m_pos;
        return m_pos < static_cast<int>(m_view.size()) ? 0 : rc::NoMoreRows;
    }
    // The size is cast to int to keep the comparison signed. Before the first fetch m_pos is -1,
    // which as an unsigned number would be huge and report the end at once.
    bool InternalGetEof() override { return m_pos >= static_cast<int>(m_view.size()); }
    // Columns count from 1 here, while the name and type methods count from 0. A row must have
    // been fetched first, since m_pos indexes m_view without a check. A NULL gives isNull and an
    // empty text.
    int InternalFieldValue(int column, std::string &value, bool &isNull, std::string *) override
    {
        const auto &v = m_view[static_cast<std::size_t>(m_pos)][static_cast<std::size_t>(column - 1)];
        isNull = !v;
        value = v.value_or("");
        return 0;
    }
    // Both prefixes are seven characters long. "INSERT Dora" adds the row 101, Dora, 1 when it is
    // the first insert, and "DELETE 2" erases the rows whose id is "2". Any other text is only
    // recorded and still succeeds.
    int InternalExecDirect(const std::string &stmt) override
    {
        m_t.executed.push_back(stmt);
        if (stmt.rfind("INSERT ", 0) == 0)
            m_t.rows.push_back({std::to_string(++m_serial), stmt.substr(7), std::string("1")});
        if (stmt.rfind("DELETE ", 0) == 0)
            std::erase_if(m_t.rows, [&](auto &r) { return r[0] == stmt.substr(7); });
        return 0;
    }
    std::int64_t InternalLastSerial() override { return m_serial; }

private:
    Table &m_t;
    std::vector<std::vector<std::optional<std::string>>> m_view;
    int m_pos = -1;
    // Raised before use, so the first new id is 101, clear of the ids 1 to 3 that the fixture
    // starts with.
    int m_serial = 100;
};

// Writes the statement texts that TTableConnection parses. Methods with nothing to contribute to
// these tests have empty bodies.
class TTestDBObject : public TVNTObject, public IVNTDBObject {
public:
    void GetDriverID(std::string &id) override { id = "DUMMY_DRIVER"; }
    bool HasStateColumn() override { return false; }
    void GetTableName(std::string &t) override { t = "people"; }
    char GetDefaultState() override { return 'I'; }
    void SetConnection(IVNTConnection *) override {}
    void SetNativeTypeCallback(TVNTNativeTypeCallback) override {}
    void BuildBlobStmt(IVNTDetailData *, int, TVNTBlobStmt &) override {}
    void BuildExtBlobStmt(IVNTDetailData *, int, TVNTBlobStmt &) override {}
    void BuildDeleteById(std::int64_t id, IVNTDetailData *, std::string &sql) override
    {
        sql = "DELETE " + std::to_string(id);
    }
    // Leaves the text empty on purpose: the last test relies on it to see ExecSql answer
    // Cancelled.
    void BuildExecSql(const std::string &, const std::string &, const std::string &, IVNTDetailData *,
                      std::string &sql) override
    {
        sql.clear();
    }
    // The parameters carry the same names, in the same order, as the columns of the test
    // connection.
    void FillDescription(IVNTDetailData *d) override
    {
        for (const char *n : {"id", "name", "flag"}) {
            TVNTDetailParam p;
            p.Items = n;
            p.ItemNames = n;
            d->AddParam(p);
        }
        d->SetIDField("id");
    }
    void InitLanguage(IVNTDetailData *) override {}
    // Only the name goes into the text; the id and the flag of the new row come from the
    // connection.
    void BuildInsert(IVNTDetailData *d, int, bool &blob, bool &ext, std::string &sql) override
    {
        blob = ext = false;
        sql = "INSERT " + d->GetValueByName("name");
    }
    void BuildSelectAll(IVNTDetailData *, std::string &sql) override { sql = "SELECT ALL"; }
    void BuildSelectByFields(const TStringList &, const TStringList &, IVNTDetailData *, std::string &sql) override
    {
        sql = "SELECT ALL";
    }
    void BuildSelectById(std::int64_t id, IVNTDetailData *, std::string &sql) override
    {
        sql = "SELECT ID " + std::to_string(id);
    }
    void BuildSelectBySql(const std::string &a, const std::string &, const std::string &, IVNTDetailData *,
                          std::string &sql) override
    {
        sql = a;
    }
    void BuildSelectForeign(const std::string &, const std::string &, const std::string &, const std::string &,
                            const std::string &, IVNTDetailData *, std::string &sql) override
    {
        sql = "SELECT ALL";
    }
    std::string ConvertValue(IVNTDetailData *, const std::string &, bool &, const std::string &raw) override
    {
        return raw;
    }
    void BuildUpdate(IVNTDetailData *, int, bool &, bool &, std::string &sql) override { sql = "UPDATE"; }

protected:
    // Answers for its own interface first and leaves every other id to the base class.
    void *GetInterface(const Guid &iid) override
    {
        if (auto p = vntAnswer<IVNTDBObject>(this, iid))
            return p;
        return TVNTObject::GetInterface(iid);
    }
};

struct DataObjFixture : ::testing::Test {
    static void SetUpTestSuite()
    {
        RegisterDetailDataService();
        RegisterDataObj();
        // The getter is static, so it applies to every TVNTConnection in the process, and it hands
        // out a new TTestDBObject whatever name is asked for.
        TVNTConnection::SetDBObjGetter([](TVNTConnection *, const std::string &, Ref<IVNTDBObject> &obj) {
            obj = Ref<IVNTDBObject>(TVNTObject::Create<TTestDBObject>());
        });
    }

    // Members are destroyed in reverse order, so obj and conn let go of their objects before the
    // table and the manager disappear. Moving table below conn would break that.
    Ref<TVNTDBManager> mgr{TVNTObject::Create<TVNTDBManager>()};
    Table table{{{std::string("1"), std::string("Anna"), std::string("1")},
                 {std::string("2"), std::string("Bert"), std::nullopt},
                 {std::string("3"), std::string("Cleo"), std::string("0")}},
                {}};
    Ref<IVNTConnection> conn;
    Ref<IVNTDataObj> obj;

    void SetUp() override
    {
        // The driver has to be registered before the factory lookup below can find its id.
        RegisterDummyDriver(mgr.get());
        auto *c = TVNTObject::Create<TTableConnection>(table, mgr.get());
        conn = Ref<IVNTConnection>(static_cast<IVNTConnection *>(c));
        // The description comes from the null driver's factory of a manager.
        Ref<IVNTDBDetailFactory> f;
        mgr->GetDetFactoryByID("DUMMY_DRIVER", f);
        // Kept in a member because f ends with SetUp, while the factory should stay alive for the
        // whole test.
        factory = f;
        conn->NewDBObj("people", obj);
    }
    Ref<IVNTDBDetailFactory> factory;
};

} // namespace data_object_test
using namespace ::data_object_test;

TEST_F(DataObjFixture, ReadsWithoutConnectionOrTableAnswerSevenAndChangeNothing)
{
    Ref<TVNTDataObj> bare(TVNTObject::Create<TVNTDataObj>());
    EXPECT_EQ(bare->ReadAll(), rc::Cancelled);
    EXPECT_EQ(bare->ReadById(1), rc::Cancelled);
    EXPECT_EQ(bare->ReadBySql("SELECT ALL", "", ""), rc::Cancelled);
    EXPECT_EQ(bare->DeleteAll(), rc::Cancelled);
    bare->SetTabName("people");
    EXPECT_EQ(bare->ReadAll(), rc::Cancelled); // table but no connection
    // The refused reads leave the state of an empty object: no rows, and at the end.
    EXPECT_EQ(bare->GetRowCount(), 0);
    EXPECT_TRUE(bare->GetEof());
}

TEST_F(DataObjFixture, CursorMovesAndFieldAccess)
{
    ASSERT_TRUE(obj);
    ASSERT_EQ(obj->ReadAll(), 0);
    ASSERT_EQ(obj->GetRowCount(), 3);
    // Reading puts the cursor on the first row, and Bof is already true there, with that row's
    // fields loaded.
    EXPECT_TRUE(obj->GetBof());
    EXPECT_FALSE(obj->GetEof());
    EXPECT_EQ(obj->GetFieldByName("name")->GetAsString(), "Anna");

    obj->Next();
    auto *flag = obj->GetFieldByName("flag");
    ASSERT_NE(flag, nullptr);
    EXPECT_TRUE(flag->IsNull());
    // Bert's flag is NULL, which reads as -1 for both integer types and as false for a boolean, so
    // a caller has to ask IsNull to tell it from a real value.
    EXPECT_EQ(flag->GetAsInteger(), -1);
    EXPECT_EQ(flag->GetAsInt64(), -1);
    EXPECT_FALSE(flag->GetAsBoolean());

    obj->Last();
    obj->Next(); // past the last row: Eof, the last row stays loaded
    EXPECT_TRUE(obj->GetEof());
    EXPECT_FALSE(obj->GetBof());
    EXPECT_EQ(obj->GetFieldByName("name")->GetAsString(), "Cleo");
    // The detail record follows the cursor and holds the same row as the fields.
    EXPECT_EQ(obj->GetIData()->GetValueByName("name"), "Cleo");

    obj->First();
    // Moving back from the first row stays on it, so Anna's values can still be read.
    obj->Prev();
    EXPECT_TRUE(obj->GetBof());
    EXPECT_FALSE(obj->GetEof());
    EXPECT_EQ(obj->GetFieldByName("id")->GetAsInteger(), 1);
    EXPECT_TRUE(obj->GetFieldByName("flag")->GetAsBoolean());
}

TEST_F(DataObjFixture, LocateNeedsMatchingListsAndExactValues)
{
    ASSERT_EQ(obj->ReadAll(), 0);
    // Three fields against two values are refused, even though the first two pairs fit the first
    // row.
    EXPECT_FALSE(obj->Locate(TStringList{"id", "name", "flag"}, TStringList{"1", "Anna"}));
    EXPECT_FALSE(obj->Locate(TStringList{"nosuch"}, TStringList{"x"}));
    EXPECT_FALSE(obj->Locate(TStringList{"name"}, TStringList{"anna"}));
    // Fields may come in any order as long as each value stands at its field's position. A hit
    // moves the cursor to the row.
    EXPECT_TRUE(obj->Locate(TStringList{"name", "id"}, TStringList{"Cleo", "3"}));
    EXPECT_EQ(obj->GetFieldByName("name")->GetAsString(), "Cleo");
}

TEST_F(DataObjFixture, InsertTakesTheNewSerialAndReadsTheRowBack)
{
    ASSERT_EQ(obj->ReadAll(), 0);
    obj->GetIData()->SetValueByName("name", "Dora");
    // The statement "INSERT Dora" adds a row, the last serial is 101, and reading back by that id
    // replaces the three rows read before. That is why the count is 1 and not 4.
    ASSERT_EQ(obj->Insert(), 0);
    EXPECT_EQ(obj->GetRowCount(), 1);
    EXPECT_EQ(obj->GetFieldByName("id")->GetAsString(), "101");
    EXPECT_EQ(obj->GetFieldByName("name")->GetAsString(), "Dora");
}

TEST_F(DataObjFixture, DeleteAllDeletesEveryReadRowAndAnEmptyTableAnswersZero)
{
    ASSERT_EQ(obj->ReadAll(), 0);
    EXPECT_EQ(obj->DeleteAll(), 0);
    // The connection erases by id only, so an empty table shows that a delete was sent for every
    // row read.
    EXPECT_TRUE(table.rows.empty());
    ASSERT_EQ(obj->ReadAll(), 0);
    // Having nothing to delete counts as success, unlike the Cancelled of an object without a
    // connection.
    EXPECT_EQ(obj->DeleteAll(), 0);
    EXPECT_EQ(obj->ExecSql("", "", ""), rc::Cancelled); // the DB object gives no text
}
