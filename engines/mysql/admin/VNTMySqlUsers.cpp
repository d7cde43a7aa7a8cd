// Accounts and rights of a MySQL server: lists, the rights an account holds, its
// login data, the statements that recreate accounts and grants (for backups and
// DDL texts), and the statements of the user management (create, grant, revoke,
// drop, copy, password). Users and hosts enter statements as escaped literals,
// names of databases and objects as quoted identifiers.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTCodePage.h"
#include "core/VNTRedact.h"
#include "core/VNTTools.h"
#include "core/interfaces/IVNTDetailData.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/catalogue/VNTMySqlCatalog.h"
#include "engines/mysql/ddl/VNTMySqlOwnMode.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace vnt {

namespace {

using mycat::Cell;
using mycat::Lower;

constexpr int kErWrongValueForVar = 1231; // ER_WRONG_VALUE_FOR_VAR: a mode the server does not know
constexpr int kErPasswordNoMatch = 1133;  // ER_PASSWORD_NO_MATCH: no such account
constexpr int kErNoSuchGrant = 1141;      // ER_NONEXISTING_GRANT: no such account either

struct TRight {
    char letter;
    const char *item;   // as the check-lists show it
    const char *column; // of mysql.user and mysql.db
    const char *set;    // value in the privilege sets of the object tables, or null
    const char *keyword; // in a database GRANT, or null
};

const TRight kRights[] = {
    {'s', "s - Select", "Select_priv", "Select", "SELECT"},
    {'i', "i - Insert", "Insert_priv", "Insert", "INSERT"},
    {'u', "u - Update", "Update_priv", "Update", "UPDATE"},
    {'d', "d - Delete", "Delete_priv", "Delete", "DELETE"},
    {'c', "c - Create", "Create_priv", "Create", "CREATE"},
    {'r', "r - Drop", "Drop_priv", "Drop", "DROP"},
    {'l', "l - Reload", "Reload_priv", nullptr, nullptr},
    {'h', "h - Shutdown", "Shutdown_priv", nullptr, nullptr},
    {'p', "p - Process", "Process_priv", nullptr, nullptr},
    {'f', "f - File", "File_priv", nullptr, nullptr},
    {'n', "n - References", "References_priv", "References", "REFERENCES"},
    {'x', "x - Index", "Index_priv", "Index", "INDEX"},
    {'a', "a - Alter", "Alter_priv", "Alter", "ALTER"},
    {'1', "1 - Grant option", "Grant_priv", "Grant", nullptr},
    {'w', "w - Show Databases", "Show_db_priv", nullptr, nullptr},
    {'y', "y - Super", "Super_priv", nullptr, nullptr},
    {'t', "t - Create Temporary Tables", "Create_tmp_table_priv", nullptr, "CREATE TEMPORARY TABLES"},
    {'k', "k - Lock Tables", "Lock_tables_priv", nullptr, "LOCK TABLES"},
    {'e', "e - Execute", "Execute_priv", "Execute", "EXECUTE"},
    {'v', "v - REPLICATION SLAVE", "Repl_slave_priv", nullptr, nullptr},
    {'b', "b - REPLICATION CLIENT", "Repl_client_priv", nullptr, nullptr},
    {'g', "g - Create view", "Create_view_priv", "Create View", "CREATE VIEW"},
    {'j', "j - Show view", "Show_view_priv", "Show view", "SHOW VIEW"},
    {'m', "m - Create routine", "Create_routine_priv", nullptr, "CREATE ROUTINE"},
    {'o', "o - Alter routine", "Alter_routine_priv", "Alter Routine", "ALTER ROUTINE"},
    {'q', "q - Create user", "Create_user_priv", nullptr, nullptr},
    {'z', "z - Event", "Event_priv", nullptr, "EVENT"},
    {'0', "0 - Trigger", "Trigger_priv", "Trigger", "TRIGGER"},
};

// The keyword order of a database GRANT line.
const char kDbGrantOrder[] = "siudcrnxatkgjmoez0";

const TRight *rightOf(char letter)
{
    for (const auto &r : kRights)
        if (r.letter == letter)
            return &r;
    return nullptr;
}

const TRight *rightOfItem(const std::string &item)
{
    for (const auto &r : kRights)
        if (SameTextAscii(item, r.item))
            return &r;
    return nullptr;
}

struct TGroup {
    int minVersion; // "from" as a version number the server must pass
    const char *letters;
};

// Rights lists by kind; a group counts from its version on.
std::string rightLetters(const std::string &kind, int version)
{
    auto pick = [&](std::initializer_list<TGroup> groups) {
        std::string r;
        for (const auto &g : groups)
            if (version > g.minVersion)
                r += g.letters;
        return r;
    };
    if (kind == kind::Global)
        return pick({{0, "siudcrlhpfnxa1"}, {400019999, "wy"}, {400019999, "tk"}, {500029999, "e"},
                     {400019999, "vb"}, {500009999, "gj"}, {500009999, "moq"}, {501059999, "z"},
                     {501059999, "0"}});
    if (kind == kind::DBSchema)
        return pick({{0, "siudcrnxa1"}, {400019999, "tk"}, {500009999, "gj"}, {500009999, "mo"},
                     {500029999, "e"}, {501059999, "z"}, {501059999, "0"}});
    if (kind == kind::Tabelle || kind == kind::View)
        return pick({{0, "siudcrnxa1"}, {500009999, "gj"}, {501059999, "0"}});
    if (kind == kind::Feld)
        return "siun";
    if (kind == kind::FuncProc || kind == kind::ProcProc)
        return pick({{500029999, "e"}, {500009999, "o1"}});
    return {};
}

// The key of an account (ListAccounts): user and host as they stand, told apart
// by the user's length, so no character of either can move the border.
constexpr char kAccountKeyMark = '\x01';

std::string accountKey(const std::string &user, const std::string &host)
{
    return kAccountKeyMark + std::to_string(user.size()) + ":" + user + host;
}

bool parseAccountKey(const std::string &key, std::string &user, std::string &host)
{
    if (key.size() < 3 || key[0] != kAccountKeyMark)
        return false;
    const size_t colon = key.find(':', 1);
    if (colon == std::string::npos || colon == 1)
        return false;
    size_t length = 0;
    for (size_t i = 1; i < colon; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(key[i])))
            return false;
        length = length * 10 + static_cast<size_t>(key[i] - '0');
        if (length > key.size())
            return false;
    }
    if (colon + 1 + length > key.size())
        return false;
    user = key.substr(colon + 1, length);
    host = key.substr(colon + 1 + length);
    return true;
}

// An account key, or the caption "host:user" split at its first ":" (a caption
// cannot tell 'v6'@'::1' from ':1:v6'@'': the user administration sends keys).
void splitAccount(const std::string &account, std::string &host, std::string &user)
{
    if (parseAccountKey(account, user, host))
        return;
    const size_t c = account.find(':');
    host = c == std::string::npos ? std::string() : account.substr(0, c);
    user = c == std::string::npos ? account : account.substr(c + 1);
}

// What follows the first "." outside quotes ("'definer'.name" -> "name").
std::string afterQualifier(const std::string &name)
{
    bool apos = false, quote = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '\'' && !quote)
            apos = !apos;
        else if (c == '"' && !apos)
            quote = !quote;
        else if (c == '.' && !apos && !quote)
            return name.substr(i + 1);
    }
    return name;
}

