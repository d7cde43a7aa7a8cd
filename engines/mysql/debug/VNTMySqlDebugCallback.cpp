// The objects generated for a debug version: the callback procedure that a
// debugged routine calls before each statement, and the debug texts of routines,
// events and triggers that call it.
#include "engines/mysql/debug/VNTMySqlDebugProc.h"

#include <algorithm>
#include <cctype>

namespace vnt {

namespace {

const char *const kCallbackCRLF = "\r\n";

// The statements between two looks for the debugger on the way to a breakpoint: a
// debugger killed there holds its caller at debug speed for a few milliseconds at most.
constexpr int kDebuggerCheckEvery = 32;

bool sameWordNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// How the callback shows a variable's value: text as it is, bytes as hex digits,
// BIT values as numbers. Every value is published; none can stop a stop.
enum class TValueForm { Text, Bytes, Bits };

TValueForm valueFormOf(const std::string &type)
{
    std::string words;
    for (char c : type)
        words += std::isspace(static_cast<unsigned char>(c)) ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::size_t b = words.find_first_not_of(' ');
    std::size_t e = b == std::string::npos ? b : words.find_first_of(" (", b);
    const std::string first = b == std::string::npos ? std::string() : words.substr(b, e == std::string::npos ? e : e - b);
    if (first == "BIT")
        return TValueForm::Bits;
    for (const char *w : {"BINARY", "VARBINARY", "TINYBLOB", "BLOB", "MEDIUMBLOB", "LONGBLOB", "GEOMETRY", "POINT",
                          "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON",
                          "GEOMETRYCOLLECTION"})
        if (first == w)
            return TValueForm::Bytes;
    // Text types stored as bytes ("CHARACTER SET binary", "CHARSET binary").
    std::string squeezed;
    for (char c : words)
        if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' '))
            squeezed += c;
    for (const char *w : {"CHARACTER SET BINARY", "CHARSET BINARY", "CHARACTER SET 'BINARY'", "CHARSET 'BINARY'"})
        if (squeezed.find(w) != std::string::npos)
            return TValueForm::Bytes;
    return TValueForm::Text;
}

} // namespace

std::string TVNTMySqlDebugProc::AssignedValue(const std::string &type, const std::string &text)
{
    switch (valueFormOf(type)) {
    // The text is an expression of the program's own (a callback variable).
    case TValueForm::Bytes: return "IF(" + text + " LIKE '0x%',UNHEX(SUBSTRING(" + text + ",3))," + text + ")";
    case TValueForm::Bits: return "CAST(" + text + " AS UNSIGNED)";
    case TValueForm::Text: break;
    }
    return text;
}

std::string TVNTMySqlDebugProc::GuardVar() const { return "@" + m_callbackName; }

std::string TVNTMySqlDebugProc::WaitLockExpr(const std::string &idExpr)
{
    return "CONCAT('vnt_dw_',MD5(CONCAT(DATABASE(),'.'," + idExpr + ")))";
}

namespace {

// The text of the callback procedure, written by steps in the order its parts
// run: the head with its declarations, the handlers, the entry (a caller in a
// transaction leaves, a debugger is looked for, autocommit switched on), the
// wait for the debugger or the count on the way to a breakpoint, the stop with
// the variables published, the hold until the debugger steps on, the values
// taken back, the step out of a routine, the tail.
struct TCallbackWriter {
    TCallbackWriter(const std::string &routineId, bool procedure, const std::string &prefix,
                    const std::string &guardVar, std::vector<const TVNTMySqlDebugProc::Var *> published,
                    bool backslashEscapes);
    std::string Text();

