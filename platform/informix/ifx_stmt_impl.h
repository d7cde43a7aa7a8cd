// Statements and cursors of the stand-in, shared by their helpers
// (ifx_stmt.cpp) and the C entry points (ifx_stmt_api.cpp).
#pragma once

#include "ifx_core.h"
#include "ifx_translate.h"

#include <sqlite3.h>

#include <deque>
#include <string>
#include <vector>

namespace vntifx {

constexpr int32_t kStmtMagic = 0x53544d54; // "STMT"
constexpr int32_t kCursMagic = 0x43555253; // "CURS"

struct ColInfo {
    std::string name;
    int sqltype = SQLCHAR;   // without SQLNONULL
    bool notNull = false;
    int32_t sqllen = 0;
    int32_t xid = 0;
    int32_t collength = 0;   // catalogue length (VARCHAR min/max)
};

struct Value {
    int type = SQLITE_NULL;
    int64_t i = 0;
    double d = 0;
    std::string s;
};


struct Stmt {
    ifx_statement_t pub{};
    std::string name, text;
    Connection *conn = nullptr;
    Translation tr;
    sqlite3_stmt *st = nullptr;
    std::vector<ColInfo> cols;
    bool described = false;
    bool onScratch = false;   // a sysmaster query prepared without a database
    Cursor *cursor = nullptr;
    // texts of the bound parameters: SQLite reads them in place until the
    // next binding (a cursor steps over several calls)
    std::vector<std::string> boundText;
};

struct Cursor {
    ifx_cursor_t pub{};
    std::string name;
    Connection *conn = nullptr;
    Stmt *stmt = nullptr;
    // A window of fetched rows: rows.front() is row number `base`. Rows far
    // behind the position are dropped; moving back past the window runs the
    // query again from its start.
    std::deque<std::vector<Value>> rows;
    long base = 1;
    bool exhausted = false;
    // an error met while reading ahead, answered when its row is wanted
    int deferredCode = 0;
    sqlca_s deferredCa{};
    long Stepped() const { return base + static_cast<long>(rows.size()) - 1; }
    long pos = 0;           // 1-based current row; 0 before the first
    bool open = false;
};

Stmt *AsStmt(void *p);
Cursor *AsCursor(void *p);
void RegisterHandle(void *p);
Connection *RequireConnection();
void DescribeAll(Stmt &s);
Value ReadValue(sqlite3_stmt *st, int i);
int BindParams(Stmt &s, const sqlda *in);
void FreeCursor(Cursor *cu);
void FreeStmt(Stmt *s);
void CloseCursorRows(Cursor &cu);
int StepToEnd(Connection &c, Stmt &s, int &rows);
int ExecuteTranslation(Connection &c, Translation &tr, const sqlda *params, int &rows);
int NotFoundRule(Connection &c, const Translation &tr, int rows);
int FillRows(Cursor &cu, long target);
int StoreRow(Connection &c, Stmt &s, const std::vector<Value> &row, sqlda *out);
Stmt *PrepareText(Connection &c, const char *name, const std::string &text);
sqlda *BuildDescription(const Stmt &s);

} // namespace vntifx
