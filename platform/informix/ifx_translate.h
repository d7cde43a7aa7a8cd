// Translator: Informix SQL text -> what the stand-in runs on SQLite.
//
// Entry points: Tokenize, SplitBatch (ifx_tokens.cpp), Translate: the
// statements in ifx_translate.cpp, INSERT / UPDATE / DELETE / SELECT in
// ifx_rewrite.cpp, column types and literals in ifx_coltypes.cpp, after the
// token rewrites of ifx_dialect.cpp (casts, qualifiers, outer joins,
// sysmaster). The translator knows no SQLite handle; it asks the catalogue
// through TranslateContext.
#pragma once

#include "vntifx.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vntifx {

struct Token {
    enum Kind { Ident, Number, String, Param, Punct };
    Kind kind;
    std::string text;     // identifiers as written; strings without quotes
    size_t pos = 0;       // offset in the statement text
    size_t len = 0;       // length in the statement text
    char quote = 0;       // '\'' or '"' for strings
    bool delimited = false; // "..." read as a name (DELIMIDENT): its text kept as written, no keyword
    bool Is(const char *word) const; // identifier or punctuation, case-insensitive
};

// Whether "..." is a name (DELIMIDENT set in the environment table, not "n"),
// as the statements read from now on take it.
bool DelimitedNames();

// 0, or -201 with errPos (0-based) for an unterminated string or comment.
// With `numberLists`, IN ( n, n, ... ) of at least 64 plain whole numbers is one
// Number token whose text is the numbers with their commas (a 1 MB list would
// otherwise be a hundred thousand tokens).
int Tokenize(std::string_view sql, std::vector<Token> &out, size_t &errPos, bool numberLists = false);
// A statement whose first word is SELECT, INSERT, UPDATE or DELETE.
bool RowStatementText(std::string_view sql);
// At token `i`, the first number of IN ( [-]n, [-]n, ... ) of at least 64
// numbers (or one token the tokenizer made of them): the index of its ")"
// before `to`; else 0.
size_t NumberListEnd(const std::vector<Token> &t, size_t i, size_t to);

struct StatementSpan {
    std::string text;
    size_t offset = 0;    // in the batch
    std::vector<Token> tokens; // of `text`, when the split read them already
    bool tokenized = false;
};
// Splits at ";" outside strings and comments; blank pieces are dropped.
std::vector<StatementSpan> SplitBatch(const std::string &sql);
// The same pieces handed to `visit` one by one as they are found (the span is
// valid during the call only); stops when `visit` answers false.
void SplitBatch(const std::string &sql, const std::function<bool(const StatementSpan &)> &visit);

inline bool IsSerialType(int coltype)
{
    const int t = coltype & 0xFF;
    return t == SQLSERIAL || t == SQLSERIAL8 || t == SQLBIGSERIAL;
}

// A column as the catalogue keeps it.
struct ColumnDef {
    std::string name;     // lower case
    int coltype = 0;      // SQL type without SQLNONULL
    int collength = 0;    // encoded length (unsigned form)
    int xid = 0;          // extended type id
    bool notNull = false;
    int64_t serialStart = 1;
    bool stored = false;  // a value converted for it is stored (range checked)
    std::string defaultSql; // SQLite text of the default, empty for none
    std::string constraintSql; // SQLite column constraints (PRIMARY KEY, CHECK ...)
};

struct TableDef {
    std::string name;     // lower case
    std::string owner;
    std::string storage;  // the SQLite name where it is not `name`
    bool temp = false;
    std::vector<ColumnDef> cols;
    std::vector<std::string> constraints; // SQLite table-constraint texts
};

enum class Action {
    Sql,              // run `sqlite` (no rows)
    Query,            // run `sqlite`, rows
    CreateTable,      // `table`
    DropTable,        // `object`
    RenameTable,      // `object` -> `object2`
    CreateDatabase,   // `object`, `logMode`, `dbspace`
    DropDatabase,     // `object`
    Database,         // `object`, `exclusive`
    CloseDatabase,
    Begin, Commit, Rollback,
    NoOp,             // accepted, nothing to run
    Catalog           // run by the catalogue layer (`catalogKind`, `source`)
};

// A literal of a translated statement: where it sits in the SQLite text,
// where it came from, and the column whose type converted it.
struct LiteralSlot {
    size_t outPos = 0, outLen = 0;
    size_t srcPos = 0;           // offset of its token (of the "-" of a negative number)
    bool converted = false;
    ColumnDef col;
};