    void add(int indent, const std::string &text) { lines.push_back(std::string(indent, ' ') + text); }
    // The caller's autocommit comes back on every way out.
    void restore(int indent);
    // A name as a literal of the session the callback is made in: a quote doubled
    // reads alike in every mode, a backslash is doubled where it escapes.
    std::string nameLiteral(const std::string &s) const;
    // The routine's position and value rows go, each deletion committed.
    void dropRows(int indent);
    // Every row of a debugger that is gone, then the routine runs on.
    void leaveIfDebuggerGone(int indent);
    // The parameters take generated names: a routine's variable named like a
    // repository column would otherwise hide that column in the callback.
    std::string param(std::size_t k) const { return ownIdent("v" + std::to_string(k + 1)); }
    // One of the callback's own names: the prefix and a suffix of identifier
    // characters, a plain name that begins no variable's name of the routine.
    std::string ownIdent(const std::string &suffix) const { return P + suffix; }
    // The callback itself never commits nor sets autocommit: the server refuses
    // a procedure holding such statements to a trigger or function that calls it.
    // The repository's vnt_sp2 switches autocommit on while a debugger follows;
    // the caller's setting comes back on every way out. This variable says it did.
    std::string switchedIdent() const { return ownIdent("32"); }
    void FileForm(int indent, const std::string &count);
    void InsertP(int indent, const std::string &count);
    void publish(int indent, const std::string &count);

    void Head();
    void Handlers();
    void Entry();
    void SwitchAutocommit();
    void WaitOrCount();
    void RunToBreakpoint();
    void Stop();
    void Hold();
    void TakeValues();
    void StepOut();
    void Tail();

