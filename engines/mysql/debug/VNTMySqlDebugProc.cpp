// The MySQL instrumenter's way to the debug version: the conversion of a
// routine text, its variables and the limit of its size.
#include "engines/mysql/debug/VNTMySqlDebugProc.h"

#include "core/VNTBuiltinTexts.h"
#include "engines/mysql/dialect/VNTMySqlDialect.h"
#include "engines/mysql/dialogs/VNTMySqlDebugLimit.h"
#include "engines/mysql/debug/VNTMySqlDebugLex.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace vnt {

using namespace mysqldebuglex;

namespace {

TVNTMySqlDebugProc::TLimitAsk &limitAsk()
{
    static TVNTMySqlDebugProc::TLimitAsk ask;
    return ask;
}

} // namespace

// ---------------------------------------------------------------------------
// One pass of the conversion: reads the text once and records what goes where.

struct TVNTMySqlDebugProc::Pass {
    TVNTMySqlDebugProc &self;
    std::string_view t;
    bool writing;
    struct Insertion {
        std::size_t pos;
        std::string text;
    };
    std::vector<Insertion> ins;
    bool handlerAdded = false;
    bool initAdded = false;
    int blockLevel = 0;

    Pass(TVNTMySqlDebugProc &s, std::string_view text, bool e) : self(s), t(text), writing(e)
    {
        handlerAdded = writing && self.m_ownHandler;
        mode.noBackslashEscapes = self.m_noBackslashEscapes;
        mode.ansiQuotes = self.m_ansiQuotes;
    }

    LexMode mode;
    Tok next(std::string_view s, std::size_t p) const { return mysqldebuglex::next(s, p, mode); }

    [[noreturn]] void fail(const std::string &why) { throw ConvertError(why); }

    void insert(std::size_t pos, std::string text)
    {
        if (writing)
            ins.push_back({pos, std::move(text)});
    }

    std::string published() const
    {
        std::string r;
        for (const Var *v : self.Published())
            r += SqlName(v->name) + ",";
        return r;
    }

    // The call runs only while the callback asks for it: with no debugger
    // waiting for the routine, each statement costs one test of a local
    // variable (the spare trace variable), which the callback's answer sets.
    std::string callText(std::size_t pos, int last) const
    {
        const auto &tr = self.m_trace;
        // The program's own names and numbers; the published variables by SqlName.
        return "if " + tr[3] + " then call " + self.m_callbackName + "(" + std::to_string(pos) + "," +
               // as above
               std::to_string(last) + "," + published() + tr[0] + "," + tr[1] + "," + tr[2] + "); set " + tr[3] + "=" +
               self.GuardVar() + "; end if;" + kProcCRLF;
    }

    void call(std::size_t pos, int last) { insert(pos, callText(pos, last)); }

    std::string handlerText() const
    {
        const auto &tr = self.m_trace;
        // The trace variables' names are the program's own.
        return std::string("declare exit handler for sqlexception") + kProcCRLF + "begin" + kProcCRLF + "  set " +
               tr[0] +
               // as above
               "=-1;" + kProcCRLF + "  set " + tr[2] + "='An error occurred';" + kProcCRLF + "  " + callText(0, 1) +
               "  resignal;" + kProcCRLF + "end;" + kProcCRLF;
    }

    // The routine's variables without a default start as NULL; the trace
    // variables are NULL by their declarations. Nothing to set, no statement.
    std::string initText() const
    {
        std::string r;
        for (std::size_t i = static_cast<std::size_t>(self.m_paramCount); i < self.m_varList.size(); ++i) {
            const Var &v = self.m_varList[i];
            if ((v.flags & (kHasDefault | kIn | kInOut)) == 0)
                r += SqlName(v.name) + "=NULL,";
        }
        // The variables by SqlName, the trace variable the program's own.
        return r.empty() ? r : "set " + r + self.m_trace[0] + "=NULL;" + kProcCRLF;
    }

