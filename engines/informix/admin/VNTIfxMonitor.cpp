// What the engine reports about a running server, all from "sysmaster": its up
// time, the fourteen server statistics and their queries, the status counters
// and configuration values the health monitor samples, and the configuration
// table of the system-variables window.
#include "engines/informix/VNTInformix.h"

#include "engines/informix/catalogue/VNTIfxRows.h"

#include <cmath>
#include <cstdio>

namespace vnt {

namespace {

// The position of a row is its statistic number: GetServerStatistics counts the rows from 1, and
// InternalSelectStatistic switches on that count. Moving a row here without moving its case puts a
// caption over another statistic's query.
struct Statistic {
    int caption, hint, help;
};
// By statistic number 1 .. 14.
constexpr Statistic kStatistics[] = {
    {52164, 52165, 6700}, {52166, 52167, 6800}, {52168, 52169, 6900}, {52170, 52171, 7000}, {52174, 52175, 7100},
    {52172, 52173, 7200}, {52176, 52177, 7300}, {52178, 52179, 7400}, {52180, 52181, 7500}, {52184, 52185, 7600},
    {52186, 52187, 7650}, {52188, 52189, 7670}, {52190, 52191, 7680}, {52192, 52193, 7690},
};

} // namespace

// Splits the seconds into days without padding and two-digit hours, minutes and seconds. 93784
// gives 1 day with 7384 left, so the text is "1 02:03:04".
std::string IfxUpTimeText(long long seconds)
{
    // The largest long long makes a day count of fifteen digits, so the text and its terminator
    // fit well within 64 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%lld %02lld:%02lld:%02lld", seconds / 86400, seconds % 86400 / 3600,
                  seconds % 3600 / 60, seconds % 60);
    return text;
}

void TVNTInformix::GetServerUpTime(std::string &upTime)
{
    upTime = "???";
    // The state is read once, so both comparisons below judge the same value.
    const std::uint8_t state = State();
    if (m_connName.empty() || (state != csConnecting && state != csConnected))
        return;
    // A steady clock is used because setting the computer's time must not move the up time. It is
    // taken before the query, so on the first call the elapsed time below is zero.
    const auto now = std::chrono::steady_clock::now();
    // A negative value means not read yet. A failed read leaves it negative, so the next call asks
    // again.
    if (m_upTimeSeconds < 0) {
        std::string value;
        // The server subtracts two of its own times, so a difference between its clock and the
        // local one does not matter.
        const int code = Quietly(*this, [&] { return OneRowSelect("select (sh_curtime-sh_boottime) from sysmaster:sysshmvals", CINTTYPE, 4, value); });
        if (code != 0)
            return;
        m_upTimeSeconds = std::atoll(value.c_str());
        m_upTimeRead = now;
    }
    const double elapsed = std::chrono::duration<double>(now - m_upTimeRead).count();
    // Part seconds count as whole ones: 100 seconds read 2.3 seconds ago show as 103. The tiny
    // subtraction keeps a rounding error just above a whole number, such as 5.0000000001, from
    // becoming 6.
    upTime = IfxUpTimeText(m_upTimeSeconds + static_cast<long long>(std::ceil(elapsed - 1e-9)));
}

// Builds the entries from the table alone, without asking the server. They are appended, so
// whatever the caller already has in the vector stays.
int TVNTInformix::GetServerStatistics(std::vector<TVNTStatisticEntry> &entries)
{
    int number = 0;
    for (const Statistic &s : kStatistics) {
        TVNTStatisticEntry e;
        e.CaptionId = s.caption;
        e.DescriptionId = s.hint;
        // Incremented before use, so the first entry gets 1, the lowest number
        // InternalSelectStatistic accepts.
        e.Number = ++number;
        // The node kinds the entry is offered for (databases, folders, objects), as
        // every engine gives them; the entry carries no field for its help topic.
        e.Ordinal = -256000;
        entries.push_back(e);
    }
    return 0;
}

// Gives four captions, as many as ReadDBSysVars selects columns. The order of the list is the
// order of the captions and is not numeric, so it must not be sorted.
int TVNTInformix::GetSysVarCols(TStringList &captions)
{
    captions.Clear();
    for (int id : {52207, 52208, 52210, 52209})
        captions.Add(caption(id));
    return 0;
}

