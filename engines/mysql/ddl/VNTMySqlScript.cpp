// CREATE and ALTER scripts of a table from the table editor's tree of property
// records. Every name is a quoted identifier and every text a escaped literal, so
// names holding quotes, backquotes, blanks or semicolons survive the script.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTEditorTree.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDetailData.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"
#include "engines/mysql/catalogue/VNTMySqlRules.h"
#include "engines/mysql/connection/VNTMySqlTypes.h"
#include "engines/mysql/ddl/VNTMySqlOwnMode.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace vnt {

namespace {

const char *const kEnd = ";\r\n";

// "Der Index %s kann nicht geändert werden: der Server zeigt ihn nicht."
constexpr int kTextIndexNotShown = 64272;
// "Der Constraint %s kann nicht geändert werden: der Server zeigt ihn nicht."
constexpr int kTextConstraintNotShown = 64273;
// "Die Spalte %s wird nicht in %s geändert: %s gespeicherte Werte würden dabei gerundet ..."
constexpr int kTextValuesWouldChange = 68400;
// "Ob die Spalte %s ihre Werte als %s unverändert behält, ließ sich nicht prüfen: %s ..."
constexpr int kTextValuesNotCounted = 68401;
// "Die Spalte %s kann in diesem SQL-Modus nicht geändert werden: ..."
constexpr int kTextNotInSessionMode = 68402;
// "Die Werteliste der Spalte %s ist keine Liste von SQL-Literalen ...: %s ..."
constexpr int kTextNoMemberList = 70400;

using mycat::Lower;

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
    std::string r;
    for (char c : t)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '_')
            r += c;
    return r;
}

bool isFunctionDefault(const std::string &def)
{
    const std::string u = myrules::Upper(def);
    for (const char *f : {"CURRENT_TIMESTAMP", "CURDATE", "CURRENT_DATE", "CURTIME", "CURRENT_TIME", "NOW",
                          "LOCALTIME", "LOCALTIMESTAMP"})
        if (u.rfind(f, 0) == 0)
            return true;
    return false;
}

// Types whose default the catalogue's text cannot give byte for byte.
bool binaryType(const std::string &type)
{
    for (const char *t : {"binary", "varbinary", "tinyblob", "blob", "mediumblob", "longblob"})
        if (SameTextAscii(type, t))
            return true;
    return false;
}

