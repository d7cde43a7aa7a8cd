// What a database backup tells the user while it is written, against the
// private server: a table whose history the server will not take back.
#include "mysql_catalog_fixture.h"

#include "engines/mysql/VNTMySql.h"

#include <QTemporaryDir>

#include <string>
#include <vector>

using namespace vnt;
using namespace vnt::test;

// A table versioned by transaction ids: the server ignores the history's period
// values on a restore, so the backup says at once that it cannot give the
// history back. A table versioned by time is named by no such warning.
TEST_F(MySqlCatalogTest, ABackupSaysWhenATablesHistoryCannotComeBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char *sql :
         {"CREATE TABLE sv (id int, x int, s bigint unsigned GENERATED ALWAYS AS ROW START, e bigint unsigned "
          "GENERATED ALWAYS AS ROW END, PERIOD FOR SYSTEM_TIME(s, e)) ENGINE=InnoDB WITH SYSTEM VERSIONING",
          "INSERT INTO sv (id, x) VALUES (1, 1), (2, 2)", "UPDATE sv SET x = 10 WHERE id = 1", "DELETE FROM sv WHERE id = 2",
          "CREATE TABLE tv (id int PRIMARY KEY, v int) WITH SYSTEM VERSIONING", "INSERT INTO tv VALUES (1, 1)",
          "UPDATE tv SET v = 2"})
        Exec(sql);
    struct Case {
        const char *what;
        int options;
        bool warned;
    };
    for (const Case &c : {Case{"with the rows", TBackupOptions::OptWithData, true},
                          Case{"without rows: no history is written", 0, false}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> said;
        conn->SetOnMsg([&](IVNTConnection *, const std::string &text) { said.push_back(text); });
        TVNTObjectLists lists;
        const int rc = conn->BackupDB(db, dir.path().toStdString(), lists, 2, nullptr, 0, c.options, 0x11F);
        conn->SetOnMsg({});
        std::string info;
        conn->GetCmdInfo(info);
        ASSERT_EQ(rc, 0) << info;
        const std::string sv = TVNTMySqlEngine::QuoteIdent(db) + ".`sv`";
        int warnings = 0;
        for (const std::string &text : said) {
            if (text.find("Historie") == std::string::npos)
                continue;
            ++warnings;
            EXPECT_NE(text.find(sv), std::string::npos) << text;
            EXPECT_EQ(text.find("`tv`"), std::string::npos) << text;
        }
        EXPECT_EQ(warnings, c.warned ? 1 : 0);
        EXPECT_EQ(info.find(sv) != std::string::npos, c.warned) << info;
    }
}
