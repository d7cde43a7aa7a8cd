// The MySQL engine's debugger operations: the repository in the debugged
// database, debug and original versions of routines on the server, and the
// session protocol the debugger window speaks with a routine's callback.
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlDebugProc.h"
#include "engines/mysql/VNTMySqlParser.h"

#include <unistd.h>

#include <cctype>

namespace vnt {

namespace {

const char *const kDebugCRLF = "\r\n";

// Failures without a server error (a text that cannot be converted, a bad argument).
constexpr int kDbgFailed = -39;
// Returned when making a debug version was cancelled, and also when InternalCreateOriginalVersion
// cannot read an original out of a debug version.
constexpr int kDbgCancelled = 7;
constexpr int kDbgAccessDenied = 1227;

// The columns are one text of "name type" entries separated by '|', which createTable splits. The
// name may be null: kFlowColumns serves both vnt_tab1 and vnt_tab8, and the caller supplies the
// table name.
struct TableDef {
    const char *name;
    const char *columns;
};

// Column lists as the repository format has them (types as written there).
const TableDef kFlowColumns = {
    nullptr,
    "feld_1 int|feld_2 int|feld_3 CHAR(1)|feld_4 int|feld_5 int|feld_6 int|feld_7 VARCHAR(128)|"
    "feld_8 VARCHAR(128)|feld_9 smallint|feld_10 smallint|feld_11 smallint|feld_12 varchar(128)"};

// Builds one CREATE TABLE statement by cutting the list at each '|' and joining the pieces with
// commas. A comma or bracket inside a type passes through untouched, but a '|' cannot be part of
// one.
std::string createTable(const std::string &name, const std::string &columns, bool primary)
{
    // With "if not exists" a table that is already there keeps its rows and its columns; a changed
    // column list does not reach it.
    std::string sql = "create table if not exists " + name + " (" + kDebugCRLF;
    std::size_t b = 0;
    bool firstCol = true;
    for (;;) {
        const std::size_t e = columns.find('|', b);
        // For "feld_1 int|feld_2 int" the first pass has b=0 and e=10 and takes "feld_1 int"; the
        // second starts at 11, finds no bar and takes the rest.
        sql += (firstCol ? "" : std::string(",") + kDebugCRLF) + columns.substr(b, e == std::string::npos ? e : e - b);
        firstCol = false;
        if (e == std::string::npos)
            break;
        b = e + 1;
    }
    // Asked for only where the list begins with a serial feld_1, the column that numbers the rows
    // by itself.
    if (primary)
        sql += std::string(",") + kDebugCRLF + "PRIMARY KEY (feld_1)";
    // InnoDB is needed because the session protocol changes several rows in one transaction and
    // rolls back on failure.
    return sql + kDebugCRLF + ") engine = innodb;";
}

// Lists the installation in running order: vnt_tab6 must exist before its insert. The 'repository'
// row written there is the version HasRepository reports. Each element is run on its own, so the
// procedure travels as one text with its inner semicolons. That procedure copies a routine's
// variables from vnt_tab4 to vnt_tab5 once per session: with three variables, the first call for
// session 5 and routine 12 adds three rows, and a second finds them and adds none.
std::vector<std::string> repositoryStatements()
{
    return {
        createTable("vnt_tab1", kFlowColumns.columns, false),
        createTable("vnt_tab2", "feld_1 int|feld_2 int|feld_3 smallint", false),
        createTable("vnt_tab3",
                    "feld_1 serial|feld_2 VARCHAR(128)|feld_3 VARCHAR(128)|feld_4 CHAR(1)|feld_5 VARCHAR(255)|"
                    "feld_6 VARCHAR(128)|feld_7 int",
                    true),
        createTable("vnt_tab4", "feld_1 serial|feld_2 VARCHAR(128)|feld_3 VARCHAR(128)|feld_4 int|feld_5 int", true),
        createTable("vnt_tab5",
                    "feld_1 int|feld_2 int|feld_3 VARCHAR(128)|feld_4 CHAR(1)|feld_5 CHAR(1)|feld_6 VARCHAR(1024)|"
                    "feld_7 smallint",
                    false),
        createTable("vnt_tab6", "feld_1 VARCHAR(128)|feld_2 VARCHAR(128)", false),
        createTable("vnt_tab8", kFlowColumns.columns, false),
        "insert into vnt_tab6 (feld_1,feld_2) values ('repository','2.0'),('next_out',1);",
        createTable("vnt_tab7", "feld_1 int|feld_2 VARCHAR(128)|feld_3 VARCHAR(1024)", false),
        // The exact text of each routine before its debug version, for the way back.
        createTable("vnt_tab9", "feld_1 int|feld_2 LONGTEXT", false),
        // Runs with the rights of the installing account, never of a built-in one.
        // The kind codes above 9 do not fit feld_4; the debugger does not read it.
        std::string("/*!50003 CREATE*/ /*!50003 PROCEDURE `vnt_sp1`(dbgv_21 INT, dbgv_23 INT)") + kDebugCRLF +
            "CONTAINS SQL" + kDebugCRLF + "SQL SECURITY DEFINER" + kDebugCRLF +
            "COMMENT 'Warning! Do not remove or edit this source. Processed by Vantrel'" + kDebugCRLF + "BEGIN" + kDebugCRLF +
            "  IF (SELECT COUNT(*) FROM vnt_tab5 WHERE feld_2 = dbgv_21 AND feld_1 = dbgv_23) = 0 THEN" + kDebugCRLF +
            "    INSERT INTO vnt_tab5 (feld_1,feld_2,feld_3,feld_4,feld_5)" + kDebugCRLF +
            "      SELECT dbgv_23, dbgv_21, feld_2, LEFT(feld_4,1), 'P' FROM vnt_tab4 WHERE feld_5 = dbgv_21;" +
            kDebugCRLF + "    IF @dbgv_17 = 0 THEN" + kDebugCRLF + "      COMMIT;" + kDebugCRLF + "    END IF;" + kDebugCRLF +
            "  END IF;" + kDebugCRLF + "END */",
    };
}

// A decimal id as the protocol passes it; anything else never reaches a statement.
bool isNumber(const std::string &s)
{
    // A minus sign is skipped only when something follows it, so "-" alone fails the digit test
    // and an empty text fails the length test.
    std::size_t i = s.size() > 1 && s[0] == '-' ? 1 : 0;
    if (i >= s.size())
        return false;
    for (; i < s.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
    // At most 11 characters pass, sign included, which is just enough for -2147483648.
    return s.size() < 12;
}

// Row 0 of a result holds the column headings, so data begins at row 1. Without a data row the
// result is an empty text, which atoi reads as 0.
std::string firstValue(const TData &rows) { return rows.size() > 1 && !rows[1].empty() ? rows[1][0] : std::string(); }

} // namespace

// ---------------------------------------------------------------------------
// Helpers of the debugger operations

int TVNTMySql::DebugRun(const std::string &sql) { return ExecuteDirect(sql, Info()); }

// Rows come back with the headings first, so a successful query that found nothing still gives a
// size of 1; callers test for size() < 2 or size() > 1.
int TVNTMySql::DebugQuery(const std::string &sql, TData &rows) { return SendCmdResult(sql, rows, Info(), false); }

// Ids go into the SQL without quotes, so a text that isNumber refuses ends here, before a
// statement is built from it.
int TVNTMySql::DebugBadArgument(const std::string &what)
{
    Info() += "Not a number: " + what + "\n";
    return kDbgFailed;
}

// Runs a script of the dump form statement by statement; the session's SQL mode
// comes back whatever happens.
int TVNTMySql::DebugRunScript(const std::string &script)
{
    TMySqlScriptParser parser;
    // Splitting comes before the first statement runs, so a script that cannot be split changes
    // nothing on the server.
    if (!parser.ParseScript(std::string_view(script), 0, nullptr, 0)) {
        Info() += "The script cannot be split into statements\n";
        return kDbgFailed;
    }
    TData mode;
    int rc = DebugQuery("SELECT @@SESSION.sql_mode", mode);
    if (rc != 0)
        return rc;
    // Stops at the first refusal. Statements already run are not undone here; callers that replace
    // a routine do their own repair.
    for (int i = 0; i < parser.GetScriptCount() && rc == 0; ++i) {
        std::string stmt;
        parser.GetScripts(i, stmt);
        rc = DebugRun(stmt);
    }
    // A script cut short may not have reached the statement that sets its SQL mode back, so the
    // mode read at the start is set again.
    if (rc != 0) {
        const int keep = rc;
        // A local text takes the messages of the repair, which keeps them out of Info(), where the
        // failure itself is reported.
        std::string info;
        ExecuteDirect("SET SESSION sql_mode = " + QuoteLiteral(firstValue(mode)), info);
        CheckError(keep);
        return keep;
    }
    return 0;
}

// Creates the debug object on first use and binds it to this connection. m_debugProc holds the
// reference and m_debugObj is the typed pointer to the same object, so the two must change
// together. It takes no lock of its own; GetDebugProc holds the write lock around it.
TVNTMySqlDebugProc *TVNTMySql::DebugObject()
{
    if (!m_debugObj) {
        m_debugObj = TVNTObject::Create<TVNTMySqlDebugProc>();
        m_debugProc = Ref<IVNTDebugProc>(m_debugObj);
        m_debugObj->SetConnection(this);
    }
    return m_debugObj;
}

// Hands out the same object that InternalCreateDebugVersion and InternalCreateOriginalVersion work
// with, so its text and variables change with their runs.
Ref<IVNTDebugProc> TVNTMySql::GetDebugProc()
{
    WriteGuard guard(Lock());
    DebugObject();
    return m_debugProc;
}

// The server refuses dynamic SQL and commits inside functions and triggers; a
// debug version there could neither report nor wait. Asked once per connection.
int TVNTMySql::DebugRefusedInFunctions(std::string &why)
{
    // The flag is set before the probe runs, so a failed probe is remembered too and is not
    // repeated on this connection object.
    if (!m_debugProbed) {
        m_debugProbed = true;
        // Connection number and process id together keep the scratch names of parallel connections
        // and processes apart, e.g. vnt_dbgprobe_p3_4711.
        const std::string suffix = std::to_string(ConnectionNumber()) + "_" + std::to_string(getpid());
        const std::string proc = "vnt_dbgprobe_p" + suffix, func = "vnt_dbgprobe_f" + suffix;
        std::string info;
        // MySQL rejects a COMMIT written directly in a function when the function is created.
        // Placed in a procedure that the function calls, it is judged when the function runs,
        // which is the case a debug version depends on.
        int rc = ExecuteDirect("CREATE PROCEDURE " + proc + "() BEGIN COMMIT; END", info);
        if (rc == 0)
            rc = ExecuteDirect("CREATE FUNCTION " + func + "() RETURNS INT NO SQL BEGIN CALL " + proc +
                                   "(); RETURN 1; END",
                               info);
        TData rows;
        // A failed CREATE counts as a refusal as well, for example when the account may not create
        // routines.
        const int probe = rc == 0 ? SendCmdResult("SELECT " + func + "()", rows, info, false) : rc;
        // The error text is taken before the two drops, since they run on the same session and
        // could replace it.
        m_debugRefusalText = probe != 0 ? SessionErrorText() : std::string();
        ExecuteDirect("DROP FUNCTION IF EXISTS " + func, info);
        ExecuteDirect("DROP PROCEDURE IF EXISTS " + proc, info);
        m_debugRefusal = probe;
    }
    why = m_debugRefusalText;
    return m_debugRefusal;
}

// ---------------------------------------------------------------------------
// Repository

int TVNTMySql::InternalInstallRepository()
{
    Info().clear();
    if (!Session())
        return NoSession();
    // Stops at the first error. MySQL commits each DDL statement by itself, so tables created
    // before the error remain.
    for (const std::string &sql : repositoryStatements())
        if (const int rc = DebugRun(sql))
            return rc;
    return 0;
}

// Drops with "if exists", so an incomplete repository can be removed as well. Debug versions on
// the server are not turned back here, and the original texts in vnt_tab9 go with the tables;
// InternalCreateOriginalVersion has to run for them first.
int TVNTMySql::InternalUnInstallRepository()
{
    Info().clear();
    if (!Session())
        return NoSession();
    for (const char *t : {"vnt_tab1", "vnt_tab2", "vnt_tab3", "vnt_tab4", "vnt_tab5", "vnt_tab6", "vnt_tab7",
                          "vnt_tab8", "vnt_tab9"})
        if (const int rc = DebugRun(std::string("drop table if exists ") + t))
            return rc;
    if (ServerVersion() < 500010000)
        return TooOld();
    return DebugRun("drop procedure if exists vnt_sp1");
}

// Judges by the number of vnt_tab tables in the current database. The installation creates nine
// and eight are enough, so a repository that lacks one of them still counts.
bool TVNTMySql::HasRepository(std::string &version)
{
    WriteGuard guard(Lock());
    version.clear();
    if (!Session())
        return false;
    TData rows;
    // The backslash makes the underscore literal; a bare one in LIKE would match any character.
    if (DebugQuery("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                   "TABLE_NAME LIKE 'vnt\\_tab%'",
                   rows) != 0 ||
        std::atoi(firstValue(rows).c_str()) <= 7)
        return false;
    // This stands when vnt_tab6 has no 'repository' row or cannot be read; a repository installed
    // from this code gives 2.0.
    version = "1.0";
    if (DebugQuery("select feld_2 from vnt_tab6 where feld_1='repository'", rows) == 0 && rows.size() > 1)
        version = firstValue(rows);
    return true;
}

// Fills two parallel lists, one entry per registered routine of the current database. Owner app,
// routine calc and parameter types int and varchar(20) give the name 'app'.calc and the signature
// 'app'.calc(integer,varchar).
int TVNTMySql::InternalReadDebugRoutines(TStringList &names, TStringList &signatures)
{
    Info().clear();
    if (!Session())
        return NoSession();
    TData routines;
    int rc = DebugQuery("select feld_1,feld_2,feld_3 from vnt_tab3 where feld_6=" + QuoteLiteral(CurrentDatabase()),
                        routines);
    // With no routine registered the result is 0 and both lists stay as the caller passed them.
    if (rc != 0 || routines.size() < 2)
        return rc;
    names.Clear();
    signatures.Clear();
    for (std::size_t r = 1; r < routines.size(); ++r) {
        if (routines[r].size() < 3)
            continue;
        TData params;
        // In MySQL & binds tighter than !=, so each half tests one bit of the flags. Variables
        // with flags 1, 2 or 3 enter the signature, one with 4 does not.
        rc = DebugQuery("select feld_3 from vnt_tab4 where feld_5=" + routines[r][0] +
                            " and ((feld_4 & 1!=0) or (feld_4 & 2!=0))",
                        params);
        const std::string name = "'" + routines[r][1] + "'." + routines[r][2];
        names.Add(name);
        std::string types;
        for (std::size_t p = 1; p < params.size(); ++p) {
            std::string type = params[p].empty() ? std::string() : params[p][0];
            if (SameTextAscii(type, "int"))
                type = "integer";
            else if (const std::size_t paren = type.find('('); paren != std::string::npos) {
                // Cuts the length and a blank before it: "decimal (10,2)" becomes "decimal ", then
                // "decimal".
                type.resize(paren);
                while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back())))
                    type.pop_back();
            }
            types += (types.empty() ? "" : ",") + type;
        }
        signatures.Add(name + "(" + types + ")");
    }
    return rc;
}

