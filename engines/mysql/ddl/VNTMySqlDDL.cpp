// DDL texts of existing MySQL objects in the server's dump-file form, and the
// engine's drop, empty and create-database operations. The server's own SHOW
// CREATE text is the source of every object text.
#include "core/VNTTools.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"
#include "engines/mysql/ddl/VNTMySqlOwnMode.h"

#include <cctype>
#include <cstring>

namespace vnt {

namespace {

const char *const kNoSession = "You are not connected to server !";
const char *const kDdlCRLF = "\r\n";

using mycat::Cell;
using mycat::Lower;

// "user@host" as the catalogue stores a definer -> `user`@`host`.
std::string quoteDefiner(const std::string &definer)
{
    // Returned unchanged when empty, or when the leading backquote shows that the account is
    // already quoted; quoting it again would double its backquotes.
    if (definer.empty() || definer.front() == '`')
        return definer;
    // The last @ separates user from host, because a user name may hold an @ itself: a@b@localhost
    // becomes `a@b`@`localhost`.
    const size_t at = definer.rfind('@');
    // An account without a host part is quoted as one name.
    if (at == std::string::npos)
        return TVNTMySqlEngine::QuoteIdent(definer);
    return TVNTMySqlEngine::QuoteIdent(definer.substr(0, at)) + "@" +
           TVNTMySqlEngine::QuoteIdent(definer.substr(at + 1));
}

// The part of a SHOW CREATE text behind "CREATE" and its DEFINER clause, however
// the object's SQL mode quotes the names there (`u`@`h`, "u"@"h", 'u'@'h');
// empty when the text does not begin so.
std::string afterDefiner(const std::string &text)
{
    // The read position, shared by the three lambdas below: each moves it past what it has
    // accepted, so the calls must follow the order of the clauses in the text.
    size_t p = 0;
    auto blanks = [&] {
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p])))
            ++p;
    };
    // Matches a whole word without regard to case and steps past it. On a mismatch p stays where
    // it was, which lets the optional DEFINER be tried without losing the place. The character
    // behind the word is checked too, so DEFINER does not match the start of DEFINER_X.
    auto word = [&](const char *w) {
        const size_t n = std::strlen(w);
        if (text.size() < p + n || !SameTextAscii(text.substr(p, n), w) ||
            (p + n < text.size() && (std::isalnum(static_cast<unsigned char>(text[p + n])) || text[p + n] == '_')))
            return false;
        p += n;
        return true;
    };
    // One part of the account: quoted (the quote doubled inside) or plain.
    auto part = [&] {
        if (p < text.size() && (text[p] == '`' || text[p] == '"' || text[p] == '\'')) {
            const char q = text[p++];
            for (; p < text.size(); ++p)
                if (text[p] == q) {
                    // A doubled quote is a literal quote inside the name: in `a``b` the scan steps
                    // over the middle pair and ends at the last backquote.
                    if (p + 1 < text.size() && text[p + 1] == q) {
                        ++p;
                        continue;
                    }
                    ++p;
                    return true;
                }
            // The quote was not closed; the caller gives up and returns an empty string.
            return false;
        }
        // A plain part runs up to a blank or @ and must hold at least one character.
        const size_t b = p;
        while (p < text.size() && !std::isspace(static_cast<unsigned char>(text[p])) && text[p] != '@')
            ++p;
        return p > b;
    };
    blanks();
    if (!word("CREATE"))
        return std::string();
    blanks();
    // The clause is optional. CREATE DEFINER=`u`@`h` FUNCTION `f`() ... gives FUNCTION `f`() ...,
    // and a text without the clause gives what follows CREATE and its blanks.
    if (word("DEFINER")) {
        blanks();
        if (p >= text.size() || text[p] != '=')
            return std::string();
        ++p;
        blanks();
        if (!part())
            return std::string();
        // The host may be absent, as in an account written as a single name; once an @ is there, a
        // host has to follow.
        if (p < text.size() && text[p] == '@') {
            ++p;
            if (!part())
                return std::string();
        }
        blanks();
    }
    return text.substr(p);
}

// A text that holds "*/" cannot stand inside a version comment.
bool fitsComment(const std::string &text) { return text.find("*/") == std::string::npos; }

} // namespace