// The object a caption of the user administration's tree names. Tables, views and
// routines come as "'qualifier'.name" (the engine, the definer), where both parts
// may hold "'" and "."; the catalogue tells which border is the real one when
// there are several. Other texts keep the name after their first "." outside quotes.
std::string objectOfCaption(TVNTMySqlEngine &e, const std::string &kind, const std::string &caption)
{
    if (caption.size() < 3 || caption[0] != '\'')
        return afterQualifier(caption);
    std::vector<size_t> borders;
    for (size_t p = 1; p + 1 < caption.size(); ++p)
        if (caption[p] == '\'' && caption[p + 1] == '.')
            borders.push_back(p);
    if (borders.empty())
        return afterQualifier(caption);
    if (borders.size() == 1)
        return caption.substr(borders[0] + 2);
    const std::string database = e.CurrentDatabase();
    for (size_t p : borders) {
        const std::string qualifier = caption.substr(1, p - 1), name = caption.substr(p + 2);
        std::vector<std::string> queries;
        if (kind == kind::FuncProc || kind == kind::ProcProc)
            queries.push_back(
                "select count(*) from information_schema.routines where routine_schema=" + e.QuoteLiteral(database) +
                " and routine_name=" + e.QuoteLiteral(name) + " and definer=" + e.QuoteLiteral(qualifier) +
                " and routine_type=" + (kind == kind::FuncProc ? "'FUNCTION'" : "'PROCEDURE'"));
        else
            queries = {"select count(*) from information_schema.tables where table_schema=" + e.QuoteLiteral(database) +
                           " and table_name=" + e.QuoteLiteral(name) + " and engine=" + e.QuoteLiteral(qualifier),
                       "select count(*) from information_schema.views where table_schema=" + e.QuoteLiteral(database) +
                           " and table_name=" + e.QuoteLiteral(name) + " and definer=" + e.QuoteLiteral(qualifier)};
        for (const std::string &sql : queries) {
            TData rows;
            std::string ignored;
            const int rc = Quietly(e, [&] { return e.SendCmdResult(sql, rows, ignored, false); });
            if (rc == 0 && rows.size() > 1 && !rows[1].empty() && rows[1][0] != "0")
                return caption.substr(p + 2);
        }
    }
    return caption.substr(borders[0] + 2);
}

std::vector<std::string> splitSet(const std::string &set)
{
    std::vector<std::string> r;
    size_t start = 0;
    while (start <= set.size()) {
        const size_t comma = set.find(',', start);
        std::string part = set.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!part.empty())
            r.push_back(part);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return r;
}

// A database name as a database-level grant takes it: there "_" and "%" are
// wildcards, so a name that holds them would reach other databases.
std::string escapeDbName(const std::string &name)
{
    std::string r;
    for (char c : name) {
        if (c == '_' || c == '%' || c == '\\')
            r += '\\';
        r += c;
    }
    return r;
}

bool allDigits(const std::string &s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool isPasswordHash(const std::string &s)
{
    return s.size() == 41 && s[0] == '*' &&
           std::all_of(s.begin() + 1, s.end(), [](unsigned char c) { return std::isxdigit(c); });
}

} // namespace

std::string TVNTMySql::QuoteAccount(const std::string &user, const std::string &host)
{
    return QuoteLiteral(user) + "@" + QuoteLiteral(host);
}

// ---------------------------------------------------------------------------
// Lists

std::set<std::string> TVNTMySql::Roles()
{
    std::set<std::string> roles;
    TData rows;
    std::string own;
    // Servers without roles have no such column: then there are none.
    const int rc =
        Quietly(*this, [&] { return SendCmdResult("select User from mysql.user where is_role='Y'", rows, own, false); });
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r)
        roles.insert(rows[r][0]);
    return roles;
}

std::string TVNTMySql::Grantee(const std::string &user, const std::string &host, const std::set<std::string> &roles)
{
    // A role is named alone; as 'role'@'' it would be an account that does not exist.
    return host.empty() && roles.count(user) ? QuoteLiteral(user) : QuoteAccount(user, host);
}

int TVNTMySql::ListDBUser(const std::string &mask, TStringList &list)
{
    TStringList keys;
    return ListAccounts(mask, list, keys);
}

int TVNTMySql::ListAccounts(const std::string &mask, TStringList &list, TStringList &keys)
{
    Info().clear();
    if (!Session())
        return NoSession();
    TData rows;
    std::string sql = "select distinct host,user from mysql.user";
    if (!mask.empty())
        sql += " where user like " + QuoteLiteral(mask);
    int rc = SendCmdResult(sql + " order by user,host", rows, Info(), false);
    // Roles are no accounts: the account editor cannot show them.
    const std::set<std::string> roles = rc == 0 ? Roles() : std::set<std::string>();
    if (!roles.empty()) {
        TData accounts{rows[0]};
        for (size_t r = 1; r < rows.size(); ++r)
            if (!(rows[r][0].empty() && roles.count(rows[r][1])))
                accounts.push_back(rows[r]);
        rows = std::move(accounts);
    }
    list.Clear();
    keys.Clear();
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r) {
        list.Add(rows[r][0] + ":" + rows[r][1]);
        keys.Add(accountKey(rows[r][1], rows[r][0]));
    }
    return rc;
}

std::string TVNTMySql::AccountOfRecord(IVNTDetailData *record)
{
    if (!record)
        return {};
    const std::string user = record->GetValueByName("User"), host = record->GetValueByName("Host");
    return user.empty() && host.empty() ? std::string() : accountKey(user, host);
}

int TVNTMySql::ListDBHosts(TStringList &list)
{
    Info().clear();
    if (!Session())
        return NoSession();
    list.Clear();
    TData rows;
    const int rc =
        SendCmdResult("select distinct host from mysql.db where db=" + QuoteLiteral(CurrentDatabase()), rows, Info(),
                      false);
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r)
        list.Add(rows[r][0]);
    return rc;
}

int TVNTMySql::ListDBRights(const std::string &kind, TStringList &list)
{
    list.Clear();
    for (char c : rightLetters(kind, ServerVersion()))
        if (const TRight *r = rightOf(c))
            list.Add(r->item);
    return kMyOk;
}

// Accounts can be added, dropped and copied to another host, and their login data edited.
int TVNTMySql::GetUserEditOptions() { return 0x0F; }

// MySQL has no database-level account classes.
int TVNTMySql::UserDBRight(const std::string &) { return 0; }

int TVNTMySql::GetDBRights(std::uint16_t &rights)
{
    rights = ServerVersion() > mycat::kVersionRoutines ? 0x557 : 0x443;
    return kMyOk;
}

// ---------------------------------------------------------------------------
// Rights held

