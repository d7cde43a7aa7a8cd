// SET EXPLAIN: while it is on, each optimised statement of the session appends
// its plan to sqexplain.out in the session's working folder (the server's host
// area), in the layout of the server (QUERY, estimated cost and rows, the access
// path per table), rendered from SQLite's own query plan.
#include "ifx_core.h"
#include "ifx_hostcmd.h"

#include <sqlite3.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vntifx {

namespace {

struct PlanStep {
    std::string table, path;
};

// "SCAN t", "SEARCH t USING INDEX ix (a=?)", "SCAN t USING COVERING INDEX ix".
PlanStep Step(const std::string &detail)
{
    PlanStep s;
    std::size_t at = 0;
    bool search = false;
    if (detail.rfind("SCAN ", 0) == 0) at = 5;
    else if (detail.rfind("SEARCH ", 0) == 0) { at = 7; search = true; }
    else return s;
    const std::size_t end = detail.find(' ', at);
    s.table = detail.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!s.table.empty() && s.table.front() == '"') s.table = s.table.substr(1, s.table.size() - 2);
    const std::size_t index = detail.find("INDEX ");
    if (index != std::string::npos) {
        std::string name = detail.substr(index + 6);
        name = name.substr(0, name.find(' '));
        const std::size_t keys = detail.find('(', index);
        s.path = "INDEX PATH\n\n    (1) Index Name: " + name + "\n";
        if (keys != std::string::npos)
            s.path += "        Index Keys: " + detail.substr(keys + 1, detail.rfind(')') - keys - 1) + "\n";
    } else {
        s.path = search ? "INDEX PATH" : "SEQUENTIAL SCAN";
    }
    return s;
}

} // namespace

void ExplainStatement(Connection &c, const Translation &tr, const std::string &text)
{
    if (!c.explain || !c.db) return;
    if (tr.stmtType != SQ_SELECT && tr.stmtType != SQ_INSERT && tr.stmtType != SQ_UPDATE && tr.stmtType != SQ_DELETE)
        return;
    if (tr.action != Action::Sql && tr.action != Action::Query) return;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(c.db, ("EXPLAIN QUERY PLAN " + tr.sqlite).c_str(), -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        return;
    }
    std::vector<PlanStep> steps;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const unsigned char *d = sqlite3_column_text(st, 3);
        PlanStep s = Step(d ? reinterpret_cast<const char *>(d) : "");
        if (!s.table.empty()) steps.push_back(s);
    }
    sqlite3_finalize(st);
    // A sequential scan costs its table's pages, an index path a few.
    long cost = 0, rows = 1;
    for (const PlanStep &s : steps) {
        sqlite3_stmt *n = nullptr;
        long count = 0;
        if (sqlite3_prepare_v2(c.db, ("SELECT count(*) FROM \"" + s.table + "\"").c_str(), -1, &n, nullptr) == SQLITE_OK &&
            sqlite3_step(n) == SQLITE_ROW)
            count = static_cast<long>(sqlite3_column_int64(n, 0));
        sqlite3_finalize(n);
        const bool scan = s.path == "SEQUENTIAL SCAN";
        cost += scan ? count / 10 + 2 : 1;
        rows *= scan ? (count ? count : 1) : 1;
    }
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%m-%d-%Y %H:%M:%S", &tm);
    std::string out = "\nQUERY: (OPTIMIZATION TIMESTAMP: " + std::string(stamp) + ")\n------\n" + text +
                      "\n\nEstimated Cost: " + std::to_string(cost) + "\nEstimated # of Rows Returned: " +
                      std::to_string(rows) + "\n\n";
    for (std::size_t i = 0; i < steps.size(); ++i)
        out += "  " + std::to_string(i + 1) + ") " + c.user + "." + steps[i].table + ": " + steps[i].path + "\n\n";
    std::ofstream f(HostArea(c) + "/sqexplain.out", std::ios::app | std::ios::binary);
    f << out;
}

} // namespace vntifx