// ---------------------------------------------------------------------------
// Debug and original versions

int TVNTMySql::DebugReadObject(const std::string &kind, const std::string &name, std::string &script,
                               std::string &owner)
{
    // Both outputs are emptied first, so nothing from an earlier read can be taken for this
    // object.
    script.clear();
    owner.clear();
    int rc = 0;
    // Kinds other than the three named here are read as triggers, so callers must check the kind
    // first, as both do.
    if (kind == "Proc_Proc" || kind == "Func_Proc")
        rc = ReadRoutine(kind == "Func_Proc", name, script, false, owner);
    else if (kind == "DBEvent")
        rc = ReadEvent(name, script, owner);
    else
        rc = ReadTrigger(name, script, owner);
    // A read that succeeds with an empty text means the object does not exist. Callers can
    // therefore rely on a text whenever the result is 0.
    if (rc == 0 && script.empty()) {
        Info() += "Not found: " + name + "\n";
        return kDbgFailed;
    }
    return rc;
}

// Replaces a routine, trigger or event by its debug version. The order limits the damage of a
// failure: register the routine for its id, build the texts, try them on the server, create the
// helper objects, and only then drop the original. Until that drop, fail() and dropAux() only have
// to remove what was added; after it, the original must be created again.
int TVNTMySql::InternalCreateDebugVersion(const std::string &kind, const std::string &name, int)
{
    Info().clear();
    if (kind != "Func_Proc" && kind != "Proc_Proc" && kind != "Trigger" && kind != "DBEvent")
        return kMyNotSupported;
    if (!Session())
        return NoSession();
    // Procedures and events skip the probe, because the restriction applies only inside functions
    // and triggers.
    if (kind == "Func_Proc" || kind == "Trigger") {
        std::string why;
        if (const int refused = DebugRefusedInFunctions(why)) {
            Info() += "A debug version cannot be made here: the server refuses what it needs inside a " +
                      std::string(kind == "Trigger" ? "trigger" : "function") + " (" + why + ")\n";
            return refused;
        }
    }
    std::string script, owner;
    int rc = DebugReadObject(kind, name, script, owner);
    if (rc != 0)
        return rc;
    // Converting a debug version again would store its text in vnt_tab9 as the original, and the
    // way back would be lost.
    if (script.find("-- Warning! Do not remove or edit this source.") != std::string::npos) {
        Info() += "Already a debug version: " + name + "\n";
        return kDbgFailed;
    }
    // This row comes first because its automatic number ties the rest together: the rows in
    // vnt_tab4 and vnt_tab9, the procedure dbg_<id>, the event evt_dbg_<id> and the scratch name.
    rc = DebugRun("insert into vnt_tab3 (feld_2,feld_3,feld_4,feld_6) values (" + QuoteLiteral(owner) + "," +
                  QuoteLiteral(name) + ",'P'," + QuoteLiteral(CurrentDatabase()) + ")");
    if (rc != 0)
        return rc;
    // Must be read before the next insert on this connection, which may change the value.
    const std::string id = std::to_string(LastInsertId());
    // Removes the rows this run registered. The id is new, so rows of other routines are not
    // touched.
    auto forget = [&]() {
        std::string info;
        for (const char *t : {"vnt_tab4 where feld_5=", "vnt_tab9 where feld_1=", "vnt_tab3 where feld_1="})
            ExecuteDirect(std::string("delete from ") + t + id, info);
    };
    // Common way out once the row in vnt_tab3 exists. A code of 0 becomes kDbgFailed, so that an
    // empty generated text is not reported as success. The code is kept aside because forget()
    // runs further statements.
    auto fail = [&](int code) {
        const int keep = code ? code : kDbgFailed;
        forget();
        CheckError(keep);
        return keep;
    };
    TVNTMySqlDebugProc *dp = DebugObject();
    if (!dp->DebugVersion(std::string_view(script), id, owner, false)) {
        Info() += "No debug version of " + name + ": " + dp->Failure() + "\n";
        return fail(dp->Cancelled() ? kDbgCancelled : kDbgFailed);
    }
    // Copied here because DebugSP and DebugObj are called on the same object before the text is
    // used.
    const std::string debugText = dp->Text();
    for (const TVNTMySqlDebugProc::Var &v : dp->Variables()) {
        // The type is cut to 128 characters, the width of feld_3; a long enum list would not fit.
        // The flags are the ones InternalReadDebugRoutines filters by.
        rc = DebugRun("insert into vnt_tab4 (feld_2,feld_3,feld_4,feld_5) values (" + QuoteLiteral(v.name) + "," +
                      QuoteLiteral(v.type.substr(0, 128)) + "," + std::to_string(v.flags) + "," + id + ")");
        if (rc != 0)
            return fail(rc);
    }
    // Stored before the original is dropped. InternalCreateOriginalVersion prefers this text to
    // the one it reads out of the debug version.
    rc = DebugRun("insert into vnt_tab9 (feld_1,feld_2) values (" + id + "," + QuoteLiteral(script) + ")");
    if (rc != 0)
        return fail(rc);
    std::string callback;
    // Only builds the text of the callback; it is run further down, after the server has accepted
    // the debug version under the scratch name.
    dp->DebugSP(id, name, owner, callback);
    if (callback.empty())
        return fail(kDbgFailed);
    std::string collector;
    // Functions also need a collector event, the one that DebugHasCollector looks for when a
    // session starts and ends.
    if (dp->ObjKind() == TVNTMySqlDebugProc::kFunction) {
        dp->DebugObj(id, 0, 0, collector);
        if (collector.empty())
            return fail(kDbgFailed);
    }
    // Grants on a routine can disappear when it is dropped, so they are read while it exists and
    // run again at the end. Triggers and events have none of their own.
    TStringList grants;
    if (kind == "Proc_Proc")
        ReadDBProcedureGrants(name, grants);
    else if (kind == "Func_Proc")
        ReadDBFunctionGrants(name, grants);

    // The server's parser sees the debug version first, under a scratch name;
    // events are left out, a scratch event would run.
    if (kind != "DBEvent") {
        const std::string scratch = "vnt_dbgchk_" + id;
        // NameBegin and NameEnd are positions in the debug text. In "create procedure calc()" they
        // would be 17 and 21, which for id 12 gives "create procedure vnt_dbgchk_12()".
        const std::string probe = debugText.substr(0, dp->NameBegin()) + scratch + debugText.substr(dp->NameEnd());
        rc = DebugRunScript(probe);
        std::string info;
        // Runs whatever the result, since the script may have created the object before a later
        // statement failed.
        ExecuteDirect(std::string(kind == "Func_Proc" ? "drop function if exists " : kind == "Trigger" ? "drop trigger if exists " : "drop procedure if exists ") + scratch, info);
        if (rc != 0) {
            Info() += "The server refuses the debug version of " + name + "\n";
            return fail(rc);
        }
    }
    // The helpers are created before the debug version, so that it finds its callback from its
    // first call on.
    rc = DebugRun(callback);
    if (rc == 0 && !collector.empty())
        rc = DebugRun(collector);
    // Either object may be absent, depending on how far the run came, hence "if exists" and the
    // ignored results.
    auto dropAux = [&]() {
        std::string info;
        ExecuteDirect("drop procedure if exists dbg_" + id, info);
        ExecuteDirect("drop event if exists evt_dbg_" + id, info);
    };
    if (rc != 0) {
        dropAux();
        return fail(rc);
    }
    // From here until the next script has run the object is missing on the server, which is why
    // all the checks come earlier.
    rc = InternalDrop(kind, name);
    if (rc != 0) {
        dropAux();
        return fail(rc);
    }
    rc = DebugRunScript(debugText);
    if (rc != 0) {
        // DDL commits: the original is put back from its kept text.
        const int keep = rc;
        // The debug script may have failed after creating the object; its name must be free before
        // the original text can run.
        InternalDrop(kind, name);
        DebugRunScript(script);
        dropAux();
        Info() += "The debug version of " + name + " failed; the original is back\n";
        return fail(keep);
    }
    // The debug version is already in place, so a grant that cannot be repeated does not change
    // the result.
    for (int i = 0; i < grants.Count(); ++i) {
        std::string info;
        ExecuteDirect(grants[i], info);
    }
    return 0;
}

