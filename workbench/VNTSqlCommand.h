#pragma once
// Jobs of the SQL thread as structured records: a verb and its fields. The
// "&"-separated text form ("UNLOAD_TABLE&orders&/tmp/o.unl&...") is read and
// written only where a text is all there is (an editor's inline command, a stored
// script); a command built with the record's builders keeps a path or name that
// holds "&" or quotes intact.
#include "core/VNTStringList.h"
#include "core/interfaces/VNTIntfDB.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace vnt {

enum class TSqlVerb {
    // Anything that is no verb: SQL for the engine.
    Sql,
    // Command queue.
    Transaction,
    Rollback,
    DbBackup,
    DbRestore,
    BackupObject,
    NBackupObject,
    UnloadTable,
    LoadTable,
    UnloadToServer,
    LoadFromServer,
    WriteBlob,
    KillSession,
    SwitchSingleUser,
    ReadObject,
    NReadObject,
    DumpBinLog,
    EraseFile,
    // Statement queue: verbs that open a result set.
    CalcDbSize,
    CalcExtents,
    ListProcesses,
    SelectAll,
    SelectLimit,
    ShowObjects,
    NShowObjects,
    StatisticsServer,
};

// The object kinds of the READ verbs.
enum class TReadKind { Event, Function, Procedure, Sequence, Table, Trigger, View, Synonym };

// Raised for a field that must be a number and is not (the job then fails with 7).
class ECommandField : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TSqlCommand {
public:
    TSqlVerb Verb = TSqlVerb::Sql;
    TReadKind ReadKind = TReadKind::Table;
    // Field 2 onwards of the text form (Fields[0] is field 2); SQL: Fields[0] is the text.
    std::vector<std::string> Fields;
    // DB_BACKUP and DB_RESTORE: the object lists.
    std::shared_ptr<TVNTObjectLists> Lists;
    // WRITE_BLOB: the value.
    std::string Bytes;
    // DUMP_BINLOG: receives the dumped file's name.
    std::shared_ptr<TStringList> Output;

    // Field n of the text form (from 2); empty when missing.
    const std::string &Field(int n) const;
    // Decimal with a default when empty or no number.
    int Int(int n, int def) const;
    // Hexadecimal; raises ECommandField unless valid.
    unsigned Hex(int n) const;
    // The first character of a delimiter field.
    std::string Delimiter(int n) const;
    const std::string &Sql() const { return Field(2); }

    // The text form.
    std::string Text() const;

    static TSqlCommand MakeSql(const std::string &sql);
    static TSqlCommand Make(TSqlVerb verb, std::vector<std::string> fields);
    static TSqlCommand Transaction() { return Make(TSqlVerb::Transaction, {}); }
    static TSqlCommand Rollback() { return Make(TSqlVerb::Rollback, {}); }
    static TSqlCommand DbBackup(const TBackupOptions &options, int threads, std::shared_ptr<TVNTObjectLists> lists);
    static TSqlCommand DbRestore(const std::string &file, const std::string &database, const std::string &delimiter,
                                 const TBackupOptions &options, int threads, const std::string &dbspace,
                                 int logMode, std::shared_ptr<TVNTObjectLists> lists);
    static TSqlCommand UnloadTable(const std::string &table, const std::string &file, const std::string &where,
                                   const std::string &delimiter, bool header = false, bool allRows = true,
                                   int firstRow = 0, int lastRow = -1, bool overwrite = true);
    static TSqlCommand LoadTable(const std::string &table, const std::string &file, const std::string &duplicates,
                                 const std::string &columns, const std::string &delimiter, int skipLines = 0,
                                 bool clearFirst = true, bool flag = false);
    static TSqlCommand ReadObject(TReadKind kind, int id);
    static TSqlCommand ReadObject(TReadKind kind, const std::string &name);
    static TSqlCommand KillSession(const std::string &sessionId, bool queryOnly);
    static TSqlCommand WriteBlob(const std::string &table, const std::string &column, const std::string &where,
                                 int number, std::string bytes);
    static TSqlCommand SelectLimit(const std::string &table, int count);
};

// The verb names, as the text form spells them.
const char *VerbName(TSqlVerb verb);
const char *ReadKindName(TReadKind kind);

// Reads a command text. Verbs are matched at the start of the text and must end
// there or be followed by "&"; TRANSACTION and ROLLBACK only as the whole text.
// `statementQueue` chooses the verbs of the statement queue; any other text is SQL.
// Fields are split with GetSubString ("&" inside quotes does not split).
TSqlCommand ParseCommandText(const std::string &text, bool statementQueue);

// The editor's inline load line "{@LOAD file}" as a load command (the table is the
// file's name without its extension); false for other texts.
bool InlineLoadCommand(const std::string &line, TSqlCommand &cmd);

} // namespace vnt
