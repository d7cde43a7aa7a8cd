/*
 * Converts jobs between TSqlCommand records and their "&"-separated text. Two verb tables, one for
 * each queue, drive both directions: ParseCommandText searches the table its caller selects, and
 * VerbName searches both for Text. The builders fill Fields in the order in which Field, Int and
 * Hex later address them by number, so a builder and the code reading its fields have to agree on
 * positions. Text that matches no verb becomes an SQL record holding it unchanged.
 */
#include "workbench/VNTSqlCommand.h"

#include "core/VNTTools.h"

#include <charconv>
#include <cstdio>

namespace vnt {

namespace {

// One spelling of a verb. The kind matters only for the READ verbs; the {} of the others is the
// first enumerator, Event, and ParseCommandText copies it into the record all the same.
struct VerbEntry {
    TSqlVerb verb;
    const char *name;
    bool whole; // must be the whole text
    TReadKind kind;
};

// The order is free, because a name matches only up to an "&" or the end of the text and so cannot
// match as the beginning of a longer one. The READ verbs appear once for each object kind.
const VerbEntry kCommandVerbs[] = {
    {TSqlVerb::Transaction, "TRANSACTION", true, {}},
    {TSqlVerb::Rollback, "ROLLBACK", true, {}},
    {TSqlVerb::DbBackup, "DB_BACKUP", false, {}},
    {TSqlVerb::DbRestore, "DB_RESTORE", false, {}},
    {TSqlVerb::BackupObject, "BACKUP_OBJECT", false, {}},
    {TSqlVerb::NBackupObject, "N_BACKUP_OBJECT", false, {}},
    {TSqlVerb::UnloadTable, "UNLOAD_TABLE", false, {}},
    {TSqlVerb::LoadTable, "LOAD_TABLE", false, {}},
    {TSqlVerb::UnloadToServer, "UNLOAD_TO_SERVER", false, {}},
    {TSqlVerb::LoadFromServer, "LOAD_FROM_SERVER", false, {}},
    {TSqlVerb::WriteBlob, "WRITE_BLOB", false, {}},
    {TSqlVerb::KillSession, "KILL_SESSION", false, {}},
    {TSqlVerb::SwitchSingleUser, "SWITCH_SINGLEUSER", false, {}},
    {TSqlVerb::ReadObject, "READ_EVENT", false, TReadKind::Event},
    {TSqlVerb::ReadObject, "READ_FUNCTION", false, TReadKind::Function},
    {TSqlVerb::ReadObject, "READ_PROCEDURE", false, TReadKind::Procedure},
    {TSqlVerb::ReadObject, "READ_SEQUENCE", false, TReadKind::Sequence},
    {TSqlVerb::ReadObject, "READ_TABLE", false, TReadKind::Table},
    {TSqlVerb::ReadObject, "READ_TRIGGER", false, TReadKind::Trigger},
    {TSqlVerb::ReadObject, "READ_VIEW", false, TReadKind::View},
    {TSqlVerb::ReadObject, "READ_SYNONYM", false, TReadKind::Synonym},
    {TSqlVerb::NReadObject, "N_READ_EVENT", false, TReadKind::Event},
    {TSqlVerb::NReadObject, "N_READ_FUNCTION", false, TReadKind::Function},
    {TSqlVerb::NReadObject, "N_READ_PROCEDURE", false, TReadKind::Procedure},
    {TSqlVerb::NReadObject, "N_READ_SEQUENCE", false, TReadKind::Sequence},
    {TSqlVerb::NReadObject, "N_READ_TABLE", false, TReadKind::Table},
    {TSqlVerb::NReadObject, "N_READ_TRIGGER", false, TReadKind::Trigger},
    {TSqlVerb::NReadObject, "N_READ_VIEW", false, TReadKind::View},
    {TSqlVerb::NReadObject, "N_READ_SYNONYM", false, TReadKind::Synonym},
    {TSqlVerb::DumpBinLog, "DUMP_BINLOG", false, {}},
    {TSqlVerb::EraseFile, "ERASE_FILE", false, {}},
};

// A name added here must have nothing but capitals before its first "_", or maybeStatementVerb
// turns the text away before this table is searched.
const VerbEntry kStatementVerbs[] = {
    {TSqlVerb::CalcDbSize, "CALC_DBSIZE", false, {}},
    {TSqlVerb::CalcExtents, "CALC_EXTENTS", false, {}},
    {TSqlVerb::ListProcesses, "LIST_PROCESSES", false, {}},
    {TSqlVerb::SelectAll, "SELECT_ALL", false, {}},
    {TSqlVerb::SelectLimit, "SELECT_LIMIT", false, {}},
    {TSqlVerb::ShowObjects, "SHOW_OBJECTS", false, {}},
    {TSqlVerb::NShowObjects, "N_SHOW_OBJECTS", false, {}},
    {TSqlVerb::StatisticsServer, "STATISTICS_SERVER", false, {}},
};

// Field returns a reference, so the empty result needs an object that outlives the call.
const std::string kEmpty;

// Flags go through here too and become "1" or "0".
std::string toText(long v) { return std::to_string(v); }

std::string hexText(unsigned v, int digits)
{
    // The width is a minimum filled with zeros: 0x1F with 4 digits gives "001F". Sixteen bytes
    // leave room for the 8 digits of a 32-bit value and the terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

} // namespace

// The READ verbs share one enumerator among several table names, so the search passes over them
// and the switch returns just the prefix; Text appends the kind. Sql has no name and gives an
// empty string.
const char *VerbName(TSqlVerb verb)
{
    for (const auto &e : kCommandVerbs)
        if (e.verb == verb && verb != TSqlVerb::ReadObject && verb != TSqlVerb::NReadObject)
            return e.name;
    for (const auto &e : kStatementVerbs)
        if (e.verb == verb)
            return e.name;
    switch (verb) {
    case TSqlVerb::ReadObject:
        return "READ_";
    case TSqlVerb::NReadObject:
        return "N_READ_";
    default:
        return "";
    }
}

const char *ReadKindName(TReadKind kind)
{
    switch (kind) {
    case TReadKind::Event:
        return "EVENT";
    case TReadKind::Function:
        return "FUNCTION";
    case TReadKind::Procedure:
        return "PROCEDURE";
    case TReadKind::Sequence:
        return "SEQUENCE";
    case TReadKind::Table:
        return "TABLE";
    case TReadKind::Trigger:
        return "TRIGGER";
    case TReadKind::View:
        return "VIEW";
    case TReadKind::Synonym:
        return "SYNONYM";
    }
    return "";
}

// The verb counts as field 1, so field 2 is Fields[0]. Numbers below 2 or past the end give the
// empty string instead of failing.
const std::string &TSqlCommand::Field(int n) const
{
    const int i = n - 2;
    return i >= 0 && i < static_cast<int>(Fields.size()) ? Fields[static_cast<std::size_t>(i)] : kEmpty;
}

// The whole field has to be a number that fits: "-1" is accepted, while "12x", " 5", "+5" and an
// overflow all give the default.
int TSqlCommand::Int(int n, int def) const
{
    const std::string &f = Field(n);
    int v = 0;
    const char *b = f.data(), *e = f.data() + f.size();
    const auto r = std::from_chars(b, e, v);
    return f.empty() || r.ec != std::errc() || r.ptr != e ? def : v;
}

// Unlike Int this has no default to fall back on: an empty, partly read or too large field raises.
// "001F" gives 31, but "0x1F" is refused because reading stops at the "x".
unsigned TSqlCommand::Hex(int n) const
{
    const std::string &f = Field(n);
    unsigned v = 0;
    const char *b = f.data(), *e = f.data() + f.size();
    const auto r = std::from_chars(b, e, v, 16);
    if (f.empty() || r.ec != std::errc() || r.ptr != e)
        throw ECommandField("'" + f + "' is not a valid hexadecimal number");
    return v;
}

std::string TSqlCommand::Delimiter(int n) const
{
    const std::string &f = Field(n);
    return f.empty() ? std::string() : f.substr(0, 1);
}

// Lists, Bytes and Output are not part of the text, so a record that depends on them cannot be
// rebuilt from it. Fields are joined without quoting, and one holding an "&" would be split when
// parsed again.
std::string TSqlCommand::Text() const
{
    if (Verb == TSqlVerb::Sql)
        return Sql();
    std::string t = VerbName(Verb);
    if (Verb == TSqlVerb::ReadObject || Verb == TSqlVerb::NReadObject)
        t += ReadKindName(ReadKind);
    for (const auto &f : Fields)
        t += "&" + f;
    return t;
}

TSqlCommand TSqlCommand::MakeSql(const std::string &sql)
{
    // Every statement of a script passes here: one copy of its text, not a list's and then the vector's.
    TSqlCommand c;
    // The verb is already Sql by default, and Sql() reads field 2, which is this entry.
    c.Fields.push_back(sql);
    return c;
}

// ReadKind keeps its default here; the ReadObject builders set it afterwards.
TSqlCommand TSqlCommand::Make(TSqlVerb verb, std::vector<std::string> fields)
{
    TSqlCommand c;
    c.Verb = verb;
    c.Fields = std::move(fields);
    return c;
}

TSqlCommand TSqlCommand::DbBackup(const TBackupOptions &options, int threads, std::shared_ptr<TVNTObjectLists> lists)
{
    // The option words are written in hexadecimal, so they are to be read with Hex and the thread
    // count with Int. Here the words are fields 2 and 3; DbRestore has them in 5 and 6.
    TSqlCommand c = Make(TSqlVerb::DbBackup,
                         {hexText(options.OptionWord(), 8), hexText(options.KindWord(), 4), toText(threads)});
    c.Lists = std::move(lists);
    return c;
}

TSqlCommand TSqlCommand::DbRestore(const std::string &file, const std::string &database, const std::string &delimiter,
                                   const TBackupOptions &options, int threads, const std::string &dbspace,
                                   int logMode, std::shared_ptr<TVNTObjectLists> lists)
{
    TSqlCommand c = Make(TSqlVerb::DbRestore, {file, database, delimiter, hexText(options.OptionWord(), 8),
                                               hexText(options.KindWord(), 4),
                                               toText(threads), dbspace, toText(logMode)});
    c.Lists = std::move(lists);
    return c;
}

// Flags and row numbers are stored as text. With the default arguments, table "orders", file
// "o.unl", no condition and "|" the text form is "UNLOAD_TABLE&orders&o.unl&&|&0&1&0&-1&1"; the
// empty condition still takes its place as field 4.
TSqlCommand TSqlCommand::UnloadTable(const std::string &table, const std::string &file, const std::string &where,
                                     const std::string &delimiter, bool header, bool allRows, int firstRow,
                                     int lastRow, bool overwrite)
{
    return Make(TSqlVerb::UnloadTable, {table, file, where, delimiter, toText(header), toText(allRows),
                                        toText(firstRow), toText(lastRow), toText(overwrite)});
}

TSqlCommand TSqlCommand::LoadTable(const std::string &table, const std::string &file, const std::string &duplicates,
                                   const std::string &columns, const std::string &delimiter, int skipLines,
                                   bool clearFirst, bool flag)
{
    return Make(TSqlVerb::LoadTable, {table, file, duplicates, columns, delimiter, toText(skipLines),
                                      toText(clearFirst), toText(flag)});
}

// The type of the second argument selects the verb: id 42 of a table gives "READ_TABLE&42", while
// the overload below gives "N_READ_TABLE&orders" for a name.
TSqlCommand TSqlCommand::ReadObject(TReadKind kind, int id)
{
    TSqlCommand c = Make(TSqlVerb::ReadObject, {toText(id)});
    c.ReadKind = kind;
    return c;
}

TSqlCommand TSqlCommand::ReadObject(TReadKind kind, const std::string &name)
{
    TSqlCommand c = Make(TSqlVerb::NReadObject, {name});
    c.ReadKind = kind;
    return c;
}

// The query-only flag travels inside the id as a leading "*", so session 15 becomes "*15".
TSqlCommand TSqlCommand::KillSession(const std::string &sessionId, bool queryOnly)
{
    return Make(TSqlVerb::KillSession, {(queryOnly ? "*" : "") + sessionId});
}

TSqlCommand TSqlCommand::WriteBlob(const std::string &table, const std::string &column, const std::string &where,
                                   int number, std::string bytes)
{
    // The size is taken before the bytes are moved out, since the string may be empty afterwards.
    // The value stays out of Fields, where only its length appears, as field 6.
    TSqlCommand c = Make(TSqlVerb::WriteBlob, {table, column, where, toText(number), toText(static_cast<long>(bytes.size()))});
    c.Bytes = std::move(bytes);
    return c;
}

TSqlCommand TSqlCommand::SelectLimit(const std::string &table, int count)
{
    return Make(TSqlVerb::SelectLimit, {table, toText(count)});
}

// The matching is case-sensitive and a miss is no error: "LOAD_TABLES&x" is returned as SQL
// because an "S" follows the verb instead of "&".
TSqlCommand ParseCommandText(const std::string &text, bool statementQueue)
{
    auto tryTable = [&](const auto &table, TSqlCommand &out) {
        for (const auto &e : table) {
            const std::size_t n = std::char_traits<char>::length(e.name);
            if (e.whole ? text != e.name : (text.compare(0, n, e.name) != 0 || (text.size() > n && text[n] != '&')))
                continue;
            out.Verb = e.verb;
            out.ReadKind = e.kind;
            // Piece 1 is the verb itself, so copying starts at 2: "SELECT_LIMIT&orders&10" gives
            // the fields "orders" and "10".
            const int count = GetSubCount("&", text);
            for (int i = 2; i <= count; ++i)
                out.Fields.push_back(GetSubString(i, "&", text));
            return true;
        }
        return false;
    };
    // Every statement verb has a "_" in its leading capitals; a script's statements
    // ("INSERT INTO ...") leave at their first blank without a look at the table.
    auto maybeStatementVerb = [&] {
        // "SELECT_ALL&t" reaches its "_" and goes on to the table, "SELECT * FROM t" stops at the
        // blank, and "COMMIT" runs out without a "_".
        for (const char ch : text) {
            if (ch == '_')
                return true;
            if (ch < 'A' || ch > 'Z')
                return false;
        }
        return false;
    };
    TSqlCommand c;
    // tryTable writes to c only after a match, so a failed search leaves nothing behind.
    if (statementQueue ? maybeStatementVerb() && tryTable(kStatementVerbs, c) : tryTable(kCommandVerbs, c))
        return c;
    return TSqlCommand::MakeSql(text);
}

// cmd is assigned only on success, so the caller's record survives a false result.
bool InlineLoadCommand(const std::string &line, TSqlCommand &cmd)
{
    static const std::string head = "{@LOAD ";
    if (line.compare(0, head.size(), head) != 0)
        return false;
    // The first closing brace ends the file name, and whatever follows it on the line is ignored.
    const std::size_t close = line.find('}', head.size());
    if (close == std::string::npos)
        return false;
    std::string file = line.substr(head.size(), close - head.size());
    while (!file.empty() && file.back() == ' ')
        file.pop_back();
    // Both kinds of slash count as separators, and only the last extension goes: "/tmp/a.b.unl"
    // gives the table "a.b". A name like ".unl" leaves nothing and is refused below.
    std::string name = file.substr(file.find_last_of("/\\") == std::string::npos ? 0 : file.find_last_of("/\\") + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos)
        name.erase(dot);
    // The table is the file's name without its extension ("customer.unl": customer).
    const std::string &table = name;
    if (file.empty() || table.empty())
        return false;
    // The delimiter is fixed to "|", and the last two arguments are the reverse of LoadTable's
    // defaults, so they have to be spelled out.
    cmd = TSqlCommand::LoadTable(table, file, "", "", "|", 0, false, true);
    return true;
}

} // namespace vnt