int TVNTMySql::NoSession()
{
    // Appended, so messages already collected in Info stay in front of this one.
    Info() += std::string(kNoSession) + "\n";
    return CheckError(kMyNotConnected);
}

int TVNTMySql::RefuseOverOpenWork()
{
    // kMyOk means that the caller may go on. Otherwise the reason goes both to Info and into the
    // error, and callers stop on the non-zero result.
    if (!UserWorkOpen())
        return kMyOk;
    const std::string text = OpenWorkText();
    Info() += text + "\n";
    return KeepOperationError(CheckErrorText(kMyUserWorkOpen, &text));
}

int TVNTMySql::TooOld()
{
    // The error is raised first, because the text added to Info on the next line is read back from
    // it.
    const int rc = CheckError(-29);
    Info() += LastErrorText() + "\n";
    return rc;
}

// ---------------------------------------------------------------------------
// Readers

int TVNTMySql::EventOfEntry(const std::string &entry, std::string &definer, std::string &event)
{
    definer.clear();
    event = entry;
    // Without a colon the entry is a plain event name: no query is run and definer stays empty.
    if (entry.find(':') == std::string::npos)
        return kMyOk;
    TData rows;
    // The entry is not split at a colon, since account and event names may hold colons themselves.
    // It is compared with the definer and name of the events in the current database instead.
    const int rc = SendCmdResult("select DEFINER, EVENT_NAME from information_schema.EVENTS where EVENT_SCHEMA = " +
                                     QuoteLiteral(CurrentDatabase()),
                                 rows, Info(), true);
    if (rc != 0)
        return rc;
    // Event names compare without regard to case; the exact spelling wins.
    int found = -1;
    bool exact = false;
    // Row 0 holds the field names, so data begins at row 1 and a found value above 0 marks a
    // match.
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::string d = Cell(rows, r, "DEFINER"), n = Cell(rows, r, "EVENT_NAME");
        // The length is tested first, which also keeps entry[d.size()] in range. For
        // root@localhost:nightly the lengths are 14 + 1 + 7 = 22, and the colon is expected at
        // index 14. The definer has to match in its exact case.
        if (entry.size() != d.size() + 1 + n.size() || entry.compare(0, d.size(), d) != 0 || entry[d.size()] != ':')
            continue;
        const std::string tail = entry.substr(d.size() + 1);
        // Once an exact spelling is found, later rows cannot replace it; a match that differs in
        // case holds only until then.
        if (tail == n && !exact) {
            found = int(r);
            exact = true;
        } else if (!exact && Lower(tail) == Lower(n)) {
            found = int(r);
        }
    }
    // With no match, event keeps the whole entry and definer stays empty, so a plain event name
    // that contains a colon still reaches the server unchanged.
    if (found > 0) {
        definer = Cell(rows, size_t(found), "DEFINER");
        event = Cell(rows, size_t(found), "EVENT_NAME");
    }
    return kMyOk;
}

int TVNTMySql::ReadEvent(const std::string &name, std::string &text, std::string &definer, std::string *sqlMode)
{
    // The outputs are emptied before the first possible return, so a failed read does not leave
    // the texts of an earlier object in them.
    text.clear();
    definer.clear();
    if (sqlMode)
        sqlMode->clear();
    if (!Session())
        return NoSession();
    std::string event;
    // Fills definer only for an entry of the form definer:event; for a plain name it remains
    // empty.
    if (const int found = EventOfEntry(name, definer, event); found != 0)
        return found;
    TData rows;
    const int rc = SendCmdResult("SHOW CREATE EVENT " + QuoteIdent(event), rows, Info(), true);
    if (rc == 0 && rows.size() > 1) {
        text = Cell(rows, 1, "Create Event");
        // Only a caller that asks for the SQL mode gets the text passed through CommentInOwnMode;
        // others receive the server's text as it came. The mode has to be stored first, as the
        // rewriting depends on it.
        if (sqlMode) {
            *sqlMode = Cell(rows, 1, "sql_mode");
            text = myownmode::CommentInOwnMode(text, *sqlMode);
        }
    }
    return rc;
}