    const std::string id;
    const bool procedureForm;
    // The callback's own names: none may be the name of a published variable.
    const std::string P;
    const std::vector<const TVNTMySqlDebugProc::Var *> vars;
    const bool backslashEscapes;
    std::vector<std::string> lines;
    const std::string forget = "SET @dbgv_6=NULL;";
    const std::string timeout = "SET @@SESSION.wait_timeout = @dbgv_19;";
    // The routine goes on calling only while a debugger follows this session.
    const std::string guard;
    const std::string delP = "DELETE FROM vnt_tab1 WHERE feld_1=@dbgv_6 AND feld_2=@dbgv_7 AND feld_3='P';";
    const std::string delV = "DELETE FROM vnt_tab5 WHERE feld_1=@dbgv_6 AND feld_5='P';";
    // The debugger holds this lock while it lives; a debugger that died leaves
    // nobody waiting on it.
    const std::string debuggerGone = "IS_USED_LOCK(CONCAT('vnt_dbg_',@dbgv_6)) IS NULL";
    const std::string report = "UPDATE vnt_tab1 SET feld_10=" + ownIdent("14") + ",feld_12=" + ownIdent("16") + " ";
    // The routine's id, a number of the repository.
    const std::string reportWhere = "WHERE feld_1=@dbgv_6 AND feld_4=" + id + " AND feld_3 = 'L';";
    // Only a debugger that is alive is waited for.
    const std::string probe = "SET @dbgv_6 = (SELECT feld_1 FROM vnt_tab1 WHERE feld_4=" + id +
                              " AND feld_8 IN(SUBSTRING_INDEX(USER(),'@',-1),'') AND feld_7 IN "
                              "(SUBSTRING_INDEX(USER(),'@',1),'') AND feld_3='I' AND "
                              "IS_USED_LOCK(CONCAT('vnt_dbg_',feld_1)) IS NOT NULL LIMIT 1);";
};

TCallbackWriter::TCallbackWriter(const std::string &routineId, bool procedure, const std::string &prefix,
                                 const std::string &guardVar, std::vector<const TVNTMySqlDebugProc::Var *> published,
                                 bool backslashEscapes)
    : id(routineId), procedureForm(procedure), P(prefix), vars(std::move(published)),
      backslashEscapes(backslashEscapes),
      // The guard variable is the program's own name (GuardVar).
      guard("SET " + guardVar + " = @dbgv_6 IS NOT NULL;")
{
}

void TCallbackWriter::restore(int indent)
{
    if (procedureForm)
        add(indent, "IF " + switchedIdent() + " = 1 THEN CALL vnt_sp2(@dbgv_17); END IF;");
}

std::string TCallbackWriter::nameLiteral(const std::string &s) const
{
    std::string r = "'";
    for (char c : s) {
        if (c == '\'' || (c == '\\' && backslashEscapes))
            r += c;
        r += c;
    }
    return r + "'";
}

void TCallbackWriter::dropRows(int indent)
{
    add(indent, delP);
    add(indent, delV);
}

void TCallbackWriter::leaveIfDebuggerGone(int indent)
{
    add(indent, "IF " + debuggerGone + " THEN");
    for (const char *t : {"vnt_tab1", "vnt_tab2", "vnt_tab5"}) {
        // The repository's own tables.
        add(indent + 2, std::string("DELETE FROM ") + t + " WHERE feld_1=@dbgv_6;");
    }
    add(indent + 2, timeout);
    add(indent + 2, forget);
    add(indent + 2, "LEAVE body1;");
    add(indent, "END IF;");
}

void TCallbackWriter::FileForm(int indent, const std::string &count)
{
    add(indent, "SET " + ownIdent("29") + " = CONCAT(CAST(" + ownIdent("28") + " AS CHAR),'.dbg');");
    add(indent, "SET " + ownIdent("28") + " = " + ownIdent("28") + " + 1;");
    add(indent, "SET @qry = CONCAT('select ''I'' act,1 itab,@dbgv_6 deb_sess,@dbgv_7 cli_sess,''P'' op," + id +
                    " nr,'," + ownIdent("1") + ",' name," + count +
                    " cnt,@dbgv_13 user,@dbgv_12 host from dual into outfile '''," + ownIdent("29") +
                    ",''' fields terminated by '','''); ");
    add(indent, "PREPARE stmt FROM @qry;");
    add(indent, "EXECUTE stmt;");
    add(indent, "DEALLOCATE PREPARE stmt;");
}

void TCallbackWriter::InsertP(int indent, const std::string &count)
{
    add(indent, "INSERT INTO vnt_tab1(");
    add(indent, "feld_1,feld_2,feld_3,feld_4,feld_5,feld_6,feld_7,feld_8");
    add(indent, ") VALUES (");
    add(indent, "@dbgv_6,@dbgv_7,'P'," + id + "," + ownIdent("1") + "," + count + ",@dbgv_13,@dbgv_12);");
}

// The routine's position row: inserted, or written to a file where a
// function cannot commit.
void TCallbackWriter::publish(int indent, const std::string &count)
{
    if (procedureForm)
        InsertP(indent, count);
    else
        FileForm(indent, count);
}

std::string TCallbackWriter::Text()
{
    Head();
    Handlers();
    Entry();
    SwitchAutocommit();
    WaitOrCount();
    RunToBreakpoint();
    Stop();
    Hold();
    TakeValues();
    StepOut();
    Tail();
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i ? kCallbackCRLF : "") + lines[i];
    return text;
}

