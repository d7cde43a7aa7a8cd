// Statements: prepare under a generated name, report the statement's kind, open
// a cursor for a statement with rows, execute the others, close; scripts; the
// break callbacks.
#include "engines/informix/VNTInformix.h"

#include "core/VNTTools.h"
#include "engines/informix/catalogue/VNTIfxCatalog.h"
#include "engines/informix/connection/VNTIfxNames.h"
#include "engines/informix/parser/VNTIfxParser.h"
#include "engines/informix/parser/VNTIfxScan.h"
#include "engines/informix/connection/VNTIfxTypes.h"

#include <QLocale>

#include <cstdlib>
#include <cstring>

namespace vnt {

namespace {

// The length test comes first, so a text shorter than the head is simply no match. The comparison
// starts at the very first character: blanks in front of "UNLOAD TO" make the answer false.
bool beginsWith(const std::string &text, const char *head)
{
    const std::size_t n = std::strlen(head);
    return text.size() >= n && SameTextA(text.substr(0, n), head);
}


// DATABASE, CLOSE DATABASE, CREATE DATABASE and DROP DATABASE change the
// connection's current database.
bool changesDatabase(const std::string &text)
{
    // Collects at most two leading words, upper-cased, and stops early at the end of the text or
    // at a token that is neither a word nor space. "create database stores" gives CREATE and
    // DATABASE, so true; "select * from t" stops at the star with SELECT alone, so false.
    std::vector<std::string> words;
    for (std::size_t pos = 0; words.size() < 2;) {
        const ifxscan::Token t = ifxscan::NextToken(text, pos);
        if (t.kind == ifxscan::TokenKind::End)
            break;
        // Moves past the token just read; without this step the loop would read the same token for
        // ever.
        pos = t.end;
        if (t.kind == ifxscan::TokenKind::Word)
            words.push_back(ifxscan::Upper(t.Text(text)));
        else if (!t.IsSpace())
            break;
    }
    if (words.empty())
        return false;
    // DATABASE counts as the first word by itself. As the second word it counts after CLOSE,
    // CREATE or DROP, and the size test guards the access to words[1].
    return words[0] == "DATABASE" ||
           (words.size() > 1 && words[1] == "DATABASE" && (words[0] == "CLOSE" || words[0] == "CREATE" || words[0] == "DROP"));
}

// The break callback of each thread and its argument.
thread_local TVNTBreakEvent t_breakCallback;
// The library's callback hands over a status and no user argument, so the argument waits here
// beside the callback. Being thread-local, both are found again only on the thread that called
// InternalBreakCallBack.
thread_local std::intptr_t t_breakValue = 0;

// The function registered with sqlbreakcallback. It forwards status 2 and ignores other statuses,
// as well as a thread without a stored callback.
void interruptCallBack(int status)
{
    if (status == 2 && t_breakCallback)
        t_breakCallback(t_breakValue);
}

} // namespace

// ---------------------------------------------------------------------------
// Statement kinds

int TVNTInformix::MapStmtId(int type)
{
    // Translates the library's statement type into the program's kind. The two numberings overlap,
    // so a library type must not be passed on as a kind without going through here.
    switch (type) {
    case 1: return ifxkind::Database;
    case 2: return ifxkind::Select;
    case 3: return ifxkind::SelectInto;
    case 4: return ifxkind::UpdateWhere;
    case 5: return ifxkind::DeleteWhere;
    case 6: return ifxkind::Insert;
    case 12: return ifxkind::CreateDatabase;
    case 13: return ifxkind::DropDatabase;
    case 14: return ifxkind::CreateTable;
    case 15: return ifxkind::DropTable;
    case 20: return ifxkind::RenameTable;
    case 32: return ifxkind::DeleteAll;
    case 33: return ifxkind::UpdateAll;
    case 34: return ifxkind::Begin;
    case 35: return ifxkind::Commit;
    case 36: return ifxkind::Rollback;
    case 40: return ifxkind::CreateView;
    case 41: return ifxkind::DropView;
    case 43: return ifxkind::CreateSynonym;
    case 44: return ifxkind::DropSynonym;
    case 53: return ifxkind::CreateProcedure;
    case 54: return ifxkind::DropProcedure;
    case 70: return ifxkind::CreateTrigger;
    case 71: return ifxkind::DropTrigger;
    case 87: return ifxkind::RenameDatabase;
    case 124: return ifxkind::CreateSequence;
    case 125: return ifxkind::DropSequence;
    // Library types whose numbers are program kinds of other statements: each to
    // the program's kind of its own statement.
    case 7: return ifxkind::UpdateWhere;  // UPDATE ... WHERE CURRENT OF
    case 8: return ifxkind::DeleteWhere;  // DELETE ... WHERE CURRENT OF
    case 9: return ifxkind::Insert;       // INSERT of a LOAD
    case 10: return ifxkind::LockTable;
    case 11: return ifxkind::UnlockTable;
    case 16: return ifxkind::CreateIndex;
    case 17: return ifxkind::DropIndex;
    case 18: return ifxkind::Grant;
    case 19: return ifxkind::Revoke;
    case 21: return ifxkind::RenameColumn;
    case 29: return ifxkind::AlterTable;
    case 30: return ifxkind::UpdateStatistics;
    case 48: return ifxkind::Set; // SET ISOLATION
    case 56: return ifxkind::ExecuteProcedure;
    // An unlisted number comes back unchanged. DoStmt takes kind == type as the cue to ask the
    // parser, so a new case here also decides whether the text gets parsed.
    default: return type;
    }
}

// Works out the kind and, for DROP statements, the catalogue id of the object, then reports both
// through Statement. With mapped false the type is already a program kind, as for LOAD and UNLOAD:
// it is reported as it stands, without a catalogue id and without asking for the current database.
void TVNTInformix::DoStmt(int type, const std::string &text, bool mapped)
{
    int kind = mapped ? MapStmtId(type) : type;
    // ALTER (29) covers tables, indexes, sequences and routines, and a library type
    // without a program kind is no kind of ours: the parser knows the statement.
    if (mapped && (type == SQ_ALTER || kind == type)) {
        // If the text does not parse, the kind from the mapping stays.
        TIfxParser parser;
        if (parser.Parse(text))
            kind = parser.StmtKind;
    }
    // From server version 900 on, a routine may be a function although the library type says
    // procedure. CREATE is settled by parsing the text; DROP and ALTER may not tell the two apart,
    // so the catalogue is asked through IsFunction.
    if (ServerVersion() >= 900) {
        if (kind == ifxkind::CreateProcedure) {
            TIfxParser parser;
            if (parser.Parse(text))
                kind = parser.StmtKind;
        } else if (kind == ifxkind::DropProcedure || kind == ifxkind::AlterProcedureLib ||
                   kind == ifxkind::AlterProcedure) {
            // A text without a recognisable name, or a name the catalogue does not list as a
            // function, keeps its procedure kind.
            TIfxAnalyser analyser;
            if (analyser.Analyse(text, kind) && !analyser.Names.Empty() && IsFunction(analyser.Names[0]))
                kind = kind == ifxkind::DropProcedure ? ifxkind::DropFunction
                       : kind == ifxkind::AlterProcedure ? ifxkind::AlterFunction
                                                          : ifxkind::AlterFunctionLib;
        }
    }
    // Stays 0 when the statement drops nothing listed below or the object is not found.
    // InternalOpen reaches this point between prepare and execution, while the object's catalogue
    // row still exists.
    int id = 0;
    const char *lookup = nullptr;
    int lookupKind = 0;
    // Tables, views, synonyms and sequences share systables, so the tabtype condition keeps a DROP
    // VIEW from picking up the id of another sort of object. The %s is replaced by the name as a
    // literal.
    switch (type) {
    case SQ_DRPTAB: lookup = "select tabid from systables where LOWER(tabname) = %s and tabtype<>'V'"; lookupKind = ifxkind::DropTable; break;
    case SQ_DROPVIEW: lookup = "select tabid from systables where LOWER(tabname) = %s and tabtype='V'"; lookupKind = ifxkind::DropView; break;
    case SQ_DROPSYN: lookup = "select tabid from systables where LOWER(tabname) = %s and tabtype in ('P','S')"; lookupKind = ifxkind::DropSynonym; break;
    case SQ_DRPPROC: lookup = "select procid from sysprocedures where LOWER(procname) = %s"; lookupKind = ifxkind::DropProcedure; break;
    case SQ_DRPTRIG: lookup = "select trigid from systriggers where LOWER(trigname) = %s"; lookupKind = ifxkind::DropTrigger; break;
    case SQ_DRPSEQ: lookup = "select tabid from systables where LOWER(tabname) = %s and tabtype='Q'"; lookupKind = ifxkind::DropSequence; break;
    default: break;
    }
    // The switch compared against library types. An unmapped program kind may happen to equal one
    // of them, hence the second condition.
    if (lookup && mapped) {
        TIfxAnalyser analyser;
        if (analyser.Analyse(text, lookupKind) && !analyser.Names.Empty() && !analyser.Names[0].empty()) {
            std::string name = analyser.Names[0];
            // A dropped routine's name may carry its parameter list.
            if (const auto paren = name.find('('); paren != std::string::npos)
                name = TrimRightEx(name.substr(0, paren));
            // Both sides are lower-cased, so a name typed as Orders finds a row stored as orders.
            std::string sql = ReplaceString("%s", ifxcat::Lit(ifxcat::Lower(name)), lookup, false);
            // An owner written in the statement narrows the search, because objects of the same
            // name can belong to different owners. Without one the lookup goes by name alone.
            const std::string owner = analyser.Qualifiers.Count() ? analyser.Qualifiers[0] : std::string();
            if (!owner.empty())
                sql += " and LOWER(owner) = " + ifxcat::Lit(ifxcat::Lower(owner));
            std::string value;
            // The guard lives until the end of this block and so spans the lookup. A lookup that
            // fails leaves id at 0 and does not stop the statement.
            TErrorsQuiet quiet(*this);
            if (OneRowSelect(sql, CINTTYPE, 4, value) == 0)
                id = std::atoi(value.c_str());
        }
    }
    // For a prepared statement this report comes before the execution, so it says what is about to
    // run and not that it succeeded.
    Statement(kind, id, text);
    // InternalOpen goes on to open or execute without making the connection current itself, so the
    // connection has to be current again after the lookups and the report.
    MakeCurrent();
    if (!mapped)
        return;
    if (type == SQ_DATABASE || type == SQ_CREADB || type == SQ_DROPDB || type == SQ_CLSDB)
        GetCurrentDB(m_currentDB);
    MakeCurrent();
}

bool TVNTInformix::IsFunction(const std::string &name)
{
    // Without a connection, after a failed query or with no matching row the answer is false, and
    // DoStmt then keeps the procedure kind.
    if (m_connName.empty())
        return false;
    std::string value;
    const int code = Quietly(*this, [&] {
        return OneRowSelect("select isproc from sysprocedures where LOWER(procname)=" + ifxcat::Lit(ifxcat::Lower(name)),
                            CFIXCHARTYPE, 2, value);
    });
    // In sysprocedures the isproc column holds f for a function and t for a procedure.
    return code == 0 && value == "f";
}

// ---------------------------------------------------------------------------
// Prepare and unprepare

bool TVNTInformix::InternalPrepare()
{
    // LOAD and UNLOAD are not statements the server can prepare. Returning before a name is drawn
    // leaves m_stmtName empty; InternalOpen then reports the statement under its own kind.
    if (beginsWith(m_stmtText, "UNLOAD TO") || beginsWith(m_stmtText, "LOAD FROM"))
        return false;
    // From here on the name is set, and InternalOpen reads a non-empty name as "already prepared".
    // Each failure below therefore has to be followed by InternalUnprepare, which clears it.
    m_stmtName = ifxnames::Next(ifxnames::Counter::Statement);
    DoLog("PREPARE: " + m_stmtName + " " + m_stmtText);
    try {
        m_statement = m_api->sqli_prep(1, m_stmtName.c_str(), m_stmtText.c_str(), nullptr, nullptr, -1, nullptr, nullptr);
    } catch (...) {
        m_statement = nullptr;
        return false;
    }
    // Negative codes alone are failures here; a positive one is a warning, and the statement stays
    // usable.
    if (CheckInfResult() < 0)
        return false;
    // After a prepare the fourth sqlerrd entry holds the optimizer's cost estimate. It is copied
    // at once because the next library call overwrites the status record.
    m_estimatedCost = m_api->fnsqlca()->sqlerrd[3];
    return m_statement != nullptr;
}

// Releases the column buffers and descriptor first, then the statement, and puts the fields back
// to "nothing prepared". It may be called with no statement at all, which is how InternalOpen uses
// it after a failed prepare.
bool TVNTInformix::InternalUnprepare()
{
    DoLog("UNPREPARE: " + m_stmtName);
    bool ok = true;
    try {
        ResetFields(nullptr);
        if (m_statement) {
            // Freeing the statement frees the cursor declared on it.
            ok = CheckInfResult(m_api->sqli_curs_free(1, m_statement)) == 0;
            // The null pointer keeps a second call from freeing the statement again, and it is
            // what SendCmd and CloseI test to see whether a statement is left.
            m_statement = nullptr;
        }
    } catch (...) {
        return false;
    }
    // The empty name together with the cleared flag lets the next InternalOpen take a new text and
    // prepare it. A row count of -1 means that none is known.
    m_keepPrepared = false;
    m_stmtName.clear();
    m_rowsAffected = -1;
    m_estimatedCost = 0;
    return ok;
}

// A column count alone is not enough: a prepared INSERT also describes columns but returns no
// rows. EXECUTE PROCEDURE counts when the routine returns values. The answer decides between
// DoOpen and DoExec.
bool TVNTInformix::HasResults() const
{
    return m_statement && m_statement->st_ncols > 0 &&
           (m_statement->st_type == SQ_SELECT || m_statement->st_type == SQ_EXECPROC);
}

// ---------------------------------------------------------------------------
// Describe, buffers, open, execute

ifx_sqlda_t *TVNTInformix::Describe()
{
    // The library allocates the descriptor and the caller takes it over; ResetFields frees it
    // later. A failed call may still have delivered one, which is freed here. Null means no
    // description.
    ifx_sqlda_t *d = nullptr;
    try {
        if (CheckInfResult(m_api->sqli_describe_stmt(1, m_statement, &d, nullptr)) < 0 && d) {
            m_api->SqlFreeMem(d, SQLDA_FREE);
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
    return d;
}

void TVNTInformix::ResetFields(ifx_sqlda_t *descriptor)
{
    // Takes ownership of the new descriptor; a null one just releases the old. FreeBuffers has to
    // run before the descriptor is freed, since it finds the large-object and lvarchar memory
    // through the descriptor's variables.
    if (m_descriptor) {
        FreeBuffers();
        m_api->SqlFreeMem(m_descriptor, SQLDA_FREE);
    }
    m_descriptor = descriptor;
    m_columnTypes.clear();
    m_columnLengths.clear();
    m_columnFormats.clear();
    m_buffers.clear();
    m_indicators.clear();
}

// Gives one result column its fetch storage and reports the size in length: a byte count, or -1
// when the library manages the memory. A type it does not know returns false with length 0 and no
// storage.
bool TVNTInformix::AllocateBuff(sqlvar_struct &var, std::vector<char> &buffer, std::int16_t &indicator, int &length)
{
    // The high byte of sqltype carries flags such as "not null". 258, for example, is 256 + 2 and
    // masks to type 2.
    const int type = var.sqltype & 0xFF;
    length = 0;
    // The extended id is looked at first because the base type of such a column names just its
    // opaque storage. If no id matches, length stays 0 and the base type decides.
    switch (var.sqlxid) {
    case ifxtypes::XidLVarChar: length = var.sqllen + 1; break;
    case ifxtypes::XidBoolean: length = 1; break;
    case ifxtypes::XidBlob:
    case ifxtypes::XidClob: length = 73; break;
    default: break;
    }
    if (length == 0) {
        switch (static_cast<TIfxType>(type)) {
        case TIfxType::Char: case TIfxType::VarChar: case TIfxType::NChar: case TIfxType::NVarChar:
        // For string types AllocateBuffers has already raised sqllen by one, so a CHAR(10) arrives
        // with 11 and gets 12 bytes.
        case TIfxType::LVarChar: length = var.sqllen + 1; break;
        case TIfxType::SmallInt: length = 2; break;
        case TIfxType::Integer: case TIfxType::SmallFloat: case TIfxType::Serial: case TIfxType::Date: length = 4; break;
        case TIfxType::Float: length = 8; break;
        case TIfxType::Decimal: case TIfxType::Money: length = 22; break;
        case TIfxType::DateTime: case TIfxType::Interval: length = 24; break;
        case TIfxType::Byte: case TIfxType::Text: length = 64; break;
        case TIfxType::Int8: case TIfxType::Serial8: length = 12; break;
        case TIfxType::BigInt: case TIfxType::BigSerial: length = 8; break;
        case TIfxType::Boolean: length = 1; break;
        case TIfxType::LibLVarChar:
            // The library allocates this value itself while fetching, which flag 1 asks for.
            // sqldata then holds the library's own handle and the buffer vector stays empty;
            // FreeBuffers gives the handle back with the matching ifx_var calls.
            var.sqldata = nullptr;
            CheckInfResult(m_api->ifx_var_flag(reinterpret_cast<void **>(&var.sqldata), 1));
            CheckInfResult(m_api->ifx_var_init(reinterpret_cast<void **>(&var.sqldata)));
            indicator = -1;
            var.sqlind = &indicator;
            length = -1;
            return true;
        default:
            return false;
        }
    }
    // The descriptor points straight into this vector, so the vector must not be resized while the
    // column is in use.
    buffer.assign(static_cast<std::size_t>(length), '\0');
    var.sqldata = buffer.data();
    if (type == int(TIfxType::Byte) || type == int(TIfxType::Text)) {
        // A BYTE or TEXT column is fetched through a locator placed in the buffer. A loc_bufsize
        // of -1 makes the library allocate memory for the value, which FreeBuffers releases.
        auto *loc = reinterpret_cast<loc_t *>(buffer.data());
        loc->loc_loctype = LOCMEMORY;
        loc->loc_bufsize = -1;
        loc->loc_buffer = nullptr;
        loc->loc_mflags = 0;
        loc->loc_oflags = 0;
    }
    // -1 marks the value as NULL until a fetch writes the real indicator.
    indicator = -1;
    var.sqlind = &indicator;
    return true;
}

// Adjusts each column's description to the form it is fetched in, gives it storage and fills the
// lists of types, formats and lengths. Each list gets one entry per column, so the same index fits
// all of them.
bool TVNTInformix::AllocateBuffers()
{
    if (!m_descriptor)
        return false;
    const int count = m_descriptor->sqld;
    // Both lists get their full size before the loop. The descriptor keeps pointers to the
    // indicators, and growing the list later would leave those pointers dangling.
    m_buffers.assign(static_cast<std::size_t>(count), {});
    m_indicators.assign(static_cast<std::size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        sqlvar_struct &var = m_descriptor->sqlvar[i];
        const int type = var.sqltype & 0xFF;
        if (IsStringType(type, var.sqlxid)) {
            // Makes room for the terminating zero. A length of 10 becomes 11; a missing length
            // becomes 2, or 2049 for an LVARCHAR.
            if (var.sqllen < 1)
                var.sqllen = var.sqlxid == ifxtypes::XidLVarChar ? 2049 : 2;
            else
                ++var.sqllen;
        } else if (((type >= 19 && type <= 24) || type == 40 || type == 41) && var.sqlxid != ifxtypes::XidBoolean &&
                   var.sqlxid != ifxtypes::XidBlob && var.sqlxid != ifxtypes::XidClob) {
            // Collections, rows and opaque types are fetched as text.
            var.sqltype = static_cast<std::int16_t>(CLVCHARPTRTYPE);
            var.sqllen = 0;
            // With the extended id cleared, AllocateBuff goes by the new base type and takes its
            // library-allocated branch.
            var.sqlxid = 0;
        }
        // Recorded after the change above, so readers see the type that is actually fetched, not
        // the one the server described.
        m_columnTypes.push_back(ProgramTypeCode(var.sqltype, var.sqlxid));
        std::string format;
        // Other types get an empty format, which keeps the list in step with the columns.
        if ((var.sqltype & 0xFF) == int(TIfxType::DateTime))
            DateTimeFormat(var.sqllen, format);
        m_columnFormats.push_back(std::move(format));
        int length = 0;
        AllocateBuff(var, m_buffers[static_cast<std::size_t>(i)], m_indicators[static_cast<std::size_t>(i)], length);
        m_columnLengths.push_back(length);
    }
    return true;
}

// Releases the memory the library allocated per column, then the program's own buffers; the
// descriptor itself stays. A second call is harmless because sqldata is null by then: CloseI calls
// this, and ResetFields calls it again later.
bool TVNTInformix::FreeBuffers()
{
    if (!m_descriptor)
        return true;
    bool ok = true;
    for (int i = 0; i < m_descriptor->sqld; ++i) {
        sqlvar_struct &var = m_descriptor->sqlvar[i];
        const int type = var.sqltype & 0xFF;
        // The try block is inside the loop so that a failure on one column does not keep the
        // memory of the others.
        try {
            if ((type == int(TIfxType::Byte) || type == int(TIfxType::Text)) && var.sqldata) {
                auto *loc = reinterpret_cast<loc_t *>(var.sqldata);
                // LOC_ALLOC marks a buffer the library allocated; a buffer without that flag is
                // not freed here.
                if (loc->loc_buffer && (loc->loc_mflags & LOC_ALLOC))
                    m_api->SqlFreeMem(loc->loc_buffer, LOC_BUFFER_FREE);
                loc->loc_buffer = nullptr;
            } else if (type == CLVCHARPTRTYPE && var.sqldata) {
                // The data goes first and the handle that held it second.
                CheckInfResult(m_api->ifx_var_dealloc(reinterpret_cast<void **>(&var.sqldata)));
                CheckInfResult(m_api->ifx_var_freevar(reinterpret_cast<void **>(&var.sqldata)));
            }
        } catch (...) {
            ok = false;
        }
        // The buffers are cleared below, so these pointers would otherwise refer to released
        // storage.
        var.sqldata = nullptr;
        var.sqlind = nullptr;
    }
    m_buffers.clear();
    m_indicators.clear();
    m_columnTypes.clear();
    m_columnLengths.clear();
    m_columnFormats.clear();
    return ok;
}

int TVNTInformix::DoOpen(int flags, sqlda *params)
{
    try {
        // Opens the statement's cursor, declaring it first if the statement has none yet. A kept
        // statement brings its cursor along, and declaring it again is skipped by the comparison
        // further down.
        if (m_statement->st_cursor) {
            // A kept statement opened again: its cursor is declared already.
            m_cursor = m_statement->st_cursor;
            m_cursorName = m_cursor->cu_name ? m_cursor->cu_name : "";
            DoLog("OPEN: " + m_cursorName + " " + m_stmtText);
        } else {
            m_cursorName = ifxnames::Next(ifxnames::Counter::Cursor);
            m_cursor = m_api->sqli_curs_locate(1, m_cursorName.c_str(), 512);
            DoLog("OPEN: " + m_cursorName + " " + m_stmtText);
        }
    } catch (...) {
        m_cursor = nullptr;
        return -1;
    }
    // Each parameter is written to the log by name and value before the open, so the log also
    // shows them when the open fails.
    if (params) {
        DoLog("PARAMETERS: (Count = " + std::to_string(params->sqld) + ")");
        for (int i = 0; i < params->sqld; ++i) {
            bool isNull = false;
            const sqlvar_struct &p = params->sqlvar[i];
            DoLog(std::string(p.sqlname ? p.sqlname : "") + ": " + FieldVal(p, p.sqllen, isNull, nullptr, false));
        }
    } else {
        DoLog("PARAMETERS: (Count = 0)");
    }
    try {
        if (m_statement->st_cursor != m_cursor) {
            const int code = CheckInfResult(m_api->sqli_curs_decl_dynm(1, m_cursor, nullptr, m_statement, flags, 0));
            // 0, 1 and NoMoreRows count as success here, as they do in InternalOpen, SendCmdResult
            // and InternalCheckSyntax.
            if (code != 0 && code != 1 && code != rc::NoMoreRows) {
                CheckInfResult(m_api->sqli_curs_free(1, m_cursor));
                m_cursor = nullptr;
                m_cursorName.clear();
                // Freeing the cursor has just recorded its own result. Passing the declare's code
                // once more makes that the reported one again.
                return CheckInfResult(code);
            }
        }
        return CheckInfResult(m_api->sqli_curs_open(1, m_cursor, params, nullptr, nullptr, 0, 0));
    } catch (...) {
        return -1;
    }
}

int TVNTInformix::DoExec(sqlda *params)
{
    // The path for statements without rows; it returns the checked library code, or -1 after an
    // exception.
    DoLog("EXEC: " + m_stmtText);
    try {
        // A kept statement's parameters travel with it: without them an INSERT
        // would store NULLs and report success.
        const int code = CheckInfResult(m_api->sqli_exec(1, m_statement, params, nullptr, nullptr, nullptr, nullptr,
                                                         nullptr, 0));
        // The second sqlerrd entry carries the serial value an INSERT generated. It has to be read
        // before another library call replaces it.
        m_lastSerial = m_api->fnsqlca()->sqlerrd[1];
        return code;
    } catch (...) {
        return -1;
    }
}

// ---------------------------------------------------------------------------
// The open step

int TVNTInformix::InternalOpen(const std::string &text, std::string &message, sqlda *params)
{
    // Prepares unless a kept statement is there, reports the statement, then opens a cursor for
    // rows, switches the database or executes. On success with rows the cursor stays open until
    // CloseI. Error texts are appended to message, so earlier text in it survives.
    if (m_connName.empty() || !m_api) {
        message += ErrorText(ifxrc::NotConnected) + "\n";
        return CheckInfResult(ifxrc::NotConnected);
    }
    MakeCurrent();
    m_rowsAffected = -1;
    // A kept statement runs with the text it was prepared with; the text passed in is not used
    // then.
    if (!m_keepPrepared)
        m_stmtText = text;
    int code = 0;
    bool done = false;
    if (m_stmtName.empty() && !m_keepPrepared) {
        if (!InternalPrepare()) {
            // Code and error text are saved before InternalUnprepare, whose own library call can
            // overwrite both.
            code = m_lastCode;
            message += m_lastError + "\n";
            InternalUnprepare();
            if (beginsWith(text, "UNLOAD TO"))
                DoStmt(ifxkind::Unload, text, false);
            else if (beginsWith(text, "LOAD FROM"))
                DoStmt(ifxkind::Load, text, false);
            MakeDormant();
            return code;
        }
        // The statement's own text is preferred and ours is the fallback. The type is a library
        // number, hence mapped is true.
        DoStmt(m_statement->st_type, m_statement->st_text ? m_statement->st_text : m_stmtText, true);
    }
    if (!m_statement) {
        MakeDormant();
        return CheckInfResult(ifxrc::NotPrepared);
    }
    if (HasResults()) {
        // The order matters: the descriptor sets the number and types of the buffers, and
        // AllocateBuffers works on the stored descriptor.
        ResetFields(Describe());
        AllocateBuffers();
        // The rendering of dates and floating numbers follows the locale of this open.
        const QLocale locale;
        m_dateFormat = locale.dateFormat(QLocale::ShortFormat).toStdString();
        // A locale without a decimal point falls back to a comma.
        m_decimalPoint = locale.decimalPoint().isEmpty() ? ',' : locale.decimalPoint().at(0).toLatin1();
        m_fetchCount = 0;
        code = DoOpen(4096, params);
        NoteStatement(m_stmtText, code);
    } else {
        const int type = m_statement->st_type;
        TIfxAnalyser analyser;
        // DATABASE with a readable name goes through SelectDBI. The name is copied and the
        // statement released first, because the switch replaces what the statement belongs to.
        if (type == SQ_DATABASE && analyser.Analyse(m_stmtText, ifxkind::Database) && !analyser.Names.Empty()) {
            const std::string database = analyser.Names[0];
            InternalUnprepare();
            code = SelectDBI(database, message, false);
            // The status record no longer describes this statement, so the row count and error
            // text below are skipped; the called method has filled message itself.
            done = true;
        } else if (type == SQ_DATABASE || type == SQ_CREADB || type == SQ_DROPDB) {
            code = ReconnectToServer(message);
            // A negative type is not executed and ends as a failure with the last error text.
            done = true;
        } else if (type < 0) {
            code = -1;
        } else {
            code = DoExec(params);
            NoteStatement(m_stmtText, code);
            // After CLOSE DATABASE the stored database name and transaction state are out of date.
            if (type == SQ_CLSDB && code == 0) {
                GetCurrentDB(m_currentDB);
                ForgetTransaction();
            }
        }
    }
    if (!done) {
        if (code == 0 || code == 1 || code == rc::NoMoreRows) {
            // The third sqlerrd entry is the number of rows processed. The position is set before
            // the first row, where fetching starts.
            m_rowsAffected = m_api->fnsqlca()->sqlerrd[2];
            m_bof = true;
            m_eof = false;
        } else {
            message += m_lastError + "\n";
        }
    }
    MakeDormant();
    return code;
}

// DATABASE, CREATE DATABASE and DROP DATABASE run on a new connection to the
// server alone; afterwards the current database is asked of the server.
int TVNTInformix::ReconnectToServer(std::string &message)
{
    // The text and type are copied now because the statement pointer is dropped below and the
    // connection it belongs to is closed.
    const std::string text = m_statement->st_text ? m_statement->st_text : m_stmtText;
    const int type = m_statement->st_type;
    m_stmtName.clear();
    m_rowsAffected = -1;
    m_estimatedCost = 0;
    m_statement = nullptr;
    const std::string name = ifxnames::Next(ifxnames::Counter::Connection);
    try {
        m_api->sqli_connect_close(0, m_connName.c_str(), 0, 0);
        // Environment variables belong to the whole process. The lock is held over both setting
        // them and connecting, so that another thread cannot connect with this one's values.
        std::lock_guard<std::mutex> envLock(EnvironmentLock());
        PutEnvironment(m_host, m_protocol, m_server, m_service, m_user, m_password, m_timeOut, m_retry);
        // "@" followed by the server name connects to the server without choosing a database: a
        // server srv1 gives "@srv1".
        const std::string target = "@" + m_server;
        m_api->sqli_connect_open(1, nullptr, target.c_str(), name.c_str(), nullptr, 2);
    } catch (...) {
        message += ErrorText(ifxrc::InitError) + "\n";
        DoLog("CONNECT:" + ErrorText(ifxrc::InitError));
        return ifxrc::InitError;
    }
    const int open = CheckInfResult();
    if (open < 0) {
        // The old connection is gone and no new one came.
        message += m_lastError + "\n";
        m_connName.clear();
        ClearConnectionState();
        return open;
    }
    // The new name is stored only after the connect succeeded. Lock mode, database and transaction
    // state belonged to the old session and go back to those of a fresh one, whose default is not
    // to wait for locks.
    m_connName = name;
    m_lockMode = "NOT WAIT";
    m_currentDB.clear();
    ForgetTransaction();
    const int code = ExecuteDirect(text, message);
    // ExecuteDirect leaves the connection dormant, and the calls below need it current.
    MakeCurrent();
    if (code >= 0 && type == SQ_DATABASE) {
        std::string isolation;
        SetIsolationLevel(3, isolation);
        GetPageSize();
    }
    return code;
}

// ---------------------------------------------------------------------------
// Close

int TVNTInformix::InternalCloseDS()
{
    // Closes the cursor and, unless the statement is kept, releases the statement too. Called
    // without a cursor it just does the second part.
    int code = 0;
    try {
        MakeCurrent();
        if (m_cursor) {
            DoLog("CLOSE CURSOR: " + std::string(m_cursor->cu_name ? m_cursor->cu_name : ""));
            code = m_api->sqli_curs_close(1, m_cursor);
            // A cursor that is not open any more is what the caller wanted, so that code becomes 0
            // and is not recorded as an error.
            code = code == ifxrc::CursorNotOpen ? 0 : CheckInfResult(code);
        } else {
            DoLog("CLOSE CURSOR: " + m_cursorName);
        }
    } catch (...) {
        code = -1;
    }
    m_cursorName.clear();
    m_cursor = nullptr;
    m_bof = m_eof = false;
    // A kept statement stays prepared for the next open, but not after a close that ended with -1.
    if (!m_keepPrepared || code == -1) {
        InternalUnprepare();
        MakeDormant();
    }
    return code;
}

int TVNTInformix::CloseI()
{
    // Column memory is released before the cursor is closed. The descriptor goes later, with the
    // statement or at the next open, so a kept statement gets new buffers when it is opened again.
    if (!m_statement)
        return 0;
    if (HasResults())
        FreeBuffers();
    return InternalCloseDS();
}

// ---------------------------------------------------------------------------
// Direct execution and scripts

int TVNTInformix::ExecuteDirect(const std::string &text, std::string &message)
{
    // Runs a text at once, without a prepared statement or cursor, and keeps no rows. Failing
    // texts are appended to message together with their error, so a script collects them in order.
    if (m_connName.empty() || !m_api) {
        message += text + "\n" + ErrorText(ifxrc::NotConnected) + "\n";
        return CheckInfResult(ifxrc::NotConnected);
    }
    MakeCurrent();
    DoLog("EXEC_DIRECT: " + text);
    // The names are discarded; just the counters for statement and cursor names move on.
    ifxnames::Next(ifxnames::Counter::Statement);
    ifxnames::Next(ifxnames::Counter::Cursor);
    int code = 0;
    try {
        code = CheckInfResult(m_api->sqli_exec_immed(text.c_str()));
    } catch (...) {
        return -1;
    }
    if (code != 0)
        message += text + "\n" + m_lastError + "\n";
    // Serial value and row count are taken before the calls below can replace the status record.
    m_lastSerial = m_api->fnsqlca()->sqlerrd[1];
    m_rowsAffected = m_api->fnsqlca()->sqlerrd[2];
    NoteStatement(text, code);
    // A statement that changed the current database: its flags come with this
    // status record, its name is asked of the server.
    const bool newDatabase = code >= 0 && changesDatabase(text);
    if (newDatabase) {
        ReadDatabaseFlags();
        // These values were cached for the former database. They are reset so that none of them is
        // taken for the new one's; -1 stands for a page size not known yet.
        m_isolation = 1;
        ForgetTransaction();
        m_dbSpace.clear();
        m_dbCreated.clear();
        m_pageSize = -1;
    }
    MakeDormant();
    DoLog("AFFECTED: " + std::to_string(m_rowsAffected));
    if (newDatabase) {
        GetCurrentDB(m_currentDB);
        // After CLOSE DATABASE, for example, no database is current and there is no page size to
        // ask for.
        if (!m_currentDB.empty()) {
            GetPageSize();
            MakeDormant();
        }
    }
    return code;
}

int TVNTInformix::InternalExecDirect(const std::string &stmt)
{
    const TCallerStatement caller(*this);
    m_cmdInfo.clear();
    // A text without a statement succeeds: no error of an earlier one stays.
    CheckInfResult(0);
    TScriptParser *script = GetScriptParser();
    TParser *parser = GetParser();
    // Without a script parser or a statement parser the whole text runs as a single statement.
    if (!script || !parser)
        return ExecuteDirect(stmt, m_cmdInfo);
    // The position handler is detached while this text is split and put back at the end. An early
    // return added between the two would leave the shared parser without it.
    auto posToLine = script->OnPosToLine;
    script->OnPosToLine = nullptr;
    script->Clear();
    const bool split = script->ParseScript(std::string_view(stmt), 0, nullptr, 0);
    int code = 0;
    if (split) {
        // Every statement runs; the call fails with the first failure, whose code
        // and text stay readable after the later ones ran (the command
        // information names each failing statement before its text).
        const int count = script->GetScriptCount();
        bool failed = false;
        int failedIsam = 0, failedPos = 0;
        std::string failedText;
        for (int i = 0; i < count; ++i) {
            std::string text;
            script->GetScripts(i, text);
            // The parse serves the report alone: a statement that does not parse is not reported
            // but still runs.
            if (parser->Parse(text))
                Statement(parser->StmtKind, -1, text);
            const int one = ExecuteDirect(text, m_cmdInfo);
            // Until something fails, code follows the latest statement. With results 0, -201, 0
            // the loop runs all three and the call returns -201.
            if (!failed)
                code = one;
            // An empty result or a missing result set is not a failure of the script.
            if (failed || one == 0 || one == ifxrc::NoResultSet || one == rc::NoMoreRows)
                continue;
            failed = true;
            code = one;
            failedIsam = m_lastIsam;
            failedPos = m_lastErrPos;
            failedText = m_lastError;
        }
        // Later statements have overwritten the last-error fields, so those of the first failure
        // are put back to match the returned code.
        if (failed) {
            m_lastCode = code;
            m_lastIsam = failedIsam;
            m_lastErrPos = failedPos;
            m_lastError = failedText;
        }
    } else {
        code = ExecuteDirect(stmt, m_cmdInfo);
    }
    script->OnPosToLine = posToLine;
    return code;
}

int TVNTInformix::SendCmd(const std::string &text, std::string &message)
{
    // An earlier statement is closed first, as the object holds one at a time. If it is a kept one
    // it survives the close; the new text is then not run and the result is 0.
    if (m_statement)
        CloseI();
    if (m_statement)
        return 0;
    return InternalOpen(text, message, nullptr);
}

int TVNTInformix::SendCmdResult(const std::string &text, TData &rows, std::string &message, bool keepBlanks)
{
    return SendCmdResult(text, rows, nullptr, message, keepBlanks);
}

int TVNTInformix::SendCmdResult(const std::string &text, TData &rows, TStringList *description, std::string &message,
                                bool keepBlanks)
{
    if (m_statement)
        CloseI();
    if (m_statement)
        return 0;
    int code = InternalOpen(text, message, nullptr);
    // A failed open may leave a prepared statement behind, so it is closed before the code is
    // returned.
    if (code != 0 && code != 1 && code != rc::NoMoreRows) {
        CloseI();
        return code;
    }
    // The rows are read while the cursor is open, and the close comes after. A statement without
    // rows keeps the code of its execution.
    if (HasResults())
        code = GetResults(true, rows, description, message, keepBlanks);
    CloseI();
    return code;
}

int TVNTInformix::InternalSelect(const std::string &stmt)
{
    const TCallerStatement caller(*this);
    m_cmdInfo.clear();
    return SendCmd(stmt, m_cmdInfo);
}

int TVNTInformix::InternalSelectAll(const std::string &table)
{
    // The name is pasted into the SQL text, so anything but a plain name is refused before a
    // statement is built.
    if (!ifxnames::IsPlainName(table)) {
        m_cmdInfo = ErrorText(ifxrc::UnknownOption) + ": " + table + "\n";
        return CheckInfResult(ifxrc::UnknownOption);
    }
    return InternalSelect("select * from " + table);
}

int TVNTInformix::InternalSelectLimit(const std::string &table, int rows)
{
    if (!ifxnames::IsPlainName(table)) {
        m_cmdInfo = ErrorText(ifxrc::UnknownOption) + ": " + table + "\n";
        return CheckInfResult(ifxrc::UnknownOption);
    }
    // A limit below 1 is raised to 1: both 0 and -5 ask for FIRST 1.
    return InternalSelect("SELECT FIRST " + std::to_string(rows > 0 ? rows : 1) + " * FROM " + table);
}

int TVNTInformix::InternalSelectResult(const std::string &stmt, TData &data, TStringList &)
{
    const TCallerStatement caller(*this);
    m_cmdInfo.clear();
    return SendCmdResult(stmt, data, m_cmdInfo, false);
}

int TVNTInformix::InternalCheckSyntax(const std::string &stmt)
{
    // Prepares the text without executing it and takes the server's verdict from the last-error
    // fields.
    m_cmdInfo.clear();
    MakeCurrent();
    if (m_statement)
        InternalCloseDS();
    if (m_statement)
        return 0;
    // Cleared first because InternalPrepare can return without calling the server, as for LOAD
    // FROM. An older error would then pass for the result of this text; so it gives 0.
    m_lastCode = 0;
    m_lastErrPos = 0;
    m_lastError.clear();
    m_stmtText = stmt;
    InternalPrepare();
    // Read before InternalUnprepare, whose library call can replace the code.
    const int code = m_lastCode;
    if (code != 0 && code != 1 && code != rc::NoMoreRows)
        m_cmdInfo += m_lastError + "\n";
    InternalUnprepare();
    MakeDormant();
    return code;
}

// ---------------------------------------------------------------------------
// Serial values

int TVNTInformix::NextSerialI(int tableId, std::int64_t &value)
{
    // -1 remains when the query delivers no row.
    value = -1;
    // A statement needs some current database even if it names sysmaster itself, so sysmaster is
    // selected when there is none.
    if (m_currentDB.empty()) {
        std::string message;
        SetCurrentDB("sysmaster", message);
    }
    TData rows;
    std::string message;
    const int code = SendCmdResult("select serialv from sysmaster:sysptnhdr p,sysmaster:systabnames t where t.tabid=" +
                                       std::to_string(tableId) + " and p.partnum=t.partnum",
                                   rows, message, false);
    // The value is taken from the second entry of rows, hence the test for more than one. An empty
    // cell counts as 0.
    if (rows.size() > 1 && !rows[1].empty())
        value = rows[1][0].empty() ? 0 : std::strtoll(rows[1][0].c_str(), nullptr, 10);
    return code;
}

int TVNTInformix::InternalNextSerial(int tableId, std::int64_t &value)
{
    m_cmdInfo.clear();
    return NextSerialI(tableId, value);
}

int TVNTInformix::InternalNextSerial(const std::string &table, std::int64_t &value)
{
    m_cmdInfo.clear();
    // Set here as well, since a failed search for the table returns before NextSerialI could set
    // it.
    value = -1;
    int id = 0;
    const int code = GetIdTab(table, "", id);
    if (code != 0)
        return code;
    return NextSerialI(id, value);
}

// ---------------------------------------------------------------------------
// Interrupts

int TVNTInformix::InternalBreakCallBack(int intervalMs, std::intptr_t value, TVNTBreakEvent callback)
{
    // A negative interval removes this thread's callback and argument. Zero stores them but still
    // switches the library's timer off below; 500 stores them and has the library call back at 500
    // milliseconds.
    if (intervalMs >= 0) {
        t_breakCallback = std::move(callback);
        t_breakValue = value;
    } else {
        t_breakCallback = nullptr;
        t_breakValue = 0;
    }
    if (!m_api)
        return ifxrc::NotConnected;
    MakeCurrent();
    const int code = intervalMs > 0 ? m_api->sqlbreakcallback(intervalMs, interruptCallBack)
                                    : m_api->sqlbreakcallback(-1, nullptr);
    MakeDormant();
    return code;
}

int TVNTInformix::InterruptSQL()
{
    if (!m_api)
        return ifxrc::NotRunning;
    // The break is sent only while the server is working on a request; otherwise the caller gets
    // NotRunning and nothing is interrupted.
    if (m_api->sqldone() == ifxrc::ServerBusy)
        return m_api->sqlbreak();
    return ifxrc::NotRunning;
}

} // namespace vnt
