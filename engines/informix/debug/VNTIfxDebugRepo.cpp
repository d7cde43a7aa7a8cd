// The debugger repository in the debugged database: the tables vnt_tab1 to
// vnt_tab6 and the procedure vnt_sp1, where a debugger and the debug versions of
// routines meet. The repository is not open to PUBLIC: its owner holds every
// right, others get them through ordinary GRANTs.
#include "engines/informix/VNTInformix.h"

#include "engines/informix/catalogue/VNTIfxRows.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/debug/VNTIfxDebugProc.h"

#include "core/VNTBuiltinTexts.h"

#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace vnt {

namespace {

// One column of a repository table. It keeps bare pointers, so both texts must live through the
// CreateTable call, as string literals do.
struct Column {
    const char *name;
    const char *type;
};

// Puts each column on its own line: table t with {"a","int"} and {"b","int"} gives "create table t
// (", "a int,", "b int", ");", joined by CR LF.
std::string CreateTable(const char *table, std::initializer_list<Column> columns)
{
    std::string text = std::string("create table ") + table + " (";
    // Counts the columns already written, so that the comma after the last one is left out.
    std::size_t k = 0;
    for (const Column &c : columns)
        text += std::string("\r\n") + c.name + " " + c.type + (++k < columns.size() ? "," : "");
    return text + "\r\n);";
}

// Statement types that InternalInstallRepository hands to DoStmt together with each text.
constexpr int kCreateTable = 14, kInsert = 6, kCreateProcedure = 53;
// The server's "No SELECT permission for <table>".
constexpr int kIfxNoSelectPermission = -272;
// The refusal on which InternalListDebugLeftovers passes over a database without a message.
constexpr int kIfxNoConnectPermission = -387;
// A put-back waits for calls inside the debug version ("%s" the routine), and
// refuses when one stays.
constexpr int kWaitingForCalls = 70500;
constexpr int kCallsInside = 70501;

} // namespace

// Makes the instrumenter at the first request and returns the same object from then on. The
// connection's member keeps it, so the bare pointer is for use while the connection lives.
TVNTIfxDebugProc *TVNTInformix::DebugProcObject()
{
    if (!m_debugProc) {
        m_debugProc = TVNTObject::Create<TVNTIfxDebugProc>();
        m_debugProc->SetConnection(this);
    }
    return m_debugProc.get();
}

// Hands out the object of DebugProcObject under its interface, so state left by one conversion is
// seen by the next user of this connection.
Ref<IVNTDebugProc> TVNTInformix::GetDebugProc()
{
    return Ref<IVNTDebugProc>(static_cast<IVNTDebugProc *>(DebugProcObject()));
}

