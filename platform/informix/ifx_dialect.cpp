/*
 * Rewrites the token list of a SELECT, INSERT, UPDATE or DELETE in place, turning Informix forms
 * into ones closer to SQLite; other statements pass through untouched. DialectPrepass runs the
 * passes in a fixed order over one shared vector, and what they learn on the way goes into
 * DialectNotes. Casts and qualifiers go first, so that the later passes meet plain table names or
 * names under temp or sysmaster. OUTER lists are then parsed into a tree of Node, the WHERE
 * conditions are hung on that tree, and it is written back as LEFT JOINs. Keyword quoting comes
 * last because it changes the token text that the other passes compare.
 */
#include "ifx_dialect.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vntifx {

namespace {

// Looking past the end of the list yields false, so the passes can test several tokens ahead
// without checking the size first.
bool At(const std::vector<Token> &t, size_t i, const char *w) { return i < t.size() && t[i].Is(w); }
bool IsIdent(const std::vector<Token> &t, size_t i) { return i < t.size() && t[i].kind == Token::Ident; }

// Synthesized tokens sit at `anchor` with a length of 1, so the emitter puts
// blanks between them and their neighbours.
Token Synth(Token::Kind kind, const std::string &text, size_t anchor)
{
    Token k;
    k.kind = kind;
    k.text = text;
    k.pos = anchor;
    k.len = 1;
    return k;
}

// A parenthesis carries the depth of the text around it, not of the text inside: a ( b ) c gives 0
// 0 1 0 0. RewriteOuter relies on this, since the ")" that ends a subquery is then already below
// the depth of its FROM. The result is indexed like t and is stale after an insert or erase.
std::vector<int> Depths(const std::vector<Token> &t)
{
    std::vector<int> d(t.size());
    int depth = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind == Token::Punct && t[i].text == ")") --depth;
        d[i] = depth;
        if (t[i].kind == Token::Punct && t[i].text == "(") ++depth;
    }
    return d;
}

// `open` must be the index of a "(", so that the count starts at 1 and the first return to 0 is
// its partner. The result is npos when the list ends before that.
size_t MatchingClose(const std::vector<Token> &t, size_t open)
{
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i].kind != Token::Punct) continue;
        if (t[i].text == "(") ++depth;
        else if (t[i].text == ")" && --depth == 0) return i;
    }
    return std::string::npos;
}

// ---- casts: expr::TYPE[(n[,m])] and expr::DATETIME YEAR TO SECOND
void DropCasts(std::vector<Token> &t)
{
    static const char *units[] = {"YEAR", "MONTH", "DAY", "HOUR", "MINUTE", "SECOND", "FRACTION", "TO"};
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i].kind != Token::Punct || t[i].text != "::" || !IsIdent(t, i + 1)) continue;
        size_t j = i + 2;
        // The qualifier words are swallowed after DATETIME and INTERVAL only; after another type a
        // word such as DAY may be an alias and has to stay.
        bool dt = t[i + 1].Is("DATETIME") || t[i + 1].Is("INTERVAL");
        // Precision and qualifier words may alternate, so both are tried until neither fits:
        // INTERVAL DAY(3) TO SECOND is consumed as DAY, (3), TO, SECOND. An unclosed parenthesis
        // ends the cast in front of it.
        for (;;) {
            if (At(t, j, "(")) {
                size_t c = MatchingClose(t, j);
                if (c == std::string::npos) break;
                j = c + 1;
                continue;
            }
            bool unit = false;
            if (dt)
                for (const char *u : units) unit = unit || At(t, j, u);
            if (!unit) break;
            ++j;
        }
        t.erase(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(j));
        // The token after the cast has moved to index i and must be looked at too, as in
        // x::CHAR(10)::INT. At i = 0 the unsigned index wraps and the loop's ++i brings it back to
        // 0.
        --i;
    }
}

