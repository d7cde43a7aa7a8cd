// Parser of stored routines: statement structure, variables and scopes.
// Expressions and SQL statements are kept as text for the translator.
#include "ifx_spl_ast.h"
#include "ifx_spl.h"

#include "vntifx.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vntifx::spl {

namespace {

// Reported both when the tokenizer refuses the text and when the parser does; only the position in
// the error tells such failures apart.
constexpr int kSyntaxError = -201;
// Blocks nest by recursion here and again when the routine runs: a text nested
// deeper is refused rather than let it run the stack out.
constexpr int kMaxNesting = 128;

// Thrown from any depth of the parse and caught in ParseRoutine. pos is a zero-based offset into
// the source text, not a token index.
struct Fail {
    size_t pos;
};

// Words that begin a statement: an expression without a closing word (WHILE,
// FOR ... TO, FOR ... STEP) ends before the first of them.
bool StartsStatement(const Token &t)
{
    static const char *const words[] = {"IF", "LET", "WHILE", "FOR", "FOREACH", "BEGIN", "CALL", "RETURN", "EXIT",
                                        "CONTINUE", "RAISE", "SYSTEM", "TRACE", "DEFINE", "ON", "SELECT", "INSERT",
                                        "UPDATE", "DELETE", "EXECUTE", "SET", "DROP", "CREATE", "END", "LOCK",
                                        "UNLOCK", "GRANT", "REVOKE", "COMMIT", "ROLLBACK", "ALTER", "RENAME",
                                        "TRUNCATE", "DATABASE", "LOAD", "UNLOAD", "MERGE", "ELIF", "ELSE"};
    // A ";" is the one token other than a word that counts here, so an expression without a
    // closing word also ends at an explicit separator.
    if (t.kind != Token::Ident) return t.Is(";");
    return std::any_of(std::begin(words), std::end(words), [&](const char *w) { return t.Is(w); });
}

// Recursive descent over the token vector with one shared cursor, m_i. Run reads the header and
// then the body through List, which opens a scope and calls Statement for each statement;
// Statement calls List again for nested bodies, so the Node tree mirrors the block structure.
// Expressions and SQL are not parsed: ExprUntil and ReadSql find where they end, and Span cuts
// that piece out of the source. Variables are resolved while parsing, so a DEFINE must be read
// before a statement that names its variable as a target. Any mismatch throws Fail.
class Parser {
public:
    // src and r are held by reference and must outlive the parser; the tokens are taken over.
    Parser(const std::string &src, std::vector<Token> toks, Routine &r) : m_src(src), m_t(std::move(toks)), m_r(r) {}

