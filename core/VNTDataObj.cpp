/*
 * Holds the rows of one database table in memory and writes changes back through a connection.
 * Once a connection and a table name are both set, a detail data object describes the table; a
 * read fills each column's texts and null flags, and moving the row copies that row into the
 * detail data. Inserts and updates are built from the detail data, not from the cached columns,
 * and end by reading the record again. Methods call each other while holding m_lock, some taking
 * the write guard under a read guard, so the lock must let the holding thread enter again in
 * either mode.
 */
#include "core/VNTDataObj.h"

#include "core/VNTConnection.h"
#include "core/VNTTools.h"

#include "core/interfaces/IVNTConnection.h"
#include "core/interfaces/IVNTConnectionMeta.h"
#include "core/interfaces/IVNTDBDetailFactory.h"
#include "core/interfaces/IVNTDBObject.h"
#include "core/interfaces/IVNTDetailData.h"

#include <charconv>
#include <cstdio>

namespace vnt {

namespace {

// Skips leading blanks and reads digits up to the first other character: "  42abc" gives 42. Empty
// text, text without a leading number and a number too large for 64 bits all leave the 0.
std::int64_t toInt64(const std::string &s)
{
    std::int64_t v = 0;
    const char *b = s.data();
    while (b < s.data() + s.size() && *b == ' ')
        ++b;
    std::from_chars(b, s.data() + s.size(), v);
    return v;
}

std::string fromDouble(double v) { return CFloatToStr(v, 15); }

} // namespace

void *TVNTDataObj::GetInterface(const Guid &iid)
{
    if (auto p = vntAnswer<IVNTDataObj>(this, iid))
        return p;
    if (iid == IVNTDataObj::ClassID)
        return static_cast<IVNTDataObj *>(this);
    return TVNTObject::GetInterface(iid);
}

bool TVNTDataObj::hasTarget() const { return m_conn && !m_table.empty(); }

// Asks the connection anew on each call and gives an empty reference without one, so callers test
// the result before using it.
Ref<IVNTDBObject> TVNTDataObj::dbObject()
{
    Ref<IVNTDBObject> obj;
    if (m_conn)
        m_conn->GetDBObj(m_table, obj);
    return obj;
}

// Serves as the db object's callback while values are converted and statements are built. The
// index counts from 0 in m_fields; one outside it gives 0.
int TVNTDataObj::nativeTypeOf(int column)
{
    if (column < 0 || column >= static_cast<int>(m_fields.size()))
        return 0;
    return m_fields[static_cast<std::size_t>(column)]->nativeType;
}

// Creates the detail data if connection and table are both known, then rebuilds the columns from
// it. The new columns carry no values, so a call on a loaded object with described columns drops
// its rows.
void TVNTDataObj::checkDescription()
{
    WriteGuard g(m_lock);
    if (!m_desc && m_conn && !m_table.empty()) {
        if (auto meta = m_conn->GetMeta())
            if (auto factory = meta->GetDetailFactory())
                m_desc = factory->CreateDetailData(m_table);
    }
    if (!m_desc)
        return;
    // A detail data object without entries is filled by the db object instead, and the columns are
    // left for readWith() to set up from the result.
    if (m_desc->GetCount() == 0) {
        if (auto obj = dbObject())
            obj->FillDescription(m_desc.get());
        return;
    }
    TStringList names;
    TIntVector types;
    if (m_conn)
        if (auto meta = m_conn->GetMeta())
            meta->ListDBFieldTypes(std::string(), m_table, names, types);
    m_fields.clear();
    for (int i = 0; i < m_desc->GetCount(); ++i) {
        auto f = std::make_unique<Field>();
        f->name = m_desc->GetItems(i);
        f->type = m_desc->GetTyp(i);
        // Native types come from the database's own column list and are matched by name, as its
        // order need not be that of the description. A column missing there keeps the field's
        // initial type.
        const int at = names.IndexOf(f->name);
        if (at >= 0 && at < static_cast<int>(types.size()))
            f->nativeType = types[static_cast<std::size_t>(at)];
        m_fields.push_back(std::move(f));
    }
}

// Drops rows and columns and blanks the values in the detail data, but keeps the description
// itself. Both bof and eof become true, which is how an empty result looks to a caller.
void TVNTDataObj::emptyFields()
{
    WriteGuard g(m_lock);
    m_fields.clear();
    m_row = -1;
    m_bof = m_eof = true;
    if (m_desc) {
        for (int i = 0; i < m_desc->GetCount(); ++i)
            m_desc->SetValueByName(m_desc->GetItems(i), std::string());
        // Comes after the blanking so that it does not count as an edit.
        m_desc->NotModified();
    }
}

int TVNTDataObj::GetRowCount()
{
    ReadGuard g(m_lock);
    // The first column can stand for all of them because readWith() appends one value to every
    // column for each row.
    return m_fields.empty() ? 0 : static_cast<int>(m_fields.front()->values.size());
}

// Brings the detail data in line with m_row. It also clears the chosen field, so after each move a
// caller has to pick a field again before reading or setting a value.
void TVNTDataObj::loadRow()
{
    m_field = -1;
    if (!m_desc)
        return;
    for (auto &f : m_fields)
        if (m_row >= 0 && m_row < static_cast<int>(f->values.size()))
            m_desc->SetValueByName(f->name, f->values[static_cast<std::size_t>(m_row)]);
    if (auto obj = dbObject()) {
        // With a state column the first character of "zustand" becomes the state, and an empty
        // text leaves the state alone. Tables without that column get the db object's default.
        if (obj->HasStateColumn()) {
            const std::string st = m_desc->GetValueByName("zustand");
            if (!st.empty())
                m_desc->SetZustand(st[0]);
        } else {
            m_desc->SetZustand(obj->GetDefaultState());
        }
    }
    m_desc->NotModified();
}

// Runs the select, sets up one column per result column and caches every row as text. The caller
// must have emptied the object and made sure there is a connection.
int TVNTDataObj::readWith(const std::string &sql)
{
    int rc = m_conn->Select(sql);
    if (rc != 0)
        return rc;
    int cols = 0;
    rc = m_conn->FieldCount(cols);
    // A statement without result columns returns 0 here and leaves the object empty.
    if (rc != 0 || cols <= 0)
        return rc;
    WriteGuard g(m_lock);
    m_row = 0;
    auto obj = dbObject();
    if (obj)
        obj->SetNativeTypeCallback([this](int column) { return nativeTypeOf(column); });
    // Decided once before the loop: AddParam() adds entries, so a test inside it would describe
    // only the first column.
    const bool describe = !m_desc || m_desc->GetCount() == 0;
    m_fields.clear();
    for (int i = 0; i < cols; ++i) {
        std::string name;
        int type = 0;
        m_conn->FieldName(i, name);
        m_conn->FieldType(i, type);
        auto f = std::make_unique<Field>();
        f->name = name;
        f->nativeType = type;
        if (describe && m_desc) {
            TVNTDetailParam p;
            p.Items = name;
            p.ItemNames = name;
            p.Index = i;
            m_desc->AddParam(p);
        }
        if (m_desc) {
            const int at = m_desc->IndexByName(name);
            if (at >= 0)
                f->type = m_desc->GetTyp(at);
        }
        m_fields.push_back(std::move(f));
    }
    while ((rc = m_conn->FetchNext()) >= 0) {
        // The local rc does not hide the namespace here, since a name before :: is looked up only
        // among namespaces and types.
        if (rc == rc::NoMoreRows || m_conn->Eof()) {
            m_conn->Close();
            // With no rows First() returns at once, and the bof and eof set by emptyFields() both
            // stay true.
            First();
            return 0;
        }
        for (int i = 0; i < cols; ++i) {
            std::string raw;
            bool isNull = false;
            // FieldValue() counts columns from 1, while FieldName() and FieldType() above count
            // from 0.
            m_conn->FieldValue(i + 1, raw, isNull, nullptr);
            Field &f = *m_fields[static_cast<std::size_t>(i)];
            std::string value = raw;
            if (obj)
                value = obj->ConvertValue(m_desc.get(), f.name, isNull, raw);
            // Set column by column, so ConvertValue() for a later column is handed detail data
            // that already holds this row's earlier ones. First() puts row 0 back at the end.
            if (m_desc)
                m_desc->SetValueByName(f.name, value);
            f.values.push_back(value);
            f.nulls.push_back(isNull);
        }
    }
    return rc;
}

// Common path of all reads: empty the object, let the db object build the statement, run it. The
// old rows go before the statement is built, so a read that fails or is cancelled for an empty
// statement does not bring them back.
int TVNTDataObj::readVia(const std::function<void(IVNTDBObject *, std::string &)> &build, bool emptyIsCancel)
{
    ReadGuard g(m_lock);
    if (!hasTarget())
        return rc::Cancelled;
    emptyFields();
    std::string sql;
    if (auto obj = dbObject())
        build(obj.get(), sql);
    if (emptyIsCancel && sql.empty())
        return rc::Cancelled;
    return readWith(sql);
}

int TVNTDataObj::ReadAll()
{
    return readVia([this](IVNTDBObject *o, std::string &sql) { o->BuildSelectAll(m_desc.get(), sql); });
}

int TVNTDataObj::ReadByFields(const TStringList &names, const TStringList &values)
{
    return readVia([&](IVNTDBObject *o, std::string &sql) { o->BuildSelectByFields(names, values, m_desc.get(), sql); });
}

int TVNTDataObj::ReadById(std::int64_t id)
{
    return readVia([&](IVNTDBObject *o, std::string &sql) { o->BuildSelectById(id, m_desc.get(), sql); });
}

int TVNTDataObj::ReadBySql(const std::string &a, const std::string &b, const std::string &c)
{
    return readVia([&](IVNTDBObject *o, std::string &sql) { o->BuildSelectBySql(a, b, c, m_desc.get(), sql); },
                   true);
}

int TVNTDataObj::ReadForeignObiValue(const std::string &a, const std::string &b, const std::string &c,
                                     const std::string &d, const std::string &e)
{
    return readVia(
        [&](IVNTDBObject *o, std::string &sql) { o->BuildSelectForeign(a, b, c, d, e, m_desc.get(), sql); });
}

void TVNTDataObj::First()
{
    WriteGuard g(m_lock);
    if (GetRowCount() == 0)
        return;
    m_bof = true;
    m_eof = false;
    m_row = 0;
    loadRow();
}

void TVNTDataObj::Last()
{
    WriteGuard g(m_lock);
    const int n = GetRowCount();
    if (n == 0)
        return;
    m_row = n - 1;
    m_bof = m_eof = false;
    loadRow();
}

// Eof turns true only on a step beyond the last row, and the row then stays put. With 3 rows, two
// calls after First() reach row 2 and the third sets eof with m_row still 2, so a loop testing eof
// after each call sees every row once.
void TVNTDataObj::Next()
{
    WriteGuard g(m_lock);
    const int n = GetRowCount();
    if (n == 0 || m_row >= n - 1) {
        m_eof = true;
        m_bof = n == 0;
    } else {
        ++m_row;
        m_bof = false;
    }
    loadRow();
}

// Mirror of Next(): a step back from row 0 stays there and sets bof.
void TVNTDataObj::Prev()
{
    WriteGuard g(m_lock);
    const int n = GetRowCount();
    if (n == 0 || m_row <= 0) {
        m_bof = true;
        m_eof = n == 0;
    } else {
        --m_row;
        m_eof = false;
    }
    loadRow();
}

// Finds the first row, from the top, whose texts equal all the given values exactly. An unknown
// column or lists of different length give false, and the position changes only on a match. Empty
// lists match row 0 if there are rows.
bool TVNTDataObj::Locate(const TStringList &names, const TStringList &values)
{
    WriteGuard g(m_lock);
    if (names.Count() != values.Count())
        return false;
    std::vector<Field *> cols;
    for (int i = 0; i < names.Count(); ++i) {
        Field *found = nullptr;
        for (auto &f : m_fields)
            if (f->name == names[i])
                found = f.get();
        if (!found)
            return false;
        cols.push_back(found);
    }
    const int n = GetRowCount();
    for (int r = 0; r < n; ++r) {
        bool all = true;
        for (std::size_t c = 0; c < cols.size() && all; ++c)
            all = cols[c]->values[static_cast<std::size_t>(r)] == values[static_cast<int>(c)];
        if (all) {
            m_row = r;
            return true;
        }
    }
    return false;
}

// Writes the columns whose native type the connection counts as blob, or as extended blob with
// ext. The first failure ends the loop, with earlier columns already written.
int TVNTDataObj::writeBlobs(IVNTDBObject *obj, bool ext)
{
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        const int nt = m_fields[i]->nativeType;
        if (!(ext ? m_conn->IsExtBlobType(nt) : m_conn->IsBlobType(nt)))
            continue;
        TVNTBlobStmt b;
        if (ext)
            obj->BuildExtBlobStmt(m_desc.get(), static_cast<int>(i), b);
        else
            obj->BuildBlobStmt(m_desc.get(), static_cast<int>(i), b);
        const int rc = m_conn->WriteBlob(b.Table, b.Column, b.Where, b.Value, false, nt);
        if (rc != 0)
            return rc;
    }
    return 0;
}

