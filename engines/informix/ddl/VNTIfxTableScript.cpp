// The table editor's scripts: CREATE TABLE for a new table and, for a loaded one,
// the ALTER, RENAME, DROP and CREATE statements that bring the server's table in
// line with the edited tree. The script is only built here; the editor shows it
// and runs it. Names and values are the user's own edits and go in as they stand,
// except that text literals get their quotes doubled.
#include "engines/informix/VNTInformix.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTEditorTree.h"
#include "core/VNTRedact.h"
#include "core/VNTSaveFile.h"
#include "core/interfaces/IVNTDBManager.h"
#include "engines/informix/catalogue/VNTIfxCatalog.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/ddl/VNTIfxDDLText.h"
#include "engines/informix/ddl/VNTIfxRebuildMarker.h"
#include "engines/informix/parser/VNTIfxParser.h"
#include "engines/informix/connection/VNTIfxTypes.h"
#include "engines/informix/parser/VNTIfxScan.h"

#include <QDateTime>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <set>

namespace vnt {

namespace {

const char *const kEnd = ";\r\n";

using ifxcat::ToInt;

// A view's or trigger's stored text made to name its owner: run by another user
// (a clerk with the ALTER right sending a rebuild), an unqualified CREATE would
// make the object that user's, and the owner's grants and synonyms after it would
// miss it. Empty when the text does not start with CREATE, the kind and a name.
std::string ownedObject(const std::string &text, std::string_view kind, const std::string &owner,
                        const std::string &name)
{
    using namespace ifxscan;
    auto next = [&](std::size_t pos) {
        Token t = NextToken(text, pos);
        while (t.kind != TokenKind::End && t.IsSpace())
            t = NextToken(text, t.end);
        return t;
    };
    const Token create = next(0);
    if (create.kind != TokenKind::Word || !IsKeyword(create.Text(text), "CREATE"))
        return {};
    const Token view = next(create.end);
    if (view.kind != TokenKind::Word || !IsKeyword(view.Text(text), kind))
        return {};
    const Token first = next(view.end);
    Token last = first;
    if (first.kind == TokenKind::Word || first.kind == TokenKind::SingleQuoted ||
        first.kind == TokenKind::DoubleQuoted) {
        const Token dot = next(first.end);
        if (dot.IsPunct(text, '.'))
            last = next(dot.end);
    }
    if (last.kind != TokenKind::Word || first.open || last.open)
        return {};
    return text.substr(0, first.begin) + "'" + owner + "'." + name + text.substr(last.end);
}

// Empty, "0" or "-1": a precision or scale that is not set.
bool unset(const std::string &t) { return t.empty() || t == "0" || t == "-1"; }
bool existing(char state) { return state == vdzLoaded || state == vdzChanged; }
bool deleted(char state) { return state == 'D' || state == vdzDelete; }
int typeOf(IVNTDetailData *c) { return static_cast<int>(ToInt(RecordValue(c, "ColType"), -1)); }
bool isSerial(int type)
{
    return type == int(TIfxType::Serial) || type == int(TIfxType::Serial8) || type == int(TIfxType::BigSerial);
}
const char *serialName(int type)
{
    return type == int(TIfxType::Serial8) ? " SERIAL8" : type == int(TIfxType::BigSerial) ? " BIGSERIAL" : " SERIAL";
}
bool isText(int type)
{
    return type == int(TIfxType::Char) || type == int(TIfxType::NChar) || type == int(TIfxType::VarChar) ||
           type == int(TIfxType::NVarChar);
}
// Whether a default of the type stands in quotes: BOOLEAN ('t', 'f') and LVARCHAR
// as texts do, as the table's DDL writes them.
bool quotedDefault(int type)
{
    return ifxddl::QuotedType(type) || type == int(TIfxType::ExtBoolean) || type == int(TIfxType::ExtLVarChar) ||
           (type & 0xFF) == int(TIfxType::Boolean) || (type & 0xFF) == int(TIfxType::LVarChar);
}
bool modifiedAny(IVNTDetailData *r, std::initializer_list<const char *> entries)
{
    return r && std::any_of(entries.begin(), entries.end(), [&](const char *e) { return r->GetModified(e); });
}

// The key columns of an index record in key order, without those being deleted.
std::vector<Ref<IVNTDetailData>> keyColumns(IVNTDetailData *index)
{
    std::vector<Ref<IVNTDetailData>> cols;
    for (int i = 0; index && i < index->GetChildCount(); ++i)
        if (Ref<IVNTDetailData> c = index->GetChilds(i); c && !deleted(c->GetZustand()))
            cols.push_back(c);
    auto pos = [](const Ref<IVNTDetailData> &c) { return ToInt(c->GetValueByName("Position"), 0); };
    std::stable_sort(cols.begin(), cols.end(), [&](const auto &a, const auto &b) { return pos(a) < pos(b); });
    return cols;
}

// A name of the editor's records as the session writes it; one the session
// cannot write goes as it was typed, for the script to show and the server to
// refuse.
std::string recordIdent(const TIfxDialect &dialect, const std::string &name)
{
    const std::string written = dialect.Ident(name);
    return written.empty() ? name : written;
}

std::string keyListIdent(IVNTDetailData *index, const TIfxDialect &dialect)
{
    std::string s;
    for (const auto &c : keyColumns(index))
        s += (s.empty() ? "" : ",") + recordIdent(dialect, c->GetValueByName("ColName"));
    return s;
}

// An existing index whose definition changed: dropped and made again. A change of
// the cluster flag alone is made by ALTER INDEX.
bool indexRemade(IVNTDetailData *x)
{
    if (RecordState(x) != vdzChanged)
        return false;
    bool recreate = x->GetModified("IdxType");
    for (int i = 0; !recreate && i < x->GetChildCount(); ++i) {
        Ref<IVNTDetailData> k = x->GetChilds(i);
        const char state = k ? k->GetZustand() : '\0';
        recreate = state == vdzNew || deleted(state) || modifiedAny(k.get(), {"Position", "Sort", "OpClass"}) ||
                   (state != vdzConfirmed && k && k->GetModified("ColName"));
    }
    return recreate || modifiedAny(x, {"IdxName", "Owner", "IdxKind", "LockMode", "Primary"});
}

// An existing constraint whose definition changed: dropped and made again.
bool constraintRemade(IVNTDetailData *c)
{
    return RecordState(c) == vdzChanged && modifiedAny(c, {"constrname", "owner", "constrtype", "fields", "condition",
                                                           "reftable", "reffields", "cascaded"});
}

} // namespace

// The builders share the table's values and the connection's services.
class TIfxTableScript {
public:
    TIfxTableScript(TVNTInformix &conn, IVNTDetailData *table, TVNTTreeNode *columns, TVNTTreeNode *indexes)
        : m_conn(conn), m_table(table), m_columns(columns), m_indexes(indexes),
          m_constraints(columns ? NextSibling(columns) : nullptr), m_dialect(conn.Dialect())
    {
        m_name = RecordValue(table, "TabName");
        m_owner = RecordValue(table, "Owner");
        m_n = NameIdent(m_name);
        m_q = TIfxDialect::QuoteOwner(m_owner) + "." + m_n;
        // An existing table is named with its owner in every statement: in a MODE
        // ANSI database another owner may hold a table of the name.
        m_t = m_owner.empty() ? m_n : m_q;
        m_xps = conn.IsXPS();
    }

