// The catalogue tables a database lacks, made on open, and which statements
// the catalogue layer takes: its own (SyscatClaim) and the index, view and
// INTO TEMP statements the translator made (SyscatAdopt).
#include "ifx_syscat_impl.h"

#include "ifx_catalog.h"
#include "ifx_core.h"

#include <sqlite3.h>

#include <algorithm>

namespace vntifx {

namespace syscat {

namespace {

// ------------------------------------------------------------ table shapes

struct CatTable {
    // Table name as stored in systables.tabname. SyscatEnsure also uses it to ask whether the
    // database already has the table, so renaming an entry would add a second table beside the old
    // one.
    const char *name;
    std::vector<std::pair<const char *, const char *>> cols; // name, Informix type
};

// In the order of their tabids (from 3; systables 1 and syscolumns 2).
const std::vector<CatTable> &CatTables()
{
    // SyscatEnsure numbers the entries by position: sysindexes is 3, sysindices 4, and so on to
    // sysroleauth at 32. A new table therefore belongs at the end, since an entry put in the
    // middle would shift the numbers after it away from those stored in existing databases. Column
    // order matters too, because many rows are written with INSERT ... VALUES and no column list.
    static const std::vector<CatTable> t = {
        {"sysindexes", {{"idxname", "VARCHAR(128)"}, {"owner", "CHAR(32)"}, {"tabid", "INTEGER"}, {"idxtype", "CHAR(1)"},
                        {"clustered", "CHAR(1)"}, {"part1", "SMALLINT"}, {"part2", "SMALLINT"}, {"part3", "SMALLINT"},
                        {"part4", "SMALLINT"}, {"part5", "SMALLINT"}, {"part6", "SMALLINT"}, {"part7", "SMALLINT"},
                        {"part8", "SMALLINT"}, {"part9", "SMALLINT"}, {"part10", "SMALLINT"}, {"part11", "SMALLINT"},
                        {"part12", "SMALLINT"}, {"part13", "SMALLINT"}, {"part14", "SMALLINT"}, {"part15", "SMALLINT"},
                        {"part16", "SMALLINT"}, {"levels", "SMALLINT"}, {"leaves", "INTEGER"}, {"nunique", "INTEGER"},
                        {"clust", "INTEGER"}}},
        {"sysindices", {{"idxname", "VARCHAR(128)"}, {"owner", "CHAR(32)"}, {"tabid", "INTEGER"}, {"idxtype", "CHAR(1)"},
                        {"clustered", "CHAR(1)"}, {"levels", "SMALLINT"}, {"leaves", "INTEGER"}, {"nunique", "INTEGER"},
                        {"clust", "INTEGER"}, {"nrows", "FLOAT"}, {"indexkeys", "LVARCHAR"}, {"amid", "INTEGER"},
                        {"amparam", "LVARCHAR"}, {"collation", "VARCHAR(32)"}, {"pagesize", "INTEGER"}}},
        {"sysdefaults", {{"tabid", "INTEGER"}, {"colno", "SMALLINT"}, {"type", "CHAR(1)"}, {"default", "CHAR(256)"},
                         {"class", "CHAR(1)"}}},
        {"sysconstraints", {{"constrid", "INTEGER"}, {"constrname", "VARCHAR(128)"}, {"owner", "CHAR(32)"},
                            {"tabid", "INTEGER"}, {"constrtype", "CHAR(1)"}, {"idxname", "VARCHAR(128)"}}},
        {"sysobjstate", {{"objtype", "CHAR(1)"}, {"owner", "CHAR(32)"}, {"name", "VARCHAR(128)"}, {"tabid", "INTEGER"},
                         {"state", "CHAR(1)"}}},
        {"syschecks", {{"constrid", "INTEGER"}, {"type", "CHAR(1)"}, {"seqno", "SMALLINT"}, {"checktext", "CHAR(32)"}}},
        {"sysreferences", {{"constrid", "INTEGER"}, {"primary", "INTEGER"}, {"ptabid", "INTEGER"}, {"updrule", "CHAR(1)"},
                           {"delrule", "CHAR(1)"}, {"matchtype", "CHAR(1)"}, {"pendant", "CHAR(1)"}}},
        {"syscoldepend", {{"constrid", "INTEGER"}, {"tabid", "INTEGER"}, {"colno", "SMALLINT"}}},
        {"sysfragments", {{"fragtype", "CHAR(1)"}, {"tabid", "INTEGER"}, {"indexname", "VARCHAR(128)"}, {"colno", "INTEGER"},
                          {"partn", "INTEGER"}, {"strategy", "CHAR(1)"}, {"location", "CHAR(1)"},
                          {"servername", "VARCHAR(128)"}, {"evalpos", "INTEGER"}, {"exprtext", "LVARCHAR"},
                          {"flags", "INTEGER"}, {"dbspace", "VARCHAR(128)"}, {"levels", "SMALLINT"}, {"npused", "FLOAT"},
                          {"nrows", "FLOAT"}, {"clust", "INTEGER"}, {"partition", "VARCHAR(128)"}}},
        {"sysams", {{"am_name", "VARCHAR(128)"}, {"am_owner", "CHAR(32)"}, {"am_id", "INTEGER"}, {"am_type", "CHAR(1)"},
                    {"am_sptype", "CHAR(3)"}, {"am_defopclass", "INTEGER"}}},
        {"sysopclasses", {{"opclassname", "VARCHAR(128)"}, {"owner", "CHAR(32)"}, {"amid", "INTEGER"},
                          {"opclassid", "INTEGER"}, {"ops", "LVARCHAR"}, {"support", "LVARCHAR"}}},
        {"syscolattribs", {{"tabid", "INTEGER"}, {"colno", "SMALLINT"}, {"extentsize", "INTEGER"}, {"flags", "INTEGER"},
                           {"flags1", "INTEGER"}, {"sbspace", "VARCHAR(128)"}}},
        {"sysblobs", {{"spacename", "VARCHAR(128)"}, {"type", "CHAR(1)"}, {"tabid", "INTEGER"}, {"colno", "SMALLINT"}}},
        {"sysprocedures", {{"procname", "VARCHAR(128)"}, {"owner", "CHAR(32)"}, {"procid", "INTEGER"}, {"mode", "CHAR(1)"},
                           {"retsize", "INTEGER"}, {"symsize", "INTEGER"}, {"datasize", "INTEGER"}, {"codesize", "INTEGER"},
                           {"numargs", "SMALLINT"}, {"isproc", "CHAR(1)"}, {"specificname", "VARCHAR(128)"},
                           {"externalname", "VARCHAR(255)"}, {"paramstyle", "CHAR(1)"}, {"langid", "INTEGER"},
                           {"paramtypes", "LVARCHAR"}, {"variant", "BOOLEAN"}, {"client", "BOOLEAN"},
                           {"handlesnulls", "BOOLEAN"}, {"iterator", "BOOLEAN"}, {"percallcost", "INTEGER"},
                           {"commutator", "VARCHAR(128)"}, {"negator", "VARCHAR(128)"}, {"selfunc", "VARCHAR(128)"},
                           {"internal", "BOOLEAN"}, {"class", "VARCHAR(18)"}, {"stack", "INTEGER"},
                           {"parallelizable", "BOOLEAN"}, {"costfunc", "VARCHAR(128)"}, {"selconst", "SMALLFLOAT"},
                           {"collation", "VARCHAR(32)"}}},
        {"sysprocbody", {{"procid", "INTEGER"}, {"datakey", "CHAR(1)"}, {"seqno", "INTEGER"}, {"data", "CHAR(256)"}}},
        {"systriggers", {{"trigid", "INTEGER"}, {"trigname", "VARCHAR(128)"}, {"owner", "CHAR(32)"}, {"tabid", "INTEGER"},
                         {"event", "CHAR(1)"}, {"old", "VARCHAR(128)"}, {"new", "VARCHAR(128)"}, {"mode", "CHAR(1)"},
                         {"collation", "VARCHAR(32)"}}},
        {"systrigbody", {{"trigid", "INTEGER"}, {"datakey", "CHAR(1)"}, {"seqno", "INTEGER"}, {"data", "CHAR(256)"}}},
        {"sysviews", {{"tabid", "INTEGER"}, {"seqno", "SMALLINT"}, {"viewtext", "CHAR(64)"}}},
        {"sysdepend", {{"btabid", "INTEGER"}, {"btype", "CHAR(1)"}, {"dtabid", "INTEGER"}, {"dtype", "CHAR(1)"}}},
        {"syssequences", {{"seqid", "INTEGER"}, {"tabid", "INTEGER"}, {"start_val", "INT8"}, {"inc_val", "INT8"},
                          {"max_val", "INT8"}, {"min_val", "INT8"}, {"cycle", "CHAR(1)"}, {"restart_val", "INT8"},
                          {"cache", "INTEGER"}, {"order", "CHAR(1)"}}},
        {"syssyntable", {{"tabid", "INTEGER"}, {"servername", "VARCHAR(128)"}, {"dbname", "VARCHAR(128)"},
                         {"owner", "CHAR(32)"}, {"tabname", "VARCHAR(128)"}, {"btabid", "INTEGER"}}},
        {"sysusers", {{"username", "CHAR(32)"}, {"usertype", "CHAR(1)"}, {"priority", "SMALLINT"},
                      {"password", "CHAR(16)"}, {"defrole", "CHAR(32)"}}},
        {"systabauth", {{"grantor", "CHAR(32)"}, {"grantee", "CHAR(32)"}, {"tabid", "INTEGER"}, {"tabauth", "CHAR(9)"}}},
        {"syscolauth", {{"grantor", "CHAR(32)"}, {"grantee", "CHAR(32)"}, {"tabid", "INTEGER"}, {"colno", "SMALLINT"},
                        {"colauth", "CHAR(3)"}}},
        {"sysprocauth", {{"grantor", "CHAR(32)"}, {"grantee", "CHAR(32)"}, {"procid", "INTEGER"}, {"procauth", "CHAR(1)"}}},
        {"sysroutinelangs", {{"langid", "INTEGER"}, {"langname", "CHAR(30)"}, {"langinitfunc", "VARCHAR(128)"},
                             {"langpath", "CHAR(255)"}, {"langclass", "CHAR(128)"}}},
        {"syslangauth", {{"grantor", "CHAR(32)"}, {"grantee", "CHAR(32)"}, {"langid", "INTEGER"}, {"langauth", "CHAR(1)"}}},
        {"sysxtdtypes", {{"extended_id", "INTEGER"}, {"domain", "CHAR(1)"}, {"mode", "CHAR(1)"}, {"owner", "CHAR(32)"},
                         {"name", "VARCHAR(128)"}, {"type", "SMALLINT"}, {"source", "INTEGER"}, {"maxlen", "INTEGER"},
                         {"length", "INTEGER"}, {"byvalue", "CHAR(1)"}, {"cannothash", "CHAR(1)"}, {"align", "SMALLINT"},
                         {"locator", "INTEGER"}}},
        {"sysxtdtypeauth", {{"grantor", "CHAR(32)"}, {"grantee", "CHAR(32)"}, {"type", "INTEGER"}, {"auth", "CHAR(2)"}}},
        {"sysroleauth", {{"rolename", "CHAR(32)"}, {"grantee", "CHAR(32)"}, {"is_grantable", "CHAR(1)"}}},
    };
    return t;
}

// Runs the type text through the same tokenizer and type parser that ALTER TABLE uses, so a
// catalogue column gets its declaration, coltype and collength by the same rules as a user's
// column. The results of the two calls are not looked at, as the texts are the constants in
// CatTables.
ColumnDef TypeOf(const char *name, const char *type)
{
    // The name is set here and the parser fills in the type, so both loops of SyscatEnsure can
    // work from this one definition.
    ColumnDef c;
    c.name = name;
    std::vector<Token> t;
    size_t err = 0, i = 0;
    Tokenize(type, t, err);
    ParseColumnType(t, i, c);
    return c;
}

} // namespace

} // namespace syscat

// ------------------------------------------------------------ ensure

int SyscatEnsure(sqlite3 *db, const std::string &dbName, const std::string &owner, int logMode)
{
    using syscat::CatTables, syscat::ExecAll, syscat::IntOf, syscat::QuoteSyscat, syscat::Run, syscat::SyscatToday,
        syscat::TypeOf;
    // The rows written below go into systables and syscolumns, so without systables there is
    // nothing to build on and the call succeeds without a change.
    if (!CatalogTableExists(db, "systables")) return SQLITE_OK;
    // A catalogue made before the role table gets only what it lacks.
    const bool fresh = !CatalogTableExists(db, "sysxtdtypeauth");
    // sysxtdtypeauth and sysroleauth are the last two entries of CatTables. With both there the
    // database is complete; with the first alone it needs the missing tables but not the built-in
    // rows, which it already received when it was made.
    if (!fresh && CatalogTableExists(db, "sysroleauth")) return SQLITE_OK;
    // The savepoint makes the whole build one step, whether or not a transaction is already open.
    // A failure further down then leaves no half-made catalogue that the checks above could
    // mistake for a complete one.
    if (ExecAll(db, "SAVEPOINT vnt_syscat") != SQLITE_OK) return SQLITE_BUSY;
    int rc = SQLITE_OK;
    // Starts at 2, the tabid of syscolumns, and is raised before each entry is looked at, so the
    // first entry becomes 3.
    int64_t tabid = 2;
    for (const auto &t : CatTables()) {
        ++tabid;
        // The number was raised before this test, so a table that already exists still uses up its
        // tabid and the later ones keep theirs.
        if (CatalogTableExists(db, t.name)) continue;
        std::string sql = "CREATE TABLE " + QuoteSyscat(t.name) + " (";
        // Builds the column list from SqliteColumnDecl. Names are quoted because several are SQL
        // keywords, such as "default", "primary" and "order".
        for (size_t i = 0; i < t.cols.size() && rc == SQLITE_OK; ++i) {
            ColumnDef c = TypeOf(t.cols[i].first, t.cols[i].second);
            sql += std::string(i ? ", " : "") + QuoteSyscat(c.name) + " " + SqliteColumnDecl(c);
        }
        rc = ExecAll(db, sql + ")");
        // The systables row is written only when the tabid is free, so a database that already
        // describes the table keeps its row. The row count starts at 0, and ncols comes from the
        // list above.
        if (rc == SQLITE_OK && !IntOf(db, "SELECT 1 FROM systables WHERE tabid = ?", {tabid}))
            rc = Run(db, "INSERT INTO systables (tabname, owner, partnum, tabid, rowsize, ncols, nindexes, nrows, created,"
                         " version, tabtype, locklevel, npused, fextsize, nextsize, flags, site, dbname)"
                         " VALUES (?, 'informix', ?, ?, 0, ?, 0, 0, ?, 1, 'T', 'R', 0, 16, 16, 0, '', ?)",
                     {std::string(t.name), 0x100000 + tabid, tabid, int64_t(t.cols.size()), int64_t(SyscatToday()), dbName});
        // Column numbers start at 1 while the vector starts at 0, hence i + 1: idxname of
        // sysindexes is stored as tabid 3, colno 1. REPLACE lets a description that is already
        // there be written over instead of failing the build.
        for (size_t i = 0; i < t.cols.size() && rc == SQLITE_OK; ++i) {
            ColumnDef c = TypeOf(t.cols[i].first, t.cols[i].second);
            rc = Run(db, "INSERT OR REPLACE INTO syscolumns (colname, tabid, colno, coltype, collength, colmin, colmax,"
                         " extended_id) VALUES (?, ?, ?, ?, ?, NULL, NULL, ?)",
                     {c.name, tabid, int64_t(i + 1), int64_t(CatalogColtype(c)), int64_t(CatalogCollength(c)), int64_t(c.xid)});
        }
        if (rc != SQLITE_OK) break;
    }
    // An older catalogue stops here with its missing tables added. Going on would insert the
    // built-in rows, the users and the table rights a second time.
    if (rc == SQLITE_OK && !fresh) {
        ExecAll(db, "RELEASE vnt_syscat");
        return SQLITE_OK;
    }
    // The built-in rows refer to each other by number. Access method 1 is btree, whose default
    // operator class 1 is btree_ops; AddConstraint writes the same 1 as amid for the indexes of
    // constraints. Language 2 is spl, the one that syslangauth grants to public.
    if (rc == SQLITE_OK)
        rc = ExecAll(db,
                     "CREATE TABLE IF NOT EXISTS _vnt_seq (seqid INTEGER PRIMARY KEY, last INTEGER);"
                     "INSERT INTO sysams VALUES ('btree', 'informix', 1, 'P', 'D', 1);"
                     "INSERT INTO sysams VALUES ('rtree', 'informix', 2, 'P', 'D', 2);"
                     "INSERT INTO sysopclasses VALUES ('btree_ops', 'informix', 1, 1, 'lessthan;lessthanorequal;equal;"
                     "greaterthanorequal;greaterthan', 'compare');"
                     "INSERT INTO sysopclasses VALUES ('rtree_ops', 'informix', 2, 2, 'overlap;equal;contains;within',"
                     " 'union;size;inter');"
                     "INSERT INTO sysroutinelangs VALUES (0, 'builtin', NULL, '', '');"
                     "INSERT INTO sysroutinelangs VALUES (1, 'c', NULL, '', 'c');"
                     "INSERT INTO sysroutinelangs VALUES (2, 'spl', NULL, '', 'spl');"
                     "INSERT INTO sysroutinelangs VALUES (3, 'java', NULL, '', 'java');"
                     "INSERT INTO sysroutinelangs VALUES (4, 'client', NULL, '', 'client');"
                     "INSERT INTO syslangauth VALUES ('informix', 'public', 2, 'u');"
                     "INSERT INTO sysxtdtypes VALUES (1, 'B', 'B', 'informix', 'lvarchar', 40, 0, 32739, 2048, 'f', 'f', 4, 0);"
                     "INSERT INTO sysxtdtypes VALUES (5, 'B', 'B', 'informix', 'boolean', 41, 0, 1, 1, 't', 'f', 1, 0);"
                     "INSERT INTO sysxtdtypes VALUES (10, 'B', 'B', 'informix', 'blob', 41, 0, 72, 72, 'f', 't', 4, 0);"
                     "INSERT INTO sysxtdtypes VALUES (11, 'B', 'B', 'informix', 'clob', 41, 0, 72, 72, 'f', 't', 4, 0);");
    // The owner is entered with usertype D. An empty owner gets no row, so sysusers then has no D
    // entry from this call.
    if (rc == SQLITE_OK && !owner.empty())
        rc = Run(db, "INSERT INTO sysusers VALUES (?, 'D', 9, NULL, NULL)", {owner});
    // Mode 3 leaves public out here, and the same test below leaves out the table rights of
    // public, so the two conditions must stay in step.
    if (rc == SQLITE_OK && logMode != 3) rc = Run(db, "INSERT INTO sysusers VALUES ('public', 'C', 5, NULL, NULL)");
    if (rc == SQLITE_OK) {
        // catalogue rows of the tables already there
        sqlite3_stmt *st = nullptr;
        // The rows are collected and the statement finalized before anything is inserted, so no
        // read is open while the rights are written.
        std::vector<std::pair<int64_t, std::string>> tables;
        // User tables have tabids from 100 on. The catalogue's own tables lie below that and get
        // no rights rows here.
        if (sqlite3_prepare_v2(db, "SELECT tabid, owner FROM systables WHERE tabid >= 100 AND tabtype = 'T'", -1, &st,
                               nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                tables.push_back({sqlite3_column_int64(st, 0), reinterpret_cast<const char *>(sqlite3_column_text(st, 1))});
        sqlite3_finalize(st);
        // Each existing table gets one row in which its owner grants to public. The results are
        // not checked, so a row that cannot be written does not undo the catalogue.
        for (const auto &[id, o] : tables)
            if (logMode != 3) Run(db, "INSERT INTO systabauth VALUES (?, 'public', ?, 'su-idx---')", {o, id});
    }
    if (rc != SQLITE_OK) {
        // ROLLBACK TO undoes the work but leaves the savepoint on SQLite's stack, so the RELEASE
        // after it is needed to close it. Without that, the connection would stay inside an open
        // transaction.
        ExecAll(db, "ROLLBACK TO vnt_syscat; RELEASE vnt_syscat");
        return rc;
    }
    ExecAll(db, "RELEASE vnt_syscat");
    return SQLITE_OK;
}

// ------------------------------------------------------------ claim

bool SyscatClaim(const std::string &stmt, const std::vector<Token> &t, Translation &tr)
{
    using enum syscat::Kind;
    using syscat::CatAt;
    // The tests below read t[0] without a bounds check, so an empty statement has to leave here.
    if (t.empty()) return false;
    int kind = kNone;
    // For CREATE, i is the position of the word after an optional DBA: CREATE DBA PROCEDURE is
    // tested at 2, CREATE PROCEDURE at 1. The other kinds take no DBA and are tested at 1.
    size_t i = 1;
    if (t[0].Is("CREATE")) {
        if (CatAt(t, i, "DBA")) ++i;
        if (CatAt(t, i, "PROCEDURE") || CatAt(t, i, "FUNCTION")) { kind = kRoutine; tr.stmtType = SQ_CREPROC; }
        else if (CatAt(t, 1, "TRIGGER")) { kind = kTrigger; tr.stmtType = SQ_CRETRIG; }
        else if (CatAt(t, 1, "SEQUENCE")) { kind = kSequence; tr.stmtType = SQ_CRESEQ; }
        else if (CatAt(t, 1, "ROLE")) { kind = kRole; tr.stmtType = SQ_OTHER; }
        else if (CatAt(t, 1, "SYNONYM") || ((CatAt(t, 1, "PUBLIC") || CatAt(t, 1, "PRIVATE")) && CatAt(t, 2, "SYNONYM"))) {
            kind = kSynonym;
            tr.stmtType = SQ_CREASYN;
        }
    } else if (t[0].Is("DROP")) {
        if (CatAt(t, 1, "PROCEDURE") || CatAt(t, 1, "FUNCTION") || CatAt(t, 1, "ROUTINE")) { kind = kDropRoutine; tr.stmtType = SQ_DRPPROC; }
        else if (CatAt(t, 1, "TRIGGER")) { kind = kDropTrigger; tr.stmtType = SQ_DRPTRIG; }
        else if (CatAt(t, 1, "SYNONYM")) { kind = kDropSynonym; tr.stmtType = SQ_DROPSYN; }
        else if (CatAt(t, 1, "SEQUENCE")) { kind = kDropSequence; tr.stmtType = SQ_DRPSEQ; }
        else if (CatAt(t, 1, "ROLE")) { kind = kDropRole; tr.stmtType = SQ_OTHER; }
    } else if (t[0].Is("ALTER") && CatAt(t, 1, "TABLE")) {
        // Each ALTER TABLE is taken, whatever its clauses. RunAlterTable reads the clauses later
        // and reports the ones it does not know.
        kind = kAlterTable;
        tr.stmtType = SQ_ALTER;
    } else if (t[0].Is("ALTER") && CatAt(t, 1, "INDEX")) {
        kind = kAlterIndex;
        tr.stmtType = SQ_ALTER;
    } else if (t[0].Is("ALTER") && CatAt(t, 1, "SEQUENCE")) {
        kind = kAlterSequence;
        tr.stmtType = SQ_ALTER;
    } else if (t[0].Is("RENAME") && CatAt(t, 1, "DATABASE")) {
        kind = kRenameDatabase;
        tr.stmtType = SQ_RENDB;
    } else if (t[0].Is("RENAME") && CatAt(t, 1, "COLUMN")) {
        kind = kRenameColumn;
        tr.stmtType = SQ_RENCOL;
    } else if (t[0].Is("GRANT")) {
        // GRANT and REVOKE are taken on their first word alone, so rights on tables, routines and
        // roles come in by the same kind.
        kind = kGrant;
        tr.stmtType = SQ_GRANT;
    } else if (t[0].Is("REVOKE")) {
        kind = kRevoke;
        tr.stmtType = SQ_REVOKE;
    } else if (t[0].Is("SET") && CatAt(t, 1, "ROLE")) {
        kind = kSetRole;
        tr.stmtType = SQ_SETOTHER;
    } else if (t[0].Is("SET") && (CatAt(t, 1, "CONSTRAINTS") || CatAt(t, 1, "INDEXES") || CatAt(t, 1, "TRIGGERS")) &&
               std::none_of(t.begin(), t.end(), [](const Token &k) { return k.Is("DEFERRED") || k.Is("IMMEDIATE"); })) {
        // the object modes; SET CONSTRAINTS ... DEFERRED / IMMEDIATE stays a transaction setting
        kind = kObjectMode;
        tr.stmtType = SQ_SETOTHER;
    }
    // The statement type is set only together with a kind, so `tr` is still as the caller gave it
    // when the statement is refused.
    if (kind == kNone) return false;
    // Only the kind and the statement text are recorded. Names and clauses are read when the
    // statement runs, so a mistake in them shows up then and not here.
    tr.action = Action::Catalog;
    tr.catalogKind = kind;
    tr.source = stmt;
    return true;
}

// Index and view statements that the translator made: the catalogue follows them.
bool SyscatAdopt(const std::string &stmt, Translation &tr)
{
    using enum syscat::Kind;
    // Takes only statements that the translator finished as plain SQL. One that failed, or that
    // another action handles, keeps what it has.
    if (tr.error || tr.action != Action::Sql) return false;
    // RunIntoTemp prepares object2 by itself to learn the column types and then runs the
    // translated text without binding values. That is why a statement with parameters stays with
    // the ordinary path.
    if (tr.stmtType == SQ_SELINTO && !tr.object2.empty() && tr.nParams == 0) {
        tr.action = Action::Catalog;
        tr.catalogKind = kIntoTemp;
        tr.source = stmt;
        return true;
    }
    // Here the kind comes from the statement type that the translator set, not from the tokens as
    // in SyscatClaim. The translated SQL stays in `tr`, so the catalogue layer can still run it.
    int kind = tr.stmtType == SQ_CREIDX ? kIndex : tr.stmtType == SQ_DRPIDX ? kDropIndex
             : tr.stmtType == SQ_CREVIEW ? kView : tr.stmtType == SQ_DROPVIEW ? kDropView : kNone;
    if (kind == kNone) return false;
    tr.action = Action::Catalog;
    tr.catalogKind = kind;
    tr.source = stmt;
    return true;
}

// Looks at the opening words alone, with the same optional DBA as SyscatClaim, so a batch splitter
// and the claim agree on what a routine is. CREATE TRIGGER gives false.
bool RoutineHead(const std::vector<Token> &t)
{
    using syscat::CatAt;
    if (t.empty() || !t[0].Is("CREATE")) return false;
    size_t i = 1;
    if (CatAt(t, i, "DBA")) ++i;
    return CatAt(t, i, "PROCEDURE") || CatAt(t, i, "FUNCTION");
}

// Scans for two neighbouring words, END and then PROCEDURE or FUNCTION. END IF or END FOR inside
// the body does not match. The loop stops one short of the last token so that k + 1 stays in
// range, and an empty list gives false.
bool RoutineEnd(const std::vector<Token> &t)
{
    // tokens, so that the words in a comment or a string literal do not count
    for (size_t k = 0; k + 1 < t.size(); ++k)
        if (t[k].Is("END") && t[k].kind == Token::Ident && t[k + 1].kind == Token::Ident &&
            (t[k + 1].Is("PROCEDURE") || t[k + 1].Is("FUNCTION")))
            return true;
    // Reached when the piece holds no such pair, that is, while the routine is still open.
    return false;
}

} // namespace vntifx