// Runs the insert or update, then the blob columns the builder flagged, then reads the record
// back. On success the loaded rows are therefore replaced by the result of that read.
int TVNTDataObj::writeRow(bool insert)
{
    WriteGuard g(m_lock);
    if (!hasTarget())
        return rc::Cancelled;
    auto obj = dbObject();
    if (!obj)
        return rc::Cancelled;
    obj->SetNativeTypeCallback([this](int column) { return nativeTypeOf(column); });
    bool blob = false, extBlob = false;
    std::string sql;
    if (insert)
        obj->BuildInsert(m_desc.get(), m_userId, blob, extBlob, sql);
    else
        obj->BuildUpdate(m_desc.get(), m_userId, blob, extBlob, sql);
    int rc = m_conn->ExecDirect(sql);
    if (rc != 0)
        return rc;
    // The new serial has to be in the detail data before the blob statements and the final read,
    // which both work from it. A serial of 42 is stored as "42" and leads to ReadById(42).
    if (insert && m_desc && !m_desc->GetIDField().empty())
        m_desc->SetValueByName(m_desc->GetIDField(), std::to_string(m_conn->LastSerial()));
    if (blob && (rc = writeBlobs(obj.get(), false)) != 0)
        return rc;
    if (extBlob && (rc = writeBlobs(obj.get(), true)) != 0)
        return rc;
    return ReadById(m_desc ? toInt64(m_desc->GetIDValue()) : 0);
}