    std::string Create(std::int64_t serial);
    std::string Change(std::int64_t serial);
    // Why the change script is not written (a narrowing that would cut stored
    // values); empty when it is.
    const std::string &Refusal() const { return m_refusal; }

private:
    std::string Column(TVNTTreeNode *node, bool before);
    // Refuses (m_refusal) a changed CHAR, NCHAR, VARCHAR or NVARCHAR column made
    // shorter than a value it holds: MODIFY would cut the value without a word.
    bool Narrowing();
    // Refuses (m_refusal) a CHECK, UNIQUE or unique index made again in a new form
    // that rows of the table break, or whose rows cannot be checked.
    bool RowsHoldReplacements();
    // The number of rows that break the new form: what `sql` counts (`grouped`:
    // the groups it lists); -1 when it cannot be read, with `error`.
    long long Breaking(const std::string &sql, bool grouped, std::string &error);
    // The reserved minimum of an existing VARCHAR column on the server; 0 when none.
    long long StoredReserve(IVNTDetailData *column);
    // Whether an existing column has a literal default on the server (read for an
    // empty one, which the record holds as no default).
    bool StoredEmptyDefault(IVNTDetailData *column);
    std::string IndexStatement(IVNTDetailData *index, bool create);
    std::string Constraint(IVNTDetailData *c);
    std::string SmartBlobItem(IVNTDetailData *c);
    std::string SerialRestart(IVNTDetailData *column, std::int64_t value);
    std::string NextSize();
    // `inTransaction`: the script runs inside one transaction, so the new table
    // is not switched to RAW for the copy (its rows must be rolled back too).
    std::string Rebuild(bool inTransaction);
    // Writes `text` to "TBL_<name>_<date>_<time>.sql" in `folder` (a number added
    // where that name is taken), never over an earlier file.
    static bool KeepAsItWas(const std::string &folder, const std::string &name, const std::string &text,
                            std::string &path);
    // The statements that drop and remake the views on the table and the other
    // tables' foreign keys to it; false when one cannot be read.
    bool Dependents(int tabId, std::vector<TIfxRebuildPlan::TDependent> &dependents);
    IVNTDetailData *LastSerial();
    // MODIFY redefines the whole column: a NOT NULL column stays one.
    std::string serialModify(IVNTDetailData *c, std::int64_t value)
    {
        return "ALTER TABLE " + m_t + " MODIFY " + NameIdent(RecordValue(c, "ColName")) +
               serialName(typeOf(c)) + "(" + std::to_string(value) + ")" +
               (RecordValue(c, "CanNull") == "0" ? " NOT NULL" : "") + kEnd;
    }
    std::vector<IVNTDetailData *> Records(TVNTTreeNode *folder);
    std::string NameIdent(const std::string &name) const { return recordIdent(m_dialect, name); }

