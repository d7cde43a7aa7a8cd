// The MySQL engine's debugger operations: the repository in the debugged
// database and the debug and original versions of routines on the server.
#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/debug/VNTMySqlDebugProc.h"
#include "engines/mysql/debug/VNTMySqlDebugRows.h"
#include "engines/mysql/parser/VNTMySqlParser.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <initializer_list>

namespace vnt {

namespace {

const char *const kDebugCRLF = "\r\n";

// Failures without a server error (a text that cannot be converted, a bad argument).
constexpr int kDbgFailed = -39;
constexpr int kDbgCancelled = 7;
// ER_PASSWORD_NO_MATCH: a GRANT to an account the server does not have.
constexpr int kErNoSuchAccount = 1133;

struct TableDef {
    const char *name;
    const char *columns;
};

// Column lists as the repository format has them (types as written there).
const TableDef kFlowColumns = {
    nullptr,
    "feld_1 int|feld_2 int|feld_3 CHAR(1)|feld_4 int|feld_5 int|feld_6 int|feld_7 VARCHAR(128)|"
    "feld_8 VARCHAR(128)|feld_9 smallint|feld_10 smallint|feld_11 smallint|feld_12 varchar(128)"};

// `tail`: table options behind the engine (a character set for tables that hold
// names, values or routine texts, which must never lose a character).
std::string createTable(const std::string &name, const std::string &columns, bool primary,
                        const std::string &tail = std::string())
{
    std::string sql = "create table if not exists " + name + " (" + kDebugCRLF;
    std::size_t b = 0;
    bool firstCol = true;
    for (;;) {
        const std::size_t e = columns.find('|', b);
        sql += (firstCol ? "" : std::string(",") + kDebugCRLF) + columns.substr(b, e == std::string::npos ? e : e - b);
        firstCol = false;
        if (e == std::string::npos)
            break;
        b = e + 1;
    }
    if (primary)
        // Fixed text, as the whole repository's.
        sql += std::string(",") + kDebugCRLF + "PRIMARY KEY (feld_1)";
    return sql + kDebugCRLF + ") engine = innodb" + tail + ";";
}

const char *const kUtf8Table = " DEFAULT CHARSET=utf8mb4";
// The repository's version: 2.1 holds names, values and kept texts losslessly.
const char *const kRepositoryVersion = "2.1";

// Fixed lines of the repository's text, joined by the script's line end.
std::string debugLines(std::initializer_list<const char *> lines)
{
    std::string text;
    for (const char *line : lines)
        text += (text.empty() ? "" : kDebugCRLF) + std::string(line);
    return text;
}

// Sets the session's autocommit for the callback of a debug version, which may
// not hold such a statement itself: a trigger or function that calls the
// routine would be refused it. There the server refuses this call instead.
std::string autocommitSwitch()
{
    return debugLines({"/*!50003 CREATE*/ /*!50003 PROCEDURE `vnt_sp2`(dbgv_21 INT)", "CONTAINS SQL",
                       "SQL SECURITY DEFINER",
                       "COMMENT 'Warning! Do not remove or edit this source. Processed by Vantrel'", "BEGIN",
                       "  SET AUTOCOMMIT = IFNULL(dbgv_21,1);", "END */"});
}

std::vector<std::string> repositoryStatements()
{
    return {
        createTable("vnt_tab1", kFlowColumns.columns, false),
        createTable("vnt_tab2", "feld_1 int|feld_2 int|feld_3 smallint", false),
        // feld_5: the kind key of the routine.
        createTable("vnt_tab3",
                    "feld_1 serial|feld_2 VARCHAR(128)|feld_3 VARCHAR(128)|feld_4 CHAR(1)|feld_5 VARCHAR(255)|"
                    "feld_6 VARCHAR(128)|feld_7 int",
                    true, kUtf8Table),
        createTable("vnt_tab4", "feld_1 serial|feld_2 VARCHAR(128)|feld_3 VARCHAR(128)|feld_4 int|feld_5 int", true,
                    kUtf8Table),
        createTable("vnt_tab5",
                    "feld_1 int|feld_2 int|feld_3 VARCHAR(128)|feld_4 CHAR(1)|feld_5 CHAR(1)|feld_6 VARCHAR(1024)|"
                    "feld_7 smallint",
                    false, kUtf8Table),
        createTable("vnt_tab6", "feld_1 VARCHAR(128)|feld_2 VARCHAR(128)", false),
        createTable("vnt_tab8", kFlowColumns.columns, false),
        std::string("insert into vnt_tab6 (feld_1,feld_2) values ('repository','") + kRepositoryVersion +
            "'),('next_out',1);",
        createTable("vnt_tab7", "feld_1 int|feld_2 VARCHAR(128)|feld_3 VARCHAR(1024)", false, kUtf8Table),
        // The exact bytes of each routine's text before its debug version, with the
        // character set, collation, SQL mode and time zone it was created under,
        // for the way back.
        // feld_7: its catalogue rows then, which the put-back must give again.
        createTable("vnt_tab9",
                    "feld_1 int|feld_2 LONGBLOB|feld_3 VARCHAR(64)|feld_4 VARCHAR(64)|feld_5 TEXT|feld_6 VARCHAR(64)|"
                    "feld_7 LONGTEXT CHARACTER SET ascii",
                    false),
        // Runs with the rights of the installing account, never of a built-in one.
        // The kind codes above 9 do not fit feld_4; the debugger does not read it.
        debugLines({"/*!50003 CREATE*/ /*!50003 PROCEDURE `vnt_sp1`(dbgv_21 INT, dbgv_23 INT)", "CONTAINS SQL",
                    "SQL SECURITY DEFINER",
                    "COMMENT 'Warning! Do not remove or edit this source. Processed by Vantrel'", "BEGIN",
                    "  IF (SELECT COUNT(*) FROM vnt_tab5 WHERE feld_2 = dbgv_21 AND feld_1 = dbgv_23) = 0 THEN",
                    "    INSERT INTO vnt_tab5 (feld_1,feld_2,feld_3,feld_4,feld_5)",
                    "      SELECT dbgv_23, dbgv_21, feld_2, LEFT(feld_4,1), 'P' FROM vnt_tab4 WHERE feld_5 = dbgv_21;",
                    "    IF @dbgv_17 = 0 THEN", "      COMMIT;", "    END IF;", "  END IF;", "END */"}),
        autocommitSwitch(),
    };
}

// The lock the connection that made a debug version holds while it lives: a
// debug version whose lock is free was left behind.
std::string creatorLock(const std::string &dbExpr, const std::string &idExpr)
{
    return "CONCAT('vnt_dv_',MD5(CONCAT(" + dbExpr + ",'.'," + idExpr + ")))";
}

std::function<void(const std::string &)> &stepHook()
{
    static std::function<void(const std::string &)> hook;
    return hook;
}

void debugStep(const std::string &step)
{
    if (stepHook())
        stepHook()(step);
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers of the debugger operations

// The debugger's own statements are one operation to the user: their failures
// are told, not that each of them was sent.
int TVNTMySql::DebugRun(const std::string &sql)
{
    std::string said;
    const int rc = ExecuteDirect(sql, said);
    if (rc != 0)
        Info() += said;
    return rc;
}

int TVNTMySql::DebugQuery(const std::string &sql, TData &rows) { return SendCmdResult(sql, rows, Info(), false); }

int TVNTMySql::DebugBadArgument(const std::string &what)
{
    Info() += "Not a number: " + what + "\n";
    return kDbgFailed;
}

// Runs a script of the dump form statement by statement under the object's own
// settings (SQL mode, time zone, client character set and connection
// collation); the session's own come back whatever happens. A text read in the
// connection's character set is first written in the object's; `raw` texts are
// in it already. With `replace` the CREATE replaces an object of that name in
// one statement, so that no moment exists in which it is gone. `failedLine`
// receives the script's line (from 0) on which a refused statement begins.
int TVNTMySql::DebugRunScript(const std::string &script, const TDebugSettings &settings, bool raw, bool replace,
                              int *failedLine)
{
    if (failedLine)
        *failedLine = -1;
    std::string bytes = script;
    if (!raw && !settings.charset.empty())
        if (const int rc = DebugToCharset(script, settings.charset, bytes))
            return rc;
    TMySqlScriptParser parser;
    if (!parser.ParseScript(std::string_view(bytes), 0, nullptr, 0)) {
        Info() += "The script cannot be split into statements\n";
        return kDbgFailed;
    }
    int rc = 0;
    {
        TSessionKeep own(*this, {"sql_mode", "time_zone", "character_set_client", "collation_connection"});
        std::vector<TVNTSessionSetting> set;
        // An object's empty SQL mode is a mode too.
        if (settings.known)
            set.push_back({"sql_mode", settings.sqlMode});
        if (!settings.timeZone.empty())
            set.push_back({"time_zone", settings.timeZone});
        if (!settings.charset.empty())
            set.push_back({"character_set_client", settings.charset});
        if (!settings.collation.empty())
            set.push_back({"collation_connection", settings.collation});
        if (!own.Read())
            return ReadFailure();
        if (!set.empty() && (rc = own.Set(set)) != 0)
            return rc;
        for (int i = 0; i < parser.GetScriptCount() && rc == 0; ++i) {
            std::string stmt;
            parser.GetScripts(i, stmt);
            if (replace)
                DebugOrReplace(stmt);
            rc = DebugRun(stmt);
            if (rc != 0 && failedLine && i < parser.StartOffsets.Count()) {
                const std::string_view before =
                    std::string_view(bytes).substr(0, static_cast<std::size_t>(std::max(0, parser.StartOffsets[i])));
                *failedLine = static_cast<int>(std::count(before.begin(), before.end(), '\n'));
            }
        }
    }
    // The refusal's text, not the put-back's.
    if (rc != 0)
        CheckError(rc);
    return rc;
}

// The debug version's text (or its probe of the same lines) run as
// DebugRunScript does; a line the server's refusal names is the original's.
int TVNTMySql::DebugRunDebugText(const std::string &script, const TDebugSettings &settings, bool replace)
{
    const std::size_t said = Info().size();
    int failedLine = -1;
    const int rc = DebugRunScript(script, settings, false, replace, &failedLine);
    if (rc != 0 && failedLine >= 0 && said <= Info().size()) {
        const std::string refusal = Info().substr(said);
        Info() = Info().substr(0, said) + DebugObject()->OriginalLines(refusal, failedLine, UserTextI(63000));
    }
    return rc;
}

// "CREATE" at the head of a statement (inside a version comment or not) becomes
// "CREATE OR REPLACE" where the server has it.
bool TVNTMySql::DebugOrReplace(std::string &stmt)
{
    if (!DebugCanReplace())
        return false;
    std::size_t p = 0;
    auto blanks = [&] {
        while (p < stmt.size() && std::isspace(static_cast<unsigned char>(stmt[p])))
            ++p;
    };
    blanks();
    if (stmt.compare(p, 3, "/*!") == 0) {
        p += 3;
        while (p < stmt.size() && std::isdigit(static_cast<unsigned char>(stmt[p])))
            ++p;
        blanks();
    }
    if (stmt.size() < p + 7 || !SameTextAscii(stmt.substr(p, 6), "CREATE") ||
        !(std::isspace(static_cast<unsigned char>(stmt[p + 6])) || stmt[p + 6] == '*'))
        return false;
    stmt.insert(p + 6, " OR REPLACE");
    return true;
}

bool TVNTMySql::DebugCanReplace()
{
    // MariaDB 10.1.4 replaces routines, events and triggers in one statement.
    return ServerVersionText().find("MariaDB") != std::string::npos && ServerVersion() >= 1000100004;
}

// A text read in the connection's character set, in the bytes of `charset`; a
// text that charset cannot hold fails (it never is written with losses).
int TVNTMySql::DebugToCharset(const std::string &text, const std::string &charset, std::string &out)
{
    out = text;
    std::string lower;
    for (char c : charset) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return DebugBadArgument(charset);
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (lower.empty() || lower.compare(0, 4, "utf8") == 0)
        return 0;
    static const char *const hexDigits = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(text.size() * 2);
    for (unsigned char c : text) {
        hex += hexDigits[c >> 4];
        hex += hexDigits[c & 15];
    }
    const std::string value = "_utf8mb4 X'" + hex + "'";
    TData rows;
    {
        TSessionKeep results(*this, {"character_set_results"});
        int rc = results.Set("character_set_results", "binary");
        if (rc == 0)
            rc = DebugQuery("SELECT CONVERT(" + value + " USING " + lower + "),CONVERT(CONVERT(" + value +
                                " USING " + lower + ") USING utf8mb4) = " + value + " COLLATE utf8mb4_bin",
                            rows);
        if (rc != 0)
            return rc;
    }
    if (rows.size() < 2 || rows[1].size() < 2 || rows[1][1] != "1") {
        // A message, no SQL.
        Info() += "The text cannot be written in the character set " + charset + " without losses\n";
        return CheckError(kDbgFailed);
    }
    out = rows[1][0];
    return 0;
}

void TVNTMySql::SetDebugStepHook(std::function<void(const std::string &)> hook) { stepHook() = std::move(hook); }

TVNTMySqlDebugProc *TVNTMySql::DebugObject()
{
    if (!m_debugObj) {
        m_debugObj = TVNTObject::Create<TVNTMySqlDebugProc>();
        m_debugProc = Ref<IVNTDebugProc>(m_debugObj);
        m_debugObj->SetConnection(this);
    }
    return m_debugObj;
}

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
    if (!m_debugProbed) {
        m_debugProbed = true;
        const std::string suffix = std::to_string(ConnectionNumber()) + "_" + std::to_string(getpid());
        const std::string proc = "vnt_dbgprobe_p" + suffix, func = "vnt_dbgprobe_f" + suffix;
        std::string info;
        // The probes' names are the program's own: a prefix and numbers.
        int rc = ExecuteDirect("CREATE PROCEDURE " + proc + "() BEGIN COMMIT; END", info);
        if (rc == 0)
            // The probes' names as above.
            rc = ExecuteDirect("CREATE FUNCTION " + func + "() RETURNS INT NO SQL BEGIN CALL " + proc +
                                   "(); RETURN 1; END",
                               info);
        TData rows;
        // The probes' names as above.
        const int probe = rc == 0 ? SendCmdResult("SELECT " + func + "()", rows, info, false) : rc;
        // The statement's own text: the session's may be empty after a prepared run.
        m_debugRefusalText = probe == 0 ? std::string() : !LastErrorText().empty() ? LastErrorText() : SessionErrorText();
        if (probe != 0 && m_debugRefusalText.empty())
            m_debugRefusalText = "error " + std::to_string(probe);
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
    for (const std::string &sql : repositoryStatements())
        if (const int rc = DebugRun(sql))
            return rc;
    return 0;
}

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
    if (const int rc = DebugRun("drop procedure if exists vnt_sp1"))
        return rc;
    return DebugRun("drop procedure if exists vnt_sp2");
}

bool TVNTMySql::HasRepository(std::string &version)
{
    WriteGuard guard(Lock());
    version.clear();
    if (!Session())
        return false;
    TData rows;
    if (DebugQuery("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                   "TABLE_NAME LIKE 'vnt\\_tab%'",
                   rows) != 0 ||
        std::atoi(mysqldebug::FirstValue(rows).c_str()) <= 7)
        return false;
    version = "1.0";
    if (DebugQuery("select feld_2 from vnt_tab6 where feld_1='repository'", rows) == 0 && rows.size() > 1)
        version = mysqldebug::FirstValue(rows);
    return true;
}

int TVNTMySql::InternalReadDebugRoutines(TStringList &names, TStringList &signatures)
{
    Info().clear();
    if (!Session())
        return NoSession();
    TData routines;
    int rc = DebugQuery("select feld_1,feld_2,feld_3 from vnt_tab3 where feld_6=" + QuoteLiteral(CurrentDatabase()),
                        routines);
    if (rc != 0 || routines.size() < 2)
        return rc;
    names.Clear();
    signatures.Clear();
    for (std::size_t r = 1; r < routines.size(); ++r) {
        if (routines[r].size() < 3)
            continue;
        TData params;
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
                               std::string &owner, TDebugSettings *settings, std::string *raw, bool *missing)
{
    script.clear();
    owner.clear();
    if (missing)
        *missing = false;
    auto read = [&](std::string &text) {
        if (kind == kind::ProcProc || kind == kind::FuncProc)
            return ReadRoutine(kind == kind::FuncProc, name, text, false, owner);
        // Run under the event's own SQL mode.
        std::string mode;
        if (kind == kind::DBEvent)
            return ReadEvent(name, text, owner, &mode);
        return ReadTrigger(name, text, owner);
    };
    int rc = read(script);
    if (rc == 0 && script.empty()) {
        Info() += "Not found: " + name + "\n";
        if (missing)
            *missing = true;
        return kDbgFailed;
    }
    if (rc != 0)
        return rc;
    if (settings) {
        *settings = TDebugSettings();
        std::string object = name;
        if (kind == kind::DBEvent) {
            std::string definer;
            if (const int found = EventOfEntry(name, definer, object); found != 0)
                return found;
        }
        std::string sql;
        if (kind == kind::DBEvent)
            sql = "SELECT SQL_MODE,TIME_ZONE,CHARACTER_SET_CLIENT,COLLATION_CONNECTION,DATABASE_COLLATION FROM "
                  "information_schema.EVENTS "
                  "WHERE EVENT_SCHEMA=DATABASE() AND EVENT_NAME=" +
                  QuoteLiteral(object);
        else if (kind == kind::Trigger)
            sql = "SELECT SQL_MODE,'',CHARACTER_SET_CLIENT,COLLATION_CONNECTION,DATABASE_COLLATION FROM "
                  "information_schema.TRIGGERS "
                  "WHERE TRIGGER_SCHEMA=DATABASE() AND TRIGGER_NAME=" +
                  QuoteLiteral(object);
        else
            sql = "SELECT SQL_MODE,'',CHARACTER_SET_CLIENT,COLLATION_CONNECTION,DATABASE_COLLATION FROM "
                  "information_schema.ROUTINES "
                  "WHERE ROUTINE_SCHEMA=DATABASE() AND ROUTINE_TYPE=" +
                  std::string(kind == kind::FuncProc ? "'FUNCTION'" : "'PROCEDURE'") +
                  " AND ROUTINE_NAME=" + QuoteLiteral(object);
        TData rows;
        if ((rc = DebugQuery(sql, rows)) != 0)
            return rc;
        if (rows.size() > 1 && rows[1].size() >= 5) {
            settings->known = true;
            settings->sqlMode = rows[1][0];
            settings->timeZone = rows[1][1];
            settings->charset = rows[1][2];
            settings->collation = rows[1][3];
            settings->dbCollation = rows[1][4];
        }
    }
    if (raw) {
        // The text in the bytes it was created in, for the way back.
        {
            TSessionKeep results(*this, {"character_set_results"});
            rc = results.Set("character_set_results", "binary");
            if (rc == 0)
                rc = read(*raw);
        }
        if (rc == 0 && raw->empty())
            rc = CheckError(kDbgFailed);
    }
    return rc;
}

// What the server holds under the name now.
TVNTMySql::TDebugState TVNTMySql::DebugServerState(const std::string &kind, const std::string &name)
{
    std::string script, owner;
    bool missing = false;
    const std::string info = Info();
    const int rc = DebugReadObject(kind, name, script, owner, nullptr, nullptr, &missing);
    Info() = info;
    if (missing)
        return TDebugState::Missing;
    if (rc != 0)
        return TDebugState::Unknown;
    return TVNTMySqlDebugProc::IsDebugVersionText(script) ? TDebugState::DebugVersion : TDebugState::Original;
}

// An object keeps the collation its database had when it was made; the server
// gives one made now the database's present collation. Where they differ the
// object is left as it is (`back`: the way back is refused).
int TVNTMySql::DebugSameDbCollation(const TDebugSettings &settings, const std::string &name, bool back)
{
    if (settings.dbCollation.empty())
        return 0;
    TData rows;
    if (const int rc = DebugQuery(
            "SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA WHERE SCHEMA_NAME=DATABASE()", rows))
        return rc;
    const std::string now = mysqldebug::FirstValue(rows);
    if (now.empty() || SameTextAscii(now, settings.dbCollation))
        return 0;
    const std::string why = FillText(FillText(FillText(UserTextI(back ? 63011 : 63010), settings.dbCollation), now), name);
    Info() += why + "\n";
    return CheckErrorText(kDbgFailed, &why);
}

// The repository's autocommit switch, which a repository made before it lacks.
int TVNTMySql::DebugEnsureAutocommitSwitch()
{
    TData rows;
    int rc = DebugQuery("SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=DATABASE() AND "
                        "ROUTINE_TYPE='PROCEDURE' AND ROUTINE_NAME='vnt_sp2'",
                        rows);
    if (rc == 0 && mysqldebug::FirstValue(rows) == "0")
        rc = DebugRun(autocommitSwitch());
    return rc;
}

// Brings a repository of an older version to the current form: names, values
// and kept texts without losses.
int TVNTMySql::DebugUpgradeRepository()
{
    // Nothing is made in a database without the repository.
    TData rows;
    int rc = DebugQuery("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() AND "
                        "TABLE_NAME='vnt_tab6'",
                        rows);
    if (rc != 0)
        return rc;
    if (mysqldebug::FirstValue(rows) != "1") {
        const std::string why = FillText(UserTextI(63012), CurrentDatabase());
        Info() += why + "\n";
        return CheckErrorText(kDbgFailed, &why);
    }
    if ((rc = DebugEnsureAutocommitSwitch()) != 0)
        return rc;
    rc = DebugQuery("select feld_2 from vnt_tab6 where feld_1='repository'", rows);
    if (rc != 0)
        return rc;
    if (mysqldebug::FirstValue(rows) >= std::string(kRepositoryVersion))
        return DebugEnsureCatalogueColumn();
    for (const char *t : {"vnt_tab3", "vnt_tab4", "vnt_tab5", "vnt_tab7"})
        if ((rc = DebugRun(std::string("ALTER TABLE ") + t + " CONVERT TO CHARACTER SET utf8mb4")) != 0)
            return rc;
    if ((rc = DebugQuery("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() AND "
                         "TABLE_NAME='vnt_tab9' AND COLUMN_NAME='feld_3'",
                         rows)) != 0)
        return rc;
    if (mysqldebug::FirstValue(rows) == "0") {
        // The kept texts were stored from the connection's character set: they are
        // read back in it (no character set of their own).
        for (const char *sql : {"create table if not exists vnt_tab9 (feld_1 int, feld_2 LONGTEXT) engine = innodb",
                                "ALTER TABLE vnt_tab9 MODIFY feld_2 LONGTEXT CHARACTER SET utf8mb4",
                                "ALTER TABLE vnt_tab9 MODIFY feld_2 LONGBLOB",
                                "ALTER TABLE vnt_tab9 ADD feld_3 VARCHAR(64), ADD feld_4 VARCHAR(64), ADD feld_5 TEXT, "
                                "ADD feld_6 VARCHAR(64)"})
            if ((rc = DebugRun(sql)) != 0)
                return rc;
    }
    if ((rc = DebugEnsureCatalogueColumn()) != 0)
        return rc;
    return DebugRun(std::string("update vnt_tab6 set feld_2='") + kRepositoryVersion + "' where feld_1='repository'");
}

// Every trace of a routine's debug version in the repository and its helpers.
int TVNTMySql::DebugForgetRoutine(const std::string &id)
{
    std::string info;
    // The rights given to the callback go with it, also where the server keeps
    // a routine's rights after its drop.
    TData holders;
    if (DebugQuery("SELECT User,Host FROM mysql.procs_priv WHERE Db=DATABASE() AND Routine_type='PROCEDURE' AND "
                   "Routine_name='dbg_" + id + "' AND FIND_IN_SET('Execute',Proc_priv)",
                   holders) == 0)
        for (std::size_t r = 1; r < holders.size(); ++r)
            if (holders[r].size() >= 2)
                ExecuteDirect("REVOKE EXECUTE ON PROCEDURE " + QuoteIdent(CurrentDatabase()) + ".dbg_" + id + " FROM " +
                                  (holders[r][1].empty() ? QuoteLiteral(holders[r][0])
                                                         : QuoteAccount(holders[r][0], holders[r][1])),
                              info);
    ExecuteDirect("drop procedure if exists dbg_" + id, info);
    ExecuteDirect("drop event if exists evt_dbg_" + id, info);
    for (const std::string &sql :
         {"delete from vnt_tab4 where feld_5=" + id, "delete from vnt_tab2 where feld_2=" + id,
          "delete from vnt_tab1 where feld_4=" + id, "delete from vnt_tab5 where feld_2=" + id,
          "delete from vnt_tab7 where feld_1=" + id, "delete from vnt_tab9 where feld_1=" + id,
          "delete from vnt_tab3 where feld_1=" + id})
        if (const int rc = DebugRun(sql))
            return rc;
    return 0;
}

// The lock a maker of a routine's debug version holds from its first step to
// its last: a second maker meanwhile is refused.
static std::string makerLock(const std::string &kindExpr, const std::string &nameExpr,
                             const std::string &dbExpr = "DATABASE()")
{
    return "CONCAT('vnt_dm_',MD5(CONCAT(" + dbExpr + ",'.'," + kindExpr + ",'.',LOWER(" + nameExpr + "))))";
}

int TVNTMySql::InternalCreateDebugVersion(const std::string &kind, const std::string &name, int)
{
    Info().clear();
    if (kind != kind::FuncProc && kind != kind::ProcProc && kind != kind::Trigger && kind != kind::DBEvent)
        return kMyNotSupported;
    if (!Session())
        return NoSession();
    const std::string lock = makerLock(QuoteLiteral(kind), QuoteLiteral(name));
    TData held;
    int rc = DebugQuery("SELECT GET_LOCK(" + lock + ",0)", held);
    if (rc != 0)
        return rc;
    if (mysqldebug::FirstValue(held) != "1") {
        Info() += "The debug version of " + name + " is being made by another connection; try again when it is done\n";
        return CheckError(kDbgFailed);
    }
    debugStep("locked");
    rc = DebugMakeVersion(kind, name);
    // The failure's own text, which the release would replace.
    const std::string said = rc != 0 && LastErrorNumber() == rc ? LastErrorText() : std::string();
    TData released;
    const std::string info = Info();
    DebugQuery("SELECT RELEASE_LOCK(" + lock + ")", released);
    Info() = info;
    return KeepOperationError(rc, said);
}

int TVNTMySql::DebugMakeVersion(const std::string &kind, const std::string &name)
{
    if (kind == kind::FuncProc || kind == kind::Trigger) {
        std::string why;
        if (const int refused = DebugRefusedInFunctions(why)) {
            Info() += "A debug version cannot be made here: the server refuses what it needs inside a " +
                      std::string(kind == kind::Trigger ? "trigger" : "function") + " (" + why + ")\n";
            return CheckErrorText(refused, &why);
        }
    }
    std::string script, owner, raw;
    TDebugSettings settings;
    int rc = DebugReadObject(kind, name, script, owner, &settings, &raw);
    if (rc != 0)
        return rc;
    if (TVNTMySqlDebugProc::IsDebugVersionText(script)) {
        Info() += "Already a debug version: " + name + "\n";
        return CheckError(kDbgFailed);
    }
    if ((rc = DebugSameDbCollation(settings, name, false)) != 0)
        return rc;
    if ((rc = DebugUpgradeRepository()) != 0)
        return rc;
    // What the put-back must give again, read before anything changes.
    std::string catalogue;
    if ((rc = DebugCatalogueRow(kind, name, catalogue)) != 0)
        return rc;
    // Rows an interrupted run left for this routine: the server holds its original.
    TData stale;
    if ((rc = DebugQuery("select feld_1 from vnt_tab3 where feld_2=" + QuoteLiteral(owner) + " and feld_3=" +
                             QuoteLiteral(name) + " and feld_6=" + QuoteLiteral(CurrentDatabase()),
                         stale)) != 0)
        return rc;
    for (std::size_t r = 1; r < stale.size(); ++r) {
        if (stale[r].empty() || !mysqldebug::IsNumber(stale[r][0]))
            continue;
        // Rows whose maker still lives are its own, whatever the server holds now.
        TData other;
        if ((rc = DebugQuery("SELECT IFNULL(IS_USED_LOCK(" + creatorLock("DATABASE()", stale[r][0]) +
                                 ") <> CONNECTION_ID(),0)",
                             other)) != 0)
            return rc;
        if (mysqldebug::FirstValue(other) == "1") {
            Info() += "The debug version of " + name + " belongs to another connection that is still open\n";
            return CheckError(kDbgFailed);
        }
        if ((rc = DebugForgetRoutine(stale[r][0])) != 0)
            return rc;
        TData released;
        DebugQuery("SELECT RELEASE_LOCK(" + creatorLock("DATABASE()", stale[r][0]) + ")", released);
    }
    rc = DebugRun("insert into vnt_tab3 (feld_2,feld_3,feld_4,feld_5,feld_6) values (" + QuoteLiteral(owner) + "," +
                  QuoteLiteral(name) + ",'P'," + QuoteLiteral(kind) + "," + QuoteLiteral(CurrentDatabase()) + ")");
    if (rc != 0)
        return rc;
    const std::string id = std::to_string(LastInsertId());
    // Held from here on while this connection lives: its rows are never taken
    // for ones an interrupted run left.
    TData held;
    DebugQuery("SELECT GET_LOCK(" + creatorLock("DATABASE()", id) + ",0)", held);
    auto letGo = [&] {
        const std::string info = Info();
        TData released;
        DebugQuery("SELECT RELEASE_LOCK(" + creatorLock("DATABASE()", id) + ")", released);
        Info() = info;
    };
    debugStep("recorded");
    auto fail = [&](int code) {
        const int keep = code ? code : kDbgFailed;
        // The failure's text before the clean-up's statements replace it.
        const std::string said = LastErrorNumber() == keep ? LastErrorText() : std::string();
        DebugForgetRoutine(id);
        letGo();
        CheckErrorText(keep, said.empty() ? nullptr : &said);
        return keep;
    };
    TVNTMySqlDebugProc *dp = DebugObject();
    dp->SetSqlMode(settings.sqlMode);
    dp->SetCallbackEscapes(!Dialect().Mode().noBackslashEscapes);
    TData waitLock;
    // The routine's id, a number of the repository.
    dp->SetWaitLock(DebugQuery("SELECT " + TVNTMySqlDebugProc::WaitLockExpr(id), waitLock) == 0
                        ? mysqldebug::FirstValue(waitLock)
                        : std::string());
    if (!dp->DebugVersion(std::string_view(script), id, owner, false)) {
        Info() += "No debug version of " + name + ": " + dp->Failure() + "\n";
        return fail(dp->Cancelled() ? kDbgCancelled : kDbgFailed);
    }
    const std::string debugText = dp->Text();
    for (const TVNTMySqlDebugProc::Var &v : dp->Variables()) {
        rc = DebugRun("insert into vnt_tab4 (feld_2,feld_3,feld_4,feld_5) values (" + QuoteLiteral(v.name) + "," +
                      QuoteLiteral(v.type.substr(0, 128)) + "," + std::to_string(v.flags) + "," + id + ")");
        if (rc != 0)
            return fail(rc);
    }
    // The original in its own bytes, before anything on the server changes; a
    // store that does not give back the same bytes fails the creation.
    static const char *const hexDigits = "0123456789ABCDEF";
    std::string hex = "X'";
    for (unsigned char c : raw) {
        hex += hexDigits[c >> 4];
        hex += hexDigits[c & 15];
    }
    hex += "'";
    rc = DebugRun("insert into vnt_tab9 (feld_1,feld_2,feld_3,feld_4,feld_5,feld_6,feld_7) values (" + id + "," + hex +
                  "," +
                  (settings.known ? QuoteLiteral(settings.charset) + "," + QuoteLiteral(settings.collation) + "," +
                                        QuoteLiteral(settings.sqlMode) + "," + QuoteLiteral(settings.timeZone)
                                  : std::string("NULL,NULL,NULL,NULL")) +
                  "," + QuoteLiteral(catalogue) + ")");
    TData same;
    if (rc == 0)
        // The hexadecimal literal made above, the routine's id a number.
        rc = DebugQuery("select feld_2 = " + hex + " from vnt_tab9 where feld_1=" + id, same);
    if (rc != 0)
        return fail(rc);
    if (mysqldebug::FirstValue(same) != "1") {
        Info() += "The repository cannot keep the text of " + name + " unchanged\n";
        return fail(kDbgFailed);
    }
    std::string callback;
    dp->DebugSP(id, name, owner, callback);
    if (callback.empty())
        return fail(kDbgFailed);
    std::string collector;
    if (dp->ObjKind() == TVNTMySqlDebugProc::kFunction) {
        dp->DebugObj(id, 0, 0, collector);
        if (collector.empty())
            return fail(kDbgFailed);
    }
    TStringList grants;
    if (kind == kind::ProcProc)
        ReadDBProcedureGrants(name, grants);
    else if (kind == kind::FuncProc)
        ReadDBFunctionGrants(name, grants);

    // The server's parser sees the debug version first, under a scratch name;
    // events are left out, a scratch event would run.
    if (kind != kind::DBEvent) {
        const std::string scratch = "vnt_dbgchk_" + id;
        // The probe keeps the lines of the debug version, for the server's line numbers.
        const std::string written = debugText.substr(dp->NameBegin(), dp->NameEnd() - dp->NameBegin());
        const auto breaks = static_cast<std::size_t>(std::count(written.begin(), written.end(), '\n'));
        const std::string probe = debugText.substr(0, dp->NameBegin()) + scratch + std::string(breaks, '\n') +
                                  debugText.substr(dp->NameEnd());
        rc = DebugRunDebugText(probe, settings, false);
        std::string info;
        ExecuteDirect(std::string(kind == kind::FuncProc ? "drop function if exists " : kind == kind::Trigger ? "drop trigger if exists " : "drop procedure if exists ") + scratch, info);
        if (rc != 0) {
            Info() += "The server refuses the debug version of " + name + "\n";
            return fail(rc);
        }
    }
    rc = DebugRun(callback);
    if (rc == 0 && !collector.empty())
        rc = DebugRun(collector);
    if (rc == 0)
        rc = DebugGrantCallback(kind, name, id);
    if (rc != 0)
        return fail(rc);
    // Where the server replaces in one statement the routine is never gone;
    // elsewhere it is dropped first, and the repository keeps its text.
    const bool replace = DebugCanReplace();
    debugStep("replace");
    if (!replace && (rc = InternalDrop(kind, name)) != 0)
        return fail(rc);
    rc = DebugRunDebugText(debugText, settings, replace);
    if (rc != 0) {
        const int keep = rc;
        TDebugState state = DebugServerState(kind, name);
        if (state == TDebugState::Missing && DebugRunScript(raw, settings, true, false) == 0)
            state = DebugServerState(kind, name);
        if (state == TDebugState::Original) {
            Info() += "The debug version of " + name + " failed; the original stays\n";
            return fail(keep);
        }
        if (state != TDebugState::DebugVersion) {
            // Nothing said here may claim the original is back: the repository keeps
            // it, and restoring (also offered at the next connect) puts it back.
            Info() += "The debug version of " + name + " failed and the server's routine " +
                      (state == TDebugState::Missing ? std::string("is missing")
                                                     : std::string("cannot be read")) +
                      "; its original text is kept in the repository for the restore\n";
            // Listed as left behind, so that the next connect offers it back.
            letGo();
            CheckError(keep);
            return keep;
        }
    }
    for (int i = 0; i < grants.Count(); ++i) {
        std::string info;
        ExecuteDirect(grants[i], info);
    }
    return 0;
}

// Whoever may run the routine may run its callback: the accounts holding
// EXECUTE on the routine itself and its definer (the rights of a database or
// of the server reach the callback by themselves). The maker has it already.
int TVNTMySql::DebugGrantCallback(const std::string &kind, const std::string &name, const std::string &id)
{
    std::vector<std::pair<std::string, std::string>> accounts;
    TData rows;
    if (kind == kind::ProcProc || kind == kind::FuncProc) {
        if (DebugQuery("SELECT User,Host FROM mysql.procs_priv WHERE Db=DATABASE() AND Routine_type=" +
                           std::string(kind == kind::FuncProc ? "'FUNCTION'" : "'PROCEDURE'") +
                           " AND Routine_name=" + QuoteLiteral(name) + " AND FIND_IN_SET('Execute',Proc_priv)",
                       rows) == 0)
            for (std::size_t r = 1; r < rows.size(); ++r)
                if (rows[r].size() >= 2)
                    accounts.emplace_back(rows[r][0], rows[r][1]);
    }
    const std::string object = kind == kind::DBEvent && name.find(':') != std::string::npos ? name.substr(name.find(':') + 1)
                                                                                          : name;
    const std::string definerSql =
        kind == kind::DBEvent  ? "SELECT DEFINER FROM information_schema.EVENTS WHERE EVENT_SCHEMA=DATABASE() AND EVENT_NAME="
        : kind == kind::Trigger ? "SELECT DEFINER FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=DATABASE() AND "
                              "TRIGGER_NAME="
                            : "SELECT DEFINER FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=DATABASE() AND "
                              "ROUTINE_TYPE=" + std::string(kind == kind::FuncProc ? "'FUNCTION'" : "'PROCEDURE'") +
                                  " AND ROUTINE_NAME=";
    TData definer, me;
    if (DebugQuery(definerSql + QuoteLiteral(object), definer) == 0 && DebugQuery("SELECT CURRENT_USER()", me) == 0) {
        const std::string d = mysqldebug::FirstValue(definer);
        const std::size_t at = d.rfind('@');
        if (!d.empty() && d != mysqldebug::FirstValue(me))
            accounts.emplace_back(at == std::string::npos ? d : d.substr(0, at),
                                  at == std::string::npos ? std::string() : d.substr(at + 1));
    }
    for (const auto &[user, host] : accounts) {
        // A role is named without a host.
        const std::string to = host.empty() ? QuoteLiteral(user) : QuoteAccount(user, host);
        std::string info;
        const int rc = ExecuteDirect("GRANT EXECUTE ON PROCEDURE " + QuoteIdent(CurrentDatabase()) + ".dbg_" + id +
                                         // The debug version named by its id, a number; the account quoted above.
                                         " TO " + to,
                                     info);
        // A definer without an account runs nothing anyway.
        if (rc != 0 && rc != kErNoSuchAccount) {
            // A message, no SQL.
            Info() += "The right to run the debug version of " + name + " cannot be given to " + to +
                      ", who may run the routine\n";
            return rc;
        }
    }
    return 0;
}

int TVNTMySql::InternalCreateOriginalVersion(const std::string &kind, std::string &name, int &routineId,
                                             bool textOnly, TIntVector &positions, std::string &original)
{
    Info().clear();
    original.clear();
    routineId = 0;
    if (kind != kind::FuncProc && kind != kind::ProcProc && kind != kind::Trigger && kind != kind::DBEvent)
        return kMyNotSupported;
    if (!Session())
        return NoSession();
    std::string script, owner;
    TDebugSettings settings;
    bool missing = false;
    int rc = DebugReadObject(kind, name, script, owner, &settings, nullptr, &missing);
    if (rc != 0 && (!missing || textOnly))
        return rc;
    // A routine the server lacks is found by its name alone.
    TData rows;
    // The values quoted below.
    rc = DebugQuery("select feld_1 from vnt_tab3 where " +
                        (missing ? std::string() : "feld_2=" + QuoteLiteral(owner) + " and ") +
                        "feld_3=" + QuoteLiteral(name) + " and feld_4='P' and feld_6=" +
                        QuoteLiteral(CurrentDatabase()) + " order by feld_1 desc",
                    rows);
    if (rc != 0 || rows.size() < 2) {
        if (missing) {
            CheckError(kDbgFailed);
            return kDbgFailed;
        }
        return rc;
    }
    routineId = std::atoi(mysqldebug::FirstValue(rows).c_str());
    const std::string id = std::to_string(routineId);
    TVNTMySqlDebugProc *dp = DebugObject();
    dp->SetSqlMode(settings.sqlMode);
    dp->SetCallbackEscapes(!Dialect().Mode().noBackslashEscapes);
    TData waitLock;
    // The routine's id, a number of the repository.
    dp->SetWaitLock(DebugQuery("SELECT " + TVNTMySqlDebugProc::WaitLockExpr(id), waitLock) == 0
                        ? mysqldebug::FirstValue(waitLock)
                        : std::string());
    const bool debugVersion = !missing && TVNTMySqlDebugProc::IsDebugVersionText(script);
    if (textOnly) {
        if (!debugVersion || !dp->OriginalVersion(std::string_view(script), std::string(), owner, positions, false)) {
            Info() += "The original of " + name + " cannot be read from its debug version: " +
                      (debugVersion ? dp->Failure() : std::string("the server's routine is no debug version")) + "\n";
            return kDbgCancelled;
        }
        original = dp->Text();
        return 0;
    }
    // The kept text gives the routine back exactly as the server had it: its own
    // bytes under its own settings.
    std::string text;
    TDebugSettings keptSettings;
    bool raw = false;
    TData kept;
    std::string keptCatalogue;
    if (DebugQuery("select feld_2,feld_3,feld_4,feld_5,feld_6,feld_3 is null from vnt_tab9 where feld_1=" + id, kept) ==
            0 &&
        kept.size() > 1 && kept[1].size() >= 6) {
        text = kept[1][0];
        raw = true;
        // The catalogue rows, kept by this version of the repository only.
        TData column, rows;
        if (DebugQuery("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() AND "
                       "TABLE_NAME='vnt_tab9' AND COLUMN_NAME='feld_7'",
                       column) == 0 &&
            mysqldebug::FirstValue(column) == "1" &&
            DebugQuery("select IFNULL(feld_7,'') from vnt_tab9 where feld_1=" + id, rows) == 0)
            keptCatalogue = mysqldebug::FirstValue(rows);
        if (kept[1][5] == "0") {
            keptSettings.known = true;
            keptSettings.charset = kept[1][1];
            keptSettings.collation = kept[1][2];
            keptSettings.sqlMode = kept[1][3];
            keptSettings.timeZone = kept[1][4];
        } else {
            // Kept by an older version: in the connection's character set.
            keptSettings = settings;
            keptSettings.charset.clear();
            keptSettings.collation.clear();
        }
    } else if (debugVersion && dp->OriginalVersion(std::string_view(script), std::string(), owner, positions, false)) {
        text = dp->Text();
        keptSettings = settings;
    } else if (debugVersion || missing) {
        Info() += "The original of " + name + " is neither kept nor readable from its debug version\n";
        return CheckError(kDbgCancelled);
    }
    TStringList grants;
    if (kind == kind::ProcProc)
        ReadDBProcedureGrants(name, grants);
    else if (kind == kind::FuncProc)
        ReadDBFunctionGrants(name, grants);
    if (missing) {
        rc = DebugRunScript(text, keptSettings, raw, false);
        if (rc != 0) {
            Info() += "The original of " + name + " could not be created again; its text stays in the repository\n";
            return CheckError(rc);
        }
    } else if (debugVersion) {
        // The debug version was made under the original's database collation.
        if ((rc = DebugSameDbCollation(settings, name, true)) != 0)
            return rc;
        const bool replace = DebugCanReplace();
        debugStep("replace");
        if (!replace && (rc = InternalDrop(kind, name)) != 0)
            return rc;
        rc = DebugRunScript(text, keptSettings, raw, replace);
        if (rc != 0) {
            const int keep = rc;
            // Never leave the routine missing: its debug version comes back.
            if (DebugServerState(kind, name) == TDebugState::Missing)
                DebugRunScript(script, settings, false, false);
            Info() += "The original of " + name + " was refused; the debug version stays\n";
            return CheckError(keep);
        }
    }
    // Only what the server holds now counts as the original being back.
    const TDebugState state = DebugServerState(kind, name);
    if (state != TDebugState::Original) {
        Info() += "The original of " + name + " is not on the server; its text stays in the repository\n";
        return CheckError(state == TDebugState::Unknown && LastErrorNumber() ? LastErrorNumber() : kDbgFailed);
    }
    // And it is the original only where the server holds what it held before
    // (kept by this version of the repository; older rows have nothing to compare).
    if (!keptCatalogue.empty()) {
        std::string now;
        if ((rc = DebugCatalogueRow(kind, name, now)) != 0)
            return rc;
        const std::string differ = DebugCatalogueDifference(keptCatalogue, now);
        if (!differ.empty()) {
            // A message, no SQL.
            const std::string why = "The routine " + name + " on the server differs from its original in " + differ +
                                    "; the original text stays in the repository";
            Info() += why + "\n";
            return CheckErrorText(kDbgFailed, &why);
        }
    }
    if ((rc = DebugForgetRoutine(id)) != 0)
        return rc;
    TData released;
    DebugQuery("SELECT RELEASE_LOCK(" + creatorLock("DATABASE()", id) + ")", released);
    for (int i = 0; i < grants.Count(); ++i) {
        std::string info;
        ExecuteDirect(grants[i], info);
    }
    return 0;
}

int TVNTMySql::InternalListDebugLeftovers(TData &rows)
{
    Info().clear();
    if (!Session())
        return NoSession();
    // A repository's own procedure, which every debug version calls, marks its
    // database: the server answers from its one routine table, where a look for
    // the repository's tables opens every database.
    TData dbs;
    int rc = DebugQuery("SELECT ROUTINE_SCHEMA FROM information_schema.ROUTINES WHERE ROUTINE_TYPE='PROCEDURE' AND "
                        "ROUTINE_NAME='vnt_sp1' ORDER BY ROUTINE_SCHEMA",
                        dbs);
    if (rc != 0)
        return rc;
    rows = {{"database", "kind", "name", "state"}};
    for (std::size_t d = 1; d < dbs.size(); ++d) {
        if (dbs[d].empty())
            continue;
        const std::string &db = dbs[d][0];
        const std::string inDb = QuoteLiteral(db);
        TData entries;
        // A database whose repository cannot be read (rights, an older form) is passed.
        // Rows whose maker still works on them are its own.
        if (DebugQuery("select feld_1,feld_3,feld_5 from " + QuoteIdent(db) + ".vnt_tab3 where feld_4='P' and feld_6=" +
                           // The database as the literal above.
                           inDb + " and IS_USED_LOCK(" + creatorLock(inDb, "feld_1") + ") IS NULL and IS_USED_LOCK(" +
                           makerLock("feld_5", "feld_3", inDb) + ") IS NULL",
                       entries) != 0)
            continue;
        for (std::size_t r = 1; r < entries.size(); ++r) {
            if (entries[r].size() < 3)
                continue;
            const std::string &name = entries[r][1];
            std::string kind = entries[r][2];
            if (kind != kind::ProcProc && kind != kind::FuncProc && kind != kind::Trigger && kind != kind::DBEvent)
                kind = name.find(':') != std::string::npos ? kind::DBEvent : kind::ProcProc;
            const std::string object = kind == kind::DBEvent ? name.substr(name.find(':') + 1) : name;
            std::string sql;
            if (kind == kind::DBEvent)
                sql = "SELECT EVENT_DEFINITION FROM information_schema.EVENTS WHERE EVENT_SCHEMA=" + inDb +
                      " AND EVENT_NAME=" + QuoteLiteral(object);
            else if (kind == kind::Trigger)
                sql = "SELECT ACTION_STATEMENT FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA=" + inDb +
                      " AND TRIGGER_NAME=" + QuoteLiteral(object);
            else
                sql = "SELECT ROUTINE_DEFINITION FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" + inDb +
                      " AND ROUTINE_TYPE=" + (kind == kind::FuncProc ? "'FUNCTION'" : "'PROCEDURE'") +
                      " AND ROUTINE_NAME=" + QuoteLiteral(object);
            TData def;
            if (DebugQuery(sql, def) != 0)
                continue;
            // A definition the account may not read counts as a debug version; an
            // original with rows of its maker left (a make that was killed) has
            // the callback, its rights and the rows to remove.
            const char *state = def.size() < 2 ? "missing"
                                : def[1].empty() || def[1][0].empty() ||
                                        TVNTMySqlDebugProc::IsDebugVersionText(def[1][0])
                                    ? "debug version"
                                    : "remains";
            rows.push_back({db, kind, name, state});
        }
    }
    return 0;
}

} // namespace vnt
