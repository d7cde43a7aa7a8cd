// Tables unloaded to and loaded from delimited text files, on the client and on
// the server host.
//
// A client file holds one line per row ended by CR LF, every value followed by
// the separator, in UTF-8 whatever character set the session speaks. Values are
// escaped so that load reads them back equal: a backslash, the separator, CR and
// LF are written as \\, \<separator>, \r and \n, and NULL as \N.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTSaveFile.h"
#include "core/VNTSessionGuard.h"
#include "core/VNTTools.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlLoadMarker.h"
#include "engines/mysql/backup/VNTMySqlRestoreMarker.h"
#include "engines/mysql/connection/VNTMySqlInfile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vnt {

namespace {

constexpr int kFileError = -21;
constexpr int kUnusableSeparator = -27;
// "Tabelle vorher leeren" refused for this table: an option that cannot be used.
constexpr int kClearRefused = -27;
constexpr int kQueryInterrupted = 1317; // the server's ER_QUERY_INTERRUPTED
// A load whose warnings carry no code of their own.
constexpr int kLoadWarnings = 1105;

// Texts of the text table.
constexpr int kSeparatorUnusable = 61602;
constexpr int kLoadDrewWarnings = 61603;
constexpr int kWarningsBeyondSkipped = 61604;
constexpr int kRowsStay = 61605;
constexpr int kClearChangesOthers = 61606;
constexpr int kCopyLosesTriggers = 61607;
constexpr int kCopyEndsTransaction = 61608;
constexpr int kCopyDiffers = 61609;
constexpr int kMarkerUnwritable = 61632;
constexpr int kValueNotCarried = 70900;

// The character set of a client file, which the unload writes and the load reads.
constexpr const char *kFileCharset = "utf8mb4";

bool startsWithWord(const std::string &text, const char *word)
{
    const size_t p = text.find_first_not_of(" \t\r\n");
    if (p == std::string::npos)
        return false;
    const size_t n = std::strlen(word);
    return text.size() - p >= n && SameTextAscii(text.substr(p, n), word);
}

// The table as one quoted name, whatever it holds.
std::string source(const std::string &table) { return TVNTMySqlEngine::QuoteIdent(table); }

std::string whereClause(const std::string &where)
{
    if (where.find_first_not_of(" \t\r\n") == std::string::npos)
        return {};
    return (startsWithWord(where, "WHERE") ? " " : " where ") + where;
}

// "a, b" -> `a`,`b`: only column names reach the statement.
std::string columnList(const std::string &columns)
{
    std::string r;
    size_t start = 0;
    while (start <= columns.size()) {
        const size_t comma = columns.find(',', start);
        std::string c = columns.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t a = c.find_first_not_of(" \t()"), b = c.find_last_not_of(" \t()");
        c = a == std::string::npos ? std::string() : c.substr(a, b - a + 1);
        if (c.size() > 1 && c.front() == '`' && c.back() == '`')
            c = c.substr(1, c.size() - 2);
        if (!c.empty())
            r += (r.empty() ? "" : ",") + TVNTMySqlEngine::QuoteIdent(c);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return r;
}

char separatorOf(const std::string &separator) { return separator.empty() ? '|' : separator[0]; }

// The escape character and the letters after it stand for other bytes when a file
// is read back: as a separator they would corrupt the values or load nothing.
int checkSeparator(TVNTMySqlEngine &e, const std::string &separator)
{
    const char sep = separatorOf(separator);
    if (std::strchr("nrtb0ZN\\", sep) == nullptr)
        return 0;
    const std::string text = FillText(e.UserTextI(kSeparatorUnusable), std::string(1, sep));
    return e.CheckErrorText(kUnusableSeparator, &text);
}

void appendEscaped(const char *v, unsigned long n, char sep, std::string &out)
{
    // Runs of plain bytes go in at once; only the four special ones one by one.
    unsigned long plain = 0;
    for (unsigned long i = 0; i < n; ++i) {
        const char c = v[i];
        if (c != '\\' && c != sep && c != '\n' && c != '\r')
            continue;
        out.append(v + plain, i - plain);
        plain = i + 1;
        out += '\\';
        out += c == '\\' || c == sep ? c : c == '\n' ? 'n' : 'r';
    }
    out.append(v + plain, n - plain);
}

// The columns of a table of the current database with their data types.
struct TFileColumn {
    std::string name;
    std::string type;
    // Left out of SELECT * and of a load without a column list.
    bool invisible = false;
    // An INVISIBLE column the server computes (generated, a period's start or
    // end): no file holds it.
    bool computedInvisible = false;
    // A character set whose characters are not single bytes of ASCII text (ucs2,
    // utf16, utf32): the server escapes nothing of such a column in a file of bytes.
    bool wide = false;
    std::string charset; // empty for a column without one
};

int fileColumns(TVNTMySql &e, const std::string &table, std::vector<TFileColumn> &out, std::string &info)
{
    out.clear();
    TData rows;
    const int rc = e.SendCmdResult("SELECT COLUMN_NAME, LOWER(DATA_TYPE), UPPER(EXTRA), LOWER(CHARACTER_SET_NAME) FROM "
                                   "information_schema.COLUMNS WHERE TABLE_SCHEMA=DATABASE() AND TABLE_NAME=" +
                                       e.QuoteLiteral(table) + " ORDER BY ORDINAL_POSITION",
                                   rows, info, false);
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r) {
        TFileColumn c;
        c.name = rows[r][0];
        c.type = rows[r][1];
        const std::string &extra = rows[r][2], &charset = rows[r][3];
        c.invisible = extra.find("INVISIBLE") != std::string::npos;
        c.computedInvisible = c.invisible && (extra.find("GENERATED") != std::string::npos ||
                                              extra.find("VIRTUAL") != std::string::npos ||
                                              extra.find("PERSISTENT") != std::string::npos);
        c.wide = charset == "ucs2" || charset.rfind("utf16", 0) == 0 || charset == "utf32";
        c.charset = charset;
        out.push_back(std::move(c));
    }
    return rc;
}

// The columns a file of the whole table holds: those SELECT * gives and the
// INVISIBLE ones the server does not compute.
bool inFile(const TFileColumn &c) { return !c.computedInvisible; }

// Whether every value of the column has its own characters in a client file's
// character set. Other character sets hold characters (and, stored without a
// check, bytes) the server would hand over as '?' or U+FFFD.
bool carriedWhole(const TFileColumn &c)
{
    for (const char *cs : {"", "binary", "utf8mb4", "utf8mb3", "utf8", "latin1"})
        if (c.charset == cs)
            return true;
    return false;
}

// A character set's name as the catalogue gives it, fit to stand in a statement.
bool plainCharsetName(const std::string &name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
    });
}

