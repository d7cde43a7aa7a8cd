#pragma once
// A scripted engine for the main window's tests: databases, tables and views to
// list, property rows for the object loader, and an "Einstellungen" record for
// the server-definitions dialog. Its clones share the script.
#include "core/VNTDBDetailFactory.h"
#include "support/fake_engine.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vnt {
class TVNTTreeNode;
}

namespace vnt::test {

inline constexpr const char *TreeDriverId = "TREE_DRIVER";

struct TTreeScript {
    std::mutex lock;
    std::vector<std::string> databases{"sales", "archive"};
    std::map<std::string, std::vector<std::string>> tables{{"sales", {"'InnoDB'.orders", "'InnoDB'.customers"}}};
    std::map<std::string, std::vector<std::string>> views{{"sales", {"''.open_orders"}}};
    // Property rows per object name: (column, value) pairs.
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> rows{
        {"orders", {{"nrows", "42"}, {"engine", "InnoDB"}}},
        {"customers", {{"nrows", "7"}, {"engine", "InnoDB"}}},
    };
    std::string password = "secret"; // the one a connect accepts
    int stepMs = 0;                  // how long each info query runs
    std::atomic<int> connects{0};
    std::atomic<int> clones{0};
    std::atomic<int> infoQueries{0};
    std::atomic<int> breaks{0};
    std::atomic<int> portOpen{1};   // what a probe of the server's port finds
    std::string probedHost;         // the host the last probe went to (under lock)
    // A database a table list leaves the connection in, as a script run on the
    // shared connection meanwhile would (empty: none).
    std::string selectDuringList;
};

TTreeScript &Script();

// Runs the event loop until the condition holds; false when it did not within ms.
bool WaitUntil(const std::function<bool()> &cond, int ms = 15000);
// The child of a tree node with that caption, or null.
TVNTTreeNode *ChildNamed(TVNTTreeNode *node, const std::string &caption);

class TTreeFactory : public TVNTDBDetailFactory {
public:
    std::string GetConnID() override { return TreeDriverId; }
    void InitSettingsData(IVNTDetailData *r) override;
};

class TTreeConnection : public TFakeConnection {
public:
    TTreeConnection(IVNTDefinition *def, TVNTConnectionHost *manager);

    Ref<IVNTDBDetailFactory> GetDetailFactory() override;
    TVNTObjectKinds GetObjects() override;
    int ListDatabases(const std::string &mask, TStringList &list, int flags) override;
    int ListDBTables(const std::string &mask, TStringList &list, TVNTListFlags flags) override;
    int ListDBViews(const std::string &mask, TStringList &list, int flags) override;
    void FillDetailSettings(IVNTDetailData *settings) override;
    void SaveDetailSettings(IVNTDetailData *settings) override;
    bool CheckObiDaten(IVNTDetailData *record, TStringList &failures) override;
    void CheckObiFreigabe(IVNTDetailData *record, TStringList &permissions, int mode) override;
    void GetCurDatabase(std::string &database) override;
    int Translate(const std::string &kind, TStringList &lines) override;
    int CountTableRecords(const std::string &table, std::int64_t &count) override;
    void GetServerInfos(TStringList &lines) override;

    void GetConnectionID(std::string &id) override { id = TreeDriverId; }

protected:
    int InternalConnect(const std::string &db, int option) override;
    void InternalCloneConnection(Ref<IVNTConnection> &clone) override;
    int InternalSelectDB(const std::string &db, bool engineSwitch) override;
    using TFakeConnection::InternalGetInfo;
    int InternalGetInfo(const std::string &kind, const std::string &name) override;
    int InternalBreakCallBack(int ms, std::intptr_t value, TVNTBreakEvent callback) override;
    int InternalBreakSQL() override;
    int InternalFieldCount(int &count) override;
    int InternalFetchNext() override;
    bool InternalGetEof() override;
    int InternalFieldName(int i, std::string &name) override;
    int InternalFieldValue(int c, std::string &v, bool &isNull, std::string *blob) override;
    int InternalRefreshTableStatistics(const std::string &table) override;
    int InternalCheckServerPort() override;

private:
    Ref<IVNTDBDetailFactory> m_factory;
    std::string m_db;
    std::vector<std::pair<std::string, std::string>> m_result;
    int m_row = -1;
    std::atomic<bool> m_broken{false};
    TVNTBreakEvent m_poll;
    std::intptr_t m_pollValue = 0;
};

class TTreeEngineClass : public TVNTConnectionClass {
public:
    TVNTConnection *Create(IVNTDefinition *def, TVNTConnectionHost *manager) const override;
    void ConnectParams(TStringList &params) const override;
    int GetConnFlag() const override { return 16; }
    std::string GetConnID() const override { return TreeDriverId; }
    static const TTreeEngineClass &Instance();

protected:
    void InternalInitLang(IVNTLanguage *) const override {}
};

// Registers the engine with the running DB manager (once).
void RegisterTreeEngine();

} // namespace vnt::test

namespace vnt::test {

// Starts the program's services once per test program, in private folders, with
// the scripted engine registered; ends them after the last test.
void StartProgramOnce();
// The per-user folder of that start.
std::string UserDir();
// A stored definition of the scripted engine with login and password.
void AddTreeDefinition(const std::string &name, const std::string &host, const std::string &password = "secret");
// The names of the definitions the settings file holds, read from the file by a
// reader of their own; empty when it cannot be read.
std::vector<std::string> DefinitionsInFile(const std::string &schemaFile);

} // namespace vnt::test