int TVNTDataObj::Insert() { return writeRow(true); }

int TVNTDataObj::Update() { return writeRow(false); }

int TVNTDataObj::DeleteById(std::int64_t id)
{
    ReadGuard g(m_lock);
    if (!hasTarget())
        return rc::Cancelled;
    // Reading first puts the record into the detail data that BuildDeleteById() is handed. If this
    // read fails, nothing is deleted.
    int rc = ReadById(id);
    if (rc != 0)
        return rc;
    std::string sql;
    if (auto obj = dbObject())
        obj->BuildDeleteById(id, m_desc.get(), sql);
    rc = m_conn->ExecDirect(sql);
    emptyFields();
    return rc;
}

// Deletes the records currently loaded, not the whole table; with no rows loaded it does nothing
// and returns 0. The first failure stops it, and the remaining records stay.
int TVNTDataObj::DeleteAll()
{
    ReadGuard g(m_lock);
    if (!hasTarget())
        return rc::Cancelled;
    // The ids are collected up front because DeleteById() replaces the loaded rows with its own
    // read.
    std::vector<std::int64_t> ids;
    if (GetRowCount() > 0) {
        First();
        for (;;) {
            ids.push_back(m_desc ? toInt64(m_desc->GetIDValue()) : 0);
            if (m_row >= GetRowCount() - 1)
                break;
            Next();
        }
    }
    emptyFields();
    for (auto id : ids)
        if (int rc = DeleteById(id); rc != 0)
            return rc;
    return 0;
}