    // A run asks the callback whether it is debugged only while this session
    // follows a debugger or a debugger waits for the routine (its lock is
    // taken): with no debugger the callback is never called, so a caller under
    // LOCK TABLES, with its own handlers or with no right on the callback gets
    // what the original gives. The spare trace variable keeps the answer; its
    // declaration computes it.
    std::string guardDeclaration() const
    {
        const std::string lock = self.m_waitLock.empty() ? WaitLockExpr(self.m_callbackName.substr(4))
                                                         : "'" + self.m_waitLock + "'";
        return "declare " + self.m_trace[3] + " smallint default " + kGuardOpen + lock + ") IS NOT NULL);" +
               kProcCRLF;
    }

    // Before the first statement of the outer block: the handler and the initialisation.
    void defines(std::size_t pos)
    {
        if (blockLevel != 1)
            return;
        std::string text;
        if (!handlerAdded)
            text += handlerText();
        if (!initAdded)
            text += initText();
        handlerAdded = initAdded = true;
        if (!text.empty())
            insert(pos, text);
    }

    void addVar(Var v)
    {
        addVarName(v.name);
        if (writing)
            return;
        for (const Var &o : self.m_varList)
            if (o.name == v.name)
                return;
        self.m_varList.push_back(std::move(v));
    }

    // Passes one statement through its ";" at depth 0; BEGIN ... END and CASE ...
    // END inside it (a handler's block, a CASE expression) are passed whole.
    // Answers the position behind the ";".
    std::size_t statementEnd(std::size_t p, bool *special = nullptr)
    {
        int parens = 0, blocks = 0;
        for (;;) {
            const Tok k = next(t, p);
            if (k.k == 0)
                fail("the routine's body ends inside a statement");
            p = k.e;
            if (k.k == 'p') {
                const char c = t[k.b];
                if (c == '(')
                    ++parens;
                else if (c == ')')
                    --parens;
                else if (c == ';' && parens <= 0 && blocks <= 0)
                    return p;
            } else if (k.k == 'w') {
                if (isWord(t, k, "BEGIN") || isWord(t, k, "CASE")) {
                    ++blocks;
                } else if (isWord(t, k, "END")) {
                    const Tok n = next(t, p);
                    if (!(isWord(t, n, "IF") || isWord(t, n, "WHILE") || isWord(t, n, "LOOP") ||
                          isWord(t, n, "REPEAT") || isWord(t, n, "FOR")))
                        --blocks;
                    if (isWord(t, n, "CASE"))
                        p = n.e;
                } else if (special && (isWord(t, k, "ROW_COUNT") || isWord(t, k, "LAST_INSERT_ID") ||
                                       isWord(t, k, "FOUND_ROWS"))) {
                    *special = true;
                }
            }
        }
    }

    // Passes to behind the keyword at depth 0 (CASE ... END expressions passed).
    std::size_t passTo(std::size_t p, std::string_view word)
    {
        int parens = 0, cases = 0;
        for (;;) {
            const Tok k = next(t, p);
            if (k.k == 0 || (isPunct(t, k, ';') && parens <= 0))
                fail("missing " + std::string(word));
            p = k.e;
            if (isPunct(t, k, '('))
                ++parens;
            else if (isPunct(t, k, ')'))
                --parens;
            else if (isWord(t, k, "CASE"))
                ++cases;
            else if (isWord(t, k, "END") && cases > 0)
                --cases;
            else if (parens <= 0 && cases == 0 && isWord(t, k, word))
                return p;
        }
    }

    // Whether the text from p to `to` reads a counter of the statement before
    // (ROW_COUNT(), FOUND_ROWS(), LAST_INSERT_ID()): a call in between would
    // change what it reads.
    bool readsCounters(std::size_t p, std::size_t to)
    {
        for (;;) {
            const Tok k = next(t, p);
            if (k.k == 0 || k.b >= to)
                return false;
            if (isWord(t, k, "ROW_COUNT") || isWord(t, k, "LAST_INSERT_ID") || isWord(t, k, "FOUND_ROWS"))
                return true;
            p = k.e;
        }
    }

    // Behind "END <word> [label] ;" whose END token is `end`.
    std::size_t closeConstruct(const Tok &end, std::string_view word, bool label)
    {
        std::size_t p = end.e;
        if (!word.empty()) {
            const Tok w = next(t, p);
            if (!isWord(t, w, word))
                fail("END " + std::string(word) + " expected");
            p = w.e;
        }
        Tok k = next(t, p);
        if (label && (k.k == 'w' || k.k == 'q') && !isPunct(t, k, ';')) {
            p = k.e;
            k = next(t, p);
        }
        if (!isPunct(t, k, ';'))
            fail("\";\" expected after END");
        return k.e;
    }