// ---- db:, db@server: prefixes and the owner that may follow them
void DropPrefixes(std::vector<Token> &t, DialectNotes &notes, const std::string &currentDb)
{
    for (size_t i = 0; i < t.size(); ++i) {
        if (!IsIdent(t, i)) continue;
        // n is the number of tokens in the prefix: 2 for stores: and 4 for stores@srv:, where the
        // server name is dropped without being noted.
        size_t n = 0;
        if (At(t, i + 1, ":")) n = 2;
        else if (At(t, i + 1, "@") && IsIdent(t, i + 2) && At(t, i + 3, ":")) n = 4;
        if (!n) continue;
        std::string db;
        for (char c : t[i].text) db += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // The position is taken before the erase, because the tokens put in below need a place in
        // the statement text and t[i] will be another token by then.
        size_t anchor = t[i].pos;
        t.erase(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(i + n));
        // What follows the prefix may still be owner.table, with the owner as a plain or a quoted
        // name. Thus stores@srv:bob.items loses four tokens here and two more, leaving items.
        if (i + 2 < t.size() && (t[i].kind == Token::String || t[i].kind == Token::Ident) && t[i + 1].Is(".") &&
            IsIdent(t, i + 2))
            t.erase(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(i + 2));
        notes.databases.push_back(db);
        if (db == "sysmaster" && IsIdent(t, i) && !At(t, i + 1, "(")) {
            std::string name = Lower(t[i].text);
            // Tables known to IsSysmasterTable are read from the temp schema, other sysmaster
            // tables from the sysmaster schema. With sysmaster as the current database the latter
            // need no schema and stay bare. So sysmaster:sysdatabases becomes temp.sysdatabases.
            const char *schema = IsSysmasterTable(name) ? "temp" : (currentDb != "sysmaster" ? "sysmaster" : nullptr);
            if (IsSysmasterTable(name)) notes.sysmaster.insert(name);
            if (schema) {
                t.insert(t.begin() + static_cast<long>(i), {Synth(Token::Ident, schema, anchor), Synth(Token::Punct, ".", anchor)});
                // Steps over the two inserted tokens to the table name, which the loop then leaves
                // behind.
                i += 2;
            }
        }
    }
}