// A client unload or load speaks the file's character set for its span: the
// names, the clause and the rows it sends and takes are UTF-8, whatever the user
// set the tab's session to, and that comes back at the span's end. rc is the
// failure to change it; null with rc 0 when the session spoke it already.
std::unique_ptr<TSessionKeep> speakFileCharset(TVNTMySql &e, int &rc)
{
    rc = 0;
    std::vector<TVNTSessionSetting> now = {{"character_set_client", std::nullopt},
                                           {"character_set_connection", std::nullopt},
                                           {"collation_connection", std::nullopt},
                                           {"character_set_results", std::nullopt}};
    if (!e.ReadSessionSettings(now, nullptr)) {
        rc = e.LastErrorNumber() != 0 ? e.LastErrorNumber() : e.CheckError(kMyNotConnected);
        return nullptr;
    }
    if (now[0].value == kFileCharset && now[1].value == kFileCharset && now[3].value == kFileCharset)
        return nullptr;
    auto keep = TSessionKeep::AsRead(e, std::move(now));
    rc = e.ExecuteDirect(std::string("SET NAMES ") + kFileCharset, e.Info());
    return keep;
}

// Types whose text the server reads back only in a text character set, never
// from the binary one of a server file.
bool textOnlyType(const std::string &type) { return type == "inet6" || type == "inet4" || type == "uuid"; }

// The names of a column list, unquoted; empty when an item is not a plain name.
std::vector<std::string> plainNames(const std::string &columns)
{
    std::vector<std::string> names;
    size_t start = 0;
    while (start <= columns.size()) {
        const size_t comma = columns.find(',', start);
        std::string c = columns.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const size_t a = c.find_first_not_of(" \t\r\n"), b = c.find_last_not_of(" \t\r\n");
        c = a == std::string::npos ? std::string() : c.substr(a, b - a + 1);
        if (c.size() > 1 && c.front() == '`' && c.back() == '`')
            c = c.substr(1, c.size() - 2);
        if (c.empty() || c.find_first_of("`() +-*/'\"") != std::string::npos)
            return {};
        names.push_back(c);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return names;
}

// How a client file's lines end: the program's client unload writes every value
// followed by the separator and CR LF; its server unload (the server's own form)
// no separator at the line's end, LF and the columns' own bytes. The first line
// end outside an escape tells which.
struct TFileForm {
    std::string lineEnd;
    bool serverForm = false;
};

TFileForm loadFileForm(const std::string &file, char sep)
{
    TFileForm form{std::string(1, sep) + "\r\n", false};
    std::FILE *f = std::fopen(file.c_str(), "rb");
    if (!f)
        return form;
    std::string head(65536, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), f));
    std::fclose(f);
    size_t lastSep = std::string::npos;
    for (size_t i = 0; i < head.size(); ++i) {
        const char c = head[i];
        if (c == '\\') {
            ++i;
            continue;
        }
        if (c == sep) {
            lastSep = i;
            continue;
        }
        if (c != '\n')
            continue;
        const bool cr = i > 0 && head[i - 1] == '\r';
        const size_t end = cr ? i - 1 : i;
        if (end > 0 && lastSep == end - 1)
            form.lineEnd = std::string(1, sep) + (cr ? "\r\n" : "\n");
        else
            form = {"\n", true};
        break;
    }
    return form;
}