    // A declaration: its variables (outer block only), and the generated handler
    // before the first handler of the routine's own.
    std::size_t declaration(std::size_t start, std::size_t p)
    {
        const std::size_t end = statementEnd(p);
        if (blockLevel != 1) {
            // Names of inner blocks are kept away from the trace variables.
            const Tok n = next(t, p);
            if (n.k == 'w' || n.k == 'q')
                addVarName(unquote(t, n));
            return end;
        }
        bool handler = false, other = false;
        for (std::size_t q = p; q < end;) {
            const Tok k = next(t, q);
            if (k.e > end)
                break;
            if (isWord(t, k, "HANDLER"))
                handler = true;
            else if (isWord(t, k, "CURSOR") || isWord(t, k, "CONDITION"))
                other = true;
            if (isPunct(t, k, ';') || isWord(t, k, "FOR"))
                break;
            q = k.e;
        }
        if (handler && catchesAll(p, end)) {
            // The routine's own handler for every error: a second one would be refused.
            self.m_ownHandler = true;
            return end;
        }
        if (handler) {
            if (!handlerAdded) {
                insert(start, handlerText());
                handlerAdded = true;
            }
            return end;
        }
        if (other)
            return end;
        // DECLARE a, b type [DEFAULT ...];
        std::vector<std::string> names;
        std::size_t q = p;
        for (;;) {
            const Tok n = next(t, q);
            if (n.k != 'w' && n.k != 'q')
                fail("a variable name expected in DECLARE");
            names.push_back(unquote(t, n));
            q = n.e;
            const Tok c = next(t, q);
            if (!isPunct(t, c, ','))
                break;
            q = c.e;
        }
        // The type runs to DEFAULT or the ";".
        const std::size_t typeBegin = skipSpace(t, q);
        std::size_t typeEnd = end - 1;
        bool withDefault = false;
        int parens = 0;
        for (std::size_t r = typeBegin; r < end;) {
            const Tok k = next(t, r);
            if (k.e > end || isPunct(t, k, ';')) {
                typeEnd = k.b;
                break;
            }
            if (isPunct(t, k, '('))
                ++parens;
            else if (isPunct(t, k, ')'))
                --parens;
            else if (parens == 0 && isWord(t, k, "DEFAULT")) {
                typeEnd = k.b;
                withDefault = true;
                break;
            }
            r = k.e;
        }
        const std::string type = procTrim(t.substr(typeBegin, typeEnd - typeBegin));
        for (const std::string &name : names)
            addVar({name, type, kDeclared | (withDefault ? kHasDefault : 0) | (name[0] == '@' ? kUserVar : 0)});
        return end;
    }

    // Whether a handler declaration's conditions include SQLEXCEPTION.
    bool catchesAll(std::size_t p, std::size_t end)
    {
        Tok k = next(t, p);
        while (k.k != 0 && k.e <= end && !isWord(t, k, "FOR"))
            k = next(t, k.e);
        for (;;) {
            k = next(t, k.e);
            if (k.k == 0 || k.e > end)
                return false;
            if (isWord(t, k, "SQLEXCEPTION"))
                return true;
            if (isWord(t, k, "SQLSTATE")) {
                k = next(t, k.e);
                if (isWord(t, k, "VALUE"))
                    k = next(t, k.e);
            } else if (isWord(t, k, "NOT")) {
                k = next(t, k.e);
            }
            const Tok comma = next(t, k.e);
            if (!isPunct(t, comma, ','))
                return false;
            k = comma;
        }
    }

    void addVarName(const std::string &name)
    {
        for (const std::string &n : self.m_allNames)
            if (procSameNoCase(n, name))
                return;
        self.m_allNames.push_back(name);
    }