int TVNTDataObj::ExecSql(const std::string &a, const std::string &b, const std::string &c)
{
    ReadGuard g(m_lock);
    if (!hasTarget())
        return rc::Cancelled;
    emptyFields();
    std::string sql;
    if (auto obj = dbObject())
        obj->BuildExecSql(a, b, c, m_desc.get(), sql);
    if (sql.empty())
        return rc::Cancelled;
    return m_conn->ExecDirect(sql);
}

bool TVNTDataObj::GetBof()
{
    ReadGuard g(m_lock);
    return m_bof;
}
bool TVNTDataObj::GetEof()
{
    ReadGuard g(m_lock);
    return m_eof;
}
Ref<IVNTConnection> TVNTDataObj::GetConnection()
{
    ReadGuard g(m_lock);
    return m_conn;
}
int TVNTDataObj::GetFieldCount()
{
    ReadGuard g(m_lock);
    return static_cast<int>(m_fields.size());
}

// The object is its own field accessor: the call only points m_field at the column and returns
// this. A later call redirects pointers handed out earlier, so a value should be used before the
// next field is picked.
IVNTFieldAccess *TVNTDataObj::GetFieldByName(const std::string &name)
{
    WriteGuard g(m_lock);
    for (std::size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i]->name == name) {
            m_field = static_cast<int>(i);
            return this;
        }
    return nullptr;
}

