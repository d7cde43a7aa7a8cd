/*
 * Builds SQL text for MySQL and MariaDB servers and reads names and literals back out of it. Two
 * things decide how text is written: the reserved word lists, which tell whether a name may stand
 * bare, and the session's sql_mode, which tells whether backslash escapes and whether double
 * quotes mark a name or a string. The mode helpers split the comma-separated mode text and either
 * reduce it to two flags or rebuild it without some items. The statement builders compose their
 * result from the quoting helpers and return it as a string; nothing here sends it. The readers
 * lex their input and change their outputs only when the whole text fits.
 */
#include "engines/mysql/dialect/VNTMySqlDialect.h"

#include "engines/mysql/parser/VNTMySqlLexer.h"
#include "engines/mysql/parser/VNTMySqlLiterals.h"

#include <algorithm>

namespace vnt {

namespace {

using mysqlscan::TokenKind;
using mysqlscan::TToken;

// The keywords the server refuses as a table's or a column's name without quotes
// in at least one SQL mode (the default, ANSI, ORACLE or MAXDB), as MariaDB's
// information_schema.KEYWORDS lists them; ascending byte order.
constexpr std::string_view kMariaDbReserved[] = {
    "ACCESSIBLE", "ADD", "ALL", "ALTER", "ANALYZE", "AND", "AS", "ASC", "ASENSITIVE", "BEFORE", "BETWEEN", "BIGINT",
    "BINARY", "BLOB", "BODY", "BOTH", "BY", "CALL", "CASCADE", "CASE", "CHANGE", "CHAR", "CHARACTER", "CHECK",
    "COLLATE", "COLUMN", "CONDITION", "CONSTRAINT", "CONTINUE", "CONVERT", "CREATE", "CROSS", "CURRENT_DATE",
    "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATABASES", "DAY_HOUR",
    "DAY_MICROSECOND", "DAY_MINUTE", "DAY_SECOND", "DEC", "DECIMAL", "DECLARE", "DEFAULT", "DELAYED", "DELETE",
    "DELETE_DOMAIN_ID", "DESC", "DESCRIBE", "DETERMINISTIC", "DISTINCT", "DISTINCTROW", "DIV", "DOUBLE",
    "DO_DOMAIN_IDS", "DROP", "DUAL", "EACH", "ELSE", "ELSEIF", "ELSIF", "ENCLOSED", "ESCAPED", "EXCEPT", "EXISTS",
    "EXIT", "EXPLAIN", "FALSE", "FETCH", "FLOAT", "FLOAT4", "FLOAT8", "FOR", "FORCE", "FOREIGN", "FROM", "FULLTEXT",
    "GOTO", "GRANT", "GROUP", "HAVING", "HIGH_PRIORITY", "HOUR_MICROSECOND", "HOUR_MINUTE", "HOUR_SECOND", "IF",
    "IGNORE", "IGNORE_DOMAIN_IDS", "IN", "INDEX", "INFILE", "INNER", "INOUT", "INSENSITIVE", "INSERT", "INT",
    "INT1", "INT2", "INT3", "INT4", "INT8", "INTEGER", "INTERSECT", "INTERVAL", "INTO", "IS", "ITERATE", "JOIN",
    "KEY", "KEYS", "KILL", "LEADING", "LEAVE", "LEFT", "LIKE", "LIMIT", "LINEAR", "LINES", "LOAD", "LOCALTIME",
    "LOCALTIMESTAMP", "LOCK", "LONG", "LONGBLOB", "LONGTEXT", "LOOP", "LOW_PRIORITY", "MASTER_DEMOTE_TO_REPLICA",
    "MASTER_DEMOTE_TO_SLAVE", "MASTER_SSL_VERIFY_SERVER_CERT", "MATCH", "MAXVALUE", "MEDIUMBLOB", "MEDIUMINT",
    "MEDIUMTEXT", "MIDDLEINT", "MINUS", "MINUTE_MICROSECOND", "MINUTE_SECOND", "MOD", "MODIFIES", "NATURAL", "NOT",
    "NO_WRITE_TO_BINLOG", "NULL", "NUMERIC", "OFFSET", "ON", "OPTIMIZE", "OPTIONALLY", "OR", "ORDER", "OTHERS",
    "OUT", "OUTER", "OUTFILE", "OVER", "PACKAGE", "PAGE_CHECKSUM", "PARSE_VCOL_EXPR", "PARTITION", "PORTION",
    "PRECISION", "PRIMARY", "PROCEDURE", "PURGE", "RAISE", "RANGE", "READ", "READS", "READ_WRITE", "REAL",
    "RECURSIVE", "REFERENCES", "REF_SYSTEM_ID", "REGEXP", "RELEASE", "RENAME", "REPEAT", "REPLACE", "REQUIRE",
    "RESIGNAL", "RESTRICT", "RETURN", "RETURNING", "REVOKE", "RIGHT", "RLIKE", "ROWNUM", "ROWS", "ROWTYPE",
    "ROW_NUMBER", "SCHEMAS", "SECOND_MICROSECOND", "SELECT", "SENSITIVE", "SEPARATOR", "SET", "SHOW", "SIGNAL",
    "SMALLINT", "SPATIAL", "SPECIFIC", "SQL", "SQLEXCEPTION", "SQLSTATE", "SQLWARNING", "SQL_BIG_RESULT",
    "SQL_CALC_FOUND_ROWS", "SQL_SMALL_RESULT", "SSL", "STARTING", "STATS_AUTO_RECALC", "STATS_PERSISTENT",
    "STATS_SAMPLE_PAGES", "STRAIGHT_JOIN", "SYSDATE", "TABLE", "TERMINATED", "THEN", "TINYBLOB", "TINYINT",
    "TINYTEXT", "TO", "TRAILING", "TRIGGER", "TRUE", "UNDO", "UNION", "UNIQUE", "UNLOCK", "UNSIGNED", "UPDATE",
    "USAGE", "USE", "USING", "UTC_DATE", "UTC_TIME", "UTC_TIMESTAMP", "VALUES", "VARBINARY", "VARCHAR",
    "VARCHARACTER", "VARYING", "WHEN", "WHERE", "WHILE", "WITH", "WRITE", "XOR", "YEAR_MONTH", "ZEROFILL",
};
// Reserved on MySQL servers only (8.0): quoted as well, so a name written for one
// server reads the same on the other.
constexpr std::string_view kMySqlOnlyReserved[] = {
    "CUBE", "CUME_DIST", "DATABASE", "DENSE_RANK", "EMPTY", "FIRST_VALUE", "FUNCTION", "GENERATED", "GET",
    "GROUPING", "GROUPS", "IO_AFTER_GTIDS", "IO_BEFORE_GTIDS", "JSON_TABLE", "LAG", "LAST_VALUE", "LATERAL", "LEAD",
    "MASTER_BIND", "NTH_VALUE", "NTILE", "OF", "OPTIMIZER_COSTS", "OPTION", "PERCENT_RANK", "RANK", "ROW", "SCHEMA",
    "STORED", "SYSTEM", "VIRTUAL", "WINDOW",
};

// Binary search needs both lists in ascending byte order and the word already in upper case. In
// that order the underscore comes after the capital letters, so READS stands before READ_WRITE; a
// word added out of place could make lookups miss it or its neighbours.
bool reservedIn(const std::string_view *begin, const std::string_view *end, std::string_view upper)
{
    return std::binary_search(begin, end, upper);
}

// Narrower than what may follow inside a name: a digit is refused here, so a name such as 1a gets
// quotes.
bool plainStart(char c)
{
    // Plain char may be signed, and then bytes from 0x80 up would be negative and fail the
    // comparison that lets non-ASCII letters through.
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' || u >= 0x80;
}

// Empty text gives false, because all_of alone would answer true for it.
bool onlyDigits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The next token that carries meaning (blanks and comments passed over).
TToken nextMeaningful(std::string_view text, std::size_t &pos, bool backslashEscapes)
{
    // The end token is neither blank nor comment, so it ends the loop as well and callers can test
    // for it.
    for (;;) {
        const TToken t = mysqlscan::NextToken(text, pos, std::string_view(), backslashEscapes);
        // pos moves past each token read, skipped ones included, so successive calls walk through
        // the text.
        pos = t.end;
        if (t.kind != TokenKind::Blank && t.kind != TokenKind::Comment)
            return t;
    }
}

// The name one token stands for where the server takes a name; `first`: no
// qualifier before it, where a bare reserved word is a keyword.
bool identOfToken(std::string_view text, const TToken &t, bool first, std::string &name)
{
    // An open token lacks its closing quote or mark, so it has no complete name to give.
    if (t.open)
        return false;
    const std::string_view s = text.substr(t.begin, t.end - t.begin);
    if (t.kind == TokenKind::Word) {
        // Digits alone form a number, so 2024 is refused at any position. A reserved word is
        // refused only in first position: select fails by itself but passes as the second part of
        // db.select.
        if (onlyDigits(s) || (first && TMySqlDialect::IsReservedWord(s)))
            return false;
        name.assign(s);
        return true;
    }
    // The callers lex without telling the lexer about ANSI_QUOTES, so a double-quoted name can
    // arrive as a string token. It is taken as a name whatever the session mode is; a
    // single-quoted string is not.
    const bool quotedName = t.kind == TokenKind::QuotedName || (t.kind == TokenKind::String && s.front() == '"');
    if (!quotedName || s.size() < 2)
        return false;
    const char q = s.front();
    name.clear();
    // Runs between the outer quotes. For `a``b` it takes a, then one backquote while skipping its
    // twin, then b, which gives a`b. Only the quote that opened the name is undoubled; the other
    // kind stays as it is.
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        name += s[i];
        if (s[i] == q)
            ++i; // a doubled quote stands for one
    }
    return true;
}

// Two items of a mode are the same without regard to case.
bool sameModeItem(std::string_view item, std::string_view name)
{
    if (item.size() != name.size())
        return false;
    for (std::size_t i = 0; i < item.size(); ++i)
        if (mysqlscan::AsciiUpper(item[i]) != mysqlscan::AsciiUpper(name[i]))
            return false;
    return true;
}

// ANSI_QUOTES and the combined modes that include it.
constexpr std::string_view kAnsiQuotesModes[] = {"ANSI_QUOTES", "ANSI", "ORACLE", "MAXDB", "DB2", "MSSQL", "POSTGRESQL"};

// Each item of the mode text in order.
template <typename Visit> void eachModeItem(std::string_view sqlMode, Visit visit)
{
    // The bound includes size() so that the last item is visited even when it is empty: "A,"
    // yields "A" and "", and an empty mode yields one empty item. After the last item b becomes
    // size() + 1, which ends the loop.
    for (std::size_t b = 0; b <= sqlMode.size();) {
        std::size_t e = sqlMode.find(',', b);
        if (e == std::string_view::npos)
            e = sqlMode.size();
        visit(sqlMode.substr(b, e - b));
        b = e + 1;
    }
}

// The mode without the items in [begin, end).
std::string modeWithout(std::string_view sqlMode, const std::string_view *begin, const std::string_view *end)
{
    std::string out;
    eachModeItem(sqlMode, [&](std::string_view item) {
        // Empty items are dropped too, so the rebuilt list has no stray commas:
        // "ANSI,,STRICT_TRANS_TABLES" without ANSI becomes "STRICT_TRANS_TABLES".
        bool dropped = item.empty();
        for (const std::string_view *d = begin; d != end; ++d)
            dropped = dropped || sameModeItem(item, *d);
        if (!dropped)
            out += (out.empty() ? "" : ",") + std::string(item);
    });
    return out;
}

} // namespace

