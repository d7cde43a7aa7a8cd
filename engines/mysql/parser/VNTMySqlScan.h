#pragma once
// Scanners for MySQL statement text: the statement kind, the split of a script into
// statements, and the names a statement of a given kind acts on. They work on the
// text alone, without the server; the parser classes of the engine wrap them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vnt::mysqlscan {

// Statement kinds shared with the other engines and the SQL editor.
enum Kind {
    kNone = 0,
    kCreateDatabase = 1, kDropDatabase = 2, kRenameDatabase = 3,
    kCreateFunction = 4, kDropFunction = 5,
    kCreateProcedure = 7, kDropProcedure = 8,
    kCreateSequence = 10, kDropSequence = 11,
    kCreateTable = 16, kDropTable = 17, kRenameTable = 18,
    kCreateTrigger = 19, kDropTrigger = 20,
    kCreateView = 22, kDropView = 23,
    kSelect = 25, kUpdate = 27, kInsert = 28, kDelete = 29,
    kBegin = 32, kCommit = 33, kRollback = 34, kUse = 35,
    kCreateEvent = 36, kDropEvent = 37, kCreateIndex = 38, kDropIndex = 39,
    kAlterDatabase = 41, kAlterEvent = 42, kAlterFunction = 43, kAlterProcedure = 45,
    kAlterTable = 48, kAlterView = 50,
    kSetIsolation = 52, kSet = 53,
    kCreateUser = 54, kDropUser = 55, kRenameUser = 57,
    kLock = 60, kUnlock = 61, kCall = 62,
};

// The kind of one statement; 0 when not classified. A keyword that ends the
// text is not taken: the text may be a statement still being written.
int ParseKind(std::string_view text);
// The kind of one statement that runs, as the engine reads it: ParseKind's, and a
// transaction word that is the whole statement (COMMIT, ROLLBACK or BEGIN cut from
// a script without its delimiter), which ParseKind leaves unclassified.
int RunKind(std::string_view statement);

struct TScriptStatement {
    std::string text;
    int offset = 0; // from 0
    std::size_t length = 0; // the statement's bytes in the script from offset
    int line = 0;
    int lines = 0;
    // SplitScriptKinds only: `known` when the split read the statement as the engine
    // would (one statement, under ";" and backslash escapes); then its RunKind and
    // whether GivesNoResultSet holds for it.
    bool known = false;
    int kind = 0;
    bool noResultSet = false;
};

struct TSplitResult {
    std::vector<TScriptStatement> statements;
    int errorOffset = -1;
    // Offsets of the CR and LF bytes inside string literals and quoted names, each
    // read under the SQL mode the script had set before it.
    std::vector<std::size_t> dataLineEnds;
};

// Maps a position of the script to a line; without one the position itself is used.
using PosToLine = std::function<int(int pos)>;
// Progress: percent passed; return false to cancel.
using Progress = std::function<bool(int percent)>;

// Splits a script into statements (comments, quotes, DELIMITER lines, the blocks of
// stored routines and of BEGIN NOT ATOMIC). A statement's text is the script's bytes
// from its first token up to its delimiter, without trailing blanks. False when
// cancelled or when the text ends inside a comment, quote or block after at least
// one statement (errorOffset names the unfinished statement). Built from the lexer
// (VNTMySqlLexer.h) and the block tracker (VNTMySqlBlocks.h).
bool SplitScript(std::string_view text, TSplitResult &out, const PosToLine &posToLine = {},
                 const Progress &progress = {});
// As SplitScript, but a statement is only where it stands (offset and length): its
// text stays empty, so a long script is not held a second time in pieces.
bool SplitScriptPlaces(std::string_view text, TSplitResult &out, const PosToLine &posToLine = {},
                       const Progress &progress = {});

// As SplitScriptPlaces, and each statement's kind where the split can tell it.
bool SplitScriptKinds(std::string_view text, TSplitResult &out, const PosToLine &posToLine = {},
                      const Progress &progress = {});
// As SplitScriptPlaces (SplitScriptKinds with `withKinds`), each statement given to
// `each` as it is found instead of a list of them all: a script of millions of
// statements is not held a second time as places. `errorOffset` as in TSplitResult.
using StatementSink = std::function<void(const TScriptStatement &)>;
bool SplitScriptEach(std::string_view text, bool withKinds, const StatementSink &each, int &errorOffset,
                     const PosToLine &posToLine = {}, const Progress &progress = {});

// True for one INSERT, REPLACE, UPDATE or DELETE that cannot give a result set (no
// RETURNING) and holds no parameter marker "?": the server answers it alike on the
// plain and the prepared path. False when unsure (a versioned comment first, an
// unfinished quote, a second statement).
bool GivesNoResultSet(std::string_view text);

// The kind of each statement of a text, in order: RunKind of every statement
// SplitScript cuts; false when it cannot cut the text. `oneWrite`: GivesNoResultSet
// holds for the text, which then, on one line from its first word, is one statement
// and is not cut again.
bool StatementKinds(std::string_view text, bool oneWrite, std::vector<int> &kinds);

struct TAnalysis {
    std::vector<std::string> names;     // object names
    std::vector<std::string> databases; // database part of each name ("" when none)
    std::vector<std::string> second;    // old names of RENAME; a trigger's database
    std::vector<std::string> third;     // the table of a new trigger
};

// The objects a statement of the given kind creates, drops, renames, alters,
// inserts into or locks. True when a name was found (kind 61: when TABLES was).
bool Analyse(std::string_view text, int kind, TAnalysis &out);

// Removes one level of `...`, "..." or '...' quoting (doubled quotes inside kept once).
std::string Unquote(std::string_view name);

} // namespace vnt::mysqlscan