int TVNTMySql::ReadRoutine(bool function, const std::string &name, std::string &text, bool grants,
                           std::string &definer)
{
    text.clear();
    if (!Session())
        return NoSession();
    if (ServerVersion() < mycat::kVersionRoutines)
        return TooOld();
    // What the routine's own definer may read (the server's routine table may be
    // closed to an account that may create and alter routines).
    TData rows;
    // Both sides are lowered, so the routine is found whatever the case of the given name. The row
    // also supplies the stored spelling, the definer and the SQL mode used below.
    int rc = SendCmdResult("SELECT ROUTINE_NAME name,DEFINER definer,SQL_MODE sql_mode FROM "
                           "information_schema.ROUTINES WHERE ROUTINE_SCHEMA=" +
                               QuoteLiteral(CurrentDatabase()) + " AND ROUTINE_TYPE=" +
                               // One of two fixed words.
                               (function ? "'FUNCTION'" : "'PROCEDURE'") + " AND LOWER(ROUTINE_NAME)=" +
                               QuoteLiteral(Lower(name)),
                           rows, Info(), true);
    // A routine that is not listed is no error: the result is 0 and text stays empty, so callers
    // have to test the text as well.
    if (rc != 0 || rows.size() < 2)
        return rc;
    const std::string realName = Cell(rows, 1, "name");
    TData create;
    rc = SendCmdResult(std::string(function ? "SHOW CREATE FUNCTION " : "SHOW CREATE PROCEDURE ") +
                           QuoteIdent(realName),
                       create, Info(), true);
    // The statement is the third column of SHOW CREATE FUNCTION or PROCEDURE, behind the name and
    // the SQL mode; a shorter row yields no text.
    if (rc != 0 || create.size() < 2 || create[1].size() < 3)
        return rc;
    // The server's text with its DEFINER clause; the dump form puts each clause
    // in its own version comment.
    const std::string sqlMode = Cell(rows, 1, "sql_mode");
    const std::string serverText = myownmode::CommentInOwnMode(create[1][2], sqlMode);
    // Empty when the text does not start with a readable CREATE and DEFINER clause, which leads to
    // the plain form further down.
    const std::string statement = afterDefiner(serverText);
    definer = Cell(rows, 1, "definer");
    // The session's mode is saved in @OLD_SQL_MODE and put back at the end of the script. The
    // delimiter becomes ;; because the routine's body may contain semicolons that would otherwise
    // end the statement early.
    text = "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n";
    text += "DELIMITER ;;\r\n";
    text += "/*!50003 SET SESSION SQL_MODE=\"" + sqlMode + "\"*/;;\r\n";
    // The text after the DEFINER clause as the server wrote it, in the names'
    // quotes of the routine's own SQL mode, which the line above sets.
    if (!statement.empty() && fitsComment(statement)) {
        text += "/*!50003 CREATE*/ ";
        if (!definer.empty())
            text += "/*!50020 DEFINER=" + quoteDefiner(definer) + "*/ ";
        text += "/*!50003 " + statement + " */;;\r\n";
    } else {
        text += serverText + " ;;\r\n";
    }
    text += "/*!50003 SET SESSION SQL_MODE=@OLD_SQL_MODE*/;;\r\n";
    text += "DELIMITER ;";
    if (grants) {
        TStringList lines;
        // This result replaces rc, so a failure to read the grants is returned although text
        // already holds the complete routine.
        rc = function ? ReadDBFunctionGrants(name, lines) : ReadDBProcedureGrants(name, lines);
        if (rc == 0 && lines.Count() > 0) {
            text += "\n";
            for (int i = 0; i < lines.Count(); ++i)
                text += lines[i] + "\n";
        }
    }
    return rc;
}

int TVNTMySql::ReadTable(const std::string &name, std::string &text, bool grants)
{
    text.clear();
    if (!Session())
        return NoSession();
    TData rows;
    int rc = SendCmdResult("SHOW CREATE TABLE " + QuoteIdent(name), rows, Info(), true);
    // With rc 0 but no usable row the caller gets success and an empty text. The statement is the
    // second column, behind the table's name.
    if (rc != 0 || rows.size() < 2 || rows[1].size() < 2)
        return rc;
    text = rows[1][1];
    // SHOW CREATE TABLE ends without a semicolon; the grant statements that may follow need one in
    // front of them.
    if (text.empty() || text.back() != ';')
        text += ";";
    if (grants) {
        text += "\n";
        TStringList lines;
        // If this fails, its code is returned while the table's statement remains in text.
        rc = ReadTableGrants(name, lines);
        if (rc == 0)
            for (int i = 0; i < lines.Count(); ++i)
                text += lines[i] + "\n";
    }
    return rc;
}