void TCallbackWriter::Head()
{
    add(0, "CREATE PROCEDURE");
    add(0, "-- Warning! Do not remove or edit this source.");
    std::string head = "dbg_" + id + "(" + ownIdent("1") + " INT," + ownIdent("2") + " SMALLINT";
    for (std::size_t k = 0; k < vars.size(); ++k) {
        std::string type = vars[k]->type;
        if (sameWordNoCase(type, "int"))
            type = "integer";
        head += ",INOUT " + param(k) + " " + type;
    }
    head += "," + ownIdent("3") + " SMALLINT ," + ownIdent("4") + " SMALLINT ," + ownIdent("5") + " VARCHAR(255))";
    add(0, head);
    add(0, "start1:BEGIN");
    // Names and values in the repository's character set, whatever the database's is.
    add(0, "DECLARE " + ownIdent("11") + " VARCHAR(255) CHARACTER SET utf8mb4;");
    add(0, "DECLARE " + ownIdent("14") + " SMALLINT DEFAULT 0;");
    add(0, "DECLARE " + ownIdent("15") + " SMALLINT DEFAULT 0;");
    add(0, "DECLARE " + ownIdent("16") + " VARCHAR(255) DEFAULT NULL;");
    add(0, "DECLARE " + ownIdent("25") + " VARCHAR(1024) CHARACTER SET utf8mb4;");
    add(0, "DECLARE " + ownIdent("26") + " SMALLINT;");
    add(0, "DECLARE " + ownIdent("27") + " SMALLINT;");
    add(0, "DECLARE " + ownIdent("28") + " INT;");
    add(0, "DECLARE " + ownIdent("29") + " VARCHAR(64);");
    add(0, "DECLARE " + ownIdent("30") + " BIT(1) DEFAULT 0;");
    add(0, "DECLARE " + ownIdent("31") + " INT;");
    add(0, "DECLARE " + switchedIdent() + " INT DEFAULT 0;");
    add(0, "DECLARE " + ownIdent("33") + " INT DEFAULT 0;");
    add(0, "DECLARE " + ownIdent("cur") + " CURSOR FOR SELECT feld_2,feld_3 FROM vnt_tab7 WHERE feld_1=" + id + ";");
    add(0, "DECLARE CONTINUE HANDLER FOR SQLSTATE '02000' SET " + ownIdent("30") + " = 1;");
}

void TCallbackWriter::Handlers()
{
    add(0, "DECLARE EXIT HANDLER FOR 1314");
    add(0, "BEGIN");
    add(2, "SET " + ownIdent("14") + " = 1314;");
    add(2, guard);
    restore(2);
    add(0, "END;");
    add(0, "DECLARE EXIT HANDLER FOR SQLEXCEPTION");
    add(0, "BEGIN");
    add(2, "SET " + ownIdent("14") + " = -1;");
    add(2, "SET " + ownIdent("16") + " = 'Error in Debug-SP';");
    add(2, report);
    add(4, reportWhere);
    add(2, "IF " + ownIdent("2") + " = 1 THEN");
    dropRows(4);
    add(4, forget);
    add(2, "END IF;");
    add(2, timeout);
    add(2, guard);
    restore(2);
    add(0, "END;");
}

void TCallbackWriter::Entry()
{
    // A caller inside a transaction is not debugged: the callback would have to
    // commit the caller's work to be seen.
    if (procedureForm) {
        add(0, "IF @@in_transaction = 1 THEN");
        add(2, guard);
        add(2, "LEAVE start1;");
        add(0, "END IF;");
    }
    add(0, "body1:BEGIN");
    if (!procedureForm)
        add(0, "SELECT feld_2 INTO " + ownIdent("28") + " FROM vnt_tab6 WHERE feld_1 = 'next_out' LIMIT 1;");
    add(0, "IF @dbgv_7 IS NULL THEN");
    add(2, "SET @dbgv_7 = CONNECTION_ID();");
    add(0, "END IF;");
}

void TCallbackWriter::SwitchAutocommit()
{
    if (procedureForm) {
        // With no debugger waiting nothing more happens: the caller's work stays
        // its own. A caller under LOCK TABLES that left the repository out is not
        // debugged; the refusal stays here, out of the routine's handlers.
        add(0, "IF @dbgv_6 IS NULL THEN");
        add(2, "SET " + ownIdent("33") + " = 1;");
        add(2, "BEGIN");
        add(4, "DECLARE CONTINUE HANDLER FOR 1100 SET @dbgv_6 = NULL;");
        add(4, probe);
        add(2, "END;");
        add(2, "IF @dbgv_6 IS NULL THEN");
        add(4, "LEAVE body1;");
        add(2, "END IF;");
        add(0, "END IF;");
        // A trigger or function that calls the routine may not commit: the server
        // refuses vnt_sp2 there, and the caller runs on undebugged.
        add(0, "SET @dbgv_17 = @@AUTOCOMMIT;");
        add(0, "BEGIN");
        add(2, "DECLARE CONTINUE HANDLER FOR 1445 SET " + switchedIdent() + " = -1;");
        add(2, "CALL vnt_sp2(1);");
        add(0, "END;");
        add(0, "IF " + switchedIdent() + " = -1 THEN");
        add(2, "SET " + switchedIdent() + " = 0;");
        add(2, "IF " + ownIdent("33") + " = 1 THEN");
        add(4, forget);
        add(2, "END IF;");
        add(2, "LEAVE body1;");
        add(0, "END IF;");
        add(0, "SET " + switchedIdent() + " = 1;");
    }
}

