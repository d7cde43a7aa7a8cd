// A restore's swap, once the scratch holds every chosen table whole: the
// foreign keys the swap will point at the new tables are tried on empty copies
// in the scratch first and the grants on routines checked against the
// catalogue; then one RENAME TABLE puts the tables in the target and
// the tables they replace aside (their triggers cannot move to another
// database: the scratch's own go first, those of the replaced tables are
// dropped just before and made again should the rename fail). The other
// objects, proven in the scratch, are made in the target; what a restore of
// the whole database does not keep (views, routines, events the backup lacks)
// and the tables put aside are dropped last. Before the first drop the marker
// holds the exact text of every live object the swap may drop or re-point. A
// step after the rename that fails while only keys were pointed swaps the
// tables back; one after that keeps the replaced tables in the aside database,
// which the marker then keeps naming, puts back the objects that can stand
// again and names the others with the marker that keeps their text.
#include "engines/mysql/backup/VNTMySqlRestoreRun.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTRedact.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"
#include "engines/mysql/backup/VNTMySqlRestoreSession.h"
#include "engines/mysql/parser/VNTMySqlScan.h"

#include <algorithm>
#include <array>
#include <set>
#include <cctype>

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
    std::vector<std::string> setAside;
};

int TMySqlRestoreRun::ReadSwap(TSwapPlan &plan)
{
    TVNTMySql &c = m_conn;
    const std::string qs = c.QuoteIdent(m_scratch), qt = c.QuoteIdent(m_target);
    auto column = [&](const std::string &sql, std::vector<std::string> &out) {
        TData rows;
        const int r = c.SendCmdResult(sql, rows, c.Info(), false);
        for (size_t i = 1; r == 0 && i < rows.size(); ++i)
            if (!rows[i].empty())
                out.push_back(rows[i][0]);
        return r;
    };
    auto literals = [&](const std::vector<std::string> &names) {
        std::string t;
        for (const auto &n : names)
            t += (t.empty() ? "" : ",") + c.QuoteLiteral(n);
        return t;
    };
    auto idents = [&](const std::vector<std::string> &names) {
        std::string t;
        for (const auto &n : names)
            t += (t.empty() ? "" : ", ") + c.QuoteIdent(n);
        return t;
    };
    std::vector<std::string> &tables = plan.tables, &displaced = plan.displaced;
    int r = column("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + c.QuoteLiteral(m_scratch) +
                       " AND TABLE_TYPE<>'VIEW'",
                   tables);
    const std::string inList = literals(tables);
    if (r == 0 && !tables.empty() && m_targetExists)
        r = column("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + c.QuoteLiteral(m_target) +
                       " AND TABLE_NAME IN (" + inList + ")",
                   displaced);
    if (r != 0)
        return r;
    // Without drops no table of the target is replaced, as a CREATE TABLE
    // in place would have been refused.
    if (!displaced.empty() && !m_opt.Drops) {
        const std::string text = FillText(FillText(UserText(c, kTextTablesExist), idents(displaced)), qt);
        c.Info() += text + "\n";
        return OwnRefusal(kTableExists, text);
    }
    // The whole database: the tables the backup does not hold go aside with
    // the replaced ones and are dropped with them at the end, as with the
    // database's drop (the user agreed, or there were none); its views go
    // after the swap.
    if (m_wholeDatabase && m_targetExists) {
        TData rows;
        if ((r = c.SendCmdResult("SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                                     c.QuoteLiteral(m_target),
                                 rows, c.Info(), false)) != 0)
            return r;
        std::vector<std::string> scratchViews;
        if ((r = column("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_TYPE='VIEW' AND TABLE_SCHEMA=" +
                            c.QuoteLiteral(m_scratch),
                        scratchViews)) != 0)
            return r;
        for (size_t i = 1; i < rows.size(); ++i) {
            if (rows[i].size() < 2 || std::find(tables.begin(), tables.end(), rows[i][0]) != tables.end())
                continue;
            if (rows[i][1] != "VIEW")
                plan.setAside.push_back(rows[i][0]);
            else if (std::find(scratchViews.begin(), scratchViews.end(), rows[i][0]) != scratchViews.end())
                plan.wholeDrops.push_back("DROP VIEW " + qt + "." + c.QuoteIdent(rows[i][0]));
            else
                plan.lastDrops.push_back("DROP VIEW " + qt + "." + c.QuoteIdent(rows[i][0]));
        }
    }
    // A foreign key follows the table it refers to through a rename: one of a
    // table outside the restore would follow a replaced table aside, one of a
    // restored table to a table the scratch lacks would stay pointing into
    // the scratch. Both are pointed at the target's table after the swap.
    std::vector<TSwapPlan::TRepoint> &repoint = plan.repoint;
    if (!tables.empty()) {
        std::string where = "(rc.CONSTRAINT_SCHEMA=" + c.QuoteLiteral(m_scratch) + " AND rc.UNIQUE_CONSTRAINT_SCHEMA=" +
                            c.QuoteLiteral(m_scratch) + " AND rc.REFERENCED_TABLE_NAME NOT IN (" + inList + "))";
        // A key a killed restore left referring to a table it put aside goes
        // to the target's table of that name.
        const std::string asidePrefix = c.QuoteLiteral(std::string(kAsidePrefix)),
                          asideLength = std::to_string(kAsidePrefix.size());
        where += " OR (LEFT(rc.UNIQUE_CONSTRAINT_SCHEMA, " + asideLength + ")=" + asidePrefix +
                 " AND LEFT(rc.CONSTRAINT_SCHEMA, " + asideLength + ")<>" + asidePrefix +
                 " AND rc.CONSTRAINT_SCHEMA<>" + c.QuoteLiteral(m_scratch) +
                 " AND IS_FREE_LOCK(CONCAT(" + c.QuoteLiteral(std::string(kScratchPrefix)) +
                 ", SUBSTRING_INDEX(rc.UNIQUE_CONSTRAINT_SCHEMA, '#', -1)))"
                 " AND rc.REFERENCED_TABLE_NAME IN (SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                 "TABLE_SCHEMA IN (" + c.QuoteLiteral(m_target) + "," + c.QuoteLiteral(m_scratch) + ")))";
        if (!displaced.empty())
            where += " OR (rc.UNIQUE_CONSTRAINT_SCHEMA=" + c.QuoteLiteral(m_target) +
                     " AND rc.REFERENCED_TABLE_NAME IN (" + literals(displaced) +
                     ") AND NOT (rc.CONSTRAINT_SCHEMA=" + c.QuoteLiteral(m_target) + " AND rc.TABLE_NAME IN (" +
                     inList + ")))";
        TData keys;
        if ((r = c.SendCmdResult("SELECT rc.CONSTRAINT_SCHEMA, rc.TABLE_NAME, rc.CONSTRAINT_NAME, "
                               "rc.REFERENCED_TABLE_NAME, rc.UPDATE_RULE, rc.DELETE_RULE, k.COLUMN_NAME, "
                               "k.REFERENCED_COLUMN_NAME FROM information_schema.REFERENTIAL_CONSTRAINTS rc JOIN "
                               "information_schema.KEY_COLUMN_USAGE k ON k.CONSTRAINT_SCHEMA=rc.CONSTRAINT_SCHEMA "
                               "AND k.TABLE_NAME=rc.TABLE_NAME AND k.CONSTRAINT_NAME=rc.CONSTRAINT_NAME WHERE (" +
                                   where + ") ORDER BY rc.CONSTRAINT_SCHEMA, rc.TABLE_NAME, rc.CONSTRAINT_NAME, "
                                           "k.ORDINAL_POSITION",
                               keys, c.Info(), false)) != 0)
            return r;
        auto rule = [](const std::string &v) {
            for (const char *known : {"CASCADE", "SET NULL", "NO ACTION", "RESTRICT", "SET DEFAULT"})
                if (v == known)
                    return v;
            return std::string("RESTRICT");
        };
        for (size_t i = 1; i < keys.size();) {
            const auto &k = keys[i];
            if (k.size() < 8) {
                ++i;
                continue;
            }
            const std::string table =
                (k[0] == m_scratch ? qt : c.QuoteIdent(k[0])) + "." + c.QuoteIdent(k[1]);
            std::string cols, refs;
            size_t j = i;
            for (; j < keys.size() && keys[j].size() >= 8 && keys[j][0] == k[0] && keys[j][1] == k[1] &&
                   keys[j][2] == k[2];
                 ++j) {
                cols += (cols.empty() ? "" : ", ") + c.QuoteIdent(keys[j][6]);
                refs += (refs.empty() ? "" : ", ") + c.QuoteIdent(keys[j][7]);
            }
            const bool outside = k[0] != m_scratch;
            // A table going aside takes its keys with it.
            if (outside && k[0] == m_target &&
                std::find(plan.setAside.begin(), plan.setAside.end(), k[1]) != plan.setAside.end()) {
                i = j;
                continue;
            }
            TSwapPlan::TRepoint drop;
            drop.statement = "ALTER TABLE " + table + " DROP FOREIGN KEY " + c.QuoteIdent(k[2]);
            drop.keyDrop = true;
            drop.outside = outside;
            TSwapPlan::TRepoint add;
            // RESTRICT, the default, goes unsaid: said, the server (its keys
            // checks off) keeps it as NO ACTION, which SHOW CREATE then shows.
            auto clause = [&](const char *on, const std::string &v) {
                const std::string r = rule(v);
                return r == "RESTRICT" ? std::string() : std::string(" ON ") + on + " " + r;
            };
            add.statement = "ALTER TABLE " + table + " ADD CONSTRAINT " + c.QuoteIdent(k[2]) + " FOREIGN KEY (" + cols +
                            ") REFERENCES " + qt + "." + c.QuoteIdent(k[3]) + " (" + refs + ")" +
                            clause("DELETE", k[5]) + clause("UPDATE", k[4]);
            add.outside = outside;
            // After the swap a key of a table outside the restore refers to a
            // table now in the scratch; one of a restored table to the
            // target's table, which stays.
            add.probeLike = c.QuoteIdent(k[0]) + "." + c.QuoteIdent(k[1]);
            const bool restored = std::find(tables.begin(), tables.end(), k[3]) != tables.end();
            add.probeRefers = (outside && restored ? qs : qt) + "." + c.QuoteIdent(k[3]);
            add.columns = cols;
            add.referred = refs;
            add.name = c.QuoteIdent(k[2]);
            add.table = table;
            add.refersAfter = qt + "." + c.QuoteIdent(k[3]);
            // A live key is dropped before it is added again: its text is kept.
            if (outside)
                plan.kept.push_back({"FOREIGN KEY", k[0], k[2], k[1], m_target, {}, {}, {}, {}, add.statement});
            repoint.push_back(drop);
            repoint.push_back(add);
            i = j;
        }
    }
    // A key a killed restore of this database dropped and did not add again
    // is added from the text its marker keeps, once the tables stand.
    for (const auto &left : mybackup::LeftRestoreMarkers(m_request.server, false)) {
        if (left.database != m_target)
            continue;
        for (const auto &k : left.kept) {
            if (k.kind != "FOREIGN KEY")
                continue;
            TData rows;
            if ((r = c.SendCmdResult("SELECT (SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                                         c.QuoteLiteral(k.database) + " AND TABLE_NAME=" + c.QuoteLiteral(k.table) +
                                         "), (SELECT COUNT(*) FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE "
                                         "CONSTRAINT_SCHEMA=" + c.QuoteLiteral(k.database) + " AND TABLE_NAME=" +
                                         c.QuoteLiteral(k.table) + " AND CONSTRAINT_NAME=" + c.QuoteLiteral(k.name) + ")",
                                     rows, c.Info(), false)) != 0)
                return r;
            if (rows.size() < 2 || rows[1].size() < 2 || rows[1][0] == "0" || rows[1][1] != "0")
                continue;
            TSwapPlan::TRepoint add;
            add.statement = k.text;
            add.outside = true;
            repoint.push_back(add);
        }
    }
    if ((r = column("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" +
                        c.QuoteLiteral(m_scratch),
                    plan.scratchTriggers)) != 0)
        return r;
    // A trigger cannot leave its database: those of the tables going aside
    // (which go with them in any case) are dropped just before the swap, and
    // made again should the swap fail or be undone.
    std::vector<std::string> aside = displaced;
    aside.insert(aside.end(), plan.setAside.begin(), plan.setAside.end());
    // Read in the order they fire, which is the order they are made again in.
    if (!aside.empty() &&
        (r = column("SELECT TRIGGER_NAME FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" +
                        c.QuoteLiteral(m_target) + " AND EVENT_OBJECT_TABLE IN (" + literals(aside) +
                        ") ORDER BY EVENT_OBJECT_TABLE, EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER",
                    plan.liveTriggers)) != 0)
        return r;
    if ((r = ReadKept(plan)) != 0)
        return r;
    // A default that reads a sequence names it with the database it was
    // made in: the scratch's becomes the target's.
    if (!tables.empty()) {
        TData defaults;
        if ((r = c.SendCmdResult("SELECT TABLE_NAME, COLUMN_NAME, COLUMN_DEFAULT FROM information_schema.COLUMNS "
                               "WHERE TABLE_SCHEMA=" + c.QuoteLiteral(m_scratch) +
                                   " AND COLUMN_DEFAULT LIKE '%nextval(%'",
                               defaults, c.Info(), false)) != 0)
            return r;
        const std::string from = qs + ".", to = qt + ".";
        for (size_t i = 1; i < defaults.size(); ++i) {
            if (defaults[i].size() < 3 || defaults[i][2].find(from) == std::string::npos)
                continue;
            std::string expression = defaults[i][2];
            for (size_t at = 0; (at = expression.find(from, at)) != std::string::npos; at += to.size())
                expression.replace(at, from.size(), to);
            TSwapPlan::TRepoint point;
            point.statement = "ALTER TABLE " + qt + "." + c.QuoteIdent(defaults[i][0]) + " ALTER COLUMN " +
                              c.QuoteIdent(defaults[i][1]) + " SET DEFAULT (" + expression + ")";
            repoint.push_back(point);
        }
    }
    // The whole database's routines and events go after the swap; the
    // backup's views, routines and events are made again then.
    if (m_wholeDatabase && m_targetExists) {
        TData rows;
        const std::string ls = c.QuoteLiteral(m_scratch), lt = c.QuoteLiteral(m_target);
        if ((r = c.SendCmdResult("SELECT r.ROUTINE_NAME, r.ROUTINE_TYPE, EXISTS(SELECT 1 FROM "
                                 "information_schema.ROUTINES s WHERE s.ROUTINE_SCHEMA=" + ls +
                                     " AND s.ROUTINE_TYPE=r.ROUTINE_TYPE AND s.ROUTINE_NAME=r.ROUTINE_NAME) FROM "
                                     "information_schema.ROUTINES r WHERE r.ROUTINE_SCHEMA=" + lt +
                                     " UNION ALL SELECT e.EVENT_NAME, 'EVENT', EXISTS(SELECT 1 FROM "
                                     "information_schema.EVENTS s WHERE s.EVENT_SCHEMA=" + ls +
                                     " AND s.EVENT_NAME=e.EVENT_NAME) FROM information_schema.EVENTS e WHERE "
                                     "e.EVENT_SCHEMA=" + lt,
                                 rows, c.Info(), false)) != 0)
            return r;
        for (size_t i = 1; i < rows.size(); ++i)
            if (rows[i].size() >= 3)
                (rows[i][2] == "1" ? plan.wholeDrops : plan.lastDrops)
                    .push_back("DROP " + rows[i][1] + " " + qt + "." + c.QuoteIdent(rows[i][0]));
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
    TVNTMySql &c = m_conn;
    if (!m_targetExists)
        return 0;
    std::set<int> touched;
    for (const auto &later : m_later) {
        const TStringList *list = nullptr;
        touched.insert(kindBit(later.first, m_lists, list));
    }
    auto all = [&](int bit) { return m_wholeDatabase || touched.count(bit) > 0; };
    const std::string lt = c.QuoteLiteral(m_target), qt = c.QuoteIdent(m_target);
    // Kind, name, table (a trigger's).
    std::vector<std::array<std::string, 3>> wanted;
    auto add = [&](const std::string &kind, const std::string &sql) {
        TData rows;
        const int r = c.SendCmdResult(sql, rows, c.Info(), false);
        for (size_t i = 1; r == 0 && i < rows.size(); ++i)
            if (!rows[i].empty())
                wanted.push_back({kind, rows[i][0], rows[i].size() > 1 ? rows[i][1] : std::string()});
        return r;
    };
    std::string names;
    for (const auto &t : plan.liveTriggers)
        names += (names.empty() ? "" : ",") + c.QuoteLiteral(t);
    int r = 0;
    if (all(TBackupOptions::Triggers) || !names.empty())
        r = add("TRIGGER", "SELECT TRIGGER_NAME, EVENT_OBJECT_TABLE FROM information_schema.TRIGGERS WHERE "
                           "TRIGGER_SCHEMA=" + lt +
                               (all(TBackupOptions::Triggers) ? std::string() : " AND TRIGGER_NAME IN (" + names + ")") +
                               " ORDER BY EVENT_OBJECT_TABLE, EVENT_MANIPULATION, ACTION_TIMING, ACTION_ORDER");
    if (r == 0 && all(TBackupOptions::Views))
        r = add("VIEW", "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_TYPE='VIEW' AND TABLE_SCHEMA=" + lt);
    for (const auto &[bit, type] : {std::pair<int, const char *>{TBackupOptions::Procedures, "PROCEDURE"},
                                    std::pair<int, const char *>{TBackupOptions::Functions, "FUNCTION"}})
        if (r == 0 && all(bit))
            r = add(type, "SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" + lt +
                              " AND ROUTINE_TYPE='" + type + "'");
    if (r == 0 && all(TBackupOptions::Events))
        r = add("EVENT", "SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + lt);
    if (r != 0 || wanted.empty())
        return r;
    if ((r = RunHere("SET @vnt_results=@@character_set_results, character_set_results=binary")) != 0)
        return r;
    for (const auto &[kind, name, table] : wanted) {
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
        plan.kept.push_back(std::move(k));
    }
    const int back = RunHere("SET character_set_results=@vnt_results");
    return r != 0 ? r : back;
}

std::vector<mybackup::TKeptObject> TMySqlRestoreRun::RemakeKept(const std::vector<mybackup::TKeptObject> &objects)
{
    TVNTMySql &c = m_conn;
    std::vector<mybackup::TKeptObject> failed;
    if (objects.empty())
        return failed;
    c.DisableErrors();
    TData rows;
    std::vector<std::string> back;
    if (c.SendCmdResult("SELECT @@sql_mode, @@character_set_client, @@collation_connection, @@time_zone, "
                                 "@@foreign_key_checks, IFNULL(DATABASE(), '')",
                                 rows, c.Info(), false) == 0 &&
        rows.size() > 1 && rows[1].size() >= 6)
        back = rows[1];
    for (const auto &k : objects)
        if (mybackup::RemakeKeptObject(c, k) != 0)
            failed.push_back(k);
    if (!back.empty()) {
        runStatement(c, "SET SESSION sql_mode=" + c.QuoteLiteral(back[0]) + ", character_set_client=" +
                            c.QuoteLiteral(back[1]) + ", collation_connection=" + c.QuoteLiteral(back[2]) +
                            ", time_zone=" + c.QuoteLiteral(back[3]) + ", foreign_key_checks=" +
                            (back[4] == "0" ? "0" : "1"));
        // The connection keeps its own idea of its database: both agree again.
        if (!back[5].empty() && runStatement(c, "USE " + c.QuoteIdent(back[5])) == 0)
            c.SelectDBI(back[5], c.Info());
    }
    c.EnableErrors();
    return failed;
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
        if (!checksOff && (r = RunHere("SET FOREIGN_KEY_CHECKS=0")) != 0)
            return r;
        checksOff = true;
        if ((r = RunHere("DROP TABLE IF EXISTS " + probe)) != 0 ||
            (r = RunHere("CREATE TABLE " + probe + " LIKE " + point.probeLike)) != 0)
            return r;
        c.DisableErrors();
        const int tried = runStatement(c, "ALTER TABLE " + probe + " ADD FOREIGN KEY (" + point.columns +
                                              ") REFERENCES " + point.probeRefers + " (" + point.referred + ")");
        const std::string said = c.LastErrorText();
        c.EnableErrors();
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
        if ((r = RunHere("DROP TABLE " + probe)) != 0)
            return r;
    }
    return 0;
}

