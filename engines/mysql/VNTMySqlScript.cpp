// CREATE and ALTER scripts of a table from the table editor's tree of property
// records. Every name is a quoted identifier and every text a escaped literal, so
// names holding quotes, backquotes, blanks or semicolons survive the script.
#include "core/VNTEditorTree.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDetailData.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/VNTMySqlCatalog.h"
#include "engines/mysql/VNTMySqlRules.h"
#include "engines/mysql/VNTMySqlTypes.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vnt {

namespace {

const char *const kEnd = ";\r\n";

using mycat::Lower;

// Accepts a non-empty run of decimal digits, after one sign if sign is set; a lone "-" fails
// because no digit follows it. Text that passes is put into the script unquoted.
bool digits(const std::string &t, bool sign = false)
{
    if (t.empty())
        return false;
    size_t i = sign && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    return i < t.size() && std::all_of(t.begin() + static_cast<std::ptrdiff_t>(i), t.end(),
                                       [](unsigned char c) { return std::isdigit(c); });
}

// Keywords that the editor offers (type names, row formats): letters, digits, blanks and "_" only.
std::string word(const std::string &t)
{
    // Other characters are dropped, not refused: "a;b" becomes "ab". The result stands unquoted in
    // the script, so a wider character set here would let punctuation into the statement.
    std::string r;
    for (char c : t)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_')
            r += c;
    return r;
}

// Compares just the start of the text, without regard to case, so "now()" and
// "CURRENT_TIMESTAMP(6)" both match. Both uses in ScriptDefault therefore add a condition on the
// rest of the text.
bool isFunctionDefault(const std::string &def)
{
    const std::string u = myrules::Upper(def);
    for (const char *f : {"CURRENT_TIMESTAMP", "CURDATE", "CURRENT_DATE", "CURTIME", "CURRENT_TIME", "NOW",
                          "LOCALTIME", "LOCALTIMESTAMP"})
        if (u.rfind(f, 0) == 0)
            return true;
    return false;
}

} // namespace

// Asks information_schema for the column properties that ScriptColumn and ScriptDefault take from
// the server instead of the editor record. The map is keyed by the lower-case column name, so
// lookups must lower the name too. If the query fails the map is empty, and the columns are then
// written from their records alone.
std::map<std::string, TVNTMySql::TColumnFacts> TVNTMySql::ColumnFacts(const std::string &table)
{
    std::map<std::string, TColumnFacts> facts;
    WriteGuard g(Lock());
    TData rows;
    std::string info;
    DisableErrors();
    const int rc = SendCmdResult("SELECT COLUMN_NAME, COLUMN_DEFAULT IS NOT NULL, COLUMN_DEFAULT, EXTRA, "
                                 "GENERATION_EXPRESSION FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                                 "DATABASE() AND TABLE_NAME = " + QuoteLiteral(table),
                                 rows, info, false);
    EnableErrors();
    // Row 0 holds no column data, so reading starts at 1; a failed query skips the loop
    // altogether.
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r) {
        if (rows[r].size() < 5)
            continue;
        TColumnFacts f;
        f.hasDefault = rows[r][1] == "1";
        f.defaultSql = rows[r][2];
        const std::string extra = Lower(rows[r][3]);
        const size_t on = extra.find("on update ");
        if (on != std::string::npos) {
            // The clause is located in the lower-case copy but cut from the original, which keeps
            // its spelling. "on update " has 10 characters, so "on update CURRENT_TIMESTAMP(3)"
            // yields "CURRENT_TIMESTAMP(3)"; a following blank would end it.
            const size_t b = on + 10, e = extra.find(' ', b);
            f.onUpdate = rows[r][3].substr(b, e == std::string::npos ? std::string::npos : e - b);
        }
        f.generation = rows[r][4];
        // Servers name a stored column either STORED or PERSISTENT; both end up as STORED in
        // ScriptColumn, and a generated column with neither word is written as VIRTUAL.
        f.stored = extra.find("stored generated") != std::string::npos ||
                   extra.find("persistent generated") != std::string::npos;
        f.invisible = extra.find("invisible") != std::string::npos;
        facts[Lower(rows[r][0])] = f;
    }
    return facts;
}