    // Statements up to a token that ends the list (END, ELSE, ELSEIF, WHEN, UNTIL).
    Tok statements(std::size_t &p)
    {
        for (;;) {
            const Tok first = next(t, p);
            if (first.k == 0)
                fail("the routine's body ends before its END");
            const std::size_t s = first.b;
            Tok kw = first;
            if (first.k == 'w' || first.k == 'q') {
                const std::size_t q = skipSpace(t, first.e);
                if (q < t.size() && t[q] == ':' && !(q + 1 < t.size() && t[q + 1] == '='))
                    kw = next(t, q + 1);
            }
            if (kw.b == first.b && (isWord(t, kw, "END") || isWord(t, kw, "ELSE") || isWord(t, kw, "ELSEIF") ||
                                    isWord(t, kw, "WHEN") || isWord(t, kw, "UNTIL"))) {
                p = kw.b;
                return kw;
            }
            p = kw.e;
            const std::string K = kw.k == 'w' ? upper(t.substr(kw.b, kw.e - kw.b)) : std::string();
            if (K == "DECLARE") {
                p = declaration(s, p);
            } else if (K == "BEGIN") {
                defines(s);
                Tok n = next(t, p);
                if (isWord(t, n, "NOT")) {
                    n = next(t, n.e);
                    p = n.e;
                }
                ++blockLevel;
                const Tok stop = statements(p);
                --blockLevel;
                if (!isWord(t, stop, "END"))
                    fail("END expected");
                p = closeConstruct(stop, "", true);
            } else if (K == "IF") {
                defines(s);
                const std::size_t head = p;
                p = passTo(p, "THEN");
                if (!readsCounters(head, p))
                    call(s, 0);
                branches(p, "IF", "ELSEIF");
            } else if (K == "CASE") {
                defines(s);
                {
                    // The operand and the first condition are read before any branch.
                    std::size_t q = p;
                    int cases = 0;
                    for (;;) {
                        const Tok k = next(t, q);
                        if (k.k == 0 || (cases == 0 && isWord(t, k, "THEN")))
                            break;
                        if (isWord(t, k, "CASE"))
                            ++cases;
                        else if (isWord(t, k, "END") && cases > 0)
                            --cases;
                        q = k.e;
                    }
                    if (!readsCounters(p, q))
                        call(s, 0);
                }
                // The operand, if any, runs to the first WHEN.
                for (;;) {
                    const Tok k = next(t, p);
                    if (k.k == 0)
                        fail("WHEN expected");
                    if (isWord(t, k, "WHEN"))
                        break;
                    p = k.e;
                }
                branches(p, "CASE", "WHEN");
            } else if (K == "WHILE" || K == "LOOP" || K == "REPEAT" || K == "FOR") {
                defines(s);
                const std::size_t head = p;
                if (K == "WHILE" || K == "FOR")
                    p = passTo(p, "DO");
                if (!readsCounters(head, p))
                    call(s, 0);
                Tok stop = statements(p);
                if (K == "REPEAT") {
                    if (!isWord(t, stop, "UNTIL"))
                        fail("UNTIL expected");
                    int cases = 0;
                    p = stop.e;
                    for (;;) {
                        const Tok k = next(t, p);
                        if (k.k == 0)
                            fail("END REPEAT expected");
                        if (isWord(t, k, "CASE"))
                            ++cases;
                        else if (isWord(t, k, "END") && cases > 0)
                            --cases;
                        else if (isWord(t, k, "END")) {
                            stop = k;
                            break;
                        }
                        p = k.e;
                    }
                }
                if (!isWord(t, stop, "END"))
                    fail("END " + K + " expected");
                p = closeConstruct(stop, K, true);
            } else if (K == "RETURN" || instrumented(K)) {
                defines(s);
                bool special = false;
                const std::size_t e = statementEnd(p, &special);
                if (!special)
                    call(s, K == "RETURN" ? 1 : 0);
                p = e;
            } else {
                defines(s);
                p = statementEnd(p);
            }
        }
    }

    // The branches of IF or CASE through END IF or END CASE. An ELSEIF gets a
    // call at the end of the branch before it; a WHEN does not.
    void branches(std::size_t &p, std::string_view construct, std::string_view branch)
    {
        for (;;) {
            const Tok stop = statements(p);
            if (isWord(t, stop, branch)) {
                p = passTo(stop.e, "THEN");
                if (construct == "IF" && !readsCounters(stop.e, p))
                    call(stop.b, 0);
            } else if (isWord(t, stop, "ELSE")) {
                p = stop.e;
            } else if (isWord(t, stop, "END")) {
                p = closeConstruct(stop, construct, false);
                return;
            } else {
                fail("END " + std::string(construct) + " expected");
            }
        }
    }

