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

} // namespace

std::string TVNTMySql::ScriptColumn(TVNTTreeNode *node, bool withPosition)
{
    IVNTDetailData *c = NodeRecord(node);
    std::string s = " " + QuoteIdent(RecordValue(c, "ColName")) + " " + word(RecordValue(c, "Typ"));
    const std::string precision = RecordValue(c, "Precision"), scale = RecordValue(c, "Scale");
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
    s += RecordValue(c, "CanNull") == "1" ? " NULL" : " NOT NULL";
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
    if (RecordValue(c, "AutoInc") == "1")
        s += " AUTO_INCREMENT";
    if (!RecordValue(c, "Comment").empty())
        s += " COMMENT " + QuoteLiteral(RecordValue(c, "Comment"));
    if (withPosition) {
        std::string after;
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

std::string TVNTMySql::ScriptConstraint(IVNTDetailData *table, IVNTDetailData *c)
{
    const std::string t = QuoteIdent(RecordValue(table, "Tablename"));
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
    std::string s;
    for (size_t i = 0; i < cols.size(); ++i) {
        s += (i ? "," : "") + QuoteIdent(cols[i]->GetValueByName("ColName"));
        const std::string len = cols[i]->GetValueByName("Lengths");
        if (!EmptyOrZero(len) && digits(len))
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

std::string TVNTMySql::ScriptCreateIndex(IVNTDetailData *table, IVNTDetailData *index)
{
    std::string s = "CREATE";
    const std::string kind = RecordValue(index, "IndexKind");
    if (RecordValue(index, "Unique") == "1")
        s += " UNIQUE";
    else if (kind == "FULLTEXT" || kind == "SPATIAL")
        s += " " + kind;
    s += " INDEX " + QuoteIdent(RecordValue(index, "IndexName")) + usingClause(kind) + " ON " +
         QuoteIdent(RecordValue(table, "Tablename")) + " (" + ScriptIndexColumns(index) + ")" + kEnd;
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

int TVNTMySql::CreateDetailScript(const std::string &kind, TVNTTreeNode *node, TVNTTreeNode *columns,
                                  TVNTTreeNode *indexes, TStringList &lines, std::int64_t option, IVNTDetailData *record)
{
    if (kind == "User") {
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
    const bool isNew = !status.empty() && (status[0] == 'N' || status[0] == 'S');
    lines.SetText(isNew ? ScriptTableNew(table, columns, indexes, option) : ScriptTableAlter(table, columns, indexes,
                                                                                            option));
    return kMyOk;
}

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
    TVNTTreeNode *constraints = columns ? NextSibling(columns) : nullptr;
    for (TVNTTreeNode *c : FolderChildren(constraints)) {
        IVNTDetailData *r = NodeRecord(c);
        if (r && RecordState(r) != vdzDelete && RecordState(r) != 'D')
            s += ScriptConstraint(table, r);
    }
    return s;
}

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
    // 2. Columns.
    const bool position = ServerVersion() > 400000000;
    for (TVNTTreeNode *c : FolderChildren(columns)) {
        IVNTDetailData *r = NodeRecord(c);
        switch (RecordState(r)) {
        case vdzConfirmed:
            s += alter + " ADD" + ScriptColumn(c, position) + kEnd;
            break;
        case vdzDelete:
            s += alter + " DROP COLUMN " + QuoteIdent(LoadedName(r, "ColName")) + kEnd;
            break;
        case vdzChanged: {
            const std::string old = LoadedName(r, "ColName");
            // A column keeping its name is changed in place; one with a new name by its old one.
            if (old == RecordValue(r, "ColName"))
                s += alter + " MODIFY" + ScriptColumn(c, position) + kEnd;
            else
                s += alter + " CHANGE " + QuoteIdent(old) + ScriptColumn(c, position) + kEnd;
            break;
        }
        default:
            break;
        }
    }
    // 3. and 4. Indexes.
    for (TVNTTreeNode *x : FolderChildren(indexes)) {
        IVNTDetailData *ix = NodeRecord(x);
        if (!ix)
            continue;
        const char state = RecordState(ix);
        const bool primary = RecordValue(ix, "IndexName") == "PRIMARY" || LoadedName(ix, "IndexName") == "PRIMARY";
        const std::string add = alter + " ADD PRIMARY KEY" + usingClause(RecordValue(ix, "IndexKind")) + " (" +
                                ScriptIndexColumns(ix) + ")" + kEnd;
        if (primary) {
            if (state == vdzDelete || state == vdzChanged)
                s += alter + " DROP PRIMARY KEY" + kEnd;
            if (state == vdzConfirmed || state == vdzChanged)
                s += add;
            continue;
        }
        if (state == vdzDelete || state == vdzChanged)
            s += alter + " DROP INDEX " + QuoteIdent(LoadedName(ix, "IndexName")) + kEnd;
        if (state == vdzChanged || state == vdzConfirmed)
            s += ScriptCreateIndex(table, ix);
    }
    // 5. Table options, every set option repeated.
    bool optionChanged = serial > 0;
    for (const char *e : {"Engine", "TableType", "AvgRowLength", "RowFormat", "Comment", "MinRowCount", "MaxRowCount",
                          "UseCheckSum", "DelayKey", "CharSet", "Collation", "PackKey", "Password"})
        optionChanged = optionChanged || table->GetModified(e);
    if (optionChanged) {
        const std::string options = ScriptTableOptions(table, serial);
        if (!options.empty())
            s += alter + options + kEnd;
    }
    // 6. Constraints.
    TVNTTreeNode *constraints = columns ? NextSibling(columns) : nullptr;
    const auto cons = FolderChildren(constraints);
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
        const bool check = RecordValue(r, "CONSTRAINT_TYPE") == "CHECK";
        s += alter + (check ? " DROP CONSTRAINT " : " DROP FOREIGN KEY ") +
             QuoteIdent(LoadedName(r, "CONSTRAINT_NAME")) + kEnd;
        s += ScriptConstraint(table, r);
        r->SetZustand(vdzNew);
    }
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
        const bool marked = RecordState(r) == vdzDelete || RecordState(r) == 'D' || (info && info->STATUS() == "D");
        if (marked)
            s += alter + (RecordValue(r, "CONSTRAINT_TYPE") == "CHECK" ? " DROP CONSTRAINT " : " DROP FOREIGN KEY ") +
                 QuoteIdent(LoadedName(r, "CONSTRAINT_NAME")) + kEnd;
    }
    return s;
}

} // namespace vnt