// Reduces the mode text to the two flags that change how quotes and backslashes are read. Unknown
// items are ignored, and a combined mode such as ANSI sets ansiQuotes even when ANSI_QUOTES is not
// listed beside it.
TMySqlMode TMySqlMode::FromSqlMode(std::string_view sqlMode)
{
    TMySqlMode mode;
    eachModeItem(sqlMode, [&](std::string_view item) {
        if (sameModeItem(item, "NO_BACKSLASH_ESCAPES"))
            mode.noBackslashEscapes = true;
        for (std::string_view quotes : kAnsiQuotesModes)
            if (sameModeItem(item, quotes))
                mode.ansiQuotes = true;
    });
    return mode;
}

// Compares whole items, so "ANSI_QUOTES" does not count as holding "ANSI". Combined modes are not
// expanded here, unlike in FromSqlMode.
bool TMySqlMode::Holds(std::string_view sqlMode, std::string_view item)
{
    bool held = false;
    eachModeItem(sqlMode, [&](std::string_view i) { held = held || sameModeItem(i, item); });
    return held;
}

std::string TMySqlMode::Without(std::string_view sqlMode, std::initializer_list<std::string_view> items)
{
    return modeWithout(sqlMode, items.begin(), items.end());
}

// Removes just these whole items. In "ORACLE,ANSI_QUOTES" the second item stays, so double quotes
// go on marking names.
std::string TMySqlMode::TypeWordsAsWritten(std::string_view sqlMode)
{
    return Without(sqlMode, {"ORACLE", "MAXDB", "EMPTY_STRING_IS_NULL"});
}

