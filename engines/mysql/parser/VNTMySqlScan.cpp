/*
 * Finds out what kind of statement a text holds and which objects it names. ParseKind scans
 * outside quotes and comments, fixing the verb first and the object type after it; RunKind falls
 * back on the lexer for a statement of a single word. Analyse expects such a kind and walks the
 * text from its start with one cursor: it passes over the keywords that may precede a name, then
 * reads the names into the result. alterTableRename serves both sides, so an ALTER TABLE classed
 * as a rename is also read as one.
 */
#include "engines/mysql/parser/VNTMySqlScan.h"
#include "engines/mysql/parser/VNTMySqlLexer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vnt::mysqlscan {

namespace {

// Characters after which a keyword may start. An underscore, a letter or a digit is not among
// them, so the CREATE in RECREATE is not taken for a keyword.
bool isWordStartPrev(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ')' || c == ',' || c == ';' ||
           c == '}';
}

// Includes the characters that can open a comment, so a keyword directly followed by one still
// counts. An underscore is no word end: TABLE_X does not match TABLE.
bool isWordEnd(char c)
{
    return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == '(' || c == '*' ||
           c == '+' || c == '-' || c == '/' || c == ';' || c == '{';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool scanStartsWithNoCase(std::string_view text, size_t pos, std::string_view word)
{
    // Callers may pass a position at the end of the text; the length check makes that a mismatch
    // before a character is read.
    if (pos + word.size() > text.size())
        return false;
    for (size_t k = 0; k < word.size(); ++k)
        if (AsciiUpper(text[pos + k]) != AsciiUpper(word[k]))
            return false;
    return true;
}

// The keyword at pos followed by a word end (the end of the text is none).
bool keywordAt(std::string_view text, size_t pos, std::string_view word)
{
    return scanStartsWithNoCase(text, pos, word) && pos + word.size() < text.size() &&
           isWordEnd(text[pos + word.size()]);
}

std::string trim(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return std::string(s.substr(b, e - b));
}

// The position after "RENAME [TO | AS]" of an ALTER TABLE that gives the table a
// new name, searched from `from` outside quotes, comments and parentheses; npos
// when the statement renames no table (RENAME COLUMN, INDEX, KEY ... do not).
size_t alterTableRename(std::string_view t, size_t from)
{
    // Only depth 0 is searched, so a RENAME inside a parenthesised list is passed over.
    int depth = 0;
    for (size_t i = from; i < t.size(); ++i) {
        const char c = t[i];
        const char n = i + 1 < t.size() ? t[i + 1] : '\0';
        if (c == '\'' || c == '"' || c == '`') {
            // Stops on the closing quote, which the outer loop then steps over. A backslash hides
            // the next character except in backquotes. A doubled quote needs no case of its own:
            // 'a''b' reads as two literals side by side.
            for (++i; i < t.size() && t[i] != c; ++i)
                if (t[i] == '\\' && c != '`')
                    ++i;
            continue;
        }
        if (c == '/' && n == '*' && !(i + 2 < t.size() && t[i + 2] == '!')) {
            const size_t e = t.find("*/", i + 2);
            // Lands on the closing slash, as the loop's own increment moves past it. An open
            // comment ends the search.
            i = e == std::string_view::npos ? t.size() : e + 1;
            continue;
        }
        if (c == '#' || (c == '-' && n == '-' && i + 2 < t.size() && isBlank(t[i + 2]))) {
            const size_t e = t.find('\n', i);
            // Stays on the line break, so that a RENAME starting the next line has a valid
            // character before it.
            i = e == std::string_view::npos ? t.size() : e;
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        if (depth != 0 || !(i == 0 || isWordStartPrev(t[i - 1])) || !keywordAt(t, i, "RENAME"))
            continue;
        size_t p = i + 6;
        while (p < t.size() && isBlank(t[p]))
            ++p;
        // These words mean that a part of the table gets the new name. The search goes on, since a
        // later clause can still rename the table: in "RENAME COLUMN a TO b, RENAME TO c" the
        // second RENAME is the one found.
        bool other = false;
        for (std::string_view w : {"COLUMN", "INDEX", "KEY", "CONSTRAINT", "PARTITION"})
            other = other || keywordAt(t, p, w);
        if (other)
            continue;
        // TO and AS are optional; without them p already stands at the new name. In "ALTER TABLE a
        // RENAME TO b" RENAME is at 14, TO at 21, and the result is 23, the blank before b.
        for (std::string_view w : {"TO", "AS"})
            if (keywordAt(t, p, w)) {
                p += w.size();
                break;
            }
        return p;
    }
    return std::string_view::npos;
}

} // namespace

// ---------------------------------------------------------------------------
// Statement kind

int ParseKind(std::string_view text)
{
    // The first verb found, which decides what later words can mean. Once it is set no other verb
    // is looked for, so the SELECT in "CREATE VIEW v AS SELECT ..." has no say. Analyze and
    // Truncate only block later matches and leave the kind at 0.
    enum Mark { None, Create, Alter, Drop, Rename, Analyze, Set, Select, Update, Delete, Truncate };
    Mark mark = None;
    int kind = 0;
    bool block = false, versioned = false, sq = false, dq = false, bq = false, line = false;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    // The first word has no character before it to test, so its position is remembered as a valid
    // word start. Leading line breaks need no skipping, because they are valid characters before a
    // word.
    const size_t first = i;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        const char n = i + 1 < text.size() ? text[i + 1] : '\0';
        if (line) {
            if (c == '\n')
                line = false;
            continue;
        }
        if (block) {
            if (c == '*' && n == '/') {
                block = false;
                ++i;
            }
            continue;
        }
        if (sq) {
            if (c == '\'')
                sq = false;
            continue;
        }
        if (dq) {
            if (c == '"')
                dq = false;
            continue;
        }
        if (bq) {
            if (c == '`')
                bq = false;
            continue;
        }
        if (c == '`') {
            bq = true;
            continue;
        }
        if (c == '/' && n == '*') {
            if (i + 2 < text.size() && text[i + 2] == '!') {
                versioned = true;
                i += 2;
            } else {
                block = true;
                ++i;
            }
            continue;
        }
        if (c == '*' && n == '/' && versioned) {
            versioned = false;
            ++i;
            continue;
        }
        if (c == '\'') {
            sq = true;
            continue;
        }
        if (c == '"') {
            dq = true;
            continue;
        }
        // Two minus signs open a comment only with a blank after them; otherwise, as in 5--3, they
        // are operators.
        if (c == '-' && n == '-' && i + 2 < text.size() && isBlank(text[i + 2])) {
            line = true;
            continue;
        }
        if (c == '#') {
            line = true;
            continue;
        }
        // Keywords are tried only where a word can start, which also spares the comparisons below
        // for the other characters.
        if (!(i == first || isWordStartPrev(text[i - 1])))
            continue;

        auto kw = [&](std::string_view w) { return keywordAt(text, i, w); };
        // Picks the kind for the object word just found, in the order create, drop, rename, alter.
        // A 0 marks a pair without a kind of its own and lets the scan go on to later words.
        auto verbKind = [&](int c_, int d_, int r_, int a_) {
            switch (mark) {
            case Create: return c_;
            case Drop: return d_;
            case Rename: return r_;
            case Alter: return a_;
            default: return 0;
            }
        };
        const bool verb = mark == Create || mark == Alter || mark == Drop || mark == Rename;
        int done = 0;
        // Three outcomes: `done` ends the scan at once, `mark` alone waits for an object word, and
        // `kind` with `mark` is an answer that stands unless a later word refines it. "DROP
        // TEMPORARY TABLE t" sets Drop, passes TEMPORARY and is settled at TABLE.
        if (mark == None) {
            // The words exclude each other: INSERT, a long script's commonest, is asked first.
            if (kw("INSERT")) done = kInsert;
            else if (kw("ANALYZE")) mark = Analyze;
            else if (kw("CREATE")) mark = Create;
            else if (kw("ALTER")) mark = Alter;
            else if (kw("DROP")) mark = Drop;
            else if (kw("RENAME")) mark = Rename;
            else if (kw("SET")) { kind = kSet; mark = Set; }
            else if (kw("SELECT")) { kind = kSelect; mark = Select; }
            else if (kw("DELETE")) { kind = kDelete; mark = Delete; }
            else if (kw("UPDATE")) { kind = kUpdate; mark = Update; }
            else if (kw("CALL")) done = kCall;
            else if (kw("USE")) done = kUse;
            else if (kw("TRUNCATE")) mark = Truncate;
            else if (kw("BEGIN")) done = kBegin;
            else if (kw("LOCK")) done = kLock;
            else if (kw("UNLOCK")) done = kUnlock;
            else if (kw("START")) done = kBegin;
            else if (kw("COMMIT")) done = kCommit;
            else if (kw("ROLLBACK")) done = kRollback;
        } else if (verb) {
            if (kw("DATABASE") || kw("SCHEMA"))
                done = verbKind(kCreateDatabase, kDropDatabase, kRenameDatabase, kAlterDatabase);
            else if (kw("EVENT"))
                done = verbKind(kCreateEvent, kDropEvent, 0, kAlterEvent);
            else if (kw("FUNCTION"))
                done = verbKind(kCreateFunction, kDropFunction, 0, kAlterFunction);
            else if (kw("INDEX"))
                done = verbKind(kCreateIndex, kDropIndex, 0, 0);
            else if (kw("PROCEDURE"))
                done = verbKind(kCreateProcedure, kDropProcedure, 0, kAlterProcedure);
            else if (kw("TABLE")) {
                // The search for a rename starts behind the five letters of TABLE.
                done = verbKind(kCreateTable, kDropTable, kRenameTable, kAlterTable);
                // ALTER TABLE ... RENAME TO gives the table a new name as RENAME TABLE does.
                if (done == kAlterTable && alterTableRename(text, i + 5) != std::string_view::npos)
                    done = kRenameTable;
            } else if (kw("SEQUENCE"))
                done = verbKind(kCreateSequence, kDropSequence, 0, 0);
            else if (kw("TRIGGER"))
                done = verbKind(kCreateTrigger, kDropTrigger, 0, 0);
            else if (kw("USER"))
                done = verbKind(kCreateUser, kDropUser, kRenameUser, 0);
            else if (kw("VIEW"))
                done = verbKind(kCreateView, kDropView, 0, kAlterView);
        } else if (mark == Set) {
            // Refines the kSet already noted: "SET SESSION TRANSACTION ISOLATION LEVEL ..." is
            // kSet until the scan reaches TRANSACTION.
            if (kw("TRANSACTION ISOLATION LEVEL"))
                done = kSetIsolation;
        }
        if (done) {
            kind = done;
            break;
        }
    }
    return kind;
}

int RunKind(std::string_view statement)
{
    // ParseKind wants a character after each keyword, so a bare "COMMIT" with nothing behind it
    // yields no kind there and is settled by the token loop below.
    if (const int kind = ParseKind(statement); kind != kNone)
        return kind;
    // The statement's only word, outside blanks and comments.
    TToken word;
    int words = 0;
    for (std::size_t pos = 0;;) {
        const TToken t = NextToken(statement, pos, ";");
        if (t.kind == TokenKind::End)
            break;
        pos = t.end;
        if (t.kind == TokenKind::Blank || t.kind == TokenKind::Comment)
            continue;
        // A second word, or a token that is neither word, blank nor comment, rules out the
        // single-word statements.
        if (t.kind != TokenKind::Word || ++words > 1)
            return kNone;
        word = t;
    }
    if (words == 1 && IsWord(statement, word, "COMMIT"))
        return kCommit;
    if (words == 1 && IsWord(statement, word, "ROLLBACK"))
        return kRollback;
    if (words == 1 && IsWord(statement, word, "BEGIN"))
        return kBegin;
    return kNone;
}

// ---------------------------------------------------------------------------
// Analyser

std::string Unquote(std::string_view name)
{
    // Quotes are removed only when the first and last characters are the same quote; other text, a
    // lone quote included, comes back unchanged.
    if (name.size() >= 2) {
        const char q = name.front();
        if ((q == '`' || q == '"' || q == '\'') && name.back() == q) {
            std::string r;
            for (size_t k = 1; k + 1 < name.size(); ++k) {
                r += name[k];
                // Copies one quote of a doubled pair and skips the other; the bound keeps the
                // closing quote out of the pair. `a``b` gives a`b.
                if (name[k] == q && k + 2 < name.size() && name[k + 1] == q)
                    ++k;
            }
            return r;
        }
    }
    return std::string(name);
}

namespace {

// A cursor over one statement. The methods share p, each starting where the last one stopped, so
// they must be called in the order in which the statement's parts occur. The text is only viewed
// and the result only referred to, so both must outlive the object.
class Analyser {
public:
    Analyser(std::string_view text, TAnalysis &out) : t(text), r(out) {}