int TVNTMySql::ReadTrigger(const std::string &name, std::string &text, std::string &definer)
{
    text.clear();
    definer.clear();
    if (!Session())
        return NoSession();
    if (ServerVersion() < 500100000)
        return TooOld();
    // The trigger's table, from the triggers of the current database.
    TData rows;
    // The caller gives just the trigger's name, but the detailed read below needs the table too,
    // so it is looked up first.
    int rc = mycat::ShowTriggers(*this, "", rows, Info());
    if (rc != 0)
        return rc;
    std::string table;
    for (size_t r = 1; r < rows.size(); ++r)
        if (Lower(Cell(rows, r, "Trigger")) == Lower(name)) {
            table = Cell(rows, r, "Table");
            break;
        }
    // An unknown trigger gives success with an empty text, as an unknown routine does.
    if (table.empty())
        return kMyOk;
    rc = mycat::ShowTrigger(*this, table, name, rows, Info());
    if (rc != 0 || rows.size() < 2)
        return rc;
    // The statement cannot be built without these five fields. They are checked before anything is
    // written, so text stays empty if one is absent.
    for (const char *c : {"Trigger", "Table", "Event", "Statement", "Timing"})
        if (TVNTMySqlEngine::FindField(c, rows[0]) < 0)
            return kMyOk;
    const std::string trigger = Cell(rows, 1, "Trigger");
    text = "/*!50003 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;\r\n";
    text += "DELIMITER ;;\r\n";
    // SQL mode and definer are optional fields. Without the mode, the trigger is created under the
    // NO_AUTO_VALUE_ON_ZERO set at the top of the script.
    if (TVNTMySqlEngine::FindField("sql_mode", rows[0]) >= 0)
        text += "/*!50003 SET SESSION SQL_MODE=\"" + Cell(rows, 1, "sql_mode") + "\" */;;\r\n";
    if (TVNTMySqlEngine::FindField("Definer", rows[0]) >= 0)
        definer = Cell(rows, 1, "Definer");
    // Unqualified, so that the text creates the trigger in whatever database is current.
    std::string body = "TRIGGER " + QuoteIdent(trigger) + " " + Cell(rows, 1, "Timing") + " " +
                       Cell(rows, 1, "Event") + " ON " + QuoteIdent(Cell(rows, 1, "Table")) + " FOR EACH ROW";
    const std::string statement = Cell(rows, 1, "Statement");
    if (!statement.empty()) {
        // Keeps the body apart from FOR EACH ROW: SET NEW.a = 1 gets a blank in front, while a
        // body that starts with a blank or line break is left as it is.
        if (statement.find_first_of(" \t\r\n") != 0)
            body += " ";
        body += statement;
    }
    if (fitsComment(body)) {
        text += "/*!50003 CREATE */ ";
        if (!definer.empty())
            text += "/*!50017 DEFINER=" + quoteDefiner(definer) + " */ ";
        text += "/*!50003 " + body + " */;;\r\n";
    } else {
        // The definer quoted; the body is the server's own text of the routine.
        text += "CREATE " + (definer.empty() ? std::string() : "DEFINER=" + quoteDefiner(definer) + " ") + body +
                " ;;\r\n";
    }
    text += "DELIMITER ;\r\n";
    // Restores the mode saved in the first line, after the delimiter is back to a single
    // semicolon.
    text += "/*!50003 SET SESSION SQL_MODE=@OLD_SQL_MODE*/;\r\n";
    return kMyOk;
}