// `text` with its first "%s" replaced by `first` and its second by `second`
// (neither read again for a "%s").
std::string fillTwo(std::string text, const std::string &first, const std::string &second)
{
    const size_t one = text.find("%s");
    if (one == std::string::npos)
        return text;
    if (const size_t two = text.find("%s", one + 2); two != std::string::npos)
        text.replace(two, 2, second);
    return text.replace(one, 2, first);
}

// The counts a load statement reports ("Records: R  Deleted: D  Skipped: S
// Warnings: W", in the session's message language: read by position).
struct TLoadCounts {
    bool read = false;
    std::uint64_t records = 0;
    std::uint64_t skipped = 0;
    std::uint64_t warnings = 0; // the statement's own count, not cut to 16 bits
};

TLoadCounts loadCounts(const char *info)
{
    std::vector<std::uint64_t> numbers;
    for (const char *p = info ? info : ""; *p;) {
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        char *end = nullptr;
        numbers.push_back(std::strtoull(p, &end, 10));
        p = end;
    }
    TLoadCounts c;
    if (numbers.size() == 4)
        c = {true, numbers[0], numbers[2], numbers[3]};
    return c;
}

// The scratch copy a table without transactions is loaded into, and the name
// the old table has for a moment: fixed per table, so that what a killed load
// left behind is found by the next.
std::string scratchName(const std::string &table, const char *role)
{
    std::uint64_t h = 14695981039346656037ull;
    for (const char c : table) {
        h ^= static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        h *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string("#vnt_") + role + "#" + hex;
}

// What emptying `table` would change besides its rows: other tables, through
// foreign keys whose deletes cascade or set values, and its triggers (those on
// DELETE fire; a copy that replaces the table would have none of them).
struct TClearReach {
    std::string others;
    std::string deleteTriggers;
    std::string triggers;
};

int clearReach(TVNTMySql &e, const std::string &table, TClearReach &out)
{
    const std::string name = e.QuoteLiteral(table);
    TData rows;
    int rc = e.SendCmdResult("SELECT CONSTRAINT_SCHEMA, TABLE_NAME, CONSTRAINT_NAME, DELETE_RULE FROM "
                             "information_schema.REFERENTIAL_CONSTRAINTS WHERE UNIQUE_CONSTRAINT_SCHEMA=DATABASE() AND "
                             "REFERENCED_TABLE_NAME=" + name + " AND DELETE_RULE NOT IN ('RESTRICT','NO ACTION') AND "
                             "NOT (CONSTRAINT_SCHEMA=DATABASE() AND TABLE_NAME=" + name + ") ORDER BY 1, 2, 3",
                             rows, e.Info(), false);
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r)
        out.others += std::string(out.others.empty() ? "" : ", ") + TVNTMySqlEngine::QuoteIdent(rows[r][0]) + "." +
                      TVNTMySqlEngine::QuoteIdent(rows[r][1]) + " (FOREIGN KEY " +
                      TVNTMySqlEngine::QuoteIdent(rows[r][2]) + " ON DELETE " + rows[r][3] + ")";
    if (rc == 0)
        rc = e.SendCmdResult("SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION FROM information_schema.TRIGGERS "
                             "WHERE EVENT_OBJECT_SCHEMA=DATABASE() AND EVENT_OBJECT_TABLE=" + name +
                             " ORDER BY ACTION_ORDER, TRIGGER_NAME",
                             rows, e.Info(), false);
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r) {
        const std::string trigger = "TRIGGER " + TVNTMySqlEngine::QuoteIdent(rows[r][0]) + " " + rows[r][1] + " " + rows[r][2];
        out.triggers += (out.triggers.empty() ? "" : ", ") + trigger;
        if (rows[r][2] == "DELETE")
            out.deleteTriggers += (out.deleteTriggers.empty() ? "" : ", ") + trigger;
    }
    return rc;
}

// Where the head "CREATE TABLE name" of a CREATE TABLE text ends: after the
// quoted name, which may hold line feeds itself; an unquoted one ends at the line.
size_t createHeadEnd(const std::string &text)
{
    const std::string create = "CREATE TABLE ";
    const size_t at = create.size();
    if (text.compare(0, at, create) == 0 && at < text.size() && (text[at] == '`' || text[at] == '"')) {
        const char quote = text[at];
        for (size_t i = at + 1; i < text.size(); ++i) {
            if (text[i] != quote)
                continue;
            if (i + 1 < text.size() && text[i + 1] == quote)
                ++i;
            else
                return i + 1;
        }
    }
    return text.find('\n');
}