// The combined modes have to go along with ANSI_QUOTES itself, since setting one of them would
// switch it on again.
std::string TMySqlMode::WithoutAnsiQuotes(std::string_view sqlMode)
{
    return modeWithout(sqlMode, std::begin(kAnsiQuotesModes), std::end(kAnsiQuotesModes));
}

// Folds ASCII letters to upper case first, because the lists hold capitals and the search compares
// bytes. The MariaDB list is asked first, so MySqlOnly means the word is absent from it.
TMySqlDialect::TReserved TMySqlDialect::ReservedWord(std::string_view word)
{
    std::string upper(word);
    for (char &c : upper)
        c = mysqlscan::AsciiUpper(c);
    if (reservedIn(std::begin(kMariaDbReserved), std::end(kMariaDbReserved), upper))
        return TReserved::MariaDb;
    if (reservedIn(std::begin(kMySqlOnlyReserved), std::end(kMySqlOnlyReserved), upper))
        return TReserved::MySqlOnly;
    return TReserved::No;
}

// Decides whether a name can go into a statement without quotes. Empty names, names with a
// character outside the identifier set and reserved words all answer false, which sends them
// through QuoteIdent when Ident asks.
bool TMySqlDialect::IsPlainIdent(std::string_view name)
{
    if (name.empty() || !plainStart(name.front()))
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return mysqlscan::IsIdentChar(c); }) &&
           !IsReservedWord(name);
}

