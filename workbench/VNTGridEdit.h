#pragma once
// Writing the rows of an editable result grid back to its table: the UPDATE,
// INSERT and DELETE texts with names quoted and values written as literals of
// the engine, the condition that identifies a row, the guarded run that changes
// exactly one row or nothing, and the typed comparison of the grid's sort.
#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTDialect.h"
#include "core/interfaces/IVNTRowEdit.h"
#include "core/interfaces/VNTIntfDB.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vnt {

class TRowData;

struct TGridColumn {
    std::string Name;
    int Type = 0;
    bool Blob = false;    // written with WriteBlob, never in SET, VALUES or WHERE
    bool ExtBlob = false; // written with WriteSmartBlob
    bool Simple = false;  // may identify a row
    bool Quoted = false;  // values are string literals
    bool Key = false;     // one of the columns of the table's key
    bool Temporal = false; // a date or time: the server may set it on a write of its own accord
    bool Generated = false; // computed by the server: never written
    bool Large() const { return Blob || ExtBlob; }
};

struct TGridEditContext {
    Ref<IVNTConnection> Conn;
    bool MySql = false;
    std::string Database;    // where the rows were read; empty when not known
    std::string Table;       // as the engine takes it (WriteBlob, WriteSmartBlob)
    std::string QuotedTable; // as it stands in generated SQL (qualified where the engine can)
    std::vector<TGridColumn> Columns;
    // The engine's own comparison of shown values and its session's literals;
    // unset: plain literals.
    Ref<IVNTRowEdit> RowEdit;
    // The engine's way of writing names; unset: QuoteSqlName's.
    Ref<IVNTDialect> Dialect;
    // The column the server numbers on INSERT (auto-increment, SERIAL); empty: none.
    std::string Serial;
    // A key column is marked: the row is found by the key alone.
    bool Keyed() const;
};

// Makes a database current on a connection for the guard's life and puts the one
// before back: the connection is shared, and the tree or a script may have moved
// it since the rows were read. An empty name changes nothing.
class TDatabaseScope {
public:
    TDatabaseScope(IVNTConnection &conn, const std::string &database);
    ~TDatabaseScope();
    TDatabaseScope(const TDatabaseScope &) = delete;
    TDatabaseScope &operator=(const TDatabaseScope &) = delete;
    // False when the database could not be made current.
    bool Ok() const { return m_ok; }

private:
    IVNTConnection &m_conn;
    std::string m_before;
    bool m_switched = false;
    bool m_ok = true;
};

// The statement's table text after " from " up to " where ", a line break or
// "--"; the number of comma-separated items, -1 without " from ". With one item
// the text is cut to its first word (an alias falls away).
int ExtractTableNames(const std::string &statement, std::string &tables);
// True when the text after FROM names one table alone ("t", "t a", "t AS a"):
// no join, no sub-query.
bool SingleTableText(const std::string &statement);

// An identifier as generated SQL takes it where the connection has no dialect:
// MySQL in backquotes (doubled inside); Informix delimits nothing, so only plain
// names pass. Empty when refused.
std::string QuoteSqlName(const std::string &name, bool mySql);
// A name (column, database) in the context's statements: by the engine's dialect
// where the context has it, else QuoteSqlName. Empty when refused.
std::string ContextIdent(const TGridEditContext &ctx, const std::string &name);
// A name as the statement wrote it, without its backquotes or double quotes.
std::string UnquoteSqlName(const std::string &name);
// A table as a statement names it ("t", "db.t", quoted or not) in its parts;
// false when the text is no such name.
bool SplitTableName(const std::string &text, std::string &database, std::string &table);
// A value as a literal of its column: a quoted string (quotes doubled, and for
// MySQL backslashes too), or a number checked as a number ("1,50" as a German
// user types it, or as a result shows a decimal, is 1.50). False when a value of
// an unquoted column is no number.
bool ValueLiteral(const TGridColumn &column, const std::string &value, bool mySql, std::string &literal);
// The same with the session's own quoting where the context has the engine's.
bool ColumnLiteral(const TGridEditContext &ctx, const TGridColumn &column, const std::string &value,
                   std::string &literal);

// What went wrong with a write.
enum class TGridWrite {
    Done,
    NotOne,       // no row is as the grid shows it, or the statement touched another number
    NotUnique,    // several rows are as the grid shows it: none can be told from the others
    Failed,       // the engine answered an error (queued by the engine)
    NoCondition,  // the row offers no column to identify it
    BadValue,     // a value is no literal of its column
    NothingToDo,  // no column to write
    NoDatabase,   // the database the rows were read in cannot be made current
    SessionGone,  // the session that read the rows is closed or was made anew
};

// The condition that finds a stored row as the grid shows it: the key columns
// and every other simple column, each by its value (in the form the engine
// compares it) or IS NULL, so a row another session changed meanwhile is not
// found. Empty when no column qualifies or a value cannot be written.
std::string RowCondition(const TGridEditContext &ctx, const TRowData &row);
// The key columns alone; empty when the grid has no key.
std::string KeyCondition(const TGridEditContext &ctx, const TRowData &row);
// Finds a row again after it was written: by its key, else by its simple
// columns without the dates and times it did not set (the server may have).
std::string ReadBackCondition(const TGridEditContext &ctx, const TRowData &row);
// The row by the simple columns that were not typed (dates and times left out):
// where a trigger changed the typed values, the rest still finds it.
std::string UntypedCondition(const TGridEditContext &ctx, const TRowData &row);
// The grid's columns of the rows matching `condition` (at most `limit`), each as
// its values and NULL bits in the form a result shows them; locked for the
// transaction with `forUpdate`. The number read, -1 when the read failed.
struct TReadValues {
    std::vector<std::string> Values;
    std::vector<std::uint8_t> Nulls;
};
int ReadRows(IVNTConnection &conn, const TGridEditContext &ctx, const std::string &condition, bool forUpdate,
             int limit, std::vector<TReadValues> &rows);
// The statements, empty when there is nothing to send or a value is refused
// (`result` tells which).
// " SET a=1, b='x'" of the typed cells that go into an UPDATE (no large or
// generated column).
std::string BuildSetList(const TGridEditContext &ctx, const TRowData &newRow, TGridWrite &result);
std::string BuildUpdate(const TGridEditContext &ctx, const TRowData &oldRow, const TRowData &newRow,
                        TGridWrite &result);
std::string BuildInsert(const TGridEditContext &ctx, const TRowData &newRow, std::string &newRowCondition,
                        TGridWrite &result);
std::string BuildDelete(const TGridEditContext &ctx, const TRowData &row, TGridWrite &result);

// The grid's sort: integers and decimals as numbers of any length, floats as
// doubles, dates and times as their texts (ISO forms sort as text), the rest as
// text without case. Negative, 0 or positive.
enum class TSortClass { Text, Int, Float, Decimal, Date };
int CompareCells(std::string_view a, std::string_view b, TSortClass kind);
// Sorts `rows` (numbers from 0 below `cellCount`, each row's cell read by
// `cellOf`) stably in CompareCells's order of their cells, descending when
// asked: each cell is read once into a key instead of at every comparison.
void SortCells(const std::function<std::string_view(int)> &cellOf, int cellCount, std::vector<int> &rows,
               TSortClass kind, bool descending);

} // namespace vnt