    static bool instrumented(const std::string &k)
    {
        static const char *const words[] = {
            "CALL",    "SET",      "ALTER",    "ANALYZE", "BACKUP",   "CACHE",  "CHANGE",   "CHECK",   "CHECKSUM",
            "COMMIT",  "CREATE",   "DEALLOCATE", "DELETE", "DROP",    "EXECUTE", "FLUSH",   "GRANT",   "INSERT",
            "KILL",    "LOAD",     "LOCK",     "OPTIMIZE", "PREPARE", "PURGE",  "RENAME",   "RESET",   "REPAIR",
            "RESTORE", "REVOKE",   "ROLLBACK", "SAVE",    "SHOW",     "START",  "STOP",     "TRUNCATE", "UNLOAD",
            "UNLOCK",  "UPDATE",   "OPEN",     "FETCH",   "CLOSE",    "SIGNAL", "DO",       "REPLACE",
            "SELECT"};
        for (const char *w : words)
            if (k == w)
                return true;
        return false;
    }

    // Parameters "[IN|OUT|INOUT] name type, ..." between the parentheses.
    void parameters(std::size_t b, std::size_t e)
    {
        std::size_t p = b;
        while (p < e) {
            // One parameter runs to the next comma at depth 0.
            std::size_t q = p;
            int parens = 0;
            std::size_t stop = e;
            while (q < e) {
                const Tok k = next(t, q);
                if (k.k == 0 || k.b >= e)
                    break;
                if (isPunct(t, k, '('))
                    ++parens;
                else if (isPunct(t, k, ')'))
                    --parens;
                else if (isPunct(t, k, ',') && parens == 0) {
                    stop = k.b;
                    break;
                }
                q = k.e;
            }
            Tok k = next(t, p);
            if (k.b < stop) {
                int flags = kIn;
                if (isWord(t, k, "IN") || isWord(t, k, "OUT") || isWord(t, k, "INOUT")) {
                    flags = isWord(t, k, "OUT") ? kOut : isWord(t, k, "INOUT") ? kInOut : kIn;
                    k = next(t, k.e);
                }
                if (k.k != 'w' && k.k != 'q')
                    fail("a parameter name expected");
                const std::size_t tb = skipSpace(t, k.e);
                addVar({unquote(t, k), procTrim(t.substr(tb, stop > tb ? stop - tb : 0)), flags});
            }
            p = stop < e ? stop + 1 : e;
        }
    }