    // Reads one whole CREATE statement, filling the Routine as it goes. After a Fail the Routine
    // is left half filled and must be dropped, as ParseRoutine does.
    void Run()
    {
        // A reference and not a copy: the helpers called below move the same cursor, so i is up to
        // date after each of them.
        size_t &i = m_i;
        Expect("CREATE");
        if (At("DBA")) { m_r.dba = true; ++i; }
        if (At("FUNCTION")) m_r.isFunction = true;
        else if (!At("PROCEDURE")) throw Fail{Pos()};
        ++i;
        ReadName(m_r.name, m_r.owner);
        // Scope 0 holds the parameters and must exist before the first Declare(0, ...). The body
        // gets its own scope with 0 as parent, so a DEFINE there may reuse a parameter's name and
        // hides it instead of failing as a duplicate.
        m_r.scopes.push_back(Scope{});
        Expect("(");
        if (!At(")")) {
            for (;;) {
                Param p;
                if (At("OUT") || At("INOUT")) { p.out = true; ++i; }
                p.name = Ident();
                ReadType(p.type, nullptr, nullptr);
                if (At("DEFAULT")) {
                    ++i;
                    // The depth test keeps commas inside a call with the default: in DEFAULT f(1,
                    // 2), the comma is seen at depth 1 and the expression runs on to the "," or
                    // ")" that follows the call.
                    p.defaultValue = ExprUntil(0, [&](const Token &t, int depth) { return depth == 0 && (t.Is(",") || t.Is(")")); });
                }
                // Parameters are declared before anything in the body, so they take the lowest
                // slots, in the order they are written.
                Declare(0, p.name, false);
                m_r.params.push_back(p);
                if (At(",")) { ++i; continue; }
                break;
            }
        }
        Expect(")");
        if (At("RETURNING") || At("RETURNS")) {
            ++i;
            for (;;) {
                ColumnDef c;
                ReadType(c, nullptr, nullptr);
                std::string as;
                if (At("AS")) { ++i; as = Ident(); }
                m_r.returns.push_back(c);
                // Pushed even when there is no AS, as an empty string, so that returnNames and
                // returns keep the same length and match by index.
                m_r.returnNames.push_back(as);
                if (At(",")) { ++i; continue; }
                break;
            }
        }
        if (At(";")) ++i;
        // The specific name is read only to get past it; nothing of it is stored in the Routine.
        // The modifiers in WITH (...) below are skipped in the same way.
        if (At("SPECIFIC")) { ++i; std::string n, o; ReadName(n, o); }
        if (At("WITH") && At("(", 1)) { ++i; Skip(Close(i)); }
        if (At(";")) ++i;
        // List stops on the END without consuming it, hence the step over two tokens that follows.
        m_r.body = List(0, [&] { return At("END") && (At("PROCEDURE", 1) || At("FUNCTION", 1)); });
        i += 2;
        if (At("DOCUMENT")) {
            ++i;
            // The document strings are stepped over and not kept; the commas between them are
            // optional.
            while (i < m_t.size() && m_t[i].kind == Token::String) { ++i; if (At(",")) ++i; }
        }
        if (At("WITH") && At("LISTING", 1)) {
            i += 3; // WITH LISTING IN
            if (i > m_t.size() || m_t[i - 1].kind == Token::String) throw Fail{Pos()};
            ++i;
        }
        if (At(";")) ++i;
        // Tokens left over after the last optional clause are an error at the first of them, so a
        // text holding two routines is refused.
        if (i < m_t.size()) throw Fail{m_t[i].pos};
    }

private:
    // ---------------------------------------------------------------- tokens
    bool At(const char *w, size_t ahead = 0) const
    {
        size_t k = m_i + ahead;
        return k < m_t.size() && m_t[k].Is(w) && (m_t[k].kind == Token::Ident || m_t[k].kind == Token::Punct);
    }
    // At the end of the tokens this is the source length, so errors about something absent point
    // just behind the text.
    size_t Pos() const { return m_i < m_t.size() ? m_t[m_i].pos : m_src.size(); }
    void Expect(const char *w)
    {
        if (!At(w)) throw Fail{Pos()};
        ++m_i;
    }
    // Accepts any word, keywords included, and returns it in lower case. Declare and Resolve
    // compare names exactly, so they rely on this folding to make variable names case-insensitive.
    std::string Ident()
    {
        if (m_i >= m_t.size() || m_t[m_i].kind != Token::Ident) throw Fail{Pos()};
        return Lower(m_t[m_i++].text);
    }
    // name, "owner".name, 'owner'.name or owner.name
    void ReadName(std::string &name, std::string &owner)
    {
        // A string is accepted as the first part only when a "." follows; a quoted name alone
        // falls through to Ident and fails. The owner keeps the token's text as it is, while the
        // name is lowered.
        if (m_i + 2 < m_t.size() && (m_t[m_i].kind == Token::Ident || m_t[m_i].kind == Token::String) &&
            m_t[m_i + 1].Is(".")) {
            owner = m_t[m_i].text;
            m_i += 2;
        }
        name = Ident();
    }
    // index of the ")" that closes the "(" at k
    size_t Close(size_t k) const
    {
        int depth = 0;
        for (; k < m_t.size(); ++k) {
            if (m_t[k].Is("(")) ++depth;
            else if (m_t[k].Is(")") && --depth == 0) return k;
        }
        throw Fail{m_src.size()};
    }
    void Skip(size_t closeIndex) { m_i = closeIndex + 1; }

    // Text of the tokens a up to but not including b, copied from the source, so the spacing
    // between them stays as written. The scope number goes along, so that names inside can still
    // be tied to the block they appeared in. An empty range gives empty text with just a position.
    Text Span(size_t a, size_t b, int scope) const
    {
        Text x;
        x.scope = scope;
        if (a >= b) { x.pos = a < m_t.size() ? m_t[a].pos : m_src.size(); return x; }
        x.pos = m_t[a].pos;
        size_t end = m_t[b - 1].pos + m_t[b - 1].len;
        x.text = m_src.substr(x.pos, end - x.pos);
        return x;
    }

