// Tables unloaded to and loaded from delimited text files, on the client and on
// the server host.
//
// A client file holds one line per row ended by CR LF, every value followed by
// the separator. Values are escaped so that load reads them back equal: a
// backslash, the separator, CR and LF are written as \\, \<separator>, \r and \n,
// and NULL as \N.
#include "core/VNTBuiltinTexts.h"
#include "core/VNTSaveFile.h"
#include "core/VNTTools.h"
#include "engines/mysql/VNTMySql.h"
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/connection/VNTMySqlInfile.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vnt {

namespace {

constexpr int kFileError = -21;
constexpr int kUnusableSeparator = -27;
constexpr int kQueryInterrupted = 1317; // the server's ER_QUERY_INTERRUPTED
// A load whose warnings carry no code of their own.
constexpr int kLoadWarnings = 1105;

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
    const std::string text = std::string("The separator '") + sep +
                             "' cannot be used: the escaping of the file uses it (\\, n, r, t, b, 0, Z, N).";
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
};

int fileColumns(TVNTMySql &e, const std::string &table, std::vector<TFileColumn> &out, std::string &info)
{
    out.clear();
    TData rows;
    const int rc = e.SendCmdResult("SELECT COLUMN_NAME, LOWER(DATA_TYPE) FROM information_schema.COLUMNS WHERE "
                                   "TABLE_SCHEMA=DATABASE() AND TABLE_NAME=" +
                                       e.QuoteLiteral(table) + " ORDER BY ORDINAL_POSITION",
                                   rows, info, false);
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r)
        out.push_back({rows[r][0], rows[r][1]});
    return rc;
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

} // namespace