// A grant on a routine, which runs after the swap, needs the routine there:
// made by the restore (it stands in the scratch) or in the target already.
int TMySqlRestoreRun::CheckGrants()
{
    TVNTMySql &c = m_conn;
    // An identifier as the backup writes it: in backquotes (doubled inside) or plain.
    auto ident = [](const std::string &t, size_t &at) {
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
    };
    for (const auto &[kind, text] : m_later) {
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
        std::string database = ident(plain, at), name;
        if (at < plain.size() && plain[at] == '.')
            name = ident(plain, ++at);
        else
            std::swap(database, name);
        if (name.empty())
            continue;
        if (database.empty())
            database = m_target;
        // The target's own routines count unless the whole database is
        // replaced: then they are dropped before the grants run.
        std::string in = c.QuoteLiteral(database);
        if (database == m_target)
            in = m_wholeDatabase ? c.QuoteLiteral(m_scratch) : in + "," + c.QuoteLiteral(m_scratch);
        TData rows;
        if (const int r = c.SendCmdResult("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_TYPE=" +
                                              c.QuoteLiteral(type) + " AND ROUTINE_SCHEMA IN (" + in +
                                              ") AND ROUTINE_NAME=" + c.QuoteLiteral(name),
                                          rows, c.Info(), false);
            r != 0)
            return r;
        if (rows.size() > 1 && !rows[1].empty() && rows[1][0] == "0") {
            const std::string text = FillText(FillText(UserText(c, kTextGrantWithoutRoutine), trimmedLine(RedactSql(plain))),
                                              c.QuoteIdent(database) + "." + c.QuoteIdent(name));
            c.Info() += text + "\n";
            return OwnRefusal(kNoSuchRoutine, text);
        }
    }
    return 0;
}