// Creates the tables, the version row and vnt_sp1 in order, then takes the rights from PUBLIC. The
// first nonzero code ends the work and is returned, with the server's message in m_cmdInfo.
int TVNTInformix::InternalInstallRepository()
{
    // One transaction where the database has a log; without one, step by step.
    int level = 0;
    // A nonzero result is no failure here: it only means that no transaction was started.
    // EndDebugTx gets the flag on each way out, so it knows whether there is one to end.
    const bool inTx = TxStart(level) == 0;
    m_cmdInfo.clear();
    // From 900 on, the long text columns (feld_5 of vnt_tab3, feld_6 of vnt_tab5) are LVARCHAR,
    // and vnt_tab5 has an eighth column. Below that they are VARCHAR(255) and vnt_tab5 ends at
    // feld_7, so code that writes these tables must respect both shapes.
    const bool v9 = ServerVersion() >= 900;
    struct Step {
        std::string text;
        int type;
    };
    // The order matters: the row for vnt_tab6 needs its table, and vnt_sp1 names vnt_tab4 and
    // vnt_tab5. HasRepository reads the '2.0' of that row back as the version. vnt_sp1(7, 42)
    // copies the variables of routine 7 from vnt_tab4 to vnt_tab5 with 42 in feld_1, but only
    // while no row for this pair exists, so a second call adds nothing.
    const std::vector<Step> steps = {
        {CreateTable("vnt_tab1", {{"feld_1", "int"},
                                  {"feld_2", "int"},
                                  {"feld_3", "CHAR(1)"},
                                  {"feld_4", "int"},
                                  {"feld_5", "int"},
                                  {"feld_6", "int"},
                                  {"feld_7", "VARCHAR(128)"},
                                  {"feld_8", "VARCHAR(128)"},
                                  {"feld_9", "smallint"},
                                  {"feld_10", "smallint"},
                                  {"feld_11", "smallint"},
                                  {"feld_12", "varchar(128)"}}),
         kCreateTable},
        {CreateTable("vnt_tab2", {{"feld_1", "int"}, {"feld_2", "int"}, {"feld_3", "smallint"}}), kCreateTable},
        {CreateTable("vnt_tab3", {{"feld_1", "serial not null"},
                                  {"feld_2", "VARCHAR(128)"},
                                  {"feld_3", "VARCHAR(128)"},
                                  {"feld_4", "CHAR(1)"},
                                  {"feld_5", v9 ? "LVARCHAR" : "VARCHAR(255)"},
                                  {"feld_6", "VARCHAR(128)"},
                                  {"feld_7", "int"}}),
         kCreateTable},
        {CreateTable("vnt_tab4", {{"feld_1", "serial not null"},
                                  {"feld_2", "VARCHAR(128)"},
                                  {"feld_3", "VARCHAR(128)"},
                                  {"feld_4", "int"},
                                  {"feld_5", "int"}}),
         kCreateTable},
        {v9 ? CreateTable("vnt_tab5", {{"feld_1", "int"},
                                       {"feld_2", "int"},
                                       {"feld_3", "VARCHAR(128)"},
                                       {"feld_4", "CHAR(1)"},
                                       {"feld_5", "CHAR(1)"},
                                       {"feld_6", "LVARCHAR"},
                                       {"feld_7", "smallint"},
                                       {"feld_8", "VARCHAR(255)"}})
            : CreateTable("vnt_tab5", {{"feld_1", "int"},
                                       {"feld_2", "int"},
                                       {"feld_3", "VARCHAR(128)"},
                                       {"feld_4", "CHAR(1)"},
                                       {"feld_5", "CHAR(1)"},
                                       {"feld_6", "VARCHAR(255)"},
                                       {"feld_7", "smallint"}}),
         kCreateTable},
        {CreateTable("vnt_tab6", {{"feld_1", "VARCHAR(128)"}, {"feld_2", "VARCHAR(128)"}}), kCreateTable},
        {"insert into vnt_tab6 (feld_1,feld_2) values ('repository','2.0')", kInsert},
        {"create procedure\r\n"
         "-- Warning! Do not remove or edit this source.\r\n"
         "-- Processed by Vantrel\r\n"
         "vnt_sp1(dbgv_21 INT, dbgv_23 INT)\r\n"
         "IF (SELECT COUNT(*) FROM vnt_tab5 WHERE feld_2=dbgv_21 AND feld_1=dbgv_23)=0 THEN\r\n"
         "  INSERT INTO vnt_tab5 (feld_1,feld_2,feld_3,feld_4,feld_5) \r\n"
         "  SELECT dbgv_23,dbgv_21,feld_2,feld_4,\"P\" FROM vnt_tab4 WHERE feld_5=dbgv_21;\r\n"
         "END IF;\r\n"
         "END PROCEDURE;\r\n",
         kCreateProcedure},
    };
    for (const Step &s : steps) {
        const int code = ExecuteDirect(s.text, m_cmdInfo);
        if (code != 0) {
            EndDebugTx(inTx, false);
            return code;
        }
        // Reached only after the server accepted the statement, so a failed step is not passed on.
        DoStmt(s.type, s.text, true);
    }
    // Values of debugged sessions are no business of every user of the database.
    for (const char *revoke :
         {"revoke all on vnt_tab1 from public", "revoke all on vnt_tab2 from public",
          "revoke all on vnt_tab3 from public", "revoke all on vnt_tab4 from public",
          "revoke all on vnt_tab5 from public", "revoke all on vnt_tab6 from public",
          "revoke execute on procedure vnt_sp1 from public"}) {
        // Runs before the commit: where there is a transaction, a failed revoke takes the new
        // tables back too, instead of leaving them open to PUBLIC.
        const int code = ExecuteDirect(revoke, m_cmdInfo);
        if (code != 0) {
            EndDebugTx(inTx, false);
            return code;
        }
    }
    // The end of the transaction can fail as well, so its code is the result of the whole
    // installation.
    return EndDebugTx(inTx, true);
}

