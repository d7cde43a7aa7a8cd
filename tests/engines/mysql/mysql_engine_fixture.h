#pragma once
// A MySQL engine session for tests: definition values from a map, errors and
// statement events collected, and a database of its own on the private server.
#include "engines/mysql/connection/VNTMySqlEngine.h"
#include "support/test_env.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vnt::test {

class TestMySqlEngine : public TVNTMySqlEngine {
public:
    struct Error {
        int code;
        int position;
        std::string text;
    };
    std::map<std::string, std::string> def;
    std::vector<Error> errors;
    std::vector<std::pair<int, std::string>> statements;
    std::vector<std::string> log;
    bool logging = false;
    bool rowLines = false; // the log's per-row lines
    bool callLines = false; // the log's lines of calls made for every statement
    std::mutex lock;

    // Definition values for the private server.
    void UseServer(const MariaDbServer &s);
    ~TestMySqlEngine() override;

protected:
    std::string DefValue(const std::string &key) override;
    void ReportError(int code, int position, const std::string &text) override;
    void ReportStatement(int kind, const std::string &text) override;
    bool LogActive() override { return logging; }
    bool LogRowsActive() override { return rowLines; }
    bool LogCallsActive() override { return callLines; }
    void LogLine(const std::string &line) override;
};

// A database whose name is unique to this process and test; dropped at the end.
class ScratchDatabase {
public:
    ScratchDatabase(TVNTMySqlEngine &e, const std::string &tag);
    ~ScratchDatabase();
    const std::string &Name() const { return m_name; }

private:
    TVNTMySqlEngine &m_engine;
    std::string m_name;
};

} // namespace vnt::test