// Doubling each backquote keeps a name from ending its own quotes: a`b becomes `a``b`. Backslashes
// are copied unchanged because they escape nothing inside a quoted name, so the result does not
// depend on the mode.
std::string TMySqlDialect::QuoteIdent(std::string_view name)
{
    std::string r;
    r.reserve(name.size() + 2);
    r += '`';
    for (char c : name) {
        if (c == '`')
            r += '`';
        r += c;
    }
    r += '`';
    return r;
}

std::string TMySqlDialect::Ident(std::string_view name)
{
    return IsPlainIdent(name) ? std::string(name) : QuoteIdent(name);
}

// An empty database means no qualifier, and the server then looks in the session's current
// database. Both parts are quoted separately; quoting "db.t" as one piece would name a single
// object with a dot in it.
std::string TMySqlDialect::QuoteQualified(std::string_view database, std::string_view name)
{
    return database.empty() ? QuoteIdent(name) : QuoteIdent(database) + "." + QuoteIdent(name);
}

std::string TMySqlDialect::QualifiedIdent(std::string_view database, std::string_view name)
{
    return database.empty() ? Ident(name) : Ident(database) + "." + Ident(name);
}

// Text that already reads as a name or a qualified name is returned exactly as written, with its
// own quotes. Anything else is taken as one raw name and quoted whole: db.t stays db.t, while "my
// table" becomes `my table` and order becomes `order`.
std::string TMySqlDialect::ObjectIdent(std::string_view text) const
{
    std::string database, name;
    return SplitQualified(text, database, name) ? std::string(text) : QuoteIdent(text);
}

// The result is right only for a session whose mode matches m_mode. With NO_BACKSLASH_ESCAPES a
// backslash is an ordinary character, so escaping it would store it twice; without that mode, a
// lone backslash would alter the character after it.
std::string TMySqlDialect::QuoteLiteral(std::string_view value) const
{
    std::string r;
    r.reserve(value.size() + 2);
    r += '\'';
    for (char c : value) {
        if (m_mode.noBackslashEscapes) {
            // The quote doubled is the only escape this mode reads.
            if (c == '\'')
                r += '\'';
            r += c;
            continue;
        }
        // Turns it's into 'it\'s', and a zero byte into the two characters \0, so the literal
        // holds no raw zero bytes or line ends.
        switch (c) {
        case '\0': r += "\\0"; break;
        case '\n': r += "\\n"; break;
        case '\r': r += "\\r"; break;
        case '\\': r += "\\\\"; break;
        case '\'': r += "\\'"; break;
        case '"': r += "\\\""; break;
        case '\x1a': r += "\\Z"; break;
        default: r += c; break;
        }
    }
    r += '\'';
    return r;
}