// Works in two ways. With textOnly it returns the source read out of the debug version and changes
// nothing on the server; otherwise it puts the original back and removes the routine's repository
// rows. In both cases positions is handed to OriginalVersion, and routineId tells the caller which
// registered routine was found.
int TVNTMySql::InternalCreateOriginalVersion(const std::string &kind, std::string &name, int &routineId,
                                             bool textOnly, TIntVector &positions, std::string &original)
{
    Info().clear();
    original.clear();
    routineId = 0;
    if (kind != "Func_Proc" && kind != "Proc_Proc" && kind != "Trigger" && kind != "DBEvent")
        return kMyNotSupported;
    if (!Session())
        return NoSession();
    std::string script, owner;
    int rc = DebugReadObject(kind, name, script, owner);
    if (rc != 0)
        return rc;
    TData rows;
    rc = DebugQuery("select feld_1 from vnt_tab3 where feld_2=" + QuoteLiteral(owner) + " and feld_3=" +
                        QuoteLiteral(name) + " and feld_4='P' and feld_6=" + QuoteLiteral(CurrentDatabase()),
                    rows);
    // An object that is not registered gives 0 with routineId 0 and an empty original, so the
    // caller has to look at routineId as well.
    if (rc != 0 || rows.size() < 2)
        return rc;
    routineId = std::atoi(firstValue(rows).c_str());
    const std::string id = std::to_string(routineId);
    TVNTMySqlDebugProc *dp = DebugObject();
    if (!dp->OriginalVersion(std::string_view(script), std::string(), owner, positions, false)) {
        Info() += "The original of " + name + " cannot be read from its debug version: " + dp->Failure() + "\n";
        return kDbgCancelled;
    }
    std::string text = dp->Text();
    // Returns the text that was just read out, not the one in vnt_tab9, so that it belongs to the
    // positions from the same call.
    if (textOnly) {
        original = text;
        return 0;
    }
    // The kept text gives the routine back exactly as the server had it.
    if (DebugQuery("select feld_2 from vnt_tab9 where feld_1=" + id, rows) == 0 && rows.size() > 1)
        text = firstValue(rows);
    // Read before the drop for the same reason as in InternalCreateDebugVersion.
    TStringList grants;
    if (kind == "Proc_Proc")
        ReadDBProcedureGrants(name, grants);
    else if (kind == "Func_Proc")
        ReadDBFunctionGrants(name, grants);
    rc = InternalDrop(kind, name);
    if (rc != 0)
        return rc;
    rc = DebugRunScript(text);
    if (rc != 0) {
        // Never leave the routine missing: its debug version comes back.
        const int keep = rc;
        InternalDrop(kind, name);
        DebugRunScript(script);
        Info() += "The original of " + name + " was refused; the debug version stays\n";
        return CheckError(keep);
    }
    std::string info;
    // The helpers go only after the original is in place; if the debug version had to come back,
    // it would still need them.
    ExecuteDirect("drop procedure if exists dbg_" + id, info);
    ExecuteDirect("drop event if exists evt_dbg_" + id, info);
    // The kept text in vnt_tab9 is deleted last, so it is still there if an earlier deletion
    // fails.
    for (const std::string &sql :
         {"delete from vnt_tab4 where feld_5=" + id, "delete from vnt_tab3 where feld_1=" + id,
          "delete from vnt_tab2 where feld_2=" + id, "delete from vnt_tab1 where feld_4=" + id,
          "delete from vnt_tab5 where feld_2=" + id, "delete from vnt_tab7 where feld_1=" + id,
          "delete from vnt_tab9 where feld_1=" + id})
        if ((rc = DebugRun(sql)) != 0)
            return rc;
    for (int i = 0; i < grants.Count(); ++i)
        ExecuteDirect(grants[i], info);
    return 0;
}