// A debugger found now is waited for until it takes this session; one found
// before is looked at.
void TCallbackWriter::WaitOrCount()
{
    if (procedureForm) {
        add(0, "IF " + ownIdent("33") + " = 1 THEN");
    } else {
        add(0, "IF @dbgv_6 IS NULL THEN");
        add(2, probe);
    }
    add(2, "IF @dbgv_6 IS NOT NULL THEN");
    add(4, "SET @dbgv_19=(SELECT @@SESSION.wait_timeout);");
    add(4, "SET @@SESSION.wait_timeout = 1000;");
    add(4, "SET @dbgv_8 = 0;");
    add(4, "SET @dbgv_9 = 0;");
    add(4, "SET @dbgv_12 = (SELECT SUBSTRING_INDEX(USER(),'@',-1));");
    add(4, "SET @dbgv_13 = (SELECT SUBSTRING_INDEX(USER(),'@',1));");
    add(4, "SET @dbgv_10 = 0;");
    publish(4, "0");
    add(4, "wait1:WHILE 1=1 DO");
    leaveIfDebuggerGone(6);
    add(6, "IF (SELECT feld_6 FROM vnt_tab1 WHERE feld_2=@dbgv_7 AND feld_1=@dbgv_6 AND feld_3='D')>0 THEN");
    add(8, "LEAVE wait1;");
    add(6, "END IF;");
    add(6, "IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=@dbgv_6 AND feld_2 IS NULL AND feld_3 IN('U','I'))=0 THEN ");
    dropRows(8);
    add(8, timeout);
    add(8, forget);
    add(8, "LEAVE body1;");
    add(6, "END IF;");
    // The debugger took another caller (its waiting row is gone and none is here
    // for this session): this one runs on; the values belong to the other.
    add(6, "IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=@dbgv_6 AND feld_4=" + id +
               " AND feld_3='I')=0 AND ");
    add(8, "(SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=@dbgv_6 AND feld_2=@dbgv_7 AND feld_3='D')=0 THEN");
    add(8, delP);
    add(8, timeout);
    add(8, forget);
    add(8, "LEAVE body1;");
    add(6, "END IF;");
    add(6, "SET " + ownIdent("31") + " = SLEEP(0.2);");
    add(4, "END WHILE wait1;");
    add(2, "END IF;");
}

void TCallbackWriter::RunToBreakpoint()
{
    add(0, "ELSE");
    // A routine running to a breakpoint passes no wait loop: every so many statements
    // it looks whether its debugger is still there, and runs on undebugged when not.
    add(2, "SET @dbgv_20 = IFNULL(@dbgv_20,0) + 1;");
    add(2, "IF @dbgv_20 >= " + std::to_string(kDebuggerCheckEvery) + " THEN");
    add(4, "SET @dbgv_20 = 0;");
    leaveIfDebuggerGone(4);
    add(2, "END IF;");
    add(2, "IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=@dbgv_6 AND feld_2=@dbgv_7 AND feld_3='P')=0 THEN");
    publish(4, "@dbgv_9");
    add(2, "END IF;");
    add(0, "END IF;");
}

