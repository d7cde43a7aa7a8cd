// Triggers that fire. A trigger's action lists become routines of their own
// (WHEN conditions as IF, the actions as statements, OLD / NEW columns as
// parameters) run by the interpreter: FOR EACH ROW through an SQLite trigger
// that calls vnt_trigger_row, BEFORE and AFTER around the triggering statement.
#include "ifx_spl.h"
#include "ifx_spl_state.h"

#include "ifx_catalog.h"
#include "ifx_core.h"

#include <sqlite3.h>

#include <algorithm>

namespace vntifx {

namespace {

// Turns a trigger's text into up to three generated procedures, indexed by Timing, and runs them
// around or inside the triggering statement. SplCreateTrigger parses the text to check it and,
// where there are row actions, creates an SQLite trigger that hands the trigger id and the row's
// columns to RowFunction. For firing, Triggers rebuilds the parsed set from the catalogue's text
// when the routine epoch or the database handle changes, and keeps it in the connection's
// SplState. TriggerScope's constructor collects the matching ids, Before opens a savepoint, and
// After or the destructor closes it. ParseTrigger, SplCreateTrigger and RowFunction must agree on
// one parameter order: new columns, then old.
enum Timing { kBefore = 0, kRow = 1, kAfter = 2 };

// Filled by ParseTrigger. Table, column and correlation names taken from the text are stored in
// lower case, so later comparisons lower their own side first.
struct ParsedTrigger {
    char event = 'I';                       // I, U, D (S: not fired)
    std::string table;
    std::vector<std::string> updateOf;      // UPDATE OF columns
    std::string oldName, newName;           // REFERENCING
    bool instead = false;
    std::string routine[3];                 // generated routine texts, empty: no actions
    std::vector<std::string> columns;       // the table's columns when created
};

// The bounds check lets the parser look ahead past the last token and simply get false.
bool TrgAt(const std::vector<Token> &t, size_t i, const char *w) { return i < t.size() && t[i].Is(w); }

// Gives the index of the parenthesis that closes the one at i, or t.size() when it is left open.
// Callers still check that token i is an opening parenthesis before they use the result.
size_t TrgClose(const std::vector<Token> &t, size_t i)
{
    int depth = 0;
    for (; i < t.size(); ++i) {
        if (t[i].Is("(")) ++depth;
        else if (t[i].Is(")") && --depth == 0) return i;
    }
    return t.size();
}

// Numbers are 1-based positions in the column list, so the names don't depend on what the columns
// are called: for columns (id, qty) the new qty is vnt_new_2 and the old id is vnt_old_1.
std::string ParamName(bool isNew, size_t k) { return (isNew ? "vnt_new_" : "vnt_old_") + std::to_string(k + 1); }

// Text between tokens a (incl.) and b (excl.) with OLD / NEW column references
// replaced by the generated parameters.
std::string Actions(const std::string &src, const std::vector<Token> &t, size_t a, size_t b, const ParsedTrigger &p)
{
    // Source text is copied in stretches, with last marking the first character not yet copied.
    // With NEW AS n and columns (id, qty), "n.qty + 1" becomes "vnt_new_2 + 1"; spacing and
    // literals outside the references stay as written.
    std::string out;
    size_t last = t[a].pos;
    for (size_t k = a; k < b; ++k) {
        // A reference needs three tokens, name, dot and name, lying wholly before b.
        if (t[k].kind != Token::Ident || k + 2 >= b || !t[k + 1].Is(".") || t[k + 2].kind != Token::Ident) continue;
        std::string corr = Lower(t[k].text);
        bool isNew = !p.newName.empty() && corr == p.newName;
        bool isOld = !p.oldName.empty() && corr == p.oldName;
        if (!isNew && !isOld) continue;
        auto col = std::find(p.columns.begin(), p.columns.end(), Lower(t[k + 2].text));
        // A name that is not a column is left as it stands, for the routine parser or the
        // statement itself to judge.
        if (col == p.columns.end()) continue;
        out += src.substr(last, t[k].pos - last) + ParamName(isNew, static_cast<size_t>(col - p.columns.begin()));
        last = t[k + 2].pos + t[k + 2].len;
        // Together with the loop's own step this passes the dot and the column name.
        k += 2;
    }
    size_t end = b < t.size() ? t[b].pos : src.size();
    return out + src.substr(last, end - last);
}

// Parses CREATE TRIGGER; 0 or -201 with errPos (1-based).
int ParseTrigger(sqlite3 *db, int64_t trigid, const std::string &src, ParsedTrigger &p, int &errPos)
{
    std::vector<Token> t;
    size_t err = 0;
    if (Tokenize(src, t, err) != 0) { errPos = static_cast<int>(err) + 1; return kSyntax; }
    // An error past the last token is placed just after the end of the text.
    auto fail = [&](size_t i) {
        errPos = static_cast<int>(i < t.size() ? t[i].pos : src.size()) + 1;
        return kSyntax;
    };
    // Tokens 0 and 1 are taken to be CREATE TRIGGER. With "owner.name" the dot is token 3, so i
    // moves to 4, the name, and then past it.
    size_t i = 2;
    if (TrgAt(t, i + 1, ".")) i += 2;
    ++i; // name
    if (TrgAt(t, i, "INSTEAD")) { p.instead = true; i += 2; }
    if (TrgAt(t, i, "INSERT")) p.event = 'I';
    else if (TrgAt(t, i, "DELETE")) p.event = 'D';
    else if (TrgAt(t, i, "UPDATE")) p.event = 'U';
    else if (TrgAt(t, i, "SELECT")) p.event = 'S';
    else return fail(i);
    ++i;
    if (TrgAt(t, i, "OF")) {
        ++i;
        while (i < t.size() && t[i].kind == Token::Ident) {
            p.updateOf.push_back(Lower(t[i].text));
            ++i;
            if (!TrgAt(t, i, ",")) break;
            ++i;
        }
    }
    if (!TrgAt(t, i, "ON")) return fail(i);
    ++i;
    if (TrgAt(t, i + 1, ".")) i += 2;
    if (i >= t.size() || t[i].kind != Token::Ident) return fail(i);
    p.table = Lower(t[i].text);
    ++i;
    // the text names the table by owner and name: the catalogue's row gives the
    // SQLite name of that owner's table
    {
        // Without a catalogue row the lower-cased name from the text stays in force.
        sqlite3_stmt *st = nullptr;
        const std::string sql = "SELECT " + CatalogStoredName("s") +
                                " FROM systables s JOIN systriggers g ON g.tabid = s.tabid WHERE g.trigid = ?";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, trigid);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                p.table = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
    }
    // Must follow the lookup above, because the columns are read by the stored table name and
    // their order fixes the parameter numbers.
    for (const auto &c : CatalogColumns(db, p.table)) p.columns.push_back(c.name);
    if (!ReadReferencing(t, i, p.oldName, p.newName)) return fail(i);
    // Two columns give vnt_new_1, vnt_new_2, vnt_old_1, vnt_old_2, whatever the event is, so one
    // argument layout of twice the column count fits the three timings. The int8 only satisfies
    // the grammar; Triggers replaces the type after parsing.
    std::string params;
    for (size_t k = 0; k < p.columns.size(); ++k) params += (k ? ", " : "") + ParamName(true, k) + " int8";
    for (size_t k = 0; k < p.columns.size(); ++k) params += ", " + ParamName(false, k) + " int8";
    while (i < t.size()) {
        Timing timing;
        if (TrgAt(t, i, "BEFORE")) { timing = kBefore; ++i; }
        else if (TrgAt(t, i, "AFTER")) { timing = kAfter; ++i; }
        else if (TrgAt(t, i, "FOR") && TrgAt(t, i + 1, "EACH") && TrgAt(t, i + 2, "ROW")) { timing = kRow; i += 3; }
        else if (TrgAt(t, i, "ENABLED") || TrgAt(t, i, "DISABLED") || TrgAt(t, i, ";")) { ++i; continue; }
        else if (TrgAt(t, i, "(") || TrgAt(t, i, "WHEN")) timing = kAfter; // a list without its timing word
        else return fail(i);
        std::string body;
        // [WHEN (cond)] (action, action) ...
        while (TrgAt(t, i, "WHEN") || TrgAt(t, i, "(")) {
            std::string cond;
            if (TrgAt(t, i, "WHEN")) {
                ++i;
                size_t close = TrgClose(t, i);
                if (!TrgAt(t, i, "(") || close >= t.size()) return fail(i);
                // The parentheses stay part of the condition, so it can follow "if" directly.
                cond = Actions(src, t, i, close + 1, p);
                i = close + 1;
            }
            size_t close = TrgClose(t, i);
            if (!TrgAt(t, i, "(") || close >= t.size()) return fail(i);
            std::string list;
            size_t a = i + 1;
            int depth = 0;
            // Splits the list at commas outside nested parentheses, with the closing one ending
            // the last action. In "(insert into a values (1, 2), delete from b)" the comma between
            // 1 and 2 is at depth 1 and is kept, so two actions result.
            for (size_t k = i + 1; k <= close; ++k) {
                if (k < close && t[k].Is("(")) ++depth;
                if (k < close && t[k].Is(")")) --depth;
                if (k < close && !(depth == 0 && t[k].Is(","))) continue;
                // Catches an empty action, as in "()" or after a trailing comma.
                if (k == a) return fail(k);
                if (!(t[a].Is("INSERT") || t[a].Is("UPDATE") || t[a].Is("DELETE") || t[a].Is("EXECUTE")))
                    return fail(a);
                list += Actions(src, t, a, k, p) + ";\n";
                a = k + 1;
            }
            body += cond.empty() ? list : "if " + cond + " then\n" + list + "end if;\n";
            i = close + 1;
        }
        // A timing word must be followed by at least one action list.
        if (body.empty()) return fail(i);
        // Appending lets a timing occur more than once; its lists then run in the order written.
        p.routine[timing] += body;
    }
    for (auto &r : p.routine)
        if (!r.empty()) r = "create procedure vnt_trigger(" + params + ")\n" + r + "end procedure";
    return 0;
}

// Descending datakey puts the 'D' rows, the head of the text, before the 'A' rows, and seqno joins
// the pieces of each in order. If nothing is found the result is a single space, which
// ParseTrigger rejects.
std::string TriggerText(sqlite3 *db, int64_t trigid)
{
    std::string head, body;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT datakey, data FROM systrigbody WHERE trigid = ? AND datakey IN ('D', 'A')"
                               " ORDER BY datakey DESC, seqno", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(st, 1, trigid);
        while (sqlite3_step(st) == SQLITE_ROW) {
            const unsigned char *k = sqlite3_column_text(st, 0);
            const unsigned char *d = sqlite3_column_text(st, 1);
            if (!k || !d) continue;
            (*k == 'D' ? head : body).append(reinterpret_cast<const char *>(d), static_cast<size_t>(sqlite3_column_bytes(st, 1)));
        }
    }
    sqlite3_finalize(st);
    return head + " " + body;
}

