// A private server folder for the stand-in's tests: one server "ol_vnt"
// with two users, the client environment set the way the engine sets it.
#pragma once

#include "vntifx.h"

#include <gtest/gtest.h>

#include <string>

namespace ifxtest {

constexpr const char *kServer = "ol_vnt";
constexpr const char *kUser = "informix";
constexpr const char *kPassword = "in4mix-test";

// Creates the root folder and the server once per process; every test gets
// the same server, and databases of its own.
class IfxFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets the client environment as the engine does before a connect.
    static void SetClientEnv(const std::string &user, const std::string &password);
    // Connects (database may be empty), returns the SQL code.
    static int Connect(const std::string &name, const std::string &db = std::string(),
                       const std::string &user = kUser, const std::string &password = kPassword);
    // Creates a fresh database with the log mode clause ("", "with log", ...).
    static void CreateDatabase(const std::string &conn, const std::string &db, const std::string &logClause);
    static int Exec(const std::string &sql);
    static std::string Root();
    // A unique name per test for connections and databases.
    std::string Unique(const std::string &prefix);

    std::vector<std::string> m_connections;
};

// Runs a query through prepare, describe, cursor and fetch; the rows as texts
// (NULL as "<null>"), values rendered by type.
struct QueryResult {
    int code = 0;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> rows;
};
QueryResult Query(const std::string &sql);
// A CHAR value without its padding.
std::string Trim(std::string v);
// A result's rows as "a|b;c|d;" with trimmed values, a failed query as "error <code>".
std::string Rows(const QueryResult &r);

} // namespace ifxtest
