// Statements translated one by one: tables, databases, transactions, locks,
// SET and the catalogue statements; INSERT, UPDATE, DELETE and SELECT go to
// ifx_rewrite.cpp.
#include "ifx_translate_impl.h"
#include "ifx_spl.h"

#include "ifx_dialect.h"
#include "ifx_syscat.h"
#include "ifx_values.h"
#include "vntifx.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace vntifx {

using namespace xlate;

namespace {
// Reads [db[@server]:]['owner'.|"owner".|owner.]name at i.
bool ReadObjectName(const std::vector<Token> &t, size_t &i, std::string &name, std::string &owner)
{
    // A database or server prefix is stepped over and not reported. For stores:joe.Customer, i
    // moves on by 5 tokens, owner becomes joe and name becomes customer.
    if (i < t.size() && t[i].kind == Token::Ident && i + 1 < t.size() && t[i + 1].Is(":")) i += 2;
    else if (i + 3 < t.size() && t[i].kind == Token::Ident && t[i + 1].Is("@") && t[i + 3].Is(":")) i += 4;
    // The owner is set only if a dot and a name follow. Without one the caller's string stays as
    // it was, so it should be passed in empty.
    if (i < t.size() && (t[i].kind == Token::String || t[i].kind == Token::Ident) && i + 2 < t.size() &&
        t[i + 1].Is(".") && t[i + 2].kind == Token::Ident) {
        // a quoted owner keeps its case, as a server keeps it
        owner = t[i].kind == Token::String || t[i].delimited ? t[i].text : Lower(t[i].text);
        i += 2;
    }
    // On false, i rests on the token where a name was expected, which is the position callers hand
    // to FailAt.
    if (i >= t.size() || t[i].kind != Token::Ident) return false;
    name = t[i].delimited ? t[i].text : Lower(t[i].text);
    ++i;
    return true;
}

// Notes the error and its place, counted from 1. If i is past the last token, the place is just
// behind the text: a statement of 20 characters that ends too early gives 21.
int FailAt(Translation &tr, int code, const std::vector<Token> &t, size_t i, size_t stmtLen)
{
    tr.error = code;
    tr.errorPos = static_cast<int>(i < t.size() ? t[i].pos : stmtLen) + 1;
    return code;
}

// Cuts tokens [from, to) out of the statement as written, with the blanks and comments between
// them. The tokens must have been read from this same stmt, or the offsets do not fit. A "to" past
// the end is cut back, and an empty range gives an empty string.
std::string RawBetween(const std::string &stmt, const std::vector<Token> &t, size_t from, size_t to)
{
    to = std::min(to, t.size());
    if (from >= to) return std::string();
    size_t a = t[from].pos;
    size_t b = t[to - 1].pos + t[to - 1].len;
    return stmt.substr(a, b - a);
}

// Reads the name and the parenthesized list that start at token i into tr.table and builds no SQL
// text itself. Every entry is either a table constraint, kept as text, or a column with its type,
// default and constraints. After an error tr.table may be partly filled, so tr.error has to be
// tested first.
void CreateTable(const std::string &stmt, const std::vector<Token> &t, size_t i, Translation &tr,
                 const TranslateContext &ctx)
{
    tr.action = Action::CreateTable;
    if (!ReadObjectName(t, i, tr.table.name, tr.table.owner)) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return; }
    if (!IsWord(t, i, "(")) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return; }
    ++i;
    while (i < t.size()) {
        if (t[i].kind != Token::Ident) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return; }
        // A delimited name gives an empty word, so a column called "check" in delimiters is not
        // taken for a constraint.
        std::string first = t[i].delimited ? std::string() : Upper(t[i].text);
        // UNIQUE and DISTINCT count only with "(" after them; without it the word is read as a
        // column name.
        bool isConstraint = first == "PRIMARY" || first == "FOREIGN" || first == "CHECK" || first == "CONSTRAINT" ||
                            ((first == "UNIQUE" || first == "DISTINCT") && IsWord(t, i + 1, "("));
        if (isConstraint) {
            // table constraint up to the next "," or ")" at depth 0
            size_t start = i;
            int depth = 0;
            // The depth is tested before the token is counted, so commas and parentheses inside
            // CHECK (a IN (1, 2)) do not end the constraint, while the ")" of the whole list does.
            while (i < t.size() && !(depth == 0 && (t[i].Is(",") || t[i].Is(")")))) {
                if (t[i].Is("(")) ++depth;
                if (t[i].Is(")")) --depth;
                ++i;
            }
            // drop an Informix "CONSTRAINT name" that follows the constraint
            size_t end = i;
            // Starts one token late, so that a CONSTRAINT word in front of the constraint is left
            // to the next step.
            for (size_t k = start + 1; k < end; ++k)
                if (t[k].Is("CONSTRAINT")) { end = k; break; }
            size_t s = start;
            std::string cname, cowner;
            // A leading CONSTRAINT and its name are dropped as well: s is moved past both, and the
            // text starts at the constraint proper.
            if (t[s].Is("CONSTRAINT") && !ReadObjectName(t, ++s, cname, cowner)) {
                FailAt(tr, kSyntaxErr, t, s, stmt.size());
                return;
            }
            std::string text = RawBetween(stmt, t, s, end);
            // DISTINCT is Informix's other word for UNIQUE and SQLite does not know it here;
            // "DISTINCT (a, b)" becomes "UNIQUE (a, b)".
            if (!text.empty() && Upper(text.substr(0, 8)) == "DISTINCT") text = "UNIQUE" + text.substr(8);
            tr.table.constraints.push_back(text);
        } else {
            ColumnDef c;
            c.name = t[i].delimited ? t[i].text : Lower(t[i].text);
            ++i;
            if (ParseColumnType(t, i, c) != 0) { FailAt(tr, kSyntaxErr, t, i ? i - 1 : 0, stmt.size()); return; }
            std::string extra;
            // Attributes may come in any order. Branches that meet parentheses consume them whole,
            // so a "," or ")" seen here belongs to the column list.
            while (i < t.size() && !t[i].Is(",") && !t[i].Is(")")) {
                if (t[i].Is("NOT") && IsWord(t, i + 1, "NULL")) { c.notNull = true; i += 2; }
                else if (t[i].Is("NULL")) ++i;
                else if (t[i].Is("DEFAULT")) {
                    ++i;
                    if (i >= t.size()) break;
                    // Defaults that depend on the moment or the session become function calls.
                    // SQLite takes an expression as a default only in parentheses, hence the outer
                    // pair.
                    if (t[i].Is("NULL")) { c.defaultSql = "NULL"; ++i; }
                    else if (t[i].Is("TODAY")) { c.defaultSql = "(ifx_today())"; ++i; }
                    else if (t[i].Is("CURRENT")) {
                        ++i;
                        auto q = ReadQualifier(t, i, false);
                        // The qualifier comes from the column if it is a DATETIME, else from the
                        // one written after CURRENT, else it is YEAR TO FRACTION(3). The number
                        // goes to ifx_current as its argument.
                        int qual = c.coltype == SQLDTIME ? c.collength : (q ? *q : TU_ENCODE(17, TU_YEAR, TU_F3));
                        c.defaultSql = "(ifx_current(" + std::to_string(qual) + "))";
                    } else if (t[i].Is("USER")) { c.defaultSql = "(ifx_user())"; ++i; }
                    else if (t[i].Is("DBSERVERNAME") || t[i].Is("SITENAME")) { c.defaultSql = "(ifx_servername())"; ++i; }
                    else if ((t[i].Is("DATETIME") || t[i].Is("INTERVAL")) && IsWord(t, i + 1, "(")) {
                        // DATETIME (1999-12-31) YEAR TO DAY: the value in the column's own qualifier
                        size_t close = i + 2;
                        while (close < t.size() && !t[close].Is(")")) ++close;
                        if (close >= t.size()) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return; }
                        const bool interval = t[i].Is("INTERVAL");
                        // The value is cut from the statement text between the parentheses,
                        // because 1999-12-31 has been split into numbers and minus signs by the
                        // tokenizer.
                        std::string raw = stmt.substr(t[i + 1].pos + 1, t[close].pos - t[i + 1].pos - 1);
                        size_t j = close + 1;
                        auto q = ReadQualifier(t, j, interval);
                        DtFields f;
                        // The qualifier after ")" is required: without it this is a syntax error,
                        // and f is not filled or used.
                        int rc = !q ? kSyntaxErr : interval ? ParseInterval(raw, *q, f) : ParseDatetime(raw, *q, f);
                        if (rc) { FailAt(tr, rc, t, i, stmt.size()); return; }
                        std::string lit;
                        // The value is first written out in the literal's own qualifier and then
                        // converted to the column's type, so the stored default has the form
                        // ConvertLiteral gives that column.
                        rc = ConvertLiteral(c, interval ? FormatInterval(f, *q) : FormatDatetime(f, *q), true, ctx, lit);
                        if (rc) { FailAt(tr, rc, t, i, stmt.size()); return; }
                        c.defaultSql = lit;
                        i = j;
                    }
                    else {
                        bool neg = false;
                        // The sign is a token of its own, so DEFAULT -5 is put together again as
                        // "-5" before the conversion.
                        if (t[i].Is("-")) { neg = true; ++i; }
                        if (i >= t.size() || (t[i].kind != Token::String && t[i].kind != Token::Number)) {
                            FailAt(tr, kSyntaxErr, t, i, stmt.size());
                            return;
                        }
                        std::string lit;
                        std::string value = (neg ? "-" : "") + t[i].text;
                        int rc = ConvertLiteral(c, value, t[i].kind == Token::String, ctx, lit);
                        if (rc) { FailAt(tr, rc, t, i, stmt.size()); return; }
                        c.defaultSql = lit;
                        ++i;
                    }
                } else if (t[i].Is("PRIMARY") && IsWord(t, i + 1, "KEY")) { extra += " PRIMARY KEY"; i += 2; }
                else if (t[i].Is("UNIQUE") || t[i].Is("DISTINCT")) { extra += " UNIQUE"; ++i; }
                else if (t[i].Is("CONSTRAINT")) {
                    std::string cname, cowner;
                    // The name of a column constraint is read past and dropped; the constraint
                    // itself is picked up by the next turn of the loop.
                    if (!ReadObjectName(t, ++i, cname, cowner)) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return; }
                }
                else if (t[i].Is("CHECK") || t[i].Is("REFERENCES")) {
                    size_t start = i;
                    ++i;
                    if (t[start].Is("REFERENCES")) {
                        std::string n, o;
                        // Steps over the referenced table's name so that the column list after it
                        // can be found. The result is not needed, as the text is copied whole
                        // further down.
                        ReadObjectName(t, i, n, o);
                    }
                    if (IsWord(t, i, "(")) {
                        int depth = 0;
                        // Runs to the parenthesis that matches the first one, so a "," or ")"
                        // inside the condition does not end the column.
                        do {
                            if (t[i].Is("(")) ++depth;
                            if (t[i].Is(")")) --depth;
                            ++i;
                        } while (i < t.size() && depth > 0);
                    }
                    // Three tokens are skipped at once. If the statement ends earlier, i passes
                    // the end, which RawBetween cuts back and the loop conditions allow for.
                    if (t[start].Is("REFERENCES") && IsWord(t, i, "ON")) i += 3; // ON DELETE CASCADE
                    extra += " " + RawBetween(stmt, t, start, i);
                } else {
                    ++i; // ENABLED, DISABLED, FILTERING and the like
                }
            }
            // Holds the constraints in the order written, each with a blank in front, for example
            // " UNIQUE CHECK (a > 0)". NOT NULL and the default are in fields of their own.
            c.constraintSql = extra;
            tr.table.cols.push_back(c);
        }
        // After an entry only a comma or the closing parenthesis may follow. What stands behind
        // that parenthesis is not looked at here.
        if (i < t.size() && t[i].Is(",")) { ++i; continue; }
        if (i < t.size() && t[i].Is(")")) { ++i; break; }
        FailAt(tr, kSyntaxErr, t, i, stmt.size());
        return;
    }
    // storage clauses (IN, EXTENT SIZE, NEXT SIZE, LOCK MODE, WITH NO LOG, PUT) are accepted
}