// The triggers of the connection's database, loaded once per routine change.
struct LoadedTrigger {
    int64_t trigid;
    ParsedTrigger p;
    std::shared_ptr<const spl::Routine> routine[3];
};

// Held behind the shared_ptr<void> in SplState, so the header needs no knowledge of this type. The
// epoch and handle record what the set was loaded from.
struct TriggerSet {
    uint64_t epoch = 0;
    sqlite3 *db = nullptr;
    std::vector<LoadedTrigger> all;
};

// Returns the cached set while both epoch and handle match, otherwise reloads it in place. A
// reload clears the vector, so pointers and references into it do not outlive it. Triggers that
// fail to parse and INSTEAD OF triggers are left out and therefore do not fire here.
TriggerSet &Triggers(Connection &c)
{
    SplState &s = StateOf(c);
    if (!s.triggers) s.triggers = std::make_shared<TriggerSet>();
    auto &set = *static_cast<TriggerSet *>(s.triggers.get());
    if (set.epoch == SplEpoch() && set.db == c.db) return set;
    set.all.clear();
    set.epoch = SplEpoch();
    set.db = c.db;
    std::vector<int64_t> ids;
    sqlite3_stmt *st = nullptr;
    // a trigger SET TRIGGERS switched off does not fire
    if (c.db && sqlite3_prepare_v2(c.db, "SELECT g.trigid FROM systriggers g WHERE NOT EXISTS (SELECT 1 FROM sysobjstate o"
                                         " WHERE o.objtype = 'T' AND o.name = g.trigname AND o.tabid = g.tabid"
                                         " AND o.state = 'D')", -1, &st, nullptr) == SQLITE_OK)
        while (sqlite3_step(st) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    for (int64_t id : ids) {
        LoadedTrigger lt;
        lt.trigid = id;
        int pos = 0;
        if (ParseTrigger(c.db, id, TriggerText(c.db, id), lt.p, pos) != 0 || lt.p.instead) continue;
        for (int k = 0; k < 3; ++k) {
            if (lt.p.routine[k].empty()) continue;
            spl::ParseError err;
            lt.routine[k] = spl::ParseRoutine(lt.p.routine[k], err);
            if (lt.routine[k]) {
                // OLD and NEW values keep the type the table gives them
                auto r = std::const_pointer_cast<spl::Routine>(lt.routine[k]);
                // Without this the int8 written in the generated text would be the declared type
                // of values such as character columns.
                for (auto &param : r->params) param.type.coltype = -1;
            }
        }
        set.all.push_back(std::move(lt));
    }
    return set;
}

// The pointer is good until the set is next reloaded, which is why TriggerScope keeps ids and
// looks them up again before each run.
const LoadedTrigger *FindTrigger(Connection &c, int64_t trigid)
{
    for (const auto &t : Triggers(c).all)
        if (t.trigid == trigid) return &t;
    return nullptr;
}

// A timing without actions counts as success. Rows that the actions return are dropped.
int RunActions(Connection &c, const LoadedTrigger &t, Timing timing, const std::vector<SplValue> &args)
{
    const auto &r = t.routine[timing];
    if (!r) return 0;
    std::vector<std::vector<SplValue>> rows;
    return RunParsedRoutine(c, r, args, rows);
}

// Called by SQLite for each changed row with the trigger id first. An id missing from the loaded
// set, such as that of a switched-off trigger, makes the call do nothing although the SQLite
// trigger still exists.
void RowFunction(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    auto *c = static_cast<Connection *>(sqlite3_user_data(ctx));
    if (argc < 1) return;
    const LoadedTrigger *t = FindTrigger(*c, sqlite3_value_int64(argv[0]));
    if (!t) return;
    size_t n = t->p.columns.size();
    std::vector<SplValue> args(2 * n);
    // INSERT passes the new row, DELETE the old one, UPDATE the new then the old
    size_t offset = t->p.event == 'D' ? n : 0;
    // With two columns there are four slots. A DELETE starts at slot 2, so argv[1] and argv[2]
    // fill slots 2 and 3; an UPDATE fills 0 to 3. Slots not passed keep their default value.
    for (int k = 1; k < argc && offset + static_cast<size_t>(k - 1) < args.size(); ++k) {
        args[offset + static_cast<size_t>(k - 1)] = FromSqlite(argv[k]);
    }
    if (RunActions(*c, *t, kRow, args)) {
        // SQLite carries just a message out of a function, so the code, ISAM code and argument are
        // parked on the connection. The error result makes SQLite abort the triggering statement.
        c->pendingError = Sqlca().sqlcode;
        c->pendingIsam = Sqlca().sqlerrd[1];
        c->pendingArg = Sqlca().sqlerrm;
        sqlite3_result_error(ctx, Sqlca().sqlerrm, -1);
    }
}

std::string TrgQuoted(const std::string &name) { return "\"" + name + "\""; }

// Target table of an INSERT / UPDATE / DELETE as SQLite runs it.
std::string TargetTable(const Translation &tr)
{
    if (!tr.insertTable.empty()) return tr.insertTable;
    std::vector<Token> t;
    size_t err = 0;
    if (Tokenize(tr.sqlite, t, err) != 0) return std::string();
    size_t i = 1;
    if (TrgAt(t, 0, "DELETE") && TrgAt(t, 1, "FROM")) i = 2;
    if (TrgAt(t, i + 1, ".")) i += 2;
    return i < t.size() ? Lower(t[i].text) : std::string();
}

} // namespace

