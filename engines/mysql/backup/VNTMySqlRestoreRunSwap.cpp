// A restore's swap, once the scratch holds every chosen table whole: the
// foreign keys the swap will point at the new tables are tried on empty copies
// in the scratch first and the grants on routines checked against the
// catalogue; then one RENAME TABLE puts the tables in the target and
// the tables they replace aside (their triggers cannot move to another
// database: those of the replaced tables are dropped just before and made
// again should the rename fail). Then the views, routines and triggers are
// made once, in the target, short of the point of no return; past it the
// events (proven in the scratch) and the grants. What a restore of the whole
// database does not keep (views, routines, events the backup lacks) and the
// tables put aside are dropped last. Each step is written to the
// marker's journal, synced, before it is made, with its way back (the exact
// text of what it drops, with its settings and rights, a key's ADD, the
// rename): the journal's one reader undoes a run that fails or is killed short
// of its point of no return, finishes one past it and names the rest.
#include "engines/mysql/backup/VNTMySqlRestoreRun.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTRedact.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlRestoreIdentity.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <QString>

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <set>
#include <cctype>

#include <unistd.h>

namespace vnt::myrestore {

namespace {

// The server's ER_TABLE_EXISTS_ERROR, which a CREATE TABLE in place would
// have answered: the result of the restore's own refusal.
constexpr int kTableExists = 1050;
// "Die Tabellen %s gibt es ... schon" (tables in the way of a restore without
// drops) and the marker's line for a swap under way.
constexpr int kTextTablesExist = 64156, kTextMarkerSwap = 64159;
// "Der Fremdschlüssel %s der Tabelle %s ließe sich nach dem Tausch nicht ..."
constexpr int kTextKeyUntried = 64194;
// "Die Anweisung %s nennt die Routine %s, die es nach dem Tausch nicht gäbe ..."
constexpr int kTextGrantWithoutRoutine = 64197;
constexpr int kNoSuchRoutine = 1305; // the server's ER_SP_DOES_NOT_EXIST
// "Diese Objekte würde die Wiederherstellung löschen, ließe sie aber mit diesem Konto nicht wieder anlegen ..."
constexpr int kTextCannotRemake = 64210;
// Rights the swap's steps need that the account lacks; tables it would move
// that it cannot know again by their identity.
constexpr int kTextSwapNeedsRights = 70222, kTextNoIdentity = 70223;
// "Die Datenbank %s der Wiederherstellung wurde nicht gelöscht: sie hält, was die Wiederherstellung nicht dort hingestellt hat (%s) ..."
constexpr int kTextForeignKept = 70209;
constexpr int kNoRight = 1227; // the server's ER_SPECIFIC_ACCESS_DENIED_ERROR
constexpr int kTextJournalUnwritten = 64154;
// "Diese Objekte standen vor der Wiederherstellung auf dem Server ...: %s ... Datei %s ..."
constexpr int kTextLeftObjects = 64198;
// "Eine abgebrochene Wiederherstellung dieser Datenbank ist noch nicht in Ordnung gebracht (Datei %s) ..."
constexpr int kTextJournalLeft = 68208;
constexpr int kJournalLeft = 1290; // the server's ER_OPTION_PREVENTS_STATEMENT: the left journal prevents it
// The empty copy a key is tried on in the scratch.
constexpr std::string_view kKeyProbe = "#vnt_key_probe";

} // namespace

TSwapFault &SwapFault()
{
    static TSwapFault fault;
    return fault;
}

// What the swap moves and makes again, read from the catalogue before it.
struct TMySqlRestoreRun::TSwapPlan {
    // A statement that points a foreign key or a sequence default at the
    // target after the swap. A key's drop and add come as two: the server
    // does not take a key's name twice in one ALTER TABLE.
    struct TRepoint {
        std::string statement;
        bool keyDrop = false;
        // A key of a table the restore does not replace: swapped back, it is
        // pointed at the table it had.
        bool outside = false;
        // Where the key is tried before the swap: its table's definition, the
        // table it will refer to, its columns and the referred ones, its name.
        std::string probeLike, probeRefers, columns, referred, name, table, refersAfter;
        // An outside key: its journal entry (the ADD that puts it back).
        mybackup::TKeptObject key;
    };
    std::vector<std::string> tables;          // every table of the scratch
    std::vector<std::string> displaced;       // the target's tables they replace
    std::vector<std::string> scratchTriggers; // dropped before the swap
    std::vector<std::string> liveTriggers;    // the displaced tables' triggers
    // The exact text of every live object the swap may drop or rename away:
    // in the marker before the first of them goes.
    std::vector<mybackup::TKeptObject> kept;
    // Foreign keys and sequence defaults pointed at the target after the swap.
    std::vector<TRepoint> repoint;
    // What a restore of the whole database drops in the target after the
    // swap: the views, routines and events the backup makes again (before
    // it makes them), those it lacks (last of all); and the tables it puts
    // aside with the replaced ones.
    std::vector<std::string> wholeDrops, lastDrops;
    // "KIND name" of what the last drops take: gone for good once made.
    std::set<std::string> lacking;
    // What the server holds of each view, routine and trigger of the target,
    // by kind and name (ObjectPrint), before the swap.
    std::map<std::pair<std::string, std::string>, std::string> keptPrints;
    // The definer of each object in `kept` (a key's is empty).
    std::vector<std::string> definers;
    std::vector<std::string> setAside;
    // The identities of the tables the swap moves, and of one that tells the
    // target when it moves none of the target's: the journal knows them again.
    std::map<std::string, std::string> targetIdentities, scratchIdentities;
};

namespace {

// The first column of each row `sql` reads, after `out`'s; 0 or the failure.
int swapColumn(TVNTMySql &c, const std::string &sql, std::vector<std::string> &out)
{
    TData rows;
    const int r = c.SendCmdResult(sql, rows, c.Info(), false);
    for (size_t i = 1; r == 0 && i < rows.size(); ++i)
        if (!rows[i].empty())
            out.push_back(rows[i][0]);
    return r;
}

// A routine's name compared without regard to case.
std::string foldedName(const std::string &name) { return QString::fromStdString(name).toLower().toStdString(); }

// The kind of a drop the swap builds ("DROP VIEW ...", "DROP PROCEDURE ...").
int dropKind(const std::string &statement)
{
    using namespace mysqlscan;
    for (const auto &[word, kind] : {std::pair<const char *, int>{"DROP VIEW ", kDropView},
                                     {"DROP PROCEDURE ", kDropProcedure},
                                     {"DROP FUNCTION ", kDropFunction},
                                     {"DROP EVENT ", kDropEvent}})
        if (statement.starts_with(word))
            return kind;
    return kDropView;
}

// A GRANT of the script.
bool isGrant(const std::string &text)
{
    const std::string head = statementHead(text, 6);
    return head == "GRANT " || head == "GRANT\t" || head == "GRANT\n";
}

// A statement made in the target short of the point of no return: a view,
// routine or trigger, made or dropped, and a change of the database's
// options the routines after it are made under.
bool madeBeforeNoReturn(int kind, const std::string &text)
{
    if (madeInTarget(kind))
        return true;
    const std::string head = statementHead(text, 24);
    return head.starts_with("ALTER DATABASE") || head.starts_with("ALTER SCHEMA");
}

// "'a','b'" for an IN list.
std::string literalList(TVNTMySql &c, const std::vector<std::string> &names)
{
    std::string t;
    for (const auto &n : names)
        t += (t.empty() ? "" : ",") + c.QuoteLiteral(n);
    return t;
}

// A key's rule as the catalogue names it; RESTRICT for one it does not know.
std::string repointRule(const std::string &v)
{
    for (const char *known : {"CASCADE", "SET NULL", "NO ACTION", "RESTRICT", "SET DEFAULT"})
        if (v == known)
            return v;
    return std::string("RESTRICT");
}

} // namespace

int TMySqlRestoreRun::ReadSwap(TSwapPlan &plan)
{
    int r = ReadSwapTables(plan);
    if (r == 0)
        r = ReadWholeTables(plan);
    if (r == 0)
        r = ReadRepoints(plan);
    if (r == 0)
        r = ReadSwapTriggers(plan);
    if (r == 0)
        r = ReadKept(plan);
    if (r == 0)
        r = ReadSequenceDefaults(plan);
    if (r == 0)
        r = ReadWholeRoutines(plan);
    return r;
}

// The scratch's tables and those of the target they replace.
int TMySqlRestoreRun::ReadSwapTables(TSwapPlan &plan)
{
    TVNTMySql &c = m_conn;
    std::vector<std::string> &tables = plan.tables, &displaced = plan.displaced;
    int r = swapColumn(c,
                       "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                           c.QuoteLiteral(m_scratch) + " AND TABLE_TYPE<>'VIEW'",
                       tables);
    if (r == 0 && !tables.empty() && m_targetExists)
        r = swapColumn(c,
                       "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                           c.QuoteLiteral(m_target) + " AND TABLE_NAME IN (" + literalList(c, tables) + ")",
                       displaced);
    if (r != 0)
        return r;
    // Without drops no table of the target is replaced, as a CREATE TABLE
    // in place would have been refused.
    if (!displaced.empty() && !m_opt.Drops) {
        std::string names;
        for (const auto &n : displaced)
            names += (names.empty() ? "" : ", ") + c.QuoteIdent(n);
        const std::string text = FillText(FillText(UserText(c, kTextTablesExist), names), c.QuoteIdent(m_target));
        c.Info() += text + "\n";
        return OwnRefusal(kTableExists, text);
    }
    return 0;
}

// The whole database: the tables the backup does not hold go aside with the
// replaced ones and are dropped with them at the end, as with the database's
// drop (the user agreed, or there were none); its views go after the swap.
int TMySqlRestoreRun::ReadWholeTables(TSwapPlan &plan)
{
    if (!m_wholeDatabase || !m_targetExists)
        return 0;
    TVNTMySql &c = m_conn;
    const std::string qt = c.QuoteIdent(m_target);
    TData rows;
    int r = c.SendCmdResult("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                                c.QuoteLiteral(m_target),
                            rows, c.Info(), false);
    if (r != 0)
        return r;
    const auto &tables = plan.tables;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].size() < 2 || std::find(tables.begin(), tables.end(), rows[i][0]) != tables.end())
            continue;
        if (rows[i][1] != "VIEW")
            plan.setAside.push_back(rows[i][0]);
        else if (m_backupObjects.count({"VIEW", rows[i][0]}))
            plan.wholeDrops.push_back("DROP VIEW " + qt + "." + c.QuoteIdent(rows[i][0]));
        else {
            plan.lastDrops.push_back("DROP VIEW " + qt + "." + c.QuoteIdent(rows[i][0]));
            plan.lacking.insert("VIEW " + rows[i][0]);
        }
    }
    return 0;
}