    void run()
    {
        // The object's head: CREATE ... FUNCTION|PROCEDURE|TRIGGER|EVENT name.
        std::size_t p = 0;
        Tok k;
        for (;;) {
            k = next(t, p);
            if (k.k == 0)
                fail("CREATE not found");
            p = k.e;
            if (isWord(t, k, "CREATE"))
                break;
        }
        for (;;) {
            k = next(t, p);
            if (k.k == 0)
                fail("the object's kind not found");
            p = k.e;
            if (isWord(t, k, "FUNCTION"))
                self.m_kind = kFunction;
            else if (isWord(t, k, "PROCEDURE"))
                self.m_kind = kProcedure;
            else if (isWord(t, k, "TRIGGER"))
                self.m_kind = kTrigger;
            else if (isWord(t, k, "EVENT"))
                self.m_kind = kEvent;
            else
                continue;
            break;
        }
        Tok name = next(t, p);
        if (isWord(t, name, "IF")) { // IF NOT EXISTS
            p = next(t, next(t, name.e).e).e;
            name = next(t, p);
        }
        if (name.k != 'w' && name.k != 'q')
            fail("the routine's name not found");
        p = name.e;
        Tok dot = next(t, p);
        if (isPunct(t, dot, '.')) {
            name = next(t, dot.e);
            p = name.e;
        }
        self.m_routineName = unquote(t, name);
        self.m_nameBegin = name.b;
        self.m_nameEnd = name.e;

        if (self.m_kind == kFunction || self.m_kind == kProcedure) {
            const Tok open = next(t, p);
            if (!isPunct(t, open, '('))
                fail("the parameter list not found");
            std::size_t q = open.e;
            int parens = 1;
            std::size_t close = 0;
            while (parens > 0) {
                const Tok c = next(t, q);
                if (c.k == 0)
                    fail("the parameter list does not end");
                if (isPunct(t, c, '('))
                    ++parens;
                else if (isPunct(t, c, ')') && --parens == 0)
                    close = c.b;
                q = c.e;
            }
            parameters(open.e, close);
            if (!writing)
                self.m_paramCount = static_cast<int>(self.m_varList.size());
            p = q;
        } else if (self.m_kind == kEvent) {
            p = passTo(p, "DO");
        } else {
            p = passTo(p, "ROW");
            const Tok order = next(t, p);
            if (isWord(t, order, "FOLLOWS") || isWord(t, order, "PRECEDES"))
                p = next(t, order.e).e;
        }
        // The body: a BEGIN block, possibly labelled, before any statement.
        Tok begin;
        for (;;) {
            begin = next(t, p);
            if (begin.k == 0 || isPunct(t, begin, ';'))
                fail("the body is not a BEGIN ... END block");
            if (isWord(t, begin, "BEGIN"))
                break;
            if (begin.k == 'w') {
                static const char *const statementWords[] = {"IF",     "WHILE",  "LOOP",   "REPEAT", "CASE",
                                                             "SELECT", "SET",    "RETURN", "INSERT", "UPDATE",
                                                             "DELETE", "CALL",   "DO",     "REPLACE"};
                for (const char *w : statementWords)
                    if (isWord(t, begin, w))
                        fail("the body is not a BEGIN ... END block");
            }
            p = begin.e;
        }
        p = begin.e;
        Tok n = next(t, p);
        if (isWord(t, n, "NOT")) {
            p = next(t, n.e).e;
        }
        // The header marker and the trace variables follow the BEGIN line; code on
        // that line moves to a line of its own.
        std::size_t lineEnd = p;
        bool split = false;
        {
            const std::size_t q = skipSpace(t, p);
            const std::size_t nl = lineEndOutsideComments(t, p, q);
            if (nl != std::string_view::npos && q > nl)
                lineEnd = nl + 1;
            else if (q < t.size() && (nl == std::string_view::npos || q < nl))
                split = true;
            else
                lineEnd = t.size();
        }
        if (writing) {
            const auto &tr = self.m_trace;
            std::string head = split ? kProcCRLF : "";
            head += std::string(kMarker1) + kProcCRLF + (split ? kMarker2Split : kMarker2) + kProcCRLF + "-- " +
                    self.m_callbackName + ";" + tr[0] + ";" + tr[1] + ";" + tr[2] + ";" + tr[3] + ";" + kProcCRLF;
            head += "declare " + tr[0] + " smallint;" + kProcCRLF + "declare " + tr[1] + " smallint;" + kProcCRLF +
                    "declare " + tr[2] + " varchar(255);" + kProcCRLF + guardDeclaration();
            insert(split ? p : lineEnd, head);
        }
        p = split ? p : lineEnd;
        blockLevel = 1;
        const Tok stop = statements(p);
        if (!isWord(t, stop, "END"))
            fail("the body's END not found");
        defines(stop.b);
        call(stop.b, 1);
    }

    // The text with every insertion; each is followed by the blanks that stood
    // before its place, so that the statement keeps its indentation.
    // With `lines`, where each line of the text comes from: a line belongs to
    // whatever its first character other than a blank comes from.
    std::string output(std::vector<LineOrigin> *lines = nullptr) const
    {
        std::vector<Insertion> sorted = ins;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const Insertion &a, const Insertion &b) { return a.pos < b.pos; });
        std::string out;
        if (lines)
            lines->clear();
        bool undecided = true; // the current line holds blanks only so far
        int origLine = 1;      // the original's line at `last`
        auto note = [&](char c, LineOrigin o) {
            if (undecided && lines && c != ' ' && c != '\t' && c != '\r') {
                lines->push_back(o);
                undecided = false;
            }
            if (c == '\n')
                undecided = true;
        };
        auto original = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                note(t[i], {origLine, false});
                origLine += t[i] == '\n' ? 1 : 0;
            }
            out.append(t.substr(from, to - from));
        };
        auto added = [&](const std::string &text, int before) {
            for (char c : text)
                note(c, {before, true});
            out += text;
        };
        std::size_t last = 0;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            const std::size_t pos = sorted[i].pos;
            original(last, pos);
            last = pos;
            added(sorted[i].text, origLine);
            if (i + 1 == sorted.size() || sorted[i + 1].pos != pos) {
                std::size_t r = pos;
                while (r > 0 && (t[r - 1] == ' ' || t[r - 1] == '\t'))
                    --r;
                out.append(t.substr(r, pos - r));
            }
            if (out.size() > kTextLimit)
                throw TooLarge();
        }
        original(last, t.size());
        if (undecided && lines)
            lines->push_back({origLine, false});
        return out;
    }
};