// Whether `copy` has the definition of `table` (a copy LIKE a table leaves out
// some of its options, its data and index folders among them). The head names
// the table, and a copy starts its own AUTO_INCREMENT counter.
bool sameDefinition(TVNTMySql &e, const std::string &table, const std::string &copy)
{
    auto body = [&](const std::string &name) {
        TData rows;
        if (e.SendCmdResult("SHOW CREATE TABLE " + TVNTMySqlEngine::QuoteIdent(name), rows, e.Info(), false) != 0 ||
            rows.size() < 2 || rows[1].size() < 2)
            return std::string();
        std::string s = rows[1][1];
        s.erase(0, std::min(s.size(), createHeadEnd(s)));
        if (const size_t at = s.rfind(" AUTO_INCREMENT="); at != std::string::npos)
            s.erase(at, s.find_first_not_of("0123456789", at + 16) - at);
        return s;
    };
    const std::string original = body(table);
    return !original.empty() && original == body(copy);
}

} // namespace

std::string TVNTMySql::UnloadList(const std::string &table, const std::string &columns, bool bytes,
                                  std::vector<std::string> *checked)
{
    if (checked)
        checked->clear();
    std::vector<TFileColumn> all;
    std::string info;
    const bool star = columns.find_first_not_of(" \t\r\n*") == std::string::npos;
    if (fileColumns(*this, table, all, info) != 0 || all.empty())
        return star ? "*" : columns;
    std::vector<std::string> names;
    // SELECT * would leave the INVISIBLE columns out: every one is named.
    bool changed = false;
    if (star) {
        for (const auto &c : all)
            if (inFile(c)) {
                names.push_back(c.name);
                changed = changed || c.invisible;
            }
    } else {
        names = plainNames(columns);
    }
    if (names.empty())
        return columns;
    // The server writes a FLOAT with six digits, which loads back as another
    // value; the DOUBLE of the stored value, in as many digits as it needs, loads
    // back as the same FLOAT. In a file of bytes a wide column goes as UTF-8,
    // whose line feeds and separators the server escapes.
    // A column whose characters a client file may not carry comes with a check
    // after the listed columns: 1 where its value goes into the file's character
    // set and back unchanged.
    std::string list, checks;
    for (const auto &n : names) {
        const auto c = std::find_if(all.begin(), all.end(), [&](const TFileColumn &x) { return SameTextAscii(x.name, n); });
        const std::string q = QuoteIdent(c == all.end() ? n : c->name);
        const bool floating = c != all.end() && c->type == "float";
        const bool converted = bytes && c != all.end() && c->wide;
        changed = changed || floating || converted;
        list += (list.empty() ? "" : ",") + (floating    ? q + "+0e0 AS " + q
                                             : converted ? "CONVERT(" + q + " USING utf8mb4) AS " + q
                                                         : q);
        if (checked && c != all.end() && !carriedWhole(*c) && plainCharsetName(c->charset)) {
            checks += ",CAST(CONVERT(CONVERT(" + q + " USING " + kFileCharset + ") USING " + c->charset +
                      ") AS BINARY) <=> CAST(" + q + " AS BINARY)";
            checked->push_back(c->name);
            changed = true;
        }
    }
    return changed ? list + checks : star ? "*" : columns;
}

std::string TVNTMySql::SeparatorLiteral(const std::string &separator)
{
    return QuoteLiteral(std::string(1, separatorOf(separator)));
}

std::string TVNTMySql::SessionCharset()
{
    const char *charset = Session() ? Api().mysql_character_set_name(Session()) : nullptr;
    return charset && *charset ? charset : "binary";
}

