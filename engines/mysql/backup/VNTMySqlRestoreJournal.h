#pragma once
// The checks a left restore journal passes before its reader acts on it: it
// names only its own run's databases, its target's objects and the keys it
// recorded, and each statement it keeps makes or grants on exactly the object
// its step names.
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"

#include <string>
#include <vector>

namespace vnt::mybackup {

// Empty when the journal may be acted on; else the line it refuses (as the
// marker names it). `fileRun`: the run name the marker's file name carries.
std::string JournalRefusal(const TRestoreMarkerInfo &journal, const std::string &fileRun);
// The object's text makes the object of that kind, database and name (a
// trigger: on that table), read as the server reads it under the object's SQL mode.
bool MakesObject(const TKeptObject &k);
// `grant` gives rights on the object `k` alone, to one account.
bool GrantsOnObject(const TKeptObject &k, const std::string &grant);
// `text` adds the key `k` to its own table, referring into one of `refers`.
bool AddsKey(const TKeptObject &k, const std::string &text, const std::vector<std::string> &refers);
// A statement of statement kind `kind` (its number) the run kept for after
// the swap changes only `database`: every name its head qualifies is of it.
bool LaterActsOn(const std::string &kind, const std::string &text, const std::string &database);
// A trigger's text with FOLLOWS or PRECEDES (`keyword`) `neighbour` after its
// FOR EACH ROW: the place it had in its table's firing order.
std::string PlacedTriggerText(const std::string &text, const std::string &sqlMode, const std::string &keyword,
                              const std::string &neighbour);

} // namespace vnt::mybackup
