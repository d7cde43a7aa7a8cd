// DDL texts of stored routines, views, triggers, sequences and synonyms, read from
// the current database's catalogue. Stored texts come in pieces whose blanks at
// the end belong to the text, so they are read with the keep-blanks switch on.
#include "engines/informix/VNTInformix.h"

#include "engines/informix/catalogue/VNTIfxRows.h"

namespace vnt {

namespace {

// Trailing blanks and control characters off, one ";" and a line feed.
std::string finish(std::string text)
{
    // The cast matters: where char is signed, bytes above 127 (accented letters, UTF-8) would be
    // negative, count as at most 32 and be cut off the end.
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 32)
        text.pop_back();
    // "end function" and "end function; " both come out as "end function;" plus the line feed. A
    // text already closed gets no second semicolon, and an empty one becomes ";" alone.
    if (text.empty() || text.back() != ';')
        text += ";";
    return text + "\n";
}

// Puts the id into a query pattern in place of "%d". The id is an int, so what goes in is a plain
// number and needs no quoting.
std::string fill(const char *pattern, int id)
{
    return ReplaceString("%d", std::to_string(id), pattern, true);
}

void appendGrants(const TStringList &grants, std::string &ddl)
{
    for (int i = 0; i < grants.Count(); ++i)
        ddl += grants[i];
}

} // namespace

// The shared reader behind functions, procedures and views. The pattern must select the owner, a
// text piece, its sequence number and the object's name in exactly this order, one row per piece
// sorted by sequence number, because the columns are fetched by position. m_cmdInfo is not cleared
// here; the callers do that first.
int TVNTInformix::ReadStoredText(const char *pattern, int id, std::uint8_t options, char grantKind, std::string &ddl,
                                 std::string &owner, std::string &name)
{
    ddl.clear();
    owner.clear();
    name.clear();
    TIfxRows rows;
    const int code = SendCmdResult(fill(pattern, id), rows.data, m_cmdInfo, true);
    if (code != 0)
        return code;
    // Owner and name repeat on each row, so the first row is enough. Reading with blanks kept
    // leaves the padding of these two columns in place as well, hence the trimming.
    owner = TrimRightEx(rows.Get(1, std::size_t(0)));
    name = TrimRightEx(rows.Get(1, std::size_t(3)));
    std::string text;
    // Pieces are joined untrimmed and with nothing between them, as a piece may end anywhere:
    // "select a " and "from t" must become "select a from t", and a word cut in two must close up
    // again.
    for (int r = 1; r <= rows.Count(); ++r)
        text += rows.Get(r, std::size_t(1));
    ddl = finish(text);
    if (!(options & 1))
        return 0;
    // A view made gets PUBLIC's default rights: they go first, as the table's DDL
    // takes them, so that the view has exactly the rights read.
    if (grantKind == 'V')
        ddl += "REVOKE ALL ON " + OwnedIdent(owner, name) + " FROM PUBLIC;\n";
    TStringList grants;
    const int grantCode = grantKind == 'P' ? ReadProcedureGrants(id, grants, m_cmdInfo, nullptr, nullptr)
                                           : ReadTabKindGrants(grantKind, id, grants, m_cmdInfo, nullptr);
    // Grants already in the list are added even when reading them failed. The DDL is then filled
    // while the return value is nonzero, so a caller must look at the code.
    appendGrants(grants, ddl);
    return grantCode;
}

// Functions and procedures sit in the same catalogue tables, and the query does not ask which of
// the two the id belongs to: a procedure's id given here yields the procedure's text.
int TVNTInformix::ReadDBFunction(int id, std::uint8_t options, std::string &ddl, std::string &owner, std::string &name)
{
    m_cmdInfo.clear();
    return ReadStoredText("select p.owner,b.data,b.seqno,p.procname from sysprocbody b,sysprocedures p "
                          "where p.procid =%d and b.procid=p.procid and b.datakey='T' order by b.seqno",
                          id, options, 'P', ddl, owner, name);
}

int TVNTInformix::ReadDBProcedure(int id, std::uint8_t options, std::string &ddl, std::string &owner,
                                  std::string &name)
{
    m_cmdInfo.clear();
    return ReadStoredText("select p.owner,b.data,b.seqno,p.procname from sysprocbody b,sysprocedures p "
                          "where p.procid=%d and b.procid=p.procid and b.datakey='T' order by b.seqno",
                          id, options, 'P', ddl, owner, name);
}