int TVNTMySql::InternalUnloadTable(const std::string &tableOrQuery, const std::string &file,
                                   const std::string &columns, const std::string &where, const std::string &separator,
                                   bool header, bool allRows, int firstRow, int lastRow, bool overwrite,
                                   TVNTProgressEvent progress, std::intptr_t tag)
{
    Info().clear();
    if (!Session())
        return NoSession();
    ClearBreakAction();
    const char sep = separatorOf(separator);
    int rc = 0;
    const std::unique_ptr<TSessionKeep> spoken = speakFileCharset(*this, rc);
    if (rc != 0)
        return KeepOperationError(rc);
    // Always a table: a name that reads like a query is still a name.
    std::vector<std::string> checked;
    std::string sql = "select " + UnloadList(tableOrQuery, columns, false, &checked) + " from " + source(tableOrQuery);
    sql += whereClause(where);
    if (where.find_first_not_of(" \t\r\n") == std::string::npos && !allRows && firstRow >= 0 && lastRow > firstRow)
        sql += " LIMIT " + std::to_string(firstRow) + "," + std::to_string(lastRow - firstRow);
    Info() += sql + "\n";
    if (const int bad = checkSeparator(*this, separator)) {
        Info() += LastErrorText() + "\n";
        return KeepOperationError(bad);
    }
    // The rows go into a temporary file that replaces the file only when every
    // row was written: a failed or cancelled unload leaves the old file whole.
    // Appending starts from a copy of the old file.
    const bool existed = ::access(file.c_str(), F_OK) == 0;
    mybackup::TBackupFile out;
    if (!out.Create(file) || (existed && !overwrite && !out.Append(file))) {
        Info() += "File could not be created / opened.\n";
        return CheckError(kFileError);
    }
    const auto &api = Api();
    MYSQL *s = Session();
    InternalCloseDS();
    DoLog("OPEN: " + Redact(sql));
    MYSQL_RES *res = nullptr;
    if (api.mysql_real_query(s, sql.data(), sql.size()))
        rc = CheckError(static_cast<int>(api.mysql_errno(s)));
    else if (!(res = api.mysql_use_result(s)))
        rc = CheckError(api.mysql_errno(s) ? static_cast<int>(api.mysql_errno(s)) : kMyNoResult);
    std::string text;
    std::uint64_t written = 0;
    auto flush = [&]() {
        if (!text.empty() && !out.Write(text))
            rc = CheckError(kMyWriteFailed);
        text.clear();
    };
    if (rc == 0) {
        // The flags of the checked columns follow the file's columns.
        const unsigned n = api.mysql_num_fields(res) - static_cast<unsigned>(checked.size());
        if (header) {
            const MYSQL_FIELD *fields = api.mysql_fetch_fields(res);
            for (unsigned c = 0; c < n; ++c) {
                appendEscaped(fields[c].name, fields[c].name_length, sep, text);
                text += sep;
            }
            text += "\r\n";
        }
        // The caller is asked every so many rows whether to go on.
        constexpr unsigned kRowsPerPoll = 1000;
        unsigned sincePoll = 0;
        bool cancelled = false;
        while (MYSQL_ROW row = api.mysql_fetch_row(res)) {
            ++written;
            const unsigned long *lengths = api.mysql_fetch_lengths(res);
            // A value the file cannot carry is refused with its row, never written
            // with '?' for what it held.
            for (unsigned k = 0; k < checked.size(); ++k)
                if (!row[n + k] || std::strcmp(row[n + k], "1") != 0) {
                    const std::string why =
                        fillTwo(UserTextI(kValueNotCarried), std::to_string(written), checked[k]);
                    Info() += why + "\n";
                    rc = CheckErrorText(kMyWriteFailed, &why);
                    break;
                }
            if (rc != 0)
                break;
            for (unsigned c = 0; c < n; ++c) {
                if (row[c])
                    appendEscaped(row[c], lengths[c], sep, text);
                else
                    text += "\\N";
                text += sep;
            }
            text += "\r\n";
            if (text.size() >= (1 << 20))
                flush();
            if (progress && ++sincePoll == kRowsPerPoll) {
                sincePoll = 0;
                progress(cancelled, tag, 0);
            }
            if (rc != 0 || cancelled || BreakActionSet())
                break;
        }
        cancelled = cancelled || BreakActionSet();
        // A session lost while rows came is a failure, not the end of the table.
        if (rc == 0 && !cancelled && api.mysql_errno(s))
            rc = api.mysql_errno(s) == kQueryInterrupted ? CheckError(kMyUserBreak)
                                                         : CheckError(static_cast<int>(api.mysql_errno(s)));
        api.mysql_free_result(res);
        // A cancelled unload is no whole file.
        if (rc == 0 && cancelled)
            rc = CheckError(kMyUserBreak);
        if (rc == 0)
            flush();
    }
    if (rc == 0 && !out.Close())
        rc = CheckError(kMyWriteFailed);
    if (rc == 0)
        ConnMessage(RowsMovedText(LocTxt(61600), 61600, written, file));
    return KeepOperationError(rc);
}

