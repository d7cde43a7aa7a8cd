#pragma once
// Informix statement classification, script splitting and statement analysis.
#include "core/VNTAnalyser.h"
#include "core/VNTParser.h"
#include "core/VNTScriptParser.h"

namespace vnt {

// Statement kinds of the Informix parser and engine (one vocabulary with the
// workbench and the main window).
namespace ifxkind {
inline constexpr int CreateDatabase = 1, DropDatabase = 2, RenameDatabase = 3, CreateFunction = 4,
                     DropFunction = 5, AlterFunctionLib = 6, CreateProcedure = 7, DropProcedure = 8,
                     AlterProcedureLib = 9, CreateSequence = 10, DropSequence = 11, RenameSequence = 12,
                     CreateSynonym = 13, DropSynonym = 14, CreateTable = 16, DropTable = 17, RenameTable = 18,
                     CreateTrigger = 19, DropTrigger = 20, CreateView = 22, DropView = 23, Select = 25,
                     SelectInto = 26, UpdateWhere = 27, Insert = 28, DeleteWhere = 29, DeleteAll = 30,
                     UpdateAll = 31, Begin = 32, Commit = 33, Rollback = 34, Database = 35, CreateIndex = 38,
                     DropIndex = 39, RenameIndex = 40, AlterFunction = 43, AlterIndex = 44, AlterProcedure = 45,
                     AlterSequence = 46, AlterTable = 48, Set = 53, Grant = 58, Revoke = 59, LockTable = 60,
                     UnlockTable = 61, ExecuteProcedure = 62, ExecuteFunction = 63, UpdateStatistics = 64,
                     AlterAccessMethod = 65, CreateAccessMethod = 66, CreateAggregate = 67, DropAggregate = 68,
                     CreateCast = 69, CreateType = 70, CreateDuplicate = 71, CreateRole = 73, CreateRowType = 74,
                     DropAccessMethod = 75, RenameColumn = 77, DropDuplicate = 78, AlterFragment = 79,
                     CreateOpclass = 80, DropRole = 81, DropRowType = 82, DropType = 83, StartViolations = 84,
                     StopViolations = 85, Load = 86, Unload = 87, DropOpclass = 88;
} // namespace ifxkind

// The kind of one statement from its leading keywords and object word.
class TIfxParser : public TParser {
public:
    bool Parse(std::string_view text) override;
};

// Splits a script at ";" outside strings, comments and routine bodies.
class TIfxScriptParser : public TScriptParser {
public:
    using TScriptParser::ParseScript;
    bool ParseScript(std::string_view text, std::intptr_t sender, TVNTProgressEvent progress,
                     std::intptr_t tag) override;
    bool DataLineEnds(std::string_view text, std::vector<std::size_t> &ends) const override;
};

// The object names of one statement of a known kind.
class TIfxAnalyser : public TAnalyser {
public:
    bool Analyse(std::string_view text, int stmtKind) override;
};

} // namespace vnt