    std::string_view t;
    TAnalysis &r;
    size_t p = 0;
    bool versioned = false;

    bool at(char c) const { return p < t.size() && t[p] == c; }
    bool atEnd() const { return p >= t.size(); }

    // Passes over blanks, line breaks and comments.
    void skip()
    {
        // Blanks and comments can follow each other in any order, so passes repeat until one moves
        // nothing.
        for (;;) {
            const size_t before = p;
            while (p < t.size() && isBlank(t[p]))
                ++p;
            if (p >= t.size())
                return;
            const char c = t[p];
            const char n = p + 1 < t.size() ? t[p + 1] : '\0';
            if (c == '/' && n == '*') {
                if (p + 2 < t.size() && t[p + 2] == '!') {
                    p += 3;
                    // The version digits belong to the comment mark; left in place, they would be
                    // read as the start of a keyword or name.
                    while (p < t.size() && std::isdigit(static_cast<unsigned char>(t[p])))
                        ++p;
                    versioned = true;
                } else {
                    size_t e = t.find("*/", p + 2);
                    p = e == std::string_view::npos ? t.size() : e + 2;
                }
            } else if (c == '*' && n == '/' && versioned) {
                versioned = false;
                p += 2;
            } else if (c == '#' || (c == '-' && n == '-' && p + 2 < t.size() && isBlank(t[p + 2]))) {
                size_t e = t.find('\n', p);
                p = e == std::string_view::npos ? t.size() : e + 1;
            }
            if (p == before)
                return;
        }
    }