    // An expression from the current token up to (not including) the token
    // where stop(token, depth) holds; CASE ... END counts as a bracket.
    // Whether a token ends an operand, so that a CASE after it cannot
    // continue the expression and begins a CASE statement instead.
    static bool EndsOperand(const Token &t)
    {
        static const char *const joins[] = {"AND", "OR", "NOT", "IS", "IN", "LIKE", "MATCHES", "BETWEEN", "ESCAPE",
                                            "THEN", "ELSE", "WHEN", "TO", "STEP", "WHILE", "SELECT"};
        // A number, a string or a closing bracket completes an operand, and so does a word that is
        // not in the list. After WHILE x > 0 a CASE therefore starts a statement, while after
        // WHILE x > it belongs to the condition.
        if (t.kind == Token::Number || t.kind == Token::String || t.Is(")")) return true;
        if (t.kind != Token::Ident) return false;
        return std::none_of(std::begin(joins), std::end(joins), [&](const char *w) { return t.Is(w); });
    }

    // `statementCase`: the expression has no closing word, so a CASE right
    // after a complete operand begins the next statement.
    template <class Stop> Text ExprUntil(int scope, Stop stop, bool statementCase = false)
    {
        // Depth counts open brackets and CASE words together. It is adjusted before stop is asked,
        // so an opening token is already judged at the inner depth.
        size_t a = m_i;
        int depth = 0;
        while (m_i < m_t.size()) {
            const Token &t = m_t[m_i];
            if (statementCase && depth == 0 && m_i > a && t.kind == Token::Ident && t.Is("CASE") &&
                EndsOperand(m_t[m_i - 1]))
                break;
            if (t.kind == Token::Ident && t.Is("CASE")) ++depth;
            else if (t.kind == Token::Ident && t.Is("END") && depth > 0) --depth;
            else if (t.Is("(")) ++depth;
            else if (t.Is(")")) {
                // A ")" at depth 0 was opened outside this expression, for instance by an argument
                // list. It is left unread for the caller, while one that closes an inner "(" is
                // consumed without asking stop.
                if (depth == 0 && stop(t, depth)) break;
                --depth;
                ++m_i;
                continue;
            }
            if (stop(t, depth)) break;
            if (depth == 0 && t.Is(";")) break;
            ++m_i;
        }
        // The ending token is needed but never consumed, so running out of tokens is an error. So
        // is an empty expression, which means callers never get an empty Text from here.
        if (m_i >= m_t.size()) throw Fail{m_src.size()};
        if (m_i == a) throw Fail{Pos()};
        return Span(a, m_i, scope);
    }
    // For conditions and steps that no keyword closes, such as WHILE x > 0 LET ...: the text ends
    // before LET.
    Text ExprToStatement(int scope)
    {
        size_t start = m_i;
        return ExprUntil(
            scope,
            [&, start](const Token &t, int depth) {
                // The first token is exempt, so a variable named like a statement word can open
                // the expression, as in WHILE load < 5. Comparing addresses identifies that token
                // because m_t does not change during the parse.
                return depth == 0 && &t != &m_t[start] && StartsStatement(t) && !t.Is("SELECT");
            },
            true);
    }
    // Splits at commas outside brackets: f(a, b), c gives two texts, f(a, b) and c. The ";" or
    // endWord that ends the list stays unread for the caller to check. There is at least one
    // expression, since ExprUntil refuses an empty one.
    std::vector<Text> ExprList(int scope, const char *endWord = nullptr)
    {
        std::vector<Text> out;
        for (;;) {
            out.push_back(ExprUntil(scope, [&](const Token &t, int depth) {
                return depth == 0 && (t.Is(",") || t.Is(";") || (endWord && t.Is(endWord)));
            }));
            if (At(",")) { ++m_i; continue; }
            return out;
        }
    }

    // ---------------------------------------------------------------- types
    void ReadType(ColumnDef &c, std::string *likeTable, std::string *likeColumn)
    {
        size_t &i = m_i;
        if (At("LIKE")) {
            ++i;
            std::string table = Ident();
            Expect(".");
            std::string column = Ident();
            if (likeTable) *likeTable = table;
            if (likeColumn) *likeColumn = column;
            c.coltype = SQLLVARCHAR;
            return;
        }
        if (At("REFERENCES")) { // BYTE / TEXT
            // Steps over REFERENCES and the type word after it.
            i += 2;
            c.coltype = SQLLVARCHAR;
            return;
        }
        if (i >= m_t.size() || m_t[i].kind != Token::Ident) throw Fail{Pos()};
        // A failed ParseColumnType may leave the cursor and c changed. The saved index and the
        // fresh ColumnDef below undo that, then one word and its optional bracketed part are
        // passed over.
        size_t save = i;
        if (ParseColumnType(m_t, i, c) == 0) return;
        // a type the translator does not know (BOOLEAN, user types): kept as text
        i = save + 1;
        if (At("(")) Skip(Close(i));
        c = ColumnDef();
        c.coltype = SQLLVARCHAR;
        c.xid = XID_LVARCHAR;
    }

