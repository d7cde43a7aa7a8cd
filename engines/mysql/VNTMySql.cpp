/*
 * Puts the engine-neutral connection interface on top of a MySQL session. Calls from the host
 * arrive at the Internal... methods, which build SQL text or adapt arguments and then pass them to
 * the session functions; many clear Info() first, so that its messages belong to the current call.
 * Connecting does more than open the session: it recovers restores that were cut short and names
 * what restores and loads left behind. Settings are read from the definition by key through
 * DefValue. The rest answers questions about types, names, the server and the origin of result
 * columns.
 */
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlLoadMarker.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTLog.h"
#include "core/VNTObjFactory.h"
#include "core/VNTRedact.h"
#include "core/VNTSafeName.h"
#include "core/VNTScramble.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDebugProc.h"
#include "core/interfaces/IVNTDetailData.h"
#include "core/interfaces/IVNTLanguage.h"
#include "core/interfaces/IVNTLog.h"
#include "engines/mysql/dialogs/VNTMySqlCreateDB.h"
#include "engines/mysql/parser/VNTMySqlParser.h"
#include "engines/mysql/VNTMySqlTexts.h"
#include "engines/mysql/connection/VNTMySqlSession.h"
#include "engines/mysql/connection/VNTMySqlTypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cctype>
#include <set>

