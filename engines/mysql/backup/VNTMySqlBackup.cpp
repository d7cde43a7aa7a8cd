// Value rendering and the table block of a backup's data script.
#include "engines/mysql/backup/VNTMySqlBackup.h"
#include "engines/mysql/backup/VNTMySqlScriptSum.h"

#include "core/VNTBuiltinTexts.h"
#include "core/VNTCodePage.h"
#include "core/VNTSafeName.h"
#include "core/VNTWriteFailure.h"
#include "core/VNTStringList.h"
#include "core/VNTTools.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"
#include "engines/mysql/parser/VNTMySqlLexer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <random>
#include <sstream>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vnt::mybackup {

std::string SafeNamePart(const std::string &name)
{
    return SafeFileNamePart(name);
}

namespace {

bool isBinaryType(enum_field_types t)
{
    switch (t) {
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        return true;
    default:
        return false;
    }
}

bool isPlainNumber(enum_field_types t)
{
    switch (t) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
    case MYSQL_TYPE_NEWDECIMAL:
        return true;
    default:
        return false;
    }
}

// The letter behind the backslash for each byte the client library escapes, 0
// for the others.
struct TEscapes {
    char letter[256] = {};
    constexpr TEscapes()
    {
        letter[0] = '0';
        letter[static_cast<unsigned char>('\n')] = 'n';
        letter[static_cast<unsigned char>('\r')] = 'r';
        letter[static_cast<unsigned char>('\\')] = '\\';
        letter[static_cast<unsigned char>('\'')] = '\'';
        letter[static_cast<unsigned char>('"')] = '"';
        letter[0x1A] = 'Z';
    }
};
constexpr TEscapes kEscapes;

// Copies the bytes of `from` up to the first one the client library escapes to
// `to` (which has room for all `length` of them) and returns how many that were.
// Sixteen at a time where the machine compares them so; `to` may get bytes past
// the count, which the caller writes over.
unsigned long plainBytes(const char *from, unsigned long length, char *to)
{
    unsigned long i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'),
                  backslash = _mm_set1_epi8('\\'), quote = _mm_set1_epi8('\''), dquote = _mm_set1_epi8('"'),
                  eof = _mm_set1_epi8(0x1A);
    for (; i + 16 <= length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + i), v);
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, zero), _mm_cmpeq_epi8(v, lf)),
                                      _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, backslash))),
                         _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, dquote)),
                                      _mm_cmpeq_epi8(v, eof)));
        if (const int mask = _mm_movemask_epi8(hit))
            return i + static_cast<unsigned long>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < length && !kEscapes.letter[static_cast<unsigned char>(from[i])]; ++i)
        to[i] = from[i];
    return i;
}

} // namespace

bool EscapesByByte(const TMySqlEntries &api, MYSQL *session)
{
    if (!session || (session->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) || !api.mysql_character_set_name)
        return false;
    const std::string name = api.mysql_character_set_name(session);
    for (const char *same : {"utf8mb4", "utf8mb3", "utf8", "latin1", "ascii", "binary"})
        if (name == same)
            return true;
    return false;
}

char *AppendValue(const TMySqlEntries &api, MYSQL *session, const MYSQL_FIELD &field, const char *value,
                  unsigned long length, char *to, bool byteEscape)
{
    if (!value) {
        std::memcpy(to, "NULL", 4);
        return to + 4;
    }
    if (isPlainNumber(field.type)) {
        std::memcpy(to, value, length);
        return to + length;
    }
    if (field.type == MYSQL_TYPE_DECIMAL) {
        *to++ = '\'';
        std::memcpy(to, value, length);
        to += length;
        *to++ = '\'';
        return to;
    }
    if (field.charsetnr == 63 && isBinaryType(field.type)) {
        // "0x" alone is no value: an empty binary value is written as ''.
        *to++ = length ? '0' : '\'';
        *to++ = length ? 'x' : '\'';
        return length ? to + api.mysql_hex_string(to, value, length) : to;
    }
    *to++ = '\'';
    if (byteEscape) {
        for (unsigned long i = 0; i < length;) {
            // The bytes up to the next one to escape go as they are.
            const unsigned long plain = plainBytes(value + i, length - i, to);
            i += plain;
            to += plain;
            if (i == length)
                break;
            *to++ = '\\';
            *to++ = kEscapes.letter[static_cast<unsigned char>(value[i++])];
        }
    } else {
        to += api.mysql_real_escape_string(session, to, value, length);
    }
    *to++ = '\'';
    return to;
}

std::string WithoutTableOption(std::string_view text, std::string_view option)
{
    using namespace mysqlscan;
    int depth = 0;
    bool columnsDone = false;
    auto next = [&](size_t pos) {
        TToken t = NextToken(text, pos, ";");
        while (t.kind == TokenKind::Blank || t.kind == TokenKind::Comment)
            t = NextToken(text, t.end, ";");
        return t;
    };
    for (TToken t = next(0); t.kind != TokenKind::End && t.kind != TokenKind::Delimiter; t = next(t.end)) {
        if (t.kind == TokenKind::Punct && text[t.begin] == '(') {
            ++depth;
        } else if (t.kind == TokenKind::Punct && text[t.begin] == ')') {
            columnsDone = columnsDone || depth == 1;
            --depth;
        } else if (columnsDone && depth == 0 && t.kind == TokenKind::Word && IsWord(text, t, option)) {
            // OPTION [=] value
            TToken v = next(t.end);
            if (v.kind == TokenKind::Punct && text[v.begin] == '=')
                v = next(v.end);
            if (v.kind != TokenKind::Word)
                return std::string(text);
            size_t from = t.begin;
            while (from > 0 && IsBlankChar(text[from - 1]))
                --from;
            return std::string(text.substr(0, from)) + std::string(text.substr(v.end));
        }
    }
    return std::string(text);
}