    // ---------------------------------------------------------------- scopes
    int NewScope(int parent)
    {
        Scope s;
        s.parent = parent;
        m_r.scopes.push_back(s);
        return static_cast<int>(m_r.scopes.size()) - 1;
    }
    // Adds a name to one scope. Only that scope is searched for a duplicate, so an inner block may
    // redefine an outer name. Slots are numbered across the whole routine and not per block, so
    // two locals never share one; a global gets none.
    VarRef Declare(int scope, const std::string &name, bool global)
    {
        VarRef v;
        v.name = name;
        v.global = global;
        if (!global) v.slot = m_r.slots++;
        auto &names = m_r.scopes[static_cast<size_t>(scope)].names;
        for (const auto &n : names)
            if (n.first == name) throw Fail{Pos()}; // defined twice in one block
        names.emplace_back(name, v);
        return v;
    }
    // Searches from the innermost scope outwards along the parents, so the nearest definition
    // wins. It sees only what has been declared so far. pos is passed in because the cursor is
    // already past the name by the time it is looked up.
    VarRef Resolve(int scope, const std::string &name, size_t pos) const
    {
        for (int s = scope; s >= 0; s = m_r.scopes[static_cast<size_t>(s)].parent)
            for (const auto &n : m_r.scopes[static_cast<size_t>(s)].names)
                if (n.first == name) return n.second;
        throw Fail{pos};
    }
    // Comma-separated variables, each of which must already be defined. With endWord the next
    // token must be that word, but it is not consumed; with null the list simply ends at the first
    // name without a comma after it.
    std::vector<VarRef> Targets(int scope, const char *endWord)
    {
        std::vector<VarRef> out;
        for (;;) {
            size_t pos = Pos();
            out.push_back(Resolve(scope, Ident(), pos));
            if (At(",")) { ++m_i; continue; }
            if (endWord && !At(endWord)) throw Fail{Pos()};
            return out;
        }
    }

    // ---------------------------------------------------------------- statements
    template <class End> Node List(int parentScope, End atEnd)
    {
        // The routine body is level 1, so 128 blocks may be open at once and the next is refused.
        // ELIF branches follow one another and do not add up, and brackets in expressions are
        // counted in a loop, so they cost no nesting.
        if (m_nesting >= kMaxNesting) throw Fail{Pos()};
        ++m_nesting;
        // A destructor lowers the count on every way out, including a Fail passing through.
        struct Leave {
            int &n;
            ~Leave() { --n; }
        } leave{m_nesting};
        Node block;
        block.kind = Kind::Block;
        block.pos = Pos();
        block.scope = NewScope(parentScope);
        while (!atEnd()) {
            if (m_i >= m_t.size()) throw Fail{m_src.size()};
            // Definitions and handlers are attached to the block and not put among its statements,
            // wherever in the block they stand.
            if (At("DEFINE")) { Define(block); continue; }
            if (At("ON") && At("EXCEPTION", 1)) { OnException(block); continue; }
            if (At(";")) { ++m_i; continue; }
            block.body.push_back(Statement(block.scope));
        }
        return block;
    }
    Node ListTo(int scope, const char *closing)
    {
        return List(scope, [&, closing] { return At("END") && At(closing, 1); });
    }
    // END IF, END FOR, ...: routines written for servers often leave out the ";"
    void EndOf(const char *closing)
    {
        Expect("END");
        Expect(closing);
        if (At(";")) ++m_i;
    }

    void Define(Node &block)
    {
        size_t &i = m_i;
        ++i;
        bool global = false;
        if (At("GLOBAL")) { global = true; ++i; }
        std::vector<std::string> names{Ident()};
        while (At(",")) { ++i; names.push_back(Ident()); }
        VarDecl d;
        d.global = global;
        // A procedure variable has no column type; hasType = false marks that d.type is not to be
        // used.
        if (At("PROCEDURE")) { ++i; d.hasType = false; }
        else ReadType(d.type, &d.likeTable, &d.likeColumn);
        if (At("DEFAULT")) {
            ++i;
            d.defaultValue = ExprUntil(block.scope, [](const Token &t, int depth) { return depth == 0 && t.Is(";"); });
        } else if (global) {
            throw Fail{Pos()}; // a global needs its DEFAULT
        }
        Expect(";");
        // DEFINE a, b INT becomes two declarations with the same type and default. They are
        // declared only after the whole statement has been read.
        for (const auto &n : names) {
            VarDecl one = d;
            one.name = n;
            Declare(block.scope, n, global);
            block.defines.push_back(one);
        }
    }