// Drops the repository as a whole or not at all. Unlike the installation it insists on a
// transaction: if none can be started, nothing is dropped and that code is returned.
int TVNTInformix::InternalUnInstallRepository()
{
    m_cmdInfo.clear();
    if (const int code = StartTransaction(m_cmdInfo); code != 0)
        return code;
    std::vector<std::pair<const char *, const char *>> drops = {
        {kind::Tabelle, "vnt_tab1"}, {kind::Tabelle, "vnt_tab2"}, {kind::Tabelle, "vnt_tab3"},
        {kind::Tabelle, "vnt_tab4"}, {kind::Tabelle, "vnt_tab5"}, {kind::Tabelle, "vnt_tab6"},
        {kind::ProcProc, "vnt_sp1"}};
    // The bound name kind hides the namespace kind inside the loop, which is why the list of drops
    // is built before it.
    for (const auto &[kind, name] : drops) {
        // The messages gathered so far go in front of what this drop leaves in m_cmdInfo, so the
        // user reads them in the order of the drops.
        const std::string info = m_cmdInfo;
        const int code = InternalDrop(kind, name);
        m_cmdInfo = info + m_cmdInfo;
        if (code != 0) {
            // The rollback writes its message to a throwaway string, so m_cmdInfo still tells why
            // the drop failed.
            std::string ignored;
            Rollback(ignored);
            return code;
        }
    }
    Commit();
    return 0;
}

// A repository counts as present from six tables named vnt_tab* on; with fewer, the result is
// false and version is empty.
bool TVNTInformix::HasRepository(std::string &version)
{
    version.clear();
    TStringList tables;
    std::string message;
    if (ListTables("vnt_tab*", tables, 8, message) != 0 || tables.Count() <= 5)
        return false;
    // Stands when the version row is absent or can't be read; the result is true even then. A
    // repository made by InternalInstallRepository answers "2.0".
    version = "1.0";
    TIfxRows rows;
    if (SendCmdResult("select feld_2 from vnt_tab6 where feld_1='repository'", rows.data, message, false) == 0 &&
        rows.Count() > 0)
        version = TrimRightEx(rows.Get(1, std::size_t(0)));
    return true;
}

// Fills two parallel lists: entry i of both belongs to the same routine. When the first query
// fails or finds no rows, the lists stay as the caller passed them.
int TVNTInformix::InternalReadDebugRoutines(TStringList &names, TStringList &signatures)
{
    m_cmdInfo.clear();
    TIfxRows routines;
    int code = SendCmdResult("select feld_1,feld_2,feld_3 from vnt_tab3 where feld_6=" + IfxLiteral(m_currentDB) +
                                 " order by feld_1",
                             routines.data, m_cmdInfo, false);
    if (code != 0 || routines.Count() == 0)
        return code;
    names.Clear();
    signatures.Clear();
    for (int r = 1; r <= routines.Count(); ++r) {
        const std::string id = TrimRightEx(routines.Get(r, std::size_t(0)));
        const std::string owner = TrimRightEx(routines.Get(r, std::size_t(1)));
        const std::string name = TrimRightEx(routines.Get(r, std::size_t(2)));
        // The id goes into the next query without quotes, so a value that is not 1 to 18 digits is
        // passed over.
        if (!IfxIsDigits(id))
            continue;
        TIfxRows types;
        // Bits 0x1 and 0x2 are ifxdbgvar::Param and Out, so local and global variables stay out of
        // the signature. Sorting by the serial feld_1 gives the parameters in the order of their
        // serial numbers.
        code = SendCmdResult("select feld_3 from vnt_tab4 where feld_5=" + id +
                                 " and ((sysmaster:bitval(feld_4,'0x1')=1) or (sysmaster:bitval(feld_4,'0x2')=1))"
                                 " order by feld_1",
                             types.data, m_cmdInfo, false);
        const std::string qualified = "'" + owner + "'." + name;
        names.Add(qualified);
        std::string signature = qualified + "(";
        for (int t = 1; t <= types.Count(); ++t) {
            // Types are brought to a form without lengths: "int" becomes "integer", "char(20)"
            // becomes "char". With these two parameters a routine calc of owner own gets the
            // signature 'own'.calc(integer,char).
            std::string type = TrimRightEx(types.Get(t, std::size_t(0)));
            if (SameTextA(type, "int"))
                type = "integer";
            else if (const std::size_t open = type.find('('); open != std::string::npos)
                type = TrimEx(type.substr(0, open));
            signature += type + ",";
        }
        // Takes off the comma after the last type. Without parameters the text ends in "(" and
        // stays, which gives 'own'.calc().
        if (signature.back() == ',')
            signature.pop_back();
        signatures.Add(signature + ")");
    }
    return code;
}