int ImplicitPageChecksums(TVNTMySqlEngine &conn, const std::string &db, const std::string *table,
                          std::set<std::string> &tables)
{
    tables.clear();
    TData rows;
    std::string info;
    const int rc = conn.SendCmdResult(
        "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA=" + conn.QuoteLiteral(db) +
            (table ? " AND TABLE_NAME=" + conn.QuoteLiteral(*table) : std::string()) +
            " AND ENGINE='Aria' AND CREATE_OPTIONS NOT LIKE '%page\\_checksum=%'",
        rows, info, false);
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r)
        tables.insert(rows[r][0]);
    return rc;
}

namespace {
constexpr std::string_view kEndHead = "-- Vantrel backup end:";
} // namespace

std::string CommentName(const std::string &name)
{
    const std::string quoted = TVNTMySqlEngine::QuoteIdent(name);
    std::string r;
    for (size_t i = 0; i < quoted.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(quoted[i]);
        if (c < 0x20 || c == 0x7F) {
            static const char *const hex = "0123456789ABCDEF";
            r += "\\x";
            r += hex[c >> 4];
            r += hex[c & 0xF];
        } else if (c == '*' && i + 1 < quoted.size() && quoted[i + 1] == '/') {
            r += "*\\/";
            ++i;
        } else {
            r += static_cast<char>(c);
        }
    }
    return r;
}

std::string NewBackupRun()
{
    std::random_device rd;
    const uint64_t v = (uint64_t(rd()) << 32) ^ rd() ^
                       static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    static const char *const digits = "0123456789abcdef";
    std::string r(16, '0');
    for (int i = 0; i < 16; ++i)
        r[static_cast<size_t>(i)] = digits[(v >> (4 * i)) & 0xF];
    return r;
}

std::string ScriptSum(std::string_view bytes)
{
    TScriptSummer sum;
    sum.Add(bytes);
    return sum.Result();
}

std::string ScriptEndLine(const TScriptEnd &end)
{
    std::string line = std::string(kEndHead) + " run=" + end.run + (end.data ? " script=data" : " script=ddl");
    if (end.data)
        line += " blocks=" + std::to_string(end.blocks) + " ddl=" + end.otherRun;
    else
        line += " triggers=" + std::to_string(end.triggers) + " data=" + end.otherRun;
    if (!end.sum.empty())
        line += " sum=" + SealedSum(end.sum, line);
    return line + "\n";
}

std::string SealedSum(const std::string &bodySum, std::string_view fields)
{
    return ScriptSum(bodySum + "\n" + std::string(fields));
}

bool ScriptSumMatches(const TScriptEnd &end, const std::string &bodySum)
{
    // Older backups summed only the bytes before the end line.
    return end.sum == SealedSum(bodySum, end.fields) || end.sum == bodySum;
}

bool ReadScriptEnd(std::string_view text, TScriptEnd &end)
{
    end = {};
    end.at = 0;
    size_t e = text.find_last_not_of(" \t\r\n");
    if (e == std::string_view::npos)
        return false;
    const size_t b = text.rfind('\n', e);
    end.at = b == std::string_view::npos ? 0 : b + 1;
    const std::string_view line = text.substr(end.at, e + 1 - end.at);
    if (line.substr(0, kEndHead.size()) != kEndHead)
        return false;
    std::istringstream words{std::string(line.substr(kEndHead.size()))};
    std::string w, script;
    auto number = [](const std::string &v) {
        if (v.empty() || v.size() > 18 || v.find_first_not_of("0123456789") != std::string::npos)
            return -1LL;
        return std::atoll(v.c_str());
    };
    while (words >> w) {
        const size_t eq = w.find('=');
        if (eq == std::string::npos)
            return false;
        const std::string key = w.substr(0, eq), value = w.substr(eq + 1);
        if (key == "run")
            end.run = value;
        else if (key == "script")
            script = value;
        else if (key == "blocks")
            end.blocks = number(value);
        else if (key == "triggers")
            end.triggers = number(value);
        else if (key == "ddl" || key == "data")
            end.otherRun = value;
        else if (key == "sum")
            end.sum = value;
    }
    const size_t sumAt = line.find(" sum=");
    end.fields = std::string(line.substr(0, sumAt));
    end.data = script == "data";
    if (end.run.empty() || end.otherRun.empty() || (script != "data" && script != "ddl"))
        return false;
    return end.data ? end.blocks >= 0 : end.triggers >= 0;
}

size_t StatementLimit(TVNTMySqlEngine &conn, size_t cap)
{
    TData rows;
    std::string info;
    if (conn.SendCmdResult("SELECT @@max_allowed_packet", rows, info, false) == 0 && rows.size() > 1 &&
        !rows[1].empty()) {
        const long long packet = std::atoll(rows[1][0].c_str());
        // Room for the statement's own bytes around the rows.
        if (packet > 1024)
            return std::min(cap, static_cast<size_t>(packet - 1024));
    }
    return kMaxStatement;
}