// Accepts OLD and NEW in either order, with or without AS, and leaves i after the clause. On
// failure i stays at the offending token so the caller can report its position. Without the clause
// both names stay as they were, and with empty names Actions replaces nothing.
bool ReadReferencing(const std::vector<Token> &t, size_t &i, std::string &oldName, std::string &newName)
{
    if (!TrgAt(t, i, "REFERENCING")) return true;
    ++i;
    while (TrgAt(t, i, "OLD") || TrgAt(t, i, "NEW")) {
        bool old = t[i].Is("OLD");
        ++i;
        if (TrgAt(t, i, "AS")) ++i;
        if (i >= t.size() || t[i].kind != Token::Ident) return false;
        (old ? oldName : newName) = Lower(t[i].text);
        ++i;
    }
    return true;
}

// The count of -1 allows for tables of different widths. The function keeps the address of c, so
// the connection has to stay in place for as long as the function can be called on this handle.
void RegisterTriggerFunction(sqlite3 *db, Connection &c)
{
    sqlite3_create_function_v2(db, "vnt_trigger_row", -1, SQLITE_UTF8, &c, RowFunction, nullptr, nullptr, nullptr);
}

int SplCreateTrigger(Connection &c, int64_t trigid, const std::string &text, int &errPos)
{
    ParsedTrigger p;
    errPos = 0;
    if (int code = ParseTrigger(c.db, trigid, text, p, errPos)) return code;
    // ParseTrigger checks only an action's first word, so the generated routines are parsed here
    // to reject the rest. errPos stays 0 in that case.
    for (const auto &r : p.routine) {
        if (r.empty()) continue;
        spl::ParseError err;
        if (!spl::ParseRoutine(r, err)) return kSyntax; // an action that is no statement
    }
    // Makes loaded trigger sets out of date. It comes before the early return because triggers
    // with only BEFORE or AFTER actions need reloading too.
    SplRoutinesChanged();
    if (p.routine[kRow].empty() || p.instead || p.event == 'S') return 0;
    // For trigger 7 on UPDATE with columns (id, qty) the call becomes vnt_trigger_row(7, NEW."id",
    // NEW."qty", OLD."id", OLD."qty"), the order RowFunction unpacks.
    std::string args;
    auto pass = [&](const char *which) {
        for (const auto &col : p.columns) args += std::string(", ") + which + "." + TrgQuoted(col);
    };
    if (p.event != 'D') pass("NEW");
    if (p.event != 'I') pass("OLD");
    std::string of;
    for (size_t k = 0; k < p.updateOf.size(); ++k) of += (k ? ", " : " OF ") + TrgQuoted(p.updateOf[k]);
    const char *event = p.event == 'I' ? "INSERT" : p.event == 'D' ? "DELETE" : "UPDATE";
    std::string sql = "CREATE TRIGGER \"_vnt_trg_" + std::to_string(trigid) + "\" AFTER " + event + of + " ON " +
                      TrgQuoted(p.table) + " FOR EACH ROW BEGIN SELECT vnt_trigger_row(" + std::to_string(trigid) + args +
                      "); END";
    char *err = nullptr;
    int rc = sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, &err);
    sqlite3_free(err);
    return rc == SQLITE_OK ? 0 : SqliteError(c, rc, p.table);
}