std::string TVNTMySql::UnloadList(const std::string &table, const std::string &columns)
{
    std::vector<TFileColumn> all;
    std::string info;
    const bool star = columns.find_first_not_of(" \t\r\n*") == std::string::npos;
    if (fileColumns(*this, table, all, info) != 0 || all.empty())
        return star ? "*" : columns;
    std::vector<std::string> names;
    if (star) {
        for (const auto &c : all)
            names.push_back(c.name);
    } else {
        names = plainNames(columns);
    }
    if (names.empty())
        return columns;
    // The server writes a FLOAT with six digits, which loads back as another
    // value; the DOUBLE of the stored value, in as many digits as it needs, loads
    // back as the same FLOAT.
    bool changed = false;
    std::string list;
    for (const auto &n : names) {
        const auto c = std::find_if(all.begin(), all.end(), [&](const TFileColumn &x) { return SameTextAscii(x.name, n); });
        const std::string q = QuoteIdent(c == all.end() ? n : c->name);
        const bool floating = c != all.end() && c->type == "float";
        changed = changed || floating;
        list += (list.empty() ? "" : ",") + (floating ? q + "+0e0 AS " + q : q);
    }
    return changed ? list : star ? "*" : columns;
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
    // Always a table: a name that reads like a query is still a name.
    std::string sql = "select " + UnloadList(tableOrQuery, columns) + " from " + source(tableOrQuery);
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
    int rc = 0;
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
        const unsigned n = api.mysql_num_fields(res);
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
    std::string sql = "select " + UnloadList(table, "*") + " from " + source(table) + whereClause(where);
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
    std::vector<TFileColumn> all;
    int rc = fileColumns(*this, table, all, Info());
    if (rc != 0)
        return rc;
    // A client file in the form the program's client unload writes (the
    // session's character set), or in the one of its server unload (bytes).
    const TFileForm form = local ? loadFileForm(file, sep) : TFileForm{"\n", true};
    const bool binary = !local || form.serverForm;
    std::string path = file;
    if (!local)
        std::replace(path.begin(), path.end(), '\\', '/');
    std::string sql = std::string(local ? "load data local infile " : "load data infile ") + QuoteLiteral(path) +
                      (duplicateAction == 1 ? " IGNORE" : duplicateAction == 2 ? " REPLACE" : "") + " into table " +
                      source(table) + " CHARACTER SET " + (binary ? std::string("binary") : QuoteIdent(SessionCharset())) +
                      " fields terminated by " + SeparatorLiteral(separator) + " escaped by '\\\\' lines terminated by " +
                      QuoteLiteral(form.lineEnd) + " ignore " + std::to_string(std::max(0, skipLines)) + " lines";
    // Columns whose text the binary character set cannot give go through a
    // variable read as text.
    std::vector<std::string> names = plainNames(columns);
    if (names.empty() && columns.find_first_not_of(" \t\r\n()") != std::string::npos) {
        const std::string cols = columnList(columns);
        names = plainNames(cols);
    }
    const bool textOnly = std::any_of(all.begin(), all.end(), [](const TFileColumn &c) { return textOnlyType(c.type); });
    if (names.empty() && binary && textOnly)
        for (const auto &c : all)
            names.push_back(c.name);
    std::string list, set;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto c =
            std::find_if(all.begin(), all.end(), [&](const TFileColumn &x) { return SameTextAscii(x.name, names[i]); });
        const std::string q = QuoteIdent(c == all.end() ? names[i] : c->name);
        if (binary && c != all.end() && textOnlyType(c->type)) {
            const std::string var = "@vnt_text_" + std::to_string(i);
            list += (list.empty() ? "" : ",") + var;
            set += (set.empty() ? " SET " : ", ") + q + "=CONVERT(" + var + " USING latin1)";
        } else {
            list += (list.empty() ? "" : ",") + q;
        }
    }
    if (!list.empty())
        sql += " (" + list + ")" + set;

    // Nothing is cleared before the rows are in: the table is emptied and
    // loaded in one transaction, which a load that fails, draws a warning or is
    // cancelled rolls back. A table without transactions gets the file loaded
    // into a temporary copy first, and is cleared only when that went through.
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
        DisableErrors();
        if (SendCmdResult("SELECT @@in_transaction", rows, Info(), false) == 0 && rows.size() > 1 && !rows[1].empty())
            inUserTx = rows[1][0] == "1";
        EnableErrors();
    }
    auto quiet = [&](const std::string &text) {
        DisableErrors();
        const int r = ExecuteDirect(text, Info());
        EnableErrors();
        return r;
    };
    auto begin = [&] { return ExecuteDirect(inUserTx ? "SAVEPOINT vnt_load" : "START TRANSACTION", Info()); };
    auto undo = [&] { quiet(inUserTx ? "ROLLBACK TO SAVEPOINT vnt_load" : "ROLLBACK"); };
    auto keep = [&] { return ExecuteDirect(inUserTx ? "RELEASE SAVEPOINT vnt_load" : "COMMIT", Info()); };

    std::uint64_t loaded = 0; // rows of the last load, for the message
    // Runs the load into `into` (the statement's table or the trial copy): 0 only
    // when every row came in without a warning and nobody cancelled.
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
        loaded = r == 0 ? static_cast<std::uint64_t>(std::max(0, GetRowsAffected())) : 0;
        const unsigned warnings = r == 0 ? Api().mysql_warning_count(Session()) : 0;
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
            TData rows;
            SendCmdResult("SHOW WARNINGS LIMIT 10", rows, Info(), false);
            std::string text = "The load drew " + std::to_string(warnings) +
                               " warning(s), so not every row came in as the file holds it; nothing was loaded:";
            int code = 0;
            for (size_t w = 1; w < rows.size(); ++w) {
                if (rows[w].size() < 3)
                    continue;
                // Rows left out by IGNORE are what the user asked for.
                if (duplicateAction == 1 && rows[w][1] == "1062")
                    continue;
                if (code == 0)
                    code = std::atoi(rows[w][1].c_str());
                text += " " + rows[w][2] + ";";
            }
            if (code != 0 || (duplicateAction != 1 && rows.size() < 2)) {
                if (code == 0)
                    code = kLoadWarnings;
                Info() += text + "\n";
                return CheckErrorText(code, &text);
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

    if (clearFirst && !transactional) {
        const std::string trial = "vnt_load_trial";
        rc = ExecuteDirect("CREATE TEMPORARY TABLE " + QuoteIdent(trial) + " LIKE " + source(table), Info());
        if (rc == 0) {
            std::string statement = sql;
            const std::string into = " into table " + source(table) + " ";
            const size_t at = statement.find(into);
            statement.replace(at, into.size(), " into table " + QuoteIdent(trial) + " ");
            rc = load(statement);
            quiet("DROP TEMPORARY TABLE IF EXISTS " + QuoteIdent(trial));
        }
        if (rc != 0)
            return KeepOperationError(rc);
    }
    rc = begin();
    if (rc != 0)
        return rc;
    if (clearFirst)
        rc = ExecuteDirect("DELETE FROM " + source(table), Info());
    if (rc == 0)
        rc = load(sql);
    if (rc == 0)
        rc = keep();
    if (rc != 0) {
        const std::string text = LastErrorText();
        undo();
        if (!transactional)
            Info() += "The table has no transactions: the rows loaded before the load stopped stay in it.\n";
        DisableErrors();
        CheckErrorText(rc, &text);
        EnableErrors();
        return KeepOperationError(rc);
    }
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