int TVNTMySql::InternalUnloadToServer(const std::string &table, const std::string &serverFile,
                                      const std::string &where, const std::string &separator, bool allRows,
                                      int firstRow, int lastRow)
{
    Info().clear();
    if (!Session())
        return NoSession();
    std::string path = serverFile;
    std::replace(path.begin(), path.end(), '\\', '/');
    std::string sql = "select " + UnloadList(table, "*", true) + " from " + source(table) + whereClause(where);
    if (where.find_first_not_of(" \t\r\n") == std::string::npos && !allRows && firstRow >= 0 && lastRow > 0 &&
        firstRow < lastRow)
        sql += " LIMIT " + std::to_string(firstRow) + "," + std::to_string(lastRow - firstRow);
    if (const int bad = checkSeparator(*this, separator)) {
        Info() += LastErrorText() + "\n";
        return KeepOperationError(bad);
    }
    // Every column in its own bytes, which the load reads back the same way: any
    // character set named here would be converted to, and binary data and text
    // it cannot hold would come back as '?'.
    sql += " into outfile " + QuoteLiteral(path) + " CHARACTER SET binary fields terminated by " +
           SeparatorLiteral(separator);
    Info() += sql + "\n";
    const int rc = ExecuteDirect(sql, Info());
    if (rc == 0)
        ConnMessage(RowsMovedText(LocTxt(61600), 61600, static_cast<std::uint64_t>(std::max(0, GetRowsAffected())), serverFile));
    // Stopped by the break watcher.
    return rc == kQueryInterrupted ? KeepOperationError(CheckError(kMyUserBreak)) : rc;
}