// ---------------------------------------------------------------------------
// Session protocol

int TVNTMySql::DebugInTransaction(const std::vector<std::string> &statements, int ignoreFirstFailure)
{
    // Runs the statements as one unit, so the debugged session, which is another connection, sees
    // all of the changes or none.
    int rc = StartTransaction(Info());
    if (rc != 0)
        return rc;
    for (std::size_t i = 0; i < statements.size(); ++i) {
        rc = DebugRun(statements[i]);
        // With ignoreFirstFailure set, only statement 0 may fail without ending the run;
        // InternalDebugStep uses this for its cleanup delete.
        if (rc != 0 && !(ignoreFirstFailure && i == 0)) {
            Rollback(Info());
            return LastErrorNumber() ? LastErrorNumber() : rc;
        }
    }
    return Commit(Info());
}

int TVNTMySql::InternalDebugCheckFlowEntry(const std::string &session)
{
    Info().clear();
    if (!isNumber(session))
        return -1;
    TData rows;
    if (DebugQuery("select count(*) from vnt_tab1 where feld_1=" + session + " and feld_3 in('U','I','D')", rows) !=
        0)
        return -1;
    return firstValue(rows) != "0" ? 1 : 0;
}

// Same three answers as InternalDebugCheckFlowEntry, for the 'P' rows that InternalDebugNextStep
// reads.
int TVNTMySql::InternalDebugCheckProcessEntry(const std::string &session)
{
    Info().clear();
    if (!isNumber(session))
        return -1;
    TData rows;
    if (DebugQuery("select count(*) from vnt_tab1 where feld_1=" + session + " and feld_3 in('P')", rows) != 0)
        return -1;
    return firstValue(rows) != "0" ? 1 : 0;
}

