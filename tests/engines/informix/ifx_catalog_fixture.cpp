/*
 * Builds databases for catalogue tests and turns result sets and lists into plain values that
 * matchers can compare. One helper runs a fixed script of statements on a connected database;
 * another derives a server folder with its own version line from the default one and connects to
 * it through a new definition. The reading helpers share one layout, the header in row 0 and data
 * from row 1, and the id lookup depends on it.
 */
#include "ifx_catalog_fixture.h"

#include "core/VNTScramble.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace vnt::test {

namespace {

// Order matters: orders refers to cust, the view and synonym need cust, and the trigger calls
// twin. The insert gives orders its one row, which the count tests expect; its cid is null, so
// cust can stay empty.
const char *const kObjects[] = {
    "create table cust (id serial not null, big serial8, name char(10), vc varchar(255,10), lv lvarchar(500),"
    " nc nchar(5), nv nvarchar(40), amount decimal(10,2), fl decimal(16), m money(8,2), f float, sf smallfloat,"
    " si smallint, i8 int8, d date, dt datetime year to second, iv interval day to hour, b byte, t text,"
    " bl blob, cl clob, flag boolean, note varchar(20) default 'a b' not null,"
    " primary key (id) constraint pk_cust, unique (name) constraint uq_name,"
    " check (amount >= 0) constraint ck_amount)",
    "create table orders (oid integer not null, cid integer, qty smallint,"
    " foreign key (cid) references cust (id) on delete cascade constraint fk_cust)",
    "create index ix_ord on orders (qty desc, oid)",
    "create table bare (x integer)",
    "create view v_cust as select id, name from cust",
    "create synonym s_cust for cust",
    "create sequence seq1 start with 5 increment by 2",
    "create procedure twin(a integer)\n  define x integer;\n  let x = a;\nend procedure",
    "create function twin(a integer, b char(10)) returning integer;\n  return a;\nend function",
    "create trigger trg_upd update on orders for each row (execute procedure twin(1))",
    "insert into orders (oid, cid, qty) values (1, null, 3)",
};

} // namespace

Ref<TVNTInformix> IfxCatalogTest::Fixture()
{
    Ref<TVNTInformix> c = Connected();
    for (const char *sql : kObjects) {
        const int code = c->ExecDirect(sql);
        std::string error;
        c->GetErrorText(error);
        EXPECT_EQ(0, code) << sql << ": " << error;
    }
    return c;
}

Ref<TVNTInformix> IfxCatalogTest::OnVersion(const std::string &version, const std::string &database)
{
    static std::mutex lock;
    // Shared by the tests of one process, hence the mutex. A version already seen reuses its
    // folder; a new one gets the next number, ol_v1, then ol_v2.
    static std::map<std::string, std::string> servers;
    std::string server;
    {
        std::lock_guard g(lock);
        auto it = servers.find(version);
        if (it == servers.end()) {
            server = "ol_v" + std::to_string(servers.size() + 1);
            const std::string dir = Root() + "/" + server;
            std::filesystem::create_directories(dir);
            std::ifstream in(Root() + "/" + kIfxServer + "/server.cfg");
            std::ofstream out(dir + "/server.cfg");
            std::string line;
            // Lines beginning with "version" are swapped and the rest copied. The streams close at
            // the end of this branch, so the file is complete before connect is called below.
            while (std::getline(in, line))
                out << (line.rfind("version", 0) == 0 ? "version = " + version : line) << "\n";
            servers[version] = server;
        } else {
            server = it->second;
        }
    }
    Ref<IVNTDefinition> def = m_defs->Add();
    def->SetName("informix " + server);
    def->SetDriver("INFORMIX_DRIVER");
    for (const char *key : {"HOSTNAME", "PROTOCOL", "SERVICE", "LOGIN", "PASSWORD", "TIMEOUT", "CONNECT_RETRY"})
        def->SetAsString(key, m_def->GetAsString(key));
    def->SetAsString("SERVERNAME", server);
    Ref<TVNTInformix> c(TVNTObject::Create<TVNTInformix>(def.get(), nullptr));
    EXPECT_EQ(0, c->connect("", 0));
    const std::string db = database.empty() ? Unique("vdb") : database;
    EXPECT_EQ(0, c->ExecDirect("create database " + db + " with log"));
    EXPECT_EQ(0, c->SelectDB(db));
    return c;
}

TData IfxCatalogTest::Rows(TVNTInformix *c, const std::string &sql)
{
    TData rows;
    std::string message;
    const int code = c->SendCmdResult(sql, rows, message, false);
    // Code 1 means the query ran but found no rows; the header row is still there.
    EXPECT_TRUE(code == 0 || code == 1) << sql << ": " << message;
    return rows;
}

TData IfxCatalogTest::Fetched(IVNTConnection *c)
{
    TData rows(1);
    int n = 0;
    c->FieldCount(n);
    for (int i = 0; i < n; ++i) {
        std::string name;
        // Names are counted from 0 here, while FieldValue below counts columns from 1.
        c->FieldName(i, name);
        rows[0].push_back(name);
    }
    while (c->FetchNext() == 0) {
        TDataRow row;
        for (int i = 1; i <= n; ++i) {
            std::string v;
            bool isNull = false;
            // The null flag is dropped, so callers see just the text that FieldValue left in v.
            c->FieldValue(i, v, isNull, nullptr);
            row.push_back(v);
        }
        rows.push_back(row);
    }
    c->Close();
    return rows;
}

std::vector<std::string> IfxCatalogTest::Entries(const TStringList &list, bool objects)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(objects ? list[i] + "#" + std::to_string(list.Objects(i)) : list[i]);
    return out;
}

int IfxCatalogTest::TabId(TVNTInformix *c, const std::string &name)
{
    TData rows = Rows(c, "select tabid from systables where tabname = '" + name + "'");
    // Size 1 is the bare header, so an unknown name gives 0. The name goes into the statement as
    // it stands and must hold no quote.
    return rows.size() > 1 ? std::stoi(rows[1][0]) : 0;
}

} // namespace vnt::test
