#pragma once
// A MySQL connection through the DB manager on a database of its own filled with
// every object kind, including names holding a backquote, a quote and a blank;
// and a small tree for the table editor's records.
#include "core/VNTDBManager.h"
#include "core/VNTNodeInfo.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "support/mem_tree.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vnt::test {

// A definition of the private server logged in as `login`, registered with
// `manager` (whose MySQL engine is registered); its connection, not yet connected.
Ref<IVNTConnection> DefineMySqlServer(TVNTDBManager &manager, const MariaDbServer &server, const std::string &name,
                                      const std::string &login, const std::string &password);
// A DB manager of the test's own with the MySQL engine, and `conn` connected on a
// definition of the private server under its account; false when it cannot connect.
bool ConnectPrivateServer(const MariaDbServer &server, const std::string &name, Ref<TVNTDBManager> &manager,
                          Ref<IVNTConnection> &conn);

class MySqlCatalogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A connected connection on the fixture database (made once per test).
    Ref<IVNTConnection> conn;
    Ref<IVNTConnectionMeta> meta;
    std::string db;
    // A second, empty database for round trips (dropped at the end).
    std::string OtherDatabase();
    void Exec(const std::string &sql);
    // The first value of a query's first row.
    std::string Value(const std::string &sql);
    // The whole result of a query.
    TData Rows(const std::string &sql);
    static std::vector<std::string> Lines(const TStringList &list);
    // A connection of another account on the fixture database (null when it
    // cannot connect).
    // A connection of a second server definition logged in as `login`, not yet connected.
    Ref<IVNTConnection> DefineLogin(const std::string &name, const std::string &login, const std::string &password);
    Ref<IVNTConnection> ConnectAs(const std::string &name, const std::string &login, const std::string &password);

    std::optional<MariaDbServer> server;
    Ref<TVNTDBManager> manager;
    std::vector<std::string> dropAtEnd;
};

} // namespace vnt::test