// At a breakpoint (or a step) the variables' values are published.
void TCallbackWriter::Stop()
{
    add(0, "IF @dbgv_6 IS NOT NULL THEN");
    add(2, "IF (" + ownIdent("1") + " IN(SELECT feld_3 FROM vnt_tab2 WHERE feld_1=@dbgv_6 AND feld_2=" + id + ")) OR ");
    add(4, "(-2 IN(SELECT feld_3 FROM vnt_tab2 WHERE feld_1=@dbgv_6)) OR ");
    add(4, "((SELECT COUNT(*) FROM vnt_tab2 WHERE feld_1=@dbgv_6 AND feld_3=-1 AND (feld_2=" + id +
               " OR @dbgv_10=1))>0) THEN");
    add(4, "IF " + ownIdent("2") + "=1 THEN");
    add(6, "SET @dbgv_10=1;");
    add(4, "ELSE");
    add(6, "SET @dbgv_10=0;");
    add(4, "END IF;");
    add(4, "CALL vnt_sp1(" + id + ",@dbgv_6);");
    if (!vars.empty()) {
        add(4, "SET " + ownIdent("26") + " = 1;");
        add(4, "vars1:WHILE " + ownIdent("26") + " < " + std::to_string(vars.size() + 1) + " DO");
        add(6, "SET " + ownIdent("27") + "=0;");
        for (std::size_t k = 0; k < vars.size(); ++k) {
            const std::string name = param(k);
            add(6, (k == 0 ? "IF " + ownIdent("26") + "=1 THEN"
                           : "ELSEIF " + ownIdent("26") + "=" + std::to_string(k + 1) + " THEN"));
            add(8, "SET " + ownIdent("11") + "=" + nameLiteral(vars[k]->name) + ";");
            switch (valueFormOf(vars[k]->type)) {
            case TValueForm::Text:
                add(8, "SET " + ownIdent("25") + "=LEFT(CONVERT(" + name + " USING utf8mb4),1024);");
                break;
            case TValueForm::Bytes:
                add(8, "SET " + ownIdent("25") + "=CONCAT('0x',HEX(LEFT(" + name + ",511)));");
                break;
            case TValueForm::Bits:
                add(8, "SET " + ownIdent("25") + "=CAST(" + name + "+0 AS CHAR);");
                break;
            }
        }
        add(6, "END IF;");
        add(6, "UPDATE vnt_tab5 SET feld_6=" + ownIdent("25") + ",feld_7=" + ownIdent("27") +
                   " WHERE feld_1=@dbgv_6 AND feld_2=" + id + " AND feld_3=" + ownIdent("11") + " AND feld_5='P';");
        add(6, "SET " + ownIdent("26") + " = " + ownIdent("26") + " + 1;");
        add(4, "END WHILE vars1;");
    }
}