// ---- tables named in FROM lists, INTO, UPDATE: owners dropped, sysmaster tables found
void TablePositions(std::vector<Token> &t, DialectNotes &notes)
{
    // One flag for each parenthesis depth tells whether that level is inside a FROM list, so that
    // a comma in a select list or function call is not taken for one between tables. A subquery
    // has its own flag and leaves that of the enclosing level alone.
    std::vector<bool> inFrom(1, false);
    int depth = 0;
    auto setFrom = [&](int d, bool v) {
        if (d < 0) return;
        if (static_cast<size_t>(d) >= inFrom.size()) inFrom.resize(static_cast<size_t>(d) + 1, false);
        inFrom[static_cast<size_t>(d)] = v;
    };
    auto fromAt = [&](int d) { return d >= 0 && static_cast<size_t>(d) < inFrom.size() && inFrom[static_cast<size_t>(d)]; };
    for (size_t i = 0; i < t.size(); ++i) {
        const Token &k = t[i];
        bool position = false;
        if (k.kind == Token::Punct && k.text == "(") {
            ++depth;
            // A parenthesis opens a table list only after OUTER. In FROM a, OUTER (b, c) depth 1
            // is therefore marked, and both b and its neighbour after the comma count as tables;
            // in a subquery the mark waits for its own FROM.
            setFrom(depth, i > 0 && t[i - 1].Is("OUTER"));
            position = fromAt(depth);
        } else if (k.kind == Token::Punct && k.text == ")") {
            setFrom(depth, false);
            --depth;
        } else if (k.Is("FROM")) {
            setFrom(depth, true);
            position = true;
        } else if (k.Is("WHERE") || k.Is("GROUP") || k.Is("ORDER") || k.Is("HAVING") || k.Is("UNION") ||
                   k.Is("SET") || k.Is("ON") || k.Is("FOR") || k.Is("INTO") || k.Is("VALUES")) {
            setFrom(depth, false);
            // INTO ends a FROM list, yet at depth 0 a table name can follow it, as in INSERT INTO
            // items.
            position = k.Is("INTO") && depth == 0;
        } else if (k.Is(",")) {
            position = fromAt(depth);
        } else if (k.Is("JOIN") || (k.Is("OUTER") && !At(t, i + 1, "("))) {
            position = true;
        } else if (k.Is("UPDATE") && i == 0) {
            position = true;
        }
        if (!position) continue;
        size_t j = i + 1;
        // The OUTER token, or the parenthesis behind it, marks the table position when the loop
        // gets there.
        if (At(t, j, "OUTER")) continue; // its own turn
        bool quotedOwner = j < t.size() && t[j].kind == Token::String;
        if (!quotedOwner && (!IsIdent(t, j) || t[j].Is("SELECT") || t[j].Is("TABLE"))) continue;
        // Exactly two name parts are taken as owner.table. A third part or an opening parenthesis
        // after them means something else, and the tokens are kept.
        if (At(t, j + 1, ".") && IsIdent(t, j + 2) && !At(t, j + 3, ".") && !At(t, j + 3, "(")) {
            if (t[j].Is("temp") || t[j].Is("sysmaster")) continue; // schemas, not owners
            t.erase(t.begin() + static_cast<long>(j), t.begin() + static_cast<long>(j + 2)); // owner.
        }
        if (!IsIdent(t, j) || At(t, j + 1, "(")) continue;
        std::string name = Lower(t[j].text);
        if (IsSysmasterTable(name)) {
            notes.sysmaster.insert(name);
            size_t anchor = t[j].pos;
            // The insert may move the vector's storage, so the reference k must not be read after
            // it.
            t.insert(t.begin() + static_cast<long>(j), {Synth(Token::Ident, "temp", anchor), Synth(Token::Punct, ".", anchor)});
        }
    }
}

// ---- Informix OUTER joins -> LEFT JOIN with their conditions moved to ON
struct Node {
    size_t s = 0, e = 0;            // simple table: tokens [s, e)
    bool outer = false, group = false;
    std::vector<Node> kids;
    std::set<std::string> own;       // names of tables owned directly (not through a nested outer)
    int depth = 0;                   // nesting of outer nodes
    int order = 0;
    // WHERE conjuncts that belong in the ON clause of this outer node, as copies of their tokens.
    std::vector<std::vector<Token>> conds;
};

bool IsTerminator(const Token &k)
{
    static const char *words[] = {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "INTO", "FOR", "INTERSECT", "EXCEPT", "LIMIT"};
    for (const char *w : words)
        if (k.Is(w)) return true;
    return false;
}

// Splits tokens [s, e) at commas outside parentheses and recurses into groups. An empty entry
// makes it return false, with `out` possibly half filled, so the caller must drop the tree in that
// case.
bool ParseList(const std::vector<Token> &t, size_t s, size_t e, std::vector<Node> &out)
{
    size_t a = s;
    int depth = 0;
    // The loop runs one step past the last token, and i == e acts as a closing comma for the last
    // entry.
    for (size_t i = s; i <= e; ++i) {
        if (i < e && t[i].Is("(")) ++depth;
        else if (i < e && t[i].Is(")")) --depth;
        if (i < e && !(depth == 0 && t[i].Is(","))) continue;
        if (a >= i) return false;
        Node n;
        size_t b = i;
        if (t[a].Is("OUTER")) { n.outer = true; ++a; }
        if (a >= b) return false;
        // Only a parenthesis that spans the whole entry is a group. A subquery in parentheses is
        // kept as a simple range, so its inner commas and tables are not mistaken for list
        // entries.
        if (t[a].Is("(") && MatchingClose(t, a) == b - 1 && !At(t, a + 1, "SELECT")) {
            n.group = true;
            if (!ParseList(t, a + 1, b - 1, n.kids)) return false;
        } else {
            n.s = a;
            n.e = b;
        }
        out.push_back(std::move(n));
        a = i + 1;
    }
    return true;
}

