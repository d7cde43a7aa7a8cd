/*
 * Lets a test drive the engine without the program around it: settings come from a map that has to
 * be filled before connecting, and reports and log lines go into lists under one mutex, since
 * statements may run on another thread. A scratch database is created and selected on an engine it
 * only refers to, and dropped through the same engine, so the engine has to outlive it.
 */
#include "mysql_engine_fixture.h"

#include <unistd.h>

#include <atomic>

namespace vnt::test {

void TestMySqlEngine::UseServer(const MariaDbServer &s)
{
    def["HOSTNAME"] = s.host;
    def["PORT"] = std::to_string(s.port);
    def["LOGIN"] = s.user;
    def["PASSWORD"] = s.password;
}

TestMySqlEngine::~TestMySqlEngine()
{
    // The callback is taken off before the session closes, and both happen here while the
    // overrides and the lists they fill still exist.
    BreakCallBackI(-1, 0, nullptr);
    std::string info;
    DisConnect2Mysql(info);
}

std::string TestMySqlEngine::DefValue(const std::string &key)
{
    auto it = def.find(key);
    return it == def.end() ? std::string() : it->second;
}

void TestMySqlEngine::ReportError(int code, int position, const std::string &text)
{
    std::lock_guard g(lock);
    errors.push_back({code, position, text});
}

void TestMySqlEngine::ReportStatement(int kind, const std::string &text)
{
    std::lock_guard g(lock);
    statements.emplace_back(kind, text);
}

void TestMySqlEngine::LogLine(const std::string &line)
{
    std::lock_guard g(lock);
    log.push_back(line);
}

ScratchDatabase::ScratchDatabase(TVNTMySqlEngine &e, const std::string &tag) : m_engine(e)
{
    static std::atomic<int> n{0};
    m_name = "vnt_my_" + tag + "_" + std::to_string(getpid()) + "_" + std::to_string(n++);
    std::string info;
    m_engine.ExecuteDirect("DROP DATABASE IF EXISTS " + TVNTMySqlEngine::QuoteIdent(m_name), info);
    m_engine.ExecuteDirect("CREATE DATABASE " + TVNTMySqlEngine::QuoteIdent(m_name), info);
    m_engine.SelectDBI(m_name, info);
}

ScratchDatabase::~ScratchDatabase()
{
    std::string info;
    m_engine.ExecuteDirect("DROP DATABASE IF EXISTS " + TVNTMySqlEngine::QuoteIdent(m_name), info);
}

} // namespace vnt::test