namespace {

// Which connections of this program have put which routines into their debug version. The lock
// guards makers on every access. The pointers serve for comparison only and are never followed.
struct THeldDebugVersions {
    std::mutex lock;
    std::multimap<std::string, const void *> makers; // key -> maker connection (uncounted)
};

// One instance for the whole program, built at the first call; the language makes that first call
// sound with several threads too.
THeldDebugVersions &HeldDebugVersions()
{
    static THeldDebugVersions held;
    return held;
}

} // namespace

// Ids are serial numbers of one vnt_tab3, so the same id can occur in two databases. Host, server
// and database keep them apart: "h|s|db1|5" is not "h|s|db2|5".
static std::string HeldKey(const std::string &host, const std::string &server, const std::string &db,
                           const std::string &repoId)
{
    return host + "|" + server + "|" + db + "|" + repoId;
}

// The key is built from the current database, so both calls for a routine must come while its
// database is selected.
void TVNTInformix::DebugHold(const std::string &repoId, bool held)
{
    THeldDebugVersions &h = HeldDebugVersions();
    const std::string key = HeldKey(m_host, m_server, m_currentDB, repoId);
    std::lock_guard<std::mutex> guard(h.lock);
    if (held) {
        h.makers.emplace(key, this);
        return;
    }
    // Restored: nobody holds it any more.
    h.makers.erase(key);
}

// Drops the entries of this connection in all databases. An entry left behind would keep DebugHeld
// true for a maker that is gone, and such a routine would never be listed as a leftover.
void TVNTInformix::DebugReleaseAll()
{
    THeldDebugVersions &h = HeldDebugVersions();
    std::lock_guard<std::mutex> guard(h.lock);
    // erase gives the next position itself, so the loop header has no step of its own; stepping an
    // erased iterator would be undefined.
    for (auto it = h.makers.begin(); it != h.makers.end();)
        it = it->second == this ? h.makers.erase(it) : std::next(it);
}

// True for a hold by any connection of this program, not just this one.
bool TVNTInformix::DebugHeld(const std::string &repoId) const
{
    THeldDebugVersions &h = HeldDebugVersions();
    std::lock_guard<std::mutex> guard(h.lock);
    return h.makers.count(HeldKey(m_host, m_server, m_currentDB, repoId)) > 0;
}

// A debugger of another program that still lives holds the routine: its session
// has rows of the routine in the repository and the server still knows it. A
// killed program's rows stay behind, its session does not.
bool TVNTInformix::DebuggedElsewhere(const std::string &repoId)
{
    TIfxRows sessions;
    std::string info;
    // The checks run beside the user's work, so a failed read shows no message.
    TErrorsQuiet quiet(*this);
    // Here feld_1 is the session and feld_4 the routine. The id is put in unquoted, so the caller
    // must have checked that it is digits.
    int code = SendCmdResult("select distinct feld_1 from vnt_tab1 where feld_4=" + repoId +
                                 " and feld_3 in (\"L\",\"I\",\"U\")",
                             sessions.data, info, false);
    bool live = false;
    // One live session is enough to stop; a failed read ends the loop as well.
    for (int r = 1; IfxReadOk(code) && !live && r <= sessions.Count(); ++r) {
        const std::string sid = TrimEx(sessions.Get(r, std::size_t(0)));
        if (!IfxIsDigits(sid))
            continue;
        TIfxRows found;
        code = SendCmdResult("select count(*) from sysmaster:\"informix\".syssessions where sid=" + sid, found.data,
                             info, false);
        live = IfxReadOk(code) && TrimEx(found.Get(1, std::size_t(0))) != "0";
    }
    return live;
}