    TVNTInformix &m_conn;
    IVNTDetailData *m_table;
    TVNTTreeNode *m_columns, *m_indexes, *m_constraints;
    TIfxDialect m_dialect;
    // The table's name as the record holds it and as statements write it (m_n),
    // with its owner (m_q), and as an existing table is named (m_t).
    std::string m_name, m_owner, m_n, m_q, m_t;
    std::string m_refusal;
    bool m_xps = false;
    // The script drops an index or a constraint and makes it again.
    bool m_replaces = false;
    // Those dropped to be made again: the DROP statement, and what marks the old
    // definition's line in the table's DDL.
    struct TRemade {
        std::string drop, marker;
    };
    std::vector<TRemade> m_remade;
    // Remembers the old definitions of m_remade as a put-back of the send;
    // false (m_refusal) when one cannot be read.
    bool RememberPutBack();
};

std::vector<IVNTDetailData *> TIfxTableScript::Records(TVNTTreeNode *folder)
{
    std::vector<IVNTDetailData *> r;
    for (TVNTTreeNode *n : FolderChildren(folder))
        if (IVNTDetailData *d = NodeRecord(n))
            r.push_back(d);
    return r;
}

long long TIfxTableScript::StoredReserve(IVNTDetailData *column)
{
    const long long tabId = ToInt(RecordValue(m_table, "TabId"), 0);
    const std::string name = LoadedName(column, "ColName");
    if (tabId <= 0 || !existing(RecordState(column)) || !ifxnames::IsPlainName(name))
        return 0;
    TIfxRows rows;
    std::string ignored;
    if (m_conn.SendCmdResult("select collength from syscolumns where tabid=" + std::to_string(tabId) +
                                 " and colname=" + TIfxDialect::QuoteLiteral(IfxLower(name)),
                             rows.data, ignored, false) != 0 ||
        rows.Count() != 1)
        return 0;
    return (ToInt(rows.Get(1, std::size_t(0)), 0) >> 8) & 0xFF;
}

bool TIfxTableScript::StoredEmptyDefault(IVNTDetailData *column)
{
    const long long tabId = ToInt(RecordValue(m_table, "TabId"), 0);
    const std::string name = LoadedName(column, "ColName");
    if (tabId <= 0 || !existing(RecordState(column)) || !ifxnames::IsPlainName(name))
        return false;
    TIfxRows rows;
    std::string ignored;
    return m_conn.SendCmdResult("select d.type from sysdefaults d,syscolumns c where c.tabid=" + std::to_string(tabId) +
                                    " and c.colname=" + TIfxDialect::QuoteLiteral(IfxLower(name)) +
                                    " and d.tabid=c.tabid and d.colno=c.colno",
                                rows.data, ignored, false) == 0 &&
           rows.Count() == 1 && TrimEx(rows.Get(1, std::size_t(0))) == "L";
}

bool TIfxTableScript::Narrowing()
{
    const long long tabId = ToInt(RecordValue(m_table, "TabId"), 0);
    for (IVNTDetailData *c : Records(m_columns)) {
        const int type = typeOf(c);
        if (RecordState(c) != vdzChanged || !modifiedAny(c, {"ColType", "ColLength"}) || !isText(type))
            continue;
        const std::string name = LoadedName(c, "ColName");
        TIfxRows stored;
        std::string error;
        if (tabId <= 0 || !ifxnames::IsPlainName(name) ||
            m_conn.SendCmdResult("select coltype,collength from syscolumns where tabid=" + std::to_string(tabId) +
                                     " and colname=" + TIfxDialect::QuoteLiteral(IfxLower(name)),
                                 stored.data, error, false) != 0 ||
            stored.Count() != 1) {
            m_refusal = FillText(FillText(UserText(m_conn, 64291), name), TrimEx(error));
            return false;
        }
        auto maximum = [](int t, long long length) {
            return t == int(TIfxType::VarChar) || t == int(TIfxType::NVarChar) ? length & 0xFF : length;
        };
        const int storedType = static_cast<int>(ToInt(stored.Get(1, std::size_t(0)), -1) & 0xFF);
        const long long length = ToInt(RecordValue(c, "ColLength"), 0);
        const long long wanted = length > 255 && (type == int(TIfxType::VarChar) || type == int(TIfxType::NVarChar))
                                     ? length & 0xFF
                                     : length;
        if (!isText(storedType) || wanted >= maximum(storedType, ToInt(stored.Get(1, std::size_t(1)), 0)))
            continue;
        // LENGTH leaves trailing blanks out, as the server's comparisons do.
        TIfxRows longer;
        if (m_conn.SendCmdResult("select count(*) from " + m_t + " where length(" + NameIdent(name) + ")>" +
                                     std::to_string(wanted),
                                 longer.data, error, false) != 0 ||
            longer.Count() != 1) {
            m_refusal = FillText(FillText(UserText(m_conn, 64291), name), TrimEx(error));
            return false;
        }
        if (const long long rows = ToInt(longer.Get(1, std::size_t(0)), 0); rows > 0) {
            m_refusal = FillText(FillText(FillText(UserText(m_conn, 64290), name), std::to_string(wanted)),
                                 std::to_string(rows));
            return false;
        }
    }
    return true;
}

bool TIfxTableScript::RememberPutBack()
{
    const int tabId = static_cast<int>(ToInt(RecordValue(m_table, "TabId"), 0));
    std::string ddl, following, owner, name;
    if (tabId <= 0 || m_conn.ReadTable(tabId, 0, -1, -1, ddl, following, owner, name) != 0) {
        m_refusal = FillTexts(UserText(m_conn, 68502), {m_name, TrimEx(m_conn.m_lastError)});
        return false;
    }
    TIfxRebuildPlan plan;
    for (const TRemade &r : m_remade) {
        std::string make;
        for (std::size_t from = 0; from < following.size() && make.empty();) {
            const std::size_t end = std::min(following.find('\n', from), following.size());
            const std::string line = following.substr(from, end - from);
            const std::size_t at = line.find(r.marker), after = at + r.marker.size();
            // The marker ends the line's name: "'owner'.name" then ";" or a blank.
            if (at != std::string::npos &&
                (r.marker.back() == ' ' || after >= line.size() || line[after] == ';' || line[after] == ' '))
                make = line;
            from = end + 1;
        }
        if (make.empty()) {
            m_refusal = FillTexts(UserText(m_conn, 68502), {r.drop, UserText(m_conn, 68503)});
            return false;
        }
        plan.dependents.push_back({r.drop, make + "\r\n"});
    }
    m_conn.RememberRebuild(std::move(plan));
    return true;
}

long long TIfxTableScript::Breaking(const std::string &sql, bool grouped, std::string &error)
{
    TIfxRows rows;
    const int code = m_conn.SendCmdResult(sql, rows.data, error, false);
    if (code == 1 || (code == 0 && grouped))
        return code == 1 ? 0 : rows.Count();
    if (code != 0 || rows.Count() != 1)
        return -1;
    return ToInt(rows.Get(1, std::size_t(0)), -1);
}

bool TIfxTableScript::RowsHoldReplacements()
{
    // A duplicate: one group of equal keys, NULLs equal as a unique index takes them.
    auto duplicates = [&](const std::string &keys) {
        // The keys as keyListIdent writes them or the constraint's column list as typed.
        return "select " + keys + " from " + m_t + " group by " + keys + " having count(*)>1";
    };
    auto check = [&](const std::string &name, const std::string &sql, bool grouped) {
        std::string error;
        const long long breaking = Breaking(sql, grouped, error);
        if (breaking == 0)
            return true;
        m_refusal = breaking < 0 ? FillTexts(UserText(m_conn, 68502), {name, TrimEx(error)})
                                 : FillTexts(UserText(m_conn, 68501), {name, std::to_string(breaking)});
        return false;
    };
    for (IVNTDetailData *c : Records(m_constraints)) {
        // A disabled constraint holds nothing the rows could break.
        if (!constraintRemade(c) || ToInt(RecordValue(c, "state"), 0) == 1)
            continue;
        const std::string name = RecordValue(c, "constrname");
        const long long type = ToInt(RecordValue(c, "constrtype"), -1);
        // A row breaks a check only where it is false: NOT of an unknown is unknown.
        // The condition is SQL as the user typed it.
        if (type == 0 && !check(name, "select count(*) from " + m_t + " where not (" + RecordValue(c, "condition") + ")",
                                false))
            return false;
        if (type == 5 && !check(name, duplicates(RecordValue(c, "fields")), true))
            return false;
    }
    for (IVNTDetailData *x : Records(m_indexes)) {
        const bool unique = ToInt(RecordValue(x, "IdxType"), 1) == 0 || RecordValue(x, "Primary") == "1";
        const std::string keys = keyListIdent(x, m_dialect);
        if (indexRemade(x) && unique && !keys.empty() &&
            !check(RecordValue(x, "IdxName"), duplicates(keys), true))
            return false;
    }
    return true;
}

std::string TIfxTableScript::Column(TVNTTreeNode *node, bool before)
{
    IVNTDetailData *c = NodeRecord(node);
    // The server's base code of BOOLEAN has no type name of its own in SQL.
    const int type = typeOf(c) == int(TIfxType::Boolean) ? int(TIfxType::ExtBoolean) : typeOf(c);
    std::string typeName;
    DBConstToColType(type, typeName);
    std::string s = " " + NameIdent(RecordValue(c, "ColName")) + " " + typeName;
    const std::string precision = RecordValue(c, "Precision"), scale = RecordValue(c, "Scale");
    const long long length = ToInt(RecordValue(c, "ColLength"), 0);
    // Only DECIMAL and MONEY take a precision and scale: a column changed from one
    // to another type keeps none of them.
    const bool decimal = type == int(TIfxType::Decimal) || type == int(TIfxType::Money);
    if (decimal && !unset(precision)) {
        s += "(" + precision;
        if (!unset(scale))
            s += "," + scale;
        else if (scale == "0" && length > 255 &&
                 (length & 0xFF) != 255)
            // A loaded DECIMAL(p,0) or MONEY(p,0): without the scale the server
            // would make it a floating decimal or a scale of 2.
            s += ",0";
        s += ")";
    }
    switch (static_cast<TIfxType>(type)) {
    case TIfxType::Char:
    case TIfxType::NChar:
        s += "(" + RecordValue(c, "ColLength") + ")";
        break;
    case TIfxType::VarChar:
    case TIfxType::NVarChar: {
        // The catalogue's length holds the reserved minimum in its high byte; a
        // new maximum typed alone keeps the reserve the column has on the server.
        const long long reserve = length > 255 ? (length >> 8) & 0xFF : StoredReserve(c);
        if (length > 255 || (reserve > 0 && reserve <= length))
            s += "(" + std::to_string(length & 0xFF) + "," + std::to_string(reserve) + ")";
        else
            s += "(" + RecordValue(c, "ColLength") + ")";
        break;
    }
    case TIfxType::LVarChar:
    case TIfxType::ExtLVarChar:
        if (length > 0)
            s += "(" + std::to_string(length) + ")";
        break;
    case TIfxType::DateTime:
    case TIfxType::Interval: {
        std::string qualifier;
        DBConstToDateTime(static_cast<int>(ToInt(RecordValue(c, "DateType"), 66)), qualifier);
        s += " " + qualifier;
        break;
    }
    default:
        break;
    }
    const long long defaults = ToInt(RecordValue(c, "DefaultsType"), 1);
    const std::string def = RecordValue(c, "Default");
    // The record cannot tell an empty text default from none: an existing column
    // whose default was left alone keeps the one the server has.
    const bool keptEmpty = defaults == 1 && def.empty() && !modifiedAny(c, {"Default", "DefaultsType"}) &&
                           quotedDefault(type) && StoredEmptyDefault(c);
    if (!(defaults == 1 && def.empty()) || keptEmpty) {
        s += " DEFAULT";
        switch (defaults) {
        case 0: s += " CURRENT"; break;
        case 1:
            s += quotedDefault(type) ? " " + TIfxDialect::QuoteLiteral(def) : " " + def;
            break;
        case 2: s += " NULL"; break;
        case 3: s += " DBSERVERNAME"; break;
        case 4: s += " TODAY"; break;
        case 5: s += " USER"; break;
        default: break;
        }
    }
    if (RecordValue(c, "CanNull") == "0")
        s += " NOT NULL";
    if (RecordValue(c, "Distinct") == "1")
        s += " DISTINCT";
    if (before) {
        // Renames come later in the script: the next column still has its loaded name.
        for (TVNTTreeNode *next = NextSibling(node); next; next = NextSibling(next)) {
            IVNTDetailData *n = NodeRecord(next);
            if (existing(RecordState(n))) {
                s += " BEFORE " + NameIdent(LoadedName(n, "ColName"));
                break;
            }
        }
    }
    return s;
}

std::string TIfxTableScript::IndexStatement(IVNTDetailData *index, bool create)
{
    const long long type = ToInt(RecordValue(index, "IdxType"), 0);
    const bool clustered = RecordValue(index, "Clustered") == "1";
    std::string s = "CREATE";
    if (type == 0)
        s += clustered ? " UNIQUE CLUSTER" : " UNIQUE";
    else if (type == 1)
        s += clustered ? " CLUSTER" : "";
    else if (m_xps)
        s += " GK";
    s += " INDEX ";
    // The owner as the catalogue gave it, in the double quotes the DDL writes.
    if (!create && !RecordValue(index, "Owner").empty())
        s += "\"" + RecordValue(index, "Owner") + "\".";
    s += NameIdent(RecordValue(index, "IdxName")) + " ON " + m_t + "(";
    const auto cols = keyColumns(index);
    if (type >= 2) {
        s += " SELECT " + keyListIdent(index, m_dialect) + " FROM " + m_t;
    } else {
        for (std::size_t i = 0; i < cols.size(); ++i) {
            s += (i ? "," : "") + NameIdent(cols[i]->GetValueByName("ColName"));
            if (!create && !cols[i]->GetValueByName("OpClass").empty())
                s += " " + cols[i]->GetValueByName("OpClass");
            s += " " + cols[i]->GetValueByName("Sort");
        }
    }
    s += ")";
    if (!create && !RecordValue(index, "IdxKind").empty())
        s += " USING " + RecordValue(index, "IdxKind");
    if (m_xps && RecordValue(index, "LockMode") == "1")
        s += " LOCK MODE COARSE";
    s += kEnd;
    if (RecordValue(index, "Primary") == "1")
        s += "ALTER TABLE " + (create ? m_n : m_q) + " ADD CONSTRAINT PRIMARY KEY(" + keyListIdent(index, m_dialect) + ")" +
             kEnd;
    return s;
}

std::string TIfxTableScript::Constraint(IVNTDetailData *c)
{
    // The condition, the column lists and the referenced table are SQL as typed.
    std::string s = "ALTER TABLE " + m_t + " ADD CONSTRAINT ";
    switch (ToInt(RecordValue(c, "constrtype"), -1)) {
    case 0: s += "CHECK (" + RecordValue(c, "condition") + ")"; break;
    case 3:
        // As said above.
        s += "FOREIGN KEY (" + RecordValue(c, "fields") + ") REFERENCES " + RecordValue(c, "reftable");
        if (!RecordValue(c, "reffields").empty())
            s += " (" + RecordValue(c, "reffields") + ")";
        if (RecordValue(c, "cascaded") != "0")
            s += " ON DELETE CASCADE";
        break;
    case 5: s += "UNIQUE (" + RecordValue(c, "fields") + ")"; break;
    default: return {}; // NOT NULL, PRIMARY and TABLE come with the columns and indexes
    }
    s += " CONSTRAINT " + NameIdent(RecordValue(c, "constrname"));
    switch (ToInt(RecordValue(c, "state"), -1)) {
    case 0: s += " ENABLED"; break;
    case 1: s += " DISABLED"; break;
    case 2: s += " FILTERING WITH ERROR"; break;
    case 3: s += " FILTERING WITHOUT ERROR"; break;
    default: break;
    }
    return s + kEnd;
}

std::string TIfxTableScript::SmartBlobItem(IVNTDetailData *c)
{
    std::string options;
    if (!EmptyOrZero(RecordValue(c, "BlobExtent")))
        options += "EXTENT SIZE " + RecordValue(c, "BlobExtent") + ",";
    options += RecordValue(c, "BlobKeepAccessTime") == "1" ? "KEEP ACCESS TIME," : "NO KEEP ACCESS TIME,";
    options += RecordValue(c, "BlobLog") == "1" ? "LOG," : "NO LOG,";
    if (RecordValue(c, "BlobHiInteg") == "1")
        options += "HIGH INTEG,";
    options.pop_back();
    // The spaces' list as typed, the options the program's words.
    return NameIdent(RecordValue(c, "ColName")) + " IN (" + RecordValue(c, "SBSpaces") + ") (" + options + ")";
}

IVNTDetailData *TIfxTableScript::LastSerial()
{
    IVNTDetailData *last = nullptr;
    for (IVNTDetailData *c : Records(m_columns))
        if (isSerial(typeOf(c)) && !deleted(RecordState(c)))
            last = c;
    return last;
}

std::string TIfxTableScript::Create(std::int64_t serial)
{
    std::string s = "CREATE ";
    switch (ToInt(RecordValue(m_table, "Flags"), 0)) {
    case 1: s += " RAW"; break;
    case 2: s += m_xps ? " STATIC" : ""; break;
    case 3: s += m_xps ? " OPERATIONAL" : ""; break;
    case 4: s += m_xps ? " EXTERNAL" : ""; break;
    default: break;
    }
    // The name written in the constructor.
    s += " TABLE " + m_n + " (\r\n";
    std::string body;
    std::vector<std::string> puts;
    for (TVNTTreeNode *n : FolderChildren(m_columns)) {
        IVNTDetailData *c = NodeRecord(n);
        if (!c || deleted(RecordState(c)))
            continue;
        body += Column(n, false) + ",\r\n";
        if (c->GetModified("SBSpaces") && !RecordValue(c, "SBSpaces").empty())
            puts.push_back(SmartBlobItem(c));
    }
    if (!body.empty())
        body.resize(body.size() - 3);
    s += body + ")";
    if (!RecordValue(m_table, "DBSName").empty())
        s += " IN " + NameIdent(RecordValue(m_table, "DBSName"));
    for (std::size_t i = 0; i < puts.size(); ++i)
        s += (i ? "," : " PUT ") + puts[i];
    if (!EmptyOrZero(RecordValue(m_table, "FExtSize")))
        s += " EXTENT SIZE " + RecordValue(m_table, "FExtSize");
    if (!EmptyOrZero(RecordValue(m_table, "NextSize")))
        s += " NEXT SIZE " + RecordValue(m_table, "NextSize");
    const long long lock = ToInt(RecordValue(m_table, "LockLevel"), 0);
    s += lock == 2 ? " LOCK MODE ROW" : lock == 3 ? " LOCK MODE TABLE" : " LOCK MODE PAGE";
    s += kEnd;
    if (serial != 0)
        if (IVNTDetailData *c = LastSerial())
            s += serialModify(c, serial);
    for (IVNTDetailData *x : Records(m_indexes))
        if (!deleted(RecordState(x)))
            s += IndexStatement(x, true);
    for (IVNTDetailData *c : Records(m_constraints))
        if (!deleted(RecordState(c)))
            s += Constraint(c);
    return s;
}

std::string TIfxTableScript::SerialRestart(IVNTDetailData *column, std::int64_t value)
{
    const bool eight = typeOf(column) == int(TIfxType::Serial8) || typeOf(column) == int(TIfxType::BigSerial);
    const std::string max = eight ? "9223372036854775807" : "2147483647";
    const std::string c = RecordValue(column, "ColName");
    std::int64_t current = 0;
    static_cast<TVNTConnection &>(m_conn).NextSerial(m_t, current);
    const bool below = value < std::max<std::int64_t>(current, 0);
    std::string s;
    if (below) {
        std::string names = NameIdent(c), values = max;
        for (IVNTDetailData *o : Records(m_columns)) {
            if (o == column || RecordValue(o, "CanNull") != "0" || deleted(RecordState(o)))
                continue;
            const char *v = nullptr;
            switch (static_cast<TIfxType>(typeOf(o))) {
            case TIfxType::SmallInt:
            case TIfxType::Integer:
            case TIfxType::Float:
            case TIfxType::SmallFloat:
            case TIfxType::Decimal:
            case TIfxType::Money:
            case TIfxType::Int8:
            case TIfxType::BigInt: v = "1"; break;
            case TIfxType::Char:
            case TIfxType::Text:
            case TIfxType::VarChar:
            case TIfxType::NChar:
            case TIfxType::NVarChar: v = "''"; break;
            case TIfxType::Date: v = "TODAY"; break;
            case TIfxType::DateTime:
            case TIfxType::Interval: v = "CURRENT"; break;
            default: break;
            }
            if (v) {
                names += "," + NameIdent(RecordValue(o, "ColName"));
                values += std::string(",") + v;
            }
        }
        // The row with the highest value makes the server's counter wrap. The
        // names written above, the values the program's.
        s += "INSERT INTO " + m_t + "(" + names + ") VALUES (" + values + ")" + kEnd;
    }
    // MODIFY drops the column's single-column constraints on a server: the
    // primary key on the column is dropped first and made again under its name.
    std::vector<IVNTDetailData *> keys;
    for (IVNTDetailData *x : Records(m_indexes))
        if (RecordValue(x, "Primary") == "1" && existing(RecordState(x)) && !RecordValue(x, "PrimaryName").empty()) {
            const auto cols = keyColumns(x);
            if (std::any_of(cols.begin(), cols.end(), [&](const auto &k) { return k->GetValueByName("ColName") == c; }))
                keys.push_back(x);
        }
    for (IVNTDetailData *x : keys) {
        s += "ALTER TABLE " + m_q + " DROP CONSTRAINT " + NameIdent(RecordValue(x, "PrimaryName")) + kEnd;
        m_replaces = true;
    }
    s += serialModify(column, value);
    if (below)
        s += "DELETE FROM " + m_t + " WHERE " + NameIdent(c) + " = " + max + kEnd;
    for (IVNTDetailData *x : keys)
        s += "ALTER TABLE " + m_q + " ADD CONSTRAINT PRIMARY KEY(" + keyListIdent(x, m_dialect) + ") CONSTRAINT " +
             NameIdent(RecordValue(x, "PrimaryName")) + kEnd;
    return s;
}

std::string TIfxTableScript::NextSize()
{
    std::vector<IVNTDetailData *> candidates;
    for (IVNTDetailData *x : Records(m_indexes)) {
        const std::string name = RecordValue(x, "IdxName");
        // Names beginning with a blank are the server's own.
        if (!name.empty() && name[0] != ' ' && !deleted(RecordState(x)))
            candidates.push_back(x);
    }
    auto oneColumn = [](IVNTDetailData *x) { return keyColumns(x).size() == 1; };
    auto unique = [](IVNTDetailData *x) { return RecordValue(x, "IdxType") == "0"; };
    // An index clustered on the server is the one to recluster, and it stays so.
    auto clustered = [](IVNTDetailData *x) { return x->GetModified("Clustered") ? false : RecordValue(x, "Clustered") == "1"; };
    IVNTDetailData *chosen = nullptr;
    for (IVNTDetailData *x : candidates)
        if (!chosen && existing(RecordState(x)) && clustered(x))
            chosen = x;
    const bool keepClustered = chosen != nullptr;
    for (IVNTDetailData *x : candidates)
        if (!chosen && RecordValue(x, "Primary") == "1")
            chosen = x;
    for (IVNTDetailData *c : Records(m_columns))
        if (!chosen && isSerial(typeOf(c)))
            for (IVNTDetailData *x : candidates)
                if (!chosen && oneColumn(x) && keyColumns(x)[0]->GetValueByName("ColName") == RecordValue(c, "ColName"))
                    chosen = x;
    for (IVNTDetailData *x : candidates)
        if (!chosen && unique(x) && oneColumn(x))
            chosen = x;
    for (IVNTDetailData *x : candidates)
        if (!chosen && unique(x))
            chosen = x;
    for (IVNTDetailData *x : candidates)
        if (!chosen && oneColumn(x))
            chosen = x;
    if (!chosen && !candidates.empty())
        chosen = candidates.front();
    std::string s, index, temporary;
    if (chosen) {
        index = TIfxDialect::QuoteOwner(RecordValue(chosen, "Owner")) + "." + NameIdent(RecordValue(chosen, "IdxName"));
    } else {
        // A column the server can index; the index need not be unique to cluster the table.
        std::string column;
        for (IVNTDetailData *c : Records(m_columns)) {
            const int t = typeOf(c);
            if (column.empty() && existing(RecordState(c)) && t != int(TIfxType::Byte) && t != int(TIfxType::Text) &&
                t < int(TIfxType::Set))
                column = NameIdent(LoadedName(c, "ColName"));
        }
        if (column.empty())
            return {};
        // A name the program makes of the table's id.
        index = temporary = "idxcl" + RecordValue(m_table, "TabId");
        // The program's name, the table and column written above.
        s += "CREATE INDEX " + temporary + " ON " + m_q + "(" + column + ")" + kEnd;
    }
    s += std::string("SET LOCK MODE TO NOT WAIT") + kEnd;
    // The size a number the editor took.
    s += "ALTER TABLE " + m_q + " MODIFY NEXT SIZE " + RecordValue(m_table, "NextSize") + kEnd;
    // The index written above.
    s += "ALTER INDEX " + index + " TO CLUSTER" + kEnd;
    if (!keepClustered)
        // As above.
        s += "ALTER INDEX " + index + " TO NOT CLUSTER" + kEnd;
    if (!temporary.empty())
        // The program's name.
        s += "DROP INDEX " + temporary + kEnd;
    return s;
}

// The table rebuilt through a copy: a changed first extent size can only be set
// so, and a moved column keeps its data so. The columns come in the tree's order,
// with the names they have now on the server; the copy is dropped only after the
// rows were copied by name.
std::string TIfxTableScript::Rebuild(bool inTransaction)
{
    const int tabId = static_cast<int>(ToInt(RecordValue(m_table, "TabId"), 0));
    const long long first = ToInt(RecordValue(m_table, "FExtSize"), -1), next = ToInt(RecordValue(m_table, "NextSize"), -1);
    std::string tableDdl, following, owner, name, oldDdl, oldFollowing;
    if (tabId <= 0 || m_conn.ReadTable(tabId, 3, -1, -1, oldDdl, oldFollowing, owner, name) != 0 ||
        m_conn.ReadTable(tabId, 3, static_cast<int>(first), static_cast<int>(next), tableDdl, following, owner, name) != 0)
        return {};
    owner = TrimRightEx(owner);
    name = TrimRightEx(name);
    const auto open = tableDdl.find(" (\n"), close = open == std::string::npos ? open : tableDdl.find("\n)", open);
    if (close == std::string::npos)
        return {};

    // The server's column lines, reordered as the tree has them.
    std::vector<std::string> lines;
    for (std::size_t p = open + 3; p <= close;) {
        const auto end = std::min(tableDdl.find(",\n", p), close);
        lines.push_back(tableDdl.substr(p, end - p));
        p = end + 2;
    }
    auto lineName = [](const std::string &line) { return IfxLower(TrimEx(line).substr(0, TrimEx(line).find(' '))); };
    std::vector<std::string> ordered;
    for (IVNTDetailData *c : Records(m_columns)) {
        if (!existing(RecordState(c)) && !deleted(RecordState(c)))
            continue;
        const std::string wanted = IfxLower(LoadedName(c, "ColName"));
        for (std::string &line : lines)
            if (!line.empty() && lineName(line) == wanted) {
                ordered.push_back(std::move(line));
                line.clear();
            }
    }
    for (std::string &line : lines)
        if (!line.empty())
            ordered.push_back(std::move(line));
    std::string columns, body;
    for (const std::string &line : ordered) {
        body += (body.empty() ? "" : ",\n") + line;
        columns += (columns.empty() ? "" : ",") + lineName(line);
    }
    tableDdl = tableDdl.substr(0, open + 3) + body + tableDdl.substr(close);

    // The DDL as it was goes to the backup folder before anything is sent:
    // without a folder, no rebuild.
    if (!ifxnames::IsPlainName(name) || name.find_first_of("/\\") != std::string::npos)
        return {};
    std::string folder;
    Ref<IVNTDBManager> manager = m_conn.GetDBManager();
    if (!manager) {
        try {
            VNTDBManager(manager);
        } catch (...) {
        }
    }
    if (manager)
        manager->GetBackupDir(folder);
    if (folder.empty())
        return {};

    // What depends on the table: dropping the copy would take it along (a server
    // cascades the drop to views and other tables' foreign keys), so it is dropped
    // before the rename and made again on the new table. Unreadable: no rebuild.
    std::vector<TIfxRebuildPlan::TDependent> dependents;
    if (!Dependents(tabId, dependents))
        return {};
    // Dropped synonyms first, then views newest first, then the foreign keys; made
    // again in the opposite order of kinds: views oldest first, keys, synonyms.
    std::string dropDependents, makeDependents;
    for (const auto &d : dependents)
        if (d.drop.rfind("DROP SYNONYM", 0) == 0)
            dropDependents += d.drop + kEnd;
    for (auto d = dependents.rbegin(); d != dependents.rend(); ++d)
        if (d->drop.rfind("DROP VIEW", 0) == 0)
            dropDependents += d->drop + kEnd;
    for (const auto &d : dependents)
        if (d.drop.rfind("ALTER TABLE", 0) == 0)
            dropDependents += d.drop + kEnd;
    for (const auto &d : dependents)
        makeDependents += d.make;

    // The triggers go with the copy and are made again, each for its owner.
    // Unreadable: no rebuild, or they would be lost.
    std::string triggers;
    TIfxRows ids;
    std::string ignored;
    if (!IfxReadOk(m_conn.SendCmdResult("select trigid from systriggers where tabid=" + std::to_string(tabId) +
                                            " order by trigid",
                                        ids.data, ignored, false)))
        return {};
    for (int r = 1; r <= ids.Count(); ++r) {
        std::string ddl, trigOwner, trigName;
        if (m_conn.ReadDBTrigger(static_cast<int>(ToInt(ids.Get(r, std::size_t(0)), 0)), 0, ddl, trigOwner,
                                 trigName) != 0)
            return {};
        const std::string made = ownedObject(ddl, "TRIGGER", trigOwner, trigName);
        if (made.empty())
            return {};
        triggers += made + "\r\n";
    }

    const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    const std::string copy = "a_" + std::to_string(ticks); // a name the program makes
    const std::string n = NameIdent(name);
    const std::string q = TIfxDialect::QuoteOwner(owner) + "." + n;
    // The copy keeps the table's owner; named without it, a MODE ANSI database
    // would look for the sending user's table of that name.
    const std::string ownCopy = TIfxDialect::QuoteOwner(owner) + "." + copy;

    // The table as it is now, with everything that depends on it, in a file of
    // its own beside those of earlier rebuilds. Without a transaction to roll
    // back, the file also says how a send that stops before the copy is
    // dropped is put back, for a program that is killed meanwhile.
    std::string asItWas = oldDdl + oldFollowing + triggers + makeDependents;
    if (!inTransaction) {
        // The names quoted for the statements below.
        asItWas += "\r\n-- A send stopped after the rename and before the copy " + copy +
                   " was dropped is put back by:\r\n-- " + "DROP TABLE " + q + kEnd + "-- RENAME TABLE " + ownCopy +
                   " TO " + n + kEnd + "-- and the views, synonyms and foreign keys above.\r\n";
    }
    std::string keptFile;
    if (!KeepAsItWas(folder, name, asItWas, keptFile))
        return {};
    // Without a transaction, the put-back is on disk before the first statement:
    // a program killed meanwhile offers it at the next connect.
    TIfxRebuildMarker marker;
    if (!inTransaction) {
        marker.server = m_conn.m_server;
        marker.database = m_conn.m_currentDB;
        marker.owner = owner;
        marker.table = name;
        marker.copy = copy;
        marker.keptFile = keptFile;
        marker.makeAgain = triggers + following + "\r\n" + makeDependents;
        if (!WriteIfxRebuildMarker(m_conn.RebuildMarkerFolder(), marker))
            return {};
    }
    // The names written above; the columns as the table's DDL writes them.
    std::string s = dropDependents;
    s += "RENAME TABLE " + q + " TO " + copy + kEnd;
    s += tableDdl + "\r\n";
    if (!inTransaction)
        s += "ALTER TABLE " + q + " TYPE(RAW)" + kEnd;
    s += "INSERT INTO " + q + " (" + columns + ") SELECT " + columns + " FROM " + ownCopy + kEnd;
    if (!inTransaction)
        s += "ALTER TABLE " + q + " TYPE(STANDARD)" + kEnd;
    s += "drop table " + ownCopy + kEnd;
    s += triggers;
    s += following + "\r\n";
    s += makeDependents;
    s += "UPDATE STATISTICS HIGH FOR TABLE " + q + " resolution 0.50000" + kEnd;

    // How a send that stops before the copy is dropped puts the table back; the
    // names written above.
    TIfxRebuildPlan plan;
    plan.rename = "RENAME TABLE " + q + " TO " + copy;
    plan.create = tableDdl;
    plan.dropCopy = "drop table " + ownCopy;
    plan.dropNew = "DROP TABLE " + q;
    plan.back = "RENAME TABLE " + ownCopy + " TO " + n;
    plan.dependents = std::move(dependents);
    plan.afterCopy = triggers + following + "\r\n" + makeDependents;
    plan.marker = marker.path;
    m_conn.RememberRebuild(std::move(plan));
    return s;
}

bool TIfxTableScript::KeepAsItWas(const std::string &folder, const std::string &name, const std::string &text,
                                  std::string &kept)
{
    const std::string stamp = QDateTime::currentDateTime().toString("yyyyMMdd_HHmmss").toStdString();
    const std::string base = folder + "/TBL_" + name + "_" + stamp;
    for (int n = 1; n < 1000; ++n) {
        const std::string path = base + (n == 1 ? std::string() : "_" + std::to_string(n)) + ".sql";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return false;
        }
        std::FILE *out = ::fdopen(fd, "wb");
        if (!out) {
            ::close(fd);
            return false;
        }
        const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        const bool closed = std::fclose(out) == 0;
        if (!written || !closed)
            std::remove(path.c_str());
        kept = path;
        return written && closed;
    }
    return false;
}