// A foreign key follows the table it refers to through a rename: one of a
// table outside the restore would follow a replaced table aside, one of a
// restored table to a table the scratch lacks would stay pointing into the
// scratch. Both are pointed at the target's table after the swap.
int TMySqlRestoreRun::ReadRepoints(TSwapPlan &plan)
{
    if (plan.tables.empty())
        return 0;
    TVNTMySql &c = m_conn;
    const std::string inList = literalList(c, plan.tables);
    std::string where = "(rc.CONSTRAINT_SCHEMA=" + c.QuoteLiteral(m_scratch) + " AND rc.UNIQUE_CONSTRAINT_SCHEMA=" +
                        c.QuoteLiteral(m_scratch) + " AND rc.REFERENCED_TABLE_NAME NOT IN (" + inList + "))";
    // A key a killed restore left referring into its aside database is the
    // business of that restore's journal (read before this plan), never
    // taken over here: another database's key stays as it is.
    if (!plan.displaced.empty())
        where += " OR (rc.UNIQUE_CONSTRAINT_SCHEMA=" + c.QuoteLiteral(m_target) + " AND rc.REFERENCED_TABLE_NAME IN (" +
                 literalList(c, plan.displaced) + ") AND NOT (rc.CONSTRAINT_SCHEMA=" + c.QuoteLiteral(m_target) +
                 " AND rc.TABLE_NAME IN (" + inList + ")))";
    TData keys;
    if (const int r = c.SendCmdResult("SELECT rc.CONSTRAINT_SCHEMA, rc.TABLE_NAME, rc.CONSTRAINT_NAME, "
                                      "rc.REFERENCED_TABLE_NAME, rc.UPDATE_RULE, rc.DELETE_RULE, k.COLUMN_NAME, "
                                      "k.REFERENCED_COLUMN_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS rc JOIN "
                                      "information_schema.KEY_COLUMN_USAGE k ON k.CONSTRAINT_SCHEMA=rc.CONSTRAINT_SCHEMA "
                                      "AND k.TABLE_NAME=rc.TABLE_NAME AND k.CONSTRAINT_NAME=rc.CONSTRAINT_NAME WHERE (" +
                                          where + ") ORDER BY rc.CONSTRAINT_SCHEMA, rc.TABLE_NAME, rc.CONSTRAINT_NAME, "
                                                  "k.ORDINAL_POSITION",
                                      keys, c.Info(), false);
        r != 0)
        return r;
    for (size_t i = 1; i < keys.size();) {
        const auto &k = keys[i];
        if (k.size() < 8) {
            ++i;
            continue;
        }
        std::string cols, refs;
        size_t j = i;
        for (; j < keys.size() && keys[j].size() >= 8 && keys[j][0] == k[0] && keys[j][1] == k[1] &&
               keys[j][2] == k[2];
             ++j) {
            cols += (cols.empty() ? "" : ", ") + c.QuoteIdent(keys[j][6]);
            refs += (refs.empty() ? "" : ", ") + c.QuoteIdent(keys[j][7]);
        }
        AddRepoint(plan, k, cols, refs);
        i = j;
    }
    return 0;
}