// Appends a call to script: SELECT for type 3, CALL for type 5. Function f with the values 1 (a
// number) and a (a quoted type) grows to "SELECT f(1,'a',", loses the last comma and ends as
// "SELECT f(1,'a')".
int TVNTMySql::InternalDebugCreateScript(int objType, const std::string &name, const TStringList &params,
                                         std::string &script)
{
    Info().clear();
    if (objType != 3 && objType != 5)
        return kMyNotSupported;
    std::string s = objType == 3 ? "SELECT " : "CALL ";
    s += name + "(";
    // Entries of the parameter list that stand for an SQL expression. They are compared as whole
    // texts with EngineText, so a value that merely contains one stays an ordinary value.
    const std::pair<int, const char *> specials[] = {{50162, "NULL"},
                                                     {50163, "''"},
                                                     {50164, "CURDATE()"},
                                                     {50165, "NOW()"},
                                                     {50166, "SUBSTRING_INDEX(USER(),'@',1)"}};
    for (int i = 0; i < params.Count(); ++i) {
        const std::string &v = params[i];
        // An empty entry adds no argument and later values move up one place; NULL or an empty
        // string has to be given as its special entry.
        if (v.empty())
            continue;
        bool special = false;
        for (const auto &[text, sql] : specials)
            if (v == EngineText(text)) {
                s += std::string(sql) + ",";
                special = true;
                break;
            }
        if (special)
            continue;
        // The list carries each parameter's type number beside its value. With 0 or less the value
        // goes in unquoted, as an expression.
        const int type = static_cast<int>(params.Objects(i));
        if (type > 0 && InternalNeedQuotedString(type)) {
            // A quote inside the value stays part of the value.
            std::string q = "'";
            // Quotes and backslashes are doubled: O'Brien becomes 'O''Brien'.
            for (char c : v) {
                if (c == '\'' || c == '\\')
                    q += c == '\'' ? '\'' : '\\';
                q += c;
            }
            s += q + "',";
        } else {
            s += v + ",";
        }
    }
    // If every entry was empty the text ends in "(" and nothing is removed.
    if (params.Count() > 0 && s.back() == ',')
        s.pop_back();
    script += s + ")";
    return 0;
}