// Looks at the "P" rows, which DebuggedElsewhere leaves out, and takes the session from feld_2.
// Rows of sessions the server no longer knows don't count.
bool TVNTInformix::DebugCalledNow(const std::string &repoId)
{
    TIfxRows found;
    std::string info;
    TErrorsQuiet quiet(*this);
    const int code = SendCmdResult("select count(*) from vnt_tab1 where feld_4=" + repoId +
                                       " and feld_3=\"P\" and feld_2 in (select sid from "
                                       "sysmaster:\"informix\".syssessions)",
                                   found.data, info, false);
    return IfxReadOk(code) && found.Count() > 0 && TrimEx(found.Get(1, std::size_t(0))) != "0";
}

// Returns true once no call is inside the debug version. It blocks the calling thread for about 10
// seconds at most, and on false the refusal has already been shown.
bool TVNTInformix::DebugWaitForCalls(const std::string &repoId, const std::string &routine)
{
    // A call whose debugger ended or died leaves within a poll of its wait.
    constexpr auto kBound = std::chrono::seconds(10);
    if (!DebugCalledNow(repoId))
        return true;
    // Said once, and only when there is something to wait for.
    ConnMessage(FillText(UserText(*this, kWaitingForCalls), routine));
    // The steady clock keeps the bound right when the system time is changed. With a pause of 50
    // ms this makes at most about 200 checks.
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!DebugCalledNow(repoId))
            return true;
    }
    DebugRefuse(kCallsInside, routine);
    return false;
}

// Routines in every database of the server that stand in their debug version,
// or that a repository keeps while the server lacks them: a program that ended
// without restoring them left them so. The connection visits each database and
// comes back to where it was.
int TVNTInformix::InternalListDebugLeftovers(TData &rows)
{
    m_cmdInfo.clear();
    // The first row holds the headings; DebugLeftoversHere appends rows with the same four
    // columns. A server without leftovers thus gives one row.
    rows = {{"database", "kind", "name", "state"}};
    // Back where it was, in no database too, however the visit ends.
    const TSessionKeep back(*this, {"exclusive", "isolation"}, true);
    TIfxRows databases;
    int code = SendCmdResult("select name from sysmaster:sysdatabases order by name", databases.data, m_cmdInfo, false);
    if (!IfxReadOk(code))
        return code;
    std::string info;
    for (int d = 1; d <= databases.Count(); ++d) {
        const std::string db = TrimRightEx(databases.Get(d, std::size_t(0)));
        // sysmaster is the server's own database, not a place for user routines.
        if (db.empty() || SameTextA(db, "sysmaster"))
            continue;
        // A database the user may not open holds nothing of theirs to be told
        // about; any other refusal is said as before.
        code = Quietly(*this, [&] { return SelectDBI(db, info, false); });
        // The first try was silent. On a refusal other than the missing connect right, the
        // selection is repeated aloud so that its message appears; should the repeat succeed, the
        // database is visited after all.
        if (code == kIfxNoConnectPermission || (code != 0 && SelectDBI(db, info, false) != 0))
            continue;
        // The result is not used, so a database that can't be read doesn't keep the others from
        // being visited.
        DebugLeftoversHere(rows);
    }
    m_cmdInfo.clear();
    return 0;
}