// The drop and the add that point the key `k` (a row of ReadRepoints' read)
// at the target's table.
void TMySqlRestoreRun::AddRepoint(TSwapPlan &plan, const TDataRow &k, const std::string &cols,
                                  const std::string &refs)
{
    TVNTMySql &c = m_conn;
    const std::string qs = c.QuoteIdent(m_scratch), qt = c.QuoteIdent(m_target);
    const std::string table = (k[0] == m_scratch ? qt : c.QuoteIdent(k[0])) + "." + c.QuoteIdent(k[1]);
    const bool outside = k[0] != m_scratch;
    // A table going aside takes its keys with it.
    if (outside && k[0] == m_target && std::find(plan.setAside.begin(), plan.setAside.end(), k[1]) != plan.setAside.end())
        return;
    TSwapPlan::TRepoint drop;
    drop.statement = "ALTER TABLE " + table + " DROP FOREIGN KEY " + c.QuoteIdent(k[2]);
    drop.keyDrop = true;
    drop.outside = outside;
    TSwapPlan::TRepoint add;
    // RESTRICT, the default, goes unsaid: said, the server (its keys checks
    // off) keeps it as NO ACTION, which SHOW CREATE then shows.
    auto clause = [&](const char *on, const std::string &v) {
        const std::string r = repointRule(v);
        return r == "RESTRICT" ? std::string() : std::string(" ON ") + on + " " + r;
    };
    add.statement = "ALTER TABLE " + table + " ADD CONSTRAINT " + c.QuoteIdent(k[2]) + " FOREIGN KEY (" + cols +
                    ") REFERENCES " + qt + "." + c.QuoteIdent(k[3]) + " (" + refs + ")" + clause("DELETE", k[5]) +
                    clause("UPDATE", k[4]);
    add.outside = outside;
    // After the swap a key of a table outside the restore refers to a table
    // now in the scratch; one of a restored table to the target's table,
    // which stays.
    add.probeLike = c.QuoteIdent(k[0]) + "." + c.QuoteIdent(k[1]);
    const bool restored = std::find(plan.tables.begin(), plan.tables.end(), k[3]) != plan.tables.end();
    add.probeRefers = (outside && restored ? qs : qt) + "." + c.QuoteIdent(k[3]);
    add.columns = cols;
    add.referred = refs;
    add.name = c.QuoteIdent(k[2]);
    add.table = table;
    add.refersAfter = qt + "." + c.QuoteIdent(k[3]);
    // A live key is dropped before it is added again: its text is kept.
    if (outside)
        drop.key = add.key = {"FOREIGN KEY", k[0], k[2], k[1], m_target, {}, {}, {}, {}, add.statement, {}, {}, {}};
    plan.repoint.push_back(drop);
    plan.repoint.push_back(add);
}

// The scratch's triggers, and those of the tables going aside.
int TMySqlRestoreRun::ReadSwapTriggers(TSwapPlan &plan)
{
    TVNTMySql &c = m_conn;
    int r = swapColumn(c,
                       "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" +
                           c.QuoteLiteral(m_scratch),
                       plan.scratchTriggers);
    if (r != 0)
        return r;
    // A trigger cannot leave its database: those of the tables going aside
    // (which go with them in any case) are dropped just before the swap, and
    // made again should the swap fail or be undone.
    std::vector<std::string> aside = plan.displaced;
    aside.insert(aside.end(), plan.setAside.begin(), plan.setAside.end());
    // Read in the order they fire, which is the order they are made again in.
    if (!aside.empty())
        r = swapColumn(c,
                       "SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" +
                           c.QuoteLiteral(m_target) + " AND EVENT_OBJECT_TABLE IN (" + literalList(c, aside) +
                           ") ORDER BY EVENT_OBJECT_TABLE, EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER",
                       plan.liveTriggers);
    return r;
}

// A default that reads a sequence names it with the database it was made in:
// the scratch's becomes the target's.
int TMySqlRestoreRun::ReadSequenceDefaults(TSwapPlan &plan)
{
    if (plan.tables.empty())
        return 0;
    TVNTMySql &c = m_conn;
    const std::string qt = c.QuoteIdent(m_target);
    TData defaults;
    if (const int r = c.SendCmdResult("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_DEFAULT FROM information_schema.COLUMNS "
                                      "WHERE TABLE_SCHEMA=" + c.QuoteLiteral(m_scratch) +
                                          " AND COLUMN_DEFAULT LIKE '%nextval(%'",
                                      defaults, c.Info(), false);
        r != 0)
        return r;
    const std::string from = c.QuoteIdent(m_scratch) + ".", to = qt + ".";
    for (size_t i = 1; i < defaults.size(); ++i) {
        if (defaults[i].size() < 3 || defaults[i][2].find(from) == std::string::npos)
            continue;
        std::string expression = defaults[i][2];
        for (size_t at = 0; (at = expression.find(from, at)) != std::string::npos; at += to.size())
            expression.replace(at, from.size(), to);
        TSwapPlan::TRepoint point;
        point.statement = "ALTER TABLE " + qt + "." + c.QuoteIdent(defaults[i][0]) + " ALTER COLUMN " +
                          c.QuoteIdent(defaults[i][1]) + " SET DEFAULT (" + expression + ")";
        plan.repoint.push_back(point);
    }
    return 0;
}

// What the whole database's restore drops of the target's routines and
// events: those the backup makes again, before it makes them; the others
// (which the backup lacks) last. The backup's routines are those its script
// makes, its events those proven in the scratch.
int TMySqlRestoreRun::ReadWholeRoutines(TSwapPlan &plan)
{
    if (!m_wholeDatabase || !m_targetExists)
        return 0;
    TVNTMySql &c = m_conn;
    const std::string qt = c.QuoteIdent(m_target);
    TData rows;
    const std::string ls = c.QuoteLiteral(m_scratch), lt = c.QuoteLiteral(m_target);
    if (const int r = c.SendCmdResult("SELECT ROUTINE_NAME, ROUTINE_TYPE, 0 FROM information_schema.ROUTINES WHERE "
                                      "ROUTINE_SCHEMA=" + lt +
                                          " UNION ALL SELECT e.EVENT_NAME, 'EVENT', EXISTS(SELECT 1 FROM "
                                          "information_schema.EVENTS s WHERE s.EVENT_SCHEMA=" + ls +
                                          " AND s.EVENT_NAME=e.EVENT_NAME) FROM information_schema.EVENTS e WHERE "
                                          "e.EVENT_SCHEMA=" + lt,
                                      rows, c.Info(), false);
        r != 0)
        return r;
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].size() < 3)
            continue;
        const bool again = rows[i][1] == "EVENT" ? rows[i][2] == "1"
                                                 : m_backupObjects.count({rows[i][1], foldedName(rows[i][0])}) > 0;
        (again ? plan.wholeDrops : plan.lastDrops)
            .push_back("DROP " + rows[i][1] + " " + qt + "." + c.QuoteIdent(rows[i][0]));
        if (!again)
            plan.lacking.insert(rows[i][1] + " " + rows[i][0]);
    }
    return 0;
}

// What the swap may drop: the replaced tables' triggers, and of each kind the
// restore makes again (every kind for the whole database) all the target's
// objects, whose drops the backup's script may hold. Read with the results
// unconverted: the text's bytes are those the object was made from, in the
// character set kept with it.
int TMySqlRestoreRun::ReadKept(TSwapPlan &plan)
{
    if (!m_targetExists)
        return 0;
    std::vector<std::array<std::string, 4>> wanted;
    int r = ListKept(plan, wanted);
    if (r != 0 || wanted.empty())
        return r;
    if ((r = ReadKeptTexts(plan, wanted)) != 0 || (r = ReadTriggerNeighbours(plan)) != 0)
        return r;
    if (!mybackup::ObjectPrints(m_conn, m_target, plan.keptPrints))
        return m_conn.CheckError(m_conn.LastErrorNumber());
    return ReadRights(plan);
}

