/*
 * Gives each MySQL catalogue test a private server connection and a freshly made database holding
 * tables, views, routines, a trigger, an event and three rows. SetUp builds a manager, registers
 * the engine, connects, then creates and fills the database through Exec. ConnectAs and
 * DefineLogin add further definitions to the same manager, so both need SetUp to have run.
 * TearDown drops the databases listed in dropAtEnd and gives up the connection before the engine
 * is unregistered.
 */
#include "mysql_catalog_fixture.h"

#include "core/VNTDef.h"
#include "core/VNTScramble.h"
#include "engines/mysql/connection/VNTMySqlEngine.h"
#include "engines/mysql/VNTMySqlFactory.h"

#include <unistd.h>

#include <atomic>

namespace vnt::test {

namespace {

// Every object kind; names with a backquote, a quote and a blank.
const char *const kSchema[] = {
    "CREATE TABLE `all types` (id int(10) unsigned NOT NULL AUTO_INCREMENT, c_bit bit(3), c_tiny tinyint(4),"
    " c_small smallint(6), c_medium mediumint(9), c_big bigint(20), c_float float, c_double double,"
    " c_dec decimal(10,2) DEFAULT 1.50, c_date date, c_datetime datetime DEFAULT current_timestamp(),"
    " c_ts timestamp NULL DEFAULT NULL, c_time time, c_year year(4), c_char char(5) DEFAULT 'it''s',"
    " c_varchar varchar(100) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin COMMENT 'a ''quoted'' note',"
    " c_binary binary(4), c_varbinary varbinary(10), c_tinyblob tinyblob, c_tinytext tinytext, c_blob blob,"
    " c_text text, c_mediumblob mediumblob, c_mediumtext mediumtext, c_longblob longblob, c_longtext longtext,"
    " c_enum enum('a','b''c') DEFAULT 'a', c_set set('x','y'), c_geo geometry,"
    " PRIMARY KEY (id), UNIQUE KEY uk_char (c_char), FULLTEXT KEY ft_text (c_text),"
    " KEY ix_comp (c_tiny, c_varchar(10) DESC)) ENGINE=InnoDB COMMENT='every type'",
    "CREATE TABLE parent (a int(11) NOT NULL, b int(11) NOT NULL, PRIMARY KEY (a,b)) ENGINE=InnoDB",
    "CREATE TABLE `odd ``name'` (`col ``x'` int(11) DEFAULT NULL, pa int(11), pb int(11), KEY fk_idx (pa,pb),"
    " CONSTRAINT `fk odd` FOREIGN KEY (pa, pb) REFERENCES parent (a, b) ON DELETE CASCADE) ENGINE=InnoDB",
    "CREATE TABLE plain (n int(11) NOT NULL, t varchar(20) DEFAULT NULL) ENGINE=MyISAM",
    "CREATE VIEW v_parent AS SELECT a, b FROM parent WHERE a > 0 WITH CHECK OPTION",
    "CREATE VIEW `odd view'` AS SELECT a FROM parent",
    "CREATE VIEW v_comment AS SELECT '*/' AS closer, a FROM parent",
    "CREATE FUNCTION f_add(x int, y int) RETURNS int(11) DETERMINISTIC COMMENT 'adds ''two''' RETURN x + y",
    // Texts holding "*/" cannot stand in version comments of a dump text.
    "CREATE PROCEDURE `p odd'`(IN n int) READS SQL DATA SELECT n, '*/' AS closer",
    "CREATE TRIGGER trg_parent BEFORE INSERT ON parent FOR EACH ROW SET NEW.b = NEW.b + LENGTH('*/') - 2",
    "CREATE EVENT ev_nightly ON SCHEDULE EVERY 1 DAY DO DELETE FROM parent WHERE a < 0",
    "INSERT INTO parent VALUES (1,1),(2,2),(3,3)",
};

// Joined with the process id in the database name, so that tests in one process and test processes
// running side by side do not share a database: process 4711 gets vnt_cat_4711_0, then
// vnt_cat_4711_1.
std::atomic<int> g_counter{0};

} // namespace

// Fills a definition field by field and then asks the manager for the connection by the
// definition's name, so the name has to be set before the lookup.
Ref<IVNTConnection> DefineMySqlServer(TVNTDBManager &manager, const MariaDbServer &server, const std::string &name,
                                      const std::string &login, const std::string &password)
{
    Ref<IVNTDefinition> d = manager.GetDefs()->Add();
    d->SetDriver("MYSQL_DRIVER");
    d->SetName(name);
    d->SetAsString("HOSTNAME", server.host);
    d->SetAsString("PORT", std::to_string(server.port));
    // Login and password go into the definition in the form EncryptDB gives, the other fields as
    // plain text.
    d->SetAsString("LOGIN", EncryptDB(login));
    d->SetAsString("PASSWORD", EncryptDB(password));
    Ref<IVNTConnection> c;
    manager.GetConnectionByID(name, c);
    return c;
}

bool ConnectPrivateServer(const MariaDbServer &server, const std::string &name, Ref<TVNTDBManager> &manager,
                          Ref<IVNTConnection> &conn)
{
    RegisterDefinitionServices();
    manager = Ref<TVNTDBManager>(TVNTObject::Create<TVNTDBManager>());
    RegisterMySqlEngine(manager.get());
    conn = DefineMySqlServer(*manager, server, name, server.user, server.password);
    // A null connection is caught before connect is called on it; connect answers 0 on success.
    return conn && conn->connect("", 0) == 0;
}

void MySqlCatalogTest::SetUp()
{
    server = mariadbServer();
    // The skip leaves SetUp here, with conn and manager still null; GoogleTest calls TearDown all
    // the same.
    if (!server)
        GTEST_SKIP() << "no private MariaDB server (run ./test)";
    ASSERT_TRUE(ConnectPrivateServer(*server, "catalogue server", manager, conn));
    meta = conn->GetMeta();
    db = "vnt_cat_" + std::to_string(getpid()) + "_" + std::to_string(g_counter++);
    // Noted before the database is made, so that TearDown drops it even when a later step of SetUp
    // fails.
    dropAtEnd.push_back(db);
    Exec("DROP DATABASE IF EXISTS `" + db + "`");
    Exec("CREATE DATABASE `" + db + "`");
    ASSERT_EQ(conn->SelectDB(db), 0);
    for (const char *sql : kSchema)
        Exec(sql);
}

Ref<IVNTConnection> MySqlCatalogTest::DefineLogin(const std::string &name, const std::string &login,
                                                  const std::string &password)
{
    return DefineMySqlServer(*manager, *server, name, login, password);
}

Ref<IVNTConnection> MySqlCatalogTest::ConnectAs(const std::string &name, const std::string &login,
                                                const std::string &password)
{
    Ref<IVNTConnection> c = DefineLogin(name, login, password);
    // The checks run left to right and stop at the first failure, so SelectDB is reached only on a
    // connected connection.
    if (!c || c->connect("", 0) != 0 || c->SelectDB(db) != 0)
        return {};
    return c;
}

void MySqlCatalogTest::TearDown()
{
    if (conn) {
        // A test may have disconnected conn itself; the databases can only be dropped once it is
        // connected again.
        if (!conn->GetConnected())
            conn->connect("", 0);
        for (const std::string &d : dropAtEnd)
            conn->ExecDirect("DROP DATABASE IF EXISTS " + TVNTMySqlEngine::QuoteIdent(d));
        conn->Disconnect();
    }
    // Both references are released before the engine is unregistered from the manager.
    meta = nullptr;
    conn = nullptr;
    if (manager)
        UnregisterMySqlEngine(manager.get());
}

std::string MySqlCatalogTest::OtherDatabase()
{
    const std::string other = db + "_2";
    dropAtEnd.push_back(other);
    Exec("DROP DATABASE IF EXISTS `" + other + "`");
    Exec("CREATE DATABASE `" + other + "`");
    return other;
}

void MySqlCatalogTest::Exec(const std::string &sql)
{
    const int rc = conn->ExecDirect(sql);
    std::string err;
    conn->GetErrorText(err);
    // A failing assertion leaves only Exec, not its caller: SetUp goes on with the next statement,
    // and the failure is recorded with the statement and the server's message.
    ASSERT_EQ(rc, 0) << sql << ": " << err;
}

TData MySqlCatalogTest::Rows(const std::string &sql)
{
    TData rows;
    TStringList info;
    EXPECT_EQ(conn->SelectResult(sql, rows, info), 0) << sql;
    return rows;
}

std::string MySqlCatalogTest::Value(const std::string &sql)
{
    TData rows = Rows(sql);
    // Row 0 of a result holds no data, so the first value is rows[1][0]; a result without rows
    // gives an empty text.
    return rows.size() > 1 && !rows[1].empty() ? rows[1][0] : std::string();
}

std::vector<std::string> MySqlCatalogTest::Lines(const TStringList &list)
{
    std::vector<std::string> r;
    for (int i = 0; i < list.Count(); ++i)
        r.push_back(list[i]);
    return r;
}

} // namespace vnt::test