namespace {

// [from, to) of the definition of column `column` in a CREATE TABLE text;
// false when the text has none.
bool columnDefinition(std::string_view text, const std::string &column, size_t &from, size_t &to)
{
    using namespace mysqlscan;
    const std::string name = TVNTMySqlEngine::QuoteIdent(column);
    int depth = 0;
    bool atItem = false;
    for (TToken t = NextToken(text, 0, ";"); t.kind != TokenKind::End; t = NextToken(text, t.end, ";")) {
        if (t.kind == TokenKind::Blank || t.kind == TokenKind::Comment)
            continue;
        if (atItem && depth == 1 && text.substr(t.begin, t.end - t.begin) == name) {
            // The definition goes on to the next comma or the list's end.
            from = t.begin;
            int inner = 0;
            for (TToken u = NextToken(text, t.end, ";"); u.kind != TokenKind::End; u = NextToken(text, u.end, ";")) {
                if (u.kind != TokenKind::Punct)
                    continue;
                const char c = text[u.begin];
                if (c == '(') {
                    ++inner;
                } else if ((c == ')' && inner-- == 0) || (c == ',' && inner == 0)) {
                    to = u.begin;
                    return true;
                }
            }
            return false;
        }
        atItem = false;
        if (t.kind == TokenKind::Punct && text[t.begin] == '(')
            atItem = ++depth == 1;
        else if (t.kind == TokenKind::Punct && text[t.begin] == ')')
            --depth;
        else if (t.kind == TokenKind::Punct && text[t.begin] == ',')
            atItem = depth == 1;
    }
    return false;
}

// A string literal of `text` for the scripts, which read backslash escapes.
std::string scriptLiteral(const std::string &text)
{
    std::string r = "'";
    for (char c : text) {
        switch (c) {
        case '\'':
            r += "''";
            break;
        case '\\':
            r += "\\\\";
            break;
        case '\0':
            r += "\\0";
            break;
        case '\n':
            r += "\\n";
            break;
        case '\r':
            r += "\\r";
            break;
        case '\x1a':
            r += "\\Z";
            break;
        default:
            r += c;
        }
    }
    return r + "'";
}

} // namespace

namespace {
// The columns whose members or default SHOW CREATE TABLE may have written inexactly.
constexpr std::string_view kInexactColumns =
    " AND ((DATA_TYPE IN ('enum','set') AND COLUMN_TYPE LIKE '%?%') OR COLUMN_DEFAULT LIKE '''%?%')";
} // namespace

int TablesWithInexactForms(TVNTMySqlEngine &conn, const std::string &db, std::set<std::string> &tables)
{
    tables.clear();
    TData rows;
    std::string info;
    const int rc = conn.SendCmdResult("SELECT DISTINCT TABLE_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA=" +
                                          conn.QuoteLiteral(db) + std::string(kInexactColumns),
                                      rows, info, false);
    for (size_t r = 1; rc == 0 && r < rows.size(); ++r)
        tables.insert(rows[r][0]);
    return rc;
}