// Names of a simple table reference: the table and its alias.
void NamesOf(const std::vector<Token> &t, const Node &n, std::set<std::string> &names)
{
    size_t a = n.s;
    if ((At(t, a, "temp") || At(t, a, "sysmaster")) && At(t, a + 1, ".")) a += 2;
    if (a < n.e && t[a].kind == Token::Ident) names.insert(Lower(t[a].text));
    if (n.e > a + 1 && t[n.e - 1].kind == Token::Ident) names.insert(Lower(t[n.e - 1].text));
}

// Walks the tree and gives each table's names to the nearest enclosing outer node; tables under no
// outer have no owner and are not recorded. In a, OUTER (b, OUTER c) the first outer owns b at
// depth 1 and the second owns c at depth 2. `outers` receives pointers into the tree, so no Node
// may be added or moved afterwards.
void Annotate(const std::vector<Token> &t, std::vector<Node> &list, Node *owner, int depth, int &order,
              std::vector<Node *> &outers)
{
    for (auto &n : list) {
        Node *own = owner;
        int d = depth;
        if (n.outer) {
            own = &n;
            d = depth + 1;
            n.depth = d;
            n.order = order++;
            outers.push_back(&n);
        }
        if (n.group) Annotate(t, n.kids, own, d, order, outers);
        else if (own) NamesOf(t, n, own->own);
    }
}

void Emit(const std::vector<Token> &t, const std::vector<Node> &list, size_t anchor, std::vector<Token> &out);

void EmitNode(const std::vector<Token> &t, const Node &n, size_t anchor, std::vector<Token> &out)
{
    if (n.group && n.kids.size() == 1 && !n.kids[0].outer) {
        EmitNode(t, n.kids[0], anchor, out); // outer(t): one table, no parentheses
    } else if (n.group) {
        out.push_back(Synth(Token::Punct, "(", anchor));
        Emit(t, n.kids, anchor, out);
        out.push_back(Synth(Token::Punct, ")", anchor));
    } else {
        out.insert(out.end(), t.begin() + static_cast<long>(n.s), t.begin() + static_cast<long>(n.e));
    }
}

// Writes the plain tables first and the outer ones after them, so that each LEFT JOIN has the
// plain tables of its list on its left and its ON clause may name them. FROM a, OUTER b, c becomes
// a, c LEFT JOIN b ON (...).
void Emit(const std::vector<Token> &t, const std::vector<Node> &list, size_t anchor, std::vector<Token> &out)
{
    bool first = true;
    for (const auto &n : list) {
        if (n.outer) continue;
        if (!first) out.push_back(Synth(Token::Punct, ",", anchor));
        first = false;
        EmitNode(t, n, anchor, out);
    }
    for (const auto &n : list) {
        if (!n.outer) continue;
        out.push_back(Synth(Token::Ident, "LEFT", anchor));
        out.push_back(Synth(Token::Ident, "JOIN", anchor));
        EmitNode(t, n, anchor, out);
        out.push_back(Synth(Token::Ident, "ON", anchor));
        // An outer table that no condition mentions is joined on 1 = 1, which pairs it with every
        // row on the left.
        if (n.conds.empty()) {
            out.push_back(Synth(Token::Number, "1", anchor));
            out.push_back(Synth(Token::Punct, "=", anchor));
            out.push_back(Synth(Token::Number, "1", anchor));
        }
        for (size_t c = 0; c < n.conds.size(); ++c) {
            if (c) out.push_back(Synth(Token::Ident, "AND", anchor));
            out.push_back(Synth(Token::Punct, "(", anchor));
            out.insert(out.end(), n.conds[c].begin(), n.conds[c].end());
            out.push_back(Synth(Token::Punct, ")", anchor));
        }
    }
}