int TMySqlRestoreRun::SwapStep(TSwapPoint point, const std::string &statement)
{
    if (const TSwapFault &fault = SwapFault(); fault)
        if (const int injected = fault(point, m_conn, statement); injected != 0)
            return m_conn.CheckError(injected);
    return statement.empty() ? 0 : RunHere(statement);
}

int TMySqlRestoreRun::Swap()
{
    using namespace mysqlscan;
    TSwapPlan plan;
    if (const int r = ReadSwap(plan); r != 0)
        return r;
    if (const int r = TryKeys(plan); r != 0)
        return r;
    if (const int r = CheckGrants(); r != 0)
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
    // Every live object the swap may drop is in the marker, synced, before
    // the first drop: a kill from here on leaves its text named.
    m_markerInfo.kept = plan.kept;
    if ((r = WriteMarker()) != 0)
        return r;
    m_kept = plan.kept;
    m_liveTriggers = plan.liveTriggers;
    m_keptWritten = true;
    std::vector<mybackup::TKeptObject> liveKept;
    for (const auto &k : plan.kept)
        if (k.kind == "TRIGGER" &&
            std::find(plan.liveTriggers.begin(), plan.liveTriggers.end(), k.name) != plan.liveTriggers.end())
            liveKept.push_back(k);
    if (!m_targetExists && (r = RunHere(m_createTarget.empty() ? "CREATE DATABASE " + qt : m_createTarget)) != 0)
        return r;
    if ((r = RunHere("SET FOREIGN_KEY_CHECKS=0")) != 0)
        return r;
    const bool asideWanted = !plan.displaced.empty() || !plan.setAside.empty();
    if (asideWanted) {
        if ((r = RunHere("CREATE DATABASE " + qa)) != 0)
            return r;
        m_asideMade = true;
    }
    for (const auto &t : plan.liveTriggers)
        if ((r = SwapStep(TSwapPoint::TriggerDrop, "DROP TRIGGER " + qt + "." + c.QuoteIdent(t))) != 0)
            break;
    std::string rename;
    for (const auto *list : {&plan.displaced, &plan.setAside})
        for (const auto &t : *list)
            rename += (rename.empty() ? "" : ", ") + qt + "." + c.QuoteIdent(t) + " TO " + qa + "." + c.QuoteIdent(t);
    for (const auto &t : plan.tables)
        rename += (rename.empty() ? "" : ", ") + qs + "." + c.QuoteIdent(t) + " TO " + qt + "." + c.QuoteIdent(t);
    if (r == 0 && !rename.empty()) {
        r = RunHere("RENAME TABLE " + rename);
        m_swapped = r == 0 && asideWanted;
    }
    if (r != 0) {
        // Nothing was swapped: the replaced tables get their triggers back.
        const int failed = r;
        const std::string text = c.LastErrorText();
        RemakeKept(mybackup::MissingKeptObjects(c, liveKept));
        return c.CheckErrorText(failed, &text);
    }
    m_started = true;
    for (const auto &t : plan.tables)
        m_journal.Did(kTextCreatedTable, c.QuoteIdent(t));
    // After the swap, the window the marker names: as short as it can be.
    if ((r = SwapStep(TSwapPoint::Renamed, {})) != 0)
        return SwapBack(plan, 0, r);
    for (size_t i = 0; i < plan.repoint.size(); ++i)
        if ((r = SwapStep(TSwapPoint::Repoint, plan.repoint[i].statement)) != 0)
            return SwapBack(plan, i, r);
    if ((r = RunHere("USE " + qt)) != 0 || (r = c.SelectDBI(m_target, c.Info())) != 0)
        return SwapBack(plan, plan.repoint.size(), r);
    // From here on a failure keeps the replaced tables aside, named.
    for (const auto &d : plan.wholeDrops)
        if ((r = RunHere(d)) != 0)
            return r;
    for (const auto &[kind, text] : m_later) {
        r = SwapStep(TSwapPoint::Later, text);
        if (kind == kCreateUser && r != 0 && c.Session() && c.Api().mysql_thread_id(c.Session()) == m_sessionId &&
            c.LastErrorNumber() != kCrServerLost)
            r = 0;
        if (r != 0) {
            c.Info() += c.LastErrorText() + "\n" + text.substr(0, 300) + "\n";
            return r;
        }
        const auto change = changeOf(kind, text, m_analyser);
        if (change.first != 0)
            m_journal.Did(change.first, change.second);
    }
    // What the whole database's restore does not keep goes last, when
    // nothing that can fail is left before it.
    for (const auto &d : plan.lastDrops)
        if ((r = SwapStep(TSwapPoint::LastDrop, d)) != 0)
            return r;
    // The tables replaced go last: the target is whole without them.
    if (m_asideMade && (r = RunHere("DROP DATABASE " + qa)) != 0)
        return r;
    m_asideMade = false;
    m_swapped = false;
    return 0;
}