// Builds one column definition, starting with a blank so that callers can append it directly to
// ADD, MODIFY, CHANGE or the opening of CREATE TABLE. The clause order follows MySQL's grammar:
// character set and number attributes belong to the type and come before NULL and DEFAULT. Without
// facts, as for new columns, everything comes from the record; with them, generation, ON UPDATE,
// INVISIBLE and an untouched default come from the server, because MODIFY and CHANGE discard
// whatever is not repeated.
std::string TVNTMySql::ScriptColumn(TVNTTreeNode *node, bool withPosition, const TColumnFacts *facts)
{
    IVNTDetailData *c = NodeRecord(node);
    std::string s = " " + QuoteIdent(RecordValue(c, "ColName")) + " " + word(RecordValue(c, "Typ"));
    const std::string precision = RecordValue(c, "Precision"), scale = RecordValue(c, "Scale");
    // Scale is considered only once a length is written: 10 and 2 give (10,2), while 10 without a
    // scale gives (10).
    if (!EmptyOrZero(precision) && digits(precision)) {
        s += "(" + precision;
        if (!EmptyOrZero(scale) && digits(scale))
            s += "," + scale;
        s += ")";
    }
    const std::string values = RecordValue(c, "Value");
    if (!values.empty()) {
        // The editor keeps the items as quoted literals; each is written escaped.
        std::string items;
        for (int i = 1, n = GetSubCount(",", values); i <= n; ++i) {
            std::string item = GetSubString(i, ",", values);
            // The outer quotes go first, then doubled quotes are folded to one, because
            // QuoteLiteral escapes the plain text again. The item 'it''s' becomes it's before
            // quoting; without the folding the stored value would gain a quote with each run.
            if (item.size() >= 2 && item.front() == '\'' && item.back() == '\'')
                item = item.substr(1, item.size() - 2);
            std::string plain;
            for (size_t k = 0; k < item.size(); ++k) {
                plain += item[k];
                if (item[k] == '\'' && k + 1 < item.size() && item[k + 1] == '\'')
                    ++k;
            }
            items += (i > 1 ? "," : "") + QuoteLiteral(plain);
        }
        s += "(" + items + ")";
    }
    if (!RecordValue(c, "CharSet").empty())
        s += " CHARACTER SET " + QuoteIdent(RecordValue(c, "CharSet"));
    if (!RecordValue(c, "Collation").empty())
        s += " COLLATE " + QuoteIdent(RecordValue(c, "Collation"));
    if (RecordValue(c, "Unsigned") == "1")
        s += " UNSIGNED";
    if (RecordValue(c, "ZeroFill") == "1")
        s += " ZEROFILL";
    if (RecordValue(c, "Binary") == "1")
        s += " BINARY";
    const bool canNull = RecordValue(c, "CanNull") == "1";
    if (facts && !facts->generation.empty()) {
        // A generated column has neither a default nor a NULL rule of its own.
        s += " GENERATED ALWAYS AS (" + facts->generation + ")" + (facts->stored ? " STORED" : " VIRTUAL");
    } else {
        s += canNull ? " NULL" : " NOT NULL";
        s += ScriptDefault(c, facts, canNull);
        if (facts && !facts->onUpdate.empty())
            s += " ON UPDATE " + facts->onUpdate;
        if (RecordValue(c, "AutoInc") == "1")
            s += " AUTO_INCREMENT";
    }
    if (facts && facts->invisible)
        s += " INVISIBLE";
    if (!RecordValue(c, "Comment").empty())
        s += " COMMENT " + QuoteLiteral(RecordValue(c, "Comment"));
    if (withPosition) {
        std::string after;
        // The anchor is the nearest earlier column that is loaded or changed; without one the
        // column goes FIRST. A changed anchor is named by its present name, which holds when the
        // script runs because its own CHANGE statement stands earlier.
        for (TVNTTreeNode *prev = PrevSibling(node); prev; prev = PrevSibling(prev)) {
            IVNTDetailData *p = NodeRecord(prev);
            if (RecordState(p) == vdzLoaded || RecordState(p) == vdzChanged) {
                after = RecordValue(p, "ColName");
                break;
            }
        }
        s += after.empty() ? " FIRST" : " AFTER " + QuoteIdent(after);
    }
    return s;
}