// Rewrites the first FROM at or after `from` whose list holds OUTER; the index
// of that FROM, or npos when none is left.
size_t RewriteOuter(std::vector<Token> &t, size_t from)
{
    // Computed anew on each call, because the previous rewrite has shifted the indexes.
    std::vector<int> depth = Depths(t);
    for (size_t f = from; f < t.size(); ++f) {
        if (!t[f].Is("FROM")) continue;
        int d = depth[f];
        size_t e = f + 1;
        bool outer = false, ansi = false;
        // The list ends at a clause word on the level of its FROM, or where the depth falls below
        // it, which is the parenthesis closing a subquery. Clause words inside nested parentheses
        // do not count.
        while (e < t.size() && !(depth[e] == d && IsTerminator(t[e])) && !(depth[e] < d)) {
            if (depth[e] == d && t[e].Is("OUTER")) outer = true;
            if (depth[e] == d && (t[e].Is("JOIN") || t[e].Is("ON"))) ansi = true;
            ++e;
        }
        // A list that mixes OUTER with JOIN or ON at the same level is left as it stands.
        if (!outer || ansi) continue;
        std::vector<Node> top;
        if (!ParseList(t, f + 1, e, top)) continue;
        std::vector<Node *> outers;
        int order = 0;
        Annotate(t, top, nullptr, 0, order, outers);
        // WHERE conjuncts
        size_t w = e, we = e;
        std::vector<std::pair<size_t, size_t>> conj;
        if (At(t, e, "WHERE") && depth[e] == d) {
            w = e;
            we = w + 1;
            bool orTop = false;
            while (we < t.size() && !(depth[we] == d && IsTerminator(t[we])) && !(depth[we] < d)) {
                // A top-level OR forbids splitting at AND: in x = 1 OR y = 2 AND z = 3 the AND
                // binds tighter, so cutting there would change the meaning. The clause is then
                // kept as one conjunct and moves, or stays, as a whole.
                if (depth[we] == d && t[we].Is("OR")) orTop = true;
                ++we;
            }
            size_t a = w + 1;
            bool between = false;
            for (size_t i = w + 1; i <= we; ++i) {
                // The first AND after BETWEEN belongs to it. For x BETWEEN 1 AND 5 AND y = 2 that
                // AND clears the flag and the next one cuts, giving x BETWEEN 1 AND 5 and y = 2.
                if (i < we && depth[i] == d && t[i].Is("BETWEEN")) between = true;
                bool cut = i == we || (!orTop && depth[i] == d && t[i].Is("AND") && !between);
                if (i < we && depth[i] == d && t[i].Is("AND") && between) { between = false; continue; }
                if (!cut) continue;
                if (i > a) conj.push_back({a, i});
                a = i + 1;
            }
        }
        std::vector<Token> rest;
        size_t anchor = t[f].pos;
        bool firstRest = true;
        for (const auto &[a, b] : conj) {
            std::set<std::string> refs;
            // Collects the leading qualifiers, such as c and o from c.id = o.cust. A column
            // without a qualifier adds nothing, so a condition made up of those stays in WHERE.
            for (size_t i = a; i + 1 < b; ++i)
                if (t[i].kind == Token::Ident && t[i + 1].Is(".") && !(i > a && t[i - 1].Is(".")))
                    refs.insert(Lower(t[i].text));
            Node *target = nullptr;
            for (Node *n : outers) {
                bool hit = std::any_of(refs.begin(), refs.end(), [&](const std::string &r) { return n->own.count(r) > 0; });
                // A condition that touches several outer nodes goes to the deepest, and at equal
                // depth to the one listed last, since that join comes late enough for the other
                // tables to be known. With a, OUTER (b, OUTER c), b.x = c.x goes to c and a.x =
                // b.x to b.
                if (hit && (!target || n->depth > target->depth || (n->depth == target->depth && n->order > target->order)))
                    target = n;
            }
            std::vector<Token> piece(t.begin() + static_cast<long>(a), t.begin() + static_cast<long>(b));
            if (target) {
                target->conds.push_back(std::move(piece));
            } else {
                rest.push_back(Synth(Token::Ident, firstRest ? "WHERE" : "AND", anchor));
                firstRest = false;
                rest.push_back(Synth(Token::Punct, "(", anchor));
                rest.insert(rest.end(), piece.begin(), piece.end());
                rest.push_back(Synth(Token::Punct, ")", anchor));
            }
        }
        std::vector<Token> repl;
        Emit(t, top, anchor, repl);
        repl.insert(repl.end(), rest.begin(), rest.end());
        // From here on the ranges in the tree and in conj are no longer valid; the replacement had
        // to be complete before this erase.
        t.erase(t.begin() + static_cast<long>(f + 1), t.begin() + static_cast<long>(we));
        t.insert(t.begin() + static_cast<long>(f + 1), repl.begin(), repl.end());
        // The caller continues one token after this FROM, so subqueries carried into the rewritten
        // text get their turn as well.
        return f;
    }
    return std::string::npos;
}

