#pragma once
// The MySQL dialect: how the server reads names and values in SQL text, and the
// statements the program makes on its own that carry them. Every name or value
// from outside the program's fixed text reaches SQL through it. Reading goes by
// the engine's lexer (parser/VNTMySqlLexer.h), never a scanner of its own.
//
// Names: backquotes (doubled inside) quote a name under every SQL mode, so a
// name is written in backquotes or, where the caller writes plain names, as it
// stands when nothing in it needs quotes. Values: single quotes, which are a
// literal under every mode (double quotes are a name under ANSI_QUOTES), with
// the escapes the session's mode reads (NO_BACKSLASH_ESCAPES: the quote doubled
// and nothing else). The text is for a client character set in which the bytes
// of a quote and a backslash are always those characters (UTF-8, latin1,
// binary); the engine escapes through the client library for the others.
#include "core/interfaces/IVNTDialect.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vnt {

// What of a session's sql_mode changes how SQL text is read.
struct TMySqlMode {
    bool ansiQuotes = false;         // "..." is a name, not a literal
    bool noBackslashEscapes = false; // a backslash in a literal is a character

    // The mode an sql_mode text sets: ANSI_QUOTES also from the combined modes
    // that include it (ANSI, ORACLE, MAXDB, DB2, MSSQL, POSTGRESQL).
    static TMySqlMode FromSqlMode(std::string_view sqlMode);

    // sql_mode texts read item by item (as @@sql_mode and the catalogue list them,
    // items joined by ","), without regard to case.
    static bool Holds(std::string_view sqlMode, std::string_view item);
    // The mode without the items named. The server lists a combined mode (ORACLE,
    // TRADITIONAL, ...) beside the items it stands for: taking the name out keeps those.
    static std::string Without(std::string_view sqlMode, std::initializer_list<std::string_view> items);
    // The mode without the items under which a type word the program writes reads
    // as another type than the server's own texts name (ORACLE: DATE as DATETIME,
    // BLOB as LONGBLOB; MAXDB: TIMESTAMP as DATETIME) or '' as NULL
    // (EMPTY_STRING_IS_NULL).
    static std::string TypeWordsAsWritten(std::string_view sqlMode);
    // The mode without ANSI_QUOTES and the combined modes that include it: the
    // server's texts then write names in backquotes.
    static std::string WithoutAnsiQuotes(std::string_view sqlMode);
};

// One session variable of SET SESSION; no value: NULL.
struct TMySqlSessionValue {
    std::string name;
    std::optional<std::string> value;
};

// What a GRANT or REVOKE applies to.
struct TMySqlGrantObject {
    enum class Kind { Global, Database, Table, Procedure, Function };
    Kind kind = Kind::Global;
    std::string database; // Database, Table, Procedure, Function
    std::string name;     // Table, Procedure, Function
};

class TMySqlDialect {
public:
    TMySqlDialect() = default;
    explicit TMySqlDialect(TMySqlMode mode) : m_mode(mode) {}
    const TMySqlMode &Mode() const { return m_mode; }

    // ---- names
    // Where a word is a keyword that cannot stand as a name without quotes (in some
    // SQL mode): on MariaDB (and MySQL), or only on MySQL servers.
    enum class TReserved { No, MariaDb, MySqlOnly };
    static TReserved ReservedWord(std::string_view word);
    static bool IsReservedWord(std::string_view word) { return ReservedWord(word) != TReserved::No; }
    // A name that reads as itself without quotes: identifier characters, not
    // beginning with a digit or "$", and no reserved word.
    static bool IsPlainIdent(std::string_view name);
    // The name in backquotes, a backquote in it doubled.
    static std::string QuoteIdent(std::string_view name);
    // The name as it stands where it is plain, else QuoteIdent.
    static std::string Ident(std::string_view name);
    // `database`.`name`; without a database `name`.
    static std::string QuoteQualified(std::string_view database, std::string_view name);
    // database.name with each part as Ident; without a database the name alone.
    static std::string QualifiedIdent(std::string_view database, std::string_view name);
    // A name as a caller holds it: as it stands when it reads as a (qualified)
    // name, else the whole text in backquotes.
    std::string ObjectIdent(std::string_view text) const;