// The renames undone in one statement; the keys of tables outside the restore
// that were pointed (or dropped) so far went with the tables and are pointed
// at the tables they had; the replaced tables' triggers come back. Done whole,
// the target is as before the restore; otherwise the replaced tables stay
// aside and are named.
int TMySqlRestoreRun::SwapBack(const TSwapPlan &plan, size_t repointed, int failed)
{
    TVNTMySql &c = m_conn;
    const std::string text = c.LastErrorText();
    const std::string qs = c.QuoteIdent(m_scratch), qt = c.QuoteIdent(m_target), qa = c.QuoteIdent(m_asideDb);
    c.DisableErrors();
    std::string rename;
    for (const auto &t : plan.tables)
        rename += (rename.empty() ? "" : ", ") + qt + "." + c.QuoteIdent(t) + " TO " + qs + "." + c.QuoteIdent(t);
    for (const auto *list : {&plan.displaced, &plan.setAside})
        for (const auto &t : *list)
            rename += (rename.empty() ? "" : ", ") + qa + "." + c.QuoteIdent(t) + " TO " + qt + "." + c.QuoteIdent(t);
    bool whole = c.Session() && c.Api().mysql_thread_id(c.Session()) == m_sessionId &&
                 (rename.empty() || RunHere("RENAME TABLE " + rename) == 0);
    // A key whose drop ran is added again; its drop first where its add ran too.
    for (size_t i = 0; whole && i < repointed && i < plan.repoint.size(); ++i) {
        const auto &point = plan.repoint[i];
        if (!point.keyDrop || !point.outside)
            continue;
        if (i + 1 < repointed)
            runStatement(c, point.statement);
        whole = i + 1 < plan.repoint.size() && RunHere(plan.repoint[i + 1].statement) == 0;
    }
    c.EnableErrors();
    if (whole) {
        std::vector<mybackup::TKeptObject> liveKept;
        for (const auto &k : plan.kept)
            if (k.kind == "TRIGGER" &&
                std::find(plan.liveTriggers.begin(), plan.liveTriggers.end(), k.name) != plan.liveTriggers.end())
                liveKept.push_back(k);
        whole = RemakeKept(liveKept).empty();
    }
    if (whole) {
        m_swapped = false;
        m_swappedBack = true;
        m_started = false;
    }
    return c.CheckErrorText(failed, &text);
}

} // namespace vnt::myrestore
