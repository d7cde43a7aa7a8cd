// Debug and original versions of routines and triggers: the routine is recorded
// in the repository and replaced by its debug version, or put back and its
// repository rows removed. Both run in one transaction; where the database has
// none (no log), a failure after the drop recreates the text that was dropped,
// so that a failure never leaves the routine missing.
#include "engines/informix/VNTInformix.h"

#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/catalogue/VNTIfxRows.h"
#include "core/VNTBuiltinTexts.h"

#include <cctype>
#include <mutex>

namespace vnt {

namespace {

const char *KindKey(char kind)
{
    return kind == 'F' ? kind::FuncProc : kind == 'P' ? kind::ProcProc : kind::Trigger;
}

char KindOf(const std::string &key)
{
    return key == kind::FuncProc ? 'F' : key == kind::ProcProc ? 'P' : key == kind::Trigger ? 'T' : 0;
}

// Name and type of a declaration text of the instrumenter's variable list.
void SplitDeclaration(const std::string &decl, std::string &name, std::string &type)
{
    std::string s = TrimEx(decl);
    for (const char *prefix : {"DEFAULT ", "DEFINE ", "GLOBAL ", "OUT "}) {
        const std::size_t n = std::strlen(prefix);
        if (s.size() >= n && SameTextA(s.substr(0, n), prefix))
            s = TrimEx(s.substr(n));
    }
    const std::size_t blank = s.find(' ');
    name = s.substr(0, blank);
    type = blank == std::string::npos ? std::string() : TrimEx(s.substr(blank + 1));
    if (SameTextA(type, "int"))
        type = "integer";
}

// Code of a failure without a server error.
constexpr int kRefused = rc::Cancelled;

// Why a debug or original version is refused (texts 62000-62010, "%s" the routine).
enum TRefusal : int {
    kUnreadable = 62000,
    kNotPlainName = 62001,
    kNoRepositoryId = 62002,
    kTooLarge = 62003,
    kNotConvertible = 62004,
    kExternal = 62005,
    kNoTrackingProcedure = 62006,
    kNotInCatalogue = 62007,
    kMissingNoKeptText = 62008,
    kNoDebugVersionText = 62009,
    kOwnerNotConfirmed = 62011,
};

// The question before another owner's routine is made in that owner's name
// ("%s" the routine, then its owner).
constexpr int kOwnerQuestion = 62010;

// Said beside the server's text when it refused a debug version for want of a
// right: the repository is closed to PUBLIC.
constexpr int kNeedsDbaOrOwner = 64200;

bool IsRightsError(int code)
{
    switch (code) {
    case -272: case -273: case -274: case -275: // table rights
    case -387: case -388: case -389:            // database rights
    case -9752:                                 // execute right of a routine
        return true;
    default:
        return false;
    }
}

std::mutex g_ownerConfirmLock;
TIfxDebugOwnerConfirm g_ownerConfirm;

// Pieces of a kept text: short enough for the key-value table, cut between characters.
constexpr std::size_t kTextPiece = 100;

std::function<bool(const std::string &)> &StepHook()
{
    static std::function<bool(const std::string &)> hook;
    return hook;
}

std::string PieceKey(const std::string &repoId, std::size_t n)
{
    std::string no = std::to_string(n);
    return "text:" + repoId + ":" + std::string(no.size() < 6 ? 6 - no.size() : 0, '0') + no;
}

// The statements that remove every repository row of one debugged routine.
std::vector<std::string> RepositoryRowsOf(const std::string &id)
{
    return {"delete from vnt_tab4 where feld_5=" + IfxDqLiteral(id), "delete from vnt_tab3 where feld_1=" + id,
            "delete from vnt_tab2 where feld_2=" + id, "delete from vnt_tab1 where feld_4=" + id,
            "delete from vnt_tab5 where feld_2=" + id,
            "delete from vnt_tab6 where feld_1 like " + IfxDqLiteral("text:" + id + ":%")};
}

// The text with its routine's name qualified by `owner`, for a creator who is
// not the owner (a DBA): the routine stays the owner's. A name that carries an
// owner already stays as it is.
std::string OwnedBy(const std::string &text, const std::string &owner)
{
    const std::size_t n = text.size();
    std::size_t p = 0;
    auto skip = [&] {
        for (;;) {
            while (p < n && std::isspace(static_cast<unsigned char>(text[p])))
                ++p;
            std::size_t e = std::string::npos;
            if (text.compare(p, 2, "--") == 0)
                e = text.find('\n', p);
            else if (p < n && text[p] == '{')
                e = text.find('}', p);
            else if (text.compare(p, 2, "/*") == 0)
                e = text.find("*/", p);
            else
                return;
            p = e == std::string::npos ? n : e + 1;
        }
    };
    auto word = [&] {
        skip();
        const std::size_t b = p;
        while (p < n && (std::isalnum(static_cast<unsigned char>(text[p])) || text[p] == '_'))
            ++p;
        return text.substr(b, p - b);
    };
    if (!SameTextA(word(), "create"))
        return text;
    std::string kind = word();
    if (SameTextA(kind, "dba"))
        kind = word();
    if (!SameTextA(kind, "procedure") && !SameTextA(kind, "function") && !SameTextA(kind, "trigger"))
        return text;
    skip();
    const std::size_t nameAt = p;
    if (p >= n || text[p] == '"' || text[p] == '\'' || word().empty())
        return text;
    skip();
    if (p < n && text[p] == '.')
        return text;
    return text.substr(0, nameAt) + "\"" + owner + "\"." + text.substr(nameAt);
}

} // namespace

// The reason of a refusal, for the error text the user is shown.
std::string TVNTInformix::DebugRefusalText(int textId, const std::string &routine)
{
    std::string t = LocTxt(textId);
    if (t.empty())
        t = BuiltinText(textId);
    const std::size_t at = t.find("%s");
    return at == std::string::npos ? t : t.replace(at, 2, routine);
}

int TVNTInformix::DebugRefuse(int textId, const std::string &routine)
{
    m_lastError = DebugRefusalText(textId, routine);
    m_lastCode = 0;
    return kRefused;
}

void SetIfxDebugOwnerConfirm(TIfxDebugOwnerConfirm confirm)
{
    std::lock_guard g(g_ownerConfirmLock);
    g_ownerConfirm = std::move(confirm);
}

TIfxDebugOwnerConfirm IfxDebugOwnerConfirm()
{
    std::lock_guard g(g_ownerConfirmLock);
    return g_ownerConfirm;
}

void TVNTInformix::SetDebugStepHook(std::function<bool(const std::string &)> hook) { StepHook() = std::move(hook); }

bool TVNTInformix::DebugStepGoesOn(const std::string &step) { return !StepHook() || StepHook()(step); }

int TVNTInformix::DebugKeepText(const std::string &repoId, const std::string &text)
{
    std::size_t n = 0;
    for (std::size_t p = 0; p < text.size(); ++n) {
        std::size_t e = std::min(text.size(), p + kTextPiece);
        // Never inside a character of several bytes.
        while (e < text.size() && e > p && (static_cast<unsigned char>(text[e]) & 0xC0) == 0x80)
            --e;
        const int code = ExecuteDirect("insert into vnt_tab6 (feld_1,feld_2) values (" +
                                           IfxDqLiteral(PieceKey(repoId, n)) + "," + IfxDqLiteral(text.substr(p, e - p)) +
                                           ");",
                                       m_cmdInfo);
        if (code != 0)
            return code;
        p = e;
    }
    return 0;
}

std::string TVNTInformix::DebugKeptText(const std::string &repoId)
{
    TIfxRows rows;
    SendCmdResult("select feld_2 from vnt_tab6 where feld_1 like " + IfxDqLiteral("text:" + repoId + ":%") +
                      " order by feld_1",
                  rows.data, m_cmdInfo, false);
    std::string text;
    for (int i = 1; i <= rows.Count(); ++i)
        text += rows.Get(i, std::size_t(0));
    return text;
}

int TVNTInformix::DebugReadRoutine(char kind, int objId, std::string &text, std::string &owner, std::string &name)
{
    if (objId > 0)
        return kind == 'F' ? ReadDBFunction(objId, 0, text, owner, name)
               : kind == 'P' ? ReadDBProcedure(objId, 0, text, owner, name)
                             : ReadDBTrigger(objId, 0, text, owner, name);
    const int code = kind == 'F' ? ReadDBFunction(name, 0, text, owner)
                     : kind == 'P' ? ReadDBProcedure(name, 0, text, owner)
                                   : ReadDBTrigger(name, 0, text, owner);
    // Named with its owner ('joe'.name): the look-up took only that owner's; the
    // name goes on without it.
    std::string ownerOfName, bare;
    if (ifxnames::SplitOwner(name, ownerOfName, bare)) {
        name = bare;
        if (owner.empty())
            owner = ownerOfName;
    }
    return code;
}

// Whether the session's user (as the server names it) owns the routine.
bool TVNTInformix::DebugIsOwner(const std::string &owner)
{
    std::string user;
    const std::string info = m_cmdInfo;
    if (GetLocalUser(user) != 0 || TrimEx(user).empty())
        user = m_user;
    m_cmdInfo = info;
    return SameTextA(TrimEx(user), TrimEx(owner));
}

int TVNTInformix::DebugRoutineId(char kind, const std::string &name, const std::string &owner, int &id)
{
    return kind == 'F' ? GetIdFunc(name, owner, id) : kind == 'P' ? GetIdProc(name, owner, id) : GetIdTrig(name, owner, id);
}

bool TVNTInformix::DebugGrants(char kind, int catalogId, TStringList &grants)
{
    // triggers have no rights of their own
    if (kind == 'T' || catalogId <= 0)
        return false;
    const std::string info = m_cmdInfo;
    const TIntVector ids{catalogId};
    const int code = kind == 'F' ? ReadDBFunctionGrants(catalogId, ids, grants)
                                 : ReadDBProcedureGrants(catalogId, ids, grants);
    m_cmdInfo = info;
    return code == 0;
}

void TVNTInformix::DebugRunGrants(const TStringList &grants, char kind, const std::string &qualified, bool read)
{
    std::string ignored;
    TErrorsQuiet quiet(*this);
    bool toPublic = false;
    for (int i = 0; i < grants.Count(); ++i) {
        ExecuteDirect(grants[i], ignored);
        toPublic = toPublic || grants[i].find(" TO \"public\"") != std::string::npos;
    }
    // A database without MODE ANSI gives PUBLIC the right to run every routine
    // created: a routine whose PUBLIC right was taken keeps it taken.
    if (read && !toPublic && kind != 'T')
        ExecuteDirect("revoke execute on " + qualified + " from public", ignored);
}

int TVNTInformix::InternalCreateDebugVersion(const std::string &kind, const std::string &name, int objId)
{
    const char k = KindOf(kind);
    if (!k)
        return rc::NotSupported;
    const int code = CreateDebugVersionOf(k, name, objId);
    if (IsRightsError(code) && !m_lastError.empty())
        m_lastError += " " + DebugRefusalText(kNeedsDbaOrOwner, name);
    return code;
}

int TVNTInformix::InternalCreateOriginalVersion(const std::string &kind, std::string &name, int &routineId,
                                                bool textOnly, TIntVector &positions, std::string &original)
{
    original.clear();
    const char k = KindOf(kind);
    if (!k)
        return rc::NotSupported;
    return CreateOriginalVersionOf(k, name, routineId, textOnly, positions, original);
}

namespace {

struct RoutineText {
    std::string text, owner, name;
};

} // namespace

int TVNTInformix::CreateDebugVersionOf(char kind, const std::string &nameIn, int objId)
{
    RoutineText r{{}, {}, nameIn};
    int code = DebugReadRoutine(kind, objId, r.text, r.owner, r.name);
    // A routine made again since its id was read (each version gets a new one)
    // is found by the name given with the id.
    if (objId > 0 && r.text.empty() && !nameIn.empty()) {
        r = RoutineText{{}, {}, nameIn};
        objId = 0;
        code = DebugReadRoutine(kind, 0, r.text, r.owner, r.name);
    }
    // A routine the catalogue does not give is refused with that reason; a
    // server error keeps its own text.
    if (r.text.empty() && (code >= 0 || m_lastError.empty()))
        return DebugRefuse(kUnreadable, r.name.empty() ? nameIn : r.name);
    if (code != 0 && code != 1)
        return code;
    r.owner = TrimRightEx(r.owner);
    if (!ifxnames::IsPlainName(r.name) || !ifxnames::IsPlainName(r.owner))
        return DebugRefuse(kNotPlainName, r.owner + "." + r.name);
    int catalogId = objId;
    if (catalogId <= 0) {
        code = DebugRoutineId(kind, r.name, r.owner, catalogId);
        if (code != 0)
            return code;
    }

    const std::string qualified = "\"" + r.owner + "\"." + r.name;
    // A DBA makes the debug version of another owner's routine in that owner's name.
    const bool othersRoutine = !DebugIsOwner(r.owner);
    auto owned = [&](const std::string &text) { return othersRoutine ? OwnedBy(text, r.owner) : text; };
    // Then the stored text names the owner for good, which the user agrees to
    // before anything changes.
    if (othersRoutine && owned(r.text) != r.text) {
        const TIfxDebugOwnerConfirm confirm = IfxDebugOwnerConfirm();
        const std::string question =
            FillText(FillText(DebugRefusalText(kOwnerQuestion, "%s"), qualified), r.owner);
        if (!confirm || !confirm(question))
            return DebugRefuse(kOwnerNotConfirmed, qualified);
    }

    int level = 0;
    const bool inTx = TxStart(level) == 0;
    m_cmdInfo.clear();
    TVNTIfxDebugProc *dp = DebugProcObject();
    bool instrumented = false, dropped = false, helperMade = false, grantsRead = false;
    int repoId = 0;
    TStringList grants;
    // A refusal names its reason (`refusal`, a text id); a server error keeps its own text.
    auto fail = [&](int fallback, int refusal = 0) {
        int result = refusal ? 0 : m_lastCode != 0 ? m_lastCode : fallback;
        const std::string error = m_lastError;
        if (kind == 'P' && instrumented)
            m_cmdInfo = dp->Text();
        EndDebugTx(inTx, false);
        if (dropped) {
            // Without a transaction the drop stays: the original comes back.
            int present = 0;
            TErrorsQuiet quiet(*this);
            const int look = DebugRoutineId(kind, r.name, r.owner, present);
            bool missing = look != 0 || present <= 0;
            if (!inTx && !missing) {
                const std::string info = m_cmdInfo;
                missing = InternalDrop(KindKey(kind), qualified) == 0;
                m_cmdInfo = info;
            }
            std::string ignored;
            if (missing && ExecuteDirect(owned(r.text), ignored) == 0)
                DebugRunGrants(grants, kind, qualified, grantsRead);
        }
        if (!inTx && repoId > 0) {
            std::string ignored;
            TErrorsQuiet quiet(*this);
            if (helperMade)
                ExecuteDirect("drop procedure \"" + r.owner + "\".dbg_" + std::to_string(repoId), ignored);
            ExecuteDirect("delete from vnt_tab4 where feld_5=" + std::to_string(repoId), ignored);
            ExecuteDirect("delete from vnt_tab6 where feld_1 like " +
                              IfxDqLiteral("text:" + std::to_string(repoId) + ":%"),
                          ignored);
            ExecuteDirect("delete from vnt_tab3 where feld_1=" + std::to_string(repoId), ignored);
        }
        if (refusal)
            return DebugRefuse(refusal, qualified);
        // The clean-up's statements leave the failure's own code and text.
        m_lastCode = result == 0 ? fallback : result;
        m_lastError = error;
        return m_lastCode;
    };

    code = ExecuteDirect("insert into vnt_tab3 (feld_2,feld_3,feld_4,feld_6) values (" + IfxDqLiteral(r.owner) + "," +
                             IfxDqLiteral(r.name) + ",\"P\"," + IfxDqLiteral(m_currentDB) + ");",
                         m_cmdInfo);
    if (code != 0)
        return fail(code);
    repoId = m_lastSerial;
    if (repoId <= 0)
        return fail(kRefused, kNoRepositoryId);
    const std::string id = std::to_string(repoId);
    if (!dp->DebugVersion(std::string_view(r.text), id, r.owner, kind == 'P')) {
        instrumented = true;
        const int why = dp->FailureReason();
        return fail(kRefused, why == TVNTIfxDebugProc::TooLarge  ? kTooLarge
                              : why == TVNTIfxDebugProc::External ? kExternal
                                                                  : kNotConvertible);
    }
    instrumented = true;
    const std::string debugText = owned(dp->Text());
    const TStringList vars = *dp->GetVars();
    grantsRead = DebugGrants(kind, catalogId, grants);
    // Kept before the routine is dropped: without a log nothing else would bring it back.
    if ((code = DebugKeepText(id, r.text)) != 0)
        return fail(code);
    {
        const std::string info = m_cmdInfo;
        code = InternalDrop(KindKey(kind), qualified);
        m_cmdInfo = info + m_cmdInfo;
        if (code != 0)
            return fail(code);
        dropped = true;
    }
    if (!DebugStepGoesOn("replace"))
        return kRefused;
    std::string helper;
    if (kind == 'T')
        dp->DebugTRIG(id, r.name, r.owner, helper);
    else
        dp->DebugSP(id, r.name, r.owner, helper);
    if (helper.empty())
        return fail(kRefused, kNoTrackingProcedure);
    if ((code = ExecuteDirect(helper, m_cmdInfo)) != 0)
        return fail(code);
    helperMade = true;
    DoStmt(SQ_CREPROC, helper, true);
    {
        // Whoever may run the routine may run its tracking procedure, which works
        // with the caller's own rights (a MODE ANSI database gives nobody the
        // right to a new routine).
        std::string ignored;
        TErrorsQuiet quiet(*this);
        ExecuteDirect("grant execute on \"" + r.owner + "\".dbg_" + id + " to public", ignored);
    }
    if ((code = ExecuteDirect(debugText, m_cmdInfo)) != 0)
        return fail(code);
    DoStmt(kind == 'T' ? SQ_CRETRIG : SQ_CREPROC, debugText, true);
    DebugRunGrants(grants, kind, qualified, grantsRead);
    int newId = 0;
    code = DebugRoutineId(kind, r.name, r.owner, newId);
    if (code != 0)
        return fail(code);
    if (newId <= 0)
        return fail(kRefused, kNotInCatalogue);
    if ((code = ExecuteDirect("update vnt_tab3 set feld_7=" + std::to_string(newId) + " where feld_1=" + id + ";",
                              m_cmdInfo)) != 0)
        return fail(code);
    if (kind != 'T') {
        std::string signature = "(";
        for (int i = 0; i < vars.Count(); ++i) {
            std::string name, type;
            SplitDeclaration(vars[i], name, type);
            const int flags = static_cast<int>(vars.Objects(i));
            if (flags == 1 || flags == 4097 || flags == 2 || flags == 4098) {
                const std::size_t open = type.find('(');
                signature += (open == std::string::npos ? type : TrimEx(type.substr(0, open))) + ",";
            }
            code = ExecuteDirect("insert into vnt_tab4 (feld_2,feld_3,feld_4,feld_5) values (" + IfxDqLiteral(name) +
                                     "," + IfxDqLiteral(type) + "," + std::to_string(flags) + "," + id + ");",
                                 m_cmdInfo);
            if (code != 0)
                return fail(code);
        }
        if (signature.size() > 1)
            signature.pop_back();
        signature += ")";
        if (ServerVersion() >= 900 &&
            (code = ExecuteDirect("update vnt_tab3 set feld_5=" + IfxLiteral(signature) + " where feld_1=" + id + ";",
                                  m_cmdInfo)) != 0)
            return fail(code);
    }
    if ((code = EndDebugTx(inTx, true)) != 0)
        return fail(code);
    DebugHold(id, true);
    return 0;
}

int TVNTInformix::CreateOriginalVersionOf(char kind, std::string &name, int &routineId, bool textOnly,
                                          TIntVector &positions, std::string &original)
{
    m_cmdInfo.clear();
    RoutineText r{{}, {}, name};
    const int objId = routineId;
    int code = DebugReadRoutine(kind, objId, r.text, r.owner, r.name);
    r.owner = TrimRightEx(r.owner);
    name = r.name;
    if (r.text.empty() && !textOnly && objId <= 0 && ifxnames::IsPlainName(name)) {
        // Dropped and not created again (a database without log, the program
        // ended between): the repository's kept text brings it back.
        TIfxRows kept;
        SendCmdResult("select feld_1,feld_2 from vnt_tab3 where feld_3=" + IfxDqLiteral(name) +
                          (r.owner.empty() ? std::string() : " and feld_2=" + IfxDqLiteral(r.owner)) +
                          " and feld_4=\"P\" and feld_6=" + IfxDqLiteral(m_currentDB) + " order by feld_1 desc;",
                      kept.data, m_cmdInfo, false);
        const std::string id = kept.Count() > 0 ? TrimEx(kept.Get(1, std::size_t(0))) : std::string();
        const std::string keptOwner = kept.Count() > 0 ? TrimEx(kept.Get(1, std::size_t(1))) : std::string();
        std::string text = IfxIsDigits(id) ? DebugKeptText(id) : std::string();
        if (text.empty())
            return code < 0 && !m_lastError.empty() ? code : DebugRefuse(kMissingNoKeptText, name);
        // Another owner's routine comes back in that owner's name, as on every other way back.
        if (!keptOwner.empty() && !DebugIsOwner(keptOwner)) {
            if (!ifxnames::IsPlainName(keptOwner))
                return DebugRefuse(kNotPlainName, keptOwner + "." + name);
            text = OwnedBy(text, keptOwner);
        }
        routineId = std::atoi(id.c_str());
        if ((code = ExecuteDirect(text, m_cmdInfo)) != 0)
            return code;
        DoStmt(kind == 'T' ? SQ_CRETRIG : SQ_CREPROC, text, true);
        std::string ignored;
        {
            TErrorsQuiet quiet(*this);
            ExecuteDirect("drop procedure " + (keptOwner.empty() ? std::string() : "\"" + keptOwner + "\".") + "dbg_" + id,
                          ignored);
        }
        for (const std::string &statement : RepositoryRowsOf(id))
            if ((code = ExecuteDirect(statement, m_cmdInfo)) != 0 && code != rc::NoMoreRows)
                return code;
        DebugHold(id, false);
        return 0;
    }
    if (code != 0 && code != 1)
        return textOnly ? 0 : code;
    if (!ifxnames::IsPlainName(r.name) || !ifxnames::IsPlainName(r.owner))
        return textOnly ? 0 : DebugRefuse(kNotPlainName, r.owner + "." + r.name);

    TIfxRows found;
    const std::string query =
        objId > 0 ? "select feld_1 from vnt_tab3 where feld_4=\"P\" and feld_6=" + IfxDqLiteral(m_currentDB) +
                        " and feld_7=" + std::to_string(objId) + ";"
                  : "select feld_1 from vnt_tab3 where feld_2=" + IfxDqLiteral(r.owner) + " and feld_3=" +
                        IfxDqLiteral(r.name) + " and feld_4=\"P\" and feld_6=" + IfxDqLiteral(m_currentDB) + ";";
    code = SendCmdResult(query, found.data, m_cmdInfo, false);
    if (found.Count() == 0)
        return 0;
    const std::string id = TrimEx(found.Get(1, std::size_t(0)));
    routineId = IfxIsDigits(id) ? std::atoi(id.c_str()) : 0;
    if (routineId <= 0)
        return 0;

    std::string signature, locals;
    if (kind != 'T') {
        TIfxRows rows;
        if (ServerVersion() >= 900) {
            SendCmdResult("select feld_3 from vnt_tab4 where feld_5=" + id +
                              " and ((sysmaster:bitval(feld_4,'0x1')=1) or (sysmaster:bitval(feld_4,'0x2')=1))"
                              " order by feld_1",
                          rows.data, m_cmdInfo, false);
            signature = "(";
            for (int i = 1; i <= rows.Count(); ++i)
                signature += (i > 1 ? "," : "") + TrimRightEx(rows.Get(i, std::size_t(0)));
            signature += ")";
        }
        TIfxRows vars;
        SendCmdResult("select feld_2 from vnt_tab4 where feld_5=" + id + " and feld_4 in ('4','8') order by feld_1",
                      vars.data, m_cmdInfo, false);
        for (int i = 1; i <= vars.Count(); ++i)
            locals += (i > 1 ? "," : "") + TrimRightEx(vars.Get(i, std::size_t(0)));
    }
    TVNTIfxDebugProc *dp = DebugProcObject();
    if (!dp->OriginalVersion(std::string_view(r.text), locals, r.owner, positions, false))
        return textOnly ? 0 : DebugRefuse(kNoDebugVersionText, "\"" + r.owner + "\"." + r.name);
    const std::string plain = dp->Text();
    if (textOnly) {
        original = plain;
        return 0;
    }
    // Dropping the debug version under a call would cut that call part-way.
    if (!DebugWaitForCalls(id, "\"" + r.owner + "\"." + r.name))
        return kRefused;

    int catalogId = objId;
    if (catalogId <= 0)
        DebugRoutineId(kind, r.name, r.owner, catalogId);
    int level = 0;
    const bool inTx = TxStart(level) == 0;
    m_cmdInfo.clear();
    bool dropped = false;
    TStringList grants;
    // Another owner's routine comes back in that owner's name.
    const bool othersRoutine = !DebugIsOwner(r.owner);
    auto owned = [&](const std::string &text) { return othersRoutine ? OwnedBy(text, r.owner) : text; };
    auto fail = [&](int result) {
        EndDebugTx(inTx, false);
        if (dropped) {
            // Without a transaction the debug version comes back rather than nothing.
            int present = 0;
            TErrorsQuiet quiet(*this);
            const int look = DebugRoutineId(kind, r.name, r.owner, present);
            std::string ignored;
            if (look != 0 || present <= 0)
                ExecuteDirect(owned(r.text), ignored);
        }
        return result != 0 ? result : kRefused;
    };
    const bool grantsRead = DebugGrants(kind, catalogId, grants);
    const std::string qualified = "\"" + r.owner + "\"." + r.name;
    for (const auto &[key, object] : {std::pair<std::string, std::string>{KindKey(kind), qualified + signature},
                                      {kind::ProcProc, "\"" + r.owner + "\".dbg_" + id}}) {
        const std::string info = m_cmdInfo;
        code = InternalDrop(key, object);
        m_cmdInfo = info + m_cmdInfo;
        if (code != 0)
            return fail(m_lastCode);
        dropped = true;
    }
    if (!DebugStepGoesOn("restore"))
        return kRefused;
    // The kept text first: the original as the server had it.
    const std::string kept = DebugKeptText(id);
    const std::string text = owned(kept.empty() ? plain : kept);
    if ((code = ExecuteDirect(text, m_cmdInfo)) != 0)
        return fail(m_lastCode);
    DoStmt(kind == 'T' ? SQ_CRETRIG : SQ_CREPROC, text, true);
    // The repository lets the routine go only once the original is back. A MODE ANSI
    // database answers a delete that finds no row with 100: nothing was there to go.
    for (const std::string &statement : RepositoryRowsOf(id))
        if ((code = ExecuteDirect(statement, m_cmdInfo)) != 0 && code != rc::NoMoreRows)
            return fail(m_lastCode);
    DebugRunGrants(grants, kind, qualified, grantsRead);
    if ((code = EndDebugTx(inTx, true)) != 0)
        return fail(code);
    DebugHold(id, false);
    return 0;
}

} // namespace vnt