// COLUMN_TYPE as the script writes a type: in capitals outside its literals (ENUM
// and SET members), without the version comment of a compressed column (the
// CREATE TABLE text gives that clause).
std::string serverType(const std::string &columnType)
{
    std::string out;
    bool quoted = false;
    for (std::size_t i = 0; i < columnType.size(); ++i) {
        const char c = columnType[i];
        if (quoted) {
            out += c;
            if (c == '\\' && i + 1 < columnType.size())
                out += columnType[++i];
            else if (c == '\'')
                quoted = false; // a doubled quote closes and opens again
        } else if (c == '\'') {
            quoted = true;
            out += c;
        } else if (c == '/' && columnType.compare(i, 2, "/*") == 0) {
            const std::size_t end = columnType.find("*/", i + 2);
            if (end == std::string::npos)
                break;
            i = end + 1;
        } else {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return TrimEx(out);
}

// An SQL mode (as @@sql_mode lists it) in which SHOW CREATE TABLE writes what a
// script needs: names in backquotes (every mode reads them so; under ANSI_QUOTES
// the server would write them in double quotes), and the options of columns, keys
// and the table, which the modes of other databases leave out.
std::string fullCreateTextMode(const std::string &mode)
{
    return TMySqlMode::Without(TMySqlMode::WithoutAnsiQuotes(mode),
                               {"NO_FIELD_OPTIONS", "NO_KEY_OPTIONS", "NO_TABLE_OPTIONS"});
}

// Whether the user changed what makes the column's type (not its name, NULL rule or default).
bool columnTypeChanged(IVNTDetailData *c)
{
    for (const char *e : {"Typ", "Precision", "Scale", "Value", "Unsigned", "ZeroFill", "Binary"})
        if (c && c->GetModified(e))
            return true;
    return false;
}

// The type a column's stored values are cast to, to see which of them its new
// type would change; empty for a type whose changes the strict mode of the send
// refuses by itself (texts cut, numbers out of range).
std::string castTarget(IVNTDetailData *c)
{
    const std::string type = myrules::Upper(word(RecordValue(c, "Typ")));
    const std::string precision = RecordValue(c, "Precision"), scale = RecordValue(c, "Scale");
    const std::string p = !EmptyOrZero(precision) && digits(precision) ? precision : std::string();
    const std::string d = !EmptyOrZero(scale) && digits(scale) ? scale : std::string("0");
    if (type == "DECIMAL" || type == "NUMERIC" || type == "DEC" || type == "FIXED")
        return "DECIMAL(" + (p.empty() ? std::string("10") : p) + "," + d + ")";
    if (type == "DATETIME" || type == "TIMESTAMP")
        return "DATETIME(" + (p.empty() ? std::string("0") : p) + ")";
    if (type == "TIME")
        return "TIME(" + (p.empty() ? std::string("0") : p) + ")";
    if (type == "DATE")
        return "DATE";
    // FLOAT(M,D) and DOUBLE(M,D) round to D places besides: not told by a cast.
    if (type == "FLOAT" && d == "0")
        return p.size() < 3 && (p.empty() || std::stoi(p) <= 24) ? "FLOAT" : "DOUBLE";
    if ((type == "DOUBLE" || type == "REAL" || type == "DOUBLE PRECISION") && d == "0")
        return "DOUBLE";
    for (const char *t : {"TINYINT", "SMALLINT", "MEDIUMINT", "INT", "INTEGER", "BIGINT"})
        if (type == t)
            return RecordValue(c, "Unsigned") == "1" ? "UNSIGNED" : "SIGNED";
    return {};
}

// The type as the script writes it, for the user.
std::string typeShown(IVNTDetailData *c)
{
    std::string t = word(RecordValue(c, "Typ"));
    const std::string precision = RecordValue(c, "Precision"), scale = RecordValue(c, "Scale");
    if (!EmptyOrZero(precision) && digits(precision))
        t += "(" + precision + (!EmptyOrZero(scale) && digits(scale) ? "," + scale : std::string()) + ")";
    if (RecordValue(c, "Unsigned") == "1")
        t += " UNSIGNED";
    return t;
}

} // namespace

std::map<std::string, TVNTMySql::TColumnFacts> TVNTMySql::ColumnFacts(const std::string &table)
{
    std::map<std::string, TColumnFacts> facts;
    WriteGuard g(Lock());
    TData rows;
    std::string info;
    const int rc = Quietly(*this, [&] {
        return SendCmdResult("SELECT COLUMN_NAME, COLUMN_DEFAULT IS NOT NULL, COLUMN_DEFAULT, EXTRA, "
                             "GENERATION_EXPRESSION, ORDINAL_POSITION, DATA_TYPE, COLUMN_TYPE, CHARACTER_SET_NAME, "
                             "COLLATION_NAME, IS_NULLABLE, COLUMN_COMMENT FROM information_schema.COLUMNS "
                             "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " + QuoteLiteral(table),
                             rows, info, false);
    });
    // Binary columns whose default is a literal, by name: the catalogue gives
    // its bytes as text, where those that are no UTF-8 come out as '?'.
    std::vector<std::string> binaryDefaults;
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r) {
        if (rows[r].size() < 12)
            continue;
        if (binaryType(rows[r][6]) && rows[r][1] == "1" && !rows[r][2].empty() && rows[r][2].front() == '\'')
            binaryDefaults.push_back(rows[r][0]);
        TColumnFacts f;
        f.hasDefault = rows[r][1] == "1";
        f.defaultSql = rows[r][2];
        const std::string extra = Lower(rows[r][3]);
        const size_t on = extra.find("on update ");
        if (on != std::string::npos) {
            const size_t b = on + 10, e = extra.find(' ', b);
            f.onUpdate = rows[r][3].substr(b, e == std::string::npos ? std::string::npos : e - b);
        }
        f.generation = rows[r][4];
        f.stored = extra.find("stored generated") != std::string::npos ||
                   extra.find("persistent generated") != std::string::npos;
        f.invisible = extra.find("invisible") != std::string::npos;
        f.position = digits(rows[r][5]) ? std::stoi(rows[r][5]) : 0;
        f.columnType = serverType(rows[r][7]);
        f.charset = rows[r][8];
        f.collation = rows[r][9];
        f.nullable = rows[r][10] != "NO";
        f.comment = rows[r][11];
        facts[Lower(rows[r][0])] = f;
    }
    if (!binaryDefaults.empty()) {
        // The server's own bytes of each such default, as a hex literal; the
        // join reads no row of the table.
        std::string list;
        for (const auto &name : binaryDefaults)
            list += (list.empty() ? "HEX(DEFAULT(" : ", HEX(DEFAULT(") + QuoteIdent(name) + "))";
        TData bytes;
        const int read = Quietly(*this, [&] {
            return SendCmdResult("SELECT " + list + " FROM (SELECT 1) AS vnt_one LEFT JOIN " + QuoteIdent(table) +
                                     " ON 0",
                                 bytes, info, false);
        });
        for (size_t i = 0; read == 0 && bytes.size() > 1 && i < binaryDefaults.size() && i < bytes[1].size(); ++i) {
            std::string &sql = facts[Lower(binaryDefaults[i])].defaultSql;
            // An empty answer stands for the empty default only.
            if (!bytes[1][i].empty() || sql == "''")
                sql = "X'" + bytes[1][i] + "'";
        }
    }
    return facts;
}

