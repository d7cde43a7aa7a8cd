// Stored routines that run: what the statement and catalogue layers call.
#pragma once

#include "ifx_translate.h"

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

namespace vntifx {

struct Connection;

// A value as SQLite holds it (SQLITE_NULL, _INTEGER, _FLOAT, _TEXT, _BLOB).
struct SplValue {
    int type = 5; // SQLITE_NULL
    int64_t i = 0;
    double d = 0;
    std::string s;
};

// CREATE PROCEDURE / FUNCTION: 0, or the code with the 1-based offset of the
// part that is no SPL.
int SplCheckRoutine(const std::string &createText, int &errPos);
// A routine was created or dropped: parsed forms and function names are read again.
void SplRoutinesChanged();

// A client's EXECUTE PROCEDURE / EXECUTE FUNCTION: a query over the routine's rows.
bool SplTranslateCall(const std::string &stmt, const std::vector<Token> &t, const TranslateContext &ctx,
                      Translation &tr);
// Before a statement is prepared on the connection's database: routines usable
// as SQL functions and the row source of a routine call. 0 or a code.
int SplPrepare(Connection &c, Translation &tr);

// A client's routine call runs before its statement steps, outside any SQLite
// statement: its own statements then commit one by one and see other
// sessions' commits (a routine that waits for another session needs both).
// The SQL of the call's arguments ("" without any); false for no call.
bool SplCallArguments(const Translation &tr, std::string &args);
// Runs the call and keeps its rows for the call table. 0 or a code.
int SplPrerunCall(Connection &c, const Translation &tr, const std::vector<SplValue> &args);

// Runs a routine by name with its arguments; its rows (one for a function,
// any number for RETURN ... WITH RESUME). 0 or a code with the status set.
// Routines of one name are told apart by their parameter types, which the
// values' kinds fit best (see RoutineFit).
// A routine's name as a call names it: "name", or with its owner "=owner.name"
// (a quoted owner, matched as written) or "~owner.name" (in any case). The
// owner part of such a name, and the name without it:
std::string RoutineOwnerKey(const std::string &owner, bool quoted);
std::string RoutinePlainName(const std::string &name);
int SplCall(Connection &c, const std::string &name, const std::vector<SplValue> &args,
            std::vector<std::vector<SplValue>> &rows);

// The parameter types of a routine as sysprocedures.paramtypes keeps them
// ("integer,char(10)"); a type that does not parse keeps its text in `name`
// with coltype -1.
std::vector<ColumnDef> RoutineParamTypes(const std::string &list);
// A parameter list in the server's spelling of each type ("int" becomes
// "integer"); a type without one keeps its text.
std::string CanonicalParamTypes(const std::string &list);
// Two parameter lists of the same types ("int" and "integer" alike).
bool SameParamTypes(const std::string &a, const std::string &b);
// The same types, their lengths, precisions and qualifiers aside: a routine's
// signature as a GRANT, REVOKE or DROP may name it.
bool SameParamKinds(const std::string &a, const std::string &b);
// How well arguments fit a routine's parameters, higher is better: per
// argument kind 'i' integer, 'f' other number, 's' text, '?' unknown.
int RoutineFit(const std::string &kinds, const std::string &paramTypes);
// The kinds of argument values (SQLite's types; NULL is unknown).
std::string ArgKinds(const std::vector<SplValue> &args);

// CREATE TRIGGER after its catalogue rows: the action lists are checked and
// the row actions hooked to the table. 0 or a code (errPos 1-based).
int SplCreateTrigger(Connection &c, int64_t trigid, const std::string &text, int &errPos);
void SplDropTrigger(Connection &c, int64_t trigid);
// REFERENCING OLD [AS] o NEW [AS] n at t[i] (nothing there is fine); false
// when a correlation name is missing.
bool ReadReferencing(const std::vector<Token> &t, size_t &i, std::string &oldName, std::string &newName);

// Around one INSERT / UPDATE / DELETE: the BEFORE actions of the table's
// triggers, then (when the statement succeeded) the AFTER actions; a failure
// anywhere takes the statement and the actions back.
class TriggerScope {
public:
    TriggerScope(Connection &c, const Translation &tr);
    TriggerScope(const TriggerScope &) = delete;
    TriggerScope &operator=(const TriggerScope &) = delete;
    ~TriggerScope();
    int Before();            // 0 or a code
    int After(int code);     // the statement's code in, the final code out

private:
    int Finish(int code);
    Connection &m_c;
    std::vector<int64_t> m_ids;
    bool m_open = false;
};

// Drops what the connection keeps for routines (before its database handle closes).
void SplForget(Connection &c);

} // namespace vntifx
