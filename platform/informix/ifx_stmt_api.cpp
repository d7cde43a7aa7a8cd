// The C entry points of statements, cursors and one-row selects.
#include "ifx_core.h"
#include "ifx_locks.h"
#include "ifx_rights.h"
#include "ifx_spl.h"
#include "ifx_stmt_impl.h"
#include "ifx_sysmaster.h"

#include <sqlite3.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>

using namespace vntifx;

extern "C" {

// Gives C callers the calls that prepare, describe, run and free SQL statements and read rows
// through cursors, on top of SQLite. Every entry except SqlFreeMem clears the status, finds its
// connection or handle, then works under that connection's recursive mutex; the outcome goes to
// the shared Sqlca as well as the return value. A prepared statement lives in the connection's set
// and can be executed directly or tied to a cursor, which must be located, declared and opened
// before a fetch. One-row selects and immediate text skip the handles and go from text to result
// in one call.
VNTIFX_API ifx_statement_t *sqli_prep(int, const char *name, const char *text, void *, void *, int, void *, void *)
{
    ClearStatus();
    Connection *c = RequireConnection();
    if (!c) { SetStatus(kConnMissing); return nullptr; }
    std::lock_guard<std::recursive_mutex> lock(c->mu);
    if (KilledSession(*c)) return nullptr;
    if (!text) { SetStatus(kSyntax); return nullptr; }
    // preparing a name again replaces the earlier statement
    if (name && *name)
        for (Stmt *old : std::vector<Stmt *>(c->statements.begin(), c->statements.end()))
            if (old->name == name) FreeStmt(old);
    try {
        // The earlier statement of this name is already freed by now, so a prepare that fails here
        // leaves the name with no statement at all.
        Stmt *s = PrepareText(*c, name, text);
        if (!s) return nullptr;
        c->statements.insert(s);
        RegisterHandle(s);
        Sqlca().sqlerrd[3] = s->tr.action == Action::Query ? 1 : 0;
        // The caller gets the address of the public part inside the Stmt, so the pointer is good
        // only until sqli_curs_free or a new prepare under the same name.
        return &s->pub;
    } catch (...) {
        // Exceptions must not cross into a C caller, so whatever is thrown ends as status -208 and
        // a null handle.
        SetStatus(-208);
        return nullptr;
    }
}

// DescribeAll fills the statement's column list once, and BuildDescription turns that list into an
// sqlda. A null desc still fills the list. When the handle is valid, *desc is set to null first,
// so a failed build never leaves an old pointer there.
VNTIFX_API int sqli_describe_stmt(int, ifx_statement_t *stmt, struct sqlda **desc, void *)
{
    ClearStatus();
    Stmt *s = AsStmt(stmt);
    if (!s) return SetStatus(kBadId);
    std::lock_guard<std::recursive_mutex> lock(s->conn->mu);
    if (desc) *desc = nullptr;
    DescribeAll(*s);
    if (desc) {
        *desc = BuildDescription(*s);
        if (!*desc) return SetStatus(-208);
    }
    return 0;
}

// Takes one of two routes. A statement with a compiled SQLite handle is checked, bound and stepped
// here; one without goes to ExecuteTranslation. A query given an odesc returns its first row
// there, while a query without one is run to its end and reports 0 rows.
VNTIFX_API int sqli_exec(int, ifx_statement_t *stmt, struct sqlda *idesc, const char *, void *, struct sqlda *odesc,
                         const char *, void *, int)
{
    ClearStatus();
    Stmt *s = AsStmt(stmt);
    if (!s) return SetStatus(kBadId);
    Connection &c = *s->conn;
    std::lock_guard<std::recursive_mutex> lock(c.mu);
    if (int rc = KilledSession(c)) return rc;
    // Declared after the lock, so it is destroyed first and its work ends while the mutex is still
    // held.
    ScratchSwap swap(c, s->onScratch);
    try {
        int rows = 0;
        // Cleared before the run so that sqlerrd[1] is filled only by a serial noted during this
        // execution, not by one left from an earlier statement.
        c.serialNoted = false;
        if (s->st) {
            if (!c.db) return SetStatus(kNoDbSelected);
            if (int rc = CheckRights(c, s->tr)) return rc; // a right revoked since the prepare
            // The order matters: a refused right returns before the implicit begin and the locks
            // are reached, and binding comes last, once nothing else can turn the statement away.
            AnsiImplicitBegin(c);
            if (int rc = StatementLocks(c, s->tr)) return rc;
            if (int rc = SysmasterRefresh(c, s->tr.sysmaster)) return rc;
            if (int rc = BindParams(*s, idesc)) return rc;
            if (s->tr.action == Action::Query && odesc) {
                // EXECUTE ... INTO: the first row into the description
                RequestGuard guard(c);
                int rc = sqlite3_step(s->st);
                int code = 0;
                if (rc == SQLITE_ROW) {
                    std::vector<Value> row;
                    for (int i = 0; i < sqlite3_column_count(s->st); ++i) row.push_back(ReadValue(s->st, i));
                    code = StoreRow(c, *s, row, odesc);
                    // The second step only asks whether more rows exist. By then the first row is
                    // already in odesc, so kManyRows comes back with that row stored and
                    // sqlerrd[2] at 1.
                    if (!code && sqlite3_step(s->st) == SQLITE_ROW) code = SetStatus(kManyRows);
                    rows = 1;
                } else if (rc == SQLITE_DONE) {
                    code = SetStatus(100);
                } else {
                    code = SqliteError(c, rc);
                }
                // SQLite refuses new bindings on a statement that has been stepped and not reset,
                // so this is needed on success and failure alike before the next execution.
                sqlite3_reset(s->st);
                SyncTransactionState(c);
                Sqlca().sqlerrd[2] = rows;
                return code;
            }
            TriggerScope triggers(c, s->tr);
            int code = triggers.Before();
            if (!code) code = StepToEnd(c, *s, rows);
            // After runs even when Before or the statement failed; it is handed that code, and
            // what it returns is the final result.
            if ((code = triggers.After(code)) != 0) return code;
            Sqlca().sqlerrd[2] = s->tr.action == Action::Query ? 0 : rows;
            if (c.serialNoted) Sqlca().sqlerrd[1] = static_cast<int32_t>(c.lastSerial);
            return NotFoundRule(c, s->tr, rows);
        }
        // database statements free the connection's statements, this one too
        Translation tr = s->tr;
        // Everything below reads the copy and the connection, never s, which may be gone once this
        // call returns.
        if (int code = ExecuteTranslation(c, tr, idesc, rows)) return code;
        Sqlca().sqlerrd[2] = tr.action == Action::Query ? 0 : rows;
        if (c.serialNoted) Sqlca().sqlerrd[1] = static_cast<int32_t>(c.lastSerial);
        return NotFoundRule(c, tr, rows);
    } catch (...) {
        return SetStatus(-208);
    }
}

// Runs text once without leaving a handle for the caller. A null text is reported as kSyntax.
VNTIFX_API int sqli_exec_immed(const char *text)
{
    ClearStatus();
    Connection *c = RequireConnection();
    if (!c) return SetStatus(kConnMissing);
    std::lock_guard<std::recursive_mutex> lock(c->mu);
    if (int rc = KilledSession(*c)) return rc;
    if (!text) return SetStatus(kSyntax);
    try {
        return ExecuteText(*c, text);
    } catch (...) {
        return SetStatus(-208);
    }
}

// Finds a cursor by exact name or creates it, so two calls with "c1" give the same pointer. A null
// name counts as the empty name, and all such calls share one cursor.
VNTIFX_API ifx_cursor_t *sqli_curs_locate(int, const char *name, int)
{
    ClearStatus();
    Connection *c = RequireConnection();
    if (!c) { SetStatus(kConnMissing); return nullptr; }
    std::lock_guard<std::recursive_mutex> lock(c->mu);
    std::string n = name ? name : "";
    for (Cursor *cu : c->cursors)
        if (cu->name == n) return &cu->pub;
    Cursor *cu = new Cursor();
    cu->pub.cu_magic = kCursMagic;
    cu->name = n;
    cu->conn = c;
    // Points into the buffer of cu->name, so the name must be set before this line and not changed
    // while the handle is in use.
    cu->pub.cu_name = cu->name.c_str();
    cu->pub.cu_impl = cu;
    c->cursors.insert(cu);
    RegisterHandle(cu);
    return &cu->pub;
}

// Ties a cursor to a compiled query by links in both directions; anything but a query gives
// kUnsupported. Redeclaring is allowed, and an open cursor has its rows closed first, while it
// still refers to its old statement.
VNTIFX_API int sqli_curs_decl_dynm(int, ifx_cursor_t *cursor, const char *, ifx_statement_t *stmt, int, int)
{
    ClearStatus();
    Cursor *cu = AsCursor(cursor);
    Stmt *s = AsStmt(stmt);
    if (!cu || !s) return SetStatus(kBadId);
    std::lock_guard<std::recursive_mutex> lock(cu->conn->mu);
    if (s->tr.action != Action::Query || !s->st) return SetStatus(kUnsupported);
    if (cu->open) CloseCursorRows(*cu);
    // Cuts the old statement's link back, but only if it still points to this cursor. Left in
    // place, freeing the old statement would also free this cursor, through s->cursor in
    // sqli_curs_free.
    if (cu->stmt && cu->stmt != s && cu->stmt->cursor == cu) {
        cu->stmt->cursor = nullptr;
        cu->stmt->pub.st_cursor = nullptr;
    }
    cu->stmt = s;
    cu->pub.cu_stmt = &s->pub;
    s->cursor = cu;
    s->pub.st_cursor = &cu->pub;
    return 0;
}

// Checks, locks and binds but steps no row; reading starts with the first fetch. Opening an open
// cursor closes its rows and starts over with the new parameters.
VNTIFX_API int sqli_curs_open(int, ifx_cursor_t *cursor, struct sqlda *idesc, const char *, void *, int, int)
{
    ClearStatus();
    Cursor *cu = AsCursor(cursor);
    if (!cu) return SetStatus(kBadId);
    std::lock_guard<std::recursive_mutex> lock(cu->conn->mu);
    if (int rc = KilledSession(*cu->conn)) return rc;
    if (!cu->stmt) return SetStatus(kBadId);
    ScratchSwap swap(*cu->conn, cu->stmt->onScratch);
    if (!cu->conn->db) return SetStatus(kNoDbSelected);
    if (int rc = CheckRights(*cu->conn, cu->stmt->tr)) return rc;
    if (cu->open) CloseCursorRows(*cu);
    AnsiImplicitBegin(*cu->conn);
    if (int rc = StatementLocks(*cu->conn, cu->stmt->tr)) return rc;
    // Has to come before BindParams, since SQLite rejects bindings on a statement still in the
    // middle of a run.
    sqlite3_reset(cu->stmt->st);
    if (int rc = SysmasterRefresh(*cu->conn, cu->stmt->tr.sysmaster)) return rc;
    if (int rc = BindParams(*cu->stmt, idesc)) return rc;
    // Set only after every check and the binding have succeeded, so a failure in those last steps
    // does not mark the cursor open.
    cu->open = true;
    cu->pub.cu_open = 1;
    Sqlca().sqlerrd[3] = 1;
    return 0;
}

// Turns the wanted direction into a row number counted from 1, has FillRows read that far, and
// copies the row out of the buffered window. Position 0 is before the first row and Stepped() + 1
// is after the last. Without a fetch specification it takes the next row.
VNTIFX_API int sqli_curs_fetch(int, ifx_cursor_t *cursor, const char *, struct sqlda *odesc, void *,
                               struct ifx_fetchspec *want)
{
    ClearStatus();
    Cursor *cu = AsCursor(cursor);
    if (!cu) return SetStatus(kBadId);
    std::lock_guard<std::recursive_mutex> lock(cu->conn->mu);
    if (int rc = KilledSession(*cu->conn)) return rc;
    if (!cu->open || !cu->stmt) return SetStatus(kFetchNotOpen);
    ScratchSwap swap(*cu->conn, cu->stmt->onScratch);
    int dir = want ? want->fdir : FETCH_NEXT;
    long val = want ? want->fval : 0;
    long target;
    switch (dir) {
    case FETCH_PRIOR: target = cu->pos - 1; break;
    case FETCH_FIRST: target = 1; break;
    case FETCH_LAST: target = -1; break;
    case FETCH_CURRENT: target = cu->pos; break;
    case FETCH_RELATIVE: target = cu->pos + val; break;
    case FETCH_ABSOLUTE: target = val; break;
    default: target = cu->pos + 1; break;
    }
    try {
        // FETCH_LAST arrives as -1 and asks for the largest long, which makes FillRows read to the
        // end. With three rows Stepped() is then 3 and so is the target; with none it is 0 and the
        // fetch ends in status 100.
        int code = FillRows(*cu, target < 0 ? std::numeric_limits<long>::max() : target);
        if (code) return code;
        if (target < 0) target = cu->Stepped();
        if (target < 1) {
            cu->pos = 0;
            return SetStatus(100);
        }
        if (target > cu->Stepped()) {
            // Parks just past the end: asking for row 5 of 3 leaves position 4, so a following
            // FETCH_PRIOR gives row 3.
            cu->pos = cu->Stepped() + 1;
            return SetStatus(100);
        }
        if (target < cu->base) { // the window moved past it while reading ahead
            code = FillRows(*cu, target);
            if (code) return code;
        }
        cu->pos = target;
        // base is the row number of rows[0]: with base 101, row 103 is at index 2. The position
        // has already moved, so a failed store does not make the next fetch repeat this row.
        code = StoreRow(*cu->conn, *cu->stmt, cu->rows[static_cast<size_t>(target - cu->base)], odesc);
        if (code) return code;
        Sqlca().sqlerrd[2] = 1;
        return 0;
    } catch (...) {
        return SetStatus(-208);
    }
}

// Drops the rows but keeps the declaration, so the cursor can be opened again. Closing one that is
// not open is an error.
VNTIFX_API int sqli_curs_close(int, ifx_cursor_t *cursor)
{
    ClearStatus();
    Cursor *cu = AsCursor(cursor);
    if (!cu) return SetStatus(kBadId);
    std::lock_guard<std::recursive_mutex> lock(cu->conn->mu);
    if (!cu->open) return SetStatus(kCursorNotOpen);
    CloseCursorRows(*cu);
    return 0;
}

// Accepts a cursor or a statement handle and tries the cursor first. The mutex belongs to the
// connection, not to the freed object, so it can still be unlocked afterwards.
VNTIFX_API int sqli_curs_free(int, void *handle)
{
    ClearStatus();
    if (Cursor *cu = AsCursor(handle)) {
        Connection *c = cu->conn;
        std::lock_guard<std::recursive_mutex> lock(c->mu);
        if (cu->open) CloseCursorRows(*cu);
        FreeCursor(cu);
        return 0;
    }
    if (Stmt *s = AsStmt(handle)) {
        Connection *c = s->conn;
        std::lock_guard<std::recursive_mutex> lock(c->mu);
        // The cursor goes first because it refers to the statement; the statement itself outlives
        // this call and is freed next.
        if (s->cursor) FreeCursor(s->cursor);
        FreeStmt(s);
        return 0;
    }
    return SetStatus(kBadId);
}

// Prepares, runs and discards a query that must give exactly one row. The statement is never put
// into the connection's set or registered, so its SQLite handle is finalized here by hand.
VNTIFX_API int sqli_slct(int, const char *text, struct sqlda *idesc, struct sqlda *odesc, int)
{
    ClearStatus();
    Connection *c = RequireConnection();
    if (!c) return SetStatus(kConnMissing);
    std::lock_guard<std::recursive_mutex> lock(c->mu);
    if (int rc = KilledSession(*c)) return rc;
    if (!text) return SetStatus(kSyntax);
    try {
        std::unique_ptr<Stmt> s(PrepareText(*c, "", text));
        if (!s) return Sqlca().sqlcode;
        ScratchSwap swap(*c, s->onScratch);
        if (s->tr.action != Action::Query) {
            if (s->st) sqlite3_finalize(s->st);
            s->st = nullptr;
            return SetStatus(kSyntax);
        }
        AnsiImplicitBegin(*c);
        int code = BindParams(*s, idesc);
        if (!code) {
            RequestGuard guard(*c);
            int rc = sqlite3_step(s->st);
            if (rc == SQLITE_ROW) {
                std::vector<Value> row;
                for (int i = 0; i < sqlite3_column_count(s->st); ++i) row.push_back(ReadValue(s->st, i));
                code = StoreRow(*c, *s, row, odesc);
                // The second step separates three outcomes: another row is kManyRows, SQLITE_DONE
                // confirms a single row, and anything else is an SQLite error.
                if (!code && (rc = sqlite3_step(s->st)) == SQLITE_ROW) code = SetStatus(kManyRows);
                else if (!code && rc != SQLITE_DONE) code = SqliteError(*c, rc);
                if (!code) Sqlca().sqlerrd[2] = 1;
            } else if (rc == SQLITE_DONE) {
                code = SetStatus(100);
            } else {
                code = SqliteError(*c, rc);
            }
        }
        sqlite3_finalize(s->st);
        s->st = nullptr;
        SyncTransactionState(*c);
        return code;
    } catch (...) {
        return SetStatus(-208);
    }
}

// Frees memory with std::free for the three known kinds, so it must come from malloc or its
// relatives. Null is ignored, and an unknown kind leaves the memory alone.
VNTIFX_API void SqlFreeMem(void *mem, int kind)
{
    if (!mem) return;
    switch (kind) {
    case SQLDA_FREE:
    case LOC_BUFFER_FREE:
    case STRING_FREE:
        std::free(mem);
        break;
    default:
        break;
    }
}

} // extern "C"