// IF EXISTS matters because a trigger without row actions has no SQLite counterpart.
void SplDropTrigger(Connection &c, int64_t trigid)
{
    SplRoutinesChanged();
    std::string sql = "DROP TRIGGER IF EXISTS \"_vnt_trg_" + std::to_string(trigid) + "\"";
    sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, nullptr);
}

// Picks the triggers for the statement but runs nothing. With no match m_ids stays empty, Before
// opens no savepoint and After hands its code straight back.
TriggerScope::TriggerScope(Connection &c, const Translation &tr) : m_c(c)
{
    char event;
    switch (tr.stmtType) {
    case SQ_INSERT: event = 'I'; break;
    case SQ_UPDATE: case SQ_UPDALL: event = 'U'; break;
    case SQ_DELETE: case SQ_DELALL: event = 'D'; break;
    default: return;
    }
    if (!c.db || tr.action != Action::Sql) return;
    TriggerSet &set = Triggers(c);
    if (set.all.empty()) return;
    std::string table = TargetTable(tr);
    for (const auto &t : set.all) {
        if (t.p.event != event || t.p.table != table) continue;
        if (event == 'U' && !t.p.updateOf.empty()) {
            // UPDATE OF: only when the statement sets one of the columns
            std::string text = Lower(tr.sqlite.substr(0, tr.sqlite.find(" WHERE ")));
            bool hit = std::any_of(t.p.updateOf.begin(), t.p.updateOf.end(), [&](const std::string &col) {
                return text.find("\"" + col + "\"") != std::string::npos || text.find(" " + col + " ") != std::string::npos ||
                       text.find(" " + col + "=") != std::string::npos;
            });
            if (!hit) continue;
        }
        m_ids.push_back(t.trigid);
    }
}