TVNTMySql::TTableFacts TVNTMySql::TableFacts(const std::string &table)
{
    TTableFacts f;
    WriteGuard g(Lock());
    TData rows;
    std::string info;
    {
        TErrorsQuiet quiet(*this);
        if (SendCmdResult("SELECT t.ENGINE, t.ROW_FORMAT, t.TABLE_COMMENT, t.TABLE_COLLATION, t.CREATE_OPTIONS, "
                          "c.CHARACTER_SET_NAME FROM information_schema.TABLES t LEFT JOIN information_schema.COLLATIONS c "
                          "ON c.COLLATION_NAME = t.TABLE_COLLATION WHERE t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = " +
                              QuoteLiteral(table),
                          rows, info, false) == 0 &&
            rows.size() > 1 && rows[1].size() >= 6) {
            f.known = true;
            f.engine = rows[1][0];
            f.rowFormat = rows[1][1];
            f.comment = rows[1][2];
            f.collation = rows[1][3];
            f.createOptions = rows[1][4];
            f.charset = rows[1][5];
        }
    }
    return f;
}

std::string TVNTMySql::CreateTableText(const std::string &table)
{
    WriteGuard g(Lock());
    TData rows;
    std::string info, text, own;
    {
        TErrorsQuiet quiet(*this);
        SessionMode(own);
        const std::string full = fullCreateTextMode(own);
        std::unique_ptr<TSessionKeep> keep;
        if (full != own) {
            keep = TSessionKeep::AsRead(*this, {{"sql_mode", own}});
            keep->Set("sql_mode", full);
        }
        if (SendCmdResult("SHOW CREATE TABLE " + QuoteIdent(table), rows, info, false) == 0 && rows.size() > 1 &&
            rows[1].size() > 1)
            text = rows[1][1];
    }
    return text;
}

std::string TVNTMySql::ScriptColumn(TVNTTreeNode *node, bool withPosition, const TColumnFacts *facts,
                                    const std::string &loadedName)
{
    IVNTDetailData *c = NodeRecord(node);
    const std::string name = RecordValue(c, "ColName");
    // What the user left alone is written as the server has it now: another
    // session may have changed it since the window read the table.
    const bool typeAsServer = facts && !facts->columnType.empty() && !columnTypeChanged(c);
    const bool collationAsServer = typeAsServer && !c->GetModified("CharSet") && !c->GetModified("Collation");
    std::string s = " " + QuoteIdent(name) + " " + (typeAsServer ? facts->columnType : word(RecordValue(c, "Typ")));
    const std::string precision = RecordValue(c, "Precision"), scale = RecordValue(c, "Scale");
    if (!typeAsServer && !EmptyOrZero(precision) && digits(precision)) {
        s += "(" + precision;
        if (!EmptyOrZero(scale) && digits(scale))
            s += "," + scale;
        s += ")";
    }
    const std::string values = typeAsServer ? std::string() : RecordValue(c, "Value");
    std::vector<std::string> members;
    // The editor keeps the members as the server's type text writes them (backslash
    // escapes in every mode); each is written again as a literal of the session's mode.
    if (!values.empty() && TMySqlDialect().ReadLiteralList(values, members)) {
        std::string items;
        for (const std::string &member : members)
            items += (items.empty() ? "" : ",") + QuoteLiteral(member);
        s += "(" + items + ")";
    }
    if (facts)
        s += facts->text.compressed;
    const std::string charset = collationAsServer ? facts->charset : RecordValue(c, "CharSet");
    const std::string collation = collationAsServer ? facts->collation : RecordValue(c, "Collation");
    if (!charset.empty())
        s += " CHARACTER SET " + QuoteIdent(charset);
    if (!collation.empty())
        s += " COLLATE " + QuoteIdent(collation);
    if (!typeAsServer && RecordValue(c, "Unsigned") == "1")
        s += " UNSIGNED";
    if (!typeAsServer && RecordValue(c, "ZeroFill") == "1")
        s += " ZEROFILL";
    if (!typeAsServer && RecordValue(c, "Binary") == "1")
        s += " BINARY";
    // An entry never given a value is what the inspector shows for it: its default.
    std::string nullable = RecordValue(c, "CanNull");
    if (nullable.empty() && c && c->IndexByName("CanNull") >= 0)
        nullable = c->GetStandard(c->IndexByName("CanNull"));
    const bool canNull = facts && !c->GetModified("CanNull") ? facts->nullable : nullable == "1";
    if (facts && !facts->generation.empty()) {
        // A generated column has neither a default nor a NULL rule of its own.
        s += " GENERATED ALWAYS AS (" + facts->generation + ")" + (facts->stored ? " STORED" : " VIRTUAL");
    } else {
        s += canNull ? " NULL" : " NOT NULL";
        s += ScriptDefault(c, facts);
        if (facts && !facts->onUpdate.empty())
            // The server's own text of the clause.
            s += " ON UPDATE " + facts->onUpdate;
        if (RecordValue(c, "AutoInc") == "1")
            s += " AUTO_INCREMENT";
    }
    if (facts && facts->invisible)
        s += " INVISIBLE";
    if (facts)
        s += facts->text.versioning;
    const std::string comment = facts && !c->GetModified("Comment") ? facts->comment : RecordValue(c, "Comment");
    if (!comment.empty())
        s += " COMMENT " + QuoteLiteral(comment);
    if (facts && !facts->text.check.empty()) {
        // The server names the column in its own CHECK: a new name goes there too.
        const std::string check = loadedName.empty() || loadedName == name
                                      ? facts->text.check
                                      : mycreate::RenameInExpression(facts->text.check, loadedName, name);
        s += " CHECK (" + check + ")";
    }
    if (withPosition) {
        // After the column before it, as the script has made that one by now: statements
        // run in tree order, so a new column added just before counts too.
        std::string after;
        for (TVNTTreeNode *prev = PrevSibling(node); prev; prev = PrevSibling(prev)) {
            const char state = RecordState(NodeRecord(prev));
            if (state == vdzLoaded || state == vdzChanged || state == vdzConfirmed) {
                after = RecordValue(NodeRecord(prev), "ColName");
                break;
            }
        }
        s += after.empty() ? " FIRST" : " AFTER " + QuoteIdent(after);
    }
    return s;
}