int TVNTInformix::ReadDBView(int id, std::uint8_t options, std::string &ddl, std::string &owner, std::string &name)
{
    m_cmdInfo.clear();
    return ReadStoredText("select t.owner,v.viewtext,v.seqno,t.tabname from sysviews v,systables t "
                          "where t.tabid=%d and v.tabid=t.tabid order by v.seqno",
                          id, options, 'V', ddl, owner, name);
}

// A trigger has no rights of its own, so the options are ignored. ReadStoredText cannot serve
// here, because the text is made of two kinds of rows, header and action, and the name sits in
// another column.
int TVNTInformix::ReadDBTrigger(int id, std::uint8_t, std::string &ddl, std::string &owner, std::string &name)
{
    m_cmdInfo.clear();
    ddl.clear();
    owner.clear();
    name.clear();
    TIfxRows rows;
    // The header rows (datakey 'D') get sort value 0 and the action rows ('A') 1. Ordering by
    // columns 4 and 3 thus puts the header first and keeps the pieces of each group in sequence.
    // Both halves need the id, so both "%d" must be replaced.
    const std::string sql = ReplaceString(
        "%d", std::to_string(id),
        "select t.owner,TRIM(b.data),b.seqno,0 sort,t.trigname from systrigbody b,systriggers t "
        "where t.trigid=%d and b.trigid=t.trigid and b.datakey='D' union "
        "select t.owner,b.data,b.seqno,1,t.trigname from systrigbody b,systriggers t "
        "where t.trigid=%d and b.trigid=t.trigid and b.datakey='A' order by 4,3",
        true);
    const int code = SendCmdResult(sql, rows.data, m_cmdInfo, true);
    if (code != 0)
        return code;
    owner = TrimRightEx(rows.Get(1, std::size_t(0)));
    name = TrimRightEx(rows.Get(1, std::size_t(4)));
    // The header has been trimmed, so the line feed is needed to keep it from running into the
    // first word of the action.
    std::string text = TrimRightEx(rows.Get(1, std::size_t(1))) + "\n";
    for (int r = 2; r <= rows.Count(); ++r)
        text += rows.Get(r, std::size_t(1));
    ddl = finish(text);
    return 0;
}

int TVNTInformix::ReadDBSequence(int id, std::uint8_t options, std::string &ddl, std::string &owner,
                                 std::string &name)
{
    m_cmdInfo.clear();
    ddl.clear();
    owner.clear();
    name.clear();
    TIfxRows rows;
    const int code = SendCmdResult(fill("select t.owner,t.tabname,t.tabid,s.seqid,s.start_val,s.inc_val,s.min_val,"
                                        "s.max_val,s.cycle,s.restart_val,s.cache,s.order from systables t,"
                                        "syssequences s where t.tabid=%d and s.tabid=t.tabid",
                                        id),
                                   rows.data, m_cmdInfo, false);
    if (code != 0)
        return code;
    owner = rows.Get(1, "owner");
    name = rows.Get(1, "tabname");
    std::string text = "CREATE SEQUENCE '" + owner + "'." + name;
    const std::string inc = rows.Get(1, "inc_val"), min = rows.Get(1, "min_val"), max = rows.Get(1, "max_val"),
                      cache = rows.Get(1, "cache");
    std::string start = rows.Get(1, "start_val");
    // A backup's sequence goes on where it stands: the value it hands out next,
    // kept in its partition's header.
    if (options & kSeqStartAtNext) {
        TIfxRows next;
        // A failed look-up of the next value is no error for the caller: its message ends up here
        // and is dropped, and the catalogue's start_val stays in use.
        std::string ignored;
        // The table's id, a number.
        const int nextCode = Quietly(*this, [&] {
            return SendCmdResult("select p.serial8v from sysmaster:sysptnhdr p,systables t where t.tabid=" +
                                     std::to_string(id) + " and p.partnum=t.partnum and t.partnum<>0",
                                 next.data, ignored, false);
        });
        // A sequence begun at 1 whose header holds 501 is written as START WITH 501, so a restored
        // copy does not hand out 1 to 500 again.
        const std::string value = TrimEx(next.Get(1, std::size_t(0)));
        if (nextCode == 0 && !value.empty())
            start = value;
    }
    // The catalogue's numbers.
    if (inc != "1")
        text += " INCREMENT BY " + inc;
    if (!start.empty())
        text += " START WITH " + start;
    if (!min.empty())
        text += " MINVALUE " + min;
    if (!max.empty())
        text += " MAXVALUE " + max;
    text += rows.Get(1, "cycle") == "1" ? " CYCLE" : " NOCYCLE";
    text += cache.empty() ? " NOCACHE" : " CACHE " + cache;
    ddl = text + ";\n";
    if (!(options & 1))
        return 0;
    TStringList grants;
    const int grantCode = ReadTabKindGrants('Q', id, grants, m_cmdInfo, nullptr);
    appendGrants(grants, ddl);
    return grantCode;
}