// vnt_tab7 is keyed by routine and has no session column, so this clears the pending values
// whatever session wrote them.
int TVNTMySql::InternalDebugDelDebugVars(const std::string &, const std::string &routine)
{
    Info().clear();
    if (!isNumber(routine))
        return DebugBadArgument(routine);
    return DebugRun("delete from vnt_tab7 where feld_1=" + routine);
}

// Removes the session's entries for all routines, but leaves its 'L' and 'P' rows.
int TVNTMySql::InternalDebugDelFlowEntries(const std::string &session)
{
    Info().clear();
    if (!isNumber(session))
        return DebugBadArgument(session);
    return DebugRun("delete from vnt_tab1 where feld_1=" + session + " and feld_3 in ('I','D','U')");
}

// The routine id goes into the name as it is, so callers check it with isNumber first. A failed
// query counts as no collector.
bool TVNTMySql::DebugHasCollector(const std::string &routine)
{
    TData rows;
    return DebugQuery("select count(*) from information_schema.EVENTS where EVENT_SCHEMA=DATABASE() and "
                      "EVENT_NAME='evt_dbg_" +
                          routine + "'",
                      rows) == 0 &&
           firstValue(rows) != "0";
}

// Undoes InternalDebugStart: the 'L' row goes and the collector is disabled. The session's rows in
// vnt_tab2 go for all routines, not just this one.
int TVNTMySql::InternalDebugEnd(const std::string &session, const std::string &routine)
{
    Info().clear();
    if (!isNumber(session) || !isNumber(routine))
        return DebugBadArgument(session + "/" + routine);
    std::vector<std::string> sql = {"delete from vnt_tab2 where feld_1=" + session,
                                    "delete from vnt_tab1 where feld_1=" + session +
                                        " and feld_3='L' and feld_4=" + routine};
    // Only functions have a collector event.
    if (DebugHasCollector(routine))
        sql.push_back("alter event evt_dbg_" + routine + " DISABLE");
    return DebugInTransaction(sql);
}

