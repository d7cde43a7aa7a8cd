#pragma once
// The database backup script of the Informix engine, read back for a restore:
// the header brace line (database and delimiter), one restore record per object
// and per GRANT, REVOKE, CREATE ROLE and ALTER statement, each with the offset and
// length of its statement in the script. The reader executes nothing.
//
// Three stages: a lexer (words, quoted strings, "--" and brace comments, blanks,
// single punctuation characters), a cutter that ends a statement at the first
// ";" outside strings and comments (a stored routine at the ";" after its END
// PROCEDURE or END FUNCTION), and a classifier that makes the records.
#include "core/interfaces/VNTIntfDB.h"
#include "core/interfaces/VNTRestoreObj.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vnt::ifxbackup {

// Engine codes of backup scripts.
inline constexpr int kCancelled = -213;
inline constexpr int kScriptUnreadable = 38;

// The list a record belongs to.
enum class TScriptKind { Table, View, Function, Procedure, Sequence, Synonym, Trigger, Index, Grant, Alter };

struct TScriptEntry {
    TScriptKind Kind = TScriptKind::Table;
    std::string Key;      // the list entry's text: the unqualified name, "GRANT", "REVOKE", "CREATE ROLE" or "ALTER"
    std::intptr_t Tag = 0; // the list entry's object: 1 + the offset of the entry's first line
    TRestoreObj Obj;
};

// What a database backup recorded of one unload file it wrote.
struct TFileCheck {
    std::uint64_t Bytes = 0;
    std::uint32_t Crc = 0; // CRC-32
};

struct TBackupScript {
    std::string Database;
    std::string Delimiter;
    std::vector<TScriptEntry> Entries; // in script order
    // The end mark the database backup writes last: found as the script's last
    // piece, with the number of tables it announces.
    bool Complete = false;
    std::int64_t MarkedTables = -1;
    // The unload files' checks, by the file's name (without folder) as
    // CommentName writes it; none in scripts of older backups.
    std::map<std::string, TFileCheck> FileChecks;
};

// The end mark of a database backup script: a comment line, so that readers
// that do not know it pass over it.
std::string EndMark(const std::string &database, std::size_t tables);
// The comment line that records an unload file's length and CRC-32, written before
// the end mark: a restore loads only the very file the script was written with.
// `fileName` without folder.
std::string FileCheckLine(const std::string &fileName, const TFileCheck &check);
// Empty when the script is a whole database backup; else why it is not (no end
// mark, or another number of tables than the mark announces).
std::string IncompleteReason(const TBackupScript &script);

// Whether a statement adds a foreign key: such a key needs the key it
// references, which a later table's statements may make.
bool IsForeignKey(std::string_view statement);
// The statements of a table's DDL after its CREATE TABLE, as the DDL reader
// writes them one a line: its foreign keys appended to `keys`, the rest to `rest`.
void SplitForeignKeys(const std::string &following, std::string &rest, std::string &keys);

// The object a GRANT, REVOKE, ALTER TABLE or CREATE INDEX statement applies to:
// its name without owner, lower case; empty for a database-level statement (a
// GRANT without ON, CREATE ROLE).
std::string StatementTarget(std::string_view statement);

// Asked with the percent read so far; true stops the reading.
using TScriptCancel = std::function<bool(int percent)>;

// Reads a script text. 0; kCancelled when `cancelled` said so (the entries read
// so far stay); kScriptUnreadable with `error` naming the line of the first piece
// that cannot be read (the entries before it stay).
int ReadBackupScript(std::string_view text, TBackupScript &script, std::string &error,
                     const TScriptCancel &cancelled = {});

// The list of a kind inside the lists of a backup or restore.
TStringList &KindList(TVNTObjectLists &lists, TScriptKind kind);
const TStringList &KindList(const TVNTObjectLists &lists, TScriptKind kind);

// Appends every entry to the list of its kind (key and tag).
void FillLists(const TBackupScript &script, TVNTObjectLists &lists);

// The entries a list chooses: items carrying an entry's tag, or items without a
// tag (0) whose text is the entry's key (lists made by hand).
class TChosen {
public:
    explicit TChosen(const TStringList &list);
    bool Holds(const TScriptEntry &entry) const;

private:
    std::unordered_set<std::intptr_t> m_tags;
    std::unordered_set<std::string> m_keys;
};

} // namespace vnt::ifxbackup