bool TIfxTableScript::Dependents(int tabId, std::vector<TIfxRebuildPlan::TDependent> &dependents)
{
    std::string ignored;
    // Views on the table and on those views, oldest first: a view can only rest
    // on what existed before it.
    std::vector<int> views;
    for (std::string bases = std::to_string(tabId); !bases.empty();) {
        TIfxRows rows;
        if (!IfxReadOk(m_conn.SendCmdResult("select distinct dtabid from sysdepend where btabid in (" + bases +
                                                ") and dtype='V'",
                                            rows.data, ignored, false)))
            return false;
        bases.clear();
        for (int r = 1; r <= rows.Count(); ++r) {
            const int id = static_cast<int>(ToInt(rows.Get(r, std::size_t(0)), 0));
            if (id > 0 && std::find(views.begin(), views.end(), id) == views.end()) {
                views.push_back(id);
                bases += (bases.empty() ? "" : ",") + std::to_string(id);
            }
        }
    }
    std::sort(views.begin(), views.end());
    for (int v : views) {
        std::string ddl, owner, name;
        if (m_conn.ReadDBView(v, 1, ddl, owner, name) != 0 || ddl.empty())
            return false;
        owner = TrimRightEx(owner);
        name = TrimRightEx(name);
        const std::string made = ownedObject(ddl, "VIEW", owner, name);
        if (made.empty())
            return false;
        dependents.push_back({"DROP VIEW '" + owner + "'." + name, made + "\r\n"});
    }

    // Foreign keys of other tables that reference this one, as their table's DDL writes them.
    TIfxRows refs;
    if (!IfxReadOk(m_conn.SendCmdResult("select c.tabid,c.constrname,c.owner,t.tabname,t.owner from sysreferences r,"
                             "sysconstraints c,systables t where r.ptabid=" + std::to_string(tabId) +
                                 " and c.constrid=r.constrid and c.tabid<>" + std::to_string(tabId) +
                                 " and t.tabid=c.tabid order by c.constrid",
                             refs.data, ignored, false)))
        return false;
    for (int r = 1; r <= refs.Count(); ++r) {
        const int other = static_cast<int>(ToInt(refs.Get(r, std::size_t(0)), 0));
        const std::string constraint = TrimRightEx(refs.Get(r, std::size_t(1)));
        const std::string owner = TrimRightEx(refs.Get(r, std::size_t(2)));
        const std::string table =
            TIfxDialect::QuoteOwner(TrimRightEx(refs.Get(r, std::size_t(4)))) + "." + NameIdent(TrimRightEx(refs.Get(r, std::size_t(3))));
        std::string tableDdl, following, o, n;
        if (m_conn.ReadTable(other, 0, -1, -1, tableDdl, following, o, n) != 0)
            return false;
        const std::string marker = " CONSTRAINT " + TIfxDialect::QuoteOwner(owner) + "." + NameIdent(constraint);
        std::string statement;
        for (std::size_t from = 0; from < following.size();) {
            const std::size_t end = std::min(following.find('\n', from), following.size());
            const std::string line = following.substr(from, end - from);
            const std::size_t at = line.find(marker), after = at + marker.size();
            if (line.find(" ADD CONSTRAINT FOREIGN KEY") != std::string::npos && at != std::string::npos &&
                after < line.size() && (line[after] == ';' || line[after] == ' '))
                statement = line;
            from = end + 1;
        }
        if (statement.empty())
            return false;
        dependents.push_back({"ALTER TABLE " + table + " DROP CONSTRAINT " + NameIdent(constraint), statement + "\r\n"});
    }

    // The synonyms of the table and of those views: a server drops them with the
    // copy, so they go first and are made again after the views.
    std::string bases = std::to_string(tabId);
    for (int v : views)
        bases += "," + std::to_string(v);
    TIfxRows synonyms;
    if (!IfxReadOk(m_conn.SendCmdResult("select tabid from syssyntable where btabid in (" + bases + ") order by tabid",
                                        synonyms.data, ignored, false)))
        return false;
    for (int r = 1; r <= synonyms.Count(); ++r) {
        std::string ddl, owner, name;
        const int id = static_cast<int>(ToInt(synonyms.Get(r, std::size_t(0)), 0));
        if (m_conn.ReadDBSynonym(id, 0, ddl, owner, name) != 0 || ddl.empty())
            return false;
        dependents.push_back(
            {"DROP SYNONYM " + TIfxDialect::QuoteOwner(TrimRightEx(owner)) + "." + NameIdent(TrimRightEx(name)),
             TrimRightEx(ddl) + "\r\n"});
    }
    return true;
}

