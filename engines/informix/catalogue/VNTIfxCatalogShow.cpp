// Catalogue rows of objects as they stand: the result sets of the editor's
// SHOW_OBJECTS commands (left open for the caller's fetches) and the row queries
// the property loaders, the table-editor tree and the DDL writers read by column
// name.
#include "engines/informix/catalogue/VNTIfxCatalog.h"

#include "core/VNTTools.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/connection/VNTIfxTypes.h"
#include "engines/informix/VNTInformix.h"

namespace vnt {

using namespace ifxcat;

namespace {

// Builds SELECT statements over the system catalogue and sends them by two routes: the methods
// with a TData argument hand their rows back through SendCmdResult, while ShowDBObjects sends its
// statement on m_cmdInfo. Both routes share the column lists and the field, index and trigger
// query builders. Object names are mostly resolved to numeric ids first, and the statement then
// filters on the id. The server version decides which columns are asked for, and constants fill in
// for some that an older server lacks. Several builders return unfinished statements, so the order
// in which callers append conditions and sorting matters.
const char *kDbspace = "DBINFO(\"DBSPACE\",partnum) dbsname";

// Ends before the where clause, so each user must add its own, starting with " where". It names
// the extended columns, which ShowProcedure and ShowDBObjects ask for only from 9.00.
const char *kRoutineColumns =
    "select procname,owner,procid,mode,retsize,symsize,datasize,codesize,numargs,specificname,externalname,"
    "paramstyle,langid,rtn_param_out(paramtypes) params,variant,client,handlesnulls,iterator,percallcost,"
    "commutator,negator,selfunc,internal,class,stack,parallelizable,costfunc,selconst,collation from sysprocedures";

// Ends with a blank and no where clause; users add the join of s.tabid to t.tabid, without which
// each sequence would pair with each row of systables.
const char *kSequenceColumns =
    "select t.tabname,t.owner,DBINFO(\"DBSPACE\",t.partnum) dbsname,t.created,s.seqid,s.tabid,s.start_val,"
    "s.inc_val,s.min_val,s.max_val,s.cycle,s.restart_val,s.cache,s.order from systables t,syssequences s ";

// The outer join to st keeps a synonym whose base object has no row in the local systables;
// servername, dbname, extowner and exttabname still come from syssyntable. The %s is a slot for a
// column alias and must be replaced before the text is sent.
const char *kSynonymColumns =
    "select t.tabname synname,t.owner synowner,t.created,t.tabtype%s,s.tabid,s.btabid,s.servername,s.dbname,"
    "s.owner extowner,s.tabname exttabname,st.owner,st.tabname,st.tabtype from systables t,outer(systables st),"
    "syssyntable s where ";

std::string synonymColumns(bool named)
{
    std::string s = kSynonymColumns;
    // Both t and st deliver a column called tabtype. The alias syntype separates them for readers
    // that look columns up by name; the editor's result set goes without it.
    s.replace(s.find("%s"), 2, named ? " syntype" : "");
    return s;
}

// The database part of a catalogue reference ("stores:", or nothing); only
// plain names pass.
std::string dbPrefix(std::string database)
{
    database = TrimRight(database);
    if (database.empty())
        return {};
    // Makes "stores" and "stores:" the same, and reading the last character relies on the empty
    // case having returned already. The plain-name test is made by ShowTable and ShowTables on the
    // result.
    if (database.back() != ':')
        database += ':';
    return database;
}

} // namespace

std::string TVNTInformix::FieldsQuery()
{
    // Older servers have no sysxtdtypes, so two constants supply extname and extended_id and
    // readers find the same column names on either version. The outer joins keep columns that have
    // no default or no extended type. The text ends inside the where clause, so callers can append
    // " and ..." and then the order.
    if (ServerVersion() < kVersion9)
        return "select c.colname,t.tabname,c.colno,c.coltype,c.collength,c.colmin,c.colmax,d.type,d.default,"
               "'' extname,0 extended_id from syscolumns c,systables t,outer sysdefaults d "
               "where t.tabid=%d and c.tabid=t.tabid and d.tabid=t.tabid and d.colno=c.colno";
    return "select c.colname,t.tabname,c.colno,c.coltype,c.collength,c.colmin,c.colmax,d.type,d.default,"
           "e.name extname,e.extended_id from syscolumns c,systables t,outer sysdefaults d,outer sysxtdtypes e "
           "where t.tabid=%d and c.tabid=t.tabid and d.tabid=t.tabid and d.colno=c.colno "
           "and e.extended_id=c.extended_id";
}

namespace {

std::string withTabid(std::string text, int id)
{
    // Replaces the first %d only, which is enough for the single one in FieldsQuery; text without
    // it comes back unchanged.
    const std::size_t p = text.find("%d");
    if (p != std::string::npos)
        text.replace(p, 2, std::to_string(id));
    return text;
}

} // namespace

// A null index selects all indexes of the table, or of all tables when tableId is not positive.
// The same index can come back in several rows, one for each matching fragment and, from 9.00, for
// each operator class of its access method.
std::string TVNTInformix::IndexQuery(int tableId, const std::string *index, bool forShow)
{
    const int version = ServerVersion();
    std::string sql;
    if (version < kVersion9) {
        sql = "select i.idxname,i.owner,i.tabid,i.idxtype,i.clustered,i.part1,i.part2,i.part3,i.part4,i.part5,"
              "i.part6,i.part7,i.part8,i.part9,i.part10,i.part11,i.part12,i.part13,i.part14,i.part15,i.part16,"
              "i.levels,i.leaves,i.nunique,i.clust,c.constrtype,c.constrname,f.dbspace,f.partn ";
        // Starts with its own comma because the column list before it ends without one.
        if (IsXPS() && !forShow)
            sql += ",i.idxflags ";
        sql += "from sysindexes i,systables t,outer sysconstraints c,outer sysfragments f where ";
    } else {
        sql = "select i.idxname,i.owner,i.tabid,i.idxtype,i.clustered,";
        // Key positions count from 0 in ikeyextractcolno but the columns from 1, so position 0
        // becomes part1 and position 15 becomes part16. That gives the names the older sysindexes
        // table has.
        for (int n = 0; n < 16; ++n)
            sql += "ikeyextractcolno(i.indexkeys," + std::to_string(n) + ") part" + std::to_string(n + 1) + ",";
        sql += "i.levels,i.leaves,i.nunique,i.clust,c.constrtype,c.constrname,f.dbspace,f.partn,i.nrows,i.amid,"
               "i.amparam,i.collation,";
        // The editor's result set gets a pagesize column on each version from 9.00, filled from
        // m_pageSize before 9.50. The other readers get it only where the catalogue has it, and
        // also the raw indexkeys text.
        if (forShow)
            sql += version >= kVersion95 ? "i.pagesize," : std::to_string(m_pageSize) + " pagesize,";
        else {
            if (version >= kVersion95)
                sql += "i.pagesize,";
            sql += "i.indexkeys,";
        }
        sql += index ? "a.am_name,a.am_owner,a.am_type,a.am_sptype,a.am_defopclass,"
                     : "a.am_name,a.am_owner am_owner,a.am_type,a.am_sptype,am_defopclass,";
        // The nested outer joins make the operator class optional to the access method and both
        // optional to the index, so an index without either is still listed.
        sql += "o.opclassname,o.owner op_owner,o.opclassid,o.ops,o.support,os.state "
               "from sysindices i,systables t,outer sysconstraints c, outer sysfragments f,"
               "outer (sysams a,outer sysopclasses o), outer sysobjstate os where ";
    }
    // With an index name the table test is added even for id 0, so an index is not searched across
    // all tables. The text before ends in "where", hence the trailing " and ".
    if (tableId > 0 || index)
        // A number.
        sql += "t.tabid=" + std::to_string(tableId) + " and ";
    // Only a primary key (P) is joined, so an index behind another kind of constraint shows empty
    // constraint columns.
    sql += "i.tabid=t.tabid and c.tabid=t.tabid and c.constrtype='P' and c.idxname=i.idxname and f.tabid=i.tabid ";
    if (index)
        sql += "and i.idxname=" + Lit(*index) + " ";
    sql += "and f.fragtype=\"I\" and f.indexname=i.idxname ";
    // The aliases a, o and os exist only in the from list for 9.00 and later, so this condition
    // must follow the same version test as that list.
    if (version >= kVersion9)
        sql += "and a.am_id=i.amid and o.amid=a.am_id "
               "and os.tabid=t.tabid and os.name=i.idxname and os.owner=i.owner and os.objtype='I' ";
    // Sorting by table and name keeps the rows of one index together; a request for one named
    // index goes without it.
    if (!index)
        sql += "order by i.tabid,i.idxname";
    return sql;
}

// ---------------------------------------------------------------------------
// Row queries

int TVNTInformix::ShowFullFields(int tableId, const std::string *column, TData &rows, std::string &message)
{
    std::string sql = withTabid(FieldsQuery(), tableId);
    // The column test must come before the order clause added below. Both sides are lowered, so
    // Stock_Num finds stock_num.
    if (column)
        sql += " and LOWER(c.colname) = " + Lit(Lower(*column));
    return SendCmdResult(sql + " order by c.colno", rows, message, false);
}

int TVNTInformix::ShowFullFields(const std::string &table, const std::string *column, TData &rows,
                                 std::string &message)
{
    int id = 0;
    // The lookup goes through GetIdTab, so a name with its owner works and the name of a view is
    // not found. On a nonzero code rows and message stay untouched.
    const int code = GetIdTab(table, "", id);
    if (code != 0)
        return code;
    return ShowFullFields(id, column, rows, message);
}

int TVNTInformix::ShowFullField(int tableId, int colno, TData &rows, std::string &message)
{
    // The program's query and a number.
    return SendCmdResult(withTabid(FieldsQuery(), tableId) + " and c.colno=" + std::to_string(colno), rows, message,
                         false);
}

int TVNTInformix::ShowIndex(int tableId, TData &rows, std::string &message)
{
    return SendCmdResult(IndexQuery(tableId, nullptr, false), rows, message, false);
}

// A null table leaves the id at 0, which makes IndexQuery drop the table test and return the
// indexes of all tables.
int TVNTInformix::ShowIndex(const std::string *table, TData &rows, std::string &message)
{
    int id = 0;
    if (table) {
        const int code = GetIdTab(*table, "", id);
        if (code != 0)
            return code;
    }
    return ShowIndex(id, rows, message);
}

int TVNTInformix::ShowIndex(int tableId, const std::string &index, TData &rows, std::string &message)
{
    return SendCmdResult(IndexQuery(tableId, &index, false), rows, message, false);
}

// The isproc test stays next to the id, so the id of a procedure gives no row.
int TVNTInformix::ShowFunction(int procid, TData &rows, std::string &message)
{
    // The program's query and a number.
    return SendCmdResult(std::string(kRoutineColumns) + " where isproc='f' and procid=" + std::to_string(procid),
                         rows, message, false);
}

int TVNTInformix::ShowProcedure(int procid, TData &rows, std::string &message)
{
    std::string sql = "select procname,owner,procid,mode,retsize,symsize,datasize,codesize,numargs";
    const bool v9 = ServerVersion() >= kVersion9;
    // Before 9.00 the result has nine columns only. Readers that use Cell get an empty text for
    // the others, so they must not take empty to mean that the server returned an empty value.
    if (v9)
        sql += ",specificname,externalname,paramstyle,langid,rtn_param_out(paramtypes) params,variant,client,"
               "handlesnulls,iterator,percallcost,commutator,negator,selfunc,internal,class,stack,parallelizable,"
               "costfunc,selconst,collation";
    sql += " from sysprocedures where procid=" + std::to_string(procid);
    if (v9)
        sql += " and isproc!='f'";
    return SendCmdResult(sql, rows, message, false);
}

// Takes the tabid of the sequence, not its seqid; the two are separate columns of the result.
int TVNTInformix::ShowSequence(int tabid, TData &rows, std::string &message)
{
    // The program's query and a number.
    return SendCmdResult(std::string(kSequenceColumns) + "where s.tabid=t.tabid and t.tabid=" + std::to_string(tabid),
                         rows, message, false);
}

int TVNTInformix::ShowSynonym(int tabid, TData &rows, std::string &message)
{
    return SendCmdResult(synonymColumns(true) + "s.tabid=" + std::to_string(tabid) +
                             " and t.tabid=s.tabid and st.tabid=s.btabid",
                         rows, message, false);
}

// Ends before the from clause, and the caller must name systriggers r and systables t there. The
// constant keeps a collation column present on servers before 9.00.
std::string TVNTInformix::TriggerColumns()
{
    return std::string("select r.trigid,r.trigname,r.owner,r.tabid,t.owner tabowner,t.tabname,r.event,r.old,r.new,"
                       "r.mode") +
           (ServerVersion() >= kVersion9 ? ",r.collation" : ",'' collation");
}

int TVNTInformix::ShowTrigger(int trigid, TData &rows, std::string &message)
{
    // The program's query and a number.
    return SendCmdResult(TriggerColumns() + " from systriggers r,systables t where r.trigid=" +
                             std::to_string(trigid) + " and t.tabid=r.tabid",
                         rows, message, false);
}

int TVNTInformix::ShowTable(const std::string &database, int tabid, TData &rows, std::string &message)
{
    // An empty database means the current one here, whereas ShowTables then leaves the table name
    // unqualified.
    const std::string prefix = dbPrefix(database.empty() ? m_currentDB : database);
    std::string db;
    // The name is tested before the qualifier is built, and a name that fails either step returns
    // an error with no statement sent. An empty prefix skips the plain-name test and leaves db
    // empty.
    if ((!prefix.empty() && !ifxnames::IsPlainName(prefix)) || !DatabaseQualifier(Dialect(), prefix, db))
        return CheckInfResult(ifxrc::UnknownOption);
    const int version = ServerVersion();
    // Ends in a comma, as do the additions below, because each half of the union completes the
    // list with its own last column.
    std::string columns = "select tabname,owner,partnum,tabid,rowsize,ncols,nindexes,nrows,created,version,tabtype,"
                          "locklevel,npused,fextsize,nextsize,flags,site,dbname,";
    if (version >= kVersion9)
        columns += "type_xid,am_id,";
    if (version >= kVersion95)
        columns += "pagesize,";
    // The halves split at partnum, so the row comes from one of them: 1048576 is passed to DBINFO,
    // while 1048575 gets '_' instead. The union takes its column names from the first half, so the
    // last column is dbsname in both cases.
    const std::string id = std::to_string(tabid);
    // The program's fragments, a number and the qualifier written above.
    const std::string sql = columns + kDbspace + " from " + db + "systables where tabid=" + id +
                            " and partnum>1048575 union " + columns + "'_' from " + db + "systables where tabid=" +
                            id + " and partnum<1048576 order by 1";
    return SendCmdResult(sql, rows, message, false);
}

int TVNTInformix::ShowTables(const std::string &database, const std::string *name, TData &rows, std::string &message)
{
    const std::string prefix = dbPrefix(database);
    std::string db;
    if ((!prefix.empty() && !ifxnames::IsPlainName(prefix)) || !DatabaseQualifier(Dialect(), prefix, db))
        return CheckInfResult(ifxrc::UnknownOption);
    // A name with its owner ('joe'.stock) gives that owner's table only.
    std::string owner, bare;
    bool quoted = false;
    // The null test comes first because name may be missing. Trailing blanks are cut before the
    // split, so a padded catalogue value still matches.
    const bool owned = name && ifxnames::SplitOwner(TrimRight(*name), owner, bare, &quoted);
    // Ends in " and " when it is filled, so it can stand directly before the partnum test of each
    // half. Both halves need it; otherwise one of them would return tables of other names.
    std::string cond =
        name ? "LOWER(tabname) = " + TIfxDialect::QuoteLiteral(Lower(owned ? bare : TrimRight(*name))) + " and " : "";
    if (owned)
        // OwnerIs writes the owner as a literal.
        cond += OwnerIs(owner, quoted) + " and ";
    // The program's fragments, the qualifier and the condition written above.
    const std::string sql = std::string("select *,") + kDbspace + " from " + db + "systables where " + cond +
                            "partnum>1048575 union select *,'_' from " + db + "systables where " + cond +
                            "partnum<1048576 order by 1";
    return SendCmdResult(sql, rows, message, false);
}

// ---------------------------------------------------------------------------
// Result sets of the editor

int TVNTInformix::ShowDBObjects(const std::string &kind, const std::string &name)
{
    // Cleared before the lookup, so a failed one does not leave the earlier command behind.
    m_cmdInfo.clear();
    int id = 0, code = 0;
    // Fields and indexes belong to a table, so the name is looked up as a table name. For the
    // other kinds it names the object itself, and an empty name skips the lookup and leaves id 0,
    // which lists all objects of that kind.
    const bool fieldsOrIndexes = kind == kind::Feld || kind == kind::Index;
    if (fieldsOrIndexes)
        code = GetIdTab(name, "", id);
    else if (kind == kind::FuncProc || kind == kind::ProcProc || kind == kind::Sequence || kind == kind::Synonym ||
             kind == kind::Tabelle || kind == kind::Trigger || kind == kind::View) {
        if (!name.empty())
            code = InternalGetObjID(kind, name, id);
    } else
        return rc::NotSupported;
    if (code != 0)
        return code;
    return ShowDBObjects(kind, id);
}

// A positive id narrows the list to one object, and 0 or less drops that test. Fields are the
// exception: their id always goes into the statement, so 0 does not list the columns of all
// tables.
int TVNTInformix::ShowDBObjects(const std::string &kind, int objId)
{
    m_cmdInfo.clear();
    const std::string id = std::to_string(objId);
    std::string sql;
    if (kind == kind::Feld)
        sql = withTabid(FieldsQuery(), objId) + " order by c.colno";
    else if (kind == kind::FuncProc)
        // The program's query and a number.
        sql = std::string(kRoutineColumns) + " where isproc='f'" + (objId > 0 ? " and procid=" + id : "") +
              " order by procname";
    else if (kind == kind::ProcProc) {
        // Servers before 9.00 have only the first nine routine columns.
        if (ServerVersion() >= kVersion9)
            // The program's query and a number.
            sql = std::string(kRoutineColumns) + " where isproc!='f'" + (objId > 0 ? " and procid=" + id : std::string());
        else
            sql = "select procname,owner,procid,mode,retsize,symsize,datasize,codesize,numargs from sysprocedures" +
                  (objId > 0 ? " where procid=" + id : std::string());
        // Appended after both version branches, since each of them may or may not have added a
        // test on procid.
        sql += " order by procname";
    } else if (kind == kind::Index)
        sql = IndexQuery(objId, nullptr, true);
    else if (kind == kind::Sequence)
        // The program's query and a number.
        sql = std::string(kSequenceColumns) + "where s.tabid=t.tabid" + (objId > 0 ? " and t.tabid=" + id : "");
    else if (kind == kind::Synonym)
        sql = synonymColumns(false) + "t.tabid=s.tabid and st.tabid=s.btabid" + (objId > 0 ? " and s.tabid=" + id : "");
    else if (kind == kind::Tabelle) {
        // Used in both halves of the union, which split at tabid 100, where user tables begin.
        // Table 105 gets its dbspace from DBINFO, while system table 5 gets '_' in that column.
        const std::string cond = objId > 0 ? " and tabid = " + id : "";
        // The program's query and a number.
        sql = std::string("select *,") + kDbspace + " from systables where tabid>=100 and tabtype='T'" + cond +
              " union select *,'_' from systables where tabid<100 and tabtype='T'" + cond + " order by 1";
    } else if (kind == kind::Trigger)
        // The program's query and a number.
        sql = TriggerColumns() + " from systriggers r,systables t where t.tabid=r.tabid" +
              (objId > 0 ? " and r.trigid=" + id : "");
    else if (kind == kind::View)
        sql = std::string("select * from systables where tabid>=100 and tabtype='V'") +
              (objId > 0 ? " and tabid = " + id : "") + " order by 1";
    else
        return rc::NotSupported;
    return SendCmd(sql, m_cmdInfo);
}

} // namespace vnt