int TVNTMySql::ShowRights(const std::string &kind, const std::string &account, const std::string &object,
                          const std::string &parent, TStringList &rights)
{
    Info().clear();
    const std::string letters = rightLetters(kind, ServerVersion());
    if (kind == kind::DBEvent)
        return kMyOk;
    if (letters.empty())
        return kMyNotSupported;
    std::string host, user;
    splitAccount(account, host, user);
    const std::string database = CurrentDatabase();
    auto mark = [&](char letter, bool held) {
        const TRight *r = rightOf(letter);
        const int i = r ? rights.IndexOf(r->item) : -1;
        if (i >= 0)
            rights.PutObject(i, held ? 1 : 0);
    };
    TData rows;
    if (kind == kind::Global || kind == kind::DBSchema) {
        const std::string sql =
            kind == kind::Global
                ? "select * from mysql.user where user=" + QuoteLiteral(user) + " and host=" + QuoteLiteral(host)
                : "select * from mysql.db where user=" + QuoteLiteral(user) + " and host=" + QuoteLiteral(host) +
                      " and db=" + QuoteLiteral(escapeDbName(database));
        const int rc = SendCmdResult(sql, rows, Info(), false);
        if (rc != 0 || rows.size() < 2)
            return rc;
        for (char c : letters) {
            const TRight *r = rightOf(c);
            const int col = FindField(r->column, rows[0]);
            if (col >= 0)
                mark(c, rows[1][static_cast<size_t>(col)] == "Y");
        }
        return kMyOk;
    }
    std::string sql;
    // A column's name stands as it is; tables, views and routines come qualified.
    const std::string name = kind == kind::Feld ? object : objectOfCaption(*this, kind, object);
    if (kind == kind::Tabelle || kind == kind::View)
        sql = "select Table_priv from mysql.tables_priv where Host=" + QuoteLiteral(host) +
              " and User=" + QuoteLiteral(user) + " and Db=" + QuoteLiteral(database) +
              " and Table_name=" + QuoteLiteral(name);
    else if (kind == kind::Feld)
        sql = "select Column_priv from mysql.columns_priv where Host=" + QuoteLiteral(host) +
              " and User=" + QuoteLiteral(user) + " and Db=" + QuoteLiteral(database) +
              " and Table_name=" + QuoteLiteral(objectOfCaption(*this, kind::Tabelle, parent)) +
              " and Column_name=" + QuoteLiteral(name);
    else {
        // The server may keep the names of a routine grant as Latin-1 text of their
        // UTF-8 bytes (as ReadRoutineGrants reads them): either form is the account's.
        auto isEitherLiteral = [&](const char *column, const std::string &value) {
            const std::string quoted = QuoteLiteral(value);
            // The column is one of the program's own names.
            return std::string("(") + column + "=" + quoted + " or CAST(CONVERT(" + column +
                   " USING latin1) AS BINARY)=CAST(" + quoted + " AS BINARY))";
        };
        sql = "select Proc_priv from mysql.procs_priv where " + isEitherLiteral("Host", host) + " and " +
              isEitherLiteral("User", user) + " and " + isEitherLiteral("Db", database) +
              // One of two fixed words.
              " and Routine_type=" + (kind == kind::FuncProc ? "'FUNCTION'" : "'PROCEDURE'") + " and " +
              isEitherLiteral("Routine_name", name);
    }
    const int rc = SendCmdResult(sql, rows, Info(), false);
    const std::vector<std::string> held =
        rc == 0 && rows.size() > 1 && !rows[1].empty() ? splitSet(rows[1][0]) : std::vector<std::string>();
    for (char c : letters) {
        const TRight *r = rightOf(c);
        bool has = false;
        for (const auto &v : held)
            has = has || (r->set && SameTextAscii(v, r->set));
        mark(c, has);
    }
    return rc;
}

int TVNTMySql::ShowDBRights(const std::string &kind, const std::string &object, std::string &info)
{
    // object: the account, the object and its parent, one per line; info: the
    // letters of the rights held.
    info.clear();
    TStringList parts;
    parts.SetText(object);
    auto part = [&](int i) { return i < parts.Count() ? parts[i] : std::string(); };
    TStringList rights;
    ListDBRights(kind, rights);
    const int rc = ShowRights(kind, part(0), part(1), part(2), rights);
    for (int i = 0; i < rights.Count(); ++i)
        if (rights.Objects(i) == 1)
            info += rights[i][0];
    return rc;
}

int TVNTMySql::ShowDBRights(const std::string &, const TStringList &, int) { return kMyNotSupported; }

int TVNTMySql::ShowAccountRights(const std::string &kind, const std::string &account, const std::string &object,
                                 const std::string &parent, int objId, int, TStringList &rights, bool &)
{
    if (objId > 0)
        return kMyNotSupported;
    return ShowRights(kind, account, object, parent, rights);
}

// ---------------------------------------------------------------------------
// Login data

int TVNTMySql::LoadUserData(const std::string &account, IVNTDetailData *record)
{
    Info().clear();
    if (!record)
        return kMyOk;
    std::string host, user;
    splitAccount(account, host, user);
    static const char *const kColumns[] = {"Host",         "User",          "Password",        "ssl_type",
                                           "ssl_cipher",   "x509_issuer",   "x509_subject",    "max_questions",
                                           "max_updates",  "max_connections", "max_user_connections"};
    std::string sql = "SELECT ";
    for (size_t i = 0; i < std::size(kColumns); ++i)
        sql += std::string(i ? "," : "") + kColumns[i];
    sql += " FROM mysql.user WHERE Host=" + QuoteLiteral(host) + " and User=" + QuoteLiteral(user);
    TData rows;
    const int rc = SendCmdResult(sql, rows, Info(), false);
    if (rc != 0)
        return rc;
    if (rows.size() > 1) {
        for (size_t i = 0; i < std::size(kColumns) && i < rows[1].size(); ++i)
            record->SetValueByName(kColumns[i], rows[1][i]);
        if (rows[1].size() > 3 && rows[1][3].empty())
            record->SetValueByName("ssl_type", "_");
        record->NotModified();
        record->SetZustand('I');
    } else {
        record->SetValueByName("User", user);
        record->SetValueByName("Host", host.empty() ? "localhost" : host);
        record->SetValueByName("ssl_type", "_");
        record->SetZustand('N');
    }
    return kMyOk;
}

// ---------------------------------------------------------------------------
// Accounts and grants as statements

namespace {

// What a SHOW CREATE USER (or its ALTER USER) line sets beyond the account's
// login: REQUIRE, WITH limits, ACCOUNT LOCK and PASSWORD EXPIRE, as the server
// writes them. An ACCOUNT UNLOCK is left out: a backup opens no account. Empty
// when the line sets none of them.
std::string accountOptions(const std::string &line)
{
    struct TWord {
        size_t from, to;
        std::string upper; // empty for a quoted word
    };
    std::vector<TWord> words;
    for (size_t p = 0; p < line.size();) {
        const char c = line[p];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++p;
            continue;
        }
        const size_t from = p;
        if (c == '\'' || c == '"' || c == '`') {
            for (++p; p < line.size(); ++p) {
                if (c != '`' && line[p] == '\\') {
                    ++p;
                    continue;
                }
                if (line[p] == c) {
                    if (p + 1 < line.size() && line[p + 1] == c) {
                        ++p;
                        continue;
                    }
                    ++p;
                    break;
                }
            }
            words.push_back({from, p, std::string()});
            continue;
        }
        while (p < line.size() && !std::isspace(static_cast<unsigned char>(line[p])) && line[p] != '\'' &&
               line[p] != '"' && line[p] != '`')
            ++p;
        std::string upper = line.substr(from, p - from);
        for (char &ch : upper)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        words.push_back({from, p, upper});
    }
    std::string options;
    bool started = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &w = words[i].upper;
        const std::string next = i + 1 < words.size() ? words[i + 1].upper : std::string();
        if (!started)
            started = w == "REQUIRE" || (w == "WITH" && next.rfind("MAX_", 0) == 0) ||
                      (w == "ACCOUNT" && (next == "LOCK" || next == "UNLOCK")) || (w == "PASSWORD" && next == "EXPIRE");
        if (!started)
            continue;
        if (w == "ACCOUNT" && next == "UNLOCK") {
            ++i;
            continue;
        }
        options += (options.empty() ? "" : " ") + line.substr(words[i].from, words[i].to - words[i].from);
    }
    return options;
}

// Whether the account of mysql.user's row `r` holds a lock, password expiry,
// limit or TLS requirement of its own in the columns of the row.
bool holdsOptions(const TData &rows, size_t r)
{
    for (const char *flag : {"account_locked", "password_expired"}) {
        const int f = TVNTMySql::FindField(flag, rows[0]);
        if (f >= 0 && rows[r][static_cast<size_t>(f)] == "Y")
            return true;
    }
    // A lifetime of its own is a number (0: never), the server's default NULL.
    for (const char *limit : {"max_questions", "max_updates", "max_connections", "max_user_connections",
                              "max_statement_time", "password_lifetime"}) {
        const int f = TVNTMySql::FindField(limit, rows[0]);
        const std::string v = f >= 0 ? rows[r][static_cast<size_t>(f)] : std::string();
        const bool number = !v.empty() && std::isdigit(static_cast<unsigned char>(v[0]));
        if (number && (CStrToFloat(v) != 0 || std::strcmp(limit, "password_lifetime") == 0))
            return true;
    }
    const int ssl = TVNTMySql::FindField("ssl_type", rows[0]);
    return ssl >= 0 && !rows[r][static_cast<size_t>(ssl)].empty();
}