// Returns the DEFAULT clause with a leading blank, or an empty string if there is none to write.
// An existing column whose default was not edited follows the server's text; new columns and
// edited defaults follow the record.
std::string TVNTMySql::ScriptDefault(IVNTDetailData *c, const TColumnFacts *facts, bool canNull)
{
    std::string s;
    if (facts && !c->GetModified("Default")) {
        // The default the user left alone, as the server itself writes it.
        const std::string &d = facts->defaultSql;
        // Where NULL is allowed, a reported default of NULL holds anyway and is left out. The test
        // for an empty text also keeps the front() and back() calls below valid.
        if (!facts->hasDefault || d.empty() || (d == "NULL" && canNull))
            return s;
        const std::string lower = Lower(d);
        // Quoted texts, numbers, NULL and bit or hex literals such as b'101' can stand bare after
        // DEFAULT. So can a plain time function without blanks. Anything else is an expression and
        // needs parentheses: uuid() becomes DEFAULT (uuid()), and "now() + interval 1 day" gets
        // them too because of its blanks.
        const bool literal = d.front() == '\'' || d == "NULL" || myrules::IsNumber(d) ||
                             ((lower.rfind("b'", 0) == 0 || lower.rfind("x'", 0) == 0) && d.back() == '\'');
        if (literal || (isFunctionDefault(d) && d.find(' ') == std::string::npos))
            return " DEFAULT " + d;
        return " DEFAULT (" + d + ")";
    }
    const std::string def = RecordValue(c, "Default");
    if (!def.empty()) {
        s += " DEFAULT ";
        const int type = StringToFieldtype(RecordValue(c, "Typ"));
        // Rebuilding the text from its word characters plus an optional "()" shows whether it
        // holds more than that. NOW() gives NOW and "()", equals the input and stays bare; "NOW();
        // x" gives "NOW x()", differs, and is quoted as a literal further down.
        if (isFunctionDefault(def) && word(def) + (def.find("()") != std::string::npos ? "()" : "") == def)
            s += def;
        else if (Lower(def) == "null")
            s += "NULL";
        else if (!mysqltypes::NeedQuotedString(type) && myrules::IsNumber(def))
            s += def;
        else
            s += QuoteLiteral(def);
    }
    return s;
}

// Returns one complete ALTER TABLE statement, or an empty string for a type other than FOREIGN KEY
// and CHECK, so callers can append the result unconditionally. Unique and primary keys come from
// the index methods instead.
std::string TVNTMySql::ScriptConstraint(IVNTDetailData *table, IVNTDetailData *c)
{
    const std::string t = QuoteIdent(RecordValue(table, "Tablename"));
    // Each part is quoted separately, as quoting the whole list would turn "a,b" into a single
    // name.
    auto columnList = [](const std::string &list) {
        std::string r;
        for (int i = 1, n = GetSubCount(",", list); i <= n; ++i)
            r += (i > 1 ? "," : "") + QuoteIdent(GetSubString(i, ",", list));
        return r;
    };
    const std::string type = RecordValue(c, "CONSTRAINT_TYPE");
    if (type == "FOREIGN KEY") {
        std::string s = "ALTER TABLE " + t + " ADD CONSTRAINT " + QuoteIdent(RecordValue(c, "CONSTRAINT_NAME")) +
                        " FOREIGN KEY (" + columnList(RecordValue(c, "FIELDS")) + ") REFERENCES " +
                        QuoteIdent(RecordValue(c, "REFERENCED_TABLE")) + " (" + columnList(RecordValue(c, "REFERENCED_FIELDS")) + ")";
        if (RecordValue(c, "UPD_CASCADE") == "1")
            s += " ON UPDATE CASCADE";
        if (RecordValue(c, "DEL_CASCADE") == "1")
            s += " ON DELETE CASCADE";
        return s + kEnd;
    }
    if (type == "CHECK")
        // The condition is an expression the user wrote: it runs as written.
        return "ALTER TABLE " + t + " ADD CONSTRAINT " + QuoteIdent(RecordValue(c, "CONSTRAINT_NAME")) + " CHECK (" +
               RecordValue(c, "CONDITION") + ")" + kEnd;
    return {};
}