    void OnException(Node &block)
    {
        size_t &i = m_i;
        i += 2;
        auto h = std::make_shared<Handler>();
        // The handler shares the scope of the block it guards, so its SET variables must be
        // defined before it in that block or further out. Its body is a block of its own below
        // that scope.
        h->scope = block.scope;
        if (At("IN")) {
            ++i;
            Expect("(");
            for (;;) {
                bool neg = false;
                // The minus sign is a token of its own, so -206 arrives as "-" and 206 and is
                // joined here. Without an IN list, codes stays empty.
                if (At("-")) { neg = true; ++i; }
                if (i >= m_t.size() || m_t[i].kind != Token::Number) throw Fail{Pos()};
                h->codes.push_back((neg ? -1 : 1) * std::atoi(m_t[i].text.c_str()));
                ++i;
                if (At(",")) { ++i; continue; }
                break;
            }
            Expect(")");
        }
        if (At("SET")) {
            ++i;
            for (;;) {
                size_t pos = Pos();
                h->set.push_back(Resolve(block.scope, Ident(), pos));
                // At most three variables are taken. A comma after the third is not consumed, and
                // the handler body then fails on it.
                if (At(",") && h->set.size() < 3) { ++i; continue; }
                break;
            }
        }
        Node body = ListTo(block.scope, "EXCEPTION");
        h->body.push_back(std::move(body));
        i += 2;
        if (At("WITH") && At("RESUME", 1)) { h->resume = true; i += 2; }
        if (At(";")) ++i;
        block.handlers.push_back(h);
    }