// Whether the account is gone from the server: one dropped by another session
// after the accounts were listed.
bool accountGone(TVNTMySql &e, const std::string &user, const std::string &host)
{
    TData rows;
    std::string own;
    const int rc = Quietly(e, [&] {
        return e.SendCmdResult("select count(*) from mysql.user where User=" + e.QuoteLiteral(user) +
                                   " and Host=" + e.QuoteLiteral(host),
                               rows, own, false);
    });
    return rc == 0 && rows.size() > 1 && !rows[1].empty() && rows[1][0] == "0";
}

// The ALTER USER lines of a listed account's options as SHOW CREATE USER gives
// them. An account dropped since the listing has none: `gone` tells it, and the
// caller leaves it out; every other failure is reported as such.
int readAccountOptions(TVNTMySql &e, const std::string &user, const std::string &host, TStringList &lines,
                       bool &gone)
{
    gone = false;
    // 'user'@'host' as literals.
    const std::string account = e.QuoteAccount(user, host);
    TData shown;
    std::string said;
    // The account quoted above.
    const int rc = Quietly(e, [&] { return e.SendCmdResult("SHOW CREATE USER " + account, shown, said, false); });
    if ((rc == kErPasswordNoMatch || rc == kErNoSuchGrant) && accountGone(e, user, host)) {
        gone = true;
        return kMyOk;
    }
    if (rc != 0) {
        e.Info() += said;
        const std::string text = e.LastErrorText();
        return e.CheckErrorText(rc, &text);
    }
    for (size_t l = 1; l < shown.size(); ++l) {
        const std::string options = shown[l].empty() ? std::string() : accountOptions(shown[l][0]);
        if (options.empty())
            continue;
        // The account quoted above, its options as the server wrote them.
        lines.Add("ALTER USER " + account + " " + options + ";");
    }
    return kMyOk;
}

} // namespace

int TVNTMySql::ReadDBUser(bool withHashes, TStringList &lines)
{
    lines.Clear();
    TData rows;
    const int rc = SendCmdResult("select * from mysql.user", rows, Info(), false);
    if (rc != 0 || rows.empty())
        return rc;
    const int role = FindField("is_role", rows[0]);
    const int pw = FindField("Password", rows[0]);
    // A server that keeps an account's lock and password lifetime beside the
    // columns of mysql.user (user, host, each ended by a zero byte).
    std::set<std::string> heldBeside;
    if (FindField("account_locked", rows[0]) < 0) {
        TData beside;
        std::string own;
        const int bc = Quietly(*this, [&] {
            return SendCmdResult("select User, Host, COALESCE(JSON_VALUE(Priv,'$.account_locked'),''), "
                                 "COALESCE(JSON_VALUE(Priv,'$.password_lifetime'),'-1') from mysql.global_priv",
                                 beside, own, false);
        });
        for (size_t r = 1; bc == 0 && r < beside.size(); ++r)
            if (beside[r].size() > 3 && ((!beside[r][2].empty() && beside[r][2] != "0" && beside[r][2] != "false") ||
                                         beside[r][3] != "-1"))
                heldBeside.insert(beside[r][0] + '\0' + beside[r][1] + '\0');
    }
    mybackup::BackupStep("accounts listed");
    std::vector<std::string> roles;
    for (size_t r = 1; r < rows.size(); ++r) {
        if (role >= 0 && rows[r][static_cast<size_t>(role)] == "Y") {
            roles.push_back(Cell(rows, r, "User"));
            continue;
        }
        const std::string hash = pw >= 0 ? rows[r][static_cast<size_t>(pw)] : std::string();
        const std::string user = Cell(rows, r, "User"), host = Cell(rows, r, "Host");
        // Without its hash an account is recreated locked, never without a password.
        const std::string create = "CREATE USER IF NOT EXISTS " + QuoteAccount(user, host) +
                                   (withHashes && isPasswordHash(hash) ? " IDENTIFIED BY PASSWORD " + QuoteLiteral(hash)
                                                                       : std::string(" ACCOUNT LOCK")) +
                                   ";";
        // Its lock, password expiry, TLS requirements and limits, as the server
        // writes them, for the accounts that hold any.
        if (!holdsOptions(rows, r) && !heldBeside.count(user + '\0' + host + '\0')) {
            lines.Add(create);
            continue;
        }
        TStringList options;
        bool gone = false;
        if (const int sc = readAccountOptions(*this, user, host, options, gone); sc != 0)
            return sc;
        if (gone) {
            // Dropped by another session since the listing: a busy server's
            // backup goes on without it, and says so.
            const std::string text = FillText(UserTextI(70150), QuoteAccount(user, host));
            Info() += text + "\n";
            DoLog(text);
            continue;
        }
        lines.Add(create);
        for (int l = 0; l < options.Count(); ++l)
            lines.Add(options[l]);
    }
    if (roles.empty())
        return kMyOk;
    // Roles, then who holds them (accounts and roles both exist by then).
    for (const std::string &r : roles)
        lines.Add("CREATE ROLE IF NOT EXISTS " + QuoteLiteral(r) + ";");
    TData members;
    std::string own;
    const int mc = Quietly(*this, [&] {
        return SendCmdResult("select Host,User,Role,Admin_option from mysql.roles_mapping", members, own, false);
    });
    const std::set<std::string> roleSet(roles.begin(), roles.end());
    std::set<std::string> granted; // host, user and role, each ended by a zero byte
    for (size_t r = 1; mc == 0 && r < members.size(); ++r)
        if (members[r].size() > 3) {
            lines.Add("GRANT " + QuoteLiteral(members[r][2]) + " TO " +
                      Grantee(members[r][1], members[r][0], roleSet) +
                      (members[r][3] == "Y" ? " WITH ADMIN OPTION" : "") + ";");
            granted.insert(members[r][0] + '\0' + members[r][1] + '\0' + members[r][2] + '\0');
        }
    // Default roles once their grants are back. A default role whose grant was
    // revoked since cannot be set again (the server refuses it): it is left out.
    const int def = FindField("default_role", rows[0]);
    for (size_t r = 1; def >= 0 && r < rows.size(); ++r) {
        const std::string &roleName = rows[r][static_cast<size_t>(def)];
        const std::string host = Cell(rows, r, "Host"), user = Cell(rows, r, "User");
        if (!roleName.empty() && granted.count(host + '\0' + user + '\0' + roleName + '\0'))
            lines.Add("SET DEFAULT ROLE " + QuoteLiteral(roleName) + " FOR " + QuoteAccount(user, host) + ";");
    }
    return kMyOk;
}