// ---------------------------------------------------------------------------

void TVNTMySqlDebugProc::SetLimitAsk(TLimitAsk ask) { limitAsk() = std::move(ask); }

std::string TVNTMySqlDebugProc::SqlName(const std::string &name)
{
    // A reserved word is no plain name, declared as it may be in backquotes.
    bool plain =
        !name.empty() && !std::isdigit(static_cast<unsigned char>(name[0])) && !TMySqlDialect::IsReservedWord(name);
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'))
            plain = false;
    return plain ? name : TMySqlDialect::QuoteIdent(name);
}

std::string TVNTMySqlDebugProc::OriginalLines(std::string_view message, int firstLine,
                                              const std::string &addedNote) const
{
    static constexpr std::string_view kAt = " at line ";
    std::string r;
    std::size_t p = 0;
    for (std::size_t a = message.find(kAt); a != std::string_view::npos; a = message.find(kAt, a + 1)) {
        std::size_t e = a + kAt.size();
        long long n = 0;
        while (e < message.size() && std::isdigit(static_cast<unsigned char>(message[e])) && n < 1000000)
            n = n * 10 + (message[e++] - '0');
        // Only the server's own closing words, not a quoted piece of the text.
        if (e == a + kAt.size() || (e < message.size() && message[e] != '\n' && message[e] != '\r'))
            continue;
        const long long at = firstLine + n - 1;
        if (at < 0 || at >= static_cast<long long>(m_lineMap.size()))
            continue;
        const LineOrigin &o = m_lineMap[static_cast<std::size_t>(at)];
        r.append(message.substr(p, a - p));
        r += o.added ? " " + FillText(addedNote, std::to_string(o.line)) : std::string(kAt) + std::to_string(o.line);
        p = e;
    }
    r.append(message.substr(p));
    return r;
}

void TVNTMySqlDebugProc::SetSqlMode(const std::string &sqlMode)
{
    // The mode is a comma list; ANSI and the like name their parts in the list the server gives.
    auto has = [&](std::string_view word) {
        const std::string mode = "," + upper(sqlMode) + ",";
        return mode.find("," + std::string(word) + ",") != std::string::npos;
    };
    m_noBackslashEscapes = has("NO_BACKSLASH_ESCAPES");
    m_ansiQuotes = has("ANSI_QUOTES") || has("ANSI");
}

void TVNTMySqlDebugProc::Clear()
{
    m_routineName.clear();
    TVNTDebugProc::Clear();
}

void TVNTMySqlDebugProc::LoadLines(const std::string &text)
{
    m_routine.Clear();
    ForEachLine(std::string_view(text), [&](std::string_view line) { m_routine.Add(std::string(line)); });
}

std::vector<const TVNTMySqlDebugProc::Var *> TVNTMySqlDebugProc::Published() const
{
    std::vector<const Var *> r;
    if (m_chosenVars.Empty()) {
        for (const Var &v : m_varList)
            r.push_back(&v);
        return r;
    }
    for (int i = 0; i < m_chosenVars.Count(); ++i)
        for (const Var &v : m_varList)
            if (v.name == m_chosenVars[i]) {
                r.push_back(&v);
                break;
            }
    return r;
}