std::string TVNTMySql::ScriptDefault(IVNTDetailData *c, const TColumnFacts *facts)
{
    std::string s;
    if (facts && !c->GetModified("Default")) {
        // The default the user left alone, as the server itself writes it.
        const std::string &d = facts->defaultSql;
        // No column needs DEFAULT NULL written, and a NOT NULL one refuses it.
        if (!facts->hasDefault || d.empty() || d == "NULL")
            return s;
        const std::string lower = Lower(d);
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

std::string TVNTMySql::ScriptIndexColumns(IVNTDetailData *index)
{
    std::vector<Ref<IVNTDetailData>> cols;
    for (int i = 0; index && i < index->GetChildCount(); ++i)
        if (Ref<IVNTDetailData> c = index->GetChilds(i))
            cols.push_back(c);
    auto pos = [](const Ref<IVNTDetailData> &c) {
        const std::string p = c->GetValueByName("Position");
        return digits(p) ? std::stoi(p) : 0;
    };
    std::stable_sort(cols.begin(), cols.end(), [&](const auto &a, const auto &b) { return pos(a) < pos(b); });
    // The server reports a length for a SPATIAL key's column that it refuses to be given.
    const bool spatial = myrules::Upper(RecordValue(index, "IndexKind")) == "SPATIAL";
    std::string s;
    for (size_t i = 0; i < cols.size(); ++i) {
        s += (i ? "," : "") + QuoteIdent(cols[i]->GetValueByName("ColName"));
        const std::string len = cols[i]->GetValueByName("Lengths");
        if (!spatial && !EmptyOrZero(len) && digits(len))
            s += "(" + len + ")";
        const std::string sort = cols[i]->GetValueByName("Sort");
        if (sort == "ASC" || sort == "DESC")
            s += " " + sort;
    }
    return s;
}

namespace {
std::string usingClause(const std::string &kind)
{
    if (kind == "BTREE" || kind == "RTREE" || kind == "HASH")
        return " USING " + kind;
    return {};
}
} // namespace

std::string TVNTMySql::ScriptCreateIndex(IVNTDetailData *table, IVNTDetailData *index, bool withUsing,
                                         const std::string &options)
{
    std::string s = "CREATE";
    const std::string kind = RecordValue(index, "IndexKind");
    if (RecordValue(index, "Unique") == "1")
        s += " UNIQUE";
    else if (kind == "FULLTEXT" || kind == "SPATIAL")
        s += " " + kind;
    s += " INDEX " + QuoteIdent(RecordValue(index, "IndexName")) + usingClause(withUsing ? kind : std::string()) + " ON " +
         QuoteIdent(RecordValue(table, "Tablename")) + " (" + ScriptIndexColumns(index) + ")" + options + kEnd;
    return s;
}

std::string TVNTMySql::ScriptTableOptions(IVNTDetailData *table, std::int64_t serial)
{
    std::string s;
    auto num = [&](const char *option, const char *entry) {
        const std::string v = RecordValue(table, entry);
        if (digits(v))
            s += std::string(" ") + option + " = " + v;
    };
    if (!word(RecordValue(table, "Engine")).empty())
        s += " ENGINE = " + word(RecordValue(table, "Engine"));
    if (serial > 0)
        s += " AUTO_INCREMENT = " + std::to_string(serial);
    num("AVG_ROW_LENGTH", "AvgRowLength");
    if (RecordValue(table, "UseCheckSum") == "1")
        s += " CHECKSUM = 1";
    if (!RecordValue(table, "Comment").empty())
        s += " COMMENT = " + QuoteLiteral(RecordValue(table, "Comment"));
    num("MAX_ROWS", "MaxRowCount");
    num("MIN_ROWS", "MinRowCount");
    if (RecordValue(table, "PackKey") != "-1")
        num("PACK_KEYS", "PackKey");
    num("DELAY_KEY_WRITE", "DelayKey");
    if (!word(RecordValue(table, "RowFormat")).empty())
        s += " ROW_FORMAT = " + word(RecordValue(table, "RowFormat"));
    if (!RecordValue(table, "CharSet").empty())
        s += " CHARACTER SET " + QuoteIdent(RecordValue(table, "CharSet"));
    if (!RecordValue(table, "Collation").empty())
        s += " COLLATE " + QuoteIdent(RecordValue(table, "Collation"));
    return s;
}

std::string TVNTMySql::ScriptChangedOptions(IVNTDetailData *table, std::int64_t serial, const TTableFacts &server)
{
    // Every option written makes the server rebuild the table (ENGINE = its own
    // engine copies every row): only what the user set to something new goes in.
    std::string s;
    auto created = [&](const char *option) {
        const std::string text = " " + Lower(server.createOptions);
        const std::string key = " " + Lower(option) + "=";
        const size_t at = text.find(key);
        if (at == std::string::npos)
            return std::string();
        const size_t b = at + key.size(), e = text.find(' ', b);
        return server.createOptions.substr(b - 1, e == std::string::npos ? std::string::npos : e - b);
    };
    auto changed = [&](const char *entry) { return table->GetModified(entry); };
    auto same = [](const std::string &a, const std::string &b) { return Lower(a) == Lower(b); };
    if (changed("Engine") || changed("TableType")) {
        const std::string engine = word(RecordValue(table, "Engine"));
        if (!engine.empty() && !same(engine, server.engine))
            s += " ENGINE = " + engine;
    }
    if (serial > 0)
        s += " AUTO_INCREMENT = " + std::to_string(serial);
    auto num = [&](const char *option, const char *entry, const char *unset) {
        if (!changed(entry))
            return;
        std::string v = RecordValue(table, entry);
        if (v.empty())
            v = unset;
        std::string was = created(option);
        if (was.empty())
            was = unset;
        if (digits(v, true) && v != was)
            s += std::string(" ") + option + " = " + v;
    };
    num("AVG_ROW_LENGTH", "AvgRowLength", "0");
    if (changed("UseCheckSum")) {
        const std::string v = RecordValue(table, "UseCheckSum") == "1" ? "1" : "0";
        if (v != (created("CHECKSUM") == "1" ? "1" : "0"))
            s += " CHECKSUM = " + v;
    }
    if (changed("Comment") && RecordValue(table, "Comment") != server.comment)
        s += " COMMENT = " + QuoteLiteral(RecordValue(table, "Comment"));
    num("MAX_ROWS", "MaxRowCount", "0");
    num("MIN_ROWS", "MinRowCount", "0");
    if (changed("PackKey")) {
        const std::string v = RecordValue(table, "PackKey");
        std::string was = created("PACK_KEYS");
        if (was.empty())
            was = "-1";
        if ((v == "0" || v == "1" || v == "-1") && v != was)
            s += std::string(" PACK_KEYS = ") + (v == "-1" ? "DEFAULT" : v);
    }
    num("DELAY_KEY_WRITE", "DelayKey", "0");
    if (changed("RowFormat")) {
        const std::string v = word(RecordValue(table, "RowFormat"));
        const std::string was = created("ROW_FORMAT");
        if (!v.empty() && !same(v, was) && !(was.empty() && same(v, server.rowFormat)))
            s += " ROW_FORMAT = " + v;
    }
    if (changed("CharSet") && !RecordValue(table, "CharSet").empty() && !same(RecordValue(table, "CharSet"), server.charset))
        s += " CHARACTER SET " + QuoteIdent(RecordValue(table, "CharSet"));
    if (changed("Collation") && !RecordValue(table, "Collation").empty() &&
        !same(RecordValue(table, "Collation"), server.collation))
        s += " COLLATE " + QuoteIdent(RecordValue(table, "Collation"));
    return s;
}

int TVNTMySql::CreateDetailScript(const std::string &kind, TVNTTreeNode *node, TVNTTreeNode *columns,
                                  TVNTTreeNode *indexes, TStringList &lines, std::int64_t option, IVNTDetailData *record)
{
    if (kind == kind::User) {
        const TStringList input = lines;
        return CreateScriptUser(input, record, static_cast<int>(option), lines);
    }
    lines.Clear();
    if (kind != kind::Tabelle)
        return kMyNotSupported;
    TCustomNodeInfo *info = GetNodeInfo(node);
    IVNTDetailData *table = info ? info->Data.get() : nullptr;
    if (!table)
        return kMyOk;
    // A member list that is no list of literals has no members to write.
    for (TVNTTreeNode *c : FolderChildren(columns)) {
        IVNTDetailData *r = NodeRecord(c);
        const std::string values = RecordValue(r, "Value");
        std::vector<std::string> members;
        if (RecordState(r) != vdzDelete && !values.empty() && !TMySqlDialect().ReadLiteralList(values, members)) {
            Info() = FillText(FillText(UserText(*this, kTextNoMemberList), QuoteIdent(RecordValue(r, "ColName"))),
                              values) +
                     "\n";
            return rc::ChangeNotPossible;
        }
    }
    const std::string status = info->STATUS();
    const bool isNew = !status.empty() && (status[0] == 'N' || status[0] == 'S');
    if (isNew) {
        lines.SetText(ScriptTableNew(table, columns, indexes, option));
        return kMyOk;
    }
    std::string refusal;
    const std::string script = ScriptTableAlter(table, columns, indexes, option, refusal);
    if (!refusal.empty()) {
        // Nothing rather than a definition that loses what the server has.
        Info() = refusal + "\n";
        return rc::ChangeNotPossible;
    }
    lines.SetText(script);
    return kMyOk;
}

std::string TVNTMySql::ScriptTableNew(IVNTDetailData *table, TVNTTreeNode *columns, TVNTTreeNode *indexes,
                                      std::int64_t serial)
{
    const std::string t = QuoteIdent(RecordValue(table, "Tablename"));
    // The name quoted above.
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
    TVNTTreeNode *constraints = columns ? NextSibling(columns) : nullptr;
    for (TVNTTreeNode *c : FolderChildren(constraints)) {
        IVNTDetailData *r = NodeRecord(c);
        if (r && RecordState(r) != vdzDelete && RecordState(r) != 'D')
            s += ScriptConstraint(table, r);
    }
    return s;
}

namespace {

// The tree places (indexes into `order`) that must move so that the server's
// order becomes the tree's: all but one longest run of rising server positions.
std::vector<bool> movedColumns(const std::vector<int> &order)
{
    const size_t n = order.size();
    std::vector<size_t> tails, before(n, SIZE_MAX);
    for (size_t i = 0; i < n; ++i) {
        auto at = std::lower_bound(tails.begin(), tails.end(), i,
                                   [&](size_t k, size_t) { return order[k] < order[i]; });
        if (at != tails.begin())
            before[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> moved(n, true);
    for (size_t k = tails.empty() ? SIZE_MAX : tails.back(); k != SIZE_MAX; k = before[k])
        moved[k] = false;
    return moved;
}

// An entry the user can have changed: not the place, which the editor numbers
// itself, nor what the loader notes for its own use.
bool definitionChanged(IVNTDetailData *c)
{
    for (int i = 0; c && i < c->GetCount(); ++i) {
        const std::string entry = c->GetItems(i);
        if (c->IsModified(i) && entry != "Position" && entry != "HasData" && entry != "TableName" && entry != "OrgName")
            return true;
    }
    return false;
}

} // namespace

bool TVNTMySql::ValuesKeptAs(const std::string &table, const std::string &column, IVNTDetailData *c,
                             const std::string *sessionMode, std::string &refusal)
{
    const std::string target = castTarget(c);
    if (target.empty())
        return true;
    const std::string v = QuoteIdent(column);
    WriteGuard g(Lock());
    TData rows;
    std::string info, error;
    const int rc = Quietly(*this, [&] {
        // Counted in the mode of the change, but where a zero date casts to itself
        // (not to NULL): the values as the column holds them.
        std::unique_ptr<TSessionKeep> keep;
        const std::string count =
            sessionMode ? myownmode::CountMode(myownmode::ChangeMode(*sessionMode)) : std::string();
        if (sessionMode && count != *sessionMode)
            keep = TSessionKeep::AsRead(*this, {{"sql_mode", *sessionMode}});
        int r = keep ? keep->Set("sql_mode", count) : 0;
        if (r == 0)
            r = SendCmdResult("SELECT COUNT(*) FROM " + QuoteIdent(table) + " WHERE " + v +
                                  " IS NOT NULL AND NOT (CAST(" + v + " AS " + target + ") <=> " + v + ")",
                              rows, info, false);
        // Read before the session's own mode goes back.
        if (r != 0)
            GetErrorText(error);
        return r;
    });
    if (rc != 0 || rows.size() < 2 || rows[1].empty() || !digits(rows[1][0])) {
        refusal = FillText(FillText(FillText(UserText(*this, kTextValuesNotCounted), v), typeShown(c)),
                           TrimEx(error).empty() ? FillText(UserText(*this, 61802), std::to_string(rc)) : TrimEx(error));
        return false;
    }
    if (rows[1][0] != "0") {
        refusal = FillText(FillText(FillText(UserText(*this, kTextValuesWouldChange), v), typeShown(c)), rows[1][0]);
        return false;
    }
    return true;
}

std::string TVNTMySql::ScriptTableAlter(IVNTDetailData *table, TVNTTreeNode *columns, TVNTTreeNode *indexes,
                                        std::int64_t serial, std::string &refusal)
{
    const std::string t = QuoteIdent(RecordValue(table, "Tablename"));
    // The name quoted above.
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
        if (RecordValue(ix, "IndexName") == "PRIMARY" || LoadedName(ix, "IndexName") == "PRIMARY")
            // Fixed words after the quoted ALTER TABLE head.
            s += alter + " DROP PRIMARY KEY" + kEnd;
        else
            s += alter + " DROP INDEX " + QuoteIdent(LoadedName(ix, "IndexName")) + kEnd;
    }
    // So do the keys and CHECKs marked for deletion: a column of a foreign key
    // cannot change its type, and a new key may take a deleted one's name.
    TVNTTreeNode *constraints = columns ? NextSibling(columns) : nullptr;
    const auto cons = FolderChildren(constraints);
    for (TVNTTreeNode *c : cons) {
        IVNTDetailData *r = NodeRecord(c);
        TCustomNodeInfo *info = GetNodeInfo(c);
        const bool marked = RecordState(r) == vdzDelete || RecordState(r) == 'D' || (info && info->STATUS() == "D");
        if (marked)
            s += alter + (RecordValue(r, "CONSTRAINT_TYPE") == "CHECK" ? " DROP CONSTRAINT " : " DROP FOREIGN KEY ") +
                 QuoteIdent(LoadedName(r, "CONSTRAINT_NAME")) + kEnd;
    }
    // 3. Columns. A column is redefined with what the server shows of it beyond the
    // record: its CREATE TABLE text, read once.
    const bool position = ServerVersion() > 400000000;
    const std::string loadedTable =
        table->GetModified("Tablename") && !table->GetOldName().empty() ? table->GetOldName()
                                                                        : RecordValue(table, "Tablename");
    std::map<std::string, TColumnFacts> facts = ColumnFacts(loadedTable);
    const std::string createText = CreateTableText(loadedTable);
    const mycreate::TCreateText created = mycreate::ParseCreateTable(createText);
    // The server writes its texts with backslash escapes whatever the session's
    // mode; the script is read in the mode of the send, which may take a backslash
    // as itself.
    std::string mode, readMode;
    {
        WriteGuard g(Lock());
        std::optional<std::string> change;
        TErrorsQuiet quiet(*this);
        if (SessionChangeMode(mode, change) == 0)
            readMode = change ? *change : mode;
    }
    for (auto &[name, f] : facts) {
        if (auto known = created.columns.find(name); known != created.columns.end())
            f.text = known->second;
        for (std::string *text : {&f.defaultSql, &f.generation, &f.text.check, &f.columnType}) {
            std::string own;
            if (myownmode::LiteralsInOwnMode(*text, mode, own))
                *text = own;
            else
                f.unwritable = true;
        }
    }
    auto factsOf = [&](IVNTDetailData *r) -> const TColumnFacts * {
        const auto known = facts.find(Lower(LoadedName(r, "ColName")));
        return known == facts.end() ? nullptr : &known->second;
    };
    // Which existing columns move: the fewest that bring the server's order to the tree's.
    const auto cols = FolderChildren(columns);
    std::vector<size_t> existing;
    std::vector<int> serverOrder;
    for (size_t k = 0; k < cols.size(); ++k) {
        IVNTDetailData *r = NodeRecord(cols[k]);
        const char state = RecordState(r);
        if (state != vdzLoaded && state != vdzChanged)
            continue;
        // A column the server does not list is left where it is (its statement fails there).
        if (const TColumnFacts *f = factsOf(r); f && f->position > 0) {
            existing.push_back(k);
            serverOrder.push_back(f->position);
        }
    }
    std::vector<bool> moves(cols.size(), false);
    const std::vector<bool> moved = movedColumns(serverOrder);
    for (size_t k = 0; k < existing.size(); ++k)
        moves[existing[k]] = moved[k];
    for (size_t k = 0; k < cols.size(); ++k) {
        TVNTTreeNode *c = cols[k];
        IVNTDetailData *r = NodeRecord(c);
        const TColumnFacts *f = factsOf(r);
        switch (RecordState(r)) {
        case vdzConfirmed:
            // The column's clause is made with its name quoted.
            s += alter + " ADD" + ScriptColumn(c, position) + kEnd;
            break;
        case vdzDelete:
            s += alter + " DROP COLUMN " + QuoteIdent(LoadedName(r, "ColName")) + kEnd;
            break;
        case vdzLoaded:
        case vdzChanged: {
            if (!moves[k] && !definitionChanged(r))
                break;
            const std::string old = LoadedName(r, "ColName");
            if (createText.empty() || !f) {
                refusal = FillTexts(UserText(*this, 69323), {QuoteIdent(old), QuoteIdent(loadedTable)});
                return {};
            }
            if (!f->text.unknown.empty()) {
                refusal = FillTexts(UserText(*this, 69324), {QuoteIdent(old), f->text.unknown});
                return {};
            }
            if (f->unwritable) {
                refusal = FillText(UserText(*this, kTextNotInSessionMode), QuoteIdent(old));
                return {};
            }
            // A new type is refused where it would change a stored value: the
            // server rounds and cuts some of them without a word, strict or not.
            if (columnTypeChanged(r) && !ValuesKeptAs(loadedTable, old, r, readMode.empty() ? nullptr : &mode, refusal))
                return {};
            // A column keeping its name is changed in place; one with a new name by its old one.
            const std::string definition = ScriptColumn(c, position && moves[k], f, old);
            if (old == RecordValue(r, "ColName"))
                // The column's clause is made with its name quoted.
                s += alter + " MODIFY" + definition + kEnd;
            else
                s += alter + " CHANGE " + QuoteIdent(old) + definition + kEnd;
            break;
        }
        default:
            break;
        }
    }
    // 4. and 5. Indexes, each judged against what the server has of it now.
    auto serverIndex = [&](IVNTDetailData *ix) -> const mycreate::TIndexText * {
        const std::string name = LoadedName(ix, "IndexName");
        const auto known = created.indexes.find(name == "PRIMARY" ? std::string("primary") : Lower(name));
        return known == created.indexes.end() ? nullptr : &known->second;
    };
    std::map<std::string, TIndexFacts> indexFacts;
    bool indexesRead = false;
    auto readIndexes = [&] {
        if (!indexesRead)
            indexFacts = IndexFacts(loadedTable);
        indexesRead = true;
    };
    for (TVNTTreeNode *x : FolderChildren(indexes)) {
        IVNTDetailData *ix = NodeRecord(x);
        if (!ix)
            continue;
        const char state = RecordState(ix);
        if (state == vdzConfirmed) {
            if (RecordValue(ix, "IndexName") == "PRIMARY")
                // The index kind a known word (usingClause), the columns quoted.
                s += alter + " ADD PRIMARY KEY" + usingClause(RecordValue(ix, "IndexKind")) + " (" +
                     ScriptIndexColumns(ix) + ")" + kEnd;
            else
                s += ScriptCreateIndex(table, ix);
            continue;
        }
        if (state != vdzChanged)
            continue;
        readIndexes();
        const auto server = indexFacts.find(Lower(LoadedName(ix, "IndexName")));
        if (server == indexFacts.end()) {
            refusal = FillText(UserText(*this, kTextIndexNotShown), QuoteIdent(LoadedName(ix, "IndexName")));
            return {};
        }
        s += ScriptIndexChange(table, ix, server->second, serverIndex(ix), refusal);
        if (!refusal.empty())
            return {};
    }
    // 6. Table options: only those the user changed.
    bool optionChanged = serial > 0;
    for (const char *e : {"Engine", "TableType", "AvgRowLength", "RowFormat", "Comment", "MinRowCount", "MaxRowCount",
                          "UseCheckSum", "DelayKey", "CharSet", "Collation", "PackKey", "Password"})
        optionChanged = optionChanged || table->GetModified(e);
    if (optionChanged) {
        const std::string options = ScriptChangedOptions(table, serial, TableFacts(loadedTable));
        if (!options.empty())
            s += alter + options + kEnd;
    }
    // 7. Constraints: a changed one judged against what the server has of it now.
    std::map<std::string, TConstraintFacts> constraintFacts;
    std::set<std::string> constraintNames;
    std::map<std::string, TIndexFacts> untouchedIndexes;
    bool constraintsRead = false;
    for (TVNTTreeNode *c : cons) {
        IVNTDetailData *r = NodeRecord(c);
        if (RecordState(r) != vdzChanged)
            continue;
        bool modified = false;
        for (const char *e : {"CONSTRAINT_NAME", "CONSTRAINT_TYPE", "FIELDS", "REFERENCED_TABLE", "REFERENCED_FIELDS",
                              "CONDITION", "DEL_CASCADE", "UPD_CASCADE"})
            modified = modified || r->GetModified(e);
        if (!modified)
            continue;
        if (!constraintsRead) {
            constraintFacts = ConstraintFacts(loadedTable);
            constraintNames = ConstraintNames();
            // An index the script drops or changes before is not there for a key to take along.
            readIndexes();
            untouchedIndexes = indexFacts;
            for (TVNTTreeNode *x : FolderChildren(indexes))
                if (IVNTDetailData *ix = NodeRecord(x); ix && RecordState(ix) != vdzLoaded)
                    untouchedIndexes.erase(Lower(LoadedName(ix, "IndexName")));
            constraintsRead = true;
        }
        const auto server = constraintFacts.find(Lower(LoadedName(r, "CONSTRAINT_NAME")));
        if (server == constraintFacts.end()) {
            refusal = FillText(UserText(*this, kTextConstraintNotShown), QuoteIdent(LoadedName(r, "CONSTRAINT_NAME")));
            return {};
        }
        s += ScriptConstraintChange(table, r, server->second, untouchedIndexes, constraintNames, refusal);
        if (!refusal.empty())
            return {};
    }
    for (TVNTTreeNode *c : cons) {
        IVNTDetailData *r = NodeRecord(c);
        if (RecordState(r) == vdzConfirmed)
            s += ScriptConstraint(table, r);
    }
    // The script's own splitter takes a backslash as an escape unless the script
    // says otherwise: its first statement sets the mode the send runs in anyway
    // (the session's own, strict).
    if (!readMode.empty() && myownmode::NoBackslashEscapes(readMode) && s.find('\\') != std::string::npos)
        s = "SET SESSION sql_mode = " + QuoteLiteral(readMode) + kEnd + s;
    return s;
}

} // namespace vnt