int ExactMembersAndDefaults(TVNTMySqlEngine &conn, const std::string &db, const std::string &table,
                            std::string &createTable)
{
    using namespace mysqlscan;
    TData columns;
    std::string info;
    int rc = conn.SendCmdResult(
        "SELECT COLUMN_NAME, DATA_TYPE, COLUMN_TYPE, COLUMN_DEFAULT, CHARACTER_SET_NAME IS NULL FROM "
        "information_schema.COLUMNS WHERE TABLE_SCHEMA=" + conn.QuoteLiteral(db) + " AND TABLE_NAME=" +
            conn.QuoteLiteral(table) + std::string(kInexactColumns) + " ORDER BY ORDINAL_POSITION",
        columns, info, false);
    if (rc != 0 || columns.size() < 2)
        return rc;
    const std::string source = TMySqlDialect::QuoteQualified(db, table);
    // Never a backup with a changed value: one that cannot be read exactly is
    // not made, and the text names its column.
    auto failed = [&](const std::string &column, int code, const std::string &why = std::string()) {
        const std::string reason = !why.empty() ? why : code != 0 ? conn.LastErrorText() : std::string();
        const std::string text =
            FillTexts(conn.UserTextI(69319), {source + "." + TVNTMySqlEngine::QuoteIdent(column),
                                              reason.empty() ? std::string() : ": " + reason});
        return conn.CheckErrorText(code != 0 ? code : kNoColumns, &text);
    };
    for (size_t r = 1; r < columns.size(); ++r) {
        const std::string &column = columns[r][0], &type = columns[r][1], &columnType = columns[r][2];
        const std::string q = TVNTMySqlEngine::QuoteIdent(column);
        const bool binary = columns[r][4] == "1";
        size_t from = 0, to = 0;
        // The members: a column of their own type in a temporary table takes
        // each by its number and gives back its exact bytes.
        if ((type == "enum" || type == "set") && columnType.find('?') != std::string::npos) {
            int count = 0;
            const size_t open = columnType.find('(');
            for (TToken t = NextToken(columnType, open == std::string::npos ? columnType.size() : open + 1, ";");
                 t.kind != TokenKind::End; t = NextToken(columnType, t.end, ";"))
                count += t.kind == TokenKind::String;
            if (count == 0 || (type == "set" && count > 64))
                return failed(column, 0);
            const std::string probe = TVNTMySqlEngine::QuoteIdent("vnt_members_" + NewBackupRun());
            std::string values;
            for (int i = 0; i < count; ++i)
                values += std::string(i ? "," : "") + "(" +
                          (type == "enum" ? std::to_string(i + 1) : std::to_string(1ULL << i)) + ")";
            TData rows;
            // The probe, the column and the table quoted above, the values the members' numbers.
            rc = conn.SendCmdResult("CREATE TEMPORARY TABLE " + probe + " SELECT " + q + " FROM " + source + " LIMIT 0",
                                    rows, info, false);
            if (rc == 0)
                // The probe quoted above, the values the members' numbers.
                rc = conn.SendCmdResult("INSERT INTO " + probe + " VALUES " + values, rows, info, false);
            if (rc == 0)
                // The column and the probe quoted above.
                rc = conn.SendCmdResult("SELECT HEX(" + q + ") FROM " + probe + " ORDER BY " + q + "+0", rows, info,
                                        false);
            const std::string said = rc != 0 ? conn.LastErrorText() : std::string();
            TData none;
            std::string own;
            {
                TErrorsQuiet quiet(conn);
                conn.SendCmdResult("DROP TEMPORARY TABLE IF EXISTS " + probe, none, own, false);
            }
            if (rc != 0)
                return failed(column, rc, said);
            if (static_cast<int>(rows.size()) != count + 1)
                return failed(column, 0);
            std::string list;
            for (size_t m = 1; m < rows.size(); ++m) {
                const std::string member = HexToBinStr(rows[m][0]);
                // The script's SET NAMES reads its text as UTF-8.
                if (!IsValidUtf8(member)) {
                    if (!binary)
                        return failed(column, 0);
                    list += (list.empty() ? "" : ",") + std::string("0x") + rows[m][0];
                    continue;
                }
                list += (list.empty() ? "" : ",") + scriptLiteral(member);
            }
            if (!columnDefinition(createTable, column, from, to))
                return failed(column, 0);
            const std::string_view def(createTable.data() + from, to - from);
            const size_t listOpen = def.find('(');
            size_t listClose = std::string::npos;
            int depth = 0;
            for (TToken t = NextToken(def, listOpen == std::string_view::npos ? def.size() : listOpen, ";");
                 t.kind != TokenKind::End; t = NextToken(def, t.end, ";")) {
                if (t.kind == TokenKind::Punct && def[t.begin] == '(') {
                    ++depth;
                } else if (t.kind == TokenKind::Punct && def[t.begin] == ')' && --depth == 0) {
                    listClose = t.begin;
                    break;
                }
            }
            if (listClose == std::string::npos)
                return failed(column, 0);
            createTable.replace(from + listOpen + 1, listClose - listOpen - 1, list);
        }
        // A literal default: the server's own value of it.
        const std::string &shownDefault = columns[r][3];
        if (shownDefault.size() > 1 && shownDefault[0] == '\'' && shownDefault.find('?') != std::string::npos) {
            TData rows;
            const std::string of = "DEFAULT(" + TVNTMySqlEngine::QuoteIdent(table) + "." + q + ")";
            rc = conn.SendCmdResult("SELECT HEX(" + (binary ? of : "CONVERT(" + of + " USING utf8mb4)") +
                                        // The column and the table quoted above.
                                        ") FROM (SELECT 1) vnt_one LEFT JOIN " + source + " ON FALSE",
                                    rows, info, false);
            if (rc != 0)
                return failed(column, rc);
            if (rows.size() < 2 || rows[1].empty())
                return failed(column, 0);
            const std::string value = HexToBinStr(rows[1][0]);
            if (!binary && !IsValidUtf8(value))
                return failed(column, 0);
            if (!columnDefinition(createTable, column, from, to))
                return failed(column, 0);
            const std::string_view def(createTable.data() + from, to - from);
            bool replaced = false, afterDefault = false;
            for (TToken t = NextToken(def, 0, ";"); t.kind != TokenKind::End && !replaced;
                 t = NextToken(def, t.end, ";")) {
                if (t.kind == TokenKind::Blank || t.kind == TokenKind::Comment)
                    continue;
                if (afterDefault && t.kind == TokenKind::String) {
                    createTable.replace(from + t.begin, t.end - t.begin,
                                        binary && !value.empty() ? "0x" + rows[1][0] : scriptLiteral(value));
                    replaced = true;
                }
                afterDefault = t.kind == TokenKind::Word && IsWord(def, t, "DEFAULT");
            }
            if (!replaced)
                return failed(column, 0);
        }
    }
    return kMyOk;
}