int TVNTMySql::ReadView(const std::string &name, std::string &text, bool grants, std::string &definer)
{
    if (!Session())
        return NoSession();
    if (ServerVersion() < mycat::kVersionRoutines)
        return TooOld();
    text.clear();
    definer.clear();
    std::string own;
    TData create;
    int rc = SendCmdResult("SHOW CREATE VIEW " + QuoteIdent(name), create, own, true);
    if (rc != 0)
        return rc;
    // The second column holds the statement; a result without it counts as an empty text.
    const std::string serverText = create.size() > 1 && create[1].size() > 1 ? create[1][1] : std::string();
    TData rows;
    // SHOW CREATE VIEW gives one finished statement. This row supplies definer, security and
    // algorithm separately, so that they can be placed in version comments of their own.
    rc = SendCmdResult("SELECT CHECK_OPTION,DEFINER,SECURITY_TYPE,VIEW_DEFINITION,IS_UPDATABLE,ALGORITHM FROM "
                       "information_schema.views WHERE LOWER(table_name)=" +
                           QuoteLiteral(Lower(name)) + " AND table_schema=" + QuoteLiteral(CurrentDatabase()),
                       rows, own, true);
    // The definition as SHOW CREATE VIEW writes it: names of the view's own
    // database unqualified, WITH ... CHECK OPTION only when the view has one.
    const std::string quoted = QuoteIdent(create.size() > 1 && !create[1].empty() ? create[1][0] : name);
    // The name quoted above.
    const std::string head = "VIEW " + quoted + " AS ";
    // Cuts off everything up to the view's name: CREATE ... VIEW `v` AS select 1 AS `1` leaves
    // select 1 AS `1`. The search uses the name as the server returned it, since the caller's
    // spelling may differ in case.
    const size_t as = serverText.find(head);
    const std::string definition = as == std::string::npos ? serverText : serverText.substr(as + head.size());
    if (rc == 0 && rows.size() > 1)
        definer = Cell(rows, 1, "definer");
    if (!fitsComment(serverText)) {
        text = serverText + ";\r\n";
    } else if (rc != 0 || rows.size() < 2) {
        // Without the catalogue row the server's statement goes as a whole into one version
        // comment, its clauses not separated.
        text = "/*!50001 " + serverText + " */;\r\n";
    } else {
        definer = Cell(rows, 1, "definer");
        const std::string security = Cell(rows, 1, "security_type");
        // The algorithm is part of the view: TEMPTABLE cannot be taken for MERGE.
        const std::string algorithm = Cell(rows, 1, "algorithm");
        // The algorithm only as a word of capitals; the names quoted, the definition the server's.
        text = "/*!50001 CREATE " +
               (algorithm.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos && !algorithm.empty()
                    ? "ALGORITHM=" + algorithm + " "
                    : std::string()) +
               "\r\n";
        if (!definer.empty())
            text += "*/ /*!50102 DEFINER = " + quoteDefiner(definer) + " */\r\n/*!50001 ";
        if (!security.empty())
            text += "*/ /*!50102 SQL SECURITY " + security + " */\r\n/*!50001 ";
        // The name quoted above; the definition is the server's own text.
        text += "VIEW " + quoted + " AS \r\n" + definition + " */;";
    }
    if (grants) {
        text += "\n";
        TStringList lines;
        // MySQL keeps privileges on views together with those on tables, hence the table reader.
        // Its result becomes the method's result.
        const int g = ReadTableGrants(name, lines);
        if (g == 0)
            for (int i = 0; i < lines.Count(); ++i)
                text += lines[i] + "\n";
        rc = g;
    }
    return rc;
}


// ---------------------------------------------------------------------------
// Contract operations

int TVNTMySql::ReadDBEvent(int, std::uint8_t, std::string &, std::string &, std::string &) { return kMyNotSupported; }
int TVNTMySql::ReadDBEvent(const std::string &name, std::uint8_t, std::string &ddl, std::string &owner)
{
    // The lock is held for the whole read. ReadEvent and the other internal readers do not take it
    // themselves and only append to Info, so locking and clearing belong in these entry points.
    WriteGuard g(Lock());
    Info().clear();
    return ReadEvent(name, ddl, owner);
}

int TVNTMySql::ReadDBFunction(int, std::uint8_t, std::string &, std::string &, std::string &)
{
    return kMyNotSupported;
}
int TVNTMySql::ReadDBFunction(const std::string &name, std::uint8_t options, std::string &ddl, std::string &owner)
{
    WriteGuard g(Lock());
    Info().clear();
    // Bit 0 of options asks for the grants: 1 and 3 include them, 0 and 2 do not. The other bits
    // are not looked at.
    return ReadRoutine(true, name, ddl, options & 1, owner);
}

