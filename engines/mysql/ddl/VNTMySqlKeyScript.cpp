// The change statements of a loaded index or constraint of the table editor. Each
// is judged against what the server has at the moment the script is built: an
// entry equal to it sends nothing, a rename of an index is the server's one-step
// RENAME INDEX, and any other change drops and adds in one ALTER TABLE, which the
// server applies whole or not at all. A foreign key keeps the rules and the
// referenced database its record cannot hold.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTEditorTree.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDetailData.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"
#include "engines/mysql/catalogue/VNTMySqlRules.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"

#include <algorithm>

namespace vnt {

namespace {

const char *const kKeyScriptEnd = ";\r\n";

// "Der Fremdschlüssel %s kann nicht geändert werden: seine Regel "%s" ginge dabei verloren."
constexpr int kTextRuleLost = 64270;
// "Der Constraint %s kann nicht geändert werden: ein Constraint der Art "%s" wird hier nicht angelegt."
constexpr int kTextKindNotMade = 64271;
// "Der Index %s kann nicht in %s umbenannt werden: der Primärschlüssel ..."
constexpr int kTextPrimaryRename = 64276;
// "Der Fremdschlüssel %s bekommt seinen Namen %s nicht zurück: den trägt ein Index auf anderen Spalten ..."
constexpr int kTextNameHeldByIndex = 68602;

using mycat::Lower;

// Servers that rename an index in place: MySQL from 5.7, MariaDB from 10.5.2.
bool renamesIndexes(int version) { return (version >= 507000000 && version < 1000000000) || version >= 1005020000; }

// The same column list, names compared without regard to case and blanks around them ignored.
bool sameColumns(const std::string &a, const std::string &b)
{
    const int n = GetSubCount(",", a);
    if (n != GetSubCount(",", b))
        return false;
    for (int i = 1; i <= n; ++i)
        if (Lower(TrimEx(GetSubString(i, ",", a))) != Lower(TrimEx(GetSubString(i, ",", b))))
            return false;
    return true;
}

std::string columnList(const std::string &list)
{
    std::string r;
    for (int i = 1, n = GetSubCount(",", list); i <= n; ++i)
        r += (i > 1 ? "," : "") + TVNTMySqlEngine::QuoteIdent(TrimEx(GetSubString(i, ",", list)));
    return r;
}

bool knownRule(const std::string &rule)
{
    for (const char *r : {"RESTRICT", "CASCADE", "SET NULL", "NO ACTION", "SET DEFAULT"})
        if (rule == r)
            return true;
    return false;
}

// A rule as its box sets it. A box the user left alone keeps the rule the server
// has now, whatever the window read; a ticked one is CASCADE; an unticked one keeps
// any other rule the server has and turns a CASCADE into the default. A new key
// (`server` null) has only its boxes.
std::string ruleOf(IVNTDetailData *c, const char *box, const std::string *server)
{
    const bool ticked = RecordValue(c, box) == "1";
    if (!server)
        return ticked ? "CASCADE" : "RESTRICT";
    const std::string now = server->empty() ? std::string("RESTRICT") : *server;
    if (!c->GetModified(box))
        return now;
    if (ticked)
        return "CASCADE";
    return now == "CASCADE" ? std::string("RESTRICT") : now;
}

// Where a changed key stands while its own name is still taken: the name, cut to
// leave room for the suffix (never inside a UTF-8 character), "_vnt" and a number.
std::string interimBase(const std::string &name)
{
    size_t cut = std::min<size_t>(name.size(), 50);
    while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut) + "_vnt";
}

// Whether `old` is an interim name of a key named `name`.
bool interimOf(const std::string &old, const std::string &name)
{
    const std::string base = interimBase(name);
    if (old.size() <= base.size() || Lower(old.substr(0, base.size())) != Lower(base))
        return false;
    return std::all_of(old.begin() + static_cast<std::ptrdiff_t>(base.size()), old.end(),
                       [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The index's column entries in key order.
std::vector<Ref<IVNTDetailData>> keyParts(IVNTDetailData *index)
{
    std::vector<Ref<IVNTDetailData>> cols;
    for (int i = 0; index && i < index->GetChildCount(); ++i)
        if (Ref<IVNTDetailData> c = index->GetChilds(i))
            cols.push_back(c);
    auto pos = [](const Ref<IVNTDetailData> &c) { return myrules::ToIntOr(c->GetValueByName("Position"), 0); };
    std::stable_sort(cols.begin(), cols.end(), [&](const auto &a, const auto &b) { return pos(a) < pos(b); });
    return cols;
}

bool spatial(IVNTDetailData *index) { return myrules::Upper(RecordValue(index, "IndexKind")) == "SPATIAL"; }

// The record says what the server has: kind, uniqueness and every column with its
// order and prefix (which a SPATIAL key reports but cannot be given).
template <class TFacts> // TVNTMySql::TIndexFacts
bool sameIndex(IVNTDetailData *ix, const TFacts &server)
{
    const std::string kind = myrules::Upper(RecordValue(ix, "IndexKind"));
    if ((RecordValue(ix, "Unique") == "1") != server.unique || (!kind.empty() && kind != myrules::Upper(server.kind)))
        return false;
    const auto parts = keyParts(ix);
    if (parts.size() != server.parts.size())
        return false;
    for (size_t i = 0; i < parts.size(); ++i) {
        const auto &p = server.parts[i];
        const std::string length = parts[i]->GetValueByName("Lengths");
        if (Lower(parts[i]->GetValueByName("ColName")) != Lower(p.column) ||
            (parts[i]->GetValueByName("Sort") == "DESC") != (p.sort == "DESC") ||
            (!spatial(ix) && (EmptyOrZero(length) ? std::string() : length) != p.length))
            return false;
    }
    return true;
}

} // namespace

std::map<std::string, TVNTMySql::TIndexFacts> TVNTMySql::IndexFacts(const std::string &table)
{
    std::map<std::string, TIndexFacts> facts;
    WriteGuard g(Lock());
    TData rows;
    std::string info;
    const int rc =
        Quietly(*this, [&] { return SendCmdResult("SHOW INDEX FROM " + QuoteIdent(table), rows, info, false); });
    if (rc != 0 || rows.empty())
        return facts;
    for (size_t r = 1; r < rows.size(); ++r) {
        TIndexFacts &f = facts[Lower(mycat::Cell(rows, r, "Key_name"))];
        f.unique = mycat::Cell(rows, r, "Non_unique") == "0";
        f.kind = mycat::Cell(rows, r, "Index_type");
        const std::string sub = mycat::Cell(rows, r, "Sub_part");
        f.parts.push_back({mycat::Cell(rows, r, "Column_name"), sub == "NULL" ? std::string() : sub,
                           mycat::Cell(rows, r, "Collation") == "D" ? "DESC" : "ASC"});
    }
    return facts;
}

std::map<std::string, TVNTMySql::TConstraintFacts> TVNTMySql::ConstraintFacts(const std::string &table)
{
    std::map<std::string, TConstraintFacts> facts;
    WriteGuard g(Lock());
    TData keys, checks;
    std::string info;
    int rc = 0, checked = 0;
    {
        TErrorsQuiet quiet(*this);
        rc =
            SendCmdResult("SELECT k.CONSTRAINT_NAME, k.COLUMN_NAME, k.REFERENCED_TABLE_SCHEMA, k.REFERENCED_TABLE_NAME, "
                          "k.REFERENCED_COLUMN_NAME, r.UPDATE_RULE, r.DELETE_RULE FROM information_schema.KEY_COLUMN_USAGE k "
                          "JOIN information_schema.REFERENTIAL_CONSTRAINTS r ON r.CONSTRAINT_SCHEMA = k.CONSTRAINT_SCHEMA "
                          "AND r.TABLE_NAME = k.TABLE_NAME AND r.CONSTRAINT_NAME = k.CONSTRAINT_NAME "
                          // A UNIQUE index of the key's name has rows here too, without a referenced table.
                          "WHERE k.TABLE_SCHEMA = DATABASE() AND k.REFERENCED_TABLE_NAME IS NOT NULL AND k.TABLE_NAME = " +
                              QuoteLiteral(table) + " ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION",
                          keys, info, false);
        // Servers without the view of CHECK constraints answer with an error: none then.
        checked = SendCmdResult("SELECT CONSTRAINT_NAME, CHECK_CLAUSE FROM information_schema.CHECK_CONSTRAINTS "
                                "WHERE CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = " +
                                    QuoteLiteral(table),
                                checks, info, false);
    }
    for (size_t r = 1; rc == 0 && r < keys.size(); ++r) {
        if (keys[r].size() < 7)
            continue;
        TConstraintFacts &f = facts[Lower(keys[r][0])];
        const bool first = !f.foreignKey;
        f.foreignKey = true;
        f.fields += (first ? "" : ",") + keys[r][1];
        f.refSchema = keys[r][2];
        f.refTable = keys[r][3];
        f.refFields += (first ? "" : ",") + keys[r][4];
        f.updateRule = keys[r][5];
        f.deleteRule = keys[r][6];
    }
    for (size_t r = 1; checked == 0 && r < checks.size(); ++r)
        if (checks[r].size() >= 2)
            facts[Lower(checks[r][0])].condition = checks[r][1];
    return facts;
}

std::set<std::string> TVNTMySql::ConstraintNames()
{
    std::set<std::string> names;
    WriteGuard g(Lock());
    TData rows;
    std::string info;
    {
        TErrorsQuiet quiet(*this);
        if (SendCmdResult("SELECT CONSTRAINT_NAME FROM information_schema.TABLE_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = "
                          "DATABASE()",
                          rows, info, false) == 0)
            for (size_t r = 1; r < rows.size(); ++r)
                if (!rows[r].empty())
                    names.insert(Lower(rows[r][0]));
    }
    return names;
}

std::string TVNTMySql::ConstraintClause(IVNTDetailData *c, const std::string &name, const TConstraintFacts *server,
                                        std::string &refusal)
{
    const std::string type = RecordValue(c, "CONSTRAINT_TYPE");
    if (type == "CHECK")
        // The condition is an expression the user wrote: it runs as written.
        return " ADD CONSTRAINT " + QuoteIdent(name) + " CHECK (" + RecordValue(c, "CONDITION") + ")";
    if (type != "FOREIGN KEY")
        return {};
    const std::string refTable = RecordValue(c, "REFERENCED_TABLE");
    const bool sameTarget = server && server->foreignKey && refTable == server->refTable;
    std::string target = QuoteIdent(refTable);
    // A key to another database names it: the same name here may be another table.
    if (sameTarget && !server->refSchema.empty() && server->refSchema != CurrentDatabase())
        target = TMySqlDialect::QuoteQualified(server->refSchema, refTable);
    const std::string onUpdate = ruleOf(c, "UPD_CASCADE", server ? &server->updateRule : nullptr);
    const std::string onDelete = ruleOf(c, "DEL_CASCADE", server ? &server->deleteRule : nullptr);
    for (const std::string *rule : {&onUpdate, &onDelete})
        if (!knownRule(*rule)) {
            refusal = FillTexts(UserText(*this, kTextRuleLost), {QuoteIdent(name), *rule});
            return {};
        }
    // The names quoted (columnList quotes each); the rules are known words only.
    std::string s = " ADD CONSTRAINT " + QuoteIdent(name) + " FOREIGN KEY (" + columnList(RecordValue(c, "FIELDS")) +
                    // The target quoted above.
                    ") REFERENCES " + target + " (" + columnList(RecordValue(c, "REFERENCED_FIELDS")) + ")";
    if (onUpdate != "RESTRICT")
        // A known rule's word (knownRule above).
        s += " ON UPDATE " + onUpdate;
    if (onDelete != "RESTRICT")
        // A known rule's word (knownRule above).
        s += " ON DELETE " + onDelete;
    return s;
}

std::string TVNTMySql::ScriptConstraint(IVNTDetailData *table, IVNTDetailData *c)
{
    std::string refusal;
    const std::string clause = ConstraintClause(c, RecordValue(c, "CONSTRAINT_NAME"), nullptr, refusal);
    if (clause.empty())
        return {};
    return "ALTER TABLE " + QuoteIdent(RecordValue(table, "Tablename")) + clause + kKeyScriptEnd;
}

std::string TVNTMySql::ScriptConstraintChange(IVNTDetailData *table, IVNTDetailData *c, const TConstraintFacts &server,
                                              const std::map<std::string, TIndexFacts> &indexes,
                                              std::set<std::string> &names, std::string &refusal)
{
    const std::string alter = "ALTER TABLE " + QuoteIdent(RecordValue(table, "Tablename"));
    const std::string old = LoadedName(c, "CONSTRAINT_NAME"), name = RecordValue(c, "CONSTRAINT_NAME");
    const bool check = RecordValue(c, "CONSTRAINT_TYPE") == "CHECK";
    const std::string clause = ConstraintClause(c, name, &server, refusal);
    if (clause.empty() && refusal.empty())
        refusal = FillTexts(UserText(*this, kTextKindNotMade), {QuoteIdent(old), RecordValue(c, "CONSTRAINT_TYPE")});
    if (!refusal.empty())
        return {};
    const std::string fields = RecordValue(c, "FIELDS");
    if (name == old && check == !server.foreignKey) {
        const bool equal = check ? RecordValue(c, "CONDITION") == server.condition
                                 : sameColumns(fields, server.fields) &&
                                       RecordValue(c, "REFERENCED_TABLE") == server.refTable &&
                                       sameColumns(RecordValue(c, "REFERENCED_FIELDS"), server.refFields) &&
                                       ruleOf(c, "UPD_CASCADE", &server.updateRule) == server.updateRule &&
                                       ruleOf(c, "DEL_CASCADE", &server.deleteRule) == server.deleteRule;
        if (equal)
            return {};
    }
    std::string drop = alter + (server.foreignKey ? " DROP FOREIGN KEY " : " DROP CONSTRAINT ") + QuoteIdent(old);
    if (check)
        return drop + "," + clause + kKeyScriptEnd;
    // A plain index of `index`'s name as the server makes one for a key: a BTREE
    // without prefix or order, not unique, on exactly `columns`.
    auto madeForKey = [&](const std::string &index, const std::string &columns) {
        const auto it = indexes.find(Lower(index));
        if (it == indexes.end() || it->second.unique || Lower(index) == "primary" || it->second.parts.empty() ||
            myrules::Upper(it->second.kind) != "BTREE")
            return false;
        std::string list;
        for (const auto &part : it->second.parts) {
            if (!part.length.empty() || part.sort == "DESC")
                return false;
            list += (list.empty() ? "" : ",") + part.column;
        }
        return sameColumns(list, columns);
    };
    if (Lower(name) != Lower(old)) {
        // A key an earlier change left under an interim name goes back to its own
        // name, under which the server makes or takes the key's index. The change
        // dropped the index its earlier self had on other columns: one of that
        // name there now is another's, and stays; the key keeps its interim name.
        if (const auto it = indexes.find(Lower(name)); interimOf(old, name) && !names.count(Lower(name)) &&
                                                         it != indexes.end()) {
            std::string list;
            for (const auto &part : it->second.parts)
                list += (list.empty() ? "" : ",") + part.column;
            if (!sameColumns(list, server.fields)) {
                refusal = FillTexts(UserText(*this, kTextNameHeldByIndex), {QuoteIdent(old), QuoteIdent(name)});
                return {};
            }
        }
        return drop + "," + clause + kKeyScriptEnd;
    }
    // The index the server made for the old key holds the key's name: on other
    // columns than the changed key's, it goes with the old key so the name is free.
    if (!sameColumns(fields, server.fields) && madeForKey(old, server.fields))
        drop += ", DROP INDEX " + QuoteIdent(old);
    // The server cannot drop a foreign key and add one of the same name in one
    // statement: the changed key stands under a free name first, then takes its own.
    // Names are at most 64 characters.
    std::string scratch;
    for (int n = 1; scratch.empty() || names.count(Lower(scratch)); ++n)
        scratch = interimBase(name) + std::to_string(n);
    names.insert(Lower(scratch));
    const std::string interim = ConstraintClause(c, scratch, &server, refusal);
    return drop + "," + interim + kKeyScriptEnd + alter + " DROP FOREIGN KEY " + QuoteIdent(scratch) + "," + clause + kKeyScriptEnd;
}

std::string TVNTMySql::ScriptIndexChange(IVNTDetailData *table, IVNTDetailData *ix, const TIndexFacts &server,
                                         const mycreate::TIndexText *known, std::string &refusal)
{
    const std::string alter = "ALTER TABLE " + QuoteIdent(RecordValue(table, "Tablename"));
    const std::string old = LoadedName(ix, "IndexName"), name = RecordValue(ix, "IndexName");
    const bool primary = name == "PRIMARY" || old == "PRIMARY";
    // The primary key is made and removed with its own action: a rename to or from
    // its name would drop a key nobody marked, or send nothing.
    if (name != old && (Lower(name) == "primary" || Lower(old) == "primary")) {
        refusal = FillTexts(UserText(*this, kTextPrimaryRename), {QuoteIdent(old), QuoteIdent(name)});
        return {};
    }
    if (sameIndex(ix, server)) {
        if (name == old || primary)
            return {};
        if (renamesIndexes(ServerVersion()))
            return alter + " RENAME INDEX " + QuoteIdent(old) + " TO " + QuoteIdent(name) + kKeyScriptEnd;
    }
    // A changed index keeps its kind as the server shows it (the kind read back is
    // the engine's default too, which was perhaps never written) and what follows its
    // column list there (COMMENT, IGNORED ...).
    const std::string kind = RecordValue(ix, "IndexKind");
    const bool explicitKind = ix->GetModified("IndexKind") || !known || known->usingKind;
    const std::string using_ =
        explicitKind && (kind == "BTREE" || kind == "RTREE" || kind == "HASH") ? " USING " + kind : std::string();
    const std::string options = known ? known->options : std::string();
    if (primary)
        // One statement: between a separate drop and add, an AUTO_INCREMENT column
        // would be left without its key, which the server refuses.
        return alter + " DROP PRIMARY KEY, ADD PRIMARY KEY" + using_ + " (" + ScriptIndexColumns(ix) + ")" + options +
               kKeyScriptEnd;
    std::string add = " ADD";
    if (RecordValue(ix, "Unique") == "1")
        add += " UNIQUE";
    else if (kind == "FULLTEXT" || kind == "SPATIAL")
        add += " " + kind;
    return alter + " DROP INDEX " + QuoteIdent(old) + "," + add + " INDEX " + QuoteIdent(name) + using_ + " (" +
           ScriptIndexColumns(ix) + ")" + options + kKeyScriptEnd;
}

} // namespace vnt
