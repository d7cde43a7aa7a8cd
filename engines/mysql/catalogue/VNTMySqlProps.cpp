// Property loading of the MySQL connection: one object's properties from the
// catalogue into a property record, and the table editor's tree of a table or view.
#include "core/VNTNodeInfo.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDetailData.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"
#include "engines/mysql/catalogue/VNTMySqlDetails.h"
#include "engines/mysql/catalogue/VNTMySqlRules.h"
#include "engines/mysql/connection/VNTMySqlTypes.h"

#include <map>
#include <stdexcept>
#include <utility>

namespace vnt {

namespace {

using mycat::Cell;
using mycat::Lower;

// Turns rows of the MySQL catalogue into property records whose entries are set by name.
// LoadProperties does it for one object, LoadColumnProperties for the columns of a table, and
// LoadEditorTree for a tree whose nodes carry the records; the Fill functions hold the copying
// they share. In a TData the first row is the header, so data starts at row 1 and a size of 1
// means nothing was found. Between BeginColumnRun and EndColumnRun, m_columnRun keeps lists,
// engines and character sets, so that loading many objects does not repeat the same queries. The
// loading functions hold the write lock, and the helpers that touch m_columnRun rely on it.
bool hasColumn(const TData &rows, const std::string &name)
{
    return !rows.empty() && TVNTMySqlEngine::FindField(name, rows[0]) >= 0;
}

// Sets an entry from a column of row `row` when the column exists.
void fromColumn(IVNTDetailData *r, const TData &rows, size_t row, const std::string &column, const std::string &entry)
{
    // A missing column leaves the entry as the record had it, so one list of names can serve
    // result sets with different columns.
    if (hasColumn(rows, column))
        r->SetValueByName(entry, Cell(rows, row, column));
}

// Comes after the last value is set, so that the record ends up loaded and unmodified.
void loaded(IVNTDetailData *r)
{
    r->SetZustand(vdzLoaded);
    r->NotModified();
}

// Keeps the header and the rows whose `column` equals the name without regard to
// case: a name used as a LIKE mask also matches its "_" and "%" look-alikes.
void keepNamed(TData &rows, const std::string &column, const std::string &name)
{
    if (rows.empty())
        return;
    // Negative when the header lacks the column. Then no row is kept and only the header stays,
    // which callers read as "not found".
    const int c = TVNTMySqlEngine::FindField(column, rows[0]);
    // The header stays at row 0, so matches still start at row 1. With the name "A_B", the rows
    // header, "a_b", "axb" become header, "a_b".
    TData kept{rows[0]};
    for (size_t r = 1; r < rows.size(); ++r)
        if (c >= 0 && Lower(rows[r][static_cast<size_t>(c)]) == Lower(name))
            kept.push_back(rows[r]);
    rows = std::move(kept);
}

// The header and the rows of `all` whose `column` equals the name without regard to case.
TData namedOf(const TData &all, const std::string &column, const std::string &name)
{
    // Unlike keepNamed this leaves its source untouched, because `all` is the list kept for the
    // whole run and the next object is picked from it again.
    if (all.empty())
        return {};
    const int c = TVNTMySqlEngine::FindField(column, all[0]);
    TData kept{all[0]};
    const std::string lower = Lower(name);
    for (size_t r = 1; r < all.size(); ++r)
        if (c >= 0 && Lower(all[r][static_cast<size_t>(c)]) == lower)
            kept.push_back(all[r]);
    return kept;
}

// The value of the HasData entry, the same for table, view and field records: 400000000 still
// gives "1", 400000001 gives "0".
std::string hasDataOf(int serverVersion) { return serverVersion <= 400000000 ? "1" : "0"; }

} // namespace

Ref<IVNTDetailData> TVNTMySql::NewRecord(const std::string &kind)
{
    Ref<IVNTDBDetailFactory> f = GetDetailFactory();
    if (!f) {
        // A connection made without a DB manager still gets records of its kind.
        Ref<TVNTMySqlDBDetailFactory> own(TVNTObject::Create<TVNTMySqlDBDetailFactory>());
        // The second reference keeps the factory alive after `own` leaves this block, until the
        // record has been made.
        f = Ref<IVNTDBDetailFactory>(static_cast<IVNTDBDetailFactory *>(own.get()));
    }
    return f->CreateDetailData(kind);
}

// Loading by number is not offered: the record is reset, so the caller holds no stale one, and the
// code says so.
int TVNTMySql::LoadProperties(const std::string &, int, Ref<IVNTDetailData> &record)
{
    record = nullptr;
    return kMyNotSupported;
}

// Works in three stages: get the rows, settle which row is the object, fill a new record from it.
// A query error comes back as its code. An object that is not found, or a record that could not be
// filled, comes back as kMyOk with a null record, so callers must test the record as well as the
// code.
int TVNTMySql::LoadProperties(const std::string &kind, const std::string &name, const std::string &owner,
                              const std::string &, Ref<IVNTDetailData> &record)
{
    record = nullptr;
    WriteGuard g(Lock());
    // An event clears the text only after its version check below, so a refused event leaves the
    // earlier text in place.
    if (kind != kind::DBEvent)
        Info().clear();
    TData rows;
    int rc = kMyOk;
    std::string recordKind = kind;
    // 1. The query; within a run the object is picked from the rows of its whole
    // kind, read once. One made after they were read is asked for on its own.
    if (const TData *all = KindRows(kind, name))
        rows = namedOf(*all, kind == kind::Tabelle ? "Name" : kind == kind::View ? "TABLE_NAME" : "name", name);
    // More than the header means the run's list had the object. Size 0 (no list) and size 1 (not
    // in the list) both go on to a query of their own.
    if (rows.size() > 1) {
        // Picked from the run's rows.
    } else if (kind == kind::Tabelle) {
        rc = mycat::ShowTables(*this, "", name, rows, Info());
        keepNamed(rows, "Name", name);
    } else if (kind == kind::Feld) {
        rc = mycat::ShowFields(*this, owner, name, true, rows, Info());
        keepNamed(rows, "Field", name);
    } else if (kind == kind::Index) {
        // Gives a row for each column of the key, so the rows together describe one index; they
        // become the record's children below.
        rc = mycat::ShowIndex(*this, owner, name, false, rows, Info());
    } else if (kind == kind::FuncProc || kind == kind::ProcProc) {
        rc = mycat::ShowRoutines(*this, kind == kind::FuncProc, name, rows, Info());
    } else if (kind == kind::Trigger) {
        rc = mycat::ShowTrigger(*this, owner, name, rows, Info());
    } else if (kind == kind::View) {
        rc = mycat::ShowViews(*this, "", name, rows, Info());
    } else if (kind == kind::DBEngine) {
        // The older statement lists all engines without a filter, which is why the row is searched
        // for by name further down rather than taken as row 1.
        rc = ServerVersion() < mycat::kVersionPlugins
                 ? SendCmdResult("SHOW ENGINES", rows, Info(), true)
                 : SendCmdResult("select * from information_schema.ENGINES where LOWER(ENGINE)=" +
                                     QuoteLiteral(Lower(name)),
                                 rows, Info(), true);
    } else if (kind == kind::DBEvent) {
        if (ServerVersion() < mycat::kVersionEvents)
            return kMyNotSupported;
        Info().clear();
        std::string definer, event;
        // The entry's name is split into definer and event name, and both go into the condition
        // below. If the split fails, its code skips the query and is returned.
        rc = EventOfEntry(name, definer, event);
        if (rc == 0)
            rc = SendCmdResult(
                "select EVENT_CATALOG,EVENT_SCHEMA,EVENT_NAME,DEFINER,EVENT_TYPE,EXECUTE_AT,INTERVAL_VALUE,"
                "INTERVAL_FIELD,CAST(SQL_MODE as CHAR) SQL_MODE,STARTS,ENDS,STATUS,ON_COMPLETION,CREATED,LAST_ALTERED,"
                "LAST_EXECUTED,EVENT_COMMENT from information_schema.EVENTS where EVENT_SCHEMA=" +
                    QuoteLiteral(CurrentDatabase()) + " and DEFINER=" + QuoteLiteral(definer) +
                    " and LOWER(EVENT_NAME)=" + QuoteLiteral(Lower(event)),
                rows, Info(), true);
    } else if (kind == kind::DBPlugIn) {
        rc = mycat::ShowPlugins(*this, name, rows, Info());
    } else {
        return kMyNotSupported;
    }
    if (rc != 0)
        return rc;
    size_t row = 1;
    if (kind == kind::DBEngine) {
        if (!hasColumn(rows, "Engine"))
            return kMyOk;
        // Row 0 is the header and can never be a match, so 0 doubles as "not found" and as the
        // loop's condition to go on. For "myisam" in header, InnoDB, MyISAM the loop ends with row
        // 2.
        row = 0;
        for (size_t r = 1; r < rows.size() && !row; ++r)
            if (Lower(Cell(rows, r, "Engine")) == Lower(name))
                row = r;
        if (!row)
            return kMyOk;
    }
    // Only the header, or nothing at all: no such object, which is not an error.
    if (rows.size() <= row)
        return kMyOk;
    // 2. to 4. The record, filled and marked loaded; a failure hands out none.
    try {
        // Filled under a local reference and handed to the caller only after the last step, so an
        // exception on the way cannot expose a half-filled record.
        Ref<IVNTDetailData> r = NewRecord(recordKind);
        if (!r)
            return kMyOk;
        IVNTDetailData *d = r.get();
        if (kind == kind::Tabelle) {
            FillTableRecord(d, rows);
        } else if (kind == kind::Feld) {
            // The engine is needed for the column's storage size. If the table is not found or the
            // query fails, it stays empty and the column is loaded all the same.
            std::string engine;
            TData tables;
            if (mycat::ShowTables(*this, "", owner, tables, Info()) == 0) {
                keepNamed(tables, "Name", owner);
                if (tables.size() > 1 && tables[1].size() > 1)
                    engine = tables[1][1];
            }
            d->SetValueByName("TableName", owner);
            // The 1 becomes the Position entry. Only the rows of the asked column are left here,
            // so the row number says nothing about its place in the table.
            FillFieldRecord(d, rows, row, 1, engine, true);
        } else if (kind == kind::Index) {
            // Read by place in the SHOW INDEX row: 2 is the key's name, 1 is Non_unique. The flag
            // is turned round, so Non_unique "0" gives Unique "1".
            d->SetValueByName("IndexName", rows[row].size() > 2 ? rows[row][2] : "");
            d->SetValueByName("Unique", rows[row].size() > 1 && rows[row][1] == "0" ? "1" : "0");
            if (hasColumn(rows, "Index_type"))
                d->SetValueByName("IndexKind", myrules::Upper(Cell(rows, row, "Index_type")));
            for (size_t i = 1; i < rows.size(); ++i) {
                // Guarded for each column, so one that fails is left out while the index and its
                // other columns are kept.
                try {
                    Ref<IVNTDetailData> col = NewRecord(kind::IndexCol);
                    FillIndexColRecord(col.get(), rows, i);
                    d->AddChild(col->GetValueByName("ColName"), col.get());
                } catch (const std::exception &) {
                }
            }
        } else if (kind == kind::FuncProc || kind == kind::ProcProc) {
            for (const char *c : {"Db", "Name", "Type", "Definer", "Modified", "Created", "Security_Type", "Comment"})
                fromColumn(d, rows, row, c, c);
        } else if (kind == kind::Trigger) {
            for (const char *c : {"Trigger", "Event", "Table", "Timing", "Created", "sql_mode", "Definer"})
                fromColumn(d, rows, row, c, c);
        } else if (kind == kind::View) {
            FillViewRecord(d, rows, name);
        } else if (kind == kind::DBEngine) {
            for (const char *c : {"Engine", "Support", "Comment"})
                fromColumn(d, rows, row, c, c);
            // "_" marks a column that the server's answer does not have, which keeps it apart from
            // a column that is there but empty.
            for (const char *c : {"Transactions", "XA", "Savepoints"})
                d->SetValueByName(c, hasColumn(rows, c) ? Cell(rows, row, c) : "_");
        } else if (kind == kind::DBEvent) {
            for (const char *c :
                 {"Event_Catalog", "Event_Schema", "Event_Name", "Definer", "Event_Type", "Execute_At",
                  "Interval_Value", "Interval_Field", "Sql_Mode", "Starts", "Ends", "Status", "On_Completion",
                  "Created", "Last_Altered", "Last_Executed", "Event_Comment"})
                fromColumn(d, rows, row, c, c);
        } else if (kind == kind::DBPlugIn) {
            for (const char *c : {"Plugin_Name", "Plugin_Version", "Plugin_Status", "Plugin_Type",
                                  "Plugin_Type_Version", "Plugin_Library", "Plugin_Library_Version", "Plugin_Author",
                                  "Plugin_Description"})
                fromColumn(d, rows, row, c, c);
        }
        loaded(d);
        record = std::move(r);
    } catch (const std::exception &) {
        record = nullptr;
    }
    return kMyOk;
}

// Needs a data row: rows[1] is read without a check, so callers test for a size above 1 first. The
// rows come from ShowTables or from the run's list of tables.
void TVNTMySql::FillTableRecord(IVNTDetailData *d, const TData &rows)
{
    d->SetValueByName("Tablename", Cell(rows, 1, "Name"));
    // Taken by place, as the second column, like the other spots here that read an engine from
    // ShowTables rows.
    d->SetValueByName("Engine", rows[1].size() > 1 ? rows[1][1] : "");
    fromColumn(d, rows, 1, "Version", "Version");
    fromColumn(d, rows, 1, "Row_format", "RowFormat");
    fromColumn(d, rows, 1, "Avg_row_length", "AvgRowLength");
    fromColumn(d, rows, 1, "Comment", "Comment");
    if (hasColumn(rows, "CheckSum")) {
        const std::string v = Cell(rows, 1, "CheckSum");
        // Derived from whether there is a checksum: "12345" gives "1", an empty text gives "0".
        d->SetValueByName("UseCheckSum", v.empty() ? "0" : "1");
        d->SetValueByName("CheckSum", v);
    }
    if (hasColumn(rows, "Collation")) {
        const std::string collation = Cell(rows, 1, "Collation");
        d->SetValueByName("Collation", collation);
        // Within a run each collation's character set is asked for once.
        if (m_columnRun.depth == 0) {
            d->SetValueByName("CharSet", CharsetOfCollation(collation));
        } else {
            auto known = m_columnRun.charsets.find(collation);
            // An empty answer is stored as well, so a collation whose character set could not be
            // read is not asked for again in this run.
            if (known == m_columnRun.charsets.end())
                known = m_columnRun.charsets.emplace(collation, CharsetOfCollation(collation)).first;
            d->SetValueByName("CharSet", known->second);
        }
    }
    fromColumn(d, rows, 1, "Rows", "RowCount");
    fromColumn(d, rows, 1, "Data_length", "DataLength");
    fromColumn(d, rows, 1, "Max_data_length", "MaxDataLength");
    fromColumn(d, rows, 1, "Index_length", "IndexLength");
    fromColumn(d, rows, 1, "Data_free", "DataFree");
    fromColumn(d, rows, 1, "Create_time", "CreateTime");
    fromColumn(d, rows, 1, "Update_time", "UpdateTime");
    fromColumn(d, rows, 1, "Check_time", "CheckTime");
    d->SetValueByName("HasData", hasDataOf(ServerVersion()));
}

void TVNTMySql::FillViewRecord(IVNTDetailData *d, const TData &rows, const std::string &name)
{
    for (const char *c : {"Table_Catalog", "Table_Schema", "Table_Name", "Check_Option", "Is_Updatable", "Definer",
                          "Security_Type"})
        fromColumn(d, rows, 1, c, c);
    // When the result has no name column, the name the caller asked for stands in, so the record
    // is not left without one.
    if (!name.empty() && !hasColumn(rows, "Table_Name"))
        d->SetValueByName("Table_Name", name);
    d->SetValueByName("HasData", hasDataOf(ServerVersion()));
}

void TVNTMySql::BeginColumnRun()
{
    WriteGuard g(Lock());
    // Runs nest: inner ones share what the outer one has read, and only the count goes up.
    ++m_columnRun.depth;
}

void TVNTMySql::EndColumnRun()
{
    WriteGuard g(Lock());
    // Only the end that matches the outermost begin drops the kept lists: Begin, Begin, End leaves
    // depth 1 and everything in place. An End without a Begin fails the first test and does not
    // take the depth below 0.
    if (m_columnRun.depth > 0 && --m_columnRun.depth == 0)
        m_columnRun = TColumnRun();
}

// Gives the kept rows of a whole kind, reading them on first use, or null when the caller must ask
// for the object itself: outside a run, without a name, on older servers and for other kinds. The
// pointer leads into m_columnRun and holds only until the lists are cleared, so LoadProperties
// copies its matches out at once. The caller holds the lock.
const TData *TVNTMySql::KindRows(const std::string &kind, const std::string &name)
{
    if (m_columnRun.depth == 0 || name.empty() || ServerVersion() <= 500000000 ||
        (kind != kind::Tabelle && kind != kind::View && kind != kind::FuncProc && kind != kind::ProcProc))
        return nullptr;
    const std::string db = CurrentDatabase();
    // The lists describe the current database only. After a change of database the lists of all
    // kinds are dropped, not just the one asked for, since one name stands for them together.
    if (m_columnRun.kindsDatabase != db) {
        m_columnRun.kinds.clear();
        m_columnRun.kindsDatabase = db;
    }
    if (auto it = m_columnRun.kinds.find(kind); it != m_columnRun.kinds.end())
        return &it->second;
    TData rows;
    const int rc = kind == kind::Tabelle ? mycat::ShowTables(*this, "", "", rows, Info())
                   : kind == kind::View  ? mycat::ShowViews(*this, "", "", rows, Info())
                                     : mycat::ShowRoutines(*this, kind == kind::FuncProc, "", rows, Info());
    // Unread, each object is asked for on its own as outside a run.
    if (rc != 0 || rows.empty())
        return nullptr;
    // Only a successful reading is stored, so after a failure the next object tries the list
    // again. A list with nothing but its header is stored too; its objects are then asked for
    // singly.
    return &(m_columnRun.kinds[kind] = std::move(rows));
}

// Tries three sources, cheapest first: the run's map, a query for the exact name, and a search
// without regard to case. An empty result means a view, an unknown table or a failed query. The
// caller holds the lock.
std::string TVNTMySql::EngineOfTable(const std::string &table)
{
    if (m_columnRun.depth > 0 && ServerVersion() > 500000000) {
        const std::string db = CurrentDatabase();
        // Read once per run and database. enginesRead records whether the query succeeded, so a
        // failed reading is repeated at the next call.
        if (!m_columnRun.enginesRead || m_columnRun.database != db) {
            m_columnRun.engines.clear();
            TData rows;
            m_columnRun.enginesRead =
                SendCmdResult("select TABLE_NAME,ENGINE,TABLE_TYPE from information_schema.TABLES where "
                              "TABLE_SCHEMA=" +
                                  QuoteLiteral(db),
                              rows, Info(), true) == 0;
            m_columnRun.database = db;
            // A view has no storage engine: its columns get none, as the search by name gives.
            for (size_t r = 1; r < rows.size(); ++r)
                if (rows[r].size() > 2)
                    m_columnRun.engines.emplace(
                        rows[r][0], rows[r][2] == "VIEW" || rows[r][2] == "SYSTEM VIEW" ? std::string() : rows[r][1]);
        }
        // A table made after the run began is asked for on its own.
        if (auto it = m_columnRun.engines.find(table); it != m_columnRun.engines.end())
            return it->second;
    }
    // The exact name lets the server look at that one table only; a name in other
    // letter case falls back to the search without regard to case.
    if (ServerVersion() > 500000000) {
        TData rows;
        // The type condition keeps a view from answering with an engine of its own; it yields no
        // row and goes on to the search below.
        if (SendCmdResult("select ENGINE from information_schema.TABLES where TABLE_SCHEMA=" +
                              QuoteLiteral(CurrentDatabase()) +
                              " and TABLE_NAME=" + QuoteLiteral(table) +
                              " and TABLE_TYPE NOT IN ('VIEW','SYSTEM VIEW')",
                          rows, Info(), true) == 0 &&
            rows.size() > 1 && !rows[1].empty())
            return rows[1][0];
    }
    TData tables;
    if (mycat::ShowTables(*this, "", table, tables, Info()) != 0)
        return {};
    // The name served as a mask, so look-alikes must go before row 1 can be taken as this table.
    keepNamed(tables, "Name", table);
    return tables.size() > 1 && tables[1].size() > 1 ? tables[1][1] : std::string();
}

// Fills one pair of column name and record per column, in table order. The vector is emptied
// first, so after an error the caller finds it empty. A table without columns gives kMyOk and no
// records.
int TVNTMySql::LoadColumnProperties(int, const std::string &table,
                                    std::vector<std::pair<std::string, Ref<IVNTDetailData>>> &records)
{
    records.clear();
    WriteGuard g(Lock());
    Info().clear();
    TData rows;
    // Rows that a listing in the same run left behind are used instead of a second query, but only
    // if both table and database still match.
    if (m_columnRun.depth > 0 && !m_columnRun.listed.empty() && m_columnRun.listedTable == table &&
        m_columnRun.listedDatabase == CurrentDatabase()) {
        rows = std::move(m_columnRun.listed);
        // A moved-from vector has no guaranteed content, and the test above relies on emptiness.
        // Clearing it makes the rows good for one use; a second call for the same table queries
        // again.
        m_columnRun.listed.clear();
    } else if (const int rc = mycat::ShowFields(*this, table, "", true, rows, Info()); rc != 0) {
        return rc;
    }
    if (rows.size() < 2)
        return kMyOk;
    // Looked up once for the whole table, as its columns share the engine, and only after it is
    // known that there are columns.
    const std::string engine = EngineOfTable(table);
    std::map<std::string, std::string> ownCharsets;
    // Inside a run the character sets outlast this call and serve the next tables. Outside, a
    // local map still spares columns of one collation the repeated query.
    std::map<std::string, std::string> &charsets = m_columnRun.depth > 0 ? m_columnRun.charsets : ownCharsets;
    records.reserve(rows.size() - 1);
    for (size_t row = 1; row < rows.size(); ++row) {
        try {
            Ref<IVNTDetailData> r = NewRecord(kind::Feld);
            if (!r)
                continue;
            r->SetValueByName("TableName", table);
            // The whole table is listed, so the row number is the column's position: row 3 gets
            // Position 3 even if row 2 failed and has no record.
            FillFieldRecord(r.get(), rows, row, static_cast<int>(row), engine, true, &charsets);
            loaded(r.get());
            records.emplace_back(rows[row].empty() ? std::string() : rows[row][0], std::move(r));
        } catch (const std::exception &) {
            // That column gets no record; the others keep theirs.
        }
    }
    return kMyOk;
}

std::string TVNTMySql::CharsetOfCollation(const std::string &collation)
{
    // Columns without text have no collation, shown as empty or as the word NULL. They get an
    // empty character set without a query.
    if (collation.empty() || collation == "NULL")
        return {};
    TData rows;
    if (SendCmdResult("SHOW COLLATION LIKE " + QuoteLiteral(collation), rows, Info(), true) != 0 || rows.size() < 2)
        return {};
    return Cell(rows, 1, "Charset");
}

// Copies one row of ShowFields into a record. With `charsets` given, a collation's character set
// is looked up there first and added when new; with null, each call queries for it.
void TVNTMySql::FillFieldRecord(IVNTDetailData *d, const TData &rows, size_t row, int position,
                                const std::string &engine, bool nullNoCase, std::map<std::string, std::string> *charsets)
{
    d->SetValueByName("ColName", rows[row].empty() ? "" : rows[row][0]);
    d->SetValueByName("Position", std::to_string(position));
    std::string type = rows[row].size() > 1 ? rows[row][1] : "";
    // Extra is joined to the type so that one split sees both: "int unsigned" and "auto_increment"
    // become "int unsigned auto_increment", from which the AutoInc and Unsigned flags are taken.
    if (hasColumn(rows, "Extra"))
        type += " " + Cell(rows, row, "Extra");
    mysqltypes::TSplitType t;
    // If the type cannot be split, these entries keep what the new record came with and the rest
    // is still filled.
    if (mysqltypes::SplittType(type, t)) {
        d->SetValueByName("Typ", myrules::Upper(t.name));
        d->SetValueByName("Value", t.values);
        d->SetValueByName("Precision", t.length);
        d->SetValueByName("Scale", t.scale);
        d->SetValueByName("AutoInc", t.autoIncrement ? "1" : "0");
        d->SetValueByName("Binary", t.binary ? "1" : "0");
        d->SetValueByName("ZeroFill", t.zerofill ? "1" : "0");
        d->SetValueByName("Unsigned", t.isUnsigned ? "1" : "0");
    }
    fromColumn(d, rows, row, "Default", "Default");
    fromColumn(d, rows, row, "Comment", "Comment");
    fromColumn(d, rows, row, "Key", "Key");
    const std::string null = Cell(rows, row, "Null");
    // With nullNoCase "Yes" and "YES" both give "1"; without it only "YES" does. The editor tree
    // of a view is the caller that asks for the exact form.
    d->SetValueByName("CanNull", (nullNoCase ? Lower(null) == "yes" : null == "YES") ? "1" : "0");
    if (hasColumn(rows, "Collation")) {
        const std::string collation = Cell(rows, row, "Collation");
        d->SetValueByName("Collation", collation);
        if (!charsets) {
            d->SetValueByName("CharSet", CharsetOfCollation(collation));
        } else {
            auto known = charsets->find(collation);
            if (known == charsets->end())
                known = charsets->emplace(collation, CharsetOfCollation(collation)).first;
            d->SetValueByName("CharSet", known->second);
        }
    }
    d->SetValueByName("HasData", hasDataOf(ServerVersion()));
    // Must follow the type entries above, because the size is worked out from the values read back
    // from the record. A scale or precision that is no number counts as 0.
    d->SetStorageSize(myrules::CalcStorageSize(engine, d->GetValueByName("Value"),
                                               StringToFieldtype(d->GetValueByName("Typ")),
                                               myrules::ToIntOr(d->GetValueByName("Scale"), 0),
                                               myrules::ToIntOr(d->GetValueByName("Precision"), 0)));
}

void TVNTMySql::FillIndexColRecord(IVNTDetailData *col, const TData &rows, size_t row)
{
    col->SetValueByName("ColName", Cell(rows, row, "Column_name"));
    col->SetValueByName("Position", Cell(rows, row, "Seq_in_index"));
    // In SHOW INDEX, Collation is the sort direction of the key column and not a character
    // collation. "D" means descending; anything else, an empty value included, counts as
    // ascending.
    col->SetValueByName("Sort", Cell(rows, row, "Collation") == "D" ? "DESC" : "ASC");
    const std::string sub = Cell(rows, row, "Sub_part");
    // Sub_part is the length of an indexed prefix: "10" stays "10", and empty, meaning the whole
    // column, becomes "0".
    col->SetValueByName("Lengths", sub.empty() ? "0" : sub);
}

namespace {

// Compares an entry of each child's record, not its caption, without regard to case, and returns
// the first match. Children without a record are passed over, and a null folder finds nothing, so
// callers need not test for it.
TVNTTreeNode *findChild(TVNTTreeNode *folder, const std::string &entry, const std::string &value)
{
    if (!folder)
        return nullptr;
    for (int i = 0; i < folder->ChildCount(); ++i) {
        TCustomNodeInfo *info = GetNodeInfo(folder->Child(i));
        if (info && info->Data && Lower(info->Data->GetValueByName(entry)) == Lower(value))
            return folder->Child(i);
    }
    return nullptr;
}

} // namespace

int TVNTMySql::LoadTableTree(const std::string &table, TVNTTreeView *tree, std::intptr_t, TVNTBreakEvent,
                             std::intptr_t)
{
    return LoadEditorTree(table, tree, false);
}

int TVNTMySql::LoadViewTree(const std::string &view, TVNTTreeView *tree, std::intptr_t, TVNTBreakEvent,
                            std::intptr_t)
{
    return LoadEditorTree(view, tree, true);
}

// Fills a tree whose top node and folders already exist; an empty tree is left alone. A failure to
// read the table or its columns is returned as an error, while failing indexes or constraints only
// leave their folders short. The order matters: the table gives the engine for the columns, and
// the column nodes are looked up by the indexes.
int TVNTMySql::LoadEditorTree(const std::string &name, TVNTTreeView *tree, bool isView)
{
    WriteGuard g(Lock());
    Info().clear();
    if (!tree || tree->TopCount() == 0)
        return kMyOk;
    TVNTTreeNode *root = tree->Top(0);
    TCustomNodeInfo *rootInfo = GetNodeInfo(root);
    // The folders are known by their order alone: indexes, columns, constraints. Where one is
    // missing, it and those after it are null, and the steps below test for that.
    TVNTTreeNode *indexes = root->ChildCount() > 0 ? root->Child(0) : nullptr;
    TVNTTreeNode *columns = indexes ? NextSibling(indexes) : nullptr;
    TVNTTreeNode *constraints = columns ? NextSibling(columns) : nullptr;
    if (!rootInfo)
        return kMyOk;
    const char *kind = isView ? kind::View : kind::Tabelle;
    // Without a name there is nothing to read, so the root gets a cleared record and the folders
    // are not filled.
    if (name.empty()) {
        Ref<IVNTDetailData> r = NewRecord(kind);
        if (!isView) {
            rootInfo->SetSTATUS("N");
            rootInfo->Expanded = true;
        }
        rootInfo->Data = r;
        if (r)
            r->Clear();
        return kMyOk;
    }
    TData rows;
    int rc;
    if (isView) {
        rc = mycat::ShowViews(*this, "", name, rows, Info());
    } else {
        // Refreshed before the table's row is read, so that the figures copied into the record
        // come from after the refresh.
        InternalRefreshTableStatistics(name);
        rc = mycat::ShowTables(*this, "", name, rows, Info());
        keepNamed(rows, "Name", name);
    }
    if (rc != 0)
        return rc;
    rootInfo->SetCaption(name);
    rootInfo->ObjType = "T";
    rootInfo->Expanded = true;
    rootInfo->Position = 1;
    std::string hasData = hasDataOf(ServerVersion());
    std::string engine;
    try {
        // A failure in this block costs only the root's record. The columns are still loaded, with
        // an empty engine if it was not reached.
        Ref<IVNTDetailData> r = NewRecord(kind);
        if (rows.size() > 1) {
            if (isView) {
                FillViewRecord(r.get(), rows, name);
            } else {
                FillTableRecord(r.get(), rows);
                fromColumn(r.get(), rows, 1, "Table_Type", "TableType");
                engine = r->GetValueByName("Engine");
            }
        }
        loaded(r.get());
        rootInfo->Data = r;
    } catch (const std::exception &) {
    }

    // Columns.
    TData cols;
    // Has to come before the indexes, whose columns are tied to the nodes added here.
    rc = mycat::ShowFields(*this, name, "", true, cols, Info());
    if (rc != 0)
        return rc;
    for (size_t r = 1; r < cols.size(); ++r) {
        try {
            Ref<IVNTDetailData> c = NewRecord(kind::Feld);
            // Only a column of a table gets a TableName; for a view the entry is left alone.
            if (!isView)
                c->SetValueByName("TableName", name);
            FillFieldRecord(c.get(), cols, r, static_cast<int>(r), engine, !isView);
            c->SetValueByName("HasData", hasData);
            loaded(c.get());
            if (columns)
                AddDetailNode(tree, columns, cols[r][0], "E", static_cast<int>(r), static_cast<int>(r), c);
        } catch (const std::exception &) {
        }
    }

    // Indexes.
    TData idx;
    // Each row is one column of a key, so rows are gathered by key name. A PRIMARY key over a and
    // b gives two rows: the first makes the node and adds a, the second finds the node and adds b.
    if (!isView && mycat::ShowIndex(*this, name, "", true, idx, Info()) == 0 && indexes) {
        int number = 0;
        for (size_t r = 1; r < idx.size(); ++r) {
            try {
                const std::string keyName = idx[r].size() > 2 ? idx[r][2] : "";
                TVNTTreeNode *node = findChild(indexes, "IndexName", keyName);
                if (!node) {
                    Ref<IVNTDetailData> rec = NewRecord(kind::Index);
                    rec->SetValueByName("IndexName", keyName);
                    rec->SetValueByName("Unique", idx[r].size() > 1 && idx[r][1] == "0" ? "1" : "0");
                    rec->SetValueByName("IndexKind", myrules::Upper(Cell(idx, r, "Index_type")));
                    // The first number counts index nodes and the second is the row where the key
                    // began. With a two-column key first, the next key gets 2 and row 3.
                    node = AddDetailNode(tree, indexes, keyName, "X", ++number, static_cast<int>(r), rec);
                }
                IVNTDetailData *index = GetNodeInfo(node)->Data.get();
                Ref<IVNTDetailData> col = NewRecord(kind::IndexCol);
                FillIndexColRecord(col.get(), idx, r);
                // Ties the index column to the record of the table column it names. Without a
                // matching column node it is added untied.
                if (TVNTTreeNode *cn = findChild(columns, "ColName", col->GetValueByName("ColName")))
                    col->SetDependingOn(GetNodeInfo(cn)->Data.get());
                index->AddChild(col->GetValueByName("ColName"), col.get());
                // Repeated after each column, because the next row may add another child to the
                // same index.
                loaded(index);
            } catch (const std::exception &) {
            }
        }
    }

    // Constraints.
    if (isView || ServerVersion() < mycat::kVersionConstraints || !constraints)
        return kMyOk;
    TData cons;
    // The current database as a literal, for the statements below.
    const std::string schemaLiteral = QuoteLiteral(CurrentDatabase());
    // A failed query still ends with kMyOk: the tree is usable without its constraints.
    if (SendCmdResult("select * from INFORMATION_SCHEMA.TABLE_CONSTRAINTS where TABLE_NAME=" + QuoteLiteral(name) +
                          " and CONSTRAINT_SCHEMA=" + QuoteLiteral(CurrentDatabase()) +
                          " and CONSTRAINT_TYPE in ('CHECK','FOREIGN KEY')",
                      cons, Info(), true) != 0)
        return kMyOk;
    // A foreign key's rules by its own name (lower case -> update rule, delete rule).
    std::map<std::string, std::pair<std::string, std::string>> rules;
    {
        // The rules of all the table's foreign keys are fetched at once instead of one query per
        // key. If this fails the map stays empty and the cascade entries below become "0".
        TData rows;
        if (SendCmdResult("select CONSTRAINT_NAME,UPDATE_RULE,DELETE_RULE from "
                          "INFORMATION_SCHEMA.REFERENTIAL_CONSTRAINTS where CONSTRAINT_SCHEMA=" +
                              schemaLiteral + " and TABLE_NAME=" + QuoteLiteral(name),
                          rows, Info(), true) == 0)
            for (size_t r = 1; r < rows.size(); ++r)
                if (rows[r].size() > 2)
                    rules[Lower(rows[r][0])] = {rows[r][1], rows[r][2]};
    }
    TStringList tables, fields;
    mycat::ListTables(*this, "", tables, false, Info());
    mycat::ListFields(*this, name, "", fields, Info());
    // The comma goes before each item but the first: a, b, c gives "a,b,c", and an empty list
    // gives an empty text.
    auto join = [](const TStringList &l) {
        std::string s;
        for (int i = 0; i < l.Count(); ++i)
            s += (i ? "," : "") + l[i];
        return s;
    };
    int number = 0;
    for (size_t r = 1; r < cons.size(); ++r) {
        try {
            Ref<IVNTDetailData> c = NewRecord(kind::Constraint);
            const std::string cname = Cell(cons, r, "CONSTRAINT_NAME");
            c->SetValueByName("CONSTRAINT_NAME", cname);
            c->SetValueByName("TABLE_NAME", Cell(cons, r, "TABLE_NAME"));
            c->SetValueByName("CONSTRAINT_TYPE", Cell(cons, r, "CONSTRAINT_TYPE"));
            // A negative index means that the record has no such entry, so no list of choices is
            // set for it.
            const int refTable = c->IndexByName("REFERENCED_TABLE");
            const int fieldsIdx = c->IndexByName("FIELDS");
            if (refTable >= 0)
                c->SetWertevorrat(refTable, join(tables));
            if (fieldsIdx >= 0)
                c->SetWertevorrat(fieldsIdx, join(fields));
            const bool foreignKey = Cell(cons, r, "CONSTRAINT_TYPE") == "FOREIGN KEY";
            TData keys;
            // Only a foreign key's own rows: a UNIQUE index of its name has rows here too.
            if (foreignKey &&
                SendCmdResult(
                    "select * from INFORMATION_SCHEMA.KEY_COLUMN_USAGE where CONSTRAINT_NAME=" + QuoteLiteral(cname) +
                        " and CONSTRAINT_SCHEMA=" + schemaLiteral + " and TABLE_NAME=" + QuoteLiteral(name) +
                        " and REFERENCED_TABLE_NAME is not null"
                        " order by REFERENCED_TABLE_SCHEMA,REFERENCED_TABLE_NAME,ORDINAL_POSITION",
                    keys, Info(), true) == 0 &&
                keys.size() > 1) {
                // The first row is enough: the rows belong to one foreign key, and a foreign key
                // refers to a single table.
                const std::string referenced = Cell(keys, 1, "REFERENCED_TABLE_NAME");
                c->SetValueByName("REFERENCED_TABLE", referenced);
                TStringList refFields;
                mycat::ListFields(*this, referenced, "", refFields, Info());
                const int refFieldsIdx = c->IndexByName("REFERENCED_FIELDS");
                if (refFieldsIdx >= 0)
                    c->SetWertevorrat(refFieldsIdx, join(refFields));
                std::string f, rf;
                // Both lists grow from the same rows, ordered by position in the key, so they stay
                // paired: a key (a, b) on (x, y) gives "a,b" and "x,y".
                for (size_t k = 1; k < keys.size(); ++k) {
                    f += (k > 1 ? "," : "") + Cell(keys, k, "COLUMN_NAME");
                    rf += (k > 1 ? "," : "") + Cell(keys, k, "REFERENCED_COLUMN_NAME");
                }
                c->SetValueByName("FIELDS", f);
                c->SetValueByName("REFERENCED_FIELDS", rf);
            }
            if (Cell(cons, r, "CONSTRAINT_TYPE") == "CHECK") {
                TData check;
                // If the server does not answer this query or has no row for it, the constraint
                // still gets its node, only without a CONDITION.
                if (SendCmdResult("select CHECK_CLAUSE from information_schema.CHECK_CONSTRAINTS where "
                                  "CONSTRAINT_SCHEMA=" +
                                      schemaLiteral + " and TABLE_NAME=" + QuoteLiteral(name) +
                                      " and CONSTRAINT_NAME=" + QuoteLiteral(cname),
                                  check, Info(), true) == 0 &&
                    check.size() > 1)
                    c->SetValueByName("CONDITION", check[1][0]);
            }
            // A CHECK gets no rule even if a foreign key has the same name. The name is lowered
            // because the map's keys were stored that way.
            const auto rule = foreignKey ? rules.find(Lower(cname)) : rules.end();
            const bool ruled = rule != rules.end();
            // Only CASCADE counts: SET NULL, RESTRICT and NO ACTION all give "0", as does a
            // foreign key without a known rule.
            c->SetValueByName("UPD_CASCADE", ruled && rule->second.first == "CASCADE" ? "1" : "0");
            c->SetValueByName("DEL_CASCADE", ruled && rule->second.second == "CASCADE" ? "1" : "0");
            loaded(c.get());
            // The node's number goes up only when a constraint gets this far, so one that failed
            // earlier leaves no gap, while r still names its row in the result.
            AddDetailNode(tree, constraints, cname, "O", ++number, static_cast<int>(r), c);
        } catch (const std::exception &) {
        }
    }
    return kMyOk;
}

} // namespace vnt
