// Matcher of the server host's command lines: a pure function of the line
// and the host area, so that it can be fuzzed on its own.
#include "ifx_hostcmd.h"

#include <cctype>
#include <cstring>
#include <strings.h>
#include <vector>

namespace vntifx {

namespace {

// Turns one command line into a HostCommand, or into -668 with a reason. MatchHostCommand tries
// the quoted rm form first, hands other lines that hold a single quote to MatchDbaccess, and
// splits the rest into words to compare with onmode, onlog and rm. File names pass through
// AreaPath, which works on the text alone and never looks at the disk, so links and missing
// folders are left to the code that carries the command out. The result may be partly filled when
// a match fails, so the return code must be checked before its fields are read.
constexpr const char *kBinPrefix = "$INFORMIXDIR/bin/";

// Blank-separated words; false when the line holds anything but printable
// ASCII (a control character, a byte of another encoding).
bool Words(const std::string &line, std::vector<std::string> &out)
{
    std::string cur;
    for (char ch : line) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u >= 0x7f) return false;
        if (ch == ' ') {
            // Runs of blanks add no empty words, so callers can rely on the word count.
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return true;
}

// The program word without the fixed prefix.
std::string Program(const std::string &word)
{
    // The prefix is compared as literal text: "$INFORMIXDIR/bin/onmode" gives "onmode", while
    // "/opt/bin/onmode" stays whole and matches no program.
    return word.rfind(kBinPrefix, 0) == 0 ? word.substr(std::strlen(kBinPrefix)) : word;
}

// Digits only, so a sign is refused. Twelve digits keep the value below 10^12, which cannot
// overflow int64_t. `out` is written on success only.
bool Number(const std::string &w, int64_t &out)
{
    if (w.empty() || w.size() > 12) return false;
    int64_t v = 0;
    for (char ch : w) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    out = v;
    return true;
}

// A file inside the host area: plain characters only, no "..", an absolute
// path only when it lies in the area. The absolute path, or empty.
std::string AreaPath(const std::string &raw, const std::string &area)
{
    if (raw.empty() || raw.size() > 1024 || area.empty() || area[0] != '/') return {};
    // A blank, a quote, "$" or "*" ends the match here, even in a name that was quoted on the
    // command line.
    for (char ch : raw)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || std::strchr("._-/+,@=", ch))) return {};
    std::string rel = raw;
    if (raw[0] == '/') {
        // With the area "/s/host", "/s/hostile/x" passes the prefix comparison but has "i" where
        // the "/" must stand, so it is refused. The area itself is refused by its length.
        if (raw.compare(0, area.size(), area) != 0 || raw.size() <= area.size() || raw[area.size()] != '/') return {};
        rel = raw.substr(area.size() + 1);
    }
    std::string out = area;
    size_t start = 0;
    bool any = false;
    // The path is rebuilt part by part, so "a//./b" becomes area + "/a/b". The "<=" lets a
    // trailing "/" produce one last empty part, which is skipped.
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        std::string part = rel.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        // Refused even where it would stay inside the area, as in "a/../b".
        if (part == "..") return {};
        out += "/" + part;
        any = true;
    }
    // Without a part left the path names the area itself. That test must come first, because `rel`
    // is empty when the input is the area plus "/", and back() needs a character.
    if (!any || rel.back() == '/') return {};
    return out;
}

size_t SkipBlanks(const std::string &s, size_t i)
{
    while (i < s.size() && s[i] == ' ') ++i;
    return i;
}

// A keyword at i followed by a blank; advances past both.
bool Keyword(const std::string &s, size_t &i, const char *word)
{
    size_t n = std::strlen(word);
    // Case is ignored. On failure `i` is left alone, so a caller can try another keyword at the
    // same place.
    if (s.size() < i + n || strncasecmp(s.c_str() + i, word, n) != 0) return false;
    // A double quote or the end of the text also ends a keyword: to"f" matches "to", but "total"
    // does not.
    if (i + n < s.size() && s[i + n] != ' ' && s[i + n] != '"') return false;
    i = SkipBlanks(s, i + n);
    return true;
}

// A double-quoted text at i (no quotes inside); advances past it.
bool Quoted(const std::string &s, size_t &i, std::string &out)
{
    if (i >= s.size() || s[i] != '"') return false;
    size_t end = s.find('"', i + 1);
    if (end == std::string::npos) return false;
    // May be empty, for a pair of quotes with nothing between; the callers refuse that for both
    // the file and the delimiter.
    out = s.substr(i + 1, end - i - 1);
    i = SkipBlanks(s, end + 1);
    return true;
}