    // Reads one statement, chosen by its first words. The order of the tests matters: the forms
    // handled here come first, and whatever else begins with a word is taken as SQL at the end.
    Node Statement(int scope)
    {
        size_t &i = m_i;
        Node n;
        n.pos = Pos();
        n.scope = scope;
        if (At("LET")) {
            ++i;
            n.kind = Kind::Let;
            n.targets = Targets(scope, "=");
            // Targets has already checked that the cursor is on the "=".
            ++i;
            n.exprs = ExprList(scope);
            Expect(";");
            return n;
        }
        if (At("IF")) {
            n.kind = Kind::If;
            // Each pass steps over IF or ELIF, so exprs[k] is the condition of branches[k]. IF a
            // THEN ... ELIF b THEN ... ELSE ... gives two conditions, two branches and a separate
            // elseBody.
            do {
                ++i;
                n.exprs.push_back(ExprUntil(scope, [](const Token &t, int depth) { return depth == 0 && t.Is("THEN"); }));
                Expect("THEN");
                std::vector<Node> branch;
                branch.push_back(List(scope, [&] { return At("ELIF") || At("ELSE") || (At("END") && At("IF", 1)); }));
                n.branches.push_back(std::move(branch));
            } while (At("ELIF"));
            if (At("ELSE")) {
                ++i;
                n.hasElse = true;
                n.elseBody.push_back(ListTo(scope, "IF"));
            }
            EndOf("IF");
            return n;
        }
        if (At("CASE")) {
            // CASE value WHEN constant THEN ... [ELSE ...] END CASE: one WHEN or the ELSE at least
            ++i;
            n.kind = Kind::Case;
            // The value being compared is kept in sql; exprs holds the WHEN constants, matched by
            // index with branches.
            n.sql = ExprUntil(scope, [](const Token &t, int depth) {
                return depth == 0 && (t.Is("WHEN") || t.Is("ELSE") || t.Is("END"));
            });
            auto branchEnd = [&] { return At("WHEN") || At("ELSE") || (At("END") && At("CASE", 1)); };
            while (At("WHEN")) {
                ++i;
                n.exprs.push_back(ExprUntil(scope, [](const Token &t, int depth) { return depth == 0 && t.Is("THEN"); }));
                Expect("THEN");
                std::vector<Node> branch;
                branch.push_back(List(scope, branchEnd));
                n.branches.push_back(std::move(branch));
            }
            if (At("ELSE")) {
                ++i;
                n.hasElse = true;
                n.elseBody.push_back(ListTo(scope, "CASE"));
            }
            if (n.exprs.empty() && !n.hasElse) throw Fail{Pos()};
            EndOf("CASE");
            return n;
        }
        if (At("WHILE")) {
            ++i;
            n.kind = Kind::While;
            n.sql = ExprToStatement(scope);
            n.body.push_back(ListTo(scope, "WHILE"));
            EndOf("WHILE");
            return n;
        }
        if (At("FOR")) {
            ++i;
            n.kind = Kind::For;
            size_t pos = Pos();
            n.targets.push_back(Resolve(scope, Ident(), pos));
            if (At("IN")) {
                ++i;
                Expect("(");
                for (;;) {
                    Node::Range r;
                    // In FOR i IN (1 TO 10 STEP 2, 15) the first pass gives from 1, to 10, step 2
                    // with isRange set, and the second gives from 15 alone with isRange left
                    // false.
                    r.from = ExprUntil(scope, [](const Token &t, int d) { return d == 0 && (t.Is("TO") || t.Is(",") || t.Is(")")); });
                    if (At("TO")) {
                        ++i;
                        r.isRange = true;
                        r.to = ExprUntil(scope, [](const Token &t, int d) { return d == 0 && (t.Is("STEP") || t.Is(",") || t.Is(")")); });
                        if (At("STEP")) {
                            ++i;
                            r.step = ExprUntil(scope, [](const Token &t, int d) { return d == 0 && (t.Is(",") || t.Is(")")); });
                        }
                    }
                    n.ranges.push_back(r);
                    if (At(",")) { ++i; continue; }
                    break;
                }
                Expect(")");
            } else {
                Expect("=");
                Node::Range r;
                r.isRange = true;
                size_t first = i;
                // Stopping at a statement word as well makes a forgotten TO fail right there, in
                // the Expect below, instead of searching on through the loop body.
                r.from = ExprUntil(scope, [&, first](const Token &t, int d) {
                    return d == 0 && (t.Is("TO") || (&t != &m_t[first] && StartsStatement(t) && !t.Is("SELECT")));
                });
                Expect("TO");
                // The end value may be followed by STEP or directly by the body. With FOR i = 1 TO
                // 10 CASE x WHEN ..., the final argument ends the text after 10, because a number
                // completes an operand.
                r.to = ExprUntil(
                    scope,
                    [&](const Token &t, int d) { return d == 0 && (t.Is("STEP") || (StartsStatement(t) && !t.Is("SELECT"))); },
                    true);
                if (At("STEP")) { ++i; r.step = ExprToStatement(scope); }
                n.ranges.push_back(r);
            }
            n.body.push_back(ListTo(scope, "FOR"));
            EndOf("FOR");
            return n;
        }
        if (At("FOREACH")) {
            ++i;
            n.kind = Kind::Foreach;
            // A word here that begins neither the query nor WITH is the cursor name. It is stepped
            // over and not kept, and neither is WITH HOLD.
            if (!At("SELECT") && !At("EXECUTE") && !At("WITH") && i < m_t.size() && m_t[i].kind == Token::Ident) {
                ++i; // cursor name
            }
            if (At("WITH") && At("HOLD", 1)) i += 2;
            if (At("FOR")) ++i;
            if (At("EXECUTE")) {
                ReadCall(n, scope, "INTO");
            } else if (At("SELECT")) {
                ReadSql(n, scope, true);
            } else {
                throw Fail{Pos()};
            }
            // The separator is optional because ReadSql, called with openEnd, can also stop at the
            // loop's first statement.
            if (At(";")) ++i;
            n.body.push_back(ListTo(scope, "FOREACH"));
            EndOf("FOREACH");
            return n;
        }
        // BEGIN WORK opens a transaction and not a block, so it goes on to the SQL case below.
        if (At("BEGIN") && !At("WORK", 1)) {
            ++i;
            // the block's END is the one no other statement's word follows; ";" after it may be left out
            n = List(scope, [&] {
                if (!At("END")) return false;
                for (const char *closing : {"IF", "FOR", "WHILE", "FOREACH", "CASE", "EXCEPTION", "PROCEDURE", "FUNCTION"})
                    if (At(closing, 1)) return false;
                return true;
            });
            n.kind = Kind::Block;
            ++i;
            if (At(";")) ++i;
            return n;
        }
        if (At("CONTINUE") || At("EXIT")) {
            n.kind = At("CONTINUE") ? Kind::Continue : Kind::Exit;
            ++i;
            // The loop word is optional; a bare EXIT or CONTINUE leaves loop as it was.
            if (At("FOR") || At("WHILE") || At("FOREACH")) n.loop = Upper(m_t[i++].text);
            Expect(";");
            return n;
        }
        if (At("RETURN")) {
            ++i;
            n.kind = Kind::Return;
            // A plain RETURN; and a RETURN WITH RESUME; carry no values, and ExprList would refuse
            // an empty list, so it is not called for them.
            if (!At(";") && !(At("WITH") && At("RESUME", 1))) n.exprs = ExprList(scope, "WITH");
            if (At("WITH")) {
                ++i;
                Expect("RESUME");
                n.resume = true;
            }
            Expect(";");
            return n;
        }
        if (At("RAISE")) {
            ++i;
            Expect("EXCEPTION");
            n.kind = Kind::Raise;
            n.exprs = ExprList(scope);
            // Three expressions at most; the error points at the fourth.
            if (n.exprs.size() > 3) throw Fail{n.exprs[3].pos};
            Expect(";");
            return n;
        }
        if (At("TRACE")) {
            ++i;
            n.kind = Kind::Trace;
            // ON, OFF and PROCEDURE are keywords only when the ";" follows at once. Otherwise the
            // word starts an expression, so a variable with such a name can still be traced.
            if ((At("ON") || At("OFF") || At("PROCEDURE")) && At(";", 1)) {
                n.traceKeyword = true;
                n.sql.text = Upper(m_t[i++].text);
            } else {
                n.sql = ExprUntil(scope, [](const Token &t, int d) { return d == 0 && t.Is(";"); });
            }
            Expect(";");
            return n;
        }
        // Has to be tested before the SQL case, which would otherwise take this SET like any
        // other.
        if (At("SET") && At("DEBUG", 1) && At("FILE", 2)) {
            i += 3;
            Expect("TO");
            n.kind = Kind::DebugFile;
            n.sql = ExprUntil(scope, [](const Token &t, int d) { return d == 0 && (t.Is(";") || t.Is("WITH")); });
            if (At("WITH")) { ++i; Expect("APPEND"); n.append = true; }
            Expect(";");
            return n;
        }
        if (At("SYSTEM")) {
            ++i;
            n.kind = Kind::System;
            n.exprs = ExprList(scope);
            Expect(";");
            return n;
        }
        if (At("CALL")) {
            ++i;
            n.kind = Kind::Call;
            ReadCallee(n, scope);
            if (At("RETURNING")) { ++i; n.targets = Targets(scope, ";"); }
            Expect(";");
            return n;
        }
        // Other forms of EXECUTE, such as EXECUTE IMMEDIATE, are not calls and go on as SQL.
        if (At("EXECUTE") && (At("PROCEDURE", 1) || At("FUNCTION", 1))) {
            n.kind = Kind::Call;
            ReadCall(n, scope, nullptr);
            Expect(";");
            return n;
        }
        // Closing words are kept out, so a stray END or ELSE is reported where it stands instead
        // of being swallowed as SQL text.
        if (i < m_t.size() && m_t[i].kind == Token::Ident && !At("END") && !At("ELIF") && !At("ELSE")) {
            n.kind = Kind::Sql;
            ReadSql(n, scope);
            Expect(";");
            return n;
        }
        throw Fail{Pos()};
    }