int TVNTMySql::ReadDBProcedure(int, std::uint8_t, std::string &, std::string &, std::string &)
{
    return kMyNotSupported;
}
int TVNTMySql::ReadDBProcedure(const std::string &name, std::uint8_t options, std::string &ddl, std::string &owner)
{
    WriteGuard g(Lock());
    Info().clear();
    return ReadRoutine(false, name, ddl, options & 1, owner);
}

int TVNTMySql::ReadDBSequence(int, std::uint8_t, std::string &, std::string &, std::string &)
{
    return kMyNotSupported;
}
int TVNTMySql::ReadDBSequence(const std::string &, std::uint8_t, std::string &, std::string &)
{
    return kMyNotSupported;
}
int TVNTMySql::ReadDBSynonym(int, std::uint8_t, std::string &, std::string &, std::string &)
{
    return kMyNotSupported;
}
int TVNTMySql::ReadDBSynonym(const std::string &, std::uint8_t, std::string &, std::string &)
{
    return kMyNotSupported;
}

int TVNTMySql::ReadDBTable(int, std::uint8_t, int, int, std::string &, std::string &, std::string &, std::string &)
{
    return kMyNotSupported;
}
int TVNTMySql::ReadDBTable(const std::string &name, std::uint8_t options, int, int, std::string &tableDdl,
                           std::string &indexDdl, std::string &)
{
    WriteGuard g(Lock());
    Info().clear();
    // Stays empty because SHOW CREATE TABLE already lists the indexes inside the table's
    // statement.
    indexDdl.clear();
    return ReadTable(name, tableDdl, options & 1);
}

int TVNTMySql::ReadDBTrigger(int, std::uint8_t, std::string &, std::string &, std::string &)
{
    return kMyNotSupported;
}
int TVNTMySql::ReadDBTrigger(const std::string &name, std::uint8_t, std::string &ddl, std::string &owner)
{
    WriteGuard g(Lock());
    Info().clear();
    return ReadTrigger(name, ddl, owner);
}

int TVNTMySql::ReadDBView(int, std::uint8_t, std::string &, std::string &, std::string &) { return kMyNotSupported; }
int TVNTMySql::ReadDBView(const std::string &name, std::uint8_t options, std::string &ddl, std::string &owner)
{
    WriteGuard g(Lock());
    Info().clear();
    return ReadView(name, ddl, options & 1, owner);
}

// ---------------------------------------------------------------------------
// Drop, empty, create database

int TVNTMySql::RunLogged(const std::string &sql)
{
    // Added before execution, so a failing statement can be read in Info together with the
    // server's message.
    Info() += sql + "\n";
    return ExecuteDirect(sql, Info());
}

int TVNTMySql::DatabaseListed(const std::string &name, bool &listed)
{
    listed = false;
    TStringList list;
    // Messages of the listing are kept apart and reach Info only if it fails, so a successful
    // check adds nothing to the operation's output.
    std::string info;
    const int rc = mycat::ListDBs(*this, "", info, list);
    if (rc != 0) {
        Info() += info;
        return rc;
    }
    // The list names databases together with their host, so the name is qualified the same way
    // before comparing. Case is ignored on both sides.
    const std::string entry = Lower(mycat::Qualified(Host(), name));
    for (int i = 0; i < list.Count() && !listed; ++i)
        listed = Lower(list[i]) == entry;
    return kMyOk;
}