// Attaches the debugger to a client session. In one transaction the waiting 'I' row becomes 'U', a
// -1 mark is set as InternalDebugStep does, and a new 'D' row starts its counter feld_6 at 0.
// Later operations find that row by session and client, so they need this call first.
int TVNTMySql::InternalDebugInit(const std::string &session, const std::string &client, const std::string &routine)
{
    Info().clear();
    if (!isNumber(session) || !isNumber(client) || !isNumber(routine))
        return DebugBadArgument(session + "/" + client + "/" + routine);
    // The debugger follows only sessions its account may see: its own, or all
    // with the right to list other accounts' sessions.
    TData rows;
    int rc = DebugQuery("select count(*) from information_schema.PROCESSLIST where ID=" + client, rows);
    if (rc != 0)
        return rc;
    // The count is also 0 when the client session has already ended.
    if (firstValue(rows) == "0") {
        Info() += "Access denied: session " + client + " belongs to another account\n";
        return CheckError(kDbgAccessDenied);
    }
    // One control row per client: one left by an earlier run would make the
    // callback's reads ambiguous.
    return DebugInTransaction(
        {"delete from vnt_tab1 where feld_1=" + session + " and feld_2=" + client + " and feld_3='D'",
         "update vnt_tab1 set feld_2=NULL,feld_3='U' where feld_1=" + session + " and feld_3='I' and feld_4=" +
             routine,
         "insert into vnt_tab2 (feld_1,feld_2,feld_3) values (" + session + "," + routine + ",-1)",
         // The routine id lets giving up on the routine remove this row too.
         "insert into vnt_tab1 (feld_1,feld_2,feld_3,feld_4,feld_6) values (" + session + "," + client + ",'D'," +
             routine + ",0)"});
}

// Returns 1 when the query ran and 0 otherwise, unlike the error codes of its neighbours. It is
// also 1 when no row matches, so the caller must look for a row after the headings. Rows with
// another feld_6 are passed over unless their feld_9 is 1.
int TVNTMySql::InternalDebugNextStep(const std::string &session, const std::string &routine,
                                     const std::string &expected, TData &rows)
{
    Info().clear();
    rows.clear();
    if (!isNumber(session) || !isNumber(routine) || !isNumber(expected))
        return 0;
    return DebugQuery("select feld_2,feld_5,feld_6,feld_7,feld_8,feld_9,feld_10,feld_11,feld_12 from vnt_tab1 "
                      "where feld_1=" +
                          session + " and feld_4=" + routine + " and feld_3='P' and (feld_6=" + expected +
                          " or feld_9=1)",
                      rows) == 0
               ? 1
               : 0;
}

// Reads the rows that vnt_sp1 prepared for this session and routine; their feld_6 and feld_7 stay
// NULL until a value is written.
int TVNTMySql::InternalDebugReadValues(const std::string &session, const std::string &routine, TData &rows)
{
    Info().clear();
    rows.clear();
    if (!isNumber(session) || !isNumber(routine))
        return DebugBadArgument(session + "/" + routine);
    return DebugQuery("select feld_3,feld_6,feld_7 from vnt_tab5 where feld_1=" + session + " and feld_2=" +
                          routine + " and feld_5='P'",
                      rows);
}

// Gives name, type and flags as InternalCreateDebugVersion stored them; they belong to the routine
// and need no session.
int TVNTMySql::InternalDebugReadVars(const std::string &routine, TData &rows)
{
    Info().clear();
    rows.clear();
    if (!isNumber(routine))
        return DebugBadArgument(routine);
    return DebugQuery("select feld_2,feld_3,feld_4 from vnt_tab4 where feld_5=" + routine, rows);
}

int TVNTMySql::InternalDebugRefreshBreakpoints(const std::string &session, const std::string &routine,
                                               const TIntVector &positions)
{
    Info().clear();
    if (!isNumber(session) || !isNumber(routine))
        return DebugBadArgument(session + "/" + routine);
    int rc = StartTransaction(Info());
    if (rc != 0)
        return rc;
    // Only positive positions are breakpoints. The negative marks for stepping stay, so changing
    // breakpoints does not alter how the session goes on.
    rc = DebugRun("delete from vnt_tab2 where feld_1=" + session + " and feld_2=" + routine + " and feld_3>0");
    if (rc == 0)
        for (int pos : positions)
            if ((rc = DebugRun("insert into vnt_tab2 (feld_1,feld_2,feld_3) values (" + session + "," + routine +
                               "," + std::to_string(pos) + ")")) != 0)
                break;
    // Ends the transaction after a failed insert too, so that none stays open; the error of the
    // statement takes precedence over the result of the commit.
    const int commit = Commit(Info());
    return rc ? rc : commit;
}