std::string WithoutOwnDatabase(std::string_view createTable, const std::string &db)
{
    const std::string qualifier = TVNTMySqlEngine::QuoteIdent(db) + ".";
    std::string r;
    r.reserve(createTable.size());
    char quote = 0;
    for (size_t i = 0; i < createTable.size(); ++i) {
        const char c = createTable[i];
        if (quote) {
            r += c;
            if (c == '\\' && quote == '\'' && i + 1 < createTable.size())
                r += createTable[++i];
            else if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"' || c == '`') {
            quote = c;
        } else if ((c == 'n' || c == 'N') && i + 8 <= createTable.size() &&
                   SameTextAscii(createTable.substr(i, 8), "nextval(") &&
                   createTable.compare(i + 8, qualifier.size(), qualifier) == 0) {
            r.append(createTable.substr(i, 8));
            i += 8 + qualifier.size() - 1;
            continue;
        }
        r += c;
    }
    return r;
}

std::vector<std::pair<std::string, std::string>> DefaultSequences(std::string_view expression)
{
    std::vector<std::pair<std::string, std::string>> found;
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    // One name at `at`: back-quoted (doubled quotes inside) or plain.
    auto readName = [&](size_t &at, std::string &name) {
        name.clear();
        if (at < expression.size() && expression[at] == '`') {
            for (++at; at < expression.size(); ++at) {
                if (expression[at] == '`') {
                    if (at + 1 < expression.size() && expression[at + 1] == '`') {
                        name += '`';
                        ++at;
                        continue;
                    }
                    ++at;
                    return true;
                }
                name += expression[at];
            }
            return false;
        }
        while (at < expression.size() && (std::isalnum(static_cast<unsigned char>(expression[at])) ||
                                          expression[at] == '_' || expression[at] == '$'))
            name += expression[at++];
        return !name.empty();
    };
    for (size_t i = 0; i + 8 <= expression.size(); ++i) {
        std::string word;
        for (size_t k = 0; k < 8; ++k)
            word += lower(expression[i + k]);
        if (word != "nextval(" || (i > 0 && (std::isalnum(static_cast<unsigned char>(expression[i - 1])) ||
                                            expression[i - 1] == '_')))
            continue;
        size_t at = i + 8;
        std::string first, second;
        if (!readName(at, first))
            continue;
        if (at < expression.size() && expression[at] == '.') {
            ++at;
            if (!readName(at, second))
                continue;
            found.push_back({first, second});
        } else {
            found.push_back({std::string(), first});
        }
        i = at;
    }
    return found;
}

int TableColumns(TVNTMySqlEngine &conn, const std::string &db, const std::string &table, TTableColumns &columns)
{
    columns = {};
    TData rows;
    std::string info;
    // A server without generated columns has no GENERATION_EXPRESSION: then every
    // column is read and written, unnamed.
    const int listed = Quietly(conn, [&] {
        return conn.SendCmdResult("SELECT COLUMN_NAME,EXTRA,GENERATION_EXPRESSION,DATA_TYPE,COLUMN_DEFAULT FROM "
                                  "information_schema.COLUMNS WHERE TABLE_SCHEMA=" +
                                      conn.QuoteLiteral(db) + " AND TABLE_NAME=" + conn.QuoteLiteral(table) +
                                      " ORDER BY ORDINAL_POSITION",
                                  rows, info, false);
    });
    if (listed != 0) {
        if (!conn.Session() || conn.Api().mysql_errno(conn.Session()) != 1054)
            return conn.CheckError(listed);
        // Such a server computes no column: every one is named.
        const int rc = conn.SendCmdResult("SELECT COLUMN_NAME,'','',DATA_TYPE,COLUMN_DEFAULT FROM "
                                          "information_schema.COLUMNS WHERE "
                                          "TABLE_SCHEMA=" +
                                              conn.QuoteLiteral(db) + " AND TABLE_NAME=" + conn.QuoteLiteral(table) +
                                              " ORDER BY ORDINAL_POSITION",
                                          rows, info, false);
        if (rc != 0)
            return rc;
    }
    std::vector<std::string> period;
    // Period columns of BIGINT UNSIGNED: versioned by transaction id.
    bool byTransaction = false;
    for (size_t r = 1; r < rows.size(); ++r) {
        if (rows[r].size() > 4)
            for (auto &seq : DefaultSequences(rows[r][4]))
                if (std::find(columns.sequences.begin(), columns.sequences.end(), seq) == columns.sequences.end())
                    columns.sequences.push_back(std::move(seq));
        const std::string &extra = rows[r][1];
        const std::string &expression = rows[r][2];
        const bool generated = extra.find("VIRTUAL GENERATED") != std::string::npos ||
                               extra.find("STORED GENERATED") != std::string::npos ||
                               extra.find("PERSISTENT") != std::string::npos || extra == "VIRTUAL";
        if (expression == "ROW START" || expression == "ROW END") {
            period.push_back(rows[r][0]);
            byTransaction = byTransaction || SameTextAscii(rows[r][3], "bigint");
        }
        // Generated columns are computed again by the server; INVISIBLE ones are
        // named like every other so that their values come back.
        else if (!generated) {
            columns.names.push_back(rows[r][0]);
            columns.floating.push_back(SameTextAscii(rows[r][3], "float"));
            columns.enumerated.push_back(SameTextAscii(rows[r][3], "enum"));
        }
    }
    // Rows written without their columns would be read against whatever the
    // CREATE TABLE beside them says.
    if (columns.names.empty()) {
        const std::string text =
            FillText(ProgramText(64149), TVNTMySqlEngine::QuoteIdent(db) + "." + TVNTMySqlEngine::QuoteIdent(table));
        return conn.CheckErrorText(kNoColumns, &text);
    }
    const int rc = conn.SendCmdResult("SELECT TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA=" +
                                          conn.QuoteLiteral(db) + " AND TABLE_NAME=" + conn.QuoteLiteral(table),
                                      rows, info, false);
    if (rc != 0)
        return rc;
    columns.versioned = rows.size() > 1 && rows[1][0] == "SYSTEM VERSIONED";
    // The server takes no history back for a table versioned by transaction id
    // (it refuses the period values): its current rows are written alone, and
    // the server stamps them anew as they are restored.
    columns.history = columns.versioned && !byTransaction && conn.ServerVersion() >= kVersionInsertHistory;
    if (columns.history) {
        // Implicit period columns are not listed but answer to these names.
        if (period.empty())
            period = {"row_start", "row_end"};
        columns.names.insert(columns.names.end(), period.begin(), period.end());
        columns.floating.resize(columns.names.size(), false);
        columns.enumerated.resize(columns.names.size(), false);
    }
    return kMyOk;
}