int TVNTMySql::ReadDBGrants(const std::string &database, TStringList &lines)
{
    lines.Clear();
    TData rows;
    // The grant on the database itself is stored escaped ("a\\_b"); one stored as
    // "a_b" is a pattern that reaches other databases too: each is written as stored.
    int rc = SendCmdResult("select * from mysql.db where db in (" + QuoteLiteral(database) + "," +
                               QuoteLiteral(escapeDbName(database)) + ")",
                           rows, Info(), false);
    if (rc != 0)
        return rc;
    std::string stored;
    auto grantLine = [&](const TData &t, size_t r, const std::string &account) {
        std::string privs;
        for (const char *p = kDbGrantOrder; *p; ++p) {
            const TRight *right = rightOf(*p);
            const int col = FindField(right->column, t[0]);
            if (col >= 0 && t[r][static_cast<size_t>(col)] == "Y")
                privs += std::string(privs.empty() ? " " : ", ") + right->keyword;
        }
        if (privs.empty())
            privs = " USAGE";
        std::string line = "GRANT" + privs + " ON " + QuoteIdent(stored) + ".* TO " + account;
        if (Cell(t, r, "Grant_priv") == "Y")
            line += " WITH GRANT OPTION";
        lines.Add(line + ";");
    };
    const std::set<std::string> roles = Roles();
    for (size_t r = 1; r < rows.size(); ++r) {
        stored = Cell(rows, r, "Db");
        grantLine(rows, r, Grantee(Cell(rows, r, "User"), Cell(rows, r, "Host"), roles));
    }
    stored = database;
    // Old servers keep host rights in mysql.host; servers without it say so.
    rc = SendCmdResult("select count(*) from information_schema.tables where table_schema='mysql' and "
                       "table_name='host'",
                       rows, Info(), false);
    if (rc != 0)
        return rc;
    if (rows.size() < 2 || rows[1][0] == "0") {
        Info() += "This server has no table mysql.host: host-level database rights are not read.\n";
        return kMyOk;
    }
    rc = SendCmdResult("select * from mysql.host where db=" + QuoteLiteral(database), rows, Info(), false);
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r)
        grantLine(rows, r, "'%'@" + QuoteLiteral(Cell(rows, r, "Host")));
    return rc;
}

namespace {

// GRANT privileges of a privilege set; "Grant" becomes WITH GRANT OPTION.
std::string grantPrivileges(const std::string &set, bool &grantOption)
{
    grantOption = false;
    std::string r;
    for (const auto &p : splitSet(set)) {
        if (SameTextAscii(p, "Grant")) {
            grantOption = true;
            continue;
        }
        r += (r.empty() ? "" : ",") + p;
    }
    return r.empty() ? "Usage" : r;
}

} // namespace

int TVNTMySql::NameFilter(const std::string &column, const TStringList &names, std::string &sql)
{
    if (names.Empty())
        return 0;
    // The column is one of the program's own names.
    sql += " and " + column + " in (";
    for (int i = 0; i < names.Count(); ++i)
        sql += (i ? "," : "") + QuoteLiteral(names[i]);
    sql += ")";
    return 0;
}

int TVNTMySql::ReadTableGrants(const TStringList &names, TStringList &lines)
{
    lines.Clear();
    const std::string db = CurrentDatabase();
    std::string sql = "select Host,Db,User,Table_name,Table_priv from mysql.tables_priv where Db=" + QuoteLiteral(db);
    NameFilter("Table_name", names, sql);
    TData rows;
    int rc = SendCmdResult(sql + " order by Table_name", rows, Info(), false);
    if (rc == kMyNoResult)
        rc = 0;
    if (rc != 0)
        return rc;
    const std::set<std::string> roles = Roles();
    for (size_t r = 1; r < rows.size(); ++r) {
        bool go = false;
        const std::string privs = grantPrivileges(rows[r][4], go);
        lines.Add("GRANT " + privs + " ON " + QuoteIdent(rows[r][1]) + "." + QuoteIdent(rows[r][3]) + " TO " +
                  Grantee(rows[r][2], rows[r][0], roles) + (go ? " WITH GRANT OPTION" : "") + ";");
    }
    if (names.Empty())
        return kMyOk;
    sql = "select Host,Db,User,Table_name,Column_name,Column_priv from mysql.columns_priv where Db=" +
          QuoteLiteral(db);
    NameFilter("Table_name", names, sql);
    rc = SendCmdResult(sql + " order by Table_name,Column_name", rows, Info(), false);
    if (rc == kMyNoResult)
        rc = 0;
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r) {
        // Each privilege of the set names the column: "Select,Insert" on c is
        // SELECT (c), INSERT (c), never a table-wide INSERT.
        std::string privs;
        const std::string column = "(" + QuoteIdent(rows[r][4]) + ")";
        for (const auto &p : splitSet(rows[r][5]))
            privs += (privs.empty() ? "" : ", ") + p + " " + column;
        if (privs.empty())
            privs = "Usage";
        lines.Add("GRANT " + privs + " ON " + QuoteIdent(rows[r][1]) + "." + QuoteIdent(rows[r][3]) + " TO " +
                  Grantee(rows[r][2], rows[r][0], roles) + ";");
    }
    return rc;
}

int TVNTMySql::ReadTableGrants(const std::string &name, TStringList &lines)
{
    return ReadTableGrants(TStringList{name}, lines);
}

int TVNTMySql::ReadRoutineGrants(bool functions, const TStringList &names, TStringList &lines)
{
    lines.Clear();
    // The server stores the names of a routine grant as Latin-1 text of their
    // UTF-8 bytes (its grant itself holds them right): each name is read as
    // stored and as those bytes, and the one that names the routine or the
    // account is written.
    const std::string db = CurrentDatabase();
    const std::string type = functions ? "'FUNCTION'" : "'PROCEDURE'";
    auto asBytes = [](const char *column) {
        return std::string("CAST(CONVERT(") + column + " USING latin1) AS BINARY)";
    };
    std::string sql = "select Host,Db,User,Routine_name,Proc_priv,HEX(" + asBytes("Host") + "),HEX(" + asBytes("User") +
                      "),HEX(" + asBytes("Routine_name") + ") from mysql.procs_priv where Routine_type=" + type +
                      " and (Db=" + QuoteLiteral(db) + " or " + asBytes("Db") + "=CAST(" + QuoteLiteral(db) +
                      " AS BINARY))";
    TStringList plain;
    for (int i = 0; i < names.Count(); ++i) {
        const size_t p = names[i].find('(');
        plain.Add(p == std::string::npos ? names[i] : names[i].substr(0, p));
    }
    if (!plain.Empty()) {
        std::string stored, bytes;
        for (int i = 0; i < plain.Count(); ++i) {
            stored += (i ? "," : "") + QuoteLiteral(plain[i]);
            bytes += std::string(i ? "," : "") + "CAST(" + QuoteLiteral(plain[i]) + " AS BINARY)";
        }
        // The names quoted above.
        sql += " and (Routine_name in (" + stored + ") or " + asBytes("Routine_name") + " in (" + bytes + "))";
    }
    TData rows;
    int rc = SendCmdResult(sql, rows, Info(), false);
    if (rc == kMyNoResult)
        rc = 0;
    if (rc != 0)
        return rc;
    // The bytes as text, when they are other UTF-8 text than the stored name.
    auto recovered = [](const std::string &stored, const std::string &hex, std::string &text) {
        text = HexToBinStr(hex);
        return text != stored && IsValidUtf8(text);
    };
    std::set<std::string> routines, accounts; // routines in lower case; user, host ended by a zero byte
    bool looked = false;
    auto lookUp = [&]() {
        if (looked)
            return rc;
        looked = true;
        TData known;
        rc = SendCmdResult("select ROUTINE_NAME from information_schema.ROUTINES where ROUTINE_SCHEMA=" +
                               QuoteLiteral(db) + " and ROUTINE_TYPE=" + type,
                           known, Info(), false);
        for (size_t r = 1; rc == 0 && r < known.size(); ++r)
            routines.insert(Lower(known[r][0]));
        if (rc == 0)
            rc = SendCmdResult("select User,Host from mysql.user", known, Info(), false);
        for (size_t r = 1; rc == 0 && r < known.size(); ++r)
            accounts.insert(known[r][0] + '\0' + known[r][1] + '\0');
        return rc;
    };
    const std::set<std::string> roles = rows.size() > 1 ? Roles() : std::set<std::string>();
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r) {
        std::string host = rows[r][0], user = rows[r][2], routine = rows[r][3];
        std::string hostBytes, userBytes, routineBytes;
        const bool otherHost = recovered(host, rows[r][5], hostBytes);
        const bool otherUser = recovered(user, rows[r][6], userBytes);
        const bool otherRoutine = recovered(routine, rows[r][7], routineBytes);
        if ((otherHost || otherUser || otherRoutine) && lookUp() != 0)
            break;
        if (otherRoutine && !routines.count(Lower(routine)))
            routine = routineBytes;
        if ((otherHost || otherUser) && !accounts.count(user + '\0' + host + '\0')) {
            if (otherHost)
                host = hostBytes;
            if (otherUser)
                user = userBytes;
        }
        bool go = false;
        const std::string privs = grantPrivileges(rows[r][4], go);
        lines.Add("GRANT " + privs + (functions ? " ON FUNCTION " : " ON PROCEDURE ") + QuoteIdent(db) + "." +
                  QuoteIdent(routine) + " TO " + Grantee(user, host, roles) + (go ? " WITH GRANT OPTION" : "") + ";");
    }
    return rc;
}