// Gives the statement type for a CREATE that TranslateStatement refuses, so that the error still
// carries one. The tests at index 2 allow one word before the kind, as in CREATE DBA PROCEDURE or
// CREATE PRIVATE SYNONYM.
int StatementTypeOfCreate(const std::vector<Token> &t)
{
    if (IsWord(t, 1, "PROCEDURE") || IsWord(t, 1, "FUNCTION") || IsWord(t, 2, "PROCEDURE") || IsWord(t, 2, "FUNCTION"))
        return SQ_CREPROC;
    if (IsWord(t, 1, "TRIGGER")) return SQ_CRETRIG;
    if (IsWord(t, 1, "SYNONYM") || IsWord(t, 2, "SYNONYM")) return SQ_CREASYN;
    if (IsWord(t, 1, "SEQUENCE")) return SQ_CRESEQ;
    return SQ_OTHER;
}

} // namespace

// Declared ahead of its body because Translate comes first. "stored" lists the SQLite names
// already put into stmt. "tokens", if given, must be the tokens of exactly this stmt; they are
// swapped out, which leaves the caller's vector empty.
static Translation TranslateStatement(const std::string &stmt, const TranslateContext &ctx,
                                      const std::vector<std::string> &stored = {},
                                      std::vector<Token> *tokens = nullptr);