    // EXECUTE PROCEDURE|FUNCTION name(args) [INTO targets]
    void ReadCall(Node &n, int scope, const char *into)
    {
        Expect("EXECUTE");
        n.callIsFunction = At("FUNCTION");
        if (!At("PROCEDURE") && !At("FUNCTION")) throw Fail{Pos()};
        ++m_i;
        ReadCallee(n, scope);
        if (At("INTO")) {
            ++m_i;
            n.targets = Targets(scope, nullptr);
        } else if (into) {
            throw Fail{Pos()};
        }
        n.kind = into ? Kind::Foreach : Kind::Call;
    }
    void ReadCallee(Node &n, int scope)
    {
        std::string owner;
        // Must be noted before ReadName moves the cursor, since the owner text alone no longer
        // tells whether it was quoted.
        const bool quoted = m_i < m_t.size() && m_t[m_i].kind == Token::String;
        ReadName(n.callee, owner);
        // owner.name: that owner's routine
        if (!owner.empty()) n.callee = RoutineOwnerKey(owner, quoted) + n.callee;
        Expect("(");
        if (!At(")")) {
            for (;;) {
                n.args.push_back(ExprUntil(scope, [](const Token &t, int d) { return d == 0 && (t.Is(",") || t.Is(")")); }));
                if (At(",")) { ++m_i; continue; }
                break;
            }
        }
        Expect(")");
    }