int TVNTMySql::ReadDBFunctionGrants(const std::string &names, TStringList &grants)
{
    TStringList lines;
    const int rc = ReadRoutineGrants(true, names.empty() ? TStringList() : TStringList{names}, lines);
    for (int i = 0; i < lines.Count(); ++i)
        grants.Add(lines[i]);
    return rc;
}

int TVNTMySql::ReadDBFunctionGrants(int, const TIntVector &, TStringList &) { return kMyNotSupported; }

int TVNTMySql::ReadDBProcedureGrants(const std::string &names, TStringList &grants)
{
    TStringList lines;
    const int rc = ReadRoutineGrants(false, names.empty() ? TStringList() : TStringList{names}, lines);
    for (int i = 0; i < lines.Count(); ++i)
        grants.Add(lines[i]);
    return rc;
}

int TVNTMySql::ReadDBProcedureGrants(int, const TIntVector &, TStringList &) { return kMyNotSupported; }

int TVNTMySql::ReadDBTriggerGrants(const std::string &, TStringList &grants)
{
    grants.Clear();
    return kMyOk;
}

int TVNTMySql::ReadDBTriggerGrants(int, const TIntVector &, TStringList &grants)
{
    grants.Clear();
    return kMyOk;
}

// ---------------------------------------------------------------------------
// Statements of the user management

int TVNTMySql::CreateScriptUser(const TStringList &input, IVNTDetailData *record, int changes, TStringList &lines)
{
    lines.Clear();
    const std::string account = input.Count() > 0 ? input[0] : std::string();
    std::string host, user;
    splitAccount(account, host, user);
    if (record) {
        if (user.empty())
            user = record->GetValueByName("User");
        if (host.empty())
            host = record->GetValueByName("Host");
    }
    const std::string acct = QuoteAccount(user, host);
    if (changes & 0x0002) {
        // A deletion outweighs edits of the same account; one never created has nothing to drop.
        // The server decides that, not the record: one read under another spelling of the host says new.
        if (record && (record->GetZustand() == 'N' || record->GetZustand() == 'S')) {
            bool missing = false;
            LockedWithoutPassword(acct, &missing);
            if (missing)
                return kMyOk;
        }
        // DROP USER takes the PROXY rights the account holds, not those that let
        // others act as it: an account made again under the name would have them.
        // They go first, as the server may refuse them (the account granted them
        // itself, the session holds no PROXY right on it): a refusal then stops
        // the script before anything is changed, not after the account is gone.
        TData proxies;
        std::string own;
        const int rc = Quietly(*this, [&] {
            return SendCmdResult("SELECT User, Host FROM mysql.proxies_priv WHERE Proxied_user=" + QuoteLiteral(user) +
                                     " AND Proxied_host=" + QuoteLiteral(host),
                                 proxies, own, false);
        });
        for (size_t r = 1; rc == 0 && r < proxies.size(); ++r)
            if (proxies[r].size() > 1)
                lines.Add("REVOKE PROXY ON " + QuoteAccount(user, host) + " FROM " +
                          QuoteAccount(proxies[r][0], proxies[r][1]) + ";");
        lines.Add("REVOKE ALL PRIVILEGES, GRANT OPTION FROM " + QuoteAccount(user, host) + ";");
        lines.Add("DROP USER " + QuoteAccount(user, host) + ";");
        m_madeLocked.erase(acct);
        m_madeByPassword.erase(acct);
        return kMyOk;
    }
    if (changes & 0x0001) {
        if (!record)
            return kMyOk;
        const char state = record->GetZustand();
        bool unlock = false;
        if (state == 'N' || state == 'S') {
            // A new account is never open. A hash given is the account's at once,
            // and no password step follows.
            const std::string password = record->GetValueByName("Password");
            bool missing = true;
            if (m_madeByPassword.count(acct))
                LockedWithoutPassword(acct, &missing);
            if (isPasswordHash(password)) {
                lines.Add("CREATE USER " + QuoteAccount(user, host) + " IDENTIFIED BY PASSWORD " +
                          QuoteLiteral(password) + ";");
                record->SetModified("Password", false);
            } else if (record->GetModified("Password") && !password.empty()) {
                // The password step makes it before the script runs, locked and with
                // its password (the one statement that carries it), so that a password
                // policy judges the real one; the script opens it once its
                // requirements and limits stand.
                m_toMake.insert(acct);
                unlock = true;
            } else if (!missing) {
                // Made so by a step whose script then failed: the script runs again.
                unlock = true;
            } else {
                // Without a password it stays locked until its first password opens it.
                lines.Add("CREATE USER " + QuoteAccount(user, host) + " ACCOUNT LOCK;");
                m_madeLocked.insert(acct);
            }
        }
        auto modified = [&](const char *name) { return record->GetModified(name); };
        // REQUIRE only when an SSL entry changed: an edit of anything else keeps what the account requires.
        // The server replaces the whole clause, so it names every requirement the account keeps.
        const bool sslChanged =
            modified("ssl_type") || modified("ssl_cipher") || modified("x509_issuer") || modified("x509_subject");
        std::string require;
        const std::string ssl = record->GetValueByName("ssl_type");
        if (ssl == "ANY")
            require = " SSL";
        else if (ssl == "X509")
            require = " X509";
        auto addRequire = [&](const char *entry, const char *word) {
            const std::string v = record->GetValueByName(entry);
            if (!v.empty())
                require += std::string(require.empty() ? " " : " AND ") + word + " " + QuoteLiteral(v);
        };
        addRequire("ssl_cipher", "CIPHER");
        addRequire("x509_issuer", "ISSUER");
        addRequire("x509_subject", "SUBJECT");
        // "_" chosen: no requirement at all, whatever the other entries still hold.
        if (require.empty() || (modified("ssl_type") && (ssl == "_" || ssl.empty())))
            require = " NONE";
        if (!sslChanged)
            require.clear();
        std::string with;
        const struct {
            const char *entry, *word;
        } limits[] = {{"max_questions", "MAX_QUERIES_PER_HOUR"},
                      {"max_updates", "MAX_UPDATES_PER_HOUR"},
                      {"max_connections", "MAX_CONNECTIONS_PER_HOUR"},
                      {"max_user_connections", "MAX_USER_CONNECTIONS"}};
        for (const auto &l : limits) {
            // A limit set back to nothing or 0 is written as 0: no limit.
            const std::string v = record->GetValueByName(l.entry);
            if (modified(l.entry) && (allDigits(v) || v.empty()))
                with += std::string(with.empty() ? "" : " ") + l.word + " " + (v.empty() ? "0" : v);
        }
        // Only what changed: a password alone is set by its own statement, and an
        // account that may set passwords need not be allowed to grant.
        if (!require.empty() || !with.empty())
            lines.Add("GRANT USAGE ON *.* TO " + QuoteAccount(user, host) +
                      (require.empty() ? "" : " REQUIRE" + require) + (with.empty() ? "" : " WITH " + with) + ";");
        if (unlock)
            lines.Add("ALTER USER " + QuoteAccount(user, host) + " ACCOUNT UNLOCK;");
        return kMyOk;
    }
    const std::string objectKind = changes & 0x0040   ? kind::FuncProc
                                   : changes & 0x0020 ? kind::ProcProc
                                                      : kind::Tabelle;
    using TKind = TMySqlGrantObject::Kind;
    // A database-level grant takes the name as a pattern: the dialect escapes its wildcards.
    TMySqlGrantObject object{TKind::Table, CurrentDatabase(),
                             objectOfCaption(*this, objectKind, input.Count() > 2 ? input[2] : std::string())};
    const std::string column = input.Count() > 3 ? QuoteIdent(input[3]) : std::string();
    bool columnLevel = false;
    if (changes & 0x0004)
        object.kind = TKind::Global;
    else if (changes & 0x1000)
        object.kind = TKind::Database;
    else if (changes & (0x0008 | 0x0400))
        object.kind = TKind::Table;
    else if (changes & 0x0010) {
        object.kind = TKind::Table;
        columnLevel = true;
    } else if (changes & 0x0040)
        object.kind = TKind::Function;
    else if (changes & 0x0020)
        object.kind = TKind::Procedure;
    else
        return kMyNotSupported;
    const std::string target = TMySqlDialect::GrantObject(object);
    // Items from line 4 on: tag bit 1 checked, bit 2 enabled, bit 8 shown as not held.
    // Only what changed is sent: a right already held is not granted again, one not
    // held is not revoked (a revoke on a table would also take that right off its columns).
    auto held = [](std::intptr_t tag) { return !(tag & 8); };
    bool newGrantOption = false;
    for (int i = 4; i < input.Count(); ++i)
        if (const TRight *r = rightOfItem(input[i]); r && r->letter == '1')
            newGrantOption = (input.Objects(i) & 3) == 3 && !held(input.Objects(i));
    // The column rights the account holds on a table: a table-level REVOKE takes the
    // same right off every column, so the columns the user did not touch get theirs back.
    TData columnRights;
    const bool tableLevel = (changes & (0x0008 | 0x0400)) && !(changes & (0x0004 | 0x1000));
    if (tableLevel) {
        std::string own;
        TErrorsQuiet quiet(*this);
        SendCmdResult("select Column_name,Column_priv from mysql.columns_priv where Host=" + QuoteLiteral(host) +
                          " and User=" + QuoteLiteral(user) + " and Db=" + QuoteLiteral(CurrentDatabase()) +
                          " and Table_name=" + QuoteLiteral(object.name),
                      columnRights, own, false);
    }
    bool granted = false;
    for (int i = 4; i < input.Count(); ++i) {
        const std::intptr_t tag = input.Objects(i);
        const TRight *r = rightOfItem(input[i]);
        if (!r || !(tag & 2))
            continue;
        // The privilege from the known item only: a check-list text never reaches the statement.
        const std::string privilege = std::string(r->item).substr(4) + (columnLevel ? "(" + column + ")" : "");
        if (!(tag & 1)) {
            if (!held(tag))
                continue;
            // The object quoted by the dialect above, the privilege one of the program's own words.
            lines.Add("REVOKE " + privilege + " ON " + target + " FROM " + QuoteAccount(user, host) + ";");
            for (size_t c = 1; tableLevel && r->set && c < columnRights.size(); ++c)
                for (const auto &p : splitSet(columnRights[c].size() > 1 ? columnRights[c][1] : std::string()))
                    if (SameTextAscii(p, r->set))
                        lines.Add("GRANT " + std::string(r->set) + "(" + QuoteIdent(columnRights[c][0]) + ") ON " +
                                  target + " TO " + QuoteAccount(user, host) + ";");
        } else if (r->letter != '1' && !held(tag)) {
            lines.Add("GRANT " + privilege + " ON " + target + " TO " + QuoteAccount(user, host) +
                      (newGrantOption ? " WITH GRANT OPTION" : "") + ";");
            granted = true;
        }
    }
    // The grant option ticked alone: given without any further right.
    if (newGrantOption && !granted)
        lines.Add("GRANT USAGE ON " + target + " TO " + QuoteAccount(user, host) + " WITH GRANT OPTION;");
    return kMyOk;
}