    // ---- values
    // The value as a literal in single quotes the session reads back byte for byte
    // (the escapes the client library writes for the mode).
    std::string QuoteLiteral(std::string_view value) const;
    // NULL without a value, else QuoteLiteral.
    std::string NullOrLiteral(const std::optional<std::string> &value) const;
    // An account as GRANT, CREATE USER and SHOW GRANTS take it: 'user'@'host'.
    std::string QuoteAccount(std::string_view user, std::string_view host) const;

    // ---- reading, as the server reads the text
    // One identifier: a plain word, `...`, or "..." (a name where the server takes
    // only a name: under ANSI_QUOTES, and nowhere else, a statement carries it).
    static bool UnquoteIdent(std::string_view text, std::string &name);
    // database.name or name, blanks and comments allowed around the dot; a bare
    // reserved word is no name (after the dot every word is one).
    static bool SplitQualified(std::string_view text, std::string &database, std::string &name);
    // One string literal ('...', or "..." without ANSI_QUOTES) with the escapes
    // the mode reads; false for anything else. The server writes the literals of
    // its own texts (SHOW CREATE) with backslash escapes in every mode: such a
    // text is read by a dialect without NO_BACKSLASH_ESCAPES.
    bool UnquoteLiteral(std::string_view text, std::string &value) const;
    // A list of literals separated by commas ('a','b''c', "d"), as ENUM and SET
    // members are written, in order, with the escapes the mode reads; false, and
    // no values, for anything else. A member list the server wrote (its type
    // texts) is read by a dialect without NO_BACKSLASH_ESCAPES, as UnquoteLiteral.
    bool ReadLiteralList(std::string_view list, std::vector<std::string> &values) const;

    // ---- statements the program makes on its own
    static std::string UseStatement(std::string_view database);
    // SET SESSION a=1, b='x', c=NULL: a value of digits goes as a number.
    std::string SetSessionStatement(const std::vector<TMySqlSessionValue> &values) const;
    static std::string CreateDatabaseStatement(std::string_view database);
    static std::string DropDatabaseStatement(std::string_view database, bool ifExists = false);
    // CREATE TABLE name (definition): the definition is the caller's, its names made with Ident.
    static std::string CreateTableStatement(const TSqlName &table, std::string_view definition);
    // CREATE TABLE target LIKE source.
    static std::string CreateTableLikeStatement(const TSqlName &target, const TSqlName &source);
    static std::string DropTableStatement(const TSqlName &table, bool ifExists = false);
    // RENAME TABLE a TO b, c TO d: one statement, all renames or none.
    static std::string RenameTableStatement(const std::vector<std::pair<TSqlName, TSqlName>> &renames);
    // A privilege on columns: SELECT (`a`, `b`).
    static std::string ColumnPrivilege(std::string_view privilege, const std::vector<std::string> &columns);
    // The object part of GRANT and REVOKE: *.*, `db`.*, `db`.`t`, PROCEDURE `db`.`p`.
    // A database-level grant reads "_" and "%" in the name as wildcards: they are
    // escaped so the grant reaches this database only.
    static std::string GrantObject(const TMySqlGrantObject &object);
    // GRANT privileges ON object TO 'user'@'host' [WITH GRANT OPTION]; the
    // privileges are the program's own words (with ColumnPrivilege's names).
    std::string GrantStatement(std::string_view privileges, const TMySqlGrantObject &object, std::string_view user,
                               std::string_view host, bool grantOption = false) const;
    std::string RevokeStatement(std::string_view privileges, const TMySqlGrantObject &object, std::string_view user,
                                std::string_view host) const;

private:
    TMySqlMode m_mode;
};

} // namespace vnt