    // A keyword (words separated by any blanks) at the position, followed by a
    // non-identifier character; on a match the position moves past it.
    bool keyword(std::string_view kw)
    {
        // Matching runs on a copy of the position, so a failed try leaves p alone and the caller
        // can test the next keyword.
        size_t q = p;
        size_t k = 0;
        while (k < kw.size()) {
            // One blank in the keyword stands for one or more in the text, line breaks included:
            // "IF  NOT EXISTS" matches "IF NOT EXISTS".
            if (kw[k] == ' ') {
                if (q >= t.size() || !isBlank(t[q]))
                    return false;
                while (q < t.size() && isBlank(t[q]))
                    ++q;
                ++k;
                continue;
            }
            if (q >= t.size() || AsciiUpper(t[q]) != AsciiUpper(kw[k]))
                return false;
            ++q;
            ++k;
        }
        // Unlike in keywordAt, the end of the text is a valid end here. So is a quote, which lets
        // TABLE`t` match TABLE.
        if (q < t.size()) {
            const unsigned char c = static_cast<unsigned char>(t[q]);
            if (std::isalnum(c) || c == '_' || c == '$')
                return false;
        }
        p = q;
        return true;
    }

    // Skips an "= value" (DEFINER, ALGORITHM, ...): a quoted or plain token and,
    // for an account, its "@host" part.
    void skipValue()
    {
        skip();
        if (at('='))
            ++p;
        skip();
        // Takes a quoted part, then plain characters up to a blank, an @ or a character that can
        // open a comment. For DEFINER=`u`@`h` the first call takes `u`, the second `h`.
        auto token = [&] {
            if (at('`') || at('\'') || at('"')) {
                const char q = t[p++];
                while (p < t.size()) {
                    if (t[p] == q) {
                        if (p + 1 < t.size() && t[p + 1] == q) {
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    ++p;
                }
            }
            while (p < t.size() && !isBlank(t[p]) && t[p] != '#' && t[p] != '-' && t[p] != '/' &&
                   t[p] != '@')
                ++p;
        };
        token();
        if (at('@')) {
            ++p;
            token();
        }
    }

    // Skips the listed keywords (any order, repeatedly) and comments.
    void skipKeywords(std::initializer_list<std::string_view> kws, bool values = false)
    {
        // Each hit starts the list again from its first keyword, which is why order and repetition
        // do not matter. It ends at the first text that is no listed keyword, normally the name.
        for (;;) {
            skip();
            bool hit = false;
            for (auto kw : kws) {
                if (keyword(kw)) {
                    // DEFINER has its value skipped in every list; other keywords only when
                    // `values` is set and the equals sign follows directly, as in ALGORITHM=MERGE.
                    if (kw == "DEFINER" || (values && kw != "=" && at('=')))
                        skipValue();
                    hit = true;
                    break;
                }
            }
            // Covers a blank before the sign: in "ALGORITHM = MERGE" the keyword is passed in one
            // round, and the sign with its value in the next.
            if (values && !hit && at('=')) {
                skipValue();
                hit = true;
            }
            if (!hit)
                return;
        }
    }

    // Reads a name up to a character of the stop set (quotes keep their content).
    std::string readName(std::string_view stops, bool blanksInName = false)
    {
        skip();
        std::string s;
        while (p < t.size()) {
            const char c = t[p];
            // A quoted part is copied with its quotes, so stop characters inside it do not end the
            // name, and splitQualified can still tell a dot inside quotes from the separator.
            if (c == '`' || c == '"' || c == '\'') {
                size_t e = p + 1;
                while (e < t.size()) {
                    if (t[e] == c) {
                        if (e + 1 < t.size() && t[e + 1] == c) {
                            e += 2;
                            continue;
                        }
                        break;
                    }
                    ++e;
                }
                // Moves past the closing quote; for an open quote the limit makes the rest of the
                // text part of the name.
                e = std::min(e + 1, t.size());
                s.append(t.substr(p, e - p));
                p = e;
                continue;
            }
            if (stops.find(c) != std::string_view::npos)
                break;
            if (!blanksInName && (c == ' ' || c == '\t'))
                break;
            s += c;
            ++p;
        }
        return blanksInName ? trim(s) : s;
    }

    // Splits db.name outside quotes and adds it.
    static void splitQualified(const std::string &s, std::string &db, std::string &name)
    {
        // Holds the quote the scan is inside, or 0. Only the first dot outside quotes separates:
        // `a.b`.c gives the database a.b and the name c.
        char q = 0;
        size_t dot = std::string::npos;
        for (size_t k = 0; k < s.size(); ++k) {
            const char c = s[k];
            if (q) {
                if (c == q)
                    q = 0;
            } else if (c == '`' || c == '"' || c == '\'') {
                q = c;
            } else if (c == '.') {
                dot = k;
                break;
            }
        }
        if (dot == std::string::npos) {
            db.clear();
            name = Unquote(trim(s));
        } else {
            db = Unquote(trim(s.substr(0, dot)));
            name = Unquote(trim(s.substr(dot + 1)));
        }
    }

    void addName(const std::string &s)
    {
        // An empty name adds nothing, so a statement that breaks off before its name leaves the
        // list empty and Analyse returns false.
        if (trim(s).empty())
            return;
        std::string db, name;
        splitQualified(s, db, name);
        r.names.push_back(name);
        // Every name gets a database entry, empty if none was written, so the two lists share
        // their indexes.
        r.databases.push_back(db);
    }

    // A comma-separated list (stop set C: blanks belong to an item).
    std::vector<std::string> readList(std::string_view stops)
    {
        std::vector<std::string> items;
        for (;;) {
            std::string item = readName(stops, true);
            // Empty items are dropped. Words after a name stay in its item, so "a, b CASCADE"
            // gives "a" and "b CASCADE" and the caller has to cut them off.
            if (!item.empty())
                items.push_back(item);
            skip();
            if (at(',')) {
                ++p;
                continue;
            }
            break;
        }
        return items;
    }
};

// Stop sets for readName. A ends a single name; B adds "(" for names followed directly by a column
// or parameter list; C leaves blanks and tabs inside list items and ends them at a comma; D is A
// with the comma, for new names in a rename.
constexpr std::string_view kStopA = "\t\n\r #*-/;";
constexpr std::string_view kStopB = "\t\n\r #*-/;(";
constexpr std::string_view kStopC = "\n\r#*-/;,";
constexpr std::string_view kStopD = "\t\n\r #*-/;,";

std::string cutBeforeWord(const std::string &item, std::string_view word)
{
    for (size_t k = 0; k + word.size() <= item.size(); ++k) {
        // Only a whole word cuts: "t RESTRICT" becomes "t", but "restrict_log" stays. An item that
        // starts with the word becomes empty.
        if ((k == 0 || isBlank(item[k - 1])) && scanStartsWithNoCase(item, k, word) &&
            (k + word.size() == item.size() || isBlank(item[k + word.size()])))
            return trim(std::string_view(item).substr(0, k));
    }
    return trim(item);
}

} // namespace

bool Analyse(std::string_view text, int kind, TAnalysis &out)
{
    out = TAnalysis{};
    Analyser a(text, out);
    // The common case of one name: pass over whatever keywords may precede it, then read up to a
    // stop character.
    auto single = [&](std::initializer_list<std::string_view> kws, std::string_view stops,
                      bool values = false) {
        a.skipKeywords(kws, values);
        a.addName(a.readName(stops));
    };
    // The use of `second` depends on the kind: old names for renames, the table's database for a
    // created trigger, the trigger's database for a dropped one.
    switch (kind) {
    case kCreateDatabase:
        single({"CREATE", "DATABASE", "SCHEMA", "IF NOT EXISTS"}, kStopA);
        break;
    case kDropDatabase:
        single({"DROP", "DATABASE", "SCHEMA", "IF EXISTS"}, kStopA);
        break;
    case kRenameDatabase:
    case kRenameTable:
    case kRenameUser: {
        // ParseKind gives kRenameTable for both RENAME TABLE and ALTER TABLE ... RENAME, so the
        // first keyword decides how the names are read. If it is not ALTER, the cursor has only
        // passed blanks and comments.
        if (kind == kRenameTable && (a.skip(), a.keyword("ALTER"))) {
            a.skipKeywords({"ONLINE", "IGNORE", "TABLE", "IF EXISTS"});
            const std::string oldName = a.readName(kStopA);
            // Other clauses can stand between the old name and RENAME, so the cursor jumps to the
            // position found instead of reading on.
            const size_t at = alterTableRename(text, a.p);
            if (oldName.empty() || at == std::string_view::npos)
                break;
            a.p = at;
            std::string db, name;
            Analyser::splitQualified(oldName, db, name);
            out.second.push_back(name);
            a.addName(a.readName(kStopD));
            break;
        }
        if (kind == kRenameDatabase)
            a.skipKeywords({"RENAME", "DATABASE", "SCHEMA"});
        else if (kind == kRenameTable)
            a.skipKeywords({"RENAME", "TABLE"});
        else
            a.skipKeywords({"RENAME", "USER"});
        // One round per pair: "a TO b, c TO d" puts a and c into `second`, b and d into `names`,
        // at matching indexes.
        for (;;) {
            const std::string oldName = a.readName(kStopA);
            a.skip();
            a.keyword("TO");
            const std::string newName = a.readName(kStopD);
            if (oldName.empty() && newName.empty())
                break;
            std::string db, name;
            Analyser::splitQualified(oldName, db, name);
            // Accounts are kept as written, with quotes and host. Splitting them like table names
            // would cut an unquoted host at its first dot.
            out.second.push_back(kind == kRenameUser ? oldName : name);
            if (kind == kRenameUser) {
                out.names.push_back(newName);
                out.databases.emplace_back();
            } else {
                a.addName(newName);
            }
            a.skip();
            if (!a.at(','))
                break;
            ++a.p;
        }
        break;
    }
    case kCreateFunction:
        single({"CREATE", "OR REPLACE", "DEFINER", "AGGREGATE", "FUNCTION", "IF NOT EXISTS"}, kStopB);
        break;
    case kDropFunction:
        single({"DROP", "FUNCTION", "IF EXISTS"}, kStopA);
        break;
    case kCreateProcedure:
        single({"CREATE", "OR REPLACE", "DEFINER", "PROCEDURE", "IF NOT EXISTS"}, kStopB);
        break;
    case kDropProcedure:
        single({"DROP", "PROCEDURE", "IF EXISTS"}, kStopA);
        break;
    case kCreateTable:
        single({"CREATE", "OR REPLACE", "TEMPORARY", "TABLE", "IF NOT EXISTS"}, kStopB);
        break;
    case kCreateSequence:
        single({"CREATE", "OR REPLACE", "TEMPORARY", "SEQUENCE", "IF NOT EXISTS"}, kStopB);
        break;
    case kDropSequence:
        a.skipKeywords({"DROP", "TEMPORARY", "SEQUENCE", "IF EXISTS"});
        // Each cut returns the item unchanged but for outer blanks when its word is absent, so the
        // nesting handles either option or neither.
        for (const auto &item : a.readList(kStopC))
            a.addName(cutBeforeWord(cutBeforeWord(item, "RESTRICT"), "CASCADE"));
        break;
    case kDropTable:
        a.skipKeywords({"DROP", "TEMPORARY", "TABLE", "IF EXISTS"});
        for (const auto &item : a.readList(kStopC))
            a.addName(cutBeforeWord(cutBeforeWord(item, "RESTRICT"), "CASCADE"));
        break;
    case kCreateTrigger: {
        a.skipKeywords({"CREATE", "OR REPLACE", "DEFINER", "TRIGGER", "IF NOT EXISTS"});
        a.addName(a.readName(kStopA));
        // Passes over the time, the event and ON, so that in "BEFORE INSERT ON t FOR EACH ROW" the
        // next name read is t.
        a.skipKeywords({"BEFORE", "AFTER", "INSERT", "UPDATE", "DELETE", "ON"});
        const std::string table = a.readName(kStopA);
        if (!table.empty()) {
            std::string db, name;
            Analyser::splitQualified(table, db, name);
            out.third.push_back(name);
            // Added only when the table name is qualified, so `second` can be empty while `third`
            // has an entry.
            if (!db.empty())
                out.second.push_back(db);
        }
        break;
    }
    case kDropTrigger:
        a.skipKeywords({"DROP", "TRIGGER", "IF EXISTS"});
        for (const auto &item : a.readList(kStopC)) {
            std::string db, name;
            Analyser::splitQualified(item, db, name);
            // Added even when empty, which keeps `second`, `names` and `databases` equally long
            // for a list of triggers.
            out.second.push_back(db);
            out.names.push_back(name);
            out.databases.push_back(db);
        }
        break;
    case kCreateView:
        // The only list read with `values` set, because ALGORITHM takes a value here. A qualified
        // view name still goes through addName and is split.
        single({"CREATE", "OR REPLACE", "VIEW", "ALGORITHM", "UNDEFINED", "MERGE", "TEMPTABLE",
                "DEFINER", "SQL SECURITY", "INVOKER", "DEFINER", "IF NOT EXISTS"},
               kStopB, true);
        break;
    case kDropView:
        a.skipKeywords({"DROP", "VIEW", "IF EXISTS"});
        for (const auto &item : a.readList(kStopC))
            a.addName(cutBeforeWord(cutBeforeWord(item, "RESTRICT"), "CASCADE"));
        break;
    case kInsert:
        single({"INSERT", "LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY", "IGNORE", "INTO"}, kStopB);
        break;
    case kUse:
        single({"USE"}, kStopA);
        break;
    case kCreateEvent:
        single({"CREATE", "OR REPLACE", "DEFINER", "EVENT", "IF NOT EXISTS"}, kStopA);
        break;
    case kDropEvent:
        single({"DROP", "EVENT", "IF EXISTS"}, kStopA);
        break;
    case kAlterTable:
        single({"ALTER", "ONLINE", "IGNORE", "TABLE"}, kStopA);
        break;
    case kCreateUser:
        a.skipKeywords({"CREATE", "OR REPLACE", "USER", "IF NOT EXISTS"});
        for (const auto &item : a.readList(kStopC)) {
            // The account ends where its authentication clause begins: 'u'@'h' IDENTIFIED BY ...
            // gives 'u'@'h', quotes kept.
            const std::string u = cutBeforeWord(item, "IDENTIFIED");
            if (!u.empty()) {
                out.names.push_back(u);
                // Accounts have no database; the empty entry keeps the indexes of both lists
                // aligned.
                out.databases.emplace_back();
            }
        }
        break;
    case kDropUser:
        a.skipKeywords({"DROP", "USER", "IF EXISTS"});
        for (const auto &item : a.readList(kStopC)) {
            out.names.push_back(item);
            out.databases.emplace_back();
        }
        break;
    case kLock:
        a.skipKeywords({"LOCK", "TABLES", "TABLE"});
        for (const auto &item : a.readList(kStopC)) {
            // The name ends at the first blank, which drops an alias and the lock type: "t1 READ"
            // gives t1.
            size_t e = 0;
            while (e < item.size() && !isBlank(item[e]))
                ++e;
            a.addName(item.substr(0, e));
        }
        break;
    case kUnlock: {
        a.skip();
        a.keyword("UNLOCK");
        a.skip();
        // The statement names no object, so success depends on the keyword and the name lists stay
        // empty.
        return a.keyword("TABLES") || a.keyword("TABLE");
    }
    default:
        // Kinds without a case here, such as kSelect, give false and an empty result.
        return false;
    }
    // A listed kind whose name could not be read also gives false.
    return !out.names.empty();
}

} // namespace vnt::mysqlscan