IVNTFieldAccess *TVNTDataObj::GetFields(int index)
{
    WriteGuard g(m_lock);
    if (index < 0 || index >= static_cast<int>(m_fields.size()))
        return nullptr;
    m_field = index;
    return this;
}

Ref<IVNTDetailData> TVNTDataObj::GetIData()
{
    ReadGuard g(m_lock);
    return m_desc;
}
void TVNTDataObj::GetIDName(std::string &name)
{
    ReadGuard g(m_lock);
    name = m_desc ? m_desc->GetIDField() : std::string();
}
void TVNTDataObj::GetIDValue(std::string &value)
{
    ReadGuard g(m_lock);
    value = m_desc ? m_desc->GetIDValue() : std::string();
}
void TVNTDataObj::GetNameField(std::string &names)
{
    ReadGuard g(m_lock);
    names = m_desc ? m_desc->GetNameField() : std::string();
}
std::string TVNTDataObj::GetTabName()
{
    ReadGuard g(m_lock);
    return m_table;
}
int TVNTDataObj::GetUserID()
{
    ReadGuard g(m_lock);
    return m_userId;
}

// A different connection discards the description, as it came from the old connection's factory.
// The inner block releases the lock before checkDescription() takes it again.
void TVNTDataObj::SetConnection(IVNTConnection *conn)
{
    {
        WriteGuard g(m_lock);
        if (conn != m_conn.get()) {
            emptyFields();
            m_rows.clear();
            m_desc = nullptr;
            m_conn = conn;
        }
    }
    checkDescription();
}

void TVNTDataObj::SetTabName(const std::string &table)
{
    {
        WriteGuard g(m_lock);
        if (table != m_table) {
            m_desc = nullptr;
            m_table = table;
        }
    }
    checkDescription();
}

void TVNTDataObj::SetUserID(int id)
{
    WriteGuard g(m_lock);
    m_userId = id;
}

void TVNTDataObj::CloneIData(Ref<IVNTDetailData> &out)
{
    out = nullptr;
    ReadGuard g(m_lock);
    if (!m_conn || !m_desc)
        return;
    auto meta = m_conn->GetMeta();
    auto factory = meta ? meta->GetDetailFactory() : Ref<IVNTDBDetailFactory>();
    if (!factory)
        return;
    // The copy starts as a fresh object from the factory, and the state is set separately after
    // Assign(). When anything needed is missing, out stays empty.
    out = factory->CreateDetailData(m_table);
    if (out) {
        out->Assign(m_desc.get());
        out->SetZustand(m_desc->GetZustand());
    }
}

// Leaves the object usable: rows are gone, while connection, table and description remain and the
// columns are rebuilt. Exceptions end here, so a caller is not told of a failure.
void TVNTDataObj::Close()
{
    try {
        emptyFields();
        checkDescription();
    } catch (...) {
    }
}

void TVNTDataObj::InitLanguage()
{
    ReadGuard g(m_lock);
    if (auto obj = dbObject())
        obj->InitLanguage(m_desc.get());
}

// Null unless both a column is chosen and m_row lies within its values. Callers must hold the lock
// while they use the pointer.
TVNTDataObj::Field *TVNTDataObj::currentField()
{
    if (m_field < 0 || m_field >= static_cast<int>(m_fields.size()))
        return nullptr;
    Field *f = m_fields[static_cast<std::size_t>(m_field)].get();
    if (m_row < 0 || m_row >= static_cast<int>(f->values.size()))
        return nullptr;
    return f;
}

