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
#include <cstring>

namespace vnt {

namespace {

// "<rows> Sätze nach <file> entladen" (61600) and "<rows> Sätze aus <file>
// geladen" (61601), in the user's language where it has them.
std::string mysqlRowsText(TVNTConnection &conn, int id, std::uint64_t rows, const std::string &file)
{
    std::string text = conn.LocTxt(id);
    if (text.empty())
        for (const TVNTLangConst &c : BuiltinTexts())
            if (c.id == id)
                text = c.text;
    if (const auto at = text.find("%d"); at != std::string::npos)
        text.replace(at, 2, std::to_string(rows));
    if (const auto at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, file);
    return text;
}

constexpr int kFileError = -21;
constexpr int kUnusableSeparator = -27;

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

} // namespace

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
    std::string sql = "select " + (columns.empty() ? std::string("*") : columns) + " from " + source(tableOrQuery);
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
            rc = CheckError(static_cast<int>(api.mysql_errno(s)));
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
        ConnMessage(mysqlRowsText(*this, 61600, written, file));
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
    std::string sql = "select * from " + source(table) + whereClause(where);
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
        ConnMessage(mysqlRowsText(*this, 61600, static_cast<std::uint64_t>(std::max(0, GetRowsAffected())), serverFile));
    return rc;
}

int TVNTMySql::LoadStatement(bool local, const std::string &table, const std::string &file, int duplicateAction,
                             const std::string &columns, const std::string &separator, int skipLines,
                             bool clearFirst)
{
    Info().clear();
    if (!Session())
        return NoSession();
    if (const int bad = checkSeparator(*this, separator)) {
        Info() += LastErrorText() + "\n";
        return KeepOperationError(bad);
    }
    if (clearFirst) {
        const int rc = ExecuteDirect("truncate table " + source(table), Info());
        if (rc != 0 && rc != 1)
            return rc;
    }
    std::string path = file;
    if (!local)
        std::replace(path.begin(), path.end(), '\\', '/');
    std::string sql = std::string(local ? "load data local infile " : "load data infile ") + QuoteLiteral(path) +
                      (duplicateAction == 1 ? " IGNORE" : duplicateAction == 2 ? " REPLACE" : "") + " into table " +
                      source(table);
    if (local) {
        // The client file is in the session's character set; its rows end with
        // the last separator and CR LF.
        sql += " CHARACTER SET " + QuoteIdent(SessionCharset()) + " fields terminated by " +
               SeparatorLiteral(separator) + " escaped by '\\\\' lines terminated by " +
               QuoteLiteral(std::string(1, separatorOf(separator)) + "\r\n");
    } else {
        // A server file as the server's own unload writes it: every column in its own bytes.
        sql += " CHARACTER SET binary fields terminated by " + SeparatorLiteral(separator);
    }
    sql += " ignore " + std::to_string(std::max(0, skipLines)) + " lines";
    const std::string cols = columnList(columns);
    if (!cols.empty())
        sql += " (" + cols + ")";
    Info() += sql + "\n";
    if (!local) {
        const int rc = ExecuteDirect(sql, Info());
        if (rc == 0)
            ConnMessage(mysqlRowsText(*this, 61601, static_cast<std::uint64_t>(std::max(0, GetRowsAffected())), file));
        return rc;
    }
    // The server may read this one client file during this one statement.
    TMySqlInfileGuard guard;
    guard.Allowed = file;
    TMySqlInfileGuard::Install(Api(), Session(), &guard);
    int rc = ExecuteDirect(sql, Info());
    TMySqlInfileGuard::Install(Api(), Session(), nullptr);
    if (rc != 0 && !guard.Message.empty())
        Info() += guard.Message + "\n";
    if (rc == 0)
        ConnMessage(mysqlRowsText(*this, 61601, static_cast<std::uint64_t>(std::max(0, GetRowsAffected())), file));
    return rc;
}

int TVNTMySql::InternalLoadTable(const std::string &table, const std::string &file, int duplicateAction,
                                 const std::string &columns, const std::string &separator, int skipLines,
                                 bool clearFirst, bool, TVNTProgressEvent, std::intptr_t)
{
    return LoadStatement(true, table, file, duplicateAction, columns, separator, skipLines, clearFirst);
}

int TVNTMySql::InternalLoadFromServer(const std::string &table, const std::string &serverFile,
                                      const std::string &columns, const std::string &separator, bool clearFirst)
{
    return LoadStatement(false, table, serverFile, 0, columns, separator, 0, clearFirst);
}

} // namespace vnt