struct Translation {
    Action action = Action::Sql;
    int stmtType = 0;            // SQ_* of vntifx.h
    std::string sqlite;
    std::string object, object2;
    TableDef table;
    int logMode = 0;             // 0 none, 1 log, 2 buffered, 3 ANSI
    std::string dbspace;
    bool exclusive = false;
    int nParams = 0;
    bool hasWhere = false;
    std::string insertTable;     // target of an INSERT (serial report)
    std::vector<std::string> sysmaster; // sysmaster tables to compute before running
    int catalogKind = 0;         // statement kind of a Catalog action
    std::string source;          // the statement text of a Catalog action
    // error: code, 1-based offset in the statement, message argument
    int error = 0;
    int errorPos = 0;
    std::string errorArg;
    // databases the statement names with "db:" qualifiers (lower case)
    std::vector<std::string> databases;
    // the statement reads sysmaster tables only ("sysmaster:" qualifiers),
    // emitted as the attached schema sysmaster
    bool sysmasterOnly = false;
    // output offset -> statement offset, for mapping SQLite's error offsets
    std::vector<std::pair<size_t, size_t>> posMap;
    // DROP ... IF EXISTS / CREATE ... IF NOT EXISTS of the object `existenceName`
    bool ifExists = false;
    bool ifNotExists = false;
    std::string existenceName;
    // EXECUTE PROCEDURE / FUNCTION: the routine and its argument count
    std::string routineCall;
    int routineArgs = 0;
    std::string routineKinds;    // per argument: its kind where a literal shows it, else '?'
    // literals of an INSERT, UPDATE, DELETE or SELECT, in output order
    std::vector<LiteralSlot> literals;
    // tables an INSERT, UPDATE, DELETE or SELECT names (lower case, the
    // target of a change first)
    std::vector<std::string> tables;
    int explain = -1;            // SET EXPLAIN: 1 on, 0 off
    // SET LOCK MODE: 0 NOT WAIT, -1 WAIT, else seconds; -2 for other statements
    int lockWait = -2;
    // table names were replaced by their SQLite names: offsets are of that text
    bool storedNames = false;
    // then also the statement as written and where each replacement stands:
    // (offset in the text given on, its length, offset as written, length)
    std::string written;
    std::vector<std::array<size_t, 4>> replaced;
};

// An offset (1-based) of the text with SQLite names as an offset of the
// statement as written.
int WrittenOffset(const Translation &tr, int pos);

struct TranslateContext {
    std::function<std::vector<ColumnDef>(const std::string &table)> tableColumns;
    std::string dbdate;          // DBDATE of the connection
    std::string user;
    std::string server;
    std::string currentDb;       // empty when none is open
    // the owners of the objects of a name (tables, views, synonyms, sequences,
    // routines, triggers, indexes), each with the code "not found" has for its kind
    std::function<std::vector<std::pair<int, std::string>>(const std::string &name)> ownersOf;
    // MODE ANSI: an unqualified name is the current user's; the owners of the user
    // tables, views, synonyms and sequences of a name (the catalogue's own aside)
    bool ansi = false;
    std::function<std::vector<std::string>(const std::string &name)> tableOwners;
    // MODE ANSI: the SQLite name of owner.name where it is not the name (two
    // owners hold tables of that name), else empty; `exact` for a quoted owner
    std::function<std::string(const std::string &owner, bool exact, const std::string &name)> storageOf;
    // SQLite names of such tables an enclosing statement put in (a view's query)
    std::vector<std::string> storedNames;
};

Translation Translate(const std::string &stmt, const TranslateContext &ctx);

// Checks a number stored into a numeric column: 0, or the code Informix gives
// for a value the column's type cannot hold (range, precision, not a number).
// `canonical` is set to the number's canonical text.
int CheckStoredNumber(const ColumnDef &c, const std::string &text, std::string &canonical);

// The CHECK clause that refuses a value the column's numeric type cannot hold
// (" CHECK (ifx_fits(...))"), empty for other types. It holds for every way a
// value arrives: literals, bound values, expressions, routines.
std::string SqliteValueCheck(const ColumnDef &c);

// SQLite column declaration for an Informix column.
std::string SqliteColumnDecl(const ColumnDef &c);
// Parses an Informix column type at tokens[i]; advances i. 0 or -201.
int ParseColumnType(const std::vector<Token> &t, size_t &i, ColumnDef &c);
// Converts a literal (already unquoted) for storage in a column of that
// type; 0 and the SQLite literal text, or an error code.
int ConvertLiteral(const ColumnDef &c, const std::string &value, bool isString,
                   const TranslateContext &ctx, std::string &sqliteLiteral);
std::string QuoteLiteral(const std::string &s);
// A name in SQLite's double quotes, a quote in it doubled.
std::string QuoteName(const std::string &name);
std::string Lower(const std::string &s);

} // namespace vntifx
