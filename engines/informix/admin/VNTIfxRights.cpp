// Users and rights of the current database: the right classes the engine
// offers, the grantable rights per object kind, the users with their
// database-level class, one user's properties, and which rights a user holds on
// one object and where each comes from (ownership, DBA, PUBLIC, own grant).
#include "engines/informix/VNTInformix.h"

#include "core/interfaces/IVNTDetailData.h"
#include "engines/informix/catalogue/VNTIfxRows.h"

namespace vnt {

namespace {

// The first character of an entry is more than text: ShowUserRights looks for exactly that letter
// in the catalogue's authorization string. For object rights a capital means with grant option, so
// changing the case or putting text in front breaks the match.
struct RightList {
    const char *kind;
    std::vector<const char *> entries;
};

// Built on the first call and kept for the life of the program, so the reference stays valid for
// callers.
const std::vector<RightList> &rightLists()
{
    static const std::vector<RightList> lists = {
        {kind::Feld, {"S - Select (Grant-Option)", "s - Select", "U - Update (Grant-Option)", "u - Update",
                  "R - Reference (Grant-Option)", "r - Reference"}},
        {kind::FuncProc, {"E - Execute (Grant-Option)", "e - Execute"}},
        {kind::ProcProc, {"E - Execute (Grant-Option)", "e - Execute"}},
        {kind::Global, {"C - Connect", "D - DBA", "G - Role", "R - Resource"}},
        {kind::Language, {"U - Usage privilege (Grant-Option)", "u - Usage privilege"}},
        {kind::Sequence, {"S - Select (Grant-Option)", "s - Select", "A - Alter (Grant-Option)", "a - Alter"}},
        {kind::Tabelle, {"S - Select (Grant-Option)", "s - Select", "U - Update (Grant-Option)", "u - Update",
                     "I - Insert (Grant-Option)", "i - Insert", "D - Delete (Grant-Option)", "d - Delete",
                     "X - Index (Grant-Option)", "x - Index", "A - Alter (Grant-Option)", "a - Alter",
                     "R - References (Grant-Option)", "r - References", "N - Under (Grant-Option)", "n - Under"}},
        {kind::DBType, {"N - Under (Grant-Option)", "n - Under", "U - Usage (Grant-Option)", "u - Usage"}},
        {kind::View, {"S - Select (Grant-Option)", "s - Select", "U - Update (Grant-Option)", "u - Update",
                  "I - Insert (Grant-Option)", "i - Insert", "D - Delete (Grant-Option)", "d - Delete"}},
    };
    return lists;
}

// The pieces of the rights query of one kind.
struct RightQuery {
    // A null ownerPrefix means the kind has no owner branch, and a null join means the condition
    // depends on the column number and is written at run time. The %d in grantSelect is replaced
    // by the source bit.
    const char *kind, *ownerPrefix, *ownerColumn, *letters, *grantSelect, *key, *join;
};

// Owner letters are capitals, since an owner holds each right with grant option. A synonym is led
// through syssyntable to its base table, so the rights shown are those of that table. Languages
// have no owner branch.
const RightQuery kRightQueries[] = {
    {kind::Tabelle, "select 'SU-IDXARN' tabauth,1 type from systables t where t.tabid=", "t.owner=", "SU-IDXARN",
     "select a.tabauth,%d from systabauth a,systables t ", "t.tabid=", "a.tabid=t.tabid and "},
    {kind::View, "select 'SU-IDXARN' tabauth,1 type from systables t where t.tabid=", "t.owner=", "SU-IDXARN",
     "select a.tabauth,%d from systabauth a,systables t ", "t.tabid=", "a.tabid=t.tabid and "},
    {kind::Sequence, "select 'SA' tabauth,1 type from systables t where t.tabid=", "t.owner=", "SA",
     "select a.tabauth,%d from systabauth a,systables t ", "t.tabid=", "a.tabid=t.tabid and "},
    {kind::Synonym, "select 'SU-IDXARN' tabauth,1 type from systables t,syssyntable y where y.tabid=", "t.owner=",
     "SU-IDXARN", "select a.tabauth,%d from systabauth a,systables t,syssyntable y ", "y.tabid=",
     "t.tabid=y.btabid and a.tabid=t.tabid and "},
    {kind::FuncProc, "select 'E' tabauth,1 type from sysprocedures p where p.procid=", "p.owner=", "E",
     "select a.procauth,%d from sysprocauth a,sysprocedures p ", "p.procid=", "a.procid=p.procid and "},
    {kind::ProcProc, "select 'E' tabauth,1 type from sysprocedures p where p.procid=", "p.owner=", "E",
     "select a.procauth,%d from sysprocauth a,sysprocedures p ", "p.procid=", "a.procid=p.procid and "},
    {kind::DBType, "select 'NU' auth,1 type from sysxtdtypes t where t.extended_id=", "t.owner=", "NU",
     "select a.auth,%d from sysxtdtypeauth a,sysxtdtypes t ", "t.extended_id=", "a.type=t.extended_id and "},
    {kind::Feld, "select 'SUR' colauth,1 type from systables t where t.tabid=", "t.owner=", "SUR",
     "select a.colauth,%d from syscolauth a,systables t,syscolumns c ", "t.tabid=", nullptr},
    {kind::Language, nullptr, nullptr, "U", "select a.langauth,%d from syslangauth a,sysroutinelangs l ", "l.langid=",
     "a.langid=l.langid and "},
};

// Puts the source bit into the pattern as a constant column: with bit 2, "select a.tabauth,%d
// from" becomes "select a.tabauth,2 from".
std::string grantSelect(const char *pattern, int bit)
{
    return ReplaceString("%d", std::to_string(bit), pattern, true);
}

} // namespace

int TVNTInformix::GetDBRights(std::uint16_t &rights)
{
    // Bit 4 is not contained in 1017, so servers from version 900 on report 1021 and older ones
    // 1017.
    rights = static_cast<std::uint16_t>(1017 | (ServerVersion() >= 900 ? 4 : 0));
    return 0;
}

// A synonym has no list of its own and gets that of a table. An unknown kind gives an empty list
// and still returns 0.
int TVNTInformix::ListDBRights(const std::string &kind, TStringList &list)
{
    list.Clear();
    for (const RightList &l : rightLists())
        if (kind == l.kind || (kind == kind::Synonym && std::string(l.kind) == kind::Tabelle))
            for (const char *e : l.entries)
                list.Add(e);
    return 0;
}

// Each name carries its class as a number: 1 for D, 2 for C and 4 for R. UserDBRight hands these
// numbers on, so both must change together. Roles, type G, are not users and are filtered out by
// the query.
int TVNTInformix::ListDBUser(const std::string &mask, TStringList &list)
{
    m_cmdInfo.clear();
    // Returns before the list is touched, so the caller keeps its old entries; the same holds for
    // a failed read below.
    if (m_connName.empty() || m_currentDB.empty()) {
        m_cmdInfo += ErrorText(ifxrc::NotConnected) + "\n";
        return ifxrc::NotConnected;
    }
    std::string sql = "select distinct username,usertype from sysusers where usertype<>'G'";
    if (!mask.empty())
        sql += " and LOWER(username) matches " + IfxLiteral(IfxLower(mask));
    TIfxRows rows;
    const int code = SendCmdResult(sql, rows.data, m_cmdInfo, false);
    if (!IfxReadOk(code))
        return code;
    m_cmdInfo += "List ok!\n";
    list.Clear();
    bool publicSeen = false;
    for (int r = 1; r <= rows.Count(); ++r) {
        const std::string name = rows.Get(r, std::size_t(0)), type = rows.Get(r, std::size_t(1));
        publicSeen = publicSeen || SameTextA(name, "public");
        if (type == "C")
            list.Add(name, 2);
        else if (type == "D")
            list.Add(name, 1);
        else if (type == "R")
            list.Add(name, 4);
    }
    // PUBLIC is added as a connect user when the catalogue has no row for it. With a mask its
    // absence may only mean that it did not match, so nothing is added then, nor to an empty
    // result.
    if (rows.Count() > 0 && !publicSeen && mask.empty())
        list.Add("public", 2);
    return 0;
}

// The account name serves as its own key, so the two lists are equal. They are copied even after
// an error, and the code tells the caller about it.
int TVNTInformix::ListAccounts(const std::string &mask, TStringList &captions, TStringList &keys)
{
    const int code = ListDBUser(mask, captions);
    keys = captions;
    return code;
}

std::string TVNTInformix::AccountOfRecord(IVNTDetailData *record)
{
    return record ? record->GetValueByName("UserName") : std::string();
}

// Returns the class number from ListDBUser, or 2, the connect class, when the list cannot be read
// or the user is not in it.
int TVNTInformix::UserDBRight(const std::string &user)
{
    // The whole list, not a mask: "?", "*" and "[" in a name are no patterns, and
    // "ABC" is another account than "abc".
    TStringList list;
    if (ListDBUser(std::string(), list) != 0 || list.Empty())
        return 2;
    const std::string lower = IfxLower(user);
    // Remembers the first lower-case match while the search goes on, because an exact one may
    // still follow. With "abc" before "ABC" in the list, asking for "ABC" returns the class of the
    // second.
    int folded = -1;
    for (int i = 0; i < list.Count(); ++i) {
        const std::string name = TrimRightEx(list[i]);
        if (name == user)
            return static_cast<int>(list.Objects(i));
        // A name already in lower case needs no second chance; the exact comparison above covers
        // it.
        if (folded < 0 && lower != user && name == lower)
            folded = i;
    }
    return folded >= 0 ? static_cast<int>(list.Objects(folded)) : 2;
}

// Tells whether the name exists exactly as written, as a user or as grantee of a table, column or
// routine right. ShowUserRights folds a name to lower case only when this returns false.
bool TVNTInformix::HoldsOwnSpelling(const std::string &user)
{
    const std::string lit = IfxLiteral(user);
    // Each piece completes "select count(*) from" and ends just where the quoted name follows. The
    // first hit ends the loop, so later tables are asked only while nothing is found.
    for (const char *where : {"sysusers where username=", "systabauth where grantee=", "syscolauth where grantee=",
                              "sysprocauth where grantee="}) {
        TIfxRows rows;
        std::string ignored;
        const int code = SendCmdResult(std::string("select count(*) from ") + where + lit, rows.data, ignored, false);
        // Unreadable: the name is taken as it stands, never as another account's.
        if (code != 0 || std::atoi(rows.Get(1, std::size_t(0)).c_str()) > 0)
            return true;
    }
    return false;
}

// Refuses to start while the session holds open work. Otherwise it returns 0 with an empty span,
// so callers must not expect one.
int TVNTInformix::BeginUserScript(std::unique_ptr<TVNTSessionSpan> &span)
{
    span.reset();
    return HoldsOpenWork() ? RefuseOpenWork() : 0;
}

// Checks whether the class chosen in the form has really been reached. Empty means yes or that no
// class was changed, "?" that it could not be read back, "-" that the class is blank, and anything
// else is the class held instead.
std::string TVNTInformix::ClassNotHeld(const std::string &account, IVNTDetailData *record)
{
    const std::string chosen = record && record->GetModified("UserType") ? record->GetValueByName("UserType") : "";
    if (chosen.empty())
        return {};
    TIfxRows rows;
    std::string own;
    const int code = SendCmdResult("SELECT usertype FROM sysusers WHERE username=" + IfxLiteral(account), rows.data,
                                   own, false);
    // A class that cannot be read back is none the user can rely on.
    if (code != 0)
        return "?";
    const std::string held = rows.Count() > 0 ? TrimRightEx(rows.Get(1, std::size_t(0))) : std::string();
    if (held.empty())
        return "-";
    // Only the first letters count, in either case, so a chosen "D - DBA" agrees with a stored
    // "D". The casts are needed because toupper is undefined for negative char values.
    return std::toupper(static_cast<unsigned char>(held[0])) == std::toupper(static_cast<unsigned char>(chosen[0]))
               ? std::string()
               : held;
}

// The password column is read but not copied: the record gets only the placeholder. A null record
// turns the call into a mere test of whether the user exists.
int TVNTInformix::LoadUserData(const std::string &user, IVNTDetailData *record)
{
    m_cmdInfo.clear();
    // The stored password is never shown.
    static const char *const kPlaceholder = "***";
    TIfxRows rows;
    const int code = SendCmdResult("SELECT username,usertype,priority,password FROM sysusers WHERE username=" +
                                       IfxLiteral(user),
                                   rows.data, m_cmdInfo, false);
    if (code == 0 && record) {
        record->SetValueByName("UserName", rows.Get(1, "username"));
        record->SetValueByName("UserType", rows.Get(1, "usertype"));
        record->SetValueByName("Priority", rows.Get(1, "priority"));
        record->SetValueByName("Password", kPlaceholder);
        return 0;
    }
    // Code 1 means no row. PUBLIC may have none and is then shown with connect class and priority
    // 5, in line with the entry ListDBUser adds for it.
    if (code == 1 && SameTextA(user, "public")) {
        if (record) {
            record->SetValueByName("UserName", "public");
            record->SetValueByName("UserType", "C");
            record->SetValueByName("Priority", "5");
            record->SetValueByName("Password", kPlaceholder);
        }
        return 0;
    }
    return code == 1 ? rc::NoMoreRows : code;
}

// Joins up to four sources into one union, each row carrying its origin: 1 owner, 2 PUBLIC, 4 own
// grant, 8 DBA. The bits are added to the objects of the entries already in rights, so the caller
// must fill that list first, as ListDBRights does, and start it with zero objects.
int TVNTInformix::ShowUserRights(const std::string &kind, const std::string &user, bool &editable, TStringList &rights,
                                 int tableId, int objectId)
{
    m_cmdInfo.clear();
    const RightQuery *q = nullptr;
    for (const RightQuery &r : kRightQueries)
        if (kind == r.kind)
            q = &r;
    if (!q)
        return rc::NotSupported;
    const bool column = kind == kind::Feld;
    // For a column the query is tied to the table's number, and objectId serves as the column
    // number in the join below. For other kinds tableId is not used.
    const std::string id = std::to_string(column ? tableId : objectId);
    // The owner and DBA branches compare the name as given; only the grantee comparison may use
    // the lower-case form.
    const std::string userLit = IfxLiteral(user);
    // The account's own grants, its name compared exactly; a name given in
    // capitals that holds nothing of its own spelling is read as the server
    // downshifts an unquoted name.
    const std::string lower = IfxLower(user);
    const std::string granteeLit = IfxLiteral(lower != user && !HoldsOwnSpelling(user) ? lower : user);
    std::string sql;
    if (q->ownerPrefix) {
        sql = q->ownerPrefix + id + " and ";
        if (kind == kind::Synonym)
            sql += "t.tabid=y.btabid and ";
        sql += std::string(q->ownerColumn) + userLit + " union ";
        sql += column ? std::string("select 'SUR',8 from sysusers u ")
                      : "select '" + std::string(q->letters) + "',8 type from sysusers u ";
    } else {
        sql = "select '" + std::string(q->letters) + "' langauth,8 type from sysusers u ";
    }
    // The letters are constants, so this branch yields its row, with all rights, only if the user
    // is a DBA.
    sql += "where u.username=" + userLit + " and u.usertype='D' ";
    std::string join = q->join ? q->join
                               : "a.tabid=t.tabid and c.tabid=t.tabid and c.colno=" + std::to_string(objectId) +
                                     " and a.colno=c.colno and ";
    // The same select is added twice, once for grants to PUBLIC and once for the account's own. A
    // right held both ways arrives as two rows, because the differing bit keeps the union from
    // merging them.
    for (int bit : {2, 4}) {
        sql += "union " + grantSelect(q->grantSelect, bit) + "where " + q->key + id + " and " + join;
        sql += bit == 2 ? "a.grantee='public' " : "a.grantee=" + granteeLit;
    }
    TIfxRows rows;
    const int code = SendCmdResult(sql, rows.data, m_cmdInfo, false);
    if (!IfxReadOk(code))
        return code;
    // Only columns are switched to editable here. For other kinds the caller's value stands unless
    // a row below turns it off, so it must be set before the call.
    if (column)
        editable = true;
    for (int r = 1; r <= rows.Count(); ++r) {
        const std::string auth = rows.Get(r, std::size_t(0));
        const int source = std::atoi(rows.Get(r, std::size_t(1)).c_str());
        for (int i = 0; i < rights.Count(); ++i) {
            const std::string &entry = rights[i];
            // The search respects case: "S" in the string marks only the entry with grant option,
            // "s" only the plain one. The hyphens in the string match no entry.
            if (entry.empty() || auth.find(entry[0]) == std::string::npos)
                continue;
            // Sources add up: a right from PUBLIC and from an own grant ends as 2 | 4 = 6, so each
            // origin can still be told.
            const std::intptr_t bits = rights.Objects(i) | source;
            rights.PutObject(i, bits);
            // Rights that come from ownership or the DBA class are not grants that could be taken
            // away, so a single such entry makes the whole list read-only.
            if (bits & (1 | 8))
                editable = false;
        }
    }
    return 0;
}

// Adapts the general call to ShowUserRights. Object numbers below 1 are refused, and the parent is
// passed only for columns; -1 stands in for it elsewhere, where it is not read.
int TVNTInformix::ShowAccountRights(const std::string &kind, const std::string &account, const std::string &,
                                    const std::string &, int objId, int parentId, TStringList &rights, bool &editable)
{
    if (objId < 1)
        return rc::NotSupported;
    const bool column = kind == kind::Feld;
    return ShowUserRights(kind, account, editable, rights, column ? parentId : -1, objId);
}

// The catalogue view's forms carry no user and no rights list; the engine's own
// ShowUserRights does.
int TVNTInformix::ShowDBRights(const std::string &, const std::string &, std::string &info)
{
    // Emptied so that the caller does not show text from an earlier call beside the refusal.
    info.clear();
    return rc::NotSupported;
}

int TVNTInformix::ShowDBRights(const std::string &, const TStringList &, int) { return rc::NotSupported; }

int TVNTInformix::CopyUser(const std::string &, const std::string &, std::string &info)
{
    info.clear();
    return rc::NotSupported;
}

} // namespace vnt