bool HasOuter(const std::vector<Token> &t)
{
    return std::any_of(t.begin(), t.end(), [](const Token &k) { return k.Is("OUTER"); });
}

// ---- SELECT ... INTO TEMP name [WITH NO LOG]
void IntoTemp(std::vector<Token> &t, DialectNotes &notes)
{
    if (t.empty() || !t[0].Is("SELECT")) return;
    std::vector<int> depth = Depths(t);
    for (size_t i = 0; i + 2 < t.size(); ++i) {
        if (depth[i] != 0 || !t[i].Is("INTO") || !t[i + 1].Is("TEMP") || !IsIdent(t, i + 2)) continue;
        notes.intoTemp = Lower(t[i + 2].text);
        size_t j = i + 3;
        if (At(t, j, "WITH") && At(t, j + 1, "NO") && At(t, j + 2, "LOG")) j += 3;
        t.erase(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(j));
        return;
    }
}

// ---- identifiers after a dot that SQLite would read as keywords (d.default, s.order)
void QuoteKeywords(std::vector<Token> &t)
{
    // catalogue column names that SQLite reads as keywords, unqualified in a
    // select list, a simple condition (also of a CASE) or as the alias after END
    static const std::set<std::string> columns = {"default", "order", "collate", "partition", "key", "action",
                                                  "primary", "references", "check", "index", "group", "desc", "asc",
                                                  "temp", "view", "trigger", "row", "rows", "range", "match", "plan"};
    auto in = [&](size_t k, std::initializer_list<const char *> words) {
        // An index past the end counts as a match, which is why the calls below test i + 1 against
        // the size themselves.
        if (k >= t.size()) return true;
        for (const char *w : words)
            if (t[k].Is(w)) return true;
        return false;
    };
    for (size_t i = 1; i < t.size(); ++i) {
        if (t[i].kind != Token::Ident) continue;
        bool keyword = sqlite3_keyword_check(t[i].text.c_str(), static_cast<int>(t[i].text.size())) != 0;
        if (!keyword) continue;
        // After a dot a name cannot be a clause word, so there a keyword is quoted whatever it is.
        // Elsewhere it must be in the column list and have fitting neighbours: SELECT order, x is
        // quoted, while ORDER in FROM t ORDER BY x is not.
        bool quote = t[i - 1].Is(".");
        if (!quote && columns.count(Lower(t[i].text)))
            quote = (in(i - 1, {"SELECT", ",", "DISTINCT", "UNIQUE"}) && i + 1 < t.size() && in(i + 1, {",", "FROM"})) ||
                    (in(i - 1, {"END"}) && i + 1 < t.size() && in(i + 1, {",", "FROM"})) ||
                    (in(i - 1, {"WHERE", "AND", "OR", "WHEN"}) && i + 1 < t.size() &&
                     in(i + 1, {"=", "<>", "!=", "<", ">", "<=", ">=", "IS", "IN", "LIKE", "MATCHES", "BETWEEN"}));
        if (quote) t[i].text = "\"" + Lower(t[i].text) + "\"";
    }
}