bool TVNTMySqlDebugProc::InternalDebugVersion(std::string_view text, const std::string &repositoryId,
                                              const std::string &, bool keepPartial)
{
    m_cancelled = false;
    m_chosenVars.Clear();
    for (;;) {
        if (ConvertToDebug(text, repositoryId, keepPartial))
            return true;
        if (m_status != kStatusTooLarge)
            return false;
        TStringList entries, chosen;
        const TLimitAsk &ask = limitAsk();
        const bool ok = ask ? ask(m_conn, std::string(text), m_vars, entries)
                            : AskMySqlDebugLimit(m_conn, std::string(text), m_vars, entries);
        for (int i = 0; i < entries.Count(); ++i) {
            const int at = m_vars.IndexOf(entries[i]);
            if (at >= 0 && at < static_cast<int>(m_varList.size()))
                chosen.Add(m_varList[static_cast<std::size_t>(at)].name);
        }
        // Fewer variables than before, or the retry could never end.
        if (!ok || chosen.Empty() || (!m_chosenVars.Empty() && chosen.Count() >= m_chosenVars.Count()) ||
            (m_chosenVars.Empty() && chosen.Count() >= static_cast<int>(m_varList.size()))) {
            m_cancelled = !ok;
            if (ok)
                m_failure = "the debug version stays too large";
            return false;
        }
        m_chosenVars = chosen;
    }
}

bool TVNTMySqlDebugProc::ConvertToDebug(std::string_view text, const std::string &routineId, bool keepPartial)
{
    m_status = kStatusNone;
    m_failure.clear();
    m_text.clear();
    m_lineMap.clear();
    if (text.empty()) {
        m_failure = "no text";
        return false;
    }
    m_routine.Clear();
    m_locVars.Clear();
    m_vars.Clear();
    m_varList.clear();
    m_allNames.clear();
    m_trace.assign(4, "v");
    m_paramCount = 0;
    m_ownHandler = false;
    m_kind = kNone;
    m_callbackName = "dbg_" + routineId;
    try {
        Pass collect(*this, text, false);
        collect.run();
        // A generated variable hides a column, parameter or label of the same name
        // wherever the routine names it: the trace variables take a prefix that
        // stands nowhere in the routine's text.
        const std::string folded = upper(text);
        std::string prefix = "dbgt_";
        for (int n = 1; folded.find(upper(prefix)) != std::string::npos; ++n)
            prefix = "dbgt" + std::to_string(n) + "_";
        m_trace.clear();
        for (int n = 0; n < 4; ++n)
            m_trace.push_back(prefix + std::to_string(n));
        for (const std::string &v : m_trace)
            m_locVars.Add(v);
        // The callback declares its own names beside the published variables: a
        // prefix that begins no variable's name.
        for (int n = 0;; ++n) {
            m_localPrefix = n == 0 ? std::string("dbgv_") : "dbgv" + std::to_string(n) + "_";
            bool used = false;
            for (const Var &v : m_varList)
                used = used || procStartsWithNoCase(v.name, 0, m_localPrefix);
            if (!used)
                break;
        }
        for (const Var &v : m_varList) {
            std::string entry = (v.flags & kHasDefault) ? "DEFAULT " : "";
            entry += (v.flags & kInOut) ? "INOUT " : (v.flags & kOut) ? "OUT " : "";
            m_vars.Add(entry + SqlName(v.name) + " " + v.type, v.flags);
        }
        Pass writing(*this, text, true);
        try {
            writing.run();
            m_text = writing.output(&m_lineMap);
        } catch (...) {
            if (keepPartial)
                LoadLines(writing.output());
            throw;
        }
        std::size_t bareLf = 0;
        for (std::size_t i = 0; i < m_text.size(); ++i)
            if (m_text[i] == '\n' && (i == 0 || m_text[i - 1] != '\r'))
                ++bareLf;
        if (m_text.size() > kTextLimit || m_text.size() + bareLf >= 65536)
            throw TooLarge();
        LoadLines(m_text);
        return true;
    } catch (const TooLarge &) {
        m_status = kStatusTooLarge;
        m_failure = "the debug version is larger than 65,534 characters";
    } catch (const ConvertError &e) {
        m_failure = e.what();
    } catch (const std::exception &e) {
        m_status = kStatusException;
        m_failure = e.what();
    }
    m_text.clear();
    m_lineMap.clear();
    return false;
}

} // namespace vnt