std::string TIfxTableScript::Change(std::int64_t serial)
{
    std::string s;
    // The table written in the constructor.
    const std::string alter = "ALTER TABLE " + m_q;
    const auto columns = FolderChildren(m_columns);
    bool moved = false;
    for (TVNTTreeNode *n : columns)
        if (IVNTDetailData *c = NodeRecord(n); existing(RecordState(c)) && c->GetModified("ColNo"))
            moved = true;
    // Nothing is written, and nothing kept for a rebuild, while a value would be cut.
    if (!Narrowing())
        return {};
    // Without a log a dropped constraint or index is gone for good: the rows must
    // hold what replaces it before the old one is dropped.
    if (!m_conn.HasLog() && !RowsHoldReplacements())
        return {};
    // 1. and 6.: extent size or column order. In a logged database the whole
    // send is one transaction, which its last statement commits: a send that
    // stops or is killed part-way leaves the table as it was, with every object
    // that depends on it. A MODE ANSI database is always in a transaction.
    bool transaction = false, rebuilt = false;
    if (m_table->GetModified("FExtSize") || moved) {
        transaction = m_conn.HasLog();
        const std::string rebuild = Rebuild(transaction);
        if (rebuild.empty())
            transaction = false;
        rebuilt = !rebuild.empty();
        s += rebuild;
    }
    // 2. Table name.
    if (m_table->GetModified("TabName"))
        s += "RENAME TABLE " + TIfxDialect::QuoteOwner(m_owner) + "." + NameIdent(LoadedName(m_table, "TabName")) + " TO " +
             m_n + kEnd;
    // 3. Table type.
    if (m_table->GetModified("Flags")) {
        static const char *const types[] = {"(STANDARD)", "(RAW)", "(STATIC)", "(OPERATIONAL)"};
        const long long f = ToInt(RecordValue(m_table, "Flags"), 0);
        // The table written in the constructor, the type the program's word.
        s += "ALTER TABLE " + m_t + " TYPE" + (f >= 0 && f < 4 ? types[f] : "(STANDARD)") + kEnd;
    }
    // 4. Next extent size.
    if (m_table->GetModified("NextSize") && !m_table->GetModified("FExtSize"))
        s += NextSize();
    // 5. Lock level.
    if (m_table->GetModified("LockLevel")) {
        const long long lock = ToInt(RecordValue(m_table, "LockLevel"), 0);
        // The table written in the constructor, the mode the program's word.
        s += "ALTER TABLE " + m_t + " LOCK MODE" + (lock == 2 ? " (ROW)" : lock == 3 ? " (TABLE)" : " (PAGE)") + kEnd;
    }
    // 7. New columns.
    std::string added;
    for (TVNTTreeNode *n : columns)
        if (RecordState(NodeRecord(n)) == vdzConfirmed)
            added += (added.empty() ? "" : ",") + Column(n, true);
    if (!added.empty())
        // The columns as Column writes them.
        s += alter + " ADD (" + added + ")" + kEnd;
    // 8. Renamed columns.
    for (TVNTTreeNode *n : columns) {
        IVNTDetailData *c = NodeRecord(n);
        if (existing(RecordState(c)) && c->GetModified("ColName"))
            s += "RENAME COLUMN " + TIfxDialect::QuoteOwner(m_owner) + "." + m_n + "." +
                 NameIdent(LoadedName(c, "ColName")) + " TO " + NameIdent(RecordValue(c, "ColName")) + kEnd;
    }
    // 9. Changed definitions; a new length, precision or scale counts too. A new
    // place alone does not: MODIFY cannot move a column (the rebuild does), it
    // would only write the definition again.
    std::string modified;
    for (TVNTTreeNode *n : columns) {
        IVNTDetailData *c = NodeRecord(n);
        if (RecordState(c) == vdzChanged &&
            modifiedAny(c, {"Default", "DefaultsType", "DateType", "NamedRow", "HostVar", "FloatToDec", "Extended_Id",
                            "DistinctLVarChar", "DistinctBoolean", "Distinct", "ColType", "CanNull",
                            "ClientCollection", "ColLength", "Precision", "Scale"}))
            modified += (modified.empty() ? "" : ",\r\n") + Column(n, false);
    }
    if (!modified.empty())
        // The columns as Column writes them.
        s += alter + " MODIFY (" + modified + ")" + kEnd;
    // 10. Smart-blob storage.
    std::string puts;
    for (IVNTDetailData *c : Records(m_columns)) {
        const std::string spaces = RecordValue(c, "SBSpaces");
        if (existing(RecordState(c)) && !spaces.empty() && spaces != "_" &&
            modifiedAny(c, {"SBSpaces", "BlobExtent", "BlobKeepAccessTime", "BlobLog", "BlobHiInteg"}))
            puts += (puts.empty() ? "" : ",") + SmartBlobItem(c);
    }
    if (!puts.empty())
        s += alter + " PUT " + puts + kEnd;
    // 11. Deleted columns.
    std::string dropped;
    for (IVNTDetailData *c : Records(m_columns))
        if (deleted(RecordState(c)))
            dropped += (dropped.empty() ? "" : ",") + NameIdent(LoadedName(c, "ColName"));
    if (!dropped.empty())
        // The columns written above.
        s += alter + " DROP (" + dropped + ")" + kEnd;
    // 12. Dbspace.
    if (m_table->GetModified("DBSName"))
        s += "ALTER FRAGMENT ON TABLE " + m_t + " INIT IN " + NameIdent(RecordValue(m_table, "DBSName")) + kEnd;

    // 13. to 16. Indexes.
    const auto indexes = Records(m_indexes);
    auto drop = [&](IVNTDetailData *x) { return "DROP INDEX " + NameIdent(LoadedName(x, "IdxName")) + kEnd; };
    for (IVNTDetailData *x : indexes) {
        // A changed definition needs the old index gone first.
        if (indexRemade(x)) {
            m_remade.push_back(
                {"DROP INDEX " + NameIdent(LoadedName(x, "IdxName")), "'." + NameIdent(LoadedName(x, "IdxName")) + " ON "});
            s += drop(x) + IndexStatement(x, false);
            x->SetZustand(vdzNew);
            m_replaces = true;
        }
    }
    for (IVNTDetailData *x : indexes) {
        if (RecordState(x) == vdzConfirmed)
            s += IndexStatement(x, false);
        else if (RecordState(x) == vdzNew)
            x->SetZustand(vdzChanged);
    }
    for (IVNTDetailData *x : indexes) {
        if (!deleted(RecordState(x)))
            continue;
        if (RecordValue(x, "Primary") == "1")
            s += alter + " DROP CONSTRAINT " + NameIdent(RecordValue(x, "PrimaryName")) + kEnd;
        const std::string name = LoadedName(x, "IdxName");
        // Names beginning with a blank are the server's own.
        if (!name.empty() && name[0] != ' ')
            s += "DROP INDEX " + NameIdent(name) + kEnd;
    }
    if (m_conn.IsDynamicServer())
        for (IVNTDetailData *x : indexes)
            if (existing(RecordState(x)) && x->GetModified("Clustered"))
                s += "ALTER INDEX " + NameIdent(RecordValue(x, "IdxName")) +
                     (RecordValue(x, "Clustered") == "1" ? " TO CLUSTER" : " TO NOT CLUSTER") + kEnd;
    // 17. Serial start.
    if (serial != 0)
        if (IVNTDetailData *c = LastSerial())
            s += SerialRestart(c, serial);

    // 18. to 20. Constraints.
    const auto constraints = Records(m_constraints);
    for (IVNTDetailData *c : constraints) {
        if (RecordState(c) != vdzChanged)
            continue;
        if (constraintRemade(c)) {
            const std::string constraint = NameIdent(LoadedName(c, "constrname"));
            // The constraint written above; the marker finds it in the table's DDL.
            m_remade.push_back({alter + " DROP CONSTRAINT " + constraint, "'." + constraint});
            // The constraint written above.
            s += alter + " DROP CONSTRAINT " + constraint + kEnd + Constraint(c);
            c->SetZustand(vdzNew);
            m_replaces = true;
        } else if (c->GetModified("state")) {
            // Only the mode changed: the constraint stays and is switched.
            static const char *const modes[] = {" ENABLED", " DISABLED", " FILTERING WITH ERROR",
                                                " FILTERING WITHOUT ERROR"};
            const long long m = ToInt(RecordValue(c, "state"), -1);
            if (m >= 0 && m < 4)
                s += "SET CONSTRAINTS " + NameIdent(RecordValue(c, "constrname")) + modes[m] + kEnd;
        }
    }
    for (IVNTDetailData *c : constraints) {
        if (RecordState(c) == vdzConfirmed)
            s += Constraint(c);
        else if (RecordState(c) == vdzNew)
            c->SetZustand(vdzChanged);
    }
    for (IVNTDetailData *c : constraints)
        if (deleted(RecordState(c)))
            s += alter + " DROP CONSTRAINT " + NameIdent(LoadedName(c, "constrname")) + kEnd;
    // An index or constraint dropped to be made again: in a logged database the
    // send is one transaction, so that one the data refuses leaves the old one.
    transaction = transaction || (m_replaces && m_conn.HasLog());
    // Without a log a step that fails after an old constraint or index was
    // dropped leaves it gone: the put-back makes it again as the server holds it now.
    // (A rebuild's own put-back stands for the send where the script has one.)
    if (m_replaces && !m_conn.HasLog() && !rebuilt && !RememberPutBack())
        return {};
    if (!transaction)
        return s;
    // The statements written above between the program's own.
    return (m_conn.IsANSI() ? std::string() : std::string("BEGIN WORK") + kEnd) + s + "COMMIT WORK" + kEnd;
}