    // An SQL statement to its ";"; a SELECT loses its INTO list (the targets).
    // The query of a FOREACH may end without ";" where the loop's first statement begins.
    bool EndsQuery() const
    {
        static const char *const words[] = {"IF", "LET", "EXIT", "CONTINUE", "RETURN", "CALL", "EXECUTE", "FOREACH",
                                            "WHILE", "BEGIN", "RAISE", "SYSTEM", "TRACE", "INSERT", "DELETE", "END",
                                            "DEFINE", "DROP", "CREATE"};
        const Token &t = m_t[m_i];
        if (t.kind != Token::Ident) return false;
        if (m_i > 0 && m_t[m_i - 1].Is("FOR")) return false;             // FOR UPDATE
        // FOR UPDATE and FOR READ ONLY belong to the query, while any other FOR begins a loop in
        // the body.
        if (t.Is("UPDATE") || t.Is("FOR")) return !(At("UPDATE", 1) || At("READ", 1) || (m_i > 0 && m_t[m_i - 1].Is("FOR")));
        // A SELECT after UNION or UNION ALL continues the query; otherwise it is the first
        // statement of the loop.
        if (t.Is("SELECT")) return !(m_i > 0 && (m_t[m_i - 1].Is("UNION") || m_t[m_i - 1].Is("ALL")));
        return std::any_of(std::begin(words), std::end(words), [&](const char *w) { return t.Is(w); });
    }

    // Scans to the end of the statement and keeps it as one text. openEnd is set for FOREACH
    // queries, which EndsQuery may end early, though never at their own first token or inside
    // brackets.
    void ReadSql(Node &n, int scope, bool openEnd = false)
    {
        size_t a = m_i;
        int depth = 0;
        size_t intoAt = 0, intoEnd = 0;
        bool select = At("SELECT");
        while (m_i < m_t.size()) {
            const Token &t = m_t[m_i];
            if (t.Is("(")) ++depth;
            else if (t.Is(")")) --depth;
            else if (depth == 0 && t.Is(";")) break;
            else if (openEnd && depth == 0 && m_i > a && EndsQuery()) break;
            else if (select && depth == 0 && t.kind == Token::Ident && t.Is("INTO") && !intoAt &&
                     !(At("TEMP", 1) || At("SCRATCH", 1) || At("EXTERNAL", 1) || At("RAW", 1) || At("STANDARD", 1))) {
                intoAt = m_i;
                ++m_i;
                n.targets = Targets(scope, nullptr);
                intoEnd = m_i;
                continue;
            }
            ++m_i;
        }
        if (m_i >= m_t.size()) throw Fail{m_src.size()};
        Text whole = Span(a, m_i, scope);
        if (intoAt) {
            size_t cut0 = m_t[intoAt].pos - whole.pos;
            size_t cut1 = (intoEnd < m_t.size() ? m_t[intoEnd].pos : m_src.size()) - whole.pos;
            // The list is blanked and not removed, so text behind it keeps its offset. In SELECT a
            // INTO x FROM t, the cut runs from 9 to 16, seven blanks replace "INTO x " and FROM
            // still starts at 16.
            whole.text = whole.text.substr(0, cut0) + std::string(cut1 - cut0, ' ') + whole.text.substr(cut1);
        }
        n.sql = whole;
    }

    static std::string Upper(std::string s)
    {
        for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    }

    // Refers to the Routine's own copy of the source, the one the token positions are used to
    // index.
    const std::string &m_src;
    std::vector<Token> m_t;
    Routine &m_r;
    // Index of the next unread token, shared by all methods. Most failures leave it where the
    // unexpected token was found.
    size_t m_i = 0;
    int m_nesting = 0;
};

} // namespace

// Returns the parsed routine, or null with err filled in. The positions in err count from 1, while
// the tokenizer and Fail count from 0.
std::shared_ptr<const Routine> ParseRoutine(const std::string &text, ParseError &err)
{
    err = ParseError();
    std::vector<Token> t;
    size_t errPos = 0;
    if (Tokenize(text, t, errPos) != 0) {
        err.code = kSyntaxError;
        err.pos = static_cast<int>(errPos) + 1;
        return nullptr;
    }
    auto r = std::make_shared<Routine>();
    // Stored before the parser is built, because the parser keeps a reference to this copy.
    r->source = text;
    try {
        Parser p(r->source, std::move(t), *r);
        p.Run();
    } catch (const Fail &f) {
        err.code = kSyntaxError;
        // Limited to the text length before the step to counting from 1, so an error at the end of
        // a 40-character text is reported as position 41.
        err.pos = static_cast<int>(std::min(f.pos, text.size())) + 1;
        return nullptr;
    }
    return r;
}

} // namespace vntifx::spl
