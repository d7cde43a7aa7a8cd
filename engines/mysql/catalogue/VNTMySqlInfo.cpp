// Object information and dependencies of the MySQL connection: the information
// query of each object kind, plain by name or prepared with parameters, the two
// dependency queries and the captions of the information lines.
#include "core/VNTTools.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"
#include "engines/mysql/VNTMySqlTexts.h"

namespace vnt {

namespace {

// Ends at "EVENT_SCHEMA=", so whoever uses it must append a quoted database literal before any
// further condition. Its 17 columns are paired by position with the event list in captionsOf, so a
// column added, dropped or moved here needs the same change there.
const char *const kEventSelect =
    "select EVENT_CATALOG,EVENT_SCHEMA,EVENT_NAME,DEFINER,EVENT_TYPE,EXECUTE_AT,INTERVAL_VALUE,INTERVAL_FIELD,"
    "CAST(SQL_MODE as CHAR) SQL_MODE,STARTS,ENDS,STATUS,ON_COMPLETION,CREATED,LAST_ALTERED,LAST_EXECUTED,"
    "EVENT_COMMENT from information_schema.EVENTS where EVENT_SCHEMA=";
// Open-ended after "where ", since the caller supplies the type filter. param_list is a blob in
// mysql.proc; the cast turns it into text and the alias keeps the column name unchanged.
const char *const kRoutineSelect =
    "select db,name,type,specific_name,language,sql_data_access,is_deterministic,security_type,"
    "CAST(param_list as CHAR) param_list,returns,definer,created,modified,sql_mode,comment from mysql.proc where ";
const char *const kPluginSelect =
    "select PLUGIN_VERSION,PLUGIN_STATUS,PLUGIN_TYPE,PLUGIN_TYPE_VERSION,PLUGIN_LIBRARY,PLUGIN_LIBRARY_VERSION,"
    "PLUGIN_AUTHOR,cast(PLUGIN_DESCRIPTION as CHAR) PLUGIN_DESCRIPTION from information_schema.PLUGINS where ";
// Like the event text, this stops right after an equals sign and needs the database literal next.
const char *const kTriggerSelect =
    "select TRIGGER_SCHEMA,EVENT_MANIPULATION,EVENT_OBJECT_SCHEMA,EVENT_OBJECT_TABLE,ACTION_ORDER,"
    "ACTION_ORIENTATION,ACTION_TIMING,ACTION_REFERENCE_OLD_ROW,ACTION_REFERENCE_NEW_ROW,CREATED,"
    "CAST(SQL_MODE as CHAR) SQL_MODE,CAST(DEFINER as CHAR) DEFINER from information_schema.TRIGGERS where "
    "TRIGGER_SCHEMA=";
const char *const kViewSelect = "select TABLE_CATALOG,TABLE_SCHEMA,TABLE_NAME,CHECK_OPTION,IS_UPDATABLE,DEFINER,"
                                "SECURITY_TYPE from information_schema.VIEWS where ";


// Text ids of the information lines, in the column order of each kind's query.
const std::vector<int> *captionsOf(const std::string &kind)
{
    // Pairing is purely by position: the engine list has five ids because both engine paths
    // deliver five columns without the engine name. The vectors are static, so the pointers handed
    // out stay valid and callers must not free them.
    static const std::vector<int> engine{50095, 50096, 50097, 50098, 50099};
    static const std::vector<int> event{50102, 50103, 50101, 50104, 50105, 50106, 50107, 50108, 50109,
                                        50110, 50111, 50112, 50113, 50114, 50115, 50116, 50117};
    static const std::vector<int> routine{50058, 50057, 50059, 50088, 50089, 50093, 50094, 50063,
                                          50090, 50091, 50060, 50062, 50061, 50092, 50064};
    static const std::vector<int> plugin{50119, 50120, 50121, 50122, 50123, 50124, 50125, 50126};
    // Serves two sources of 18 columns each: SHOW TABLE STATUS in the plain path and the
    // information_schema.TABLES select in the prepared one. From the second column on, both run in
    // the same order, which the select has to keep.
    static const std::vector<int> table{50022, 50085, 50023, 50024, 50037, 50025, 50038, 50039, 50040,
                                        50041, 50086, 50042, 50043, 50044, 50033, 50029, 50087, 50026};
    static const std::vector<int> trigger{50078, 50066, 50079, 50067, 50080, 50081,
                                          50068, 50082, 50083, 50084, 50069, 50070};
    static const std::vector<int> view{50077, 50072, 50071, 50073, 50074, 50075, 50076};
    if (kind == kind::DBEngine)
        return &engine;
    if (kind == kind::DBEvent)
        return &event;
    if (kind == kind::FuncProc || kind == kind::ProcProc)
        return &routine;
    if (kind == kind::DBPlugIn)
        return &plugin;
    if (kind == kind::Tabelle)
        return &table;
    if (kind == kind::Trigger)
        return &trigger;
    if (kind == kind::View)
        return &view;
    // Kinds without a list, such as DBSchema, get null, which Translate takes as "leave the lines
    // alone".
    return nullptr;
}

} // namespace

// Lookup by number is not offered; objects are found by name through the overload below.
int TVNTMySql::InternalGetInfo(const std::string &, int) { return kMyNotSupported; }

// Builds one SQL text for the kind and sends it at the end. Engines are the exception: their rows
// are filtered here and handed over as an in-memory result. An unsupported kind returns before
// anything is sent, with Info() already emptied.
int TVNTMySql::InternalGetInfo(const std::string &kind, const std::string &name)
{
    Info().clear();
    // The current database and the name as literals of the session.
    auto databaseLiteral = [this] { return QuoteLiteral(CurrentDatabase()); };
    // Names are lowered on both sides of the comparison, here in C++ and in the query by LOWER(),
    // so "Orders" finds "orders" whatever the collation.
    auto lowerNameLiteral = [&] { return QuoteLiteral(mycat::Lower(name)); };
    std::string sql;
    if (kind == kind::DBSchema) {
        // Lists every schema with its sizes, one row each; the name argument plays no part in this
        // branch.
        sql = std::string("select table_schema schema_name,sum(data_length+index_length) total_bytes,") +
              mycat::kUsedBytesSql +
              " used_bytes from information_schema.TABLES group by table_schema order by table_schema";
    } else if (kind == kind::DBEngine) {
        TData rows;
        // SHOW ENGINES returns all engines, so the wanted one has to be picked out of the fetched
        // rows.
        const int rc = SendCmdResult("SHOW ENGINES", rows, Info(), true);
        if (rc != 0)
            return rc;
        if (rows.empty())
            return kMyOk;
        // Row 0 holds the column names. The position is looked up in the full row and stays valid
        // below because the first column is cut only from the copies.
        const int col = FindField("Engine", rows[0]);
        if (col < 0)
            return kMyOk;
        // Drops the leading Engine column so that the remaining five line up with the captions.
        // The empty check keeps begin() + 1 from running past the end of an empty row.
        auto withoutFirst = [](const TDataRow &r) { return TDataRow(r.begin() + (r.empty() ? 0 : 1), r.end()); };
        TData result{withoutFirst(rows[0])};
        // Starts at 1 to skip the header row. If no engine matches, the result consists of the
        // header alone and the call still returns kMyOk.
        for (size_t r = 1; r < rows.size(); ++r)
            if (mycat::Lower(rows[r][static_cast<size_t>(col)]) == mycat::Lower(name)) {
                result.push_back(withoutFirst(rows[r]));
                break;
            }
        SetMemResult(std::move(result));
        return kMyOk;
    } else if (kind == kind::DBEvent) {
        // An event name arrives as "definer:event". For "app@localhost:Nightly" the query compares
        // DEFINER with 'app@localhost' as given and the lowered event name with 'nightly'.
        sql = std::string(kEventSelect) + databaseLiteral() +
              " and DEFINER=" + QuoteLiteral(GetSubString(1, ":", name)) +
              " and LOWER(EVENT_NAME)=" + QuoteLiteral(mycat::Lower(GetSubString(2, ":", name)));
    } else if (kind == kind::FuncProc || kind == kind::ProcProc) {
        // Functions and procedures share mysql.proc and may carry the same name, so without the
        // type filter both could come back.
        sql = std::string(kRoutineSelect) + (kind == kind::FuncProc ? "type='FUNCTION'" : "type='PROCEDURE'") +
              " and db=" + databaseLiteral() + " and LOWER(name)=" + lowerNameLiteral();
    } else if (kind == kind::DBPlugIn) {
        sql = std::string(kPluginSelect) + "LOWER(PLUGIN_NAME)=" + lowerNameLiteral();
    } else if (kind == kind::Tabelle) {
        // LIKE reads _ and % as wildcards, so the name goes through LikeLiteral instead of
        // QuoteLiteral. With no FROM clause the statement covers the session's current database.
        sql = "show table status like " + mycat::LikeLiteral(*this, name);
    } else if (kind == kind::Trigger) {
        sql = std::string(kTriggerSelect) + databaseLiteral() + " and LOWER(TRIGGER_NAME)=" + lowerNameLiteral();
    } else if (kind == kind::View) {
        sql = std::string(kViewSelect) + "TABLE_SCHEMA=" + databaseLiteral() +
              " and LOWER(TABLE_NAME)=" + lowerNameLiteral();
    } else {
        return kMyNotSupported;
    }
    return SendCmd(sql, Info(), true);
}

// Prepares the query once so that InternalSetInfo can bind one name after another. Where the
// current database appears, it is written into the SQL as a literal, so after a database switch
// the handle still asks about the old one. DBSchema has no prepared form.
int TVNTMySql::InternalPrepInfo(const std::string &kind, TVNTStmtHandle &handle)
{
    handle = nullptr;
    auto databaseLiteral = [this] { return QuoteLiteral(CurrentDatabase()); };
    std::string sql;
    std::vector<std::string> params;
    if (kind == kind::DBEngine) {
        sql = "select SUPPORT,COMMENT,TRANSACTIONS,XA,SAVEPOINTS from information_schema.ENGINES "
              "where LOWER(ENGINE)=LOWER(?)";
        params = {"ENGINE_NAME"};
    } else if (kind == kind::DBEvent) {
        sql = std::string(kEventSelect) + databaseLiteral() + " and DEFINER=? and LOWER(EVENT_NAME)=LOWER(?)";
        params = {"DEFINER", "EVENT_NAME"};
    } else if (kind == kind::FuncProc || kind == kind::ProcProc) {
        sql = std::string(kRoutineSelect) + (kind == kind::FuncProc ? "type='FUNCTION'" : "type='PROCEDURE'") +
              " and db=" + databaseLiteral() + " and LOWER(name)=LOWER(?)";
        params = {kind == kind::FuncProc ? "ROUTINE_NAME" : "name"};
    } else if (kind == kind::DBPlugIn) {
        sql = std::string(kPluginSelect) + "LOWER(PLUGIN_NAME)=LOWER(?)";
        params = {"PLUGIN_NAME"};
    } else if (kind == kind::Tabelle) {
        // Only the column is lowered here, not the parameter, so InternalSetInfo must bind an
        // already lowered name.
        sql = "select TABLE_TYPE,ENGINE,VERSION,ROW_FORMAT,TABLE_ROWS nrows,AVG_ROW_LENGTH,DATA_LENGTH,"
              "MAX_DATA_LENGTH,INDEX_LENGTH,DATA_FREE,AUTO_INCREMENT,CREATE_TIME,UPDATE_TIME,CHECK_TIME,"
              "TABLE_COLLATION,CHECKSUM,CREATE_OPTIONS,TABLE_COMMENT from information_schema.TABLES "
              "where LOWER(TABLE_NAME)=? and TABLE_SCHEMA=" +
              databaseLiteral();
        params = {"TABLE_NAME"};
    } else if (kind == kind::Trigger) {
        sql = std::string(kTriggerSelect) + databaseLiteral() + " and LOWER(TRIGGER_NAME) = LOWER(?)";
        params = {"TRIGGER_NAME"};
    } else if (kind == kind::View) {
        sql = std::string(kViewSelect) + "LOWER(TABLE_NAME) = LOWER(?)";
        params = {"TABLE_NAME"};
    } else {
        return kMyNotSupported;
    }
    Info().clear();
    TMySqlPrepHandle *h = nullptr;
    int rc = PrepareStmtI(sql, h);
    // A prepare that reports success but yields no handle is turned into an error, so callers
    // never see success with a null handle.
    if (rc != 0 || !h)
        return rc != 0 ? rc : CheckError(kMyPrepareFailed);
    // The order of params must follow the question marks in the SQL: for events, index 0 is
    // DEFINER and index 1 EVENT_NAME. The loop stops at the first failure, yet the handle is still
    // passed out with the error code.
    for (size_t i = 0; i < params.size() && rc == 0; ++i)
        rc = AddParamI(h, static_cast<int>(i), 254, params[i]);
    handle = h;
    return rc;
}

// The kind must be the one the statement was prepared with, because the cast is unchecked and the
// kind alone decides how many parameters are set.
int TVNTMySql::InternalSetInfo(const std::string &kind, TVNTStmtHandle stmt, const std::string &name)
{
    auto *h = static_cast<TMySqlPrepHandle *>(stmt);
    if (kind == kind::DBEvent) {
        const int rc = SetParamI(h, 0, GetSubString(1, ":", name));
        return rc != 0 ? rc : SetParamI(h, 1, GetSubString(2, ":", name));
    }
    if (kind == kind::Tabelle)
        return SetParamI(h, 0, mycat::Lower(name));
    // These queries apply LOWER() to the parameter themselves, so the name is bound as given.
    if (kind == kind::DBEngine || kind == kind::FuncProc || kind == kind::ProcProc || kind == kind::DBPlugIn ||
        kind == kind::Trigger || kind == kind::View)
        return SetParamI(h, 0, name);
    return kMyNotSupported;
}

namespace {
// With from set, finds the tables that the given table refers to; otherwise those that refer to
// it. If orders has a foreign key to customers, "orders" yields customers in the first case and
// "customers" yields orders in the second. db is pasted in unquoted, so it must already be a
// literal.
std::string dependencyQuery(const std::string &db, bool from)
{
    // DISTINCT folds a multi-column key, which has one key_column_usage row per column, into one
    // result row. The create time is that of the referenced table.
    if (from)
        return "select distinct k.referenced_table_schema,k.referenced_table_name,c.constraint_type,t.create_time "
               "from information_schema.key_column_usage k,information_schema.table_constraints c,"
               "information_schema.tables t where k.table_schema=" +
               db +
               " and LOWER(k.table_name)=? and k.referenced_table_name is not null and "
               "c.constraint_type in ('FOREIGN KEY','CHECK') and c.table_schema=k.table_schema and "
               "c.table_name=k.table_name and c.constraint_name=k.constraint_name and "
               "t.table_schema=k.referenced_table_schema and t.table_name=k.referenced_table_name "
               "order by k.referenced_table_name";
    // Same four columns in the same order, but t now joins the referring table. The constraint is
    // still matched on k.table_name, since a foreign key belongs to the table that declares it.
    return "select distinct k.table_schema,k.table_name,c.constraint_type,t.create_time "
           "from information_schema.key_column_usage k,information_schema.table_constraints c,"
           "information_schema.tables t where k.referenced_table_schema=" +
           db +
           " and LOWER(k.referenced_table_name)=? and k.table_name is not null and "
           "c.constraint_type in ('FOREIGN KEY','CHECK') and c.table_schema=k.table_schema and "
           "c.table_name=k.table_name and c.constraint_name=k.constraint_name and "
           "t.table_schema=k.table_schema and t.table_name=k.table_name order by k.table_name";
}
} // namespace

// Both directions take a single parameter, the table name, at index 0. On a server below the
// required version the handle stays null.
int TVNTMySql::PrepDependency(bool from, TVNTStmtHandle &handle)
{
    handle = nullptr;
    if (ServerVersion() < mycat::kVersionDependencies)
        return kMyNotSupported;
    Info().clear();
    TMySqlPrepHandle *h = nullptr;
    int rc = PrepareStmtI(dependencyQuery(QuoteLiteral(CurrentDatabase()), from), h);
    if (rc == 0 && h)
        rc = AddParamI(h, 0, 254, from ? "table_name" : "referenced_table_name");
    handle = h;
    return rc;
}

int TVNTMySql::InternalPrepFromDep(TVNTStmtHandle &handle) { return PrepDependency(true, handle); }
int TVNTMySql::InternalPrepToDep(TVNTStmtHandle &handle) { return PrepDependency(false, handle); }

int TVNTMySql::InternalSetFromDep(TVNTStmtHandle stmt, const std::string &name, int)
{
    if (ServerVersion() < mycat::kVersionDependencies)
        return kMyNotSupported;
    // Lowered here because both dependency queries compare a LOWER() column with the bare
    // parameter.
    return SetParamI(static_cast<TMySqlPrepHandle *>(stmt), 0, mycat::Lower(name));
}

int TVNTMySql::InternalSetToDep(TVNTStmtHandle stmt, const std::string &name, int kindCode)
{
    // Direction was fixed when the statement was prepared, so binding the name is identical for
    // both.
    return InternalSetFromDep(stmt, name, kindCode);
}

std::string TVNTMySql::EngineText(int id)
{
    std::string t = LocTxt(id);
    return t.empty() ? MySqlDefaultText(id) : t;
}

// Rewrites "name=value" lines in place, swapping the name for the caption at the same position. An
// engine's first line "SUPPORT=YES" becomes the text of 50095 followed by "=YES".
int TVNTMySql::Translate(const std::string &kind, TStringList &lines)
{
    const std::vector<int> *captions = captionsOf(kind);
    if (!captions)
        return kMyOk;
    // Lines beyond the last caption keep their original names, and surplus captions are ignored.
    size_t n = std::min(captions->size(), static_cast<size_t>(lines.Count()));
    if (kind == kind::DBEngine && lines.Count() <= 2)
        n = std::min<size_t>(n, 2);
    for (size_t i = 0; i < n; ++i) {
        const int line = static_cast<int>(i);
        lines.Put(line, EngineText((*captions)[i]) + "=" + lines.ValueFromIndex(line));
    }
    return kMyOk;
}

} // namespace vnt