// Appends the leftovers of the current database to rows. An entry passes three stages: it must not
// be in use, the catalogue or the kept text gives its kind, and the server's text tells whether it
// is still the debug version.
int TVNTInformix::DebugLeftoversHere(TData &rows)
{
    TIfxRows present;
    int code = SendCmdResult("select count(*) from systables where tabname='vnt_tab3'", present.data, m_cmdInfo, false);
    if (!IfxReadOk(code))
        return code;
    // Asked of the catalogue first, because a select from a missing vnt_tab3 would be an error in
    // each database without a repository.
    if (TrimEx(present.Get(1, std::size_t(0))) != "1")
        return 0;
    TIfxRows entries;
    // feld_6 limits the result to entries recorded for this database.
    const std::string sql = "select feld_1,feld_2,feld_3 from vnt_tab3 where feld_4=\"P\" and feld_6=" +
                            IfxDqLiteral(m_currentDB) + " order by feld_1";
    // The repository is closed to PUBLIC when it is made: a user who may not read it
    // has no leftovers to be told about, at each connect and database selection.
    code = Quietly(*this, [&] { return SendCmdResult(sql, entries.data, m_cmdInfo, false); });
    if (code == kIfxNoSelectPermission)
        return 0;
    // Any other failure is said as before.
    if (!IfxReadOk(code))
        code = SendCmdResult(sql, entries.data, m_cmdInfo, false);
    if (!IfxReadOk(code))
        return code;
    for (int r = 1; r <= entries.Count(); ++r) {
        const std::string id = TrimEx(entries.Get(r, std::size_t(0)));
        const std::string owner = TrimRightEx(entries.Get(r, std::size_t(1)));
        const std::string name = TrimRightEx(entries.Get(r, std::size_t(2)));
        // The digits test comes first because the later checks put the id into SQL. The look into
        // this program's own list comes before the two checks that ask the server.
        if (!IfxIsDigits(id) || !ifxnames::IsPlainName(name) || !ifxnames::IsPlainName(owner) || DebugHeld(id) ||
            DebuggedElsewhere(id) || DebugCalledNow(id))
            continue;
        // The catalogue says what the name is now.
        TIfxRows kinds;
        // Gives 'P' for a procedure, 'F' for a function and 'T' for a trigger; no row means that
        // the server lacks the name.
        SendCmdResult("select case when isproc='t' then 'P' else 'F' end from sysprocedures where procname=" +
                          IfxDqLiteral(name) + " and owner=" + IfxDqLiteral(owner) +
                          " union all select 'T' from systriggers where trigname=" + IfxDqLiteral(name) +
                          " and owner=" + IfxDqLiteral(owner),
                      kinds.data, m_cmdInfo, false);
        // An empty text yields the zero character too, so it counts as missing. The variable
        // doesn't disturb kind::Trigger further down, since a name before :: is looked up among
        // namespaces and types only.
        char kind = kinds.Count() > 0 ? TrimEx(kinds.Get(1, std::size_t(0))).c_str()[0] : 0;
        const char *state = nullptr;
        if (kind == 0) {
            // Gone from the server: the kept text says what it was.
            std::string kept;
            // Turns the text to upper case, each run of blanks into one space, and drops leading
            // blanks. So "create", a line break and "  function" are found as "CREATE FUNCTION".
            for (char c : DebugKeptText(id)) {
                const bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
                if (!blank || (!kept.empty() && kept.back() != ' '))
                    kept += blank ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            // Without a kept text the kind can't be told, so the entry is passed over.
            if (kept.empty())
                continue;
            // What is neither found as a trigger nor as a function is taken for a procedure.
            kind = kept.find("CREATE TRIGGER") != std::string::npos    ? 'T'
                   : kept.find("CREATE FUNCTION") != std::string::npos ? 'F'
                                                                        : 'P';
            state = "missing";
        } else {
            // Reads what the server holds now, as the repository entry alone doesn't prove that
            // the debug version is still in place.
            std::string text, readOwner, readName = name;
            DebugReadRoutine(kind, 0, text, readOwner, readName);
            for (char &c : text)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // The id stands between "DBG_" and "(", so id 12 matches "DBG_12(" but neither
            // "DBG_123(" nor "DBG_112(".
            if (text.find("DBG_" + id + "(") != std::string::npos)
                state = "debug version";
        }
        // state is still null when the server's text has no such call; that routine is no leftover
        // and gets no row.
        if (state)
            rows.push_back({m_currentDB,
                            kind == 'T'   ? kind::Trigger
                            : kind == 'F' ? kind::FuncProc
                                          : kind::ProcProc,
                            name, state});
    }
    // Messages from reading single entries are dropped, and from here on the result is success.
    m_cmdInfo.clear();
    return 0;
}

} // namespace vnt