// The routine waits until the debugger steps on, or is interrupted.
void TCallbackWriter::Hold()
{
    add(4, "SET @dbgv_9=@dbgv_9+1;");
    add(4, "SET @dbgv_8=(SELECT feld_6 FROM vnt_tab1 WHERE feld_2=@dbgv_7 AND feld_1=@dbgv_6 AND feld_3='D');");
    add(4, "UPDATE vnt_tab1 SET feld_4=" + id + ",feld_5=" + ownIdent("1") + ",feld_6=@dbgv_9,feld_9=0,feld_10=" +
               ownIdent("3") + ",feld_11=" + ownIdent("4") + ",feld_12=" + ownIdent("5") + " ");
    add(6, "WHERE feld_1=@dbgv_6 AND feld_2=@dbgv_7 AND feld_3='P';");
    add(4, "vars2:WHILE 1=1 DO");
    leaveIfDebuggerGone(6);
    add(6, "IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=@dbgv_6 AND feld_2 IS NULL AND feld_3 IN('U','I'))=0 OR ");
    add(8, "(SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=@dbgv_6 AND feld_2=@dbgv_7 AND feld_3='D')=0 THEN");
    dropRows(8);
    add(8, timeout);
    add(8, forget);
    add(8, "LEAVE body1;");
    add(6, "END IF;");
    add(6, "IF (SELECT feld_6 FROM vnt_tab1 WHERE feld_2=@dbgv_7 AND feld_1=@dbgv_6 AND feld_3='D')=@dbgv_8 THEN");
    add(8, "SET " + ownIdent("31") + " = SLEEP(0.1);");
    add(6, "ELSE");
    add(8, "LEAVE vars2;");
    add(6, "END IF;");
    add(6, "IF (SELECT feld_9 FROM vnt_tab1 WHERE feld_2=@dbgv_7 AND feld_1=@dbgv_6 AND feld_3='D')=2 THEN");
    add(8, "IF " + ownIdent("3") + "=-36 THEN");
    add(10, "LEAVE vars2;");
    add(8, "ELSE");
    add(10, "SET " + ownIdent("14") + " = -36;");
    add(10, "SET " + ownIdent("16") + " = 'Interrupted by Debugger';");
    add(10, report);
    add(12, reportWhere);
    add(10, "IF " + ownIdent("2") + " = 1 THEN");
    dropRows(12);
    add(12, forget);
    add(10, "END IF;");
    add(10, timeout);
    add(10, "LEAVE body1;");
    add(8, "END IF;");
    add(6, "END IF;");
    add(4, "END WHILE vars2;");
}

// The values the user changed go back into the routine's variables.
void TCallbackWriter::TakeValues()
{
    if (!vars.empty()) {
        add(4, "SET " + ownIdent("30") + " = 0;");
        add(4, "OPEN " + ownIdent("cur") + ";");
        add(4, "varloop: LOOP");
        add(6, "FETCH " + ownIdent("cur") + " INTO " + ownIdent("11") + "," + ownIdent("25") + ";");
        add(6, "IF " + ownIdent("30") + " THEN");
        add(8, "LEAVE varloop;");
        add(6, "END IF;");
        for (std::size_t k = 0; k < vars.size(); ++k) {
            const std::string name = param(k);
            add(6, std::string(k == 0 ? "IF " : "ELSEIF ") + ownIdent("11") + " = " + nameLiteral(vars[k]->name) +
                       " THEN");
            add(8, "SET " + name + " = " + TVNTMySqlDebugProc::AssignedValue(vars[k]->type, ownIdent("25")) + ";");
        }
        add(6, "END IF;");
        add(4, "END LOOP varloop;");
        add(4, "CLOSE " + ownIdent("cur") + ";");
    }
}

void TCallbackWriter::StepOut()
{
    add(2, "END IF;");
    add(2, "IF " + ownIdent("2") + "=1 AND (");
    add(4, "SELECT feld_4 FROM vnt_tab1 WHERE feld_1=@dbgv_6 AND feld_2 IS NULL AND feld_3='U')=" + id + " THEN");
    add(4, "UPDATE vnt_tab1 SET feld_4=" + id + ",feld_5=" + ownIdent("1") + ",feld_6=0,feld_9=1,feld_10=" +
               ownIdent("3") + ",feld_11=" + ownIdent("4") + ",feld_12=" + ownIdent("5"));
    add(6, "WHERE feld_1=@dbgv_6 AND feld_2=@dbgv_7 AND feld_3='P';");
    add(4, "wait2:WHILE 1=1 DO");
    leaveIfDebuggerGone(6);
    add(6, "IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=@dbgv_6 AND feld_2 IS NULL AND feld_3='U')=0 THEN");
    add(8, "LEAVE wait2;");
    add(6, "END IF;");
    add(6, "IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_1=@dbgv_6 AND feld_2=@dbgv_7 AND feld_3='D')=0 THEN");
    add(8, "LEAVE wait2;");
    add(6, "END IF;");
    add(6, "SET " + ownIdent("31") + " = SLEEP(0.2);");
    add(4, "END WHILE wait2;");
    dropRows(4);
    add(4, timeout);
    add(4, forget);
    add(2, "END IF;");
    add(0, "END IF;");
}

