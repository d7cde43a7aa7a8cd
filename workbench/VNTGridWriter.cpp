#include "workbench/VNTGridWriter.h"

#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTNameRules.h"
#include "core/interfaces/IVNTResultOrigin.h"
#include "core/interfaces/IVNTRowEdit.h"
#include "workbench/VNTRowData.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace vnt {

namespace {

std::string Folded(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

bool SameName(const std::string &a, const std::string &b) { return Folded(a) == Folded(b); }

// The stored table whose columns the result shows, each once under its stored name.
std::string SourceTable(IVNTConnection &conn, const std::string &stmt, const std::vector<std::string> &columns,
                        const std::string &database, TGridReadOnly &why)
{
    if (columns.empty())
        return {};
    std::set<std::string> seen;
    auto ownColumn = [&](const std::string &name, const std::set<std::string> &stored) {
        const std::string lower = Folded(name);
        return stored.count(lower) != 0 && seen.insert(lower).second;
    };
    if (Ref<IVNTResultOrigin> origin = Ref<IVNTConnection>(&conn).query<IVNTResultOrigin>()) {
        // The engine tells where every column comes from: all of one table of the
        // session's database.
        std::vector<TVNTColumnOrigin> cols;
        if (origin->ResultOrigin(stmt, cols) != 0 || cols.size() != columns.size())
            return {};
        if (std::any_of(cols.begin(), cols.end(), [](const TVNTColumnOrigin &c) { return c.Derived; })) {
            why = TGridReadOnly::Derived;
            return {};
        }
        const TVNTColumnOrigin &first = cols.front();
        if (first.Table.empty() || !SameDatabaseName(&conn, first.Database, database) || conn.IsSystable(first.Table))
            return {};
        for (std::size_t c = 0; c < cols.size(); ++c) {
            const TVNTColumnOrigin &o = cols[c];
            if (o.Table != first.Table || o.Database != first.Database || o.Column.empty() ||
                !ownColumn(columns[c], {Folded(o.Column)}))
                return {};
        }
        return first.Table;
    }
    // Otherwise from the statement: one user table read alone, with a plain
    // select list, and every result column a column of it in the catalogue.
    std::string table;
    if (ExtractTableNames(stmt, table) != 1 || !SingleTableText(stmt))
        return {};
    // The name as the server reads it; an owner's qualified name stays as it stands.
    if (std::string name; Ref<IVNTDialect> dialect = Ref<IVNTConnection>(&conn).query<IVNTDialect>())
        table = dialect->UnquoteIdent(table, name) ? name : table;
    else
        table = UnquoteSqlName(table);
    Ref<IVNTConnectionMeta> meta = conn.GetMeta();
    TStringList fields;
    if (conn.IsSystable(table) || !meta || meta->ListDBFields("", table, fields) != 0)
        return {};
    std::set<std::string> stored;
    for (int f = 0; f < fields.Count(); ++f)
        stored.insert(Folded(fields[f]));
    for (const std::string &c : columns)
        if (!ownColumn(c, stored))
            return {};
    return table;
}

// One level of transaction for the row: a savepoint inside a transaction the
// session holds (also one the user began with a statement), which stays open.
class TRowTransaction {
public:
    explicit TRowTransaction(IVNTConnection &conn, IVNTRowEdit *rowEdit) : m_conn(conn)
    {
        m_savepoint = !conn.GetTxIsActive() && rowEdit && rowEdit->SessionInTransaction();
        int level = 0;
        m_open = (m_savepoint ? conn.ExecDirect("SAVEPOINT vnt_grid_row") : conn.TxStart(level)) == 0;
        if (!m_open && !m_savepoint)
            conn.TxRollback(); // the level counts as open whatever the engine answered
    }
    ~TRowTransaction()
    {
        if (m_open)
            Rollback();
    }
    TRowTransaction(const TRowTransaction &) = delete;
    TRowTransaction &operator=(const TRowTransaction &) = delete;
    bool Open() const { return m_open; }
    bool Commit()
    {
        m_open = false;
        if (m_savepoint)
            return m_conn.ExecDirect("RELEASE SAVEPOINT vnt_grid_row") == 0;
        return m_conn.TxCommit() == 0;
    }
    void Rollback()
    {
        m_open = false;
        if (m_savepoint)
            m_conn.ExecDirect("ROLLBACK TO SAVEPOINT vnt_grid_row");
        else
            m_conn.TxRollback();
    }

private:
    IVNTConnection &m_conn;
    bool m_savepoint = false;
    bool m_open = false;
};

// Every column as the grid read it, byte for byte (large values included).
bool SameAsRead(const TGridEditContext &ctx, const TReadValues &now, const TRowData &read)
{
    const std::size_t n = std::min<std::size_t>(ctx.Columns.size(), static_cast<std::size_t>(read.GetFieldCount()));
    for (std::size_t i = 0; i < n; ++i) {
        const TFieldData &f = read.GetField(static_cast<int>(i));
        const bool isNull = now.Nulls[i] != 0;
        if (isNull != f.IsNull() || (!isNull && now.Values[i] != f.Value()))
            return false;
    }
    return true;
}

// A grid row holding the values read, changed bits cleared.
std::shared_ptr<TRowData> RowOf(const TRowData &like, const TReadValues &values)
{
    auto row = std::make_shared<TRowData>(like.Number(), like.GetFieldCount());
    row->Assign(like);
    for (int i = 0; i < row->GetFieldCount() && i < static_cast<int>(values.Values.size()); ++i) {
        TFieldData &f = row->GetField(i);
        f.SetFieldValue(values.Values[static_cast<std::size_t>(i)]);
        f.SetState(values.Nulls[static_cast<std::size_t>(i)] ? fsNull : 0);
    }
    row->ClearModified();
    return row;
}

std::shared_ptr<TRowData> CopyOf(const TRowData &row)
{
    auto copy = std::make_shared<TRowData>(row.Number(), row.GetFieldCount());
    copy->Assign(row);
    copy->ClearModified();
    return copy;
}

// The row's large objects that were typed, each by the engine's own write.
TGridWrite WriteLargeValues(IVNTConnection &conn, const TGridEditContext &ctx, const TRowData &typed,
                            const std::string &where)
{
    for (int c = 0; c < typed.GetFieldCount() && c < static_cast<int>(ctx.Columns.size()); ++c) {
        const TGridColumn &col = ctx.Columns[static_cast<std::size_t>(c)];
        const TFieldData &f = typed.GetField(c);
        if (!f.IsModified() || !col.Large() || col.Generated)
            continue;
        if (where.empty())
            return TGridWrite::NoCondition;
        const int rc = col.Blob ? conn.WriteBlob(ctx.Table, col.Name, where, f.Value(), f.IsNull(), col.Type)
                                : conn.WriteSmartBlob(ctx.Table, col.Name, where, f.Value(), f.IsNull(), col.Type);
        if (rc != 0)
            return TGridWrite::Failed;
        // MySQL counts changed rows: the row is locked and proved, an equal value is found.
        const int touched = conn.GetRowsAffected();
        if (!(touched == 1 || (ctx.MySql && touched == 0)))
            return TGridWrite::NotOne;
    }
    return TGridWrite::Done;
}

// The row as the grid read it, locked for the transaction (MySQL) and compared
// with the server's; `where` becomes the condition the write reaches it by.
TGridWrite ProveRow(IVNTConnection &conn, const TGridEditContext &ctx, const TRowData &read, std::string &where,
                    TGridRowOutcome &out)
{
    const std::string cond = ctx.Keyed() ? KeyCondition(ctx, read) : RowCondition(ctx, read);
    if (cond.empty())
        return TGridWrite::NoCondition;
    std::vector<TReadValues> rows;
    const int found = ReadRows(conn, ctx, cond, ctx.MySql, 3, rows);
    if (found < 0)
        return TGridWrite::Failed;
    if (found == 0)
        return TGridWrite::NotOne;
    const auto exact = std::count_if(rows.begin(), rows.end(), [&](const TReadValues &r) { return SameAsRead(ctx, r, read); });
    if (found > 1)
        return exact > 0 ? TGridWrite::NotUnique : TGridWrite::NotOne;
    if (exact == 0) {
        out.Stored = RowOf(read, rows.front());
        return TGridWrite::NotOne;
    }
    // Informix reads without a lock: the write finds the row by every value as read,
    // so a change in between is not overwritten.
    where = ctx.MySql ? cond : RowCondition(ctx, read);
    return where.empty() ? TGridWrite::NoCondition : TGridWrite::Done;
}

// The conditions that find the written row again after the write (triggers,
// ON UPDATE and defaults may change it): by its key; without one, by the typed or
// the untyped values, each only where no other row than `self` (the row before
// the write) meets it now, since one that does may be all the read back finds.
std::vector<std::string> ReadBackConditions(IVNTConnection &conn, const TGridEditContext &ctx, const TRowData &typed,
                                            const std::string &self)
{
    if (ctx.Keyed())
        return {ReadBackCondition(ctx, typed)};
    std::vector<std::string> usable;
    std::vector<TReadValues> rows;
    for (const std::string &cond : {ReadBackCondition(ctx, typed), UntypedCondition(ctx, typed)}) {
        if (cond.empty())
            continue;
        const int all = ReadRows(conn, ctx, cond, false, 3, rows);
        const int own = all > 0 ? ReadRows(conn, ctx, " (" + cond + ") AND (" + self + ")", false, 2, rows) : 0;
        if (all >= 0 && own >= 0 && all - own == 0)
            usable.push_back(cond);
    }
    return usable;
}

// Reads back what the server made of the row in the write's transaction.
void ReadBack(IVNTConnection &conn, const TGridEditContext &ctx, const TRowData &typed,
              const std::vector<std::string> &conditions, TGridRowOutcome &out)
{
    std::vector<TReadValues> rows;
    for (const std::string &cond : conditions)
        if (!cond.empty() && ReadRows(conn, ctx, cond, false, 2, rows) == 1) {
            out.Stored = RowOf(typed, rows.front());
            return;
        }
    out.Stored = CopyOf(typed);
    out.Reread = true;
}

TGridWrite UpdateRow(IVNTConnection &conn, const TGridEditContext &ctx, const TRowData &read, const TRowData &typed,
                     TGridRowOutcome &out)
{
    TGridWrite result = TGridWrite::Done;
    const std::string set = BuildSetList(ctx, typed, result);
    bool large = false;
    for (int c = 0; c < typed.GetFieldCount() && c < static_cast<int>(ctx.Columns.size()); ++c) {
        const TGridColumn &col = ctx.Columns[static_cast<std::size_t>(c)];
        large = large || (col.Large() && !col.Generated && typed.GetField(c).IsModified());
    }
    if (set.empty() && !(large && result == TGridWrite::NothingToDo))
        return result;
    Ref<IVNTRowEdit> rowEdit = ctx.RowEdit;
    TRowTransaction tx(conn, rowEdit.get());
    if (!tx.Open())
        return TGridWrite::Failed;
    std::string where;
    if (const TGridWrite proved = ProveRow(conn, ctx, read, where, out); proved != TGridWrite::Done)
        return proved;
    const std::vector<std::string> readBack = ReadBackConditions(conn, ctx, typed, where);
    if (const TGridWrite w = WriteLargeValues(conn, ctx, typed, where); w != TGridWrite::Done)
        return w;
    if (!set.empty()) {
        // The table quoted by BuildEditContext, the SET list and the condition by their builders.
        const int rc = conn.ExecDirect("UPDATE " + ctx.QuotedTable + set + " WHERE" + where);
        const int touched = rc == 0 ? conn.GetRowsAffected() : -1;
        if (rc != 0)
            return TGridWrite::Failed;
        if (!(touched == 1 || (ctx.MySql && touched == 0)))
            return TGridWrite::NotOne;
    }
    ReadBack(conn, ctx, typed, readBack, out);
    if (!tx.Commit()) {
        out.Stored.reset();
        out.Reread = false;
        return TGridWrite::Failed;
    }
    return TGridWrite::Done;
}

TGridWrite DeleteRow(IVNTConnection &conn, const TGridEditContext &ctx, const TRowData &read, TGridRowOutcome &out)
{
    TRowTransaction tx(conn, ctx.RowEdit.get());
    if (!tx.Open())
        return TGridWrite::Failed;
    std::string where;
    if (const TGridWrite proved = ProveRow(conn, ctx, read, where, out); proved != TGridWrite::Done)
        return proved;
    // The table quoted by BuildEditContext, the condition by ProveRow.
    const int rc = conn.ExecDirect("DELETE FROM " + ctx.QuotedTable + " WHERE" + where);
    if (rc != 0)
        return TGridWrite::Failed;
    if (conn.GetRowsAffected() != 1)
        return TGridWrite::NotOne;
    return tx.Commit() ? TGridWrite::Done : TGridWrite::Failed;
}

TGridWrite InsertRow(IVNTConnection &conn, const TGridEditContext &ctx, const TRowData &typed, TGridRowOutcome &out)
{
    TGridWrite result = TGridWrite::Done;
    std::string cond;
    const std::string insert = BuildInsert(ctx, typed, cond, result);
    if (insert.empty())
        return result;
    TRowTransaction tx(conn, ctx.RowEdit.get());
    if (!tx.Open())
        return TGridWrite::Failed;
    // A row that holds the typed key before the INSERT is another one: a trigger
    // gave the new row a key of its own, and the typed one finds that other row.
    bool keyTaken = false;
    if (ctx.Keyed()) {
        std::vector<TReadValues> rows;
        const std::string typedKey = KeyCondition(ctx, typed);
        const int before = typedKey.empty() ? 0 : ReadRows(conn, ctx, typedKey, false, 2, rows);
        if (before < 0)
            return TGridWrite::Failed;
        keyTaken = before > 0;
    }
    if (conn.ExecDirect(insert) != 0)
        return TGridWrite::Failed;
    if (conn.GetRowsAffected() != 1)
        return TGridWrite::NotOne;
    // The new row by its key: typed, or numbered by the server on this INSERT.
    const std::int64_t serial = conn.LastSerial();
    TRowData probe(typed.Number(), typed.GetFieldCount());
    probe.Assign(typed);
    bool findable = true;
    int serialColumn = -1;
    for (int i = 0; i < probe.GetFieldCount() && i < static_cast<int>(ctx.Columns.size()); ++i) {
        const TGridColumn &col = ctx.Columns[static_cast<std::size_t>(i)];
        TFieldData &f = probe.GetField(i);
        const bool typedValue = f.IsModified() && !f.IsNull();
        if (!ctx.Serial.empty() && serial > 0 && SameName(col.Name, ctx.Serial) && (!typedValue || f.Value() == "0")) {
            f.SetFieldValue(std::to_string(serial));
            f.SetState(fsModified);
            serialColumn = i;
        } else if (col.Key && !typedValue) {
            findable = false;
        }
    }
    // A key taken finds another row: the new one is not found again, and neither its
    // large objects nor a later edit may go there.
    const bool lost = keyTaken && serialColumn < 0;
    std::string found;
    if (findable && ctx.Keyed() && !lost) {
        found = KeyCondition(ctx, probe);
    } else if (serialColumn >= 0) {
        // No key, but the number the server gave this row.
        const TGridColumn &col = ctx.Columns[static_cast<std::size_t>(serialColumn)];
        std::string literal;
        if (ColumnLiteral(ctx, col, probe.GetField(serialColumn).Value(), literal))
            found = " " + ContextIdent(ctx, col.Name) + "=" + literal;
    }
    // Large objects go to the row just made, found as exactly as the read back finds it.
    if (const TGridWrite w =
            WriteLargeValues(conn, ctx, typed, !found.empty() ? found.substr(1) : lost ? std::string() : cond);
        w != TGridWrite::Done)
        return w;
    std::vector<TReadValues> rows;
    if (!found.empty() && ReadRows(conn, ctx, found, false, 2, rows) == 1) {
        out.Stored = RowOf(typed, rows.front());
    } else {
        // Guessing by the typed values may show another row.
        out.Stored = CopyOf(typed);
        out.Reread = true;
    }
    out.Stored->SetNew(false);
    if (!tx.Commit()) {
        out.Stored.reset();
        out.Reread = false;
        return TGridWrite::Failed;
    }
    return TGridWrite::Done;
}

} // namespace

TGridSource DescribeGridSource(IVNTConnection &session, const std::string &statement,
                               const std::vector<std::string> &columns)
{
    TGridSource source;
    if (Ref<IVNTConnectionMeta> meta = session.GetMeta())
        meta->GetCurDatabase(source.Database);
    // History rows of a system-versioned table: a write would reach the current row.
    std::string flat = Folded(statement);
    for (char &c : flat)
        if (std::isspace(static_cast<unsigned char>(c)))
            c = ' ';
    flat.erase(std::unique(flat.begin(), flat.end(), [](char a, char b) { return a == ' ' && b == ' '; }), flat.end());
    if (flat.find("for system_time") != std::string::npos) {
        source.Why = TGridReadOnly::History;
        return source;
    }
    source.Table = SourceTable(session, statement, columns, source.Database, source.Why);
    return source;
}

bool ReadGridKeys(IVNTConnection &conn, TGridSource &source)
{
    source.Key.clear();
    source.Serial.clear();
    source.Generated.clear();
    source.KeysRead = false;
    Ref<IVNTRowEdit> rowEdit = Ref<IVNTConnection>(&conn).query<IVNTRowEdit>();
    if (source.Table.empty() || !rowEdit)
        return false;
    // A row is found by its key where the table has one.
    const bool read = rowEdit->RowKeyColumns(source.Database, source.Table, source.Key) == 0 &&
                      rowEdit->SerialColumn(source.Database, source.Table, source.Serial) == 0 &&
                      rowEdit->GeneratedColumns(source.Database, source.Table, source.Generated) == 0;
    if (!read) {
        source.Key.clear();
        source.Serial.clear();
        source.Generated.clear();
    }
    source.KeysRead = read;
    return read;
}

bool BuildEditContext(IVNTConnection &types, const TGridSource &source, const std::vector<TGridResultColumn> &columns,
                      bool mySql, TGridEditContext &ctx)
{
    ctx = TGridEditContext();
    if (source.Table.empty())
        return false;
    ctx.MySql = mySql;
    ctx.Database = source.Database;
    ctx.Table = source.Table;
    ctx.Serial = source.Serial;
    ctx.Dialect = Ref<IVNTConnection>(&types).query<IVNTDialect>();
    if (ctx.Dialect) {
        // An Informix table named with its owner ('joe'.stock) goes as it stands,
        // not quoted twice; MySQL's name is one name, dots and all.
        ctx.QuotedTable = mySql ? ctx.Dialect->QuoteIdent(ctx.Table) : ctx.Dialect->ObjectIdent(ctx.Table);
    } else {
        ctx.QuotedTable = QuoteSqlName(ctx.Table, mySql);
        // An Informix table named with its owner ('joe'.stock) goes as it stands when
        // its own name is a plain one.
        if (const auto dot = ctx.Table.rfind('.'); !mySql && ctx.QuotedTable.empty() && dot != std::string::npos &&
                                                    dot > 0 && !QuoteSqlName(ctx.Table.substr(dot + 1), false).empty())
            ctx.QuotedTable = ctx.Table;
    }
    if (ctx.QuotedTable.empty())
        return false;
    // Named with its database where the engine's SQL can say so.
    if (mySql && !ctx.Database.empty())
        ctx.QuotedTable = ContextIdent(ctx, ctx.Database) + "." + ctx.QuotedTable;
    auto named = [](const std::vector<std::string> &names, const std::string &name) {
        return std::any_of(names.begin(), names.end(), [&](const std::string &n) { return SameName(n, name); });
    };
    for (const TGridResultColumn &h : columns) {
        TGridColumn col;
        col.Name = h.Name;
        col.Type = h.Type;
        col.Blob = types.IsBlobType(h.Type);
        col.ExtBlob = types.IsExtBlobType(h.Type);
        col.Simple = types.IsSimpleType(h.Type);
        col.Quoted = types.NeedQuotedString(h.Type);
        col.Temporal = types.IsDateType(h.Type) || types.IsDateTimeType(h.Type) || types.IsTimeType(h.Type);
        col.Generated = named(source.Generated, h.Name);
        col.Key = named(source.Key, h.Name);
        ctx.Columns.push_back(col);
    }
    // The key counts when the grid shows every key column as a comparable value; a
    // MySQL date and time is one, shown by the server with all its fractional digits.
    const bool keyShown =
        !source.Key.empty() && std::all_of(source.Key.begin(), source.Key.end(), [&](const std::string &k) {
            return std::any_of(ctx.Columns.begin(), ctx.Columns.end(), [&](const TGridColumn &c) {
                return SameName(c.Name, k) && (c.Simple || (mySql && c.Temporal)) && !c.Large();
            });
        });
    if (!keyShown)
        for (TGridColumn &c : ctx.Columns)
            c.Key = false;
    return true;
}

TGridRowOutcome WriteGridRow(IVNTConnection &session, TGridEditContext ctx, const TGridRowWrite &write)
{
    TGridRowOutcome out;
    if (!write.Read || (write.Op != TGridRowOp::Delete && !write.Typed)) {
        out.Result = TGridWrite::NothingToDo;
        return out;
    }
    ctx.RowEdit = Ref<IVNTConnection>(&session).query<IVNTRowEdit>();
    // The row's statements (proof, write, read back) in one session: none of them
    // runs in a session made anew after a loss, where the proof's lock is gone.
    std::unique_ptr<TVNTSessionSpan> span;
    session.BeginSessionSpan(span);
    // Written where the rows were read, whatever the session moved to since.
    TDatabaseScope scope(session, ctx.Database);
    if (!scope.Ok()) {
        out.Result = TGridWrite::NoDatabase;
        return out;
    }
    switch (write.Op) {
    case TGridRowOp::Update: out.Result = UpdateRow(session, ctx, *write.Read, *write.Typed, out); break;
    case TGridRowOp::Insert: out.Result = InsertRow(session, ctx, *write.Typed, out); break;
    case TGridRowOp::Delete: out.Result = DeleteRow(session, ctx, *write.Read, out); break;
    }
    if (out.Result != TGridWrite::Done && out.Result != TGridWrite::NotOne) {
        out.Stored.reset();
        out.Reread = false;
    }
    return out;
}

} // namespace vnt
