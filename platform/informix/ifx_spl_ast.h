// Stored routines: the parsed form of a CREATE PROCEDURE / FUNCTION text.
//
// The parser reads the whole CREATE text once; expressions and SQL statements
// stay Informix text (with the scope they were written in), because they run
// through the translator on the connection's database when the routine runs.
#pragma once

#include "ifx_translate.h"

#include <memory>
#include <string>
#include <vector>

namespace vntifx::spl {

// A variable as a statement sees it: a slot of the routine's frame, or a
// global of the session (by name).
struct VarRef {
    int slot = -1;
    bool global = false;
    std::string name;     // lower case
};

struct Scope {
    int parent = -1;
    std::vector<std::pair<std::string, VarRef>> names; // in declaration order
};

// Informix text of an expression or statement, and the scope it names variables in.
struct Text {
    std::string text;
    size_t pos = 0;       // offset in the routine text
    int scope = 0;
};

struct VarDecl {
    std::string name;
    bool global = false;
    bool hasType = true;
    ColumnDef type;       // coltype/collength; likeTable set for LIKE t.c
    std::string likeTable, likeColumn;
    Text defaultValue;    // empty text: none
};

enum class Kind {
    Block, Let, If, Case, While, For, Foreach, Continue, Exit, Return, Raise, Trace, DebugFile, System, Call, Sql
};

struct Handler;

struct Node {
    Kind kind = Kind::Sql;
    size_t pos = 0;
    int scope = 0;
    // Block: its statements and exception handlers; Let/Call/Foreach/Sql: targets
    std::vector<Node> body;
    std::vector<std::shared_ptr<Handler>> handlers;
    std::vector<VarDecl> defines;         // Block: DEFINEs to initialise on entry
    std::vector<VarRef> targets;          // LET a, b / INTO / RETURNING / FOR variable
    std::vector<Text> exprs;              // LET values, RETURN values, RAISE args, FOR list items
    Text sql;                             // Sql / Foreach query / Call / System / Trace / condition
    // If: one condition per branch (exprs) with its statements; the ELSE part in `elseBody`.
    // Case: the value in `sql`, one WHEN value per branch (exprs), the ELSE part likewise
    std::vector<std::vector<Node>> branches;
    std::vector<Node> elseBody;
    bool hasElse = false;
    // FOR: ranges [from, to, step] (step may be empty); plain items in exprs
    struct Range { Text from, to, step; bool isRange = false; };
    std::vector<Range> ranges;
    std::string loop;                     // Continue/Exit: FOR, WHILE, FOREACH ("" any)
    bool resume = false;                  // RETURN ... WITH RESUME
    bool callIsFunction = false;          // Foreach/Call over a routine: EXECUTE/CALL form
    std::string callee;                   // routine name of a Call / Foreach EXECUTE
    std::vector<Text> args;               // its arguments
    bool traceKeyword = false;            // TRACE ON / OFF / PROCEDURE (sql.text holds the word)
    bool append = false;                  // SET DEBUG FILE ... WITH APPEND
};

struct Handler {
    std::vector<int> codes;               // IN (...); empty: every error
    std::vector<VarRef> set;              // SET sqlcode, isamcode, text
    std::vector<Node> body;
    bool resume = false;
    int scope = 0;
};

struct Param {
    std::string name;
    ColumnDef type;
    bool out = false;
    Text defaultValue;
};

struct Routine {
    std::string name;                     // lower case
    std::string owner;
    bool dba = false;
    bool isFunction = false;
    std::vector<Param> params;            // slots 0..n-1
    std::vector<ColumnDef> returns;       // RETURNING types
    std::vector<std::string> returnNames; // AS names ("" none)
    std::vector<Scope> scopes;
    int slots = 0;
    Node body;                            // the outermost block
    std::string source;                   // the CREATE text
};

struct ParseError {
    int code = 0;
    int pos = 0;                          // 1-based offset in the CREATE text
};

// Parses a CREATE [DBA] PROCEDURE / FUNCTION text. nullptr and the error
// (-201 and the offset of the token that does not fit) when it is not SPL.
std::shared_ptr<const Routine> ParseRoutine(const std::string &text, ParseError &err);

} // namespace vntifx::spl