// Builds the column list between the parentheses of an index, shared by CREATE INDEX and PRIMARY
// KEY. The order comes from the Position entries, not from the order of the children, since column
// order decides what an index can serve. A null index gives an empty string.
std::string TVNTMySql::ScriptIndexColumns(IVNTDetailData *index)
{
    std::vector<Ref<IVNTDetailData>> cols;
    for (int i = 0; index && i < index->GetChildCount(); ++i)
        if (Ref<IVNTDetailData> c = index->GetChilds(i))
            cols.push_back(c);
    auto pos = [](const Ref<IVNTDetailData> &c) {
        const std::string p = c->GetValueByName("Position");
        // A missing or non-numeric position counts as 0 and sorts to the front; the stable sort
        // keeps equal positions in the order of the children.
        return digits(p) ? std::stoi(p) : 0;
    };
    std::stable_sort(cols.begin(), cols.end(), [&](const auto &a, const auto &b) { return pos(a) < pos(b); });
    std::string s;
    for (size_t i = 0; i < cols.size(); ++i) {
        s += (i ? "," : "") + QuoteIdent(cols[i]->GetValueByName("ColName"));
        const std::string len = cols[i]->GetValueByName("Lengths");
        // A prefix length goes directly behind the name, before the sort direction: name, 10 and
        // DESC give `name`(10) DESC.
        if (!EmptyOrZero(len) && digits(len))
            s += "(" + len + ")";
        const std::string sort = cols[i]->GetValueByName("Sort");
        if (sort == "ASC" || sort == "DESC")
            s += " " + sort;
    }
    return s;
}

namespace {
// FULLTEXT and SPATIAL are kinds of index rather than index methods, so they get no USING clause.
// An empty kind gives nothing either, which is how callers suppress the clause.
std::string usingClause(const std::string &kind)
{
    if (kind == "BTREE" || kind == "RTREE" || kind == "HASH")
        return " USING " + kind;
    return {};
}
} // namespace

// UNIQUE takes precedence over the kind, and FULLTEXT or SPATIAL is written in the same place
// otherwise. With withUsing false, a BTREE, RTREE or HASH kind is left out and the server chooses
// its default method.
std::string TVNTMySql::ScriptCreateIndex(IVNTDetailData *table, IVNTDetailData *index, bool withUsing)
{
    std::string s = "CREATE";
    const std::string kind = RecordValue(index, "IndexKind");
    if (RecordValue(index, "Unique") == "1")
        s += " UNIQUE";
    else if (kind == "FULLTEXT" || kind == "SPATIAL")
        s += " " + kind;
    s += " INDEX " + QuoteIdent(RecordValue(index, "IndexName")) + usingClause(withUsing ? kind : std::string()) + " ON " +
         QuoteIdent(RecordValue(table, "Tablename")) + " (" + ScriptIndexColumns(index) + ")" + kEnd;
    return s;
}