// Kind, name, table (a trigger's) and definer of each object ReadKept keeps.
int TMySqlRestoreRun::ListKept(const TSwapPlan &plan, std::vector<std::array<std::string, 4>> &wanted)
{
    TVNTMySql &c = m_conn;
    std::set<int> touched;
    for (const auto &later : m_later) {
        const TStringList *list = nullptr;
        touched.insert(kindBit(later.first, m_lists, list));
    }
    auto all = [&](int bit) { return m_wholeDatabase || touched.count(bit) > 0; };
    const std::string lt = c.QuoteLiteral(m_target);
    auto add = [&](const std::string &kind, const std::string &sql) {
        TData rows;
        const int r = c.SendCmdResult(sql, rows, c.Info(), false);
        for (size_t i = 1; r == 0 && i < rows.size(); ++i)
            if (rows[i].size() >= 3)
                wanted.push_back({kind, rows[i][0], rows[i][1], rows[i][2]});
        return r;
    };
    const std::string names = literalList(c, plan.liveTriggers);
    int r = 0;
    if (all(TBackupOptions::Triggers) || !names.empty())
        r = add("TRIGGER", "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, DEFINER FROM information_schema.TRIGGERS WHERE "
                           "TRIGGER_SCHEMA=" + lt +
                               (all(TBackupOptions::Triggers) ? std::string() : " AND TRIGGER_NAME IN (" + names + ")") +
                               " ORDER BY EVENT_OBJECT_TABLE, EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER");
    if (r == 0 && all(TBackupOptions::Views))
        r = add("VIEW", "SELECT TABLE_NAME, '', DEFINER FROM information_schema.VIEWS WHERE TABLE_SCHEMA=" + lt);
    // The schema as the literal above, the type a word of the program's.
    for (const auto &[bit, type] : {std::pair<int, const char *>{TBackupOptions::Procedures, "PROCEDURE"},
                                    std::pair<int, const char *>{TBackupOptions::Functions, "FUNCTION"}})
        if (r == 0 && all(bit))
            r = add(type, "SELECT ROUTINE_NAME, '', DEFINER FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" +
                              lt + " AND ROUTINE_TYPE='" + type + "'");
    if (r == 0 && all(TBackupOptions::Events))
        r = add("EVENT", "SELECT EVENT_NAME, '', DEFINER FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + lt);
    return r;
}

// The exact text and settings of each object `wanted` names, into `plan.kept`.
int TMySqlRestoreRun::ReadKeptTexts(TSwapPlan &plan, const std::vector<std::array<std::string, 4>> &wanted)
{
    TVNTMySql &c = m_conn;
    const std::string qt = c.QuoteIdent(m_target);
    // Read unconverted: the text's bytes are those the object was made from;
    // and in the target, where the server writes a view's names as they were
    // written, not qualified as it shows them to another database.
    TSessionKeep results(c, {"character_set_results"}, true);
    int r = results.UseDatabase(m_target);
    if (r == 0)
        r = results.Set("character_set_results", "binary");
    if (r != 0)
        return r;
    for (const auto &[kind, name, table, definer] : wanted) {
        TData rows;
        if ((r = c.SendCmdResult("SHOW CREATE " + kind + " " + qt + "." + c.QuoteIdent(name), rows, c.Info(),
                                 false)) != 0)
            break;
        if (rows.size() < 2)
            continue;
        auto field = [&](std::string_view header) {
            for (size_t i = 0; i < rows[0].size() && i < rows[1].size(); ++i)
                if (rows[0][i] == header)
                    return rows[1][i];
            return std::string();
        };
        mybackup::TKeptObject k;
        k.kind = kind;
        k.database = m_target;
        k.name = name;
        k.table = table;
        k.sqlMode = field("sql_mode");
        k.charset = field("character_set_client");
        k.collation = field("collation_connection");
        k.timeZone = field("time_zone");
        k.text = field(kind == "TRIGGER"     ? "SQL Original Statement"
                       : kind == "VIEW"      ? "Create View"
                       : kind == "EVENT"     ? "Create Event"
                       : kind == "PROCEDURE" ? "Create Procedure"
                                             : "Create Function");
        plan.definers.push_back(definer);
        plan.kept.push_back(std::move(k));
    }
    return r;
}

// Each trigger's neighbours in its table's firing order, for its place when
// it is made again.
int TMySqlRestoreRun::ReadTriggerNeighbours(TSwapPlan &plan)
{
    TVNTMySql &c = m_conn;
    TData order;
    if (const int r = c.SendCmdResult("SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE, EVENT_MANIPULATION, ACTION_TIMING FROM "
                                      "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + c.QuoteLiteral(m_target) +
                                          " ORDER BY EVENT_OBJECT_TABLE, EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER",
                                      order, c.Info(), false);
        r != 0)
        return r;
    auto sameGroup = [&](size_t a, size_t b) {
        return order[a].size() >= 4 && order[b].size() >= 4 && order[a][1] == order[b][1] &&
               order[a][2] == order[b][2] && order[a][3] == order[b][3];
    };
    for (auto &k : plan.kept)
        for (size_t i = 1; k.kind == "TRIGGER" && i < order.size(); ++i)
            if (order[i].size() >= 4 && order[i][0] == k.name && order[i][1] == k.table) {
                if (i > 1 && sameGroup(i - 1, i))
                    k.follows = order[i - 1][0];
                if (i + 1 < order.size() && sameGroup(i, i + 1))
                    k.precedes = order[i + 1][0];
            }
    return 0;
}

namespace {


// "EXECUTE, ALTER ROUTINE" of a privilege table's set; `grantOption` set
// where it holds GRANT.
std::string privilegeList(const std::string &set, bool &grantOption)
{
    std::string list;
    for (size_t from = 0; from <= set.size();) {
        size_t comma = set.find(',', from);
        if (comma == std::string::npos)
            comma = set.size();
        std::string one = set.substr(from, comma - from);
        from = comma + 1;
        for (char &ch : one)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (one == "GRANT")
            grantOption = true;
        else if (!one.empty())
            list += (list.empty() ? "" : ", ") + one;
    }
    return list;
}

// The privilege tables' rows on the target's objects, by object.
struct TPrivilegeRows {
    TData procs, tables, columns;
    std::map<std::string, std::vector<size_t>> procRows, tableRows, columnRows;

    // The rows of each object, in the order the server gave them.
    void Index()
    {
        for (size_t i = 1; i < procs.size(); ++i)
            if (procs[i].size() >= 5)
                procRows[procs[i][3] + " " + foldedName(procs[i][4])].push_back(i);
        for (size_t i = 1; i < tables.size(); ++i)
            if (tables[i].size() >= 4)
                tableRows[tables[i][3]].push_back(i);
        for (size_t i = 1; i < columns.size(); ++i)
            if (columns[i].size() >= 5)
                columnRows[columns[i][3]].push_back(i);
    }
    static std::vector<size_t> Of(const std::map<std::string, std::vector<size_t>> &index, const std::string &key)
    {
        const auto found = index.find(key);
        return found == index.end() ? std::vector<size_t>() : found->second;
    }
};

// The GRANT statements the rows give on the routine or view `k` of the
// target `qt`.
void addObjectGrants(TVNTMySql &c, const std::string &qt, const TPrivilegeRows &p, mybackup::TKeptObject &k)
{
    auto account = [&](const std::string &user, const std::string &host) {
        // A role has no host.
        return host.empty() ? c.QuoteLiteral(user) : c.QuoteLiteral(user) + "@" + c.QuoteLiteral(host);
    };
    const bool routine = k.kind == "PROCEDURE" || k.kind == "FUNCTION";
    const std::string on = (routine ? k.kind + " " : std::string()) + qt + "." + c.QuoteIdent(k.name);
    const TData &rows = routine ? p.procs : p.tables;
    for (size_t i : routine ? p.Of(p.procRows, k.kind + " " + foldedName(k.name)) : p.Of(p.tableRows, k.name)) {
        bool option = false;
        const std::string list = privilegeList(rows[i][2], option);
        // The privileges are the server's words (privilegeList), the object and the account quoted above.
        if (!list.empty())
            k.grants.push_back("GRANT " + list + " ON " + on + " TO " + account(rows[i][0], rows[i][1]) +
                               (option ? " WITH GRANT OPTION" : ""));
    }
    if (routine)
        return;
    for (size_t i : p.Of(p.columnRows, k.name)) {
        bool option = false;
        std::string list;
        for (const std::string &each : {std::string(privilegeList(p.columns[i][2], option))})
            for (size_t from = 0; from < each.size();) {
                size_t comma = each.find(", ", from);
                if (comma == std::string::npos)
                    comma = each.size();
                list += (list.empty() ? "" : ", ") + each.substr(from, comma - from) + " (" +
                        c.QuoteIdent(p.columns[i][4]) + ")";
                from = comma + 2;
            }
        // As above; the columns quoted in the list.
        if (!list.empty())
            k.grants.push_back("GRANT " + list + " ON " + on + " TO " + account(p.columns[i][0], p.columns[i][1]));
    }
}

} // namespace

// The rights held on each routine and view the swap may drop, as GRANT
// statements: the server revokes a routine's with its drop. Read from the
// privilege tables; an account that may not read them keeps none (said in
// the run's information).
int TMySqlRestoreRun::ReadRights(TSwapPlan &plan)
{
    TVNTMySql &c = m_conn;
    TErrorsQuiet quiet(c);
    // One read per privilege table for every object of the target: a
    // routine's name is compared without regard to case, a table's as the
    // privilege table holds it.
    const bool anyRoutine = std::any_of(plan.kept.begin(), plan.kept.end(), [](const mybackup::TKeptObject &k) {
        return k.kind == "PROCEDURE" || k.kind == "FUNCTION";
    });
    const bool anyView =
        std::any_of(plan.kept.begin(), plan.kept.end(), [](const mybackup::TKeptObject &k) { return k.kind == "VIEW"; });
    const std::string where = " WHERE Db=" + c.QuoteLiteral(m_target);
    TPrivilegeRows p;
    for (const auto &[wanted, sql, rows] :
         {std::tuple<bool, std::string, TData *>{anyRoutine, "SELECT User, Host, Proc_priv, Routine_type, Routine_name FROM mysql.procs_priv", &p.procs},
          {anyView, "SELECT User, Host, Table_priv, Table_name FROM mysql.tables_priv", &p.tables},
          {anyView, "SELECT User, Host, Column_priv, Table_name, Column_name FROM mysql.columns_priv", &p.columns}}) {
        std::string said;
        if (wanted && c.SendCmdResult(sql + where, *rows, said, false) != 0) {
            c.Info() += c.LastErrorText() + "\n";
            rows->clear();
        }
    }
    p.Index();
    const std::string qt = c.QuoteIdent(m_target);
    for (auto &k : plan.kept)
        if (k.kind == "PROCEDURE" || k.kind == "FUNCTION" || k.kind == "VIEW")
            addObjectGrants(c, qt, p, k);
    return 0;
}

// Each key the swap will point is added to an empty copy of its table in the
// scratch, referring to the table it will refer to after the swap: what the
// server refuses there (a missing index, columns that do not match) refuses the
// restore before the target changes.
int TMySqlRestoreRun::TryKeys(const TSwapPlan &plan)
{
    TVNTMySql &c = m_conn;
    const std::string probe = c.QuoteIdent(m_scratch) + "." + c.QuoteIdent(std::string(kKeyProbe));
    bool checksOff = false;
    for (const auto &point : plan.repoint) {
        if (point.probeLike.empty())
            continue;
        int r = 0;
        if (!checksOff && (r = m_sessionKeep->Set("foreign_key_checks", "0")) != 0)
            return r;
        checksOff = true;
        if ((r = RunHere("DROP TABLE IF EXISTS " + probe)) != 0 ||
            (r = RunHere("CREATE TABLE " + probe + " LIKE " + point.probeLike)) != 0)
            return r;
        std::string said;
        const int tried = Quietly(c, [&] {
            const int r = runStatement(c, "ALTER TABLE " + probe + " ADD FOREIGN KEY (" + point.columns +
                                              ") REFERENCES " + point.probeRefers + " (" + point.referred + ")");
            said = c.LastErrorText();
            return r;
        });
        if (tried != 0) {
            if (!c.Session() || c.Api().mysql_thread_id(c.Session()) != m_sessionId)
                return RunHere("DO 0");
            const std::string text = FillText(
                FillText(FillText(FillText(UserText(c, kTextKeyUntried), point.name), point.table), point.refersAfter),
                said);
            c.Info() += text + "\n";
            runStatement(c, "DROP TABLE IF EXISTS " + probe);
            return OwnRefusal(tried, text);
        }
        // The probe's name quoted above.
        if ((r = RunHere("DROP TABLE " + probe)) != 0)
            return r;
    }
    return 0;
}

namespace {

// An identifier as the backup writes it: in backquotes (doubled inside) or plain.
std::string grantIdent(const std::string &t, size_t &at)
{
    std::string name;
    if (at < t.size() && t[at] == '`') {
        for (++at; at < t.size(); ++at) {
            if (t[at] == '`' && at + 1 < t.size() && t[at + 1] == '`')
                name += t[++at];
            else if (t[at] == '`')
                return ++at, name;
            else
                name += t[at];
        }
        return std::string();
    }
    while (at < t.size() && (std::isalnum(static_cast<unsigned char>(t[at])) || t[at] == '_' || t[at] == '$'))
        name += t[at++];
    return name;
}

// Type, database, name and the grant's text of each grant on a routine among
// `later` (a routine without a database: in `target`).
std::vector<std::array<std::string, 4>> routineGrants(const std::vector<std::pair<int, std::string>> &later,
                                                      const std::string &target)
{
    std::vector<std::array<std::string, 4>> granted;
    for (const auto &[kind, text] : later) {
        const std::string plain = trimmedStart(unversioned(text));
        std::string upper = plain;
        for (char &ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (!upper.starts_with("GRANT "))
            continue;
        std::string type;
        size_t at = std::string::npos;
        for (const char *on : {" ON PROCEDURE ", " ON FUNCTION "})
            if (const size_t found = upper.find(on); found != std::string::npos && found < at) {
                at = found + std::string_view(on).size();
                type = std::string(on).substr(4, std::string_view(on).size() - 5);
            }
        if (at == std::string::npos)
            continue;
        std::string database = grantIdent(plain, at), name;
        if (at < plain.size() && plain[at] == '.')
            name = grantIdent(plain, ++at);
        else
            std::swap(database, name);
        if (name.empty())
            continue;
        if (database.empty())
            database = target;
        granted.push_back({type, database, name, plain});
    }
    return granted;
}

} // namespace

// A grant on a routine, which runs after the swap, needs the routine there:
// made by the restore (its script makes it) or in the target already.
int TMySqlRestoreRun::CheckGrants()
{
    TVNTMySql &c = m_conn;
    const auto granted = routineGrants(m_later, m_target);
    if (granted.empty())
        return 0;
    // The routines of every database the grants name, in one read: a
    // routine's name is compared without regard to case, a database's as the
    // server compares them.
    auto database = [&](const std::string &name) { return c.DatabaseNamesCaseSensitive() ? name : foldedName(name); };
    std::set<std::string> schemas;
    for (const auto &g : granted)
        schemas.insert(g[1]);
    std::string in;
    for (const auto &schema : schemas)
        in += (in.empty() ? "" : ",") + c.QuoteLiteral(schema);
    TData rows;
    if (const int r = c.SendCmdResult("SELECT ROUTINE_TYPE, ROUTINE_SCHEMA, ROUTINE_NAME FROM "
                                      "information_schema.ROUTINES WHERE ROUTINE_SCHEMA IN (" + in + ")",
                                      rows, c.Info(), false);
        r != 0)
        return r;
    std::set<std::array<std::string, 3>> present;
    for (size_t i = 1; i < rows.size(); ++i)
        if (rows[i].size() >= 3)
            present.insert({rows[i][0], database(rows[i][1]), foldedName(rows[i][2])});
    for (const auto &[type, schema, name, plain] : granted) {
        // The target's own routines count unless the whole database is
        // replaced: then they are dropped before the grants run.
        const bool target = schema == m_target;
        const bool there = (!target || !m_wholeDatabase) && present.count({type, database(schema), foldedName(name)});
        if (there || (target && m_backupObjects.count({type, foldedName(name)})))
            continue;
        const std::string text = FillText(FillText(UserText(c, kTextGrantWithoutRoutine), trimmedLine(RedactSql(plain))),
                                          c.QuoteIdent(schema) + "." + c.QuoteIdent(name));
        c.Info() += text + "\n";
        return OwnRefusal(kNoSuchRoutine, text);
    }
    return 0;
}

int TMySqlRestoreRun::SwapFaultAt(TSwapPoint point, const std::string &statement)
{
    const TSwapFault &fault = SwapFault();
    if (!fault)
        return 0;
    // The test acts on the session as the statements before left it.
    if (const int held = FlushHeld(); held != 0)
        return held;
    const int injected = fault(point, m_conn, statement);
    return injected != 0 ? m_conn.CheckError(injected) : 0;
}

int TMySqlRestoreRun::SwapStep(TSwapPoint point, const std::string &statement)
{
    if (const int r = SwapFaultAt(point, statement); r != 0)
        return r;
    return statement.empty() ? 0 : RunHere(statement);
}

int TMySqlRestoreRun::Step(std::vector<mybackup::TJournalStep> steps)
{
    // One synced write for the steps, before the first of them is made.
    if (!m_marker.AppendSteps(steps, m_markerInfo.steps.size())) {
        const std::string text = FillText(UserText(m_conn, kTextJournalUnwritten), m_marker.Error());
        m_conn.Info() += text + "\n";
        return m_conn.CheckErrorText(mybackup::kFileNotCreated, &text);
    }
    for (auto &step : steps)
        m_markerInfo.steps.push_back(std::move(step));
    return 0;
}

void TMySqlRestoreRun::Done(size_t index)
{
    if (index >= m_markerInfo.steps.size())
        return;
    m_markerInfo.steps[index].done = true;
    m_marker.MarkDone(index);
}

// Every key the swap points is in the journal, in one synced write, before
// the first changes; each is marked done after its own statement.
int TMySqlRestoreRun::PointKeys(const TSwapPlan &plan)
{
    std::vector<mybackup::TJournalStep> keys;
    for (const auto &point : plan.repoint)
        if (!point.key.kind.empty()) {
            keys.emplace_back();
            keys.back().op = point.keyDrop ? "keydrop" : "keyadd";
            keys.back().object = point.key;
            keys.back().forward = point.key.text;
        }
    size_t key = m_markerInfo.steps.size();
    if (const int r = keys.empty() ? 0 : Step(std::move(keys)); r != 0)
        return r;
    for (const auto &point : plan.repoint) {
        if (const int r = SwapStep(TSwapPoint::Repoint, point.statement); r != 0)
            return r;
        if (!point.key.kind.empty())
            Done(key++);
    }
    return 0;
}

// The rights the swap's steps need, read from the session's SHOW GRANTS
// before the first change: an object it drops must be one this account can
// make again (one of another definer needs SUPER or SET USER, each kind its
// own right in the target), its rename needs the table rights on the target
// and the aside database, the journal reads InnoDB's ids (PROCESS), and what
// the backup makes after the swap needs its kind's right. A refusal names the
// objects and the rights.
int TMySqlRestoreRun::CheckRights(const TSwapPlan &plan)
{
    TVNTMySql &c = m_conn;
    TSessionRights rights;
    if (Quietly(c, [&] { return rights.Read(c); }) != 0)
        return 0;
    // A definer as the catalogue writes it (user@host), compared unquoted.
    auto plain = [](const std::string &d) {
        std::string r;
        for (char ch : d)
            if (ch != '`' && ch != '\'')
                r += ch;
        return r;
    };
    std::vector<mybackup::TKeptObject> refused;
    for (size_t i = 0; i < plan.kept.size() && i < plan.definers.size(); ++i) {
        const auto &k = plan.kept[i];
        const bool other = !plan.definers[i].empty() && plain(plan.definers[i]) != plain(rights.Account());
        const char *right = k.kind == "TRIGGER" ? "TRIGGER"
                            : k.kind == "VIEW"  ? "CREATE VIEW"
                            : k.kind == "EVENT" ? "EVENT"
                                                : "CREATE ROUTINE";
        if ((other && !rights.Global("SUPER") && !rights.Global("SET USER")) || !rights.On(right, m_target))
            refused.push_back(k);
    }
    std::set<std::string> lacking;
    const bool moves = !plan.tables.empty() || !plan.displaced.empty() || !plan.setAside.empty();
    if (moves && !rights.Global("PROCESS"))
        lacking.insert("PROCESS");
    const std::string aside = std::string(kAsidePrefix) + m_scratch.substr(kScratchPrefix.size());
    for (const char *right : {"ALTER", "DROP", "CREATE", "INSERT"})
        if (moves && (!rights.On(right, m_target) || !rights.On(right, aside)))
            lacking.insert(right);
    for (const auto &[kind, text] : m_later) {
        using namespace mysqlscan;
        const char *right = kind == kCreateTrigger                                   ? "TRIGGER"
                            : kind == kCreateView                                    ? "CREATE VIEW"
                            : kind == kCreateEvent                                   ? "EVENT"
                            : kind == kCreateProcedure || kind == kCreateFunction    ? "CREATE ROUTINE"
                                                                                     : nullptr;
        if (right && !rights.On(right, m_target))
            lacking.insert(right);
    }
    if (refused.empty() && lacking.empty())
        return 0;
    std::string text;
    if (!refused.empty())
        text = FillText(UserText(c, kTextCannotRemake), mybackup::KeptObjectNames(c, refused));
    if (!lacking.empty()) {
        std::string names;
        for (const auto &r : lacking)
            names += (names.empty() ? "" : ", ") + r;
        text += (text.empty() ? "" : " ") + FillText(UserText(c, kTextSwapNeedsRights), names);
    }
    c.Info() += text + "\n";
    return OwnRefusal(kNoRight, text);
}

// The identities the journal records before the first change: every table
// of the scratch, the target's tables the swap moves aside, and when it moves
// none of them one table that tells the target; none of them unknown.
int TMySqlRestoreRun::ReadIdentities(TSwapPlan &plan)
{
    TVNTMySql &c = m_conn;
    std::vector<std::string> target = plan.displaced;
    target.insert(target.end(), plan.setAside.begin(), plan.setAside.end());
    if (target.empty() && m_targetExists)
        swapColumn(c,
                   "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + c.QuoteLiteral(m_target) +
                       " AND TABLE_TYPE='BASE TABLE' ORDER BY TABLE_NAME LIMIT 1",
                   target);
    mybackup::TTableIdentities scratch = mybackup::ReadTableIdentities(c, m_scratch, plan.tables);
    mybackup::TTableIdentities live;
    if (!target.empty())
        live = mybackup::ReadTableIdentities(c, m_target, target);
    std::string unknown = !scratch.ok ? scratch.error : !live.ok ? live.error : std::string();
    for (const auto &t : plan.tables)
        if (unknown.empty() && !scratch.of.count(t))
            unknown = c.QuoteIdent(t);
    if (!unknown.empty()) {
        const std::string text = FillText(UserText(c, kTextNoIdentity), unknown);
        c.Info() += text + "\n";
        return OwnRefusal(mybackup::kBackupFileUnreadable, text);
    }
    plan.scratchIdentities = std::move(scratch.of);
    plan.targetIdentities = std::move(live.of);
    return 0;
}

// A journal a killed restore of this target left is resolved at the connect
// of an account that may, never for another run: while one is left that
// still has something to undo or finish, or that is not acted on and may be
// of this target on this server, the restore refuses, naming its file.
int TMySqlRestoreRun::RefuseLeft()
{
    TVNTMySql &c = m_conn;
    const mybackup::TServerTie server{m_markerInfo.identity, m_request.server};
    // Another server's or target's journal is read no further than its head.
    const auto left = mybackup::LeftRestoreMarkers(
        [&](const mybackup::TRestoreMarkerInfo &head) { return mybackup::MarkerMayBeOf(head, server, m_target); });
    for (const auto &journal : left) {
        if (!mybackup::MarkerMayBeOf(journal, server, m_target))
            continue;
        if (journal.version == mybackup::kJournalVersion) {
            const auto outcome = mybackup::ReadJournal(c, journal, {});
            if (!outcome.pending && outcome.stopped.empty())
                continue;
        }
        const std::string text = FillText(UserText(c, kTextJournalLeft), journal.path);
        c.Info() += text + "\n";
        return OwnRefusal(kJournalLeft, text);
    }
    return 0;
}

// Views, routines and triggers are made once, in the target, after the
// rename and short of the point of no return, in the script's order under the
// settings it set. In one synced write before the first: every live object
// their statements may drop (its text, rights and print), the target's
// character set and collation where the script changes them, and a step for
// each object made with its name. Each made object's step is marked with what
// the server then holds of it: the undoing drops only an object that stands
// as marked, and makes again what the run dropped.
int TMySqlRestoreRun::MakeObjects(const TSwapPlan &plan, std::vector<mybackup::TJournalStep> steps)
{
    using namespace mysqlscan;
    TVNTMySql &c = m_conn;
    bool alters = false;
    for (const auto &[kind, text] : m_later)
        alters = alters || (madeBeforeNoReturn(kind, text) && !madeInTarget(kind));
    if (alters) {
        TData rows;
        if (const int r = c.SendCmdResult("SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM "
                                          "information_schema.SCHEMATA WHERE SCHEMA_NAME=" + c.QuoteLiteral(m_target),
                                          rows, c.Info(), false);
            r != 0)
            return r;
        if (rows.size() > 1 && rows[1].size() >= 2) {
            mybackup::TJournalStep options;
            options.op = "dbopts";
            options.object.database = m_target;
            options.object.charset = rows[1][0];
            options.object.collation = rows[1][1];
            steps.push_back(std::move(options));
        }
    }
    std::vector<size_t> makes(m_later.size(), kNoStep);
    for (size_t i = 0; i < m_later.size(); ++i) {
        const auto &[kind, text] = m_later[i];
        if (!madeInTarget(kind) || isDrop(kind) || !m_analyser.Analyse(unversioned(text), kind) ||
            m_analyser.Names.Empty())
            continue;
        mybackup::TJournalStep make;
        make.op = "make";
        make.object.kind = objectWord(kind);
        make.object.database = m_target;
        make.object.name = m_analyser.Names[0];
        if (kind == kCreateTrigger && !m_analyser.Tables.Empty())
            make.object.table = m_analyser.Tables[0];
        make.forward = text;
        makes[i] = m_markerInfo.steps.size() + steps.size();
        steps.push_back(std::move(make));
    }
    int r = 0;
    if (!steps.empty() && (r = Step(std::move(steps))) != 0)
        return r;
    for (const auto &d : plan.wholeDrops)
        if ((r = RunHere(d)) != 0)
            return r;
    for (size_t i = 0; i < m_later.size(); ++i) {
        const auto &[kind, text] = m_later[i];
        const bool session = setsSessionOnly(kind, text);
        if (!session && !madeBeforeNoReturn(kind, text))
            continue;
        r = session ? SetHere(text) : SwapStep(TSwapPoint::Make, text);
        if (r != 0) {
            c.Info() += c.LastErrorText() + "\n" + text.substr(0, 300) + "\n";
            return r;
        }
        if (makes[i] != kNoStep) {
            mybackup::TJournalStep &made = m_markerInfo.steps[makes[i]];
            const auto &o = made.object;
            made.print = mybackup::ObjectPrint(c, o.kind, o.database, o.name, o.table);
            if (made.print == "?")
                return c.CheckError(c.LastErrorNumber() != 0 ? c.LastErrorNumber() : kCrServerLost);
            made.done = true;
            m_marker.Printed(makes[i], made.print);
        }
        Told(kind, text);
    }
    return FlushHeld();
}

int TMySqlRestoreRun::Swap()
{
    using namespace mysqlscan;
    using mybackup::TJournalStep;
    auto step = [](const char *op, const mybackup::TKeptObject &object = {}, bool stays = false) {
        TJournalStep s;
        s.op = op;
        s.object = object;
        s.stays = stays;
        return s;
    };
    if (const int r = RefuseLeft(); r != 0)
        return r;
    TSwapPlan plan;
    if (const int r = ReadSwap(plan); r != 0)
        return r;
    if (const int r = TryKeys(plan); r != 0)
        return r;
    if (const int r = CheckGrants(); r != 0)
        return r;
    if (const int r = CheckRights(plan); r != 0)
        return r;
    if (const int r = ReadIdentities(plan); r != 0)
        return r;
    TVNTMySql &c = m_conn;
    const std::string qs = c.QuoteIdent(m_scratch), qt = c.QuoteIdent(m_target);
    int r = 0;
    for (const auto &t : plan.scratchTriggers)
        if ((r = RunHere("DROP TRIGGER " + qs + "." + c.QuoteIdent(t))) != 0)
            return r;
    // The tables replaced go aside into a database of their own: a foreign
    // key's name is unique in its database, so the restored table's keys
    // could not come in while the replaced one holds them.
    m_asideDb = std::string(kAsidePrefix) + m_scratch.substr(kScratchPrefix.size());
    const std::string qa = c.QuoteIdent(m_asideDb);
    m_markerInfo.changes = m_changes + " " + FillText(FillText(UserText(c, kTextMarkerSwap), qa), qs);
    m_markerInfo.scratch = m_scratch;
    m_markerInfo.aside = m_asideDb;
    if ((r = WriteMarker()) != 0)
        return r;
    if (!m_targetExists && (r = RunHere(m_createTarget.empty() ? "CREATE DATABASE " + qt : m_createTarget)) != 0)
        return r;
    if ((r = m_sessionKeep->Set("foreign_key_checks", "0")) != 0)
        return r;
    // What the journal knows again by identity, in the same write as the
    // first step: the target's tables the swap moves (or one that tells the
    // target), the scratch's.
    std::vector<TJournalStep> first;
    for (const auto &[database, identities] :
         {std::pair<const std::string &, const std::map<std::string, std::string> &>{m_target, plan.targetIdentities},
          {m_scratch, plan.scratchIdentities}}) {
        TJournalStep witness = step("witness");
        witness.object.database = database;
        witness.tables.assign(identities.begin(), identities.end());
        first.push_back(std::move(witness));
    }
    const bool asideWanted = !plan.displaced.empty() || !plan.setAside.empty();
    if (asideWanted)
        first.push_back(step("aside"));
    if ((r = Step(std::move(first))) != 0 ||
        (asideWanted && (r = RunHere(TMySqlDialect::CreateDatabaseStatement(m_asideDb))) != 0))
        return r;
    if (asideWanted)
        Done(m_markerInfo.steps.size() - 1);
    // The replaced tables' triggers cannot follow them aside: each is in the
    // journal with its text before the first goes.
    std::vector<TJournalStep> triggerDrops;
    for (const auto &t : plan.liveTriggers)
        for (const auto &k : plan.kept)
            if (k.kind == "TRIGGER" && k.name == t)
                triggerDrops.push_back(step("drop", k, true));
    if (!triggerDrops.empty() && (r = Step(triggerDrops)) != 0)
        return r;
    size_t dropped = m_markerInfo.steps.size() - triggerDrops.size();
    for (const auto &t : plan.liveTriggers) {
        if ((r = SwapStep(TSwapPoint::TriggerDrop, "DROP TRIGGER " + qt + "." + c.QuoteIdent(t))) != 0)
            return r;
        Done(dropped++);
    }
    // Each pair with the identity of the table it moves: the same before the
    // rename and after it.
    TJournalStep rename = step("rename");
    for (const auto *list : {&plan.displaced, &plan.setAside})
        for (const auto &t : *list) {
            rename.renames.push_back({m_target, t, m_asideDb, t});
            rename.identities.push_back(plan.targetIdentities[t]);
        }
    for (const auto &t : plan.tables) {
        rename.renames.push_back({m_scratch, t, m_target, t});
        rename.identities.push_back(plan.scratchIdentities[t]);
    }
    if (!rename.renames.empty()) {
        const std::string statement = mybackup::RenameText(rename.renames);
        if ((r = Step({std::move(rename)})) != 0 || (r = RunHere(statement)) != 0)
            return r;
        Done(m_markerInfo.steps.size() - 1);
    }
    for (const auto &t : plan.tables)
        m_journal.Did(kTextCreatedTable, c.QuoteIdent(t));
    // After the swap, the window the marker names: as short as it can be.
    if ((r = SwapStep(TSwapPoint::Renamed, {})) != 0)
        return r;
    if ((r = PointKeys(plan)) != 0 || (r = useDatabase(c, m_target)) != 0)
        return r;
    // Every live object the statements after the rename may drop is in the
    // journal with its text, rights and print before the first goes.
    std::vector<TJournalStep> drops;
    for (const auto &k : plan.kept)
        if (std::none_of(triggerDrops.begin(), triggerDrops.end(),
                         [&](const TJournalStep &d) { return k.kind == "TRIGGER" && d.object.name == k.name; })) {
            drops.push_back(step("drop", k, plan.lacking.count(k.kind + " " + k.name) > 0));
            if (const auto print = plan.keptPrints.find({k.kind, k.name}); print != plan.keptPrints.end())
                drops.back().print = print->second;
        }
    if ((r = MakeObjects(plan, std::move(drops))) != 0)
        return r;
    // The point of no return: from here on a failure keeps the replaced
    // tables aside, named; what the backup lacks stays dropped. Every
    // statement after it is in the journal, in its order, for a finish at
    // the next connect should this run be killed.
    std::vector<TJournalStep> finish{step("noreturn")};
    const size_t laterFrom = m_markerInfo.steps.size() + finish.size();
    auto later = [&](int kind, const std::string &text) {
        TJournalStep l = step("later");
        l.object.database = m_target;
        l.object.kind = std::to_string(kind);
        l.forward = text;
        l.stays = setsSessionOnly(kind, text);
        finish.push_back(std::move(l));
    };
    // The session's settings and the database's options again, in their
    // order, for the statements after them (an event takes the database's
    // collation as a routine does).
    auto afterNoReturn = [&](int kind, const std::string &text) {
        return setsSessionOnly(kind, text) || !madeInTarget(kind);
    };
    for (const auto &[kind, text] : m_later)
        if (afterNoReturn(kind, text))
            later(kind, text);
    for (const auto &d : plan.lastDrops)
        later(dropKind(d), d);
    if ((r = Step(std::move(finish))) != 0)
        return r;
    size_t made = laterFrom;
    for (const auto &[kind, text] : m_later) {
        if (!afterNoReturn(kind, text))
            continue;
        // A setting is marked made once held back: a finish makes every
        // setting before the statement it resumes at again. A grant is marked
        // once it went.
        const bool session = setsSessionOnly(kind, text), grant = !session && isGrant(text);
        if (!session && !grant)
            r = SwapStep(TSwapPoint::Later, text);
        else if ((r = SwapFaultAt(TSwapPoint::Later, text)) == 0)
            r = session ? SetHere(text) : Hold(true, text, made, kind);
        if (r == 0 && grant) {
            ++made;
            continue;
        }
        if (kind == kCreateUser && r != 0 && c.Session() && c.Api().mysql_thread_id(c.Session()) == m_sessionId &&
            c.LastErrorNumber() != kCrServerLost)
            r = 0;
        if (r != 0) {
            c.Info() += c.LastErrorText() + "\n" + text.substr(0, 300) + "\n";
            return r;
        }
        Done(made++);
        Told(kind, text);
    }
    if ((r = FlushHeld()) != 0)
        return r;
    // What the whole database's restore does not keep goes last, when
    // nothing that can fail is left before it.
    for (const auto &d : plan.lastDrops) {
        if ((r = SwapStep(TSwapPoint::LastDrop, d)) != 0)
            return r;
        Done(made++);
    }
    // The tables replaced go last: the target is whole without them. The
    // aside database goes only while it holds nothing but them.
    if (asideWanted) {
        bool stands = false;
        const std::string foreign = mybackup::ForeignInRunDatabase(c, m_markerInfo, m_asideDb, stands);
        if (!foreign.empty()) {
            const std::string text =
                FillText(FillText(UserText(c, kTextForeignKept), qa), foreign);
            c.Info() += text + "\n";
            c.ConnMessage(text);
        } else if (stands && (r = RunHere("DROP DATABASE " + qa)) != 0) {
            return r;
        }
    }
    return 0;
}

} // namespace vnt::myrestore