int TVNTInformix::CreateScriptTable(TVNTTreeNode *table, TVNTTreeNode *columns, TVNTTreeNode *indexes,
                                    TStringList &lines, std::int64_t serial)
{
    TCustomNodeInfo *info = GetNodeInfo(table);
    IVNTDetailData *record = info ? info->Data.get() : nullptr;
    lines.Clear();
    if (!record)
        return 0;
    const std::string status = info->STATUS();
    const bool isNew = !status.empty() && (status[0] == 'N' || status[0] == 'S');
    TIfxTableScript script(*this, record, columns, indexes);
    lines.SetText(isNew ? script.Create(serial) : script.Change(serial));
    if (!script.Refusal().empty()) {
        lines.Clear();
        m_cmdInfo = script.Refusal();
        m_lastError = m_cmdInfo;
        return rc::ChangeNotPossible;
    }
    return 0;
}

int TVNTInformix::CreateDetailScript(const std::string &kind, TVNTTreeNode *node, TVNTTreeNode *second,
                                     TVNTTreeNode *third, TStringList &lines, std::int64_t option, IVNTDetailData *record)
{
    if (kind == kind::Tabelle)
        return CreateScriptTable(node, second, third, lines, option);
    if (kind != kind::User) {
        lines.Clear();
        return rc::NotSupported;
    }
    // The rights check list is `node`'s children (item text as caption, flag bits
    // as ObjId, the check mark as Mode 1); for the database-level class `node`'s
    // ObjId is the current class. The users are `second`'s children (flags as ObjId).
    std::vector<TIfxRightItem> rights;
    for (TVNTTreeNode *n : FolderChildren(node))
        if (TCustomNodeInfo *i = GetNodeInfo(n))
            rights.push_back({i->Caption(), i->Mode == 1, i->ObjId});
    TStringList users;
    for (TVNTTreeNode *n : FolderChildren(second))
        if (TCustomNodeInfo *i = GetNodeInfo(n))
            users.Add(i->Caption(), i->ObjId);
    TCustomNodeInfo *current = GetNodeInfo(node);
    const auto options = static_cast<std::uint16_t>(option & 0xFFFF);
    TIfxHolders holders;
    if (!(options & (1 | 4)) && lines.Count() > 0 && !SameTextA(TrimEx(lines[0]), "public")) {
        bool fromPublic = false;
        for (const TIfxRightItem &item : rights)
            fromPublic = fromPublic || (!item.checked && (item.flags & 2));
        if (fromPublic) {
            m_lastError.clear();
            // PUBLIC's right is taken from everyone: with PUBLIC able to connect, users
            // without an entry of their own would lose it, and the window lists none of them.
            TIfxRows pub;
            if (SendCmdResult("select username from sysusers where username='public'", pub.data, m_cmdInfo, false) ==
                    0 &&
                pub.Count() > 0) {
                m_lastError = UserText(*this, 69315);
                lines.Clear();
                return rc::ChangeNotPossible;
            }
            holders = RightHolders(options, lines);
        }
    }
    // A table or column right the user loses is revoked table-wide: what the user
    // keeps of it is read first, to be granted again.
    TIfxUserTableRights held;
    if (options & (8 | 16)) {
        bool revoking = false;
        for (const TIfxRightItem &item : rights)
            revoking = revoking || (!item.checked && (item.flags & 4));
        if (revoking)
            held = UserTableRights(lines);
    }
    return IfxCreateScriptUser(rights, current ? current->ObjId : 0, users, lines, options, record, holders, held,
                               Dialect());
}