// Writes the table options with a leading blank, for the end of CREATE TABLE or behind ALTER
// TABLE. A null createOptions means a new table, whose record is taken as it stands. Otherwise the
// options read through value() come from that text unless the user modified them, while engine,
// comment, character set and collation still come from the record.
std::string TVNTMySql::ScriptTableOptions(IVNTDetailData *table, std::int64_t serial,
                                          const std::string *createOptions)
{
    std::string s;
    // The record also holds what the server measured (average row length, the row
    // format in use): of an existing table an option the user did not change is
    // repeated only as the table was created with it.
    auto value = [&](const char *option, const char *entry) {
        if (!createOptions || table->GetModified(entry))
            return RecordValue(table, entry);
        // The leading blank makes the key match at the start of an option name, including the
        // first one. From "max_rows=100 row_format=DYNAMIC", ROW_FORMAT searches for "
        // row_format=" and returns DYNAMIC; an option that is not listed gives an empty string and
        // is not written.
        const std::string created = " " + *createOptions;
        const std::string key = " " + Lower(option) + "=";
        const size_t at = Lower(created).find(key);
        if (at == std::string::npos)
            return std::string();
        const size_t b = at + key.size(), e = created.find(' ', b);
        return created.substr(b, e == std::string::npos ? std::string::npos : e - b);
    };
    auto num = [&](const char *option, const char *entry) {
        const std::string v = value(option, entry);
        // A value that is not purely digits drops the option, so no free text reaches the script
        // unquoted.
        if (digits(v))
            s += std::string(" ") + option + " = " + v;
    };
    if (!word(RecordValue(table, "Engine")).empty())
        s += " ENGINE = " + word(RecordValue(table, "Engine"));
    if (serial > 0)
        s += " AUTO_INCREMENT = " + std::to_string(serial);
    num("AVG_ROW_LENGTH", "AvgRowLength");
    if (value("CHECKSUM", "UseCheckSum") == "1")
        s += " CHECKSUM = 1";
    if (!RecordValue(table, "Comment").empty())
        s += " COMMENT = " + QuoteLiteral(RecordValue(table, "Comment"));
    num("MAX_ROWS", "MaxRowCount");
    num("MIN_ROWS", "MinRowCount");
    if (RecordValue(table, "PackKey") != "-1")
        num("PACK_KEYS", "PackKey");
    num("DELAY_KEY_WRITE", "DelayKey");
    if (!word(value("ROW_FORMAT", "RowFormat")).empty())
        s += " ROW_FORMAT = " + word(value("ROW_FORMAT", "RowFormat"));
    if (!RecordValue(table, "CharSet").empty())
        s += " CHARACTER SET " + QuoteIdent(RecordValue(table, "CharSet"));
    if (!RecordValue(table, "Collation").empty())
        s += " COLLATE " + QuoteIdent(RecordValue(table, "Collation"));
    return s;
}

// Entry point for the detail editor: fills lines with the script and returns a status code. For a
// table, option is the AUTO_INCREMENT value and zero or less writes none; for a user it is handed
// on as an int. A table node without a record leaves lines empty and still reports kMyOk.
int TVNTMySql::CreateDetailScript(const std::string &kind, TVNTTreeNode *node, TVNTTreeNode *columns,
                                  TVNTTreeNode *indexes, TStringList &lines, std::int64_t option, IVNTDetailData *record)
{
    if (kind == "User") {
        // For users lines is both input and output, so the input is copied before CreateScriptUser
        // writes to it.
        const TStringList input = lines;
        return CreateScriptUser(input, record, static_cast<int>(option), lines);
    }
    lines.Clear();
    if (kind != "Tabelle")
        return kMyNotSupported;
    TCustomNodeInfo *info = GetNodeInfo(node);
    IVNTDetailData *table = info ? info->Data.get() : nullptr;
    if (!table)
        return kMyOk;
    const std::string status = info->STATUS();
    // A status starting with N or S leads to a full CREATE TABLE; any other, an empty one
    // included, leads to ALTER statements against the existing table.
    const bool isNew = !status.empty() && (status[0] == 'N' || status[0] == 'S');
    lines.SetText(isNew ? ScriptTableNew(table, columns, indexes, option) : ScriptTableAlter(table, columns, indexes,
                                                                                            option));
    return kMyOk;
}