void TCallbackWriter::Tail()
{
    add(0, "END body1;");
    add(0, guard);
    restore(0);
    add(0, "END start1");
}

} // namespace

std::string TVNTMySqlDebugProc::CallbackText(const std::string &id, bool procedureForm) const
{
    return TCallbackWriter(id, procedureForm, m_localPrefix, GuardVar(), Published(), m_callbackEscapes).Text();
}

int TVNTMySqlDebugProc::InternalDebugSP(const std::string &routineId, const std::string &, const std::string &,
                                        std::string &text)
{
    text.clear();
    try {
        // Functions cannot commit; every other kind runs in a session of its own
        // and writes its rows straight into the repository.
        text = CallbackText(routineId, m_kind != kFunction);
    } catch (...) {
        text.clear();
    }
    return 0;
}

int TVNTMySqlDebugProc::InternalDebugObj(const std::string &routineId, int, int, std::string &text)
{
    text.clear();
    const std::string &id = routineId;
    const char *const lines[] = {
        "CREATE EVENT",
        "-- Warning! Do not remove or edit this source.",
        nullptr, // name
        "ON SCHEDULE EVERY 5 SECOND",
        "ON COMPLETION PRESERVE",
        "DISABLE",
        "DO",
        "  BEGIN",
        "    DECLARE no INTEGER;",
        "    DECLARE aname VARCHAR(64);",
        "    DECLARE v INT;",
        "    DECLARE EXIT HANDLER FOR SQLEXCEPTION BEGIN END;",
    };
    for (const char *l : lines)
        text += (l ? std::string(l) : "evt_dbg_" + id) + kCallbackCRLF;
    text += "    IF (SELECT COUNT(*) FROM vnt_tab1 WHERE feld_4 = " + id + ")>0 THEN" + kCallbackCRLF;
    text += std::string("      SELECT feld_2 INTO v FROM vnt_tab6 WHERE feld_1='next_out' LIMIT 1;") + kCallbackCRLF;
    text += std::string("      SET aname = CONCAT(CAST(v AS CHAR),'.dbg');") + kCallbackCRLF;
    // The file's first two fields (action and table number) are not stored.
    text += std::string("      SET @qry = CONCAT('LOAD DATA INFILE ''',aname,''' INTO TABLE vnt_tab8 FIELDS "
                        "TERMINATED BY '','' (@op,@itab,feld_1,feld_2,feld_3,feld_4,feld_5,feld_6,feld_7,feld_8)');") +
            kCallbackCRLF;
    // Fixed lines.
    text += std::string("      PREPARE stmt FROM @qry;") + kCallbackCRLF + "      EXECUTE stmt;" + kCallbackCRLF +
            "      DEALLOCATE PREPARE stmt;" + kCallbackCRLF;
    text += std::string("      INSERT INTO vnt_tab1 SELECT feld_1,feld_2,feld_3,feld_4,feld_5,feld_6,feld_7,feld_8,"
                        "feld_9,feld_10,feld_11,feld_12 FROM vnt_tab8;") +
            kCallbackCRLF;
    text += std::string("      UPDATE vnt_tab6 SET feld_2 = v + 1 WHERE feld_1 = 'next_out';") + kCallbackCRLF;
    text += std::string("      TRUNCATE TABLE vnt_tab8;") + kCallbackCRLF + "    END IF;" + kCallbackCRLF + "  END;";
    return 0;
}

int TVNTMySqlDebugProc::InternalDebugTRIG(const std::string &routineId, const std::string &name,
                                          const std::string &owner, std::string &text)
{
    // A trigger runs inside its statement's transaction, like a function.
    return InternalDebugSP(routineId, name, owner, text);
}

} // namespace vnt