int TVNTMySql::CopyUser(const std::string &account, const std::string &targetHost, std::string &info)
{
    Info().clear();
    info.clear();
    if (!Session())
        return NoSession();
    std::string host, user;
    splitAccount(account, host, user);
    const std::string from = QuoteAccount(user, host), to = QuoteAccount(user, targetHost);
    // mysql.user is a view on MariaDB: the copy is a new account made from what
    // SHOW CREATE USER and SHOW GRANTS hold of the old one (password hash, TLS
    // requirements, limits, password expiry, roles and the default role among them),
    // with only the name and host changed.
    TData grants, create;
    int rc = SendCmdResult("SHOW GRANTS FOR " + from, grants, Info(), false);
    if (rc == 0)
        rc = SendCmdResult("SHOW CREATE USER " + QuoteAccount(user, host), create, Info(), false);
    if (rc != 0)
        return rc;
    std::string shown = "`";
    for (char c : user)
        shown += c == '`' ? std::string("``") : std::string(1, c);
    shown += "`@`";
    for (char c : host)
        shown += c == '`' ? std::string("``") : std::string(1, c);
    shown += "`";
    // The server names the account in backquotes, in a few lines (PROXY) as literals.
    const std::string literal = QuoteAccount(user, host);
    // Each statement with the old account's name replaced; empty when it names another.
    auto renamed = [&](std::string line, const std::string &before) {
        for (const std::string *name : std::initializer_list<const std::string *>{&shown, &literal}) {
            const size_t p = line.find(before + *name);
            if (p == std::string::npos)
                continue;
            const size_t at = p + before.size();
            const size_t end = at + name->size();
            // The name must end there (`u`@`h` is no prefix of `u`@`host`).
            if (end < line.size() && line[end] != ' ' && line[end] != ';')
                continue;
            return line.replace(at, name->size(), to);
        }
        return std::string();
    };
    const std::string createLine = create.size() > 1 && !create[1].empty() ? create[1][0] : std::string();
    std::string made = renamed(createLine, "CREATE USER ");
    if (made.empty()) {
        Info() += "SHOW CREATE USER " + QuoteAccount(user, host) + " names no account to copy.\n";
        return kMyNotSupported;
    }
    const bool locked = createLine.find(" ACCOUNT LOCK") != std::string::npos;
    // Locked until every grant is in place: a half-made copy never lets anyone in.
    if (!locked)
        made += " ACCOUNT LOCK";
    std::vector<std::string> statements;
    for (size_t r = 1; r < grants.size(); ++r) {
        std::string line = renamed(grants[r][0], " TO ");
        // The password came with CREATE USER: sent again it would only ask for more rights.
        if (const size_t id = line.find(" IDENTIFIED BY PASSWORD '"); id != std::string::npos) {
            const size_t close = line.find('\'', id + 25);
            if (close != std::string::npos)
                line.erase(id, close + 1 - id);
        }
        if (line.empty() && grants[r][0].rfind("SET DEFAULT ROLE ", 0) == 0)
            line = renamed(grants[r][0], " FOR ");
        if (!line.empty())
            statements.push_back(line);
    }
    if (!locked)
        statements.push_back("ALTER USER " + QuoteAccount(user, targetHost) + " ACCOUNT UNLOCK");
    Info() += "CREATE USER " + QuoteAccount(user, targetHost) + "\n";
    rc = ExecuteDirect(made, Info());
    if (rc != 0)
        return rc; // nothing made, nothing to undo
    std::string failed;
    for (const std::string &stmt : statements) {
        Info() += RedactSql(stmt) + "\n";
        rc = ExecuteDirect(stmt, Info());
        if (rc != 0) {
            failed = stmt;
            break;
        }
    }
    if (rc != 0) {
        // The first failure is what the user is told, with what was undone: the
        // clean-up's own statement must not leave it empty.
        const std::string error = LastErrorText();
        std::string undo;
        const int undone = ExecuteDirect("DROP USER " + QuoteAccount(user, targetHost), undo);
        const std::string text =
            FillTexts(UserText(*this, 69316), {std::to_string(rc), error, RedactSql(failed)}) +
            (undone == 0 ? FillText(UserText(*this, 69317), to)
                         : FillTexts(UserText(*this, 69318), {to, LastErrorText()}));
        {
            TErrorsQuiet quiet(*this);
            CheckErrorText(rc, &text);
        }
        return rc;
    }
    // Named as the server stores it (a host name in lower case), in the form it was asked for:
    // a key gets the copy's key.
    const std::string storedHost = StoredHost(user, targetHost);
    std::string ignoredUser, ignoredHost;
    info = parseAccountKey(account, ignoredUser, ignoredHost) ? accountKey(user, storedHost) : storedHost + ":" + user;
    return kMyOk;
}