// Puts the columns and the primary key into CREATE TABLE itself, so an AUTO_INCREMENT column that
// relies on that key has it from the start. The other indexes follow as separate statements, and
// the constraints come last, when the columns and indexes they need exist. Records marked as
// deleted are left out.
std::string TVNTMySql::ScriptTableNew(IVNTDetailData *table, TVNTTreeNode *columns, TVNTTreeNode *indexes,
                                      std::int64_t serial)
{
    const std::string t = QuoteIdent(RecordValue(table, "Tablename"));
    std::string s = "CREATE TABLE " + t + " (";
    std::vector<std::string> parts;
    for (TVNTTreeNode *c : FolderChildren(columns))
        if (RecordState(NodeRecord(c)) != vdzDelete)
            parts.push_back(ScriptColumn(c, false));
    std::vector<IVNTDetailData *> others;
    bool primaryDone = false;
    for (TVNTTreeNode *x : FolderChildren(indexes)) {
        IVNTDetailData *ix = NodeRecord(x);
        if (!ix || RecordState(ix) == vdzDelete)
            continue;
        if (!primaryDone && RecordValue(ix, "IndexName") == "PRIMARY") {
            parts.push_back("PRIMARY KEY (" + ScriptIndexColumns(ix) + ")");
            primaryDone = true;
        } else {
            others.push_back(ix);
        }
    }
    for (size_t i = 0; i < parts.size(); ++i)
        s += parts[i] + (i + 1 < parts.size() ? ",\r\n" : "");
    s += ")" + ScriptTableOptions(table, serial) + kEnd;
    for (IVNTDetailData *ix : others)
        s += ScriptCreateIndex(table, ix);
    // The constraint folder is found by its place in the tree, directly after the column folder;
    // moving the folders would break this lookup.
    TVNTTreeNode *constraints = columns ? NextSibling(columns) : nullptr;
    for (TVNTTreeNode *c : FolderChildren(constraints)) {
        IVNTDetailData *r = NodeRecord(c);
        if (r && RecordState(r) != vdzDelete && RecordState(r) != 'D')
            s += ScriptConstraint(table, r);
    }
    return s;
}