// ---- seq.NEXTVAL / seq.CURRVAL -> ifx_seq('seq', 1 | 0)
void Sequences(std::vector<Token> &t)
{
    for (size_t i = 0; i + 2 < t.size(); ++i) {
        // owner.seq.NEXTVAL: the translator has checked the owner and put in the
        // SQLite name of a sequence kept under one of its own
        if ((IsIdent(t, i) || t[i].kind == Token::String) && !(i > 0 && t[i - 1].Is(".")) && i + 4 < t.size() &&
            t[i + 1].Is(".") && IsIdent(t, i + 2) && t[i + 3].Is(".") && (t[i + 4].Is("NEXTVAL") || t[i + 4].Is("CURRVAL")))
            t.erase(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(i + 2));
        if (!IsIdent(t, i) || !t[i + 1].Is(".") || !(t[i + 2].Is("NEXTVAL") || t[i + 2].Is("CURRVAL"))) continue;
        if (i > 0 && t[i - 1].Is(".")) continue;
        size_t a = t[i].pos;
        std::string name = Lower(t[i].text);
        bool next = t[i + 2].Is("NEXTVAL");
        Token lit = Synth(Token::String, name, a);
        lit.quote = '\'';
        std::vector<Token> call = {Synth(Token::Ident, "ifx_seq", a), Synth(Token::Punct, "(", a), lit,
                                   Synth(Token::Punct, ",", a), Synth(Token::Number, next ? "1" : "0", a),
                                   Synth(Token::Punct, ")", a)};
        t.erase(t.begin() + static_cast<long>(i), t.begin() + static_cast<long>(i + 3));
        t.insert(t.begin() + static_cast<long>(i), call.begin(), call.end());
        // Moves to the closing parenthesis of the six inserted tokens, so the scan resumes behind
        // the call.
        i += call.size() - 1;
    }
}

} // namespace

bool IsSysmasterTable(const std::string &name)
{
    static const std::set<std::string> names = {
        "sysdatabases", "sysdbspartn", "sysopendb", "syssessions", "sysscblst", "sysrstcb", "sysdbslocale",
        "sysshmvals", "sysprofile", "syscfgtab", "sysconfig", "sysdbspaces", "syschunks", "systabinfo", "sysptnext",
        "sysptnhdr", "systabnames", "syssqlcurall", "syslogs", "syslcktab"};
    // The comparison is exact, so the name has to be in lower case already.
    return names.count(name) > 0;
}

int DialectPrepass(std::vector<Token> &t, DialectNotes &notes, const std::string &currentDb, size_t &errPos)
{
    errPos = 0;
    if (t.empty() || !(t[0].Is("SELECT") || t[0].Is("INSERT") || t[0].Is("UPDATE") || t[0].Is("DELETE")))
        return 0;
    DropCasts(t);
    DropPrefixes(t, notes, currentDb);
    TablePositions(t, notes);
    IntoTemp(t, notes);
    if (!t.empty() && t[0].Is("SELECT") && HasOuter(t)) {
        // conditions move in front of others: parameters keep their numbers
        int n = 0;
        // Numbers are given in the original order, before anything moves. In WHERE a.x = ? AND
        // a.id = b.id AND b.y = ? with b outer, the ON clause comes to hold ?2 ahead of the ?1 in
        // WHERE, and each value still reaches its own place.
        for (auto &k : t)
            if (k.kind == Token::Param) {
                k.kind = Token::Ident;
                k.text = "?" + std::to_string(++n);
            }
        notes.numberedParams = n;
        size_t from = 0;
        while ((from = RewriteOuter(t, from)) != std::string::npos) ++from;
    }
    // Must precede the quoting: in bob.order.NEXTVAL the word after the dot is a keyword, and its
    // added quotes would end up in the sequence name.
    Sequences(t);
    QuoteKeywords(t);
    return 0;
}

} // namespace vntifx