int TableRanges(TVNTMySqlEngine &conn, const std::string &db, const std::string &table, long long chunkRows,
                int maxChunks, std::vector<std::string> &ranges)
{
    ranges.clear();
    if (chunkRows <= 0 || maxChunks < 2)
        return kMyOk;
    TData rows;
    std::string info;
    const std::string where =
        " WHERE TABLE_SCHEMA=" + conn.QuoteLiteral(db) + " AND TABLE_NAME=" + conn.QuoteLiteral(table);
    int rc = conn.SendCmdResult("SELECT TABLE_ROWS FROM information_schema.TABLES" + where, rows, info, false);
    if (rc != 0 || rows.size() < 2)
        return rc;
    const long long estimate = std::atoll(rows[1][0].c_str());
    if (estimate < 2 * chunkRows)
        return kMyOk;
    // The primary key first, then the unique keys by name; a key with a column
    // that may be NULL does not cover every row. The keys and the columns are
    // read apart: the server joins the two views slowly (tens of milliseconds).
    TData columns;
    rc = conn.SendCmdResult("SELECT COLUMN_NAME, DATA_TYPE, IS_NULLABLE FROM information_schema.COLUMNS" + where,
                            columns, info, false);
    if (rc == 0)
        rc = conn.SendCmdResult("SELECT INDEX_NAME, COLUMN_NAME FROM information_schema.STATISTICS" + where +
                                    " AND NON_UNIQUE=0 ORDER BY INDEX_NAME<>'PRIMARY', INDEX_NAME, SEQ_IN_INDEX",
                                rows, info, false);
    if (rc != 0)
        return rc;
    auto columnRow = [&columns](const std::string &name) -> const TDataRow * {
        for (size_t c = 1; c < columns.size(); ++c)
            if (columns[c].size() > 2 && columns[c][0] == name)
                return &columns[c];
        return nullptr;
    };
    std::string column;
    for (size_t r = 1; r < rows.size() && column.empty();) {
        const std::string &index = rows[r][0];
        bool notNull = true;
        size_t e = r;
        for (; e < rows.size() && rows[e][0] == index; ++e) {
            const TDataRow *c = columnRow(rows[e][1]);
            notNull = notNull && c && (*c)[2] == "NO";
        }
        const TDataRow *first = columnRow(rows[r][1]);
        const std::string type = first ? (*first)[1] : std::string();
        const bool integer = type == "tinyint" || type == "smallint" || type == "mediumint" || type == "int" ||
                             type == "bigint";
        if (notNull && integer)
            column = rows[r][1];
        r = e;
    }
    if (column.empty())
        return kMyOk;
    const std::string q = TVNTMySqlEngine::QuoteIdent(column);
    rc = conn.SendCmdResult("SELECT MIN(" + q + "), MAX(" + q + ") FROM " + TVNTMySqlEngine::QuoteIdent(db) + "." +
                                TVNTMySqlEngine::QuoteIdent(table),
                            rows, info, false);
    if (rc != 0 || rows.size() < 2 || rows[1][0].empty() || rows[1][1].empty())
        return rc;
    auto number = [](const std::string &text) {
        __int128 v = 0;
        const bool negative = !text.empty() && text[0] == '-';
        for (size_t i = negative ? 1 : 0; i < text.size(); ++i)
            v = v * 10 + (text[i] - '0');
        return negative ? -v : v;
    };
    auto decimal = [](__int128 v) {
        if (v == 0)
            return std::string("0");
        const bool negative = v < 0;
        std::string t;
        for (; v != 0; v /= 10)
            t += static_cast<char>('0' + static_cast<int>(negative ? -(v % 10) : v % 10));
        if (negative)
            t += '-';
        return std::string(t.rbegin(), t.rend());
    };
    const __int128 low = number(rows[1][0]), high = number(rows[1][1]);
    const long long count = std::min<long long>(maxChunks, (estimate + chunkRows - 1) / chunkRows);
    std::vector<std::string> bounds;
    for (long long i = 1; i < count; ++i) {
        const std::string b = decimal(low + (high - low + 1) * i / count);
        if (b != (bounds.empty() ? decimal(low) : bounds.back()))
            bounds.push_back(b);
    }
    if (bounds.empty())
        return kMyOk;
    ranges.push_back(q + "<" + bounds.front());
    for (size_t i = 1; i < bounds.size(); ++i)
        // The column quoted above, the bounds numbers the server gave.
        ranges.push_back(q + ">=" + bounds[i - 1] + " AND " + q + "<" + bounds[i]);
    ranges.push_back(q + ">=" + bounds.back());
    return kMyOk;
}