namespace {

// CREATE ... <kind> IF NOT EXISTS name and DROP <kind> IF EXISTS name, as newer
// servers take them: the words are blanked out (so every offset stays) and the
// test is noted for the statement layer.
void StripExistenceTest(std::string &stmt, const std::vector<Token> &t, Translation &tr)
{
    static const char *const kinds[] = {"TABLE", "INDEX", "VIEW", "SEQUENCE", "SYNONYM", "PROCEDURE", "FUNCTION",
                                        "ROUTINE", "TRIGGER", "DATABASE"};
    if (t.empty() || !(t[0].Is("CREATE") || t[0].Is("DROP"))) return;
    const bool create = t[0].Is("CREATE");
    // IF is at index 2 in CREATE TABLE IF NOT EXISTS t and at 3 with TEMP before TABLE. Looking no
    // further than index 5 keeps an IF deeper in the statement out of it.
    for (size_t k = 2; k < t.size() && k < 6; ++k) {
        if (!t[k].Is("IF") || t[k].kind != Token::Ident) continue;
        if (std::none_of(std::begin(kinds), std::end(kinds), [&](const char *w) { return t[k - 1].Is(w); })) return;
        // The index EXISTS must have: two after IF for CREATE (IF NOT EXISTS), one after it for
        // DROP (IF EXISTS).
        size_t last = create ? k + 2 : k + 1;
        if (last + 1 >= t.size() || (create && !t[k + 1].Is("NOT")) || !t[last].Is("EXISTS")) return;
        size_t n = last + 1;
        std::string name, owner;
        if (!ReadObjectName(t, n, name, owner)) return;
        // Exactly as many blanks as characters removed, 13 for "IF NOT EXISTS", so later error
        // positions still fit the user's text. The token list t is out of date from here on and
        // Translate reads it again.
        stmt.replace(t[k].pos, t[last].pos + t[last].len - t[k].pos, t[last].pos + t[last].len - t[k].pos, ' ');
        (create ? tr.ifNotExists : tr.ifExists) = true;
        tr.existenceName = name;
        return;
    }
}

// The owners that stand before an object's name: a quoted one anywhere, an
// unquoted one where a name is read (after the words that take one, in a FROM
// list, or as the first of three parts: owner.table.column, owner.seq.NEXTVAL).
// Elsewhere `a.b` is a table's column. The name a CREATE makes is left out.
std::vector<size_t> OwnerPositions(const std::vector<Token> &t, std::vector<size_t> *bare = nullptr)
{
    // Words after which a bare name is looked up as a table or the like. The wider list below
    // serves names written with an owner, which may also be indexes, triggers or routines.
    static const char *const tableHeads[] = {"FROM", "JOIN", "INTO", "TABLE", "VIEW", "SYNONYM", "SEQUENCE",
                                             "TRUNCATE", "OUTER", "REFERENCES"};
    static const char *const heads[] = {"FROM", "JOIN", "INTO", "TABLE", "VIEW", "SYNONYM", "SEQUENCE", "INDEX",
                                        "TRIGGER", "PROCEDURE", "FUNCTION", "ROUTINE", "TRUNCATE", "OUTER", "REFERENCES"};
    const bool create = !t.empty() && t[0].Is("CREATE");
    // The index of the name being created, or t.size() if there is none. If an owner is written
    // before that name, this is the owner's index, which is why k == made is passed over below.
    size_t made = t.size();
    if (create)
        for (size_t k = 1; k + 1 < t.size() && k < 6; ++k)
            if (t[k].Is("TABLE") || t[k].Is("VIEW") || t[k].Is("SYNONYM") || t[k].Is("SEQUENCE") ||
                t[k].Is("INDEX") || t[k].Is("TRIGGER") || t[k].Is("ROLE")) {
                made = k + 1;
                break;
            }
    // the first ON of GRANT, REVOKE, CREATE INDEX / TRIGGER and the FOR of CREATE SYNONYM
    // take a name (a later ON is a join's condition)
    const char *nameAfter = nullptr;
    if (!t.empty() && (t[0].Is("GRANT") || t[0].Is("REVOKE"))) nameAfter = "ON";
    else if (made < t.size() && (t[made - 1].Is("INDEX") || t[made - 1].Is("TRIGGER"))) nameAfter = "ON";
    else if (made < t.size() && t[made - 1].Is("SYNONYM")) nameAfter = "FOR";
    // The index right after the ON or FOR that takes a name; t.size() means it has not been met,
    // so no k equals it.
    size_t afterWord = t.size();
    // One flag for each parenthesis depth, telling whether a comma there separates tables. In FROM
    // a, (SELECT x, y FROM b), c the comma after x is at depth 1 and does not count, while the one
    // before c still finds the flag of depth 0 set.
    std::vector<bool> inFrom(1, false);
    size_t depth = 0;
    std::vector<size_t> out;
    for (size_t k = 0; k < t.size(); ++k) {
        if (t[k].kind == Token::Punct && t[k].text == "(") {
            // The flag is cleared explicitly because the slot may still hold the value of an
            // earlier pair of parentheses at the same depth.
            inFrom.resize(++depth + 1, false);
            inFrom[depth] = false;
        } else if (t[k].kind == Token::Punct && t[k].text == ")") {
            if (depth) --depth;
        } else if (t[k].Is("FROM") && t[k].kind == Token::Ident) {
            inFrom[depth] = true;
        } else if (t[k].kind == Token::Ident &&
                   (t[k].Is("WHERE") || t[k].Is("GROUP") || t[k].Is("ORDER") || t[k].Is("HAVING") ||
                    t[k].Is("UNION") || t[k].Is("SET") || t[k].Is("ON") || t[k].Is("INTO"))) {
            inFrom[depth] = false;
        }
        // Setting nameAfter to null makes only the first such word count.
        if (nameAfter && t[k].kind == Token::Ident && t[k].Is(nameAfter)) {
            afterWord = k + 1;
            nameAfter = nullptr;
        }
        // an unqualified table's name where a name stands
        // (a column list may follow it where no function can stand)
        const bool columnsMayFollow = t[k - (k > 0)].Is("INTO") || t[k - (k > 0)].Is("REFERENCES") || k == afterWord;
        // A bare name must not follow or precede a dot. A "(" after it suggests a function, so
        // that is allowed only where a column list can stand, as in INSERT INTO t (a, b).
        if (bare && k > 0 && k != made && t[k].kind == Token::Ident && !t[k - 1].Is(".") &&
            (k + 1 == t.size() || (!t[k + 1].Is(".") && (columnsMayFollow || !t[k + 1].Is("("))))) {
            const Token &b = t[k - 1];
            if ((b.kind == Token::Ident && std::any_of(std::begin(tableHeads), std::end(tableHeads),
                                                       [&](const char *w) { return b.Is(w); })) ||
                (b.Is(",") && inFrom[depth]) || (k == 1 && t[0].Is("UPDATE")) || k == afterWord)
                bare->push_back(k);
        }
        // an unqualified sequence: seq.NEXTVAL, seq.CURRVAL
        if (bare && k > 0 && t[k].kind == Token::Ident && !t[k - 1].Is(".") && k + 2 < t.size() && t[k + 1].Is(".") &&
            t[k + 2].kind == Token::Ident && (t[k + 2].Is("NEXTVAL") || t[k + 2].Is("CURRVAL")) &&
            (k + 3 == t.size() || !t[k + 3].Is(".")))
            bare->push_back(k);
        const bool quoted = t[k].kind == Token::String;
        // Candidates have the shape x.name and do not follow a dot, so in owner.table.column only
        // the first part is considered and table.column is not read as an owner and a name.
        if (k + 2 >= t.size() || (!quoted && t[k].kind != Token::Ident) || !t[k + 1].Is(".") || t[k + 2].kind != Token::Ident ||
            (k > 0 && t[k - 1].Is(".")) || k == made)
            continue;
        // A string before a dot can only be an owner, and so can the first of three parts. A plain
        // a.b needs the word or comma before it to decide, since it could as well be a table and
        // its column.
        bool named = quoted || (k + 4 < t.size() && t[k + 3].Is(".") && t[k + 4].kind == Token::Ident);
        if (!named && k > 0) {
            const Token &b = t[k - 1];
            named = (b.kind == Token::Ident && std::any_of(std::begin(heads), std::end(heads),
                                                           [&](const char *w) { return b.Is(w); })) ||
                    (b.Is(",") && inFrom[depth]) || (k == 1 && t[0].Is("UPDATE"));
            named = named || k == afterWord;
        }
        if (named) out.push_back(k);
    }
    return out;
}

} // namespace