std::string TVNTDataObj::GetAsString()
{
    ReadGuard g(m_lock);
    Field *f = currentField();
    return f ? f->values[static_cast<std::size_t>(m_row)] : std::string();
}

bool TVNTDataObj::IsNull()
{
    ReadGuard g(m_lock);
    Field *f = currentField();
    return !f || f->nulls[static_cast<std::size_t>(m_row)];
}

bool TVNTDataObj::GetAsBoolean()
{
    if (IsNull())
        return false;
    const std::string v = GetAsString();
    // Only the first character counts, and case matters: "1", "J" and "Yes" are true, "j" and
    // "true" are not.
    return !v.empty() && (v[0] == '1' || v[0] == 'J' || v[0] == 'Y');
}

// Null, or no current field, gives -1, whereas text that is not a number gives 0. A stored -1
// looks the same as null, so callers who care must ask IsNull().
int TVNTDataObj::GetAsInteger() { return IsNull() ? -1 : static_cast<int>(toInt64(GetAsString())); }
std::int64_t TVNTDataObj::GetAsInt64() { return IsNull() ? -1 : toInt64(GetAsString()); }
double TVNTDataObj::GetAsFloat() { return IsNull() ? -1.0 : CStrToFloat(GetAsString()); }
double TVNTDataObj::GetAsDateTime() { return IsNull() ? 0.0 : CStrToFloat(GetAsString()); }

// Name and types need only a chosen column, not a row, so they also answer for an empty result.
std::string TVNTDataObj::GetFieldName()
{
    ReadGuard g(m_lock);
    return m_field >= 0 && m_field < static_cast<int>(m_fields.size())
               ? m_fields[static_cast<std::size_t>(m_field)]->name
               : std::string();
}
int TVNTDataObj::GetFieldType()
{
    ReadGuard g(m_lock);
    return m_field >= 0 && m_field < static_cast<int>(m_fields.size())
               ? m_fields[static_cast<std::size_t>(m_field)]->type
               : 0;
}
int TVNTDataObj::GetNativeType()
{
    ReadGuard g(m_lock);
    return m_field >= 0 && m_field < static_cast<int>(m_fields.size())
               ? m_fields[static_cast<std::size_t>(m_field)]->nativeType
               : 0;
}

// Changes the detail data, from which writes are built, and the cached row, from which the getters
// read. Without a current row only the detail data gets the value, which is enough to fill a
// record for Insert(). The null flag is cleared even for an empty text.
void TVNTDataObj::SetAsString(const std::string &v)
{
    WriteGuard g(m_lock);
    if (m_field < 0 || m_field >= static_cast<int>(m_fields.size()))
        return;
    Field &f = *m_fields[static_cast<std::size_t>(m_field)];
    if (m_desc)
        m_desc->SetValueByName(f.name, v);
    if (m_row >= 0 && m_row < static_cast<int>(f.values.size())) {
        f.values[static_cast<std::size_t>(m_row)] = v;
        f.nulls[static_cast<std::size_t>(m_row)] = false;
    }
}
void TVNTDataObj::SetAsBoolean(bool v) { SetAsString(v ? "1" : "0"); }
void TVNTDataObj::SetAsInteger(int v) { SetAsString(std::to_string(v)); }
void TVNTDataObj::SetAsInt64(std::int64_t v) { SetAsString(std::to_string(v)); }
void TVNTDataObj::SetAsFloat(double v) { SetAsString(fromDouble(v)); }
void TVNTDataObj::SetAsDateTime(double v) { SetAsString(fromDouble(v)); }

void RegisterDataObj()
{
    TVNTConnection::SetDataObjMaker([](TVNTConnection *conn, const std::string &table, Ref<IVNTDataObj> &obj) {
        obj = nullptr;
        Ref<TVNTDataObj> o(TVNTObject::Create<TVNTDataObj>());
        // With no connection yet, this call only stores the name; the description is created in
        // SetConnection(), when both are known.
        o->SetTabName(table);
        o->SetConnection(conn);
        obj = Ref<IVNTDataObj>(static_cast<IVNTDataObj *>(o.get()));
    });
}

} // namespace vnt