namespace {

// The statements' buffer. Its whole capacity is in its size, zeroed once when the
// buffer comes, and `m_end` marks what is written: a value is written in place
// without its room being filled first. A buffer that runs out of room is
// followed by one of the sink's, of `full` bytes at least: one given back
// before when there is one, whose pages are there already.
class TStatementText {
public:
    TStatementText(TBlockSink &sink, size_t full) : m_sink(sink), m_full(full) {}
    // The buffer's old bytes are written over: only what lies beyond its size
    // is zeroed, so a buffer given back whole costs no pass over its memory.
    void Open(std::string &&buffer)
    {
        m_buf = std::move(buffer);
        m_end = 0;
        m_buf.resize(m_buf.capacity());
    }
    // The written bytes, the buffer left empty.
    std::string Close()
    {
        m_buf.resize(m_end);
        m_end = 0;
        return std::move(m_buf);
    }
    size_t Size() const { return m_end; }
    const char *Data() const { return m_buf.data(); }
    // Where `bytes` more can be written.
    char *Room(size_t bytes)
    {
        if (m_buf.size() - m_end < bytes) {
            std::string next = m_sink.Buffer(std::max(m_end + bytes, m_full));
            next.resize(next.capacity());
            std::memcpy(next.data(), m_buf.data(), m_end);
            m_buf.swap(next);
        }
        return m_buf.data() + m_end;
    }
    void SetEnd(const char *end) { m_end = static_cast<size_t>(end - m_buf.data()); }
    void Cut(size_t size) { m_end = size; }
    void Put(const std::string &t)
    {
        std::memcpy(Room(t.size()), t.data(), t.size());
        m_end += t.size();
    }

private:
    TBlockSink &m_sink;
    const size_t m_full;
    std::string m_buf;
    size_t m_end = 0;
};

} // namespace

