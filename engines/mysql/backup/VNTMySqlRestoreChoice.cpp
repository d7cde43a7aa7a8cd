// Which statements of a backup a restore runs, and the journal of what it changed.
#include "engines/mysql/backup/VNTMySqlRestoreChoice.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTRedact.h"
#include "core/VNTStringList.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlRestorePlan.h"
#include "engines/mysql/backup/VNTMySqlRestoreScript.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"
#include "engines/mysql/parser/VNTMySqlParser.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <cctype>

namespace vnt::myrestore {


// The kind and name list of a statement kind, or 0 for kinds that always run.
int kindBit(int kind, const TVNTObjectLists &lists, const TStringList *&list)
{
    using namespace mysqlscan;
    switch (kind) {
    case kCreateTable:
    case kDropTable:
    case kCreateSequence: // a sequence is one of the database's tables
    case kDropSequence:
    case kInsert:
    case kAlterTable:
    case kLock:
        list = &lists.Tables;
        return TBackupOptions::Tables;
    case kCreateView:
    case kDropView:
        list = &lists.Views;
        return TBackupOptions::Views;
    case kCreateFunction:
    case kDropFunction:
        list = &lists.Functions;
        return TBackupOptions::Functions;
    case kCreateProcedure:
    case kDropProcedure:
        list = &lists.Procedures;
        return TBackupOptions::Procedures;
    case kCreateTrigger:
    case kDropTrigger:
        list = &lists.Triggers;
        return TBackupOptions::Triggers;
    case kCreateEvent:
    case kDropEvent:
        list = &lists.Events;
        return TBackupOptions::Events;
    default:
        list = nullptr;
        return 0;
    }
}

// Whether the statement holds IF NOT EXISTS outside quotes (as the backup
// writes CREATE DATABASE and CREATE USER).
bool hasIfNotExists(const std::string &text)
{
    std::string upper;
    for (char c : unversioned(text).substr(0, 200))
        upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("IF NOT EXISTS") != std::string::npos;
}

// The statement's kind; a database drop also inside a version comment.
int statementKind(TMySqlParser &parser, const std::string &text)
{
    if (parser.StmtKind != 0)
        return parser.StmtKind;
    return mysqlscan::ParseKind(unversioned(text)) == mysqlscan::kDropDatabase ? mysqlscan::kDropDatabase : 0;
}

bool isDrop(int kind)
{
    using namespace mysqlscan;
    return kind == kDropTable || kind == kDropSequence || kind == kDropView || kind == kDropFunction ||
           kind == kDropProcedure || kind == kDropTrigger || kind == kDropEvent;
}

// A statement of the backup that only sets the session (SET NAMES, a session
// variable, a user variable): a finish makes it again before it resumes.
std::string statementHead(const std::string &text, size_t length)
{
    std::string upper = trimmedStart(unversioned(text)).substr(0, length);
    for (char &ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return upper;
}

const char *objectWord(int kind)
{
    using namespace mysqlscan;
    switch (kind) {
    case kCreateTable: case kDropTable: return "TABLE";
    case kCreateSequence: case kDropSequence: return "SEQUENCE";
    case kCreateView: case kDropView: return "VIEW";
    case kCreateProcedure: case kDropProcedure: return "PROCEDURE";
    case kCreateFunction: case kDropFunction: return "FUNCTION";
    case kCreateEvent: case kDropEvent: return "EVENT";
    case kCreateTrigger: case kDropTrigger: return "TRIGGER";
    default: return nullptr;
    }
}

bool setsSessionOnly(int kind, const std::string &text)
{
    using namespace mysqlscan;
    const std::string upper = statementHead(text, 24);
    if (upper.starts_with("SET PASSWORD") || upper.starts_with("SET DEFAULT ROLE") || upper.starts_with("SET ROLE") ||
        upper.starts_with("SET GLOBAL"))
        return false;
    return kind == kSet || kind == kSetIsolation || upper.starts_with("SET ") || upper.starts_with("SET\t") ||
           upper.starts_with("SET\n");
}

bool madeInTarget(int kind)
{
    using namespace mysqlscan;
    return kind == kCreateView || kind == kDropView || kind == kCreateProcedure || kind == kDropProcedure ||
           kind == kCreateFunction || kind == kDropFunction || kind == kCreateTrigger || kind == kDropTrigger;
}

// Whether a statement of the restore runs: its kind bit is chosen, drops only with
// option 2, and a named object only when its list holds it (an empty list holds all).
bool chosen(const std::string &text, int kind, const TVNTObjectLists &lists, const TBackupOptions &options,
            TMySqlAnalyser &analyser, bool wholeDatabase, const TBackupFacts &facts)
{
    using namespace mysqlscan;
    // The database goes only when the user asked for drops and for all of it.
    if (kind == kDropDatabase)
        return options.Drops && wholeDatabase;
    const TStringList *list = nullptr;
    const int bit = kindBit(kind, lists, list);
    if (bit == 0)
        return true;
    if (bit == TBackupOptions::Triggers && analyser.Analyse(unversioned(text), kind) && !analyser.Names.Empty() &&
        TriggerFollowsTable(facts, analyser.Names[0], lists, options))
        return true;
    if (!options.Has(static_cast<TBackupOptions::TKind>(bit)))
        return false;
    if (isDrop(kind) && !options.Drops)
        return false;
    if (!analyser.Analyse(unversioned(text), kind) || analyser.Names.Empty())
        return true;
    return list->Empty() || list->IndexOf(analyser.Names[0]) >= 0;
}

void TRestoreJournal::Did(int what, const std::string &name)
{
    std::lock_guard l(m_lock);
    for (auto &[w, names] : m_done)
        if (w == what) {
            names.push_back(name);
            return;
        }
    m_done.push_back({what, {name}});
}

void TRestoreJournal::Loading(const std::string &table)
{
    std::lock_guard l(m_lock);
    m_loading.insert(table);
}

void TRestoreJournal::Loaded(const std::string &table)
{
    {
        std::lock_guard l(m_lock);
        m_loading.erase(table);
    }
    Did(kTextLoaded, table);
}

std::string TRestoreJournal::Text(const std::set<std::string> &transactional)
{
    std::lock_guard l(m_lock);
    std::string t;
    for (const auto &[what, names] : m_done) {
        t += (t.empty() ? "" : "; ") + UserText(m_conn, what) + " ";
        for (size_t i = 0; i < names.size() && i < 20; ++i)
            t += (i ? ", " : "") + names[i];
        if (names.size() > 20)
            t += " " + FillText(UserText(m_conn, kTextMore), std::to_string(names.size() - 20));
    }
    for (const auto &table : m_loading) {
        const std::string plain = table.size() > 2 ? table.substr(1, table.size() - 2) : table;
        t += (t.empty() ? "" : "; ") +
             FillText(UserText(m_conn, transactional.count(plain) ? kTextLoadingNone : kTextLoadingKept), table);
    }
    return t.empty() ? UserText(m_conn, kTextNothingChanged) : FillText(UserText(m_conn, kTextHadDone), t);
}

// What a statement the restore ran changed, for the journal: a text id and the
// name, or id 0 for one that changes only the session.
std::pair<int, std::string> changeOf(int kind, const std::string &text, TMySqlAnalyser &analyser)
{
    using namespace mysqlscan;
    int what = 0;
    switch (kind) {
    case kSet: case kUse: case kLock: case kUnlock: case kCommit: case kRollback: case kBegin: case kSetIsolation:
        return {};
    case kDropDatabase: what = 64120; break;
    case kCreateDatabase: what = 64121; break;
    case kCreateTable: what = 64122; break;
    case kDropTable: what = 64123; break;
    case kCreateView: what = 64124; break;
    case kDropView: what = 64125; break;
    case kCreateFunction: what = 64126; break;
    case kDropFunction: what = 64127; break;
    case kCreateProcedure: what = 64128; break;
    case kDropProcedure: what = 64129; break;
    case kCreateTrigger: what = 64130; break;
    case kDropTrigger: what = 64131; break;
    case kCreateEvent: what = 64132; break;
    case kDropEvent: what = 64133; break;
    case kCreateSequence: what = 64144; break;
    case kDropSequence: what = 64145; break;
    default: break;
    }
    if (what && analyser.Analyse(unversioned(text), kind) && !analyser.Names.Empty())
        return {what, TVNTMySqlEngine::QuoteIdent(analyser.Names[0])};
    // Anything else as it began, on one line.
    std::string head = trimmedLine(RedactSql(text));
    if (head.empty())
        return {};
    return {kTextRan, "\"" + head + "\""};
}

} // namespace vnt::myrestore