// Compares the edited tree with what was loaded and writes one statement per difference, in an
// order where each can rely on the ones before it. Nothing runs here except queries: the
// statements use the new table name, because the rename stands first in the script, while the
// queries need the loaded name. Step 7 also changes record states for a while and sets them back.
std::string TVNTMySql::ScriptTableAlter(IVNTDetailData *table, TVNTTreeNode *columns, TVNTTreeNode *indexes,
                                        std::int64_t serial)
{
    const std::string t = QuoteIdent(RecordValue(table, "Tablename"));
    const std::string alter = "ALTER TABLE " + t;
    std::string s;
    // 1. Rename.
    if (table->GetModified("Tablename") && !table->GetOldName().empty() &&
        table->GetOldName() != RecordValue(table, "Tablename"))
        s += "RENAME TABLE " + QuoteIdent(table->GetOldName()) + " TO " + t + kEnd;
    // 2. Indexes marked for deletion go first: dropping a column takes it out of
    // its indexes, and an index left without columns is gone before its own drop.
    for (TVNTTreeNode *x : FolderChildren(indexes)) {
        IVNTDetailData *ix = NodeRecord(x);
        if (!ix || RecordState(ix) != vdzDelete)
            continue;
        // Both the present and the loaded name are tested, so a primary key whose name was edited
        // before deletion still gets DROP PRIMARY KEY. Other drops use the loaded name, the one
        // the server knows.
        if (RecordValue(ix, "IndexName") == "PRIMARY" || LoadedName(ix, "IndexName") == "PRIMARY")
            s += alter + " DROP PRIMARY KEY" + kEnd;
        else
            s += alter + " DROP INDEX " + QuoteIdent(LoadedName(ix, "IndexName")) + kEnd;
    }
    // 3. Columns.
    const bool position = ServerVersion() > 400000000;
    // The rename has only been written, not executed, so catalog queries must still ask for the
    // old name.
    const std::string loadedTable =
        table->GetModified("Tablename") && !table->GetOldName().empty() ? table->GetOldName()
                                                                        : RecordValue(table, "Tablename");
    const std::map<std::string, TColumnFacts> facts = ColumnFacts(loadedTable);
    for (TVNTTreeNode *c : FolderChildren(columns)) {
        IVNTDetailData *r = NodeRecord(c);
        // Looked up by the loaded name, since the server does not know an edited one yet. A column
        // that is not found passes null and is written from its record.
        const auto known = facts.find(Lower(LoadedName(r, "ColName")));
        const TColumnFacts *f = known == facts.end() ? nullptr : &known->second;
        switch (RecordState(r)) {
        case vdzConfirmed:
            // No facts are passed, as the server has none for a column that is still to be added.
            s += alter + " ADD" + ScriptColumn(c, position) + kEnd;
            break;
        case vdzDelete:
            s += alter + " DROP COLUMN " + QuoteIdent(LoadedName(r, "ColName")) + kEnd;
            break;
        case vdzChanged: {
            const std::string old = LoadedName(r, "ColName");
            // A column keeping its name is changed in place; one with a new name by its old one.
            if (old == RecordValue(r, "ColName"))
                s += alter + " MODIFY" + ScriptColumn(c, position, f) + kEnd;
            else
                s += alter + " CHANGE " + QuoteIdent(old) + ScriptColumn(c, position, f) + kEnd;
            break;
        }
        default:
            break;
        }
    }
    // 4. and 5. Indexes. A changed index keeps its kind as the server shows it: the
    // kind read back is the engine's default too, which was perhaps never written.
    std::string created;
    bool createdRead = false;
    // Tells whether an index is written with its USING clause. Added indexes and those whose kind
    // was edited get it; for other changed indexes the line in SHOW CREATE TABLE decides. If that
    // text or the line cannot be found, the clause is written.
    auto withUsing = [&](IVNTDetailData *ix) {
        if (RecordState(ix) != vdzChanged || ix->GetModified("IndexKind"))
            return true;
        if (!createdRead) {
            // Set before the query, so a failed read is not repeated for the next index.
            createdRead = true;
            WriteGuard g(Lock());
            TData rows;
            std::string info;
            DisableErrors();
            if (SendCmdResult("SHOW CREATE TABLE " + QuoteIdent(loadedTable), rows, info, false) == 0 &&
                rows.size() > 1 && rows[1].size() > 1)
                created = rows[1][1];
            EnableErrors();
        }
        if (created.empty())
            return true;
        const std::string name = LoadedName(ix, "IndexName");
        const std::string key = name == "PRIMARY" ? "PRIMARY KEY (" : "KEY " + QuoteIdent(name) + " (";
        for (size_t b = 0; b < created.size();) {
            size_t e = created.find('\n', b);
            e = e == std::string::npos ? created.size() : e;
            const std::string line = created.substr(b, e - b);
            const size_t at = line.find(key);
            // The character set holds the blank and the letters of UNIQUE, FULLTEXT and SPATIAL,
            // so nothing but those words may precede the key. In "  UNIQUE KEY `ix` (`a`) USING
            // BTREE" the first other character is the K at 9, where the key also starts, and the
            // line counts. A column comment containing the same text fails, because the column's
            // backquote at 2 comes earlier.
            if (at != std::string::npos && line.find_first_not_of(" UNIQFLTEXSPAL", 0) >= at)
                return line.find(" USING ", at) != std::string::npos;
            b = e + 1;
        }
        return true;
    };
    for (TVNTTreeNode *x : FolderChildren(indexes)) {
        IVNTDetailData *ix = NodeRecord(x);
        if (!ix)
            continue;
        const char state = RecordState(ix);
        const bool primary = RecordValue(ix, "IndexName") == "PRIMARY" || LoadedName(ix, "IndexName") == "PRIMARY";
        if (state != vdzChanged && state != vdzConfirmed)
            continue;
        const bool explicitKind = withUsing(ix);
        // The changed case below cuts the table prefix and its blank off this text, which gives
        // ALTER TABLE `t` DROP PRIMARY KEY,ADD PRIMARY KEY (`id`). The text must therefore keep
        // starting with alter.
        const std::string add = alter + " ADD PRIMARY KEY" +
                                usingClause(explicitKind ? RecordValue(ix, "IndexKind") : std::string()) + " (" +
                                ScriptIndexColumns(ix) + ")" + kEnd;
        if (primary) {
            // One statement: between a separate drop and add, an AUTO_INCREMENT column
            // would be left without its key, which the server refuses.
            if (state == vdzChanged)
                s += alter + " DROP PRIMARY KEY," + add.substr(alter.size() + 1);
            else
                s += add;
            continue;
        }
        // The old index is dropped by its loaded name and created again under the present one, so
        // a rename and a change of columns take the same path.
        if (state == vdzChanged)
            s += alter + " DROP INDEX " + QuoteIdent(LoadedName(ix, "IndexName")) + kEnd;
        if (state == vdzChanged || state == vdzConfirmed)
            s += ScriptCreateIndex(table, ix, explicitKind);
    }
    // 6. Table options, every set option repeated.
    bool optionChanged = serial > 0;
    // One modified entry is enough to write the whole set, and so is a serial above zero without
    // any edit.
    for (const char *e : {"Engine", "TableType", "AvgRowLength", "RowFormat", "Comment", "MinRowCount", "MaxRowCount",
                          "UseCheckSum", "DelayKey", "CharSet", "Collation", "PackKey", "Password"})
        optionChanged = optionChanged || table->GetModified(e);
    if (optionChanged) {
        std::string created;
        {
            WriteGuard g(Lock());
            TData rows;
            std::string info;
            DisableErrors();
            // On failure the text stays empty, so unmodified options are omitted rather than
            // replaced by the values measured by the server. Its address is passed on even then,
            // because null would select the rules for a new table.
            if (SendCmdResult("SELECT CREATE_OPTIONS FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
                              "AND TABLE_NAME = " + QuoteLiteral(loadedTable),
                              rows, info, false) == 0 && rows.size() > 1 && !rows[1].empty())
                created = rows[1][0];
            EnableErrors();
        }
        const std::string options = ScriptTableOptions(table, serial, &created);
        if (!options.empty())
            s += alter + options + kEnd;
    }
    // 7. Constraints.
    TVNTTreeNode *constraints = columns ? NextSibling(columns) : nullptr;
    const auto cons = FolderChildren(constraints);
    for (TVNTTreeNode *c : cons) {
        IVNTDetailData *r = NodeRecord(c);
        if (RecordState(r) != vdzChanged)
            continue;
        // The changed state alone is not enough: without an edit in one of these entries, the
        // constraint would be dropped and rebuilt for nothing.
        bool modified = false;
        for (const char *e : {"CONSTRAINT_NAME", "CONSTRAINT_TYPE", "FIELDS", "REFERENCED_TABLE", "REFERENCED_FIELDS",
                              "CONDITION", "DEL_CASCADE", "UPD_CASCADE"})
            modified = modified || r->GetModified(e);
        if (!modified)
            continue;
        const bool check = RecordValue(r, "CONSTRAINT_TYPE") == "CHECK";
        s += alter + (check ? " DROP CONSTRAINT " : " DROP FOREIGN KEY ") +
             QuoteIdent(LoadedName(r, "CONSTRAINT_NAME")) + kEnd;
        s += ScriptConstraint(table, r);
        // Temporary mark for a constraint already dropped and recreated here; the next loop turns
        // it back.
        r->SetZustand(vdzNew);
    }
    // Added constraints follow the recreated ones. Setting vdzNew back to vdzChanged leaves the
    // edited records as they were, so building the script again from the same tree yields the same
    // statements.
    for (TVNTTreeNode *c : cons) {
        IVNTDetailData *r = NodeRecord(c);
        if (RecordState(r) == vdzConfirmed)
            s += ScriptConstraint(table, r);
        if (RecordState(r) == vdzNew)
            r->SetZustand(vdzChanged);
    }
    for (TVNTTreeNode *c : cons) {
        IVNTDetailData *r = NodeRecord(c);
        TCustomNodeInfo *info = GetNodeInfo(c);
        // A deletion can be marked in the record's state, in either of two forms, or in the status
        // of the node, so all three are checked.
        const bool marked = RecordState(r) == vdzDelete || RecordState(r) == 'D' || (info && info->STATUS() == "D");
        if (marked)
            s += alter + (RecordValue(r, "CONSTRAINT_TYPE") == "CHECK" ? " DROP CONSTRAINT " : " DROP FOREIGN KEY ") +
                 QuoteIdent(LoadedName(r, "CONSTRAINT_NAME")) + kEnd;
    }
    return s;
}

} // namespace vnt
