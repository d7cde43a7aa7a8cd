// GRANT statements of existing objects, read from the current database's
// catalogue: table-kind privileges (with column privileges), routine execute
// privileges and database-level privileges. One statement per list entry.
#include "engines/informix/VNTInformix.h"

#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/dialect/VNTIfxDialect.h"

#include <cctype>

namespace vnt {

namespace {

// One privilege letter of a catalogue string and the opening words of its statement. The three
// grant readers share the small helpers below, and this table form lets one loop serve table
// rights and another column rights.
struct Privilege {
    // The same field also indexes colauth when the entry stands in kColumnPrivileges.
    std::size_t position; // in tabauth, from 0
    const char *begins;
};
// Position 2 ("*") marks column privileges and has no statement of its own.
constexpr Privilege kTablePrivileges[] = {
    {0, "GRANT SELECT ON "}, {1, "GRANT UPDATE ON "},     {3, "GRANT INSERT ON "},
    {4, "GRANT DELETE ON "}, {5, "GRANT INDEX ON "},      {6, "GRANT ALTER ON "},
    {7, "GRANT REFERENCES ON "}, {8, "GRANT UNDER ON "},
};
// In colauth position 2 is a real right, REFERENCES, unlike the "*" at position 2 of tabauth, so
// the two tables cannot be merged.
constexpr Privilege kColumnPrivileges[] = {
    {0, "GRANT SELECT ("}, {1, "GRANT UPDATE ("}, {2, "GRANT REFERENCES ("},
};

// A position past the end counts as not granted, so a shorter string from the catalogue gives no
// statement for the missing places. A dash or a blank means the right is absent.
bool granted(const std::string &auth, std::size_t pos) { return pos < auth.size() && auth[pos] != '-' && auth[pos] != ' '; }
// The case of the letter carries the grant option: "S" at position 0 is SELECT with it, "s"
// without. There is no length check here, so call it only for a position that granted() has
// accepted.
bool withGrantOption(const std::string &auth, std::size_t pos)
{
    return std::isupper(static_cast<unsigned char>(auth[pos])) != 0;
}

// Owners, users and roles go in the double quotes the grants have always been
// written with (QuoteAsGranted).
// " AS \"grantor\"" unless the grantor is blank, the grant option, ";\n".
std::string tail(const std::string &grantor, bool grantOption)
{
    std::string s;
    // A grantor of blanks only gets no AS clause, since an empty quoted name would not be a user.
    if (!TrimEx(grantor).empty())
        s += " AS " + TIfxDialect::QuoteAsGranted(grantor);
    if (grantOption)
        s += " WITH GRANT OPTION";
    return s + ";\n";
}

// Joins one or two id lists for an SQL "in (...)": {4,9} and {12} give "4,9,12". A null list is
// skipped, and the result is empty when there are no ids, which callers must test because "in ()"
// is not valid SQL.
std::string joinIds(const TIntVector *a, const TIntVector *b = nullptr)
{
    std::string s;
    for (const TIntVector *v : {a, b})
        if (v)
            for (int id : *v)
                s += (s.empty() ? "" : ",") + std::to_string(id);
    return s;
}

} // namespace

// Appends to the list without clearing it. A positive id picks one object and wins over ids; with
// neither an id nor a filled list, every object of that tabtype is read. On a failure halfway, the
// statements already added stay in the list.
int TVNTInformix::ReadTabKindGrants(char tabtype, int id, TStringList &list, std::string &message,
                                    const TIntVector *ids)
{
    // The rows are read by column position below, so the order of this select list must match the
    // indexes 0 to 5. Tabids below 100 belong to the system catalogue and are left out.
    std::string sql = "select a.grantor,a.grantee,a.tabauth,t.owner,t.tabname,t.tabid from systables t,systabauth a "
                      "where t.tabid>=100 and a.tabid=t.tabid and t.tabtype='";
    sql += tabtype;
    sql += "'";
    if (id > 0)
        sql += " and t.tabid=" + std::to_string(id);
    else if (ids && !ids->empty())
        sql += " and t.tabid in (" + joinIds(ids) + ")";
    sql += " order by t.tabname";
    TIfxRows rows;
    // Code 1 ends the read as a success with nothing added; other codes except 0 go back to the
    // caller with the message.
    const int code = SendCmdResult(sql, rows.data, message, false);
    if (code == 1)
        return 0;
    if (code != 0)
        return code;
    for (int r = 1; r <= rows.Count(); ++r) {
        const std::string grantor = rows.Get(r, std::size_t(0)), grantee = rows.Get(r, std::size_t(1));
        const std::string auth = rows.Get(r, std::size_t(2)), owner = rows.Get(r, std::size_t(3));
        const std::string table = rows.Get(r, std::size_t(4)), tabid = rows.Get(r, std::size_t(5));
        const std::string object = TIfxDialect::QuoteAsGranted(owner) + "." + CatalogIdent(table);
        // One catalogue row can give several statements. With tabauth "Su-i----" the loop writes
        // SELECT with the grant option, then UPDATE and INSERT without it; the dashes give
        // nothing.
        for (const Privilege &p : kTablePrivileges) {
            if (!granted(auth, p.position))
                continue;
            // UNDER needs the ninth character, which shorter strings do not have, and it is left
            // out on XPS even when the character is there.
            if (p.position == 8 && (auth.size() <= 8 || IsXPS()))
                continue;
            list.Add(p.begins + object + " TO " + TIfxDialect::QuoteAsGranted(grantee) +
                     tail(grantor, withGrantOption(auth, p.position)));
        }
        // The "*" says only that column rights exist, so a second query per such row fetches them.
        // It is narrowed by table, grantee and grantor, and the table's own statements come first
        // in the list.
        if (auth.size() > 2 && auth[2] == '*') {
            // The column privileges of this grantee from this grantor (every
            // grantee's would repeat each line once per table row).
            const std::string colSql =
                "select a.grantor,a.grantee,a.colauth,t.owner,t.tabname,c.colname,c.colno "
                "from systables t,syscolauth a,syscolumns c where t.tabid=" + tabid +
                " and c.tabid=t.tabid and a.tabid=t.tabid and a.colno=c.colno and a.grantee=" +
                IfxLiteral(grantee) + " and a.grantor=" + IfxLiteral(grantor) + " order by c.colno";
            TIfxRows cols;
            const int colCode = SendCmdResult(colSql, cols.data, message, false);
            if (!IfxReadOk(colCode))
                return colCode;
            for (int c = 1; c <= cols.Count(); ++c) {
                const std::string colauth = cols.Get(c, std::size_t(2));
                // Each right of each column becomes its own statement: colauth "s-R" gives GRANT
                // SELECT for the column and GRANT REFERENCES with the grant option, and nothing
                // for UPDATE.
                for (const Privilege &p : kColumnPrivileges)
                    if (granted(colauth, p.position))
                        list.Add(p.begins + CatalogIdent(cols.Get(c, std::size_t(5))) + ") ON " + object + " TO " +
                                 TIfxDialect::QuoteAsGranted(cols.Get(c, std::size_t(1))) +
                                 tail(cols.Get(c, std::size_t(0)), withGrantOption(colauth, p.position)));
            }
        }
    }
    return 0;
}

// Covers procedures and functions alike, and appends to the list. A positive id wins over both
// lists, which are otherwise joined into one filter; if they are null or empty too, the grants of
// all routines are read.
int TVNTInformix::ReadProcedureGrants(int id, TStringList &list, std::string &message, const TIntVector *ids,
                                      const TIntVector *moreIds)
{
    // Both variants of the next part yield three columns, so isproc, params and shared stay at
    // positions 5, 6 and 7. Below version 900 they are constants: every routine is then written as
    // PROCEDURE, and the count of 1 keeps the parameter list out.
    std::string sql = "select a.grantor,a.grantee,a.procauth,p.owner,p.procname ";
    // A name several routines share is granted with the routine's parameters:
    // without them the server cannot tell which one is meant.
    sql += ServerVersion() < 900 ? ",'t' isproc,'' params,1 shared "
                                 : ",p.isproc,rtn_param_out(p.paramtypes) params,(select count(*) from sysprocedures "
                                   "q where q.procname=p.procname and q.owner=p.owner) shared ";
    sql += "from sysprocedures p,sysprocauth a where a.procid=p.procid";
    if (id > 0)
        sql += " and p.procid=" + std::to_string(id);
    else if (const std::string all = joinIds(ids, moreIds); !all.empty())
        sql += " and p.procid in (" + all + ")";
    TIfxRows rows;
    const int code = SendCmdResult(sql, rows.data, message, false);
    if (code == 1)
        return 0;
    if (code != 0)
        return code;
    for (int r = 1; r <= rows.Count(); ++r) {
        const std::string auth = rows.Get(r, std::size_t(2));
        // Rows without an execute letter are passed over; as with tables, the capital "E" carries
        // the grant option.
        if (auth.empty() || (auth[0] != 'E' && auth[0] != 'e'))
            continue;
        // The count covers routines of the same name and owner. A count of 2 with parameters
        // "integer" puts "(integer)" after the name, while a count of 1 leaves the name bare.
        const bool shared = std::atoi(rows.Get(r, std::size_t(7)).c_str()) > 1;
        // The parameters as the catalogue writes them.
        list.Add(std::string("GRANT EXECUTE ON ") + (rows.Get(r, std::size_t(5)) == "f" ? "FUNCTION " : "PROCEDURE ") +
                 TIfxDialect::QuoteAsGranted(rows.Get(r, std::size_t(3))) + "." + CatalogIdent(rows.Get(r, std::size_t(4))) +
                 (shared ? "(" + TrimEx(rows.Get(r, std::size_t(6))) + ")" : std::string()) + " TO " +
                 TIfxDialect::QuoteAsGranted(rows.Get(r, std::size_t(1))) + tail(rows.Get(r, std::size_t(0)), auth[0] == 'E'));
    }
    return 0;
}

// Works in two passes, because a role must exist before it can be granted: first the users'
// database rights and the roles, then the membership of the roles. The list is appended to.
int TVNTInformix::ReadDBGrants(TStringList &list, std::string &message)
{
    TIfxRows rows;
    const int code = SendCmdResult("select username,usertype from sysusers", rows.data, message, false);
    if (code == 1)
        return 0;
    if (code != 0)
        return code;
    bool roles = false;
    for (int r = 1; r <= rows.Count(); ++r) {
        const std::string user = rows.Get(r, std::size_t(0)), type = rows.Get(r, std::size_t(1));
        // A role (type G) is made again, so that the rights granted to it can be.
        const char *grant = type == "C" ? "GRANT CONNECT TO " : type == "R" ? "GRANT RESOURCE TO "
                            : type == "D" ? "GRANT DBA TO " : type == "G" ? "CREATE ROLE " : nullptr;
        // A usertype other than C, R, D or G has no statement and is skipped.
        if (grant)
            list.Add(grant + TIfxDialect::QuoteAsGranted(user) + ";\n");
        roles = roles || type == "G";
    }
    // Without a role there can be no membership to write, so the second query is saved.
    if (!roles)
        return 0;
    // Who holds each role, after every role is made (a role may hold another).
    TIfxRows held;
    const int heldCode = SendCmdResult("select rolename,grantee,is_grantable from sysroleauth", held.data, message, false);
    if (heldCode == 1)
        return 0;
    if (heldCode != 0)
        return heldCode;
    // Names lose their trailing blanks before quoting, since inside the quotes the padding would
    // become part of the name.
    for (int r = 1; r <= held.Count(); ++r)
        list.Add("GRANT " + TIfxDialect::QuoteAsGranted(TrimRightEx(held.Get(r, std::size_t(0)))) + " TO " +
                 TIfxDialect::QuoteAsGranted(TrimRightEx(held.Get(r, std::size_t(1)))) +
                 (TrimEx(held.Get(r, std::size_t(2))) == "Y" ? " WITH GRANT OPTION" : "") + ";\n");
    return 0;
}

// Reading by name is refused without touching the list; the overloads that take ids do the work.
int TVNTInformix::ReadDBFunctionGrants(const std::string &, TStringList &) { return rc::NotSupported; }
int TVNTInformix::ReadDBProcedureGrants(const std::string &, TStringList &) { return rc::NotSupported; }

// Shares its body with the procedure overload below. The word FUNCTION or PROCEDURE comes from the
// catalogue row, not from which of the two is called, so the ids decide what is read. An id of 0
// with an empty vector reads all routines.
int TVNTInformix::ReadDBFunctionGrants(int routineId, const TIntVector &routineIds, TStringList &grants)
{
    // m_cmdInfo receives the message of the read, so an old text is removed first.
    m_cmdInfo.clear();
    return ReadProcedureGrants(routineId, grants, m_cmdInfo, &routineIds, nullptr);
}

int TVNTInformix::ReadDBProcedureGrants(int routineId, const TIntVector &routineIds, TStringList &grants)
{
    m_cmdInfo.clear();
    return ReadProcedureGrants(routineId, grants, m_cmdInfo, &routineIds, nullptr);
}

// Trigger rights do not exist on this server.
int TVNTInformix::ReadDBTriggerGrants(const std::string &, TStringList &grants)
{
    // The list is emptied here, while the other grant readers add to what it holds.
    grants.Clear();
    return 0;
}

int TVNTInformix::ReadDBTriggerGrants(int, const TIntVector &, TStringList &grants)
{
    grants.Clear();
    return 0;
}

} // namespace vnt