int WriteTableBlock(TVNTMySqlEngine &conn, const std::string &db, const std::string &table, TBlockSink &out,
                    size_t maxStatement, const std::atomic<bool> *stop, long long &rows, int flags,
                    const TBlockRange *range, const std::function<int()> &defined)
{
    rows = 0;
    MYSQL *s = conn.Session();
    if (!s)
        return conn.CheckError(kMyNotConnected);
    const auto &api = conn.Api();
    const std::string source = TMySqlDialect::QuoteQualified(db, table);
    const std::string name = (flags & kBlockQualified) ? source : TVNTMySqlEngine::QuoteIdent(table);
    auto run = [&](const std::string &sql) {
        conn.DoLog("EXEC_DIRECT: " + sql);
        return api.mysql_real_query(s, sql.data(), sql.size()) ? conn.CheckError(static_cast<int>(api.mysql_errno(s)))
                                                               : 0;
    };
    const bool locked = (flags & kBlockLock) != 0;
    int rc = 0;
    if (locked) {
        rc = run("SET SQL_QUOTE_SHOW_CREATE=1");
        if (rc == 0)
            rc = run("LOCK TABLES " + source + " READ /*!32311 LOCAL */");
        if (rc != 0)
            return rc;
    } else {
        // The caller's transaction holds the table's definition from here to its
        // end: no ALTER TABLE comes between the columns read below, the rows and
        // whatever `defined` reads.
        rc = run("SELECT 1 FROM " + source + " LIMIT 0");
        if (rc == 0) {
            if (MYSQL_RES *none = api.mysql_store_result(s))
                api.mysql_free_result(none);
            if (api.mysql_errno(s))
                rc = conn.CheckError(static_cast<int>(api.mysql_errno(s)));
        }
        if (rc != 0)
            return rc;
    }
    auto unlockOn = [&](int result) {
        if (locked)
            run("UNLOCK TABLES");
        return result;
    };
    if (defined && (rc = defined()) != 0)
        return unlockOn(rc);
    // Reading the columns takes the server a few milliseconds: a large table's
    // parts read them once.
    TTableColumns columns;
    if (range && range->shared) {
        std::lock_guard g(range->shared->mutex);
        if (!range->shared->read) {
            rc = TableColumns(conn, db, table, range->shared->columns);
            range->shared->read = rc == 0;
        }
        if (rc == 0)
            columns = range->shared->columns;
    } else {
        rc = TableColumns(conn, db, table, columns);
    }
    if (rc != 0)
        return unlockOn(rc);
    std::string list, select;
    for (size_t i = 0; i < columns.names.size(); ++i) {
        const std::string q = TVNTMySqlEngine::QuoteIdent(columns.names[i]);
        list += (list.empty() ? "" : ",") + q;
        // The server writes a FLOAT with six digits, which reads back as another
        // value; the DOUBLE of the stored value, in as many digits as it needs,
        // reads back as the same FLOAT. An ENUM goes by its index: the error value
        // (index 0) and a member '' read the same as text.
        select += (select.empty() ? "" : ",") +
                  (columns.floating[i] ? q + "+0e0" : columns.enumerated[i] ? q + "+0" : q);
    }
    // History rows of a system-versioned table come along with their period.
    rc = run("SELECT /*!40001 SQL_NO_CACHE */ " + select + " FROM " + source +
             (columns.history ? " FOR SYSTEM_TIME ALL" : "") +
             // A range's condition is made by TableRanges, of the column quoted there.
             (range && !range->where.empty() ? " WHERE " + range->where : std::string()));
    MYSQL_RES *res = rc == 0 ? api.mysql_use_result(s) : nullptr;
    if (rc == 0 && !res)
        rc = conn.CheckError(api.mysql_errno(s) ? static_cast<int>(api.mysql_errno(s)) : kMyNoResult);
    if (rc != 0) {
        if (locked)
            run("UNLOCK TABLES");
        return rc;
    }
    const unsigned n = api.mysql_num_fields(res);
    const bool byteEscape = EscapesByByte(api, s);
    const MYSQL_FIELD *fields = api.mysql_fetch_fields(res);
    // The table and the columns quoted above.
    const std::string insert = "INSERT INTO " + name + " (" + list + ") VALUES ";
    // The statements are made in a buffer that goes to `out` whole once it holds
    // about kHandOver bytes; the rows' values are written into it directly. The
    // first buffer starts small, so that a small table holds little memory.
    constexpr size_t kHandOver = size_t(1) << 20;
    const size_t full = kHandOver + maxStatement + 4096;
    TStatementText text(out, full);
    {
        std::string first;
        first.reserve(std::min(kHandOver, maxStatement) + 4096);
        text.Open(std::move(first));
    }
    if (!range || range->head) {
        // The sequences its defaults read are locked with it: the server opens
        // them for every INSERT into the table.
        std::string locks = name + " WRITE";
        for (const auto &[seqDb, seq] : columns.sequences)
            locks += ", " +
                     ((flags & kBlockQualified) || (!seqDb.empty() && seqDb != db)
                          ? TVNTMySqlEngine::QuoteIdent(seqDb.empty() ? db : seqDb) + "."
                          : std::string()) +
                     TVNTMySqlEngine::QuoteIdent(seq) + " WRITE";
        // The tables quoted above.
        text.Put("/*!40000 ALTER TABLE " + name + " DISABLE KEYS */;\r\nLOCK TABLES " + locks +
                 ";\r\nset autocommit=1;\r\n");
        if (columns.history)
            text.Put("/*!101100 SET @@session.system_versioning_insert_history=1 */;\r\n");
    }
    auto handOver = [&] {
        const bool ok = out.Take(text.Close());
        text.Open(out.Buffer(full));
        return ok;
    };
    std::string row;
    size_t statement = 0; // where the open statement starts in `text`
    bool open = false;
    while (MYSQL_ROW r = api.mysql_fetch_row(res)) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            rc = kMyUserBreak;
            break;
        }
        const unsigned long *lengths = api.mysql_fetch_lengths(res);
        if (!open) {
            statement = text.Size();
            text.Put(insert);
        }
        const size_t at = text.Size();
        // Room for the whole row first; the values are then written without a look
        // at the buffer's end.
        size_t room = n + 2;
        for (unsigned c = 0; c < n; ++c)
            room += ValueRoom(lengths[c]);
        char *to = text.Room(room);
        if (open)
            *to++ = ',';
        *to++ = '(';
        for (unsigned c = 0; c < n; ++c) {
            if (c)
                *to++ = ',';
            to = AppendValue(api, s, fields[c], r[c], lengths[c], to, byteEscape);
        }
        *to++ = ')';
        text.SetEnd(to);
        ++rows;
        // A row that takes the statement past the limit starts a new one.
        if (open && text.Size() - statement + 3 > maxStatement) {
            row.assign(text.Data() + at + 1, text.Size() - at - 1);
            text.Cut(at);
            text.Put(";\r\n");
            if (text.Size() >= kHandOver && !handOver()) {
                rc = kMyWriteFailed;
                break;
            }
            statement = text.Size();
            text.Put(insert);
            text.Put(row);
        }
        open = true;
    }
    // The end of the rows is only an end when the session reports no error.
    if (rc == 0 && api.mysql_errno(s))
        rc = conn.CheckError(static_cast<int>(api.mysql_errno(s)));
    api.mysql_free_result(res);
    if (rc == 0) {
        if (open)
            text.Put(";\r\n");
        if (!range || range->foot) {
            if (columns.history)
                text.Put("/*!101100 SET @@session.system_versioning_insert_history=0 */;\r\n");
            // The table quoted above.
            text.Put("UNLOCK TABLES;\r\n/*!40000 ALTER TABLE " + name + " ENABLE KEYS */;\r\nCOMMIT;\r\n");
        }
        std::string last = text.Close();
        // A short last buffer is not kept at the size it was made for.
        if (last.capacity() > 2 * last.size() + 65536)
            last.shrink_to_fit();
        if (!out.Take(std::move(last)))
            rc = kMyWriteFailed;
    }
    if (!locked)
        return rc;
    const int unlock = run("UNLOCK TABLES");
    return rc != 0 ? rc : unlock;
}

} // namespace vnt::mybackup
