// Informix forms rewritten on the token list before the per-statement
// translation: casts, database and owner qualifiers, sysmaster tables,
// Informix OUTER joins, SELECT ... INTO TEMP and identifiers that SQLite
// reads as keywords.
#pragma once

#include "ifx_translate.h"

#include <set>
#include <string>
#include <vector>

namespace vntifx {

struct DialectNotes {
    std::set<std::string> sysmaster; // sysmaster tables the statement reads
    std::vector<std::string> databases; // named by db: qualifiers (lower case)
    std::string intoTemp;            // SELECT ... INTO TEMP <name>
    int numberedParams = 0;          // parameters renumbered as ?N (moved by an OUTER join)
};

// 0, or an error code with errPos (offset in the statement).
// Other sysmaster tables are read through the attached "sysmaster" schema
// unless `currentDb` is sysmaster itself.
int DialectPrepass(std::vector<Token> &t, DialectNotes &notes, const std::string &currentDb, size_t &errPos);

// The tables the stand-in computes for sysmaster (lower case names).
bool IsSysmasterTable(const std::string &name);

} // namespace vntifx