std::string TVNTMySql::StoredHost(const std::string &user, const std::string &host)
{
    TData create;
    std::string own;
    const int rc = Quietly(
        *this, [&] { return SendCmdResult("SHOW CREATE USER " + QuoteAccount(user, host), create, own, false); });
    if (rc != 0 || create.size() < 2 || create[1].empty())
        return host;
    // CREATE USER `user`@`host` ..., a backquote inside a name doubled.
    const std::string prefix = "CREATE USER " + QuoteIdent(user) + "@`";
    const std::string &line = create[1][0];
    if (line.compare(0, prefix.size(), prefix) != 0)
        return host;
    std::string stored;
    for (size_t i = prefix.size(); i < line.size(); ++i) {
        if (line[i] == '`') {
            if (i + 1 < line.size() && line[i + 1] == '`') {
                stored += '`';
                ++i;
                continue;
            }
            return stored;
        }
        stored += line[i];
    }
    return host;
}

bool TVNTMySql::PasswordTarget(const std::string &account, std::string &target)
{
    target.clear();
    std::string host, user;
    // The login of this session: the account the server let it in as (CURRENT_USER),
    // which may be 'login'@'%' or any other host pattern, never the server's name.
    if (!parseAccountKey(account, user, host) && account == Login())
        return true;
    if (!parseAccountKey(account, user, host)) {
        if (account.find(':') == std::string::npos) {
            Info() += "Account \"" + account + "\" needs its host (host:user).\n";
            return false;
        }
        splitAccount(account, host, user);
    }
    target = QuoteAccount(user, host);
    return true;
}

bool TVNTMySql::LockedWithoutPassword(const std::string &target, bool *missing)
{
    if (missing)
        *missing = false;
    if (target.empty())
        return false;
    TData rows;
    std::string own;
    // The target is an account as QuoteAccount writes it.
    const int rc = Quietly(*this, [&] { return SendCmdResult("SHOW CREATE USER " + target, rows, own, false); });
    if (missing)
        *missing = rc == kErPasswordNoMatch;
    if (rc != 0 || rows.size() < 2 || rows[1].empty())
        return false;
    const std::string &line = rows[1][0];
    return line.find(" ACCOUNT LOCK") != std::string::npos && line.find(" IDENTIFIED ") == std::string::npos;
}

void TVNTMySql::ChangePWShown(const std::string &account, TStringList &lines)
{
    std::string target;
    if (!Session() || !PasswordTarget(account, target))
        return;
    bool missing = false;
    const bool lockedBare = LockedWithoutPassword(target, &missing);
    if (missing && m_toMake.count(target)) {
        // The target quoted by PasswordTarget.
        lines.Add("CREATE USER " + target + " IDENTIFIED BY '********' ACCOUNT LOCK;");
        return;
    }
    lines.Add("SET PASSWORD" + (target.empty() ? std::string() : " FOR " + target) + " = PASSWORD('********');");
    // Only the lock this session set when it made the account without a password.
    if (!lockedBare || !m_madeLocked.count(target))
        return;
    // The target quoted by PasswordTarget.
    lines.Add("ALTER USER " + target + " ACCOUNT UNLOCK;");
}

bool TVNTMySql::ChangePWMakesAccount(const std::string &account)
{
    std::string target;
    if (!Session() || !PasswordTarget(account, target) || !m_toMake.count(target))
        return false;
    bool missing = false;
    LockedWithoutPassword(target, &missing);
    return missing;
}

int TVNTMySql::InternalChangePW(const std::string &account, const std::string &, const std::string &newPassword)
{
    Info().clear();
    if (!Session())
        return NoSession();
    // A hash is the password as the server keeps it: set as it is, never made the text of one.
    const std::string value = isPasswordHash(newPassword) ? " = " + QuoteLiteral(newPassword)
                                                          : " = PASSWORD(" + QuoteLiteral(newPassword) + ")";
    std::string target;
    if (!PasswordTarget(account, target))
        return kMyNotSupported;
    if (target.empty())
        return ExecuteDirect("SET PASSWORD" + value, Info());
    bool missing = false;
    const bool lockedBare = LockedWithoutPassword(target, &missing);
    if (missing && m_toMake.count(target)) {
        // A new account of the user script, made before the script runs.
        const std::string made = isPasswordHash(newPassword) ? " IDENTIFIED BY PASSWORD " + QuoteLiteral(newPassword)
                                                             : " IDENTIFIED BY " + QuoteLiteral(newPassword);
        // The target quoted by PasswordTarget, the password above.
        const int rc = ExecuteDirect("CREATE USER " + target + made + " ACCOUNT LOCK", Info());
        if (rc == 0) {
            m_toMake.erase(target);
            m_madeByPassword.insert(target);
        }
        return rc;
    }
    // A lock the server held before (an administrator's) stays.
    const bool unlock = lockedBare && m_madeLocked.count(target);
    const int rc = ExecuteDirect("SET PASSWORD FOR " + target + value, Info());
    if (rc != 0 || !unlock)
        return rc;
    m_madeLocked.erase(target);
    // The target quoted by PasswordTarget.
    return ExecuteDirect("ALTER USER " + target + " ACCOUNT UNLOCK", Info());
}

int TVNTMySql::BeginUserScript(std::unique_ptr<TVNTSessionSpan> &span)
{
    span.reset();
    if (!Session())
        return NoSession();
    // Account statements end a transaction by themselves.
    if (const int rc = RefuseOverOpenWork(); rc != 0)
        return rc;
    // The run is a span also where the mode guards already: none of its
    // statements runs in another session than the first.
    auto keep = std::make_unique<TSessionKeep>(*this, std::vector<std::string>{"sql_mode"});
    if (!keep->Read())
        return ReadFailure();
    const std::string mode = keep->Value("sql_mode").value_or(std::string());
    if (!myownmode::ModeHolds(mode, "NO_AUTO_CREATE_USER")) {
        const int rc = Quietly(*this, [&] {
            return keep->Set("sql_mode", mode.empty() ? std::string("NO_AUTO_CREATE_USER")
                                                      : mode + ",NO_AUTO_CREATE_USER");
        });
        // A server that does not know the mode makes no account by a GRANT.
        if (rc != 0 && rc != kErWrongValueForVar)
            return rc;
    }
    span = std::move(keep);
    return kMyOk;
}

} // namespace vnt
