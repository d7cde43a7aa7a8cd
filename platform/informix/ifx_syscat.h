// The rest of the system catalogue (indexes, constraints, defaults, views,
// synonyms, sequences, routines, triggers, users and rights, types, access
// methods) and the DDL statements that keep it up to date.
#pragma once

#include "ifx_translate.h"

#include <string>
#include <vector>

struct sqlite3;

namespace vntifx {

struct Connection;

// Creates the catalogue tables a database lacks, with their systables and
// syscolumns rows (tabid below 100) and the built-in rows; 0 or an SQLite code.
int SyscatEnsure(sqlite3 *db, const std::string &dbName, const std::string &owner, int logMode);

// Statements run by the catalogue layer (routines, triggers, synonyms,
// sequences, rights, indexes, views); fills `tr` (action Catalog) when it takes one.
bool SyscatClaim(const std::string &stmt, const std::vector<Token> &t, Translation &tr);
// Index and view statements the translator made: the catalogue follows them.
bool SyscatAdopt(const std::string &stmt, Translation &tr);
// Runs a statement claimed above; 0 or a code (status set).
int SyscatRun(Connection &c, Translation &tr);
// What a DROP TABLE takes with it besides the table, as a server drops them:
// the views over it and the foreign keys of other tables that reference it.
// 0 or a code (status set), after which the caller undoes the statement.
int SyscatBeforeDropTable(Connection &c, const std::string &table);
// Catalogue rows that follow a CREATE, DROP or RENAME TABLE that succeeded;
// 0 or a code (status set), after which the caller undoes the statement.
int SyscatAfterTable(Connection &c, const Translation &tr);

// Whether a batch piece's tokens open a routine (CREATE [DBA] PROCEDURE or
// FUNCTION); whether they hold its END PROCEDURE / END FUNCTION.
bool RoutineHead(const std::vector<Token> &t);
bool RoutineEnd(const std::vector<Token> &t);

void RegisterSequenceFunctions(sqlite3 *db, Connection *c);

// -268 with the constraint's name in `arg` when the failed columns ("t.a, t.b")
// belong to a unique or primary-key constraint, else -239 (a unique index).
int SyscatUniqueCode(sqlite3 *db, std::string &arg);
// RENAME DATABASE a TO b; 0 or a code.
int SyscatRenameDatabase(Connection &c, const std::string &stmt);

} // namespace vntifx
