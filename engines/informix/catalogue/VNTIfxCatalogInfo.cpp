// Object lookups by name, the information statements of the navigator's object
// loader, the dependency statements of its dependency loader and the captions of
// the information lines.
#include "engines/informix/catalogue/VNTIfxCatalog.h"

#include "core/VNTTools.h"
#include "engines/informix/VNTInformix.h"
#include "engines/informix/connection/VNTIfxNames.h"

namespace vnt {

using namespace ifxcat;

namespace {

// Turns the kind of an object and its name or id into catalogue statements, then runs or prepares
// them. The kind text is mapped to an InfoKind, which selects the id lookup, the information
// statement, its parameters and its captions. One path writes the id into the statement and sends
// it at once; the other prepares the statement, declares its parameters and later binds an id to
// the handle. Captions are matched to the result by position, so a statement's column order and
// its caption list must change together. The dependency statements use the prepared path too, with
// an id and a type letter as parameters.
enum class InfoKind { None, Table, View, Func, Proc, Seq, Syn, Trig };

// Text that matches none of the seven kinds gives None, which callers turn into NotSupported or an
// empty result. DBSchema has no value here; the InternalGetInfo methods branch off for it before
// they call this.
InfoKind infoKind(const std::string &kind)
{
    // The parameter does not hide the namespace of the same name: a name before :: is looked up
    // only among namespaces, types and templates.
    if (kind == kind::Tabelle)
        return InfoKind::Table;
    if (kind == kind::View)
        return InfoKind::View;
    if (kind == kind::FuncProc)
        return InfoKind::Func;
    if (kind == kind::ProcProc)
        return InfoKind::Proc;
    if (kind == kind::Sequence)
        return InfoKind::Seq;
    if (kind == kind::Synonym)
        return InfoKind::Syn;
    if (kind == kind::Trigger)
        return InfoKind::Trig;
    return InfoKind::None;
}

// Reads tabtype through the alias t, so a statement that includes this must name systables t.
// There is no else branch, so a type letter outside the list gives a null.
const char *kTabTypeCase = "case when t.tabtype = \"T\" then \"TABLE\" when t.tabtype = \"E\" then \"EXTERNAL\" "
                           "when t.tabtype = \"V\" then \"VIEW\" when t.tabtype = \"Q\" then \"SEQUENCE\" "
                           "when t.tabtype = \"P\" then \"PRIVATE SYNONYM\" when t.tabtype = \"S\" then \"PUBLIC SYNONYM\" "
                           "end tabtype";

// Captions of the information lines, in column order.
const std::vector<int> &captions(InfoKind k)
{
    // Thirteen ids for the thirteen columns of the Table and View statement: the first belongs to
    // tabid, the fourth to the extent count, the last to nextsize. A column added in InfoQuery
    // needs its id at the same place here. The lists are static because the function returns
    // references to them.
    static const std::vector<int> table{52114, 52141, 52221, 52222, 52127, 52119, 52116,
                                        52118, 52115, 52132, 52117, 52134, 52135};
    static const std::vector<int> func{52217, 52049, 52050, 52051, 52052, 52053, 52054};
    static const std::vector<int> proc{52040, 52049, 52050, 52051, 52052, 52053, 52054};
    static const std::vector<int> seq{52144, 52141, 52119, 52145, 52074, 52076, 52075, 52077, 52079, 52080};
    static const std::vector<int> syn{52218, 52219, 52220, 52091, 52119, 52096};
    static const std::vector<int> trig{52097, 52111, 52100, 52101, 52102, 52049};
    static const std::vector<int> none;
    switch (k) {
    case InfoKind::Table:
    case InfoKind::View:
        return table;
    case InfoKind::Func:
        return func;
    case InfoKind::Proc:
        return proc;
    case InfoKind::Seq:
        return seq;
    case InfoKind::Syn:
        return syn;
    case InfoKind::Trig:
        return trig;
    case InfoKind::None:
        return none;
    }
    // Reached only by a value outside the enumeration, since each enumerator returns in the
    // switch.
    return none;
}

// Every "?" of the text replaced by the id.
std::string withId(const std::string &text, const std::string &id)
{
    std::string out;
    // Replaces each mark, not just the first, because the table statement holds one in each half
    // of its union. With id 105, "trigid=?" becomes "trigid=105". The statement must therefore
    // hold no question mark inside a literal.
    for (char c : text)
        out += c == '?' ? id : std::string(1, c);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Lookups by name

int TVNTInformix::LookupId(const std::string &sql, int &id)
{
    // Set first, so the caller reads 0 after a failed select as well.
    id = 0;
    // Without a connection this reports 0 with id 0, so a code of 0 alone does not prove that an
    // object was found.
    if (State() != csConnected || m_connName.empty())
        return 0;
    std::string value;
    const int code = OneRowSelect(sql, CINTTYPE, 4, value);
    // A value that is not a whole number also ends as id 0, through the fallback of ToInt.
    if (code == 0)
        id = static_cast<int>(ToInt(value, 0));
    return code;
}

namespace {

// A name the caller qualified with its owner ('joe'.stock) finds only that
// owner's object: in a MODE ANSI database each owner may hold one of the name.
std::string byName(const std::string &head, const std::string &nameColumn, const std::string &name,
                   const std::string &tail, const std::string &owner)
{
    std::string ownerOfName, bare;
    bool quoted = false;
    // The name is split only when the caller passes no owner. With an explicit owner the whole
    // name is compared with the name column, even if it contains a dot.
    const bool qualified = owner.empty() && ifxnames::SplitOwner(name, ownerOfName, bare, &quoted);
    std::string sql =
        head + " where LOWER(" + nameColumn + ") = " + TIfxDialect::QuoteLiteral(Lower(qualified ? bare : name)) + tail;
    // For 'joe'.stock the statement compares the lowered name with stock, adds the tail, then
    // tests the owner joe as written, because it came in quotes. An owner passed as an argument
    // counts as unquoted and matches in either case. The tail must be empty or start with " and ",
    // since the where clause is already open.
    if (qualified || !owner.empty())
        // OwnerIs writes the owner as a literal.
        sql += " and " + OwnerIs(qualified ? ownerOfName : owner, qualified && quoted);
    return sql;
}

} // namespace

// Excludes views only, so the name of a synonym or a sequence is found here too.
int TVNTInformix::GetIdTab(const std::string &name, const std::string &owner, int &id)
{
    return LookupId(byName("select tabid from systables", "tabname", name, " and tabtype<>'V'", owner), id);
}

int TVNTInformix::GetIdView(const std::string &name, const std::string &owner, int &id)
{
    return LookupId(byName("select tabid from systables", "tabname", name, " and tabtype='V'", owner), id);
}

int TVNTInformix::GetIdSeq(const std::string &name, const std::string &owner, int &id)
{
    return LookupId(byName("select tabid from systables", "tabname", name, " and tabtype='Q'", owner), id);
}

int TVNTInformix::GetIdSyn(const std::string &name, const std::string &owner, int &id)
{
    // Accepts both private (P) and public (S) synonyms; the id is that of the synonym itself, not
    // of its base table.
    return LookupId(byName("select tabid from systables", "tabname", name, " and tabtype in ('P','S')", owner), id);
}

int TVNTInformix::GetIdTrig(const std::string &name, const std::string &owner, int &id)
{
    return LookupId(byName("select trigid from systriggers", "trigname", name, "", owner), id);
}

int TVNTInformix::GetIdFunc(const std::string &name, const std::string &owner, int &id)
{
    return LookupId(byName("select procid from sysprocedures", "procname", name, " and isproc='f'", owner), id);
}

// The isproc test is added only from 9.00 and not on XPS; elsewhere the name alone decides.
int TVNTInformix::GetIdProc(const std::string &name, const std::string &owner, int &id)
{
    // From 9.00 a function of the same name is a different routine.
    const bool split = ServerVersion() >= kVersion9 && !IsXPS();
    return LookupId(byName("select procid from sysprocedures", "procname", name, split ? " and isproc<>'f'" : "", owner),
                    id);
}

// Passes an empty owner to the lookups, which lets byName take the owner from a qualified name.
int TVNTInformix::InternalGetObjID(const std::string &kind, const std::string &name, int &objId)
{
    objId = 0;
    switch (infoKind(kind)) {
    case InfoKind::Func:
        return GetIdFunc(name, "", objId);
    case InfoKind::Proc:
        return GetIdProc(name, "", objId);
    case InfoKind::Seq:
        return GetIdSeq(name, "", objId);
    case InfoKind::Syn:
        return GetIdSyn(name, "", objId);
    case InfoKind::Table:
        return GetIdTab(name, "", objId);
    case InfoKind::Trig:
        return GetIdTrig(name, "", objId);
    case InfoKind::View:
        return GetIdView(name, "", objId);
    case InfoKind::None:
        break;
    }
    // An unknown kind is reported through the id -1 together with code 0, so callers must check
    // the kind or the id and not only the code.
    objId = -1;
    return 0;
}

// ---------------------------------------------------------------------------
// Information statements

std::string TVNTInformix::InfoQuery(const std::string &kind)
{
    // Each statement marks the object id with "?", which withId fills in as text or
    // InternalPrepInfo declares as a parameter. An empty string means the kind has no statement.
    switch (infoKind(kind)) {
    case InfoKind::Func:
    case InfoKind::Proc:
        return "select procid,case when mode = \"d\" then \"DBA PROTECTED\" when mode = \"D\" then \"DBA\" "
               "when mode = \"o\" then \"OWNER PROTECTED\" when mode = \"O\" then \"OWNER\" "
               "when mode = \"p\" or mode = \"P\" then \"DBS PROTECTED\" "
               "when mode = \"r\" then \"RESTRICTED PROTECTED\" when mode = \"R\" then \"RESTRICTED\" end mode,"
               "retsize,symsize,datasize,codesize,numargs from sysprocedures where procid=?";
    case InfoKind::Seq:
        return "select seqid,DBINFO(\"DBSPACE\",partnum) dbsname,created,start_val,inc_val,max_val,min_val,"
               "case when cycle = \"1\" then \"YES\" else \"NO\" end cycle,cache,"
               "case when order = \"1\" then \"ORDER\" else \"NO ORDER\" end order "
               "from syssequences,systables where syssequences.tabid=? and systables.tabid=syssequences.tabid";
    // The base object is reached through btabid and written with its owner in quotes: owner "joe"
    // padded with blanks and table stock give 'joe'.stock. TRIM is needed because the padding
    // would otherwise end up inside the quotes.
    case InfoKind::Syn:
        return "select t.tabid,s.btabid,\"'\" || TRIM(st.owner) || \"'.\" || TRIM(st.tabname) objname,"
               "case when t.tabtype = \"P\" then \"PRIVATE SYNONYM\" when t.tabtype = \"S\" then \"PUBLIC SYNONYM\" "
               "end syntype,t.created,"
               "case when st.tabtype = \"Q\" then \"SEQUENCE\" when st.tabtype = \"V\" then \"VIEW\" "
               "when st.tabtype = \"T\" then \"TABLE\" end objtype "
               "from syssyntable s,systables t,systables st where t.tabid=? and s.tabid=t.tabid and st.tabid=s.btabid";
    case InfoKind::Trig:
        return "select trigid,tabname,case when event = \"i\" or event = \"I\" then \"INSERT\" "
               "when event = \"u\" or event = \"U\" then \"UPDATE\" when event = \"d\" or event = \"D\" then \"DELETE\" "
               "when event = \"S\" then \"SELECT TRIGGER\" end event,old,new,"
               "case when mode = \"O\" or mode = \"\" then \"OWNER\" end mode "
               "from systriggers,systables where trigid=? and systables.tabid=systriggers.tabid";
    case InfoKind::Table:
    case InfoKind::View: {
        // The table's own page size is used where systables has that column, from 9.50; before
        // that the one size in m_pageSize serves for all tables. With 8 pages of 2048 bytes the
        // size is 16384.
        const std::string size = ServerVersion() >= kVersion95
                                     ? "i.ti_nptotal * t.pagesize size,"
                                     : "i.ti_nptotal*" + std::to_string(m_pageSize) + " size,";
        // Builds one half of the union. The joined sysptnext rows are counted as extents, so each
        // selected column except the fourth, the count itself, must be in the group by list. The
        // outer joins keep the table's row when sysmaster has no match.
        auto half = [&](const char *space, const char *cond) {
            return std::string("select t.tabid,") + space + "," + size + "count(*) extents," + kTabTypeCase +
                   ",t.created,t.ncols,t.nrows,t.rowsize,"
                   "case when t.locklevel = \"B\" then \"PAGE\" when t.locklevel = \"P\" then \"PAGE\" "
                   "when t.locklevel = \"R\" then \"ROW\" when t.locklevel = \"T\" then \"TABLE\" end locklevel,"
                   "t.nindexes,t.fextsize,t.nextsize "
                   "from systables t,outer(sysmaster:systabinfo i),outer(sysmaster:sysptnext n) " +
                   cond + "group by 1,2,3,5,6,7,8,9,10,11,12,13";
        };
        // The two conditions on partnum exclude each other, so a table comes from one half only:
        // 1048577 is resolved by DBINFO, while 1048576 and below get the fixed name rootdbs. Both
        // halves carry the id, which is why this statement takes two parameters.
        return half("DBINFO(\"DBSPACE\",t.partnum) dbsname",
                    "where t.tabid=? and t.partnum>1048576 and i.ti_partnum=t.partnum and n.pe_partnum=t.partnum ") +
               " union " +
               half("'rootdbs' dbsname",
                    "where t.tabid=? and t.partnum<=1048576 and i.ti_partnum=t.partnum and n.pe_partnum=t.partnum ");
    }
    case InfoKind::None:
        break;
    }
    return {};
}

int TVNTInformix::InternalGetInfo(const std::string &kind, int objId)
{
    // The schema information concerns no single object, so objId is ignored here.
    if (kind == kind::DBSchema)
        return GetInfoSchema();
    m_cmdInfo.clear();
    const std::string sql = InfoQuery(kind);
    if (sql.empty())
        return rc::NotSupported;
    return SendCmd(withId(sql, std::to_string(objId)), m_cmdInfo);
}

int TVNTInformix::InternalGetInfo(const std::string &kind, const std::string &objName)
{
    if (kind == kind::DBSchema)
        return GetInfoSchema();
    m_cmdInfo.clear();
    int id = 0, code = 0;
    switch (infoKind(kind)) {
    // Checked before the lookup because InternalGetObjID answers an unknown kind with code 0 and
    // id -1, which would pass the test below.
    case InfoKind::None:
        return rc::NotSupported;
    default:
        code = InternalGetObjID(kind, objName, id);
        break;
    }
    // A nonzero lookup code goes back to the caller unchanged, and the information statement is
    // not sent.
    if (code != 0)
        return code;
    return InternalGetInfo(kind, id);
}

// The handle is nullptr when the kind has no statement. Otherwise it must later be filled by
// InternalSetInfo with the same kind, because the kind decides how many parameters there are.
int TVNTInformix::InternalPrepInfo(const std::string &kind, TVNTStmtHandle &handle)
{
    handle = nullptr;
    const InfoKind k = infoKind(kind);
    const std::string sql = InfoQuery(kind);
    if (sql.empty())
        return rc::NotSupported;
    const char *param = k == InfoKind::Func || k == InfoKind::Proc ? "procid"
                        : k == InfoKind::Trig                      ? "trigid"
                                                                   : "tabid";
    // Table and View hold the id once in each half of their union, so the same parameter is
    // declared at positions 0 and 1. The loop stops at the first failing code.
    const int count = k == InfoKind::Table || k == InfoKind::View ? 2 : 1;
    int code = InternalPrepareStmt(sql, handle, count);
    for (int i = 0; code == 0 && i < count; ++i)
        code = InternalAddParam(handle, i, param, 2);
    return code;
}

int TVNTInformix::InternalSetInfo(const std::string &kind, TVNTStmtHandle stmt, const std::string &id)
{
    const InfoKind k = infoKind(kind);
    if (k == InfoKind::None)
        return rc::NotSupported;
    int code = InternalSetParam(stmt, 0, id);
    // Binds the second half of the union as well; the condition must agree with the count in
    // InternalPrepInfo.
    if (code == 0 && (k == InfoKind::Table || k == InfoKind::View))
        code = InternalSetParam(stmt, 1, id);
    return code;
}

// ---------------------------------------------------------------------------
// Dependencies

namespace {

// With from set, the given object is the dependent side and the rows are the objects it is built
// on; otherwise it is the base and the rows are what depends on it. Both forms take the id first
// and the type letter second. Distinct folds repeated dependency rows into one.
std::string depQuery(bool from)
{
    // The program's fragments only; the ids go as parameters.
    return std::string("select distinct t.owner,t.tabname,") + kTabTypeCase +
           ",t.created from systables t,sysdepend d where " +
           (from ? "t.tabid=d.btabid and d.dtabid=? and d.dtype=?" : "t.tabid=d.dtabid and d.btabid=? and d.btype=?") +
           " order by t.tabname";
}

} // namespace

int TVNTInformix::InternalPrepFromDep(TVNTStmtHandle &handle)
{
    int code = InternalPrepareStmt(depQuery(true), handle, 2);
    if (code == 0)
        code = InternalAddParam(handle, 0, "dtabid", 2);
    if (code == 0)
        code = InternalAddParam(handle, 1, "dtype", 0);
    return code;
}

int TVNTInformix::InternalPrepToDep(TVNTStmtHandle &handle)
{
    int code = InternalPrepareStmt(depQuery(false), handle, 2);
    if (code == 0)
        code = InternalAddParam(handle, 0, "btabid", 2);
    if (code == 0)
        code = InternalAddParam(handle, 1, "btype", 0);
    return code;
}

int TVNTInformix::InternalSetFromDep(TVNTStmtHandle stmt, const std::string &id, int kindCode)
{
    int code = InternalSetParam(stmt, 0, id);
    // The type letter is needed next to the id because the statement filters on both. Code 11
    // selects V, and other codes select T.
    if (code == 0)
        code = InternalSetParam(stmt, 1, kindCode == 11 ? "V" : "T");
    return code;
}

int TVNTInformix::InternalSetToDep(TVNTStmtHandle stmt, const std::string &id, int kindCode)
{
    // Both dependency statements have the same parameter order, so one binding routine serves the
    // two directions.
    return InternalSetFromDep(stmt, id, kindCode);
}

// ---------------------------------------------------------------------------
// Captions

int TVNTInformix::Translate(const std::string &kind, TStringList &lines)
{
    const std::vector<int> &ids = captions(infoKind(kind));
    // Stops at the shorter of the two lists, so surplus lines keep their text and an unknown kind
    // changes nothing.
    for (std::size_t i = 0; i < ids.size() && static_cast<int>(i) < lines.Count(); ++i) {
        const std::string line = lines[static_cast<int>(i)];
        const std::size_t eq = line.find('=');
        // Keeps what follows the first equals sign, so a value with such a sign in it survives:
        // "old=a=b" keeps "a=b". A line without one gets the caption and an empty value.
        lines.Put(static_cast<int>(i), caption(ids[i]) + "=" + (eq == std::string::npos ? "" : line.substr(eq + 1)));
    }
    return 0;
}

} // namespace vnt