namespace vnt {

// ---------------------------------------------------------------------------
// Class side

TVNTConnection *TVNTMySqlClass::Create(IVNTDefinition *def, TVNTConnectionHost *manager) const
{
    return TVNTObject::Create<TVNTMySql>(def, manager);
}

void TVNTMySqlClass::ConnectParams(TStringList &params) const
{
    // The entries are keys with an empty value. The methods below read several of them back by the
    // same spelling through DefValue, so a key renamed here has to be renamed there as well.
    params.Clear();
    for (const char *k : {"HOSTNAME=", "PORT=", "LOGIN=", "PASSWORD=", "STOREPW=", "COMPRESS=", "NAMED_PIPE=",
                          "PIPE_NAME=", "TIMEOUT=", "CONNECT_RETRY=", "LIBRARY_PATH="})
        params.Add(k);
}

const TVNTMySqlClass &TVNTMySqlClass::Instance()
{
    // The static local is built once, on first use, and stays in place until the program or module
    // ends. Connections keep its address from their constructor on, so it must not become a
    // temporary.
    static const TVNTMySqlClass c;
    return c;
}

void TVNTMySqlClass::InternalInitLang(IVNTLanguage *lang) const
{
    if (lang)
        lang->AddLangConsts(MySqlTexts());
}

// ---------------------------------------------------------------------------
// Life

TVNTMySql::TVNTMySql(IVNTDefinition *def, TVNTConnectionHost *manager) : TVNTConnection(def, manager)
{
    SetConnClass(&TVNTMySqlClass::Instance());
    SetCreateDB(MySqlCreateDBDialog());
    VNTCreateInterface(m_log, false);
    DoLog("Create");
}

TVNTMySql::~TVNTMySql()
{
    BreakCallBackI(-1, 0, nullptr);
    std::string info;
    DisConnect2Mysql(info);
    DoLog("Destroy");
}

void *TVNTMySql::GetInterface(const Guid &iid)
{
    // Interfaces are tried one by one before the base class gets the question. One that is newly
    // added to this class needs its own test here, otherwise the query goes straight on to the
    // base.
    if (auto p = vntAnswer<IVNTConnectionMeta>(this, iid))
        return p;
    if (auto p = vntAnswer<IVNTResultOrigin>(this, iid))
        return p;
    if (auto p = vntAnswer<IVNTNameRules>(this, iid))
        return p;
    if (auto p = vntAnswer<IVNTRowEdit>(this, iid))
        return p;
    if (auto p = vntAnswer<IVNTDialect>(this, iid))
        return p;
    if (auto p = vntAnswer<IVNTUserRights>(this, iid))
        return p;
    if (auto p = vntAnswer<IVNTColumnProperties>(this, iid))
        return p;
    if (auto p = vntAnswer<IVNTCellText>(this, iid))
        return p;
    return TVNTConnection::GetInterface(iid);
}

namespace {

// The names a statement gives its derived tables and common table expressions
// ("(SELECT ...) [AS] name", "WITH name [(columns)] AS (...)"), in lower case.
// The server reports their columns as columns of a stored table of that name.
std::set<std::string> DerivedNames(const std::string &stmt)
{
    struct TToken {
        char Kind; // 'w' word or name, else the character
        std::string Text;
    };
    // Quoted strings get the kind 's'. Neither 's' nor 'w' can be mistaken for a punctuation
    // token, because letters are taken by the word branch and do not reach the single-character
    // one.
    std::vector<TToken> tokens;
    const std::size_t n = stmt.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(stmt[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (c == '#' || (c == '-' && i + 2 < n && stmt[i + 1] == '-' && std::isspace(static_cast<unsigned char>(stmt[i + 2])))) {
            // A "--" starts a comment when white space follows, as MySQL reads it; "5--3" is
            // arithmetic and yields two '-' tokens. The line feed itself is left for the next
            // round, which skips it as white space.
            while (i < n && stmt[i] != '\n')
                ++i;
        } else if (c == '/' && i + 1 < n && stmt[i + 1] == '*') {
            const std::size_t e = stmt.find("*/", i + 2);
            // An unclosed comment takes the rest of the statement, so the loop still ends.
            i = e == std::string::npos ? n : e + 2;
        } else if (c == '\'' || c == '"' || c == '`') {
            std::string text;
            ++i;
            while (i < n) {
                if (stmt[i] == '\\' && c != '`' && i + 1 < n) {
                    // A backslash hides the next character, so the quote in 'it\'s' does not end
                    // the string. Both characters are dropped from the text, which does no harm:
                    // the text of an 's' token is not read later. Inside backticks a backslash is
                    // an ordinary character.
                    i += 2;
                    continue;
                }
                if (stmt[i] == static_cast<char>(c)) {
                    if (i + 1 < n && stmt[i + 1] == static_cast<char>(c)) {
                        // A doubled quote stands for one: `a``b` becomes the name a`b.
                        text += stmt[i];
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += stmt[i++];
            }
            // A backtick name counts as a word because it can name a table. A quoted string must
            // not, or a literal after a parenthesis would be collected as a name.
            tokens.push_back({c == '`' ? 'w' : 's', text});
        } else if (std::isalnum(c) || c == '_' || c == '$' || c >= 0x80) {
            // Bytes from 0x80 up belong to the word, so a name with UTF-8 letters stays one token.
            const std::size_t start = i;
            while (i < n && (std::isalnum(static_cast<unsigned char>(stmt[i])) || stmt[i] == '_' || stmt[i] == '$' ||
                             static_cast<unsigned char>(stmt[i]) >= 0x80))
                ++i;
            tokens.push_back({'w', stmt.substr(start, i - start)});
        } else {
            tokens.push_back({static_cast<char>(c), std::string()});
            ++i;
        }
    }
    auto lower = [](std::string t) {
        std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        return t;
    };
    // The bounds test lets the callers ask about the token after the last one.
    auto isAs = [&](std::size_t k) { return k < tokens.size() && tokens[k].Kind == 'w' && lower(tokens[k].Text) == "as"; };
    std::set<std::string> names;
    std::vector<std::size_t> open;      // positions of the '(' not yet closed
    // For a ')' this holds the position of its '('; the others stay 0. In "WITH c (a) AS (SELECT
    // 1)" the ')' is token 4 and its '(' token 2, so the name is token 1, "c". The test for more
    // than 0 below keeps that step back from leaving the list when the statement starts with a
    // parenthesis.
    std::vector<std::size_t> openOf(tokens.size(), 0);
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].Kind == '(') {
            // The stack pairs nested parentheses from the inside out. A ')' without a partner is
            // skipped, so an unbalanced statement does no damage here.
            open.push_back(k);
        } else if (tokens[k].Kind == ')' && !open.empty()) {
            openOf[k] = open.back();
            open.pop_back();
            // "(...) name" or "(...) AS name": a derived table (a column alias too,
            // which only makes a table of that name read-only).
            std::size_t next = k + 1;
            // In "(SELECT 1) AS t" the word after AS is taken, in "(SELECT 1) t" the one right
            // after the parenthesis. Keywords get in too: "COUNT(*) FROM x" adds "from", which
            // matters just for a table of that name.
            if (isAs(next))
                ++next;
            if (next < tokens.size() && tokens[next].Kind == 'w')
                names.insert(lower(tokens[next].Text));
            // "name (columns) AS (": a common table expression with a column list.
            if (isAs(k + 1) && k + 2 < tokens.size() && tokens[k + 2].Kind == '(' && openOf[k] > 0 &&
                tokens[openOf[k] - 1].Kind == 'w')
                names.insert(lower(tokens[openOf[k] - 1].Text));
        } else if (tokens[k].Kind == 'w' && isAs(k + 1) && k + 2 < tokens.size() && tokens[k + 2].Kind == '(') {
            // "name AS (": a common table expression.
            names.insert(lower(tokens[k].Text));
        }
    }
    return names;
}

} // namespace

int TVNTMySql::ResultOrigin(const std::string &stmt, std::vector<TVNTColumnOrigin> &columns)
{
    // The lock keeps the stored column origins from being replaced by another thread's statement
    // while they are copied.
    WriteGuard g(Lock());
    // The metadata the server sent with the result: asking the server again (a
    // prepare, a catalogue read) would change what the user's next statement is
    // told about this one (FOUND_ROWS(), warnings).
    columns = LastResultOrigin();
    // Without column origins there is nothing to mark, so the statement is not parsed at all.
    if (columns.empty())
        return kMyNoResult;
    const std::set<std::string> derived = DerivedNames(stmt);
    for (TVNTColumnOrigin &c : columns) {
        std::string table = c.Table;
        // DerivedNames returns lower-case names, so the table name is lowered the same way before
        // the lookup. A column without a table, such as an expression, is not marked as derived.
        std::transform(table.begin(), table.end(), table.begin(),
                       [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
        c.Derived = !table.empty() && derived.count(table) != 0;
    }
    return kMyOk;
}

Ref<IVNTConnectionMeta> TVNTMySql::GetMeta() { return Ref<IVNTConnectionMeta>(this); }
Ref<IVNTConnection> TVNTMySql::GetConn() { return Ref<IVNTConnection>(this); }

// ---------------------------------------------------------------------------
// Session hooks

std::string TVNTMySql::DefValue(const std::string &key)
{
    // A missing definition reads like an unset key. Callers therefore get an empty string and need
    // no null test of their own.
    Ref<IVNTDefinition> d = GetDefinition();
    return d ? d->GetAsString(key) : std::string();
}

std::string TVNTMySql::DecryptValue(const std::string &text) { return DecryptDB(text); }

void TVNTMySql::ReportError(int code, int position, const std::string &text)
{
    // A missing error queue must not turn a statement's failure into a crash.
    try {
        AddError(code, 0, position, text);
    } catch (...) {
    }
}

void TVNTMySql::ReportStatement(int kind, const std::string &text) { Statement(kind, -1, text); }

bool TVNTMySql::LogActive() { return m_log && m_log->GetEnabled(); }
bool TVNTMySql::LogRowsActive() { return LogRowLines(); }
bool TVNTMySql::LogCallsActive() { return LogCallLines(); }

void TVNTMySql::LogLine(const std::string &line)
{
    if (m_log)
        m_log->SaveEntry(line);
}

std::string TVNTMySql::Redact(const std::string &sql) { return RedactSql(sql); }

// ---------------------------------------------------------------------------
// Connection

int TVNTMySql::InternalConnect(const std::string &database, int option)
{
    // The next server may treat the case of names differently, so the remembered answer goes back
    // to "not asked yet".
    m_namesCaseSensitive = -1;
    const int rc = Connect2Mysql(database);
    // A restore of this server that was killed part-way is put right by the
    // definition's own connection, as a server recovers before it opens;
    // the sessions cloned from it for tabs, tools and workers leave it alone.
    if (rc == 0 && !m_clone)
        mybackup::RecoverLeftRestores(*this, DefValue("HOSTNAME") + ":" + DefValue("PORT"), true);
    // A database a restore left on the server is named at every connect until it
    // is gone: from the listing that follows when the caller makes one (a server
    // with thousands of databases reads them once, not twice).
    m_leftRestoresToList = rc == 0 && (option & kConnectListsDatabases) != 0;
    // When the caller is about to list the databases, the flag set above stays on and the naming
    // is left to that listing. A failed connect sets the flag to false, so nothing stays pending
    // from it.
    if (rc == 0 && !m_leftRestoresToList)
        mybackup::NameLeftRestoreDatabases(*this);
    // This one is not put off until the listing; it runs after each successful connect.
    if (rc == 0)
        mybackup::NameKeysIntoLeftRestores(*this);
    // So is a clear-first load's copy that a killed load left.
    if (rc == 0)
        mybackup::NameLeftLoads(*this, DefValue("HOSTNAME") + ":" + DefValue("PORT"));
    // The caller gets the result of the connect itself. Nothing the recovery and naming steps
    // report changes it, so leftovers on the server do not turn a good connect into a failure.
    return rc;
}

bool TVNTMySql::DatabaseNamesCaseSensitive()
{
    WriteGuard g(Lock());
    // The field has three states: -1 not known, 0 insensitive, 1 sensitive. The server is asked
    // once per connect, and a failed query leaves -1, so the next call asks again and this one
    // answers false. The value is in rows[1]: "0" means names are compared as written, while "1"
    // and "2" both compare without regard to case.
    if (m_namesCaseSensitive < 0 && Session()) {
        TData rows;
        std::string info;
        if (SendCmdResult("SELECT @@lower_case_table_names", rows, info, false) == 0 && rows.size() > 1 &&
            !rows[1].empty())
            m_namesCaseSensitive = rows[1][0] == "0" ? 1 : 0;
    }
    return m_namesCaseSensitive == 1;
}

int TVNTMySql::InternalDisconnect()
{
    Info().clear();
    // A listing that was announced at connect but not made must not carry its pending naming over
    // to the next session.
    m_leftRestoresToList = false;
    return DisConnect2Mysql(Info()) ? 0 : LastErrorNumber();
}

int TVNTMySql::InternalChangeUser(const std::string &user, const std::string &password, const std::string &database)
{
    return ChangeUserI(user, password, Info(), database);
}

std::string TVNTMySql::UserTextI(int id) { return UserText(*this, id); }

int TVNTMySql::InternalCheckServerPort()
{
    // An empty setting means 3306, MySQL's default port. The range is tested while the number is
    // still a long long, so 70000 becomes -1 and not 4464, which a cut to 16 bits would leave.
    const std::string port = DefValue("PORT");
    // A number outside the port range (an older settings file may hold one) is
    // probed as no port, never cut to another one.
    const long long p = port.empty() ? 3306 : mysqlsession::ToInt(port, -1);
    return CheckPortConnection(DefValue("HOSTNAME"), p >= 0 && p <= 65535 ? int(p) : -1);
}

int TVNTMySql::InternalCheckSyntax(const std::string &stmt)
{
    // The message of the check is dropped; the code alone goes back to the caller.
    std::string message;
    return SyntaxCheck(stmt, message);
}

void TVNTMySql::InternalCloneConnection(Ref<IVNTConnection> &clone)
{
    // The result is null from the start, so the early return after a failed connect hands out no
    // half-made clone.
    clone = nullptr;
    Ref<TVNTMySql> c(TVNTObject::Create<TVNTMySql>(GetDefinition().get(), Manager()));
    // The mark has to come before the connect. InternalConnect looks at it to decide whether to
    // recover cut-short restores, and a clone must leave them alone while the first connection may
    // be at work.
    c->MarkClone();
    // The clone copies the state of this connection: without a session here it is returned
    // unconnected. With one it also moves to the current database, which may differ from the one
    // in the definition.
    if (Session()) {
        if (c->connect("", 0) != 0)
            return;
        if (!CurrentDatabase().empty())
            c->SelectDB(CurrentDatabase());
    }
    clone = Ref<IVNTConnection>(c.get());
}

int TVNTMySql::InternalClosePrepared(TVNTStmtHandle stmt)
{
    Info().clear();
    return ClosePreparedI(static_cast<TMySqlPrepHandle *>(stmt));
}

int TVNTMySql::InternalPrepareStmt(const std::string &stmt, TVNTStmtHandle &handle, int)
{
    Info().clear();
    // The pointer starts as null, so if the prepare sets none the caller's handle is null and not
    // left over from an earlier statement.
    TMySqlPrepHandle *h = nullptr;
    const int rc = PrepareStmtI(stmt, h);
    handle = h;
    return rc;
}

int TVNTMySql::InternalAddParam(TVNTStmtHandle stmt, int position, const std::string &name, int typeCode)
{
    // Type code and name change places on the way to the session function.
    return AddParamI(static_cast<TMySqlPrepHandle *>(stmt), position, typeCode, name);
}

int TVNTMySql::InternalSetParam(TVNTStmtHandle stmt, int position, const std::string &value)
{
    return SetParamI(static_cast<TMySqlPrepHandle *>(stmt), position, value);
}

int TVNTMySql::InternalOpenPrepared(TVNTStmtHandle stmt)
{
    Info().clear();
    return OpenPreparedI(static_cast<TMySqlPrepHandle *>(stmt));
}

int TVNTMySql::InternalUnPrepareStmt(TVNTStmtHandle &stmt)
{
    auto *h = static_cast<TMySqlPrepHandle *>(stmt);
    const int rc = UnPrepareStmtI(h);
    // The caller's handle is cleared whatever the result, so that it cannot be used again after
    // the statement object was given up.
    stmt = nullptr;
    return rc;
}

int TVNTMySql::InternalBreakCallBack(int intervalMs, std::intptr_t value, TVNTBreakEvent callback)
{
    return BreakCallBackI(intervalMs, value, std::move(callback));
}

// ---------------------------------------------------------------------------
// Statements

int TVNTMySql::InternalExecDirect(const std::string &stmt)
{
    Info().clear();
    return ExecuteDirect(stmt, Info());
}

int TVNTMySql::InternalSelect(const std::string &stmt) { return InternalSelectKnown(stmt, TVNTStatementKind()); }

int TVNTMySql::InternalSelectKnown(const std::string &stmt, const TVNTStatementKind &kind)
{
    Info().clear();
    // The explain mode is taken from the setting just for this statement and switched off right
    // after it. Statements the engine sends through other methods thus run without writing a plan.
    SetExplainActive(GetExplainI());
    const int rc = SendCmd(stmt, Info(), true, &kind);
    SetExplainActive(false);
    return rc;
}

int TVNTMySql::InternalSelectAll(const std::string &table)
{
    return InternalSelect("SELECT * FROM " + QuoteIdent(table));
}

int TVNTMySql::InternalSelectLimit(const std::string &table, int rows)
{
    // A negative count becomes 0, because MySQL rejects "LIMIT -5" as a syntax error, while "LIMIT
    // 0" gives the columns with no rows.
    return InternalSelect("SELECT * FROM " + QuoteIdent(table) + " LIMIT " + std::to_string(std::max(rows, 0)));
}

int TVNTMySql::InternalSelectResult(const std::string &stmt, TData &data, TStringList &)
{
    Info().clear();
    const int rc = SendCmdResult(stmt, data, Info(), true);
    // A prepared statement's error goes with its statement object: the text stays readable here.
    if (rc != 0 && rc != 1 && rc != 100 && !LastErrorText().empty())
        Info() += LastErrorText() + "\n";
    return rc;
}

int TVNTMySql::InternalSelectDB(const std::string &database, bool)
{
    Info().clear();
    return SelectDBI(database, Info());
}

int TVNTMySql::InternalFieldValue(int column, std::string &value, bool &isNull, std::string *blob)
{
    const int rc = FieldValueI(column, value, isNull);
    // A given blob is written on every call, with the value or emptied. A caller that reuses the
    // same string for the next column therefore does not find old data in it.
    if (blob) {
        int type = 0;
        // The value is asked for with a column number counted from 1, the type with one counted
        // from 0: column 1 is type index 0.
        if (FieldTypeI(column - 1, type) == 0 && mysqltypes::IsBlobType(type))
            *blob = value;
        else
            blob->clear();
    }
    return rc;
}

int TVNTMySql::InternalNextResults()
{
    Info().clear();
    return NextResultsI();
}

int TVNTMySql::InternalNextSerial(const std::string &table, std::int64_t &value)
{
    Info().clear();
    // The session function fills a long long, which may be a different type from std::int64_t even
    // at the same size, and a reference cannot bind across the two. The -1 goes back if no number
    // was set.
    long long v = -1;
    const int rc = NextSerialI(table, v);
    value = v;
    return rc;
}

// `source` receives the plan file the last explained select wrote; `target` comes
// in as a folder and leaves as the copy in it, named after the login.
int TVNTMySql::InternalLoadExplainFile(std::string &source, std::string &target)
{
    source = ExplainPath();
    std::string folder = target;
    // The slash is added when missing: "/tmp" and a login "root" that needs no change give
    // "/tmp/root.out". An empty folder stays empty, which makes the path relative.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    target = folder + SafeFileNamePart(Login()) + ".out";
    const QString to = QString::fromStdString(target);
    // QFile::copy does not overwrite an existing file, so the plan copied before has to go first.
    QFile::remove(to);
    if (!QFile::copy(QString::fromStdString(source), to))
        return CheckError(kMyWriteFailed);
    return kMyOk;
}

int TVNTMySql::InternalWriteBlob(const std::string &table, const std::string &column, const std::string &where,
                                 const std::string &value, bool setNull, int)
{
    Info().clear();
    // NULL goes into the statement as a bare word. In quotes it would store the four letters
    // instead.
    std::string literal = "NULL";
    if (!setNull) {
        // Without a session the escape's answer, as for every write.
        std::string none;
        if (const int rc = EscapeString(std::string(), none); rc != 0)
            return rc;
        literal = QuoteLiteral(value);
    }
    // An empty condition makes the statement update every row of the table, so a caller that means
    // one cell has to pass its key.
    std::string sql = "update " + QuoteIdent(table) + " set " + QuoteIdent(column) + "=" + literal;
    if (!where.empty())
        // The condition is the caller's SQL (the grid's key, made with the dialect).
        sql += " where " + where;
    return ExecuteDirect(sql, Info());
}

int TVNTMySql::InternalKillSession(const std::string &sessionId, bool connection)
{
    Info().clear();
    // Only a session number reaches the statement.
    if (sessionId.empty() || sessionId.size() > 20 ||
        !std::all_of(sessionId.begin(), sessionId.end(), [](unsigned char c) { return std::isdigit(c); }))
        return CheckError(-27);
    // KILL QUERY stops the running statement and leaves the session open; KILL CONNECTION ends the
    // session as well. The limit of 20 digits above fits the largest unsigned 64-bit number.
    return ExecuteDirect(std::string("KILL ") + (connection ? "CONNECTION " : "QUERY ") + sessionId, Info());
}

int TVNTMySql::InternalGetObjID(const std::string &, const std::string &, int &objId)
{
    // The answer is success with -1 for whatever name is given, so callers must take -1 as "no id"
    // and not rely on the code.
    objId = -1;
    return kMyOk;
}

// A new object is made for each call, here and in the next two methods. Nothing in this class
// keeps the pointer, so freeing it falls to the taker.
TParser *TVNTMySql::InternalGetParser() { return new TMySqlParser; }
TScriptParser *TVNTMySql::InternalGetScriptParser() { return new TMySqlScriptParser; }
TAnalyser *TVNTMySql::InternalGetAnalyser() { return new TMySqlAnalyser; }

bool TVNTMySql::InternalIsBlobType(int t) { return mysqltypes::IsBlobType(t); }

bool TVNTMySql::InternalIsConnectionLost(int code, const std::string &errorText)
{
    // The first three codes come from the client library, 1927 from a MariaDB server. Other codes,
    // 0 included, go on to the search of the text.
    switch (code) {
    case 2006: // CR_SERVER_GONE_ERROR
    case 2013: // CR_SERVER_LOST
    case 2055: // CR_SERVER_LOST_EXTENDED
    case 1927: // ER_CONNECTION_KILLED
        return true;
    default:
        break;
    }
    // A session lost while rows stream can end the rows with no code, only the text.
    if (errorText.empty())
        return false;
    for (const char *t : {"Lost connection to", "server has gone away", "Connection was killed"})
        if (PosI(t, errorText) > 0)
            return true;
    return false;
}
bool TVNTMySql::InternalIsDateTimeType(int t) { return mysqltypes::IsDateTimeType(t); }
bool TVNTMySql::InternalIsDateType(int t) { return mysqltypes::IsDateType(t); }
bool TVNTMySql::InternalIsExtBlobType(int t) { return mysqltypes::IsExtBlobType(t); }
bool TVNTMySql::InternalIsFloatType(int t) { return mysqltypes::IsFloatType(t); }
bool TVNTMySql::InternalIsIntType(int t) { return mysqltypes::IsIntType(t); }
bool TVNTMySql::InternalIsSimpleType(int t)
{
    // Through the public predicates, each under its own lock.
    return !IsBlobType(t) && !IsExtBlobType(t) && !IsDateTimeType(t);
}
bool TVNTMySql::InternalIsTimeType(int t) { return mysqltypes::IsTimeType(t); }
bool TVNTMySql::InternalNeedQuotedString(int t) { return mysqltypes::NeedQuotedString(t); }

bool TVNTMySql::InternalQuoteQualifier(const std::string &, const std::string &database, const std::string &,
                                       const std::string &name, std::string &qualified)
{
    // The parts are joined without quotes, and server and owner are ignored: "shop" and "orders"
    // give shop.orders, "orders" without a database stays as it is, and a database alone is
    // returned alone.
    qualified = database;
    if (!name.empty())
        qualified = database.empty() ? name : database + "." + name;
    return true;
}

bool TVNTMySql::InternalUnquoteQualifier(const std::string &qualified, std::string &server, std::string &database,
                                         std::string &owner, std::string &name)
{
    server.clear();
    database.clear();
    owner.clear();
    name.clear();
    if (qualified.empty())
        return false;
    bool usedAt = false, usedColon = false, usedDot = false;
    std::string part;
    // A separator files the text before it and starts a new part. "shop@srv:own.tab" gives
    // database shop, server srv, owner own and name tab. Each separator works once; a second one
    // is part of the text, so "a.b.c" is owner a with the name b.c.
    for (char c : qualified) {
        if (c == '@' && !usedAt) {
            database = part;
            usedAt = true;
        } else if (c == ':' && !usedColon) {
            server = part;
            usedColon = true;
        } else if (c == '.' && !usedDot) {
            owner = part;
            usedDot = true;
        } else {
            part += c;
            continue;
        }
        part.clear();
    }
    name = part;
    return true;
}

// ---------------------------------------------------------------------------
// Transactions

int TVNTMySql::InternalTxStart(int)
{
    Info().clear();
    return StartTransaction(Info());
}

int TVNTMySql::InternalTxSetSavepoint(const std::string &name)
{
    Info().clear();
    return SavepointStatement("SAVEPOINT", name, Info());
}

int TVNTMySql::InternalTxCommit(int)
{
    Info().clear();
    return Commit(Info());
}

int TVNTMySql::InternalTxCommitSavePoint(const std::string &name)
{
    // This makes nothing permanent. RELEASE SAVEPOINT drops the mark, and the work since then
    // still waits for the commit or rollback of the whole transaction.
    return SavepointStatement("RELEASE SAVEPOINT", name, Info());
}

int TVNTMySql::InternalTxRollback(int)
{
    Info().clear();
    return Rollback(Info());
}

int TVNTMySql::InternalTxRollbackToSavePoint(const std::string &name)
{
    // The transaction stays open after this. Changes made since the savepoint are undone, earlier
    // ones remain, and the caller still has to commit or roll back.
    return SavepointStatement("ROLLBACK TO SAVEPOINT", name, Info());
}

void TVNTMySql::InternalSetIsolation(int level)
{
    Info().clear();
    // The method has no result, so a failure shows in the session's error state or Info() at most.
    SetIsolationLevel(level, Info());
}

// ---------------------------------------------------------------------------
// Catalogue view

Ref<IVNTDBDetailFactory> TVNTMySql::GetDetailFactory()
{
    // The reference stays null when there is no manager or it sets no factory for this id, so
    // callers have to test it.
    Ref<IVNTDBDetailFactory> f;
    if (Ref<IVNTDBManager> m = GetDBManager())
        m->GetDetFactoryByID("MYSQL_DRIVER", f);
    return f;
}

TVNTObjectKinds TVNTMySql::GetObjects()
{
    return TVNTObjectKinds::FromInt(static_cast<std::uint32_t>(GetObjectsI()));
}

TVNTProcFunctions TVNTMySql::GetProcFunctions()
{
    return TVNTProcFunctions::FromInt(static_cast<std::uint32_t>(GetProcFunctionsI()));
}

int TVNTMySql::GetThreadID()
{
    unsigned long id = 0;
    GetThreadIdI(id);
    return static_cast<int>(id);
}

int TVNTMySql::GetLocalHost(std::string &host)
{
    const int rc = LocalHostI(host);
    // The engine's own code is turned into the general one that callers outside the engine know.
    // The local variable rc does not hide rc::NotConnected, since a name before "::" is looked up
    // among namespaces and types, not variables.
    return rc == kMyNotConnected ? rc::NotConnected : rc;
}

int TVNTMySql::GetLocalUser(std::string &user)
{
    const int rc = LocalUserI(user);
    return rc == kMyNotConnected ? rc::NotConnected : rc;
}

void TVNTMySql::GetServerInfos(TStringList &lines)
{
    lines.Clear();
    auto caption = [this](int id) { return EngineText(id); };
    // If the language table has no text for the two ids, the German words built in here are shown.
    // A setting counts as yes just for the value "1"; an empty one is a no.
    auto yesNo = [this](bool on) {
        std::string t = LocTxt(on ? 11 : 12);
        return t.empty() ? std::string(on ? "Ja" : "Nein") : t;
    };
    std::string up;
    // The uptime is asked for on a live connection. Otherwise its line is still added with an
    // empty value, so the list keeps its length and order.
    if (GetConnected())
        GetUpTime(up);
    lines.Add(caption(50150) + "=" + DefValue("HOSTNAME"));
    lines.Add(caption(50161) + "=" + DefValue("HOSTNAME"));
    lines.Add(caption(50000) + "=" + DefValue("PORT"));
    lines.Add(caption(50131) + "=" + DefValue("LIBRARY_PATH"));
    lines.Add(caption(50151) + "=" + up);
    lines.Add(caption(50001) + "=" + yesNo(DefValue("COMPRESS") == "1"), 2);
    lines.Add(caption(50002) + "=" + yesNo(DefValue("NAMED_PIPE") == "1"));
    lines.Add(caption(50003) + "=" + DefValue("PIPE_NAME"));
    // Read at connect: a query here fails while a streamed result holds the session.
    lines.Add(caption(50148) + "=" + (Session() ? BaseDirectory() : std::string()));
}

void TVNTMySql::GetDBInfos(TStringList &lines)
{
    lines.Clear();
    // The calls below go through function pointers of the client library. Without the library the
    // list stays empty.
    if (!CheckDLL())
        return;
    auto caption = [this](int id) { return EngineText(id); };
    const auto &api = Api();
    lines.Add(caption(50149) + "=" + ServerVersionText());
    lines.Add(caption(50004) + "=" + (api.mysql_get_client_info ? api.mysql_get_client_info() : ""));
    // Host and protocol describe an open session, so both need one as well as the function itself.
    // The null host is turned into "" below, because adding a null pointer to a std::string is
    // undefined.
    const char *host = Session() && api.mysql_get_host_info ? api.mysql_get_host_info(Session()) : nullptr;
    lines.Add(caption(50005) + "=" + (host ? host : ""));
    const unsigned proto = Session() && api.mysql_get_proto_info ? api.mysql_get_proto_info(Session()) : 0;
    lines.Add(caption(50006) + "=" + std::to_string(proto));
}

void TVNTMySql::GetDBHelpfile(std::string &path)
{
    path.clear();
    const std::string lib = DefValue("LIBRARY_PATH");
    if (lib.empty())
        return;
    // The manual is looked for two levels above the library's folder: /opt/mysql/lib/opt/client.so
    // leads to /opt/mysql/Docs. The .chm is preferred, and the path stays empty if neither file
    // exists.
    const QString docs = QFileInfo(QString::fromStdString(lib)).absolutePath() + "/../../Docs/";
    for (const char *name : {"manual.chm", "manual.html"})
        if (QFileInfo::exists(docs + name)) {
            path = QDir::cleanPath(docs + name).toStdString();
            return;
        }
}

int TVNTMySql::ExecuteFunction(const std::string &request, std::string &answer)
{
    answer.clear();
    // Fields separated by "&": the verb, the function number, the database.
    std::vector<std::string> fields;
    // "X&1&shop" gives the fields X, 1 and shop; a request without "&" gives one field, which
    // makes the function number 0 and ends as not supported. The verb is split off but not looked
    // at.
    size_t start = 0;
    for (;;) {
        const size_t amp = request.find('&', start);
        fields.push_back(request.substr(start, amp == std::string::npos ? std::string::npos : amp - start));
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    const int fn = fields.size() > 1 ? std::atoi(fields[1].c_str()) : 0;
    if (fn != 1 && fn != 2)
        return kMyNotSupported;
    Info().clear();
    // The database by its name as stored: names are case-sensitive on this server.
    const std::string database = fields.size() > 2 ? fields[2] : CurrentDatabase();
    TData rows;
    const int rc = SendCmdResult("SHOW TABLE STATUS FROM " + QuoteIdent(database), rows, Info(), true);
    if (rc != 0)
        return rc;
    mycat::TDatabaseSize size;
    // A sum that fails may have counted some tables already, so both sizes go back to zero. The
    // answer is then "0" with a success code.
    if (!mycat::SumTableSizes(rows, size))
        size = {};
    answer = std::to_string(fn == 1 ? size.Total : size.Used);
    return kMyOk;
}

bool TVNTMySql::GetObjectOptions(const std::string &, int, int kindCode) { return kindCode == 1; }

bool TVNTMySql::MetaNeedQuotedString(int typeCode) { return mysqltypes::NeedQuotedString(typeCode); }

int TVNTMySql::StringToFieldtype(const std::string &typeName) { return mysqltypes::StringToFieldtype(typeName); }

int TVNTMySql::ListConnInfos(TStringList &lines)
{
    // The defaults stand in for values that cannot be read: 0 for the thread, empty text for the
    // session id. The results of these calls are not checked, so the list has the same six entries
    // with or without a session.
    unsigned long tid = 0;
    GetThreadIdI(tid);
    std::string sid;
    GetSessionIDI(sid);
    std::string charset, build;
    if (Session())
        GetServerCharSet(charset);
    lines.Add("CLIENT THD: " + std::to_string(tid));
    lines.Add("SESSION-ID: " + sid);
    lines.Add("HOST      : " + Host() + ": " + Port());
    lines.Add("INFO      : " + ServerVersionText() + "\r\n - Transactions supported \r\n - multithreaded ");
    lines.Add("CHARSET   : " + charset);
    lines.Add("DB / OS   : " + ServerBuild());
    return kMyOk;
}

void TVNTMySql::GetSQLOperations(TStringList &ops)
{
    ops.Clear();
    // The number says how many values the user has to supply: none for IS NULL, two for the bounds
    // of BETWEEN. IN counts as one, its whole list being a single value.
    const struct {
        const char *op;
        int operands;
    } table[] = {{"=", 1},  {"LIKE", 1},    {"<", 1},      {"<=", 1},          {"<=>", 1},
                 {"<>", 1}, {">=", 1},      {">", 1},      {"IN", 1},          {"BETWEEN", 2},
                 {"NOT IN", 1}, {"NOT BETWEEN", 2}, {"IS NULL", 0}, {"IS NOT NULL", 0}};
    for (const auto &e : table)
        ops.Add(e.op, e.operands);
}

int TVNTMySql::CountTableRecords(const std::string &table, std::int64_t &count)
{
    // The count takes the way through a long long for the same reason as in InternalNextSerial. It
    // is 0 if the session function sets nothing, so the code has to tell an empty table from a
    // failure.
    long long c = 0;
    const int rc = CountTableRecordsI(table, c);
    count = c;
    return rc;
}

// ---------------------------------------------------------------------------
// Operations of other parts of the engine

#include "engines/mysql/gen/stubs_def.inc"

} // namespace vnt