namespace {

// The owner and the name of an object as the rights window names it: owner, "."
// and name, either of them perhaps quoted.
std::pair<std::string, std::string> RightsObjectName(const std::string &object)
{
    auto unquote = [](std::string t) {
        t = TrimEx(t);
        if (t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front())
            t = t.substr(1, t.size() - 2);
        return t;
    };
    const size_t dot = object.find('.');
    return {dot == std::string::npos ? std::string() : unquote(object.substr(0, dot)),
            unquote(dot == std::string::npos ? object : object.substr(dot + 1))};
}

} // namespace

TIfxUserTableRights TVNTInformix::UserTableRights(const TStringList &lines)
{
    TIfxUserTableRights held;
    const std::string user = lines.Count() > 0 ? TrimEx(lines[0]) : std::string();
    const std::string object = lines.Count() > 2 ? lines[2] : std::string();
    const auto [owner, name] = RightsObjectName(object);
    const std::string where = " and t.tabname=" + IfxLiteral(name) +
                              (owner.empty() ? std::string() : " and t.owner=" + IfxLiteral(owner)) +
                              " and a.grantee=" + IfxLiteral(user);
    TIfxRows rows;
    if (SendCmdResult("select a.tabauth from systabauth a,systables t where a.tabid=t.tabid" + where, rows.data,
                      m_cmdInfo, false) == 0)
        for (int r = 1; r <= rows.Count(); ++r)
            held.table += TrimEx(rows.Get(r, std::size_t(0)));
    TIfxRows columns;
    if (SendCmdResult("select c.colname,a.colauth from syscolauth a,systables t,syscolumns c where a.tabid=t.tabid and "
                      "c.tabid=t.tabid and a.colno=c.colno" + where,
                      columns.data, m_cmdInfo, false) == 0)
        for (int r = 1; r <= columns.Count(); ++r)
            held.columns[TrimEx(columns.Get(r, std::size_t(0)))] += TrimEx(columns.Get(r, std::size_t(1)));
    return held;
}