// Prepares the statement in steps that build on each other: the existence test is blanked, owners
// are checked, names are exchanged for their SQLite names, and only then does SyscatClaim or
// TranslateStatement see the text. Each change of stmt is followed by a new Tokenize, because
// token positions must fit the text. At the end asWritten turns errors back to the user's own
// wording. CREATE VIEW comes back here with its query.
Translation Translate(const std::string &text, const TranslateContext &ctx)
{
    std::vector<Token> t;
    size_t errPos = 0;
    Translation existence;
    std::string stmt = text;
    // Long IN lists are read as one token only for the four row statements. The answer is kept, so
    // that each later reading of stmt cuts it the same way.
    const bool lists = RowStatementText(stmt);
    // A text that cannot be read is not refused here: the steps that need tokens are skipped, and
    // TranslateStatement reads it again and reports the place.
    const bool tokens = Tokenize(stmt, t, errPos, lists) == 0;
    if (tokens) {
        StripExistenceTest(stmt, t, existence);
        if (existence.ifExists || existence.ifNotExists) Tokenize(stmt, t, errPos, lists);
    }
    // The existence test was taken out of stmt, so the translation made from it knows nothing of
    // it; the flags and the name are put back here.
    auto withTest = [&](Translation tr) {
        tr.ifExists = existence.ifExists;
        tr.ifNotExists = existence.ifNotExists;
        tr.existenceName = existence.existenceName;
        return tr;
    };
    if (tokens && ctx.ownersOf) {
        // owner.name names that owner's object: another owner's of that name is not it
        bool routine = false;
        // For CREATE PROCEDURE or FUNCTION, also with one word in between, the owner checks and
        // name changes are left out, because the body holds statements of its own.
        for (size_t k = 1; !t.empty() && t[0].Is("CREATE") && k < t.size() && k < 3; ++k)
            routine = routine || t[k].Is("PROCEDURE") || t[k].Is("FUNCTION");
        std::vector<size_t> bare;
        for (size_t k : routine ? std::vector<size_t>() : OwnerPositions(t, &bare)) {
            // a quoted owner is matched as written, an unquoted one in any case
            const bool quoted = t[k].kind == Token::String;
            const std::string owner = quoted ? t[k].text : Lower(t[k].text);
            const std::string name = Lower(t[k + 2].text);
            // No owners at all means the name is not known to the callback. That is not refused
            // here, but left to the later steps.
            const auto owners = ctx.ownersOf(name);
            if (owners.empty() || std::any_of(owners.begin(), owners.end(), [&](const std::pair<int, std::string> &o) {
                    return (quoted ? o.second : Lower(o.second)) == owner;
                }))
                continue;
            Translation refused;
            // The code comes from the callback along with the owner. The error names the object
            // but points at the owner's token, counted from 1.
            refused.error = owners.front().first;
            refused.errorArg = name;
            refused.errorPos = static_cast<int>(t[k].pos) + 1;
            return refused;
        }
        // MODE ANSI: a table named without its owner is the user's own; another
        // owner's of that name is not it
        for (size_t k : ctx.ansi && ctx.tableOwners ? bare : std::vector<size_t>()) {
            const std::string name = Lower(t[k].text);
            const auto owners = ctx.tableOwners(name);
            // It is enough that the user is one of the owners, even if others have an object of
            // that name too. The comparison is exact, unlike that of an unquoted written owner
            // above.
            if (owners.empty() || std::find(owners.begin(), owners.end(), ctx.user) != owners.end()) continue;
            Translation refused;
            refused.error = -206; // no such table
            refused.errorArg = name;
            refused.errorPos = static_cast<int>(t[k].pos) + 1;
            return refused;
        }
    }
    // MODE ANSI: an object whose name two owners hold may have a SQLite name of
    // its own; the owner's object is reached by it
    std::vector<std::string> stored;
    std::string written;
    // Each entry holds offset and length in the changed text, then offset and length in the
    // written text, in ascending order. WrittenOffset depends on that order.
    std::vector<std::array<size_t, 4>> replaced;
    if (tokens) {
        bool routine = false;
        for (size_t k = 1; !t.empty() && t[0].Is("CREATE") && k < t.size() && k < 3; ++k)
            routine = routine || t[k].Is("PROCEDURE") || t[k].Is("FUNCTION");
        std::vector<size_t> bare;
        // Without storageOf both lists stay empty, so no object names are exchanged. Calls of the
        // form owner.f(...) are still rewritten.
        const std::vector<size_t> qualified =
            routine || !ctx.storageOf ? std::vector<size_t>() : OwnerPositions(t, &bare);
        // Edits are collected first and applied together afterwards, because the token positions
        // they are taken from hold only while stmt is unchanged.
        std::vector<std::pair<std::pair<size_t, size_t>, std::string>> edits; // [from, to) of the text, name
        // owner.f(...) in an expression calls that owner's routine f: through
        // ifx_owned_routine('<owner and name>', ...), SPL routines being SQL
        // functions by their name alone
        std::vector<size_t> calls;
        static const char *const tableWords[] = {"FROM", "JOIN", "INTO", "TABLE", "VIEW", "SYNONYM", "SEQUENCE", "INDEX",
                                                 "TRIGGER", "PROCEDURE", "FUNCTION", "ROUTINE", "SPECIFIC", "TRUNCATE",
                                                 "OUTER", "REFERENCES", "ON", "UPDATE", "FOR", "EXECUTE"};
        // Looks for four tokens: owner, ".", name, "(". A table word before them rules out a call:
        // in INSERT INTO joe.t (a) the parenthesis opens a column list.
        for (size_t k = 0; !routine && k + 3 < t.size(); ++k) {
            if (!(t[k].kind == Token::String || t[k].kind == Token::Ident) || !t[k + 1].Is(".") ||
                t[k + 2].kind != Token::Ident || !t[k + 3].Is("(") || (k > 0 && (t[k - 1].Is(".") || t[k - 1].Is(":"))) ||
                (k > 0 && t[k - 1].kind == Token::Ident &&
                 std::any_of(std::begin(tableWords), std::end(tableWords), [&](const char *w) { return t[k - 1].Is(w); })))
                continue;
            std::string key = RoutineOwnerKey(t[k].text, t[k].kind == Token::String) + Lower(t[k + 2].text);
            // Doubles quotes so that the key can stand inside a string literal. Stepping by 2
            // passes both the inserted quote and the original one, or the loop would not end.
            for (size_t q = 0; (q = key.find('\'', q)) != std::string::npos; q += 2) key.insert(q, 1, '\'');
            // Without arguments no comma may follow the key. joe.f(1) becomes
            // ifx_owned_routine('<key>', 1), and joe.f() becomes ifx_owned_routine('<key>'). The
            // edit covers the opening parenthesis and leaves the closing one in place.
            const bool none = k + 4 < t.size() && t[k + 4].Is(")");
            edits.push_back({{t[k].pos, t[k + 3].pos + 1}, "ifx_owned_routine('" + key + "'" + (none ? "" : ", ")});
            calls.push_back(k);
        }
        // indexes, triggers and routines have names of their own kind
        const bool rights = !t.empty() && (t[0].Is("GRANT") || t[0].Is("REVOKE")) && t.size() > 1 && t[1].Is("EXECUTE");
        // GRANT EXECUTE ON and REVOKE EXECUTE ON name routines, although the word before the name
        // is only ON, so the whole statement is marked. Names of this kind are not looked up with
        // storageOf.
        auto otherKind = [&](size_t k) {
            static const char *const words[] = {"INDEX", "TRIGGER", "PROCEDURE", "FUNCTION", "ROUTINE", "SPECIFIC"};
            return rights || (k > 0 && t[k - 1].kind == Token::Ident &&
                              std::any_of(std::begin(words), std::end(words), [&](const char *w) { return t[k - 1].Is(w); }));
        };
        // A table of a query's FROM list without an alias takes the name as
        // written for one, so that `t.col` and `owner.t.col` still find it.
        auto aliasable = [&](size_t k, size_t last) {
            // Words that can follow a table in a FROM list without being its alias. Any other name
            // after the table is taken for an alias the user wrote.
            static const char *const ends[] = {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "JOIN", "LEFT", "RIGHT",
                                               "INNER", "OUTER", "ON", "INTO", "FOR", "CROSS", "FULL", "NATURAL",
                                               "INTERSECT", "EXCEPT", "LIMIT"};
            // DELETE FROM is excluded, so its table gets only the SQLite name and no alias.
            const bool from = k > 0 && ((t[k - 1].Is("FROM") && !(k > 1 && t[k - 2].Is("DELETE"))) ||
                                        t[k - 1].Is("JOIN") || t[k - 1].Is(",") || t[k - 1].Is("OUTER"));
            const bool open = last + 1 == t.size() || t[last + 1].Is(",") || t[last + 1].Is(")") ||
                              t[last + 1].Is(";") ||
                              (t[last + 1].kind == Token::Ident &&
                               std::any_of(std::begin(ends), std::end(ends), [&](const char *w) { return t[last + 1].Is(w); }));
            return from && open;
        };
        std::map<std::string, std::string> aliased; // SQLite name -> the alias it got
        std::vector<std::pair<size_t, std::string>> columns; // owner.t.col: position, SQLite name
        auto replace = [&](size_t k, size_t last, const std::string &name) {
            // A third part makes this owner.table.column. NEXTVAL and CURRVAL are excepted,
            // because there the name before the dot is the sequence itself and must be exchanged
            // at once.
            const bool column = last + 2 < t.size() && t[last + 1].Is(".") && t[last + 2].kind == Token::Ident &&
                                !t[last + 2].Is("NEXTVAL") && !t[last + 2].Is("CURRVAL");
            if (column) {
                // Put off until all tables are done: the select list stands before FROM, so the
                // alias is not known yet when the column is met.
                columns.push_back({k, name});
                return;
            }
            std::string text = name;
            // With S as the SQLite name, SELECT joe.t.a FROM joe.t becomes SELECT t.a FROM S t.
            // Here "S t" is written and the alias t noted; the column follows in the loop over
            // columns.
            if (aliasable(k, last)) {
                text += " " + Lower(t[last].text);
                aliased[name] = Lower(t[last].text);
            }
            edits.push_back({{t[k].pos, t[last].pos + t[last].len}, text});
            stored.push_back(name);
        };
        for (size_t k : qualified) {
            if (otherKind(k) || std::find(calls.begin(), calls.end(), k) != calls.end()) continue;
            const bool quoted = t[k].kind == Token::String;
            // An unquoted owner is looked up in lower case, a quoted one as written. An empty
            // answer means the name stays as it is in the statement.
            std::string name = ctx.storageOf(quoted ? t[k].text : Lower(t[k].text), quoted, Lower(t[k + 2].text));
            if (!name.empty()) replace(k, k + 2, name);
        }
        // A name without an owner is looked up as the user's own. The user's name is passed as if
        // quoted, so its case counts.
        for (size_t k : routine ? std::vector<size_t>() : bare) {
            if (otherKind(k)) continue;
            std::string name = ctx.storageOf(ctx.user, true, Lower(t[k].text));
            if (!name.empty()) replace(k, k, name);
        }
        for (const auto &[k, name] : columns) {
            auto a = aliased.find(name);
            // Replaces owner and table only; the dot and the column behind them stay. If the table
            // has no alias from the step above, its SQLite name is used.
            edits.push_back({{t[k].pos, t[k + 2].pos + t[k + 2].len}, a == aliased.end() ? name : a->second});
            stored.push_back(name);
        }
        if (!edits.empty()) {
            // a view's, trigger's or synonym's text is kept as written; what runs
            // reaches the objects by their SQLite names
            written = stmt;
            // Sorted by position and applied from the back, so a replacement does not move the
            // places of those still to be done.
            std::sort(edits.begin(), edits.end());
            for (auto e = edits.rbegin(); e != edits.rend(); ++e)
                stmt.replace(e->first.first, e->first.second - e->first.first, e->second);
            // The sum of the length changes so far, which turns a written offset into one of the
            // new text. If 5 characters at 14 become 8, the next edit, written at 30, is noted at
            // 33.
            long shift = 0;
            for (const auto &e : edits) {
                const size_t len = e.first.second - e.first.first;
                replaced.push_back({static_cast<size_t>(static_cast<long>(e.first.first) + shift), e.second.size(),
                                    e.first.first, len});
                shift += static_cast<long>(e.second.size()) - static_cast<long>(len);
            }
            Tokenize(stmt, t, errPos, lists);
        }
    }
    // messages and offsets name the objects as the statement does
    auto asWritten = [&](Translation tr) {
        // Tells the later layers whether the text that runs differs from the one written; the maps
        // to get back are filled only in that case.
        tr.storedNames = !replaced.empty();
        if (replaced.empty()) return withTest(std::move(tr));
        tr.written = written;
        tr.replaced = replaced;
        if (tr.error) {
            tr.errorPos = WrittenOffset(tr, tr.errorPos);
            // Looks for the replaced name that the error speaks of. The new text may carry an
            // alias, so the argument must match all of it or the part up to a blank. The message
            // then gets the written name without its owner, in lower case.
            for (size_t n = 0; n < replaced.size(); ++n)
                if (const std::string text = stmt.substr(replaced[n][0], replaced[n][1]);
                    !tr.errorArg.empty() && text.compare(0, tr.errorArg.size(), tr.errorArg) == 0 &&
                    (text.size() == tr.errorArg.size() || text[tr.errorArg.size()] == ' ')) {
                    std::string name = written.substr(replaced[n][2], replaced[n][3]);
                    const size_t dot = name.rfind('.');
                    tr.errorArg = Lower(dot == std::string::npos ? name : name.substr(dot + 1));
                }
        }
        return withTest(std::move(tr));
    };
    Translation claimed;
    // The catalogue statements get the first try, on the text with its names already exchanged.
    if (tokens && SyscatClaim(stmt, t, claimed)) return asWritten(std::move(claimed));
    // the tokens of stmt as it now stands go on: a long statement is not read twice
    Translation tr = TranslateStatement(stmt, ctx, stored, tokens ? &t : nullptr);
    // SyscatAdopt stands first in the condition so that it is called for every statement that was
    // not claimed, not only for CREATE TABLE.
    if (!SyscatAdopt(stmt, tr) && tr.action == Action::CreateTable) tr.source = stmt; // storage clauses
    return asWritten(std::move(tr));
}