// Keeps a missing value apart from an empty one: no value gives the bare word NULL, an empty
// string gives ''.
std::string TMySqlDialect::NullOrLiteral(const std::optional<std::string> &value) const
{
    return value ? QuoteLiteral(*value) : std::string("NULL");
}

std::string TMySqlDialect::QuoteAccount(std::string_view user, std::string_view host) const
{
    return QuoteLiteral(user) + "@" + QuoteLiteral(host);
}

bool TMySqlDialect::UnquoteIdent(std::string_view text, std::string &name)
{
    // A name has no backslash escapes, also in double quotes.
    const TToken t = mysqlscan::NextToken(text, 0, std::string_view(), false);
    std::string out;
    // The single token must cover the text from end to end, so surrounding blanks, a qualifier or
    // trailing words are refused. Passing false for first lets a bare reserved word through as a
    // name. The caller's name stays untouched on failure.
    if (t.begin != 0 || t.end != text.size() || !identOfToken(text, t, false, out))
        return false;
    name = std::move(out);
    return true;
}

// Accepts one name or two joined by a dot, with blanks and comments allowed between the parts. A
// single name clears database, so an old qualifier cannot linger; on failure both outputs keep
// their former values.
bool TMySqlDialect::SplitQualified(std::string_view text, std::string &database, std::string &name)
{
    std::size_t pos = 0;
    std::string first, second;
    const TToken a = nextMeaningful(text, pos, false);
    if (!identOfToken(text, a, true, first))
        return false;
    TToken t = nextMeaningful(text, pos, false);
    if (t.kind == TokenKind::End) {
        database.clear();
        name = std::move(first);
        return true;
    }
    if (t.kind != TokenKind::Punct || text[t.begin] != '.')
        return false;
    // The left side of the || runs first and moves pos past the second name; the right side then
    // requires the end of the text, so a.b.c is refused.
    if (!identOfToken(text, nextMeaningful(text, pos, false), false, second) || nextMeaningful(text, pos, false).kind != TokenKind::End)
        return false;
    database = std::move(first);
    name = std::move(second);
    return true;
}

bool TMySqlDialect::UnquoteLiteral(std::string_view text, std::string &value) const
{
    const bool escapes = !m_mode.noBackslashEscapes;
    const TToken t = mysqlscan::NextToken(text, 0, std::string_view(), escapes);
    // The text must be exactly one closed string token; a list, an expression or surrounding
    // blanks are refused.
    if (t.kind != TokenKind::String || t.open || t.begin != 0 || t.end != text.size() || text.size() < 2)
        return false;
    // Under ANSI_QUOTES double quotes enclose a name, not a string, although the lexer reports a
    // string token here.
    if (text.front() == '"' && m_mode.ansiQuotes)
        return false;
    value = mysqlscan::LiteralValue(text, escapes);
    return true;
}

bool TMySqlDialect::ReadLiteralList(std::string_view list, std::vector<std::string> &values) const
{
    return mysqlscan::ReadLiteralList(list, values, !m_mode.noBackslashEscapes);
}

std::string TMySqlDialect::UseStatement(std::string_view database) { return "USE " + QuoteIdent(database); }

// Puts all values into one SET SESSION statement, where the keyword at the front covers the
// assignments after it. An empty list gives an empty string, so there is then nothing to run.
std::string TMySqlDialect::SetSessionStatement(const std::vector<TMySqlSessionValue> &values) const
{
    std::string s;
    for (const auto &v : values) {
        // Numbers go in without quotes, as numeric variables do not accept a string. Under 20
        // digits means at most 9999999999999999999, which still fits an unsigned 64-bit integer;
        // longer digit runs, signs and decimals are written as string literals.
        const bool number = v.value && !v.value->empty() && v.value->size() < 20 && onlyDigits(*v.value);
        s += s.empty() ? "SET SESSION " : ", ";
        s += Ident(v.name) + "=" + (number ? *v.value : NullOrLiteral(v.value));
    }
    return s;
}