int TVNTMySql::InternalDrop(const std::string &kind, const std::string &name)
{
    Info().clear();
    // Nothing is dropped on the server for these two kinds; they succeed even without a session.
    if (kind == kind::DBEngine || kind == kind::DBPlugIn)
        return kMyOk;
    // The kind is checked before the session, so an unsupported kind gets the same answer whether
    // connected or not, and the branches below deal with known kinds only.
    const bool known = kind == kind::DBSchema || kind == kind::Tabelle || kind == kind::View ||
                       kind == kind::FuncProc || kind == kind::ProcProc || kind == kind::Trigger ||
                       kind == kind::DBEvent;
    if (!known)
        return kMyNotSupported;
    if (!Session())
        return NoSession();
    // A DROP ends a transaction by itself.
    if (const int rc = RefuseOverOpenWork(); rc != 0)
        return rc;
    if (kind == kind::DBSchema) {
        // A database that is not listed is reported in Info and counts as success, while a failure
        // to read the list stops the drop.
        bool listed = false;
        const int rc = DatabaseListed(name, listed);
        if (rc != 0)
            return rc;
        if (!listed) {
            Info() += "Database not exists: " + name + "\n";
            DoLog("DROP DB: not exists");
            return kMyOk;
        }
        DoLog("DROP DB:" + name);
        return RunLogged("DROP DATABASE " + QuoteIdent(name));
    }
    // Handled before the version check, which applies to the kinds that follow.
    if (kind == kind::Tabelle)
        return RunLogged("drop table if exists " + QuoteIdent(name));
    if (ServerVersion() < mycat::kVersionRoutines)
        return TooOld();
    if (kind == kind::View)
        return RunLogged("drop view if exists " + QuoteIdent(name));
    if (kind == kind::FuncProc)
        return RunLogged("drop function if exists " + QuoteIdent(name));
    if (kind == kind::ProcProc)
        return RunLogged("drop procedure if exists " + QuoteIdent(name));
    // Sent without IF EXISTS, unlike the four statements above, so a missing trigger comes back as
    // a server error.
    if (kind == kind::Trigger)
        return RunLogged("drop trigger " + QuoteIdent(name));
    // Events: "definer:event" as the event list names them, or the plain name.
    if (ServerVersion() < mycat::kVersionEvents)
        return TooOld();
    std::string definer, event;
    // DROP EVENT takes the event's name alone, so the entry is resolved first:
    // root@localhost:nightly becomes nightly. The definer is not needed here.
    if (const int rc = EventOfEntry(name, definer, event); rc != 0)
        return rc;
    return RunLogged("drop event " + QuoteIdent(event));
}

int TVNTMySql::InternalEmptyTable(const std::string &table)
{
    Info().clear();
    if (!Session())
        return NoSession();
    // TRUNCATE ends a transaction by itself.
    if (const int rc = RefuseOverOpenWork(); rc != 0)
        return rc;
    // Unlike DELETE, TRUNCATE restarts AUTO_INCREMENT, fires no delete triggers and cannot be
    // rolled back.
    return RunLogged("truncate table " + QuoteIdent(table));
}

int TVNTMySql::CreateDB(const std::string &name, const std::string &charset, const std::string &collation)
{
    if (!Session()) {
        DoLog(std::string("CONNECT:") + kNoSession);
        return NoSession();
    }
    // An empty name is accepted as nothing to do; no statement is sent.
    if (name.empty())
        return kMyOk;
    bool listed = false;
    int rc = DatabaseListed(name, listed);
    if (rc != 0)
        return rc;
    // An existing database counts as success and is left as it is: the requested character set and
    // collation are not applied to it.
    if (listed) {
        Info() += "Database already exists!\n";
        DoLog("CREATE DB: Already exists");
        return kMyOk;
    }
    // Character set and collation names are identifiers of the server: quoted too.
    std::string sql = "CREATE DATABASE " + QuoteIdent(name) + " /*!40100";
    if (!charset.empty())
        sql += " CHARACTER SET " + QuoteIdent(charset);
    if (!collation.empty())
        sql += " COLLATE " + QuoteIdent(collation);
    sql += " */";
    rc = ExecuteDirect(sql, Info());
    if (rc == 0) {
        Info() += "Database created: " + name + "\n";
        DoLog("CREATE DB");
    } else {
        // The error text is added here because the statement was run directly; the result code is
        // returned unchanged.
        Info() += LastErrorText() + "\n";
        DoLog("CREATE DB:" + LastErrorText());
    }
    return rc;
}

int TVNTMySql::InternalCreateDatabase(const TStringList &params)
{
    // Cleared here because CreateDB only appends to Info.
    Info().clear();
    return CreateDB(params.Values("MYSQL_DBNAME"), params.Values("MYSQL_CHARSET"), params.Values("MYSQL_COLLATION"));
}

} // namespace vnt