// Maps a position of the changed text, counted from 1, back to the written one. With the entry
// {14, 8, 14, 5}, position 25 is offset 24, behind the name; the shift is 19 - 22 = -3 and the
// result is 22. Position 17 lies inside the name and gives 15. Zero or less means no position and
// is returned unchanged.
int WrittenOffset(const Translation &tr, int pos)
{
    if (pos <= 0 || tr.replaced.empty()) return pos;
    long shift = 0;
    const size_t at = static_cast<size_t>(pos - 1);
    for (const auto &r : tr.replaced) {
        if (at < r[0]) break;
        if (at < r[0] + r[1]) return static_cast<int>(r[2]) + 1; // inside a replaced name: where it begins
        // Set anew, not added up: the ends of both ranges already contain the changes of all
        // earlier entries.
        shift = static_cast<long>(r[2] + r[3]) - static_cast<long>(r[0] + r[1]);
    }
    return static_cast<int>(static_cast<long>(at) + shift) + 1;
}

// Picks the translation by the first word and fills tr with an action, a statement type and, where
// SQLite can do the work, the SQL text. Each branch returns by itself, with tr.error set if the
// syntax does not fit. Statements that are recognized but not translated here get kNotImplemented
// together with their type; an unknown first word is a syntax error.
static Translation TranslateStatement(const std::string &stmt, const TranslateContext &ctx,
                                      const std::vector<std::string> &stored, std::vector<Token> *tokens)
{
    Translation tr;
    std::vector<Token> t;
    size_t errPos = 0;
    if (tokens) t.swap(*tokens);
    else if (Tokenize(stmt, t, errPos, RowStatementText(stmt)) != 0) {
        tr.error = kSyntaxErr;
        tr.errorPos = static_cast<int>(errPos) + 1;
        return tr;
    }
    if (t.empty()) {
        tr.action = Action::NoOp;
        return tr;
    }
    // Run before the branches, as they use its notes: sysmaster tables and databases for any
    // statement, the INTO TEMP name and numbered parameters for SELECT.
    DialectNotes notes;
    DialectPrepass(t, notes, ctx.currentDb, errPos);
    tr.sysmaster.assign(notes.sysmaster.begin(), notes.sysmaster.end());
    tr.databases = notes.databases;
    std::string w0 = Upper(t[0].text);
    auto dml = [&](Action action, int type) { TranslateDml(stmt, t, ctx, stored, action, type, tr); };

    if (w0 == "SELECT") {
        dml(Action::Query, SQ_SELECT);
        // Numbered parameters are counted by the prepass and not by TranslateDml, so the two
        // counts are added.
        tr.nParams += notes.numberedParams;
        if (!tr.error && !notes.intoTemp.empty()) {
            std::string head = "CREATE TEMP TABLE \"" + notes.intoTemp + "\" AS ";
            // The positions refer to the query, which now stands behind the head. For a table t1
            // the head CREATE TEMP TABLE "t1" AS with its closing blank is 26 characters long, so
            // each entry moves by 26.
            for (auto &m : tr.posMap) m.first += head.size();
            tr.object = notes.intoTemp;
            // Must come before the next line, which overwrites tr.sqlite with the whole CREATE.
            tr.object2 = tr.sqlite; // the query: its column types go to the temporary table
            tr.sqlite = head + tr.sqlite;
            tr.action = Action::Sql;
            tr.stmtType = SQ_SELINTO;
        }
        return tr;
    }
    if (w0 == "INSERT") { dml(Action::Sql, SQ_INSERT); return tr; }
    if (w0 == "UPDATE") {
        // Accepted without doing anything, and tested before TranslateDml, which would take
        // STATISTICS for a table.
        if (IsWord(t, 1, "STATISTICS")) { tr.action = Action::NoOp; tr.stmtType = SQ_UPDSTATS; return tr; }
        dml(Action::Sql, SQ_UPDATE);
        // An UPDATE without WHERE has a statement type of its own, by which a program can tell
        // that every row was meant. DELETE does the same below.
        if (!tr.error && !tr.hasWhere) tr.stmtType = SQ_UPDALL;
        return tr;
    }
    if (w0 == "DELETE") {
        dml(Action::Sql, SQ_DELETE);
        if (!tr.error && !tr.hasWhere) tr.stmtType = SQ_DELALL;
        return tr;
    }
    if (w0 == "DATABASE") {
        tr.action = Action::Database;
        tr.stmtType = SQ_DATABASE;
        size_t i = 1;
        std::string owner;
        if (!ReadObjectName(t, i, tr.object, owner)) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
        // Skips the sign and the server name. If the name is missing, i goes one past the end,
        // which the comparison with t.size() below reports as a syntax error.
        if (IsWord(t, i, "@")) i += 2; // db@server
        if (IsWord(t, i, "EXCLUSIVE")) { tr.exclusive = true; ++i; }
        if (i != t.size()) FailAt(tr, kSyntaxErr, t, i, stmt.size());
        return tr;
    }
    if (w0 == "CLOSE" && IsWord(t, 1, "DATABASE")) {
        tr.action = Action::CloseDatabase;
        tr.stmtType = SQ_CLSDB;
        return tr;
    }
    if (w0 == "BEGIN" || w0 == "COMMIT" || w0 == "ROLLBACK") {
        tr.action = w0 == "BEGIN" ? Action::Begin : (w0 == "COMMIT" ? Action::Commit : Action::Rollback);
        tr.stmtType = w0 == "BEGIN" ? SQ_BEGWORK : (w0 == "COMMIT" ? SQ_COMMIT : SQ_ROLLBACK);
        size_t i = 1;
        // Both words are optional, but nothing may follow them: COMMIT WORK passes and COMMIT WORK
        // NOW fails at NOW.
        if (IsWord(t, i, "WORK") || IsWord(t, i, "TRANSACTION")) ++i;
        if (i != t.size()) FailAt(tr, kSyntaxErr, t, i, stmt.size());
        return tr;
    }
    if (w0 == "CREATE") {
        size_t i = 1;
        if (IsWord(t, i, "DATABASE")) {
            tr.action = Action::CreateDatabase;
            tr.stmtType = SQ_CREADB;
            ++i;
            std::string owner;
            if (!ReadObjectName(t, i, tr.object, owner)) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
            if (IsWord(t, i, "IN") && i + 1 < t.size()) { tr.dbspace = t[i + 1].text; i += 2; }
            if (IsWord(t, i, "WITH")) {
                ++i;
                // The longer forms are tested before plain LOG, or LOG MODE ANSI would be taken as
                // LOG with MODE left over. logMode becomes 1 for LOG, 2 for BUFFERED LOG and 3 for
                // LOG MODE ANSI; without WITH it is not set.
                if (IsWord(t, i, "BUFFERED") && IsWord(t, i + 1, "LOG")) { tr.logMode = 2; i += 2; }
                else if (IsWord(t, i, "LOG") && IsWord(t, i + 1, "MODE") && IsWord(t, i + 2, "ANSI")) { tr.logMode = 3; i += 3; }
                else if (IsWord(t, i, "LOG")) { tr.logMode = 1; ++i; }
                else { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
            }
            // Steps over NLSCASE and the word after it; the setting is not kept.
            if (IsWord(t, i, "NLSCASE")) i += 2;
            if (i != t.size()) FailAt(tr, kSyntaxErr, t, i, stmt.size());
            return tr;
        }
        bool temp = false;
        // These words may stand in any order and number. Only TEMP has an effect; the others are
        // read and dropped.
        while (IsWord(t, i, "TEMP") || IsWord(t, i, "RAW") || IsWord(t, i, "STANDARD") || IsWord(t, i, "STATIC")) {
            temp = temp || IsWord(t, i, "TEMP");
            ++i;
        }
        if (IsWord(t, i, "TABLE")) {
            tr.stmtType = temp ? SQ_CRETEMP : SQ_CRETAB;
            CreateTable(stmt, t, i + 1, tr, ctx);
            // Set after the call, as CreateTable starts behind the word TABLE and does not see
            // TEMP.
            tr.table.temp = temp;
            return tr;
        }
        bool unique = false;
        // DISTINCT means the same as UNIQUE for an index. CLUSTER is accepted and leaves no trace
        // in the SQL.
        while (IsWord(t, i, "UNIQUE") || IsWord(t, i, "DISTINCT") || IsWord(t, i, "CLUSTER")) {
            unique = unique || !IsWord(t, i, "CLUSTER");
            ++i;
        }
        if (IsWord(t, i, "INDEX")) {
            tr.action = Action::Sql;
            tr.stmtType = SQ_CREIDX;
            ++i;
            std::string name, owner, table;
            if (!ReadObjectName(t, i, name, owner) || !IsWord(t, i, "ON")) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
            ++i;
            if (!ReadObjectName(t, i, table, owner) || !IsWord(t, i, "(")) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
            std::string cols;
            ++i;
            while (i < t.size() && !t[i].Is(")")) {
                // Takes each name in the list as a column. DESC is carried over by looking one
                // token ahead; ASC is the default order and is left out.
                if (t[i].kind == Token::Ident && !t[i].Is("ASC") && !t[i].Is("DESC")) {
                    if (!cols.empty()) cols += ", ";
                    cols += "\"" + Lower(t[i].text) + "\"";
                    if (IsWord(t, i + 1, "DESC")) cols += " DESC";
                } else if (!t[i].Is(",") && !t[i].Is("ASC") && !t[i].Is("DESC")) {
                    ++i; // operator class
                    continue;
                }
                ++i;
            }
            // The list was not closed. When it is, whatever follows the ")", such as FILLFACTOR or
            // IN dbspace, is ignored.
            if (i >= t.size()) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
            tr.object = name;
            // CREATE UNIQUE INDEX ix ON t (a DESC, b) becomes CREATE UNIQUE INDEX "ix" ON "t" ("a"
            // DESC, "b"). The owners read above do not appear in it.
            tr.sqlite = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX \"" + name + "\" ON \"" + table + "\" (" + cols + ")";
            return tr;
        }
        if (IsWord(t, i, "VIEW")) {
            tr.action = Action::Sql;
            tr.stmtType = SQ_CREVIEW;
            size_t j = i + 1;
            std::string name, owner;
            if (!ReadObjectName(t, j, name, owner)) { FailAt(tr, kSyntaxErr, t, j, stmt.size()); return tr; }
            std::string head = "CREATE VIEW \"" + name + "\" ";
            if (IsWord(t, j, "(")) {
                size_t k = j;
                while (k < t.size() && !t[k].Is(")")) ++k;
                if (k >= t.size()) { FailAt(tr, kSyntaxErr, t, k, stmt.size()); return tr; }
                // The view's column list is copied as written, parentheses included.
                head += RawBetween(stmt, t, j, k + 1) + " ";
                j = k + 1;
            }
            if (!IsWord(t, j, "AS")) { FailAt(tr, kSyntaxErr, t, j, stmt.size()); return tr; }
            ++j;
            if (j >= t.size()) { FailAt(tr, kSyntaxErr, t, j, stmt.size()); return tr; }
            size_t end = t.size();
            // SQLite has no WITH CHECK OPTION, so the three words are cut off before the query is
            // translated.
            if (end >= 3 && t[end - 1].Is("OPTION") && t[end - 2].Is("CHECK") && t[end - 3].Is("WITH")) end -= 3;
            std::string body = RawBetween(stmt, t, j, end);
            TranslateContext inner = ctx;
            // The body already contains the SQLite names put in by the outer Translate; passing
            // them on lets the inner translation recognize them.
            inner.storedNames.insert(inner.storedNames.end(), stored.begin(), stored.end());
            Translation sub = Translate(body, inner);
            if (sub.error) {
                tr.error = sub.error;
                // The inner position counts from 1 within the body, and t[j].pos counts from 0
                // within stmt, so the plain sum is right: error 8 in a body that starts at offset
                // 17 is position 25.
                tr.errorPos = sub.errorPos + static_cast<int>(t[j].pos);
                tr.errorArg = sub.errorArg;
                return tr;
            }
            tr.object = name;
            tr.sqlite = head + "AS " + sub.sqlite;
            return tr;
        }
        // The type is set before the failure, so the caller can still tell which statement was
        // refused.
        tr.stmtType = StatementTypeOfCreate(t);
        FailAt(tr, kNotImplemented, t, 0, stmt.size());
        return tr;
    }
    if (w0 == "DROP") {
        // The name is expected right after the kind. IF EXISTS does not get in the way, because
        // Translate has blanked it out and read the tokens again.
        size_t i = 2;
        std::string name, owner;
        if (IsWord(t, 1, "TABLE")) {
            tr.action = Action::DropTable;
            tr.stmtType = SQ_DRPTAB;
            if (!ReadObjectName(t, i, tr.object, owner)) FailAt(tr, kSyntaxErr, t, i, stmt.size());
            return tr;
        }
        if (IsWord(t, 1, "DATABASE")) {
            tr.action = Action::DropDatabase;
            tr.stmtType = SQ_DROPDB;
            if (!ReadObjectName(t, i, tr.object, owner)) FailAt(tr, kSyntaxErr, t, i, stmt.size());
            return tr;
        }
        // Only VIEW and INDEX become SQL text at this point. Tables and databases get actions of
        // their own, with the name in tr.object.
        if (IsWord(t, 1, "VIEW") || IsWord(t, 1, "INDEX")) {
            bool view = IsWord(t, 1, "VIEW");
            tr.action = Action::Sql;
            tr.stmtType = view ? SQ_DROPVIEW : SQ_DRPIDX;
            if (!ReadObjectName(t, i, name, owner)) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
            tr.object = name;
            tr.sqlite = std::string(view ? "DROP VIEW \"" : "DROP INDEX \"") + name + "\"";
            return tr;
        }
        if (IsWord(t, 1, "PROCEDURE") || IsWord(t, 1, "FUNCTION")) tr.stmtType = SQ_DRPPROC;
        else if (IsWord(t, 1, "TRIGGER")) tr.stmtType = SQ_DRPTRIG;
        else if (IsWord(t, 1, "SYNONYM")) tr.stmtType = SQ_DROPSYN;
        else if (IsWord(t, 1, "SEQUENCE")) tr.stmtType = SQ_DRPSEQ;
        else tr.stmtType = SQ_OTHER;
        FailAt(tr, kNotImplemented, t, 0, stmt.size());
        return tr;
    }
    if (w0 == "RENAME") {
        if (IsWord(t, 1, "TABLE")) {
            tr.action = Action::RenameTable;
            tr.stmtType = SQ_RENTAB;
            size_t i = 2;
            std::string owner;
            // After the first name, i stands on TO, and the new name must be a plain identifier
            // without an owner. The checks run from left to right, so t[i + 1] is read only once
            // it is known to exist.
            if (!ReadObjectName(t, i, tr.object, owner) || !IsWord(t, i, "TO") || i + 1 >= t.size() ||
                t[i + 1].kind != Token::Ident) {
                FailAt(tr, kSyntaxErr, t, i, stmt.size());
                return tr;
            }
            tr.object2 = Lower(t[i + 1].text);
            return tr;
        }
        tr.stmtType = IsWord(t, 1, "COLUMN") ? SQ_RENCOL : (IsWord(t, 1, "DATABASE") ? SQ_RENDB : SQ_OTHER);
        FailAt(tr, kNotImplemented, t, 0, stmt.size());
        return tr;
    }
    if (w0 == "TRUNCATE") {
        size_t i = 1;
        if (IsWord(t, i, "TABLE")) ++i;
        std::string name, owner;
        tr.stmtType = SQ_TRUNCATE;
        if (!ReadObjectName(t, i, name, owner)) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
        tr.action = Action::Sql;
        // SQLite has no TRUNCATE, so the rows are removed by a DELETE without WHERE. Options after
        // the table's name are not looked at.
        tr.sqlite = "DELETE FROM \"" + name + "\"";
        tr.tables = {name};
        return tr;
    }
    if (w0 == "SET") {
        // SET statements run nothing in SQLite. What matters of them is handed on in fields:
        // explain here, and lockWait below.
        tr.action = Action::NoOp;
        tr.stmtType = IsWord(t, 1, "ISOLATION") ? SQ_ISOLATE : SQ_SETOTHER;
        // 1 for ON, 0 for OFF and -1 for any other form of SET EXPLAIN.
        if (IsWord(t, 1, "EXPLAIN")) tr.explain = IsWord(t, 2, "ON") ? 1 : IsWord(t, 2, "OFF") ? 0 : -1;
        if (IsWord(t, 1, "LOCK") && IsWord(t, 2, "MODE") && IsWord(t, 3, "TO")) {
            // NOT WAIT | WAIT [seconds]
            size_t i = 4;
            if (IsWord(t, i, "NOT") && IsWord(t, i + 1, "WAIT")) {
                tr.lockWait = 0;
                i += 2;
            } else if (IsWord(t, i, "WAIT")) {
                // -1 stands for WAIT without a limit and is replaced if a number of seconds
                // follows; NOT WAIT gives 0.
                tr.lockWait = -1;
                ++i;
                if (i < t.size() && t[i].kind == Token::Number) {
                    char *end = nullptr;
                    const long n = std::strtol(t[i].text.c_str(), &end, 10);
                    // Refuses 1.5 or 1e3, where strtol stops before the end, and anything above
                    // 2147483 seconds, the largest value that still fits an int when multiplied by
                    // 1000.
                    if (*end || n < 0 || n > 0x7FFFFFFF / 1000) { FailAt(tr, kSyntaxErr, t, i, stmt.size()); return tr; }
                    tr.lockWait = static_cast<int>(n);
                    ++i;
                }
            }
            // A lockWait still at -2 means that neither NOT WAIT nor WAIT was read after TO; a
            // leftover token is an error too.
            if (tr.lockWait == -2 || i != t.size()) FailAt(tr, kSyntaxErr, t, i, stmt.size());
        }
        return tr;
    }
    if (w0 == "LOCK" || w0 == "UNLOCK") {
        tr.action = Action::NoOp;
        tr.stmtType = w0 == "LOCK" ? SQ_LOCKTAB : SQ_UNLOCKTAB;
        // LOCK TABLE [owner.]table IN SHARE | EXCLUSIVE MODE, UNLOCK TABLE [owner.]table
        size_t i = 1;
        std::string owner;
        // The increment takes effect before the second half of the condition, so the name is read
        // from token 2.
        if (!IsWord(t, i++, "TABLE") || !ReadObjectName(t, i, tr.object, owner)) {
            FailAt(tr, kSyntaxErr, t, i, stmt.size());
            return tr;
        }
        if (w0 == "LOCK") {
            // IsWord is given indexes that may lie past the end, so a statement cut short, such as
            // LOCK TABLE t IN, ends here as a syntax error.
            if (!IsWord(t, i, "IN") || !(IsWord(t, i + 1, "SHARE") || IsWord(t, i + 1, "EXCLUSIVE")) ||
                !IsWord(t, i + 2, "MODE")) {
                FailAt(tr, kSyntaxErr, t, i, stmt.size());
                return tr;
            }
            tr.exclusive = IsWord(t, i + 1, "EXCLUSIVE");
            i += 3;
        }
        // The syntax is checked to the end first. Only then is the table looked up, and one
        // without any columns counts as not existing; without the callback the test is left out.
        if (i != t.size()) FailAt(tr, kSyntaxErr, t, i, stmt.size());
        else if (ctx.tableColumns && ctx.tableColumns(tr.object).empty()) {
            tr.errorArg = tr.object;
            FailAt(tr, -206, t, 2, stmt.size());
        }
        return tr;
    }
    if (w0 == "GRANT" || w0 == "REVOKE") {
        // Rights are accepted and not recorded by this branch, and the rest of the statement is
        // not checked here.
        tr.action = Action::NoOp;
        tr.stmtType = w0 == "GRANT" ? SQ_GRANT : SQ_REVOKE;
        return tr;
    }
    // SplTranslateCall gets the first try at EXECUTE and fills tr itself. Only when it returns
    // false does the statement fall to the refusal below.
    if (w0 == "EXECUTE" && SplTranslateCall(stmt, t, ctx, tr)) return tr;
    if (w0 == "ALTER" || w0 == "EXECUTE") {
        tr.stmtType = w0 == "ALTER" ? SQ_ALTER : SQ_EXECPROC;
        FailAt(tr, kNotImplemented, t, 0, stmt.size());
        return tr;
    }
    // Reached by every first word without a branch, and also by CLOSE without DATABASE. The error
    // points at the first token.
    FailAt(tr, kSyntaxErr, t, 0, stmt.size());
    return tr;
}

} // namespace vntifx
