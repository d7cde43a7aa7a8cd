// An applied table change taken back: the statements that ran are undone from the
// plan remembered for the rebuild, and a rebuild a crash interrupted is found by
// its marker file and put back.
#include "engines/informix/VNTInformix.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTEditorTree.h"
#include "core/VNTRedact.h"
#include "core/VNTSaveFile.h"
#include "core/interfaces/IVNTDBManager.h"
#include "engines/informix/catalogue/VNTIfxCatalog.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/ddl/VNTIfxRebuildMarker.h"
#include "engines/informix/parser/VNTIfxParser.h"
#include "engines/informix/connection/VNTIfxTypes.h"
#include "engines/informix/parser/VNTIfxScan.h"

#include <QDateTime>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

namespace vnt {

namespace {

const char *const kRevertEnd = ";\r\n";

// A statement as the editor's splitter hands it back: line ends and the final ";" aside.
std::string comparable(const std::string &statement)
{
    std::string s;
    for (char ch : statement)
        if (ch != '\r')
            s += ch;
    s = TrimEx(s);
    while (!s.empty() && (s.back() == ';' || std::isspace(static_cast<unsigned char>(s.back()))))
        s.pop_back();
    return s;
}

// Of a plan without a rebuild (constraints and indexes dropped to be made again
// in a new form): the old definition of the one whose DROP ran last, when nothing
// ran after it, i.e. its new form was not made; null when none is gone.
const std::string *GoneUnmade(const TIfxRebuildPlan &plan, const std::vector<std::string> &applied)
{
    if (applied.empty())
        return nullptr;
    const std::string last = comparable(applied.back());
    for (const auto &d : plan.dependents)
        if (comparable(d.drop) == last)
            return &d.make;
    return nullptr;
}

} // namespace

void TVNTInformix::RememberRebuild(TIfxRebuildPlan plan)
{
    std::lock_guard<std::mutex> g(m_rebuildLock);
    m_rebuilds.push_back(std::move(plan));
    // A script built but never sent (shown only) leaves its plan; a few are kept.
    if (m_rebuilds.size() > 8)
        m_rebuilds.erase(m_rebuilds.begin());
}

int TVNTInformix::CreateRevertScript(const std::string &kind, const std::vector<std::string> &applied,
                                     TStringList &lines)
{
    lines.Clear();
    if (kind != kind::Tabelle)
        return rc::NotSupported;
    std::set<std::string> ran;
    for (const std::string &a : applied)
        ran.insert(comparable(a));
    std::lock_guard<std::mutex> g(m_rebuildLock);
    for (auto plan = m_rebuilds.rbegin(); plan != m_rebuilds.rend(); ++plan) {
        if (plan->rename.empty()) {
            if (const std::string *gone = GoneUnmade(*plan, applied)) {
                lines.SetText(*gone);
                return 0;
            }
            continue;
        }
        const bool renamed = ran.count(comparable(plan->rename)) > 0;
        const bool anyDropped = std::any_of(plan->dependents.begin(), plan->dependents.end(),
                                            [&](const auto &d) { return ran.count(comparable(d.drop)) > 0; });
        if (!renamed && !anyDropped)
            continue;
        // Once the copy is gone the rows are in the new table: nothing to put back.
        if (ran.count(comparable(plan->dropCopy)))
            return 0;
        std::string s;
        if (renamed) {
            if (ran.count(comparable(plan->create)))
                s += plan->dropNew + kRevertEnd;
            s += plan->back + kRevertEnd;
        }
        for (const auto &d : plan->dependents)
            if (ran.count(comparable(d.drop)))
                s += d.make;
        lines.SetText(s);
        return 0;
    }
    return 0;
}

std::string TVNTInformix::NotMadeAgain(const std::string &kind, const std::vector<std::string> &applied)
{
    if (kind != kind::Tabelle)
        return {};
    std::set<std::string> ran;
    for (const std::string &a : applied)
        ran.insert(comparable(a));
    std::lock_guard<std::mutex> g(m_rebuildLock);
    for (auto plan = m_rebuilds.rbegin(); plan != m_rebuilds.rend(); ++plan) {
        // Constraints and indexes dropped to be made again (no rebuild): each one
        // gone is named with its whole old definition.
        if (plan->rename.empty()) {
            const std::string *gone = GoneUnmade(*plan, applied);
            if (!gone)
                continue;
            return UserText(*this, 68504) + "\r\n  " + RedactSql(comparable(*gone)) + ";";
        }
        // Before the copy is dropped the put-back makes everything again.
        if (!ran.count(comparable(plan->dropCopy)))
            continue;
        TIfxScriptParser parser;
        std::vector<std::string> statements;
        if (parser.ParseScript(std::string_view(plan->afterCopy), 0, nullptr, 0))
            statements = parser.TakeScripts();
        else
            statements.push_back(plan->afterCopy);
        std::string missing;
        for (const std::string &stmt : statements)
            if (!TrimEx(stmt).empty() && !ran.count(comparable(stmt)))
                missing += "\r\n  " + RedactSql(comparable(stmt)) + ";";
        if (missing.empty())
            return {};
        const std::string copy = plan->dropCopy.substr(plan->dropCopy.rfind(' ') + 1);
        return FillText(UserText(*this, 64292), copy) + missing;
    }
    return {};
}

std::string TVNTInformix::RebuildMarkerFolder()
{
    std::string backup;
    Ref<IVNTDBManager> manager = GetDBManager();
    if (!manager) {
        try {
            VNTDBManager(manager);
        } catch (...) {
        }
    }
    if (manager)
        manager->GetBackupDir(backup);
    return IfxRebuildMarkerFolder(backup);
}

// The send's span: the session's lock mode, which a script that clusters a table
// sets, goes back under the connection's lock.
class TVNTInformix::TSendSpan : public TVNTSessionSpan {
public:
    explicit TSendSpan(TVNTInformix &conn)
        : m_conn(conn), m_keep(std::in_place, conn, std::vector<std::string>{"lock mode"})
    {
    }
    ~TSendSpan() override
    {
        WriteGuard g(m_conn.Lock());
        m_keep.reset();
    }

private:
    TVNTInformix &m_conn;
    std::optional<TSessionKeep> m_keep;
};

int TVNTInformix::BeginChangeSend(const std::string &, std::unique_ptr<TVNTSessionSpan> &span)
{
    span.reset();
    WriteGuard g(Lock());
    if (HoldsOpenWork())
        return RefuseOpenWork();
    span = std::make_unique<TSendSpan>(*this);
    return 0;
}

void TVNTInformix::SettleChangeScript(const std::string &kind)
{
    if (kind != kind::Tabelle)
        return;
    // The script just built was sent whole, put back or only shown.
    std::lock_guard<std::mutex> g(m_rebuildLock);
    if (m_rebuilds.empty() || m_rebuilds.back().marker.empty())
        return;
    // A view the rebuild dropped and could not make again lives only in the
    // put-back: it stays until the view stands again.
    for (const auto &d : m_rebuilds.back().dependents) {
        static const std::string dropView = "DROP VIEW ";
        std::string owner, name;
        if (d.drop.rfind(dropView, 0) != 0 || !ifxnames::SplitOwner(d.drop.substr(dropView.size()), owner, name))
            continue;
        TIfxRows rows;
        std::string ignored;
        if (SendCmdResult("select tabid from systables where tabtype='V' and tabname=" + IfxLiteral(name) +
                              " and owner=" + IfxLiteral(owner),
                          rows.data, ignored, false) != 0 ||
            rows.Count() == 0)
            return;
    }
    std::remove(m_rebuilds.back().marker.c_str());
    m_rebuilds.back().marker.clear();
}

int TVNTInformix::ListRebuildLeftovers(TData &rows)
{
    rows.clear();
    rows.push_back({"marker", "database", "table", "file"});
    for (const TIfxRebuildMarker &m : IfxRebuildMarkers(RebuildMarkerFolder(), m_server))
        rows.push_back({m.path, m.database, m.owner + "." + m.table, m.keptFile});
    return 0;
}

int TVNTInformix::PutBackRebuild(const std::string &path, std::string &report)
{
    report.clear();
    TIfxRebuildMarker m;
    if (!ReadIfxRebuildMarker(path, m) || m.server != m_server || !ifxnames::IsPlainName(m.table) ||
        !ifxnames::IsPlainName(m.copy) || m.owner.empty() || m.owner.find_first_of("'\"") != std::string::npos) {
        report = FillText(UserText(*this, 63805), path);
        return CheckInfResult(ifxrc::UnknownOption);
    }
    if (const int code = SelectDB(m.database); code != 0) {
        report = m_lastError;
        return code;
    }
    auto exists = [&](const std::string &name) {
        TIfxRows rows;
        std::string ignored;
        if (!IfxReadOk(SendCmdResult("select owner from systables where tabname = '" + name + "'", rows.data,
                                     ignored, false)))
            return false;
        for (int r = 1; r <= rows.Count(); ++r)
            if (TrimRightEx(rows.Get(r, std::size_t(0))) == m.owner)
                return true;
        return false;
    };
    const std::string q = "'" + m.owner + "'." + m.table;
    std::vector<std::string> statements;
    // The copy still holds the rows: it becomes the table again.
    if (exists(m.copy)) {
        if (exists(m.table))
            statements.push_back("DROP TABLE " + q);
        statements.push_back("RENAME TABLE '" + m.owner + "'." + m.copy + " TO " + m.table);
    }
    TIfxScriptParser parser;
    if (!parser.ParseScript(std::string_view(m.makeAgain), 0, nullptr, 0)) {
        report = FillText(UserText(*this, 63805), path);
        return CheckInfResult(ifxrc::UnknownOption);
    }
    for (std::string &stmt : parser.TakeScripts())
        if (!TrimEx(stmt).empty())
            statements.push_back(std::move(stmt));
    // What is there already (the copy renamed back keeps its indexes, triggers
    // and rights) is left as it is.
    static const std::set<int> there = {-310, -314, -316, -328, -350, -577};
    int failed = 0;
    for (const std::string &stmt : statements) {
        std::string message;
        const int code = Quietly(*this, [&] { return ExecuteDirect(stmt, message); });
        if (code == 0 || there.count(code))
            continue;
        report += RedactSql(TrimEx(stmt)) + ": " + m_lastError + "\n";
        if (failed == 0)
            failed = code;
    }
    if (failed != 0) {
        CheckInfResult(failed);
        return failed;
    }
    std::remove(path.c_str());
    return 0;
}

} // namespace vnt