int TVNTMySql::LoadStatement(bool local, const std::string &table, const std::string &file, int duplicateAction,
                             const std::string &columns, const std::string &separator, int skipLines,
                             bool clearFirst, TVNTProgressEvent progress, std::intptr_t tag)
{
    Info().clear();
    if (!Session())
        return NoSession();
    ClearBreakAction();
    if (const int bad = checkSeparator(*this, separator)) {
        Info() += LastErrorText() + "\n";
        return KeepOperationError(bad);
    }
    const char sep = separatorOf(separator);
    int rc = 0;
    const std::unique_ptr<TSessionKeep> spoken = speakFileCharset(*this, rc);
    if (rc != 0)
        return KeepOperationError(rc);
    std::vector<TFileColumn> all;
    rc = fileColumns(*this, table, all, Info());
    if (rc != 0)
        return rc;
    // A client file in the form the program's client unload writes (UTF-8, as
    // it wrote every file of a session it left as it was made), or in the one of
    // its server unload (bytes).
    const TFileForm form = local ? loadFileForm(file, sep) : TFileForm{"\n", true};
    const bool binary = !local || form.serverForm;
    std::string path = file;
    if (!local)
        std::replace(path.begin(), path.end(), '\\', '/');
    std::string head = std::string(local ? "load data local infile " : "load data infile ") + QuoteLiteral(path) +
                       (duplicateAction == 1 ? " IGNORE" : duplicateAction == 2 ? " REPLACE" : "") + " into table ";
    std::string tail = " CHARACTER SET " + std::string(binary ? "binary" : kFileCharset) +
                       " fields terminated by " + SeparatorLiteral(separator) + " escaped by '\\\\' lines terminated by " +
                       QuoteLiteral(form.lineEnd) + " ignore " + std::to_string(std::max(0, skipLines)) + " lines";
    // Columns whose text the binary character set cannot give go through a
    // variable read as text; a wide column is in such a file as UTF-8 (see
    // UnloadList).
    std::vector<std::string> names = plainNames(columns);
    if (names.empty() && columns.find_first_not_of(" \t\r\n()") != std::string::npos) {
        const std::string cols = columnList(columns);
        names = plainNames(cols);
    }
    const bool asText = std::any_of(all.begin(), all.end(),
                                    [](const TFileColumn &c) { return textOnlyType(c.type) || c.wide; });
    // Without a list the server would leave the INVISIBLE columns out, which
    // the unload writes.
    const bool invisible = std::any_of(all.begin(), all.end(), [](const TFileColumn &c) { return c.invisible; });
    if (names.empty() && ((binary && asText) || invisible))
        for (const auto &c : all)
            if (inFile(c))
                names.push_back(c.name);
    std::string list, set;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto c =
            std::find_if(all.begin(), all.end(), [&](const TFileColumn &x) { return SameTextAscii(x.name, names[i]); });
        const std::string q = QuoteIdent(c == all.end() ? names[i] : c->name);
        if (binary && c != all.end() && (textOnlyType(c->type) || c->wide)) {
            const std::string var = "@vnt_text_" + std::to_string(i);
            list += (list.empty() ? "" : ",") + var;
            set += (set.empty() ? " SET " : ", ") + q + "=CONVERT(" + var + (c->wide ? " USING utf8mb4)" : " USING latin1)");
        } else {
            list += (list.empty() ? "" : ",") + q;
        }
    }
    if (!list.empty())
        tail += " (" + list + ")" + set;
    // The statement that loads the file into `target` (the table or its scratch copy).
    auto statementInto = [&](const std::string &target) { return head + QuoteIdent(target) + tail; };

    // Nothing is cleared before the rows are in: the table is emptied and
    // loaded in one transaction, which a load that fails, draws a warning or is
    // cancelled rolls back. A table without transactions is loaded into a
    // scratch copy that replaces it in one RENAME TABLE.
    bool transactional = true;
    {
        TData rows;
        rc = SendCmdResult("SELECT e.TRANSACTIONS FROM information_schema.TABLES t JOIN information_schema.ENGINES e ON "
                           "e.ENGINE=t.ENGINE WHERE t.TABLE_SCHEMA=DATABASE() AND t.TABLE_NAME=" +
                               QuoteLiteral(table),
                           rows, Info(), false);
        if (rc != 0)
            return rc;
        transactional = rows.size() < 2 || rows[1][0] != "NO";
    }
    // Inside the user's own transaction the load is undone to a savepoint.
    bool inUserTx = TransactionOpen();
    {
        TData rows;
        TErrorsQuiet quiet(*this);
        if (SendCmdResult("SELECT @@in_transaction", rows, Info(), false) == 0 && rows.size() > 1 && !rows[1].empty())
            inUserTx = rows[1][0] == "1";
    }
    auto quiet = [&](const std::string &text) { return Quietly(*this, [&] { return ExecuteDirect(text, Info()); }); };
    // A clear that would change more than the chosen table is refused before
    // anything changes.
    auto refuse = [&](int id, const std::string &why) {
        const std::string text = fillTwo(UserTextI(id), table, why);
        Info() += text + "\n";
        return KeepOperationError(CheckErrorText(kClearRefused, &text));
    };
    if (clearFirst) {
        TClearReach reach;
        rc = clearReach(*this, table, reach);
        if (rc != 0)
            return rc;
        const std::string changed = reach.others.empty() ? reach.deleteTriggers
                                     : reach.deleteTriggers.empty() ? reach.others
                                                                    : reach.others + ", " + reach.deleteTriggers;
        if (transactional && !changed.empty())
            return refuse(kClearChangesOthers, changed);
        if (!transactional && !reach.triggers.empty())
            return refuse(kCopyLosesTriggers, reach.triggers);
        if (!transactional && inUserTx)
            return refuse(kCopyEndsTransaction, std::string());
    }
    auto begin = [&] { return ExecuteDirect(inUserTx ? "SAVEPOINT vnt_load" : "START TRANSACTION", Info()); };
    auto undo = [&] { quiet(inUserTx ? "ROLLBACK TO SAVEPOINT vnt_load" : "ROLLBACK"); };
    auto keep = [&] { return ExecuteDirect(inUserTx ? "RELEASE SAVEPOINT vnt_load" : "COMMIT", Info()); };

    std::uint64_t loaded = 0; // rows of the last load, for the message
    // Runs a load statement: 0 only when every row came in without a warning
    // (but the duplicates IGNORE leaves out) and nobody cancelled.
    auto load = [&](const std::string &statement) -> int {
        Info() += statement + "\n";
        TMySqlInfileGuard guard;
        if (local) {
            guard.Allowed = file;
            guard.Size = 0;
            if (std::FILE *f = std::fopen(file.c_str(), "rb")) {
                if (std::fseek(f, 0, SEEK_END) == 0)
                    guard.Size = std::ftell(f);
                std::fclose(f);
            }
            if (progress)
                guard.Progress = [&](int percent) {
                    bool cancel = false;
                    progress(cancel, tag, percent);
                    return !cancel && !BreakActionSet();
                };
            TMySqlInfileGuard::Install(Api(), Session(), &guard);
        }
        int r = ExecuteDirect(statement, Info());
        const TLoadCounts counts = r == 0 ? loadCounts(Api().mysql_info(Session())) : TLoadCounts{};
        // The session's count stops at 65535; the load's own line counts them all.
        const std::uint64_t warnings =
            r != 0 ? 0 : std::max<std::uint64_t>(Api().mysql_warning_count(Session()), counts.warnings);
        const std::string warningCount =
            (!counts.read && warnings >= 65535 ? std::string("mindestens ") : std::string()) + std::to_string(warnings);
        // Rows, not affected rows: a row REPLACE puts over another counts twice there.
        loaded = r != 0 ? 0
                 : counts.read ? counts.records - std::min(counts.records, counts.skipped)
                               : static_cast<std::uint64_t>(std::max(0, GetRowsAffected()));
        if (local)
            TMySqlInfileGuard::Install(Api(), Session(), nullptr);
        if (guard.Cancelled || r == kQueryInterrupted)
            return CheckError(kMyUserBreak);
        if (r != 0) {
            if (!guard.Message.empty())
                Info() += guard.Message + "\n";
            return r;
        }
        if (warnings > 0) {
            // Each row IGNORE leaves out draws one warning (its duplicate key); a
            // warning more is a value cut short or changed, though the stored
            // warnings may show only the duplicates.
            const bool onlySkipped = duplicateAction == 1 && counts.read && warnings <= counts.skipped;
            TData rows;
            SendCmdResult("SHOW WARNINGS", rows, Info(), false);
            std::string shown;
            int code = 0, listed = 0;
            for (size_t w = 1; w < rows.size(); ++w) {
                if (rows[w].size() < 3 || (duplicateAction == 1 && rows[w][1] == "1062"))
                    continue;
                if (code == 0)
                    code = std::atoi(rows[w][1].c_str());
                if (++listed <= 10)
                    shown += " " + rows[w][2] + ";";
            }
            if (code != 0 || !onlySkipped) {
                std::string text = duplicateAction == 1 && counts.read
                                       ? fillTwo(UserTextI(kWarningsBeyondSkipped), warningCount,
                                                 std::to_string(counts.skipped))
                                       : FillText(UserTextI(kLoadDrewWarnings), warningCount);
                text += shown;
                Info() += text + "\n";
                return CheckErrorText(code != 0 ? code : kLoadWarnings, &text);
            }
        }
        // A cancel at the end is a cancel too.
        if (progress) {
            bool cancel = false;
            progress(cancel, tag, 100);
            if (cancel)
                BreakActionI();
        }
        return BreakActionSet() ? CheckError(kMyUserBreak) : 0;
    };
    // A failure's text survives the clean-up statements after it.
    auto fail = [&](int r, const std::function<void()> &cleanUp) {
        const std::string text = LastErrorText();
        cleanUp();
        {
            TErrorsQuiet quiet(*this);
            CheckErrorText(r, &text);
        }
        return KeepOperationError(r);
    };

    if (clearFirst && !transactional) {
        // Both names are fixed per table, so that what a killed load left behind
        // goes at the next one.
        const std::string scratch = QuoteIdent(scratchName(table, "load")), old = QuoteIdent(scratchName(table, "old"));
        // A killed load leaves the copies on the server: its marker names them at
        // the next connect. Without one they would stay unnamed, so no copy is made.
        mybackup::TLoadMarker marker;
        if (!marker.Write({DefValue("HOSTNAME") + ":" + DefValue("PORT"), CurrentDatabase(), table, file, {},
                           scratchName(table, "load"), scratchName(table, "old")})) {
            const std::string text = FillText(UserTextI(kMarkerUnwritable), mybackup::RestoreMarkerFolder());
            Info() += text + "\n";
            return KeepOperationError(CheckErrorText(kClearRefused, &text));
        }
        quiet("DROP TABLE IF EXISTS " + scratch + ", " + old);
        rc = ExecuteDirect("CREATE TABLE " + scratch + " LIKE " + source(table), Info());
        if (rc != 0)
            return KeepOperationError(rc);
        if (!sameDefinition(*this, table, scratchName(table, "load"))) {
            quiet("DROP TABLE IF EXISTS " + scratch);
            return refuse(kCopyDiffers, std::string());
        }
        rc = load(statementInto(scratchName(table, "load")));
        if (rc == 0)
            rc = ExecuteDirect("RENAME TABLE " + source(table) + " TO " + old + ", " + scratch + " TO " + source(table),
                               Info());
        // A copy that cannot be dropped (the session is gone) stays named.
        if (rc != 0)
            return fail(rc, [&] {
                if (quiet("DROP TABLE IF EXISTS " + scratch) != 0)
                    marker.Keep();
            });
        if (quiet("DROP TABLE IF EXISTS " + old) != 0)
            marker.Keep();
        ConnMessage(RowsMovedText(LocTxt(61601), 61601, loaded, file));
        return 0;
    }
    rc = begin();
    if (rc != 0)
        return rc;
    if (clearFirst)
        rc = ExecuteDirect("DELETE FROM " + source(table), Info());
    if (rc == 0)
        rc = load(statementInto(table));
    if (rc == 0)
        rc = keep();
    if (rc != 0)
        return fail(rc, [&] {
            undo();
            if (!transactional)
                Info() += UserTextI(kRowsStay) + "\n";
        });
    ConnMessage(RowsMovedText(LocTxt(61601), 61601, loaded, file));
    return 0;
}

int TVNTMySql::InternalLoadTable(const std::string &table, const std::string &file, int duplicateAction,
                                 const std::string &columns, const std::string &separator, int skipLines,
                                 bool clearFirst, bool, TVNTProgressEvent progress, std::intptr_t tag)
{
    return LoadStatement(true, table, file, duplicateAction, columns, separator, skipLines, clearFirst, progress, tag);
}

int TVNTMySql::InternalLoadFromServer(const std::string &table, const std::string &serverFile,
                                      const std::string &columns, const std::string &separator, bool clearFirst)
{
    return LoadStatement(false, table, serverFile, 0, columns, separator, 0, clearFirst);
}

} // namespace vnt