// The two kinds treat the list differently: status values are merged into what it holds, while
// configuration values replace it. Any other kind is refused before anything is changed.
int TVNTInformix::ReadVars(int kind, TStringList &values)
{
    if (kind != rvStatus && kind != rvConfiguration)
        return rc::NotSupported;
    m_cmdInfo.clear();
    EnsureSysmaster();
    TIfxRows rows;
    if (kind == rvStatus) {
        // The single wide row is turned on its side, each column name becoming a key. If it does
        // not arrive as exactly one row, these values are left out and the profile below is still
        // read.
        int code = SendCmdResult("select * from sysmaster:sysshmvals", rows.data, m_cmdInfo, false);
        // Row 0 of the data holds the column names; the values start at row 1, which is why the
        // name comes from data[0] and the value from Get(1, c).
        if (code == 0 && rows.Count() == 1)
            for (std::size_t c = 0; c < rows.data[0].size(); ++c)
                values.SetValue(rows.data[0][c], rows.Get(1, c));
        // The same buffer takes a result of another shape next, so the wide row is dropped first.
        rows.Clear();
        code = SendCmdResult("select name,value from sysmaster:sysprofile order by name", rows.data, m_cmdInfo, false);
        // The name is trimmed so that padding does not become part of the key. The cast picks the
        // column by index; a bare 0 is also a null pointer constant and could be taken for a
        // column name.
        for (int r = 1; r <= rows.Count(); ++r)
            values.SetValue(TrimRightEx(rows.Get(r, std::size_t(0))), rows.Get(r, std::size_t(1)));
        return code;
    }
    // Sorting by value within a name gives repeated names a stable order, so the numbers added to
    // them below stay the same while the values do.
    const int code = SendCmdResult("select cf_name,cf_effective from sysmaster:syscfgtab order by cf_name,cf_effective",
                                   rows.data, m_cmdInfo, false);
    // Code 1 is an empty result and counts as success here. The list is cleared only after this
    // check, so an error or an empty result leaves the caller's old values in place.
    if (code != 0)
        return code == 1 ? 0 : code;
    values.Clear();
    for (int r = 1; r <= rows.Count(); ++r) {
        const std::string name = TrimRightEx(rows.Get(r, std::size_t(0))), value = rows.Get(r, std::size_t(1));
        // Shared-memory listeners are no network ports.
        if (SameTextA(name, "NETTYPE") && IfxLower(value).find("shm,") != std::string::npos)
            continue;
        // A parameter can occur several times, but the list is looked up by name. The number is
        // always added to the bare name, so three rows named X become X, X1 and X2, not X12.
        std::string unique = name;
        for (int n = 1; values.IndexOfName(unique) >= 0; ++n)
            unique = name + std::to_string(n);
        values.Add(unique + "=" + value);
    }
    return 0;
}

// Reads the configuration with its original, effective and default values while the session stands
// in sysmaster. The keeper object is built before SelectDBI changes the database and lives until
// the query has returned, so these lines must keep their order.
int TVNTInformix::ReadDBSysVars(const std::string &mask, TData &vars)
{
    m_cmdInfo.clear();
    const TSessionKeep back(*this, {"exclusive", "isolation"}, true);
    std::string message;
    // The outcome is not examined: the query names sysmaster itself and so does not depend on this
    // switch.
    SelectDBI("sysmaster", message, false);
    // Both sides of the mask comparison are put in lower case, so "LOG*" also finds names written
    // in small letters.
    std::string sql = "select cf_name,cf_original,cf_effective,cf_default from sysmaster:syscfgtab";
    // A mask filters the names (the program passes none).
    if (!mask.empty())
        sql += " where LOWER(cf_name) matches " + IfxLiteral(IfxLower(mask));
    // The sort clause is added last because it has to follow the optional where clause.
    return SendCmdResult(sql + " order by cf_name", vars, m_cmdInfo, false);
}