TIfxHolders TVNTInformix::RightHolders(std::uint16_t options, const TStringList &lines)
{
    // The object as the window names it: owner, "." and name.
    const std::string object = lines.Count() > 2 ? lines[2] : std::string();
    const std::string column = lines.Count() > 3 ? lines[3] : std::string();
    const auto [owner, name] = RightsObjectName(object);
    std::string sql;
    if (options & 16)
        sql = "select a.grantee,a.colauth from syscolauth a,systables t,syscolumns c where a.tabid=t.tabid and "
              "c.tabid=t.tabid and a.colno=c.colno and c.colname=" + IfxLiteral(column) + " and t.tabname=" +
              IfxLiteral(name) + (owner.empty() ? std::string() : " and t.owner=" + IfxLiteral(owner));
    else if (options & (8 | 512 | 1024))
        sql = "select a.grantee,a.tabauth from systabauth a,systables t where a.tabid=t.tabid and t.tabname=" +
              IfxLiteral(name) + (owner.empty() ? std::string() : " and t.owner=" + IfxLiteral(owner));
    else if (options & 2048)
        sql = "select a.grantee,a.tabauth from systabauth a,systables t,syssyntable y where a.tabid=y.btabid and "
              "y.tabid=t.tabid and t.tabname=" + IfxLiteral(name) +
              (owner.empty() ? std::string() : " and t.owner=" + IfxLiteral(owner));
    else if (options & (32 | 64))
        sql = "select a.grantee,a.procauth from sysprocauth a,sysprocedures p where a.procid=p.procid and "
              "p.procname=" + IfxLiteral(name) + (owner.empty() ? std::string() : " and p.owner=" + IfxLiteral(owner));
    TIfxHolders holders;
    TIfxRows rows;
    if (sql.empty() || SendCmdResult(sql, rows.data, m_cmdInfo, false) != 0)
        return holders;
    for (int r = 1; r <= rows.Count(); ++r) {
        std::string grantee = TrimEx(rows.Get(r, std::size_t(0)));
        for (char &c : grantee)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char a : rows.Get(r, std::size_t(1)))
            if (std::isalpha(static_cast<unsigned char>(a)))
                holders[static_cast<char>(std::tolower(static_cast<unsigned char>(a)))].insert(grantee);
    }
    return holders;
}

} // namespace vnt