// If After was not reached, this undoes the open savepoint. Once Finish has run it has no effect.
TriggerScope::~TriggerScope() { Finish(-1); }

int TriggerScope::Before()
{
    if (m_ids.empty()) return 0;
    if (sqlite3_exec(m_c.db, "SAVEPOINT vnt_trigger", nullptr, nullptr, nullptr) != SQLITE_OK)
        return SqliteError(m_c, SQLITE_BUSY);
    m_open = true;
    // Statement-level actions have no row, yet the procedure declares parameters for both column
    // sets, so default values fill them.
    for (int64_t id : m_ids)
        if (const LoadedTrigger *t = FindTrigger(m_c, id))
            if (int code = RunActions(m_c, *t, kBefore, std::vector<SplValue>(2 * t->p.columns.size())))
                return Finish(code);
    return 0;
}

// Takes the statement's own result. A negative code undoes everything since Before, while 0 or a
// positive code still runs the AFTER actions.
int TriggerScope::After(int code)
{
    if (!m_open) return code;
    if (code < 0) return Finish(code);
    // The actions' own statements can overwrite this count, so it is saved here and put back for
    // the triggering statement.
    int32_t rows = Sqlca().sqlerrd[2];
    for (int64_t id : m_ids)
        if (const LoadedTrigger *t = FindTrigger(m_c, id))
            if (int rc = RunActions(m_c, *t, kAfter, std::vector<SplValue>(2 * t->p.columns.size())))
                return Finish(rc);
    Finish(0);
    if (code == 0) ClearStatus();
    Sqlca().sqlerrd[2] = rows;
    return code;
}

int TriggerScope::Finish(int code)
{
    if (!m_open) return code;
    // Cleared first so that the savepoint is closed once, even though the destructor calls Finish
    // again. ROLLBACK TO leaves the savepoint on SQLite's stack, hence the RELEASE after it.
    // Nested statements may reuse the name, since SQLite picks the most recent match.
    m_open = false;
    // a failing action takes the statement and every action back with it
    sqlite3_exec(m_c.db, code < 0 ? "ROLLBACK TO vnt_trigger; RELEASE vnt_trigger" : "RELEASE vnt_trigger", nullptr,
                 nullptr, nullptr);
    return code;
}

} // namespace vntifx