// Chooses the query by number and runs it as the last step. Cases 4, 13 and 14 first fill
// temporary tables and stop with the error code if that fails. The database narrows only cases 9
// and 13, the object only case 9.
int TVNTInformix::InternalSelectStatistic(int statistic, int objType, const std::string &database,
                                          const std::string &object, const std::string &subObject)
{
    if (statistic < 1 || statistic > 14)
        return rc::NotSupported;
    m_cmdInfo.clear();
    EnsureSysmaster();
    // Temporary tables outlive the call because the final select reads them, so they are removed
    // before being built again. On first use there is nothing to drop; that error goes to a string
    // nobody reads.
    auto dropQuietly = [&](const char *table) {
        std::string ignored;
        TErrorsQuiet quiet(*this);
        ExecuteDirect(std::string("drop table ") + table, ignored);
    };
    // Unlike the drops, these statements report into m_cmdInfo, so the user sees why a statistic
    // could not be built.
    auto prepare = [&](const std::string &sql) { return ExecuteDirect(sql, m_cmdInfo); };
    const bool newPages = ServerVersion() > 949;
    std::string sql;
    switch (statistic) {
    case 1:
        // Adds up the chunks of each dbspace. With 1000 pages of which 250 are free it reports 750
        // used and 25 percent free.
        sql = "select d.name dbspace,sum(c.chksize) Pages_size,sum(c.chksize)-sum(c.nfree) Pages_used,"
              "sum(c.nfree) Pages_free,round((sum(c.nfree))/(sum(c.chksize))*100,2) percent_free "
              "from sysmaster:sysdbspaces d,sysmaster:syschunks c where d.dbsnum=c.dbsnum group by 1 order by 1";
        break;
    case 2:
        sql = "select d.name dbspace,d.is_mirrored,d.is_blobspace,d.is_temp,c.chknum chunknum,c.fname device,"
              "c.offset dev_offset,c.is_offline,c.is_recovering,c.is_blobchunk,c.is_inconsistent,c.chksize pages_size,"
              "(c.chksize-c.nfree) pages_used,c.nfree pages_free,round((c.nfree/c.chksize)*100,2) percent_free,"
              "c.mfname mirror_device,c.moffset mirror_offset,c.mis_offline,c.mis_recovering "
              "from sysmaster:sysdbspaces d,sysmaster:syschunks c where d.dbsnum=c.dbsnum order by 1,5";
        break;
    case 3:
        // The free extents carry only a chunk number, so the join goes through the chunks to reach
        // the dbspace name.
        sql = "select d.name dbspace,f.chknum,f.extnum,f.start,f.leng free_pages "
              "from sysmaster:sysdbspaces d,sysmaster:syschunks c,sysmaster:syschfree f "
              "where d.dbsnum=c.dbsnum and c.chknum=f.chknum order by 1,2,3";
        break;
    case 4: {
        dropQuietly("A");
        dropQuietly("B");
        // Primary and mirror chunks go into one table, told apart by chktype, because the rows are
        // needed twice: for the totals and for the final list.
        if (int code = prepare("select name[1,10] dbspace,chknum,\"Primary\" chktype,reads,writes,pagesread,"
                               "pageswritten from sysmaster:syschktab c,sysmaster:sysdbstab d "
                               "where c.dbsnum=d.dbsnum union all select name[1,10] dbspace,chknum,\"Mirror\" chktype,"
                               "reads,writes,pagesread,pageswritten from sysmaster:sysmchktab c,sysmaster:sysdbstab d "
                               "where c.dbsnum=d.dbsnum into temp A with no log");
            code != 0)
            return code;
        // B holds a single row of totals. Joining it to A without a condition therefore repeats
        // the totals beside every chunk without multiplying the rows; 50 of 200 reads gives 25
        // percent.
        if (int code = prepare("select sum(reads) total_reads,sum(writes) total_writes,sum(pagesread) total_pgreads,"
                               "sum(pageswritten) total_pgwrites from A into temp B with no log");
            code != 0)
            return code;
        sql = "select dbspace,chknum,chktype,reads,writes,pagesread,pageswritten,"
              "round((reads/total_reads)*100,2) percent_reads,round((writes/total_writes)*100,2) percent_writes,"
              "round((pagesread/total_pgreads)*100,2) percent_pg_reads,"
              "round((pageswritten/total_pgwrites)*100,2) percent_pg_writes from A,B order by 11";
        break;
    }
    case 5:
        sql = "select name,value from sysmaster:sysprofile order by name";
        break;
    case 6:
        // The test on tabname is needed because flags_text explains the flags of several tables,
        // and an equal number there may belong to another one.
        sql = "select vpid,pid,txt[1,5] class,round(usecs_user,2) usercpu,round(usecs_sys,2) syscpu "
              "from sysmaster:sysvplst a,sysmaster:flags_text b where a.flags=b.flags and b.tabname='sysvplst'";
        break;
    case 7:
        // The first half lists locks with a grant time; its outer join keeps those nobody waits
        // for. The second half takes locks without one and fills waiter, type and time with fixed
        // values. Both halves must keep the same ten columns, and the time is cast to text to
        // match the literal.
        sql = "select dbsname,b.tabname,rowidr rowidlk,keynum,e.sid sesid_owner,e.username owner,"
              "f.sid sesid_waiter,f.username waiter,"
              "case when a.type=0 then \"NONE\" when a.type=1 then \"byte lock\" when a.type=2 then "
              "\"intent shared lock\" when a.type=3 then \"shared lock\" when a.type=4 then "
              "\"shared lock because of REPEATABLE READ\" when a.type=5 then \"update lock\" when a.type=6 then "
              "\"update lock with level REPEATABLE READ\" when a.type=7 then \"intent exclusive lock\" "
              "when a.type=8 then \"shared intent exclusive\" when a.type=9 then \"exclusive lock\" "
              "when a.type=10 then \"repeatable read exclusive\" end type,"
              "DBINFO(\"utc_to_datetime\",grtime)::char(22) created "
              "from sysmaster:syslcktab a,sysmaster:systabnames b,sysmaster:systxptab c,sysmaster:sysrstcb d,"
              "sysmaster:sysscblst e,outer(sysmaster:sysrstcb g,sysmaster:sysscblst f) "
              "where a.partnum=b.partnum and a.owner=c.address and c.owner=d.address and d.sid=e.sid "
              "and a.wtlist=g.address and g.sid=f.sid and a.grtime>0 "
              "union select dbsname,b.tabname,rowidr,keynum,e.sid,e.username,0,\"\",\"\",\"01.01.0001 00:00\" "
              "from sysmaster:syslcktab a,sysmaster:systabnames b,sysmaster:systxptab c,sysmaster:sysrstcb d,"
              "sysmaster:sysscblst e where a.partnum=b.partnum and a.owner=c.address and c.owner=d.address "
              "and d.sid=e.sid and a.grtime=0";
        break;
    case 8:
        sql = "select number lognumber,uniqid,used size_used,is_used,is_current,is_backed_up,is_archived "
              "from sysmaster:syslogs order by number";
        break;
    case 9:
        sql = "select n.dbsname,n.tabname,count(*) num_of_extents,sum(pe_size) total_size_pages,"
              "i.ti_npused used_size_pages\r\nfrom sysmaster:systabnames n,sysmaster:sysptnext e,"
              "sysmaster:systabinfo i\r\nwhere n.partnum=e.pe_partnum and i.ti_partnum=n.partnum "
              "and n.tabname<>'TBLSpace' and i.ti_npdata>0 \r\n";
        if (!database.empty())
            sql += "and n.dbsname=" + IfxLiteral(database) + " \r\n";
        // The object name filters only for object types 1 and 2, and for type 7 when a sub-object
        // is given. For other types the name is ignored and the list covers the whole selection.
        if (!object.empty() && (objType == 1 || objType == 2 || (objType == 7 && !subObject.empty())))
            sql += "and n.tabname=" + IfxLiteral(object) + " \r\n";
        sql += "group by 1,2,4,5 order by 1,3 desc";
        break;
    case 10:
        sql = "select dbsname,tabname,isreads,bufreads,pagreads,iswrites,bufwrites,pagwrites,lockreqs,lockwts,"
              "deadlks from sysmaster:sysptprof where tabname<>'TBLSpace' order by 1,2";
        break;
    case 11:
        // Sessions without statement text are left out. The lock mode is negated for display, so
        // -30 reads "WAIT 30", while -1 is a wait without limit and 0 no wait.
        sql = "select s.username,s.hostname,q.sqs_sessionid sessionid,q.sqs_dbname dbname,"
              "case when q.sqs_iso=0 then \"NO TRANSACTION\" when q.sqs_iso=1 then \"DIRTY READ\" "
              "when q.sqs_iso=2 then \"COMMITTED READ\" when q.sqs_iso=3 then \"CURSOR STABILITY\" "
              "else \"REPEATABLE READ\" end txt,"
              "case when q.sqs_lockmode=0 then \"NOT WAIT\" when q.sqs_lockmode=-1 then \"WAIT\" "
              "else \"WAIT \"||-q.sqs_lockmode end lockmode,q.sqs_sqlerror last_error,q.sqs_isamerror last_isam,"
              "q.sqs_feversion fe_version,q.sqs_statement cur_statement,s.pid,s.ttyerr,"
              "DBINFO(\"utc_to_datetime\",s.connected) connected,0 waittime "
              "from sysmaster:syssqlstat q,sysmaster:sysscblst s where q.sqs_sessionid=s.sid "
              "and q.sqs_statement<>'' order by 1,10";
        break;
    case 12:
        // The halves split at partnum 1048575, which is 2^20 - 1; only those above it ask DBINFO
        // for a dbspace name. Above version 949 each partition's own page size is used, otherwise
        // the server-wide one, which needs the extra table. Both halves must take the same branch:
        // 10 pages of 4096 bytes count as 40960.
        sql = std::string("select d.name,d.owner,DBINFO(\"utc_to_datetime\",d.created) created,") +
              "DBINFO(\"DBSPACE\",d.partnum) dbs_name," +
              (newPages ? "sum(p.nptotal*p.pagesize) total_bytes,sum(p.npused*p.pagesize) used_bytes "
                        : "sum(p.nptotal*v.sh_pagesize) total_bytes,sum(p.npused*v.sh_pagesize) used_bytes ") +
              "from sysmaster:sysdbspartn d,sysmaster:systabnames t,sysmaster:sysptnhdr p" +
              (newPages ? "" : ",sysmaster:sysshmvals v") +
              " where d.partnum>1048575 and t.dbsname=d.name and p.partnum=t.partnum group by 1,2,3,4 union "
              "select d.name,d.owner,DBINFO(\"utc_to_datetime\",d.created) created,'' dbs_name," +
              (newPages ? "sum(p.nptotal*p.pagesize),sum(p.npused*p.pagesize) "
                        : "sum(p.nptotal*v.sh_pagesize),sum(p.npused*v.sh_pagesize) ") +
              "from sysmaster:sysdbspartn d,sysmaster:systabnames t,sysmaster:sysptnhdr p" +
              (newPages ? "" : ",sysmaster:sysshmvals v") +
              " where d.partnum<=1048575 and t.dbsname=d.name and p.partnum=t.partnum group by 1,2,3,4 order by 1";
        break;
    case 13: {
        dropQuietly("ggg");
        // Collects the matching page headers first, so the join to the table names runs over the
        // small result. The division by 8 is cut to a whole number: 2020 gives 252.
        if (int code = prepare("select {+ORDERED,INDEX(a,syspaghdridx)} b.partnum,trunc(a.pg_frcnt/8) frext "
                               "from sysmaster:syspaghdr a,sysmaster:sysptnhdr b "
                               "where a.pg_partnum=b.partnum and a.pg_flags=2 into temp ggg with no log");
            code != 0)
            return code;
        // The limit counts rows after sorting, so these are the first 40 by database name and then
        // by ascending frext, not the 40 largest values.
        sql = "select first 40 a.dbsname,a.tabname,b.frext from sysmaster:systabnames a,ggg b "
              "where a.partnum=b.partnum \r\n";
        if (!database.empty())
            sql += "and a.dbsname=" + IfxLiteral(database) + " \r\n";
        sql += "order by 1,3";
        break;
    }
    case 14: {
        // Unquoted names ignore case in Informix, so this is the same temporary table as A of
        // statistic 4. Each of the two statistics must drop it before building its own.
        dropQuietly("a");
        if (int code = prepare("select {+INDEX(syspaghdr,syspaghdridx)} pg_partnum from sysmaster:syspaghdr "
                               "where pg_next<>0 into temp a with no log");
            code != 0)
            return code;
        // The temporary table has a row for each page found, so without distinct a table would
        // appear once per page.
        sql = "select distinct b.dbsname,b.tabname from a,sysmaster:systabnames b where a.pg_partnum=b.partnum "
              "order by 1,2";
        break;
    }
    default:
        return rc::NotSupported;
    }
    // The return value is that of this last select; the codes of the preparing statements have
    // already been dealt with above.
    return SendCmd(sql, m_cmdInfo);
}

} // namespace vnt