std::string TMySqlDialect::CreateDatabaseStatement(std::string_view database)
{
    return "CREATE DATABASE " + QuoteIdent(database);
}

std::string TMySqlDialect::DropDatabaseStatement(std::string_view database, bool ifExists)
{
    return std::string("DROP DATABASE ") + (ifExists ? "IF EXISTS " : "") + QuoteIdent(database);
}

// The definition goes between the parentheses as written, so it must already be valid SQL with its
// own names and literals quoted.
std::string TMySqlDialect::CreateTableStatement(const TSqlName &table, std::string_view definition)
{
    return "CREATE TABLE " + QuoteQualified(table.Database, table.Name) + " (" + std::string(definition) + ")";
}

std::string TMySqlDialect::CreateTableLikeStatement(const TSqlName &target, const TSqlName &source)
{
    return "CREATE TABLE " + QuoteQualified(target.Database, target.Name) + " LIKE " +
           QuoteQualified(source.Database, source.Name);
}

std::string TMySqlDialect::DropTableStatement(const TSqlName &table, bool ifExists)
{
    return std::string("DROP TABLE ") + (ifExists ? "IF EXISTS " : "") + QuoteQualified(table.Database, table.Name);
}

// One statement carries all the pairs, and the server works through them from left to right, so
// their order matters: a swap of a and b runs as a to tmp, b to a, tmp to b. An empty list gives
// an empty string.
std::string TMySqlDialect::RenameTableStatement(const std::vector<std::pair<TSqlName, TSqlName>> &renames)
{
    std::string s;
    for (const auto &[from, to] : renames)
        s += (s.empty() ? "RENAME TABLE " : ", ") + QuoteQualified(from.Database, from.Name) + " TO " +
             QuoteQualified(to.Database, to.Name);
    return s;
}

// Gives text such as SELECT (`a`, `b`), which fits the privileges argument of GrantStatement and
// RevokeStatement.
std::string TMySqlDialect::ColumnPrivilege(std::string_view privilege, const std::vector<std::string> &columns)
{
    std::string s(privilege);
    s += " (";
    for (std::size_t i = 0; i < columns.size(); ++i)
        s += (i ? ", " : "") + QuoteIdent(columns[i]);
    return s + ")";
}

// Writes the part after ON. Names of tables and routines are taken literally by the server, but
// the database name in a database-wide grant is a pattern, so that case alone needs extra
// escaping.
std::string TMySqlDialect::GrantObject(const TMySqlGrantObject &object)
{
    switch (object.kind) {
    case TMySqlGrantObject::Kind::Global:
        return "*.*";
    case TMySqlGrantObject::Kind::Database: {
        std::string pattern;
        for (char c : object.database) {
            // Unescaped, _ and % are wildcards here, and a grant on my_db would also cover myxdb.
            // The name becomes `my\_db`.*, which matches that one database.
            if (c == '_' || c == '%' || c == '\\')
                pattern += '\\';
            pattern += c;
        }
        return QuoteIdent(pattern) + ".*";
    }
    case TMySqlGrantObject::Kind::Table:
        return QuoteQualified(object.database, object.name);
    case TMySqlGrantObject::Kind::Procedure:
        return "PROCEDURE " + QuoteQualified(object.database, object.name);
    case TMySqlGrantObject::Kind::Function:
        return "FUNCTION " + QuoteQualified(object.database, object.name);
    }
    return "*.*";
}

// Privileges are inserted as written, while the object and the account are quoted here. The
// account is written as string literals, so their escaping follows m_mode.
std::string TMySqlDialect::GrantStatement(std::string_view privileges, const TMySqlGrantObject &object,
                                          std::string_view user, std::string_view host, bool grantOption) const
{
    return "GRANT " + std::string(privileges) + " ON " + GrantObject(object) + " TO " + QuoteAccount(user, host) +
           (grantOption ? " WITH GRANT OPTION" : "");
}

// Uses the same GrantObject text as GrantStatement, so a database pattern is spelled with the same
// escapes when it is revoked as when it was granted.
std::string TMySqlDialect::RevokeStatement(std::string_view privileges, const TMySqlGrantObject &object,
                                           std::string_view user, std::string_view host) const
{
    return "REVOKE " + std::string(privileges) + " ON " + GrantObject(object) + " FROM " + QuoteAccount(user, host);
}

} // namespace vnt