// Enables the collector before the 'L' row appears; if that fails, no row is written and the
// session does not count as started.
int TVNTMySql::InternalDebugStart(const std::string &session, const std::string &routine)
{
    Info().clear();
    if (!isNumber(session) || !isNumber(routine))
        return DebugBadArgument(session + "/" + routine);
    if (DebugHasCollector(routine))
        if (const int rc = DebugRun("alter event evt_dbg_" + routine + " ENABLE"))
            return rc;
    return DebugRun("insert into vnt_tab1 (feld_1,feld_3,feld_4) values (" + session + ",'L'," + routine + ")");
}

// Lets the routine go on without a step mark. Removing the marks and raising the counter share a
// transaction, so a raised counter is not seen together with an old mark.
int TVNTMySql::InternalDebugStartPause(const std::string &session, const std::string &client, const std::string &)
{
    Info().clear();
    if (!isNumber(session) || !isNumber(client))
        return DebugBadArgument(session + "/" + client);
    return DebugInTransaction({"delete from vnt_tab2 where feld_1=" + session + " and feld_3 in(-1,-2)",
                               "update vnt_tab1 set feld_6=feld_6+1 where feld_1=" + session + " and feld_2=" +
                                   client + " and feld_3='D'"});
}

// Registers a wait for the routine as an 'I' row, which InternalDebugInit later turns into 'U'.
// User and host are free text and are therefore quoted, unlike the checked ids.
int TVNTMySql::InternalDebugStartStop(const std::string &session, const std::string &routine, const std::string &user,
                                      const std::string &host)
{
    Info().clear();
    if (!isNumber(session) || !isNumber(routine))
        return DebugBadArgument(session + "/" + routine);
    return DebugRun("insert into vnt_tab1 (feld_1,feld_3,feld_4,feld_7,feld_8) values (" + session + ",'I'," +
                    routine + "," + QuoteLiteral(user) + "," + QuoteLiteral(host) + ")");
}

// Differs from InternalDebugStartPause by setting a fresh -1 mark before the counter is raised,
// and by going on when the first delete fails.
int TVNTMySql::InternalDebugStep(const std::string &session, const std::string &client, const std::string &routine)
{
    Info().clear();
    if (!isNumber(session) || !isNumber(client) || !isNumber(routine))
        return DebugBadArgument(session + "/" + client + "/" + routine);
    return DebugInTransaction({"delete from vnt_tab2 where feld_1=" + session + " and feld_3 in(-1,-2)",
                               "insert into vnt_tab2 (feld_1,feld_2,feld_3) values (" + session + "," + routine +
                                   ",-1)",
                               "update vnt_tab1 set feld_6=feld_6+1 where feld_1=" + session + " and feld_2=" +
                                   client + " and feld_3='D'"},
                              1);
}

// Asks a running routine to stop by writing 2 into feld_9 of the client's 'D' row; it does not
// wait for the effect. Returns 0 when the request is written, -1 for a bad id or failed query, -2
// when no 'P' row exists and -3 when the update fails.
int TVNTMySql::InternalDebugStopRunning(const std::string &session, const std::string &client,
                                        const std::string &routine)
{
    Info().clear();
    if (!isNumber(session) || !isNumber(client) || !isNumber(routine))
        return -1;
    TData rows;
    if (DebugQuery("select count(*) from vnt_tab1 where feld_1=" + session + " and feld_4=" + routine +
                       " and feld_3 in('P')",
                   rows) != 0)
        return -1;
    if (firstValue(rows) == "0")
        return -2;
    if (DebugRun("update vnt_tab1 set feld_9=2 where feld_1=" + session + " and feld_2=" + client +
                 " and feld_3='D'") != 0)
        return -3;
    return 0;
}

// Gives up waiting for a routine. Its 'D' row is found through the routine id InternalDebugInit
// stored in feld_4. The negative marks go for the whole session, while breakpoints stay.
int TVNTMySql::InternalDebugStopWaiting(const std::string &session, const std::string &routine)
{
    Info().clear();
    if (!isNumber(session) || !isNumber(routine))
        return DebugBadArgument(session + "/" + routine);
    return DebugInTransaction({"delete from vnt_tab1 where feld_1=" + session +
                                   " and feld_3 in ('I','D','U') and feld_4=" + routine,
                               "delete from vnt_tab2 where feld_1=" + session + " and feld_3<0"});
}

// Adds a row for each change and replaces none; InternalDebugDelDebugVars clears them. The session
// is not used, as vnt_tab7 knows only the routine.
int TVNTMySql::InternalDebugWriteValues(const std::string &, const std::string &routine, const std::string &variable,
                                        const std::string &value)
{
    Info().clear();
    if (!isNumber(routine))
        return DebugBadArgument(routine);
    return DebugRun("insert into vnt_tab7 (feld_1,feld_2,feld_3) values (" + routine + "," + QuoteLiteral(variable) +
                    "," + QuoteLiteral(value) + ")");
}

} // namespace vnt
