// The catalogue lists of the MySQL connection's catalogue view, the opened
// catalogue results and the system-table test.
#include "core/VNTDetailData.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"

#include <cctype>
#include <utility>
#include <vector>

namespace vnt {

namespace {
// Folds both sides with mycat::Lower, so "MySQL" equals "mysql". The comparison covers the whole
// text and knows no wildcards.
bool sameNoCase(const std::string &a, const std::string &b) { return mycat::Lower(a) == mycat::Lower(b); }
} // namespace

int TVNTMySql::ListDatabases(const std::string &mask, TStringList &list, int)
{
    // The guard is taken before Info() is cleared and lives until the return, so the message text,
    // the listing and the member state below change under one lock.
    WriteGuard g(Lock());
    Info().clear();
    // std::exchange reads the flag and resets it in one step. The extra work below therefore runs
    // for one listing per setting of the flag, even when that listing fails.
    if (!std::exchange(m_leftRestoresToList, false))
        return mycat::ListDBs(*this, mask, Info(), list);
    // The first listing after a connect that left it the naming of what killed
    // restores left: every database the account sees, when no mask narrows it.
    std::vector<std::string> names;
    // The bare names are collected only without a mask. A masked listing returns a part of the
    // databases and would pass for the full set.
    const int rc = mycat::ListDBs(*this, mask, Info(), list, mask.empty() ? &names : nullptr);
    if (rc == kMyOk && mask.empty())
        mybackup::NameLeftRestoreDatabases(*this, names);
    else
        mybackup::NameLeftRestoreDatabases(*this);
    // The result is that of the listing; the naming step above has no influence on it.
    return rc;
}

int TVNTMySql::ListDBCharsets(TStringList &list)
{
    WriteGuard g(Lock());
    Info().clear();
    return mycat::ListCharacterSets(*this, list, Info());
}

int TVNTMySql::ListDBCollations(TStringList &list)
{
    WriteGuard g(Lock());
    Info().clear();
    return mycat::ListCollations(*this, list, Info());
}

int TVNTMySql::ListDBEngines(TStringList &list)
{
    WriteGuard g(Lock());
    Info().clear();
    // The signature takes neither mask nor flags, so an empty mask and unqualified names are
    // passed on.
    return mycat::ListEngines(*this, "", list, false, Info());
}

int TVNTMySql::ListDBEvents(const std::string &mask, TStringList &list, int flags)
{
    WriteGuard g(Lock());
    Info().clear();
    // Bit 1 of the flags asks for names qualified with the database.
    return mycat::ListEvents(*this, mask, list, flags & 1, Info());
}

int TVNTMySql::ListDBFields(int, TStringList &list)
{
    list.Clear();
    return kMyNotSupported;
}

int TVNTMySql::ListDBFields(const std::string &mask, const std::string &table, TStringList &list)
{
    WriteGuard g(Lock());
    Info().clear();
    // The plain listing serves each call outside a column run, and also a masked one, because the
    // rows kept below must hold all the columns of one named table.
    if (m_columnRun.depth == 0 || !mask.empty() || table.empty() || !Session())
        return mycat::ListFields(*this, table, mask, list, Info());
    // Within a column run the records of these columns are read next: the full
    // field list serves both, in one statement.
    InternalCloseDS();
    list.Clear();
    TData rows;
    // The empty mask and `full` set to true fetch each column with all its attributes, more than
    // the name list needs but what the later reading of the records uses.
    const int rc = mycat::ShowFields(*this, table, "", true, rows, Info());
    if (rc == 0)
        Info() += "List ok!\n";
    // Row 0 holds the column names, so the fields start at row 1, with the field name in the first
    // cell. After a failure without rows the loop does not run.
    for (size_t r = 1; r < rows.size(); ++r)
        if (!rows[r].empty())
            list.Add(rows[r][0]);
    // Database and table are stored with the rows, since the rows alone do not tell which table
    // they describe.
    m_columnRun.listedDatabase = CurrentDatabase();
    m_columnRun.listedTable = table;
    // The rows are moved only after the loop above has read them. A failed statement stores an
    // empty table, so rows of an earlier listing do not remain under the new names.
    m_columnRun.listed = rc == 0 ? std::move(rows) : TData();
    return rc;
}

int TVNTMySql::ListDBFieldTypes(const std::string &, int, TStringList &names, TIntVector &types)
{
    names.Clear();
    types.clear();
    return kMyNotSupported;
}

// Learns the types by running the select and reading the description of its result. The columns
// "id,name" of table t give "select id,name from t limit 1", with t quoted; empty columns become
// "*". The limit keeps the row transfer to one row at most.
int TVNTMySql::ListDBFieldTypes(const std::string &columns, const std::string &table, TStringList &names,
                                TIntVector &types)
{
    WriteGuard g(Lock());
    Info().clear();
    // The column list is the caller's select list; the table is one name.
    const int rc = SendCmd("select " + (columns.empty() ? std::string("*") : columns) + " from " +
                               QuoteIdent(table) + " limit 1",
                           Info(), true);
    if (rc == 0) {
        int n = 0;
        FieldCountI(n);
        // Name and type are appended in the same pass, so entry i of one list belongs to entry i
        // of the other.
        for (int i = 0; i < n; ++i) {
            std::string name;
            int type = 0;
            FieldNameI(i, name);
            FieldTypeI(i, type);
            names.Add(name);
            types.push_back(type);
        }
    }
    // Closed after a failure as well, so the result does not stay open behind the caller's back.
    InternalCloseDS();
    return rc;
}

int TVNTMySql::ListDBFunctions(const std::string &mask, TStringList &list, int flags)
{
    WriteGuard g(Lock());
    Info().clear();
    // Bit 1 asks for qualified names and bit 2 for the parameters; flags of 3 ask for both.
    return mycat::ListRoutines(*this, true, mask, list, flags & 1, flags & 2, Info());
}

int TVNTMySql::ListDBProcedures(const std::string &mask, TStringList &list, int flags)
{
    WriteGuard g(Lock());
    Info().clear();
    return mycat::ListRoutines(*this, false, mask, list, flags & 1, flags & 2, Info());
}

int TVNTMySql::ListDBIndexes(const std::string &, int, TStringList &list, int)
{
    list.Clear();
    return kMyNotSupported;
}

int TVNTMySql::ListDBIndexes(const std::string &mask, const std::string &table, TStringList &list, int flags)
{
    WriteGuard g(Lock());
    Info().clear();
    return mycat::ListIndexes(*this, mask, table, list, flags & 1, Info());
}

// Answers without a statement to the server. The mask is compared as a whole: "sql" finds the
// entry, "S%" finds nothing.
int TVNTMySql::ListDBLanguages(const std::string &mask, TStringList &list)
{
    Info().clear();
    list.Clear();
    if (mask.empty() || sameNoCase(mask, "SQL"))
        list.Add("SQL");
    return kMyOk;
}

int TVNTMySql::ListDBPlugins(const std::string &mask, TStringList &list, int flags)
{
    WriteGuard g(Lock());
    Info().clear();
    return mycat::ListPlugins(*this, mask, list, flags & 1, Info());
}

// Reports success with an empty list, so a caller sees "none there" and not the kMyNotSupported
// that other overloads here return.
int TVNTMySql::ListDBSequences(const std::string &, TStringList &list, int)
{
    Info().clear();
    list.Clear();
    return kMyOk;
}

int TVNTMySql::ListDBSpace(const std::string &, TStringList &list)
{
    Info().clear();
    list.Clear();
    return kMyOk;
}

int TVNTMySql::ListDBTables(const std::string &mask, TStringList &list, TVNTListFlags flags)
{
    WriteGuard g(Lock());
    Info().clear();
    return mycat::ListTables(*this, mask, list, flags.Has(TVNTListFlag::Qualified), Info());
}

int TVNTMySql::ListDBTriggers(const std::string &mask, TStringList &list, int flags)
{
    WriteGuard g(Lock());
    Info().clear();
    // The null table pointer selects the triggers of the whole database; the overload with a table
    // name passes its address instead.
    return mycat::ListTriggers(*this, mask, nullptr, list, flags & 1, Info());
}

int TVNTMySql::ListDBTriggers(const std::string &, int, TStringList &list, int)
{
    list.Clear();
    return kMyNotSupported;
}

int TVNTMySql::ListDBTriggers(const std::string &mask, const std::string &table, TStringList &list, int flags)
{
    WriteGuard g(Lock());
    Info().clear();
    return mycat::ListTriggers(*this, mask, &table, list, flags & 1, Info());
}

int TVNTMySql::ListDBViews(const std::string &mask, TStringList &list, int flags)
{
    WriteGuard g(Lock());
    Info().clear();
    return mycat::ListViews(*this, mask, list, flags & 1, Info());
}

int TVNTMySql::ShowDBObjects(const std::string &, int) { return kMyNotSupported; }

// Turns the kind into SQL text and sends it at the end. The result is left open for the caller,
// unlike in ListDBFieldTypes, which closes its own.
int TVNTMySql::ShowDBObjects(const std::string &kind, const std::string &name)
{
    WriteGuard g(Lock());
    Info().clear();
    // An empty name drops the LIKE clause, so the SHOW statements below then return all their
    // rows.
    const std::string like = name.empty() ? std::string() : " LIKE " + QuoteLiteral(name);
    std::string sql;
    // The parameter `kind` does not hide the namespace of the same name, because a name before
    // "::" is looked up only among namespaces and types.
    if (kind == kind::Feld) {
        sql = "SHOW FULL COLUMNS FROM " + QuoteIdent(name);
    } else if (kind == kind::Index) {
        if (!name.empty()) {
            sql = "SHOW INDEX FROM " + QuoteIdent(name);
        } else {
            TStringList tables;
            const int rc = mycat::ListTables(*this, "", tables, false, Info());
            if (rc != 0)
                return rc;
            // SHOW INDEX works on one table, so without a name one statement per table is joined
            // into a single text. Tables a and b give two statements, each ended by ";".
            for (int i = 0; i < tables.Count(); ++i)
                sql += "SHOW INDEX FROM " + QuoteIdent(tables[i]) + ";";
            // A database without tables leaves no text to send and ends as kMyNoResult.
            if (sql.empty())
                return CheckError(kMyNoResult);
        }
    } else if (kind == kind::DBEngine) {
        sql = "Select * from information_schema.engines";
    } else if (kind == kind::DBEvent) {
        sql = "Select * from information_schema.events";
    } else if (kind == kind::FuncProc) {
        sql = "SHOW FUNCTION STATUS" + like;
    } else if (kind == kind::ProcProc) {
        sql = "SHOW PROCEDURE STATUS" + like;
    } else if (kind == kind::DBPlugIn) {
        sql = mycat::PluginQuery(*this, name);
    } else if (kind == kind::Tabelle) {
        sql = "SHOW TABLE STATUS" + like;
    } else if (kind == kind::Trigger) {
        sql = "SHOW TRIGGERS" + like;
    } else if (kind == kind::View) {
        // The gate 500010000 reads as 5.00.01, so servers before 5.0.1 are turned away before the
        // query is built.
        if (ServerVersion() < mycat::kVersionRoutines)
            return kMyNotSupported;
        sql = "SELECT * FROM information_schema.views";
        // Both sides are lowered, so the view is found whatever the case of the given name.
        if (!name.empty())
            sql += " where LOWER(table_name)=" + QuoteLiteral(mycat::Lower(name));
    } else {
        return kMyNotSupported;
    }
    return SendCmd(sql, Info(), true);
}

// Prefers a count already stored in the record and asks the server only when neither entry gives a
// usable number. A null record counts as 0.
std::int64_t TVNTMySql::TabRowCount(IVNTDetailData *table)
{
    if (!table)
        return 0;
    for (const char *entry : {"NRows", "Rows"}) {
        const std::string v = table->GetValueByName(entry);
        // Only pure digits pass, so an empty text, a sign or a separator leads on to the next
        // entry. std::stoll can then fail only by overflow, which the catch treats the same way.
        if (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos) {
            try {
                return std::stoll(v);
            } catch (...) {
            }
        }
    }
    WriteGuard g(Lock());
    Info().clear();
    return mycat::TableRowCount(*this, table->GetValueByName("TableName"), Info());
}

// The part before the first dot decides: "mysql.user" is a system table under any current
// database, while a plain "user" is one only when the current database is.
bool TVNTMySql::InternalIsSystable(const std::string &table)
{
    const size_t dot = table.find('.');
    const std::string db = dot == std::string::npos ? CurrentDatabase() : table.substr(0, dot);
    return sameNoCase(db, "mysql") || sameNoCase(db, "INFORMATION_SCHEMA");
}

bool TVNTMySql::InternalIsSystable(int) { return false; }

} // namespace vnt