bool Identifier(const std::string &w)
{
    if (w.empty() || w.size() > 128 || !(std::isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_')) return false;
    for (char ch : w)
        if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_')) return false;
    return true;
}

// echo '<unload or load statement>;' | dbaccess <db>
int MatchDbaccess(const std::string &line, const std::string &area, HostCommand &out, std::string &why)
{
    size_t open = line.find('\'');
    // Exactly two single quotes are accepted: `open` and `close` then split the line into the
    // echo, the SQL text and the pipe.
    size_t close = open == std::string::npos ? open : line.find('\'', open + 1);
    if (close == std::string::npos) { why = "unbalanced quotes"; return kSystemFailed; }
    if (line.find('\'', close + 1) != std::string::npos) { why = "more than one quoted text"; return kSystemFailed; }
    std::vector<std::string> head, tail;
    if (!Words(line.substr(0, open), head) || !Words(line.substr(close + 1), tail)) {
        why = "control characters";
        return kSystemFailed;
    }
    if (head.size() != 1 || head[0] != "echo" || line.find_first_not_of(' ', 0) != line.find("echo") ||
        line.find_first_not_of(' ', line.find("echo") + 4) != open) {
        why = "not an echo of one text";
        return kSystemFailed;
    }
    // The pipe must be a word of its own, so "|dbaccess stores" is refused. A database written
    // with "@server" fails Identifier.
    if (tail.size() != 3 || tail[0] != "|" || Program(tail[1]) != "dbaccess" || !Identifier(tail[2])) {
        why = "not piped into dbaccess with a database name";
        return kSystemFailed;
    }
    out.database = tail[2];
    std::string sql = line.substr(open + 1, close - open - 1);
    // a tab is a delimiter as good as any other character
    for (char ch : sql)
        if ((static_cast<unsigned char>(ch) < 0x20 && ch != '\t') || static_cast<unsigned char>(ch) >= 0x7f) {
            why = "control characters";
            return kSystemFailed;
        }
    size_t i = SkipBlanks(sql, 0);
    bool unload = Keyword(sql, i, "unload");
    if (unload) {
        if (!Keyword(sql, i, "to")) { why = "unload without TO"; return kSystemFailed; }
    } else if (Keyword(sql, i, "load")) {
        if (!Keyword(sql, i, "from")) { why = "load without FROM"; return kSystemFailed; }
    } else {
        why = "neither unload nor load";
        return kSystemFailed;
    }
    std::string file;
    if (!Quoted(sql, i, file)) { why = "no quoted file name"; return kSystemFailed; }
    out.file = AreaPath(file, area);
    if (out.file.empty()) { why = "file outside the host area"; return kSystemFailed; }
    out.delimiter = '|';
    if (Keyword(sql, i, "delimiter")) {
        std::string d;
        if (!Quoted(sql, i, d) || d.size() != 1 || d[0] == '\\' || d[0] == ' ' ||
            std::isxdigit(static_cast<unsigned char>(d[0]))) {
            why = "delimiter is not one character that can separate values";
            return kSystemFailed;
        }
        out.delimiter = d[0];
    }
    // the statement runs to the one ";" that ends the text
    size_t semi = sql.find_last_not_of(' ');
    if (semi == std::string::npos || sql[semi] != ';') { why = "statement does not end with ;"; return kSystemFailed; }
    // The last thing consumed was a closing quote, never the ";", so `i` cannot lie beyond `semi`
    // and the length cannot wrap.
    std::string stmt = sql.substr(i, semi - i);
    while (!stmt.empty() && stmt.back() == ' ') stmt.pop_back();
    size_t k = 0;
    if (unload) {
        // `k` serves the check alone; `stmt` keeps its leading keywords and is stored whole.
        if (!Keyword(stmt, k, "select")) { why = "unload of something else than a SELECT"; return kSystemFailed; }
        out.kind = HostCommandKind::Unload;
    } else {
        if (!Keyword(stmt, k, "insert") || !Keyword(stmt, k, "into")) {
            why = "load into something else than INSERT INTO";
            return kSystemFailed;
        }
        // INSERT INTO table [(col, ...)] and nothing else
        size_t j = k;
        // Takes names such as db:owner.table. For "insert into stock (a, b)", `k` is 12, `j` stops
        // at 17 and the blank skip moves it to 18, the "(".
        while (j < stmt.size() && (std::isalnum(static_cast<unsigned char>(stmt[j])) || stmt[j] == '_' || stmt[j] == '.' ||
                                   stmt[j] == ':' || stmt[j] == '"'))
            ++j;
        if (j == k) { why = "load without a table"; return kSystemFailed; }
        j = SkipBlanks(stmt, j);
        if (j < stmt.size()) {
            if (stmt[j] != '(' || stmt.back() != ')') { why = "load with more than a column list"; return kSystemFailed; }
            // A ")" before the last character is refused, so "(a) values (1)" does not pass. Load
            // adds its own VALUES list for each record.
            for (size_t p = j + 1; p + 1 < stmt.size(); ++p)
                if (!(std::isalnum(static_cast<unsigned char>(stmt[p])) || stmt[p] == '_' || stmt[p] == ',' || stmt[p] == ' ')) {
                    why = "load with more than a column list";
                    return kSystemFailed;
                }
        }
        out.kind = HostCommandKind::Load;
    }
    out.statement = stmt;
    // Counts a ";" inside a quoted value as well, so a SELECT comparing with ";" is refused. The
    // load checks above already exclude it.
    if (stmt.find(';') != std::string::npos) { why = "more than one statement"; return kSystemFailed; }
    return 0;
}

} // namespace

int MatchHostCommand(const std::string &line, const std::string &area, HostCommand &out, std::string &why)
{
    // Clears what an earlier call left in `out`, and puts the delimiter back to "|".
    out = HostCommand();
    why.clear();
    std::vector<std::string> w;
    if (line.size() > 4096) { why = "line too long"; return kSystemFailed; }
    // rm '<file>': the file quoted for the shell, no quote inside
    if (line.rfind("rm '", 0) == 0 && line.size() > 5 && line.back() == '\'' && line.find('\'', 4) == line.size() - 1) {
        // Cuts the name from between the quotes: "rm 'a.txt'" has 10 characters, so 5 are taken
        // from position 4. This form must be tried before the next test, which sends lines with a
        // single quote to MatchDbaccess.
        out.file = AreaPath(line.substr(4, line.size() - 5), area);
        if (out.file.empty()) { why = "file outside the host area"; return kSystemFailed; }
        out.kind = HostCommandKind::Remove;
        return 0;
    }
    if (line.find('\'') != std::string::npos) return MatchDbaccess(line, area, out, why);
    if (!Words(line, w)) { why = "control characters"; return kSystemFailed; }
    if (w.empty()) { why = "empty command"; return kSystemFailed; }
    std::string prog = Program(w[0]);
    if (prog == "onmode") {
        // Number stores the session directly in `out`; whether such a session exists is not
        // checked here.
        if (w.size() == 3 && w[1] == "-z" && Number(w[2], out.number)) {
            out.kind = HostCommandKind::KillSession;
            return 0;
        }
        if (w.size() == 2 && (w[1] == "-jy" || w[1] == "-m")) {
            out.kind = w[1] == "-jy" ? HostCommandKind::SingleUser : HostCommandKind::MultiUser;
            return 0;
        }
        why = "onmode takes -z <session>, -jy or -m";
        return kSystemFailed;
    }
    if (prog == "onlog") {
        // The ">" must stand alone as a word. Nothing is redirected: the name after it becomes the
        // file that LogDump writes.
        if (w.size() == 5 && w[1] == "-n" && Number(w[2], out.number) && w[3] == ">") {
            out.file = AreaPath(w[4], area);
            if (out.file.empty()) { why = "file outside the host area"; return kSystemFailed; }
            out.kind = HostCommandKind::LogDump;
            return 0;
        }
        why = "onlog takes -n <log> > <file>";
        return kSystemFailed;
    }
    // The second test refuses "$INFORMIXDIR/bin/rm", which Program would have shortened to "rm".
    if (prog == "rm" && w[0] == "rm") {
        if (w.size() == 2) {
            out.file = AreaPath(w[1], area);
            if (out.file.empty()) { why = "file outside the host area"; return kSystemFailed; }
            out.kind = HostCommandKind::Remove;
            return 0;
        }
        why = "rm takes one file";
        return kSystemFailed;
    }
    why = "not a command of the server host";
    return kSystemFailed;
}

} // namespace vntifx
