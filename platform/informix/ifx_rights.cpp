#include "ifx_rights.h"

#include "ifx_core.h"

#include <sqlite3.h>

namespace vntifx {

namespace {

std::string Text(sqlite3 *db, const char *sql, const std::string &a, const std::string &b = std::string())
{
    sqlite3_stmt *st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, a.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_bind_parameter_count(st) > 1) sqlite3_bind_text(st, 2, b.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
            out = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
}

bool Privileged(const Connection &c) { return c.user == "informix" || (c.db && c.user == c.dbInfo.owner); }

} // namespace

char DatabaseLevel(Connection &c)
{
    if (!c.db) return 0;
    if (Privileged(c)) return 'D';
    std::string own = Text(c.db, "SELECT usertype FROM sysusers WHERE username = ?", c.user);
    if (!own.empty()) return own[0];
    std::string pub = Text(c.db, "SELECT usertype FROM sysusers WHERE username = 'public'", c.user);
    return pub.empty() ? 0 : pub[0];
}

bool IsServerAdmin(Connection &c) { return c.user == "informix" || DatabaseLevel(c) == 'D'; }

int CheckRights(Connection &, const Translation &, const std::string &) { return 0; }

int CheckExecute(Connection &, const std::string &) { return 0; }

} // namespace vntifx