int TVNTInformix::ReadDBSynonym(int id, std::uint8_t, std::string &ddl, std::string &owner, std::string &name)
{
    m_cmdInfo.clear();
    ddl.clear();
    owner.clear();
    name.clear();
    TIfxRows rows;
    // A synonym for a table of another database (or server) has no base in this
    // catalogue: the synonym's own row names it.
    const int code = SendCmdResult(fill("select t.tabtype,t.owner,t.tabname,st.owner,st.tabname,s.servername,s.dbname,"
                                        "s.owner,s.tabname from systables t,outer(systables st),syssyntable s "
                                        "where t.tabid=%d and s.tabid=t.tabid and st.tabid=s.btabid",
                                        id),
                                   rows.data, m_cmdInfo, false);
    if (code != 0)
        return code;
    std::string target;
    // The outer join leaves the base table's name empty when the base is not in this database;
    // only then is the target put together from the synonym's own row.
    if (!rows.Get(1, std::size_t(4)).empty()) {
        target = "'" + rows.Get(1, std::size_t(3)) + "'." + rows.Get(1, std::size_t(4));
    } else {
        const std::string server = TrimRightEx(rows.Get(1, std::size_t(5)));
        const std::string database = TrimRightEx(rows.Get(1, std::size_t(6)));
        const std::string table = TrimRightEx(rows.Get(1, std::size_t(8)));
        // Without a database and a table no target can be named. The code 1 is returned with ddl,
        // owner and name still empty.
        if (database.empty() || table.empty())
            return 1;
        target = CatalogIdent(database) + (server.empty() ? "" : "@" + CatalogIdent(server)) + ":" +
                 OwnedIdent(TrimRightEx(rows.Get(1, std::size_t(7))), table);
    }
    owner = rows.Get(1, std::size_t(1));
    name = rows.Get(1, std::size_t(2));
    // The names quoted by OwnedIdent and above.
    ddl = std::string("CREATE") + (rows.Get(1, std::size_t(0)) == "P" ? " PRIVATE" : "") + " SYNONYM " +
          OwnedIdent(owner, name) + " FOR " + target + ";\n";
    return 0;
}

// The by-name forms look the object up first; a name with its owner
// ('joe'.name) finds that owner's object only (the look-up splits it).
#define VNT_IFX_BY_NAME(Op, lookup)                                                                                   \
    int TVNTInformix::Op(const std::string &objName, std::uint8_t options, std::string &ddl, std::string &owner)      \
    {                                                                                                                 \
        m_cmdInfo.clear();                                                                                            \
        ddl.clear();                                                                                                  \
        owner.clear();                                                                                                \
        int id = 0;                                                                                                   \
        if (const int code = lookup(objName, std::string(), id); code != 0)                                                \
            return code;                                                                                              \
        std::string name;                                                                                             \
        return Op(id, options, ddl, owner, name);                                                                     \
    }

// Each expansion defines the overload taking a name. It calls the overload taking an id under the
// same method name, told apart by the int first argument and the extra name parameter; the name
// found there is thrown away.
VNT_IFX_BY_NAME(ReadDBFunction, GetIdFunc)
VNT_IFX_BY_NAME(ReadDBProcedure, GetIdProc)
VNT_IFX_BY_NAME(ReadDBView, GetIdView)
VNT_IFX_BY_NAME(ReadDBSequence, GetIdSeq)
VNT_IFX_BY_NAME(ReadDBTrigger, GetIdTrig)
#undef VNT_IFX_BY_NAME

int TVNTInformix::ReadDBSynonym(const std::string &, std::uint8_t, std::string &ddl, std::string &owner)
{
    // Only the form by id can read a synonym. The outputs are cleared even so, so that a caller
    // does not take a previous object's text for this one's.
    ddl.clear();
    owner.clear();
    return rc::NotSupported;
}

// The server has no events.
int TVNTInformix::ReadDBEvent(int, std::uint8_t, std::string &ddl, std::string &owner, std::string &name)
{
    ddl.clear();
    owner.clear();
    name.clear();
    return rc::NotSupported;
}

int TVNTInformix::ReadDBEvent(const std::string &, std::uint8_t, std::string &ddl, std::string &owner)
{
    ddl.clear();
    owner.clear();
    return rc::NotSupported;
}

} // namespace vnt
