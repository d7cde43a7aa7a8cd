// Catalogue lists of the Informix connection: databases and the objects of the
// current database as entries of a string list with the catalogue id as object,
// the capability sets, and the helpers the catalogue queries share.
#include "engines/informix/catalogue/VNTIfxCatalog.h"

#include "core/VNTTools.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/connection/VNTIfxTypes.h"
#include "engines/informix/VNTInformix.h"

#include <cstdlib>

namespace vnt {

namespace ifxcat {

std::string Lit(const std::string &text) { return TIfxDialect::QuoteLiteral(text); }

bool DatabaseQualifier(const TIfxDialect &dialect, const std::string &database, std::string &qualifier)
{
    // Cleared first, so each false return leaves an empty qualifier. An empty database is no
    // error: it means names without a qualifier.
    qualifier.clear();
    if (database.empty())
        return true;
    // Read as the qualifier of a table's name, as the server reads one.
    TSqlName name;
    // A dummy table t completes the name, so both "stores" and "stores:" are read as "stores:t". A
    // text that brings an owner along, or yields no database, is refused.
    if (!dialect.SplitQualified(database + (database.back() == ':' ? "t" : ":t"), name) || !name.Owner.empty() ||
        name.Database.empty())
        return false;
    name.Name = "t";
    const std::string written = dialect.QualifiedIdent(name);
    if (written.empty())
        return false;
    // Drops the dummy t again: "stores:t" leaves "stores:", ready to be put before a table name.
    qualifier = written.substr(0, written.size() - 1);
    return true;
}

std::string Lower(std::string text)
{
    // Changes ASCII letters alone and does not depend on the locale; bytes of other characters
    // pass through unchanged.
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string OwnerIs(const std::string &owner, bool quoted)
{
    // A quoted owner must match exactly. An unquoted one is lowered on both sides, so Joe gives
    // LOWER(owner) = 'joe' and finds the owner in any letter case.
    return quoted ? "owner = " + Lit(owner) : "LOWER(owner) = " + Lit(Lower(owner));
}

std::string Upper(std::string text)
{
    for (char &c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string TrimRight(const std::string &text) { return ReplaceTrailingBlanks(text); }

int FindField(const std::string &name, const TData &rows)
{
    // Row 0 of a result holds the column names and data starts at row 1. With two columns of the
    // same name the first one wins; -1 stands for no such column or no rows at all.
    if (rows.empty())
        return -1;
    for (std::size_t i = 0; i < rows[0].size(); ++i)
        if (SameTextA(rows[0][i], name))
            return static_cast<int>(i);
    return -1;
}

std::string Cell(const TData &rows, std::size_t row, const std::string &name)
{
    // The row counts from the heading, so 1 is the first data row. A missing column, a row past
    // the end and a short row all give an empty text, which the caller cannot tell from an empty
    // value.
    const int c = FindField(name, rows);
    if (c < 0 || row >= rows.size() || static_cast<std::size_t>(c) >= rows[row].size())
        return {};
    return rows[row][static_cast<std::size_t>(c)];
}

long long ToInt(const std::string &text, long long fallback)
{
    const std::string t = TrimEx(text);
    if (t.empty())
        return fallback;
    char *end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    // The whole text must be a number: "12" gives 12, while "12a" stops at the a and gives the
    // fallback. A number too large for the type is clamped by strtoll and does not give the
    // fallback.
    return end && *end == '\0' ? v : fallback;
}

int OpClassId(const std::string &indexKeys, int n)
{
    // For a key part "3 [12]" the brackets are at 2 and 5, so the two characters between them are
    // read and 12 is returned. A part without a bracket pair, or with nothing numeric inside it,
    // gives -1.
    const std::string part = TrimEx(GetSubString(n, ",", indexKeys));
    const std::size_t open = part.find('[');
    if (open == std::string::npos)
        return -1;
    const std::size_t close = part.find(']', open + 1);
    if (close == std::string::npos)
        return -1;
    return static_cast<int>(ToInt(part.substr(open + 1, close - open - 1), -1));
}

} // namespace ifxcat

using namespace ifxcat;

namespace {

constexpr const char *kListOk = "List ok!\n";
constexpr const char *kNotConnected = "You are not connected to server !\n";

// " and LOWER(column) matches 'mask'" (or " where ..."), nothing for an empty mask.
std::string maskClause(const char *lead, const std::string &column, const std::string &mask)
{
    // An empty mask adds no condition, so everything is listed. Otherwise lead " and", column
    // tabname and mask Cust* give " and LOWER(tabname) matches 'cust*'"; the mask is lowered as
    // well, since the column side is.
    if (mask.empty())
        return {};
    return std::string(lead) + " LOWER(" + column + ") matches " + TIfxDialect::QuoteLiteral(Lower(mask));
}

// 'owner'.name as the lists give a qualified name; a quote in the owner doubled.
std::string quoted(const std::string &owner, const std::string &name) { return TIfxDialect::QuoteOwner(owner) + "." + name; }

// Entries of name (column 0), owner (1) and id (2) rows, owner-qualified or not.
void fillList(TStringList &list, const TData &rows, bool qualified)
{
    // Callers come here after a successful read, so a failed query leaves the list as it was. The
    // three columns must be selected in this order; trailing blanks of catalogue columns are cut,
    // and an id that is no number is stored as 0.
    list.Clear();
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::string name = TrimRight(rows[r][0]);
        list.Add(qualified ? quoted(TrimRight(rows[r][1]), name) : name,
                 static_cast<std::intptr_t>(ToInt(rows[r][2], 0)));
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Capability sets

TVNTObjectKinds TVNTInformix::GetObjects()
{
    // From version 9 on three more bits are set, which turns 0x38E6 into 0x3AFE. The bit positions
    // must agree with TVNTObjectKinds, because FromInt takes the number as it is.
    std::uint32_t kinds = 0x38E6;
    if (ServerVersion() >= kVersion9)
        kinds |= 0x8 | 0x10 | 0x200;
    return TVNTObjectKinds::FromInt(kinds);
}

TVNTProcFunctions TVNTInformix::GetProcFunctions()
{
    // Each version step adds one bit: 0x7FFB below version 9, 0xFFFB from kVersion9 and 0xFFFF
    // from kVersion95.
    std::uint32_t set = 0x7FFB;
    const int version = ServerVersion();
    if (version >= kVersion9)
        set |= 0x8000;
    if (version >= kVersion95)
        set |= 0x4;
    return TVNTProcFunctions::FromInt(set);
}

// ---------------------------------------------------------------------------
// Workers

int TVNTInformix::ListRows(const std::string &sql, TData &rows, std::string &message)
{
    // Emptied first so that rows of an earlier query cannot be taken for this one's.
    rows.clear();
    return SendCmdResult(sql, rows, message, false);
}

int TVNTInformix::NeedConnection(std::string &message, bool sysmaster)
{
    // The connection name serves as the sign of a connection. The text is appended, so what the
    // caller has already gathered in message stays.
    if (m_connName.empty()) {
        message += kNotConnected;
        return rc::NotConnected;
    }
    // Tables of "sysmaster" need a database to be read from.
    if (sysmaster && m_currentDB.empty()) {
        std::string ignored;
        // Happens when no database is current, and the callers here do not switch back, so
        // sysmaster stays the current database. The text of the switch is kept out of the caller's
        // message.
        SetCurrentDB("sysmaster", ignored);
    }
    return 0;
}

int TVNTInformix::ListDBs(const std::string &mask, TStringList &list, std::string &message)
{
    if (const int code = NeedConnection(message, true))
        return code;
    TData rows;
    const int code = ListRows("select name,owner from sysmaster:sysdbspartn" + maskClause(" where", "name", mask),
                              rows, message);
    if (Ok(code)) {
        list.BeginUpdate();
        list.Clear();
        // Compares with the entries already in the list, so a name returned twice is entered once.
        // This also keeps the sysmaster entry added after the loop from appearing a second time.
        auto add = [&list](const std::string &entry) {
            for (int i = 0; i < list.Count(); ++i)
                if (SameTextA(list[i], entry))
                    return;
            list.Add(entry);
        };
        for (std::size_t r = 1; r < rows.size(); ++r)
            add("\"" + TrimRight(Cell(rows, r, "owner")) + "\"." + TrimRight(Cell(rows, r, "name")));
        add("\"informix\".sysmaster");
        list.EndUpdate();
        message += kListOk;
        return 0;
    }
    // The client library's list of databases.
    int count = 0;
    // sqgetdbs puts the texts into buffer and pointers to them into names, so buffer has to live
    // until the loop below is done. The sizes allow 1024 databases at 129 bytes each, 132096 in
    // all.
    std::vector<char *> names(1024, nullptr);
    std::vector<char> buffer(132096, '\0');
    // The library call needs this connection to be the current one. Its status is checked before
    // MakeDormant gives the connection up.
    MakeCurrent();
    const int status = CheckInfResult(m_api->sqgetdbs(&count, names.data(), static_cast<int>(names.size()),
                                                      buffer.data(), static_cast<int>(buffer.size())));
    MakeDormant();
    list.Clear();
    // With a failed status the loop does not run: the list stays empty and the status is returned.
    for (int i = 0; status == 0 && i < count; ++i) {
        std::string name = TrimEx(names[static_cast<std::size_t>(i)] ? names[static_cast<std::size_t>(i)] : "");
        // Cuts a server part: "stores@srv" becomes "stores". Without an @, find gives npos and
        // substr keeps the whole name.
        name = name.substr(0, name.find('@'));
        if (mask.empty() || SameTextA(name, mask))
            list.Add("\"\"." + name);
    }
    return status;
}

int TVNTInformix::ListTables(const std::string &mask, TStringList &list, int flags, std::string &message)
{
    // The flag bits: 1 takes tables with tabid below 100, the system catalogue; 8 those from 100
    // up; 2 qualifies names with the owner; 4 adds views and 0x10 synonyms. Flags 0x0B therefore
    // give both ranges, tables only, with owners.
    const bool views = flags & 4, synonyms = flags & 0x10;
    const char *types = views && synonyms ? "('T','V','P','S')"
                        : views          ? "('T','V')"
                        : synonyms       ? "('T','P','S')"
                                         : "('T')";
    const std::string head = "select tabname,owner,tabid from informix.systables where ";
    std::string sql;
    // The program's fragments, the mask quoted by maskClause.
    if (flags & 8)
        // The program's fragments, the mask quoted by maskClause.
        sql = head + "tabid >= 100 and tabtype in " + types + maskClause(" and", "tabname", mask);
    // With bit 8 set as well, this becomes the second half of a union. Both halves share head, so
    // their columns agree, as a union needs.
    if (flags & 1)
        // As above.
        sql += (sql.empty() ? "" : " union all ") + head + "tabid < 100 and tabtype in " + types +
               maskClause(" and", "tabname", mask);
    // Synonyms asked for without either table range: a list without plain tables, joined by views
    // when bit 4 is set too.
    if (!(flags & 9) && synonyms)
        // The program's fragments.
        sql = head + "tabid >= 100 and tabtype in " + (views ? "('V','P','S')" : "('P','S')");
    // Returns before any query, and the list keeps its earlier entries.
    if (sql.empty())
        return 0; // no kind asked for
    TData rows;
    // The sort column is given by its position, which also works for the result of a union.
    const int code = ListRows(sql + " order by 1", rows, message);
    if (!Ok(code))
        return code;
    fillList(list, rows, (flags & 2) != 0);
    return 0;
}

int TVNTInformix::ListViews(const std::string &mask, TStringList &list, int flags, std::string &message)
{
    const std::string head = "select tabname,owner,tabid from informix.systables where ";
    std::string sql;
    // The bits differ from those of ListTables: here 4 takes views from tabid 100 up, 2 those
    // below, and 1 qualifies the names. Flags of one method must not be handed to the other.
    if (flags & 4)
        sql = head + "tabid >= 100 and tabtype in ('V')" + maskClause(" and", "tabname", mask);
    if (flags & 2)
        sql += (sql.empty() ? "" : " union all ") + head + "tabid < 100 and tabtype in ('V')" +
               maskClause(" and", "tabname", mask);
    if (sql.empty())
        return 0;
    TData rows;
    const int code = ListRows(sql + " order by 1", rows, message);
    if (!Ok(code))
        return code;
    fillList(list, rows, (flags & 1) != 0);
    return 0;
}

int TVNTInformix::ListRoutines(bool functions, const std::string &mask, TStringList &list, int flags,
                               std::string &message)
{
    if (const int code = NeedConnection(message, false))
        return code;
    const bool a = flags & 4, b = flags & 8, p = flags & 0x10;
    const int version = ServerVersion();
    // a and b each admit a group of routine modes; with neither there is nothing to list. The code
    // below relies on this: when a is off, b must be on.
    if (!a && !b)
        return 0;
    // Before version 9 every routine counts as a procedure, so a request for functions ends here
    // with success.
    if (functions && version < kVersion9)
        return 0;
    // Decides both whether the fourth column is selected and whether it is read further down. The
    // two must stay together, or rows[r][3] would reach past the row.
    const bool params = (flags & 2) && version >= kVersion9;
    std::string sql = std::string("select procname,owner,procid") + (params ? ",rtn_param_out(paramtypes)" : "") +
                      " from sysprocedures";
    if (version >= kVersion9 && !IsXPS()) {
        sql += functions ? " where isproc='f'" : " where isproc<>'f'";
        // Each case names the modes to leave out. With b alone the first list applies; with a
        // alone D, O and R go, and p and P as well unless p is set. With all three on no mode
        // condition is added.
        if (!a)
            sql += " and not mode in ('d','o','r','p','P')";
        else if (!b)
            sql += p ? " and not mode in ('D','O','R')" : " and not mode in ('D','O','R','p','P')";
        else if (!p)
            sql += " and not mode in ('D','d','p','P')";
        sql += maskClause(" and", "procname", mask);
    } else {
        // No isproc column: every routine is a procedure.
        std::string where;
        // Conditions are gathered without their "where", and each later one puts " and" before
        // itself if something is there already. With b alone and mask p* the result is the mode
        // condition, " and", then the match on 'p*'.
        if (!a)
            where += " not mode in ('d','o','r','p','P')";
        if (!b)
            where += std::string(where.empty() ? "" : " and") + " not mode in ('D','O','R')";
        if (!mask.empty())
            where += std::string(where.empty() ? "" : " and") + " LOWER(procname) matches " + TIfxDialect::QuoteLiteral(Lower(mask));
        if (!where.empty())
            // The program's conditions, the mask quoted above.
            sql += " where" + where;
    }
    TData rows;
    const int code = ListRows(sql + " order by 1", rows, message);
    if (!Ok(code))
        return code;
    list.Clear();
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::string name = TrimRight(rows[r][0]);
        // Not done by fillList because the parameter types may follow the name, which tells
        // overloaded routines apart: calc(integer) and calc(date).
        std::string entry = flags & 1 ? quoted(TrimRight(rows[r][1]), name) : name;
        if (params)
            entry += "(" + rows[r][3] + ")";
        list.Add(entry, static_cast<std::intptr_t>(ToInt(rows[r][2], 0)));
    }
    message += kListOk;
    return 0;
}

int TVNTInformix::ListSequences(const std::string &mask, TStringList &list, int flags, std::string &message)
{
    TData rows;
    // The join with syssequences picks the sequences, while name, owner and id come from their
    // rows in systables.
    const int code = ListRows("select t.tabname,t.owner,t.tabid from 'informix'.systables t,'informix'.syssequences s "
                              "where t.tabid=s.tabid" +
                                  maskClause(" and", "t.tabname", mask) + " order by 1",
                              rows, message);
    if (!Ok(code))
        return code;
    fillList(list, rows, (flags & 1) != 0);
    return 0;
}

int TVNTInformix::ListTriggers(const std::string &mask, int tableId, TStringList &list, int flags,
                               std::string &message)
{
    std::string sql = "select TRIM(r.trigname),TRIM(r.owner),TRIM(t.owner),TRIM(t.tabname),r.trigid from "
                      "informix.systables t,informix.systriggers r where t.tabid=r.tabid" +
                      maskClause(" and", "r.trigname", mask);
    // A tableId of 0 or less adds no condition and lists the triggers of all tables.
    if (tableId > 0)
        sql += " and t.tabid=" + std::to_string(tableId);
    TData rows;
    const int code = ListRows(sql + " order by 1,4", rows, message);
    if (!Ok(code))
        return code;
    list.Clear();
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const TDataRow &row = rows[r];
        // An entry names the trigger and its table: 'joe'.audit:'ann'.orders with bit 1 set,
        // audit:orders without it. The columns were trimmed in the query, so they are used as they
        // come.
        list.Add(flags & 1 ? quoted(row[1], row[0]) + ":" + quoted(row[2], row[3]) : row[0] + ":" + row[3],
                 static_cast<std::intptr_t>(ToInt(row[4], 0)));
    }
    return 0;
}

int TVNTInformix::ListTriggers(const std::string &mask, const std::string &table, TStringList &list, int flags,
                               std::string &message)
{
    int id = 0;
    const int code = GetIdTab(table, "", id);
    if (code != 0)
        return code;
    return ListTriggers(mask, id, list, flags, message);
}

int TVNTInformix::ListTypes(const std::string &mask, TStringList &list, int flags, std::string &message)
{
    TData rows;
    const int code = ListRows("select t.name,TRIM(t.owner),extended_id from informix.sysxtdtypes t where mode='B'" +
                                  maskClause(" and", "t.name", mask) + " order by 1",
                              rows, message);
    if (!Ok(code))
        return code;
    list.Clear();
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const std::string name = TrimRight(rows[r][0]);
        // The owner was trimmed in the query and the name was not, hence the different handling of
        // the two columns.
        list.Add(flags & 1 ? quoted(rows[r][1], name) : name, static_cast<std::intptr_t>(ToInt(rows[r][2], 0)));
    }
    return 0;
}

int TVNTInformix::ListFields(int tableId, const std::string &mask, TStringList &list, std::string &message)
{
    if (const int code = NeedConnection(message, false))
        return code;
    TData rows;
    // Sorted by colno, the list follows the column order of the table, and each entry carries its
    // column number as object.
    const int code = ListRows("select c.colname,c.colno from syscolumns c where c.tabid=" + std::to_string(tableId) +
                                  maskClause(" and", "c.colname", mask) + " order by c.colno",
                              rows, message);
    if (!Ok(code))
        return code;
    list.Clear();
    for (std::size_t r = 1; r < rows.size(); ++r)
        list.Add(TrimRight(rows[r][0]), static_cast<std::intptr_t>(ToInt(rows[r][1], 0)));
    message += kListOk;
    return 0;
}

int TVNTInformix::ListFields(const std::string &table, const std::string &mask, TStringList &list,
                             std::string &message)
{
    int id = 0;
    const int code = GetIdTab(table, "", id);
    if (code != 0)
        return code;
    return ListFields(id, mask, list, message);
}

int TVNTInformix::ListIndexes(int tableId, const std::string &mask, TStringList &list, int flags,
                              std::string &message)
{
    TData rows;
    const int code = ListRows("select i.idxname,i.owner,i.tabid from sysindexes i where i.tabid=" +
                                  std::to_string(tableId) + maskClause(" and", "i.idxname", mask) +
                                  " order by i.idxname",
                              rows, message);
    if (!Ok(code))
        return code;
    // A single row is the heading alone: no index matched. This is reported by its own code, and
    // the list is not touched.
    if (rows.size() < 2)
        return ifxrc::NoResultSet;
    // The third column is i.tabid, so the object of each entry is the id of the table and not one
    // of the index.
    fillList(list, rows, (flags & 1) != 0);
    message += kListOk;
    return 0;
}

int TVNTInformix::ListIndexes(const std::string &table, const std::string &mask, TStringList &list, int flags,
                              std::string &message)
{
    int id = 0;
    const int code = GetIdTab(table, "", id);
    if (code != 0)
        return code;
    return ListIndexes(id, mask, list, flags, message);
}

int TVNTInformix::ListLanguages(const std::string &mask, TStringList &list, std::string &message)
{
    if (const int code = NeedConnection(message, false))
        return code;
    TData rows;
    const int code = ListRows("select langname,langid from informix.sysroutinelangs" +
                                  maskClause(" where", "langname", mask) + " order by 1",
                              rows, message);
    if (!Ok(code))
        return code;
    list.Clear();
    for (std::size_t r = 1; r < rows.size(); ++r)
        list.Add(TrimRight(rows[r][0]), static_cast<std::intptr_t>(ToInt(rows[r][1], 0)));
    message += kListOk;
    return 0;
}

int TVNTInformix::ListIndexKinds(const std::string &mask, TStringList &list, std::string &message)
{
    if (const int code = NeedConnection(message, true))
        return code;
    TData rows;
    const int code = ListRows("select distinct am_name from sysams" + maskClause(" where", "am_name", mask), rows,
                              message);
    if (!Ok(code))
        return code;
    list.Clear();
    for (std::size_t r = 1; r < rows.size(); ++r)
        list.Add(TrimRight(rows[r][0]));
    message += kListOk;
    return 0;
}

int TVNTInformix::ListOpClasses(const std::string &mask, TStringList &list, std::string &message)
{
    if (const int code = NeedConnection(message, true))
        return code;
    TData rows;
    // distinct works on the pair of name and id, so a name that occurs with two ids is listed
    // twice.
    const int code = ListRows("select distinct opclassname,opclassid from sysopclasses" +
                                  maskClause(" where", "opclassname", mask),
                              rows, message);
    if (!Ok(code))
        return code;
    list.Clear();
    for (std::size_t r = 1; r < rows.size(); ++r)
        list.Add(TrimRight(rows[r][0]), static_cast<std::intptr_t>(ToInt(rows[r][1], 0)));
    message += kListOk;
    return 0;
}

// ---------------------------------------------------------------------------
// Catalogue view slots

int TVNTInformix::ListDatabases(const std::string &mask, TStringList &list, int)
{
    // The workers append to the message they are given, so the slots empty m_cmdInfo before each
    // call; otherwise the texts of earlier calls would pile up.
    m_cmdInfo.clear();
    return ListDBs(mask, list, m_cmdInfo);
}

int TVNTInformix::ListDBCharsets(TStringList &list)
{
    // Succeeds with an empty list, so entries from an earlier use do not remain; the next four
    // slots do the same.
    list.Clear();
    return 0;
}
int TVNTInformix::ListDBCollations(TStringList &list)
{
    list.Clear();
    return 0;
}
int TVNTInformix::ListDBEngines(TStringList &list)
{
    list.Clear();
    return 0;
}
int TVNTInformix::ListDBEvents(const std::string &, TStringList &list, int)
{
    list.Clear();
    return 0;
}
int TVNTInformix::ListDBPlugins(const std::string &, TStringList &list, int)
{
    list.Clear();
    return 0;
}

int TVNTInformix::ListDBFields(int tableId, TStringList &list)
{
    m_cmdInfo.clear();
    return ListFields(tableId, "", list, m_cmdInfo);
}

int TVNTInformix::ListDBFields(const std::string &mask, const std::string &table, TStringList &list)
{
    m_cmdInfo.clear();
    return ListFields(table, mask, list, m_cmdInfo);
}

int TVNTInformix::ListDBFieldTypes(const std::string &column, int tableId, TStringList &names, TIntVector &types)
{
    m_cmdInfo.clear();
    TData rows;
    // An empty column name goes on as a null pointer, which asks for all columns of the table.
    const int code = ShowFullFields(tableId, column.empty() ? nullptr : &column, rows, m_cmdInfo);
    if (!Ok(code))
        return code;
    for (std::size_t r = 1; r < rows.size(); ++r) {
        // names and types grow in step and are not emptied here. For entry i of one to belong to
        // entry i of the other, the caller must pass them in with equal lengths.
        names.Add(TrimRight(Cell(rows, r, "colname")));
        const std::string ext = TrimRight(Cell(rows, r, "extname"));
        // clob and blob are told by extname because their coltype is shared with other opaque
        // types. For the rest the low byte is the type and the higher bits are flags: 258, an
        // integer column with NOT NULL, gives 2.
        types.push_back(SameTextA(ext, "clob")   ? int(TIfxType::Clob)
                        : SameTextA(ext, "blob") ? int(TIfxType::Blob)
                                                 : static_cast<int>(ToInt(Cell(rows, r, "coltype"), 0) & 0xFF));
    }
    return 0;
}

int TVNTInformix::ListDBFieldTypes(const std::string &column, const std::string &table, TStringList &names,
                                   TIntVector &types)
{
    // Cleared here too, because a failed table lookup returns before the other overload does it.
    m_cmdInfo.clear();
    int id = 0;
    const int code = GetIdTab(table, "", id);
    if (code != 0)
        return code;
    return ListDBFieldTypes(column, id, names, types);
}

int TVNTInformix::ListDBFunctions(const std::string &mask, TStringList &list, int flags)
{
    m_cmdInfo.clear();
    return ListRoutines(true, mask, list, flags, m_cmdInfo);
}

int TVNTInformix::ListDBProcedures(const std::string &mask, TStringList &list, int flags)
{
    m_cmdInfo.clear();
    return ListRoutines(false, mask, list, flags, m_cmdInfo);
}

int TVNTInformix::ListDBHosts(TStringList &)
{
    m_cmdInfo.clear();
    return 0;
}

int TVNTInformix::ListDBIndexes(const std::string &mask, int tableId, TStringList &list, int flags)
{
    m_cmdInfo.clear();
    return ListIndexes(tableId, mask, list, flags, m_cmdInfo);
}

int TVNTInformix::ListDBIndexes(const std::string &mask, const std::string &table, TStringList &list, int flags)
{
    m_cmdInfo.clear();
    return ListIndexes(table, mask, list, flags, m_cmdInfo);
}

int TVNTInformix::ListDBLanguages(const std::string &mask, TStringList &list)
{
    m_cmdInfo.clear();
    return ListLanguages(mask, list, m_cmdInfo);
}

int TVNTInformix::ListDBLogModes(TStringList &list)
{
    list.Clear();
    for (int id : {52211, 52212, 52213, 52214})
        list.Add(caption(id));
    return 0;
}

int TVNTInformix::ListDBSequences(const std::string &mask, TStringList &list, int flags)
{
    m_cmdInfo.clear();
    return ListSequences(mask, list, flags, m_cmdInfo);
}

int TVNTInformix::ListDBTables(const std::string &mask, TStringList &list, TVNTListFlags flags)
{
    m_cmdInfo.clear();
    // The set goes on as a plain number, so its bits must match those ListTables tests: 1, 2, 4, 8
    // and 0x10.
    return ListTables(mask, list, static_cast<int>(flags.ToInt()), m_cmdInfo);
}

int TVNTInformix::ListDBTriggers(const std::string &mask, TStringList &list, int flags)
{
    m_cmdInfo.clear();
    // Table id 0 means no restriction to one table.
    return ListTriggers(mask, 0, list, flags, m_cmdInfo);
}

int TVNTInformix::ListDBTriggers(const std::string &mask, int tableId, TStringList &list, int flags)
{
    m_cmdInfo.clear();
    return ListTriggers(mask, tableId, list, flags, m_cmdInfo);
}

int TVNTInformix::ListDBTriggers(const std::string &mask, const std::string &table, TStringList &list, int flags)
{
    m_cmdInfo.clear();
    return ListTriggers(mask, table, list, flags, m_cmdInfo);
}

int TVNTInformix::ListDBUserTypes(const std::string &mask, TStringList &list, int flags)
{
    m_cmdInfo.clear();
    return ListTypes(mask, list, flags, m_cmdInfo);
}

int TVNTInformix::ListDBViews(const std::string &mask, TStringList &list, int flags)
{
    m_cmdInfo.clear();
    return ListViews(mask, list, flags, m_cmdInfo);
}

} // namespace vnt
